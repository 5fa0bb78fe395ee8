// The search half of the kernel, inside: search sets and the session's search state, the hits of terms,
// the values of result rows, and the operations that the entry points of zk_search.cpp combine.
//
// Search sets. A FIND order makes a set of records of the search base, each with the parts its terms hit.
// A SELECT order makes a set of rows: a Source holds the tables, the output columns (one per FIELD entry)
// and either the rows as record numbers (and part numbers) per table, read from storage when a row is
// fetched, or, for grouped selects, the rows' values themselves. A UNION set lists rows of the sources of
// its two operands. Sets are immutable once made and shared: the session's numbered sets, the reuse
// cache and the sets a UNION combines may hold the same data.
//
// Numbering. Sets are numbered per session from 1 upward and never reuse a number, so a number that was
// dropped (ZdbLoadStatus, or the oldest sets past kMaxSets) answers "no such search set" instead of
// another set's rows.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zk_ccl.h"
#include "zk_kernel.h"

namespace zk {

constexpr size_t kMaxSets = 1024; // live search sets of one session
// The sets of earlier orders kept for reuse, per session: as many as fit in this many bytes (the most
// recent one always), and at most this many orders.
constexpr size_t kCacheBytes = size_t{32} << 20;
constexpr size_t kMaxCachedOrders = 4096;
constexpr int32_t kMaxRowsPerCall = 100000; // rows of one ZdbGetRows call
// A SELECT makes at most this many rows, also on its way (joins), and a join without equality compares
// at most this many pairs: orders come from clients, and one order must not take the server's memory or
// time.
constexpr size_t kMaxSelectRows = 10000000;
constexpr double kMaxJoinComparisons = 2e8;

// ------------------------------------------------------------------------------------------------- hits

// Records (ascending) and, for each, the parts that matched (ascending; empty when the record matched as a
// whole, through its head or its record number).
struct Hits {
    std::vector<int32_t> rids;
    std::vector<uint32_t> partBegin{0}; // partBegin[i] .. partBegin[i + 1] index parts of rids[i]
    std::vector<int32_t> parts;

    size_t size() const { return rids.size(); }
    // Index of rid, or -1.
    ptrdiff_t Find(int32_t rid) const;
    bool HasPart(size_t index, int32_t part) const;
    size_t PartCount(size_t index) const { return partBegin[index + 1] - partBegin[index]; }
    void Add(int32_t rid, const std::vector<int32_t>& recordParts);
    // Builds hits from (rid, part) pairs in any order; part 0 marks a match of the record as a whole.
    static Hits FromPairs(std::vector<std::pair<int32_t, int32_t>>& pairs, bool partLevel);
    static Hits FromRids(std::vector<int32_t> rids); // sorted and unique on return
};

Hits Intersect(const Hits& a, const Hits& b);
Hits Unite(const Hits& a, const Hits& b);
Hits Subtract(const Hits& a, const Hits& b);

// What one term says about a record (or one part row of a record).
struct TermResult {
    enum class Mode {
        Positive, // matches the hits
        Empty,    // matches what is not among the hits (the records or parts holding a value)
        NotEqual, // matches the hits (holding a value) that are not among equal
    };
    Mode mode = Mode::Positive;
    bool partLevel = false; // the field lives in part records; hits name parts
    Hits hits;
    Hits equal;
};

// Does the term hold for record rid (0: the table has no row here, an outer join's empty side), seen as
// a whole (part < 0) or as its part row part (0: the record has no parts)?
bool TermMatches(const TermResult& t, int32_t rid, int32_t part);

// ----------------------------------------------------------------------------------------------- values

// One output value of a row: no value, items given inline, or one reference "base,rid,field" for values the
// engine reads by themselves (TEXT and STRING).
struct Cell {
    enum class Kind : uint8_t { Null, Inline, Reference };
    Kind kind = Kind::Null;
    std::vector<std::string> items;
};

// A value as it compares: no value, a number, or a text (case-folded for character fields).
struct Key {
    enum class Kind : uint8_t { Null, Number, Text };
    Kind kind = Kind::Null;
    double number = 0;
    std::string text;
};
int CompareKeys(const Key& a, const Key& b); // Null < Number < Text
bool operator==(const Key& a, const Key& b);

// ---------------------------------------------------------------------------------------------- sources

struct BoundTable {
    std::shared_ptr<const BaseMeta> base;
    std::string alias;
    Rights rights;
    bool expand = false; // one row per part record (a part field is selected)
};

// A column of an order resolved against the tables of a select.
struct BoundColumn {
    int table = -1;
    const FieldDef* field = nullptr; // nullptr with rowId
    bool rowId = false;
    int32_t subfield = 0;
};

struct OutColumn {
    ccl::FieldEntry::Kind kind = ccl::FieldEntry::Kind::Column;
    BoundColumn column;  // Column; Aggregate unless star
    std::string literal; // Literal
    ccl::Aggregate aggregate = ccl::Aggregate::None;
    bool distinct = false;
    bool star = false;
    std::string name;               // the column's field name (set references find columns by it)
    int32_t type = ZDB_TYPE_PHRASE; // type of the values (aggregates: their result)
};

// A value that changes whenever the database changes, through this session's connection or another.
struct DatabaseStamp {
    uint64_t changes = 0;
    int64_t version = 0;
    bool operator==(const DatabaseStamp& o) const { return changes == o.changes && version == o.version; }
};
DatabaseStamp StampOf(Session& s);

class SortWalk;

// The rows of one SELECT order.
struct Source {
    std::vector<BoundTable> tables;
    std::vector<OutColumn> columns;
    // Plain rows: per row and table, the record number (0: none) and part number. A sorted set made by a
    // walk (below) holds the rows made so far; the walk appends the others as they are asked for.
    mutable std::vector<int32_t> tuples;
    // Grouped rows: per row, one cell per column.
    bool computed = false;
    std::vector<Cell> cells;
    // Rows in the order of a sort field's key index, made on demand (zk_search_sort.cpp).
    std::shared_ptr<SortWalk> walk;

