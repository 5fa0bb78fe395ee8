// The driver logger and its set-up at load time, and the masking of passwords in connection strings.
#include "odbc_log.h"

#include <cctype>
#include <cstdlib>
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

void driverLoadInit() {
    const char* level = getenv(kLogLevelVariable);
    if (level != nullptr) setDriverLogLevel(parseLevel(level));
    const char* file = getenv(kLogFileVariable);
    if (file != nullptr && *file != '\0') openDriverLogFile(file);
}

std::string maskConnectionString(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find(';', pos);
        size_t eq = s.find('=', pos);
        if (eq == std::string_view::npos || (end != std::string_view::npos && end < eq)) {
            // A piece without a value is kept as it is.
            if (end == std::string_view::npos) end = s.size();
            out.append(s.substr(pos, end - pos));
        } else {
            std::string_view key = s.substr(pos, eq - pos);
            // Blanks around the keyword do not make it another keyword.
            while (!key.empty() && isspace(static_cast<unsigned char>(key.front())))
                key.remove_prefix(1);
            while (!key.empty() && isspace(static_cast<unsigned char>(key.back())))
                key.remove_suffix(1);
            // A braced value may hold semicolons of its own: it runs to its closing brace.
            size_t valueEnd = eq + 1;
            if (valueEnd < s.size() && s[valueEnd] == '{') {
                size_t close = s.find('}', valueEnd);
                valueEnd = close == std::string_view::npos ? s.size() : close;
            }
            end = s.find(';', valueEnd);
            if (end == std::string_view::npos) end = s.size();
            out.append(s.substr(pos, eq + 1 - pos));
            bool password = key.size() == 3 && strncasecmp(key.data(), "PWD", 3) == 0;
            out.append(password ? std::string_view(kPasswordMask) : s.substr(eq + 1, end - eq - 1));
        }
        if (end < s.size()) out.push_back(';');
        pos = end + 1;
    }
    return out;
}
