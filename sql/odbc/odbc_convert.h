// odbc_convert.h - the conversion of one reply value into one of the application's C types. A value comes
// from the engine as text (or as bytes for a binary column); convertCellToC checks the pair of the column's
// SQL type and the requested C type against one table and writes the C value. Character targets get text
// already in the form they are handed over in (the application's character set for SQL_C_CHAR, UTF-16 for
// SQL_C_WCHAR): the caller prepares the source, so the conversion itself is pure and has no state.
#ifndef ODBC_CONVERT_H
#define ODBC_CONVERT_H

#include "odbc_diag.h"
#include "odbc_sql.h"

#include <cstddef>
#include <string_view>

// What a conversion did.
struct ConvertOutcome {
    int code = 0;                       // 0 done; 1 done with a warning (the text was cut); -1 failed
    DiagId diag = DiagId::GeneralError; // the record to post when code is not 0
    size_t consumed = 0;                // bytes of the source taken (the next piece starts there)
    SQLLEN length = 0;                  // what the length or indicator receives
};

// Converts source, a value of a column of SQL type sqlType, into C type cType at target (bufferLength bytes
// for the character and binary types; the C type's own size for the others). For SQL_C_CHAR the source is
// the text in the application's character set, for SQL_C_WCHAR its UTF-16 code units, otherwise the
// value's own bytes (UTF-8 text, or the bytes of a binary value). SQL_C_DEFAULT must be resolved first.
ConvertOutcome convertCellToC(SQLSMALLINT sqlType, std::string_view source, SQLSMALLINT cType,
                              SQLPOINTER target, SQLLEN bufferLength);

// The SQL types as bits, so that one row of a conversion table (reply values into C types, parameter
// values into statement text) names every SQL type it accepts.
namespace sqlkind {
enum Kind : unsigned {
    kLongVarchar = 1u << 0,
    kVarchar = 1u << 1,
    kChar = 1u << 2,
    kInteger = 1u << 3,
    kSmallint = 1u << 4,
    kFloat = 1u << 5,
    kDate = 1u << 6,
    kTime = 1u << 7,
    kLongVarbinary = 1u << 8,
    kBinary = 1u << 9, // SQL_BINARY and SQL_VARBINARY
};
// The bit of an SQL type; 0 for a type no table names.
unsigned of(SQLSMALLINT sqlType);
} // namespace sqlkind

// True when a value of a column of SQL type sqlType can be read as C type cType.
bool convertible(SQLSMALLINT sqlType, SQLSMALLINT cType);

// The C type a value of an SQL type is given in when the application asks for SQL_C_DEFAULT.
SQLSMALLINT defaultCType(SQLSMALLINT sqlType);

// The step between two elements of a column-wise bound array: the size of a fixed-size C type, the
// buffer length for the character and binary types.
size_t boundElementSize(SQLSMALLINT cType, SQLLEN bufferLength);

// A date text: YYYYMMDD or YYMMDD (all digits), YYYY-MM-DD or YY-MM-DD. The year is taken as written.
// False when the text has none of these forms.
bool parseDateText(SQL_DATE_STRUCT& date, std::string_view text);
// A time text of eight characters: three groups of digits (hh:mm:ss) within 0..23, 0..59, 0..59.
bool parseTimeText(SQL_TIME_STRUCT& time, std::string_view text);
// True for a non-empty text of decimal digits only.
bool isAllDigits(std::string_view text);

#endif // ODBC_CONVERT_H
