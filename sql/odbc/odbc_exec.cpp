// Engine calls: the execsql and sqlgetobject requests through the session seam, ZSqlExecute, which runs a
// statement's text and keeps its result, and fetchNextBlock, which replaces the held block by the next,
// asking for more rows a block while the application reads on.
#include "odbc_charset.h"
#include "odbc_handles.h"
#include "odbc_link.h"
#include "odbc_prefetch.h"
#include "odbc_reply.h"
#include "odbc_session.h"
#include "zsqlfaultcodes.h"
#include "zsqltypes.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <strings.h>

namespace {

constexpr char kExecSql[] = "execsql";
constexpr char kGetObject[] = "sqlgetobject";
constexpr char kFetchKeyFormat[] = "FETCHKEY=";
// The statement status of a reply with further rows for the next block number.
constexpr int32_t kStatusMoreBlocks = 3;
// The fault code of a value refused as longer than its column allows (the kernel's code for a value too
// long for its field, which the engine's own refusal carries too).
constexpr int32_t kFaultValueTooLong = 726;
// The kernel's code for a value that is no time (h:mm[:ss]); a date that is none is kZSQLFaultDate.
constexpr int32_t kFaultNoTime = 724;
// The fault codes of the kernel's integrity rules, which the engine's refusal carries: a mandatory field
// left empty, a value a unique field or the key holds already, a reference to a value no record holds,
// and a value other records still refer to.
constexpr int32_t kIntegrityFaults[] = {714, 716, 736, 738};
// The kernel's code for memory that cannot be had, with which the server refuses a request or a reply that
// would pass its memory budgets at the moment: the same call may pass later.
constexpr int32_t kStatusNoMemory = 422;
// The server's refusal of a reply larger than it may send (or of a request larger than it may take).
constexpr int32_t kStatusTooLarge = 404;
// The most rows a first block asks for to fill an application's row array: nothing tells yet how long
// the rows are.
constexpr uint32_t kMostFirstBlockRows = 1024;
// The refusal a program may act on by trying the statement again: the busy time-out (the kernel's busy
// code: another writer held the write lock longer than the time-out, and the statement changed nothing).
// It is 40001, the standard state of a statement the database refused to run beside others and that
// may simply run again; HYT00 stays the driver's own deadline, after which the connection is closed
// and the statement may have been made.
constexpr int32_t kFaultBusy = 516;
constexpr char kBusyState[] = "40001";
// A commit whose sync to the disk failed: whether the statement's changes are kept is unknown (the home
// takes no change until it is opened again, from what is on the disk). The standard's statement completion
// unknown, 40003, tells it from a refusal that changed nothing.
constexpr int32_t kFaultCompletionUnknown = 524;
// Room for the text of a refusal the session layer keeps.
constexpr int16_t kRefusalRoom = 256;

// Posts the refusal of a statement that may simply be tried again under its own SQLSTATE; false for any
// other code.
bool postRetryable(OdbcStatement& s, int32_t code, const std::string& text) {
    if (code != kFaultBusy) return false;
    post(s, kBusyState,
         text.empty() ? std::string() : standardMessage(kBusyState) + std::string(": ") + text);
    return true;
}
// Posts the answer of a statement whose completion is unknown under its SQLSTATE; false for any other code.
bool postCompletionUnknown(OdbcStatement& s, int32_t code, const std::string& text) {
    if (code != kFaultCompletionUnknown) return false;
    post(s, "40003", text.empty() ? std::string() : standardMessage("40003") + std::string(": ") + text);
    return true;
}
// The kinds of object an sqlgetobject reply names in its text.
constexpr char kTextKind[] = "TEXT\n";
constexpr size_t kTextKindLength = 5;
constexpr char kStringKind[] = "STRING\n";
constexpr size_t kStringKindLength = 7;

void setFunction(ExportBlock& b, const char* name) {
    static_assert(sizeof kExecSql <= sizeof b.function && sizeof kGetObject <= sizeof b.function);
    memcpy(b.function, name, strlen(name) + 1);
}

// The leading decimal number of a text; 0 without digits.
SQLLEN leadingCount(const std::string& text) {
    const char* p = text.c_str();
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (n < (1LL << 53)) n = n * 10 + (*p - '0');
    return static_cast<SQLLEN>(negative ? -n : n);
}

bool changesRows(const std::string& statementType) {
    return strcasecmp(statementType.c_str(), "INSERT") == 0 ||
           strcasecmp(statementType.c_str(), "UPDATE") == 0 ||
           strcasecmp(statementType.c_str(), "DELETE") == 0;
}

} // namespace

