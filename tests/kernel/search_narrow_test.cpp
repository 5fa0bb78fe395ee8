// Conditions that AND several terms (two comparisons forming a range, a key with further terms) against a
// plain walk: every record's items judged one by one in the test. Each case runs as a FIND and as the WHERE
// of a SELECT over a base large enough that its narrow terms are found and the others judged on their hits
// only; the records found must be exactly those of the walk. A table of shares of rows (1 % to 100 %,
// equality and range terms, two and three terms) finds the same rows whichever plan the estimate chooses. The
// cases mix NULLs, ties, fields of several items, a part field, wildcards, values of the wrong type and empty
// results. The number of steps a narrow AND takes shows that it reads its narrow term's hits, not those of
// its broad ones.
#include <functional>

#include "search_test_util.h"

using namespace zktest;

namespace {

constexpr int kRecords = 400;

// Record i as the fixture stores it.
struct Rec {
    int id = 0;
    std::vector<int> n;         // N INTEGER: none for every 7th, else i / 3 (three records share a value)
    std::vector<int> m;         // M INTEGER: i % 50, and i % 50 + 100 for every 4th (two items)
    std::vector<std::string> s; // S PHRASE: none for every 5th, else "S<i % 40>" (folded)
    std::string t;              // T TIME: 10:<i % 60>:00
    std::string state;          // STATE PHRASE: "busy" for every 10th, else "free"
    std::vector<int> p;         // P INTEGER in parts: every 3rd record has parts P = i % 9 and i % 9 + 1
};

Rec Make(int i) {
    Rec r;
    r.id = i;
    if (i % 7 != 0) r.n.push_back(i / 3);
    r.m.push_back(i % 50);
    if (i % 4 == 0) r.m.push_back(i % 50 + 100);
    if (i % 5 != 0) r.s.push_back("S" + std::to_string(i % 40));
    char t[16];
    snprintf(t, sizeof t, "10:%02d:00", i % 60);
    r.t = t;
    r.state = i % 10 == 0 ? "busy" : "free";
    if (i % 3 == 0) r.p = {i % 9, i % 9 + 1};
    return r;
}

std::string Fixture() {
    std::string f = "base W key=ID\nfield ID PHRASE unique mandatory\nfield N INTEGER\nfield M INTEGER\n"
                    "field S PHRASE\nfield T TIME\nfield STATE PHRASE\nfield P INTEGER part\n";
    for (int i = 1; i <= kRecords; ++i) {
        Rec r = Make(i);
        f += "record\nID: k" + std::to_string(i) + "\n";
        for (int v : r.n)
            f += "N: " + std::to_string(v) + "\n";
        for (int v : r.m)
            f += "M: " + std::to_string(v) + "\n";
        for (const auto& v : r.s)
            f += "S: " + (i % 2 ? v : "s" + v.substr(1)) + "\n"; // stored in either case, found folded
        f += "T: " + r.t + "\nSTATE: " + r.state + "\n";
        for (int v : r.p)
            f += "part\nP: " + std::to_string(v) + "\n";
    }
    return f;
}

template <class T, class F> bool Some(const std::vector<T>& items, F f) {
    for (const auto& v : items)
        if (f(v)) return true;
    return false;
}

struct NarrowCase {
    const char* where;
    std::function<bool(const Rec&)> holds;
};

const NarrowCase kCases[] = {
    // A range as two comparisons on a field of single items, with ties and NULLs.
    {"W.N>=10 AND W.N<=10", [](const Rec& r) { return Some(r.n, [](int v) { return v == 10; }); }},
    {"W.N>10 AND W.N<=12", [](const Rec& r) { return Some(r.n, [](int v) { return v > 10 && v <= 12; }); }},
    {"W.N>=10 AND W.N<10", [](const Rec&) { return false; }},
    {"W.N>10 AND W.N<11", [](const Rec&) { return false; }},
    {"W.N=FROM 5 AND W.N=TO 6 AND W.STATE=free",
     [](const Rec& r) { return r.state == "free" && Some(r.n, [](int v) { return v >= 5 && v <= 6; }); }},
    {"W.N=20 TO 40 AND W.N<=21 AND W.N>20",
     [](const Rec& r) { return Some(r.n, [](int v) { return v == 21; }); }},
    {"W.N>=10 AND W.N<=10 AND W.N=$", [](const Rec& r) { return Some(r.n, [](int v) { return v == 10; }); }},
    {"W.N>=14 AND W.N<=14 AND W.N=\"\"", [](const Rec&) { return false; }},
    {"W.N=10 AND W.N=x", [](const Rec&) { return false; }},
    {"W.N>=x AND W.N<=3", [](const Rec&) { return false; }},
    // Several items: some item at or above, some (another) at or below.
    {"W.M>=20 AND W.M<=20",
     [](const Rec& r) {
         return Some(r.m, [](int v) { return v >= 20; }) && Some(r.m, [](int v) { return v <= 20; });
     }},
    {"W.M>=120 AND W.M<=120 AND W.N>=20",
     [](const Rec& r) {
         return Some(r.m, [](int v) { return v >= 120; }) && Some(r.m, [](int v) { return v <= 120; }) &&
                Some(r.n, [](int v) { return v >= 20; });
     }},
    // A key with further terms.
    {"W.ID=k17 AND W.STATE=free", [](const Rec& r) { return r.id == 17; }},
    {"W.ID=k20 AND W.STATE=free", [](const Rec&) { return false; }},
    {"W.ID=k14 AND W.N=\"\"", [](const Rec& r) { return r.id == 14; }},
    {"W.ID=k15 AND W.N=\"\"", [](const Rec&) { return false; }},
    {"W.ID=k15 AND W.S<>s15", [](const Rec&) { return false; }},
    {"W.ID=k16 AND W.S<>s15", [](const Rec& r) { return r.id == 16; }},
    {"W.ID=k16 AND W.S=s$", [](const Rec& r) { return r.id == 16; }},
    {"W.ID=k16 AND W.N=5$", [](const Rec& r) { return r.id == 16; }},
    {"W.ID=k33 AND W.P=6", [](const Rec& r) { return r.id == 33; }},
    {"W.ID=k33 AND W.P=5", [](const Rec&) { return false; }},
    {"W.ID=k17 AND R=17", [](const Rec& r) { return r.id == 17; }},
    {"W.ID=k17 AND R<>17", [](const Rec&) { return false; }},
    {"R=FROM 390 AND W.STATE=free", [](const Rec& r) { return r.id >= 390 && r.state == "free"; }},
    {"W.STATE=busy AND W.N<=5",
     [](const Rec& r) { return r.state == "busy" && Some(r.n, [](int v) { return v <= 5; }); }},
    // Through OR and NOT.
    {"W.N=10 AND (W.S=s10 OR W.STATE=busy)",
     [](const Rec& r) {
         return Some(r.n, [](int v) { return v == 10; }) &&
                (Some(r.s, [](const std::string& v) { return v == "S10"; }) || r.state == "busy");
     }},
    {"W.N=FROM 10 AND W.N=TO 40 NOT W.STATE=busy",
     [](const Rec& r) { return Some(r.n, [](int v) { return v >= 10 && v <= 40; }) && r.state != "busy"; }},
    {"W.ID=k30 OR W.N=5", [](const Rec& r) { return r.id == 30 || Some(r.n, [](int v) { return v == 5; }); }},
    {"W.STATE=free NOT W.N>=3",
     [](const Rec& r) { return r.state == "free" && !Some(r.n, [](int v) { return v >= 3; }); }},
    {"(W.N>=60 AND W.N<=61) NOT (W.S=\"\" OR W.T<10:10)",
     [](const Rec& r) {
         return Some(r.n, [](int v) { return v >= 60 && v <= 61; }) && !r.s.empty() && r.t >= "10:10:00";
     }},
    // Times and folded texts as ranges.
    {"W.T>=10:05 AND W.T<=10:06 AND W.N<20",
     [](const Rec& r) {
         return r.t >= "10:05:00" && r.t <= "10:06:00" && Some(r.n, [](int v) { return v < 20; });
     }},
    {"W.S>=s1 AND W.S<=S1",
     [](const Rec& r) { return Some(r.s, [](const std::string& v) { return v == "S1"; }); }},
    {"W.S>S38 AND W.S<S4",
     [](const Rec& r) { return Some(r.s, [](const std::string& v) { return v > "S38" && v < "S4"; }); }},
};

class SearchNarrow : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(zk_load_fixture_text(Fixture().c_str()), ZDB_DONE) << zk_last_error();
        ASSERT_EQ(Ccl("DEFINE FIND MINHITS=0"), ZDB_DONE) << zk_last_error();
    }
};

