// SQLite connection, statements and transactions of the kernel (see zk_storage.h).
#include "zk_storage.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "zk_errors.h"
#include "zk_homelog.h"
#include "zk_vfs.h"

#include <zdbsrtl64.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zk {

void ThrowSqlite(sqlite3* db, int rc, const char* what) {
    int primary = rc & 0xff;
    std::string detail = what;
    detail += ": ";
    detail += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) Throw(ZDB_E_BUSY, detail);
    if (primary == SQLITE_NOMEM) Throw(ZDB_E_NOMEM, detail);
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) Throw(-ZDB_E_STORAGE, detail);
    Throw(ZDB_E_STORAGE, detail);
}

Stmt& Stmt::bind(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
}
Stmt& Stmt::bind(int i, double v) {
    sqlite3_bind_double(s_, i, v);
    return *this;
}
Stmt& Stmt::bindText(int i, std::string_view v) {
    sqlite3_bind_text(s_, i, v.data() ? v.data() : "", static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
}
Stmt& Stmt::bindBlob(int i, const void* data, size_t n) {
    static const char empty = 0;
    sqlite3_bind_blob(s_, i, n ? data : &empty, static_cast<int>(n), SQLITE_TRANSIENT);
    return *this;
}
Stmt& Stmt::bindNull(int i) {
    sqlite3_bind_null(s_, i);
    return *this;
}

bool Stmt::step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    ThrowSqlite(sqlite3_db_handle(s_), rc, "statement");
}

void Stmt::run() {
    while (step()) {
    }
}

void Stmt::reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
}

std::string_view Stmt::text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

std::string_view Stmt::blob(int col) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s_, col));
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

namespace {
// SQLite's mutexes as adaptive ones: a thread that finds one held spins a moment before it sleeps. The
// sessions' connections of one home share the lock table of its log's index (one mutex per file in the
// process, taken at the start and the end of every read transaction and held across a lock call of the
// system); with plain mutexes every session that met another there slept in the system and was woken,
// dearer than the short rest of the holder's work there. A mutex is a mutex: what it orders is
// unchanged, and so is every lock between processes.
struct AdaptiveMutex {
    pthread_mutex_t m;
};

constexpr int kStaticMutexes = 64; // SQLite asks for ids 2 to 13
AdaptiveMutex gStaticMutexes[kStaticMutexes];

void InitAdaptive(pthread_mutex_t& m, bool recursive) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m, &a);
    pthread_mutexattr_destroy(&a);
}

// Called by each start of SQLite; the static mutexes are made once (SQLite may start again after a stop).
int MutexInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (AdaptiveMutex& s : gStaticMutexes)
            InitAdaptive(s.m, false);
    });
    return SQLITE_OK;
}

int MutexEnd() {
    return SQLITE_OK;
}

AdaptiveMutex* MutexOf(sqlite3_mutex* m) {
    return reinterpret_cast<AdaptiveMutex*>(m);
}

sqlite3_mutex* MutexAlloc(int id) {
    AdaptiveMutex* m = nullptr;
    if (id == SQLITE_MUTEX_FAST || id == SQLITE_MUTEX_RECURSIVE) {
        m = static_cast<AdaptiveMutex*>(std::malloc(sizeof(AdaptiveMutex)));
        if (m) InitAdaptive(m->m, id == SQLITE_MUTEX_RECURSIVE);
    } else if (id > SQLITE_MUTEX_RECURSIVE && id < kStaticMutexes) {
        m = &gStaticMutexes[id];
    } else {
        // A static mutex SQLite does not have today: no mutex there would be a silent race.
        fprintf(stderr, "zk: SQLite asked for an unknown static mutex %d\n", id);
        abort();
    }
    return reinterpret_cast<sqlite3_mutex*>(m);
}

void MutexFree(sqlite3_mutex* m) {
    AdaptiveMutex* a = MutexOf(m);
    if (a >= gStaticMutexes && a < gStaticMutexes + kStaticMutexes) return;
    pthread_mutex_destroy(&a->m);
    std::free(a);
}

void MutexEnter(sqlite3_mutex* m) {
    pthread_mutex_lock(&MutexOf(m)->m);
}

int MutexTry(sqlite3_mutex* m) {
    return pthread_mutex_trylock(&MutexOf(m)->m) == 0 ? SQLITE_OK : SQLITE_BUSY;
}

void MutexLeave(sqlite3_mutex* m) {
    pthread_mutex_unlock(&MutexOf(m)->m);
}

