// odbc_log.h - the driver's one process-wide logger and what sets it up. The logger is a ZfxFileLogger that
// lives from library load to unload; driver code writes to it at the debug level with the function name as
// the source. Nothing is written unless the level is 5 and a file is open, and there is no default file:
// the driver logs only where ZSQL_LOGFILE (or a data source's LogFile) points. Log files are opened for
// appending, created 0600 and never through a symbolic link. Passwords never reach the log: connection
// strings go through maskConnectionString first.
#ifndef ODBC_LOG_H
#define ODBC_LOG_H

#include "ZfxLogger.h"

#include <string>
#include <string_view>

// The driver logger.
IZfxLogger& driverLogger();

// Level n for n in 1..5, else 0 (off).
void setDriverLogLevel(int n);
// Opens name for appending (refused while the level is 0); true when the file is open.
bool openDriverLogFile(const char* name);

// What the library does when it is loaded: ZSQL_LOGLEVEL (a decimal number) sets the level, ZSQL_LOGFILE
// names the file. Tests call it directly after setting the variables.
void driverLoadInit();

// The connection string with the value of every PWD keyword (any case) replaced by "***", so that it can
// be logged.
std::string maskConnectionString(std::string_view connectionString);

// A debug line under source (normally the function's name).
#define odbcLog(source, ...) driverLogger().debug(source, __VA_ARGS__)

#endif // ODBC_LOG_H
