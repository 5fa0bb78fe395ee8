// odbc_params.h - statement text and parameters: where a statement's parameter markers are, and how a
// bound value becomes the SQL literal written in place of its marker. The engine has no parameter
// protocol, so every execution sends the statement text anew with each marker replaced by a literal;
// values are written in two stages (the bound C value rendered into text, then that text written as a
// literal of the parameter's SQL type), and the finished text is read back the way the engine's scanner
// reads it, so that no value can ever change the statement around it.
#ifndef ODBC_PARAMS_H
#define ODBC_PARAMS_H

#include "odbc_diag.h"
#include "odbc_sql.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct OdbcStatement;

// Writes a second quote character before every quote character of text, so that each stands for one
// inside a literal quoted with it ('O''Brien').
void doubleQuoteChar(std::string& text, char quote);

// The parameter markers of a statement text: the offsets of its question marks outside strings and
// comments, and whether they carry the value of a SET OBJECT statement (a marker inside the first
// parentheses after a SET OBJECT found within the first 255 characters).
struct MarkerScan {
    std::vector<size_t> markers;
    bool dataMarker = false;
};
MarkerScan scanMarkers(std::string_view text);
// Scans the statement's SQL text into its marker list, marker count and data marker flag.
void scanParameterMarkers(OdbcStatement& statement);

// The text of a fixed-size C value (an integer, a float, a date or a time) as stage one renders it.
std::string formatCValue(SQLSMALLINT cType, const void* value);

// Stage one: appends the bound value (C type, pointer, length or SQL_NTS) rendered as text, when the pair
// of C type and SQL type is accepted; otherwise returns the diagnostic.
std::optional<DiagId> parameterToLiteral(SQLSMALLINT cType, const void* value, SQLLEN length,
                                         SQLSMALLINT sqlType, std::string& text);

// Stage two: appends the literal of a value text for the parameter's SQL type (the bare word NULL for a
// null value of any type); otherwise returns the diagnostic and appends nothing. A text ending in a
// backslash is written by its bytes in the session's character set (sessionCharset; empty: the
// application's), #X'...', which no later quote of the statement can extend.
std::optional<DiagId> writeLiteral(SQLSMALLINT sqlType, bool isNull, std::string_view value, bool dataMarker,
                                   std::string& out, const std::string& sessionCharset = std::string());

// Appends a text the application gave (a table name, say) to a statement text the driver builds, as one
// plain string literal (quoted as stage two quotes a character value, without the exact form), and records
// where the literal stands;
// false, appending nothing, when the text cannot be a literal (it holds a NUL character).
bool appendStringLiteral(std::string& text, std::string_view value,
                         std::vector<std::pair<size_t, size_t>>& literals);

// True when each literal [begin, end) written into text is, read as the engine will read the text sent
// for the statement (in the session's character set), exactly one string (a quoted literal) or stands
// outside every string and comment (a bare one), so that the value reads back as written and cannot
// change the text around it.
bool literalsStand(const OdbcStatement& statement, std::string_view text,
                   const std::vector<std::pair<size_t, size_t>>& literals);

// Both stages for one bound value: the literal, or the diagnostic of the stage that refused it.
struct RenderedParameter {
    std::optional<std::string> literal;
    DiagId diag = DiagId::GeneralError;
};
RenderedParameter renderParameter(SQLSMALLINT cType, const void* value, SQLLEN length, SQLSMALLINT sqlType,
                                  bool dataMarker, const std::string& sessionCharset = std::string());

// Writes the statement's substituted text from its SQL text and the bound parameters, continuing after a
// stop for data at execution: 0 when the text is complete, SQL_NEED_DATA when a parameter's value is to
// come through SQLPutData, SQL_ERROR with the diagnostics posted.
SQLRETURN substituteParameters(OdbcStatement& statement);

#endif // ODBC_PARAMS_H
