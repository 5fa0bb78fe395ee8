// fuzz_odbc_fakes.h: what the driver fuzz targets share. The session answers every target gives alike (the
// server's version, the session's character set, UTF-8 so replies reach the application unconverted, and
// the login message); each target supplies its own start, stop and export, where what it fuzzes comes in.
// Then a statement connected through the driver over that session, and the reading of its diagnostics.
#ifndef TESTS_FUZZ_FUZZ_ODBC_FAKES_H
#define TESTS_FUZZ_FUZZ_ODBC_FAKES_H

#include "odbc_session.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace fuzzfake {

inline int32_t Version(HZDB, char* t1, int16_t s1, char* t2, int16_t s2, char* t3, int16_t s3) {
    for (auto [t, s] : {std::pair{t1, s1}, std::pair{t2, s2}, std::pair{t3, s3}})
        if (t != nullptr && s > 0) snprintf(t, size_t(s), "%s", "3.4-0");
    return 1;
}

inline int32_t SessionInfo(HZDB, uint32_t item, char* value, int32_t size, uint32_t* number) {
    if (item != 10) return 0;
    if (value != nullptr && size > 0) snprintf(value, size_t(size), "%s", "UTF");
    if (number != nullptr) *number = 16;
    return 1;
}

// The login message Text, the same for every session.
template <const char* Text> int32_t Message(HZDB, uint32_t, char* buffer, int16_t size) {
    if (buffer != nullptr && size > 0) snprintf(buffer, size_t(size), "%s", Text);
    return 1;
}

// Reads every diagnostic record of a handle, as an application showing its errors would.
inline void DrainDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6], message[512];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1;
         SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length) == SQL_SUCCESS;
         ++i) {
    }
}

// An environment, a connection through the driver and one statement, freed again at the end of a run. The
// fake session always lets the connection in: anything else ends the run.
struct Connected {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

    Connected() {
        if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) abort();
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) abort();
        SQLCHAR connect[] = "DRIVER={Pelmor ZARNsql driver};Server=localhost;Service=pczdbs;UID=u;PWD=p";
        if (!SQL_SUCCEEDED(
                SQLDriverConnect(dbc, nullptr, connect, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            abort();
        if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) abort();
    }
    ~Connected() {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    Connected(const Connected&) = delete;
    Connected& operator=(const Connected&) = delete;
};

} // namespace fuzzfake

#endif
