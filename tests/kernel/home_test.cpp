// Kernel homes on disk: creation with the administrator from the settings, opening by setting or
// registry, durable records across a close and reopen, a killed writer losing no acknowledged record, many
// sessions on threads at once, and what a statement sees of the changes other sessions make meanwhile.
#include <crypt.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "home_db.h"
#include "zdbssettings.h"
#include "kernel_test_util.h"

using namespace zktest;
namespace fs = std::filesystem;

extern char** environ;

namespace {

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zkhomeXXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const char* sub) const { return path_ + "/" + sub; }
    const std::string& str() const { return path_; }

private:
    std::string path_;
};

// The size of the file at path; 0 when there is none.
int64_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : int64_t(0);
}

// A text of 200 distinct words, prefix and a number each: storing it writes several pages to the log.
std::string DistinctWords(const std::string& prefix) {
    std::string text;
    for (int w = 0; w < 200; ++w)
        text += prefix + std::to_string(w) + " ";
    return text;
}

// A new home in dir, logged in as its administrator, with base holding one field (name, type) and one
// record whose field holds "first".
void OpenHomeWithOneRecord(const TempDir& dir, const char* base, const char* name, const char* type) {
    ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    ASSERT_EQ(CreateBase(base, {{name, type}}), ZDB_DONE);
    Control c(base, ZDB_MODE_WRITE);
    ASSERT_EQ(SetValue(c, 1, "first"), ZDB_DONE);
    ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
}

class HomeTest : public ::testing::Test {
protected:
    void SetUp() override { zk_reset(); }
    void TearDown() override {
        for (const ZdbsSetting& s : kZdbsSettings)
            unsetenv(s.name);
        unsetenv("ZARN_REGISTRY");
        zk_set_log_restart(0);
        zk_set_read_gate_wait(0);
        zk_reset();
    }
};

int32_t CountOf(const char* base) {
    char name[64];
    int32_t count = -1;
    ZdbBaseInfo(base, ZDB_INFO_EXISTS, name, &count);
    return count;
}

} // namespace

TEST_F(HomeTest, NewHomeTakesItsAdministratorFromTheSettings) {
    TempDir dir;
    std::string home = dir / "home";
    EXPECT_EQ(ZdbOpenHome(home.c_str(), ZDB_HOME_CREATE), ZDB_E_ADMIN_SETTINGS); // no built-in user
    EXPECT_FALSE(fs::exists(home + "/data/kernel.db"));
    setenv("ZDBS_ADMIN_USER", "root_admin", 1);
    setenv("ZDBS_ADMIN_PASSWORD", "correct horse", 1);
    ASSERT_EQ(ZdbOpenHome(home.c_str(), ZDB_HOME_CREATE), ZDB_DONE_NEW) << zk_last_error();
    EXPECT_TRUE(fs::is_directory(home + "/conf"));
    EXPECT_TRUE(fs::is_directory(home + "/bases"));
    EXPECT_EQ(fs::status(home + "/data/kernel.db").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ZdbOpenHome(home.c_str(), ZDB_HOME_CREATE), ZDB_DONE); // the open home, not a new one
    ASSERT_EQ(ZdbStartZarn("root_admin", "correct horse", 9, 0), ZDB_DONE) << zk_last_error();
    EXPECT_STREQ(QueryRCS("ZARNSQL_BASES", 7), (home + "/bases").c_str());
    EXPECT_EQ(ZdbCloseHome(), ZDB_E_HOME_OPEN); // a session is open
    EXPECT_EQ(ZdbOpenHome((dir / "other").c_str(), ZDB_HOME_CREATE), ZDB_E_HOME_OPEN);
    ASSERT_EQ(ZdbStopZarn(0), ZDB_DONE);
    ASSERT_EQ(ZdbCloseHome(), ZDB_DONE);
    // Only a salted hash is stored.
    const auto row = HomeRow(home, "SELECT hash FROM users");
    ASSERT_EQ(row.size(), 1u);
    const std::string& hash = row[0];
    EXPECT_EQ(hash.rfind("$", 0), 0u);
    EXPECT_EQ(hash.find("correct horse"), std::string::npos);
    // A home that exists is opened without settings; a directory without a home is refused.
    unsetenv("ZDBS_ADMIN_PASSWORD");
    EXPECT_EQ(ZdbOpenHome(home.c_str(), 0), ZDB_DONE);
    ZdbCloseHome();
    EXPECT_EQ(ZdbOpenHome(dir.str().c_str(), 0), ZDB_E_HOME_INIT);
    EXPECT_EQ(ZdbOpenHome(home.c_str(), 4), ZDB_E_ARGUMENT);
}

TEST_F(HomeTest, AHomeForNetworkLoginsRefusesAPasswordNoLoginBlockCarries) {
    TempDir dir;
    setenv("ZDBS_ADMIN_USER", "root_admin", 1);
    const struct {
        std::string password;
        int32_t expected;
    } cases[] = {
        {std::string(ZDB_MAX_NETWORK_PASSWORD, 'p'), ZDB_DONE_NEW},
        {std::string(ZDB_MAX_NETWORK_PASSWORD + 1, 'p'), ZDB_E_ADMIN_SETTINGS},
        {std::string(40, 'p'), ZDB_E_ADMIN_SETTINGS},
    };
    for (const auto& c : cases) {
        const std::string home = dir / ("home" + std::to_string(c.password.size())).c_str();
        setenv("ZDBS_ADMIN_PASSWORD", c.password.c_str(), 1);
        EXPECT_EQ(ZdbOpenHome(home.c_str(), ZDB_HOME_CREATE | ZDB_HOME_NETWORK_ADMIN), c.expected);
        if (c.expected != ZDB_DONE_NEW) {
            EXPECT_NE(std::string(zk_last_error()).find("nothing was made"), std::string::npos)
                << zk_last_error();
            EXPECT_FALSE(fs::exists(home)) << "nothing is made";
        }
        ZdbCloseHome();
    }
    // Without the flag the kernel keeps a longer password (an in-process login may use it).
    EXPECT_EQ(ZdbOpenHome((dir / "local").c_str(), ZDB_HOME_CREATE), ZDB_DONE_NEW);
}

TEST_F(HomeTest, AHomeKeepsTheCharacterSetItWasMadeWith) {
    TempDir dir;
    const std::string home = dir / "home";
    setenv("ZDBS_ADMIN_USER", "root_admin", 1);
    setenv("ZDBS_ADMIN_PASSWORD", "correct horse", 1);
    setenv("ZDBS_CHARS", "gbk", 1);
    ASSERT_EQ(ZdbOpenHome(home.c_str(), ZDB_HOME_CREATE), ZDB_DONE_NEW) << zk_last_error();
    ASSERT_EQ(ZdbCloseHome(), ZDB_DONE);
    EXPECT_EQ(HomeRow(home, "SELECT value FROM meta WHERE key = 'chars'"), std::vector<std::string>{"GBK"});

    // Opened with the setting unset, or naming the same set: sessions use the recorded set.
    for (const char* chars : {static_cast<const char*>(nullptr), "GBK"}) {
        if (chars)
            setenv("ZDBS_CHARS", chars, 1);
        else
            unsetenv("ZDBS_CHARS");
        ASSERT_EQ(ZdbOpenHome(home.c_str(), 0), ZDB_DONE) << zk_last_error();
        ASSERT_EQ(ZdbStartZarn("root_admin", "correct horse", 9, 0), ZDB_DONE) << zk_last_error();
        char name[ZDB_INFO_SIZE] = "";
        int32_t code = 0;
        ASSERT_EQ(ZdbSessionInfo(ZDB_SESSION_CHARSET, name, &code), ZDB_DONE);
        EXPECT_EQ(code, 18);
        EXPECT_STREQ(QueryRCS("ZDBS_CHARS", 7), "GBK");
        ASSERT_EQ(ZdbStopZarn(0), ZDB_DONE);
        ASSERT_EQ(ZdbCloseHome(), ZDB_DONE);
    }
    // Another set named by the environment or by the home's settings file is refused, naming both.
    const struct {
        const char* env;
        const char* file;
        const char* names;
    } refused[] = {
        {"UTF-8", "", "the environment names UTF-8"},
        {"LATIN1", "", "the environment names LATIN1"},
        {nullptr, "ZDBS_CHARS=LA2\n", "its settings file conf/zdbs.conf names LA2"},
    };
    for (const auto& c : refused) {
        if (c.env)
            setenv("ZDBS_CHARS", c.env, 1);
        else
            unsetenv("ZDBS_CHARS");
        std::ofstream(home + "/conf/zdbs.conf") << c.file;
        EXPECT_EQ(ZdbOpenHome(home.c_str(), 0), ZDB_E_CHARSET);
        const std::string real = fs::canonical(home).string();
        EXPECT_EQ(std::string(zk_last_error()),
                  "The setting ZDBS_CHARS does not name the kernel home's character set: the home " + real +
                      " keeps its text in GBK, but " + c.names +
                      "; start it without ZDBS_CHARS or with ZDBS_CHARS=GBK.");
    }
    // A name the kernel does not know makes no home.
    setenv("ZDBS_CHARS", "BIG5", 1);
    EXPECT_EQ(ZdbOpenHome((dir / "big5").c_str(), ZDB_HOME_CREATE), ZDB_E_CHARSET);
    EXPECT_FALSE(fs::exists(dir / "big5"));
}

