// End to end: the remote kernel API's user, group, profile, definition and search operations against the
// real server zdbsd over a home with the T1 fixture. Users created over the wire log in, change their
// passwords and are refused what only an administrator may do; groups, members and profiles round trip; a
// base defined over the wire is seen from SQL and a table created with SQL is read over the wire; CCL
// orders, their results and their sets.
#include "api_client.h"
#include "zarnzdb.h"
#include "zdbsd_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The three passwords are module constants so that TearDownTestSuite can search the server's log
// and the kernel's storage for each one after every test has run.
const char kAdmin[] = "admin";
const char kPassword[] = "e2e-Secret-42";
const char kEvePassword[] = "eve-First-7";
const char kEveNewPassword[] = "eve-Second-8";

using e2e::ReadFile;

// Sessions in this file use 60 s read and write time-outs, and by default log in as the
// administrator that SetUpTestSuite loads into the home.
struct Client : e2e::ApiClient {
    explicit Client(const std::string& service)
        : ApiClient(service, {.readTimeout = 60, .writeTimeout = 60}) {}
    int32_t Login(const char* user = kAdmin, const char* password = kPassword) {
        return ApiClient::Login(user, password);
    }
    // Looks up, on this session, the message text for a code. The buffer starts empty, so a code
    // the call leaves unfilled reads as an empty string.
    std::string Text(int32_t code) {
        char text[256] = "";
        ZdbMessage(h, code, text, sizeof text);
        return text;
    }
    // The reply document of one statement (block 1, rows).
    std::string Sql(const std::string& statement, uint32_t rows = 100) {
        // Keeps only the reply's data and drops rc, status and message. A failing statement
        // therefore shows only through its data, which the tests search for markup such as
        // "<Success" or "<P>".
        return e2e::Export(h, "execsql", statement, 1, rows).data;
    }
};

// One server serves the whole suite and is started once, so users created in one test (eve,
// helper, bob, carol, dave) and bases such as WIRED and SQLMADE are still there in later tests.
// New names must not clash with them.
class KernelOpsE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The home is loaded with the administrator's credentials and the T1 fixture before the
        // server starts; the CCL tests below search T1.
        server_ = new e2e::HomeServer("zdbsops");
        ASSERT_EQ(server_->Load(kAdmin, kPassword, e2e::SourceFile("tests/fixtures/t1.fixture")), 0);
        ASSERT_TRUE(server_->Start());
    }
    static void TearDownTestSuite() {
        if (!server_) return;
        // The server is stopped first so that its log and the kernel's files are complete before
        // they are read.
        EXPECT_EQ(server_->server.Stop(), 0);
        // No password reaches the server's log, nor the kernel's storage in the clear.
        const std::string& home = server_->home();
        const std::string log = server_->Log();
        // The write-ahead file beside the database is read too, so a password held only there is
        // found as well.
        const std::string db = ReadFile(home + "/data/kernel.db") + ReadFile(home + "/data/kernel.db-wal");
        // Eve's first and second passwords are set over the wire in
        // UsersPasswordsAndAdministratorsRights; the administrator's is set by the load.
        for (const char* pw : {kPassword, kEvePassword, kEveNewPassword}) {
            EXPECT_EQ(log.find(pw), std::string::npos) << "the server log holds a password";
            EXPECT_EQ(db.find(pw), std::string::npos) << "the kernel's storage holds a password";
        }
        delete server_;
        server_ = nullptr;
    }
    static std::string Service() { return server_->service(); }

    static e2e::HomeServer* server_;
};
e2e::HomeServer* KernelOpsE2E::server_ = nullptr;

