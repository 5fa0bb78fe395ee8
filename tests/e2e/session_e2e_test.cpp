// End to end: the client session layer against the real server zdbsd on a free loopback port, over a
// kernel home with the T1 fixture. Login accepted and refused, module loading, the engine's exports,
// messages, versions, logoff, a full server, bad frames, a home created by --init, a clean stop, and 32
// clients at once.
#include "api_client.h"
#include "raw_client.h"
#include "zarnzdb.h"
#include "zdbsd_process.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

const char kAdmin[] = "admin";
const char kPassword[] = "e2e-Secret-42";

using e2e::ReadFile;

struct Client : e2e::ApiClient {
    explicit Client(const std::string& service)
        : ApiClient(service,
                    {.transport = "wsa11.dll", .host = "localhost", .readTimeout = 30, .writeTimeout = 300}) {
    }
    int32_t Login(const char* user = kAdmin, const char* password = kPassword) {
        return ApiClient::Login(user, password);
    }
    using Reply = e2e::ExportReply;
    Reply Call(const char* function, const std::string& text, uint32_t block = 0, uint32_t rows = 0) {
        return e2e::Export(h, function, text, block, rows);
    }
};

class ServerE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new e2e::HomeServer("zdbshome");
        ASSERT_EQ(server_->Load(kAdmin, kPassword, e2e::SourceFile("tests/fixtures/t1.fixture")), 0);
        ASSERT_TRUE(server_->Start({"--max-connections", "40"}));
    }
    static void TearDownTestSuite() {
        if (!server_) return;
        EXPECT_EQ(server_->server.Stop(), 0);
        const std::string log = server_->Log();
        EXPECT_EQ(log.find(kPassword), std::string::npos) << "the server log holds a password";
        delete server_;
        server_ = nullptr;
    }
    static std::string Service() { return server_->service(); }

    static e2e::HomeServer* server_;
};
e2e::HomeServer* ServerE2E::server_ = nullptr;

TEST_F(ServerE2E, LoginAcceptedAndRefused) {
    {
        Client c(Service());
        EXPECT_EQ(c.Login(), 1);
        EXPECT_NE(c.h, nullptr);
    }
    for (const auto& [user, password] : {std::pair{kAdmin, "wrong"}, std::pair{"nobody", kPassword}}) {
        Client c(Service());
        EXPECT_EQ(c.Login(user, password), -2);
        EXPECT_EQ(c.h, nullptr);
        EXPECT_EQ(c.Top(), "Invalid user name or password\tStartZarn\t.\\zarnzdb\\Czdbpriv");
    }
    // The default service name reaches the server through the environment.
    setenv("ZDBS_SERVICE_PCZDBS", Service().c_str(), 1);
    Client byName("pczdbs");
    EXPECT_EQ(byName.Login(), 1);
    unsetenv("ZDBS_SERVICE_PCZDBS");
    const std::string log = server_->Log();
    EXPECT_NE(log.find("user 'admin' logged in from 127.0.0.1:"), std::string::npos) << log;
    // The refusals are summed up in one line for the address, written when a login from it succeeds.
    EXPECT_NE(log.find("2 refused login(s) from 127.0.0.1, user names tried: 'admin', 'nobody'"),
              std::string::npos)
        << log;
}

