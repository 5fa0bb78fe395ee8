// End to end against the real server zdbsd: rights that hold for the life of a session (a right taken away
// or a user deleted reaches the user's open record controls and cursors at once, the session going on),
// passwords that a login block carries whole or that are refused where they are set, a field's foreign key
// mark kept as the rule SQL's REFERENCES makes, hit parts of controls loaded otherwise, and SetBase's access
// values.
#include "api_client.h"
#include "zarnzdb.h"
#include "zdbsd_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char kAdmin[] = "admin";
const char kPassword[] = "e2e-Guard-31";
const char kMel[] = "mel";
const char kMelPassword[] = "e2e-Mel-5";
const char kFixture[] = "user mel e2e-Mel-5\n";
constexpr uint32_t kRead = 1, kWrite = 3;
constexpr int32_t kDenied = 504;

struct Client : e2e::ApiClient {
    explicit Client(const std::string& service) : ApiClient(service, {}) {}
    int32_t Login(const char* user = kAdmin, const char* password = kPassword) {
        return ApiClient::Login(user, password);
    }
    std::string Sql(const std::string& statement) {
        return e2e::Export(h, "execsql", statement, 1, 100).data;
    }
    // Sets the table rights (bit 1 read, 2 write) of user on base.
    void Grant(const char* base, const char* user, int32_t rights) {
        ASSERT_EQ(ZdbCheckBase(h, base, 3), 1);
        BaseAccessBlock access{};
        ASSERT_EQ(ZdbGetDbAccess(h, user, &access), 1);
        access.cAllAccess = rights;
        access.cSelAccess = 0;
        ASSERT_EQ(ZdbPutDbAccess(h, &access), 1);
    }
};

// Defines base, new, over the remote API: a key field ID and a field P marked as referring to reference
// ("BASE.FIELD"); answers PutBaseDef's code.
int32_t DefineReferringBase(Client& c, const char* base, const char* reference) {
    BaseSpecBlock def{};
    EXPECT_EQ(ZdbGetBaseDef(c.h, base, &def), 3);
    for (const char* name : {"ID", "P"}) {
        FieldSpecBlock spec{};
        std::strcpy(spec.name, name);
        std::strcpy(spec.typeName, "PHRASE");
        spec.number4 = 1;
        if (std::strcmp(name, "P") == 0) {
            spec.cFileRef = 1;
            std::snprintf(spec.reference, sizeof spec.reference, "%s", reference);
        }
        EXPECT_EQ(ZdbPutFieldSpec(c.h, &spec), 1);
    }
    std::strcpy(def.text8, "ID");
    return ZdbPutBaseDef(c.h, &def);
}

class SecurityE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new e2e::HomeServer("zdbssec");
        const std::string fixture = server_->home() + ".fixture";
        std::ofstream(fixture) << ReadAll(e2e::SourceFile("tests/fixtures/t1.fixture")) << "\n" << kFixture;
        ASSERT_EQ(server_->Load(kAdmin, kPassword, fixture), 0);
        std::remove(fixture.c_str());
        ASSERT_TRUE(server_->Start());
    }
    static void TearDownTestSuite() {
        if (!server_) return;
        EXPECT_EQ(server_->server.Stop(), 0);
        delete server_;
        server_ = nullptr;
    }
    static std::string ReadAll(const std::string& path) { return e2e::ReadFile(path); }
    static std::string Service() { return server_->service(); }
    static e2e::HomeServer* server_;
};
e2e::HomeServer* SecurityE2E::server_ = nullptr;

// Every record, item and search operation of a control whose rights are gone answers the rights code; the
// session goes on and the records are as they were.
void ExpectDenied(Client& c, uint32_t control, uint32_t cursor) {
    uint32_t rid = 0, value = 0, count = 0;
    char buffer[64];
    int16_t size = sizeof buffer;
    struct Case {
        const char* name;
        int32_t rc;
    };
    const Case cases[] = {
        {"GetRecordInBase", ZdbGetRecordInBase(c.h, control, 12)},
        {"GetItem", ZdbGetItem(c.h, cursor, buffer, &size)},
        {"ReplaceItem", ZdbReplaceItem(c.h, cursor, "stolen", 6)},
        {"ItemCount", ZdbItemCount(c.h, cursor, &count)},
        {"PartCount", ZdbPartCount(c.h, control, &count)},
        {"PutRecord", ZdbPutRecord(c.h, control, &rid)},
        {"DeleteRecordInBase", ZdbDeleteRecordInBase(c.h, control)},
        {"ExecuteCcl", ZdbExecuteCcl(c.h, "BASE T1", &value)},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.rc, kDenied) << k.name;
    char who[64] = "";
    EXPECT_EQ(ZdbZdbsUser(c.h, who, sizeof who), 1) << "the session goes on";
}

