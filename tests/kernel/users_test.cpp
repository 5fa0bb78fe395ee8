// Users, groups, profiles and rights of the kernel runtime, and the definition calls that go with them:
// field removal, copied definitions and database clusters. Other users' sessions run on threads of their
// own, since a kernel session belongs to the thread that opened it.
#include <atomic>
#include <thread>

#include "kernel_test_util.h"

using namespace zktest;

namespace {

// Runs body in a session of user on a thread of its own; returns the login's code when it failed.
template <class F> int32_t AsUser(const char* user, const char* password, F&& body) {
    // login is written by the thread and read only after join, so the caller always sees the value
    // the thread stored.
    int32_t login = 0;
    // The thread opens its own session while the calling thread keeps its session open;
    // ZdbStopZarn runs only when Odd accepts the login's code, so a refused login leaves nothing
    // to close.
    std::thread t([&] {
        login = ZdbStartZarn(user, password, 9, 0);
        if (Odd(login)) {
            body();
            ZdbStopZarn(0);
        }
    });
    t.join();
    return login;
}

// Collects the members of the group last named by ZdbGetGroup or ZdbGetGroupName, as the tests'
// calls show, and returns {"<refused>"} when the kernel refuses the call.
std::vector<std::string> Members() {
    char buffer[256];
    // length goes in as the buffer's capacity and comes back as the number of bytes written.
    int32_t length = sizeof buffer;
    std::vector<std::string> out;
    if (!Odd(ZdbGetMembers(buffer, &length))) return {"<refused>"};
    // The buffer holds NUL-terminated names back to back, and each pass skips a name and its
    // terminator: for "admin\0bob\0", at goes 0, 6, 10, and the loop stops at length 10.
    for (int32_t at = 0; at < length;) {
        out.emplace_back(buffer + at);
        at += static_cast<int32_t>(out.back().size()) + 1;
    }
    return out;
}

using UsersTest = KernelTest;

TEST_F(UsersTest, CreatedUserLogsInAndPasswordChangesRefuseTheOldOne) {
    EXPECT_EQ(ZdbCreateUser("eve", "first-pw"), ZDB_DONE);
    // User names compare without regard to case, so "EVE" collides with the stored "eve".
    EXPECT_EQ(ZdbCreateUser("EVE", "x"), ZDB_E_USER_EXISTS);
    // Bad names and passwords are refused before anything is stored.
    EXPECT_EQ(ZdbCreateUser("1eve", "x"), ZDB_E_NAME);
    EXPECT_EQ(ZdbCreateUser(std::string(64, 'e').c_str(), "x"), ZDB_E_NAME_LONG);
    EXPECT_EQ(ZdbCreateUser("bob", ""), ZDB_E_ARGUMENT);
    EXPECT_EQ(ZdbCreateUser("bob", std::string(1025, 'p').c_str()), ZDB_E_LENGTH);
    EXPECT_EQ(ZdbCreateUser(nullptr, "x"), ZDB_E_NULL);

    // The buffer has room for the longest name because ZdbCheckUser writes back the stored
    // spelling, turning "EVE" into "eve".
    char user[ZDB_MAX_USER_NAME + 1] = "EVE";
    // The outputs start at 9, so a sum of 0 shows that ZdbCheckUser overwrote all three with zero.
    uint8_t r1 = 9, r2 = 9, vms = 9;
    EXPECT_EQ(ZdbCheckUser(user, "first-pw", &r1, &r2, &vms), ZDB_DONE);
    EXPECT_STREQ(user, "eve");
    EXPECT_EQ(r1 + r2 + vms, 0);
    EXPECT_EQ(ZdbCheckUser(user, "wrong", &r1, &r2, &vms), ZDB_E_LOGIN);
    std::strcpy(user, "nobody");
    // An unknown user gets the same ZDB_E_LOGIN as a known user with a wrong password.
    EXPECT_EQ(ZdbCheckUser(user, "first-pw", &r1, &r2, &vms), ZDB_E_LOGIN);

    // The lambda's checks run in eve's session, and the outer check confirms that her login
    // succeeded.
    EXPECT_EQ(AsUser("eve", "first-pw",
                     [] {
                         EXPECT_EQ(ZdbChangePassword("wrong", "second-pw"), ZDB_E_LOGIN);
                         EXPECT_EQ(ZdbChangePassword("first-pw", ""), ZDB_E_ARGUMENT);
                         EXPECT_EQ(ZdbChangePassword("first-pw", "second-pw"), ZDB_DONE);
                         // Only an administrator sets a password without knowing the old one, also the user's
                         // own.
                         EXPECT_EQ(ZdbSetPassword("eve", "third-pw"), ZDB_E_ACCESS);
                         // System mode is refused to a user without rights, even with her correct
                         // password.
                         EXPECT_EQ(ZdbSystemMode("second-pw"), ZDB_E_ACCESS);
                         // Eight bytes fit "eve" and its terminator, and length passes that
                         // capacity in.
                         char name[8];
                         int32_t length = sizeof name;
                         EXPECT_EQ(ZdbZdbsUser(name, &length), ZDB_DONE);
                         EXPECT_STREQ(name, "eve");
                     }),
              ZDB_DONE);
    // The main thread already has a session open, so a second start on the same thread is refused.
    EXPECT_EQ(ZdbStartZarn("eve", "first-pw", 9, 0), ZDB_E_SESSION_OPEN);
    // The password change made in eve's session holds after it ends, so the first password no
    // longer logs in.
    EXPECT_EQ(AsUser("eve", "first-pw", [] {}), ZDB_E_LOGIN);
    EXPECT_EQ(ZdbSetPassword("eve", "third-pw"), ZDB_DONE);
    EXPECT_EQ(AsUser("eve", "second-pw", [] {}), ZDB_E_LOGIN);
    EXPECT_EQ(AsUser("eve", "third-pw", [] {}), ZDB_DONE);
    EXPECT_EQ(ZdbSystemMode("secret"), ZDB_DONE);
    EXPECT_EQ(ZdbSystemMode("wrong"), ZDB_E_LOGIN);
}

TEST_F(UsersTest, OnlyAnAdministratorChangesOtherUsers) {
    ASSERT_EQ(ZdbCreateUser("eve", "pw"), ZDB_DONE);
    ASSERT_EQ(ZdbCreateUser("bob", "pw"), ZDB_DONE);
    ASSERT_EQ(ZdbCreateGroup("staff"), ZDB_DONE);
    EXPECT_EQ(AsUser("eve", "pw",
                     [] {
                         EXPECT_EQ(ZdbCreateUser("mallory", "pw"), ZDB_E_ACCESS);
                         EXPECT_EQ(ZdbDeleteUser("bob"), ZDB_E_ACCESS);
                         EXPECT_EQ(ZdbSetPassword("bob", "pw2"), ZDB_E_ACCESS);
                         EXPECT_EQ(ZdbCreateGroup("cabal"), ZDB_E_ACCESS);
                         EXPECT_EQ(ZdbAddMember("staff", "eve"), ZDB_E_ACCESS);
                         uint8_t r1 = 0, r2 = 0;
                         // Any user may read rights; only storing them is refused.
                         EXPECT_EQ(ZdbGetUserRights("eve", &r1, &r2), ZDB_DONE);
                         // ZdbPutUserRights names no user: it stores rights for the user last read
                         // by ZdbGetUserRights, here eve herself.
                         EXPECT_EQ(ZdbPutUserRights(1, 1), ZDB_E_ACCESS);
                         ZdbUserProfile p{};
                         EXPECT_EQ(ZdbGetUserProfile("bob", &p), ZDB_DONE);
                         // ZdbPutUserProfile writes back the profile last read, which is bob's, so
                         // it is refused.
                         EXPECT_EQ(ZdbPutUserProfile(&p), ZDB_E_ACCESS);
                         // A user's own profile is the user's to change.
                         EXPECT_EQ(ZdbGetUserProfile("eve", &p), ZDB_DONE);
                         std::strcpy(p.text2, "Eve Example");
                         EXPECT_EQ(ZdbPutUserProfile(&p), ZDB_DONE);
                     }),
              ZDB_DONE);
    ZdbUserProfile p{};
    ASSERT_EQ(ZdbGetUserProfile("eve", &p), ZDB_DONE);
    EXPECT_STREQ(p.text2, "Eve Example");
    EXPECT_EQ(ZdbDeleteUser("admin"), ZDB_E_ACCESS); // never the session's own user
    EXPECT_EQ(ZdbDeleteUser("bob"), ZDB_DONE);
    // A second delete of the same user finds no user.
    EXPECT_EQ(ZdbDeleteUser("bob"), ZDB_E_NO_USER);
    EXPECT_EQ(AsUser("bob", "pw", [] {}), ZDB_E_LOGIN);
}

TEST_F(UsersTest, RightsReachOpenSessionsAndTheLastAdministratorStays) {
    ASSERT_EQ(ZdbCreateUser("eve", "pw"), ZDB_DONE);
    uint8_t r1 = 9, r2 = 9;
    ASSERT_EQ(ZdbGetUserRights("eve", &r1, &r2), ZDB_DONE);
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 0);
    // Each right is 0 or 1, so 2 is refused.
    EXPECT_EQ(ZdbPutUserRights(2, 0), ZDB_E_ARGUMENT);
    // These rights go to eve, whose rights were read last.
    EXPECT_EQ(ZdbPutUserRights(1, 1), ZDB_DONE);
    char user[ZDB_MAX_USER_NAME + 1] = "eve";
    uint8_t vms = 0;
    EXPECT_EQ(ZdbCheckUser(user, "pw", &r1, &r2, &vms), ZDB_DONE);
    EXPECT_EQ(r1, 1);
    EXPECT_EQ(r2, 1);
    // The administrator eve loses the right while her session is open: her next call no longer has it.
    ASSERT_EQ(CreateBase("SECRET", {{"ID", "INTEGER"}}), ZDB_DONE);
    // step orders the threads: 1 after eve's first check, and 2 after the main thread has taken
    // her right away.
    std::atomic<int> step{0};
    std::thread eve([&] {
        ASSERT_EQ(ZdbStartZarn("eve", "pw", 9, 0), ZDB_DONE);
        EXPECT_EQ(ZdbCheckBase("SECRET", ZDB_CHECK_USE), ZDB_DONE);
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        // The same check is now refused inside the session that passed it before.
        EXPECT_EQ(ZdbCheckBase("SECRET", ZDB_CHECK_USE), ZDB_E_BASE_UNAVAILABLE);
        EXPECT_EQ(ZdbCreateGroup("g2"), ZDB_E_ACCESS);
        ZdbStopZarn(0);
    });
    while (step != 1)
        std::this_thread::yield();
    // The rights are read again so that the next put targets eve; (0, 1) drops her first right and
    // keeps the second.
    ASSERT_EQ(ZdbGetUserRights("eve", &r1, &r2), ZDB_DONE);
    EXPECT_EQ(ZdbPutUserRights(0, 1), ZDB_DONE);
    step = 2;
    eve.join();
    // The home keeps one administrator.
    ASSERT_EQ(ZdbGetUserRights("admin", &r1, &r2), ZDB_DONE);
    // Clearing admin's rights would leave no administrator, so it is refused, while storing (1, 1)
    // again is accepted.
    EXPECT_EQ(ZdbPutUserRights(0, 0), ZDB_E_LAST_ADMIN);
    EXPECT_EQ(ZdbPutUserRights(1, 1), ZDB_DONE);
}

