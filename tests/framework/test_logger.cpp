// The leveled logger: the exact line format and level words, levels filtering before formatting, the
// file rules (no file at level 0, mode 0600, no symbolic links, not inherited, stderr never closed) and
// generated file names.
#include "ZfxLogger.h"
#include "tempdir.h"
#include "zfxruntime.h"
#include "zos.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Records what reaches write, to show what the level lets through.
class RecordingLogger : public IZfxLogger {
public:
    // Each call that passes the level filter lands here already formatted. It records level,
    // source (a null source shows as "NULL"), code and text joined by bars, so one string
    // comparison checks everything that arrived.
    void write(int level, const char* source, int code, const char* text) override {
        lines.push_back(std::to_string(level) + "|" + (source ? source : "NULL") + "|" +
                        std::to_string(code) + "|" + text);
    }
    std::vector<std::string> lines;
};

TEST(Logger, LevelsAdmitMessagesAtOrBelowThem) {
    RecordingLogger log;
    EXPECT_EQ(log.getLevel(), 0);
    // The default level is 0, and it admits nothing, not even fatal at level 1. The call is
    // dropped before write is reached.
    log.fatal("s", 1, "off");
    EXPECT_TRUE(log.lines.empty());

    // Level 3 admits fatal (1), error (2) and warning (3). Info (4) and debug (5) are filtered
    // out, so exactly three lines arrive, each with its printf-style arguments already applied.
    log.setLevel(3);
    log.fatal("s", 1, "f%d", 1);
    log.error("s", 2, "e");
    log.warning("s", 12, "w");
    log.info("s", "i %s", "x");
    log.debug("s", "d");
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "1|s|1|f1");
    EXPECT_EQ(log.lines[1], "2|s|2|e");
    EXPECT_EQ(log.lines[2], "3|s|12|w");

    log.lines.clear();
    // At level 5 info and debug pass as well. Neither takes a code, so both arrive with code 0,
    // and a null source reaches write still null.
    log.setLevel(5);
    log.info("s", "i %d", 4);
    log.debug(nullptr, "d %s", "5");
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "4|s|0|i 4");
    EXPECT_EQ(log.lines[1], "5|NULL|0|d 5");

    // A message past the work area is cut, never overrun.
    log.lines.clear();
    std::string huge(10000, 'h');
    log.info("s", "%s", huge.c_str());
    ASSERT_EQ(log.lines.size(), 1u);
    // The formatted text is cut to kMessageLimit - 1 characters, which leaves the last byte of the
    // work area for the terminating null.
    EXPECT_EQ(log.lines[0], "4|s|0|" + huge.substr(0, IZfxLogger::kMessageLimit - 1));
}

class FileLogger : public ::testing::Test {
protected:
    // Fails the test when the temporary directory could not be made, so no case writes to a path
    // built on an empty directory.
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    TempDir dir;
};

TEST_F(FileLogger, ExactLineFormat) {
    std::string name = dir.file("lines.log");
    // The expected bytes show the format. The level word is right-aligned in seven columns, and
    // levels 0 and 9 get blanks. "source: " appears only for a non-empty source. "#code " appears
    // only for a nonzero code and never at info level. A newline is added only when the text holds
    // none, and null text prints as nothing.
    struct Case {
        void (*call)(ZfxFileLogger&);
        const char* expected;
    } cases[] = {
        {[](ZfxFileLogger& l) { l.fatal("s", 5, "boom"); }, "[  FATAL] s: #5 boom\n"},
        {[](ZfxFileLogger& l) { l.error("s", 0, "e"); }, "[  ERROR] s: e\n"},
        {[](ZfxFileLogger& l) { l.warning("", 12, "w"); }, "[WARNING] #12 w\n"},
        {[](ZfxFileLogger& l) { l.warning(nullptr, -3, "w"); }, "[WARNING] #-3 w\n"},
        {[](ZfxFileLogger& l) { l.info(nullptr, "i %d", 3); }, "[   INFO] i 3\n"},
        {[](ZfxFileLogger& l) { l.debug("d", "x\n"); }, "[  DEBUG] d: x\n"},
        {[](ZfxFileLogger& l) { l.debug("d", "a\nb"); }, "[  DEBUG] d: a\nb"},
        {[](ZfxFileLogger& l) { l.write(4, "src", 9, "info carries no code"); },
         "[   INFO] src: info carries no code\n"},
        {[](ZfxFileLogger& l) { l.write(0, "", 0, "plain"); }, "[       ] plain\n"},
        {[](ZfxFileLogger& l) { l.write(9, nullptr, 0, nullptr); }, "[       ] \n"},
    };
    // Each case reopens with "w", which truncates the file so it holds only that case's output.
    // Timestamps are off so the bytes are fixed, and level 5 lets every call through.
    for (const Case& c : cases) {
        ZfxFileLogger log;
        log.setLevel(5);
        log.setTimestamps(false);
        ASSERT_TRUE(log.open(name.c_str(), "w"));
        c.call(log);
        EXPECT_EQ(TempDir::read(name), c.expected);
    }
}

