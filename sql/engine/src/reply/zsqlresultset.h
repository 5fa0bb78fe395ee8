// The result-set model of a query and the XML it is written as: the result description
// (ZSQLResultSetMetaData with one ZSQLResultSetColumn per output column), the row element of one fetched
// row and the row-count reply of INSERT, UPDATE and DELETE.
//
// Every document begins with the filter's declaration line and ends its lines with CR LF; attribute values
// are XML-escaped here, column values arrive already formatted by the row fetch (paragraphs, escaping,
// base64, fetch keys) and are inserted as they are.
#pragma once

#include <vector>

#include "CStringBuffer.h"
#include "zsqlexpression.h"
#include "zsqlrowdata.h"
#include "zdbsrtl64.h"
#include "zsqltypes.h"

class ZSQLReply;
class ZSQLScalar;
class ZSQLStmtSelect;
class ZSQLRowData;
class ZARNFieldInfo;

// One output column of a result.
class ZSQLResultSetColumn {
public:
    ZSQLResultSetColumn() = default;
    // Described from a select item (column reference, function reference or literal).
    explicit ZSQLResultSetColumn(ZSQLScalar* item);
    // Described from a field of a table (a select without select list).
    explicit ZSQLResultSetColumn(ZARNFieldInfo* field);
    ZSQLResultSetColumn(const ZSQLResultSetColumn&) = delete;
    ZSQLResultSetColumn& operator=(const ZSQLResultSetColumn&) = delete;
    virtual ~ZSQLResultSetColumn() = default;

    // Kernel type code to SQL type (zsqltypes.h): name, maxLength and precision (scale untouched); a code
    // without an SQL type of its own is described as VARCHAR.
    void SetTypeCode(int code);
    // SQL type name to kernel code; unknown names are stored as "VARCHAR".
    void SetTypeName(const char* name);
    // A VARCHAR column of a field created as VARCHAR(n) is described with maxLength n: the column of a
    // select item that is the field itself, or its MIN or MAX. Nothing changes for any other column.
    void TakeDeclaredLength(ZSQLStmtSelect* select, ZSQLScalar* item);
    // The same for a column described from a field.
    void TakeDeclaredLength(ZARNFieldInfo* field);
    void SetLabel(const char* value) { label.set(value, -1); }
    void SetColumnName(const char* value) { columnName.set(value, -1); }
    void SetTableName(const char* value) { tableName.set(value, -1); }
    void SetNullable(bool value) { isNullable = value; }
    void SetID(int value) { id = value; }
    int GetID() const { return id; }
    int GetTypeCode() const { return typeCode; }
    const char* GetTypeName() const { return typeName.c_str(); }
    const char* GetColumnName() const { return columnName.c_str(); }
    const char* GetTableName() const { return tableName.c_str(); }
    bool IsNullable() const { return isNullable; }
    int GetPrecision() const { return precision; }

    // out = one ColumnMetaData element and CR LF; tableOverride (when not NULL) stands for the table name.
    void WriteXml(ZSQLReply& reply, CStringBuffer& out, const char* tableOverride = nullptr) const;

protected:
    // Name, maxLength and precision of the type.
    void SetTypeFacts(const ZSQLTypeFacts& type);

    int id = 0;
    CStringBuffer columnName{64};
    CStringBuffer label{64};
    CStringBuffer typeName{64};
    CStringBuffer tableName{64};
    bool isNullable = true;
    int precision = 0;
    int maxLength = 0;
    int typeCode = ZDB_TYPE_PHRASE;
    bool isSerial = false;
    bool isPrimaryKey = false;
    bool isUnique = false;
    bool hasDefault = false;
    CStringBuffer defaultValue{64};
    int scale = 0;
};

// The description of a result: statement type, columns, row count. One per call, kept by the filter.
class ZSQLResultSetMetaData {
public:
    ZSQLResultSetMetaData();
    ZSQLResultSetMetaData(const ZSQLResultSetMetaData&) = delete;
    ZSQLResultSetMetaData& operator=(const ZSQLResultSetMetaData&) = delete;
    virtual ~ZSQLResultSetMetaData();

    void SetEncoding(const char* name) {
        encoding.set(name, -1);
        ++changes;
    }
    const char* GetEncoding() const { return encoding.c_str(); }
    // Takes the column over; its ID becomes its 1-based position.
    void AddColumn(ZSQLResultSetColumn* column);
    ZSQLResultSetColumn* GetColumn(int index) const { return columns.get(index); }
    int GetColumnCount() const { return columns.count(); }
    // The row count never leaves the int range: additions saturate.
    void AddRowCount(int n);
    int GetRowCount() const { return rowCount; }
    void SetRowCount(int n) {
        rowCount = n;
        ++changes;
    }
    void SetUnion(bool value) {
        isUnion = value;
        ++changes;
    }
    // Counts the changes made through the setters above (columns do not change once added), so that a
    // written head can be known to still hold without writing it again.
    unsigned Changes() const { return changes; }
    // out = the ResultSetMetaData element with its columns (a union names every table "UNION_RESULT").
    void WriteXml(ZSQLReply& reply, CStringBuffer& out) const;
    // The same element appended to out; countAt and countEnd (when not NULL) receive where the digits of
    // the row count stand in out.
    void AppendXml(ZSQLReply& reply, CStringBuffer& out, int* countAt = nullptr,
                   int* countEnd = nullptr) const;

protected:
    CStringBuffer encoding{64};
    CStringBuffer statementType{64};
    ZSQLList<ZSQLResultSetColumn*> columns;
    int rowCount = 0;
    bool isUnion = false;
    unsigned changes = 0;
};

// What the row element of one column needs to know about it.
struct ZSQLColumnInfo {
    int type = 3;
    int flags = 0;
    int fieldNumber = 0;
    const char* tableName = ""; // for a fetch key made here
};

// The type, flags, field number and table of output column i of select, as the row writer reads them
// (md supplies the type of columns that are neither columns nor literals, such as COUNT(*)).
ZSQLColumnInfo ZSQLDescribeOutputColumn(ZSQLReply& reply, ZSQLStmtSelect* select, ZSQLResultSetMetaData* md,
                                        int i, const char* source);

// The column descriptions of the rows of one block, made at the first row that needs each (the select and
// its description do not change while a block is written), so that a row does not ask for them again.
// At the debug log level they are not kept: every row's descriptions are made, and logged, anew.
struct ZSQLColumnCache {
    std::vector<ZSQLColumnInfo> columns;
    std::vector<bool> made;
};

// Appends the Row element of row, numbered rowNumber, to out. selectBlob and selectText are the session's
// large-value settings; the column descriptions come from select (and md), or from cache when given.
void ZSQLWriteResultRow(ZSQLReply& reply, CStringBuffer& out, ZSQLRowData* row, int rowNumber,
                        ZSQLStmtSelect* select, ZSQLResultSetMetaData* md, bool selectBlob, bool selectText,
                        const char* source, ZSQLColumnCache* cache = nullptr);

// Writes the row-count reply of INSERT, UPDATE and DELETE (statementType "INSERT", "UPDATE" or "DELETE")
// for tableName as the call's reply and sets the status to 1.
void ZSQLWriteRowCountReply(ZSQLReply& reply, const char* statementType, const char* tableName, int count);
