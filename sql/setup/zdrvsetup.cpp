// The installer's steps: find the paths, remove an earlier registration, copy and register the library,
// or remove the registration and the copied library; every step reports one line.
#include "zdrvsetup.h"

#include "odbc_driverreg.h"
#include "zdrvsetup_cmdline.h"
#include "zdrvsetup_files.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

constexpr int kDriverBits = 64;

// printf-style formatting into a string of any length.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(text.data(), text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

class DriverSetup {
public:
    explicit DriverSetup(std::ostream& out) : m_out(out) {}

    int run(SetupMode mode) {
        if (!getDriverInfo()) return 1;
        int result = 0;
        switch (mode) {
        case SetupMode::Install:
            result = installDriver() ? 0 : 1;
            break;
        case SetupMode::Uninstall:
            result = uninstallDriver(false) ? 0 : 1;
            break;
        case SetupMode::None:
            report("ERROR: unknown option");
            report("USAGE: zdrvsetup64 [-q] [-v] [un]install");
            result = -1;
            break;
        }
        report(result != 0 ? "Completed with errors." : "Completed successfully.");
        return result;
    }

private:
    // One report line; a line break ending the text is the line's own.
    void report(std::string text) {
        if (!text.empty() && text.back() == '\n') text.pop_back();
        m_out << text << std::endl;
    }

    // The library beside the program, else in the lib directory beside the program's directory; when
    // neither exists, the first (so that a failure names it).
    static std::string sourcePath() {
        std::string directory = programDirectory();
        if (directory.empty()) return absolutePath(std::string("./") + kDriverFileName);
        const std::string beside = directory + "/" + kDriverFileName;
        const std::string inLib = absolutePath(directory + "/../lib/" + kDriverFileName);
        return !isRegularFile(beside) && isRegularFile(inLib) ? inLib : beside;
    }

    // The directory the library is installed in: the setting, else where the library lies.
    std::string targetDirectory() const {
        const char* setting = getenv(kDriverDirSetting);
        if (setting != nullptr && *setting != '\0') {
            std::string directory = absolutePath(setting);
            while (directory.size() > 1 && directory.back() == '/')
                directory.pop_back();
            return directory;
        }
        return std::filesystem::path(m_sourcePath).parent_path().string();
    }

    bool getDriverInfo() {
        report("Getting driver info... ");
        m_sourcePath = sourcePath();
        const std::string directory = targetDirectory();
        m_targetPath = directory + "/" + kDriverFileName;
        m_attributes = driverAttributeList(m_targetPath);
        std::optional<std::string> configDirectory = inquireDriverDirectory(m_attributes);
        if (!configDirectory) {
            report("ERROR: could not get ODBC driver installation directory!");
            return false;
        }
        m_configDirectory = *configDirectory;
        report(format("Installation directory is %s", directory.c_str()));
        return true;
    }

    // Removes the registration (and, once no use of it is left, the library copied by an install). As part
    // of an install a missing registration is no failure.
    bool uninstallDriver(bool partOfInstall) {
        report(format("%s %d-bit ODBC driver...",
                      partOfInstall ? "Removing any previous installation of the " : "Uninstalling",
                      kDriverBits));
        removeOldDriverRegistration();
        DWORD usage = 0;
        if (removeDriver(kDriverName, usage)) {
            report("Driver uninstalled.");
            while (usage > 0 && removeDriver(kDriverName, usage)) {
            }
            if (usage == 0) {
                if (!samePath(m_targetPath, m_sourcePath)) {
                    if (deleteFile(m_targetPath))
                        report("Driver file deleted.");
                    else
                        report(format("WARNING: Driver file could not be deleted from %s",
                                      m_targetPath.c_str()));
                } else {
                    report("Won't delete driver from installation directory.");
                }
            }
            return true;
        }
        std::optional<InstallerError> error = installerError(1);
        if (partOfInstall && error && error->code == ODBC_ERROR_COMPONENT_NOT_FOUND) {
            report("No previous installation of this driver was found.");
        } else if (error) {
            if (!error->message.empty()) report(error->message);
            report("Error uninstalling ODBC driver.");
        } else {
            report("No previous installation of this driver was found.");
        }
        return partOfInstall;
    }

    bool installDriver() {
        // The library is put beside its place (or found in it) before an earlier installation is
        // removed: an install that cannot place it leaves the earlier one, and its data sources, working.
        const bool copy = !samePath(m_sourcePath, m_targetPath);
        std::string staged;
        std::string failure = copy ? stageCopy(m_sourcePath, m_targetPath, staged) : std::string();
        if (!failure.empty()) {
            report(format("Installing %d-bit ODBC driver...", kDriverBits));
            report(format("Error copying ODBC driver to %s:", m_targetPath.c_str()));
            report(failure);
            return false;
        }
        if (!copy && !isRegularFile(m_targetPath)) {
            // Registering a file that is not there would answer success for a driver nothing can load.
            report(format("Installing %d-bit ODBC driver...", kDriverBits));
            report(format("ERROR: driver file %s not found!", m_targetPath.c_str()));
            return false;
        }
        uninstallDriver(true);
        report(format("Installing %d-bit ODBC driver...", kDriverBits));
        if (copy) {
            failure = placeStaged(staged, m_targetPath);
            if (!failure.empty()) {
                report(format("Error copying ODBC driver to %s:", m_targetPath.c_str()));
                report(failure);
                return false;
            }
            report(format("Copied driver to %s\n", m_targetPath.c_str()));
        }
        DWORD usage = 0;
        if (registerDriver(m_attributes, m_configDirectory, usage)) {
            report("Successfully installed the ZARN ODBC driver!");
            if (usage >= 2) report(format("Driver usage count is %d\n", static_cast<int>(usage)));
            return true;
        }
        const std::string message = firstInstallerMessage();
        if (!message.empty()) {
            report(message);
            report("Error completing ODBC driver installation!");
        }
        return false;
    }

    std::ostream& m_out;
    std::string m_sourcePath;      // the library as built or unpacked
    std::string m_targetPath;      // the library as registered
    std::string m_attributes;      // the driver attribute list naming m_targetPath
    std::string m_configDirectory; // where the installer library keeps the configuration
};

} // namespace

int installerMain(const std::vector<std::string>& words, std::ostream& out) {
    return DriverSetup(out).run(parseSetupMode(words));
}
