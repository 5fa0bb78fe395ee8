// A differential test of the SQL the engine takes: a seeded generator writes random statements over the
// forms docs/sql.md lists, each runs through execsql against the in-memory kernel and through SQLite set to
// the engine's documented rules (texts compare ignoring case: a collation folding to upper case; '' is NULL:
// loaded as NULL; NULL sorts first: SQLite's own order), and the answers are compared: rows as multisets, and
// in order where ORDER BY fixes it; row counts and the tables after a change (both are reset after it).
//
// A refusal by the engine is a difference, except the refusals docs/sql.md documents under its limits,
// which the comparison knows by name (kDocumented). A difference is printed with the seed, the statement's
// number, both statements and both answers, after the statement is cut down to the smallest condition that
// still shows it. ZARN_DIFF_SEED and ZARN_DIFF_COUNT choose the run (README.md).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dml_support.h"

using namespace dmltest;

namespace {

// ---------------------------------------------------------------------------------------------------------
// The fixture: three tables with NULLs, ties, '' (stored as NULL), negatives, names that differ in case or
// blanks only ('Ann Lee', 'AnnLee', 'ann lee'; 'Ed', 'ed', 'Edward'), a DNO that two DPT rows share, and
// rows that join and rows that do not.

enum class Ty { Text, Int, Num, Date };

struct Column {
    const char* name;
    Ty ty;
};

struct TableDef {
    const char* name;
    const char* alias; // the usual correlation name
    std::vector<Column> cols;
    std::vector<std::vector<const char*>> rows; // SQL literals
};

const std::vector<TableDef>& Tables() {
    static const std::vector<TableDef> tables = {
        {"EMP",
         "E",
         {{"ID", Ty::Text},
          {"NAME", Ty::Text},
          {"DNO", Ty::Int},
          {"CITY", Ty::Text},
          {"SAL", Ty::Num},
          {"HIRED", Ty::Date}},
         {{"'E01'", "'Ann Lee'", "1", "'Oslo'", "2500.10", "'2019-03-01'"},
          {"'E02'", "'AnnLee'", "2", "'oslo'", "3100", "'2020-07-15'"},
          {"'E03'", "'ann lee'", "NULL", "'Bergen'", "-50", "'2021-01-01'"},
          {"'E04'", "'Ed'", "1", "NULL", "2500.10", "NULL"},
          {"'E05'", "'Edward'", "3", "'Bergen'", "NULL", "'2018-12-31'"},
          {"'E06'", "'O''Brien'", "9", "'Paris'", "0", "'2020-07-15'"},
          {"'E07'", "''", "2", "'Oslo'", "3100", "'2022-02-02'"},
          {"'E08'", "'ed'", "-1", "'paris'", "1200.5", "'2019-03-01'"}}},
        {"DPT",
         "D",
         {{"CODE", Ty::Text}, {"DNO", Ty::Int}, {"DNAME", Ty::Text}, {"CITY", Ty::Text}, {"BUDGET", Ty::Num}},
         {{"'D1'", "1", "'Sales'", "'Oslo'", "5000"},
          {"'D2'", "2", "'Research'", "'Oslo'", "NULL"},
          {"'D3'", "2", "'Res dev'", "'Bergen'", "NULL"},
          {"'D4'", "4", "'Empty'", "'Rome'", "-10"},
          {"'D5'", "NULL", "'none'", "''", "0"}}},
        {"PRJ",
         "P",
         {{"PID", Ty::Text},
          {"DNO", Ty::Int},
          {"EMPID", Ty::Text},
          {"HOURS", Ty::Int},
          {"RATE", Ty::Num},
          {"TYPE", Ty::Text}},
         {{"'P01'", "1", "'E01'", "8", "12.5", "'fix'"},
          {"'P02'", "1", "'E04'", "8", "12.5", "'Fix'"},
          {"'P03'", "2", "'E02'", "NULL", "7", "'build'"},
          {"'P04'", "3", "'E05'", "-2", "NULL", "NULL"},
          {"'P05'", "NULL", "'E09'", "5", "7", "'fix'"},
          {"'P06'", "2", "NULL", "8", "30", "'50%'"},
          {"'P07'", "4", "'E03'", "0", "-1", "'a_b'"},
          {"'P08'", "9", "'E06'", "12", "7", "'FIX'"}}},
    };
    return tables;
}

// A keyword as a column name is written in double quotes wherever it stands.
bool IsKeyword(const std::string& name) {
    return name == "TYPE";
}

// Columns that join: pairs of (table, column) that hold comparable values.
struct JoinPair {
    const char *a, *ac, *b, *bc;
};
const std::vector<JoinPair> kJoins = {
    {"EMP", "DNO", "DPT", "DNO"},    {"EMP", "CITY", "DPT", "CITY"}, {"EMP", "DNO", "PRJ", "DNO"},
    {"EMP", "ID", "PRJ", "EMPID"},   {"DPT", "DNO", "PRJ", "DNO"},   {"EMP", "DNO", "EMP", "DNO"},
    {"EMP", "CITY", "EMP", "CITY"},  {"DPT", "DNO", "DPT", "DNO"},   {"PRJ", "TYPE", "PRJ", "TYPE"},
    {"EMP", "NAME", "DPT", "DNAME"}, {"PRJ", "HOURS", "EMP", "DNO"},
};

// Constants a condition compares with, per type: the stored values and their neighbours.
const std::vector<std::string>& Constants(Ty ty) {
    static const std::vector<std::string> text = {
        "'Ann Lee'", "'annlee'",  "'ED'",       "'Edward'", "'oslo'",  "'Bergen'", "'E04'", "'D2'",  "'fix'",
        "'build'",   "'Res dev'", "'O''Brien'", "'Paris'",  "'Sales'", "'zz'",     "'50%'", "'a_b'", "'M'"};
    static const std::vector<std::string> num = {"0",    "1",       "2",    "-1",  "7",    "8",
                                                 "12.5", "2500.10", "3100", "-50", "5000", "1000"};
    static const std::vector<std::string> in = {"0", "1", "2", "3", "-1", "-2", "4", "5", "8", "9", "12"};
    static const std::vector<std::string> date = {"'2019-03-01'", "'2020-07-15'", "'2018-12-31'",
                                                  "'2021-01-01'", "'2000-01-01'"};
    switch (ty) {
    case Ty::Text:
        return text;
    case Ty::Int:
        return in;
    case Ty::Num:
        return num;
    case Ty::Date:
        return date;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// Statements: the text for the engine and the text for SQLite side by side. Tags name the forms a text holds
// ("not like", "correlated", ...); they classify a difference.

struct Text {
    std::string eng, lite;
    std::set<std::string> tags;
    void Add(const Text& t) {
        eng += t.eng;
        lite += t.lite;
        tags.insert(t.tags.begin(), t.tags.end());
    }
    void Add(const std::string& both) {
        eng += both;
        lite += both;
    }
};

// A condition: a leaf (a predicate, written) or AND, OR, NOT over conditions.
struct Cond;
using CondP = std::shared_ptr<Cond>;
struct Cond {
    enum Kind { Leaf, And, Or, Not } kind = Leaf;
    Text leaf;
    bool correlated = false; // names a table of the outer statement
    std::vector<CondP> kids;
};

// Writes a condition; a leaf under NOT gets each of its tags again as "not <tag>", a correlated leaf under
// NOT or OR the tag "correlated under not/or" (under any NOT, also two that cancel: the engine refuses it
// there, and a minimised statement keeps the classification of the form it writes).
void Write(const CondP& c, Text& out, bool negated, bool underOr, bool underNot = false) {
    switch (c->kind) {
    case Cond::Leaf: {
        out.Add(c->leaf);
        if (negated)
            for (const std::string& t : c->leaf.tags)
                out.tags.insert("not " + t);
        if (c->correlated && (underNot || underOr)) out.tags.insert("correlated under not/or");
        return;
    }
    case Cond::Not:
        out.Add("NOT (");
        Write(c->kids[0], out, !negated, underOr, true);
        out.Add(")");
        return;
    case Cond::And:
    case Cond::Or:
        for (size_t i = 0; i < c->kids.size(); i++) {
            if (i > 0) out.Add(c->kind == Cond::And ? " AND " : " OR ");
            out.Add("(");
            Write(c->kids[i], out, negated, underOr || c->kind == Cond::Or, underNot);
            out.Add(")");
        }
        return;
    }
}

struct OrderKey {
    Text text;
    int column = -1; // the output column it sorts by, -1 when it is none of them
    bool desc = false;
};

struct Select {
    bool distinct = false;
    Text items;     // the select list
    int width = 0;  // output columns
    Text from;      // FROM and the join conditions of a comma join (" WHERE a AND ", or "")
    Text joinWhere; // the join conditions of a comma join, ANDed before the condition
    CondP where;    // may be null
    Text groupBy;   // "" or " GROUP BY ..."
    std::vector<OrderKey> order;
    bool loose = false; // which of values equal but for case a row shows is not fixed
};

Text Write(const Select& s) {
    Text t;
    t.Add(s.distinct ? "SELECT DISTINCT " : "SELECT ");
    t.Add(s.items);
    if (!s.from.eng.empty()) t.Add(" FROM ");
    t.Add(s.from);
    if (!s.joinWhere.eng.empty() || s.where) {
        t.Add(" WHERE ");
        t.Add(s.joinWhere);
        if (s.where) {
            if (!s.joinWhere.eng.empty()) t.Add(" AND (");
            Write(s.where, t, false, false);
            if (!s.joinWhere.eng.empty()) t.Add(")");
        }
    }
    t.Add(s.groupBy);
    for (size_t i = 0; i < s.order.size(); i++) {
        t.Add(i == 0 ? " ORDER BY " : ", ");
        t.Add(s.order[i].text);
        if (s.order[i].desc) t.Add(" DESC");
    }
    if (s.distinct) t.tags.insert("distinct");
    return t;
}

struct Stmt {
    enum Kind { Query, Union, Update, Delete, Insert } kind = Query;
    std::vector<Select> members;         // Query: one; Union: two or more; Insert: the SELECT
    std::vector<std::string> unionWords; // " UNION ", " UNION ALL ", ... between members
    std::vector<OrderKey> unionOrder;
    Text head;                        // UPDATE t [a] SET ... / DELETE FROM t [a] / INSERT INTO t (...)
    CondP where;                      // UPDATE, DELETE
    std::vector<std::string> scalars; // SQLite texts of scalar subselects that may give several rows
    bool looseValues = false;         // INSERT ... VALUES: MIN, MAX of texts equal but for case

    Text Written() const {
        Text t;
        if (kind == Update || kind == Delete) {
            t.Add(head);
            if (where) {
                t.Add(" WHERE ");
                Write(where, t, false, false);
            }
            return t;
        }
        if (kind == Insert) t.Add(head);
        for (size_t i = 0; i < members.size(); i++) {
            if (i > 0) {
                t.eng += unionWords[i - 1];
                t.lite += unionWords[i - 1] == " UNION DISTINCT " ? " UNION " : unionWords[i - 1];
                t.tags.insert("union");
            }
            t.Add(Write(members[i]));
        }
        for (size_t i = 0; i < unionOrder.size(); i++) {
            t.Add(i == 0 ? " ORDER BY " : ", ");
            t.Add(unionOrder[i].text);
            if (unionOrder[i].desc) t.Add(" DESC");
        }
        return t;
    }
    bool Changes() const { return kind == Update || kind == Delete || kind == Insert; }
    const std::vector<OrderKey>& Order() const { return kind == Query ? members[0].order : unionOrder; }
    bool Loose() const {
        if (kind == Union) return true;
        return kind == Query && members[0].loose;
    }
    // An INSERT of such a select stores whichever of the values equal but for case its rows show.
    bool LooseTables() const {
        return kind == Insert && (looseValues || (!members.empty() && members[0].loose));
    }
};

// ---------------------------------------------------------------------------------------------------------
// The generator.

struct Ref {
    const TableDef* table;
    std::string name; // the correlation name, or the table's name
};
struct Scope {
    std::vector<Ref> refs;
    const Scope* outer = nullptr;
    bool Has(const std::string& name) const {
        for (const Scope* s = this; s != nullptr; s = s->outer)
            for (const Ref& r : s->refs)
                if (r.name == name) return true;
        return false;
    }
};

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    Stmt Statement() {
        Stmt s;
        int kind = Pick(100);
        scalars_ = &s.scalars;
        if (kind < 50) {
            s.members.push_back(Query());
        } else if (kind < 60) {
            s.kind = Stmt::Union;
            UnionOf(s);
        } else if (kind < 75) {
            s.kind = Stmt::Update;
            Change(s);
        } else if (kind < 87) {
            s.kind = Stmt::Delete;
            Change(s);
        } else if (kind < 95) {
            s.kind = Stmt::Insert;
            InsertSelect(s);
        } else {
            s.kind = Stmt::Insert;
            InsertValues(s);
        }
        return s;
    }

private:
    std::mt19937_64 rng_;
    std::vector<std::string>* scalars_ = nullptr;
    bool snapshot_ = false; // SQLite's subselects of a change read the tables as they were before it
    int aliases_ = 0;
    // In an ON filter every column is qualified: SQLite resolves its names against every table of the FROM,
    // also those joined after it, where another may have the column too.
    bool qualifyAll_ = false;
    bool unionSubselect_ = false; // a subselect of a condition may be a UNION
    bool mustHold_ = true;        // the condition written stands under no NOT and no OR

    int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }
    template <class T> const T& OneOf(const std::vector<T>& v) {
        return v[static_cast<size_t>(Pick(static_cast<int>(v.size())))];
    }

    // A table of FROM: its name (SQLite's subselects of a change read the snapshot) and a correlation name.
    Ref NewRef(const Scope& scope, const TableDef& t, Text& out, bool inner) {
        Ref r{&t, t.name};
        bool alias = Chance(60) || scope.Has(t.name);
        if (alias) r.name = std::string(t.alias) + std::to_string(++aliases_);
        out.eng += t.name;
        out.lite += (inner && snapshot_ ? "snap." : "") + std::string(t.name);
        if (alias) out.Add(" " + r.name);
        return r;
    }

    // A column of the scope, written qualified where another table of it has the same name (or by chance).
    Text ColumnOf(const Scope& scope, const Ref& r, const Column& c, Ty* ty = nullptr) {
        int same = 0;
        for (const Ref& o : scope.refs)
            for (const Column& oc : o.table->cols)
                if (std::string(oc.name) == c.name) same++;
        bool quote = IsKeyword(c.name) || Chance(12);
        std::string name = quote ? "\"" + std::string(c.name) + "\"" : c.name;
        Text t;
        if (same > 1 || Chance(50) || qualifyAll_) {
            t.Add(r.name + "." + name);
            if (quote) t.tags.insert("quoted qualified");
        } else {
            t.Add(name);
            for (const Scope* o = scope.outer; o != nullptr; o = o->outer)
                for (const Ref& outer : o->refs) {
                    for (const Column& oc : outer.table->cols)
                        if (std::string(oc.name) == c.name) t.tags.insert("unqualified inner column");
                    if (r.name != r.table->name && outer.name == outer.table->name)
                        t.tags.insert("unqualified column of a subselect by correlation name");
                }
        }
        if (ty != nullptr) *ty = c.ty;
        return t;
    }
    // A column of the scope (of the type wanted); an empty text when the scope has none.
    Text AnyColumn(const Scope& scope, Ty* ty, const Ty* want = nullptr) {
        std::vector<std::pair<const Ref*, const Column*>> all;
        for (const Ref& r : scope.refs)
            for (const Column& c : r.table->cols)
                if (want == nullptr || c.ty == *want) all.push_back({&r, &c});
        if (all.empty()) return Text();
        const auto& pick = OneOf(all);
        return ColumnOf(scope, *pick.first, *pick.second, ty);
    }

    // A constant for SQLite: '' is NULL; an exact text #'x' and DATE('x') are the text 'x'.
    static std::string Lite(const std::string& literal) {
        if (literal == "''") return "NULL";
        if (literal.rfind("#'", 0) == 0) return literal.substr(1);
        if (literal.rfind("DATE(", 0) == 0) return literal.substr(5, literal.size() - 6);
        return literal;
    }

    // A constant of the type; for a text, sometimes NULL or ''.
    std::string Constant(Ty ty, bool nulls) {
        if (nulls && Chance(6)) return Chance(50) || ty != Ty::Text ? "NULL" : "''";
        std::string value = OneOf(Constants(ty));
        if (ty == Ty::Date && Chance(30)) return "DATE(" + value + ")";
        if (ty == Ty::Text && value.find('%') == std::string::npos && Chance(15)) return "#" + value;
        return value;
    }

    // A comparison of a column with a constant. `=` and `<>` read a `%` of a text as "any ending": an exact
    // text `#'...'` has none, and SQLite is given LIKE for the one with a wildcard.
    Text Comparison(const Scope& scope) {
        Ty ty;
        Text col = AnyColumn(scope, &ty);
        static const std::vector<std::string> ops = {"=", "<>", "!=", "~=", "<", ">", "<=", ">="};
        std::string op = OneOf(ops);
        std::string liteOp = op == "!=" || op == "~=" ? "<>" : op;
        std::string value = Constant(ty, true);
        Text t;
        bool equality = liteOp == "=" || liteOp == "<>";
        if (ty == Ty::Text && equality && Chance(8)) {
            // A lone wildcard: every value matches it, and a NULL neither it nor its negation.
            t.Add(col);
            t.eng += " " + op + " '%'";
            t.lite += liteOp == "=" ? " LIKE '%'" : " NOT LIKE '%'";
            t.tags.insert(liteOp == "=" ? "wildcard =" : "wildcard <>");
            return t;
        }
        if (ty == Ty::Text && equality && value[0] == '\'' && value != "''" && Chance(25)) {
            std::string prefix = value.substr(0, std::min<size_t>(value.size() - 1, 3));
            if (prefix.back() == '\'') prefix.pop_back();
            prefix += "%'";
            t.Add(col);
            t.eng += " " + op + " " + prefix;
            // only `%` is a wildcard of `=`: SQLite's LIKE is given a `_` as a plain character
            std::string pattern;
            for (char ch : prefix)
                pattern += ch == '_' ? std::string("\\_") : std::string(1, ch);
            t.lite += (liteOp == "=" ? " LIKE " : " NOT LIKE ") + pattern + " ESCAPE '\\'";
            t.tags.insert("wildcard =");
            return t;
        }
        if (value.find('%') != std::string::npos && equality) {
            t.Add(col);
            t.eng += " " + op + " #" + value;
            t.lite += " " + liteOp + " " + value;
            return t;
        }
        if (value == "NULL" || value == "''") t.tags.insert("compare null");
        if (value.find('%') != std::string::npos) t.tags.insert("percent text");
        if (Chance(20)) {
            std::string mirrored = op == "<"    ? ">"
                                   : op == ">"  ? "<"
                                   : op == "<=" ? ">="
                                   : op == ">=" ? "<="
                                                : op;
            std::string liteMirrored = liteOp == "<"    ? ">"
                                       : liteOp == ">"  ? "<"
                                       : liteOp == "<=" ? ">="
                                       : liteOp == ">=" ? "<="
                                                        : liteOp;
            t.eng = value + " " + mirrored + " ";
            t.lite = Lite(value) + " " + liteMirrored + " ";
            t.Add(col);
            return t;
        }
        t.Add(col);
        t.eng += " " + op + " " + value;
        t.lite += " " + liteOp + " " + Lite(value);
        if (liteOp == "<>") t.tags.insert("<>");
        return t;
    }

    // Two constants of one type compared: texts ignoring case (one is often the other in another case),
    // numbers by value.
    Text ConstantComparison() {
        static const std::vector<Ty> types = {Ty::Text, Ty::Int, Ty::Num};
        Ty ty = OneOf(types);
        std::string a = Constant(ty, false);
        std::string b = ty == Ty::Num && Chance(30) ? OneOf(Constants(Ty::Int)) : Constant(ty, true);
        if (ty == Ty::Text && Chance(50) && a[0] == '\'') {
            b = a;
            for (char& ch : b)
                ch = static_cast<char>(Chance(50) ? std::toupper(static_cast<unsigned char>(ch))
                                                  : std::tolower(static_cast<unsigned char>(ch)));
        }
        static const std::vector<std::string> ops = {"=", "<>", "!=", "~=", "<", ">", "<=", ">="};
        std::string op = OneOf(ops);
        std::string liteOp = op == "!=" || op == "~=" ? "<>" : op;
        Text t;
        t.eng = a + " " + op + " " + b;
        t.lite = Lite(a) + (ty == Ty::Text ? " COLLATE ZCASE " : " ") + liteOp + " " + Lite(b);
        t.tags.insert("constant comparison");
        return t;
    }

    Text Between(const Scope& scope) {
        Ty ty;
        Text t = AnyColumn(scope, &ty);
        std::string lo = Constant(ty, true), hi = Constant(ty, true);
        if (lo == "''" || hi == "''" || lo == "NULL" || hi == "NULL") t.tags.insert("between null");
        bool no = Chance(35);
        t.eng += (no ? " NOT BETWEEN " : " BETWEEN ") + lo + " AND " + hi;
        t.lite += (no ? " NOT BETWEEN " : " BETWEEN ") + Lite(lo) + " AND " + Lite(hi);
        if (no) t.tags.insert("not between");
        return t;
    }

    // LIKE patterns: `%` any run, `_` one character, `\` before either makes it plain.
    Text Like(const Scope& scope) {
        static const std::vector<std::string> patterns = {
            "'%'",     "'ann%'",  "'%lee'", "'%n L%'", "'ed%'",  "'_d'",   "'E0_'", "'%e%'",  "'fix'",
            "'50\\%'", "'a\\_b'", "'a_b'",  "'%\\%'",  "'O''%'", "'Res%'", "''",    "'%os%'", "'P0%'",
        };
        Ty ty = Ty::Text;
        Text t = AnyColumn(scope, &ty, &ty);
        bool no = Chance(35);
        std::string p = OneOf(patterns);
        t.eng += (no ? " NOT LIKE " : " LIKE ") + p;
        t.lite += (no ? " NOT LIKE " : " LIKE ") + Lite(p) + " ESCAPE '\\'";
        t.tags.insert(no ? "not like" : "like");
        return t;
    }

    Text IsNull(const Scope& scope) {
        Ty ty;
        Text t = AnyColumn(scope, &ty);
        t.Add(Chance(50) ? " IS NULL" : " IS NOT NULL");
        return t;
    }

    // The scope of a subselect within outer over one table (chosen at random) that has a column of type ty,
    // its table reference written into from; returns that table's columns of type ty.
    std::vector<const Column*> InnerScopeOf(const Scope& outer, Ty ty, Scope& inner, Text& from) {
        std::vector<const TableDef*> with;
        for (const TableDef& t : Tables())
            for (const Column& c : t.cols)
                if (c.ty == ty) {
                    with.push_back(&t);
                    break;
                }
        inner.outer = &outer;
        inner.refs.push_back(NewRef(outer, *OneOf(with), from, true));
        std::vector<const Column*> cols;
        for (const Column& c : inner.refs[0].table->cols)
            if (c.ty == ty) cols.push_back(&c);
        return cols;
    }

    // A subselect over one table, its single item of type ty: a column (sometimes DISTINCT) or an aggregate.
    // A correlated one compares a column of its table with one of the outer scope. single: the subselect
    // stands where one value is expected; without an aggregate and correlation its row count is checked.
    Text Subselect(const Scope& outer, Ty ty, bool single, bool* correlated, int depth) {
        Scope inner;
        Text from;
        std::vector<const Column*> cols = InnerScopeOf(outer, ty, inner, from);
        Text item = ColumnOf(inner, inner.refs[0], *OneOf(cols));
        bool aggregate = Chance(single ? 60 : 20);
        Text t;
        t.Add("(SELECT ");
        if (aggregate) {
            static const std::vector<std::string> numeric = {"MAX", "MIN", "SUM", "AVG"};
            static const std::vector<std::string> any = {"MAX", "MIN"};
            std::string f = ty == Ty::Int || ty == Ty::Num ? OneOf(numeric) : OneOf(any);
            if (f == "AVG" || f == "SUM") {
                if (ty == Ty::Int && f == "AVG") f = "MAX";
            }
            t.Add(f + "(");
            t.Add(item);
            t.Add(")");
            t.tags.insert("aggregate subselect");
        } else {
            if (Chance(20)) t.Add("DISTINCT ");
            t.Add(item);
        }
        t.Add(" FROM ");
        t.Add(from);
        CondP c = depth > 0 && Chance(60) ? Condition(inner, depth - 1) : nullptr;
        *correlated = false;
        Text link;
        // Correlated forms the engine refuses by name (under NOT or OR, selecting an aggregate in a
        // condition) are written now and then, so that most statements ask for answers.
        int correlate = single && !aggregate ? 0 : 35;
        if (unionSubselect_ && (!mustHold_ || aggregate)) correlate = std::min(correlate, 4);
        if (!outer.refs.empty() && Chance(correlate)) {
            for (int tries = 0; tries < 20 && !*correlated; tries++) {
                const JoinPair& j = OneOf(kJoins);
                const Ref& o = OneOf(outer.refs);
                auto col = [](const TableDef& t, const char* n) -> const Column* {
                    for (const Column& c2 : t.cols)
                        if (std::string(c2.name) == n) return &c2;
                    return nullptr;
                };
                const char *ic = nullptr, *oc = nullptr;
                if (std::string(j.a) == inner.refs[0].table->name && std::string(j.b) == o.table->name)
                    ic = j.ac, oc = j.bc;
                else if (std::string(j.b) == inner.refs[0].table->name && std::string(j.a) == o.table->name)
                    ic = j.bc, oc = j.ac;
                if (ic == nullptr) continue;
                std::string q = IsKeyword(oc) ? "\"" + std::string(oc) + "\"" : oc;
                std::string name = col(*inner.refs[0].table, ic)->name;
                if (IsKeyword(name)) name = "\"" + name + "\"";
                if (IsKeyword(oc) || IsKeyword(name)) t.tags.insert("quoted qualified");
                link.Add(inner.refs[0].name + "." + name + " = " + o.name + "." + q);
                if (IsKeyword(ic) || IsKeyword(oc)) link.tags.insert("quoted qualified");
                *correlated = true;
            }
        }
        if (*correlated || c) {
            t.Add(" WHERE ");
            if (*correlated) t.Add(link);
            if (*correlated && c) t.Add(" AND ");
            if (c) {
                t.Add("(");
                Write(c, t, false, false);
                t.Add(")");
            }
        }
        bool united = false;
        if (!*correlated && unionSubselect_ && Chance(20)) {
            // A UNION as the subselect of a condition: another member over a table, or one of constants.
            t.Add(Chance(50) ? " UNION ALL " : " UNION ");
            t.tags.insert("union subselect");
            united = true;
            if (ty != Ty::Date && Chance(40)) {
                t.Add(ConstantMember(ty));
            } else {
                Text member = MemberOf(outer, ty, depth);
                t.Add(member);
            }
        }
        t.Add(")");
        if (*correlated) {
            t.tags.insert("correlated");
            if (item.eng.find('.') == std::string::npos) t.tags.insert("correlated, unqualified item");
            if (outer.refs.size() > 1) t.tags.insert("correlated, outer of several tables");
            if (c && t.eng.find("(SELECT", 1) != std::string::npos)
                t.tags.insert("subselect in correlated subselect");
        }
        if (single && (!aggregate || united) && !*correlated) scalars_->push_back(t.lite);
        if (!outer.refs.empty() && inner.refs[0].table->name == outer.refs[0].table->name)
            t.tags.insert("same table");
        return t;
    }

    // A constant for SQLite's select list: a text compares ignoring case there too (a compound SELECT
    // compares its rows by the collation of the column), so it takes the collation of the text columns.
    std::string LiteItem(const std::string& literal, Ty ty) {
        std::string lite = Lite(literal);
        if (ty == Ty::Text && lite != "NULL") lite = "(" + lite + " COLLATE ZCASE)";
        return lite;
    }

    // SELECT of one constant of the type (never a date: its text differs between the two).
    Text ConstantMember(Ty ty) {
        std::string value = Constant(ty, true);
        Text t;
        t.eng = "SELECT " + value;
        t.lite = "SELECT " + LiteItem(value, ty);
        t.tags.insert("constant member");
        return t;
    }

    // SELECT of one column of the type over one table, with or without a condition.
    Text MemberOf(const Scope& outer, Ty ty, int depth) {
        Scope inner;
        Text from;
        std::vector<const Column*> cols = InnerScopeOf(outer, ty, inner, from);
        // Qualified: an unqualified name could be read as the outer table's by SQLite.
        const Column& c = *OneOf(cols);
        Text t;
        t.Add("SELECT " + inner.refs[0].name + "." +
              (IsKeyword(c.name) ? "\"" + std::string(c.name) + "\"" : c.name));
        t.Add(" FROM ");
        t.Add(from);
        if (depth > 0 && Chance(60)) {
            CondP cond = Condition(inner, -1);
            t.Add(" WHERE ");
            Write(cond, t, false, false);
        }
        return t;
    }

    Text InSubselect(const Scope& scope, bool* correlated, int depth) {
        Ty ty;
        Text t = AnyColumn(scope, &ty);
        t.Add(" IN ");
        unionSubselect_ = true;
        Text sub = Subselect(scope, ty, false, correlated, depth);
        unionSubselect_ = false;
        if (sub.tags.count("aggregate subselect") > 0) t.tags.insert("aggregate subselect in condition");
        t.Add(sub);
        t.tags.insert("in subselect");
        return t;
    }

    Text CompareSubselect(const Scope& scope, bool* correlated, int depth) {
        Ty ty;
        Text t = AnyColumn(scope, &ty);
        static const std::vector<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
        std::string op = OneOf(ops);
        t.Add(" " + op + " ");
        unionSubselect_ = true;
        Text sub = Subselect(scope, ty, true, correlated, depth);
        unionSubselect_ = false;
        if (sub.tags.count("aggregate subselect") > 0) t.tags.insert("aggregate subselect in condition");
        t.Add(sub);
        t.tags.insert(op == "<>" ? "<> subselect" : "compare subselect");
        return t;
    }

    CondP Leaf(const Scope& scope, int depth) {
        auto c = std::make_shared<Cond>();
        int k = Pick(100);
        if (k < 2) { // a double-quoted text that names no column stays a text
            c->leaf.eng = "\"zz\" = 'zz'";
            c->leaf.lite = "'zz' = 'zz'";
            c->leaf.tags.insert("constant condition");
        } else if (k < 5) {
            c->leaf = ConstantComparison();
        } else if (k < 35)
            c->leaf = Comparison(scope);
        else if (k < 45)
            c->leaf = Between(scope);
        else if (k < 60)
            c->leaf = Like(scope);
        else if (k < 70)
            c->leaf = IsNull(scope);
        else if (k < 85 && depth >= 0)
            c->leaf = InSubselect(scope, &c->correlated, std::min(depth, 1));
        else if (depth >= 0)
            c->leaf = CompareSubselect(scope, &c->correlated, std::min(depth, 1));
        else
            c->leaf = Comparison(scope);
        return c;
    }

    // A condition of up to depth levels of AND, OR and NOT over the scope.
    CondP Condition(const Scope& scope, int depth) {
        if (depth <= 0 || Chance(35)) return Leaf(scope, depth);
        auto c = std::make_shared<Cond>();
        int k = Pick(100);
        const bool mustHold = mustHold_;
        if (k < 20) {
            c->kind = Cond::Not;
            mustHold_ = false;
            c->kids.push_back(Condition(scope, depth - 1));
            mustHold_ = mustHold;
            return c;
        }
        c->kind = k < 60 ? Cond::And : Cond::Or;
        if (c->kind == Cond::Or) mustHold_ = false;
        int n = 2 + Pick(2);
        for (int i = 0; i < n; i++)
            c->kids.push_back(Condition(scope, depth - 1));
        mustHold_ = mustHold;
        return c;
    }

    // FROM: one table, a comma join with its join conditions, or a chain of JOINs (ON with one or more
    // terms, USING, NATURAL; INNER, LEFT, RIGHT).
    void From(Select& s, Scope& scope) {
        int k = Pick(100);
        const TableDef& first = OneOf(Tables());
        scope.refs.push_back(NewRef(scope, first, s.from, false));
        if (k < 50) return;
        int joins = 1 + (Chance(30) ? 1 : 0);
        bool comma = k < 65;
        for (int i = 0; i < joins; i++) {
            // a table that joins one of those before it
            std::vector<std::pair<JoinPair, size_t>> ways; // the pair oriented (a = earlier), the earlier ref
            const TableDef& next = OneOf(Tables());
            for (size_t r = 0; r < scope.refs.size(); r++)
                for (const JoinPair& j : kJoins) {
                    if (std::string(j.a) == scope.refs[r].table->name && std::string(j.b) == next.name)
                        ways.push_back({j, r});
                    else if (std::string(j.b) == scope.refs[r].table->name && std::string(j.a) == next.name)
                        ways.push_back({JoinPair{j.b, j.bc, j.a, j.ac}, r});
                }
            if (ways.empty()) continue;
            Text nextFrom;
            Ref ref = NewRef(scope, next, nextFrom, false);
            auto term = [&](const std::pair<JoinPair, size_t>& w) {
                Text t;
                const Ref& a = scope.refs[w.second];
                t.Add(a.name + "." +
                      (IsKeyword(w.first.ac) ? "\"" + std::string(w.first.ac) + "\"" : w.first.ac));
                t.Add(" = " + ref.name + "." +
                      (IsKeyword(w.first.bc) ? "\"" + std::string(w.first.bc) + "\"" : w.first.bc));
                if (IsKeyword(w.first.ac) || IsKeyword(w.first.bc)) t.tags.insert("quoted qualified");
                return t;
            };
            if (comma) {
                s.from.Add(", ");
                s.from.Add(nextFrom);
                if (!s.joinWhere.eng.empty()) s.joinWhere.Add(" AND ");
                s.joinWhere.Add(term(OneOf(ways)));
                scope.refs.push_back(ref);
                s.from.tags.insert("comma join");
                continue;
            }
            static const std::vector<std::string> kinds = {" JOIN ",       " INNER JOIN ",
                                                           " LEFT JOIN ",  " LEFT OUTER JOIN ",
                                                           " RIGHT JOIN ", " RIGHT OUTER JOIN "};
            std::string kind = OneOf(kinds);
            bool outer = kind.find("LEFT") != std::string::npos || kind.find("RIGHT") != std::string::npos;
            if (outer) s.from.tags.insert("outer join");
            if (i > 0) s.from.tags.insert("join chain");
            // USING and NATURAL over the first two tables only: later, a common column may be in several.
            std::vector<std::string> common;
            if (i == 0 && first.name != std::string(next.name))
                for (const Column& a : first.cols)
                    for (const Column& b : next.cols)
                        if (std::string(a.name) == b.name) common.push_back(a.name);
            // SQLite is given USING and NATURAL as the ON they stand for: the same rows for the qualified
            // columns the generator writes, where SQLite 3.40 gives the common column of the NULL side of a
            // RIGHT JOIN ... USING a value (the standard: NULL).
            auto on = [&](const std::vector<std::string>& use) {
                std::string text;
                for (size_t u = 0; u < use.size(); u++)
                    text += (u > 0 ? " AND " : " ON ") + scope.refs[0].name + "." + use[u] + " = " +
                            ref.name + "." + use[u];
                return text;
            };
            int spec = common.empty() ? 0 : Pick(3);
            if (spec == 2) {
                s.from.eng += " NATURAL" + kind + nextFrom.eng;
                s.from.lite += kind + nextFrom.lite + on(common);
                s.from.tags.insert(common.size() > 1 ? "natural, several columns" : "natural");
            } else if (spec == 1) {
                std::vector<std::string> use = common;
                if (use.size() > 1 && Chance(50)) use.resize(1);
                s.from.eng += kind + nextFrom.eng + " USING (";
                for (size_t u = 0; u < use.size(); u++)
                    s.from.eng += (u > 0 ? ", " : "") + use[u];
                s.from.eng += ")";
                s.from.lite += kind + nextFrom.lite + on(use);
                if (use.size() > 1) s.from.tags.insert("using several columns");
            } else {
                s.from.Add(kind);
                s.from.Add(nextFrom);
                s.from.Add(" ON ");
                scope.refs.push_back(ref);
                s.from.Add(term(OneOf(ways)));
                int extra = Chance(40) ? 1 + Pick(2) : 0;
                for (int e = 0; e < extra; e++) {
                    s.from.Add(" AND ");
                    if (Chance(40)) {
                        Text t = term(OneOf(ways));
                        static const std::vector<std::string> ops = {" = ", " <> ", " < ", " >= "};
                        std::string op = OneOf(ops);
                        t.eng.replace(t.eng.find(" = "), 3, op);
                        t.lite.replace(t.lite.find(" = "), 3, op);
                        s.from.Add(t);
                        s.from.tags.insert("on several joins");
                    } else {
                        Text f;
                        int k2 = Pick(4);
                        qualifyAll_ = true;
                        f = k2 == 0   ? Comparison(scope)
                            : k2 == 1 ? Between(scope)
                            : k2 == 2 ? Like(scope)
                                      : IsNull(scope);
                        qualifyAll_ = false;
                        s.from.Add(f);
                        s.from.tags.insert("on filter");
                    }
                }
                continue;
            }
            scope.refs.push_back(ref);
        }
        if (SelfJoinByName(scope)) s.from.tags.insert("self join by table name");
    }

    // A table twice in FROM, once by its own name.
    static bool SelfJoinByName(const Scope& scope) {
        for (const Ref& a : scope.refs)
            for (const Ref& b : scope.refs)
                if (&a != &b && a.table == b.table && a.name == a.table->name) return true;
        return false;
    }

    // Output columns of `*` and `t.*`: NATURAL and USING show a common column once.
    static int StarWidth(const Scope& scope) {
        int n = 0;
        for (const Ref& r : scope.refs)
            n += static_cast<int>(r.table->cols.size());
        return n;
    }

    // The select list of a plain query.
    void Items(Select& s, const Scope& scope, std::vector<std::pair<std::string, int>>& columns) {
        if (Chance(12)) {
            // `*` gives every column of every table, a common column of NATURAL and USING too (docs/sql.md,
            // SELECT; kDocumentedAnswers): SQLite is given each table's t.*.
            s.items.eng += "*";
            for (size_t i = 0; i < scope.refs.size(); i++)
                s.items.lite += (i > 0 ? ", " : "") + scope.refs[i].name + ".*";
            s.width = StarWidth(scope);
            s.items.tags.insert("star");
            if (s.from.eng.find("NATURAL") != std::string::npos ||
                s.from.eng.find("USING") != std::string::npos)
                s.items.tags.insert("star over natural or using");
            return;
        }
        int n = 1 + Pick(4);
        for (int i = 0; i < n; i++) {
            if (i > 0) s.items.Add(", ");
            int k = Pick(100);
            if (k < 12) {
                const Ref& r = OneOf(scope.refs);
                s.items.Add(r.name + ".*");
                s.width += static_cast<int>(r.table->cols.size());
                s.items.tags.insert("t.*");
            } else if (k < 17 && !s.distinct) {
                s.items.Add(Chance(50) ? "'k'" : "7");
                s.width++;
            } else if (k < 22 && !s.distinct) {
                bool correlated = false;
                Ty ty = Chance(50) ? Ty::Num : Ty::Text;
                Text sub = Subselect(scope, ty, true, &correlated, 0);
                s.items.Add(sub);
                s.items.tags.insert(correlated ? "correlated item" : "scalar item");
                if (ty == Ty::Text) s.loose = true; // MIN, MAX of texts equal but for case
                s.width++;
            } else {
                Text c = AnyColumn(scope, nullptr);
                columns.push_back({c.eng, s.width});
                s.items.Add(c);
                if (Chance(10))
                    s.items.Add(Chance(50) ? " AS A" + std::to_string(i)
                                           : " AS 'a " + std::to_string(i) + "'");
                s.width++;
            }
        }
    }

    // ORDER BY keys: a position, a column of the select list, or now and then one that is not in it.
    std::vector<OrderKey> OrderBy(int width, const std::vector<std::pair<std::string, int>>& columns,
                                  const Scope* scope) {
        std::vector<OrderKey> keys;
        int n = 1 + Pick(2);
        for (int i = 0; i < n; i++) {
            OrderKey k;
            k.desc = Chance(40);
            if (!columns.empty() && Chance(50)) {
                const auto& c = OneOf(columns);
                k.text.Add(c.first);
                k.column = c.second;
            } else if (scope != nullptr && Chance(15)) {
                k.text = AnyColumn(*scope, nullptr);
                k.text.tags.insert("order by hidden column");
            } else {
                k.column = Pick(width);
                k.text.Add(std::to_string(k.column + 1));
            }
            keys.push_back(k);
        }
        return keys;
    }

    Select Query() {
        Select s;
        if (Chance(2)) { // without tables: one row of constants
            s.items.Add("'k', 7, -3");
            s.width = 3;
            return s;
        }
        Scope scope;
        From(s, scope);
        s.distinct = Chance(15);
        std::vector<std::pair<std::string, int>> columns;
        int k = Pick(100);
        if (k < 15 && !s.distinct) {
            Grouped(s, scope, columns);
        } else {
            Items(s, scope, columns);
        }
        if (Chance(65)) s.where = Condition(scope, 1 + Pick(3));
        if (Chance(40))
            s.order = OrderBy(s.width, columns, s.distinct || !s.groupBy.eng.empty() ? nullptr : &scope);
        if (s.distinct) s.loose = true;
        return s;
    }

    // GROUP BY columns with aggregates over each group, or aggregates over all rows.
    void Grouped(Select& s, const Scope& scope, std::vector<std::pair<std::string, int>>& columns) {
        std::vector<Text> groups;
        if (Chance(75)) {
            int g = 1 + Pick(2);
            for (int i = 0; i < g; i++)
                groups.push_back(AnyColumn(scope, nullptr));
        }
        for (const Text& g : groups) {
            if (Chance(85)) {
                if (s.width > 0) s.items.Add(", ");
                s.items.Add(g);
                columns.push_back({g.eng, s.width});
                s.width++;
            }
        }
        int a = 1 + Pick(3);
        for (int i = 0; i < a; i++) {
            if (s.width > 0) s.items.Add(", ");
            Ty ty;
            int k = Pick(7);
            if (k == 0) {
                s.items.Add("COUNT(*)");
            } else {
                Text c = AnyColumn(scope, &ty);
                static const std::vector<std::string> numeric = {"SUM", "AVG", "MIN", "MAX", "COUNT"};
                static const std::vector<std::string> other = {"MIN", "MAX", "COUNT"};
                std::string f = ty == Ty::Int || ty == Ty::Num ? OneOf(numeric) : OneOf(other);
                bool distinct = f == "COUNT" && Chance(40);
                s.items.Add(f + (distinct ? "(DISTINCT " : "("));
                s.items.Add(c);
                s.items.Add(")");
                if (f == "MIN" || f == "MAX") s.loose = true;
            }
            s.width++;
        }
        s.items.tags.insert(groups.empty() ? "aggregate" : "group by");
        if (!groups.empty()) {
            s.loose = true;
            s.groupBy.Add(" GROUP BY ");
            for (size_t i = 0; i < groups.size(); i++) {
                if (i > 0) s.groupBy.Add(", ");
                s.groupBy.Add(groups[i]);
            }
        }
    }

    // UNION of two or three queries over one table each, with columns of the same types.
    void UnionOf(Stmt& st) {
        int width = 1 + Pick(3);
        std::vector<Ty> types;
        for (int i = 0; i < width; i++)
            types.push_back(Chance(50) ? Ty::Text : Ty::Int);
        int members = 2 + (Chance(20) ? 1 : 0);
        static const std::vector<std::string> words = {" UNION ", " UNION ALL ", " UNION DISTINCT "};
        for (int m = 0; m < members; m++) {
            Select s;
            if (Chance(20)) {
                // A member without tables: one row of constants.
                for (int i = 0; i < width; i++) {
                    std::string value = Constant(types[static_cast<size_t>(i)], true);
                    if (i > 0) s.items.Add(", ");
                    s.items.eng += value;
                    s.items.lite += LiteItem(value, types[static_cast<size_t>(i)]);
                }
                s.items.tags.insert("constant member");
                s.width = width;
                st.members.push_back(s);
                if (m > 0) st.unionWords.push_back(OneOf(words));
                continue;
            }
            Scope scope;
            scope.refs.push_back(NewRef(scope, OneOf(Tables()), s.from, false));
            for (int i = 0; i < width; i++) {
                if (i > 0) s.items.Add(", ");
                s.items.Add(AnyColumn(scope, nullptr, &types[static_cast<size_t>(i)]));
            }
            s.width = width;
            if (Chance(70)) s.where = Condition(scope, 1 + Pick(2));
            st.members.push_back(s);
            if (m > 0) st.unionWords.push_back(OneOf(words));
        }
        if (Chance(50)) st.unionOrder = OrderBy(width, {}, nullptr);
    }

    // UPDATE and DELETE of one table, with or without a correlation name; SET takes constants and scalar
    // subselects (correlated ones with an aggregate). SQLite would let a subselect of a change read rows the
    // change already made (it changes row by row); the standard has every subselect read the table as it was
    // before the statement, so SQLite's subselects read a snapshot of the tables taken before the change.
    void Change(Stmt& st) {
        snapshot_ = true;
        Scope scope;
        const TableDef& t = OneOf(Tables());
        Ref r{&t, t.name};
        if (Chance(40)) r.name = std::string(t.alias) + std::to_string(++aliases_);
        scope.refs.push_back(r);
        if (st.kind == Stmt::Update) {
            st.head.Add("UPDATE " + std::string(t.name));
            if (r.name != t.name) {
                st.head.eng += " " + r.name;
                st.head.lite += " AS " + r.name;
            }
            st.head.Add(" SET ");
            int n = 1 + (Chance(30) ? 1 : 0);
            std::set<std::string> done;
            for (int i = 0; i < n; i++) {
                const Column& c = OneOf(t.cols);
                if (!done.insert(c.name).second) continue;
                if (i > 0 && done.size() > 1) st.head.Add(", ");
                st.head.Add(IsKeyword(c.name) || Chance(10) ? "\"" + std::string(c.name) + "\""
                                                            : std::string(c.name));
                st.head.Add(" = ");
                if (Chance(30)) {
                    bool correlated = false;
                    Text sub = Subselect(scope, c.ty == Ty::Date ? Ty::Date : c.ty, true, &correlated, 1);
                    st.head.Add(sub);
                    st.head.tags.insert("set subselect");
                } else {
                    std::string v = Constant(c.ty, true);
                    if (c.ty == Ty::Int && Chance(20)) v = "-" + OneOf(Constants(Ty::Int));
                    if (v == "--1" || v == "--2") v = "-3";
                    st.head.eng += v;
                    st.head.lite += Lite(v);
                }
            }
        } else {
            st.head.Add("DELETE FROM " + std::string(t.name));
            if (r.name != t.name) {
                st.head.eng += " " + r.name;
                st.head.lite += " AS " + r.name;
            }
        }
        if (Chance(85)) st.where = Condition(scope, 1 + Pick(3));
        if (Chance(4)) {
            // A column qualified by a table the statement does not have: refused by both.
            const TableDef* other = &OneOf(Tables());
            while (other == &t)
                other = &OneOf(Tables());
            auto absent = std::make_shared<Cond>();
            const std::string value = Constant(other->cols[1].ty, false);
            absent->leaf.Add(std::string(other->name) + "." + other->cols[1].name + " = ");
            absent->leaf.eng += value;
            absent->leaf.lite += Lite(value);
            absent->leaf.tags.insert("absent qualifier");
            if (st.where) {
                auto both = std::make_shared<Cond>();
                both->kind = Cond::And;
                both->kids = {st.where, absent};
                st.where = both;
            } else {
                st.where = absent;
            }
        }
        snapshot_ = false;
    }

    // INSERT INTO t (columns) VALUES (...): constants and scalar subselects of the columns' types, some of
    // them giving no row or NULL.
    void InsertValues(Stmt& st) {
        snapshot_ = true;
        const TableDef& t = OneOf(Tables());
        Scope none;
        Text columns, values;
        int n = 0;
        for (const Column& c : t.cols) {
            if (n > 0 && Chance(40)) continue;
            if (n++ > 0) {
                columns.Add(", ");
                values.Add(", ");
            }
            columns.Add(IsKeyword(c.name) ? "\"" + std::string(c.name) + "\"" : std::string(c.name));
            if (Chance(50)) {
                bool correlated = false;
                Ty ty = c.ty == Ty::Num && Chance(30) ? Ty::Int : c.ty;
                values.Add(Subselect(none, ty, true, &correlated, 1));
                values.tags.insert("values subselect");
            } else {
                std::string v = Constant(c.ty, true);
                values.eng += v;
                values.lite += Lite(v);
            }
        }
        st.head.Add("INSERT INTO " + std::string(t.name) + " (");
        st.head.Add(columns);
        st.head.Add(") VALUES (");
        st.head.Add(values);
        st.head.Add(")");
        st.looseValues = true;
        snapshot_ = false;
    }

    // INSERT INTO t (columns) SELECT ... with items of the columns' types (or t's own rows, without a list).
    void InsertSelect(Stmt& st) {
        snapshot_ = true;
        const TableDef& t = OneOf(Tables());
        Select s;
        Scope scope;
        if (Chance(25)) {
            st.head.Add("INSERT INTO " + std::string(t.name) + " ");
            scope.refs.push_back(NewRef(scope, t, s.from, true));
            s.items.Add(Chance(50) ? "*" : scope.refs[0].name + ".*");
        } else {
            From(s, scope);
            st.head.Add("INSERT INTO " + std::string(t.name) + " (");
            int n = 0;
            for (const Column& c : t.cols) {
                Ty want = c.ty == Ty::Num && Chance(50) ? Ty::Int : c.ty;
                Text item = AnyColumn(scope, nullptr, &want);
                if (item.eng.empty() || (n > 0 && Chance(50))) continue;
                if (n++ > 0) {
                    st.head.Add(", ");
                    s.items.Add(", ");
                }
                st.head.Add(IsKeyword(c.name) ? "\"" + std::string(c.name) + "\"" : std::string(c.name));
                s.items.Add(item);
            }
            st.head.Add(") ");
            s.distinct = Chance(15);
            s.loose = s.distinct;
        }
        // SQLite's FROM of the INSERT's SELECT reads the main tables (the same rows as the snapshot: it was
        // just taken); its own text stays, since an ON's terms are written for each side apart (`~=`).
        for (size_t at = s.from.lite.find("snap."); at != std::string::npos;
             at = s.from.lite.find("snap.", at))
            s.from.lite.erase(at, 5);
        if (Chance(70)) s.where = Condition(scope, 1 + Pick(2));
        st.members.push_back(s);
        snapshot_ = false;
    }
};

// ---------------------------------------------------------------------------------------------------------
// The runner: one statement through the engine and through SQLite.

struct Answer {
    bool refused = false;
    std::string message;
    long count = -1; // rows inserted, changed, deleted
    std::vector<std::vector<std::string>> rows;
    // The kind of value of each column ("number", "date", "text"): the engine's by the column's type;
    // SQLite's by each value that is not NULL (a column whose values are of several kinds holds each).
    std::vector<std::set<std::string>> kinds;
};

// The kind of value of a column type of the engine's result description.
std::string KindOfType(const std::string& type) {
    if (type == "INTEGER" || type == "NUMERIC") return "number";
    if (type == "DATE") return "date";
    if (type == "TIME") return "time";
    return "text";
}

// The kind of a text SQLite gives: a date is a text of the form YYYY-MM-DD (no text of the fixture is one).
std::string KindOfText(const std::string& v) {
    if (v.size() == 10 && v[4] == '-' && v[7] == '-') {
        bool digits = true;
        for (size_t i = 0; i < v.size(); i++)
            if (i != 4 && i != 7) digits = digits && std::isdigit(static_cast<unsigned char>(v[i])) != 0;
        if (digits) return "date";
    }
    return "text";
}

std::string Unescape(std::string s) {
    static const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& e : entities)
        for (size_t at; (at = s.find(e.first)) != std::string::npos;)
            s.replace(at, e.first.size(), e.second);
    return s;
}

