// Statement text and parameters: SQLPrepare, SQLExecute, SQLExecDirect, SQLNativeSql, SQLNumParams,
// SQLBindParameter, SQLParamData and SQLPutData, the marker scan, and the substitution of parameter values
// as literals. A value becomes a literal in two stages: stage one renders the bound C value as text when
// the pair of C type and SQL type is accepted (kStageOne); stage two writes that text as a literal of the
// SQL type. The finished text is read again as the engine reads it, and a statement in which a literal
// would not stand exactly as written is refused before anything is sent. With arrays of parameters the
// statement runs once per parameter set, each with the values bound for it.
#include "odbc_params.h"

#include "odbc_api.h"
#include "odbc_charset.h"
#include "odbc_connect.h"
#include "odbc_convert.h"
#include "odbc_metadata.h"
#include "zsqltext.h"
#include "odbc_text.h"
#include "zfxbase64.h"
#include "zfxruntime.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// How far into the text a SET OBJECT is looked for.
constexpr size_t kSetObjectWindow = 255;
// How much of a statement text SQLPrepare and SQLExecute log.
constexpr int kLoggedQueryLength = 100;
constexpr char kSetObject[] = "SET OBJECT";
constexpr char kNullWord[] = "NULL";
constexpr char kTextDataPrefix[] = "'data=";
// A bound text is written as an exact literal, #'...': the engine compares it as it stands, its "%" and
// "_" being characters wherever it is compared (LIKE alone reads them as a pattern).
constexpr char kExactTextPrefix[] = "#'";
// The same exact text given by its bytes (in the session's character set) in hexadecimal, #X'...': written
// for a value that ends in a backslash (quotes after it aside), which #'...' cannot hold when more quoted
// text follows in the statement, since the engine reads a backslash before the closing quote as escaping
// it. Its digits hold no backslash or quote, so it ends where it was written whatever its value.
constexpr char kHexTextPrefix[] = "#X'";
constexpr char kBinaryDataPrefix[] = "'data[base64]=";

using namespace sqlkind;

constexpr unsigned kCharacter = kLongVarchar | kVarchar | kChar;
constexpr unsigned kNumberTargets = kCharacter | kInteger | kSmallint | kFloat;

// A wide SQL type is taken as its single-byte counterpart: the driver writes every text in one form. A
// BIGINT parameter is written as an INTEGER one: the engine's integers have 32 bits, and a value that does
// not fit them is refused.
SQLSMALLINT narrowSqlType(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_BIGINT:
        return SQL_INTEGER;
    case SQL_WCHAR:
        return SQL_CHAR;
    case SQL_WVARCHAR:
        return SQL_VARCHAR;
    case SQL_WLONGVARCHAR:
        return SQL_LONGVARCHAR;
    default:
        return sqlType;
    }
}

unsigned paramKindOf(SQLSMALLINT sqlType) {
    return sqlkind::of(narrowSqlType(sqlType));
}

enum class Render { Fixed, Text, WideText, Bytes };

struct StageOneRule {
    SQLSMALLINT cType;
    Render render;
    unsigned accepted;
};

// Stage one: the C types a parameter can be bound with and the SQL types each is accepted for.
constexpr StageOneRule kStageOne[] = {
    {SQL_C_TINYINT, Render::Fixed, kNumberTargets},
    {SQL_C_STINYINT, Render::Fixed, kNumberTargets},
    {SQL_C_UTINYINT, Render::Fixed, kNumberTargets},
    {SQL_C_SHORT, Render::Fixed, kNumberTargets},
    {SQL_C_SSHORT, Render::Fixed, kNumberTargets},
    {SQL_C_USHORT, Render::Fixed, kNumberTargets},
    {SQL_C_LONG, Render::Fixed, kNumberTargets},
    {SQL_C_SLONG, Render::Fixed, kNumberTargets},
    {SQL_C_ULONG, Render::Fixed, kNumberTargets},
    {SQL_C_SBIGINT, Render::Fixed, kNumberTargets},
    {SQL_C_UBIGINT, Render::Fixed, kNumberTargets},
    {SQL_C_FLOAT, Render::Fixed, kFloat},
    {SQL_C_DOUBLE, Render::Fixed, kFloat},
    {SQL_C_DATE, Render::Fixed, kCharacter | kDate},
    {SQL_C_TYPE_DATE, Render::Fixed, kCharacter | kDate},
    {SQL_C_TIME, Render::Fixed, kCharacter | kTime},
    {SQL_C_TYPE_TIME, Render::Fixed, kCharacter | kTime},
    {SQL_C_CHAR, Render::Text, kNumberTargets | kDate | kTime},
    {SQL_C_WCHAR, Render::WideText, kNumberTargets | kDate | kTime},
    {SQL_C_BINARY, Render::Bytes, kLongVarbinary | kBinary},
};

const StageOneRule* stageOneRule(SQLSMALLINT cType) {
    for (const StageOneRule& r : kStageOne)
        if (r.cType == cType) return &r;
    return nullptr;
}

bool pairAccepted(SQLSMALLINT cType, SQLSMALLINT sqlType) {
    const StageOneRule* rule = stageOneRule(cType);
    return rule != nullptr && (rule->accepted & paramKindOf(sqlType)) != 0;
}

