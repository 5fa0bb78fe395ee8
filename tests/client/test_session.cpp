// Session layer against a scripted loopback peer: request bytes of the start, extension, module, message
// and version operations; the session's reactions to wrong opcodes, notifications, short and cut replies,
// time-outs, busy and broken states; the error entries each failure leaves.
#include "Czdb.h"
#include "scripted_peer.h"
#include "zarnzdb.h"
#include "zscramble.h"

#include <chrono>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace peer;

namespace {

// Test client: holds the error stack, the connection block and the session handle, and stops the
// session when destroyed if it is still open.
struct Client {
    CERRSTACK* stack = ErrStackCreate("test", "", "", "");
    CommsBlock block{};
    HZDB h = nullptr;

    // Each client connects to the loopback address and the given service; the read time-out is in
    // seconds and defaults to 30.
    Client(const std::string& service, uint32_t readTimeout = 30) {
        block.errorStack = stack;
        snprintf(block.transportName, sizeof block.transportName, "wsa11.dll");
        snprintf(block.host, sizeof block.host, "127.0.0.1");
        snprintf(block.service, sizeof block.service, "%s", service.c_str());
        block.readTimeout = readTimeout;
        block.writeTimeout = 30;
    }
    ~Client() {
        // Stops the session only when a handle is still held; Stop clears it, so a session is
        // never stopped twice.
        if (h) ZdbStopZarn(h, 0);
        ErrStackDestroy(stack);
    }
    int32_t Start(const char* user = "bob", const char* password = "pw", uint32_t flags = 0) {
        // The 9 passed here is the same word StartRequest puts after the password.
        return ZdbStartZarn(&h, &block, user, password, 9, flags);
    }
    void Stop() {
        ZdbStopZarn(h, 0);
        h = nullptr;
    }
    // The entries on the stack, newest first; the stack is emptied.
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        char buf[512];
        // Pops until ErrStackPop gives no more entries, so entries come newest first and the stack
        // is left empty.
        while (ErrStackPop(stack, buf, sizeof buf) > 0)
            out.push_back(buf);
        return out;
    }
};

// Builds the login request byte for byte: kind T, opcode 110, user, scrambled password, a word of
// 9, the version text, an empty text and, in the new form only, the flags.
Bytes StartRequest(const std::string& user, const std::string& password, uint32_t flags, bool oldForm) {
    Bytes b;
    U8(b, 'T');
    U16(b, 110);
    Str(b, (flags & 1) ? Scrambled(user) : user);
    Str(b, Scrambled(password));
    U32(b, 9);
    Str(b, oldForm ? "2.0-0250" : "2.3-0250");
    // The empty text sits where a start block's client info goes; with none set it is empty.
    Str(b, "");
    if (!oldForm) U32(b, flags);
    return b;
}

// The logoff request: kind, opcode 111 and one byte saying whether to log off.
Bytes StopRequest(uint8_t logoff = 0) {
    Bytes b;
    U8(b, 'T');
    U16(b, 111);
    U8(b, logoff);
    return b;
}

// ------------------------------------------------------------------------------------------------ start

TEST(Session, StartSendsTheLoginAndStopSendsTheLogoff) {
    // Each pass uses a fresh peer scripted with the login reply and the logoff reply; flag 1 also
    // scrambles the user name, as StartRequest shows.
    for (uint32_t flags : {0u, 1u}) {
        ScriptedPeer p({Ok(110), Ok(111)});
        Client c(p.service());
        ASSERT_EQ(c.Start("bob", "pw", flags), 1);
        ASSERT_NE(c.h, nullptr);
        c.Stop();
        p.Finish();
        ASSERT_EQ(p.received().size(), 2u);
        EXPECT_EQ(Hex(p.received()[0]), Hex(StartRequest("bob", "pw", flags, false))) << flags;
        EXPECT_EQ(Hex(p.received()[1]), Hex(StopRequest()));
        // The stop request is the kind byte, two opcode bytes and the logoff byte, four bytes in
        // all; the frame total adds its own four bytes, so 4 + 4 = 8.
        EXPECT_EQ(p.totals()[1], 8u); // the total counts its own four bytes
        EXPECT_TRUE(c.Entries().empty());
    }
}

// Scrambled puts the length in byte 0 and the text from byte 1; positions past a short text are
// filled with the length byte; every byte is XORed with the key at its position.
TEST(Session, ScrambledBlockPadsShortTextsAndCutsLongOnes) {
    const std::string key = kZcScrambleKey;
    Bytes five = Scrambled("abcde");
    EXPECT_EQ(uint8_t(five[0]), uint8_t(5 ^ key[0]));
    EXPECT_EQ(uint8_t(five[1]), uint8_t('a' ^ key[1]));
    // For "abcde" the text fills positions 1 to 5, so positions 6 through 32 must all carry the
    // length 5 under the key.
    for (int j = 6; j <= 32; ++j)
        EXPECT_EQ(uint8_t(five[j]), uint8_t(5 ^ key[j])) << j;
    std::string forty(40, 'p');
    Bytes cut = Scrambled(forty);
    // A 40-byte text is cut to 32 bytes, but byte 0 still carries the full length 40, not 32.
    EXPECT_EQ(uint8_t(cut[0]), uint8_t(40 ^ key[0]));
    for (int j = 1; j <= 32; ++j)
        EXPECT_EQ(uint8_t(cut[j]), uint8_t('p' ^ key[j]));
    char back[33];
    // Unscrambling gives back only the 32 bytes the block holds, with a terminator, so back needs
    // 33 bytes.
    EXPECT_EQ(ZcUnscramble(reinterpret_cast<const uint8_t*>(cut.data()), back), 32u);
    EXPECT_EQ(std::string(back), std::string(32, 'p'));
}

