// The writer of a home's log (zk_homelog.h): the copies of the log into the database and its start from
// the beginning; the syncs are its group sync's (GroupSync, zk_storage.cpp).
#include "zk_homelog.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zk {

namespace {
std::atomic<uint64_t> gLogCopies{0};

// How far the log grows between two copies of it into the database: from its beginning, the length from
// which the commit that made it copies it (SQLite's own default for its automatic checkpoints); and after
// a copy, how much more it must grow before the next.
constexpr int kCheckpointFrames = 1000;
// The log's length from which a copy also starts the log again from its beginning (below), and how long
// that waits, holding the writers' turn, for readers to leave the log. Each start first syncs the
// database file, which by then holds every page the copies since the last start wrote (under a steady
// load of changes, much of the tables' hot pages: over 10 MB): every writer's sync of the log waits
// behind that one on the disk, tens of milliseconds, and then for the copy under the turn. The pages
// are about as many however long the log grew, so a start every sixteenth copy costs the writers a
// quarter of what one every fourth cost them, for a log of at most 64 MB.
constexpr int kRestartFrames = 16 * kCheckpointFrames;
// The length in use: kRestartFrames unless a test set a shorter one (SetLogRestartFrames).
std::atomic<int> gRestartFrames{kRestartFrames};
constexpr int kRestartWaitMs = 5;
// How often that wait looks whether the readers have left: a statement's read lasts a fraction of a
// millisecond, and every writer of the process waits as long as the copy does.
constexpr auto kRestartPoll = std::chrono::microseconds(100);

int NoteLogLength(void* log, sqlite3*, const char*, int frames) {
    static_cast<HomeLog*>(log)->noteLength(frames);
    return SQLITE_OK;
}

// SQLite's busy handler while the log is started again: sleeps kRestartPoll between looks, at most
// kRestartWaitMs in all (the handler of sqlite3_busy_timeout first sleeps a whole millisecond, then two).
int WaitForLogReaders(void*, int tries) {
    if (tries >= kRestartWaitMs * 1000 / kRestartPoll.count()) return 0;
    std::this_thread::sleep_for(kRestartPoll);
    return 1;
}
} // namespace

uint64_t LogCopyCount() {
    return gLogCopies.load(std::memory_order_relaxed);
}

void SetLogRestartFrames(int frames) {
    gRestartFrames.store(frames > 0 ? frames : kRestartFrames, std::memory_order_relaxed);
}

const char* LogStateName(LogState state) {
    switch (state) {
    case LogState::Writing:
        return "writing";
    case LogState::Copying:
        return "copying";
    case LogState::Restarting:
        return "restarting";
    case LogState::Failed:
        return "failed";
    }
    return "?";
}

LogState HomeLog::state() {
    if (sync_.failed()) return LogState::Failed;
    if (restarting_.load(std::memory_order_relaxed) || gate_.closed()) return LogState::Restarting;
    if (copying_.load(std::memory_order_relaxed) > 0) return LogState::Copying;
    return LogState::Writing;
}

void HomeLog::watch(sqlite3* db) {
    // SQLite copies a long log into the database (a checkpoint, two syncs and the pages' writes) inside
    // the commit that made it long, which here still holds the turn of the writers: every writer would
    // wait for it. The commit instead notes the length, and the log is copied once the commit has left its
    // turn and is on the disk (copyAfterCommit); a copy never blocks the writers that come meanwhile.
    sqlite3_wal_hook(db, NoteLogLength, this);
}

void HomeLog::copyAfterCommit(Db& via) {
    // The length is noted by the connection that wrote the commit; the copy runs on via's own, outside the
    // writers' turns. Of the writers that find the log long at once, one copies it. A copy is due once the
    // log has grown kCheckpointFrames since the last one: a copy beside readers leaves the log as long as
    // it was (only a start from the beginning shortens it), and a copy at every commit after that would
    // cost each one two syncs and hold the log's readers up.
    const int length = frames_.load(std::memory_order_relaxed);
    if (length < kCheckpointFrames || via.inTransaction()) return;
    int copiedAt = copiedAt_.load(std::memory_order_relaxed);
    do {
        // A mark past the length: the log was started again since that copy.
        if (length - (copiedAt > length ? 0 : copiedAt) < kCheckpointFrames) return; // copied already
    } while (!copiedAt_.compare_exchange_weak(copiedAt, length, std::memory_order_relaxed));
    gLogCopies.fetch_add(1, std::memory_order_relaxed);
    // Passive: copies what no reader still needs and never waits; a copy another connection runs now
    // answers busy, and the next long log is copied by a later commit.
    copying_.fetch_add(1, std::memory_order_relaxed);
    sqlite3_wal_checkpoint_v2(via.raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    copying_.fetch_sub(1, std::memory_order_relaxed);
    if (length < gRestartFrames.load(std::memory_order_relaxed)) return;
    gate_.request([this, &via] { return restart(via); });
}

bool HomeLog::restart(Db& via) {
    // SQLite writes the log from its beginning again only when a writer finds every frame copied and no
    // reader in the log. While commits keep coming, a copy made beside them never reaches the last frame:
    // the log would grow for as long as they come (by gigabytes under a steady load), and every sync of it
    // would sync a longer file. So, once the log has grown past the length a copy should have kept it
    // under, the copy is finished holding the writers' turn, when no writer of this process can add a
    // frame: what is left to copy is what came since the passive copy above. It waits at most
    // kRestartWaitMs for readers to leave the log (those reading snapshots older than the last commit)
    // or for a writer of another process; when that is not enough, the next copy tries again. The
    // statements' reads of this process have left it by then: the gate of reads (ReadGate) runs the start
    // once they ended, and holds new ones back until it is made.
    if (!via.writers_ || !via.writer_ || !via.mayWaitAtGate() || via.inTransaction()) return false;
    // A copy that does not reach the log's end leaves the pages it wrote unsynced (the log still holds
    // them); the copy that reaches it syncs the database file, and with it every page the copies wrote
    // since the last start. Synced here first, before the turn, so that the sync under the turn waits
    // only for the pages that copy wrote itself. A failure here changes nothing: that sync then does it.
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(via.raw(), "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
        file->pMethods)
        file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
    if (!via.writers_->enter(via.busyTimeoutMs_)) return false;
    restarting_.store(true, std::memory_order_relaxed);
    sqlite3* shared = via.writer_->own_;
    sqlite3_busy_handler(shared, WaitForLogReaders, nullptr);
    const int rc = sqlite3_wal_checkpoint_v2(shared, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    sqlite3_busy_timeout(shared, via.writer_->busyTimeoutMs_);
    restarting_.store(false, std::memory_order_relaxed);
    via.writers_->leave();
    return rc == SQLITE_OK;
}

} // namespace zk
