// INSERT, UPDATE and DELETE. Each works on one table (one database of the kernel): INSERT builds new
// records through a record control, UPDATE and DELETE search the table with the translated WHERE condition
// and change or delete every record with a hit. Each answers the row-count reply or a Fault.
//
// Each runs through the change path (ZSQLChangePath, zsqlchange.cpp): what it reads to know what it
// changes (the search of UPDATE and DELETE with an UPDATE's scalar subselects, the SELECT of INSERT ...
// SELECT, the scalar subselects among the values of INSERT ... VALUES) is read without the write lock,
// on the statement's snapshot, and read again when a table it read changed before the lock was taken; the
// changes are made under the lock to exactly what that read found.
//
// Every record control the executors create is released before they move on to the next record or
// return, so no statement leaves a kernel handle behind. The executors undo nothing themselves after a
// failure: the kernel runs the whole statement in one transaction and rolls it back when it fails.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zarnfieldinfo.h"
#include "zarnhandles.h"
#include "zarnrecord.h"
#include "zfxruntime.h"
#include "zsqlassignment.h"
#include "zsqlchange.h"
#include "zsqlfaultcodes.h"
#include "zsqldml.h"
#include "zsqlexecdml.h"
#include "zsqlnodes.h"
#include "zsqlnestedresult.h"
#include "zsqlresultset.h"
#include "zsqlexecselect.h"
#include "zsqlcondition.h"

namespace {

constexpr const char kInsertSource[] = "SQLFilter::ExecuteInsert";
constexpr const char kUpdateSource[] = "SQLFilter::ExecuteUpdate";
constexpr const char kDeleteSource[] = "SQLFilter::ExecuteDelete";
constexpr const char kTranslateSource[] = "SQLFilter::TranslateCondition";
constexpr const char kInsertLog[] = "ZSQLFilter::ExecuteInsert";
constexpr const char kUpdateLog[] = "ZSQLFilter::ExecuteUpdate";
constexpr const char kDeleteLog[] = "ZSQLFilter::ExecuteDelete";

// Room of a kernel message text.
constexpr int kMessageRoom = 1024;

// While a nested SELECT delivers values to be stored, large values must arrive as their content, not as
// fetch keys: the session's large-value settings that are off are switched on, and off again afterwards.
class LargeValuesInline {
public:
    explicit LargeValuesInline(ZSQLFilter* filter)
        : filter(filter), blobWasOn(filter->GetSelectBlob()), textWasOn(filter->GetSelectText()) {
        if (!blobWasOn) filter->SetSelectBlob(true);
        if (!textWasOn) filter->SetSelectText(true);
    }
    ~LargeValuesInline() {
        if (!blobWasOn) filter->SetSelectBlob(false);
        if (!textWasOn) filter->SetSelectText(false);
    }
    LargeValuesInline(const LargeValuesInline&) = delete;
    LargeValuesInline& operator=(const LargeValuesInline&) = delete;

private:
    ZSQLFilter* filter;
    bool blobWasOn;
    bool textWasOn;
};

// The all-records search of the open table, [FIN] [RXX]=[FRL] 1. Its failure is only logged: a condition
// translated afterwards makes its own search.
void RunAllRecordsOrder(ZSQLFilter* filter, const char* logSource) {
    int rc = filter->Kernel().FindAllRecords();
    if (Ok(rc)) return;
    char text[kMessageRoom];
    if (!Ok(filter->Kernel().GetKernelMessage(rc, text, sizeof text))) {
        std::snprintf(text, sizeof text, "Unknown ZARN error #%d (source=\"%s\", context=\"%s\").", rc,
                      "SQLFilter::ExecuteCCL", "execution");
    }
    text[sizeof text - 1] = '\0';
    filter->logWarning(logSource, 0, "%s\n", text);
}

// The end of a data change that succeeded: the table's index brought up to date when records changed,
// the row-count reply and the status. Helpers may have noted a kernel text in the message field; a
// successful change carries none.
void AnswerRowCount(ZSQLFilter* filter, const char* type, const char* table, int count,
                    const char* logSource) {
    if (count > 0) filter->Kernel().IndexDatabase(table, false, false);
    FilterData* record = filter->getContext();
    if (record != nullptr) record->message[0] = '\0';
    ZSQLWriteRowCountReply(filter->Reply(), type, table, count);
    filter->logInfo(logSource, "Completed.\n");
    filter->SetStatus(ZSQLFilter::kStatusDone);
}

// The number of records with hits in the current search, and its set number.
int CurrentHits(int32_t& setNo) {
    setNo = 0;
    int32_t records = 0;
    int32_t other = 0;
    ZdbGetSearch(&setNo, &records, &other);
    return records;
}

// A check of the rights to change a table (ZdbCheckChange) refused one. Any other failure (a table that
// does not exist, say) is left to the search, which names it as it always has.
bool RightRefused(int32_t rc) {
    return rc == ZDB_E_ACCESS || rc == ZDB_E_FIELD_ACCESS;
}
// Where a refusal of the right to write a table comes from in a reply: the binding of a record control
// for writing, as when the first record to change was bound.
constexpr char kBindSource[] = "ZSQLFilter::CreateControl";
constexpr char kBindContext[] = "ZdbSetBase";

} // namespace