TEST_F(KernelOpsE2E, UsersPasswordsAndAdministratorsRights) {
    Client admin(Service());
    ASSERT_EQ(admin.Login(), 1);
    ASSERT_EQ(ZdbCreateUser(admin.h, "eve", kEvePassword), 1);
    // A name that differs only in case from an existing user is refused with 632. The next check
    // finds "Eve" as "eve", so user names are matched without regard to case.
    EXPECT_EQ(ZdbCreateUser(admin.h, "EVE", "x"), 632);
    char user[64] = "Eve";
    // The flags start at 9 so the test can tell that ZdbCheckUser wrote them. A sum of 0 means it
    // cleared all three for this new user.
    uint8_t f1 = 9, f2 = 9, f3 = 9;
    EXPECT_EQ(ZdbCheckUser(admin.h, user, sizeof user, kEvePassword, &f1, &f2, &f3), 1);
    EXPECT_STREQ(user, "eve");
    EXPECT_EQ(f1 + f2 + f3, 0);
    // The name is set again because the previous call rewrote the buffer.
    std::strcpy(user, "eve");
    EXPECT_EQ(ZdbCheckUser(admin.h, user, sizeof user, "wrong", &f1, &f2, &f3), 502);
    EXPECT_STREQ(user, ""); // read on an even code: the server sends no items

    {
        Client eve(Service());
        ASSERT_EQ(eve.Login("eve", kEvePassword), 1);
        char who[64] = "";
        EXPECT_EQ(ZdbZdbsUser(eve.h, who, sizeof who), 1);
        EXPECT_STREQ(who, "eve");
        // A user without the administrator's right gets 504 for each administrator-only call
        // below, and the session's text for 504 says why.
        EXPECT_EQ(ZdbCreateUser(eve.h, "mallory", "x"), 504);
        EXPECT_NE(eve.Text(504).find("only an administrator may create users"), std::string::npos)
            << eve.Text(504);
        EXPECT_EQ(ZdbDeleteUser(eve.h, "admin"), 504);
        EXPECT_EQ(ZdbSetPassword(eve.h, "admin", "taken-over"), 504);
        EXPECT_EQ(ZdbChangePassword(eve.h, "wrong", kEveNewPassword), 502);
        EXPECT_EQ(ZdbChangePassword(eve.h, kEvePassword, kEveNewPassword), 1);
        // Changing the password leaves the session's handle open.
        EXPECT_FALSE(eve.h == nullptr);
    }
    {
        Client old(Service());
        // With the old password the login fails with -2, and the reason is left on the client's
        // error stack rather than in a returned code.
        EXPECT_EQ(old.Login("eve", kEvePassword), -2);
        // Top pops the newest entry, which holds tab-separated fields: the message, the operation
        // and a location.
        EXPECT_EQ(old.Top(), "Invalid user name or password\tStartZarn\t.\\zarnzdb\\Czdbpriv");
    }
    {
        Client eve(Service());
        EXPECT_EQ(eve.Login("eve", kEveNewPassword), 1);
    }
    // The administrator's right, given and taken back, reaches the user at once.
    uint8_t r1 = 9, r2 = 9;
    ASSERT_EQ(ZdbGetUserRights(admin.h, "eve", &r1, &r2), 1);
    EXPECT_EQ(r1, 0);
    // ZdbPutUserRights names no user. It acts on the user last read with ZdbGetUserRights (eve),
    // as eve's next login shows.
    ASSERT_EQ(ZdbPutUserRights(admin.h, 1, 0), 1);
    {
        Client eve(Service());
        ASSERT_EQ(eve.Login("eve", kEveNewPassword), 1);
        EXPECT_EQ(ZdbCreateUser(eve.h, "helper", "helper-pw"), 1);
        // The right is withdrawn while eve's session is still open, and that session's next call
        // is already refused. Rights are therefore checked on each call, not fixed at login.
        EXPECT_EQ(ZdbPutUserRights(admin.h, 0, 0), 1);
        EXPECT_EQ(ZdbDeleteUser(eve.h, "helper"), 504);
    }
    EXPECT_EQ(ZdbDeleteUser(admin.h, "helper"), 1);
    // ZdbSystemMode checks the administrator's own password: 1 for the right one, 502 for a wrong
    // one.
    EXPECT_EQ(ZdbSystemMode(admin.h, kPassword), 1);
    EXPECT_EQ(ZdbSystemMode(admin.h, "wrong"), 502);
}