TEST(Session, VersionRefusalIsRetriedOnceInTheOldForm) {
    // A -4 reply to the login is a version refusal; the client sends the login once more in the
    // old form and accepts the second reply.
    ScriptedPeer p({Answer(Reply(110, -4, "3.0")), Ok(110), Ok(111)});
    Client c(p.service());
    EXPECT_EQ(c.Start(), 1);
    c.Stop();
    p.Finish();
    ASSERT_EQ(p.received().size(), 3u);
    EXPECT_EQ(Hex(p.received()[0]), Hex(StartRequest("bob", "pw", 0, false)));
    // The old form has version text 2.0-0250 and no flags word, as StartRequest builds it when
    // oldForm is true.
    EXPECT_EQ(Hex(p.received()[1]), Hex(StartRequest("bob", "pw", 0, true)));
    EXPECT_TRUE(c.Entries().empty());
}

TEST(Session, RefusedStartsMapToTheirEntries) {
    struct Case {
        std::vector<Step> replies;
        int32_t rc;
        std::string entry; // newest entry
    } cases[] = {
        {{Answer(Reply(110, -4, "V9")), Answer(Reply(110, -4, "V9"))},
         -4,
         "Client and server versions mismatched (Client/Server) : "
         "2.0-0250/V9\tStartZarn\t.\\zarnzdb\\Czdbpriv"},
        {{Answer(Reply(110, 40, "Invalid user name or password"))},
         -2,
         "Invalid user name or password\tStartZarn\t.\\zarnzdb\\Czdbpriv"},
        {{Answer(Reply(110, 40, ""))}, -2, "Unknown error\tStartZarn\t.\\zarnzdb\\Czdbpriv"},
        {{Answer(Reply(110, -6, "x"))}, -6, "Server initialization failed\tStartZarn\t.\\zarnzdb\\Czdbpriv"},
        {{Answer(Reply(110, -12, ""))},
         -12,
         "ZAVIvediru: unable to change host user\tStartZarn\t.\\zarnzdb\\Czdbpriv"},
        {{Answer(Reply(110, -8, ""))},
         -8,
         "Can\xB4t read host initialization file\tStartZarn\t.\\zarnzdb\\Czdbpriv"},
        // Refusals the opening entry point explains with the message text.
        {{Answer(Reply(110, 26114, "Too many sessions, try again later."))},
         26114,
         "Too many sessions, try again later.\t\tZARNkernel"},
    };
    for (auto& c0 : cases) {
        auto script = c0.replies;
        // Each script ends with a logoff reply, because some refused starts still send the logoff.
        script.push_back(Ok(111));
        ScriptedPeer p(script);
        Client c(p.service());
        EXPECT_EQ(c.Start(), c0.rc) << c0.entry;
        // A refused start leaves no handle, whatever the code, and exactly one entry on the stack.
        EXPECT_EQ(c.h, nullptr);
        auto e = c.Entries();
        ASSERT_FALSE(e.empty()) << c0.entry;
        EXPECT_EQ(e[0], c0.entry);
        EXPECT_EQ(e.size(), 1u) << c0.entry;
        p.Finish();
        // A login the server refused with a non-negative code is still logged off; a negative code broke
        // the session, and nothing more is sent.
        const bool serverCodeNonNegative =
            c0.rc >= 0 || c0.entry.rfind("Invalid", 0) == 0 || c0.entry.rfind("Unknown", 0) == 0;
        // The last request the peer got is the logoff only when the server's code was
        // non-negative.
        EXPECT_EQ(Hex(p.received().back()) == Hex(StopRequest()), serverCodeNonNegative) << c0.entry;
    }
}

TEST(Session, RefusedConnectionLeavesItsCauseUnderCommunicationError) {
    // ClosedPort gives a port with no listener, so the connect itself is refused.
    Client c(std::to_string(ClosedPort()));
    EXPECT_EQ(c.Start(), -2);
    EXPECT_EQ(c.h, nullptr);
    auto e = c.Entries();
    // The stack holds two entries: the session's communication error on top and, under it, the
    // transport's cause from connect.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0], "Communication Error\tStartZarn\t.\\zarnzdb\\Czdbpriv");
    EXPECT_EQ(e[1], "Connection refused\tconnect\t.\\Com\\wsa11\\Wsa11com");
}

// The start block's read time-out bounds the connect too, counted together with the login: a peer that
// never completes the handshake fails the start once it has passed.
TEST(Session, ConnectNeverCompletedFailsTheStartWithinTheTimeOut) {
    FullListener l;
    // A read time-out of 1 makes the test fail the start after about one second.
    Client c(l.service(), 1);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(c.Start(), -2);
    const auto took = std::chrono::steady_clock::now() - begun;
    // The bound is 950 ms rather than 1 s, leaving room for clock rounding around the time-out.
    EXPECT_GE(took, std::chrono::milliseconds(950));
    // Far above what a busy machine adds to the time-out, far below waiting without one.
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_EQ(c.h, nullptr);
    EXPECT_EQ(c.Entries(),
              (std::vector<std::string>{"Communication Error\tStartZarn\t.\\zarnzdb\\Czdbpriv",
                                        "Connection timed out\tconnect\t.\\Com\\wsa11\\Wsa11com"}));
}

