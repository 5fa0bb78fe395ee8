// The driver logger: its set-up from ZSQL_LOGLEVEL and ZSQL_LOGFILE, the log file's safety (appended,
// private, never through a symbolic link), and passwords masked in connection strings.
#include "odbc_log.h"

#include "../framework/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets the two variables, runs the load-time set-up, and restores an unlogged driver at the end.
class DriverLog : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("ZSQL_LOGLEVEL");
        unsetenv("ZSQL_LOGFILE");
        static_cast<ZfxFileLogger&>(driverLogger()).setFile(nullptr);
        setDriverLogLevel(0);
    }
    void load(const char* level, const std::string& file) {
        if (level)
            setenv("ZSQL_LOGLEVEL", level, 1);
        else
            unsetenv("ZSQL_LOGLEVEL");
        if (!file.empty())
            setenv("ZSQL_LOGFILE", file.c_str(), 1);
        else
            unsetenv("ZSQL_LOGFILE");
        static_cast<ZfxFileLogger&>(driverLogger()).setFile(nullptr);
        setDriverLogLevel(0);
        driverLoadInit();
    }
    TempDir dir;
};

TEST_F(DriverLog, LevelFiveWithAFileLogsDebugLines) {
    const std::string file = dir.path() + "/driver.log";
    load("5", file);
    EXPECT_EQ(driverLogger().getLevel(), 5);
    odbcLog("SQLAllocHandle", "Entering with HandleType=%d", 1);
    std::string text = readFile(file);
    EXPECT_NE(text.find("DEBUG] SQLAllocHandle: Entering with HandleType=1\n"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second load appends: nothing written before is lost.
    load("5", file);
    odbcLog("SQLFreeHandle", "Exit with return code %d", 0);
    text = readFile(file);
    EXPECT_NE(text.find("Entering with HandleType=1"), std::string::npos);
    EXPECT_NE(text.find("Exit with return code 0"), std::string::npos);
}

TEST_F(DriverLog, NoFileOrNoValidLevelLogsNothing) {
    const std::string file = dir.path() + "/driver.log";
    for (const char* level : {"0", "6", "-1", "five", "5x", ""}) {
        load(level, file);
        EXPECT_EQ(driverLogger().getLevel(), 0) << level;
        odbcLog("SQLFetch", "Enter");
        EXPECT_NE(access(file.c_str(), F_OK), 0) << level << ": a file was created";
    }
    // A level without a file: there is no default log file.
    load("5", "");
    EXPECT_EQ(driverLogger().getLevel(), 5);
    odbcLog("SQLFetch", "Enter"); // goes nowhere
    for (int n : {1, 3, 5}) {
        setDriverLogLevel(n);
        EXPECT_EQ(driverLogger().getLevel(), n);
    }
    for (int n : {0, 6, -3}) {
        setDriverLogLevel(n);
        EXPECT_EQ(driverLogger().getLevel(), 0);
    }
}

TEST_F(DriverLog, NeverWritesThroughASymbolicLink) {
    const std::string target = dir.path() + "/target";
    const std::string link = dir.path() + "/driver.log";
    { std::ofstream(target) << "keep\n"; }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    load("5", link);
    odbcLog("SQLFetch", "Enter");
    EXPECT_EQ(readFile(target), "keep\n");
}

TEST(MaskConnectionString, PasswordsNeverShow) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"DSN=demo;UID=ann;PWD=secret", "DSN=demo;UID=ann;PWD=***"},
        {"pwd=secret;DSN=demo", "pwd=***;DSN=demo"},
        {"DSN=demo; Pwd =secret;LogLevel=5", "DSN=demo; Pwd =***;LogLevel=5"},
        {"DSN=demo;PWD={se;cr=et};UID=ann", "DSN=demo;PWD=***;UID=ann"},
        {"DSN=demo;PWD=", "DSN=demo;PWD=***"},
        {"DSN=demo;PWDX=visible;XPWD=visible", "DSN=demo;PWDX=visible;XPWD=visible"},
        {"DSN=demo;;UID=ann;", "DSN=demo;;UID=ann;"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskConnectionString(c.in), c.out) << c.in;
}

} // namespace
