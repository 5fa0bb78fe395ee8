// Rows of search sets as ZdbGetRows hands them out: an item array and a data block.
//
// Layout (the row reader of the engine depends on it): items[0] is the number n of items, items[1] the
// bytes of the data block, then n pairs (length, flags). Each FIELD entry that is not a literal gives one
// group of items, the first flagged 8: an empty value is one item flagged 8|2; a TEXT or STRING value is
// one reference "base,rid,field" flagged 1|4, which the engine reads through a record control; any other
// value gives one item flagged 1 per stored item, as the session displays it (dates in its date form).
// Every value is followed by a zero byte in the data block and flagged 128 for it, so that each value is
// also a C string. A row of a FIND set has one group per field of its base, part fields holding the items
// of the parts the search hit (of every part when it hit the record as a whole). Every row of a set has the
// same number of groups (a row of no group gets one empty item), so readers split a block of rows by them.
//
// A record deleted since the search: one row alone answers ZDB_E_DELETED; within several rows its groups
// are single items flagged 8|2|32.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include "zk_packed.h"
#include "zk_search_impl.h"

namespace zk {

std::vector<std::string> ReadItems(Session& s, const BaseMeta& base, const FieldDef& field, int32_t rid,
                                   int32_t part, const std::vector<int32_t>* onlyParts) {
    std::vector<std::string> items;
    // A head field lives in part 0 only.
    if (part < 0 && !field.isPart()) part = 0;
    if (part >= 0) {
        auto q =
            s.db->query("SELECT value FROM items WHERE base_id = ?1 AND rid = ?2 AND part = ?3 AND fno = ?4 "
                        "ORDER BY pos");
        q->bind(1, base.id).bind(2, rid).bind(3, part).bind(4, field.number);
        while (q->step())
            items.emplace_back(q->blob(0));
        return items;
    }
    // Every item of the record in key order, the field's kept: asking for the field alone would make
    // SQLite sort its items in a temporary table at every call.
    auto q = s.db->query(
        "SELECT part, fno, value FROM items WHERE base_id = ?1 AND rid = ?2 ORDER BY part, fno, pos");
    q->bind(1, base.id).bind(2, rid);
    while (q->step()) {
        if (q->int64(1) != field.number) continue;
        int32_t p = static_cast<int32_t>(q->int64(0));
        if (onlyParts && !onlyParts->empty() && !std::binary_search(onlyParts->begin(), onlyParts->end(), p))
            continue;
        items.emplace_back(q->blob(2));
    }
    return items;
}

bool HasItems(Session& s, const BaseMeta& base, const FieldDef& field, int32_t rid, int32_t part,
              const std::vector<int32_t>* onlyParts) {
    if (part >= 0) {
        auto q = s.db->query(
            "SELECT 1 FROM items WHERE base_id = ?1 AND rid = ?2 AND part = ?3 AND fno = ?4 LIMIT 1");
        q->bind(1, base.id).bind(2, rid).bind(3, part).bind(4, field.number);
        return q->step();
    }
    auto q = s.db->query("SELECT part FROM items WHERE base_id = ?1 AND rid = ?2 AND fno = ?3");
    q->bind(1, base.id).bind(2, rid).bind(3, field.number);
    while (q->step()) {
        int32_t p = static_cast<int32_t>(q->int64(0));
        if (!onlyParts || onlyParts->empty() || std::binary_search(onlyParts->begin(), onlyParts->end(), p))
            return true;
    }
    return false;
}

bool RecordExists(Session& s, const BaseMeta& base, int32_t rid, int32_t part) {
    auto q = s.db->query("SELECT parts FROM records WHERE base_id = ?1 AND rid = ?2");
    q->bind(1, base.id).bind(2, rid);
    if (!q->step()) return false;
    return part <= 0 || part <= q->int64(0);
}

namespace {

class RowWriter {
public:
    explicit RowWriter(Session& s, size_t rows = 1) : s_(s) {
        items_.reserve(2 + rows * 8);
        data_.reserve(rows * 64);
        items_ = {0, 0};
    }

    void Null(bool first, bool deleted = false) {
        Add(0, ZDB_ITEM_NULL | (first ? ZDB_ITEM_GROUP : 0) | (deleted ? ZDB_ITEM_DELETED : 0));
    }

