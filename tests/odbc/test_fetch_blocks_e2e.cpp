// How many requests a long fetch costs, through the real unixODBC Driver Manager against a real zdbsd:
// 10,000 rows read with SQLFetch and SQLGetData, with bound row arrays, and by pyodbc (Debian's, under
// /usr/bin/python3) with fetchall and fetchmany. Every row must arrive once and in order, and the driver
// must ask the engine for them in a few growing blocks, not in 1,000 blocks of ten. The requests are
// counted in the driver's own log (ZSQL_LOGLEVEL 5 writes one "ZSqlExecute: Enter" line per execsql
// request), read between the start and the end of each way of reading.
#include "odbc_e2e_connected.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 10000;
// At most this many requests for the 10,000 rows: blocks of ten took 1,000.
constexpr size_t kMostRequests = 20;
constexpr char kQuery[] = "SELECT NUM, NAME FROM BIG";

SQLCHAR* sql(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

// One record with kRows parts (NUM 1.., NAME "row n"): a SELECT of the part fields gives one row per part.
std::string writeFixture(const std::string& dir) {
    const std::string path = dir + "/big.fixture";
    std::ofstream f(path);
    f << "base BIG\nfield ID INTEGER mandatory\nfield NUM INTEGER part\nfield NAME PHRASE part\nrecord\nID: "
         "1\n";
    for (int i = 1; i <= kRows; ++i)
        f << "part\nNUM: " << i << "\nNAME: row " << i << "\n";
    return f.good() ? path : std::string();
}

// The execsql requests the driver logged from byte `from` of its log on, and of them the blocks a fetch took
// as the driver had asked for them ahead, while the application read the block before; `from` moves to
// the log's end.
struct Logged {
    size_t requests = 0;
    size_t takenAhead = 0;
};
Logged requestsLogged(const std::string& log, std::streamoff& from) {
    std::ifstream f(log);
    f.seekg(from);
    Logged n;
    std::string line;
    while (std::getline(f, line)) {
        if (line.find("ZSqlExecute: Enter") != std::string::npos) ++n.requests;
        if (line.find("taken as asked for ahead") != std::string::npos) ++n.takenAhead;
    }
    f.clear();
    f.seekg(0, std::ios::end);
    from = f.tellg();
    return n;
}

// Waits up to 30 seconds for a byte on a FIFO the driver writes to (the driver's test gate); false when none
// came.
bool awaitByte(const std::string& fifo) {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    const bool got = poll(&p, 1, 30000) == 1 && read(fd, &byte, 1) == 1;
    close(fd);
    return got;
}

// Writes a byte to a FIFO the driver reads (blocks until the driver opens it).
bool sendByte(const std::string& fifo) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const char byte = 1;
    const bool sent = write(fd, &byte, 1) == 1;
    close(fd);
    return sent;
}

class FetchBlocksE2e : public OdbcConnectedTest {
protected:
    static void SetUpTestSuite() {
        dir_ = new e2e::ScopedDir("zarnodbcblocks");
        const std::string big = writeFixture(dir_->path);
        ASSERT_FALSE(big.empty());
        odbc_ = new OdbcE2eEnv;
        ASSERT_TRUE(odbc_->Start({big}));
        odbc_->Apply();
        // Read when the Driver Manager loads the driver, at the first connection.
        log_ = dir_->path + "/driver.log";
        setenv("ZSQL_LOGLEVEL", "5", 1);
        setenv("ZSQL_LOGFILE", log_.c_str(), 1);
        // The driver's gate for the block asked ahead, idle while no file "hold" is in it.
        gate_ = dir_->path + "/gate";
        mkdir(gate_.c_str(), 0700);
        for (const char* fifo : {"held", "go", "waiting"})
            mkfifo((gate_ + "/" + fifo).c_str(), 0600);
        setenv("ZARN_TEST_PREFETCH_GATE", gate_.c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete odbc_;
        delete dir_;
    }
    void SetUp() override {
        OdbcConnectedTest::SetUp();
        requestsLogged(log_, logAt_);
    }
    // The requests since the last call; every block after the first must have been taken as asked for
    // ahead, while the application read the block before it.
    size_t Requests() {
        const Logged n = requestsLogged(log_, logAt_);
        EXPECT_EQ(n.takenAhead + 1, n.requests) << "every block after the first travelled while the one "
                                                   "before was read";
        return n.requests;
    }

    // Reads the whole result with bound arrays of `array` rows; the rows must come in order.
    void ReadByArrays(SQLULEN array) {
        std::vector<int32_t> num(array);
        std::vector<SQLLEN> ind(array);
        SQLULEN fetched = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)array, 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindCol(stmt, 1, SQL_C_SLONG, num.data(), 0, ind.data())));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(kQuery), SQL_NTS))) << diag(SQL_HANDLE_STMT, stmt);
        int next = 1;
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag(SQL_HANDLE_STMT, stmt);
            ASSERT_GE(fetched, 1u);
            for (SQLULEN i = 0; i < fetched; ++i, ++next)
                ASSERT_EQ(num[i], next);
        }
        EXPECT_EQ(next, kRows + 1);
        SQLCloseCursor(stmt);
    }

    static OdbcE2eEnv* odbc_;
    static e2e::ScopedDir* dir_;
    static std::string log_;
    static std::string gate_;
    std::streamoff logAt_ = 0;
};

