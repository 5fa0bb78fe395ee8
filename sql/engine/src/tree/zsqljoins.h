// The remaining nodes of a SELECT: JOIN clauses as the parser reads them (ZSQLJoinRVal, ZSQLJoinPair,
// ZSQLJoinSpec), the resolved join between two tables that validation builds and execution turns into CCL
// (ZSQLZarnJoin), ORDER BY items, arithmetic operations and scalar subselects.
//
// Join kinds (ZSQLJoinKind): 0 INNER, 1 NATURAL, 2 LEFT, 3 NATURAL LEFT, 4 RIGHT, 5 NATURAL RIGHT, 6 CROSS.
//
// Ownership of the parse-time join nodes: each holds what it was given until it hands it on, so a
// statement rejected half-way leaks nothing. A JOIN clause (ZSQLJoinRVal) gives its table and its ON or
// USING clause to the join list in ZSQLJoinSpec::AddJoin; a pair owns its ON condition and its
// USING list; a join list owns its pairs and the tables still in its table list, and
// ZSQLStmtSelect::ApplyJoinSpec takes every table out of that list.
#pragma once

#include "zsqlconditions.h"
#include "zsqltableref.h"

class ZSQLStmtSelect;

// The right-hand side of one JOIN clause: JOIN table [ON condition | USING (columns)].
class ZSQLJoinRVal {
public:
    // Form of the clause.
    static constexpr int kNoClause = 0;
    static constexpr int kOn = 1;
    static constexpr int kUsing = 2;
    // Message of CheckClause.
    static constexpr const char* kClauseMessage =
        "Joins of type NATURAL and CROSS cannot have ON/USING clause.";

    ZSQLJoinRVal(int joinType, ZSQLTableRef* table);
    ZSQLJoinRVal(int joinType, ZSQLTableRef* table, ZSQLCondition* on);
    ZSQLJoinRVal(int joinType, ZSQLTableRef* table, ZSQLList<ZSQLColumnRef*>* usingColumns);
    ZSQLJoinRVal(const ZSQLJoinRVal&) = delete;
    ZSQLJoinRVal& operator=(const ZSQLJoinRVal&) = delete;
    // Deletes what it still holds (nothing after ZSQLJoinSpec::AddJoin took it).
    virtual ~ZSQLJoinRVal();

    // True for a clause without ON or USING; false with message set to kClauseMessage for a NATURAL or
    // CROSS join (1, 3, 5, 6) with one; true otherwise.
    bool CheckClause(CStringBuffer& message) const;

    ZSQLTableRef* GetTable() const { return table; }
    int GetJoinType() const { return joinType; }
    int GetForm() const { return form; }
    ZSQLCondition* GetOn() const { return on; }
    ZSQLList<ZSQLColumnRef*>* GetUsing() const { return usingColumns; }

protected:
    friend class ZSQLJoinSpec;

    ZSQLTableRef* table = nullptr;
    int joinType = 0;
    int form = kNoClause;
    ZSQLCondition* on = nullptr;
    ZSQLList<ZSQLColumnRef*>* usingColumns = nullptr;
};

// Two joined tables of a FROM list. The tables belong to the join list (or the SELECT); the pair
// owns its ON condition and its USING list with the columns still in it.
class ZSQLJoinPair {
public:
    ZSQLJoinPair(ZSQLTableRef* left, int joinType, ZSQLTableRef* right, ZSQLCondition* on = nullptr,
                 ZSQLList<ZSQLColumnRef*>* usingColumns = nullptr);
    ZSQLJoinPair(const ZSQLJoinPair&) = delete;
    ZSQLJoinPair& operator=(const ZSQLJoinPair&) = delete;
    virtual ~ZSQLJoinPair();

    ZSQLTableRef* GetLeft() const { return left; }
    ZSQLTableRef* GetRight() const { return right; }
    int GetJoinType() const { return joinType; }
    ZSQLCondition* GetOn() const { return on; }
    ZSQLList<ZSQLColumnRef*>* GetUsing() const { return usingColumns; }

protected:
    friend class ZSQLStmtSelect;

    ZSQLTableRef* left = nullptr;
    ZSQLTableRef* right = nullptr;
    int joinType = 0;
    ZSQLCondition* on = nullptr;
    ZSQLList<ZSQLColumnRef*>* usingColumns = nullptr;
};

// The FROM list of a SELECT that uses JOIN: its tables in the order written and one pair per JOIN clause.
class ZSQLJoinSpec : public virtual ZSQLItemRef {
public:
    ZSQLJoinSpec() = default;
    ZSQLJoinSpec(const ZSQLJoinSpec&) = delete;
    // Deletes the pairs and the tables still in its table list (a join list handed to
    // ZSQLStmtSelect::ApplyJoinSpec has none left).
    ~ZSQLJoinSpec() override;

