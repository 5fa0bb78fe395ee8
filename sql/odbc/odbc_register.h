// odbc_register.h - self-registration of the driver with the ODBC installer library: DllRegisterServer
// enters the library under the driver's name, DllUnregisterServer removes it. On Linux the library is
// registered where it lies, by its absolute path (unixODBC loads drivers by the path in odbcinst.ini), so
// nothing is copied; what the installer library would show in a message box goes to standard error. The
// driver's names and attribute list are those of odbc_driverreg.h, which the installer program shares.
#ifndef ODBC_REGISTER_H
#define ODBC_REGISTER_H

#include "odbc_driverreg.h"

#include <cstdint>
#include <string>

typedef int32_t HRESULT;
inline constexpr HRESULT kS_OK = 0;
inline constexpr HRESULT kE_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT kE_FAIL = static_cast<HRESULT>(0x80004005u);

// The absolute path of the file this code was loaded from (the driver library, or a program that links
// the driver statically); empty when it cannot be found.
std::string driverLibraryPath();

namespace odbc {
HRESULT registerServer();
HRESULT unregisterServer();
} // namespace odbc

#endif // ODBC_REGISTER_H
