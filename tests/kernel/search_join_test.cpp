// Joins against a plain nested loop: every pair of records judged one by one in the test, in the order the
// joins name the tables. Each case is a SELECT over two or three bases large enough that testing every
// pair costs far more than the rows the conditions keep; the rows must be exactly those of the loop, in its
// order. The cases mix NULLs, texts that differ in case, numbers stored as texts, dates, terms that hold on
// an outer join's empty side, conditions over several tables and empty sides. The number of steps a join
// takes (pairs compared, rows made) shows that the terms of one table are applied to it before its rows
// are paired, and that a side left empty ends the join at once.
#include <functional>
#include <optional>

#include "search_test_util.h"

using namespace zktest;

namespace {

constexpr int kA = 240, kB = 160, kC = 30;

// Record i of a base as the fixture stores it (every base has every field; a field may be empty).
struct Rec {
    int rid = 0;
    std::optional<int> k;         // K INTEGER
    std::optional<std::string> s; // S PHRASE, stored in either case
    std::string d;                // D DATE
    int n = 0;                    // N INTEGER, the record number
    std::optional<std::string> t; // T PHRASE: a number as a text, or a word
    std::string e;                // E PHRASE
};

Rec MakeA(int i) {
    Rec r;
    r.rid = r.n = i;
    if (i % 9 != 0) r.k = i % 7;
    if (i % 11 != 0) r.s = (i % 2 ? "x" : "X") + std::to_string(i % 5);
    char date[16];
    std::snprintf(date, sizeof date, "2020-01-%02d", 1 + i % 10);
    r.d = date;
    r.t = i % 6 == 0 ? "n" + std::to_string(i % 8) : std::to_string(i % 8);
    r.e = "e" + std::to_string(i % 3);
    return r;
}

Rec MakeB(int i) {
    Rec r;
    r.rid = r.n = i;
    if (i % 8 != 0) r.k = i % 9;
    if (i % 13 != 0) r.s = (i % 3 ? "X" : "x") + std::to_string(i % 6);
    char date[16];
    std::snprintf(date, sizeof date, "2020-01-%02d", 1 + i % 12);
    r.d = date;
    r.e = "e" + std::to_string(i % 4);
    return r;
}

Rec MakeC(int i) {
    Rec r;
    r.rid = r.n = i;
    r.k = i % 4;
    r.d = "2020-02-01";
    r.e = "e" + std::to_string(i % 3);
    return r;
}

std::string Fixture() {
    std::string f;
    auto base = [&](const char* name, int count, Rec (*make)(int)) {
        f += std::string("base ") + name +
             "\nfield K INTEGER\nfield S PHRASE\nfield D DATE\nfield N INTEGER\nfield T PHRASE\nfield E "
             "PHRASE\n";
        for (int i = 1; i <= count; ++i) {
            Rec r = make(i);
            f += "record " + std::to_string(i) + "\n";
            if (r.k) f += "K: " + std::to_string(*r.k) + "\n";
            if (r.s) f += "S: " + *r.s + "\n";
            f += "D: " + r.d + "\nN: " + std::to_string(r.n) + "\n";
            if (r.t) f += "T: " + *r.t + "\n";
            f += "E: " + r.e + "\n";
        }
    };
    base("A", kA, MakeA);
    base("B", kB, MakeB);
    base("C", kC, MakeC);
    return f;
}

// A row of the loop: one record per table, nullptr on an outer join's empty side.
using Row = std::vector<const Rec*>;
using Cond = std::function<bool(const Row&)>;

std::string Upper(const std::string& s) {
    std::string u;
    for (char c : s)
        u += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return u;
}

// Texts compare ignoring case; no value equals nothing.
bool SameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && Upper(*a) == Upper(*b);
}

