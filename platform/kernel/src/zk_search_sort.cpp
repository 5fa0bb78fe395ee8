// Sorted selects over one table, made in order as their rows are asked for.
//
// The sort field's items sit in a key index (items_skey for texts, dates and times, items_nkey for
// numbers) in key order, and within one key in record order, which is the order a stable sort of the
// search's rows gives. So the rows of such a select are the records of the index walked in key order,
// keeping those that are rows of the select (every record, or the records the WHERE condition left).
// The first block of a large result reads the index entries up to that block and no value of the field.
//
// - Rows without a sort key (no item at that position) come first ascending and last descending, in
//   record order. Ascending they must be known before the first keyed row: the count of records holding
//   the field (table filled, kept by the storage) tells when there are none; otherwise one pass over the
//   field's keys finds them.
// - Descending, the index is read backwards, which gives equal keys in falling record order: each run of
//   equal keys is turned round. Further sort keys order each run (values read for that run only).
// - The set keeps its meaning while the database is unchanged: each later block continues the walk. When
//   the database has changed before every row was read, the rows read keep their places and the others
//   are ordered at once by the values they have then, and stay so; records deleted in between come last,
//   as rows of deleted records.
// - A walk may make its rows inside an order that is broken off (a UNION or a set reference reads them;
//   see Step): the walk is whole at each step, its rows made so far stay made, and only rows fully made
//   count as read, so the next read goes on where the walk stopped.
#include <sqlite3.h>

#include <algorithm>

#include "zk_search_impl.h"

namespace zk {

namespace {

constexpr int64_t kFirstBatch = 64; // index entries read for the first block
constexpr int64_t kMaxBatch = 8192; // index entries read at once later

// The statements of a walk: [numeric][descending][resuming].
const char* const kWalk[2][2][2] = {
    {{"SELECT skey, rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey IS NOT NULL AND part = 0 AND "
      "pos = ?3 ORDER BY skey, rid LIMIT ?4",
      "SELECT skey, rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey IS NOT NULL AND part = 0 AND "
      "pos = ?3 AND (skey, rid) > (?5, ?6) ORDER BY skey, rid LIMIT ?4"},
     {"SELECT skey, rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey IS NOT NULL AND part = 0 AND "
      "pos = ?3 ORDER BY skey DESC, rid DESC LIMIT ?4",
      "SELECT skey, rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey IS NOT NULL AND part = 0 AND "
      "pos = ?3 AND skey <= ?5 ORDER BY skey DESC, rid DESC LIMIT ?4"}},
    {{"SELECT nkey, rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey IS NOT NULL AND part = 0 AND "
      "pos = ?3 ORDER BY nkey, rid LIMIT ?4",
      "SELECT nkey, rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey IS NOT NULL AND part = 0 AND "
      "pos = ?3 AND (nkey, rid) > (?5, ?6) ORDER BY nkey, rid LIMIT ?4"},
     {"SELECT nkey, rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey IS NOT NULL AND part = 0 AND "
      "pos = ?3 ORDER BY nkey DESC, rid DESC LIMIT ?4",
      "SELECT nkey, rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey IS NOT NULL AND part = 0 AND "
      "pos = ?3 AND nkey <= ?5 ORDER BY nkey DESC, rid DESC LIMIT ?4"}},
};
// The ascending statements of runs (with ties): every entry from a key on, in key and record order.
const char* const kRunsFrom[2] = {
    "SELECT skey, rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey IS NOT NULL AND part = 0 AND "
    "pos = ?3 AND skey >= ?5 ORDER BY skey, rid LIMIT ?4",
    "SELECT nkey, rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey IS NOT NULL AND part = 0 AND "
    "pos = ?3 AND nkey >= ?5 ORDER BY nkey, rid LIMIT ?4",
};
// The records holding a key at the position (for the rows without one).
const char* const kKeyed[2] = {
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey IS NOT NULL AND part = 0 AND pos = ?3",
    "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey IS NOT NULL AND part = 0 AND pos = ?3",
};

int64_t One(Session& s, const char* sql, int64_t a, int64_t b = 0) {
    auto q = s.db->query(sql);
    q->bind(1, a);
    if (b) q->bind(2, b);
    return q->step() ? q->int64(0) : 0;
}

void SetBit(std::vector<uint64_t>& bits, int32_t rid) {
    size_t word = static_cast<size_t>(rid) / 64;
    if (word >= bits.size()) bits.resize(word + 1, 0);
    bits[word] |= uint64_t{1} << (static_cast<size_t>(rid) % 64);
}

bool HasBit(const std::vector<uint64_t>& bits, int32_t rid) {
    if (rid < 0) return false;
    size_t word = static_cast<size_t>(rid) / 64;
    return word < bits.size() && (bits[word] >> (static_cast<size_t>(rid) % 64) & 1) != 0;
}

// The key of a column for a record, as a sort compares it (the first item, or item subfield).
Key ColumnKey(Session& s, const BaseMeta& base, const BoundColumn& col, int32_t rid) {
    Key k;
    if (col.rowId) {
        k.kind = Key::Kind::Number;
        k.number = rid;
        return k;
    }
    if (!col.field) return k;
    std::vector<std::string> items = ReadItems(s, base, *col.field, rid, col.field->isPart() ? 1 : 0);
    size_t index = col.subfield > 0 ? static_cast<size_t>(col.subfield - 1) : 0;
    if (index >= items.size()) return k;
    return KeyOf(col.field->type, items[index], s.charset);
}

// Orders records (ascending on entry) stably by the given keys.
void OrderByKeys(Session& s, const BaseMeta& base, const std::vector<SortTie>& keys,
                 std::vector<int32_t>& rids) {
    if (keys.empty() || rids.size() < 2) return;
    std::vector<std::vector<Key>> values(rids.size());
    for (size_t i = 0; i < rids.size(); ++i)
        for (const SortTie& k : keys)
            values[i].push_back(ColumnKey(s, base, k.column, rids[i]));
    std::vector<size_t> order(rids.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t k = 0; k < keys.size(); ++k) {
            int c = CompareKeys(values[a][k], values[b][k]);
            if (c) return keys[k].descending ? c > 0 : c < 0;
        }
        return false;
    });
    std::vector<int32_t> sorted;
    sorted.reserve(rids.size());
    for (size_t i : order)
        sorted.push_back(rids[i]);
    rids = std::move(sorted);
}

