// UPDATE assignments: construction and ownership. The evaluation of a scalar subselect, which runs a
// nested SELECT through the filter, is in zsqlassignmentvalue.cpp.
#include "zsqlassignment.h"

#include "zsqlselect.h"

ZSQLAssignment::ZSQLAssignment(ZSQLColumnRef* column, ZSQLScalar* value) : column(column), value(value) {
    if (auto* literalSelect = dynamic_cast<ZSQLLiteralSelect*>(value)) {
        if (literalSelect->GetSelect() != nullptr) literalSelect->GetSelect()->SetTopLevel(false);
    }
}

ZSQLAssignment::~ZSQLAssignment() {
    zsqlDelete(value);
    zsqlDelete(column);
    zsqlDelete(cachedValue);
}

void ZSQLAssignment::ForgetValue() {
    zsqlDelete(cachedValue);
    cachedValue = nullptr;
    evaluated = false;
}

void ZSQLAssignment::AddOuterColumn(ZSQLChar* placeholder, const char* columnName) {
    outerColumns.push_back({placeholder, columnName != nullptr ? columnName : ""});
}
