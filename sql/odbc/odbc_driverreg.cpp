// The driver's registration with unixODBC's installer library (libodbcinst), shared by the driver's
// self-registration and the installer program. Texts the installer library hands back are read into
// buffers that grow until the text fits, so nothing is cut.
#include "odbc_driverreg.h"

#include <cstring>
#include <strings.h>

#include <algorithm>
#include <vector>

namespace {

constexpr BOOL kRemoveDataSources = 1; // a removed driver takes its data sources with it
constexpr int kFirstBufferSize = 1024;
constexpr int kMaxBufferSize = 0xFFFF; // the installer library takes buffer sizes as WORD

// The next buffer size after one that was too small for a text of `needed` bytes (0: unknown), or 0 when
// the largest size was already tried.
int grownSize(int size, int needed) {
    if (size >= kMaxBufferSize) return 0;
    return std::min(kMaxBufferSize, std::max(size * 2, needed + 2));
}

} // namespace

std::string driverAttributeList(const std::string& libraryPath) {
    std::string list;
    for (const std::string& entry :
         {std::string(kDriverName), "Driver=" + libraryPath, "Setup=" + libraryPath,
          std::string("SQLLevel=0"), std::string("FileUsage=0"),
          std::string("DriverODBCVer=") + kDriverOdbcVersion, std::string("ConnectFunctions=YYN"),
          std::string("APILevel=0")}) {
        list += entry;
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}

std::optional<std::string> inquireDriverDirectory(const std::string& attributes) {
    for (int size = kFirstBufferSize; size != 0;) {
        std::vector<char> buffer(size, '\0');
        WORD length = 0;
        DWORD usage = 0;
        if (!SQLInstallDriverEx(attributes.c_str(), nullptr, buffer.data(), static_cast<WORD>(size), &length,
                                ODBC_INSTALL_INQUIRY, &usage))
            return std::nullopt;
        if (strnlen(buffer.data(), size) == length) {
            std::string directory(buffer.data(), length);
            while (directory.size() > 1 && directory.back() == '/')
                directory.pop_back();
            // An empty name would make the next call write into the root directory.
            if (directory.empty()) return std::nullopt;
            return directory;
        }
        size = grownSize(size, length);
    }
    return std::nullopt;
}

bool registerDriver(const std::string& attributes, const std::string& directory, DWORD& usage) {
    if (directory.empty()) return false;
    std::vector<char> out(
        std::min<size_t>(kMaxBufferSize, std::max<size_t>(kFirstBufferSize, directory.size() + 2)));
    WORD length = 0;
    usage = 0;
    return SQLInstallDriverEx(attributes.c_str(), directory.c_str(), out.data(),
                              static_cast<WORD>(out.size()), &length, ODBC_INSTALL_COMPLETE, &usage);
}

std::optional<bool> isDriverRegistered(const char* name) {
    for (int size = kFirstBufferSize; size != 0;) {
        std::vector<char> buffer(size, '\0');
        WORD length = 0;
        if (!SQLGetInstalledDrivers(buffer.data(), static_cast<WORD>(size), &length)) return std::nullopt;
        // The installer library fills a buffer that is too small to its end; a list that fits leaves room.
        if (length < size - 1) {
            for (const char* entry = buffer.data(); *entry != '\0' && entry < buffer.data() + length;
                 entry += strlen(entry) + 1)
                if (strcasecmp(entry, name) == 0) return true;
            return false;
        }
        size = grownSize(size, 0);
    }
    return std::nullopt;
}

bool removeDriver(const char* name, DWORD& usage) {
    usage = 0;
    std::optional<bool> registered = isDriverRegistered(name);
    if (!registered) return false;
    if (!*registered) {
        const std::string message = std::string(kDriverNotRegisteredText) + name;
        SQLPostInstallerError(ODBC_ERROR_COMPONENT_NOT_FOUND, message.c_str());
        return false;
    }
    return SQLRemoveDriver(name, kRemoveDataSources, &usage);
}

void removeOldDriverRegistration() {
    // Asked before each removal, so that an absent old name leaves no error record behind.
    DWORD usage = 0;
    while (isDriverRegistered(kOldDriverName).value_or(false) &&
           SQLRemoveDriver(kOldDriverName, kRemoveDataSources, &usage) && usage > 0) {
    }
}

std::optional<InstallerError> installerError(WORD record) {
    for (int size = kFirstBufferSize / 2;;) {
        std::vector<char> buffer(size, '\0');
        InstallerError error;
        WORD length = 0;
        // unixODBC writes its NUL at the size given, so it is given one byte less than there is.
        RETCODE rc =
            SQLInstallerError(record, &error.code, buffer.data(), static_cast<WORD>(size - 1), &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return std::nullopt;
        error.message.assign(buffer.data(), strnlen(buffer.data(), size - 1));
        const int next = error.message.size() == length ? 0 : grownSize(size, length);
        if (next == 0) return error;
        size = next;
    }
}

std::string firstInstallerMessage() {
    for (WORD record = 1; record <= kInstallerErrorRecords; ++record) {
        std::optional<InstallerError> error = installerError(record);
        if (error && !error->message.empty()) return error->message;
    }
    return {};
}
