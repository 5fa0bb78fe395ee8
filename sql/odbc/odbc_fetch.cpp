// Fetching: SQLBindCol, SQLFetch, SQLFetchScroll, SQLGetData and SQLRowCount move the held block's rows
// into the application's buffers. (Not built yet: each answers HYC00.)
#include "odbc_api.h"

namespace odbc {

SQLRETURN bindCol(OdbcStatement& s, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    return notImplemented(s, "SQLBindCol");
}
SQLRETURN fetch(OdbcStatement& s) {
    return notImplemented(s, "SQLFetch");
}
SQLRETURN fetchScroll(OdbcStatement& s, SQLSMALLINT, SQLLEN) {
    return notImplemented(s, "SQLFetchScroll");
}
SQLRETURN getData(OdbcStatement& s, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
    return notImplemented(s, "SQLGetData");
}
SQLRETURN rowCount(OdbcStatement& s, SQLLEN*) {
    return notImplemented(s, "SQLRowCount");
}

} // namespace odbc
