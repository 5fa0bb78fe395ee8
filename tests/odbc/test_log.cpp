// The driver logger: its set-up from ZSQL_LOGLEVEL and ZSQL_LOGFILE, the log file's safety (appended,
// private, never through a symbolic link), passwords masked in connection strings, and the routine Enter
// and Exit lines the guards write around an entry point.
#include "odbc_log.h"

#include "odbc_test_support.h"

#include "../framework/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The lines of a log file without their time stamps.
std::vector<std::string> logLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    // Each line without its time stamp; a line of another level than debug keeps its level word.
    for (std::string line; std::getline(in, line);) {
        const size_t end = line.find("] ");
        std::string word = line.substr(0, end);
        word = word.substr(word.find_last_of(' ') + 1);
        lines.push_back((word == "DEBUG" ? "" : word + " ") + line.substr(end + 2));
    }
    return lines;
}

class RoutineLines : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        static_cast<ZfxFileLogger&>(driverLogger()).setFile(nullptr);
        setDriverLogLevel(5);
        ASSERT_TRUE(openDriverLogFile(file.c_str()));
    }
    void TearDown() override {
        static_cast<ZfxFileLogger&>(driverLogger()).setFile(nullptr);
        setDriverLogLevel(0);
        DriverTest::TearDown();
    }
    TempDir dir;
    std::string file = dir.path() + "/driver.log";
};

TEST_F(RoutineLines, OncePerCallAndNoneForAForeignHandleOrAThrowingCall) {
    // SQLFetchScroll writes its own Enter line, then SQLFetch's lines around the same fetch.
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_ERROR);
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    int foreign = 0;
    EXPECT_EQ(SQLCancel(&foreign), SQL_INVALID_HANDLE); // never reaches the implementation: no line
    EXPECT_EQ(logged({"Thrower", LogFrame::Both}, [] { return 7; }), 7);
    EXPECT_THROW(logged({"Thrower", LogFrame::Both}, []() -> int { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_EQ(logLines(file),
              (std::vector<std::string>{
                  "SQLFetchScroll: Enter with FetchOrientation = 1, FetchOffset = 0",
                  "SQLFetch: Enter",
                  "addOdbcError: Adding error 24000 with message [Pelmor][ZARNsql driver]Invalid "
                  "cursor state",
                  "SQLFetch: Exit with return code -1",
                  // A failed call's records, at the error level, under the entry point's name.
                  "ERROR SQLFetchScroll: 24000 [Pelmor][ZARNsql driver]Invalid cursor state",
                  "SQLCancel: Enter",
                  "ZSqlFreeStatement: Enter with option 0",
                  "ZSqlFreeStatement: Exit with return code 0",
                  "SQLCancel: Exit with return code 0",
                  "Thrower: Enter",
                  "Thrower: Exit with return code 7",
                  "Thrower: Enter",
              }));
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
        {"UID=ann;PWD={pa}}ss;x=y};DSN=d", "UID=ann;PWD=***;DSN=d"},
        // A password braced into another keyword's value is masked there too.
        {"DRIVER={x;PWD=secret};UID=ann", "DRIVER=***;UID=ann"},
        {"PWD={a;PWD=secret}", "PWD=***"},
        // A string that cannot be read is logged up to the pair that cannot be read.
        {"DSN={demo;PWD=secret", "***"},
        {"UID=ann;PWD={open;DSN=d", "UID=ann;***"},
        {"UID=ann;PWD={x}y;DSN=d", "UID=ann;***"},
        {"DSN=demo;PWD=", "DSN=demo;PWD=***"},
        {"DSN=demo;PWDX=visible;XPWD=visible", "DSN=demo;PWDX=visible;XPWD=visible"},
        {"DSN=demo;;UID=ann;", "DSN=demo;;UID=ann;"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskConnectionString(c.in), c.out) << c.in;
}

} // namespace
