// Validation of INSERT, UPDATE and DELETE before they run. INSERT validation also prepares the statement
// for its executor: the field map (which table field receives which value) and DATE and TIME values given
// as character constants turned into date and time values. Its checks that read the values are a part of
// their own (ValidateInsertValues), which runs again when the session runs the statement with other values
// (zsqlvalidatedselect.h). UPDATE and DELETE validation check the table,
// the scalar subselects of the SET list and the WHERE condition; the SET columns are looked up when the
// UPDATE runs.
#include <cstring>
#include <vector>

#include "zarnfieldinfo.h"
#include "zfxruntime.h"
#include "zsqlassignment.h"
#include "zsqlfaultcodes.h"
#include "zsqlvalidatedml.h"
#include "zsqlnodes.h"
#include "zsqldml.h"
#include "zsqlvalidation.h"

namespace {

constexpr const char kInsertSource[] = "SQLFilter::ValidateInsert";
constexpr const char kUpdateSource[] = "SQLFilter::ValidateUpdate";
constexpr const char kInsertLog[] = "ZSQLFilter::ValidateInsert";
constexpr const char kValidationFile[] = ".\\src\\ZSQLValidation";

// The number of values a SELECT delivers per row, counted as the executors read its rows: every field of
// the SELECT's tables for an empty list (`*`), every field of the named table for a `table.*` item, one
// value for any other item. known is false when a table it names is not known; the SELECT's own
// validation then reports it.
int CountSelectValues(ZSQLStmtSelect* select, bool& known) {
    known = true;
    auto fieldsOf = [&](ZSQLTableRef* table) {
        if (table == nullptr) {
            known = false;
            return 0;
        }
        table->LoadFields();
        int n = table->GetFields() != nullptr ? table->GetFields()->count() : 0;
        if (n == 0) known = false;
        return n;
    };
    int count = 0;
    if (select->GetSelectItemCount() == 0) {
        for (int i = 0; i < select->GetTableCount(); i++)
            count += fieldsOf(select->GetTable(i));
        if (select->GetTableCount() == 0) known = false;
        return count;
    }
    for (int i = 0; i < select->GetSelectItemCount(); i++) {
        auto* all = dynamic_cast<ZSQLAllColumns*>(select->GetSelectItem(i));
        if (all == nullptr) {
            count++;
        } else if (all->GetTextPtr()[0] != '\0') {
            count += fieldsOf(select->FindTable(all->GetTextPtr()));
        } else {
            // A `*` beside other items: every table's fields.
            for (int t = 0; t < select->GetTableCount(); t++)
                count += fieldsOf(select->GetTable(t));
        }
    }
    return count;
}

// True when text is a number the kernel takes for a field of kernel type (INTEGER: a sign and digits;
// NUMBER: a sign, digits and a fraction), with blanks around it: a quoted number is stored like the
// number, as UPDATE stores it.
bool IsNumberText(const char* text, int type) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    while (*p >= '0' && *p <= '9')
        ++p, ++digits;
    if (type == ZARN_FIELD_NUMBER && *p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9')
            ++p, ++digits;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    return digits > 0 && *p == '\0';
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The type test of a VALUES item, shared with INSERT execution

bool ZSQLCheckInsertValue(ZSQLStmtInsert* insert, int index, ZARNFieldInfo* field, bool replaceDateTime,
                          CStringBuffer& message, int* code) {
    if (code != nullptr) *code = 0;
    ZSQLScalar* value = insert->GetValue(index);
    const int column = index + 1;
    const char* name = field->getFieldName();
    switch (field->getType()) {
    case ZARN_FIELD_TEXT:
    case ZARN_FIELD_PHRASE:
        if (dynamic_cast<ZSQLChar*>(value) != nullptr) return true;
        message.format("Value for column #%d \"%s\" must be a string constant.", column, name);
        return false;
    case ZARN_FIELD_INTEGER:
        if (dynamic_cast<ZSQLInt*>(value) != nullptr) return true;
        // A quoted integer (how an application may pass a number) is that number; whether it fits 32
        // bits is judged with every value stored (ZSQLKernel::ValueFits).
        if (dynamic_cast<ZSQLChar*>(value) != nullptr &&
            IsNumberText(value->GetTextPtr(), ZARN_FIELD_INTEGER))
            return true;
        // A number without a fraction that is no ZSQLInt is an integer beyond 32 bits.
        if (dynamic_cast<ZSQLNumeric*>(value) != nullptr && dynamic_cast<ZSQLFloat*>(value) == nullptr) {
            if (code != nullptr) *code = kZSQLFaultNumericRange;
            message.format("Integer constant %s is out of range.", value->GetTextPtr());
            return false;
        }
        message.format("Value for column #%d \"%s\" must be an integer constant.", column, name);
        return false;
    case ZARN_FIELD_NUMBER:
        if (dynamic_cast<ZSQLNumeric*>(value) != nullptr) return true;
        if (dynamic_cast<ZSQLChar*>(value) != nullptr && IsNumberText(value->GetTextPtr(), ZARN_FIELD_NUMBER))
            return true;
        message.format("Value for column #%d \"%s\" must be a numeric constant.", column, name);
        return false;
    case ZARN_FIELD_DATE:
        if (dynamic_cast<ZSQLDate*>(value) != nullptr) return true;
        if (replaceDateTime && dynamic_cast<ZSQLChar*>(value) != nullptr) {
            insert->ReplaceValue(index, new ZSQLDate(value));
            return true;
        }
        message.format("Value for column #%d \"%s\" must be a date constant.", column, name);
        return false;
    case ZARN_FIELD_TIME:
        if (dynamic_cast<ZSQLTime*>(value) != nullptr) return true;
        if (replaceDateTime && dynamic_cast<ZSQLChar*>(value) != nullptr) {
            insert->ReplaceValue(index, new ZSQLTime(value));
            return true;
        }
        message.format("Value for column #%d \"%s\" must be a time constant.", column, name);
        return false;
    case ZARN_FIELD_STRING:
        message.set("Data type LONG VARBINARY cannot be used with INSERT.", -1);
        return false;
    default:
        message.format("Unexpected error - unrecognized ZARN data type for column %d \"%s\".", column, name);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Validation

bool ZSQLDmlValidation::ValidateInsert(ZSQLStmtInsert* insert) {
    auto fault = [&](const CStringBuffer& text, int code = 0) {
        context.SetStatus(0);
        reply.WriteFault(code, text.c_str(), text.length(), kInsertSource, "validation");
        return false;
    };
    CStringBuffer text(512);

    ZSQLTableRef* table = insert->GetTable();
    if (table == nullptr) return fault(text.set("Internal error - table reference was NULL.", -1));
    CStringBuffer name(128);
    table->GetName(name);
    if (!ZSQLValidation(context).TableExists(name.c_str()))
        return fault(text.format("Table \"%s\" does not exist.", name.c_str()));

    // The field map points into the table reference's own field list, which lives as long as the statement.
    table->LoadFields();
    ZARNFieldInfoList* fields = table->GetFields();
    const int fieldCount = fields != nullptr ? fields->count() : 0;

    ZSQLStmtSelect* subselect = insert->GetSubselect();
    const int columnCount = insert->GetColumnCount();
    ZARNFieldInfo** map = nullptr;
    int mapCount = 0;
    if (columnCount == 0) {
        int values = insert->GetValueCount();
        bool known = true;
        if (insert->GetValueCount() == 0 && subselect != nullptr)
            values = CountSelectValues(subselect, known);
        if (known && values != fieldCount) {
            return fault(text.format(
                "Specified number of values (%d) does not match the number of columns in the table (%d).",
                values, fieldCount));
        }
        map = static_cast<ZARNFieldInfo**>(
            zfxAlloc(sizeof(ZARNFieldInfo*) * (static_cast<size_t>(fieldCount) + 1)));
        for (int i = 0; i < fieldCount; i++)
            map[i] = fields->get(i);
        mapCount = fieldCount;
    } else {
        map = static_cast<ZARNFieldInfo**>(
            zfxAlloc(sizeof(ZARNFieldInfo*) * (static_cast<size_t>(columnCount) + 1)));
        for (int i = 0; i < columnCount; i++) {
            ZSQLColumnRef* column = insert->GetColumn(i);
            const char* columnName = column != nullptr ? column->GetColumnNamePtr() : "";
            for (int f = 0; f < fieldCount && map[i] == nullptr; f++) {
                if (zfxStrCaseCompare(fields->get(f)->getFieldName(), columnName) == 0)
                    map[i] = fields->get(f);
            }
            if (map[i] == nullptr) {
                zfxFree(map);
                return fault(text.format("Column \"%s\" does not exist or is not writable.", columnName));
            }
        }
        mapCount = columnCount;
    }
    insert->SetFieldMap(map, mapCount);

    if (insert->GetValueCount() == 0 && subselect != nullptr)
        return ZSQLValidation(context).ValidateSelect(subselect);
    return ValidateInsertValues(insert);
}

bool ZSQLDmlValidation::ValidateInsertValues(ZSQLStmtInsert* insert) {
    auto fault = [&](const CStringBuffer& text, int code = 0) {
        context.SetStatus(0);
        reply.WriteFault(code, text.c_str(), text.length(), kInsertSource, "validation");
        return false;
    };
    CStringBuffer text(512);
    ZARNFieldInfo** map = insert->GetFieldMap();
    const int mapCount = map != nullptr ? insert->GetFieldMapCount() : 0;
    for (int i = 0; i < mapCount && map[i] != nullptr; i++) {
        ZARNFieldInfo* field = map[i];
        context.logDebug(kInsertLog, "Processing column #%d\n", i + 1);
        text.clear();
        ZSQLScalar* value = insert->GetValue(i);
        if (value == nullptr)
            return fault(text.format("Internal error: NULL pointer to value for column %d.", i + 1));
        auto* scalarSelect = dynamic_cast<ZSQLLiteralSelect*>(value);
        if (scalarSelect != nullptr && !ZSQLValidation(context).ValidateLiteralSelect(scalarSelect))
            return false;
        if (field->isPartField()) {
            return fault(
                text.format("Column %d \"%s\" cannot be modified since it is located in a ZARN part record.",
                            i + 1, field->getFieldName()));
        }
        if (value->IsNull() || scalarSelect != nullptr) continue;
        context.logDebug(kInsertLog, "Data type verification.\n");
        int code = 0;
        if (!ZSQLCheckInsertValue(insert, i, field, true, text, &code)) return fault(text, code);
        context.logDebug(kInsertLog, "Column type verified.\n");
    }
    return true;
}

bool ZSQLDmlValidation::CorrelateWithRecord(ZSQLStmtUpdate* update, const char* table, ZSQLStmtSelect* inner,
                                            ZSQLAssignment* assignment) {
    ZSQLTableRef* outer = update->GetTable();
    // Whether column names the UPDATE's table and none of the subselect's: by the UPDATE's correlation
    // name, or its table name.
    auto outerColumn = [&](const ZSQLColumnRef* column) {
        const char* key = column->GetQualifierAsWrittenPtr();
        if (key[0] == '\0') key = column->GetTableNamePtr();
        if (key[0] == '\0' || outer == nullptr) return false;
        for (int i = 0; i < inner->GetTableCount(); i++) {
            const ZSQLTableRef* t = inner->GetTable(i);
            if (t != nullptr &&
                zfxStrCaseCompare(t->GetAliasPtr()[0] != '\0' ? t->GetAliasPtr() : t->GetNamePtr(), key) == 0)
                return false;
        }
        return zfxStrCaseCompare(outer->GetAliasPtr(), key) == 0 ||
               zfxStrCaseCompare(outer->GetNamePtr(), key) == 0;
    };
    return ZSQLForEachPredicate(inner->GetWhere(), [&](ZSQLCondition* node) {
        auto* comparison = dynamic_cast<ZSQLComparison*>(node);
        if (comparison == nullptr || dynamic_cast<ZSQLLikePredicate*>(node) != nullptr) return true;
        for (bool leftSide : {true, false}) {
            auto* column =
                dynamic_cast<ZSQLColumnRef*>(leftSide ? comparison->GetLeft() : comparison->GetRight());
            if (column == nullptr || !outerColumn(column)) continue;
            // The column must be one of the changed table's; its value comes from each record.
            ZSQLColumnRef probe(column->GetColumnNamePtr());
            if (!ZSQLValidation(context).DBColumnExists(&probe, table))
                return zsqlvalidation::Fault<ZSQLFault::ScalarTableColumn>(context,
                                                                           column->GetColumnNamePtr(), table);
            auto* placeholder = new ZSQLChar("");
            placeholder->SetExact(true);
            assignment->AddOuterColumn(placeholder, probe.GetColumnNamePtr());
            if (leftSide)
                comparison->SetLeft(placeholder);
            else
                comparison->SetRight(placeholder);
            zsqlDelete(column);
        }
        return true;
    });
}

bool ZSQLDmlValidation::ValidateUpdate(ZSQLStmtUpdate* update) {
    CStringBuffer name(128);
    if (update->GetTable() != nullptr) update->GetTable()->GetName(name);
    if (!ZSQLValidation(context).TableExists(name.c_str())) {
        kernel.ReportTableError(context.GetStatus(), name.c_str(), kValidationFile, "Validation");
        return false;
    }
    for (int i = 0; i < update->GetAssignmentCount(); i++) {
        ZSQLAssignment* assignment = update->GetAssignment(i);
        if (assignment == nullptr) continue;
        assignment->SetFilter(&context);
        // A double-quoted name of a column of the table is that column, as it is in the WHERE: its value
        // in each record is copied (a name that is no column stays a text).
        assignment->SetValue(zsqlvalidation::ResolveQuotedName(context, update, assignment->GetValue(false)));
        auto* scalarSelect = dynamic_cast<ZSQLLiteralSelect*>(assignment->GetValue(false));
        if (scalarSelect != nullptr && scalarSelect->GetSelect() != nullptr &&
            scalarSelect->GetSelect()->ReferencesOuterTable(update) &&
            !CorrelateWithRecord(update, name.c_str(), scalarSelect->GetSelect(), assignment))
            return false;
        if (scalarSelect != nullptr && !ZSQLValidation(context).ValidateLiteralSelect(scalarSelect))
            return false;
        // An integer beyond 32 bits is a value for a NUMERIC column only; the kernel would keep it in an
        // INTEGER field as written.
        ZSQLScalar* value = assignment->GetValue(false);
        if (value != nullptr && assignment->GetColumn() != nullptr &&
            dynamic_cast<ZSQLNumeric*>(value) != nullptr && dynamic_cast<ZSQLInt*>(value) == nullptr &&
            dynamic_cast<ZSQLFloat*>(value) == nullptr) {
            ZSQLColumnRef target(assignment->GetColumn()->GetColumnNamePtr());
            const int status = context.GetStatus();
            bool known = ZSQLValidation(context).DBColumnExists(&target, name.c_str());
            context.SetStatus(status);
            if (known && target.GetType() == ZARN_FIELD_INTEGER) {
                CStringBuffer text(256);
                text.format("Integer constant %s is out of range.", value->GetTextPtr());
                context.SetStatus(0);
                reply.WriteFault(kZSQLFaultNumericRange, text.c_str(), text.length(), kUpdateSource,
                                 "validation");
                return false;
            }
        }
    }
    if (update->GetWhere() == nullptr) return true;
    return ZSQLValidation(context).ValidateCondition(update, update->GetWhere());
}

bool ZSQLDmlValidation::ValidateDelete(ZSQLStmtDelete* del) {
    CStringBuffer name(128);
    if (del->GetTable() != nullptr) del->GetTable()->GetName(name);
    if (!ZSQLValidation(context).TableExists(name.c_str())) {
        kernel.ReportTableError(context.GetStatus(), name.c_str(), kValidationFile, "Validation");
        return false;
    }
    if (del->GetWhere() == nullptr) return true;
    return ZSQLValidation(context).ValidateCondition(del, del->GetWhere());
}
