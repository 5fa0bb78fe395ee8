// The SELECT statement: select list, tables, joins, WHERE, GROUP BY, ORDER BY and UNION chains, with the
// operations validation uses to complete and rewrite it. Long UNION chains, AND chains and deep WHERE
// trees are walked in loops, never by recursion.
#include "zsqlselect.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarnfieldinfo.h"
#include "zfxruntime.h"
#include "zsqlstatements.h"
#include "zsqltokens.h"

namespace {

bool sameText(const char* a, const char* b) {
    return zfxStrCaseCompare(a, b) == 0;
}

// A copy of a node that keeps what a copy of a select item, GROUP BY column or join column needs: the
// node itself (cloneScalar), and its name as written, alias, null flag and sign.
ZSQLScalar* copyItem(const ZSQLScalar* item) {
    ZSQLScalar* copy = cloneScalar(item);
    if (copy == nullptr) return nullptr;
    copy->CopyFrom(*item);
    if (copy->GetKind() != item->GetKind()) copy->SetKind(item->GetKind());
    return copy;
}

ZSQLColumnRef* copyColumn(const ZSQLColumnRef* column) {
    if (column == nullptr) return nullptr;
    auto* copy = new ZSQLColumnRef(*column);
    copy->CopyFrom(*column);
    copy->SetKind(column->GetKind());
    return copy;
}

// A new column reference for a field descriptor, as `*` expansion makes them.
ZSQLColumnRef* columnForField(const ZARNFieldInfo* info) {
    auto* column = new ZSQLColumnRef(info->getFieldName());
    column->SetTableName(info->getTableName());
    column->SetFlags(info->getFlags());
    column->SetType(info->getType());
    return column;
}

} // namespace

// ---- Construction, copy, destruction ----------------------------------------------------------------------

ZSQLStmtSelect::ZSQLStmtSelect() = default;

// Deep copies of SELECTs nested in SELECTs wait here, per thread, until the outermost copy finishes; the
// list is empty whenever no copy runs.
namespace {
struct CopyQueue {
    int depth = 0;
    std::vector<std::pair<const ZSQLStmtSelect*, ZSQLStmtSelect*>> pending;
};
thread_local CopyQueue copyQueue;
} // namespace

ZSQLStmtSelect::CopyScope::CopyScope() {
    copyQueue.depth++;
}

ZSQLStmtSelect::CopyScope::~CopyScope() {
    if (copyQueue.depth > 1) {
        copyQueue.depth--;
        return;
    }
    // The outermost copy: fill the SELECTs handed out meanwhile; what they hand out joins the list.
    while (!copyQueue.pending.empty()) {
        auto [source, target] = copyQueue.pending.back();
        copyQueue.pending.pop_back();
        target->CopyTermsFrom(*source);
    }
    copyQueue.depth = 0;
}

ZSQLStmtSelect* ZSQLStmtSelect::CopyOf(const ZSQLStmtSelect* select) {
    if (select == nullptr) return nullptr;
    auto* copy = new ZSQLStmtSelect();
    if (copyQueue.depth > 0) {
        copyQueue.pending.push_back({select, copy});
        return copy;
    }
    CopyScope scope;
    copy->CopyTermsFrom(*select);
    return copy;
}

ZSQLStmtSelect::ZSQLStmtSelect(const ZSQLStmtSelect& other)
    : ZSQLExpression(), ZSQLComposite(), ZSQLStatement() {
    CopyScope scope;
    CopyTermsFrom(other);
}

