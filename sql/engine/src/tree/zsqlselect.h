// ZSQLStmtSelect: one SELECT term with its select list, tables, resolved joins, WHERE, GROUP BY, ORDER BY,
// DISTINCT and the link to the next term of a UNION chain. The parser builds it; validation expands `*`
// items, resolves joins and moves join comparisons out of WHERE with the operations here; execution reads
// it. Nested SELECTs (INSERT ... SELECT, scalar and IN subselects) are marked as not top-level.
//
// Everything the SELECT points to is its own, except that a resolved join made from an ON condition refers
// to the SELECT's own table objects; the destructor clears those references before it deletes the joins
// and deletes every other table a join holds exactly once.
#pragma once

#include <vector>

#include "zsqljoins.h"

class ZARNFieldInfo;

class ZSQLStmtSelect : public virtual ZSQLStatement {
public:
    ZSQLStatementKind Kind() const override { return ZSQLStatementKind::Select; }
    ZSQLStmtSelect* AsSelect() override { return this; }
    // Messages written into the error buffers of the operations below.
    static constexpr const char* kUnionCountMessage =
        "The column counts of all SELECT statements in a UNION must be identical.";
    static constexpr const char* kJoinOperatorMessage =
        "Only the \"AND\" operator is supported in JOIN conditions.";
    static constexpr const char* kUnknownJoinTableMessage =
        "Unknown table reference \"%s\" for column \"%s\". Expected %s.";
    static constexpr const char* kJoinSubselectMessage =
        "A subselect in the ON condition of a JOIN is not supported.";
    static constexpr const char* kJoinLinkMessage =
        "An outer JOIN is not supported without a comparison in its ON condition of a column of the joined "
        "table with a column of a table before it.";
    static constexpr const char* kSameJoinTableMessage =
        "Columns in a JOIN condition must be from different tables.";
    static constexpr const char* kJoinConditionMessage =
        "This JOIN specification requires a condition or USING statment.";

    ZSQLStmtSelect();
    // A deep copy: every item, table, condition, join, GROUP BY and ORDER BY entry and the rest of the
    // UNION chain, with the flags and counters. Used where a condition holding a subselect is copied.
    ZSQLStmtSelect(const ZSQLStmtSelect& other);
    ~ZSQLStmtSelect() override;

    // A new deep copy of select (NULL for NULL). Inside a running copy (cloneScalar, cloneCondition, a
    // SELECT's copy) the new object is filled when the outermost copy finishes, so SELECTs nested in
    // SELECTs are copied in a loop, not by recursion.
    static ZSQLStmtSelect* CopyOf(const ZSQLStmtSelect* select);

    // Marks a running deep copy; the outermost scope fills the SELECTs that CopyOf handed out meanwhile.
    class CopyScope {
    public:
        CopyScope();
        ~CopyScope();
        CopyScope(const CopyScope&) = delete;
        CopyScope& operator=(const CopyScope&) = delete;
    };

    bool IsDistinct() const { return distinct; }
    void SetDistinct(bool value) { distinct = value; }
    bool IsTopLevel() const { return topLevel; }
    void SetTopLevel(bool value) { topLevel = value; }

    // ---- Select list (empty means `*` over all tables) ----
    int GetSelectItemCount() const { return selectList.count(); }
    ZSQLScalar* GetSelectItem(int index) const { return selectList.get(index); }
    // The position of this very item, -1 when absent.
    int IndexOfSelectItem(const ZSQLScalar* item) const { return selectList.indexOf(item); }
    // Counts the item (column or function reference) and appends it.
    void AddSelectItem(ZSQLScalar* item);
    // Takes over the items of a list built by the parser (copyFrom; the old items are deleted) and counts
    // them again. The caller deletes the list object without its elements.
    void SetSelectList(ZSQLList<ZSQLScalar*>* list);
    int GetFunctionRefCount() const { return functionRefCount; }
    int GetColumnRefCount() const { return columnRefCount; }
    // Replaces the `.*` item at index in place by one column reference per field of the table it names
    // (its name or correlation name), or for a `*` item without a qualifier of every table in table order;
    // under DISTINCT an empty list (index 0) is filled with the fields of all tables. False when the
    // qualifier names no table of the FROM list or a field list cannot be had.
    bool ExpandAllColumns(int index);
    // Replaces this very select item by a character literal of its name as written, keeping its alias or
    // labelling it "COLUMN%03d" by its position; returns the literal, NULL when column is no select item.
    ZSQLScalar* ReplaceColumnWithLiteral(ZSQLColumnRef* column);
    // Inserts one column reference per field of table at index, each tied to that table reference.
    bool InsertTableColumns(ZSQLTableRef* table, int index);

    // ---- Tables ----
    ZSQLList<ZSQLTableRef*>* GetTableList() { return &tables; }
    int GetTableCount() const { return tables.count(); }
    ZSQLTableRef* GetTable(int index) const { return tables.get(index); }
    // copyFrom of the given list; the caller deletes the list object without its elements.
    void SetTables(ZSQLList<ZSQLTableRef*>* list);
    // Appends table unless this very object, or a table of equal name and alias (ignoring case), is
    // already in the list; a table not appended is neither taken over nor deleted. True when appended.
    bool AddTable(ZSQLTableRef* table);
    // The table key names exactly (its correlation name, or its name when it has none), else the first
    // whose name or alias equals key ignoring case; NULL when none.
    ZSQLTableRef* FindTable(const CStringBuffer& key) const { return FindTable(key.c_str()); }
    ZSQLTableRef* FindTable(const char* key) const;