    void Value(std::string_view v, bool first, bool reference) {
        data_.append(v);
        data_.push_back('\0');
        int32_t flags = ZDB_ITEM_VALUE | ZDB_ITEM_SEPARATOR | (reference ? ZDB_ITEM_REFERENCE : 0) |
                        (first ? ZDB_ITEM_GROUP : 0);
        Add(static_cast<int32_t>(v.size()), flags);
    }

    void Cell(const zk::Cell& cell, int32_t type) {
        if (cell.kind == Cell::Kind::Null || cell.items.empty()) {
            Null(true);
            return;
        }
        bool reference = cell.kind == Cell::Kind::Reference;
        if (reference) {
            for (size_t i = 0; i < cell.items.size(); ++i)
                Value(cell.items[i], i == 0, true);
            return;
        }
        Items(cell.items, type);
    }

    // The stored items of a value (at least one), as the session displays them.
    template <class ItemRange> void Items(const ItemRange& items, int32_t type) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (type == ZDB_TYPE_DATE)
                Value(OutputValue(type, items[i], s_.dateForm), i == 0, false);
            else
                Value(items[i], i == 0, false);
        }
    }

    size_t ItemCount() const { return (items_.size() - 2) / 2; }

    // Hands out the two blocks; the caller releases them with ZdbDeallocate.
    void Finish(int32_t** items, char** data) {
        if (data_.size() > static_cast<size_t>(INT32_MAX) ||
            ItemCount() > static_cast<size_t>(INT32_MAX / 2 - 2))
            Throw(ZDB_E_LIMIT, "the rows asked for are too large for one call");
        items_[0] = static_cast<int32_t>(ItemCount());
        items_[1] = static_cast<int32_t>(data_.size());
        auto* itemBlock = static_cast<int32_t*>(std::malloc(items_.size() * sizeof(int32_t)));
        char* dataBlock = static_cast<char*>(std::malloc(data_.size() + 1));
        if (!itemBlock || !dataBlock) {
            std::free(itemBlock);
            std::free(dataBlock);
            throw std::bad_alloc();
        }
        std::memcpy(itemBlock, items_.data(), items_.size() * sizeof(int32_t));
        std::memcpy(dataBlock, data_.data(), data_.size());
        dataBlock[data_.size()] = '\0';
        SearchState& state = StateOf(s_);
        state.blocks.insert(itemBlock);
        state.blocks.insert(dataBlock);
        s_.blocks.emplace(itemBlock, BlockKind::Rows);
        s_.blocks.emplace(dataBlock, BlockKind::Rows);
        *items = itemBlock;
        *data = dataBlock;
    }

private:
    Session& s_;
    std::vector<int32_t> items_;
    std::string data_;

    void Add(int32_t length, int32_t flags) {
        items_.push_back(length);
        items_.push_back(flags);
    }
};

std::string Reference(const BaseMeta& base, int32_t rid, const FieldDef& f) {
    return base.name + "," + std::to_string(rid) + "," + std::to_string(f.number);
}

// The items of one record in one query: (part, field) -> items in order. Large values (TEXT items and long
// STRING values, which carry no comparison key) are not read: they travel as references, so only their
// presence counts, and they stand as empty strings here. The items' bytes lie back to back in one buffer,
// so that reading the rows of a call costs no allocation per item.
class RecordValues {
public:
    // The items of one field of one part, in order.
    class ItemRange {
    public:
        ItemRange(const RecordValues& values, uint32_t first, uint32_t count)
            : values_(values), first_(first), count_(count) {}
        bool empty() const { return count_ == 0; }
        size_t size() const { return count_; }
        std::string_view operator[](size_t i) const {
            return values_.Item(first_ + static_cast<uint32_t>(i));
        }

    private:
        const RecordValues& values_;
        uint32_t first_, count_;
    };

    // part > 0: the head and that part; part 0: the head only; part -1: the head and every part. With
    // part >= 0 only fields lowField .. highField are read (the fields a row shows lie there).
    void Load(Session& s, const BaseMeta& base, int32_t rid, int32_t part, int32_t lowField = 0,
              int32_t highField = INT32_MAX) {
        low_ = lowField;
        high_ = highField;
        Clear();
        if (part < 0) {
            auto q = s.db->query(
                "SELECT part, fno, CASE WHEN skey IS NULL AND nkey IS NULL THEN NULL ELSE value END "
                "FROM items WHERE base_id = ?1 AND rid = ?2 ORDER BY part, fno, pos");
            q->bind(1, base.id).bind(2, rid);
            Collect(q);
        } else {
            // The head, then the part: one plain key lookup each (a condition "part = 0 OR part = ?" would
            // build a temporary table for every record read).
            LoadPart(s, base, rid, 0);
            if (part > 0) LoadPart(s, base, rid, part);
        }
    }

