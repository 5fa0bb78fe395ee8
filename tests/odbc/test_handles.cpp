// Handles, lock and entry conventions: allocation and release of every handle kind, the statement's life
// through SQLFreeStmt, SQLCancel and SQLCloseCursor, explicit descriptors, invalid handles, and the lock:
// a second thread waits for the running call, re-entry on one thread, freeing a connection in use.
#include "odbc_api.h"
#include "odbc_guard.h"
#include "odbc_session.h"
#include "odbc_test_support.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

using Handles = DriverTest;

// A small held result, as an execution would leave it.
void holdResult(OdbcStatement& s) {
    s.result = std::make_unique<ReplyResultSet>();
    s.result->columns.resize(1);
    s.substitutedText = "SELECT A FROM T";
    s.rowCount = 5;
    s.rowPosition = 11;
    s.blockNumber = 2;
    s.lastRowsetSize = 4;
}

TEST_F(Handles, NewStatementState) {
    OdbcStatement& s = S();
    EXPECT_EQ(s.connection, &C());
    EXPECT_EQ(s.blockSize, 10u);
    EXPECT_TRUE(s.blockFetch);
    EXPECT_EQ(s.rowCount, 0);
    EXPECT_EQ(s.lastRowsetSize, 0u);
    EXPECT_EQ(s.cursorType, static_cast<uint32_t>(SQL_CURSOR_FORWARD_ONLY));
    ASSERT_NE(s.ard, nullptr);
    EXPECT_EQ(s.ard, s.implicitArd);
    EXPECT_EQ(s.apd, s.implicitApd);
    EXPECT_EQ(s.ird->kind, kDescIrd);
    EXPECT_EQ(s.ipd->kind, kDescIpd);
    EXPECT_EQ(s.ard->kind, kDescArd);
    EXPECT_EQ(s.apd->kind, kDescApd);
    EXPECT_EQ(s.ard->arraySize, 1u);
    EXPECT_EQ(s.ird->arraySize, 0u);
    EXPECT_EQ(s.ard->allocType, SQL_DESC_ALLOC_AUTO);
    ASSERT_EQ(C().statements.size(), 1u);
    EXPECT_EQ(C().statements[0], &s);
    EXPECT_EQ(E().connections.load(), 1);
    EXPECT_EQ(E().odbcVersion.load(), static_cast<uint32_t>(SQL_OV_ODBC3));
    // The implicit descriptors are live handles of their own.
    EXPECT_TRUE(isLiveHandle(s.ird, HandleKind::Descriptor));
}

TEST_F(Handles, CloseCancelAndFreeStmtOptions) {
    OdbcStatement& s = S();
    s.sqlText = "SELECT A FROM T WHERE B = ?";
    s.markers = {26};
    s.markerCount = 1;
    ASSERT_EQ(resizeDescriptorRecords(*s.ard, 2), kResizeOk);
    ASSERT_EQ(resizeDescriptorRecords(*s.apd, 1), kResizeOk);

    // SQL_UNBIND and SQL_RESET_PARAMS empty the current ARD and APD and leave the result alone.
    holdResult(s);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(s.ard->count, 0);
    EXPECT_EQ(s.apd->count, 1);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(s.apd->count, 0);
    EXPECT_NE(s.result, nullptr);
    // An unknown option changes nothing.
    EXPECT_EQ(SQLFreeStmt(stmt, 77), SQL_SUCCESS);
    EXPECT_NE(s.result, nullptr);

    // Closing, cancelling: the result and the substituted text go, the statement stays prepared.
    for (auto close :
         {+[](SQLHSTMT h) { return SQLFreeStmt(h, SQL_CLOSE); }, +[](SQLHSTMT h) { return SQLCancel(h); },
          +[](SQLHSTMT h) { return SQLCloseCursor(h); }}) {
        holdResult(s);
        EXPECT_EQ(close(stmt), SQL_SUCCESS);
        EXPECT_EQ(s.result, nullptr);
        EXPECT_FALSE(s.substitutedText.has_value());
        EXPECT_EQ(s.rowCount, -1);
        EXPECT_EQ(s.rowPosition, 0u);
        EXPECT_EQ(s.blockNumber, 0u);
        EXPECT_EQ(s.lastRowsetSize, 1u);
        EXPECT_EQ(s.sqlText, "SELECT A FROM T WHERE B = ?");
        EXPECT_EQ(s.markerCount, 1u);
        // Closing without a cursor is fine.
        EXPECT_EQ(close(stmt), SQL_SUCCESS);
    }
    EXPECT_TRUE(fake.exports().empty()) << "closing sends nothing to the server";
}

