// A statement's list of changes (ZdbRecordChanges, ZdbApplyChanges) on a home file: the stores and
// deletions recorded on the statement's snapshot are made and committed by the kernel at once when nothing
// the statement read changed; a record another session changed since refuses the list, which then makes
// nothing (the statement takes the lock again for the same request); records stored meanwhile do not
// refuse a list of new records that hang on none; and a failed sync of a batch of lists answers each of
// them "completion unknown".
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel_test_util.h"

using namespace zktest;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zklistXXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& str() const { return path_; }

private:
    std::string path_;
};

class ChangeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        zk_reset();
        ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW) << zk_last_error();
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
        ASSERT_EQ(CreateBase("L", {{"N", "INTEGER"}, {"V", "PHRASE"}}, "N"), ZDB_DONE) << zk_last_error();
        ASSERT_EQ(Store("1", "one"), ZDB_DONE) << zk_last_error();
    }
    void TearDown() override {
        ZdbStopZarn(0);
        zk_reset();
    }
    static int32_t Store(const std::string& n, const std::string& v) {
        Control c("L", ZDB_MODE_WRITE);
        if (SetValue(c, 1, n) != ZDB_DONE || SetValue(c, 2, v) != ZDB_DONE) return ZDB_E_ARGUMENT;
        return ZdbPutRecord(c, nullptr);
    }
    static int32_t CountOf(const char* base) {
        char name[64];
        int32_t count = -1;
        ZdbBaseInfo(base, ZDB_INFO_EXISTS, name, &count);
        return count;
    }
    // The value of field V of record rid of L.
    static std::string ValueOf(int32_t rid) {
        Control c("L", ZDB_MODE_READ);
        if (ZdbGetRecordInBase(c, rid) != ZDB_DONE) return "(none)";
        const std::vector<std::string> items = Items(c, 2);
        return items.empty() ? "" : items[0];
    }
    // Runs call on a thread of its own, in a session of its own.
    template <class F> static void InSession(F&& call) {
        std::thread t([&] {
            ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
            call();
            ZdbStopZarn(0);
        });
        t.join();
    }
    TempDir dir;
};

struct Applied {
    int32_t rc = 0, changed = -1, refused = -1, failed = -1;
};

Applied Apply(int32_t mode) {
    Applied a;
    a.rc = ZdbApplyChanges(mode, &a.changed, &a.refused, &a.failed);
    return a;
}

// Counts the statement's requests for the lock (the hook before changes).
std::atomic<int> gLockRequests{0};

int32_t RunBody(void* argument) {
    return (*static_cast<std::function<int32_t()>*>(argument))();
}

int32_t Statement(std::function<int32_t()> body) {
    return zk_run_statement(RunBody, &body);
}

} // namespace

