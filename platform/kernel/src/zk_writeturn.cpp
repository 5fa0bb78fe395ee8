// The write turn of a statement (zk_writeturn.h): every state a statement scope's write goes through, and
// every transition between them, in this one file.
//
//            beginScope            endScope
//   Idle -----------------> Reading -----------------------------------------------------------> Idle
//                            |   ^
//   its first write,         |   | given back: it had written nothing (its search was overtaken: it
//   ZdbBeginChanges,         |   | reads again on a new snapshot while others write)
//   ZdbApplyChanges          v   |
//                          Queued ------------------------------------+  refused: the busy time-out,
//                            |   |                                    |  a failed home, the savepoint
//   the writer queue's turn, |   |                                    |  of its batch
//   the turn among processes,|   |                                    v
//   SQLite's write lock      v   |                                  Failed ---> Idle (endScope)
//                          Locked ----------------------------------> ^  \___> Queued (a later write
//                            |   |  rolled back: a call of it failed, |        of the same call)
//   a call begins to change  |   |  endScope without commit, SQLite   |
//   data                     v   |  ended the transaction, the commit |
//                          Changed ---------------------------------->+
//                            |      failed                            |
//   its commit written to    |                                        |  its batch's commit failed
//   the log (or its part of  v                                        |
//   its batch's), the turn given back                                 |
//                          Committed -------------------------------->+
//                            |
//   the group sync took it   +----------------+  that sync failed (GroupSync::failed: the home fails)
//   to the disk              v                v
//                          Durable          Unknown
//                            |                |
//                            +----------------+---> Idle (endScope), Queued (a later write of the same
//                                                   call: refused after Unknown, the home took no more)
//
// Locked and Changed both go back to Reading when given back (the arrow up beside Queued stands for both),
// and Locked commits straight to Committed when no call of it changed data.
//
// A statement that records its changes as a list (ZdbRecordChanges) stays Reading while it works them out
// on its snapshot; the kernel makes the list later, through Queued and Locked as any writer
// (ZdbApplyChanges). A write transaction opened while it records is a fault (record).
//
// Locked and Changed hold the scope's write transaction (the writer queue's turn, or a savepoint of a batch
// of the thread of changes, which holds it for all of them); no other state holds anything of the write
// side. Reading may hold a snapshot (a read transaction, counted at the home's gate of reads); Failed,
// Durable and Unknown read without one until a transaction of their own ends (Tx).
//
// Each call of the scope first checks that it comes in a state it may come in (expect), and each
// transition is checked against the table below (move): a wrong one is a fault of the kernel. The checks
// are a bit test each, on in every build; a fault aborts a build with assertions (the unit tests' and the
// sanitizer build), naming the call and the states, and is refused with ZDB_E_INTERNAL in a release build
// (a statement fails rather than write on in a state nobody planned for).
#include "zk_writeturn.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zk_errors.h"
#include "zk_storage.h"

namespace zk {

namespace {

constexpr unsigned Bit(TurnState s) {
    return 1u << static_cast<unsigned>(s);
}

constexpr unsigned kAny = (1u << kTurnStates) - 1;
constexpr unsigned kHolding = Bit(TurnState::Locked) | Bit(TurnState::Changed);

// The legal transitions: for each state, the states it may move to (the diagram above).
constexpr unsigned kLegal[kTurnStates] = {
    /* Idle */ Bit(TurnState::Reading),
    /* Reading */ Bit(TurnState::Idle) | Bit(TurnState::Queued),
    /* Queued */ Bit(TurnState::Locked) | Bit(TurnState::Failed),
    /* Locked */ Bit(TurnState::Changed) | Bit(TurnState::Committed) | Bit(TurnState::Failed) |
        Bit(TurnState::Reading),
    /* Changed */ Bit(TurnState::Committed) | Bit(TurnState::Failed) | Bit(TurnState::Reading),
    /* Committed */ Bit(TurnState::Durable) | Bit(TurnState::Unknown) | Bit(TurnState::Failed),
    /* Durable */ Bit(TurnState::Idle) | Bit(TurnState::Queued),
    /* Failed */ Bit(TurnState::Idle) | Bit(TurnState::Queued),
    /* Unknown */ Bit(TurnState::Idle) | Bit(TurnState::Queued),
};

[[noreturn]] void ThrowExec(int rc, const std::string& detail) {
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) Throw(ZDB_E_BUSY, detail);
    Throw(ZDB_E_STORAGE, detail);
}

[[noreturn]] void ThrowLost() {
    Throw(ZDB_E_STORAGE, "the statement's transaction was rolled back after a failure");
}

// FaultsRefused alive on this thread.
thread_local int tFaultsRefused = 0;

[[noreturn]] void Fault(const std::string& what) {
#ifndef NDEBUG
    if (tFaultsRefused == 0) {
        std::fprintf(stderr, "kernel fault: %s\n", what.c_str());
        std::abort();
    }
#endif
    Throw(ZDB_E_INTERNAL, what);
}

std::atomic<Db::ChangeHook> gChangeHook{nullptr};
std::atomic<void*> gChangeHookArgument{nullptr};

} // namespace

