// CFilterBase over a scripted kernel: parameters, the log level setting, the log file and its literal
// texts, the private log and its directory, kernel error reports, configuration files and extension
// calls. The kernel functions the filter base calls are defined here, so each test decides what the
// kernel answers.
#include "CFilterBase.h"
#include "ZfxLogger.h"
#include "tempdir.h"
#include "zdbsrtl64.h"
#include "zfxruntime.h"
#include "zos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

// ---- The scripted kernel --------------------------------------------------------------------------------

namespace kernel {
// settings answers QueryRCS and is written by UpdateRCS, while updates records every UpdateRCS
// call in order. messages supplies the ZdbMessage texts. loadResult and callResult set what the
// module functions return, and loadedName and calledRequest record their arguments.
std::map<std::string, std::string> settings;
std::vector<std::pair<std::string, std::string>> updates;
std::map<int, std::string> messages;
int32_t loadResult = ZDB_DONE;
int32_t callResult = ZDB_DONE;
std::string loadedName;
void* calledRequest = nullptr;

// These are globals, so SetUp and the per-case loops call this to keep state from one test out of
// the next.
void reset() {
    settings.clear();
    updates.clear();
    messages.clear();
    loadResult = callResult = ZDB_DONE;
    loadedName.clear();
    calledRequest = nullptr;
}
} // namespace kernel

// Each lookup is expected with scope 7. An unknown name returns null, and a found value points
// into the map until that entry changes or reset clears it.
extern "C" const char* QueryRCS(const char* name, int32_t scope) {
    EXPECT_EQ(scope, 7);
    auto it = kernel::settings.find(name);
    return it == kernel::settings.end() ? nullptr : it->second.c_str();
}

// Writes through to settings, so a later QueryRCS sees the new value.
extern "C" int32_t UpdateRCS(const char* name, const char* value) {
    kernel::updates.emplace_back(name, value);
    kernel::settings[name] = value;
    return ZDB_DONE;
}

extern "C" int32_t ZdbMessage(int32_t code, char* buffer, int32_t* length) {
    auto it = kernel::messages.find(code);
    std::string text = it != kernel::messages.end() ? it->second : "unknown code";
    // At most *length bytes are copied and then a terminator goes at buffer[n], so the caller's
    // buffer must hold *length + 1 bytes. An unknown code gets "unknown code" and returns 2.
    size_t n = std::min(text.size(), static_cast<size_t>(*length));
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    *length = static_cast<int32_t>(n);
    return it != kernel::messages.end() ? ZDB_DONE : 2;
}

extern "C" int32_t ZdbLoadZud(const char* name, uint32_t* id) {
    kernel::loadedName = name;
    *id = 77;
    return kernel::loadResult;
}

extern "C" int32_t ZdbCallZud(uint32_t id, void* request, int32_t* reply) {
    EXPECT_EQ(id, 77u);
    // The request is recorded and callResult becomes both the reply and the return value.
    // KernelErrorReports relies on calledRequest staying null when the load fails.
    kernel::calledRequest = request;
    *reply = kernel::callResult;
    return kernel::callResult;
}

namespace {

// Exposes the protected state the tests look at.
class Filter : public CFilterBase {
public:
    using CFilterBase::CFilterBase;
    const char* logDir() const { return m_logDir; }
    bool privateLogOpen() const { return m_privateLogFile != nullptr; }
    // Installs a given stream as the private log and turns the private log on, without opening any
    // file.
    void usePrivateStream(FILE* f) {
        m_privateLogFile = f;
        m_privateLogOn = true;
    }
};

class FilterBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        kernel::reset();
        // Zeroing the request starts text, message and status empty for each test.
        memset(&request, 0, sizeof request);
    }

    // The one file of a directory, "" when there is none.
    static std::string onlyFile(const std::string& path) {
        // Entries starting with '.' are skipped. With several files the last one read wins, and a
        // missing directory gives "".
        std::string found;
        if (DIR* d = opendir(path.c_str())) {
            while (struct dirent* e = readdir(d))
                if (e->d_name[0] != '.') found = path + "/" + e->d_name;
            closedir(d);
        }
        return found;
    }

    void setRequestText(const char* text, int length) {
        // FilterData::text is a non-const char pointer, so string literals need a const_cast.
        request.text = const_cast<char*>(text);
        request.textLength = length;
    }

    TempDir dir;
    FilterData request;
};

