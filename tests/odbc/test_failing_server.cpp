// The driver under a server that fails, through the real unixODBC Driver Manager: a scripted peer on a free
// loopback port answers the login and then closes, sends a frame whose length is a lie, sends a frame that
// holds no readable reply, or drips its reply one byte at a time; a listener with a full accept queue never
// completes the handshake of a connect; a real zdbsd is killed during a fetch.
// Each time the call fails in bounded time with a clear SQLSTATE, the connection reads as dead, later calls
// fail at once, disconnecting works, and a new connection to a healthy server in the same process works.
// Row-wise parameter arrays at an odd bind offset run against the healthy server.
#include "odbc_e2e_connected.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace peer;
using Clock = std::chrono::steady_clock;

SQLCHAR* sql(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

// The reply out-values of an extension call: words, data, text, block, status, message.
Bytes ExportReply(const Bytes& data) {
    Bytes out = U32s({0, 0, 0});
    Long(out, data);
    Long(out, "");
    U32(out, 1);
    U32(out, 1);
    Str(out, "");
    return Reply(1007, 1, "", out);
}

// The reply out-values of an extension call whose data item announces more bytes than its frame holds.
Bytes ExportReplyOverrunning(const Bytes& data) {
    Bytes out = U32s({0, 0, 0});
    U32(out, static_cast<uint32_t>(data.size() + 1000));
    out += data;
    return Reply(1007, 1, "", out);
}

// A result of n columns and no rows.
Bytes ManyColumns(int n) {
    Bytes xml = "<ResultSet><ResultSetMetaData columnCount=\"" + std::to_string(n) +
                "\" rowCount=\"0\" statementType=\"SELECT\">";
    for (int i = 0; i < n; ++i)
        xml += "<ColumnMetaData columnName=\"C\" columnType=\"INTEGER\"/>";
    return xml + "</ResultSetMetaData><ResultSetData></ResultSetData></ResultSet>";
}

// What a connect asks of the server: the login, then the session's character set (answered "none").
std::vector<Step> AfterLogin(std::vector<Step> rest) {
    std::vector<Step> script = {Ok(110), Answer(Reply(818, 2))};
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}

class FailingServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        odbc_ = new OdbcE2eEnv;
        ASSERT_TRUE(odbc_->Start({"t1.fixture"}));
        odbc_->Apply();
    }
    static void TearDownTestSuite() { delete odbc_; }
    void SetUp() override {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0)));
    }
    void TearDown() override { SQLFreeHandle(SQL_HANDLE_ENV, env); }

    // A connection to a server on the loopback port service.
    SQLRETURN ConnectTo(SQLHDBC& dbc, const std::string& service, const std::string& extra = "") {
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        const std::string in = std::string("DRIVER={") + OdbcE2eEnv::kDriver +
                               "};SERVER=127.0.0.1;SERVICE=" + service + ";UID=" + OdbcE2eEnv::kAdmin +
                               ";PWD=" + OdbcE2eEnv::kPassword + ";" + extra;
        return SQLDriverConnect(dbc, nullptr, sql(in.c_str()), SQL_NTS, nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT);
    }
    static SQLUINTEGER Dead(SQLHDBC dbc) {
        SQLUINTEGER dead = 99;
        EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
        return dead;
    }
    // What "at once" means on a busy machine: far less than a deadline (30 s by default) that a call
    // waiting on the dead link would run into.
    static constexpr std::chrono::seconds kAtOnce{10};
    // After a failure: the connection is dead, the next call fails at once with 08S01, and disconnecting
    // and freeing work.
    static void ExpectDeadAndReleasable(SQLHDBC dbc, SQLHSTMT stmt) {
        EXPECT_EQ(Dead(dbc), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
        SQLFreeStmt(stmt, SQL_CLOSE);
        const auto begun = Clock::now();
        EXPECT_EQ(SQLExecDirect(stmt, sql("SELECT ID FROM T1"), SQL_NTS), SQL_ERROR);
        EXPECT_LT(Clock::now() - begun, kAtOnce);
        EXPECT_EQ(OdbcDiag(SQL_HANDLE_STMT, stmt).substr(0, 5), "08S01");
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        // Nothing waits on a dead link, not even the logoff.
        const auto closing = Clock::now();
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        EXPECT_LT(Clock::now() - closing, kAtOnce);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    }
    // A healthy server still serves this process.
    void ExpectHealthyServerWorks() {
        SQLHDBC dbc = nullptr;
        ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(dbc, odbc_->Service()))) << OdbcDiag(SQL_HANDLE_DBC, dbc);
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql("SELECT ID FROM T1 ORDER BY ID"), SQL_NTS)))
            << OdbcDiag(SQL_HANDLE_STMT, stmt);
        SQLINTEGER id = 0;
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(id, 7);
        EXPECT_EQ(Dead(dbc), static_cast<SQLUINTEGER>(SQL_CD_FALSE));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }

    SQLHENV env = nullptr;
    static OdbcE2eEnv* odbc_;
};
OdbcE2eEnv* FailingServer::odbc_ = nullptr;

