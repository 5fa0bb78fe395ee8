// Conversion of reply values into C types: one table of (column SQL type, value, C type, buffer length) to
// (outcome, SQLSTATE, value written, length, bytes consumed), and the date and time parsers behind it.
#include "odbc_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every table row's buffer length and every fixed C type here fits well inside 64 bytes, so the
// bytes past the buffer length stay available for the overrun check below.
constexpr size_t kArena = 64;
// The arena is filled with this byte before each conversion, so any byte still holding it was not
// written.
constexpr unsigned char kUnwritten = 0xAA;

// UTF-16 code units of an ASCII or BMP text as bytes, the form SQL_C_WCHAR targets are given.
std::string wide(std::u16string_view text) {
    // Copies the char16_t units' bytes in host order with no terminator, two bytes per unit, so
    // u"abc" becomes six bytes.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// What a conversion left at the target, as text.
std::string rendered(SQLSMALLINT cType, const unsigned char* p) {
    char text[80] = "";
    switch (cType) {
    case SQL_C_SLONG:
    case SQL_C_LONG: {
        int32_t v;
        memcpy(&v, p, 4);
        return std::to_string(v);
    }
    case SQL_C_ULONG: {
        uint32_t v;
        memcpy(&v, p, 4);
        return std::to_string(v);
    }
    case SQL_C_SSHORT:
    case SQL_C_SHORT: {
        int16_t v;
        memcpy(&v, p, 2);
        return std::to_string(v);
    }
    case SQL_C_USHORT: {
        uint16_t v;
        memcpy(&v, p, 2);
        return std::to_string(v);
    }
    case SQL_C_FLOAT: {
        float v;
        memcpy(&v, p, 4);
        // %g keeps six significant digits, enough for the float rows such as 1.5.
        snprintf(text, sizeof text, "%g", static_cast<double>(v));
        return text;
    }
    case SQL_C_DOUBLE: {
        double v;
        memcpy(&v, p, 8);
        // Ten significant digits print -2.25e10 as "-2.25e+10" and a past-long-long whole number
        // as "-1e+20", and %g keeps the sign of minus zero as "-0".
        snprintf(text, sizeof text, "%.10g", v);
        return text;
    }
    case SQL_C_CHAR:
        // Relies on the NUL the conversion wrote; the matrix only renders character targets whose
        // buffer holds at least one unit.
        return reinterpret_cast<const char*>(p);
    case SQL_C_WCHAR: {
        std::string out;
        // Walks two-byte units up to a zero unit; units below 0x80 print as their character,
        // others as their decimal value in angle brackets, so the units 0xD83D and 0xDE00 print as
        // "<55357><56832>".
        for (size_t i = 0; p[i] != 0 || p[i + 1] != 0; i += 2) {
            uint16_t u;
            memcpy(&u, p + i, 2);
            if (u < 0x80) {
                out.push_back(static_cast<char>(u));
            } else {
                out.push_back('<');
                out.append(std::to_string(u)).push_back('>');
            }
        }
        return out;
    }
    case SQL_C_TYPE_DATE: {
        SQL_DATE_STRUCT d;
        memcpy(&d, p, sizeof d);
        // No zero padding, so 2024-02-29 renders "2024/2/29" and a six-digit date's year stays
        // "24".
        snprintf(text, sizeof text, "%d/%u/%u", d.year, d.month, d.day);
        return text;
    }
    case SQL_C_TYPE_TIME: {
        SQL_TIME_STRUCT t;
        memcpy(&t, p, sizeof t);
        snprintf(text, sizeof text, "%u:%u:%u", t.hour, t.minute, t.second);
        return text;
    }
    case SQL_C_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT t;
        memcpy(&t, p, sizeof t);
        // The fraction prints as its raw number, so a date read as a timestamp shows ".0".
        snprintf(text, sizeof text, "%d/%u/%u %u:%u:%u.%u", t.year, t.month, t.day, t.hour, t.minute,
                 t.second, t.fraction);
        return text;
    }
    default:
        return "?";
    }
}

