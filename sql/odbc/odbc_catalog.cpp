// Catalog functions and type information: SQLTables, SQLColumns, SQLPrimaryKeys, SQLSpecialColumns,
// SQLStatistics and SQLGetTypeInfo. Each leaves its result in the statement exactly as an executed SELECT
// does (a ReplyResultSet, an IRD from populateIrd, fetched as usual). Tables, columns and keys come from an
// ordinary SELECT over the engine's catalog tables ZDBS.TABLES and ZDBS.COLUMNS, sent whole in one reply;
// the catalog and table-type lists, the statistics and the type information are built here without asking
// the server. A result built here has exactly the columns of its definition table below, in order.
//
// A name that goes into a query is written as one SQL string literal, exactly as a character parameter
// value is (every quote doubled), and the finished query is read back as the engine's scanner will read it
// before it is sent: a name that would not stand there as exactly one string (a backslash before the
// closing quote pairs with it under the engine's escape rule) is refused, so no name can change the query.
// The engine compares names exactly, so '%' and '_' in a name are ordinary characters, and the only
// pattern escapes honoured are those of the driver's escape character, which are removed first.
#include "odbc_api.h"
#include "odbc_metadata.h"
#include "odbc_params.h"
#include "odbc_types.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace {

// ---- Result shapes --------------------------------------------------------------------------------------

struct CatalogColumnDef {
    const char* name;
    SQLSMALLINT sqlType;
    int32_t size;
    bool nullable;
};

constexpr CatalogColumnDef kTablesColumns[] = {
    {"TABLE_CAT", SQL_VARCHAR, 255, true},  {"TABLE_SCHEM", SQL_VARCHAR, 255, true},
    {"TABLE_NAME", SQL_VARCHAR, 255, true}, {"TABLE_TYPE", SQL_VARCHAR, 255, true},
    {"REMARKS", SQL_VARCHAR, 255, true},
};

constexpr CatalogColumnDef kColumnsColumns[] = {
    {"TABLE_CAT", SQL_VARCHAR, 255, true},        {"TABLE_SCHEM", SQL_VARCHAR, 255, true},
    {"TABLE_NAME", SQL_VARCHAR, 255, false},      {"COLUMN_NAME", SQL_VARCHAR, 255, false},
    {"DATA_TYPE", SQL_SMALLINT, 5, false},        {"TYPE_NAME", SQL_VARCHAR, 20, false},
    {"COLUMN_SIZE", SQL_INTEGER, 10, true},       {"BUFFER_LENGTH", SQL_INTEGER, 10, true},
    {"DECIMAL_DIGITS", SQL_SMALLINT, 5, true},    {"NUM_PREC_RADIX", SQL_SMALLINT, 5, true},
    {"NULLABLE", SQL_SMALLINT, 5, false},         {"REMARKS", SQL_VARCHAR, 255, true},
    {"COLUMN_DEF", SQL_VARCHAR, 255, true},       {"SQL_DATA_TYPE", SQL_SMALLINT, 5, false},
    {"SQL_DATETIME_SUB", SQL_SMALLINT, 5, true},  {"CHAR_OCTET_LENGTH", SQL_INTEGER, 10, true},
    {"ORDINAL_POSITION", SQL_INTEGER, 10, false}, {"IS_NULLABLE", SQL_VARCHAR, 3, true},
};
// Positions in an SQLColumns row.
enum ColumnsCell : size_t {
    kColTableName = 2,
    kColDataType = 4,
    kColTypeName = 5,
    kColColumnSize = 6,
    kColBufferLength = 7,
    kColDecimalDigits = 8,
    kColNumPrecRadix = 9,
    kColNullable = 10,
    kColSqlDataType = 13,
    kColDateTimeSub = 14,
    kColCharOctetLength = 15,
    kColOrdinalPosition = 16,
    kColIsNullable = 17,
    // The query asks for the engine's MAXLENGTH of each column after the 18 of the result; the rewriting
    // takes the sizes of a VARCHAR column from it and removes it.
    kColMaxLength = 18,
};