TEST(Session, UnresolvableHostOrServiceIsReported) {
    {
        // The service given here is cleared at once, together with the host; both empty make
        // address resolution fail.
        Client c("7311");
        c.block.host[0] = 0;
        c.block.service[0] = 0;
        EXPECT_EQ(c.Start(), -2);
        auto e = c.Entries();
        ASSERT_EQ(e.size(), 2u);
        // Only the older entry is checked: the newer one is the session's communication error.
        EXPECT_EQ(e[1], "Host not found in HOSTS file\tgetaddrinfo\t.\\Com\\wsa11\\Wsa11com");
    }
    {
        // A service name that is neither a number nor known fails resolution with the transport's
        // generic text.
        Client c("no-such-service-name");
        EXPECT_EQ(c.Start(), -2);
        auto e = c.Entries();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[1], "Unknown error\tgetaddrinfo\t.\\Com\\wsa11\\Wsa11com");
    }
}

TEST(Session, ServiceNameResolvesThroughTheEnvironment) {
    ScriptedPeer p({Ok(110), Ok(111)});
    // The service pczdbs has no port of its own; the start resolves it through this environment
    // variable, which holds the peer's port.
    setenv("ZDBS_SERVICE_PCZDBS", p.service().c_str(), 1);
    Client c("pczdbs");
    EXPECT_EQ(c.Start(), 1);
    c.Stop();
    // The variable is removed again so later tests do not resolve through it.
    unsetenv("ZDBS_SERVICE_PCZDBS");
}

TEST(Session, StartEndingWithThreeOpensTheSession) {
    // Code 3 is treated as success and opens the session, and the start returns 3 rather than 1.
    ScriptedPeer p({Answer(Reply(110, 3, "")), Ok(111)});
    Client c(p.service());
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.Start(), 3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(c.h, nullptr);
    // Code 3 also prints an information line to stderr; the reply text is empty, so nothing
    // follows the colon.
    EXPECT_EQ(err, "ZARN Information: \n");
}

TEST(Session, BeginZdbsSpeaksTheOldFormAndChecksTheServersVersionText) {
    struct Case {
        Bytes text;
        int32_t rc;
        const char* entry;
    } cases[] = {
        {"server V1.0.3 ready", -4,
         "Client and server versions mismatched (Client/Server) : 2.0-0250/1.0.3 "
         "ready\tBeginZdbs\t.\\zarnzdb\\Czdbpriv"},
        {"server V2.1", 5, nullptr},
    };
    for (const auto& k : cases) {
        // Opcode 101 begins the old session and 102 ends it; the reply's text carries the server
        // version after its V.
        ScriptedPeer p({Answer(Reply(101, 5, k.text)), Ok(102)});
        CERRSTACK* stack = ErrStackCreate("t", "", "", "");
        {
            CommsBlock block{};
            block.errorStack = stack;
            snprintf(block.host, sizeof block.host, "127.0.0.1");
            snprintf(block.service, sizeof block.service, "%s", p.service().c_str());
            block.readTimeout = block.writeTimeout = 30;
            Comms comms(block);
            CZDB session(comms, uint8_t(3));
            // Server version 1.0.3 is refused with -4; 2.1 passes, and the constructor keeps the
            // reply's own code 5.
            EXPECT_EQ(session.LastRc(), k.rc) << k.text;
            EXPECT_TRUE(session.OldServer());
        }
        char buf[256] = "";
        ErrStackPop(stack, buf, sizeof buf);
        // With no refusal the stack is empty and ErrStackPop leaves buf as the empty string.
        EXPECT_STREQ(buf, k.entry ? k.entry : "") << k.text;
        ErrStackDestroy(stack);
        p.Finish();
        ASSERT_EQ(p.received().size(), 2u);
        Bytes begin;
        U8(begin, 'T');
        U16(begin, 101);
        // The begin request carries the mode byte given to the constructor, then the old version
        // text and an empty text.
        U8(begin, 3);
        Str(begin, "2.0-0250");
        Str(begin, "");
        EXPECT_EQ(Hex(p.received()[0]), Hex(begin));
        Bytes end;
        U8(end, 'T');
        U16(end, 102);
        // The end request carries a single zero byte after its opcode.
        U8(end, 0);
        EXPECT_EQ(Hex(p.received()[1]), Hex(end));
    }
}

// ------------------------------------------------------------------------------------------------ export

Bytes ExportReply(const Bytes& data, const Bytes& text, uint32_t status, const Bytes& message,
                  uint32_t block = 1) {
    // Layout of an export reply as the client reads it: three words, the data and the text as long
    // blocks, the block number, the status and the message.
    Bytes out;
    U32(out, 7);
    U32(out, 8);
    U32(out, 9);
    Long(out, data);
    Long(out, text);
    U32(out, block);
    U32(out, status);
    Str(out, message);
    return out;
}

TEST(Session, ExportSendsTheTextWithOneTerminatorWhateverLengthWasCounted) {
    // Two semicolons bring the statement to exactly 20 characters, which the next line checks.
    const std::string stmt = "SELECT * FROM T1 X;;"; // 20 characters
    ASSERT_EQ(stmt.size(), 20u);
    struct Case {
        int32_t length;
        Bytes sent;
    } cases[] = {{21, stmt + '\0'}, {20, stmt + '\0'}, {5, stmt.substr(0, 5) + '\0'}, {0, Bytes(1, '\0')}};
    for (const auto& k : cases) {
        ScriptedPeer p({Ok(110), Answer(Reply(1007, 1, "", ExportReply("", "", 1, ""))), Ok(111)});
        Client c(p.service());
        ASSERT_EQ(c.Start(), 1);
        ExportBlock b{};
        snprintf(b.function, sizeof b.function, "execsql");
        std::string buf = stmt;
        b.text = buf.data();
        b.textLength = k.length;
        b.zdb_options = 36;
        b.block = 1;
        EXPECT_EQ(ZdbExport(c.h, &b), 1);
        c.Stop();
        p.Finish();
        // Request 0 is the login, so index 1 is the export request.
        EXPECT_EQ(Hex(p.received()[1]), Hex(ExportRequest("execsql", k.sent, 0, 1))) << k.length;
    }
}

