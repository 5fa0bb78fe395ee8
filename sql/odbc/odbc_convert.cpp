// Conversion of reply values into C types, in two small stages: the pair of column SQL type and C type is
// looked up in the table of accepted pairs (kTargets, next to the writers), then the writer of the C type
// reads the value and writes the C value. A value read as a number must be one numeric literal (blanks
// around it allowed): other text is 22018, a dropped fraction 01S07, a number outside the C type's range
// 22003 rather than wrapped. Character targets are cut to the buffer
// with a NUL after the text; a cut character value is a warning, a cut number, date or time an error.
#include "odbc_convert.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using namespace sqlkind;

constexpr unsigned kText = kLongVarchar | kVarchar | kChar;
constexpr unsigned kWhole = kText | kInteger | kSmallint;
constexpr unsigned kPrintable = kText | kInteger | kSmallint | kFloat | kDate | kTime;

enum class Writer { Integer, Real, Text, WideText, Binary, Date, Time, Timestamp };

struct TargetRule {
    SQLSMALLINT cType;
    Writer writer;
    unsigned accepted; // the column SQL types this C type can be read from
    int size;          // bytes of the C value (Integer, Real)
    int64_t min, max;  // range of an Integer target
};

// Every C type the driver converts into; a C type without a row (SQL_C_DATE, SQL_C_TIME, SQL_C_TIMESTAMP,
// SQL_C_BIT, the tiny and big integers, SQL_C_NUMERIC ...) is refused for every column.
constexpr TargetRule kTargets[] = {
    {SQL_C_ULONG, Writer::Integer, kWhole, 4, 0, UINT32_MAX},
    {SQL_C_USHORT, Writer::Integer, kWhole, 2, 0, UINT16_MAX},
    {SQL_C_SLONG, Writer::Integer, kWhole, 4, INT32_MIN, INT32_MAX},
    {SQL_C_LONG, Writer::Integer, kWhole, 4, INT32_MIN, INT32_MAX},
    {SQL_C_SSHORT, Writer::Integer, kWhole, 2, INT16_MIN, INT16_MAX},
    {SQL_C_SHORT, Writer::Integer, kWhole, 2, INT16_MIN, INT16_MAX},
    {SQL_C_FLOAT, Writer::Real, kWhole | kFloat, 4, 0, 0},
    {SQL_C_DOUBLE, Writer::Real, kWhole | kFloat, 8, 0, 0},
    {SQL_C_CHAR, Writer::Text, kPrintable, 0, 0, 0},
    {SQL_C_WCHAR, Writer::WideText, kPrintable, 0, 0, 0},
    {SQL_C_BINARY, Writer::Binary, kLongVarbinary, 0, 0, 0},
    {SQL_C_TYPE_DATE, Writer::Date, kText | kDate, 0, 0, 0},
    {SQL_C_TYPE_TIME, Writer::Time, kText | kTime, 0, 0, 0},
    {SQL_C_TYPE_TIMESTAMP, Writer::Timestamp, kDate | kTime, 0, 0, 0},
};

const TargetRule* ruleOf(SQLSMALLINT cType) {
    for (const TargetRule& r : kTargets)
        if (r.cType == cType) return &r;
    return nullptr;
}

ConvertOutcome failed(DiagId diag) {
    ConvertOutcome out;
    out.code = -1;
    out.diag = diag;
    return out;
}

ConvertOutcome fixedSize(size_t size) {
    ConvertOutcome out;
    out.consumed = size;
    out.length = static_cast<SQLLEN>(size);
    return out;
}

// The number a value's text holds: the whole text, blanks around it allowed, must be one numeric literal
// (an optional sign, digits with an optional decimal point, an optional exponent); false for anything else.
// A decimal of at most 15 digits without an exponent ("-123.45"), not zero, as the double nearest to it:
// its digits as a whole number and the power of ten it is divided by are both exact doubles, so the one
// rounding of the division gives what reading the text gives. False for any other text.
bool shortDecimal(std::string_view text, double& value) {
    static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
    long long digits = 0;
    int count = 0, fraction = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++count > 15) return false;
        digits = digits * 10 + (c - '0');
        if (fraction >= 0) ++fraction;
    }
    if (count == 0 || digits == 0) return false;
    const double magnitude = static_cast<double>(digits) / kTens[fraction > 0 ? fraction : 0];
    value = negative ? -magnitude : magnitude;
    return true;
}

