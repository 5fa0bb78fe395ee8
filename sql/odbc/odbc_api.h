// odbc_api.h - the implementations behind the exported ODBC functions, one per entry point, grouped by the
// file that holds them. Each takes the record of its handle (already checked, locked and with its
// diagnostics cleared by the guard of odbc_guard.h) and the entry point's other arguments unchanged, and
// returns the SQLRETURN. The driver never calls an exported name: with the Driver Manager in the process,
// an exported name may bind to the Driver Manager's function of the same name.
#ifndef ODBC_API_H
#define ODBC_API_H

#include "odbc_handles.h"
#include "odbc_log.h"

#include <odbcinst.h>

namespace odbc {

// ---- Handles (odbc_handles.cpp) -------------------------------------------------------------------------
SQLRETURN allocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output);
// Like allocHandle, this takes a raw handle with its type rather than a record, so the type tells
// which kind of handle it is.
SQLRETURN freeHandle(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN freeStmt(OdbcStatement& s, SQLUSMALLINT option);
SQLRETURN cancel(OdbcStatement& s);
SQLRETURN closeCursor(OdbcStatement& s);
SQLRETURN endTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion);
SQLRETURN moreResults(OdbcStatement& s);

// ---- Diagnostics (odbc_diagapi.cpp) ---------------------------------------------------------------------
SQLRETURN getDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLCHAR* state, SQLINTEGER* native,
                     SQLCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* textLength);
// Like getDiagRec, this is addressed by type and raw handle, not by a guarded record whose
// diagnostics the guard would clear first.
SQLRETURN getDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLSMALLINT id, SQLPOINTER info,
                       SQLSMALLINT bufferLength, SQLSMALLINT* stringLength);

// ---- Connection and data sources (odbc_connect.cpp) -----------------------------------------------------
SQLRETURN connect(OdbcConnection& c, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                  SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength);
SQLRETURN driverConnect(OdbcConnection& c, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                        SQLSMALLINT bufferLength, SQLSMALLINT* outLength, SQLUSMALLINT completion);
SQLRETURN disconnect(OdbcConnection& c);
// Unlike the others, this follows the installer's ConfigDSN form: it takes the Windows types of
// odbcinst.h and returns BOOL rather than SQLRETURN.
BOOL configDsn(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes);

// ---- Statement text and parameters (odbc_params.cpp) ----------------------------------------------------
SQLRETURN prepare(OdbcStatement& s, SQLCHAR* text, SQLINTEGER length);
SQLRETURN execute(OdbcStatement& s);
SQLRETURN execDirect(OdbcStatement& s, SQLCHAR* text, SQLINTEGER length);
SQLRETURN nativeSql(OdbcConnection& c, SQLCHAR* in, SQLINTEGER inLength, SQLCHAR* out,
                    SQLINTEGER bufferLength, SQLINTEGER* outLength);
