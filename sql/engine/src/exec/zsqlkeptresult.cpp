// The result of a SELECT kept for the session's next call (see zsqlkeptresult.h).
//
// What is kept: the statement's text and request options (a later call must ask for the same statement),
// the validated statement tree, and the search set with its row count, which the kernel keeps together with
// the bases the statement read and their counts of changes. The block arithmetic, the result description
// and the rows are made by the same code as for the first block, from the same set in the same order, so a
// kept block is byte for byte the block a new run would write.
//
// Not kept: a SELECT of the catalog or without tables, a UNION, a SELECT whose select list holds a
// subselect (it runs a search per row), and a text that names CURRENT_DATE, CURRENT_TIME or
// CURRENT_TIMESTAMP (its value is the statement's moment). Only the outermost call of a thread keeps and
// resumes; nested calls (sqlgettabledesc's SELECT) leave what is kept alone.
#include "zsqlkeptresult.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <strings.h>

#include "zarnhandles.h"
#include "zsqlentry.h"
#include "zsqlexecselect.h"
#include "zsqlfilter.h"
#include "zsqlnodes.h"
#include "zsqlrowshapes.h"
#include "zsqlvalidatedselect.h"

namespace {

std::atomic<int64_t> gSelectValidations{0};
std::atomic<int64_t> gKeptBlocks{0};

struct KeptSelect {
    std::string text;
    unsigned options = 0;
    std::shared_ptr<ZSQLStatement> statement; // the SELECT, maybe shared with the validated ones kept
    int hits = 0;

    KeptSelect() = default;
    KeptSelect(const KeptSelect&) = delete;
    KeptSelect& operator=(const KeptSelect&) = delete;
    ~KeptSelect() = default;
};

// Frees what is kept; the kernel calls it (never calling the kernel back).
void ReleaseKept(void* data) {
    delete static_cast<KeptSelect*>(data);
}

bool HoldsSubselectItem(ZSQLFilter& context, ZSQLStmtSelect* select) {
    for (const ZSQLItemShape& shape : context.Reply().RowShapes().Items(select))
        if (shape.literalSelect != nullptr) return true;
    return false;
}

} // namespace

bool ZSQLNamesCurrentMoment(const std::string& text) {
    static constexpr char kWord[] = "CURRENT_";
    constexpr size_t n = sizeof kWord - 1;
    // The word ends in its one underscore: only the places of an underscore, which the library finds many
    // bytes at a time, are compared.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin + (n - 1); p < end;) {
        const auto* underscore = static_cast<const char*>(std::memchr(p, '_', static_cast<size_t>(end - p)));
        if (underscore == nullptr) return false;
        if (strncasecmp(underscore - (n - 1), kWord, n) == 0) return true;
        p = underscore + 1;
    }
    return false;
}

int64_t ZSQLSelectValidations() {
    return gSelectValidations.load(std::memory_order_relaxed);
}

void ZSQLCountSelectValidation() {
    gSelectValidations.fetch_add(1, std::memory_order_relaxed);
}

int64_t ZSQLKeptBlocks() {
    return gKeptBlocks.load(std::memory_order_relaxed);
}

void ZSQLKeepSelect(ZSQLFilter& context, ZSQLStmtSelect* select, int set, int hits) {
    FilterData* record = context.getContext();
    if (record == nullptr || ZSQLEntryDepth() != 1 || context.GetStatement() != select) return;
    if (select->GetUnionKind() != -1 || select->GetTableCount() < 1) return;
    if (record->text == nullptr || record->textLength < 0) return;
    std::string text(record->text, strnlen(record->text, static_cast<size_t>(record->textLength)));
    if (ZSQLNamesCurrentMoment(text) || HoldsSubselectItem(context, select)) return;
    auto* kept = new KeptSelect();
    kept->text = std::move(text);
    kept->options = record->zdb_options;
    kept->hits = hits;
    kept->statement = ZSQLSharedValidatedSelect(select);
    if (!kept->statement) kept->statement.reset(context.TakeStatement());
    if (!kept->statement) {
        delete kept;
        return;
    }
    // The kernel owns it from here on, kept or not (then it is released at once).
    ZdbKeepResult(set, kept, &ReleaseKept);
}

bool ZSQLResumeSelect(ZSQLFilter& context, const std::string& text) {
    FilterData* record = context.getContext();
    if (record == nullptr || ZSQLEntryDepth() != 1) return false;
    if (record->block < 2) {
        ZdbDropResult();
        return false;
    }
    // The set the kernel numbers for the kept rows goes with the call, as a search's set would.
    ZarnSavedStatus status;
    void* data = nullptr;
    int32_t set = 0;
    if ((ZdbResumeResult(&data, &set) & 1) == 0 || data == nullptr) return false;
    auto* kept = static_cast<KeptSelect*>(data);
    if (kept->text != text || kept->options != record->zdb_options) {
        ZdbDropResult();
        return false;
    }
    ZSQLStmtSelect* select = kept->statement->AsSelect();
    if (select == nullptr) {
        ZdbDropResult();
        return false;
    }
    context.logInfo("ZSQLFilter", "Writing block %d of the result kept for \"%.*s\".\n", record->block, 256,
                    text.c_str());
    gKeptBlocks.fetch_add(1, std::memory_order_relaxed);
    ZSQLSelectExecution(context).WriteResult(select, false, set, kept->hits, 0);
    status.restore();
    return true;
}