// A reply far longer than one read of the transport arrives whole and in order.
// A reply of many reads arrives whole, in a block of its own with two closing zeros. The session wipes
// every byte of the frame it read and, as the frame's total is known, little more: a frame of up to
// 1 MiB is read into one buffer of its length, a longer one into buffers that double up to its length.
TEST(Session, LongReplyArrivesWholeOverManyReads) {
    const struct {
        size_t size;
        // The ratio bounds the bytes wiped per byte of data: near 1 when one buffer of the frame's
        // length is used, below 2 when buffers double up to the frame's length.
        double mostWiped; // bytes wiped per byte of data, at most
    } cases[] = {{300000, 1.05}, {1300000, 1.9}};
    for (const auto& c : cases) {
        Bytes data;
        // Rows are appended until the data reaches the wanted size, so it ends on a whole row and
        // may run slightly past it.
        for (int i = 0; data.size() < c.size; ++i)
            data += "<Row n=\"" + std::to_string(i) + "\"/>";
        ScriptedPeer p({Ok(110), Answer(Reply(1007, 1, "", ExportReply(data, "", 1, ""))), Ok(111)});
        Client c2(p.service());
        ASSERT_EQ(c2.Start(), 1);
        ExportBlock b{};
        snprintf(b.function, sizeof b.function, "execsql");
        // The wiped-byte counter is global, so only its growth across this one export is measured.
        const uint64_t wipedBefore = ZcCounts().wipedBytes;
        EXPECT_EQ(ZdbExport(c2.h, &b), 1);
        const uint64_t wiped = ZcCounts().wipedBytes - wipedBefore;
        ASSERT_EQ(b.dataLength, int32_t(data.size()));
        EXPECT_TRUE(std::string(reinterpret_cast<char*>(b.data), data.size()) == data);
        // The data block is followed by two zero bytes that do not count in dataLength.
        EXPECT_EQ(b.data[data.size()], 0);
        EXPECT_EQ(b.data[data.size() + 1], 0);
        EXPECT_GE(wiped, data.size());
        EXPECT_LE(double(wiped), c.mostWiped * double(data.size())) << c.size;
        // The data block is allocated for the caller, who frees it with free.
        free(b.data);
        c2.Stop();
        p.Finish();
    }
}

TEST(Session, ExportReplyFillsTheRecordWithHeapBlocks) {
    ScriptedPeer p(
        {Ok(110),
         Answer(Reply(1007, 3, "",
                      ExportReply("<ResultSet/>", std::string("TEXT\nUTF-8", 10) + '\0', 3, "more", 2))),
         Answer(Reply(1007, 1, "", ExportReply("", "", 1, ""))), Ok(111)});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    ExportBlock b{};
    snprintf(b.function, sizeof b.function, "execsql");
    char stmt[] = "SELECT 1";
    b.text = stmt;
    b.textLength = 8;
    b.zdb_options = 36;
    b.block = 1;
    b.blockSize = 10;
    // The call returns the reply's code 3, so the caller can tell more blocks follow.
    EXPECT_EQ(ZdbExport(c.h, &b), 3);
    EXPECT_EQ(b.word1, 7u);
    EXPECT_EQ(b.word3, 9u);
    EXPECT_EQ(b.dataLength, 12);
    ASSERT_NE(b.data, nullptr);
    // Fourteen bytes are compared, the twelve data bytes and the two closing zeros.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 14), std::string("<ResultSet/>\0\0", 14));
    EXPECT_EQ(b.textLength, 10);
    // The reply's text replaces the caller's statement pointer with a new heap block, and the
    // caller must free it.
    ASSERT_NE(b.text, stmt);
    EXPECT_EQ(std::string(b.text), "TEXT\nUTF-8");
    EXPECT_EQ(b.block, 2u);
    EXPECT_EQ(b.status, 3u);
    EXPECT_STREQ(b.message, "more");
    // blockSize is not taken from the reply; it keeps the caller's 10.
    EXPECT_EQ(b.blockSize, 10u);
    free(b.data);
    free(b.text);
    // A reply without data or text leaves the caller's own pointers in place.
    uint8_t mine[4] = {1, 2, 3, 4};
    // The caller's own buffers are put back to show that an empty reply neither frees nor replaces
    // them; only the lengths drop to zero.
    b.data = mine;
    b.dataLength = 4;
    b.text = stmt;
    b.textLength = 8;
    EXPECT_EQ(ZdbExport(c.h, &b), 1);
    EXPECT_EQ(b.data, mine);
    EXPECT_EQ(b.dataLength, 0);
    EXPECT_EQ(b.text, stmt);
    EXPECT_EQ(b.textLength, 0);
    EXPECT_STREQ(b.message, "");
}

TEST(Session, BusySessionRefusesWithoutSendingOrPushing) {
    ScriptedPeer p({Ok(110), Ok(111)});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    // SetBusy marks the session as already inside a call, so the following calls are refused on
    // the client side.
    c.h->SetBusy(true);
    ExportBlock b{};
    b.word1 = b.word2 = b.word3 = 5;
    b.status = 5;
    b.block = 5;
    snprintf(b.message, sizeof b.message, "old");
    snprintf(b.function, sizeof b.function, "execsql");
    EXPECT_EQ(ZdbExport(c.h, &b), ZDB_RC_BUSY);
    // Even refused, the export clears the caller's words, status, block and message before
    // returning.
    EXPECT_EQ(b.word1 + b.word2 + b.word3 + b.status + b.block, 0u);
    EXPECT_STREQ(b.message, "");
    uint32_t id = 77;
    EXPECT_EQ(ZdbLoadZud(c.h, "execsql", &id), ZDB_RC_BUSY);
    EXPECT_EQ(id, 77u);
    // Version texts cannot be had without a reply.
    char t1[8] = "x", t2[8] = "x", cv[16] = "";
    // With no reply the server texts stay as they are, but the client's own version text is still
    // filled in, and the call returns -2 and pushes an entry.
    EXPECT_EQ(ZdbXVersion(c.h, t1, 8, t2, 8, cv, 16), -2);
    EXPECT_STREQ(cv, "2.3-0250");
    auto e = c.Entries();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], "Invalid message block recieved\tXVersion\t.\\zarnzdb\\CZDBEXT");
    // Busy is cleared again before the client is destroyed and stops the session.
    c.h->SetBusy(false);
}