    void AddTable(ZSQLTableRef* table) { tables.append(table); }
    // The last table of the list, NULL when it is empty.
    ZSQLTableRef* GetLastTable() const { return tables.get(tables.count() - 1); }
    void AddPair(ZSQLTableRef* left, int joinType, ZSQLTableRef* right);
    void AddPairOn(ZSQLTableRef* left, int joinType, ZSQLTableRef* right, ZSQLCondition* on);
    void AddPairUsing(ZSQLTableRef* left, int joinType, ZSQLTableRef* right,
                      ZSQLList<ZSQLColumnRef*>* usingColumns);
    // Appends the clause's table and a pair of left and that table with the clause's ON or USING part;
    // the clause hands all of it over and holds nothing afterwards. NULL: nothing.
    void AddJoin(ZSQLTableRef* left, ZSQLJoinRVal* clause);

    ZSQLList<ZSQLTableRef*>* GetTables() { return &tables; }
    ZSQLList<ZSQLJoinPair*>* GetPairs() { return &pairs; }
    // A join list as the statement wrote it (FROM ... JOIN): each ON condition stays whole with its join,
    // and may name any table written before it. The join lists validation builds (a comparison of WHERE,
    // a subselect) are not written ones: their conditions beside the join go into WHERE.
    void SetWritten(bool value) { written = value; }
    bool IsWritten() const { return written; }

protected:
    ZSQLList<ZSQLTableRef*> tables;
    ZSQLList<ZSQLJoinPair*> pairs;
    bool written = false;
};

// One join condition between two tables of a validated SELECT. Filled directly by validation. Deletes both
// columns and the table references it still holds (the SELECT clears those that point into its own table
// list before it deletes its joins).
class ZSQLZarnJoin {
public:
    ZSQLZarnJoin() = default;
    ZSQLZarnJoin(const ZSQLZarnJoin&) = delete;
    ZSQLZarnJoin& operator=(const ZSQLZarnJoin&) = delete;
    virtual ~ZSQLZarnJoin();

    ZSQLColumnRef* leftColumn = nullptr;
    ZSQLTableRef* leftTable = nullptr;
    ZSQLColumnRef* rightColumn = nullptr;
    ZSQLTableRef* rightTable = nullptr;
    int joinType = 0;
    int op = 0;
    // Set on a further comparison of the join of the entry before it (an ON with several comparisons of
    // columns, USING or NATURAL over several columns): the entries of one join decide together which rows
    // match, so that an outer join keeps its unmatched rows.
    bool sameClause = false;
    // The terms of a written ON that compare no two columns (owned), on the first entry of its join; they
    // decide which rows match as well, and never drop a row an outer join keeps.
    ZSQLCondition* filter = nullptr;
};

// One ORDER BY item: a 1-based select-list position or a column, and a direction (0 ASC, 1 DESC).
class ZSQLOrderByItem : public virtual ZSQLExpression {
public:
    // Takes over column; position 0.
    ZSQLOrderByItem(ZSQLColumnRef* column, int direction);
    // No column.
    ZSQLOrderByItem(int position, int direction);
    ZSQLOrderByItem(const ZSQLOrderByItem& other);
    ~ZSQLOrderByItem() override;

    int GetPosition() const { return position; }
    // A negative value becomes 0.
    void SetPosition(int value) { position = value < 0 ? 0 : value; }
    int GetDirection() const { return direction; }
    ZSQLColumnRef* GetColumn() const { return column; }
    // Deletes the present column unless it is value, then stores a new copy of value (value stays the
    // caller's), or NULL.
    void SetColumn(const ZSQLColumnRef* value);

protected:
    int position = 0;
    ZSQLColumnRef* column = nullptr;
    int direction = 0;
};

// left op right, op 1 +, 2 -, 3 /, 4 * (ZSQLArithOp); owns both sides.
class ZSQLOperation : public ZSQLScalar {
public:
    ZSQLOperation() = default;
    ZSQLOperation(const ZSQLOperation&) = delete;
    ~ZSQLOperation() override;

    int GetOperator() const { return op; }
    void SetOperator(int value) { op = value; }
    ZSQLScalar* GetLeft() const { return left; }
    void SetLeft(ZSQLScalar* value) { left = value; }
    ZSQLScalar* GetRight() const { return right; }
    void SetRight(ZSQLScalar* value) { right = value; }

protected:
    int op = 0;
    ZSQLScalar* left = nullptr;
    ZSQLScalar* right = nullptr;
};

// A parenthesized query used as a value. Owns its SELECT and the value fetched from it.
class ZSQLLiteralSelect : public virtual ZSQLScalar {
public:
    ZSQLLiteralSelect() = default;
    ZSQLLiteralSelect(const ZSQLLiteralSelect&) = delete;
    ~ZSQLLiteralSelect() override;

    bool IsLiteral() const override { return true; }

    // Stores the SELECT and, when not NULL, clears its top-level flag.
    void SetSelect(ZSQLStmtSelect* query);
    ZSQLStmtSelect* GetSelect() const { return select; }
    ZSQLScalar* GetValue() const { return value; }
    // Stores the value and takes ownership (pass a copy of a value another object owns, such as a result
    // set's); NULL stores a new empty character literal whose null flag is set, so a query without rows
    // reads as SQL NULL. A previous value is not deleted.
    void SetValue(ZSQLScalar* newValue);
    // Deletes the stored value, so that the SELECT runs again when the value is next asked for (the
    // statement searched again because what it read changed).
    void ForgetValue();

protected:
    ZSQLStmtSelect* select = nullptr;
    ZSQLScalar* value = nullptr;
};