TEST_F(FileLogger, TimeStampIsTheClockWithoutTheYear) {
    std::string name = dir.file("time.log");
    ZfxFileLogger log;
    log.setLevel(4);
    ASSERT_TRUE(log.open(name.c_str(), "a"));
    log.info("src", "text");
    std::string line = TempDir::read(name);
    // The stamp is weekday, month, space-padded day and clock time with no year. It is followed by
    // the seven-column level field, so "   INFO" comes right after the time.
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ 123]\d )"
                                                  R"(\d\d:\d\d:\d\d    INFO\] src: text\n)")))
        << line;
}

TEST_F(FileLogger, NoFileAtLevelZeroAndFilesArePrivate) {
    std::string name = dir.file("level0.log");
    {
        ZfxFileLogger log;
        // At level 0 open refuses and creates no file. The error that follows has nowhere to go,
        // so the check after the block finds no file.
        EXPECT_FALSE(log.open(name.c_str(), "a"));
        log.error("s", 1, "nothing");
    }
    EXPECT_FALSE(TempDir::exists(name));

    // With the umask cleared, the mode seen is the one open itself asks for. The old umask is
    // restored right after open so later tests are unaffected.
    mode_t old = umask(0);
    ZfxFileLogger log;
    log.setLevel(1);
    bool opened = log.open(name.c_str(), "a");
    umask(old);
    ASSERT_TRUE(opened);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The descriptor is closed on exec.
    bool found = false;
    // Every entry in /proc/self/fd is a link to an open file. The descriptor whose link names the
    // log must carry FD_CLOEXEC. If the directory cannot be opened, found stays false and the test
    // fails.
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (struct dirent* e = readdir(fds)) {
            char target[4096];
            std::string link = std::string("/proc/self/fd/") + e->d_name;
            // readlink does not terminate its result, so one byte is held back for the null
            // written next.
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            if (name == target) {
                found = true;
                EXPECT_TRUE(fcntl(atoi(e->d_name), F_GETFD) & FD_CLOEXEC);
            }
        }
        closedir(fds);
    }
    EXPECT_TRUE(found);

    // A null name, an unknown mode and a missing parent directory each make open fail.
    EXPECT_FALSE(log.open(nullptr, "a"));
    EXPECT_FALSE(log.open(name.c_str(), "q"));
    EXPECT_FALSE(log.open(dir.file("missing/dir.log").c_str(), "a"));
}

TEST_F(FileLogger, NeverFollowsASymbolicLink) {
    std::string target = dir.write("target.txt", "keep");
    std::string link = dir.file("link.log");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ZfxFileLogger log;
    log.setLevel(5);
    // Both truncating and appending refuse the link, so the later error goes nowhere and the
    // link's target still reads "keep".
    EXPECT_FALSE(log.open(link.c_str(), "w"));
    EXPECT_FALSE(log.open(link.c_str(), "a"));
    log.error("s", 1, "lost");
    EXPECT_EQ(TempDir::read(target), "keep");
}