TEST_F(KernelOpsE2E, GroupsMembersAndProfilesRoundTrip) {
    Client admin(Service());
    ASSERT_EQ(admin.Login(), 1);
    // These return codes are not checked; the member calls and carol's login below fail if the
    // users are missing.
    ZdbCreateUser(admin.h, "bob", "bob-Pass-1");
    ZdbCreateUser(admin.h, "carol", "carol-Pass-1");
    ASSERT_EQ(ZdbCreateGroup(admin.h, "editors"), 1);
    // Creating an existing group gives 636; adding an unknown user gives 620; checking a
    // non-member gives 638.
    EXPECT_EQ(ZdbCreateGroup(admin.h, "editors"), 636);
    EXPECT_EQ(ZdbAddMember(admin.h, "editors", "carol"), 1);
    EXPECT_EQ(ZdbAddMember(admin.h, "editors", "bob"), 1);
    EXPECT_EQ(ZdbAddMember(admin.h, "editors", "nobody"), 620);
    EXPECT_EQ(ZdbCheckMember(admin.h, "editors", "bob"), 1);
    EXPECT_EQ(ZdbCheckMember(admin.h, "editors", "admin"), 638);
    uint32_t number = 0;
    // The group is found although its name was given in another case.
    ASSERT_EQ(ZdbGetGroup(admin.h, "EDITORS", &number), 1);
    char group[64] = "";
    ASSERT_EQ(ZdbGetGroupName(admin.h, group, sizeof group, number), 1);
    EXPECT_STREQ(group, "editors");
    char list[64];
    // The size is in-out: it carries the buffer's capacity in and the bytes used out.
    int32_t size = sizeof list;
    ASSERT_EQ(ZdbGetMembers(admin.h, list, &size), 1);
    // Each member comes back NUL-terminated, bob before carol although carol was added first.
    EXPECT_EQ(std::string(list, size_t(size)), std::string("bob\0carol\0", 10));
    EXPECT_EQ(ZdbDeleteMember(admin.h, "editors", "bob"), 1);
    // The size is reset because the previous call left it at 10.
    size = sizeof list;
    ASSERT_EQ(ZdbGetMembers(admin.h, list, &size), 1);
    EXPECT_EQ(std::string(list, size_t(size)), std::string("carol\0", 6));

    UserSpecBlock profile{};
    ASSERT_EQ(ZdbGetUserProfile(admin.h, "carol", &profile), 1);
    EXPECT_STREQ(profile.text1, "carol");
    EXPECT_EQ(profile.count, 1u);
    // The profile's group list holds the number that ZdbGetGroup returned for editors.
    EXPECT_EQ(profile.list[0], number);
    std::strcpy(profile.text2, "Carol Example");
    std::strcpy(profile.text6, "room 12");
    std::memcpy(profile.bytes7, "\x01\x02", 2);
    profile.number8 = 42;
    profile.cVmsEntry = 1;
    // The whole block is written back, with the fields read by ZdbGetUserProfile unchanged beside
    // the ones set above.
    ASSERT_EQ(ZdbPutUserProfile(admin.h, &profile), 1);
    {
        // A user reads and changes the user's own profile, and no other.
        Client carol(Service());
        ASSERT_EQ(carol.Login("carol", "carol-Pass-1"), 1);
        UserSpecBlock mine{};
        ASSERT_EQ(ZdbGetUserProfile(carol.h, "carol", &mine), 1);
        EXPECT_STREQ(mine.text2, "Carol Example");
        EXPECT_STREQ(mine.text6, "room 12");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(mine.bytes7), 2), "\x01\x02");
        EXPECT_EQ(mine.number8, 42u);
        EXPECT_EQ(mine.cVmsEntry, 1);
        EXPECT_EQ(mine.cUserManager, 0);
        std::strcpy(mine.text3, "own words");
        EXPECT_EQ(ZdbPutUserProfile(carol.h, &mine), 1);
        UserSpecBlock other{};
        ASSERT_EQ(ZdbGetUserProfile(carol.h, "bob", &other), 1);
        // Reading another user's profile is allowed; writing it back is refused with 504.
        EXPECT_EQ(ZdbPutUserProfile(carol.h, &other), 504);
        EXPECT_EQ(ZdbCreateGroup(carol.h, "cabal"), 504);
    }
    ASSERT_EQ(ZdbGetUserProfile(admin.h, "carol", &profile), 1);
    EXPECT_STREQ(profile.text3, "own words");
    EXPECT_EQ(ZdbDeleteGroup(admin.h, "editors"), 1);
    // Once the group is deleted the check gives 634, a different code from the 638 for a user who
    // is not a member.
    EXPECT_EQ(ZdbCheckMember(admin.h, "editors", "carol"), 634);
}