TEST_F(HomeTest, HashesOfAnOlderKindVerifyAndAreReplacedAtTheNextLogin) {
    TempDir dir;
    std::string home = dir / "home";
    setenv("ZDBS_ADMIN_USER", "root_admin", 1);
    setenv("ZDBS_ADMIN_PASSWORD", "correct horse", 1);
    ASSERT_EQ(ZdbOpenHome(home.c_str(), ZDB_HOME_CREATE), ZDB_DONE_NEW) << zk_last_error();
    ASSERT_EQ(ZdbCloseHome(), ZDB_DONE);
    const std::string current = HomeRow(home, "SELECT hash FROM users")[0];
    const std::string currentKind = current.substr(0, current.find('$', 3) + 1);
    // Hashes an earlier kernel stored: the system's default method and cost, and sha512-crypt.
    for (const char* prefix : {static_cast<const char*>(nullptr), "$6$"}) {
        char salt[CRYPT_GENSALT_OUTPUT_SIZE];
        ASSERT_NE(crypt_gensalt_rn(prefix, 0, nullptr, 0, salt, sizeof salt), nullptr);
        crypt_data data{};
        const std::string old = crypt_rn("correct horse", salt, &data, sizeof data);
        HomeExec(home, ("UPDATE users SET hash = '" + old + "'").c_str());
        ASSERT_EQ(ZdbOpenHome(home.c_str(), 0), ZDB_DONE);
        EXPECT_EQ(ZdbStartZarn("root_admin", "correct horsE", 9, 0), ZDB_E_LOGIN);
        ASSERT_EQ(ZdbCloseHome(), ZDB_DONE);
        EXPECT_EQ(HomeRow(home, "SELECT hash FROM users")[0], old) << "a failed login changes nothing";
        ASSERT_EQ(ZdbOpenHome(home.c_str(), 0), ZDB_DONE);
        ASSERT_EQ(ZdbStartZarn("root_admin", "correct horse", 9, 0), ZDB_DONE) << old;
        ASSERT_EQ(ZdbStopZarn(0), ZDB_DONE);
        ASSERT_EQ(ZdbCloseHome(), ZDB_DONE);
        const std::string fresh = HomeRow(home, "SELECT hash FROM users")[0];
        EXPECT_NE(fresh, old);
        EXPECT_EQ(fresh.rfind(currentKind, 0), 0u) << fresh;
        // The new hash verifies, and is of the current kind: the next login keeps it.
        ASSERT_EQ(ZdbOpenHome(home.c_str(), 0), ZDB_DONE);
        ASSERT_EQ(ZdbStartZarn("root_admin", "correct horse", 9, 0), ZDB_DONE);
        ASSERT_EQ(ZdbStopZarn(0), ZDB_DONE);
        ASSERT_EQ(ZdbCloseHome(), ZDB_DONE);
        EXPECT_EQ(HomeRow(home, "SELECT hash FROM users")[0], fresh);
    }
}

TEST_F(HomeTest, AdministratorMayComeFromTheSettingsFile) {
    TempDir dir;
    fs::create_directories(dir / "conf");
    std::ofstream(dir / "conf/zdbs.conf")
        << "# settings\nZDBS_ADMIN_USER = fileadmin\nZDBS_ADMIN_PASSWORD=pw from file\n";
    ASSERT_EQ(ZdbOpenHome(dir.str().c_str(), ZDB_HOME_CREATE), ZDB_DONE_NEW) << zk_last_error();
    EXPECT_EQ(ZdbStartZarn("fileadmin", "pw from file", 9, 0), ZDB_DONE);
    ZdbStopZarn(0);
}

TEST_F(HomeTest, ChangesOfTheSettingsFileAreSeenByTheNextSession) {
    TempDir dir;
    ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW);
    const std::string conf = dir / "conf/zdbs.conf";
    auto sessionSees = [](const char* expected) {
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE) << zk_last_error();
        // Asked twice, as a statement asks: the second answer comes from the copy the first one read.
        for (int i = 0; i < 2; ++i) {
            const char* value = QueryRCS("ZK_TEST_FILE_SETTING", 7);
            if (expected == nullptr)
                EXPECT_EQ(value, nullptr);
            else
                EXPECT_STREQ(value, expected);
        }
        ZdbStopZarn(0);
    };
    std::ofstream(conf) << "ZK_TEST_FILE_SETTING=one\n";
    sessionSees("one");
    // Rewritten in place at once, with the same size: the next session sees the new value.
    std::ofstream(conf) << "ZK_TEST_FILE_SETTING=two\n";
    sessionSees("two");
    // Replaced by another file.
    std::ofstream(dir / "conf/next") << "# replaced\nZK_TEST_FILE_SETTING = three\n";
    ASSERT_EQ(std::rename((dir / "conf/next").c_str(), conf.c_str()), 0);
    sessionSees("three");
    // A file without the setting, then no file at all.
    std::ofstream(conf) << "OTHER=1\n";
    sessionSees(nullptr);
    fs::remove(conf);
    sessionSees(nullptr);
    std::ofstream(conf) << "ZK_TEST_FILE_SETTING=back\n";
    sessionSees("back");

    // A session reads the file when it begins, and its lookups look at no file: a change made while it runs
    // is seen by the sessions that begin after it.
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE) << zk_last_error();
    const int64_t looks = zk_settings_file_looks();
    std::ofstream(conf) << "ZK_TEST_FILE_SETTING=later\n";
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(QueryRCS("ZK_TEST_FILE_SETTING", 7), "back");
        EXPECT_EQ(QueryRCS("ZK_TEST_UNSET_SETTING", 7), nullptr);
        char version[64];
        int32_t room = sizeof version;
        EXPECT_EQ(ZdbVersion(version, &room), ZDB_DONE);
    }
    EXPECT_EQ(zk_settings_file_looks(), looks);
    ZdbStopZarn(0);
    sessionSees("later");
}

// A setting's value reads the same from the environment and from the home's settings file: the blanks
// around a number, a switch or a version are not part of it, an empty value counts as not set, and what
// one place refuses the other refuses too.
TEST_F(HomeTest, ASettingReadsTheSameFromTheEnvironmentAndTheSettingsFile) {
    TempDir dir;
    ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW);
    const std::string conf = dir / "conf/zdbs.conf";
    struct Case {
        const char* name;
        const char* value;
        bool taken;
        const char* version; // what ZdbVersion answers, for ZDBS_VERSION
    };
    const Case cases[] = {
        {"ZDBS_BUSY_TIMEOUT", "5", true, nullptr},    {"ZDBS_BUSY_TIMEOUT", " 5", true, nullptr},
        {"ZDBS_BUSY_TIMEOUT", "5 ", true, nullptr},   {"ZDBS_BUSY_TIMEOUT", "\t5\t", true, nullptr},
        {"ZDBS_BUSY_TIMEOUT", "5 s", false, nullptr}, {"ZDBS_BUSY_TIMEOUT", " -1", false, nullptr},
        {"ZDBS_BUSY_TIMEOUT", "", true, nullptr},     {"ZDBS_BUSY_TIMEOUT", "  ", true, nullptr},
        {"SQL_LAZYINDEX", " 0", true, nullptr},       {"SQL_LAZYINDEX", "0 1", false, nullptr},
        {"ZDBS_VERSION", " 3.3-9 ", true, "3.3-9"},   {"ZDBS_VERSION", "3.3 -9", false, nullptr},
        {"ZDBS_VERSION", "", true, "3.4-0"},          {"ZDBS_VERSION", " ", true, "3.4-0"},
    };
    auto version = [] {
        char text[64] = "";
        int32_t room = sizeof text;
        EXPECT_EQ(ZdbVersion(text, &room), ZDB_DONE);
        return std::string(text);
    };
    for (const Case& c : cases) {
        for (bool fromFile : {false, true}) {
            const std::string where = std::string(c.name) + "=\"" + c.value + "\" from the " +
                                      (fromFile ? "settings file" : "environment");
            if (fromFile)
                std::ofstream(conf) << c.name << "=" << c.value << "\n";
            else
                setenv(c.name, c.value, 1);
            EXPECT_EQ(ZdbCheckSettings(dir.str().c_str()), c.taken ? ZDB_DONE : ZDB_E_SETTING_VALUE) << where;
            if (c.version != nullptr) {
                EXPECT_EQ(version(), c.version) << where;
            }
            unsetenv(c.name);
            std::filesystem::remove(conf);
        }
    }
    // An empty value in the environment leaves the setting to the settings file.
    std::ofstream(conf) << "ZDBS_VERSION=3.3-9\nZDBS_BUSY_TIMEOUT=2s\n";
    setenv("ZDBS_VERSION", "", 1);
    setenv("ZDBS_BUSY_TIMEOUT", "", 1);
    EXPECT_EQ(version(), "3.3-9");
    EXPECT_EQ(ZdbCheckSettings(dir.str().c_str()), ZDB_E_SETTING_VALUE);
}

