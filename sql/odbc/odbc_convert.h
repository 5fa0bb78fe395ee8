// odbc_convert.h - the conversion of reply cells into the application's C types, and what other concerns
// need of it.
#ifndef ODBC_CONVERT_H
#define ODBC_CONVERT_H

#include "odbc_sql.h"

// The C type a value of an SQL type is given in when the application asks for SQL_C_DEFAULT.
SQLSMALLINT defaultCType(SQLSMALLINT sqlType);

#endif // ODBC_CONVERT_H
