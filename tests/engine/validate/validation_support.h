// Helpers of the tests of validation and of the kernel helper functions: a fresh in-memory kernel home
// per test with the fixture bases, a filter for one call on its own request record (logging at debug level
// into a directory of the test program's own), statements parsed with that filter, and the parts of a
// Fault reply.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zdbsrtl64.h"
#include "zk_testhooks.h"
#include "zsqlfilter.h"
#include "zsqlnodes.h"
#include "zsqlparser.h"

namespace vtest {

constexpr const char kAdmin[] = "admin";
constexpr const char kPassword[] = "validate-test-secret";

// Bases of the tests beside the shared fixtures: NK1 and NK2 share only fields that never join (a TEXT
// field of one name, fields of one name but different types), ONE has a single field.
constexpr const char kExtraFixture[] = R"(base NK1
field A TEXT
field B INTEGER
field C PHRASE

base NK2
field A TEXT
field B PHRASE
field D INTEGER

base ONE
field K INTEGER

record 1
K: 5
)";

inline std::string FixturePath(const char* name) {
    const char* dir = std::getenv("ZARN_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/tests/fixtures/" + name;
}

// The directory the engine's log files of this test program go to.
inline const std::string& LogDir() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarn-validate-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return std::string();
        setenv("ZDBS_LOG", pattern.c_str(), 1);
        return pattern;
    }();
    return dir;
}

// Removes the log directory when the test program ends.
class LogDirCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ignored;
        if (!LogDir().empty()) std::filesystem::remove_all(LogDir(), ignored);
    }
};

// A fresh in-memory home with the administrator's session and the bases T1, P1, AUTHORS, BOOKS, NK1, NK2
// and ONE. Every kernel handle must be released by the end of each test.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(LogDir().empty());
        ASSERT_EQ(zk_open_memory_home(kAdmin, kPassword), ZDB_DONE) << zk_last_error();
        ASSERT_EQ(ZdbStartZarn(kAdmin, kPassword, 0, 0), ZDB_DONE) << zk_last_error();
        for (const char* f : {"t1.fixture", "p1.fixture", "books.fixture"})
            ASSERT_EQ(zk_load_fixture(FixturePath(f).c_str()), ZDB_DONE) << f << ": " << zk_last_error();
        ASSERT_EQ(zk_load_fixture_text(kExtraFixture), ZDB_DONE) << zk_last_error();
    }
    void TearDown() override {
        EXPECT_EQ(zk_live_handles(), 0);
        zk_trace_orders(0);
        zk_reset();
    }
};

// The parts of a Fault reply.
struct FaultParts {
    bool isFault = false;
    int code = 0;
    std::string source;
    std::string context;
    std::string text;
};

inline std::string Between(const std::string& s, const std::string& open, const std::string& close) {
    size_t a = s.find(open);
    if (a == std::string::npos) return "";
    a += open.size();
    size_t b = s.find(close, a);
    return b == std::string::npos ? "" : s.substr(a, b - a);
}

// Element and attribute text as written before escaping.
inline std::string Unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        for (size_t at = s.find(entity); at != std::string::npos; at = s.find(entity, at + 1))
            s.replace(at, std::strlen(entity), plain);
    }
    return s;
}

inline FaultParts ParseFault(const std::string& reply) {
    FaultParts f;
    f.isFault = reply.find("<Fault faultCode=\"") != std::string::npos;
    if (!f.isFault) return f;
    f.code = std::atoi(Between(reply, "faultCode=\"", "\"").c_str());
    f.source = Unescape(Between(reply, "faultSource=\"", "\""));
    f.context = Unescape(Between(reply, "faultContext=\"", "\""));
    f.text = Unescape(Between(reply, "\">", "</Fault>"));
    return f;
}

// One filter on its own request record, as an export call builds it. The session settings given before
// construction decide the log level (debug unless quiet) and the kernel version the filter sees.
class Call {
public:
    explicit Call(const std::string& sql = "", const char* kernelVersion = nullptr, bool quiet = false)
        : text(sql.begin(), sql.end()) {
        text.push_back('\0');
        UpdateRCS("ZARNSQL_LOG", quiet ? "0" : "5");
        UpdateRCS("ZDBS_VERSION", kernelVersion);
        ClearLog();
        std::memset(&record, 0, sizeof record);
        std::strcpy(record.functionName, "execsql");
        record.text = text.data();
        record.textLength = static_cast<int32_t>(text.size());
        record.zdb_options = 36;
        record.status = 1;
        filter = new ZSQLFilter(&record);
    }
    ~Call() {
        for (ZSQLStatement* s : statements)
            delete s;
        delete filter;
        std::free(record.data);
        UpdateRCS("ZDBS_VERSION", nullptr);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    ZSQLFilter* operator->() { return filter; }
    ZSQLFilter& operator*() { return *filter; }

    // Parses sql with this filter's keywords; the statement belongs to the call. NULL when refused.
    ZSQLStatement* Parse(const std::string& sql) {
        if (!keywordsLoaded) filter->Parser().LoadSettings();
        keywordsLoaded = true;
        void* scanner = nullptr;
        if (zsqllex_init_extra(&filter->Parser(), &scanner) != 0) return nullptr;
        zsql_scan_string(sql.c_str(), scanner);
        ZSQLStatement* statement = nullptr;
        int rc = zsqlparse(&statement, scanner);
        zsqllex_destroy(scanner);
        if (rc != 0) return nullptr;
        statements.push_back(statement);
        return statement;
    }
    ZSQLStmtSelect* ParseSelect(const std::string& sql) { return dynamic_cast<ZSQLStmtSelect*>(Parse(sql)); }
    // The same, but the caller owns the SELECT.
    ZSQLStmtSelect* TakeSelect(const std::string& sql) {
        ZSQLStmtSelect* select = ParseSelect(sql);
        if (select != nullptr) statements.pop_back();
        return select;
    }

    std::string Reply() const {
        return record.data != nullptr ? std::string(record.data, static_cast<size_t>(record.dataLength)) : "";
    }
    FaultParts Fault() const { return ParseFault(Reply()); }
    int Status() const { return record.status; }
    std::string Message() const { return record.message; }

    // Everything the engine has logged since the call began.
    static std::string Log() {
        std::string all;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(LogDir(), ec)) {
            if (entry.path().filename().string().rfind("sqlfilter", 0) != 0) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }
    static void ClearLog() {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(LogDir(), ec))
            std::filesystem::remove(entry.path(), ec);
    }
    static int CountInLog(const std::string& needle) {
        std::string log = Log();
        int n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + needle.size()))
            n++;
        return n;
    }

    FilterData record;

private:
    std::vector<char> text;
    ZSQLFilter* filter = nullptr;
    std::vector<ZSQLStatement*> statements;
    bool keywordsLoaded = false;
};

// The CCL orders the session's kernel received while the trace was on.
inline std::vector<std::string> TracedOrders() {
    std::vector<std::string> orders;
    for (int i = 0; i < zk_trace_count(); i++) {
        const char* order = zk_trace_order(i);
        orders.push_back(order != nullptr ? order : "");
    }
    return orders;
}

} // namespace vtest
