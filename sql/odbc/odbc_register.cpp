// Self-registration through the ODBC installer library (unixODBC's libodbcinst).
#include "odbc_register.h"

#include "odbc_log.h"

#include <odbcinst.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

constexpr int kPathSize = 300; // the installer's path buffer
constexpr int kInstallerMessageSize = 512;
constexpr int kInstallerErrorRecords = 9; // error records asked of the installer at most
constexpr BOOL kRemoveDataSources = 1;    // a removed driver takes its data sources with it

// Reports what a message box would have shown.
void showError(const char* caption, const char* text) {
    fprintf(stderr, "%s: %s\n", caption, text);
}

// True when a driver of that name is registered (its section has keys).
bool isRegistered(const char* name) {
    char keys[kPathSize] = "";
    return SQLGetPrivateProfileString(name, nullptr, "", keys, sizeof keys, "ODBCINST.INI") > 0 &&
           keys[0] != '\0';
}

} // namespace

std::string driverAttributeList(const std::string& libraryPath) {
    std::string list;
    for (const std::string& entry :
         {std::string(kDriverName), "Driver=" + libraryPath, "Setup=" + libraryPath,
          std::string("SQLLevel=0"), std::string("FileUsage=0"), std::string("DriverODBCVer=03.51"),
          std::string("ConnectFunctions=YYN"), std::string("APILevel=0")}) {
        list += entry;
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}

std::string driverLibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&driverLibraryPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX];
    return realpath(info.dli_fname, resolved) != nullptr ? std::string(resolved) : std::string();
}

void removeOldDriverRegistration() {
    DWORD usage = 0;
    while (SQLRemoveDriver(kOldDriverName, kRemoveDataSources, &usage) && usage > 0) {
    }
}

namespace odbc {

HRESULT unregisterServer() {
    removeOldDriverRegistration();
    // The installer library answers success for a driver it does not know: ask first.
    DWORD usage = 0;
    if (!isRegistered(kDriverName) || !SQLRemoveDriver(kDriverName, kRemoveDataSources, &usage))
        return kE_FAIL;
    while (usage > 0 && SQLRemoveDriver(kDriverName, kRemoveDataSources, &usage)) {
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
    char directory[kPathSize] = "";
    WORD length = 0;
    DWORD usage = 0;
    bool inquired = SQLInstallDriverEx(attributes.c_str(), nullptr, directory, sizeof directory, &length,
                                       ODBC_INSTALL_INQUIRY, &usage);
    if (inquired) {
        size_t n = strlen(directory);
        if (n > 1 && (directory[n - 1] == '/' || directory[n - 1] == '\\')) directory[n - 1] = '\0';
        unregisterServer(); // the earlier registration goes first, so one remains
    }
    char out[kPathSize] = "";
    if (SQLInstallDriverEx(attributes.c_str(), inquired ? directory : nullptr, out, sizeof out, &length,
                           ODBC_INSTALL_COMPLETE, &usage))
        return kS_OK;
    for (WORD i = 1; i <= kInstallerErrorRecords; ++i) {
        DWORD code = 0;
        char message[kInstallerMessageSize] = "";
        WORD messageLength = 0;
        SQLInstallerError(i, &code, message, sizeof message, &messageLength);
        if (message[0] != '\0') {
            showError("ODBC Driver Installation Completion Error", message);
            break;
        }
    }
    return kE_UNEXPECTED;
}

} // namespace odbc
