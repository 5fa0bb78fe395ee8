// Socket layer and local filters: ping answers, trace names, password-free dumps, the local filter path.
#include "Czdb.h"
#include "Wsa11com.h"
#include "Zctrace.h"
#include "scripted_peer.h"
#include "zarnzdb.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace peer;

namespace {

// Pops messages until ErrStackPop returns 0 or less. The tests compare entries in pop order.
std::vector<std::string> Drain(CERRSTACK* s) {
    std::vector<std::string> out;
    char buf[512];
    while (ErrStackPop(s, buf, sizeof buf) > 0)
        out.push_back(buf);
    return out;
}

// The whole trace log the session layer has written so far.
std::string TraceLog() {
    char path[512];
    TraceLogPath(path, sizeof path);
    std::ifstream in(path);
    std::stringstream all;
    // Reading through rdbuf takes the whole file at once, so searches can cross line ends.
    all << in.rdbuf();
    return all.str();
}

TEST(Transport, PingIsAnsweredBySevenBytesWithP) {
    // The length field counts its own four bytes: 7 is 4 header bytes plus 'P' and two more bytes.
    ScriptedPeer p({SendRaw(Bytes("\x07\x00\x00\x00P\x01\x00", 7))});
    CERRSTACK* s = ErrStackCreate("t", "", "", "");
    NETCON* con = OpenNetCon(p.service().c_str(), "127.0.0.1", s, 0, 30, 30);
    ASSERT_NE(con, nullptr);
    // A flag word of 0 leaves the connection without a trace name.
    EXPECT_EQ(con->traceName[0], 0);
    EXPECT_EQ(PingNetCon(con), 1);
    EXPECT_EQ(CloseNetCon(con), 1);
    p.Finish();
    ASSERT_EQ(p.received().size(), 1u);
    // The ping goes out as 'P' after a four-byte header, which gives the total of 5 bytes.
    EXPECT_EQ(p.received()[0], "P");
    EXPECT_EQ(p.totals()[0], 5u);
    EXPECT_TRUE(Drain(s).empty());
    ErrStackDestroy(s);
}

TEST(Transport, WrongPingAnswerIsAnInvalidPacketAndATimeOut) {
    ScriptedPeer p({SendRaw(Bytes("\x07\x00\x00\x00Q\x01\x00", 7), true, true)});
    CERRSTACK* s = ErrStackCreate("t", "", "", "");
    NETCON* con = OpenNetCon(p.service().c_str(), "127.0.0.1", s, 0, 30, 30);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(PingNetCon(con), 0);
    CloseNetCon(con);
    // Each entry is the text, the function and the source path, separated by tabs. The time-out is
    // popped before the invalid packet.
    const std::string src = "\tPingNetCon\t.\\Com\\wsa11\\Wsa11com";
    EXPECT_EQ(Drain(s), (std::vector<std::string>{"Connection timed out" + src, "Invalid Packet" + src}));
    ErrStackDestroy(s);
}

// A write goes at once while the socket has room; a peer that takes nothing more holds it at most the write
// time-out, after which the write fails as timed out.
// Bytes that arrive together are read ahead and handed out in order: a small answer, a ping's answer and an
// answer larger than what is read ahead at once, all sent in one go, come out whole and in their places.
TEST(Transport, AnswersSentTogetherComeOutWholeAndInOrder) {
    const Bytes small("\x09\x00\x00\x00small", 9);
    const Bytes pong("\x07\x00\x00\x00P\x01\x00", 7);
    Bytes large;
    // The header 40004 is 4 header bytes plus the 40000 body bytes. The small answer's 9 is
    // likewise 4 plus "small".
    U32(large, 40004);
    for (int i = 0; i < 40000; ++i)
        large += char('a' + i % 26);
    ScriptedPeer p({SendRaw(small + pong + large, false)});
    CERRSTACK* s = ErrStackCreate("t", "", "", "");
    NETCON* con = OpenNetCon(p.service().c_str(), "127.0.0.1", s, 0, 30, 30);
    ASSERT_NE(con, nullptr);
    std::string got(9, '\0');
    // The header and the body are read in separate calls, the way the client reads a frame.
    ASSERT_EQ(ReadNetCon(con, 0, got.data(), 4), 1);
    ASSERT_EQ(ReadNetCon(con, 0, got.data() + 4, 5), 1);
    EXPECT_EQ(got, small);
    // The pong already sits in the read-ahead behind the small answer, so the ping has to take it
    // from there and leave the large answer's start in place.
    EXPECT_EQ(PingNetCon(con), 1);
    got.assign(large.size(), '\0');
    ASSERT_EQ(ReadNetCon(con, 0, got.data(), 4), 1);
    ASSERT_EQ(ReadNetCon(con, 0, got.data() + 4, 40000), 1);
    EXPECT_EQ(got, large);
    EXPECT_EQ(CloseNetCon(con), 1);
    p.Finish();
    EXPECT_TRUE(Drain(s).empty());
    ErrStackDestroy(s);
}

// The answer to a request is looked for a moment before the wait sleeps: an answer that comes at once, one
// that comes long after the look (a byte a millisecond) and one after that are each read whole, a peer
// that hangs up instead is an end of file, and every look gives its turn back.
TEST(Transport, AnswersSoonOrLateAreReadWholeAndEveryLookGivesItsTurnBack) {
    const Bytes soon = Reply(803, 1, "", "soon"), late = Reply(803, 1, "", "late"), again = Reply(803, 1);
    ScriptedPeer p({Answer(soon), DripAnswer(late, 1), Answer(again), HangUp()});
    CERRSTACK* s = ErrStackCreate("t", "", "", "");
    NETCON* con = OpenNetCon(p.service().c_str(), "127.0.0.1", s, 0, 30, 30);
    ASSERT_NE(con, nullptr);
    const Bytes request = Frame(Request(803));
    for (const Bytes& reply : {soon, late, again}) {
        ASSERT_EQ(WriteNetCon(con, 0, request.data(), int32_t(request.size())), 1);
        std::string got(4, '\0');
        ASSERT_EQ(ReadNetCon(con, 0, got.data(), 4), 1);
        got.resize(4 + reply.size());
        ASSERT_EQ(ReadNetCon(con, 0, got.data() + 4, int32_t(reply.size())), 1);
        EXPECT_EQ(got, Frame(reply));
        // No look may be left unreturned after a read, whether the answer came at once or slowly.
        EXPECT_EQ(ZfxLookTurns::Process().taken(), 0);
    }
    ASSERT_EQ(WriteNetCon(con, 0, request.data(), int32_t(request.size())), 1);
    char head[4];
    // The fourth request meets HangUp, so the read gives 0 and the stack holds the end-of-file
    // text from recv.
    EXPECT_EQ(ReadNetCon(con, 0, head, 4), 0);
    EXPECT_EQ(ZfxLookTurns::Process().taken(), 0);
    EXPECT_EQ(Drain(s), (std::vector<std::string>{"EOF received from host\trecv\t.\\Com\\wsa11\\Wsa11com"}));
    CloseNetCon(con);
    p.Finish();
    // All four requests reached the peer, including the one answered by the hang-up.
    ASSERT_EQ(p.received().size(), 4u);
    ErrStackDestroy(s);
}

TEST(Transport, WriteToAPeerThatReadsNothingEndsAtTheWriteTimeOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The listener binds port 0, so the kernel picks the port, and getsockname reads it back for
    // OpenNetCon.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    CERRSTACK* s = ErrStackCreate("t", "", "", "");
    // The last argument is 1, so a stalled write gives up after about a second, while the read
    // time-out stays 30.
    NETCON* con = OpenNetCon(std::to_string(ntohs(a.sin_port)).c_str(), "127.0.0.1", s, 0, 30, 1);
    ASSERT_NE(con, nullptr);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // A small write fits in the socket buffers, so it succeeds at once even though the peer never
    // reads.
    EXPECT_EQ(WriteNetCon(con, 0, "hello", 5), 1);
    const std::vector<char> lots(64u << 20, 'x'); // far more than the sockets hold
    const auto start = std::chrono::steady_clock::now();
    // 64 MiB cannot fit in the buffers of a peer that reads nothing, so the write must wait and
    // then fail.
    EXPECT_EQ(WriteNetCon(con, 0, lots.data(), int32_t(lots.size())), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::string src = "\t.\\Com\\wsa11\\Wsa11com";
    // The write failure from SelectNetCon is popped before the time-out reported by select.
    EXPECT_EQ(Drain(s), (std::vector<std::string>{"unable to write to communication port\tSelectNetCon" + src,
                                                  "Connection timed out\tselect" + src}));
    CloseNetCon(con);
    ::close(peer);
    ::close(listener);
    ErrStackDestroy(s);
}

TEST(Transport, TracedConnectionGetsANameAndItsStaleFileIsRemoved) {
    char dirTmpl[] = "/tmp/zcnetXXXXXX";
    std::string dir = mkdtemp(dirTmpl);
    char old[512];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ScriptedPeer p({});
    // The next socket number is not known in advance: leave stale files for the likely ones.
    for (int fd = 3; fd < 64; ++fd) {
        char name[32];
        snprintf(name, sizeof name, "NET_%4.4X.LOG", fd);
        std::ofstream(name) << "stale";
    }
    // Flag word 0x10 asks for a traced connection; no error stack is passed.
    NETCON* con = OpenNetCon(p.service().c_str(), "127.0.0.1", nullptr, 0x10, 30, 30);
    ASSERT_NE(con, nullptr);
    char expected[32];
    snprintf(expected, sizeof expected, "NET_%4.4X.LOG", con->socket);
    EXPECT_STREQ(con->traceName, expected);
    // access failing shows the stale file for this socket was removed and not written again yet.
    EXPECT_NE(access(expected, F_OK), 0);
    CloseNetCon(con);
    ASSERT_EQ(chdir(old), 0);
    std::string cleanup = "rm -rf " + dir;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST(Transport, ErrorTextsOfTheTable) {
    struct {
        int32_t code;
        const char* text;
    } cases[] = {{-4, "Invalid Packet"},
                 {-1, "EOF received from host"},
                 {10060, "Connection timed out"},
                 {10061, "Connection refused"},
                 {10064, "Networking subsystem not started"},
                 {10093, "A succesfull <WSAStartup> call must occure befor using Windows Sockets"},
                 {11001, "Host not found in HOSTS file"},
                 {12345, "Unknown error"}};
    for (const auto& c : cases)
        EXPECT_STREQ(NetConErrorText(c.code), c.text) << c.code;
    // errno values map to socket-error numbers: ECONNREFUSED gives 10061, the same code the table
    // calls refused.
    EXPECT_EQ(NetConErrnoCode(ECONNREFUSED), 10061);
    EXPECT_EQ(NetConErrnoCode(EPIPE), 10054);
}

TEST(Transport, LoginDumpNeverShowsThePasswordBlock) {
    char dirTmpl[] = "/tmp/zcdumpXXXXXX";
    std::string dir = mkdtemp(dirTmpl);
    // TMPDIR sends the trace log here, and the chdir below keeps the per-connection files in the
    // same directory.
    setenv("TMPDIR", dir.c_str(), 1);
    // One answer for each of the three requests below, in the order they are sent.
    ScriptedPeer p({Answer(Reply(110, 1)), Answer(Reply(403, 1)), Answer(Reply(111, 1))});
    CommsBlock block{};
    snprintf(block.host, sizeof block.host, "127.0.0.1");
    snprintf(block.service, sizeof block.service, "%s", p.service().c_str());
    block.readTimeout = block.writeTimeout = 30;
    block.traceFlags = ZC_TRACE_DATA | ZC_TRACE_LEVEL(5);
    char old[512];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    HZDB h = nullptr;
    ASSERT_EQ(ZdbStartZarn(&h, &block, "alice", "Secret-Pass", 9, 1), 1);
    // Every request that carries a password is dumped by its length only.
    ASSERT_EQ(ZdbCreateUser(h, "bob", "Other-Secret"), 1);
    ZdbStopZarn(h, 0);
    ASSERT_EQ(chdir(old), 0);
    // Tracing is switched off before the log is read, so no more lines arrive meanwhile.
    SetTraceFlags(0);
    const std::string log = TraceLog();
    // The login request shows only its length; its reply and the logoff are dumped in full.
    EXPECT_NE(log.find("WSA11: OUT Len="), std::string::npos);
    const size_t first = log.find("<not shown: carries a password>");
    EXPECT_NE(first, std::string::npos);
    // A second marker must exist: the create-user request is hidden as well as the login.
    EXPECT_NE(log.find("<not shown: carries a password>", first + 1), std::string::npos) << log;
    // The new user's name is absent, which shows the whole create request was hidden, not just its
    // password.
    EXPECT_EQ(log.find("bob"), std::string::npos);
    EXPECT_NE(log.find("WSA11: IN  Len=004 <"), std::string::npos);
    EXPECT_EQ(log.find("2.3-0250"), std::string::npos);
    EXPECT_EQ(log.find("Secret"), std::string::npos);
    // The logoff request is 8 bytes, "To" and two zero bytes after the header, and is dumped in
    // full.
    EXPECT_NE(log.find("WSA11: OUT Len=008 <08000000>To<0000>"), std::string::npos) << log;
    CloseTraceLogger();
    std::string cleanup = "rm -rf " + dir;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST(Transport, ReturnCodeTracesNameBusyAndFatalCodes) {
    char dirTmpl[] = "/tmp/zcrcXXXXXX";
    std::string dir = mkdtemp(dirTmpl);
    setenv("TMPDIR", dir.c_str(), 1);
    ScriptedPeer p({Answer(Reply(110, 1)), Answer(Reply(1003, -9, "bad"))});
    CommsBlock block{};
    snprintf(block.host, sizeof block.host, "127.0.0.1");
    snprintf(block.service, sizeof block.service, "%s", p.service().c_str());
    block.readTimeout = block.writeTimeout = 30;
    // Level 4 keeps the "#code" part in the lines, as the trace tests show.
    block.traceFlags = ZC_TRACE_RC | ZC_TRACE_HANDLE | ZC_TRACE_LEVEL(4);
    HZDB h = nullptr;
    ASSERT_EQ(ZdbStartZarn(&h, &block, "u", "p", 9, 0), 1);
    // While busy, the call returns ZDB_RC_BUSY. The peer's last answer is used only by the
    // following call, which gets -9.
    h->SetBusy(true);
    uint32_t id = 0;
    EXPECT_EQ(ZdbLoadZud(h, "x", &id), ZDB_RC_BUSY);
    h->SetBusy(false);
    EXPECT_EQ(ZdbLoadZud(h, "x", &id), -9);
    int bogus = 0;
    // A pointer to an int is not a valid handle: the call returns 0 and writes the handle line
    // with session 0.
    EXPECT_EQ(ZdbLoadZud(reinterpret_cast<HZDB>(&bogus), "x", &id), 0);
    ZdbStopZarn(h, 0);
    SetTraceFlags(0);
    const std::string log = TraceLog();
    // The busy code shows as its decimal value after '#'.
    EXPECT_NE(log.find("] #268435454 Cannot send request - tranciever is busy."), std::string::npos) << log;
    EXPECT_NE(log.find("] #-9 Fatal error #-9"), std::string::npos) << log;
    EXPECT_NE(log.find("SID=00000000] HZDB pointer is invalid"), std::string::npos) << log;
    CloseTraceLogger();
    std::string cleanup = "rm -rf " + dir;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

// -------------------------------------------------------------------------------------- local filters

class LocalFilter : public ::testing::Test {
protected:
    // Each test gets a fresh registry file through ZARN_REGISTRY and a fresh session. The peer
    // answers only the login and the logoff, so local export calls never reach it.
    void SetUp() override {
        char tmpl[] = "/tmp/zcregXXXXXX";
        dir_ = mkdtemp(tmpl);
        ini_ = dir_ + "/registry.ini";
        setenv("ZARN_REGISTRY", ini_.c_str(), 1);
        peer_ =
            std::make_unique<ScriptedPeer>(std::vector<Step>{Answer(Reply(110, 1)), Answer(Reply(111, 1))});
        CommsBlock block{};
        snprintf(block.host, sizeof block.host, "127.0.0.1");
        snprintf(block.service, sizeof block.service, "%s", peer_->service().c_str());
        block.readTimeout = block.writeTimeout = 30;
        ASSERT_EQ(ZdbStartZarn(&h_, &block, "u", "p", 9, 0), 1);
    }
    void TearDown() override {
        ZdbStopZarn(h_, 0);
        peer_.reset();
        unsetenv("ZARN_REGISTRY");
        std::string cleanup = "rm -rf " + dir_;
        (void)system(cleanup.c_str());
    }
    void Registry(const std::string& key, const std::string& list) {
        // Rewrites the whole file each time, with one section for the key holding the USRSHR list.
        std::ofstream(ini_) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmorvex\\" << key << "]\nUSRSHR=" << list
                            << "\n";
    }
    int32_t Call(const char* function, ExportBlock& b) {
        // Resetting the block keeps fields from the previous call out of this one.
        // ZDB_EXPORT_LOCAL sends the call down the local filter path.
        b = ExportBlock{};
        snprintf(b.function, sizeof b.function, "%s", function);
        b.zdb_options = ZDB_EXPORT_LOCAL;
        return ZdbExport(h_, &b);
    }
    std::string dir_, ini_;
    std::unique_ptr<ScriptedPeer> peer_;
    HZDB h_ = nullptr;
};

TEST_F(LocalFilter, ListIsSearchedInOrderAndTheEntryFillsTheRecord) {
    const std::string module = ZC_TEST_FILTER_MODULE;
    struct Case {
        std::string key, list;
        const char* function;
        int32_t rc;
        uint32_t status;
        const char* message;
    } cases[] = {
        {"ZARNclient", "/no/such/lib.so;" + module, "testfilter", 41, 41, "plain entry ran"},
        {"ZARN@client", ";;" + module, "testfilter", 41, 41, "plain entry ran"},
        {"ZARNclient", "/no/such/lib.so", "testfilter", 4, 4, "Filter routine not found."},
        {"ZARNclient", module, "nosuchentry", 6, 6, "Filter routine not found."},
        {"ZARNclient", "", "testfilter", 6, 6, "Filter routine not found."},
    };
    for (const auto& c : cases) {
        Registry(c.key, c.list);
        ExportBlock b;
        // The list is split on ';'. A library that does not exist and empty entries are skipped.
        // No library at all gives 4, and a library without the entry or an empty list gives 6. rc
        // and status always match.
        EXPECT_EQ(Call(c.function, b), c.rc) << c.list;
        EXPECT_EQ(b.status, c.status) << c.list;
        EXPECT_STREQ(b.message, c.message) << c.list;
    }
    // No value under either key: 2 and a system text.
    std::ofstream(ini_) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\nUSRSHR=x\n";
    ExportBlock b;
    // With a section under another key only, the result is 2 and the message is not empty.
    EXPECT_EQ(Call("testfilter", b), 2);
    EXPECT_NE(b.message[0], 0);
}

} // namespace