void Append(std::vector<int32_t>& tuples, int32_t rid) {
    tuples.push_back(rid);
    tuples.push_back(0);
}

} // namespace

bool SortWalk::KeyValue::SameAs(const KeyValue& o) const {
    if (type == SQLITE_TEXT || o.type == SQLITE_TEXT) return type == o.type && text == o.text;
    double a = type == SQLITE_INTEGER ? static_cast<double>(integer) : real;
    double b = o.type == SQLITE_INTEGER ? static_cast<double>(o.integer) : o.real;
    return a == b;
}

SortWalk::SortWalk(Session& s, SortWalkPlan plan) : plan_(std::move(plan)) {
    stamp_ = StampOf(s);
    numeric_ = plan_.field->type == ZDB_TYPE_INTEGER || plan_.field->type == ZDB_TYPE_NUMBER;
    stream_ = !plan_.descending && plan_.ties.empty();
    batch_ = kFirstBatch;
    int64_t records = One(s, "SELECT record_count FROM bases WHERE id = ?1", plan_.base->id);
    if (plan_.all) {
        total_ = static_cast<size_t>(records);
        lastRecord_ =
            static_cast<int32_t>(One(s, "SELECT MAX(rid) FROM records WHERE base_id = ?1", plan_.base->id));
    } else {
        total_ = plan_.only.size();
        for (int32_t rid : plan_.only)
            SetBit(member_, rid);
    }
    // Ascending, the rows without a key come first: find them now, unless every record holds the field.
    if (!plan_.descending) {
        bool full =
            plan_.pos == 1 && One(s, "SELECT records FROM filled WHERE base_id = ?1 AND fno = ?2 AND pos = 1",
                                  plan_.base->id, plan_.field->number) == records;
        if (!full) FindNulls(s, nullptr);
        phase_ = nulls_.empty() ? Phase::Keys : Phase::NullsFirst;
    }
}

bool SortWalk::IsRow(int32_t rid) const {
    return plan_.all ? rid <= lastRecord_ : HasBit(member_, rid);
}

// The rows without a key: the rows not among the keyed records (made: the rows made so far, which hold
// every keyed row once the index is read to its end). They are kept only once all are found.
void SortWalk::FindNulls(Session& s, const std::vector<int32_t>* made) {
    std::vector<uint64_t> keyed;
    if (made) {
        for (size_t i = 0; i < made->size(); i += 2)
            SetBit(keyed, (*made)[i]);
    } else {
        auto q = s.db->query(kKeyed[numeric_ ? 1 : 0]);
        q->bind(1, plan_.base->id).bind(2, plan_.field->number).bind(3, plan_.pos);
        while (q->step()) {
            Step(s);
            SetBit(keyed, static_cast<int32_t>(q->int64(0)));
        }
    }
    std::vector<int32_t> nulls;
    if (plan_.all) {
        for (int32_t rid : AllRecords(s, *plan_.base))
            if (rid <= lastRecord_ && !HasBit(keyed, rid)) nulls.push_back(rid);
    } else {
        for (int32_t rid : plan_.only)
            if (!HasBit(keyed, rid)) nulls.push_back(rid);
    }
    OrderByKeys(s, *plan_.base, plan_.ties, nulls);
    nulls_ = std::move(nulls);
}

