// The writers of one process take turns in the order they came, a writer that waited past its time leaves
// the queue without disturbing it, one sync of the log covers every commit written before it began, and a
// failed sync fails the group: no commit after the last good sync is ever taken for one on the disk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kernel_failure_code.h"
#include "zk_storage.h"

namespace {

using zktest::CodeOf;

using zk::GroupSync;
using zk::WriterQueue;

// Waits until n writers wait in q (the test's own threads get there in their own time).
void AwaitWaiting(WriterQueue& q, size_t n) {
    while (q.waiting() != n)
        std::this_thread::yield();
}

TEST(WriterQueue, TurnsGoInTheOrderTheWritersCame) {
    WriterQueue q;
    ASSERT_TRUE(q.enter(-1));
    std::vector<int> order;
    std::vector<std::thread> writers;
    constexpr int kWriters = 8;
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&, i] {
            if (!q.enter(-1)) return;
            order.push_back(i); // only the holder of the turn writes here
            q.leave();
        });
        AwaitWaiting(q, size_t(i) + 1);
    }
    q.leave();
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(q.waiting(), 0u);
    EXPECT_TRUE(q.enter(0)); // free again: taken at once
    q.leave();
}

TEST(WriterQueue, AWriterThatWaitedPastItsTimeLeavesTheQueue) {
    WriterQueue q;
    ASSERT_TRUE(q.enter(-1));
    bool gaveUp = false, later = false;
    std::thread impatient([&] { gaveUp = !q.enter(20); });
    impatient.join();
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(q.waiting(), 0u);
    std::thread patient([&] {
        later = q.enter(-1);
        q.leave();
    });
    AwaitWaiting(q, 1);
    q.leave();
    patient.join();
    EXPECT_TRUE(later);
}

TEST(GroupSync, OneSyncCoversEveryCommitWrittenBeforeIt) {
    GroupSync g;
    int syncs = 0;
    auto sync = [&] { ++syncs; };
    const uint64_t first = g.committed(), second = g.committed(), third = g.committed();
    g.waitFor(third, sync);
    g.waitFor(first, sync);
    g.waitFor(second, sync);
    EXPECT_EQ(syncs, 1);
    // A failed sync fails the group. After it, a sync that succeeds would say nothing of the pages the
    // system could not write: the commit it was to cover, and every later one, is answered as of unknown
    // completion, and no sync runs again. Commits synced before it stay synced.
    EXPECT_FALSE(g.failed());
    const uint64_t fourth = g.committed();
    EXPECT_EQ(CodeOf([&] { g.waitFor(fourth, [] {
                               throw zk::KernelError{ZDB_E_STORAGE, "sync: I/O"};
                           }); }),
              ZDB_E_OUTCOME_UNKNOWN);
    EXPECT_TRUE(g.failed());
    EXPECT_EQ(g.failure(), "sync: I/O");
    const uint64_t fifth = g.committed();
    for (const uint64_t ticket : {fourth, fifth})
        EXPECT_EQ(CodeOf([&] { g.waitFor(ticket, sync); }), ZDB_E_OUTCOME_UNKNOWN) << ticket;
    EXPECT_EQ(CodeOf([&] { g.waitFor(second, sync); }), 0);
    EXPECT_EQ(syncs, 1);
    EXPECT_FALSE(g.syncSoon());
}

TEST(GroupSync, WritersWaitingAtOnceAllReturnOnceSynced) {
    GroupSync g;
    std::atomic<int> syncs{0};
    constexpr int kWriters = 16, kEach = 50;
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&] {
            for (int n = 0; n < kEach; ++n)
                g.waitFor(g.committed(), [&] {
                    ++syncs;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                });
        });
    }
    for (auto& w : writers)
        w.join();
    EXPECT_GE(syncs.load(), 1);
    EXPECT_LE(syncs.load(), kWriters * kEach);
}

// Commits written while a sync runs are synced next by the group's own thread, with no waiting thread
// woken for it; when that sync fails, the waiting threads learn that their commits' completion is unknown
// and sync nothing themselves. The hook hears of every sync's end (and of the failure, with ~0).
TEST(GroupSync, CommitsWrittenDuringASyncAreSyncedNextByTheGroupsThread) {
    for (const bool chainFails : {false, true}) {
        SCOPED_TRACE(chainFails ? "the group's sync fails" : "the group's sync succeeds");
        GroupSync g;
        std::atomic<int> chained{0};
        g.chainWith([&] {
            ++chained;
            if (chainFails) throw std::runtime_error("disk");
        });
        std::mutex heardMutex;
        std::vector<uint64_t> heard;
        g.onSynced([&](uint64_t n) {
            std::lock_guard<std::mutex> lock(heardMutex);
            heard.push_back(n);
        });
        const uint64_t first = g.committed();
        std::atomic<bool> syncing{false}, secondWritten{false};
        std::thread leader([&] {
            // The first commit's sync lasts until the second commit is written.
            g.waitFor(first, [&] {
                syncing = true;
                while (!secondWritten)
                    std::this_thread::yield();
            });
        });
        while (!syncing)
            std::this_thread::yield();
        const uint64_t second = g.committed();
        secondWritten = true;
        int own = 0;
        EXPECT_EQ(CodeOf([&] {
                      g.waitFor(second, [&] {
                          ++own;
                          throw std::runtime_error("not this thread's sync");
                      });
                  }),
                  chainFails ? ZDB_E_OUTCOME_UNKNOWN : 0);
        leader.join();
        EXPECT_EQ(chained.load(), 1);
        EXPECT_EQ(own, 0);
        EXPECT_EQ(g.failed(), chainFails);
        EXPECT_EQ(g.synced(), chainFails ? first : second);
        g.onSynced(nullptr);
        const std::vector<uint64_t> expected =
            chainFails ? std::vector<uint64_t>{first, ~uint64_t{0}} : std::vector<uint64_t>{first, second};
        EXPECT_EQ(heard, expected);
    }
}

// A commit whose maker does not wait for it (the thread of changes) asks for a sync: it runs at once on the
// group's thread, and a caller waiting for the commit then syncs nothing itself.
TEST(GroupSync, ASyncAskedForRunsOnTheGroupsThread) {
    GroupSync g;
    EXPECT_FALSE(g.syncSoon()); // no thread of its own yet: the callers sync themselves
    std::atomic<int> chained{0};
    g.chainWith([&] { ++chained; });
    EXPECT_TRUE(g.syncSoon()); // nothing to sync
    const uint64_t ticket = g.committed();
    EXPECT_TRUE(g.syncSoon());
    g.waitFor(ticket, [] { throw std::runtime_error("not this thread's sync"); });
    EXPECT_EQ(chained.load(), 1);
    EXPECT_GE(g.synced(), ticket);
}

} // namespace
