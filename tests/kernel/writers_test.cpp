// The writers of one process take turns in the order they came, a writer that waited past its time leaves
// the queue without disturbing it, one sync of the log covers every commit written before it began, and a
// failed sync leaves the commits after the last good one to the next.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zk_storage.h"

namespace {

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
    // A failed sync is reported to its caller and marks nothing: the next caller syncs again.
    const uint64_t fourth = g.committed();
    EXPECT_THROW(g.waitFor(fourth, [] { throw std::runtime_error("disk"); }), std::runtime_error);
    g.waitFor(fourth, sync);
    EXPECT_EQ(syncs, 2);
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

} // namespace
