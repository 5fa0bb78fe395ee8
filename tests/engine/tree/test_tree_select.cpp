// The SELECT statement: UNION chains, tables, select items turned into literals, WHERE rewriting, the
// resolution of JOIN clauses into joins with their messages, correlation, ORDER BY items and ownership.
#include <gtest/gtest.h>

#include <string>

#include "tree_helpers.h"

using namespace treetest;

namespace {

ZSQLStmtSelect* selectOf(int items) {
    auto* s = new ZSQLStmtSelect();
    for (int i = 0; i < items; i++)
        s->AddSelectItem(col("", "C"));
    return s;
}

// ---- UNION --------------------------------------------------------------------------------------------

TEST(Union, ColumnCountsMustMatch) {
    ZSQLStmtSelect* a = selectOf(1);
    ZSQLStmtSelect* b = selectOf(2);
    CStringBuffer error(256);
    // a has one item and b has two, so the counts differ and AddUnion refuses the pair.
    EXPECT_FALSE(a->AddUnion(b, ZSQLUNION_DISTINCT, &error));
    EXPECT_STREQ(error.c_str(), "The column counts of all SELECT statements in a UNION must be identical.");
    // A refused union leaves a unlinked, and its kind stays ZSQLUNION_NONE.
    EXPECT_EQ(a->GetUnionNext(), nullptr);
    EXPECT_EQ(a->GetUnionKind(), ZSQLUNION_NONE);
    // A null error buffer is accepted; the refusal is still reported through the return value.
    EXPECT_FALSE(a->AddUnion(b, ZSQLUNION_DISTINCT, nullptr));
    // Both are deleted separately, because the refused union did not take b into a's chain.
    delete a;
    delete b;

    ZSQLStmtSelect* star1 = selectOf(0);
    ZSQLStmtSelect* star2 = selectOf(0);
    // Two empty select lists count 0 and 0, so the union is accepted.
    EXPECT_TRUE(star1->AddUnion(star2, ZSQLUNION_ALL, &error));
    EXPECT_EQ(star1->GetUnionKind(), ZSQLUNION_ALL);
    // Only the head is deleted; the test relies on the head freeing the term appended to it.
    delete star1;
}

TEST(Union, ChainGrowsAtItsEndAndCountsItsTerms) {
    ZSQLStmtSelect* first = selectOf(1);
    ZSQLStmtSelect* second = selectOf(1);
    ZSQLStmtSelect* third = selectOf(1);
    EXPECT_EQ(first->UnionDepth(), 0);
    // The value 7 is not ZSQLUNION_ALL, so the kind recorded is DISTINCT, as the next check
    // confirms.
    ASSERT_TRUE(first->AddUnion(second, 7, nullptr)); // any kind but ALL is UNION
    EXPECT_EQ(first->GetUnionKind(), ZSQLUNION_DISTINCT);
    // Appending to first walks to the end of the chain. third links after second, and the kind ALL
    // is stored on second, the term before the new one.
    ASSERT_TRUE(first->AddUnion(third, ZSQLUNION_ALL, nullptr));
    EXPECT_EQ(second->GetUnionNext(), third);
    EXPECT_EQ(second->GetUnionKind(), ZSQLUNION_ALL);
    // UnionDepth counts the terms from this node to the end when it has a next, and gives 0 when
    // it has none. first→second→third gives 3, second gives 2 and third gives 0.
    EXPECT_EQ(first->UnionDepth(), 3);
    EXPECT_EQ(second->UnionDepth(), 2);
    EXPECT_EQ(third->UnionDepth(), 0);
    ZSQLStmtSelect* fourth = selectOf(1);
    // The fourth term again goes after the current last one, third, which raises the head's depth
    // to 4.
    ASSERT_TRUE(first->AddUnion(fourth, ZSQLUNION_DISTINCT, nullptr));
    EXPECT_EQ(third->GetUnionNext(), fourth);
    EXPECT_EQ(first->UnionDepth(), 4);
    // Appending the head to its own chain is refused; it would make the chain point back at
    // itself.
    EXPECT_FALSE(first->AddUnion(first, ZSQLUNION_DISTINCT, nullptr));
    // Deleting the head frees all four terms.
    delete first;
}

// ---- Tables ---------------------------------------------------------------------------------------------

TEST(Tables, FindTableByNameOrAliasFirstInFromOrder) {
    ZSQLStmtSelect s;
    auto* t = tableRef("t", "x");
    auto* x = tableRef("X");
    s.AddTable(t);
    s.AddTable(x);
    // "x" is both t's alias and, ignoring case, the name of X. t comes first in FROM order, so t
    // is found. "T" also finds t by its name.
    EXPECT_EQ(s.FindTable("x"), t);
    EXPECT_EQ(s.FindTable(CStringBuffer("T")), t);
    EXPECT_EQ(s.FindTable("nothing"), nullptr);
    // An empty key finds the first table without correlation name.
    EXPECT_EQ(s.FindTable(""), x);
}

TEST(Tables, AddTableSkipsTheSameTableUnderTheSameAlias) {
    ZSQLStmtSelect s;
    auto* a = tableRef("a");
    // The first add of a table reference is accepted.
    EXPECT_TRUE(s.AddTable(a));
    // The same pointer a second time is refused.
    EXPECT_FALSE(s.AddTable(a));
    auto* again = tableRef("A");
    // A new reference with the same name in another case and no alias counts as a duplicate. It is
    // not taken, so the test deletes it itself at the end.
    EXPECT_FALSE(s.AddTable(again));
    auto* other = tableRef("a", "y");
    // The same name under the alias y is a different entry and is accepted.
    EXPECT_TRUE(s.AddTable(other));
    EXPECT_FALSE(s.AddTable(nullptr));
    // Only a and other were taken, so the count is 2.
    EXPECT_EQ(s.GetTableCount(), 2);
    // GetTable is zero-based: index 2 is one past the two entries and gives null.
    EXPECT_EQ(s.GetTable(2), nullptr);
    delete again;
}

TEST(Tables, SetTablesTakesTheParsersList) {
    auto* list = new ZSQLList<ZSQLTableRef*>();
    list->append(tableRef("a"));
    list->append(tableRef("b"));
    ZSQLStmtSelect s;
    // SetTables takes the entries out of the parser's list. The tables outlive the list, which the
    // caller still deletes.
    s.SetTables(list);
    delete list;
    ASSERT_EQ(s.GetTableCount(), 2);
    EXPECT_STREQ(s.GetTable(1)->GetNamePtr(), "b");
    // GetTableList exposes the same two entries.
    EXPECT_EQ(s.GetTableList()->count(), 2);
}

TEST(Tables, CopyOfAReferenceKeepsNamesAndHasNoFieldsUntilLoaded) {
    auto* t = tableRef("books", "b");
    t->SetNull(true);
    // The copy is made after SetNull so the null flag can be checked on it.
    ZSQLTableRef copy(*t);
    EXPECT_STREQ(copy.GetNamePtr(), "books");
    EXPECT_STREQ(copy.GetAliasPtr(), "b");
    EXPECT_STREQ(copy.GetQualifierPtr(), "USER");
    EXPECT_TRUE(copy.IsNull());
    // The copy has no field list until it is loaded, and it reports no part fields.
    EXPECT_EQ(copy.GetFields(), nullptr);
    EXPECT_FALSE(copy.HasPartFields());
    delete t;
}

// ---- Select list ----------------------------------------------------------------------------------------

TEST(SelectList, CountsColumnsAndFunctions) {
    // The new list mixes two column references (a, b), two function references (count and vlist)
    // and one number literal.
    auto* list = new ZSQLList<ZSQLScalar*>();
    list->append(col("", "a"));
    list->append(newCountRef());
    list->append(new ZSQLVListFunctionRef());
    list->append(num(1));
    list->append(col("", "b"));
    ZSQLStmtSelect s;
    // The earlier item "old" is dropped by SetSelectList, which is why the count below is 5 and
    // not 6.
    s.AddSelectItem(col("", "old"));
    s.SetSelectList(list);
    delete list;
    EXPECT_EQ(s.GetSelectItemCount(), 5);
    // Only a and b count as column references. The literal num(1) falls in neither count.
    EXPECT_EQ(s.GetColumnRefCount(), 2);
    EXPECT_EQ(s.GetFunctionRefCount(), 2);
    // IndexOfSelectItem is zero-based and agrees with GetSelectItem, so item 3 (the literal)
    // reports 3.
    EXPECT_EQ(s.IndexOfSelectItem(s.GetSelectItem(3)), 3);
    // Index 5 is one past the five items.
    EXPECT_EQ(s.GetSelectItem(5), nullptr);
}

TEST(SelectList, QuotedColumnBecomesALabelledLiteral) {
    ZSQLStmtSelect s;
    s.AddSelectItem(col("", "a"));
    s.AddSelectItem(col("", "b"));
    ZSQLColumnRef* third = col("", "my text");
    third->SetQuotedName(true);
    s.AddSelectItem(third);
    ZSQLColumnRef* fourth = col("", "other");
    fourth->SetAlias("given");
    s.AddSelectItem(fourth);

    // A quoted name is a string literal. The reference at index 2 is replaced in place by a char
    // literal carrying its text. Since it had no alias, it gets a generated label, here COLUMN003
    // for the item at index 2.
    ZSQLScalar* literal = s.ReplaceColumnWithLiteral(third);
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(s.GetSelectItem(2), literal);
    EXPECT_NE(dynamic_cast<ZSQLChar*>(literal), nullptr);
    EXPECT_EQ(text(literal), "my text");
    EXPECT_EQ(alias(literal), "COLUMN003");
    // An unquoted reference is replaced as well, but the alias it already had is kept instead of a
    // generated label.
    ZSQLScalar* kept = s.ReplaceColumnWithLiteral(fourth);
    EXPECT_EQ(alias(kept), "given");
    // After the two replacements, only a and b remain as column references.
    EXPECT_EQ(s.GetColumnRefCount(), 2);

    ZSQLColumnRef stranger;
    // A reference that is not in the list gives null and leaves all four items in place.
    EXPECT_EQ(s.ReplaceColumnWithLiteral(&stranger), nullptr);
    EXPECT_EQ(s.GetSelectItemCount(), 4);
}

// ---- WHERE ----------------------------------------------------------------------------------------------

TEST(Where, AddedConditionsAreAndedToTheRight) {
    ZSQLStmtSelect s;
    // Operator 0 prints as "=" here; in the join tests it becomes ZSQLCMP_EQ.
    ZSQLCondition* p = cmp(col("T", "P"), 0, num(1));
    // The first condition on an empty WHERE becomes the WHERE itself.
    s.AddWhereCondition(p, false);
    EXPECT_EQ(s.GetWhere(), p);
    ZSQLCondition* q = cmp(col("T", "Q"), 0, num(2));
    // The second condition is ANDed on the right. With the flag true, the WHERE holds a copy of q
    // rather than q itself, so the test deletes q.
    s.AddWhereCondition(q, true);
    EXPECT_EQ(formatted(s.GetWhere()), "(T.P=1 AND T.Q=2)");
    EXPECT_NE(dynamic_cast<ZSQLCompositeCondition*>(s.GetWhere())->GetRight(), q);
    // A null condition adds nothing.
    s.AddWhereCondition(nullptr, false);
    EXPECT_EQ(formatted(s.GetWhere()), "(T.P=1 AND T.Q=2)");
    delete q;
}

TEST(Where, RemoveConditionReplacesTheParentBySiblings) {
    // WHERE p AND q, remove p: q.
    {
        ZSQLStmtSelect s;
        ZSQLCondition* p = cmp(col("", "P"), 0, num(1));
        ZSQLCondition* q = cmp(col("", "Q"), 0, num(2));
        s.AddWhereCondition(andOf(p, q), false);
        // Removing p from p AND q replaces the root AND by its sibling q, and q is returned.
        EXPECT_EQ(s.RemoveCondition(p), q);
        EXPECT_EQ(s.GetWhere(), q);
    }
    // WHERE (p AND q) OR r, remove p: q OR r.
    {
        ZSQLStmtSelect s;
        ZSQLCondition* p = cmp(col("", "P"), 0, num(1));
        s.AddWhereCondition(orOf(andOf(p, cmp(col("", "Q"), 0, num(2))), cmp(col("", "R"), 0, num(3))),
                            false);
        // Here the AND below the OR gives way to Q=2. The call returns null, unlike the case
        // above, where the replaced node was the root.
        EXPECT_EQ(s.RemoveCondition(p), nullptr);
        EXPECT_EQ(formatted(s.GetWhere()), "(Q=2 OR R=3)");
    }
    // The only condition: no WHERE left.
    {
        ZSQLStmtSelect s;
        ZSQLCondition* p = cmp(col("", "P"), 0, num(1));
        s.AddWhereCondition(p, false);
        // Removing the whole WHERE returns null.
        EXPECT_EQ(s.RemoveCondition(p), nullptr);
        EXPECT_EQ(s.GetWhere(), nullptr);
        // A second removal finds nothing and again returns null.
        EXPECT_EQ(s.RemoveCondition(p), nullptr);
    }
    // Deep on the right of a left-deep chain: a AND (b AND (c AND d)), remove c.
    {
        ZSQLStmtSelect s;
        ZSQLCondition* c = cmp(col("", "C"), 0, num(3));
        s.AddWhereCondition(
            andOf(cmp(col("", "A"), 0, num(1)),
                  andOf(cmp(col("", "B"), 0, num(2)), andOf(c, cmp(col("", "D"), 0, num(4))))),
            false);
        // Only c's parent, the innermost AND, is replaced by D=4; the outer ANDs keep their shape.
        s.RemoveCondition(c);
        EXPECT_EQ(formatted(s.GetWhere()), "(A=1 AND (B=2 AND D=4))");
    }
    // A condition that is not in the tree changes nothing.
    {
        ZSQLStmtSelect s;
        s.AddWhereCondition(andOf(cmp(col("", "A"), 0, num(1)), cmp(col("", "B"), 0, num(2))), false);
        ZSQLCondition* stranger = cmp(col("", "X"), 0, num(9));
        // Not found: the result is null and the tree is unchanged. stranger still belongs to the
        // test.
        EXPECT_EQ(s.RemoveCondition(stranger), nullptr);
        EXPECT_EQ(formatted(s.GetWhere()), "(A=1 AND B=2)");
        delete stranger;
    }
}

TEST(Where, RemoveConditionBelowAGivenNodeHandsTheSiblingBack) {
    ZSQLStmtSelect s;
    ZSQLCondition* p = cmp(col("", "P"), 0, num(1));
    ZSQLCondition* q = cmp(col("", "Q"), 0, num(2));
    auto* inner = andOf(p, q);
    s.AddWhereCondition(orOf(inner, cmp(col("", "R"), 0, num(3))), false);
    // With a node given, the search looks below inner only. p is detached and its sibling q is
    // handed back, but the tree above inner is not rewired.
    EXPECT_EQ(s.RemoveCondition(p, inner), q);
    // inner's right slot is cleared, so q no longer hangs under inner when inner is deleted.
    EXPECT_EQ(inner->GetRight(), nullptr);
    // The caller finishes: q goes in inner's place, inner (with p) is deleted.
    auto* root = dynamic_cast<ZSQLCompositeCondition*>(s.GetWhere());
    root->SetLeft(q);
    delete inner;
    EXPECT_EQ(formatted(s.GetWhere()), "(Q=2 OR R=3)");
}

TEST(Where, RemovingDeepInALongChainKeepsTheRest) {
    ZSQLStmtSelect s;
    ZSQLCondition* target = nullptr;
    // Adding 10000 conditions one at a time builds a left-deep chain of 9999 ANDs with A=0 at the
    // bottom.
    for (int i = 0; i < 10000; i++) {
        ZSQLCondition* c = cmp(col("", "A"), 0, num(i));
        if (i == 1) target = c;
        s.AddWhereCondition(c, false);
    }
    // The target A=1 sits beside A=0 at the bottom. Their AND is replaced by A=0, so one AND fewer
    // remains.
    s.RemoveCondition(target);
    std::string t = formatted(s.GetWhere());
    EXPECT_EQ(t.find("A=1)"), std::string::npos);
    // 9999 ANDs minus one leaves 9998 opening brackets before the innermost A=0 AND A=2.
    EXPECT_EQ(t.find(std::string(9998, '(') + "A=0 AND A=2)"), 0u);
}

TEST(Where, CorrelatedSubselectNamesAnOuterTable) {
    ZSQLStmtSelect outer;
    outer.AddTable(tableRef("a", "o"));
    ZSQLStmtSelect inner;
    inner.AddTable(tableRef("b"));
    // With no WHERE there is nothing that could name the outer table.
    EXPECT_FALSE(inner.ReferencesOuterTable(&outer));
    inner.AddWhereCondition(cmp(col("b", "m"), 0, num(5)), false);
    // b.m names inner's own table, so there is still no outer reference.
    EXPECT_FALSE(inner.ReferencesOuterTable(&outer));
    inner.AddWhereCondition(new ZSQLNullTest(col("b", "n")), false);
    // The third condition compares with o.m, and o is the outer table's alias, so the check now
    // succeeds.
    inner.AddWhereCondition(cmp(col("b", "m"), 0, col("o", "m")), false);
    EXPECT_TRUE(inner.ReferencesOuterTable(&outer));
    ZSQLStmtCommit notASelect;
    // A statement that is not a SELECT always gives false.
    EXPECT_FALSE(inner.ReferencesOuterTable(&notASelect));

    ZSQLStmtSelect viaBetween;
    viaBetween.AddTable(tableRef("b"));
    ZSQLColumnRef* resolved = col("a", "k");
    // The column is resolved to table a, the outer table's name, but keeps o, its alias, as the
    // written qualifier. It is found inside a BETWEEN test, so the check reaches into BETWEEN
    // operands.
    resolved->SetQualifierAsWritten("o");
    viaBetween.AddWhereCondition(new ZSQLBetweenTest(resolved, num(1), num(2)), false);
    EXPECT_TRUE(viaBetween.ReferencesOuterTable(&outer));
}

// ---- Joins ----------------------------------------------------------------------------------------------

struct JoinFixture {
    // The SELECT that receives the joins, the FROM entries and any conditions moved to WHERE.
    ZSQLStmtSelect select;
    // Holds the message of a refused ApplyJoinSpec; it stays empty on success.
    CStringBuffer error{256};

