// The core of the statement tree: texts and their bounds, the typed list, the optional holders,
// ownership through base pointers, and trees deep enough to break any recursive walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tree_helpers.h"

using namespace treetest;

namespace {

// value is the text stored in the node, size is the buffer length handed to GetText, and expected
// is the string that must come back.
struct GetTextCase {
    const char* value;
    int size;
    const char* expected;
};

class GetTextBounds : public ::testing::TestWithParam<GetTextCase> {};

TEST_P(GetTextBounds, CopiesAtMostSizeMinusOneAndAlwaysTerminates) {
    const GetTextCase& c = GetParam();
    ZSQLChar node(c.value);
    char out[64];
    // Filling with X makes every byte GetText writes visible, including the zeros it writes after
    // the text.
    memset(out, 'X', sizeof(out));
    node.GetText(out, c.size);
    EXPECT_STREQ(out, c.expected);
    // The array is zero-filled for size bytes; nothing beyond it is touched.
    for (int i = static_cast<int>(strlen(c.expected)); i < c.size; i++)
        EXPECT_EQ(out[i], '\0') << i;
    // For a size of 1 or more, nothing from out[size] on may change. For 0 or below, GetText is
    // expected to copy the whole text, so the untouched part starts after its terminator. With
    // "0123456789" and size 5, out holds 0123 and one zero, and out[5] onward stays X; with size
    // -3, end is 11.
    int end = c.size >= 1 ? c.size : static_cast<int>(strlen(c.value)) + 1;
    for (int i = end; i < static_cast<int>(sizeof(out)); i++)
        ASSERT_EQ(out[i], 'X') << i;
}

// Size 10 leaves room for nine characters and 11 fits the whole text. A size of 0 or below copies
// the text unbounded, so the 64-byte buffer must be large enough for it.
INSTANTIATE_TEST_SUITE_P(
    Sizes, GetTextBounds,
    ::testing::Values(GetTextCase{"0123456789", 5, "0123"}, GetTextCase{"0123456789", 1, ""},
                      GetTextCase{"0123456789", 10, "012345678"}, GetTextCase{"0123456789", 11, "0123456789"},
                      GetTextCase{"0123456789", 40, "0123456789"}, GetTextCase{"0123456789", 0, "0123456789"},
                      GetTextCase{"0123456789", -3, "0123456789"}, GetTextCase{"", 5, ""}));

// A null text or alias becomes empty, a length of 3 keeps only abc, and a length of -1 takes the
// text up to its terminator.
TEST(Expression, SetTextAndAliasTakeNullAsEmptyAndHonourLengths) {
    ZSQLChar node("before");
    node.SetText(nullptr);
    EXPECT_EQ(text(&node), "");
    node.SetText("abcdef", 3);
    EXPECT_EQ(text(&node), "abc");
    node.SetText("abcdef", -1);
    EXPECT_EQ(text(&node), "abcdef");
    node.SetAlias("x");
    node.SetAlias(nullptr);
    EXPECT_EQ(alias(&node), "");
}

TEST(Expression, CopyFromTakesTextAliasAndNullFlag) {
    ZSQLChar from("v");
    from.SetAlias("a");
    from.SetNull(true);
    ZSQLChar to;
    to.CopyFrom(from);
    EXPECT_EQ(text(&to), "v");
    EXPECT_EQ(alias(&to), "a");
    EXPECT_TRUE(to.IsNull());
}

TEST(ItemRef, QualifierAndNameAreSeparateTexts) {
    ZSQLTableRef table;
    table.SetQualifier("ZDBS");
    table.SetName(CStringBuffer("TABLES"));
    char out[4];
    // GetName follows the GetText rule: a 4-byte buffer holds TAB and the terminator.
    table.GetName(out, sizeof(out));
    EXPECT_STREQ(out, "TAB");
    CStringBuffer q(32);
    // The qualifier is a separate text read into a CStringBuffer, and a null qualifier reads back
    // as an empty string.
    table.GetQualifier(q);
    EXPECT_STREQ(q.c_str(), "ZDBS");
    table.SetQualifier(nullptr);
    EXPECT_STREQ(table.GetQualifierPtr(), "");
}

// Reads at -1 or at count give null, and removeAt and replaceAt at those indexes leave the list as
// it was.
TEST(List, OutOfRangeAccessGivesNullAndChangesNothing) {
    ZSQLList<ZSQLScalar*> list;
    EXPECT_EQ(list.get(0), nullptr);
    auto* a = new Tracked("a");
    auto* b = new Tracked("b");
    list.append(a);
    list.append(b);
    EXPECT_EQ(list.get(-1), nullptr);
    EXPECT_EQ(list.get(2), nullptr);
    list.removeAt(2);
    list.removeAt(-1);
    ASSERT_EQ(list.count(), 2);
    // Index 2 equals count here, and replaceAt does not append there, unlike insertAt in the next
    // test.
    list.replaceAt(2, nullptr);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.get(0), a);
    EXPECT_EQ(list.get(1), b);
    // deleteAll deletes each element, so the Tracked count drops to zero.
    list.deleteAll();
    EXPECT_EQ(Tracked::alive, 0);
}

