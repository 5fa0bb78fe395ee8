// The one path of every statement that reads data and then changes it: UPDATE, DELETE, INSERT (VALUES and
// SELECT), SET OBJECT, GRANT and REVOKE (zsqlchange.cpp; docs/locking.md, "The change path").
#pragma once

#include <functional>

#include "zsqlphase.h"

class ZSQLChangePath : public ZSQLPhase {
public:
    using ZSQLPhase::ZSQLPhase;

    // What a statement reads to know what it changes: its search, the rows of its SELECT, its scalar
    // subselects, the rights it changes. Runs on the statement's snapshot, without the write lock, or
    // (underLock) with it held. Answers how many records or rows it found (0: nothing to change, -1 after
    // a Fault). A read that runs again must read everything again: nothing of the earlier run may be kept.
    using Read = std::function<int(bool underLock)>;
    // The changes, with the result of the last read valid: found is what that read answered (above 0).
    // false after a Fault. It runs with the write lock held, or (for a statement that hands its changes
    // over as a list, below) on the statement's snapshot with its stores and deletions recorded, and then
    // again under the lock when the kernel refused the list: each run must make every change anew from
    // the last read.
    using Change = std::function<bool(int found)>;

    // A statement whose changes end it (it changes nothing after them, and changed nothing before) and
    // whose changes hang on nothing but its read: it hands the kernel its changes as a list (ZdbApplyChanges)
    // instead of making them under the lock.
    struct AsList {
        const char* faultSource = ""; // where a store or deletion of the list refused is reported from
        bool newRecords = false;      // new records whose values hang on no record read (INSERT of constants)
        bool skipRefused = false;     // a store refused under the lock is left out (INSERT IGNORE)
        int refused = 0;              // out: the stores left out
    };

    // search -> lock -> re-check -> change; the commit is the kernel's, when the statement's call ends.
    // Answers what the last read found (0: nothing was changed and no lock taken) or -1 after a Fault.
    // asList: when the statement's call is the outermost too (and its read found at most 10,000 records,
    // which a list holds whole in memory), change runs on the snapshot with its stores
    // and deletions recorded, and the kernel takes the lock, re-checks, makes the list and commits it as
    // one (ZdbApplyChanges), on its thread of changes with the lists of other statements while this one
    // waits. When the kernel finds what the statement read changed, it makes nothing; the statement then
    // takes the lock itself and judges its read again under it, as without a list.
    // foundSet, for a read that is one search of the table the statement changes (no subselect, no other
    // table read): the search set of records the last read found. When only records of that table were
    // stored or deleted since the read, the read is then re-checked on just those records, with the lock
    // held (ZdbRecheckRecords), instead of running again whole.
    using FoundSet = std::function<int32_t()>;
    int Run(const char* logSource, const Read& read, const Change& change, AsList* asList = nullptr,
            const FoundSet* foundSet = nullptr);

    // Tests: the reads of the calling thread's statements count as short (on) or are measured again (off,
    // the start): a short read takes the lock at once and, when overtaken, reads again under it. What a
    // race test tells then does not hang on how long a loaded machine takes to read.
    static void CountReadsAsShort(bool on);

private:
    // What Listed answers besides a count of records and -1.
    static constexpr int kNotListed = -2; // the statement cannot record: it makes its changes itself
    static constexpr int kRefused = -3;   // the kernel refused the list: what the statement read changed
    static constexpr int kReadAgain = -4; // ... and the statement reads a new snapshot
    // change on the snapshot, recorded, handed to the kernel as a list.
    int Listed(const char* logSource, const Read& read, const Change& change, AsList& list, int found,
               bool hold, const FoundSet* foundSet, int& changed);
    // The read again under the lock after changed (1: whole; 2: on the records changed since, when the
    // kernel can judge it so).
    int ReadAgain(const char* logSource, const Read& read, const FoundSet* foundSet, int changed);
};