TEST_F(HomeTest, SessionsFindTheHomeBySettingOrRegistry) {
    TempDir dir;
    ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW);
    zk_reset();
    EXPECT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_E_HOME); // no ZDBS_HOME, no registry file
    setenv("ZARN_REGISTRY", (dir / "registry.ini").c_str(), 1);
    std::ofstream(dir / "registry.ini")
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\nZDBS_HOME=/nowhere\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmor\\ZARNsystem]\nZDBS_HOME=" << dir.str() << "\n";
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE) << zk_last_error();
    ZdbStopZarn(0);
    zk_reset();
    setenv("ZDBS_HOME", (dir / "missing").c_str(), 1); // the environment wins over the registry
    EXPECT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_E_HOME_INIT);
    setenv("ZDBS_HOME", dir.str().c_str(), 1);
    EXPECT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    ZdbStopZarn(0);
}

TEST_F(HomeTest, RecordsSurviveCloseAndReopen) {
    TempDir dir;
    ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    ASSERT_EQ(zk_load_fixture(FixturePath("t1.fixture").c_str()), ZDB_DONE) << zk_last_error();
    ASSERT_EQ(zk_load_fixture(FixturePath("p1.fixture").c_str()), ZDB_DONE) << zk_last_error();
    ASSERT_EQ(
        CreateBase("LOG", {{"N", "INTEGER", false, false, false, true}, {"DAY", "DATE"}, {"MSG", "TEXT"}}),
        ZDB_DONE);
    std::map<int32_t, std::vector<std::string>> written;
    for (int i = 0; i < 50; ++i) {
        Control c("LOG", ZDB_MODE_WRITE);
        std::string day = "2015-03-" + std::to_string(10 + i % 20);
        std::string msg = "line " + std::to_string(i) + "\n\nparagraph two";
        ASSERT_EQ(SetValue(c, 2, day), ZDB_DONE);
        ASSERT_EQ(SetValue(c, 3, msg), ZDB_DONE);
        int32_t rid = 0;
        ASSERT_EQ(ZdbPutRecord(c, &rid), ZDB_DONE);
        written[rid] = {std::to_string(i + 1), day, "line " + std::to_string(i), "paragraph two"};
    }
    ASSERT_EQ(ZdbStopZarn(0), ZDB_DONE);
    ASSERT_EQ(zk_reset(), ZDB_DONE);
    // Reopened from disk by a fresh open, as a server would.
    ASSERT_EQ(ZdbOpenHome(dir.str().c_str(), 0), ZDB_DONE);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    EXPECT_EQ(CountOf("LOG"), 50);
    for (const auto& [rid, values] : written) {
        Control c("LOG", ZDB_MODE_READ);
        ASSERT_EQ(ZdbGetRecordInBase(c, rid), ZDB_DONE);
        std::vector<std::string> got = Items(c, 1);
        for (auto& v : Items(c, 2))
            got.push_back(v);
        for (auto& v : Items(c, 3))
            got.push_back(v);
        EXPECT_EQ(got, values) << rid;
    }
    Control t("T1", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(t, 12), ZDB_DONE);
    EXPECT_EQ(Lines(t, 3), (std::vector<std::string>{"Hello", "", "a < b"}));
    EXPECT_EQ(Items(t, 4), std::vector<std::string>{"abc"});
    Control p("P1", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(p, 1), ZDB_DONE);
    EXPECT_EQ(Items(p, 3, 3), std::vector<std::string>{"End"});
    ZdbStopZarn(0);
}

TEST_F(HomeTest, KilledWriterLosesNoAcknowledgedRecord) {
    TempDir dir;
    const char* bin = std::getenv("ZARN_BIN");
    std::string writer = std::string(bin ? bin : "build/asan/bin") + "/zk_crash_writer";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string home = dir.str();
    char* argv[] = {writer.data(), home.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, writer.c_str(), &actions, nullptr, argv, environ), 0) << writer;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::map<int32_t, int> acknowledged;
    std::string pending;
    char buffer[4096];
    bool killed = false;
    for (;;) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            int rid = 0, value = 0;
            if (std::sscanf(pending.substr(0, nl).c_str(), "%d %d", &rid, &value) == 2)
                acknowledged[rid] = value;
            pending.erase(0, nl + 1);
        }
        if (!killed && acknowledged.size() >= 150) {
            kill(pid, SIGKILL); // in the middle of the stream of stores
            killed = true;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(killed) << "the writer stopped early";
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(zk_open_file_home(home.c_str(), "admin", "secret"), ZDB_DONE) << zk_last_error();
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    EXPECT_GE(CountOf("S"), static_cast<int32_t>(acknowledged.size()));
    Control c("S", ZDB_MODE_READ);
    for (const auto& [rid, value] : acknowledged) {
        ASSERT_EQ(ZdbGetRecordInBase(c, rid), ZDB_DONE) << "acknowledged record " << rid << " lost";
        EXPECT_EQ(Items(c, 2), std::vector<std::string>{"value " + std::to_string(value)});
        EXPECT_EQ(Items(c, 3).size(), 2u);
    }
    ZdbStopZarn(0);
}

TEST_F(HomeTest, ManySessionsWorkAtOnceOnOneHome) {
    TempDir dir;
    ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    ASSERT_EQ(CreateBase("C", {{"WHO", "INTEGER"}, {"SEQ", "INTEGER"}, {"CODE", "PHRASE", false, true}}),
              ZDB_DONE);
    {
        Control taken("C", ZDB_MODE_WRITE);
        ASSERT_EQ(SetValue(taken, 3, "taken"), ZDB_DONE);
        ASSERT_EQ(ZdbPutRecord(taken, nullptr), ZDB_DONE);
    }
    constexpr int kThreads = 8, kEach = 40;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    std::vector<std::vector<int32_t>> rids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            int32_t rc = ZdbStartZarn("admin", "secret", 9, 0);
            if (rc != ZDB_DONE) {
                ++failures;
                ADD_FAILURE() << "login: " << rc << " " << zk_last_error();
                return;
            }
            for (int i = 0; i < kEach; ++i) {
                Control c("C", ZDB_MODE_WRITE);
                SetValue(c, 1, std::to_string(t));
                SetValue(c, 2, std::to_string(i));
                SetValue(c, 3, "code-" + std::to_string(t) + "-" + std::to_string(i));
                int32_t rid = 0;
                int32_t rc = ZdbPutRecord(c, &rid);
                if (rc != ZDB_DONE) {
                    ++failures;
                    ADD_FAILURE() << "store: " << rc << " " << zk_last_error();
                }
                rids[t].push_back(rid);
                // Reads of other sessions' records while they write.
                Control r("C", ZDB_MODE_READ);
                if (ZdbGetRecordInBase(r, rid) != ZDB_DONE) {
                    ++failures;
                    ADD_FAILURE() << "read: " << zk_last_error();
                }
            }
            // A value stored by another session is refused: uniqueness holds across sessions.
            {
                Control dup("C", ZDB_MODE_WRITE);
                SetValue(dup, 3, "TAKEN");
                int32_t rc = ZdbPutRecord(dup, nullptr);
                if (rc != ZDB_E_UNIQUE) {
                    ++failures;
                    ADD_FAILURE() << "duplicate: " << rc << " " << zk_last_error();
                }
            }
            EXPECT_EQ(zk_live_handles(), 0);
            ZdbStopZarn(0);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<int32_t> all;
    for (const auto& v : rids)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach)); // every record its own number
    EXPECT_EQ(CountOf("C"), kThreads * kEach + 1);
    ZdbStopZarn(0);
}