void ZSQLStmtSelect::CopyTermsFrom(const ZSQLStmtSelect& other) {
    CopyScope scope;
    // Every term of the UNION chain is copied in a loop; each copy takes the term's own parts.
    const ZSQLStmtSelect* source = &other;
    ZSQLStmtSelect* target = this;
    while (source != nullptr) {
        target->distinct = source->distinct;
        target->topLevel = source->topLevel;
        target->functionRefCount = source->functionRefCount;
        target->columnRefCount = source->columnRefCount;
        target->CopyFrom(*source);

        for (int i = 0; i < source->selectList.count(); i++) {
            const ZSQLScalar* item = source->selectList.get(i);
            target->selectList.append(item != nullptr ? copyItem(item) : nullptr);
        }
        for (int i = 0; i < source->tables.count(); i++) {
            const ZSQLTableRef* table = source->tables.get(i);
            target->tables.append(table != nullptr ? new ZSQLTableRef(*table) : nullptr);
        }
        target->where = cloneCondition(source->where);
        if (source->groupBy != nullptr) {
            target->groupBy = new ZSQLList<ZSQLColumnRef*>();
            for (int i = 0; i < source->groupBy->count(); i++)
                target->groupBy->append(copyColumn(source->groupBy->get(i)));
        }
        if (source->orderBy != nullptr) {
            target->orderBy = new ZSQLList<ZSQLOrderByItem*>();
            for (int i = 0; i < source->orderBy->count(); i++) {
                const ZSQLOrderByItem* item = source->orderBy->get(i);
                target->orderBy->append(item != nullptr ? new ZSQLOrderByItem(*item) : nullptr);
            }
        }
        if (source->joins != nullptr) {
            // A join that points into the table list points into the copy's list; any other table it holds
            // is copied once, however many joins share it.
            std::unordered_map<const ZSQLTableRef*, ZSQLTableRef*> copied;
            auto mapTable = [&](const ZSQLTableRef* table) -> ZSQLTableRef* {
                if (table == nullptr) return nullptr;
                int index = source->tables.indexOf(table);
                if (index >= 0) return target->tables.get(index);
                auto found = copied.find(table);
                if (found != copied.end()) return found->second;
                auto* copy = new ZSQLTableRef(*table);
                copied[table] = copy;
                return copy;
            };
            target->joins = new ZSQLList<ZSQLZarnJoin*>();
            for (int i = 0; i < source->joins->count(); i++) {
                const ZSQLZarnJoin* join = source->joins->get(i);
                if (join == nullptr) continue;
                auto* copy = new ZSQLZarnJoin();
                copy->leftColumn = copyColumn(join->leftColumn);
                copy->rightColumn = copyColumn(join->rightColumn);
                copy->leftTable = mapTable(join->leftTable);
                copy->rightTable = mapTable(join->rightTable);
                copy->joinType = join->joinType;
                copy->op = join->op;
                copy->sameClause = join->sameClause;
                copy->filter = cloneCondition(join->filter);
                target->joins->append(copy);
            }
        }
        target->unionKind = source->unionKind;
        source = source->unionNext;
        if (source != nullptr) {
            auto* next = new ZSQLStmtSelect();
            target->unionNext = next;
            target = next;
        }
    }
}

ZSQLStmtSelect::~ZSQLStmtSelect() {
    // Joins made from ON conditions point to tables of the list; other tables a join holds may be shared
    // by several joins. Every pointer is cleared here and each table deleted exactly once.
    std::vector<ZSQLTableRef*> heldByJoins;
    if (joins != nullptr) {
        for (int i = 0; i < joins->count(); i++) {
            ZSQLZarnJoin* join = joins->get(i);
            if (join == nullptr) continue;
            for (ZSQLTableRef** slot : {&join->leftTable, &join->rightTable}) {
                ZSQLTableRef* table = *slot;
                *slot = nullptr;
                if (table == nullptr || tables.indexOf(table) >= 0) continue;
                if (std::find(heldByJoins.begin(), heldByJoins.end(), table) == heldByJoins.end())
                    heldByJoins.push_back(table);
            }
        }
    }
    selectList.deleteAll();
    tables.deleteAll();
    zsqlDelete(where);
    zsqlDelete(unionNext);
    if (groupBy != nullptr) {
        groupBy->deleteAll();
        zsqlDelete(groupBy);
    }
    if (orderBy != nullptr) {
        orderBy->deleteAll();
        zsqlDelete(orderBy);
    }
    if (joins != nullptr) {
        joins->deleteAll();
        zsqlDelete(joins);
    }
    for (ZSQLTableRef* table : heldByJoins)
        zsqlDelete(table);
}

// ---- Select list ------------------------------------------------------------------------------------------

void ZSQLStmtSelect::CountSelectItem(const ZSQLScalar* item) {
    if (dynamic_cast<const ZSQLColumnRef*>(item) != nullptr)
        columnRefCount++;
    else if (dynamic_cast<const ZSQLFunctionRef*>(item) != nullptr)
        functionRefCount++;
}

void ZSQLStmtSelect::AddSelectItem(ZSQLScalar* item) {
    CountSelectItem(item);
    selectList.append(item);
}

void ZSQLStmtSelect::SetSelectList(ZSQLList<ZSQLScalar*>* list) {
    if (list == nullptr || list == &selectList) return;
    selectList.copyFrom(*list);
    functionRefCount = 0;
    columnRefCount = 0;
    for (int i = 0; i < selectList.count(); i++)
        CountSelectItem(selectList.get(i));
}

bool ZSQLStmtSelect::ExpandAllColumns(int index) {
    auto* all = dynamic_cast<ZSQLAllColumns*>(selectList.get(index));
    if (all == nullptr) {
        // DISTINCT over an empty list (`SELECT DISTINCT *`): the fields of every table fill it.
        if (!distinct || index != 0 || selectList.count() != 0) return true;
        for (int t = 0; t < tables.count(); t++)
            if (!InsertTableColumns(tables.get(t), selectList.count())) return false;
        return true;
    }
    // `table.*` (by the table's name or its correlation name) or a `*` beside other items, in place.
    std::vector<ZSQLTableRef*> named;
    if (all->GetTextPtr()[0] == '\0') {
        for (int t = 0; t < tables.count(); t++)
            if (tables.get(t) != nullptr) named.push_back(tables.get(t));
    } else {
        ZSQLTableRef* table = FindTable(all->GetTextPtr());
        if (table == nullptr) return false;
        named.push_back(table);
    }
    selectList.removeAt(index);
    zsqlDelete(all);
    int at = index;
    for (ZSQLTableRef* table : named) {
        int before = selectList.count();
        if (!InsertTableColumns(table, at)) return false;
        at += selectList.count() - before;
    }
    return true;
}

