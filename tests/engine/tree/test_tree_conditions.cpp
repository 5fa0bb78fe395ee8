// Conditions: their log texts, the subselect test, LIKE patterns, ownership and deep copies that keep
// every predicate.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "tree_helpers.h"

using namespace treetest;

namespace {

// Builds a column through col and records correlation as the qualifier written in the query. The
// selfjoin and twotables cases below expect that written qualifier in the log text when both sides
// name table T, and the table names when the tables differ.
ZSQLColumnRef* resolved(const char* table, const char* column, const char* correlation) {
    ZSQLColumnRef* c = col(table, column);
    c->SetQualifierAsWritten(correlation);
    return c;
}

// Sets the flag on the node itself and returns the same pointer, so the call can nest inside the
// tree-building expressions below.
ZSQLCondition* negated(ZSQLCondition* c) {
    c->SetNegated(true);
    return c;
}

// An inactive node is left out of the log text, as the inactive cases below expect.
ZSQLCondition* inactive(ZSQLCondition* c) {
    c->SetActive(false);
    return c;
}

// SetPattern reports whether it took the pattern. A char literal is expected to be accepted, while
// LikePattern below shows a column being refused.
ZSQLLikePredicate* like(ZSQLColumnRef* column, const char* pattern) {
    auto* l = new ZSQLLikePredicate();
    l->SetLeft(column);
    EXPECT_TRUE(l->SetPattern(new ZSQLChar(pattern)));
    return l;
}

// The subselect holds a one-item SELECT of U.K. Its log text is still just the left column, the
// operator and (null), as in T.KIN(null).
ZSQLSubselect* inSubselect(ZSQLColumnRef* column) {
    auto* s = new ZSQLSubselect();
    s->SetOperator(ZSQLCMP_IN);
    s->SetLeft(column);
    auto* select = new ZSQLStmtSelect();
    select->AddSelectItem(col("U", "K"));
    s->SetSelect(select);
    return s;
}

// name becomes the test-name suffix. make builds a fresh tree that each run owns and deletes, and
// text is the expected result of formatted.
struct FormatCase {
    const char* name;
    ZSQLCondition* (*make)();
    const char* text;
};

class FormatText : public ::testing::TestWithParam<FormatCase> {};

// Each run builds its own tree, so no case shares nodes with another, and the delete frees exactly
// what make built.
TEST_P(FormatText, WritesTheLogText) {
    ZSQLCondition* c = GetParam().make();
    EXPECT_EQ(formatted(c), GetParam().text);
    delete c;
}

// The last argument names each instantiated test after FormatCase::name, so a failing case shows
// as, for example, Conditions/FormatText.WritesTheLogText/selfjoin rather than as an index.
INSTANTIATE_TEST_SUITE_P(
    Conditions, FormatText,
    ::testing::Values(
        FormatCase{"comparison", []() -> ZSQLCondition* { return cmp(col("T", "A"), ZSQLCMP_EQ, num(5)); },
                   "T.A=5"},
        FormatCase{"negated", []() { return negated(cmp(col("T", "A"), ZSQLCMP_EQ, num(5))); }, "NOT T.A=5"},
        FormatCase{"operators",
                   []() -> ZSQLCondition* {
                       return andOf(
                           andOf(cmp(col("", "A"), ZSQLCMP_NE, num(1)),
                                 cmp(col("", "A"), ZSQLCMP_LT, num(2))),
                           andOf(cmp(col("", "A"), ZSQLCMP_GE, num(3)), cmp(col("", "A"), 9, num(4))));
                   },
                   "((A!=1 AND A<2) AND (A>=3 AND A??4))"},
        FormatCase{"selfjoin",
                   []() -> ZSQLCondition* {
                       // Both sides name table T, under the correlations X and Y, and the text
                       // shows X and Y.
                       return cmp(resolved("T", "A", "X"), ZSQLCMP_EQ, resolved("T", "B", "Y"));
                   },
                   "X.A=Y.B"},
        FormatCase{"twotables",
                   []() -> ZSQLCondition* {
                       // With different tables the table names are written, and the X given for
                       // T.A does not appear.
                       return cmp(resolved("T", "A", "X"), ZSQLCMP_EQ, resolved("U", "B", ""));
                   },
                   "T.A=U.B"},
        FormatCase{"emptyliteral",
                   []() -> ZSQLCondition* { return cmp(new ZSQLChar(""), ZSQLCMP_EQ, col("T", "A")); },
                   "(null)=T.A"},
        FormatCase{"stringliteral",
                   []() -> ZSQLCondition* { return cmp(col("T", "A"), ZSQLCMP_LE, new ZSQLChar("x y")); },
                   "T.A<=x y"},
        FormatCase{"like", []() -> ZSQLCondition* { return like(col("T", "COL"), "a%"); }, "T.COL LIKE 'a%'"},
        FormatCase{"notlike", []() { return negated(like(col("T", "COL"), "a%")); }, "T.COL NOT LIKE 'a%'"},
        FormatCase{
            "between",
            []() -> ZSQLCondition* { return new ZSQLBetweenTest(col("T", "A"), num(1), new ZSQLChar("9")); },
            "T.A BETWEEN 1 AND 9"},
        FormatCase{"notbetween", []() { return negated(new ZSQLBetweenTest(col("", "A"), num(1), num(2))); },
                   "NOT A BETWEEN 1 AND 2"},
        FormatCase{"isnull", []() -> ZSQLCondition* { return new ZSQLNullTest(col("T", "A")); },
                   "T.A IS NULL"},
        FormatCase{"isnotnull", []() { return negated(new ZSQLNullTest(col("T", "A"))); }, "NOT T.A IS NULL"},
        FormatCase{"nullwithoutcolumn", []() -> ZSQLCondition* { return new ZSQLNullTest(); },
                   "(null) IS NULL"},
        FormatCase{"subselect", []() -> ZSQLCondition* { return inSubselect(col("T", "K")); }, "T.KIN(null)"},
        FormatCase{"ccl", []() -> ZSQLCondition* { return new ZSQLEmbeddedCCL("T.A=1"); }, "CCL(T.A=1)"},
        FormatCase{"and",
                   []() -> ZSQLCondition* {
                       // Operator code 0 is written as =, the same text the ZSQLCMP_EQ cases give.
                       return andOf(cmp(col("T", "A"), 0, num(1)), cmp(col("T", "B"), 0, num(2)));
                   },
                   "(T.A=1 AND T.B=2)"},
        FormatCase{"rightinactive",
                   []() -> ZSQLCondition* {
                       // An inactive right side is dropped together with the AND and its
                       // parentheses, leaving only the left comparison.
                       return andOf(cmp(col("T", "A"), 0, num(1)), inactive(cmp(col("T", "B"), 0, num(2))));
                   },
                   "T.A=1"},
        FormatCase{"leftinactive",
                   []() -> ZSQLCondition* {
                       // The same holds for OR when the left side is the inactive one. A null
                       // right child, as in orwithoutright, is not dropped but written as (null).
                       return orOf(inactive(cmp(col("T", "A"), 0, num(1))), cmp(col("T", "B"), 0, num(2)));
                   },
                   "T.B=2"},
        FormatCase{"orwithoutright",
                   []() -> ZSQLCondition* { return orOf(cmp(col("T", "A"), 0, num(1)), nullptr); },
                   "(T.A=1 OR (null))"},
        FormatCase{"bothinactive",
                   []() -> ZSQLCondition* {
                       // With no active predicate left, the text is the placeholder <unchanged>,
                       // as it is for a single inactive leaf in the next case.
                       return andOf(inactive(cmp(col("T", "A"), 0, num(1))),
                                    inactive(cmp(col("T", "B"), 0, num(2))));
                   },
                   "<unchanged>"},
        FormatCase{"inactiveleaf", []() { return inactive(cmp(col("T", "A"), 0, num(1))); }, "<unchanged>"},
        FormatCase{"nestedinactive",
                   []() -> ZSQLCondition* {
                       // Dropping works level by level: the inner OR collapses to T.B=2, and the
                       // outer AND keeps its parentheses because both of its sides still yield
                       // text.
                       return andOf(
                           orOf(inactive(cmp(col("T", "A"), 0, num(1))), cmp(col("T", "B"), 0, num(2))),
                           cmp(col("T", "C"), 0, num(3)));
                   },
                   "(T.B=2 AND T.C=3)"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Negation is one flag. Flipping it on a negated BETWEEN clears it, and the text then has no NOT
// left.
TEST(ConditionFlags, NotOfNotBetweenClearsTheFlag) {
    auto* between = new ZSQLBetweenTest(col("T", "A"), num(1), num(2));
    between->SetNegated(true);
    between->SetNegated(!between->IsNegated());
    EXPECT_FALSE(between->IsNegated());
    EXPECT_EQ(formatted(between), "T.A BETWEEN 1 AND 2");
    delete between;
}

TEST(ContainsSubselect, FoundOnEitherSideAtAnyDepth) {
    ZSQLCondition* plain = andOf(cmp(col("T", "A"), 0, num(1)), cmp(col("T", "B"), 0, num(2)));
    EXPECT_FALSE(plain->ContainsSubselect());
    ZSQLCondition* leftSub = andOf(inSubselect(col("T", "K")), cmp(col("T", "A"), 0, num(1)));
    EXPECT_TRUE(leftSub->ContainsSubselect());
    // plain and leftSub become children of deep, so the final delete of deep covers them; only
    // leaf is freed separately.
    ZSQLCondition* deep = orOf(cmp(col("T", "A"), 0, num(1)), andOf(plain, leftSub));
    EXPECT_TRUE(deep->ContainsSubselect());
    // A bare subselect predicate reports itself.
    ZSQLCondition* leaf = inSubselect(col("T", "K"));
    EXPECT_TRUE(leaf->ContainsSubselect());
    delete deep;
    delete leaf;
}

// Only literal patterns are taken. A column is refused, the pattern stays unset, and the column
// stays with the caller, who deletes it.
TEST(LikePattern, OnlyLiteralsAreAccepted) {
    ZSQLLikePredicate l;
    l.SetLeft(col("T", "A"));
    auto* column = col("T", "B");
    EXPECT_FALSE(l.SetPattern(column));
    EXPECT_EQ(l.GetPattern(), nullptr);
    delete column;
    auto* pattern = new ZSQLChar("x%");
    EXPECT_TRUE(l.SetPattern(pattern));
    EXPECT_EQ(l.GetPattern(), pattern);
    auto* literalSelect = new ZSQLLiteralSelect();
    // A literal select is accepted as a pattern too, and it replaces the char pattern.
    EXPECT_TRUE(l.SetPattern(literalSelect));
    // The replaced char pattern is freed here by the test itself.
    delete pattern;
    // A LIKE predicate reports ZSQLCMP_EQ as its operator.
    EXPECT_EQ(l.GetOperator(), ZSQLCMP_EQ);
}

// Tracked::alive counts the Tracked scalars still alive. The tree mixes them into a BETWEEN and a
// comparison, next to a null test and a subselect, and one delete of the root must free them all.
TEST(ConditionOwnership, DeletingATreeDeletesEveryScalar) {
    ZSQLCondition* tree =
        andOf(orOf(new ZSQLNullTest(col("T", "A")),
                   new ZSQLBetweenTest(new Tracked("x"), new Tracked("1"), new Tracked("2"))),
              andOf(cmp(new Tracked("a"), 0, new Tracked("b")), inSubselect(col("T", "K"))));
    // x, 1 and 2 in the BETWEEN plus a and b in the comparison make 5.
    EXPECT_EQ(Tracked::alive, 5);
    delete tree;
    EXPECT_EQ(Tracked::alive, 0);
}

// ---- cloneCondition ------------------------------------------------------------------------------------

TEST(CloneCondition, NullGivesNull) {
    // cloneCondition passes a null tree through as null.
    EXPECT_EQ(cloneCondition(nullptr), nullptr);
}

TEST(CloneCondition, KeepsEveryPredicateClassAndFlag) {
    // The tree holds six predicates: LIKE, subselect, CCL, null test, BETWEEN and comparison. The
    // LIKE and the null test are negated.
    ZSQLCondition* tree = andOf(
        orOf(negated(like(col("T", "N"), "a%")), inSubselect(col("T", "K"))),
        andOf(new ZSQLEmbeddedCCL("T.X=1"), orOf(negated(new ZSQLNullTest(col("T", "A"))),
                                                 andOf(new ZSQLBetweenTest(col("T", "B"), num(1), num(2)),
                                                       cmp(col("T", "C"), ZSQLCMP_GT, num(3))))));
    // The root's parenthesized flag, and next the inactive flag on its right side, must both reach
    // the copy.
    tree->SetParenthesized(true);
    dynamic_cast<ZSQLCompositeCondition*>(tree)->GetRight()->SetActive(false);
    ZSQLCondition* copy = cloneCondition(tree);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsParenthesized());

    // Walk both trees side by side: same classes, same flags, no shared node.
    std::vector<std::pair<const ZSQLCondition*, const ZSQLCondition*>> work{{tree, copy}};
    int predicates = 0;
    while (!work.empty()) {
        // An explicit stack of node pairs walks both trees without recursion. Pop order does not
        // matter, because every pair gets the same checks.
        auto [a, b] = work.back();
        work.pop_back();
        ASSERT_NE(b, nullptr);
        // Distinct pointers in every pair show that the copy shares no node with the source.
        ASSERT_NE(a, b);
        EXPECT_EQ(typeid(*a), typeid(*b));
        EXPECT_EQ(a->IsNegated(), b->IsNegated());
        EXPECT_EQ(a->IsActive(), b->IsActive());
        // Composites must have the same operator and pass both child pairs on; only leaves add to
        // the predicate count.
        if (auto* ca = dynamic_cast<const ZSQLCompositeCondition*>(a)) {
            auto* cb = dynamic_cast<const ZSQLCompositeCondition*>(b);
            EXPECT_EQ(ca->GetOperator(), cb->GetOperator());
            work.push_back({ca->GetLeft(), cb->GetLeft()});
            work.push_back({ca->GetRight(), cb->GetRight()});
        } else {
            predicates++;
        }
    }
    // Six leaves: the LIKE, the subselect, the CCL, the null test, the BETWEEN and the comparison.
    EXPECT_EQ(predicates, 6);

    // The root's left child is the OR, and its right side is the IN subselect. That subselect's
    // SELECT must have been copied too, down to the K of its single item.
    auto* sub = dynamic_cast<ZSQLSubselect*>(
        dynamic_cast<ZSQLCompositeCondition*>(dynamic_cast<ZSQLCompositeCondition*>(copy)->GetLeft())
            ->GetRight());
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(sub->GetSelect(), nullptr);
    EXPECT_EQ(sub->GetOperator(), ZSQLCMP_IN);
    EXPECT_STREQ(dynamic_cast<ZSQLColumnRef*>(sub->GetSelect()->GetSelectItem(0))->GetColumnNamePtr(), "K");

    // With the right side active again both texts agree.
    dynamic_cast<ZSQLCompositeCondition*>(tree)->GetRight()->SetActive(true);
    // Both trees get their right side active again before the texts are compared, since an
    // inactive side is left out of the text.
    dynamic_cast<ZSQLCompositeCondition*>(copy)->GetRight()->SetActive(true);
    EXPECT_EQ(formatted(copy), formatted(tree));
    // The NOT on the LIKE is written as NOT LIKE, while the NOT on the null test stays a prefix.
    EXPECT_EQ(formatted(copy), "((T.N NOT LIKE 'a%' OR T.KIN(null)) AND (CCL(T.X=1) AND (NOT T.A IS NULL OR "
                               "(T.B BETWEEN 1 AND 2 AND "
                               "T.C>3))))");
    delete tree;
    delete copy;
}

// The comparison's right operand is an arithmetic operation and the BETWEEN's low bound is a
// scalar subselect; the copy must keep both classes.
TEST(CloneCondition, OperandsOfEveryKindAreCopied) {
    auto* op = new ZSQLOperation();
    op->SetOperator(ZSQLARITH_ADD);
    op->SetLeft(num(1));
    op->SetRight(num(2));
    auto* scalarSub = new ZSQLLiteralSelect();
    scalarSub->SetSelect(new ZSQLStmtSelect());
    ZSQLCondition* c =
        andOf(cmp(col("T", "A"), ZSQLCMP_EQ, op), new ZSQLBetweenTest(col("T", "B"), scalarSub, num(9)));
    ZSQLCondition* copy = cloneCondition(c);
    auto* left = dynamic_cast<ZSQLComparison*>(dynamic_cast<ZSQLCompositeCondition*>(copy)->GetLeft());
    auto* right = dynamic_cast<ZSQLBetweenTest*>(dynamic_cast<ZSQLCompositeCondition*>(copy)->GetRight());
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_NE(dynamic_cast<ZSQLOperation*>(left->GetRight()), nullptr);
    EXPECT_NE(dynamic_cast<ZSQLLiteralSelect*>(right->GetLow()), nullptr);
    // The copy's low bound is a new object, so deleting c and copy one after the other frees each
    // tree once.
    EXPECT_NE(right->GetLow(), scalarSub);
    delete c;
    delete copy;
}

TEST(CloneCondition, NullLiteralStaysNull) {
    auto* nullLiteral = new ZSQLChar();
    // The copy must keep the literal's null flag.
    nullLiteral->SetNull(true);
    ZSQLCondition* c = cmp(col("T", "A"), ZSQLCMP_EQ, nullLiteral);
    ZSQLCondition* copy = cloneCondition(c);
    EXPECT_TRUE(dynamic_cast<ZSQLComparison*>(copy)->GetRight()->IsNull());
    delete c;
    delete copy;
}

} // namespace