    size_t Stride() const { return tables.size() * 2; }
    size_t RowCount() const;
    // The tuple of row (which NeedRows has made).
    const int32_t* Tuple(size_t row) const { return tuples.data() + row * Stride(); }
    // Approximate bytes held.
    size_t Bytes() const;
};

// Makes sure the rows before end of src exist: a walk makes rows after its search, as they are read. now,
// when given, is the database's stamp at this call.
void NeedRows(Session& s, const Source& src, size_t end, const DatabaseStamp* now = nullptr);

struct RowRef {
    uint32_t source;
    uint32_t index;
};

struct SetData {
    enum class Kind { Find, Rows };
    DatabaseStamp stamp; // the database the set was made from
    // The bases the order that made the set looked up (an order answered from the set reads them too).
    std::vector<int64_t> basesRead;
    Kind kind = Kind::Find;
    // Find: the records of base, and the text of the FIND order that found them (which the kernel runs
    // again to re-check a list of changes made from them, ListStandsRechecked).
    std::shared_ptr<const BaseMeta> base;
    std::string order;
    Hits hits;
    // Rows: rows of the sources, in order. A direct set is the rows of its one source in their order and
    // lists none.
    std::vector<std::shared_ptr<const Source>> sources;
    std::vector<RowRef> rows;
    bool direct = false;

    size_t RowTotal() const { return direct ? sources[0]->RowCount() : rows.size(); }
    RowRef Row(size_t i) const { return direct ? RowRef{0, static_cast<uint32_t>(i)} : rows[i]; }
    int32_t Count() const { return static_cast<int32_t>(kind == Kind::Find ? hits.size() : RowTotal()); }
    int32_t HitPartCount() const { return kind == Kind::Find ? static_cast<int32_t>(hits.parts.size()) : 0; }
    // Approximate bytes held (sources shared with other sets count here too).
    size_t Bytes() const;
};

// ------------------------------------------------------------------------------------------ sorted walks

// A further sort key, compared within a run of rows whose first keys are equal.
struct SortTie {
    BoundColumn column; // of the walk's table; neither field nor rowId: a literal, which orders nothing
    bool descending = false;
};

// What a walk sorts: the rows of one table (one per record) by the item pos of a head field whose items all
// carry a comparison key (any type but TEXT and STRING), then by the ties, then by record number.
struct SortWalkPlan {
    std::shared_ptr<const BaseMeta> base;
    const FieldDef* field = nullptr;
    int32_t pos = 1;
    bool descending = false;
    std::vector<SortTie> ties;
    bool all = true;           // every record of the base is a row
    std::vector<int32_t> only; // else the records that are rows, ascending
};

// The rows of a sorted select, made in order as they are asked for: the sort field's key index is walked
// in key order and the records that are rows are kept, so the first block of a large result costs what
// that block costs. See zk_search_sort.cpp.
class SortWalk {
public:
    SortWalk(Session& s, SortWalkPlan plan);
    size_t Total() const { return total_; }
    // Reads rows up to end: appends rows (record, part 0) to tuples until it holds end rows or every row.
    // now, when given, is the database's stamp at this call.
    void Extend(Session& s, std::vector<int32_t>& tuples, size_t end, const DatabaseStamp* now);
    size_t Bytes() const;

private:
    enum class Phase { NullsFirst, Keys, NullsLast, Done };
    struct KeyValue {
        int type = 0; // SQLITE_INTEGER, SQLITE_FLOAT or SQLITE_TEXT
        int64_t integer = 0;
        double real = 0;
        std::string text;
        bool SameAs(const KeyValue& o) const;
    };