// One row of the conversion matrix; rows that expect an error leave value empty and length and
// consumed at zero.
struct Case {
    const char* name;
    SQLSMALLINT sqlType;
    std::string source;
    SQLSMALLINT cType;
    SQLLEN bufferLength;
    const char* state; // "" for success
    std::string value; // what the target holds afterwards ("" when nothing is checked)
    // Length is what the whole value needs, even when cut, and consumed is the bytes written
    // without the terminator: "abcdef" into four bytes gives length 6, consumed 3 and "abc".
    SQLLEN length;
    size_t consumed;
};

// Twenty-five letters; a ten-byte buffer takes nine of them plus the NUL, so the row expects
// length 25, consumed 9.
const std::string kLong25 = "abcdefghijklmnopqrstuvwxy";

// Fixed-size targets get buffer length 0; their rows still expect the C type's full size as both
// length and consumed, so the converter writes those types at their own width.
const std::vector<Case> kCases = {
    // Numbers from text, checked against the C type's range.
    {"integer as signed long", SQL_INTEGER, "-5", SQL_C_SLONG, 0, "", "-5", 4, 4},
    {"integer as long", SQL_INTEGER, "2147483647", SQL_C_LONG, 0, "", "2147483647", 4, 4},
    {"negative integer refused as unsigned", SQL_INTEGER, "-5", SQL_C_ULONG, 0, "22003", "", 0, 0},
    {"integer as unsigned long", SQL_INTEGER, "4000000000", SQL_C_ULONG, 0, "", "4000000000", 4, 4},
    {"integer beyond a short", SQL_INTEGER, "100000", SQL_C_SSHORT, 0, "22003", "", 0, 0},
    {"integer as short", SQL_INTEGER, "-32768", SQL_C_SHORT, 0, "", "-32768", 2, 2},
    {"integer as unsigned short", SQL_INTEGER, "65535", SQL_C_USHORT, 0, "", "65535", 2, 2},
    {"smallint from a catalog", SQL_SMALLINT, "12", SQL_C_SSHORT, 0, "", "12", 2, 2},
    // Text is read as a number only when it is one numeric literal, blanks around it allowed.
    {"number with blanks around", SQL_VARCHAR, "  42 ", SQL_C_SLONG, 0, "", "42", 4, 4},
    {"varchar with a leading number", SQL_VARCHAR, " 42 apples", SQL_C_SLONG, 0, "22018", "", 0, 0},
    {"text without a number", SQL_LONGVARCHAR, "foo", SQL_C_SLONG, 0, "22018", "", 0, 0},
    {"a date is no number", SQL_VARCHAR, "2011-02-15", SQL_C_SSHORT, 0, "22018", "", 0, 0},
    {"empty text", SQL_VARCHAR, "", SQL_C_ULONG, 0, "22018", "", 0, 0},
    {"fraction dropped", SQL_VARCHAR, "-12.75", SQL_C_SSHORT, 0, "01S07", "-12", 2, 2},
    {"exponent", SQL_VARCHAR, "1.5E3", SQL_C_ULONG, 0, "", "1500", 4, 4},
    {"text beyond a long", SQL_VARCHAR, "99999999999", SQL_C_SLONG, 0, "22003", "", 0, 0},
    {"fraction beyond a short", SQL_VARCHAR, "40000.5", SQL_C_SHORT, 0, "22003", "", 0, 0},
    {"text as double", SQL_VARCHAR, " -2.5 ", SQL_C_DOUBLE, 0, "", "-2.5", 8, 8},
    {"a date is no double", SQL_VARCHAR, "2011-02-15", SQL_C_DOUBLE, 0, "22018", "", 0, 0},
    {"words are no float", SQL_LONGVARCHAR, "foo", SQL_C_FLOAT, 0, "22018", "", 0, 0},
    {"float column as long is refused", SQL_FLOAT, "1.5", SQL_C_SLONG, 0, "07006", "", 0, 0},
    {"float as float", SQL_FLOAT, "1.5", SQL_C_FLOAT, 0, "", "1.5", 4, 4},
    {"float beyond a float", SQL_FLOAT, "1e300", SQL_C_FLOAT, 0, "22003", "", 0, 0},
    {"float as double", SQL_FLOAT, "-2.25e10", SQL_C_DOUBLE, 0, "", "-2.25e+10", 8, 8},
    {"integer as double", SQL_INTEGER, "7", SQL_C_DOUBLE, 0, "", "7", 8, 8},
    // A whole number is the double nearest to it, within a long long's range or past it; zero keeps its sign.
    {"minus zero keeps its sign", SQL_VARCHAR, "-0", SQL_C_DOUBLE, 0, "", "-0", 8, 8},
    {"whole number as double", SQL_VARCHAR, "-123456789", SQL_C_DOUBLE, 0, "", "-123456789", 8, 8},
    {"whole number past a long long as double", SQL_VARCHAR, "-99999999999999999999", SQL_C_DOUBLE, 0, "",
     "-1e+20", 8, 8},
    // Character targets: cut text is a warning for character columns, an error for the others.
    {"varchar fits", SQL_VARCHAR, "abc", SQL_C_CHAR, 10, "", "abc", 3, 3},
    {"varchar exactly one short", SQL_VARCHAR, "abcdef", SQL_C_CHAR, 7, "", "abcdef", 6, 6},
    {"six characters into four bytes", SQL_VARCHAR, "abcdef", SQL_C_CHAR, 4, "01004", "abc", 6, 3},
    {"one byte holds the NUL only", SQL_VARCHAR, "abc", SQL_C_CHAR, 1, "01004", "", 3, 0},
    {"no room at all", SQL_VARCHAR, "abc", SQL_C_CHAR, 0, "01004", "", 3, 0},
    {"empty value, no room", SQL_VARCHAR, "", SQL_C_CHAR, 0, "", "", 0, 0},
    {"trailing NULs are no text", SQL_LONGVARCHAR, std::string("ab\0\0", 4), SQL_C_CHAR, 10, "", "ab", 2, 2},
    {"long varchar piece", SQL_LONGVARCHAR, kLong25, SQL_C_CHAR, 10, "01004", "abcdefghi", 25, 9},
    {"char column of a catalog", SQL_CHAR, "YES", SQL_C_CHAR, 2, "01004", "Y", 3, 1},
    {"six-digit integer into four bytes", SQL_INTEGER, "123456", SQL_C_CHAR, 4, "22003", "123", 6, 3},
    {"integer as text", SQL_INTEGER, "-5", SQL_C_CHAR, 10, "", "-5", 2, 2},
    {"date as text cut", SQL_TYPE_DATE, "2024-02-29", SQL_C_CHAR, 8, "22003", "2024-02", 10, 7},
    {"binary column as text is refused", SQL_LONGVARBINARY, "ab", SQL_C_CHAR, 10, "07006", "", 0, 0},
    // Wide targets: UTF-16 units, lengths in bytes, never cut inside a surrogate pair.
    {"wide fits", SQL_VARCHAR, wide(u"abc"), SQL_C_WCHAR, 10, "", "abc", 6, 6},
    {"wide cut to whole units", SQL_VARCHAR, wide(u"abcdef"), SQL_C_WCHAR, 9, "01004", "abc", 12, 6},
    {"wide keeps a pair together", SQL_VARCHAR, wide(u"a\xD83D\xDE00z"), SQL_C_WCHAR, 6, "01004", "a", 8, 2},
    {"wide takes a whole pair", SQL_VARCHAR, wide(u"a\xD83D\xDE00z"), SQL_C_WCHAR, 8, "01004",
     "a<55357><56832>", 8, 6},
    {"wide below one unit", SQL_VARCHAR, wide(u"a"), SQL_C_WCHAR, 1, "01004", "", 2, 0},
    {"wide integer cut", SQL_INTEGER, wide(u"12345"), SQL_C_WCHAR, 6, "22003", "12", 10, 4},
    // Binary targets: the bytes, no terminator.
    {"binary fits", SQL_LONGVARBINARY, std::string("\x00\x01\x02", 3), SQL_C_BINARY, 3, "", "", 3, 3},
    {"binary cut", SQL_LONGVARBINARY, "abcdef", SQL_C_BINARY, 4, "01004", "", 6, 4},
    {"varchar as binary is refused", SQL_VARCHAR, "abc", SQL_C_BINARY, 10, "07006", "", 0, 0},
    // Dates and times.
    {"date", SQL_TYPE_DATE, "2024-02-29", SQL_C_TYPE_DATE, 0, "", "2024/2/29", 6, 6},
    {"date of eight digits", SQL_VARCHAR, "20240229", SQL_C_TYPE_DATE, 0, "", "2024/2/29", 6, 6},
    {"date of six digits keeps a two-digit year", SQL_VARCHAR, "240229", SQL_C_TYPE_DATE, 0, "", "24/2/29", 6,
     6},
    {"short date with dashes", SQL_LONGVARCHAR, "24-02-29", SQL_C_TYPE_DATE, 0, "", "24/2/29", 6, 6},
    {"not a date", SQL_VARCHAR, "2024/02/29", SQL_C_TYPE_DATE, 0, "22018", "", 0, 0},
    {"letters in a date", SQL_VARCHAR, "2024-0a-29", SQL_C_TYPE_DATE, 0, "22018", "", 0, 0},
    {"time column as date is refused", SQL_TYPE_TIME, "10:00:00", SQL_C_TYPE_DATE, 0, "07006", "", 0, 0},
    {"time", SQL_TYPE_TIME, "23:59:30", SQL_C_TYPE_TIME, 0, "", "23:59:30", 6, 6},
    {"hour 25", SQL_TYPE_TIME, "25:00:00", SQL_C_TYPE_TIME, 0, "22018", "", 0, 0},
    {"time of seven characters", SQL_VARCHAR, "1:00:00", SQL_C_TYPE_TIME, 0, "22018", "", 0, 0},
    {"date as timestamp", SQL_TYPE_DATE, "2024-02-29", SQL_C_TYPE_TIMESTAMP, 0, "", "2024/2/29 0:0:0.0", 16,
     16},
    {"varchar as timestamp is refused", SQL_VARCHAR, "2024-02-29", SQL_C_TYPE_TIMESTAMP, 0, "07006", "", 0,
     0},
    // C types no column converts into.
    {"old date type", SQL_TYPE_DATE, "2024-02-29", SQL_C_DATE, 0, "07006", "", 0, 0},
    {"bit", SQL_INTEGER, "1", SQL_C_BIT, 0, "07006", "", 0, 0},
    {"tiny integer", SQL_INTEGER, "1", SQL_C_STINYINT, 0, "07006", "", 0, 0},
    {"big integer", SQL_INTEGER, "1", SQL_C_SBIGINT, 0, "07006", "", 0, 0},
    {"numeric", SQL_INTEGER, "1", SQL_C_NUMERIC, 0, "07006", "", 0, 0},
};