// A text compared with a number compares as a number when it is one.
std::optional<double> AsNumber(const std::optional<std::string>& t) {
    if (!t || t->empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(t->c_str(), &end);
    return *end == 0 ? std::optional<double>(v) : std::nullopt;
}

enum class Kind { Inner, Left, Right };

struct JoinCase {
    std::vector<const char*> from; // bases, in FROM order
    const char* clauses;           // the joins and WHERE of the order
    Kind kind;                     // of the single join of two tables (three tables: inner joins only)
    Cond on;                       // every join's comparisons and condition
    Cond where;
};

bool Has(const Rec* r) {
    return r != nullptr;
}

const JoinCase kCases[] = {
    // Equality joins with terms on one side, the other, both.
    {{"A", "B"},
     "INNER(A.K=B.K) WHERE(A.N<=20)",
     Kind::Inner,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return r[0]->n <= 20; }},
    {{"A", "B"},
     "INNER(A.K=B.K) WHERE(B.S=x1 AND A.S<>x2)",
     Kind::Inner,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return SameText(r[1]->s, "x1") && r[0]->s && !SameText(r[0]->s, "x2"); }},
    // Texts join ignoring case; a number joins a text holding it, never a word.
    {{"A", "B"},
     "INNER(A.S=B.S) WHERE(A.N<=40)",
     Kind::Inner,
     [](const Row& r) { return SameText(r[0]->s, r[1]->s); },
     [](const Row& r) { return r[0]->n <= 40; }},
    {{"A", "B"},
     "INNER(A.T=B.K) WHERE(B.N<=30)",
     Kind::Inner,
     [](const Row& r) { return r[1]->k && AsNumber(r[0]->t) && *AsNumber(r[0]->t) == *r[1]->k; },
     [](const Row& r) { return r[1]->n <= 30; }},
    {{"A", "B"},
     "INNER(A.D=B.D) WHERE(A.N>=200)",
     Kind::Inner,
     [](const Row& r) { return r[0]->d == r[1]->d; },
     [](const Row& r) { return r[0]->n >= 200; }},
    // Comparisons other than equality, between the rows the terms keep; empty sides.
    {{"A", "B"},
     "INNER(A.K<=B.K) WHERE(A.N<=5 AND B.N>=150)",
     Kind::Inner,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k <= *r[1]->k; },
     [](const Row& r) { return r[0]->n <= 5 && r[1]->n >= 150; }},
    {{"A", "B"},
     "INNER(A.K>=B.K) WHERE(A.N>1000)",
     Kind::Inner,
     [](const Row&) { return true; },
     [](const Row&) { return false; }},
    {{"A", "B"},
     "INNER(A.K<>B.K) WHERE(B.S=zz)",
     Kind::Inner,
     [](const Row&) { return true; },
     [](const Row&) { return false; }},
    // Terms and conditions over several tables stay where they are.
    {{"A", "B"},
     "INNER(A.K=B.K) WHERE(A.N<=30 OR B.N<=5)",
     Kind::Inner,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return r[0]->n <= 30 || r[1]->n <= 5; }},
    {{"A", "B"},
     "INNER(A.K=B.K WHERE(B.S=x1)) WHERE(A.N<=50)",
     Kind::Inner,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k && SameText(r[1]->s, "x1"); },
     [](const Row& r) { return r[0]->n <= 50; }},
    {{"A", "B"},
     "INNER(A.K=B.K AND A.S=B.S) WHERE(B.N<=100)",
     Kind::Inner,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k && SameText(r[0]->s, r[1]->s); },
     [](const Row& r) { return r[1]->n <= 100; }},
    {{"A", "B"},
     "INNER(A.K=B.K) WHERE(A.S=$ NOT A.S=x1 AND B.K>=5)",
     Kind::Inner,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return r[0]->s && !SameText(r[0]->s, "x1") && r[1]->k && *r[1]->k >= 5; }},
    // Outer joins: on the empty side every term fails but "no value".
    {{"A", "B"},
     "LEFT(A.K=B.K) WHERE(B.S=x1)",
     Kind::Left,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return Has(r[1]) && SameText(r[1]->s, "x1"); }},
    {{"A", "B"},
     "LEFT(A.K=B.K) WHERE(B.S=\"\" AND A.N<=30)",
     Kind::Left,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return (!Has(r[1]) || !r[1]->s) && r[0]->n <= 30; }},
    {{"A", "B"},
     "LEFT(A.K=B.K) WHERE(A.N<=10 NOT B.N<=80)",
     Kind::Left,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return r[0]->n <= 10 && !(Has(r[1]) && r[1]->n <= 80); }},
    {{"A", "B"},
     "LEFT(A.K=B.K) WHERE(A.N>1000)",
     Kind::Left,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row&) { return false; }},
    {{"A", "B"},
     "LEFT(A.K=B.K) WHERE(B.N>1000 OR A.N<=3)",
     Kind::Left,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return r[0]->n <= 3; }},
    {{"A", "B"},
     "LEFT(A.K=B.K WHERE(B.S=x1 OR A.N<=3)) WHERE(A.N<=12)",
     Kind::Left,
     [](const Row& r) {
         return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k && (SameText(r[1]->s, "x1") || r[0]->n <= 3);
     },
     [](const Row& r) { return r[0]->n <= 12; }},
    {{"A", "B"},
     "LEFT(A.K<B.K) WHERE(A.N<=6 AND B.E=e2)",
     Kind::Left,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k < *r[1]->k; },
     [](const Row& r) { return r[0]->n <= 6 && Has(r[1]) && r[1]->e == "e2"; }},
    {{"A", "B"},
     "RIGHT(A.K=B.K) WHERE(A.N<=30)",
     Kind::Right,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return Has(r[0]) && r[0]->n <= 30; }},
    {{"A", "B"},
     "RIGHT(A.K=B.K) WHERE(B.N<=10)",
     Kind::Right,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return r[1]->n <= 10; }},
    {{"A", "B"},
     "RIGHT(A.K=B.K) WHERE(A.N>1000 OR B.N<=2)",
     Kind::Right,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return r[1]->n <= 2; }},
    // A self join through aliases: the terms of each alias filter that alias only.
    {{"A A1", "A A2"},
     "INNER(A1.K=A2.K) WHERE(A1.N<=4 AND A2.S=x3)",
     Kind::Inner,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return r[0]->n <= 4 && SameText(r[1]->s, "x3"); }},
    // Three tables, inner joins and a table no join reaches.
    {{"A", "B", "C"},
     "INNER(A.K=B.K) INNER(B.K=C.K) WHERE(C.E=e1 AND A.N<=40)",
     Kind::Inner,
     [](const Row& r) {
         return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k && r[2]->k && *r[1]->k == *r[2]->k;
     },
     [](const Row& r) { return r[2]->e == "e1" && r[0]->n <= 40; }},
    {{"A", "B", "C"},
     "INNER(A.K<=B.K) INNER(A.K=C.K) WHERE(C.E=none)",
     Kind::Inner,
     [](const Row&) { return true; },
     [](const Row&) { return false; }},
    // Inner joins of three tables are made in the order of their cost (the smallest table first, equalities
    // before other comparisons) and their rows then put in the order the joins as given make them.
    {{"A", "B", "C"},
     "INNER(A.K<=B.K) INNER(A.N=C.N) WHERE(C.N<=3)",
     Kind::Inner,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k <= *r[1]->k && r[0]->n == r[2]->n; },
     [](const Row& r) { return r[2]->n <= 3; }},
    {{"B", "A", "C"},
     "INNER(B.S=A.S) INNER(A.K>C.K) INNER(C.N=B.N) WHERE(A.N<=60)",
     Kind::Inner,
     [](const Row& r) {
         return SameText(r[0]->s, r[1]->s) && r[1]->k && r[2]->k && *r[1]->k > *r[2]->k && r[2]->n == r[0]->n;
     },
     [](const Row& r) { return r[1]->n <= 60; }},
    {{"A", "B", "C"},
     "INNER(A.K=B.K AND A.D=B.D) INNER(B.E=C.E WHERE(C.K=2)) WHERE(A.S=x1)",
     Kind::Inner,
     [](const Row& r) {
         return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k && r[0]->d == r[1]->d && r[1]->e == r[2]->e &&
                r[2]->k == 2;
     },
     [](const Row& r) { return SameText(r[0]->s, "x1"); }},
    // A join's condition naming a table joined before it waits for that table, whatever the order.
    {{"A", "B", "C"},
     "INNER(A.K=B.K) INNER(B.E=C.E WHERE(A.S=x1 OR A.N<=2))",
     Kind::Inner,
     [](const Row& r) {
         return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k && r[1]->e == r[2]->e &&
                (SameText(r[0]->s, "x1") || r[0]->n <= 2);
     },
     [](const Row&) { return true; }},
    {{"C", "A", "B"},
     "INNER(A.K=B.K) WHERE(C.N<=2 AND A.N<=20)",
     Kind::Inner,
     [](const Row& r) { return r[1]->k && r[2]->k && *r[1]->k == *r[2]->k; },
     [](const Row& r) { return r[0]->n <= 2 && r[1]->n <= 20; }},
    {{"A", "C", "B"},
     "INNER(A.K=C.K) WHERE(A.N<=10 AND B.N<=3 AND C.N<=8)",
     Kind::Inner,
     [](const Row& r) { return r[0]->k && r[1]->k && *r[0]->k == *r[1]->k; },
     [](const Row& r) { return r[0]->n <= 10 && r[2]->n <= 3 && r[1]->n <= 8; }},
};

