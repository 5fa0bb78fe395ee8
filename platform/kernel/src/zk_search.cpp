// The search orders of the kernel: the CCL interpreter, search sets and their rows. Until they are
// written, each entry point answers ZDB_E_NOT_IMPLEMENTED and the session's search status is empty.
#include <cstdlib>
#include <cstring>

#include "zk_kernel.h"
#include "zk_search_hooks.h"

namespace zk {

// Codes and texts of the search half, looked up by ZdbMessage after the kernel's own table.
const MessageEntry kSearchMessages[] = {
    {ZDB_E_CCL_SYNTAX, "Syntax error in the CCL order."},
    {ZDB_E_NO_SEARCH, "The search set does not exist."},
    {ZDB_E_ORDER_LONG, "The CCL order is too long."},
    {ZDB_E_NO_SEARCH_BASE, "No database is open for searching."},
};
const int kSearchMessageCount = sizeof(kSearchMessages) / sizeof(kSearchMessages[0]);

int64_t SearchSaveStatus(Session&) { return 0; }
void SearchRestoreStatus(Session&, int64_t, bool) {}
void SearchEndSession(Session&) {}

} // namespace zk

using namespace zk;

extern "C" ZDB_API int32_t ZdbExecuteCcl(const char* order, uint32_t* value) {
    return WithSession([&](Session& s) -> int32_t {
        (void)value;
        TraceOrder(s, order);
        return Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbExecuteCcl");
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
        if (order == &s.order) TraceOrder(s, std::string(order->order, strnlen(order->order, sizeof order->order)).c_str());
        return Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbShellToDao");
    });
}

extern "C" ZDB_API int32_t ZdbDaoOrder(uint32_t* /*value*/) {
    return Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbDaoOrder");
}

extern "C" ZDB_API int32_t ZdbSearchResult(int32_t* /*set*/, int32_t* /*records*/, int32_t* /*value*/,
                                           const char** /*text*/, int32_t* /*length*/) {
    return Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbSearchResult");
}

extern "C" ZDB_API int32_t ZdbGetSearch(int32_t* /*set*/, int32_t* /*records*/, int32_t* /*value*/) {
    return Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetSearch");
}

extern "C" ZDB_API int32_t ZdbGetRows(int32_t /*set*/, int32_t /*first*/, int32_t /*count*/, int32_t** /*items*/,
                                      char** /*data*/) {
    return Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetRows");
}

extern "C" ZDB_API int32_t ZdbDeallocate(void* block) {
    return WithSession([&](Session& s) -> int32_t {
        if (!block) Throw(ZDB_E_NULL, "block");
        auto it = s.blocks.find(block);
        if (it == s.blocks.end()) Throw(ZDB_E_HANDLE, "not a block of this session");
        s.blocks.erase(it);
        std::free(block);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetRecordInSearchRis(ZdbHandle /*control*/, int32_t* /*set*/, int32_t /*record*/,
                                                   int32_t* /*rid*/, char* /*base*/) {
    return Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetRecordInSearchRis");
}

extern "C" ZDB_API int32_t ZdbHitParts(ZdbHandle /*control*/, int32_t* /*hits*/, int32_t* /*parts*/,
                                       int32_t* /*last*/) {
    return Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbHitParts");
}

extern "C" ZDB_API int32_t ZdbGetHitPart(ZdbHandle /*control*/, int32_t /*index*/, int32_t* /*part*/) {
    return Fail(ZDB_E_NOT_IMPLEMENTED, "ZdbGetHitPart");
}