// Recorded stores and deletions are made by the kernel, in order, and committed before ZdbApplyChanges
// returns: another session sees them while the statement still runs. Until then nothing of them is made.
TEST_F(ChangeListTest, AListIsMadeAndCommittedWhenNothingReadChanged) {
    ASSERT_EQ(Store("2", "two"), ZDB_DONE);
    int32_t seenBefore = -1, seenAfter = -1;
    Applied applied;
    const int32_t rc = Statement([&]() -> int32_t {
        int32_t recording = 0;
        EXPECT_EQ(ZdbRecordChanges(ZDB_RECORD_ON, &recording), ZDB_DONE);
        EXPECT_EQ(recording, 1);
        int32_t rid = -1;
        {
            Control c("L", ZDB_MODE_WRITE);
            EXPECT_EQ(SetValue(c, 1, "3"), ZDB_DONE);
            EXPECT_EQ(SetValue(c, 2, "three"), ZDB_DONE);
            EXPECT_EQ(ZdbPutRecord(c, &rid), ZDB_DONE);
            EXPECT_EQ(rid, 0); // a new record's number is the kernel's, later
        }
        {
            Control c("L", ZDB_MODE_WRITE);
            EXPECT_EQ(ZdbGetRecordInBase(c, 1), ZDB_DONE);
            EXPECT_EQ(SetValue(c, 2, "uno"), ZDB_DONE);
            EXPECT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
        }
        {
            Control c("L", ZDB_MODE_DELETE);
            EXPECT_EQ(ZdbGetRecordInBase(c, 2), ZDB_DONE);
            EXPECT_EQ(ZdbDeleteRecordInBase(c), ZDB_DONE);
        }
        // Recorded, not made: the statement still reads its snapshot.
        EXPECT_EQ(CountOf("L"), 2);
        EXPECT_EQ(ValueOf(1), "one");
        EXPECT_EQ(ZdbRecordChanges(0, nullptr), ZDB_DONE);
        InSession([&] { seenBefore = CountOf("L"); });
        applied = Apply(ZDB_CHANGES_HOLD);
        InSession([&] { seenAfter = CountOf("L"); });
        return ZDB_DONE;
    });
    EXPECT_EQ(rc, ZDB_DONE) << zk_last_error();
    EXPECT_EQ(applied.rc, ZDB_DONE) << zk_last_error();
    EXPECT_EQ(applied.changed, 0);
    EXPECT_EQ(applied.refused, 0);
    EXPECT_EQ(seenBefore, 2);
    EXPECT_EQ(seenAfter, 2); // 3 stored, 2 deleted
    EXPECT_EQ(ValueOf(1), "uno");
    EXPECT_EQ(ValueOf(2), "(none)");
    EXPECT_EQ(ValueOf(3), "three");

    // A store the kernel refuses under the lock fails the list, naming its place, with nothing kept; one
    // the statement asked to leave out is counted instead.
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skipped" : "failing");
        const int32_t failing = Statement([&]() -> int32_t {
            int32_t recording = 0;
            EXPECT_EQ(ZdbRecordChanges(ZDB_RECORD_ON | (skip ? ZDB_RECORD_SKIP_REFUSED : 0), &recording),
                      ZDB_DONE);
            for (const char* n : {"4", "1"}) { // 1 exists: its key is refused
                Control c("L", ZDB_MODE_WRITE);
                EXPECT_EQ(SetValue(c, 1, n), ZDB_DONE);
                EXPECT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
            }
            EXPECT_EQ(ZdbRecordChanges(0, nullptr), ZDB_DONE);
            applied = Apply(ZDB_CHANGES_HOLD);
            return applied.rc;
        });
        if (skip) {
            EXPECT_EQ(failing, ZDB_DONE);
            EXPECT_EQ(applied.refused, 1);
            EXPECT_EQ(CountOf("L"), 3);
        } else {
            EXPECT_FALSE(Odd(failing));
            EXPECT_FALSE(Odd(applied.rc));
            EXPECT_EQ(applied.failed, 2);
            EXPECT_EQ(CountOf("L"), 2);
        }
    }
}

