// odbc_sql.h - the ODBC headers as every driver file includes them: the unixODBC declarations of the
// ODBC 3.51 functions, types and constants (SQLLEN and SQLULEN 64-bit on this platform), nothing more.
// The driver uses these headers for their types only: it never links the Driver Manager (libodbc), so
// that every ODBC name inside the driver library binds to the driver's own definition.
#ifndef ODBC_SQL_H
#define ODBC_SQL_H

#include <sql.h>
#include <sqlext.h>

#endif // ODBC_SQL_H
