// Driver information: SQLGetInfo. (Not built yet: it answers HYC00.)
#include "odbc_api.h"

namespace odbc {

SQLRETURN getInfo(OdbcConnection& c, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*) {
    return notImplemented(c, "SQLGetInfo");
}

} // namespace odbc