bool ZSQLStmtSelect::InsertTableColumns(ZSQLTableRef* table, int index) {
    if (table == nullptr) return true;
    ZARNFieldInfoList* fieldList = ZARNFieldInfoList::Load(table->GetNamePtr());
    if (fieldList == nullptr) return false;
    for (int j = 0; j < fieldList->count(); j++) {
        ZSQLColumnRef* column = columnForField(fieldList->get(j));
        // The table reference it came from, so that two references of one table stay apart.
        column->SetTableName(table->GetNamePtr());
        column->SetQualifierAsWritten(table->GetAliasPtr());
        selectList.insertAt(index + j, column);
        columnRefCount++;
    }
    delete fieldList;
    return true;
}

ZSQLScalar* ZSQLStmtSelect::ReplaceColumnWithLiteral(ZSQLColumnRef* column) {
    if (column == nullptr) return nullptr;
    int index = selectList.indexOf(column);
    if (index < 0) return nullptr;
    selectList.removeAt(index);
    CStringBuffer name(256);
    CStringBuffer label(256);
    column->GetName(name);
    column->GetAlias(label);
    zsqlDelete(column);
    columnRefCount--;
    if (label.length() == 0) {
        label.format("Column%03d", index + 1);
        label.toUpper();
    }
    auto* literal = new ZSQLChar();
    literal->SetText(name);
    literal->SetAlias(label.c_str());
    selectList.insertAt(index, literal);
    return literal;
}

// ---- Tables -----------------------------------------------------------------------------------------------

void ZSQLStmtSelect::SetTables(ZSQLList<ZSQLTableRef*>* list) {
    if (list == nullptr || list == &tables) return;
    tables.copyFrom(*list);
}

bool ZSQLStmtSelect::AddTable(ZSQLTableRef* table) {
    if (table == nullptr) return false;
    for (int i = 0; i < tables.count(); i++) {
        ZSQLTableRef* present = tables.get(i);
        if (present == table) return false;
        if (present != nullptr && sameText(present->GetAliasPtr(), table->GetAliasPtr()) &&
            sameText(present->GetNamePtr(), table->GetNamePtr()))
            return false;
    }
    tables.append(table);
    return true;
}

ZSQLTableRef* ZSQLStmtSelect::FindTable(const char* key) const {
    // A table named exactly (by its correlation name, or by its name when it has none) comes first: in
    // FROM EMP E2, EMP the key EMP is the second.
    for (int i = 0; i < tables.count(); i++) {
        ZSQLTableRef* table = tables.get(i);
        if (table == nullptr || key == nullptr || key[0] == '\0') continue;
        if (sameText(table->GetAliasPtr()[0] != '\0' ? table->GetAliasPtr() : table->GetNamePtr(), key))
            return table;
    }
    for (int i = 0; i < tables.count(); i++) {
        ZSQLTableRef* table = tables.get(i);
        if (table == nullptr) continue;
        if (sameText(table->GetNamePtr(), key) || sameText(table->GetAliasPtr(), key)) return table;
    }
    return nullptr;
}

// ---- Field information ------------------------------------------------------------------------------------

ZARNFieldInfo* ZSQLStmtSelect::GetOutputFieldInfo(int index) const {
    if (index < 0) return nullptr;
    if (selectList.count() == 0) {
        int remaining = index;
        for (int t = 0; t < tables.count(); t++) {
            ZSQLTableRef* table = tables.get(t);
            ZARNFieldInfoList* fieldList = table != nullptr ? table->GetFields() : nullptr;
            if (fieldList == nullptr) continue;
            if (remaining < fieldList->count()) return fieldList->get(remaining);
            remaining -= fieldList->count();
        }
        return nullptr;
    }
    return FindColumnFieldInfo(dynamic_cast<const ZSQLColumnRef*>(selectList.get(index)));
}

ZARNFieldInfo* ZSQLStmtSelect::FindColumnFieldInfo(const ZSQLColumnRef* column) const {
    if (column == nullptr) return nullptr;
    for (int t = 0; t < tables.count(); t++) {
        ZSQLTableRef* table = tables.get(t);
        if (table == nullptr || !sameText(table->GetNamePtr(), column->GetTableNamePtr())) continue;
        ZARNFieldInfoList* fieldList = table->GetFields();
        if (fieldList == nullptr) return nullptr;
        for (int i = 0; i < fieldList->count(); i++) {
            ZARNFieldInfo* info = fieldList->get(i);
            if (info != nullptr && sameText(info->getFieldName(), column->GetColumnNamePtr())) return info;
        }
        return nullptr;
    }
    return nullptr;
}

