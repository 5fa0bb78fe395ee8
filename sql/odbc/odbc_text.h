// odbc_text.h - the one routine that copies a text into an application's buffer. Every text result of
// the driver goes through it, so the truncation rules are the same everywhere: the full length of the
// text is reported (when the application gave a length pointer), at most buffer length - 1 bytes and a NUL
// are written (nothing when the buffer is null or its length is below 1), and the copy counts as cut when
// a buffer was given and the text's length is the buffer length or more. Nothing is ever written past the
// buffer length the application gave.
#ifndef ODBC_TEXT_H
#define ODBC_TEXT_H

#include "odbc_sql.h"

#include <string_view>

// SQLSMALLINT buffer length and length (most text results). A full length above 32767 is reported as
// 32767: it cannot be told in the application's length, and the copy is cut in any case. Returns true
// when the copy was cut.
bool copyStringOut(SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT* length, std::string_view text);
// SQLINTEGER buffer length and length (descriptor fields, connection attributes).
bool copyStringOutInt(SQLPOINTER buffer, SQLINTEGER bufferLength, SQLINTEGER* length, std::string_view text);

#endif // ODBC_TEXT_H