// ---------------------------------------------------------------------------------------------------------
// INSERT

namespace {

// The Fault of a refused INSERT: code 0, status 0.
bool InsertFault(ZSQLFilter& f, const CStringBuffer& text) {
    f.SetStatus(0);
    f.Reply().WriteFault(0, text.c_str(), text.length(), kInsertSource, "execution");
    return false;
}

// An INSERT's explicit NULL (NULL, '', a subselect's NULL) for a NOT NULL column: refused as the kernel
// refuses a mandatory field left empty (code ZDB_E_MANDATORY), also where the column has a DEFAULT, which
// only a column the INSERT leaves out takes.
bool RefuseNullForMandatory(ZSQLFilter& f, ZARNFieldInfo* field) {
    CStringBuffer text(256);
    text.format("NULL cannot be stored in the NOT NULL column \"%s\".", field->getFieldName());
    f.SetStatus(ZDB_E_MANDATORY);
    f.Reply().WriteFault(ZDB_E_MANDATORY, text.c_str(), text.length(), kInsertSource, "execution");
    return false;
}

// The subfield an INSERT's column i names; 0 without a column list.
int InsertSubfield(ZSQLStmtInsert* insert, int i) {
    ZSQLColumnRef* column = insert->GetColumnCount() > 0 ? insert->GetColumn(i) : nullptr;
    return column != nullptr ? column->GetSubfield() : 0;
}

// The values the scalar subselects among an INSERT's values select, read before the write lock: one
// entry per value position, empty where the value is no subselect or the subselect yielded no value.
using SelectedValues = std::vector<std::unique_ptr<ZSQLScalar, void (*)(ZSQLScalar*)>>;

// Runs every scalar subselect among the values of insert, each time anew; false after a Fault.
bool ReadValueSubselects(ZSQLFilter& f, ZSQLStmtInsert* insert, SelectedValues& selected) {
    selected.clear();
    for (int i = 0; i < insert->GetValueCount(); i++) {
        selected.emplace_back(nullptr, [](ZSQLScalar* v) { zsqlDelete(v); });
        auto* scalarSelect = dynamic_cast<ZSQLLiteralSelect*>(insert->GetValue(i));
        if (scalarSelect == nullptr) continue;
        LargeValuesInline inlineValues(&f);
        CStringBuffer setText(256);
        if (!ZSQLSelectExecution(f).ExecuteSelect(scalarSelect->GetSelect(), 0, &setText, nullptr, false))
            return false;
        ZSQLResultSet rows(&f, scalarSelect->GetSelect(), 0);
        if (rows.Next()) {
            ZSQLScalar* first = rows.GetValue(0);
            // The result set keeps its values: the statement stores a copy of its own.
            if (first != nullptr && !first->IsNull()) selected.back().reset(cloneScalar(first));
            if (rows.Next()) {
                f.SetStatus(0);
                f.Reply().WriteFault(kZSQLFaultSubselectRows, kZSQLSubselectRowsText, -1, kInsertSource,
                                     "execution");
                return false;
            }
        }
    }
    return true;
}

// INSERT ... VALUES: one record on control, a scalar subselect's value taken from selected; count is 1
// when it was stored (a refused record of INSERT IGNORE leaves it 0).
bool InsertValues(ZSQLFilter& f, ZSQLStmtInsert* insert, SelectedValues& selected, ZarnControl& control,
                  int& count) {
    CStringBuffer text(512);
    ZARNFieldInfo** map = insert->GetFieldMap();
    const int mapCount = map != nullptr ? insert->GetFieldMapCount() : 0;
    for (int i = 0; i < mapCount && map[i] != nullptr; i++) {
        ZARNFieldInfo* field = map[i];
        ZSQLScalar* value = insert->GetValue(i);
        if (value == nullptr)
            return InsertFault(f, text.format("Internal error: NULL pointer for column %d.", i + 1));
        // A subselect that gave no row or NULL stands for NULL.
        const bool fromSubselect = dynamic_cast<ZSQLLiteralSelect*>(value) != nullptr;
        bool selectedNull = fromSubselect;
        if (i < static_cast<int>(selected.size()) && selected[i]) {
            // The value read last, which the statement's lock keeps valid, takes the subselect's place.
            ZSQLScalar* read = selected[i].release();
            // A number a subselect read for an INTEGER column is judged by its text, as INSERT ... SELECT
            // judges it: one beyond 32 bits is out of the column's range, not a constant out of range.
            if (field->getType() == ZARN_FIELD_INTEGER && dynamic_cast<ZSQLNumeric*>(read) != nullptr &&
                dynamic_cast<ZSQLInt*>(read) == nullptr) {
                auto* asText = new ZSQLChar(read->GetTextPtr());
                zsqlDelete(read);
                read = asText;
            }
            insert->ReplaceValue(i, read);
            value = insert->GetValue(i);
            selectedNull = false;
        }
        if (field->isPartField()) {
            return InsertFault(
                f,
                text.format("Column %d \"%s\" cannot be modified since it is located in a ZARN part record.",
                            i + 1, field->getFieldName()));
        }
        CStringBuffer valueText(256);
        if (!value->IsNull()) value->GetText(valueText);
        if (selectedNull || value->IsNull() ||
            (valueText.length() == 0 && dynamic_cast<ZSQLChar*>(value) != nullptr)) {
            if (!field->isMandatory()) continue; // the field stays empty
            if (insert->IsIgnore()) return true; // a record the kernel would refuse: none is stored
            return RefuseNullForMandatory(f, field);
        }
        // A subselect's date or time may come as text (an aggregate's value): it is read as a date or time.
        if (!ZSQLCheckInsertValue(insert, i, field, fromSubselect, text)) return InsertFault(f, text);
        value = insert->GetValue(i);
        valueText.clear();
        value->GetText(valueText);
        f.logDebug(kInsertLog, "Inserting data.\n");
        if (!f.Kernel().ValueFits(field, valueText.c_str(), valueText.length(), kInsertSource)) return false;
        int32_t rc = f.Kernel().SetFieldValue(control.get(), field, 0, valueText.c_str(), valueText.length(),
                                              InsertSubfield(insert, i));
        if (!Ok(rc)) {
            f.Kernel().ReportError(rc, kInsertSource, "execution");
            return false;
        }
    }
    f.logDebug(kInsertLog, "Storing new record.\n");
    int32_t rid = 0;
    int32_t rc = ZdbPutRecord(control.get(), &rid);
    if (Ok(rc)) {
        count = 1;
    } else if (!insert->IsIgnore()) {
        f.Kernel().ReportError(rc, kInsertSource, "execution");
        return false;
    }
    return true;
}

// INSERT ... SELECT: a record of its own for every row of rows, from the current one (the first) on, each
// on a fresh control; count the rows stored. Records already stored stay: the table's index is brought up
// to date before a failure returns.
bool InsertRows(ZSQLFilter& f, ZSQLStmtInsert* insert, ZSQLResultSet& rows, const char* name, int& count) {
    ZARNFieldInfo** map = insert->GetFieldMap();
    const int mapCount = map != nullptr ? insert->GetFieldMapCount() : 0;
    auto failAfterStores = [&]() {
        if (count > 0) f.Kernel().IndexDatabase(name, false, false);
        return false;
    };
    do {
        // Every row goes into a record of its own, on a fresh control.
        ZarnControl control;
        if (!f.Kernel().CreateControl(control.put(), name, ZDB_MODE_WRITE)) return failAfterStores();
        f.logDebug(kInsertLog, "Inserting row #%d.\n", count + 1);
        bool refused = false; // a row of INSERT IGNORE with a NULL for a NOT NULL column
        for (int i = 0; i < mapCount && map[i] != nullptr && !refused; i++) {
            ZSQLScalar* value = rows.GetValue(i);
            CStringBuffer valueText(256);
            if (value != nullptr && !value->IsNull()) value->GetText(valueText);
            if (valueText.length() == 0 && map[i]->isMandatory()) {
                if (insert->IsIgnore()) {
                    refused = true;
                    continue;
                }
                RefuseNullForMandatory(f, map[i]);
                return failAfterStores();
            }
            if (!f.Kernel().ValueFits(map[i], valueText.c_str(), valueText.length(), kInsertSource))
                return failAfterStores();
            int32_t rc = f.Kernel().SetFieldValue(control.get(), map[i], 0, valueText.c_str(),
                                                  valueText.length(), InsertSubfield(insert, i));
            if (!Ok(rc)) {
                f.Kernel().ReportError(rc, kInsertSource, "execution");
                return failAfterStores();
            }
        }
        if (refused) continue;
        f.logDebug(kInsertLog, "Storing new record.\n");
        int32_t rid = 0;
        int32_t rc = ZdbPutRecord(control.get(), &rid);
        if (Ok(rc)) {
            count++;
            f.logDebug(kInsertLog, "Stored record #%d.", rid);
        } else if (!insert->IsIgnore()) {
            f.Kernel().ReportError(rc, kInsertSource, "execution");
            return failAfterStores();
        }
    } while (rows.Next());
    return true;
}

} // namespace

