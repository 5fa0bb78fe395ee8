// The driver under the real unixODBC Driver Manager: a program linked with -lodbc, every ODBC file in a
// temporary ODBCSYSINI, zdbsd serving a fixture home. The Driver Manager loads the driver when a
// connection is opened; the driver's environment and connection are then allocated, and the answer to
// the connect (and any diagnostic record) comes from the driver itself.
#include "odbc_e2e_env.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace {

const std::string kDriverPrefix = "[Pelmor][ZARNsql driver]";

TEST(DriverManager, LoadsTheDriverAndAllocatesItsHandles) {
    OdbcE2eEnv odbc;
    ASSERT_TRUE(odbc.Start());
    odbc.Apply();

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);

    SQLRETURN rc = SQLConnect(dbc, (SQLCHAR*)OdbcE2eEnv::kDsn, SQL_NTS, (SQLCHAR*)OdbcE2eEnv::kAdmin, SQL_NTS,
                              (SQLCHAR*)OdbcE2eEnv::kPassword, SQL_NTS);
    if (SQL_SUCCEEDED(rc)) {
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    } else {
        // A failed connect: the Driver Manager loaded the library (a load failure is its own IM003 or
        // IM004) and passes on the driver's record.
        SQLCHAR state[6] = "", message[SQL_MAX_MESSAGE_LENGTH] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length),
                  SQL_SUCCESS);
        const std::string text = reinterpret_cast<char*>(message);
        EXPECT_NE(text.find(kDriverPrefix), std::string::npos) << state << " " << text;
        EXPECT_NE(std::string(reinterpret_cast<char*>(state)).rfind("IM", 0), 0u) << text;
    }
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

} // namespace
