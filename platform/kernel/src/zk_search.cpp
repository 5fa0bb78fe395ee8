// The search entry points of the kernel: CCL orders (directly and through the shell's order record),
// search sets and their rows, records of search sets with their hit parts; and the session's search status
// that ZdbSaveStatus/ZdbLoadStatus keep.
//
// Orders are refused, never cut: ZdbExecuteCcl takes at most ZDB_MAX_ORDER characters, the order record at
// most ZDB_MAX_DAO_ORDER. A malformed order answers ZDB_E_CCL_SYNTAX with the position of its first error.
//
// Reuse: the set of a FIND, SELECT or UNION order is kept with the order's text, the search base, the
// session's date form, character set and user, and the sets it refers to. An identical order finds it
// again while nothing in the database has changed since (no change through any session), so paging
// through a result by repeating its order costs one search, not one per block.
//
// Progress: while an order searches, its steps count (Step, zk_search_impl.h), and every so many of them
// the session's progress hook (ZdbSetProgressHook) may break the order off. Its set is registered, kept for
// reuse and made current only once whole, so an order broken off leaves the session as it was.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zdbsrtl64.h"
#include "zk_errors.h"
#include "zk_search_hooks.h"
#include "zk_search_impl.h"
#include "zk_testhooks.h"

namespace zk {

// Codes and texts of the search half, looked up by ZdbMessage after the kernel's own table.
const MessageEntry kSearchMessages[] = {
    {ZDB_E_CCL_SYNTAX, "Syntax error in the CCL order."},
    {ZDB_E_NO_SEARCH, "The search set does not exist."},
    {ZDB_E_ORDER_LONG, "The CCL order is too long."},
    {ZDB_E_NO_SEARCH_BASE, "No database is open for searching."},
    {ZDB_E_NO_HITS, "The search found no records."},
    {ZDB_E_SEARCH_LIMIT, "The search is too large."},
    {ZDB_E_BROKEN, "The search was broken off."},
};
const int kSearchMessageCount = sizeof(kSearchMessages) / sizeof(kSearchMessages[0]);

SearchState& StateOf(Session& s) {
    if (!s.search) s.search = new SearchState();
    return *s.search;
}

void AskProgress(Progress& p) {
    p.steps = 0;
    if (p.hook(p.context) == 0) Throw(ZDB_E_BROKEN);
}

// ---------------------------------------------------------------------------------------- status hooks

// The saved statuses mirror the session's status stack: entry i belongs to the i-th saved status.
int64_t SearchSaveStatus(Session& s) {
    SearchState& st = StateOf(s);
    st.saved.resize(s.statusStack.size());
    st.saved.push_back({st.current, st.searchBase, st.nextSet});
    return static_cast<int64_t>(st.saved.size() - 1);
}

void SearchRestoreStatus(Session& s, int64_t saved, bool restore) {
    SearchState& st = StateOf(s);
    if (saved < 0 || static_cast<size_t>(saved) >= st.saved.size()) return;
    SavedStatus entry = st.saved[static_cast<size_t>(saved)];
    // Statuses saved after this one are gone; this one too unless the session still holds it (peek).
    st.saved.resize(static_cast<size_t>(saved) + (s.statusStack.size() > static_cast<size_t>(saved) ? 1 : 0));
    if (!restore) return;
    st.current = entry.current;
    st.searchBase = entry.searchBase;
    st.sets.erase(st.sets.lower_bound(entry.firstNewSet), st.sets.end());
    if (!st.sets.count(st.current)) st.current = 0;
}

void SearchEndSession(Session& s) {
    if (!s.search) return;
    for (void* block : s.search->blocks)
        if (s.blocks.erase(block)) std::free(block);
    delete s.search;
    s.search = nullptr;
}

DatabaseStamp StampOf(Session& s) {
    DatabaseStamp stamp;
    stamp.changes = s.db->changeStamp();
    auto q = s.db->query("PRAGMA data_version");
    stamp.version = (q->step() ? q->int64(0) : 0) + s.db->versionTag();
    return stamp;
}

namespace {

// ------------------------------------------------------------------------------------------------ orders

void CollectSetRefs(const ccl::Expr* e, std::vector<const ccl::Term*>& out) {
    if (!e) return;
    if (e->kind == ccl::Expr::Kind::Term) {
        if (e->term.kind == ccl::Term::Kind::SetRef) out.push_back(&e->term);
        return;
    }
    CollectSetRefs(e->left.get(), out);
    CollectSetRefs(e->right.get(), out);
}

// The key under which the set of an order is kept for reuse: the order's text with every set number it
// refers to replaced by "#", then what else the result depends on, and the sets referred to by the address
// of their rows. So a repeated order that refers to a repeated subselect or UNION operand (which has a new
// number each time) finds its set again. refs receives the sets referred to, which the cache entry keeps
// alive so that their addresses in the key stay theirs.
std::string CacheKey(Session& s, SearchState& st, const ccl::Order& order, const char* text, size_t length,
                     std::vector<std::shared_ptr<const SetData>>& refs) {
    std::vector<const ccl::Term*> terms;
    CollectSetRefs(order.kind == ccl::Order::Kind::Find     ? order.find.get()
                   : order.kind == ccl::Order::Kind::Select ? order.select->where.get()
                                                            : nullptr,
                   terms);
    std::vector<std::pair<size_t, int32_t>> numbers; // position (1-based), set
    for (const auto* t : terms)
        numbers.emplace_back(t->setPos, t->setNumber);
    if (order.kind == ccl::Order::Kind::Union) {
        numbers.emplace_back(order.unite->firstPos, order.unite->first);
        numbers.emplace_back(order.unite->secondPos, order.unite->second);
    }
    std::sort(numbers.begin(), numbers.end());
    std::string key;
    // The text and what follows it (a few numbers, the date form's separators): one block.
    key.reserve(length + 64);
    size_t from = 0;
    for (const auto& [pos, set] : numbers) {
        size_t at = pos - 1, end = at;
        while (end < length && text[end] >= '0' && text[end] <= '9')
            ++end;
        key.append(text + from, at - from);
        key += '#';
        from = end;
    }
    key.append(text + from, length - from);
    auto number = [&key](int64_t n) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        key.append(digits, static_cast<size_t>(end - digits));
    };
    key += '\x1e';
    number(s.userId);
    key += ',';
    number(s.charset);
    key += ',';
    number(s.dateForm.kind);
    key += ',';
    key += s.dateForm.separators;
    if (order.kind == ccl::Order::Kind::Find && st.searchBase) {
        key += ",b";
        number(st.searchBase->id);
    }
    for (const auto& [pos, set] : numbers) {
        auto it = st.sets.find(set);
        const void* address = it == st.sets.end() ? nullptr : static_cast<const void*>(it->second.get());
        if (it != st.sets.end()) refs.push_back(it->second);
        char buf[32];
        std::snprintf(buf, sizeof buf, ",s%p", address);
        key += buf;
    }
    return key;
}

// Measures a cached order again: its set may have grown since.
void Remeasure(SearchState& st, CachedOrder& c) {
    size_t bytes = sizeof c + c.key.capacity() + c.data->Bytes();
    for (const auto& ref : c.refs)
        bytes += ref->Bytes();
    st.cacheBytes = st.cacheBytes - std::min(st.cacheBytes, c.bytes) + bytes;
    c.bytes = bytes;
}

// Drops the least recently used orders while the cache holds more than its share of memory (or of
// orders); the most recent order stays, however large its set.
void TrimCache(SearchState& st) {
    while (st.cache.size() > 1 && (st.cacheBytes > kCacheBytes || st.cache.size() > kMaxCachedOrders)) {
        const CachedOrder& last = st.cache.back();
        st.cacheBytes -= std::min(st.cacheBytes, last.bytes);
        st.cacheIndex.erase(last.key);
        st.cache.pop_back();
    }
}

} // namespace