ZARNFieldInfo* ZSQLStmtSelect::FindFieldInfo(const char* tableName, int fieldNumber) const {
    for (int t = 0; t < tables.count(); t++) {
        ZSQLTableRef* table = tables.get(t);
        if (table == nullptr || !sameText(table->GetNamePtr(), tableName)) continue;
        ZARNFieldInfoList* fieldList = table->GetFields();
        if (fieldList == nullptr) continue;
        for (int i = 0; i < fieldList->count(); i++) {
            ZARNFieldInfo* info = fieldList->get(i);
            if (info != nullptr && info->getFieldNumber() == fieldNumber) return info;
        }
    }
    return nullptr;
}

// ---- WHERE ------------------------------------------------------------------------------------------------

void ZSQLStmtSelect::AddWhereCondition(ZSQLCondition* condition, bool copy) {
    ZSQLCondition* added = copy ? cloneCondition(condition) : condition;
    if (added == nullptr) return;
    if (where == nullptr)
        where = added;
    else
        where = new ZSQLCompositeCondition(ZSQLLOGIC_AND, where, added);
}

ZSQLCondition* ZSQLStmtSelect::RemoveCondition(ZSQLCondition* target, ZSQLCompositeCondition* node) {
    if (where == nullptr || target == nullptr) return nullptr;
    if (where == target) {
        zsqlDelete(where);
        where = nullptr;
        return nullptr;
    }
    ZSQLCompositeCondition* top = node != nullptr ? node : dynamic_cast<ZSQLCompositeCondition*>(where);
    if (top == nullptr) return nullptr;

    // A side of the top node: its other side takes its place.
    if (top->GetLeft() == target || top->GetRight() == target) {
        bool leftSide = top->GetLeft() == target;
        ZSQLCondition* other = leftSide ? top->GetRight() : top->GetLeft();
        if (leftSide)
            top->SetRight(nullptr);
        else
            top->SetLeft(nullptr);
        if (node != nullptr) return other;
        zsqlDelete(top);
        where = other;
        return other;
    }

    // Deeper: find the composite holding target and its parent, then put target's sibling in the place
    // of that composite.
    std::unordered_map<ZSQLCompositeCondition*, ZSQLCompositeCondition*> parentOf;
    std::vector<ZSQLCompositeCondition*> work{top};
    ZSQLCompositeCondition* holder = nullptr;
    while (!work.empty() && holder == nullptr) {
        ZSQLCompositeCondition* c = work.back();
        work.pop_back();
        for (ZSQLCondition* side : {c->GetLeft(), c->GetRight()}) {
            if (side == target) {
                holder = c;
                break;
            }
            if (auto* composite = dynamic_cast<ZSQLCompositeCondition*>(side)) {
                parentOf[composite] = c;
                work.push_back(composite);
            }
        }
    }
    if (holder == nullptr) return nullptr;
    ZSQLCompositeCondition* parent = parentOf[holder];
    bool leftSide = holder->GetLeft() == target;
    ZSQLCondition* sibling = leftSide ? holder->GetRight() : holder->GetLeft();
    if (sibling == nullptr || parent == nullptr) return nullptr;
    if (leftSide)
        holder->SetRight(nullptr);
    else
        holder->SetLeft(nullptr);
    if (parent->GetLeft() == holder)
        parent->SetLeft(sibling);
    else
        parent->SetRight(sibling);
    zsqlDelete(holder);
    return nullptr;
}

bool ZSQLStmtSelect::ReferencesOuterTable(const ZSQLStatement* outer) const {
    if (where == nullptr) return false;
    std::vector<const ZSQLColumnRef*> columns;
    ZfxPtrStack stack;
    stack.push(const_cast<ZSQLCondition*>(where));
    while (stack.count() > 0) {
        auto* c = static_cast<const ZSQLCondition*>(stack.pop());
        if (c == nullptr) continue;
        if (auto* composite = dynamic_cast<const ZSQLCompositeCondition*>(c)) {
            stack.push(composite->GetRight());
            stack.push(composite->GetLeft());
        } else if (auto* nullTest = dynamic_cast<const ZSQLNullTest*>(c)) {
            if (nullTest->GetOperand() != nullptr) columns.push_back(nullTest->GetOperand());
        } else if (auto* between = dynamic_cast<const ZSQLBetweenTest*>(c)) {
            if (auto* col = dynamic_cast<const ZSQLColumnRef*>(between->GetOperand())) columns.push_back(col);
        } else if (auto* comparison = dynamic_cast<const ZSQLComparison*>(c)) {
            if (auto* col = dynamic_cast<const ZSQLColumnRef*>(comparison->GetLeft())) columns.push_back(col);
            if (auto* col = dynamic_cast<const ZSQLColumnRef*>(comparison->GetRight()))
                columns.push_back(col);
        }
    }
    // The outer statement's tables, name and correlation name: a SELECT's FROM list, or the one table an
    // UPDATE or DELETE changes (a DELETE keeps its correlation name on the statement).
    std::vector<std::pair<std::string, std::string>> outerTables;
    if (auto* outerSelect = dynamic_cast<const ZSQLStmtSelect*>(outer)) {
        for (int i = 0; i < outerSelect->tables.count(); i++)
            if (const ZSQLTableRef* t = outerSelect->tables.get(i))
                outerTables.emplace_back(t->GetNamePtr(), t->GetAliasPtr());
    } else if (auto* update = dynamic_cast<const ZSQLStmtUpdate*>(outer)) {
        if (const ZSQLTableRef* t = update->GetTable())
            outerTables.emplace_back(t->GetNamePtr(), t->GetAliasPtr());
    } else if (auto* del = dynamic_cast<const ZSQLStmtDelete*>(outer)) {
        if (const ZSQLTableRef* t = del->GetTable())
            outerTables.emplace_back(t->GetNamePtr(), del->GetAliasPtr());
    }
    // A table is named exactly by its correlation name, or by its name when it has none.
    auto exactly = [](const ZSQLTableRef* table, const char* key) {
        return table->GetAliasPtr()[0] != '\0' ? sameText(table->GetAliasPtr(), key)
                                               : sameText(table->GetNamePtr(), key);
    };
    for (const ZSQLColumnRef* column : columns) {
        const char* key = column->GetQualifierAsWrittenPtr();
        if (key[0] == '\0') key = column->GetTableNamePtr();
        // An unqualified column is the inner tables': the innermost table that has it.
        if (key[0] == '\0') continue;
        bool inner = false;
        for (int i = 0; i < tables.count() && !inner; i++)
            inner = tables.get(i) != nullptr && exactly(tables.get(i), key);
        if (inner) continue;
        for (const auto& [name, alias] : outerTables)
            if (sameText(alias.c_str(), key) || sameText(name.c_str(), key)) return true;
    }
    return false;
}

