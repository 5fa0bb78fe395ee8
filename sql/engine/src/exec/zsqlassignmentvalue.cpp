// The value an UPDATE assignment stores. A scalar subselect runs once per statement, nested, with large
// values delivered as their content; its first value is kept as the assignment's own copy.
#include "zsqlassignment.h"

#include "zarnfieldinfo.h"
#include "zarnhandles.h"
#include "zfxruntime.h"
#include "zsqlfaultcodes.h"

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
    bool several = false;
    if (ran) {
        ZSQLResultSet rows(filter, literalSelect->GetSelect(), 0);
        // The result set keeps its values: the assignment stores a copy of its own.
        if (rows.Next()) {
            cachedValue = cloneScalar(rows.GetValue(0));
            several = rows.Next();
        }
    }
    if (!blobWasOn) filter->SetSelectBlob(false);
    if (!textWasOn) filter->SetSelectText(false);
    if (several) {
        filter->SetStatus(0);
        filter->Reply().WriteFault(kZSQLFaultSubselectRows, kZSQLSubselectRowsText, -1,
                                   "SQLFilter::ExecuteUpdate", "execution");
        return nullptr;
    }
    return ran ? cachedValue : nullptr;
}

ZSQLScalar* ZSQLAssignment::GetValueForRecord(ZARNFieldInfoList& fields, int rid) {
    auto* literalSelect = dynamic_cast<ZSQLLiteralSelect*>(value);
    if (filter == nullptr || literalSelect == nullptr || literalSelect->GetSelect() == nullptr)
        return nullptr;
    if (auto kept = recordValues.find(rid); kept != recordValues.end()) return kept->second;
    ZSQLScalar* made = nullptr;

    // The record's values stand in the placeholders; an empty field is NULL, which no comparison meets.
    ZSQLSelectExecution execution(*filter);
    for (OuterColumn& outer : outerColumns) {
        ZARNFieldInfo* field = nullptr;
        for (int f = 0; f < fields.count() && field == nullptr; f++)
            if (zfxStrCaseCompare(fields.get(f)->getFieldName(), outer.name.c_str()) == 0)
                field = fields.get(f);
        CStringBuffer text(256);
        if (field == nullptr || execution.GetFieldValue(field, rid, text, nullptr, false) < 0) text.clear();
        outer.placeholder->SetValue(text.c_str());
    }

    bool blobWasOn = filter->GetSelectBlob();
    bool textWasOn = filter->GetSelectText();
    if (!blobWasOn) filter->SetSelectBlob(true);
    if (!textWasOn) filter->SetSelectText(true);
    CStringBuffer setText(256);
    ZSQLStmtSelect* select = literalSelect->GetSelect();
    bool ran = false;
    bool several = false;
    {
        // The search sets of one record's subselect go when its value is read: the session keeps only so
        // many sets, and those of thousands of records must never push out the statement's own search.
        ZarnSavedStatus status;
        ran = execution.ExecuteSelect(select, 0, &setText, nullptr, false);
        if (ran) {
            ZSQLResultSet rows(filter, select, 0);
            if (rows.Next()) {
                made = cloneScalar(rows.GetValue(0));
                several = rows.Next();
            } else {
                // No row: the value is SQL NULL.
                auto* none = new ZSQLChar("");
                none->SetNull(true);
                made = none;
            }
        }
    }
    if (!blobWasOn) filter->SetSelectBlob(false);
    if (!textWasOn) filter->SetSelectText(false);
    if (several) {
        zsqlDelete(made);
        filter->SetStatus(0);
        filter->Reply().WriteFault(kZSQLFaultSubselectRows, kZSQLSubselectRowsText, -1,
                                   "SQLFilter::ExecuteUpdate", "execution");
        return nullptr;
    }
    if (!ran) return nullptr;
    recordValues[rid] = made;
    return made;
}