TEST_F(UsersTest, GroupsAndMembersRoundTrip) {
    ASSERT_EQ(ZdbCreateUser("eve", "pw"), ZDB_DONE);
    ASSERT_EQ(ZdbCreateUser("bob", "pw"), ZDB_DONE);
    EXPECT_EQ(ZdbCreateGroup("staff"), ZDB_DONE);
    EXPECT_EQ(ZdbCreateGroup("STAFF"), ZDB_E_GROUP_EXISTS);
    EXPECT_EQ(ZdbCreateGroup("readers"), ZDB_DONE);
    EXPECT_EQ(Members(), std::vector<std::string>{"<refused>"}); // no group named yet
    for (const char* u : {"eve", "bob", "admin"})
        EXPECT_EQ(ZdbAddMember("staff", u), ZDB_DONE);
    EXPECT_EQ(ZdbAddMember("staff", "eve"), ZDB_DONE); // once a member, always once
    EXPECT_EQ(ZdbAddMember("nogroup", "eve"), ZDB_E_NO_GROUP);
    EXPECT_EQ(ZdbAddMember("staff", "nobody"), ZDB_E_NO_USER);
    EXPECT_EQ(ZdbAddMember("readers", "eve"), ZDB_DONE);
    EXPECT_EQ(ZdbCheckMember("staff", "bob"), ZDB_DONE);
    EXPECT_EQ(ZdbCheckMember("readers", "bob"), ZDB_E_NOT_MEMBER);
    int32_t staff = 0, readers = 0;
    // Each ZdbGetGroup also names its group for ZdbGetMembers, so staff, read last, is the group
    // that Members lists.
    ASSERT_EQ(ZdbGetGroup("readers", &readers), ZDB_DONE);
    ASSERT_EQ(ZdbGetGroup("staff", &staff), ZDB_DONE);
    // Names come back sorted, although they were added as eve, bob, admin.
    EXPECT_EQ(Members(), (std::vector<std::string>{"admin", "bob", "eve"}));
    // Only whole names fit: "admin\0bob\0" is 10 bytes.
    char buffer[12];
    int32_t length = 12;
    EXPECT_EQ(ZdbGetMembers(buffer, &length), ZDB_DONE);
    // "admin\0bob\0" is 10 bytes, and adding "eve\0" would make 14, more than 12, so eve is left
    // out and length reports 10.
    EXPECT_EQ(length, 10);
    char name[ZDB_MAX_GROUP_NAME + 1];
    // ZdbGetGroupName also names the group, so Members now lists the readers group.
    EXPECT_EQ(ZdbGetGroupName(readers, name), ZDB_DONE);
    EXPECT_STREQ(name, "readers");
    EXPECT_EQ(Members(), std::vector<std::string>{"eve"});
    EXPECT_EQ(ZdbGetGroupName(9999, name), ZDB_E_NO_GROUP);
    ZdbUserProfile p{};
    ASSERT_EQ(ZdbGetUserProfile("eve", &p), ZDB_DONE);
    // The profile lists eve's group numbers in the order she joined.
    EXPECT_EQ(p.groupCount, 2);
    EXPECT_EQ(p.groups[0], staff);
    EXPECT_EQ(p.groups[1], readers);
    EXPECT_EQ(ZdbDeleteMember("staff", "bob"), ZDB_DONE);
    EXPECT_EQ(ZdbDeleteMember("staff", "bob"), ZDB_E_NOT_MEMBER);
    EXPECT_EQ(ZdbDeleteGroup("readers"), ZDB_DONE);
    EXPECT_EQ(ZdbCheckMember("readers", "eve"), ZDB_E_NO_GROUP);
    ASSERT_EQ(ZdbGetUserProfile("eve", &p), ZDB_DONE);
    // Deleting readers removed it from eve's profile, which leaves staff.
    EXPECT_EQ(p.groupCount, 1);
    // Deleting a user ends the user's memberships.
    EXPECT_EQ(ZdbDeleteUser("eve"), ZDB_DONE);
    // staff is read again so that Members shows its current members: bob left as a member and eve
    // as a user.
    ASSERT_EQ(ZdbGetGroup("staff", &staff), ZDB_DONE);
    EXPECT_EQ(Members(), std::vector<std::string>{"admin"});
}

