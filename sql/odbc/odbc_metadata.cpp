// Column metadata: the engine's type names as ODBC codes, populateIrd, which describes a held result's
// columns in the statement's IRD, and the entry points that read that description (SQLColAttribute,
// SQLDescribeCol, SQLNumResultCols). The IRD holds its texts in the application's character set: they are
// converted from the reply's UTF-8 once, when the IRD is filled.
#include "odbc_metadata.h"

#include "odbc_api.h"
#include "odbc_charset.h"
#include "odbc_text.h"
#include "odbc_types.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <strings.h>

namespace {

// The identifier that asks for nothing and succeeds.
constexpr SQLUSMALLINT kColAttributeNothing = 1212;

// A text field of the IRD record for an SQLColAttribute identifier; nullptr when the identifier names no
// text field.
const std::optional<std::string>* textField(const OdbcDescRecord& r, SQLUSMALLINT id) {
    switch (id) {
    case SQL_DESC_BASE_COLUMN_NAME:
        return &r.baseColumnName;
    case SQL_DESC_BASE_TABLE_NAME:
        return &r.baseTableName;
    case SQL_DESC_CATALOG_NAME:
        return &r.catalogName;
    case SQL_DESC_LABEL:
        return &r.label;
    case SQL_DESC_LITERAL_PREFIX:
        return &r.literalPrefix;
    case SQL_DESC_LITERAL_SUFFIX:
        return &r.literalSuffix;
    case SQL_DESC_LOCAL_TYPE_NAME:
        return &r.localTypeName;
    case SQL_DESC_NAME:
        return &r.name;
    case SQL_DESC_SCHEMA_NAME:
        return &r.schemaName;
    case SQL_DESC_TABLE_NAME:
        return &r.tableName;
    case SQL_DESC_TYPE_NAME:
        return &r.typeName;
    default:
        return nullptr;
    }
}

// A numeric field of the IRD record for an SQLColAttribute identifier (the 2.x identifiers 3, 4 and 5 read
// length, precision and scale); false when the identifier names no numeric field.
bool numericField(const OdbcDescRecord& r, SQLUSMALLINT id, SQLLEN& value) {
    switch (id) {
    case SQL_DESC_AUTO_UNIQUE_VALUE:
        value = r.autoUniqueValue;
        return true;
    case SQL_DESC_CASE_SENSITIVE:
        value = r.caseSensitive;
        return true;
    case SQL_DESC_CONCISE_TYPE:
        value = r.conciseType;
        return true;
    case SQL_DESC_DISPLAY_SIZE:
        value = r.displaySize;
        return true;
    case SQL_DESC_FIXED_PREC_SCALE:
        value = r.fixedPrecScale;
        return true;
    case SQL_DESC_LENGTH:
    case SQL_COLUMN_LENGTH:
        value = static_cast<SQLLEN>(r.length);
        return true;
    case SQL_DESC_NULLABLE:
        value = r.nullable;
        return true;
    case SQL_DESC_NUM_PREC_RADIX:
        value = r.numPrecRadix;
        return true;
    case SQL_DESC_OCTET_LENGTH:
        value = r.octetLength;
        return true;
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_PRECISION:
        value = r.precision;
        return true;
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE:
        value = r.scale;
        return true;
    case SQL_DESC_SEARCHABLE:
        value = r.searchable;
        return true;
    case SQL_DESC_TYPE:
        value = r.type;
        return true;
    case SQL_DESC_UNNAMED:
        value = r.unnamed;
        return true;
    case SQL_DESC_UNSIGNED:
        value = r.unsignedAttr;
        return true;
    case SQL_DESC_UPDATABLE:
        value = r.updatable;
        return true;
    default:
        return false;
    }
}

} // namespace

SQLSMALLINT sqlTypeFromName(std::string_view name) {
    const OdbcTypeRow* row = odbcTypeByEngineName(name);
    return row != nullptr ? row->sqlType : 0;
}

std::string sqlTypeName(SQLSMALLINT code) {
    return odbcTypeByCode(code).typeName;
}

namespace {

bool sameColumn(const ReplyColumn& a, const ReplyColumn& b) {
    return a.id == b.id && a.sqlType == b.sqlType && a.maxLength == b.maxLength &&
           a.precision == b.precision && a.nullable == b.nullable && a.columnName == b.columnName &&
           a.columnLabel == b.columnLabel && a.tableName == b.tableName && a.columnType == b.columnType;
}

} // namespace

