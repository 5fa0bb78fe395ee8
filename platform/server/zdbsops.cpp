// zdbsops.cpp - decoding a request by its row's kinds and encoding a reply's items.
//
// Every read checks the bytes that remain before it takes them, so a request can never make the decoder
// read past its end, and a count can never make it loop longer than the bytes could carry. Passwords are
// unscrambled into the call and wiped with it. The session's own reading leaves long items where they lie
// in the request (for a request frame, in the frame).
#include "zdbsops.h"

#include "Zopinfo.h"
#include "zscramble.h"

#include <cstring>
#include <string_view>
#include <strings.h>

namespace {

const std::string kEmpty;

// The next of the blank-separated kinds of a row's request list, taken from kinds; false when none is left.
bool NextKind(std::string_view& kinds, std::string_view& kind) {
    // Read for every item of every request: a plain loop, where find_first_of looks each byte up in the set.
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    size_t begin = 0;
    while (begin < kinds.size() && blank(kinds[begin]))
        ++begin;
    if (begin == kinds.size()) return false;
    size_t end = begin;
    while (end < kinds.size() && !blank(kinds[end]))
        ++end;
    kind = kinds.substr(begin, end - begin);
    kinds.remove_prefix(end);
    return true;
}

// The bytes a number kind (u8, u16, u32) takes, or 0 for any other kind.
size_t NumberWidth(std::string_view kind) {
    return kind == "u8" ? 1 : kind == "u16" ? 2 : kind == "u32" ? 4 : 0;
}

// A number of that width, read from p (whose length the caller has judged).
ZdbsItem ReadNumber(CPACKET& p, size_t width) {
    if (width == 1) {
        uint8_t v = 0;
        p >> v;
        return {ZdbsItem::U8, v, {}, {}};
    }
    if (width == 2) {
        uint16_t v = 0;
        p >> v;
        return {ZdbsItem::U16, v, {}, {}};
    }
    uint32_t v = 0;
    p >> v;
    return {ZdbsItem::U32, v, {}, {}};
}

bool ReadItem(CPACKET& p, std::string_view kind, ZdbsItem& item) {
    const size_t left = p.Length();
    if (const size_t width = NumberWidth(kind)) {
        if (left < width) return false;
        item = ReadNumber(p, width);
        return true;
    }
    if (kind == "str" || kind == "pwd") {
        if (left < 2) return false;
        const auto* d = reinterpret_cast<const uint8_t*>(p.Data());
        const size_t n = size_t(d[0]) | size_t(d[1]) << 8;
        if (left - 2 < n) return false;
        CPACKET bytes;
        p >> bytes;
        if (kind == "str") {
            item = {ZdbsItem::Str, 0, std::string(bytes.Data(), bytes.Length()), {}};
            return true;
        }
        if (bytes.Length() != kZcScrambleBlock) return false;
        char text[kZcScrambleMaxText + 1] = "";
        ZcUnscramble(reinterpret_cast<const uint8_t*>(bytes.Data()), text);
        // number: 1 when the block carries its text whole (see ZcScrambleWhole).
        const uint32_t whole = ZcScrambleWhole(reinterpret_cast<const uint8_t*>(bytes.Data())) ? 1 : 0;
        item = {ZdbsItem::Pwd, whole, std::string(text, strnlen(text, sizeof text)), {}};
        explicit_bzero(text, sizeof text);
        return true;
    }
    if (kind == "long") {
        if (left < 4) return false;
        const auto* d = reinterpret_cast<const uint8_t*>(p.Data());
        const size_t n = size_t(d[0]) | size_t(d[1]) << 8 | size_t(d[2]) << 16 | size_t(d[3]) << 24;
        if (left - 4 < n) return false;
        CLSTRING bytes;
        p >> bytes;
        item = {ZdbsItem::Long, 0, std::string(bytes.Data(), bytes.Length()), {}};
        return true;
    }
    return false; // a kind no request carries
}

} // namespace