// ---- Joins ------------------------------------------------------------------------------------------------

void ZSQLStmtSelect::AppendJoin(ZSQLZarnJoin* join) {
    if (joins == nullptr) joins = new ZSQLList<ZSQLZarnJoin*>();
    joins->append(join);
}

bool ZSQLStmtSelect::ResolveJoinColumns(ZSQLJoinPair* pair, ZSQLComparison* comparison,
                                        CStringBuffer* error) {
    auto* a = dynamic_cast<ZSQLColumnRef*>(comparison->GetLeft());
    auto* b = dynamic_cast<ZSQLColumnRef*>(comparison->GetRight());
    ZSQLTableRef* leftTable = pair->left;
    ZSQLTableRef* rightTable = pair->right;
    const char* leftName = leftTable != nullptr ? leftTable->GetNamePtr() : "";
    const char* leftAlias = leftTable != nullptr ? leftTable->GetAliasPtr() : "";
    const char* rightName = rightTable != nullptr ? rightTable->GetNamePtr() : "";
    const char* rightAlias = rightTable != nullptr ? rightTable->GetAliasPtr() : "";

    // Side of each column: 0 unresolved, 1 left table, 2 right table.
    int sides[2] = {0, 0};
    ZSQLColumnRef* columns[2] = {a, b};
    for (int k = 0; k < 2; k++) {
        ZSQLColumnRef* column = columns[k];
        CStringBuffer key(256);
        column->GetQualifierAsWritten(key);
        if (key.length() == 0) column->GetTableName(key);
        // A table named exactly (by its correlation name, or by its name when it has none) comes first, so
        // that a table joined with itself under another correlation name keeps its two sides apart.
        auto exactly = [&](const char* alias, const char* name) {
            return sameText(key.c_str(), alias[0] != '\0' ? alias : name);
        };
        int side = 0;
        if (exactly(leftAlias, leftName))
            side = 1;
        else if (exactly(rightAlias, rightName))
            side = 2;
        else if (sameText(key.c_str(), leftAlias) || sameText(key.c_str(), leftName))
            side = 1;
        else if (sameText(key.c_str(), rightAlias) || sameText(key.c_str(), rightName))
            side = 2;
        if (side == 0) {
            if (error != nullptr) {
                CStringBuffer expected(256);
                expected.format("\"%s\" or \"%s\"", leftName, rightName);
                error->format(kUnknownJoinTableMessage, key.c_str(), column->GetColumnNamePtr(),
                              expected.c_str());
            }
            continue;
        }
        column->SetTableName(side == 1 ? leftName : rightName);
        if (k == 1 && side == sides[0]) {
            if (error != nullptr) error->set(kSameJoinTableMessage, -1);
            continue;
        }
        sides[k] = side;
    }
    if (sides[0] == 0 || sides[1] == 0) return false;

    auto* join = new ZSQLZarnJoin();
    ZSQLColumnRef* leftColumn = sides[0] == 1 ? a : b;
    ZSQLColumnRef* rightColumn = sides[0] == 1 ? b : a;
    join->leftColumn = new ZSQLColumnRef(*leftColumn);
    join->leftTable = leftTable;
    join->rightColumn = new ZSQLColumnRef(*rightColumn);
    join->rightTable = rightTable;
    join->joinType = pair->joinType;
    join->op = comparison->GetOperator();
    AppendJoin(join);
    return true;
}