// Asked only by SQLite's own assertions, which this build of it does not have.
int MutexHeld(sqlite3_mutex*) {
    return 1;
}

const sqlite3_mutex_methods kAdaptiveMutexes = {MutexInit, MutexEnd,   MutexAlloc, MutexFree, MutexEnter,
                                                MutexTry,  MutexLeave, MutexHeld,  MutexHeld};

// Before SQLite starts (when the program started SQLite itself, SQLite keeps its own settings): the adaptive
// mutexes above, and no count of the memory SQLite holds, which takes a process-wide mutex on every
// allocation and which the kernel never asks for.
void ConfigureSqlite() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MUTEX, &kAdaptiveMutexes);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}
} // namespace

Db::Db(const std::string& path, int busyTimeoutMs, bool create) {
    ConfigureSqlite();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (create) flags |= SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, KernelVfs());
    if (rc != SQLITE_OK) {
        std::string detail = "open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        Throw(ZDB_E_HOME, detail);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    busyTimeoutMs_ = busyTimeoutMs;
    own_ = db_;
}

Db::~Db() {
    // A statement scope still open (its session ended inside a call) is rolled back: on the writers'
    // connection by leaveQueue, on this one by the close; its turn in the writer queue goes to the next
    // writer.
    leaveQueue(turn_.queued_);
    if (turn_.gateCounted_) {
        turn_.gateCounted_ = false;
        readGate_->leave(false, {});
    }
    for (auto& [sql, s] : ownCache_)
        sqlite3_finalize(s);
    if (own_) sqlite3_close_v2(own_);
}

Query Db::query(const char* sql) {
    auto it = cache_->find(sql);
    if (it == cache_->end()) {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (rc != SQLITE_OK) ThrowSqlite(db_, rc, "prepare");
        it = cache_->emplace(sql, s).first;
    }
    // A change outside any transaction of the kernel commits on its own, as it would outside a scope,
    // never inside the scope's snapshot.
    if (turn_.snapshot_ && turn_.depth_ == 0 && !sqlite3_stmt_readonly(it->second)) turn_.endSnapshotRead();
    return Query(db_, it->second);
}

namespace {
[[noreturn]] void ThrowExec(int rc, const std::string& detail) {
    int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) Throw(ZDB_E_BUSY, detail);
    Throw(ZDB_E_STORAGE, detail);
}
} // namespace

void Db::exec(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string detail = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        ThrowExec(rc, detail);
    }
}

int Db::control(const char* sql) {
    auto it = cache_->find(sql);
    if (it == cache_->end()) {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (rc != SQLITE_OK) return rc;
        it = cache_->emplace(sql, s).first;
    }
    int rc = sqlite3_step(it->second);
    sqlite3_reset(it->second);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

void Db::run(const char* sql) {
    const int rc = control(sql);
    if (rc != SQLITE_OK) ThrowExec(rc, sqlite3_errmsg(db_));
}

namespace {
std::atomic<uint64_t> gLogSyncs{0};
} // namespace

void Db::joinWriters(WriterQueue* queue, GroupSync* sync, Db* writer) {
    if (sync) exec("PRAGMA synchronous=NORMAL");
    writers_ = queue;
    sync_ = queue ? sync : nullptr;
    writer_ = queue ? writer : nullptr;
}

void Db::serveWriters(HomeLog* log) {
    exec("PRAGMA synchronous=NORMAL");
    log_ = log;
    if (log_) log_->watch(db_);
}

void Db::setLog(HomeLog* log) {
    log_ = log;
    readGate_ = log ? &log->gate() : nullptr;
    if (log_ && sync_) log_->watch(db_);
}

bool Db::restartLog() {
    return log_ && log_->restart(*this);
}

void ReadGate::open() {
    closed_ = false;
    restarting_ = false;
    opened_.notify_all();
}

void ReadGate::restartNow(std::unique_lock<std::mutex>& lock, const Restart& restart) {
    restarting_ = true;
    lock.unlock();
    bool made = false;
    try {
        made = restart();
    } catch (...) {
        made = false; // the next copy tries again
    }
    lock.lock();
    if (made) ++restarts_;
    open();
}

void ReadGate::enter(bool mayWait, const Restart& restart) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (mayWait && closed_) {
        if (restarting_) {
            opened_.wait(lock);
            continue;
        }
        if (readers_ == 0) {
            restartNow(lock, restart);
            break;
        }
        const auto until = closedAt_ + std::chrono::milliseconds(WaitMs());
        if (std::chrono::steady_clock::now() >= until) {
            // A read under way outlasts the wait: the reads go on, and a later copy tries again.
            ++gaveUp_;
            gaveUpAt_ = std::chrono::steady_clock::now();
            open();
            break;
        }
        opened_.wait_until(lock, until);
    }
    ++readers_;
}