    // ---- Field information (the tables' field lists must be loaded) ----
    ZARNFieldInfo* GetOutputFieldInfo(int index) const;
    ZARNFieldInfo* FindColumnFieldInfo(const ZSQLColumnRef* column) const;
    ZARNFieldInfo* FindFieldInfo(const char* tableName, int fieldNumber) const;

    // ---- WHERE ----
    ZSQLCondition* GetWhere() const { return where; }
    // Adds condition (or a deep copy of it when copy is true) to WHERE, ANDed to the right of the present
    // tree.
    void AddWhereCondition(ZSQLCondition* condition, bool copy);
    // Takes target out of the WHERE tree and deletes it; every AND or OR node that loses one side is
    // replaced by its other side. Returns that other side when target was a side of the root, else NULL.
    // With node given, target is looked for below node only, and when target is a side of node, node's
    // other side is detached and returned for the caller to put in node's place (nothing is deleted).
    ZSQLCondition* RemoveCondition(ZSQLCondition* target, ZSQLCompositeCondition* node = nullptr);
    // True when this SELECT's WHERE names a table that only outer (a SELECT) has: a correlated subselect.
    bool ReferencesOuterTable(const ZSQLStatement* outer) const;

    // ---- Joins ----
    ZSQLList<ZSQLZarnJoin*>* GetJoins() const { return joins; }
    // Turns the ON condition of a join pair into resolved joins; comparisons that cannot be a join go into
    // WHERE. passedOn is only passed on. error may be NULL.
    bool AddJoinCondition(ZSQLJoinPair* pair, ZSQLCondition* condition, int passedOn, CStringBuffer* error);
    // The written ON of pair, whose columns may name the tables of scope (the joined table last): its
    // comparisons of two columns become join entries of one join, the earlier table on the left, and its
    // other terms that join's filter. False with error set for a comparison of two columns under OR or NOT,
    // a subselect, a column of no table of scope, or an outer join without a comparison that links the
    // joined table.
    bool AddJoinClause(ZSQLJoinPair* pair, const std::vector<ZSQLTableRef*>& scope, CStringBuffer* error);
    // Turns a FROM clause with JOINs into tables and resolved joins. With addTables the join list's tables
    // join the table list (a duplicate of a table already there is replaced by that table). Afterwards the
    // join list's table list is empty: every table is the SELECT's, held by a join, or deleted when nothing
    // uses it. error may be NULL.
    bool ApplyJoinSpec(ZSQLJoinSpec* spec, CStringBuffer* error, bool addTables);

    // ---- GROUP BY and ORDER BY (the SELECT owns a list once it is set) ----
    void SetGroupBy(ZSQLList<ZSQLColumnRef*>* list) { groupBy = list; }
    ZSQLList<ZSQLColumnRef*>* GetGroupBy() const { return groupBy; }
    int GetGroupByCount() const { return groupBy != nullptr ? groupBy->count() : 0; }
    ZSQLColumnRef* GetGroupByItem(int index) const {
        return groupBy != nullptr ? groupBy->get(index) : nullptr;
    }
    void SetOrderBy(ZSQLList<ZSQLOrderByItem*>* list) { orderBy = list; }
    bool HasOrderBy() const { return orderBy != nullptr; }
    ZSQLList<ZSQLOrderByItem*>* GetOrderBy() const { return orderBy; }

    // ---- UNION ----
    // Links next behind the last term of the chain when its select-item count equals that term's (kind 1
    // UNION ALL, anything else UNION); otherwise leaves the chain unchanged, writes kUnionCountMessage into
    // error (may be NULL) and returns false.
    bool AddUnion(ZSQLStmtSelect* next, int kind, CStringBuffer* error);
    ZSQLStmtSelect* GetUnionNext() const { return unionNext; }
    int GetUnionKind() const { return unionKind; }
    // 0 when no term follows; else the number of terms of the chain from this one.
    int UnionDepth() const;

protected:
    // Copies the parts of other and of every later term of its UNION chain into this empty SELECT.
    void CopyTermsFrom(const ZSQLStmtSelect& other);
    void CountSelectItem(const ZSQLScalar* item);
    void AppendJoin(ZSQLZarnJoin* join);
    // The joins of a pair without ON: one per USING column (the joins take the columns over), or the one
    // NATURAL join of a pair without condition (CROSS adds none; any other kind sets error and gives false).
    void JoinUsingColumns(ZSQLJoinPair* pair);
    bool JoinWithoutCondition(ZSQLJoinPair* pair, CStringBuffer* error);
    bool ResolveJoinColumns(ZSQLJoinPair* pair, ZSQLComparison* comparison, CStringBuffer* error);

    ZSQLList<ZSQLScalar*> selectList;
    ZSQLList<ZSQLTableRef*> tables;
    ZSQLList<ZSQLZarnJoin*>* joins = nullptr;
    ZSQLCondition* where = nullptr;
    ZSQLList<ZSQLColumnRef*>* groupBy = nullptr;
    ZSQLList<ZSQLOrderByItem*>* orderBy = nullptr;
    ZSQLStmtSelect* unionNext = nullptr;
    int unionKind = -1;
    int functionRefCount = 0;
    int columnRefCount = 0;
    bool distinct = false;
    bool topLevel = true;
};