TEST_F(UsersTest, ProfileKeepsItsOwnFieldsAndTheKernelFillsTheRest) {
    ASSERT_EQ(ZdbCreateUser("eve", "pw"), ZDB_DONE);
    EXPECT_EQ(ZdbPutUserProfile(nullptr), ZDB_E_NULL);
    ZdbUserProfile p{};
    // ZdbPutUserProfile writes back the profile last read, and none has been read yet.
    EXPECT_EQ(ZdbPutUserProfile(&p), ZDB_E_NO_USER); // no profile read yet
    // The lookup ignores case, and the name comes back as stored.
    ASSERT_EQ(ZdbGetUserProfile("EVE", &p), ZDB_DONE);
    EXPECT_STREQ(p.name, "eve");
    std::strcpy(p.name, "admin"); // ignored: the profile read names the user
    std::strcpy(p.text3, "three");
    std::strcpy(p.text6, "six");
    p.bytes7[0] = 0xAB;
    p.number9 = 99;
    p.vmsEntry = 1;
    p.admin = 1; // ignored: rights change with ZdbPutUserRights only
    ASSERT_EQ(ZdbPutUserProfile(&p), ZDB_DONE);
    ZdbUserProfile q{};
    ASSERT_EQ(ZdbGetUserProfile("eve", &q), ZDB_DONE);
    EXPECT_STREQ(q.name, "eve");
    EXPECT_STREQ(q.text3, "three");
    EXPECT_STREQ(q.text6, "six");
    EXPECT_EQ(q.bytes7[0], 0xAB);
    EXPECT_EQ(q.number9, 99u);
    EXPECT_EQ(q.vmsEntry, 1);
    EXPECT_EQ(q.admin, 0);
    ASSERT_EQ(ZdbGetUserProfile("admin", &q), ZDB_DONE);
    EXPECT_EQ(q.admin, 1);
    // eve's put left admin's fields untouched.
    EXPECT_STREQ(q.text3, "");
    // A text that does not end within its field is refused.
    std::memset(p.text5, 'x', sizeof p.text5);
    // eve is read again so that the put targets her; it is refused for text5 alone.
    ASSERT_EQ(ZdbGetUserProfile("eve", &q), ZDB_DONE);
    EXPECT_EQ(ZdbPutUserProfile(&p), ZDB_E_LENGTH);
}

