// The system settings that the kernel, the SQL engine and the server read, in one table: what a value must
// be, its unit, its range, the value that counts when it is not set, and where it is looked up. The kernel
// checks every setting of the table when it makes or opens a home (ZdbCheckSettings, and ZdbOpenHome before
// anything is made or opened), so that a value nobody can use stops the program that was given it instead
// of being replaced by a default without a word; the readers take their values through the same rows.
//
// A C++ header of the kernel's public include directory, used by the kernel, the engine and the server.
#ifndef ZDBSSETTINGS_H
#define ZDBSSETTINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class ZdbsSettingKind {
    Number,  // a whole number of the row's unit within its range, in decimal digits
    Switch,  // "1" (on) or "0" (off)
    Version, // a version text such as "3.4-0"
    Text,    // any text (names, paths, lists); checked where it is used
};

enum class ZdbsSettingSource {
    Settings,    // the environment, then the home's conf/zdbs.conf, then /etc/ZARNrcs
    Environment, // the environment only
};

struct ZdbsSetting {
    const char* name;
    ZdbsSettingKind kind;
    const char* unit;     // what a number counts, in the plural; "" for other kinds and a log level
    int64_t low, high;    // a number's range, both ends included
    const char* fallback; // what counts when the setting is not set; "" for nothing
    ZdbsSettingSource source;
    const char* reader; // "kernel", "engine" or "framework": who reads it
};

// The longest version text the kernel answers (ZdbVersion).
inline constexpr size_t kZdbsMaxVersionText = 63;

inline constexpr ZdbsSetting kZdbsSettings[] = {
    // The kernel.
    {"ZDBS_HOME", ZdbsSettingKind::Text, "", 0, 0, "", ZdbsSettingSource::Settings, "kernel"},
    {"ZDBS_ADMIN_USER", ZdbsSettingKind::Text, "", 0, 0, "", ZdbsSettingSource::Settings, "kernel"},
    {"ZDBS_ADMIN_PASSWORD", ZdbsSettingKind::Text, "", 0, 0, "", ZdbsSettingSource::Settings, "kernel"},
    {"ZDBS_CHARS", ZdbsSettingKind::Text, "", 0, 0, "LA1", ZdbsSettingSource::Settings, "kernel"},
    {"ZDBS_VERSION", ZdbsSettingKind::Version, "", 0, 0, "3.4-0", ZdbsSettingSource::Settings, "kernel"},
    {"ZDBS_ZUD_DIR", ZdbsSettingKind::Text, "", 0, 0, "", ZdbsSettingSource::Settings, "kernel"},
    {"ZDBS_ZUD_MODULES", ZdbsSettingKind::Text, "", 0, 0, "libzqlcore.so", ZdbsSettingSource::Settings,
     "kernel"},
    {"ZDBS_MAX_SESSIONS", ZdbsSettingKind::Number, "sessions", 1, 100000, "256", ZdbsSettingSource::Settings,
     "kernel"},
    {"ZDBS_BUSY_TIMEOUT", ZdbsSettingKind::Number, "milliseconds", 0, 3600000, "10000",
     ZdbsSettingSource::Settings, "kernel"},
    {"ZDBS_PAGE_CACHE_KB", ZdbsSettingKind::Number, "KiB", 256, 16777216, "32000",
     ZdbsSettingSource::Settings, "kernel"},
    {"ZDBS_LOGIN_HASHES", ZdbsSettingKind::Number, "password hashes at once", 1, 256, "4",
     ZdbsSettingSource::Settings, "kernel"},
    // The SQL engine.
    {"ZDBS_REPLY_BUDGET", ZdbsSettingKind::Number, "bytes", 0, INT64_MAX / 2, "0",
     ZdbsSettingSource::Environment, "engine"},
    {"ZARNSQL_LOG", ZdbsSettingKind::Number, "", 0, 5, "0", ZdbsSettingSource::Settings, "engine"},
    {"SQL_SELECTBLOB", ZdbsSettingKind::Switch, "", 0, 1, "0", ZdbsSettingSource::Settings, "engine"},
    {"SQL_SELECTTEXT", ZdbsSettingKind::Switch, "", 0, 1, "0", ZdbsSettingSource::Settings, "engine"},
    {"SQL_BATCHINDEX", ZdbsSettingKind::Switch, "", 0, 1, "0", ZdbsSettingSource::Settings, "engine"},
    {"SQL_LAZYINDEX", ZdbsSettingKind::Switch, "", 0, 1, "1", ZdbsSettingSource::Settings, "engine"},
    {"SQL_OBJECTDIR", ZdbsSettingKind::Text, "", 0, 0, "", ZdbsSettingSource::Settings, "engine"},
    // The framework's log files.
    {"ZDBS_LOG", ZdbsSettingKind::Text, "", 0, 0, "", ZdbsSettingSource::Settings, "framework"},
};