TEST_F(FailingServer, BrokenRepliesAnswerClearStatesInBoundedTime) {
    Bytes lyingLength;
    U32(lyingLength, 1000);
    lyingLength += "T\xef\x03";
    Bytes hugeLength;
    U32(hugeLength, 0xFFFFFFF0u);
    struct Case {
        const char* what;
        std::vector<Step> script;
        std::string extra;    // more of the connection string
        SQLULEN queryTimeout; // 0: none
        const char* state;    // the SQLSTATE of the failed call
        const char* cause;    // a text its message holds
        int seconds;          // the call ends within this many seconds
    };
    // Bounds far above what a busy machine needs and far below what the fault costs: a failure noticed
    // only at the deadline (CommTimeout, 30 s by default), a deadline never kept (a drip of 60 s and more).
    constexpr int kQuick = 15, kDripped = 40;
    const Case cases[] = {
        {"closed after the login", AfterLogin({HangUp()}), "", 0, "08S01", "the server closed the connection",
         kQuick},
        {"frame longer than what follows", AfterLogin({SendRaw(lyingLength, true, true)}), "", 0, "08S01",
         "the server closed the connection", kQuick},
        {"frame length beyond any reply", AfterLogin({SendRaw(hugeLength)}), "", 0, "08S01", "Invalid Packet",
         kQuick},
        {"frame holding no reply", AfterLogin({Answer("\x01garbage")}), "", 0, "08S01",
         "the server's reply could not be read", kQuick},
        {"frame holding no document", AfterLogin({Answer(ExportReply("<ResultSet><Row></ResultSet>"))}), "",
         0, "08S01", "the server's reply could not be read (mismatched tag)", kQuick},
        // Replies whose frame is whole but whose items are not what a reply holds.
        {"data item longer than its frame", AfterLogin({Answer(ExportReplyOverrunning("<Success/>"))}), "", 0,
         "08S01", "Invalid message block", kQuick},
        {"successful call without a document", AfterLogin({Answer(ExportReply(""))}), "", 0, "08S01",
         "the server's reply could not be read (no document)", kQuick},
        {"more columns than SQLSMALLINT holds", AfterLogin({Answer(ExportReply(ManyColumns(100000)))}), "", 0,
         "08S01", "100000 columns, more than 32767", kQuick},
        {"reply dripped past CommTimeout", AfterLogin({DripAnswer(ExportReply(Bytes(200, 'x')), 300)}),
         "CommTimeout=10", 0, "HYT00", "Timeout expired", kDripped},
        {"reply dripped past the query time-out", AfterLogin({DripAnswer(ExportReply(Bytes(200, 'x')), 300)}),
         "", 5, "HYT00", "Timeout expired", kDripped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(c.script);
        SQLHDBC dbc = nullptr;
        ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(dbc, peer.service(), c.extra))) << OdbcDiag(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ(Dead(dbc), static_cast<SQLUINTEGER>(SQL_CD_FALSE));
        SQLHSTMT stmt = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        if (c.queryTimeout > 0) {
            ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)c.queryTimeout, 0),
                      SQL_SUCCESS);
        }
        const auto begun = Clock::now();
        EXPECT_EQ(SQLExecDirect(stmt, sql("SELECT ID FROM T1"), SQL_NTS), SQL_ERROR);
        EXPECT_LT(Clock::now() - begun, std::chrono::seconds(c.seconds));
        const std::string why = OdbcDiag(SQL_HANDLE_STMT, stmt);
        EXPECT_EQ(why.substr(0, 5), c.state) << why;
        EXPECT_NE(why.find(c.cause), std::string::npos) << why;
        ExpectDeadAndReleasable(dbc, stmt);
        ExpectHealthyServerWorks();
    }
}

