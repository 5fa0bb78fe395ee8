// End to end: the real zdbsd under hostile and heavy load. Connections that send nothing are closed at the
// login deadline and a new client gets in; floods of slow login frames and of wrong passwords leave a real
// client logging in; refused logins are logged in summary; a stop closes idle clients at once; a frame too
// large for a login is refused before it is read whole; a frame dripping in is cut at the frame deadline; two
// large frames at once under a small frame budget: one is refused with its code and the server's memory stays
// under the budget; a reply past the reply budget is too large; the sessions' page caches stay within their
// shares; 32 clients writing at once lose no acknowledged row. Deadlines are set short through the
// server's options and waited for with wide margins.
#include "api_client.h"
#include "raw_client.h"
#include "zarnzdb.h"
#include "zdbsd_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace rawclient;

namespace {

const char kAdmin[] = "admin";
const char kPassword[] = "load-Secret-7";

using e2e::Count;

// A value of /proc/<pid>/status in kB (VmRSS, VmHWM); -1 when it cannot be read.
long StatusKb(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

struct Client : e2e::ApiClient {
    explicit Client(const std::string& service)
        : ApiClient(service, {.stackName = "load",
                              .transport = "wsa11.dll",
                              .host = "localhost",
                              .readTimeout = 120,
                              .writeTimeout = 120}) {}
    int32_t Login() { return ApiClient::Login(kAdmin, kPassword); }
    // One call; rc, and the reply document in data.
    int32_t Call(const char* function, const std::string& text, std::string* data = nullptr,
                 const std::string& input = "") {
        e2e::ExportReply r = e2e::Export(h, function, text, 1, uint32_t(-1), input);
        if (data && !r.data.empty()) *data = r.data;
        return r.rc;
    }
};

// A server of its own over a fresh home, with the options given.
struct LoadServer : e2e::HomeServer {
    LoadServer() : HomeServer("zdbsload") {}
    bool Start(const std::vector<std::string>& options, const std::vector<std::string>& env = {}) {
        return Load(kAdmin, kPassword) == 0 && HomeServer::Start(options, env);
    }
};

long Ms(Clock::duration d) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The slowest of three logins of a real client to s before any load is put on it: this run's own measure
// of what a login costs on this machine now (a busy machine makes it many times slower than a quiet one).
long QuietLoginMs(LoadServer& s) {
    long slowest = 0;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        Client c(s.server.service());
        if (c.Login() != 1) return -1;
        slowest = std::max(slowest, Ms(Clock::now() - start));
    }
    return slowest;
}

// How long a real client's login may take under a flood, in quiet logins of this run: a fair server has
// the client wait for at most `ahead` password checks or deadlines of the flood (each costs less than a
// quiet login, which is a check and a connection), a client kept out waits until its login time-out (30 s)
// ends it unanswered. The bound is at least 10 s, far above what a busy machine needs, and counts the
// machine's load through the quiet login measured beside it.
long FloodedLoginLimitMs(long quietMs, long ahead = 40) {
    return std::max(10000L, ahead * quietMs);
}

TEST(ServerUnderLoad, SilentConnectionsAreClosedAtTheLoginDeadlineAndANewClientGetsIn) {
    LoadServer s;
    ASSERT_TRUE(s.Start({"--max-connections", "2", "--login-deadline", "1"}));
    // Two clients that send nothing: they wait without taking the places of sessions.
    Raw first(s.server.port()), second(s.server.port());
    ASSERT_GE(first.fd, 0);
    ASSERT_GE(second.fd, 0);
    // While they hang on, a real client keeps trying: it gets in once the deadline has closed them.
    int32_t rc = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (Clock::now() < end) {
        Client c(s.server.service());
        rc = c.Login();
        if (rc == 1) break;
        EXPECT_EQ(rc, 26114); // the server is full, for now
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(first.ClosedByServer());
    EXPECT_TRUE(second.ClosedByServer());
    const std::string log = s.Log();
    EXPECT_EQ(Count(log, "closed: no login within the login deadline"), 2u) << log;
}

TEST(ServerUnderLoad, FailedLoginsAreAnsweredLaterEachTimeAndAFloodStaysSmall) {
    constexpr int kDelayMs = 100, kFlooders = 32, kFloodMs = 3000;
    constexpr long kMarginMiB = 40;
    LoadServer s;
    ASSERT_TRUE(s.Start(
        {"--max-connections", "40", "--login-failures", "3", "--login-delay", std::to_string(kDelayMs)},
        {"ZDBS_LOGIN_HASHES=2"}));
    // On one connection: each refusal later than the one before, then the connection is closed.
    {
        Raw guesser(s.server.port());
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto start = Clock::now();
            EXPECT_EQ(guesser.Login(kAdmin, "wrong-" + std::to_string(attempt)), 502) << attempt;
            EXPECT_GE(Ms(Clock::now() - start), long(kDelayMs << attempt) - 5) << attempt;
        }
        EXPECT_TRUE(guesser.ClosedByServer());
    }
    // 32 connections guessing for 3 s, reconnecting when closed: few guesses get through, and the
    // server's memory stays small (at most two checks of about 2 MiB run at once).
    const long baseline = StatusKb(s.server.pid(), "VmRSS");
    ASSERT_GT(baseline, 0);
    std::atomic<int> guesses{0}, longest{0};
    std::vector<std::thread> flooders;
    for (int t = 0; t < kFlooders; ++t)
        flooders.emplace_back([&] {
            const auto end = Clock::now() + std::chrono::milliseconds(kFloodMs);
            int mine = 0;
            while (Clock::now() < end) {
                Raw r(s.server.port());
                int onOne = 0;
                while (Clock::now() < end && r.Login(kAdmin, "guess") == 502)
                    ++onOne;
                mine += onOne;
                int seen = longest.load();
                while (onOne > seen && !longest.compare_exchange_weak(seen, onOne)) {
                }
            }
            guesses += mine;
        });
    for (auto& t : flooders)
        t.join();
    // 100 + 200 + 400 ms for three guesses on one connection: about 13 guesses a client in 3 s.
    EXPECT_LE(longest.load(), 3);
    EXPECT_LE(guesses.load(), kFlooders * 18) << guesses.load() << " guesses";
    EXPECT_GT(guesses.load(), 0);
    const long peak = StatusKb(s.server.pid(), "VmHWM");
    EXPECT_LT(peak, baseline + (kMarginMiB << 10)) << "peak " << peak << " kB, " << baseline << " kB before";
    Client c(s.server.service());
    EXPECT_EQ(c.Login(), 1);
    EXPECT_GE(Count(s.Log(), "closed: 3 failed logins"), 1u);
}

TEST(ServerUnderLoad, SilentReconnectingSocketsDoNotKeepARealClientOut) {
    constexpr int kSilent = 200, kLogins = 20;
    LoadServer s;
    ASSERT_TRUE(s.Start({"--max-connections", "4", "--first-frame-deadline", "1", "--login-deadline", "2"}));
    const long quiet = QuietLoginMs(s);
    ASSERT_GE(quiet, 0);
    const long limit = FloodedLoginLimitMs(quiet);
    // 200 sockets that never send a byte, each opened again as soon as the server closes it.
    std::atomic<bool> done{false};
    std::atomic<int> reopened{0};
    std::thread silent([&] {
        std::vector<std::unique_ptr<Raw>> socks;
        for (int i = 0; i < kSilent; ++i)
            socks.push_back(std::make_unique<Raw>(s.server.port()));
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (!done.load() && Clock::now() < end) {
            std::vector<pollfd> p;
            for (auto& r : socks)
                p.push_back({r->fd, POLLIN, 0});
            if (poll(p.data(), p.size(), 50) <= 0) continue;
            for (size_t i = 0; i < socks.size(); ++i) {
                if (!p[i].revents) continue;
                socks[i] = std::make_unique<Raw>(s.server.port());
                ++reopened;
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // they are all there first
    for (int i = 0; i < kLogins; ++i) {
        const auto start = Clock::now();
        Client c(s.server.service());
        EXPECT_EQ(c.Login(), 1) << i;
        EXPECT_LT(Ms(Clock::now() - start), limit) << i << " (quiet login: " << quiet << " ms)";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    done = true;
    silent.join();
    EXPECT_GE(reopened.load(), kSilent) << "the silent sockets were closed and came back";
}

// Floods of connections that never log in, each reopened as soon as the server closes it, beside a real
// client: connections that begin a login frame and send one byte a second of it, and connections that
// send wrong passwords. Neither holds a place, so the real client logs in every time, each time within a
// bound far above what a busy machine needs (FloodedLoginLimitMs).
TEST(ServerUnderLoad, FloodsThatNeverLogInDoNotKeepARealClientOut) {
    constexpr int kFlood = 200, kLogins = 20;
    enum class Kind { SlowFrame, WrongPassword };
    for (const Kind kind : {Kind::WrongPassword, Kind::SlowFrame}) {
        SCOPED_TRACE(kind == Kind::SlowFrame ? "slow frames" : "wrong passwords");
        LoadServer s;
        ASSERT_TRUE(s.Start({"--max-connections", "4"}, {"ZDBS_LOGIN_HASHES=2"}));
        const long quiet = QuietLoginMs(s);
        ASSERT_GE(quiet, 0);
        std::atomic<bool> done{false};
        std::atomic<int> reopened{0};
        std::vector<std::thread> flood;
        if (kind == Kind::SlowFrame) {
            // The first 7 bytes of a frame of 10,000 (a call, opcode 110), then one byte a second.
            Bytes begun;
            peer::U32(begun, 10000);
            begun += Bytes("T\x6E\x00", 3);
            flood.emplace_back([&] {
                std::vector<std::unique_ptr<Raw>> socks;
                for (int i = 0; i < kFlood; ++i) {
                    socks.push_back(std::make_unique<Raw>(s.server.port()));
                    socks.back()->Send(begun);
                }
                auto drip = Clock::now();
                while (!done.load()) {
                    std::vector<pollfd> p;
                    for (auto& r : socks)
                        p.push_back({r->fd, POLLIN, 0});
                    if (poll(p.data(), p.size(), 50) > 0)
                        for (size_t i = 0; i < socks.size(); ++i) {
                            if (!p[i].revents) continue;
                            socks[i] = std::make_unique<Raw>(s.server.port());
                            socks[i]->Send(begun);
                            ++reopened;
                        }
                    if (Clock::now() - drip >= std::chrono::seconds(1)) {
                        drip = Clock::now();
                        for (auto& r : socks)
                            r->Send("x");
                    }
                }
            });
        } else {
            for (int t = 0; t < kFlood; ++t)
                flood.emplace_back([&] {
                    while (!done.load()) {
                        Raw r(s.server.port());
                        while (!done.load() && r.Login(kAdmin, "guess") == 502) {
                        }
                        ++reopened;
                    }
                });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the flood is on first
        int in = 0;
        long slowest = 0;
        for (int i = 0; i < kLogins; ++i) {
            const auto start = Clock::now();
            Client c(s.server.service());
            const int32_t rc = c.Login();
            if (rc == 1) ++in;
            const long took = Ms(Clock::now() - start);
            EXPECT_EQ(rc, 1) << i << " after " << took << " ms";
            slowest = std::max(slowest, took);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        done = true;
        for (auto& t : flood)
            t.join();
        EXPECT_EQ(in, kLogins);
        EXPECT_LT(slowest, FloodedLoginLimitMs(quiet)) << "quiet login: " << quiet << " ms";
        EXPECT_GE(reopened.load(), 1) << "the flood's connections were closed and came back";
    }
}

// Connections from many loopback addresses (127.0.0.2 upward), each reopened as soon as the server closes
// it, driven by one thread without blocking: per address some send wrong passwords as fast as they are
// answered, some send nothing, some begin a login frame and send one byte of it a second.
class ManyAddressFlood {
public:
    ManyAddressFlood(int port, int addresses, int guessing, int silent, int slow) : port_(port) {
        for (int a = 0; a < addresses; ++a) {
            for (int i = 0; i < guessing; ++i)
                slots_.push_back({-1, a, Kind::Guess, false});
            for (int i = 0; i < silent; ++i)
                slots_.push_back({-1, a, Kind::Silent, false});
            for (int i = 0; i < slow; ++i)
                slots_.push_back({-1, a, Kind::Slow, false});
        }
        peer::U32(begun_, 10000);
        begun_ += Bytes("T\x6E\x00", 3);
        guess_ = peer::Frame(Start(kAdmin, "guess"));
        thread_ = std::thread([this] { Run(); });
    }
    ~ManyAddressFlood() {
        done_ = true;
        thread_.join();
        for (Slot& s : slots_)
            if (s.fd >= 0) ::close(s.fd);
    }
    int Reopened() const { return reopened_.load(); }
    int Guesses() const { return guesses_.load(); }

private:
    enum class Kind { Guess, Silent, Slow };
    struct Slot {
        int fd;
        int address;
        Kind kind;
        bool connected;
    };
    void Open(Slot& s) {
        if (s.fd >= 0) {
            ::close(s.fd);
            ++reopened_;
        }
        s.connected = false;
        s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 2 + uint32_t(s.address));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(port_));
        if (::bind(s.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            (::connect(s.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            ::close(s.fd);
            s.fd = -1;
        }
    }
    void Send(Slot& s, const Bytes& b) {
        if (::send(s.fd, b.data(), b.size(), MSG_NOSIGNAL) != ssize_t(b.size())) Open(s);
    }
    void Run() {
        // Bounded in time whatever the test does.
        const auto end = Clock::now() + std::chrono::seconds(120);
        auto drip = Clock::now();
        std::vector<pollfd> p;
        while (!done_.load() && Clock::now() < end) {
            p.clear();
            for (Slot& s : slots_) {
                if (s.fd < 0) Open(s);
                p.push_back({s.fd, short(s.connected ? POLLIN : POLLOUT), 0});
            }
            if (poll(p.data(), p.size(), 50) < 0) continue;
            for (size_t i = 0; i < slots_.size(); ++i) {
                Slot& s = slots_[i];
                if (!p[i].revents || s.fd < 0) continue;
                if (!s.connected) {
                    int error = 0;
                    socklen_t len = sizeof error;
                    getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len);
                    if (error || (p[i].revents & (POLLERR | POLLHUP))) {
                        Open(s);
                        continue;
                    }
                    s.connected = true;
                    if (s.kind == Kind::Guess) Send(s, guess_);
                    if (s.kind == Kind::Slow) Send(s, begun_);
                    continue;
                }
                char buf[4096];
                const ssize_t got = ::recv(s.fd, buf, sizeof buf, 0);
                if (got <= 0) {
                    if (got < 0 && errno == EAGAIN) continue;
                    Open(s);
                } else if (s.kind == Kind::Guess) {
                    // A refusal (replies are small and come whole): the next guess.
                    ++guesses_;
                    Send(s, guess_);
                }
            }
            if (Clock::now() - drip >= std::chrono::seconds(1)) {
                drip = Clock::now();
                for (Slot& s : slots_)
                    if (s.kind == Kind::Slow && s.connected) Send(s, "x");
            }
        }
    }

    const int port_;
    std::vector<Slot> slots_;
    Bytes begun_, guess_;
    std::atomic<bool> done_{false};
    std::atomic<int> reopened_{0}, guesses_{0};
    std::thread thread_;
};

// Floods of 249 addresses with 4 connections each (996 at once, past the 512 connections held before a
// login): all guessing wrong passwords, or two guessing, one silent and one slow; beside them a real client
// from an address of its own: every one of its logins is answered, each after at most one check of each
// flooding address (FloodedLoginLimitMs), and the log grows by the lines of one period of the throttle for
// the whole flood.
TEST(ServerUnderLoad, AFloodFromManyAddressesDoesNotKeepARealClientOutNorFillTheLog) {
    constexpr int kAddresses = 249, kLogins = 10;
    const struct { int guessing, silent, slow; } floods[] = {{4, 0, 0}, {2, 1, 1}};
    for (const auto& kind : floods) {
        SCOPED_TRACE(std::to_string(kind.guessing) + " guessing, " + std::to_string(kind.silent) +
                     " silent, " + std::to_string(kind.slow) + " slow");
        LoadServer s;
        ASSERT_TRUE(s.Start({"--max-connections", "8"}, {"ZDBS_LOGIN_HASHES=2"}));
        const long quiet = QuietLoginMs(s);
        ASSERT_GE(quiet, 0);
        long slowest = 0;
        int in = 0;
        {
            ManyAddressFlood flood(s.server.port(), kAddresses, kind.guessing, kind.silent, kind.slow);
            // The flood is on first, and each of its addresses has had a login refused (until then an
            // address of its own, as the real client's, waits for one check of each).
            std::this_thread::sleep_for(std::chrono::seconds(5));
            for (int i = 0; i < kLogins; ++i) {
                const auto start = Clock::now();
                Client c(s.server.service());
                const int32_t rc = c.Login();
                const long took = Ms(Clock::now() - start);
                if (rc == 1) ++in;
                EXPECT_EQ(rc, 1) << i << " after " << took << " ms";
                slowest = std::max(slowest, took);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            EXPECT_GT(flood.Guesses(), 0);
            EXPECT_GT(flood.Reopened(), 1000) << "the flood's connections were closed and came back";
        }
        EXPECT_EQ(in, kLogins);
        // The client's own address waits for one check of each flooding address.
        EXPECT_LT(slowest, FloodedLoginLimitMs(quiet, kAddresses + 40)) << "quiet login: " << quiet << " ms";
        EXPECT_EQ(s.server.Stop(), 0);
        // Besides the start, the stop (with its summary of the writers) and the real client's lines: the
        // lines of one period of the throttle.
        std::istringstream lines(s.Log());
        std::string line, flooded;
        size_t count = 0;
        while (std::getline(lines, line))
            if (line.find("127.0.0.1:") == std::string::npos &&
                line.find("zdbsd: listening on") == std::string::npos &&
                line.find("zdbsd: stop") == std::string::npos &&
                line.find("zdbsd: writers:") == std::string::npos) {
                ++count;
                flooded += line + "\n";
            }
        EXPECT_LE(count, 7u) << flooded;
        EXPECT_LT(flooded.size(), 2000u) << flooded;
    }
}

// Refused logins are written as one line per address and period: how many and the user names tried,
// never a password; the login that succeeds after them says so.
TEST(ServerUnderLoad, RefusedLoginsAreLoggedInSummary) {
    LoadServer s;
    ASSERT_TRUE(s.Start({"--login-delay", "0"}));
    const char* const users[] = {"mallory", "eve", "mallory", "admin", "eve", "mallory"};
    for (const char* user : users) {
        Raw r(s.server.port());
        EXPECT_EQ(r.Login(user, "Pass-Guess-9"), 502) << user;
    }
    Client c(s.server.service());
    ASSERT_EQ(c.Login(), 1);
    EXPECT_EQ(s.server.Stop(), 0);
    const std::string log = s.Log();
    EXPECT_EQ(Count(log, "login of user"), 0u) << log;
    EXPECT_EQ(Count(log, "refused login(s) from 127.0.0.1,"), 1u) << log;
    EXPECT_NE(log.find("6 refused login(s) from 127.0.0.1, user names tried: 'admin', 'eve', 'mallory'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("user 'admin' logged in from 127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("after 6 refused login(s) from its address"), std::string::npos) << log;
    EXPECT_EQ(log.find("Pass-Guess-9"), std::string::npos) << log;
}

// A stop closes idle connections at once: a logged-in client's next call is refused, not served.
TEST(ServerUnderLoad, IdleClientIsClosedAtOnceWhenTheServerStops) {
    LoadServer s;
    ASSERT_TRUE(s.Start({}));
    Client c(s.server.service());
    ASSERT_EQ(c.Login(), 1);
    std::string data;
    ASSERT_EQ(c.Call("execsql", "COMMIT", &data), 1) << data;
    Raw raw(s.server.port());
    ASSERT_EQ(raw.Login(kAdmin, kPassword), 1);
    kill(s.server.pid(), SIGTERM);
    // The server has taken the stop once it says so; the connections were idle.
    const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (s.Log().find("stopping:") == std::string::npos && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(s.Log().find("stopping:"), std::string::npos);
    EXPECT_NE(c.Call("execsql", "COMMIT", &data), 1);
    EXPECT_TRUE(!raw.Send(peer::Frame(Export("nosuchfunction", "x"))) || raw.ReadFrame().empty());
    EXPECT_EQ(s.server.Wait(), 0);
}

TEST(ServerUnderLoad, FrameTooLargeForALoginIsRefusedBeforeItIsReadWhole) {
    LoadServer s;
    ASSERT_TRUE(s.Start({}));
    Raw big(s.server.port());
    Bytes head;
    peer::U32(head, 65u * 1024u);
    ASSERT_TRUE(big.Send(head + Bytes(1000, 'T')));
    EXPECT_TRUE(big.ClosedByServer()); // the other 65 KiB were never sent
    EXPECT_NE(s.Log().find("closed: frame of 66560 bytes before a login"), std::string::npos);
    Client c(s.server.service());
    EXPECT_EQ(c.Login(), 1);
}

TEST(ServerUnderLoad, DrippingFrameIsCutAtTheFrameDeadline) {
    LoadServer s;
    ASSERT_TRUE(s.Start({"--io-timeout", "1"}));
    Raw drip(s.server.port());
    ASSERT_EQ(drip.Login(kAdmin, kPassword), 1);
    // 10,000 bytes, one every 100 ms: every read comes in time, the frame would take 1000 s.
    Bytes head;
    peer::U32(head, 10000);
    ASSERT_TRUE(drip.Send(head));
    const auto start = Clock::now();
    bool cut = false;
    for (int i = 0; i < 9996 && !cut && Clock::now() - start < std::chrono::milliseconds(kPatienceMs); ++i) {
        if (!drip.Send("x")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pollfd p{drip.fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) cut = drip.ClosedByServer();
    }
    EXPECT_TRUE(cut || drip.ClosedByServer());
    EXPECT_NE(s.Log().find("closed: frame not complete within the I/O time-out"), std::string::npos);
}

TEST(ServerUnderLoad, TwoLargeFramesUnderASmallBudgetOneIsRefusedAndMemoryStaysUnder) {
    constexpr size_t kBudgetMiB = 48, kFrameMiB = 40, kMarginMiB = 24;
    LoadServer s;
    ASSERT_TRUE(s.Start({"--frame-budget", std::to_string(kBudgetMiB) + "M"}));
    Raw holder(s.server.port());
    ASSERT_EQ(holder.Login(kAdmin, kPassword), 1);
    Client other(s.server.service());
    ASSERT_EQ(other.Login(), 1);
    const long baseline = StatusKb(s.server.pid(), "VmRSS");
    ASSERT_GT(baseline, 0);

    // The first frame arrives all but its last bytes: its share of the budget stays taken meanwhile.
    const Bytes held = peer::Frame(Export("nosuchfunction", Bytes(kFrameMiB << 20, 'h')));
    ASSERT_TRUE(holder.Send(held.substr(0, held.size() - 10)));
    // The second, as the session layer sends it, would pass the budget: refused with its code and text.
    const int32_t rc = other.Call("sqlsetobject", "TABLE=T1\n", nullptr, std::string(kFrameMiB << 20, 'o'));
    EXPECT_EQ(rc, 422);
    char text[256] = "";
    ZdbMessage(other.h, 422, text, sizeof text);
    EXPECT_STREQ(text, "The server has no memory left for this request now; try again later.");
    // The first completes and is answered; the refused client's session goes on.
    ASSERT_TRUE(holder.Send(held.substr(held.size() - 10)));
    const Bytes reply = holder.ReadFrame();
    ASSERT_GE(reply.size(), 3u);
    EXPECT_EQ(reply.substr(1, 2), Bytes("\xEF\x03", 2));
    std::string data;
    EXPECT_EQ(other.Call("execsql", "COMMIT", &data), 1) << data;

    const long peak = StatusKb(s.server.pid(), "VmHWM");
    EXPECT_LT(peak, baseline + long((kBudgetMiB + kMarginMiB) << 10))
        << "peak " << peak << " kB, " << baseline << " kB before the frames";
    EXPECT_NE(s.Log().find("refused: the frame budget is used up"), std::string::npos);
}

// Replies share the reply budget. A reply that alone needs more than the budget holds (half for the rows
// being built, twice its size for the half on the way out) is too large: asking again could never help.
// One refused only because others hold the budget now is answered later (the engine's own test holds the
// budget for that). Smaller replies are answered and the session goes on.
TEST(ServerUnderLoad, AReplyPastTheReplyBudgetIsTooLargeAndTheSessionGoesOn) {
    LoadServer s;
    ASSERT_TRUE(s.Start({"--reply-budget", "2M"}));
    Client c(s.server.service());
    ASSERT_EQ(c.Login(), 1);
    std::string data;
    ASSERT_EQ(
        c.Call("execsql", "CREATE TABLE BIG (ID VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(1000))", &data), 1)
        << data;
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(
            c.Call("execsql",
                   "INSERT INTO BIG VALUES ('" + std::to_string(i) + "', '" + std::string(1000, 'v') + "')",
                   &data),
            1)
            << data;
    // Under a budget of 2 MiB one reply may hold 512 KiB: 40 x 40 rows of 2,000 characters pass even the
    // 1 MiB all replies being built may hold, 40 x 18 rows of 1,000 only the 512 KiB.
    const struct {
        const char* sql;
        bool refused;
    } cases[] = {{"SELECT A.V, B.V FROM BIG A, BIG B WHERE A.V = B.V", true},
                 {"SELECT A.V FROM BIG A, BIG B WHERE A.V = B.V AND B.ID < '25'", true},
                 {"SELECT V FROM BIG UNION ALL SELECT V FROM BIG UNION ALL SELECT V FROM BIG", false},
                 {"SELECT V FROM BIG WHERE ID = '7'", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sql);
        data.clear();
        const int32_t rc = c.Call("execsql", k.sql, &data);
        if (!k.refused) {
            EXPECT_EQ(rc, 1) << data.substr(0, 300);
            continue;
        }
        constexpr int32_t kTooLarge = 404;
        EXPECT_EQ(rc, kTooLarge);
        char text[256] = "";
        ZdbMessage(c.h, kTooLarge, text, sizeof text);
        EXPECT_STREQ(text, "Reply too large");
    }
    EXPECT_EQ(c.Call("execsql", "SELECT ID FROM BIG WHERE ID = '7'", &data), 1) << data;
}

// An extension call running sql with every row in one block, as a raw frame.
Bytes AllRowsCall(const std::string& sql) {
    Bytes b = Header(1007);
    for (int i = 0; i < 3; ++i)
        peer::U32(b, 0);
    peer::Str(b, "execsql");
    peer::Str(b, "");
    peer::Long(b, "");
    peer::Long(b, Bytes(sql) + '\0');
    peer::U32(b, uint32_t(-1));
    peer::U32(b, 36);
    peer::U32(b, 1);
    return b;
}

// An answer never contradicts what was done. While one client's large reply holds the reply budget (it
// reads only the start of it) and another's large reply waits for its turn, a writer stores and claims
// jobs: each change is answered with its row count (its reply had its room before it ran), and every
// change answered is in the table.
TEST(ServerUnderLoad, ChangesUnderAHeldReplyBudgetAreAnsweredWithWhatWasDone) {
    LoadServer s;
    // Half of 200 MiB for replies on their way out: one reply of about 35 MB (twice that on its way out)
    // fits, a second does not.
    ASSERT_TRUE(s.Start({"--reply-budget", "200M", "--io-timeout", "300"}));
    Client writer(s.server.service());
    ASSERT_EQ(writer.Login(), 1);
    std::string data;
    for (const std::string& sql :
         {std::string("CREATE TABLE BIG (V VARCHAR(1000))"),
          "INSERT INTO BIG VALUES ('" + std::string(1000, 'v') + "')",
          std::string("CREATE TABLE JOBS (ID VARCHAR(8) NOT NULL PRIMARY KEY, OWNER VARCHAR(8))")})
        ASSERT_EQ(writer.Call("execsql", sql, &data), 1) << data;
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(writer.Call("execsql", "INSERT INTO BIG SELECT V FROM BIG", &data), 1) << data;

    Raw holder(s.server.port());
    ASSERT_EQ(holder.Login(kAdmin, kPassword), 1);
    ASSERT_TRUE(holder.Send(peer::Frame(AllRowsCall("SELECT V FROM BIG"))));
    // Its reply has begun to arrive: it holds its share of the budget until it has been read whole.
    Bytes begun;
    for (const auto end = Clock::now() + std::chrono::seconds(300); begun.size() < 64 && Clock::now() < end;)
        begun += holder.ReadExact(64 - begun.size());
    ASSERT_EQ(begun.size(), 64u);
    auto waiter = std::make_unique<Client>(s.server.service());
    ASSERT_EQ(waiter->Login(), 1);
    constexpr int32_t kForNow = 422;
    ASSERT_EQ(waiter->Call("execsql", "SELECT V FROM BIG"), kForNow); // now waits for its turn

    constexpr int kJobs = 20;
    std::vector<int32_t> stored(kJobs), claimed(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        const std::string id = std::to_string(i);
        stored[size_t(i)] = writer.Call("execsql", "INSERT INTO JOBS (ID, OWNER) VALUES ('" + id + "', '-')");
        claimed[size_t(i)] = writer.Call("execsql", "UPDATE JOBS SET OWNER = 'w' WHERE ID = '" + id + "'");
        EXPECT_EQ(waiter->Call("execsql", "SELECT V FROM BIG"), kForNow) << i; // keeps its turn
    }
    // The waiting session ends (it leaves the line) and the held reply is dropped: the table is read.
    waiter.reset();
    ::shutdown(holder.fd, SHUT_RDWR);

    ASSERT_EQ(writer.Call("execsql", "SELECT ID, OWNER FROM JOBS", &data), 1) << data;
    std::map<std::string, std::string> owners; // the rows' first and second cells
    for (size_t at = data.find("<Row "); at != std::string::npos; at = data.find("<Row ", at + 1)) {
        std::vector<std::string> cells;
        const size_t end = data.find("</Row>", at);
        for (size_t p = data.find("<P>", at); p < end && cells.size() < 2; p = data.find("<P>", p + 1))
            cells.push_back(data.substr(p + 3, data.find("</P>", p) - p - 3));
        if (cells.size() == 2) owners[cells[0]] = cells[1];
    }
    for (int i = 0; i < kJobs; ++i) {
        SCOPED_TRACE(i);
        const auto row = owners.find(std::to_string(i));
        const bool there = row != owners.end();
        const bool owned = there && row->second == "w";
        EXPECT_TRUE(stored[size_t(i)] == 1 || stored[size_t(i)] == kForNow) << stored[size_t(i)];
        EXPECT_EQ(there, stored[size_t(i)] == 1);
        EXPECT_EQ(owned, there && claimed[size_t(i)] == 1);
        // A small request is not held behind the large replies.
        EXPECT_EQ(stored[size_t(i)], 1);
        EXPECT_EQ(claimed[size_t(i)], 1);
    }
}

// The sessions' page caches share one amount: one that leaves a session less than 1 MiB is refused at the
// start; the share a session gets is logged, and is what its cache holds: 8 sessions reading every row of
// a table of 32,768 rows of 1,000 characters at once grow the server by about their 8 shares of 1 MiB, not
// by 8 copies of the table (over 1 GiB when each may cache it whole).
TEST(ServerUnderLoad, PageCachesShareOneAmount) {
    {
        LoadServer s;
        EXPECT_FALSE(s.Start({"--page-cache", "16M", "--max-connections", "64"}));
    }
    {
        LoadServer s;
        ASSERT_TRUE(s.Start({"--page-cache", "1G", "--max-connections", "64"}));
        Client c(s.server.service());
        EXPECT_EQ(c.Login(), 1);
        // 64 sessions and the connection the writers share.
        EXPECT_NE(s.Log().find("page cache 16131 KiB a session"), std::string::npos) << s.Log();
    }
    constexpr int kSessions = 8;
    LoadServer s;
    ASSERT_TRUE(s.Start({"--page-cache", "9M", "--max-connections", std::to_string(kSessions)}));
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kSessions; ++i) {
        clients.push_back(std::make_unique<Client>(s.server.service()));
        ASSERT_EQ(clients.back()->Login(), 1);
    }
    std::string data;
    ASSERT_EQ(clients[0]->Call("execsql", "CREATE TABLE P (V VARCHAR(1000))", &data), 1) << data;
    ASSERT_EQ(clients[0]->Call("execsql", "INSERT INTO P VALUES ('" + std::string(1000, 'v') + "')", &data),
              1)
        << data;
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(clients[0]->Call("execsql", "INSERT INTO P SELECT V FROM P", &data), 1) << data;
    // The peak so far (of filling the table) is forgotten: VmHWM starts again from here.
    std::ofstream("/proc/" + std::to_string(s.server.pid()) + "/clear_refs") << "5";
    const long before = StatusKb(s.server.pid(), "VmRSS");
    std::vector<std::thread> readers;
    std::vector<std::string> replies(kSessions);
    for (int i = 0; i < kSessions; ++i)
        readers.emplace_back(
            [&, i] { clients[size_t(i)]->Call("execsql", "SELECT MAX(V) FROM P", &replies[size_t(i)]); });
    for (auto& t : readers)
        t.join();
    for (const std::string& r : replies)
        EXPECT_NE(r.find(std::string(1000, 'v')), std::string::npos) << r.substr(0, 300);
    const long grown = StatusKb(s.server.pid(), "VmHWM") - before;
    EXPECT_LT(grown, 48L << 10) << "the server grew by " << grown << " KiB";
}

TEST(ServerUnderLoad, ThirtyTwoWritersLoseNoAcknowledgedRow) {
    LoadServer s;
    ASSERT_TRUE(s.Start({"--max-connections", "40"}));
    {
        Client admin(s.server.service());
        ASSERT_EQ(admin.Login(), 1);
        std::string data;
        ASSERT_EQ(
            admin.Call("execsql", "CREATE TABLE W (ID INTEGER NOT NULL, CLIENT INTEGER, N INTEGER)", &data),
            1)
            << data;
    }
    constexpr int kWriters = 32, kStatements = 60;
    std::vector<std::vector<int>> acknowledged(kWriters);
    std::vector<std::string> failures(kWriters);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            Client c(s.server.service());
            if (c.Login() != 1) {
                failures[size_t(w)] = "login refused";
                return;
            }
            for (int i = 0; i < kStatements; ++i) {
                const int id = (w + 1) * 1000 + i;
                std::string sql =
                    i % 3 == 2 ? "SELECT ID FROM W WHERE ID = " + std::to_string(id - 1)
                    : i % 3 == 1
                        ? "UPDATE W SET N = " + std::to_string(i) + " WHERE ID = " + std::to_string(id - 1)
                        : "INSERT INTO W VALUES (" + std::to_string(id) + ", " + std::to_string(w) + ", 0)";
                std::string data;
                const int32_t rc = c.Call("execsql", sql, &data);
                const bool ok = (rc & 1) && data.find("<Fault") == std::string::npos;
                if (!ok && failures[size_t(w)].empty()) failures[size_t(w)] = sql + ": " + data;
                if (ok && i % 3 == 0) acknowledged[size_t(w)].push_back(id);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(failures[size_t(w)], "") << "writer " << w;

    Client check(s.server.service());
    ASSERT_EQ(check.Login(), 1);
    std::string rows;
    ASSERT_EQ(check.Call("execsql", "SELECT ID FROM W", &rows), 1);
    size_t count = 0;
    for (const auto& ids : acknowledged) {
        for (int id : ids) {
            ++count;
            EXPECT_NE(rows.find("<P>" + std::to_string(id) + "</P>"), std::string::npos)
                << "row " << id << " lost";
        }
    }
    EXPECT_EQ(count, size_t(kWriters) * ((kStatements + 2) / 3));
}

} // namespace