// A run of records with equal keys, as read from the index: ascending record order, then the ties.
void SortWalk::OrderRun(Session& s, std::vector<int32_t>& run) const {
    if (plan_.descending) std::reverse(run.begin(), run.end());
    OrderByKeys(s, *plan_.base, plan_.ties, run);
}

// Reads the next entries of the index and appends the rows they give.
void SortWalk::Fetch(Session& s, std::vector<int32_t>& tuples) {
    const char* sql = stream_ || !started_ ? kWalk[numeric_][plan_.descending][started_]
                      : plan_.descending   ? kWalk[numeric_][1][1]
                                           : kRunsFrom[numeric_];
    auto q = s.db->query(sql);
    q->bind(1, plan_.base->id).bind(2, plan_.field->number).bind(3, plan_.pos).bind(4, batch_);
    if (started_) {
        switch (last_.type) {
        case SQLITE_INTEGER:
            q->bind(5, last_.integer);
            break;
        case SQLITE_FLOAT:
            q->bind(5, last_.real);
            break;
        default:
            q->bindText(5, last_.text);
            break;
        }
        if (stream_) q->bind(6, static_cast<int64_t>(lastRid_));
    }
    int64_t read = 0;
    std::vector<std::pair<KeyValue, std::vector<int32_t>>> runs; // runs of equal keys, rows only
    KeyValue key;
    // Each entry is one step: in a stream the rows before it are made whole, else nothing is made before
    // the batch has been read.
    while (q->step()) {
        Step(s);
        ++read;
        key.type = sqlite3_column_type(q->raw(), 0);
        if (key.type == SQLITE_INTEGER)
            key.integer = q->int64(0);
        else if (key.type == SQLITE_FLOAT)
            key.real = q->real(0);
        else
            key.text.assign(q->text(0));
        int32_t rid = static_cast<int32_t>(q->int64(1));
        if (stream_) {
            if (IsRow(rid)) {
                Append(tuples, rid);
                ++keyed_;
            }
            last_ = key;
            lastRid_ = rid;
            started_ = true;
            continue;
        }
        if (runs.empty() || !key.SameAs(runs.back().first)) runs.emplace_back(key, std::vector<int32_t>());
        if (IsRow(rid)) runs.back().second.push_back(rid);
    }
    bool exhausted = read < batch_;
    if (!stream_ && !runs.empty()) {
        // Unless the index ended, the last run may go on past this batch: it is read again, whole, with
        // the next batch, which must be larger when this one held nothing else.
        size_t complete = exhausted ? runs.size() : runs.size() - 1;
        for (size_t i = 0; i < complete; ++i) {
            OrderRun(s, runs[i].second);
            for (int32_t rid : runs[i].second)
                Append(tuples, rid);
            keyed_ += runs[i].second.size();
        }
        if (!exhausted) {
            last_ = runs.back().first;
            started_ = true;
            if (complete == 0) batch_ *= 2;
        }
    }
    if (batch_ < kMaxBatch) batch_ = std::min(batch_ * 2, kMaxBatch);
    if (exhausted) phase_ = plan_.descending ? Phase::NullsLast : Phase::Done;
}

void SortWalk::Extend(Session& s, std::vector<int32_t>& tuples, size_t end, const DatabaseStamp* now) {
    end = std::min(end, total_);
    if (end <= read_ || final_) return; // rows read before are made
    // Rows are read for the first time: they come from the database the walk began in, or, once that has
    // changed, from the order of what the database holds then.
    if (!((now ? *now : StampOf(s)) == stamp_)) {
        FinishChanged(s, tuples);
        return;
    }
    MakeRows(s, tuples, end);
    // Only now are the rows read: an order broken off while they were made leaves the walk where its
    // rows end (made, not read), and the next call goes on from there.
    read_ = end;
}

