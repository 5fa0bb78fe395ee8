// Trace log: line format, levels, the packet dump, the handle line and the log file's safety.
#include "Wsa11com.h"
#include "Zctrace.h"
#include "zarnzdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class Trace : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp fills in the XXXXXX in place, so the template has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/zctraceXXXXXX";
        dir_ = mkdtemp(tmpl);
        // TMPDIR is overwritten before any trace call, and the path check below expects the log to
        // land in this suite's own directory.
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The logger is closed before the directory is removed, so no open handle is left on a
        // deleted file.
        CloseTraceLogger();
        std::string cleanup = "rm -rf " + dir_;
        if (system(cleanup.c_str()) != 0) perror("rm");
    }
    // Setting the flags back to 0 after each test keeps one test's level and bits from turning on
    // lines in the next.
    void TearDown() override { SetTraceFlags(0); }

    // Re-reads the whole log from disk on every call, so the line counts taken before and after an
    // action show how many lines it added.
    static std::vector<std::string> Lines() {
        char path[512];
        TraceLogPath(path, sizeof path);
        std::ifstream in(path);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }
    static std::string Last() {
        auto l = Lines();
        // Gives an empty string when the log has no lines yet, so the match and find below fail
        // instead of calling back() on an empty vector.
        return l.empty() ? "" : l.back();
    }
    static std::string dir_;
};
std::string Trace::dir_;

