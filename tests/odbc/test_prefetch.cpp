// The next block asked for ahead, on the fake session: a fetch takes the block the driver asked for while
// the application read the one before, and gets exactly the rows and requests a driver that asks in turn
// gets; anything else that uses the session waits for the exchange and makes the statement ask again;
// freeing or disconnecting while it runs waits for it; a failed exchange is answered as in the foreground.
#include "odbc_prefetch.h"
#include "odbc_test_support.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;
const std::vector<FakeSession::Column> kIdName = {{"ID", "INTEGER"}, {"NAME", "VARCHAR"}};
constexpr char kQuery[] = "SELECT ID, NAME FROM T1";

// A table of `rows` rows served by the engine's rule (block B of R rows holds rows (B-1)R+1 to BR, status
// 3 while rows follow); an UPDATE makes every name carry the next version. Runs on whatever thread asks.
struct TableServer {
    int rows = 0;
    int version = 0;
    std::mutex mutex;
    std::vector<FakeSession::Export> asked; // the SELECT blocks, in order

    FakeSession::Reply operator()(const FakeSession::Export& e) {
        std::lock_guard<std::mutex> hold(mutex);
        FakeSession::Reply r;
        if (e.text.rfind("UPDATE", 0) == 0) {
            ++version;
            r.data = FakeSession::rowCountXml("UPDATE", rows);
            return r;
        }
        asked.push_back(e);
        const int64_t first = (static_cast<int64_t>(e.block) - 1) * e.blockSize + 1;
        const int64_t last = std::min<int64_t>(first + e.blockSize - 1, rows);
        Rows held;
        for (int64_t i = first; i <= last; ++i)
            held.push_back({std::to_string(i), "v" + std::to_string(version)});
        r.status = last < rows ? 3 : 1;
        r.data = FakeSession::resultSetXml("SELECT", kIdName, held);
        return r;
    }
};

// Holds the exchange of one block number on its way (once), until released; tells when it is held.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t block = 0; // 0: holds nothing
    bool held = false, open = false;

    void pass(const FakeSession::Export& e) {
        std::unique_lock<std::mutex> hold(mutex);
        if (block == 0 || e.block != block || e.text.rfind("SELECT", 0) != 0) return;
        block = 0;
        held = true;
        changed.notify_all();
        changed.wait(hold, [this] { return open; });
    }
    void waitHeld() {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [this] { return held; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(mutex);
        open = true;
        changed.notify_all();
    }
};

class Prefetch : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        C().session = FakeSession::handle(); // as after a connect
        fake.responder = [this](const FakeSession::Export& e) { return server(e); };
        fake.onExport = [this](const FakeSession::Export& e) { gate.pass(e); };
    }
    void TearDown() override {
        setPrefetch(true);
        DriverTest::TearDown();
    }
    // Reads the rest of the statement's rows one SQLFetch at a time, as "id:name".
    std::vector<std::string> ReadAll(SQLHSTMT h) {
        std::vector<std::string> rows;
        int32_t id = 0;
        char name[32] = "";
        SQLLEN idLength = 0, nameLength = 0;
        EXPECT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &idLength), SQL_SUCCESS);
        EXPECT_EQ(SQLBindCol(h, 2, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
        SQLRETURN rc;
        while ((rc = SQLFetch(h)) == SQL_SUCCESS)
            rows.push_back(std::to_string(id) + ":" + name);
        EXPECT_EQ(rc, SQL_NO_DATA) << firstState(SQL_HANDLE_STMT, h);
        return rows;
    }
    // Waits until a use of the session is waiting for the exchange asked ahead. A driver whose other calls
    // do not wait never gets there: the test then fails instead of hanging.
    static void waitForWaiter(uint64_t before) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (prefetchCounts().waited == before) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "no use of the session waited for the exchange asked ahead";
                return;
            }
            std::this_thread::yield();
        }
    }
    TableServer server;
    Gate gate;
};

