// The driver's engine calls against the real engine: a program that links the driver library (no Driver
// Manager) connects to zdbsd, runs statements through ZSqlExecute and reads what the engine answered: the
// columns of a SELECT as the IRD describes them, its rows block by block, a large value by its fetch key,
// the count of an UPDATE, the engine's own fault text, and text that keeps its characters whatever the
// session's character set.
#include "odbc_charset.h"
#include "odbc_e2e_env.h"
#include "odbc_handles.h"
#include "odbc_metadata.h"
#include "thread_locale.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One connection and statement on a server.
class Session {
public:
    // Connects through SQLDriverConnect with the server's service, no Driver Manager in between;
    // the outcome goes into connected rather than an assertion, so each test stops itself with
    // ASSERT_TRUE.
    explicit Session(OdbcE2eEnv& server) {
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        const std::string in = "Server=127.0.0.1;Service=" + server.Service() + ";UID=" + OdbcE2eEnv::kAdmin +
                               ";PWD=" + OdbcE2eEnv::kPassword;
        // Only SQL_SUCCESS counts: a connect answering SQL_SUCCESS_WITH_INFO leaves connected
        // false.
        connected = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                     SQL_DRIVER_NOPROMPT) == SQL_SUCCESS;
        // The statement is allocated even after a failed connect, so the destructor always has all
        // three handles.
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    // Frees in reverse order of allocation, statement first and environment last; the results are
    // not checked.
    ~Session() {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // These cast the handles straight to the driver's objects, which works because the test links
    // the driver itself.
    OdbcStatement& S() { return *static_cast<OdbcStatement*>(stmt); }
    OdbcConnection& C() { return *static_cast<OdbcConnection*>(dbc); }
    // Runs a statement as an execution does: close, send, describe.
    SQLRETURN run(const std::string& text, bool blockFetch = true) {
        // SQL_CLOSE drops any earlier result first, so each run starts from a closed statement.
        ZSqlFreeStatement(&S(), SQL_CLOSE);
        S().blockFetch = blockFetch;
        S().substitutedText = text;
        SQLRETURN rc = ZSqlExecute(S());
        // The IRD is filled only when the execution succeeded and left a result; an UPDATE has
        // none and gets no IRD.
        if (rc == SQL_SUCCESS && S().result) populateIrd(S());
        return rc;
    }
    // Returns the first record as "state message", or "" when there is no record or the call
    // answered anything but SQL_SUCCESS, a cut message included.
    std::string error() {
        SQLCHAR state[6] = "", message[1024] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length) !=
            SQL_SUCCESS)
            return "";
        return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool connected = false;
};

class EngineE2e : public ::testing::Test {
protected:
    // Two servers are started once for the suite: one as the environment leaves it, with both
    // fixtures, and one started with ZDBS_CHARS=UTF and only t1.fixture.
    static void SetUpTestSuite() {
        latin_ = new OdbcE2eEnv;
        ASSERT_TRUE(latin_->Start({"t1.fixture", "books.fixture"}));
        // Sessions of the second server read and write UTF-8 (the server takes the setting from its
        // environment).
        setenv("ZDBS_CHARS", "UTF", 1);
        utf8_ = new OdbcE2eEnv;
        const bool started = utf8_->Start({"t1.fixture"});
        // Unset before the assertion, so a failed start does not leave the variable set for later
        // servers.
        unsetenv("ZDBS_CHARS");
        ASSERT_TRUE(started);
    }
    static void TearDownTestSuite() {
        delete latin_;
        delete utf8_;
    }
    static OdbcE2eEnv* latin_;
    static OdbcE2eEnv* utf8_;
};
OdbcE2eEnv* EngineE2e::latin_ = nullptr;
OdbcE2eEnv* EngineE2e::utf8_ = nullptr;

TEST_F(EngineE2e, DescribesASelect) {
    Session s(*latin_);
    ASSERT_TRUE(s.connected);
    ASSERT_EQ(s.run("SELECT ID, NAME, NOTES, PHOTO FROM T1"), SQL_SUCCESS) << s.error();
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(s.stmt, &count), SQL_SUCCESS);
    ASSERT_EQ(count, 4);
    struct Expected {
        const char* name;
        SQLSMALLINT type;
        SQLULEN size;
    };
    // The long types report 2147483647 as their size; the integer ID reports 10 and the VARCHAR
    // 255.
    const Expected expected[] = {{"ID", SQL_INTEGER, 10},
                                 {"NAME", SQL_VARCHAR, 255},
                                 {"NOTES", SQL_LONGVARCHAR, 2147483647},
                                 {"PHOTO", SQL_LONGVARBINARY, 2147483647}};
    for (SQLUSMALLINT i = 1; i <= 4; ++i) {
        SQLCHAR name[64] = "";
        SQLSMALLINT nameLength = 0, type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(s.stmt, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(name), expected[i - 1].name);
        EXPECT_EQ(type, expected[i - 1].type) << expected[i - 1].name;
        EXPECT_EQ(size, expected[i - 1].size) << expected[i - 1].name;
        EXPECT_EQ(digits, 0);
        char table[32] = "";
        ASSERT_EQ(SQLColAttribute(s.stmt, i, SQL_DESC_TABLE_NAME, table, sizeof table, nullptr, nullptr),
                  SQL_SUCCESS);
        EXPECT_STREQ(table, "T1");
    }
    SQLLEN nullable = -1;
    ASSERT_EQ(SQLColAttribute(s.stmt, 1, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &nullable), SQL_SUCCESS);
    EXPECT_EQ(nullable, SQL_NO_NULLS); // ID is mandatory

    // The rows as the engine sent them; large values come by their fetch key.
    const ReplyResultSet& r = *s.S().result;
    // Both rows came in the first reply; NAME of the second row is null.
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].cells[0].data, "7");
    EXPECT_EQ(r.rows[0].cells[1].data, "Ann & Bo");
    EXPECT_TRUE(r.rows[1].cells[1].isNull);
    // NOTES and PHOTO carry no data inline, only a fetch key that engineGetObject resolves in a
    // separate call.
    ASSERT_TRUE(r.rows[0].cells[2].fetchKey.has_value());
    auto object = engineGetObject(s.S(), *r.rows[0].cells[2].fetchKey);
    // The low bit of status must be set; otherwise the engine's message is printed.
    ASSERT_TRUE(object->status & 1) << object->message;
    ASSERT_TRUE(object->object);
    EXPECT_EQ(object->object->kind, "LONG VARCHAR");
    EXPECT_NE(object->object->data.find("a < b"), std::string::npos) << object->object->data;
    ASSERT_TRUE(r.rows[0].cells[3].fetchKey.has_value());
    object = engineGetObject(s.S(), *r.rows[0].cells[3].fetchKey);
    ASSERT_TRUE(object->object);
    EXPECT_EQ(object->object->kind, "LONG VARBINARY");
    EXPECT_EQ(object->object->data, "abc");
}

