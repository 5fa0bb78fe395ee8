// Sorted selects read through the sort field's key index, joins that look their partners up by key,
// counts made without rows, and the reuse of repeated orders' sets: each against the order the rules give
// (computed here from the data), over bases large enough for several reads of the index.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "home_db.h"
#include "search_test_util.h"

using namespace zktest;

namespace {

// Record rid of base W: K (PHRASE, equal keys in either case, some records without), N (INTEGER, some
// without), P (NUMBER, integral and not), D (DATE), M (PHRASE, a second item in every third record).
struct WRecord {
    int rid;
    std::optional<std::string> k;
    std::optional<int> n;
    std::string p;
    std::string d;
    std::vector<std::string> m;
};

constexpr int kRecords = 300;

struct SelectCase {
    const char* order;
    const char* rows;
};

WRecord MakeW(int i) {
    WRecord r;
    r.rid = i;
    if (i % 30 != 0) {
        char key[16];
        std::snprintf(key, sizeof key, "%s %02d", i % 2 ? "Key" : "KEY", (i * 37) % 50);
        r.k = key;
    }
    if (i % 25 != 0) r.n = (i * 53) % 97 - 40;
    r.p = i % 7 == 0 ? "3" : std::to_string(i % 7) + ".5";
    char date[16];
    std::snprintf(date, sizeof date, "2000-01-%02d", 1 + i % 28);
    r.d = date;
    r.m = i % 3 == 0 ? std::vector<std::string>{"b" + std::to_string(i % 4), "a"}
                     : std::vector<std::string>{"c"};
    return r;
}

std::string WFixture(int from, int to) {
    std::string text =
        "base W\nfield K PHRASE\nfield N INTEGER\nfield P NUMBER\nfield D DATE\nfield M PHRASE\n";
    for (int i = from; i <= to; ++i) {
        WRecord r = MakeW(i);
        text += "record " + std::to_string(i) + "\n";
        if (r.k) text += "K: " + *r.k + "\n";
        if (r.n) text += "N: " + std::to_string(*r.n) + "\n";
        text += "P: " + r.p + "\nD: " + r.d + "\n";
        for (const auto& m : r.m)
            text += "M: " + m + "\n";
    }
    return text;
}

// A sort key as the rules compare it: no value first, then numbers, then texts (upper-cased).
struct Value {
    int kind = 0; // 0 none, 1 number, 2 text
    double number = 0;
    std::string text;
};

int Compare(const Value& a, const Value& b) {
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    if (a.kind == 1) return a.number < b.number ? -1 : b.number < a.number ? 1 : 0;
    return a.text.compare(b.text) < 0 ? -1 : a.text.compare(b.text) > 0 ? 1 : 0;
}

Value Text(const std::optional<std::string>& s) {
    Value v;
    if (!s) return v;
    v.kind = 2;
    for (char c : *s)
        v.text += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return v;
}

Value Number(std::optional<double> n) {
    Value v;
    if (!n) return v;
    v.kind = 1;
    v.number = *n;
    return v;
}

using KeyOf = std::function<Value(const WRecord&)>;

// The record numbers of the given records sorted stably by the keys (descending where asked).
std::string Expected(std::vector<WRecord> records, const std::vector<std::pair<KeyOf, bool>>& keys) {
    std::stable_sort(records.begin(), records.end(), [&](const WRecord& a, const WRecord& b) {
        for (const auto& [key, descending] : keys) {
            int c = Compare(key(a), key(b));
            if (c) return descending ? c > 0 : c < 0;
        }
        return false;
    });
    std::string out;
    for (const auto& r : records)
        out += (out.empty() ? "" : " / ") + std::to_string(r.rid);
    return out;
}

std::vector<WRecord> AllW(const std::function<bool(const WRecord&)>& keep = nullptr) {
    std::vector<WRecord> out;
    for (int i = 1; i <= kRecords; ++i)
        if (!keep || keep(MakeW(i))) out.push_back(MakeW(i));
    return out;
}

const KeyOf byK = [](const WRecord& r) { return Text(r.k); };
const KeyOf byN = [](const WRecord& r) { return Number(r.n ? std::optional<double>(*r.n) : std::nullopt); };
const KeyOf byP = [](const WRecord& r) { return Number(std::stod(r.p)); };
const KeyOf byD = [](const WRecord& r) { return Text(r.d); };
const KeyOf byM = [](const WRecord& r) { return Text(r.m[0]); };
const KeyOf byM2 = [](const WRecord& r) {
    return Text(r.m.size() > 1 ? std::optional<std::string>(r.m[1]) : std::nullopt);
};

// Reads rows first .. last of a set one per call, as the engine reads them.
std::string RowsOf(int32_t set, int32_t first, int32_t last) {
    std::string out;
    for (int32_t r = first; r <= last; ++r) {
        int32_t* items = nullptr;
        char* data = nullptr;
        int32_t rc = ZdbGetRows(set, r, 1, &items, &data);
        if (!out.empty()) out += " / ";
        if (!Odd(rc)) {
            out += "<rc " + std::to_string(rc) + ">";
            continue;
        }
        out += PrintItems(items, data);
        ZdbDeallocate(items);
        ZdbDeallocate(data);
    }
    return out;
}

class SearchOrder : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(zk_load_fixture_text(WFixture(1, kRecords).c_str()), ZDB_DONE) << zk_last_error();
    }

