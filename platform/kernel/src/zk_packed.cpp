// Packed record parts: the blob form, its upkeep at commit and the packing of a whole home (see
// zk_packed.h).
#include "zk_packed.h"

#include <array>
#include <map>
#include <vector>

#include "zk_errors.h"
#include "zk_storage.h"

#include <zdbsrtl64.h>

namespace zk {

namespace {

void PutVarint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// The items of one record part as read from items: field, position, value (NULL when keyless).
constexpr const char* kPartItems =
    "SELECT fno, pos, CASE WHEN skey IS NULL AND nkey IS NULL THEN NULL ELSE value END FROM items "
    "WHERE base_id = ?1 AND rid = ?2 AND part = ?3 ORDER BY fno, pos";

// Every item of the home in key order, as packing needs it.
constexpr const char* kAllItems =
    "SELECT base_id, rid, part, fno, pos, CASE WHEN skey IS NULL AND nkey IS NULL THEN NULL ELSE value END "
    "FROM items ORDER BY base_id, rid, part, fno, pos";

void Pack(std::string& blob, Stmt& q, int first) {
    PackItem(blob, static_cast<int32_t>(q.int64(first)), static_cast<int32_t>(q.int64(first + 1)),
             q.isNull(first + 2) ? std::string_view() : q.blob(first + 2), q.isNull(first + 2));
}

using PartKey = std::array<int64_t, 3>;

// Calls done(part, blob) for every record part holding items, in key order.
template <class Done> void PackEvery(Db& db, Done&& done) {
    auto q = db.query(kAllItems);
    PartKey current{0, 0, -1};
    std::string blob;
    while (q->step()) {
        PartKey key{q->int64(0), q->int64(1), q->int64(2)};
        if (key != current) {
            if (!blob.empty()) done(current, blob);
            blob.clear();
            current = key;
        }
        Pack(blob, *q, 3);
    }
    if (!blob.empty()) done(current, blob);
}

void Store(Db& db, const PartKey& key, const std::string& blob) {
    auto q = db.query("INSERT OR REPLACE INTO packed(base_id, rid, part, data) VALUES(?1, ?2, ?3, ?4)");
    q->bind(1, key[0]).bind(2, key[1]).bind(3, key[2]).bindBlob(4, blob.data(), blob.size());
    q->run();
}

} // namespace

void PackItem(std::string& blob, int32_t field, int32_t pos, std::string_view value, bool keyless) {
    PutVarint(blob, static_cast<uint32_t>(field));
    PutVarint(blob, static_cast<uint32_t>(pos));
    if (keyless) value = {};
    PutVarint(blob, (static_cast<uint64_t>(value.size()) << 1) | (keyless ? 1 : 0));
    blob.append(value);
}

void ThrowMalformedPacked() {
    Throw(-ZDB_E_STORAGE, "a packed record part is malformed");
}

void RefreshPacked(Db& db) {
    std::vector<PartKey> parts;
    {
        auto q = db.query("SELECT base_id, rid, part FROM stale");
        while (q->step())
            parts.push_back({q->int64(0), q->int64(1), q->int64(2)});
    }
    if (parts.empty()) return;
    std::string blob;
    for (const PartKey& key : parts) {
        blob.clear();
        {
            auto q = db.query(kPartItems);
            q->bind(1, key[0]).bind(2, key[1]).bind(3, key[2]);
            while (q->step())
                Pack(blob, *q, 0);
        }
        // A part left without items keeps no packed row (the triggers removed it).
        if (!blob.empty()) Store(db, key, blob);
    }
    db.query("DELETE FROM stale")->run();
}

void PackAll(Db& db) {
    db.exec("DELETE FROM packed; DELETE FROM stale");
    PackEvery(db, [&](const PartKey& key, const std::string& blob) { Store(db, key, blob); });
}

int64_t CheckPacked(Db& db) {
    std::map<PartKey, std::string> expected;
    PackEvery(db, [&](const PartKey& key, const std::string& blob) { expected.emplace(key, blob); });
    int64_t wrong = 0;
    auto q = db.query("SELECT base_id, rid, part, data FROM packed");
    while (q->step()) {
        auto it = expected.find({q->int64(0), q->int64(1), q->int64(2)});
        if (it == expected.end()) {
            ++wrong;
            continue;
        }
        if (it->second != q->blob(3)) ++wrong;
        expected.erase(it);
    }
    return wrong + static_cast<int64_t>(expected.size());
}

} // namespace zk
