// odbc_handles.h - the records behind the environment, connection and statement handles, the table of
// live handles, and their allocation and release. The Driver Manager hands the driver a handle as an
// opaque pointer; every entry point first looks it up in the live-handle table, so a null, foreign or
// already freed handle is answered with SQL_INVALID_HANDLE and never read. Records are C++ objects owned
// by their parent (the environment counts its connections, a connection lists its statements and explicit
// descriptors, a statement owns its four implicit descriptors) and freed with it.
#ifndef ODBC_HANDLES_H
#define ODBC_HANDLES_H

#include "odbc_desc.h"
#include "odbc_diag.h"
#include "odbc_lock.h"
#include "odbc_log.h"
#include "odbc_reply.h"
#include "zarnzdb.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What SQLDescribeParam says of one parameter marker (a character value of up to 255 characters, perhaps
// NULL, unless the statement ties the marker to a column).
struct ParamDescription {
    SQLSMALLINT type = SQL_VARCHAR;
    SQLULEN size = 255;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
};

// Rows of the first block asked of the engine with block fetch on, and the fewest of every later one: while
// the application reads on, each further block asks for as many rows as it has read so far (a row array
// for at least a rowset), up to kMostBlockRows rows and about kMostBlockBytes bytes of reply, judged by
// the block before it.
inline constexpr uint32_t kBlockSize = 10;
inline constexpr uint32_t kMostBlockRows = 10240;
inline constexpr size_t kMostBlockBytes = 256 * 1024;
// How long freeing a connection waits for a call of another thread to end before it refuses.
inline constexpr int kFreeConnectionWaitMs = 10000;
// Size of each of the three texts of the server version cache.
inline constexpr int kVersionTextSize = 64;

enum class HandleKind {
    Environment = SQL_HANDLE_ENV,
    Connection = SQL_HANDLE_DBC,
    Statement = SQL_HANDLE_STMT,
    Descriptor = SQL_HANDLE_DESC
};

struct OdbcEnvironment {
    // Changed by SQLSetEnvAttr while calls on its connections may read it; below 3 gives 2.x SQLSTATEs.
    std::atomic<uint32_t> odbcVersion{SQL_OV_ODBC3};
    OdbcDiagArea diag;
    std::shared_ptr<OdbcLockState> lock = std::make_shared<OdbcLockState>();
    std::atomic<int> connections{0}; // allocated on it and not yet freed
};

// Destroys an error stack of the session layer.
struct ErrorStackDeleter {
    void operator()(CERRSTACK* stack) const { ErrStackDestroy(stack); }
};

// The server's version texts, asked once per connection.
struct OdbcVersionCache {
    std::array<std::array<char, kVersionTextSize>, 3> texts{};
};

// The descriptions of tables SQLDescribeParam read of the catalog, kept with the server's definition
// stamp they were read under (odbc_paramdesc.cpp).
struct OdbcTableDescriptions;

// The exchange a connection runs in the background for the next block of a statement's result
// (odbc_prefetch.h), on a thread of the connection's own that waits for the next request between blocks.
// The request fields and the reply are handed over under the mutex: the worker reads the request and
// writes the reply while `posted` holds; the application's thread touches them only while it does not.
struct BlockPrefetch {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread worker;                   // started by the first block asked ahead; ended with the session
    bool posted = false;                  // a request is the worker's until its reply is in
    bool stop = false;                    // the worker ends once no request is posted
    const OdbcStatement* owner = nullptr; // the statement it was asked for; null when none is outstanding
    HZDB session = nullptr;               // the request: session, the statement's text as sent, rows, block
    std::string text;
    uint32_t rows = 0;
    uint32_t block = 0;
    std::unique_ptr<EngineReply> reply; // its outcome; null when the worker had no memory for it
    BlockPrefetch() = default;
    BlockPrefetch(const BlockPrefetch&) = delete;
    BlockPrefetch& operator=(const BlockPrefetch&) = delete;
    ~BlockPrefetch();
};

