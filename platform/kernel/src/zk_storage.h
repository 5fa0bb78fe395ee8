// The kernel's thin layer over SQLite: one connection (Db) with its prepared statements kept for reuse,
// statements (Stmt) with typed binds and columns, transactions (Tx) that roll back unless committed, and
// the queue (WriterQueue) in which the writers of one process wait for their turn.
// SQLite failures become KernelError: ZDB_E_BUSY when another writer held the database past the busy
// time-out, ZDB_E_STORAGE otherwise, with SQLite's text as detail.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "zk_errors.h"
#include "zk_writeturn.h"

namespace zk {

class HomeLog;

[[noreturn]] void ThrowSqlite(sqlite3* db, int rc, const char* what);

class Stmt {
public:
    explicit Stmt(sqlite3_stmt* s) : s_(s) {}
    Stmt& bind(int i, int64_t v);
    Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
    Stmt& bind(int i, double v);
    Stmt& bindText(int i, std::string_view v);
    Stmt& bindBlob(int i, const void* data, size_t n);
    Stmt& bindNull(int i);
    // Steps once: true when a row is available.
    bool step();
    // Runs to completion (for statements without rows).
    void run();
    void reset();
    int64_t int64(int col) const { return sqlite3_column_int64(s_, col); }
    double real(int col) const { return sqlite3_column_double(s_, col); }
    bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
    std::string_view text(int col) const;
    std::string_view blob(int col) const;
    sqlite3_stmt* raw() const { return s_; }

private:
    sqlite3_stmt* s_;
};

// A statement borrowed from the connection's cache; it is reset when the borrow ends.
class Query {
public:
    Query(sqlite3*, sqlite3_stmt* s) : stmt_(s) {}
    ~Query() {
        sqlite3_reset(stmt_.raw());
        sqlite3_clear_bindings(stmt_.raw());
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Stmt* operator->() { return &stmt_; }
    Stmt& operator*() { return stmt_; }

private:
    Stmt stmt_;
};

// The turn among the processes that write one home. SQLite's busy handler serves the writers of several
// processes in no order: a process whose writers follow each other without a pause (the thread of changes,
// batch after batch) takes SQLite's write lock again at once each time, and a writer of another process,
// asleep in the handler, may never get in. So the writer of a process that holds the process's turn
// (WriterQueue) also takes this one, a lock on one byte of a small file beside the database (its
// "-turns" file), before it asks SQLite for the write lock, and gives it back with its turn. A process
// whose writer waits for it says so (a shared lock on a second byte, which every process can test); a
// process that gave the turn back and finds another one waiting takes it again only once that one has had
// it (the count of turns that the file holds has moved). So the writers of two servers sharing a home take
// turns: one batch of one, then one writer of the other.
class ProcessTurn {
public:
    // Opens (creating when needed) the file at path; without it (it cannot be opened), every call
    // passes at once, as before the processes took turns.
    explicit ProcessTurn(const std::string& path);
    ~ProcessTurn();
    ProcessTurn(const ProcessTurn&) = delete;
    ProcessTurn& operator=(const ProcessTurn&) = delete;
    // Waits for the turn at most waitMs milliseconds (a negative waitMs as long as it takes); false when
    // that passed first. Called only by the holder of the process's writer queue's turn.
    bool enter(int waitMs);
    // Gives the turn back (nothing when it is not held).
    void leave();
    // A writer of another process waits for the turn now.
    bool othersWaiting() const;

private:
    uint64_t count() const;
    int fd_ = -1;
    bool held_ = false;
    uint64_t leftAt_ = 0; // the count of turns when this process last gave the turn back (0: never)
};

// First come, first served among the writers of one process. A write transaction queues here before it
// asks SQLite for the write lock, so the sessions of one process never meet in SQLite's busy handler,
// whose sleeps of growing length let whoever retries at the right moment overtake the others (a writer
// could wait seconds while later ones went first). Writers of other processes still meet there.
class WriterQueue {
public:
    // A writer on its way to the queue from another thread (its changes handed over to the runner,
    // ChangeRunner): it counts as waiting from its announcement on, and until it enters or the
    // announcement goes.
    class Announcement {
    public:
        explicit Announcement(WriterQueue& queue);
        ~Announcement();
        Announcement(const Announcement&) = delete;
        Announcement& operator=(const Announcement&) = delete;