    // The head and the given parts (ascending, each above 0) of one record, fields lowField .. highField:
    // the packed rows of the parts in one range read, a part without one from its items.
    void LoadParts(Session& s, const BaseMeta& base, int32_t rid, const std::vector<int32_t>& parts,
                   int32_t lowField, int32_t highField) {
        low_ = lowField;
        high_ = highField;
        Clear();
        LoadPart(s, base, rid, 0);
        if (parts.empty()) return;
        // The packed rows found, in ascending part order: (part, offset and length in packed_).
        struct Found {
            int32_t part;
            size_t offset, length;
        };
        std::vector<Found> found;
        found.reserve(parts.size());
        packed_.clear();
        {
            auto q = s.db->query("SELECT part, data FROM packed WHERE base_id = ?1 AND rid = ?2 AND part "
                                 "BETWEEN ?3 AND ?4");
            q->bind(1, base.id).bind(2, rid).bind(3, parts.front()).bind(4, parts.back());
            while (q->step()) {
                auto part = static_cast<int32_t>(q->int64(0));
                if (!std::binary_search(parts.begin(), parts.end(), part)) continue;
                std::string_view data = q->blob(1);
                found.push_back({part, packed_.size(), data.size()});
                packed_.append(data);
            }
        }
        // Parts in ascending order, so that the groups stay in (part, field) order.
        auto next = found.begin();
        for (int32_t part : parts) {
            while (next != found.end() && next->part < part)
                ++next;
            if (next == found.end() || next->part != part) {
                LoadPart(s, base, rid, part);
                continue;
            }
            std::string_view data(packed_.data() + next->offset, next->length);
            PackedItem item;
            while (NextPacked(data, item)) {
                if (item.field > high_) break;
                if (item.field >= low_) Add(part, item.field, item.value);
            }
        }
    }

    // The items of field in part (0: the head), or nothing.
    std::optional<ItemRange> Items(int32_t part, int32_t field) const {
        auto it = std::lower_bound(groups_.begin(), groups_.end(), std::make_pair(part, field),
                                   [](const Group& g, const std::pair<int32_t, int32_t>& k) {
                                       return std::make_pair(g.part, g.field) < k;
                                   });
        if (it == groups_.end() || it->part != part || it->field != field) return std::nullopt;
        return ItemRange(*this, it->first, it->count);
    }

    // The items of field in the parts hit (every part when none is named), in part order.
    std::vector<std::string> PartItems(int32_t field, const std::vector<int32_t>& parts) const {
        std::vector<std::string> out;
        for (const Group& g : groups_) {
            if (g.part < 1 || g.field != field) continue;
            if (!parts.empty() && !std::binary_search(parts.begin(), parts.end(), g.part)) continue;
            for (uint32_t i = 0; i < g.count; ++i)
                out.emplace_back(Item(g.first + i));
        }
        return out;
    }

    // One item as read (rows of part, field in order).
    void Add(int32_t part, int32_t field, std::string_view value) {
        if (groups_.empty() || groups_.back().part != part || groups_.back().field != field)
            groups_.push_back({part, field, static_cast<uint32_t>(items_.size()), 0});
        items_.push_back({bytes_.size(), value.size()});
        bytes_.append(value);
        ++groups_.back().count;
    }

private:
    // The items of one field of one part: count items from first on; the groups come in (part, field)
    // order, as read.
    struct Group {
        int32_t part;
        int32_t field;
        uint32_t first;
        uint32_t count;
    };
    struct Span {
        size_t offset, length;
    };
    std::vector<Group> groups_;
    std::vector<Span> items_; // every item's place in bytes_
    std::string bytes_;       // the items back to back
    std::string packed_;      // the packed rows of LoadParts while they are taken apart

    int32_t low_ = 0, high_ = INT32_MAX;

    std::string_view Item(uint32_t i) const {
        return std::string_view(bytes_.data() + items_[i].offset, items_[i].length);
    }

