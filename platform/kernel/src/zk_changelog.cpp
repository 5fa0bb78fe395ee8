// The log of record changes and the re-check of an overtaken statement's records.
//
// Every store and deletion of a record moves its base's count of changes on by one (TouchBase) and logs
// the count it moved to with the record's number (record_changes), in the same transaction, through any
// process. A statement that read a base on its snapshot and finds, under the write lock, that the base's
// count moved since (ZdbBeginChanges) need not search again whole when every count between the one it read
// and the one now is logged: then nothing but those records changed (a definition or rights change moves the
// count without a log entry, and so does a writer of an older kernel, which logs nothing), and its
// condition holds now for exactly
//     the records of its set that none of those changes touched, and
//     those of the changed records that exist now and that its condition holds for now,
// which a FIND judged on the changed records alone finds (ZdbRecheckRecords). Its search under the lock
// then costs what the changes since its read cost, not what its whole search costs.
//
// The log keeps at least the last kLogKept changes of each base; a statement overtaken by more changes than
// kRecheckMost searches again whole, as one overtaken by anything else. A base's number may be given again
// after the base was dropped: its drop logs one change more, and a new base's count starts past every
// change logged under its number without an entry of its own, so that a statement that read the dropped
// base never takes the new one's changes for the ones it missed.
#include <algorithm>
#include <atomic>

#include "zk_search_impl.h"
#include "zk_testhooks.h"

namespace zk {
namespace {

constexpr int64_t kLogKept = 20000;     // changes of a base the log keeps at least
constexpr int64_t kTrimEvery = 1000;    // the log of a base is trimmed each time its count passes a multiple
constexpr int64_t kRecheckMost = 10000; // changes re-checked one by one at most; more: a whole search

std::atomic<int64_t> gRechecked{0}; // records judged by re-checks (a test hook reads it)

// The count of changes of base id; -1 when it is gone.
int64_t ChangesOf(Db& db, int64_t id) {
    auto q = db.query("SELECT changes FROM bases WHERE id = ?1");
    q->bind(1, id);
    return q->step() ? q->int64(0) : -1;
}

// The base whose records alone changed since the statement read (OnlyRecordsChanged), with the counts it
// read and has now; baseId 0 when there is none.
struct RecordChanges {
    int64_t baseId = 0;
    int64_t since = 0;
    int64_t now = 0;
};

RecordChanges ChangedRecordsBase(Session& s) {
    RecordChanges found;
    for (const auto& [id, changes] : s.readChanges) {
        const int64_t now = ChangesOf(*s.db, id);
        if (now == changes) continue;
        if (found.baseId != 0 || now < 0 || changes < 0) return {};
        found = {id, changes, now};
    }
    if (found.baseId == 0 || found.now <= found.since || found.now - found.since > kRecheckMost) return {};
    auto q = s.db->query(
        "SELECT COUNT(*) FROM record_changes WHERE base_id = ?1 AND change > ?2 AND change <= ?3");
    q->bind(1, found.baseId).bind(2, found.since).bind(3, found.now);
    if (!q->step() || q->int64(0) != found.now - found.since) return {};
    return found;
}

} // namespace

void TouchRecord(Db& db, int64_t baseId, int64_t rid) {
    TouchBase(db, baseId);
    const int64_t change = ChangesOf(db, baseId);
    {
        auto q = db.query("INSERT OR REPLACE INTO record_changes(base_id, change, rid) VALUES(?1, ?2, ?3)");
        q->bind(1, baseId).bind(2, change).bind(3, rid);
        q->run();
    }
    if (change % kTrimEvery == 0 && change > kLogKept) {
        auto q = db.query("DELETE FROM record_changes WHERE base_id = ?1 AND change <= ?2");
        q->bind(1, baseId).bind(2, change - kLogKept);
        q->run();
    }
}

void LogBaseDropped(Db& db, int64_t baseId) {
    auto q = db.query("INSERT OR REPLACE INTO record_changes(base_id, change, rid) "
                      "SELECT id, changes + 1, 0 FROM bases WHERE id = ?1");
    q->bind(1, baseId);
    q->run();
}

void StartChangesOfNewBase(Db& db, int64_t baseId) {
    auto q = db.query(
        "UPDATE bases SET changes = "
        "(SELECT COALESCE(MAX(change), 0) + 1 FROM record_changes WHERE base_id = ?1) WHERE id = ?1");
    q->bind(1, baseId);
    q->run();
}

bool OnlyRecordsChanged(Session& s) {
    // The statement's search is its current set, of that base: else what it read is more than one search
    // of the base, which a re-check could not judge, and the caller had better not hold the lock for it.
    const int64_t baseId = ChangedRecordsBase(s).baseId;
    if (baseId == 0 || !s.search) return false;
    auto it = s.search->sets.find(s.search->current);
    return it != s.search->sets.end() && it->second->kind == SetData::Kind::Find && it->second->base &&
           it->second->base->id == baseId;
}

bool RecordsAloneChanged(Session& s) {
    for (const auto& [id, changes] : s.readChanges) {
        const int64_t now = ChangesOf(*s.db, id);
        if (now == changes) continue;
        if (now < 0 || changes < 0 || now < changes || now - changes > kRecheckMost) return false;
        // A drop logs a record 0 and leaves no base; a definition or rights change logs nothing.
        auto q = s.db->query("SELECT COUNT(*) FROM record_changes WHERE base_id = ?1 AND change > ?2 AND "
                             "change <= ?3 AND rid != 0");
        q->bind(1, id).bind(2, changes).bind(3, now);
        if (!q->step() || q->int64(0) != now - changes) return false;
    }
    return true;
}

void NoteRecheckOrder(RecordRecheck& recheck, bool judging, const std::vector<int64_t>& basesRead,
                      const std::vector<std::shared_ptr<const SetData>>& refs) {
    if (judging) {
        // A set it refers to that read the base (a subselect of the statement's own table) was made by an
        // order that read the base on its own: its records were judged whole, or not at all.
        if (++recheck.finds > 1) recheck.spoiled = true;
        for (const auto& ref : refs)
            if (std::find(ref->basesRead.begin(), ref->basesRead.end(), recheck.baseId) !=
                ref->basesRead.end())
                recheck.spoiled = true;
        return;
    }
    if (std::find(basesRead.begin(), basesRead.end(), recheck.baseId) != basesRead.end())
        recheck.spoiled = true;
}

Hits RecheckHits(RecordRecheck& recheck, const Hits& judged) {
    gRechecked.fetch_add(static_cast<int64_t>(recheck.within.size()), std::memory_order_relaxed);
    return Unite(recheck.kept, Intersect(judged, Hits::FromRids(recheck.within)));
}

} // namespace zk