// ------------------------------------------------------------------------------- faulty replies and breaks

struct Fault {
    const char* name;
    Step reply;
    // Entries expected after the failed export, compared as a whole list.
    std::vector<std::string> entries; // newest first
};

TEST(Session, FaultyRepliesBreakTheSessionWithTheirEntries) {
    const std::string exportErr = "Communication Error\tExport\t.\\zarnzdb\\Czdbkit1";
    const std::string readErr = "Unable to read from communication port\tCallAndListen\t.\\zarnzdb\\Czdbpriv";
    const std::string wsa = "\t.\\Com\\wsa11\\Wsa11com";
    Bytes cut;
    // The frame total promises 20 bytes but only two payload bytes follow before the peer closes.
    U32(cut, 20);
    cut += "T\x03";
    Bytes huge;
    // A total beyond the client's frame limit is refused before any payload is read.
    U32(huge, 0x10000005u);
    Bytes tiny;
    // A total of 4 counts only its own four bytes, leaving a frame with no payload.
    U32(tiny, 4);
    const Fault cases[] = {
        {"wrong opcode", Answer(Reply(1003, 7, "other")), {exportErr}},
        {"unknown kind", Answer(Bytes("X\x01\x02", 3)), {exportErr}},
        {"eof mid-frame",
         SendRaw(cut, true, true),
         {exportErr, readErr, "EOF received from host\trecv" + wsa}},
        {"eof before reply", HangUp(), {exportErr, readErr, "EOF received from host\trecv" + wsa}},
        {"frame above the limit", SendRaw(huge), {exportErr, readErr, "Invalid Packet\tReadNetCon" + wsa}},
        {"frame without payload", SendRaw(tiny), {exportErr, readErr, "Invalid Packet\tReadNetCon" + wsa}},
        {"server's own fatal code", Answer(Reply(1007, -2, "")), {exportErr}},
    };
    for (const auto& f : cases) {
        ScriptedPeer p({Ok(110), f.reply});
        Client c(p.service());
        ASSERT_EQ(c.Start(), 1) << f.name;
        ExportBlock b{};
        snprintf(b.function, sizeof b.function, "execsql");
        EXPECT_EQ(ZdbExport(c.h, &b), -2) << f.name;
        EXPECT_TRUE(c.h->Broken()) << f.name;
        // A failed export leaves no data in the caller's block.
        EXPECT_EQ(b.dataLength, 0) << f.name;
        EXPECT_EQ(c.Entries(), f.entries) << f.name;
        // A broken session answers -2 at once and sends nothing more, not even the logoff.
        uint32_t id = 0;
        EXPECT_EQ(ZdbLoadZud(c.h, "execsql", &id), -2);
        EXPECT_EQ(c.Entries(),
                  std::vector<std::string>{"Communication Error\tLoadZUD\t.\\zarnzdb\\Czdbkit2"});
        c.Stop();
        p.Finish();
        // The peer saw only the login and the export request: the broken session sends no logoff
        // on Stop.
        EXPECT_EQ(p.received().size(), 2u) << f.name;
    }
}

TEST(Session, WrongOpcodeKeepsTheReplysCodeAndText) {
    ScriptedPeer p({Ok(110), Answer(Reply(1003, 7, "other"))});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    ExportBlock b{};
    EXPECT_EQ(ZdbExport(c.h, &b), -2);
    // Even though the call failed, the session keeps the mismatched reply's code and text for the
    // caller to read.
    EXPECT_EQ(c.h->LastRc(), 7);
    EXPECT_STREQ(c.h->LastText().c_str(), "other");
}

TEST(Session, NotificationKindAnswersTheNotificationCode) {
    // Kind N marks a notification; its code becomes ZDB_RC_NOTIFY and the session stays usable.
    ScriptedPeer p({Ok(110), Answer(Reply(4001, 1, "", "", 'N')), Ok(111)});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    uint32_t id = 0;
    EXPECT_EQ(ZdbLoadZud(c.h, "execsql", &id), ZDB_RC_NOTIFY);
    EXPECT_FALSE(c.h->Broken());
}

TEST(Session, ReadTimeOutFailsTheCallWithTheWaitsEntries) {
    ScriptedPeer p({Ok(110), Ignore()});
    Client c(p.service(), 1);
    ASSERT_EQ(c.Start(), 1);
    // Entries left by the start are popped first, so only the export's entries remain to compare.
    c.Entries();
    ExportBlock b{};
    EXPECT_EQ(ZdbExport(c.h, &b), -2);
    const std::string wsa = "\t.\\Com\\wsa11\\Wsa11com";
    // Four entries, newest first, from the export down to the select wait that timed out.
    EXPECT_EQ(c.Entries(), (std::vector<std::string>{
                               "Communication Error\tExport\t.\\zarnzdb\\Czdbkit1",
                               "Unable to read from communication port\tCallAndListen\t.\\zarnzdb\\Czdbpriv",
                               "unable to read from communication port\tSelectNetCon" + wsa,
                               "Connection timed out\tselect" + wsa,
                           }));
}