namespace {

// What a statement saw of base G before and after another session stored a record in G and added a
// mandatory field (the last of after) in its midst.
struct Midst {
    std::vector<FieldDecl> after{{"A", "PHRASE"}, {"B", "PHRASE", true}};
    bool store = false;                        // store a record without the new field after the change
    int32_t countBefore = -1, countAfter = -1; // records of G
    int32_t fieldFound = 0;                    // ZdbCheckField of the new field after the change
    int32_t stored = 0;                        // the store
};

int32_t CheckField(const char* field) {
    Control c("G", ZDB_MODE_READ);
    char name[256];
    snprintf(name, sizeof name, "%s", field);
    int32_t number = 0, type = 0, flags = 0;
    return ZdbCheckField(c, name, &number, &type, &flags);
}

int32_t ReadAroundAChange(void* argument) {
    auto& m = *static_cast<Midst*>(argument);
    m.countBefore = CountOf("G");
    std::thread other([&m] {
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
        {
            Control c("G", ZDB_MODE_WRITE);
            for (int32_t field = 1; field < int32_t(m.after.size()); ++field)
                EXPECT_EQ(SetValue(c, field, "more"), ZDB_DONE);
            EXPECT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
        }
        EXPECT_EQ(CreateBase("G", m.after), ZDB_DONE);
        ZdbStopZarn(0);
    });
    other.join();
    m.countAfter = CountOf("G");
    m.fieldFound = CheckField(m.after.back().name);
    if (m.store) {
        Control c("G", ZDB_MODE_WRITE);
        for (int32_t field = 1; field < int32_t(m.after.size()); ++field)
            SetValue(c, field, "stored");
        m.stored = ZdbPutRecord(c, nullptr);
    }
    return ZDB_DONE;
}

} // namespace

// A statement reads the database as of one moment: what another session commits in its midst is not
// seen by its reads, but by its writes (they begin on the database as it is) and by everything after it.
TEST_F(HomeTest, AStatementReadsOneSnapshotAndWhatFollowsSeesTheChangesMadeInItsMidst) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(OpenHomeWithOneRecord(dir, "G", "A", "PHRASE"));
    Midst reads;
    EXPECT_EQ(zk_run_statement(ReadAroundAChange, &reads), ZDB_DONE);
    EXPECT_EQ(reads.countBefore, 1);
    EXPECT_EQ(reads.countAfter, 1);
    EXPECT_NE(reads.fieldFound, ZDB_DONE);
    // The next statement sees both changes, as does a call outside any.
    Midst next;
    EXPECT_EQ(zk_run_statement(
                  [](void* argument) -> int32_t {
                      auto& n = *static_cast<Midst*>(argument);
                      n.fieldFound = CheckField("B");
                      n.countAfter = CountOf("G");
                      return ZDB_DONE;
                  },
                  &next),
              ZDB_DONE);
    EXPECT_EQ(next.countAfter, 2);
    EXPECT_EQ(next.fieldFound, ZDB_DONE);
    EXPECT_EQ(CheckField("B"), ZDB_DONE);
    EXPECT_EQ(CountOf("G"), 2);

    Midst writes;
    writes.after = {{"A", "PHRASE"}, {"B", "PHRASE", true}, {"C", "PHRASE", true}};
    writes.store = true;
    EXPECT_EQ(zk_run_statement(ReadAroundAChange, &writes), ZDB_DONE);
    EXPECT_EQ(writes.countBefore, 2);
    EXPECT_EQ(writes.countAfter, 2);
    EXPECT_NE(writes.fieldFound, ZDB_DONE);
    EXPECT_EQ(writes.stored, ZDB_E_MANDATORY);
    EXPECT_EQ(CountOf("G"), 3);
    ZdbStopZarn(0);
}

namespace {

// What ZdbBaseStatus of G gave, and how often the session read the base's row for it.
struct StatusSeen {
    std::string modified, indexed;
    int32_t count = -1;
    int64_t reads = 0;
};

StatusSeen StatusOfG() {
    char modified[ZDB_STAMP_SIZE + 1] = {}, indexed[ZDB_STAMP_SIZE + 1] = {};
    StatusSeen seen;
    const int64_t before = zk_base_row_reads();
    EXPECT_EQ(ZdbBaseStatus("G", modified, indexed, &seen.count), ZDB_DONE);
    seen.reads = zk_base_row_reads() - before;
    seen.modified = modified;
    seen.indexed = indexed;
    return seen;
}

// Runs each step as a statement of its own, or, for a step with two parts, both in one statement.
struct StatusStep {
    const char* what;
    std::function<void()> before; // run first, inside the statement
    int32_t count;                // of G's records the status tells
    int64_t reads;                // of the base's row
    bool due;                     // modified after indexed
};

} // namespace

// The stamps and count of a base are read from the database once while the database cannot have changed:
// again within a statement and in the next one when nobody changed anything, and read anew after a
// change of another session, of the statement itself, or an indexing.
TEST_F(HomeTest, BaseStatusIsReadAgainOnlyAfterAChange) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(OpenHomeWithOneRecord(dir, "G", "A", "PHRASE"));
    ASSERT_EQ(ZdbBatchLoadIndex(0, "G", ""), ZDB_DONE);
    const auto otherStores = [] {
        std::thread other([] {
            ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
            {
                Control c("G", ZDB_MODE_WRITE);
                EXPECT_EQ(SetValue(c, 1, "more"), ZDB_DONE);
                EXPECT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
            }
            ZdbStopZarn(0);
        });
        other.join();
    };
    const auto storeHere = [] {
        Control c("G", ZDB_MODE_WRITE);
        EXPECT_EQ(SetValue(c, 1, "here"), ZDB_DONE);
        EXPECT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
    };
    const auto index = [] { EXPECT_EQ(ZdbBatchLoadIndex(0, "G", ""), ZDB_DONE); };
    // The statement right after a change may read the row once more (the commits it is sure to see
    // catch up with the change only then: -1, either); the one after that reads nothing. An indexing
    // moves a stamp the process keeps, which is asked each time, and changes no row.
    const std::vector<StatusStep> steps = {
        {"first", nullptr, 1, 1, false},
        {"nothing changed", nullptr, 1, 0, false},
        {"another session stored", otherStores, 2, 1, true},
        {"right after it", nullptr, 2, -1, true},
        {"nothing changed since", nullptr, 2, 0, true},
        {"indexed", index, 2, 0, false},
        {"this statement stored", storeHere, 3, 1, true},
        {"right after it", nullptr, 3, -1, true},
        {"nothing changed since", nullptr, 3, 0, true},
    };
    for (const auto& step : steps) {
        StatusSeen twice[2];
        struct Run {
            const StatusStep* step;
            StatusSeen* seen;
        } run{&step, twice};
        ASSERT_EQ(zk_run_statement(
                      [](void* argument) -> int32_t {
                          auto& r = *static_cast<Run*>(argument);
                          if (r.step->before) r.step->before();
                          r.seen[0] = StatusOfG();
                          r.seen[1] = StatusOfG();
                          return ZDB_DONE;
                      },
                      &run),
                  ZDB_DONE)
            << step.what;
        EXPECT_EQ(twice[0].count, step.count) << step.what;
        if (step.reads >= 0) {
            EXPECT_EQ(twice[0].reads, step.reads) << step.what;
        }
        EXPECT_EQ(twice[0].modified > twice[0].indexed, step.due)
            << step.what << ": " << twice[0].modified << " / " << twice[0].indexed;
        // Asked again in the same statement: what it read, without reading it again.
        EXPECT_EQ(twice[1].reads, 0) << step.what;
        EXPECT_EQ(twice[1].count, twice[0].count) << step.what;
        EXPECT_EQ(twice[1].modified, twice[0].modified) << step.what;
        EXPECT_EQ(twice[1].indexed, twice[0].indexed) << step.what;
    }
    // Outside a statement nothing is kept: every call reads the row.
    EXPECT_EQ(StatusOfG().reads, 1);
    EXPECT_EQ(StatusOfG().reads, 1);
    ZdbStopZarn(0);
}

namespace {

// Stores one record in G; a call as the statement runner takes it.
int32_t StoreInG(void*) {
    Control c("G", ZDB_MODE_WRITE);
    if (SetValue(c, 1, "value") != ZDB_DONE) return ZDB_E_ARGUMENT;
    return ZdbPutRecord(c, nullptr);
}

int32_t IndexG(void*) {
    return ZdbBatchLoadIndex(0, "G", "");
}

} // namespace

