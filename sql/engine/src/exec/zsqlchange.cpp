// The change path: every statement that reads data and then changes it runs through Run.
//
//   1. read    on the statement's snapshot, without the write lock (a SELECT's snapshot: it waits for
//              nobody and holds nobody up). Nothing found: the statement changes nothing, takes no lock
//              and answers what its snapshot held.
//   2. lock    the home's write lock (ZdbBeginChanges): the statement's turn among the writers, at most the
//              busy time-out.
//   3. re-check the kernel tells, from the change counts of the tables the read looked at (each table
//              counts its record changes and its definition and rights changes), whether another writer
//              changed one of them since the snapshot. Only the tables read count: a change of any other
//              table, or a definition made or dropped elsewhere, does not.
//   4. change  unchanged: the read's result is exactly what the statement would read now, and no other
//              writer can commit before the statement does; it makes its changes.
//   5. commit  the kernel's, when the statement's call ends (one transaction, rolled back on failure);
//              for INSERT, UPDATE and DELETE, which change nothing after, right after the changes
//              (ZdbRunChanges), so that the inserts of many sessions share their turns and syncs as the
//              updates do.
//              Steps 2 to 5 then run as one, on the kernel's thread of changes when other writers hold
//              the turn: turns that follow each other on one thread need no wake of the next writer and
//              find its caches warm.
//
// When the re-check finds that only records of the table the statement changes were stored or deleted
// since its read, and its read is one search of that table (foundSet), the kernel tells which records those
// are and the read runs again judged on them alone (ZdbRecheckRecords): what it finds is the records found
// before that nobody changed, and the changed ones its condition holds for now, which is what a whole search
// would find now. With the lock held, it costs what the changes since cost, not a search of the table.
// Anything else, or what the kernel cannot judge so, falls back to the read again:
// when the re-check finds a table changed, the read is overtaken and runs again. The fallback always
// ends: a read that took at most kShortRead, and any read after kOptimisticReads overtaken ones, runs
// again with the lock held, where no other writer can change what it reads, so its result is final. A
// longer read first gives the lock back and reads a new snapshot once more (others are then held up by
// the changes only). So a statement never fails because others keep writing: others wait at most for one
// read of it under the lock, and it waits at most for its turn.
#include <chrono>
#include <exception>

#include "zos.h"
#include "zsqlchange.h"
#include "zsqlentry.h"
#include "zsqlexecselect.h"

namespace {
// A read that took at most this long runs again under the lock at once: others wait no longer for it
// than for the changes themselves.
constexpr auto kShortRead = std::chrono::milliseconds(20);
// Reads on a snapshot before the read runs under the lock.
constexpr int kOptimisticReads = 2;
// Tests: the reads of this thread's statements count as short, however long they took.
thread_local bool tReadsShort = false;
} // namespace

// Steps 2 to 5 handed to the kernel (ZdbRunChanges). The work may run on another thread: it takes this
// thread's character set and reply budget along, and brings back what it threw.
struct ZSQLChangePath::Turn {
    ZSQLChangePath& path;
    const char* logSource;
    const Read& read;
    const Change& change;
    const FoundSet* foundSet;
    int found;
    ZosCharset charset; // the statement's thread's
    int64_t budget;     // the reply budget its call holds
    std::exception_ptr error;

    static int32_t Work(void* argument, int32_t changed) noexcept {
        Turn& turn = *static_cast<Turn*>(argument);
        const ZosCharset charset = zosSelectCharset(turn.charset);
        const int64_t held = ZSQLHandReplyBudget(turn.budget);
        int32_t result = -1;
        try {
            result = turn.Make(changed);
        } catch (...) {
            turn.error = std::current_exception();
            result = -1;
        }
        turn.budget = ZSQLHandReplyBudget(held);
        zosSelectCharset(charset);
        return result;
    }

    int Make(int changed) {
        if (changed) {
            found = path.ReadAgain(logSource, read, foundSet, changed);
            if (found <= 0) return found;
        }
        return change(found) ? found : -1;
    }
};

void ZSQLChangePath::CountReadsAsShort(bool on) {
    tReadsShort = on;
}

int ZSQLChangePath::ReadAgain(const char* logSource, const Read& read, const FoundSet* foundSet,
                              int changed) {
    if (changed == 2 && foundSet != nullptr) {
        int32_t judged = 0;
        if (Ok(ZdbRecheckRecords((*foundSet)(), 1, &judged)) && judged != 0) {
            context.logInfo(logSource,
                            "Only records of the table the statement changes were changed meanwhile: "
                            "re-checking those under the lock.\n");
            int found = -1;
            try {
                found = read(true);
            } catch (...) {
                ZdbRecheckRecords(0, 0, &judged);
                throw;
            }
            ZdbRecheckRecords(0, 0, &judged);
            if (judged != 0 || found < 0) return found;
        }
    }
    context.logInfo(logSource,
                    "A table the statement read changed meanwhile: reading again under the lock.\n");
    return read(true);
}

int ZSQLChangePath::Run(const char* logSource, const Read& read, const Change& change, bool endsStatement,
                        const FoundSet* foundSet) {
    using Clock = std::chrono::steady_clock;
    // Committed with the changes: only when nothing of the call (an outer call included) may change more.
    const bool withCommit = endsStatement && ZSQLEntryDepth() == 1;
    for (int round = 1;; round++) {
        const auto start = Clock::now();
        int found = read(false);
        if (found <= 0) return found;
        const bool hold = round >= kOptimisticReads || tReadsShort || Clock::now() - start <= kShortRead;
        int changed = 0;
        const bool records = foundSet != nullptr;
        if (withCommit) {
            Turn turn{
                *this, logSource, read, change, foundSet, found, zosCurrentCharset(), ZSQLHandReplyBudget(0),
                {}};
            int result = -1;
            const bool ok = kernel.RunChanges(hold, records, changed, &Turn::Work, &turn, result);
            ZSQLHandReplyBudget(turn.budget);
            if (turn.error) std::rethrow_exception(turn.error);
            if (!ok) return -1;
            if (changed == 1 && !hold) {
                context.logInfo(logSource, "A table the statement read changed meanwhile: reading again.\n");
                continue;
            }
            return result;
        }
        if (!kernel.BeginChanges(hold, records, changed)) return -1;
        if (changed == 1 && !hold) {
            context.logInfo(logSource, "A table the statement read changed meanwhile: reading again.\n");
            continue;
        }
        if (changed != 0) {
            found = ReadAgain(logSource, read, foundSet, changed);
            if (found <= 0) return found;
        }
        return change(found) ? found : -1;
    }
}
