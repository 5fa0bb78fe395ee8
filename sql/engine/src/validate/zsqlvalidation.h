// What the two halves of statement validation share: the SELECT checks (zsqlvalidation.cpp) and the column
// resolution and condition checks (zsqlconditionvalidation.cpp). Both write their faults under one source
// file name, "ZSQLValidation", with the line that identifies each check; the faults stand in one table
// (zsqlfaults.h).
//
// Rewriting a correlated subselect into a join changes the outer SELECT's WHERE tree while that tree is
// being walked: the outer SELECT is validated again from inside the walk, and that validation may delete
// condition nodes the walk still holds. So a walk that sees a rewrite stops at once and hands back the
// nested validation's result; no node of the old walk is read again.
#pragma once

#include "zsqlfaults.h"
#include "zsqlphase.h"

template <class T> class ZSQLList;
class ZSQLTableRef;
class ZSQLColumnRef;
class ZSQLScalar;
class ZSQLPredicate;
class ZSQLComparison;
class ZSQLLiteralSelect;

class ZSQLStatement;
class ZSQLStmtSelect;
class ZSQLCondition;

// SELECT validation with column resolution and condition validation: every SELECT is checked against the
// database definitions before it runs, and its tree completed for the executors.
class ZSQLValidation : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    // ---- Validation of SELECT (zsqlvalidation.cpp). ----
    bool ValidateSelect(ZSQLStmtSelect* select);
    // Count of comparisons moved into the join list, or -1 after a Fault.
    int RelocateJoinComparisons(ZSQLStmtSelect* select, ZSQLCondition* condition);
    // 1 moved, 0 left in place, -1 after a Fault.
    int RelocateJoinComparison(ZSQLStmtSelect* select, ZSQLComparison* comparison);

    // ---- Column resolution and condition validation (zsqlconditionvalidation.cpp). ----
    // TableExists and DBColumnExists write no Fault: false leaves the kernel's code in the status. A table
    // the user may not read does not exist for TableExists (ZDB_E_NO_BASE).
    bool TableExists(const char* tableName);
    bool DBColumnExists(ZSQLColumnRef* column, const char* tableName);
    bool DBColumnExists(ZSQLColumnRef* column, ZSQLList<ZSQLTableRef*>* tables);
    bool ValidateScalar(ZSQLStatement* statement, ZSQLScalar* scalar);
    bool ValidatePredicate(ZSQLStatement* statement, ZSQLPredicate* predicate);
    bool ValidateCondition(ZSQLStatement* statement, ZSQLCondition* condition); // condition may be NULL
    // itemOf: the SELECT whose select item the subselect is (a correlated one is refused there).
    bool ValidateLiteralSelect(ZSQLLiteralSelect* literalSelect, const ZSQLStatement* itemOf = nullptr);
};

namespace zsqlvalidation {

// Writes the Fault Id (zsqlfaults.h) with the arguments its text takes. Returns false for the caller to
// return.
template <ZSQLFault Id, typename... A> bool Fault(ZSQLFilter& filter, A... args) {
    return ZSQLWriteFault<Id>(filter.Reply(), args...);
}

// Validates a condition tree of statement (NULL passes). When a subselect predicate of the tree was
// rewritten into a join of the outer SELECT, *rewritten is set and the result is that of the outer
// SELECT's new validation; the walk has then stopped and the caller must not use any condition node it
// held before the call.
bool ValidateConditionTree(ZSQLFilter& filter, ZSQLStatement* statement, ZSQLCondition* condition,
                           bool* rewritten);

// Validates one SELECT, without the later members of its UNION chain (ZSQLValidation::ValidateSelect
// validates each member once with this).
bool ValidateSelectTerm(ZSQLFilter& filter, ZSQLStmtSelect* select);

// A text written in double quotes that names a column of the statement's tables (the FROM list of a
// SELECT, else the table of the UPDATE, DELETE or SET OBJECT) is that column: the text node is deleted and
// the resolved column returned in its place. Any other scalar, and a quoted text that names no column, is
// returned as it is; the call's status stays as it was.
ZSQLScalar* ResolveQuotedName(ZSQLFilter& filter, ZSQLStatement* statement, ZSQLScalar* scalar);

} // namespace zsqlvalidation
