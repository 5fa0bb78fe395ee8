// Records: record controls bound to a base, loading and storing records with the integrity the kernel
// owns (mandatory, unique and key fields, SERIAL numbers, defaults, values checked by type, foreign keys),
// deleting them, part records, and cursors that read and write items, paragraphs, lines and binary values.
//
// A control holds its record in memory: loading reads all its items, changes stay in the control until
// ZdbPutRecord stores the changed fields in one transaction (a change is durable when that call returns).
#include <atomic>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "zk_integrity.h"
#include "zk_kernel.h"

namespace zk {
namespace {

constexpr size_t kMaxControls = 100000;
constexpr size_t kMaxCursors = 100000;
constexpr int32_t kMaxParts = 10000;
constexpr size_t kMaxItemsPerField = 10000;

const FieldDef& FieldOf(const RecordControl& c, int32_t number) {
    const FieldDef* f = c.base ? c.base->field(number) : nullptr;
    if (!f) Throw(ZDB_E_NO_FIELD, "field number " + std::to_string(number));
    return *f;
}

// What a cursor works on.
struct Target {
    RecordControl& control;
    Cursor& cursor;
    const FieldDef& field;
    int32_t part;
    std::vector<std::string>* items; // nullptr when the field holds nothing yet
    size_t size() const { return items ? items->size() : 0; }
};

Target Resolve(Session& s, ZdbHandle h) {
    Cursor& cur = s.cursor(h);
    RecordControl& c = s.control(cur.control);
    if (!cur.field) Throw(ZDB_E_POSITION, "the cursor is not on a field (ZdbSetCursor)");
    if (!c.hasRecord) Throw(ZDB_E_NOT_LOADED);
    CheckControlRights(s, c);
    const FieldDef& f = FieldOf(c, cur.field);
    int32_t part = 0;
    if (f.isPart()) part = cur.part > 0 ? cur.part : (c.currentPart > 0 ? c.currentPart : 1);
    auto it = c.record.items.find({part, f.number});
    return Target{c, cur, f, part, it == c.record.items.end() ? nullptr : &it->second};
}

void CheckRead(const Target& t) {
    if (!t.control.rights.canField(t.field.number, 1))
        Throw(ZDB_E_FIELD_ACCESS, "reading field " + t.field.name);
}

void CheckWritable(const Target& t) {
    if (!t.control.writable()) Throw(ZDB_E_READ_ONLY);
    if (t.control.listing) Throw(ZDB_E_READ_ONLY, "control records cannot be changed");
    if (!t.control.rights.canField(t.field.number, 2))
        Throw(ZDB_E_FIELD_ACCESS, "writing field " + t.field.name);
    if (t.part > t.control.record.parts) Throw(ZDB_E_NO_PART, "part " + std::to_string(t.part));
}

// Items of the target for writing (created when missing), marked changed. Call after every check.
std::vector<std::string>& Writable(Target& t) {
    CheckWritable(t);
    FieldKey key{t.part, t.field.number};
    t.control.record.dirty.insert(key);
    if (!t.items) t.items = &t.control.record.items[key];
    return *t.items;
}

// Drops an emptied field from the record (it is still marked changed).
void Tidy(Target& t) {
    if (t.items && t.items->empty()) {
        t.control.record.items.erase({t.part, t.field.number});
        t.items = nullptr;
    }
}

void CheckCount(size_t n, const FieldDef& f) {
    if (n > kMaxItemsPerField) Throw(ZDB_E_LIMIT, "more than 10000 items in field " + f.name);
}

// The stored forms of text written to a field: paragraphs for TEXT, one item per non-empty line else.
std::vector<std::string> StoredItems(Session& s, const FieldDef& f, std::string_view text) {
    std::vector<std::string> out;
    if (f.type == ZDB_TYPE_TEXT) {
        out = SplitParagraphs(text);
        for (const auto& p : out)
            if (p.size() > ZDB_MAX_ITEM)
                Throw(ZDB_E_TOO_LONG, "a paragraph of field " + f.name + " is longer than 32000 bytes");
        return out;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty())
            out.push_back(CanonicalValue(f.type, line, s.dateForm, s.charset, s.currentYear(), f.name).value);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return out;
}

void ReplaceRange(std::vector<std::string>& items, size_t start, size_t count,
                  std::vector<std::string> with) {
    start = std::min(start, items.size());
    count = std::min(count, items.size() - start);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(start),
                items.begin() + static_cast<std::ptrdiff_t>(start + count));
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(start), std::make_move_iterator(with.begin()),
                 std::make_move_iterator(with.end()));
}

// The range a cursor's writes replace: after its first write the range it wrote; before, the whole field,
// or the item at its position (an insertion point at the end when the position lies past it).
struct WriteRange {
    size_t start, count;
};
WriteRange RangeOf(const Cursor& cur, size_t size) {
    if (cur.written) return {cur.writeStart, cur.writeCount};
    if (cur.position == 0) return {0, size};
    size_t index = static_cast<size_t>(cur.position - 1);
    return {std::min(index, size), index < size ? size_t{1} : size_t{0}};
}

void ResetCursorState(Cursor& cur) {
    cur.lineItem = cur.lineOffset = 0;
    cur.lineSeparator = cur.linesStarted = false;
    cur.written = false;
    cur.writeStart = cur.writeCount = 0;
    cur.writtenText.clear();
}

int32_t CopyValue(const std::string& value, char* buffer, int32_t* length) {
    if (*length < 1) Throw(ZDB_E_LENGTH, "no room for the value");
    if (value.size() + 1 > static_cast<size_t>(*length)) {
        int32_t needed = value.size() + 1 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value.size() + 1);
        buffer[0] = '\0';
        *length = needed;
        Throw(ZDB_E_BUFFER, std::to_string(value.size() + 1) + " bytes are needed");
    }
    std::memcpy(buffer, value.data(), value.size());
    buffer[value.size()] = '\0';
    *length = static_cast<int32_t>(value.size());
    return ZDB_DONE;
}

void BindKeys(Stmt& q, int skeyCol, int nkeyCol, const StoredValue& v) {
    if (v.hasSkey)
        q.bindText(skeyCol, v.skey);
    else
        q.bindNull(skeyCol);
    if (!v.hasNkey)
        q.bindNull(nkeyCol);
    else if (v.nkeyIsInt)
        q.bind(nkeyCol, v.nkeyInt);
    else
        q.bind(nkeyCol, v.nkeyReal);
}

// Parts a field appears in: the head for head fields, every part record for part fields.
std::vector<int32_t> PartsOf(const FieldDef& f, const Record& r) {
    std::vector<int32_t> parts;
    if (!f.isPart()) {
        parts.push_back(0);
    } else {
        for (int32_t p = 1; p <= r.parts; ++p)
            parts.push_back(p);
    }
    return parts;
}

std::string PartText(int32_t part) {
    return part ? " of part " + std::to_string(part) : std::string();
}

