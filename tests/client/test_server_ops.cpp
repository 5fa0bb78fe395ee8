// The server's kernel operations over the real kernel: the request decoder of zdbsd with the handlers of
// platform/server/ops, on an in-memory kernel home, fed with hand-built requests: the items each reply
// carries, the rights the kernel checks for every connection, and the refusals of texts the kernel could
// not take whole.
#include "ZfxLogger.h"
#include "ops/zdbsargs.h"
#include "scripted_peer.h"
#include "zdbskernel.h"
#include "zdbsnet.h"
#include "zdbsproto.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"
#include "zscramble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace peer;

namespace {

struct Answered {
    int32_t rc = 0;
    std::string text;
    CPACKET out;
};

Answered Call(ZdbsSession& s, const Bytes& payload) {
    bool close = false;
    CPACKET reply = s.Handle(payload.data(), payload.size(), close);
    EXPECT_FALSE(close);
    uint8_t kind = 0;
    uint16_t opcode = 0;
    uint32_t rc = 0;
    CSTRING text;
    reply >> kind >> opcode >> rc >> text;
    return {int32_t(rc), text.c_str(), reply};
}

Bytes Pwd(const std::string& password) {
    Bytes b;
    Str(b, Scrambled(password));
    return b;
}

Bytes Login(const char* user = "admin", const std::string& password = "pw") {
    Bytes b = Request(110);
    Str(b, user);
    b += Pwd(password);
    U32(b, 9);
    Str(b, "2.3-0250");
    Str(b, "");
    U32(b, 0);
    return b;
}

Bytes SessionInfo(uint32_t item) {
    Bytes b = Request(818);
    U32(b, item);
    return b;
}

TEST(ServerOperations, SessionInfoAnswersTheKernelsItems) {
    unsetenv("ZDBS_CHARS");
    ASSERT_EQ(zk_open_memory_home("admin", "pw"), 1);
    ZdbsKernelBackend kernel;
    {
        ZdbsSession s(kernel, nullptr, "peer");
        EXPECT_EQ(Call(s, SessionInfo(10)).rc, ZDBS_E_NO_SESSION);
        ASSERT_EQ(Call(s, Login()).rc, 1);
        Answered a = Call(s, SessionInfo(10));
        EXPECT_EQ(a.rc, 1);
        CSTRING name;
        uint32_t code = 0;
        a.out >> name >> code;
        EXPECT_STREQ(name.c_str(), "LA1");
        EXPECT_EQ(code, 1u);
        EXPECT_EQ(a.out.Length(), 0u);
        // The date form comes from the kernel's own session, as the engine reads it in process.
        char separators[ZDB_INFO_SIZE + 1] = "";
        int32_t form = 0;
        ASSERT_EQ(ZdbSessionInfo(ZDB_SESSION_DATEFORM, separators, &form), 1);
        a = Call(s, SessionInfo(2));
        EXPECT_EQ(a.rc, 1);
        a.out >> name >> code;
        EXPECT_STREQ(name.c_str(), separators);
        EXPECT_EQ(code, uint32_t(form));
        // An item the kernel does not know: its code and text, no items.
        a = Call(s, SessionInfo(3));
        EXPECT_EQ(a.rc, ZDB_E_ARGUMENT);
        EXPECT_NE(a.text.find("session information item"), std::string::npos) << a.text;
        EXPECT_EQ(a.out.Length(), 0u);
    }
    zk_reset();
}

// Items of a reply, read in order.
std::string S(Answered& a) {
    CSTRING text;
    a.out >> text;
    return text.c_str();
}
Bytes Raw(Answered& a) {
    CPACKET bytes;
    a.out >> bytes;
    return Bytes(bytes.Data(), bytes.Length());
}
uint32_t N(Answered& a) {
    uint32_t v = 0;
    a.out >> v;
    return v;
}
uint8_t B(Answered& a) {
    uint8_t v = 0;
    a.out >> v;
    return v;
}
Bytes Txt(const Bytes& text) {
    Bytes b;
    Str(b, text);
    return b;
}
Bytes Num(uint32_t v) {
    Bytes b;
    U32(b, v);
    return b;
}
Bytes Byte(uint8_t v) {
    return Bytes(1, char(v));
}

// A fresh in-memory home whose administrator is logged in through a server session on this thread.
struct Served : ::testing::Test {
    ZdbsKernelBackend kernel;
    ZdbsSession* s = nullptr;
    void SetUp() override {
        ASSERT_EQ(zk_open_memory_home("admin", "pw"), 1);
        s = new ZdbsSession(kernel, nullptr, "peer");
        ASSERT_EQ(Call(*s, Login()).rc, 1);
    }
    void TearDown() override {
        delete s;
        zk_reset();
    }
    Answered Do(uint16_t op, const Bytes& items = "") { return Call(*s, Request(op, items)); }
    // Runs body with a server session of another user on a thread of its own (kernel sessions belong to
    // their thread).
    template <class F> void As(const char* user, const std::string& password, F&& body) {
        std::thread t([&] {
            ZdbsSession other(kernel, nullptr, "peer2");
            ASSERT_EQ(Call(other, Login(user, password)).rc, 1);
            body(other);
        });
        t.join();
    }
};

using ServedUsers = Served;

TEST_F(ServedUsers, UsersAreCreatedCheckedAndChangedByAnAdministratorOnly) {
    EXPECT_EQ(Do(403, Txt("eve") + Pwd("first")).rc, 1);
    Answered a = Do(401, Txt("EVE") + Pwd("first"));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(S(a), "eve");
    EXPECT_EQ(B(a) + B(a) + B(a), 0);
    EXPECT_EQ(a.out.Length(), 0u);
    a = Do(401, Txt("eve") + Pwd("wrong"));
    EXPECT_EQ(a.rc, ZDB_E_LOGIN);
    EXPECT_EQ(a.out.Length(), 0u); // the client reads an empty name and zero flags
    // A name the kernel would read shorter than it was sent is refused, not cut.
    a = Do(403, Txt(Bytes("mal\0lory", 9)) + Pwd("x"));
    EXPECT_EQ(a.rc, ZDB_E_ARGUMENT);
    EXPECT_EQ(a.text, "The user name holds a NUL byte.");
    EXPECT_EQ(Do(403, Txt(Bytes(64, 'u')) + Pwd("x")).rc, ZDB_E_NAME_LONG);
    EXPECT_EQ(Do(403, Txt("bob") + Pwd("")).rc, ZDB_E_ARGUMENT);
    As("eve", "first", [](ZdbsSession& eve) {
        Answered r = Call(eve, Request(403, Txt("mallory") + Pwd("x")));
        EXPECT_EQ(r.rc, ZDB_E_ACCESS);
        EXPECT_NE(r.text.find("only an administrator may create users"), std::string::npos) << r.text;
        EXPECT_EQ(Call(eve, Request(409, Txt("eve") + Pwd("other"))).rc, ZDB_E_ACCESS);
        EXPECT_EQ(Call(eve, Request(406, Txt("admin"))).rc, ZDB_E_ACCESS);
        EXPECT_EQ(Call(eve, Request(410, Pwd("wrong") + Pwd("second"))).rc, ZDB_E_LOGIN);
        EXPECT_EQ(Call(eve, Request(410, Pwd("first") + Pwd("second"))).rc, 1);
        Answered who = Call(eve, Request(413));
        EXPECT_EQ(who.rc, 1);
        EXPECT_EQ(S(who), "eve");
        EXPECT_EQ(Call(eve, Request(415, Pwd("second"))).rc, ZDB_E_ACCESS);
    });
    EXPECT_EQ(Do(401, Txt("eve") + Pwd("first")).rc, ZDB_E_LOGIN);
    EXPECT_EQ(Do(401, Txt("eve") + Pwd("second")).rc, 1);
    EXPECT_EQ(Do(415, Pwd("pw")).rc, 1);
    // Rights: read, then changed for the user read.
    a = Do(411, Txt("eve"));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(B(a), 0);
    EXPECT_EQ(B(a), 0);
    EXPECT_EQ(Do(412, Byte(1) + Byte(1)).rc, 1);
    a = Do(401, Txt("eve") + Pwd("second"));
    EXPECT_EQ(S(a), "eve");
    EXPECT_EQ(B(a), 1);
    EXPECT_EQ(B(a), 1);
    EXPECT_EQ(Do(406, Txt("eve")).rc, 1);
    EXPECT_EQ(Do(406, Txt("eve")).rc, ZDB_E_NO_USER);
}

TEST_F(ServedUsers, ProfilesGroupsAndMembersTravelAsTheirRowsSay) {
    ASSERT_EQ(Do(403, Txt("eve") + Pwd("pw")).rc, 1);
    ASSERT_EQ(Do(404, Txt("staff")).rc, 1);
    EXPECT_EQ(Do(404, Txt("staff")).rc, ZDB_E_GROUP_EXISTS);
    ASSERT_EQ(Do(405, Txt("staff") + Txt("eve")).rc, 1);
    ASSERT_EQ(Do(405, Txt("staff") + Txt("admin")).rc, 1);
    EXPECT_EQ(Do(402, Txt("staff") + Txt("eve")).rc, 1);
    EXPECT_EQ(Do(402, Txt("nogroup") + Txt("eve")).rc, ZDB_E_NO_GROUP);
    Answered a = Do(421, Txt("staff"));
    ASSERT_EQ(a.rc, 1);
    const uint32_t staff = N(a);
    a = Do(420, Num(staff));
    EXPECT_EQ(S(a), "staff");
    a = Do(422, Num(100));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(Raw(a), Bytes("admin\0eve\0", 10));
    a = Do(422, Num(7)); // only whole names
    EXPECT_EQ(Raw(a), Bytes("admin\0", 6));
    // Stored: the five texts, the two bytes, the numbers and the flag; the name, rights and groups are the
    // kernel's.
    const Bytes put = Txt("ignored") + Txt("Eve Example") + Txt("t3") + Txt("t4") + Txt("t5") + Txt("t6") +
                      Txt("\x01\x02") + Num(8) + Num(9) + Byte(1);
    EXPECT_EQ(Do(417, put).rc, ZDB_E_NO_USER); // no profile read yet
    ASSERT_EQ(Do(416, Txt("eve")).rc, 1);
    EXPECT_EQ(Do(417, put).rc, 1);
    EXPECT_EQ(Do(417, Txt("") + Txt(Bytes(62, 'x')) + Txt("") + Txt("") + Txt("") + Txt("") + Txt("") +
                          Num(0) + Num(0) + Byte(0))
                  .rc,
              ZDB_E_LENGTH);
    a = Do(416, Txt("eve"));
    ASSERT_EQ(a.rc, 1);
    EXPECT_EQ(S(a), "eve");
    EXPECT_EQ(S(a), "Eve Example");
    EXPECT_EQ(S(a), "t3");
    EXPECT_EQ(S(a), "t4");
    EXPECT_EQ(S(a), "t5");
    EXPECT_EQ(S(a), "t6");
    EXPECT_EQ(Raw(a), "\x01\x02");
    EXPECT_EQ(N(a), 8u);
    EXPECT_EQ(N(a), 9u);
    EXPECT_EQ(B(a), 0); // right 1
    EXPECT_EQ(B(a), 0); // right 2
    EXPECT_EQ(B(a), 1);
    EXPECT_EQ(N(a), 1u); // one group
    EXPECT_EQ(N(a), staff);
    EXPECT_EQ(a.out.Length(), 0u);
    EXPECT_EQ(Do(408, Txt("staff") + Txt("eve")).rc, 1);
    EXPECT_EQ(Do(408, Txt("staff") + Txt("eve")).rc, ZDB_E_NOT_MEMBER);
    EXPECT_EQ(Do(407, Txt("staff")).rc, 1);
    // Operations without a handler are refused, whatever their items.
    a = Do(414);
    EXPECT_EQ(a.rc, 420);
    EXPECT_EQ(a.text, "Operation not supported");
}

// A base definition record on the wire: 23 items, all empty or 0 except those given.
Bytes BaseRecord(const Bytes& baf, const Bytes& key, const Bytes& description, const Bytes& name7 = "") {
    Bytes b = Txt(baf) + Txt("") + Txt("") + Txt("") + Txt("") + Txt("") + Txt(name7) + Byte(0) + Byte(1) +
              Byte(0) + Txt(key) + Txt("MUL");
    for (int i = 0; i < 5; ++i)
        b += Txt("");
    return b + Txt("\x01\x02\x03\x04") + Txt(description) + Txt("") + Num(0) + Txt("") + Txt("");
}

// A field definition record: 20 items.
Bytes FieldRecord(const Bytes& name, const Bytes& type, uint8_t primaryKey, const Bytes& description = "") {
    return Txt(name) + Txt(type) + Txt("") + Num(1) + Byte(0) + Byte(primaryKey) + Byte(0) + Byte(0) +
           Byte(0) + Byte(0) + Byte(0) + Num(0) + Num(primaryKey) + Num(1) + Num(0) + Txt(description) +
           Txt("") + Txt("") + Txt("") + Num(0);
}

using ServedDefinitions = Served;

TEST_F(ServedDefinitions, ABaseIsDefinedFieldByFieldAndReadBack) {
    Answered a = Do(501, Txt("T"));
    EXPECT_EQ(a.rc, 3); // a new definition: 23 items, empty but the four bytes
    EXPECT_EQ(a.out.Length(), 18 * 2 + 3 + (2 + 4) + 4u);
    a = Do(505, Txt("ID"));
    EXPECT_EQ(a.rc, 0); // a new field: no items, the client keeps its record
    EXPECT_EQ(a.out.Length(), 0u);
    EXPECT_EQ(Do(506, FieldRecord("ID", "INTEGER", 1)).rc, 1);
    EXPECT_EQ(Do(506, FieldRecord("NAME", "PHRASE", 0, "the name")).rc, 1);
    EXPECT_EQ(Do(506, FieldRecord("BAD", "NOTYPE", 0)).rc, ZDB_E_FIELD_TYPE);
    Answered refused = Do(506, FieldRecord("X", "PHRASE", 0, Bytes(256, 'd')));
    EXPECT_EQ(refused.rc, ZDB_E_FIELD_SPEC);
    EXPECT_EQ(refused.text, "The field description is longer than 255 bytes.");
    // What the kernel cannot keep is refused, never cut or dropped.
    refused = Do(502, BaseRecord("LOC:T.BAF", "ID", "made over the wire", "kept?"));
    EXPECT_EQ(refused.rc, ZDB_E_DEFINITION);
    EXPECT_EQ(refused.text,
              "Invalid database definition: text 7 is not kept by this server and must be empty.");
    EXPECT_EQ(Do(502, BaseRecord(Bytes(132, 'f'), "ID", "")).rc, ZDB_E_DEFINITION);
    ASSERT_EQ(Do(502, BaseRecord("LOC:T.BAF", "ID", "made over the wire")).rc, 1);

    a = Do(501, Txt("t"));
    ASSERT_EQ(a.rc, 1);
    EXPECT_EQ(S(a), "LOC:T.BAF");
    S(a), S(a);
    EXPECT_EQ(S(a), "T");     // its name
    EXPECT_EQ(S(a), "admin"); // its owner
    S(a), S(a);
    EXPECT_EQ(B(a), 0);
    EXPECT_EQ(B(a), 1);
    EXPECT_EQ(B(a), 0);
    EXPECT_EQ(S(a), "ID");
    EXPECT_EQ(S(a), "MUL");
    for (int i = 0; i < 5; ++i)
        S(a);
    EXPECT_EQ(Raw(a), "\x01\x02\x03\x04");
    EXPECT_EQ(S(a), "made over the wire");
    EXPECT_EQ(S(a), "");
    EXPECT_EQ(N(a), 0u); // records
    S(a), S(a);
    EXPECT_EQ(a.out.Length(), 0u);

    a = Do(508, Num(2));
    ASSERT_EQ(a.rc, 1);
    EXPECT_EQ(S(a), "NAME");
    EXPECT_EQ(S(a), "PHRASE");
    S(a);
    EXPECT_EQ(N(a), 1u);
    for (int i = 0; i < 7; ++i)
        B(a);
    EXPECT_EQ(N(a), 2u); // its number
    N(a), N(a), N(a);
    EXPECT_EQ(S(a), "the name");
    EXPECT_EQ(Do(507, Txt("ID") + Num(0)).rc, ZDB_E_DEFINITION); // the key field stays
    EXPECT_EQ(Do(507, Txt("NAME") + Num(1)).rc, ZDB_E_NO_FIELD);
    EXPECT_EQ(Do(507, Txt("NAME") + Num(2)).rc, 1);

    a = Do(528, Txt("T") + Num(3));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(S(a), "ID");
    EXPECT_EQ(N(a), 1u);
    a = Do(527, Txt("T"));
    EXPECT_EQ(S(a), "T");
    EXPECT_EQ(N(a), 0u);
    a = Do(519, Txt("T"));
    EXPECT_EQ(a.rc, 1);
    EXPECT_FALSE(S(a).empty());
    EXPECT_FALSE(S(a).empty());
    EXPECT_EQ(Do(525, Txt("T")).rc, 1);
    EXPECT_EQ(Do(525, Txt("NONE")).rc, ZDB_E_NO_BASE);
    EXPECT_EQ(Do(514, Txt("T") + Num(1)).rc, 1);
    // Deleting takes the current definition (the one GetBaseDef read).
    ASSERT_EQ(Do(501, Txt("T")).rc, 1);
    EXPECT_EQ(Do(503).rc, 1);
    EXPECT_EQ(Do(514, Txt("T") + Num(1)).rc, ZDB_E_NO_BASE);
}

TEST_F(ServedDefinitions, OnlyTheOwnerChangesADefinitionOrItsRights) {
    ASSERT_EQ(zk_load_fixture_text("user eve pw\nbase T key=ID\nfield ID INTEGER\ngrant eve T read\n"), 1);
    As("eve", "pw", [](ZdbsSession& eve) {
        ASSERT_EQ(Call(eve, Request(501, Txt("T"))).rc, 1);
        EXPECT_EQ(Call(eve, Request(502, BaseRecord("L:T.BAF", "ID", ""))).rc, ZDB_E_ACCESS);
        EXPECT_EQ(Call(eve, Request(503)).rc, ZDB_E_ACCESS);
        ASSERT_EQ(Call(eve, Request(514, Txt("T") + Num(3))).rc, 1);
        Answered mine = Call(eve, Request(509, Txt("eve")));
        ASSERT_EQ(mine.rc, 1);
        EXPECT_EQ(B(mine), 1); // read
        EXPECT_EQ(Call(eve, Request(510, Byte(3) + Byte(0) + Txt(Bytes(1000, '\0')) + Txt("") + Txt(""))).rc,
                  ZDB_E_ACCESS);
        // Her own definition is hers to change.
        ASSERT_EQ(Call(eve, Request(501, Txt("EVES"))).rc, 3);
        ASSERT_EQ(Call(eve, Request(506, FieldRecord("ID", "INTEGER", 1))).rc, 1);
        EXPECT_EQ(Call(eve, Request(502, BaseRecord("L:EVES.BAF", "ID", ""))).rc, 1);
    });
    ASSERT_EQ(Do(514, Txt("T") + Num(3)).rc, 1);
    Answered a = Do(509, Txt("eve"));
    ASSERT_EQ(a.rc, 1);
    EXPECT_EQ(B(a), 1);
    EXPECT_EQ(B(a), 0);
    EXPECT_EQ(Raw(a).size(), 1000u);
    EXPECT_EQ(S(a), "eve");
    EXPECT_EQ(S(a), "T");
    EXPECT_EQ(Do(510, Byte(3) + Byte(0) + Txt(Bytes(1001, '\0')) + Txt("") + Txt("")).rc, ZDB_E_ARGUMENT);
    EXPECT_EQ(Do(510, Byte(3) + Byte(0) + Txt(Bytes(1000, '\0')) + Txt("eve") + Txt("T")).rc, 1);
    a = Do(509, Txt("eve"));
    EXPECT_EQ(B(a), 3);
}

TEST_F(ServedDefinitions, ClustersAndCopiedDefinitions) {
    ASSERT_EQ(zk_load_fixture_text("base A key=ID\nfield ID INTEGER\nbase B\nfield X PHRASE\n"), 1);
    Answered a = Do(511, Txt("AB"));
    EXPECT_EQ(a.rc, 3);
    EXPECT_EQ(N(a), 0u);
    EXPECT_EQ(S(a), "");
    EXPECT_EQ(Do(512, Num(2) + Txt("A") + Txt("C") + Txt("both")).rc, ZDB_E_NO_BASE);
    EXPECT_EQ(Do(512, Num(2) + Txt("A") + Txt("B") + Txt("both")).rc, 1);
    a = Do(511, Txt("AB"));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(N(a), 2u);
    EXPECT_EQ(S(a), "A");
    EXPECT_EQ(S(a), "B");
    EXPECT_EQ(S(a), "both");
    EXPECT_EQ(Do(521, Txt("AB") + Num(1)).rc, 1);
    EXPECT_EQ(Do(513).rc, 1);
    EXPECT_EQ(Do(521, Txt("AB") + Num(1)).rc, ZDB_E_NO_CLUSTER);
    a = Do(504, Txt("A") + Txt("A2"));
    EXPECT_EQ(a.rc, 3);
    S(a), S(a), S(a);
    EXPECT_EQ(S(a), "A2");
    ASSERT_EQ(Do(502, BaseRecord("L:A2.BAF", "ID", "")).rc, 1);
    EXPECT_EQ(Do(514, Txt("A2") + Num(1)).rc, 1);
}

using ServedSearches = Served;

TEST_F(ServedSearches, OrdersTheirResultsAndTheirSets) {
    const char* src = getenv("ZARN_SOURCE_DIR");
    ASSERT_EQ(zk_load_fixture((std::string(src ? src : ".") + "/tests/fixtures/t1.fixture").c_str()), 1);
    EXPECT_EQ(Do(233, Txt("BASE T1")).rc, 1);
    Answered a = Do(233, Txt("FIND T1.ID=7"));
    ASSERT_EQ(a.rc, 1);
    N(a);
    a = Do(236, Num(0));
    ASSERT_EQ(a.rc, 1);
    const uint32_t set = N(a);
    EXPECT_EQ(N(a), 1u); // records
    N(a);
    EXPECT_EQ(S(a), "S=" + std::to_string(set) + " H=1");
    a = Do(201, Num(0));
    ASSERT_EQ(a.rc, 1);
    EXPECT_EQ(N(a), set);
    EXPECT_EQ(N(a), 1u);
    a = Do(210, Num(set));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(N(a), set);
    EXPECT_EQ(Do(210, Num(set + 50)).rc, ZDB_E_NO_SEARCH);
    EXPECT_EQ(Do(233, Txt("FIND (")).rc, ZDB_E_CCL_SYNTAX);
    EXPECT_EQ(Do(233, Txt(Bytes("FIND T1.ID=7\0junk", 17))).rc, ZDB_E_ARGUMENT);
    // The prepared order and its run.
    a = Do(208, Txt("FIND T1.ID=8"));
    ASSERT_EQ(a.rc, 1);
    EXPECT_EQ(S(a), "FIND T1.ID=8");
    EXPECT_EQ(S(a), "FIND T1.ID=8");
    EXPECT_EQ(Do(209).rc, 1);
    a = Do(236, Num(0));
    N(a);
    EXPECT_EQ(N(a), 1u);
    EXPECT_EQ(Do(208, Txt(Bytes(1200, 'x'))).rc, ZDB_E_ORDER_LONG);
    EXPECT_EQ(Do(211, Num(0) + Txt("T1") + Txt("")).rc, 1);
}

// The connection's side of break queries, scripted: each question is noted and answered "go on", but the
// one at stopAt, which gets stop.
struct ScriptedAsker : ZdbsAsker {
    std::vector<uint16_t> queries;
    size_t stopAt = 0;
    ZdbsBreakAnswer stop{ZdbsBreakAnswer::Break, 0, ""};
    ZdbsBreakAnswer Ask(uint16_t opcode, uint16_t query) override {
        EXPECT_EQ(opcode, 233);
        queries.push_back(query);
        return queries.size() == stopAt ? stop : ZdbsBreakAnswer{};
    }
};

TEST_F(ServedSearches, OrdersAskEverySoManyStepsAndBreakOffLeavingNothing) {
    const char* src = getenv("ZARN_SOURCE_DIR");
    ASSERT_EQ(zk_load_fixture((std::string(src ? src : ".") + "/tests/fixtures/books.fixture").c_str()), 1);
    ASSERT_EQ(Do(233, Txt("BASE BOOKS")).rc, 1);
    // Without a connection to ask on there is no question.
    ASSERT_EQ(Do(233, Txt("FIND BOOKS.AUTHOR=1")).rc, 1);
    ScriptedAsker asker;
    s->SetAsker(&asker);
    // The interval a client has not set is far longer than this search.
    ASSERT_EQ(Do(233, Txt("FIND BOOKS.AUTHOR=2")).rc, 1);
    EXPECT_TRUE(asker.queries.empty());
    // Every step: the questions are numbered in the order.
    ASSERT_EQ(Do(908, Num(1)).rc, 1);
    Answered a = Do(233, Txt("FIND BOOKS.AUTHOR=FROM 1"));
    ASSERT_EQ(a.rc, 1);
    EXPECT_EQ(N(a), 65u);
    const size_t steps = asker.queries.size();
    ASSERT_GT(steps, 65u);
    for (size_t i = 0; i < steps; ++i)
        ASSERT_EQ(asker.queries[i], i + 1);
    // Every third step: as often as whole threes fit (another text: no set of an earlier order).
    ASSERT_EQ(Do(908, Num(3)).rc, 1);
    asker.queries.clear();
    ASSERT_EQ(Do(233, Txt("FIND BOOKS.AUTHOR=FROM  1")).rc, 1);
    EXPECT_EQ(asker.queries.size(), steps / 3);
    // "Break" at the second question: the kernel's code and text, and the session's search is as it was.
    a = Do(236, Num(0));
    ASSERT_EQ(a.rc, 1);
    const std::string result = Bytes(a.out.Data(), a.out.Length());
    ASSERT_EQ(Do(908, Num(1)).rc, 1);
    asker.queries.clear();
    asker.stopAt = 2;
    a = Do(233, Txt("FIND BOOKS.AUTHOR=FROM 2"));
    EXPECT_EQ(a.rc, ZDB_E_BROKEN);
    EXPECT_EQ(a.text, "The search was broken off.");
    EXPECT_EQ(a.out.Length(), 0u);
    EXPECT_EQ(asker.queries.size(), 2u);
    a = Do(236, Num(0));
    EXPECT_EQ(Bytes(a.out.Data(), a.out.Length()), result);
    // An answer the connection could not take: the order ends with the connection's code and text.
    asker.queries.clear();
    asker.stopAt = 1;
    asker.stop = {ZdbsBreakAnswer::Refused, ZDBS_E_NOMEM, ZDBS_TXT_FRAME_BUDGET};
    a = Do(233, Txt("FIND BOOKS.AUTHOR=FROM 2"));
    EXPECT_EQ(a.rc, ZDBS_E_NOMEM);
    EXPECT_EQ(a.text, ZDBS_TXT_FRAME_BUDGET);
    // An interval of 0: no questions.
    asker.stopAt = 0;
    ASSERT_EQ(Do(908, Num(0)).rc, 1);
    asker.queries.clear();
    EXPECT_EQ(Do(233, Txt("FIND BOOKS.AUTHOR=FROM 2")).rc, 1);
    EXPECT_TRUE(asker.queries.empty());
    // The hook of an order is gone with it: the kernel's own orders on this thread ask nothing.
    ASSERT_EQ(Do(908, Num(1)).rc, 1);
    ASSERT_EQ(Do(233, Txt("FIND BOOKS.AUTHOR=FROM 3")).rc, 1);
    asker.queries.clear();
    uint32_t value = 0;
    EXPECT_EQ(ZdbExecuteCcl("FIND BOOKS.AUTHOR=FROM 4", &value), 1);
    EXPECT_TRUE(asker.queries.empty());
    s->SetAsker(nullptr);
}

TEST_F(ServedSearches, BinaryValuesByBlocksThroughACursorNumber) {
    const char* src = getenv("ZARN_SOURCE_DIR");
    ASSERT_EQ(zk_load_fixture((std::string(src ? src : ".") + "/tests/fixtures/t1.fixture").c_str()), 1);
    // The cursor comes from the kernel session of this thread, as a cursor operation would make it.
    ZdbHandle control = 0, cursor = 0;
    ASSERT_EQ(ZdbCreateRecordControl(&control), 1);
    ASSERT_EQ(ZdbSetBase(control, "T1", ZDB_MODE_WRITE), 1);
    ASSERT_EQ(ZdbGetRecordInBase(control, 12), 1);
    ASSERT_EQ(ZdbSetCursor(&cursor, control, 4, 0, 0), 1);
    const uint32_t number = ZdbsWireHandle(cursor);
    Answered a = Do(232, Num(number));
    ASSERT_EQ(a.rc, 1);
    EXPECT_EQ(N(a), 3u);
    a = Do(229, Num(number) + Num(2) + Num(5));
    ASSERT_EQ(a.rc, 1);
    EXPECT_EQ(Raw(a), "bc");
    EXPECT_EQ(Do(229, Num(number) + Num(1) + Num(70000)).rc, ZDB_E_LENGTH);
    EXPECT_EQ(Do(228, Num(number) + Txt(Bytes("\x00\xFF\x01", 3))).rc, 1);
    a = Do(229, Num(number) + Num(1) + Num(10));
    EXPECT_EQ(Raw(a), Bytes("\x00\xFF\x01", 3));
    // A number that is no cursor of this session reaches the kernel as a handle it refuses.
    EXPECT_EQ(Do(232, Num(number + 1000)).rc, ZDB_E_HANDLE);
    ZdbDeleteCursor(&cursor);
    ZdbDeleteRecordControl(&control);
}

TEST_F(Served, ShellSymbolsDatesAndTheirForm) {
    Answered a = Do(804, Txt("FIN"));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(S(a), "FIND");
    EXPECT_EQ(Do(804, Txt("ZZZ")).rc, ZDB_E_ARGUMENT);
    EXPECT_EQ(Do(103, Num(1)).rc, 1);
    a = Do(107, Num(3) + Txt("//"));
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(S(a), "//");
    a = Do(107, Num(3) + Txt("")); // keeps the separators
    EXPECT_EQ(S(a), "//");
    EXPECT_EQ(Do(107, Num(99) + Txt("")).rc, ZDB_E_ARGUMENT);
    a = Do(805);
    EXPECT_EQ(a.rc, 1);
    EXPECT_NE(S(a).find('/'), std::string::npos);
    a = Do(806);
    EXPECT_EQ(S(a).size(), 8u);
    // A request with more or fewer bytes than its items is refused before it is carried out.
    a = Do(804, Txt("FIN") + "x");
    EXPECT_EQ(a.rc, ZDBS_E_LENGTH);
    EXPECT_EQ(a.text, "The request does not hold the items of its operation");
}

} // namespace
