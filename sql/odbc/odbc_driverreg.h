// odbc_driverreg.h - what registering the driver with unixODBC's installer library means, in one place for
// the two programs that do it: the driver's own DllRegisterServer/DllUnregisterServer and the installer
// zdrvsetup64. It holds the driver's names, its file name, its attribute list, and the installer calls
// wrapped so that neither caller needs a fixed-size buffer or repeats a workaround: unixODBC answers
// success when asked to remove a driver it does not know, so removal checks the registration first.
// Every installer call here works on the configuration named by ODBCSYSINI/ODBCINSTINI (else unixODBC's
// default), which unixODBC reads once per process.
#ifndef ODBC_DRIVERREG_H
#define ODBC_DRIVERREG_H

#include <odbcinst.h>

#include <optional>
#include <string>

// The name the driver is registered under, and the name earlier versions used.
inline constexpr char kDriverName[] = "Pelmor ZARNsql driver";
inline constexpr char kOldDriverName[] = "Pelmorvex ZARNsql driver";
// The file the build makes of the driver and the installer installs.
inline constexpr char kDriverFileName[] = "libzarnodbc64.so";
// The ODBC version the driver conforms to: registered as DriverODBCVer and answered for
// SQL_DRIVER_ODBC_VER, one value for both.
inline constexpr char kDriverOdbcVersion[] = "03.51";

// The driver attribute list for a library path: NUL-terminated entries ended by an empty entry. The
// library is named by the path given (unixODBC loads a driver by the path in odbcinst.ini).
std::string driverAttributeList(const std::string& libraryPath);

// The directory the installer library keeps the driver configuration in (with unixODBC: the directory of
// odbcinst.ini), without a trailing '/'; nullopt when the installer library cannot tell (its error records
// say why) or answers an empty name.
std::optional<std::string> inquireDriverDirectory(const std::string& attributes);

// Registers the driver described by attributes in directory (as inquireDriverDirectory gave it); usage
// receives the usage count. False on failure (the installer's error records say why).
bool registerDriver(const std::string& attributes, const std::string& directory, DWORD& usage);

// True when a driver of that name (compared ignoring case) is registered; nullopt when the list of
// drivers cannot be read (the installer's error records say why).
std::optional<bool> isDriverRegistered(const char* name);

// One removal of a driver's registration (removing its data sources too); usage receives the usage count
// left. A driver that is not registered fails with the installer error ODBC_ERROR_COMPONENT_NOT_FOUND and
// the message kDriverNotRegisteredText followed by the name, as other ODBC installers answer.
bool removeDriver(const char* name, DWORD& usage);
inline constexpr char kDriverNotRegisteredText[] = "Driver not registered: ";

// Removes every registration under the old name, ignoring failure.
void removeOldDriverRegistration();

// One error record of the installer library (record numbers from 1); nullopt when there is none.
struct InstallerError {
    DWORD code = 0;
    std::string message;
};
std::optional<InstallerError> installerError(WORD record);

// The first non-empty message among the installer's error records 1 to kInstallerErrorRecords; empty when
// there is none.
inline constexpr WORD kInstallerErrorRecords = 9;
std::string firstInstallerMessage();

#endif // ODBC_DRIVERREG_H