TEST_F(SecurityE2E, RightsTakenAwayOrUserDeletedReachOpenControlsAtOnce) {
    Client admin(Service());
    ASSERT_EQ(admin.Login(), 1);
    ASSERT_NO_FATAL_FAILURE(admin.Grant("T1", kMel, 3));
    ASSERT_EQ(ZdbCreateUser(admin.h, "gus", "e2e-Gus-9"), 1);
    uint8_t r1 = 0, r2 = 0;
    ASSERT_EQ(ZdbGetUserRights(admin.h, "gus", &r1, &r2), 1);
    ASSERT_EQ(ZdbPutUserRights(admin.h, 1, 0), 1); // gus is an administrator

    struct Opened {
        Client client;
        uint32_t control = 0, cursor = 0;
        explicit Opened(const std::string& service) : client(service) {}
    };
    auto open = [&](Opened& o, const char* user, const char* password) {
        ASSERT_EQ(o.client.Login(user, password), 1);
        ASSERT_EQ(ZdbCreateRecordControl(o.client.h, &o.control), 1);
        ASSERT_EQ(ZdbSetBase(o.client.h, o.control, "T1", kWrite), 1);
        ASSERT_EQ(ZdbGetRecordInBase(o.client.h, o.control, 12), 1);
        ASSERT_EQ(ZdbSetCursor(o.client.h, &o.cursor, o.control, 2, 0, 1), 1);
        char buffer[64];
        int16_t size = sizeof buffer;
        ASSERT_EQ(ZdbGetItem(o.client.h, o.cursor, buffer, &size), 1);
    };
    Opened mel(Service()), gus(Service());
    ASSERT_NO_FATAL_FAILURE(open(mel, kMel, kMelPassword));
    ASSERT_NO_FATAL_FAILURE(open(gus, "gus", "e2e-Gus-9"));

    // Every right taken away from mel; gus loses the administrator's right and is deleted.
    ASSERT_NO_FATAL_FAILURE(admin.Grant("T1", kMel, 0));
    ASSERT_EQ(ZdbGetUserRights(admin.h, "gus", &r1, &r2), 1);
    ASSERT_EQ(ZdbPutUserRights(admin.h, 0, 0), 1);
    ASSERT_EQ(ZdbDeleteUser(admin.h, "gus"), 1);
    ExpectDenied(mel.client, mel.control, mel.cursor);
    ExpectDenied(gus.client, gus.control, gus.cursor);
    EXPECT_EQ(ZdbCreateUser(gus.client.h, "gus2", "e2e-Gus-9"), kDenied);
    const std::string rows = admin.Sql("SELECT NAME FROM T1 WHERE ID = 7");
    EXPECT_NE(rows.find("Ann &amp; Bo"), std::string::npos) << rows;

    // Reading given back: the same control reads again, and still may not write.
    ASSERT_NO_FATAL_FAILURE(admin.Grant("T1", kMel, 1));
    EXPECT_EQ(ZdbGetRecordInBase(mel.client.h, mel.control, 12), kDenied); // a control open to write
    uint32_t reader = 0;
    ASSERT_EQ(ZdbCreateRecordControl(mel.client.h, &reader), 1);
    ASSERT_EQ(ZdbSetBase(mel.client.h, reader, "T1", kRead), 1);
    EXPECT_EQ(ZdbGetRecordInBase(mel.client.h, reader, 12), 1);
    ASSERT_NO_FATAL_FAILURE(admin.Grant("T1", kMel, 3));
    EXPECT_EQ(ZdbGetRecordInBase(mel.client.h, mel.control, 12), 1);
}