const char* TurnStateName(TurnState state) {
    static const char* const kNames[kTurnStates] = {"idle",      "reading", "queued", "locked", "changed",
                                                    "committed", "durable", "failed", "unknown"};
    const auto i = static_cast<unsigned>(state);
    return i < kTurnStates ? kNames[i] : "?";
}

bool WriteTurn::Legal(TurnState from, TurnState to) {
    const auto i = static_cast<unsigned>(from);
    return i < kTurnStates && static_cast<unsigned>(to) < kTurnStates && (kLegal[i] & Bit(to)) != 0;
}

void WriteTurn::move(TurnState to) {
    if (!Legal(state_, to))
        Fault(std::string("the statement's write turn may not go from ") + TurnStateName(state_) + " to " +
              TurnStateName(to));
    state_ = to;
}

void WriteTurn::expect(unsigned mask, const char* call) const {
    if ((mask & Bit(state_)) == 0)
        Fault(std::string(call) + " in the statement's write turn while " + TurnStateName(state_));
}

WriteTurn::FaultsRefused::FaultsRefused() {
    ++tFaultsRefused;
}

WriteTurn::FaultsRefused::~FaultsRefused() {
    --tFaultsRefused;
}

void Db::SetFirstChangeHook(ChangeHook hook, void* argument) {
    gChangeHookArgument.store(argument, std::memory_order_relaxed);
    gChangeHook.store(hook, std::memory_order_release);
}

void WriteTurn::beginScope() {
    expect(Bit(TurnState::Idle), "beginScope");
    move(TurnState::Reading);
    changeBegun_ = false;
    lost_ = false;
    beginSnapshot();
}

void WriteTurn::beginSnapshot() {
    if (snapshot_ || db_.inTransaction()) return;
    if (db_.readGate_) {
        db_.readGate_->enter(db_.mayWaitAtGate(), [this] { return db_.restartLog(); });
        gateCounted_ = true;
    }
    // Counted before the transaction begins: its snapshot, taken at its first read, reflects at least
    // these commits.
    const uint64_t commits = CommitCount();
    if (db_.control("BEGIN") != SQLITE_OK) {
        leaveGate();
        return;
    }
    snapshot_ = true;
    db_.readTx_ = true;
    db_.readFrom_ = commits;
}