// A change is answered once its commit is on the disk. Bringing a base's index stamp up to date, as a
// search does first, waits for no disk of its own: a stamp lost in a crash only has the next indexing
// move it again, and the next change's sync takes it there before its own commit.
TEST_F(HomeTest, OnlyChangesWaitForTheDisk) {
    TempDir dir;
    ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    ASSERT_EQ(CreateBase("G", {{"A", "PHRASE"}}), ZDB_DONE);
    const auto syncsOf = [](int32_t (*call)(void*), bool statement) {
        const int64_t before = zk_log_syncs();
        EXPECT_EQ(statement ? zk_run_statement(call, nullptr) : call(nullptr), ZDB_DONE);
        return zk_log_syncs() - before;
    };
    const auto storeThenIndex = [](void*) -> int32_t {
        const int32_t rc = StoreInG(nullptr);
        return rc != ZDB_DONE ? rc : IndexG(nullptr);
    };
    const auto indexThenCount = [](void*) -> int32_t {
        const int32_t rc = IndexG(nullptr);
        if (rc != ZDB_DONE) return rc;
        return CountOf("G") > 0 ? ZDB_DONE : ZDB_E_ARGUMENT;
    };
    for (const bool statement : {false, true}) {
        EXPECT_EQ(syncsOf(StoreInG, statement), 1) << statement;
        EXPECT_EQ(syncsOf(IndexG, statement), 0) << statement;
    }
    // Inside a statement the stamp joins the statement's change (one commit, one sync); a statement that
    // only searches syncs nothing, nor does one that took the write lock and then changed nothing.
    const auto bindOnly = [](void*) -> int32_t {
        Control c("G", ZDB_MODE_WRITE);
        return CountOf("G") > 0 ? ZDB_DONE : ZDB_E_ARGUMENT;
    };
    EXPECT_EQ(syncsOf(storeThenIndex, true), 1);
    EXPECT_EQ(syncsOf(indexThenCount, true), 0);
    EXPECT_EQ(syncsOf(bindOnly, true), 0);
    EXPECT_EQ(CountOf("G"), 3);
    ZdbStopZarn(0);
}

// A sync of the log that fails fails the home, not one call: after it, the system may have dropped pages it
// could not write, and a later sync that succeeds would say nothing of them. The statement whose commit it
// was to cover is told its completion is unknown; the home then takes no change from any session (reads
// go on), the failure is reported once, as an error, and once the last session has ended the next one opens
// the home again, from what is on the disk, and may change it again.
TEST_F(HomeTest, AFailedSyncFailsTheHomeUntilItIsOpenedAgain) {
    TempDir dir;
    OpenHomeWithOneRecord(dir, "G", "A", "PHRASE");
    static std::mutex reportsMutex;
    static std::vector<std::string> reports;
    reports.clear();
    ZdbSetFailureReport(
        [](void*, const char* text) {
            std::lock_guard<std::mutex> lock(reportsMutex);
            reports.emplace_back(text);
        },
        nullptr);
    const auto store = [](const char* value) {
        Control c("G", ZDB_MODE_WRITE);
        const int32_t rc = SetValue(c, 1, value);
        return rc != ZDB_DONE ? rc : ZdbPutRecord(c, nullptr);
    };

    zk_fail_log_syncs(1);
    EXPECT_EQ(store("lost?"), ZDB_E_OUTCOME_UNKNOWN);
    EXPECT_NE(std::string(zk_last_error()).find("completion is unknown"), std::string::npos)
        << zk_last_error();
    EXPECT_EQ(store("after"), ZDB_E_STORAGE);
    EXPECT_NE(std::string(zk_last_error()).find("the home takes no change since a sync of its log failed"),
              std::string::npos)
        << zk_last_error();
    // Another session: refused too, and it still reads.
    std::thread other([&] {
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
        EXPECT_EQ(store("other"), ZDB_E_STORAGE);
        EXPECT_GE(CountOf("G"), 1);
        ZdbStopZarn(0);
    });
    other.join();
    {
        std::lock_guard<std::mutex> lock(reportsMutex);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("a sync of the home's log failed"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("I/O error"), std::string::npos) << reports[0];
    }
    ASSERT_EQ(ZdbStopZarn(0), ZDB_DONE);

    // The last session ended: the next one opens the home again. Here the failed sync's write had reached
    // the file, so the record whose completion was unknown is there.
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE) << zk_last_error();
    EXPECT_EQ(CountOf("G"), 2);
    EXPECT_EQ(store("again"), ZDB_DONE) << zk_last_error();
    ZdbStopZarn(0);
    ZdbSetFailureReport(nullptr, nullptr);
    zk_reset();
    ASSERT_EQ(ZdbOpenHome(dir.str().c_str(), 0), ZDB_DONE);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    EXPECT_EQ(CountOf("G"), 3);
    ZdbStopZarn(0);
    EXPECT_EQ(reports.size(), 1u);
}

// The descriptors this process holds of the home's database file and its log.
int DatabaseDescriptors(const TempDir& dir) {
    const std::string db = fs::canonical(dir.str()).string() + "/data/kernel.db";
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(entry.path(), ec);
        if (!ec && (target == db || target == db + "-wal")) ++n;
    }
    return n;
}

// A session that begins while the last one ends gets the home whole. Here the end of the last session is
// held after it found the home unused and before it closes the home's own connections, until the next
// session counts as using the home: that one waits for them to close, opens them again, stores and reads.
// Once it has ended, the process holds no descriptor of the database, however many sessions were open.
TEST_F(HomeTest, ASessionBeginningWhileTheLastEndsGetsTheHomeWhole) {
    // Closed by the thread that ends the last session, without the moment they stay open otherwise.
    zk_set_home_linger(0);
    TempDir dir;
    OpenHomeWithOneRecord(dir, "G", "A", "PHRASE");
    const auto store = [](const char* value) {
        Control c("G", ZDB_MODE_WRITE);
        const int32_t rc = SetValue(c, 1, value);
        return rc != ZDB_DONE ? rc : ZdbPutRecord(c, nullptr);
    };
    // Several sessions at once, each with a connection of its own, then ended.
    std::vector<std::thread> many;
    for (int i = 0; i < 6; ++i)
        many.emplace_back([&] {
            ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
            EXPECT_EQ(CountOf("G"), 1);
            ZdbStopZarn(0);
        });
    for (auto& t : many)
        t.join();
    EXPECT_GE(DatabaseDescriptors(dir), 1); // this thread's session holds its own

    static std::atomic<bool> held{false};
    held = false;
    zk_hold_home_close(
        [](void*) {
            held = true;
            // Until the next session counts (it then waits for this close to end).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (zk_home_sessions() != 1 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        },
        nullptr);
    int32_t stored = 0, count = 0;
    std::thread next([&] {
        while (!held)
            std::this_thread::yield();
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE) << zk_last_error();
        stored = store("next");
        count = CountOf("G");
        ZdbStopZarn(0);
    });
    ASSERT_EQ(ZdbStopZarn(0), ZDB_DONE);
    zk_hold_home_close(nullptr, nullptr);
    next.join();
    EXPECT_EQ(stored, ZDB_DONE);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(zk_home_sessions(), 0);
    EXPECT_EQ(DatabaseDescriptors(dir), 0);
    // The home is still open for the process, and what was stored is there.
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    EXPECT_EQ(CountOf("G"), 2);
    ZdbStopZarn(0);
    zk_set_home_linger(-1);
}

// After the last session the home's connections stay open a moment, and the next session within it finds
// them open (here the moment is long: they stay until the home closes); the home's end closes them.
TEST_F(HomeTest, TheHomesConnectionsStayAMomentForTheNextSession) {
    zk_set_home_linger(600000);
    TempDir dir;
    OpenHomeWithOneRecord(dir, "G", "A", "PHRASE");
    ZdbStopZarn(0);
    EXPECT_EQ(zk_home_sessions(), 0);
    EXPECT_GE(DatabaseDescriptors(dir), 1); // the writers' connection
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    EXPECT_EQ(CountOf("G"), 1);
    ZdbStopZarn(0);
    zk_reset();
    EXPECT_EQ(DatabaseDescriptors(dir), 0);
    zk_set_home_linger(-1);
}

// Two processes writing one home take turns: when a process gives the write lock back while a writer of
// another process waits, that one writes next, even when a writer of the first process waits already and
// the process's turn passes to it at once. Here the test holds its statement's write lock (inside the
// statement, after its first store) until both a writer of its own (another session) and a child process
// that stores records without end wait for their turn; the record of the test's second writer then comes
// after one of the child's. Without the turns among processes the second writer took SQLite's write lock
// at once while the child slept in SQLite's busy handler.
struct HeldStore {
    int32_t rid = 0;
    std::atomic<bool> stored{false};
};