TEST_F(KernelOpsE2E, BaseDefinedOverTheWireIsSeenFromSql) {
    Client c(Service());
    ASSERT_EQ(c.Login(), 1);
    BaseSpecBlock def{};
    // Returns 3 for a base not yet defined and still fills def, which is later written back whole
    // by ZdbPutBaseDef.
    ASSERT_EQ(ZdbGetBaseDef(c.h, "WIRED", &def), 3); // a new definition
    struct Column {
        const char* name;
        const char* type;
        bool key;
    };
    for (const Column& col :
         {Column{"CODE", "INTEGER", true}, Column{"LABEL", "PHRASE", false}, Column{"BODY", "TEXT", false}}) {
        FieldSpecBlock spec{};
        std::strcpy(spec.name, col.name);
        // A name that is not yet a field gives 0, and the name stays in spec so that the record
        // can be filled and put.
        ASSERT_EQ(ZdbGetFieldSpec(c.h, &spec), 0); // not a field yet: the record is ours to fill
        EXPECT_STREQ(spec.name, col.name);
        std::strcpy(spec.typeName, col.type);
        spec.number4 = 1;
        // Only the key column has both of these set from col.key.
        spec.cRidField = col.key;
        spec.number13 = col.key;
        ASSERT_EQ(ZdbPutFieldSpec(c.h, &spec), 1) << col.name;
    }
    std::strcpy(def.bafFile, "ZARNSQL$BASES:WIRED.BAF");
    std::strcpy(def.bifFile, "ZARNSQL$BASES:WIRED.BIF");
    std::strcpy(def.vifFile, "ZARNSQL$BASES:WIRED.VIF");
    std::strcpy(def.language, "MUL");
    std::strcpy(def.comment, "Defined over the wire.");
    // On failure the message is the session's text for 608.
    ASSERT_EQ(ZdbPutBaseDef(c.h, &def), 1) << c.Text(608);

    const std::string columns =
        c.Sql("SELECT COLNAME, SQLTYPE, PRIMARYKEY FROM ZDBS.COLUMNS WHERE TABLENAME = 'WIRED'");
    for (const char* name : {"CODE", "LABEL", "BODY"})
        EXPECT_NE(columns.find(name), std::string::npos) << columns;
    // The columns keep the order in which their field specs were put.
    EXPECT_LT(columns.find("CODE"), columns.find("LABEL"));
    const std::string insert = c.Sql("INSERT INTO WIRED (CODE, LABEL) VALUES (1, 'one')");
    EXPECT_NE(insert.find("<P>1</P>"), std::string::npos) << insert; // one row
    EXPECT_NE(c.Sql("SELECT LABEL FROM WIRED WHERE CODE = 1").find("one"), std::string::npos);

    // Read back over the wire, field by number, then a field removed again.
    ASSERT_EQ(ZdbGetBaseDef(c.h, "WIRED", &def), 1);
    EXPECT_STREQ(def.comment, "Defined over the wire.");
    // file4 comes back as the base's name and file5 as the user who defined it.
    EXPECT_STREQ(def.file4, "WIRED");
    EXPECT_STREQ(def.file5, kAdmin);
    EXPECT_STREQ(def.text8, "CODE");
    EXPECT_EQ(def.number18, 1u);
    FieldSpecBlock spec{};
    // Looks a field up by number; number12 holds that number.
    ASSERT_EQ(ZdbGetFieldName(c.h, &spec, 3), 1);
    EXPECT_STREQ(spec.name, "BODY");
    EXPECT_STREQ(spec.typeName, "TEXT");
    EXPECT_EQ(spec.number12, 3u);
    EXPECT_EQ(ZdbDeleteFieldSpec(c.h, &spec), 1);
    // The field's removal reaches SQL only with the next ZdbPutBaseDef, as the query below checks.
    ASSERT_EQ(ZdbPutBaseDef(c.h, &def), 1);
    EXPECT_EQ(c.Sql("SELECT COLNAME FROM ZDBS.COLUMNS WHERE TABLENAME = 'WIRED'").find("BODY"),
              std::string::npos);
}

