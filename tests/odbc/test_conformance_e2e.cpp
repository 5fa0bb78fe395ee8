// What applications written for any ODBC 3.51 driver rely on, through the real unixODBC Driver Manager
// against a real zdbsd: character values kept byte for byte, text read as numbers only when it is one,
// integer parameters checked before anything is sent, parameter arrays that stop at a failing set, the
// columns of a prepared statement before it runs, and the standard answers for what matches no row.
#include "odbc_e2e_connected.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

SQLCHAR* sql(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

class ConformanceE2e : public OdbcConnectedTest {
protected:
    static void SetUpTestSuite() {
        odbc_ = new OdbcE2eEnv;
        ASSERT_TRUE(odbc_->Start({"t1.fixture", "books.fixture"}));
        odbc_->Apply();
    }
    static void TearDownTestSuite() { delete odbc_; }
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

// Row 1: the columns of a prepared query are there before it runs, described as after execution; a
// statement that changes data is never sent early, and the later execution runs as usual.
TEST_F(ConformanceE2e, PreparedQueryIsDescribedBeforeItRuns) {
    Exec("CREATE TABLE EARLY (ID INTEGER NOT NULL, T VARCHAR(20))");
    Exec("INSERT INTO EARLY (ID, T) VALUES (1, 'one')");
    struct Case {
        const char* text;
        std::vector<std::string> names;
        std::vector<SQLSMALLINT> types;
    };
    const Case cases[] = {
        {"SELECT ID, T FROM EARLY", {"ID", "T"}, {SQL_INTEGER, SQL_VARCHAR}},
        // A marker compared with a column: as NULL it matches no row, and the columns are known.
        {"SELECT T, ID FROM EARLY WHERE ID = ? AND T LIKE ?", {"T", "ID"}, {SQL_VARCHAR, SQL_INTEGER}},
        {"SELECT ID, T AS LABEL FROM EARLY UNION SELECT ID, T FROM EARLY",
         {"ID", "LABEL"},
         {SQL_INTEGER, SQL_VARCHAR}},
        {"SELECT TITLE, PRICE, ? FROM BOOKS",
         {"TITLE", "PRICE", "COLUMN003"},
         {SQL_VARCHAR, SQL_FLOAT, SQL_VARCHAR}},
        // Nothing that changes data is sent before it is executed.
        {"INSERT INTO EARLY (ID, T) VALUES (?, 'early')", {}, {}},
        {"DELETE FROM EARLY", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(SQLPrepare(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS) << why();
        SQLSMALLINT count = -1;
        ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS) << why();
        ASSERT_EQ(count, static_cast<SQLSMALLINT>(c.names.size()));
        for (SQLUSMALLINT i = 1; i <= c.names.size(); ++i) {
            SQLCHAR name[64] = "";
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(
                SQLDescribeCol(stmt, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
                SQL_SUCCESS)
                << why();
            EXPECT_EQ(reinterpret_cast<char*>(name), c.names[i - 1]);
            EXPECT_EQ(type, c.types[i - 1]);
            SQLLEN concise = 0;
            ASSERT_EQ(SQLColAttribute(stmt, i, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise),
                      SQL_SUCCESS);
            EXPECT_EQ(concise, c.types[i - 1]);
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    EXPECT_EQ(Column1("SELECT T FROM EARLY"), (std::vector<std::optional<std::string>>{"one"}));

    // The described statement then runs with its parameter, and describes the same.
    ASSERT_EQ(SQLPrepare(stmt, sql("SELECT ID, T FROM EARLY UNION SELECT ID, T FROM EARLY"), SQL_NTS),
              SQL_SUCCESS);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << why();
    ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    SQLFreeStmt(stmt, SQL_CLOSE);
    Exec("DROP TABLE EARLY");
}

// Row 2: text read as a number must be one (blanks around it allowed).
TEST_F(ConformanceE2e, TextReadAsANumber) {
    Exec("CREATE TABLE NUMTEXT (ID INTEGER NOT NULL, V VARCHAR(20))");
    struct Case {
        const char* text;
        SQLSMALLINT cType;
        const char* state; // "" for SQL_SUCCESS
        double value;
    };
    const Case cases[] = {
        {"foo", SQL_C_SLONG, "22018", 0},         {"2011-02-15", SQL_C_SLONG, "22018", 0},
        {"2011-02-15", SQL_C_DOUBLE, "22018", 0}, {"foo", SQL_C_FLOAT, "22018", 0},
        {" 42 ", SQL_C_SSHORT, "", 42},           {"-12.75", SQL_C_SLONG, "01S07", -12},
        {"70000", SQL_C_SSHORT, "22003", 0},      {"-1", SQL_C_ULONG, "22003", 0},
        {"2.5E3", SQL_C_DOUBLE, "", 2500},        {"0.5", SQL_C_FLOAT, "", 0.5},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.cType));
        Exec("INSERT INTO NUMTEXT (ID, V) VALUES (" + std::to_string(++id) + ", '" + c.text + "')");
        SQLFreeStmt(stmt, SQL_CLOSE);
        const std::string query = "SELECT V FROM NUMTEXT WHERE ID = " + std::to_string(id);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(query.c_str()), SQL_NTS))) << why();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << why();
        unsigned char value[8] = {};
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(stmt, 1, c.cType, value, sizeof value, &length);
        EXPECT_EQ(rc, *c.state == 0                            ? SQL_SUCCESS
                      : c.state[0] == '0' && c.state[1] == '1' ? SQL_SUCCESS_WITH_INFO
                                                               : SQL_ERROR);
        EXPECT_EQ(state(SQL_HANDLE_STMT, stmt), c.state);
        if (SQL_SUCCEEDED(rc)) {
            double got = 0;
            if (c.cType == SQL_C_SLONG) got = *reinterpret_cast<SQLINTEGER*>(value);
            if (c.cType == SQL_C_SSHORT) got = *reinterpret_cast<SQLSMALLINT*>(value);
            if (c.cType == SQL_C_DOUBLE) got = *reinterpret_cast<SQLDOUBLE*>(value);
            if (c.cType == SQL_C_FLOAT) got = *reinterpret_cast<SQLREAL*>(value);
            EXPECT_EQ(got, c.value);
        }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    Exec("DROP TABLE NUMTEXT");
}

// Row 3: a NUMERIC column is ODBC's FLOAT, a double: its sizes and the default C type agree.
TEST_F(ConformanceE2e, NumericIsDescribedAsTheDoubleItIs) {
    Exec("SELECT PRICE FROM BOOKS WHERE ID = 1");
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_FLOAT);
    EXPECT_EQ(size, 15u);
    const std::pair<SQLUSMALLINT, SQLLEN> fields[] = {{SQL_DESC_OCTET_LENGTH, 8},
                                                      {SQL_DESC_DISPLAY_SIZE, 24},
                                                      {SQL_DESC_PRECISION, 15},
                                                      {SQL_DESC_LENGTH, 15}};
    for (const auto& [field, want] : fields) {
        SQLLEN got = -1;
        ASSERT_EQ(SQLColAttribute(stmt, 1, field, nullptr, 0, nullptr, &got), SQL_SUCCESS);
        EXPECT_EQ(got, want) << field;
    }
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    unsigned char value[16];
    memset(value, 0xAA, sizeof value);
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_DEFAULT, value, sizeof value, &length), SQL_SUCCESS) << why();
    EXPECT_EQ(length, 8);
    SQLDOUBLE price = 0;
    memcpy(&price, value, sizeof price);
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(value[8], 0xAA) << "nothing beyond the double";
    const auto text = Column1("SELECT PRICE FROM BOOKS WHERE ID = 1");
    ASSERT_EQ(text.size(), 1u);
    ASSERT_TRUE(text[0].has_value());
    EXPECT_EQ(price, strtod(text[0]->c_str(), nullptr));
}