void ReadGate::leave(bool mayRestart, const Restart& restart) {
    std::unique_lock<std::mutex> lock(mutex_);
    --readers_;
    if (!closed_ || restarting_ || readers_ != 0) return;
    if (mayRestart)
        restartNow(lock, restart);
    else
        opened_.notify_all(); // a read waiting to begin starts the log
}

void ReadGate::request(const Restart& restart) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (restarting_) return;
    if (!closed_) {
        // After a wait that gave up, the reads are left alone for a while: they are longer than it.
        if (gaveUp_ != 0 &&
            std::chrono::steady_clock::now() - gaveUpAt_ < std::chrono::milliseconds(4 * WaitMs()))
            return;
        closed_ = true;
        closedAt_ = std::chrono::steady_clock::now();
    }
    if (readers_ == 0) restartNow(lock, restart);
}

uint64_t ReadGate::restarts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return restarts_;
}

bool ReadGate::closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_ || restarting_;
}

uint64_t ReadGate::gaveUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gaveUp_;
}

void Db::useConnection(sqlite3* db, Statements* statements) {
    if (db == db_) return;
    changesBase_ += sqlite3_total_changes64(db_) - sqlite3_total_changes64(db);
    db_ = db;
    cache_ = statements;
}

uint64_t Db::dataVersion() const {
    uint32_t version = 0;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    return version | (db_ != own_ ? uint64_t{1} << 32 : 0);
}

int64_t Db::versionTag() const {
    if (db_ == own_) return 0;
    return (int64_t{1} << 62) | static_cast<int64_t>((writer_->writerCommits_ & 0x3fffffff) << 32);
}

void Db::syncLog() {
    // Through this connection's own handle of the log, which no other thread uses: the writers' shared
    // connection, which wrote the commit, is by now another writer's. A sync of any handle of the file
    // takes all of its written bytes to the disk.
    sqlite3_file* log = nullptr;
    int rc = sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc, "sync");
    if ((log == nullptr || log->pMethods == nullptr) && writer_) {
        // SQLite opens a connection's handle of the log with its first read.
        control("SELECT 1 FROM meta LIMIT 1");
        rc = sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
        if (rc != SQLITE_OK) ThrowSqlite(db_, rc, "sync");
        if (log == nullptr || log->pMethods == nullptr)
            Throw(ZDB_E_STORAGE, "sync of the log: the connection has no handle of it");
    }
    if (log == nullptr || log->pMethods == nullptr) return; // no log written through this connection
    gLogSyncs.fetch_add(1, std::memory_order_relaxed);
    rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK) ThrowSqlite(nullptr, rc, "sync of the log");
}

uint64_t GroupSync::committed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ++issued_;
}

GroupSync::~GroupSync() {
    unchain();
}

void GroupSync::chainWith(std::function<void()> sync) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chainSync_ = std::move(sync);
        stop_ = false;
    }
    chainThread_ = std::thread([this] { chain(); });
}

void GroupSync::unchain() {
    if (!chainThread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    chainAsked_.notify_one();
    chainThread_.join();
    std::function<void()> sync;
    std::lock_guard<std::mutex> lock(mutex_);
    // The connection it syncs through closes outside the lock.
    sync.swap(chainSync_);
}

void GroupSync::chain() {
    pthread_setname_np(pthread_self(), "zk syncs");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        chainAsked_.wait(lock, [&] { return stop_ || chainWanted_; });
        if (!chainWanted_) return;
        chainWanted_ = false;
        // The sync handed over is running (syncing_): this thread runs it, and the next ones while
        // commits wait.
        while (issued_ > synced_) {
            const uint64_t target = issued_;
            lock.unlock();
            std::string failed;
            try {
                chainSync_();
            } catch (const KernelError& e) {
                failed = e.detail.empty() ? "the sync of the log failed" : e.detail;
            } catch (...) {
                failed = "the sync of the log failed";
            }
            lock.lock();
            if (!failed.empty()) {
                fail(failed); // the waiting threads learn of it
                break;
            }
            if (target > synced_) synced_ = target;
            if (onSynced_) onSynced_(synced_);
            done_.notify_all();
        }
        syncing_ = false;
        done_.notify_all();
    }
}