TEST_F(Trace, HandleLineHasTheFixedFormatAndTheFileIsPrivate) {
    SetTraceFlags(ZC_TRACE_HANDLE | ZC_TRACE_LEVEL(2));
    int dummy = 0;
    TraceHandleCheck(&dummy, false);
    // The prefix is a three-letter weekday and month, a day padded with a space, the time, a
    // thread id of at least four digits, and a session id of all zeros for an invalid handle.
    std::regex form(
        R"(^\[\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d TID=\d{4,} SID=00000000\] HZDB pointer is invalid$)");
    EXPECT_TRUE(std::regex_match(Last(), form)) << Last();
    char path[512];
    TraceLogPath(path, sizeof path);
    EXPECT_NE(std::string(path).find("ZARNclient_" + std::to_string(getpid()) + ".log"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    // Masking with 0777 drops the file-type bits; only the owner's read and write bits may remain.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A valid handle and a flag word without the handle bit write nothing.
    size_t before = Lines().size();
    // A valid handle writes nothing even with the handle bit set, and the next two calls check the
    // missing-bit case.
    TraceHandleCheck(&dummy, true);
    SetTraceFlags(ZC_TRACE_LEVEL(5));
    TraceHandleCheck(&dummy, false);
    EXPECT_EQ(Lines().size(), before);
}

TEST_F(Trace, CodeAndTagPartsFollowTheLevel) {
    struct Case {
        int level;
        int32_t code;
        const char* tail; // expected end of the line, or null for no line
    } cases[] = {
        {4, -2, "] tag: #-2 text"}, {5, -2, "] tag: #-2 text"}, {3, -2, "] tag: text"},
        {5, 0, "] tag: text"},      {1, -2, nullptr},           {-128, -2, nullptr},
    };
    for (const auto& c : cases) {
        IZCLogger* log = GetTraceLogger(ZC_TRACE_RC | ZC_TRACE_LEVEL(c.level));
        ASSERT_NE(log, nullptr);
        size_t before = Lines().size();
        // Passing the text through "%s" keeps it from being read as a format.
        log->warning("tag", 0, c.code, "%s", "text");
        auto lines = Lines();
        if (!c.tail) {
            EXPECT_EQ(lines.size(), before) << c.level;
            continue;
        }
        ASSERT_EQ(lines.size(), before + 1) << c.level;
        const std::string& l = lines.back();
        // Only the tail is compared, because the head holds the time and the thread id.
        EXPECT_EQ(l.substr(l.size() - strlen(c.tail)), c.tail) << c.level;
    }
    // An empty tag leaves out the tag part.
    IZCLogger* log = GetTraceLogger(ZC_TRACE_LEVEL(5));
    // Session 0xABC prints as eight upper-case hex digits, 00000ABC, and "%%" becomes a single
    // percent sign.
    log->info("", 0xABC, "plain %d%%", 7);
    EXPECT_NE(Last().find("SID=00000ABC] plain 7%"), std::string::npos) << Last();
}

TEST_F(Trace, PacketDumpWritesPrintableBytesAndHexRuns) {
    NETCON con{};
    // A trace name must be present for any dump to be written, as the last check of this test
    // shows.
    snprintf(con.traceName, sizeof con.traceName, "NET_0001.LOG");
    SetTraceFlags(ZC_TRACE_DATA | ZC_TRACE_LEVEL(5));
    struct Case {
        char dir;
        std::string bytes;
        std::string tail;
    } cases[] = {
        {'I', std::string("\x05\x00\x00\x00P", 5), "WSA11: IN  Len=005 <05000000>P"},
        {'O', std::string("ab\x01", 3), "WSA11: OUT Len=003 ab<01>"},
        {'O', std::string("%d%s", 4), "WSA11: OUT Len=004 %d%s"},
        {'I',
         std::string("\x7F\x80"
                     "x\x1F",
                     4),
         "WSA11: IN  Len=004 <7F80>x<1F>"},
    };
    for (const auto& c : cases) {
        // The length is passed on its own because the data holds NUL bytes.
        DumpNetConData(&con, c.dir, c.bytes.data(), int32_t(c.bytes.size()));
        std::string l = Last();
        ASSERT_GE(l.size(), c.tail.size());
        // Printable bytes are copied as they are, even "%d%s". Each run of other bytes, including
        // 0x7F and 0x80, goes in one <...> as two hex digits per byte. IN is padded to the width
        // of OUT.
        EXPECT_EQ(l.substr(l.size() - c.tail.size()), c.tail);
    }
    // Outgoing data that carries a password shows only its length.
    con.hideOut = 1;
    DumpNetConData(&con, 'O', "secret", 6);
    EXPECT_NE(Last().find("OUT Len=006 <not shown"), std::string::npos);
    EXPECT_EQ(Last().find("secret"), std::string::npos);
    con.hideOut = 0;
    // Level 4, no trace name, or no data bit: no line.
    size_t before = Lines().size();
    SetTraceFlags(ZC_TRACE_DATA | ZC_TRACE_LEVEL(4));
    DumpNetConData(&con, 'I', "x", 1);
    SetTraceFlags(ZC_TRACE_LEVEL(5));
    DumpNetConData(&con, 'I', "x", 1);
    SetTraceFlags(ZC_TRACE_DATA | ZC_TRACE_LEVEL(5));
    // Clearing the first character is enough to make the name count as empty.
    con.traceName[0] = 0;
    DumpNetConData(&con, 'I', "x", 1);
    EXPECT_EQ(Lines().size(), before);
}

TEST_F(Trace, LongChunkIsDumpedUpToTheLineLimit) {
    NETCON con{};
    snprintf(con.traceName, sizeof con.traceName, "NET_0002.LOG");
    SetTraceFlags(ZC_TRACE_DATA | ZC_TRACE_LEVEL(5));
    std::string big(100000, 'q');
    DumpNetConData(&con, 'I', big.data(), int32_t(big.size()));
    std::string l = Last();
    size_t start = l.find("Len=100000 ");
    ASSERT_NE(start, std::string::npos);
    // 11 is the length of "Len=100000 ". The body must stay between 32000 and 32780 characters, so
    // the 100000 bytes are cut near that limit and never written whole.
    size_t body = l.size() - (start + 11);
    EXPECT_GT(body, 32000u);
    EXPECT_LT(body, 32780u);
}

TEST_F(Trace, LogFileNeverFollowsASymbolicLink) {
    std::string target = dir_ + "/target";
    std::string link = dir_ + "/link.log";
    { std::ofstream(target) << "keep"; }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ZCFileLogger logger;
    // open refuses a path that is a symbolic link. The target still holding "keep" shows that mode
    // "w" did not truncate it through the link.
    EXPECT_FALSE(logger.open(link.c_str(), "w"));
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

TEST_F(Trace, TraceLockIsExclusiveAndTimesOut) {
    ASSERT_EQ(LockTrace(0), 1);
    int other = -1;
    // The thread is joined before UnlockTrace, so its LockTrace(0) has to return on its own while
    // the lock is held, and it gives 0.
    std::thread t([&] { other = LockTrace(0); });
    t.join();
    EXPECT_EQ(other, 0);
    UnlockTrace();
}

} // namespace
