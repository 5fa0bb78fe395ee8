// Catalog functions and type information: SQLTables, SQLColumns, SQLPrimaryKeys, SQLSpecialColumns,
// SQLStatistics and SQLGetTypeInfo. (Not built yet: each answers HYC00.)
#include "odbc_api.h"

namespace odbc {

SQLRETURN tables(OdbcStatement& s, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                 SQLCHAR*, SQLSMALLINT) {
    return notImplemented(s, "SQLTables");
}
SQLRETURN columns(OdbcStatement& s, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                  SQLCHAR*, SQLSMALLINT) {
    return notImplemented(s, "SQLColumns");
}
SQLRETURN primaryKeys(OdbcStatement& s, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
    return notImplemented(s, "SQLPrimaryKeys");
}
SQLRETURN specialColumns(OdbcStatement& s, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                         SQLCHAR*, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
    return notImplemented(s, "SQLSpecialColumns");
}
SQLRETURN statistics(OdbcStatement& s, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                     SQLUSMALLINT, SQLUSMALLINT) {
    return notImplemented(s, "SQLStatistics");
}
SQLRETURN getTypeInfo(OdbcStatement& s, SQLSMALLINT) {
    return notImplemented(s, "SQLGetTypeInfo");
}

} // namespace odbc
