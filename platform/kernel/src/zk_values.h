// Typed values: how the kernel checks a value by its field type when it is stored, the canonical form it
// keeps (so that searches compare and sort by value), and the date forms of a session.
//
// Stored forms: INTEGER as decimal digits with a "-" when negative, NUMBER as written without a "+",
// DATE as YYYY-MM-DD, TIME as hh:mm:ss, PHRASE and STRING as given, TEXT as paragraphs. Each stored item
// also carries a key for comparison: skey, the case-folded text (PHRASE, short STRING values, DATE,
// TIME), or nkey, the numeric value (INTEGER, NUMBER).
// Dates travel in the session's date form (1..17 with two separator characters), always checked to be a
// real calendar date; a two-digit year takes the century by the shell's offset (-50: within fifty years
// before the current year).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <zdbsrtl64.h>

namespace zk {

constexpr int32_t kCenturyOffset = -50;
constexpr size_t kMaxPhrase = ZDB_MAX_PHRASE;
constexpr size_t kMaxScalar = 64;        // bytes of an INTEGER, NUMBER, DATE or TIME value as given
constexpr size_t kMaxKeyedString = 1024; // STRING values up to this length get a comparison key

struct DateForm {
    int32_t kind = 1;
    std::string separators = "--";
    char first() const { return separators.empty() ? '-' : separators[0]; }
    char second() const { return separators.size() > 1 ? separators[1] : first(); }
};

// A date in the form -> YYYY-MM-DD; throws ZDB_E_DATE.
std::string ParseDate(std::string_view text, const DateForm& form, int currentYear);
// YYYY-MM-DD -> the form's text.
std::string FormatDate(std::string_view iso, const DateForm& form);
// h:mm[:ss] -> hh:mm:ss; throws ZDB_E_TIME.
std::string ParseTime(std::string_view text);

struct StoredValue {
    std::string value;
    bool hasSkey = false;
    std::string skey;
    bool hasNkey = false;
    bool nkeyIsInt = false;
    int64_t nkeyInt = 0;
    double nkeyReal = 0;
};

// Checks input against a field of type (not TEXT) and gives the stored form; throws ZDB_E_INTEGER,
// ZDB_E_NUMBER, ZDB_E_DATE, ZDB_E_TIME or ZDB_E_TOO_LONG naming fieldName.
StoredValue CanonicalValue(int32_t type, std::string_view input, const DateForm& form, int32_t charset,
                           int currentYear, const std::string& fieldName);
// The keys of an already stored value (TEXT paragraphs have none).
StoredValue KeysOf(int32_t type, std::string_view stored, int32_t charset);
// A stored value as the session sees it (dates in its date form).
std::string OutputValue(int32_t type, std::string_view stored, const DateForm& form);

// Local calendar parts of a time in milliseconds since 1970.
struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime ToLocal(int64_t epochMs);
std::string IsoDate(const LocalTime& t);
// "date-in-form hh:mm:ss.mmm", the kernel's stamps.
std::string FormatStamp(int64_t epochMs, const DateForm& form);

} // namespace zk
