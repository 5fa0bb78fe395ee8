// The server's defences against hostile and heavy clients, with a kernel stand-in: deadlines for the login
// and for a whole frame, the frame size allowed before a login, the server-wide frame budget, requests
// decoded where they were received, borrowed packets, the log throttle and the refused login's log line.
// Deadlines are set short here and waited for with wide margins; nothing depends on how fast a machine is.
#include "Cdata.h"
#include "ZfxLogger.h"
#include "fake_backend.h"
#include "raw_client.h"
#include "temp_log.h"
#include "zdbsframe.h"
#include "zdbsnet.h"
#include "zdbsproto.h"
#include "zdbsthrottle.h"
#include "zscramble.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace peer;
using namespace rawclient;

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A server loop over the fake backend: every accepted connection is served on a thread of its own with the
// given limits, until the object ends.
struct Server {
    ZdbsLimits limits;
    std::atomic<bool> stop{false};
    ZfxFileLogger log;
    std::string logPath;
    int listener = -1;
    int port = 0;
    std::thread acceptor;
    std::mutex mutex;
    std::list<std::thread> connections;
    std::list<FakeBackend> backends;

    explicit Server(const ZdbsLimits& l) : limits(l) {
        logPath = OpenTempLog(log, "zdbslimits");
        std::string error;
        listener = ZdbsOpenListener("127.0.0.1", 0, &port, error);
        acceptor = std::thread([this] {
            for (;;) {
                pollfd p{listener, POLLIN, 0};
                if (stop.load()) return;
                if (poll(&p, 1, 50) <= 0) continue;
                int c = ::accept(listener, nullptr, nullptr);
                if (c < 0) continue;
                std::lock_guard<std::mutex> lock(mutex);
                FakeBackend& backend = backends.emplace_back();
                connections.emplace_back([this, c, &backend] {
                    ZdbsServeConnection(c, "test-peer", backend, &log, false, stop, limits);
                });
            }
        });
    }
    ~Server() {
        stop = true;
        acceptor.join();
        for (auto& t : connections)
            t.join();
        ::close(listener);
        unlink(logPath.c_str());
    }
    std::string LogText() { return ReadFile(logPath); }
};

ZdbsLimits Short(int loginMs, int ioMs) {
    ZdbsLimits l;
    l.loginDeadlineMs = loginMs;
    l.ioTimeoutMs = ioMs;
    return l;
}

// ------------------------------------------------------------------------------------------ deadlines

TEST(ServerLimits, ConnectionWithoutLoginIsClosedAtTheLoginDeadline) {
    Server s(Short(300, 60000));
    Raw silent(s.port);
    const auto start = Clock::now();
    EXPECT_TRUE(silent.ClosedByServer());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kPatienceMs));
    // A client that sends part of a login and stops is cut at the same deadline, not one per read.
    Raw partial(s.port);
    ASSERT_TRUE(partial.Send(Frame(Start("bob", "pw")).substr(0, 10)));
    EXPECT_TRUE(partial.ClosedByServer());
    // A logged-in session may stay idle far past it.
    Raw idle(s.port);
    ASSERT_EQ(idle.Login(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(idle.Send(Frame(Header(803))));
    EXPECT_EQ(Raw::Code(idle.ReadFrame()), 1);
    const std::string log = s.LogText();
    EXPECT_EQ(Count(log, "closed: no login within the login deadline"), 2u) << log;
}

TEST(ServerLimits, DrippingFrameIsCutAtTheFrameDeadline) {
    Server s(Short(60000, 500));
    Raw drip(s.port);
    ASSERT_EQ(drip.Login(), 1);
    // A frame of 1000 bytes, one byte every 50 ms: each read comes well within the time-out, the whole
    // frame would take 50 s.
    Bytes frame;
    U32(frame, 1000);
    ASSERT_TRUE(drip.Send(frame));
    const auto start = Clock::now();
    bool cut = false;
    for (int i = 0; i < 996 && !cut; ++i) {
        if (!drip.Send("x")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pollfd p{drip.fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) cut = drip.ClosedByServer();
    }
    EXPECT_TRUE(cut || drip.ClosedByServer());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kPatienceMs));
    EXPECT_NE(s.LogText().find("closed: frame not complete within the I/O time-out"), std::string::npos);
}

// ------------------------------------------------------------------------------------ frame sizes