// A record of what the statement read changed by another session since its snapshot: the kernel makes
// nothing of the list and says so; the statement's next ZdbBeginChanges takes the lock again for the same
// request (no second request before changes) and tells the change too. A list of new records whose values
// hang on no record read is made all the same (ZDB_CHANGES_NEW_RECORDS).
TEST_F(ChangeListTest, ARecordThatMovedRefusesTheList) {
    gLockRequests = 0;
    zk_hold_before_changes([](void*) { ++gLockRequests; }, nullptr);
    Applied applied;
    int32_t again = -1;
    const int32_t rc = Statement([&]() -> int32_t {
        int32_t recording = 0;
        EXPECT_EQ(ZdbRecordChanges(ZDB_RECORD_ON, &recording), ZDB_DONE);
        {
            Control c("L", ZDB_MODE_WRITE);
            EXPECT_EQ(ZdbGetRecordInBase(c, 1), ZDB_DONE);
            EXPECT_EQ(SetValue(c, 2, "mine"), ZDB_DONE);
            EXPECT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
        }
        EXPECT_EQ(ZdbRecordChanges(0, nullptr), ZDB_DONE);
        InSession([&] {
            Control c("L", ZDB_MODE_WRITE);
            EXPECT_EQ(ZdbGetRecordInBase(c, 1), ZDB_DONE);
            EXPECT_EQ(SetValue(c, 2, "theirs"), ZDB_DONE);
            EXPECT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
        });
        applied = Apply(ZDB_CHANGES_HOLD);
        EXPECT_EQ(ZdbBeginChanges(ZDB_CHANGES_HOLD, &again), ZDB_DONE);
        return ZDB_E_ARGUMENT; // rolled back: nothing of it may stay
    });
    EXPECT_EQ(rc, ZDB_E_ARGUMENT);
    EXPECT_EQ(applied.rc, ZDB_DONE) << zk_last_error();
    EXPECT_EQ(applied.changed, 1);
    EXPECT_EQ(again, 1);
    EXPECT_EQ(gLockRequests, 1);
    EXPECT_EQ(ValueOf(1), "theirs");

    for (const int32_t mode : {ZDB_CHANGES_HOLD, ZDB_CHANGES_HOLD | ZDB_CHANGES_NEW_RECORDS}) {
        SCOPED_TRACE(mode);
        const int32_t before = CountOf("L");
        Statement([&]() -> int32_t {
            int32_t recording = 0;
            EXPECT_EQ(ZdbRecordChanges(ZDB_RECORD_ON, &recording), ZDB_DONE);
            {
                Control c("L", ZDB_MODE_WRITE);
                EXPECT_EQ(SetValue(c, 1, std::to_string(100 + mode)), ZDB_DONE);
                EXPECT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
            }
            EXPECT_EQ(ZdbRecordChanges(0, nullptr), ZDB_DONE);
            InSession([&] { EXPECT_EQ(Store(std::to_string(200 + mode), "theirs"), ZDB_DONE); });
            applied = Apply(mode);
            return ZDB_DONE;
        });
        EXPECT_EQ(applied.rc, ZDB_DONE) << zk_last_error();
        const bool newRecords = (mode & ZDB_CHANGES_NEW_RECORDS) != 0;
        EXPECT_EQ(applied.changed, newRecords ? 0 : 1);
        EXPECT_EQ(CountOf("L"), before + (newRecords ? 2 : 1));
    }
    zk_hold_before_changes(nullptr, nullptr);
}

// Lists handed over while another writer holds the lock are made on the thread of changes, one batch,
// one commit and one sync: when that sync fails, every list of the batch is answered "completion
// unknown", and no call of the kernel's API ran on that thread (the kernel made the lists itself).
TEST_F(ChangeListTest, AFailedSyncAnswersUnknownForEveryListOfTheBatch) {
    const int64_t foreign = zk_calls_on_changes_thread();
    int32_t queued = 0;
    const int64_t taken = zk_changes_taken(&queued);
    const auto waitFor = [&](int64_t n, int32_t inQueue) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int32_t now = 0;
        while (!(zk_changes_taken(&now) == taken + n && now == inQueue) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return zk_changes_taken(&now) == taken + n && now == inQueue;
    };
    std::atomic<bool> release{false};
    std::atomic<bool> holding{false};
    int32_t held = 0;
    // Holds the write lock, writing nothing (its commit needs no sync), until told.
    std::thread holder([&] {
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
        held = Statement([&]() -> int32_t {
            int32_t changed = 0;
            const int32_t begun = ZdbBeginChanges(ZDB_CHANGES_HOLD, &changed);
            holding = true;
            while (!release)
                std::this_thread::yield();
            return begun;
        });
        ZdbStopZarn(0);
    });
    while (!holding)
        std::this_thread::yield();
    // The first list, empty, is taken at once and waits for the lock; the three next ones wait to be taken,
    // and then make one batch.
    const auto lister = [](int32_t& answer, int count, int first) {
        return std::thread([&answer, count, first] {
            ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
            answer = Statement([&]() -> int32_t {
                int32_t recording = 0;
                EXPECT_EQ(ZdbRecordChanges(ZDB_RECORD_ON, &recording), ZDB_DONE);
                for (int i = 0; i < count; ++i) {
                    Control c("L", ZDB_MODE_WRITE);
                    EXPECT_EQ(SetValue(c, 1, std::to_string(first + i)), ZDB_DONE);
                    EXPECT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
                }
                EXPECT_EQ(ZdbRecordChanges(0, nullptr), ZDB_DONE);
                Applied a = Apply(ZDB_CHANGES_HOLD | ZDB_CHANGES_NEW_RECORDS);
                return a.rc;
            });
            ZdbStopZarn(0);
        });
    };
    int32_t answers[4] = {0, 0, 0, 0};
    std::vector<std::thread> lists;
    lists.push_back(lister(answers[0], 0, 0));
    ASSERT_TRUE(waitFor(1, 0));
    for (int i = 1; i < 4; ++i) {
        lists.push_back(lister(answers[i], 2, 10 * i));
        ASSERT_TRUE(waitFor(1, i));
    }
    zk_fail_log_syncs(1);
    release = true;
    holder.join();
    for (auto& t : lists)
        t.join();
    zk_fail_log_syncs(0);
    EXPECT_EQ(held, ZDB_DONE);
    EXPECT_EQ(answers[0], ZDB_DONE); // nothing to sync
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(answers[i], ZDB_E_OUTCOME_UNKNOWN) << i;
    EXPECT_EQ(zk_calls_on_changes_thread(), foreign);
    // The home takes no change any more; once reopened, it holds the batch whole or not at all.
    EXPECT_EQ(Store("99", "after"), ZDB_E_STORAGE);
    ZdbStopZarn(0);
    zk_reset();
    ASSERT_EQ(ZdbOpenHome(dir.str().c_str(), 0), ZDB_DONE);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    const int32_t count = CountOf("L");
    EXPECT_TRUE(count == 1 || count == 7) << count;
}

