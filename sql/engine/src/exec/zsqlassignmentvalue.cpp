// The value an UPDATE assignment stores. A scalar subselect runs once per statement, nested, with large
// values delivered as their content; its first value is kept as the assignment's own copy.
#include "zsqlassignment.h"

#include "zsqlexecselect.h"
#include "zsqlnestedresult.h"
#include "zsqlselect.h"

ZSQLScalar* ZSQLAssignment::GetValue(bool evaluate) {
    auto* literalSelect = dynamic_cast<ZSQLLiteralSelect*>(value);
    if (!evaluate || literalSelect == nullptr) return value;
    if (evaluated || filter == nullptr || literalSelect->GetSelect() == nullptr) return cachedValue;
    evaluated = true;

    // A large value must arrive as its content, not as a fetch key: switch on what is off, and only that.
    bool blobWasOn = filter->GetSelectBlob();
    bool textWasOn = filter->GetSelectText();
    if (!blobWasOn) filter->SetSelectBlob(true);
    if (!textWasOn) filter->SetSelectText(true);

    CStringBuffer setText(256);
    bool ran =
        ZSQLSelectExecution(*filter).ExecuteSelect(literalSelect->GetSelect(), 0, &setText, nullptr, false);
    if (ran) {
        ZSQLResultSet rows(filter, literalSelect->GetSelect(), 0);
        // The result set keeps its values: the assignment stores a copy of its own.
        if (rows.Next()) cachedValue = cloneScalar(rows.GetValue(0));
    }
    if (!blobWasOn) filter->SetSelectBlob(false);
    if (!textWasOn) filter->SetSelectText(false);
    return ran ? cachedValue : nullptr;
}