constexpr CatalogColumnDef kTypeInfoColumns[] = {
    {"TYPE_NAME", SQL_VARCHAR, 20, false},         {"DATA_TYPE", SQL_SMALLINT, 5, false},
    {"COLUMN_SIZE", SQL_INTEGER, 10, true},        {"LITERAL_PREFIX", SQL_VARCHAR, 2, true},
    {"LITERAL_SUFFIX", SQL_VARCHAR, 2, true},      {"CREATE_PARAMS", SQL_VARCHAR, 15, true},
    {"NULLABLE", SQL_SMALLINT, 5, false},          {"CASE_SENSITIVE", SQL_SMALLINT, 5, false},
    {"SEARCHABLE", SQL_SMALLINT, 5, false},        {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT, 5, true},
    {"FIXED_PREC_SCALE", SQL_SMALLINT, 5, false},  {"AUTO_UNIQUE_VALUE", SQL_SMALLINT, 5, true},
    {"LOCAL_TYPE_NAME", SQL_VARCHAR, 20, true},    {"MINIMUM_SCALE", SQL_SMALLINT, 5, true},
    {"MAXIMUM_SCALE", SQL_SMALLINT, 5, true},      {"SQL_DATA_TYPE", SQL_SMALLINT, 5, false},
    {"SQL_DATETIME_SUB", SQL_SMALLINT, 5, true},   {"NUM_PREC_RADIX", SQL_INTEGER, 10, true},
    {"INTERVAL_PRECISION", SQL_SMALLINT, 5, true},
};

constexpr CatalogColumnDef kPrimaryKeysColumns[] = {
    {"TABLE_CAT", SQL_VARCHAR, 255, true},   {"TABLE_SCHEM", SQL_VARCHAR, 255, true},
    {"TABLE_NAME", SQL_VARCHAR, 255, false}, {"COLUMN_NAME", SQL_VARCHAR, 255, false},
    {"KEY_SEQ", SQL_SMALLINT, 5, false},     {"PK_NAME", SQL_VARCHAR, 255, true},
};

constexpr CatalogColumnDef kSpecialColumnsColumns[] = {
    {"SCOPE", SQL_SMALLINT, 5, true},          {"COLUMN_NAME", SQL_VARCHAR, 255, false},
    {"DATA_TYPE", SQL_SMALLINT, 5, false},     {"TYPE_NAME", SQL_VARCHAR, 20, false},
    {"COLUMN_SIZE", SQL_INTEGER, 10, true},    {"BUFFER_LENGTH", SQL_INTEGER, 10, true},
    {"DECIMAL_DIGITS", SQL_SMALLINT, 5, true}, {"PSEUDO_COLUMN", SQL_SMALLINT, 5, true},
};
constexpr size_t kSpecialScope = 0, kSpecialDataType = 2, kSpecialTypeName = 3;

constexpr CatalogColumnDef kStatisticsColumns[] = {
    {"TABLE_CAT", SQL_VARCHAR, 255, true},
    {"TABLE_SCHEM", SQL_VARCHAR, 255, true},
    {"TABLE_NAME", SQL_VARCHAR, 255, false},
    {"NON_UNIQUE", SQL_SMALLINT, 5, true},
    {"INDEX_QUALIFIER", SQL_VARCHAR, 255, true},
    {"INDEX_NAME", SQL_VARCHAR, 255, true},
    {"TYPE", SQL_SMALLINT, 5, false},
    {"ORDINAL_POSITION", SQL_SMALLINT, 5, true},
    {"COLUMN_NAME", SQL_VARCHAR, 255, true},
    {"ASC_OR_DESC", SQL_CHAR, 1, true},
    {"CARDINALITY", SQL_INTEGER, 10, true},
    {"PAGES", SQL_INTEGER, 10, true},
    {"FILTER_CONDITION", SQL_VARCHAR, 255, true},
};

