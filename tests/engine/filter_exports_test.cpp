// The five entry points of libzqlcore as the database server calls them: request records in, exact reply
// bytes, statuses and message fields out, against the in-memory kernel.
#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>

#include "filter_support.h"

using namespace filtertest;

namespace {

// Fixture for tests that need a live kernel session: each test gets its own Session, so properties
// set in one test never reach the next, and SetUp stops the test with the kernel's last error when
// the session did not open.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.ok) << zk_last_error(); }
    Session session;
};

// Calls execsql the way the server does, with the request's record and a null second argument, and
// returns the status execsql answers; the same status is also left in record.status.
int Exec(Request& r) {
    return execsql(&r.record, nullptr);
}

// Registered during static initialisation, so the kernel home is set up before any test runs;
// gtest owns and deletes the environment object.
const ::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new KernelHome);

// ---- The module exports exactly the five entry points ----------------------------------------------------

TEST(ModuleTest, ExportsExactlyTheFiveEntryPoints) {
    // Lists only the dynamic symbols the library itself defines; the path is single-quoted so
    // blanks in it survive the shell.
    std::string command = std::string("nm -D --defined-only '") + ZQLCORE_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[1024];
    // Each nm line ends with the symbol name after the last blank; the line end is trimmed first
    // so it never becomes part of a name, and a line with no blank is kept whole.
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        size_t blank = s.rfind(' ');
        names.insert(blank == std::string::npos ? s : s.substr(blank + 1));
    }
    // pclose answers nm's exit status, so a wrong path or a failed nm fails here rather than
    // leaving a partial name set.
    ASSERT_EQ(pclose(pipe), 0);
    // Set equality: any further defined symbol, such as a leaked C++ method, fails the test as
    // surely as a missing entry point.
    EXPECT_EQ(names, (std::set<std::string>{"execsql", "sqlgetencoding", "sqlgetobject", "sqlsetobject",
                                            "sqlgettabledesc"}));
}

TEST(ModuleTest, LoadsAndResolvesTheEntryPoints) {
    // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails here
    // rather than at the first call; RTLD_LOCAL keeps the module's symbols out of the global
    // namespace.
    void* module = dlopen(ZQLCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const char* name :
         {"execsql", "sqlgetencoding", "sqlgetobject", "sqlsetobject", "sqlgettabledesc"}) {
        EXPECT_NE(dlsym(module, name), nullptr) << name;
    }
    // The mangled C++ method behind execsql must not be reachable by name; only the five plain C
    // names are.
    EXPECT_EQ(dlsym(module, "_ZN10ZSQLFilter7execSqlEv"), nullptr);
    dlclose(module);
}

// Goes through the kernel's own dispatcher, which resolves the function named in
// record.functionName; snprintf with the field's size always leaves it terminated. The text is
// rewritten because "COMMIT WORK" counts eleven bytes or more.
TEST_F(ExportTest, TheKernelLoadsTheModuleAndCallsAnExportByName) {
    Request r("COMMIT WORK");
    std::snprintf(r.record.functionName, sizeof r.record.functionName, "%s", "execsql");
    EXPECT_EQ(ZdbExport(&r.record), 1) << r.Message();
    EXPECT_EQ(r.Reply(), SuccessDocument(""));
    EXPECT_EQ(r.Text(), "TEXT\nUTF-8");
}

// ---- Malformed calls ------------------------------------------------------------------------------------

TEST_F(ExportTest, NullRecordAnswers8866) {
    // Each entry point refuses a null record with 8866 before it reads anything.
    EXPECT_EQ(execsql(nullptr, nullptr), 8866);
    EXPECT_EQ(sqlgetencoding(nullptr, nullptr), 8866);
    EXPECT_EQ(sqlgetobject(nullptr, nullptr), 8866);
    EXPECT_EQ(sqlsetobject(nullptr, nullptr), 8866);
    EXPECT_EQ(sqlgettabledesc(nullptr, nullptr), 8866);
}