// A result document of the named columns (their type text alone) and rows; a cell of none is null.
Bytes ResultXml(const std::vector<std::string>& columns,
                const std::vector<std::vector<std::optional<std::string>>>& rows) {
    Bytes xml = "<ResultSet><ResultSetMetaData statementType=\"SELECT\" columnCount=\"" +
                std::to_string(columns.size()) + "\" rowCount=\"" + std::to_string(rows.size()) + "\">";
    for (size_t i = 0; i < columns.size(); ++i)
        xml += "<ColumnMetaData ID=\"" + std::to_string(i + 1) + "\" tableName=\"COLUMNS\" columnName=\"" +
               columns[i] + "\" columnType=\"VARCHAR\" maxLength=\"255\"/>";
    xml += "</ResultSetMetaData><ResultSetData>";
    for (size_t r = 0; r < rows.size(); ++r) {
        xml += "<Row rowNumber=\"" + std::to_string(r + 1) + "\" recordNumber=\"" + std::to_string(r + 1) +
               "\" partNumber=\"0\">";
        for (size_t i = 0; i < rows[r].size(); ++i) {
            const std::string id = std::to_string(i + 1);
            xml += rows[r][i] ? "<Column ID=\"" + id + "\">" + *rows[r][i] + "</Column>"
                              : "<Column ID=\"" + id + "\" null=\"true\"/>";
        }
        xml += "</Row>";
    }
    return xml + "</ResultSetData></ResultSet>";
}

// A server whose catalog has no MAXLENGTH column (one of the build before the declared lengths) refuses
// the queries that name it; SQLColumns and SQLDescribeParam ask again without it and describe the columns
// as they did then: a VARCHAR without its declared length.
TEST_F(FailingServer, CatalogWithoutMaxLengthDescribesColumnsAsBefore) {
    const Bytes noColumn = ExportReply(
        "<Fault faultCode=\"602\" faultSource=\"ZSQLCatalog\" faultContext=\"ZSQLFilter::ValidateSelect\">"
        "Could not find column \"MAXLENGTH\" in any specified table.</Fault>");
    const std::vector<std::string> columnsQuery = {
        "TABLE_CAT",         "TABLE_SCHEM",      "TABLE_NAME",    "COLUMN_NAME",    "DATA_TYPE",
        "TYPE_NAME",         "COLUMN_SIZE",      "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX",
        "NULLABLE",          "REMARKS",          "COLUMN_DEF",    "SQL_DATA_TYPE",  "SQL_DATETIME_SUB",
        "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"};
    auto columnRow = [](const char* name, const char* type, const char* nullable) {
        return std::vector<std::optional<std::string>>{
            "",           "",  "T1",         name,         "0",      type,
            "0",          "0", std::nullopt, std::nullopt, nullable, std::nullopt,
            std::nullopt, "0", std::nullopt, std::nullopt, "0",      ""};
    };
    const Bytes columnsReply = ExportReply(
        ResultXml(columnsQuery, {columnRow("ID", "INTEGER", "0"), columnRow("NAME", "VARCHAR", "1")}));
    const Bytes describeReply =
        ExportReply(ResultXml({"COLNAME", "SQLTYPE", "NULLABLE", "ORDINAL"},
                              {{"ID", "INTEGER", "0", "1"}, {"NAME", "VARCHAR", "1", "2"}}));
    // Such a server is older than the definition stamp too: it refuses the stamp's kind of BaseInfo (528)
    // as a kind it does not know (414), and the driver then asks it for the columns every time.
    const Step noStamp = Answer(Reply(528, 414));
    ScriptedPeer peer(AfterLogin(
        {Answer(noColumn), Answer(columnsReply), noStamp, Answer(noColumn), Answer(describeReply), Ok(111)}));
    SQLHDBC dbc = nullptr;
    // Every exchange is bounded: a driver that reads the script otherwise fails, it never waits.
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(dbc, peer.service(), "CommTimeout=2")))
        << OdbcDiag(SQL_HANDLE_DBC, dbc);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);

    // (No ASSERT before the disconnect: the peer ends with the connection.)
    EXPECT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql("T1"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << OdbcDiag(SQL_HANDLE_STMT, stmt);
    struct Column {
        std::string name;
        SQLINTEGER type, size;
    };
    std::vector<Column> listed;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
        SQLCHAR name[64] = "";
        SQLINTEGER type = 0, size = 0;
        SQLGetData(stmt, 4, SQL_C_CHAR, name, sizeof name, nullptr);
        SQLGetData(stmt, 5, SQL_C_SLONG, &type, 0, nullptr);
        SQLGetData(stmt, 7, SQL_C_SLONG, &size, 0, nullptr);
        listed.push_back({reinterpret_cast<char*>(name), type, size});
    }
    const std::vector<std::tuple<std::string, SQLINTEGER, SQLINTEGER>> expected = {
        {"ID", SQL_INTEGER, 10}, {"NAME", SQL_VARCHAR, 255}};
    std::vector<std::tuple<std::string, SQLINTEGER, SQLINTEGER>> got;
    for (const Column& c : listed)
        got.emplace_back(c.name, c.type, c.size);
    EXPECT_EQ(got, expected);
    SQLFreeStmt(stmt, SQL_CLOSE);

    EXPECT_EQ(SQLPrepare(stmt, sql("INSERT INTO T1 (ID, NAME) VALUES (?, ?)"), SQL_NTS), SQL_SUCCESS);
    const struct {
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT nullable;
    } described[] = {{SQL_INTEGER, 10, SQL_NO_NULLS}, {SQL_VARCHAR, 255, SQL_NULLABLE}};
    for (SQLUSMALLINT n = 1; n <= 2; ++n) {
        SQLSMALLINT type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        EXPECT_EQ(SQLDescribeParam(stmt, n, &type, &size, &digits, &nullable), SQL_SUCCESS);
        EXPECT_EQ(type, described[n - 1].type) << n;
        EXPECT_EQ(size, described[n - 1].size) << n;
        EXPECT_EQ(nullable, described[n - 1].nullable) << n;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    peer.Finish();
    // Each catalog query was asked with MAXLENGTH, then without it (SQLDescribeParam's after the stamp).
    const std::vector<Bytes>& received = peer.received();
    ASSERT_GE(received.size(), 7u);
    const size_t catalog[] = {2, 3, 5, 6};
    for (size_t k = 0; k < 4; ++k) {
        const size_t i = catalog[k];
        EXPECT_EQ(received[i].find("MAXLENGTH") != Bytes::npos, k % 2 == 0) << i << ": " << received[i];
    }
}