int32_t Register(SearchState& st, std::shared_ptr<const SetData> data) {
    if (st.nextSet == INT32_MAX) Throw(ZDB_E_LIMIT, "no more search set numbers in this session");
    int32_t n = st.nextSet++;
    st.sets[n] = std::move(data);
    st.current = n;
    while (st.sets.size() > kMaxSets) {
        auto oldest = st.sets.begin();
        if (oldest->first == st.current) ++oldest;
        st.sets.erase(oldest);
    }
    return n;
}

namespace {

// The steps of one order count from 0 while it runs, when the session has a progress hook.
class Counting {
public:
    explicit Counting(Progress& p) : p_(p) {
        p_.steps = 0;
        p_.counting = p_.hook && p_.interval;
    }
    ~Counting() { p_.counting = false; }
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;

private:
    Progress& p_;
};

// Collects the bases the session looks up while it lives (and hands them on to an enclosing log).
struct BaseLog {
    explicit BaseLog(Session& session) : s(session), outer(session.baseLog) { s.baseLog = &bases; }
    ~BaseLog() {
        s.baseLog = outer;
        if (outer) outer->insert(outer->end(), bases.begin(), bases.end());
    }
    BaseLog(const BaseLog&) = delete;
    BaseLog& operator=(const BaseLog&) = delete;
    Session& s;
    std::vector<int64_t>* outer;
    std::vector<int64_t> bases;
};

int32_t RunOrder(Session& s, const char* text, size_t length, uint32_t* value) {
    SearchState& st = StateOf(s);
    // A search broken off changes nothing of the session's search state: its set is registered, cached
    // and made current only once it is whole.
    Counting counting(st.progress);
    ccl::ParseResult parsed;
    const ccl::Order* kept = nullptr;
    if (st.ordering) {
        parsed = ccl::Parse(text, length);
    } else {
        kept = st.keptParse.Parse(text, length, parsed);
    }
    if (!parsed.ok) Throw(ZDB_E_CCL_SYNTAX, ccl::ErrorDetail(parsed));
    const ccl::Order& order = kept ? *kept : parsed.order;
    struct Ordering {
        explicit Ordering(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
        ~Ordering() { flag_ = was_; }
        Ordering(const Ordering&) = delete;
        Ordering& operator=(const Ordering&) = delete;
        bool& flag_;
        bool was_;
    } ordering(st.ordering);
    EvalContext cx{s, st, text};
    switch (order.kind) {
    case ccl::Order::Kind::Base: {
        std::shared_ptr<const BaseMeta> base;
        try {
            base = s.base(order.base);
        } catch (const KernelError& e) {
            Throw(e.code, order.base + " " + At(order.basePos));
        }
        if (!s.rightsOn(*base).canTable(1)) Throw(ZDB_E_ACCESS, "reading " + base->name);
        st.searchBase = base;
        *value = 0;
        return ZDB_DONE;
    }
    case ccl::Order::Kind::DefineMinHits:
        st.minHits = order.minHits;
        *value = 0;
        return ZDB_DONE;
    default:
        break;
    }
    std::vector<std::shared_ptr<const SetData>> refs;
    std::string key = CacheKey(s, st, order, text, length, refs);
    DatabaseStamp stamp = StampOf(s);
    std::shared_ptr<const SetData> data;
    // A re-check of changed records runs every order anew and keeps none: its FIND is no whole search.
    RecordRecheck* recheck = s.recheck.get();
    const bool judging = recheck && order.kind == ccl::Order::Kind::Find && st.searchBase &&
                         st.searchBase->id == recheck->baseId;
    if (auto found = st.cacheIndex.find(key); !recheck && found != st.cacheIndex.end()) {
        auto it = found->second;
        if (it->data->stamp == stamp) {
            data = it->data;
            st.cache.splice(st.cache.begin(), st.cache, it);
            if (st.reuses < INT32_MAX) ++st.reuses;
        } else {
            st.cacheBytes -= std::min(st.cacheBytes, it->bytes);
            st.cacheIndex.erase(found);
            st.cache.erase(it);
        }
    }
    if (data) {
        // The set stands for the bases its order read: a statement that changes data afterwards checks
        // them as if it had read them now.
        for (int64_t id : data->basesRead)
            s.noteBaseRead(id);
    } else {
        std::shared_ptr<SetData> made;
        {
            BaseLog log(s);
            if (order.kind == ccl::Order::Kind::Find) {
                made = RunFind(cx, *order.find, judging && recheck->finds == 0 ? recheck : nullptr);
                made->order.assign(text, length);
            } else if (order.kind == ccl::Order::Kind::Select)
                made = RunSelect(cx, *order.select);
            else
                made = RunUnion(cx, *order.unite);
            for (const auto& ref : refs)
                log.bases.insert(log.bases.end(), ref->basesRead.begin(), ref->basesRead.end());
            std::sort(log.bases.begin(), log.bases.end());
            log.bases.erase(std::unique(log.bases.begin(), log.bases.end()), log.bases.end());
            made->basesRead = log.bases;
            if (recheck) NoteRecheckOrder(*recheck, judging, log.bases, refs);
        }
        made->stamp = stamp;
        // A union is as old as its oldest operand; one made from an older database is never reused.
        for (const auto& ref : refs)
            if (!(ref->stamp == stamp)) made->stamp.version = INT64_MIN;
        data = made;
        if (!recheck) {
            // The order used last may have grown its set since it was measured.
            if (!st.cache.empty()) Remeasure(st, st.cache.front());
            st.cache.push_front({key, data, std::move(refs)});
            if (st.cacheIndex.empty()) st.cacheIndex.reserve(kMaxCachedOrders + 1);
            st.cacheIndex[key] = st.cache.begin();
            Remeasure(st, st.cache.front());
            TrimCache(st);
        }
    }
    int32_t count = data->Count();
    if (order.kind == ccl::Order::Kind::Find && count < st.minHits)
        Throw(ZDB_E_NO_HITS, count == 0 ? std::string() : "only " + std::to_string(count));
    int32_t n = Register(st, data);
    if (judging && recheck->set == 0 && recheck->finds == 1) recheck->set = n;
    st.resultText = "S=" + std::to_string(n) + " H=" + std::to_string(count);
    *value = static_cast<uint32_t>(count);
    return ZDB_DONE;
}

// Hit parts are kept per record control; entries of released controls are dropped now and then.
void RememberHitParts(Session& s, SearchState& st, ZdbHandle control, HitRecord record) {
    if (st.hitParts.size() > 4096)
        for (auto it = st.hitParts.begin(); it != st.hitParts.end();)
            it = s.controls.count(it->first) ? std::next(it) : st.hitParts.erase(it);
    st.hitParts[control] = std::move(record);
}

const std::vector<int32_t>* HitPartsOf(Session& s, ZdbHandle control, RecordControl& c) {
    SearchState& st = StateOf(s);
    auto it = st.hitParts.find(control);
    if (it == st.hitParts.end() || !c.base || it->second.baseId != c.base->id ||
        it->second.rid != c.record.rid || it->second.load != c.loads)
        return nullptr;
    return &it->second.parts;
}

RecordControl& LoadedControl(Session& s, ZdbHandle control) {
    RecordControl& c = s.control(control);
    if (!c.hasRecord || c.record.rid == 0) Throw(ZDB_E_NOT_LOADED);
    CheckControlRights(s, c);
    return c;
}

} // namespace

bool ListStandsRechecked(Session& s, const std::vector<ChangeAction>& actions) {
    SearchState& st = StateOf(s);
    auto it = st.sets.find(st.current);
    if (it == st.sets.end()) return false;
    const std::shared_ptr<const SetData> found = it->second;
    const int32_t foundNumber = it->first;
    if (found->kind != SetData::Kind::Find || !found->base || found->order.empty()) return false;
    // The list changes each record found, once, and nothing else.
    std::vector<int32_t> listed;
    for (const ChangeAction& a : actions) {
        if (!a.base || a.base->id != found->base->id || a.record.rid <= 0) return false;
        listed.push_back(static_cast<int32_t>(a.record.rid));
    }
    std::sort(listed.begin(), listed.end());
    if (listed != found->hits.rids) return false;
    std::vector<int32_t> touched;
    if (!BeginRecheck(s, foundNumber, &touched)) return false;
    // A record of the list changed since: what the statement worked out from it may be stale.
    for (int32_t rid : touched)
        if (std::binary_search(listed.begin(), listed.end(), rid)) {
            s.recheck.reset();
            return false;
        }
    // The FIND again, judged on the records changed since; no hook of a caller runs meanwhile.
    const Progress progress = st.progress;
    st.progress = Progress();
    const std::shared_ptr<const BaseMeta> searchBase = st.searchBase;
    st.searchBase = found->base;
    bool same = false;
    try {
        uint32_t value = 0;
        RunOrder(s, found->order.data(), found->order.size(), &value);
        const bool judged = EndRecheck(s);
        auto now = st.sets.find(st.current);
        same = judged && now != st.sets.end() && now->second->hits.rids == found->hits.rids &&
               now->second->hits.parts == found->hits.parts &&
               now->second->hits.partBegin == found->hits.partBegin;
    } catch (const KernelError&) {
        s.recheck.reset();
    }
    st.progress = progress;
    st.searchBase = searchBase;
    st.current = foundNumber;
    return same;
}

} // namespace zk

