// Database clusters: named lists of databases with a text, kept by the kernel for its clients. A session
// edits one cluster definition at a time, like a base definition: ZdbGetDbCluster makes a cluster current
// (or opens a new one), ZdbPutDbCluster stores it, ZdbDeleteDbCluster deletes it. Whoever stores a new
// cluster owns it; only its owner or an administrator changes or deletes it.
#include <algorithm>
#include <cstring>

#include "zk_kernel.h"

namespace zk {
namespace {

// A cluster row as FindCluster reads it: the owner's name comes from a left join and is empty when
// no user row matches owner_id, and the stored member text is already split into one name per
// entry.
struct ClusterRow {
    int64_t id = 0;
    std::string name;
    int64_t ownerId = 0;
    std::string owner;
    std::vector<std::string> members;
    std::string text;
};

// Reads at most ZDB_MAX_CLUSTER_NAME + 1 bytes. A name longer than the limit, or one without a
// terminator, therefore reaches CheckName one byte past the limit instead of being cut down to a
// length that would pass.
std::string ClusterName(const char* name) {
    if (!name) Throw(ZDB_E_NULL, "cluster name");
    std::string n(name, strnlen(name, ZDB_MAX_CLUSTER_NAME + 1));
    CheckName(n, ZDB_MAX_CLUSTER_NAME, "cluster");
    return n;
}

// Splits at '\n', the separator ZdbPutDbCluster joins member names with. Empty text yields no
// members, and a trailing newline adds no empty entry: "A\nB" gives {"A","B"} and "A\n" gives
// {"A"}. Two newlines in a row still yield an empty entry between them.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Looks up by id when id is nonzero and by name otherwise. Each statement uses only the parameter
// that is bound for it. On a miss it returns false and leaves row as it was, so callers must not
// read row then.
bool FindCluster(Db& db, std::string_view name, int64_t id, ClusterRow& row) {
    auto q = db.query(
        id ? "SELECT c.id, c.name, c.owner_id, COALESCE(u.name, ''), c.members, c.text FROM clusters c "
             "LEFT JOIN users u ON u.id = c.owner_id WHERE c.id = ?2"
           : "SELECT c.id, c.name, c.owner_id, COALESCE(u.name, ''), c.members, c.text FROM clusters c "
             "LEFT JOIN users u ON u.id = c.owner_id WHERE c.name = ?1");
    if (id)
        q->bind(2, id);
    else
        q->bindText(1, name);
    if (!q->step()) return false;
    row.id = q->int64(0);
    row.name = std::string(q->text(1));
    row.ownerId = q->int64(2);
    row.owner = std::string(q->text(3));
    row.members = SplitLines(q->text(4));
    row.text = std::string(q->text(5));
    return true;
}

// Fixed-width copy that always leaves a terminator: at most width - 1 bytes are copied and the
// rest is zeroed. For example, width 8 and "CLUSTERNAME" give "CLUSTER" followed by NUL.
void Copy(char* dst, size_t width, std::string_view src) {
    std::memset(dst, 0, width);
    std::memcpy(dst, src.data(), std::min(src.size(), width - 1));
}

// Refreshes the session's user before reading s.admin and s.userId. Only an administrator or the
// row's stored owner passes; anyone else gets ZDB_E_ACCESS naming the cluster.
void RequireOwner(Session& s, const ClusterRow& row) {
    RefreshUser(s);
    if (!s.admin && row.ownerId != s.userId)
        Throw(ZDB_E_ACCESS, "only the owner or an administrator may change the cluster " + row.name);
}

} // namespace
} // namespace zk

using namespace zk;

// Opens a cluster for editing. It returns ZDB_DONE_NEW with only the name filled when none is
// stored, and ZDB_DONE with members, text, name and owner when one is. Either way the pending
// cluster it leaves is what Put and Delete act on.
extern "C" ZDB_API int32_t ZdbGetDbCluster(const char* name, ZdbCluster* cluster) {
    return WithSession([&](Session& s) -> int32_t {
        s.cluster.reset(); // a failure must never leave an earlier cluster current
        std::string n = ClusterName(name);
        if (!cluster) Throw(ZDB_E_NULL, "cluster record");
        auto pending = std::make_unique<PendingCluster>();
        ClusterRow row;
        // Zeroed first so that member slots past count, and every field of a new cluster, read as
        // empty strings.
        std::memset(cluster, 0, sizeof *cluster);
        if (!FindCluster(*s.db, n, 0, row)) {
            pending->name = n;
            Copy(cluster->name, sizeof cluster->name, n);
            s.cluster = std::move(pending);
            return ZDB_DONE_NEW;
        }
        // A stored list longer than ZDB_CLUSTER_MEMBERS is cut to that many entries in the record;
        // the stored row itself is untouched.
        cluster->count = static_cast<int32_t>(std::min<size_t>(row.members.size(), ZDB_CLUSTER_MEMBERS));
        for (int32_t i = 0; i < cluster->count; ++i)
            Copy(cluster->members[i], sizeof cluster->members[i], row.members[static_cast<size_t>(i)]);
        Copy(cluster->text, sizeof cluster->text, row.text);
        Copy(cluster->name, sizeof cluster->name, row.name);
        Copy(cluster->owner, sizeof cluster->owner, row.owner);
        // The pending cluster keeps the row's id. Put and Delete look the row up again by this id
        // inside their own transactions and fail with ZDB_E_NO_CLUSTER if it has gone since.
        pending->exists = true;
        pending->id = row.id;
        pending->name = row.name;
        s.cluster = std::move(pending);
        return ZDB_DONE;
    });
}