namespace {
std::atomic<void (*)(void*, const char*)> gFailureReport{nullptr};
std::atomic<void*> gFailureReportArgument{nullptr};
} // namespace

void SetFailureReport(void (*report)(void* argument, const char* text), void* argument) {
    gFailureReportArgument.store(argument, std::memory_order_relaxed);
    gFailureReport.store(report, std::memory_order_release);
}

void GroupSync::fail(const std::string& why) {
    if (failed_.load(std::memory_order_relaxed)) return;
    failure_ = why;
    failed_.store(true, std::memory_order_release);
    if (auto report = gFailureReport.load(std::memory_order_acquire)) {
        const std::string text = "a sync of the home's log failed (" + why +
                                 "): whether the commits it was to cover are on the disk is unknown; the "
                                 "home takes no change until it is opened again";
        report(gFailureReportArgument.load(std::memory_order_relaxed), text.c_str());
    }
    // Those waiting for a sync of the group's thread learn of it.
    if (onSynced_) onSynced_(~uint64_t{0});
}

void GroupSync::throwUnknown() {
    Throw(ZDB_E_OUTCOME_UNKNOWN, "a sync of the log failed (" + failure_ +
                                     "): the statement's changes may or may not be on the disk");
}

std::string GroupSync::failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

bool GroupSync::syncSoon() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!chainSync_ || failed_.load(std::memory_order_relaxed)) return false;
    if (syncing_ || synced_ >= issued_) return true;
    syncing_ = true;
    chainWanted_ = true;
    chainAsked_.notify_one();
    return true;
}

void GroupSync::onSynced(std::function<void(uint64_t)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    onSynced_ = std::move(hook);
}

uint64_t GroupSync::synced() {
    std::lock_guard<std::mutex> lock(mutex_);
    return synced_;
}

WriterQueue::Announcement::Announcement(WriterQueue& queue) : queue_(queue) {
    std::lock_guard<std::mutex> lock(queue_.mutex_);
    ++queue_.announced_;
}

WriterQueue::Announcement::~Announcement() {
    if (entered_) return;
    std::lock_guard<std::mutex> lock(queue_.mutex_);
    --queue_.announced_;
}

bool WriterQueue::enter(int waitMs, Announcement* announced, bool* otherProcess) {
    if (otherProcess) *otherProcess = false;
    const auto start = std::chrono::steady_clock::now();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (announced && !announced->entered_) {
            announced->entered_ = true;
            --announced_;
        }
        if (!held_ && waiting_.empty()) {
            held_ = true;
            since_ = std::chrono::steady_clock::now();
        } else {
            Waiter me;
            waiting_.push_back(&me);
            auto ready = [&] { return me.turn; };
            if (waitMs < 0) {
                me.cv.wait(lock, ready);
            } else if (!me.cv.wait_for(lock, std::chrono::milliseconds(waitMs), ready)) {
                for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
                    if (*it == &me) {
                        waiting_.erase(it);
                        break;
                    }
                }
                return false;
            }
        }
    }
    if (!processes_) return true;
    // The process's turn is this thread's: now the turn among the processes, for what is left of the wait.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    if (processes_->enter(waitMs < 0 ? -1 : std::max(0, waitMs - static_cast<int>(waited)))) return true;
    if (otherProcess) *otherProcess = true;
    std::lock_guard<std::mutex> lock(mutex_);
    passOn();
    return false;
}

bool WriterQueue::idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !held_ && waiting_.empty() && announced_ == 0;
}

size_t WriterQueue::waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size() + announced_;
}

void WriterQueue::held(uint64_t& turns, uint64_t& nanoseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    turns = turns_;
    nanoseconds = heldNs_;
}

void WriterQueue::leave(size_t writers) {
    // Only the holder of the turn calls this: the processes' turn is its own until then.
    if (processes_) processes_->leave();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    turns_ += writers;
    heldNs_ +=
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - since_).count());
    since_ = now;
    passOn();
}

void WriterQueue::passOn() {
    if (waiting_.empty()) {
        held_ = false;
        return;
    }
    // The turn passes straight to the next writer: nobody who comes later can take it in between.
    Waiter* next = waiting_.front();
    waiting_.pop_front();
    next->turn = true;
    next->cv.notify_one();
}