TEST_F(FilterBase, Parameters) {
    // Parsed with '=' and '\n' at construction. Only the first '=' splits ("A=b=c" gives "b=c"),
    // lines without '=' are skipped, an empty name is a valid one, and names match without regard
    // to case. The final "LAST=lost" has no trailing separator and is not found, although the
    // length also counts the terminator.
    const char* text = "TABLE=x\nRID=5\nnoequals\nA=b=c\n=anonymous\nEMPTY=\nLAST=lost";
    setRequestText(text, static_cast<int>(strlen(text)) + 1); // a length that counts the terminator
    Filter filter(&request, true);
    struct Case {
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {"table", true, "x"},     {"RID", true, "5"},          {"noequals", false, nullptr},
        {"A", true, "b=c"},       {"", true, "anonymous"},     {"EMPTY", true, ""},
        {"LAST", false, nullptr}, {"missing", false, nullptr}, {nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        // value starts non-null, so a miss must reset it to null; zfxFree then runs on both the
        // found copies and null.
        char* value = reinterpret_cast<char*>(1);
        EXPECT_EQ(filter.getParam(c.name, &value), c.found) << (c.name ? c.name : "NULL");
        if (c.value == nullptr)
            EXPECT_EQ(value, nullptr);
        else
            EXPECT_STREQ(value, c.value);
        zfxFree(value);
    }
    // The CStringBuffer overload empties the buffer on a miss.
    CStringBuffer buffer("old");
    EXPECT_TRUE(filter.getParam("Rid", buffer));
    EXPECT_STREQ(buffer.c_str(), "5");
    EXPECT_FALSE(filter.getParam("nope", buffer));
    EXPECT_STREQ(buffer.c_str(), "");

    // Other separators; a text shorter than its length never reads past its length.
    setRequestText("K:v;L:w;M:x", 8);
    filter.parseParams(':', ';');
    EXPECT_TRUE(filter.getParam("L", buffer));
    EXPECT_STREQ(buffer.c_str(), "w");
    EXPECT_FALSE(filter.getParam("M", buffer));
    EXPECT_FALSE(filter.getParam("TABLE", buffer));

    // Null text with a nonzero length yields no parameters.
    setRequestText(nullptr, 10);
    filter.parseParams('=', '\n');
    EXPECT_FALSE(filter.getParam("K", buffer));

    // A filter built with false parses nothing, and a filter with a null request has no
    // parameters.
    Filter unparsed(&request, false);
    EXPECT_FALSE(unparsed.getParam("TABLE", buffer));
    Filter noContext(nullptr, true);
    EXPECT_FALSE(noContext.getParam("TABLE", buffer));
}

TEST_F(FilterBase, LogLevelFromTheSetting) {
    struct Case {
        const char* setting;
        int level;
    } cases[] = {{nullptr, 0}, {"0", 0},  {"1", 1},   {"3", 3},  {"5", 5},
                 {"7", 0},     {"-1", 0}, {"abc", 0}, {"4x", 4}, {"99999999999999999999", 0}};
    for (const Case& c : cases) {
        kernel::reset();
        if (c.setting != nullptr) kernel::settings["ZBS_LOG"] = c.setting;
        Filter filter(&request, false);
        filter.readLogLevel();
        EXPECT_EQ(filter.getLogLevel(), c.level) << (c.setting ? c.setting : "unset");
        EXPECT_FALSE(filter.isLogging()); // without a logger only the private log counts
    }

    kernel::settings["ZARNSQL_LOG"] = "2";
    Filter filter(&request, false);
    // setLogVariable changes which setting the level comes from; a 256-character name and null are
    // refused. setQuiet(true) then reads the level from ZARNSQL_LOG, which gives 2.
    EXPECT_TRUE(filter.setLogVariable("ZARNSQL_LOG"));
    EXPECT_FALSE(filter.setLogVariable(std::string(256, 'N').c_str()));
    EXPECT_FALSE(filter.setLogVariable(nullptr));
    filter.setQuiet(true);
    EXPECT_EQ(filter.getLogLevel(), 2);
}

TEST_F(FilterBase, NothingLoggedAtLevelZero) {
    Filter filter(&request, false);
    filter.readLogLevel();
    // At level 0 startLogging fails and creates no file, and each log call writes nothing.
    EXPECT_FALSE(filter.startLogging((dir.path() + "/sqlfilter").c_str(), true, true, false));
    filter.logFatal("s", 1, "x");
    filter.logError("s", 1, "x");
    filter.logWarning("s", 1, "x");
    filter.logInfo("s", "x");
    filter.logDebug("s", "x");
    filter.privateLog("x");
    EXPECT_FALSE(filter.isLogging());
    EXPECT_EQ(onlyFile(dir.path()), "");
}

TEST_F(FilterBase, LogFileLinesAndLiteralPercent) {
    kernel::settings["ZBS_LOG"] = "5";
    {
        Filter filter(&request, false);
        filter.readLogLevel();
        // The stem's directory part becomes logDir. With the first two flags true, the file name
        // gets the process and thread ids and ".log", as the name built below shows.
        ASSERT_TRUE(filter.startLogging((dir.path() + "/sqlfilter").c_str(), true, true, false));
        EXPECT_STREQ(filter.logDir(), dir.path().c_str());
        filter.readLogLevel();
        // "%%" in a format gives one '%'. Argument texts such as "100% done" and "%s%n" are
        // written as they stand, never read as formats.
        filter.logInfo("ZSQLFilter::execSql", "50%% of %s", "100% done");
        filter.logDebug("d", "%d%%", 7);
        filter.logWarning("w", 12, "warn %s", "%s%n");
        filter.setQuiet(true);
    }
    std::string name = dir.path() + "/sqlfilter_" + std::to_string(zosProcessId()) + "_" +
                       std::to_string(zosThreadId()) + ".log";
    std::string log = TempDir::read(name);
    const char* lines[] = {
        "   INFO] FilterBase: Logging started.\n",
        "  DEBUG] FilterBase: Logfile is \"" /* the name follows */,
        "   INFO] FilterBase: Trying to obtain log level setting.\n",
        "  DEBUG] FilterBase: Log level is set to log everything including debug messages.\n",
        "   INFO] ZSQLFilter::execSql: 50% of 100% done\n",
        "  DEBUG] d: 7%\n",
        "WARNING] w: #12 warn %s%n\n",
    };
    // Each line is searched from where the previous one was found, so the lines must appear in
    // this order.
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n--- in ---\n" << log;
        if (found != std::string::npos) at = found;
    }
    EXPECT_NE(log.find(name + "\"\n"), std::string::npos);
    // setQuiet reads the level again but says nothing about it.
    EXPECT_EQ(log.find("Log level is set", log.find("warn %s%n")), std::string::npos);
}