// A zero code means success and maps to the empty state the rows use; otherwise the SQLSTATE comes
// from the outcome's diagnostic.
const char* stateOf(const ConvertOutcome& out) {
    return out.code == 0 ? "" : diagText(out.diag).sqlState;
}

TEST(ConvertCellToC, Matrix) {
    for (const Case& c : kCases) {
        unsigned char arena[kArena];
        // Refilled for every row so each case's overrun and untouched-byte checks see only its own
        // writes.
        memset(arena, kUnwritten, sizeof arena);
        ConvertOutcome out = convertCellToC(c.sqlType, c.source, c.cType, arena, c.bufferLength);
        // Set after the call, yet it still labels every failure below with the row's name.
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(stateOf(out), c.state);
        const bool warning = std::string(c.state) == "01004" || std::string(c.state) == "01S07";
        // Code 0 is success, 1 a warning (01004 for cut text, 01S07 for a dropped fraction, as in
        // "-12.75" read as -12), and -1 any other error.
        EXPECT_EQ(out.code, *c.state == 0 ? 0 : warning ? 1 : -1);
        // Length and consumed are checked on success and warnings, and also on 22003, where
        // numeric text cut into a character target still reports them: 123456 into four bytes
        // gives length 6, consumed 3.
        if (out.code >= 0 || std::string(c.state) == "22003") {
            EXPECT_EQ(out.length, c.length);
            EXPECT_EQ(out.consumed, c.consumed);
        }
        const bool text = c.cType == SQL_C_CHAR || c.cType == SQL_C_WCHAR;
        const SQLLEN unit = c.cType == SQL_C_WCHAR ? 2 : 1;
        const bool written = out.code >= 0 || std::string(c.state) == "22003";
        // Text is read back only when the buffer holds one whole unit for the terminator: a
        // one-byte char buffer renders "", while a one-byte wide buffer is skipped.
        if (text && c.bufferLength >= unit && written) {
            EXPECT_EQ(rendered(c.cType, arena), c.value);
        } else if (!text && !c.value.empty()) {
            EXPECT_EQ(rendered(c.cType, arena), c.value);
        }
        // Nothing is written past the buffer length of a character or binary target.
        if (text || c.cType == SQL_C_BINARY) {
            // Checks from the buffer length to the arena's end; with nine bytes a wide target
            // holds three units plus the two-byte terminator, so "abcdef" ends as "abc" and byte 9
            // onward keeps the fill.
            for (size_t i = static_cast<size_t>(c.bufferLength); i < kArena; ++i)
                ASSERT_EQ(arena[i], kUnwritten) << "byte " << i;
        }
        if (c.cType == SQL_C_BINARY && out.code >= 0) {
            // Binary targets must hold the source's first consumed bytes, such as "abcd" from
            // "abcdef" into four bytes.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(arena), out.consumed),
                      c.source.substr(0, out.consumed));
        }
    }
}