TEST_F(FailingServer, ServerGoneRightAfterTheLoginFailsTheConnect) {
    ScriptedPeer peer({Ok(110), HangUp()});
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(ConnectTo(dbc, peer.service()), SQL_ERROR);
    const std::string why = OdbcDiag(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(why.substr(0, 5), "08S01") << why;
    EXPECT_NE(why.find("the server closed the connection"), std::string::npos) << why;
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);

    // A login that never ends, or a connect whose handshake never completes, runs into the login time-out.
    ScriptedPeer silent({Ignore()});
    FullListener full;
    for (const std::string& service : {silent.service(), full.service()}) {
        SCOPED_TRACE(service);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)1, 0), SQL_SUCCESS);
        const std::string in = "DRIVER={" + std::string(OdbcE2eEnv::kDriver) +
                               "};SERVER=127.0.0.1;SERVICE=" + service + ";UID=a;PWD=b";
        const auto begun = Clock::now();
        EXPECT_EQ(SQLDriverConnect(dbc, nullptr, sql(in.c_str()), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_ERROR);
        // The login time-out (1 s), far from the default deadline of 30 s.
        EXPECT_LT(Clock::now() - begun, std::chrono::seconds(15));
        EXPECT_EQ(OdbcDiag(SQL_HANDLE_DBC, dbc).substr(0, 5), "HYT01") << OdbcDiag(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    }

    // A time-out the session cannot keep is refused before anything is sent.
    for (const char* bad : {"CommTimeout=0", "CommTimeout=40000", "CommTimeout=5s"}) {
        EXPECT_EQ(ConnectTo(dbc, odbc_->Service(), bad), SQL_ERROR) << bad;
        EXPECT_EQ(OdbcDiag(SQL_HANDLE_DBC, dbc).substr(0, 5), "08001") << bad;
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    ExpectHealthyServerWorks();
}

// A server killed while a result is being fetched block by block: the next block cannot come.
TEST_F(FailingServer, KilledServerDuringAFetch) {
    e2e::ScopedDir fixtures("zarnodbcfix");
    const std::string many = fixtures.path + "/many.fixture";
    {
        std::ofstream f(many);
        f << "base MANY\nfield ID INTEGER mandatory\n";
        for (int i = 1; i <= 50; ++i)
            f << "record\nID: " << i << "\n";
    }
    OdbcE2eEnv doomed;
    ASSERT_TRUE(doomed.Start({many}));
    SQLHDBC dbc = nullptr;
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(dbc, doomed.Service()))) << OdbcDiag(SQL_HANDLE_DBC, dbc);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    // 50 rows, 10 to a block.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql("SELECT ID FROM MANY"), SQL_NTS)))
        << OdbcDiag(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(kill(doomed.Server().pid(), SIGKILL), 0);
    doomed.Server().Wait();
    SQLRETURN rc = SQL_SUCCESS;
    const auto begun = Clock::now();
    for (int i = 0; i < 100 && rc == SQL_SUCCESS; ++i)
        rc = SQLFetch(stmt);
    EXPECT_LT(Clock::now() - begun, kAtOnce);
    EXPECT_EQ(rc, SQL_ERROR);
    const std::string why = OdbcDiag(SQL_HANDLE_STMT, stmt);
    EXPECT_EQ(why.substr(0, 5), "08S01") << why;
    EXPECT_NE(why.find("Communication link failure: "), std::string::npos) << why;
    ExpectDeadAndReleasable(dbc, stmt);
    ExpectHealthyServerWorks();
}

