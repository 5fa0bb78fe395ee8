// Typed values and date forms (see zk_values.h).
#include "zk_values.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "zk_errors.h"
#include "zk_text.h"

#include <zdbsrtl64.h>

namespace zk {
namespace {

// Index i is month i + 1. MonthOf accepts these abbreviations, and FormatDate writes them for the
// month-name kinds.
const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// These full names are accepted only when parsing; FormatDate writes only the abbreviations.
const char* const kMonthNames[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                     "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

enum Order { kYMD, kMDY, kDMY };

// ParseDate reads only order from this; any part may be digits or a month name, whatever the other
// flags say.
struct FormSpec {
    Order order;
    bool monthName;
    bool twoDigitYear;
    bool padded; // day and month written with two digits
};

// Kinds 1-5 are year-month-day, 6-10 month-day-year and 11-15 day-month-year. Within each group
// the kinds are, in turn: padded digits, plain digits, two-digit year, month name, and month name
// with a two-digit year. Every other kind, 16 and 17 included, gets the spec of kind 1.
FormSpec SpecOf(int kind) {
    switch (kind) {
    case 1:
        return {kYMD, false, false, true};
    case 2:
        return {kYMD, false, false, false};
    case 3:
        return {kYMD, false, true, false};
    case 4:
        return {kYMD, true, false, false};
    case 5:
        return {kYMD, true, true, false};
    case 6:
        return {kMDY, false, false, true};
    case 7:
        return {kMDY, false, false, false};
    case 8:
        return {kMDY, false, true, false};
    case 9:
        return {kMDY, true, false, false};
    case 10:
        return {kMDY, true, true, false};
    case 11:
        return {kDMY, false, false, true};
    case 12:
        return {kDMY, false, false, false};
    case 13:
        return {kDMY, false, true, false};
    case 14:
        return {kDMY, true, false, false};
    case 15:
        return {kDMY, true, true, false};
    default:
        return {kYMD, false, false, true};
    }
}

// An empty part is refused here, so a lone sign or a missing date part fails the callers' checks.
bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The bytes are not checked here; callers check them with AllDigits first. Once the value passes
// 100000 the result is -1, so a long digit run cannot overflow and fails every range check later;
// for example "1000000" gives -1.
int ToInt(std::string_view s) {
    int v = 0;
    for (char c : s) {
        v = v * 10 + (c - '0');
        if (v > 100000) return -1;
    }
    return v;
}

// Gregorian rule: 1900 is not a leap year (divisible by 100, not by 400), and 2000 is.
bool LeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1..12; ParseDate's condition tests the month range before calling this.
int DaysIn(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : days[m - 1];
}

// One or two digits give their value, and the range is checked by the caller; three or more digits
// give -1. Letters must match a whole abbreviation or a whole name, in any case, so "Sept" gives
// -1.
int MonthOf(std::string_view s) {
    if (AllDigits(s)) return s.size() <= 2 ? ToInt(s) : -1;
    std::string u = Upper(s);
    for (int i = 0; i < 12; ++i)
        if (u == kMonths[i] || u == kMonthNames[i]) return i + 1;
    return -1;
}

// A one- or two-digit year takes the century from the pivot: for 45, the year is 2045 when
// currentYear + kCenturyOffset exceeds 1945, and 1945 otherwise. Three or four digits are kept
// literally ("045" is year 45), and five or more give -1.
int YearOf(std::string_view s, int currentYear) {
    if (!AllDigits(s) || s.size() > 4) return -1;
    int y = ToInt(s);
    if (s.size() <= 2) {
        int pivot = currentYear + kCenturyOffset;
        y = pivot > 1900 + y ? 2000 + y : 1900 + y;
    }
    return y;
}

// Only spaces and tabs are removed; any other surrounding whitespace stays and makes the value
// fail to parse.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string Iso(int y, int m, int d) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

} // namespace

// The trimmed input is split into year, month and day by the form's kind, each is checked, and the
// date comes back as YYYY-MM-DD, the stored form that FormatDate reads and that sorts as text.
std::string ParseDate(std::string_view input, const DateForm& form, int currentYear) {
    std::string text = Trim(input);
    // Throw leaves the function, so nothing after a bad() call runs.
    auto bad = [&]() { Throw(ZDB_E_DATE, "\"" + text + "\" in date form " + std::to_string(form.kind)); };
    if (text.size() > kMaxScalar) bad();
    int y = -1, m = -1, d = -1;
    // Kinds 16 and 17 take bare digits with no separators: eight for YYYYMMDD and six for YYMMDD,
    // the year then going through the same pivot as above.
    if (form.kind == 16 || form.kind == 17) {
        size_t n = form.kind == 16 ? 8 : 6;
        if (text.size() != n || !AllDigits(text)) bad();
        size_t yl = form.kind == 16 ? 4 : 2;
        y = YearOf(std::string_view(text).substr(0, yl), currentYear);
        m = ToInt(std::string_view(text).substr(yl, 2));
        d = ToInt(std::string_view(text).substr(yl + 2, 2));
    } else {
        // Any run of characters other than ASCII letters and digits separates parts, so the form's
        // separators are not compared and "1 . 2 / 3" also yields three parts.
        std::vector<std::string_view> parts;
        std::string_view t = text;
        size_t i = 0;
        while (i < t.size()) {
            auto alnum = [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            };
            if (!alnum(t[i])) {
                ++i;
                continue;
            }
            size_t s = i;
            while (i < t.size() && alnum(t[i]))
                ++i;
            parts.push_back(t.substr(s, i - s));
        }
        // Exactly three parts are needed; a run mixing letters and digits, such as "3MAR", stays
        // one part.
        if (parts.size() != 3) bad();
        FormSpec spec = SpecOf(form.kind);
        std::string_view ys, ms, ds;
        switch (spec.order) {
        case kYMD:
            ys = parts[0], ms = parts[1], ds = parts[2];
            break;
        case kMDY:
            ms = parts[0], ds = parts[1], ys = parts[2];
            break;
        case kDMY:
            ds = parts[0], ms = parts[1], ys = parts[2];
            break;
        }
        y = YearOf(ys, currentYear);
        m = MonthOf(ms);
        // The day must be one or two digits; its upper bound is checked below against the month.
        d = AllDigits(ds) && ds.size() <= 2 ? ToInt(ds) : -1;
    }
    // The || chain rejects a bad month before DaysIn indexes its table, and the year range keeps
    // Iso's output at four year digits.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysIn(y, m)) bad();
    return Iso(y, m, d);
}

// The input is expected as ParseDate's YYYY-MM-DD; text not ten bytes long, or with a month
// outside 1..12, is returned unchanged.
std::string FormatDate(std::string_view iso, const DateForm& form) {
    if (iso.size() != 10) return std::string(iso);
    int y = ToInt(iso.substr(0, 4)), m = ToInt(iso.substr(5, 2)), d = ToInt(iso.substr(8, 2));
    if (m < 1 || m > 12) return std::string(iso);
    char buf[64];
    // s1 goes between the first and second part and s2 between the second and third, whatever the
    // order of the kind.
    char s1 = form.first(), s2 = form.second();
    const char* mon = kMonths[m - 1];
    // The two-digit-year kinds write y % 100 zero-padded, so year 2007 shows as "07".
    int yy = y % 100;
    // The form dates are shown in most, without the formatting machinery: the bytes of the default below.
    if (form.kind < 2 || form.kind > 17) {
        // This builds the same text the default case of the switch would write, a four-digit year
        // and two-digit month and day. A year or day outside these bounds goes on to the switch.
        if (y >= 0 && y <= 9999 && d >= 0 && d <= 99) {
            const char out[] = {static_cast<char>('0' + y / 1000),
                                static_cast<char>('0' + y / 100 % 10),
                                static_cast<char>('0' + y / 10 % 10),
                                static_cast<char>('0' + y % 10),
                                s1,
                                static_cast<char>('0' + m / 10),
                                static_cast<char>('0' + m % 10),
                                s2,
                                static_cast<char>('0' + d / 10),
                                static_cast<char>('0' + d % 10),
                                '\0'};
            return out; // up to a NUL separator, as the text below would be
        }
    }
    // The cases follow SpecOf's layout; only kinds 6 and 11 pad the day and month, and 16 and 17
    // leave out the separators.
    switch (form.kind) {
    case 2:
        std::snprintf(buf, sizeof buf, "%04d%c%d%c%d", y, s1, m, s2, d);
        break;
    case 3:
        std::snprintf(buf, sizeof buf, "%02d%c%d%c%d", yy, s1, m, s2, d);
        break;
    case 4:
        std::snprintf(buf, sizeof buf, "%04d%c%s%c%d", y, s1, mon, s2, d);
        break;
    case 5:
        std::snprintf(buf, sizeof buf, "%02d%c%s%c%d", yy, s1, mon, s2, d);
        break;
    case 6:
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", m, s1, d, s2, y);
        break;
    case 7:
        std::snprintf(buf, sizeof buf, "%d%c%d%c%04d", m, s1, d, s2, y);
        break;
    case 8:
        std::snprintf(buf, sizeof buf, "%d%c%d%c%02d", m, s1, d, s2, yy);
        break;
    case 9:
        std::snprintf(buf, sizeof buf, "%s%c%d%c%04d", mon, s1, d, s2, y);
        break;
    case 10:
        std::snprintf(buf, sizeof buf, "%s%c%d%c%02d", mon, s1, d, s2, yy);
        break;
    case 11:
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", d, s1, m, s2, y);
        break;
    case 12:
        std::snprintf(buf, sizeof buf, "%d%c%d%c%04d", d, s1, m, s2, y);
        break;
    case 13:
        std::snprintf(buf, sizeof buf, "%d%c%d%c%02d", d, s1, m, s2, yy);
        break;
    case 14:
        std::snprintf(buf, sizeof buf, "%d%c%s%c%04d", d, s1, mon, s2, y);
        break;
    case 15:
        std::snprintf(buf, sizeof buf, "%d%c%s%c%02d", d, s1, mon, s2, yy);
        break;
    case 16:
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
        break;
    case 17:
        std::snprintf(buf, sizeof buf, "%02d%02d%02d", yy, m, d);
        break;
    default:
        std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", y, s1, m, s2, d);
        break;
    }
    return buf;
}

// Takes "H:MM" or "HH:MM:SS" and always returns HH:MM:SS: "9:05" gives "09:05:00", while "09:5"
// and "12:60" are refused.
std::string ParseTime(std::string_view input) {
    std::string text = Trim(input);
    auto bad = [&]() { Throw(ZDB_E_TIME, "\"" + text + "\""); };
    if (text.size() > kMaxScalar) bad();
    std::vector<std::string_view> parts;
    std::string_view t = text;
    size_t start = 0;
    // Running i up to t.size() pushes the last part; a trailing or doubled colon gives an empty
    // part, which AllDigits refuses.
    for (size_t i = 0; i <= t.size(); ++i) {
        if (i == t.size() || t[i] == ':') {
            parts.push_back(t.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() < 2 || parts.size() > 3) bad();
    if (!AllDigits(parts[0]) || parts[0].size() > 2) bad();
    for (size_t i = 1; i < parts.size(); ++i)
        if (!AllDigits(parts[i]) || parts[i].size() != 2) bad();
    int h = ToInt(parts[0]), m = ToInt(parts[1]), s = parts.size() == 3 ? ToInt(parts[2]) : 0;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) bad();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
    return buf;
}

// Builds the lookup keys of a stored value: a numeric key for INTEGER and NUMBER, the ISO text
// itself for DATE and TIME since it sorts correctly as text, and a folded key for STRING and every
// other type except TEXT, which gets none here.
StoredValue KeysOf(int32_t type, std::string_view stored, int32_t charset) {
    StoredValue v;
    v.value = std::string(stored);
    switch (type) {
    case ZDB_TYPE_INTEGER:
        v.hasNkey = true;
        v.nkeyIsInt = true;
        v.nkeyInt = std::strtoll(v.value.c_str(), nullptr, 10);
        break;
    case ZDB_TYPE_NUMBER: {
        v.hasNkey = true;
        // A value without a dot and under 19 characters has at most 18 digits, which strtoll holds
        // without overflow; "-12" keys as the integer -12 and "1.5" as the real 1.5.
        bool integral = v.value.find('.') == std::string::npos && v.value.size() < 19;
        if (integral) {
            v.nkeyIsInt = true;
            v.nkeyInt = std::strtoll(v.value.c_str(), nullptr, 10);
        } else {
            v.nkeyReal = std::strtod(v.value.c_str(), nullptr);
        }
        break;
    }
    case ZDB_TYPE_DATE:
    case ZDB_TYPE_TIME:
        v.hasSkey = true;
        v.skey = v.value;
        break;
    case ZDB_TYPE_TEXT:
        break;
    case ZDB_TYPE_STRING:
        // A longer STRING is stored but gets no string key.
        if (stored.size() <= kMaxKeyedString) {
            v.hasSkey = true;
            v.skey = FoldKey(stored, charset);
        }
        break;
    default:
        v.hasSkey = true;
        v.skey = FoldKey(stored, charset);
        break;
    }
    return v;
}

// Each type is checked and brought to its stored text, which then gets its keys from KeysOf. The
// tooLong limit applies to the raw input, before any trimming.
StoredValue CanonicalValue(int32_t type, std::string_view input, const DateForm& form, int32_t charset,
                           int currentYear, const std::string& fieldName) {
    auto tooLong = [&](size_t max) {
        if (input.size() > max)
            Throw(ZDB_E_TOO_LONG, "field " + fieldName + " takes at most " + std::to_string(max) + " bytes");
    };
    std::string stored;
    switch (type) {
    case ZDB_TYPE_INTEGER: {
        tooLong(kMaxScalar);
        std::string t = Trim(input);
        size_t i = 0;
        // The sign is optional, but a sign alone leaves digits empty, which AllDigits refuses.
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::string digits = t.substr(i);
        if (!AllDigits(digits)) Throw(ZDB_E_INTEGER, "field " + fieldName + ", value \"" + t + "\"");
        // errno is cleared first, so an ERANGE left by an earlier call cannot make a valid value
        // fail.
        errno = 0;
        long long v = std::strtoll(t.c_str(), nullptr, 10);
        if (errno == ERANGE)
            Throw(ZDB_E_INTEGER, "field " + fieldName + ", value \"" + t + "\" is out of range");
        // Rewriting from the parsed value normalises the text: "+007" is stored as "7", and "-0"
        // as "0".
        stored = std::to_string(v);
        break;
    }
    case ZDB_TYPE_NUMBER: {
        tooLong(kMaxScalar);
        std::string t = Trim(input);
        size_t i = 0;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t intDigits = 0, fracDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++intDigits;
        if (i < t.size() && t[i] == '.') {
            ++i;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9')
                ++i, ++fracDigits;
        }
        // Accepts forms such as ".5", "5." and "-3"; refuses "", ".", "1e3" and "1,5". The empty
        // case throws here before t[0] is read below.
        if (i != t.size() || intDigits + fracDigits == 0)
            Throw(ZDB_E_NUMBER, "field " + fieldName + ", value \"" + t + "\"");
        // Only a leading '+' is dropped; leading and trailing zeros stay, so "007.50" is stored as
        // written.
        stored = t[0] == '+' ? t.substr(1) : t;
        break;
    }
    case ZDB_TYPE_DATE:
        try {
            stored = ParseDate(input, form, currentYear);
        } catch (KernelError& e) {
            e.detail = "field " + fieldName + ", " + e.detail;
            throw;
        }
        break;
    case ZDB_TYPE_TIME:
        try {
            stored = ParseTime(input);
        } catch (KernelError& e) {
            e.detail = "field " + fieldName + ", " + e.detail;
            throw;
        }
        break;
    case ZDB_TYPE_STRING:
        tooLong(ZDB_MAX_BLOB);
        stored = std::string(input);
        break;
    case ZDB_TYPE_TEXT:
        tooLong(ZDB_MAX_ITEM);
        stored = std::string(input);
        break;
    default:
        // Types not named above take at most kMaxPhrase bytes and are stored verbatim.
        tooLong(kMaxPhrase);
        stored = std::string(input);
        break;
    }
    return KeysOf(type, stored, charset);
}

// Only dates are re-formatted on output; times are already stored as HH:MM:SS.
std::string OutputValue(int32_t type, std::string_view stored, const DateForm& form) {
    if (type == ZDB_TYPE_DATE) return FormatDate(stored, form);
    return std::string(stored);
}

LocalTime ToLocal(int64_t epochMs) {
    time_t secs = static_cast<time_t>(epochMs / 1000);
    // Division truncates toward zero, so a negative remainder is moved into the seconds: -1 ms
    // gives secs -1 and ms 999.
    int ms = static_cast<int>(epochMs % 1000);
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    // localtime_r takes the time zone's lock and works through its rules at every call, and the same few
    // seconds come back again and again (the stamps of a base, the clock within one statement): the last
    // ones converted are kept per thread. localtime_r reads the zone once per process, so a kept
    // conversion never differs from a new one.
    struct Converted {
        time_t secs = 0;
        struct tm tmv {};
        bool used = false;
    };
    constexpr size_t kKept = 4;
    // The kept conversions form a ring of four per thread, and nextKept points at the slot to
    // overwrite next.
    thread_local Converted kept[kKept];
    thread_local size_t nextKept = 0;
    const struct tm* found = nullptr;
    for (const Converted& c : kept)
        if (c.used && c.secs == secs) found = &c.tmv;
    if (!found) {
        Converted& c = kept[nextKept];
        nextKept = (nextKept + 1) % kKept;
        // The slot is reset before conversion so that a failed localtime_r leaves zeros rather
        // than the slot's previous time.
        c.tmv = {};
        localtime_r(&secs, &c.tmv);
        c.secs = secs;
        c.used = true;
        found = &c.tmv;
    }
    const struct tm& tmv = *found;
    // struct tm counts years from 1900 and months from 0.
    return {tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, ms};
}

std::string IsoDate(const LocalTime& t) {
    return Iso(t.year, t.month, t.day);
}

// A stamp is the date in the given form followed by " HH:MM:SS.mmm" in local time.
std::string FormatStamp(int64_t epochMs, const DateForm& form) {
    // A base's stamps are asked for at every statement and change only with the base: the last texts made
    // are kept per thread.
    struct Made {
        int64_t epochMs = 0;
        int32_t kind = 0;
        std::string separators, text;
        bool used = false;
    };
    constexpr size_t kKept = 4;
    thread_local Made kept[kKept];
    thread_local size_t nextKept = 0;
    // The key includes the kind and the separators, because the same instant is written
    // differently under another date form.
    for (const Made& m : kept)
        if (m.used && m.epochMs == epochMs && m.kind == form.kind && m.separators == form.separators)
            return m.text;
    LocalTime t = ToLocal(epochMs);
    char buf[32];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
    std::string s = FormatDate(IsoDate(t), form) + buf;
    // The text is cut to fit a buffer of ZDB_STAMP_SIZE bytes with its terminator, and the kept
    // text is the cut one.
    if (s.size() > ZDB_STAMP_SIZE - 1) s.resize(ZDB_STAMP_SIZE - 1);
    Made& m = kept[nextKept];
    nextKept = (nextKept + 1) % kKept;
    // This overwrites the slot nextKept pointed at before the increment, which is the oldest of
    // the four.
    m = {epochMs, form.kind, form.separators, s, true};
    return s;
}

} // namespace zk