// The text of a wide value of bytes bytes (an odd last byte is not part of it) in the application's
// character set; none when the UTF-16 is not well formed or the application's set cannot hold it.
std::optional<std::string> wideValueText(const void* value, size_t bytes) {
    std::u16string units(bytes / 2, u'\0');
    if (!units.empty()) memcpy(units.data(), value, units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
            ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
            return std::nullopt;
    }
    std::string utf8 = utf16ToUtf8(units);
    if (applicationIsUtf8()) return utf8;
    std::string text;
    if (!convertText("UTF-8", applicationCharset().c_str(), utf8, text, false)) return std::nullopt;
    return text;
}

// printf-style formatting into a text of the length the result needs.
template <class... Args> std::string formatted(const char* format, Args... args) {
    const int n = snprintf(nullptr, 0, format, args...);
    if (n <= 0) return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

// The byte length of a bound text value: SQL_NTS measures up to the NUL (a NUL code unit for wide text).
std::optional<size_t> valueLength(const void* value, SQLLEN length, bool wide) {
    if (length >= 0) return static_cast<size_t>(length);
    if (length != SQL_NTS || value == nullptr) return std::nullopt;
    if (!wide) return strlen(static_cast<const char*>(value));
    const auto* units = static_cast<const unsigned char*>(value);
    size_t n = 0;
    while (units[n] != 0 || units[n + 1] != 0)
        n += 2;
    return n;
}

// True when digits (an optional sign and decimal digits) is a value of the engine's 32-bit integers.
bool fitsInteger(const std::string& digits) {
    errno = 0;
    const long long v = strtoll(digits.c_str(), nullptr, 10);
    return errno != ERANGE && v >= INT32_MIN && v <= INT32_MAX;
}

// True when text is an optional sign and digits with blanks around them; digits is then the sign and
// the digits alone.
bool integerText(std::string_view text, std::string& digits) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return false;
    size_t e = text.find_last_not_of(" \t");
    std::string_view core = text.substr(b, e - b + 1);
    std::string_view number = core;
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) number.remove_prefix(1);
    if (!isAllDigits(number)) return false;
    digits.assign(core);
    return true;
}

// A character value as it may go between quotes: trailing NUL characters dropped, none left inside.
std::optional<DiagId> quotableText(std::string_view& value) {
    while (!value.empty() && value.back() == '\0')
        value.remove_suffix(1);
    if (value.find('\0') != std::string_view::npos) return DiagId::ValueWithNul;
    return std::nullopt;
}

// True when a text written between quotes would end in a backslash before its closing quote (its own
// quotes, doubled, aside): the engine may read that backslash as escaping the quote.
bool endsInBackslash(std::string_view value) {
    const size_t last = value.find_last_not_of('\'');
    return last != std::string_view::npos && value[last] == '\\';
}

// Appends prefix and value, in the session's character set, as the hexadecimal digits of an exact text;
// false when the session's set cannot hold the value.
bool appendHexText(std::string& out, std::string_view prefix, std::string_view value,
                   const std::string& sessionCharset) {
    std::string text(prefix), bytes;
    text.append(value);
    if (!applicationToSession(text, sessionCharset, bytes)) return false;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.reserve(out.size() + sizeof kHexTextPrefix + 2 * bytes.size());
    out += kHexTextPrefix;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    out.push_back('\'');
    return true;
}

// A quoted text written right after a "#" of the statement would be read with it as one exact text
// ("#'...'"), not as the "#" and the value the application wrote there: a blank keeps them apart.
void keepApartFromHash(std::string& out) {
    if (!out.empty() && out.back() == '#') out.push_back(' ');
}

void appendQuoted(std::string& out, std::string_view prefix, std::string_view value) {
    if (!prefix.empty() && prefix.front() == '\'') keepApartFromHash(out);
    out.append(prefix);
    for (char ch : value) {
        if (ch == '\'') out.push_back('\'');
        out.push_back(ch);
    }
    out.push_back('\'');
}

// True when every literal written into text stands there as it was written: a quoted one (ending in a
// quote) is exactly one string, right after the "#" of an exact literal that stands outside every string
// and comment itself; a bare one (NULL, a number) stands outside every string and comment.
// A character that would make one token with a bare literal written against it: a letter, a digit, an
// underscore, a decimal point or the colon of a time.
bool joinsBareLiteral(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == ':';
}

// True when text ends with a digit, an exponent letter and a sign ("8E-"): digits written right after it
// would be read as that number's exponent ("8E-5"), not as a value of their own.
bool endsWithExponentSign(std::string_view text) {
    const size_t n = text.size();
    return n >= 3 && (text[n - 1] == '-' || text[n - 1] == '+') &&
           (text[n - 2] == 'E' || text[n - 2] == 'e') && text[n - 3] >= '0' && text[n - 3] <= '9';
}