TEST_F(FileLogger, AppendReopenAndStandardError) {
    std::string first = dir.file("first.log"), second = dir.file("second.log");
    ZfxFileLogger log;
    log.setLevel(2);
    log.setTimestamps(false);
    ASSERT_TRUE(log.open(first.c_str(), "a"));
    log.error(nullptr, 0, "one");
    // Reopening the same file in append mode keeps the earlier line. Opening another file moves
    // later output there, so the first file ends with exactly two lines.
    ASSERT_TRUE(log.open(first.c_str(), "a"));
    log.error(nullptr, 0, "two");
    ASSERT_TRUE(log.open(second.c_str(), "w"));
    log.error(nullptr, 0, "three");
    EXPECT_EQ(TempDir::read(first), "[  ERROR] one\n[  ERROR] two\n");
    EXPECT_EQ(TempDir::read(second), "[  ERROR] three\n");

    {
        ZfxFileLogger toStderr;
        // Setting stderr over stderr replaces the logger's file without closing standard error.
        // The same holds when the logger is destroyed, which the fcntl and fprintf checks after
        // the block show.
        toStderr.setFile(stderr);
        toStderr.setFile(stderr); // replacing standard error never closes it
    }
    EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);
    EXPECT_GE(fprintf(stderr, "%s", ""), 0);
}

TEST_F(FileLogger, LinesOfSeveralThreadsNeverInterleave) {
    std::string name = dir.file("threads.log");
    ZfxFileLogger log;
    log.setLevel(4);
    log.setTimestamps(false);
    ASSERT_TRUE(log.open(name.c_str(), "w"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            // Each of the four threads writes 200 lines of 200 copies of its own letter. A line
            // split by another thread would fail to match the pattern.
            std::string body(200, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i)
                log.info("t", "%s", body.c_str());
        });
    for (auto& t : threads)
        t.join();
    std::string all = TempDir::read(name);
    std::regex line(R"(\[   INFO\] t: (a{200}|b{200}|c{200}|d{200})\n)");
    int count = 0;
    for (std::sregex_iterator it(all.begin(), all.end(), line), end; it != end; ++it)
        ++count;
    EXPECT_EQ(count, 800);
    // Each line is the 14-byte frame plus 200 letters, so 214 bytes, and 800 lines make 171200
    // bytes. Matching that size rules out stray bytes between the matched lines.
    EXPECT_EQ(all.size(), 800u * (std::string("[   INFO] t: \n").size() + 200));
}

