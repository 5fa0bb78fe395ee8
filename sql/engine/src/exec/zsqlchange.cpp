// The change path: every statement that reads data and then changes it runs through Run.
//
//   1. read    on the statement's snapshot, without the write lock (a SELECT's snapshot: it waits for
//              nobody and holds nobody up). Nothing found: the statement changes nothing, takes no lock
//              and answers what its snapshot held.
//   2. list    INSERT of constants, UPDATE and DELETE, which change nothing after their changes and whose
//              changes hang on nothing but their read, work out their changes on the same snapshot, on
//              the statement's own thread: the values of an UPDATE (its copies of columns, its correlated
//              subselects), the records of an INSERT. Their stores and deletions are recorded into a list
//              (ZdbRecordChanges), not made.
//   3. lock    the home's write lock: the statement's turn among the writers, at most the busy time-out.
//              A list is handed to the kernel (ZdbApplyChanges), which takes the lock for it, on its
//              thread of changes in a batch with other statements' lists when other writers hold the
//              turn (turns that follow each other on one thread need no wake of the next writer and find
//              its caches warm; a batch shares one commit and one sync); any other statement takes it
//              itself (ZdbBeginChanges).
//   4. re-check the kernel tells, from the change counts of the tables the read looked at (each table
//              counts its record changes and its definition and rights changes), whether another writer
//              changed one of them since the snapshot. Only the tables read count: a change of any other
//              table, or a definition made or dropped elsewhere, does not. For an INSERT of constants,
//              records stored or deleted since in its table are no change (the list hangs on none); for
//              an UPDATE or DELETE whose read is one search of its table (foundSet), neither are records
//              changed since that the list does not hold and that its search, run again by the kernel
//              on just those records, does not find.
//   5. change  unchanged: the read's result is exactly what the statement would read now, and no other
//              writer can commit before the statement does: the kernel makes the list (each store judged
//              on the database as it is: rights, definition, integrity), or the statement makes its
//              changes.
//   6. commit  the kernel's, when the statement's call ends (one transaction, rolled back on failure);
//              for a list, right after its changes, before ZdbApplyChanges returns.
//
// No code of the engine runs on the kernel's thread of changes: the list is the kernel's to make.
//
// When the kernel finds what the statement read changed, it makes nothing of the list and gives the lock
// back; the statement then takes the lock on its own thread (ZdbBeginChanges), judges its read again under
// it (below) and makes its changes there, as a statement without a list does. A change refused while the
// list was worked out on the snapshot (a subselect without a row, a value too long) stands only when the
// re-check under the lock finds nothing changed; otherwise the refusal is taken back and judged again.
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

#include "zsqlchange.h"
#include "zsqlentry.h"

namespace {
// A read that took at most this long runs again under the lock at once: others wait no longer for it
// than for the changes themselves.
constexpr auto kShortRead = std::chrono::milliseconds(20);
// Reads on a snapshot before the read runs under the lock.
constexpr int kOptimisticReads = 2;
// The most records a statement hands over as a list: the list holds each record whole in memory, so a
// statement that changes more makes its changes itself, one record at a time, under the lock.
constexpr int kMostListed = 10000;
// Tests: the reads of this thread's statements count as short, however long they took.
thread_local bool tReadsShort = false;
} // namespace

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

int ZSQLChangePath::Listed(const char* logSource, const Read& read, const Change& change, AsList& list,
                           int found, bool hold, const FoundSet* foundSet, int& changed) {
    const bool records = foundSet != nullptr;
    if (!kernel.RecordChanges(list.skipRefused)) return kNotListed;
    bool built = false;
    try {
        built = change(found);
    } catch (...) {
        kernel.EndRecording(true);
        throw;
    }
    kernel.EndRecording(!built);
    if (!built) {
        // Refused on the snapshot: that stands only when nothing the statement read changed since.
        if (!kernel.BeginChanges(hold, records, changed)) return -1;
        if (changed == 0) return -1; // nothing was made: the call's end rolls back
        context.logInfo(logSource,
                        "A table the statement read changed meanwhile: judging its changes again.\n");
        reply.DropReply();
        if (changed == 1 && !hold) return kReadAgain;
        found = ReadAgain(logSource, read, foundSet, changed);
        if (found <= 0) return found;
        return change(found) ? found : -1;
    }
    int refused = 0;
    if (!kernel.ApplyChanges(hold, records, list.newRecords, changed, refused, list.faultSource)) return -1;
    if (changed == 0) {
        list.refused = refused;
        return found;
    }
    if (changed == 1 && !hold) return kReadAgain;
    return kRefused;
}

int ZSQLChangePath::Run(const char* logSource, const Read& read, const Change& change, AsList* asList,
                        const FoundSet* foundSet) {
    using Clock = std::chrono::steady_clock;
    // A list only when nothing of the call (an outer call included) may change more: its commit is the
    // kernel's, at once.
    const bool listed = asList != nullptr && ZSQLEntryDepth() == 1;
    const bool records = foundSet != nullptr;
    for (int round = 1;; round++) {
        const auto start = Clock::now();
        int found = read(false);
        if (found <= 0) return found;
        const bool hold = round >= kOptimisticReads || tReadsShort || Clock::now() - start <= kShortRead;
        int changed = 0;
        if (listed && found <= kMostListed) {
            const int made = Listed(logSource, read, change, *asList, found, hold, foundSet, changed);
            if (made == kReadAgain) {
                context.logInfo(logSource, "A table the statement read changed meanwhile: reading again.\n");
                continue;
            }
            if (made != kNotListed && made != kRefused) return made;
            // The kernel made nothing of the list: the statement takes the lock itself, judges its read
            // again under it and makes its changes there.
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