// The names the results carry as their table name.
constexpr char kCatalogResult[] = "Catalog";
constexpr char kTypeInfoResult[] = "GetTypeInfo";
constexpr char kPrimaryKeysResult[] = "Primary Keys";
constexpr char kSpecialColumnsResult[] = "Special Columns";
constexpr char kStatisticsResult[] = "Statistics";

// ---- Building results -----------------------------------------------------------------------------------

using Cells = std::vector<std::optional<std::string>>;

// An empty result with the defined columns.
std::unique_ptr<ReplyResultSet> buildFixedResultSet(const char* resultName,
                                                    std::span<const CatalogColumnDef> defs) {
    auto result = std::make_unique<ReplyResultSet>();
    result->statementType = "SELECT";
    result->columnCount = static_cast<int32_t>(defs.size());
    for (const CatalogColumnDef& d : defs) {
        ReplyColumn c;
        c.tableName = resultName;
        c.columnLabel = d.name;
        c.sqlType = d.sqlType;
        c.maxLength = d.size;
        c.nullable = d.nullable;
        result->columns.push_back(std::move(c));
    }
    return result;
}

// Appends a row numbered row count + 1: one cell per column, null where no value is given.
ReplyRow& addResultRow(ReplyResultSet& result, const Cells& values) {
    ReplyRow row;
    row.rowNumber = result.rowCount + 1;
    for (size_t i = 0; i < result.columns.size(); ++i) {
        ReplyCell cell;
        cell.id = result.columns[i].id;
        cell.isNull = true;
        if (i < values.size() && values[i]) setReplyCellText(cell, *values[i]);
        row.cells.push_back(std::move(cell));
    }
    result.rows.push_back(std::move(row));
    ++result.rowCount;
    return result.rows.back();
}

// The leading decimal number of a text (0 when there is none).
int32_t leadingNumber(const std::optional<std::string>& text) {
    return text ? static_cast<int32_t>(std::strtol(text->c_str(), nullptr, 10)) : 0;
}

// ---- Names ----------------------------------------------------------------------------------------------

// A name argument as given: none for a null pointer, its length or up to its NUL for SQL_NTS. False for a
// negative length other than SQL_NTS.
bool copyName(SQLCHAR* text, SQLSMALLINT length, std::optional<std::string>& out) {
    out.reset();
    if (text == nullptr) return true;
    if (length == SQL_NTS) {
        out = std::string(reinterpret_cast<const char*>(text));
        return true;
    }
    if (length < 0) return false;
    out = std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    return true;
}

// Removes each escape character that stands before '%', '_' or itself, keeping the character it escapes.
void unescapePattern(std::optional<std::string>& name) {
    if (!name) return;
    std::string out;
    out.reserve(name->size());
    for (size_t i = 0; i < name->size(); ++i) {
        char ch = (*name)[i];
        if (ch == '\\' && i + 1 < name->size()) {
            char next = (*name)[i + 1];
            if (next == '%' || next == '_' || next == '\\') {
                out.push_back(next);
                ++i;
                continue;
            }
        }
        out.push_back(ch);
    }
    name->swap(out);
}

// A catalog query and where the names written into it stand.
struct CatalogQuery {
    std::string text;
    std::vector<std::pair<size_t, size_t>> names;
    bool writable = true;

    CatalogQuery& operator+=(std::string_view sql) {
        text += sql;
        return *this;
    }
    // Appends a name as one string literal.
    CatalogQuery& name(std::string_view value) {
        if (!appendStringLiteral(text, value, names)) writable = false;
        return *this;
    }
};

const char* shown(const std::optional<std::string>& name) {
    return name ? name->c_str() : "(null)";
}

bool isEmpty(const std::optional<std::string>& name) {
    return name && name->empty();
}

// ---- Running ---------------------------------------------------------------------------------------------

// What every catalog function does first: the earlier result goes, and the whole result comes in one reply.
void startCatalogCall(OdbcStatement& s) {
    ZSqlFreeStatement(&s, SQL_CLOSE);
    s.blockFetch = false;
}

