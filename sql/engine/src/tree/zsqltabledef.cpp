// CREATE TABLE (with its constraint and key checks), DROP TABLE and ALTER TABLE.
#include "zsqltabledef.h"

#include "zfxruntime.h"
#include "zsqltokens.h"
#include "zsqltype.h"

// ---- CREATE TABLE -----------------------------------------------------------------------------------------

ZSQLStmtCreateTable::~ZSQLStmtCreateTable() {
    // The column definitions and their list are owned; the name buffers and the options are
    // members and go with the object.
    if (columns != nullptr) {
        columns->deleteAll();
        zsqlDelete(columns);
    }
}

void ZSQLStmtCreateTable::SetOptions(const ZSQLWithOptions* given) {
    // Merging before defaulting keeps a location from given; only a missing one becomes
    // kDefaultLocation, and a later call with a given location still replaces it.
    options.Merge(given);
    options.SetDefaultLocation(true);
}

bool ZSQLStmtCreateTable::ApplyConstraints(const ZSQLList<ZSQLColumnConstraint*>* constraints,
                                           CStringBuffer& error) {
    // Without a list there are no table-level constraints, which counts as success.
    if (constraints == nullptr) return true;
    for (int k = 0; k < constraints->count(); k++) {
        const ZSQLColumnConstraint* constraint = constraints->get(k);
        if (constraint == nullptr) continue;
        CStringBuffer name(64);
        constraint->GetColumn(name);
        ZSQLColumnElement* definition = nullptr;
        // The name is compared without case, and the search stops at the first match, so of two
        // columns with the same name the first gets the constraint.
        for (int i = 0; columns != nullptr && i < columns->count() && definition == nullptr; i++) {
            ZSQLColumnElement* candidate = columns->get(i);
            if (candidate != nullptr && zfxStrCaseCompare(candidate->GetColumnNamePtr(), name.c_str()) == 0)
                definition = candidate;
        }
        if (definition == nullptr) {
            // The message follows what the constraint declares, and a primary key is tested before
            // a reference.
            if (constraint->IsPrimaryKey())
                error.format(kUnknownPrimaryKeyMessage, name.c_str());
            else if (constraint->HasReference())
                error.format(kUnknownForeignKeyMessage, name.c_str());
            else
                error.format(kUnknownConstraintMessage, name.c_str());
            // Constraints earlier in the list stay attached; nothing is undone on failure.
            return false;
        }
        // The definition keeps what its own constraint says (NOT NULL, a default, a reference): a table
        // constraint adds its key or its reference to it.
        auto* attached = new ZSQLColumnConstraint();
        ZSQLColumnConstraint* own = definition->GetConstraint();
        attached->MergeFrom(own);
        // With a reference, or when the definition has no constraint of its own, all of the table
        // constraint is merged in; otherwise only its primary-key and nullable flags are copied,
        // so a table PRIMARY KEY (id) leaves the default of id untouched.
        if (constraint->HasReference() || own == nullptr) {
            attached->MergeFrom(constraint);
        } else {
            if (constraint->primaryKey.isSet()) attached->primaryKey.set(constraint->primaryKey.get());
            if (constraint->nullable.isSet()) attached->nullable.set(constraint->nullable.get());
        }
        // The new constraint is handed to the definition and is not deleted here.
        definition->SetConstraint(attached);
    }
    return true;
}

bool ZSQLStmtCreateTable::CheckKeys(CStringBuffer& error) {
    // Without columns there is nothing to check, which counts as success.
    if (columns == nullptr) return true;
    int keys = 0;
    for (int i = 0; i < columns->count(); i++) {
        ZSQLColumnElement* definition = columns->get(i);
        ZSQLColumnConstraint* constraint = definition != nullptr ? definition->GetConstraint() : nullptr;
        if (constraint == nullptr) continue;
        if (constraint->HasReference()) {
            CStringBuffer referenced(64);
            constraint->GetRefTable(referenced);
            // A column referencing the statement's own table name, compared without case, fails.
            if (zfxStrCaseCompare(referenced.c_str(), table.c_str()) == 0) {
                error.set(kSelfReferenceMessage, -1);
                return false;
            }
        }
        if (constraint->IsPrimaryKey()) {
            const ZSQLType* type = definition->GetType();
            // A key column needs a type with the VARCHAR code; a missing type fails as well.
            if (type == nullptr || type->GetCode() != ZSQLTOK_VARCHAR) {
                error.set(kKeyTypeMessage, -1);
                return false;
            }
            // Only the first key column's name is recorded; the counter keeps counting so that a
            // second key is caught.
            if (keys == 0) definition->GetColumnName(primaryKeyColumn);
            keys++;
        }
        // The test sits inside the loop, so the second key column fails at once and later columns
        // are not examined: with keys a and b and a column c referencing this table, the error is
        // about two keys, not the self reference.
        if (keys > 1) {
            error.set(kTwoKeysMessage, -1);
            return false;
        }
    }
    return true;
}

// ---- ALTER TABLE ------------------------------------------------------------------------------------------

ZSQLStmtAlterTable::~ZSQLStmtAlterTable() {
    // A default taken over from the definition belongs to the definition's constraint: the holder lets go
    // of it so that only the constraint deletes it.
    ZSQLColumnConstraint* constraint = definition != nullptr ? definition->GetConstraint() : nullptr;
    // Only the very same object is released from the holder; a default that differs from the
    // constraint's stays in the holder.
    if (constraint != nullptr && defaultValue.get() != nullptr &&
        defaultValue.get() == constraint->defaultValue.get())
        defaultValue.set(nullptr);
    // The check above has to run before definition is deleted, since it reads the definition's
    // constraint.
    zsqlDelete(table);
    zsqlDelete(column);
    zsqlDelete(definition);
}

void ZSQLStmtAlterTable::SetColumn(ZSQLColumnRef* value) {
    // The old column is not deleted; the name copy follows the new one and is empty for NULL.
    column = value;
    if (column != nullptr)
        column->GetColumnName(columnName);
    else
        columnName.clear();
}

void ZSQLStmtAlterTable::SetDefinition(ZSQLColumnElement* value) {
    // NULL leaves column, name and the optional fields as they were.
    if (value == nullptr) return;
    value->GetColumnName(columnName);
    // A fresh column reference is built from the copied name; a column already set is overwritten,
    // not deleted.
    column = new ZSQLColumnRef(columnName.c_str());
    type.set(value->GetType());
    ZSQLColumnConstraint* constraint = value->GetConstraint();
    if (constraint != nullptr) {
        // Only what the definition's constraint actually set is copied; the other fields keep what
        // the parser put there.
        if (constraint->nullable.isSet()) nullable.set(constraint->nullable.get());
        if (constraint->primaryKey.isSet()) primaryKey.set(constraint->primaryKey.get());
        // This default is the constraint's own object, which is why the destructor releases it
        // from the holder first.
        if (constraint->defaultValue.isSet()) defaultValue.set(constraint->defaultValue.get());
    }
    // The definition is stored last; from here the statement owns it and deletes it in the
    // destructor.
    definition = value;
}