// A list made from the statement's search (ZDB_CHANGES_RECORDS) whose base's records alone changed since:
// the kernel runs the search's FIND again on the records changed since. When it finds the same records and
// the list holds none of those changed, the list is made; a record stored since that the FIND finds now
// refuses it (*changed 2), with nothing made.
TEST_F(ChangeListTest, AListFromASearchStandsWhenTheSearchFindsTheSameRecordsNow) {
    ASSERT_EQ(Store("2", "two"), ZDB_DONE);
    struct Case {
        const char* stored; // N of the record another session stores meanwhile
        int32_t changed;
    };
    for (const Case& k : {Case{"50", 0}, Case{"5", 2}}) {
        SCOPED_TRACE(k.stored);
        const int64_t rechecked = zk_rechecked_records();
        Applied applied;
        Statement([&]() -> int32_t {
            uint32_t hits = 0;
            EXPECT_EQ(ZdbExecuteCcl("BASE L", &hits), ZDB_DONE) << zk_last_error();
            EXPECT_EQ(ZdbExecuteCcl("FIND L.N<10", &hits), ZDB_DONE) << zk_last_error();
            int32_t recording = 0;
            EXPECT_EQ(ZdbRecordChanges(ZDB_RECORD_ON, &recording), ZDB_DONE);
            for (int32_t i = 1; i <= static_cast<int32_t>(hits); ++i) {
                Control c("L", ZDB_MODE_READ);
                int32_t set = 0, rid = 0;
                char base[ZDB_BASE_BUFFER + 1] = {};
                EXPECT_EQ(ZdbGetRecordInSearchRis(c, &set, i, &rid, base), ZDB_DONE);
                EXPECT_EQ(ZdbSetBase(c, "L", ZDB_MODE_WRITE), ZDB_DONE);
                EXPECT_EQ(SetValue(c, 2, "listed"), ZDB_DONE);
                EXPECT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
            }
            EXPECT_EQ(ZdbRecordChanges(0, nullptr), ZDB_DONE);
            InSession([&] { EXPECT_EQ(Store(k.stored, "theirs"), ZDB_DONE); });
            applied = Apply(ZDB_CHANGES_HOLD | ZDB_CHANGES_RECORDS);
            return ZDB_DONE;
        });
        EXPECT_EQ(applied.rc, ZDB_DONE) << zk_last_error();
        EXPECT_EQ(applied.changed, k.changed);
        EXPECT_EQ(zk_rechecked_records() - rechecked, 1); // the one record stored meanwhile
        EXPECT_EQ(ValueOf(1), k.changed == 0 ? "listed" : "one");
        EXPECT_EQ(ValueOf(2), k.changed == 0 ? "listed" : "two");
        Statement([&]() -> int32_t {
            Control c("L", ZDB_MODE_WRITE);
            for (int32_t rid : {1, 2}) {
                EXPECT_EQ(ZdbGetRecordInBase(c, rid), ZDB_DONE);
                EXPECT_EQ(SetValue(c, 2, rid == 1 ? "one" : "two"), ZDB_DONE);
                EXPECT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
            }
            return ZDB_DONE;
        });
    }
}
