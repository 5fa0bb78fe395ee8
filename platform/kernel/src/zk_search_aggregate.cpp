// Aggregates of a select over one table without GROUP, computed from the stored items of the fields they
// aggregate: the items are read in record order, each is taken into a running count, sum, minimum or
// maximum, and no row, no list of values and no map of items is made (DISTINCT aggregates keep the
// distinct values only). Each item read is a step of the order (the progress hook may break it off: what
// is read here is the order's own). The results are those of the general grouping of zk_search_select.cpp: a
// field's first item (or the item its subfield names), compared by its key, summed in record order.
#include <algorithm>
#include <string>
#include <vector>

#include "zk_search_impl.h"

namespace zk {

namespace {

// Rows fewer than one record in this many are read record by record instead of in one pass over the table.
constexpr size_t kSeekDensity = 8;

// A field item that aggregates read: the field and the position of the item.
struct Wanted {
    const FieldDef* field;
    int32_t pos;
};

// One aggregate taking the values of its rows in order.
class Accumulator {
public:
    explicit Accumulator(const OutColumn& c) : c_(c) {}

    void Add(Key key, const std::string& stored) {
        if (c_.distinct) {
            distinct_.emplace_back(std::move(key), stored);
            return;
        }
        Take(key, stored);
    }

    Cell Result() {
        if (c_.distinct) {
            // As the grouping does: the first of each run of equal keys, in key order.
            std::stable_sort(distinct_.begin(), distinct_.end(),
                             [](const auto& a, const auto& b) { return CompareKeys(a.first, b.first) < 0; });
            distinct_.erase(std::unique(distinct_.begin(), distinct_.end(),
                                        [](const auto& a, const auto& b) { return a.first == b.first; }),
                            distinct_.end());
            for (const auto& [key, stored] : distinct_)
                Take(key, stored);
        }
        Cell cell;
        if (c_.aggregate == ccl::Aggregate::Count) {
            cell.kind = Cell::Kind::Inline;
            cell.items.push_back(std::to_string(count_));
            return cell;
        }
        if (count_ == 0) return cell; // SUM, AVG, MIN, MAX of nothing: no value
        if (c_.aggregate == ccl::Aggregate::Min || c_.aggregate == ccl::Aggregate::Max) {
            cell.kind = Cell::Kind::Inline;
            cell.items.push_back(best_);
            return cell;
        }
        if (numbers_ == 0) return cell;
        cell.kind = Cell::Kind::Inline;
        cell.items.push_back(
            FormatNumber(c_.aggregate == ccl::Aggregate::Avg ? sum_ / static_cast<double>(numbers_) : sum_));
        return cell;
    }

private:
    const OutColumn& c_;
    size_t count_ = 0;
    Key bestKey_;
    std::string best_;
    double sum_ = 0;
    size_t numbers_ = 0;
    std::vector<std::pair<Key, std::string>> distinct_;