// Holds a result built here: it has no further blocks.
SQLRETURN holdLocalResult(OdbcStatement& s, std::unique_ptr<ReplyResultSet> result) {
    s.result = std::move(result);
    s.moreBlocks = false;
    populateIrd(s);
    return SQL_SUCCESS;
}

// Sends a catalog query as the statement's text; the result, when it succeeds, is the statement's.
SQLRETURN runCatalogQuery(OdbcStatement& s, CatalogQuery query) {
    if (!query.writable || !literalsStand(s, query.text, query.names))
        return fail(s, DiagId::NameNotOneLiteral);
    s.substitutedText = std::move(query.text);
    return ZSqlExecute(s);
}

// The name a reply column goes by: its label, else its name.
const std::string& columnKey(const ReplyColumn& c) {
    return c.columnLabel.empty() ? c.columnName : c.columnLabel;
}

// For each defined column, the reply column of the same name (compared ignoring case), or -1.
std::vector<int> columnsByLabel(const ReplyResultSet& reply, std::span<const CatalogColumnDef> defs) {
    std::vector<int> sources;
    for (const CatalogColumnDef& d : defs) {
        int found = -1;
        for (size_t i = 0; i < reply.columns.size() && found < 0; ++i)
            if (strcasecmp(columnKey(reply.columns[i]).c_str(), d.name) == 0) found = static_cast<int>(i);
        sources.push_back(found);
    }
    return sources;
}

// The values of one reply row for the defined columns, each taken from the reply column of its name; a
// column the reply lacks, and a cell the row lacks, read as null.
Cells valuesByLabel(const ReplyRow& row, const std::vector<int>& sources) {
    Cells values;
    for (int source : sources)
        values.push_back(source < 0 ? std::nullopt : replyCellText(row, static_cast<size_t>(source)));
    return values;
}

// ---- SQLColumns rewriting -------------------------------------------------------------------------------

// The catalog column of the declared lengths, which servers older than them lack.
constexpr char kMaxLengthColumn[] = "MAXLENGTH";

// True when the last diagnostic record names the word (a refusal of the column it names).
bool refusalNames(const OdbcDiagArea& diag, const char* word) {
    OdbcDiagRecord last;
    return diag.get(diag.count(), last) && last.message.find(word) != std::string::npos;
}