OdbcE2eEnv* FetchBlocksE2e::odbc_ = nullptr;
e2e::ScopedDir* FetchBlocksE2e::dir_ = nullptr;
std::string FetchBlocksE2e::log_;
std::string FetchBlocksE2e::gate_;

TEST_F(FetchBlocksE2e, SQLGetDataRowByRow) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(kQuery), SQL_NTS))) << diag(SQL_HANDLE_STMT, stmt);
    int next = 1;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag(SQL_HANDLE_STMT, stmt);
        int32_t num = 0;
        char name[32] = "";
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &num, 0, &ind), SQL_SUCCESS);
        ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
        ASSERT_EQ(num, next);
        ASSERT_EQ(std::string(name), "row " + std::to_string(next));
        ++next;
    }
    EXPECT_EQ(next, kRows + 1);
    SQLCloseCursor(stmt);
    const size_t requests = Requests();
    EXPECT_GE(requests, 2u);
    EXPECT_LE(requests, kMostRequests);
    std::printf("SQLFetch + SQLGetData: %zu requests for %d rows\n", requests, kRows);
}

TEST_F(FetchBlocksE2e, BoundRowArrays) {
    for (SQLULEN array : {SQLULEN{100}, SQLULEN{7}, SQLULEN{4000}}) {
        ReadByArrays(array);
        const size_t requests = Requests();
        EXPECT_GE(requests, 2u) << array;
        EXPECT_LE(requests, kMostRequests) << array;
        std::printf("row arrays of %lu: %zu requests for %d rows\n", static_cast<unsigned long>(array),
                    requests, kRows);
    }
}

TEST_F(FetchBlocksE2e, PyodbcFetchallAndFetchmany) {
    // pyodbc reads each row with SQLFetch and SQLGetData; fetchmany(n) fetches n rows at a time.
    const char* scripts[] = {
        "import os, pyodbc, sys\n"
        "c = pyodbc.connect(os.environ['ZARN_TEST_CONNECTION']).cursor()\n"
        "rows = c.execute('SELECT NUM, NAME FROM BIG').fetchall()\n"
        "want = [(i, 'row %d' % i) for i in range(1, 10001)]\n"
        "sys.exit(0 if [tuple(r) for r in rows] == want else 1)\n",
        "import os, pyodbc, sys\n"
        "c = pyodbc.connect(os.environ['ZARN_TEST_CONNECTION']).cursor()\n"
        "c.execute('SELECT NUM, NAME FROM BIG')\n"
        "got = []\n"
        "while True:\n"
        "    part = c.fetchmany(250)\n"
        "    if not part: break\n"
        "    got.extend(tuple(r) for r in part)\n"
        "sys.exit(0 if got == [(i, 'row %d' % i) for i in range(1, 10001)] else 1)\n",
    };
    for (const char* script : scripts) {
        std::vector<std::string> env = odbc_->Env();
        env.push_back(std::string("ZARN_TEST_CONNECTION=DSN=") + OdbcE2eEnv::kDsn +
                      ";UID=" + OdbcE2eEnv::kAdmin + ";PWD=" + OdbcE2eEnv::kPassword);
        env.push_back("ZSQL_LOGLEVEL=5");
        env.push_back("ZSQL_LOGFILE=" + log_);
        ASSERT_EQ(e2e::RunProgram({"/usr/bin/python3", "-c", script}, env), 0) << script;
        const size_t requests = Requests();
        EXPECT_GE(requests, 2u) << script;
        EXPECT_LE(requests, kMostRequests) << script;
        std::printf("pyodbc: %zu requests for %d rows\n", requests, kRows);
    }
}