bool numericLiteral(std::string_view source, double& value, bool& integral, long long& whole,
                    bool& wholeFits) {
    size_t b = source.find_first_not_of(" \t");
    size_t e = source.find_last_not_of(" \t");
    if (b == std::string_view::npos) return false;
    const std::string text(source.substr(b, e - b + 1));
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-') ++i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    integral = i == text.size() && digits > 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++exponent;
        if (exponent == 0) return false;
    }
    if (i != text.size()) return false;
    errno = 0;
    whole = integral ? strtoll(text.c_str(), nullptr, 10) : 0;
    wholeFits = integral && errno != ERANGE;
    // A whole number that fits converts to the same double as its text: both round the exact value to
    // the nearest double. Zero is read from its text, which keeps the sign of "-0".
    if (wholeFits && whole != 0) {
        value = static_cast<double>(whole);
        return true;
    }
    value = shortDecimal(text, value) ? value : strtod(text.c_str(), nullptr);
    return true;
}

// An integer target: the text must be a number; a fraction is dropped with 01S07, a value outside the C
// type's range is 22003.
ConvertOutcome writeInteger(const TargetRule& rule, std::string_view source, SQLPOINTER target) {
    double real = 0;
    bool integral = false, wholeFits = false;
    long long value = 0;
    if (!numericLiteral(source, real, integral, value, wholeFits))
        return failed(DiagId::InvalidCharacterValue);
    bool fraction = false;
    if (!integral) {
        const double truncated = std::trunc(real);
        if (!std::isfinite(truncated) || truncated < static_cast<double>(rule.min) ||
            truncated > static_cast<double>(rule.max))
            return failed(DiagId::NumericOutOfRange);
        fraction = truncated != real;
        value = static_cast<long long>(truncated);
    } else if (!wholeFits) {
        return failed(DiagId::NumericOutOfRange);
    }
    if (value < rule.min || value > rule.max) return failed(DiagId::NumericOutOfRange);
    if (target != nullptr) {
        if (rule.size == 4) {
            if (rule.min < 0) {
                int32_t v = static_cast<int32_t>(value);
                memcpy(target, &v, sizeof v);
            } else {
                uint32_t v = static_cast<uint32_t>(value);
                memcpy(target, &v, sizeof v);
            }
        } else {
            if (rule.min < 0) {
                int16_t v = static_cast<int16_t>(value);
                memcpy(target, &v, sizeof v);
            } else {
                uint16_t v = static_cast<uint16_t>(value);
                memcpy(target, &v, sizeof v);
            }
        }
    }
    ConvertOutcome out = fixedSize(static_cast<size_t>(rule.size));
    if (fraction) {
        out.code = 1;
        out.diag = DiagId::FractionalTruncation;
    }
    return out;
}

// A floating-point target: the text must be a number; one beyond the C type's range is 22003.
ConvertOutcome writeReal(const TargetRule& rule, std::string_view source, SQLPOINTER target) {
    double value = 0;
    bool integral = false, wholeFits = false;
    long long whole = 0;
    if (!numericLiteral(source, value, integral, whole, wholeFits))
        return failed(DiagId::InvalidCharacterValue);
    if (std::isinf(value)) return failed(DiagId::NumericOutOfRange);
    if (rule.size == 4) {
        if (std::fabs(value) > FLT_MAX) return failed(DiagId::NumericOutOfRange);
        float v = static_cast<float>(value);
        if (target != nullptr) memcpy(target, &v, sizeof v);
    } else if (target != nullptr) {
        memcpy(target, &value, sizeof value);
    }
    return fixedSize(static_cast<size_t>(rule.size));
}