TEST_F(Handles, FreeStmtDropAndFreeHandle) {
    SQLHSTMT second = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    EXPECT_EQ(C().statements.size(), 2u);
    OdbcDescriptor* ird = static_cast<OdbcStatement*>(second)->ird;
    holdResult(*static_cast<OdbcStatement*>(second));
    EXPECT_EQ(SQLFreeStmt(second, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(C().statements.size(), 1u);
    EXPECT_FALSE(isLiveHandle(second, HandleKind::Statement));
    EXPECT_FALSE(isLiveHandle(ird, HandleKind::Descriptor));
    // A freed handle is no handle any more.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLCancel(second), SQL_INVALID_HANDLE);
}

TEST_F(Handles, InvalidHandlesAndTypes) {
    EXPECT_EQ(SQLCancel(nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFetch(dbc), SQL_INVALID_HANDLE) << "a connection is no statement";
    EXPECT_EQ(SQLDisconnect(stmt), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, env), SQL_INVALID_HANDLE);
    int foreign = 0;
    EXPECT_EQ(SQLFreeStmt(&foreign, SQL_CLOSE), SQL_INVALID_HANDLE);
    SQLHANDLE out = &foreign;
    EXPECT_EQ(SQLAllocHandle(9, dbc, &out), SQL_ERROR);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(SQLFreeHandle(9, dbc), SQL_ERROR);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, env, &out), SQL_INVALID_HANDLE);
    // No place for the handle: HY009 on the input handle.
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, nullptr), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_DBC, dbc), "HY009");
    EXPECT_TRUE(diagRows(SQL_HANDLE_STMT, stmt).empty());
}

// A guarded call looks its handle up once while no handle is freed; a call after a free looks again, and
// a handle freed inside a call is not read afterwards.
TEST_F(Handles, AGuardedCallSearchesTheHandlesOnceWhileNoneIsFreed) {
    SQLLEN rows = 0;
    uint64_t before = handleLookupCount();
    EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(handleLookupCount() - before, 1u);
    SQLHSTMT second = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    before = handleLookupCount();
    EXPECT_EQ(odbc::onStatement(stmt,
                                [&](OdbcStatement&) {
                                    // Another statement goes while this call runs: this one is looked
                                    // up again at the end, and found.
                                    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
                                    return SQL_SUCCESS_WITH_INFO;
                                }),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_GT(handleLookupCount() - before, 2u);
    EXPECT_EQ(S().diag.returnCode, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLRowCount(second, &rows), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
}

TEST_F(Handles, EndTranAndMoreResults) {
    for (SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK, 42}) {
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, completion), SQL_SUCCESS);
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env, completion), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, env, SQL_COMMIT), SQL_INVALID_HANDLE);
    post(S(), DiagId::GeneralError);
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_EQ(diagRows(SQL_HANDLE_STMT, stmt).size(), 1u) << "diagnostics untouched";
    EXPECT_EQ(SQLMoreResults(dbc), SQL_INVALID_HANDLE);
}

TEST_F(Handles, ExplicitDescriptors) {
    SQLHDESC d1 = SQL_NULL_HDESC, d2 = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &d1), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &d2), SQL_SUCCESS);
    auto* desc1 = static_cast<OdbcDescriptor*>(d1);
    EXPECT_EQ(desc1->kind, kDescArd);
    EXPECT_EQ(desc1->allocType, SQL_DESC_ALLOC_USER);
    EXPECT_EQ(desc1->arraySize, 1u);
    EXPECT_EQ(desc1->connection, &C());
    EXPECT_EQ(C().descriptors.size(), 2u);

    // A statement that uses an explicit descriptor goes back to its implicit one when it is freed.
    OdbcStatement& s = S();
    s.ard = desc1;
    s.apd = desc1;
    ASSERT_EQ(resizeDescriptorRecords(*desc1, 3), kResizeOk);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, d1), SQL_SUCCESS);
    EXPECT_EQ(s.ard, s.implicitArd);
    EXPECT_EQ(s.apd, s.implicitApd);
    EXPECT_EQ(C().descriptors.size(), 1u);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, d1), SQL_INVALID_HANDLE);

    // Dropping a statement leaves the explicit descriptor it used as it is.
    s.ard = static_cast<OdbcDescriptor*>(d2);
    ASSERT_EQ(resizeDescriptorRecords(*s.ard, 2), kResizeOk);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(static_cast<OdbcDescriptor*>(d2)->count, 2);

    // A statement's own descriptor cannot be freed on its own.
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
    OdbcDescriptor* ird = static_cast<OdbcStatement*>(other)->ird;
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ird), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_DESC, ird), "HY017");
    EXPECT_TRUE(isLiveHandle(ird, HandleKind::Descriptor));
    // Freeing the connection takes its remaining statement and explicit descriptor with it.
}