// Fails when another record of the base holds one of the field's values.
void CheckUnique(Session& s, const BaseMeta& b, const FieldDef& f, const Record& r, int64_t rid) {
    std::vector<std::string> seen;
    for (int32_t part : PartsOf(f, r)) {
        auto it = r.items.find({part, f.number});
        if (it == r.items.end()) continue;
        for (const auto& value : it->second) {
            StoredValue v = KeysOf(f.type, value, s.charset);
            std::string own = v.hasSkey ? v.skey : value;
            for (const auto& other : seen)
                if (other == own) Throw(ZDB_E_UNIQUE, "field " + f.name + ", value \"" + value + "\"");
            seen.push_back(own);
            bool taken;
            if (v.hasSkey) {
                auto q = s.db->query(
                    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey = ?3 AND rid <> ?4 "
                    "LIMIT 1");
                q->bind(1, b.id).bind(2, f.number).bindText(3, v.skey).bind(4, rid);
                taken = q->step();
            } else if (v.hasNkey) {
                auto q = s.db->query(
                    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey = ?3 AND rid <> ?4 "
                    "LIMIT 1");
                q->bind(1, b.id).bind(2, f.number);
                if (v.nkeyIsInt)
                    q->bind(3, v.nkeyInt);
                else
                    q->bind(3, v.nkeyReal);
                q->bind(4, rid);
                taken = q->step();
            } else {
                auto q = s.db->query(
                    "SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND value = ?3 AND rid <> ?4 "
                    "LIMIT 1");
                q->bind(1, b.id).bind(2, f.number).bindBlob(3, value.data(), value.size()).bind(4, rid);
                taken = q->step();
            }
            if (taken) Throw(ZDB_E_UNIQUE, "field " + f.name + ", value \"" + value + "\"");
        }
    }
}

// Removes the words of the stored items of one field of one record part.
void DeleteWords(Session& s, int64_t baseId, int64_t rid, int32_t part, int32_t fno) {
    std::vector<std::string> words;
    {
        auto q =
            s.db->query("SELECT value FROM items WHERE base_id = ?1 AND rid = ?2 AND part = ?3 AND fno = ?4");
        q->bind(1, baseId).bind(2, rid).bind(3, part).bind(4, fno);
        while (q->step())
            for (auto& w : Words(q->blob(0), s.charset))
                words.push_back(std::move(w));
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (const auto& w : words) {
        auto q = s.db->query(
            "DELETE FROM words WHERE base_id = ?1 AND fno = ?2 AND word = ?3 AND rid = ?4 AND part = ?5");
        q->bind(1, baseId).bind(2, fno).bindText(3, w).bind(4, rid).bind(5, part);
        q->run();
    }
}

void WriteField(Session& s, const BaseMeta& b, const FieldDef* f, int64_t rid, FieldKey key,
                const std::vector<std::string>* items, bool isNew) {
    const size_t count = f && items ? items->size() : 0;
    if (!isNew) {
        if (f && f->type == ZDB_TYPE_TEXT) DeleteWords(s, b.id, rid, key.first, key.second);
        // The items at the positions the field keeps are rewritten in place below, one row each; only those
        // past its new end go here. (Deleting a field's rows at once has SQLite first collect them aside,
        // which costs more than the change of a single value itself.) pastTheEnd steps sql once over the
        // items past the new end (?5): whether a query finds one; a DELETE runs whole in its one step.
        const auto pastTheEnd = [&](const char* sql) {
            auto q = s.db->query(sql);
            q->bind(1, b.id).bind(2, rid).bind(3, key.first).bind(4, key.second);
            q->bind(5, static_cast<int64_t>(count));
            return q->step();
        };
        if (pastTheEnd("SELECT 1 FROM items WHERE base_id = ?1 AND rid = ?2 AND part = ?3 AND fno = ?4 "
                       "AND pos > ?5 LIMIT 1"))
            pastTheEnd(
                "DELETE FROM items WHERE base_id = ?1 AND rid = ?2 AND part = ?3 AND fno = ?4 AND pos > ?5");
    }
    int64_t wpos = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string& value = (*items)[i];
        StoredValue v = KeysOf(f->type, value, s.charset);
        const auto pos = static_cast<int64_t>(i + 1);
        // Both statements take the item's place as ?1 to ?5 and its value and keys as ?6 to ?8.
        const auto write = [&](const char* sql) {
            auto q = s.db->query(sql);
            q->bind(1, b.id).bind(2, rid).bind(3, key.first).bind(4, key.second).bind(5, pos);
            q->bindBlob(6, value.data(), value.size());
            BindKeys(*q, 7, 8, v);
            q->run();
        };
        bool stored = false;
        if (!isNew) {
            write("UPDATE items SET value = ?6, skey = ?7, nkey = ?8 "
                  "WHERE base_id = ?1 AND rid = ?2 AND part = ?3 AND fno = ?4 AND pos = ?5");
            stored = s.db->changes() == 1;
        }
        if (!stored)
            write("INSERT INTO items(base_id, rid, part, fno, pos, value, skey, nkey) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        if (f->type == ZDB_TYPE_TEXT) {
            for (const auto& word : Words(value, s.charset)) {
                auto w = s.db->query("INSERT INTO words(base_id, fno, word, rid, part, wpos, para) "
                                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
                w->bind(1, b.id).bind(2, key.second).bindText(3, word).bind(4, rid).bind(5, key.first);
                w->bind(6, ++wpos).bind(7, pos);
                w->run();
            }
        }
    }
}

} // namespace

void BindControl(Session& s, RecordControl& c, std::string_view baseName, int32_t mode) {
    if (c.listing) Throw(ZDB_E_ARGUMENT, "a control record of a listing cannot change its database");
    // Any access value but reading asks to write.
    if (mode != ZDB_MODE_READ && mode != ZDB_MODE_DELETE) mode = ZDB_MODE_WRITE;
    auto meta = s.base(baseName);
    Rights rights = s.rightsOn(*meta);
    if (!rights.canTable(mode == ZDB_MODE_READ ? 1 : 2))
        Throw(ZDB_E_ACCESS, std::string(mode == ZDB_MODE_READ ? "reading " : "writing ") + meta->name);
    // Inside a statement, a control bound for writing says that the statement is about to change the
    // base: its write transaction opens now, so what it reads from here on (the search that selects the
    // records to change first) is read under the write lock, and no other writer commits in between.
    // A statement that records its changes (ZdbRecordChanges) takes the lock when the kernel makes them.
    if (mode != ZDB_MODE_READ && !s.db->recordingChanges()) s.db->beginScopeChanges();
    bool keep = c.hasRecord && c.base && c.base->id == meta->id;
    c.base = meta;
    c.baseGen = s.cacheGen;
    c.mode = mode;
    c.rights = rights;
    c.rightsGen = s.cacheGen;
    if (!keep) {
        c.record = Record{};
        c.hasRecord = true;
        c.currentPart = 0;
    }
}

void CheckControlRights(Session& s, RecordControl& c) {
    if (!c.base || c.listing) return;
    s.refreshGeneration();
    if (c.rightsGen != s.cacheGen) {
        c.rights = s.rightsOn(*c.base);
        c.rightsGen = s.cacheGen;
    }
    bool read = c.mode == ZDB_MODE_READ;
    if (!c.rights.canTable(read ? 1 : 2))
        Throw(ZDB_E_ACCESS, std::string(read ? "reading " : "writing ") + c.base->name);
}

