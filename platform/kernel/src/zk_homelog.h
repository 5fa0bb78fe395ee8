// The writer of a home's log: one object per home (Home::log) that owns everything done to the write-ahead
// log after the commits are written to it: their sync to the disk (the group sync, GroupSync), the copies
// of a long log into the database after the commits' turns (passive checkpoints), and the start of the log
// from its beginning beside the statements' reads (the gate of reads, ReadGate, and a copy to the log's
// end under the writers' turn). The connections (Db) only write commits and run the SQLite calls it asks
// for; what is due when is decided here.
//
// Its states: writing (commits are written and synced, nothing else is due), copying (a copy of the log
// into the database runs beside the commits), restarting (the gate of reads is closed, or the copy to the
// log's end runs), failed (a sync of the log failed: no sync runs again and the home takes no change until
// it is opened again, GroupSync::failed). A copy and a start may run beside each other on two threads;
// failed is final.
#pragma once

#include <atomic>
#include <cstdint>

#include "zk_storage.h"

namespace zk {

enum class LogState : uint8_t { Writing, Copying, Restarting, Failed };

const char* LogStateName(LogState state);

class HomeLog {
public:
    HomeLog() = default;
    HomeLog(const HomeLog&) = delete;
    HomeLog& operator=(const HomeLog&) = delete;

    GroupSync& sync() { return sync_; }
    ReadGate& gate() { return gate_; }
    LogState state();

    // Makes the commits of connection db note the log's length here instead of copying a long log inside
    // the commit that made it long (SQLite's automatic copy, which would hold the writers' turn).
    void watch(sqlite3* db);
    // A commit left the log frames long (SQLite's log hook). A log shorter than after the commit before
    // was started again from its beginning: the next copy is due from there.
    void noteLength(int frames) {
        if (frames < frames_.exchange(frames, std::memory_order_relaxed))
            copiedAt_.store(0, std::memory_order_relaxed);
    }
    // After a commit of via's turn is on the disk, outside every turn: copies the log into the database
    // through via's own connection when it has grown a copy's length since the last one, and asks for its
    // start from the beginning when it grew too long for the copies beside the commits (restart).
    void copyAfterCommit(Db& via);
    // Copies the rest of the log holding the writers' turn, so that the next writer starts it again from
    // its beginning; whether the copy reached its end. Run through the gate of reads, once no statement of
    // the process reads the log.
    bool restart(Db& via);

private:
    GroupSync sync_;
    ReadGate gate_;
    std::atomic<int> frames_{0};   // the log's length after the last commit
    std::atomic<int> copiedAt_{0}; // ... and when the last copy of it began
    std::atomic<int> copying_{0};  // copies running now
    std::atomic<bool> restarting_{false};
};

} // namespace zk