TEST_F(FetchBlocksE2e, ABlockTooLargeForTheServersBudgetIsAskedForSmaller) {
    // Rows of some 1,000 bytes from a server whose reply budget lets a reply have 512 KiB: the first block
    // a row array of 2,000 asks for (1,024 rows) is refused as too large and asked for again in smaller
    // blocks; every row still comes, once and in order.
    constexpr int kWideRows = 3000;
    const std::string path = dir_->path + "/wide.fixture";
    {
        std::ofstream f(path);
        f << "base WIDE\nfield ID INTEGER mandatory\nfield NUM INTEGER part\nfield NAME PHRASE "
             "part\nrecord\nID: "
             "1\n";
        for (int i = 1; i <= kWideRows; ++i)
            f << "part\nNUM: " << i << "\nNAME: " << std::string(1000, static_cast<char>('a' + i % 26))
              << "\n";
        ASSERT_TRUE(f.good());
    }
    OdbcE2eEnv small;
    ASSERT_TRUE(small.Start({path}, "", {"--reply-budget", "2M"}));
    SQLHENV env2 = SQL_NULL_HENV;
    SQLHDBC dbc2 = SQL_NULL_HDBC;
    SQLHSTMT stmt2 = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env2), SQL_SUCCESS);
    SQLSetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env2, &dbc2), SQL_SUCCESS);
    const std::string connect = "DRIVER={" + OdbcE2eEnv::DriverPath() +
                                "};Server=127.0.0.1;Service=" + small.Service() +
                                ";UID=" + OdbcE2eEnv::kAdmin + ";PWD=" + OdbcE2eEnv::kPassword;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc2, nullptr, sql(connect.c_str()), SQL_NTS, nullptr, 0,
                                               nullptr, SQL_DRIVER_NOPROMPT)))
        << diag(SQL_HANDLE_DBC, dbc2);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc2, &stmt2), SQL_SUCCESS);
    constexpr SQLULEN kArray = 2000;
    std::vector<int32_t> num(kArray);
    std::vector<SQLLEN> ind(kArray);
    SQLULEN fetched = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt2, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kArray, 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt2, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLBindCol(stmt2, 1, SQL_C_SLONG, num.data(), 0, ind.data())));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt2, sql("SELECT NUM, NAME FROM WIDE"), SQL_NTS)))
        << diag(SQL_HANDLE_STMT, stmt2);
    int next = 1;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt2)) != SQL_NO_DATA) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag(SQL_HANDLE_STMT, stmt2);
        for (SQLULEN i = 0; i < fetched; ++i, ++next)
            ASSERT_EQ(num[i], next);
    }
    EXPECT_EQ(next, kWideRows + 1);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt2);
    SQLDisconnect(dbc2);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc2);
    SQLFreeHandle(SQL_HANDLE_ENV, env2);
    std::ifstream log(log_);
    std::stringstream all;
    all << log.rdbuf();
    EXPECT_NE(all.str().find("too large, asking for"), std::string::npos) << "the refusal was met";
}

TEST_F(FetchBlocksE2e, AnUpdateOnTheSameConnectionWaitsForTheBlockAskedAheadWhichIsAskedForAgain) {
    // Block 2 of a SELECT is held by the driver's gate once its reply is in; meanwhile another statement
    // of the connection UPDATEs the table. The UPDATE waits for the exchange, the held reply (the rows
    // before the change) is thrown away, and the SELECT asks for block 2 again: it reads the changed rows
    // from row 11 on, as a fetch asked for in its turn does.
    constexpr int kHeldRows = 60;
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLExecDirect(stmt, sql("CREATE TABLE HELD (NUM INTEGER, NAME VARCHAR(20))"), SQL_NTS)))
        << diag(SQL_HANDLE_STMT, stmt);
    for (int i = 1; i <= kHeldRows; ++i) {
        const std::string insert =
            "INSERT INTO HELD VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(insert.c_str()), SQL_NTS)))
            << diag(SQL_HANDLE_STMT, stmt);
    }
    const std::string hold = gate_ + "/hold";
    std::ofstream(hold).put('1');
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql("SELECT NUM, NAME FROM HELD ORDER BY NUM"), SQL_NTS)))
        << diag(SQL_HANDLE_STMT, stmt);
    ASSERT_TRUE(awaitByte(gate_ + "/held")) << "block 2 was asked for ahead and is held";
    SQLHSTMT update = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &update), SQL_SUCCESS);
    SQLRETURN updated = SQL_ERROR;
    std::thread writer(
        [&] { updated = SQLExecDirect(update, sql("UPDATE HELD SET NAME = 'changed'"), SQL_NTS); });
    const bool waited = awaitByte(gate_ + "/waiting");
    std::remove(hold.c_str());
    EXPECT_TRUE(waited) << "the UPDATE waited for the exchange asked ahead";
    ASSERT_TRUE(sendByte(gate_ + "/go"));
    writer.join();
    EXPECT_TRUE(SQL_SUCCEEDED(updated)) << diag(SQL_HANDLE_STMT, update);
    SQLFreeHandle(SQL_HANDLE_STMT, update);
    int next = 1;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag(SQL_HANDLE_STMT, stmt);
        int32_t num = 0;
        char name[32] = "";
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &num, 0, &ind), SQL_SUCCESS);
        ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
        EXPECT_EQ(num, next);
        EXPECT_EQ(std::string(name), next <= 10 ? "row " + std::to_string(next) : std::string("changed"))
            << "row " << next;
        ++next;
    }
    EXPECT_EQ(next, kHeldRows + 1);
    SQLCloseCursor(stmt);
    std::ifstream log(log_);
    std::stringstream all;
    all << log.rdbuf();
    EXPECT_NE(all.str().find("Block 2 asked for ahead is not used"), std::string::npos);
    SQLExecDirect(stmt, sql("DROP TABLE HELD"), SQL_NTS);
}

} // namespace
