// Users, groups and profiles: checking a user's password without a session, creating and deleting users,
// passwords, the two rights of a user, profiles, groups and their members.
//
// Only an administrator creates, deletes or changes other users and groups; a user changes only the
// user's own password (knowing the old one) and profile. Passwords are hashed (salted) before anything is
// stored, hashing runs before a write transaction is opened, and no password is kept or written anywhere.
// A change of a user's rights or a deletion reaches that user's open sessions of this process at their
// next call (MarkUserChanged), so a right taken away is gone at once, not at the next login.
#include <cstring>

#include "zk_kernel.h"

namespace zk {
namespace {

struct UserRow {
    int64_t id = 0;
    std::string name;
    bool admin = false;
    std::string hash;
};

// A text argument of at most max bytes; throws for NULL and for a longer one.
std::string Arg(const char* text, size_t max, const char* what) {
    if (!text) Throw(ZDB_E_NULL, what);
    size_t n = strnlen(text, max + 1);
    if (n > max)
        Throw(ZDB_E_NAME_LONG, std::string(what) + " longer than " + std::to_string(max) + " characters");
    return std::string(text, n);
}

// The name of a user or a group (kind) as an argument: at most max bytes, a valid name.
std::string ObjectName(const char* text, size_t max, const char* kind) {
    std::string name = Arg(text, max, (std::string(kind) + " name").c_str());
    CheckName(name, max, kind, true);
    return name;
}

std::string UserName(const char* user) {
    return ObjectName(user, ZDB_MAX_USER_NAME, "user");
}

std::string GroupName(const char* group) {
    return ObjectName(group, ZDB_MAX_GROUP_NAME, "group");
}

// A password to check or to set: not empty, at most ZDB_MAX_PASSWORD bytes. The copy is wiped by the
// caller (Secret).
void CheckPasswordArg(const char* password) {
    if (!password) Throw(ZDB_E_NULL, "password");
    size_t n = strnlen(password, ZDB_MAX_PASSWORD + 1);
    if (n == 0) Throw(ZDB_E_ARGUMENT, "a password must not be empty");
    if (n > ZDB_MAX_PASSWORD) Throw(ZDB_E_LENGTH, "password longer than 1024 bytes");
}

// The user of the row a query of (id, name, admin, hash) stands on.
UserRow ReadUser(Query& q) {
    UserRow row;
    row.id = q->int64(0);
    row.name = std::string(q->text(1));
    row.admin = q->int64(2) != 0;
    row.hash = std::string(q->text(3));
    return row;
}

bool FindUser(Db& db, std::string_view name, UserRow& row) {
    auto q = db.query("SELECT id, name, admin, hash FROM users WHERE name = ?1");
    q->bindText(1, name);
    if (!q->step()) return false;
    row = ReadUser(q);
    return true;
}

UserRow User(Db& db, std::string_view name) {
    UserRow row;
    if (!FindUser(db, name, row)) Throw(ZDB_E_NO_USER, std::string(name));
    return row;
}

UserRow UserById(Db& db, int64_t id) {
    auto q = db.query("SELECT id, name, admin, hash FROM users WHERE id = ?1");
    q->bind(1, id);
    if (!q->step()) Throw(ZDB_E_NO_USER, "the user was deleted");
    return ReadUser(q);
}

// The session's user must be an administrator now (read afresh: the right may have been taken away).
void RequireAdmin(Session& s, const std::string& what) {
    RefreshUser(s);
    if (!s.admin) Throw(ZDB_E_ACCESS, "only an administrator may " + what);
}

int64_t AdminCount(Db& db) {
    auto q = db.query("SELECT COUNT(*) FROM users WHERE admin = 1");
    q->step();
    return q->int64(0);
}

uint8_t Right2(Db& db, int64_t userId) {
    auto q = db.query("SELECT right2 FROM profiles WHERE user_id = ?1");
    q->bind(1, userId);
    return q->step() ? static_cast<uint8_t>(q->int64(0)) : 0;
}

// The kept fields of a user's profile (the kernel's own fields zero).
ZdbUserProfile KeptProfile(Db& db, int64_t userId) {
    ZdbUserProfile p{};
    auto q = db.query("SELECT profile FROM profiles WHERE user_id = ?1");
    q->bind(1, userId);
    if (q->step() && !q->isNull(0)) {
        auto blob = q->blob(0);
        std::memcpy(&p, blob.data(), std::min(blob.size(), sizeof p));
    }
    std::memset(p.name, 0, sizeof p.name);
    p.admin = p.right2 = 0;
    p.groupCount = 0;
    std::memset(p.groups, 0, sizeof p.groups);
    return p;
}

void StoreHash(Db& db, int64_t userId, const std::string& hash) {
    auto q = db.query("UPDATE users SET hash = ?2 WHERE id = ?1");
    q->bind(1, userId).bindText(2, hash);
    q->run();
}

int64_t GroupId(Db& db, std::string_view name) {
    auto q = db.query("SELECT id FROM groups WHERE name = ?1");
    q->bindText(1, name);
    if (!q->step()) Throw(ZDB_E_NO_GROUP, std::string(name));
    return q->int64(0);
}

bool IsMember(Db& db, int64_t groupId, int64_t userId) {
    auto q = db.query("SELECT 1 FROM members WHERE group_id = ?1 AND user_id = ?2");
    q->bind(1, groupId).bind(2, userId);
    return q->step();
}

void CopyName(char* dst, size_t room, std::string_view name) {
    size_t n = std::min(name.size(), room - 1);
    std::memcpy(dst, name.data(), n);
    dst[n] = '\0';
}

// Adds a user to a group or takes the user out of it (an administrator's change): sql runs with the
// group's id and the user's id; a deletion that finds no membership is refused.
void ChangeMember(Session& s, const char* group, const char* user, const char* sql, bool mustExist) {
    std::string g = GroupName(group), u = UserName(user);
    RequireAdmin(s, "change groups");
    Tx tx(*s.db, true);
    int64_t groupId = GroupId(*s.db, g);
    UserRow row = User(*s.db, u);
    auto q = s.db->query(sql);
    q->bind(1, groupId).bind(2, row.id);
    q->run();
    if (mustExist && s.db->changes() != 1) Throw(ZDB_E_NOT_MEMBER, row.name + " in " + g);
    tx.commit();
}

// A text field of a record to store: its text up to the terminator, which must come within width.
void ProfileText(const char* field, size_t width, const char* what) {
    if (strnlen(field, width) == width) Throw(ZDB_E_LENGTH, std::string(what) + " is not terminated");
}

} // namespace

void RefreshUser(Session& s) {
    s.userChanged.store(false);
    // What the user may read may have changed with the user: a result kept for the next call is not used.
    ++s.settingsGeneration;
    // The kernel's own sessions (no user) keep what they were given; a deleted user stays gone, even when
    // a new user later gets the same number.
    if (s.userId == 0 || s.userGone) return;
    auto q = s.db->query("SELECT admin FROM users WHERE id = ?1 AND name = ?2");
    q->bind(1, s.userId).bindText(2, s.user);
    if (q->step()) {
        s.admin = q->int64(0) != 0;
        return;
    }
    s.admin = false;
    s.userGone = true;
}

} // namespace zk

