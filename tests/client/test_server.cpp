// The server's request decoder and connection loop, with a kernel stand-in: the real session layer talks
// to it over loopback, and hand-built frames probe what the client never sends.
#include "Czdb.h"
#include "ZfxLogger.h"
#include "ZfxTurnBudget.h"
#include "fake_backend.h"
#include "scripted_peer.h"
#include "temp_log.h"
#include "Wsa11com.h"
#include "zarnzdb.h"
#include "zdbsframe.h"
#include "zdbsnet.h"
#include "Zopinfo.h"
#include "zdbsproto.h"
#include "zscramble.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace peer;

namespace {

// One server connection on a thread: listens, serves one client with the fake backend, then stops.
struct LoopbackServer {
    FakeBackend backend;
    std::atomic<bool> stop{false};
    ZfxFileLogger log;
    std::string logPath;
    int listener = -1;
    int port = 0;
    std::thread thread;

    explicit LoopbackServer(bool refuseAll = false) {
        logPath = OpenTempLog(log, "zdbslog");
        std::string error;
        listener = ZdbsOpenListener("127.0.0.1", 0, &port, error);
        thread = std::thread([this, refuseAll] {
            int c = ::accept(listener, nullptr, nullptr);
            if (c >= 0) ZdbsServeConnection(c, "test-peer", backend, &log, refuseAll, stop);
        });
    }
    ~LoopbackServer() {
        Join();
        ::close(listener);
        unlink(logPath.c_str());
    }
    void Join() {
        if (thread.joinable()) thread.join();
    }
    std::string LogText() { return ReadFile(logPath); }
};

struct Login {
    CERRSTACK* stack = ErrStackCreate("t", "", "", "");
    CommsBlock block{};
    HZDB h = nullptr;
    explicit Login(int port) {
        block.errorStack = stack;
        snprintf(block.host, sizeof block.host, "127.0.0.1");
        snprintf(block.service, sizeof block.service, "%d", port);
        block.readTimeout = block.writeTimeout = 30;
    }
    ~Login() {
        if (h) ZdbStopZarn(h, 0);
        ErrStackDestroy(stack);
    }
    std::string Top() {
        char buf[256] = "";
        ErrStackPop(stack, buf, sizeof buf);
        return buf;
    }
};

TEST(Server, LoginExportAndLogoffThroughTheRealClient) {
    for (uint32_t flags : {0u, 1u}) {
        LoopbackServer s;
        {
            Login c(s.port);
            ASSERT_EQ(ZdbStartZarn(&c.h, &c.block, "alice", "pw", 9, flags), 1);
            EXPECT_EQ(s.backend.user, "alice");
            EXPECT_EQ(s.backend.password, "pw");
            EXPECT_EQ(s.backend.appCode, 9u);
            EXPECT_EQ(s.backend.flags, flags);

            uint32_t id = 0;
            EXPECT_EQ(ZdbLoadZud(c.h, "execsql", &id), 1);
            EXPECT_EQ(id, 77u);
            EXPECT_EQ(ZdbLoadZud(c.h, "nothing", &id), kFakeNoModule);

            ExportBlock b{};
            snprintf(b.function, sizeof b.function, "execsql");
            char stmt[] = "SELECT NAME FROM T1";
            b.text = stmt;
            b.textLength = int32_t(strlen(stmt));
            b.zdb_options = 36 | 3; // the file and stream bits never reach the export
            b.block = 2;
            b.blockSize = 10;
            EXPECT_EQ(ZdbExport(c.h, &b), 1);
            EXPECT_EQ(s.backend.function, "execsql");
            EXPECT_EQ(s.backend.text, "SELECT NAME FROM T1");
            EXPECT_EQ(s.backend.textLength, 19);
            EXPECT_EQ(s.backend.options, 36u);
            EXPECT_EQ(s.backend.block, 2);
            EXPECT_EQ(s.backend.blockSize, 10);
            ASSERT_EQ(b.dataLength, 10);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 10), "<Success/>");
            EXPECT_EQ(b.textLength, 10);
            EXPECT_STREQ(b.text, "TEXT\nUTF-8");
            EXPECT_EQ(b.block, 3u);
            EXPECT_EQ(b.status, 1u);
            EXPECT_STREQ(b.message, "msg 1");
            free(b.data);
            free(b.text);

            // An even status is the call's result; the reply still carries the data.
            s.backend.exportStatus = 8866;
            b = ExportBlock{};
            snprintf(b.function, sizeof b.function, "execsql");
            EXPECT_EQ(ZdbExport(c.h, &b), 8866);
            EXPECT_EQ(b.status, 8866u);
            EXPECT_EQ(b.dataLength, 10);
            free(b.data);
            char text[64];
            EXPECT_EQ(ZdbMessage(c.h, 8866, text, sizeof text), 1);
            EXPECT_STREQ(text, "msg 8866");
            EXPECT_EQ(ZdbMessage(c.h, 7, text, sizeof text), 1);
            EXPECT_STREQ(text, "seven");
            EXPECT_EQ(ZdbMessage(c.h, 12345, text, sizeof text), 1);
            EXPECT_STREQ(text, "Unknown error code 12345");

            char t1[32], t2[32], cv[16];
            EXPECT_EQ(ZdbXVersion(c.h, t1, 32, t2, 32, cv, 16), 1);
            EXPECT_STREQ(t1, "3.4-0");
            EXPECT_STREQ(t2, "zdbsd 1.0.0");
            EXPECT_EQ(ZdbStopZarn(c.h, 1), 1);
            c.h = nullptr;
        }
        s.Join();
        EXPECT_EQ(s.backend.logoffs, 1);
        const std::string log = s.LogText();
        EXPECT_NE(log.find("user 'alice' logged in from test-peer"), std::string::npos) << log;
        EXPECT_NE(log.find("logged off"), std::string::npos);
    }
}