TEST_F(KernelOpsE2E, TableCreatedWithSqlIsReadOverTheWire) {
    Client c(Service());
    ASSERT_EQ(c.Login(), 1);
    const std::string create =
        c.Sql("CREATE TABLE SQLMADE (ID VARCHAR(10) PRIMARY KEY, TITLE VARCHAR(40) NOT NULL)");
    ASSERT_NE(create.find("<Success"), std::string::npos) << create;
    BaseSpecBlock def{};
    ASSERT_EQ(ZdbGetBaseDef(c.h, "SQLMADE", &def), 1);
    // This comment text is what CREATE TABLE gives a base it makes.
    EXPECT_STREQ(def.comment, "Database created via the CREATE TABLE command in ZARNsql.");
    EXPECT_STREQ(def.text8, "ID");
    EXPECT_NE(std::string(def.bafFile).find("SQLMADE.BAF"), std::string::npos) << def.bafFile;
    FieldSpecBlock spec{};
    // A lower-case name finds the field, which comes back in upper case.
    std::strcpy(spec.name, "title");
    ASSERT_EQ(ZdbGetFieldSpec(c.h, &spec), 1);
    EXPECT_STREQ(spec.name, "TITLE");
    EXPECT_EQ(spec.number12, 2u);
    EXPECT_EQ(spec.number13, 1u); // NOT NULL
    char key[64] = "";
    uint32_t number = 0;
    // With this item, ZdbBaseInfo reports the key column's name and its field number.
    ASSERT_EQ(ZdbBaseInfo(c.h, "SQLMADE", 3, key, &number), 1);
    EXPECT_STREQ(key, "ID");
    EXPECT_EQ(number, 1u);
    char rev[32] = "", index[32] = "";
    // The count starts at 9 so that the 0 shows the call wrote it: the new table is empty.
    uint32_t records = 9;
    EXPECT_EQ(ZdbBaseStatus(c.h, "SQLMADE", rev, sizeof rev, index, sizeof index, &records), 1);
    EXPECT_EQ(records, 0u);
    EXPECT_GT(strlen(rev), 0u);
    // Only the owner or an administrator changes it.
    ZdbCreateUser(c.h, "dave", "dave-Pass-1");
    Client dave(Service());
    ASSERT_EQ(dave.Login("dave", "dave-Pass-1"), 1);
    // Dave is neither the owner nor an administrator, so reading the definition gives 504 and the
    // base check gives 610.
    EXPECT_EQ(ZdbGetBaseDef(dave.h, "SQLMADE", &def), 504);
    EXPECT_EQ(ZdbCheckBase(dave.h, "SQLMADE", 1), 610);
}

TEST_F(KernelOpsE2E, OrdersTheirResultsAndSets) {
    Client c(Service());
    ASSERT_EQ(c.Login(), 1);
    uint32_t value = 0;
    // BASE selects T1 for the FIND orders that follow.
    ASSERT_EQ(ZdbExecuteCcl(c.h, "BASE T1", &value), 1);
    ASSERT_EQ(ZdbExecuteCcl(c.h, "FIND T1.ID=7 OR T1.ID=8", &value), 1);
    uint32_t set = 0, records = 0, parts = 0, length = 0;
    char text[256] = "";
    ASSERT_EQ(ZdbSearchResultN(c.h, &set, &records, &parts, text, sizeof text, &length), 1);
    EXPECT_GT(set, 0u);
    EXPECT_EQ(records, 2u);
    // The result text names the set and its hits, for example "S=3 H=2" for a set numbered 3.
    EXPECT_EQ(std::string(text, length), "S=" + std::to_string(set) + " H=2");
    uint32_t asked = 0, count = 0, hits = 0;
    // The buffer starts as "x" so the empty result shows that the call cleared it.
    char shell[32] = "x";
    ASSERT_EQ(ZdbGetSearch(c.h, &asked, &count, &hits, shell, sizeof shell), 1);
    EXPECT_EQ(asked, set);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(shell, "");
    uint32_t check = set;
    EXPECT_EQ(ZdbCheckSearch(c.h, &check), 1);
    check = set + 100;
    // Checking a set number this session never made gives 804; a syntax error in an order gives
    // 802.
    EXPECT_EQ(ZdbCheckSearch(c.h, &check), 804);
    EXPECT_EQ(ZdbExecuteCcl(c.h, "FIND (", &value), 802);
    EXPECT_FALSE(c.Text(802).empty());
    // The prepared order and its run.
    char order[64] = "FIND T1.ID=8", dao[64] = "";
    // The shell order is translated into the prepared order, which ZdbDaoOrder then runs without
    // being given the text again.
    ASSERT_EQ(ZdbShellToDao(c.h, order, sizeof order, dao, sizeof dao), 1);
    EXPECT_STREQ(dao, "FIND T1.ID=8");
    ASSERT_EQ(ZdbDaoOrder(c.h, &value), 1);
    ASSERT_EQ(ZdbSearchResultN(c.h, &set, &records, &parts, text, sizeof text, &length), 1);
    EXPECT_EQ(records, 1u);
    // Operations this server does not carry out say so, and the session goes on.
    EXPECT_EQ(ZdbGetProcedure(c.h, "P"), 420);
    EXPECT_EQ(c.Text(420), "Operation not supported");
    char date[32] = "";
    EXPECT_EQ(ZdbCurrentDate(c.h, date, sizeof date), 1);
    EXPECT_GT(strlen(date), 0u);
    char symbol[32] = "FIN";
    // The abbreviation is completed in place, in the same buffer.
    EXPECT_EQ(ZdbShellSymbol(c.h, symbol, sizeof symbol), 1);
    EXPECT_STREQ(symbol, "FIND");
}

