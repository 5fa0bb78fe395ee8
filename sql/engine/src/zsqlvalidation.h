// What the two halves of statement validation share: the SELECT checks (zsqlvalidation.cpp) and the column
// resolution and condition checks (zsqlconditionvalidation.cpp). Both write their faults under one source
// file name, "ZSQLValidation", with the line that identifies each check.
//
// Rewriting a correlated subselect into a join changes the outer SELECT's WHERE tree while that tree is
// being walked: the outer SELECT is validated again from inside the walk, and that validation may delete
// condition nodes the walk still holds. So a walk that sees a rewrite stops at once and hands back the
// nested validation's result; no node of the old walk is read again.
#pragma once

class ZSQLFilter;
class ZSQLStatement;
class ZSQLStmtSelect;
class ZSQLCondition;

namespace zsqlvalidation {

// The source file named in every validation Fault.
constexpr const char kFaultFile[] = "ZSQLValidation";

// Writes a Fault of the validation file at line with the context. Its code is the call's current status,
// or 0 (the status set to 0 first) when zeroCode is true. fmt and its arguments are formatted without any
// length limit. Returns false for the caller to return.
bool Fault(ZSQLFilter& filter, bool zeroCode, int line, const char* context, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// Validates a condition tree of statement (NULL passes). When a subselect predicate of the tree was
// rewritten into a join of the outer SELECT, *rewritten is set and the result is that of the outer
// SELECT's new validation; the walk has then stopped and the caller must not use any condition node it
// held before the call.
bool ValidateConditionTree(ZSQLFilter& filter, ZSQLStatement* statement, ZSQLCondition* condition,
                           bool* rewritten);

// Validates one SELECT, without the later members of its UNION chain (ZSQLFilter::ValidateSelect validates
// each member once with this).
bool ValidateSelectTerm(ZSQLFilter& filter, ZSQLStmtSelect* select);

} // namespace zsqlvalidation
