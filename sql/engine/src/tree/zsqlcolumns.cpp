// Column references (with the kernel's normalisation of column names), column definitions and their
// constraints.
#include "zsqlcolumns.h"

#include <cstring>
#include <vector>

#include "zdbsrtl64.h"
#include "zfxruntime.h"

// ---- ZSQLColumnRef ----------------------------------------------------------------------------------------

ZSQLColumnRef::ZSQLColumnRef(const char* fieldName) {
    SetColumnName(fieldName);
}

// Of the four bases only ZSQLItemRef is built from other; ZSQLExpression, ZSQLComposite and
// ZSQLScalar start from their default constructors, so anything they hold is not carried over.
ZSQLColumnRef::ZSQLColumnRef(const ZSQLColumnRef& other)
    : ZSQLExpression(), ZSQLComposite(), ZSQLItemRef(other), ZSQLScalar() {
    column.assign(other.column);
    table.assign(other.table);
    qualifierAsWritten.assign(other.qualifierAsWritten);
    subfield = other.subfield;
    fieldNumber = other.fieldNumber;
    type = other.type;
    flags = other.flags;
    quotedName = other.quotedName;
}

void ZSQLColumnRef::SetColumnName(const char* value) {
    column.set(value, -1);
    // The node's text is set before the normalisation below overwrites column, so the text keeps
    // the name as written.
    SetText(column);
    int n = column.length();
    // An empty name has nothing to normalise and leaves column empty.
    if (n == 0) return;
    // The kernel normalises the name in a scratch copy of twice the name's room; it says how many bytes
    // of it make the normalised name. A length it cannot have written is not believed.
    std::vector<char> scratch(static_cast<size_t>(n) * 2, '\0');
    // Only n bytes are copied into a buffer of 2n zero bytes, so the copy ends in a NUL: for
    // "Name" the scratch is 8 bytes, with bytes 4 to 7 zero.
    memcpy(scratch.data(), column.c_str(), static_cast<size_t>(n));
    int length = n;
    // length goes in as the name's byte count and comes back as the normalised length; an odd rc
    // is taken as failure and keeps the name as written.
    int rc = ZdbStrNormalize(scratch.data(), &length, 3);
    if ((rc & 1) == 0 && length >= 0 && length <= static_cast<int>(scratch.size()))
        column.set(scratch.data(), length);
}

bool ZSQLColumnRef::NameEquals(const char* value) const {
    return zfxStrCaseCompare(column.c_str(), value) == 0;
}

// ---- ZSQLColumnConstraint ---------------------------------------------------------------------------------

void ZSQLColumnConstraint::SetReference(const char* refTableName, const char* refColumnName, int rules) {
    refTable.set(refTableName, -1);
    refColumn.set(refColumnName, -1);
    // For rules 0x0302 the update action is 3 and the delete action 2; rules 0 gives 0 for both,
    // which the checks below turn into 1.
    updateRule = rules >> 8;
    // The low byte is read as signed, so 0x80 to 0xFF become negative and then fall back to 1.
    deleteRule = static_cast<signed char>(rules & 0xFF);
    if (updateRule < 1 || updateRule > 5) updateRule = 1;
    if (deleteRule < 1 || deleteRule > 5) deleteRule = 1;
}

bool ZSQLColumnConstraint::HasReference() const {
    return refTable.length() > 0 && refColumn.length() > 0;
}

void ZSQLColumnConstraint::MergeFrom(const ZSQLColumnConstraint* other) {
    // Merging with itself returns at once, before the default below is reset.
    if (other == nullptr || other == this) return;
    if (other->nullable.isSet()) nullable.set(other->nullable.get());
    if (other->defaultValue.get() != nullptr) {
        defaultValue.reset();
        defaultValue.set(cloneScalar(other->defaultValue.get()));
    }
    if (other->primaryKey.isSet()) primaryKey.set(other->primaryKey.get());
    // Unlike the flags above, these are taken even when other never set them, so an empty
    // reference in other empties this one's.
    deleteRule = other->deleteRule;
    updateRule = other->updateRule;
    column.assign(other->column);
    refTable.assign(other->refTable);
    refColumn.assign(other->refColumn);
}

// ---- ZSQLColumnElement ------------------------------------------------------------------------------------

ZSQLColumnElement::ZSQLColumnElement(ZSQLType* columnType, const CStringBuffer& name) : type(columnType) {
    columnName.assign(name);
}

ZSQLColumnElement::~ZSQLColumnElement() {
    zsqlDelete(constraint);
}

void ZSQLColumnElement::SetConstraint(ZSQLColumnConstraint* value) {
    // Storing the constraint it already holds deletes nothing.
    if (constraint != nullptr && constraint != value) zsqlDelete(constraint);
    constraint = value;
}

bool ZSQLColumnElement::IsNullable() const {
    // With no constraint the column counts as nullable.
    return constraint == nullptr || constraint->nullable.get();
}
