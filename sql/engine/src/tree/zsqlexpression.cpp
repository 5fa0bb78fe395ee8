// The root node, the named item, the statement base and the deferred deletion that keeps the destruction
// of deep trees iterative.
#include "zsqlexpression.h"

#include <cstring>

namespace {

struct PendingDelete {
    void* object;
    void (*del)(void*);
};

// Per thread: whether a deletion of tree nodes is running, and the nodes waiting to be deleted. The queue
// is empty whenever no deletion runs, so nothing is kept between calls.
struct DeleteQueue {
    bool running = false;
    std::vector<PendingDelete> pending;
};

thread_local DeleteQueue deleteQueue;

} // namespace

void zsqlDisposeDeferred(void* p, void (*del)(void*)) {
    if (p == nullptr) return;
    DeleteQueue& queue = deleteQueue;
    if (queue.running) {
        queue.pending.push_back({p, del});
        return;
    }
    queue.running = true;
    del(p);
    // Children queued by the destructors above are deleted first to last; their own children join the end
    // of the queue, so the stack never grows with the depth of the tree.
    for (size_t i = 0; i < queue.pending.size(); i++) {
        PendingDelete next = queue.pending[i];
        next.del(next.object);
    }
    queue.pending.clear();
    queue.pending.shrink_to_fit();
    queue.running = false;
}

// ---- ZSQLExpression ---------------------------------------------------------------------------------------

ZSQLExpression::ZSQLExpression() = default;

ZSQLExpression::ZSQLExpression(const ZSQLExpression& other) {
    CopyFrom(other);
}

ZSQLExpression::~ZSQLExpression() = default;

void ZSQLExpression::GetText(CStringBuffer& out) const {
    out.assign(text);
}

void ZSQLExpression::GetText(char* out, int size) const {
    if (out == nullptr) return;
    if (size >= 1) {
        memset(out, 0, static_cast<size_t>(size));
        text.copyTo(out, size);
        return;
    }
    memcpy(out, text.c_str(), static_cast<size_t>(text.length()) + 1);
}

void ZSQLExpression::SetText(const CStringBuffer& value) {
    text.assign(value);
}

void ZSQLExpression::SetText(const char* value, int length) {
    if (value == nullptr) {
        text.clear();
        return;
    }
    text.set(value, length < 0 ? -1 : length);
}

void ZSQLExpression::GetAlias(CStringBuffer& out) const {
    out.assign(alias);
}

void ZSQLExpression::SetAlias(const char* value) {
    alias.set(value, -1);
}

void ZSQLExpression::CopyFrom(const ZSQLExpression& other) {
    if (&other == this) return;
    text.assign(other.text);
    alias.assign(other.alias);
    isNull = other.isNull;
}

// ---- ZSQLItemRef ------------------------------------------------------------------------------------------

ZSQLItemRef::ZSQLItemRef(const ZSQLItemRef& other) : ZSQLExpression(), ZSQLComposite() {
    qualifier.assign(other.qualifier);
}

void ZSQLItemRef::GetQualifier(CStringBuffer& out) const {
    out.assign(qualifier);
}

void ZSQLItemRef::SetQualifier(const char* value) {
    qualifier.set(value, -1);
}

// ---- ZSQLStatement ----------------------------------------------------------------------------------------

ZSQLStatement::ZSQLStatement() {
    StampTime(&created);
}

void ZSQLStatement::StampTime(time_t* when) {
    if (when != nullptr) *when = time(nullptr);
}