TEST_F(ExportTest, OptionMasks) {
    struct Case {
        uint32_t mask;
        int status;
    };
    // At least one of the bits 4, 1, 2: 36 passes through bit 4, 32 alone is refused.
    for (Case c :
         {Case{36, 1}, Case{4, 1}, Case{1, 1}, Case{2, 1}, Case{32, 8866}, Case{0, 8866}, Case{8, 8866}}) {
        // The second Request argument is the zdb_options mask.
        Request r("COMMIT", c.mask);
        EXPECT_EQ(Exec(r), c.status) << c.mask;
        EXPECT_EQ(r.record.status, c.status) << c.mask;
        // A refused call allocates nothing and leaves the request text as it came.
        if (c.status == 8866) {
            EXPECT_EQ(r.Message(), "Invalid filter invocation - bad zdb_options mask.");
            EXPECT_EQ(r.record.data, nullptr);
            EXPECT_EQ(r.Text(), "COMMIT");
        } else {
            EXPECT_EQ(r.Reply(), SuccessDocument(""));
        }
    }
}

TEST_F(ExportTest, UnsoundRequestTextIsAMalformedCall) {
    // A NULL text, a negative length, and a length that runs past the text's terminator.
    Request nullText("COMMIT");
    nullText.record.text = nullptr;
    Request negative("COMMIT");
    negative.record.textLength = -1;
    Request pastEnd("COMMIT");
    // 40 runs well past the seven bytes "COMMIT" and its terminator occupy.
    pastEnd.record.textLength = 40;
    for (Request* r : {&nullText, &negative, &pastEnd}) {
        EXPECT_EQ(Exec(*r), 8866);
        EXPECT_EQ(r->record.status, 8866);
        EXPECT_EQ(r->Message(), "Invalid filter invocation - bad request text.");
        EXPECT_EQ(r->record.data, nullptr);
    }
    // The other entry points apply the same text check: an overlong length, a null text and a
    // negative length each answer 8866.
    Request object("FETCHKEY=5431-12-0-3\n");
    object.record.textLength = 200;
    EXPECT_EQ(sqlgetobject(&object.record, nullptr), 8866);
    Request setter("TABLE=T1\n");
    setter.record.text = nullptr;
    EXPECT_EQ(sqlsetobject(&setter.record, nullptr), 8866);
    Request desc("TABLENAME=T1\n");
    desc.record.textLength = -5;
    EXPECT_EQ(sqlgettabledesc(&desc.record, nullptr), 8866);
}

TEST_F(ExportTest, TextWithOrWithoutCountedNul) {
    // The third argument says whether textLength counts the terminating NUL: 7 for "COMMIT" when
    // it does, 6 when it does not.
    Request counted("COMMIT", 36, true);
    Request uncounted("COMMIT", 36, false);
    EXPECT_EQ(Exec(counted), 1);
    EXPECT_EQ(Exec(uncounted), 1);
    EXPECT_EQ(counted.Reply(), uncounted.Reply());
}

TEST_F(ExportTest, CallersDataIsNeverFreed) {
    // The data field may hold the caller's input (the value of sqlsetobject) or anything the caller left
    // there: a reply replaces the pointer but never frees what the engine did not allocate.
    char input[] = "caller's bytes";
    Request commit("COMMIT");
    // The engine must replace this pointer with its own reply and not free a stack array it never
    // allocated.
    commit.record.data = input;
    commit.record.dataLength = static_cast<int32_t>(sizeof input - 1);
    EXPECT_EQ(Exec(commit), 1);
    EXPECT_EQ(commit.Reply(), SuccessDocument(""));

    // Without IEOPT_MEMORY the value of sqlsetobject stays the caller's (with it, the engine takes it over).
    Request setter("COLUMNNAME=NOTES\nRID=12\n", 0);
    setter.record.data = input;
    setter.record.dataLength = static_cast<int32_t>(sizeof input - 1);
    EXPECT_EQ(sqlsetobject(&setter.record, nullptr), 0);
    EXPECT_EQ(setter.Message(), "Missing or invalid filter argument: \"TABLE\".");
    // The caller's bytes are unchanged, so the engine neither freed nor wrote into the value it
    // was handed.
    EXPECT_STREQ(input, "caller's bytes");
}