// Row 4: a searched UPDATE or DELETE that matches no row answers SQL_NO_DATA to an ODBC 3 application, with
// a row count of 0; an ODBC 2 application gets SQL_SUCCESS.
TEST_F(ConformanceE2e, ChangeOfNoRowIsNoData) {
    Exec("CREATE TABLE CHANGES (ID INTEGER NOT NULL, T VARCHAR(20))");
    Exec("INSERT INTO CHANGES (ID, T) VALUES (1, 'one')");
    struct Case {
        const char* text;
        SQLRETURN rc;
        SQLLEN rows;
    };
    const Case cases[] = {
        {"UPDATE CHANGES SET T = 'x' WHERE ID = 99", SQL_NO_DATA, 0},
        {"DELETE FROM CHANGES WHERE ID = 99", SQL_NO_DATA, 0},
        {"UPDATE CHANGES SET T = 'x' WHERE ID = 1", SQL_SUCCESS, 1},
        {"DELETE FROM CHANGES WHERE ID = 1", SQL_SUCCESS, 1},
        {"DELETE FROM CHANGES", SQL_NO_DATA, 0},
    };
    for (const Case& c : cases) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_EQ(SQLExecDirect(stmt, sql(c.text), SQL_NTS), c.rc) << c.text << ": " << why();
        SQLLEN rows = -1;
        EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS) << c.text;
        EXPECT_EQ(rows, c.rows) << c.text;
    }
    // An ODBC 2 application.
    SQLHENV env2 = SQL_NULL_HENV;
    SQLHDBC dbc2 = SQL_NULL_HDBC;
    SQLHSTMT stmt2 = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env2), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env2, &dbc2), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc2, sql(OdbcE2eEnv::kDsn), SQL_NTS, sql(OdbcE2eEnv::kAdmin),
                                         SQL_NTS, sql(OdbcE2eEnv::kPassword), SQL_NTS)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc2, &stmt2), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt2, sql("DELETE FROM CHANGES WHERE ID = 99"), SQL_NTS), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt2);
    SQLDisconnect(dbc2);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc2);
    SQLFreeHandle(SQL_HANDLE_ENV, env2);
    Exec("DROP TABLE CHANGES");
}

