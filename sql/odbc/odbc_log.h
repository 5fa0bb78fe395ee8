// odbc_log.h - the driver's one process-wide logger and what sets it up. The logger is a ZfxFileLogger that
// lives from library load to unload; driver code writes to it with the function name as the source, each
// line at its level, and a level logs its own lines and those of every level below it:
//   1 fatal        a connection that could not be made or was lost (SQLSTATE class 08, HYT01)
//   2 error        every other call that failed, with its diagnostic records
//   3 warning      a call that succeeded with information (its records), a login message
//   4 information  each connect (host, port, user) and disconnect, and each statement sent to the server
//   5 debug        every call, its arguments and the driver's steps
// Nothing is written unless a file is open, and there is no default file: the driver logs only where
// ZSQL_LOGFILE (or a data source's LogFile) points. Log files are opened for appending, created 0600 and
// never through a symbolic link. Passwords never reach the log: connection strings go through
// maskConnectionString first, and the user's password is never among what a line names.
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

// The level that writes debug lines.
inline constexpr int kDebugLogLevel = 5;
// A debug line under source (normally the function's name). While the level leaves debug lines out, a line
// costs this check alone: its arguments are not even worked out.
#define odbcLog(source, ...)                                                                                 \
    do {                                                                                                     \
        IZfxLogger& odbcLogger_ = driverLogger();                                                            \
        if (odbcLogger_.getLevel() >= kDebugLogLevel) odbcLogger_.debug(source, __VA_ARGS__);                \
    } while (false)

// The diagnostic records a call left, each on a line of its own under source: for SQL_ERROR at the fatal
// level when the record says the connection could not be made or is lost, else at the error level; for
// SQL_SUCCESS_WITH_INFO at the warning level. Other return codes log nothing.
class OdbcDiagArea;
void logDiagnostics(const char* source, const OdbcDiagArea& diag, int returnCode);

// The routine lines of a call, written here and nowhere else: "Enter" before it and "Exit with return code
// %d" once it has returned (none when it throws), each under the call's name. The guards write them for
// the entry points (odbc_guard.h); a function keeps in its own code only the lines of its own words (an
// Enter line that names its arguments, an Exit line put otherwise).
struct LogFrame {
    enum Lines : unsigned char { None = 0, Enter = 1, Exit = 2, Both = Enter | Exit };
    const char* name = nullptr;
    Lines lines = None;
};

// Runs body() inside frame's routine lines; returns what it returns.
template <class F> auto logged(const LogFrame& frame, F&& body) -> decltype(body()) {
    if (frame.lines & LogFrame::Enter) odbcLog(frame.name, "Enter");
    auto rc = body();
    if (frame.lines & LogFrame::Exit) odbcLog(frame.name, "Exit with return code %d", static_cast<int>(rc));
    return rc;
}

#endif // ODBC_LOG_H