std::vector<Rec> All(const char* from) {
    std::vector<Rec> out;
    const char base = from[0];
    const int count = base == 'A' ? kA : base == 'B' ? kB : kC;
    for (int i = 1; i <= count; ++i)
        out.push_back(base == 'A' ? MakeA(i) : base == 'B' ? MakeB(i) : MakeC(i));
    return out;
}

// The rows of the nested loop, printed as the kernel prints them (record numbers, "-" for none).
std::string Expected(const JoinCase& c) {
    std::vector<std::vector<Rec>> tables;
    for (const char* from : c.from)
        tables.push_back(All(from));
    std::string out;
    auto emit = [&](const Row& r) {
        if (!c.where(r)) return;
        if (!out.empty()) out += " / ";
        for (size_t t = 0; t < r.size(); ++t)
            out += (t ? "|" : "") + (r[t] ? std::to_string(r[t]->rid) : std::string("-"));
    };
    if (tables.size() == 3) {
        for (const Rec& a : tables[0])
            for (const Rec& b : tables[1])
                for (const Rec& x : tables[2]) {
                    Row r{&a, &b, &x};
                    if (c.on(r)) emit(r);
                }
        return out;
    }
    std::vector<char> matchedB(tables[1].size(), 0);
    for (const Rec& a : tables[0]) {
        bool matched = false;
        for (size_t j = 0; j < tables[1].size(); ++j) {
            Row r{&a, &tables[1][j]};
            if (!c.on(r)) continue;
            matched = true;
            matchedB[j] = 1;
            emit(r);
        }
        if (!matched && c.kind == Kind::Left) emit(Row{&a, nullptr});
    }
    if (c.kind == Kind::Right)
        for (size_t j = 0; j < tables[1].size(); ++j)
            if (!matchedB[j]) emit(Row{nullptr, &tables[1][j]});
    return out;
}