// Row 5: setting a record's type in the ARD sets its concise type, so the column arrives as that type.
TEST_F(ConformanceE2e, ArdTypeSetsTheConciseType) {
    SQLHDESC ard = SQL_NULL_HDESC;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    char text[16] = "";
    SQLLEN length = 0, indicator = 0;
    for (bool byRecord : {true, false}) {
        SCOPED_TRACE(byRecord ? "SQLSetDescRec" : "SQLSetDescField");
        memset(text, 0, sizeof text);
        if (byRecord) {
            ASSERT_EQ(SQLSetDescRec(ard, 1, SQL_C_CHAR, 0, sizeof text, 0, 0, text, &length, &indicator),
                      SQL_SUCCESS);
        } else {
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_TYPE, (SQLPOINTER)SQL_C_CHAR, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_OCTET_LENGTH, (SQLPOINTER)sizeof text, 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, text, 0), SQL_SUCCESS);
        }
        SQLSMALLINT concise = 0;
        ASSERT_EQ(SQLGetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, &concise, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(concise, SQL_C_CHAR);
        Exec("SELECT ID FROM T1 WHERE ID = 7");
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << why();
        EXPECT_STREQ(text, "7");
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_UNBIND);
    }
}

// Rows 7 and 8: catalog columns by ODBC's names, and SQLColumns sizes as SQLDescribeCol gives them.
TEST_F(ConformanceE2e, CatalogNamesAndSizesAgree) {
    Exec("CREATE TABLE ALLTYPES (I INTEGER NOT NULL, V VARCHAR(40), L LONG VARCHAR, N NUMERIC, D DATE, "
         "T TIME, B LONG VARBINARY)");
    auto columnName = [&](SQLUSMALLINT column) {
        SQLCHAR name[64] = "";
        EXPECT_EQ(
            SQLDescribeCol(stmt, column, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
        return std::string(reinterpret_cast<char*>(name));
    };
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS) << why();
    EXPECT_EQ(columnName(17), "SQL_DATETIME_SUB");
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql("ALLTYPES"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << why();
    EXPECT_EQ(columnName(15), "SQL_DATETIME_SUB");
    struct Sizes {
        SQLLEN size, octets, digits;
    };
    std::vector<std::string> names;
    std::vector<Sizes> catalog;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
        char name[64] = "";
        SQLLEN ind = 0;
        Sizes s{-1, -1, -1};
        SQLINTEGER size = 0, octets = 0;
        SQLSMALLINT digits = 0;
        SQLGetData(stmt, 4, SQL_C_CHAR, name, sizeof name, &ind);
        SQLGetData(stmt, 7, SQL_C_SLONG, &size, 0, &ind);
        s.size = ind == SQL_NULL_DATA ? -1 : size;
        SQLGetData(stmt, 8, SQL_C_SLONG, &octets, 0, &ind);
        s.octets = ind == SQL_NULL_DATA ? -1 : octets;
        SQLGetData(stmt, 9, SQL_C_SSHORT, &digits, 0, &ind);
        s.digits = ind == SQL_NULL_DATA ? 0 : digits; // not applicable reads as 0 in SQLDescribeCol
        names.push_back(name);
        catalog.push_back(s);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(names, (std::vector<std::string>{"I", "V", "L", "N", "D", "T", "B"}));
    Exec("SELECT I, V, L, N, D, T, B FROM ALLTYPES");
    for (SQLUSMALLINT i = 1; i <= names.size(); ++i) {
        SCOPED_TRACE(names[i - 1]);
        SQLULEN size = 0;
        SQLSMALLINT digits = -1;
        ASSERT_EQ(SQLDescribeCol(stmt, i, nullptr, 0, nullptr, nullptr, &size, &digits, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(catalog[i - 1].size, static_cast<SQLLEN>(size));
        EXPECT_EQ(catalog[i - 1].digits, digits);
        SQLLEN octets = 0;
        ASSERT_EQ(SQLColAttribute(stmt, i, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
        if (names[i - 1] != "B") { // a binary column's octet length is not described
            EXPECT_EQ(catalog[i - 1].octets, octets);
        }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    Exec("DROP TABLE ALLTYPES");
}

// Row 9: an attribute or information type that ODBC does not define is refused with a record.
TEST_F(ConformanceE2e, UnknownAttributesAndInformationTypes) {
    SQLUINTEGER value = 0;
    const struct {
        const char* what;
        std::function<SQLRETURN()> call;
        SQLSMALLINT type;
        SQLHANDLE handle;
        const char* state;
    } cases[] = {
        {"SQLSetConnectAttr", [&] { return SQLSetConnectAttr(dbc, 4321, (SQLPOINTER)1, 0); }, SQL_HANDLE_DBC,
         dbc, "HY092"},
        {"SQLSetStmtAttr", [&] { return SQLSetStmtAttr(stmt, 4321, (SQLPOINTER)1, 0); }, SQL_HANDLE_STMT,
         stmt, "HY092"},
        {"SQLGetStmtAttr", [&] { return SQLGetStmtAttr(stmt, 4321, &value, 0, nullptr); }, SQL_HANDLE_STMT,
         stmt, "HY092"},
        {"SQLGetInfo", [&] { return SQLGetInfo(dbc, 4321, &value, sizeof value, nullptr); }, SQL_HANDLE_DBC,
         dbc, "HY096"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), SQL_ERROR) << c.what;
        EXPECT_EQ(state(c.type, c.handle), c.state) << c.what;
    }
}

// Row 10: a cursor name belongs to one statement of a connection.
TEST_F(ConformanceE2e, CursorNameOfAnotherStatement) {
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
    EXPECT_EQ(SQLSetCursorName(stmt, sql("REPORT"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLSetCursorName(other, sql("report"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag(SQL_HANDLE_STMT, other), "3C000 [Pelmor][ZARNsql driver]Duplicate cursor name");
    EXPECT_EQ(SQLSetCursorName(stmt, sql("REPORT"), SQL_NTS), SQL_SUCCESS) << "its own name again";
    EXPECT_EQ(SQLSetCursorName(other, sql("OTHER"), SQL_NTS), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

// Rows 11, 12 and 14: integer parameters, 32-bit and 64-bit, go in as far as the engine's integers hold
// them; anything else is refused by the driver with ODBC's standard texts, and nothing is sent.
TEST_F(ConformanceE2e, IntegerParameters) {
    Exec("CREATE TABLE INTS (ID INTEGER NOT NULL, N INTEGER)");
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO INTS (ID, N) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    struct Case {
        SQLSMALLINT cType, sqlType;
        std::string value; // the C value's bytes
        const char* diag;  // "" when stored
        const char* stored;
    };
    auto big = [](int64_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
    auto ubig = [](uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
    const Case cases[] = {
        {SQL_C_SBIGINT, SQL_BIGINT, big(2147483647), "", "2147483647"},
        {SQL_C_SBIGINT, SQL_BIGINT, big(0), "", "0"},
        {SQL_C_SBIGINT, SQL_INTEGER, big(5), "", "5"},
        {SQL_C_UBIGINT, SQL_BIGINT, ubig(12), "", "12"},
        {SQL_C_SBIGINT, SQL_BIGINT, big(2147483648LL), "22003", nullptr},
        {SQL_C_SBIGINT, SQL_BIGINT, big(-9000000000LL), "22003", nullptr},
        {SQL_C_CHAR, SQL_INTEGER, std::string("99999999999999999999999"), "22003", nullptr},
        {SQL_C_CHAR, SQL_INTEGER, std::string("12abc"),
         "22018 [Pelmor][ZARNsql driver]Invalid character value for cast specification", nullptr},
    };
    std::vector<std::optional<std::string>> want;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(id + 1));
        ++id;
        char buffer[64] = {};
        memcpy(buffer, c.value.data(), c.value.size());
        ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 0, 0, buffer, sizeof buffer,
                                   nullptr),
                  SQL_SUCCESS);
        const SQLRETURN rc = SQLExecute(stmt);
        if (*c.diag == 0) {
            EXPECT_EQ(rc, SQL_SUCCESS) << why();
            want.emplace_back(c.stored);
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            const std::string got = why();
            EXPECT_EQ(got.substr(0, strlen(c.diag)), c.diag);
        }
    }
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(Column1("SELECT N FROM INTS ORDER BY ID"), want) << "nothing refused was stored";
    Exec("DROP TABLE INTS");
}

// Row 13b: an array of parameter sets stops at a set that fails and answers SQL_ERROR with its diagnostic;
// the sets before it are stored, the later ones unused.
TEST_F(ConformanceE2e, ParameterArrayStopsAtAFailingSet) {
    Exec("CREATE TABLE KEYED (K VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER)");
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO KEYED (K, N) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    char keys[5][8] = {"a", "b", "a", "c", "d"};
    SQLINTEGER numbers[5] = {1, 2, 3, 4, 5};
    SQLLEN keyLengths[5] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT status[5] = {99, 99, 99, 99, 99};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)5, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, keys, 8, keyLengths),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, numbers, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_STMT, stmt), "23000"); // the key exists
    SQLLEN row = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 5),
              (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR,
                                         SQL_PARAM_UNUSED, SQL_PARAM_UNUSED}));
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
    EXPECT_EQ(Column1("SELECT K FROM KEYED ORDER BY K"), (std::vector<std::optional<std::string>>{"a", "b"}));
    Exec("DROP TABLE KEYED");
}

// Row 12: every marker of a prepared statement is described: as its column where it is a value of an
// INSERT or of an UPDATE's SET, or is compared with a column (learnt from the catalog; the statement is
// never sent), otherwise as a character value of up to 255 characters that may or may not be NULL. Only a
// bad marker number (or no statement) is an error.
TEST_F(ConformanceE2e, ParametersDescribedAsTheirColumns) {
    Exec("CREATE TABLE PDESC (ID INTEGER NOT NULL, NAME VARCHAR(40), X NUMERIC, NOTE LONG VARCHAR, "
         "CODE VARCHAR)");
    SQLUSMALLINT supported = SQL_FALSE;
    ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_SQLDESCRIBEPARAM, &supported), SQL_SUCCESS);
    EXPECT_EQ(supported, SQL_TRUE);
    SQLSMALLINT type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    // Before any statement text: a function sequence error.
    SQLHSTMT fresh = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &fresh), SQL_SUCCESS);
    EXPECT_EQ(SQLDescribeParam(fresh, 1, &type, &size, &digits, &nullable), SQL_ERROR);
    EXPECT_EQ(state(SQL_HANDLE_STMT, fresh), "HY010");
    SQLFreeHandle(SQL_HANDLE_STMT, fresh);
    struct Case {
        const char* text;
        SQLUSMALLINT number;
        const char* state; // "" when described
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT nullable;
    };
    constexpr SQLULEN kLong = 0; // no limit: the value goes at execution, in pieces
    constexpr SQLSMALLINT kUnknown = SQL_NULLABLE_UNKNOWN;
    const Case cases[] = {
        {"INSERT INTO PDESC (ID, NAME, X) VALUES (?, ?, ?)", 1, "", SQL_INTEGER, 10, SQL_NO_NULLS},
        {"INSERT INTO PDESC (ID, NAME, X) VALUES (?, ?, ?)", 2, "", SQL_VARCHAR, 40, SQL_NULLABLE},
        // A NUMERIC value is written as text.
        {"INSERT INTO PDESC (ID, NAME, X) VALUES (?, ?, ?)", 3, "", SQL_VARCHAR, 255, SQL_NULLABLE},
        {"insert into pdesc values (?, ?, NULL, 'it''s (?)', ?) -- one more ?", 1, "", SQL_INTEGER, 10,
         SQL_NO_NULLS},
        {"insert into pdesc values (?, ?, NULL, 'it''s (?)', ?) -- one more ?", 2, "", SQL_VARCHAR, 40,
         SQL_NULLABLE},
        {"insert into pdesc values (?, ?, NULL, 'it''s (?)', ?) -- one more ?", 3, "", SQL_VARCHAR, 255,
         SQL_NULLABLE},
        {"INSERT INTO PDESC VALUES (1, NULL, NULL, ?, NULL)", 1, "", SQL_LONGVARCHAR, kLong, SQL_NULLABLE},
        {"INSERT INTO PDESC (NAME, `ID`) VALUES (?, ?)", 2, "", SQL_INTEGER, 10, SQL_NO_NULLS},
        {"INSERT INTO PDESC (ID, NAME) VALUES (? + 1, ?)", 1, "", SQL_VARCHAR, 255, kUnknown},
        {"INSERT INTO PDESC (ID, NAME) VALUES (? + 1, ?)", 2, "", SQL_VARCHAR, 40, SQL_NULLABLE},
        {"INSERT INTO PDESC (ID, NAME) VALUES ((?), ?)", 1, "", SQL_VARCHAR, 255, kUnknown},
        {"INSERT INTO PDESC (ID) VALUES (?, ?)", 1, "", SQL_VARCHAR, 255, kUnknown},
        {"INSERT INTO NOSUCH (ID) VALUES (?)", 1, "", SQL_VARCHAR, 255, kUnknown},
        {"INSERT INTO PDESC (ID, NAME) SELECT ID, NAME FROM PDESC WHERE ID = ?", 1, "", SQL_INTEGER, 10,
         SQL_NO_NULLS},
        {"SELECT ID FROM PDESC WHERE ID = ?", 1, "", SQL_INTEGER, 10, SQL_NO_NULLS},
        {"SELECT ID FROM PDESC WHERE ? <= ID", 1, "", SQL_INTEGER, 10, SQL_NO_NULLS},
        {"SELECT ID FROM PDESC P WHERE P.NAME <> ? AND ID > ?", 1, "", SQL_VARCHAR, 40, SQL_NULLABLE},
        {"SELECT ID FROM PDESC P WHERE P.NAME <> ? AND ID > ?", 2, "", SQL_INTEGER, 10, SQL_NO_NULLS},
        {"SELECT ID FROM PDESC WHERE ID NOT BETWEEN ? AND ?", 2, "", SQL_INTEGER, 10, SQL_NO_NULLS},
        {"SELECT ID FROM PDESC WHERE CODE IN (?, 'x', ?)", 2, "", SQL_VARCHAR, 255, SQL_NULLABLE},
        {"SELECT ID FROM PDESC WHERE X = ?", 1, "", SQL_VARCHAR, 255, SQL_NULLABLE},
        {"SELECT ID FROM PDESC WHERE NAME LIKE ?", 1, "", SQL_VARCHAR, 255, kUnknown},
        {"SELECT ID FROM PDESC WHERE ID + ? = 3", 1, "", SQL_VARCHAR, 255, kUnknown},
        {"SELECT ? FROM PDESC", 1, "", SQL_VARCHAR, 255, kUnknown},
        {"SELECT ID FROM NOSUCH WHERE ID = ?", 1, "", SQL_VARCHAR, 255, kUnknown},
        {"UPDATE PDESC SET NAME = ?, NOTE = ? WHERE ID = ?", 1, "", SQL_VARCHAR, 40, SQL_NULLABLE},
        {"UPDATE PDESC SET NAME = ?, NOTE = ? WHERE ID = ?", 2, "", SQL_LONGVARCHAR, kLong, SQL_NULLABLE},
        {"UPDATE PDESC SET NAME = ?, NOTE = ? WHERE ID = ?", 3, "", SQL_INTEGER, 10, SQL_NO_NULLS},
        {"DELETE FROM PDESC WHERE ID >= ?", 1, "", SQL_INTEGER, 10, SQL_NO_NULLS},
        {"INSERT INTO PDESC (ID, NAME) VALUES (?, ?)", 0, "07009", 0, 0, 0},
        {"INSERT INTO PDESC (ID, NAME) VALUES (?, ?)", 3, "07009", 0, 0, 0},
        {"INSERT INTO PDESC (ID, NAME) VALUES (1, 'no marker')", 1, "07009", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.number));
        ASSERT_EQ(SQLPrepare(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS) << why();
        type = 0;
        size = 0;
        digits = -1;
        nullable = -1;
        const SQLRETURN rc = SQLDescribeParam(stmt, c.number, &type, &size, &digits, &nullable);
        if (*c.state == 0) {
            ASSERT_EQ(rc, SQL_SUCCESS) << why();
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(digits, 0);
            EXPECT_EQ(nullable, c.nullable);
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(why().substr(0, strlen(c.state)), c.state);
        }
    }
    EXPECT_TRUE(Column1("SELECT ID FROM PDESC").empty()) << "a statement was sent to describe it";
    // A described statement runs as usual with what the application binds after the description.
    ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO PDESC (ID, NAME) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS) << why();
    SQLBIGINT id = 7;
    char name[] = "seven";
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, type, size, digits, &id, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, name, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << why();
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(Column1("SELECT NAME FROM PDESC WHERE ID = 7"),
              (std::vector<std::optional<std::string>>{"seven"}));
    Exec("DROP TABLE PDESC");
}

