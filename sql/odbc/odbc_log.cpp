// The driver logger and its set-up at load time, and the masking of passwords in connection strings.
#include "odbc_log.h"

#include "odbc_connstr.h"
#include "odbc_diag.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kMaxLogLevel = 5;
constexpr char kLogLevelVariable[] = "ZSQL_LOGLEVEL";
constexpr char kLogFileVariable[] = "ZSQL_LOGFILE";
constexpr char kPasswordMask[] = "***";

// A whole decimal number in 1..5, else 0.
int parseLevel(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    long n = strtol(text, &end, 10);
    if (end == text || *end != '\0') return 0;
    return (n >= 1 && n <= kMaxLogLevel) ? static_cast<int>(n) : 0;
}

// True when text holds "PWD=" (any case, blanks before the '=' allowed).
bool holdsPasswordPair(std::string_view text) {
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        if (strncasecmp(text.data() + i, "PWD", 3) != 0) continue;
        size_t j = i + 3;
        while (j < text.size() && isspace(static_cast<unsigned char>(text[j])))
            ++j;
        if (j < text.size() && text[j] == '=') return true;
    }
    return false;
}

} // namespace

IZfxLogger& driverLogger() {
    // Built on first use (at the latest by the load-time set-up) and destroyed when the library is
    // unloaded, which closes its file.
    static ZfxFileLogger logger;
    return logger;
}

void setDriverLogLevel(int n) {
    driverLogger().setLevel((n >= 1 && n <= kMaxLogLevel) ? n : 0);
}

bool openDriverLogFile(const char* name) {
    return static_cast<ZfxFileLogger&>(driverLogger()).open(name, "a");
}

void logDiagnostics(const char* source, const OdbcDiagArea& diag, int returnCode) {
    if (returnCode != SQL_ERROR && returnCode != SQL_SUCCESS_WITH_INFO) return;
    IZfxLogger& log = driverLogger();
    if (log.getLevel() < (returnCode == SQL_ERROR ? 1 : 3)) return;
    if (source == nullptr) source = "driver";
    try {
        OdbcDiagRecord r;
        for (int n = 1; diag.get(n, r); ++n) {
            if (returnCode == SQL_SUCCESS_WITH_INFO)
                log.warning(source, 0, "%s %s", r.sqlState, r.message.c_str());
            else if (strncmp(r.sqlState, "08", 2) == 0 || strcmp(r.sqlState, "HYT01") == 0)
                log.fatal(source, 0, "%s %s", r.sqlState, r.message.c_str());
            else
                log.error(source, 0, "%s %s", r.sqlState, r.message.c_str());
        }
    } catch (...) {
        // A log line is never worth a failed call.
    }
}

void driverLoadInit() {
    const char* level = getenv(kLogLevelVariable);
    if (level != nullptr) setDriverLogLevel(parseLevel(level));
    const char* file = getenv(kLogFileVariable);
    if (file != nullptr && *file != '\0') openDriverLogFile(file);
}

std::string maskConnectionString(std::string_view s) {
    // The pairs are found as the driver reads them, so that no keyword hides inside another's value.
    // Masked: the value of every PWD keyword, and any value that holds a PWD pair of its own (a password
    // the application meant, put where a brace made it part of another value). A string that cannot be
    // read is logged up to the pair that cannot be read: whatever follows may be a password.
    std::string out;
    size_t copied = 0, readTo = 0;
    const std::string fault = readConnectionString(s, [&](ConnectionPair& pair) {
        const bool password = pair.keyword.size() == 3 && strncasecmp(pair.keyword.data(), "PWD", 3) == 0;
        if (password || holdsPasswordPair(pair.value)) {
            out.append(s.substr(copied, pair.valueBegin - copied));
            out.append(kPasswordMask);
            copied = pair.valueEnd;
        }
        readTo = pair.next;
    });
    if (!fault.empty()) {
        out.append(s.substr(copied, readTo > copied ? readTo - copied : 0));
        out.append(kPasswordMask);
        return out;
    }
    out.append(s.substr(copied));
    return out;
}