TEST_F(SearchNarrow, AndsFindWhatAPlainWalkFinds) {
    for (const NarrowCase& c : kCases) {
        std::string records, rows;
        for (int i = 1; i <= kRecords; ++i) {
            if (!c.holds(Make(i))) continue;
            records += (records.empty() ? "" : ",") + std::to_string(i);
            rows += (rows.empty() ? "" : " / ") + std::to_string(i);
        }
        EXPECT_EQ(Find("W", c.where), records) << "FIND " << c.where << "\n" << zk_last_error();
        EXPECT_EQ(Select(std::string("SELECT FROM(W) FIELD(W.0) WHERE(") + c.where + ")"), rows)
            << "SELECT ... WHERE(" << c.where << ")\n"
            << zk_last_error();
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

TEST_F(SearchNarrow, ANarrowAndReadsItsNarrowTermOnly) {
    // Every record is free but the tenth; N >= k AND N <= k holds for three. Judged term by term, each
    // order would read hundreds of index entries; narrowed, a few dozen at most.
    for (const char* where :
         {"W.ID=k17 AND W.STATE=free", "W.N>=50 AND W.N<=50", "W.STATE=free AND W.ID=k17"}) {
        for (const std::string& order :
             {std::string("FIND ") + where, std::string("SELECT FROM(W) FIELD(W.0) WHERE(") + where + ")"}) {
            if (order[0] == 'F') {
                ASSERT_EQ(Ccl("BASE W"), ZDB_DONE);
            }
            StepCounter counter;
            ASSERT_EQ(ZdbSetProgressHook(StepCounter::Count, &counter, 1), ZDB_DONE);
            EXPECT_TRUE(Odd(Ccl(order))) << order << ": " << zk_last_error();
            ZdbSetProgressHook(nullptr, nullptr, 0);
            EXPECT_LT(counter.steps, 40u) << order;
        }
    }
}

// Shares of rows: whether an AND is narrowed, and which of its other terms are then judged on the narrow
// term's records or read from the index, depends on how many records each term hits. Every plan must
// find what the walk finds. Base V, record i of kShareRecords: A, B, C INTEGER spread evenly over 0..99
// (A < s holds for s % of the records), E<s> PHRASE "x" for s % of them, else "y".
constexpr int kShareRecords = 2000;

struct ShareRec {
    int a, b, c;
    int id;
};

ShareRec MakeShare(int i) {
    return ShareRec{(i * 37) % 100, (i * 53 + 11) % 100, (i * 71 + 5) % 100, i};
}

// Whether E<share> holds "x" for record i.
bool EqualHolds(int share, int i) {
    return share == 100 || i % (100 / share) == 0;
}

const int kShares[] = {1, 5, 10, 25, 50, 100};

std::string ShareFixture() {
    std::string f = "base V key=ID\nfield ID PHRASE unique mandatory\nfield A INTEGER\nfield B INTEGER\n"
                    "field C INTEGER\n";
    for (int share : kShares)
        f += "field E" + std::to_string(share) + " PHRASE\n";
    for (int i = 1; i <= kShareRecords; ++i) {
        const ShareRec r = MakeShare(i);
        f += "record\nID: v" + std::to_string(i) + "\nA: " + std::to_string(r.a) +
             "\nB: " + std::to_string(r.b) + "\nC: " + std::to_string(r.c) + "\n";
        for (int share : kShares)
            f += "E" + std::to_string(share) + ": " + (EqualHolds(share, i) ? "x" : "y") + "\n";
    }
    return f;
}

TEST_F(SearchNarrow, EveryShareOfRowsFindsWhatAPlainWalkFinds) {
    ASSERT_EQ(zk_load_fixture_text(ShareFixture().c_str()), ZDB_DONE) << zk_last_error();
    struct Other {
        const char* where; // the further terms, ANDed to the first
        std::function<bool(const ShareRec&)> holds;
    };
    // Two terms and three: a broad second term, a third broad or narrow (so that some are read whole and
    // some judged), and one under OR.
    const Other others[] = {
        {" AND V.B<50", [](const ShareRec& r) { return r.b < 50; }},
        {" AND V.B<50 AND V.C>=20", [](const ShareRec& r) { return r.b < 50 && r.c >= 20; }},
        {" AND V.B>=90 AND V.C<95", [](const ShareRec& r) { return r.b >= 90 && r.c < 95; }},
        {" AND V.B<=97 AND V.C=3", [](const ShareRec& r) { return r.b <= 97 && r.c == 3; }},
        {" AND (V.B<30 OR V.C>60)", [](const ShareRec& r) { return r.b < 30 || r.c > 60; }},
    };
    for (int share : kShares) {
        for (bool equality : {true, false}) {
            const std::string first =
                equality ? "V.E" + std::to_string(share) + "=x" : "V.A<" + std::to_string(share);
            for (const Other& other : others) {
                const std::string where = first + other.where;
                std::string records, rows;
                for (int i = 1; i <= kShareRecords; ++i) {
                    const ShareRec r = MakeShare(i);
                    if (!(equality ? EqualHolds(share, i) : r.a < share) || !other.holds(r)) continue;
                    records += (records.empty() ? "" : ",") + std::to_string(i);
                    rows += (rows.empty() ? "" : " / ") + std::to_string(i);
                }
                EXPECT_EQ(Find("V", where), records) << "FIND " << where << "\n" << zk_last_error();
                EXPECT_EQ(Select("SELECT FROM(V) FIELD(V.0) WHERE(" + where + ")"), rows)
                    << "SELECT ... WHERE(" << where << ")\n"
                    << zk_last_error();
            }
        }
    }
}

TEST_F(SearchNarrow, ANarrowTermTheSampleHitsTwiceIsStillNarrowed) {
    ASSERT_EQ(zk_load_fixture_text(ShareFixture().c_str()), ZDB_DONE) << zk_last_error();
    // The sample of 62 records hits A<2 twice (40 records of 2000, 1.2 hits expected), as if it held 64,
    // which against B<40 (26 hits, as if 832) would rule narrowing out. It holds 40: B judged on those
    // records reads about a hundred entries instead of its 800 in the index.
    const std::string where = "V.A<2 AND V.B<40";
    std::string records, rows;
    for (int i = 1; i <= kShareRecords; ++i) {
        const ShareRec r = MakeShare(i);
        if (!(r.a < 2 && r.b < 40)) continue;
        records += (records.empty() ? "" : ",") + std::to_string(i);
        rows += (rows.empty() ? "" : " / ") + std::to_string(i);
    }
    for (const bool find : {true, false}) {
        StepCounter counter;
        ASSERT_EQ(ZdbSetProgressHook(StepCounter::Count, &counter, 1), ZDB_DONE);
        const std::string got =
            find ? Find("V", where) : Select("SELECT FROM(V) FIELD(V.0) WHERE(" + where + ")");
        ZdbSetProgressHook(nullptr, nullptr, 0);
        EXPECT_EQ(got, find ? records : rows) << where << "\n" << zk_last_error();
        EXPECT_LT(counter.steps, 600u) << (find ? "FIND " : "SELECT ... WHERE ") << where;
    }
}

} // namespace
