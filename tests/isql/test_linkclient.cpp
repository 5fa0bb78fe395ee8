// The client console's link over the real session layer, against a scripted server on loopback: the
// request record it sends, the reply blocks it takes over and frees (each exactly once, never the
// request's own text that a reply without text leaves in place), the engine's status as the call result,
// and the login failures read back from the error stack.
#include "isqllink.h"
#include "scripted_peer.h"
#include "zarnzdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace peer;

namespace {

Bytes ExportReply(const Bytes& data, const Bytes& text, uint32_t status, const Bytes& message) {
    Bytes out;
    U32(out, 0);
    U32(out, 0);
    U32(out, 0);
    Long(out, data);
    Long(out, text);
    U32(out, 0);
    U32(out, status);
    Str(out, message);
    return out;
}

class ClientLinkTest : public ::testing::Test {
protected:
    void serve(ScriptedPeer& p) { setenv("ZDBS_SERVICE_PCZDBS", p.service().c_str(), 1); }
    void TearDown() override { unsetenv("ZDBS_SERVICE_PCZDBS"); }
};

TEST_F(ClientLinkTest, ObjectRepliesWithAndWithoutText) {
    const Bytes binary("\x00\x01\x02\xFF", 4);
    ScriptedPeer p({Ok(110), Answer(Reply(1007, 1, "", ExportReply(binary, "", 1, ""))),
                    Answer(Reply(1007, 1, "", ExportReply("Hello", Bytes("TEXT\nUTF-8", 10) + '\0', 1, ""))),
                    Answer(Reply(1007, 1, "", ExportReply("", "", 0, "Invalid record id (0)"))),
                    Answer(Reply(1007, 3, "", ExportReply("<ResultSet/>", "", 3, ""))), Ok(111)});
    serve(p);
    auto link = createIsqlLink();
    ASSERT_EQ(link->start("127.0.0.1", "scott", "tiger"), 1);

    // A reply with data and no text: the request's own text stays in the record and is not the link's to
    // free (the sanitizer build catches a wrong or second free).
    ISQLCall a;
    a.function = "sqlgetobject";
    a.text = "FETCHKEY=5431-12-0-4\n";
    a.blockSize = 1;
    EXPECT_EQ(link->call(a), 1);
    EXPECT_EQ(a.data, binary);
    EXPECT_EQ(a.kind, "");

    ISQLCall b;
    b.function = "sqlgetobject";
    b.text = "FETCHKEY=5431-12-0-3\n";
    b.blockSize = 1;
    EXPECT_EQ(link->call(b), 1);
    EXPECT_EQ(b.data, "Hello");
    EXPECT_EQ(b.kind, "TEXT\nUTF-8");

    // A completed exchange whose engine call failed: the engine's status is the result.
    ISQLCall c;
    c.function = "sqlgetobject";
    c.text = "FETCHKEY=5431-0-0-3\n";
    c.blockSize = 1;
    EXPECT_EQ(link->call(c), 0);
    EXPECT_EQ(c.message, "Invalid record id (0)");
    EXPECT_TRUE(c.data.empty());

    ISQLCall d;
    d.function = "execsql";
    d.text = "SELECT * FROM T";
    d.block = 2;
    EXPECT_EQ(link->call(d), 3);
    EXPECT_EQ(d.status, 3);
    EXPECT_EQ(d.data, "<ResultSet/>");

    link->stop();
    p.Finish();
    ASSERT_EQ(p.received().size(), 6u);
    EXPECT_EQ(Hex(p.received()[1]),
              Hex(ExportRequest("sqlgetobject", Bytes("FETCHKEY=5431-12-0-4\n") + '\0', 1, 0)));
    EXPECT_EQ(Hex(p.received()[4]), Hex(ExportRequest("execsql", Bytes("SELECT * FROM T") + '\0', 0, 2)));
}

TEST_F(ClientLinkTest, SessionCharsetAndALostConnection) {
    // The session's character set comes over the wire; then the server goes away in the middle of a call.
    Bytes info;
    Str(info, "LA1");
    U32(info, 1);
    ScriptedPeer p({Ok(110), Ok(818, info), HangUp()});
    serve(p);
    auto link = createIsqlLink();
    ASSERT_EQ(link->start("127.0.0.1", "scott", "tiger"), 1);
    int32_t code = 0;
    EXPECT_EQ(link->sessionCharset(code), 1);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(link->isBroken());

    ISQLCall call;
    call.function = "execsql";
    call.text = "COMMIT";
    const int32_t rc = link->call(call);
    EXPECT_EQ(rc, -2);
    EXPECT_TRUE(link->isBroken());
    // The session layer's account of the failure, newest first, each line once.
    const auto lines = link->callErrors(rc);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error #-2: Unable to read from communication port\n"),
              lines.end());
    EXPECT_TRUE(link->callErrors(rc).empty());
    // A broken session stays broken.
    EXPECT_EQ(link->call(call), -2);
    EXPECT_TRUE(link->isBroken());
    link->stop();
}

TEST_F(ClientLinkTest, LoginRefusedByTheServer) {
    ScriptedPeer p({Answer(Reply(110, 40, "Invalid user name or password")), Ok(111)});
    serve(p);
    auto link = createIsqlLink();
    const int32_t rc = link->start("127.0.0.1", "scott", "wrong");
    EXPECT_EQ(rc & 1, 0);
    const auto lines = link->loginErrors(rc);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error #" + std::to_string(rc) + ": Invalid user name or password\n");
}

// A failed connection names the host and the port that were tried and says what to check.
TEST_F(ClientLinkTest, ServerNotRunning) {
    const std::string port = std::to_string(ClosedPort());
    setenv("ZDBS_SERVICE_PCZDBS", port.c_str(), 1);
    auto link = createIsqlLink();
    const int32_t rc = link->start("127.0.0.1", "scott", "tiger");
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(link->loginErrors(rc),
              (std::vector<std::string>{"Error #-2: Unable to establish connection to 127.0.0.1 port " +
                                        port + ": connection refused (is zdbsd running there?)\n"}));
    // A host that cannot be found is named as such.
    const int32_t unknown = link->start("no-such-host.invalid", "scott", "tiger");
    EXPECT_EQ(link->loginErrors(unknown),
              (std::vector<std::string>{
                  "Error #" + std::to_string(unknown) +
                  ": Unable to establish connection: host no-such-host.invalid not found\n"}));
}

TEST_F(ClientLinkTest, OverlongHostIsRefusedNotCut) {
    auto link = createIsqlLink();
    const int32_t rc = link->start(std::string(130, 'h'), "scott", "tiger");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(link->loginErrors(rc), (std::vector<std::string>{"Error #0: The host name is too long.\n"}));
}

} // namespace