int32_t StoreAndHoldUntilOthersWait(void* argument) {
    auto& held = *static_cast<HeldStore*>(argument);
    Control c("S", ZDB_MODE_WRITE);
    if (SetValue(c, 1, "-1") != ZDB_DONE) return ZDB_E_ARGUMENT;
    const int32_t rc = ZdbPutRecord(c, &held.rid);
    if (rc != ZDB_DONE) return rc;
    held.stored = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto othersWait = [] { return zk_processes_waiting() && zk_writers_waiting() > 0; };
    while (!othersWait() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return othersWait() ? ZDB_DONE : ZDB_E_INTERNAL;
}

TEST_F(HomeTest, AWriterOfAnotherProcessGetsItsTurnBetweenTwoOfThisOne) {
    TempDir dir;
    const char* bin = std::getenv("ZARN_BIN");
    std::string writer = std::string(bin ? bin : "build/asan/bin") + "/zk_crash_writer";
    std::string home = dir.str();
    ASSERT_EQ(zk_open_file_home(home.c_str(), "admin", "secret"), ZDB_DONE_NEW);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    ASSERT_EQ(CreateBase("S", {{"N", "INTEGER"}, {"VALUE", "PHRASE"}, {"BODY", "TEXT"}}, "N"), ZDB_DONE)
        << zk_last_error();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {writer.data(), home.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, writer.c_str(), &actions, nullptr, argv, environ), 0) << writer;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The child writes: its first record is acknowledged.
    char first[64] = {};
    ASSERT_GT(read(out[0], first, sizeof first - 1), 0);

    HeldStore held;
    int32_t next = 0;
    std::thread second([&] {
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
        while (!held.stored)
            std::this_thread::yield();
        Control c("S", ZDB_MODE_WRITE);
        EXPECT_EQ(SetValue(c, 1, "-2"), ZDB_DONE);
        EXPECT_EQ(ZdbPutRecord(c, &next), ZDB_DONE) << zk_last_error();
        ZdbStopZarn(0);
    });
    EXPECT_EQ(zk_run_statement(StoreAndHoldUntilOthersWait, &held), ZDB_DONE) << zk_last_error();
    second.join();
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    ASSERT_GT(held.rid, 0);
    // Record numbers follow the order of the commits: the child stored one between the two.
    EXPECT_GT(next, held.rid + 1);
    Control c("S", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(c, held.rid + 1), ZDB_DONE);
    EXPECT_GT(std::stoi(Items(c, 1).at(0)), 0); // one of the child's, numbered from 1
    ZdbStopZarn(0);
}

// The sessions' commits do not let SQLite copy a long log into the database inside the commit (the writer
// would still hold its turn); the commit that left the log long copies it after its turn. So the log
// stays short and the database grows with what was stored, however many commits are made.
TEST_F(HomeTest, ALongLogIsCopiedIntoTheDatabase) {
    TempDir dir;
    ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    ASSERT_EQ(CreateBase("L", {{"T", "TEXT"}}), ZDB_DONE);
    const std::string db = dir.str() + "/data/kernel.db";
    const int64_t before = FileSize(db);
    // Each record holds a text of 200 distinct words: a commit writes several pages, and 400 commits
    // write more than the log's limit (1000 pages) and several megabytes of data.
    for (int i = 0; i < 400; ++i) {
        const std::string text = DistinctWords("w" + std::to_string(i) + "x");
        Control c("L", ZDB_MODE_WRITE);
        ASSERT_EQ(SetValue(c, 1, text), ZDB_DONE);
        ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE) << zk_last_error();
    }
    EXPECT_GT(FileSize(db), before + 2 * 1024 * 1024);
    EXPECT_LT(FileSize(db + "-wal"), 8 * 1024 * 1024) << FileSize(db);
    ZdbStopZarn(0);
}

namespace {
// A statement that reads a record of L and keeps its snapshot until told to end.
struct HeldSnapshot {
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
    bool done = false;
};

int32_t ReadAndHold(void* argument) {
    auto& held = *static_cast<HeldSnapshot*>(argument);
    {
        Control r("L", ZDB_MODE_READ);
        ZdbGetRecordInBase(r, 1);
    }
    std::unique_lock<std::mutex> lock(held.mutex);
    held.reading = true;
    held.changed.notify_all();
    held.changed.wait(lock, [&] { return held.done; });
    return ZDB_DONE;
}
} // namespace

// A reader of an old snapshot keeps the log from being started again, so it stays long over many
// commits. A copy of it into the database is due once it has grown by the copy length since the last
// copy, not at every commit that finds it long: each copy costs its statement two syncs.
TEST_F(HomeTest, ALogKeptLongIsCopiedAsItGrowsNotAtEveryCommit) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(OpenHomeWithOneRecord(dir, "L", "T", "TEXT"));
    const std::string log = dir.str() + "/data/kernel.db-wal";
    HeldSnapshot held;
    std::thread reader([&] {
        if (ZdbStartZarn("admin", "secret", 9, 0) == ZDB_DONE) {
            zk_run_statement(ReadAndHold, &held);
            ZdbStopZarn(0);
        }
        std::lock_guard<std::mutex> lock(held.mutex);
        held.reading = true;
        held.changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(held.mutex);
        held.changed.wait(lock, [&] { return held.reading; });
    }
    const int64_t copiesBefore = zk_log_copies();
    // Each commit writes several pages (a text of 200 distinct words); 600 of them write several times
    // the copy length (1000 pages), none of which the log can give back while the reader reads.
    for (int i = 0; i < 600; ++i) {
        const std::string text = DistinctWords("h" + std::to_string(i) + "x");
        Control c("L", ZDB_MODE_WRITE);
        ASSERT_EQ(SetValue(c, 1, text), ZDB_DONE);
        ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE) << zk_last_error();
    }
    const int64_t copies = zk_log_copies() - copiesBefore;
    const int64_t frames = FileSize(log) / (4096 + 24);
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        held.done = true;
    }
    held.changed.notify_all();
    reader.join();
    ASSERT_GT(frames, 2000) << "the commits wrote less than the test needs";
    EXPECT_GE(copies, 1);
    EXPECT_LE(copies, frames / 1000 + 1) << frames << " frames";
    EXPECT_EQ(CountOf("L"), 601);
    ZdbStopZarn(0);
}

namespace {
// One statement of a writer below: it reads a record of L on its snapshot, then stores a new record with a
// text of 200 distinct words (several pages of the log).
struct LogWriter {
    int thread = 0;
    int n = 0;
    int32_t failures = 0;
};

int32_t ReadThenStore(void* argument) {
    auto& w = *static_cast<LogWriter*>(argument);
    {
        Control r("L", ZDB_MODE_READ);
        ZdbGetRecordInBase(r, 1);
    }
    const std::string text = DistinctWords("t" + std::to_string(w.thread) + "n" + std::to_string(w.n) + "w");
    Control c("L", ZDB_MODE_WRITE);
    if (SetValue(c, 1, text) != ZDB_DONE || ZdbPutRecord(c, nullptr) != ZDB_DONE) {
        ++w.failures;
        return ZDB_E_INTERNAL;
    }
    return ZDB_DONE;
}

// One writer's session: count statements, each read then stored, keeping in longest the largest length of
// the log seen after any of them.
void WriteAndWatchTheLog(LogWriter& w, int thread, int count, const std::string& log,
                         std::atomic<int64_t>& longest) {
    if (ZdbStartZarn("admin", "secret", 9, 0) != ZDB_DONE) {
        ++w.failures;
        return;
    }
    w.thread = thread;
    for (int i = 0; i < count; ++i) {
        w.n = i;
        zk_run_statement(ReadThenStore, &w);
        int64_t now = FileSize(log), seen = longest.load();
        while (now > seen && !longest.compare_exchange_weak(seen, now)) {
        }
    }
    ZdbStopZarn(0);
}
} // namespace

// Sessions that keep reading and committing at once never leave the log all copied while the copies run
// beside their commits; the log is still started again from its beginning now and then, so it stays short
// however long they go on (it used to grow with everything they wrote). The start comes at a length of
// 4000 pages here, a quarter of the kernel's own, so that a few seconds of writing show it.
TEST_F(HomeTest, ALogThatSessionsKeepWritingAtOnceStaysShort) {
    zk_set_log_restart(4000);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(OpenHomeWithOneRecord(dir, "L", "T", "TEXT"));
    const std::string log = dir.str() + "/data/kernel.db-wal";
    constexpr int kThreads = 6, kEach = 200;
    std::atomic<int64_t> longest{0};
    std::vector<LogWriter> writers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] { WriteAndWatchTheLog(writers[t], t, kEach, log, longest); });
    }
    for (auto& th : threads)
        th.join();
    for (const LogWriter& w : writers)
        EXPECT_EQ(w.failures, 0);
    EXPECT_EQ(CountOf("L"), kThreads * kEach + 1);
    // 1,200 commits of several pages each: far more than this in all.
    EXPECT_LT(longest.load(), 24 * 1024 * 1024);
    ZdbStopZarn(0);
}