    void Take(const Key& key, const std::string& stored) {
        bool first = count_++ == 0;
        switch (c_.aggregate) {
        case ccl::Aggregate::Min:
        case ccl::Aggregate::Max: {
            // The first of equal values stays.
            int cmp = first ? 0 : CompareKeys(key, bestKey_);
            if (first || (c_.aggregate == ccl::Aggregate::Min ? cmp < 0 : cmp > 0)) {
                bestKey_ = key;
                best_ = stored;
            }
            break;
        }
        case ccl::Aggregate::Sum:
        case ccl::Aggregate::Avg:
            if (key.kind == Key::Kind::Number) {
                sum_ += key.number;
                ++numbers_;
            }
            break;
        default:
            break;
        }
    }
};

} // namespace

bool AggregatesByItems(Session& s, const BaseMeta& base, const std::vector<OutColumn>& columns,
                       const std::vector<int32_t>* rows, int32_t records, std::vector<Cell>& cells) {
    std::vector<Wanted> wanted; // distinct (field, pos)
    std::vector<int> wantedOf;  // per column: index into wanted, -1 for none
    for (const OutColumn& c : columns) {
        int at = -1;
        if (c.kind == ccl::FieldEntry::Kind::Aggregate && !c.star) {
            const FieldDef* f = c.column.field;
            // Record numbers, part fields and large values take the general way.
            if (c.column.rowId || !f || f->isPart() || f->type == ZDB_TYPE_TEXT || f->type == ZDB_TYPE_STRING)
                return false;
            int32_t pos = c.column.subfield > 0 ? c.column.subfield : 1;
            for (size_t i = 0; i < wanted.size() && at < 0; ++i)
                if (wanted[i].field == f && wanted[i].pos == pos) at = static_cast<int>(i);
            if (at < 0) {
                at = static_cast<int>(wanted.size());
                wanted.push_back({f, pos});
            }
        }
        wantedOf.push_back(at);
    }
    std::vector<int32_t> fields;
    for (const Wanted& w : wanted)
        if (std::find(fields.begin(), fields.end(), w.field->number) == fields.end())
            fields.push_back(w.field->number);

    std::vector<Accumulator> acc;
    acc.reserve(columns.size());
    for (const OutColumn& c : columns)
        acc.emplace_back(c);
    size_t rowCount = rows ? rows->size() : static_cast<size_t>(std::max(records, 0));

    // One item read: the aggregates over its field and position take it.
    auto take = [&](int32_t fno, int32_t pos, const std::string& value) {
        Key key;
        bool keyed = false;
        for (size_t i = 0; i < columns.size(); ++i) {
            int at = wantedOf[i];
            if (at < 0 || wanted[static_cast<size_t>(at)].field->number != fno ||
                wanted[static_cast<size_t>(at)].pos != pos)
                continue;
            if (!keyed) {
                key = KeyOf(wanted[static_cast<size_t>(at)].field->type, value, s.charset);
                keyed = true;
            }
            acc[i].Add(key, value);
        }
    };

    if (!fields.empty() && rowCount > 0) {
        // The fields as a range of field numbers (one field: that field); items of other fields in the
        // range are passed over by take. A list of fields (IN) would cost SQLite a probe per item.
        auto [lowField, highField] = std::minmax_element(fields.begin(), fields.end());
        std::string value;
        if (rows && rows->size() * kSeekDensity < static_cast<size_t>(std::max(records, 1))) {
            // Few rows: the items of each, by key.
            auto q = s.db->query(
                "SELECT fno, pos, value FROM items WHERE base_id = ?1 AND rid = ?2 AND part = 0 AND "
                "fno BETWEEN ?3 AND ?4 ORDER BY fno, pos");
            for (int32_t rid : *rows) {
                q->reset();
                q->bind(1, base.id).bind(2, rid).bind(3, *lowField).bind(4, *highField);
                while (q->step()) {
                    Step(s);
                    value.assign(q->blob(2));
                    take(static_cast<int32_t>(q->int64(0)), static_cast<int32_t>(q->int64(1)), value);
                }
            }
        } else {
            // One pass over the table's items in record order; rows are merged in as the records come.
            // Part items are passed over here: a condition on the part would make SQLite sort.
            auto q = s.db->query("SELECT rid, fno, pos, value, part FROM items WHERE base_id = ?1 AND "
                                 "fno BETWEEN ?2 AND ?3 ORDER BY rid, part, fno, pos");
            q->bind(1, base.id).bind(2, *lowField).bind(3, *highField);
            size_t next = 0; // the first row not passed yet
            while (q->step()) {
                Step(s);
                if (q->int64(4) != 0) continue;
                int32_t rid = static_cast<int32_t>(q->int64(0));
                if (rows) {
                    while (next < rows->size() && (*rows)[next] < rid)
                        ++next;
                    if (next == rows->size()) break;
                    if ((*rows)[next] != rid) continue;
                }
                value.assign(q->blob(3));
                take(static_cast<int32_t>(q->int64(1)), static_cast<int32_t>(q->int64(2)), value);
            }
        }
    }

    cells.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
        const OutColumn& c = columns[i];
        Cell cell;
        if (c.kind == ccl::FieldEntry::Kind::Aggregate) {
            if (c.star) {
                cell.kind = Cell::Kind::Inline;
                cell.items.push_back(std::to_string(rowCount));
            } else {
                cell = acc[i].Result();
            }
        }
        cells.push_back(std::move(cell)); // literals and plain columns: the caller's
    }
    return true;
}

} // namespace zk