Answer EngineAnswer(const std::string& reply) {
    Answer a;
    if (reply.find("<Fault ") != std::string::npos) {
        a.refused = true;
        a.message = Unescape(ParseFault(reply).text);
    } else if (reply.find("columnLabel=\"Row Count\"") != std::string::npos) {
        a.count = std::atol(Rows(reply)[0][0].c_str());
    } else {
        a.rows = Rows(reply);
        for (auto& row : a.rows)
            for (auto& cell : row)
                cell = Unescape(cell);
        const std::string key = "columnType=\"";
        for (size_t at = reply.find(key); at != std::string::npos; at = reply.find(key, at)) {
            at += key.size();
            a.kinds.push_back({KindOfType(reply.substr(at, reply.find('"', at) - at))});
        }
    }
    return a;
}

class Lite {
public:
    Lite() {
        sqlite3_open(":memory:", &db_);
        sqlite3_create_collation(db_, "ZCASE", SQLITE_UTF8, nullptr, &Collate);
        Exec("ATTACH ':memory:' AS snap");
        for (const char* schema : {"main", "snap"})
            for (const TableDef& t : Tables()) {
                std::string sql = std::string("CREATE TABLE ") + schema + "." + t.name + " (";
                for (size_t i = 0; i < t.cols.size(); i++) {
                    const Column& c = t.cols[i];
                    sql += (i > 0 ? ", \"" : "\"") + std::string(c.name) + "\" ";
                    sql += c.ty == Ty::Int ? "INTEGER" : c.ty == Ty::Num ? "NUMERIC" : "TEXT COLLATE ZCASE";
                }
                Exec(sql + ")");
            }
    }
    ~Lite() { sqlite3_close(db_); }
    Lite(const Lite&) = delete;
    Lite& operator=(const Lite&) = delete;

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << "SQLite: " << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }

    Answer Run(const std::string& sql) {
        Answer a;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            a.refused = true;
            a.message = sqlite3_errmsg(db_);
            return a;
        }
        int rc;
        int columns = sqlite3_column_count(st);
        a.kinds.resize(static_cast<size_t>(columns));
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < columns; i++) {
                const int type = sqlite3_column_type(st, i);
                const unsigned char* v = sqlite3_column_text(st, i);
                row.push_back(v == nullptr ? "" : reinterpret_cast<const char*>(v));
                if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
                    a.kinds[static_cast<size_t>(i)].insert("number");
                else if (type == SQLITE_TEXT && !row.back().empty())
                    a.kinds[static_cast<size_t>(i)].insert(KindOfText(row.back()));
            }
            a.rows.push_back(row);
        }
        if (rc != SQLITE_DONE) {
            a.refused = true;
            a.message = sqlite3_errmsg(db_);
        } else if (columns == 0) {
            a.count = sqlite3_changes(db_);
        }
        sqlite3_finalize(st);
        return a;
    }

    // Loads the fixture ('' as NULL) into main or snap.
    void Load(const char* schema) {
        for (const TableDef& t : Tables()) {
            Exec(std::string("DELETE FROM ") + schema + "." + t.name);
            for (const auto& row : t.rows) {
                std::string sql = std::string("INSERT INTO ") + schema + "." + t.name + " VALUES (";
                for (size_t i = 0; i < row.size(); i++)
                    sql += (i > 0 ? ", " : "") + (std::string(row[i]) == "''" ? std::string("NULL") : row[i]);
                Exec(sql + ")");
            }
        }
    }