TEST_F(SecurityE2E, PasswordsAreKeptWholeOrRefusedWhereTheyAreSet) {
    Client admin(Service());
    ASSERT_EQ(admin.Login(), 1);
    const std::string p32(32, 'q'), p31(31, 'q'), p33(33, 'q');
    // Where a password is set: what a login block cannot carry whole is refused.
    struct SetCase {
        std::string password;
        int32_t rc;
    };
    const SetCase sets[] = {{std::string(257, 'x'), 404},
                            {std::string(256, 'x'), 404},
                            {p33, 404},
                            {std::string(65536, 'x'), 404},
                            {std::string(300, 'y'), 404}};
    for (const SetCase& s : sets) {
        EXPECT_EQ(ZdbCreateUser(admin.h, "longpw", s.password.c_str()), s.rc) << s.password.size();
        EXPECT_EQ(ZdbSetPassword(admin.h, kMel, s.password.c_str()), s.rc) << s.password.size();
    }
    {
        Client nobody(Service());
        EXPECT_EQ(nobody.Login("longpw", "x"), -2) << "no user was made";
    }
    ASSERT_EQ(ZdbCreateUser(admin.h, "fullpw", p32.c_str()), 1);
    {
        Client user(Service());
        ASSERT_EQ(user.Login("fullpw", p32.c_str()), 1);
        EXPECT_EQ(ZdbChangePassword(user.h, p32.c_str(), std::string(257, 'z').c_str()), 404);
        EXPECT_EQ(ZdbChangePassword(user.h, p33.c_str(), "short-1"), 502);
        char name[64] = "fullpw";
        uint8_t f1, f2, f3;
        EXPECT_EQ(ZdbCheckUser(user.h, name, sizeof name, p33.c_str(), &f1, &f2, &f3), 502);
    }
    // A login compares exactly what was stored.
    struct LoginCase {
        std::string password;
        int32_t rc;
    };
    const LoginCase logins[] = {{p32, 1}, {p31, -2}, {p33, -2}, {p32 + std::string(224, 'q'), -2}, {"q", -2}};
    for (const LoginCase& l : logins) {
        Client user(Service());
        EXPECT_EQ(user.Login("fullpw", l.password.c_str()), l.rc) << l.password.size();
    }
}

TEST_F(SecurityE2E, ForeignKeyMarkOfAFieldMakesTheRuleOrIsRefused) {
    Client c(Service());
    ASSERT_EQ(c.Login(), 1);
    const std::string made = c.Sql("CREATE TABLE PARENT (K VARCHAR(10) PRIMARY KEY)");
    ASSERT_NE(made.find("<Success"), std::string::npos) << made;
    c.Sql("INSERT INTO PARENT (K) VALUES ('1')");
    auto define = [&](const char* base, const char* reference) {
        return DefineReferringBase(c, base, reference);
    };
    struct Case {
        const char* base;
        const char* reference;
        int32_t rc;
    };
    const Case refused[] = {{"BADA", "NOPE.K", 626}, {"BADB", "PARENT.NOPE", 626}, {"BADC", "PARENTK", 626},
                            {"BADD", "", 626},       {"BADE", "PARENT.", 626},     {"BADF", ".K", 626}};
    for (const Case& k : refused) {
        EXPECT_EQ(define(k.base, k.reference), k.rc) << k.reference;
        BaseSpecBlock none{};
        EXPECT_EQ(ZdbGetBaseDef(c.h, k.base, &none), 3) << k.base << " was made";
    }
    char referring[64] = "";
    uint32_t number = 0;
    EXPECT_EQ(ZdbBaseInfo(c.h, "PARENT", 5, referring, &number), 1);
    ASSERT_EQ(define("CHILD", "parent.k"), 1);
    BaseSpecBlock def{};
    ASSERT_EQ(ZdbGetBaseDef(c.h, "CHILD", &def), 1);
    FieldSpecBlock spec{};
    std::strcpy(spec.name, "P");
    ASSERT_EQ(ZdbGetFieldSpec(c.h, &spec), 1);
    EXPECT_EQ(spec.cFileRef, 1);
    EXPECT_STREQ(spec.reference, "parent.k");
    EXPECT_EQ(ZdbBaseInfo(c.h, "PARENT", 5, referring, &number), 630); // referred to
    char text[256] = "";
    ZdbMessage(c.h, 630, text, sizeof text);
    EXPECT_NE(std::string(text).find("CHILD.P"), std::string::npos) << text;
    // Checked as a REFERENCES column is.
    const std::string kept = c.Sql("INSERT INTO CHILD (ID, P) VALUES ('1', '1')");
    EXPECT_NE(kept.find("<P>1</P>"), std::string::npos) << kept;
    const std::string orphan = c.Sql("INSERT INTO CHILD (ID, P) VALUES ('2', '99')");
    EXPECT_NE(orphan.find("<Fault"), std::string::npos) << orphan;
    const std::string parent = c.Sql("DELETE FROM PARENT WHERE K = '1'");
    EXPECT_NE(parent.find("<Fault"), std::string::npos) << parent;
}