bool ZSQLDmlExecution::ExecuteInsert(ZSQLStmtInsert* insert) {
    context.logInfo(kInsertLog, "Entered.\n");
    ZSQLTableRef* table = insert->GetTable();
    if (table == nullptr) {
        CStringBuffer text(512);
        return InsertFault(context, text.set("Internal error - table reference was NULL.", -1));
    }

    CStringBuffer name(128);
    table->GetName(name);
    // The right to write the table comes first: a statement refused it reads nothing (its SELECT, its
    // subselects) and never takes the write lock.
    if (const int32_t rc = ZdbCheckChange(name.c_str(), ZDB_MODE_WRITE, nullptr, 0); rc == ZDB_E_ACCESS) {
        kernel.ReportError(rc, kBindSource, kBindContext);
        return false;
    }
    kernel.UseZeroSearchSets();
    kernel.IndexReferencedDatabases(name.c_str(), false);
    int count = 0;
    ZSQLStmtSelect* select = insert->GetValueCount() > 0 ? nullptr : insert->GetSubselect();
    ZSQLChangePath path(context);
    if (select != nullptr) {
        // The rows inserted are exactly those the SELECT selects at the moment of the lock; its first row is
        // read with it, so that a SELECT without rows takes no lock.
        LargeValuesInline inlineValues(&context);
        std::unique_ptr<ZSQLResultSet> rows;
        bool again = false;
        auto read = [&](bool) {
            rows.reset();
            // A SELECT without a table keeps the values of its scalar subselects: reading again must run
            // them again.
            if (std::exchange(again, true) && select->GetTableCount() == 0) {
                for (int i = 0; i < select->GetSelectItemCount(); i++) {
                    if (auto* literal = dynamic_cast<ZSQLLiteralSelect*>(select->GetSelectItem(i)))
                        literal->ForgetValue();
                }
            }
            CStringBuffer setText(256);
            if (!ZSQLSelectExecution(context).ExecuteSelect(select, 0, &setText, nullptr, false)) return -1;
            rows = std::make_unique<ZSQLResultSet>(&context, select, 0);
            if (rows->Next()) return 1;
            return reply.HasReply() ? -1 : 0; // a row that could not be read has written its Fault
        };
        // Its rows come as the SELECT delivers them: it makes its changes itself, under the lock.
        auto change = [&](int) { return InsertRows(context, insert, *rows, name.c_str(), count); };
        if (path.Run(kInsertLog, read, change) < 0) return false;
    } else {
        // The scalar subselects among the values are read before the lock, like the search of an UPDATE.
        SelectedValues selected;
        auto read = [&](bool) { return ReadValueSubselects(context, insert, selected) ? 1 : -1; };
        auto change = [&](int) {
            count = 0;
            ZarnControl control;
            if (!kernel.CreateControl(control.put(), name.c_str(), ZDB_MODE_WRITE)) return false;
            return insert->GetValueCount() == 0 || InsertValues(context, insert, selected, control, count);
        };
        // A record of constants hangs on nothing it read: it goes to the kernel as a list. The value of a
        // subselect takes the subselect's place in the statement as it is stored, so a statement with one
        // makes its record itself, under the lock, where that value is final.
        bool subselect = false;
        for (int i = 0; i < insert->GetValueCount(); i++)
            subselect = subselect || dynamic_cast<ZSQLLiteralSelect*>(insert->GetValue(i)) != nullptr;
        ZSQLChangePath::AsList list;
        list.faultSource = kInsertSource;
        list.newRecords = true;
        list.skipRefused = insert->IsIgnore();
        if (path.Run(kInsertLog, read, change, subselect ? nullptr : &list) < 0) return false;
        count -= list.refused;
    }
    AnswerRowCount(&context, "INSERT", name.c_str(), count, kInsertLog);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// The search of UPDATE and DELETE

int ZSQLDmlExecution::SearchRecordsToChange(const char* table, ZSQLCondition* where, const char* logSource,
                                            bool indexReferenced, int32_t& setNo) {
    setNo = 0;
    if (!kernel.UseZeroSearchSets()) return -1;
    if (indexReferenced) kernel.IndexReferencedDatabases(table, false);
    context.logDebug(logSource, "Opening database \"%s\"\n", table);
    if (!kernel.SearchOpenDB(table)) return -1;
    // Without a condition the statement changes every record; a condition makes its own search, which
    // replaces the current one, so the all-records search (as large as the table) runs only without one.
    if (where == nullptr || !where->IsActive()) RunAllRecordsOrder(&context, logSource);

    int32_t rc = 1;
    if (!ZSQLConditionRun(context).SearchTable(where, table, &rc)) {
        if (!reply.HasReply() && rc >= 2 && (rc & 1) == 0) {
            context.SetStatus(rc);
            kernel.ReportError(rc, kTranslateSource, "execution");
        }
        return -1;
    }
    const int records = CurrentHits(setNo);
    context.logInfo(logSource, "Search yielded hits in %d records.\n", records);
    return records;
}

// ---------------------------------------------------------------------------------------------------------
// UPDATE

namespace {

// The field of every assignment of update, from the table's fields, into map; partFields tells whether
// one of them lives in the part records. A column that names no field gets its Fault.
bool MapAssignments(ZSQLFilter& filter, ZSQLStmtUpdate* update, ZARNFieldInfoList& fields,
                    ZARNFieldInfo** map, bool& partFields) {
    for (int i = 0; i < update->GetAssignmentCount(); i++) {
        ZSQLAssignment* assignment = update->GetAssignment(i);
        if (assignment == nullptr) continue;
        ZSQLColumnRef* column = assignment->GetColumn();
        const char* columnName = column != nullptr ? column->GetColumnNamePtr() : "";
        for (int f = 0; f < fields.count() && map[i] == nullptr; f++) {
            if (zfxStrCaseCompare(fields.get(f)->getFieldName(), columnName) == 0) map[i] = fields.get(f);
        }
        if (map[i] == nullptr) {
            CStringBuffer text(256);
            text.format("Column \"%s\" does not exist or is not writable.", columnName);
            filter.SetStatus(0);
            filter.Reply().WriteFault(0, text.c_str(), text.length(), kUpdateSource, "execution");
            return false;
        }
        if (map[i]->isPartField()) partFields = true;
    }
    return true;
}

} // namespace

bool ZSQLDmlExecution::ExecuteUpdate(ZSQLStmtUpdate* update) {
    context.logInfo(kUpdateLog, "Entered.\n");
    CStringBuffer name(128);
    if (update->GetTable() != nullptr) update->GetTable()->GetName(name);

    std::unique_ptr<ZARNFieldInfoList> fields(ZARNFieldInfoList::Load(name.c_str()));
    const int assignmentCount = update->GetAssignmentCount();
    std::unique_ptr<ZARNFieldInfo*, void (*)(ZARNFieldInfo**)> map(
        static_cast<ZARNFieldInfo**>(
            zfxAlloc(sizeof(ZARNFieldInfo*) * (static_cast<size_t>(assignmentCount) + 1))),
        [](ZARNFieldInfo** p) { zfxFree(p); });

    bool partFields = false;
    if (!MapAssignments(context, update, *fields, map.get(), partFields)) return false;
    // The rights to change the table and the assigned columns come first: a statement refused them
    // searches nothing and never takes the write lock.
    {
        std::vector<int32_t> assigned;
        for (int i = 0; i < assignmentCount && map.get()[i] != nullptr; i++)
            assigned.push_back(map.get()[i]->getFieldNumber());
        const int32_t rc = ZdbCheckChange(name.c_str(), ZDB_MODE_WRITE, assigned.data(),
                                          static_cast<int32_t>(assigned.size()));
        if (RightRefused(rc)) {
            // Word for word the refusal the first record's store would have met.
            if (rc == ZDB_E_ACCESS)
                kernel.ReportError(rc, kBindSource, kBindContext);
            else
                kernel.ReportError(rc, kUpdateSource, "execution");
            return false;
        }
    }

    ZarnSavedStatus status;
    int32_t setNo = 0;
    // A scalar subselect of an assignment is read with the search, on the same snapshot and before the
    // lock, so that it too is read again when a table it read changed before the lock was taken: the
    // value stored is the one it selects at the moment of the changes.
    bool again = false;
    auto read = [&](bool) {
        const bool repeated = std::exchange(again, true);
        const int found = SearchRecordsToChange(name.c_str(), update->GetWhere(), kUpdateLog, true, setNo);
        if (found <= 0) return found;
        for (int i = 0; i < assignmentCount; i++) {
            ZSQLAssignment* assignment = update->GetAssignment(i);
            if (assignment == nullptr) continue;
            if (repeated) assignment->ForgetValue();
            // A subselect that names the changed table gives a value per record, made as it is changed.
            if (assignment->IsCorrelated()) continue;
            // A subselect that yields no row is refused at the first record (below), so that the
            // statement's own refusals of that record come first; one that failed has written its Fault.
            if (assignment->GetValue(true) == nullptr && reply.HasReply()) return -1;
        }
        return found;
    };

    // An assignment of a column (SET CITY = "CODE") copies that column's value of each record, read from
    // the record as stored before any of the statement's assignments changed it: copied holds them, one
    // per assignment (nullopt for NULL and for the other assignments).
    std::vector<ZARNFieldInfo*> sources(static_cast<size_t>(assignmentCount), nullptr);
    for (int i = 0; i < assignmentCount; i++) {
        ZSQLAssignment* assignment = update->GetAssignment(i);
        auto* column =
            assignment != nullptr ? dynamic_cast<ZSQLColumnRef*>(assignment->GetValue(false)) : nullptr;
        for (int f = 0;
             column != nullptr && f < fields->count() && sources[static_cast<size_t>(i)] == nullptr; f++) {
            if (zfxStrCaseCompare(fields->get(f)->getFieldName(), column->GetColumnNamePtr()) == 0)
                sources[static_cast<size_t>(i)] = fields->get(f);
        }
    }
    std::vector<std::optional<std::string>> copied(static_cast<size_t>(assignmentCount));
    auto readCopies = [&](ZarnRecord* target) {
        for (int i = 0; i < assignmentCount; i++) {
            ZARNFieldInfo* source = sources[static_cast<size_t>(i)];
            copied[static_cast<size_t>(i)].reset();
            if (source == nullptr) continue;
            CStringBuffer text(256);
            const int rc =
                ZSQLSelectExecution(context).GetFieldValue(source, target->GetRid(), text, nullptr, false);
            if (rc == -1) continue; // NULL
            if (!Ok(rc)) {
                kernel.ReportError(rc, kUpdateSource, "execution");
                return false;
            }
            copied[static_cast<size_t>(i)] = std::string(text.c_str(), static_cast<size_t>(text.length()));
        }
        return true;
    };

    // Applies every assignment whose field lies in the head (part 0) or in the part records (part >= 1).
    auto apply = [&](ZarnRecord* target, int part) {
        for (int i = 0; i < assignmentCount && map.get()[i] != nullptr; i++) {
            ZSQLAssignment* assignment = update->GetAssignment(i);
            ZARNFieldInfo* field = map.get()[i];
            if (assignment == nullptr || field->isPartField() != (part > 0)) continue;
            const int position =
                assignment->GetColumn() != nullptr ? assignment->GetColumn()->GetSubfield() : 0;
            if (sources[static_cast<size_t>(i)] != nullptr) {
                const std::optional<std::string>& copy = copied[static_cast<size_t>(i)];
                const int length = copy ? static_cast<int>(copy->size()) : 0;
                if (copy && !kernel.ValueFits(field, copy->c_str(), length, kUpdateSource)) return false;
                int32_t result = copy ? kernel.SetFieldValue(target->GetControl(), field, part, copy->c_str(),
                                                             length, position)
                                      : kernel.RemoveFieldValue(target->GetControl(), field, part, position);
                if (!Ok(result)) {
                    kernel.ReportError(result, kUpdateSource, "execution");
                    return false;
                }
                continue;
            }
            ZSQLScalar* value = assignment->IsCorrelated()
                                    ? assignment->GetValueForRecord(*fields, target->GetRid())
                                    : assignment->GetValue(true);
            if (value == nullptr) {
                // The subselect yielded no row: nothing may be stored.
                if (!reply.HasReply()) {
                    CStringBuffer text(256);
                    text.format("The subselect for column \"%s\" yielded no row.", field->getFieldName());
                    context.SetStatus(0);
                    reply.WriteFault(0, text.c_str(), text.length(), kUpdateSource, "execution");
                }
                return false;
            }
            CStringBuffer valueText(256);
            value->GetText(valueText);
            context.logDebug(kUpdateLog, "Updating assignment #%d: %s=\"%s\"\n", i + 1, field->getFieldName(),
                             valueText.c_str());
            if (!value->IsNull() &&
                !kernel.ValueFits(field, valueText.c_str(), valueText.length(), kUpdateSource))
                return false;
            int32_t result = value->IsNull()
                                 ? kernel.RemoveFieldValue(target->GetControl(), field, part, position)
                                 : kernel.SetFieldValue(target->GetControl(), field, part, valueText.c_str(),
                                                        valueText.length(), position);
            if (!Ok(result)) {
                kernel.ReportError(result, kUpdateSource, "execution");
                return false;
            }
        }
        return true;
    };

    auto change = [&](int records) {
        // A subselect that names the changed table reads it as it stands before the statement: its value
        // for every record is made before the first record is changed.
        for (int i = 0; i < assignmentCount; i++) {
            ZSQLAssignment* assignment = update->GetAssignment(i);
            if (assignment == nullptr || !assignment->IsCorrelated()) continue;
            for (int n = 1; n <= records; n++) {
                std::unique_ptr<ZarnRecord> record(kernel.GetRecord(setNo, n, ZDB_MODE_READ));
                if (!record || assignment->GetValueForRecord(*fields, record->GetRid()) == nullptr)
                    return false;
            }
        }
        for (int n = 1; n <= records; n++) {
            std::unique_ptr<ZarnRecord> target(kernel.GetRecord(setNo, n, ZDB_MODE_WRITE));
            if (!target) {
                if (!reply.HasReply()) {
                    CStringBuffer text(256);
                    text.format("Record %d of %d of the search could not be read.", n, records);
                    context.SetStatus(0);
                    reply.WriteFault(0, text.c_str(), text.length(), kUpdateSource, "execution");
                }
                return false;
            }
            context.logDebug(kUpdateLog, "Updating record %d of %d (rid=%d)\n", n, records, target->GetRid());
            if (!readCopies(target.get()) || !apply(target.get(), 0)) return false;
            if (partFields) {
                int parts = target->GetHitPartCount();
                if (parts < 1) parts = target->GetPartCount();
                if (parts < 1) parts = 1;
                for (int p = 1; p <= parts; p++) {
                    std::unique_ptr<ZarnEntity> entity(target->GetEntity(p));
                    context.logDebug(kUpdateLog, "Updating part #%d\n", entity->GetPartNumber());
                    if (!apply(target.get(), entity->GetPartNumber())) return false;
                }
            }
            context.logInfo(kUpdateLog, "Storing changes to record #%d\n", target->GetRid());
            int32_t stored = 0;
            int32_t rc = ZdbPutRecord(target->GetControl(), &stored);
            if (!Ok(rc)) {
                kernel.ReportError(rc, kUpdateSource, "execution");
                return false;
            }
        }
        return true;
    };
    // A search of the table alone (no subselect in the condition or among the values) may be re-checked on
    // the records changed since it ran.
    bool searchAlone = update->GetWhere() == nullptr || !update->GetWhere()->ContainsSubselect();
    for (int i = 0; i < assignmentCount && searchAlone; i++) {
        ZSQLAssignment* assignment = update->GetAssignment(i);
        if (assignment != nullptr && dynamic_cast<ZSQLLiteralSelect*>(assignment->GetValue(false)) != nullptr)
            searchAlone = false;
    }
    const ZSQLChangePath::FoundSet foundSet = [&] { return setNo; };
    ZSQLChangePath::AsList list;
    list.faultSource = kUpdateSource;
    const int records =
        ZSQLChangePath(context).Run(kUpdateLog, read, change, &list, searchAlone ? &foundSet : nullptr);
    if (records < 0) return false;

    AnswerRowCount(&context, "UPDATE", name.c_str(), records, kUpdateLog);
    status.restore();
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// DELETE

bool ZSQLDmlExecution::ExecuteDelete(ZSQLStmtDelete* del) {
    context.logInfo(kDeleteLog, "Entered.\n");
    CStringBuffer name(128);
    if (del->GetTable() != nullptr) del->GetTable()->GetName(name);

    // The right to delete comes first: a statement refused it searches nothing and never takes the write
    // lock.
    if (const int32_t rc = ZdbCheckChange(name.c_str(), ZDB_MODE_DELETE, nullptr, 0); RightRefused(rc)) {
        // Word for word the refusal the first record's deletion would have met.
        kernel.ReportError(rc, kBindSource, kBindContext);
        return false;
    }
    ZarnSavedStatus status;
    int32_t setNo = 0;
    auto read = [&](bool) {
        return SearchRecordsToChange(name.c_str(), del->GetWhere(), kDeleteLog, false, setNo);
    };
    auto change = [&](int records) {
        for (int n = 1; n <= records; n++) {
            ZarnControl control;
            int32_t rid = 0;
            if (!kernel.GetRecordInSearch(control.put(), setNo, n, ZDB_MODE_DELETE, &rid)) {
                if (!reply.HasReply()) {
                    CStringBuffer text(256);
                    text.format("Record %d of %d of the search could not be read.", n, records);
                    context.SetStatus(0);
                    reply.WriteFault(0, text.c_str(), text.length(), kDeleteSource, "execution");
                }
                return false;
            }
            int32_t rc = ZdbDeleteRecordInBase(control.get());
            control.reset();
            if (!Ok(rc)) {
                kernel.ReportError(rc, kDeleteSource, "execution");
                return false;
            }
            context.logDebug(kDeleteLog, "Deleted record %d of %d (rid=%d)\n", n, records, rid);
        }
        return true;
    };
    // A search of the table alone may be re-checked on the records changed since it ran.
    const bool searchAlone = del->GetWhere() == nullptr || !del->GetWhere()->ContainsSubselect();
    const ZSQLChangePath::FoundSet foundSet = [&] { return setNo; };
    ZSQLChangePath::AsList list;
    list.faultSource = kDeleteSource;
    const int records =
        ZSQLChangePath(context).Run(kDeleteLog, read, change, &list, searchAlone ? &foundSet : nullptr);
    if (records < 0) return false;

    AnswerRowCount(&context, "DELETE", name.c_str(), records, kDeleteLog);
    status.restore();
    return true;
}