// The time-out bounds a whole exchange: a reply that keeps coming one byte at a time, each well within
// the time-out, still fails once the time-out has passed since the request went out. ZdbSetTimeout changes
// it for the exchanges that follow.
TEST(Session, DrippedReplyIsBoundedByOneDeadlinePerExchange) {
    struct Case {
        uint32_t blockTimeout;
        uint32_t setTimeout; // 0: the start block's stays
    };
    // The first case keeps a two-second start block; the second starts with 30 and lowers the
    // time-out to 1 with ZdbSetTimeout.
    for (const Case& t : {Case{2, 0}, Case{30, 1}}) {
        // The scripted peer sends the reply in pieces with 300 between them, so the whole reply
        // would take far longer than either time-out.
        ScriptedPeer p({Ok(110), DripAnswer(Reply(1007, 1, "", Bytes(64, 'x')), 300)});
        Client c(p.service(), t.blockTimeout);
        ASSERT_EQ(c.Start(), 1);
        if (t.setTimeout != 0) {
            EXPECT_EQ(ZdbSetTimeout(c.h, t.setTimeout), 1);
        }
        c.Entries();
        ExportBlock b{};
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(ZdbExport(c.h, &b), -2);
        const auto took = std::chrono::steady_clock::now() - begun;
        const uint32_t bound = t.setTimeout != 0 ? t.setTimeout : t.blockTimeout;
        // The 50 ms below the bound leaves room for clock rounding; the exchange must not end much
        // before its deadline.
        EXPECT_GE(took, std::chrono::seconds(bound) - std::chrono::milliseconds(50));
        // Far above what a busy machine adds to one deadline, below the drip's whole length (about 24 s),
        // which a deadline per piece of the reply would let run.
        EXPECT_LT(took, std::chrono::seconds(bound) + std::chrono::seconds(8));
        const auto e = c.Entries();
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e.back(), "Connection timed out\tselect\t.\\Com\\wsa11\\Wsa11com");
        EXPECT_TRUE(c.h->Broken());
        // The failed export may leave heap blocks in b, so both are freed; free on a null pointer
        // does nothing.
        free(b.data);
        free(b.text);
    }
    // Setting the time-out needs a handle; a null handle gives 0.
    EXPECT_EQ(ZdbSetTimeout(nullptr, 5), 0);
}

TEST(Session, NegativeTimeOutFailsEveryTransfer) {
    // 40000 taken as a signed 16-bit wait is negative: refused at once.
    ScriptedPeer p({Ok(110)});
    Client c(p.service());
    // Only the write time-out is set too high; the start fails on its first send.
    c.block.writeTimeout = 40000;
    EXPECT_EQ(c.Start(), -2);
    auto e = c.Entries();
    ASSERT_GE(e.size(), 3u);
    // The two oldest entries come from the transport: the failed select and the write it was
    // waiting for.
    EXPECT_EQ(e[e.size() - 1], "Unknown error\tselect\t.\\Com\\wsa11\\Wsa11com");
    EXPECT_EQ(e[e.size() - 2],
              "unable to write to communication port\tSelectNetCon\t.\\Com\\wsa11\\Wsa11com");
}

TEST(Session, OverlongTextValueIsRefusedAndTheSessionStaysUsable) {
    // The scripted reply to LoadZud carries four bytes that become the module id checked further
    // down.
    ScriptedPeer p({Ok(110), Ok(1003, Bytes("\x2A\x00\x00\x00", 4)), Ok(111)});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    std::string big(70000, 'n');
    uint32_t id = 5;
    // The 70000-byte name is over the 65535-byte limit for text values, so it is refused before
    // anything is sent and id is left as it was.
    EXPECT_EQ(ZdbLoadZud(c.h, big.c_str(), &id), ZDB_RC_ITEM_TOO_LONG);
    EXPECT_EQ(id, 5u);
    EXPECT_FALSE(c.h->Broken());
    char text[128];
    // The refusal code has its text on the client; no exchange is needed for it.
    EXPECT_EQ(ZdbMessage(c.h, uint32_t(ZDB_RC_ITEM_TOO_LONG), text, sizeof text), 1);
    EXPECT_STREQ(text, "Request refused: a text value is longer than 65535 bytes");
    EXPECT_EQ(ZdbLoadZud(c.h, "execsql", &id), 1);
    EXPECT_EQ(id, 42u);
    c.Stop();
    p.Finish();
    // Only the login, the second LoadZud and the logoff reached the peer.
    EXPECT_EQ(p.received().size(), 3u);
}

TEST(Session, OverlongUserNameIsRefusedBeforeTheLogin) {
    ScriptedPeer p({Ok(111)});
    Client c(p.service());
    std::string big(70000, 'u');
    // The overlong user name fails before the login request is sent, and no handle is given out.
    EXPECT_EQ(c.Start(big.c_str(), "pw", 0), ZDB_RC_ITEM_TOO_LONG);
    EXPECT_EQ(c.h, nullptr);
    EXPECT_EQ(c.Entries(), std::vector<std::string>{
                               "Request refused: a text value is longer than 65535 bytes\t\tZARNkernel"});
    p.Finish();
    ASSERT_EQ(p.received().size(), 1u);
    // The connection is made and its logoff is still sent, although no login went out.
    EXPECT_EQ(Hex(p.received()[0]), Hex(StopRequest()));
}

// ------------------------------------------------------------------------------- module, message, version