using namespace zk;

extern "C" ZDB_API int32_t ZdbExecuteCcl(const char* order, uint32_t* value) {
    return WithSession([&](Session& s) -> int32_t {
        if (!order) Throw(ZDB_E_NULL, "order");
        if (!value) Throw(ZDB_E_NULL, "value");
        size_t n = strnlen(order, ZDB_MAX_ORDER + 1);
        if (n > ZDB_MAX_ORDER)
            Throw(ZDB_E_ORDER_LONG, "more than " + std::to_string(ZDB_MAX_ORDER) + " characters");
        TraceOrder(s, order);
        *value = 0;
        return RunOrder(s, order, n, value);
    });
}

extern "C" ZDB_API int32_t ZdbSetProgressHook(ZdbProgressHook hook, void* context, uint32_t interval) {
    return WithSession([&](Session& s) -> int32_t {
        Progress& p = StateOf(s).progress;
        if (p.counting) Throw(ZDB_E_ARGUMENT, "the progress hook cannot change while an order runs");
        if (!hook || interval == 0) {
            p = Progress();
        } else {
            p.hook = hook;
            p.context = context;
            p.interval = interval;
        }
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbShellDaoPtr(ZdbShellOrder** order) {
    return WithSession([&](Session& s) -> int32_t {
        if (!order) Throw(ZDB_E_NULL, "order record");
        *order = &s.order;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbShellToDao(ZdbShellOrder* order) {
    return WithSession([&](Session& s) -> int32_t {
        if (!order) Throw(ZDB_E_NULL, "order record");
        if (order != &s.order) Throw(ZDB_E_ARGUMENT, "not the session's order record (ZdbShellDaoPtr)");
        SearchState& st = StateOf(s);
        st.daoPrepared = false;
        int32_t room = order->room;
        if (room < 1 || static_cast<size_t>(room) > sizeof order->order)
            Throw(ZDB_E_LENGTH, "room " + std::to_string(room) + " of the order record");
        size_t n = strnlen(order->order, static_cast<size_t>(room));
        if (n == static_cast<size_t>(room)) Throw(ZDB_E_ORDER_LONG, "the order does not end within its room");
        if (n > ZDB_MAX_DAO_ORDER)
            Throw(ZDB_E_ORDER_LONG, "more than " + std::to_string(ZDB_MAX_DAO_ORDER) + " characters");
        std::string text(order->order, n);
        TraceOrder(s, text.c_str());
        ccl::ParseResult parsed = ccl::Parse(text.data(), text.size());
        if (!parsed.ok) Throw(ZDB_E_CCL_SYNTAX, ccl::ErrorDetail(parsed));
        st.daoOrder = std::move(text);
        st.daoPrepared = true;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbDaoOrder(uint32_t* value) {
    return WithSession([&](Session& s) -> int32_t {
        if (!value) Throw(ZDB_E_NULL, "value");
        SearchState& st = StateOf(s);
        if (!st.daoPrepared) Throw(ZDB_E_ARGUMENT, "no order is prepared (ZdbShellToDao first)");
        *value = 0;
        std::string text = st.daoOrder;
        return RunOrder(s, text.c_str(), text.size(), value);
    });
}

extern "C" ZDB_API int32_t ZdbSearchResult(int32_t* set, int32_t* records, int32_t* value, const char** text,
                                           int32_t* length) {
    return WithSession([&](Session& s) -> int32_t {
        SearchState& st = StateOf(s);
        int32_t number = 0;
        auto data = SetByNumber(st, 0, &number);
        if (set) *set = number;
        if (records) *records = data->Count();
        if (value) *value = data->HitPartCount();
        if (text) *text = st.resultText.c_str();
        if (length) *length = static_cast<int32_t>(st.resultText.size());
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetSearch(int32_t* set, int32_t* records, int32_t* value) {
    return WithSession([&](Session& s) -> int32_t {
        if (!set || !records) Throw(ZDB_E_NULL, !set ? "set" : "records");
        int32_t number = 0;
        auto data = SetByNumber(StateOf(s), *set, &number);
        *set = number;
        *records = data->Count();
        if (value) *value = data->HitPartCount();
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetRows(int32_t set, int32_t first, int32_t count, int32_t** items,
                                      char** data) {
    return WithSession([&](Session& s) -> int32_t {
        if (!items || !data) Throw(ZDB_E_NULL, !items ? "items" : "data");
        *items = nullptr;
        *data = nullptr;
        if (first < 1) Throw(ZDB_E_ARGUMENT, "rows count from 1, not " + std::to_string(first));
        if (count < 1 || count > kMaxRowsPerCall)
            Throw(ZDB_E_ARGUMENT,
                  "row count " + std::to_string(count) + " (1 to " + std::to_string(kMaxRowsPerCall) + ")");
        auto setData = SetByNumber(StateOf(s), set);
        return BuildRows(s, *setData, first, count, items, data);
    });
}

extern "C" ZDB_API int32_t ZdbDeallocate(void* block) {
    return WithSession([&](Session& s) -> int32_t {
        if (!block) Throw(ZDB_E_NULL, "block");
        SearchState& st = StateOf(s);
        // Only a block of rows: a rule list is not the search's and stays until ZdbFreeIntegrityRules.
        if (!st.blocks.erase(block)) Throw(ZDB_E_HANDLE, "not a block this session handed out");
        s.blocks.erase(block);
        std::free(block);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetRecordInSearchRis(ZdbHandle control, int32_t* set, int32_t record,
                                                   int32_t* rid, char* base) {
    return WithSession([&](Session& s) -> int32_t {
        RecordControl& c = s.control(control);
        if (!set || !rid || !base) Throw(ZDB_E_NULL, !set ? "set" : !rid ? "rid" : "base");
        if (record < 1) Throw(ZDB_E_ARGUMENT, "hits count from 1, not " + std::to_string(record));
        SearchState& st = StateOf(s);
        int32_t number = 0;
        auto data = SetByNumber(st, *set, &number);
        *set = number;
        if (record > data->Count()) return Fail(ZDB_NO_MORE, "hit " + std::to_string(record));
        std::shared_ptr<const BaseMeta> meta;
        HitRecord hit;
        if (data->kind == SetData::Kind::Find) {
            size_t i = static_cast<size_t>(record - 1);
            meta = data->base;
            hit.rid = data->hits.rids[i];
            hit.parts.assign(data->hits.parts.begin() + data->hits.partBegin[i],
                             data->hits.parts.begin() + data->hits.partBegin[i + 1]);
        } else {
            RowRef r = data->Row(static_cast<size_t>(record - 1));
            const Source& src = *data->sources[r.source];
            if (!src.computed) NeedRows(s, src, r.index + 1);
            if (src.computed || src.tables.empty() || src.Tuple(r.index)[0] == 0)
                Throw(ZDB_E_ARGUMENT, "row " + std::to_string(record) + " stands for no single record");
            meta = src.tables[0].base;
            hit.rid = src.Tuple(r.index)[0];
            int32_t part = src.tables[0].expand ? src.Tuple(r.index)[1] : 0;
            if (part > 0) hit.parts.push_back(part);
        }
        BindControl(s, c, meta->name, ZDB_MODE_READ);
        try {
            LoadRecord(s, c, hit.rid);
        } catch (const KernelError& e) {
            if (e.code == ZDB_E_NO_RECORD)
                Throw(ZDB_E_DELETED, "record " + std::to_string(hit.rid) + " of " + meta->name);
            throw;
        }
        hit.baseId = c.base->id;
        hit.load = c.loads;
        *rid = static_cast<int32_t>(hit.rid);
        std::snprintf(base, ZDB_BASE_BUFFER, "%s", c.base->name.c_str());
        RememberHitParts(s, st, control, std::move(hit));
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbHitParts(ZdbHandle control, int32_t* hits, int32_t* parts, int32_t* last) {
    return WithSession([&](Session& s) -> int32_t {
        if (!hits || !parts || !last) Throw(ZDB_E_NULL, !hits ? "hits" : !parts ? "parts" : "last");
        RecordControl& c = LoadedControl(s, control);
        const std::vector<int32_t>* hp = HitPartsOf(s, control, c);
        *hits = hp ? static_cast<int32_t>(hp->size()) : 0;
        *parts = c.record.parts;
        *last = hp && !hp->empty() ? hp->back() : c.record.parts;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetHitPart(ZdbHandle control, int32_t index, int32_t* part) {
    return WithSession([&](Session& s) -> int32_t {
        if (!part) Throw(ZDB_E_NULL, "part");
        RecordControl& c = LoadedControl(s, control);
        const std::vector<int32_t>* hp = HitPartsOf(s, control, c);
        size_t n = hp ? hp->size() : 0;
        if (index < 1 || static_cast<size_t>(index) > n)
            Throw(ZDB_E_ARGUMENT, "hit part " + std::to_string(index) + " of " + std::to_string(n));
        *part = (*hp)[static_cast<size_t>(index - 1)];
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t zk_search_reuses(void) {
    Session* s = CurrentSessionOrNull();
    if (!s) return -1;
    CallLock lock(*s);
    return StateOf(*s).reuses;
}
