// search.cpp - handlers of the search, CCL and large-object operations: CCL orders (with the break
// queries of their searches) and their results, search sets, the shell's prepared order, index stamps,
// and the blocks of a binary value at a cursor. Windows, display terms, selections, parsed orders and
// field information answer "Operation not supported".
#include "zdbshandlers.h"

#include "Zopinfo.h"
#include "zdbsargs.h"
#include "zdbsrtl64.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The longest block one str item carries.
constexpr uint32_t kMaxBlock = 65535;
// Break queries are numbered within one order up to this (the client takes the number as an i16).
constexpr uint16_t kMaxQuery = INT16_MAX;

// The break queries of one CCL order: while the kernel searches, its progress hook asks the client
// through the connection after every interval steps whether to go on (the interval the client set with
// SetComforterInterval). The client's "break" breaks the order off: the kernel answers ZDB_E_BROKEN and
// keeps nothing of it. An answer the connection could not take breaks it off too, and the order then
// ends with the connection's code and text.
class BreakQueries {
public:
    explicit BreakQueries(ZdbsCall& call) : call_(call) {
        const ZdbsBreaks* breaks = call.Breaks();
        if (breaks && breaks->asker && breaks->interval)
            set_ = (ZdbSetProgressHook(Hook, this, breaks->interval) & 1) != 0;
    }
    ~BreakQueries() {
        if (set_) ZdbSetProgressHook(nullptr, nullptr, 0);
    }
    BreakQueries(const BreakQueries&) = delete;
    BreakQueries& operator=(const BreakQueries&) = delete;

    // The code the order ends with, given the kernel's.
    int32_t Outcome(int32_t rc) {
        if (rc == ZDB_E_BROKEN && stopped_.kind == ZdbsBreakAnswer::Refused) {
            call_.SetText(stopped_.text);
            return stopped_.code;
        }
        return rc;
    }

private:
    static int32_t Hook(void* context) noexcept {
        auto* self = static_cast<BreakQueries*>(context);
        try {
            if (self->queries_ < kMaxQuery) ++self->queries_;
            ZdbsBreakAnswer answer =
                self->call_.Breaks()->asker->Ask(self->call_.Op().opcode, self->queries_);
            if (answer.kind == ZdbsBreakAnswer::Continue) return 1;
            self->stopped_ = answer;
        } catch (...) {
            self->stopped_.kind = ZdbsBreakAnswer::Refused;
            self->stopped_.code = ZDB_E_INTERNAL;
            self->stopped_.text = "Internal server error.";
        }
        return 0;
    }

    ZdbsCall& call_;
    bool set_ = false;
    uint16_t queries_ = 0;
    ZdbsBreakAnswer stopped_;
};

// ExecuteCcl: a CCL order; while it searches, break queries (a u16 query, answered by a u16: 0 breaks the
// order off).
int32_t ExecuteCcl(ZdbsCall& call) {
    const ZdbsIn<zop::row::ExecuteCcl> in(call);
    const std::string order =
        ZdbsText(call, in.Index<"command">(), ZDB_MAX_ORDER, "CCL order", ZDB_E_ORDER_LONG);
    uint32_t value = 0;
    BreakQueries queries(call);
    const int32_t rc = queries.Outcome(ZdbExecuteCcl(order.c_str(), &value));
    if (rc & 1) call.PutU32(value);
    return rc;
}

// SearchResult: the result of the last order (whatever set is asked for): its set, records, hit parts and
// the kernel's text of the order.
int32_t SearchResult(ZdbsCall& call) {
    int32_t set = 0, records = 0, value = 0, length = 0;
    const char* text = nullptr;
    const int32_t rc = ZdbSearchResult(&set, &records, &value, &text, &length);
    if (rc & 1) {
        call.PutU32(uint32_t(set));
        call.PutU32(uint32_t(records));
        call.PutU32(uint32_t(value));
        call.PutStr(text && length > 0 ? std::string(text, size_t(length)) : std::string());
    }
    return rc;
}

// GetSearch: a set's number, records and hit parts (set 0: the current one), and an empty shell text (the
// kernel keeps none).
int32_t GetSearch(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetSearch> in(call);
    int32_t set = int32_t(in.Number<"search">()), records = 0, value = 0;
    const int32_t rc = ZdbGetSearch(&set, &records, &value);
    if (rc & 1) {
        call.PutU32(uint32_t(set));
        call.PutU32(uint32_t(records));
        call.PutU32(uint32_t(value));
        call.PutStr("");
    }
    return rc;
}

