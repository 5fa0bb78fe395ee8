// The type table: one row per SQL type code the driver reports, in ascending code.
#include "odbc_types.h"

#include <limits>

#include "zsqltypes.h"

namespace {

constexpr int32_t kUnlimited = std::numeric_limits<int32_t>::max(); // the size of the long types
constexpr std::nullopt_t kNull = std::nullopt;

// Rows: code, engine name (from the engine's own type table), type name; the column description (display
// size, column size, radix, octet length, precision, scale, searchable, case sensitive, unsigned, literal
// prefix and suffix); the SQLGetTypeInfo row (name, column size, prefix, suffix, create params, nullable,
// case sensitive, searchable, unsigned, fixed precision and scale, auto unique, local name, minimum and
// maximum scale, SQL data type, datetime subcode, radix, interval precision); the SQLColumns values (column
// size, buffer length, decimal digits, radix, octet length).
const OdbcTypeRow kTypes[] = {
    {SQL_LONGVARBINARY,
     zsqlType(ZSQLTypeId::LongVarbinary).sqlName,
     "LONG VARBINARY",
     {0, kUnlimited, 0, 0, 0, 0, SQL_PRED_SEARCHABLE, 0, 1, "", ""},
     OdbcTypeInfoRow{"LONG VARBINARY", kUnlimited, "0x", "0x", nullptr, SQL_NULLABLE, 0, SQL_PRED_NONE, kNull,
                     0, kNull, nullptr, kNull, kNull, SQL_LONGVARBINARY, kNull, kNull, kNull},
     {kUnlimited, kUnlimited, kNull, kNull, kUnlimited}},
    {SQL_LONGVARCHAR,
     zsqlType(ZSQLTypeId::LongVarchar).sqlName,
     "LONG VARCHAR",
     {kUnlimited, kUnlimited, 0, kUnlimited, 0, 0, SQL_PRED_SEARCHABLE, 0, 1, "'", "'"},
     OdbcTypeInfoRow{"LONG VARCHAR", kUnlimited, "'", "'", nullptr, SQL_NULLABLE, 0, SQL_PRED_SEARCHABLE,
                     kNull, 0, kNull, nullptr, kNull, kNull, SQL_LONGVARCHAR, kNull, kNull, kNull},
     {kUnlimited, kUnlimited, kNull, kNull, kUnlimited}},
    {SQL_INTEGER,
     zsqlType(ZSQLTypeId::Integer).sqlName,
     "INTEGER",
     {11, 10, 10, 4, 10, 0, SQL_PRED_BASIC, 0, 0, "", ""},
     OdbcTypeInfoRow{"INTEGER", 10, nullptr, nullptr, nullptr, SQL_NULLABLE, 0, SQL_PRED_BASIC, 0, 0, 0,
                     nullptr, 0, 0, SQL_INTEGER, kNull, 10, kNull},
     {10, 4, 0, 10, kNull}},
    // Catalog results only: the engine has no SMALLINT and names none.
    {SQL_SMALLINT, "", "", {6, 5, 10, 2, 0, 0, SQL_PRED_SEARCHABLE, 0, 0, "", ""}, std::nullopt, {}},
    // The engine's NUMERIC travels as FLOAT, which ODBC defines as a double: 15 significant digits in 8
    // bytes, read as SQL_C_DOUBLE by default. The numbers are signed: SQL_DESC_UNSIGNED is false for them.
    {SQL_FLOAT,
     zsqlType(ZSQLTypeId::Numeric).sqlName,
     "FLOAT",
     {24, 15, 10, 8, 15, 0, SQL_PRED_SEARCHABLE, 0, 0, "", ""},
     OdbcTypeInfoRow{"NUMERIC", 15, nullptr, nullptr, nullptr, SQL_NULLABLE, 0, SQL_PRED_BASIC, 0, 0, 0,
                     nullptr, kNull, kNull, SQL_FLOAT, kNull, 10, kNull},
     {15, 8, kNull, 10, kNull}},
    {SQL_VARCHAR,
     zsqlType(ZSQLTypeId::Varchar).sqlName,
     "VARCHAR",
     {255, 255, 0, 255, 0, 0, SQL_PRED_SEARCHABLE, 0, 1, "'", "'"},
     OdbcTypeInfoRow{"VARCHAR", 255, "'", "'", nullptr, SQL_NULLABLE, 0, SQL_PRED_SEARCHABLE, kNull, 0, kNull,
                     nullptr, kNull, kNull, SQL_VARCHAR, kNull, kNull, kNull},
     {255, 255, kNull, kNull, 255}},
    {SQL_TYPE_DATE,
     zsqlType(ZSQLTypeId::Date).sqlName,
     "DATE",
     {10, 10, 0, 6, 0, 0, SQL_PRED_SEARCHABLE, 0, 1, "'", "'"},
     OdbcTypeInfoRow{"DATE", 10, "'", "'", nullptr, SQL_NULLABLE, 0, SQL_PRED_BASIC, kNull, 0, 0, nullptr,
                     kNull, kNull, SQL_DATETIME, SQL_CODE_DATE, kNull, kNull},
     {10, 6, kNull, kNull, kNull}},
    // A TIME column cannot be searched; the type information says otherwise.
    {SQL_TYPE_TIME,
     zsqlType(ZSQLTypeId::Time).sqlName,
     "TIME",
     {8, 8, 0, 6, 0, 0, SQL_PRED_NONE, 0, 1, "'", "'"},
     OdbcTypeInfoRow{"TIME", 8, "'", "'", nullptr, SQL_NULLABLE, 0, SQL_PRED_BASIC, kNull, 0, 0, nullptr,
                     kNull, kNull, SQL_DATETIME, SQL_CODE_TIME, kNull, kNull},
     {8, 6, 0, kNull, kNull}},
};

const OdbcTypeRow kUnknownType = {
    0, "", "", {0, 0, 0, 0, 0, 0, SQL_PRED_SEARCHABLE, 0, 1, "", ""}, std::nullopt, {}};

} // namespace

const OdbcTypeRow& odbcTypeByCode(SQLSMALLINT sqlType) {
    for (const OdbcTypeRow& row : kTypes)
        if (row.sqlType == sqlType) return row;
    return kUnknownType;
}

const OdbcTypeRow* odbcTypeByEngineName(std::string_view name) {
    if (name.empty()) return nullptr;
    for (const OdbcTypeRow& row : kTypes)
        if (name == row.engineName) return &row;
    return nullptr;
}

std::span<const OdbcTypeRow> odbcTypes() {
    return kTypes;
}

int32_t typeDisplaySize(SQLSMALLINT sqlType) {
    return odbcTypeByCode(sqlType).column.displaySize;
}
int32_t typeColumnSize(SQLSMALLINT sqlType) {
    return odbcTypeByCode(sqlType).column.columnSize;
}
int32_t typeRadix(SQLSMALLINT sqlType) {
    return odbcTypeByCode(sqlType).column.radix;
}
int32_t typeOctetLength(SQLSMALLINT sqlType) {
    return odbcTypeByCode(sqlType).column.octetLength;
}
int32_t varcharColumnSize(int32_t declared) {
    return declared > 0 ? declared : typeColumnSize(SQL_VARCHAR);
}