TEST_F(UsersTest, UsersWhoOwnDatabasesStay) {
    ASSERT_EQ(ZdbCreateUser("eve", "pw"), ZDB_DONE);
    // Null outputs are accepted when the call is made only to name eve for the put.
    ASSERT_EQ(ZdbGetUserRights("eve", nullptr, nullptr), ZDB_DONE);
    // (1, 0) gives eve the first right and not the second.
    ASSERT_EQ(ZdbPutUserRights(1, 0), ZDB_DONE);
    EXPECT_EQ(AsUser("eve", "pw",
                     [] {
                         EXPECT_EQ(CreateBase("EVES", {{"ID", "INTEGER"}}), ZDB_DONE);
                     }),
              ZDB_DONE);
    // eve's database EVES keeps her as a user.
    EXPECT_EQ(ZdbDeleteUser("eve"), ZDB_E_USER_OWNS);
}

// ------------------------------------------------------------------------------- definitions, clusters

using DefinitionEditsTest = KernelTest;

// Removes field name (second key number) from base and stores the definition; adds add when not null.
int32_t EditFields(const char* base, const char* name, int32_t number, const char* add) {
    // The edits act on the definition read here, and only ZdbPutBaseDef at the end stores them, so
    // an early return stores nothing.
    ZdbBaseDef def{};
    int32_t rc = ZdbGetBaseDef(base, &def);
    if (!Odd(rc)) return rc;
    if (name) {
        ZdbFieldSpec spec{};
        std::strcpy(spec.name, name);
        // The field number must match the named field's number as well as its name.
        spec.fieldNumber = number;
        rc = ZdbDeleteFieldSpec(&spec);
        if (!Odd(rc)) return rc;
    }
    if (add) {
        ZdbFieldSpec spec{};
        std::strcpy(spec.name, add);
        // ZDB_NO_MORE means the definition has no field of that name yet; any other answer returns
        // -1, which no test expects.
        if (ZdbGetFieldSpec(&spec) != ZDB_NO_MORE) return -1;
        std::strcpy(spec.typeName, "PHRASE");
        rc = ZdbPutFieldSpec(&spec);
        if (!Odd(rc)) return rc;
    }
    return ZdbPutBaseDef(&def);
}