TEST(ServerLimits, BeforeALoginOnlyFramesOfALoginsSizeAreRead) {
    Server s(Short(60000, 60000));
    // 65 KiB announced: refused at its total, before the rest is even sent.
    {
        Raw big(s.port);
        Bytes head;
        U32(head, 65u * 1024u);
        ASSERT_TRUE(big.Send(head + Bytes(100, 'T')));
        EXPECT_TRUE(big.ClosedByServer());
        EXPECT_NE(s.LogText().find("closed: frame of 66560 bytes before a login"), std::string::npos);
    }
    // A login of exactly 64 KiB is read; after it the protocol's limit holds.
    Raw c(s.port);
    const Bytes small = Start("bob", "pw");
    const Bytes padded = Start("bob", "pw", std::string(ZDBS_LOGIN_FRAME_MAX - 4 - small.size(), 'i'));
    ASSERT_EQ(padded.size() + 4, ZDBS_LOGIN_FRAME_MAX);
    ASSERT_TRUE(c.Send(Frame(padded)));
    ASSERT_EQ(Raw::Code(c.ReadFrame()), 1);
    ASSERT_TRUE(c.Send(Frame(Export("execsql", Bytes(1u << 20, 'd')))));
    EXPECT_EQ(Raw::Code(c.ReadFrame()), 1);
}

// A connection reads what has come ahead of the frame it reads: frames that arrive together, and frames cut
// anywhere (inside their total too), are each read whole and answered in turn.
TEST(ServerLimits, FramesArrivingTogetherOrCutAnywhereAreEachAnswered) {
    Server s(Short(60000, 60000));
    Raw c(s.port);
    ASSERT_EQ(c.Login(), 1);
    const Bytes small = Frame(Header(803));
    const Bytes large = Frame(Export("execsql", Bytes(20000, 'x'))); // more than is read ahead at once
    ASSERT_TRUE(c.Send(small + large + small));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Raw::Code(c.ReadFrame()), 1) << i;
    const Bytes stream = small + large + small + small;
    for (size_t cut : {size_t(1), size_t(3), small.size() + 2, small.size() + 9000, stream.size() - 5}) {
        ASSERT_TRUE(c.Send(stream.substr(0, cut)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(c.Send(stream.substr(cut)));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Raw::Code(c.ReadFrame()), 1) << "cut at " << cut << ", reply " << i;
    }
}