    private:
        friend class WriterQueue;
        WriterQueue& queue_;
        bool entered_ = false;
    };
    // Waits until the calling thread's turn has come; false when waitMs milliseconds passed first (the
    // thread is then no longer queued). A negative waitMs waits as long as it takes. announced: the
    // writer's announcement, which ends as it enters.
    // With the processes' turn (shareWith), the thread then holds that one too; otherProcess (when not
    // nullptr) tells whether a refusal came from waiting for another process.
    bool enter(int waitMs, Announcement* announced = nullptr, bool* otherProcess = nullptr);
    // Ends the turn of the thread that entered; the longest waiting writer goes next. writers: the
    // statements whose changes the turn made (a batch of the thread of changes makes several), which the
    // turns held count.
    void leave(size_t writers = 1);
    // How many writers wait for their turn now.
    size_t waiting();
    // Makes every turn of this queue a turn among the processes sharing the home too (not owned; it
    // outlives the queue's use). Once, before the first writer.
    void shareWith(ProcessTurn* processes) { processes_ = processes; }
    // Nobody holds the turn, waits for it or is announced.
    bool idle();
    // The turns given so far (a batch counts its statements) and the nanoseconds they were held in all
    // (what the writers of the process did while the others waited), for the benchmarks.
    void held(uint64_t& turns, uint64_t& nanoseconds);

private:
    struct Waiter {
        std::condition_variable cv;
        bool turn = false;
    };
    // Passes the turn held to the longest waiting writer, or frees it (holding mutex_).
    void passOn();
    std::mutex mutex_;
    ProcessTurn* processes_ = nullptr;
    bool held_ = false;
    std::deque<Waiter*> waiting_;
    size_t announced_ = 0;
    std::chrono::steady_clock::time_point since_; // when the turn now held began
    uint64_t turns_ = 0;
    uint64_t heldNs_ = 0;
};

// A statement whose changes another thread makes (ZdbApplyChanges) began to wait for its turn at since (the
// busy time-out counts from then), announced in the writer queue.
struct TurnAsked {
    std::chrono::steady_clock::time_point since;
    WriterQueue::Announcement* announced = nullptr;
};

// Group commit: the commits of one process's writers are written to the log in turn but synced to the
// disk together. Each commit draws a number in commit order while it still has its turn; after its turn
// it waits until a sync that began after its commit has ended, running that sync itself when none is
// running. Commits made while a sync runs thus share the next one: one sync covers every commit written
// before it began, and a commit is still on the disk before the call that made it returns.
//
// Every wait blocks (a condition variable): a thread waiting for a sync or for its turn takes no
// processor from the threads that have work, so a busy server spends its processors on statements.
//
// While commits come faster than syncs end, the disk is kept busy (chainWith): a sync that ends with
// commits written meanwhile hands the next one to a thread of the group's own, which runs syncs one after
// the other for as long as commits wait for them. Otherwise the next sync would begin only once one of
// the waiting threads, woken by the end of the last, got a processor again.
class GroupSync {
public:
    GroupSync() = default;
    ~GroupSync();
    GroupSync(const GroupSync&) = delete;
    GroupSync& operator=(const GroupSync&) = delete;
    // The number of the commit just written (call while holding the writer queue's turn).
    uint64_t committed();
    // Returns once commit number ticket is on the disk; sync() syncs the log and throws on failure.
    template <class Sync> void waitFor(uint64_t ticket, Sync&& sync);
    // Starts the thread that runs the syncs that follow each other; sync syncs the log through a handle
    // of that thread's own and throws on failure (the waiting threads then sync themselves, and learn of
    // it). Before the first commit, and again after unchain.
    void chainWith(std::function<void()> sync);
    // Stops the group's thread (after the syncs it runs) and drops its sync; the waiting threads sync
    // themselves from then on. Called when no writer uses the group.
    void unchain();
    // For commits whose callers are not the threads that made them (the thread of changes): a sync
    // begins now on the group's thread unless one is running (which then hands the next one over).
    // False when the group has no thread: the callers sync themselves.
    bool syncSoon();
    // hook(n) runs each time a sync ends, with the number of the last commit on the disk, and after a
    // sync of the group's thread failed with ~0 (the callers waiting for it then sync themselves and
    // learn why); it runs holding the group's lock, so it may only wake threads. nullptr removes it.
    void onSynced(std::function<void(uint64_t)> hook);
    uint64_t synced();
    // A sync of the log failed. What the log holds on the disk is unknown from then on (after a failed
    // sync the system may have dropped the pages it could not write, and a later sync that succeeds says
    // nothing of them): every commit numbered so far or later may be lost at the next power cut, though
    // readers may have seen it. So the group fails as a whole, once: each wait for a sync throws
    // ZDB_E_OUTCOME_UNKNOWN from then on, and the home's connections begin no write transaction
    // (Db::beginTransaction) until the home is opened again, which reads the database from the disk.
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // Why it failed ("" while it has not).
    std::string failure();

private:
    // Records the failure of a sync (holding the group's lock) and reports it once (SetFailureReport).
    void fail(const std::string& why);
    [[noreturn]] void throwUnknown();
    void chain();
    std::function<void(uint64_t)> onSynced_;
    std::mutex mutex_;
    std::condition_variable done_;
    uint64_t issued_ = 0;
    uint64_t synced_ = 0;
    bool syncing_ = false;
    std::function<void()> chainSync_;
    std::condition_variable chainAsked_;
    bool chainWanted_ = false;
    bool stop_ = false;
    std::atomic<bool> failed_{false};
    std::string failure_;
    std::thread chainThread_;
};

// Reports a failure that fails a whole home (a sync of its log, GroupSync::failed) to report(argument, text),
// once per failure, on the thread that met it; nullptr reports nothing. The server logs it as an error.
void SetFailureReport(void (*report)(void* argument, const char* text), void* argument);

template <class Sync> void GroupSync::waitFor(uint64_t ticket, Sync&& sync) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (synced_ < ticket) {
        if (failed_.load(std::memory_order_relaxed)) throwUnknown();
        if (syncing_) {
            done_.wait(lock);
            continue;
        }
        // This thread syncs for every commit numbered so far; the others wait for its end.
        syncing_ = true;
        const uint64_t target = issued_;
        lock.unlock();
        std::string failed;
        try {
            sync();
        } catch (const KernelError& e) {
            failed = e.detail.empty() ? "the sync of the log failed" : e.detail;
        } catch (...) {
            failed = "the sync of the log failed";
        }
        if (!failed.empty()) {
            lock.lock();
            syncing_ = false;
            fail(failed);
            done_.notify_all();
            throwUnknown();
        }
        lock.lock();
        if (target > synced_) synced_ = target;
        if (onSynced_) onSynced_(synced_);
        if (chainSync_ && issued_ > synced_) {
            // Commits came while it ran: the group's thread syncs them at once (the sync stays running).
            chainWanted_ = true;
            chainAsked_.notify_one();
        } else {
            syncing_ = false;
        }
        done_.notify_all();
    }
}

// The statements' read transactions of one process's connections to a home, and the start of the log from
// its beginning beside them. SQLite starts the log again only when no reader holds a snapshot that reads
// it; statements that search for a good part of a second, back to back, always leave one, and the log
// grew for as long as they came (by gigabytes). So a start that finds readers in the log closes the gate:
// a statement's read that would begin now waits instead (a changing statement's too: its search is a
// read), the reads under way end, and the first thread that finds none left (a reader ending, one
// waiting, a writer after its commit) starts the log again and opens the gate. Commits under way go on; a
// read waits at most kWaitMs (then the gate opens without the start, and the next one is tried later),
// and in practice for the rest of the longest read under way.
class ReadGate {
public:
    static constexpr int kWaitMs = 1000;
    // The wait in use: kWaitMs unless a test set a longer one (SetReadGateWait).
    static int WaitMs();
    // Starts the log; whether it did.
    using Restart = std::function<bool()>;
    // A statement's read transaction begins; mayWait false (a thread holding the writers' turn, which the
    // start needs) counts it without waiting. restart: what starts the log, run by this thread when the
    // gate is closed and no read is under way (only with mayWait).
    void enter(bool mayWait, const Restart& restart);
    // A read transaction counted by enter ended; restart as for enter (mayRestart false: not here).
    void leave(bool mayRestart, const Restart& restart);
    // The log is due to start again: runs restart now when no read is under way, else closes the gate
    // for the first thread that finds none left. Nothing while the gate is closed already, or soon after
    // a wait that gave up.
    void request(const Restart& restart);
    // For tests: the starts made through the gate, and the waits that gave up before the reads ended.
    uint64_t restarts();
    uint64_t gaveUp();
    // Closed, or the start runs (HomeLog::state).
    bool closed();

private:
    // Runs restart with the lock let go, then opens the gate (lock held on entry and return).
    void restartNow(std::unique_lock<std::mutex>& lock, const Restart& restart);
    void open();
    std::mutex mutex_;
    std::condition_variable opened_;
    int readers_ = 0;
    bool closed_ = false;
    bool restarting_ = false;
    std::chrono::steady_clock::time_point closedAt_;
    std::chrono::steady_clock::time_point gaveUpAt_;
    uint64_t restarts_ = 0;
    uint64_t gaveUp_ = 0;
};

// Index stamps moved and not written yet (base id -> stamp), shared by the connections of one home: moving
// a stamp takes no lock, and the next write transaction of the process writes them.
struct PendingStamps {
    std::mutex mutex;
    std::unordered_map<int64_t, int64_t> stamps;
    // The size of stamps, written under mutex: a reader that finds none kept asks no lock (every statement
    // reads its base's stamp, and the mutex's line would go from processor to processor with them).
    std::atomic<size_t> kept{0};
};

class Db {
public:
    // Opens path (a file or an SQLite URI) and sets the connection up for the kernel.
    Db(const std::string& path, int busyTimeoutMs, bool create);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    Query query(const char* sql);
    void exec(const char* sql);
    // One statement without rows (a transaction's BEGIN, COMMIT, SAVEPOINT ...), kept prepared for reuse:
    // run throws as exec does; control answers SQLite's code instead.
    void run(const char* sql);
    int control(const char* sql);
    int64_t changes() const { return sqlite3_changes64(db_); }
    // The SQLite connection statements run on now: this one's own, or during a turn of the writer queue
    // the writers' shared connection (joinWriters).
    sqlite3* raw() const { return db_; }
    bool inTransaction() const { return !sqlite3_get_autocommit(db_); }
    // Makes the write transactions of this connection (a file database in WAL mode) take turns in queue
    // and have their commits synced by group (both not owned; they outlive the connection). The
    // connection's own commits then no longer sync the log themselves.
    //
    // writer (not owned, outliving this one; set up by serveWriters): the connection the writers of the
    // process share. A write transaction then runs on it for its turn, and this connection only reads.
    // SQLite drops a connection's whole page cache when it finds the database changed by another
    // connection: were each writer to write through its own, every turn would begin by reading again the
    // pages the turns of the others had changed, while all of them wait. The shared connection made those
    // changes itself, so its cache stays current from one turn to the next (other processes' commits
    // still empty it), and the turns are shorter.
    void joinWriters(WriterQueue* queue, GroupSync* sync, Db* writer = nullptr);
    // Sets this connection up as the writers' shared connection of joinWriters: its commits leave the sync
    // of the log to the group sync of the writer that made them, and its copies to log (not owned; the
    // home's writer of its log, which notes the log's length after each commit).
    void serveWriters(HomeLog* log);
    // A number that moves whenever the database this connection reads may have changed since it was taken
    // (SQLite's data version of the connection in use; the shared writers' connection and this one's own
    // never give the same number). Read outside a transaction, it shows another connection's commit only
    // from this connection's next read on.
    uint64_t dataVersion() const;
    // Added to PRAGMA data_version read on the connection in use, so that a version read on the writers'
    // shared connection is never taken for one read on this one's own, and moves with every commit made
    // through the shared one (which its own data version does not count, though other sessions made them).
    int64_t versionTag() const;
    // The home's stamps not written yet (not owned); nullptr: none are kept for this connection.
    void setPendingStamps(PendingStamps* stamps) { pendingStamps_ = stamps; }
    PendingStamps* pendingStamps() const { return pendingStamps_; }
    // The home's writer of its log (not owned; outliving the connection): its gate of reads, which the
    // statements' reads pass, and the copies of the log after this connection's commits are on the disk.
    // nullptr (a connection outside a home): no gate, and SQLite copies a long log inside a commit.
    void setLog(HomeLog* log);
    int busyTimeoutMs() const { return busyTimeoutMs_; }
    // Syncs the connection's write-ahead log to the disk; throws on failure.
    void syncLog();
    // Work every write transaction of this connection does just before it commits, inside it (a failure
    // rolls the transaction back); none by default.
    using CommitHook = void (*)(Db&);
    void setBeforeCommit(CommitHook hook) { beforeCommit_ = hook; }

