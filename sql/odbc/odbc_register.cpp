// Self-registration through the ODBC installer library (unixODBC's libodbcinst), over the registration
// calls the installer program shares (odbc_driverreg.h).
#include "odbc_register.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

// Reports what a message box would have shown.
void showError(const char* caption, const std::string& text) {
    fprintf(stderr, "%s: %s\n", caption, text.c_str());
}

} // namespace

std::string driverLibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&driverLibraryPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) != nullptr ? std::string(resolved) : std::string();
}

namespace odbc {

HRESULT unregisterServer() {
    removeOldDriverRegistration();
    DWORD usage = 0;
    if (!removeDriver(kDriverName, usage)) return kE_FAIL;
    while (usage > 0 && removeDriver(kDriverName, usage)) {
    }
    return kS_OK;
}

HRESULT registerServer() {
    const std::string path = driverLibraryPath();
    if (path.empty()) {
        showError("ODBC Driver Installation Copying Error", "the driver library's own path is unknown");
        return kE_UNEXPECTED;
    }
    const std::string attributes = driverAttributeList(path);
    const std::optional<std::string> directory = inquireDriverDirectory(attributes);
    if (directory) unregisterServer(); // the earlier registration goes first, so one remains
    DWORD usage = 0;
    if (directory && registerDriver(attributes, *directory, usage)) return kS_OK;
    const std::string message = firstInstallerMessage();
    if (!message.empty()) showError("ODBC Driver Installation Completion Error", message);
    return kE_UNEXPECTED;
}

} // namespace odbc