TEST_F(DefinitionEditsTest, RemovedFieldTakesItsValuesAndRightsWithIt) {
    ASSERT_EQ(CreateBase("T", {{"ID", "INTEGER"}, {"A", "PHRASE"}, {"B", "PHRASE"}}, "ID"), ZDB_DONE);
    ASSERT_EQ(zk_add_user("eve", "pw", 0), ZDB_DONE);
    ASSERT_EQ(ZdbCheckBase("T", ZDB_CHECK_ACCESS), ZDB_DONE);
    ZdbAccess access{};
    ASSERT_EQ(ZdbGetDbAccess("eve", &access), ZDB_DONE);
    access.fieldMask = 1;
    access.fieldRights[2] = 1; // field 3, B
    ASSERT_EQ(ZdbPutDbAccess(&access), ZDB_DONE);
    {
        Control c("T", ZDB_MODE_WRITE);
        ASSERT_EQ(SetValue(c, 1, "1"), ZDB_DONE);
        ASSERT_EQ(SetValue(c, 3, "bee"), ZDB_DONE);
        int32_t rid = 0;
        ASSERT_EQ(ZdbPutRecord(c, &rid), ZDB_DONE);
    }
    EXPECT_EQ(EditFields("T", "B", 2, nullptr), ZDB_E_NO_FIELD);    // the second key must match
    EXPECT_EQ(EditFields("T", "ID", 0, nullptr), ZDB_E_DEFINITION); // the key field stays
    ASSERT_EQ(EditFields("T", "B", 3, nullptr), ZDB_DONE);
    // A later field of the same number starts without the values and rights of the removed one.
    ASSERT_EQ(EditFields("T", nullptr, 0, "C"), ZDB_DONE);
    {
        Control c("T", ZDB_MODE_READ);
        ASSERT_EQ(ZdbGetRecordInBase(c, 1), ZDB_DONE);
        // Only the key field keeps a value.
        EXPECT_EQ(Items(c, 1), std::vector<std::string>{"1"});
        // The new field C takes number 3 and starts empty.
        EXPECT_EQ(Items(c, 3), std::vector<std::string>{});
    }
    ASSERT_EQ(ZdbCheckBase("T", ZDB_CHECK_ACCESS), ZDB_DONE);
    ASSERT_EQ(ZdbGetDbAccess("eve", &access), ZDB_DONE);
    // Eve's right on field number 3 went away with B.
    EXPECT_EQ(access.fieldRights[2], 0);
    // In one edit, a new field does not take the number of a field removed in it.
    ASSERT_EQ(EditFields("T", "C", 3, "D"), ZDB_DONE);
    ZdbBaseDef def{};
    ASSERT_EQ(ZdbGetBaseDef("T", &def), ZDB_DONE);
    ZdbFieldSpec byNumber{};
    // Number 3 stays unused: C was removed, and D took number 4.
    EXPECT_EQ(ZdbGetFieldName(3, &byNumber), ZDB_E_NO_FIELD);
    ASSERT_EQ(ZdbGetFieldName(4, &byNumber), ZDB_DONE);
    EXPECT_STREQ(byNumber.name, "D");
    EXPECT_EQ(byNumber.fieldNumber, 4);
}