// The break queries of a search reach the client's break callback, which decides whether it goes on.
struct Breaker {
    std::vector<int16_t> queries;
    size_t breakAt = 0; // the question answered "break" (1-based; 0: none)
    static int16_t Answer(int16_t query, void* context) {
        auto* b = static_cast<Breaker*>(context);
        b->queries.push_back(query);
        return b->queries.size() == b->breakAt ? 0 : 1;
    }
};

TEST(Server, BreakQueriesReachTheClientsCallbackThroughTheConnection) {
    LoopbackServer s;
    {
        Login c(s.port);
        ASSERT_EQ(ZdbStartZarn(&c.h, &c.block, "alice", "pw", 9, 0), 1);
        Breaker b;
        ASSERT_EQ(ZdbSetComforterContext(c.h, &b), 1);
        ASSERT_EQ(ZdbSetComforterInterval(c.h, 1, Breaker::Answer), 1);
        // "Go on" to every question: the search ends as it would have.
        uint32_t value = 0;
        EXPECT_EQ(ZdbExecuteCcl(c.h, "FIND X", &value), 1);
        EXPECT_EQ(value, kFakeQuestions);
        EXPECT_EQ(b.queries, (std::vector<int16_t>{1, 2, 3}));
        // "Break" at the second: the search ends with the kernel's code, and the session goes on.
        b = Breaker{{}, 2};
        value = 77;
        EXPECT_EQ(ZdbExecuteCcl(c.h, "FIND X", &value), 814);
        EXPECT_EQ(value, 77u);
        EXPECT_EQ(b.queries, (std::vector<int16_t>{1, 2}));
        EXPECT_FALSE(c.h->Broken());
        b = Breaker{};
        EXPECT_EQ(ZdbExecuteCcl(c.h, "FIND X", &value), 1);
        EXPECT_EQ(b.queries.size(), size_t(kFakeQuestions));
        // Without a callback the client goes on.
        ASSERT_EQ(ZdbSetComforterInterval(c.h, 1, nullptr), 1);
        b = Breaker{};
        value = 0;
        EXPECT_EQ(ZdbExecuteCcl(c.h, "FIND X", &value), 1);
        EXPECT_EQ(value, kFakeQuestions);
        EXPECT_TRUE(b.queries.empty());
        // An interval of 0: no questions.
        ASSERT_EQ(ZdbSetComforterInterval(c.h, 0, Breaker::Answer), 1);
        EXPECT_EQ(ZdbExecuteCcl(c.h, "FIND X", &value), 1);
        EXPECT_EQ(value, 0u);
        EXPECT_TRUE(b.queries.empty());
        char version[32] = "";
        EXPECT_EQ(ZdbVersion(c.h, version, sizeof version), 1);
    }
    s.Join();
    EXPECT_EQ(s.LogText().find("closed:"), std::string::npos) << s.LogText();
}