// A connection keeps the descriptions of a table's columns while the table's definition stands, and never
// describes a marker by what it kept once another session has changed the table: dropped and made anew
// with other types, or given another column.
TEST_F(ConformanceE2e, ParametersAreDescribedAfreshOnceAnotherSessionChangesTheTable) {
    SQLHDBC other = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &other), SQL_SUCCESS);
    auto text = [](const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); };
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(other, text(OdbcE2eEnv::kDsn), SQL_NTS, text(OdbcE2eEnv::kAdmin),
                                         SQL_NTS, text(OdbcE2eEnv::kPassword), SQL_NTS)))
        << diag(SQL_HANDLE_DBC, other);
    SQLHSTMT changer = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other, &changer), SQL_SUCCESS);
    auto change = [&](const char* statement) {
        SQLFreeStmt(changer, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(changer, sql(statement), SQL_NTS)))
            << statement << ": " << diag(SQL_HANDLE_STMT, changer);
    };
    // The markers' types, as this connection describes them now.
    auto describe = [&](const char* statement) {
        std::string out;
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_EQ(SQLPrepare(stmt, sql(statement), SQL_NTS), SQL_SUCCESS) << why();
        SQLSMALLINT markers = 0;
        EXPECT_EQ(SQLNumParams(stmt, &markers), SQL_SUCCESS);
        for (SQLUSMALLINT n = 1; n <= static_cast<SQLUSMALLINT>(markers); ++n) {
            SQLSMALLINT type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            EXPECT_EQ(SQLDescribeParam(stmt, n, &type, &size, &digits, &nullable), SQL_SUCCESS) << why();
            out += (n > 1 ? " " : "") + std::to_string(type) + "/" + std::to_string(size);
        }
        return out;
    };
    const std::string integer = std::to_string(SQL_INTEGER) + "/10", varchar = std::to_string(SQL_VARCHAR);
    change("CREATE TABLE PKEEP (A INTEGER, B VARCHAR(10))");
    const char* insert = "INSERT INTO PKEEP (A, B) VALUES (?, ?)";
    EXPECT_EQ(describe(insert), integer + " " + varchar + "/10");
    EXPECT_EQ(describe(insert), integer + " " + varchar + "/10");
    EXPECT_EQ(describe("SELECT A FROM PKEEP WHERE B = ? AND A > ?"), varchar + "/10 " + integer);
    change("DROP TABLE PKEEP");
    change("CREATE TABLE PKEEP (A VARCHAR(30), B INTEGER)");
    EXPECT_EQ(describe(insert), varchar + "/30 " + integer);
    change("DROP TABLE PKEEP");
    change("CREATE TABLE PKEEP (A VARCHAR(30), C INTEGER, B VARCHAR(5))");
    EXPECT_EQ(describe(insert), varchar + "/30 " + varchar + "/5");
    change("DROP TABLE PKEEP");
    // A table that is gone describes its markers as unknown character values again.
    EXPECT_EQ(describe(insert), varchar + "/255 " + varchar + "/255");
    SQLFreeHandle(SQL_HANDLE_STMT, changer);
    SQLDisconnect(other);
    SQLFreeHandle(SQL_HANDLE_DBC, other);
}