    // A statement scope: from beginScope to endScope the write transactions of every call share one
    // transaction, opened by the first of them (so a scope that only reads takes no write lock) and
    // committed once, by endScope(true); endScope(false) rolls all of it back. Each outermost
    // transaction of a call inside it is a savepoint of its own, so a call that fails is undone alone and
    // the statement may go on. endScope throws when the commit fails (everything is then rolled back).
    //
    // Until its first write the scope reads in one read transaction (a snapshot taken at its first
    // read), so the reads of a statement see the database as of one moment, and a statement opens one
    // read transaction instead of one per query: each one takes locks that every connection of the
    // process to the home shares. The first write transaction ends the snapshot before it waits for its
    // turn, so a write still sees every commit made before it; a transaction of its own (alone) takes a
    // new snapshot for the reads after it.
    //
    // The scope's state and its transitions are its write turn's (WriteTurn, zk_writeturn.h): the calls
    // below hand each one to it.
    void beginScope() { turn_.beginScope(); }
    void endScope(bool commit) { turn_.endScope(commit); }
    // Opens the scope's write transaction now (its turn in the writer queue, then the write lock) unless
    // it is open already; nothing outside a scope. A statement about to change data calls it before it
    // searches: its reads from here on are made under the write lock, so no other writer commits between
    // what it reads and what it changes.
    void beginScopeChanges() { turn_.beginScopeChanges(nullptr); }
    // As beginScopeChanges, for a statement whose changes another thread makes: it began to wait for its
    // turn at since (the busy time-out counts from then), announced in the writer queue.
    using TurnAsked = zk::TurnAsked;
    void beginScopeChanges(const TurnAsked& asked) { turn_.beginScopeChanges(&asked); }
    // A statement whose changes end it (ZdbApplyChanges): the scope's write transaction may be opened,
    // committed and rolled back by another thread while the statement's own waits (it holds nothing of
    // this thread: no transaction yet, no call inside one, a queue and a group sync of a file home).
    bool changesMayMove() const { return turn_.changesMayMove(); }
    // Ends the scope's snapshot now, keeping the scope: a statement that is about to wait for its turn
    // holds no read of the log meanwhile (a reader in the log keeps it from being started again).
    void endSnapshot() { turn_.endSnapshot(); }
    // A batch of turns, on the writers' shared connection (serveWriters): from beginBatch to endBatch the
    // scope transactions that the calling thread opens through a connection whose writers share this one
    // are savepoints of one transaction of it, which holds one turn of the writer queue (taken by the
    // first of them, at most its busy time-out) until endBatch. The thread of changes runs the changes
    // handed over to it so: the turn, the commit and the pages written to the log are shared, as their
    // sync is. A statement that fails is rolled back alone, to its savepoint.
    void beginBatch();
    // SQLite ended the batch's transaction after a failure: what its statements changed is gone, and it
    // takes no more.
    bool batchLost() const { return batchLost_; }
    // Commits the batch and ends its turn; answers the commit's number in the group sync (0: no statement
    // of it changed anything). Throws when the batch was lost or its commit fails: nothing of it is then
    // kept.
    uint64_t endBatch();
    // The number commitScopeChanges answers for a statement of a batch that changed data: its commit is the
    // batch's, whose number endBatch answers.
    static constexpr uint64_t kInBatch = ~uint64_t{0};
    // Commits the scope's write transaction now and gives its turn back, without waiting for the disk:
    // answers the number of the commit in the group sync (0: it wrote nothing, nothing to wait for;
    // waitForCommit waits). The scope stays open and reads on; it writes nothing more. Throws when the
    // commit fails (everything of the scope is then rolled back).
    uint64_t commitScopeChanges() { return turn_.commitScopeChanges(); }
    // Rolls the scope's write transaction back now and gives its turn back (nothing when none is open).
    void rollbackScopeChanges() { turn_.rollbackScopeChanges(); }
    // Returns once commit number ticket of commitScopeChanges is on the disk (ticket 0: at once), then
    // copies a long log into the database; throws when the sync fails.
    void waitForCommit(uint64_t ticket) { turn_.waitForCommit(ticket); }
    // Gives the scope's write transaction back when it has changed nothing yet (its turn and the write
    // lock go to the next writer) and starts a new snapshot for the reads after it: a statement that
    // found what it read changed meanwhile searches again without holding others up.
    void giveBackScopeChanges() { turn_.giveBackScopeChanges(); }
    bool inScope() const { return turn_.inScope(); }
    // The scope's stores and deletions are recorded, not made (ZdbRecordChanges).
    void recordChanges(bool on) { turn_.record(on); }
    bool recordingChanges() const { return turn_.recording(); }
    // The scope's write transaction is open: what the statement reads now, no other writer changes.
    bool scopeWriting() const { return turn_.writing(); }
    // The statement scope's write turn, for what it tells (its state).
    const WriteTurn& turn() const { return turn_; }
    // Moves with every change made through this connection and with every rollback of one, so that
    // what was read inside a transaction that was rolled back is never taken for the database as it is.
    // It runs on from one connection to the other when a turn of the writers begins or ends.
    uint64_t changeStamp() const {
        return static_cast<uint64_t>(changesBase_ + sqlite3_total_changes64(db_)) + rollbacks_;
    }
    // The commits of the process (CommitCount) that what this connection reads now surely reflects: inside
    // a read transaction those made before it began (it may reflect more), otherwise all of them.
    uint64_t commitsSeen() const;