void populateIrd(OdbcStatement& s) {
    odbcLog("populateIrd", "Enter");
    OdbcDescriptor& ird = *s.ird;
    static const std::vector<ReplyColumn> kNoColumns;
    const std::vector<ReplyColumn>& source = s.result ? s.result->columns : kNoColumns;
    // The records depend on nothing but the columns and the application's character set, and nothing else
    // writes them: a statement run again with the same columns finds them written already (the log tells
    // the same steps either way).
    std::string charset = applicationCharset();
    if (s.irdSource && s.irdSource->charset == charset &&
        std::equal(source.begin(), source.end(), s.irdSource->columns.begin(), s.irdSource->columns.end(),
                   sameColumn)) {
        odbcLog("populateIrd", "Number of allocated records %d", static_cast<int>(ird.count));
        for (int i = 0; i < ird.count; ++i)
            odbcLog("populateIrd", "i=%d", i);
        odbcLog("populateIrd", "Exit");
        return;
    }
    s.irdSource.reset();
    clearDescriptorRecords(ird);
    const size_t columns = source.size();
    const int n =
        columns > static_cast<size_t>(kMaxDescRecords) ? kMaxDescRecords : static_cast<int>(columns);
    if (resizeDescriptorRecords(ird, n) != kResizeOk) throw std::bad_alloc();
    odbcLog("populateIrd", "Number of allocated records %d", n);
    for (int i = 0; i < n; ++i) {
        odbcLog("populateIrd", "i=%d", i);
        const ReplyColumn& column = s.result->columns[static_cast<size_t>(i)];
        OdbcDescRecord& r = ird.record(i + 1);
        const auto type = static_cast<SQLSMALLINT>(column.sqlType);
        const OdbcColumnDescription& t = odbcTypeByCode(type).column;
        const char* typeName = odbcTypeByCode(type).typeName;
        setRecordSqlType(r, type);
        // A VARCHAR column is as wide as the engine declares it (a VARCHAR(n) column's n, 255 without one);
        // the sizes of every other type are the type's own, never the reply's maxLength.
        const bool varchar = type == SQL_VARCHAR;
        const int32_t varcharSize = varcharColumnSize(column.maxLength);
        const std::string columnName = replyToApplication(column.columnName);
        const std::string label = replyToApplication(column.columnLabel);
        r.autoUniqueValue = 0;
        r.baseColumnName = columnName;
        r.baseTableName = replyToApplication(column.tableName);
        r.caseSensitive = t.caseSensitive;
        r.catalogName = "";
        r.dataPtr = nullptr;
        r.datetimeIntervalPrecision = 0;
        r.displaySize = varchar ? varcharSize : t.displaySize;
        r.fixedPrecScale = 0;
        r.indicatorPtr = nullptr;
        r.length = static_cast<SQLULEN>(varchar ? varcharSize : t.columnSize);
        r.literalPrefix = t.literalPrefix;
        r.literalSuffix = t.literalSuffix;
        r.localTypeName = typeName;
        r.name = label.empty() ? columnName : label;
        // The title a tool shows over the column: its alias when the statement gave one, else its name.
        r.label = r.name;
        r.nullable = column.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
        r.numPrecRadix = t.radix;
        r.octetLength = varchar ? varcharSize : t.octetLength;
        r.octetLengthPtr = nullptr;
        r.parameterType = 0;
        r.precision = t.precision;
        r.rowver = 0;
        r.scale = t.scale;
        r.schemaName = "";
        r.searchable = t.searchable;
        r.tableName = r.baseTableName;
        r.typeName = typeName;
        r.unnamed = r.name->empty() ? SQL_UNNAMED : SQL_NAMED;
        r.unsignedAttr = t.unsignedAttr;
        r.updatable = SQL_ATTR_READWRITE_UNKNOWN;
    }
    s.irdSource = IrdSource{std::move(charset), source};
    odbcLog("populateIrd", "Exit");
}

namespace {

// True when a statement text is a query: its first word (after blanks and opening parentheses) is SELECT.
// Such a statement changes nothing when it runs.
bool isQueryText(std::string_view text) {
    size_t i = text.find_first_not_of(" \t\r\n(");
    return i != std::string_view::npos && text.size() - i >= 6 &&
           strncasecmp(text.data() + i, "SELECT", 6) == 0 &&
           (text.size() - i == 6 ||
            !(isalnum(static_cast<unsigned char>(text[i + 6])) || text[i + 6] == '_'));
}

} // namespace