// A foreign key reads the base it refers to: a user without the right to read it declares none, by SQL or
// by a field's mark, so its INSERTs cannot tell which keys exist and its rows cannot keep the owner from
// deleting records or dropping the table. It names the key field (or a unique one) in any case.
TEST_F(SecurityE2E, AReferenceNeedsTheRightToReadTheBaseAndNamesItsKey) {
    Client admin(Service());
    ASSERT_EQ(admin.Login(), 1);
    for (const char* sql : {"CREATE TABLE SEC2 (ID VARCHAR(8) NOT NULL PRIMARY KEY, PIN VARCHAR(8))",
                            "INSERT INTO SEC2 (ID, PIN) VALUES ('1', '4321')",
                            "CREATE TABLE SEC3 (ID VARCHAR(8) NOT NULL PRIMARY KEY, PIN VARCHAR(8))",
                            "INSERT INTO SEC3 (ID, PIN) VALUES ('1', '8765')"}) {
        const std::string done = admin.Sql(sql);
        ASSERT_EQ(done.find("<Fault"), std::string::npos) << sql << ": " << done;
    }
    ASSERT_NO_FATAL_FAILURE(admin.Grant("SEC3", kMel, kRead));
    Client mel(Service());
    ASSERT_EQ(mel.Login(kMel, kMelPassword), 1);
    EXPECT_NE(mel.Sql("SELECT PIN FROM SEC2").find("<Fault"), std::string::npos);
    // Nor does any other statement tell SEC2 from a table that does not exist.
    for (const char* form : {"SELECT PIN FROM %s", "DROP TABLE %s", "DROP TABLE IF EXISTS %s",
                             "UPDATE %s SET PIN = '0' WHERE ID = '1'", "DELETE FROM %s WHERE ID = '1'",
                             "UPDATE %s SET OBJECT (PIN, 'data=0') WHERE ID = '1'",
                             "GRANT ALL PRIVILEGES ON %s TO mel", "REVOKE ALL PRIVILEGES ON %s FROM mel"}) {
        char hidden[128], missing[128];
        std::snprintf(hidden, sizeof hidden, form, "SEC2");
        std::snprintf(missing, sizeof missing, form, "NOSUCH");
        std::string answer = mel.Sql(hidden);
        for (size_t at = answer.find("SEC2"); at != std::string::npos; at = answer.find("SEC2", at))
            answer.replace(at, 4, "NOSUCH");
        const std::string missingAnswer = mel.Sql(missing);
        EXPECT_EQ(answer, missingAnswer) << form;
        if (std::strncmp(form, "DROP", 4) != 0) {
            EXPECT_NE(missingAnswer.find("Table \"NOSUCH\" does not exist."), std::string::npos)
                << missingAnswer;
        }
    }
    // GET OBJECT names the table in its fetch key (hexadecimal).
    std::string object = mel.Sql("GET OBJECT = '53454332-1-0-2'");
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"53454332", "4E4F53554348"}, {"SEC2", "NOSUCH"}})
        for (size_t at = object.find(from); at != std::string::npos; at = object.find(from, at))
            object.replace(at, from.size(), to);
    EXPECT_EQ(object, mel.Sql("GET OBJECT = '4E4F53554348-1-0-2'"));
    EXPECT_NE(object.find("Table \"NOSUCH\" does not exist."), std::string::npos) << object;
    EXPECT_NE(admin.Sql("SELECT PIN FROM SEC2").find("4321"), std::string::npos); // still there

    auto made = [](Client& c, const char* base) {
        BaseSpecBlock def{};
        return ZdbGetBaseDef(c.h, base, &def) == 1;
    };
    auto define = DefineReferringBase;
    // Through SQL a table the user may not read is one that does not exist (code 0 and its text).
    struct SqlCase {
        const char* sql;
        int32_t code; // -1: made
    };
    const SqlCase sqlCases[] = {
        {"CREATE TABLE MORACLE (ID VARCHAR(8) NOT NULL PRIMARY KEY, PID VARCHAR(8) REFERENCES SEC2(ID))", 0},
        {"CREATE TABLE MORACLE (ID VARCHAR(8) NOT NULL PRIMARY KEY, PID VARCHAR(8), "
         "FOREIGN KEY (PID) REFERENCES SEC2 (ID))",
         0},
        {"CREATE TABLE MORACLE (ID VARCHAR(8) NOT NULL PRIMARY KEY, PID VARCHAR(8) REFERENCES SEC2(PIN))", 0},
        {"CREATE TABLE MORACLE (ID VARCHAR(8) NOT NULL PRIMARY KEY, PID VARCHAR(8) REFERENCES NOSUCH(ID))",
         0},
        {"CREATE TABLE MORACLE (ID VARCHAR(8) NOT NULL PRIMARY KEY, PID VARCHAR(8) REFERENCES SEC3(PIN))",
         626},
        {"CREATE TABLE MORACLE (ID VARCHAR(8) NOT NULL PRIMARY KEY, PID VARCHAR(8) REFERENCES SEC3(ID))", -1},
    };
    for (const SqlCase& k : sqlCases) {
        const std::string reply = mel.Sql(k.sql);
        if (k.code == -1) {
            EXPECT_EQ(reply.find("<Fault"), std::string::npos) << k.sql << ": " << reply;
            EXPECT_TRUE(made(mel, "MORACLE")) << k.sql;
            continue;
        }
        EXPECT_NE(reply.find("faultCode=\"" + std::to_string(k.code) + "\""), std::string::npos)
            << k.sql << ": " << reply;
        if (k.code == 0) {
            const std::string table = std::strstr(k.sql, "SEC2") != nullptr ? "SEC2" : "NOSUCH";
            EXPECT_NE(reply.find("Table \"" + table + "\" does not exist."), std::string::npos) << reply;
        }
        EXPECT_FALSE(made(mel, "MORACLE")) << k.sql;
        EXPECT_NE(mel.Sql("INSERT INTO MORACLE (ID, PID) VALUES ('a', '1')").find("<Fault"),
                  std::string::npos);
    }
    EXPECT_NE(mel.Sql("INSERT INTO MORACLE (ID, PID) VALUES ('a', '1')").find("<P>1</P>"), std::string::npos);
    EXPECT_NE(mel.Sql("INSERT INTO MORACLE (ID, PID) VALUES ('b', '2')").find("<Fault"), std::string::npos);

    struct ApiCase {
        Client* client;
        const char* base;
        const char* reference;
        int32_t rc;
    };
    const ApiCase apiCases[] = {
        {&mel, "MPIN", "SEC2.PIN", 504},   {&mel, "MPIN", "SEC2.ID", 504}, {&mel, "MPIN", "SEC3.PIN", 626},
        {&admin, "APIN", "SEC2.PIN", 626}, {&mel, "MREF", "SEC3.ID", 1},   {&admin, "AREF", "SEC3.ID", 1},
    };
    for (const ApiCase& k : apiCases) {
        EXPECT_EQ(define(*k.client, k.base, k.reference), k.rc) << k.base << " " << k.reference;
        EXPECT_EQ(made(*k.client, k.base), k.rc == 1) << k.base << " " << k.reference;
    }
    // No reference was made to SEC2: its owner deletes its records and drops it.
    for (const char* sql : {"DELETE FROM SEC2 WHERE ID = '1'", "DROP TABLE SEC2"}) {
        const std::string done = admin.Sql(sql);
        EXPECT_EQ(done.find("<Fault"), std::string::npos) << sql << ": " << done;
    }
    EXPECT_FALSE(made(admin, "SEC2"));
}