TEST_F(DefinitionEditsTest, FieldReferredToByAnotherBaseStays) {
    ASSERT_EQ(CreateBase("P", {{"ID", "INTEGER"}, {"CODE", "PHRASE", false, true}}, "ID"), ZDB_DONE);
    ZdbBaseDef def{};
    ASSERT_EQ(CreateBase("C", {{"ID", "INTEGER"}, {"PCODE", "PHRASE"}}, "ID"), ZDB_DONE);
    ASSERT_EQ(ZdbGetBaseDef("C", &def), ZDB_DONE);
    // The foreign key goes into C's definition, read just before, and is stored by the put that
    // follows.
    ASSERT_EQ(ZdbSetForeignKey("PCODE", "P", "CODE", ZDB_ACTION_RESTRICT, ZDB_ACTION_RESTRICT), ZDB_DONE);
    ASSERT_EQ(ZdbPutBaseDef(&def), ZDB_DONE);
    ASSERT_EQ(ZdbGetBaseDef("P", &def), ZDB_DONE);
    ZdbFieldSpec spec{};
    std::strcpy(spec.name, "CODE");
    // C's foreign key refers to CODE, so the field cannot be removed.
    EXPECT_EQ(ZdbDeleteFieldSpec(&spec), ZDB_E_BASE_REFERENCED);
}

TEST_F(DefinitionEditsTest, CopiedDefinitionMakesAnEmptyTwin) {
    ASSERT_EQ(CreateBase("ORIG", {{"ID", "INTEGER"}, {"NAME", "PHRASE", true}}, "ID"), ZDB_DONE);
    ZdbBaseDef def{};
    // A copy cannot take a name already in use, including its own source's.
    EXPECT_EQ(ZdbCopyBaseDef("ORIG", "ORIG", &def), ZDB_E_BASE_EXISTS);
    EXPECT_EQ(ZdbCopyBaseDef("NONE", "TWIN", &def), ZDB_E_NO_BASE);
    // ZDB_DONE_NEW marks a definition that exists only in def until ZdbPutBaseDef stores it.
    ASSERT_EQ(ZdbCopyBaseDef("ORIG", "TWIN", &def), ZDB_DONE_NEW);
    EXPECT_STREQ(def.name, "TWIN");
    EXPECT_STREQ(def.keyField, "ID");
    EXPECT_STREQ(def.language, "MUL");
    ASSERT_EQ(ZdbPutBaseDef(&def), ZDB_DONE);
    int32_t number = 0;
    char text[ZDB_BASE_BUFFER];
    ASSERT_EQ(ZdbBaseInfo("TWIN", ZDB_INFO_KEY_FIELD, text, &number), ZDB_DONE);
    EXPECT_STREQ(text, "ID");
    // A null text is accepted when only the number is wanted; the count is 2, for ID and NAME.
    ASSERT_EQ(ZdbBaseInfo("TWIN", ZDB_INFO_FIELDS, nullptr, &number), ZDB_DONE);
    EXPECT_EQ(number, 2);
}

