// A reporting tool browsing a data source through the unixODBC Driver Manager: what it asks of the driver
// (SQLGetInfo for the names it shows), the tables, the columns of each, their keys, statistics and best
// row id, the types, and then the first rows of a table. zdbsd serves the fixture home of t1.fixture and
// books.fixture: T1 without a key, AUTHORS and BOOKS with the key ID.
#include "odbc_e2e_env.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Cell = std::optional<std::string>;
using Rows = std::vector<std::vector<Cell>>;
constexpr std::nullopt_t null = std::nullopt;

class Browse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        odbc = new OdbcE2eEnv;
        ASSERT_TRUE(odbc->Start({"t1.fixture", "books.fixture"}));
        odbc->Apply();
    }
    static void TearDownTestSuite() {
        delete odbc;
        odbc = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        SQLRETURN rc = SQLConnect(dbc, (SQLCHAR*)OdbcE2eEnv::kDsn, SQL_NTS, (SQLCHAR*)OdbcE2eEnv::kAdmin,
                                  SQL_NTS, (SQLCHAR*)OdbcE2eEnv::kPassword, SQL_NTS);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag(SQL_HANDLE_DBC, dbc);
        connected = true;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        if (stmt) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        }
        if (dbc) {
            if (connected) {
                EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
            }
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
    }

    static std::string Diag(SQLSMALLINT type, SQLHANDLE h) {
        SQLCHAR state[6] = "", message[SQL_MAX_MESSAGE_LENGTH] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, message, sizeof message, &length)))
            return "(no record)";
        return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
    }

    std::string InfoText(SQLUSMALLINT type) {
        char text[256] = "";
        SQLSMALLINT length = 0;
        EXPECT_EQ(SQLGetInfo(dbc, type, text, sizeof text, &length), SQL_SUCCESS) << type;
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(text))) << type;
        return text;
    }

    // The names of the result's columns.
    std::vector<std::string> ColumnNames() {
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
        std::vector<std::string> names;
        for (SQLUSMALLINT i = 1; i <= count; ++i) {
            SQLCHAR name[128] = "";
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            EXPECT_EQ(SQLDescribeCol(stmt, i, name, sizeof name, &length, &type, &size, &digits, &nullable),
                      SQL_SUCCESS);
            names.push_back(reinterpret_cast<char*>(name));
        }
        return names;
    }

    // Every row of the result, each cell read as text with SQLGetData (null for SQL NULL); the cursor is
    // closed afterwards.
    Rows Fetch(size_t atMost = 1000) {
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
        Rows rows;
        SQLRETURN rc;
        while (rows.size() < atMost && (rc = SQLFetch(stmt)) != SQL_NO_DATA) {
            EXPECT_EQ(rc, SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
            if (!SQL_SUCCEEDED(rc)) break;
            std::vector<Cell> row;
            for (SQLUSMALLINT i = 1; i <= count; ++i) {
                char text[512] = "";
                SQLLEN indicator = 0;
                EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, i, SQL_C_CHAR, text, sizeof text, &indicator)))
                    << Diag(SQL_HANDLE_STMT, stmt);
                row.push_back(indicator == SQL_NULL_DATA ? Cell() : Cell(text));
            }
            rows.push_back(row);
        }
        EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
        return rows;
    }

    // Column n (from 0) of every row.
    static std::vector<Cell> Column(const Rows& rows, size_t n) {
        std::vector<Cell> out;
        for (const auto& row : rows)
            out.push_back(n < row.size() ? row[n] : Cell("?"));
        return out;
    }

    static inline OdbcE2eEnv* odbc = nullptr;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool connected = false;
};