TEST(Session, LoadZudMessageAndXVersionExchanges) {
    Bytes versions;
    Str(versions, "zdbsd 1.0");
    Str(versions, "kernel 3.4-0");
    // Replies in order: the start, LoadZud, the message text for -40, the refused LoadZud, the
    // version texts and the logoff.
    ScriptedPeer p({Ok(110), Ok(1003, Bytes("\x07\x00\x00\x00", 4)),
                    Answer(Reply(104, 1, "",
                                 Bytes("\x05\x00"
                                       "hello",
                                       7))),
                    Answer(Reply(1003, 2106, "Extension not found")), Answer(Reply(3010, 1, "", versions)),
                    Ok(111)});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    uint32_t id = 0;
    EXPECT_EQ(ZdbLoadZud(c.h, "execsql", &id), 1);
    EXPECT_EQ(id, 7u);
    char text[16];
    // Codes 0 to 3 have no text and need no exchange.
    EXPECT_EQ(ZdbMessage(c.h, 3, text, sizeof text), 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ZdbMessage(c.h, uint32_t(-40), text, sizeof text), 1);
    EXPECT_STREQ(text, "hello");
    // The code of the last reply answers with that reply's text, without an exchange.
    id = 0;
    EXPECT_EQ(ZdbLoadZud(c.h, "nothing", &id), 2106);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(ZdbMessage(c.h, 2106, text, sizeof text), 1);
    // The text is cut to fit the 16-byte buffer: 15 characters and a terminator.
    EXPECT_STREQ(text, "Extension not f");
    char t1[32], t2[8], cv[4];
    // Each text is cut to its buffer less one byte: t2 keeps "kernel " and cv keeps "2.3" from the
    // client version 2.3-0250.
    EXPECT_EQ(ZdbXVersion(c.h, t1, sizeof t1, t2, sizeof t2, cv, sizeof cv), 1);
    EXPECT_STREQ(t1, "zdbsd 1.0");
    EXPECT_STREQ(t2, "kernel ");
    EXPECT_STREQ(cv, "2.3");
    c.Stop();
    p.Finish();
    // Six requests: the ZdbMessage calls for 3 and 2106 sent none.
    ASSERT_EQ(p.received().size(), 6u);
    EXPECT_EQ(Hex(p.received()[1]), Hex(Bytes("T\xEB\x03\x07\x00"
                                              "execsql",
                                              12)));
    EXPECT_EQ(Hex(p.received()[2]), Hex(Bytes("T\x68\x00\x28\x00\x00\x00", 7)));
    // The version request carries only its kind and opcode, no items.
    EXPECT_EQ(Hex(p.received()[4]), Hex(Bytes("T\xC2\x0B", 3)));
}

TEST(Session, XVersionNeedsEightBytesOfOutValues) {
    Bytes shortOut;
    // A length-prefixed "abc" is five bytes, less than the eight the version reply must hold.
    Str(shortOut, "abc"); // 5 bytes
    ScriptedPeer p({Ok(110), Answer(Reply(3010, 1, "", shortOut)), Ok(111)});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    char t1[8] = "", t2[8] = "", cv[16] = "";
    EXPECT_EQ(ZdbXVersion(c.h, t1, 8, t2, 8, cv, 16), -2);
    // The reply is refused, but the client version text is still written into cv.
    EXPECT_STREQ(cv, "2.3-0250");
    EXPECT_EQ(c.Entries(),
              std::vector<std::string>{"Invalid message block recieved\tXVersion\t.\\zarnzdb\\CZDBEXT"});
}

// ------------------------------------------------------------------------------------------ handles

TEST(Session, InvalidAndClosedHandlesAnswerZero) {
    ScriptedPeer p({Ok(110), Ok(111)});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    HZDB closed = c.h;
    c.Stop();
    int bogus[64] = {};
    // Each pass uses a null handle, memory that was never a session, and a handle already stopped.
    for (HZDB h : {HZDB(nullptr), reinterpret_cast<HZDB>(bogus), closed}) {
        ExportBlock b{};
        uint32_t id = 3;
        char buf[40];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(ZdbExport(h, &b), 0);
        EXPECT_EQ(ZdbLoadZud(h, "execsql", &id), 0);
        EXPECT_EQ(id, 3u);
        EXPECT_EQ(ZdbXVersion(h, buf, 8, buf, 8, buf, 8), 0);
        // The output buffers keep their filler bytes: nothing was written for an invalid handle.
        EXPECT_EQ(buf[0], '#');
        EXPECT_EQ(ZdbMessage(h, 5, buf, sizeof buf), 0);
        EXPECT_EQ(buf[0], '#');
        EXPECT_EQ(ZdbMessage(h, 26114, buf, 10), 0);
        // Code 26114 has a client-side text, so it is cut into the 10-byte buffer even for an
        // invalid handle while the call still returns 0.
        EXPECT_STREQ(buf, "Too many ");
        // Nothing past the buffer's ten bytes is touched.
        EXPECT_EQ(buf[10], '#');
        EXPECT_EQ(ZdbStopZarn(h, 0), 0);
    }
    CommsBlock block{};
    // A null place for the new handle refuses the start with 0.
    EXPECT_EQ(ZdbStartZarn(nullptr, &block, "u", "p", 9, 0), 0);
}

// ------------------------------------------------------------------------------------ deferred requests