using namespace zk;

namespace zk {

bool BeginRecheck(Session& s, int32_t set, std::vector<int32_t>* touchedOut) {
    s.recheck.reset();
    if (!s.db->scopeWriting()) return false;
    const RecordChanges changes = ChangedRecordsBase(s);
    if (changes.baseId == 0) return false;
    SearchState& st = StateOf(s);
    auto it = st.sets.find(set);
    if (it == st.sets.end()) return false;
    const std::shared_ptr<const SetData>& data = it->second;
    if (data->kind != SetData::Kind::Find || !data->base || data->base->id != changes.baseId) return false;
    std::vector<int32_t> changed;
    {
        auto q =
            s.db->query("SELECT rid FROM record_changes WHERE base_id = ?1 AND change > ?2 AND change <= ?3");
        q->bind(1, changes.baseId).bind(2, changes.since).bind(3, changes.now);
        while (q->step())
            changed.push_back(static_cast<int32_t>(q->int64(0)));
    }
    auto recheck = std::make_shared<RecordRecheck>();
    recheck->baseId = changes.baseId;
    const Hits touched = Hits::FromRids(changed);
    recheck->kept = Subtract(data->hits, touched);
    // Of the changed records, those that exist now: a record deleted holds no value, which a condition
    // on a missing value would take for one.
    for (int32_t rid : touched.rids) {
        auto q = s.db->query("SELECT 1 FROM records WHERE base_id = ?1 AND rid = ?2");
        q->bind(1, changes.baseId).bind(2, rid);
        if (q->step()) recheck->within.push_back(rid);
    }
    if (touchedOut) *touchedOut = touched.rids;
    s.recheck = std::move(recheck);
    return true;
}

bool EndRecheck(Session& s) {
    std::shared_ptr<RecordRecheck> recheck = std::move(s.recheck);
    s.recheck.reset();
    return recheck && !recheck->spoiled && recheck->finds == 1 && recheck->set != 0 && s.search &&
           s.search->current == recheck->set;
}

} // namespace zk

extern "C" ZDB_API int32_t ZdbRecheckRecords(int32_t set, int32_t on, int32_t* judged) {
    return WithSession([&](Session& s) -> int32_t {
        if (!judged) Throw(ZDB_E_NULL, "judged");
        *judged = 0;
        if (!on) {
            *judged = EndRecheck(s) ? 1 : 0;
            return ZDB_DONE;
        }
        *judged = BeginRecheck(s, set, nullptr) ? 1 : 0;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int64_t zk_rechecked_records(void) {
    return gRechecked.load(std::memory_order_relaxed);
}
