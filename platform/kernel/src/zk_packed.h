// The packed form of a record part: all its items in one blob, so that reading the shown fields of a
// record visits one storage row per record part instead of one per item.
//
// A packed row is derived from the items of its record part, which stay the source of truth (searches and
// the key indexes read them). Triggers on items delete the packed row of every record part they change and
// note the part in `stale`; a write transaction rebuilds the packed rows of the stale parts before it
// commits (RefreshPacked, the connection's commit hook). So a packed row, when present, always equals the
// items of its part, also inside the transaction that changed them; a reader falls back to the items of a
// part without one.
//
// Blob: per item in (field, position) order, varints field number, position and (length << 1 | keyless),
// then the length bytes of the stored value. A keyless item (TEXT paragraphs, long STRING values: no
// comparison key) keeps no bytes, length 0: readers pass such values on as references, only their
// presence counts, and the record control reads them from items.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

namespace zk {

class Db;

struct PackedItem {
    int32_t field = 0;
    int32_t pos = 0;
    bool keyless = false;
    std::string_view value; // empty when keyless
};

// Appends one item to a packed blob (items must come in (field, position) order).
void PackItem(std::string& blob, int32_t field, int32_t pos, std::string_view value, bool keyless);

[[noreturn]] void ThrowMalformedPacked();

// Reads one varint of a packed blob, advancing in; false when it does not end within the blob.
inline bool GetPackedVarint(std::string_view& in, uint64_t& v) {
    constexpr size_t kMaxVarintBytes = 10;
    v = 0;
    const size_t n = in.size() < kMaxVarintBytes ? in.size() : kMaxVarintBytes;
    for (size_t i = 0; i < n; ++i) {
        auto byte = static_cast<unsigned char>(in[i]);
        v |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80)) {
            in.remove_prefix(i + 1);
            return true;
        }
    }
    return false;
}

// Reads the next item of a packed blob, advancing data; false at its end. A malformed blob throws a
// storage fault. (Inline: the rows of a reply read every item through it.)
inline bool NextPacked(std::string_view& data, PackedItem& item) {
    if (data.empty()) return false;
    uint64_t field, pos, length;
    if (!GetPackedVarint(data, field) || !GetPackedVarint(data, pos) || !GetPackedVarint(data, length))
        ThrowMalformedPacked();
    if (field > INT32_MAX || pos > INT32_MAX || (length >> 1) > data.size()) ThrowMalformedPacked();
    item.field = static_cast<int32_t>(field);
    item.pos = static_cast<int32_t>(pos);
    item.keyless = length & 1;
    item.value = data.substr(0, static_cast<size_t>(length >> 1));
    data.remove_prefix(static_cast<size_t>(length >> 1));
    return true;
}

// Rebuilds the packed rows of the record parts noted stale and empties the list (inside the write
// transaction about to commit).
void RefreshPacked(Db& db);

// Packs every record part of the home anew (a home made before packed rows).
void PackAll(Db& db);

// Record parts whose packed row differs from their items, or that lack one (consistency check).
int64_t CheckPacked(Db& db);

} // namespace zk