struct OdbcConnection {
    OdbcEnvironment* environment = nullptr;
    HZDB session = nullptr; // set by a successful connect, null again after a disconnect
    std::unique_ptr<OdbcVersionCache> versionCache;
    std::shared_ptr<OdbcTableDescriptions> tableDescriptions; // none until a table is described
    OdbcDiagArea diag;
    std::vector<OdbcDescriptor*> descriptors; // explicitly allocated descriptors, owned
    std::vector<OdbcStatement*> statements;   // owned
    std::string dataSourceName;
    std::string server; // the host of the session; also the server name and the current catalog
    std::string user;
    std::string password; // wiped once the session has started and when the connection is freed
    // The iconv name of the session's character set, asked when the session starts; "" when the session
    // names none (statement text is then sent as the application gave it).
    std::string sessionCharset;
    uint32_t cursorNameCounter = 0;
    uint32_t accessMode = SQL_MODE_READ_WRITE;
    SQLHWND quietMode = nullptr;
    uint32_t loginTimeout = 0;
    uint32_t connectionTimeout = 0; // SQL_ATTR_CONNECTION_TIMEOUT; 0: the communication time-out alone
    uint32_t commTimeout = 30;      // seconds one exchange may take (CommTimeout), set by each connect
    // The error stack every session of the connection writes its failures on. It belongs to the
    // connection, so it outlives each session that holds its address.
    std::unique_ptr<CERRSTACK, ErrorStackDeleter> errorStack;
    // An exchange failed: the session is broken and is never called again; SQLDisconnect ends it.
    bool linkDead = false;
    bool linkTimedOut = false; // the failed exchange ran out of time (answered once as a time-out)
    std::string linkFailure;   // the session layer's cause, for 08S01
    BlockPrefetch ahead;       // the next block of a statement's result, asked for in the background
    std::shared_ptr<OdbcLockState> lock = std::make_shared<OdbcLockState>();
};

// An execution with arrays of parameters runs the statement once per parameter set (the APD's array
// size); data at execution may stop it in any set, so where it stands and what the sets gave so far are
// kept with the statement.
struct ParameterSetRun {
    SQLULEN current = 0;  // the set being run, from 0
    SQLULEN run = 0;      // sets run to their end (not ignored ones)
    SQLULEN withInfo = 0; // of those, the ones that succeeded with a warning
    SQLULEN noData = 0;   // and the ones that changed no row of an UPDATE or DELETE
    SQLLEN rows = -1;     // the row counts of the sets added up; -1 while no set changed rows
};

// What a statement's IRD records were written from (populateIrd): the result's columns and the
// application's character set at the time.
struct IrdSource {
    std::string charset;
    std::vector<ReplyColumn> columns;
};

