// odbc_connect.h - helpers of connection set-up that other concerns share.
#ifndef ODBC_CONNECT_H
#define ODBC_CONNECT_H

#include "odbc_sql.h"

// 0 for a null text, the length up to the NUL for SQL_NTS, else the given length.
SQLLEN lengthOrNts(const SQLCHAR* text, SQLLEN length);

#endif // ODBC_CONNECT_H
