// SELECT and UNION orders: tables, joins, the WHERE condition, grouping with aggregates, sorting and
// DISTINCT, producing a set of rows.
//
// The plan is the same for every order, with shortcuts that give the same rows sooner:
// 1. Resolve every table (read right needed) and column (read right on the field needed). A table whose
//    part fields are selected, grouped or sorted on gives one row per part record (a record without parts
//    gives one row whose part fields are empty); every other table gives one row per record.
// 2. Evaluate each WHERE term once against storage. The terms that every row must satisfy (those reached
//    from the top through AND, and OR of terms on one table) restrict the tables' records before joining.
// 3. Join: start from the first table, add tables through the joins in the order given (INNER keeps
//    matching pairs, LEFT and RIGHT also keep the unmatched rows of their side with the other side
//    empty); a join between tables already joined filters; tables no join reaches are added as every
//    combination. Equality joins hash, other operators compare every pair. Fields with several items
//    join when any item of one side matches any item of the other.
// 4. Keep the rows for which the WHERE condition holds (an empty side fails every term except "no value").
// 5. GROUP (or aggregates without GROUP: one group of all rows) computes each group's values; plain
//    columns take the group's first row. Groups come out in ascending order of their keys.
// 6. SORT (stable, type-aware, empty values first when ascending), then DISTINCT over whole rows,
//    keeping the first of equal rows.
// Aggregates and GROUP take a field's first item (its only one, for single-valued fields).
// Shortcuts: a sorted select of one table may leave steps 3 to 6 to a walk of its sort field's index
// (zk_search_sort.cpp), made as its rows are read, after its WHERE terms are put to the key indexes,
// which may show that the condition holds for every record (the walk of a select without it) or for none
// (no rows), and spare the terms they decide the reading of their hits; an equality join of few keys looks
// them up in the other table's key index instead of reading that table; a select of row counts counts without
// rows, in the key index alone when one term on a field of single items decides. Candidate rows of a table
// are read only when a step needs them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "zk_packed.h"
#include "zk_search_impl.h"

namespace zk {

namespace {

// A sorted select walks its sort field's index when its rows are at least one record in this many.
constexpr size_t kWalkDensity = 8;
// A join looks its partners up by key when the joined rows hold fewer distinct keys than one in this
// many records of the table joined (a lookup costs about as much as reading this many rows).
constexpr size_t kProbeCost = 4;

uint64_t RowKey(int32_t rid, int32_t part) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(rid)) << 32) | static_cast<uint32_t>(part);
}

using ItemMap = std::unordered_map<uint64_t, std::vector<std::string>>;

// The items (stored forms) of one field for the given records: one indexed lookup per record when they are
// few, one pass over the records' packed heads (a head field) or over the field's items otherwise. Keys are
// (rid, part); head fields have part 0.
ItemMap LoadItems(Session& s, const BaseMeta& base, const FieldDef& field, const std::vector<int32_t>& rids,
                  int32_t recordCount) {
    ItemMap map;
    if (rids.empty()) return map;
    // The items of one record, by key.
    auto readRecord = [&](int32_t rid) {
        Step(s);
        if (!field.isPart()) {
            // A head field: its items in part 0, by key.
            auto q = s.db->query(
                "SELECT value FROM items WHERE base_id = ?1 AND rid = ?2 AND part = 0 AND fno = ?3 "
                "ORDER BY pos");
            q->bind(1, base.id).bind(2, rid).bind(3, field.number);
            while (q->step())
                map[RowKey(rid, 0)].emplace_back(q->blob(0));
            return;
        }
        auto q = s.db->query("SELECT part, fno, value FROM items WHERE base_id = ?1 AND rid = ?2 "
                             "ORDER BY part, fno, pos");
        q->bind(1, base.id).bind(2, rid);
        while (q->step())
            if (q->int64(1) == field.number)
                map[RowKey(rid, static_cast<int32_t>(q->int64(0)))].emplace_back(q->blob(2));
    };
    if (static_cast<int64_t>(rids.size()) * 8 < recordCount) {
        for (int32_t rid : rids)
            readRecord(rid);
        return map;
    }
    std::vector<int32_t> unread; // records whose items the packed heads did not give
    const std::vector<int32_t>* wanted = &rids;
    if (!field.isPart() && field.type != ZDB_TYPE_TEXT && field.type != ZDB_TYPE_STRING) {
        // The packed head of each record holds every item of its head fields, in (field, position) order:
        // one storage row per record instead of one per item of every field of the base. A record whose
        // head has no packed row (none holds items, or it changed outside a transaction), or whose item
        // keeps no bytes there, is read from its items.
        auto q = s.db->query("SELECT rid, data FROM packed WHERE base_id = ?1 AND part = 0 ORDER BY rid");
        q->bind(1, base.id);
        size_t at = 0;
        while (q->step() && at < rids.size()) {
            Step(s);
            const auto rid = static_cast<int32_t>(q->int64(0));
            while (at < rids.size() && rids[at] < rid)
                unread.push_back(rids[at++]);
            if (at == rids.size() || rids[at] != rid) continue;
            ++at;
            std::string_view data = q->blob(1);
            PackedItem item;
            std::vector<std::string>* values = nullptr;
            bool keyless = false;
            while (NextPacked(data, item)) {
                if (item.field > field.number) break;
                if (item.field < field.number) continue;
                if (item.keyless) {
                    keyless = true;
                    break;
                }
                if (!values) values = &map[RowKey(rid, 0)];
                values->emplace_back(item.value);
            }
            if (keyless) {
                map.erase(RowKey(rid, 0));
                unread.push_back(rid);
            }
        }
        while (at < rids.size())
            unread.push_back(rids[at++]);
        if (static_cast<int64_t>(unread.size()) * 8 < recordCount) {
            for (int32_t rid : unread)
                readRecord(rid);
            return map;
        }
        wanted = &unread;
    }
    // The field's items in any order, put in order here: SQLite would sort them in a temporary table.
    struct Item {
        int32_t rid, part;
        int64_t pos;
        std::string value;
    };
    std::vector<Item> found;
    auto q = s.db->query("SELECT rid, part, pos, value FROM items WHERE base_id = ?1 AND fno = ?2");
    q->bind(1, base.id).bind(2, field.number);
    while (q->step()) {
        Step(s);
        int32_t rid = static_cast<int32_t>(q->int64(0));
        if (!std::binary_search(wanted->begin(), wanted->end(), rid)) continue;
        found.push_back({rid, static_cast<int32_t>(q->int64(1)), q->int64(2), std::string(q->blob(3))});
    }
    std::sort(found.begin(), found.end(), [](const Item& a, const Item& b) {
        return std::tie(a.rid, a.part, a.pos) < std::tie(b.rid, b.part, b.pos);
    });
    for (auto& item : found)
        map[RowKey(item.rid, item.part)].push_back(std::move(item.value));
    return map;
}

int32_t RecordCount(Session& s, const BaseMeta& base) {
    auto q = s.db->query("SELECT record_count FROM bases WHERE id = ?1");
    q->bind(1, base.id);
    return q->step() ? static_cast<int32_t>(q->int64(0)) : 0;
}

// Column values of many rows of one source, loaded once per field.
class BulkColumns {
public:
    BulkColumns(Session& s, const Source& src) : s_(s), src_(src) {}

    // The stored items of column at tuple (nullptr: none).
    const std::vector<std::string>* Items(const BoundColumn& col, const int32_t* tuple) {
        int32_t rid = tuple[col.table * 2];
        if (rid == 0 || !col.field) return nullptr;
        const BoundTable& t = src_.tables[static_cast<size_t>(col.table)];
        int32_t part = col.field->isPart() ? (t.expand ? tuple[col.table * 2 + 1] : 1) : 0;
        ItemMap& map = Map(col);
        auto it = map.find(RowKey(rid, part));
        return it == map.end() || it->second.empty() ? nullptr : &it->second;
    }

    // The key of the column's first item (item subfield when given) at tuple.
    Key FirstKey(const BoundColumn& col, const int32_t* tuple) {
        if (col.rowId) {
            Key k;
            int32_t rid = tuple[col.table * 2];
            if (rid != 0) {
                k.kind = Key::Kind::Number;
                k.number = rid;
            }
            return k;
        }
        const auto* items = Items(col, tuple);
        size_t index = col.subfield > 0 ? static_cast<size_t>(col.subfield - 1) : 0;
        if (!items || index >= items->size()) return Key();
        return KeyOf(col.field->type, (*items)[index], s_.charset);
    }

    // Remembers which rows will be asked for, so that each field is loaded for those records only.
    void Want(const std::vector<int32_t>& tuples) { tuples_ = &tuples; }

private:
    Session& s_;
    const Source& src_;
    const std::vector<int32_t>* tuples_ = nullptr;
    std::map<std::pair<int, int32_t>, ItemMap> maps_;

    ItemMap& Map(const BoundColumn& col) {
        auto key = std::make_pair(col.table, col.field->number);
        auto it = maps_.find(key);
        if (it != maps_.end()) return it->second;
        const BoundTable& t = src_.tables[static_cast<size_t>(col.table)];
        std::vector<int32_t> rids;
        const std::vector<int32_t>& tuples = tuples_ ? *tuples_ : src_.tuples;
        size_t stride = src_.Stride();
        for (size_t i = 0; i + stride <= tuples.size(); i += stride)
            if (tuples[i + static_cast<size_t>(col.table) * 2] != 0)
                rids.push_back(tuples[i + static_cast<size_t>(col.table) * 2]);
        std::sort(rids.begin(), rids.end());
        rids.erase(std::unique(rids.begin(), rids.end()), rids.end());
        return maps_.emplace(key, LoadItems(s_, *t.base, *col.field, rids, RecordCount(s_, *t.base)))
            .first->second;
    }
};

} // namespace