ZdbsCall::~ZdbsCall() {
    for (auto& item : in_)
        if (item.kind == ZdbsItem::Pwd && !item.bytes.empty())
            explicit_bzero(item.bytes.data(), item.bytes.size());
}

const std::string& ZdbsCall::Text(size_t i) const {
    return i < in_.size() ? in_[i].bytes : kEmpty;
}

std::string_view ZdbsCall::Bytes(size_t i) const {
    if (i >= in_.size()) return kEmpty;
    return in_[i].place.data() ? in_[i].place : std::string_view(in_[i].bytes);
}

bool ZdbsDecodeRequest(CPACKET& request, ZdbsCall& call) {
    std::string_view kinds(call.Op().request);
    std::string_view kind;
    auto& in = call.In();
    while (NextKind(kinds, kind)) {
        call.BeginItem();
        if (kind[0] == '*') {
            // A counted list: the u32 before it is its count (a negative one counts none).
            const int32_t count = in.empty() ? 0 : int32_t(in.back().number);
            for (int32_t i = 0; i < count; ++i) {
                ZdbsItem item;
                if (!ReadItem(request, kind.substr(1), item)) return false;
                in.push_back(std::move(item));
            }
            continue;
        }
        ZdbsItem item;
        if (!ReadItem(request, kind, item)) return false;
        in.push_back(std::move(item));
    }
    return request.Length() == 0;
}

bool ZdbsReadRequest(CPACKET& request, ZdbsCall& call) {
    std::string_view kinds(call.Op().request);
    std::string_view kind;
    auto& in = call.In();
    // Room for every item at once: the lists are not grown (and their items moved) item by item.
    size_t items = 0;
    for (std::string_view rest = kinds; NextKind(rest, kind);)
        ++items;
    call.ReserveItems(items);
    while (NextKind(kinds, kind)) {
        call.BeginItem();
        ZdbsItem item;
        if (const size_t width = NumberWidth(kind)) {
            item = ReadNumber(request, width);
        } else if (kind == "str" || kind == "pwd") {
            // A password's block stays as it came (its reader unscrambles it); the call wipes it.
            CPACKET bytes;
            request >> bytes;
            item = {kind == "str" ? ZdbsItem::Str : ZdbsItem::Pwd,
                    0,
                    std::string(bytes.Data(), bytes.Length()),
                    {}};
        } else if (kind == "long") {
            const char* bytes = nullptr;
            const size_t length = request.ReadLongInPlace(&bytes);
            item = {ZdbsItem::Long, 0, {}, std::string_view(bytes, length)};
        } else {
            return false;
        }
        in.push_back(std::move(item));
    }
    return true;
}

void ZdbsEncodeReply(const ZdbsCall& call, CPACKET& out) {
    for (const ZdbsItem& item : call.Out()) {
        switch (item.kind) {
        case ZdbsItem::U8:
            out << uint8_t(item.number);
            break;
        case ZdbsItem::U16:
            out << uint16_t(item.number);
            break;
        case ZdbsItem::U32:
            out << item.number;
            break;
        case ZdbsItem::Str:
        case ZdbsItem::Pwd: {
            const size_t n = item.bytes.size() < ZC_STR_ITEM_MAX ? item.bytes.size() : ZC_STR_ITEM_MAX;
            out << uint16_t(n);
            out.AppendBytes(item.bytes.data(), n);
            break;
        }
        case ZdbsItem::Long: {
            CLSTRING bytes;
            bytes.Assign(item.bytes.data(), uint32_t(item.bytes.size()));
            out << bytes;
            break;
        }
        }
    }
}

ZdbsHandler ZdbsFindHandler(std::span<const ZdbsHandlerEntry> entries, uint16_t opcode) {
    for (const auto& e : entries)
        if (e.opcode == opcode) return e.handler;
    return nullptr;
}
