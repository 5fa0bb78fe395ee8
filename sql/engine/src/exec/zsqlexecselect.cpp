// SELECT execution: the CCL search order [SEL] [FRL](tables) FIELD(columns) joins WHERE(...) SORT(...)
// GROUP(...) built from a validated SELECT, its run in the kernel, and then either the search set handed
// to the caller (nested selects, UNION members) or one block of rows written as a ResultSet document.
// Selects without tables and catalog selects run no search order.
//
// Only names the kernel reads as names go into an order (an alias written as a string could otherwise
// change it), and literal texts are escaped inside their quotes. Block arithmetic is 64-bit and clamped,
// so no block number or block size a client sends can overflow it.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "zarnfieldinfo.h"
#include "zarnhandles.h"
#include "zdbssettings.h"
#include "zsqlccltext.h"
#include "zsqlcondition.h"
#include "zsqlexecselect.h"
#include "zsqlfaults.h"
#include "zsqlkeptresult.h"
#include "zsqlnodes.h"
#include "zsqlresultset.h"
#include "zsqlrowdata.h"
#include "zsqlrowshapes.h"
#include "zsqldictionary.h"
#include "zsqltranslate.h"
#include "zsqlvalidatedselect.h"

namespace {

constexpr const char* kSource = zsqlfaults::kExecSelect;
constexpr const char kReportSource[] = ".\\src\\ZSQLExecSelect";

// Join kinds (ZSQLJoinKind).
constexpr int kJoinCross = 6;

bool IsCatalogSelect(ZSQLStmtSelect* select) {
    return select->GetTableCount() == 1 && strcasecmp(select->GetTable(0)->GetQualifierPtr(), "ZDBS") == 0;
}

// The qualifier of a column in an order: the name the statement wrote, else its table's name.
const char* QualifierOf(const ZSQLColumnRef* column) {
    const char* q = column->GetQualifierAsWrittenPtr();
    return q[0] != '\0' ? q : column->GetTableNamePtr();
}

// The name a table is called by in an order: its alias, else its name.
const char* CallNameOf(const ZSQLTableRef* table) {
    const char* alias = table->GetAliasPtr();
    return alias[0] != '\0' ? alias : table->GetNamePtr();
}

// Whether another table of the FROM list has the name of table t, which has no correlation name. The
// search reads a qualifier that is no correlation name as the first table of that name; the statement
// means the one without a correlation name (FROM PRJ P1, PRJ: PRJ.PID is the second's), so the order
// gives that one its own name as its correlation name.
bool NameShared(ZSQLStmtSelect* select, int t) {
    const char* name = select->GetTable(t)->GetNamePtr();
    for (int i = 0; i < select->GetTableCount(); ++i)
        if (i != t && strcasecmp(select->GetTable(i)->GetNamePtr(), name) == 0) return true;
    return false;
}

// Writes the Fault of a name the kernel could not read as a name; false.
bool NameFault(ZSQLFilter* filter, const char* name) {
    CStringBuffer text(256);
    text.format("The name \"%s\" cannot be used in a search.", name);
    filter->SetStatus(0);
    filter->Reply().WriteFault(0, text.c_str(), -1, kSource, "execution");
    return false;
}

bool CheckName(ZSQLFilter* filter, const char* name) {
    return CclNameIsPlain(name) || NameFault(filter, name);
}

bool CheckColumn(ZSQLFilter* filter, const ZSQLColumnRef* column) {
    if (!CheckName(filter, QualifierOf(column))) return false;
    if (column->GetFieldNumber() == ZSQLColumnRef::kRowIdFieldNumber) return true;
    return CheckName(filter, column->GetColumnNamePtr());
}

// Every name the order of select will hold.
bool CheckOrderNames(ZSQLFilter* filter, ZSQLStmtSelect* select) {
    for (int i = 0; i < select->GetTableCount(); ++i) {
        ZSQLTableRef* table = select->GetTable(i);
        if (!CheckName(filter, table->GetNamePtr())) return false;
        if (table->GetAliasPtr()[0] != '\0' && !CheckName(filter, table->GetAliasPtr())) return false;
        if (select->GetSelectItemCount() == 0 && table->GetFields() != nullptr) {
            ZARNFieldInfoList* fields = table->GetFields();
            for (int f = 0; f < fields->count(); ++f)
                if (!CheckName(filter, fields->get(f)->getFieldName())) return false;
        }
    }
    for (const ZSQLItemShape& shape : filter->Reply().RowShapes().Items(select)) {
        ZSQLColumnRef* column = shape.functionRef != nullptr ? shape.argumentColumn : shape.column;
        if (column != nullptr && !CheckColumn(filter, column)) return false;
    }
    if (select->GetTableCount() >= 2 && select->GetJoins() != nullptr) {
        ZSQLList<ZSQLZarnJoin*>* joins = select->GetJoins();
        for (int i = 0; i < joins->count(); ++i) {
            ZSQLZarnJoin* join = joins->get(i);
            if (join == nullptr) continue;
            if (join->leftTable != nullptr && !CheckName(filter, CallNameOf(join->leftTable))) return false;
            if (join->rightTable != nullptr && !CheckName(filter, CallNameOf(join->rightTable))) return false;
            if (join->leftColumn != nullptr && !CheckName(filter, join->leftColumn->GetColumnNamePtr()))
                return false;
            if (join->rightColumn != nullptr && !CheckName(filter, join->rightColumn->GetColumnNamePtr()))
                return false;
        }
    }
    if (select->HasOrderBy()) {
        ZSQLList<ZSQLOrderByItem*>* order = select->GetOrderBy();
        for (int i = 0; i < order->count(); ++i) {
            ZSQLOrderByItem* item = order->get(i);
            if (item != nullptr && item->GetColumn() != nullptr && !CheckColumn(filter, item->GetColumn()))
                return false;
        }
    }
    for (int i = 0; i < select->GetGroupByCount(); ++i) {
        ZSQLColumnRef* column = select->GetGroupByItem(i);
        if (column != nullptr && !CheckColumn(filter, column)) return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Blocks

ZSQLBlock ZSQLComputeBlock(int blockSize, int block) {
    ZSQLBlock b;
    int64_t n;
    if (blockSize > 0)
        n = blockSize;
    else if (blockSize == -1 && block <= 1)
        n = ZSQLBlock::kAllRows;
    else
        n = ZSQLBlock::kDefaultRows;
    int64_t index = block > 1 ? static_cast<int64_t>(block) - 1 : 0;
    b.rowsPerBlock = n;
    b.index = index;
    b.firstRow = index * n; // at most (2^31 - 2) * 2^31: no overflow in 64 bits
    b.endRow = b.firstRow + n;
    return b;
}

int ZSQLClampRow(int64_t row) {
    return row > INT_MAX ? INT_MAX : row < INT_MIN ? INT_MIN : static_cast<int>(row);
}

namespace {

// The most a reply reserves ahead for its rows.
constexpr long long kMostReserved = 256LL << 20;

// Reserves room for the rows of a block a quarter larger than its first row (of rowBytes; later rows have
// longer numbers) once it is written, so that a large reply is not moved as it grows; rows of other sizes
// only make it grow as it would anyway.
void ReserveForRows(CStringBuffer& rows, int rowBytes, int hits, const ZSQLBlock& block) {
    long long remaining = std::min<long long>(hits, block.endRow) - block.firstRow - 1;
    if (remaining < 2 || rowBytes <= 0) return;
    // Never more than one reply may hold: room reserved ahead counts against the replies' budget.
    const long long most = std::min<long long>(kMostReserved, ZSQLMostOneReply());
    long long room = rows.length() + std::min(most, remaining * (rowBytes + rowBytes / 4)) + 1;
    if (room > rows.capacity() && room < INT_MAX / 2) rows.reserve(static_cast<int>(room));
}

} // namespace

namespace {
std::atomic<int64_t> gMostReplyBytes{ZDB_MAX_EXPORT_REPLY};
} // namespace

int64_t ZSQLMostReplyBytes() {
    return gMostReplyBytes.load(std::memory_order_relaxed);
}

void ZSQLSetMostReplyBytes(int64_t bytes) {
    gMostReplyBytes.store(bytes, std::memory_order_relaxed);
}

namespace {
// The budget the setting ZDBS_REPLY_BUDGET gives (bytes; the environment only); none (0) when it is not set
// or holds no number the setting takes, which the kernel refuses when the home is opened.
int64_t BudgetFromSetting() {
    const ZdbsSetting& setting = *ZdbsFindSetting("ZDBS_REPLY_BUDGET");
    const char* text = std::getenv(setting.name);
    int64_t bytes = 0;
    return text != nullptr && ZdbsSettingNumber(setting, ZdbsSettingValue(setting, text), &bytes) ? bytes : 0;
}
std::atomic<int64_t> gReplyBudget{BudgetFromSetting()};
std::atomic<int64_t> gReplyBudgetUsed{0};
thread_local int64_t tReplyBudgetTaken = 0;
} // namespace

int64_t ZSQLReplyBudget() {
    return gReplyBudget.load(std::memory_order_relaxed);
}

int64_t ZSQLReplyBudgetInUse() {
    return gReplyBudgetUsed.load(std::memory_order_relaxed);
}

void ZSQLSetReplyBudget(int64_t bytes) {
    gReplyBudget.store(bytes > 0 ? bytes : 0, std::memory_order_relaxed);
}

bool ZSQLTakeReplyBudget(int64_t bytes) {
    if (bytes <= tReplyBudgetTaken) return true;
    const int64_t more = bytes - tReplyBudgetTaken;
    const int64_t limit = ZSQLReplyBudget();
    int64_t used = gReplyBudgetUsed.load(std::memory_order_relaxed);
    do {
        if (limit > 0 && used + more > limit) return false;
    } while (!gReplyBudgetUsed.compare_exchange_weak(used, used + more, std::memory_order_relaxed));
    tReplyBudgetTaken = bytes;
    return true;
}

void ZSQLGiveReplyBudget() {
    gReplyBudgetUsed.fetch_sub(tReplyBudgetTaken, std::memory_order_relaxed);
    tReplyBudgetTaken = 0;
}

int64_t ZSQLHandReplyBudget(int64_t taken) {
    const int64_t held = tReplyBudgetTaken;
    tReplyBudgetTaken = taken;
    return held;
}

int64_t ZSQLMostOneReply() {
    const int64_t budget = ZSQLReplyBudget();
    return budget > 0 ? std::min(ZSQLMostReplyBytes(), budget / 2) : ZSQLMostReplyBytes();
}

bool ZSQLRefuseLargeReply(ZSQLFilter* filter, const CStringBuffer& rows) {
    // A buffer whose block alone passes the whole budget could never take its share either.
    const int64_t budget = ZSQLReplyBudget();
    if (rows.length() <= ZSQLMostOneReply() && (budget == 0 || rows.capacity() <= budget)) {
        // The buffer's whole block counts: what was reserved ahead is memory too.
        if (ZSQLTakeReplyBudget(rows.capacity())) return false;
        filter->logError("ZSQLFilter", ZDB_E_NOMEM,
                         "The replies being built would pass their budget of %lld "
                         "bytes; the reply is refused.\n",
                         static_cast<long long>(ZSQLReplyBudget()));
        FilterData* record = filter->getContext();
        if (record != nullptr) {
            std::snprintf(record->message, sizeof record->message, "%s", ZSQL_TEXT_REPLY_BUDGET);
            record->status = ZDB_E_NOMEM;
        }
        return true;
    }
    filter->logError("ZSQLFilter", ZDB_E_LENGTH, "The reply passed %lld bytes; it is refused.\n",
                     static_cast<long long>(ZSQLMostOneReply()));
    FilterData* record = filter->getContext();
    if (record != nullptr) {
        std::snprintf(record->message, sizeof record->message, "%s", ZDB_TEXT_REPLY_TOO_LARGE);
        record->status = ZDB_E_LENGTH;
    }
    return true;
}

ZSQLRowPtr ZSQLWriteBlock(ZSQLFilter* filter, ZSQLStmtSelect* select, ZSQLResultSetMetaData* md, int setNo,
                          int hits, const ZSQLBlock& block, bool distinct, bool raiseRowCount,
                          bool selectBlob, bool selectText, CStringBuffer& rows, const char* source) {
    filter->logDebug(source, "Searching for row nr %d... \n", ZSQLClampRow(block.firstRow + 1));
    filter->logInfo(source, "Fetching block #%d at offset %d (row %d-%d).", ZSQLClampRow(block.index + 1),
                    ZSQLClampRow(block.firstRow), ZSQLClampRow(block.firstRow + 1),
                    ZSQLClampRow(block.endRow));
    // A block that starts past every row a set can hold is empty without asking the kernel.
    if (block.firstRow >= INT_MAX) return nullptr;
    auto row = std::make_unique<ZSQLRowData>(setNo, hits, select->GetTableCount());
    row->largeValueSettings =
        (selectBlob ? ZSQLRowData::kSelectBlob : 0) | (selectText ? ZSQLRowData::kSelectText : 0);
    row->currentRecord = static_cast<int>(block.firstRow);
    row->blockEndRow = ZSQLClampRow(block.endRow);
    row->batch = ZSQLNewRowBatch(); // the rows only go into the reply: they may come several per call
    ZSQLSelectExecution execution(*filter);
    row = execution.GetNextRow(std::move(row), select, setNo);
    if (row == nullptr) return nullptr;
    ZSQLRowPtr ahead = execution.GetNextRow(row->CopyPosition(), select, setNo);
    if (raiseRowCount && md != nullptr && md->GetRowCount() == 0) md->SetRowCount(1);
    int64_t rowNumber = block.firstRow;
    ZSQLColumnCache columns;
    for (;;) {
        if (distinct)
            while (ahead != nullptr && ahead->Equals(row.get()))
                ahead = execution.GetNextRow(std::move(ahead), select, setNo);
        ++rowNumber;
        int before = rows.length();
        ZSQLWriteResultRow(filter->Reply(), rows, row.get(), ZSQLClampRow(rowNumber), select, md, selectBlob,
                           selectText, source, &columns);
        if (rowNumber == block.firstRow + 1) ReserveForRows(rows, rows.length() - before, hits, block);
        if (ZSQLRefuseLargeReply(filter, rows)) return nullptr;
        if (rowNumber + 1 > block.endRow) {
            filter->logDebug(source, "End of block reached.\n");
            break;
        }
        if (ahead == nullptr) break;
        // The object of the row just written becomes the next look-ahead.
        ZSQLRowPtr previous = std::move(row);
        row = std::move(ahead);
        previous->TakePosition(*row);
        ahead = execution.GetNextRow(std::move(previous), select, setNo);
    }
    return ahead;
}

// ---------------------------------------------------------------------------------------------------------
// The FIELD list

int ZSQLSelectExecution::BuildFieldList(ZSQLStmtSelect* select, CStringBuffer& out) {
    out.clear();
    int items = select->GetSelectItemCount();
    if (items == 0) {
        int total = 0;
        for (int t = 0; t < select->GetTableCount(); ++t) {
            ZSQLTableRef* table = select->GetTable(t);
            table->LoadFields();
            ZARNFieldInfoList* fields = table->GetFields();
            if (fields == nullptr) continue;
            for (int f = 0; f < fields->count(); ++f) {
                if (total > 0) out.append(",", 1);
                out.append(CallNameOf(table), -1).append(".", 1).append(fields->get(f)->getFieldName(), -1);
                ++total;
            }
        }
        return total;
    }
    CStringBuffer text(128);
    const std::vector<ZSQLItemShape>& shapes = reply.RowShapes().Items(select);
    for (int i = 0; i < items; ++i) {
        const ZSQLItemShape& shape = shapes[static_cast<size_t>(i)];
        ZSQLScalar* item = shape.item;
        text.clear();
        ZSQLFunctionRef* function = shape.functionRef;
        ZSQLVListFunctionRef* vlist = shape.valueList;
        bool aggregate = function != nullptr && vlist == nullptr;
        ZSQLScalar* value = function != nullptr ? function->GetArgument() : item;
        if (aggregate) {
            text.append(function->GetNamePtr(), -1).append("(", 1);
            if (function->IsDistinct()) text.append("DISTINCT ", -1);
        }
        if (ZSQLColumnRef* column = function != nullptr ? shape.argumentColumn : shape.column) {
            text.append(QualifierOf(column), -1);
            if (column->GetFieldNumber() == ZSQLColumnRef::kRowIdFieldNumber) {
                text.append(".0", 2);
            } else {
                text.append(".", 1).append(column->GetColumnNamePtr(), -1);
                if (vlist != nullptr) {
                    long long n = 0;
                    if (vlist->GetCount() > 0)
                        n = vlist->GetCount();
                    else if (vlist->GetFirst() > 0 && vlist->GetLast() > 0)
                        n = static_cast<long long>(vlist->GetLast()) + vlist->GetFirst() - 1;
                    text.append(".", 1);
                    text.appendInt(static_cast<int>(n > INT_MAX ? INT_MAX : n));
                } else if (aggregate) {
                    if (column->GetSubfield() >= 1) text.append(".", 1).appendInt(column->GetSubfield());
                } else {
                    text.append(".", 1).appendInt(column->GetSubfield() > 0 ? column->GetSubfield() : 0);
                }
            }
        } else if (value != nullptr && value->IsLiteral()) {
            // A literal travels between double quotes; a quote or backslash inside is escaped.
            text.append("\"", 1);
            for (const char* p = value->GetTextPtr(); *p != '\0'; ++p) {
                if (*p == '"' || *p == '\\') text.append("\\", 1);
                text.append(p, 1);
            }
            text.append("\"", 1);
        }
        if (aggregate) {
            if (function->GetArgument() == nullptr) text.append("*", 1);
            text.append(")", 1);
        }
        if (text.length() > 0) {
            if (out.length() > 0) out.append(",", 1);
            out.append(text);
        }
    }
    return items;
}

// ---------------------------------------------------------------------------------------------------------
// SELECT

namespace {

// 1. The FROM list: several tables need join conditions, and a table with part records joins with none.
bool CheckTables(ZSQLFilter* f, ZSQLStmtSelect* select) {
    int tableCount = select->GetTableCount();
    if (tableCount > 1 && select->GetJoins() == nullptr) {
        return ZSQLWriteFault<ZSQLFault::JoinConditionsMissing>(f->Reply());
    }
    bool partFieldsLogged = false;
    for (int t = 0; t < tableCount; ++t) {
        ZSQLTableRef* table = select->GetTable(t);
        table->LoadFields();
        if (!table->HasPartFields()) continue;
        if (!partFieldsLogged) f->logDebug(kSource, "Part field(s) selected - creating implicit join.\n");
        partFieldsLogged = true;
        if (tableCount > 1) {
            return ZSQLWriteFault<ZSQLFault::PartRecordJoin>(f->Reply());
        }
    }
    return true;
}

// 4. The join kinds: CROSS JOIN is not supported, alone or mixed with others.
bool CheckJoinKinds(ZSQLFilter* f, ZSQLStmtSelect* select) {
    int tableCount = select->GetTableCount();
    // A single table is never a join, whatever validation left in the join list.
    if (tableCount > 1 && select->GetJoins() != nullptr) {
        ZSQLList<ZSQLZarnJoin*>* joins = select->GetJoins();
        int previous = kJoinCross;
        for (int i = 0; i < joins->count(); ++i) {
            int type = joins->get(i) != nullptr ? joins->get(i)->joinType : kJoinCross;
            if (i >= 1 && ((previous == kJoinCross) != (type == kJoinCross))) {
                return ZSQLWriteFault<ZSQLFault::CrossJoinMixed>(f->Reply());
            }
            previous = type;
        }
        if (previous == kJoinCross) {
            return ZSQLWriteFault<ZSQLFault::CrossJoin>(f->Reply());
        }
    }
    return true;
}

// 5. The search order of the SELECT: SELECT [SUBSELECT] [DISTINCT] FROM(tables) FIELD(fields), its joins,
// WHERE, SORT and GROUP, in the shell's command words. False after a Fault.
bool BuildSearchOrder(ZSQLFilter* f, ZSQLStmtSelect* select, bool subselect, CStringBuffer& whereText,
                      CStringBuffer& order) {
    // A kept SELECT's order is the same but for its WHERE each time: what stands around it is kept.
    ZSQLKeptOrder* kept = subselect ? nullptr : ZSQLKeptOrderOf(select);
    if (kept != nullptr && kept->made) {
        order.append(kept->before.data(), static_cast<int>(kept->before.size()));
        if (whereText.length() > 0 && !ZSQLHoldsForEveryRecord(whereText))
            order.append(" WHERE(", -1).append(whereText).append(")", 1);
        order.append(kept->after.data(), static_cast<int>(kept->after.size()));
        return true;
    }
    const int start = order.length();
    int tableCount = select->GetTableCount();
    if (!CheckOrderNames(f, select)) return false;
    char selWord[17], subWord[17], fromWord[17], descWord[17], whereWord[17];
    CclCommandWord(f, selWord, "SEL");
    CclCommandWord(f, subWord, "SFX");
    CclCommandWord(f, fromWord, "FRL");
    CclCommandWord(f, whereWord, "WHR");
    CclCommandWord(f, descWord, "DES");
    order.append(selWord).append(" ", 1).append(subselect ? subWord : "", -1).append(" ", 1);
    if (select->IsDistinct() && select->UnionDepth() == 0) order.append("DISTINCT ", -1);
    order.append(fromWord).append("(", 1);
    for (int t = 0; t < tableCount; ++t) {
        ZSQLTableRef* table = select->GetTable(t);
        if (t > 0) order.append(",", 1);
        order.append(table->GetNamePtr(), -1);
        if (table->GetAliasPtr()[0] != '\0')
            order.append(" ", 1).append(table->GetAliasPtr(), -1);
        else if (NameShared(select, t))
            order.append(" ", 1).append(table->GetNamePtr(), -1);
    }
    CStringBuffer fields(512);
    ZSQLSelectExecution(*f).BuildFieldList(select, fields);
    order.append(") FIELD(", -1).append(fields).append(") ", 2);
    if (tableCount >= 2) {
        ZSQLList<ZSQLZarnJoin*>* joins = select->GetJoins();
        // The join whose clause is open: its further comparisons follow with AND, its filter closes it.
        ZSQLZarnJoin* open = nullptr;
        auto close = [&]() {
            if (open == nullptr) return true;
            if (open->filter != nullptr) {
                CStringBuffer filterText(256);
                if (!ZSQLConditionRun(*f).Write(open->filter, true, filterText)) return false;
                if (filterText.length() > 0) order.append(" WHERE(", -1).append(filterText).append(")", 1);
            }
            order.append(") ", 2);
            open = nullptr;
            return true;
        };
        for (int i = 0; joins != nullptr && i < joins->count(); ++i) {
            ZSQLZarnJoin* join = joins->get(i);
            if (join != nullptr && join->sameClause && open != nullptr && join->leftColumn != nullptr &&
                join->rightColumn != nullptr && join->leftTable != nullptr && join->rightTable != nullptr) {
                order.append(" AND ", -1).append(CallNameOf(join->leftTable), -1).append(".", 1);
                order.append(join->leftColumn->GetColumnNamePtr(), -1).append(CclOperator(join->op), -1);
                order.append(CallNameOf(join->rightTable), -1).append(".", 1);
                order.append(join->rightColumn->GetColumnNamePtr(), -1);
                continue;
            }
            if (!close()) return false;
            const char* kind = nullptr;
            if (join != nullptr && join->leftColumn != nullptr && join->rightColumn != nullptr &&
                join->leftTable != nullptr && join->rightTable != nullptr) {
                switch (join->joinType) {
                case 0:
                case 1:
                    kind = " INNER(";
                    break;
                case 2:
                case 3:
                    kind = " LEFT(";
                    break;
                case 4:
                case 5:
                    kind = " RIGHT(";
                    break;
                default:
                    break;
                }
            }
            if (kind == nullptr) return ZSQLWriteFault<ZSQLFault::JoinType>(f->Reply());
            order.append(kind, -1).append(CallNameOf(join->leftTable), -1).append(".", 1);
            order.append(join->leftColumn->GetColumnNamePtr(), -1).append(CclOperator(join->op), -1);
            order.append(CallNameOf(join->rightTable), -1).append(".", 1);
            order.append(join->rightColumn->GetColumnNamePtr(), -1);
            open = join;
        }
        if (!close()) return false;
    }
    const int whereAt = order.length();
    if (whereText.length() > 0 && !ZSQLHoldsForEveryRecord(whereText))
        order.append(" WHERE(", -1).append(whereText).append(")", 1);
    const int afterWhere = order.length();
    if (select->HasOrderBy() && select->UnionDepth() == 0 && select->GetOrderBy()->count() > 0) {
        ZSQLList<ZSQLOrderByItem*>* items = select->GetOrderBy();
        order.append(" SORT(", -1);
        for (int i = 0; i < items->count(); ++i) {
            ZSQLOrderByItem* item = items->get(i);
            if (i > 0) order.append(",", 1);
            if (item->GetColumn() != nullptr) {
                order.append(QualifierOf(item->GetColumn()), -1).append(".", 1);
                order.append(item->GetColumn()->GetColumnNamePtr(), -1);
            } else {
                order.appendInt(item->GetPosition());
            }
            if (item->GetDirection() != 0) order.append(" ", 1).append(descWord);
        }
        order.append(")", 1);
    }
    if (select->GetGroupByCount() > 0) {
        order.append(" GROUP(", -1);
        for (int i = 0; i < select->GetGroupByCount(); ++i) {
            ZSQLColumnRef* column = select->GetGroupByItem(i);
            if (i > 0) order.append(",", 1);
            order.append(QualifierOf(column), -1);
            if (column->GetFieldNumber() == ZSQLColumnRef::kRowIdFieldNumber)
                order.append(".0", 2);
            else
                order.append(".", 1).append(column->GetColumnNamePtr(), -1);
        }
        order.append(")", 1);
    }
    if (kept != nullptr) {
        kept->before.assign(order.c_str() + start, static_cast<size_t>(whereAt - start));
        kept->after.assign(order.c_str() + afterWhere, static_cast<size_t>(order.length() - afterWhere));
        kept->made = true;
    }
    return true;
}

// 6. The result description of a top-level SELECT: one column per select item (or per field of the
// tables), the catalog's own for a catalog select.
bool DescribeResult(ZSQLFilter* f, ZSQLStmtSelect* select, bool catalog) {
    int tableCount = select->GetTableCount();
    f->Reply().ResultMetaData();
    if (catalog) {
        if (!ZSQLCatalog(*f).CreateDictionaryMetaData(select, f->Reply().GetMetaData())) return false;
    } else {
        int columns = select->GetSelectItemCount();
        if (columns == 0) {
            for (int t = 0; t < tableCount; ++t)
                if (select->GetTable(t)->GetFields() != nullptr)
                    columns += select->GetTable(t)->GetFields()->count();
        }
        for (int i = 0; i < columns; ++i) {
            f->logDebug(kSource, "Generating meta data for output column #%d\n", i + 1);
            if (select->GetSelectItemCount() > 0) {
                auto* column = new ZSQLResultSetColumn(select->GetSelectItem(i));
                column->TakeDeclaredLength(select, select->GetSelectItem(i));
                f->Reply().GetMetaData()->AddColumn(column);
            } else {
                auto* column = new ZSQLResultSetColumn(select->GetOutputFieldInfo(i));
                column->TakeDeclaredLength(select->GetOutputFieldInfo(i));
                f->Reply().GetMetaData()->AddColumn(column);
            }
        }
    }
    return true;
}

} // namespace

bool ZSQLSelectExecution::ExecuteSelect(ZSQLStmtSelect* select, int rowOffset, CStringBuffer* text,
                                        int* setNo, bool subselect) {
    context.logInfo(kSource, "About to execute select statement.\n");
    if (select->GetFunctionRefCount() > 0) context.logInfo(kSource, "Checking aggregate functions.\n");
    bool topLevel = text == nullptr && setNo == nullptr;
    bool catalog = IsCatalogSelect(select);
    int tableCount = select->GetTableCount();
    if (!CheckTables(&context, select)) return false;

    // 2. The tables opened. A catalog select is answered from the catalog without any CCL. The search
    // status is restored when a top-level execution ends, on every path.
    ZarnSavedStatus status(topLevel && !catalog);
    if (topLevel && !catalog && !kernel.UseZeroSearchSets()) return false;
    if (!catalog) {
        if (tableCount == 1) {
            context.logInfo(kSource, "Opening database \"%s\"\n", select->GetTable(0)->GetNamePtr());
            if (!kernel.SearchOpenDB(select->GetTable(0)->GetNamePtr())) return false;
        } else {
            for (int t = 0; t < tableCount; ++t)
                kernel.IndexDatabase(select->GetTable(t)->GetNamePtr(), true, false);
        }
    }

    // 3. WHERE translated.
    CStringBuffer whereText(512);
    bool whereSubselect = false;
    if (select->GetWhere() != nullptr) {
        whereSubselect = select->GetWhere()->ContainsSubselect();
        if (!catalog && !ZSQLConditionRun(context).Write(select->GetWhere(), true, whereText)) return false;
    }
    if (!CheckJoinKinds(&context, select)) return false;

    // 5. The search.
    int set = 0;
    int hits = 0;
    if (catalog) {
        hits = 0;
    } else if (tableCount == 0 && !whereSubselect) {
        hits = 1;
    } else {
        CStringBuffer order(1024);
        if (!BuildSearchOrder(&context, select, subselect, whereText, order)) return false;
        context.logDebug(kSource, "Translated statement: \"%s\"\n", order.c_str());
        int32_t resultSet = 0, resultHits = 0;
        if (!kernel.RunSearch(order.c_str(), kReportSource, resultSet, resultHits)) return false;
        set = resultSet;
        hits = resultHits;
    }

    context.logInfo(kSource, "Search yielded hits in %d records.\n", hits);
    if (text != nullptr) text->format("S=%d", set);
    if (setNo != nullptr) *setNo = set;
    if (!topLevel) return true;

    // 6. The result description, 7. one block of rows.
    if (!WriteResult(select, catalog, set, hits, rowOffset)) return false;
    // The rows stay for the next block of the statement: a later call asks for it without a search.
    if (!catalog && tableCount > 0 && rowOffset < 1) ZSQLKeepSelect(context, select, set, hits);
    return true;
}

namespace {
// Whether select is a kept SELECT (of tables, without a subselect or UNION) none of whose tables has a
// large field (a long text or bytes): the settings for large values then change none of its values.
bool KeptWithoutLargeFields(const ZSQLStmtSelect* select) {
    if (ZSQLKeptOrderOf(select) == nullptr) return false;
    for (int t = 0; t < select->GetTableCount(); ++t) {
        const ZARNFieldInfoList* fields = select->GetTable(t)->GetFields();
        if (fields == nullptr) return false;
        for (int f = 0; f < fields->count(); ++f) {
            const int type = fields->get(f)->getType();
            if (type == ZARN_FIELD_TEXT || type == ZARN_FIELD_STRING) return false;
        }
    }
    return true;
}
} // namespace

bool ZSQLSelectExecution::WriteResult(ZSQLStmtSelect* select, bool catalog, int set, int hits,
                                      int rowOffset) {
    // The settings for large values are asked for where a value may be one.
    const bool largeValues = catalog || !KeptWithoutLargeFields(select);
    const bool selectBlob = largeValues && context.GetSelectBlob();
    const bool selectText = largeValues && context.GetSelectText();
    const int tableCount = select->GetTableCount();
    // A kept SELECT's description and head, made once and kept with it: described afresh, they would be
    // the same but for the row count, which is put in.
    ZSQLKeptHead* keptHead = catalog || rowOffset >= 1 ? nullptr : ZSQLKeptHeadOf(context, select);
    const bool keptDescription = keptHead != nullptr && reply.UseKeptDescription(*keptHead);
    if (!keptDescription && !DescribeResult(&context, select, catalog)) return false;
    if (set > 0) context.logDebug(kSource, "Creating result set for search #%d\n", set);
    if (keptDescription)
        reply.GetMetaData()->SetRowCount(tableCount > 0 ? hits : 1);
    else if (!catalog)
        reply.GetMetaData()->AddRowCount(tableCount > 0 ? hits : 1);

    // One block of rows.
    FilterData* record = context.getContext();
    ZSQLBlock block = ZSQLComputeBlock(record->blockSize, record->block);
    CStringBuffer rows(4096);
    // A block of rows mostly fits the first step, which the reply's document is handed out as: taken at
    // once, not grown to it from a few bytes.
    rows.claimBlock();
    ZSQLResultSetMetaData* described = reply.GetMetaData(); // as described above, whatever the head makes
    const int headLength = rowOffset >= 1        ? 0
                           : keptHead != nullptr ? reply.BeginResultSet(rows, *keptHead)
                                                 : reply.BeginResultSet(rows);
    ZSQLWriteBlock(&context, select, described, set, hits, block, select->IsDistinct(), true, selectBlob,
                   selectText, rows, kSource);
    // A fetch that failed with a Fault (a catalog condition, a scalar subselect) left an even status: the
    // Fault is the reply, not the rows read before it.
    if ((context.GetStatus() & 1) == 0) return false;
    if (rowOffset < 1) reply.EndResultSet(rows, headLength);
    reply.SetReplyData(rows);
    context.logDebug(kSource, "Cleaning up after SELECT processing\n");
    context.logInfo(kSource, "SELECT processing complete.\n");
    return true;
}
