// Large objects against the in-memory kernel: GET OBJECT (statement and sqlgetobject) of text and binary
// values as Object documents and raw bytes, empty values, part records, long lines, the kind written over
// the request text, invalid keys and record ids; SET OBJECT (statement and sqlsetobject) from data, server
// files and streams, and the round trip through sqlgetobject.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dml_support.h"
#include "zfxbase64.h"

using namespace dmltest;

namespace {

// Registered the same way as in the other kernel tests, so SettingsHome is in place before any
// fixture loads.
const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

// A text field of part records, a UTF-8 flagged text field and a record with a line longer than one
// kernel line buffer.
constexpr const char kMoreBases[] = "base PT key=ID\n"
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

// Each test loads t1.fixture and then the extra tables of kMoreBases into a fresh kernel, so
// values changed by one test are not seen by the next.
class ObjectTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Kernel status is odd on success; the kernel's last error is printed when the extra
        // tables fail to load.
        ASSERT_EQ(zk_load_fixture_text(kMoreBases) & 1, 1) << zk_last_error();
    }
    std::vector<const char*> Fixtures() const override { return {"t1.fixture"}; }

    // sqlgetobject with the key; raw when blockSize is odd.
    std::string Get(const std::string& key, int blockSize = 0, int* status = nullptr,
                    std::string* kind = nullptr) {
        // A request holding only the FETCHKEY line is exactly what sqlgetobject is given; an odd
        // blockSize asks for the raw bytes instead of an Object document.
        Request r("FETCHKEY=" + key + "\n");
        r.record.blockSize = blockSize;
        int rc = GetObject(r);
        if (status != nullptr) *status = rc;
        // The kind is copied with textLength, so a terminator the engine counts in that length
        // stays part of the string, as the comparisons with a trailing NUL below show.
        if (kind != nullptr) *kind = std::string(r.record.text, static_cast<size_t>(r.record.textLength));
        // Every kernel handle must be released after each call, on faults as well as on success.
        EXPECT_EQ(zk_live_handles(), 0) << key;
        return r.Reply();
    }
};

// base64Encode allocates the output and returns its length; the buffer is freed with zfxFree after
// it is copied into the string.
std::string Base64(const std::string& bytes) {
    char* coded = nullptr;
    int n = base64Encode(bytes.data(), static_cast<int>(bytes.size()), &coded);
    std::string s(coded, static_cast<size_t>(n));
    zfxFree(coded);
    return s;
}