public:
    // A new record of base with value as the item of field.
    void Add(const char* base, int32_t field, const std::string& value) {
        ZdbHandle c = 0;
        ASSERT_EQ(ZdbCreateRecordControl(&c), ZDB_DONE);
        ASSERT_EQ(ZdbSetBase(c, base, ZDB_MODE_WRITE), ZDB_DONE); // holds a new empty record
        ASSERT_EQ(SetValue(c, field, value, 1), ZDB_DONE) << zk_last_error();
        int32_t stored = 0;
        ASSERT_EQ(ZdbPutRecord(c, &stored), ZDB_DONE) << zk_last_error();
        ZdbDeleteRecordControl(&c);
    }

public:
    // Stores value as the only item of field of record rid of base (an empty value removes it).
    void Change(const char* base, int32_t rid, int32_t field, const std::string& value) {
        ZdbHandle c = 0;
        ASSERT_EQ(ZdbCreateRecordControl(&c), ZDB_DONE);
        ASSERT_EQ(ZdbSetBase(c, base, ZDB_MODE_WRITE), ZDB_DONE);
        ASSERT_EQ(ZdbGetRecordInBase(c, rid), ZDB_DONE);
        ASSERT_EQ(SetValue(c, field, value, 1), ZDB_DONE) << zk_last_error();
        int32_t stored = 0;
        ASSERT_EQ(ZdbPutRecord(c, &stored), ZDB_DONE) << zk_last_error();
        ZdbDeleteRecordControl(&c);
    }

    void Delete(const char* base, int32_t rid) {
        ZdbHandle c = 0;
        ASSERT_EQ(ZdbCreateRecordControl(&c), ZDB_DONE);
        ASSERT_EQ(ZdbSetBase(c, base, ZDB_MODE_DELETE), ZDB_DONE);
        ASSERT_EQ(ZdbGetRecordInBase(c, rid), ZDB_DONE);
        ASSERT_EQ(ZdbDeleteRecordInBase(c), ZDB_DONE) << zk_last_error();
        ZdbDeleteRecordControl(&c);
    }
};

