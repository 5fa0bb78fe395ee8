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
    // The changes, with the write lock held and the result of the last read valid: found is what that
    // read answered (above 0). false after a Fault.
    using Change = std::function<bool(int found)>;

    // search -> lock -> re-check -> change; the commit is the kernel's, when the statement's call ends.
    // Answers what the last read found (0: nothing was changed and no lock taken) or -1 after a Fault.
    // endsStatement: the statement changes nothing after this, and changed nothing before it; when its
    // call is the outermost too, the lock, the re-check, the changes and the commit are handed to the
    // kernel as one (ZdbRunChanges), which may make them on its thread of changes while this one waits.
    // foundSet, for a read that is one search of the table the statement changes (no subselect, no other
    // table read): the search set of records the last read found. When only records of that table were
    // stored or deleted since the read, the read is then re-checked on just those records, with the lock
    // held (ZdbRecheckRecords), instead of running again whole.
    using FoundSet = std::function<int32_t()>;
    int Run(const char* logSource, const Read& read, const Change& change, bool endsStatement = false,
            const FoundSet* foundSet = nullptr);

    // Tests: the reads of the calling thread's statements count as short (on) or are measured again (off,
    // the start): a short read takes the lock at once and, when overtaken, reads again under it. What a
    // race test tells then does not hang on how long a loaded machine takes to read.
    static void CountReadsAsShort(bool on);

private:
    struct Turn;
    // The read again under the lock after changed (1: whole; 2: on the records changed since, when the
    // kernel can judge it so).
    int ReadAgain(const char* logSource, const Read& read, const FoundSet* foundSet, int changed);
};