    SortWalkPlan plan_;
    DatabaseStamp stamp_;
    size_t total_ = 0;
    int32_t lastRecord_ = 0; // the largest record number when the walk began (every record: rows)
    bool numeric_ = false;   // the key is nkey (else skey)
    bool stream_ = false;    // ascending without ties: rows follow the index one by one
    Phase phase_ = Phase::Keys;
    size_t read_ = 0;              // rows read so far (the highest end asked for)
    bool final_ = false;           // every row is made and keeps its place
    std::vector<uint64_t> member_; // records that are rows (not every record)
    std::vector<int32_t> nulls_;   // rows without a key, in their order
    size_t nullsDone_ = 0;
    size_t keyed_ = 0;     // rows with a key made so far
    bool started_ = false; // a key was read (resume after last_)
    KeyValue last_;
    int32_t lastRid_ = 0;
    int64_t batch_ = 0;

    bool IsRow(int32_t rid) const;
    void FindNulls(Session& s, const std::vector<int32_t>* made);
    void OrderRun(Session& s, std::vector<int32_t>& run) const;
    void Fetch(Session& s, std::vector<int32_t>& tuples);
    void MakeRows(Session& s, std::vector<int32_t>& tuples, size_t end);
    void FinishChanged(Session& s, std::vector<int32_t>& tuples);
};

// ------------------------------------------------------------------------------------------------ state

struct SavedStatus {
    int32_t current = 0;
    std::shared_ptr<const BaseMeta> searchBase;
    int32_t firstNewSet = 1; // sets numbered from here on were made after the save
};

struct CachedOrder {
    std::string key;
    std::shared_ptr<const SetData> data;              // valid while the database's stamp is the set's
    std::vector<std::shared_ptr<const SetData>> refs; // the sets the order refers to
    size_t bytes = 0; // as last measured (a sorted set grows as its rows are read)
};

struct HitRecord {
    int64_t baseId = 0;
    int64_t rid = 0;
    uint64_t load = 0; // the control's load that brought the hit in (a later load has no hit parts)
    std::vector<int32_t> parts;
};

// The session's progress hook (ZdbSetProgressHook) and the steps of the order that runs.
struct Progress {
    ZdbProgressHook hook = nullptr;
    void* context = nullptr;
    uint32_t interval = 0;
    uint32_t steps = 0;    // steps of the order since the hook was last asked
    bool counting = false; // an order runs and a hook is set
};

// A result kept for the session's next call (ZdbKeepResult, zk_search_kept.cpp): its set's rows, the bases
// its statement read with their counts of changes as its snapshot showed them, and the caller's data.
struct KeptResult {
    uint64_t settingsGeneration = 0;
    std::shared_ptr<const SetData> set;
    std::vector<std::pair<int64_t, int64_t>> reads;
    void* data = nullptr;
    void (*release)(void*) = nullptr;
    KeptResult() = default;
    KeptResult(const KeptResult&) = delete;
    KeptResult& operator=(const KeptResult&) = delete;
    ~KeptResult() {
        if (release) release(data);
    }
};

struct SearchState {
    Progress progress;
    int32_t nextSet = 1;
    std::map<int32_t, std::shared_ptr<const SetData>> sets;
    int32_t current = 0;
    std::shared_ptr<const BaseMeta> searchBase;
    int32_t minHits = 1; // DEFINE FIND MINHITS: a FIND with fewer hits fails
    std::vector<SavedStatus> saved;
    std::string resultText;
    std::list<CachedOrder> cache;                                                 // most recent first
    std::unordered_map<std::string, std::list<CachedOrder>::iterator> cacheIndex; // by key
    size_t cacheBytes = 0;                                                        // sum of their bytes
    int32_t reuses = 0;                                                           // orders answered from it
    std::string daoOrder; // the order ZdbShellToDao prepared
    bool daoPrepared = false;
    std::shared_ptr<void> rowsAhead;                   // values of rows read ahead (zk_search_rows.cpp)
    std::unordered_set<void*> blocks;                  // blocks of ZdbGetRows not yet released
    std::unordered_map<ZdbHandle, HitRecord> hitParts; // record controls loaded from a FIND set
    std::unique_ptr<KeptResult> kept;                  // at most one; freed with the session
    // The last SELECT order parsed, for the next one of its statement; an order run while another one
    // runs (a re-check's) is parsed on its own, so that the outer one's order stays as it was parsed.
    ccl::KeptSelectParse keptParse;
    bool ordering = false;
};

SearchState& StateOf(Session& s);
// Gives data the session's next set number and makes it the current set.
int32_t Register(SearchState& st, std::shared_ptr<const SetData> data);

// ---------------------------------------------------------------------------------------------- progress

// Asks the progress hook whether the order goes on; throws ZDB_E_BROKEN when it says no.
void AskProgress(Progress& p);

// Counts one step of the order that runs; every interval steps the session's progress hook decides
// whether the order goes on. A search steps only where breaking off leaves nothing half made: what the
// order has made so far is its own and unwinds with it, and what it extends of earlier sets (the rows of
// a sorted walk) is whole at every step.
inline void Step(Session& s) {
    if (s.search && s.search->progress.counting && ++s.search->progress.steps >= s.search->progress.interval)
        AskProgress(s.search->progress);
}

// ------------------------------------------------------------------------------------------- operations

// Evaluation context of one order.
struct EvalContext {
    Session& s;
    SearchState& state;
    const char* order; // for error positions
};

// The hits of one term on base (field nullptr: the record number R).
TermResult EvalTerm(EvalContext& cx, const BaseMeta& base, const FieldDef* field, const ccl::Term& term);
// The number of records a term on a head field hits, counted without reading the hits; -1 when that
// cannot be done.
int64_t CountTerm(EvalContext& cx, const BaseMeta& base, const FieldDef& field, const ccl::Term& term);
// Whether a term holds for every record of base, for none or for some, as the key index tells in a few
// lookups without reading hits; Unknown when the index cannot tell that way (field nullptr: R).
enum class TermReach { All, None, Some, Unknown };
TermReach ReachOfTerm(EvalContext& cx, const BaseMeta& base, const FieldDef* field, const ccl::Term& term);
// All records of base, ascending.
std::vector<int32_t> AllRecords(Session& s, const BaseMeta& base);

// Narrowing a condition. A condition that ANDs terms holds only for records that its narrowest term
// hits: once those are found, every other term of the condition on the same base need only be judged on
// them (a record judged by its own items), not on the whole base. The hits of each term judged so are
// its hits among those records; every combination of terms through AND, OR and NOT then gives the rows
// it gives with the terms' whole hits, because the condition fails for every record outside them anyway.

// The term nodes of e that hold for every record e holds for: those reached from the top through AND and
// the left side of NOT.
void Conjuncts(const ccl::Expr& e, std::vector<const ccl::Expr*>& out);
// Whether evaluating the term may refuse the order (a TEXT field's bounds of several words, a set
// reference); such terms are always evaluated whole and in their place, so that an order meets what
// refuses it in the same order as ever (field nullptr: R).
bool TermCanRefuse(const FieldDef* field, const ccl::Term& term);
// A conjunct term of a condition with its field (nullptr: R).
struct ConjunctTerm {
    const ccl::Expr* node = nullptr;
    const FieldDef* field = nullptr;
};
// What narrowing found: nothing (narrowed false), or the records the condition can hold for, with the
// terms already evaluated on the way (the narrowest whole; the terms of a field bounded together as
// the records found) and the terms cheaper read whole from the index than judged on those records.
// Either way, read holds the whole hits of terms that weighing them read already (a term with few
// entries is read rather than counted), for the terms evaluated whole: each is taken from there once.
struct Narrowing {
    bool narrowed = false;
    std::vector<int32_t> within; // ascending
    std::unordered_map<const ccl::Expr*, TermResult> made;
    std::unordered_set<const ccl::Expr*> whole;
    std::unordered_map<const ccl::Expr*, TermResult> read;
};
// Finds the narrowest of terms (conjunct terms on base that cannot refuse the order): each comparison or
// range on a key index, and the comparisons and ranges on one head field whose records hold one item
// each taken together (N >= a AND N <= b as one range), estimated by counting index entries up to a
// limit that grows while none is narrow (on a large base first estimated on a sample of records, which
// may show that narrowing cannot pay). Narrowing is weighed against reading every term from the index:
// each other term whose estimate is below the entries whose reading costs as much as judging it on the
// narrowest term's records is read whole. Narrows when some term is judged so.
Narrowing Narrow(EvalContext& cx, const BaseMeta& base, const std::vector<ConjunctTerm>& terms);
// The hits of a term among the records within (ascending; records of base): for a term that cannot be
// judged by a record's items (TEXT, set references), its whole hits.
TermResult EvalTermWithin(EvalContext& cx, const BaseMeta& base, const FieldDef* field, const ccl::Term& term,
                          const std::vector<int32_t>& within);

// A re-check of the records changed since the statement read (ZdbRecheckRecords, zk_changelog.cpp).
struct RecordRecheck {
    int64_t baseId = 0;
    std::vector<int32_t> within; // the records of the base stored since, that exist now, ascending
    Hits kept;                   // the records of the statement's set that nobody stored or deleted since
    int finds = 0;               // FIND orders on the base since the re-check began
    int32_t set = 0;             // the set the first of them made
    bool spoiled = false;        // an order other than that FIND read the base
};
// Notes an order run during a re-check: judging, the FIND on the base that the re-check judges (refs: the
// sets its expression refers to), else another order, which read basesRead.
void NoteRecheckOrder(RecordRecheck& recheck, bool judging, const std::vector<int64_t>& basesRead,
                      const std::vector<std::shared_ptr<const SetData>>& refs);
// The set of the re-checking FIND from the hits its expression judged on the records within (records
// outside within count as not judged).
Hits RecheckHits(RecordRecheck& recheck, const Hits& judged);
// Under the write lock, after OnlyRecordsChanged: begins the re-check of the statement's FIND set set on the
// records of its base changed since it read (ZdbRecheckRecords on 1; touched: those records, ascending);
// false, nothing begun, when the kernel cannot judge so. EndRecheck ends it: true when that one FIND made
// the current set and nothing else read the base (ZdbRecheckRecords on 0).
bool BeginRecheck(Session& s, int32_t set, std::vector<int32_t>* touched);
bool EndRecheck(Session& s);

// The set of a FIND order on the search base; with recheck, judged on recheck's records alone and joined
// to the records it kept (ZdbRecheckRecords).
std::shared_ptr<SetData> RunFind(EvalContext& cx, const ccl::Expr& expr, RecordRecheck* recheck = nullptr);
// The set of a SELECT order.
std::shared_ptr<SetData> RunSelect(EvalContext& cx, const ccl::Select& select);
// The set of a UNION order.
std::shared_ptr<SetData> RunUnion(EvalContext& cx, const ccl::Union& unite);

// The set numbered n (0: the current set); throws ZDB_E_NO_SEARCH.
std::shared_ptr<const SetData> SetByNumber(SearchState& state, int32_t n, int32_t* number = nullptr);

// The values of column name of set n as texts (as a row would show them), for set references.
std::vector<std::string> SetColumnValues(EvalContext& cx, const ccl::Term& term);

// A number as aggregates show it: whole numbers below 10^15 without a point, others with 15 digits.
std::string FormatNumber(double v);
// The aggregate cells of the one row of a select over one table without GROUP, from the stored items of the
// aggregated head fields, read in record order: rows are the records that are rows (ascending; nullptr:
// every record of base, of which there are records). Cells of other columns are left empty. False when an
// aggregate needs the general way (record numbers, part fields, TEXT and STRING fields).
bool AggregatesByItems(Session& s, const BaseMeta& base, const std::vector<OutColumn>& columns,
                       const std::vector<int32_t>* rows, int32_t records, std::vector<Cell>& cells);

// Reading values of rows.
Cell ReadCell(Session& s, const Source& src, size_t row, size_t column);
// The items of field of record rid: part > 0 that part, 0 the head, -1 every part (hit parts when given).
std::vector<std::string> ReadItems(Session& s, const BaseMeta& base, const FieldDef& field, int32_t rid,
                                   int32_t part, const std::vector<int32_t>* onlyParts = nullptr);
bool HasItems(Session& s, const BaseMeta& base, const FieldDef& field, int32_t rid, int32_t part,
              const std::vector<int32_t>* onlyParts = nullptr);
// Whether record rid (and part, when above 0) still exists.
bool RecordExists(Session& s, const BaseMeta& base, int32_t rid, int32_t part);
// The key a value of a field of type has when compared.
Key KeyOf(int32_t type, const std::string& value, int32_t charset);
// The first item of a cell as a key of the column's type.
Key CellKey(const Cell& cell, int32_t type, int32_t charset, Session& s);

// The item array of rows first .. first + count - 1 (ZdbGetRows).
int32_t BuildRows(Session& s, const SetData& set, int32_t first, int32_t count, int32_t** items, char** data);

// Error detail naming where in the order something stands.
std::string At(size_t pos);

} // namespace zk