std::string Order(const std::vector<const char*>& from, const std::string& clauses) {
    std::string tables, fields;
    for (const char* f : from) {
        const std::string name = f;
        const std::string q = name.substr(name.find(' ') == std::string::npos ? 0 : name.find(' ') + 1);
        tables += (tables.empty() ? "" : ",") + name;
        fields += (fields.empty() ? "" : ",") + q + ".0";
    }
    return "SELECT FROM(" + tables + ") FIELD(" + fields + ") " + clauses;
}

class SearchJoin : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(zk_load_fixture_text(Fixture().c_str()), ZDB_DONE) << zk_last_error();
    }
};

TEST_F(SearchJoin, JoinsGiveTheRowsOfANestedLoopInItsOrder) {
    for (const JoinCase& c : kCases) {
        const std::string order = Order(c.from, c.clauses);
        EXPECT_EQ(Select(order), Expected(c)) << order << "\n" << zk_last_error();
    }
}

// Counts the steps of the orders that run while it is set.
struct StepCounter {
    uint32_t steps = 0;
    static int32_t Count(void* self) {
        ++static_cast<StepCounter*>(self)->steps;
        return 1;
    }
};

uint32_t Steps(const std::string& order) {
    StepCounter counter;
    EXPECT_EQ(ZdbSetProgressHook(StepCounter::Count, &counter, 1), ZDB_DONE);
    EXPECT_TRUE(Odd(Ccl(order))) << order << ": " << zk_last_error();
    ZdbSetProgressHook(nullptr, nullptr, 0);
    return counter.steps;
}

TEST_F(SearchJoin, TermsOfOneTableApplyBeforeItsRowsArePaired) {
    // Every pair of A and B is 240 x 160 = 38400 comparisons; the terms leave a few rows of a side, or
    // none, and only those are paired. Reading the terms' hits and the tables' rows and keys costs a few
    // hundred steps, and each row made and judged by the WHERE a few.
    const struct {
        std::vector<const char*> from;
        const char* clauses;
        uint32_t most;
    } cases[] = {
        // 4 rows of A against the 160 of B: 640 pairs.
        {{"A", "B"}, "INNER(A.K>=B.K) WHERE(A.N<=4)", 3000},
        {{"A", "B"}, "INNER(A.K>=B.K) WHERE(A.N=$ NOT A.N>4)", 3000},
        // 10 rows of B against the 240 of A: 2400 pairs, about 2000 rows.
        {{"A", "B"}, "INNER(A.K<>B.K) WHERE(B.N>150)", 8000},
        // An empty side ends the join at once, whichever table it is.
        {{"A", "B"}, "INNER(A.K>=B.K) WHERE(A.N>1000)", 600},
        {{"A", "B"}, "INNER(A.K>=B.K) WHERE(B.S=zz NOT B.N>3)", 600},
        {{"A", "B", "C"}, "INNER(A.K<=B.K) INNER(A.K=C.K) WHERE(C.E=none)", 600},
        {{"A", "B"}, "LEFT(A.K<=B.K) WHERE(A.N>1000)", 600},
        // Three tables: the three rows of C join A by equality first, and only those 3 rows of A are
        // compared with B's 160 (joined as given, A and B would compare 38400 pairs first).
        {{"A", "B", "C"}, "INNER(A.K<=B.K) INNER(A.N=C.N) WHERE(C.N<=3)", 3000},
        // The outer join's empty side: A's rows are kept alone and fail the WHERE.
        {{"A", "B"}, "LEFT(A.K<=B.K) WHERE(B.N>1000)", 1500},
        // An equality pairs through the keys: no pair without a partner is compared.
        {{"A", "B"}, "INNER(A.N=B.N)", 2000},
    };
    for (const auto& c : cases) {
        const std::string order = Order(c.from, c.clauses);
        EXPECT_LT(Steps(order), c.most) << order;
    }
}

} // namespace