bool literalsStandAsWritten(std::string_view text, const std::vector<std::pair<size_t, size_t>>& literals) {
    std::vector<SqlTextSpan> spans = sqlTextSpans(text);
    // The string or comment that starts at or before pos, if any.
    auto spanAt = [&spans](size_t pos) -> const SqlTextSpan* {
        auto after = std::upper_bound(spans.begin(), spans.end(), pos,
                                      [](size_t p, const SqlTextSpan& span) { return p < span.begin; });
        return after == spans.begin() ? nullptr : &*(after - 1);
    };
    for (const auto& [begin, end] : literals) {
        if (end > begin && text[end - 1] == '\'') {
            const bool exact = text[begin] == '#';
            const bool hex = exact && begin + 1 < end && (text[begin + 1] == 'X' || text[begin + 1] == 'x');
            const size_t quote = hex ? begin + 2 : exact ? begin + 1 : begin;
            const SqlTextSpan* span = spanAt(quote);
            if (span == nullptr || span->comment || span->begin != quote || span->end != end) return false;
            const SqlTextSpan* before = exact ? spanAt(begin) : nullptr;
            if (before != nullptr && before->end > begin) return false;
        } else if (const SqlTextSpan* span = spanAt(begin); span != nullptr && span->end > begin) {
            return false;
        }
    }
    return true;
}

// The substituted text as the engine will read it, in the session's character set, and where the literals
// stand in it. The text is converted piece by piece (the character sets the engine speaks keep no state
// from one character to the next, and every piece ends on a character). False when a piece cannot be
// converted: the execution refuses such a text itself.
bool inSessionForm(const OdbcStatement& s, std::string_view text,
                   const std::vector<std::pair<size_t, size_t>>& written, std::string& out,
                   std::vector<std::pair<size_t, size_t>>& literals) {
    std::string piece;
    auto add = [&](size_t begin, size_t end) {
        if (!applicationToSession(text.substr(begin, end - begin), s.connection->sessionCharset, piece))
            return false;
        out += piece;
        return true;
    };
    size_t from = 0;
    for (const auto& [begin, end] : written) {
        if (!add(from, begin)) return false;
        const size_t at = out.size();
        if (!add(begin, end)) return false;
        literals.emplace_back(at, out.size());
        from = end;
    }
    return add(from, text.size());
}

void freeSuppliedData(OdbcStatement& s) {
    s.dataAtExecBuffer.reset();
    s.dataAtExecLength = 0;
    s.dataAtExecValue = nullptr;
}

// A statement waits for data at execution while its substitution stopped short of the last marker.
bool awaitingData(const OdbcStatement& s) {
    return s.substitutedText.has_value() && s.nextParameter < s.markerCount;
}

SQLSMALLINT parameterCType(const OdbcDescRecord& apd, SQLSMALLINT sqlType) {
    return apd.conciseType == SQL_C_DEFAULT ? defaultCType(sqlType) : apd.conciseType;
}

template <class T> T* advance(T* p, size_t bytes) {
    return p == nullptr ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(p) + bytes);
}

// Where a parameter's value and indicator lie for the statement's current parameter set: the bound
// addresses moved by the APD's bind offset and by the set's place in the arrays, row-wise (the bind type
// is the length of one row) or column-wise (a value array steps by its element size, an indicator array
// by SQLLEN). An address that was bound null stays null. The bind offset and a row length of the
// application's choosing can leave an indicator at any byte, so it is only ever read with memcpy.
struct BoundPlace {
    SQLPOINTER value = nullptr;
    char* indicator = nullptr;
};
BoundPlace boundPlace(const OdbcStatement& s, uint32_t marker) {
    const OdbcDescriptor& apd = *s.apd;
    const OdbcDescRecord& r = apd.record(static_cast<int>(marker) + 1);
    const SQLSMALLINT cType = parameterCType(r, s.ipd->record(static_cast<int>(marker) + 1).conciseType);
    const bool rowWise = apd.bindType > 0;
    const size_t offset = apd.bindOffsetPtr != nullptr ? static_cast<size_t>(*apd.bindOffsetPtr) : 0;
    const size_t set = static_cast<size_t>(s.paramSets.current);
    const size_t valueStep =
        rowWise ? static_cast<size_t>(apd.bindType) : boundElementSize(cType, r.octetLength);
    const size_t indicatorStep = rowWise ? static_cast<size_t>(apd.bindType) : sizeof(SQLLEN);
    return {advance(static_cast<char*>(r.dataPtr), offset + set * valueStep),
            advance(reinterpret_cast<char*>(r.indicatorPtr), offset + set * indicatorStep)};
}

// Stores a statement text given to SQLPrepare or SQLExecDirect; false (with the diagnostic posted) when
// there is none or its length is not a length.
bool storeText(OdbcStatement& s, SQLCHAR* text, SQLINTEGER length) {
    if (text == nullptr) {
        post(s, DiagId::NullPointer);
        return false;
    }
    if (length < 0 && length != SQL_NTS) {
        post(s, DiagId::InvalidBufferLength);
        return false;
    }
    // The engine reads a statement up to its first NUL, whatever length the application gave: the markers,
    // strings and comments are found in that text alone, so that nothing past the NUL (a quote, a line
    // end) makes the driver read the statement otherwise than the engine does.
    const SQLLEN n = lengthOrNts(text, length);
    const char* given = reinterpret_cast<const char*>(text);
    const std::string_view whole(given, strnlen(given, static_cast<size_t>(n)));
    // The ';' that ends a statement in a console or a script is no part of the statement.
    s.sqlText.emplace(whole.substr(0, lengthWithoutFinalSemicolon(whole)));
    scanParameterMarkers(s);
    s.describeTried = false;
    s.describedColumns = false;
    s.paramDescriptions.reset();
    if (s.markerCount > static_cast<uint32_t>(kMaxDescRecords)) {
        // Parameter numbers are SQLUSMALLINTs and descriptors hold at most kMaxDescRecords records: such
        // a statement could never be given all its values, nor its markers counted. It is not kept.
        post(s, DiagId::TooManyMarkers);
        s.sqlText.reset();
        scanParameterMarkers(s);
        return false;
    }
    return true;
}