// insertAt accepts an index equal to count and appends there. None of insertAt, removeAt or
// replaceAt deletes an element, so all three stack objects stay alive.
TEST(List, InsertRemoveAndReplaceNeverDelete) {
    ZSQLList<ZSQLScalar*> list;
    Tracked a("a"), b("b"), c("c");
    list.append(&a);
    list.insertAt(0, &b); // b a
    list.insertAt(2, &c); // b a c
    EXPECT_EQ(list.get(0), &b);
    EXPECT_EQ(list.get(2), &c);
    list.removeAt(1);      // b c
    list.replaceAt(0, &a); // a c
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.get(0), &a);
    EXPECT_EQ(list.indexOf(&c), 1);
    // indexOf gives -1 for a pointer not in the list, here b after its removal.
    EXPECT_EQ(list.indexOf(&b), -1);
    EXPECT_EQ(Tracked::alive, 3);
}

TEST(List, DeleteAllDeletesFirstToLastAndSkipsNull) {
    // Each element checks, when it dies, that it is out of the list already and that its predecessors died.
    static ZSQLList<ZSQLScalar*>* watched = nullptr;
    // Probe is a local class, which may use the static locals of the enclosing function but not
    // its automatic ones, so the list pointer and the order string are static.
    static std::string order;
    class Probe : public ZSQLChar {
    public:
        explicit Probe(const char* v) : ZSQLChar(v) {}
        ~Probe() override {
            // Each element must already be out of the list when it is destroyed.
            EXPECT_EQ(watched->indexOf(this), -1);
            order += GetTextPtr();
        }
    };
    ZSQLList<ZSQLScalar*> list;
    watched = &list;
    order.clear();
    list.append(new Probe("1"));
    // The null entry is skipped, so order collects only 1, 2 and 3, in list order.
    list.append(nullptr);
    list.append(new Probe("2"));
    list.append(new Probe("3"));
    list.deleteAll();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(order, "123");
}

