// The CCL order parser: order texts against a compact print of the tree they parse into, and malformed
// orders against the position their error names. The print marks wildcards as {$} and {!} so that an
// escaped dollar sign (a plain "$") is told apart from a wildcard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zk_ccl.h"

using namespace zk::ccl;

namespace {

// Prints a column reference as the tests expect it: an optional "qualifier.", then "#R" when the
// reference is the row number and the column name otherwise, then ".n" only for a nonzero
// subfield. So "T.A.0" prints as "T.A", "T.A.2" keeps its ".2", "T.0" prints as "T.#R", and "R=7",
// which has no qualifier, prints as "#R" with no leading dot.
std::string Col(const ColumnRef& c) {
    std::string s = c.qualifier.empty() ? "" : c.qualifier + ".";
    s += c.rowId ? "#R" : c.column;
    if (c.subfield) s += "." + std::to_string(c.subfield);
    return s;
}

// Walks the value's text and its marks side by side, so mark must have an entry for every index of
// text. A character marked as a run wildcard prints as {$} and one marked as a single-character
// wildcard as {!}. Any other character prints as itself, including an escaped "$" or "!". That is
// how "\\$5" comes out as "[$5]" while "Smith$" gives "[Smith{$}]".
std::string Pat(const Pattern& p) {
    std::string s;
    for (size_t i = 0; i < p.text.size(); ++i) {
        if (p.mark[i] == Pattern::kAnyRun)
            s += "{$}";
        else if (p.mark[i] == Pattern::kOneChar)
            s += "{!}";
        else
            s += p.text[i];
    }
    return s;
}

// Prints a condition tree recursively, wrapping each operator node and its two sides in
// parentheses, so the print shows exactly how the parser grouped the terms. A Term node leaves the
// first switch and is printed by the second from its column, operator and value.
std::string Print(const Expr& e) {
    switch (e.kind) {
    case Expr::Kind::And:
        return "(" + Print(*e.left) + " & " + Print(*e.right) + ")";
    case Expr::Kind::Or:
        return "(" + Print(*e.left) + " | " + Print(*e.right) + ")";
    // A Not node keeps its left side and takes away its right. For example, "T.A=1 NOT T.B=2 AND
    // T.C=3 NOT T.D=4" prints "((T.A=[1] & T.C=[3]) - (T.B=[2] | T.D=[4]))", with the terms
    // written after NOT joined by OR on the right.
    case Expr::Kind::Not:
        return "(" + Print(*e.left) + " - " + Print(*e.right) + ")";
    case Expr::Kind::Term:
        break;
    }
    // Only Term nodes get here; every operator node returned above.
    const Term& t = e.term;
    std::string s = Col(t.column);
    switch (t.kind) {
    case Term::Kind::Compare:
        return s + OpText(t.op) + "[" + Pat(t.value) + "]";
    case Term::Kind::Range:
        // Range, From and To print no operator, since the parser only builds them from '='. The
        // space before ">=" and "<=" keeps "T.A=FROM 5", which prints "T.A >=[5]", apart from
        // "T.PRICE>=100", which prints "T.PRICE>=[100]".
        return s + " in [" + t.low + ".." + t.high + "]";
    case Term::Kind::From:
        return s + " >=[" + t.low + "]";
    case Term::Kind::To:
        return s + " <=[" + t.high + "]";
    case Term::Kind::Empty:
        // Empty comes from a quoted empty value and Any from a lone "$". Both keep the operator so
        // the "=" and "<>" forms print differently.
        return s + OpText(t.op) + "EMPTY";
    case Term::Kind::Any:
        return s + OpText(t.op) + "ANY";
    case Term::Kind::SetRef:
        // A set reference names another set's column: "T.CODE=7.CODE" prints "T.CODE=set7.CODE".
        // By contrast "7.5" stays a plain value and "7\\.CODE" an escaped one.
        return s + OpText(t.op) + "set" + std::to_string(t.setNumber) + "." + t.setColumn;
    }
    // Reached only for a term kind none of the cases names; it gives every path a string to
    // return.
    return "?";
}

// Prints a whole order by its kind. FIND prints its condition tree, BASE its name, DEFINE FIND
// MINHITS its number, and a union its mode, its two set numbers and its sort keys. A SELECT leaves
// the switch and is printed clause by clause below.
std::string Print(const Order& o) {
    switch (o.kind) {
    case Order::Kind::Find:
        return "FIND " + Print(*o.find);
    case Order::Kind::Base:
        return "BASE " + o.base;
    case Order::Kind::DefineMinHits:
        return "MINHITS " + std::to_string(o.minHits);
    case Order::Kind::Union: {
        std::string s = std::string(o.unite->all ? "UNION ALL " : "UNION DISTINCT ") +
                        std::to_string(o.unite->first) + "," + std::to_string(o.unite->second);
        // Union sort keys are positions only, and "d" marks a descending key, so "SORT(2,1)"
        // prints " sort 2 sort 1".
        for (const auto& k : o.unite->sort)
            s += " sort " + std::to_string(k.position) + (k.descending ? "d" : "");
        return s;
    }
    case Order::Kind::Select:
        break;
    }
    // Clauses print in a fixed order (flags, tables, fields, joins, where, sort, group) whatever
    // order the text wrote them in, so the expected prints follow this order too.
    const Select& sel = *o.select;
    std::string s = "SEL";
    if (sel.subselect) s += " sub";
    if (sel.distinct) s += " distinct";
    s += " from";
    for (const auto& t : sel.tables)
        s += " " + t.name + (t.alias.empty() ? "" : "/" + t.alias);
    s += " field";
    for (const auto& f : sel.fields) {
        // Indexed by the aggregate's enum value, so the names must stay in that enum's order;
        // entry 0 is empty.
        static const char* const aggs[] = {"", "COUNT", "AVG", "MIN", "MAX", "SUM"};
        switch (f.kind) {
        case FieldEntry::Kind::Literal:
            // The literal prints between quotes without re-escaping, so the value a"b prints as
            // "a"b".
            s += " \"" + f.literal + "\"";
            break;
        case FieldEntry::Kind::Column:
            s += " " + Col(f.column);
            break;
        case FieldEntry::Kind::Aggregate:
            // A star prints as "*" in place of a column, and COUNT(DISTINCT ...) gets "distinct "
            // inside the parentheses.
            s += std::string(" ") + aggs[static_cast<int>(f.aggregate)] + "(" +
                 (f.distinct ? "distinct " : "") + (f.star ? "*" : Col(f.column)) + ")";
            break;
        }
    }
    for (const auto& j : sel.joins) {
        // Indexed by the join kind's enum value, in the order inner, left, right.
        static const char* const kinds[] = {"inner", "left", "right"};
        // Only a join's first comparison is printed here. Its further comparisons and its filter
        // show up in the positions walk further down.
        s += std::string(" ") + kinds[static_cast<int>(j.kind)] + " " + Col(j.left) + OpText(j.op) +
             Col(j.right);
    }
    if (sel.where) s += " where " + Print(*sel.where);
    for (const auto& k : sel.sort)
        s += " sort " + (k.position ? std::to_string(k.position) : Col(k.column)) + (k.descending ? "d" : "");
    for (const auto& g : sel.group)
        s += " group " + Col(g);
    return s;
}

// Parses the text and gives either the printed tree or "ERROR " followed by the error detail. This
// lets the case tables hold both kinds of expectation in one string column.
std::string ParsePrint(const std::string& text) {
    ParseResult r = Parse(text.data(), text.size());
    if (!r.ok) return "ERROR " + ErrorDetail(r);
    return Print(r.order);
}

// Holds one order text and its expected print. The error table uses the same shape, with tree
// holding an error print or, for a text that parses after all, a tree.
struct Case {
    const char* order;
    const char* tree;
};

// Orders as the engine writes them, and the tree each must give.
const Case kOrders[] = {
    {"FIND T.NAME=Smith$", "FIND T.NAME=[Smith{$}]"},
    {"FIND T.PRICE>=100", "FIND T.PRICE>=[100]"},
    {"find t.a<5", "FIND t.a<[5]"},
    {"FIND T.A<>2", "FIND T.A<>[2]"},
    {"FIND T.A>5", "FIND T.A>[5]"},
    {"FIND T.A<=5", "FIND T.A<=[5]"},
    {"FIND T.NAME=Sm!th$", "FIND T.NAME=[Sm{!}th{$}]"},
    {"FIND T.A=a\\_b", "FIND T.A=[a_b]"},
    {"FIND T.A.2=x", "FIND T.A.2=[x]"},
    {"FIND T$1.A$B#=x$", "FIND T$1.A$B#=[x{$}]"},
    // Names take ASCII letters and digits, "_", "$", "#" and every byte from 0x80 on, in any case.
    {"FIND t_9z.\xC3\xA9"
     "Az0\xFF=x",
     "FIND t_9z.\xC3\xA9"
     "Az0\xFF=[x]"},
    {"select  from(t) field(t.a.0) where(t.b=1) sort(t.a desc)",
     "SEL from t field t.a where t.b=[1] sort t.ad"},
    {"FIND T.YEAR=1990 TO 1999", "FIND T.YEAR in [1990..1999]"},
    {"FIND T.A=FROM 5", "FIND T.A >=[5]"},
    {"FIND T.A=TO 5", "FIND T.A <=[5]"},
    {"FIND T.A=\"\"", "FIND T.A=EMPTY"},
    {"FIND T.A=$", "FIND T.A=ANY"},
    {"FIND R=FROM 1", "FIND #R >=[1]"},
    {"FIND R=7", "FIND #R=[7]"},
    {"FIND (R=TO 1) NOT (R=TO 1)", "FIND (#R <=[1] - #R <=[1])"},
    {"FIND T.R=FROM 1 NOT T.Y=1990 TO 1999", "FIND (T.#R >=[1] - T.Y in [1990..1999])"},
    {"FIND (T.A=1) AND (T.B<>2)", "FIND (T.A=[1] & T.B<>[2])"},
    {"FIND T.CODE=7.CODE", "FIND T.CODE=set7.CODE"},
    {"FIND T.A=7.5", "FIND T.A=[7.5]"},
    {"FIND T.A=7\\.CODE", "FIND T.A=[7.CODE]"},
    // Precedence: OR binds weakest, AND and NOT bind alike from the left.
    {"FIND T.A=1 OR T.B=2 AND T.C=3", "FIND (T.A=[1] | (T.B=[2] & T.C=[3]))"},
    {"FIND T.A=1 AND T.B=2 NOT T.C=3", "FIND ((T.A=[1] & T.B=[2]) - T.C=[3])"},
    {"FIND T.A=1 NOT T.B=2 OR T.C=3", "FIND ((T.A=[1] - T.B=[2]) | T.C=[3])"},
    {"FIND (T.A=1 OR T.B=2) AND T.C=3", "FIND ((T.A=[1] | T.B=[2]) & T.C=[3])"},
    // A chain of one operator is a balanced tree of its terms in the order written; the terms after NOT
    // are taken away together.
    {"FIND T.A=1 OR T.B=2 OR T.C=3 OR T.D=4", "FIND ((T.A=[1] | T.B=[2]) | (T.C=[3] | T.D=[4]))"},
    {"FIND T.A=1 AND T.B=2 AND T.C=3", "FIND (T.A=[1] & (T.B=[2] & T.C=[3]))"},
    {"FIND T.A=1 NOT T.B=2 AND T.C=3 NOT T.D=4", "FIND ((T.A=[1] & T.C=[3]) - (T.B=[2] | T.D=[4]))"},
    // Escapes: every structural character can be a value character.
    {"FIND T.A=x\\)\\ OR\\ \\(T.R\\=FROM\\ 1", "FIND T.A=[x) OR (T.R=FROM 1]"},
    {"FIND T.A=\\$5", "FIND T.A=[$5]"},
    {"FIND T.A=\\$", "FIND T.A=[$]"},
    {"FIND T.A=a\\\\b", "FIND T.A=[a\\b]"},
    {"FIND T.A=\\\"\\\"", "FIND T.A=[\"\"]"},
    {"FIND T.A=\\FROM 5", "ERROR at position 16: end of order expected"},
    {"FIND T.A=x\\ TO\\ y", "FIND T.A=[x TO y]"},
    {"FIND T.A=1\\,2\\<3\\>4\\=5\\!", "FIND T.A=[1,2<3>4=5!]"},
    {"BASE BOOKS", "BASE BOOKS"},
    {"DEFINE FIND MINHITS=0", "MINHITS 0"},
    {"SELECT  [FRL](T) FIELD(T.A.0)", "ERROR at position 9: FROM expected"},
    {"SELECT  FROM(T) FIELD(T.A.0)", "SEL from T field T.A"},
    {"SELECT  DISTINCT FROM(T) FIELD(T.A.2,T.0)", "SEL distinct from T field T.A.2 T.#R"},
    {"SELECT SUBSELECT  FROM(T) FIELD(T.CODE.0)", "SEL sub from T field T.CODE"},
    {"SELECT  FROM(BOOKS B,AUTHORS A) FIELD(B.TITLE.0,A.NAME.0)  INNER(B.AUTHOR=A.ID)  WHERE(B.YEAR>1990) "
     "SORT(B.TITLE DESC)",
     "SEL from BOOKS/B AUTHORS/A field B.TITLE A.NAME inner B.AUTHOR=A.ID where B.YEAR>[1990] sort B.TITLEd"},
    {"SELECT  FROM(A,B) FIELD(A.X.0) LEFT(A.K=B.K) RIGHT(A.L<>B.L)",
     "SEL from A B field A.X left A.K=B.K right A.L<>B.L"},
    {"SELECT  FROM(T) FIELD(COUNT(*),COUNT(DISTINCT T.CODE),MAX(T.PRICE),AVG(T.P),MIN(T.P),SUM(T.P))",
     "SEL from T field COUNT(*) COUNT(distinct T.CODE) MAX(T.PRICE) AVG(T.P) MIN(T.P) SUM(T.P)"},
    {"SELECT  FROM(T) FIELD(COUNT(\"1\"*))", "SEL from T field COUNT(*)"},
    {"SELECT  FROM(T) FIELD(\"abc\",\"a\\\"b\",T.K.4)", "SEL from T field \"abc\" \"a\"b\" T.K.4"},
    {"SELECT  FROM(T) FIELD(T.A.0,COUNT(*)) GROUP(T.A,T.0)",
     "SEL from T field T.A COUNT(*) group T.A group T.#R"},
    {"SELECT  FROM(T) FIELD(T.A.0) SORT(2,T.B DESC,1)", "SEL from T field T.A sort 2 sort T.Bd sort 1"},
    {"SELECT DISTINCT UNION(4,5)", "UNION DISTINCT 4,5"},
    {"SELECT ALL UNION(6,7) SORT(2,1)", "UNION ALL 6,7 sort 2 sort 1"},
    {"SELECT  FROM(T) FIELD(T.A.0) WHERE((T.A=1) OR (T.B=2))",
     "SEL from T field T.A where (T.A=[1] | T.B=[2])"},
};

// Each failing case streams its order text, so a mismatch names the order that caused it.
TEST(CclParser, OrdersGiveTheirTrees) {
    for (const auto& c : kOrders)
        EXPECT_EQ(ParsePrint(c.order), c.tree) << c.order;
}

// Malformed orders and the position (1-based) their error names.
const Case kErrors[] = {
    {"", "ERROR at position 1: FIND, BASE, SELECT or DEFINE expected"},
    {"LOOK T.A=1", "ERROR at position 1: FIND, BASE, SELECT or DEFINE expected"},
    {"FIND", "ERROR at position 5: search term expected"},
    {"FIND T.A", "ERROR at position 9: comparison operator expected"},
    {"FIND T.A=", "ERROR at position 10: value expected"},
    {"FIND A=1", "ERROR at position 7: '.' expected (columns are written table.column)"},
    {"FIND T@.A=1", "ERROR at position 7: '.' expected (columns are written table.column)"},
    {"FIND T.A-B=1", "ERROR at position 9: comparison operator expected"},
    {"FIND (T.A=1", "ERROR at position 12: ')' expected"},
    {"FIND T.A=1)", "ERROR at position 11: end of order expected"},
    {"FIND T.A=1 T.B=2", "ERROR at position 12: end of order expected"},
    {"FIND T.A=1 AND", "ERROR at position 15: search term expected"},
    {"FIND T.A=\"x\"", "ERROR at position 10: a quoted value must be empty (\"\"); escape a quote with '\\'"},
    {"FIND T.A=ab\\", "ERROR at position 12: character expected after '\\'"},
    {"FIND T.A<a$", "ERROR at position 10: wildcards need '=' or '<>'"},
    {"FIND T.A>1 TO 5", "ERROR at position 10: a range needs '='"},
    {"FIND T.A=1$ TO 5", "ERROR at position 10: wildcards are not allowed in a range"},
    {"FIND T.A=1 TO 5$", "ERROR at position 15: wildcards are not allowed in a range"},
    {"FIND T.A=FROM", "FIND T.A=[FROM]"},
    {"FIND R=abc", "ERROR at position 6: the row number R compares with record numbers only"},
    {"FIND T.R=1$", "ERROR at position 6: the row number R compares with record numbers only"},
    {"FIND T.A.x=1", "ERROR at position 10: subfield number expected"},
    {"FIND T.A.99999999999=1", "ERROR at position 10: number too large"},
    {"BASE", "ERROR at position 5: database name expected"},
    {"BASE A B", "ERROR at position 8: end of order expected"},
    {"DEFINE FIND MINHITS=x", "ERROR at position 21: number expected"},
    {"DEFINE FIND HITS=0", "ERROR at position 13: MINHITS expected"},
    {"SELECT  FROM() FIELD(T.A.0)", "ERROR at position 14: list is empty"},
    {"SELECT  FROM(T) FIELD()", "ERROR at position 23: list is empty"},
    {"SELECT  FROM(T)", "ERROR at position 16: FIELD expected"},
    {"SELECT  FROM(T) FIELD(T.A.0) WHERE(T.A=1", "ERROR at position 41: ')' expected"},
    {"SELECT  FROM(T) FIELD(T.A.0) WHERE(T.A=1) WHERE(T.A=2)", "ERROR at position 43: WHERE given twice"},
    {"SELECT  FROM(T) FIELD(SUM(*))", "ERROR at position 27: column expected"},
    {"SELECT  FROM(T) FIELD(\"abc)", "ERROR at position 23: closing '\"' missing"},
    {"SELECT  FROM(T) FIELD(T.A.0) INNER(T.A=1)",
     "ERROR at position 41: '.' expected (columns are written table.column)"},
    {"SELECT  FROM(T) FIELD(T.A.0) SORT(0)", "ERROR at position 35: positions count from 1"},
    {"SELECT UNION(1,2)", "ERROR at position 8: DISTINCT or ALL expected before UNION"},
    {"SELECT ALL FROM(T) FIELD(T.A.0)", "ERROR at position 12: ALL is only allowed with UNION"},
    {"SELECT DISTINCT UNION(1 2)", "ERROR at position 25: ',' expected"},
    {"SELECT DISTINCT UNION(1,2) SORT(T.A)", "ERROR at position 33: position expected"},
    {"SELECT  FROM(T) FIELD(T.A.0) ORDER(T.A)", "ERROR at position 30: end of order expected"},
};

TEST(CclParser, MalformedOrdersNameTheirPosition) {
    for (const auto& c : kErrors)
        EXPECT_EQ(ParsePrint(c.order), c.tree) << c.order;
}

// "FIND " takes positions 1 to 5, so position 106 is the 101st '('. The parser refuses nesting at
// that depth with an error instead of recursing deeper. Fifty levels still parse, and they print
// without parentheses because the tree keeps no nodes for grouping.
TEST(CclParser, DeepParenthesesAreRefusedNotRecursedInto) {
    std::string deep = "FIND " + std::string(150, '(') + "T.A=1" + std::string(150, ')');
    EXPECT_EQ(ParsePrint(deep), "ERROR at position 106: parentheses nested too deeply");
    std::string ok = "FIND " + std::string(50, '(') + "T.A=1" + std::string(50, ')');
    EXPECT_EQ(ParsePrint(ok), "FIND T.A=[1]");
}

// Builds "FIND T.A=0 OR T.A=1 ... OR T.A=999", one thousand terms in one OR chain.
TEST(CclParser, LongChainsOfTermsParse) {
    std::string order = "FIND T.A=0";
    for (int i = 1; i < 1000; ++i)
        order += " OR T.A=" + std::to_string(i);
    ParseResult r = Parse(order.data(), order.size());
    ASSERT_TRUE(r.ok) << ErrorDetail(r);
    // The tree is balanced, so every walk over it stays shallow however long the chain is.
    auto depth = [](const Expr& e, auto& self) -> int {
        return e.kind == Expr::Kind::Term ? 1 : 1 + std::max(self(*e.left, self), self(*e.right, self));
    };
    // 1000 terms need ten levels of OR nodes, since 512 < 1000 <= 1024, and the leaves add one
    // more level, giving 11.
    EXPECT_EQ(depth(*r.order.find, depth), 11) << "1000 terms, balanced";
}

// Orders of the tables above with bytes changed, dropped or repeated at random (a fixed seed): every
// one parses or names a position within it, and nothing reads past its end.
TEST(CclParser, MangledOrdersFailCleanly) {
    // A fixed seed makes the mangled texts the same on every run, so a failure reproduces.
    uint32_t seed = 12345;
    // A linear congruential step. The comma operator stores the new seed and then yields bits 16
    // to 30 of it, a number from 0 to 32767.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    // Holds characters that drive the grammar, its keyword letters, digits, plain letters and two
    // bytes from 0x80 on. The expression sizeof noise - 1 leaves out the terminating NUL, so it is
    // never picked.
    const char noise[] = "()=<>\\\"$!,. TOFROMANDORNOT0123456789abcXYZ\x80\xff";
    for (const auto& c : kOrders) {
        for (int round = 0; round < 200; ++round) {
            std::string text = c.order;
            // One to four edits per round. The loop stops once the text is empty, because the
            // position below is taken modulo its size.
            for (int edits = 1 + static_cast<int>(next() % 4); edits > 0 && !text.empty(); --edits) {
                size_t at = next() % text.size();
                switch (next() % 3) {
                case 0:
                    // Replaces one byte with a noise byte.
                    text[at] = noise[next() % (sizeof noise - 1)];
                    break;
                case 1:
                    // Drops one to three bytes; erase stops at the end of the text.
                    text.erase(at, 1 + next() % 3);
                    break;
                default:
                    // Repeats one to five bytes in place: the copy starting at `at` is inserted
                    // before itself, and substr stops at the end of the text.
                    text.insert(at, text.substr(at, 1 + next() % 5));
                    break;
                }
            }
            // A vector of exactly the text's bytes carries no terminating NUL after them, unlike a
            // std::string, so the parser is handed only size bytes.
            std::vector<char> exact(text.begin(), text.end());
            ParseResult r = Parse(exact.data(), exact.size());
            if (!r.ok) {
                // A failure must name a position from 1 up to size + 1, the latter being the
                // position just past the last byte (as "FIND" names 5), and its error text must
                // not be empty. A parse that succeeds is not checked further.
                EXPECT_GE(r.errorPos, 1u) << text;
                EXPECT_LE(r.errorPos, text.size() + 1) << text;
                EXPECT_FALSE(r.error.empty()) << text;
            }
        }
    }
}

} // namespace