    void Clear() {
        groups_.clear();
        items_.clear();
        bytes_.clear();
    }

public:
    // Holds no more memory than a usual record takes (kept for another record's values).
    bool Small() const {
        constexpr size_t kSmallBytes = 64u * 1024u;
        return bytes_.capacity() <= kSmallBytes && packed_.capacity() <= kSmallBytes &&
               items_.capacity() * sizeof(Span) <= kSmallBytes &&
               groups_.capacity() * sizeof(Group) <= kSmallBytes;
    }

private:
    void LoadPart(Session& s, const BaseMeta& base, int32_t rid, int32_t part) {
        {
            auto q = s.db->query("SELECT data FROM packed WHERE base_id = ?1 AND rid = ?2 AND part = ?3");
            q->bind(1, base.id).bind(2, rid).bind(3, part);
            if (q->step()) {
                std::string_view data = q->blob(0);
                PackedItem item;
                while (NextPacked(data, item)) {
                    if (item.field > high_) break;
                    if (item.field >= low_) Add(part, item.field, item.value);
                }
                return;
            }
        }
        // A part without a packed row (changed outside a transaction, or holding no items).
        auto q =
            s.db->query("SELECT part, fno, CASE WHEN skey IS NULL AND nkey IS NULL THEN NULL ELSE value END "
                        "FROM items WHERE base_id = ?1 AND rid = ?2 AND part = ?3 AND fno BETWEEN ?4 AND ?5 "
                        "ORDER BY fno, pos");
        q->bind(1, base.id).bind(2, rid).bind(3, part).bind(4, low_).bind(5, high_);
        Collect(q);
    }

    void Collect(Query& q) {
        while (q->step())
            Add(static_cast<int32_t>(q->int64(0)), static_cast<int32_t>(q->int64(1)),
                q->isNull(2) ? std::string_view() : q->blob(2));
    }
};

bool IsLarge(const FieldDef& f) {
    return f.type == ZDB_TYPE_TEXT || f.type == ZDB_TYPE_STRING;
}

// The values of the records of the rows after the one asked for, read in one statement when their
// record numbers lie close together (the rows of an unsorted select come in record order), and kept
// while the database is as it was then: rows read one per call then cost no statement each, and the rows
// of a call for many are read by one statement per kMostAhead. Only rows already made are read ahead:
// reading ahead never makes rows of a sorted walk. (Scattered records, the rows of a sorted walk, are read
// one per call: one statement for several of them by number costs SQLite more than the statements it
// saves.) Only the head items of the fields the rows show are kept, all in one block: per record and field
// a range of items, per item a range of the block.
constexpr size_t kRowsAhead = 64;
constexpr size_t kMostAhead = 4096;
constexpr size_t kFewestAhead = 16; // fewer rows ahead are read one by one

struct RowsAhead {
    std::shared_ptr<const Source> source;
    DatabaseStamp stamp;
    size_t from = 0;                  // the first row held
    std::vector<int32_t> rids;        // the record of each row held
    std::vector<uint32_t> rowRecord;  // the index in records of the record of each row held
    std::vector<int32_t> records;     // the records of the rows held, ascending
    std::vector<int32_t> fields;      // the fields kept, in slot order
    std::vector<uint32_t> firstItem;  // per record and slot, the first item; one more at the end
    std::vector<uint32_t> itemOffset; // per item, its offset in values
    std::vector<uint32_t> itemLength; // per item, its length
    std::string values;               // the items' stored forms, back to back (large ones empty)

    // The slot of field, or -1.
    int Slot(int32_t field) const {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == field) return static_cast<int>(i);
        return -1;
    }
    // The index of record rid among the records held, or -1.
    ptrdiff_t Record(int32_t rid) const {
        auto it = std::lower_bound(records.begin(), records.end(), rid);
        return it != records.end() && *it == rid ? it - records.begin() : -1;
    }
};

