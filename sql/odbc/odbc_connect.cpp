// Opening and closing the session with the database server, and the data source definitions: SQLConnect,
// SQLDriverConnect, SQLDisconnect and ConfigDSN. (Not built yet: each answers HYC00.)
#include "odbc_connect.h"

#include "odbc_api.h"

#include <cstring>

SQLLEN lengthOrNts(const SQLCHAR* text, SQLLEN length) {
    if (text == nullptr) return 0;
    if (length == SQL_NTS) return static_cast<SQLLEN>(strlen(reinterpret_cast<const char*>(text)));
    return length;
}

namespace odbc {

SQLRETURN connect(OdbcConnection& c, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
    return notImplemented(c, "SQLConnect");
}

SQLRETURN driverConnect(OdbcConnection& c, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                        SQLSMALLINT*, SQLUSMALLINT) {
    return notImplemented(c, "SQLDriverConnect");
}

SQLRETURN disconnect(OdbcConnection& c) {
    return notImplemented(c, "SQLDisconnect");
}

BOOL configDsn(HWND, WORD, LPCSTR, LPCSTR) {
    return 0; /* FALSE */
}

} // namespace odbc