void SortWalk::MakeRows(Session& s, std::vector<int32_t>& tuples, size_t end) {
    while (tuples.size() / 2 < end && phase_ != Phase::Done) {
        switch (phase_) {
        case Phase::NullsFirst:
            while (nullsDone_ < nulls_.size() && tuples.size() / 2 < end)
                Append(tuples, nulls_[nullsDone_++]);
            if (nullsDone_ == nulls_.size()) phase_ = Phase::Keys;
            break;
        case Phase::Keys:
            Fetch(s, tuples);
            break;
        case Phase::NullsLast:
            if (nulls_.empty() && nullsDone_ == 0 && tuples.size() / 2 < total_) FindNulls(s, &tuples);
            while (nullsDone_ < nulls_.size() && tuples.size() / 2 < end)
                Append(tuples, nulls_[nullsDone_++]);
            if (nullsDone_ == nulls_.size()) phase_ = Phase::Done;
            break;
        case Phase::Done:
            break;
        }
    }
    // Rows the walk did not find (a count that disagrees with the records) read as deleted ones.
    if (phase_ == Phase::Done)
        while (tuples.size() / 2 < end)
            Append(tuples, -1);
}

// The database changed before every row was read: the rows read keep their places, the others are ordered
// now by the values they have now, and the set keeps that order from here on. Records deleted in between
// come last, as rows of deleted records.
void SortWalk::FinishChanged(Session& s, std::vector<int32_t>& tuples) {
    // The walk changes only once the new order is whole.
    const size_t kept = std::min(tuples.size(), read_ * 2);
    std::vector<int32_t> unread; // rows made but not read
    for (size_t i = kept; i < tuples.size(); i += 2)
        unread.push_back(tuples[i]);
    std::vector<uint64_t> read, exists;
    for (size_t i = 0; i < kept; i += 2)
        SetBit(read, tuples[i]);
    std::vector<int32_t> current = AllRecords(s, *plan_.base);
    for (int32_t rid : current)
        SetBit(exists, rid);
    std::vector<int32_t> rest, gone;
    if (plan_.all) {
        // The rows are the records that existed when the walk began: those still there, and those among
        // the rows already made that are gone.
        for (int32_t rid : current)
            if (rid <= lastRecord_ && !HasBit(read, rid)) rest.push_back(rid);
        for (int32_t rid : unread)
            if (rid > 0 && !HasBit(exists, rid)) gone.push_back(rid);
        std::sort(gone.begin(), gone.end());
    } else {
        for (int32_t rid : plan_.only) {
            if (HasBit(read, rid)) continue;
            (HasBit(exists, rid) ? rest : gone).push_back(rid);
        }
    }
    std::vector<SortTie> keys;
    SortTie first;
    first.column.table = 0;
    first.column.field = plan_.field;
    first.column.subfield = plan_.pos;
    first.descending = plan_.descending;
    keys.push_back(first);
    keys.insert(keys.end(), plan_.ties.begin(), plan_.ties.end());
    OrderByKeys(s, *plan_.base, keys, rest);
    tuples.resize(kept);
    for (const auto* list : {&rest, &gone})
        for (int32_t rid : *list)
            if (tuples.size() / 2 < total_) Append(tuples, rid);
    while (tuples.size() / 2 < total_)
        Append(tuples, -1); // deleted records the walk never met
    phase_ = Phase::Done;
    final_ = true;
    read_ = total_;
    nulls_.clear();
    member_.clear();
}

size_t SortWalk::Bytes() const {
    return sizeof *this + plan_.only.capacity() * sizeof(int32_t) + member_.capacity() * sizeof(uint64_t) +
           nulls_.capacity() * sizeof(int32_t);
}

size_t Source::RowCount() const {
    if (computed) return columns.empty() ? 0 : cells.size() / columns.size();
    if (walk) return walk->Total();
    return tuples.size() / Stride();
}

size_t Source::Bytes() const {
    size_t bytes = sizeof *this + tuples.capacity() * sizeof(int32_t) + cells.capacity() * sizeof(Cell);
    for (const Cell& c : cells)
        for (const std::string& v : c.items)
            bytes += sizeof v + v.capacity();
    if (walk) bytes += walk->Bytes();
    return bytes;
}

void NeedRows(Session& s, const Source& src, size_t end, const DatabaseStamp* now) {
    if (src.walk) src.walk->Extend(s, src.tuples, end, now);
}

size_t SetData::Bytes() const {
    size_t bytes = sizeof *this + hits.rids.capacity() * sizeof(int32_t) +
                   hits.parts.capacity() * sizeof(int32_t) + hits.partBegin.capacity() * sizeof(uint32_t) +
                   rows.capacity() * sizeof(RowRef);
    for (const auto& src : sources)
        bytes += src->Bytes();
    return bytes;
}

} // namespace zk
