// odbc_reply.h - the engine's replies as the driver keeps them, and the calls that produce them. Every
// request to the SQL engine is one extension call (execsql for a statement block, sqlgetobject for a large
// value) through the session seam; its outcome is an EngineReply, and an execsql reply's XML is parsed into
// a ReplyResultSet that fetching, column metadata and the catalog functions read. Texts are std::string
// throughout, so no name, key or value is ever cut to a field size.
#ifndef ODBC_REPLY_H
#define ODBC_REPLY_H

#include "odbc_sql.h"
#include "zarnzdb.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    int32_t result = 0;                  // the call's own result (negative: the session failed)
    int32_t status = 0;                  // the record's status when not 0, else the call's result
    std::string message;                 // the record's message
    std::optional<std::string> data;     // the record's output data; none when the call returned none
    std::unique_ptr<LargeObject> object; // a successful sqlgetobject only
};

struct ReplyCell {
    int32_t id = 0;
    bool isNull = false;
    std::string encoding;                // empty when the value is plain text
    std::optional<std::string> fetchKey; // the value is not inline and is fetched by this key
    std::optional<std::string> data;     // the value's bytes; none until known
    // The P paragraphs the value came in. Only the first is kept, and only as the value (in data) when
    // the cell has no text of its own: further paragraphs are not part of the value.
    uint32_t partCount = 0;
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

// The text of cell i of a row (a cell the engine sent without text holds the empty text); none for a null
// cell and for a cell past the row's end.
std::optional<std::string> replyCellText(const ReplyRow& row, size_t i);
// Gives a cell a value: the text, or the decimal text of a number (the form the engine sends numbers in).
void setReplyCellText(ReplyCell& cell, std::string_view text);
void setReplyCellInt(ReplyCell& cell, int32_t n);

// The outcome of parsing one reply.
struct ParseStatus {
    int32_t status = 1;                 // 1: success; else a Fault's faultCode or expat's error code
    bool fault = false;                 // the reply was a Fault (a failure whatever its code)
    std::string faultSource;            // a Fault's faultSource
    std::string faultContext;           // a Fault's faultContext
    std::optional<std::string> message; // a Fault's or a Success's text, or expat's error text (UTF-8)

    bool succeeded() const { return status == 1 && !fault; }
};

// What a statement keeps of the last reply whose column descriptions could be kept: the reply's bytes up to
// the end of them, where they begin, and the columns they gave. A statement run again mostly gets the same
// descriptions back, and a reply that starts with exactly these bytes is read without reading them again.
// The longest head of a reply a statement keeps: a result of very many columns is read whole each time
// rather than held twice.
inline constexpr size_t kMostKeptReplyHead = 64 * 1024;
struct ReplyHeadKeep {
    std::string head;        // the reply up to the end tag of its ResultSetMetaData element
    size_t columnsBegin = 0; // where its first ColumnMetaData tag begins
    std::vector<ReplyColumn> columns;
};

// Parses an execsql reply (UTF-8 XML) into result, or into a new result set when result holds none. A
// result handed in with columns already defined (a catalog result) keeps exactly those columns and takes
// only the reply's rows. Texts stay UTF-8. Throws std::bad_alloc when the heap is exhausted. With keep (and
// no result handed in), a reply that starts with the kept bytes takes the kept columns instead of reading
// their descriptions again, and a reply whose descriptions can be kept is kept; the result is the same.
ParseStatus parseXml(const char* data, size_t length, std::unique_ptr<ReplyResultSet>& result,
                     ReplyHeadKeep* keep = nullptr);
// The same through expat for every reply. parseXml reads the plain replies the engine writes without expat
// and leaves the rest to this; both give the same result and status for any reply.
ParseStatus parseXmlExpat(const char* data, size_t length, std::unique_ptr<ReplyResultSet>& result);

// One extension call through the session seam: the request as filled, its outcome as an EngineReply (the
// record's status, or the call's result when the record has none; its message; its data; for a successful
// sqlgetobject the object). The blocks the call returned are freed.
std::unique_ptr<EngineReply> callEngine(HZDB session, ExportBlock& request);
// An execsql call: the text (sent with its NUL), rows per block (-1: all rows) and block number.
std::unique_ptr<EngineReply> engineExecSql(HZDB session, const std::string& text, int32_t blockSize,
                                           uint32_t block);

// Runs the statement's substituted text and keeps its result (the next block with block fetch on). The text
// goes to the engine in the session's character set. A result the statement already holds (a catalog
// result built from a column definition) takes the reply's rows; an INSERT, UPDATE or DELETE sets the
// statement's row count and leaves no result. Failures are posted on the statement.
SQLRETURN ZSqlExecute(OdbcStatement& statement);
// The rows per block of a statement's first block: a block of ten, or the application's rowset up to a
// bound when its row array is larger.
void sizeFirstBlock(OdbcStatement& statement);
// Frees the held result and asks for the next block: as many rows as were read before it (a rowset at
// least), within bounds of rows and of the reply's bytes, in a size that keeps the engine's numbering
// of blocks.
SQLRETURN fetchNextBlock(OdbcStatement& statement);
// Fetches one large value by its fetch key on the statement's session. Odd status: the object is in the
// reply's object (its data as the engine sent it: UTF-8 for a LONG VARCHAR). Even status: the reason is
// the reply's message. Posts nothing.
std::unique_ptr<EngineReply> engineGetObject(OdbcStatement& statement, const std::string& fetchKey);

#endif // ODBC_REPLY_H
