// zdrvsetup.h - the driver installer: registers the ODBC driver library with unixODBC's installer library
// (odbcinst.ini of ODBCSYSINI, else unixODBC's default), or removes the registration, and reports each step
// as one line. The library is registered by its absolute path: by default where it lies, next to the
// program (or in the lib directory beside the program's bin directory, as the build and an installation
// lay them out); the setting ZSQL_DRIVERDIR names another directory, into which the library is copied.
#ifndef ZDRVSETUP_H
#define ZDRVSETUP_H

#include <ostream>
#include <string>
#include <vector>

// The environment variable naming the directory the driver library is installed in.
inline constexpr char kDriverDirSetting[] = "ZSQL_DRIVERDIR";

// Runs the installer for the command-line words (without the program name), reporting on out. Returns the
// exit code: 0 on success, 1 when the configuration directory cannot be had or the install or uninstall
// failed, -1 when no mode word was given.
int installerMain(const std::vector<std::string>& words, std::ostream& out);

#endif // ZDRVSETUP_H
