// The write turn of a statement: its table of transitions refuses every one it does not list (and leaves
// the state as it was), a call that comes in a state it may not come in is refused, and a statement on a
// real home file goes through reading, queued, locked, changed, committed and durable, or through a failed
// sync to unknown, after which the home's next statement is refused its turn (failed). The home's log
// writer copies a long log after the commits that made it long, and fails with its sync.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "kernel_failure_code.h"
#include "zk_homelog.h"
#include "zk_storage.h"
#include "zk_vfs.h"
#include "zk_writeturn.h"

namespace {

using zktest::CodeOf;

namespace fs = std::filesystem;
using zk::TurnState;
using S = TurnState;

struct TempHome {
    TempHome() {
        std::string pattern = (fs::temp_directory_path() / "zkturnXXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        dir = pattern;
        path = dir + "/turn.db";
        zk::Db setup(path, 1000, true);
        setup.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)");
    }
    ~TempHome() { fs::remove_all(dir); }
    std::string dir;
    std::string path;
};

// The transitions a statement's write may make, written out here apart from the kernel's table.
const std::set<std::pair<S, S>> kLegal = {
    {S::Idle, S::Reading},      {S::Reading, S::Idle},      {S::Reading, S::Queued},
    {S::Queued, S::Locked},     {S::Queued, S::Failed},     {S::Locked, S::Changed},
    {S::Locked, S::Committed},  {S::Locked, S::Failed},     {S::Locked, S::Reading},
    {S::Changed, S::Committed}, {S::Changed, S::Failed},    {S::Changed, S::Reading},
    {S::Committed, S::Durable}, {S::Committed, S::Unknown}, {S::Committed, S::Failed},
    {S::Durable, S::Idle},      {S::Durable, S::Queued},    {S::Failed, S::Idle},
    {S::Failed, S::Queued},     {S::Unknown, S::Idle},      {S::Unknown, S::Queued},
};

// A path of legal moves from Idle to each state.
const std::pair<S, std::vector<S>> kPaths[] = {
    {S::Idle, {}},
    {S::Reading, {S::Reading}},
    {S::Queued, {S::Reading, S::Queued}},
    {S::Locked, {S::Reading, S::Queued, S::Locked}},
    {S::Changed, {S::Reading, S::Queued, S::Locked, S::Changed}},
    {S::Committed, {S::Reading, S::Queued, S::Locked, S::Changed, S::Committed}},
    {S::Durable, {S::Reading, S::Queued, S::Locked, S::Changed, S::Committed, S::Durable}},
    {S::Failed, {S::Reading, S::Queued, S::Failed}},
    {S::Unknown, {S::Reading, S::Queued, S::Locked, S::Changed, S::Committed, S::Unknown}},
};

TEST(WriteTurn, EveryTransitionTheTableLacksIsRefused) {
    const zk::WriteTurn::FaultsRefused refused; // refused, not aborted, in a build with assertions
    TempHome home;
    zk::Db db(home.path, 1000, false);
    int legal = 0;
    for (const auto& [from, path] : kPaths) {
        for (int t = 0; t < zk::kTurnStates; ++t) {
            const auto to = static_cast<S>(t);
            zk::WriteTurn turn(db);
            for (S step : path)
                turn.move(step);
            ASSERT_EQ(turn.state(), from);
            const bool expected = kLegal.count({from, to}) != 0;
            EXPECT_EQ(zk::WriteTurn::Legal(from, to), expected)
                << zk::TurnStateName(from) << " -> " << zk::TurnStateName(to);
            const int32_t code = CodeOf([&] { turn.move(to); });
            if (expected) {
                ++legal;
                EXPECT_EQ(code, 0) << zk::TurnStateName(from) << " -> " << zk::TurnStateName(to);
                EXPECT_EQ(turn.state(), to);
            } else {
                EXPECT_EQ(code, ZDB_E_INTERNAL) << zk::TurnStateName(from) << " -> " << zk::TurnStateName(to);
                EXPECT_EQ(turn.state(), from); // a refused move changes nothing
            }
        }
    }
    EXPECT_EQ(legal, static_cast<int>(kLegal.size()));
}

TEST(WriteTurn, ACallInAStateItMayNotComeInIsRefused) {
    const zk::WriteTurn::FaultsRefused refused;
    TempHome home;
    zk::Db db(home.path, 1000, false);
    // No scope open: nothing to end, commit or wait for.
    EXPECT_EQ(CodeOf([&] { db.endScope(true); }), ZDB_E_INTERNAL);
    EXPECT_EQ(CodeOf([&] { db.commitScopeChanges(); }), ZDB_E_INTERNAL);
    EXPECT_EQ(CodeOf([&] { db.rollbackScopeChanges(); }), ZDB_E_INTERNAL);
    db.beginScope();
    EXPECT_EQ(CodeOf([&] { db.beginScope(); }), ZDB_E_INTERNAL); // a scope inside a scope
    EXPECT_EQ(db.turn().state(), S::Reading);
    // A statement that records its changes for the kernel writes nothing itself, and takes no lock.
    db.recordChanges(true);
    EXPECT_EQ(CodeOf([&] { zk::Tx tx(db, true); }), ZDB_E_INTERNAL);
    EXPECT_EQ(CodeOf([&] { db.beginScopeChanges(); }), ZDB_E_INTERNAL);
    EXPECT_EQ(db.turn().state(), S::Reading);
    db.endScope(false);
    EXPECT_EQ(db.turn().state(), S::Idle);
    EXPECT_FALSE(db.recordingChanges()); // the scope's end ends it
}

#ifndef NDEBUG
// Without FaultsRefused, a build with assertions stops at the fault.
TEST(WriteTurnDeathTest, AFaultAbortsABuildWithAssertions) {
    TempHome home;
    zk::Db db(home.path, 1000, false);
    EXPECT_DEATH(db.commitScopeChanges(),
                 "kernel fault: commitScopeChanges in the statement's write turn while idle");
    zk::WriteTurn turn(db);
    EXPECT_DEATH(turn.move(S::Durable), "may not go from idle to durable");
}
#endif

TEST(WriteTurn, AStatementGoesFromItsSnapshotToTheDisk) {
    TempHome home;
    zk::WriterQueue queue;
    zk::GroupSync sync;
    zk::Db db(home.path, 5000, false);
    db.joinWriters(&queue, &sync);
    EXPECT_EQ(db.turn().state(), S::Idle);
    db.beginScope();
    EXPECT_EQ(db.turn().state(), S::Reading);
    EXPECT_FALSE(db.query("SELECT k FROM t")->step());

    // Another writer holds the turn: the statement waits for it, queued.
    ASSERT_TRUE(queue.enter(-1));
    std::thread statement([&] { db.beginScopeChanges(); });
    while (queue.waiting() != 1)
        std::this_thread::yield();
    EXPECT_EQ(db.turn().state(), S::Queued); // read after the queue's lock showed it waiting
    queue.leave();
    statement.join();
    EXPECT_EQ(db.turn().state(), S::Locked);
    EXPECT_TRUE(db.scopeWriting());

    {
        zk::Tx tx(db, true);
        db.query("INSERT INTO t(v) VALUES('one')")->run();
        tx.commit();
    }
    EXPECT_EQ(db.turn().state(), S::Changed);
    const uint64_t syncs = zk::LogSyncCount();
    const uint64_t ticket = db.commitScopeChanges();
    EXPECT_NE(ticket, 0u);
    EXPECT_EQ(db.turn().state(), S::Committed);
    EXPECT_TRUE(queue.idle()); // the turn is given back before the sync
    db.waitForCommit(ticket);
    EXPECT_EQ(db.turn().state(), S::Durable);
    EXPECT_GT(zk::LogSyncCount(), syncs);
    EXPECT_EQ(sync.synced(), ticket);
    db.endScope(true);
    EXPECT_EQ(db.turn().state(), S::Idle);

    // A statement that found nothing to change gives its turn back: reading again, on a new snapshot.
    db.beginScope();
    db.beginScopeChanges();
    EXPECT_EQ(db.turn().state(), S::Locked);
    db.giveBackScopeChanges();
    EXPECT_EQ(db.turn().state(), S::Reading);
    EXPECT_TRUE(queue.idle());
    db.endScope(true);
    EXPECT_EQ(db.turn().state(), S::Idle);
}

TEST(WriteTurn, AFailedSyncLeavesTheOutcomeUnknownAndTheNextStatementFailed) {
    TempHome home;
    zk::WriterQueue queue;
    zk::GroupSync sync;
    zk::Db db(home.path, 5000, false);
    db.joinWriters(&queue, &sync);
    db.beginScope();
    {
        zk::Tx tx(db, true);
        db.query("INSERT INTO t(v) VALUES('lost?')")->run();
        tx.commit();
    }
    EXPECT_EQ(db.turn().state(), S::Changed);
    const uint64_t ticket = db.commitScopeChanges();
    EXPECT_EQ(db.turn().state(), S::Committed);
    zk::FailLogSyncs(1);
    EXPECT_EQ(CodeOf([&] { db.waitForCommit(ticket); }), ZDB_E_OUTCOME_UNKNOWN);
    zk::FailLogSyncs(0);
    EXPECT_EQ(db.turn().state(), S::Unknown);
    EXPECT_TRUE(sync.failed());
    db.endScope(false);
    EXPECT_EQ(db.turn().state(), S::Idle);

    // The home takes no change any more: the next statement is refused its turn, and ends.
    db.beginScope();
    EXPECT_EQ(CodeOf([&] { db.beginScopeChanges(); }), ZDB_E_STORAGE);
    EXPECT_EQ(db.turn().state(), S::Failed);
    EXPECT_FALSE(db.scopeWriting());
    EXPECT_TRUE(queue.idle());
    db.endScope(false);
    EXPECT_EQ(db.turn().state(), S::Idle);
}

TEST(HomeLog, CopiesALongLogAfterTheCommitAndFailsWithItsSync) {
    TempHome home;
    zk::WriterQueue queue;
    zk::HomeLog log;
    zk::Db db(home.path, 5000, false);
    db.joinWriters(&queue, &log.sync());
    db.setLog(&log);
    EXPECT_EQ(log.state(), zk::LogState::Writing);
    // Commits that make the log longer than a copy's length (1000 pages): the commit after which it is
    // copies it, once its sync is done.
    const uint64_t copies = zk::LogCopyCount();
    for (int i = 0; i < 6; ++i) {
        zk::Tx tx(db, true);
        db.query("WITH n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                 "INSERT INTO t(v) SELECT hex(randomblob(2000)) FROM n")
            ->run();
        tx.commit();
    }
    EXPECT_GT(zk::LogCopyCount(), copies);
    EXPECT_EQ(log.state(), zk::LogState::Writing);

    db.beginScope();
    {
        zk::Tx tx(db, true);
        db.query("INSERT INTO t(v) VALUES('lost?')")->run();
        tx.commit();
    }
    const uint64_t ticket = db.commitScopeChanges();
    zk::FailLogSyncs(1);
    EXPECT_EQ(CodeOf([&] { db.waitForCommit(ticket); }), ZDB_E_OUTCOME_UNKNOWN);
    zk::FailLogSyncs(0);
    db.endScope(false);
    EXPECT_EQ(log.state(), zk::LogState::Failed);
}

} // namespace
