// odbc_test_support.h - small helpers for driver tests that call the static driver library directly: a
// fixture that allocates an environment, a connection and a statement through the driver's own
// SQLAllocHandle (no Driver Manager in the process), checks at the end that every handle was freed, and
// reads a handle's diagnostic records.
#ifndef TESTS_ODBC_TEST_SUPPORT_H
#define TESTS_ODBC_TEST_SUPPORT_H

#include "fake_session.h"
#include "odbc_handles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct DiagRow {
    std::string state;
    std::string message;
};

// Every diagnostic record of a handle, through SQLGetDiagRec.
inline std::vector<DiagRow> diagRows(SQLSMALLINT type, SQLHANDLE h) {
    std::vector<DiagRow> rows;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = "", message[1024] = "";
        SQLINTEGER native = -1;
        SQLSMALLINT length = 0;
        if (SQLGetDiagRec(type, h, i, state, &native, message, sizeof message, &length) != SQL_SUCCESS) break;
        rows.push_back({reinterpret_cast<char*>(state), reinterpret_cast<char*>(message)});
    }
    return rows;
}

// The SQLSTATE of the first record, or "" when there is none.
inline std::string firstState(SQLSMALLINT type, SQLHANDLE h) {
    auto rows = diagRows(type, h);
    return rows.empty() ? std::string() : rows.front().state;
}

// An environment, a connection on it and a statement on that, allocated through the driver, with the
// fake session behind the seam. Everything must be freed by the end of the test.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        baseline = liveHandleCount();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        if (stmt) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        }
        if (dbc) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
        EXPECT_EQ(liveHandleCount(), baseline) << "a handle outlived its test";
    }
    OdbcEnvironment& E() { return *static_cast<OdbcEnvironment*>(env); }
    OdbcConnection& C() { return *static_cast<OdbcConnection*>(dbc); }
    OdbcStatement& S() { return *static_cast<OdbcStatement*>(stmt); }

    FakeSession fake;
    size_t baseline = 0;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

#endif // TESTS_ODBC_TEST_SUPPORT_H
