// The exported layer: every function the driver library exports to the Driver Manager, one line each over
// the guard of its handle kind (odbc_guard.h) and its implementation (odbc_api.h). No policy lives here.
// The library is built with hidden visibility; the ODBC headers are read with default visibility so that
// exactly these definitions are visible, and the version script (zarnodbc.map) names what is exported.
#pragma GCC visibility push(default)
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#pragma GCC visibility pop

#include "odbc_api.h"
#include "odbc_guard.h"
#include "odbc_register.h"

using namespace odbc;

// Gives C linkage and default visibility to the two registration entry points, which no ODBC
// header declares; every SQL function here takes both from the headers read under push(default)
// above. The version script must also name whatever this macro marks, or it stays hidden.
#define ZODBC_EXPORT extern "C" __attribute__((visibility("default")))

// ---- Handles --------------------------------------------------------------------------------------------

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    // Goes through noThrow rather than a handle guard because the input handle's kind depends on
    // type (none for an environment, an environment for a connection, a connection for a statement
    // or descriptor), so allocHandle must sort it out itself.
    return noThrow([&] { return allocHandle(type, input, output); });
}
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    // Also unguarded, for the same reason as SQLAllocHandle: type decides what handle is, and
    // freeHandle dispatches on it. Unlike allocation, this call passes a log frame, naming the
    // function by __func__.
    return noThrow({__func__, LogFrame::Exit}, [&] { return freeHandle(type, handle); });
}
SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT h, SQLUSMALLINT option) {
    // The lambda captures option by reference and forwards it; the guard resolves h to its
    // OdbcStatement before freeStmt runs.
    return onStatement(h, {__func__, LogFrame::Enter}, [&](OdbcStatement& s) { return freeStmt(s, option); });
}
SQLRETURN SQL_API SQLCancel(SQLHSTMT h) {
    // cancel is passed as the callable itself, so its signature must take an OdbcStatement& and
    // return SQLRETURN, as closeCursor, execute, fetch and disconnect must too.
    return onStatement(h, {__func__, LogFrame::Both}, cancel);
}
SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT h) {
    return onStatement(h, {__func__, LogFrame::Both}, closeCursor);
}
// endTran receives a handle of either kind named by type, so no single guard can resolve it and
// the call goes through noThrow.
SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    return noThrow([&] { return endTran(type, handle, completion); });
}
SQLRETURN SQL_API SQLMoreResults(SQLHSTMT h) {
    // The one exported function that goes through unlocked<OdbcStatement> rather than onStatement,
    // and it passes no log frame. Moving it to onStatement changes how the statement handle is
    // taken, so compare the two guards in odbc_guard.h first.
    return unlocked<OdbcStatement>(h, moreResults);
}

// ---- Diagnostics ----------------------------------------------------------------------------------------

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT bufferLength,
                                SQLSMALLINT* textLength) {
    // Diagnostic records may be read from a handle of any kind, named by type, so getDiagRec is
    // reached through noThrow instead of a per-kind guard.
    return noThrow(
        [&] { return getDiagRec(type, handle, rec, state, native, message, bufferLength, textLength); });
}
SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLSMALLINT id,
                                  SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
    // Same shape as SQLGetDiagRec, but with a log frame attached; getDiagField does its own
    // dispatch on type.
    return noThrow({__func__, LogFrame::Exit},
                   [&] { return getDiagField(type, handle, rec, id, info, bufferLength, stringLength); });
}

// ---- Connection and data sources ------------------------------------------------------------------------

SQLRETURN SQL_API SQLConnect(SQLHDBC h, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                             SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength) {
    // All seven connect arguments, including the password and its length, reach connect unchanged;
    // the guard supplies the OdbcConnection.
    return onConnection(h, {__func__, LogFrame::Enter}, [&](OdbcConnection& c) {
        return connect(c, dsn, dsnLength, user, userLength, password, passwordLength);
    });
}
SQLRETURN SQL_API SQLDriverConnect(SQLHDBC h, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT bufferLength, SQLSMALLINT* outLength,
                                   SQLUSMALLINT completion) {
    // The log frame here carries only the function name, leaving its kind to LogFrame's default,
    // unlike SQLConnect and SQLDisconnect, which pass Enter.
    return onConnection(h, {__func__}, [&](OdbcConnection& c) {
        return driverConnect(c, window, in, inLength, out, bufferLength, outLength, completion);
    });
}
SQLRETURN SQL_API SQLDisconnect(SQLHDBC h) {
    return onConnection(h, {__func__, LogFrame::Enter}, disconnect);
}
// An installer entry point with a BOOL result, not an SQLRETURN, so none of the guards fits; its
// own try block keeps any exception from leaving configDsn and crossing the C boundary into the
// installer.
BOOL INSTAPI ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
    try {
        return configDsn(parent, request, driver, attributes);
    } catch (...) {
        // Any exception becomes a plain failure; no installer error record is posted here.
        return 0; /* FALSE */
    }
}