// Gives the reply of the SQLColumns query the defined types and nullability, and fills each row's ODBC
// values from its engine type name.
void rewriteColumnsReply(ReplyResultSet& r) {
    if (r.columns.size() < std::size(kColumnsColumns)) return;
    for (size_t i = 0; i < std::size(kColumnsColumns); ++i) {
        const CatalogColumnDef& d = kColumnsColumns[i];
        ReplyColumn& c = r.columns[i];
        if (c.sqlType != d.sqlType) {
            c.sqlType = d.sqlType;
            c.columnType = sqlTypeName(d.sqlType);
            c.maxLength = d.size;
        }
        c.nullable = d.nullable;
    }
    int32_t ordinal = 0;
    std::optional<std::string> table;
    for (ReplyRow& row : r.rows) {
        // A short row is completed with null cells, so that no cell is read or written past its end.
        while (row.cells.size() < r.columns.size()) {
            ReplyCell cell;
            cell.id = r.columns[row.cells.size()].id;
            cell.isNull = true;
            row.cells.push_back(std::move(cell));
        }
        auto& cells = row.cells;
        const std::optional<std::string> typeName = replyCellText(row, kColTypeName);
        const SQLSMALLINT code = typeName ? sqlTypeFromName(*typeName) : 0;
        setReplyCellInt(cells[kColDataType], code);
        // SQL_DATA_TYPE and SQL_DATETIME_SUB as SQLGetTypeInfo gives them: the datetime types are
        // SQL_DATETIME with their subcode, every other type its own code.
        const OdbcTypeRow& type = odbcTypeByCode(code);
        setReplyCellInt(cells[kColSqlDataType], type.typeInfo ? type.typeInfo->sqlDataType : code);
        if (type.typeInfo && type.typeInfo->dateTimeSub)
            setReplyCellInt(cells[kColDateTimeSub], *type.typeInfo->dateTimeSub);
        const OdbcColumnsValues& v = type.catalogColumns;
        if (code == SQL_VARCHAR) {
            // As wide as it was declared, as a result column of it is described.
            const std::optional<std::string> maxLength = replyCellText(row, kColMaxLength);
            const int32_t size = varcharColumnSize(maxLength ? leadingNumber(maxLength) : 0);
            setReplyCellInt(cells[kColColumnSize], size);
            setReplyCellInt(cells[kColBufferLength], size);
            setReplyCellInt(cells[kColCharOctetLength], size);
        } else {
            if (v.columnSize) setReplyCellInt(cells[kColColumnSize], *v.columnSize);
            if (v.bufferLength) setReplyCellInt(cells[kColBufferLength], *v.bufferLength);
            if (v.charOctetLength) setReplyCellInt(cells[kColCharOctetLength], *v.charOctetLength);
        }
        if (v.decimalDigits) setReplyCellInt(cells[kColDecimalDigits], *v.decimalDigits);
        if (v.numPrecRadix) setReplyCellInt(cells[kColNumPrecRadix], *v.numPrecRadix);
        // Positions count within each table, so that a query over several tables numbers each from 1.
        const std::optional<std::string> rowTable = replyCellText(row, kColTableName);
        if (ordinal == 0 || rowTable != table) {
            table = rowTable;
            ordinal = 0;
        }
        setReplyCellInt(cells[kColOrdinalPosition], ++ordinal);
        const std::optional<std::string> nullable = replyCellText(row, kColNullable);
        setReplyCellText(cells[kColIsNullable], nullable && leadingNumber(nullable) == 1 ? "YES" : "NO");
    }
    // The result has the 18 columns of its definition, whatever else the query asked for.
    r.columns.resize(std::size(kColumnsColumns));
    r.columnCount = static_cast<int32_t>(r.columns.size());
    for (ReplyRow& row : r.rows)
        if (row.cells.size() > r.columns.size()) row.cells.resize(r.columns.size());
}

// ---- Type information -----------------------------------------------------------------------------------

std::optional<std::string> number(int32_t n) {
    return std::to_string(n);
}
std::optional<std::string> number(const std::optional<int32_t>& n) {
    return n ? std::optional<std::string>(std::to_string(*n)) : std::nullopt;
}
std::optional<std::string> textOrNull(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// The row of SQLGetTypeInfo for one type.
Cells typeInfoCells(const OdbcTypeRow& type) {
    const OdbcTypeInfoRow& t = *type.typeInfo;
    return {t.typeName,
            number(type.sqlType),
            number(t.columnSize),
            textOrNull(t.literalPrefix),
            textOrNull(t.literalSuffix),
            textOrNull(t.createParams),
            number(t.nullable),
            number(t.caseSensitive),
            number(t.searchable),
            number(t.unsignedAttribute),
            number(t.fixedPrecScale),
            number(t.autoUniqueValue),
            textOrNull(t.localTypeName),
            number(t.minimumScale),
            number(t.maximumScale),
            number(t.sqlDataType),
            number(t.dateTimeSub),
            number(t.numPrecRadix),
            number(t.intervalPrecision)};
}

} // namespace