bool ZSQLStmtSelect::AddJoinCondition(ZSQLJoinPair* pair, ZSQLCondition* condition, int passedOn,
                                      CStringBuffer* error) {
    (void)passedOn;
    if (pair == nullptr) return false;
    // An AND chain: its leftmost comparison becomes the join, every right side is copied into WHERE, the
    // deepest first. Chains are walked in a loop, however long.
    std::vector<ZSQLCompositeCondition*> spine;
    ZSQLCondition* leaf = condition;
    while (auto* composite = dynamic_cast<ZSQLCompositeCondition*>(leaf)) {
        if (composite->GetOperator() != ZSQLLOGIC_AND) {
            if (error != nullptr) error->set(kJoinOperatorMessage, -1);
            return false;
        }
        spine.push_back(composite);
        leaf = composite->GetLeft();
    }

    auto* comparison = dynamic_cast<ZSQLComparison*>(leaf);
    if (comparison != nullptr && dynamic_cast<ZSQLColumnRef*>(comparison->GetLeft()) != nullptr &&
        dynamic_cast<ZSQLColumnRef*>(comparison->GetRight()) != nullptr) {
        if (!ResolveJoinColumns(pair, comparison, error)) return false;
    } else {
        AddWhereCondition(leaf, true);
    }
    for (size_t i = spine.size(); i-- > 0;)
        AddWhereCondition(spine[i]->GetRight(), true);
    return true;
}

namespace {

// Whether condition holds a comparison of two columns anywhere (a LIKE compares a column with a pattern).
bool HasColumnComparison(ZSQLCondition* condition) {
    return !ZSQLForEachPredicate(condition, [](ZSQLCondition* node) {
        auto* comparison = dynamic_cast<ZSQLComparison*>(node);
        return comparison == nullptr || dynamic_cast<ZSQLLikePredicate*>(node) != nullptr ||
               dynamic_cast<ZSQLColumnRef*>(comparison->GetLeft()) == nullptr ||
               dynamic_cast<ZSQLColumnRef*>(comparison->GetRight()) == nullptr;
    });
}

int MirrorOperator(int op) {
    switch (op) {
    case ZSQLCMP_LT:
        return ZSQLCMP_GT;
    case ZSQLCMP_GT:
        return ZSQLCMP_LT;
    case ZSQLCMP_LE:
        return ZSQLCMP_GE;
    case ZSQLCMP_GE:
        return ZSQLCMP_LE;
    default:
        return op;
    }
}

} // namespace