TEST_F(Prefetch, EveryBlockAfterTheFirstIsTakenAsAskedAheadWithTheSameRowsAndRequests) {
    enum Way { Bound, GetData, Array, ArrayAfterExecute };
    struct Case {
        int rows;
        Way way;
        SQLULEN array;
    };
    const Case cases[] = {{10000, Bound, 1},
                          {3000, GetData, 1},
                          {10000, Array, 7},
                          {5000, Array, 333},
                          {4000, ArrayAfterExecute, 250},
                          {10, Bound, 1},
                          {1000, Array, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rows " + std::to_string(c.rows) + ", way " + std::to_string(c.way));
        std::vector<std::string> rows[2];
        std::vector<std::pair<uint32_t, uint32_t>> blocks[2];
        PrefetchCounts counts[2];
        for (int ahead = 0; ahead < 2; ++ahead) {
            setPrefetch(ahead == 1);
            {
                std::lock_guard<std::mutex> hold(server.mutex);
                server.rows = c.rows;
                server.asked.clear();
            }
            const PrefetchCounts before = prefetchCounts();
            std::vector<int32_t> ids(c.array);
            SQLULEN fetched = 0;
            ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
            ASSERT_EQ(
                SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(c.way == Array ? c.array : 1), 0),
                SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
            if (c.way != GetData) {
                ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, ids.data(), 0, nullptr), SQL_SUCCESS);
            }
            ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
            if (c.way == ArrayAfterExecute) {
                ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)c.array, 0), SQL_SUCCESS);
            }
            SQLRETURN rc;
            while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
                if (c.way == GetData) {
                    int32_t id = 0;
                    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
                    rows[ahead].push_back(std::to_string(id));
                } else {
                    for (SQLULEN i = 0; i < fetched; ++i)
                        rows[ahead].push_back(std::to_string(ids[i]));
                }
            }
            ASSERT_EQ(rc, SQL_NO_DATA);
            ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
            const PrefetchCounts after = prefetchCounts();
            counts[ahead] = {after.asked - before.asked, after.taken - before.taken,
                             after.discarded - before.discarded, after.waited - before.waited};
            std::lock_guard<std::mutex> hold(server.mutex);
            for (const FakeSession::Export& e : server.asked)
                blocks[ahead].emplace_back(e.block, e.blockSize);
        }
        ASSERT_EQ(rows[1], rows[0]) << "the same rows in the same order";
        ASSERT_EQ(rows[0].size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(counts[0].asked, 0u);
        // Every block after the first is taken as it was asked for ahead; no block is asked twice.
        const size_t blockCount = blocks[0].size();
        EXPECT_EQ(counts[1].asked, blockCount - 1);
        EXPECT_EQ(counts[1].taken, blockCount - 1);
        EXPECT_EQ(counts[1].discarded, 0u);
        EXPECT_EQ(blocks[1], blocks[0]) << "the same blocks in the same sizes";
    }
}

TEST_F(Prefetch, AnotherUseOfTheSessionWaitsForTheBlockAskedAheadAndTheBlockIsAskedAgain) {
    // Block 2 is held on its way back while something else uses the session: that use waits for it, and
    // the statement then asks for block 2 again and reads what a fetch in its own turn would read.
    enum Other { UpdateOnAnother, SelectOnAnother, ReexecuteSame, CloseSame, GetInfo };
    const Other others[] = {UpdateOnAnother, SelectOnAnother, ReexecuteSame, CloseSame, GetInfo};
    for (Other other : others) {
        SCOPED_TRACE("other use " + std::to_string(other));
        {
            std::lock_guard<std::mutex> hold(server.mutex);
            server.rows = 25;
            server.version = 0;
            server.asked.clear();
        }
        {
            std::lock_guard<std::mutex> hold(gate.mutex);
            gate.block = 2;
            gate.held = gate.open = false;
        }
        ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
        gate.waitHeld();
        const size_t exportsHeld = fake.exports().size();
        const uint64_t waitedBefore = prefetchCounts().waited;
        SQLHSTMT second = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
        std::thread use([&] {
            switch (other) {
            case UpdateOnAnother:
                EXPECT_EQ(SQLExecDirect(second, (SQLCHAR*)"UPDATE T1 SET NAME = 'x'", SQL_NTS), SQL_SUCCESS);
                break;
            case SelectOnAnother:
                EXPECT_EQ(SQLExecDirect(second, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
                break;
            case ReexecuteSame:
                EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
                EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
                break;
            case CloseSame:
                EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
                break;
            case GetInfo: {
                char version[64] = "";
                EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_VER, version, sizeof version, nullptr), SQL_SUCCESS);
                break;
            }
            }
        });
        waitForWaiter(waitedBefore);
        // It waits: nothing more went to the session while block 2 is on its way.
        EXPECT_EQ(fake.exports().size(), exportsHeld);
        gate.release();
        use.join();
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
        if (other == CloseSame) {
            EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
            continue;
        }
        const std::vector<std::string> rows = ReadAll(stmt);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        std::vector<std::string> expected;
        const std::string later = other == UpdateOnAnother ? "v1" : "v0";
        for (int i = 1; i <= 25; ++i)
            expected.push_back(std::to_string(i) + ":" + (i <= 10 ? "v0" : later));
        EXPECT_EQ(rows, expected);
        std::lock_guard<std::mutex> hold(server.mutex);
        size_t block2 = 0;
        for (const FakeSession::Export& e : server.asked)
            if (e.text == std::string(kQuery) + '\0' && e.block == 2 && e.blockSize == 10) ++block2;
        // Block 2 asked ahead, thrown away and asked for again (and once more by the other statement when
        // it ran the same text, which it threw away when it was freed).
        EXPECT_EQ(block2, other == SelectOnAnother ? 3u : 2u);
    }
}