// Every sort key kind, both directions, ties (equal keys in record order, texts ignoring case) and records
// without a value (first ascending, last descending).
TEST_F(SearchOrder, SortedRowsFollowTheRules) {
    const struct {
        const char* sort;
        std::vector<std::pair<KeyOf, bool>> keys;
    } cases[] = {
        {"SORT(W.K)", {{byK, false}}},
        {"SORT(W.K DESC)", {{byK, true}}},
        {"SORT(W.N)", {{byN, false}}},
        {"SORT(W.N DESC)", {{byN, true}}},
        {"SORT(W.P)", {{byP, false}}},
        {"SORT(W.D DESC)", {{byD, true}}},
        {"SORT(W.M)", {{byM, false}}},
        {"SORT(W.K,W.N DESC)", {{byK, false}, {byN, true}}},
        {"SORT(W.K DESC,W.D,W.N)", {{byK, true}, {byD, false}, {byN, false}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Select(std::string("SELECT  FROM(W) FIELD(W.0) ") + c.sort), Expected(AllW(), c.keys))
            << c.sort;
    // A position naming an entry with a subfield sorts by that item; a literal's position orders nothing.
    std::string rows = Select("SELECT  FROM(W) FIELD(W.0,W.M.2) SORT(2)");
    std::string expected;
    {
        std::vector<WRecord> all = AllW();
        std::stable_sort(all.begin(), all.end(),
                         [](const WRecord& a, const WRecord& b) { return Compare(byM2(a), byM2(b)) < 0; });
        for (const auto& r : all) {
            if (!expected.empty()) expected += " / ";
            expected += std::to_string(r.rid) + "|" + (r.m.size() > 1 ? r.m[0] + ";" + r.m[1] : r.m[0]);
        }
    }
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(Select("SELECT  FROM(W) FIELD(\"x\",W.0) SORT(1,W.N)"), Expected(AllW(), {{byN, false}}));
}

// A WHERE condition leaving many rows walks the index and keeps its rows; one leaving few sorts them.
TEST_F(SearchOrder, SortedRowsOfAConditionAndOfOneHit) {
    auto negative = [](const WRecord& r) { return r.n && *r.n < 0; };
    EXPECT_EQ(Select("SELECT  FROM(W) FIELD(W.0) WHERE(W.N<0) SORT(W.K DESC)"),
              Expected(AllW(negative), {{byK, true}}));
    EXPECT_EQ(Select("SELECT  FROM(W) FIELD(W.0) WHERE(W.N=$) SORT(W.K)"),
              Expected(AllW([](const WRecord& r) { return r.n.has_value(); }), {{byK, false}}));
    EXPECT_EQ(Select("SELECT  FROM(W) FIELD(W.0) WHERE(W.R=25 TO 31) SORT(W.K)"),
              Expected(AllW([](const WRecord& r) { return r.rid >= 25 && r.rid <= 31; }), {{byK, false}}));
    EXPECT_EQ(Select("SELECT  FROM(W) FIELD(W.0) WHERE(W.R=7) SORT(W.K DESC)"), "7");
    EXPECT_EQ(Select("SELECT  FROM(W) FIELD(W.0) WHERE(W.R=30) SORT(W.K)"), "30");
    EXPECT_EQ(Select("SELECT  FROM(W) FIELD(W.0) WHERE(W.R=9999) SORT(W.K)"), "");
    ASSERT_EQ(zk_load_fixture_text("base E\nfield K PHRASE\nbase O\nfield K PHRASE\nrecord\nK: only\n"),
              ZDB_DONE);
    EXPECT_EQ(Select("SELECT  FROM(E) FIELD(E.0) SORT(E.K)"), "");
    EXPECT_EQ(Select("SELECT  FROM(O) FIELD(O.K.0) SORT(O.K DESC)"), "only");
}

void CheckChangedBetweenBlocks(SearchOrder& test, const std::string& order, bool descending,
                               const std::function<bool(const WRecord&)>& where);

// Counts the steps of an order through the progress hook.
struct Steps {
    int count = 0;
    static int32_t Hook(void* context) {
        ++static_cast<Steps*>(context)->count;
        return 1;
    }
};

// A condition the key indexes show to hold for every record, or for none, is decided there: the set is
// made in the steps of the order without the condition, or in none. Other conditions read their hits.
// Either way the rows, their number and their blocks (the first, the second, past the end) are those the
// rules give, with records without a sort value first ascending and last descending.
TEST_F(SearchOrder, SortedBlocksOfConditionsEveryNoOrSomeRecordsMeet) {
    using Keep = std::function<bool(const WRecord&)>;
    const Keep every = [](const WRecord&) { return true; };
    const Keep none = [](const WRecord&) { return false; };
    enum Reach { kEvery, kNone, kSome };
    const struct {
        const char* where;
        Keep keep;
        Reach reach;
        const char* like = nullptr; // some: a condition read in as many steps (its terms that read hits)
    } conditions[] = {
        {"W.P>=0", every, kEvery},
        {"W.P=1 TO 6.5", every, kEvery},
        {"W.P<>99", every, kEvery},
        {"W.P=$", every, kEvery},
        {"W.D>=2000-01-01", every, kEvery},
        {"W.N<100 OR W.P>0", every, kEvery},
        {"W.P>0 NOT W.P>100", every, kEvery},
        {"W.P>100", none, kNone},
        {"W.P<>$", none, kNone},
        {"W.N=abc", none, kNone},
        {"W.P=3 TO 2", none, kNone},
        {"W.P>100 AND W.N<0", none, kNone},
        {"W.N>=-40", [](const WRecord& r) { return r.n.has_value(); }, kSome},
        {"W.P>=3", [](const WRecord& r) { return std::stod(r.p) >= 3; }, kSome},
        {"W.N<0 OR W.P=3", [](const WRecord& r) { return (r.n && *r.n < 0) || r.p == "3"; }, kSome},
        {"W.P>0 NOT W.N<0", [](const WRecord& r) { return !(r.n && *r.n < 0); }, kSome},
        {"W.K=KEY$", [](const WRecord& r) { return r.k.has_value(); }, kSome},
        {"W.P>0 AND W.N<0", [](const WRecord& r) { return r.n && *r.n < 0; }, kSome, "W.N<0"},
        {"W.N<0 OR W.P>100", [](const WRecord& r) { return r.n && *r.n < 0; }, kSome, "W.N<0"},
        {"W.P=$ AND W.K=KEY$", [](const WRecord& r) { return r.k.has_value(); }, kSome, "W.K=KEY$"},
    };
    const struct {
        const char* sort;
        std::vector<std::pair<KeyOf, bool>> keys;
    } sorts[] = {
        {"SORT(W.K)", {{byK, false}}},     {"SORT(W.K DESC)", {{byK, true}}},
        {"SORT(W.N)", {{byN, false}}},     {"SORT(W.N DESC,W.K)", {{byN, true}, {byK, false}}},
        {"SORT(W.P DESC)", {{byP, true}}},
    };
    // The rows first .. first + 19 of a set in one call, or "<rc N>".
    auto block = [](int32_t set, int32_t first) -> std::string {
        int32_t* items = nullptr;
        char* data = nullptr;
        int32_t rc = ZdbGetRows(set, first, 20, &items, &data);
        if (!Odd(rc)) return "<rc " + std::to_string(rc) + ">";
        std::string out = PrintItems(items, data);
        ZdbDeallocate(items);
        ZdbDeallocate(data);
        return out;
    };
    // The steps of an order (each run with a text of its own, so no earlier set answers it).
    int run = 0;
    auto steps = [&](const std::string& order) {
        Steps counted;
        EXPECT_EQ(ZdbSetProgressHook(Steps::Hook, &counted, 1), ZDB_DONE);
        EXPECT_EQ(Ccl(order + std::string(static_cast<size_t>(++run), ' ')), ZDB_DONE) << order;
        EXPECT_EQ(ZdbSetProgressHook(nullptr, nullptr, 0), ZDB_DONE);
        return counted.count;
    };
    for (const auto& sort : sorts) {
        const std::string plain = std::string("SELECT  FROM(W) FIELD(W.0) ") + sort.sort;
        const int unconditioned = steps(plain);
        for (const auto& c : conditions) {
            const std::string order =
                std::string("SELECT  FROM(W) FIELD(W.0) WHERE(") + c.where + ") " + sort.sort;
            SCOPED_TRACE(order);
            std::vector<WRecord> kept = AllW(c.keep);
            std::string rows = Expected(kept, sort.keys);
            std::replace(rows.begin(), rows.end(), '/', '|');
            rows.erase(std::remove(rows.begin(), rows.end(), ' '), rows.end());
            std::vector<std::string> expected(3);
            for (size_t i = 0, at = 0; i < kept.size(); ++i) {
                size_t end = rows.find('|', at);
                std::string rid = rows.substr(at, end == std::string::npos ? std::string::npos : end - at);
                if (i < 40) expected[i / 20] += (i % 20 ? "|" : "") + rid;
                at = end + 1;
            }
            const int taken = steps(order);
            switch (c.reach) {
            case kEvery:
                EXPECT_EQ(taken, unconditioned) << "the condition was decided by the index";
                break;
            case kNone:
                EXPECT_EQ(taken, 0);
                break;
            case kSome:
                EXPECT_GE(taken, static_cast<int>(kept.size()));
                if (c.like) {
                    EXPECT_EQ(taken, steps(std::string("SELECT  FROM(W) FIELD(W.0) WHERE(") + c.like + ") " +
                                           sort.sort))
                        << "the terms the index decides read no hits";
                }
                break;
            }
            ASSERT_EQ(Ccl(order), ZDB_DONE);
            int32_t set = CurrentSet(), total = 0;
            ASSERT_EQ(ZdbGetSearch(&set, &total, nullptr), ZDB_DONE);
            EXPECT_EQ(total, static_cast<int32_t>(kept.size()));
            const int32_t past = total + 1;
            EXPECT_EQ(block(set, 1), kept.empty() ? "<rc " + std::to_string(ZDB_NO_MORE) + ">" : expected[0]);
            if (kept.size() > 20) {
                EXPECT_EQ(block(set, 21), expected[1]);
            }
            EXPECT_EQ(block(set, past), "<rc " + std::to_string(ZDB_NO_MORE) + ">");
            // The second block first, as a client asking for it runs the order again.
            ASSERT_EQ(Ccl(order + " "), ZDB_DONE);
            if (kept.size() > 20) {
                EXPECT_EQ(block(CurrentSet(), 21), expected[1]);
            }
        }
    }
    // A condition every record meets keeps the rows of its search when the database changes between
    // two blocks, as any other.
    CheckChangedBetweenBlocks(*this, "SELECT  FROM(W) FIELD(W.0,W.K.0) WHERE(W.P>0) SORT(W.K)", false,
                              nullptr);
}

// Whether any record lacks the sort field is kept as records are stored and deleted.
TEST_F(SearchOrder, RecordsLosingOrGainingTheSortFieldMove) {
    ASSERT_EQ(
        zk_load_fixture_text("base V\nfield K PHRASE\nrecord 1\nK: b\nrecord 2\nK: c\nrecord 3\nK: a\n"),
        ZDB_DONE);
    const std::string order = "SELECT  FROM(V) FIELD(V.0) SORT(V.K)";
    EXPECT_EQ(Select(order), "3 / 1 / 2");
    Change("V", 2, 1, "");
    EXPECT_EQ(Select(order), "2 / 3 / 1");
    Change("V", 2, 1, "0");
    EXPECT_EQ(Select(order), "2 / 3 / 1");
    Delete("V", 2);
    EXPECT_EQ(Select(order), "3 / 1");
    Change("V", 1, 1, "");
    EXPECT_EQ(Select(order), "1 / 3");
    EXPECT_EQ(Select("SELECT  FROM(V) FIELD(V.0) SORT(V.K DESC)"), "3 / 1");
}

// The rows of a sorted set keep their places once read; when the database changes before the rest is
// read, the rest is ordered by the values it has then, a deleted record comes last as a deleted row, a
// record added since is no row, and the number of rows stays.
void CheckChangedBetweenBlocks(SearchOrder& test, const std::string& order, bool descending,
                               const std::function<bool(const WRecord&)>& where) {
    ASSERT_EQ(Ccl(order), ZDB_DONE) << order;
    int32_t set = CurrentSet(), total = 0;
    ASSERT_EQ(ZdbGetSearch(&set, &total, nullptr), ZDB_DONE);
    std::vector<WRecord> rows = AllW(where);
    ASSERT_EQ(total, static_cast<int32_t>(rows.size()));
    std::stable_sort(rows.begin(), rows.end(), [&](const WRecord& a, const WRecord& b) {
        int c = Compare(byK(a), byK(b));
        return descending ? c > 0 : c < 0;
    });
    auto show = [](const WRecord& r) { return std::to_string(r.rid) + "|" + (r.k ? *r.k : "-"); };
    std::string first;
    for (int i = 0; i < 10; ++i)
        first += (i ? " / " : "") + show(rows[static_cast<size_t>(i)]);
    ASSERT_EQ(RowsOf(set, 1, 10), first) << order;
    // Change the database: one record of the rest deleted, one given a new first key, one added.
    int deleted = rows[20].rid, moved = rows[40].rid;
    test.Delete("W", deleted);
    test.Change("W", moved, 1, "AAA");
    test.Add("W", 1, "A new record");
    std::vector<WRecord> rest;
    for (auto r = rows.begin() + 10; r != rows.end(); ++r)
        if (r->rid != deleted) rest.push_back(*r);
    std::sort(rest.begin(), rest.end(), [](const WRecord& a, const WRecord& b) { return a.rid < b.rid; });
    for (auto& r : rest)
        if (r.rid == moved) r.k = "AAA";
    std::stable_sort(rest.begin(), rest.end(), [&](const WRecord& a, const WRecord& b) {
        int c = Compare(byK(a), byK(b));
        return descending ? c > 0 : c < 0;
    });
    std::string expected = first;
    for (const auto& r : rest)
        expected += " / " + show(r);
    expected += " / <rc 2882>";
    EXPECT_EQ(first + " / " + RowsOf(set, 11, total), expected) << order;
    int32_t again = set, count = 0;
    ASSERT_EQ(ZdbGetSearch(&again, &count, nullptr), ZDB_DONE);
    EXPECT_EQ(count, total);
    EXPECT_EQ(RowsOf(set, 1, 10), first) << "the rows read before the change keep their places";
}

TEST_F(SearchOrder, RowsChangedBetweenTwoBlocks) {
    CheckChangedBetweenBlocks(*this, "SELECT  FROM(W) FIELD(W.0,W.K.0) SORT(W.K)", false, nullptr);
}

TEST_F(SearchOrder, RowsOfAConditionChangedBetweenTwoBlocks) {
    CheckChangedBetweenBlocks(*this, "SELECT  FROM(W) FIELD(W.0,W.K.0) WHERE(W.N>=-40) SORT(W.K DESC)", true,
                              [](const WRecord& r) { return r.n.has_value(); });
}

// Joins whose joined rows hold few keys look the partners up in the other table's key index.
TEST_F(SearchOrder, JoinsLookUpTheirPartners) {
    std::string text = "base A\nfield ID INTEGER\nfield NAME PHRASE\nfield AMOUNT NUMBER\n";
    for (int i = 1; i <= 200; ++i)
        text += "record\nID: " + std::to_string(i) + "\nNAME: Name" + std::to_string(i % 50) +
                "\nAMOUNT: " + std::to_string(i % 9) + (i % 2 ? ".5" : "") + "\n";
    text += "record\nID: 3\nNAME: second three\nAMOUNT: 1\n";
    text += "base B\nfield AID INTEGER\nfield WHO PHRASE\nfield SUM INTEGER\n"
            "record\nAID: 3\nWHO: NAME7\nSUM: 4\n"
            "record\nAID: 999\nWHO: nobody\nSUM: 8\n"
            "record\nAID: 5\nAID: 7\nWHO: name5\nSUM: 1\n"
            "record\nWHO: Name9\n";
    ASSERT_EQ(zk_load_fixture_text(text.c_str()), ZDB_DONE) << zk_last_error();
    const SelectCase cases[] = {
        {"SELECT  FROM(B,A) FIELD(B.0,A.0) INNER(B.AID=A.ID)", "1|3 / 1|201 / 3|5 / 3|7"},
        {"SELECT  FROM(B,A) FIELD(B.0,A.0) LEFT(B.AID=A.ID)", "1|3 / 1|201 / 2|- / 3|5 / 3|7 / 4|-"},
        {"SELECT  FROM(B,A) FIELD(B.0,A.0) LEFT(B.AID=A.ID) WHERE(A.NAME=name5)", "3|5"},
        {"SELECT  FROM(B,A) FIELD(B.0,A.0) INNER(A.ID=B.AID) WHERE(B.R=1 TO 2)", "1|3 / 1|201"},
        // Texts ignoring case; a number compares with a NUMBER by value.
        {"SELECT  FROM(B,A) FIELD(B.0,A.0) INNER(B.WHO=A.NAME) WHERE(B.R=1)", "1|7 / 1|57 / 1|107 / 1|157"},
        {"SELECT  FROM(B,A) FIELD(B.0,A.0) INNER(B.SUM=A.AMOUNT) WHERE(B.R=1) SORT(A.0 DESC)",
         "1|184 / 1|166 / 1|148 / 1|130 / 1|112 / 1|94 / 1|76 / 1|58 / 1|40 / 1|22 / 1|4"},
        // RIGHT keeps every row of the table joined: all of them are read.
        {"SELECT  FROM(B,A) FIELD(B.0,A.0) RIGHT(B.AID=A.ID) WHERE(A.ID<4)", "1|3 / 1|201 / -|1 / -|2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Select(c.order), c.rows) << c.order << "\n" << zk_last_error();
}

// Counts of rows need no rows: over a whole table, under a condition the key index counts (a field with
// one item per record), and under any other condition.
TEST_F(SearchOrder, CountsOfRows) {
    ASSERT_EQ(zk_load_fixture_text("base C\nfield Y INTEGER\nfield Z INTEGER\nfield T PHRASE\n"
                                   "record\nY: 1\nZ: 5\nZ: 6\nT: a\n"
                                   "record\nY: 5\nZ: 7\nT: b\n"
                                   "record\nY: 7\nT: a\n"
                                   "record\nZ: 1\n"),
              ZDB_DONE);
    const SelectCase cases[] = {
        {"SELECT  FROM(C) FIELD(COUNT(*))", "4"},
        {"SELECT  FROM(C) FIELD(COUNT(*)) WHERE(C.Y>=5)", "2"},
        {"SELECT  FROM(C) FIELD(COUNT(*)) WHERE(C.Y=1 TO 5)", "2"},
        {"SELECT  FROM(C) FIELD(COUNT(*)) WHERE(C.T=A)", "2"},
        {"SELECT  FROM(C) FIELD(COUNT(*),\"n\") WHERE(C.Y=x)", "0"},
        // Two items of one record both match: the record counts once.
        {"SELECT  FROM(C) FIELD(COUNT(*)) WHERE(C.Z>=5)", "2"},
        {"SELECT  FROM(C) FIELD(COUNT(*)) WHERE(C.Z=$ NOT C.Z=7)", "2"},
        {"SELECT  FROM(C) FIELD(COUNT(*)) WHERE(C.Y=\"\")", "1"},
        {"SELECT  FROM(C) FIELD(COUNT(*)) WHERE(C.Y>=5 OR C.Z=1)", "3"},
        // A plain column beside the count shows the first row.
        {"SELECT  FROM(C) FIELD(C.T.0,COUNT(*)) WHERE(C.Y>1)", "b|2"},
        {"SELECT  FROM(C) FIELD(C.T.0,COUNT(*)) WHERE(C.Y>100)", "-|0"},
        {"SELECT  FROM(C) FIELD(C.0,COUNT(\"1\"*))", "1|4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Select(c.order), c.rows) << c.order << "\n" << zk_last_error();
}

// Aggregates without GROUP are read from the aggregated fields' items: they give what the same aggregates
// give as one group of every row (GROUP over a field all records hold alike). The cases cover every
// aggregate over every kind of field, records without the field, equal texts in either case, second items,
// DISTINCT, a plain column and a literal beside them, records with parts, and the rows of a whole table,
// of a condition the key index decides (many rows and few), of one hit and of a condition tested per row.
TEST_F(SearchOrder, AggregatesFromItemsGiveWhatGroupsGive) {
    std::string v =
        "base V\nfield K PHRASE\nfield N INTEGER\nfield Q PHRASE part\nfield P NUMBER\nfield D DATE\n"
        "field M PHRASE\nfield G PHRASE\n";
    for (int i = 1; i <= kRecords; ++i) {
        WRecord r = MakeW(i);
        v += "record " + std::to_string(i) + "\n";
        if (r.k) v += "K: " + *r.k + "\n";
        if (r.n) v += "N: " + std::to_string(*r.n) + "\n";
        v += "P: " + r.p + "\nD: " + r.d + "\nG: g\n";
        for (const auto& m : r.m)
            v += "M: " + m + "\n";
        if (i % 4 == 0) v += "part\nQ: x\npart\nQ: y\n";
    }
    ASSERT_EQ(zk_load_fixture_text(v.c_str()), ZDB_DONE) << zk_last_error();
    const char* fields[] = {
        "COUNT(V.N),SUM(V.N),AVG(V.N),MIN(V.N),MAX(V.N)",
        "COUNT(V.K),MIN(V.K),MAX(V.K),COUNT(DISTINCT V.K)",
        "SUM(V.P),AVG(V.P),MIN(V.P),MAX(V.P),SUM(DISTINCT V.P),AVG(DISTINCT V.N)",
        "MIN(V.D),MAX(V.D),COUNT(V.D)",
        "MIN(V.M),MAX(V.M),COUNT(V.M.2),MIN(V.M.2),COUNT(DISTINCT V.M)",
        "COUNT(*),V.K.0,\"lit\",SUM(V.N),V.0",
        "MIN(V.N),MAX(V.K),SUM(V.P),COUNT(V.D),MIN(V.M)",
    };
    const char* conditions[] = {
        "",
        " WHERE(V.N>=0)",
        " WHERE(V.R=1 TO 5)",
        " WHERE(V.R=7)",
        " WHERE(V.R=25)",
        " WHERE(V.N>=20 OR V.K=KEY\\ 01)",
        " WHERE(V.K=$ NOT V.N<0)",
        " WHERE(V.Q=x)",
    };
    for (const char* f : fields)
        for (const char* where : conditions) {
            std::string order = std::string("SELECT  FROM(V) FIELD(") + f + ")" + where;
            std::string rows = Select(order);
            EXPECT_EQ(rows.find("<rc"), std::string::npos) << order << "\n" << zk_last_error();
            EXPECT_EQ(rows, Select(order + " GROUP(V.G)")) << order;
        }
    // No rows: one row all the same, counts 0 and no value for the others (a literal is the engine's).
    ASSERT_EQ(zk_load_fixture_text("base E\nfield N INTEGER\nfield T PHRASE\n"
                                   "base F\nfield N INTEGER\nfield T PHRASE\nrecord\nT: a\nrecord\nT: b\n"),
              ZDB_DONE)
        << zk_last_error();
    const SelectCase empty[] = {
        {"SELECT  FROM(V) FIELD(COUNT(*),COUNT(V.N),SUM(V.N),MIN(V.K),AVG(V.P),V.K.0) WHERE(V.N>1000)",
         "0|0|-|-|-|-"},
        {"SELECT  FROM(E) FIELD(COUNT(*),COUNT(E.N),SUM(E.N),MAX(E.T),\"x\")", "0|0|-|-"},
        {"SELECT  FROM(F) FIELD(COUNT(*),COUNT(F.N),SUM(F.N),AVG(F.N),MIN(F.T))", "2|0|-|-|a"},
        {"SELECT  FROM(F) FIELD(MAX(F.T),COUNT(F.T)) WHERE(F.T=b)", "b|1"},
    };
    for (const auto& c : empty)
        EXPECT_EQ(Select(c.order), c.rows) << c.order << "\n" << zk_last_error();
}

// A repeated order finds its set again however many other orders ran in between.
TEST_F(SearchOrder, RepeatedOrdersAreReusedAfterManyOthers) {
    const std::string order = "SELECT  FROM(W) FIELD(W.0) SORT(W.K)";
    std::string rows = Select(order);
    int32_t before = zk_search_reuses();
    for (int i = 1; i <= 40; ++i)
        ASSERT_EQ(Select("SELECT  FROM(W) FIELD(W.0) WHERE(W.R=" + std::to_string(i) + ")"),
                  std::to_string(i));
    EXPECT_EQ(zk_search_reuses(), before);
    EXPECT_EQ(Select(order), rows);
    EXPECT_EQ(zk_search_reuses(), before + 1);
    Change("W", 1, 1, "zzz");
    EXPECT_NE(Select(order), rows) << "a change makes the order search again";
    EXPECT_EQ(zk_search_reuses(), before + 1);
}

// Reading a block of rows (one read transaction for the call) changes nothing, so the order that made the
// set is answered from it again, block after block, as the engine asks for each block.
TEST_F(SearchOrder, ABlockReadLeavesTheSetReusable) {
    const std::string order = "SELECT  FROM(W) FIELD(W.0) SORT(W.K)";
    ASSERT_EQ(Ccl(order), ZDB_DONE) << zk_last_error();
    for (int block = 0; block < 3; ++block) {
        int32_t* items = nullptr;
        char* data = nullptr;
        ASSERT_TRUE(Odd(ZdbGetRows(CurrentSet(), 1 + 10 * block, 10, &items, &data))) << zk_last_error();
        ZdbDeallocate(items);
        ZdbDeallocate(data);
        const int32_t before = zk_search_reuses();
        ASSERT_EQ(Ccl(order), ZDB_DONE) << zk_last_error();
        EXPECT_EQ(zk_search_reuses(), before + 1) << "block " << block;
    }
}

// A home made before the count of filled fields gets it when it is opened.
TEST(SearchOrderHome, AnOlderHomeCountsItsFilledFieldsWhenOpened) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zkorderXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::string dir = pattern;
    ASSERT_TRUE(Odd(zk_open_file_home(dir.c_str(), "admin", "secret"))) << zk_last_error();
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE) << zk_last_error();
    ASSERT_EQ(zk_load_fixture_text("base V\nfield K PHRASE\nrecord\nK: b\nrecord\nK: a\nrecord\n"), ZDB_DONE);
    ZdbStopZarn(0);
    zk_reset();
    HomeExec(dir, "DROP TRIGGER filled_add; DROP TRIGGER filled_drop; DROP TABLE filled;");
    ASSERT_TRUE(Odd(zk_open_file_home(dir.c_str(), "admin", "secret"))) << zk_last_error();
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE) << zk_last_error();
    EXPECT_EQ(Select("SELECT  FROM(V) FIELD(V.0) SORT(V.K)"), "3 / 2 / 1");
    ASSERT_EQ(zk_load_fixture_text("base W\nfield K PHRASE\nrecord\nK: x\nrecord\nK: w\n"), ZDB_DONE);
    EXPECT_EQ(Select("SELECT  FROM(W) FIELD(W.0) SORT(W.K)"), "2 / 1");
    EXPECT_EQ(zk_live_handles(), 0);
    ZdbStopZarn(0);
    zk_reset();
    // The counts were made from the stored items, and stores count again.
    EXPECT_EQ(HomeRow(dir,
                      "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                      "('filled', 'filled_add', 'filled_drop')), SUM(records) FROM filled WHERE pos = 1"),
              (std::vector<std::string>{"3", "4"}));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