TEST(ServerLimits, FramesPastTheBudgetAreRefusedAndTheConnectionGoesOn) {
    ZdbsFrameBudget budget(1u << 20);
    ZdbsLimits limits = Short(60000, 60000);
    limits.budget = &budget;
    Server s(limits);
    Raw holder(s.port), other(s.port);
    ASSERT_EQ(holder.Login(), 1);
    ASSERT_EQ(other.Login(), 1);
    // The holder's frame of 700 KiB takes its share at its total and keeps it while it arrives.
    const Bytes held = Frame(Export("execsql", Bytes(700u << 10, 'h')));
    ASSERT_TRUE(holder.Send(held.substr(0, held.size() - 10)));
    const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (budget.InUse() == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(budget.InUse(), held.size() - 4);
    // Another frame of the same size would pass the budget: it is read, dropped and answered.
    ASSERT_TRUE(other.Send(Frame(Export("execsql", Bytes(700u << 10, 'o')))));
    const Bytes refused = other.ReadFrame();
    EXPECT_EQ(Raw::Code(refused), ZDBS_E_NOMEM);
    EXPECT_EQ(Raw::Text(refused), ZDBS_TXT_FRAME_BUDGET);
    EXPECT_EQ(refused.substr(1, 2), Bytes("\xEF\x03", 2)); // the opcode of the request, 1007
    // Both connections go on: the holder's frame is answered, and the other's next request too.
    ASSERT_TRUE(holder.Send(held.substr(held.size() - 10)));
    EXPECT_EQ(Raw::Code(holder.ReadFrame()), 1);
    ASSERT_TRUE(other.Send(Frame(Header(803))));
    EXPECT_EQ(Raw::Code(other.ReadFrame()), 1);
    ASSERT_TRUE(other.Send(Frame(Export("execsql", Bytes(700u << 10, 'o')))));
    EXPECT_EQ(Raw::Code(other.ReadFrame()), 1);
    EXPECT_EQ(budget.InUse(), 0u);
    EXPECT_NE(s.LogText().find("refused: the frame budget is used up"), std::string::npos);
}

// A frame larger than the whole budget can never be served: it is refused for good (as a reply too large
// for the replies' budget is), not as one to try again later, and the connection goes on.
TEST(ServerLimits, FramesLargerThanTheWholeBudgetAreRefusedForGood) {
    ZdbsFrameBudget budget(1u << 20);
    ZdbsLimits limits = Short(60000, 60000);
    limits.budget = &budget;
    Server s(limits);
    Raw c(s.port);
    ASSERT_EQ(c.Login(), 1);
    struct Case {
        size_t data;  // bytes of input data
        int32_t code; // the answer's code
    };
    // The bytes around the data: with this much data the frame's payload is the whole budget.
    const size_t whole = (1u << 20) - (Frame(Export("execsql", "")).size() - 4);
    const Case cases[] = {{whole, 1}, {whole + 1, ZDBS_E_LENGTH}, {1200u << 10, ZDBS_E_LENGTH}};
    for (const Case& k : cases) {
        const Bytes frame = Frame(Export("execsql", Bytes(k.data, 'x')));
        ASSERT_TRUE(c.Send(frame));
        const Bytes answer = c.ReadFrame();
        EXPECT_EQ(Raw::Code(answer), k.code) << k.data << ": frame of " << frame.size();
        if (k.code == ZDBS_E_LENGTH) {
            EXPECT_EQ(Raw::Text(answer), ZDBS_TXT_FRAME_TOO_LARGE);
            EXPECT_EQ(answer.substr(1, 2), Bytes("\xEF\x03", 2));
        }
    }
    ASSERT_TRUE(c.Send(Frame(Header(803))));
    EXPECT_EQ(Raw::Code(c.ReadFrame()), 1);
    EXPECT_EQ(budget.InUse(), 0u);
    EXPECT_NE(s.LogText().find("refused: larger than the frame budget"), std::string::npos);
}

TEST(ServerLimits, BudgetCountsEveryByteAndNeverPassesItsLimit) {
    ZdbsFrameBudget budget(100);
    EXPECT_TRUE(budget.Reserve(60));
    EXPECT_FALSE(budget.Reserve(41));
    EXPECT_TRUE(budget.Reserve(40));
    EXPECT_FALSE(budget.Reserve(1));
    EXPECT_FALSE(budget.Reserve(SIZE_MAX));
    budget.Release(100);
    {
        ZdbsFrame frame;
        EXPECT_EQ(frame.Allocate(101, &budget), ZdbsFrame::Got::Budget);
        EXPECT_EQ(frame.Allocate(100, &budget), ZdbsFrame::Got::Ok);
        EXPECT_EQ(budget.InUse(), 100u);
        // A block given away keeps its share until the frame ends.
        free(frame.TakeBlock());
        EXPECT_EQ(budget.InUse(), 100u);
    }
    EXPECT_EQ(budget.InUse(), 0u);
    EXPECT_GE(ZdbsFrameBudget::DefaultLimit(), size_t(ZDBS_LOGIN_FRAME_MAX));
}

// --------------------------------------------------------------------------------- break queries

// A logged-in raw client whose searches ask after every step (the stand-in's search asks three times).
struct Searcher : Raw {
    explicit Searcher(int port) : Raw(port) {
        EXPECT_EQ(Login(), 1);
        Bytes interval = Header(908);
        U32(interval, 1);
        EXPECT_TRUE(Send(Frame(interval)));
        EXPECT_EQ(Code(ReadFrame()), 1);
    }
    // Sends a search and returns the first reply: a break query.
    Bytes Search() {
        Bytes order = Header(233);
        Str(order, "FIND X");
        EXPECT_TRUE(Send(Frame(order)));
        return ReadFrame();
    }
    bool Answer(uint16_t value, uint16_t opcode = 233, const Bytes& extra = "") {
        Bytes answer = Header(opcode);
        U16(answer, value);
        return Send(Frame(answer + extra));
    }
};

Bytes Query(uint16_t n) {
    Bytes q;
    U8(q, 'T');
    U16(q, 233);
    U32(q, 0x0FFFFFFCu);
    U16(q, 0);
    U16(q, n);
    return q;
}

TEST(ServerBreaks, TheAnswerToABreakQueryIsAFrameLikeAnyOther) {
    Server s(Short(60000, 60000));
    Searcher c(s.port);
    // The questions are numbered; a ping between them is answered as always.
    ASSERT_EQ(Hex(c.Search()), Hex(Query(1)));
    ASSERT_TRUE(c.Send(Frame("P")));
    EXPECT_EQ(Hex(c.ReadFrame()), "50 01 00");
    ASSERT_TRUE(c.Answer(1));
    EXPECT_EQ(Hex(c.ReadFrame()), Hex(Query(2)));
    ASSERT_TRUE(c.Answer(7)); // any answer but 0 goes on
    EXPECT_EQ(Hex(c.ReadFrame()), Hex(Query(3)));
    ASSERT_TRUE(c.Answer(1));
    Bytes done = c.ReadFrame();
    EXPECT_EQ(Raw::Code(done), 1);
    EXPECT_EQ(done.substr(1, 2), Bytes("\xE9\x00", 2));
    // 0 breaks the search off.
    ASSERT_EQ(Hex(c.Search()), Hex(Query(1)));
    ASSERT_TRUE(c.Answer(0));
    EXPECT_EQ(Raw::Code(c.ReadFrame()), 814);
    // Anything but the answer (another opcode, more or fewer bytes, a notification's answer) ends the
    // search that waits for it, refused; the connection goes on.
    const Bytes malformed[] = {[] {
                                   Bytes b = Header(234);
                                   U16(b, 1);
                                   return b;
                               }(),
                               [] {
                                   Bytes b = Header(233);
                                   U16(b, 1);
                                   return b + "x";
                               }(),
                               Header(233),
                               [] {
                                   Bytes b;
                                   U8(b, 'N');
                                   U16(b, 233);
                                   U16(b, 1);
                                   return b;
                               }()};
    for (const Bytes& answer : malformed) {
        SCOPED_TRACE(Hex(answer));
        ASSERT_EQ(Hex(c.Search()), Hex(Query(1)));
        ASSERT_TRUE(c.Send(Frame(answer)));
        const Bytes refused = c.ReadFrame();
        EXPECT_EQ(Raw::Code(refused), ZDBS_E_LENGTH);
        EXPECT_EQ(Raw::Text(refused), ZDBS_TXT_MALFORMED);
        EXPECT_EQ(refused.substr(1, 2), Bytes("\xE9\x00", 2));
    }
    ASSERT_TRUE(c.Send(Frame(Header(803))));
    EXPECT_EQ(Raw::Code(c.ReadFrame()), 1);
    EXPECT_EQ(Count(s.LogText(), "malformed answer to a break query from test-peer"), 4u) << s.LogText();
    // A frame of no request group ends the connection, as between requests.
    ASSERT_EQ(Hex(c.Search()), Hex(Query(1)));
    ASSERT_TRUE(c.Send(Frame("X\x01\x02")));
    EXPECT_TRUE(c.ClosedByServer());
}

TEST(ServerBreaks, AnAnswerPastTheBudgetRefusesTheSearchAndTheConnectionGoesOn) {
    ZdbsFrameBudget budget(1024);
    ZdbsLimits limits = Short(60000, 60000);
    limits.budget = &budget;
    Server s(limits);
    Searcher c(s.port);
    ASSERT_EQ(Hex(c.Search()), Hex(Query(1)));
    // The search's own frame holds its share while it runs: an answer of the whole budget (its payload, the
    // group, opcode and value before the bytes, is 1024 bytes) cannot be had now.
    ASSERT_TRUE(c.Answer(1, 233, Bytes(1024 - 5, 'a')));
    const Bytes refused = c.ReadFrame();
    EXPECT_EQ(Raw::Code(refused), ZDBS_E_NOMEM);
    EXPECT_EQ(Raw::Text(refused), ZDBS_TXT_FRAME_BUDGET);
    EXPECT_EQ(refused.substr(1, 2), Bytes("\xE9\x00", 2));
    ASSERT_EQ(Hex(c.Search()), Hex(Query(1)));
    ASSERT_TRUE(c.Answer(1));
    EXPECT_EQ(Hex(c.ReadFrame()), Hex(Query(2)));
    ASSERT_TRUE(c.Answer(0));
    EXPECT_EQ(Raw::Code(c.ReadFrame()), 814);
    const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (budget.InUse() != 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(budget.InUse(), 0u);
    EXPECT_NE(s.LogText().find("refused: the frame budget is used up"), std::string::npos);
}

TEST(ServerBreaks, AnAnswerThatDoesNotComeOrStopsHalfWayEndsTheConnection) {
    Server s(Short(60000, 300));
    {
        Searcher silent(s.port);
        ASSERT_EQ(Hex(silent.Search()), Hex(Query(1)));
        EXPECT_TRUE(silent.ClosedByServer());
    }
    {
        Searcher partial(s.port);
        ASSERT_EQ(Hex(partial.Search()), Hex(Query(1)));
        Bytes head;
        U32(head, 9);
        ASSERT_TRUE(partial.Send(head + "T"));
        EXPECT_TRUE(partial.ClosedByServer());
    }
    const std::string log = s.LogText();
    EXPECT_EQ(Count(log, "closed: no answer to a break query within the I/O time-out"), 1u) << log;
    EXPECT_EQ(Count(log, "closed: frame not complete within the I/O time-out"), 1u) << log;
}

// ------------------------------------------------------------------------------ decoding in place

TEST(ServerDecoder, RequestIsDecodedWhereItWasReceived) {
    for (const char* fn : {"execsql", "sqlsetobject"}) {
        FakeBackend b;
        ZdbsSession s(b, nullptr, "peer");
        bool close = false;
        const Bytes login = Start("bob", "pw");
        s.Handle(login.data(), login.size(), close);
        ASSERT_TRUE(s.LoggedIn());
        const Bytes request = Export(fn, "the value", Bytes("TABLE=T\nCOLUMN=C\n") + '\0');
        ZdbsFrame frame;
        ASSERT_TRUE(frame.Assign(request.data(), request.size()));
        const uint8_t* block = frame.Data();
        CPACKET reply = s.Handle(frame, close);
        EXPECT_EQ(Raw::Code(Bytes(reply.Data(), reply.Length())), 1) << fn;
        EXPECT_EQ(b.text, "TABLE=T\nCOLUMN=C\n") << fn;
        if (std::string(fn) == "sqlsetobject") {
            // The data left with the frame's block itself, moved to its start.
            EXPECT_EQ(b.inputData, "the value");
            EXPECT_EQ(b.dataAt, static_cast<const void*>(block));
            EXPECT_EQ(frame.Size(), 0u);
        } else {
            // The text was handed on where it lay in the frame.
            EXPECT_GE(b.textAt, static_cast<const void*>(block)) << fn;
            EXPECT_LT(b.textAt, static_cast<const void*>(block + request.size())) << fn;
            EXPECT_EQ(frame.Size(), request.size());
        }
    }
}

TEST(Items, BorrowedPacketReadsInPlaceAndCopiesOnlyToWrite) {
    Bytes source;
    U32(source, 7);
    Long(source, "long item");
    Str(source, "str");
    U32(source, 99); // a long item that claims more than is left
    CPACKET p = CPACKET::Borrow(source.data(), source.size());
    EXPECT_EQ(p.Data(), source.data());
    uint32_t v = 0;
    p >> v;
    EXPECT_EQ(v, 7u);
    const char* at = nullptr;
    EXPECT_EQ(p.ReadLongInPlace(&at), 9u);
    EXPECT_EQ(at, source.data() + 8);
    EXPECT_EQ(std::string(at, 9), "long item");
    CSTRING str;
    p >> str;
    EXPECT_STREQ(str.c_str(), "str");
    EXPECT_EQ(p.ReadLongInPlace(&at), 0u);
    EXPECT_STREQ(at, "");
    EXPECT_EQ(p.Length(), 0u);
    // Writing copies first: the borrowed bytes never change.
    const Bytes before = source;
    CPACKET w = CPACKET::Borrow(source.data(), source.size());
    w << uint8_t(1);
    w.MutableData()[0] = 'Z';
    EXPECT_EQ(source, before);
    EXPECT_EQ(w.Length(), source.size() + 1);
    CPACKET copy(w);
    EXPECT_EQ(copy.Data()[0], 'Z');
}

// ------------------------------------------------------------------------------------------ logging

TEST(ServerLog, ThrottleLetsTheFirstLinesOfAPeriodThroughAndCountsTheRest) {
    std::string path;
    {
        ZfxFileLogger log;
        path = OpenTempLog(log, "zdbsthrottle");
        ZdbsLogThrottle t(&log);
        const auto now = ZdbsLogThrottle::Clock::now();
        t.SetNow(now);
        for (int i = 0; i < ZdbsLogThrottle::kLinesPerPeriod + 5; ++i)
            t.Warning(0, "connection %d refused", i);
        t.Flush(); // the period is not over: nothing more yet
        t.SetNow(now + ZdbsLogThrottle::kPeriod);
        t.Flush();
        t.Warning(0, "connection %s refused", "late");
    }
    const std::string log = ReadFile(path);
    unlink(path.c_str());
    EXPECT_EQ(Count(log, " refused\n"), size_t(ZdbsLogThrottle::kLinesPerPeriod) + 1) << log;
    EXPECT_EQ(Count(log, "connection 20 refused"), 0u);
    EXPECT_EQ(Count(log, "5 more refused or timed-out connections were not logged"), 1u) << log;
    EXPECT_LT(log.find("were not logged"), log.find("connection late refused"));
}

// Refused logins from thousands of addresses, and refused connections beside them, for many periods: a few
// lines a period in all, one summing up the refused logins of every address; a login that succeeds says
// how many refusals its own address had, and a quiet server writes the summary when that login comes.
TEST(ServerLog, AFloodFromManyAddressesWritesAFewLinesAPeriod) {
    constexpr int kPeriods = 4, kAddressesInFlood = 5000;
    std::string path;
    uint64_t before = 0;
    {
        ZfxFileLogger log;
        path = OpenTempLog(log, "zdbsflood");
        ZdbsLogThrottle t(&log);
        auto now = ZdbsLogThrottle::Clock::now();
        t.SetNow(now);
        for (int period = 0; period < kPeriods; ++period) {
            for (int i = 0; i < 3; ++i)
                t.Refused("127.0.0.1:7", "admin");
            for (int i = 0; i < kAddressesInFlood; ++i) {
                const std::string peer =
                    "127." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".9:5";
                t.Refused(peer, "user" + std::to_string(i % 20));
                t.Refused(peer, "admin");
                t.Warning(0, "connection from %s closed: no login within the login deadline", peer.c_str());
            }
            now += ZdbsLogThrottle::kPeriod;
            t.SetNow(now);
            t.Flush();
        }
        before = t.Succeeded("127.0.0.1:8");
        EXPECT_EQ(t.Succeeded("127.0.0.1:9"), 0u) << "a login starts its address's count again";
        t.Flush(true);
    }
    const std::string log = ReadFile(path);
    unlink(path.c_str());
    EXPECT_EQ(before, uint64_t(kPeriods) * 3);
    const size_t lines = Count(log, "\n");
    EXPECT_LE(lines, size_t(kPeriods) * (ZdbsLogThrottle::kLinesPerPeriod + 2)) << log.substr(0, 3000);
    EXPECT_EQ(Count(log, "refused login(s) from more than 4096 addresses, the most (3) from 127.0.0.1, "
                         "user names tried: 'admin', 'user0', 'user1', 'user2', 'user3', 'user4', 'user5', "
                         "'user6' and 3250 more"),
              size_t(kPeriods))
        << log.substr(0, 3000);
    EXPECT_EQ(Count(log, "10003 refused login(s)"), size_t(kPeriods)) << log.substr(0, 3000);
    EXPECT_EQ(Count(log, "4995 more refused or timed-out connections were not logged"), size_t(kPeriods));
}

// A quiet server: the refusals of one address are written when a login from it succeeds.
TEST(ServerLog, RefusalsOfAQuietServerAreWrittenWhenALoginSucceeds) {
    std::string path;
    {
        ZfxFileLogger log;
        path = OpenTempLog(log, "zdbsquiet");
        ZdbsLogThrottle t(&log);
        t.SetNow(ZdbsLogThrottle::Clock::now());
        t.Refused("127.0.0.1:1", "eve");
        t.Refused("127.0.0.1:2", "admin");
        EXPECT_EQ(ReadFile(path), "");
        EXPECT_EQ(t.Succeeded("127.0.0.1:3"), 2u);
        EXPECT_NE(
            ReadFile(path).find("2 refused login(s) from 127.0.0.1, user names tried: 'admin', 'eve'\n"),
            std::string::npos)
            << ReadFile(path);
        t.Flush(true);
    }
    const std::string log = ReadFile(path);
    unlink(path.c_str());
    EXPECT_EQ(Count(log, "\n"), 1u) << log;
}

TEST(ServerLog, RefusedLoginLogsTheNameEscapedAndCutToItsWidth) {
    std::string path;
    {
        ZfxFileLogger log;
        path = OpenTempLog(log, "zdbsloginlog");
        FakeBackend b;
        ZdbsSession s(b, &log, "peer");
        bool close = false;
        const std::string name = "ev\nil\\" + std::string(200, 'n');
        const Bytes request = Start(name, "pw");
        s.Handle(request.data(), request.size(), close);
        EXPECT_FALSE(s.LoggedIn());
    }
    const std::string log = ReadFile(path);
    unlink(path.c_str());
    const std::string shown = "ev\\x0Ail\\x5C" + std::string(57, 'n') + "...";
    EXPECT_NE(log.find("login of user '" + shown + "' from peer refused"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "\n"), 1u) << log;
}

} // namespace