// The rows ahead that hold row `row` of a source of one table (one row per record), or nullptr when they
// are not worth reading ahead; wanted: the rows the call asks for from `row` on.
const RowsAhead* ReadAhead(Session& s, const std::shared_ptr<const Source>& src, size_t row, size_t wanted,
                           const DatabaseStamp& now) {
    std::shared_ptr<void>& slot = StateOf(s).rowsAhead;
    auto* ahead = static_cast<RowsAhead*>(slot.get());
    if (ahead && ahead->source == src && ahead->stamp == now && row >= ahead->from &&
        row < ahead->from + ahead->rids.size())
        return ahead;
    size_t end = std::min(src->tuples.size() / 2, row + std::clamp(wanted, kRowsAhead, kMostAhead));
    if (end < row + kFewestAhead) return nullptr;
    std::vector<int32_t> rids;
    rids.reserve(end - row);
    for (size_t r = row; r < end; ++r)
        rids.push_back(src->Tuple(r)[0]);
    // Close: at most one record in two of the range read for nothing.
    auto [lo, hi] = std::minmax_element(rids.begin(), rids.end());
    int32_t low = *lo, high = *hi;
    if (low < 1 || static_cast<int64_t>(high) - low + 1 > static_cast<int64_t>(rids.size()) * 2)
        return nullptr;
    auto next = std::make_shared<RowsAhead>();
    // The rows of an unsorted select come in record order: then each row's record is the next one.
    const bool ascending = std::is_sorted(rids.begin(), rids.end());
    next->records = rids;
    if (!ascending) std::sort(next->records.begin(), next->records.end());
    next->records.erase(std::unique(next->records.begin(), next->records.end()), next->records.end());
    next->source = src;
    next->stamp = now;
    next->from = row;
    for (const OutColumn& c : src->columns)
        if (c.kind == ccl::FieldEntry::Kind::Column && c.column.field && !c.column.rowId &&
            next->Slot(c.column.field->number) < 0)
            next->fields.push_back(c.column.field->number);
    const size_t slots = next->fields.size();
    int32_t lowField = 0, highField = 0;
    if (slots > 0) {
        auto [lf, hf] = std::minmax_element(next->fields.begin(), next->fields.end());
        lowField = *lf;
        highField = *hf;
    }
    // The head's packed row of each record in key order; part records are passed over (the term on the
    // part is no key term: as one SQLite would sort the rows), and so are the items of fields the rows do
    // not show. Large values keep no bytes there: they travel as references, only their presence counts.
    const BaseMeta& base = *src->tables[0].base;
    // The items come by record and field; a record's fields are counted first and laid out by slot after.
    struct Item {
        uint32_t record;
        uint32_t slot;
        uint32_t offset;
        uint32_t length;
    };
    const size_t records = next->records.size();
    std::vector<Item> read;
    read.reserve(records * (slots ? slots : 1));
    std::vector<uint32_t> counts(records * slots + 1, 0);
    std::vector<bool> packed(records, false);
    auto take = [&](size_t at, int32_t field, std::string_view value) {
        int found = next->Slot(field);
        if (found < 0) return;
        read.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(found),
                        static_cast<uint32_t>(next->values.size()), static_cast<uint32_t>(value.size())});
        next->values.append(value);
        ++counts[at * slots + static_cast<uint32_t>(found)];
    };
    {
        auto q = s.db->query("SELECT rid, data FROM packed WHERE base_id = ?1 AND rid BETWEEN ?2 AND ?3 "
                             "AND part = 0");
        q->bind(1, base.id).bind(2, low).bind(3, high);
        // Both in record order: the records held are walked along.
        size_t at = 0;
        while (q->step()) {
            auto rid = static_cast<int32_t>(q->int64(0));
            while (at < records && next->records[at] < rid)
                ++at;
            if (at == records) break;
            if (next->records[at] != rid) continue; // a record of the range that is no row here
            packed[at] = true;
            std::string_view data = q->blob(1);
            PackedItem item;
            while (NextPacked(data, item)) {
                if (item.field > highField) break;
                if (item.field >= lowField) take(at, item.field, item.value);
            }
        }
    }
    // Records whose head has no packed row (none holds items, or it changed outside a transaction): from
    // their items, one by one when few, else in one pass over the range.
    std::vector<size_t> missing;
    for (size_t at = 0; at < records; ++at)
        if (!packed[at]) missing.push_back(at);
    const char* const kHeadItems =
        "SELECT rid, fno, CASE WHEN skey IS NULL AND nkey IS NULL THEN NULL ELSE value "
        "END FROM items WHERE base_id = ?1 AND rid BETWEEN ?2 AND ?3 AND +part = 0 "
        "AND fno BETWEEN ?4 AND ?5 ORDER BY rid, part, fno, pos";
    auto readItems = [&](int32_t from, int32_t to, size_t first) {
        auto q = s.db->query(kHeadItems);
        q->bind(1, base.id).bind(2, from).bind(3, to).bind(4, lowField).bind(5, highField);
        size_t k = first;
        while (q->step()) {
            auto rid = static_cast<int32_t>(q->int64(0));
            while (k < missing.size() && next->records[missing[k]] < rid)
                ++k;
            if (k == missing.size()) break;
            if (next->records[missing[k]] != rid) continue;
            take(missing[k], static_cast<int32_t>(q->int64(1)),
                 q->isNull(2) ? std::string_view() : q->blob(2));
        }
    };
    if (missing.size() > kFewestAhead) {
        readItems(low, high, 0);
    } else {
        for (size_t k = 0; k < missing.size(); ++k)
            readItems(next->records[missing[k]], next->records[missing[k]], k);
    }
    // firstItem by prefix sums; items placed by (record, slot), keeping their order within each.
    next->firstItem.assign(records * slots + 1, 0);
    for (size_t k = 0; k < records * slots; ++k)
        next->firstItem[k + 1] = next->firstItem[k] + counts[k];
    std::vector<uint32_t> placed(next->firstItem.begin(), next->firstItem.end() - 1);
    next->itemOffset.assign(read.size(), 0);
    next->itemLength.assign(read.size(), 0);
    for (const Item& item : read) {
        uint32_t at = placed[item.record * slots + item.slot]++;
        next->itemOffset[at] = item.offset;
        next->itemLength[at] = item.length;
    }
    next->rowRecord.resize(rids.size());
    for (size_t r = 0, at = 0; r < rids.size(); ++r) {
        if (!ascending) {
            at = static_cast<size_t>(next->Record(rids[r]));
        } else {
            while (next->records[at] != rids[r])
                ++at;
        }
        next->rowRecord[r] = static_cast<uint32_t>(at);
    }
    next->rids = std::move(rids);
    slot = next;
    return next.get();
}

