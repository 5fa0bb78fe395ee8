// The table definition statements CREATE TABLE, DROP TABLE and ALTER TABLE. CREATE TABLE also carries the
// two checks the parser runs while it reduces the statement: attaching table-level PRIMARY KEY and
// FOREIGN KEY clauses to their column definitions, and this system's key rules (no self reference, a
// VARCHAR primary key, at most one primary-key column). ALTER TABLE is parsed but not carried out.
#pragma once

#include "zsqlstatements.h"

class ZSQLType;

class ZSQLStmtCreateTable : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::CreateTable; }
    static constexpr const char* kUnknownPrimaryKeyMessage = "Primary key specified for unknown column '%s'.";
    static constexpr const char* kUnknownForeignKeyMessage = "Foreign key specified for unknown column '%s'.";
    static constexpr const char* kUnknownConstraintMessage = "Constraint specified for unknown column '%s'.";
    static constexpr const char* kSelfReferenceMessage = "A table cannot be declared to reference itself.";
    static constexpr const char* kKeyTypeMessage = "A ZARNsql primary key column must be VARCHAR.";
    static constexpr const char* kTwoKeysMessage =
        "A ZARNsql table cannot have more than one primary key column.";

    ZSQLStmtCreateTable() = default;
    ZSQLStmtCreateTable(const ZSQLStmtCreateTable&) = delete;
    ~ZSQLStmtCreateTable() override;

    void SetTableName(const CStringBuffer& name) { table.assign(name); }
    void GetTableName(CStringBuffer& out) const { out.assign(table); }
    // Takes the list over.
    void SetColumns(ZSQLList<ZSQLColumnElement*>* list) { columns = list; }
    ZSQLList<ZSQLColumnElement*>* GetColumns() const { return columns; }
    void SetIfNotExists(bool value) { ifNotExists = value; }
    bool IfNotExists() const { return ifNotExists; }
    // Merges options (may be NULL; it stays the caller's) into the statement's own, then fills in the
    // default location when none was given.
    void SetOptions(const ZSQLWithOptions* options);
    void GetLocation(CStringBuffer& out) const { options.GetLocation(out); }
    void GetCharset(CStringBuffer& out) const { options.GetCharset(out); }
    bool HasCharset() const { return options.HasCharset(); }
    bool HasPrimaryKeyColumn() const { return primaryKeyColumn.length() > 0; }
    void GetPrimaryKeyColumn(CStringBuffer& out) const { out.assign(primaryKeyColumn); }

    // Attaches each table-level constraint of the list to the column definition it names, beside what the
    // definition's own constraint says (its NOT NULL and default stay). False with a message in error for
    // a constraint on an unknown column. The list and its constraints stay the caller's.
    bool ApplyConstraints(const ZSQLList<ZSQLColumnConstraint*>* constraints, CStringBuffer& error);
    // The key rules; records the primary-key column. False with a message in error.
    bool CheckKeys(CStringBuffer& error);

protected:
    CStringBuffer table{128};
    CStringBuffer primaryKeyColumn{128};
    ZSQLWithOptions options;
    ZSQLList<ZSQLColumnElement*>* columns = nullptr;
    bool ifNotExists = false;
};

class ZSQLStmtDropTable : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::DropTable; }
    ZSQLStmtDropTable() = default;
    ~ZSQLStmtDropTable() override = default;

    void SetTableName(const CStringBuffer& name) { table.assign(name); }
    void GetTableName(CStringBuffer& out) const { out.assign(table); }
    void SetIfExists(bool value) { ifExists = value; }
    bool IfExists() const { return ifExists; }

protected:
    CStringBuffer table{128};
    bool ifExists = false;
};

// ALTER TABLE t ADD | ALTER | DROP [COLUMN] ...; action 1 ADD COLUMN, 2 ALTER COLUMN, 3 DROP COLUMN,
// 4 ALTER COLUMN ... DROP DEFAULT (ZSQLAlterAction).
class ZSQLStmtAlterTable : public virtual ZSQLStatement {
public:
    ZSQLStmtAlterTable() = default;
    ZSQLStmtAlterTable(const ZSQLStmtAlterTable&) = delete;
    // Deletes table, column and definition; the default value only when it is not the one the
    // definition's constraint owns, so every default is freed exactly once.
    ~ZSQLStmtAlterTable() override;

    void SetTable(ZSQLTableRef* value) { table = value; }
    void SetObjectKind(int value) { objectKind = value; }
    void SetAction(int value) { action = value; }
    // Stores the column and copies its column name.
    void SetColumn(ZSQLColumnRef* value);
    // ADD COLUMN: takes the definition over and copies its name, type, nullable, primary key and default
    // value. NULL: nothing.
    void SetDefinition(ZSQLColumnElement* value);

    ZSQLTableRef* GetTable() const { return table; }
    ZSQLColumnRef* GetColumn() const { return column; }
    ZSQLColumnElement* GetDefinition() const { return definition; }
    int GetObjectKind() const { return objectKind; }
    int GetAction() const { return action; }
    void GetColumnName(CStringBuffer& out) const { out.assign(columnName); }

    // Set directly by the parser.
    ZSQLOptionalPtr<ZSQLType> type{false};
    ZSQLOptionalFlag nullable{true};
    ZSQLOptionalFlag primaryKey{false};
    ZSQLOptionalFlag ifExists{false};
    ZSQLOptionalPtr<ZSQLScalar> defaultValue{true};

protected:
    ZSQLTableRef* table = nullptr;
    ZSQLColumnRef* column = nullptr;
    ZSQLColumnElement* definition = nullptr;
    int objectKind = 0;
    int action = 0;
    CStringBuffer columnName{128};
};