    // Test hook: hook(argument) runs when a statement scope is about to make its first change (before the
    // transaction of that change begins), on the thread that makes it (the statement's, or the thread of
    // changes bound to its session); nullptr removes it.
    using ChangeHook = void (*)(void*);
    static void SetFirstChangeHook(ChangeHook hook, void* argument);

private:
    friend class Tx;
    friend class WriteTurn;
    friend class HomeLog;
    // Begins a transaction; a write transaction first waits for its turn in the writer queue (queued is
    // then set) and takes the write lock at once, at most the busy time-out (from asked->since when
    // asked, else from now).
    void beginTransaction(bool write, bool& queued, const TurnAsked* asked = nullptr);
    // Commits the open transaction (a write transaction runs the commit hook first) and sets committed
    // once the commit is made; a transaction holding the writer queue's turn (queued) ends it and, unless
    // waitForDisk is false, waits until its commit is on the disk.
    void commitTransaction(bool write, bool& queued, bool& committed, bool waitForDisk = true);
    // The part of a commit made in the turn: the commit hook, the commit, the commit's number in the group
    // sync (numbered and holding the turn; else 0) and the end of the turn.
    uint64_t commitInTurn(bool write, bool& queued, bool& committed, bool numbered);
    // Returns once commit number ticket is on the disk (ticket 0: at once), then copies a long log into the
    // database; throws when the sync fails.
    void awaitDisk(uint64_t ticket);
    void leaveQueue(bool& queued);
    // The calling thread runs a batch of the writers' shared connection of this one (beginBatch): the
    // scope's write transaction is then a savepoint of it (WriteTurn::joinBatch).
    bool batchedHere() const;
    // The start of the log from its beginning, through the home's writer of its log (HomeLog::restart).
    bool restartLog();
    // Whether this thread may wait at the gate of reads, or start the log: it holds no turn of the
    // writers and no transaction of a batch.
    bool mayWaitAtGate() const;
    using Statements = std::unordered_map<const char*, sqlite3_stmt*>;
    // Runs the statements from now on on connection db with its statements (a turn of the writers begins
    // or ends), keeping the change stamp running on.
    void useConnection(sqlite3* db, Statements* statements);