void LoadRecord(Session& s, RecordControl& c, int64_t rid) {
    if (!c.base) Throw(ZDB_E_NO_BASE_SET);
    if (c.listing) Throw(ZDB_E_ARGUMENT, "a control record of a listing holds no records");
    CheckControlRights(s, c);
    if (!c.rights.canTable(1) && !c.writable()) Throw(ZDB_E_ACCESS, "reading " + c.base->name);
    Record r;
    {
        auto q = s.db->query("SELECT parts FROM records WHERE base_id = ?1 AND rid = ?2");
        q->bind(1, c.base->id).bind(2, rid);
        if (!q->step()) Throw(ZDB_E_NO_RECORD, "record " + std::to_string(rid) + " of " + c.base->name);
        r.parts = static_cast<int32_t>(q->int64(0));
    }
    r.rid = rid;
    {
        auto q = s.db->query("SELECT part, fno, value FROM items WHERE base_id = ?1 AND rid = ?2 "
                             "ORDER BY part, fno, pos");
        q->bind(1, c.base->id).bind(2, rid);
        std::vector<std::string>* current = nullptr;
        FieldKey currentKey{-1, -1};
        while (q->step()) {
            FieldKey key{static_cast<int32_t>(q->int64(0)), static_cast<int32_t>(q->int64(1))};
            if (key != currentKey) {
                current = &r.items[key];
                currentKey = key;
            }
            current->emplace_back(q->blob(2));
        }
    }
    c.record = std::move(r);
    c.hasRecord = true;
    c.currentPart = 0;
    ++c.loads;
}

int64_t StoreRecord(Session& s, RecordControl& c, int64_t chosenRid) {
    if (!c.base) Throw(ZDB_E_NO_BASE_SET);
    if (!c.hasRecord) Throw(ZDB_E_NOT_LOADED);
    if (!c.writable() || c.listing) Throw(ZDB_E_READ_ONLY);
    Db& db = *s.db;
    Tx tx(db, true);
    // Rights are checked under the write lock: a right taken away by a commit before this one is gone.
    CheckControlRights(s, c);
    // The definition may have changed since the control was bound, in this session or another.
    std::string gen = DefinitionGeneration(db);
    if (gen != c.baseGen) {
        c.base = s.baseById(c.base->id);
        c.baseGen = gen;
    }
    const BaseMeta& b = *c.base;
    Record& r = c.record;
    bool isNew = r.rid == 0;
    if (!isNew) {
        auto q = db.query("SELECT 1 FROM records WHERE base_id = ?1 AND rid = ?2");
        q->bind(1, b.id).bind(2, r.rid);
        if (!q->step()) Throw(ZDB_E_NO_RECORD, "record " + std::to_string(r.rid) + " was deleted");
    }
    if (isNew) {
        for (const auto& f : b.fields) {
            for (int32_t part : PartsOf(f, r)) {
                FieldKey key{part, f.number};
                auto it = r.items.find(key);
                if (it != r.items.end() && !it->second.empty()) continue;
                if (f.serial) {
                    auto q =
                        db.query("SELECT COALESCE(MAX(nkey), 0) FROM items WHERE base_id = ?1 AND fno = ?2 "
                                 "AND nkey IS NOT NULL");
                    q->bind(1, b.id).bind(2, f.number);
                    q->step();
                    int64_t next = static_cast<int64_t>(q->real(0)) + 1;
                    r.items[key] = {std::to_string(next)};
                    r.dirty.insert(key);
                } else if (f.hasDefault) {
                    r.items[key] = f.type == ZDB_TYPE_TEXT ? SplitParagraphs(f.defaultValue)
                                                           : std::vector<std::string>{f.defaultValue};
                    r.dirty.insert(key);
                }
            }
        }
    }
    for (const auto& f : b.fields) {
        if (f.flags & ZDB_FLAG_MANDATORY) {
            for (int32_t part : PartsOf(f, r)) {
                auto it = r.items.find({part, f.number});
                if (it == r.items.end() || it->second.empty())
                    Throw(ZDB_E_MANDATORY, "field " + f.name + PartText(part));
            }
        }
    }
    for (const auto& f : b.fields) {
        if (!(f.flags & ZDB_FLAG_UNIQUE)) continue;
        bool changed = isNew;
        for (const auto& key : r.dirty)
            if (key.second == f.number) changed = true;
        if (changed) CheckUnique(s, b, f, r, isNew ? 0 : r.rid);
    }
    // What the record held in fields that foreign keys refer to, before it changes.
    ReferredItems referred;
    if (!isNew) {
        std::set<int32_t> written;
        for (const auto& key : r.dirty)
            written.insert(key.second);
        referred = ReferredBy(s, b, r.rid, &written);
    }
    int64_t rid = r.rid;
    if (isNew) {
        int64_t next;
        {
            auto q = db.query("SELECT next_rid FROM bases WHERE id = ?1");
            q->bind(1, b.id);
            if (!q->step()) Throw(ZDB_E_NO_BASE, b.name);
            next = q->int64(0);
        }
        rid = chosenRid > 0 ? chosenRid : next;
        if (rid > INT32_MAX) Throw(ZDB_E_LIMIT, "no more record numbers in " + b.name);
        if (chosenRid > 0) {
            auto q = db.query("SELECT 1 FROM records WHERE base_id = ?1 AND rid = ?2");
            q->bind(1, b.id).bind(2, rid);
            if (q->step()) Throw(ZDB_E_ARGUMENT, "record " + std::to_string(rid) + " exists already");
        }
        {
            auto q = db.query("INSERT INTO records(base_id, rid, parts) VALUES(?1, ?2, ?3)");
            q->bind(1, b.id).bind(2, rid).bind(3, r.parts);
            q->run();
        }
        auto q = db.query("UPDATE bases SET next_rid = MAX(next_rid, ?2), record_count = record_count + 1 "
                          "WHERE id = ?1");
        q->bind(1, b.id).bind(2, rid + 1);
        q->run();
        for (const auto& [key, items] : r.items)
            WriteField(s, b, b.field(key.second), rid, key, &items, true);
    } else {
        if (r.partsDirty) {
            auto q = db.query("UPDATE records SET parts = ?3 WHERE base_id = ?1 AND rid = ?2");
            q->bind(1, b.id).bind(2, rid).bind(3, r.parts);
            q->run();
        }
        for (const auto& key : r.dirty) {
            auto it = r.items.find(key);
            WriteField(s, b, b.field(key.second), rid, key, it == r.items.end() ? nullptr : &it->second,
                       false);
        }
    }
    // After the write, so that a record may refer to a value it holds itself.
    CheckForeignKeys(s, b, r, isNew);
    if (!isNew) ApplyUpdateRules(s, b, rid, referred);
    TouchRecord(db, b.id, rid);
    tx.commit();
    r.rid = rid;
    r.dirty.clear();
    r.partsDirty = false;
    return rid;
}