// Character text: unit is 1 for single-byte text, 2 for UTF-16 code units. The text is written without
// its trailing NUL characters, cut to whole units (never between the two halves of a UTF-16 surrogate
// pair) so that a NUL of one unit still fits.
ConvertOutcome writeText(std::string_view source, size_t unit, SQLPOINTER target, SQLLEN bufferLength,
                         bool cutIsWarning) {
    source = source.substr(0, source.size() - source.size() % unit);
    while (!source.empty() &&
           source.substr(source.size() - unit).find_first_not_of('\0') == std::string_view::npos)
        source.remove_suffix(unit);
    ConvertOutcome out;
    out.length = static_cast<SQLLEN>(source.size());
    size_t n = 0;
    if (target != nullptr && bufferLength >= static_cast<SQLLEN>(unit)) {
        size_t room = (static_cast<size_t>(bufferLength) / unit - 1) * unit;
        n = source.size() < room ? source.size() : room;
        if (unit == 2 && n < source.size() && n >= 2) {
            // A high surrogate (D800..DBFF) as the last unit would be cut from its partner.
            uint16_t last;
            memcpy(&last, source.data() + n - 2, 2);
            if (last >= 0xD800 && last <= 0xDBFF) n -= 2;
        }
        char* out8 = static_cast<char*>(target);
        if (n > 0) memcpy(out8, source.data(), n);
        memset(out8 + n, 0, unit);
    }
    out.consumed = n;
    if (n < source.size()) {
        out.code = cutIsWarning ? 1 : -1;
        out.diag = cutIsWarning ? DiagId::ValueTruncated : DiagId::NumericOutOfRange;
    }
    return out;
}

ConvertOutcome writeBinary(std::string_view source, SQLPOINTER target, SQLLEN bufferLength) {
    ConvertOutcome out;
    out.length = static_cast<SQLLEN>(source.size());
    size_t n = 0;
    if (target != nullptr && bufferLength > 0) {
        n = source.size() < static_cast<size_t>(bufferLength) ? source.size()
                                                              : static_cast<size_t>(bufferLength);
        if (n > 0) memcpy(target, source.data(), n);
    }
    out.consumed = n;
    if (n < source.size()) {
        out.code = 1;
        out.diag = DiagId::ValueTruncated;
    }
    return out;
}

ConvertOutcome writeTimestamp(SQLSMALLINT sqlType, std::string_view source, SQLPOINTER target) {
    SQL_TIMESTAMP_STRUCT ts{};
    if (sqlType == SQL_TYPE_DATE) {
        SQL_DATE_STRUCT d{};
        if (!parseDateText(d, source)) return failed(DiagId::InvalidCharacterValue);
        ts.year = d.year;
        ts.month = d.month;
        ts.day = d.day;
    } else {
        SQL_TIME_STRUCT t{};
        if (!parseTimeText(t, source)) return failed(DiagId::InvalidCharacterValue);
        time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        ts.year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
        ts.month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
        ts.day = static_cast<SQLUSMALLINT>(local.tm_mday);
        ts.hour = t.hour;
        ts.minute = t.minute;
        ts.second = t.second;
    }
    if (target != nullptr) memcpy(target, &ts, sizeof ts);
    return fixedSize(sizeof ts);
}

// The decimal value of a run of digits (no more than a date's field needs).
unsigned digitsValue(std::string_view digits) {
    unsigned value = 0;
    for (char ch : digits)
        value = value * 10 + static_cast<unsigned>(ch - '0');
    return value;
}

} // namespace

unsigned sqlkind::of(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_LONGVARCHAR:
        return kLongVarchar;
    case SQL_VARCHAR:
        return kVarchar;
    case SQL_CHAR:
        return kChar;
    case SQL_INTEGER:
        return kInteger;
    case SQL_SMALLINT:
        return kSmallint;
    case SQL_FLOAT:
        return kFloat;
    case SQL_TYPE_DATE:
        return kDate;
    case SQL_TYPE_TIME:
        return kTime;
    case SQL_LONGVARBINARY:
        return kLongVarbinary;
    case SQL_BINARY:
    case SQL_VARBINARY:
        return kBinary;
    default:
        return 0;
    }
}

