// odbc_reply.h - the engine's replies as the driver keeps them, and the calls that produce them. Every
// request to the SQL engine is one extension call (execsql for a statement block, sqlgetobject for a large
// value) through the session seam; its outcome is an EngineReply, and an execsql reply's XML is parsed into
// a ReplyResultSet that fetching, column metadata and the catalog functions read. Texts are std::string
// throughout, so no name, key or value is ever cut to a field size.
#ifndef ODBC_REPLY_H
#define ODBC_REPLY_H

#include "odbc_sql.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct OdbcStatement;

// One large value fetched with sqlgetobject.
struct LargeObject {
    std::string data;     // the object's bytes
    std::string kind;     // "LONG VARCHAR", "LONG VARBINARY" or empty
    std::string encoding; // the character set the engine names for a text object
};

// The outcome of one extension call.
struct EngineReply {
    int32_t status = 0;                  // the record's status when not 0, else the call's result
    std::string message;                 // the record's message
    std::optional<std::string> data;     // the record's output data; none when the call returned none
    std::unique_ptr<LargeObject> object; // a successful sqlgetobject only
};

// One paragraph of a value.
struct ReplyPart {
    std::string data;
};

struct ReplyCell {
    int32_t id = 0;
    bool isNull = false;
    std::string encoding;                // empty when the value is plain text
    std::optional<std::string> fetchKey; // the value is not inline and is fetched by this key
    std::optional<std::string> data;     // the value's bytes; none until known
    std::vector<ReplyPart> parts;
};

struct ReplyRow {
    int32_t rowNumber = 0;
    int32_t recordNumber = 0;
    int32_t partNumber = 0;
    std::vector<ReplyCell> cells; // cell i belongs to column i
};

struct ReplyColumn {
    std::string tableName;
    std::string columnName;
    std::string columnLabel;
    std::string columnType; // the engine's type name
    int32_t precision = 0;
    int32_t id = 0;
    int32_t sqlType = 0; // the ODBC type code of the column type
    int32_t maxLength = 0;
    bool nullable = false;
};

struct ReplyResultSet {
    std::string statementType; // "SELECT", "INSERT", "UPDATE", "DELETE" or as the engine names it
    int32_t rowCount = 0;      // -1 once metadata has been seen, then its rowCount attribute
    int32_t columnCount = 0;
    std::vector<ReplyColumn> columns;
    std::vector<ReplyRow> rows;
};

// Frees a result set (null is ignored).
void freeResultSet(std::unique_ptr<ReplyResultSet>& result);

// Runs the statement's substituted text and keeps its result (the next block with block fetch on).
SQLRETURN ZSqlExecute(OdbcStatement& statement);
// Frees the held result and asks for the next block.
SQLRETURN fetchNextBlock(OdbcStatement& statement);
// Fetches one large value by its fetch key on the statement's session.
std::unique_ptr<EngineReply> engineGetObject(OdbcStatement& statement, const std::string& fetchKey);

#endif // ODBC_REPLY_H