namespace {
// A statement of a reader below: it reads a record of L, which takes its snapshot, and reads it kReads
// times more on that snapshot, as a long search does while writers go on; the readers run such statements
// back to back, so one of them always holds a snapshot older than the last commit.
struct LongReader {
    const std::atomic<bool>* stop = nullptr;
    int64_t statements = 0;
    int32_t failures = 0;
};

int32_t ReadAcrossCommits(void* argument) {
    constexpr int kReads = 2000;
    auto& r = *static_cast<LongReader*>(argument);
    Control c("L", ZDB_MODE_READ);
    if (ZdbGetRecordInBase(c, 1) != ZDB_DONE) {
        ++r.failures;
        return ZDB_E_INTERNAL;
    }
    for (int i = 0; i < kReads && !r.stop->load(); ++i) {
        if (ZdbGetRecordInBase(c, 1) != ZDB_DONE) {
            ++r.failures;
            return ZDB_E_INTERNAL;
        }
    }
    ++r.statements;
    return ZDB_DONE;
}
} // namespace

// Readers whose statements each outlast several commits, back to back, beside the writers of the test
// above: the log is still started again (the statements that begin meanwhile wait for the reads under way
// to end, and no wait gives up), so it stays short; it used to grow with everything written, since a
// reader was always in it. The gate's wait is made far longer than any read here, so a slow machine (a
// sanitizer build beside other tests) cannot make a wait give up.
TEST_F(HomeTest, ALogBesideReadersThatKeepReadingStaysShort) {
    zk_set_log_restart(4000);
    zk_set_read_gate_wait(60000);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(OpenHomeWithOneRecord(dir, "L", "T", "TEXT"));
    const std::string log = dir.str() + "/data/kernel.db-wal";
    constexpr int kWriters = 6, kReaders = 4, kEach = 200;
    std::atomic<int64_t> longest{0};
    std::atomic<bool> stop{false};
    std::vector<LogWriter> writers(kWriters);
    std::vector<LongReader> readers(kReaders);
    std::vector<std::thread> readerThreads, writerThreads;
    for (int t = 0; t < kReaders; ++t) {
        readerThreads.emplace_back([&, t] {
            readers[t].stop = &stop;
            if (ZdbStartZarn("admin", "secret", 9, 0) != ZDB_DONE) {
                ++readers[t].failures;
                return;
            }
            while (!stop.load())
                zk_run_statement(ReadAcrossCommits, &readers[t]);
            ZdbStopZarn(0);
        });
    }
    for (int t = 0; t < kWriters; ++t) {
        writerThreads.emplace_back([&, t] { WriteAndWatchTheLog(writers[t], t, kEach, log, longest); });
    }
    for (auto& th : writerThreads)
        th.join();
    stop = true;
    for (auto& th : readerThreads)
        th.join();
    for (const LogWriter& w : writers)
        EXPECT_EQ(w.failures, 0);
    int64_t statements = 0;
    for (const LongReader& r : readers) {
        EXPECT_EQ(r.failures, 0);
        statements += r.statements;
    }
    EXPECT_GT(statements, kReaders); // the readers kept reading all along
    EXPECT_EQ(CountOf("L"), kWriters * kEach + 1);
    int64_t gaveUp = -1;
    EXPECT_GT(zk_log_restarts(&gaveUp), 0);
    EXPECT_EQ(gaveUp, 0);
    EXPECT_LT(longest.load(), 24 * 1024 * 1024);
    ZdbStopZarn(0);
}

TEST_F(HomeTest, SessionLimitComesFromASetting) {
    ASSERT_EQ(zk_open_memory_home("admin", "secret"), ZDB_DONE);
    setenv("ZDBS_MAX_SESSIONS", "2", 1);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    int32_t second = 0, third = 0;
    std::thread a([&] {
        second = ZdbStartZarn("admin", "secret", 9, 0);
        std::thread b([&] { third = ZdbStartZarn("admin", "secret", 9, 0); });
        b.join();
        ZdbStopZarn(0);
    });
    a.join();
    EXPECT_EQ(second, ZDB_DONE);
    EXPECT_EQ(third, ZDB_E_TOO_MANY_SESSIONS);
    EXPECT_EQ(Message(ZDB_E_TOO_MANY_SESSIONS), "Too many sessions, try again later.");
    ZdbStopZarn(0);
}

// Each number setting at both ends of its range and one past them, each switch and the version with
// values they take and do not take, from the environment: only the values taken let a home be made.
TEST_F(HomeTest, EverySettingIsCheckedBeforeAHomeIsMadeOrOpened) {
    TempDir dir;
    const std::string home = dir / "home";
    setenv("ZDBS_ADMIN_USER", "root_admin", 1);
    setenv("ZDBS_ADMIN_PASSWORD", "correct horse", 1);
    struct Case {
        std::string name, value;
        bool taken;
    };
    std::vector<Case> cases;
    for (const ZdbsSetting& s : kZdbsSettings) {
        switch (s.kind) {
        case ZdbsSettingKind::Number:
            cases.push_back({s.name, std::to_string(s.low), true});
            cases.push_back({s.name, std::to_string(s.high), true});
            cases.push_back({s.name, std::to_string(s.low - 1), false});
            cases.push_back({s.name, std::to_string(s.high + 1), false});
            cases.push_back({s.name, "12abc", false});
            cases.push_back({s.name, "1 2", false});
            cases.push_back({s.name, "99999999999999999999999", false});
            break;
        case ZdbsSettingKind::Switch:
            for (const char* v : {"0", "1"})
                cases.push_back({s.name, v, true});
            for (const char* v : {"yes", "true", "2", "01"})
                cases.push_back({s.name, v, false});
            break;
        case ZdbsSettingKind::Version:
            for (const char* v : {"3.4-0", "3.3-9", "3.10-1:build 7", "3.4-0:"})
                cases.push_back({s.name, v, true});
            for (const char* v : {"garbage", "3.4", "3.4-", "3.4-0x", "-3.4-0"})
                cases.push_back({s.name, v, false});
            cases.push_back({s.name, "3.4-" + std::string(59, '0'), true});
            cases.push_back({s.name, "3.4-" + std::string(60, '0'), false});
            break;
        case ZdbsSettingKind::Text:
            break;
        }
    }
    ASSERT_GT(cases.size(), 50u);
    for (const Case& c : cases) {
        setenv(c.name.c_str(), c.value.c_str(), 1);
        const int32_t rc = ZdbOpenHome(home.c_str(), ZDB_HOME_CREATE);
        if (c.taken) {
            EXPECT_EQ(rc, ZDB_DONE_NEW) << c.name << "=" << c.value << ": " << zk_last_error();
            EXPECT_EQ(ZdbCloseHome(), ZDB_DONE);
            fs::remove_all(home);
        } else {
            EXPECT_EQ(rc, ZDB_E_SETTING_VALUE) << c.name << "=" << c.value;
            EXPECT_NE(Message(rc).find(": " + c.name + "=" + c.value.substr(0, 20)), std::string::npos)
                << Message(rc);
            EXPECT_FALSE(fs::exists(home)) << c.name << "=" << c.value;
        }
        unsetenv(c.name.c_str());
    }

    // The whole text, for a value of the home's settings file on a later open; the environment wins.
    ASSERT_EQ(ZdbOpenHome(home.c_str(), ZDB_HOME_CREATE), ZDB_DONE_NEW);
    ASSERT_EQ(ZdbCloseHome(), ZDB_DONE);
    {
        std::ofstream conf(home + "/conf/zdbs.conf");
        conf << "# waits\nZDBS_BUSY_TIMEOUT = 2s\n";
    }
    EXPECT_EQ(ZdbOpenHome(home.c_str(), 0), ZDB_E_SETTING_VALUE);
    EXPECT_EQ(Message(ZDB_E_SETTING_VALUE),
              "A setting holds a value it does not take: ZDBS_BUSY_TIMEOUT=2s in the settings file " +
                  fs::canonical(home).string() +
                  "/conf/zdbs.conf is not a whole number of milliseconds from 0 to 3600000 (unset: 10000).");
    EXPECT_EQ(ZdbCheckSettings(home.c_str()), ZDB_E_SETTING_VALUE);
    setenv("ZDBS_BUSY_TIMEOUT", "2000", 1);
    EXPECT_EQ(ZdbCheckSettings(home.c_str()), ZDB_DONE);
    EXPECT_EQ(ZdbOpenHome(home.c_str(), 0), ZDB_DONE) << zk_last_error();
    EXPECT_EQ(ZdbCloseHome(), ZDB_DONE);
    unsetenv("ZDBS_BUSY_TIMEOUT");
    // A value shown in the text has its control characters as '?'.
    setenv("ZDBS_MAX_SESSIONS", "1\n2", 1);
    EXPECT_EQ(ZdbCheckSettings(home.c_str()), ZDB_E_SETTING_VALUE);
    EXPECT_NE(Message(ZDB_E_SETTING_VALUE).find("ZDBS_MAX_SESSIONS=1?2 in the environment"),
              std::string::npos);
}

