// Translation of search conditions into CCL texts: the text of each condition kind, the qualifier rules,
// negation, the refusals, and that no literal of a statement can change the structure of an order.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "validation_support.h"
#include "zsqlccltext.h"
#include "zsqlcondition.h"
#include "zsqlsubselectvalues.h"
#include "zsqltranslate.h"

namespace {

using vtest::Call;

// A condition without subselects needs no values of theirs.
const ZSQLConditionValues kNoValues;

// A resolved column T.<name> (alias written as qualifierAsWritten when given).
ZSQLColumnRef* Col(const char* name, const char* table = "T", const char* alias = "", int subfield = 0) {
    // Type 3 is VARCHAR. An empty alias leaves the table name as the qualifier (T.A), and subfield
    // 0 writes none, where 2 gives T.A.2.
    auto* c = new ZSQLColumnRef(name);
    c->SetTableName(table);
    c->SetQualifierAsWritten(alias);
    c->SetSubfield(subfield);
    c->SetType(3);
    return c;
}
ZSQLScalar* Str(const char* text) {
    return new ZSQLChar(text);
}
ZSQLScalar* Int(int v) {
    return new ZSQLInt(v);
}

// The operator codes, as the cases fix them, are 0 =, 1 <>, 2 <, 3 > and 5 >=. A literal on the
// left is mirrored, so 5 < A is written T.A>5.
ZSQLCondition* Cmp(int op, ZSQLScalar* l, ZSQLScalar* r) {
    return new ZSQLComparison(op, l, r);
}
// In the stored pattern, % becomes $ and _ becomes !, the CCL wildcards. \% gives a plain %, \_
// stays \_, and a backslash at the end of the pattern is dropped.
ZSQLCondition* Like(ZSQLScalar* column, const char* pattern, bool negated = false) {
    auto* like = new ZSQLLikePredicate();
    like->SetLeft(column);
    like->StorePattern(Str(pattern));
    like->SetNegated(negated);
    return like;
}
// Marks the condition itself as negated and hands back the same object, so it can wrap any node.
ZSQLCondition* Not(ZSQLCondition* c) {
    c->SetNegated(true);
    return c;
}
// Composite code 0 is AND and code 1 is OR.
ZSQLCondition* And(ZSQLCondition* l, ZSQLCondition* r) {
    return new ZSQLCompositeCondition(0, l, r);
}
ZSQLCondition* Or(ZSQLCondition* l, ZSQLCondition* r) {
    return new ZSQLCompositeCondition(1, l, r);
}
// The translation skips an inactive condition: on its own it writes nothing, and inside a
// composite its side drops out.
ZSQLCondition* Inactive(ZSQLCondition* c) {
    c->SetActive(false);
    return c;
}
// IS NULL is written T.A="" and IS NOT NULL is written T.A=$ (any value).
ZSQLCondition* NullTest(ZSQLColumnRef* c, bool negated = false) {
    auto* t = new ZSQLNullTest(c);
    t->SetNegated(negated);
    return t;
}
ZSQLCondition* Range(ZSQLScalar* operand, ZSQLScalar* low, ZSQLScalar* high, bool negated = false) {
    auto* t = new ZSQLBetweenTest(operand, low, high);
    t->SetNegated(negated);
    return t;
}

// Registered before any test runs; gtest owns the environment.
const ::testing::Environment* const kCleanup = ::testing::AddGlobalTestEnvironment(new vtest::LogDirCleanup);

class Translate : public vtest::KernelTest {};

// make builds a new tree for each run, and what labels any expectation that fails.
struct TextCase {
    const char* what;
    std::function<ZSQLCondition*()> make;
    const char* text;
};

// Constant truth is written as orders: true is R=FROM 1, and false is (R=TO 1) NOT (R=TO 1), a set
// less itself. NOT A is written (A=$) NOT (A), so that NULLs stay out. A NOT over a composite is
// pushed down to its predicates with the operator swapped, so NOT (A IS NULL AND B<2) becomes
// (T.A=$) OR ((T.B=$) NOT (T.B<2)).
TEST_F(Translate, ConditionTextsInsideASelect) {
    // A run of one operator is written flat however it is nested, and each change of operator adds
    // a pair of parentheses. A constant that decides a composite replaces the whole composite; one
    // that does not decide it drops out.
    const TextCase cases[] = {
        {"percent is the any-run wildcard", [] { return Cmp(0, Col("A"), Str("ab%")); }, "T.A=ab$"},
        {"column on the right mirrors the operator", [] { return Cmp(2, Int(5), Col("A")); }, "T.A>5"},
        {"operators", [] { return Cmp(1, Col("A"), Int(5)); }, "T.A<>5"},
        {"greater or equal", [] { return Cmp(5, Col("PRICE"), Int(100)); }, "T.PRICE>=100"},
        {"mirrored less or equal", [] { return Cmp(5, Int(100), Col("PRICE")); }, "T.PRICE<=100"},
        {"escaped percent in LIKE", [] { return Like(Col("A"), "a\\%b"); }, "T.A=a%b"},
        {"escaped underscore in LIKE", [] { return Like(Col("A"), "a\\_b"); }, "T.A=a\\_b"},
        {"LIKE wildcards", [] { return Like(Col("A"), "a_b%"); }, "T.A=a!b$"},
        // NOT LIKE holds where the column has a value that does not match ("<>" would pass NULLs by).
        {"NOT LIKE", [] { return Like(Col("A"), "Sm_th%", true); }, "(T.A=$) NOT (T.A=Sm!th$)"},
        {"a backslash at the end of a pattern is dropped", [] { return Like(Col("A"), "ab\\"); }, "T.A=ab"},
        {"constant true", [] { return Cmp(0, Int(1), Int(1)); }, "R=FROM 1"},
        {"constant false", [] { return Cmp(0, Int(1), Int(2)); }, "(R=TO 1) NOT (R=TO 1)"},
        {"constant texts", [] { return Cmp(3, Str("b"), Str("a")); }, "R=FROM 1"},
        {"inactive side", [] { return And(Inactive(Cmp(0, Col("A"), Int(1))), Cmp(0, Col("B"), Int(2))); },
         "T.B=2"},
        {"AND", [] { return And(Cmp(0, Col("A"), Int(1)), Cmp(1, Col("B"), Int(2))); },
         "(T.A=1) AND (T.B<>2)"},
        {"OR", [] { return Or(Cmp(0, Col("A"), Int(1)), Cmp(0, Col("B"), Int(2))); }, "(T.A=1) OR (T.B=2)"},
        {"a chain of one operator is flat",
         [] { return Or(Or(Cmp(0, Col("A"), Int(1)), Cmp(0, Col("A"), Int(2))), Cmp(0, Col("A"), Int(3))); },
         "(T.A=1) OR (T.A=2) OR (T.A=3)"},
        {"a chain written to the right is flat too",
         [] {
             return And(Cmp(0, Col("A"), Int(1)), And(Cmp(0, Col("A"), Int(2)), Cmp(0, Col("A"), Int(3))));
         },
         "(T.A=1) AND (T.A=2) AND (T.A=3)"},
        {"another operator nests",
         [] { return Or(And(Cmp(0, Col("A"), Int(1)), Cmp(0, Col("B"), Int(2))), Cmp(0, Col("A"), Int(3))); },
         "((T.A=1) AND (T.B=2)) OR (T.A=3)"},
        {"a negated link is carried down to its predicates and ends the chain",
         [] {
             return Or(Not(Or(Cmp(0, Col("A"), Int(1)), Cmp(0, Col("A"), Int(2)))), Cmp(0, Col("A"), Int(3)));
         },
         "(((T.A=$) NOT (T.A=1)) AND ((T.A=$) NOT (T.A=2))) OR (T.A=3)"},
        {"inactive operands drop out of a chain",
         [] {
             return Or(Or(Inactive(Cmp(0, Col("A"), Int(1))), Cmp(0, Col("A"), Int(2))),
                       Cmp(0, Col("A"), Int(3)));
         },
         "(T.A=2) OR (T.A=3)"},
        {"IS NULL", [] { return NullTest(Col("A")); }, "T.A=\"\""},
        {"IS NULL with a subfield", [] { return NullTest(Col("A", "T", "", 2)); }, "T.A.2=\"\""},
        {"IS NOT NULL", [] { return NullTest(Col("A"), true); }, "T.A=$"},
        {"alias as qualifier", [] { return Cmp(0, Col("A", "T", "X"), Int(1)); }, "X.A=1"},
        {"BETWEEN", [] { return Range(Col("YEAR"), Int(1990), Int(1999)); }, "T.YEAR=1990 TO 1999"},
        {"NOT BETWEEN", [] { return Range(Col("YEAR"), Int(1990), Int(1999), true); },
         "(T.YEAR=$) NOT (T.YEAR=1990 TO 1999)"},
        {"NOT before a comparison", [] { return Not(Cmp(0, Col("A"), Int(5))); }, "(T.A=$) NOT (T.A=5)"},
        {"NOT before a composite", [] { return Not(Or(Cmp(0, Col("A"), Int(1)), Cmp(0, Col("B"), Int(2)))); },
         "((T.A=$) NOT (T.A=1)) AND ((T.B=$) NOT (T.B=2))"},
        {"NOT before an AND with a null test",
         [] { return Not(And(NullTest(Col("A")), Cmp(2, Col("B"), Int(2)))); },
         "(T.A=$) OR ((T.B=$) NOT (T.B<2))"},
        {"NOT before a constant", [] { return Not(Cmp(0, Int(1), Int(1))); }, "(R=TO 1) NOT (R=TO 1)"},
        {"NOT before a false constant", [] { return Not(Cmp(0, Int(1), Int(2))); }, "R=FROM 1"},
        {"a constant decides an OR", [] { return Or(Cmp(0, Col("A"), Int(1)), Cmp(0, Int(1), Int(1))); },
         "R=FROM 1"},
        {"a constant drops out of an AND",
         [] { return And(Cmp(0, Int(1), Int(1)), And(Cmp(0, Col("A"), Int(1)), Cmp(0, Col("B"), Int(2)))); },
         "(T.A=1) AND (T.B=2)"},
        {"a false constant decides an AND",
         [] { return And(Cmp(0, Col("A"), Int(1)), Cmp(0, Int(1), Int(2))); }, "(R=TO 1) NOT (R=TO 1)"},
    };
    for (const TextCase& c : cases) {
        // A fresh call for each case, so that a Fault written by one case cannot show up in the
        // next case's reply.
        Call call;
        std::unique_ptr<ZSQLCondition> condition(c.make());
        CStringBuffer out(64);
        EXPECT_TRUE(ZSQLTranslation(*call).TranslateCondition(condition.get(), kNoValues, true, out))
            << c.what << ": " << call.Reply();
        EXPECT_STREQ(out.c_str(), c.text) << c.what;
        // A successful translation writes nothing to the reply.
        EXPECT_EQ(call.Reply(), "") << c.what;
    }
}

// Each character with a meaning in an order gets a backslash. So does a whole value that reads as
// FROM or TO, in upper or lower case, or as a set reference such as 7.CODE, while a decimal such
// as 42.13 is left as it is. A literal ! in a LIKE pattern is escaped, and % keeps its wildcard
// meaning only in LIKE, so a range bound a% stays a%.
TEST_F(Translate, ValuesAreEscapedSoTheyCannotChangeTheOrder) {
    const TextCase cases[] = {
        {"parenthesis, blank and equals sign", [] { return Cmp(0, Col("A"), Str("x) OR (T.R=FROM 1")); },
         "T.A=x\\)\\ OR\\ \\(T.R\\=FROM\\ 1"},
        {"every structural character", [] { return Cmp(0, Col("A"), Str("\\()$!\"=<>, \t")); },
         "T.A=\\\\\\(\\)\\$\\!\\\"\\=\\<\\>\\,\\ \\\t"},
        {"a value that reads as a range keyword", [] { return Cmp(0, Col("A"), Str("FROM")); }, "T.A=\\FROM"},
        {"a value that reads as TO", [] { return Cmp(0, Col("A"), Str("to")); }, "T.A=\\to"},
        {"a value that reads as a set reference", [] { return Cmp(0, Col("A"), Str("7.CODE")); },
         "T.A=\\7.CODE"},
        {"a decimal number stays as written", [] { return Cmp(0, Col("A"), Str("42.13")); }, "T.A=42.13"},
        {"a dollar in a value is no wildcard", [] { return Cmp(0, Col("A"), Str("$5")); }, "T.A=\\$5"},
        {"an exclamation mark in a pattern", [] { return Like(Col("A"), "a!b"); }, "T.A=a\\!b"},
        {"an escaped exclamation mark in a pattern", [] { return Like(Col("A"), "a\\!b%"); }, "T.A=a\\!b$"},
        {"a range bound keeps its percent", [] { return Range(Col("A"), Str("a%"), Str("b c")); },
         "T.A=a% TO b\\ c"},
        {"a range bound that reads as FROM", [] { return Range(Col("A"), Str("FROM"), Str("x")); },
         "T.A=\\FROM TO x"},
    };
    for (const TextCase& c : cases) {
        Call call;
        std::unique_ptr<ZSQLCondition> condition(c.make());
        CStringBuffer out(64);
        EXPECT_TRUE(ZSQLTranslation(*call).TranslateCondition(condition.get(), kNoValues, true, out))
            << c.what << ": " << call.Reply();
        EXPECT_STREQ(out.c_str(), c.text) << c.what;
    }
}

// message and source are the text and the source that the Fault is expected to carry.
struct RefusalCase {
    const char* what;
    std::function<ZSQLCondition*()> make;
    const char* message;
    const char* source;
};

// Every refusal returns false, leaves status 0 and writes a Fault with code 0. A refusal inside a
// composite carries the inner message. A composite whose sides are both inactive is an internal
// error, unlike the lone inactive condition in the next test.
TEST_F(Translate, RefusalsWriteAFaultWithCodeZero) {
    const RefusalCase cases[] = {
        {"LIKE without a column", [] { return Like(Str("x"), "a%"); },
         "The LIKE predicate requires a column reference as an LVALUE.", "ZSQLExecSelect:71"},
        {"constant comparison with a non-constant", [] { return Cmp(0, Int(1), new ZSQLOperation()); },
         "A constant comparison must be between constant values.", "ZSQLExecSelect:151"},
        {"two columns", [] { return Cmp(0, Col("A"), Col("B", "U")); },
         "A comparison must include an expression that evaulates to a constant value.", "ZSQLExecSelect:268"},
        {"BETWEEN over a constant", [] { return Range(Int(1), Int(0), Int(2)); },
         "Scalar type in BETWEEN predicate must be a column reference.", "ZSQLExecSelect:353"},
        {"BETWEEN with a column bound", [] { return Range(Col("A"), Str("x"), Col("B")); },
         "Range specification in BETWEEN predicate must be simple expressions.", "ZSQLExecSelect:359"},
        {"composite without text",
         [] { return And(Inactive(Cmp(0, Col("A"), Int(1))), Inactive(Cmp(0, Col("B"), Int(1)))); },
         "INTERNAL ERROR: Empty translation for composite condition.", "ZSQLExecSelect:452"},
        {"a refusal inside a composite", [] { return And(Cmp(0, Col("A"), Int(1)), Like(Int(3), "x")); },
         "The LIKE predicate requires a column reference as an LVALUE.", "ZSQLExecSelect:71"},
        {"an alias the kernel cannot read as a name",
         [] { return Cmp(0, Col("A", "T", "x) OR (y"), Int(1)); },
         "Column \"x) OR (y.A\" cannot be named in a search.", "ZSQLFilter::TranslateCondition"},
    };
    for (const RefusalCase& c : cases) {
        Call call;
        std::unique_ptr<ZSQLCondition> condition(c.make());
        CStringBuffer out(64);
        EXPECT_FALSE(ZSQLTranslation(*call).TranslateCondition(condition.get(), kNoValues, true, out))
            << c.what;
        // The Fault's code, source and text, read back out of the call's reply.
        vtest::FaultParts f = call.Fault();
        EXPECT_TRUE(f.isFault) << c.what;
        EXPECT_EQ(f.code, 0) << c.what;
        EXPECT_EQ(f.text, c.message) << c.what;
        EXPECT_EQ(f.source, c.source) << c.what;
        EXPECT_EQ(call.Status(), 0) << c.what;
    }
}

// Neither a null condition nor an inactive one writes to the buffer, so its earlier text stays.
TEST_F(Translate, NullAndInactiveConditionsTouchNothing) {
    Call call;
    CStringBuffer out(64);
    out.set("before", -1);
    EXPECT_TRUE(ZSQLTranslation(*call).TranslateCondition(nullptr, kNoValues, true, out));
    std::unique_ptr<ZSQLCondition> inactive(Inactive(Cmp(0, Col("A"), Int(1))));
    EXPECT_TRUE(ZSQLTranslation(*call).TranslateCondition(inactive.get(), kNoValues, true, out));
    EXPECT_STREQ(out.c_str(), "before");
}

// A subselect predicate over the column T.A whose inner SELECT the translation never runs: none for a
// plain subselect, one without tables for a UNION chain (or a SELECT of constants), and for a correlated
// one the SELECT validation builds, left empty.
enum class Inner { Plain, Chain, Correlated };
// Only the inner SELECT differs between the three kinds, and none of them is filled, so nothing
// could be run from it.
ZSQLSubselect* Sub(int op, Inner inner, bool negated = false) {
    auto* subselect = new ZSQLSubselect();
    subselect->SetLeft(Col("A"));
    subselect->SetOperator(op);
    subselect->SetNegated(negated);
    if (inner == Inner::Chain) subselect->SetSelect(new ZSQLStmtSelect());
    if (inner == Inner::Correlated) subselect->SetCorrelated(new ZSQLStmtSelect(), nullptr);
    return subselect;
}

using Form = ZSQLSubselectValues::Form;
// Values with only their form set; Form::Failed on its own stands for a subselect whose run
// failed.
ZSQLSubselectValues Found(Form form) {
    ZSQLSubselectValues found;
    found.form = form;
    return found;
}
ZSQLSubselectValues OneValue(std::optional<std::string> value) {
    ZSQLSubselectValues found = Found(Form::Value);
    found.value = std::move(value);
    return found;
}
// Under NOT IN, a set with no row makes the condition always true, and a set holding a NULL makes
// it always false. Otherwise the condition names setNo.column, as in 3.B.
ZSQLSubselectValues InSet(int setNo, const char* column, bool anyRow = true, bool anyNull = false) {
    ZSQLSubselectValues found = Found(Form::Set);
    found.setNo = setNo;
    found.column = column;
    found.anyRow = anyRow;
    found.anyNull = anyNull;
    return found;
}
// anyRow follows from the values: InValues({"1"}, true) has a row, while InValues({}) has none.
ZSQLSubselectValues InValues(std::vector<std::string> values, bool anyNull = false) {
    ZSQLSubselectValues found = Found(Form::Values);
    found.anyRow = !values.empty() || anyNull;
    found.values = std::move(values);
    found.anyNull = anyNull;
    return found;
}
// Record numbers of a correlated subselect, written against R. Consecutive numbers merge, so {1,
// 2, 3, 7} gives (T.R=1 TO 3) OR (T.R=7), and an empty list gives constant false.
ZSQLSubselectValues Records(std::vector<long long> records) {
    ZSQLSubselectValues found = Found(Form::Records);
    found.records = std::move(records);
    return found;
}

struct SubselectCase {
    const char* what;
    std::function<ZSQLSubselect*()> make;
    std::function<ZSQLSubselectValues()> values;
    const char* text;
};

// The translation writes a subselect from the values execution handed it: it runs no search (the kernel
// receives no order) and reads no row (the set numbers name no set, and the inner SELECTs are empty).
TEST_F(Translate, SubselectsAreWrittenFromTheirValuesWithoutASearch) {
    // The comparison applies to the one value found, which is escaped like any literal. Operator 3
    // negated gives (T.A=$) NOT (T.A>...), and when no value is found even the negated form is
    // false.
    const SubselectCase cases[] = {
        {"one value", [] { return Sub(0, Inner::Plain); }, [] { return OneValue("7"); }, "T.A=7"},
        {"one value is written as it stands", [] { return Sub(3, Inner::Plain, true); },
         [] { return OneValue("x) OR (T.R=FROM 1"); }, "(T.A=$) NOT (T.A>x\\)\\ OR\\ \\(T.R\\=FROM\\ 1)"},
        {"no value, negated or not", [] { return Sub(1, Inner::Plain, true); },
         [] { return OneValue(std::nullopt); }, "(R=TO 1) NOT (R=TO 1)"},
        {"IN names the set's column", [] { return Sub(ZSQLCMP_IN, Inner::Plain); },
         [] { return InSet(3, "B"); }, "T.A=3.B"},
        {"NOT IN over a set", [] { return Sub(ZSQLCMP_IN, Inner::Plain, true); },
         [] { return InSet(3, "B"); }, "(T.A=$) NOT (T.A=3.B)"},
        {"NOT IN over no row", [] { return Sub(ZSQLCMP_IN, Inner::Plain, true); },
         [] { return InSet(3, "B", false); }, "R=FROM 1"},
        {"NOT IN over a NULL", [] { return Sub(ZSQLCMP_IN, Inner::Plain, true); },
         [] { return InSet(3, "B", true, true); }, "(R=TO 1) NOT (R=TO 1)"},
        {"IN over values read", [] { return Sub(ZSQLCMP_IN, Inner::Plain); },
         [] {
             return InValues({"1", "2"});
         },
         "(T.A=1) OR (T.A=2)"},
        {"NOT IN over values with a NULL", [] { return Sub(ZSQLCMP_IN, Inner::Plain, true); },
         [] { return InValues({"1"}, true); }, "(R=TO 1) NOT (R=TO 1)"},
        {"correlated: runs of records as ranges", [] { return Sub(ZSQLCMP_IN, Inner::Correlated); },
         [] {
             return Records({1, 2, 3, 7});
         },
         "(T.R=1 TO 3) OR (T.R=7)"},
        {"correlated: one record", [] { return Sub(0, Inner::Correlated); }, [] { return Records({4}); },
         "T.R=4"},
        {"correlated: no record", [] { return Sub(ZSQLCMP_IN, Inner::Correlated); },
         [] { return Records({}); }, "(R=TO 1) NOT (R=TO 1)"},
        {"a chain's one value", [] { return Sub(2, Inner::Chain); }, [] { return OneValue("5"); }, "T.A<5"},
        {"a chain's members", [] { return Sub(ZSQLCMP_IN, Inner::Chain); },
         [] {
             ZSQLSubselectValues found = Found(Form::Chain);
             // Each member adds its terms in order: set number 4 with column C gives T.A=4.C,
             // listed values give one term each, and an empty member adds none.
             found.members = {{4, "C", {}}, {0, "", {"x", "y"}}, {0, "", {}}};
             found.anyRow = true;
             return found;
         },
         "(T.A=4.C) OR (T.A=x) OR (T.A=y)"},
    };
    for (const SubselectCase& c : cases) {
        Call call;
        std::unique_ptr<ZSQLSubselect> subselect(c.make());
        ZSQLConditionValues values;
        // Values are looked up by the subselect's address, so they must be put under the very
        // object that the condition holds.
        values.Put(subselect.get(), c.values());
        CStringBuffer out(64);
        // Counts the orders sent to the kernel; a count of 0 afterwards shows that the translation
        // ran no search. Counting is switched off again before the next case.
        zk_trace_orders(1);
        EXPECT_TRUE(ZSQLTranslation(*call).TranslateCondition(subselect.get(), values, true, out))
            << c.what << ": " << call.Reply();
        EXPECT_EQ(zk_trace_count(), 0) << c.what;
        zk_trace_orders(0);
        EXPECT_STREQ(out.c_str(), c.text) << c.what;
        EXPECT_EQ(call.Reply(), "") << c.what;
    }
}

// A subselect whose run failed ends the translation there with the Fault the run wrote; a refusal the
// translation meets before it is written over that Fault, as when the subselect ran where it stands. One
// handed no values is an internal fault, never a search.
TEST_F(Translate, AFailedSubselectEndsTheTranslationWhereItStands) {
    // With the failed subselect first, the translation stops there and writes nothing over the
    // run's reply, which is empty here. With the refused alias first, its Fault stands.
    for (bool first : {true, false}) {
        Call call;
        ZSQLSubselect* subselect = Sub(0, Inner::Plain);
        ZSQLCondition* refused = Cmp(0, Col("A", "T", "x) OR (y"), Int(1));
        // The same pair in both orders, to show which one ends the translation.
        std::unique_ptr<ZSQLCondition> condition(first ? And(subselect, refused) : And(refused, subselect));
        ZSQLConditionValues values;
        values.Put(subselect, Found(Form::Failed));
        CStringBuffer out(64);
        zk_trace_orders(1);
        EXPECT_FALSE(ZSQLTranslation(*call).TranslateCondition(condition.get(), values, true, out)) << first;
        EXPECT_EQ(zk_trace_count(), 0) << first;
        zk_trace_orders(0);
        if (first)
            EXPECT_EQ(call.Reply(), "");
        else
            EXPECT_EQ(call.Fault().text, "Column \"x) OR (y.A\" cannot be named in a search.");
    }
    // A subselect that has no entry in the values at all.
    Call call;
    std::unique_ptr<ZSQLSubselect> subselect(Sub(ZSQLCMP_IN, Inner::Plain));
    CStringBuffer out(64);
    zk_trace_orders(1);
    EXPECT_FALSE(ZSQLTranslation(*call).TranslateCondition(subselect.get(), kNoValues, true, out));
    EXPECT_EQ(zk_trace_count(), 0);
    zk_trace_orders(0);
    // This internal Fault leaves status 0, as the refusals do.
    EXPECT_EQ(call.Fault().text, "INTERNAL ERROR: A subselect was not run before its condition was written.");
    EXPECT_EQ(call.Status(), 0);
}

// Run as the search of one table (UPDATE, DELETE), the condition is a FIND order over the open table,
// qualified with the table name even where the statement wrote an alias.
TEST_F(Translate, TopLevelRunsTheSearchWithTableNames) {
    Call call;
    // The table must be open for searching before SearchTable runs its FIND.
    ASSERT_TRUE(call->Kernel().SearchOpenDB("T1"));
    std::unique_ptr<ZSQLCondition> condition(
        Or(Cmp(0, Col("ID", "T1", "X"), Int(7)), NullTest(Col("NAME", "T1"))));
    zk_trace_orders(1);
    int rc = 0;
    // The alias X is replaced by the table name T1 in the order, and rc takes the kernel's return
    // code, with the low bit set on success.
    EXPECT_TRUE(ZSQLConditionRun(*call).SearchTable(condition.get(), "T1", &rc)) << call.Reply();
    EXPECT_EQ(rc & 1, 1);
    // Exactly one order is sent: the FIND carrying the whole condition.
    ASSERT_EQ(vtest::TracedOrders().size(), 1u);
    EXPECT_EQ(vtest::TracedOrders()[0], "FIND (T1.ID=7) OR (T1.NAME=\"\")");
    int32_t set = 0, hits = 0;
    // Reads the set and the hit count of the last search.
    ASSERT_EQ(ZdbSearchResult(&set, &hits, nullptr, nullptr, nullptr) & 1, 1);
    EXPECT_EQ(hits, 2); // record 12 by its ID, record 13 without a NAME
}

TEST_F(Translate, AnInjectedConditionMatchesOnlyItsOwnText) {
    Call call;
    ASSERT_TRUE(call->Kernel().UseZeroSearchSets());
    ASSERT_TRUE(call->Kernel().SearchOpenDB("T1"));
    // Each value would add a clause, a wildcard or a range if it were read as structure. Escaped,
    // each is plain text that no NAME equals.
    for (const char* value : {"x) OR (T1.R=FROM 1", "Ann & Bo) OR (T1.ID=8", "$", "FROM 1"}) {
        std::unique_ptr<ZSQLCondition> condition(Cmp(0, Col("NAME", "T1"), Str(value)));
        int32_t rc = 0;
        EXPECT_TRUE(ZSQLConditionRun(*call).SearchTable(condition.get(), "T1", &rc))
            << value << ": " << call.Reply();
        // hits starts at -1, so a count that is never written fails the check.
        int32_t set = 0, hits = -1;
        ASSERT_EQ(ZdbSearchResult(&set, &hits, nullptr, nullptr, nullptr) & 1, 1);
        EXPECT_EQ(hits, 0) << value;
    }
    // The same text as the start of the second value finds its one record, so escaping does not
    // stop a real match.
    std::unique_ptr<ZSQLCondition> exact(Cmp(0, Col("NAME", "T1"), Str("Ann & Bo")));
    int32_t rc = 0;
    ASSERT_TRUE(ZSQLConditionRun(*call).SearchTable(exact.get(), "T1", &rc)) << call.Reply();
    int32_t set = 0, hits = -1;
    ASSERT_EQ(ZdbSearchResult(&set, &hits, nullptr, nullptr, nullptr) & 1, 1);
    EXPECT_EQ(hits, 1);
}

// A failed search at top level is left to the caller: SearchTable returns false, rc holds a
// failing code, and the reply holds no Fault.
TEST_F(Translate, AFailingSearchAtTopLevelIsReturnedNotReported) {
    Call call;
    ASSERT_TRUE(call->Kernel().SearchOpenDB("T1"));
    std::unique_ptr<ZSQLCondition> condition(Cmp(0, Col("NOSUCH", "T1"), Int(1)));
    // rc starts at 1, so a value that is never written would fail the low-bit check.
    int32_t rc = 1;
    EXPECT_FALSE(ZSQLConditionRun(*call).SearchTable(condition.get(), "T1", &rc));
    EXPECT_EQ(rc & 1, 0);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(call.Reply(), "");
}

// A WHERE nested deeper than the kernel could read is refused before the engine's stack is at risk; a
// chain of one operator is one level however long it is.
TEST_F(Translate, DeeplyNestedConditionsAreRefused) {
    {
        // 3001 comparisons joined by AND and nested to the left. They form one flat chain, so
        // their depth does not cause a refusal.
        Call call;
        ZSQLCondition* c = Cmp(0, Col("A"), Int(0));
        for (int i = 1; i <= 3000; ++i)
            c = And(c, Cmp(0, Col("A"), Int(i)));
        std::unique_ptr<ZSQLCondition> condition(c);
        CStringBuffer out(64);
        EXPECT_TRUE(ZSQLTranslation(*call).TranslateCondition(condition.get(), kNoValues, true, out))
            << call.Reply();
        std::string text = out.c_str();
        EXPECT_EQ(text.substr(0, 30), "(T.A=0) AND (T.A=1) AND (T.A=2");
        // No doubled parenthesis anywhere shows that nothing was nested.
        EXPECT_EQ(text.find("(("), std::string::npos);
    }
    // Every level changes the operator: the depth of parentheses in the order is the depth of the
    // condition, and the kernel reads 100 of them.
    auto nested = [](int depth) {
        // Odd levels join with AND and even levels with OR, with the new comparison on the left,
        // so each level adds one pair of parentheses.
        ZSQLCondition* c = Cmp(0, Col("A"), Int(0));
        for (int i = 1; i <= depth; ++i)
            c = i % 2 ? And(Cmp(0, Col("A"), Int(i)), c) : Or(Cmp(0, Col("A"), Int(i)), c);
        return c;
    };
    for (int depth : {99, 100, 101, 300}) {
        Call call;
        std::unique_ptr<ZSQLCondition> condition(nested(depth));
        CStringBuffer out(64);
        bool translated = ZSQLTranslation(*call).TranslateCondition(condition.get(), kNoValues, true, out);
        // Depth 100 is the last one accepted; depths 101 and 300 get the depth Fault.
        EXPECT_EQ(translated, depth <= 100) << depth;
        if (!translated) {
            EXPECT_EQ(call.Fault().text, "The search condition is nested too deeply.") << depth;
        }
    }
}

} // namespace
