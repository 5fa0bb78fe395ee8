// odbc_types.h - the one table of the SQL types the driver reports. The engine names its column types in
// its replies and in the catalog table ZDBS.COLUMNS ("VARCHAR", "INTEGER", "NUMERIC" ...); the driver
// reports them with ODBC type codes. Everything the driver says about a type comes from one row here: the
// description of a result column (SQLDescribeCol, SQLColAttribute, the IRD), the rows of SQLGetTypeInfo and
// the values the catalog rewriting puts into an SQLColumns row. Where these three say different things of
// one type (the engine's NUMERIC is described as FLOAT in a column and as NUMERIC in the type information;
// TIME columns are not searchable while the type information calls TIME searchable), the row holds both.
#ifndef ODBC_TYPES_H
#define ODBC_TYPES_H

#include "odbc_sql.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// One row of SQLGetTypeInfo; an absent value is a null cell.
struct OdbcTypeInfoRow {
    const char* typeName;      // TYPE_NAME
    int32_t columnSize;        // COLUMN_SIZE
    const char* literalPrefix; // LITERAL_PREFIX (nullptr: null)
    const char* literalSuffix; // LITERAL_SUFFIX
    const char* createParams;  // CREATE_PARAMS
    int32_t nullable;          // NULLABLE
    int32_t caseSensitive;     // CASE_SENSITIVE
    int32_t searchable;        // SEARCHABLE
    std::optional<int32_t> unsignedAttribute;
    int32_t fixedPrecScale; // FIXED_PREC_SCALE
    std::optional<int32_t> autoUniqueValue;
    const char* localTypeName; // LOCAL_TYPE_NAME
    std::optional<int32_t> minimumScale;
    std::optional<int32_t> maximumScale;
    int32_t sqlDataType; // SQL_DATA_TYPE (9 for the datetime types)
    std::optional<int32_t> dateTimeSub;
    std::optional<int32_t> numPrecRadix;
    std::optional<int32_t> intervalPrecision;
};

// What the catalog rewriting writes into an SQLColumns row of a column of this type; an absent value keeps
// what the catalog query gave (0 or null).
struct OdbcColumnsValues {
    std::optional<int32_t> columnSize;      // COLUMN_SIZE
    std::optional<int32_t> bufferLength;    // BUFFER_LENGTH
    std::optional<int32_t> decimalDigits;   // DECIMAL_DIGITS
    std::optional<int32_t> numPrecRadix;    // NUM_PREC_RADIX
    std::optional<int32_t> charOctetLength; // CHAR_OCTET_LENGTH
};

// A result column of the type: the IRD record populateIrd fills.
struct OdbcColumnDescription {
    int32_t displaySize;       // SQL_DESC_DISPLAY_SIZE
    int32_t columnSize;        // SQL_DESC_LENGTH: the column size, never the reply's maxLength
    int32_t radix;             // SQL_DESC_NUM_PREC_RADIX
    int32_t octetLength;       // SQL_DESC_OCTET_LENGTH
    SQLSMALLINT precision;     // SQL_DESC_PRECISION
    SQLSMALLINT scale;         // SQL_DESC_SCALE (decimal digits)
    SQLSMALLINT searchable;    // SQL_DESC_SEARCHABLE
    SQLSMALLINT caseSensitive; // SQL_DESC_CASE_SENSITIVE
    SQLSMALLINT unsignedAttr;  // SQL_DESC_UNSIGNED
    const char* literalPrefix; // SQL_DESC_LITERAL_PREFIX
    const char* literalSuffix; // SQL_DESC_LITERAL_SUFFIX
};

struct OdbcTypeRow {
    SQLSMALLINT sqlType;    // the ODBC SQL type code (0 for the row of codes the table does not know)
    const char* engineName; // the engine's name of the type; "" for a type the engine never answers
    const char* typeName;   // SQL_DESC_TYPE_NAME and SQL_DESC_LOCAL_TYPE_NAME of a column; "" for none
    OdbcColumnDescription column;
    // SQLGetTypeInfo's row of the type; nullopt for a type it does not list.
    std::optional<OdbcTypeInfoRow> typeInfo;
    // The SQLColumns values of a column of the type.
    OdbcColumnsValues catalogColumns;
};

// The row of an SQL type code; the row of unknown codes (sqlType 0, every size 0, every name "") for a code
// the table does not know (CHAR, which occurs in catalog results only, among them).
const OdbcTypeRow& odbcTypeByCode(SQLSMALLINT sqlType);
// The row of an engine type name, compared case-sensitively; nullptr for a name the engine does not use.
const OdbcTypeRow* odbcTypeByEngineName(std::string_view name);
// Every row the table knows, in ascending type code (SQLGetTypeInfo lists those with typeInfo in this
// order).
std::span<const OdbcTypeRow> odbcTypes();

// The per-type values of a code (0 for a code the table does not know).
int32_t typeDisplaySize(SQLSMALLINT sqlType);
int32_t typeColumnSize(SQLSMALLINT sqlType);
int32_t typeRadix(SQLSMALLINT sqlType);
int32_t typeOctetLength(SQLSMALLINT sqlType);
// The size of a VARCHAR column whose declared length the engine gives (a result column's maxLength, the
// catalog's MAXLENGTH): that length, or the type's 255 when none is given.
int32_t varcharColumnSize(int32_t declared);

#endif // ODBC_TYPES_H