TEST_F(Handles, ReleaseOrderAndLeftovers) {
    // The environment goes last: its connections read their ODBC version through it.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_ENV, env), "HY010");
    // A connection freed with an open session, a statement and a descriptor leaves nothing behind.
    C().session = FakeSession::handle();
    C().password = "secret";
    SQLHDESC d = SQL_NULL_HDESC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &d), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(fake.stops(), 1);
    EXPECT_FALSE(isLiveHandle(stmt, HandleKind::Statement));
    EXPECT_FALSE(isLiveHandle(d, HandleKind::Descriptor));
    stmt = SQL_NULL_HSTMT;
    dbc = SQL_NULL_HDBC;
    EXPECT_EQ(E().connections.load(), 0);
}

TEST_F(Handles, ExceptionsBecomeDiagnostics) {
    EXPECT_EQ(odbc::onStatement(stmt, [](OdbcStatement&) -> SQLRETURN { throw std::bad_alloc(); }),
              SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "HY001");
    EXPECT_EQ(odbc::onStatement(stmt, [](OdbcStatement&) -> SQLRETURN { throw 42; }), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "HY000");
}

// ---- The lock -------------------------------------------------------------------------------------------

// A call that holds a statement's connection lock until told to return.
class RunningCall {
public:
    explicit RunningCall(SQLHSTMT h, std::function<void(OdbcStatement&)> atEnd = {}) {
        thread_ = std::thread([this, h, atEnd] {
            odbc::onStatement(h, [&](OdbcStatement& s) {
                {
                    std::unique_lock<std::mutex> hold(m_);
                    inside_ = true;
                    cv_.notify_all();
                    cv_.wait(hold, [&] { return released_; });
                }
                if (atEnd) atEnd(s);
                return SQL_SUCCESS;
            });
        });
        std::unique_lock<std::mutex> hold(m_);
        cv_.wait(hold, [&] { return inside_; });
    }
    void Return() {
        {
            std::lock_guard<std::mutex> hold(m_);
            released_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    ~RunningCall() {
        if (thread_.joinable()) Return();
    }

private:
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool inside_ = false, released_ = false;
};

// Waits until n threads wait for the lock (bounded, so a fault fails the test instead of hanging it).
bool waitForWaiters(OdbcLockState* lock, int n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lock->waiting.load() < n) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(Handles, SecondThreadsCancelWaitsForTheRunningCall) {
    // The running call leaves a result as it returns; a cancel that waited its turn closes it afterwards.
    RunningCall call(stmt, [](OdbcStatement& s) { holdResult(s); });
    std::atomic<SQLRETURN> cancelled{-99};
    std::thread canceller([&] { cancelled = SQLCancel(stmt); });
    ASSERT_TRUE(waitForWaiters(C().lock.get(), 1));
    EXPECT_EQ(cancelled.load(), -99) << "the cancel ran while the call was inside";
    call.Return();
    canceller.join();
    EXPECT_EQ(cancelled.load(), SQL_SUCCESS);
    EXPECT_EQ(S().result, nullptr);
    EXPECT_EQ(S().rowCount, -1);
}

TEST_F(Handles, SecondThreadsFreeHandleWaitsForTheRunningCall) {
    bool sawStatement = false;
    RunningCall call(stmt, [&](OdbcStatement& s) { sawStatement = s.connection == &C(); });
    std::atomic<SQLRETURN> freed{-99};
    std::thread freer([&] { freed = SQLFreeHandle(SQL_HANDLE_STMT, stmt); });
    ASSERT_TRUE(waitForWaiters(C().lock.get(), 1));
    EXPECT_TRUE(isLiveHandle(stmt, HandleKind::Statement));
    call.Return();
    freer.join();
    EXPECT_TRUE(sawStatement);
    EXPECT_EQ(freed.load(), SQL_SUCCESS);
    EXPECT_FALSE(isLiveHandle(stmt, HandleKind::Statement));
    stmt = SQL_NULL_HSTMT;
}

TEST_F(Handles, ACallWaitingForAFreedStatementFindsNoHandle) {
    std::atomic<SQLRETURN> closed{-99};
    std::thread closer;
    {
        RunningCall call(stmt, [&](OdbcStatement& s) {
            // While the other thread waits, this call drops the statement.
            ZSqlFreeStatement(&s, SQL_DROP);
        });
        closer = std::thread([&] { closed = SQLCloseCursor(stmt); });
        ASSERT_TRUE(waitForWaiters(C().lock.get(), 1));
    }
    closer.join();
    EXPECT_EQ(closed.load(), SQL_INVALID_HANDLE);
    stmt = SQL_NULL_HSTMT;
}

TEST_F(Handles, ACallWaitingWhileAnotherStatementIsFreedRunsOnItsOwn) {
    SQLHSTMT second = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
    std::atomic<SQLRETURN> closed{-99};
    std::thread closer;
    {
        RunningCall call(stmt,
                         [&](OdbcStatement&) { EXPECT_EQ(SQLFreeStmt(second, SQL_DROP), SQL_SUCCESS); });
        closer = std::thread([&] { closed = SQLCloseCursor(stmt); });
        ASSERT_TRUE(waitForWaiters(C().lock.get(), 1));
    }
    closer.join();
    EXPECT_EQ(closed.load(), SQL_SUCCESS) << "the statement is live";
}

TEST_F(Handles, FreeingAConnectionInUseIsRefused) {
    {
        RunningCall call(stmt);
        EXPECT_EQ(freeConnection(dbc, 20), SQL_ERROR);
        EXPECT_TRUE(isLiveHandle(dbc, HandleKind::Connection));
        EXPECT_TRUE(isLiveHandle(stmt, HandleKind::Statement));
    }
    auto rows = diagRows(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "HY010");
    EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]Function sequence error");
    // Once the call has returned the connection can be freed.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    dbc = SQL_NULL_HDBC;
    stmt = SQL_NULL_HSTMT;
}

TEST_F(Handles, LockIsReentrantOnOneThread) {
    // An implementation that calls another entry point's guard on the same thread takes the lock again.
    SQLRETURN inner = -99;
    EXPECT_EQ(odbc::onStatement(stmt,
                                [&](OdbcStatement&) {
                                    inner = odbc::onStatement(stmt, [](OdbcStatement& s) {
                                        return ZSqlFreeStatement(&s, SQL_CLOSE);
                                    });
                                    return SQL_SUCCESS;
                                }),
              SQL_SUCCESS);
    EXPECT_EQ(inner, SQL_SUCCESS);
    // And it was left as often as it was taken: another thread gets it at once.
    ZSqlLock other(&S());
    std::thread([&] {
        EXPECT_TRUE(other.acquire(false, 1000));
        other.release();
    }).join();
}

TEST(ZSqlLockTest, UnknownAndUnusableLocks) {
    ZSqlLock unknown(static_cast<const OdbcConnection*>(nullptr));
    EXPECT_FALSE(unknown.acquire(true, -1));
    auto state = std::make_shared<OdbcLockState>();
    ZSqlLock a(state);
    EXPECT_TRUE(a.acquire(true, -1));
    EXPECT_FALSE(a.acquire(true, -1)) << "already held by this guard";
    a.release();
    a.release(); // a second release does nothing
    state->usable = 0;
    ZSqlLock b(state);
    EXPECT_FALSE(b.acquire(false, 10));
}

// ---- The session seam -----------------------------------------------------------------------------------

TEST(SessionSeam, TheFakeStandsInWhileItLives) {
    EXPECT_EQ(sessionApi().exportCall, &ZdbExport);
    EXPECT_EQ(sessionApi().sessionInfo, &ZdbSessionInfoN);
    {
        FakeSession fake;
        fake.sessionItems = {{10, {"UTF-8", 4}}};
        fake.queueReply(FakeSession::successXml("done"));
        HZDB session = nullptr;
        CommsBlock block{};
        snprintf(block.host, sizeof block.host, "db.example");
        EXPECT_EQ(sessionApi().startZarn(&session, &block, "ann", "pw", 0, 0), 1);
        EXPECT_EQ(session, FakeSession::handle());
        ExportBlock b{};
        snprintf(b.function, sizeof b.function, "execsql");
        char text[] = "SELECT 1";
        b.text = text;
        b.textLength = sizeof text; // the NUL counts
        b.blockSize = 10;
        b.block = 1;
        EXPECT_EQ(sessionApi().exportCall(session, &b), 1);
        ASSERT_GT(b.dataLength, 0);
        EXPECT_NE(std::string(reinterpret_cast<char*>(b.data), b.dataLength).find("<Success>done</Success>"),
                  std::string::npos);
        free(b.data);
        char value[4];
        uint32_t number = 0;
        EXPECT_EQ(sessionApi().sessionInfo(session, 10, value, sizeof value, &number), 1);
        EXPECT_STREQ(value, "UTF");
        EXPECT_EQ(number, 4u);
        EXPECT_EQ(sessionApi().stopZarn(session, 0), 1);
        auto exports = fake.exports();
        ASSERT_EQ(exports.size(), 1u);
        EXPECT_EQ(exports[0].function, "execsql");
        EXPECT_EQ(exports[0].text, std::string("SELECT 1", 9));
        EXPECT_EQ(exports[0].blockSize, 10u);
        EXPECT_EQ(exports[0].block, 1u);
        ASSERT_EQ(fake.starts().size(), 1u);
        EXPECT_EQ(fake.starts()[0].host, "db.example");
        EXPECT_EQ(fake.starts()[0].user, "ann");
        EXPECT_EQ(fake.stops(), 1);
    }
    EXPECT_EQ(sessionApi().exportCall, &ZdbExport);
}

} // namespace