// Parameter arrays bound by row, where the application's row layout and bind offset leave each length and
// indicator at an odd address.
TEST_F(FailingServer, RowWiseParameterArraysAtAnOddBindOffset) {
    SQLHDBC dbc = nullptr;
    ASSERT_TRUE(SQL_SUCCEEDED(ConnectTo(dbc, odbc_->Service()))) << OdbcDiag(SQL_HANDLE_DBC, dbc);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLExecDirect(stmt, sql("CREATE TABLE ODDROWS (ID INTEGER, NAME VARCHAR(40))"), SQL_NTS)))
        << OdbcDiag(SQL_HANDLE_STMT, stmt);
#pragma pack(push, 1)
    struct Row {
        char pad;
        char id[8];
        SQLLEN idLength;
        char name[9];
        SQLLEN nameLength;
    };
#pragma pack(pop)
    constexpr SQLULEN kRows = 3;
    std::vector<char> storage(1 + sizeof(Row) * kRows);
    const SQLLEN offset = 1; // on top of the rows' own odd layout
    Row rows[kRows];
    const char* names[kRows] = {"one", "two", nullptr};
    for (SQLULEN i = 0; i < kRows; ++i) {
        memset(&rows[i], 0, sizeof rows[i]);
        snprintf(rows[i].id, sizeof rows[i].id, "%d", static_cast<int>(i + 1));
        SQLLEN n = SQL_NTS;
        memcpy(&rows[i].idLength, &n, sizeof n);
        n = names[i] ? SQL_NTS : SQL_NULL_DATA;
        if (names[i]) snprintf(rows[i].name, sizeof rows[i].name, "%s", names[i]);
        memcpy(&rows[i].nameLength, &n, sizeof n);
    }
    memcpy(storage.data() + offset, rows, sizeof rows);
    // The bound addresses are those of a row at 0; the offset moves every one of them.
    char* base = storage.data();
    SQLLEN bindOffset = offset;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)kRows, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &bindOffset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10, 0,
                               base + offsetof(Row, id), sizeof(Row::id),
                               reinterpret_cast<SQLLEN*>(base + offsetof(Row, idLength))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0,
                               base + offsetof(Row, name), sizeof(Row::name),
                               reinterpret_cast<SQLLEN*>(base + offsetof(Row, nameLength))),
              SQL_SUCCESS);
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLExecDirect(stmt, sql("INSERT INTO ODDROWS (ID, NAME) VALUES (?, ?)"), SQL_NTS)))
        << OdbcDiag(SQL_HANDLE_STMT, stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);

    // Read back with columns bound row-wise at the same odd places.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql("SELECT ID, NAME FROM ODDROWS ORDER BY ID"), SQL_NTS)))
        << OdbcDiag(SQL_HANDLE_STMT, stmt);
    std::vector<char> out(1 + sizeof(Row) * kRows, '\0');
    char* outBase = out.data();
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRows, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &bindOffset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, outBase + offsetof(Row, id), sizeof(Row::id),
                         reinterpret_cast<SQLLEN*>(outBase + offsetof(Row, idLength))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, outBase + offsetof(Row, name), sizeof(Row::name),
                         reinterpret_cast<SQLLEN*>(outBase + offsetof(Row, nameLength))),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << OdbcDiag(SQL_HANDLE_STMT, stmt);
    Row back[kRows];
    memcpy(back, out.data() + offset, sizeof back);
    for (SQLULEN i = 0; i < kRows; ++i) {
        SQLLEN idLength = 0, nameLength = 0;
        memcpy(&idLength, &back[i].idLength, sizeof idLength);
        memcpy(&nameLength, &back[i].nameLength, sizeof nameLength);
        EXPECT_EQ(std::string(back[i].id), std::to_string(i + 1));
        EXPECT_EQ(idLength, 1);
        if (names[i]) {
            EXPECT_EQ(std::string(back[i].name), names[i]);
            EXPECT_EQ(nameLength, static_cast<SQLLEN>(strlen(names[i])));
        } else {
            EXPECT_EQ(nameLength, SQL_NULL_DATA);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

} // namespace
