// The write turn of a statement: what a statement scope (Db::beginScope to Db::endScope) holds of the home's
// write side, as one state with its transitions in one place (zk_writeturn.cpp, whose head draws them).
// The connection (Db) keeps the SQLite handle, its prepared statements and the mechanics of a transaction
// (the writer queue's turn, BEGIN IMMEDIATE, the commit and its number in the group sync); the write turn
// decides when a statement takes them and what it holds meanwhile. Every transition is checked against
// the table of legal ones: a wrong one is a fault of the kernel. A build with assertions (Debug, the
// sanitizer build, where the unit tests run) aborts there, naming it; a release build refuses the call
// with ZDB_E_INTERNAL.
#pragma once

#include <cstdint>

namespace zk {

class Db;
class Tx;
struct TurnAsked;

enum class TurnState : uint8_t {
    Idle,      // no statement scope is open
    Reading,   // the scope reads, on its snapshot (when one is open); no write transaction
    Queued,    // it waits for its turn: the writer queue, the processes' turn, SQLite's write lock
    Locked,    // its write transaction is open (the write lock held, or a savepoint of a batch that holds it)
    Changed,   // ... and a call of it has begun to change data
    Committed, // its commit is written to the log (or handed to its batch's commit); the turn is given back
    Durable,   // its commit is on the disk (or it wrote nothing that needs the disk)
    Failed,  // its write transaction was refused, rolled back, or lost with its batch: nothing of it is kept
    Unknown, // the sync that was to take its commit to the disk failed: the outcome is not known
};
constexpr int kTurnStates = 9;

const char* TurnStateName(TurnState state);

class WriteTurn {
public:
    explicit WriteTurn(Db& db) : db_(db) {}
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

    TurnState state() const { return state_; }
    // Whether a write turn may go from one state to the other (the table at the head of zk_writeturn.cpp).
    static bool Legal(TurnState from, TurnState to);
    // Moves to state to; a transition the table does not have is a fault (above).
    void move(TurnState to);
    // While one lives, the faults of the calling thread are refused (KernelError ZDB_E_INTERNAL) in every
    // build: for a test that makes wrong transitions on purpose.
    class FaultsRefused {
    public:
        FaultsRefused();
        ~FaultsRefused();
        FaultsRefused(const FaultsRefused&) = delete;
        FaultsRefused& operator=(const FaultsRefused&) = delete;
    };

    // The statement scope's calls (Db forwards its own of the same names here; zk_storage.h tells what each
    // does for its callers).
    void beginScope();
    void endScope(bool commit);
    void beginScopeChanges(const TurnAsked* asked);
    bool changesMayMove() const;
    void endSnapshot();
    uint64_t commitScopeChanges();
    void rollbackScopeChanges();
    void waitForCommit(uint64_t ticket);
    void giveBackScopeChanges();
    bool inScope() const { return state_ != TurnState::Idle; }
    // The scope's write transaction is open.
    bool writing() const { return state_ == TurnState::Locked || state_ == TurnState::Changed; }
    // While on, the scope's stores and deletions are recorded for the kernel to make later
    // (ZdbRecordChanges): a write transaction opened meanwhile is a fault of the kernel (above).
    void record(bool on) { recording_ = on && inScope(); }
    bool recording() const { return recording_; }
    // The batch whose savepoint this turn was failed as a whole: what it changed is gone (Db::endBatch, on
    // the thread of changes, while the statement's own thread waits for it).
    void batchFailed();

private:
    friend class Db;
    friend class Tx;
    // A call of the scope came in a state it may not come in (a state outside mask, a bit per state).
    void expect(unsigned mask, const char* call) const;
    void openTransaction(const TurnAsked* asked);
    void rollback();
    void joinBatch(const TurnAsked* asked);
    void leaveBatch();
    void beginSnapshot();
    void endSnapshotRead();
    void leaveGate();

    Db& db_;
    TurnState state_ = TurnState::Idle;
    bool queued_ = false;      // the write transaction holds the writer queue's turn
    bool lost_ = false;        // SQLite ended the write transaction on its own after a failure
    bool batched_ = false;     // the write transaction is a savepoint of a batch (joinBatch)
    bool snapshot_ = false;    // the scope's read transaction is open
    bool gateCounted_ = false; // ... and counted by the home's gate of reads
    bool changeBegun_ = false; // a call of the scope has begun a change (the first-change hook ran)
    bool recording_ = false;   // its changes are recorded, not made (record)
    int64_t changesAt_ = 0;    // the connection's change count when the write transaction opened
    int depth_ = 0;            // Tx objects alive on the connection
};

} // namespace zk
