// odbc_e2e_connected.h - what end-to-end tests through the Driver Manager share around each test: the
// first diagnostic record of a handle as text, and a fixture that connects to the data source of an
// OdbcE2eEnv as the administrator before each test and disconnects after it.
#ifndef TESTS_ODBC_E2E_CONNECTED_H
#define TESTS_ODBC_E2E_CONNECTED_H

#include "odbc_e2e_env.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <string>

// The SQLSTATE and message of a handle's diagnostic record (the first unless told); empty without one.
inline std::string OdbcDiag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record = 1) {
    SQLCHAR state[6] = "", message[SQL_MAX_MESSAGE_LENGTH] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, record, state, &native, message, sizeof message, &length)))
        return "";
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

// Each test gets an ODBC 3 environment, a connection to OdbcE2eEnv's data source and one statement; the
// suite starts the server (OdbcE2eEnv::Start and Apply) before its first test.
class OdbcConnectedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, Text(OdbcE2eEnv::kDsn), SQL_NTS, Text(OdbcE2eEnv::kAdmin),
                                             SQL_NTS, Text(OdbcE2eEnv::kPassword), SQL_NTS)))
            << diag(SQL_HANDLE_DBC, dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    static std::string diag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record = 1) {
        return OdbcDiag(type, h, record);
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

private:
    static SQLCHAR* Text(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }
};

#endif // TESTS_ODBC_E2E_CONNECTED_H