TEST_F(ServerE2E, MessagesVersionsAndLogoff) {
    Client c(Service());
    ASSERT_EQ(c.Login(), 1);
    char text[256];
    EXPECT_EQ(ZdbMessage(c.h, 502, text, sizeof text), 1);
    EXPECT_GT(strlen(text), 0u);
    EXPECT_EQ(ZdbMessage(c.h, 26114, text, sizeof text), 1);
    EXPECT_GT(strlen(text), 0u);
    char t1[64], t2[64], cv[16];
    EXPECT_EQ(ZdbXVersion(c.h, t1, sizeof t1, t2, sizeof t2, cv, sizeof cv), 1);
    EXPECT_STREQ(t1, "3.4-0");
    EXPECT_STREQ(t2, "zdbsd 1.0.0");
    EXPECT_STREQ(cv, "2.3-0250");
    EXPECT_EQ(ZdbStopZarn(c.h, 1), 1);
    c.h = nullptr;
    const std::string log = server_->Log();
    EXPECT_NE(log.find("user 'admin' from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(log.find("logged off"), std::string::npos);
}

TEST_F(ServerE2E, EngineIsLoadedAndAnswers) {
    Client c(Service());
    ASSERT_EQ(c.Login(), 1);
    uint32_t id = 0;
    const int32_t rc = ZdbLoadZud(c.h, "execsql", &id);
    ASSERT_EQ(rc & 1, 1) << rc;
    EXPECT_NE(id, 0u);
    uint32_t none = 0;
    EXPECT_FALSE(ZdbLoadZud(c.h, "nosuchfunction", &none) & 1);

    Client::Reply enc = c.Call("sqlgetencoding", "");
    EXPECT_EQ(enc.rc, 1);
    EXPECT_EQ(enc.status, 1u);
    EXPECT_EQ(enc.data, "UTF-8");

    Client::Reply commit = c.Call("execsql", "COMMIT", 1);
    EXPECT_EQ(commit.rc & 1, 1) << commit.data;
    EXPECT_NE(commit.data.find("<Success"), std::string::npos) << commit.data;

    Client::Reply bad = c.Call("execsql", "SELEKT nothing", 1);
    EXPECT_EQ(bad.rc & 1, 0);
    EXPECT_NE(bad.data.find("<Fault"), std::string::npos) << bad.data;
}

TEST_F(ServerE2E, SelectOnTheFixture) {
    Client c(Service());
    ASSERT_EQ(c.Login(), 1);
    Client::Reply r = c.Call("execsql", "SELECT ID, NAME FROM T1", 1, 10);
    ASSERT_EQ(r.rc & 1, 1) << r.data;
    EXPECT_NE(r.data.find("<ResultSet"), std::string::npos) << r.data;
    EXPECT_NE(r.data.find("Ann &amp; Bo"), std::string::npos) << r.data;
    EXPECT_EQ(r.text, "TEXT\nUTF-8");
}

TEST_F(ServerE2E, BadFramesDoNotTakeTheServerDown) {
    for (uint32_t total : {0u, 3u, (256u << 20) + 1, 0xFFFFFFFFu}) {
        rawclient::Raw raw(server_->server.port());
        ASSERT_GE(raw.fd, 0);
        const char frame[8] = {
            char(total), char(total >> 8), char(total >> 16), char(total >> 24), 'X', 'Y', 'Z', 0};
        raw.Send(rawclient::Bytes(frame, sizeof frame));
        char c;
        EXPECT_LE(::recv(raw.fd, &c, 1, 0), 0) << total;
    }
    // A request of an unknown group also ends only its own connection.
    {
        rawclient::Raw raw(server_->server.port());
        ASSERT_GE(raw.fd, 0);
        const char frame[8] = {8, 0, 0, 0, 'Q', 1, 2, 3};
        raw.Send(rawclient::Bytes(frame, sizeof frame));
        char c;
        EXPECT_LE(::recv(raw.fd, &c, 1, 0), 0);
    }
    Client c(Service());
    EXPECT_EQ(c.Login(), 1);
}

TEST_F(ServerE2E, ThirtyTwoClientsAtOnce) {
    constexpr int kClients = 32;
    constexpr int kStatements = 200;
    std::atomic<int> failures{0};
    std::vector<std::string> firstFailure(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            Client c(Service());
            if (c.Login() != 1) {
                ++failures;
                firstFailure[i] = "login: " + c.Top();
                return;
            }
            for (int n = 0; n < kStatements; ++n) {
                Client::Reply r = c.Call("execsql", n % 2 ? "COMMIT" : "ROLLBACK", 1);
                if (!(r.rc & 1) || r.data.find("<Success") == std::string::npos) {
                    ++failures;
                    firstFailure[i] = std::to_string(r.rc) + " " + r.data + " " + c.Top();
                    break;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    std::string all;
    for (const auto& f : firstFailure)
        if (!f.empty()) all += f + "\n";
    EXPECT_EQ(failures.load(), 0) << all;
}

// ------------------------------------------------------------------------- servers of their own

TEST(ServerProcess, InitCreatesAHomeWhoseAdministratorComesFromTheSettings) {
    e2e::ScopedDir dir("zdbsinit");
    const std::string home = dir.path + "/home";
    {
        // Without the settings nothing is created.
        e2e::Zdbsd s;
        EXPECT_FALSE(s.Start({"--home", home, "--init"}, {"ZDBS_ADMIN_USER=", "ZDBS_ADMIN_PASSWORD="}));
    }
    e2e::Zdbsd s;
    ASSERT_TRUE(
        s.Start({"--home", home, "--init"}, {"ZDBS_ADMIN_USER=root", "ZDBS_ADMIN_PASSWORD=first-Pass"}));
    {
        Client c(s.service());
        EXPECT_EQ(c.Login("root", "first-Pass"), 1);
    }
    EXPECT_EQ(s.Stop(), 0);
    // The home stays: a server without --init serves it again.
    e2e::Zdbsd again;
    ASSERT_TRUE(again.Start({"--home", home}));
    Client c(again.service());
    EXPECT_EQ(c.Login("root", "first-Pass"), 1);
}

TEST(ServerProcess, FullServerRefusesWithTooManySessions) {
    e2e::ScopedDir dir("zdbsfull");
    const std::string& home = dir.path;
    ASSERT_EQ(e2e::LoadHome(home, kAdmin, kPassword), 0);
    e2e::Zdbsd s;
    ASSERT_TRUE(s.Start({"--home", home, "--max-connections", "1"}));
    Client first(s.service());
    ASSERT_EQ(first.Login(), 1);
    Client second(s.service());
    EXPECT_EQ(second.Login(), 26114);
    EXPECT_EQ(second.Top(), "Too many sessions, try again later.\t\tZARNkernel");
    char text[64];
    EXPECT_EQ(ZdbMessage(nullptr, 26114, text, sizeof text), 0);
    EXPECT_STREQ(text, "Too many sessions, try again later.");
}

TEST(ServerProcess, SessionInfoAnswersTheKernelsCharacterSetAndDateForm) {
    for (const auto& [chars, code] : {std::pair{"LA2", 2u}, std::pair{"UTF", 16u}}) {
        // The home records the set it is made with; the server, started without the setting, uses it.
        e2e::ScopedDir dir("zdbsinfo");
        const std::string& home = dir.path;
        ASSERT_EQ(e2e::LoadHome(home, kAdmin, kPassword, "", {std::string("ZDBS_CHARS=") + chars}), 0);
        e2e::Zdbsd s;
        ASSERT_TRUE(s.Start({"--home", home}));
        Client c(s.service());
        ASSERT_EQ(c.Login(), 1);
        char value[64] = "";
        uint32_t number = 0;
        EXPECT_EQ(ZdbSessionInfoN(c.h, 10, value, sizeof value, &number), 1);
        EXPECT_STREQ(value, chars);
        EXPECT_EQ(number, code);
        EXPECT_EQ(ZdbSessionInfo(c.h, 2, value, &number), 1);
        EXPECT_GE(number, 1u);
        EXPECT_LE(number, 17u);
        // An item the kernel does not know is refused with its code and text; nothing is overwritten.
        number = 77;
        EXPECT_EQ(ZdbSessionInfoN(c.h, 3, value, sizeof value, &number), 414);
        EXPECT_EQ(number, 77u);
        EXPECT_EQ(ZdbMessage(c.h, 414, value, sizeof value), 1);
        EXPECT_NE(std::string(value).find("session information item"), std::string::npos) << value;
    }
}

// The descriptors zdbsd holds of the home's database file and its log (/proc/<pid>/fd).
int DatabaseDescriptors(pid_t pid, const std::string& home) {
    const std::string db = home + "/data/kernel.db";
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    int n = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    while (const dirent* e = readdir(d)) {
        char target[4096];
        const ssize_t len = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (len <= 0) continue;
        const std::string t(target, size_t(len));
        if (t == db || t == db + "-wal") ++n;
    }
    closedir(d);
    return n;
}

// SQLite keeps the descriptor of a closed connection open while another connection of the process holds a
// lock on the file, and each of zdbsd's open connections holds one: closed sessions left a descriptor each
// for as long as any connection was open. Once the last session has ended, the server holds no more than
// when it was idle before (and a small pool); the next sessions find the home whole, over several rounds.
TEST(ServerProcess, ClosedSessionsLeaveNoDescriptorsOfTheDatabaseOpen) {
    e2e::HomeServer server("zdbsfds");
    ASSERT_EQ(server.Load(kAdmin, kPassword, e2e::SourceFile("tests/fixtures/t1.fixture")), 0);
    ASSERT_TRUE(server.Start());
    const pid_t pid = server.server.pid();
    const int idle = DatabaseDescriptors(pid, server.home());
    ASSERT_GE(idle, 0);
    constexpr int kSessions = 12;
    constexpr int kPool = 2;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            std::vector<std::unique_ptr<Client>> clients;
            for (int i = 0; i < kSessions; ++i) {
                clients.push_back(std::make_unique<Client>(server.service()));
                ASSERT_EQ(clients.back()->Login(), 1) << clients.back()->Top();
                Client::Reply r = clients.back()->Call("execsql", "SELECT ID, NAME FROM T1", 1, 10);
                ASSERT_EQ(r.rc & 1, 1) << r.data;
            }
            Client::Reply r = clients[round]->Call(
                "execsql", "UPDATE T1 SET NAME = 'round " + std::to_string(round) + "' WHERE ID = 8", 1);
            ASSERT_EQ(r.rc & 1, 1) << r.data;
            // Each open session reads through a connection of its own.
            EXPECT_GE(DatabaseDescriptors(pid, server.home()), kSessions);
        } // each client logs off, and the server answers once the session has ended
        // The server closes the home's own connections a moment (1 s) after its last session.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (DatabaseDescriptors(pid, server.home()) > idle + kPool &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_LE(DatabaseDescriptors(pid, server.home()), idle + kPool);
    }
    Client c(server.service());
    ASSERT_EQ(c.Login(), 1);
    Client::Reply r = c.Call("execsql", "SELECT NAME FROM T1 WHERE ID = 8", 1, 10);
    ASSERT_EQ(r.rc & 1, 1) << r.data;
    EXPECT_NE(r.data.find("round 2"), std::string::npos) << r.data;
}

TEST(ServerProcess, StopsCleanlyOnSigtermWithClientsConnected) {
    e2e::ScopedDir dir("zdbsstop");
    const std::string& home = dir.path;
    ASSERT_EQ(e2e::LoadHome(home, kAdmin, kPassword), 0);
    e2e::Zdbsd s;
    ASSERT_TRUE(s.Start({"--home", home}));
    Client idle(s.service());
    ASSERT_EQ(idle.Login(), 1);
    EXPECT_EQ(s.Stop(), 0);
    // The server closed the connection: the session now fails and is broken.
    char t1[8], t2[8], cv[16];
    EXPECT_EQ(ZdbXVersion(idle.h, t1, 8, t2, 8, cv, 16), -2);
    const std::string log = ReadFile(home + "/log/zdbsd.log");
    EXPECT_NE(log.find("stopping: 1 connection(s) open"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos);
    EXPECT_NE(log.find("ended without logoff"), std::string::npos);
}

TEST(ServerProcess, RefusesBadOptions) {
    EXPECT_EQ(e2e::RunProgram({e2e::Bin("zdbsd"), "--max-connections", "0", "--home", "/nonexistent"}), 2);
    EXPECT_EQ(e2e::RunProgram({e2e::Bin("zdbsd"), "--bogus"}), 2);
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--login-deadline", "0"},
                                                {"--io-timeout", "86401"},
                                                {"--io-timeout", "1s"},
                                                {"--frame-budget", "65535"},
                                                {"--frame-budget", "12X"},
                                                {"--frame-budget", "-1M"}}) {
        std::vector<std::string> args = {e2e::Bin("zdbsd"), "--home", "/nonexistent"};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(e2e::RunProgram(args), 2) << bad[0] << " " << bad[1];
    }
    EXPECT_EQ(e2e::RunProgram({e2e::Bin("zdbsd"), "--home", "/nonexistent/zdbs/home"}), 1);
}

} // namespace