TEST_F(SecurityE2E, HitPartsOnlyForSearchHitsAndAnyAccessButOneWrites) {
    Client c(Service());
    ASSERT_EQ(c.Login(), 1);
    uint32_t value = 0, control = 0, set = 0, rid = 0;
    ASSERT_EQ(ZdbExecuteCcl(c.h, "BASE T1", &value), 1);
    ASSERT_EQ(ZdbExecuteCcl(c.h, "FIND T1.ID=7", &value), 1);
    ASSERT_EQ(ZdbCreateRecordControl(c.h, &control), 1);
    char base[64] = "";
    ASSERT_EQ(ZdbGetRecordInSearchRis(c.h, control, &set, 1, &rid, base, sizeof base), 1);
    uint32_t hits = 9, parts = 9, last = 9;
    ASSERT_EQ(ZdbHitParts(c.h, control, &hits, &parts, &last), 1);
    ASSERT_EQ(ZdbGetRecordInBase(c.h, control, rid), 1); // the same record, loaded otherwise
    hits = 9;
    EXPECT_EQ(ZdbHitParts(c.h, control, &hits, &parts, &last), 1);
    EXPECT_EQ(hits, 0u);

    for (uint32_t access : {2u, 0u, 7u, 0xFFFFFFFFu}) {
        ASSERT_EQ(ZdbSetBase(c.h, control, "T1", access), 1) << access;
        uint32_t stored = 0;
        EXPECT_EQ(ZdbPutRecord(c.h, control, &stored), 1) << access;
        EXPECT_EQ(stored, rid);
    }
    ASSERT_EQ(ZdbSetBase(c.h, control, "T1", kRead), 1);
    EXPECT_EQ(ZdbPutRecord(c.h, control, &rid), 708);
}

} // namespace