TEST_F(FileLogger, GeneratedFileNames) {
    // ZDBS_LOG is unset and the registry points at a file that does not exist. The directories
    // given in each case are therefore used as they stand.
    ScopedEnv noLog("ZDBS_LOG", nullptr);
    ScopedEnv noRegistry("ZARN_REGISTRY", dir.file("none.ini").c_str());
    std::string pid = "_" + std::to_string(zosProcessId());
    std::string tid = "_" + std::to_string(zosThreadId());
    struct Case {
        const char* dir;
        const char* ext;
        bool withPid, withTid;
        std::string expected;
    } cases[] = {
        {"/logs", ".txt", false, false, "/logs/sqlfilter.txt"},
        {"/logs/", nullptr, false, false, "/logs/sqlfilter.log"},
        {"/logs\\", "log", false, false, "/logs/sqlfilter.log"},
        {"/", "log", false, false, "/sqlfilter.log"},
        {"/logs", "log", true, true, "/logs/sqlfilter" + pid + tid + ".log"},
        {"/logs", "log", false, true, "/logs/sqlfilter" + tid + ".log"},
    };
    // In the cases, a trailing '/' or '\' on the directory is dropped before one '/' joins it to
    // the stem. An extension gains a dot when it lacks one, and a null extension means "log". The
    // process id comes before the thread id, each with a leading '_'.
    for (const Case& c : cases) {
        char buf[ZFX_FILENAME_SIZE];
        EXPECT_EQ(makeFileName(buf, c.dir, "sqlfilter", c.ext, c.withPid, c.withTid, false), buf);
        EXPECT_EQ(std::string(buf), c.expected);
    }

    // With a null buffer the name is allocated and must be freed with zfxFree. The stamp adds '_'
    // and 17 digits starting with "20".
    char* stamped = makeFileName(nullptr, "/logs", "s", "log", false, false, true);
    ASSERT_NE(stamped, nullptr);
    EXPECT_TRUE(std::regex_match(stamped, std::regex(R"(/logs/s_20\d{15}\.log)"))) << stamped;
    zfxFree(stamped);

    // The directory: the environment's ZDBS_LOG, else the temporary directory.
    char buf[ZFX_FILENAME_SIZE];
    {
        ScopedEnv log("ZDBS_LOG", "/from/env");
        EXPECT_STREQ(makeFileName(buf, nullptr, "s", "log", false, false, false), "/from/env/s.log");
        EXPECT_STREQ(makeFileName(buf, "", "s", "log", false, false, false), "/from/env/s.log");
    }
    {
        // With ZDBS_LOG unset again, TMPDIR is used, and its trailing slash is dropped like any
        // other.
        ScopedEnv tmp("TMPDIR", "/some/tmp/");
        EXPECT_STREQ(makeFileName(buf, nullptr, "s", "log", false, false, false), "/some/tmp/s.log");
    }

    // A name that does not fit is an error, never a cut name.
    std::string longDir = "/" + std::string(ZFX_FILENAME_SIZE, 'd');
    // Filling the buffer with '#' shows that failure leaves an empty string, not a partial name.
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(makeFileName(buf, longDir.c_str(), "s", "log", false, false, false), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(makeFileName(nullptr, longDir.c_str(), "s", "log", false, false, false), nullptr);
    // The stem part "/s.log" is 6 characters. So with size N the name is 1 + (N - 8) + 6 = N - 1
    // characters, which exactly fills the buffer with its terminator.
    std::string fits = "/" + std::string(ZFX_FILENAME_SIZE - 8, 'd'); // "/d..d/s.log" is 1023 characters
    EXPECT_NE(makeFileName(buf, fits.c_str(), "s", "log", false, false, false), nullptr);
    EXPECT_EQ(strlen(buf), static_cast<size_t>(ZFX_FILENAME_SIZE - 1));

    ZfxFileLogger log;
    log.setLevel(1);
    // openGenerated fails when its name cannot be built.
    EXPECT_FALSE(log.openGenerated(longDir.c_str(), "s", "log", "a", false, false));
}

TEST_F(FileLogger, DirectoryFromTheSettingsAndOpenGenerated) {
    std::string logs = dir.path() + "/logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    // The registry names the temporary directory as the home. Its conf/zdbs.conf gives ZDBS_LOG
    // with a trailing slash, which the generated names drop.
    dir.write("conf/zdbs.conf", "ZDBS_LOG=" + logs + "/\n");
    std::string registry = dir.write(
        "registry.ini", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmor\\ZARNsystem]\nZDBS_HOME=" + dir.path() + "\n");
    ScopedEnv useRegistry("ZARN_REGISTRY", registry.c_str());
    ScopedEnv noLog("ZDBS_LOG", nullptr);
    // Settings are cached per thread, so a new thread reads this settings file rather than a cache
    // left by earlier tests. The release at the end drops that thread's cache.
    std::thread([&] {
        char buf[ZFX_FILENAME_SIZE];
        EXPECT_EQ(std::string(makeFileName(buf, nullptr, "stem", "log", false, false, false)),
                  logs + "/stem.log");

        ZfxFileLogger log;
        log.setLevel(4);
        EXPECT_TRUE(log.openGenerated(nullptr, "sqlfilter", "log", "a", true, true));
        log.info("x", "y");
        std::string expected = logs + "/sqlfilter_" + std::to_string(zosProcessId()) + "_" +
                               std::to_string(zosThreadId()) + ".log";
        EXPECT_TRUE(TempDir::exists(expected)) << expected;
        zfxReleaseSystemVariables();
    }).join();
}

} // namespace