// Runs the substituted text and describes its result. A searched UPDATE or DELETE that matched no row
// answers SQL_NO_DATA to an ODBC 3 application (its row count is 0 either way).
SQLRETURN runSubstituted(OdbcStatement& s) {
    if (s.blockFetch && s.blockNumber == 0) sizeFirstBlock(s);
    SQLRETURN rc = ZSqlExecute(s);
    if (SQL_SUCCEEDED(rc) && s.result) populateIrd(s);
    if (rc == SQL_SUCCESS && s.changedNoRow && odbcVersionOf(s) >= SQL_OV_ODBC3) rc = SQL_NO_DATA;
    return rc;
}

// The number of parameter sets an execution runs: the APD's array size, for a statement with markers.
SQLULEN parameterSetCount(const OdbcStatement& s) {
    return s.markerCount == 0 ? 1 : std::max<SQLULEN>(1, s.apd->arraySize);
}

SQLUSMALLINT parameterSetStatus(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_NO_DATA ? SQL_PARAM_SUCCESS
           : rc == SQL_SUCCESS_WITH_INFO          ? SQL_PARAM_SUCCESS_WITH_INFO
                                                  : SQL_PARAM_ERROR;
}

// Runs the statement for its parameter sets, from the current one on (an execution starts at the first;
// SQLParamData goes on with the set that stopped for data). Each set writes the text with its own values
// and runs it; the IPD's status array and processed count follow the sets. One set answers what its run
// answered. Several sets add up their row counts, keep the result of the last one and give their
// diagnostics the set's number as row number; a set the APD's operation array marks SQL_PARAM_IGNORE is
// not run. A set that fails ends the execution: the sets before it stay done, the ones after it are
// SQL_PARAM_UNUSED, and the answer is SQL_ERROR with the failed set's diagnostics, so that a failure is
// never taken for success. When every set that ran changed no row, the answer is SQL_NO_DATA.
SQLRETURN runParameterSets(OdbcStatement& s) {
    const SQLULEN sets = parameterSetCount(s);
    ParameterSetRun& run = s.paramSets;
    while (run.current < sets) {
        const SQLULEN set = run.current;
        SQLUSMALLINT status = SQL_PARAM_UNUSED;
        if (sets == 1 || s.apd->arrayStatusPtr == nullptr || s.apd->arrayStatusPtr[set] != SQL_PARAM_IGNORE) {
            const int firstRecord = s.diag.count() + 1;
            SQLRETURN rc = substituteParameters(s);
            if (s.ipd->rowsProcessedPtr != nullptr) *s.ipd->rowsProcessedPtr = set + 1;
            if (rc == SQL_NEED_DATA) return rc;
            if (rc == 0) rc = runSubstituted(s);
            status = parameterSetStatus(rc);
            if (sets == 1) {
                if (s.ipd->arrayStatusPtr != nullptr) s.ipd->arrayStatusPtr[0] = status;
                run.current = 1;
                return rc;
            }
            s.diag.setRowFrom(firstRecord, static_cast<SQLLEN>(set + 1));
            ++run.run;
            if (rc == SQL_ERROR) {
                if (s.ipd->arrayStatusPtr != nullptr) {
                    s.ipd->arrayStatusPtr[set] = status;
                    for (SQLULEN later = set + 1; later < sets; ++later)
                        s.ipd->arrayStatusPtr[later] = SQL_PARAM_UNUSED;
                }
                run.current = sets;
                s.rowCount = run.rows;
                return SQL_ERROR;
            }
            if (rc == SQL_SUCCESS_WITH_INFO) ++run.withInfo;
            if (rc == SQL_NO_DATA) ++run.noData;
            if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) {
                if (s.rowCount >= 0) run.rows = std::max<SQLLEN>(run.rows, 0) + s.rowCount;
            }
        }
        if (s.ipd->arrayStatusPtr != nullptr) s.ipd->arrayStatusPtr[set] = status;
        ++run.current;
        if (run.current < sets) {
            // The next set starts a new run of the text: the result and the text of this one go.
            freeResultSet(s.result);
            s.substitutedText.reset();
            s.nextParameter = 0;
            s.blockNumber = 0;
            s.rowCount = -1;
        }
    }
    s.rowCount = run.rows;
    if (run.withInfo > 0) return SQL_SUCCESS_WITH_INFO;
    return run.run > 0 && run.noData == run.run ? SQL_NO_DATA : SQL_SUCCESS;
}

} // namespace

void doubleQuoteChar(std::string& text, char quote) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) {
        if (ch == quote) out.push_back(quote);
        out.push_back(ch);
    }
    text.swap(out);
}