SQLRETURN numParams(OdbcStatement& s, SQLSMALLINT* count);
SQLRETURN bindParameter(OdbcStatement& s, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                        SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value,
                        SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN paramData(OdbcStatement& s, SQLPOINTER* value);
SQLRETURN putData(OdbcStatement& s, SQLPOINTER data, SQLLEN length);
// (odbc_paramdesc.cpp)
SQLRETURN describeParam(OdbcStatement& s, SQLUSMALLINT number, SQLSMALLINT* dataType, SQLULEN* size,
                        SQLSMALLINT* digits, SQLSMALLINT* nullable);

// ---- Fetching (odbc_fetch.cpp) --------------------------------------------------------------------------
SQLRETURN bindCol(OdbcStatement& s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                  SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN fetch(OdbcStatement& s);
// SQLFetch's routine log lines, which SQLFetchScroll writes around the same fetch.
inline constexpr LogFrame kFetchLog{"SQLFetch", LogFrame::Both};
SQLRETURN fetchScroll(OdbcStatement& s, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN getData(OdbcStatement& s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                  SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN rowCount(OdbcStatement& s, SQLLEN* count);
SQLRETURN numResultCols(OdbcStatement& s, SQLSMALLINT* count);

// ---- Catalog functions (odbc_catalog.cpp) ---------------------------------------------------------------
SQLRETURN tables(OdbcStatement& s, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                 SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* type,
                 SQLSMALLINT typeLength);
SQLRETURN columns(OdbcStatement& s, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                  SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* column,
                  SQLSMALLINT columnLength);
SQLRETURN primaryKeys(OdbcStatement& s, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                      SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength);
SQLRETURN specialColumns(OdbcStatement& s, SQLUSMALLINT identifierType, SQLCHAR* catalog,
                         SQLSMALLINT catalogLength, SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                         SQLSMALLINT tableLength, SQLUSMALLINT scope, SQLUSMALLINT nullable);
SQLRETURN statistics(OdbcStatement& s, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                     SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT unique,
                     SQLUSMALLINT reserved);
SQLRETURN getTypeInfo(OdbcStatement& s, SQLSMALLINT dataType);

// ---- Driver information (odbc_info.cpp) -----------------------------------------------------------------
SQLRETURN getInfo(OdbcConnection& c, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                  SQLSMALLINT* length);

// ---- Attributes and cursor names (odbc_attr.cpp) --------------------------------------------------------
SQLRETURN getEnvAttr(OdbcEnvironment& e, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                     SQLINTEGER* length);
// Every value travels in the pointer itself, so the length goes unread. SQL_ATTR_ODBC_VERSION is
// stored as given, cut to 32 bits. SQL_ATTR_OUTPUT_NTS accepts only SQL_TRUE. The two pooling
// attributes fail as not implemented.
SQLRETURN setEnvAttr(OdbcEnvironment& e, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
// Only SQL_ATTR_CURRENT_CATALOG uses bufferLength and length: it copies the connection's server
// name and posts StringTruncated when that name does not fit. Integer attributes are written as
// 32-bit values. SQL_ATTR_CONNECTION_DEAD reports true when there is no session or the link is
// marked dead. A known attribute the driver keeps nothing for returns success with nothing
// written.
SQLRETURN getConnectAttr(OdbcConnection& c, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                         SQLINTEGER* length);
// The fixed attributes accept only their one value and otherwise return SQL_SUCCESS_WITH_INFO
// while keeping it; for example, SQL_AUTOCOMMIT_OFF for SQL_ATTR_AUTOCOMMIT posts
// OptionValueChanged. SQL_ATTR_CURRENT_CATALOG can only be read.
SQLRETURN setConnectAttr(OdbcConnection& c, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
// Integers are written at SQLULEN width and descriptor handles at pointer width, and that width
// goes to *length; bufferLength is not read. A number that ODBC defines but the driver does not
// keep fails as an optional feature, while a number outside ODBC's set fails as an invalid
// attribute.
SQLRETURN getStmtAttr(OdbcStatement& s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                      SQLINTEGER* length);
// Alias attributes write into whichever descriptor is current. After an explicit ARD is made
// current, SQL_ATTR_ROW_ARRAY_SIZE changes that descriptor, not the implicit one. A descriptor of
// another connection, or another statement's implicit one, is ignored with SQL_SUCCESS.
SQLRETURN setStmtAttr(OdbcStatement& s, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
// A statement without a name gets one on its first request: SQL_CUR followed by the connection's
// counter, which then advances. A counter at 0 gives SQL_CUR0, and the next statement to ask gets
// SQL_CUR1. The name is kept even when the copy is truncated.
SQLRETURN getCursorName(OdbcStatement& s, SQLCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* length);
// SQL_NTS reads up to the terminating zero. A zero length, or a name that begins with SQLCUR or
// SQL_CUR in any case, is refused as invalid; "sql_cur7" is refused too. A name already held by
// another statement of the same connection, compared without case, is refused as a duplicate.
SQLRETURN setCursorName(OdbcStatement& s, SQLCHAR* name, SQLSMALLINT length);

// ---- Column metadata (odbc_metadata.cpp) ----------------------------------------------------------------
SQLRETURN colAttribute(OdbcStatement& s, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER charValue,
                       SQLSMALLINT bufferLength, SQLSMALLINT* length, SQLLEN* numValue);
SQLRETURN describeCol(OdbcStatement& s, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                      SQLSMALLINT* nameLength, SQLSMALLINT* dataType, SQLULEN* columnSize,
                      SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);

// ---- Descriptor entry points (odbc_descapi.cpp) ---------------------------------------------------------
SQLRETURN getDescField(OdbcDescriptor& d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER bufferLength, SQLINTEGER* length);
SQLRETURN setDescField(OdbcDescriptor& d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER bufferLength);
SQLRETURN getDescRec(OdbcDescriptor& d, SQLSMALLINT rec, SQLCHAR* name, SQLSMALLINT bufferLength,
                     SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                     SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable);
SQLRETURN setDescRec(OdbcDescriptor& d, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                     SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                     SQLLEN* indicator);
// Runs under the source's lock; the target's diagnostics are cleared and receive every error.
SQLRETURN copyDesc(SQLHDESC source, SQLHDESC target);

} // namespace odbc

#endif // ODBC_API_H