// CheckSearch: a set's number (set 0: the current one), when it exists.
int32_t CheckSearch(ZdbsCall& call) {
    const ZdbsIn<zop::row::CheckSearch> in(call);
    int32_t set = int32_t(in.Number<"search">()), records = 0;
    const int32_t rc = ZdbGetSearch(&set, &records, nullptr);
    if (rc & 1) call.PutU32(uint32_t(set));
    return rc;
}

// ShellToDao: prepares an order, which waits in the session's order record for DaoOrder; answers the
// prepared order and the order.
int32_t ShellToDao(ZdbsCall& call) {
    const ZdbsIn<zop::row::ShellToDao> in(call);
    ZdbShellOrder* order = nullptr;
    int32_t rc = ZdbShellDaoPtr(&order);
    if (!(rc & 1)) return rc;
    const std::string text =
        ZdbsText(call, in.Index<"shell">(), sizeof order->order - 1, "order", ZDB_E_ORDER_LONG);
    std::memset(order->order, 0, sizeof order->order);
    std::memcpy(order->order, text.data(), text.size());
    order->room = int32_t(sizeof order->order);
    rc = ZdbShellToDao(order);
    if (rc & 1) {
        call.PutStr(text);
        call.PutStr(text);
    }
    return rc;
}

// DaoOrder: runs the order ShellToDao prepared.
int32_t DaoOrder(ZdbsCall& call) {
    uint32_t value = 0;
    const int32_t rc = ZdbDaoOrder(&value);
    if (rc & 1) call.PutU32(value);
    return rc;
}

// BatchLoadIndex: a base's index stamps, by mode.
int32_t BatchLoadIndex(ZdbsCall& call) {
    const ZdbsIn<zop::row::BatchLoadIndex> in(call);
    const std::string base =
        ZdbsText(call, in.Index<"base">(), ZDB_MAX_BASE_NAME, "database name", ZDB_E_NAME);
    const std::string text = ZdbsText(call, in.Index<"text">(), 4095, "text");
    return ZdbBatchLoadIndex(int32_t(in.Number<"value">()), base.c_str(), text.c_str());
}

// GetBlobSize: the size of the binary value at a cursor.
int32_t GetBlobSize(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetBlobSize> in(call);
    int32_t size = 0;
    const int32_t rc = ZdbGetBlobSize(ZdbsKernelHandle(in.Number<"number">()), &size);
    if (rc & 1) call.PutU32(uint32_t(size));
    return rc;
}

// GetBlobBlock: a block of the binary value at a cursor (start 1: its first byte).
int32_t GetBlobBlock(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetBlobBlock> in(call);
    const uint32_t count = in.Number<"count">();
    if (count > kMaxBlock) ZdbsRefuse(ZDB_E_LENGTH, "A block is at most 65535 bytes.");
    std::vector<char> block(count ? count : 1);
    int32_t size = int32_t(count);
    const int32_t rc = ZdbGetBlobBlock(ZdbsKernelHandle(in.Number<"number">()), int32_t(in.Number<"start">()),
                                       int32_t(count), block.data(), &size);
    if (rc & 1)
        call.PutStr(std::string(block.data(), size > 0 && uint32_t(size) <= count ? size_t(size) : 0));
    return rc;
}

// PutBlobBlock: appends a block to the binary value at a cursor.
int32_t PutBlobBlock(ZdbsCall& call) {
    const ZdbsIn<zop::row::PutBlobBlock> in(call);
    const std::string& block = in.Text<"block">();
    return ZdbPutBlobBlock(ZdbsKernelHandle(in.Number<"number">()), int32_t(block.size()), block.data());
}

const ZdbsHandlerEntry kHandlers[] = {
    ZDBS_SERVE(GetSearch),      ZDBS_SERVE(ShellToDao),   ZDBS_SERVE(DaoOrder),     ZDBS_SERVE(CheckSearch),
    ZDBS_SERVE(BatchLoadIndex), ZDBS_SERVE(PutBlobBlock), ZDBS_SERVE(GetBlobBlock), ZDBS_SERVE(GetBlobSize),
    ZDBS_SERVE(ExecuteCcl),     ZDBS_SERVE(SearchResult),
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsSearchHandlers() {
    return kHandlers;
}