MarkerScan scanMarkers(std::string_view text) {
    MarkerScan scan;
    std::string_view head = text.substr(0, kSetObjectWindow);
    size_t setObject = std::string_view::npos;
    const size_t keyLength = sizeof kSetObject - 1;
    for (size_t i = 0; i + keyLength <= head.size(); ++i) {
        if (strncasecmp(head.data() + i, kSetObject, keyLength) == 0) {
            setObject = i;
            break;
        }
    }
    bool watch = setObject != std::string_view::npos;
    bool window = false;
    forEachTopLevelByte(text, [&](size_t i) {
        const char c = text[i];
        if (c == '?') {
            scan.markers.push_back(i);
            if (window) scan.dataMarker = true;
        } else if (watch && i > setObject) {
            if (c == '(') {
                window = true;
            } else if (c == ')') {
                window = false;
                watch = false;
            }
        }
    });
    return scan;
}

void scanParameterMarkers(OdbcStatement& s) {
    MarkerScan scan = scanMarkers(s.sqlText ? std::string_view(*s.sqlText) : std::string_view());
    s.markers = std::move(scan.markers);
    s.markerCount = static_cast<uint32_t>(s.markers.size());
    s.nextParameter = 0;
    s.dataMarker = scan.dataMarker;
}

std::string formatCValue(SQLSMALLINT cType, const void* value) {
    // Integers as such, floating-point values with 15 significant digits, dates and times in the engine's
    // forms; the text is as long as it needs to be.
    auto read = [value](auto v) {
        memcpy(&v, value, sizeof v);
        return v;
    };
    switch (cType) {
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        return std::to_string(read(int8_t{}));
    case SQL_C_UTINYINT:
        return std::to_string(read(uint8_t{}));
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        return std::to_string(read(int16_t{}));
    case SQL_C_USHORT:
        return std::to_string(read(uint16_t{}));
    case SQL_C_LONG:
    case SQL_C_SLONG:
        return std::to_string(read(int32_t{}));
    case SQL_C_ULONG:
        return std::to_string(read(uint32_t{}));
    case SQL_C_SBIGINT:
        return std::to_string(read(int64_t{}));
    case SQL_C_UBIGINT:
        return std::to_string(read(uint64_t{}));
    case SQL_C_FLOAT:
        return formatted("%.15g", static_cast<double>(read(float{})));
    case SQL_C_DOUBLE:
        return formatted("%.15g", read(double{}));
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
        const auto d = read(SQL_DATE_STRUCT{});
        return formatted("%04d-%02d-%02d", d.year, d.month, d.day);
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
        const auto t = read(SQL_TIME_STRUCT{});
        return formatted("%02d:%02d:%02d", t.hour, t.minute, t.second);
    }
    default:
        return std::string();
    }
}

std::optional<DiagId> parameterToLiteral(SQLSMALLINT cType, const void* value, SQLLEN length,
                                         SQLSMALLINT sqlType, std::string& text) {
    const StageOneRule* rule = stageOneRule(cType);
    if (rule == nullptr || (rule->accepted & paramKindOf(sqlType)) == 0) return DiagId::ParameterTypeRefused;
    if (rule->render == Render::Fixed) {
        if (value == nullptr) return DiagId::NullPointer;
        text += formatCValue(cType, value);
        return std::nullopt;
    }
    if (value == nullptr) return std::nullopt; // nothing to render
    std::optional<size_t> bytes = valueLength(value, length, rule->render == Render::WideText);
    if (!bytes) return DiagId::InvalidBufferLength;
    if (rule->render == Render::WideText) {
        std::optional<std::string> narrow = wideValueText(value, *bytes);
        if (!narrow) return DiagId::InvalidCastValue;
        text += *narrow;
    } else {
        text.append(static_cast<const char*>(value), *bytes);
    }
    return std::nullopt;
}

std::optional<DiagId> writeLiteral(SQLSMALLINT sqlType, bool isNull, std::string_view value, bool dataMarker,
                                   std::string& out, const std::string& sessionCharset) {
    if (isNull) {
        out += kNullWord;
        return std::nullopt;
    }
    switch (narrowSqlType(sqlType)) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR: {
        if (std::optional<DiagId> refused = quotableText(value)) return refused;
        const bool data = dataMarker && narrowSqlType(sqlType) == SQL_LONGVARCHAR;
        // The backslash that counts is the engine's: a byte of the value in the session's character set
        // (in Shift JIS the second byte of a character may be one).
        std::string inSession;
        if (endsInBackslash(value) ||
            (applicationToSession(value, sessionCharset, inSession) && endsInBackslash(inSession))) {
            // The value of SET OBJECT is read from its text alone, and an exact text is as good as a plain
            // one there: it carries "data=" with the value.
            if (!appendHexText(out, data ? std::string_view(kTextDataPrefix + 1) : std::string_view(), value,
                               sessionCharset))
                return DiagId::UntranslatableText;
            return std::nullopt;
        }
        appendQuoted(out, data ? kTextDataPrefix : kExactTextPrefix, value);
        return std::nullopt;
    }
    case SQL_INTEGER: {
        std::string digits;
        if (!integerText(value, digits)) return DiagId::InvalidCastValue;
        if (!fitsInteger(digits)) return DiagId::NumericOutOfRange;
        // "- -5", never "--5", which would open a comment.
        if (digits[0] == '-' && !out.empty() && out.back() == '-') out.push_back(' ');
        out += digits;
        return std::nullopt;
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        if (!dataMarker) return DiagId::NotSetObjectStatement;
        if (value.size() > static_cast<size_t>(INT32_MAX / 4 * 3)) return DiagId::MemoryAllocation;
        char* coded = nullptr;
        int n = base64Encode(value.data(), static_cast<int>(value.size()), &coded);
        if (n < 0) return DiagId::MemoryAllocation;
        keepApartFromHash(out);
        out += kBinaryDataPrefix;
        out.append(coded, static_cast<size_t>(n));
        out.push_back('\'');
        zfxFree(coded);
        return std::nullopt;
    }
    default:
        return DiagId::ParameterTypeRefused;
    }
}

