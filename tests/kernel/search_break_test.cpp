// The progress hook of searches: it is asked after every so many steps of an order, a "no" breaks the
// order off with ZDB_E_BROKEN, and an order broken off leaves nothing behind: no set, the current set and
// the last result as they were, nothing kept for reuse, and the rows of an earlier sorted set that the
// order was reading still whole and in order.
#include <algorithm>
#include <cstdio>
#include <string>

#include "search_test_util.h"

using namespace zktest;

namespace {

// A hook that counts its calls and says no at call breakAt (0: never).
struct Asked {
    int calls = 0;
    int breakAt = 0;
    static int32_t Hook(void* context) {
        auto* a = static_cast<Asked*>(context);
        ++a->calls;
        return a->breakAt != 0 && a->calls == a->breakAt ? 0 : 1;
    }
};

class SearchBreak : public SearchTest {
protected:
    static constexpr int kRecords = 300;

    void SetUp() override {
        SearchTest::SetUp();
        // N: a key for every record, a value of seven kinds in most (records without one sort first).
        std::string fixture = "base N\nfield K INTEGER\nfield V PHRASE\n";
        for (int i = 1; i <= kRecords; ++i) {
            fixture += "record\nK: " + std::to_string((i * 37) % kRecords) + "\n";
            if (i % 10 != 0) fixture += "V: v" + std::to_string(i % 7) + "\n";
        }
        ASSERT_EQ(zk_load_fixture_text(fixture.c_str()), ZDB_DONE) << zk_last_error();
    }
    void TearDown() override {
        ZdbSetProgressHook(nullptr, nullptr, 0);
        SearchTest::TearDown();
    }