// Validates every member before opening the write transaction, then updates the stored row or
// inserts a new one. The pending cluster must come from ZdbGetDbCluster.
extern "C" ZDB_API int32_t ZdbPutDbCluster(const ZdbCluster* cluster) {
    return WithSession([&](Session& s) -> int32_t {
        if (!cluster) Throw(ZDB_E_NULL, "cluster record");
        if (!s.cluster) Throw(ZDB_E_NO_CLUSTER, "read the cluster with ZdbGetDbCluster first");
        PendingCluster& p = *s.cluster;
        // The count must lie between 0 and ZDB_CLUSTER_MEMBERS; a negative count would otherwise
        // turn the loop below into a no-op that stores an empty list.
        if (cluster->count < 0 || cluster->count > ZDB_CLUSTER_MEMBERS)
            Throw(ZDB_E_ARGUMENT, "a cluster holds 0 to 30 databases, not " + std::to_string(cluster->count));
        std::string text(FieldText(cluster->text, sizeof cluster->text, "cluster text"));
        std::string members;
        for (int32_t i = 0; i < cluster->count; ++i) {
            std::string member(FieldText(cluster->members[i], sizeof cluster->members[i], "cluster member"));
            CheckName(member, ZDB_MAX_BASE_NAME, "database");
            // Each member must name a stored base. The name kept is meta->name as LoadBase
            // returned it, so the stored list holds the bases' own spelling, joined by '\n'.
            auto meta = LoadBase(*s.db, member, 0);
            if (!meta) Throw(ZDB_E_NO_BASE, member + " (member of the cluster " + p.name + ")");
            if (!members.empty()) members += '\n';
            members += meta->name;
        }
        // The row is read again inside the write transaction, so a deletion, or an insert of the
        // same name by another session since ZdbGetDbCluster, is seen before anything is written.
        Tx tx(*s.db, true);
        ClusterRow row;
        if (p.exists) {
            if (!FindCluster(*s.db, {}, p.id, row)) Throw(ZDB_E_NO_CLUSTER, p.name + " was deleted");
            RequireOwner(s, row);
            auto q = s.db->query("UPDATE clusters SET members = ?2, text = ?3 WHERE id = ?1");
            q->bind(1, p.id).bindText(2, members).bindText(3, text);
            q->run();
        } else {
            // A new cluster whose name was taken after ZdbGetDbCluster reported it as new is
            // refused instead of being inserted a second time.
            if (FindCluster(*s.db, p.name, 0, row))
                Throw(ZDB_E_DEFINITION, "the cluster " + row.name + " exists already");
            auto q =
                s.db->query("INSERT INTO clusters(name, owner_id, members, text) VALUES(?1, ?2, ?3, ?4)");
            q->bindText(1, p.name).bind(2, s.userId).bindText(3, members).bindText(4, text);
            q->run();
            // Marks the pending cluster as stored with its new id, so a second Put in the same
            // edit updates this row rather than inserting again.
            p.id = sqlite3_last_insert_rowid(s.db->raw());
            p.exists = true;
        }
        tx.commit();
        return ZDB_DONE;
    });
}

// Requires a pending cluster that exists in the store; a new one that was never put has nothing to
// delete.
extern "C" ZDB_API int32_t ZdbDeleteDbCluster(void) {
    return WithSession([&](Session& s) -> int32_t {
        if (!s.cluster || !s.cluster->exists)
            Throw(ZDB_E_NO_CLUSTER, "read a stored cluster with ZdbGetDbCluster first");
        Tx tx(*s.db, true);
        ClusterRow row;
        if (!FindCluster(*s.db, {}, s.cluster->id, row))
            Throw(ZDB_E_NO_CLUSTER, s.cluster->name + " was deleted");
        RequireOwner(s, row);
        auto q = s.db->query("DELETE FROM clusters WHERE id = ?1");
        q->bind(1, row.id);
        q->run();
        tx.commit();
        // Reset only after the commit: if any earlier step throws, the pending cluster stays
        // current.
        s.cluster.reset();
        return ZDB_DONE;
    });
}

// Accepts only ZDB_CHECK_USE. Every member must be readable by the session (canTable(1)); the
// first one that is not is named in ZDB_E_BASE_UNAVAILABLE.
extern "C" ZDB_API int32_t ZdbCheckDbCluster(const char* name, int32_t mode) {
    return WithSession([&](Session& s) -> int32_t {
        std::string n = ClusterName(name);
        if (mode != ZDB_CHECK_USE) Throw(ZDB_E_ARGUMENT, "cluster check mode " + std::to_string(mode));
        ClusterRow row;
        if (!FindCluster(*s.db, n, 0, row)) Throw(ZDB_E_NO_CLUSTER, n);
        for (const auto& member : row.members) {
            auto meta = s.base(member);
            if (!s.rightsOn(*meta).canTable(1)) Throw(ZDB_E_BASE_UNAVAILABLE, meta->name);
        }
        return ZDB_DONE;
    });
}
