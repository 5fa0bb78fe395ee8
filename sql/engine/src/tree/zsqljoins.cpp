// JOIN clauses, join pairs and specifications, resolved joins, ORDER BY items, arithmetic operations and
// scalar subselects.
#include "zsqljoins.h"

#include <algorithm>
#include <vector>

#include "zsqlselect.h"
#include "zsqltokens.h"

// ---- ZSQLJoinRVal -----------------------------------------------------------------------------------------

ZSQLJoinRVal::ZSQLJoinRVal(int joinType, ZSQLTableRef* table)
    : table(table), joinType(joinType), form(kNoClause) {}

// The member this form does not use keeps its null default from the class, so the destructor only
// reaches what the clause was given.
ZSQLJoinRVal::ZSQLJoinRVal(int joinType, ZSQLTableRef* table, ZSQLCondition* on)
    : table(table), joinType(joinType), form(kOn), on(on) {}

ZSQLJoinRVal::ZSQLJoinRVal(int joinType, ZSQLTableRef* table, ZSQLList<ZSQLColumnRef*>* usingColumns)
    : table(table), joinType(joinType), form(kUsing), usingColumns(usingColumns) {}

ZSQLJoinRVal::~ZSQLJoinRVal() {
    zsqlDelete(table);
    zsqlDelete(on);
    if (usingColumns != nullptr) {
        // The columns in the USING list are deleted first, then the list that held them.
        usingColumns->deleteAll();
        zsqlDelete(usingColumns);
    }
}

bool ZSQLJoinRVal::CheckClause(CStringBuffer& message) const {
    if (form == kNoClause) return true;
    // INNER, LEFT and RIGHT (0, 2, 4) accept ON or USING, and the default also passes any other
    // code; for example, CROSS JOIN t ON ... fails here.
    switch (joinType) {
    case ZSQLJOIN_NATURAL:
    case ZSQLJOIN_NATURAL_LEFT:
    case ZSQLJOIN_NATURAL_RIGHT:
    case ZSQLJOIN_CROSS:
        message.set(kClauseMessage, -1);
        return false;
    default:
        return true;
    }
}

// ---- ZSQLJoinPair -----------------------------------------------------------------------------------------

ZSQLJoinPair::ZSQLJoinPair(ZSQLTableRef* left, int joinType, ZSQLTableRef* right, ZSQLCondition* on,
                           ZSQLList<ZSQLColumnRef*>* usingColumns)
    : left(left), right(right), joinType(joinType), on(on), usingColumns(usingColumns) {}

ZSQLJoinPair::~ZSQLJoinPair() {
    zsqlDelete(on);
    on = nullptr;
    if (usingColumns != nullptr) {
        usingColumns->deleteAll();
        zsqlDelete(usingColumns);
        usingColumns = nullptr;
    }
    // The two tables are only dropped, never deleted, because the join list or the SELECT owns
    // them.
    left = nullptr;
    right = nullptr;
}

// ---- ZSQLJoinSpec -----------------------------------------------------------------------------------------

ZSQLJoinSpec::~ZSQLJoinSpec() {
    // Tables still listed were never handed to a SELECT; each is deleted once.
    std::vector<ZSQLTableRef*> owned;
    // One table may be listed more than once; keeping one entry per pointer makes the list [A, B,
    // A] delete A and B once each.
    for (int i = 0; i < tables.count(); i++) {
        ZSQLTableRef* table = tables.get(i);
        if (table != nullptr && std::find(owned.begin(), owned.end(), table) == owned.end())
            owned.push_back(table);
    }
    // The list is emptied before any table is deleted, so it never holds a pointer to a freed
    // table.
    while (tables.count() > 0)
        tables.removeAt(tables.count() - 1);
    // Pairs go before tables; a pair's destructor only clears its table pointers and does not
    // delete them.
    pairs.deleteAll();
    for (ZSQLTableRef* table : owned)
        zsqlDelete(table);
}

void ZSQLJoinSpec::AddPair(ZSQLTableRef* left, int joinType, ZSQLTableRef* right) {
    pairs.append(new ZSQLJoinPair(left, joinType, right));
}

void ZSQLJoinSpec::AddPairOn(ZSQLTableRef* left, int joinType, ZSQLTableRef* right, ZSQLCondition* on) {
    pairs.append(new ZSQLJoinPair(left, joinType, right, on));
}