// One row of a FIND set: every field of the base the user may read (the others stay empty). Returns
// false when the record is gone.
bool WriteFindRow(Session& s, const SetData& set, size_t index, bool checked, const Rights& rights,
                  RowWriter& w) {
    const BaseMeta& base = *set.base;
    int32_t rid = set.hits.rids[index];
    if (!checked && !RecordExists(s, base, rid, 0)) {
        for (size_t f = 0; f < base.fields.size(); ++f)
            w.Null(true, true);
        return false;
    }
    std::vector<int32_t> hitParts(set.hits.parts.begin() + set.hits.partBegin[index],
                                  set.hits.parts.begin() + set.hits.partBegin[index + 1]);
    RecordValues values;
    values.Load(s, base, rid, -1);
    for (const FieldDef& f : base.fields) {
        Cell cell;
        if (!rights.canField(f.number, 1)) {
            w.Null(true);
            continue;
        }
        if (f.isPart()) {
            cell.items = values.PartItems(f.number, hitParts);
        } else if (const auto items = values.Items(0, f.number)) {
            cell.items.assign(items->size(), std::string());
            for (size_t i = 0; i < items->size(); ++i)
                cell.items[i] = (*items)[i];
        }
        if (!cell.items.empty()) cell.kind = IsLarge(f) ? Cell::Kind::Reference : Cell::Kind::Inline;
        if (cell.kind == Cell::Kind::Reference) cell.items = {Reference(base, rid, f)};
        w.Cell(cell, f.type);
    }
    return true;
}

// Record values of rows written before on this thread, for the rows after them: a row reads each of its
// records into one, whose lists would otherwise be taken and freed for every row. A few are kept, and only
// while they stay small.
class RecordValuesPool {
public:
    std::unique_ptr<RecordValues> Take() {
        if (spare_.empty()) return std::make_unique<RecordValues>();
        std::unique_ptr<RecordValues> values = std::move(spare_.back());
        spare_.pop_back();
        return values;
    }
    void GiveBack(std::unique_ptr<RecordValues> values) {
        if (values && spare_.size() < kKept && values->Small()) spare_.push_back(std::move(values));
    }

private:
    static constexpr size_t kKept = 8;
    std::vector<std::unique_ptr<RecordValues>> spare_;
};

thread_local RecordValuesPool tRecordValues;

// The values of the part rows of one record that one call reads: the head once, and the parts of every row
// of the call that shows the same record, in one read. Kept only for the rows of that call, which all read
// as of one moment.
struct CallParts {
    const Source* source = nullptr;
    int32_t rid = 0, low = 0, high = 0;
    std::vector<int32_t> parts; // ascending
    RecordValues values;

    bool Holds(const Source& src, int32_t r, int32_t part, int32_t lowField, int32_t highField) const {
        return source == &src && rid == r && low == lowField && high == highField &&
               std::binary_search(parts.begin(), parts.end(), part);
    }
};