TEST_F(DefinitionEditsTest, ClustersListExistingDatabasesAndBelongToTheirOwner) {
    ASSERT_EQ(CreateBase("B1", {{"ID", "INTEGER"}}), ZDB_DONE);
    ASSERT_EQ(CreateBase("B2", {{"ID", "INTEGER"}}), ZDB_DONE);
    ZdbCluster c{};
    // No cluster has been read yet, so there is nothing to store.
    EXPECT_EQ(ZdbPutDbCluster(&c), ZDB_E_NO_CLUSTER);
    // An unknown name gives a fresh cluster, marked ZDB_DONE_NEW.
    ASSERT_EQ(ZdbGetDbCluster("BOTH", &c), ZDB_DONE_NEW);
    c.count = 2;
    // A lowercase member name is accepted and stored in capitals as "B1".
    std::strcpy(c.members[0], "b1");
    std::strcpy(c.members[1], "NOPE");
    // One unknown member refuses the whole cluster.
    EXPECT_EQ(ZdbPutDbCluster(&c), ZDB_E_NO_BASE);
    std::strcpy(c.members[1], "B2");
    std::strcpy(c.text, "both bases");
    c.count = 31;
    EXPECT_EQ(ZdbPutDbCluster(&c), ZDB_E_ARGUMENT);
    c.count = 2;
    ASSERT_EQ(ZdbPutDbCluster(&c), ZDB_DONE);
    ZdbCluster back{};
    // Cluster names are looked up without regard to case.
    ASSERT_EQ(ZdbGetDbCluster("both", &back), ZDB_DONE);
    EXPECT_EQ(back.count, 2);
    EXPECT_STREQ(back.members[0], "B1");
    EXPECT_STREQ(back.members[1], "B2");
    EXPECT_STREQ(back.text, "both bases");
    EXPECT_STREQ(back.name, "BOTH");
    // The owner is the session's user at the time of the store.
    EXPECT_STREQ(back.owner, "admin");
    EXPECT_EQ(ZdbCheckDbCluster("BOTH", ZDB_CHECK_USE), ZDB_DONE);
    EXPECT_EQ(ZdbCheckDbCluster("OTHER", ZDB_CHECK_USE), ZDB_E_NO_CLUSTER);
    ASSERT_EQ(ZdbCreateUser("eve", "pw"), ZDB_DONE);
    EXPECT_EQ(AsUser("eve", "pw",
                     [] {
                         ZdbCluster mine{};
                         ASSERT_EQ(ZdbGetDbCluster("BOTH", &mine), ZDB_DONE);
                         // eve may read the cluster, but the use check refuses her the bases it
                         // lists.
                         EXPECT_EQ(ZdbCheckDbCluster("BOTH", ZDB_CHECK_USE), ZDB_E_BASE_UNAVAILABLE);
                         EXPECT_EQ(ZdbPutDbCluster(&mine), ZDB_E_ACCESS);
                         // ZdbDeleteDbCluster takes no name: it deletes the cluster last read, and
                         // only its owner may.
                         EXPECT_EQ(ZdbDeleteDbCluster(), ZDB_E_ACCESS);
                     }),
              ZDB_DONE);
    EXPECT_EQ(ZdbDeleteUser("admin"), ZDB_E_ACCESS);
    ASSERT_EQ(ZdbGetDbCluster("BOTH", &back), ZDB_DONE);
    EXPECT_EQ(ZdbDeleteDbCluster(), ZDB_DONE);
    // Once deleted, BOTH reads as a new cluster again.
    EXPECT_EQ(ZdbGetDbCluster("BOTH", &back), ZDB_DONE_NEW);
}

} // namespace