TEST(Session, DeferredRequestsGoOutBeforeTheNextCallAndTheirRepliesAreIgnored) {
    // The replies to the deferred requests carry code 2 and -9; neither is reported, and the
    // session stays usable.
    ScriptedPeer p({Ok(110), Answer(Reply(702, 2, "ignored")), Answer(Reply(231, -9, "")),
                    Ok(1003, Bytes(4, '\1')), Ok(111)});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    CPACKET a, b;
    a << uint32_t(1);
    b << uint32_t(2);
    // A deferred request is only queued here; it is sent in front of the next ordinary call.
    EXPECT_EQ(c.h->CallDeferred('T', 702, a), 1);
    EXPECT_EQ(c.h->CallDeferred('T', 231, b), 1);
    EXPECT_EQ(c.h->DeferredCount(), 2u);
    uint32_t id = 0;
    EXPECT_EQ(ZdbLoadZud(c.h, "x", &id), 1);
    // Four bytes of value 1 give the id 0x01010101.
    EXPECT_EQ(id, 0x01010101u);
    // The queue is empty once it has been sent.
    EXPECT_EQ(c.h->DeferredCount(), 0u);
    c.Stop();
    p.Finish();
    ASSERT_EQ(p.received().size(), 5u);
    // The deferred requests arrive in the order they were queued, before the LoadZud request.
    EXPECT_EQ(Hex(p.received()[1]), Hex(Bytes("T\xBE\x02\x01\x00\x00\x00", 7)));
    EXPECT_EQ(Hex(p.received()[2]), Hex(Bytes("T\xE7\x00\x02\x00\x00\x00", 7)));
}

TEST(Session, FailedFlushBreaksTheSessionAndKeepsTheUnsentRest) {
    // The peer answers the first deferred request and then hangs up, so reading the second reply
    // fails.
    ScriptedPeer p({Ok(110), Answer(Reply(702, 1, "")), HangUp()});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    for (uint32_t i = 0; i < 3; ++i) {
        CPACKET d;
        d << i;
        c.h->CallDeferred('T', 702, d);
    }
    uint32_t id = 0;
    EXPECT_EQ(ZdbLoadZud(c.h, "x", &id), -2);
    EXPECT_TRUE(c.h->Broken());
    // The first two requests left the queue; the third, never sent, stays in it.
    EXPECT_EQ(c.h->DeferredCount(), 1u);
    auto e = c.Entries();
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[0], "Communication Error\tLoadZUD\t.\\zarnzdb\\Czdbkit2");
    EXPECT_EQ(e[1], "Unable to read from communication port\tCallAndListen\t.\\zarnzdb\\Czdbpriv");
    c.Stop();
    p.Finish();
    // Three requests in all: the login and the first two deferred ones.
    EXPECT_EQ(p.received().size(), 3u); // login and two deferred requests, never the call itself
}

// ------------------------------------------------------------------------------------ callbacks and parts

TEST(Session, BreakCheckAndDefaultNotification) {
    ScriptedPeer p({Ok(110), Ok(111)});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    // With no callback set, the break check answers 1 whatever the value passed.
    EXPECT_EQ(c.h->CheckBreak(4), 1);
    c.h->SetBreakCallback(
        [](int16_t q, void* ctx) -> int16_t { return int16_t(q + *static_cast<int*>(ctx)); });
    int ctx = 10;
    EXPECT_EQ(c.h->SetComforterContext(&ctx), 1);
    EXPECT_EQ(c.h->CheckBreak(5), 15);
    char* answer = nullptr;
    // The default notification answer is allocated for the caller and must be released with free.
    EXPECT_EQ(CZDB::DefaultNotify(nullptr, "<x/>", 4, &answer), 1);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "<NOTIFY_RES OP=\"CONTINUE\"/>");
    free(answer);
    // An empty source is recorded as "?".
    c.h->PushError(CSTRING(""), CSTRING("f"), CSTRING("t"));
    EXPECT_EQ(c.Entries(), std::vector<std::string>{"t\tf\t?"});
}

TEST(Session, ReplyParsingOfKinds) {
    ScriptedPeer p({Ok(110), Ok(111)});
    Client c(p.service());
    ASSERT_EQ(c.Start(), 1);
    CPACKET empty;
    // An empty reply cannot be parsed and gives -2, leaving the last text empty.
    EXPECT_EQ(c.h->ParseReply(empty, 104), -2);
    EXPECT_STREQ(c.h->LastText().c_str(), "");
    Bytes n = Reply(9, 5, "note", "", 'N');
    CPACKET note(n.data(), n.size());
    // A notification reply gives ZDB_RC_NOTIFY and keeps its code 5 as the last code.
    EXPECT_EQ(c.h->ParseReply(note, 104), ZDB_RC_NOTIFY);
    EXPECT_EQ(c.h->LastRc(), 5);
    CPACKET header;
    EXPECT_EQ(c.h->BuildHeader(header, 'X', 104), -2);
    // Kind X is refused with -2, and the header is left one byte long.
    EXPECT_EQ(header.Length(), 1u);
}

TEST(Session, BlockTextsWithoutTerminatorAreReadWithinTheirFields) {
    CommsBlock block{};
    // Both fields are filled to their full width with no terminator.
    std::memset(block.clientInfo, 'c', sizeof block.clientInfo);
    std::memset(block.host, 'h', sizeof block.host);
    Comms comms(block);
    // Each text is read up to the field's size and no further.
    EXPECT_EQ(comms.clientInfo.Length(), sizeof block.clientInfo);
    EXPECT_EQ(comms.host.Length(), sizeof block.host);
    CommsBlock zero{};
    Comms empty(zero);
    // An all-zero block gives empty texts.
    EXPECT_STREQ(empty.host.c_str(), "");
    EXPECT_STREQ(empty.service.c_str(), "");
}

TEST(Session, ClientInfoOfFullWidthIsSentWhole) {
    ScriptedPeer p({Ok(110), Ok(111)});
    Client c(p.service());
    // The client info is filled with 133 bytes and no terminator.
    std::memset(c.block.clientInfo, 'i', 133);
    ASSERT_EQ(c.Start(), 1);
    c.Stop();
    p.Finish();
    const Bytes& req = p.received()[0];
    // The login carries the client info whole: its two-byte length followed by all 133 bytes.
    EXPECT_NE(req.find(Bytes("\x85\x00", 2) + std::string(133, 'i')), std::string::npos);
}

} // namespace
