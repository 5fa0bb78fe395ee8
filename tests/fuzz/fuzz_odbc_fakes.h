// fuzz_odbc_fakes.h: what the driver fuzz targets share. The session answers every target gives alike (the
// server's version, the session's character set, UTF-8 so replies reach the application unconverted, and
// the login message, a stop that succeeds); each target supplies its own start and export, where what it
// fuzzes comes in, or takes the start and the answers read from the input that the targets fuzzing the
// engine's replies share. Then a statement connected through the driver over that session, and the reading
// of its diagnostics.
#ifndef TESTS_FUZZ_FUZZ_ODBC_FAKES_H
#define TESTS_FUZZ_FUZZ_ODBC_FAKES_H

#include "fuzz_input.h"
#include "odbc_session.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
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

inline int32_t Stop(HZDB, uint8_t) {
    return 1;
}

// The session a target hands the driver: its own start and export, the shared answers for the rest, and
// LoginMessage as the login message.
template <const char* LoginMessage>
constexpr OdbcSessionApi Api(decltype(OdbcSessionApi::startZarn) start,
                             decltype(OdbcSessionApi::exportCall) exportCall) {
    return {start, Stop, exportCall, Version, SessionInfo, Message<LoginMessage>, nullptr};
}

// The input the engine's answers are read from, for the targets whose answers come from it (null while no
// extension call is expected: the call then fails).
inline FuzzInput* gInput = nullptr;

// A start that lets every login in.
inline int32_t InputStart(HZDB* session, CommsBlock*, const char*, const char*, uint32_t, uint32_t) {
    *session = reinterpret_cast<HZDB>(&gInput);
    return 1;
}

// Answers an extension call with the next piece of gInput: its first byte chooses the call's result (bit
// 0), the record's status (bits 1-2) and whether a message comes (bit 5); the rest is the data, in a heap
// block the driver frees. No text. -2 when no piece is left. control: the first byte, for a target that
// chooses more by it.
inline int32_t AnswerFromInput(ExportBlock* b, uint8_t* control = nullptr) {
    if (gInput == nullptr || !gInput->HasPiece()) return -2;
    std::string_view piece = gInput->Piece();
    const uint8_t first = piece.empty() ? 0 : static_cast<uint8_t>(piece.front());
    if (!piece.empty()) piece.remove_prefix(1);
    static const uint32_t kStatus[] = {1, 3, 0, 2};
    b->status = kStatus[(first >> 1) & 3];
    memset(b->message, 0, sizeof b->message);
    if (first & 0x20) memcpy(b->message, "Engine message", 14);
    if (!piece.empty()) {
        b->data = static_cast<uint8_t*>(malloc(piece.size() + 2));
        memcpy(b->data, piece.data(), piece.size());
        b->data[piece.size()] = 0;
        b->data[piece.size() + 1] = 0;
        b->dataLength = int32_t(piece.size());
    } else {
        b->data = nullptr;
        b->dataLength = 0;
    }
    b->text = nullptr;
    b->textLength = 0;
    if (control != nullptr) *control = first;
    return (first & 1) ? 1 : 2;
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