// The value text gives the setting s, read alike from the environment and from a settings file, whose
// lines lose the blanks around their '=': a number, a switch or a version without the white space at its
// ends ("ZDBS_BUSY_TIMEOUT= 5" is 5 from both places). A text (a name, a path, a password) is taken as
// given.
inline std::string_view ZdbsSettingValue(const ZdbsSetting& s, std::string_view text) {
    if (s.kind == ZdbsSettingKind::Text) return text;
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The row of name (exact, upper case); NULL for a name the table does not hold.
inline const ZdbsSetting* ZdbsFindSetting(std::string_view name) {
    for (const ZdbsSetting& s : kZdbsSettings)
        if (name == s.name) return &s;
    return nullptr;
}

// The number text holds, when it is one in the row's range: decimal digits after an optional minus sign,
// nothing else (no blank, no sign of plus, no unit).
inline bool ZdbsSettingNumber(const ZdbsSetting& s, std::string_view text, int64_t* value) {
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) at = 1;
    if (at == text.size()) return false;
    int64_t n = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return false;
        if (n > (INT64_MAX - (c - '0')) / 10) return false; // beyond any range of the table
        n = n * 10 + (c - '0');
    }
    if (negative) n = -n;
    if (n < s.low || n > s.high) return false;
    *value = n;
    return true;
}

// True when text is a version text: digits "." digits "-" digits, then optionally ":" and more, at most
// kZdbsMaxVersionText characters.
inline bool ZdbsVersionText(std::string_view text) {
    if (text.size() > kZdbsMaxVersionText) return false;
    size_t at = 0;
    for (char stop : {'.', '-', ':'}) {
        const size_t begin = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == begin) return false;
        if (at == text.size()) return stop == ':';
        if (text[at] != stop) return false;
        ++at;
        if (stop == ':') break;
    }
    for (; at < text.size(); ++at)
        if (static_cast<unsigned char>(text[at]) < 0x20 || text[at] == 0x7f) return false;
    return true;
}

// True when text is a value the row takes.
inline bool ZdbsSettingTakes(const ZdbsSetting& s, std::string_view text) {
    int64_t ignored = 0;
    switch (s.kind) {
    case ZdbsSettingKind::Number:
        return ZdbsSettingNumber(s, text, &ignored);
    case ZdbsSettingKind::Switch:
        return text == "0" || text == "1";
    case ZdbsSettingKind::Version:
        return ZdbsVersionText(text);
    case ZdbsSettingKind::Text:
        break;
    }
    return true;
}

// What the row takes, for people: "a whole number of milliseconds from 0 to 3600000 (unset: 10000)".
inline std::string ZdbsSettingTakesText(const ZdbsSetting& s) {
    std::string text;
    switch (s.kind) {
    case ZdbsSettingKind::Number:
        text = std::string("a whole number") + (s.unit[0] != '\0' ? std::string(" of ") + s.unit : "") +
               " from " + std::to_string(s.low) + " to " + std::to_string(s.high);
        break;
    case ZdbsSettingKind::Switch:
        text = "1 (on) or 0 (off)";
        break;
    case ZdbsSettingKind::Version:
        text = "a version such as 3.4-0 (digits.digits-digits, then :text if wanted; at most " +
               std::to_string(kZdbsMaxVersionText) + " characters)";
        break;
    case ZdbsSettingKind::Text:
        text = "any text";
        break;
    }
    text +=
        s.fallback[0] != '\0' ? std::string(" (unset: ") + s.fallback + ")" : std::string(" (unset: none)");
    return text;
}

// The refusal of value, found in where ("the environment", "the settings file ..."):
// "ZDBS_BUSY_TIMEOUT=abc in the environment is not a whole number of milliseconds from 0 to 3600000
// (unset: 10000)". The value is shown as given, its control characters as '?' and cut after 80 characters.
inline std::string ZdbsSettingRefusal(const ZdbsSetting& s, std::string_view value, std::string_view where) {
    std::string shown;
    for (size_t i = 0; i < value.size() && i < 80; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        shown += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    }
    if (value.size() > 80) shown += "...";
    return std::string(s.name) + "=" + shown + " in " + std::string(where) + " is not " +
           ZdbsSettingTakesText(s);
}

#endif
