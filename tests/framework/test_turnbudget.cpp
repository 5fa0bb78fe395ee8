// The budget whose refused requests keep their turns: a request that waits is served before later ones of
// its size, smaller ones pass while they leave it room, and a turn lapses when its holder does not ask
// again or leaves.
#include "ZfxTurnBudget.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = ZfxTurnBudget::Clock;
constexpr auto kLapse = std::chrono::seconds(5);
constexpr uint64_t kHook = 99; // holds the budget, as a request on its way out would

// Three readers of 40 bytes under a limit of 100 while a hook holds 70: all are refused and wait; once the
// hook gives its bytes back, the last (asking first, and again and again) is refused until one of the
// first two was served, and the second passes only leaving the first its room.
TEST(TurnBudget, ARefusedRequestIsServedBeforeLaterOnesOfItsSize) {
    ZfxTurnBudget b(100, kLapse);
    b.SetNow(Clock::now());
    ASSERT_TRUE(b.Take(kHook, 0, 70));
    for (uint64_t who : {1u, 2u, 3u}) {
        b.Begin(who);
        EXPECT_FALSE(b.Take(who, 0, 40)) << who;
        b.End(who, true);
    }
    EXPECT_EQ(b.Waiting(), 3u);
    b.Give(kHook, 70);
    // Room for two now, and the first two turns are kept: 3 may not pass, however often it asks (and it
    // may be refused before it does its work); the turns of 1 and 2 have come.
    EXPECT_TRUE(b.TurnCome(1));
    EXPECT_TRUE(b.TurnCome(2));
    EXPECT_FALSE(b.TurnCome(3));
    EXPECT_TRUE(b.TurnCome(4)) << "waits for no turn";
    for (int again = 0; again < 3; ++again) {
        b.Begin(3);
        EXPECT_FALSE(b.Take(3, 0, 40));
        b.End(3, true);
    }
    // The turns in order: 2 (whose turn follows 1's), then 1; 3 only once one of them is done.
    b.Begin(2);
    EXPECT_TRUE(b.Take(2, 0, 40));
    b.Begin(3);
    EXPECT_FALSE(b.Take(3, 0, 40)) << "1's room is kept";
    b.End(3, true);
    b.Begin(1);
    EXPECT_TRUE(b.Take(1, 0, 25)); // a request grows: it keeps its turn until it ends
    EXPECT_TRUE(b.Take(1, 25, 40));
    b.Give(1, 40);
    b.End(1, false);
    b.Begin(3);
    EXPECT_TRUE(b.Take(3, 0, 40));
    b.Give(2, 40);
    b.End(2, false);
    b.Give(3, 40);
    b.End(3, false);
    EXPECT_EQ(b.Waiting(), 0u);
    EXPECT_EQ(b.InUse(), 0);
}

TEST(TurnBudget, ATurnLapsesWhenItsHolderDoesNotAskAgainOrLeaves) {
    const auto start = Clock::now();
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "leaves" : "lapses");
        ZfxTurnBudget b(100, kLapse);
        b.SetNow(start);
        ASSERT_TRUE(b.Take(kHook, 0, 70));
        b.Begin(1);
        EXPECT_FALSE(b.Take(1, 0, 40));
        b.End(1, true);
        b.Give(kHook, 70);
        EXPECT_FALSE(b.Take(2, 0, 70)) << "1's room is kept";
        if (leave)
            b.Leave(1);
        else
            b.SetNow(start + kLapse);
        b.Leave(2);
        EXPECT_TRUE(b.Take(2, 0, 70));
        EXPECT_EQ(b.Waiting(), 0u);
    }
    // While a request of its runs, a turn does not lapse.
    ZfxTurnBudget b(100, kLapse);
    b.SetNow(start);
    ASSERT_TRUE(b.Take(kHook, 0, 70));
    b.Begin(1);
    EXPECT_FALSE(b.Take(1, 0, 40));
    b.End(1, true);
    b.Begin(1);
    b.SetNow(start + 10 * kLapse);
    b.Give(kHook, 70);
    EXPECT_FALSE(b.Take(2, 0, 70));
    EXPECT_TRUE(b.Take(1, 0, 40));
}

TEST(TurnBudget, ASmallerRequestPassesWhileItLeavesTheWaitingTheirRoom) {
    ZfxTurnBudget b(100, kLapse);
    ASSERT_TRUE(b.Take(kHook, 0, 70));
    b.Begin(1);
    EXPECT_FALSE(b.Take(1, 0, 40));
    b.End(1, true);
    b.Give(kHook, 70);
    EXPECT_TRUE(b.Take(7, 0, 20));
    EXPECT_FALSE(b.Take(8, 0, 50));
    b.Leave(8);
    EXPECT_TRUE(b.Take(1, 0, 40));
}

TEST(TurnBudget, WhatCouldNeverFitWaitsForNoTurnAndNoLimitTakesAll) {
    ZfxTurnBudget b(100, kLapse);
    EXPECT_FALSE(b.Take(1, 0, 101));
    EXPECT_EQ(b.Waiting(), 0u);
    EXPECT_TRUE(b.Take(2, 0, 100));
    EXPECT_FALSE(b.Take(3, 0, 1));
    ZfxTurnBudget none(0, kLapse);
    EXPECT_TRUE(none.Take(1, 0, int64_t(1) << 60));
}

} // namespace