// A number's text becomes exactly the double reading its text gives, to the last bit: short decimals, long
// ones, whole numbers within a long long and past it, exponents, signed zeros, halfway cases.
TEST(ConvertCellToC, NumbersAreTheDoublesTheirTextsRead) {
    // Covers short and long decimals, whole numbers at and beyond exact double range, the largest
    // and smallest normal doubles, signed zeros and a halfway case.
    const char* const kTexts[] = {"123.45",
                                  "-123.45",
                                  "0.1",
                                  "0.3",
                                  "-0.7",
                                  "12.",
                                  ".5",
                                  "+2.5",
                                  "1.005",
                                  "999999999999999",
                                  "99999999999999.9",
                                  "0.000000000000001",
                                  "1234567890.12345",
                                  "9007199254740993",
                                  "9007199254740993.0",
                                  "123456789012345678",
                                  "-99999999999999999999",
                                  "1.7976931348623157e308",
                                  "2.2250738585072014E-308",
                                  "1e23",
                                  "-0",
                                  "-0.0",
                                  "0",
                                  "0.00",
                                  "-12",
                                  "4503599627370497.5",
                                  "0.1000000000000000055511151231257827"};
    for (const char* text : kTexts) {
        // Each text goes through both a character column and a float column, so both reading paths
        // must agree with strtod.
        for (SQLSMALLINT sqlType : {SQL_VARCHAR, SQL_FLOAT}) {
            double got = 0;
            ConvertOutcome out = convertCellToC(sqlType, text, SQL_C_DOUBLE, &got, 8);
            SCOPED_TRACE(std::string(text) + " of type " + std::to_string(sqlType));
            // No warning is expected for any of these texts, however many digits they carry.
            ASSERT_EQ(out.code, 0);
            const double want = strtod(text, nullptr);
            // A bitwise compare tells -0.0 from 0.0, which == would treat as equal.
            EXPECT_EQ(memcmp(&got, &want, sizeof want), 0) << got << " for " << want;
        }
    }
}

