// Large objects against the in-memory kernel: GET OBJECT (statement and sqlgetobject) of text and binary
// values as Object documents and raw bytes, empty values, part records, long lines, the kind written over
// the request text, invalid keys and record ids; SET OBJECT (statement and sqlsetobject) from data, server
// files and streams, and the round trip through sqlgetobject.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dml_support.h"
#include "zfxbase64.h"

using namespace dmltest;

namespace {

const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

// A text field of part records, a UTF-8 flagged text field and a record with a line longer than one
// kernel line buffer.
constexpr const char kMoreBases[] =
    "base PT key=ID\n"
    "field ID PHRASE\n"
    "field BODY TEXT part\n"
    "record 1\n"
    "ID: one\n"
    "part\n"
    "BODY: first part\n"
    "part\n"
    "BODY: second part\n"
    "base U8\n"
    "field ID INTEGER\n"
    "field TXT TEXT utf8\n"
    "record 1\n"
    "ID: 1\n"
    "TXT: K\\xE4se\n"
    "record 2\n"
    "ID: 2\n"
    "base NT\n"
    "field ID INTEGER\n"
    "field T TEXT\n"
    "record 1\n"
    "ID: 1\n";

class ObjectTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(zk_load_fixture_text(kMoreBases) & 1, 1) << zk_last_error();
    }
    std::vector<const char*> Fixtures() const override { return {"t1.fixture"}; }

    // sqlgetobject with the key; raw when blockSize is odd.
    std::string Get(const std::string& key, int blockSize = 0, int* status = nullptr, std::string* kind = nullptr) {
        Request r("FETCHKEY=" + key + "\n");
        r.record.blockSize = blockSize;
        int rc = GetObject(r);
        if (status != nullptr) *status = rc;
        if (kind != nullptr) *kind = std::string(r.record.text, static_cast<size_t>(r.record.textLength));
        EXPECT_EQ(zk_live_handles(), 0) << key;
        return r.Reply();
    }
};

std::string Base64(const std::string& bytes) {
    char* coded = nullptr;
    int n = base64Encode(bytes.data(), static_cast<int>(bytes.size()), &coded);
    std::string s(coded, static_cast<size_t>(n));
    zfxFree(coded);
    return s;
}