    sqlite3* db_ = nullptr;          // the connection in use: own_, or the writers' shared one in a turn
    Statements* cache_ = &ownCache_; // its prepared statements, kept for reuse
    sqlite3* own_ = nullptr;
    Statements ownCache_;
    Db* writer_ = nullptr;    // the writers' shared connection (joinWriters), when there is one
    int64_t changesBase_ = 0; // changeStamp() less the change count of the connection in use
    // serveWriters: the commits made through this connection, and the statements that joined its batches
    // (versionTag: a statement never takes what it read for what another one of its batch left).
    uint64_t writerCommits_ = 0;
    WriterQueue* writers_ = nullptr;
    GroupSync* sync_ = nullptr;
    int busyTimeoutMs_ = 0;
    CommitHook beforeCommit_ = nullptr;
    PendingStamps* pendingStamps_ = nullptr;
    HomeLog* log_ = nullptr;
    ReadGate* readGate_ = nullptr; // log_'s gate of reads
    bool readTx_ = false;          // the transaction last begun was a read transaction ...
    uint64_t readFrom_ = 0;        // ... begun when the process had made this many commits
    uint64_t rollbacks_ = 0;
    // The writers' shared connection, in a batch (beginBatch): its transaction is open and holds a turn of
    // the writer queue; the connections of its statements that changed data; SQLite ended it after a
    // failure.
    bool batchOpen_ = false;
    WriterQueue* batchQueue_ = nullptr;
    GroupSync* batchSync_ = nullptr;
    std::vector<Db*> batchChanged_;
    size_t batchJoined_ = 0; // the statements that took part
    bool batchLost_ = false;
    // The statement scope's write turn: its state, its transactions' flags (zk_writeturn.h).
    WriteTurn turn_{*this};
};

// Write transactions committed through any connection of this process so far.
uint64_t CommitCount();
// Syncs of the write-ahead log begun through Db::syncLog in this process so far.
uint64_t LogSyncCount();
// Copies of the write-ahead log into the database (HomeLog::copyAfterCommit) begun in this process so far.
uint64_t LogCopyCount();
// The log's length in pages from which a copy also starts it again from its beginning (HomeLog);
// 0 or less restores the kernel's own. For tests, which see starts without writing a long log.
void SetLogRestartFrames(int frames);
// Sets how long a read waits at a closed gate of reads, in ms, for the homes of the process; 0 restores it.
void SetReadGateWait(int ms);

// A transaction: write transactions take the write lock at once (BEGIN IMMEDIATE), so that a writer
// waits for another at its start rather than failing half-way; on a connection with a writer queue they
// first wait for their turn there, at most the busy time-out. Nested use joins the outer transaction. A
// write transaction runs the connection's commit hook just before it commits. Inside a statement scope
// (Db::beginScope) the outermost one is a savepoint of the scope's transaction instead.
class Tx {
public:
    // alone: inside a statement scope whose transaction is not open yet, a transaction of its own (for
    // work that stands by itself, such as moving an index stamp before a search: a statement that only
    // reads then holds no write lock while it runs); inside an open one it joins it as any call does.
    Tx(Db& db, bool write, bool alone = false);
    ~Tx();
    // waitForDisk false: a transaction of its own on a connection whose commits are synced by group
    // returns without waiting for the sync, for work whose loss in a crash costs nothing (the log is
    // synced in order, so the next commit that waits takes it to the disk with its own).
    void commit(bool waitForDisk = true);

private:
    Db& db_;
    bool savepoint_ = false; // the outermost transaction of a call inside a statement scope
    bool opener_ = false;    // ... that opened the scope's transaction (and so took no savepoint)
    bool owner_ = false;
    bool done_ = false;
    bool queued_ = false;
    bool write_ = false;
    int64_t changesAtBegin_ = 0; // the connection's change count when this transaction began (owner_)
};

} // namespace zk