TEST_F(Prefetch, FreeingOrDisconnectingWhileABlockIsOnItsWayWaitsForIt) {
    enum Ending { FreeStatement, Disconnect, FreeConnection };
    for (Ending ending : {FreeStatement, Disconnect, FreeConnection}) {
        SCOPED_TRACE("ending " + std::to_string(ending));
        if (dbc == SQL_NULL_HDBC) {
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        }
        C().session = FakeSession::handle();
        if (stmt == SQL_NULL_HSTMT) {
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        }
        {
            std::lock_guard<std::mutex> hold(server.mutex);
            server.rows = 100;
        }
        {
            std::lock_guard<std::mutex> hold(gate.mutex);
            gate.block = 2;
            gate.held = gate.open = false;
        }
        const int stops = fake.stops();
        ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
        gate.waitHeld();
        const uint64_t waitedBefore = prefetchCounts().waited;
        std::thread end([&] {
            if (ending == FreeStatement) {
                EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
            }
            if (ending == Disconnect) {
                EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
            }
            if (ending == FreeConnection) {
                EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
            }
        });
        waitForWaiter(waitedBefore);
        EXPECT_EQ(fake.stops(), stops) << "the session stays while the exchange runs";
        gate.release();
        end.join();
        stmt = SQL_NULL_HSTMT;
        if (ending != FreeStatement) {
            EXPECT_EQ(fake.stops(), stops + 1);
        }
        if (ending == FreeConnection) dbc = SQL_NULL_HDBC;
    }
}

TEST_F(Prefetch, AFailedExchangeAskedAheadIsAnsweredAsInTheForeground) {
    // The link breaks under block 2: the fetch that takes it, or the other statement whose call throws
    // it away, finds the link dead (08S01), and nothing more goes to the session.
    for (bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "thrown away");
        C().linkDead = false;
        fake.responder = [this](const FakeSession::Export& e) {
            if (e.block == 2) {
                FakeSession::Reply broken;
                broken.result = -1;
                broken.status = 0;
                return broken;
            }
            return server(e);
        };
        {
            std::lock_guard<std::mutex> hold(server.mutex);
            server.rows = 30;
        }
        const size_t exports = fake.exports().size();
        ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
        int32_t id = 0;
        ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
        for (int n = 1; n <= 10; ++n)
            ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        SQLHSTMT failing = stmt, second = SQL_NULL_HSTMT;
        if (taken) {
            EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
        } else {
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &second), SQL_SUCCESS);
            EXPECT_EQ(SQLExecDirect(second, (SQLCHAR*)kQuery, SQL_NTS), SQL_ERROR);
            failing = second;
        }
        EXPECT_EQ(firstState(SQL_HANDLE_STMT, failing), "08S01");
        EXPECT_EQ(fake.exports().size(), exports + 2) << "block 1, block 2 that failed, and nothing more";
        EXPECT_TRUE(C().linkDead);
        if (second != SQL_NULL_HSTMT) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, second), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
    }
}

} // namespace