struct OdbcStatement {
    OdbcConnection* connection = nullptr;
    OdbcDescriptor* ard = nullptr; // current ARD: the implicit one or an explicit descriptor
    OdbcDescriptor* ird = nullptr;
    OdbcDescriptor* apd = nullptr; // current APD: the implicit one or an explicit descriptor
    OdbcDescriptor* ipd = nullptr;
    OdbcDescriptor* implicitArd = nullptr;
    OdbcDescriptor* implicitApd = nullptr;
    std::optional<std::string> sqlText;         // the text given to SQLPrepare or SQLExecDirect
    std::optional<std::string> substitutedText; // the text sent, parameter literals in place of markers
    std::unique_ptr<ReplyResultSet> result;     // held for fetching
    ReplyHeadKeep replyHead;                    // the column descriptions of an earlier reply
    std::optional<IrdSource> irdSource;         // none while the IRD's records are being written
    std::optional<std::string> cursorName;
    SQLLEN rowCount = 0;             // -1 after a close; set by INSERT, UPDATE and DELETE
    bool changedNoRow = false;       // the last run was an UPDATE or DELETE that matched no row
    bool describeTried = false;      // the prepared text was sent once to learn its columns
    bool describedColumns = false;   // that gave the IRD its records
    SQLULEN rowPosition = 0;         // first row (from 1, over the whole result) of the current rowset
    bool moreBlocks = false;         // the last reply said that further blocks exist
    bool blockFetch = true;          // off for catalog results
    uint32_t blockNumber = 0;        // the block last asked for
    uint32_t blockSize = kBlockSize; // rows per block of the block last asked for
    size_t blockBytes = 0;           // bytes of the reply that brought the held block
    int32_t getDataColumn = 0;       // column of the last SQLGetData; -1 after SQLFetch
    size_t getDataOffset = 0;        // bytes of that column already returned
    SQLULEN lastRowsetSize = 0;      // ARD array size of the last SQLFetch; 1 after a close
    bool dataMarker = false;         // the statement's markers carry a SET OBJECT value
    uint32_t markerCount = 0;
    uint32_t nextParameter = 0;                  // index from 0 of the next marker to substitute
    SQLPOINTER dataAtExecValue = nullptr;        // last SQLPutData pointer of a non-character type
    std::optional<std::string> dataAtExecBuffer; // pieces given to SQLPutData for the current parameter
    SQLLEN dataAtExecLength = 0;                 // bytes in that buffer; -1 when set to NULL
    std::vector<size_t> markers;                 // offsets of the parameter markers in sqlText, in text order
    std::optional<std::vector<ParamDescription>> paramDescriptions; // learnt once for the text, when asked
    std::vector<std::pair<size_t, size_t>> literals; // [begin, end) of each literal in substitutedText
    ParameterSetRun paramSets;                       // the parameter sets of the execution under way
    uint32_t cursorType = SQL_CURSOR_FORWARD_ONLY;
    uint32_t noScan = SQL_NOSCAN_OFF;
    SQLULEN queryTimeout = 0; // SQL_ATTR_QUERY_TIMEOUT; 0: the communication time-out alone
    int keptAside = 0;        // the driver runs a text of its own while the statement's state is kept aside
    OdbcDiagArea diag;
};

// Keeps aside what a statement holds for its own executions (the text sent, its block state, its row count,
// its result) while the driver runs another text on the statement's session for itself, and puts it back
// when it goes out of scope; whatever that other text left as the result is freed then.
class StatementStateKeeper {
public:
    explicit StatementStateKeeper(OdbcStatement& statement)
        : m_statement(statement), m_substituted(std::move(statement.substitutedText)),
          m_result(std::move(statement.result)), m_rowCount(statement.rowCount),
          m_blockNumber(statement.blockNumber), m_blockSize(statement.blockSize),
          m_blockBytes(statement.blockBytes), m_blockFetch(statement.blockFetch),
          m_moreBlocks(statement.moreBlocks), m_changedNoRow(statement.changedNoRow) {
        ++statement.keptAside;
    }
    StatementStateKeeper(const StatementStateKeeper&) = delete;
    StatementStateKeeper& operator=(const StatementStateKeeper&) = delete;
    ~StatementStateKeeper() {
        OdbcStatement& s = m_statement;
        freeResultSet(s.result);
        s.result = std::move(m_result);
        s.substitutedText = std::move(m_substituted);
        s.blockNumber = m_blockNumber;
        s.blockSize = m_blockSize;
        s.blockBytes = m_blockBytes;
        s.blockFetch = m_blockFetch;
        s.moreBlocks = m_moreBlocks;
        s.changedNoRow = m_changedNoRow;
        s.rowCount = m_rowCount;
        --s.keptAside;
    }

private:
    OdbcStatement& m_statement;
    std::optional<std::string> m_substituted;
    std::unique_ptr<ReplyResultSet> m_result;
    SQLLEN m_rowCount;
    uint32_t m_blockNumber, m_blockSize;
    size_t m_blockBytes;
    bool m_blockFetch, m_moreBlocks, m_changedNoRow;
};

// ---- Live handles ---------------------------------------------------------------------------------------

