// SQLGetDiagRec and SQLGetDiagField: reading a handle's diagnostic records. They never clear the area they
// read; they wait for the handle's lock like every other call, so they never read a handle that another
// thread is changing or freeing.
#include "odbc_api.h"
#include "odbc_guard.h"
#include "odbc_text.h"

#include <cstring>

namespace {

// The connection whose names a record reports: a statement's or the connection itself; none for
// environments and descriptors.
const OdbcConnection* connectionOf(const OdbcEnvironment&) {
    return nullptr;
}
const OdbcConnection* connectionOf(const OdbcConnection& c) {
    return &c;
}
const OdbcConnection* connectionOf(const OdbcStatement& s) {
    return s.connection;
}
const OdbcConnection* connectionOf(const OdbcDescriptor&) {
    return nullptr;
}

template <class Handle> constexpr bool isStatement = std::is_same_v<Handle, OdbcStatement>;

template <class T> void put(SQLPOINTER info, T value) {
    if (info != nullptr) memcpy(info, &value, sizeof value);
}

SQLRETURN putText(SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* length, std::string_view text) {
    if (bufferLength < 0) return SQL_ERROR;
    return copyStringOut(info, bufferLength, length, text) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <class Handle>
SQLRETURN diagField(Handle& h, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info, SQLSMALLINT bufferLength,
                    SQLSMALLINT* length) {
    // Header fields. The Driver Manager reads the row counts and the dynamic function after every error
    // and keeps whatever is in its buffer otherwise, so each field answered with success is written.
    switch (id) {
    case SQL_DIAG_RETURNCODE:
        put<SQLRETURN>(info, h.diag.returnCode.load());
        return SQL_SUCCESS;
    case SQL_DIAG_NUMBER:
        put<SQLINTEGER>(info, h.diag.count());
        return SQL_SUCCESS;
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT:
        if (!isStatement<Handle>) return SQL_ERROR;
        put<SQLLEN>(info, 0);
        return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION:
        if (!isStatement<Handle>) return SQL_ERROR;
        return putText(info, bufferLength, length, "");
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        if (!isStatement<Handle>) return SQL_ERROR;
        put<SQLINTEGER>(info, 0);
        return SQL_SUCCESS;
    default:
        break;
    }

    // Record fields.
    if (rec < 1) return SQL_ERROR;
    OdbcDiagRecord r;
    if (!h.diag.get(rec, r)) return SQL_NO_DATA;
    const OdbcConnection* c = connectionOf(h);
    switch (id) {
    case SQL_DIAG_SQLSTATE:
        return putText(info, bufferLength, length, r.sqlState);
    case SQL_DIAG_NATIVE:
        put<SQLINTEGER>(info, r.nativeError);
        return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT:
        return putText(info, bufferLength, length, r.message);
    case SQL_DIAG_CLASS_ORIGIN:
        return putText(info, bufferLength, length,
                       strncmp(r.sqlState, "IM", 2) == 0 ? "ODBC 3.0" : "ISO 9075");
    case SQL_DIAG_SUBCLASS_ORIGIN:
        return putText(info, bufferLength, length, "");
    case SQL_DIAG_CONNECTION_NAME:
        return putText(info, bufferLength, length, c ? std::string_view(c->dataSourceName) : "");
    case SQL_DIAG_SERVER_NAME:
        return putText(info, bufferLength, length, c ? std::string_view(c->server) : "");
    case SQL_DIAG_ROW_NUMBER:
        if (!isStatement<Handle>) return SQL_ERROR;
        put<SQLLEN>(info, r.rowNumber);
        return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
        if (!isStatement<Handle>) return SQL_ERROR;
        put<SQLINTEGER>(info, r.columnNumber);
        return SQL_SUCCESS;
    default:
        // An identifier the driver does not know is answered without success: nothing is written.
        return SQL_ERROR;
    }
}

} // namespace

namespace odbc {

SQLRETURN getDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLCHAR* state, SQLINTEGER* native,
                     SQLCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
    odbcLog("SQLGetDiagRec", "Enter with HandleType=%d, RecNumber=%d", type, rec);
    SQLRETURN rc = SQL_NO_DATA;
    if (type >= SQL_HANDLE_ENV && type <= SQL_HANDLE_DESC) {
        rc = onHandle(
            type, handle,
            [&](auto& h) -> SQLRETURN {
                odbcLog("SQLGetDiagRec", "Number of errors %d", h.diag.count());
                if (rec < 1 || bufferLength < 0) return SQL_ERROR;
                OdbcDiagRecord r;
                if (!h.diag.get(rec, r)) return SQL_NO_DATA;
                if (state != nullptr) memcpy(state, r.sqlState, sizeof r.sqlState);
                if (native != nullptr) *native = r.nativeError;
                bool cut = copyStringOut(message, bufferLength, textLength, r.message);
                return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
            },
            Diag::Read);
    }
    odbcLog("SQLGetDiagRec", "Exit with retVal = %d", rc);
    return rc;
}

SQLRETURN getDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info,
                       SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    odbcLog("SQLGetDiagField", "Enter with HandleType=%d, RecNumber=%d, DiagIdentifier=%d", type, rec, id);
    SQLRETURN rc = SQL_INVALID_HANDLE;
    if (type >= SQL_HANDLE_ENV && type <= SQL_HANDLE_DESC)
        rc = onHandle(
            type, handle, [&](auto& h) { return diagField(h, rec, id, info, bufferLength, stringLength); },
            Diag::Read);
    return rc;
}

} // namespace odbc