// The pages that list the settings give each number setting the range and default of its row.
TEST(Settings, ThePagesListEveryNumberSettingAsTheTableHasIt) {
    for (const char* page : {"/zdbsd.md", "/kernel.md"}) {
        std::ifstream in(std::string(ZARN_DOCS) + page);
        ASSERT_TRUE(in) << page;
        std::map<std::string, std::string> rows;
        for (std::string line; std::getline(in, line);) {
            const size_t open = line.find("| `"), close = line.find("` |");
            if (open != std::string::npos && close != std::string::npos && open < close)
                rows[line.substr(open + 3, close - open - 3)] = line;
        }
        for (const ZdbsSetting& s : kZdbsSettings) {
            if (s.kind != ZdbsSettingKind::Number) continue;
            if (std::string(page) == "/kernel.md" && std::string(s.reader) != "kernel") continue;
            ASSERT_EQ(rows.count(s.name), 1u) << s.name << " in " << page;
            const std::string& row = rows[s.name];
            const std::string range = std::to_string(s.low) + " to " + std::to_string(s.high);
            EXPECT_NE(row.find("| " + range + " | " + s.fallback), std::string::npos) << page << ": " << row;
        }
    }
}

TEST_F(HomeTest, DefinitionChangesReachOtherSessions) {
    TempDir dir;
    ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    ASSERT_EQ(CreateBase("G", {{"A", "PHRASE"}}), ZDB_DONE);
    Control mine("G", ZDB_MODE_WRITE);
    Control second("G", ZDB_MODE_WRITE);
    ZdbBaseDef def{};
    ASSERT_EQ(ZdbGetBaseDef("G", &def), ZDB_DONE); // this session keeps the definition it read
    EXPECT_EQ(def.fieldCount, 1);
    std::thread other([] {
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
        Control c("G", ZDB_MODE_READ); // caches the definition
        EXPECT_EQ(c.rc, ZDB_DONE);
        EXPECT_EQ(CreateBase("G", {{"A", "PHRASE"}, {"B", "PHRASE", true}}), ZDB_DONE);
        ZdbStopZarn(0);
    });
    other.join();
    // The control bound before the change stores under the new definition: B is now mandatory.
    ASSERT_EQ(SetValue(mine, 1, "a"), ZDB_DONE);
    EXPECT_EQ(ZdbPutRecord(mine, nullptr), ZDB_E_MANDATORY);
    ASSERT_EQ(SetValue(second, 1, "b"), ZDB_DONE); // every control of the session, not only the first
    EXPECT_EQ(ZdbPutRecord(second, nullptr), ZDB_E_MANDATORY);
    ASSERT_EQ(ZdbGetBaseDef("G", &def), ZDB_DONE);
    EXPECT_EQ(def.fieldCount, 2);
    Control fresh("G", ZDB_MODE_READ);
    char name[256] = "b";
    int32_t number = 0, type = 0, flags = 0;
    EXPECT_EQ(ZdbCheckField(fresh, name, &number, &type, &flags), ZDB_DONE);
    ZdbStopZarn(0);
}

// A home records its format. A kernel of the previous format opened any home that had the key 'schema'
// in meta and nothing else: a home of the current format lacks that key, so such a kernel, which would not
// move the counts of changes that the current writers rely on, refuses it. A home of a newer format than
// the kernel's is refused with a text that says so, and nothing in it changes; a home of the previous
// format opens and is upgraded, losing nothing.
TEST_F(HomeTest, AHomeSaysWhichKernelsMayWriteIt) {
    TempDir dir;
    ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    ASSERT_EQ(zk_load_fixture(FixturePath("t1.fixture").c_str()), ZDB_DONE) << zk_last_error();
    ASSERT_EQ(ZdbStopZarn(0), ZDB_DONE);
    ASSERT_EQ(zk_reset(), ZDB_DONE);
    const int32_t records = [&] {
        EXPECT_EQ(ZdbOpenHome(dir.str().c_str(), 0), ZDB_DONE);
        EXPECT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
        const int32_t n = CountOf("T1");
        ZdbStopZarn(0);
        zk_reset();
        return n;
    }();
    ASSERT_GT(records, 0);

    // The previous kernel's rule: the key 'schema' must be there.
    EXPECT_EQ(HomeRow(dir.str(), "SELECT value FROM meta WHERE key = 'schema'"), std::vector<std::string>{});
    EXPECT_EQ(HomeRow(dir.str(), "SELECT value FROM meta WHERE key = 'format'"),
              std::vector<std::string>{"3"});

    // A newer format: refused, and left as it was.
    HomeExec(dir.str(), "UPDATE meta SET value = '4' WHERE key = 'format'");
    EXPECT_EQ(ZdbOpenHome(dir.str().c_str(), 0), ZDB_E_HOME);
    EXPECT_EQ(std::string(zk_last_error())
                      .find(" is a home of format 4, which a kernel of format 3 may not open: "
                            "its writers keep records that this kernel would not keep. Open "
                            "it with a kernel of format 4 or later.") != std::string::npos,
              true)
        << zk_last_error();
    EXPECT_EQ(HomeRow(dir.str(), "SELECT value FROM meta WHERE key = 'format'"),
              std::vector<std::string>{"4"});
    zk_reset();

    // The previous format: opened, upgraded, every record kept.
    HomeExec(dir.str(),
             "DELETE FROM meta WHERE key = 'format'; INSERT INTO meta(key, value) VALUES('schema', '1')");
    ASSERT_EQ(ZdbOpenHome(dir.str().c_str(), 0), ZDB_DONE) << zk_last_error();
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    EXPECT_EQ(CountOf("T1"), records);
    ZdbStopZarn(0);
    zk_reset();
    EXPECT_EQ(HomeRow(dir.str(), "SELECT value FROM meta WHERE key = 'format'"),
              std::vector<std::string>{"3"});
    EXPECT_EQ(HomeRow(dir.str(), "SELECT value FROM meta WHERE key = 'schema'"), std::vector<std::string>{});

    // Format 2, before the log of record changes: opened, upgraded, and its stores logged from then on.
    HomeExec(dir.str(), "DROP TABLE record_changes; UPDATE meta SET value = '2' WHERE key = 'format'");
    ASSERT_EQ(ZdbOpenHome(dir.str().c_str(), 0), ZDB_DONE) << zk_last_error();
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    EXPECT_EQ(CountOf("T1"), records);
    ZdbStopZarn(0);
    zk_reset();
    EXPECT_EQ(HomeRow(dir.str(), "SELECT value FROM meta WHERE key = 'format'"),
              std::vector<std::string>{"3"});
    EXPECT_EQ(HomeRow(dir.str(), "SELECT COUNT(*) FROM record_changes"), std::vector<std::string>{"0"});
}

// A process of an earlier kernel that has a home open goes on writing it as that kernel did: a kernel
// that finds another process there refuses to upgrade the home, says who is there, and changes nothing;
// once that process is gone, the home opens and is upgraded. The other process is a child that holds the
// database open (as any connection in the log's mode does) until the parent lets it go.
TEST_F(HomeTest, AnUpgradeWaitsUntilNoOtherProcessHasTheHomeOpen) {
    TempDir dir;
    ASSERT_EQ(zk_open_file_home(dir.str().c_str(), "admin", "secret"), ZDB_DONE_NEW);
    ASSERT_EQ(zk_reset(), ZDB_DONE);
    HomeExec(dir.str(),
             "DELETE FROM meta WHERE key = 'format'; INSERT INTO meta(key, value) VALUES('schema', '1')");

    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        sqlite3* db = nullptr;
        const bool opened =
            sqlite3_open(HomeDbPath(dir.str()).c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "SELECT COUNT(*) FROM meta", nullptr, nullptr, nullptr) == SQLITE_OK;
        const char said = opened ? 'y' : 'n';
        if (write(ready[1], &said, 1) != 1) _exit(2);
        char gone = 0;
        while (read(release[0], &gone, 1) > 0) {
        }
        sqlite3_close(db);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char said = 0;
    ASSERT_EQ(read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');

    EXPECT_EQ(ZdbOpenHome(dir.str().c_str(), 0), ZDB_E_HOME);
    const std::string text = zk_last_error();
    EXPECT_NE(text.find(" is a home of format 1, which this kernel would upgrade to format 3, but another "
                        "process (" +
                        std::to_string(child) + ") has it open"),
              std::string::npos)
        << text;
    zk_reset();
    EXPECT_EQ(HomeRow(dir.str(), "SELECT value FROM meta WHERE key = 'schema'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(HomeRow(dir.str(), "SELECT value FROM meta WHERE key = 'format'"), std::vector<std::string>{});

    close(release[1]);
    close(ready[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(ZdbOpenHome(dir.str().c_str(), 0), ZDB_DONE) << zk_last_error();
    zk_reset();
    EXPECT_EQ(HomeRow(dir.str(), "SELECT value FROM meta WHERE key = 'format'"),
              std::vector<std::string>{"3"});
}