std::string FormatNumber(double v) {
    if (std::floor(v) == v && std::fabs(v) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

namespace {

// One value of a row as a signature piece: rows are equal for DISTINCT when their signatures are.
void AppendSignature(std::string& sig, const Key& k) {
    switch (k.kind) {
    case Key::Kind::Null:
        sig += '\x1d';
        break;
    case Key::Kind::Number:
        sig += 'n' + FormatNumber(k.number);
        break;
    case Key::Kind::Text:
        sig += 't' + k.text;
        break;
    }
    sig += '\x1f';
}

class SelectRunner {
public:
    SelectRunner(EvalContext& cx, const ccl::Select& sel) : cx_(cx), s_(cx.s), sel_(sel) {}

    std::shared_ptr<SetData> Run() {
        auto src = std::make_shared<Source>();
        src_ = src.get();
        BindTables();
        BindColumns();
        auto set = std::make_shared<SetData>();
        set->kind = SetData::Kind::Rows;
        set->sources.push_back(src);
        set->direct = true;
        if (CountByIndex()) return set;
        SortWalkPlan plan;
        bool walk = WalkPlan(plan);
        // A condition that the key indexes show to hold for every record, or for none, needs no hits: its
        // rows are those of the select without it, or none.
        TermReach reach = walk && sel_.where ? WhereReach() : TermReach::Unknown;
        if (walk && (!sel_.where || reach == TermReach::All)) {
            // Every record is a row: the walk needs no list of them.
            src_->walk = std::make_shared<SortWalk>(s_, std::move(plan));
            return set;
        }
        if (reach == TermReach::None) return set;
        EvalWhereTerms();
        CandidateRows();
        // A condition whose restriction is exactly its rows gives them in record order at once.
        const std::vector<int32_t>* exact = walk && WhereIsExact() ? RestrictionOf(0) : nullptr;
        if (exact && exact->size() * kWalkDensity >= static_cast<size_t>(Records(0))) {
            plan.all = false;
            plan.only = *exact;
            src_->walk = std::make_shared<SortWalk>(s_, std::move(plan));
            return set;
        }
        if (CountOnly()) return set;
        if (AggregateOnly()) return set;
        EvalJoinTerms();
        PushDown();
        JoinTables();
        FilterWhere();
        // The rows of one table come in record order. When they are a good part of the table, walking the
        // sort field's index finds the first of them sooner than reading and sorting every value.
        if (walk && tuples_.size() / 2 * kWalkDensity >= static_cast<size_t>(Records(0))) {
            plan.all = false;
            plan.only.reserve(tuples_.size() / 2);
            for (size_t i = 0; i < tuples_.size(); i += 2)
                plan.only.push_back(tuples_[i]);
            tuples_.clear();
            src_->walk = std::make_shared<SortWalk>(s_, std::move(plan));
            return set;
        }
        src_->tuples = std::move(tuples_);
        bool grouped = !sel_.group.empty();
        for (const auto& c : src_->columns)
            if (c.kind == ccl::FieldEntry::Kind::Aggregate) grouped = true;
        if (grouped) Group();
        if (!sel_.sort.empty()) Sort();
        if (sel_.distinct) Distinct();
        return set;
    }

private:
    EvalContext& cx_;
    Session& s_;
    const ccl::Select& sel_;
    Source* src_ = nullptr;
    std::vector<int32_t> recordCounts_; // -1 until asked for

    // The number of records of table t.
    int32_t Records(size_t t) {
        if (recordCounts_[t] < 0) recordCounts_[t] = RecordCount(s_, *src_->tables[t].base);
        return recordCounts_[t];
    }
    // WHERE terms, by node.
    struct BoundTerm {
        int table = -1;
        TermResult result;
    };
    std::unordered_map<const ccl::Expr*, BoundTerm> terms_;
    std::map<int, std::vector<int32_t>> restriction_;            // records the WHERE leaves, per table
    std::vector<std::vector<std::pair<int32_t, int32_t>>> rows_; // candidate (rid, part) per table
    std::vector<char> made_;                                     // rows_[t] is made
    std::vector<int32_t> tuples_;

    size_t T() const { return src_->tables.size(); }

    // ---- binding -----------------------------------------------------------------------------------

    void BindTables() {
        for (const auto& t : sel_.tables) {
            BoundTable b;
            try {
                b.base = s_.base(t.name);
            } catch (const KernelError& e) {
                Throw(e.code, t.name + " " + At(t.pos));
            }
            b.alias = t.alias;
            b.rights = s_.rightsOn(*b.base);
            if (!b.rights.canTable(1)) Throw(ZDB_E_ACCESS, "reading " + b.base->name + " " + At(t.pos));
            src_->tables.push_back(std::move(b));
            recordCounts_.push_back(-1);
        }
    }

    // A qualifier names the table with that alias, else the first table of that name written without an
    // alias (in FROM(EMP E1,EMP) the name EMP is the second), else the first table of that name.
    int ResolveTable(const ccl::ColumnRef& col) {
        for (size_t i = 0; i < T(); ++i)
            if (!src_->tables[i].alias.empty() && EqualNoCase(src_->tables[i].alias, col.qualifier))
                return static_cast<int>(i);
        for (size_t i = 0; i < T(); ++i)
            if (src_->tables[i].alias.empty() && EqualNoCase(src_->tables[i].base->name, col.qualifier))
                return static_cast<int>(i);
        for (size_t i = 0; i < T(); ++i)
            if (EqualNoCase(src_->tables[i].base->name, col.qualifier)) return static_cast<int>(i);
        Throw(ZDB_E_NO_BASE, col.qualifier + " " + At(col.pos) + " is not a table of FROM");
    }

    BoundColumn ResolveColumn(const ccl::ColumnRef& col) {
        BoundColumn b;
        if (col.qualifier.empty()) {
            // A bare R names the record number of the first table.
            b.table = 0;
            b.rowId = true;
            return b;
        }
        b.table = ResolveTable(col);
        b.rowId = col.rowId;
        b.subfield = col.subfield;
        if (col.rowId) return b;
        const BoundTable& t = src_->tables[static_cast<size_t>(b.table)];
        b.field = t.base->field(col.column);
        if (!b.field) Throw(ZDB_E_NO_FIELD, col.qualifier + "." + col.column + " " + At(col.pos));
        if (!t.rights.canField(b.field->number, 1))
            Throw(ZDB_E_FIELD_ACCESS, col.qualifier + "." + col.column + " " + At(col.pos));
        return b;
    }

    void Expand(const BoundColumn& b) {
        if (b.field && b.field->isPart()) src_->tables[static_cast<size_t>(b.table)].expand = true;
    }

    void BindColumns() {
        for (const auto& f : sel_.fields) {
            OutColumn c;
            c.kind = f.kind;
            switch (f.kind) {
            case ccl::FieldEntry::Kind::Literal:
                c.literal = f.literal;
                c.name = f.literal;
                break;
            case ccl::FieldEntry::Kind::Column:
                c.column = ResolveColumn(f.column);
                Expand(c.column);
                c.name = c.column.rowId ? "R" : c.column.field->name;
                c.type = c.column.rowId ? ZDB_TYPE_INTEGER : c.column.field->type;
                break;
            case ccl::FieldEntry::Kind::Aggregate:
                c.aggregate = f.aggregate;
                c.distinct = f.distinct;
                c.star = f.star;
                if (!f.star) {
                    c.column = ResolveColumn(f.column);
                    Expand(c.column);
                    int32_t argType = c.column.rowId ? ZDB_TYPE_INTEGER : c.column.field->type;
                    if ((argType == ZDB_TYPE_TEXT || argType == ZDB_TYPE_STRING) &&
                        f.aggregate != ccl::Aggregate::Count)
                        Throw(ZDB_E_ARGUMENT, f.column.qualifier + "." + f.column.column + " " + At(f.pos) +
                                                  ": TEXT and STRING fields can only be counted");
                    c.name = c.column.rowId ? "R" : c.column.field->name;
                    switch (f.aggregate) {
                    case ccl::Aggregate::Count:
                        c.type = ZDB_TYPE_INTEGER;
                        break;
                    case ccl::Aggregate::Sum:
                        c.type = argType == ZDB_TYPE_INTEGER ? ZDB_TYPE_INTEGER : ZDB_TYPE_NUMBER;
                        break;
                    case ccl::Aggregate::Avg:
                        c.type = ZDB_TYPE_NUMBER;
                        break;
                    default:
                        c.type = argType;
                        break;
                    }
                } else {
                    c.type = ZDB_TYPE_INTEGER;
                }
                break;
            }
            src_->columns.push_back(std::move(c));
        }
        for (const auto& j : sel_.joins) {
            joinCols_.emplace_back(ResolveColumn(j.left), ResolveColumn(j.right));
            Expand(joinCols_.back().first);
            Expand(joinCols_.back().second);
            if (joinCols_.back().first.table == joinCols_.back().second.table)
                Throw(ZDB_E_ARGUMENT, "the join " + At(j.pos) + " compares two columns of one table");
            joinMore_.emplace_back();
            for (const auto& term : j.more) {
                JoinPair pair{ResolveColumn(term.left), term.op, ResolveColumn(term.right)};
                Expand(pair.left);
                Expand(pair.right);
                if (pair.left.table == pair.right.table)
                    Throw(ZDB_E_ARGUMENT, "the join " + At(term.pos) + " compares two columns of one table");
                joinMore_.back().push_back(pair);
            }
        }
        for (const auto& g : sel_.group) {
            groupCols_.push_back(ResolveColumn(g));
            Expand(groupCols_.back());
        }
        for (const auto& k : sel_.sort) {
            if (k.position > 0) {
                if (static_cast<size_t>(k.position) > src_->columns.size())
                    Throw(ZDB_E_CCL_SYNTAX, At(k.pos) + ": SORT position " + std::to_string(k.position) +
                                                " is past the FIELD list");
                sortCols_.emplace_back();
            } else {
                sortCols_.push_back(ResolveColumn(k.column));
                Expand(sortCols_.back());
            }
        }
    }

    std::vector<std::pair<BoundColumn, BoundColumn>> joinCols_;
    // One comparison of two columns after the first of a join.
    struct JoinPair {
        BoundColumn left;
        ccl::Op op = ccl::Op::Eq;
        BoundColumn right;
    };
    std::vector<std::vector<JoinPair>> joinMore_; // per join
    std::vector<BoundColumn> groupCols_;
    std::vector<BoundColumn> sortCols_;

    // ---- sorted walks ------------------------------------------------------------------------------

    // The column sort key k orders by; false for a literal's position, which orders nothing.
    bool SortColumn(size_t k, BoundColumn& out) const {
        const ccl::SortKey& key = sel_.sort[k];
        if (key.position == 0) {
            out = sortCols_[k];
            return true;
        }
        const OutColumn& c = src_->columns[static_cast<size_t>(key.position - 1)];
        if (c.kind != ccl::FieldEntry::Kind::Column) return false;
        out = c.column;
        return true;
    }

    // Whether the rows can come from a walk of the first sort key's index: one table giving one row per
    // record, no grouping or DISTINCT, and a first key on a head field whose items all have a key.
    bool WalkPlan(SortWalkPlan& plan) const {
        if (sel_.sort.empty() || T() != 1 || !sel_.joins.empty() || !sel_.group.empty() || sel_.distinct)
            return false;
        for (const auto& c : src_->columns)
            if (c.kind == ccl::FieldEntry::Kind::Aggregate) return false;
        const BoundTable& table = src_->tables[0];
        BoundColumn first;
        if (table.expand || !SortColumn(0, first) || first.rowId || !first.field || first.field->isPart() ||
            first.field->type == ZDB_TYPE_TEXT || first.field->type == ZDB_TYPE_STRING)
            return false;
        plan.base = table.base;
        plan.field = first.field;
        plan.pos = first.subfield > 0 ? first.subfield : 1;
        plan.descending = sel_.sort[0].descending;
        for (size_t k = 1; k < sel_.sort.size(); ++k) {
            SortTie tie;
            if (!SortColumn(k, tie.column)) continue; // a literal orders nothing
            tie.descending = sel_.sort[k].descending;
            plan.ties.push_back(tie);
        }
        return true;
    }

    // ---- WHERE -------------------------------------------------------------------------------------

    // Binds every term of e to its table and keeps what read(term, column, result) reads for it.
    template <class Read> void EvalTerms(const ccl::Expr& e, Read&& read) {
        if (e.kind != ccl::Expr::Kind::Term) {
            EvalTerms(*e.left, read);
            EvalTerms(*e.right, read);
            return;
        }
        BoundColumn b = ResolveColumn(e.term.column);
        BoundTerm bt;
        bt.table = b.table;
        read(e, b, bt.result);
        terms_.emplace(&e, std::move(bt));
    }

    void EvalWhereTerms() {
        if (!sel_.where) return;
        NarrowTables();
        EvalTerms(*sel_.where, [&](const ccl::Expr& e, const BoundColumn& b, TermResult& result) {
            // A term the key index showed to hold for every record, or for none, reads no hits: it holds
            // where there are no hits of "no value" (everywhere), or nowhere.
            auto known = termReach_.find(&e);
            if (known != termReach_.end() && known->second == TermReach::All) {
                result.mode = TermResult::Mode::Empty;
                everyRecord_.insert(&e);
            } else if (known == termReach_.end() || known->second != TermReach::None) {
                const BaseMeta& base = *src_->tables[static_cast<size_t>(b.table)].base;
                const auto found = narrowings_.find(b.table);
                Narrowing* narrowed = found == narrowings_.end() ? nullptr : &found->second;
                if (narrowed && narrowed->read.count(&e)) {
                    result = std::move(narrowed->read.extract(&e).mapped());
                } else if (!narrowed || !narrowed->narrowed || narrowed->whole.count(&e)) {
                    result = EvalTerm(cx_, base, b.field, e.term);
                } else if (auto made = narrowed->made.find(&e); made != narrowed->made.end()) {
                    result = std::move(made->second);
                } else {
                    result = EvalTermWithin(cx_, base, b.field, e.term, narrowed->within);
                }
            }
        });
    }

    // The terms of the joins' own conditions, each read once against storage like a WHERE term (no
    // narrowing: they decide matches of rows, not which records a table gives).
    void EvalJoinTerms() {
        for (const auto& j : sel_.joins)
            if (j.filter)
                EvalTerms(*j.filter, [&](const ccl::Expr& e, const BoundColumn& b, TermResult& result) {
                    result = EvalTerm(cx_, *src_->tables[static_cast<size_t>(b.table)].base, b.field, e.term);
                });
    }

    // The terms whose reach WhereReach learnt from the key index, and those that hold for every record.
    std::unordered_map<const ccl::Expr*, TermReach> termReach_;
    std::unordered_set<const ccl::Expr*> everyRecord_;
    // Per table, the records its narrowest conjunct terms leave, or only the terms its weighing read
    // already (tables whose terms narrow nothing and were not read absent).
    std::map<int, Narrowing> narrowings_;

    // Narrows each table that the WHERE names in several terms to the records of its narrowest conjunct
    // terms. The terms are resolved in their order up to the first that may refuse the order, and only
    // those are weighed (not those whose reach the key index told already), so that the evaluation after
    // meets every refusal where it did before.
    void NarrowTables() {
        std::vector<const ccl::Expr*> list;
        Conjuncts(*sel_.where, list);
        const std::unordered_set<const ccl::Expr*> conjuncts(list.begin(), list.end());
        std::map<int, std::vector<ConjunctTerm>> terms;
        std::map<int, size_t> seen;
        bool open = true;
        std::function<void(const ccl::Expr&)> walk = [&](const ccl::Expr& e) {
            if (e.kind != ccl::Expr::Kind::Term) {
                walk(*e.left);
                walk(*e.right);
                return;
            }
            if (!open) return;
            BoundColumn b = ResolveColumn(e.term.column);
            ++seen[b.table];
            if (TermCanRefuse(b.field, e.term))
                open = false;
            else if (conjuncts.count(&e) && !termReach_.count(&e))
                terms[b.table].push_back(ConjunctTerm{&e, b.field});
        };
        walk(*sel_.where);
        for (auto& [table, list] : terms) {
            if (seen[table] < 2) continue;
            Narrowing n = Narrow(cx_, *src_->tables[static_cast<size_t>(table)].base, list);
            if (n.narrowed || !n.read.empty()) narrowings_.emplace(table, std::move(n));
        }
    }

    // Whether the WHERE condition of a one-table select holds for every record, for none or for some, as
    // the key indexes tell without reading hits; Unknown unless they can tell it for every term. The terms
    // are put to the index in their order up to the first it cannot tell about (termReach_), so that the
    // evaluation of the others meets what would refuse the order in the same order as without this.
    TermReach WhereReach() {
        bool told = true;
        std::function<void(const ccl::Expr&)> put = [&](const ccl::Expr& e) {
            if (!told) return;
            if (e.kind != ccl::Expr::Kind::Term) {
                put(*e.left);
                put(*e.right);
                return;
            }
            BoundColumn b = ResolveColumn(e.term.column);
            TermReach r = ReachOfTerm(cx_, *src_->tables[static_cast<size_t>(b.table)].base, b.field, e.term);
            if (r == TermReach::Unknown)
                told = false;
            else
                termReach_.emplace(&e, r);
        };
        put(*sel_.where);
        if (!told) return TermReach::Unknown;
        std::function<TermReach(const ccl::Expr&)> combine = [&](const ccl::Expr& e) {
            if (e.kind == ccl::Expr::Kind::Term) return termReach_.at(&e);
            TermReach a = combine(*e.left), b = combine(*e.right);
            switch (e.kind) {
            case ccl::Expr::Kind::And:
                return a == TermReach::None || b == TermReach::None ? TermReach::None
                       : a == TermReach::All && b == TermReach::All ? TermReach::All
                                                                    : TermReach::Some;
            case ccl::Expr::Kind::Or:
                return a == TermReach::All || b == TermReach::All     ? TermReach::All
                       : a == TermReach::None && b == TermReach::None ? TermReach::None
                                                                      : TermReach::Some;
            case ccl::Expr::Kind::Not: // a without b
                return a == TermReach::None || b == TermReach::All   ? TermReach::None
                       : a == TermReach::All && b == TermReach::None ? TermReach::All
                                                                     : TermReach::Some;
            case ccl::Expr::Kind::Term:
                break;
            }
            return TermReach::Some;
        };
        return combine(*sel_.where);
    }

    // Records of each table that any row satisfying e must use (absent: no restriction). A term's own hits
    // are referred to, not copied (a term of a broad AND holds up to every record of its table, and the
    // copies cost more than intersecting them); what an AND or an OR makes of them is held.
    struct Rids {
        const std::vector<int32_t>* of = nullptr; // a term's hits (terms_ outlives the restriction)
        std::vector<int32_t> made;
        const std::vector<int32_t>& get() const { return of ? *of : made; }
    };
    using Restriction = std::map<int, Rids>;

    Restriction Restrict(const ccl::Expr& e) {
        Restriction r;
        switch (e.kind) {
        case ccl::Expr::Kind::Term: {
            const BoundTerm& bt = terms_.at(&e);
            if (bt.result.mode != TermResult::Mode::Empty) r[bt.table].of = &bt.result.hits.rids;
            return r;
        }
        case ccl::Expr::Kind::Not:
            return Restrict(*e.left);
        case ccl::Expr::Kind::And: {
            Restriction a = Restrict(*e.left), b = Restrict(*e.right);
            for (auto& [t, rids] : b) {
                auto it = a.find(t);
                if (it == a.end()) {
                    a[t] = std::move(rids);
                } else {
                    const std::vector<int32_t>& x = it->second.get();
                    const std::vector<int32_t>& y = rids.get();
                    std::vector<int32_t> both;
                    both.reserve(std::min(x.size(), y.size()));
                    std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(both));
                    it->second.of = nullptr;
                    it->second.made = std::move(both);
                }
            }
            return a;
        }
        case ccl::Expr::Kind::Or: {
            Restriction a = Restrict(*e.left), b = Restrict(*e.right);
            for (auto& [t, rids] : a) {
                auto it = b.find(t);
                if (it == b.end()) continue;
                const std::vector<int32_t>& x = rids.get();
                const std::vector<int32_t>& y = it->second.get();
                std::vector<int32_t> either;
                either.reserve(std::max(x.size(), y.size()));
                std::set_union(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(either));
                r[t].made = std::move(either);
            }
            return r;
        }
        }
        return r;
    }

    bool Holds(const ccl::Expr& e, const int32_t* tuple) {
        switch (e.kind) {
        case ccl::Expr::Kind::And:
            return Holds(*e.left, tuple) && Holds(*e.right, tuple);
        case ccl::Expr::Kind::Or:
            return Holds(*e.left, tuple) || Holds(*e.right, tuple);
        case ccl::Expr::Kind::Not:
            return Holds(*e.left, tuple) && !Holds(*e.right, tuple);
        case ccl::Expr::Kind::Term:
            break;
        }
        const BoundTerm& bt = terms_.at(&e);
        size_t t = static_cast<size_t>(bt.table);
        int32_t part = src_->tables[t].expand ? tuple[t * 2 + 1] : -1;
        return TermMatches(bt.result, tuple[t * 2], part);
    }

    // ---- rows --------------------------------------------------------------------------------------

    // The restrictions the WHERE condition puts on each table; the candidate rows of a table are made
    // when a step needs them (a table reached by probing its key index never needs them all).
    void CandidateRows() {
        if (sel_.where)
            for (auto& [t, rids] : Restrict(*sel_.where))
                restriction_[t] = rids.of ? *rids.of : std::move(rids.made);
        rows_.resize(T());
        made_.assign(T(), 0);
    }

    // The records of table t the WHERE condition leaves (nullptr: no restriction).
    const std::vector<int32_t>* RestrictionOf(size_t t) const {
        auto it = restriction_.find(static_cast<int>(t));
        return it == restriction_.end() ? nullptr : &it->second;
    }

    const std::vector<std::pair<int32_t, int32_t>>& RowsOf(size_t t) {
        if (made_[t]) return rows_[t];
        made_[t] = 1;
        const BoundTable& table = src_->tables[t];
        const std::vector<int32_t>* only = RestrictionOf(t);
        auto& out = rows_[t];
        if (!table.expand) {
            if (only) {
                // Hits come from stored items, so their records exist.
                for (int32_t rid : *only)
                    out.emplace_back(rid, 0);
            } else {
                for (int32_t rid : AllRecords(s_, *table.base))
                    out.emplace_back(rid, 0);
            }
            return out;
        }
        auto q = s_.db->query("SELECT rid, parts FROM records WHERE base_id = ?1 ORDER BY rid");
        q->bind(1, table.base->id);
        while (q->step()) {
            Step(s_);
            int32_t rid = static_cast<int32_t>(q->int64(0));
            if (only && !std::binary_search(only->begin(), only->end(), rid)) continue;
            int32_t parts = static_cast<int32_t>(q->int64(1));
            if (parts <= 0) out.emplace_back(rid, 0);
            for (int32_t p = 1; p <= parts; ++p)
                out.emplace_back(rid, p);
        }
        return out;
    }

    // ---- conditions of one table, before the join ----------------------------------------------------

    // The table every term of e names, or -1 when its terms name several.
    int TableOf(const ccl::Expr& e) const {
        if (e.kind == ccl::Expr::Kind::Term) return terms_.at(&e).table;
        int a = TableOf(*e.left), b = TableOf(*e.right);
        return a == b ? a : -1;
    }

    // Whether any join keeps rows without a partner: its tables may then have an empty side.
    bool HasOuterJoin() const {
        for (const auto& j : sel_.joins)
            if (j.kind != ccl::Join::Kind::Inner) return true;
        return false;
    }

    // A part of a condition that every row must meet and that names one table only (negated: must fail).
    struct Piece {
        const ccl::Expr* e = nullptr;
        bool negated = false;
    };

    // The parts of e, a condition every row must meet, that name one table each: e itself, or what its
    // AND and the two sides of its NOT (the left as it is, the right negated) give.
    void Pieces(const ccl::Expr& e, std::vector<std::vector<Piece>>& out) const {
        int t = TableOf(e);
        if (t >= 0) {
            out[static_cast<size_t>(t)].push_back(Piece{&e, false});
            return;
        }
        switch (e.kind) {
        case ccl::Expr::Kind::And:
            Pieces(*e.left, out);
            Pieces(*e.right, out);
            return;
        case ccl::Expr::Kind::Not:
            Pieces(*e.left, out);
            if (int r = TableOf(*e.right); r >= 0)
                out[static_cast<size_t>(r)].push_back(Piece{e.right.get(), true});
            return;
        case ccl::Expr::Kind::Or:
        case ccl::Expr::Kind::Term:
            return;
        }
    }

    // Applies the parts of the conditions that name one table to that table's rows before any pair is
    // made, so that a join pairs only the rows they keep. Every part stays in its condition and is judged
    // again on the joined rows, so a part taken here only saves work: it is taken when no row it fails
    // could be part of the answer. That is every part of the WHERE when all joins are inner (a joined row
    // holds a real row of each table), and with outer joins only the parts that fail on a table's empty
    // side (a row left without a partner then fails the WHERE as the pairs it lost did). The conditions of
    // the joins themselves decide pairs of outer joins and are taken only when every join is inner.
    void PushDown() {
        if (T() < 2) return;
        const bool outer = HasOuterJoin();
        std::vector<std::vector<Piece>> pieces(T());
        if (sel_.where) Pieces(*sel_.where, pieces);
        if (!outer)
            for (const auto& j : sel_.joins)
                if (j.filter) Pieces(*j.filter, pieces);
        std::vector<int32_t> tuple(T() * 2, 0);
        for (size_t t = 0; t < T(); ++t) {
            auto& list = pieces[t];
            if (outer)
                list.erase(
                    std::remove_if(list.begin(), list.end(),
                                   [&](const Piece& p) { return Holds(*p.e, tuple.data()) != p.negated; }),
                    list.end());
            if (list.empty()) continue;
            RowsOf(t);
            auto& rows = rows_[t];
            size_t kept = 0;
            for (const auto& row : rows) {
                Step(s_);
                tuple[t * 2] = row.first;
                tuple[t * 2 + 1] = row.second;
                bool holds = true;
                for (const auto& p : list)
                    if (Holds(*p.e, tuple.data()) == p.negated) {
                        holds = false;
                        break;
                    }
                if (holds) rows[kept++] = row;
            }
            rows.resize(kept);
            tuple[t * 2] = tuple[t * 2 + 1] = 0;
            // The records kept restrict the table wherever it is read without its rows (a lookup by key).
            std::vector<int32_t>& only = restriction_[static_cast<int>(t)];
            only.clear();
            for (const auto& row : rows)
                if (only.empty() || only.back() != row.first) only.push_back(row.first);
        }
    }

    // Whether the joined rows are sure to be none before any pair is made: some table has no row left
    // and every join is inner.
    bool NoRowsAtAll() {
        if (HasOuterJoin()) return false;
        for (size_t t = 0; t < T(); ++t) {
            const std::vector<int32_t>* only = RestrictionOf(t);
            if (made_[t] ? rows_[t].empty() : (only && only->empty()) || Records(t) == 0) return true;
        }
        return false;
    }

    // ---- joins -------------------------------------------------------------------------------------

    // How the two columns of a join compare: as numbers when either is a numeric field, else as keys.
    static bool NumericJoin(const BoundColumn& a, const BoundColumn& b) {
        auto numeric = [](const BoundColumn& c) {
            return c.rowId || c.field->type == ZDB_TYPE_INTEGER || c.field->type == ZDB_TYPE_NUMBER;
        };
        return numeric(a) || numeric(b);
    }

    // The join keys of column col for the (rid, part) of its table.
    class JoinKeys {
    public:
        JoinKeys(Session& s, const BoundTable& table, const BoundColumn& col, bool numeric,
                 const std::vector<int32_t>& rids, int32_t recordCount)
            : s_(s), table_(table), col_(col), numeric_(numeric) {
            if (!col.rowId) map_ = LoadItems(s, *table.base, *col.field, rids, recordCount);
        }

        void Get(int32_t rid, int32_t part, std::vector<Key>& out) const {
            out.clear();
            if (rid == 0) return;
            if (col_.rowId) {
                Key k;
                k.kind = Key::Kind::Number;
                k.number = rid;
                out.push_back(k);
                return;
            }
            int32_t p = col_.field->isPart() ? (table_.expand ? part : 1) : 0;
            auto it = map_.find(RowKey(rid, p));
            if (it == map_.end()) return;
            for (const auto& v : it->second) {
                Key k = KeyOf(col_.field->type, v, s_.charset);
                if (numeric_) {
                    if (k.kind != Key::Kind::Number) {
                        Key n = KeyOf(ZDB_TYPE_NUMBER, v, s_.charset);
                        if (n.kind != Key::Kind::Number) continue; // not a number: never equal to one
                        k = n;
                    }
                } else if (k.kind == Key::Kind::Number) {
                    k.kind = Key::Kind::Text;
                    k.text = FoldKey(v, s_.charset);
                }
                out.push_back(std::move(k));
            }
        }

    private:
        Session& s_;
        const BoundTable& table_;
        const BoundColumn& col_;
        bool numeric_;
        ItemMap map_;
    };

    static bool Compare(const Key& a, ccl::Op op, const Key& b) {
        int c = CompareKeys(a, b);
        switch (op) {
        case ccl::Op::Eq:
            return c == 0;
        case ccl::Op::Ne:
            return c != 0;
        case ccl::Op::Lt:
            return c < 0;
        case ccl::Op::Gt:
            return c > 0;
        case ccl::Op::Le:
            return c <= 0;
        case ccl::Op::Ge:
            return c >= 0;
        }
        return false;
    }

    std::vector<int32_t> RidsInTuples(size_t table) const {
        std::vector<int32_t> rids;
        size_t stride = T() * 2;
        for (size_t i = 0; i < tuples_.size(); i += stride)
            if (tuples_[i + table * 2]) rids.push_back(tuples_[i + table * 2]);
        std::sort(rids.begin(), rids.end());
        rids.erase(std::unique(rids.begin(), rids.end()), rids.end());
        return rids;
    }

    std::vector<int32_t> RidsOfRows(size_t table) {
        std::vector<int32_t> rids;
        for (const auto& r : RowsOf(table))
            rids.push_back(r.first);
        rids.erase(std::unique(rids.begin(), rids.end()), rids.end());
        return rids;
    }

    void AppendTuple(std::vector<int32_t>& out, const int32_t* tuple, size_t table, int32_t rid,
                     int32_t part) {
        Step(s_);
        size_t stride = T() * 2;
        size_t at = out.size();
        if (at / stride >= kMaxSelectRows)
            Throw(ZDB_E_SEARCH_LIMIT,
                  "the tables give more than " + std::to_string(kMaxSelectRows) + " rows");
        if (tuple)
            out.insert(out.end(), tuple, tuple + stride);
        else
            out.resize(out.size() + stride, 0);
        out[at + table * 2] = rid;
        out[at + table * 2 + 1] = part;
    }

    // Whether column cy can be looked up in its key index for the keys of a join: a head field of a table
    // with one row per record, whose stored keys compare as the join compares (numbers with numbers,
    // texts with texts).
    bool Probeable(const BoundColumn& cy, bool numeric) const {
        if (cy.rowId || !cy.field || cy.field->isPart() || src_->tables[static_cast<size_t>(cy.table)].expand)
            return false;
        int32_t type = cy.field->type;
        if (type == ZDB_TYPE_TEXT || type == ZDB_TYPE_STRING) return false;
        bool numericField = type == ZDB_TYPE_INTEGER || type == ZDB_TYPE_NUMBER;
        return numeric == numericField;
    }

    // An equality join whose joined side holds few distinct keys looks each key up in the key index of
    // table y instead of reading every row of y. False (nothing done) when y's rows are cheaper to read.
    bool ProbeJoin(const BoundColumn& cxCol, const BoundColumn& cyCol, bool numeric, bool keepOld) {
        size_t x = static_cast<size_t>(cxCol.table), y = static_cast<size_t>(cyCol.table);
        size_t stride = T() * 2;
        JoinKeys kx(s_, src_->tables[x], cxCol, numeric, RidsInTuples(x), Records(x));
        std::vector<std::vector<Key>> keys(tuples_.size() / stride);
        std::vector<const Key*> distinct;
        for (size_t i = 0; i < keys.size(); ++i) {
            const int32_t* tuple = tuples_.data() + i * stride;
            kx.Get(tuple[x * 2], tuple[x * 2 + 1], keys[i]);
            for (const Key& k : keys[i])
                if (k.kind != Key::Kind::Null) distinct.push_back(&k);
        }
        std::sort(distinct.begin(), distinct.end(),
                  [](const Key* a, const Key* b) { return CompareKeys(*a, *b) < 0; });
        distinct.erase(std::unique(distinct.begin(), distinct.end(),
                                   [](const Key* a, const Key* b) { return *a == *b; }),
                       distinct.end());
        if (distinct.size() * kProbeCost > static_cast<size_t>(Records(y))) return false;
        const std::vector<int32_t>* only = RestrictionOf(y);
        const BaseMeta& base = *src_->tables[y].base;
        // The records of y holding each key, ascending.
        std::map<const Key*, std::vector<int32_t>> partners;
        for (const Key* k : distinct) {
            Step(s_);
            auto q =
                s_.db->query(numeric ? "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey = ?3"
                                     : "SELECT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey = ?3");
            q->bind(1, base.id).bind(2, cyCol.field->number);
            if (numeric)
                q->bind(3, k->number);
            else
                q->bindText(3, k->text);
            auto& list = partners[k];
            while (q->step()) {
                int32_t rid = static_cast<int32_t>(q->int64(0));
                if (!only || std::binary_search(only->begin(), only->end(), rid)) list.push_back(rid);
            }
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
        auto lookup = [&](const Key& k) -> const std::vector<int32_t>* {
            auto it = std::lower_bound(distinct.begin(), distinct.end(), &k,
                                       [](const Key* a, const Key* b) { return CompareKeys(*a, *b) < 0; });
            return it != distinct.end() && **it == k ? &partners[*it] : nullptr;
        };
        std::vector<int32_t> out, matches;
        for (size_t i = 0; i < keys.size(); ++i) {
            const int32_t* tuple = tuples_.data() + i * stride;
            matches.clear();
            for (const Key& k : keys[i])
                if (const auto* list = k.kind == Key::Kind::Null ? nullptr : lookup(k))
                    matches.insert(matches.end(), list->begin(), list->end());
            std::sort(matches.begin(), matches.end());
            matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
            for (int32_t rid : matches)
                AppendTuple(out, tuple, y, rid, 0);
            if (matches.empty() && keepOld) AppendTuple(out, tuple, y, 0, 0);
        }
        tuples_ = std::move(out);
        return true;
    }

    // The further comparisons and the condition of one join, judged on a row with the new table's row in
    // it: the join's rows are those that meet its first comparison and all of these.
    class JoinExtras {
    public:
        JoinExtras(SelectRunner& r, size_t join, size_t newTable) : r_(r), join_(join) {
            const auto& more = r.joinMore_[join];
            for (const auto& pair : more) {
                auto rids = [&](const BoundColumn& c) {
                    size_t t = static_cast<size_t>(c.table);
                    return t == newTable ? r.RidsOfRows(t) : r.RidsInTuples(t);
                };
                bool numeric = NumericJoin(pair.left, pair.right);
                size_t lt = static_cast<size_t>(pair.left.table), rt = static_cast<size_t>(pair.right.table);
                keys_.push_back(std::make_unique<JoinKeys>(r.s_, r.src_->tables[lt], pair.left, numeric,
                                                           rids(pair.left), r.Records(lt)));
                keys_.push_back(std::make_unique<JoinKeys>(r.s_, r.src_->tables[rt], pair.right, numeric,
                                                           rids(pair.right), r.Records(rt)));
            }
        }

        bool Empty() const { return keys_.empty() && !r_.sel_.joins[join_].filter; }

        // Whether the row tuple (every table's rid and part) meets the further comparisons and the
        // condition.
        bool Hold(const int32_t* tuple) {
            const auto& more = r_.joinMore_[join_];
            for (size_t i = 0; i < more.size(); ++i) {
                size_t a = static_cast<size_t>(more[i].left.table),
                       b = static_cast<size_t>(more[i].right.table);
                keys_[i * 2]->Get(tuple[a * 2], tuple[a * 2 + 1], ka_);
                keys_[i * 2 + 1]->Get(tuple[b * 2], tuple[b * 2 + 1], kb_);
                bool any = false;
                for (const auto& p : ka_) {
                    for (const auto& q : kb_)
                        if (Compare(p, more[i].op, q)) {
                            any = true;
                            break;
                        }
                    if (any) break;
                }
                if (!any) return false;
            }
            const auto& filter = r_.sel_.joins[join_].filter;
            return !filter || r_.Holds(*filter, tuple);
        }

    private:
        SelectRunner& r_;
        size_t join_;
        std::vector<std::unique_ptr<JoinKeys>> keys_;
        std::vector<Key> ka_, kb_;
    };

    // Adds table y to the rows through a join with column cx of a joined table and column cy of y; the
    // join's further comparisons and condition (extras, may be null) decide with it which rows match.
    void Extend(const BoundColumn& cxCol, const BoundColumn& cyCol, ccl::Op op, bool xIsLeft, bool keepOld,
                bool keepNew, JoinExtras* extras = nullptr) {
        size_t x = static_cast<size_t>(cxCol.table), y = static_cast<size_t>(cyCol.table);
        // No joined row: only the rows of y kept without a partner can come out.
        if (tuples_.empty() && !keepNew) return;
        bool numeric = NumericJoin(cxCol, cyCol);
        if (extras && extras->Empty()) extras = nullptr;
        if (op == ccl::Op::Eq && !keepNew && !extras && Probeable(cyCol, numeric) &&
            ProbeJoin(cxCol, cyCol, numeric, keepOld))
            return;
        JoinKeys kx(s_, src_->tables[x], cxCol, numeric, RidsInTuples(x), Records(x));
        JoinKeys ky(s_, src_->tables[y], cyCol, numeric, RidsOfRows(y), Records(y));
        const auto& rowsY = rows_[y];
        std::vector<std::vector<Key>> keysY(rowsY.size());
        for (size_t i = 0; i < rowsY.size(); ++i) {
            Step(s_);
            ky.Get(rowsY[i].first, rowsY[i].second, keysY[i]);
        }
        std::vector<char> matchedY(rowsY.size(), 0);
        std::vector<int32_t> out;
        size_t stride = T() * 2;
        std::vector<Key> keys;
        std::vector<size_t> matches;
        std::vector<int32_t> trial;
        // Equality joins look partners up by key.
        std::map<std::string, std::vector<size_t>> textIndex;
        std::unordered_map<double, std::vector<size_t>> numberIndex;
        if (op != ccl::Op::Eq &&
            static_cast<double>(tuples_.size() / stride) * static_cast<double>(rowsY.size()) >
                kMaxJoinComparisons)
            Throw(ZDB_E_SEARCH_LIMIT,
                  "the join " + std::string(ccl::OpText(op)) + " would compare more than " +
                      std::to_string(static_cast<int64_t>(kMaxJoinComparisons)) + " pairs");
        if (op == ccl::Op::Eq) {
            for (size_t i = 0; i < rowsY.size(); ++i)
                for (const auto& k : keysY[i]) {
                    if (k.kind == Key::Kind::Number)
                        numberIndex[k.number == 0 ? 0.0 : k.number].push_back(i);
                    else if (k.kind == Key::Kind::Text)
                        textIndex[k.text].push_back(i);
                }
        }
        for (size_t at = 0; at < tuples_.size(); at += stride) {
            Step(s_);
            const int32_t* tuple = tuples_.data() + at;
            kx.Get(tuple[x * 2], tuple[x * 2 + 1], keys);
            matches.clear();
            if (op == ccl::Op::Eq) {
                for (const auto& k : keys) {
                    const std::vector<size_t>* list = nullptr;
                    if (k.kind == Key::Kind::Number) {
                        auto it = numberIndex.find(k.number == 0 ? 0.0 : k.number);
                        if (it != numberIndex.end()) list = &it->second;
                    } else if (k.kind == Key::Kind::Text) {
                        auto it = textIndex.find(k.text);
                        if (it != textIndex.end()) list = &it->second;
                    }
                    if (list) matches.insert(matches.end(), list->begin(), list->end());
                }
                std::sort(matches.begin(), matches.end());
                matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
            } else if (!keys.empty()) {
                for (size_t i = 0; i < rowsY.size(); ++i) {
                    Step(s_);
                    bool any = false;
                    for (const auto& a : keys) {
                        for (const auto& b : keysY[i])
                            if (xIsLeft ? Compare(a, op, b) : Compare(b, op, a)) {
                                any = true;
                                break;
                            }
                        if (any) break;
                    }
                    if (any) matches.push_back(i);
                }
            }
            bool matched = false;
            for (size_t i : matches) {
                if (extras) {
                    trial.assign(tuple, tuple + stride);
                    trial[y * 2] = rowsY[i].first;
                    trial[y * 2 + 1] = rowsY[i].second;
                    if (!extras->Hold(trial.data())) continue;
                }
                AppendTuple(out, tuple, y, rowsY[i].first, rowsY[i].second);
                matchedY[i] = 1;
                matched = true;
            }
            if (!matched && keepOld) AppendTuple(out, tuple, y, 0, 0);
        }
        if (keepNew)
            for (size_t i = 0; i < rowsY.size(); ++i)
                if (!matchedY[i]) AppendTuple(out, nullptr, y, rowsY[i].first, rowsY[i].second);
        tuples_ = std::move(out);
    }

    // A join between two tables that are both joined already keeps the rows that satisfy it (and its
    // further comparisons and condition, extras, may be null).
    void FilterJoin(const BoundColumn& l, const BoundColumn& r, ccl::Op op, JoinExtras* extras = nullptr) {
        if (tuples_.empty()) return;
        size_t a = static_cast<size_t>(l.table), b = static_cast<size_t>(r.table);
        bool numeric = NumericJoin(l, r);
        JoinKeys ka(s_, src_->tables[a], l, numeric, RidsInTuples(a), Records(a));
        JoinKeys kb(s_, src_->tables[b], r, numeric, RidsInTuples(b), Records(b));
        std::vector<int32_t> out;
        size_t stride = T() * 2;
        std::vector<Key> ks, kt;
        for (size_t at = 0; at < tuples_.size(); at += stride) {
            Step(s_);
            const int32_t* tuple = tuples_.data() + at;
            ka.Get(tuple[a * 2], tuple[a * 2 + 1], ks);
            kb.Get(tuple[b * 2], tuple[b * 2 + 1], kt);
            bool any = false;
            for (const auto& p : ks) {
                for (const auto& q : kt)
                    if (Compare(p, op, q)) {
                        any = true;
                        break;
                    }
                if (any) break;
            }
            if (any && extras && !extras->Empty()) any = extras->Hold(tuple);
            if (any) out.insert(out.end(), tuple, tuple + stride);
        }
        tuples_ = std::move(out);
    }

    void Cross(size_t y) {
        std::vector<int32_t> out;
        size_t stride = T() * 2;
        for (size_t at = 0; at < tuples_.size(); at += stride)
            for (const auto& r : RowsOf(y))
                AppendTuple(out, tuples_.data() + at, y, r.first, r.second);
        tuples_ = std::move(out);
    }

    // Whether the further comparisons of join k name only the tables joined already and newTable.
    bool Reachable(size_t k, const std::vector<char>& joined, size_t newTable) const {
        for (const auto& pair : joinMore_[k])
            for (size_t t : {static_cast<size_t>(pair.left.table), static_cast<size_t>(pair.right.table)})
                if (!joined[t] && t != newTable) return false;
        return true;
    }

    // Whether the condition of join k names only the tables joined already and newTable.
    bool FilterReachable(size_t k, const std::vector<char>& joined, size_t newTable) const {
        std::function<bool(const ccl::Expr&)> named = [&](const ccl::Expr& e) {
            if (e.kind != ccl::Expr::Kind::Term) return named(*e.left) && named(*e.right);
            size_t t = static_cast<size_t>(terms_.at(&e).table);
            return joined[t] || t == newTable;
        };
        return !sel_.joins[k].filter || named(*sel_.joins[k].filter);
    }

    // The table join k adds to the joined tables: T() when it joins two joined tables (it filters), and
    // -1 when it cannot be applied yet. Joins applied as given judge their condition when they are applied;
    // whole (the joins in an order of their cost) waits until every table it names is joined as well.
    ptrdiff_t Adds(size_t k, const std::vector<char>& joined, bool whole = false) const {
        const auto& [l, r] = joinCols_[k];
        size_t lt = static_cast<size_t>(l.table), rt = static_cast<size_t>(r.table);
        auto reachable = [&](size_t newTable) {
            return Reachable(k, joined, newTable) && (!whole || FilterReachable(k, joined, newTable));
        };
        if (joined[lt] && joined[rt] && reachable(lt)) return static_cast<ptrdiff_t>(T());
        if (joined[lt] && !joined[rt] && reachable(rt)) return static_cast<ptrdiff_t>(rt);
        if (joined[rt] && !joined[lt] && reachable(lt)) return static_cast<ptrdiff_t>(lt);
        return -1;
    }

    // Applies join k, which Adds shows can be applied, to the joined rows.
    void ApplyJoin(size_t k, std::vector<char>& joined) {
        const ccl::Join& j = sel_.joins[k];
        const auto& [l, r] = joinCols_[k];
        size_t lt = static_cast<size_t>(l.table), rt = static_cast<size_t>(r.table);
        if (joined[lt] && joined[rt]) {
            JoinExtras extras(*this, k, T());
            FilterJoin(l, r, j.op, &extras);
        } else if (joined[lt]) {
            // No joined row: a join adds rows only by keeping the new table's rows without a partner.
            if (!tuples_.empty() || j.kind == ccl::Join::Kind::Right) {
                JoinExtras extras(*this, k, rt);
                Extend(l, r, j.op, true, j.kind == ccl::Join::Kind::Left, j.kind == ccl::Join::Kind::Right,
                       &extras);
            }
            joined[rt] = 1;
        } else {
            if (!tuples_.empty() || j.kind == ccl::Join::Kind::Left) {
                JoinExtras extras(*this, k, lt);
                Extend(r, l, j.op, false, j.kind == ccl::Join::Kind::Right, j.kind == ccl::Join::Kind::Left,
                       &extras);
            }
            joined[lt] = 1;
        }
    }

    // The order in which the joins as given add the tables: from the first table, each time the first
    // join that can be applied, and when none can, every combination with the next table.
    std::vector<size_t> GivenOrder() const {
        std::vector<char> joined(T(), 0);
        joined[0] = 1;
        std::vector<size_t> order{0}, pending;
        for (size_t i = 0; i < sel_.joins.size(); ++i)
            pending.push_back(i);
        while (!pending.empty()) {
            bool applied = false;
            for (size_t k = 0; k < pending.size() && !applied; ++k) {
                ptrdiff_t added = Adds(pending[k], joined);
                if (added < 0) continue;
                if (static_cast<size_t>(added) < T()) {
                    joined[static_cast<size_t>(added)] = 1;
                    order.push_back(static_cast<size_t>(added));
                }
                pending.erase(pending.begin() + static_cast<ptrdiff_t>(k));
                applied = true;
            }
            if (!applied)
                for (size_t t = 0; t < T(); ++t)
                    if (!joined[t]) {
                        joined[t] = 1;
                        order.push_back(t);
                        break;
                    }
        }
        for (size_t t = 0; t < T(); ++t)
            if (!joined[t]) order.push_back(t);
        return order;
    }

    // Whether every join names only its own two tables, in its further comparisons and its condition too:
    // such joins can be applied in any order without waiting for a third table.
    bool JoinsNameTheirTablesOnly() const {
        std::vector<char> own(T(), 0);
        for (size_t k = 0; k < sel_.joins.size(); ++k) {
            std::fill(own.begin(), own.end(), 0);
            own[static_cast<size_t>(joinCols_[k].first.table)] = 1;
            own[static_cast<size_t>(joinCols_[k].second.table)] = 1;
            for (const auto& pair : joinMore_[k])
                if (!own[static_cast<size_t>(pair.left.table)] || !own[static_cast<size_t>(pair.right.table)])
                    return false;
            if (!FilterReachable(k, own, T())) return false;
        }
        return true;
    }

    void JoinTables() {
        if (NoRowsAtAll()) return;
        if (T() >= 3 && !HasOuterJoin() && JoinsNameTheirTablesOnly()) {
            JoinInnerByCost();
            return;
        }
        std::vector<char> joined(T(), 0);
        for (const auto& r : RowsOf(0))
            AppendTuple(tuples_, nullptr, 0, r.first, r.second);
        joined[0] = 1;
        std::vector<size_t> pending;
        for (size_t i = 0; i < sel_.joins.size(); ++i)
            pending.push_back(i);
        while (!pending.empty()) {
            bool applied = false;
            for (size_t k = 0; k < pending.size() && !applied; ++k) {
                if (Adds(pending[k], joined) < 0) continue;
                ApplyJoin(pending[k], joined);
                pending.erase(pending.begin() + static_cast<ptrdiff_t>(k));
                applied = true;
            }
            if (!applied) {
                // No pending join reaches the joined tables: add the next table as every combination.
                for (size_t t = 0; t < T(); ++t)
                    if (!joined[t]) {
                        Cross(t);
                        joined[t] = 1;
                        break;
                    }
            }
        }
        for (size_t t = 0; t < T(); ++t)
            if (!joined[t]) Cross(t);
    }

    // The rows of table t as far as they are known before joining: its rows when made, else its records
    // (those the WHERE leaves when it restricts them).
    size_t RowsEstimate(size_t t) {
        if (made_[t]) return rows_[t].size();
        if (const std::vector<int32_t>* only = RestrictionOf(t)) return only->size();
        return static_cast<size_t>(Records(t));
    }

    // Inner joins of three tables or more that name their own tables only, in an order of their cost (a
    // join's condition still waits for every table it names): the rows of inner joins are every
    // combination that meets every join, whatever order makes them, so the order is chosen to make few
    // pairs. It starts from the table with the fewest rows; then each time a join between two joined
    // tables (it only filters), else an equality join (pairs through keys) before any other comparison
    // (which tests every pair), the smaller new table first, else every combination with the smallest
    // table no join reaches. The rows are then put in the order the joins as given make them: ascending
    // by the rows of each table, in the order those add the tables.
    void JoinInnerByCost() {
        std::vector<size_t> estimate(T());
        size_t first = 0;
        for (size_t t = 0; t < T(); ++t) {
            estimate[t] = RowsEstimate(t);
            if (estimate[t] < estimate[first]) first = t;
        }
        std::vector<char> joined(T(), 0);
        for (const auto& r : RowsOf(first))
            AppendTuple(tuples_, nullptr, first, r.first, r.second);
        joined[first] = 1;
        std::vector<size_t> order{first}, pending;
        for (size_t i = 0; i < sel_.joins.size(); ++i)
            pending.push_back(i);
        size_t joinedCount = 1;
        while (joinedCount < T() || !pending.empty()) {
            ptrdiff_t best = -1;
            auto rank = [&](size_t k, size_t added) {
                // Lower is better: filters first, then equalities, then the smaller table.
                if (added == T()) return std::make_pair(0, size_t{0});
                return std::make_pair(sel_.joins[k].op == ccl::Op::Eq ? 1 : 2, estimate[added]);
            };
            std::pair<int, size_t> bestRank{3, 0};
            for (size_t k = 0; k < pending.size(); ++k) {
                ptrdiff_t added = Adds(pending[k], joined, true);
                if (added < 0) continue;
                auto r = rank(pending[k], static_cast<size_t>(added));
                if (best < 0 || r < bestRank) {
                    best = static_cast<ptrdiff_t>(k);
                    bestRank = r;
                }
            }
            if (best >= 0) {
                const size_t k = pending[static_cast<size_t>(best)];
                const ptrdiff_t added = Adds(k, joined, true);
                ApplyJoin(k, joined);
                if (static_cast<size_t>(added) < T()) {
                    order.push_back(static_cast<size_t>(added));
                    ++joinedCount;
                }
                pending.erase(pending.begin() + best);
                continue;
            }
            if (joinedCount == T()) break; // joins that can never be applied (as before, none is)
            size_t cross = T();
            for (size_t t = 0; t < T(); ++t)
                if (!joined[t] && (cross == T() || estimate[t] < estimate[cross])) cross = t;
            Cross(cross);
            joined[cross] = 1;
            order.push_back(cross);
            ++joinedCount;
        }
        const std::vector<size_t> given = GivenOrder();
        if (order == given || tuples_.empty()) return;
        const size_t stride = T() * 2;
        const size_t n = tuples_.size() / stride;
        std::vector<size_t> index(n);
        for (size_t i = 0; i < n; ++i)
            index[i] = i;
        std::sort(index.begin(), index.end(), [&](size_t a, size_t b) {
            const int32_t* x = tuples_.data() + a * stride;
            const int32_t* y = tuples_.data() + b * stride;
            for (size_t t : given) {
                if (x[t * 2] != y[t * 2]) return x[t * 2] < y[t * 2];
                if (x[t * 2 + 1] != y[t * 2 + 1]) return x[t * 2 + 1] < y[t * 2 + 1];
            }
            return false;
        });
        std::vector<int32_t> sorted;
        sorted.reserve(tuples_.size());
        for (size_t i : index) {
            Step(s_);
            sorted.insert(sorted.end(), tuples_.begin() + static_cast<ptrdiff_t>(i * stride),
                          tuples_.begin() + static_cast<ptrdiff_t>((i + 1) * stride));
        }
        tuples_ = std::move(sorted);
    }

    // Whether the restriction of a one-table select is exactly what e accepts: terms that match their
    // hits (record by record), joined by AND and OR. Its rows then need no test.
    bool Exact(const ccl::Expr& e) const {
        switch (e.kind) {
        case ccl::Expr::Kind::And:
        case ccl::Expr::Kind::Or:
            return Exact(*e.left) && Exact(*e.right);
        case ccl::Expr::Kind::Not:
            return false;
        case ccl::Expr::Kind::Term:
            break;
        }
        // A term that holds for every record restricts nothing, and its restriction is none.
        return terms_.at(&e).result.mode == TermResult::Mode::Positive || everyRecord_.count(&e) != 0;
    }

    bool WhereIsExact() const {
        return sel_.where && T() == 1 && !src_->tables[0].expand && Exact(*sel_.where);
    }

    void FilterWhere() {
        if (!sel_.where || WhereIsExact()) return;
        std::vector<int32_t> out;
        size_t stride = T() * 2;
        for (size_t at = 0; at < tuples_.size(); at += stride) {
            Step(s_);
            if (Holds(*sel_.where, tuples_.data() + at))
                out.insert(out.end(), tuples_.begin() + static_cast<ptrdiff_t>(at),
                           tuples_.begin() + static_cast<ptrdiff_t>(at + stride));
        }
        tuples_ = std::move(out);
    }

    // ---- groups ------------------------------------------------------------------------------------

    // A select of counts of rows (COUNT(*), COUNT("literal")) over one table, with literals and plain
    // columns (the first row's values) beside them, counts its rows without making them: one row.
    bool CountOnly() {
        if (T() != 1 || !sel_.joins.empty() || !sel_.group.empty() || src_->tables[0].expand) return false;
        bool count = false;
        for (const auto& c : src_->columns) {
            if (c.kind == ccl::FieldEntry::Kind::Aggregate &&
                !(c.star && c.aggregate == ccl::Aggregate::Count))
                return false;
            count = count || c.kind == ccl::FieldEntry::Kind::Aggregate;
        }
        if (!count) return false;
        size_t rows = 0;
        int32_t first = 0;
        const std::vector<int32_t>* only = RestrictionOf(0);
        if (!sel_.where) {
            rows = static_cast<size_t>(Records(0));
            if (rows > 0) first = FirstRecord();
        } else if (only && WhereIsExact()) {
            rows = only->size();
            if (rows > 0) first = only->front();
        } else {
            for (const auto& r : RowsOf(0)) {
                Step(s_);
                int32_t tuple[2] = {r.first, r.second};
                if (!Holds(*sel_.where, tuple)) continue;
                if (rows++ == 0) first = r.first;
            }
        }
        CountRow(rows, first);
        return true;
    }

    // Aggregates over one table without GROUP, with literals and plain columns (the first row's values)
    // beside them: computed from the aggregated fields' items without making rows, one row.
    bool AggregateOnly() {
        if (T() != 1 || !sel_.joins.empty() || !sel_.group.empty() || src_->tables[0].expand) return false;
        bool aggregate = false;
        for (const auto& c : src_->columns)
            aggregate = aggregate || c.kind == ccl::FieldEntry::Kind::Aggregate;
        if (!aggregate) return false;
        // The rows, as a count finds them: every record, the records the WHERE condition leaves, or those
        // of its candidates for which it holds.
        std::vector<int32_t> held;
        const std::vector<int32_t>* rows = nullptr;
        const std::vector<int32_t>* only = RestrictionOf(0);
        int32_t first = 0;
        if (!sel_.where) {
            if (Records(0) > 0) first = FirstRecord();
        } else if (only && WhereIsExact()) {
            rows = only;
        } else {
            for (const auto& r : RowsOf(0)) {
                int32_t tuple[2] = {r.first, r.second};
                if (Holds(*sel_.where, tuple)) held.push_back(r.first);
            }
            rows = &held;
        }
        if (rows && !rows->empty()) first = rows->front();
        std::vector<Cell> cells;
        if (!AggregatesByItems(s_, *src_->tables[0].base, src_->columns, rows, Records(0), cells))
            return false;
        int32_t tuple[2] = {first, 0};
        src_->computed = true;
        src_->tuples.assign(tuple, tuple + 2);
        for (size_t i = 0; i < src_->columns.size(); ++i) {
            const OutColumn& c = src_->columns[i];
            if (c.kind != ccl::FieldEntry::Kind::Aggregate &&
                (c.kind == ccl::FieldEntry::Kind::Literal || first != 0))
                cells[i] = TupleCell(s_, *src_, tuple, c);
        }
        src_->cells = std::move(cells);
        if (!sel_.sort.empty()) Sort();
        return true;
    }

    // A count over one table under a single term the key index counts by itself: no hit is read.
    bool CountByIndex() {
        if (!sel_.where || sel_.where->kind != ccl::Expr::Kind::Term || T() != 1 || !sel_.joins.empty() ||
            !sel_.group.empty() || src_->tables[0].expand)
            return false;
        bool count = false;
        for (const auto& c : src_->columns) {
            if (c.kind == ccl::FieldEntry::Kind::Column) return false; // shows the first row
            if (c.kind == ccl::FieldEntry::Kind::Aggregate &&
                !(c.star && c.aggregate == ccl::Aggregate::Count))
                return false;
            count = count || c.kind == ccl::FieldEntry::Kind::Aggregate;
        }
        if (!count) return false;
        BoundColumn b = ResolveColumn(sel_.where->term.column);
        if (!b.field || b.field->isPart()) return false;
        int64_t n = CountTerm(cx_, *src_->tables[0].base, *b.field, sel_.where->term);
        if (n < 0) return false;
        CountRow(static_cast<size_t>(n), 0);
        return true;
    }

    // The one row of a count: rows counted, first the first row's record (0: none).
    void CountRow(size_t rows, int32_t first) {
        int32_t tuple[2] = {first, 0};
        src_->computed = true;
        src_->tuples.assign(tuple, tuple + 2);
        for (const auto& c : src_->columns) {
            Cell cell;
            if (c.kind == ccl::FieldEntry::Kind::Aggregate) {
                cell.kind = Cell::Kind::Inline;
                cell.items.push_back(std::to_string(rows));
            } else if (c.kind == ccl::FieldEntry::Kind::Literal || first != 0) {
                cell = TupleCell(s_, *src_, tuple, c);
            }
            src_->cells.push_back(std::move(cell));
        }
        if (!sel_.sort.empty()) Sort();
    }

    int32_t FirstRecord() {
        auto q = s_.db->query("SELECT MIN(rid) FROM records WHERE base_id = ?1");
        q->bind(1, src_->tables[0].base->id);
        return q->step() ? static_cast<int32_t>(q->int64(0)) : 0;
    }

    struct KeyVectorLess {
        bool operator()(const std::vector<Key>& a, const std::vector<Key>& b) const {
            for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
                int c = CompareKeys(a[i], b[i]);
                if (c) return c < 0;
            }
            return a.size() < b.size();
        }
    };

    void Group() {
        size_t stride = T() * 2;
        tuples_ = std::move(src_->tuples); // the rows to group
        size_t n = tuples_.size() / stride;
        BulkColumns bulk(s_, *src_);
        bulk.Want(tuples_);
        std::map<std::vector<Key>, std::vector<size_t>, KeyVectorLess> groups;
        for (size_t i = 0; i < n; ++i) {
            Step(s_);
            std::vector<Key> key;
            for (const auto& g : groupCols_)
                key.push_back(bulk.FirstKey(g, tuples_.data() + i * stride));
            groups[key].push_back(i);
        }
        if (groups.empty() && groupCols_.empty()) groups[{}]; // aggregates over no rows: one row
        std::vector<Cell> cells;
        std::vector<int32_t> firstTuples;
        for (const auto& [key, members] : groups) {
            const int32_t* first = members.empty() ? nullptr : tuples_.data() + members[0] * stride;
            if (first)
                firstTuples.insert(firstTuples.end(), first, first + stride);
            else
                firstTuples.resize(firstTuples.size() + stride, 0);
            for (const auto& c : src_->columns)
                cells.push_back(GroupCell(c, members, first, bulk));
        }
        src_->computed = true;
        src_->cells = std::move(cells);
        src_->tuples = std::move(firstTuples);
        tuples_.clear();
    }

    Cell GroupCell(const OutColumn& c, const std::vector<size_t>& members, const int32_t* first,
                   BulkColumns& bulk) {
        Cell cell;
        size_t stride = T() * 2;
        if (c.kind == ccl::FieldEntry::Kind::Literal) {
            cell.kind = Cell::Kind::Inline;
            cell.items.push_back(c.literal);
            return cell;
        }
        if (c.kind == ccl::FieldEntry::Kind::Column) {
            if (!first) return cell;
            return TupleCell(s_, *src_, first, c);
        }
        // Aggregates.
        if (c.star) {
            cell.kind = Cell::Kind::Inline;
            cell.items.push_back(std::to_string(members.size()));
            return cell;
        }
        std::vector<std::pair<Key, std::string>> values; // key, stored first item
        for (size_t m : members) {
            Step(s_);
            const int32_t* tuple = tuples_.data() + m * stride;
            if (c.column.rowId) {
                int32_t rid = tuple[c.column.table * 2];
                if (rid) values.emplace_back(bulk.FirstKey(c.column, tuple), std::to_string(rid));
                continue;
            }
            const auto* items = bulk.Items(c.column, tuple);
            size_t index = c.column.subfield > 0 ? static_cast<size_t>(c.column.subfield - 1) : 0;
            if (!items || index >= items->size()) continue;
            values.emplace_back(KeyOf(c.column.field->type, (*items)[index], s_.charset), (*items)[index]);
        }
        if (c.distinct) {
            std::stable_sort(values.begin(), values.end(),
                             [](const auto& a, const auto& b) { return CompareKeys(a.first, b.first) < 0; });
            values.erase(std::unique(values.begin(), values.end(),
                                     [](const auto& a, const auto& b) { return a.first == b.first; }),
                         values.end());
        }
        if (c.aggregate == ccl::Aggregate::Count) {
            cell.kind = Cell::Kind::Inline;
            cell.items.push_back(std::to_string(values.size()));
            return cell;
        }
        if (values.empty()) return cell; // SUM, AVG, MIN, MAX of nothing: no value
        if (c.aggregate == ccl::Aggregate::Min || c.aggregate == ccl::Aggregate::Max) {
            const auto* best = &values[0];
            for (const auto& v : values) {
                int cmp = CompareKeys(v.first, best->first);
                if ((c.aggregate == ccl::Aggregate::Min && cmp < 0) ||
                    (c.aggregate == ccl::Aggregate::Max && cmp > 0))
                    best = &v;
            }
            cell.kind = Cell::Kind::Inline;
            cell.items.push_back(best->second);
            return cell;
        }
        double sum = 0;
        size_t count = 0;
        for (const auto& v : values)
            if (v.first.kind == Key::Kind::Number) {
                sum += v.first.number;
                ++count;
            }
        if (count == 0) return cell;
        cell.kind = Cell::Kind::Inline;
        cell.items.push_back(
            FormatNumber(c.aggregate == ccl::Aggregate::Avg ? sum / static_cast<double>(count) : sum));
        return cell;
    }

public:
    // The value of a plain column at one row.
    static Cell TupleCell(Session& s, const Source& src, const int32_t* tuple, const OutColumn& c) {
        Cell cell;
        if (c.kind == ccl::FieldEntry::Kind::Literal) {
            cell.kind = Cell::Kind::Inline;
            cell.items.push_back(c.literal);
            return cell;
        }
        int32_t rid = tuple[c.column.table * 2];
        if (rid == 0) return cell;
        if (c.column.rowId) {
            cell.kind = Cell::Kind::Inline;
            cell.items.push_back(std::to_string(rid));
            return cell;
        }
        const BoundTable& t = src.tables[static_cast<size_t>(c.column.table)];
        const FieldDef& f = *c.column.field;
        int32_t part = f.isPart() ? (t.expand ? tuple[c.column.table * 2 + 1] : -1) : 0;
        if (f.isPart() && part == 0) return cell; // a part row of a record without parts
        if (f.type == ZDB_TYPE_TEXT || f.type == ZDB_TYPE_STRING) {
            if (!HasItems(s, *t.base, f, rid, part)) return cell;
            cell.kind = Cell::Kind::Reference;
            cell.items.push_back(t.base->name + "," + std::to_string(rid) + "," + std::to_string(f.number));
            return cell;
        }
        cell.items = ReadItems(s, *t.base, f, rid, part);
        if (!cell.items.empty()) cell.kind = Cell::Kind::Inline;
        return cell;
    }

private:
    // ---- order -------------------------------------------------------------------------------------

    // The sort key of column i (by position) or of a column of the tables, at row r.
    Key RowKeyFor(size_t key, size_t r, BulkColumns& bulk) {
        size_t stride = T() * 2;
        const ccl::SortKey& k = sel_.sort[key];
        const int32_t* tuple = src_->tuples.data() + r * stride;
        if (k.position == 0) return bulk.FirstKey(sortCols_[key], tuple);
        const OutColumn& c = src_->columns[static_cast<size_t>(k.position - 1)];
        if (src_->computed)
            return CellKey(src_->cells[r * src_->columns.size() + static_cast<size_t>(k.position - 1)],
                           c.type, s_.charset, s_);
        if (c.kind == ccl::FieldEntry::Kind::Literal) return Key();
        return bulk.FirstKey(c.column, tuple);
    }

    void Sort() {
        size_t n = src_->RowCount();
        BulkColumns bulk(s_, *src_);
        std::vector<std::vector<Key>> keys(n);
        for (size_t r = 0; r < n; ++r) {
            Step(s_);
            for (size_t k = 0; k < sel_.sort.size(); ++k)
                keys[r].push_back(RowKeyFor(k, r, bulk));
        }
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            for (size_t k = 0; k < sel_.sort.size(); ++k) {
                int c = CompareKeys(keys[a][k], keys[b][k]);
                if (c) return sel_.sort[k].descending ? c > 0 : c < 0;
            }
            return false;
        });
        Permute(order);
    }

    void Permute(const std::vector<size_t>& order) {
        size_t stride = T() * 2, cols = src_->columns.size();
        std::vector<int32_t> tuples;
        tuples.reserve(order.size() * stride);
        std::vector<Cell> cells;
        for (size_t r : order) {
            tuples.insert(tuples.end(), src_->tuples.begin() + static_cast<ptrdiff_t>(r * stride),
                          src_->tuples.begin() + static_cast<ptrdiff_t>((r + 1) * stride));
            if (src_->computed)
                for (size_t c = 0; c < cols; ++c)
                    cells.push_back(std::move(src_->cells[r * cols + c]));
        }
        src_->tuples = std::move(tuples);
        if (src_->computed) src_->cells = std::move(cells);
    }

    void Distinct() {
        size_t n = src_->RowCount();
        std::vector<size_t> keep;
        std::unordered_set<std::string> seen;
        BulkColumns bulk(s_, *src_);
        for (size_t r = 0; r < n; ++r) {
            Step(s_);
            std::string sig = Signature(s_, *src_, r, &bulk);
            if (seen.insert(sig).second) keep.push_back(r);
        }
        if (keep.size() != n) Permute(keep);
    }

public:
    // The signature of row r over every column: equal rows have equal signatures.
    static std::string Signature(Session& s, const Source& src, size_t r, BulkColumns* bulk) {
        std::string sig;
        size_t cols = src.columns.size();
        for (size_t c = 0; c < cols; ++c) {
            const OutColumn& col = src.columns[c];
            Cell cell;
            if (src.computed) {
                cell = src.cells[r * cols + c];
            } else if (col.kind == ccl::FieldEntry::Kind::Column && col.column.field && bulk &&
                       col.column.field->type != ZDB_TYPE_TEXT && col.column.field->type != ZDB_TYPE_STRING) {
                const auto* items = bulk->Items(col.column, src.Tuple(r));
                if (items) {
                    cell.kind = Cell::Kind::Inline;
                    cell.items = *items;
                }
            } else {
                cell = TupleCell(s, src, src.Tuple(r), col);
            }
            AppendCellSignature(s, src, cell, col.type, sig);
            sig += '\x1e';
        }
        return sig;
    }

    static void AppendCellSignature(Session& s, const Source& src, const Cell& cell, int32_t type,
                                    std::string& sig) {
        (void)src;
        if (cell.kind == Cell::Kind::Null) {
            AppendSignature(sig, Key());
            return;
        }
        if (cell.kind == Cell::Kind::Reference) {
            // Large values compare by their content.
            for (const auto& ref : cell.items)
                AppendSignature(sig, ReferenceKey(s, ref, type));
            return;
        }
        for (const auto& v : cell.items)
            AppendSignature(sig, KeyOf(type, v, s.charset));
    }

    // The content of a reference "base,rid,field" as a key: TEXT folded, STRING as it is.
    static Key ReferenceKey(Session& s, const std::string& ref, int32_t type) {
        Key k;
        size_t a = ref.rfind(','), b = a == std::string::npos ? a : ref.rfind(',', a - 1);
        if (b == std::string::npos) return k;
        auto base = s.base(ref.substr(0, b));
        const FieldDef* f = base->field(static_cast<int32_t>(std::stol(ref.substr(a + 1))));
        if (!f) return k;
        std::string all;
        for (const auto& v :
             ReadItems(s, *base, *f, static_cast<int32_t>(std::stol(ref.substr(b + 1, a - b - 1))), -1)) {
            all += v;
            all += '\n';
        }
        k.kind = Key::Kind::Text;
        k.text = type == ZDB_TYPE_TEXT ? FoldKey(all, s.charset) : all;
        return k;
    }
};

} // namespace