TEST(List, CopyFromSharesElementsWithTheSource) {
    auto* source = new ZSQLList<ZSQLScalar*>();
    source->append(new Tracked("a"));
    source->append(new Tracked("b"));
    ZSQLList<ZSQLScalar*> target;
    target.append(new Tracked("old"));
    target.copyFrom(*source);
    // copyFrom deletes the target's own elements first and then takes the source's pointers, so
    // only a and b remain.
    EXPECT_EQ(Tracked::alive, 2); // the old element was deleted
    delete source;                // the source object goes without deleteAll
    ASSERT_EQ(target.count(), 2);
    // The target is now the only holder of a and b.
    EXPECT_EQ(text(target.get(1)), "b");
    // Copying onto itself must not delete the elements it is about to keep.
    target.copyFrom(target); // copying a list onto itself keeps it
    EXPECT_EQ(target.count(), 2);
    target.deleteAll();
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(List, HoldsValuesOutsideTheTreeToo) {
    // Result rows keep their values and lengths in the same list type.
    ZSQLList<CStringBuffer*> values;
    values.append(new CStringBuffer("a"));
    values.append(new CStringBuffer("b"));
    ZSQLList<int*> lengths;
    lengths.append(new int(1));
    EXPECT_STREQ(values.get(1)->c_str(), "b");
    EXPECT_EQ(*lengths.get(0), 1);
    // deleteAll works for any pointer element type, here CStringBuffer and int.
    values.deleteAll();
    lengths.deleteAll();
    EXPECT_EQ(values.count(), 0);
}

TEST(OptionalPtr, OwningHolderDeletesOnResetAndDestructionButNotOnSet) {
    auto* first = new Tracked("first");
    auto* second = new Tracked("second");
    {
        // true makes the holder own what it holds.
        ZSQLOptionalPtr<ZSQLScalar> holder(true);
        EXPECT_FALSE(holder.isSet());
        EXPECT_EQ(holder.get(), nullptr);
        holder.set(first);
        // set does not delete the object it replaces.
        holder.set(second); // the first object stays alive
        EXPECT_EQ(Tracked::alive, 2);
        EXPECT_TRUE(holder.isSet());
        // reset deletes the held object and leaves the holder unset: second goes and first stays.
        holder.reset();
        EXPECT_FALSE(holder.isSet());
        EXPECT_EQ(holder.get(), nullptr);
        EXPECT_EQ(Tracked::alive, 1);
        // first is held again, and it dies with the holder at the end of the block.
        holder.set(first);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(OptionalPtr, HolderThatDoesNotOwnNeverDeletes) {
    Tracked value("v");
    {
        // With false, neither set, reset nor destruction deletes, so the stack object stays
        // untouched.
        ZSQLOptionalPtr<ZSQLScalar> holder(false);
        holder.set(&value);
        holder.reset();
        holder.set(&value);
    }
    EXPECT_EQ(Tracked::alive, 1);
}

TEST(OptionalFlag, CountsOnlyWhenSet) {
    // The constructor argument is the value get returns while nothing is set, and isSet turns true
    // only after set.
    ZSQLOptionalFlag flag(true);
    EXPECT_FALSE(flag.isSet());
    EXPECT_TRUE(flag.get());
    flag.set(false);
    EXPECT_TRUE(flag.isSet());
    EXPECT_FALSE(flag.get());
}

// Deleting through ZSQLScalar and ZSQLItemRef pointers frees the whole column only if destruction
// is virtual along that chain.
TEST(Ownership, ColumnDeletedThroughItsScalarBaseIsFreedOnce) {
    auto* list = new ZSQLList<ZSQLScalar*>();
    ZSQLColumnRef* column = col("t", "a");
    column->SetAlias("x");
    list->append(column);
    list->append(new ZSQLAllColumns("t"));
    list->deleteAll();
    delete list;
    ZSQLScalar* scalar = col("t", "b");
    delete scalar;
    ZSQLItemRef* item = col("t", "c");
    delete item;
}

TEST(Statement, CreatedLiesBetweenBeforeAndAfter) {
    // time has one-second steps, so the stamp may equal either bound, and both checks are
    // inclusive.
    time_t before = time(nullptr);
    ZSQLStmtCommit commit;
    ZSQLStmtSelect select;
    time_t after = time(nullptr);
    EXPECT_GE(commit.GetCreated(), before);
    EXPECT_LE(commit.GetCreated(), after);
    EXPECT_GE(select.GetCreated(), before);
    EXPECT_LE(select.GetCreated(), after);
}

// ---- Deep trees ----------------------------------------------------------------------------------------

constexpr int kDepth = 10000;

// WHERE a=0 AND a=1 AND ... as the parser builds it: each AND takes the tree so far on its left.
ZSQLCondition* leftDeepAnd(int terms) {
    // Term 0 starts the tree, and each AND takes the tree as its left side with term i on the
    // right. For 10000 terms, T.A=9999 sits at the top.
    ZSQLCondition* tree = cmp(col("T", "A"), ZSQLCMP_EQ, num(0));
    for (int i = 1; i < terms; i++)
        tree = andOf(tree, cmp(col("T", "A"), ZSQLCMP_EQ, num(i)));
    return tree;
}

// The same nested to the right, as AND (a AND (b AND ...)) in parentheses would give.
ZSQLCondition* rightDeepOr(int terms) {
    // The chain is built from the last term backwards: B<terms-1 is innermost, and each OR puts
    // the next smaller term on its left, so B<0 ends up outermost.
    ZSQLCondition* tree = cmp(col("", "B"), ZSQLCMP_LT, num(terms - 1));
    for (int i = terms - 2; i >= 0; i--)
        tree = orOf(cmp(col("", "B"), ZSQLCMP_LT, num(i)), tree);
    return tree;
}

TEST(DeepTrees, LeftDeepConditionFormatsClonesAndDies) {
    ZSQLCondition* tree = leftDeepAnd(kDepth);
    std::string textOf = formatted(tree);
    // The text ends with the 23 characters of the last two terms and their closing parentheses.
    EXPECT_EQ(textOf.rfind("T.A=9998) AND T.A=9999)"), textOf.size() - 23);
    // 10000 terms need 9999 ANDs, and each opens one parenthesis before the first term.
    EXPECT_EQ(textOf.find(std::string(kDepth - 1, '(') + "T.A=0 AND T.A=1)"), 0u);
    EXPECT_FALSE(tree->ContainsSubselect());
    ZSQLCondition* copy = cloneCondition(tree);
    EXPECT_EQ(formatted(copy), textOf);
    delete tree;
    delete copy;
}

TEST(DeepTrees, RightDeepConditionFormatsClonesAndDies) {
    ZSQLCondition* tree = rightDeepOr(kDepth);
    std::string textOf = formatted(tree);
    EXPECT_EQ(textOf.find("(B<0 OR (B<1 OR (B<2"), 0u);
    // The last kDepth characters are the 9 of B<9999 followed by 9999 closing parentheses.
    EXPECT_EQ(textOf.substr(textOf.size() - kDepth), std::string(kDepth - 1, ')').insert(0, "9"));
    ZSQLCondition* copy = cloneCondition(tree);
    EXPECT_EQ(formatted(copy), textOf);
    delete copy;
    delete tree;
}

TEST(DeepTrees, ArithmeticChainClonesAndDies) {
    // The loop builds 9999 ADD operations, each with the chain so far on its left and the next
    // number on its right. The copy's top therefore holds 9999 on the right, and walking left
    // counts kDepth - 1 operations.
    ZSQLScalar* expression = num(0);
    for (int i = 1; i < kDepth; i++) {
        auto* op = new ZSQLOperation();
        op->SetOperator(ZSQLARITH_ADD);
        op->SetLeft(expression);
        op->SetRight(num(i));
        expression = op;
    }
    ZSQLScalar* copy = cloneScalar(expression);
    auto* top = dynamic_cast<ZSQLOperation*>(copy);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(text(top->GetRight()), "9999");
    int depth = 0;
    for (ZSQLScalar* s = copy; dynamic_cast<ZSQLOperation*>(s) != nullptr;
         s = dynamic_cast<ZSQLOperation*>(s)->GetLeft())
        depth++;
    EXPECT_EQ(depth, kDepth - 1);
    delete expression;
    delete copy;
}

TEST(DeepTrees, LongUnionChainIsBuiltCountedAndDeleted) {
    auto* first = new ZSQLStmtSelect();
    first->AddSelectItem(col("", "A"));
    for (int i = 1; i < kDepth; i++) {
        auto* next = new ZSQLStmtSelect();
        next->AddSelectItem(col("", "A"));
        // The second argument alternates between 0 and 1. Counting the first SELECT, the chain
        // reaches kDepth.
        ASSERT_TRUE(first->AddUnion(next, i % 2, nullptr));
    }
    EXPECT_EQ(first->UnionDepth(), kDepth);
    // The copy constructor must copy the whole chain, because first and copy are deleted
    // separately.
    ZSQLStmtSelect* copy = new ZSQLStmtSelect(*first);
    EXPECT_EQ(copy->UnionDepth(), kDepth);
    delete first;
    delete copy;
}

// The depth of a chain of SELECTs nested through WHERE subselects and scalar subselects.
int nestedDepth(const ZSQLStmtSelect* select) {
    // At each level the WHERE subselect is followed if there is one, otherwise a scalar subselect
    // in the first select item. A level with neither ends the count.
    int depth = 0;
    while (select != nullptr) {
        depth++;
        auto* predicate = dynamic_cast<const ZSQLSubselect*>(select->GetWhere());
        auto* literal = dynamic_cast<const ZSQLLiteralSelect*>(select->GetSelectItem(0));
        select = predicate != nullptr ? predicate->GetSelect()
                 : literal != nullptr ? literal->GetSelect()
                                      : nullptr;
    }
    return depth;
}

TEST(DeepTrees, NestedSubselectsAreCopiedAndDeletedWithoutRecursion) {
    // a IN (SELECT (SELECT ... WHERE a IN (SELECT ...)) ...) nested far beyond any parser's limit, through
    // subselect predicates and scalar subselects in turn.
    ZSQLStmtSelect* inner = new ZSQLStmtSelect();
    inner->AddSelectItem(col("", "A"));
    for (int i = 0; i < kDepth; i++) {
        auto* outer = new ZSQLStmtSelect();
        // Even levels nest through WHERE A IN (...), and odd levels through a scalar subselect as
        // the first item.
        if (i % 2 == 0) {
            auto* predicate = new ZSQLSubselect();
            predicate->SetOperator(ZSQLCMP_IN);
            predicate->SetLeft(col("", "A"));
            predicate->SetSelect(inner);
            outer->AddSelectItem(col("", "A"));
            outer->AddWhereCondition(predicate, false);
        } else {
            auto* literal = new ZSQLLiteralSelect();
            literal->SetSelect(inner);
            outer->AddSelectItem(literal);
        }
        inner = outer;
    }
    // The innermost SELECT plus 10000 wrapping levels give kDepth + 1.
    EXPECT_EQ(nestedDepth(inner), kDepth + 1);
    ZSQLStmtSelect* copy = new ZSQLStmtSelect(*inner);
    EXPECT_EQ(nestedDepth(copy), kDepth + 1);
    // The outermost level comes from i = 9999, which is odd, so its first item is the scalar
    // subselect. Cloning that item alone copies the kDepth levels below it.
    ZSQLScalar* scalarCopy = cloneScalar(inner->GetSelectItem(0));
    ZSQLStmtSelect* viaScalar = dynamic_cast<ZSQLLiteralSelect*>(scalarCopy)->GetSelect();
    EXPECT_EQ(nestedDepth(viaScalar), kDepth);
    // The SELECT inside a copied scalar subselect is not top level.
    EXPECT_FALSE(viaScalar->IsTopLevel());
    // The three trees share nothing, so each is deleted on its own.
    delete scalarCopy;
    delete inner;
    delete copy;
}

} // namespace