std::unique_ptr<EngineReply> callEngine(HZDB session, ExportBlock& b) {
    const uint8_t* sentData = b.data;
    const char* sentText = b.text;
    const int32_t result = sessionApi().exportCall(session, &b);
    // The call replaces the data and text pointers by heap blocks of the reply when it has any; they are
    // the caller's to free, the request's own pointers never.
    struct Returned {
        uint8_t* data;
        char* text;
        ~Returned() {
            free(data);
            free(text);
        }
    } returned{b.data != sentData ? b.data : nullptr, b.text != sentText ? b.text : nullptr};

    auto reply = std::make_unique<EngineReply>();
    reply->result = result;
    reply->status = b.status != 0 ? static_cast<int32_t>(b.status) : result;
    reply->message.assign(b.message, strnlen(b.message, sizeof b.message));
    std::string_view kind;
    if (returned.text != nullptr && b.textLength > 0) kind = std::string_view(returned.text, b.textLength);
    std::optional<std::string> data;
    if (returned.data != nullptr && b.dataLength > 0)
        data.emplace(reinterpret_cast<const char*>(returned.data), static_cast<size_t>(b.dataLength));

    if (strcasecmp(b.function, kGetObject) == 0 && (reply->status & 1) != 0) {
        reply->object = std::make_unique<LargeObject>();
        if (data) reply->object->data = std::move(*data);
        if (kind.size() >= kTextKindLength && strncasecmp(kind.data(), kTextKind, kTextKindLength) == 0) {
            reply->object->kind = zsqlType(ZSQLTypeId::LongVarchar).sqlName;
            reply->object->encoding.assign(kind.substr(kTextKindLength));
        } else if (kind.size() >= kStringKindLength &&
                   strncasecmp(kind.data(), kStringKind, kStringKindLength) == 0) {
            reply->object->kind = zsqlType(ZSQLTypeId::LongVarbinary).sqlName;
        }
    } else {
        reply->data = std::move(data);
    }
    return reply;
}

std::unique_ptr<EngineReply> engineExecSql(HZDB session, const std::string& text, int32_t blockSize,
                                           uint32_t block) {
    ExportBlock b;
    memset(&b, 0, sizeof b);
    setFunction(b, kExecSql);
    b.text = const_cast<char*>(text.c_str());
    b.textLength = static_cast<int32_t>(text.size() + 1); // the NUL counts
    b.blockSize = static_cast<uint32_t>(blockSize);
    b.zdb_options = ZDB_EXPORT_OPTIONS;
    b.block = block;
    return callEngine(session, b);
}

std::unique_ptr<EngineReply> engineGetObject(OdbcStatement& s, const std::string& fetchKey) {
    OdbcConnection& c = *s.connection;
    if (c.linkDead) return nullptr;
    armSession(c, s.queryTimeout);
    if (c.linkDead) return nullptr; // a block asked for ahead found the link broken
    // The key goes back whole, as the engine wrote it.
    std::string text = kFetchKeyFormat + fetchKey + "\n";
    ExportBlock b;
    memset(&b, 0, sizeof b);
    setFunction(b, kGetObject);
    b.text = text.data();
    b.textLength = static_cast<int32_t>(text.size() + 1);
    b.blockSize = 1;
    b.zdb_options = ZDB_EXPORT_OPTIONS;
    b.block = 0;
    std::unique_ptr<EngineReply> reply = callEngine(c.session, b);
    if (noteSessionResult(c, reply->result)) return nullptr;
    return reply;
}

