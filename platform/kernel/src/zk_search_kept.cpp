// A result kept for the session's next call: an extension that wrote one block of a search set's rows keeps
// the set, with what its statement read, so that the next block is written from the same rows without the
// statement being looked at or searched again; while no base the statement read has changed since (its
// records, its definition or its rights: the base's count of changes, which every such change moves on, as
// ZdbBeginChanges relies on), nor the session's settings or user, the rows are those a new search would
// find, in the same order.
#include "zdbsrtl64.h"
#include "zk_errors.h"
#include "zk_search_impl.h"

namespace zk {
namespace {

// Whether every base read still has the count of changes the statement saw (read in the calling statement's
// snapshot, which its reads of the rows share).
bool ReadsUnchanged(Session& s, const KeptResult& kept) {
    for (const auto& [id, changes] : kept.reads)
        if (BaseChangedSince(s, id, changes)) return false;
    return true;
}

} // namespace
} // namespace zk

using namespace zk;

extern "C" ZDB_API int32_t ZdbKeepResult(int32_t set, void* data, void (*release)(void*)) {
    // The result taken out of the session before it goes, so that the one kept before is released only
    // once the new one is in place, whatever fails.
    auto kept = std::make_unique<KeptResult>();
    kept->data = data;
    kept->release = release;
    return WithSession([&](Session& s) -> int32_t {
        SearchState& st = StateOf(s);
        st.kept.reset();
        // Outside a statement nothing tells what was read: nothing is kept (and data is released).
        if (!s.trackReads || !s.db->inScope() || s.db->scopeWriting())
            Throw(ZDB_E_ARGUMENT, "a result is kept only by a statement that reads");
        if (set != 0) {
            auto it = st.sets.find(set);
            if (it == st.sets.end()) Throw(ZDB_E_NO_SEARCH, "set " + std::to_string(set));
            kept->set = it->second;
        }
        kept->settingsGeneration = s.settingsGeneration;
        kept->reads.assign(s.readChanges.begin(), s.readChanges.end());
        st.kept = std::move(kept);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbResumeResult(void** data, int32_t* set) {
    return WithSession([&](Session& s) -> int32_t {
        if (!data || !set) Throw(ZDB_E_NULL, !data ? "data" : "set");
        *data = nullptr;
        *set = 0;
        SearchState& st = StateOf(s);
        if (!st.kept) Throw(ZDB_E_NO_SEARCH, "no result is kept");
        if (st.kept->settingsGeneration != s.settingsGeneration || !ReadsUnchanged(s, *st.kept)) {
            st.kept.reset();
            Throw(ZDB_E_NO_SEARCH, "the kept result is out of date");
        }
        // The statement running now reads what the kept one read, as it was.
        if (s.trackReads && s.db->inScope() && !s.db->scopeWriting())
            for (const auto& [id, changes] : st.kept->reads)
                s.readChanges.emplace(id, changes);
        if (st.kept->set) *set = Register(st, st.kept->set);
        *data = st.kept->data;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbDropResult(void) {
    return WithSession([&](Session& s) -> int32_t {
        if (s.search) s.search->kept.reset();
        return ZDB_DONE;
    });
}