// Enters a new handle in the table (throws std::bad_alloc when the heap is exhausted).
void registerHandle(const void* handle, HandleKind kind);
void unregisterHandle(const void* handle);
bool isLiveHandle(const void* handle, HandleKind kind);
// The lock state that guards a live handle (an environment's own, else its connection's); null when the
// handle is not a live handle of that kind. seenAt, when given, notes when the handle was found live.
std::shared_ptr<OdbcLockState> lockStateOf(const void* handle, HandleKind kind, uint64_t* seenAt = nullptr);
// Whether a handle found live at seenAt is live still, for a caller that holds the lock every free of the
// handle holds (or that freed it itself): at once when no handle has been freed since, else by looking it
// up, which moves seenAt on.
bool isStillLiveHandle(const void* handle, HandleKind kind, uint64_t& seenAt);
// The searches of the live-handle table so far (tests: a guarded call searches it once).
uint64_t handleLookupCount();
// The number of live handles (tests: nothing leaks).
size_t liveHandleCount();

// ---- Diagnostics by handle ------------------------------------------------------------------------------

uint32_t odbcVersionOf(const OdbcEnvironment& e);
uint32_t odbcVersionOf(const OdbcConnection& c);
uint32_t odbcVersionOf(const OdbcStatement& s);
uint32_t odbcVersionOf(const OdbcDescriptor& d);

// Posts a fixed diagnostic on a handle.
template <class Handle>
void post(Handle& h, DiagId id, SQLLEN row = SQL_NO_ROW_NUMBER, SQLINTEGER column = SQL_NO_COLUMN_NUMBER) {
    const DiagText& t = diagText(id);
    addOdbcError(odbcVersionOf(h), h.diag, t.sqlState, t.text ? t.text : "", row, column);
}
// Posts a SQLSTATE with a text of its own (an engine's message); an empty text takes the standard one.
template <class Handle>
void post(Handle& h, const char* state, std::string_view text, SQLLEN row = SQL_NO_ROW_NUMBER,
          SQLINTEGER column = SQL_NO_COLUMN_NUMBER) {
    addOdbcError(odbcVersionOf(h), h.diag, state, text, row, column);
}
// Posts a fixed diagnostic and answers SQL_ERROR.
template <class Handle> SQLRETURN fail(Handle& h, DiagId id) {
    post(h, id);
    return SQL_ERROR;
}
// The answer of an entry point whose Part is not built yet: HYC00 and SQL_ERROR, logged under its name.
template <class Handle> SQLRETURN notImplemented(Handle& h, const char* entry) {
    driverLogger().debug(entry, "Not implemented");
    return fail(h, DiagId::NotImplemented);
}

// ---- Allocation and release -----------------------------------------------------------------------------

SQLRETURN allocEnvironment(SQLHENV* out);
SQLRETURN allocConnection(OdbcEnvironment& environment, SQLHDBC* out);
SQLRETURN ZSqlAllocStmt(OdbcConnection& connection, SQLHSTMT* out);
SQLRETURN ZSqlAllocDescriptor(OdbcConnection& connection, SQLHDESC* out);
// Refuses (HY010) while the environment still has connections.
SQLRETURN freeEnvironment(OdbcEnvironment* environment);
// Takes the connection's lock within waitMs; refuses with HY010 when another thread is inside the
// connection (SQL_INVALID_HANDLE when it is not a live connection). Drops what is left (statements, explicit
// descriptors, an open session) and frees it.
SQLRETURN freeConnection(SQLHDBC connection, int waitMs = kFreeConnectionWaitMs);
// SQL_CLOSE, SQL_DROP, SQL_UNBIND, SQL_RESET_PARAMS; other options do nothing. SQL_DROP frees the record.
SQLRETURN ZSqlFreeStatement(OdbcStatement* statement, SQLUSMALLINT option);
// Frees an explicit descriptor; statements that use it go back to their implicit one.
SQLRETURN ZSqlFreeDescriptor(OdbcDescriptor* descriptor);

#endif // ODBC_HANDLES_H