void ZSQLJoinSpec::AddPairUsing(ZSQLTableRef* left, int joinType, ZSQLTableRef* right,
                                ZSQLList<ZSQLColumnRef*>* usingColumns) {
    pairs.append(new ZSQLJoinPair(left, joinType, right, nullptr, usingColumns));
}

void ZSQLJoinSpec::AddJoin(ZSQLTableRef* left, ZSQLJoinRVal* clause) {
    if (clause == nullptr) return;
    ZSQLTableRef* table = clause->table;
    // The pointer is cleared at once so that deleting the clause later cannot delete the table the
    // list now holds.
    clause->table = nullptr;
    AddTable(table);
    // The form chooses the pair kind: kNoClause, or any other value, gives a pair with neither ON
    // nor USING.
    switch (clause->form) {
    case ZSQLJoinRVal::kOn:
        AddPairOn(left, clause->joinType, table, clause->on);
        // The clause gives up its condition here, so the pair is its only owner.
        clause->on = nullptr;
        break;
    case ZSQLJoinRVal::kUsing:
        AddPairUsing(left, clause->joinType, table, clause->usingColumns);
        clause->usingColumns = nullptr;
        break;
    default:
        AddPair(left, clause->joinType, table);
        break;
    }
}

// ---- ZSQLZarnJoin -----------------------------------------------------------------------------------------

ZSQLZarnJoin::~ZSQLZarnJoin() {
    zsqlDelete(filter);
    zsqlDelete(leftColumn);
    zsqlDelete(rightColumn);
    // A join of a table with itself holds the same pointer twice; with leftTable == rightTable ==
    // T, clearing rightTable makes T deleted once.
    if (rightTable == leftTable) rightTable = nullptr;
    zsqlDelete(leftTable);
    zsqlDelete(rightTable);
}

// ---- ZSQLOrderByItem --------------------------------------------------------------------------------------

ZSQLOrderByItem::ZSQLOrderByItem(ZSQLColumnRef* column, int direction)
    : column(column), direction(direction) {}

// SetPosition clamps the value, so a position of -3 is stored as 0; the column stays NULL.
ZSQLOrderByItem::ZSQLOrderByItem(int position, int direction) : direction(direction) {
    SetPosition(position);
}

ZSQLOrderByItem::ZSQLOrderByItem(const ZSQLOrderByItem& other)
    : ZSQLExpression(other), position(other.position), direction(other.direction) {
    // The column is copied, so the original and the copy each delete their own column.
    if (other.column != nullptr) column = new ZSQLColumnRef(*other.column);
}

ZSQLOrderByItem::~ZSQLOrderByItem() {
    zsqlDelete(column);
}

void ZSQLOrderByItem::SetColumn(const ZSQLColumnRef* value) {
    // Returning on the same pointer matters: deleting first would free value before it is copied.
    if (value == column) return;
    zsqlDelete(column);
    column = value != nullptr ? new ZSQLColumnRef(*value) : nullptr;
}

// ---- ZSQLOperation ----------------------------------------------------------------------------------------

ZSQLOperation::~ZSQLOperation() {
    zsqlDelete(left);
    zsqlDelete(right);
}

// ---- ZSQLLiteralSelect ------------------------------------------------------------------------------------

ZSQLLiteralSelect::~ZSQLLiteralSelect() {
    zsqlDelete(select);
    zsqlDelete(value);
}

void ZSQLLiteralSelect::SetSelect(ZSQLStmtSelect* query) {
    select = query;
    if (select != nullptr) select->SetTopLevel(false);
}

void ZSQLLiteralSelect::SetValue(ZSQLScalar* newValue) {
    if (newValue == nullptr) {
        // A subselect with no rows calls SetValue(nullptr) and gets a character literal flagged
        // NULL, so after any SetValue the value is never NULL.
        auto* nullValue = new ZSQLChar();
        nullValue->SetNull(true);
        newValue = nullValue;
    }
    value = newValue;
}

void ZSQLLiteralSelect::ForgetValue() {
    zsqlDelete(value);
    // Clearing the pointer keeps the destructor, or a second ForgetValue, from deleting it again,
    // and GetValue returns NULL until a new value is set.
    value = nullptr;
}