// The values of the record of row index of a source of one table of parts, read with those of the following
// rows of the call (wanted from index on) that show the same record.
const RecordValues& PartsOfCall(Session& s, const Source& src, size_t index, size_t wanted, int32_t low,
                                int32_t high, CallParts& call) {
    const int32_t* tuple = src.Tuple(index);
    const int32_t rid = tuple[0];
    if (call.Holds(src, rid, tuple[1], low, high)) return call.values;
    call.source = &src;
    call.rid = rid;
    call.low = low;
    call.high = high;
    call.parts.clear();
    const size_t end = std::min(src.tuples.size() / 2, index + std::max<size_t>(wanted, 1));
    for (size_t r = index; r < end; ++r) {
        const int32_t* t = src.Tuple(r);
        if (t[0] == rid && t[1] > 0) call.parts.push_back(t[1]);
    }
    std::sort(call.parts.begin(), call.parts.end());
    call.parts.erase(std::unique(call.parts.begin(), call.parts.end()), call.parts.end());
    call.values.LoadParts(s, *src.tables[0].base, rid, call.parts, low, high);
    return call.values;
}

// One row of a set of rows, laid out by the columns of the set's first select.
bool WriteRow(Session& s, const SetData& set, const RowRef& ref, size_t wanted, bool checked,
              const DatabaseStamp& now, RowWriter& w, CallParts& call) {
    const Source& lead = *set.sources[0];
    const Source& src = *set.sources[ref.source];
    if (!src.computed) NeedRows(s, src, ref.index + 1, &now);
    const int32_t* tuple = src.computed ? nullptr : src.Tuple(ref.index);
    bool exists = true;
    if (tuple && !checked)
        for (size_t t = 0; t < src.tables.size() && exists; ++t)
            if (tuple[t * 2] != 0)
                exists = RecordExists(s, *src.tables[t].base, tuple[t * 2],
                                      src.tables[t].expand ? tuple[t * 2 + 1] : 0);
    std::vector<std::unique_ptr<RecordValues>> loaded; // per table, once read (rows read ahead need none)
    struct GiveBack {
        std::vector<std::unique_ptr<RecordValues>>& loaded;
        ~GiveBack() {
            for (auto& values : loaded)
                tRecordValues.GiveBack(std::move(values));
        }
    } giveBack{loaded};
    const RecordValues* partValues = nullptr; // the part rows of the call's record
    // The part rows of one table come in part order for one record after another: one read per record
    // serves every row of the call that shows it.
    const bool partsOfCall = tuple && set.direct && src.tables.size() == 1 && src.tables[0].expand &&
                             tuple[0] != 0 && tuple[1] > 0;
    const RowsAhead* ahead = nullptr;
    size_t aheadRecord = 0;
    if (tuple && checked && set.direct && src.tables.size() == 1 && !src.tables[0].expand) {
        ahead = ReadAhead(s, set.sources[ref.source], ref.index, wanted, now);
        if (ahead) aheadRecord = ahead->rowRecord[ref.index - ahead->from];
    }
    for (size_t c = 0; c < lead.columns.size(); ++c) {
        if (lead.columns[c].kind == ccl::FieldEntry::Kind::Literal) continue; // the engine fills these in
        if (!exists) {
            w.Null(true, true);
            continue;
        }
        if (c >= src.columns.size()) {
            w.Null(true);
            continue;
        }
        const OutColumn& col = src.columns[c];
        if (!tuple || col.kind != ccl::FieldEntry::Kind::Column || col.column.rowId) {
            w.Cell(ReadCell(s, src, ref.index, c), col.type);
            continue;
        }
        size_t t = static_cast<size_t>(col.column.table);
        int32_t rid = tuple[t * 2];
        const FieldDef& f = *col.column.field;
        int32_t part = f.isPart() ? (src.tables[t].expand ? tuple[t * 2 + 1] : 1) : 0;
        if (rid == 0 || (f.isPart() && part == 0)) {
            w.Null(true);
            continue;
        }
        if (ahead) {
            // Head fields only (a table of one row per record has no part field among its columns).
            int found = part == 0 ? ahead->Slot(f.number) : -1;
            size_t k = aheadRecord * ahead->fields.size() + static_cast<size_t>(found);
            uint32_t begin = found < 0 ? 0 : ahead->firstItem[k],
                     end = found < 0 ? 0 : ahead->firstItem[k + 1];
            if (begin == end)
                w.Null(true);
            else if (IsLarge(f))
                w.Value(Reference(*src.tables[t].base, rid, f), true, true);
            else
                for (uint32_t i = begin; i < end; ++i) {
                    std::string_view item(ahead->values.data() + ahead->itemOffset[i], ahead->itemLength[i]);
                    if (col.type == ZDB_TYPE_DATE)
                        w.Value(OutputValue(col.type, item, s.dateForm), i == begin, false);
                    else
                        w.Value(item, i == begin, false);
                }
            continue;
        }
        if (loaded.empty()) loaded.resize(src.tables.size());
        if (!loaded[t] && !partValues) {
            // Only the fields of the table's columns are read.
            int32_t low = INT32_MAX, high = 0;
            for (const OutColumn& other : src.columns)
                if (other.kind == ccl::FieldEntry::Kind::Column && other.column.table == col.column.table &&
                    other.column.field && !other.column.rowId) {
                    low = std::min(low, other.column.field->number);
                    high = std::max(high, other.column.field->number);
                }
            if (partsOfCall) {
                partValues = &PartsOfCall(s, src, ref.index, wanted, low, high, call);
            } else {
                loaded[t] = tRecordValues.Take();
                loaded[t]->Load(s, *src.tables[t].base, rid, src.tables[t].expand ? tuple[t * 2 + 1] : 0, low,
                                high);
            }
        }
        const RecordValues& values = partValues ? *partValues : *loaded[t];
        const auto items = values.Items(part, f.number);
        if (!items || items->empty())
            w.Null(true);
        else if (IsLarge(f))
            w.Value(Reference(*src.tables[t].base, rid, f), true, true);
        else
            w.Items(*items, col.type);
    }
    return exists;
}