private:
    // Texts compare ignoring case as the engine's do: folded to upper case, so that `_` (between the
    // upper and the lower letters) sorts after every letter, where SQLite's NOCASE (folding to lower
    // case) puts it before them.
    static int Collate(void*, int na, const void* a, int nb, const void* b) {
        const auto* x = static_cast<const unsigned char*>(a);
        const auto* y = static_cast<const unsigned char*>(b);
        for (int i = 0; i < na && i < nb; i++) {
            int cx = std::toupper(x[i]), cy = std::toupper(y[i]);
            if (cx != cy) return cx < cy ? -1 : 1;
        }
        return na < nb ? -1 : na > nb ? 1 : 0;
    }

    sqlite3* db_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------------
// The comparator.

bool Number(const std::string& s, double* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    return end != nullptr && *end == '\0';
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A value as compared: numbers by their value, texts as written (ignoring case where loose).
std::string Canonical(const std::string& v, bool loose) {
    double d;
    if (Number(v, &d)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.9g", d == 0 ? 0.0 : d);
        return buffer;
    }
    return loose ? Upper(v) : v;
}

using Rows_ = std::vector<std::vector<std::string>>;

Rows_ Sorted(Rows_ rows, bool loose) {
    for (auto& row : rows)
        for (auto& cell : row)
            cell = Canonical(cell, loose);
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool TablesDiffer(const std::vector<Rows_>& a, const std::vector<Rows_>& b, bool loose) {
    if (!loose) return a != b;
    if (a.size() != b.size()) return true;
    for (size_t i = 0; i < a.size(); i++)
        if (Sorted(a[i], true) != Sorted(b[i], true)) return true;
    return false;
}

// -1, 0, 1: NULL ("") first, numbers by value, texts ignoring case.
int CompareKey(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : a.empty() ? -1 : 1;
    double x, y;
    if (Number(a, &x) && Number(b, &y)) return x < y ? -1 : x > y ? 1 : 0;
    std::string la = Upper(a), lb = Upper(b);
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// The engine's rows are in the order the keys ask for (where every key is an output column).
bool InOrder(const Rows_& rows, const std::vector<OrderKey>& keys) {
    for (const OrderKey& k : keys)
        if (k.column < 0) return true;
    for (size_t i = 1; i < rows.size(); i++)
        for (const OrderKey& k : keys) {
            size_t c = static_cast<size_t>(k.column);
            if (c >= rows[i].size()) return false;
            int order = CompareKey(rows[i - 1][c], rows[i][c]);
            if (k.desc) order = -order;
            if (order < 0) break;
            if (order > 0) return false;
        }
    return true;
}

// Every column the engine describes as of one kind holds values of that kind alone in SQLite's answer
// (NULLs aside).
bool KindsAgree(const Answer& eng, const Answer& lite) {
    if (eng.rows.empty()) return true;
    if (eng.kinds.size() != lite.kinds.size()) return false;
    for (size_t i = 0; i < eng.kinds.size(); i++)
        if (!lite.kinds[i].empty() && lite.kinds[i] != eng.kinds[i]) return false;
    return true;
}

std::string ShowKinds(const Answer& a) {
    std::string s;
    for (const auto& kinds : a.kinds) {
        s += s.empty() ? "" : " | ";
        std::string one;
        for (const std::string& k : kinds)
            one += (one.empty() ? "" : "/") + k;
        s += one.empty() ? "-" : one;
    }
    return s;
}

// The engine's refusals docs/sql.md documents under its limits, by name: a statement with the tag that is
// refused with a text that begins with the message is answered as documented.
struct Documented {
    const char* name;
    const char* where; // the line of docs/sql.md
    const char* tag;
    const char* message;
};
const std::vector<Documented> kDocumented = {
    {"correlated subselect under NOT or OR",
     "docs/sql.md, Conditions: \"A subselect that names a table of the outer SELECT ... under NOT or OR it "
     "is "
     "refused\"",
     "correlated under not/or",
     "A subselect that names a table of the outer SELECT cannot stand under NOT or OR."},
    {"a correlated subselect with UNION",
     "docs/sql.md, Refusals: \"a subselect naming the outer table, with UNION\"", "correlated",
     "A correlated subselect with UNION is not supported in a condition."},
    {"UPDATE's scalar subselect without a row",
     "docs/sql.md, Refusals: \"`UPDATE T SET C = (SELECT ...)` where the subselect yields no row\"",
     "set subselect", "The subselect for column \""},
    {"correlated subselect that selects an aggregate",
     "docs/sql.md, Refusals: \"a subselect naming the outer table that selects an aggregate, in a "
     "condition\"",
     "aggregate subselect in condition",
     "A correlated subselect that selects an aggregate is not supported in a condition."},
    {"correlated subselect naming another outer table",
     "docs/sql.md, Refusals: \"a subselect naming a table of the outer SELECT other than the one of the "
     "column "
     "before `IN` or the operator\"",
     "correlated, outer of several tables",
     "A correlated subselect that names an outer table other than the one of the column before its operator "
     "is not supported."},
    {"a correlated subselect as a select item",
     "docs/sql.md, Refusals: \"a subselect naming a table of the outer SELECT as a select item\"",
     "correlated item", "A correlated subselect as a select item is not supported."},
};

// Answers docs/sql.md documents where they differ from the standard's, by name: SQLite is given the statement
// that asks for the documented answer (the tag marks a statement that does).
struct DocumentedAnswer {
    const char* name;
    const char* where;
    const char* tag;
};
const std::vector<DocumentedAnswer> kDocumentedAnswers = {
    {"`*` gives every column of every table",
     "docs/sql.md, SELECT: \"`*` alone gives every column of every table\" (the standard shows a NATURAL or "
     "USING "
     "join's common column once)",
     "star over natural or using"},
};

// Faults still open while they are mended: a difference in a statement with the tag is counted, not
// failed. Temporary: each entry goes when its mend is merged.
struct OpenFault {
    const char* name;
    std::vector<const char*> tags; // all of them
};
const std::vector<OpenFault> kOpenFaults = {};

struct Outcome {
    std::string difference; // "" when the answers agree
    const char* documented = nullptr;
    std::set<std::string> tags; // the statement's, and what the comparison found ("several rows")
};

std::string Show(const Answer& a) {
    if (a.refused) return "refused: " + a.message;
    if (a.count >= 0) return "count " + std::to_string(a.count);
    std::string s = std::to_string(a.rows.size()) + " rows (" + ShowKinds(a) + "):";
    for (const auto& row : a.rows) {
        s += "\n      ";
        for (size_t i = 0; i < row.size(); i++)
            s += (i > 0 ? " | " : "") + (row[i].empty() ? "NULL" : row[i]);
    }
    return s;
}

class DifferentialTest : public KernelTest {
protected:
    // Runs one statement through execsql, every row in one block.
    std::string All(const std::string& sql) {
        Request r(sql);
        r.record.blockSize = -1;
        r.record.block = 1;
        Exec(r);
        EXPECT_EQ(zk_live_handles(), 0) << sql;
        return r.Reply();
    }

    void SetUp() override {
        KernelTest::SetUp();
        for (const TableDef& t : Tables()) {
            std::string sql = std::string("CREATE TABLE ") + t.name + " (";
            for (size_t i = 0; i < t.cols.size(); i++) {
                const Column& c = t.cols[i];
                sql += (i > 0 ? ", " : "") + (IsKeyword(c.name) ? "\"" + std::string(c.name) + "\"" : c.name);
                sql += c.ty == Ty::Int    ? " INTEGER"
                       : c.ty == Ty::Num  ? " NUMERIC(9,2)"
                       : c.ty == Ty::Date ? " DATE"
                                          : " VARCHAR(20)";
            }
            ASSERT_EQ(Sql(sql + ")").find("<Fault"), std::string::npos) << sql;
        }
        LoadEngine();
        lite_.Load("main");
        pristine_ = Dump(false);
        ASSERT_EQ(pristine_, Dump(true)) << "the engine and SQLite hold the same fixture";
    }

    void LoadEngine() {
        for (const TableDef& t : Tables()) {
            Sql(std::string("DELETE FROM ") + t.name);
            for (const auto& row : t.rows) {
                std::string sql = std::string("INSERT INTO ") + t.name + " VALUES (";
                for (size_t i = 0; i < row.size(); i++)
                    sql += (i > 0 ? ", " : "") + std::string(row[i]);
                std::string reply = Sql(sql + ")");
                ASSERT_EQ(reply.find("<Fault"), std::string::npos) << sql << "\n" << reply;
            }
        }
    }

    // Every table's rows, sorted, through the engine or SQLite.
    std::vector<Rows_> Dump(bool engine) {
        std::vector<Rows_> tables;
        for (const TableDef& t : Tables()) {
            std::string sql = std::string("SELECT * FROM ") + t.name;
            tables.push_back(Sorted(engine ? EngineAnswer(All(sql)).rows : lite_.Run(sql).rows, false));
        }
        return tables;
    }

    // Runs the statement on both and compares; the tables are reset after a change.
    Outcome Compare(const Stmt& st) {
        Text t = st.Written();
        Outcome o;
        o.tags = t.tags;
        bool several = false;
        // A change's subselects read the snapshot of the tables, which must be there to count their rows.
        if (st.Changes()) lite_.Load("snap");
        for (const std::string& scalar : st.scalars) {
            if (t.lite.find(scalar) == std::string::npos) continue; // cut away by Minimise
            Answer n = lite_.Run("SELECT COUNT(*) FROM " + scalar);
            if (!n.refused && !n.rows.empty() && std::atol(n.rows[0][0].c_str()) > 1) several = true;
        }
        if (several) o.tags.insert("several rows");
        if (st.Changes() && t.tags.count("correlated") > 0) o.tags.insert("correlated in change");
        Answer eng = EngineAnswer(All(t.eng));
        Answer lite = lite_.Run(t.lite);
        std::vector<Rows_> engTables, liteTables;
        if (st.Changes()) {
            engTables = Dump(true);
            liteTables = Dump(false);
            if (engTables != pristine_) LoadEngine();
            if (liteTables != pristine_) lite_.Load("main");
        }
        auto differ = [&](const std::string& what) {
            o.difference = what + "\n  engine: " + Show(eng) + "\n  SQLite: " + Show(lite);
        };
        // A qualifier of a table the statement does not have: both refuse, and nothing changes.
        if (t.tags.count("absent qualifier") > 0 && lite.refused && eng.refused) return o;
        if (lite.refused && !several) {
            differ("SQLite refused the statement (a fault of the generator)");
            return o;
        }
        // A subselect that stands as one value and gives several rows is an error (SQLite takes its first);
        // in SET it is one only where a row is changed.
        // A scalar subselect of a select list is never asked for when there is no row, so an empty answer
        // is right too.
        if (several) {
            if (!eng.refused && !(st.kind == Stmt::Update && lite.count == 0) &&
                !(lite.count < 0 && lite.rows.empty() && eng.count < 0 && eng.rows.empty()))
                differ("a subselect used as one value gives several rows: the engine must refuse");
            return o;
        }
        if (eng.refused) {
            for (const Documented& d : kDocumented)
                if (t.tags.count(d.tag) > 0 && eng.message.rfind(d.message, 0) == 0) {
                    o.documented = d.name;
                    return o;
                }
            differ("the engine refused a form docs/sql.md lists");
            return o;
        }
        if (eng.count != lite.count) {
            differ("row counts differ");
        } else if (Sorted(eng.rows, st.Loose()) != Sorted(lite.rows, st.Loose())) {
            differ("rows differ");
        } else if (!InOrder(eng.rows, st.Order())) {
            differ("the engine's rows are not in the ORDER BY's order");
        } else if (!KindsAgree(eng, lite)) {
            differ("the kinds of the values differ (a number or a date given as a text, or the reverse)");
        } else if (TablesDiffer(engTables, liteTables, st.LooseTables())) {
            differ("the tables differ after the change");
            for (size_t i = 0; i < engTables.size(); i++)
                if (engTables[i] != liteTables[i]) {
                    Answer a, b;
                    a.rows = engTables[i];
                    b.rows = liteTables[i];
                    o.difference += std::string("\n  table ") + Tables()[i].name + "\n  engine: " + Show(a) +
                                    "\n  SQLite: " + Show(b);
                }
        }
        return o;
    }

    // Whether the changed statement still differs; o becomes its outcome when it does.
    bool Keeps(const Stmt& st, Outcome& o) {
        Outcome n = Compare(st);
        if (n.difference.empty()) return false;
        o = n;
        return true;
    }

    // Cuts the statement's conditions down while the difference stays: a condition is replaced by one of
    // its parts or dropped, DISTINCT and ORDER BY are dropped.
    Stmt Minimise(Stmt st, Outcome& o) {
        bool again = true;
        for (int round = 0; again && round < 20; round++) {
            again = false;
            std::vector<CondP*> slots;
            if (st.where) slots.push_back(&st.where);
            for (Select& s : st.members)
                if (s.where) slots.push_back(&s.where);
            for (size_t i = 0; i < slots.size() && !again; i++) {
                // every node of this condition, by its slot
                std::vector<CondP*> nodes{slots[i]};
                for (size_t n = 0; n < nodes.size(); n++)
                    for (CondP& kid : (*nodes[n])->kids)
                        nodes.push_back(&kid);
                for (CondP* node : nodes) {
                    CondP keep = *node;
                    std::vector<CondP> tries = keep->kids;
                    if (node == slots[i]) tries.push_back(nullptr);
                    for (const CondP& t : tries) {
                        *node = t;
                        if ((again = Keeps(st, o))) break;
                        *node = keep;
                    }
                    if (again) break;
                }
            }
            for (Select& s : st.members) {
                if (!again && s.distinct) {
                    s.distinct = false;
                    again = Keeps(st, o);
                    if (!again) s.distinct = true;
                }
                if (!again && !s.order.empty()) {
                    auto keep = s.order;
                    s.order.clear();
                    again = Keeps(st, o);
                    if (!again) s.order = keep;
                }
            }
        }
        return st;
    }

    Lite lite_;
    std::vector<Rows_> pristine_;
};

uint64_t Setting(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

// ZARN_DIFF_SQL: statements (one a line) run on the fixture through the engine and SQLite, both answers
// shown.
TEST_F(DifferentialTest, Statement) {
    const char* text = std::getenv("ZARN_DIFF_SQL");
    if (text == nullptr) GTEST_SKIP();
    std::string all = text;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        std::string sql = all.substr(at, end - at);
        at = end + 1;
        if (sql.empty()) continue;
        std::printf("%s\n  engine: %s\n  SQLite: %s\n", sql.c_str(), Show(EngineAnswer(All(sql))).c_str(),
                    Show(lite_.Run(sql)).c_str());
    }
}

TEST_F(DifferentialTest, EngineAnswersAsSqlite) {
    const uint64_t seed = Setting("ZARN_DIFF_SEED", 20261216);
    const uint64_t count = Setting("ZARN_DIFF_COUNT", 1500);
    std::map<std::string, int> documented, open;
    std::map<std::string, std::string> openExample;
    int differences = 0;
    const bool verbose = Setting("ZARN_DIFF_VERBOSE", 0) != 0;
    const bool strict = Setting("ZARN_DIFF_STRICT", 0) != 0; // open faults count as differences too
    std::map<std::string, int> forms;
    for (uint64_t i = 0; i < count; i++) {
        Generator gen(seed * 1000003u + i);
        Stmt st = gen.Statement();
        if (verbose)
            std::fprintf(stderr, "%llu: %s\n", static_cast<unsigned long long>(i), st.Written().eng.c_str());
        Outcome o = Compare(st);
        for (const std::string& tag : st.Written().tags)
            forms[tag]++;
        if (o.documented != nullptr) documented[o.documented]++;
        for (const DocumentedAnswer& d : kDocumentedAnswers)
            if (o.tags.count(d.tag) > 0 && o.difference.empty()) documented[d.name]++;
        if (o.difference.empty()) continue;
        Stmt least = Minimise(st, o);
        Text t = least.Written();
        const OpenFault* known = nullptr;
        for (const OpenFault& f : kOpenFaults)
            if (std::all_of(f.tags.begin(), f.tags.end(),
                            [&](const char* tag) { return o.tags.count(tag) > 0; }))
                known = strict ? nullptr : &f;
        std::string report = "seed " + std::to_string(seed) + " statement " + std::to_string(i) + ": " +
                             o.difference.substr(0, o.difference.find('\n')) +
                             "\n  engine statement: " + t.eng + "\n  SQLite statement: " + t.lite +
                             o.difference.substr(o.difference.find('\n'));
        if (known != nullptr) {
            if (open[known->name]++ == 0) openExample[known->name] = report;
            continue;
        }
        differences++;
        ADD_FAILURE() << report;
    }
    std::printf("%llu statements from seed %llu: %d difference(s)\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(seed), differences);
    for (const auto& [name, n] : documented)
        std::printf("  documented: \"%s\": %d\n", name.c_str(), n);
    for (const auto& [name, n] : open)
        std::printf("  open fault \"%s\": %d, e.g.\n%s\n", name.c_str(), n, openExample[name].c_str());
    if (Setting("ZARN_DIFF_FORMS", 0) != 0)
        for (const auto& [tag, n] : forms)
            std::printf("  form \"%s\": %d\n", tag.c_str(), n);
}

} // namespace
