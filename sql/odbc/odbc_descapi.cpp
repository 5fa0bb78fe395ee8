// The descriptor entry points: SQLGetDescField, SQLSetDescField, SQLGetDescRec, SQLSetDescRec and
// SQLCopyDesc. (Not built yet: each answers HYC00.)
#include "odbc_api.h"
#include "odbc_guard.h"

namespace odbc {

SQLRETURN getDescField(OdbcDescriptor& d, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
    return notImplemented(d, "SQLGetDescField");
}
SQLRETURN setDescField(OdbcDescriptor& d, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER) {
    return notImplemented(d, "SQLSetDescField");
}
SQLRETURN getDescRec(OdbcDescriptor& d, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                     SQLSMALLINT*, SQLLEN*, SQLSMALLINT*, SQLSMALLINT*, SQLSMALLINT*) {
    return notImplemented(d, "SQLGetDescRec");
}
SQLRETURN setDescRec(OdbcDescriptor& d, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN, SQLSMALLINT,
                     SQLSMALLINT, SQLPOINTER, SQLLEN*, SQLLEN*) {
    return notImplemented(d, "SQLSetDescRec");
}
SQLRETURN copyDesc(SQLHDESC source, SQLHDESC target) {
    if (source == nullptr || target == nullptr) return SQL_INVALID_HANDLE;
    return onDescriptor(source, [](OdbcDescriptor& d) { return notImplemented(d, "SQLCopyDesc"); });
}

} // namespace odbc
