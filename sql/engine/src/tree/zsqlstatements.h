// The statement classes other than SELECT and the table definitions: UPDATE, DELETE, INSERT, SET OBJECT,
// GET OBJECT, COMMIT, ROLLBACK, SET PROPERTY, GET PROPERTY, GRANT and REVOKE. They are plain holders: the
// parser or an entry point fills them, validation and execution read them. Pointer fields are NULL until
// set and owned by the statement; setters store what they are given without deleting what was there.
#pragma once

#include "zsqlselect.h"

class ZARNFieldInfo;
class ZSQLAssignment;

// UPDATE t SET ... [WHERE ...]
class ZSQLStmtUpdate : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::Update; }
    ZSQLStmtUpdate(ZSQLTableRef* table, ZSQLList<ZSQLAssignment*>* assignments, ZSQLCondition* where);
    ZSQLStmtUpdate(const ZSQLStmtUpdate&) = delete;
    ~ZSQLStmtUpdate() override;

    ZSQLTableRef* GetTable() const { return table; }
    ZSQLCondition* GetWhere() const { return where; }
    // 0 when there is no list.
    int GetAssignmentCount() const;
    // NULL for an index below 0 or not below the count.
    ZSQLAssignment* GetAssignment(int index) const;

protected:
    ZSQLTableRef* table = nullptr;
    ZSQLCondition* where = nullptr;
    ZSQLList<ZSQLAssignment*>* assignments = nullptr;
};

// DELETE FROM t [WHERE ...]
class ZSQLStmtDelete : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::Delete; }
    ZSQLStmtDelete(ZSQLTableRef* table, ZSQLCondition* where);
    ZSQLStmtDelete(const ZSQLStmtDelete&) = delete;
    ~ZSQLStmtDelete() override;

    ZSQLTableRef* GetTable() const { return table; }
    ZSQLCondition* GetWhere() const { return where; }

protected:
    ZSQLTableRef* table = nullptr;
    ZSQLCondition* where = nullptr;
};

// INSERT [IGNORE] INTO t [(columns)] VALUES (...) | SELECT ...
class ZSQLStmtInsert : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::Insert; }
    ZSQLStmtInsert() = default;
    ZSQLStmtInsert(const ZSQLStmtInsert&) = delete;
    ~ZSQLStmtInsert() override;

    void SetTable(ZSQLTableRef* value) { table = value; }
    void SetColumns(ZSQLList<ZSQLColumnRef*>* value) { columns = value; }
    void SetValues(ZSQLList<ZSQLScalar*>* value) { values = value; }
    void SetIgnore(bool value) { ignore = value; }
    // Stores the SELECT and clears its top-level flag.
    void SetSubselect(ZSQLStmtSelect* value);

    ZSQLTableRef* GetTable() const { return table; }
    ZSQLStmtSelect* GetSubselect() const { return subselect; }
    bool IsIgnore() const { return ignore; }
    int GetColumnCount() const { return columns != nullptr ? columns->count() : 0; }
    int GetValueCount() const { return values != nullptr ? values->count() : 0; }
    ZSQLColumnRef* GetColumn(int index) const { return columns != nullptr ? columns->get(index) : nullptr; }
    ZSQLScalar* GetValue(int index) const { return values != nullptr ? values->get(index) : nullptr; }
    // For 0 <= index < GetValueCount(): when the value at index is not already newValue, newValue takes its
    // place and the old value is deleted. Any other index changes nothing.
    void ReplaceValue(int index, ZSQLScalar* newValue);

    // The target field of each value position, an array from zfxAlloc that the statement frees. Setting a
    // map frees the current one first.
    void SetFieldMap(ZARNFieldInfo** map, int count);
    ZARNFieldInfo** GetFieldMap() const { return fieldMap; }
    int GetFieldMapCount() const { return fieldMapCount; }
    void FreeFieldMap();

protected:
    ZSQLTableRef* table = nullptr;
    ZSQLList<ZSQLColumnRef*>* columns = nullptr;
    ZSQLList<ZSQLScalar*>* values = nullptr;
    bool ignore = false;
    ZSQLStmtSelect* subselect = nullptr;
    ZARNFieldInfo** fieldMap = nullptr;
    int fieldMapCount = 0;
};