// ---- COMMIT, ROLLBACK, ALTER TABLE, syntax errors
// -----------------------------------------------------------

TEST_F(ExportTest, CommitAndRollbackAnswerAnEmptySuccess) {
    // Keywords match in any case, and WORK is optional after both COMMIT and ROLLBACK.
    for (const char* sql :
         {"COMMIT", "commit", "COMMIT WORK", "ROLLBACK", "rollback work", "ROLLBACK WORK"}) {
        Request r(sql);
        EXPECT_EQ(Exec(r), 1) << sql;
        EXPECT_EQ(r.Reply(), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Success/>\r\n"))
            << sql;
        // dataLength counts the reply without its terminator, and the byte just past the end is a
        // NUL, so the reply can also be read as a C string.
        EXPECT_EQ(r.record.dataLength, static_cast<int32_t>(r.Reply().size()));
        EXPECT_EQ(r.record.data[r.record.dataLength], '\0');
        EXPECT_EQ(r.Message(), "");
    }
}

// Fault code 0 gives status 0; the reply names ZSQLFilter::execSql, while parse faults below name
// SQLFilter::execSql.
TEST_F(ExportTest, AlterTableIsNotSupported) {
    Request r("ALTER TABLE T1 ADD COLUMN C2 INTEGER");
    EXPECT_EQ(Exec(r), 0);
    EXPECT_EQ(r.Reply(), FaultDocument(0, "ZSQLFilter:656", "ZSQLFilter::execSql",
                                       "Statement not currently supported."));
    EXPECT_EQ(r.Message(), "Statement not currently supported.");
}

TEST_F(ExportTest, SyntaxErrorAnswersAFault) {
    Request r("SELECT a FROM t;");
    EXPECT_EQ(Exec(r), 0);
    EXPECT_EQ(r.record.status, 0);
    // Positions are 1-based: the ';' is the sixteenth character of "SELECT a FROM t;".
    const char* text = "syntax error at or near \";\" (position 16)";
    EXPECT_EQ(r.Reply(), FaultDocument(0, "ZSQLFilter:585", "SQLFilter::execSql", text));
    EXPECT_EQ(r.Message(), text);
    // A parse fault returns before the text rewrite: the request text stays.
    EXPECT_EQ(r.Text(), "SELECT a FROM t;");
}

// Refusals a client tells apart by their code: a number beyond its type (22003) and a date that is none
// (the kernel's code of a value that is no date), wherever they are found.
TEST_F(ExportTest, ValueRefusalsCarryTheirCodes) {
    struct Case {
        const char* sql;
        int code;
        const char* text;
    };
    // The 69-digit constant is reported cut to its first 64 digits followed by "..."; the
    // eleven-digit one is short enough to be quoted whole and is still out of range.
    for (const Case c :
         {Case{"SELECT a FROM t WHERE a = "
               "123456789012345678901234567890123456789012345678901234567890123456789",
               22003,
               "Integer constant "
               "1234567890123456789012345678901234567890123456789012345678901234... is out of range."},
          Case{"SELECT a FROM t WHERE a = 12345678901", 22003,
               "Integer constant 12345678901 is out of range."},
          Case{"SELECT a FROM t WHERE a = DATE('2024-02-30')", 722,
               "Date constant \"2024-02-30\" not recognizable as a date."},
          Case{"INSERT INTO t (a) VALUES (DATE('2024-02-30'))", 722,
               "Date constant \"2024-02-30\" not recognizable as a date."}}) {
        Request r(c.sql);
        EXPECT_EQ(Exec(r), c.code * 2) << c.sql; // a fault's status is twice its code: even, a failure
        EXPECT_EQ(r.Reply(), FaultDocument(c.code, "ZSQLFilter:585", "SQLFilter::execSql", c.text)) << c.sql;
    }
}

// Blank text and text holding only a comment both reach the end of input; the comment case reports
// 18, the full length of its text including the line feed.
TEST_F(ExportTest, EmptyStatementIsASyntaxError) {
    struct Case {
        const char* sql;
        const char* text;
    };
    for (const Case c : {Case{"", "syntax error at end of input (position 1)"},
                         Case{"   ", "syntax error at end of input (position 1)"},
                         Case{"-- only a comment\n", "syntax error at end of input (position 18)"}}) {
        Request r(c.sql);
        EXPECT_EQ(Exec(r), 0) << c.sql;
        EXPECT_EQ(r.Reply(), FaultDocument(0, "ZSQLFilter:585", "SQLFilter::execSql", c.text)) << c.sql;
    }
}

// Worked lengths: "COMMIT" with NUL is 7 and is kept; "COMMIT    " is 10 without NUL and kept, 11
// with NUL and rewritten; "COMMIT WORK" is 11 even without NUL.
TEST_F(ExportTest, ReplyKindReplacesTextsLongerThanTen) {
    struct Case {
        const char* sql;
        bool withNul;
        bool rewritten;
    };
    // The counted length decides: ten or fewer keep the text, eleven and more become "TEXT\nUTF-8".
    for (Case c :
         {Case{"COMMIT", true, false}, Case{"COMMIT    ", false, false}, Case{"COMMIT    ", true, true},
          Case{"COMMIT WORK", false, true}, Case{"ROLLBACK WORK", true, true}}) {
        Request r(c.sql, 36, c.withNul);
        // Saved before the call, because a kept text must also keep its length unchanged.
        int32_t length = r.record.textLength;
        EXPECT_EQ(Exec(r), 1) << c.sql;
        if (c.rewritten) {
            EXPECT_EQ(r.Text(), "TEXT\nUTF-8") << c.sql;
            // 10 is the length of "TEXT\nUTF-8" without a terminator.
            EXPECT_EQ(r.record.textLength, 10) << c.sql;
        } else {
            EXPECT_EQ(r.Text(), c.sql) << c.sql;
            EXPECT_EQ(r.record.textLength, length) << c.sql;
        }
    }
}

TEST_F(ExportTest, StatementKindsWithoutTheirExecutorAnswerAFault) {
    // Whatever the query processor does not run yet must never look like a success.
    for (const char* sql : {"SELECT a FROM t", "INSERT INTO t VALUES (1)", "DELETE FROM t", "DROP TABLE t",
                            "GET OBJECT = '5431-12-0-3'"}) {
        Request r(sql);
        // An even status is a failure: any answer other than a fault would make the status odd.
        int status = Exec(r);
        EXPECT_EQ(status % 2, 0) << sql;
        // rfind with position 0 is a starts-with check: the fault element must follow the XML
        // declaration directly.
        EXPECT_EQ(r.Reply().rfind(std::string(kDeclaration) + "<Fault faultCode=", 0), 0u) << r.Reply();
    }
}

// ---- sqlgetencoding --------------------------------------------------------------------------------------

TEST_F(ExportTest, GetEncoding) {
    // Here the reply is the bare encoding name, five bytes, not an XML document.
    Request good("");
    EXPECT_EQ(sqlgetencoding(&good.record, nullptr), 1);
    EXPECT_EQ(good.record.status, 1);
    EXPECT_EQ(good.Reply(), "UTF-8");
    EXPECT_EQ(good.record.dataLength, 5);
    EXPECT_EQ(good.Message(), "");

    // Unlike execsql, a wrong mask here answers 0 rather than 8866, and 37 shows that an extra bit
    // is refused as well as a missing one.
    for (uint32_t mask : {4u, 32u, 37u, 0u}) {
        Request bad("", mask);
        EXPECT_EQ(sqlgetencoding(&bad.record, nullptr), 0) << mask;
        EXPECT_EQ(bad.record.status, 0);
        EXPECT_EQ(bad.Message(),
                  "Filter invocation error: zdb_options must be set to EXPORT_ALLOC|IEOPT_MEMORY.");
        EXPECT_EQ(bad.record.data, nullptr);
    }
}

// ---- Argument faults -------------------------------------------------------------------------------------

TEST_F(ExportTest, GetObjectArgumentFaults) {
    // Only an exact FETCHKEY line counts; a name that merely begins with it, in another case, is
    // ignored.
    Request missing("TABLE=T1\nfetchkeyX=1\n");
    EXPECT_EQ(sqlgetobject(&missing.record, nullptr), 0);
    EXPECT_EQ(missing.Reply(), FaultDocument(0, "ZSQLFilter:855", "ZSQLFilter::getObject",
                                             "Missing filter argument: \"FETCHKEY\"."));
    EXPECT_EQ(missing.Message(), "Missing filter argument: \"FETCHKEY\".");

    // A last line without a line feed is not read.
    Request unterminated("FETCHKEY=5431-12-0-3");
    EXPECT_EQ(sqlgetobject(&unterminated.record, nullptr), 0);
    EXPECT_EQ(unterminated.Message(), "Missing filter argument: \"FETCHKEY\".");

    // sqlgetobject answers a bad mask with 8866, as execsql does and sqlgetencoding does not.
    Request badMask("FETCHKEY=5431-12-0-3\n", 32);
    EXPECT_EQ(sqlgetobject(&badMask.record, nullptr), 8866);
    EXPECT_EQ(badMask.Message(), "Invalid filter invocation - bad zdb_options mask.");
    EXPECT_EQ(badMask.record.data, nullptr);
}

TEST_F(ExportTest, SetObjectTableFaults) {
    Request missing("COLUMNNAME=NOTES\nRID=12\n");
    EXPECT_EQ(sqlsetobject(&missing.record, nullptr), 0);
    EXPECT_EQ(missing.Reply(), FaultDocument(0, "ZSQLFilter:925", "ZSQLFilter::setObject",
                                             "Missing or invalid filter argument: \"TABLE\"."));
    // An empty value counts the same as a missing TABLE argument.
    Request empty("TABLE=\nCOLUMNNAME=NOTES\nRID=12\n");
    EXPECT_EQ(sqlsetobject(&empty.record, nullptr), 0);
    EXPECT_EQ(empty.Message(), "Missing or invalid filter argument: \"TABLE\".");

    // A table the kernel does not know: the fault carries the code the table check left.
    Request unknown("TABLE=NOSUCHTABLE\nCOLUMNNAME=NOTES\nRID=12\n");
    // The fault code is the status halved, since a fault's status is twice its code.
    int status = sqlsetobject(&unknown.record, nullptr);
    EXPECT_EQ(status % 2, 0);
    EXPECT_EQ(unknown.Message(), "Table \"NOSUCHTABLE\" does not exist.");
    EXPECT_EQ(unknown.Reply(), FaultDocument(status / 2, "ZSQLFilter:918", "ZSQLFilter::setObject",
                                             "Table \"NOSUCHTABLE\" does not exist."));
}

TEST_F(ExportTest, GetTableDescArgumentFaults) {
    Request missing("TABLE=T1\n");
    EXPECT_EQ(sqlgettabledesc(&missing.record, nullptr), 0);
    EXPECT_EQ(missing.Reply(), FaultDocument(0, "ZSQLFilter:713", "ZSQLFilter::getTableDesc",
                                             "Missing filter argument: \"TABLENAME\"."));
    // A fault from sqlgettabledesc still leaves zdb_options set to 36.
    EXPECT_EQ(missing.record.zdb_options, 36u);

    // A name that no literal can enclose is refused rather than cut or rewritten.
    Request unquotable("TABLENAME=a\"b'c`d\n");
    EXPECT_EQ(sqlgettabledesc(&unquotable.record, nullptr), 0);
    EXPECT_EQ(unquotable.Message(), "Invalid filter argument: \"TABLENAME\".");
    // 1100 bytes is refused whole, with the same message as the unquotable name.
    Request tooLong("TABLENAME=" + std::string(1100, 'x') + "\n");
    EXPECT_EQ(sqlgettabledesc(&tooLong.record, nullptr), 0);
    EXPECT_EQ(tooLong.Message(), "Invalid filter argument: \"TABLENAME\".");
}

TEST_F(ExportTest, GetTableDescOfAMissingTableIsAnEmptyDescription) {
    // The catalog has no column of a table that does not exist: the description has no rows. Whatever the
    // caller left in the data field is no reply of this call: it is replaced, never freed.
    char leftOver[] = "left over";
    // Mask 4 is accepted here, and the call rewrites zdb_options to 36.
    Request r("TABLENAME=NOSUCHTABLE\n", 4);
    r.record.data = leftOver;
    r.record.dataLength = 9;
    int status = sqlgettabledesc(&r.record, nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(r.record.status, status);
    EXPECT_EQ(r.record.zdb_options, 36u);
    // ASSERT stops the test if the leftover buffer came back, so Reply is never read from it.
    ASSERT_NE(r.record.data, leftOver);
    EXPECT_NE(r.Reply().find("rowCount=\"0\""), std::string::npos) << r.Reply();
    EXPECT_EQ(r.Reply().find("<Row "), std::string::npos) << r.Reply();
}

// ---- Arguments that need the query processor's table and column lookups ----------------------------------

constexpr const char kPartTextFixture[] = "base P2\n"
                                          "field ID INTEGER\n"
                                          "field BODY TEXT part\n"
                                          "record 1\n"
                                          "ID: 1\n"
                                          "part\n"
                                          "BODY: x\n";

// Fixtures are loaded once per suite, before its first test; a load status whose low bit is clear
// fails the whole suite with the kernel's error.
class LookupTest : public ExportTest {
protected:
    static void SetUpTestSuite() {
        std::string t1 = std::string(ZARN_FIXTURES) + "/t1.fixture";
        ASSERT_EQ(zk_load_fixture(t1.c_str()) & 1, 1) << zk_last_error();
        ASSERT_EQ(zk_load_fixture_text(kPartTextFixture) & 1, 1) << zk_last_error();
    }
};

TEST_F(LookupTest, SetObjectColumnRecordAndPartFaults) {
    struct Case {
        const char* args;
        const char* source;
        const char* text;
    };
    // COLUMNID=2 names a column of the wrong type and is reported with an empty name; RID fails
    // when it is zero, missing or not a number; PART fails when missing or zero.
    const Case cases[] = {
        {"TABLE=T1\nRID=12\n", "ZSQLFilter:933", "Missing filter argument: \"COLUMNNAME\" or \"COLUMNID\"."},
        {"TABLE=T1\nCOLUMNNAME=NAME\nRID=12\n", "ZSQLFilter:962",
         "Column \"NAME\" in table \"T1\" is of an incompatible type. Must be LONG VARCHAR or LONG "
         "VARBINARY."},
        {"TABLE=T1\nCOLUMNID=2\nRID=12\n", "ZSQLFilter:962",
         "Column \"\" in table \"T1\" is of an incompatible type. Must be LONG VARCHAR or LONG VARBINARY."},
        {"TABLE=T1\nCOLUMNNAME=NOTES\nRID=0\n", "ZSQLFilter:975",
         "Missing or invalid filter argument: \"RID\"."},
        {"TABLE=T1\nCOLUMNNAME=NOTES\n", "ZSQLFilter:975", "Missing or invalid filter argument: \"RID\"."},
        {"TABLE=T1\nCOLUMNID=3\nRID=abc\n", "ZSQLFilter:975", "Missing or invalid filter argument: \"RID\"."},
        {"TABLE=P2\nCOLUMNNAME=BODY\nRID=1\n", "ZSQLFilter:984",
         "Missing or invalid filter argument: \"PART\"."},
        {"TABLE=P2\nCOLUMNNAME=BODY\nRID=1\nPART=0\n", "ZSQLFilter:984",
         "Missing or invalid filter argument: \"PART\"."},
    };
    for (const Case& c : cases) {
        Request r(c.args);
        EXPECT_EQ(sqlsetobject(&r.record, nullptr), 0) << c.args;
        EXPECT_EQ(r.Reply(), FaultDocument(0, c.source, "ZSQLFilter::setObject", c.text)) << c.args;
        EXPECT_EQ(r.Message(), c.text) << c.args;
    }
    // A column the table does not have: the kernel's code and text, reported for setObject.
    Request unknown("TABLE=T1\nCOLUMNNAME=NOPE\nRID=12\n");
    // The kernel's own code survives as a nonzero even status, and the fault is marked with the
    // validation context.
    int status = sqlsetobject(&unknown.record, nullptr);
    EXPECT_EQ(status % 2, 0);
    EXPECT_NE(status, 0);
    EXPECT_NE(
        unknown.Reply().find("faultSource=\"ZSQLFilter::setObject\"\r\n      faultContext=\"validation\""),
        std::string::npos)
        << unknown.Reply();
}

TEST_F(LookupTest, TableDescriptionOfOneTable) {
    Request r("TABLENAME=T1\n");
    int status = sqlgettabledesc(&r.record, nullptr);
    // An odd status is a success, and the reply is a result set rather than a fault.
    EXPECT_EQ(status % 2, 1);
    EXPECT_EQ(r.Reply().rfind(std::string(kDeclaration) + "<ResultSet>", 0), 0u) << r.Reply();
    EXPECT_NE(r.Reply().find("<Row "), std::string::npos);
    // As with execsql, the request text is rewritten to "TEXT\nUTF-8" after the call.
    EXPECT_EQ(r.Text(), "TEXT\nUTF-8");
    EXPECT_EQ(r.record.textLength, 10);

    // The name is one literal: a name that tries to widen the condition matches no table.
    Request widened("TABLENAME=x\" OR TABLENAME=\"T1\n");
    status = sqlgettabledesc(&widened.record, nullptr);
    EXPECT_EQ(status % 2, 1) << widened.Message();
    EXPECT_EQ(widened.Reply().find("<Row "), std::string::npos) << widened.Reply();
}

// ---- Session properties -----------------------------------------------------------------------------------

TEST_F(ExportTest, PropertyDefaultsInAFreshSession) {
    struct Case {
        const char* name;
        const char* value;
    };
    // Each test starts from a fresh Session, so these are the session's starting values.
    for (Case c : {Case{"logging", "false"}, Case{"loglevel", "0"}, Case{"selectblob", "false"},
                   Case{"selecttext", "false"}, Case{"batchindex", "false"}, Case{"lazyindex", "true"}}) {
        Request r(std::string("GET PROPERTY ") + c.name);
        EXPECT_EQ(Exec(r), 1) << c.name;
        EXPECT_EQ(r.Reply(), PropertyDocument(c.name, c.value)) << c.name;
    }
}

TEST_F(ExportTest, SetPropertyAnswersAndStores) {
    struct Case {
        const char* set;
        const char* name;
        const char* answer;
        const char* get; // what GET PROPERTY answers afterwards, in a later call
    };
    // Only "false" (any case) switches off; every other value switches on. Names are shown lower-cased.
    for (Case c : {Case{"SET PROPERTY selectblob = TRUE", "selectblob", "true", "true"},
                   Case{"SET PROPERTY SelectBlob = false", "selectblob", "false", "false"},
                   Case{"SET PROPERTY selecttext = 0", "selecttext", "true", "true"},
                   Case{"SET PROPERTY selecttext = 'FALSE'", "selecttext", "false", "false"},
                   Case{"SET PROPERTY batchindex = 1", "batchindex", "true", "true"},
                   Case{"SET PROPERTY lazyindex = FALSE", "lazyindex", "false", "false"},
                   Case{"SET PROPERTY lazyindex = 'yes'", "lazyindex", "true", "true"}}) {
        Request set(c.set);
        EXPECT_EQ(Exec(set), 1) << c.set;
        EXPECT_EQ(set.Reply(), PropertyDocument(c.name, c.answer)) << c.set;
        // The GET is a separate call, so a value it reports was kept in the session rather than in
        // the SET's request.
        Request get(std::string("GET PROPERTY ") + c.name);
        EXPECT_EQ(Exec(get), 1);
        EXPECT_EQ(get.Reply(), PropertyDocument(c.name, c.get)) << c.set;
    }
    // The switches live in the kernel session's settings.
    EXPECT_STREQ(QueryRCS("SQL_LAZYINDEX", 7), "1");
    EXPECT_STREQ(QueryRCS("SQL_SELECTTEXT", 7), "0");
}

// Logging is off with 0 as with false, as its setting writes it; any other value switches it on.
TEST_F(ExportTest, LoggingIsSwitchedOffByZeroOrFalse) {
    struct Case {
        const char* value;
        const char* answer;
    };
    // A quoted '0' switches logging off just like a bare 0, and 3 switches it on like 1.
    for (Case c : {Case{"1", "true"}, Case{"0", "false"}, Case{"TRUE", "true"}, Case{"'0'", "false"},
                   Case{"3", "true"}, Case{"False", "false"}}) {
        Request set(std::string("SET PROPERTY logging = ") + c.value);
        EXPECT_EQ(Exec(set), 1) << c.value;
        EXPECT_EQ(set.Reply(), PropertyDocument("logging", c.answer)) << c.value;
        Request get("GET PROPERTY logging");
        EXPECT_EQ(Exec(get), 1);
        EXPECT_EQ(get.Reply(), PropertyDocument("logging", c.answer)) << c.value;
    }
}

TEST_F(ExportTest, LogLevelBelongsToTheCall) {
    struct Case {
        const char* value;
        const char* answer;
    };
    // The answer is the number as typed; the level is clamped to 0..5 and lasts only for this call.
    for (Case c : {Case{"9", "9"}, Case{"3", "3"}, Case{"0", "0"}, Case{"'-3'", "-3"}, Case{"'abc'", "0"},
                   Case{"1.5", "1"}}) {
        Request set(std::string("SET PROPERTY loglevel = ") + c.value);
        EXPECT_EQ(Exec(set), 1) << c.value;
        EXPECT_EQ(set.Reply(), PropertyDocument("loglevel", c.answer)) << c.value;
        Request get("GET PROPERTY loglevel");
        EXPECT_EQ(Exec(get), 1);
        // The GET always answers 0, because the level set by the previous call is gone.
        EXPECT_EQ(get.Reply(), PropertyDocument("loglevel", "0"));
    }
}

TEST_F(ExportTest, LoggingPropertySetsTheSessionLevel) {
    Request on("SET PROPERTY logging = true");
    EXPECT_EQ(Exec(on), 1);
    EXPECT_EQ(on.Reply(), PropertyDocument("logging", "true"));
    // Switching logging on sets the session's log setting to 3, and GET PROPERTY loglevel then
    // reports that level instead of 0.
    EXPECT_STREQ(QueryRCS("ZARNSQL_LOG", 7), "3");
    Request level("GET PROPERTY loglevel");
    EXPECT_EQ(Exec(level), 1);
    EXPECT_EQ(level.Reply(), PropertyDocument("loglevel", "3"));
    Request logging("GET PROPERTY logging");
    EXPECT_EQ(Exec(logging), 1);
    EXPECT_EQ(logging.Reply(), PropertyDocument("logging", "true"));

    Request off("SET PROPERTY logging = false");
    EXPECT_EQ(Exec(off), 1);
    EXPECT_EQ(off.Reply(), PropertyDocument("logging", "false"));
    // Switching logging off sets the session's log setting back to 0, and loglevel follows it.
    EXPECT_STREQ(QueryRCS("ZARNSQL_LOG", 7), "0");
    Request after("GET PROPERTY loglevel");
    EXPECT_EQ(Exec(after), 1);
    EXPECT_EQ(after.Reply(), PropertyDocument("loglevel", "0"));
}

TEST_F(ExportTest, UnknownPropertyFault) {
    for (const char* sql : {"GET PROPERTY colour", "SET PROPERTY Colour = 1"}) {
        Request r(sql);
        EXPECT_EQ(Exec(r), 0) << sql;
        // The property name is lower-cased in the message, so "Colour" reports "colour"; this
        // fault names ZSQLFilter::ExecuteProperty as its source and execution as its context.
        EXPECT_EQ(r.Reply(), FaultDocument(0, "ZSQLFilter::ExecuteProperty", "execution",
                                           "Unknown property \"colour\"."))
            << sql;
        EXPECT_EQ(r.Message(), "Unknown property \"colour\".");
    }
}

} // namespace