namespace odbc {

SQLRETURN tables(OdbcStatement& s, SQLCHAR* catalogText, SQLSMALLINT catalogLength, SQLCHAR* schemaText,
                 SQLSMALLINT schemaLength, SQLCHAR* tableText, SQLSMALLINT tableLength, SQLCHAR* typeText,
                 SQLSMALLINT typeLength) {
    std::optional<std::string> catalog, schema, table, type;
    const bool lengthsOk = copyName(catalogText, catalogLength, catalog) &&
                           copyName(schemaText, schemaLength, schema) &&
                           copyName(tableText, tableLength, table) && copyName(typeText, typeLength, type);
    odbcLog("SQLTables", "Enter with CatalogName=%s SchemaName=%s TableName=%s TableType=%s", shown(catalog),
            shown(schema), shown(table), shown(type));
    SQLRETURN rc;
    if (!lengthsOk) {
        rc = fail(s, DiagId::InvalidBufferLength);
    } else {
        startCatalogCall(s);
        unescapePattern(table);
        if (catalog && *catalog == "%" && isEmpty(schema) && isEmpty(table)) {
            // The list of catalogs: the one server.
            auto result = buildFixedResultSet(kCatalogResult, kTablesColumns);
            addResultRow(*result, {s.connection->server});
            rc = holdLocalResult(s, std::move(result));
        } else if (isEmpty(catalog) && isEmpty(schema) && isEmpty(table) && type && *type == "%") {
            // The list of table types.
            auto result = buildFixedResultSet(kCatalogResult, kTablesColumns);
            addResultRow(*result, {std::nullopt, std::nullopt, std::nullopt, std::string("TABLE")});
            rc = holdLocalResult(s, std::move(result));
        } else {
            CatalogQuery query;
            if (isEmpty(catalog) && schema && *schema == "%" && isEmpty(table)) {
                // The list of schemas: the owners of the tables.
                query += std::string("SELECT NULL AS TABLE_CAT, ") + "OWNER AS TABLE_SCHEM, " +
                         "NULL AS TABLE_NAME, " + "NULL AS TABLE_TYPE, " + "NULL AS REMARKS " +
                         "FROM ZDBS.TABLES";
            } else {
                query += std::string("SELECT '' AS TABLE_CAT, ") + "OWNER AS TABLE_SCHEM, " +
                         "NAME AS TABLE_NAME, " + "'TABLE' AS TABLE_TYPE, " + "'' AS REMARKS " +
                         "FROM ZDBS.TABLES";
                if (table) (query += " WHERE NAME = ").name(*table);
                odbcLog("SQLTables", "Query: %s", query.text.c_str());
            }
            rc = runCatalogQuery(s, std::move(query));
            if (SQL_SUCCEEDED(rc) && s.result) populateIrd(s);
        }
    }
    return rc;
}

SQLRETURN columns(OdbcStatement& s, SQLCHAR* catalogText, SQLSMALLINT catalogLength, SQLCHAR* schemaText,
                  SQLSMALLINT schemaLength, SQLCHAR* tableText, SQLSMALLINT tableLength, SQLCHAR* columnText,
                  SQLSMALLINT columnLength) {
    std::optional<std::string> catalog, schema, table, column;
    const bool lengthsOk =
        copyName(catalogText, catalogLength, catalog) && copyName(schemaText, schemaLength, schema) &&
        copyName(tableText, tableLength, table) && copyName(columnText, columnLength, column);
    odbcLog("SQLColumns", "Enter with CatalogName=%s, SchemaName=%s, TableName=%s, ColumnName=%s",
            shown(catalog), shown(schema), shown(table), shown(column));
    SQLRETURN rc;
    unescapePattern(table);
    unescapePattern(column);
    if (!lengthsOk) {
        rc = fail(s, DiagId::InvalidBufferLength);
    } else if (!table || table->empty()) {
        rc = fail(s, DiagId::NotImplemented);
    } else {
        startCatalogCall(s);
        // A qualified name (ZDBS.EMP) names the table after its last dot.
        const size_t dot = table->rfind('.');
        const std::string name = dot == std::string::npos ? *table : table->substr(dot + 1);
        // A server whose catalog has no MAXLENGTH column (one older than the declared lengths) refuses the
        // query that names it, naming the column: the columns are then asked without it, and a VARCHAR
        // column has the size of one of no declared length. Any other refusal is the answer.
        for (const bool maxLength : {true, false}) {
            CatalogQuery query;
            query += std::string("select '' AS TABLE_CAT, ") + "'' AS TABLE_SCHEM, " +
                     "TABLENAME AS TABLE_NAME, " + "COLNAME AS COLUMN_NAME, " + "0 AS DATA_TYPE, " +
                     "SQLTYPE AS TYPE_NAME, " + "0 AS COLUMN_SIZE, " + "0 AS BUFFER_LENGTH, " +
                     "NULL AS DECIMAL_DIGITS, " + "NULL AS NUM_PREC_RADIX, " + "NULLABLE, " +
                     "NULL AS REMARKS, " + "NULL AS COLUMN_DEF, " + "0 AS SQL_DATA_TYPE, " +
                     "NULL AS SQL_DATETIME_SUB, " + "NULL AS CHAR_OCTET_LENGTH, " +
                     "0 AS ORDINAL_POSITION, " + "'' AS IS_NULLABLE" + (maxLength ? ", MAXLENGTH " : " ") +
                     "FROM ZDBS.COLUMNS " + "WHERE TABLENAME = ";
            query.name(name);
            odbcLog("SQLColumns", "%s", query.text.c_str());
            const bool writable = query.writable;
            rc = runCatalogQuery(s, std::move(query));
            if (rc != SQL_ERROR || !maxLength || !writable || s.connection->linkDead ||
                !refusalNames(s.diag, kMaxLengthColumn))
                break;
            // The refusal of the first query is no answer of this call's, whose diagnostics it alone holds.
            clearDiagnostics(s.diag);
        }
        if (SQL_SUCCEEDED(rc) && s.result) {
            rewriteColumnsReply(*s.result);
            populateIrd(s);
        }
    }
    return rc;
}

SQLRETURN primaryKeys(OdbcStatement& s, SQLCHAR* catalogText, SQLSMALLINT catalogLength, SQLCHAR* schemaText,
                      SQLSMALLINT schemaLength, SQLCHAR* tableText, SQLSMALLINT tableLength) {
    std::optional<std::string> catalog, schema, table;
    SQLRETURN rc;
    if (!copyName(catalogText, catalogLength, catalog) || !copyName(schemaText, schemaLength, schema) ||
        !copyName(tableText, tableLength, table)) {
        rc = fail(s, DiagId::InvalidBufferLength);
    } else {
        startCatalogCall(s);
        // Only the columns of the primary key, each its own key column.
        CatalogQuery query;
        query += std::string("SELECT '' as 'TABLE_CAT', ") + "'' AS 'TABLE_SCHEM', " +
                 "TABLENAME AS 'TABLE_NAME', " + "COLNAME AS 'COLUMN_NAME', " +
                 "1 AS KEY_SEQ, NULL AS 'PK_NAME' " + "FROM ZDBS.COLUMNS";
        if (table)
            (query += " WHERE TABLENAME=").name(*table) += " AND PRIMARYKEY=1";
        else
            query += " WHERE PRIMARYKEY=1";
        rc = runCatalogQuery(s, std::move(query));
        if (SQL_SUCCEEDED(rc)) {
            auto result = buildFixedResultSet(kPrimaryKeysResult, kPrimaryKeysColumns);
            if (s.result) {
                const std::vector<int> sources = columnsByLabel(*s.result, kPrimaryKeysColumns);
                for (const ReplyRow& row : s.result->rows)
                    addResultRow(*result, valuesByLabel(row, sources));
            }
            freeResultSet(s.result);
            s.result = std::move(result);
            populateIrd(s);
        }
    }
    odbcLog("SQLPrimaryKeys", "Exit with return code = %d", rc);
    return rc;
}

SQLRETURN specialColumns(OdbcStatement& s, SQLUSMALLINT identifierType, SQLCHAR* catalogText,
                         SQLSMALLINT catalogLength, SQLCHAR* schemaText, SQLSMALLINT schemaLength,
                         SQLCHAR* tableText, SQLSMALLINT tableLength, SQLUSMALLINT, SQLUSMALLINT) {
    std::optional<std::string> catalog, schema, table;
    SQLRETURN rc;
    if (!copyName(catalogText, catalogLength, catalog) || !copyName(schemaText, schemaLength, schema) ||
        !copyName(tableText, tableLength, table)) {
        rc = fail(s, DiagId::InvalidBufferLength);
    } else if (identifierType != SQL_BEST_ROWID) {
        startCatalogCall(s);
        rc = holdLocalResult(s, buildFixedResultSet(kSpecialColumnsResult, kSpecialColumnsColumns));
    } else {
        startCatalogCall(s);
        // The key columns of the table, then the pseudo column R.
        CatalogQuery query;
        query += std::string("SELECT '' as 'SCOPE', ") + "COLNAME AS 'COLUMN_NAME', " +
                 "SQLTYPE AS 'DATA_TYPE', " + "0 AS 'COLUMN_SIZE', " + "0 AS 'BUFFER_LENGTH', " +
                 "NULL AS 'DECIMAL_DIGITS', " + "1 AS 'PSEUDO_COLUMN' " + "FROM ZDBS.COLUMNS WHERE ";
        if (table) (query += " TABLENAME=").name(*table) += " AND ";
        // A stored key column is not a pseudo column (SQL_PC_NOT_PSEUDO); the record number R is one
        // (SQL_PC_PSEUDO).
        query += std::string(" PRIMARYKEY=1") + " UNION SELECT '', 'R', 'INTEGER', 0, 0, NULL, 2";
        rc = runCatalogQuery(s, std::move(query));
        if (SQL_SUCCEEDED(rc)) {
            // The reply's cells go to the columns of their names; the type name the reply gives under
            // DATA_TYPE is the TYPE_NAME, and DATA_TYPE is its code.
            auto result = buildFixedResultSet(kSpecialColumnsResult, kSpecialColumnsColumns);
            if (s.result) {
                std::vector<int> sources = columnsByLabel(*s.result, kSpecialColumnsColumns);
                sources[kSpecialTypeName] = sources[kSpecialDataType];
                for (const ReplyRow& row : s.result->rows) {
                    Cells values = valuesByLabel(row, sources);
                    const std::optional<std::string>& typeName = values[kSpecialTypeName];
                    values[kSpecialDataType] = typeName ? number(sqlTypeFromName(*typeName)) : std::nullopt;
                    // The key and the record number R both identify the row for as long as the session
                    // lasts (a record keeps its number until it is deleted).
                    values[kSpecialScope] = number(SQL_SCOPE_SESSION);
                    addResultRow(*result, values);
                }
            }
            freeResultSet(s.result);
            s.result = std::move(result);
            populateIrd(s);
        }
    }
    odbcLog("SQLSpecialColumns", "Exit with return code = %d", rc);
    return rc;
}

SQLRETURN statistics(OdbcStatement& s, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                     SQLUSMALLINT, SQLUSMALLINT) {
    startCatalogCall(s);
    SQLRETURN rc = holdLocalResult(s, buildFixedResultSet(kStatisticsResult, kStatisticsColumns));
    odbcLog("SQLStatistics", "Exit with return code = %d", rc);
    return rc;
}

SQLRETURN getTypeInfo(OdbcStatement& s, SQLSMALLINT dataType) {
    odbcLog("SQLGetTypeInfo", "Enter with DataType %d", dataType);
    startCatalogCall(s);
    auto result = buildFixedResultSet(kTypeInfoResult, kTypeInfoColumns);
    for (const OdbcTypeRow& type : odbcTypes())
        if (type.typeInfo && (dataType == SQL_ALL_TYPES || dataType == type.sqlType))
            addResultRow(*result, typeInfoCells(type));
    SQLRETURN rc = holdLocalResult(s, std::move(result));
    return rc;
}

} // namespace odbc