    // FROM first JOIN clause ... as the parser builds it, applied to the SELECT.
    bool apply(ZSQLTableRef* first, std::initializer_list<ZSQLJoinRVal*> clauses, bool addTables = true) {
        // The spec starts with first, and each clause is joined onto the spec's last table. a JOIN
        // b JOIN c therefore pairs a with b, then b with c.
        auto* spec = new ZSQLJoinSpec();
        spec->AddTable(first);
        ZSQLTableRef* left = first;
        for (ZSQLJoinRVal* clause : clauses) {
            CStringBuffer message(256);
            // The clause is checked first, as the parser does. A failed check only fails the gtest
            // expectation; apply goes on.
            EXPECT_TRUE(clause->CheckClause(message)) << message.c_str();
            // AddJoin takes the table and the ON/USING part out of the clause, as JoinClauses
            // shows, so deleting the clause right after frees only the shell.
            spec->AddJoin(left, clause);
            left = spec->GetLastTable();
            delete clause;
        }
        // With addTables false, the spec's tables are not put into the FROM list; see
        // SpecTablesNotAddedBelongToTheJoinsThatHoldThem.
        bool ok = select.ApplyJoinSpec(spec, &error, addTables);
        // The caller deletes the spec after applying it; whatever it still holds goes with it.
        delete spec;
        return ok;
    }

