// The shipped driver library: it loads with every symbol resolved (dlopen with RTLD_NOW), exports exactly
// the ODBC entry points, ConfigDSN, the two registration functions and the session layer's C API, never
// pulls in the Driver Manager, and sets up its log from the environment when it is loaded.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ZARN_LIB names the directory holding the library. When it is unset, the current directory is
// used.
std::string libraryPath() {
    const char* lib = getenv("ZARN_LIB");
    return std::string(lib ? lib : ".") + "/libzarnodbc64.so";
}

const std::set<std::string> kOdbcNames = {
    "SQLAllocHandle",    "SQLBindCol",         "SQLBindParameter", "SQLCancel",       "SQLCloseCursor",
    "SQLColAttribute",   "SQLColumns",         "SQLConnect",       "SQLCopyDesc",     "SQLDescribeCol",
    "SQLDescribeParam",  "SQLDisconnect",      "SQLDriverConnect", "SQLEndTran",      "SQLExecDirect",
    "SQLExecute",        "SQLFetch",           "SQLFetchScroll",   "SQLFreeHandle",   "SQLFreeStmt",
    "SQLGetConnectAttr", "SQLGetCursorName",   "SQLGetData",       "SQLGetDescField", "SQLGetDescRec",
    "SQLGetDiagField",   "SQLGetDiagRec",      "SQLGetEnvAttr",    "SQLGetInfo",      "SQLGetStmtAttr",
    "SQLGetTypeInfo",    "SQLMoreResults",     "SQLNativeSql",     "SQLNumParams",    "SQLNumResultCols",
    "SQLParamData",      "SQLPrepare",         "SQLPrimaryKeys",   "SQLPutData",      "SQLRowCount",
    "SQLSetConnectAttr", "SQLSetCursorName",   "SQLSetDescField",  "SQLSetDescRec",   "SQLSetEnvAttr",
    "SQLSetStmtAttr",    "SQLSpecialColumns",  "SQLStatistics",    "SQLTables",       "ConfigDSN",
    "DllRegisterServer", "DllUnregisterServer"};

// The session layer's functions that must be there (the layer may offer more).
const char* const kSessionNames[] = {"ZdbStartZarn", "ZdbStopZarn", "ZdbExport",      "ZdbLoadZud",
                                     "ZdbMessage",   "ZdbXVersion", "ErrStackCreate", "ErrStackDestroy",
                                     "ErrStackPush", "ErrStackPop"};

// This takes the third field of each nm line and skips lines with fewer fields. If popen fails, it
// returns an empty set, which the calling test reports.
std::set<std::string> exportedNames() {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + libraryPath() + "'";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return names;
    char line[512];
    while (fgets(line, sizeof line, p) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.insert(name);
    }
    pclose(p);
    return names;
}

TEST(DriverLibrary, ExportsExactlyItsNames) {
    // A set drops duplicates, so this count guards the list itself against a name entered twice.
    ASSERT_EQ(kOdbcNames.size(), 52u); // 49 ODBC functions, ConfigDSN and the two registration functions
    std::set<std::string> names = exportedNames();
    ASSERT_FALSE(names.empty()) << "nm found nothing in " << libraryPath();
    std::set<std::string> odbc, other;
    for (const auto& n : names) {
        // Names starting with Zdb or ErrStack belong to the session layer and may go beyond the
        // fixed list. Only the required ones are checked below.
        if (n.rfind("Zdb", 0) == 0 || n.rfind("ErrStack", 0) == 0) continue;
        (kOdbcNames.count(n) ? odbc : other).insert(n);
    }
    EXPECT_EQ(odbc, kOdbcNames);
    // The message is built only when the expectation fails, so *other.begin() is evaluated only
    // when other is non-empty.
    EXPECT_TRUE(other.empty()) << "exported beyond its names: " << *other.begin();
    for (const char* n : kSessionNames)
        EXPECT_TRUE(names.count(n)) << n << " is not exported";
}

TEST(DriverLibrary, LoadsWithEverySymbolResolvedAndWithoutTheDriverManager) {
    // RTLD_NOW makes dlopen fail if any symbol cannot be resolved, which proves the library is
    // complete at load.
    void* lib = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const auto& n : kOdbcNames)
        EXPECT_NE(dlsym(lib, n.c_str()), nullptr) << n;
    // RTLD_NOLOAD returns a handle only for a library already in the process. A non-null result
    // means loading the driver brought in libodbc.so.2.
    EXPECT_EQ(dlopen("libodbc.so.2", RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the driver pulled in the Driver Manager";
    EXPECT_EQ(dlclose(lib), 0);
}

TEST(DriverLibrary, LoggingIsSetUpAtLoad) {
    char dir[] = "/tmp/zarnodbclogXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/driver.log";
    // A fresh child process guarantees the library is loaded for the first time after the
    // variables are set, so its load-time log setup sees them.
    pid_t pid = fork();
    if (pid == 0) {
        setenv("ZSQL_LOGLEVEL", "5", 1);
        setenv("ZSQL_LOGFILE", log.c_str(), 1);
        void* lib = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) _exit(2);
        using Alloc = short (*)(short, void*, void**);
        using Free = short (*)(short, void*);
        // The ODBC headers are not included here, so raw types stand in. Handle type 1 is
        // SQL_HANDLE_ENV and return code 0 is SQL_SUCCESS.
        auto alloc = reinterpret_cast<Alloc>(dlsym(lib, "SQLAllocHandle"));
        auto release = reinterpret_cast<Free>(dlsym(lib, "SQLFreeHandle"));
        void* env = nullptr;
        // Exit code 2 means the load failed and 3 means a call failed, which distinguishes the two
        // in the status the parent prints.
        if (alloc == nullptr || release == nullptr || alloc(1, nullptr, &env) != 0 || release(1, env) != 0)
            _exit(3);
        dlclose(lib);
        // _exit leaves the child without running exit handlers or test framework teardown
        // inherited from the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The log must show the entry of the allocation and the exit of the free, so calls made after
    // load were logged.
    EXPECT_NE(text.str().find("SQLAllocHandle: Entering with HandleType=1"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("SQLFreeHandle: Exit with return code 0"), std::string::npos) << text.str();
    unlink(log.c_str());
    rmdir(dir);
}

} // namespace