// ---- Statement text and parameters ----------------------------------------------------------------------

SQLRETURN SQL_API SQLPrepare(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length) {
    // The text pointer and its length reach prepare unchanged; interpreting length is left to
    // prepare.
    return onStatement(h, {__func__, LogFrame::Both},
                       [&](OdbcStatement& s) { return prepare(s, text, length); });
}
SQLRETURN SQL_API SQLExecute(SQLHSTMT h) {
    // Passed as a bare callable, like cancel.
    return onStatement(h, {__func__, LogFrame::Both}, execute);
}
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length) {
    // Same argument shape as SQLPrepare, forwarded to execDirect.
    return onStatement(h, {__func__, LogFrame::Both},
                       [&](OdbcStatement& s) { return execDirect(s, text, length); });
}
SQLRETURN SQL_API SQLNativeSql(SQLHDBC h, SQLCHAR* in, SQLINTEGER inLength, SQLCHAR* out,
                               SQLINTEGER bufferLength, SQLINTEGER* outLength) {
    // Reached through the connection guard, since SQLNativeSql takes a connection handle, not a
    // statement handle.
    return onConnection(h, {__func__, LogFrame::Enter}, [&](OdbcConnection& c) {
        return nativeSql(c, in, inLength, out, bufferLength, outLength);
    });
}
SQLRETURN SQL_API SQLNumParams(SQLHSTMT h, SQLSMALLINT* count) {
    return onStatement(h, {__func__}, [&](OdbcStatement& s) { return numParams(s, count); });
}
SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT* dataType, SQLULEN* size,
                                   SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    // Logged on exit only, while SQLNumParams just above gives its frame no kind.
    return onStatement(h, {__func__, LogFrame::Exit}, [&](OdbcStatement& s) {
        return describeParam(s, number, dataType, size, digits, nullable);
    });
}
SQLRETURN SQL_API SQLBindParameter(SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                                   SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                                   SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
    // All ten arguments go to bindParameter in the order the ODBC signature gives them.
    return onStatement(h, {__func__}, [&](OdbcStatement& s) {
        return bindParameter(s, number, ioType, cType, sqlType, columnSize, decimalDigits, value,
                             bufferLength, indicator);
    });
}
SQLRETURN SQL_API SQLParamData(SQLHSTMT h, SQLPOINTER* value) {
    // One of only two calls that pass Diag::Keep to onStatement, the other being SQLPutData; both
    // belong to the data-at-execution exchange, so keep the two alike.
    return onStatement(
        h, {__func__, LogFrame::Both}, [&](OdbcStatement& s) { return paramData(s, value); }, Diag::Keep);
}
SQLRETURN SQL_API SQLPutData(SQLHSTMT h, SQLPOINTER data, SQLLEN length) {
    // Diag::Keep as for SQLParamData; dropping it here alone would make the pair behave
    // differently.
    return onStatement(
        h, {__func__, LogFrame::Both}, [&](OdbcStatement& s) { return putData(s, data, length); },
        Diag::Keep);
}

// ---- Fetching -------------------------------------------------------------------------------------------