// UPDATE t SET OBJECT (column, 'file=...' | 'data=...' | 'data[base64]=...') WHERE ..., and the
// sqlsetobject entry point.
class ZSQLStmtSetObject : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::SetObject; }
    ZSQLStmtSetObject() = default;
    ZSQLStmtSetObject(const ZSQLStmtSetObject&) = delete;
    ~ZSQLStmtSetObject() override;

    // Stores the table and copies its name into the table name.
    void SetTable(ZSQLTableRef* value);
    // The entry-point form: table name, column, record and part number; no table reference.
    void SetTarget(const CStringBuffer& name, ZSQLColumnRef* targetColumn, int record, int part);
    void SetColumn(ZSQLColumnRef* value) { column = value; }
    ZSQLColumnRef* GetColumn() const { return column; }
    void SetWhere(ZSQLCondition* value) { where = value; }
    ZSQLCondition* GetWhere() const { return where; }
    ZSQLTableRef* GetTable() const { return table; }
    void GetTableName(CStringBuffer& out) const { out.assign(tableName); }
    int GetRecordNumber() const { return recordNumber; }
    int GetPartNumber() const { return partNumber; }
    void SetFileName(const CStringBuffer& value) { fileName.assign(value); }
    void GetFileName(CStringBuffer& out) const { out.assign(fileName); }
    // Stores the inline value: with a non-empty encoding and text the text is decoded as base64 and the
    // bytes are stored; otherwise the text as it stands. NULL counts as empty.
    void SetData(const char* value, const char* encoding);
    // The data buffer (its length counts every byte, zero bytes included), NULL when it is empty.
    const CStringBuffer* GetData() const { return data.length() > 0 ? &data : nullptr; }

protected:
    ZSQLTableRef* table = nullptr;
    CStringBuffer tableName{64};
    ZSQLColumnRef* column = nullptr;
    ZSQLCondition* where = nullptr;
    int recordNumber = 0;
    int partNumber = 0;
    CStringBuffer data;
    CStringBuffer fileName;
};

// GET OBJECT = 'key'; the fetch key is the statement's text.
class ZSQLStmtGetObject : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::GetObject; }
    ZSQLStmtGetObject() = default;
    ~ZSQLStmtGetObject() override = default;
};

// COMMIT [WORK]
class ZSQLStmtCommit : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::Commit; }
    ZSQLStmtCommit() = default;
    ~ZSQLStmtCommit() override = default;
};

// ROLLBACK [WORK]
class ZSQLStmtRollback : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::Rollback; }
    ZSQLStmtRollback() = default;
    ~ZSQLStmtRollback() override = default;
};

// The property statements; the value of SET is the statement's text.
class ZSQLStmtProperty : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::Property; }
    explicit ZSQLStmtProperty(const CStringBuffer& propertyName) { name.assign(propertyName); }
    ~ZSQLStmtProperty() override = default;
    void GetName(CStringBuffer& out) const { out.assign(name); }

protected:
    CStringBuffer name;
};

// SET PROPERTY name = value
class ZSQLStmtSet : public virtual ZSQLStmtProperty {
public:
    explicit ZSQLStmtSet(const CStringBuffer& propertyName) : ZSQLStmtProperty(propertyName) {}
    ~ZSQLStmtSet() override = default;
};

// GET PROPERTY name
class ZSQLStmtGet : public virtual ZSQLStmtProperty {
public:
    explicit ZSQLStmtGet(const CStringBuffer& propertyName) : ZSQLStmtProperty(propertyName) {}
    ~ZSQLStmtGet() override = default;
};

// GRANT ALL|READ PRIVILEGES [(columns)] ON t TO user, REVOKE ALL|WRITE PRIVILEGES [(columns)] ON t FROM user
class ZSQLStmtPrivileges : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::Privileges; }
    // kind is the privilege word: 1 ALL, 0 READ or WRITE (ZSQLPrivilegeKind). The statement copies the
    // table item's name and the user node's text and keeps neither node; it takes over columns.
    ZSQLStmtPrivileges(bool grant, int kind, ZSQLList<ZSQLColumnRef*>* columns, const ZSQLItemRef* tableItem,
                       const ZSQLExpression* userNode);
    ZSQLStmtPrivileges(const ZSQLStmtPrivileges&) = delete;
    ~ZSQLStmtPrivileges() override;

    bool IsGrant() const { return grant; }
    bool IsRevoke() const { return !grant; }
    bool IsRestricted() const { return restricted; }
    ZSQLList<ZSQLColumnRef*>* GetColumns() const { return columns; }
    void GetTable(CStringBuffer& out) const { out.assign(table); }
    void GetUser(CStringBuffer& out) const { out.assign(user); }
    // "ALL", "SEL", "NONE" or empty.
    void GetRights(CStringBuffer& out) const { out.assign(rights); }

protected:
    bool grant = false;
    bool restricted = false;
    CStringBuffer table{128};
    CStringBuffer user{128};
    CStringBuffer rights{64};
    ZSQLList<ZSQLColumnRef*>* columns = nullptr;
};