    static std::string ResultText() {
        int32_t set = 0, records = 0, value = 0, length = 0;
        const char* text = nullptr;
        if (!Odd(ZdbSearchResult(&set, &records, &value, &text, &length))) return "<none>";
        return std::string(text, static_cast<size_t>(length));
    }
};

// The orders of the cases: each searches in its own way (terms, joins, grouping, sorting, walks, unions).
const char* const kOrders[] = {
    "FIND N.V=v3 OR N.K=FROM 100",
    "SELECT FROM(N) FIELD(N.K) WHERE(N.V=v$)",
    "SELECT FROM(BOOKS,AUTHORS) FIELD(BOOKS.TITLE,AUTHORS.NAME) INNER(BOOKS.AUTHOR=AUTHORS.ID)",
    "SELECT FROM(N A,N B) FIELD(A.K,B.K) INNER(A.K<B.K) WHERE(A.K=TO 20)",
    "SELECT FROM(N) FIELD(N.V,COUNT(*)) GROUP(N.V)",
    "SELECT DISTINCT FROM(N) FIELD(N.V) SORT(1 DESC)",
    "SELECT FROM(N) FIELD(N.K) WHERE(N.V<>v1) SORT(N.K DESC)",
};

TEST_F(SearchBreak, TheHookIsAskedEverySoManyStepsAndANoBreaksTheOrderOff) {
    ASSERT_EQ(Ccl("BASE N"), ZDB_DONE);
    ASSERT_EQ(Ccl("FIND N.K=1"), ZDB_DONE);
    const int32_t before = CurrentSet();
    for (const char* order : kOrders) {
        SCOPED_TRACE(order);
        // How many steps the order takes: asked after every one of them, it goes on to the end.
        Asked every;
        ASSERT_EQ(ZdbSetProgressHook(Asked::Hook, &every, 1), ZDB_DONE);
        const std::string spaced = std::string(order) + " "; // another text: not the set of an earlier order
        uint32_t full = 0;
        ASSERT_EQ(Ccl(spaced, &full), ZDB_DONE);
        const std::string rows = Rows(CurrentSet());
        ASSERT_GT(every.calls, 20) << "the order searches in steps";
        // Every 7 steps: asked as often as whole sevens fit.
        Asked seventh;
        ASSERT_EQ(ZdbSetProgressHook(Asked::Hook, &seventh, 7), ZDB_DONE);
        ASSERT_EQ(Ccl(spaced + " "), ZDB_DONE);
        EXPECT_EQ(seventh.calls, every.calls / 7);
        EXPECT_EQ(Rows(CurrentSet()), rows);
        ASSERT_EQ(Ccl("FIND N.K=1"), ZDB_DONE);
        const int32_t current = CurrentSet();
        const std::string result = ResultText();
        // A no at the first question, half way and at the last: the order answers ZDB_E_BROKEN and the
        // session is as it was.
        for (int at : {1, every.calls / 2, every.calls}) {
            Asked no;
            no.breakAt = at;
            ASSERT_EQ(ZdbSetProgressHook(Asked::Hook, &no, 1), ZDB_DONE);
            EXPECT_EQ(Ccl(order), ZDB_E_BROKEN) << "breaking at " << at;
            EXPECT_EQ(no.calls, at) << "nothing is asked after the no";
            EXPECT_EQ(CurrentSet(), current);
            EXPECT_EQ(ResultText(), result);
            EXPECT_EQ(Message(ZDB_E_BROKEN), "The search was broken off.");
        }
        // Nothing of the broken orders was kept: without the hook the order searches afresh, in full.
        ASSERT_EQ(ZdbSetProgressHook(nullptr, nullptr, 0), ZDB_DONE);
        const int32_t reuses = zk_search_reuses();
        uint32_t value = 0;
        ASSERT_EQ(Ccl(order, &value), ZDB_DONE);
        EXPECT_EQ(zk_search_reuses(), reuses) << "a broken order left a set for reuse";
        EXPECT_EQ(value, full);
        EXPECT_EQ(Rows(CurrentSet()), rows);
        EXPECT_GT(CurrentSet(), before);
    }
}

// A UNION reads every row of a sorted set whose rows are made as they are read. Broken off at any step of
// that reading, the sorted set stays whole: its rows read later are those of an unbroken set, in order.
TEST_F(SearchBreak, ASortedSetReadByABrokenOrderStaysWhole) {
    const char* const sorted[] = {
        "SELECT FROM(N) FIELD(N.K,N.V) SORT(N.K)",          // made row by row from the key index
        "SELECT FROM(N) FIELD(N.K,N.V) SORT(N.V DESC,N.K)", // made run by run, rows without a value last
        "SELECT FROM(N) FIELD(N.V,N.K) SORT(N.V,N.K DESC)", // rows without a value first
    };
    for (const char* order : sorted) {
        SCOPED_TRACE(order);
        ASSERT_EQ(Ccl(order), ZDB_DONE);
        const std::string expected = Rows(CurrentSet());
        ASSERT_EQ(std::count(expected.begin(), expected.end(), '/'), kRecords - 1);
        // A fresh sorted set (another text each time) whose first row has been read: its walk has begun.
        std::string spaced = order;
        auto fresh = [&]() {
            spaced += " ";
            EXPECT_EQ(ZdbSetProgressHook(nullptr, nullptr, 0), ZDB_DONE);
            EXPECT_EQ(Ccl(spaced), ZDB_DONE);
            const int32_t set = CurrentSet();
            int32_t* items = nullptr;
            char* data = nullptr;
            EXPECT_EQ(ZdbGetRows(set, 1, 1, &items, &data), ZDB_DONE);
            ZdbDeallocate(items);
            ZdbDeallocate(data);
            return set;
        };
        auto unite = [](int32_t set) {
            return Ccl("SELECT ALL UNION(" + std::to_string(set) + "," + std::to_string(set) + ")");
        };
        // How many steps the union takes while it makes the other rows.
        Asked every;
        int32_t walked = fresh();
        ASSERT_EQ(ZdbSetProgressHook(Asked::Hook, &every, 1), ZDB_DONE);
        ASSERT_EQ(unite(walked), ZDB_DONE);
        ASSERT_GT(every.calls, 200);
        for (int at : {1, 40, 63, 64, 65, 130, every.calls / 2, every.calls - 1, every.calls}) {
            SCOPED_TRACE(at);
            walked = fresh();
            Asked no;
            no.breakAt = at;
            ASSERT_EQ(ZdbSetProgressHook(Asked::Hook, &no, 1), ZDB_DONE);
            ASSERT_EQ(unite(walked), ZDB_E_BROKEN);
            EXPECT_EQ(CurrentSet(), walked);
            ASSERT_EQ(ZdbSetProgressHook(nullptr, nullptr, 0), ZDB_DONE);
            EXPECT_EQ(Rows(walked), expected);
            // The union itself then goes through.
            EXPECT_EQ(unite(walked), ZDB_DONE);
        }
    }
}

TEST_F(SearchBreak, RowsReadOutsideAnOrderAreNeverBroken) {
    ASSERT_EQ(Ccl("SELECT FROM(N) FIELD(N.K) SORT(N.K)"), ZDB_DONE);
    const int32_t set = CurrentSet();
    Asked no;
    no.breakAt = 1;
    ASSERT_EQ(ZdbSetProgressHook(Asked::Hook, &no, 1), ZDB_DONE);
    // The walk makes its rows as they are read, outside any order: nothing is asked.
    const std::string rows = Rows(set);
    EXPECT_EQ(rows.find('<'), std::string::npos) << rows;
    EXPECT_EQ(no.calls, 0);
    // The hook stays set until it is removed; BASE and DEFINE do not search.
    EXPECT_EQ(Ccl("BASE N"), ZDB_DONE);
    EXPECT_EQ(Ccl("DEFINE FIND MINHITS=1"), ZDB_DONE);
    EXPECT_EQ(Ccl("FIND N.K=5"), ZDB_E_BROKEN);
    EXPECT_EQ(no.calls, 1);
    // The old order path breaks off the same way.
    ZdbShellOrder* record = nullptr;
    ASSERT_EQ(ZdbShellDaoPtr(&record), ZDB_DONE);
    std::snprintf(record->order, sizeof record->order, "FIND N.K=FROM 5");
    record->room = static_cast<int32_t>(sizeof record->order);
    ASSERT_EQ(ZdbShellToDao(record), ZDB_DONE);
    uint32_t value = 0;
    no.calls = 0;
    EXPECT_EQ(ZdbDaoOrder(&value), ZDB_E_BROKEN);
    ASSERT_EQ(ZdbSetProgressHook(Asked::Hook, &no, 0), ZDB_DONE); // an interval of 0 removes it
    EXPECT_EQ(ZdbDaoOrder(&value), ZDB_DONE);
    EXPECT_EQ(value, static_cast<uint32_t>(kRecords - 5));
}

TEST(SearchBreakSession, TheHookBelongsToASession) {
    zk_reset();
    EXPECT_EQ(ZdbSetProgressHook(Asked::Hook, nullptr, 1), ZDB_E_NO_SESSION);
}

} // namespace