void RemoveStoredRecord(Session& s, const BaseMeta& b, int64_t rid) {
    Db& db = *s.db;
    {
        auto q = db.query("DELETE FROM records WHERE base_id = ?1 AND rid = ?2");
        q->bind(1, b.id).bind(2, rid);
        q->run();
        if (db.changes() == 0) Throw(ZDB_E_NO_RECORD, "record " + std::to_string(rid) + " was deleted");
    }
    // The stored fields, not a control's copy, which may hold unstored changes.
    std::vector<FieldKey> textFields;
    {
        auto q = db.query("SELECT DISTINCT part, fno FROM items WHERE base_id = ?1 AND rid = ?2");
        q->bind(1, b.id).bind(2, rid);
        while (q->step()) {
            FieldKey key{static_cast<int32_t>(q->int64(0)), static_cast<int32_t>(q->int64(1))};
            const FieldDef* f = b.field(key.second);
            if (f && f->type == ZDB_TYPE_TEXT) textFields.push_back(key);
        }
    }
    for (const auto& key : textFields)
        DeleteWords(s, b.id, rid, key.first, key.second);
    {
        auto q = db.query("DELETE FROM items WHERE base_id = ?1 AND rid = ?2");
        q->bind(1, b.id).bind(2, rid);
        q->run();
    }
    {
        auto q = db.query("UPDATE bases SET record_count = record_count - 1 WHERE id = ?1");
        q->bind(1, b.id);
        q->run();
    }
    TouchRecord(db, b.id, rid);
}

} // namespace zk

using namespace zk;

namespace {

// Blocks of record controls kept for reuse by one thread (see RecordControl::operator new). Controls
// dropped while the thread ends, after its kept blocks went, go to the heap.
constexpr size_t kKeptControlBlocks = 16;

struct KeptControlBlocks {
    std::vector<void*> blocks;
    bool open = true;
    ~KeptControlBlocks() {
        open = false;
        for (void* b : blocks)
            ::operator delete(b);
        blocks.clear();
    }
};

thread_local KeptControlBlocks keptControlBlocks;

} // namespace

void* zk::RecordControl::operator new(size_t size) {
    KeptControlBlocks& kept = keptControlBlocks;
    if (kept.open && size == sizeof(RecordControl) && !kept.blocks.empty()) {
        void* block = kept.blocks.back();
        kept.blocks.pop_back();
        return block;
    }
    return ::operator new(size);
}

void zk::RecordControl::operator delete(void* block, size_t size) noexcept {
    KeptControlBlocks& kept = keptControlBlocks;
    if (block && kept.open && size == sizeof(RecordControl) && kept.blocks.size() < kKeptControlBlocks) {
        try {
            kept.blocks.push_back(block);
            return;
        } catch (...) {
            // no room to keep it: it goes back to the heap
        }
    }
    ::operator delete(block);
}