TEST_F(ObjectTest, TextAndBinaryObjects) {
    int status = 0;
    std::string kind;
    EXPECT_EQ(Get("5431-12-0-3", 0, &status, &kind),
              std::string(kDeclaration) + "<Object fetchKey=\"5431-12-0-3\" type=\"LONG VARCHAR\"><P>Hello\r\n"
                                          "</P><P>a &lt; b\r\n</P></Object>\r\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(kind, std::string("TEXT\nUTF-8") + '\0');
    EXPECT_EQ(Get("5431-12-0-4", 0, &status, &kind),
              std::string(kDeclaration) +
                  "<Object fetchKey=\"5431-12-0-4\" type=\"LONG VARBINARY\" encoding=\"base64\">YWJj</Object>\r\n");
    EXPECT_EQ(kind, std::string("STRING\n") + '\0');

    // Raw: the bytes themselves.
    EXPECT_EQ(Get("5431-12-0-3", 1, &status, &kind), "Hello\r\n\r\na < b\r\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Get("5431-12-0-4", 1), "abc");

    // The statement form answers the same document.
    Request statement("GET OBJECT = '5431-12-0-3'");
    EXPECT_EQ(Exec(statement), 1);
    EXPECT_EQ(statement.Reply(), Get("5431-12-0-3"));
    EXPECT_EQ(statement.Text(), "TEXT\nUTF-8");
}

TEST_F(ObjectTest, EmptyValuesPartsUtf8AndLongLines) {
    EXPECT_EQ(Get("5431-13-0-4"),
              std::string(kDeclaration) + "<Object fetchKey=\"5431-13-0-4\" type=\"LONG VARBINARY\" encoding=\"base64\" />\r\n");
    EXPECT_EQ(Get("5538-2-0-2"), std::string(kDeclaration) + "<Object fetchKey=\"5538-2-0-2\" type=\"LONG VARCHAR\" "
                                                             "encoding=\"base64\" />\r\n");
    EXPECT_EQ(Get("4e54-1-0-2"),
              std::string(kDeclaration) + "<Object fetchKey=\"4e54-1-0-2\" type=\"LONG VARCHAR\" null=\"true\" />\r\n");
    int status = 0;
    EXPECT_EQ(Get("5431-13-0-4", 1, &status), "");
    EXPECT_EQ(status, 1);

    // A text field of part records: the part the key names.
    EXPECT_EQ(Get("5054-1-2-2", 1), "second part\r\n");
    EXPECT_EQ(Get("5054-1-1-2"),
              std::string(kDeclaration) + "<Object fetchKey=\"5054-1-1-2\" type=\"LONG VARCHAR\"><P>first part\r\n</P></Object>\r\n");

    // A UTF-8 text field travels as the base64 of its UTF-8 text.
    EXPECT_EQ(Get("5538-1-0-2"), std::string(kDeclaration) + "<Object fetchKey=\"5538-1-0-2\" type=\"LONG VARCHAR\" "
                                                             "encoding=\"base64\">" +
                                     Base64("K\xC3\xA4se\r\n") + "</Object>\r\n");

    // A line longer than the line buffer comes in pieces; a piece that fills the buffer has no line end.
    const std::string line(9000, 'x');
    ASSERT_EQ(zk_load_fixture_text(("base LL\nfield T TEXT\nrecord 1\nT: " + line + "\n").c_str()) & 1, 1);
    EXPECT_EQ(Get("4c4c-1-0-1", 1), line + "\r\n");
    EXPECT_EQ(Get("4c4c-1-0-1"), std::string(kDeclaration) + "<Object fetchKey=\"4c4c-1-0-1\" type=\"LONG VARCHAR\"><P>" +
                                     line + "\r\n</P></Object>\r\n");
}

TEST_F(ObjectTest, InvalidKeysAndRecords) {
    struct Case {
        std::string key;
        std::string source;
        std::string text;
    };
    const std::string tooLong(128, '4'); // 64 bytes of table name
    const Case cases[] = {
        {"5431", "ZSQLFilter::getObject", "Invalid fetch key \"5431\""},
        {"5431-12", "ZSQLFilter::getObject", "Invalid fetch key \"5431-12\""},
        {"5431-12-0", "ZSQLFilter::getObject", "Invalid fetch key \"5431-12-0\""},
        {"54zz-12-0-3", "ZSQLFilter::getObject", "Invalid fetch key \"54zz-12-0-3\""},
        {"5400-12-0-3", "ZSQLFilter::getObject", "Invalid fetch key \"5400-12-0-3\""},
        {tooLong + "-12-0-3", "ZSQLFilter::getObject", "Invalid fetch key \"" + tooLong + "-12-0-3\""},
        {"5431-0-0-3", "ZSQLFilter::getObject", "Invalid record id (0)"},
        {"5431-x-0-3", "ZSQLFilter::getObject", "Invalid record id (0)"},
        {"5431--5-0-3", "ZSQLFilter::getObject", "Invalid record id (0)"},
        {"5431-12-0-1", "SQLFilter::getObject",
         "Column #1 (ID, typeid=9) does not contain an object. Valid column types are LONG VARCHAR and LONG "
         "VARBINARY."},
        {"5431-12-0-2", "SQLFilter::getObject",
         "Column #2 (NAME, typeid=3) does not contain an object. Valid column types are LONG VARCHAR and LONG "
         "VARBINARY."},
    };
    for (const Case& c : cases) {
        int status = -1;
        std::string message;
        Request r("FETCHKEY=" + c.key + "\n");
        status = GetObject(r);
        EXPECT_EQ(r.Reply(), FaultDocument(0, c.source, "validation", c.text)) << c.key;
        EXPECT_EQ(status, 0) << c.key;
        EXPECT_EQ(zk_live_handles(), 0) << c.key;
    }

    // Failures the kernel reports: its code is the fault code and the status.
    struct KernelCase {
        std::string key;
        std::string context;
    };
    const KernelCase kernelCases[] = {
        {"e5-1-0-1", "ZdbSetBase"},          // the table named by the byte 0xE5 does not exist
        {"5431-99-0-3", "ZdbGetRecordInBase"}, // no record 99
        {"5431-12-0-9", "ZdbCheckField"},      // no field 9
    };
    for (const KernelCase& c : kernelCases) {
        int status = 0;
        FaultParts fault = ParseFault(Get(c.key, 0, &status));
        EXPECT_EQ(fault.source, "ZSQLFilter::getObject") << c.key;
        EXPECT_EQ(fault.context, c.context) << c.key;
        EXPECT_EQ(fault.code, std::to_string(status)) << c.key;
        EXPECT_EQ(status % 2, 0) << c.key;
        EXPECT_GT(status, 0) << c.key;
    }
}

} // namespace