void describePrepared(OdbcStatement& s) {
    if (s.result || !s.sqlText || s.describeTried || !isQueryText(*s.sqlText)) return;
    s.describeTried = true;
    // The text with NULL for every marker, asked for a block of one row. What the statement holds for its
    // own executions is kept aside and put back, and a fault only means that nothing is known before the
    // statement runs.
    std::string text;
    size_t from = 0;
    for (size_t marker : s.markers) {
        text.append(*s.sqlText, from, marker - from);
        text += " NULL ";
        from = marker + 1;
    }
    text.append(*s.sqlText, from, std::string::npos);
    StatementStateKeeper kept(s);
    s.substitutedText = std::move(text);
    s.blockFetch = true;
    s.blockNumber = 0;
    s.blockSize = 1;
    const int records = s.diag.count();
    const SQLRETURN rc = ZSqlExecute(s);
    if (rc == SQL_SUCCESS && s.result && !s.result->columns.empty()) {
        populateIrd(s);
        s.describedColumns = true;
    }
    if (s.diag.count() != records) clearDiagnostics(s.diag);
}

namespace odbc {

SQLRETURN colAttribute(OdbcStatement& s, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER charValue,
                       SQLSMALLINT bufferLength, SQLSMALLINT* length, SQLLEN* numValue) {
    odbcLog("SQLColAttribute", "Enter with ColumnNumber=%d and FieldIdentifier=%d", column, field);
    SQLRETURN rc = SQL_SUCCESS;
    describePrepared(s);
    const OdbcDescriptor& ird = *s.ird;
    if (column == 0 || column > ird.count) {
        rc = fail(s, DiagId::InvalidDescriptorIndex);
    } else if (field == SQL_DESC_COUNT) {
        if (numValue != nullptr) *numValue = ird.count;
    } else if (field == kColAttributeNothing) {
        // Asks for nothing.
    } else {
        const OdbcDescRecord& r = ird.record(column);
        SQLLEN value = 0;
        if (const std::optional<std::string>* t = textField(r, field)) {
            if (bufferLength < 0) {
                rc = fail(s, DiagId::InvalidBufferLength);
            } else if (copyStringOut(charValue, bufferLength, length, t->value_or(std::string()))) {
                post(s, DiagId::StringTruncated);
                rc = SQL_SUCCESS_WITH_INFO;
            }
        } else if (numericField(r, field, value)) {
            if (numValue != nullptr) *numValue = value;
        } else {
            rc = fail(s, DiagId::InvalidDescriptorField);
        }
    }
    return rc;
}

SQLRETURN describeCol(OdbcStatement& s, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                      SQLSMALLINT* nameLength, SQLSMALLINT* dataType, SQLULEN* columnSize,
                      SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
    odbcLog("SQLDescribeCol", "Enter ColumnNumber=%d", column);
    SQLRETURN rc = SQL_SUCCESS;
    describePrepared(s);
    const OdbcDescriptor& ird = *s.ird;
    if (column == 0 || column > ird.count) {
        rc = fail(s, DiagId::ColumnOutOfRange);
    } else if (bufferLength < 0) {
        rc = fail(s, DiagId::InvalidBufferLength);
    } else {
        const OdbcDescRecord& r = ird.record(column);
        if (copyStringOut(name, bufferLength, nameLength, r.name.value_or(std::string()))) {
            post(s, DiagId::StringTruncated);
            rc = SQL_SUCCESS_WITH_INFO;
        }
        if (dataType != nullptr) *dataType = r.conciseType;
        if (columnSize != nullptr) *columnSize = r.length;
        if (decimalDigits != nullptr) *decimalDigits = r.scale;
        if (nullable != nullptr) *nullable = r.nullable;
    }
    return rc;
}

SQLRETURN numResultCols(OdbcStatement& s, SQLSMALLINT* count) {
    describePrepared(s);
    if (count != nullptr)
        *count = s.result             ? static_cast<SQLSMALLINT>(s.result->columnCount)
                 : s.describedColumns ? s.ird->count
                                      : 0;
    odbcLog("SQLNumResultCols", "Exit");
    return SQL_SUCCESS;
}

} // namespace odbc
