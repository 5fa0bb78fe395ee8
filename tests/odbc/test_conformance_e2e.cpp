// What applications written for any ODBC 3.51 driver rely on, through the real unixODBC Driver Manager
// against a real zdbsd: character values kept byte for byte, text read as numbers only when it is one,
// integer parameters checked before anything is sent, parameter arrays that stop at a failing set, the
// columns of a prepared statement before it runs, and the standard answers for what matches no row.
#include "odbc_e2e_env.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

namespace {

SQLCHAR* sql(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

class ConformanceE2e : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        odbc_ = new OdbcE2eEnv;
        ASSERT_TRUE(odbc_->Start({"t1.fixture", "books.fixture"}));
        odbc_->Apply();
    }
    static void TearDownTestSuite() { delete odbc_; }
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, sql(OdbcE2eEnv::kDsn), SQL_NTS, sql(OdbcE2eEnv::kAdmin),
                                             SQL_NTS, sql(OdbcE2eEnv::kPassword), SQL_NTS)))
            << diag(SQL_HANDLE_DBC, dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // The SQLSTATE and message of a handle's first record; empty without one.
    static std::string diag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record = 1) {
        SQLCHAR state[6] = "", message[SQL_MAX_MESSAGE_LENGTH] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, record, state, &native, message, sizeof message, &length)))
            return "";
        return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
    }
    static std::string state(SQLSMALLINT type, SQLHANDLE h) { return diag(type, h).substr(0, 5); }
    std::string why() { return diag(SQL_HANDLE_STMT, stmt); }
    void Exec(const std::string& text) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLRETURN rc = SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << text << ": " << why();
    }
    // Column 1 of every row of a query, as text (nullopt for NULL).
    std::vector<std::optional<std::string>> Column1(const std::string& query) {
        std::vector<std::optional<std::string>> out;
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(query.c_str()), SQL_NTS)))
            << query << ": " << why();
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            char buffer[1024] = "";
            SQLLEN length = 0;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length)))
                << why();
            if (length == SQL_NULL_DATA)
                out.emplace_back();
            else
                out.emplace_back(std::string(buffer, static_cast<size_t>(length)));
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        return out;
    }

    static OdbcE2eEnv* odbc_;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};
OdbcE2eEnv* ConformanceE2e::odbc_ = nullptr;

// A VARCHAR value holding tabs, line ends or only blanks comes back byte for byte, given as a parameter or
// written in the statement.
TEST_F(ConformanceE2e, CharacterValuesKeepLineEndsAndBlanks) {
    Exec("CREATE TABLE LINES (ID INTEGER NOT NULL, V VARCHAR(40))");
    const std::vector<std::string> values = {"a\tb\nc\r\nd", "\n", "   ", " x ", "a\rb", "\r\n\r\n"};
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO LINES (ID, V) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER id = 0;
    char text[64] = "";
    SQLLEN textLength = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text, sizeof text,
                               &textLength),
              SQL_SUCCESS);
    for (size_t i = 0; i < values.size(); ++i) {
        id = static_cast<SQLINTEGER>(i);
        values[i].copy(text, sizeof text);
        textLength = static_cast<SQLLEN>(values[i].size());
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << why();
    }
    Exec("INSERT INTO LINES (ID, V) VALUES (99, 'typed\n  in\tthe text ')");
    std::vector<std::optional<std::string>> want(values.begin(), values.end());
    want.emplace_back("typed\n  in\tthe text ");
    EXPECT_EQ(Column1("SELECT V FROM LINES ORDER BY ID"), want);
    Exec("DROP TABLE LINES");
}

} // namespace
