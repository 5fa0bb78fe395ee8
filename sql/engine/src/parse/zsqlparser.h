// The SQL parser's public face: the scanner and parser entry points the call's parser state
// (ZSQLStatementParser) drives, and the support
// functions the grammar actions (zsqlgrammar.y) call to build statement-tree nodes.
//
// One call parses one statement:
//   void* scanner = nullptr;
//   zsqllex_init_extra(parser, &scanner);      // the parser state is the scanner's extra data (may be NULL)
//   zsql_scan_string(text, scanner);           // the scanner copies the text
//   int rc = zsqlparse(&statement, scanner);   // 0 accepted, 1 rejected, 2 out of parser stack
//   zsqllex_destroy(scanner);
// On 1 and 2 exactly one message has been appended to the parser state's parse messages (through
// ZSQLStatementParser::AppendParseError), *result is left as it was, and everything the parse built has been
// freed. On 0 *result is the statement, which the caller owns.
//
// Token texts (STRINGLIT, IDENT) are heap copies made with malloc; the grammar frees them with free.
#pragma once

#include <cstdint>

#include "zsqltokens.h"

class ZSQLStatementParser;
class ZSQLStatement;
class ZSQLStmtSelect;
class ZSQLScalar;
class ZSQLChar;
class ZSQLInt;
class ZSQLFloat;
class ZSQLNumeric;
class ZSQLColumnRef;
class ZSQLFunctionRef;
class ZSQLCondition;
template <class T> class ZSQLList;
struct yy_buffer_state;
union ZSQLSTYPE;

// ---- Scanner (generated from zsqlscanner.l). ----
// 0 on success; 1 with errno EINVAL (scanner NULL) or ENOMEM.
int zsqllex_init_extra(ZSQLStatementParser* parser, void** scanner);
// Scans a copy of the NUL-terminated text.
yy_buffer_state* zsql_scan_string(const char* text, void* scanner);
// Scans a copy of n bytes (which may hold NUL bytes; the first one ends the statement).
yy_buffer_state* zsql_scan_bytes(const char* bytes, int n, void* scanner);
// Frees every buffer and the scanner object; 0.
int zsqllex_destroy(void* scanner);
ZSQLStatementParser* zsqlget_extra(void* scanner);
// The next token of the text and its value; 0 at the end. Code 256 (the error token) follows a text the
// scanner refused itself, after it has reported why.
int zsqllex(ZSQLSTYPE* value, void* scanner);

// ---- Parser (generated from zsqlgrammar.y). ----
int zsqlparse(ZSQLStatement** result, void* scanner);

// ---- Support functions of the grammar actions. ----

// Formats a scanner or parser error printf-style and appends it to the parse messages of the scanner's
// parser state; does nothing when the scanner has none.
void parseError(void* scanner, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A new list holding one name node.
ZSQLList<ZSQLChar*>* newCharList(ZSQLChar* name);
// Column references from name nodes, which are deleted: column; table.column; qualifier.table.column.
ZSQLColumnRef* newColumnRef1(ZSQLChar* column, int subfield);
ZSQLColumnRef* newColumnRef2(ZSQLChar* table, ZSQLChar* column, int subfield);
ZSQLColumnRef* newColumnRef3(ZSQLChar* qualifier, ZSQLChar* table, ZSQLChar* column, int subfield);
// A column reference named by text.
ZSQLColumnRef* newColumnRefFromName(const char* text);
// A scalar subselect that owns select.
ZSQLScalar* newLiteralSelect(ZSQLStmtSelect* select);

// Literals.
ZSQLChar* newCharLiteral(const char* text);
ZSQLChar* newEmptyCharLiteral();
// A character literal standing for SQL NULL.
ZSQLScalar* newNullLiteral();
ZSQLScalar* newBoolLiteral(bool value);
// An integer literal from the value of an INTNUM token, which carries no sign: INT32_MIN there stands
// for the digits 2147483648 (the scanner gives them only directly after a minus), which become a number
// only when that minus is the literal's sign.
ZSQLInt* newIntLiteral(int32_t value);
// True for a literal that holds those digits without a minus as its sign (then it is out of range, and
// the parser names it as the scanner names every integer beyond the range).
bool isUnsignedIntLimit(const ZSQLScalar* literal);
// True for an integer or decimal literal (the values a minus sign may stand before).
bool isNumberLiteral(const ZSQLScalar* literal);
ZSQLFloat* newFloatLiteral(double value);
// A number literal of the digits of an integer beyond 32 bits, as written (neither ZSQLInt nor ZSQLFloat).
ZSQLNumeric* newLongIntegerLiteral(const char* digits);
// A date literal in the session's date form. NULL text: a date whose null flag is set. A text that is no
// date gives NULL (nothing is left allocated).
ZSQLScalar* newDateLiteral(const char* text);

// The kernel's current date (kind 1), time (kind 2), or date, one blank and time (kind 3).
ZSQLChar* newCurrentDateTime(int kind);
// A copy of the statement timestamp of the scanner's parser state; without one the current date and time.
ZSQLChar* newCurrentTimestamp(void* scanner);

// Function references.
ZSQLFunctionRef* setFunctionArgument(ZSQLFunctionRef* function, ZSQLScalar* argument);
// COUNT([DISTINCT] argument).
ZSQLFunctionRef* newCount(ZSQLScalar* argument, bool distinct);
// VALUELIST(column, 'separator'[, count | , first, last]); the column is taken over.
ZSQLFunctionRef* newValueList(ZSQLColumnRef* column, const char* separator);
ZSQLFunctionRef* newValueList(ZSQLColumnRef* column, const char* separator, int32_t count);
ZSQLFunctionRef* newValueList(ZSQLColumnRef* column, const char* separator, int32_t first, int32_t last);

// The file of a SET OBJECT "file=" clause: a character literal holding the path (a path that begins
// with two backslashes gets "?\UNC\" inserted after them), or NULL when the path names a missing file
// inside the server's object directory (zsqlobjectfile.h). Whether any other file exists is not asked.
ZSQLChar* newFileLiteral(const char* path);

// left op (query), op 0..5 or ZSQLCMP_IN. A query without tables whose first item is a literal (or a
// quoted name) becomes the plain comparison left op literal (IN becomes =) and the query is deleted;
// otherwise a ZSQLSubselect owning left and query.
ZSQLCondition* newSubselectPredicate(ZSQLScalar* left, int32_t op, ZSQLStmtSelect* query);
