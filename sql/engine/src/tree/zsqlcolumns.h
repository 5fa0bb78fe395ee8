// Column references, column definitions and column constraints.
//
// ZSQLColumnRef is a column as a statement mentions it; the parser fills its name parts, column resolution
// fills in what the kernel knows about the field (table, field number, type, flags), execution reads
// both. ZSQLColumnElement is one column definition of CREATE TABLE or ALTER TABLE ADD, and
// ZSQLColumnConstraint what a definition or a table-level PRIMARY KEY or FOREIGN KEY clause says about a
// column. None of them checks anything.
#pragma once

#include "zdbsrtl64.h"
#include "zsqlscalars.h"

class ZSQLType;

class ZSQLColumnRef : public virtual ZSQLItemRef, public virtual ZSQLScalar {
public:
    // Field number of the row-identifier pseudo column "R", and its kernel type.
    static constexpr int kRowIdFieldNumber = -99;
    static constexpr int kRowIdType = ZDB_TYPE_INTEGER;

    ZSQLColumnRef() = default;
    // A column for a field of a table: SetColumnName(fieldName).
    explicit ZSQLColumnRef(const char* fieldName);
    // Copies column, table, qualifierAsWritten, subfield, field number, type, flags, the quoted-name flag
    // and the qualifier. The name as written, the alias, the null flag and the kind start empty.
    ZSQLColumnRef(const ZSQLColumnRef& other);
    ~ZSQLColumnRef() override = default;
    ZSQLColumnRef* AsColumnRef() override { return this; }

    // Sets the column name: the name as written becomes the node's name, and the column field the name
    // normalised by the kernel.
    void SetColumnName(const char* value);
    void GetColumnName(CStringBuffer& out) const { out.assign(column); }
    const char* GetColumnNamePtr() const { return column.c_str(); }
    // The column name equals value, ignoring case.
    bool NameEquals(const char* value) const;

    void GetTableName(CStringBuffer& out) const { out.assign(table); }
    const char* GetTableNamePtr() const { return table.c_str(); }
    void SetTableName(const char* value) { table.set(value, -1); }
    void GetQualifierAsWritten(CStringBuffer& out) const { out.assign(qualifierAsWritten); }
    const char* GetQualifierAsWrittenPtr() const { return qualifierAsWritten.c_str(); }
    void SetQualifierAsWritten(const char* value) { qualifierAsWritten.set(value, -1); }

    int GetSubfield() const { return subfield; }
    void SetSubfield(int value) { subfield = value; }
    int GetFieldNumber() const { return fieldNumber; }
    void SetFieldNumber(int value) { fieldNumber = value; }
    int GetType() const { return type; }
    void SetType(int value) { type = value; }
    int GetFlags() const { return flags; }
    void SetFlags(int value) { flags = value; }
    bool IsQuotedName() const { return quotedName; }
    void SetQuotedName(bool value) { quotedName = value; }

protected:
    CStringBuffer column{256};
    CStringBuffer table{256};
    CStringBuffer qualifierAsWritten{256};
    int subfield = 0;
    int fieldNumber = 0;
    int type = 0;
    int flags = 0;
    bool quotedName = false;
};

// What a column definition or a table-level key clause says about a column.
class ZSQLColumnConstraint {
public:
    ZSQLColumnConstraint() = default;
    ZSQLColumnConstraint(const ZSQLColumnConstraint&) = delete;
    ZSQLColumnConstraint& operator=(const ZSQLColumnConstraint&) = delete;
    virtual ~ZSQLColumnConstraint() = default;

    // Sets the referenced table and column and both actions from rules (ON UPDATE in the high byte,
    // ON DELETE in the low byte, 0 when no action is written); an action outside 1..5 becomes 1.
    void SetReference(const char* refTableName, const char* refColumnName, int rules);
    // True only when both the referenced table and column are known.
    bool HasReference() const;
    void GetRefTable(CStringBuffer& out) const { out.assign(refTable); }
    void GetRefColumn(CStringBuffer& out) const { out.assign(refColumn); }
    int GetDeleteRule() const { return deleteRule; }
    int GetUpdateRule() const { return updateRule; }
    void SetColumn(const char* value) { column.set(value, -1); }
    void GetColumn(CStringBuffer& out) const { out.assign(column); }
    // Takes over what other says: nullable and primary key when set, a copy of its default value when it
    // has one, and always its actions, column and reference. NULL: nothing.
    void MergeFrom(const ZSQLColumnConstraint* other);
    // True when the primary-key flag is set and true.
    bool IsPrimaryKey() const { return primaryKey.isSet() && primaryKey.get(); }

    // Set directly by the parser.
    ZSQLOptionalFlag nullable{true};
    ZSQLOptionalFlag primaryKey{false};
    ZSQLOptionalPtr<ZSQLScalar> defaultValue{true};

protected:
    int deleteRule = 1;
    int updateRule = 1;
    CStringBuffer column{64};
    CStringBuffer refTable{64};
    CStringBuffer refColumn{64};
};

// One column definition. The type is one of the shared type nodes and never owned; the constraint is.
class ZSQLColumnElement : public virtual ZSQLItemRef {
public:
    ZSQLColumnElement(ZSQLType* columnType, const CStringBuffer& name);
    ZSQLColumnElement(const ZSQLColumnElement&) = delete;
    ~ZSQLColumnElement() override;

    void GetColumnName(CStringBuffer& out) const { out.assign(columnName); }
    const char* GetColumnNamePtr() const { return columnName.c_str(); }
    ZSQLType* GetType() const { return type; }
    ZSQLColumnConstraint* GetConstraint() const { return constraint; }
    // Deletes the current constraint unless it is value, then stores value (NULL allowed).
    void SetConstraint(ZSQLColumnConstraint* value);
    // True without a constraint, else the value of its nullable flag (true unless NOT NULL was written).
    bool IsNullable() const;
    // The n of VARCHAR(n): the most characters a value of the column may have; 0 when none was written.
    int32_t GetDeclaredLength() const { return declaredLength; }
    void SetDeclaredLength(int32_t value) { declaredLength = value > 0 ? value : 0; }

protected:
    CStringBuffer columnName{256};
    ZSQLType* type = nullptr;
    ZSQLColumnConstraint* constraint = nullptr;
    int32_t declaredLength = 0;
};