extern "C" ZDB_API int32_t ZdbCreateRecordControl(ZdbHandle* control) {
    return WithSession([&](Session& s) -> int32_t {
        if (!control) Throw(ZDB_E_NULL, "control");
        if (*control != 0) Throw(ZDB_E_ARGUMENT, "the control variable must be 0 before it is created");
        if (s.controls.size() >= kMaxControls) Throw(ZDB_E_LIMIT, "too many record controls");
        auto c = std::make_unique<RecordControl>();
        c->handle = s.newHandle();
        *control = c->handle;
        s.controls.emplace(c->handle, std::move(c));
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbDeleteRecordControl(ZdbHandle* control) {
    return WithSession([&](Session& s) -> int32_t {
        if (!control) Throw(ZDB_E_NULL, "control");
        auto it = s.controls.find(*control);
        if (it == s.controls.end()) Throw(ZDB_E_HANDLE, "not a record control of this session");
        if (s.listingControl == *control) s.listingControl = 0;
        // Its cursors go with it: callers that read an object release only the control, and in a long
        // session such cursors would pile up unusable.
        for (auto c = s.cursors.begin(); c != s.cursors.end();) {
            if (c->second->control == *control)
                c = s.cursors.erase(c);
            else
                ++c;
        }
        s.controls.erase(it);
        *control = 0;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbEraseRecordControl(ZdbHandle control) {
    return WithSession([&](Session& s) -> int32_t {
        RecordControl& c = s.control(control);
        if (c.listing) Throw(ZDB_E_ARGUMENT, "a control record of a listing cannot be erased");
        // Unstored changes go with the record; the handle and the cursors on it stay.
        c.base.reset();
        c.baseGen.clear();
        c.mode = 0;
        c.rights = Rights{};
        c.rightsGen.clear();
        c.hasRecord = false;
        c.record = Record{};
        c.currentPart = 0;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbSetBase(ZdbHandle control, const char* base, int32_t mode) {
    return WithSession([&](Session& s) -> int32_t {
        RecordControl& c = s.control(control);
        if (!base) Throw(ZDB_E_NULL, "database name");
        std::string name(base, strnlen(base, ZDB_MAX_BASE_NAME + 1));
        BindControl(s, c, name, mode);
        return ZDB_DONE;
    });
}

namespace zk {
namespace {
std::atomic<void (*)(void*)> gBeforeChangesHook{nullptr};
std::atomic<void*> gBeforeChangesArgument{nullptr};

// Whether a base the statement read changed since the statement read it (its records, its definition or
// its rights; a base dropped counts as changed); read under the write lock, so the answer holds until the
// statement commits. Only the bases read count: a definition made, changed or dropped elsewhere does not.
bool ReadsChanged(Session& s) {
    for (const auto& [id, changes] : s.readChanges)
        if (BaseChangedSince(s, id, changes)) return true;
    return false;
}

bool ValidChangesMode(int32_t mode) {
    const int32_t lock = mode & ~ZDB_CHANGES_RECORDS;
    return lock == ZDB_CHANGES_HOLD || lock == ZDB_CHANGES_YIELD;
}

// What *changed of ZdbBeginChanges tells: 0, 1, or 2 when mode asks for it and only records changed.
int32_t ReadsChangedAs(Session& s, int32_t mode) {
    if (!ReadsChanged(s)) return 0;
    return (mode & ZDB_CHANGES_RECORDS) && OnlyRecordsChanged(s) ? 2 : 1;
}
} // namespace

bool BaseChangedSince(Session& s, int64_t id, int64_t changes) {
    auto q = s.db->query("SELECT changes FROM bases WHERE id = ?1");
    q->bind(1, id);
    return !q->step() || q->int64(0) != changes;
}

void SetBeforeChangesHook(void (*hook)(void*), void* argument) {
    gBeforeChangesArgument.store(argument, std::memory_order_relaxed);
    gBeforeChangesHook.store(hook, std::memory_order_release);
}
} // namespace zk

extern "C" ZDB_API int32_t ZdbBeginChanges(int32_t mode, int32_t* changed) {
    return WithSession([&](Session& s) -> int32_t {
        if (!changed) Throw(ZDB_E_NULL, "changed");
        if (!ValidChangesMode(mode)) Throw(ZDB_E_ARGUMENT, "mode");
        *changed = 0;
        if (s.db->recordingChanges()) Throw(ZDB_E_ARGUMENT, "the statement's changes are being recorded");
        const bool again = std::exchange(s.listRefused, false);
        if (!s.db->inScope() || s.db->scopeWriting()) return ZDB_DONE;
        if (auto hook = gBeforeChangesHook.load(std::memory_order_acquire); hook && !again)
            hook(gBeforeChangesArgument.load(std::memory_order_relaxed));
        s.db->beginScopeChanges();
        *changed = ReadsChangedAs(s, mode);
        if (*changed == 1 && (mode & ~ZDB_CHANGES_RECORDS) == ZDB_CHANGES_YIELD) {
            s.db->giveBackScopeChanges();
            s.readChanges.clear();
        }
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbRecordChanges(int32_t on, int32_t* recording) {
    return WithSession([&](Session& s) -> int32_t {
        if (on > 0 && !recording) Throw(ZDB_E_NULL, "recording");
        if (on > 0 && (on & ~(ZDB_RECORD_ON | ZDB_RECORD_SKIP_REFUSED)) != 0) Throw(ZDB_E_ARGUMENT, "on");
        ChangeList& list = s.recorded;
        if (on <= 0) {
            list.recording = false;
            s.db->recordChanges(false);
            if (on < 0) list.actions.clear();
            return ZDB_DONE;
        }
        list.actions.clear();
        list.skipRefused = (on & ZDB_RECORD_SKIP_REFUSED) != 0;
        // A statement that holds the lock already, or none, makes its changes as they come.
        list.recording = s.db->inScope() && !s.db->scopeWriting();
        s.db->recordChanges(list.recording);
        *recording = list.recording ? 1 : 0;
        return ZDB_DONE;
    });
}

namespace zk {
namespace {

// Makes the statement's list of changes, in order, under its write lock: each store and deletion as the
// control that recorded it would have made it now (rights and definition checked again, integrity judged
// on the database as it is). at: the number of the action under way, from 1.
void MakeList(Session& s, ChangeList& list, int32_t& refused, int32_t& at) {
    std::unique_ptr<RecordControl> c;
    for (size_t i = 0; i < list.actions.size(); ++i) {
        ChangeAction& a = list.actions[i];
        at = static_cast<int32_t>(i + 1);
        if (!c || c->base != a.base || c->mode != a.mode) {
            c = std::make_unique<RecordControl>();
            c->base = a.base;
            c->baseGen = a.baseGen;
            c->mode = a.mode;
            // Read at the first check (CheckControlRights), under the lock.
            c->rightsGen.clear();
        }
        if (a.remove) {
            Tx tx(*s.db, true);
            CheckControlRights(s, *c);
            DeleteRecordKeepingReferences(s, *c->base, a.record.rid);
            tx.commit();
            continue;
        }
        c->record = std::move(a.record);
        c->hasRecord = true;
        c->currentPart = 0;
        if (!list.skipRefused) {
            StoreRecord(s, *c, 0);
            continue;
        }
        try {
            StoreRecord(s, *c, 0);
        } catch (const KernelError&) {
            ++refused;
        }
    }
    at = 0;
    list.actions.clear();
}

// What *changed of ZdbApplyChanges tells, under the lock: 0 also when what changed cannot have changed
// the list (records alone, for a list of new records that hang on none; for a list made from the
// statement's search, records that its search judged again does not find and that the list does not hold).
int32_t ListReadsChangedAs(Session& s, int32_t mode) {
    if (!ReadsChanged(s)) return 0;
    if ((mode & ZDB_CHANGES_NEW_RECORDS) && RecordsAloneChanged(s)) return 0;
    const int32_t changed = ReadsChangedAs(s, mode);
    if (changed == 2 && ListStandsRechecked(s, s.recorded.actions)) return 0;
    return changed;
}

// After a list was refused: the lock goes back. With ZDB_CHANGES_YIELD and *changed 1 the statement reads a
// new snapshot; otherwise it takes the lock again at once (ZdbBeginChanges) for the same request.
void RefuseList(Session& s, int32_t mode, int32_t changed) {
    s.recorded.actions.clear();
    s.db->giveBackScopeChanges();
    // Nothing of the list was made, so nothing holds the turn; should anything have written meanwhile, it
    // goes, so that the statement's next request for the lock re-checks under a lock of its own.
    if (s.db->scopeWriting()) s.db->rollbackScopeChanges();
    if (changed == 1 && (mode & ZDB_CHANGES_YIELD)) {
        s.readChanges.clear();
        return;
    }
    s.listRefused = true;
}

// Under the lock the statement just took: refuses its list when what the list hangs on moved, else makes
// it. True when made.
bool MakeListIfItStands(Session& s, int32_t mode, int32_t* changed, int32_t* refused, int32_t* failed) {
    *changed = ListReadsChangedAs(s, mode);
    if (*changed != 0) {
        RefuseList(s, mode & ~ZDB_CHANGES_NEW_RECORDS, *changed);
        return false;
    }
    MakeList(s, s.recorded, *refused, *failed);
    return true;
}

} // namespace
} // namespace zk

extern "C" ZDB_API int32_t ZdbApplyChanges(int32_t mode, int32_t* changed, int32_t* refused,
                                           int32_t* failed) {
    Session* session = nullptr;
    int32_t rc = Guarded([&]() -> int32_t {
        if (!changed || !refused || !failed) Throw(ZDB_E_NULL);
        *changed = 0;
        *refused = 0;
        *failed = 0;
        if (!ValidChangesMode(mode & ~ZDB_CHANGES_NEW_RECORDS)) Throw(ZDB_E_ARGUMENT, "mode");
        session = &CurrentSession();
        return ZDB_DONE;
    });
    if (!session) return rc;
    Session& s = *session;
    Db& db = *s.db;
    s.recorded.recording = false;
    db.recordChanges(false);
    if (!s.home || s.home->memory || !db.changesMayMove()) {
        // The changes stay in the statement's transaction, which the call's end commits.
        rc = WithSession([&](Session&) -> int32_t {
            if (!db.inScope() || db.scopeWriting()) {
                MakeList(s, s.recorded, *refused, *failed);
                return ZDB_DONE;
            }
            if (auto hook = gBeforeChangesHook.load(std::memory_order_acquire))
                hook(gBeforeChangesArgument.load(std::memory_order_relaxed));
            db.beginScopeChanges();
            MakeListIfItStands(s, mode, changed, refused, failed);
            return ZDB_DONE;
        });
        s.recorded.actions.clear();
        return rc;
    }
    if (auto hook = gBeforeChangesHook.load(std::memory_order_acquire))
        hook(gBeforeChangesArgument.load(std::memory_order_relaxed));
    // The turn: from the write lock to the commit, all on one thread. The wait for the disk comes after
    // the turn: on this thread, or for a list made in a batch of the thread of changes, before the
    // runner lets this thread go. As any writer, it reads no snapshot while it waits for its turn.
    db.endSnapshot();
    Home& home = *s.home;
    ChangeRunner& runner = home.changeRunner();
    // Nobody to wait for: the turn is taken here at once, with no hand-over.
    const bool here = !runner.busy() && home.writers.idle();
    std::optional<WriterQueue::Announcement> announced;
    if (!here) announced.emplace(home.writers);
    const Db::TurnAsked asked{std::chrono::steady_clock::now(), announced ? &*announced : nullptr};
    uint64_t ticket = 0;
    int32_t code = ZDB_DONE;
    std::string text;
    // Kernel code only: the list is the statement's, made by the kernel on the statement's session.
    const std::function<bool()> turn = [&] {
        ThreadBinding binding(&s);
        code = Guarded([&]() -> int32_t {
            db.beginScopeChanges(asked);
            if (MakeListIfItStands(s, mode, changed, refused, failed)) ticket = db.commitScopeChanges();
            return ZDB_DONE;
        });
        if (!(code & 1)) {
            db.rollbackScopeChanges();
            text = LastText();
        }
        return (code & 1) && ticket == Db::kInBatch;
    };
    ChangeRunner::Outcome batch;
    if (here)
        turn();
    else
        batch = runner.run(turn);
    announced.reset();
    s.recorded.actions.clear();
    if (code & 1 && ticket == Db::kInBatch) {
        // Made in a batch: its commit is the batch's.
        code = batch.code;
        text = std::move(batch.text);
        ticket = batch.ticket;
        if (!(code & 1)) *failed = 0;
    }
    if (!(code & 1)) {
        *refused = 0;
        return FailAs(code, text);
    }
    return Guarded([&]() -> int32_t {
        db.waitForCommit(ticket);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbCheckChange(const char* base, int32_t mode, const int32_t* fields,
                                          int32_t count) {
    return WithSession([&](Session& s) -> int32_t {
        if (!base || (count > 0 && !fields)) Throw(ZDB_E_NULL);
        if (mode != ZDB_MODE_WRITE && mode != ZDB_MODE_DELETE) Throw(ZDB_E_ARGUMENT, "mode");
        if (count < 0 || (mode == ZDB_MODE_DELETE && count > 0)) Throw(ZDB_E_LENGTH, "field count");
        auto meta = s.base(std::string(base, strnlen(base, ZDB_MAX_BASE_NAME + 1)));
        // The rights a control bound for the change would hold (BindControl), and a store's field check.
        const Rights rights = s.rightsOn(*meta);
        if (!rights.canTable(2)) Throw(ZDB_E_ACCESS, "writing " + meta->name);
        for (int32_t i = 0; i < count; ++i) {
            const FieldDef* f = meta->field(fields[i]);
            if (!f) Throw(ZDB_E_NO_FIELD, "field number " + std::to_string(fields[i]) + " in " + meta->name);
            if (!rights.canField(f->number, 2)) Throw(ZDB_E_FIELD_ACCESS, "writing field " + f->name);
        }
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbCheckField(ZdbHandle control, char* name, int32_t* field, int32_t* type,
                                         int32_t* flags) {
    return WithSession([&](Session& s) -> int32_t {
        RecordControl& c = s.control(control);
        if (!name || !field || !type || !flags) Throw(ZDB_E_NULL);
        if (!c.base) Throw(ZDB_E_NO_BASE_SET);
        CheckControlRights(s, c);
        size_t n = strnlen(name, ZDB_FIELD_NAME_BUFFER);
        const FieldDef* f;
        if (n > 0) {
            f = n <= ZDB_MAX_FIELD_NAME ? c.base->field(std::string_view(name, n)) : nullptr;
            if (!f) Throw(ZDB_E_NO_FIELD, std::string(name, n) + " in " + c.base->name);
        } else {
            f = c.base->field(*field);
            if (!f) Throw(ZDB_E_NO_FIELD, "field number " + std::to_string(*field) + " in " + c.base->name);
        }
        std::memcpy(name, f->name.c_str(), f->name.size() + 1);
        *field = f->number;
        *type = f->type;
        *flags = f->flags;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetRecordInBase(ZdbHandle control, int32_t rid) {
    return WithSession([&](Session& s) -> int32_t {
        RecordControl& c = s.control(control);
        if (rid < 1) Throw(ZDB_E_NO_RECORD, "record number " + std::to_string(rid));
        LoadRecord(s, c, rid);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbPutRecord(ZdbHandle control, int32_t* rid) {
    return WithSession([&](Session& s) -> int32_t {
        RecordControl& c = s.control(control);
        if (s.recorded.recording) {
            // Recorded as the store would begin; made, and judged whole, under the lock (MakeList).
            if (!c.base) Throw(ZDB_E_NO_BASE_SET);
            if (!c.hasRecord) Throw(ZDB_E_NOT_LOADED);
            if (!c.writable() || c.listing) Throw(ZDB_E_READ_ONLY);
            CheckControlRights(s, c);
            s.recorded.actions.push_back({c.base, c.baseGen, c.mode, false, c.record});
            c.record.dirty.clear();
            c.record.partsDirty = false;
            if (rid) *rid = static_cast<int32_t>(c.record.rid);
            return ZDB_DONE;
        }
        int64_t stored = StoreRecord(s, c, 0);
        if (rid) *rid = static_cast<int32_t>(stored);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbDeleteRecordInBase(ZdbHandle control) {
    return WithSession([&](Session& s) -> int32_t {
        RecordControl& c = s.control(control);
        if (!c.base) Throw(ZDB_E_NO_BASE_SET);
        if (!c.hasRecord || c.record.rid == 0) Throw(ZDB_E_NOT_LOADED);
        if (!c.writable() || c.listing) Throw(ZDB_E_READ_ONLY);
        if (s.recorded.recording) {
            CheckControlRights(s, c);
            Record gone;
            gone.rid = c.record.rid;
            s.recorded.actions.push_back({c.base, c.baseGen, c.mode, true, std::move(gone)});
        } else {
            Tx tx(*s.db, true);
            CheckControlRights(s, c);
            DeleteRecordKeepingReferences(s, *c.base, c.record.rid);
            tx.commit();
        }
        c.record = Record{};
        c.hasRecord = false;
        c.currentPart = 0;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbPartCount(ZdbHandle control, int32_t* count) {
    return WithSession([&](Session& s) -> int32_t {
        RecordControl& c = s.control(control);
        if (!count) Throw(ZDB_E_NULL, "count");
        if (!c.hasRecord) Throw(ZDB_E_NOT_LOADED);
        CheckControlRights(s, c);
        *count = c.record.parts;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbSetRecordPart(ZdbHandle* cursor, ZdbHandle control, int32_t part) {
    return WithSession([&](Session& s) -> int32_t {
        if (!cursor) Throw(ZDB_E_NULL, "cursor");
        RecordControl& c = s.control(control);
        if (*cursor != 0) s.cursor(*cursor);
        if (!c.hasRecord) Throw(ZDB_E_NOT_LOADED);
        CheckControlRights(s, c);
        if (part < 1) Throw(ZDB_E_NO_PART, "part " + std::to_string(part));
        if (part > c.record.parts) {
            if (part != c.record.parts + 1 || !c.writable() || c.listing)
                Throw(ZDB_E_NO_PART,
                      "part " + std::to_string(part) + " of " + std::to_string(c.record.parts));
            if (part > kMaxParts) Throw(ZDB_E_LIMIT, "more than 10000 parts");
            c.record.parts = part;
            c.record.partsDirty = true;
        }
        if (*cursor == 0) {
            if (s.cursors.size() >= kMaxCursors) Throw(ZDB_E_LIMIT, "too many cursors");
            auto cur = std::make_unique<Cursor>();
            cur->handle = s.newHandle();
            *cursor = cur->handle;
            s.cursors.emplace(cur->handle, std::move(cur));
        }
        Cursor& cur = s.cursor(*cursor);
        cur.control = control;
        cur.part = part;
        ResetCursorState(cur);
        c.currentPart = part;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbSetCursor(ZdbHandle* cursor, ZdbHandle control, int32_t field,
                                        int32_t paragraph, int32_t item) {
    return WithSession([&](Session& s) -> int32_t {
        if (!cursor) Throw(ZDB_E_NULL, "cursor");
        RecordControl& c = s.control(control);
        if (*cursor != 0) s.cursor(*cursor);
        if (!c.base) Throw(ZDB_E_NO_BASE_SET);
        if (!c.hasRecord) Throw(ZDB_E_NOT_LOADED);
        CheckControlRights(s, c);
        const FieldDef& f = FieldOf(c, field);
        if (paragraph < 0 || item < 0) Throw(ZDB_E_ARGUMENT, "negative position");
        if (*cursor == 0) {
            if (s.cursors.size() >= kMaxCursors) Throw(ZDB_E_LIMIT, "too many cursors");
            auto cur = std::make_unique<Cursor>();
            cur->handle = s.newHandle();
            *cursor = cur->handle;
            s.cursors.emplace(cur->handle, std::move(cur));
        }
        Cursor& cur = s.cursor(*cursor);
        if (cur.control != control) cur.part = 0;
        cur.control = control;
        cur.field = f.number;
        cur.position = f.type == ZDB_TYPE_TEXT ? paragraph : item;
        ResetCursorState(cur);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbDeleteCursor(ZdbHandle* cursor) {
    return WithSession([&](Session& s) -> int32_t {
        if (!cursor) Throw(ZDB_E_NULL, "cursor");
        auto it = s.cursors.find(*cursor);
        if (it == s.cursors.end()) Throw(ZDB_E_HANDLE, "not a cursor of this session");
        s.cursors.erase(it);
        *cursor = 0;
        return ZDB_DONE;
    });
}

static int32_t CountAt(ZdbHandle cursor, int32_t* count) {
    return WithSession([&](Session& s) -> int32_t {
        if (!count) Throw(ZDB_E_NULL, "count");
        Target t = Resolve(s, cursor);
        CheckRead(t);
        size_t n = t.size();
        if (t.cursor.position > 0) n = static_cast<size_t>(t.cursor.position) <= n ? 1 : 0;
        *count = static_cast<int32_t>(n);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbParaCount(ZdbHandle cursor, int32_t* count) {
    return CountAt(cursor, count);
}
extern "C" ZDB_API int32_t ZdbItemCount(ZdbHandle cursor, int32_t* count) {
    return CountAt(cursor, count);
}

extern "C" ZDB_API int32_t ZdbGetItem(ZdbHandle cursor, char* buffer, int32_t* length) {
    return WithSession([&](Session& s) -> int32_t {
        if (!buffer || !length) Throw(ZDB_E_NULL);
        Target t = Resolve(s, cursor);
        CheckRead(t);
        size_t index = t.cursor.position == 0 ? 1 : static_cast<size_t>(t.cursor.position);
        if (index > t.size())
            Throw(ZDB_E_POSITION, "item " + std::to_string(index) + " of field " + t.field.name);
        return CopyValue(OutputValue(t.field.type, (*t.items)[index - 1], s.dateForm), buffer, length);
    });
}

extern "C" ZDB_API int32_t ZdbGetNextItem(ZdbHandle cursor, char* buffer, int32_t* length) {
    return WithSession([&](Session& s) -> int32_t {
        if (!buffer || !length) Throw(ZDB_E_NULL);
        Target t = Resolve(s, cursor);
        CheckRead(t);
        size_t index = static_cast<size_t>(t.cursor.position) + 1;
        if (index > t.size()) {
            buffer[0] = '\0';
            *length = 0;
            return Fail(ZDB_NO_MORE,
                        "after item " + std::to_string(t.cursor.position) + " of field " + t.field.name);
        }
        // Moves only once the item is read: a buffer too small leaves the cursor where it was.
        int32_t rc = CopyValue(OutputValue(t.field.type, (*t.items)[index - 1], s.dateForm), buffer, length);
        t.cursor.position = static_cast<int32_t>(index);
        ResetCursorState(t.cursor);
        return rc;
    });
}

extern "C" ZDB_API int32_t ZdbGetLine(ZdbHandle cursor, char* buffer, int32_t* length, int32_t max) {
    return WithSession([&](Session& s) -> int32_t {
        if (!buffer || !length) Throw(ZDB_E_NULL);
        int32_t room = std::min(*length, max);
        if (room < 2) Throw(ZDB_E_LENGTH, "a line needs room for at least one byte and its terminator");
        Target t = Resolve(s, cursor);
        CheckRead(t);
        Cursor& cur = t.cursor;
        size_t size = t.size();
        size_t start = cur.position == 0 ? 0 : static_cast<size_t>(cur.position - 1);
        size_t end = cur.position == 0 ? size : std::min(static_cast<size_t>(cur.position), size);
        if (!cur.linesStarted) {
            cur.linesStarted = true;
            cur.lineItem = start;
            cur.lineOffset = 0;
            cur.lineSeparator = false;
        }
        auto emit = [&](std::string_view line) {
            std::memcpy(buffer, line.data(), line.size());
            buffer[line.size()] = '\0';
            *length = static_cast<int32_t>(line.size());
            return ZDB_DONE;
        };
        for (;;) {
            if (cur.lineSeparator) {
                cur.lineSeparator = false;
                return emit("");
            }
            if (cur.lineItem >= end) {
                buffer[0] = '\0';
                *length = 0;
                return ZDB_NO_MORE;
            }
            std::string para = OutputValue(t.field.type, (*t.items)[cur.lineItem], s.dateForm);
            if (cur.lineOffset >= para.size()) {
                ++cur.lineItem;
                cur.lineOffset = 0;
                if (cur.lineItem < end) cur.lineSeparator = true;
                continue;
            }
            size_t nl = para.find('\n', cur.lineOffset);
            size_t lineEnd = nl == std::string::npos ? para.size() : nl;
            size_t n = lineEnd - cur.lineOffset;
            if (n > static_cast<size_t>(room - 1)) {
                n = static_cast<size_t>(room - 1);
                std::string_view piece(para.data() + cur.lineOffset, n);
                cur.lineOffset += n;
                return emit(piece);
            }
            std::string_view line(para.data() + cur.lineOffset, n);
            int32_t rc = emit(line);
            cur.lineOffset = nl == std::string::npos ? para.size() : nl + 1;
            return rc;
        }
    });
}

extern "C" ZDB_API int32_t ZdbPutLine(ZdbHandle cursor, const char* data, int32_t length) {
    return WithSession([&](Session& s) -> int32_t {
        if (length < 0) Throw(ZDB_E_LENGTH, "negative length");
        if (!data && length > 0) Throw(ZDB_E_NULL, "data");
        if (static_cast<size_t>(length) > ZDB_MAX_BLOB) Throw(ZDB_E_TOO_LONG, "text longer than 64 MiB");
        Target t = Resolve(s, cursor);
        CheckWritable(t);
        Cursor& cur = t.cursor;
        WriteRange range = RangeOf(cur, t.size());
        std::string text = cur.written ? cur.writtenText + '\n' : std::string();
        text.append(data ? data : "", static_cast<size_t>(length));
        std::vector<std::string> stored = StoredItems(s, t.field, text);
        CheckCount(t.size() - std::min(range.count, t.size()) + stored.size(), t.field);
        size_t count = stored.size();
        ReplaceRange(Writable(t), range.start, range.count, std::move(stored));
        cur.written = true;
        cur.writeStart = range.start;
        cur.writeCount = count;
        cur.writtenText = std::move(text);
        Tidy(t);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbReplaceItem(ZdbHandle cursor, const char* data, int32_t length) {
    return WithSession([&](Session& s) -> int32_t {
        if (length < 0) Throw(ZDB_E_LENGTH, "negative length");
        if (!data && length > 0) Throw(ZDB_E_NULL, "data");
        Target t = Resolve(s, cursor);
        CheckWritable(t);
        std::string_view value(data ? data : "", static_cast<size_t>(length));
        std::vector<std::string> with;
        if (!value.empty()) {
            if (t.field.type == ZDB_TYPE_TEXT) {
                with = StoredItems(s, t.field, value);
            } else {
                with.push_back(
                    CanonicalValue(t.field.type, value, s.dateForm, s.charset, s.currentYear(), t.field.name)
                        .value);
            }
        }
        size_t size = t.size(), start, count;
        if (t.cursor.position == 0) {
            start = 0;
            count = size;
        } else {
            start = std::min(static_cast<size_t>(t.cursor.position - 1), size);
            count = static_cast<size_t>(t.cursor.position) <= size ? 1 : 0;
        }
        CheckCount(size - count + with.size(), t.field);
        ReplaceRange(Writable(t), start, count, std::move(with));
        Tidy(t);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbInsertItem(ZdbHandle cursor, const char* data, int32_t length) {
    return WithSession([&](Session& s) -> int32_t {
        if (length < 0) Throw(ZDB_E_LENGTH, "negative length");
        if (!data && length > 0) Throw(ZDB_E_NULL, "data");
        if (length == 0) Throw(ZDB_E_LENGTH, "an empty item cannot be inserted");
        Target t = Resolve(s, cursor);
        CheckWritable(t);
        std::string_view value(data, static_cast<size_t>(length));
        std::vector<std::string> with;
        if (t.field.type == ZDB_TYPE_TEXT) {
            with = StoredItems(s, t.field, value);
            if (with.empty()) Throw(ZDB_E_LENGTH, "an empty paragraph cannot be inserted");
        } else {
            with.push_back(
                CanonicalValue(t.field.type, value, s.dateForm, s.charset, s.currentYear(), t.field.name)
                    .value);
        }
        size_t size = t.size();
        size_t at =
            t.cursor.position == 0 ? size : std::min(static_cast<size_t>(t.cursor.position - 1), size);
        CheckCount(size + with.size(), t.field);
        ReplaceRange(Writable(t), at, 0, std::move(with));
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbDeleteItem(ZdbHandle cursor) {
    return WithSession([&](Session& s) -> int32_t {
        Target t = Resolve(s, cursor);
        std::vector<std::string>& items = Writable(t);
        if (t.cursor.position == 0) {
            items.clear();
        } else {
            size_t index = static_cast<size_t>(t.cursor.position);
            if (index > items.size()) {
                Tidy(t);
                Throw(ZDB_E_POSITION, "item " + std::to_string(index) + " of field " + t.field.name);
            }
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(index - 1));
        }
        Tidy(t);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetBlobSize(ZdbHandle cursor, int32_t* size) {
    return WithSession([&](Session& s) -> int32_t {
        if (!size) Throw(ZDB_E_NULL, "size");
        Target t = Resolve(s, cursor);
        CheckRead(t);
        size_t index = t.cursor.position == 0 ? 1 : static_cast<size_t>(t.cursor.position);
        *size = index <= t.size() ? static_cast<int32_t>((*t.items)[index - 1].size()) : 0;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetBlobBlock(ZdbHandle cursor, int32_t start, int32_t count, void* buffer,
                                           int32_t* size) {
    return WithSession([&](Session& s) -> int32_t {
        if (!buffer || !size) Throw(ZDB_E_NULL);
        if (start < 1) Throw(ZDB_E_ARGUMENT, "blocks start at byte 1");
        if (count < 0 || *size < 0) Throw(ZDB_E_LENGTH, "negative length");
        Target t = Resolve(s, cursor);
        CheckRead(t);
        size_t index = t.cursor.position == 0 ? 1 : static_cast<size_t>(t.cursor.position);
        std::string_view value =
            index <= t.size() ? std::string_view((*t.items)[index - 1]) : std::string_view();
        size_t offset = static_cast<size_t>(start - 1);
        size_t avail = offset < value.size() ? value.size() - offset : 0;
        size_t n = std::min({static_cast<size_t>(count), static_cast<size_t>(*size), avail});
        if (n) std::memcpy(buffer, value.data() + offset, n);
        *size = static_cast<int32_t>(n);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbPutBlobBlock(ZdbHandle cursor, int32_t length, const void* data) {
    return WithSession([&](Session& s) -> int32_t {
        if (length < 0) Throw(ZDB_E_LENGTH, "negative length");
        if (!data && length > 0) Throw(ZDB_E_NULL, "data");
        Target t = Resolve(s, cursor);
        if (t.field.type != ZDB_TYPE_STRING) Throw(ZDB_E_NOT_BINARY, "field " + t.field.name);
        CheckWritable(t);
        Cursor& cur = t.cursor;
        WriteRange range = RangeOf(cur, t.size());
        std::string_view block(static_cast<const char*>(data ? data : ""), static_cast<size_t>(length));
        size_t before = cur.written ? cur.writtenText.size() : 0;
        if (before + block.size() > ZDB_MAX_BLOB) Throw(ZDB_E_TOO_LONG, "binary value longer than 64 MiB");
        if (!cur.written) cur.writtenText.clear();
        cur.writtenText.append(block);
        std::vector<std::string> with;
        if (!cur.writtenText.empty()) with.push_back(cur.writtenText);
        size_t n = with.size();
        ReplaceRange(Writable(t), range.start, range.count, std::move(with));
        cur.written = true;
        cur.writeStart = range.start;
        cur.writeCount = n;
        Tidy(t);
        return ZDB_DONE;
    });
}