    // A null joins list means no join was made, so both helpers treat it as empty.
    ZSQLZarnJoin* join(int i) { return select.GetJoins() != nullptr ? select.GetJoins()->get(i) : nullptr; }
    int joinCount() { return select.GetJoins() != nullptr ? select.GetJoins()->count() : 0; }
};

ZSQLJoinRVal* on(int kind, ZSQLTableRef* table, ZSQLCondition* condition) {
    return new ZSQLJoinRVal(kind, table, condition);
}

// Builds a USING clause from unqualified column names.
ZSQLJoinRVal* usingColumns(int kind, ZSQLTableRef* table, std::initializer_list<const char*> names) {
    auto* list = new ZSQLList<ZSQLColumnRef*>();
    for (const char* n : names)
        list->append(col("", n));
    return new ZSQLJoinRVal(kind, table, list);
}

TEST(Joins, OnWithAndGivesOneJoinAndMovesTheRestToWhere) {
    JoinFixture f;
    ASSERT_TRUE(f.apply(tableRef("a"), {on(ZSQLJOIN_INNER, tableRef("b"),
                                           andOf(cmp(col("a", "x"), 0, col("b", "y")),
                                                 cmp(col("a", "z"), 0, col("b", "w"))))}));
    // Only the first column-to-column comparison becomes the join; the second one, a.z=b.w, moves
    // to WHERE.
    ASSERT_EQ(f.joinCount(), 1);
    ZSQLZarnJoin* j = f.join(0);
    EXPECT_STREQ(j->leftColumn->GetColumnNamePtr(), "x");
    EXPECT_STREQ(j->rightColumn->GetColumnNamePtr(), "y");
    // ON joins point at the SELECT's own FROM entries, unlike USING joins, which hold copies.
    EXPECT_EQ(j->leftTable, f.select.GetTable(0));
    EXPECT_EQ(j->rightTable, f.select.GetTable(1));
    EXPECT_EQ(j->joinType, ZSQLJOIN_INNER);
    EXPECT_EQ(j->op, ZSQLCMP_EQ);
    EXPECT_EQ(formatted(f.select.GetWhere()), "a.z=b.w");
    EXPECT_STREQ(f.error.c_str(), "");
}

TEST(Joins, LongAndChainIsResolvedWithoutRecursion) {
    JoinFixture f;
    ZSQLCondition* chain = cmp(col("a", "x"), 0, col("b", "y"));
    // Each pass ANDs one more constant comparison onto the left, giving 10000 ANDs above a.x=b.y.
    for (int i = 0; i < 10000; i++)
        chain = andOf(chain, cmp(col("a", "z"), ZSQLCMP_GT, num(i)));
    ASSERT_TRUE(f.apply(tableRef("a"), {on(ZSQLJOIN_LEFT, tableRef("b"), chain)}));
    EXPECT_EQ(f.joinCount(), 1);
    std::string where = formatted(f.select.GetWhere());
    // a.x=b.y becomes the join. The 10000 constant comparisons move to WHERE as a left-deep chain
    // of 9999 ANDs starting with a.z>0 AND a.z>1.
    EXPECT_EQ(where.find(std::string(9999, '(') + "a.z>0 AND a.z>1)"), 0u);
}

TEST(Joins, RightTableWrittenFirstStillJoinsLeftToRight) {
    JoinFixture f;
    ASSERT_TRUE(f.apply(tableRef("a"),
                        {on(ZSQLJOIN_LEFT, tableRef("b"), cmp(col("b", "y"), ZSQLCMP_LT, col("a", "x")))}));
    ZSQLZarnJoin* j = f.join(0);
    ASSERT_NE(j, nullptr);
    // Although b.y is written first, the sides are swapped so the left column comes from a, the
    // left table.
    EXPECT_STREQ(j->leftColumn->GetColumnNamePtr(), "x");
    EXPECT_STREQ(j->leftColumn->GetTableNamePtr(), "a");
    EXPECT_STREQ(j->rightColumn->GetColumnNamePtr(), "y");
    EXPECT_EQ(j->joinType, ZSQLJOIN_LEFT);
    EXPECT_EQ(j->op, ZSQLCMP_LT);
}

TEST(Joins, CorrelationNamesResolveToTheirTables) {
    JoinFixture f;
    ASSERT_TRUE(f.apply(tableRef("books", "bk"), {on(ZSQLJOIN_INNER, tableRef("authors", "au"),
                                                     cmp(col("AU", "id"), 0, col("bk", "author")))}));
    ZSQLZarnJoin* j = f.join(0);
    ASSERT_NE(j, nullptr);
    // Join columns carry the resolved table names, not the aliases as written.
    EXPECT_STREQ(j->leftColumn->GetTableNamePtr(), "books");
    EXPECT_STREQ(j->leftColumn->GetColumnNamePtr(), "author");
    EXPECT_STREQ(j->rightColumn->GetTableNamePtr(), "authors");
}

struct JoinErrorCase {
    const char* name;
    // A factory rather than a tree, so each run builds a fresh condition for the join to take
    // over.
    ZSQLCondition* (*condition)();
    const char* message;
};

class JoinErrors : public ::testing::TestWithParam<JoinErrorCase> {};

TEST_P(JoinErrors, RefusedWithItsMessage) {
    JoinFixture f;
    EXPECT_FALSE(f.apply(tableRef("a"), {on(ZSQLJOIN_INNER, tableRef("b"), GetParam().condition())}));
    EXPECT_STREQ(f.error.c_str(), GetParam().message);
    // A refused condition makes no join, yet both tables are in the FROM list, since addTables
    // defaults to true.
    EXPECT_EQ(f.joinCount(), 0);
    EXPECT_EQ(f.select.GetTableCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, JoinErrors,
    ::testing::Values(
        JoinErrorCase{"or",
                      []() -> ZSQLCondition* {
                          return orOf(cmp(col("a", "x"), 0, col("b", "y")),
                                      cmp(col("a", "z"), 0, col("b", "w")));
                      },
                      "Only the \"AND\" operator is supported in JOIN conditions."},
        JoinErrorCase{"ornested",
                      []() -> ZSQLCondition* {
                          // An OR nested under an AND is refused just like one at the top.
                          return andOf(orOf(cmp(col("a", "x"), 0, col("b", "y")),
                                            cmp(col("a", "z"), 0, col("b", "w"))),
                                       cmp(col("a", "q"), 0, col("b", "q")));
                      },
                      "Only the \"AND\" operator is supported in JOIN conditions."},
        JoinErrorCase{"sametable", []() -> ZSQLCondition* { return cmp(col("a", "x"), 0, col("a", "z")); },
                      "Columns in a JOIN condition must be from different tables."},
        JoinErrorCase{"unknowntable", []() -> ZSQLCondition* { return cmp(col("c", "x"), 0, col("b", "y")); },
                      "Unknown table reference \"c\" for column \"x\". Expected \"a\" or \"b\"."},
        JoinErrorCase{"bothunknown", []() -> ZSQLCondition* { return cmp(col("c", "x"), 0, col("d", "y")); },
                      "Unknown table reference \"d\" for column \"y\". Expected \"a\" or \"b\"."}),
    [](const ::testing::TestParamInfo<JoinErrorCase>& info) { return std::string(info.param.name); });

TEST(Joins, ComparisonWithAConstantGoesToWhere) {
    JoinFixture f;
    // A comparison with a constant cannot join two tables.
    ASSERT_TRUE(f.apply(tableRef("a"), {on(ZSQLJOIN_INNER, tableRef("b"), cmp(col("a", "x"), 0, num(1)))}));
    EXPECT_EQ(f.joinCount(), 0);
    // No join is made, the whole condition moves to WHERE, and the call still succeeds.
    EXPECT_EQ(formatted(f.select.GetWhere()), "a.x=1");
}

TEST(Joins, UsingThenOnResolvesBothPairs) {
    JoinFixture f;
    ASSERT_TRUE(
        f.apply(tableRef("a"), {usingColumns(ZSQLJOIN_INNER, tableRef("b"), {"k", "m"}),
                                on(ZSQLJOIN_RIGHT, tableRef("c"), cmp(col("b", "x"), 0, col("c", "y")))}));
    // Each USING column gives its own join, k and m, and the ON pair adds one more: 2 + 1 = 3.
    ASSERT_EQ(f.joinCount(), 3);
    for (int i = 0; i < 2; i++) {
        ZSQLZarnJoin* j = f.join(i);
        EXPECT_STREQ(j->leftColumn->GetColumnNamePtr(), i == 0 ? "k" : "m");
        EXPECT_STREQ(j->leftColumn->GetTableNamePtr(), "a");
        EXPECT_STREQ(j->rightColumn->GetTableNamePtr(), "b");
        ASSERT_NE(j->leftTable, nullptr);
        EXPECT_NE(j->leftTable, f.select.GetTable(0)); // USING joins hold copies
        EXPECT_STREQ(j->leftTable->GetNamePtr(), "a");
        EXPECT_STREQ(j->rightTable->GetNamePtr(), "b");
    }
    EXPECT_EQ(f.join(2)->joinType, ZSQLJOIN_RIGHT);
    // The ON pair after the USING pair uses the FROM entries for b and c.
    EXPECT_EQ(f.join(2)->leftTable, f.select.GetTable(1));
    EXPECT_EQ(f.join(2)->rightTable, f.select.GetTable(2));
    EXPECT_EQ(f.select.GetTableCount(), 3);
}

TEST(Joins, JoinWithoutConditionNeedsNaturalOrCross) {
    {
        JoinFixture f;
        // An INNER join with neither ON nor USING is refused.
        EXPECT_FALSE(f.apply(tableRef("a"), {new ZSQLJoinRVal(ZSQLJOIN_INNER, tableRef("b"))}));
        EXPECT_STREQ(f.error.c_str(), "This JOIN specification requires a condition or USING statment.");
    }
    {
        JoinFixture f;
        // CROSS with no clause makes no join record and succeeds.
        EXPECT_TRUE(f.apply(tableRef("a"), {new ZSQLJoinRVal(ZSQLJOIN_CROSS, tableRef("b"))}));
        EXPECT_EQ(f.joinCount(), 0);
        EXPECT_STREQ(f.error.c_str(), "");
    }
    // Each NATURAL kind gives one join record with no column pair; its right table is still
    // recorded.
    for (int kind : {ZSQLJOIN_NATURAL, ZSQLJOIN_NATURAL_LEFT, ZSQLJOIN_NATURAL_RIGHT}) {
        JoinFixture f;
        EXPECT_TRUE(f.apply(tableRef("a"), {new ZSQLJoinRVal(kind, tableRef("b"))}));
        ASSERT_EQ(f.joinCount(), 1);
        EXPECT_EQ(f.join(0)->joinType, kind);
        EXPECT_EQ(f.join(0)->leftColumn, nullptr);
        EXPECT_STREQ(f.join(0)->rightTable->GetNamePtr(), "b");
    }
}

TEST(Joins, FailingPairKeepsEarlierJoinsAndStops) {
    JoinFixture f;
    EXPECT_FALSE(
        f.apply(tableRef("a"), {on(ZSQLJOIN_INNER, tableRef("b"), cmp(col("a", "x"), 0, col("b", "y"))),
                                new ZSQLJoinRVal(ZSQLJOIN_LEFT, tableRef("c")),
                                usingColumns(ZSQLJOIN_INNER, tableRef("d"), {"k"})}));
    // The LEFT pair without a clause fails, so d's USING clause is never resolved. The first join
    // stays, and all four tables are still in FROM.
    EXPECT_EQ(f.joinCount(), 1);
    EXPECT_EQ(f.select.GetTableCount(), 4);
}

TEST(Joins, DuplicateTableIsOwnedOnce) {
    JoinFixture f;
    // "A" is a duplicate of "a" under AddTable's rule, so the FROM list keeps one entry.
    ASSERT_TRUE(f.apply(tableRef("a"), {new ZSQLJoinRVal(ZSQLJOIN_CROSS, tableRef("A"))}));
    EXPECT_EQ(f.select.GetTableCount(), 1);
    JoinFixture g;
    ASSERT_TRUE(
        g.apply(tableRef("a"), {on(ZSQLJOIN_INNER, tableRef("b"), cmp(col("a", "x"), 0, col("b", "y"))),
                                new ZSQLJoinRVal(ZSQLJOIN_NATURAL, tableRef("B"))}));
    // NATURAL B duplicates b, so only a and b are in FROM.
    EXPECT_EQ(g.select.GetTableCount(), 2);
    ASSERT_EQ(g.joinCount(), 2);
    EXPECT_STREQ(g.join(1)->leftTable->GetNamePtr(), "b");
    // The natural join's right side resolves to the existing b entry, so both sides name b.
    EXPECT_STREQ(g.join(1)->rightTable->GetNamePtr(), "b");
}

TEST(Joins, SpecTablesNotAddedBelongToTheJoinsThatHoldThem) {
    // As the relocation of a WHERE comparison does it: copies of the tables, not added to the FROM list.
    JoinFixture f;
    // The FROM list already holds a and b before the spec is applied.
    f.select.AddTable(tableRef("a"));
    f.select.AddTable(tableRef("b"));
    ASSERT_TRUE(f.apply(tableRef("a"),
                        {on(ZSQLJOIN_INNER, tableRef("b"), cmp(col("a", "x"), 0, col("b", "y")))}, false));
    ASSERT_EQ(f.joinCount(), 1);
    // The join holds its own copy of the spec's table, not the FROM entry.
    EXPECT_NE(f.join(0)->leftTable, f.select.GetTable(0));
    EXPECT_EQ(f.select.GetTableCount(), 2);
    // A refused comparison leaves no table without owner.
    JoinFixture g;
    EXPECT_FALSE(g.apply(tableRef("a"),
                         {on(ZSQLJOIN_INNER, tableRef("b"), cmp(col("a", "x"), 0, col("a", "y")))}, false));
    // The refused same-table pair adds nothing to FROM, and the spec's tables go with the spec.
    EXPECT_EQ(g.select.GetTableCount(), 0);
}

TEST(Joins, SelectCopyKeepsJoinsPointingIntoItsOwnTables) {
    JoinFixture f;
    ASSERT_TRUE(
        f.apply(tableRef("a"), {on(ZSQLJOIN_INNER, tableRef("b"), cmp(col("a", "x"), 0, col("b", "y"))),
                                usingColumns(ZSQLJOIN_LEFT, tableRef("c"), {"k"})}));
    // Copies the SELECT, including its FROM entries and joins.
    ZSQLStmtSelect copy(f.select);
    ASSERT_EQ(copy.GetJoins()->count(), 2);
    ZSQLZarnJoin* j = copy.GetJoins()->get(0);
    // In the copy, the ON join points at the copy's own FROM entries.
    EXPECT_EQ(j->leftTable, copy.GetTable(0));
    EXPECT_EQ(j->rightTable, copy.GetTable(1));
    ZSQLZarnJoin* u = copy.GetJoins()->get(1);
    // The USING join in the copy has its own table copy, separate from the original's. Its left
    // side is b because c was joined after b.
    EXPECT_NE(u->leftTable, f.join(1)->leftTable);
    EXPECT_STREQ(u->leftTable->GetNamePtr(), "b");
}

TEST(JoinClauses, NaturalAndCrossTakeNoClause) {
    // Each case gives a join kind, a clause form and whether CheckClause accepts it.
    struct {
        int kind;
        int form;
        bool accepted;
    } cases[] = {{ZSQLJOIN_NATURAL, ZSQLJoinRVal::kOn, false},
                 {ZSQLJOIN_NATURAL_LEFT, ZSQLJoinRVal::kUsing, false},
                 {ZSQLJOIN_NATURAL_RIGHT, ZSQLJoinRVal::kOn, false},
                 {ZSQLJOIN_CROSS, ZSQLJoinRVal::kOn, false},
                 {ZSQLJOIN_NATURAL, ZSQLJoinRVal::kNoClause, true},
                 {ZSQLJOIN_CROSS, ZSQLJoinRVal::kNoClause, true},
                 {ZSQLJOIN_LEFT, ZSQLJoinRVal::kUsing, true},
                 {ZSQLJOIN_INNER, ZSQLJoinRVal::kOn, true}};
    for (auto& c : cases) {
        ZSQLJoinRVal* clause = nullptr;
        if (c.form == ZSQLJoinRVal::kOn)
            clause = on(c.kind, tableRef("b"), cmp(col("a", "x"), 0, col("b", "y")));
        else if (c.form == ZSQLJoinRVal::kUsing)
            clause = usingColumns(c.kind, tableRef("b"), {"k"});
        else
            clause = new ZSQLJoinRVal(c.kind, tableRef("b"));
        // The form follows from the constructor used: a condition gives kOn, a column list kUsing,
        // and neither kNoClause.
        EXPECT_EQ(clause->GetForm(), c.form);
        CStringBuffer message(128);
        // NATURAL or CROSS with any clause is refused with one fixed message. Every accepted case
        // leaves the message empty.
        EXPECT_EQ(clause->CheckClause(message), c.accepted) << c.kind << "/" << c.form;
        EXPECT_STREQ(message.c_str(),
                     c.accepted ? "" : "Joins of type NATURAL and CROSS cannot have ON/USING clause.");
        delete clause; // a refused clause still owns its table and clause
    }
}

TEST(JoinClauses, SpecificationPairsEachTableWithTheOneBefore) {
    auto* spec = new ZSQLJoinSpec();
    ZSQLTableRef* a = tableRef("a");
    spec->AddTable(a);
    EXPECT_EQ(spec->GetLastTable(), a);
    auto* clause1 = on(ZSQLJOIN_INNER, tableRef("b"), cmp(col("a", "x"), 0, col("b", "x")));
    // AddJoin pairs b with the spec's last table, a, and takes the table and the ON condition out
    // of the clause.
    spec->AddJoin(spec->GetLastTable(), clause1);
    EXPECT_EQ(clause1->GetTable(), nullptr);
    EXPECT_EQ(clause1->GetOn(), nullptr);
    delete clause1;
    auto* clause2 = usingColumns(ZSQLJOIN_INNER, tableRef("c"), {"k"});
    // c is paired with b, which is now the last table.
    spec->AddJoin(spec->GetLastTable(), clause2);
    delete clause2;
    // A null clause adds no table and no pair.
    spec->AddJoin(a, nullptr);
    ASSERT_EQ(spec->GetTables()->count(), 3);
    EXPECT_STREQ(spec->GetTables()->get(2)->GetNamePtr(), "c");
    ASSERT_EQ(spec->GetPairs()->count(), 2);
    ZSQLJoinPair* first = spec->GetPairs()->get(0);
    ZSQLJoinPair* second = spec->GetPairs()->get(1);
    EXPECT_EQ(first->GetLeft(), a);
    EXPECT_STREQ(first->GetRight()->GetNamePtr(), "b");
    EXPECT_NE(first->GetOn(), nullptr);
    EXPECT_EQ(first->GetUsing(), nullptr);
    EXPECT_STREQ(second->GetLeft()->GetNamePtr(), "b");
    EXPECT_STREQ(second->GetRight()->GetNamePtr(), "c");
    EXPECT_EQ(second->GetUsing()->count(), 1);
    EXPECT_EQ(spec->GetLastTable(), spec->GetTables()->get(2));
    delete spec; // never applied: its tables, pairs and clauses go with it
}

TEST(JoinClauses, AppliedSpecificationLeavesItsTablesToTheSelect) {
    JoinFixture f;
    auto* spec = new ZSQLJoinSpec();
    ZSQLTableRef* a = tableRef("a");
    ZSQLTableRef* b = tableRef("b");
    spec->AddTable(a);
    spec->AddTable(b);
    // AddPairOn builds a pair directly from two tables already in the spec.
    spec->AddPairOn(a, ZSQLJOIN_INNER, b, cmp(col("a", "x"), 0, col("b", "y")));
    // A null error buffer is accepted here.
    ASSERT_TRUE(f.select.ApplyJoinSpec(spec, nullptr, true));
    // Applying with addTables true moves the tables out of the spec, so deleting the spec leaves
    // them to the SELECT.
    EXPECT_EQ(spec->GetTables()->count(), 0);
    delete spec;
    EXPECT_STREQ(f.select.GetTable(0)->GetNamePtr(), "a");
    EXPECT_STREQ(f.select.GetTable(1)->GetNamePtr(), "b");
}

// ---- ORDER BY -------------------------------------------------------------------------------------------

TEST(OrderBy, ColumnOrPositionWithDirection) {
    ZSQLOrderByItem byName(col("", "name"), ZSQLSORT_DESC);
    // A column item reports position 0.
    EXPECT_EQ(byName.GetPosition(), 0);
    EXPECT_EQ(byName.GetDirection(), ZSQLSORT_DESC);
    ASSERT_NE(byName.GetColumn(), nullptr);
    EXPECT_STREQ(byName.GetColumn()->GetColumnNamePtr(), "name");

    ZSQLOrderByItem byPosition(2, ZSQLSORT_ASC);
    EXPECT_EQ(byPosition.GetPosition(), 2);
    EXPECT_EQ(byPosition.GetColumn(), nullptr);
    // A negative position is stored as 0.
    byPosition.SetPosition(-3);
    EXPECT_EQ(byPosition.GetPosition(), 0);

    ZSQLColumnRef* item = col("t", "c");
    byPosition.SetColumn(item);
    ASSERT_NE(byPosition.GetColumn(), nullptr);
    // SetColumn stores a copy, so item still belongs to the test and is deleted at the end.
    EXPECT_NE(byPosition.GetColumn(), item);
    // Passing back the column it already holds leaves a usable column.
    byPosition.SetColumn(byPosition.GetColumn());
    EXPECT_STREQ(byPosition.GetColumn()->GetColumnNamePtr(), "c");
    // Null clears the column.
    byPosition.SetColumn(nullptr);
    EXPECT_EQ(byPosition.GetColumn(), nullptr);
    delete item;
}

TEST(Ownership, SelectDeletesEverythingItHolds) {
    auto* s = new ZSQLStmtSelect();
    // Tracked counts its live instances in alive; s holds three of them: a, l and r.
    s->AddSelectItem(new Tracked("a"));
    s->AddTable(tableRef("t"));
    s->AddWhereCondition(cmp(new Tracked("l"), 0, new Tracked("r")), false);
    auto* groupBy = new ZSQLList<ZSQLColumnRef*>();
    groupBy->append(col("t", "a"));
    s->SetGroupBy(groupBy);
    auto* orderBy = new ZSQLList<ZSQLOrderByItem*>();
    orderBy->append(new ZSQLOrderByItem(1, 0));
    s->SetOrderBy(orderBy);
    EXPECT_TRUE(s->HasOrderBy());
    EXPECT_EQ(s->GetGroupByCount(), 1);
    // GetGroupByItem is zero-based, so index 1 is past the single item.
    EXPECT_EQ(s->GetGroupByItem(1), nullptr);
    auto* next = selectOf(1);
    // next holds one Tracked of its own and is not linked to s.
    next->AddSelectItem(new Tracked("n"));
    delete s;
    // Deleting s frees a, l and r, which leaves only next's instance alive.
    EXPECT_EQ(Tracked::alive, 1);
    delete next;
    EXPECT_EQ(Tracked::alive, 0);
}

} // namespace