// The same fetch key is read as a document, raw and through the statement, so the three forms can
// be compared against one stored value.
TEST_F(ObjectTest, TextAndBinaryObjects) {
    int status = 0;
    std::string kind;
    // In the document each text line is its own P element with its line end kept inside and the
    // less-than sign escaped; the raw read below shows the stored text also has an empty second
    // line, which has no P element here.
    EXPECT_EQ(Get("5431-12-0-3", 0, &status, &kind),
              std::string(kDeclaration) +
                  "<Object fetchKey=\"5431-12-0-3\" type=\"LONG VARCHAR\"><P>Hello\r\n"
                  "</P><P>a &lt; b\r\n</P></Object>\r\n");
    EXPECT_EQ(status, 1);
    // The kind carries a trailing NUL because Get copies textLength bytes.
    EXPECT_EQ(kind, std::string("TEXT\nUTF-8") + '\0');
    EXPECT_EQ(
        Get("5431-12-0-4", 0, &status, &kind),
        std::string(kDeclaration) +
            "<Object fetchKey=\"5431-12-0-4\" type=\"LONG VARBINARY\" encoding=\"base64\">YWJj</Object>\r\n");
    EXPECT_EQ(kind, std::string("STRING\n") + '\0');

    // Raw: the bytes themselves.
    EXPECT_EQ(Get("5431-12-0-3", 1, &status, &kind), "Hello\r\n\r\na < b\r\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Get("5431-12-0-4", 1), "abc");

    // The statement form answers the same document.
    Request statement("GET OBJECT = '5431-12-0-3'");
    // The GET OBJECT statement answers odd on success, and its reply must equal the sqlgetobject
    // document for the same key.
    EXPECT_EQ(Exec(statement), 1);
    EXPECT_EQ(statement.Reply(), Get("5431-12-0-3"));
    EXPECT_EQ(statement.Text(), "TEXT\nUTF-8");
}

// Empty, missing and oversized values must each give a well-formed answer rather than a fault.
TEST_F(ObjectTest, EmptyValuesPartsUtf8AndLongLines) {
    // An empty binary value and an empty value of a base64-encoded text field both give a
    // self-closing Object with no null attribute, while the third key's text value answers
    // null="true".
    EXPECT_EQ(Get("5431-13-0-4"),
              std::string(kDeclaration) +
                  "<Object fetchKey=\"5431-13-0-4\" type=\"LONG VARBINARY\" encoding=\"base64\" />\r\n");
    EXPECT_EQ(Get("5538-2-0-2"), std::string(kDeclaration) +
                                     "<Object fetchKey=\"5538-2-0-2\" type=\"LONG VARCHAR\" "
                                     "encoding=\"base64\" />\r\n");
    EXPECT_EQ(Get("4e54-1-0-2"),
              std::string(kDeclaration) +
                  "<Object fetchKey=\"4e54-1-0-2\" type=\"LONG VARCHAR\" null=\"true\" />\r\n");
    int status = 0;
    // A raw read of an empty value answers no bytes and still succeeds.
    EXPECT_EQ(Get("5431-13-0-4", 1, &status), "");
    EXPECT_EQ(status, 1);

    // A text field of part records: the part the key names.
    EXPECT_EQ(Get("5054-1-2-2", 1), "second part\r\n");
    EXPECT_EQ(Get("5054-1-1-2"),
              std::string(kDeclaration) +
                  "<Object fetchKey=\"5054-1-1-2\" type=\"LONG VARCHAR\"><P>first part\r\n</P></Object>\r\n");

    // A UTF-8 text field travels as the base64 of its UTF-8 text.
    EXPECT_EQ(Get("5538-1-0-2"), std::string(kDeclaration) +
                                     "<Object fetchKey=\"5538-1-0-2\" type=\"LONG VARCHAR\" "
                                     "encoding=\"base64\">" +
                                     Base64("K\xC3\xA4se\r\n") + "</Object>\r\n");

    // A line longer than the line buffer comes in pieces; a piece that fills the buffer has no line end.
    const std::string line(9000, 'x');
    ASSERT_EQ(zk_load_fixture_text(("base LL\nfield T TEXT\nrecord 1\nT: " + line + "\n").c_str()) & 1, 1);
    EXPECT_EQ(Get("4c4c-1-0-1", 1), line + "\r\n");
    EXPECT_EQ(Get("4c4c-1-0-1"), std::string(kDeclaration) +
                                     "<Object fetchKey=\"4c4c-1-0-1\" type=\"LONG VARCHAR\"><P>" + line +
                                     "\r\n</P></Object>\r\n");

    // A line that exactly fills the old line buffer keeps its line end, and the next line stays a line.
    const std::string full(8191, 'y');
    ASSERT_EQ(zk_load_fixture_text(("base LM\nfield T TEXT\nrecord 1\nT: " + full + "\n").c_str()) & 1, 1);
    EXPECT_EQ(Get("4c4d-1-0-1", 1), full + "\r\n");
    EXPECT_EQ(Get("4c4d-1-0-1"), std::string(kDeclaration) +
                                     "<Object fetchKey=\"4c4d-1-0-1\" type=\"LONG VARCHAR\"><P>" + full +
                                     "\r\n</P></Object>\r\n");
}

// Each malformed key or record id is refused before any kernel call, with code 0 and status 0.
TEST_F(ObjectTest, InvalidKeysAndRecords) {
    struct Case {
        std::string key;
        std::string source;
        std::string text;
    };
    // 128 hex digits make a table name 64 bytes long, which is refused as a fetch key.
    const std::string tooLong(128, '4'); // 64 bytes of table name
    // Zero, non-numeric and negative record ids are all reported as record id 0; columns 1 and 2
    // exist but are not of an object type and are refused with their name and type id.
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
         "Column #2 (NAME, typeid=3) does not contain an object. Valid column types are LONG VARCHAR and "
         "LONG "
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
    // These keys pass validation and fail in the kernel, so the fault names the failing call as
    // its context and carries the kernel's own code.
    const KernelCase kernelCases[] = {
        {"e5-1-0-1", "ZdbSetBase"},            // the table named by the byte 0xE5 does not exist
        {"5431-99-0-3", "ZdbGetRecordInBase"}, // no record 99
        {"5431-12-0-9", "ZdbCheckField"},      // no field 9
    };
    for (const KernelCase& c : kernelCases) {
        int status = 0;
        FaultParts fault = ParseFault(Get(c.key, 0, &status));
        EXPECT_EQ(fault.source, "ZSQLFilter::getObject") << c.key;
        EXPECT_EQ(fault.context, c.context) << c.key;
        // The fault code equals the returned status, which is even and above zero.
        EXPECT_EQ(fault.code, std::to_string(status)) << c.key;
        EXPECT_EQ(status % 2, 0) << c.key;
        EXPECT_GT(status, 0) << c.key;
    }
}

// ---- SET OBJECT ----------------------------------------------------------------------------------------

// sqlsetobject with the argument lines, options and data; the reply comes back.
std::string SetEntry(const std::string& args, uint32_t options, char* data, int length, int* status = nullptr,
                     uint32_t* optionsAfter = nullptr) {
    // The arguments, options and data go into one request exactly as a caller of sqlsetobject
    // would fill them.
    Request r(args, options);
    r.record.data = data;
    r.record.dataLength = length;
    int rc = SetObject(r);
    if (status != nullptr) *status = rc;
    // The options are read back after the call so a test can check the engine left them as given.
    if (optionsAfter != nullptr) *optionsAfter = r.record.zdb_options;
    EXPECT_EQ(zk_live_handles(), 0) << args;
    return r.Reply();
}

// A heap copy of bytes, as a caller hands a value it gives away with IEOPT_MEMORY.
char* HeapCopy(const std::string& bytes) {
    // One byte more than the value is allocated for a terminator, so the buffer can also be read
    // as a C string; malloc is used so the engine can release it.
    char* p = static_cast<char*>(std::malloc(bytes.size() + 1));
    std::memcpy(p, bytes.data(), bytes.size());
    p[bytes.size()] = '\0';
    return p;
}

// The pattern steps by 7, which is odd, so every run of 256 bytes holds each byte value once, zero
// included; for example byte 0 is 3 and byte 36 is 255.
std::string Binary(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; i++)
        bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

// sqlsetobject answers this same document whether or not a record was written.
const std::string kStored = SuccessDocument("Object successfully stored.");

TEST_F(ObjectTest, SetObjectStatementFromData) {
    int status = 0;
    // message starts non-empty so that Sql clearing it is visible.
    std::string message = "x";
    EXPECT_EQ(Sql("UPDATE T1 SET OBJECT (NOTES, 'data=New text') WHERE ID = 7", &status, &message),
              RowCountDocument("UPDATE", "T1", 1));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message, "");
    // Only record 12 changes; record 13 keeps its own text.
    EXPECT_EQ(Get("5431-12-0-3", 1), "New text\r\n");
    EXPECT_EQ(Get("5431-13-0-3", 1), "Some text about Eight.\r\n");

    // The data[base64] form stores the decoded bytes, here four bytes including a zero byte and
    // 0xff.
    EXPECT_EQ(Sql("UPDATE T1 SET OBJECT (PHOTO, 'data[base64]=AAEC/w==') WHERE ID = 8"),
              RowCountDocument("UPDATE", "T1", 1));
    EXPECT_EQ(Get("5431-13-0-4", 1), std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(Get("5431-12-0-4", 1), "abc");

    // Every record the condition finds.
    EXPECT_EQ(Sql("UPDATE T1 SET OBJECT (NOTES, 'data=Both') WHERE ID >= 7"),
              RowCountDocument("UPDATE", "T1", 2));
    EXPECT_EQ(Get("5431-12-0-3", 1), "Both\r\n");
    EXPECT_EQ(Get("5431-13-0-3", 1), "Both\r\n");
    EXPECT_EQ(Sql("UPDATE T1 SET OBJECT (NOTES, 'data=None') WHERE ID = 99"),
              RowCountDocument("UPDATE", "T1", 0));
    EXPECT_EQ(Get("5431-12-0-3", 1), "Both\r\n");
}

// Wrong column types, unknown columns and tables, and invalid conditions each answer a fault, and
// none of them writes the value.
TEST_F(ObjectTest, SetObjectStatementFaults) {
    int status = 0;
    EXPECT_EQ(
        Sql("UPDATE T1 SET OBJECT (NAME, 'data=x') WHERE ID = 7", &status),
        FaultDocument(0, "ZSQLFilter::ExecuteSetObject", "validation",
                      "Column \"NAME\" in table \"T1\" is of an incompatible type. Must be LONG VARCHAR or "
                      "LONG VARBINARY."));
    EXPECT_EQ(status, 0);

    // For an unknown column the fault code equals the returned status.
    FaultParts fault = ParseFault(Sql("UPDATE T1 SET OBJECT (NOPE, 'data=x') WHERE ID = 7", &status));
    EXPECT_EQ(fault.source, "ZSQLFilter::ExecuteSetObject");
    EXPECT_EQ(fault.context, "validation");
    EXPECT_EQ(fault.code, std::to_string(status));

    fault = ParseFault(Sql("UPDATE NOPE SET OBJECT (NOTES, 'data=x') WHERE ID = 7", &status));
    // The source of an unknown table's fault is checked exactly as written.
    EXPECT_EQ(fault.source, ".\\src\\ZSQLExecSetObject");
    EXPECT_EQ(fault.context, "validation");
    EXPECT_GT(status, 0);

    // A condition that is not valid answers what is wrong with it.
    fault = ParseFault(Sql("UPDATE T1 SET OBJECT (NOTES, 'data=x') WHERE NOPE = 7", &status));
    EXPECT_NE(fault.text.find("NOPE"), std::string::npos) << fault.text;
    // NOTES of record 12 keeps its fixture text after all the faults above.
    EXPECT_EQ(Get("5431-12-0-3", 1), "Hello\r\n\r\na < b\r\n");
}

TEST_F(ObjectTest, SetObjectFromServerFiles) {
    namespace fs = std::filesystem;
    const fs::path objects = SettingsHome::Objects();
    WriteFile(objects / "notes.txt", "From a file");
    // 20000 bytes, more than two read blocks, so a file value must be read in several pieces.
    const std::string picture = Binary(20000); // more than two blocks
    WriteFile(objects / "picture.bin", picture);
    WriteFile(objects / "empty.txt", "");
    const std::string outside = (SettingsHome::Root() / "secret.txt").string();
    WriteFile(outside, "secret");
    const std::string missingOutside = (SettingsHome::Root() / "no-such.txt").string();

    // Builds the one refusal text for a file name; why is put before the final period.
    auto refused = [](const std::string& name, const std::string& why = "") {
        return FaultDocument(
            0, "ZSQLFilter::ExecuteSetObject", "fopen",
            "Reading the file \"" + name +
                "\" is not permitted: server files are read only from the directory named by the "
                "setting SQL_OBJECTDIR" +
                why + ".");
    };
    int status = 0;
    {
        // No object directory: every file is refused, existing or not, in the same words, which say where
        // the setting was looked for; a setting that names no directory is told as such.
        const struct {
            fs::path dir;
            std::string why;
        } unusable[] = {
            {{},
             ", which is set neither in the server's environment nor in its settings file (conf/zdbs.conf of "
             "its home, else /etc/ZARNrcs)"},
            {objects / "notes.txt", ", which names no directory the server can open"},
        };
        for (const auto& setting : unusable) {
            ObjectDir none(setting.dir);
            // A file inside the intended directory, one outside it and one outside that does not
            // exist all get the same refusal, so the answer does not tell whether a file exists.
            for (const std::string& name : {(objects / "notes.txt").string(), outside, missingOutside}) {
                EXPECT_EQ(Sql("UPDATE T1 SET OBJECT (NOTES, 'file=" + name + "') WHERE ID = 7", &status),
                          refused(name, setting.why));
                EXPECT_EQ(status, 0);
            }
        }
    }
    ObjectDir dir(objects);
    // With the directory set, an absolute path outside it, a missing one outside it and a relative
    // name climbing out with ".." are all refused the same way.
    for (const std::string& name : {outside, missingOutside, std::string("../secret.txt")})
        EXPECT_EQ(Sql("UPDATE T1 SET OBJECT (NOTES, 'file=" + name + "') WHERE ID = 7"), refused(name));
    EXPECT_EQ(Get("5431-12-0-3", 1), "Hello\r\n\r\na < b\r\n");

    // A relative name is read from the object directory; an absolute path inside that directory is
    // accepted too.
    EXPECT_EQ(Sql("UPDATE T1 SET OBJECT (NOTES, 'file=notes.txt') WHERE ID = 7"),
              RowCountDocument("UPDATE", "T1", 1));
    EXPECT_EQ(Get("5431-12-0-3", 1), "From a file\r\n");
    EXPECT_EQ(
        Sql("UPDATE T1 SET OBJECT (PHOTO, 'file=" + (objects / "picture.bin").string() + "') WHERE ID >= 7"),
        RowCountDocument("UPDATE", "T1", 2));
    EXPECT_EQ(Get("5431-12-0-4", 1), picture);
    EXPECT_EQ(Get("5431-13-0-4", 1), picture);

    // An empty file is refused as unreadable data instead of storing an empty value.
    EXPECT_EQ(Sql("UPDATE T1 SET OBJECT (NOTES, 'file=empty.txt') WHERE ID = 7", &status),
              FaultDocument(0, "ZSQLFilter::ExecuteSetObject", "fopen", "Failed to read file data"));
    EXPECT_EQ(status, 0);
    // Inside the directory a missing file may be named as missing.
    FaultParts fault = ParseFault(Sql("UPDATE T1 SET OBJECT (NOTES, 'file=gone.txt') WHERE ID = 7", &status));
    EXPECT_EQ(fault.text, "File \"file=gone.txt\" does not exist.");
}

// Values given to sqlsetobject directly: in memory, by column name or number, refused, left with
// the caller, and to a part record.
TEST_F(ObjectTest, SetObjectEntryFormAndRoundTrips) {
    int status = 0;
    uint32_t options = 0;
    // A value handed over in memory (IEOPT_MEMORY): stored, and the engine frees it.
    EXPECT_EQ(
        SetEntry("TABLE=T1\nCOLUMNNAME=NOTES\nRID=13\n", 36, HeapCopy("Entry text"), 10, &status, &options),
        kStored);
    EXPECT_EQ(status, 1);
    // The options come back as they were passed.
    EXPECT_EQ(options, 36u);
    EXPECT_EQ(Get("5431-13-0-3", 1), "Entry text\r\n");
    EXPECT_EQ(Get("5431-12-0-3", 1), "Hello\r\n\r\na < b\r\n");

    const std::string bytes = Binary(10000);
    char* copy = HeapCopy(bytes);
    // COLUMNID=4 names the same binary column as PHOTO, and both raw and base64 reads give back
    // all 10000 bytes.
    EXPECT_EQ(SetEntry("TABLE=T1\nCOLUMNID=4\nRID=12\n", 36, copy, static_cast<int>(bytes.size())), kStored);
    EXPECT_EQ(Get("5431-12-0-4", 1), bytes);
    EXPECT_EQ(Get("5431-12-0-4"), std::string(kDeclaration) +
                                      "<Object fetchKey=\"5431-12-0-4\" type=\"LONG VARBINARY\" "
                                      "encoding=\"base64\">" +
                                      Base64(bytes) + "</Object>\r\n");

    // Refused before anything is stored: the value is freed all the same (LeakSanitizer watches).
    EXPECT_EQ(SetEntry("COLUMNNAME=NOTES\nRID=12\n", 36, HeapCopy("lost?"), 5, &status),
              FaultDocument(0, "ZSQLFilter:925", "ZSQLFilter::setObject",
                            "Missing or invalid filter argument: \"TABLE\"."));
    // Only the start of the fault is checked: it must follow the XML declaration directly.
    EXPECT_EQ(
        SetEntry("TABLE=T1\nCOLUMNNAME=NAME\nRID=12\n", 36, HeapCopy("lost?"), 5, &status).find("<Fault"),
        std::strlen(kDeclaration));

    // Without IEOPT_MEMORY the value stays the caller's.
    char mine[] = "Caller keeps this";
    EXPECT_EQ(SetEntry("TABLE=T1\nCOLUMNNAME=NOTES\nRID=12\n", 0, mine, 17), kStored);
    EXPECT_STREQ(mine, "Caller keeps this");
    EXPECT_EQ(Get("5431-12-0-3", 1), "Caller keeps this\r\n");

    // A record that does not exist: nothing is written.
    EXPECT_EQ(SetEntry("TABLE=T1\nCOLUMNNAME=NOTES\nRID=99\n", 36, HeapCopy("nowhere"), 7), kStored);

    // A part record.
    EXPECT_EQ(SetEntry("TABLE=PT\nCOLUMNNAME=BODY\nRID=1\nPART=2\n", 36, HeapCopy("new second"), 10),
              kStored);
    EXPECT_EQ(Get("5054-1-2-2", 1), "new second\r\n");
    EXPECT_EQ(Get("5054-1-1-2", 1), "first part\r\n");
}

TEST_F(ObjectTest, SetObjectEntryFormFromFilesAndStreams) {
    WriteFile(SettingsHome::Objects() / "entry.txt", "Entry file");
    const std::string outside = (SettingsHome::Root() / "secret.txt").string();
    WriteFile(outside, "secret");
    ObjectDir dir(SettingsHome::Objects());
    // With IEOPT_FILE the data is a file name of 9 characters, read from the object directory; the
    // name buffer must come back unchanged.
    char name[] = "entry.txt";
    EXPECT_EQ(SetEntry("TABLE=T1\nCOLUMNNAME=NOTES\nRID=12\n", 36 | IEOPT_FILE, name, 9), kStored);
    EXPECT_STREQ(name, "entry.txt");
    EXPECT_EQ(Get("5431-12-0-3", 1), "Entry file\r\n");
    // The outside path gets a terminator in its buffer while the length passed excludes it.
    std::vector<char> outsideName(outside.begin(), outside.end());
    outsideName.push_back('\0');
    int status = 0;
    FaultParts fault = ParseFault(SetEntry("TABLE=T1\nCOLUMNNAME=NOTES\nRID=12\n", 36 | IEOPT_FILE,
                                           outsideName.data(), static_cast<int>(outside.size()), &status));
    EXPECT_EQ(fault.context, "fopen");
    EXPECT_EQ(fault.text.find("Reading the file"), 0u) << fault.text;
    EXPECT_EQ(status, 0);

    // An open stream of an in-process caller.
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    const std::string bytes = Binary(9000);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    EXPECT_EQ(SetEntry("TABLE=T1\nCOLUMNID=4\nRID=13\n", IEOPT_STREAM, reinterpret_cast<char*>(stream), 0),
              kStored);
    EXPECT_EQ(Get("5431-13-0-4", 1), bytes);
    std::fclose(stream);
}

} // namespace