// Names given to the catalog functions go into their queries as one string literal each: an odd or hostile
// name finds only a table of that very name (here none), never every table; a name that cannot stand as
// one literal in the query (a backslash before its closing quote, with more quoted text after it) is
// refused with a clear error instead of changing the query. The server allows no table of such a name, so
// an odd name finds no rows.
TEST_F(ConformanceE2e, CatalogNamesStayOneLiteral) {
    // Every TABLE_NAME (column 3) of the current result, or nullopt when the call failed.
    auto tableNames = [&](SQLRETURN rc) -> std::optional<std::vector<std::string>> {
        if (!SQL_SUCCEEDED(rc)) return std::nullopt;
        std::vector<std::string> names;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            char buffer[256] = "";
            SQLLEN length = 0;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 3, SQL_C_CHAR, buffer, sizeof buffer, &length)));
            names.emplace_back(length == SQL_NULL_DATA ? "(null)" : buffer);
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        return names;
    };
    const char* const kRefused = "HY000 [Pelmor][ZARNsql driver]A name cannot be written into the catalog "
                                 "query as one literal";
    const struct {
        const char* name;
        size_t found;        // rows of SQLTables and SQLPrimaryKeys (the table name is a key's table)
        bool specialRefused; // SQLSpecialColumns has quoted text after the name
    } cases[] = {
        {"BOOKS", 1, false},
        {"O'Q", 0, false},
        {"x\\' OR 1=1 --", 0, false},
        {"\\'' OR ''=''", 0, false},
        {"x\\", 0, true},
        {"a'b\\", 0, true},
        {"\\", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SQLCHAR* name = sql(c.name);
        auto tables = tableNames(SQLTables(stmt, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0));
        ASSERT_TRUE(tables) << why();
        EXPECT_EQ(tables->size(), c.found);
        for (const std::string& t : *tables)
            EXPECT_EQ(t, c.name);
        auto columns = tableNames(SQLColumns(stmt, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0));
        ASSERT_TRUE(columns) << why();
        EXPECT_EQ(columns->empty(), c.found == 0);
        for (const std::string& t : *columns)
            EXPECT_EQ(t, c.name);
        auto keys = tableNames(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, name, SQL_NTS));
        ASSERT_TRUE(keys) << why();
        EXPECT_EQ(keys->size(), c.found);
        const SQLRETURN rc = SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name, SQL_NTS,
                                               SQL_SCOPE_SESSION, SQL_NULLABLE);
        if (c.specialRefused) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(why(), kRefused);
        } else {
            // The table's key columns and the pseudo column R.
            EXPECT_EQ(rc, SQL_SUCCESS) << why();
            SQLLEN rows = 0;
            while (SQLFetch(stmt) == SQL_SUCCESS)
                ++rows;
            EXPECT_EQ(rows, static_cast<SQLLEN>(c.found + 1));
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

} // namespace
