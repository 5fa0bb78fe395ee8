// Helpers of the tests of data changes, table definitions, large objects and rights: statements run
// through the filter's entry methods against the in-memory kernel, the exact row-count reply, and a
// settings file whose SQL_OBJECTDIR the tests point at directories of their own.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filter_support.h"
#include "zfxruntime.h"
#include "zsqlfilter.h"

namespace dmltest {

using namespace filtertest;

inline int Exec(Request& r) {
    return ZSQLFilter::RunEntry(&r.record, &ZSQLFilter::execSql);
}
inline int GetObject(Request& r) {
    return ZSQLFilter::RunEntry(&r.record, &ZSQLFilter::getObject);
}
inline int SetObject(Request& r) {
    return ZSQLFilter::RunEntry(&r.record, &ZSQLFilter::setObject);
}

// Runs one statement and returns its reply; status receives the record's status.
inline std::string Run(const std::string& sql, int* status = nullptr) {
    Request r(sql);
    int rc = Exec(r);
    if (status != nullptr) *status = rc;
    return r.Reply();
}

// The reply of INSERT, UPDATE and DELETE, byte for byte.
inline std::string RowCountDocument(const std::string& type, const std::string& table, int count) {
    return std::string(kDeclaration) + "<ResultSet>\r\n<ResultSetMetaData statementType=\"" + type +
           "\" columnCount=\"1\" rowCount=\"1\">\r\n<ColumnMetaData ID=\"1\" columnLabel=\"Row Count\" tableName=\"" +
           table +
           "\" columnType=\"INTEGER\" maxLength=\"4\" isNullable=\"false\"/>\r\n</ResultSetMetaData>\r\n"
           "<ResultSetData>\r\n<Row rowNumber=\"1\">\r\n<Column ID=\"1\"><P>" +
           std::to_string(count) + "</P></Column>\r\n</Row>\r\n</ResultSetData>\r\n</ResultSet>\r\n";
}

// The parts of a Fault reply ("" when the reply is no Fault).
struct FaultParts {
    std::string code, source, context, text;
};
inline FaultParts ParseFault(const std::string& reply) {
    FaultParts f;
    auto between = [&](const std::string& open, const std::string& close) {
        size_t a = reply.find(open);
        if (a == std::string::npos) return std::string();
        a += open.size();
        size_t b = reply.find(close, a);
        return b == std::string::npos ? std::string() : reply.substr(a, b - a);
    };
    if (reply.find("<Fault ") == std::string::npos) return f;
    f.code = between("faultCode=\"", "\"");
    f.source = between("faultSource=\"", "\"");
    f.context = between("faultContext=\"", "\"");
    f.text = between("\">", "</Fault>");
    return f;
}

// A settings file for the system settings the engine reads (zfxGetSystemVariable), found through a
// registry file of its own, and a directory for SQL_OBJECTDIR. Every test program that uses it runs it
// once; SQL_OBJECTDIR itself is set and unset through the environment, which wins over the file.
class SettingsHome : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarn-dml-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        std::filesystem::create_directories(root / "home" / "conf");
        std::filesystem::create_directories(root / "objects");
        std::filesystem::create_directories(root / "logs");
        setenv("ZDBS_LOG", (root / "logs").string().c_str(), 1);
        std::ofstream(root / "home" / "conf" / "zdbs.conf") << "# settings of the test\nZDBS_TEST=1\n";
        std::ofstream(root / "registry.ini") << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmor\\ZARNsystem]\nZDBS_HOME="
                                             << (root / "home").string() << "\n";
        setenv("ZARN_REGISTRY", (root / "registry.ini").string().c_str(), 1);
        unsetenv("SQL_OBJECTDIR");
        zfxReleaseSystemVariables();
    }
    void TearDown() override {
        unsetenv("SQL_OBJECTDIR");
        unsetenv("ZARN_REGISTRY");
        zfxReleaseSystemVariables();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    static std::filesystem::path Objects() { return root / "objects"; }
    static std::filesystem::path Root() { return root; }

private:
    static inline std::filesystem::path root;
};

// Points SQL_OBJECTDIR at dir for the lifetime of the object (an empty dir: unset).
class ObjectDir {
public:
    explicit ObjectDir(const std::filesystem::path& dir) {
        if (dir.empty())
            unsetenv("SQL_OBJECTDIR");
        else
            setenv("SQL_OBJECTDIR", dir.string().c_str(), 1);
    }
    ~ObjectDir() { unsetenv("SQL_OBJECTDIR"); }
    ObjectDir(const ObjectDir&) = delete;
    ObjectDir& operator=(const ObjectDir&) = delete;
};

// A fresh in-memory kernel home for every test, with the test's fixtures loaded, and a session of its
// administrator on the test's thread. Statements run through Sql, which also checks that the statement
// left no kernel handle behind.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zk_open_memory_home(kAdmin, kPassword) & 1, 1) << zk_last_error();
        for (const char* fixture : Fixtures()) {
            std::string path = std::string(ZARN_FIXTURES) + "/" + fixture;
            ASSERT_EQ(zk_load_fixture(path.c_str()) & 1, 1) << fixture << ": " << zk_last_error();
        }
        ASSERT_EQ(ZdbStartZarn(kAdmin, kPassword, 0, 0) & 1, 1) << zk_last_error();
    }
    void TearDown() override {
        ZdbStopZarn(1);
        zk_reset();
    }
    virtual std::vector<const char*> Fixtures() const { return {}; }

    // Runs one statement through execsql; status receives the record's status, message its message field.
    std::string Sql(const std::string& sql, int* status = nullptr, std::string* message = nullptr) {
        Request r(sql);
        int rc = Exec(r);
        if (status != nullptr) *status = rc;
        if (message != nullptr) *message = r.Message();
        EXPECT_EQ(zk_live_handles(), 0) << sql;
        return r.Reply();
    }
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace dmltest