SQLCHAR* Text(const char* s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

TEST_F(Browse, TheSequenceOfAReportingTool) {
    // What the tool shows about the source and how it writes names.
    EXPECT_EQ(InfoText(SQL_DBMS_NAME), "ZARN");
    EXPECT_FALSE(InfoText(SQL_DBMS_VER).empty());
    EXPECT_EQ(InfoText(SQL_DRIVER_NAME), "libzarnodbc64.so");
    EXPECT_EQ(InfoText(SQL_DRIVER_ODBC_VER), "03.51");
    EXPECT_EQ(InfoText(SQL_DATA_SOURCE_NAME), OdbcE2eEnv::kDsn);
    EXPECT_EQ(InfoText(SQL_USER_NAME), OdbcE2eEnv::kAdmin);
    EXPECT_EQ(InfoText(SQL_IDENTIFIER_QUOTE_CHAR), " ");
    EXPECT_EQ(InfoText(SQL_SEARCH_PATTERN_ESCAPE), "\\");
    EXPECT_EQ(InfoText(SQL_CATALOG_TERM), "Database");
    EXPECT_EQ(InfoText(SQL_TABLE_TERM), "table");
    SQLUSMALLINT maxName = 0;
    EXPECT_EQ(SQLGetInfo(dbc, SQL_MAX_COLUMN_NAME_LEN, &maxName, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(maxName, 255);
    SQLUINTEGER getData = 0;
    EXPECT_EQ(SQLGetInfo(dbc, SQL_GETDATA_EXTENSIONS, &getData, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(getData, 0xBu);

    // The tables.
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, Text("%"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(ColumnNames(),
              (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
    EXPECT_EQ(Fetch(), (Rows{{"", "admin", "T1", "TABLE", ""},
                             {"", "admin", "AUTHORS", "TABLE", ""},
                             {"", "admin", "BOOKS", "TABLE", ""}}));

    // The columns of each table: name, type code, type name, size, nullability, position.
    const struct {
        const char* table;
        Rows columns; // COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, NULLABLE, ORDINAL_POSITION,
                      // IS_NULLABLE
    } tables[] = {
        {"T1",
         {{"ID", "4", "INTEGER", "10", "0", "1", "NO"},
          {"NAME", "12", "VARCHAR", "255", "1", "2", "YES"},
          {"NOTES", "-1", "LONG VARCHAR", "2147483647", "1", "3", "YES"},
          {"PHOTO", "-4", "LONG VARBINARY", "2147483647", "1", "4", "YES"}}},
        {"AUTHORS",
         {{"ID", "4", "INTEGER", "10", "0", "1", "NO"},
          {"NAME", "12", "VARCHAR", "255", "0", "2", "NO"},
          {"BORN", "91", "DATE", "10", "1", "3", "YES"}}},
        {"BOOKS",
         {{"ID", "4", "INTEGER", "10", "0", "1", "NO"},
          {"TITLE", "12", "VARCHAR", "255", "0", "2", "NO"},
          {"AUTHOR", "4", "INTEGER", "10", "1", "3", "YES"},
          {"YEAR", "4", "INTEGER", "10", "1", "4", "YES"},
          {"PRICE", "6", "NUMERIC", "15", "1", "5", "YES"},
          {"ABSTRACT", "-1", "LONG VARCHAR", "2147483647", "1", "6", "YES"}}},
    };
    for (const auto& t : tables) {
        ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, Text(t.table), SQL_NTS, Text("%"), SQL_NTS),
                  SQL_SUCCESS)
            << t.table << ": " << Diag(SQL_HANDLE_STMT, stmt);
        std::vector<std::string> names = ColumnNames();
        ASSERT_EQ(names.size(), 18u);
        EXPECT_EQ(names[3], "COLUMN_NAME");
        EXPECT_EQ(names[10], "NULLABLE");
        EXPECT_EQ(names[17], "IS_NULLABLE");
        Rows rows = Fetch();
        Rows picked;
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 18u);
            EXPECT_EQ(row[2], Cell(t.table));
            EXPECT_EQ(row[11], null) << "REMARKS"; // NULL, not an empty text
            // SQL_DATA_TYPE as the type information gives it: SQL_DATETIME for the datetime types.
            const bool datetime = row[4] == Cell("91") || row[4] == Cell("92");
            EXPECT_EQ(row[13], datetime ? Cell("9") : row[4]) << "SQL_DATA_TYPE";
            picked.push_back({row[3], row[4], row[5], row[6], row[10], row[16], row[17]});
        }
        EXPECT_EQ(picked, t.columns) << t.table;
    }

    // The keys.
    const struct {
        const char* table;
        Rows keys;
    } keys[] = {
        {"T1", {}},
        {"AUTHORS", {{"", "", "AUTHORS", "ID", "1", null}}},
        {"BOOKS", {{"", "", "BOOKS", "ID", "1", null}}},
    };
    for (const auto& k : keys) {
        ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, Text(k.table), SQL_NTS), SQL_SUCCESS)
            << Diag(SQL_HANDLE_STMT, stmt);
        EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME",
                                                           "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}));
        EXPECT_EQ(Fetch(), k.keys) << k.table;
    }

    ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, Text("BOOKS"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
              SQL_SUCCESS);
    EXPECT_EQ(ColumnNames().size(), 13u);
    EXPECT_TRUE(Fetch().empty());

    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, Text("BOOKS"), SQL_NTS,
                                SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(ColumnNames(),
              (std::vector<std::string>{"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
                                        "BUFFER_LENGTH", "DECIMAL_DIGITS", "PSEUDO_COLUMN"}));
    // A stored key column is no pseudo column; the record number R is one. Both last the session.
    EXPECT_EQ(Fetch(), (Rows{{"2", "ID", "4", "INTEGER", "0", "0", null, "1"},
                             {"2", "R", "4", "INTEGER", "0", "0", null, "2"}}));

    // The types.
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(ColumnNames().size(), 19u);
    Rows types = Fetch();
    EXPECT_EQ(Column(types, 0), (std::vector<Cell>{"LONG VARBINARY", "LONG VARCHAR", "INTEGER", "NUMERIC",
                                                   "VARCHAR", "DATE", "TIME"}));
    EXPECT_EQ(Column(types, 1), (std::vector<Cell>{"-4", "-1", "4", "6", "12", "91", "92"}));

    // Then the first rows of a table.
    ASSERT_EQ(SQLExecDirect(stmt, Text("SELECT ID, NAME, BORN FROM AUTHORS"), SQL_NTS), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"ID", "NAME", "BORN"}));
    EXPECT_EQ(Fetch(2), (Rows{{"1", "Austen", "1775-12-16"}, {"2", "Borges", "1899-08-24"}}));
}

// The lists a tool asks for by "%": the one catalog and the one table type, built by the driver.
TEST_F(Browse, CatalogAndTableTypeLists) {
    ASSERT_EQ(SQLTables(stmt, Text("%"), SQL_NTS, Text(""), 0, Text(""), 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Fetch(), (Rows{{"127.0.0.1", null, null, null, null}}));
    ASSERT_EQ(SQLTables(stmt, Text(""), 0, Text(""), 0, Text(""), 0, Text("%"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(Fetch(), (Rows{{null, null, null, "TABLE", null}}));
    ASSERT_EQ(SQLTables(stmt, Text(""), 0, Text("%"), SQL_NTS, Text(""), 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Fetch(), (Rows(3, {null, "admin", null, null, null})));
    // A name is compared exactly, after the escapes are removed; a quote in it is only a quote.
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, Text("BOOK\\_S"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_TRUE(Fetch().empty());
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, Text("O'Brien"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, stmt);
    EXPECT_TRUE(Fetch().empty());
}

} // namespace