using namespace zk;

extern "C" ZDB_API int32_t ZdbCheckUser(char* user, const char* password, uint8_t* right1, uint8_t* right2,
                                        uint8_t* vmsEntry) {
    return WithSession([&](Session& s) -> int32_t {
        if (!user) Throw(ZDB_E_NULL, "user name");
        std::string name = Arg(user, ZDB_MAX_USER_NAME, "user name");
        CheckPasswordArg(password);
        UserRow row;
        bool found = FindUser(*s.db, name, row);
        // A wrong name costs one hash like a wrong password, and gets the same answer.
        static const std::string dummy = HashPassword("zk-no-such-user");
        bool ok = VerifyPassword(password, found ? row.hash : dummy) && found;
        if (!ok) Throw(ZDB_E_LOGIN);
        CopyName(user, ZDB_MAX_USER_NAME + 1, row.name);
        if (right1) *right1 = row.admin ? 1 : 0;
        if (right2) *right2 = Right2(*s.db, row.id);
        if (vmsEntry) *vmsEntry = KeptProfile(*s.db, row.id).vmsEntry;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbCreateUser(const char* user, const char* password) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = UserName(user);
        CheckPasswordArg(password);
        RequireAdmin(s, "create users");
        UserRow existing;
        if (FindUser(*s.db, name, existing)) Throw(ZDB_E_USER_EXISTS, existing.name);
        std::string hash = HashPassword(password, s.home->memory);
        Tx tx(*s.db, true);
        if (FindUser(*s.db, name, existing)) Throw(ZDB_E_USER_EXISTS, existing.name);
        auto q = s.db->query("INSERT INTO users(name, hash, admin) VALUES(?1, ?2, 0)");
        q->bindText(1, name).bindText(2, hash);
        q->run();
        tx.commit();
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbDeleteUser(const char* user) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = UserName(user);
        RequireAdmin(s, "delete users");
        Tx tx(*s.db, true);
        UserRow row = User(*s.db, name);
        if (row.id == s.userId) Throw(ZDB_E_ACCESS, "a session cannot delete its own user");
        {
            auto q = s.db->query("SELECT (SELECT COUNT(*) FROM bases WHERE owner_id = ?1) + "
                                 "(SELECT COUNT(*) FROM clusters WHERE owner_id = ?1)");
            q->bind(1, row.id);
            q->step();
            if (q->int64(0) > 0) Throw(ZDB_E_USER_OWNS, row.name);
        }
        if (row.admin && AdminCount(*s.db) <= 1) Throw(ZDB_E_LAST_ADMIN, row.name);
        static const char* const kDeletes[] = {
            "DELETE FROM access WHERE user_id = ?1", "DELETE FROM members WHERE user_id = ?1",
            "DELETE FROM profiles WHERE user_id = ?1", "DELETE FROM users WHERE id = ?1"};
        for (const char* sql : kDeletes) {
            auto q = s.db->query(sql);
            q->bind(1, row.id);
            q->run();
        }
        // Sessions of other processes learn of it at their next read, as of a definition change.
        BumpDefinitionGeneration(*s.db);
        tx.commit();
        MarkUserChanged(row.id);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbSetPassword(const char* user, const char* password) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = UserName(user);
        CheckPasswordArg(password);
        RequireAdmin(s, "set a password (a user changes the user's own with the old password)");
        UserRow row = User(*s.db, name);
        std::string hash = HashPassword(password, s.home->memory);
        Tx tx(*s.db, true);
        StoreHash(*s.db, row.id, hash);
        if (s.db->changes() != 1) Throw(ZDB_E_NO_USER, row.name);
        tx.commit();
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbChangePassword(const char* oldPassword, const char* newPassword) {
    return WithSession([&](Session& s) -> int32_t {
        CheckPasswordArg(oldPassword);
        CheckPasswordArg(newPassword);
        UserRow row = UserById(*s.db, s.userId);
        if (!VerifyPassword(oldPassword, row.hash)) Throw(ZDB_E_LOGIN, "the old password is wrong");
        std::string hash = HashPassword(newPassword, s.home->memory);
        Tx tx(*s.db, true);
        // The hash checked must still be the stored one: two changes at once do not both win.
        auto q = s.db->query("UPDATE users SET hash = ?3 WHERE id = ?1 AND hash = ?2");
        q->bind(1, row.id).bindText(2, row.hash).bindText(3, hash);
        q->run();
        if (s.db->changes() != 1) Throw(ZDB_E_LOGIN, "the password was changed meanwhile");
        tx.commit();
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbSystemMode(const char* password) {
    return WithSession([&](Session& s) -> int32_t {
        CheckPasswordArg(password);
        UserRow row = UserById(*s.db, s.userId);
        if (!VerifyPassword(password, row.hash)) Throw(ZDB_E_LOGIN);
        RequireAdmin(s, "enter system mode");
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbZdbsUser(char* user, int32_t* length) {
    return WithSession([&](Session& s) -> int32_t {
        if (!user || !length) Throw(ZDB_E_NULL);
        if (*length < 1) Throw(ZDB_E_LENGTH, "no room for the user name");
        if (s.user.size() + 1 > static_cast<size_t>(*length)) Throw(ZDB_E_BUFFER, "the user name");
        std::memcpy(user, s.user.c_str(), s.user.size() + 1);
        *length = static_cast<int32_t>(s.user.size());
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetUserRights(const char* user, uint8_t* right1, uint8_t* right2) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = UserName(user);
        s.rightsUserId = 0;
        UserRow row = User(*s.db, name);
        if (right1) *right1 = row.admin ? 1 : 0;
        if (right2) *right2 = Right2(*s.db, row.id);
        s.rightsUserId = row.id;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbPutUserRights(uint8_t right1, uint8_t right2) {
    return WithSession([&](Session& s) -> int32_t {
        if (right1 > 1 || right2 > 1) Throw(ZDB_E_ARGUMENT, "a right is 0 or 1");
        if (!s.rightsUserId) Throw(ZDB_E_NO_USER, "read the user's rights with ZdbGetUserRights first");
        RequireAdmin(s, "change rights");
        Tx tx(*s.db, true);
        UserRow row = UserById(*s.db, s.rightsUserId);
        if (row.admin && !right1 && AdminCount(*s.db) <= 1) Throw(ZDB_E_LAST_ADMIN, row.name);
        {
            auto q = s.db->query("UPDATE users SET admin = ?2 WHERE id = ?1");
            q->bind(1, row.id).bind(2, static_cast<int64_t>(right1));
            q->run();
        }
        {
            auto q = s.db->query("INSERT INTO profiles(user_id, right2) VALUES(?1, ?2) "
                                 "ON CONFLICT(user_id) DO UPDATE SET right2 = excluded.right2");
            q->bind(1, row.id).bind(2, static_cast<int64_t>(right2));
            q->run();
        }
        BumpDefinitionGeneration(*s.db);
        tx.commit();
        MarkUserChanged(row.id);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetUserProfile(const char* user, ZdbUserProfile* profile) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = UserName(user);
        if (!profile) Throw(ZDB_E_NULL, "profile record");
        s.profileUserId = 0;
        UserRow row = User(*s.db, name);
        ZdbUserProfile p = KeptProfile(*s.db, row.id);
        CopyName(p.name, sizeof p.name, row.name);
        p.admin = row.admin ? 1 : 0;
        p.right2 = Right2(*s.db, row.id);
        {
            auto q = s.db->query("SELECT group_id FROM members WHERE user_id = ?1 ORDER BY group_id");
            q->bind(1, row.id);
            while (q->step()) {
                if (p.groupCount < ZDB_PROFILE_GROUPS)
                    p.groups[p.groupCount] = static_cast<int32_t>(q->int64(0));
                ++p.groupCount;
            }
        }
        *profile = p;
        s.profileUserId = row.id;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbPutUserProfile(const ZdbUserProfile* profile) {
    return WithSession([&](Session& s) -> int32_t {
        if (!profile) Throw(ZDB_E_NULL, "profile record");
        if (!s.profileUserId) Throw(ZDB_E_NO_USER, "read the profile with ZdbGetUserProfile first");
        ProfileText(profile->text2, sizeof profile->text2, "profile text 2");
        ProfileText(profile->text3, sizeof profile->text3, "profile text 3");
        ProfileText(profile->text4, sizeof profile->text4, "profile text 4");
        ProfileText(profile->text5, sizeof profile->text5, "profile text 5");
        ProfileText(profile->text6, sizeof profile->text6, "profile text 6");
        if (s.profileUserId != s.userId) RequireAdmin(s, "change another user's profile");
        ZdbUserProfile kept = *profile;
        std::memset(kept.name, 0, sizeof kept.name);
        kept.admin = kept.right2 = kept.reserved = 0;
        kept.groupCount = 0;
        std::memset(kept.groups, 0, sizeof kept.groups);
        Tx tx(*s.db, true);
        UserById(*s.db, s.profileUserId);
        auto q = s.db->query("INSERT INTO profiles(user_id, profile) VALUES(?1, ?2) "
                             "ON CONFLICT(user_id) DO UPDATE SET profile = excluded.profile");
        q->bind(1, s.profileUserId).bindBlob(2, &kept, sizeof kept);
        q->run();
        tx.commit();
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbCreateGroup(const char* group) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = GroupName(group);
        RequireAdmin(s, "create groups");
        Tx tx(*s.db, true);
        {
            auto q = s.db->query("SELECT name FROM groups WHERE name = ?1");
            q->bindText(1, name);
            if (q->step()) Throw(ZDB_E_GROUP_EXISTS, std::string(q->text(0)));
        }
        auto q = s.db->query("INSERT INTO groups(name) VALUES(?1)");
        q->bindText(1, name);
        q->run();
        tx.commit();
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbDeleteGroup(const char* group) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = GroupName(group);
        RequireAdmin(s, "delete groups");
        Tx tx(*s.db, true);
        int64_t id = GroupId(*s.db, name);
        for (const char* sql :
             {"DELETE FROM members WHERE group_id = ?1", "DELETE FROM groups WHERE id = ?1"}) {
            auto q = s.db->query(sql);
            q->bind(1, id);
            q->run();
        }
        tx.commit();
        if (s.groupId == id) s.groupId = 0;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetGroup(const char* group, int32_t* number) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = GroupName(group);
        if (!number) Throw(ZDB_E_NULL, "group number");
        s.groupId = 0;
        int64_t id = GroupId(*s.db, name);
        *number = static_cast<int32_t>(id);
        s.groupId = id;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetGroupName(int32_t number, char* group) {
    return WithSession([&](Session& s) -> int32_t {
        if (!group) Throw(ZDB_E_NULL, "group name buffer");
        s.groupId = 0;
        auto q = s.db->query("SELECT name FROM groups WHERE id = ?1");
        q->bind(1, static_cast<int64_t>(number));
        if (number <= 0 || !q->step()) Throw(ZDB_E_NO_GROUP, "number " + std::to_string(number));
        CopyName(group, ZDB_MAX_GROUP_NAME + 1, q->text(0));
        s.groupId = number;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbAddMember(const char* group, const char* user) {
    return WithSession([&](Session& s) -> int32_t {
        ChangeMember(s, group, user, "INSERT OR IGNORE INTO members(group_id, user_id) VALUES(?1, ?2)",
                     false);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbDeleteMember(const char* group, const char* user) {
    return WithSession([&](Session& s) -> int32_t {
        ChangeMember(s, group, user, "DELETE FROM members WHERE group_id = ?1 AND user_id = ?2", true);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbCheckMember(const char* group, const char* user) {
    return WithSession([&](Session& s) -> int32_t {
        std::string g = GroupName(group), u = UserName(user);
        int64_t groupId = GroupId(*s.db, g);
        UserRow row = User(*s.db, u);
        if (!IsMember(*s.db, groupId, row.id)) Throw(ZDB_E_NOT_MEMBER, row.name + " in " + g);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetMembers(char* buffer, int32_t* length) {
    return WithSession([&](Session& s) -> int32_t {
        if (!buffer || !length) Throw(ZDB_E_NULL);
        if (*length < 0) Throw(ZDB_E_LENGTH);
        if (!s.groupId) Throw(ZDB_E_NO_GROUP, "name a group with ZdbGetGroup or ZdbGetGroupName first");
        {
            auto q = s.db->query("SELECT 1 FROM groups WHERE id = ?1");
            q->bind(1, s.groupId);
            if (!q->step()) Throw(ZDB_E_NO_GROUP, "the group was deleted");
        }
        const size_t room = static_cast<size_t>(*length);
        size_t used = 0;
        auto q = s.db->query("SELECT u.name FROM members m JOIN users u ON u.id = m.user_id "
                             "WHERE m.group_id = ?1 ORDER BY u.name");
        q->bind(1, s.groupId);
        while (q->step()) {
            std::string_view name = q->text(0);
            if (used + name.size() + 1 > room) break;
            std::memcpy(buffer + used, name.data(), name.size());
            buffer[used + name.size()] = '\0';
            used += name.size() + 1;
        }
        *length = static_cast<int32_t>(used);
        return ZDB_DONE;
    });
}