TEST_F(EngineE2e, BlocksGrowAndEachGoesOnFromTheLast) {
    Session s(*latin_);
    ASSERT_TRUE(s.connected);
    ASSERT_EQ(s.run("SELECT TITLE FROM BOOKS"), SQL_SUCCESS) << s.error();
    size_t rows = s.S().result->rows.size();
    EXPECT_EQ(rows, 10u);
    int blocks = 1;
    // 10, 10, 20 and 40 rows asked for: the engine's rows 1-10, 11-20, 21-40 and 41-65.
    while (s.S().moreBlocks && blocks < 20) {
        ASSERT_EQ(fetchNextBlock(s.S()), SQL_SUCCESS) << s.error();
        // Each block's first row number is one past the rows counted so far, so blocks neither
        // overlap nor skip rows.
        EXPECT_EQ(s.S().result->rows.front().rowNumber, static_cast<int>(rows) + 1);
        rows += s.S().result->rows.size();
        ++blocks;
    }
    EXPECT_EQ(rows, 65u);
    EXPECT_EQ(blocks, 4);
    // Without block fetching the whole result comes at once.
    ASSERT_EQ(s.run("SELECT TITLE FROM BOOKS", false), SQL_SUCCESS) << s.error();
    EXPECT_EQ(s.S().result->rows.size(), 65u);
    EXPECT_FALSE(s.S().moreBlocks);
}

TEST_F(EngineE2e, ChangesAndFaults) {
    Session s(*latin_);
    ASSERT_TRUE(s.connected);
    ASSERT_EQ(s.run("UPDATE T1 SET NOTES = 'changed' WHERE ID = 8"), SQL_SUCCESS) << s.error();
    // An UPDATE gives its count of changed rows and no result set.
    EXPECT_EQ(s.S().rowCount, 1);
    EXPECT_FALSE(s.S().result);
    // The unknown column makes the engine fault; the record must start with HY000 and the prefix
    // and be longer than the standard "General error" text.
    EXPECT_EQ(s.run("SELECT NOPE FROM T1"), SQL_ERROR);
    const std::string e = s.error();
    EXPECT_EQ(e.rfind("HY000 [Pelmor][ZARNsql driver]", 0), 0u) << e;
    EXPECT_GT(e.size(), strlen("HY000 [Pelmor][ZARNsql driver]General error")) << e;
    EXPECT_FALSE(s.S().result);
}

// Runs on both servers, whose sessions use CP1252 and UTF-8; non-ASCII data and a non-ASCII column
// alias written as UTF-8 must come back as the same bytes on each.
TEST_F(EngineE2e, TextKeepsItsCharactersWhateverTheSessionCharacterSet) {
    Utf8Application app;
    for (OdbcE2eEnv* server : {latin_, utf8_}) {
        Session s(*server);
        ASSERT_TRUE(s.connected);
        EXPECT_EQ(s.C().sessionCharset, server == latin_ ? "CP1252" : "UTF-8");
        ASSERT_EQ(s.run("INSERT INTO T1 (ID, NAME) VALUES (90, 'M\xC3\xBCller')"), SQL_SUCCESS) << s.error();
        ASSERT_EQ(s.run("SELECT NAME AS \"N\xC3\xA4me\" FROM T1 WHERE ID = 90"), SQL_SUCCESS) << s.error();
        ASSERT_EQ(s.S().result->rows.size(), 1u);
        ASSERT_TRUE(s.S().result->rows[0].cells[0].data.has_value());
        // replyToApplication turns the reply's text into the application's; the bytes must match
        // those inserted.
        EXPECT_EQ(replyToApplication(*s.S().result->rows[0].cells[0].data), "M\xC3\xBCller");
        SQLCHAR name[16] = "";
        ASSERT_EQ(SQLDescribeCol(s.stmt, 1, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr),
                  SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(name), "N\xC3\xA4me");
        // Removing the inserted row leaves T1 as it was for later tests on the same server.
        ASSERT_EQ(s.run("DELETE FROM T1 WHERE ID = 90"), SQL_SUCCESS) << s.error();
        EXPECT_EQ(s.S().rowCount, 1);
    }
}

} // namespace