TEST(Server, SessionInfoCarriesTheKernelsTextAndNumber) {
    LoopbackServer s;
    {
        Login c(s.port);
        ASSERT_EQ(ZdbStartZarn(&c.h, &c.block, "alice", "pw", 9, 0), 1);
        char value[40];
        uint32_t number = 0;
        EXPECT_EQ(ZdbSessionInfo(c.h, 10, value, &number), 1);
        EXPECT_STREQ(value, "UTF");
        EXPECT_EQ(number, 16u);
        EXPECT_EQ(ZdbSessionInfoN(c.h, 2, value, 2, &number), 1);
        EXPECT_STREQ(value, "-"); // cut to the buffer
        EXPECT_EQ(number, 4u);
        // A refused item leaves the buffer and the number as they were.
        std::memset(value, '#', sizeof value);
        EXPECT_EQ(ZdbSessionInfo(c.h, 99, value, &number), 414);
        EXPECT_EQ(ZdbSessionInfoN(c.h, 99, value, sizeof value, &number), 414);
        EXPECT_EQ(value[0], '#');
        EXPECT_EQ(number, 4u);
    }
    s.Join();
}

TEST(Server, RefusedLoginIsAnEvenCodeWithItsTextAndNoPasswordIsLogged) {
    LoopbackServer s;
    {
        Login c(s.port);
        EXPECT_EQ(ZdbStartZarn(&c.h, &c.block, "alice", "wrong-secret", 9, 0), -2);
        EXPECT_EQ(c.Top(), "Invalid user name or password\tStartZarn\t.\\zarnzdb\\Czdbpriv");
    }
    s.Join();
    const std::string log = s.LogText();
    EXPECT_NE(log.find("login of user 'alice' from test-peer refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("wrong-secret"), std::string::npos);
    EXPECT_EQ(s.backend.logoffs, 0);
}

TEST(Server, FullServerAnswersTooManySessions) {
    LoopbackServer s(true);
    {
        Login c(s.port);
        EXPECT_EQ(ZdbStartZarn(&c.h, &c.block, "alice", "pw", 9, 0), 26114);
        EXPECT_EQ(c.h, nullptr);
        EXPECT_EQ(c.Top(), "Too many sessions, try again later.\t\tZARNkernel");
    }
    s.Join();
    EXPECT_EQ(s.backend.logins, 0);
}

TEST(Server, PingIsAnswered) {
    LoopbackServer s;
    CERRSTACK* stack = ErrStackCreate("t", "", "", "");
    NETCON* con = OpenNetCon(std::to_string(s.port).c_str(), "127.0.0.1", stack, 0, 30, 30);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(PingNetCon(con), 1);
    EXPECT_EQ(PingNetCon(con), 1);
    CloseNetCon(con);
    s.Join();
    ErrStackDestroy(stack);
}

TEST(Server, ConnectionClosedWithoutLogoffEndsTheKernelSession) {
    LoopbackServer s;
    {
        Login c(s.port);
        ASSERT_EQ(ZdbStartZarn(&c.h, &c.block, "alice", "pw", 9, 0), 1);
        // Cut the connection under the session: the server must still end the kernel session.
        c.h->SetBusy(true);
    }
    s.Join();
    EXPECT_EQ(s.backend.logoffs, 1);
}

// ------------------------------------------------------------------------------- the decoder by hand

Bytes Header(uint16_t op) {
    Bytes b;
    U8(b, 'T');
    U16(b, op);
    return b;
}

Bytes Start(const std::string& user, const Bytes& pwBlock, const std::string& version, bool withFlags,
            uint32_t flags = 0) {
    Bytes b = Header(110);
    Str(b, user);
    Str(b, pwBlock);
    U32(b, 9);
    Str(b, version);
    Str(b, "info");
    if (withFlags) U32(b, flags);
    return b;
}

// An export request running "SELECT * FROM BIG" with execsql, all of its rows in one block: the request
// the tests of a large reply send.
Bytes SelectAllOfBig() {
    Bytes exp = Header(1007);
    for (int i = 0; i < 3; ++i)
        U32(exp, 0);
    Str(exp, "execsql");
    Str(exp, "");
    Long(exp, "");
    Long(exp, Bytes("SELECT * FROM BIG") + '\0');
    U32(exp, uint32_t(-1));
    U32(exp, 36);
    U32(exp, 1);
    return exp;
}

struct Decoded {
    int32_t rc = 0;
    uint16_t opcode = 0;
    std::string text;
    CPACKET out;
};

Decoded Decode(ZdbsSession& s, const Bytes& payload, bool* closeOut = nullptr) {
    bool close = false;
    CPACKET reply = s.Handle(payload.data(), payload.size(), close);
    if (closeOut) *closeOut = close;
    Decoded d;
    uint8_t kind = 0;
    uint32_t rc = 0;
    CSTRING text;
    reply >> kind >> d.opcode >> rc >> text;
    d.rc = int32_t(rc);
    d.text = text.c_str();
    d.out = reply;
    return d;
}

TEST(ServerDecoder, StartFormsAndRefusals) {
    struct Case {
        const char* name;
        Bytes request;
        int32_t rc;
        const char* text;
    } cases[] = {
        {"current form", Start("bob", Scrambled("pw"), "2.3-0250", true), 1, ""},
        {"old form without flags", Start("bob", Scrambled("pw"), "2.0-0250", false), 1, ""},
        {"other major version", Start("bob", Scrambled("pw"), "3.0-0001", true), -4, "2.3-0250"},
        {"wrong password", Start("bob", Scrambled("nope"), "2.3-0250", true), ZDBS_E_LOGIN,
         "Invalid user name or password"},
        {"password not a block", Start("bob", "pw", "2.3-0250", true), ZDBS_E_LOGIN,
         "Invalid user name or password"},
        {"user with a NUL", Start(std::string("b\0b", 3), Scrambled("pw"), "2.3-0250", true), ZDBS_E_LOGIN,
         "Invalid user name or password"},
        {"scrambled user not a block", Start("bob", Scrambled("pw"), "2.3-0250", true, 1), ZDBS_E_LOGIN,
         "Invalid user name or password"},
        {"empty request", Header(110), -4, "2.3-0250"},
    };
    for (const auto& c : cases) {
        FakeBackend b;
        ZdbsSession s(b, nullptr, "peer");
        Decoded d = Decode(s, c.request);
        EXPECT_EQ(d.opcode, 110) << c.name;
        EXPECT_EQ(d.rc, c.rc) << c.name;
        EXPECT_EQ(d.text, c.text) << c.name;
        EXPECT_EQ(d.out.Length(), 0u) << c.name;
    }
    // A second login on a logged-in connection is refused.
    FakeBackend b;
    ZdbsSession s(b, nullptr, "peer");
    EXPECT_EQ(Decode(s, Start("bob", Scrambled("pw"), "2.3-0250", true)).rc, 1);
    EXPECT_EQ(Decode(s, Start("bob", Scrambled("pw"), "2.3-0250", true)).rc, ZDBS_E_SESSION_OPEN);
    EXPECT_EQ(b.logins, 1);
}

TEST(ServerDecoder, OperationsNeedingASessionAreRefusedWithoutOne) {
    FakeBackend b;
    ZdbsSession s(b, nullptr, "peer");
    Bytes begin = Header(101);
    U8(begin, 0);
    Str(begin, "2.0-0250");
    Str(begin, "");
    EXPECT_EQ(Decode(s, begin).rc, 1);
    Bytes load = Header(1003);
    Str(load, "execsql");
    Decoded d = Decode(s, load);
    EXPECT_EQ(d.rc, ZDBS_E_NO_SESSION);
    EXPECT_EQ(d.text, "No session: log in first");
    Bytes exp = Header(1007);
    U32(exp, 1);
    U32(exp, 2);
    U32(exp, 3);
    Str(exp, "execsql");
    d = Decode(s, exp);
    EXPECT_EQ(d.rc, ZDBS_E_NO_SESSION);
    // The refusal still carries the reply items the client reads.
    uint32_t w1, w2, w3, blk, status;
    CLSTRING data, text;
    CSTRING message;
    d.out >> w1 >> w2 >> w3 >> data >> text >> blk >> status >> message;
    EXPECT_EQ(w3, 3u);
    EXPECT_EQ(data.Length(), 0u);
    EXPECT_EQ(text.Length(), 1u);
    EXPECT_EQ(status, uint32_t(ZDBS_E_NO_SESSION));
    EXPECT_STREQ(message.c_str(), "No session: log in first");
    EXPECT_EQ(d.out.Length(), 0u);
    EXPECT_EQ(b.exports, 0);
    Bytes info = Header(818);
    U32(info, 10);
    d = Decode(s, info);
    EXPECT_EQ(d.rc, ZDBS_E_NO_SESSION);
    EXPECT_EQ(d.out.Length(), 0u);
    // A request that does not hold its operation's items, short or long, is refused.
    for (const Bytes& bad : {Header(818), info + "x"}) {
        d = Decode(s, bad);
        EXPECT_EQ(d.rc, ZDBS_E_LENGTH);
        EXPECT_EQ(d.text, "The request does not hold the items of its operation");
    }
    Bytes end = Header(102);
    U8(end, 0);
    EXPECT_EQ(Decode(s, end).rc, 1);
}

TEST(ServerDecoder, ExportHandsDataOnlyToTheExportThatReadsIt) {
    for (const char* fn : {"sqlsetobject", "execsql"}) {
        FakeBackend b;
        ZdbsSession s(b, nullptr, "peer");
        ASSERT_EQ(Decode(s, Start("bob", Scrambled("pw"), "2.3-0250", true)).rc, 1);
        Bytes exp = Header(1007);
        U32(exp, 0);
        U32(exp, 0);
        U32(exp, 0);
        Str(exp, fn);
        Str(exp, "");
        Long(exp, "value-bytes");
        Long(exp, Bytes("TABLE=T1\n", 9) + '\0');
        U32(exp, 0);
        U32(exp, 36);
        U32(exp, 0);
        Decoded d = Decode(s, exp);
        EXPECT_EQ(d.rc, 1);
        EXPECT_EQ(b.inputData, std::string(fn) == "sqlsetobject" ? "value-bytes" : "") << fn;
        EXPECT_EQ(b.text, "TABLE=T1\n");
    }
}

// An export that stopped building a reply past the most one frame carries gets the refusal the server gives
// a reply too large for a frame: no data, no text, the code as status.
TEST(ServerDecoder, AnExportsTooLargeReplyIsRefusedAsAReplyTooLarge) {
    struct Case {
        const char* message;
        const char* data;
        bool refused;
    } cases[] = {
        {"Reply too large", "", true},
        {"Reply too large", "<Fault/>", false}, // a reply of its own is passed on
        {"another length fault", "", false},
    };
    for (const Case& c : cases) {
        FakeBackend b;
        b.exportStatus = ZDBS_E_LENGTH;
        b.exportMessage = c.message;
        b.replyData = c.data;
        ZdbsSession s(b, nullptr, "peer");
        ASSERT_EQ(Decode(s, Start("bob", Scrambled("pw"), "2.3-0250", true)).rc, 1);
        Decoded d = Decode(s, SelectAllOfBig());
        EXPECT_EQ(d.rc, ZDBS_E_LENGTH) << c.message;
        EXPECT_EQ(d.text, c.message) << c.message;
        uint32_t w1, w2, w3, blk, status;
        CLSTRING data, text;
        CSTRING message;
        d.out >> w1 >> w2 >> w3 >> data >> text >> blk >> status >> message;
        EXPECT_EQ(data.Length(), std::string(c.data).size()) << c.message;
        // The refusal's text is empty (its NUL only); a reply of the export's own carries the kind it wrote.
        EXPECT_EQ(text.Length() == 1, c.refused) << c.message;
        EXPECT_EQ(blk, c.refused ? 1u : 2u) << c.message;
        EXPECT_EQ(status, uint32_t(ZDBS_E_LENGTH)) << c.message;
        EXPECT_STREQ(message.c_str(), c.message);
    }
}

// A reply refused for now keeps its session's turn in the replies' budget: while a hook holds the budget,
// session A's reply is refused; once the hook gives it back, B's reply of the same size (asked later, and
// again) is refused until A, asking again, was served and its reply written; then B is served. A session
// that waits is refused before its reply is built until its turn has come.
TEST(ServerDecoder, AReplyRefusedForNowIsServedBeforeLaterOnesOfItsSize) {
    constexpr size_t kReply = 200;
    constexpr uint64_t kHook = uint64_t(1) << 60;
    ZfxTurnBudget replies(600, std::chrono::seconds(60));
    struct Reader {
        FakeBackend backend;
        ZdbsSession session;
        explicit Reader(ZfxTurnBudget& replies) : session(backend, nullptr, "peer") {
            backend.replyData = std::string(kReply, 'r');
            session.SetReplyBudget(&replies);
        }
        int32_t Ask() { return Decode(session, SelectAllOfBig()).rc; }
    };
    Reader a(replies), b(replies);
    for (Reader* r : {&a, &b})
        ASSERT_EQ(Decode(r->session, Start("bob", Scrambled("pw"), "2.3-0250", true)).rc, 1);
    ASSERT_TRUE(replies.Take(kHook, 0, 300));
    EXPECT_EQ(a.Ask(), ZDBS_E_NOMEM);
    replies.Give(kHook, 300);
    for (int again = 0; again < 3; ++again)
        EXPECT_EQ(b.Ask(), ZDBS_E_NOMEM) << again;
    EXPECT_EQ(a.Ask(), 1);
    // Waiting, b is refused before its reply is built, until its turn has come.
    const int built = b.backend.exports;
    EXPECT_EQ(b.Ask(), ZDBS_E_NOMEM) << "a's reply is on its way out";
    EXPECT_EQ(b.backend.exports, built);
    a.session.ReplySent();
    EXPECT_EQ(b.Ask(), 1);
    b.session.ReplySent();
    EXPECT_EQ(replies.InUse(), 0);
    EXPECT_EQ(replies.Waiting(), 0u);
}

// A call takes the room of a small reply before it runs. While the budget is held and a large reply waits
// for its turn, a writer's small reply (a row count) is answered, never refused after its call ran (the
// call's change would stand behind a refusal); with no small room left, a call is refused before it runs,
// having done nothing; a larger reply is still weighed against the budget after its call.
TEST(ServerDecoder, ASmallReplyHasItsRoomBeforeItsCallRuns) {
    constexpr size_t kLarge = 5000; // twice that passes the small room
    constexpr uint64_t kHook = uint64_t(1) << 60;
    ZfxTurnBudget replies(30000, std::chrono::seconds(60));
    ZdbsFrameBudget small(ZdbsSession::kSmallReply); // room for one small reply at a time
    struct Caller {
        FakeBackend backend;
        ZdbsSession session;
        Caller(ZfxTurnBudget& replies, ZdbsFrameBudget& small, size_t reply)
            : session(backend, nullptr, "peer") {
            backend.replyData = std::string(reply, 'r');
            session.SetReplyBudget(&replies, &small);
        }
        int32_t Ask() { return Decode(session, SelectAllOfBig()).rc; }
    };
    Caller reader(replies, small, kLarge), writer(replies, small, 400), other(replies, small, 400);
    for (Caller* c : {&reader, &writer, &other})
        ASSERT_EQ(Decode(c->session, Start("bob", Scrambled("pw"), "2.3-0250", true)).rc, 1);
    ASSERT_TRUE(replies.Take(kHook, 0, 25000));
    EXPECT_EQ(reader.Ask(), ZDBS_E_NOMEM); // waits for its turn now
    EXPECT_EQ(reader.backend.exports, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(writer.Ask(), 1) << i;
        EXPECT_EQ(writer.backend.exports, i + 1);
        writer.session.ReplySent();
    }
    // The writer's reply is not written yet: the small room is taken, the other call does not run.
    EXPECT_EQ(writer.Ask(), 1);
    EXPECT_EQ(other.Ask(), ZDBS_E_NOMEM);
    EXPECT_EQ(other.backend.exports, 0);
    writer.session.ReplySent();
    EXPECT_EQ(other.Ask(), 1);
    other.session.ReplySent();
    EXPECT_EQ(small.InUse(), 0u);
    // The large reply goes out in its turn, once there is room.
    replies.Give(kHook, 25000);
    EXPECT_EQ(reader.Ask(), 1);
    EXPECT_EQ(replies.InUse(), int64_t(2 * kLarge));
    reader.session.ReplySent();
    EXPECT_EQ(replies.InUse(), 0);
    EXPECT_EQ(replies.Waiting(), 0u);
}

TEST(ServerDecoder, FunctionNamesMustFitTheRecord) {
    FakeBackend b;
    ZdbsSession s(b, nullptr, "peer");
    ASSERT_EQ(Decode(s, Start("bob", Scrambled("pw"), "2.3-0250", true)).rc, 1);
    for (const std::string& name : {std::string(64, 'f'), std::string()}) {
        Bytes exp = Header(1007);
        U32(exp, 0);
        U32(exp, 0);
        U32(exp, 0);
        Str(exp, name);
        Decoded d = Decode(s, exp);
        EXPECT_EQ(d.rc, name.empty() ? ZDBS_E_NAME : ZDBS_E_NAME_LONG);
    }
    Bytes ok = Header(1007);
    U32(ok, 0);
    U32(ok, 0);
    U32(ok, 0);
    Str(ok, std::string(63, 'f'));
    EXPECT_EQ(Decode(s, ok).rc, 1);
    EXPECT_EQ(b.exports, 1);
}

TEST(ServerDecoder, VersionsPingUnknownAndMalformedRequests) {
    FakeBackend b;
    ZdbsSession s(b, nullptr, "peer");
    Decoded v = Decode(s, Header(803));
    EXPECT_EQ(v.rc, 1);
    CSTRING version;
    v.out >> version;
    EXPECT_STREQ(version.c_str(), "3.4-0");
    Decoded x = Decode(s, Header(3010));
    EXPECT_GE(x.out.Length(), 8u);

    bool close = true;
    CPACKET pong = s.Handle("P", 1, close);
    EXPECT_FALSE(close);
    EXPECT_EQ(Hex(Bytes(pong.Data(), pong.Length())), "50 01 00");

    for (uint16_t op : {uint16_t(222), uint16_t(4001), uint16_t(0), uint16_t(65535)}) {
        Decoded u = Decode(s, Header(op), &close);
        EXPECT_EQ(u.opcode, op);
        EXPECT_EQ(u.rc, ZDBS_NOT_SUPPORTED);
        EXPECT_EQ(u.text, "Operation not supported");
        EXPECT_FALSE(close);
    }
    Bytes answer;
    U8(answer, 'N');
    U16(answer, 4001);
    EXPECT_EQ(Decode(s, answer).rc, ZDBS_NOT_SUPPORTED);

    for (const Bytes& bad : {Bytes("T\x01", 2), Bytes("X\x01\x02", 3), Bytes("PP", 2), Bytes()}) {
        CPACKET r = s.Handle(bad.data(), bad.size(), close);
        EXPECT_TRUE(close) << Hex(bad);
        EXPECT_EQ(r.Length(), 0u);
    }
    EXPECT_TRUE(ZdbsFrameTotalOk(5));
    EXPECT_TRUE(ZdbsFrameTotalOk(256u << 20));
    EXPECT_FALSE(ZdbsFrameTotalOk(4));
    EXPECT_FALSE(ZdbsFrameTotalOk((256u << 20) + 1));
}

TEST(ServerDecoder, RequestsAreReadByTheirRowsKinds) {
    struct Case {
        uint16_t opcode;
        Bytes items;
        bool ok;
        size_t count;
    } cases[] = {
        {512,
         [] { // a cluster: the count, that many entries, the text
             Bytes b;
             U32(b, 2);
             Str(b, "m1");
             Str(b, "m2");
             Str(b, "text");
             return b;
         }(),
         true, 4},
        {512,
         [] { // a negative count carries no entries
             Bytes b;
             U32(b, 0xFFFFFFFFu);
             Str(b, "text");
             return b;
         }(),
         true, 2},
        {512,
         [] { // a count the request cannot back
             Bytes b;
             U32(b, 0x7FFFFFFF);
             Str(b, "m1");
             return b;
         }(),
         false, 0},
        {403,
         [] { // a user and a scrambled password
             Bytes b;
             Str(b, "eve");
             Str(b, Scrambled("Secret1"));
             return b;
         }(),
         true, 2},
        {403,
         [] { // a password that is not a block
             Bytes b;
             Str(b, "eve");
             Str(b, "Secret1");
             return b;
         }(),
         false, 0},
        {4001,
         [] {
             Bytes b;
             Long(b, "<q/>");
             return b;
         }(),
         true, 1},
        {4001, Bytes("\x10\x00\x00\x00<q/>", 8), false, 0},
    };
    for (const auto& c : cases) {
        const zop::Info* op = zop::Find(c.opcode);
        ASSERT_NE(op, nullptr);
        ZdbsCall call(*op);
        CPACKET request(c.items.data(), c.items.size());
        EXPECT_EQ(ZdbsDecodeRequest(request, call), c.ok) << c.opcode << " " << Hex(c.items);
        if (!c.ok) continue;
        EXPECT_EQ(call.Count(), c.count) << c.opcode;
        if (c.opcode == 403) {
            EXPECT_EQ(call.Text(1), "Secret1");
        }
        if (c.opcode == 4001) {
            EXPECT_EQ(call.Text(0), "<q/>");
        }
        if (c.opcode == 512 && c.count == 4) {
            EXPECT_EQ(call.Text(2), "m2");
        }
    }
}

TEST(ServerConnection, BadFramesCloseTheConnectionAndTheServerGoesOn) {
    for (uint32_t total : {0u, 4u, (256u << 20) + 1, 0xFFFFFFFFu}) {
        LoopbackServer s;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(s.port));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        Bytes frame;
        U32(frame, total);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        char c;
        EXPECT_EQ(::recv(fd, &c, 1, 0), 0) << total; // closed without an answer
        ::close(fd);
        s.Join();
        EXPECT_NE(s.LogText().find("invalid frame"), std::string::npos);
    }
}

} // namespace