SQLRETURN SQL_API SQLBindCol(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                             SQLLEN bufferLength, SQLLEN* indicator) {
    return onStatement(h, {__func__}, [&](OdbcStatement& s) {
        return bindCol(s, column, cType, value, bufferLength, indicator);
    });
}
SQLRETURN SQL_API SQLFetch(SQLHSTMT h) {
    // Uses the named frame kFetchLog instead of one built from __func__, the only exported
    // function that does.
    return onStatement(h, kFetchLog, fetch);
}
SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT h, SQLSMALLINT orientation, SQLLEN offset) {
    // fetchScroll receives orientation and offset as given; checking them is its own work.
    return onStatement(h, {__func__}, [&](OdbcStatement& s) { return fetchScroll(s, orientation, offset); });
}
SQLRETURN SQL_API SQLGetData(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                             SQLLEN bufferLength, SQLLEN* indicator) {
    return onStatement(h, {__func__}, [&](OdbcStatement& s) {
        return getData(s, column, cType, value, bufferLength, indicator);
    });
}
SQLRETURN SQL_API SQLRowCount(SQLHSTMT h, SQLLEN* count) {
    return onStatement(h, {__func__, LogFrame::Enter}, [&](OdbcStatement& s) { return rowCount(s, count); });
}
SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT h, SQLSMALLINT* count) {
    return onStatement(h, {__func__, LogFrame::Enter},
                       [&](OdbcStatement& s) { return numResultCols(s, count); });
}

// ---- Catalog functions ----------------------------------------------------------------------------------

SQLRETURN SQL_API SQLTables(SQLHSTMT h, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                            SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* type,
                            SQLSMALLINT typeLength) {
    // Catalog calls pass each name pointer with its length in pairs; the implementation decides
    // how a null pointer or a length code is read.
    return onStatement(h, {__func__, LogFrame::Exit}, [&](OdbcStatement& s) {
        return tables(s, catalog, catalogLength, schema, schemaLength, table, tableLength, type, typeLength);
    });
}
SQLRETURN SQL_API SQLColumns(SQLHSTMT h, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                             SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                             SQLCHAR* column, SQLSMALLINT columnLength) {
    return onStatement(h, {__func__, LogFrame::Exit}, [&](OdbcStatement& s) {
        return columns(s, catalog, catalogLength, schema, schemaLength, table, tableLength, column,
                       columnLength);
    });
}
SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT h, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                 SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength) {
    return onStatement(h, {__func__, LogFrame::Enter}, [&](OdbcStatement& s) {
        return primaryKeys(s, catalog, catalogLength, schema, schemaLength, table, tableLength);
    });
}
SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT h, SQLUSMALLINT identifierType, SQLCHAR* catalog,
                                    SQLSMALLINT catalogLength, SQLCHAR* schema, SQLSMALLINT schemaLength,
                                    SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT scope,
                                    SQLUSMALLINT nullable) {
    return onStatement(h, {__func__, LogFrame::Enter}, [&](OdbcStatement& s) {
        return specialColumns(s, identifierType, catalog, catalogLength, schema, schemaLength, table,
                              tableLength, scope, nullable);
    });
}
SQLRETURN SQL_API SQLStatistics(SQLHSTMT h, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                SQLUSMALLINT unique, SQLUSMALLINT reserved) {
    return onStatement(h, {__func__, LogFrame::Enter}, [&](OdbcStatement& s) {
        return statistics(s, catalog, catalogLength, schema, schemaLength, table, tableLength, unique,
                          reserved);
    });
}
// getTypeInfo gets the requested data type unchecked here.
SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT h, SQLSMALLINT dataType) {
    return onStatement(h, {__func__, LogFrame::Exit},
                       [&](OdbcStatement& s) { return getTypeInfo(s, dataType); });
}

// ---- Driver information, attributes and cursor names ----------------------------------------------------

SQLRETURN SQL_API SQLGetInfo(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                             SQLSMALLINT* length) {
    // getInfo writes into value within bufferLength and reports the full length through length.
    return onConnection(h, {__func__},
                        [&](OdbcConnection& c) { return getInfo(c, type, value, bufferLength, length); });
}
SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                SQLINTEGER* length) {
    // The environment guard resolves h, the only handle kind the two environment attribute calls
    // take.
    return onEnvironment(h, {__func__, LogFrame::Exit}, [&](OdbcEnvironment& e) {
        return getEnvAttr(e, attribute, value, bufferLength, length);
    });
}
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return onEnvironment(h, {__func__, LogFrame::Exit},
                         [&](OdbcEnvironment& e) { return setEnvAttr(e, attribute, value, length); });
}
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER bufferLength, SQLINTEGER* length) {
    // The connection attribute calls mirror the statement ones below: the getter logs on exit, the
    // setter passes only the function name.
    return onConnection(h, {__func__, LogFrame::Exit}, [&](OdbcConnection& c) {
        return getConnectAttr(c, attribute, value, bufferLength, length);
    });
}
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return onConnection(h, {__func__},
                        [&](OdbcConnection& c) { return setConnectAttr(c, attribute, value, length); });
}
SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                 SQLINTEGER* length) {
    return onStatement(h, {__func__, LogFrame::Exit}, [&](OdbcStatement& s) {
        return getStmtAttr(s, attribute, value, bufferLength, length);
    });
}
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return onStatement(h, {__func__, LogFrame::Exit},
                       [&](OdbcStatement& s) { return setStmtAttr(s, attribute, value, length); });
}
SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT h, SQLCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* length) {
    return onStatement(h, {__func__, LogFrame::Enter},
                       [&](OdbcStatement& s) { return getCursorName(s, name, bufferLength, length); });
}
SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT h, SQLCHAR* name, SQLSMALLINT length) {
    return onStatement(h, {__func__, LogFrame::Enter},
                       [&](OdbcStatement& s) { return setCursorName(s, name, length); });
}