namespace {

// A reply that is no reply of the engine's (no document where a successful call must carry one, or more
// columns than an application can be told of): nothing more that comes over this link can be trusted.
SQLRETURN failGarbledReply(OdbcStatement& s, OdbcConnection& c, std::string why) {
    c.linkDead = true;
    c.linkTimedOut = false;
    c.linkFailure = "the server's reply could not be read (" + std::move(why) + ")";
    odbcLog("ZSqlExecute", "The link is dead: %s", c.linkFailure.c_str());
    s.moreBlocks = false;
    freeResultSet(s.result);
    return failDeadLink(s, c, DiagId::TimeoutExpired);
}

// Skips blanks, line ends and "--" comments from i on.
size_t skipLayout(std::string_view text, size_t i) {
    for (;;) {
        while (i < text.size() && isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (text.compare(i, 2, "--") != 0) return i;
        i = text.find('\n', i);
        if (i == std::string_view::npos) return text.size();
    }
}

// True when the word (any case) stands at i, followed by no letter, digit or underscore; i moves past it.
bool takeWord(std::string_view text, size_t& i, std::string_view word) {
    if (text.size() - i < word.size() || strncasecmp(text.data() + i, word.data(), word.size()) != 0)
        return false;
    const size_t end = i + word.size();
    if (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        return false;
    i = end;
    return true;
}

// GET OBJECT = 'key': the engine answers it with the value alone, no result set, so the driver has nothing
// to give the application; a large value comes through the column that holds it (SQLGetData fetches it
// by its key).
bool isGetObject(std::string_view text) {
    size_t i = skipLayout(text, 0);
    if (!takeWord(text, i, "GET")) return false;
    i = skipLayout(text, i);
    return takeWord(text, i, "OBJECT");
}

// The most rows per block, at least 1 and at most `most`, that divide `before`: the engine counts blocks of
// one size from the result's first row, so the block that starts after `before` rows can only be asked
// for in a size that divides it.
uint32_t blockRowsDividing(uint64_t before, uint32_t most) {
    if (most <= 1) return 1;
    if (before == 0) return most;
    for (uint32_t rows = most; rows > 1; --rows)
        if (before % rows == 0) return rows;
    return 1;
}

// Asks for block `block` of `rows` rows, which starts after `before` rows of the result, and keeps both
// for the rows' numbering.
std::unique_ptr<EngineReply> askBlock(OdbcStatement& s, const std::string& sent, uint32_t rows,
                                      uint64_t before) {
    s.blockSize = rows;
    s.blockNumber = static_cast<uint32_t>(before / rows + 1);
    return engineExecSql(s.connection->session, sent, static_cast<int32_t>(rows), s.blockNumber);
}

// The block a fetch past the held one asks for: its rows and the block number before it. Every block
// before it was full (the engine said more rows follow), so it starts after block number x block size
// rows. It asks for as many rows as were read so far, so that the blocks double while the application
// reads on, and a rowset at least; within the most rows a block may have, and the bytes the last block's
// rows let expect.
struct BlockShape {
    uint32_t rows;
    uint32_t numberBefore;
};
BlockShape nextBlockShape(const OdbcStatement& s, size_t heldRows) {
    const uint64_t before = static_cast<uint64_t>(s.blockNumber) * s.blockSize;
    uint64_t want = std::max<uint64_t>({before, s.ard->arraySize, kBlockSize});
    want = std::min<uint64_t>(want, kMostBlockRows);
    if (heldRows > 0 && s.blockBytes > 0) {
        const uint64_t perRow = (s.blockBytes + heldRows - 1) / heldRows;
        want = std::min<uint64_t>(want, std::max<uint64_t>(kMostBlockBytes / perRow, kBlockSize));
    }
    uint32_t rows = blockRowsDividing(before, static_cast<uint32_t>(want));
    if (before / rows >= static_cast<uint64_t>(INT32_MAX)) rows = s.blockSize; // a block number fits
    return {rows, static_cast<uint32_t>(before / rows)};
}

// ZSqlExecute's work, between its routine log lines. A fetch of the next block (nextBlock) takes the reply
// asked for ahead when it is that very block's.
SQLRETURN executeStatement(OdbcStatement& s, bool nextBlock) {
    OdbcConnection& c = *s.connection;
    if (c.linkDead) {
        // Nothing more goes to a server whose link failed; the result held is gone with it.
        freeResultSet(s.result);
        s.moreBlocks = false;
        return failDeadLink(s, c, DiagId::TimeoutExpired);
    }
    static const std::string kNoText;
    const std::string& text = s.substitutedText ? *s.substitutedText : s.sqlText ? *s.sqlText : kNoText;
    if (isGetObject(text)) return fail(s, DiagId::GetObjectStatement);
    // The text goes as it is when the session reads it so (plain ASCII, most often), else converted.
    std::string converted;
    const bool asItIs = sessionTextIsApplicationText(text, s.connection->sessionCharset);
    if (!asItIs && !applicationToSession(text, s.connection->sessionCharset, converted)) {
        // The standard text, and which character of the statement the session's set cannot hold.
        const std::string place = untranslatablePlace(text, s.connection->sessionCharset);
        if (place.empty())
            post(s, DiagId::UntranslatableText);
        else
            post(s, "HY000", std::string(diagText(DiagId::UntranslatableText).text) + ": " + place + ".");
        return SQL_ERROR;
    }
    const std::string& sent = asItIs ? text : converted;

    std::unique_ptr<EngineReply> reply;
    if (nextBlock && s.blockFetch) reply = takeAhead(s, sent, s.blockSize, s.blockNumber + 1);
    armSession(c, s.queryTimeout);
    if (!reply && c.linkDead) {
        // A block asked for ahead found the link broken while it was thrown away.
        freeResultSet(s.result);
        s.moreBlocks = false;
        return failDeadLink(s, c, DiagId::TimeoutExpired);
    }
    if (s.blockFetch && s.blockNumber > 0)
        driverLogger().info("ZSqlExecute", "Block %d of the statement: %s", s.blockNumber + 1, text.c_str());
    else
        driverLogger().info("ZSqlExecute", "Statement: %s", text.c_str());
    if (s.blockFetch) {
        ++s.blockNumber;
        if (!reply)
            reply =
                engineExecSql(s.connection->session, sent, static_cast<int32_t>(s.blockSize), s.blockNumber);
        // A block larger than a first one that the server refuses as too large (its rows were longer than
        // the rows before them) is asked for again in smaller blocks.
        while (reply->result >= 0 && reply->status == kStatusTooLarge &&
               (!reply->data || reply->data->empty()) && s.blockSize > kBlockSize) {
            const uint64_t before = static_cast<uint64_t>(s.blockNumber - 1) * s.blockSize;
            const uint32_t smaller = blockRowsDividing(before, std::max(kBlockSize, s.blockSize / 8));
            if (smaller >= s.blockSize) break;
            odbcLog("ZSqlExecute", "Block of %u rows too large, asking for %u", s.blockSize, smaller);
            reply = askBlock(s, sent, smaller, before);
        }
    } else {
        reply = engineExecSql(s.connection->session, sent, -1, 0);
    }
    s.moreBlocks = reply->status == kStatusMoreBlocks;
    s.blockBytes = reply->data ? reply->data->size() : 0;
    s.changedNoRow = false;

    SQLRETURN rc = SQL_SUCCESS;
    if (noteSessionResult(c, reply->result)) {
        // The exchange failed (lost connection, garbled frame, deadline passed): the session is broken.
        s.moreBlocks = false;
        freeResultSet(s.result);
        rc = failDeadLink(s, c, DiagId::TimeoutExpired);
    } else if ((!reply->data || reply->data->empty()) && (reply->status & 1) != 0) {
        // A successful execsql always answers a document.
        rc = failGarbledReply(s, c, "no document");
    } else if (!reply->data || reply->data->empty()) {
        // A call the server refused before the engine ran, with its reason: in the reply's items, or, when
        // the server refused the request before reading it (its frame did not fit the server's budget), as
        // the text of the reply's code, which the session layer keeps. A refusal for memory the server has
        // not got now is the memory error the application may try again after; any other is final. A
        // failed execution holds no result.
        std::string message = reply->message;
        if (message.empty() && reply->status > 0) {
            char text[kRefusalRoom] = "";
            sessionApi().message(c.session, static_cast<uint32_t>(reply->status), text, sizeof text - 1);
            message.assign(text, strnlen(text, sizeof text));
        }
        if (message.empty())
            post(s, DiagId::UnknownError);
        else if (reply->status == kStatusNoMemory)
            post(s, "HY001",
                 std::string(diagText(DiagId::MemoryAllocation).text) + ": " + replyToApplication(message));
        else if (!postRetryable(s, reply->status, replyToApplication(message)) &&
                 !postCompletionUnknown(s, reply->status, replyToApplication(message)))
            post(s, "HY000", replyToApplication(message));
        freeResultSet(s.result);
        rc = SQL_ERROR;
    } else {
        ParseStatus status = parseXml(reply->data->data(), reply->data->size(), s.result, &s.replyHead);
        if (status.succeeded() && s.result) {
            if (changesRows(s.result->statementType)) {
                const ReplyResultSet& r = *s.result;
                if (!r.rows.empty() && !r.rows.front().cells.empty() && r.rows.front().cells.front().data)
                    s.rowCount = leadingCount(*r.rows.front().cells.front().data);
                s.changedNoRow = s.rowCount == 0 && strcasecmp(r.statementType.c_str(), "INSERT") != 0;
                freeResultSet(s.result);
            } else if (s.result->columns.size() > static_cast<size_t>(SHRT_MAX)) {
                // A column count is an SQLSMALLINT everywhere an application learns it.
                rc = failGarbledReply(s, c,
                                      std::to_string(s.result->columns.size()) + " columns, more than " +
                                          std::to_string(SHRT_MAX));
            } else if (s.result->columnCount != static_cast<int32_t>(s.result->columns.size())) {
                s.result->columnCount = static_cast<int32_t>(s.result->columns.size());
            }
        } else if (!status.fault && status.status != 1) {
            // Not a document at all: what came over the link cannot be trusted, nor anything after it.
            c.linkDead = true;
            c.linkTimedOut = false;
            c.linkFailure = "the server's reply could not be read (" +
                            (status.message ? replyToApplication(*status.message) : std::string()) + ")";
            s.moreBlocks = false;
            freeResultSet(s.result);
            rc = failDeadLink(s, c, DiagId::TimeoutExpired);
        } else {
            // The fault's text; the standard text when there is none. A value too long for
            // its column is the standard string truncation, which nothing stored.
            std::string text = status.message ? replyToApplication(*status.message) : std::string();
            const auto& integrity = kIntegrityFaults;
            if (status.fault && status.status == kFaultValueTooLong)
                post(s, "22001", text.empty() ? text : "String data, right-truncated: " + text);
            else if (status.fault && status.status == kZSQLFaultSubselectRows)
                post(s, "21000", text.empty() ? text : "Cardinality violation: " + text);
            else if (status.fault && status.status == kZSQLFaultNumericRange)
                post(s, "22003", text.empty() ? text : "Numeric value out of range: " + text);
            else if (status.fault && (status.status == kZSQLFaultDate || status.status == kFaultNoTime))
                post(s, "22007", text.empty() ? text : "Invalid datetime format: " + text);
            else if (status.fault && std::find(std::begin(integrity), std::end(integrity), status.status) !=
                                         std::end(integrity))
                post(s, "23000", text.empty() ? text : "Integrity constraint violation: " + text);
            else if (!status.fault || (!postRetryable(s, status.status, text) &&
                                       !postCompletionUnknown(s, status.status, text)))
                post(s, "HY000", text);
            freeResultSet(s.result);
            rc = SQL_ERROR;
        }
    }
    // The application reads on past this block: the next one travels while it reads this one. Not for a
    // text the driver runs for itself while the statement's own state is kept aside.
    if (rc == SQL_SUCCESS && s.blockFetch && s.moreBlocks && s.result && s.keptAside == 0 && !c.linkDead) {
        const BlockShape next = nextBlockShape(s, s.result->rows.size());
        askAhead(s, sent, next.rows, next.numberBefore + 1);
    }
    return rc;
}

} // namespace

SQLRETURN ZSqlExecute(OdbcStatement& s) {
    return logged({"ZSqlExecute", LogFrame::Both}, [&] { return executeStatement(s, false); });
}

void sizeFirstBlock(OdbcStatement& s) {
    s.blockSize = std::clamp(static_cast<uint32_t>(std::min<SQLULEN>(s.ard->arraySize, kMostFirstBlockRows)),
                             kBlockSize, kMostFirstBlockRows);
}

SQLRETURN fetchNextBlock(OdbcStatement& s) {
    const size_t heldRows = s.result ? s.result->rows.size() : 0;
    if (s.blockFetch && s.blockNumber > 0) {
        const BlockShape next = nextBlockShape(s, heldRows);
        s.blockSize = next.rows;
        s.blockNumber = next.numberBefore;
    }
    freeResultSet(s.result);
    return logged({"ZSqlExecute", LogFrame::Both}, [&] { return executeStatement(s, true); });
}