bool appendStringLiteral(std::string& text, std::string_view value,
                         std::vector<std::pair<size_t, size_t>>& literals) {
    // A name the driver writes (into a catalog query) is a plain string: the catalog compares it by its own
    // rules.
    if (quotableText(value)) return false;
    const size_t begin = text.size();
    appendQuoted(text, "'", value);
    literals.emplace_back(begin, text.size());
    return true;
}

bool literalsStand(const OdbcStatement& s, std::string_view text,
                   const std::vector<std::pair<size_t, size_t>>& literals) {
    // A text the session reads as it stands (plain ASCII, most often) is judged as it is.
    if (sessionTextIsApplicationText(text, s.connection->sessionCharset))
        return literalsStandAsWritten(text, literals);
    std::string sent;
    std::vector<std::pair<size_t, size_t>> sentLiterals;
    return inSessionForm(s, text, literals, sent, sentLiterals) ? literalsStandAsWritten(sent, sentLiterals)
                                                                : literalsStandAsWritten(text, literals);
}

RenderedParameter renderParameter(SQLSMALLINT cType, const void* value, SQLLEN length, SQLSMALLINT sqlType,
                                  bool dataMarker, const std::string& sessionCharset) {
    RenderedParameter r;
    const bool isNull = length == SQL_NULL_DATA;
    std::string text;
    if (!isNull) {
        if (std::optional<DiagId> refused = parameterToLiteral(cType, value, length, sqlType, text)) {
            r.diag = *refused;
            return r;
        }
    }
    std::string literal;
    if (std::optional<DiagId> refused =
            writeLiteral(sqlType, isNull, text, dataMarker, literal, sessionCharset)) {
        r.diag = *refused;
        return r;
    }
    r.literal = std::move(literal);
    return r;
}

SQLRETURN substituteParameters(OdbcStatement& s) {
    static const std::string kNoText;
    const std::string& sql = s.sqlText ? *s.sqlText : kNoText;
    if (s.markerCount > static_cast<uint32_t>(s.apd->count) ||
        s.markerCount > static_cast<uint32_t>(s.ipd->count)) {
        post(s, DiagId::CountFieldIncorrect);
        s.nextParameter = s.markerCount;
        freeSuppliedData(s);
        return SQL_ERROR;
    }
    if (s.markerCount == 0) {
        s.substitutedText = sql;
        s.literals.clear();
        return 0;
    }

    // An execution starts with an empty text; a call that goes on after data at execution continues the
    // text written so far.
    std::string text;
    if (s.nextParameter == 0) {
        s.literals.clear();
    } else {
        text = std::move(s.substitutedText).value_or(std::string());
    }
    bool failed = false;
    auto stop = [&](SQLRETURN rc) {
        s.substitutedText = std::move(text);
        if (rc != SQL_NEED_DATA) {
            s.nextParameter = s.markerCount;
            freeSuppliedData(s);
        }
        return rc;
    };

    for (uint32_t i = s.nextParameter; i < s.markerCount; ++i) {
        const OdbcDescRecord& apd = s.apd->record(static_cast<int>(i) + 1);
        const SQLSMALLINT sqlType = s.ipd->record(static_cast<int>(i) + 1).conciseType;
        const SQLSMALLINT cType = parameterCType(apd, sqlType);
        std::string value;
        bool isNull = false;

        if (s.dataAtExecBuffer) {
            // The value came through SQLPutData: only the pair of types is checked.
            if (!pairAccepted(cType, sqlType)) {
                post(s, DiagId::ParameterTypeRefused);
                return stop(SQL_ERROR);
            }
            if (s.dataAtExecLength == SQL_NULL_DATA) {
                isNull = true;
            } else if (cType == SQL_C_WCHAR) {
                std::optional<std::string> narrow =
                    wideValueText(s.dataAtExecBuffer->data(), s.dataAtExecBuffer->size());
                if (!narrow) {
                    post(s, DiagId::InvalidCastValue);
                    return stop(SQL_ERROR);
                }
                value = std::move(*narrow);
            } else {
                value = std::move(*s.dataAtExecBuffer);
            }
        } else {
            const BoundPlace place = boundPlace(s, i);
            SQLLEN length = SQL_NTS;
            if (place.indicator != nullptr) {
                SQLLEN indicator = 0;
                memcpy(&indicator, place.indicator, sizeof indicator);
                if (indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET)
                    return stop(failed ? SQL_ERROR : SQL_NEED_DATA);
                if (indicator == SQL_NULL_DATA)
                    isNull = true;
                else
                    length = indicator;
            } else if (place.value == nullptr) {
                post(s, DiagId::NullPointer);
                return stop(SQL_ERROR);
            }
            if (!isNull) {
                if (std::optional<DiagId> refused =
                        parameterToLiteral(cType, place.value, length, sqlType, value)) {
                    post(s, *refused);
                    return stop(SQL_ERROR);
                }
            }
        }

        const size_t from = i == 0 ? 0 : s.markers[i - 1] + 1;
        text.append(sql, from, s.markers[i] - from);
        const size_t before = text.size();
        if (std::optional<DiagId> refused =
                writeLiteral(sqlType, isNull, value, s.dataMarker, text, s.connection->sessionCharset)) {
            post(s, *refused);
            failed = true;
        } else {
            // A bare literal (NULL, a number) is a word of its own: blanks keep it from joining a name, a
            // number or a time written against the marker ("col?" is "col 5", not the name "col5").
            const bool bare = text.size() > before && text[before] != '\'' && text[before] != '#';
            const bool digitFirst = bare && text[before] >= '0' && text[before] <= '9';
            if (bare && before > 0 &&
                (joinsBareLiteral(text[before - 1]) ||
                 (digitFirst && endsWithExponentSign(std::string_view(text).substr(0, before)))))
                text.insert(before, 1, ' ');
            const size_t begin = text.size() > before && text[before] == ' ' ? before + 1 : before; // "- -5"
            s.literals.emplace_back(begin, text.size());
            const size_t next = s.markers[i] + 1;
            if (bare && next < sql.size() && joinsBareLiteral(sql[next])) text.push_back(' ');
        }
        freeSuppliedData(s);
        s.nextParameter = i + 1;
    }
    text.append(sql, s.markers.back() + 1, std::string::npos);
    if (failed) return stop(SQL_ERROR);
    if (!literalsStand(s, text, s.literals)) {
        post(s, DiagId::LiteralWouldChangeStatement);
        return stop(SQL_ERROR);
    }
    return stop(0);
}