// Rights may have changed since the search: a set is read only while its user may still read what it
// shows.
void CheckStillReadable(Session& s, const SetData& set) {
    auto check = [&](const BaseMeta& base, const std::vector<const FieldDef*>& fields) {
        Rights rights = s.rightsOn(base);
        if (!rights.canTable(1)) Throw(ZDB_E_ACCESS, "reading " + base.name);
        for (const FieldDef* f : fields)
            if (!rights.canField(f->number, 1)) Throw(ZDB_E_FIELD_ACCESS, base.name + "." + f->name);
    };
    if (set.kind == SetData::Kind::Find) {
        check(*set.base, {}); // its rows show only the fields the user may read
        return;
    }
    for (const auto& src : set.sources)
        for (size_t t = 0; t < src->tables.size(); ++t) {
            std::vector<const FieldDef*> fields;
            for (const OutColumn& c : src->columns)
                if (c.column.table == static_cast<int>(t) && c.column.field) fields.push_back(c.column.field);
            check(*src->tables[t].base, fields);
        }
}

} // namespace

int32_t BuildRows(Session& s, const SetData& set, int32_t first, int32_t count, int32_t** items,
                  char** data) {
    int32_t total = set.Count();
    if (first > total)
        return Fail(ZDB_NO_MORE, "row " + std::to_string(first) + " of " + std::to_string(total));
    int64_t last = std::min<int64_t>(total, static_cast<int64_t>(first) + count - 1);
    // The rows of one call are read as of one moment: the look for changes and every read after it share
    // one read transaction (unless the session holds one already), so a change made by another session or
    // process while the call reads is seen by its next call, as a change between two calls of one row is.
    std::optional<Tx> snapshot;
    if (last > first) snapshot.emplace(*s.db, false);
    // While the database is as the set found it, its records exist and need no look-up.
    DatabaseStamp now = StampOf(s);
    bool unchanged = now == set.stamp;
    if (!unchanged) CheckStillReadable(s, set);
    if (set.direct && !set.sources[0]->computed)
        NeedRows(s, *set.sources[0], static_cast<size_t>(last), &now);
    Rights rights;
    if (set.kind == SetData::Kind::Find) rights = s.rightsOn(*set.base);
    RowWriter w(s, static_cast<size_t>(last - first + 1));
    CallParts call;
    for (int64_t r = first; r <= last; ++r) {
        size_t index = static_cast<size_t>(r - 1);
        size_t before = w.ItemCount();
        bool exists = set.kind == SetData::Kind::Find
                          ? WriteFindRow(s, set, index, unchanged, rights, w)
                          : WriteRow(s, set, set.Row(index), static_cast<size_t>(last - r + 1), unchanged,
                                     now, w, call);
        if (!exists && count == 1) return Fail(ZDB_E_DELETED, "row " + std::to_string(r));
        // A row of literals only has no group of its own; one empty item tells the reader the row exists.
        if (w.ItemCount() == before) w.Null(true, !exists);
    }
    w.Finish(items, data);
    return ZDB_DONE;
}

} // namespace zk