// A break callback that notes each question and answers "break" at breakAt (1-based; 0: never).
struct Breaker {
    std::vector<int16_t> queries;
    size_t breakAt = 0;
    static int16_t Answer(int16_t query, void* context) {
        auto* b = static_cast<Breaker*>(context);
        b->queries.push_back(query);
        // Answers 0 (break) when the question just noted is number breakAt, and 1 (go on)
        // otherwise. The count is at least 1 after the push, so a breakAt of 0 never breaks.
        return b->queries.size() == b->breakAt ? 0 : 1;
    }
};

TEST_F(KernelOpsE2E, SearchesAskTheClientWhetherToGoOn) {
    Client c(Service());
    ASSERT_EQ(c.Login(), 1);
    // Each order below is another text, so none is answered from the set of an earlier one.
    std::string order = "SELECT FROM(T1 A,T1 B) FIELD(A.ID,B.ID) SORT(A.ID,B.ID)";
    Breaker b;
    // The context is the address of b. Later resets assign to b in place, so the registered
    // pointer stays valid, and b outlives every order run here.
    ASSERT_EQ(ZdbSetComforterContext(c.h, &b), 1);
    // A question after every step of the search; "go on" to each gives the whole result.
    ASSERT_EQ(ZdbSetComforterInterval(c.h, 1, Breaker::Answer), 1);
    uint32_t value = 0;
    ASSERT_EQ(ZdbExecuteCcl(c.h, order.c_str(), &value), 1);
    EXPECT_EQ(value, 4u);
    const size_t steps = b.queries.size();
    ASSERT_GT(steps, 4u);
    // Within one order, questions are numbered 1, 2, 3 and on.
    for (size_t i = 0; i < steps; ++i)
        EXPECT_EQ(size_t(b.queries[i]), i + 1);
    // After every second step: half as many questions.
    b = Breaker{};
    ASSERT_EQ(ZdbSetComforterInterval(c.h, 2, Breaker::Answer), 1);
    // Each added space makes a new order text, so the search runs again instead of reusing an
    // earlier set.
    order += " ";
    ASSERT_EQ(ZdbExecuteCcl(c.h, order.c_str(), &value), 1);
    EXPECT_EQ(b.queries.size(), steps / 2);
    // "Break" at the second question: the order ends with the kernel's code and leaves the session's
    // search as it was; the session goes on.
    uint32_t set = 0, records = 0, parts = 0, length = 0;
    char before[64] = "", after[64] = "";
    ASSERT_EQ(ZdbSearchResultN(c.h, &set, &records, &parts, before, sizeof before, &length), 1);
    ASSERT_EQ(ZdbSetComforterInterval(c.h, 1, Breaker::Answer), 1);
    b = Breaker{{}, 2};
    order += " ";
    // Value starts at 77 so that the broken order can be seen to leave it unwritten.
    value = 77;
    EXPECT_EQ(ZdbExecuteCcl(c.h, order.c_str(), &value), 814);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(b.queries, (std::vector<int16_t>{1, 2}));
    EXPECT_EQ(c.Text(814), "The search was broken off.");
    ASSERT_EQ(ZdbSearchResultN(c.h, &set, &records, &parts, after, sizeof after, &length), 1);
    EXPECT_STREQ(after, before);
    b = Breaker{};
    // This is the same text as the broken order. It left no set behind, so it runs through every
    // step again and asks as many questions as the first run.
    ASSERT_EQ(ZdbExecuteCcl(c.h, order.c_str(), &value), 1);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(b.queries.size(), steps);
    // Without a callback the client goes on: the whole result.
    ASSERT_EQ(ZdbSetComforterInterval(c.h, 1, nullptr), 1);
    b = Breaker{};
    order += " ";
    value = 0;
    ASSERT_EQ(ZdbExecuteCcl(c.h, order.c_str(), &value), 1);
    EXPECT_EQ(value, 4u);
    // With a null callback the interval is still set, but b is never asked.
    EXPECT_TRUE(b.queries.empty());
}

} // namespace
