// Looking before sleeping: when the machine's processors count as busy, how a wait's looks back off after
// looks that found nothing, and how many threads of a process may look at once.
#include "ZfxLook.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(Look, ProcessorsAreBusyOnlyWhenMoreThreadsAreRunnableThanThereAreProcessors) {
    const struct {
        const char* loadavg;
        int processors;
        bool busy;
    } cases[] = {
        {"0.50 0.40 0.30 1/250 4242\n", 8, false},
        {"9.00 9.00 9.00 8/250 4242\n", 8, false}, // every processor taken, nobody waiting
        {"9.00 9.00 9.00 9/250 4242\n", 8, true},
        {"31.99 19.97 8.78 40/912 88\n", 8, true},
        {"31.99 19.97 8.78 1/912 88\n", 8, false}, // a high average is the past, not now
        {"2.00 2.00 2.00 3/10 1", 2, true},
        {"", 8, false},
        {"garbage", 8, false},
        {"1.0 1.0 1.0 9/", 8, false},
        {"1.0 1.0 1.0 9/10 1", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZfxRunnableExceed(c.loadavg, c.processors), c.busy) << c.loadavg << " " << c.processors;
    EXPECT_FALSE(ZfxRunnableExceed(nullptr, 8));
}

TEST(Look, PaceBacksOffAfterLooksThatFoundNothing) {
    ZfxLookPace pace;
    EXPECT_TRUE(pace.Look());
    // Each miss in a row doubles the waits that sleep at once: 1, 3, 7 ... 63, and no more.
    auto skippedAfterMiss = [&pace] {
        pace.Missed();
        int skipped = 0;
        while (!pace.Look())
            ++skipped;
        return skipped;
    };
    for (int expected : {1, 3, 7, 15, 31, 63, 63, 63})
        EXPECT_EQ(skippedAfterMiss(), expected);
    // A look that finds its message ends the backing off: the next miss skips one wait again.
    pace.Found();
    EXPECT_TRUE(pace.Look());
    EXPECT_EQ(skippedAfterMiss(), 1);
    EXPECT_EQ(skippedAfterMiss(), 3);
}

TEST(Look, NoMoreThanTheTurnsLookAndEveryTurnIsGivenBackOnce) {
    ZfxLookTurns turns(2);
    auto a = turns.take();
    auto b = turns.take();
    ASSERT_TRUE(a.held() && b.held());
    {
        auto refused = turns.take();
        EXPECT_FALSE(refused.held());
    }
    EXPECT_EQ(turns.taken(), 2); // a refused turn gives nothing back
    {
        auto moved = std::move(a);
        EXPECT_TRUE(moved.held());
        EXPECT_FALSE(a.held());
    }
    EXPECT_EQ(turns.taken(), 1); // the moved turn went back once, with its last owner
    EXPECT_TRUE(turns.take().held());
    EXPECT_EQ(turns.taken(), 1);
    EXPECT_TRUE(ZfxLookTurns::Process().take().held()); // every process has a turn at least
}

} // namespace