namespace {

// Every position of an order's tree, in a fixed walk, so that two trees can be compared by them too.
void Positions(const Expr* e, std::string& out) {
    // Walks the tree in pre-order (node, left, right), skipping null children. For every node,
    // whatever its kind, it appends the node's own position and those of its term, its column and
    // its set reference, so two trees compare equal only if every recorded position matches.
    if (!e) return;
    out += " e" + std::to_string(e->pos) + "/" + std::to_string(e->term.pos) + "/" +
           std::to_string(e->term.column.pos) + "/" + std::to_string(e->term.setPos);
    Positions(e->left.get(), out);
    Positions(e->right.get(), out);
}

// Only SELECT and BASE orders yield positions. A FIND or DEFINE order gives an empty string, so
// for them only the printed tree is compared.
std::string Positions(const Order& o) {
    if (o.kind == Order::Kind::Base) return " b" + std::to_string(o.basePos);
    if (o.kind != Order::Kind::Select) return "";
    const Select& sel = *o.select;
    std::string out;
    // Each kind of entry gets its own letter (t, f, j, m, s, g, e), so the lists of different
    // clauses stay apart in the string.
    for (const auto& t : sel.tables)
        out += " t" + std::to_string(t.pos);
    for (const auto& f : sel.fields)
        out += " f" + std::to_string(f.pos) + "/" + std::to_string(f.column.pos);
    for (const auto& j : sel.joins) {
        out += " j" + std::to_string(j.pos) + "/" + std::to_string(j.left.pos) + "/" +
               std::to_string(j.right.pos);
        // A join's further comparisons (m) and its filter condition come after its first
        // comparison.
        for (const auto& m : j.more)
            out += " m" + std::to_string(m.pos) + "/" + std::to_string(m.left.pos) + "/" +
                   std::to_string(m.right.pos);
        Positions(j.filter.get(), out);
    }
    // The WHERE condition comes after all joins, followed by the sort keys and group columns in
    // list order.
    Positions(sel.where.get(), out);
    for (const auto& k : sel.sort)
        out += " s" + std::to_string(k.pos) + "/" + std::to_string(k.column.pos);
    for (const auto& g : sel.group)
        out += " g" + std::to_string(g.pos);
    return out;
}

// What a kept parse gives for text (the kept order or a new parse), printed as a whole parse's is.
std::string KeptPrint(KeptSelectParse& kept, const std::string& text) {
    ParseResult r;
    const Order* order = kept.Parse(text.data(), text.size(), r);
    if (!order) return "ERROR " + ErrorDetail(r);
    return Print(*order) + " @" + Positions(*order);
}

// Parses the text afresh, as the reference every kept parse must match.
std::string WholePrint(const std::string& text) {
    ParseResult r = Parse(text.data(), text.size());
    if (!r.ok) return "ERROR " + ErrorDetail(r);
    return Print(r.order) + " @" + Positions(r.order);
}

// Names which path a step expects the kept parse to take. It is checked through the kept parse's
// counters, not through its output.
enum class Parsed { Whole, Condition, Short };

struct KeptStep {
    const char* order;
    Parsed parsed; // the whole text, the WHERE's condition alone, or a short order's text seen before
};

// Orders parsed in turn through one kept parse: each must give the tree and positions a whole parse gives;
// only a text that differs from the kept one within its WHERE's condition has the condition alone parsed.
const std::vector<KeptStep> kKeptSteps = {
    {"SELECT  FROM(PT) FIELD(PT.ID.0,PT.NAME.0) WHERE(PT.ID=5)", Parsed::Whole},
    {"SELECT  FROM(PT) FIELD(PT.ID.0,PT.NAME.0) WHERE(PT.ID=12345)", Parsed::Condition},
    {"SELECT  FROM(PT) FIELD(PT.ID.0,PT.NAME.0) WHERE((PT.ID=1) OR (PT.NAME=a\\)\\ b$))", Parsed::Condition},
    // Orders without a WHERE of a SELECT leave the kept one as it is.
    {"DEFINE FIND MINHITS=0", Parsed::Whole},
    {"BASE PT", Parsed::Whole},
    {"FIND PT.ID=3", Parsed::Whole},
    {"SELECT  FROM(PT) FIELD(PT.ID.0)", Parsed::Whole},
    // The last two short orders are kept by their texts.
    {"BASE PT", Parsed::Short},
    {"DEFINE FIND MINHITS=0", Parsed::Short},
    {"BASE  PT", Parsed::Whole},
    {"DEFINE FIND MINHITS=1", Parsed::Whole},
    {"BASE PT", Parsed::Whole},
    {"DEFINE FIND MINHITS=1", Parsed::Short},
    {"SELECT  FROM(PT) FIELD(PT.ID.0,PT.NAME.0) WHERE(PT.ID=7)", Parsed::Condition},
    // The clauses after the WHERE keep their trees; their positions move with the condition's length.
    {"SELECT  FROM(A,B) FIELD(A.X.0) WHERE(A.X=1) LEFT(A.K=B.K AND A.L=B.L WHERE(B.Y=2)) SORT(A.X DESC) "
     "GROUP(A.X)",
     Parsed::Whole},
    {"SELECT  FROM(A,B) FIELD(A.X.0) WHERE(A.X=123456 AND B.Z=7.CODE) LEFT(A.K=B.K AND A.L=B.L WHERE(B.Y=2)) "
     "SORT(A.X DESC) GROUP(A.X)",
     Parsed::Condition},
    {"SELECT  FROM(A,B) FIELD(A.X.0) WHERE(A.X=2) LEFT(A.K=B.K AND A.L=B.L WHERE(B.Y=2)) SORT(A.X DESC) "
     "GROUP(A.X)",
     Parsed::Condition},
    // A condition that would end the clause before the kept text's rest, or run into it, is no condition
    // of the kept order: the whole text is parsed (and refused as a whole parse refuses it).
    {"SELECT  FROM(A,B) FIELD(A.X.0) WHERE(A.X=2) WHERE(A.X=3) LEFT(A.K=B.K AND A.L=B.L WHERE(B.Y=2)) "
     "SORT(A.X DESC) GROUP(A.X)",
     Parsed::Whole},
    {"SELECT  FROM(A,B) FIELD(A.X.0) WHERE(A.X=2 LEFT(A.K=B.K AND A.L=B.L WHERE(B.Y=2)) SORT(A.X DESC) "
     "GROUP(A.X)",
     Parsed::Whole},
    {"SELECT  FROM(A,B) FIELD(A.X.0) WHERE(A.X=) LEFT(A.K=B.K AND A.L=B.L WHERE(B.Y=2)) SORT(A.X DESC) "
     "GROUP(A.X)",
     Parsed::Whole},
    {"SELECT  FROM(A,B) FIELD(A.X.0) WHERE(A.X=4) LEFT(A.K=B.K AND A.L=B.L WHERE(B.Y=2)) SORT(A.X DESC) "
     "GROUP(A.X)",
     Parsed::Condition},
    // Another rest, another head: parsed whole.
    {"SELECT  FROM(A,B) FIELD(A.X.0) WHERE(A.X=4) LEFT(A.K=B.K AND A.L=B.L WHERE(B.Y=3)) SORT(A.X DESC) "
     "GROUP(A.X)",
     Parsed::Whole},
    {"SELECT  FROM(A,B) FIELD(A.Y.0) WHERE(A.X=4) LEFT(A.K=B.K AND A.L=B.L WHERE(B.Y=3)) SORT(A.X DESC) "
     "GROUP(A.X)",
     Parsed::Whole},
};

// Counters are read before each step and compared after it: a Condition step must add exactly one
// condition parse, a Short step exactly one kept short order, and a Whole step neither. All steps
// share one kept parse, so each step's expected path depends on the steps before it, and
// reordering the table changes what must be expected.
TEST(CclParser, KeptSelectParseGivesWhatAWholeParseGives) {
    KeptSelectParse kept;
    for (const auto& step : kKeptSteps) {
        const uint64_t conditions = kept.ConditionParses(), shorts = kept.ShortOrdersKept();
        EXPECT_EQ(KeptPrint(kept, step.order), WholePrint(step.order)) << step.order;
        EXPECT_EQ(kept.ConditionParses() - conditions, step.parsed == Parsed::Condition ? 1u : 0u)
            << step.order;
        EXPECT_EQ(kept.ShortOrdersKept() - shorts, step.parsed == Parsed::Short ? 1u : 0u) << step.order;
    }
}

// The kept SELECTs of the tables above, then the same texts with bytes of and around their WHERE clause
// changed, dropped or repeated at random (a fixed seed): whatever a text holds, the kept parse gives what
// a whole parse gives, tree, positions and error alike.
TEST(CclParser, KeptSelectParseOfMangledConditions) {
    // Uses a different seed from the first mangling test. WHERE and SORT are added to the noise so
    // edits can forge or break clause keywords.
    uint32_t seed = 4711;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    const char noise[] = "()=<>\\\"$!,. TOFROMANDORNOTWHERESORT0123456789abcXYZ\x80\xff";
    uint64_t conditionOnly = 0;
    for (const auto& step : kKeptSteps) {
        const std::string original = step.order;
        // Only SELECT texts with a WHERE are mangled; rfind with position 0 tests for the prefix.
        const size_t where = original.find("WHERE(");
        if (original.rfind("SELECT", 0) != 0 || where == std::string::npos) continue;
        for (int round = 0; round < 300; ++round) {
            // A fresh kept parse each round is primed with the unmangled text and checked against
            // a whole parse, so every round starts from the same kept order.
            KeptSelectParse kept;
            ASSERT_EQ(KeptPrint(kept, original), WholePrint(original));
            std::string text = original;
            // Makes one to three edits, each at a byte within 24 of the start of "WHERE(". The
            // condition and the text right after it change, while the head before it stays as
            // kept.
            for (int edits = 1 + static_cast<int>(next() % 3); edits > 0; --edits) {
                // The span is taken on the current text, which earlier edits of this round may
                // have made shorter or longer.
                const size_t span = std::min<size_t>(text.size() - where, 24);
                const size_t at = where + next() % span;
                switch (next() % 3) {
                case 0:
                    text[at] = noise[next() % (sizeof noise - 1)];
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                default:
                    text.insert(at, 1, noise[next() % (sizeof noise - 1)]);
                    break;
                }
            }
            // Counting condition parses over all rounds shows how many mangled texts took the
            // condition-only path.
            const uint64_t before = kept.ConditionParses();
            EXPECT_EQ(KeptPrint(kept, text), WholePrint(text)) << text;
            conditionOnly += kept.ConditionParses() - before;
        }
    }
    // More than 100 such parses are required, so the comparison above is known to cover the
    // condition-only path and not only whole parses.
    EXPECT_GT(conditionOnly, 100u) << "the mangled conditions are mostly parsed alone";
}

} // namespace