bool ZSQLStmtSelect::AddJoinClause(ZSQLJoinPair* pair, const std::vector<ZSQLTableRef*>& scope,
                                   CStringBuffer* error) {
    // The terms the ON joins with AND: the comparisons of two columns link the tables; every other term
    // decides with them which rows match.
    std::vector<ZSQLCondition*> terms;
    std::vector<ZSQLCondition*> pending{pair->on};
    while (!pending.empty()) {
        ZSQLCondition* node = pending.back();
        pending.pop_back();
        auto* composite = dynamic_cast<ZSQLCompositeCondition*>(node);
        if (composite != nullptr && composite->GetOperator() == ZSQLLOGIC_AND && !composite->IsNegated()) {
            pending.push_back(composite->GetRight());
            pending.push_back(composite->GetLeft());
        } else if (node != nullptr) {
            terms.push_back(node);
        }
    }
    std::vector<ZSQLComparison*> links;
    std::vector<ZSQLCondition*> others;
    for (ZSQLCondition* term : terms) {
        auto* comparison = dynamic_cast<ZSQLComparison*>(term);
        if (comparison != nullptr && dynamic_cast<ZSQLLikePredicate*>(term) == nullptr &&
            !term->IsNegated() && dynamic_cast<ZSQLColumnRef*>(comparison->GetLeft()) != nullptr &&
            dynamic_cast<ZSQLColumnRef*>(comparison->GetRight()) != nullptr) {
            links.push_back(comparison);
            continue;
        }
        // A comparison of two columns under OR or NOT could not decide the match on its own.
        if (HasColumnComparison(term)) {
            if (error != nullptr) error->set(kJoinOperatorMessage, -1);
            return false;
        }
        if (term->ContainsSubselect()) {
            if (error != nullptr) error->set(kJoinSubselectMessage, -1);
            return false;
        }
        others.push_back(term);
    }

    // Each compared column names a table of the scope; the joined table is the last of it.
    const size_t joined = scope.size() - 1;
    struct Link {
        ZSQLColumnRef* left;
        size_t leftAt;
        int op;
        ZSQLColumnRef* right;
        size_t rightAt;
    };
    std::vector<Link> resolved;
    for (ZSQLComparison* comparison : links) {
        ZSQLColumnRef* columns[2] = {dynamic_cast<ZSQLColumnRef*>(comparison->GetLeft()),
                                     dynamic_cast<ZSQLColumnRef*>(comparison->GetRight())};
        size_t at[2] = {0, 0};
        for (int k = 0; k < 2; k++) {
            CStringBuffer key(256);
            columns[k]->GetQualifierAsWritten(key);
            if (key.length() == 0) columns[k]->GetTableName(key);
            // A correlation name first, then the name of a table written without one, then any table's name:
            // in a self join "EMP E1 JOIN EMP" the name EMP is the second table.
            size_t found = scope.size();
            for (int pass = 0; pass < 3 && found == scope.size(); pass++) {
                for (size_t t = 0; t < scope.size() && found == scope.size(); t++) {
                    ZSQLTableRef* table = scope[t];
                    if (table == nullptr) continue;
                    const bool named = pass == 0   ? sameText(key.c_str(), table->GetAliasPtr())
                                       : pass == 1 ? table->GetAliasPtr()[0] == '\0' &&
                                                         sameText(key.c_str(), table->GetNamePtr())
                                                   : sameText(key.c_str(), table->GetNamePtr());
                    if (named) found = t;
                }
            }
            if (found == scope.size()) {
                if (error != nullptr) {
                    CStringBuffer expected(256);
                    for (size_t t = 0; t < scope.size(); t++) {
                        if (t > 0) expected.append(t + 1 == scope.size() ? " or " : ", ", -1);
                        expected.append("\"", 1).append(scope[t] != nullptr ? scope[t]->GetNamePtr() : "",
                                                        -1);
                        expected.append("\"", 1);
                    }
                    error->format(kUnknownJoinTableMessage, key.c_str(), columns[k]->GetColumnNamePtr(),
                                  expected.c_str());
                }
                return false;
            }
            at[k] = found;
        }
        if (at[0] == at[1]) {
            if (error != nullptr) error->set(kSameJoinTableMessage, -1);
            return false;
        }
        // The earlier table on the left, so that LEFT keeps the rows of the tables before the join and
        // RIGHT those of the joined table.
        if (at[0] < at[1])
            resolved.push_back({columns[0], at[0], comparison->GetOperator(), columns[1], at[1]});
        else
            resolved.push_back(
                {columns[1], at[1], MirrorOperator(comparison->GetOperator()), columns[0], at[0]});
    }
    // The first entry links the joined table to one before it.
    auto first =
        std::find_if(resolved.begin(), resolved.end(), [&](const Link& l) { return l.rightAt == joined; });
    if (first == resolved.end()) {
        // An inner join without such a comparison is every combination its condition leaves: as before, the
        // condition goes into WHERE.
        if (pair->joinType == ZSQLJOIN_INNER && links.empty())
            return AddJoinCondition(pair, pair->on, 0, error);
        if (error != nullptr) error->set(kJoinLinkMessage, -1);
        return false;
    }
    std::rotate(resolved.begin(), first, first + 1);
    ZSQLCondition* filter = nullptr;
    for (ZSQLCondition* term : others) {
        ZSQLCondition* copy = cloneCondition(term);
        filter = filter == nullptr ? copy : new ZSQLCompositeCondition(ZSQLLOGIC_AND, filter, copy);
    }
    for (size_t i = 0; i < resolved.size(); i++) {
        const Link& link = resolved[i];
        auto* join = new ZSQLZarnJoin();
        join->leftColumn = new ZSQLColumnRef(*link.left);
        join->leftColumn->SetTableName(scope[link.leftAt]->GetNamePtr());
        join->leftTable = scope[link.leftAt];
        join->rightColumn = new ZSQLColumnRef(*link.right);
        join->rightColumn->SetTableName(scope[link.rightAt]->GetNamePtr());
        join->rightTable = scope[link.rightAt];
        join->joinType = pair->joinType;
        join->op = link.op;
        join->sameClause = i > 0;
        if (i == 0) join->filter = filter;
        AppendJoin(join);
    }
    return true;
}

void ZSQLStmtSelect::JoinUsingColumns(ZSQLJoinPair* pair) {
    ZSQLList<ZSQLColumnRef*>* columns = pair->usingColumns;
    for (int i = 0; i < columns->count(); i++) {
        ZSQLColumnRef* column = columns->get(i);
        if (column == nullptr) continue;
        auto* join = new ZSQLZarnJoin();
        join->rightColumn = new ZSQLColumnRef(*column);
        join->leftColumn = column;
        join->leftColumn->SetTableName(pair->left != nullptr ? pair->left->GetNamePtr() : "");
        join->rightColumn->SetTableName(pair->right != nullptr ? pair->right->GetNamePtr() : "");
        join->leftTable = pair->left != nullptr ? new ZSQLTableRef(*pair->left) : nullptr;
        join->rightTable = pair->right != nullptr ? new ZSQLTableRef(*pair->right) : nullptr;
        join->joinType = pair->joinType;
        join->op = ZSQLCMP_EQ;
        join->sameClause = i > 0;
        AppendJoin(join);
    }
    // The joins own the USING columns now.
    while (columns->count() > 0)
        columns->removeAt(columns->count() - 1);
}

