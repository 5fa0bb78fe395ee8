// Environment, connection and statement attributes and cursor names. (Not built yet: each entry point
// answers HYC00.)
#include "odbc_api.h"

namespace odbc {

SQLRETURN getEnvAttr(OdbcEnvironment& e, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
    return notImplemented(e, "SQLGetEnvAttr");
}
SQLRETURN setEnvAttr(OdbcEnvironment& e, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return notImplemented(e, "SQLSetEnvAttr");
}
SQLRETURN getConnectAttr(OdbcConnection& c, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
    return notImplemented(c, "SQLGetConnectAttr");
}
SQLRETURN setConnectAttr(OdbcConnection& c, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return notImplemented(c, "SQLSetConnectAttr");
}
SQLRETURN getStmtAttr(OdbcStatement& s, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
    return notImplemented(s, "SQLGetStmtAttr");
}
SQLRETURN setStmtAttr(OdbcStatement& s, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return notImplemented(s, "SQLSetStmtAttr");
}
SQLRETURN getCursorName(OdbcStatement& s, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) {
    return notImplemented(s, "SQLGetCursorName");
}
SQLRETURN setCursorName(OdbcStatement& s, SQLCHAR*, SQLSMALLINT) {
    return notImplemented(s, "SQLSetCursorName");
}

} // namespace odbc
