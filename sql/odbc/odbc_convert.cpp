// Conversion of reply cells into C types. (Not built yet: every SQL type is given as character data.)
#include "odbc_convert.h"

SQLSMALLINT defaultCType(SQLSMALLINT) {
    return SQL_C_CHAR;
}
