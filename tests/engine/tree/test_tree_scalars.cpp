// Scalars: literal texts (numbers with their sign, floats that keep their value), booleans, function
// references and the deep copy of every scalar class.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "tree_helpers.h"

using namespace treetest;

namespace {

// A value and the text the float literal should show for it.
struct FloatCase {
    double value;
    const char* text;
};

class FloatText : public ::testing::TestWithParam<FloatCase> {};

// Checks both directions: the text shown for the value, and that GetValue still returns the exact
// value given.
TEST_P(FloatText, KeepsTheValue) {
    ZSQLFloat f;
    f.SetValue(GetParam().value);
    EXPECT_EQ(text(&f), GetParam().text);
    EXPECT_EQ(f.GetValue(), GetParam().value);
}

// The text keeps at least two decimals, so 2.0 gives "2.00", and more when the value needs them,
// so 0.001 gives "0.001" and 1e-7 gives "0.0000001".
INSTANTIATE_TEST_SUITE_P(Values, FloatText,
                         ::testing::Values(FloatCase{2.0, "2.00"}, FloatCase{0.5, "0.50"},
                                           FloatCase{1.25, "1.25"}, FloatCase{0.1, "0.10"},
                                           FloatCase{0.001, "0.001"}, FloatCase{1.005, "1.005"},
                                           FloatCase{123.456, "123.456"}, FloatCase{1e-7, "0.0000001"},
                                           FloatCase{0.0, "0.00"}));

TEST(FloatText, HugeAndTinyValuesAreWrittenWholeWithoutOverrun) {
    // The extremes include DBL_MAX and the smallest subnormal 4.9e-324. Each must come back as
    // fixed-point text without an exponent that strtod reads as the same double.
    for (double value : {1e300, DBL_MAX, 1e-300, DBL_MIN, 4.9e-324}) {
        ZSQLFloat f(value);
        std::string t = text(&f);
        EXPECT_EQ(strtod(t.c_str(), nullptr), value) << t;
        EXPECT_EQ(t.find('e'), std::string::npos) << t;
    }
    ZSQLFloat big(1e300);
    // 1e300 written in fixed point has 301 digits before the point, so the text has 304
    // characters.
    EXPECT_EQ(text(&big).size(), 301u + 3u); // 301 digits, a point and two decimals
}

struct SignCase {
    // A factory rather than an object, so each case builds a fresh literal that its test then
    // deletes.
    ZSQLScalar* (*make)();
    int kind;
    const char* text;
};

class LiteralSign : public ::testing::TestWithParam<SignCase> {};

TEST_P(LiteralSign, MinusBelongsToNumbersOnly) {
    ZSQLScalar* literal = GetParam().make();
    literal->SetKind(GetParam().kind);
    EXPECT_EQ(literal->GetKind(), GetParam().kind);
    EXPECT_EQ(text(literal), GetParam().text);
    delete literal;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LiteralSign,
    ::testing::Values(
        SignCase{[]() -> ZSQLScalar* { return new ZSQLInt(5); }, ZSQLSIGN_MINUS, "-5"},
        SignCase{[]() -> ZSQLScalar* { return new ZSQLInt(5); }, ZSQLSIGN_PLUS, "5"},
        SignCase{[]() -> ZSQLScalar* { return new ZSQLInt(5); }, ZSQLSIGN_NONE, "5"},
        SignCase{[]() -> ZSQLScalar* { return new ZSQLInt(0); }, ZSQLSIGN_MINUS, "0"},
        SignCase{[]() -> ZSQLScalar* { return new ZSQLInt(2147483647); }, ZSQLSIGN_MINUS, "-2147483647"},
        SignCase{[]() -> ZSQLScalar* { return new ZSQLFloat(2.0); }, ZSQLSIGN_MINUS, "-2.00"},
        SignCase{[]() -> ZSQLScalar* { return new ZSQLFloat(0.001); }, ZSQLSIGN_MINUS, "-0.001"},
        SignCase{[]() -> ZSQLScalar* { return new ZSQLFloat(0.0); }, ZSQLSIGN_MINUS, "0.00"},
        SignCase{[]() -> ZSQLScalar* { return new ZSQLChar("5"); }, ZSQLSIGN_MINUS, "5"}));

TEST(LiteralSign, ValueReadsTheSignAndResettingTheKindUndoesIt) {
    ZSQLInt i(5);
    i.SetKind(ZSQLSIGN_MINUS);
    // Setting minus twice still gives -5: the kind is replaced, not toggled, and setting none
    // brings back 5.
    i.SetKind(ZSQLSIGN_MINUS);
    EXPECT_EQ(i.GetValue(), -5);
    i.SetKind(ZSQLSIGN_NONE);
    EXPECT_EQ(i.GetValue(), 5);
    ZSQLFloat f(1.5);
    f.SetKind(ZSQLSIGN_MINUS);
    EXPECT_EQ(f.GetValue(), -1.5);
}

TEST(IntLiteral, ValueIsTheLeadingInteger) {
    ZSQLInt i;
    EXPECT_EQ(i.GetValue(), 0);
    // GetValue reads the leading digits, so "42abc" gives 42 and "x1" gives 0. "99999999999" is
    // capped at 2147483647, while assignment copies the text as written.
    i.SetText("42abc");
    EXPECT_EQ(i.GetValue(), 42);
    i.SetText("x1");
    EXPECT_EQ(i.GetValue(), 0);
    i.SetText("99999999999");
    EXPECT_EQ(i.GetValue(), 2147483647);
    ZSQLInt other;
    other = i;
    EXPECT_EQ(text(&other), "99999999999");
}

TEST(BooleanLiteral, OnlyFalseReadsFalse) {
    ZSQLBoolean b(false);
    EXPECT_EQ(text(&b), "false");
    EXPECT_FALSE(b.GetValue());
    // "FALSE" in capitals also reads false; each text in the loop below, even the empty one, "0"
    // and "falsehood", reads true.
    b.SetText("FALSE");
    EXPECT_FALSE(b.GetValue());
    for (const char* t : {"", "true", "no", "0", "falsehood"}) {
        b.SetText(t);
        EXPECT_TRUE(b.GetValue()) << t;
    }
    b.SetValue(true);
    EXPECT_EQ(text(&b), "true");
}

TEST(Literals, EveryLiteralClassSaysSoAndOthersDoNot) {
    // Every literal class, ZSQLLiteralSelect included, reports itself as a literal; columns, `*`,
    // functions and operations do not.
    EXPECT_TRUE(ZSQLChar().IsLiteral());
    EXPECT_TRUE(ZSQLInt().IsLiteral());
    EXPECT_TRUE(ZSQLFloat().IsLiteral());
    EXPECT_TRUE(ZSQLNumeric().IsLiteral());
    EXPECT_TRUE(ZSQLBoolean().IsLiteral());
    EXPECT_TRUE(ZSQLDate().IsLiteral());
    EXPECT_TRUE(ZSQLTime().IsLiteral());
    EXPECT_TRUE(ZSQLLiteralSelect().IsLiteral());
    EXPECT_FALSE(ZSQLColumnRef().IsLiteral());
    EXPECT_FALSE(ZSQLAllColumns().IsLiteral());
    EXPECT_FALSE(ZSQLFunctionRef().IsLiteral());
    EXPECT_FALSE(ZSQLOperation().IsLiteral());
}

TEST(TimeLiteral, FromAnotherExpressionKeepsTextAndNull) {
    ZSQLChar given("12:30:15");
    // Building a time from another scalar copies its text as it stands; a null source gives a null
    // time.
    ZSQLTime t(&given);
    EXPECT_EQ(text(&t), "12:30:15");
    ZSQLChar nothing;
    nothing.SetNull(true);
    ZSQLTime n(&nothing);
    EXPECT_TRUE(n.IsNull());
}

TEST(FunctionRef, FactoriesNameTheAggregates) {
    struct {
        ZSQLFunctionRef* (*make)();
        const char* name;
    } cases[] = {{newCountRef, "COUNT"},
                 {newSumRef, "SUM"},
                 {newMaxRef, "MAX"},
                 {newMinRef, "MIN"},
                 {newAvgRef, "AVG"}};
    for (auto& c : cases) {
        ZSQLFunctionRef* f = c.make();
        CStringBuffer name(16);
        // The buffer is filled with "junk" beforehand so the test shows that GetName replaces its
        // contents rather than appending.
        name.set("junk", -1);
        f->GetName(name);
        EXPECT_STREQ(name.c_str(), c.name);
        // A factory-made aggregate has no argument and is not DISTINCT.
        EXPECT_EQ(f->GetArgument(), nullptr);
        EXPECT_FALSE(f->IsDistinct());
        delete f;
    }
}

TEST(FunctionRef, LongNameIsRefusedNotCut) {
    ZSQLFunctionRef f("SUM");
    std::string longName(64, 'N');
    // A 64-character name is refused and the old name kept; 63 characters fit.
    EXPECT_FALSE(f.SetName(longName.c_str()));
    EXPECT_STREQ(f.GetNamePtr(), "SUM");
    std::string fits(63, 'N');
    EXPECT_TRUE(f.SetName(fits.c_str()));
    EXPECT_EQ(std::string(f.GetNamePtr()), fits);
}

TEST(FunctionRef, DeletesItsArgument) {
    auto* f = newCountRef();
    // Tracked counts its living instances, so alive returning to 0 shows that deleting the
    // function deleted its argument too.
    f->SetArgument(new Tracked("x"));
    f->SetDistinct(true);
    delete f;
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(ValueList, CountAndRangeForms) {
    ZSQLVListFunctionRef v;
    EXPECT_STREQ(v.GetNamePtr(), "VALUELIST");
    // Every field starts at -1. SetCount(3) also sets first to 1 and leaves last at -1, while
    // SetRange sets first and last and puts count back to -1.
    EXPECT_EQ(v.GetCount(), -1);
    EXPECT_EQ(v.GetFirst(), -1);
    EXPECT_EQ(v.GetLast(), -1);
    v.SetCount(3);
    EXPECT_EQ(v.GetCount(), 3);
    EXPECT_EQ(v.GetFirst(), 1);
    EXPECT_EQ(v.GetLast(), -1);
    v.SetRange(2, 4);
    EXPECT_EQ(v.GetCount(), -1);
    EXPECT_EQ(v.GetFirst(), 2);
    EXPECT_EQ(v.GetLast(), 4);
}

TEST(ValueList, SeparatorKeepsAtMost63Characters) {
    ZSQLVListFunctionRef v;
    CStringBuffer out(64);
    v.SetSeparator(", ");
    // GetSeparator writes the separator into the given buffer.
    v.GetSeparator(out);
    EXPECT_STREQ(out.c_str(), ", ");
    std::string longSep(100, ';');
    v.SetSeparator(longSep.c_str());
    v.GetSeparator(out);
    // A 100-character separator is kept only to its first 63 characters, and a null separator
    // reads as empty.
    EXPECT_EQ(out.length(), 63);
    v.SetSeparator(nullptr);
    v.GetSeparator(out);
    EXPECT_STREQ(out.c_str(), "");
}

// ---- cloneScalar ----------------------------------------------------------------------------------------

TEST(CloneScalar, NullGivesNull) {
    // A null scalar gives null rather than failing.
    EXPECT_EQ(cloneScalar(nullptr), nullptr);
}

struct CloneCase {
    const char* name;
    ZSQLScalar* (*make)();
};

class CloneEveryClass : public ::testing::TestWithParam<CloneCase> {};

TEST_P(CloneEveryClass, KeepsClassTextKindAndNullButNotAlias) {
    ZSQLScalar* original = GetParam().make();
    original->SetAlias("label");
    // The clone must have the original's dynamic class but no alias.
    ZSQLScalar* copy = cloneScalar(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(typeid(*copy), typeid(*original));
    EXPECT_EQ(alias(copy), "");
    // Column and function references are left out of the text, null and kind checks; the column
    // case is checked field by field in its own test below.
    if (dynamic_cast<ZSQLColumnRef*>(original) == nullptr &&
        dynamic_cast<ZSQLFunctionRef*>(original) == nullptr) {
        EXPECT_EQ(text(copy), text(original));
        EXPECT_EQ(copy->IsNull(), original->IsNull());
        EXPECT_EQ(copy->GetKind(), original->GetKind());
    }
    delete original;
    delete copy;
}

// The last argument names each test after its case, so a failure shows which class failed.
INSTANTIATE_TEST_SUITE_P(
    Classes, CloneEveryClass,
    ::testing::Values(CloneCase{"char", []() -> ZSQLScalar* { return new ZSQLChar("abc"); }},
                      CloneCase{"null",
                                []() -> ZSQLScalar* {
                                    auto* c = new ZSQLChar();
                                    c->SetNull(true);
                                    return c;
                                }},
                      CloneCase{"int",
                                []() -> ZSQLScalar* {
                                    auto* i = new ZSQLInt(7);
                                    i->SetKind(ZSQLSIGN_MINUS);
                                    return i;
                                }},
                      CloneCase{"float", []() -> ZSQLScalar* { return new ZSQLFloat(0.25); }},
                      CloneCase{"numeric",
                                []() -> ZSQLScalar* {
                                    auto* n = new ZSQLNumeric();
                                    n->SetText("12.5");
                                    return n;
                                }},
                      CloneCase{"boolean", []() -> ZSQLScalar* { return new ZSQLBoolean(true); }},
                      CloneCase{"date",
                                []() -> ZSQLScalar* {
                                    auto* d = new ZSQLDate();
                                    d->SetText("2015-03-07");
                                    return d;
                                }},
                      CloneCase{"time",
                                []() -> ZSQLScalar* {
                                    auto* t = new ZSQLTime();
                                    t->SetText("12:00");
                                    return t;
                                }},
                      CloneCase{"timestamp",
                                []() -> ZSQLScalar* {
                                    auto* t = new ZSQLTimestamp();
                                    t->SetText("2015-03-07 12:00:00");
                                    return t;
                                }},
                      CloneCase{"binary", []() -> ZSQLScalar* { return new ZSQLBinary(); }},
                      CloneCase{"allcolumns", []() -> ZSQLScalar* { return new ZSQLAllColumns("t"); }},
                      CloneCase{"complexprimary", []() -> ZSQLScalar* { return new ZSQLComplexPrimary(); }},
                      CloneCase{"column", []() -> ZSQLScalar* { return col("t", "a"); }},
                      CloneCase{"function",
                                []() -> ZSQLScalar* {
                                    auto* f = newSumRef();
                                    f->SetArgument(col("t", "a"));
                                    return f;
                                }},
                      CloneCase{"valuelist",
                                []() -> ZSQLScalar* {
                                    auto* v = new ZSQLVListFunctionRef();
                                    v->SetArgument(col("t", "a"));
                                    v->SetSeparator("/");
                                    v->SetRange(2, 4);
                                    return v;
                                }},
                      CloneCase{"operation",
                                []() -> ZSQLScalar* {
                                    auto* o = new ZSQLOperation();
                                    o->SetOperator(ZSQLARITH_MUL);
                                    o->SetLeft(col("t", "a"));
                                    o->SetRight(num(3));
                                    return o;
                                }},
                      CloneCase{"literalselect",
                                []() -> ZSQLScalar* {
                                    auto* s = new ZSQLStmtSelect();
                                    s->AddSelectItem(col("u", "b"));
                                    auto* l = new ZSQLLiteralSelect();
                                    l->SetSelect(s);
                                    return l;
                                }}),
    [](const ::testing::TestParamInfo<CloneCase>& info) { return std::string(info.param.name); });

// Every resolution field set below must reach the copy, while the text, alias and null flag must
// not.
TEST(CloneScalar, ColumnCopyKeepsResolutionButNotTheNameAsWritten) {
    ZSQLColumnRef* c = col("T", "A");
    c->SetQualifier("Q");
    c->SetQualifierAsWritten("x");
    c->SetSubfield(2);
    c->SetFieldNumber(3);
    c->SetType(9);
    c->SetFlags(16);
    c->SetQuotedName(true);
    c->SetAlias("label");
    c->SetNull(true);
    auto* copy = dynamic_cast<ZSQLColumnRef*>(cloneScalar(c));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetColumnNamePtr(), "A");
    EXPECT_STREQ(copy->GetTableNamePtr(), "T");
    EXPECT_STREQ(copy->GetQualifierPtr(), "Q");
    EXPECT_STREQ(copy->GetQualifierAsWrittenPtr(), "x");
    EXPECT_EQ(copy->GetSubfield(), 2);
    EXPECT_EQ(copy->GetFieldNumber(), 3);
    EXPECT_EQ(copy->GetType(), 9);
    EXPECT_EQ(copy->GetFlags(), 16);
    EXPECT_TRUE(copy->IsQuotedName());
    EXPECT_EQ(text(copy), "");
    EXPECT_EQ(alias(copy), "");
    EXPECT_FALSE(copy->IsNull());
    delete c;
    delete copy;
}

TEST(CloneScalar, FunctionAndOperationCopiesAreDeep) {
    auto* v = new ZSQLVListFunctionRef();
    v->SetArgument(col("t", "a"));
    v->SetSeparator("/");
    v->SetCount(3);
    v->SetDistinct(true);
    // The copy of a value list is deep: a new argument object holding the same column, and the
    // same separator, count, first and DISTINCT flag.
    auto* vc = dynamic_cast<ZSQLVListFunctionRef*>(cloneScalar(v));
    ASSERT_NE(vc, nullptr);
    EXPECT_NE(vc->GetArgument(), v->GetArgument());
    EXPECT_STREQ(dynamic_cast<ZSQLColumnRef*>(vc->GetArgument())->GetColumnNamePtr(), "a");
    CStringBuffer sep(8);
    vc->GetSeparator(sep);
    EXPECT_STREQ(sep.c_str(), "/");
    EXPECT_EQ(vc->GetCount(), 3);
    EXPECT_EQ(vc->GetFirst(), 1);
    EXPECT_TRUE(vc->IsDistinct());
    delete v;
    delete vc;

    auto* o = new ZSQLOperation();
    o->SetOperator(ZSQLARITH_SUB);
    o->SetLeft(num(1));
    o->SetRight(new ZSQLFloat(2.5));
    // The operation's operator and both operands are copied into new objects, so deleting the
    // original leaves the copy usable.
    auto* oc = dynamic_cast<ZSQLOperation*>(cloneScalar(o));
    ASSERT_NE(oc, nullptr);
    EXPECT_EQ(oc->GetOperator(), ZSQLARITH_SUB);
    EXPECT_EQ(text(oc->GetLeft()), "1");
    EXPECT_EQ(text(oc->GetRight()), "2.50");
    EXPECT_NE(oc->GetRight(), o->GetRight());
    delete o;
    delete oc;
}

TEST(CloneScalar, ScalarSubselectIsCopiedWithItsSelectAndValue) {
    auto* select = new ZSQLStmtSelect();
    select->AddSelectItem(col("u", "b"));
    select->AddWhereCondition(cmp(col("u", "c"), ZSQLCMP_GT, num(1)), false);
    auto* literal = new ZSQLLiteralSelect();
    literal->SetSelect(select);
    literal->SetValue(new ZSQLChar("fetched"));
    // The copy holds a new SELECT, marked as not top level, with its item and WHERE condition, and
    // a copy of the value already fetched.
    auto* copy = dynamic_cast<ZSQLLiteralSelect*>(cloneScalar(literal));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetSelect(), nullptr);
    EXPECT_NE(copy->GetSelect(), select);
    EXPECT_FALSE(copy->GetSelect()->IsTopLevel());
    EXPECT_EQ(copy->GetSelect()->GetSelectItemCount(), 1);
    EXPECT_EQ(formatted(copy->GetSelect()->GetWhere()), "u.c>1");
    ASSERT_NE(copy->GetValue(), nullptr);
    EXPECT_EQ(text(copy->GetValue()), "fetched");
    delete literal;
    delete copy;
}

TEST(LiteralSelect, NoRowsReadsAsNull) {
    ZSQLLiteralSelect literal;
    auto* select = new ZSQLStmtSelect();
    EXPECT_TRUE(select->IsTopLevel());
    // Handing the SELECT to the literal takes away its top-level mark.
    literal.SetSelect(select);
    EXPECT_FALSE(select->IsTopLevel());
    EXPECT_EQ(literal.GetValue(), nullptr);
    // Before SetValue the value is null. After SetValue(nullptr), which stands for no rows, it is
    // a null scalar whose text reads as empty.
    literal.SetValue(nullptr);
    ASSERT_NE(literal.GetValue(), nullptr);
    EXPECT_TRUE(literal.GetValue()->IsNull());
    EXPECT_EQ(text(literal.GetValue()), "");
}

} // namespace