// ---- Column metadata ------------------------------------------------------------------------------------

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER charValue,
                                  SQLSMALLINT bufferLength, SQLSMALLINT* length, SQLLEN* numValue) {
    // colAttribute receives both the character buffer and the numeric output; which one it fills
    // depends on field.
    return onStatement(h, {__func__, LogFrame::Exit}, [&](OdbcStatement& s) {
        return colAttribute(s, column, field, charValue, bufferLength, length, numValue);
    });
}
SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT h, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                                 SQLSMALLINT* nameLength, SQLSMALLINT* dataType, SQLULEN* columnSize,
                                 SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
    return onStatement(h, {__func__, LogFrame::Exit}, [&](OdbcStatement& s) {
        return describeCol(s, column, name, bufferLength, nameLength, dataType, columnSize, decimalDigits,
                           nullable);
    });
}

// ---- Descriptors ----------------------------------------------------------------------------------------

SQLRETURN SQL_API SQLGetDescField(SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                  SQLINTEGER bufferLength, SQLINTEGER* length) {
    // Descriptor calls go through onDescriptor, which resolves h to an OdbcDescriptor.
    return onDescriptor(h, {__func__, LogFrame::Exit}, [&](OdbcDescriptor& d) {
        return getDescField(d, rec, field, value, bufferLength, length);
    });
}
SQLRETURN SQL_API SQLSetDescField(SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                  SQLINTEGER bufferLength) {
    return onDescriptor(h, {__func__, LogFrame::Exit},
                        [&](OdbcDescriptor& d) { return setDescField(d, rec, field, value, bufferLength); });
}
SQLRETURN SQL_API SQLGetDescRec(SQLHDESC h, SQLSMALLINT rec, SQLCHAR* name, SQLSMALLINT bufferLength,
                                SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLSMALLINT* subType,
                                SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale,
                                SQLSMALLINT* nullable) {
    return onDescriptor(h, {__func__, LogFrame::Exit}, [&](OdbcDescriptor& d) {
        return getDescRec(d, rec, name, bufferLength, nameLength, type, subType, length, precision, scale,
                          nullable);
    });
}
SQLRETURN SQL_API SQLSetDescRec(SQLHDESC h, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subType,
                                SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                                SQLLEN* stringLength, SQLLEN* indicator) {
    // The one descriptor call whose frame gives no kind.
    return onDescriptor(h, {__func__}, [&](OdbcDescriptor& d) {
        return setDescRec(d, rec, type, subType, length, precision, scale, data, stringLength, indicator);
    });
}
SQLRETURN SQL_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) {
    // Takes two descriptor handles, so no one-handle guard fits; copyDesc resolves both itself
    // inside noThrow.
    return noThrow([&] { return copyDesc(source, target); });
}

// ---- Registration ---------------------------------------------------------------------------------------

ZODBC_EXPORT HRESULT DllRegisterServer() {
    // Exceptions must not leave this C entry point, so the call is wrapped here and not in
    // registerServer.
    try {
        return registerServer();
    } catch (...) {
        // An exception during registration is reported as kE_UNEXPECTED, while unregistration
        // below reports kE_FAIL; callers see the two results apart.
        return kE_UNEXPECTED;
    }
}
ZODBC_EXPORT HRESULT DllUnregisterServer() {
    try {
        // unregisterServer's own HRESULT is returned as it stands; only an exception is turned
        // into kE_FAIL.
        return unregisterServer();
    } catch (...) {
        return kE_FAIL;
    }
}