bool ZSQLStmtSelect::JoinWithoutCondition(ZSQLJoinPair* pair, CStringBuffer* error) {
    switch (pair->joinType) {
    case ZSQLJOIN_NATURAL:
    case ZSQLJOIN_NATURAL_LEFT:
    case ZSQLJOIN_NATURAL_RIGHT: {
        auto* join = new ZSQLZarnJoin();
        join->leftTable = pair->left != nullptr ? new ZSQLTableRef(*pair->left) : nullptr;
        join->rightTable = pair->right != nullptr ? new ZSQLTableRef(*pair->right) : nullptr;
        join->joinType = pair->joinType;
        join->op = ZSQLCMP_EQ;
        AppendJoin(join);
        break;
    }
    case ZSQLJOIN_CROSS:
        break;
    default:
        if (error != nullptr) error->set(kJoinConditionMessage, -1);
        return false;
    }
    return true;
}

bool ZSQLStmtSelect::ApplyJoinSpec(ZSQLJoinSpec* spec, CStringBuffer* error, bool addTables) {
    if (error != nullptr) error->clear();
    if (spec == nullptr) return true;
    ZSQLList<ZSQLTableRef*>* specTables = spec->GetTables();
    ZSQLList<ZSQLJoinPair*>* pairs = spec->GetPairs();

    // The join list's tables leave its list now; a duplicate of a table the SELECT has already stands for
    // that table in every pair.
    std::vector<ZSQLTableRef*> given;
    for (int i = 0; i < specTables->count(); i++)
        given.push_back(specTables->get(i));
    while (specTables->count() > 0)
        specTables->removeAt(specTables->count() - 1);
    std::vector<ZSQLTableRef*> unused;
    if (addTables) {
        for (ZSQLTableRef* table : given) {
            if (table == nullptr || AddTable(table)) continue;
            ZSQLTableRef* present = nullptr;
            for (int i = 0; i < tables.count() && present == nullptr; i++) {
                ZSQLTableRef* t = tables.get(i);
                if (t == nullptr) continue;
                if (t == table || (sameText(t->GetAliasPtr(), table->GetAliasPtr()) &&
                                   sameText(t->GetNamePtr(), table->GetNamePtr())))
                    present = t;
            }
            if (present == nullptr || present == table) continue;
            for (int p = 0; p < pairs->count(); p++) {
                ZSQLJoinPair* pair = pairs->get(p);
                if (pair == nullptr) continue;
                if (pair->left == table) pair->left = present;
                if (pair->right == table) pair->right = present;
            }
            if (std::find(unused.begin(), unused.end(), table) == unused.end()) unused.push_back(table);
        }
    }

    bool ok = true;
    // The tables a written ON may name: the first and every one joined up to its own.
    std::vector<ZSQLTableRef*> scope;
    for (int p = 0; p < pairs->count() && ok; p++) {
        ZSQLJoinPair* pair = pairs->get(p);
        if (pair == nullptr) continue;
        if (scope.empty()) scope.push_back(pair->left);
        scope.push_back(pair->right);
        if (pair->on != nullptr && spec->IsWritten()) {
            ok = AddJoinClause(pair, scope, error);
        } else if (pair->on != nullptr) {
            ok = AddJoinCondition(pair, pair->on, 0, error);
        } else if (pair->usingColumns != nullptr) {
            JoinUsingColumns(pair);
        } else {
            ok = JoinWithoutCondition(pair, error);
        }
    }

    // A given table that neither the table list nor a join holds has no owner left.
    if (!addTables) {
        for (ZSQLTableRef* table : given) {
            if (table == nullptr || tables.indexOf(table) >= 0) continue;
            bool held = false;
            for (int j = 0; joins != nullptr && j < joins->count() && !held; j++) {
                ZSQLZarnJoin* join = joins->get(j);
                held = join != nullptr && (join->leftTable == table || join->rightTable == table);
            }
            if (!held && std::find(unused.begin(), unused.end(), table) == unused.end())
                unused.push_back(table);
        }
    }
    for (ZSQLTableRef* table : unused)
        zsqlDelete(table);
    return ok;
}

// ---- UNION ------------------------------------------------------------------------------------------------

bool ZSQLStmtSelect::AddUnion(ZSQLStmtSelect* next, int kind, CStringBuffer* error) {
    if (next == nullptr || next == this) return false;
    ZSQLStmtSelect* term = this;
    while (term->unionNext != nullptr && term->unionNext != next)
        term = term->unionNext;
    if (term->GetSelectItemCount() == next->GetSelectItemCount()) {
        term->unionNext = next;
        term->unionKind = kind == ZSQLUNION_ALL ? ZSQLUNION_ALL : ZSQLUNION_DISTINCT;
        return true;
    }
    if (error != nullptr) error->set(kUnionCountMessage, -1);
    return false;
}

int ZSQLStmtSelect::UnionDepth() const {
    int depth = 0;
    const ZSQLStmtSelect* term = this;
    for (;;) {
        if (term->unionKind == ZSQLUNION_NONE || term->unionNext == nullptr) return depth;
        if (term->unionNext->unionKind == ZSQLUNION_NONE) return depth + 2;
        depth++;
        term = term->unionNext;
    }
}