namespace odbc {

SQLRETURN prepare(OdbcStatement& s, SQLCHAR* text, SQLINTEGER length) {
    ZSqlFreeStatement(&s, SQL_CLOSE);
    s.blockFetch = true;
    SQLRETURN rc = SQL_ERROR;
    if (storeText(s, text, length)) {
        odbcLog("SQLPrepare", "Query %.*s", kLoggedQueryLength, s.sqlText->c_str());
        rc = SQL_SUCCESS;
    }
    return rc;
}

SQLRETURN execute(OdbcStatement& s) {
    SQLRETURN rc;
    if (!s.sqlText) {
        rc = fail(s, DiagId::FunctionSequence);
    } else {
        // A new execution: a held result, the text of the last one and any data given for it go.
        ZSqlFreeStatement(&s, SQL_CLOSE);
        freeSuppliedData(s);
        s.nextParameter = 0;
        s.blockNumber = 0;
        s.paramSets = {};
        rc = runParameterSets(s);
        if (s.substitutedText)
            odbcLog("SQLExecute", "Query %.*s", kLoggedQueryLength, s.substitutedText->c_str());
    }
    return rc;
}

SQLRETURN execDirect(OdbcStatement& s, SQLCHAR* text, SQLINTEGER length) {
    ZSqlFreeStatement(&s, SQL_CLOSE);
    s.blockFetch = true;
    SQLRETURN rc = SQL_ERROR;
    if (text != nullptr && lengthOrNts(text, length) <= 0) {
        post(s, DiagId::InvalidBufferLength);
    } else if (storeText(s, text, length)) {
        s.paramSets = {};
        rc = runParameterSets(s);
        if (s.substitutedText) odbcLog("SQLExecDirect", "Query %s", s.substitutedText->c_str());
    }
    return rc;
}

SQLRETURN nativeSql(OdbcConnection& c, SQLCHAR* in, SQLINTEGER inLength, SQLCHAR* out,
                    SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    SQLRETURN rc = SQL_SUCCESS;
    if (in == nullptr) {
        rc = fail(c, DiagId::NullPointer);
    } else if ((inLength < 0 && inLength != SQL_NTS) || bufferLength < 0) {
        rc = fail(c, DiagId::InvalidBufferLength);
    } else {
        std::string text(reinterpret_cast<const char*>(in), static_cast<size_t>(lengthOrNts(in, inLength)));
        odbcLog("SQLNativeSql", "Instatement: %s", text.c_str());
        if (copyStringOutInt(out, bufferLength, outLength, text)) {
            post(c, DiagId::StringTruncated);
            rc = SQL_SUCCESS_WITH_INFO;
        }
    }
    odbcLog("SQLNativeSql", "Exit with return code = %d", rc);
    return rc;
}

SQLRETURN numParams(OdbcStatement& s, SQLSMALLINT* count) {
    if (count != nullptr)
        *count = static_cast<SQLSMALLINT>(
            std::min<uint32_t>(s.markerCount, static_cast<uint32_t>(kMaxDescRecords)));
    return SQL_SUCCESS;
}

SQLRETURN bindParameter(OdbcStatement& s, SQLUSMALLINT number, SQLSMALLINT /*ioType: input only*/,
                        SQLSMALLINT valueType, SQLSMALLINT parameterType, SQLULEN columnSize,
                        SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
    odbcLog("SQLBindParameter", "Enter with ParameterNumber = %d", number);
    bool refused = false;
    if (number == 0) {
        post(s, DiagId::InvalidDescriptorIndex);
        refused = true;
    }
    if (valueType == SQL_C_NUMERIC) {
        post(s, DiagId::RestrictedTypeViolation, SQL_ROW_NUMBER_UNKNOWN, number);
        refused = true;
    }
    if (refused) return SQL_ERROR;
    if (number > kMaxDescRecords) return fail(s, DiagId::InvalidDescriptorIndex);

    const SQLSMALLINT cType = valueType != SQL_C_DEFAULT    ? valueType
                              : parameterType == SQL_BIGINT ? SQL_C_SBIGINT
                                                            : defaultCType(narrowSqlType(parameterType));
    for (OdbcDescriptor* d : {s.apd, s.ipd}) {
        if (number > d->count && resizeDescriptorRecords(*d, number) != kResizeOk)
            return fail(s, DiagId::MemoryAllocation);
    }
    bindRecordBuffer(s.apd->record(number), cType, value, bufferLength, indicator);

    OdbcDescRecord& ipd = s.ipd->record(number);
    setRecordSqlType(ipd, parameterType);
    setRecordTypeDefaults(ipd);
    switch (parameterType) {
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        ipd.length = columnSize;
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        ipd.scale = decimalDigits;
        ipd.precision = static_cast<SQLSMALLINT>(columnSize);
        break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        ipd.precision = static_cast<SQLSMALLINT>(columnSize);
        break;
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
        ipd.precision = decimalDigits;
        break;
    default:
        break;
    }
    if (ipd.type == SQL_DATETIME || ipd.type == SQL_INTERVAL) ipd.length = columnSize;
    return SQL_SUCCESS;
}

SQLRETURN paramData(OdbcStatement& s, SQLPOINTER* value) {
    SQLRETURN rc;
    if (!awaitingData(s)) {
        rc = fail(s, DiagId::FunctionSequence);
    } else {
        rc = s.dataAtExecBuffer ? runParameterSets(s) : SQL_NEED_DATA;
        // The application's token: where it bound the value, for the set that asks for it.
        if (rc == SQL_NEED_DATA && value != nullptr) *value = boundPlace(s, s.nextParameter).value;
    }
    return rc;
}

SQLRETURN putData(OdbcStatement& s, SQLPOINTER data, SQLLEN length) {
    SQLRETURN rc = SQL_SUCCESS;
    if (!awaitingData(s)) return fail(s, DiagId::FunctionSequence);
    const auto parameter = static_cast<SQLINTEGER>(s.nextParameter + 1);
    const OdbcDescRecord& apd = s.apd->record(parameter);
    const SQLSMALLINT sqlType = s.ipd->record(parameter).conciseType;
    const SQLSMALLINT cType = parameterCType(apd, sqlType);
    const bool pieces = cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY;
    const bool supplied = s.dataAtExecBuffer.has_value();

    if (length == SQL_NULL_DATA || (supplied && s.dataAtExecLength == SQL_NULL_DATA)) {
        if (supplied) {
            post(s, DiagId::ConcatenateNull, 1, parameter);
            rc = SQL_ERROR;
        } else {
            s.dataAtExecBuffer.emplace();
            s.dataAtExecLength = SQL_NULL_DATA;
        }
    } else if (!pieces && supplied) {
        post(s, DiagId::NonCharacterPieces, 1, parameter);
        rc = SQL_ERROR;
    } else if (pieces) {
        std::optional<size_t> bytes = valueLength(data, length, cType == SQL_C_WCHAR);
        if (!bytes) {
            rc = fail(s, length < 0 && length != SQL_NTS ? DiagId::InvalidBufferLength : DiagId::NullPointer);
        } else if (data == nullptr && *bytes > 0) {
            rc = fail(s, DiagId::NullPointer);
        } else {
            if (!s.dataAtExecBuffer) s.dataAtExecBuffer.emplace();
            if (*bytes > 0) s.dataAtExecBuffer->append(static_cast<const char*>(data), *bytes);
            s.dataAtExecLength = static_cast<SQLLEN>(s.dataAtExecBuffer->size());
        }
    } else {
        // A fixed-size value comes whole in one call: it is rendered at once, so that SQLParamData can
        // go on with it.
        std::string text;
        if (std::optional<DiagId> refused = parameterToLiteral(cType, data, length, sqlType, text)) {
            rc = fail(s, *refused);
        } else {
            s.dataAtExecValue = data;
            s.dataAtExecBuffer = std::move(text);
            s.dataAtExecLength = static_cast<SQLLEN>(s.dataAtExecBuffer->size());
        }
    }
    return rc;
}

} // namespace odbc