Cell ReadCell(Session& s, const Source& src, size_t row, size_t column) {
    if (src.computed) return src.cells[row * src.columns.size() + column];
    NeedRows(s, src, row + 1);
    return SelectRunner::TupleCell(s, src, src.Tuple(row), src.columns[column]);
}

Key CellKey(const Cell& cell, int32_t type, int32_t charset, Session& s) {
    if (cell.kind == Cell::Kind::Null || cell.items.empty()) return Key();
    if (cell.kind == Cell::Kind::Reference) return SelectRunner::ReferenceKey(s, cell.items[0], type);
    return KeyOf(type, cell.items[0], charset);
}

std::shared_ptr<SetData> RunSelect(EvalContext& cx, const ccl::Select& select) {
    return SelectRunner(cx, select).Run();
}

std::shared_ptr<SetData> RunUnion(EvalContext& cx, const ccl::Union& unite) {
    auto a = SetByNumber(cx.state, unite.first);
    auto b = SetByNumber(cx.state, unite.second);
    for (const auto* set : {a.get(), b.get()})
        if (set->kind != SetData::Kind::Rows)
            Throw(ZDB_E_ARGUMENT, std::string("UNION combines the sets of SELECT orders ") +
                                      At(set == a.get() ? unite.firstPos : unite.secondPos));
    size_t columns = a->sources.empty() ? 0 : a->sources[0]->columns.size();
    size_t columnsB = b->sources.empty() ? 0 : b->sources[0]->columns.size();
    if (columns != columnsB)
        Throw(ZDB_E_ARGUMENT, "UNION of sets with " + std::to_string(columns) + " and " +
                                  std::to_string(columnsB) + " columns " + At(unite.secondPos));
    Session& s = cx.s;
    // Every row of both is read: the sorted walks among them make their rows at once.
    for (const auto* operand : {a.get(), b.get()})
        for (const auto& src : operand->sources)
            NeedRows(s, *src, src->RowCount());
    auto set = std::make_shared<SetData>();
    set->kind = SetData::Kind::Rows;
    set->sources = a->sources;
    set->rows.reserve(a->RowTotal() + b->RowTotal());
    for (size_t i = 0; i < a->RowTotal(); ++i)
        set->rows.push_back(a->Row(i));
    uint32_t offset = static_cast<uint32_t>(a->sources.size());
    set->sources.insert(set->sources.end(), b->sources.begin(), b->sources.end());
    for (size_t i = 0; i < b->RowTotal(); ++i) {
        RowRef r = b->Row(i);
        set->rows.push_back({r.source + offset, r.index});
    }
    if (!unite.sort.empty()) {
        for (const auto& k : unite.sort)
            if (static_cast<size_t>(k.position) > columns)
                Throw(ZDB_E_CCL_SYNTAX, At(k.pos) + ": SORT position " + std::to_string(k.position) +
                                            " is past the columns of the sets");
        const Source& lead = *set->sources[0];
        std::vector<std::vector<Key>> keys(set->rows.size());
        for (size_t i = 0; i < set->rows.size(); ++i) {
            Step(s);
            const RowRef& r = set->rows[i];
            for (const auto& k : unite.sort) {
                size_t c = static_cast<size_t>(k.position - 1);
                keys[i].push_back(CellKey(ReadCell(s, *set->sources[r.source], r.index, c),
                                          lead.columns[c].type, s.charset, s));
            }
        }
        std::vector<size_t> order(set->rows.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            for (size_t k = 0; k < unite.sort.size(); ++k) {
                int c = CompareKeys(keys[x][k], keys[y][k]);
                if (c) return unite.sort[k].descending ? c > 0 : c < 0;
            }
            return false;
        });
        std::vector<RowRef> rows;
        rows.reserve(order.size());
        for (size_t i : order)
            rows.push_back(set->rows[i]);
        set->rows = std::move(rows);
    }
    if (!unite.all) {
        std::unordered_set<std::string> seen;
        std::vector<RowRef> rows;
        const Source& lead = *set->sources[0];
        for (const RowRef& r : set->rows) {
            Step(s);
            const Source& src = *set->sources[r.source];
            std::string sig;
            for (size_t c = 0; c < columns; ++c) {
                SelectRunner::AppendCellSignature(s, src, ReadCell(s, src, r.index, c), lead.columns[c].type,
                                                  sig);
                sig += '\x1e';
            }
            if (seen.insert(sig).second) rows.push_back(r);
        }
        set->rows = std::move(rows);
    }
    return set;
}

} // namespace zk
