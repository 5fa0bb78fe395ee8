// Helpers of the tests of data changes, table definitions, large objects and rights: statements run
// through the filter's entry methods against the in-memory kernel, the exact row-count reply, the items a
// record holds afterwards, and a settings file whose SQL_OBJECTDIR the tests point at directories of their
// own.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filter_support.h"
#include "zfxruntime.h"
#include "zsqlfilter.h"
#include "zsqlentry.h"

namespace dmltest {

using namespace filtertest;

inline int Exec(Request& r) {
    return ZSQLEntry::RunEntry(&r.record, &ZSQLEntry::execSql);
}
inline int GetObject(Request& r) {
    return ZSQLEntry::RunEntry(&r.record, &ZSQLEntry::getObject);
}
inline int SetObject(Request& r) {
    return ZSQLEntry::RunEntry(&r.record, &ZSQLEntry::setObject);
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
           "\" columnCount=\"1\" rowCount=\"1\">\r\n<ColumnMetaData ID=\"1\" columnLabel=\"Row Count\" "
           "tableName=\"" +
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

// The column texts of the rows of a ResultSet document, row by row, paragraph marks taken out ("" for a
// NULL column).
inline std::vector<std::vector<std::string>> Rows(const std::string& reply) {
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while ((at = reply.find("<Row ", at)) != std::string::npos) {
        size_t end = reply.find("</Row>", at);
        if (end == std::string::npos) break;
        std::vector<std::string> row;
        size_t column = at;
        while ((column = reply.find("<Column ", column)) != std::string::npos && column < end) {
            size_t close = reply.find('>', column);
            if (reply.compare(close - 1, 1, "/") == 0) {
                row.emplace_back();
            } else {
                size_t stop = reply.find("</Column>", close);
                std::string value = reply.substr(close + 1, stop - close - 1);
                for (const char* tag : {"<P>", "</P>"})
                    for (size_t t; (t = value.find(tag)) != std::string::npos;)
                        value.erase(t, std::strlen(tag));
                row.push_back(value);
            }
            column = close;
        }
        rows.push_back(row);
        at = end;
    }
    return rows;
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
        filtertest::MakeSettingsRoot(root);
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

// The items (TEXT: paragraphs) of a field of one record, in the head (part 0) or in a part; {"<none>"}
// when the record does not exist.
inline std::vector<std::string> Items(const char* table, int rid, int field, int part = 0) {
    std::vector<std::string> items;
    ZdbHandle control = 0;
    ZdbHandle cursor = 0;
    ZdbCreateRecordControl(&control);
    ZdbSetBase(control, table, ZDB_MODE_READ);
    if ((ZdbGetRecordInBase(control, rid) & 1) == 0) {
        ZdbDeleteRecordControl(&control);
        return {"<none>"};
    }
    char name[ZDB_FIELD_NAME_BUFFER] = {};
    int32_t number = field, type = 0, flags = 0;
    ZdbCheckField(control, name, &number, &type, &flags);
    if (part > 0 && (ZdbSetRecordPart(&cursor, control, part) & 1) == 0) {
        if (cursor != 0) ZdbDeleteCursor(&cursor);
        ZdbDeleteRecordControl(&control);
        return {"<no part>"};
    }
    int32_t count = 0;
    if (ZdbSetCursor(&cursor, control, field, 0, 0) & 1) ZdbItemCount(cursor, &count);
    for (int i = 1; i <= count; i++) {
        if (type == ZDB_TYPE_TEXT)
            ZdbSetCursor(&cursor, control, field, i, 0);
        else
            ZdbSetCursor(&cursor, control, field, 0, i);
        std::vector<char> buffer(ZDB_MAX_ITEM + 1);
        int32_t length = static_cast<int32_t>(buffer.size());
        if (ZdbGetItem(cursor, buffer.data(), &length) & 1)
            items.emplace_back(buffer.data(), static_cast<size_t>(length));
    }
    if (cursor != 0) ZdbDeleteCursor(&cursor);
    ZdbDeleteRecordControl(&control);
    return items;
}

using Values = std::vector<std::string>;

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace dmltest