namespace {
// The bytes of the processes' turn file: the turn's lock, the waiters' shared lock, and (past both) the
// count of turns taken.
constexpr off_t kTurnByte = 0;
constexpr off_t kWaitingByte = 1;
constexpr off_t kCountOffset = 8;
// How often a process waiting for the turn looks again: a turn of another process lasts a fraction of a
// millisecond to a few milliseconds.
constexpr auto kTurnPoll = std::chrono::microseconds(100);

bool LockByte(int fd, off_t byte, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return fcntl(fd, F_SETLK, &lock) == 0;
}
} // namespace

ProcessTurn::ProcessTurn(const std::string& path)
    : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}

ProcessTurn::~ProcessTurn() {
    if (fd_ >= 0) close(fd_);
}

uint64_t ProcessTurn::count() const {
    uint64_t n = 0;
    return pread(fd_, &n, sizeof n, kCountOffset) == static_cast<ssize_t>(sizeof n) ? n : 0;
}

bool ProcessTurn::othersWaiting() const {
    if (fd_ < 0) return false;
    // A lock test never shows a lock of this process: only other processes' waiters count.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kWaitingByte;
    lock.l_len = 1;
    return fcntl(fd_, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool ProcessTurn::enter(int waitMs) {
    if (fd_ < 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, waitMs));
    bool waiting = false;
    for (;;) {
        // Another process waited when this one gave the turn back, and has not had it since: it goes first.
        const bool yield = leftAt_ != 0 && othersWaiting() && count() == leftAt_;
        if (!yield && LockByte(fd_, kTurnByte, F_WRLCK)) {
            const uint64_t n = count() + 1;
            if (pwrite(fd_, &n, sizeof n, kCountOffset) != static_cast<ssize_t>(sizeof n)) {
                // Without the count the others could not tell that this process had its turn.
            }
            held_ = true;
            if (waiting) LockByte(fd_, kWaitingByte, F_UNLCK);
            return true;
        }
        if (!waiting) waiting = LockByte(fd_, kWaitingByte, F_RDLCK);
        if (waitMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            if (waiting) LockByte(fd_, kWaitingByte, F_UNLCK);
            return false;
        }
        std::this_thread::sleep_for(kTurnPoll);
    }
}

void ProcessTurn::leave() {
    if (!held_) return;
    held_ = false;
    leftAt_ = count();
    LockByte(fd_, kTurnByte, F_UNLCK);
}

namespace {
std::atomic<uint64_t> gCommits{0};
// The writers' shared connection whose batch the calling thread runs (Db::beginBatch), if any.
thread_local Db* tBatch = nullptr;
} // namespace

uint64_t CommitCount() {
    return gCommits.load(std::memory_order_acquire);
}

uint64_t LogSyncCount() {
    return gLogSyncs.load(std::memory_order_relaxed);
}

namespace {
std::atomic<int> gGateWaitMs{ReadGate::kWaitMs};
} // namespace

int ReadGate::WaitMs() {
    return gGateWaitMs.load(std::memory_order_relaxed);
}

void SetReadGateWait(int ms) {
    gGateWaitMs.store(ms > 0 ? ms : ReadGate::kWaitMs, std::memory_order_relaxed);
}

void Db::leaveQueue(bool& queued) {
    if (!queued) return;
    queued = false;
    if (db_ != own_) {
        // The next writer begins a transaction of its own on the shared connection: nothing of this turn
        // may be left open there (every caller has ended its transaction; a session ended inside a call
        // has not).
        if (inTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        useConnection(own_, &ownCache_);
    }
    writers_->leave();
}

uint64_t Db::commitsSeen() const {
    return readTx_ && inTransaction() ? readFrom_ : CommitCount();
}

namespace {
[[noreturn]] void RefuseFailedHome(GroupSync& sync) {
    Throw(ZDB_E_STORAGE, "the home takes no change since a sync of its log failed (" + sync.failure() +
                             "); it is opened again, from what is on the disk, once its last session has "
                             "ended");
}

std::string Seconds(std::chrono::steady_clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s",
                  std::chrono::duration_cast<std::chrono::duration<double>>(d).count());
    return text;
}
} // namespace

void Db::beginTransaction(bool write, bool& queued, const TurnAsked* asked) {
    readTx_ = !write;
    if (!write) {
        readFrom_ = CommitCount();
        run("BEGIN");
        return;
    }
    // A writer waits in turn: first in the queue of this process, then (for what is left of the busy
    // time-out) in SQLite's busy handler for a writer of another process. A refusal says how long it
    // waited and for what.
    using Clock = std::chrono::steady_clock;
    const auto start = asked ? asked->since : Clock::now();
    if (sync_ && sync_->failed()) RefuseFailedHome(*sync_);
    if (writers_ != nullptr) {
        const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        bool otherProcess = false;
        if (!writers_->enter(std::max(0, busyTimeoutMs_ - static_cast<int>(before.count())),
                             asked ? asked->announced : nullptr, &otherProcess))
            Throw(ZDB_E_BUSY, "waited " + Seconds(Clock::now() - start) +
                                  " (the busy time-out) for the home's write lock, which " +
                                  (otherProcess ? "writers of other processes held"
                                                : "other writers of this process held all that time"));
        queued = true;
        if (writer_) useConnection(writer_->own_, &writer_->ownCache_);
        // It failed while this one waited for its turn.
        if (sync_ && sync_->failed()) {
            leaveQueue(queued);
            RefuseFailedHome(*sync_);
        }
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const int rest = std::max(0, busyTimeoutMs_ - static_cast<int>(waited.count()));
    if (rest != busyTimeoutMs_) sqlite3_busy_timeout(db_, rest);
    const int rc = control("BEGIN IMMEDIATE");
    if (rest != busyTimeoutMs_) sqlite3_busy_timeout(db_, busyTimeoutMs_);
    if (rc == SQLITE_OK) return;
    leaveQueue(queued);
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        Throw(ZDB_E_BUSY, "waited " + Seconds(Clock::now() - start) +
                              " (the busy time-out) for the home's write lock, which a writer of another "
                              "process held");
    ThrowExec(rc, sqlite3_errmsg(db_));
}

uint64_t Db::commitInTurn(bool write, bool& queued, bool& committed, bool numbered) {
    if (write && beforeCommit_) beforeCommit_(*this);
    run("COMMIT");
    committed = true;
    if (db_ != own_) ++writer_->writerCommits_;
    gCommits.fetch_add(1, std::memory_order_release);
    // The number is drawn before the turn ends, so numbers follow the order of the commits in the log.
    const uint64_t ticket = queued && sync_ && numbered ? sync_->committed() : 0;
    leaveQueue(queued);
    return ticket;
}

void Db::awaitDisk(uint64_t ticket) {
    if (ticket) sync_->waitFor(ticket, [this] { syncLog(); });
    if (sync_ && log_) log_->copyAfterCommit(*this);
}

void Db::commitTransaction(bool write, bool& queued, bool& committed, bool waitForDisk) {
    awaitDisk(commitInTurn(write, queued, committed, waitForDisk));
}

void Db::beginBatch() {
    batchOpen_ = false;
    batchLost_ = false;
    batchChanged_.clear();
    batchJoined_ = 0;
    tBatch = this;
}

bool Db::batchedHere() const {
    return writer_ && tBatch == writer_;
}

uint64_t Db::endBatch() {
    tBatch = nullptr;
    if (!batchOpen_) return 0; // no statement of it got the turn
    batchOpen_ = false;
    std::vector<Db*> changed;
    changed.swap(batchChanged_);
    const bool lost = batchLost_;
    batchLost_ = false;
    // The turn ends however the batch does, counting the statements it served.
    struct Leave {
        WriterQueue* queue;
        size_t writers;
        ~Leave() { queue->leave(writers); }
    } leave{batchQueue_, std::max<size_t>(1, batchJoined_)};
    const auto undo = [&] {
        if (inTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        // What the statements read of their own changes is gone: their connections' stamps move.
        for (Db* member : changed) {
            ++member->rollbacks_;
            member->turn_.batchFailed();
        }
    };
    if (lost || !inTransaction()) {
        undo();
        Throw(ZDB_E_STORAGE, "the statement's transaction was rolled back after a failure");
    }
    // Committed also when no statement changed anything: the commit hook may have written index stamps.
    const int rc = control("COMMIT");
    if (rc != SQLITE_OK) {
        const std::string text = sqlite3_errmsg(db_);
        undo();
        ThrowExec(rc, text);
    }
    ++writerCommits_;
    gCommits.fetch_add(1, std::memory_order_release);
    // Numbered before the turn ends, as every commit; one that changed nothing waits for no sync.
    return changed.empty() ? 0 : batchSync_->committed();
}

bool Db::mayWaitAtGate() const {
    return tBatch == nullptr && !turn_.queued_ && db_ == own_;
}

} // namespace zk