ConvertOutcome convertCellToC(SQLSMALLINT sqlType, std::string_view source, SQLSMALLINT cType,
                              SQLPOINTER target, SQLLEN bufferLength) {
    const TargetRule* rule = ruleOf(cType);
    if (rule == nullptr || (rule->accepted & sqlkind::of(sqlType)) == 0)
        return failed(DiagId::RestrictedTypeValidation);
    const bool textColumn = (sqlkind::of(sqlType) & kText) != 0;
    switch (rule->writer) {
    case Writer::Integer:
        return writeInteger(*rule, source, target);
    case Writer::Real:
        return writeReal(*rule, source, target);
    case Writer::Text:
        return writeText(source, 1, target, bufferLength, textColumn);
    case Writer::WideText:
        return writeText(source, 2, target, bufferLength, textColumn);
    case Writer::Binary:
        return writeBinary(source, target, bufferLength);
    case Writer::Date: {
        SQL_DATE_STRUCT d{};
        if (!parseDateText(d, source)) return failed(DiagId::InvalidCharacterValue);
        if (target != nullptr) memcpy(target, &d, sizeof d);
        return fixedSize(sizeof d);
    }
    case Writer::Time: {
        SQL_TIME_STRUCT t{};
        if (!parseTimeText(t, source)) return failed(DiagId::InvalidCharacterValue);
        if (target != nullptr) memcpy(target, &t, sizeof t);
        return fixedSize(sizeof t);
    }
    case Writer::Timestamp:
        return writeTimestamp(sqlType, source, target);
    }
    return failed(DiagId::RestrictedTypeValidation);
}

bool convertible(SQLSMALLINT sqlType, SQLSMALLINT cType) {
    const TargetRule* rule = ruleOf(cType);
    return rule != nullptr && (rule->accepted & sqlkind::of(sqlType)) != 0;
}

SQLSMALLINT defaultCType(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_LONGVARBINARY:
        return SQL_C_BINARY;
    case SQL_INTEGER: // signed: a stored -5 must reach the application as -5
        return SQL_C_SLONG;
    case SQL_SMALLINT:
        return SQL_C_SSHORT;
    case SQL_FLOAT: // a double, as ODBC's FLOAT is
        return SQL_C_DOUBLE;
    case SQL_TYPE_DATE:
        return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
        return SQL_C_TYPE_TIME;
    default:
        return SQL_C_CHAR;
    }
}

size_t boundElementSize(SQLSMALLINT cType, SQLLEN bufferLength) {
    switch (cType) {
    case SQL_C_UTINYINT:
    case SQL_C_STINYINT:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
        return 1;
    case SQL_C_ULONG:
    case SQL_C_SLONG:
    case SQL_C_LONG:
        return 4;
    case SQL_C_USHORT:
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
        return 2;
    case SQL_C_FLOAT:
        return sizeof(SQLREAL);
    case SQL_C_DOUBLE:
        return sizeof(SQLDOUBLE);
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return sizeof(SQLBIGINT);
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_NUMERIC:
        return sizeof(SQL_NUMERIC_STRUCT);
    default:
        return bufferLength > 0 ? static_cast<size_t>(bufferLength) : 0;
    }
}

bool isAllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char ch : text)
        if (ch < '0' || ch > '9') return false;
    return true;
}

bool parseDateText(SQL_DATE_STRUCT& date, std::string_view text) {
    if ((text.size() == 8 || text.size() == 6) && isAllDigits(text)) {
        unsigned n = digitsValue(text);
        date.year = static_cast<SQLSMALLINT>(n / 10000);
        date.month = static_cast<SQLUSMALLINT>(n % 10000 / 100);
        date.day = static_cast<SQLUSMALLINT>(n % 100);
        return true;
    }
    size_t first;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-')
        first = 4;
    else if (text.size() == 8 && text[2] == '-' && text[5] == '-')
        first = 2;
    else
        return false;
    std::string_view year = text.substr(0, first), month = text.substr(first + 1, 2),
                     day = text.substr(first + 4, 2);
    if (!isAllDigits(year) || !isAllDigits(month) || !isAllDigits(day)) return false;
    date.year = static_cast<SQLSMALLINT>(digitsValue(year));
    date.month = static_cast<SQLUSMALLINT>(digitsValue(month));
    date.day = static_cast<SQLUSMALLINT>(digitsValue(day));
    return true;
}

bool parseTimeText(SQL_TIME_STRUCT& time, std::string_view text) {
    if (text.size() != 8) return false;
    unsigned fields[3] = {};
    int groups = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (groups == 3) return false;
        fields[groups++] = digitsValue(text.substr(start, i - start));
    }
    if (groups != 3 || fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return false;
    time.hour = static_cast<SQLUSMALLINT>(fields[0]);
    time.minute = static_cast<SQLUSMALLINT>(fields[1]);
    time.second = static_cast<SQLUSMALLINT>(fields[2]);
    return true;
}
