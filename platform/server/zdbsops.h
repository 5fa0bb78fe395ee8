// zdbsops.h - the server side of the operation table: every kernel operation's request decoded by the
// items its row names, and the handlers that carry operations out.
//
// A request whose opcode has a row is read item by item by the kinds of the row's request column (a text
// or long item within the bytes that remain, a scrambled password unscrambled, a counted list as long as
// its count says); a request that does not hold exactly those items is refused. The decoded items go to
// the operation's handler, which reads them by the names the row gives them (ZdbsIn) and fills the reply
// items in the order of the row's reply column. Handlers are grouped by family (platform/server/ops/),
// like the rows, and listed by their rows' names; an operation without one is answered "Operation not
// supported".
#ifndef ZDBS_ZDBSOPS_H
#define ZDBS_ZDBSOPS_H

#include "Cdata.h"
#include "Zoprows.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zop {
struct Info;
}

// One item of a request or a reply.
struct ZdbsItem {
    enum Kind : uint8_t { U8, U16, U32, Str, Long, Pwd } kind = U32;
    uint32_t number = 0;    // u8, u16, u32; pwd: 1 when the block carried the password whole
    std::string bytes;      // str, long; pwd: the password as text
    std::string_view place; // a long item the session read in place: its bytes where they lie
};

// Steps of a search between two break queries when the client has not asked for another interval.
constexpr uint32_t ZDBS_BREAK_INTERVAL = 1000000;

// What the client answered to a break query.
struct ZdbsBreakAnswer {
    enum Kind {
        Continue, // go on with the search
        Break,    // break the search off
        Refused,  // the answer could not be taken: the request ends with code and text
        Lost,     // the connection is gone (or must end): nothing more is sent
    } kind = Continue;
    int32_t code = 0;
    const char* text = ""; // a constant text
};

// The connection's side of break queries: in the middle of a request, sends the client a break query and
// reads its answer (a frame under the same rules as any request's).
class ZdbsAsker {
public:
    virtual ~ZdbsAsker() = default;
    // query: the number of the question within the request (1 upward).
    virtual ZdbsBreakAnswer Ask(uint16_t opcode, uint16_t query) = 0;
};

// The break queries of one connection: the interval its client asked for (SetComforterInterval) and the
// line to ask on (none: no break queries, as for a request that comes without a connection).
struct ZdbsBreaks {
    uint32_t interval = ZDBS_BREAK_INTERVAL; // steps of a search between two queries; 0: none
    ZdbsAsker* asker = nullptr;
};

// One call of an operation: its row, the request's items, the reply's items and the text of an even code.
class ZdbsCall {
public:
    explicit ZdbsCall(const zop::Info& op, ZdbsBreaks* breaks = nullptr) : op_(op), breaks_(breaks) {}
    ~ZdbsCall();
    ZdbsCall(const ZdbsCall&) = delete;
    ZdbsCall& operator=(const ZdbsCall&) = delete;

    const zop::Info& Op() const { return op_; }
    // The connection's break queries (null when the call has no connection).
    ZdbsBreaks* Breaks() const { return breaks_; }
    // The request's items; a missing one reads as 0 or "".
    size_t Count() const { return in_.size(); }
    uint32_t Number(size_t i) const { return i < in_.size() ? in_[i].number : 0; }
    const std::string& Text(size_t i) const;
    // An item's bytes: where they lie for a long item read in place, else its own.
    std::string_view Bytes(size_t i) const;
    // Where the row's request item of a place (zop::Slot) begins among the items, or its list's element i.
    size_t Index(size_t slot, size_t i = 0) const {
        return slot < slots_.size() ? slots_[slot] + i : in_.size();
    }

    // The reply's items, in the order of the row's reply column.
    void PutU8(uint8_t v) { out_.push_back({ZdbsItem::U8, v, {}, {}}); }
    void PutU32(uint32_t v) { out_.push_back({ZdbsItem::U32, v, {}, {}}); }
    void PutStr(std::string v) { out_.push_back({ZdbsItem::Str, 0, std::move(v), {}}); }
    // The reply text of an even code (by default the kernel's text of the code).
    void SetText(std::string text) { text_ = std::move(text); }

    std::vector<ZdbsItem>& In() { return in_; }
    // Marks where the row's next request item begins (the decoders call it before each).
    void BeginItem() { slots_.push_back(in_.size()); }
    // Room for n more items and their marks at once, so that neither list grows item by item.
    void ReserveItems(size_t n) {
        in_.reserve(in_.size() + n);
        slots_.reserve(slots_.size() + n);
    }
    const std::vector<ZdbsItem>& Out() const { return out_; }
    const std::string* Text() const { return text_.empty() ? nullptr : &text_; }

private:
    const zop::Info& op_;
    ZdbsBreaks* breaks_;
    std::vector<ZdbsItem> in_;
    std::vector<size_t> slots_;
    std::vector<ZdbsItem> out_;
    std::string text_;
};

// A call's request items read by the names the row Row (zop::row::X) gives them: in.Number<"control">(),
// in.Text<"base">(); a name the row does not have does not compile. Index gives an item's place for the
// helpers that take one, and an element of a counted list.
template <class Row> class ZdbsIn {
public:
    explicit ZdbsIn(const ZdbsCall& call) : call_(call) {}
    template <zop::ItemName item> size_t Index(size_t i = 0) const {
        constexpr size_t slot = zop::Slot(Row::request, item);
        return call_.Index(slot, i);
    }
    template <zop::ItemName item> uint32_t Number(size_t i = 0) const { return call_.Number(Index<item>(i)); }
    template <zop::ItemName item> const std::string& Text(size_t i = 0) const {
        return call_.Text(Index<item>(i));
    }
    template <zop::ItemName item> std::string_view Bytes() const { return call_.Bytes(Index<item>()); }

private:
    const ZdbsCall& call_;
};

// Carries out one operation on the connection's kernel session; returns the kernel's code.
using ZdbsHandler = int32_t (*)(ZdbsCall& call);

struct ZdbsHandlerEntry {
    uint16_t opcode;
    ZdbsHandler handler;
};

// Reads the request items of the call's row from the packet; false when the request does not hold exactly
// those items.
bool ZdbsDecodeRequest(CPACKET& request, ZdbsCall& call);
// Reads them as the packet's own readers do, for the session's own operations: a missing item reads as 0
// or empty, bytes after the last are not read, a long item stays where it lies, a password's block stays
// scrambled. Rows without counted lists only (false for one).
bool ZdbsReadRequest(CPACKET& request, ZdbsCall& call);
// Appends the call's reply items to a packet.
void ZdbsEncodeReply(const ZdbsCall& call, CPACKET& out);
// The handler of an opcode in a list of entries, or null.
ZdbsHandler ZdbsFindHandler(std::span<const ZdbsHandlerEntry> entries, uint16_t opcode);

#endif