void WriteTurn::endSnapshotRead() {
    if (!snapshot_) return;
    snapshot_ = false;
    if (db_.inTransaction() && db_.control("COMMIT") != SQLITE_OK && db_.inTransaction())
        sqlite3_exec(db_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    leaveGate();
}

void WriteTurn::leaveGate() {
    if (!gateCounted_) return;
    gateCounted_ = false;
    db_.readGate_->leave(db_.mayWaitAtGate() && !db_.inTransaction(), [this] { return db_.restartLog(); });
}

void WriteTurn::endSnapshot() {
    expect(kAny & ~Bit(TurnState::Queued), "endSnapshot");
    endSnapshotRead();
}

bool WriteTurn::changesMayMove() const {
    return inScope() && !writing() && !lost_ && depth_ == 0 && db_.writers_ && db_.sync_ && db_.writer_;
}

void WriteTurn::beginScopeChanges(const TurnAsked* asked) {
    expect(kAny & ~(Bit(TurnState::Queued) | Bit(TurnState::Committed)), "beginScopeChanges");
    if (!inScope() || writing() || depth_ != 0) return;
    endSnapshotRead();
    openTransaction(asked);
}

void WriteTurn::openTransaction(const TurnAsked* asked) {
    if (recording_) Fault("a write transaction opened while the statement's changes are recorded");
    if (lost_) ThrowLost();
    move(TurnState::Queued);
    try {
        if (db_.batchedHere())
            joinBatch(asked);
        else
            db_.beginTransaction(true, queued_, asked);
    } catch (...) {
        move(TurnState::Failed);
        throw;
    }
    move(TurnState::Locked);
    changesAt_ = sqlite3_total_changes64(db_.raw());
}

void WriteTurn::joinBatch(const TurnAsked* asked) {
    Db& batch = *db_.writer_;
    if (!batch.batchOpen_) {
        // The first statement of the batch takes the turn and the write lock as any writer; the turn is
        // the batch's from then on.
        bool queued = false;
        db_.beginTransaction(true, queued, asked);
        batch.batchOpen_ = true;
        batch.batchQueue_ = db_.writers_;
        batch.batchSync_ = db_.sync_;
    } else {
        db_.useConnection(batch.own_, &batch.ownCache_);
    }
    db_.readTx_ = false;
    ++batch.writerCommits_;
    ++batch.batchJoined_;
    batched_ = true;
    const int rc = db_.control("SAVEPOINT zk_turn");
    if (rc == SQLITE_OK) return;
    if (!db_.inTransaction()) batch.batchLost_ = true;
    const std::string text = sqlite3_errmsg(db_.raw());
    leaveBatch();
    ThrowExec(rc, text);
}

void WriteTurn::leaveBatch() {
    batched_ = false;
    db_.useConnection(db_.own_, &db_.ownCache_);
}

void WriteTurn::giveBackScopeChanges() {
    expect(kAny & ~(Bit(TurnState::Queued) | Bit(TurnState::Committed)), "giveBackScopeChanges");
    if (!writing() || depth_ != 0) return;
    if (sqlite3_total_changes64(db_.raw()) != changesAt_) return; // it has changed something: it stays
    move(TurnState::Reading);
    if (batched_) {
        // Only the statement's own savepoint goes (it holds nothing); the batch goes on.
        if (sqlite3_exec(db_.raw(), "RELEASE zk_turn", nullptr, nullptr, nullptr) != SQLITE_OK ||
            !db_.inTransaction())
            db_.writer_->batchLost_ = true;
        leaveBatch();
        beginSnapshot();
        return;
    }
    if (db_.inTransaction()) sqlite3_exec(db_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    db_.leaveQueue(queued_);
    beginSnapshot();
}

void WriteTurn::rollback() {
    ++db_.rollbacks_;
    if (writing()) move(TurnState::Failed);
    if (batched_) {
        // The statement's own changes go; when SQLite has ended the whole transaction, those of the
        // statements before it in the batch went with them, and the batch is lost.
        if (!db_.inTransaction() ||
            sqlite3_exec(db_.raw(), "ROLLBACK TO zk_turn; RELEASE zk_turn", nullptr, nullptr, nullptr) !=
                SQLITE_OK ||
            !db_.inTransaction())
            db_.writer_->batchLost_ = true;
        leaveBatch();
        return;
    }
    if (db_.inTransaction()) sqlite3_exec(db_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    db_.leaveQueue(queued_);
}

uint64_t WriteTurn::commitScopeChanges() {
    expect(kAny & ~(Bit(TurnState::Idle) | Bit(TurnState::Queued) | Bit(TurnState::Committed)),
           "commitScopeChanges");
    if (!writing()) return 0;
    if (lost_) {
        lost_ = false;
        rollback();
        ThrowLost();
    }
    try {
        // A statement that took the write lock to search and then found nothing to change wrote nothing
        // to the log: its commit waits for no sync of the disk.
        const bool changed = sqlite3_total_changes64(db_.raw()) != changesAt_;
        if (batched_) {
            if (db_.beforeCommit_) db_.beforeCommit_(db_);
            db_.run("RELEASE zk_turn");
            leaveBatch();
            move(TurnState::Committed);
            if (!changed) return 0;
            db_.writer_->batchChanged_.push_back(&db_);
            return Db::kInBatch;
        }
        bool committed = false;
        const uint64_t ticket = db_.commitInTurn(true, queued_, committed, changed);
        move(TurnState::Committed);
        return ticket;
    } catch (...) {
        rollback();
        throw;
    }
}

void WriteTurn::rollbackScopeChanges() {
    expect(kAny & ~(Bit(TurnState::Idle) | Bit(TurnState::Queued)), "rollbackScopeChanges");
    if (!writing()) return;
    lost_ = false;
    rollback();
}

void WriteTurn::waitForCommit(uint64_t ticket) {
    expect(kAny & ~(Bit(TurnState::Queued) | kHolding), "waitForCommit");
    if (state_ != TurnState::Committed) {
        // Nothing of this scope waits for the disk (a statement given back or rolled back answers 0).
        db_.awaitDisk(ticket);
        return;
    }
    try {
        db_.awaitDisk(ticket);
    } catch (...) {
        move(TurnState::Unknown);
        throw;
    }
    move(TurnState::Durable);
}

void WriteTurn::batchFailed() {
    expect(Bit(TurnState::Committed), "batchFailed");
    move(TurnState::Failed);
}

void WriteTurn::endScope(bool commit) {
    expect(kAny & ~(Bit(TurnState::Idle) | Bit(TurnState::Queued) | Bit(TurnState::Committed)), "endScope");
    recording_ = false;
    endSnapshotRead();
    const bool lost = lost_;
    if (writing() && commit && !lost) {
        uint64_t ticket = 0;
        try {
            ticket = commitScopeChanges();
        } catch (...) {
            move(TurnState::Idle);
            throw;
        }
        try {
            waitForCommit(ticket);
        } catch (...) {
            ++db_.rollbacks_;
            move(TurnState::Idle);
            throw;
        }
        move(TurnState::Idle);
        return;
    }
    lost_ = false;
    if (writing()) rollback();
    move(TurnState::Idle);
    if (commit && lost) ThrowLost();
}

Tx::Tx(Db& db, bool write, bool alone) : db_(db) {
    WriteTurn& turn = db_.turn_;
    if (write && !alone && turn.recording_) Fault("a change made while the statement's changes are recorded");
    if (write && !alone && turn.inScope() && turn.depth_ == 0 && !turn.changeBegun_) {
        turn.changeBegun_ = true;
        if (Db::ChangeHook hook = gChangeHook.load(std::memory_order_acquire))
            hook(gChangeHookArgument.load(std::memory_order_relaxed));
    }
    // A write begins on the database as it is now, not on the scope's snapshot.
    if (write && turn.depth_ == 0) turn.endSnapshotRead();
    if (turn.inScope() && turn.depth_ == 0 && (turn.writing() || (write && !alone))) {
        // The call that opens the scope's transaction needs no savepoint: when it fails, the whole
        // transaction goes (it holds nothing else yet).
        opener_ = !turn.writing();
        if (opener_)
            turn.openTransaction(nullptr);
        else
            db_.run("SAVEPOINT zk_call");
        if (write && turn.state_ == TurnState::Locked) turn.move(TurnState::Changed);
        savepoint_ = true;
        write_ = write;
        ++turn.depth_;
        return;
    }
    if (db_.inTransaction()) {
        ++turn.depth_;
        return;
    }
    db_.beginTransaction(write, queued_);
    owner_ = true;
    write_ = write;
    changesAtBegin_ = sqlite3_total_changes64(db_.raw());
    ++turn.depth_;
}

Tx::~Tx() {
    WriteTurn& turn = db_.turn_;
    --turn.depth_;
    if (savepoint_ && !done_ && opener_) {
        // The call that opened the statement's transaction failed: all of it goes, and a later call of
        // the statement opens a new one.
        turn.rollback();
    } else if (savepoint_ && !done_) {
        // The call failed: its changes go, the statement's earlier ones stay. When SQLite has already
        // ended the whole transaction (after some failures it does), the statement can no longer commit.
        if (db_.inTransaction())
            sqlite3_exec(db_.raw(), "ROLLBACK TO zk_call; RELEASE zk_call", nullptr, nullptr, nullptr);
        else
            turn.lost_ = true;
        ++db_.rollbacks_;
    }
    if (owner_ && !done_) {
        sqlite3_exec(db_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
        // A transaction that changed nothing (a read snapshot) takes nothing back: what was read before and
        // inside it still holds, and sets found from it stay reusable.
        if (sqlite3_total_changes64(db_.raw()) != changesAtBegin_) ++db_.rollbacks_;
    }
    db_.leaveQueue(queued_);
    // A transaction of its own inside a scope (alone): the reads after it share a new snapshot.
    if (owner_ && turn.inScope() && !turn.writing() && turn.depth_ == 0) turn.beginSnapshot();
}

void Tx::commit(bool waitForDisk) {
    if (done_) return;
    if (savepoint_) {
        if (!opener_) db_.run("RELEASE zk_call");
        done_ = true;
        return;
    }
    if (!owner_) return;
    db_.commitTransaction(write_, queued_, done_, waitForDisk);
}

} // namespace zk