TEST(ConvertCellToC, NoTargetReportsTheLengthOnly) {
    // With a null target and room for 100 bytes, the call still answers the value's full length
    // and writes nothing.
    ConvertOutcome out = convertCellToC(SQL_VARCHAR, "abcdef", SQL_C_CHAR, nullptr, 100);
    // Code 1 is the warning code the matrix uses.
    EXPECT_EQ(out.code, 1);
    EXPECT_EQ(out.length, 6);
    EXPECT_EQ(out.consumed, 0u);
}

TEST(ConvertCellToC, TimeAsTimestampIsToday) {
    SQL_TIMESTAMP_STRUCT ts{};
    // Local time is taken before the call and only the year is compared against it, so the date
    // part comes from the current local date.
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    ConvertOutcome out = convertCellToC(SQL_TYPE_TIME, "08:15:00", SQL_C_TYPE_TIMESTAMP, &ts, 0);
    ASSERT_EQ(out.code, 0);
    EXPECT_EQ(ts.year, local.tm_year + 1900);
    EXPECT_EQ(ts.hour, 8);
    EXPECT_EQ(ts.minute, 15);
    EXPECT_EQ(ts.fraction, 0u);
}

// Each SQL type's default C type; the integer columns map to the signed long and short types.
TEST(DefaultCType, IntegersAreSigned) {
    const std::pair<SQLSMALLINT, SQLSMALLINT> cases[] = {
        {SQL_INTEGER, SQL_C_SLONG}, {SQL_SMALLINT, SQL_C_SSHORT},     {SQL_LONGVARBINARY, SQL_C_BINARY},
        {SQL_FLOAT, SQL_C_DOUBLE},  {SQL_TYPE_DATE, SQL_C_TYPE_DATE}, {SQL_TYPE_TIME, SQL_C_TYPE_TIME},
        {SQL_VARCHAR, SQL_C_CHAR},  {SQL_LONGVARCHAR, SQL_C_CHAR},    {SQL_CHAR, SQL_C_CHAR},
    };
    for (const auto& [sqlType, cType] : cases)
        EXPECT_EQ(defaultCType(sqlType), cType) << sqlType;
}

// Fixed-size C types step by their own size whatever buffer length is given (a short with 100
// steps by 2), while character and binary types step by the given length.
TEST(BoundElementSize, FixedTypesStepByTheirSize) {
    EXPECT_EQ(boundElementSize(SQL_C_SLONG, 0), 4u);
    EXPECT_EQ(boundElementSize(SQL_C_SSHORT, 100), 2u);
    EXPECT_EQ(boundElementSize(SQL_C_STINYINT, 100), 1u);
    EXPECT_EQ(boundElementSize(SQL_C_DOUBLE, 0), 8u);
    EXPECT_EQ(boundElementSize(SQL_C_TYPE_DATE, 0), sizeof(SQL_DATE_STRUCT));
    EXPECT_EQ(boundElementSize(SQL_C_TYPE_TIMESTAMP, 0), sizeof(SQL_TIMESTAMP_STRUCT));
    EXPECT_EQ(boundElementSize(SQL_C_CHAR, 33), 33u);
    EXPECT_EQ(boundElementSize(SQL_C_BINARY, 7), 7u);
}

} // namespace