TEST_F(FilterBase, LevelMessagesAreWrittenAtTheirLevel) {
    struct Case {
        const char* setting;
        const char* line;
    } cases[] = {
        {"1", "  FATAL] FilterBase: Log level is set to log critical errors only.\n"},
        {"2", "  ERROR] FilterBase: Log level is set to log errors.\n"},
        {"3", "WARNING] FilterBase: Log level is set to log errors and warnings.\n"},
        {"4", "   INFO] FilterBase: Log level is set to log all information.\n"},
        {"7", "   INFO] FilterBase: Log level is set to no logging.\n"},
    };
    for (const Case& c : cases) {
        // Logging starts at level 1 each time so the file opens. Reading the case's setting then
        // writes the level message at that level's own severity; 7 is out of range and is reported
        // at INFO as no logging.
        kernel::settings["ZBS_LOG"] = "1";
        Filter filter(&request, false);
        filter.readLogLevel();
        std::string stem = std::string("lvl") + c.setting;
        ASSERT_TRUE(filter.startLogging((dir.path() + "/" + stem).c_str(), false, false, false));
        kernel::settings["ZBS_LOG"] = c.setting;
        filter.readLogLevel();
        std::string log = TempDir::read(dir.path() + "/" + stem + ".log");
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}

TEST_F(FilterBase, LogDirectoryFromTheGeneratedName) {
    kernel::settings["ZBS_LOG"] = "4";
    // The environment variable ZDBS_LOG gives the directory when the stem has no directory part.
    ScopedEnv logDir("ZDBS_LOG", dir.path().c_str());
    Filter filter(&request, false);
    filter.readLogLevel();
    EXPECT_TRUE(filter.startLogging("sqlfilter", false, false, false));
    EXPECT_STREQ(filter.logDir(), dir.path().c_str());
    EXPECT_TRUE(TempDir::exists(dir.path() + "/sqlfilter.log"));

    // A directory part longer than the name area is refused, never cut.
    Filter other(&request, false);
    other.readLogLevel();
    // A directory part of 1101 characters makes startLogging fail.
    EXPECT_FALSE(other.startLogging(("/" + std::string(1100, 'd') + "/s").c_str(), false, false, false));
}

TEST_F(FilterBase, SetLoggingAndThePrivateLog) {
    kernel::settings["ZDBS_LOG"] = dir.path();
    Filter filter(&request, false);
    // setLogging(true) stores ZBS_LOG=3 with the kernel but sets the level to 5. It opens the
    // private log with an empty stem in the ZDBS_LOG directory, hence "/_<pid>_<tid>.log", with no
    // group or other permission bits.
    filter.setLogging(true);
    ASSERT_EQ(kernel::updates.size(), 1u);
    EXPECT_EQ(kernel::updates[0], std::make_pair(std::string("ZBS_LOG"), std::string("3")));
    EXPECT_EQ(filter.getLogLevel(), 5);
    EXPECT_TRUE(filter.isLogging());
    ASSERT_TRUE(filter.privateLogOpen());
    std::string name =
        dir.path() + "/_" + std::to_string(zosProcessId()) + "_" + std::to_string(zosThreadId()) + ".log";
    ASSERT_TRUE(TempDir::exists(name));
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    // privateLog formats like printf, so "%%" writes one '%'. setLogging(false) stores "0" and
    // sets the level to 0.
    filter.privateLog("line %d 100%%\n", 1);
    filter.setLogging(false);
    EXPECT_EQ(kernel::updates.back(), std::make_pair(std::string("ZBS_LOG"), std::string("0")));
    EXPECT_EQ(filter.getLogLevel(), 0);
    EXPECT_FALSE(filter.isLogging());
    EXPECT_TRUE(filter.privateLogOpen()); // stays open, but writes nothing while off
    filter.privateLog("not written\n");
    EXPECT_EQ(TempDir::read(name), "line 1 100%\n");
}

TEST_F(FilterBase, PrivateLogNeedsLevelThreeAndAPrivateDirectory) {
    kernel::settings["ZDBS_LOG"] = dir.path();
    kernel::settings["ZBS_LOG"] = "2";
    Filter low(&request, false);
    // Below level 3 openPrivateLog fails and creates nothing.
    EXPECT_FALSE(low.openPrivateLog("priv"));
    EXPECT_EQ(onlyFile(dir.path()), "");

    // A directory others may write to: the log goes to the private subdirectory zarn-<uid>.
    kernel::settings["ZBS_LOG"] = "3";
    std::string shared = dir.path() + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    // Mode 01777 makes the directory writable by everyone, with the sticky bit set.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    kernel::settings["ZDBS_LOG"] = shared;
    std::string sub = shared + "/zarn-" + std::to_string(geteuid());
    {
        Filter filter(&request, false);
        ASSERT_TRUE(filter.openPrivateLog("priv"));
        filter.privateLog("in private\n");
    }
    struct stat st;
    // lstat is used, so a symbolic link standing in for the subdirectory would fail the S_ISDIR
    // check.
    ASSERT_EQ(lstat(sub.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string file =
        sub + "/priv_" + std::to_string(zosProcessId()) + "_" + std::to_string(zosThreadId()) + ".log";
    EXPECT_EQ(TempDir::read(file), "in private\n");

    // A planted symbolic link is never followed.
    std::string target = dir.write("target.txt", "keep");
    ASSERT_EQ(remove(file.c_str()), 0);
    // The log file is replaced by a link to target.txt; opening must fail and leave the target's
    // "keep" untouched.
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    {
        Filter filter(&request, false);
        EXPECT_FALSE(filter.openPrivateLog("priv"));
    }
    EXPECT_EQ(TempDir::read(target), "keep");

    // A private subdirectory that others may write to is refused.
    ASSERT_EQ(chmod(sub.c_str(), 0777), 0);
    {
        Filter filter(&request, false);
        EXPECT_FALSE(filter.openPrivateLog("other"));
    }
    EXPECT_FALSE(TempDir::exists(sub + "/other_" + std::to_string(zosProcessId()) + ".log"));

    Filter longStem(&request, false);
    // A stem of kPrivateLogStemSize characters is refused.
    EXPECT_FALSE(longStem.openPrivateLog(std::string(CFilterBase::kPrivateLogStemSize, 's').c_str()));
}

TEST_F(FilterBase, KernelErrorReports) {
    kernel::messages[1002] = "no extension module provides the name";
    kernel::settings["ZBS_LOG"] = "2";
    // A failed load makes callZud return the code without calling the module. The report "Error
    // #<code> in <place>: <kernel text>" goes into request.message and, at level 2, into the log
    // as an ERROR line with "#<code>".
    kernel::loadResult = 1002;
    std::string stem = dir.path() + "/report";
    {
        Filter filter(&request, false);
        filter.readLogLevel();
        ASSERT_TRUE(filter.startLogging(stem.c_str(), false, false, false));
        int reply = 5;
        EXPECT_EQ(filter.callZud("libnothing", &request, &reply), 1002);
        EXPECT_EQ(kernel::loadedName, "libnothing");
        EXPECT_EQ(kernel::calledRequest, nullptr);
        EXPECT_STREQ(request.message,
                     "Error #1002 in CFilterBase::callZud: no extension module provides the name");

        // The kernel's text is taken literally, and cut to the message field.
        kernel::messages[4] = "100% " + std::string(300, 'm');
        // The message is cut to 255 characters, and a null source is reported as DEDOrid. The '%'
        // shows the kernel text is not treated as a format.
        EXPECT_EQ(filter.reportKernelError(4, nullptr), 4);
        EXPECT_EQ(strlen(request.message), 255u);
        EXPECT_EQ(std::string(request.message).rfind("Error #4 in DEDOrid: 100% mmm", 0), 0u);
    }
    std::string log = TempDir::read(stem + ".log");
    EXPECT_NE(
        log.find("  ERROR] CFilterBase::callZud: #1002 Error #1002 in CFilterBase::callZud: no extension "
                 "module provides the name\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("  ERROR] #4 Error #4 in DEDOrid: 100% mmm"), std::string::npos) << log;

    // Without a logger the report goes to the private log; the private variant also sets the status.
    char* data = nullptr;
    size_t size = 0;
    // open_memstream gives an in-memory FILE. data and size hold the output only after the stream
    // is flushed or closed, here when the filter leaves scope, and data must then be released with
    // free.
    FILE* stream = open_memstream(&data, &size);
    {
        Filter filter(&request, false);
        filter.usePrivateStream(stream);
        EXPECT_EQ(filter.reportKernelError(1002, "src"), 1002);
        request.status = 0;
        // An empty source name is reported as DEDOrid, the same as null, and only this private
        // variant writes request.status.
        EXPECT_EQ(filter.reportKernelErrorPrivate(1002, ""), 1002);
        EXPECT_EQ(request.status, 1002);
    }
    EXPECT_EQ(std::string(data, size), "Error #1002 in src: no extension module provides the name\n"
                                       "Error #1002 in DEDOrid: no extension module provides the name\n");
    free(data);
}

TEST_F(FilterBase, CallZud) {
    Filter filter(&request, false);
    kernel::callResult = 9;
    int reply = 0;
    // callResult 9 comes back both as the return value and in reply. The request pointer reaches
    // the module unchanged.
    EXPECT_EQ(filter.callZud("libmodule", &request, &reply), 9);
    EXPECT_EQ(reply, 9);
    EXPECT_EQ(kernel::calledRequest, &request);
    EXPECT_EQ(filter.callZud("libmodule", nullptr, nullptr), 9); // a NULL reply gets a local one
}

TEST_F(FilterBase, ConfigurationFileComesBeforeTheKernel) {
    kernel::settings["ZBS_LOG"] = "1";
    kernel::settings["ONLYKERNEL"] = "k";
    // "zbs_log" in the file matches ZBS_LOG without regard to case and wins over the kernel value.
    // Only the unnamed section is read, so ONLYKERNEL comes from the kernel. With false the kernel
    // is not asked at all, and a 300-character name gives null.
    std::string conf = dir.write("filter.conf", "zbs_log = 4\n[Other]\nONLYKERNEL=section\n");
    Filter filter(&request, false);
    EXPECT_TRUE(filter.setConfigFile(conf.c_str()));
    EXPECT_STREQ(filter.getSetting("ZBS_LOG", true), "4");
    EXPECT_STREQ(filter.getSetting("ONLYKERNEL", true), "k"); // only the unnamed section counts
    EXPECT_EQ(filter.getSetting("ONLYKERNEL", false), nullptr);
    EXPECT_EQ(filter.getSetting(std::string(300, 'n').c_str(), true), nullptr);
    filter.readLogLevel();
    EXPECT_EQ(filter.getLogLevel(), 4);

    std::string stem = dir.path() + "/conf";
    ASSERT_TRUE(filter.startLogging(stem.c_str(), false, false, false));
    std::string missing = dir.file("missing.conf");
    // A missing file returns false, keeps the tree already loaded and logs an ERROR with #4.
    EXPECT_FALSE(filter.setConfigFile(missing.c_str()));
    EXPECT_STREQ(filter.getSetting("ZBS_LOG", true), "4"); // the loaded tree stays
    EXPECT_NE(
        TempDir::read(stem + ".log")
            .find("  ERROR] CFilterBase::setConfigFile: #4 Could not open config file " + missing + "\n"),
        std::string::npos);

    // Null drops the configuration file, so settings come from the kernel again.
    EXPECT_TRUE(filter.setConfigFile(nullptr));
    EXPECT_STREQ(filter.getSetting("ZBS_LOG", true), "1");
}

TEST_F(FilterBase, StandardStreamsAreNeverClosed) {
    {
        Filter filter(&request, false);
        filter.usePrivateStream(stderr);
    }
    // F_GETFD fails with -1 only on a closed descriptor, so this shows that destroying the filter
    // left stderr open.
    EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);
}

} // namespace
