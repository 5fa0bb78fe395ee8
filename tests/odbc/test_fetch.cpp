// Fetching through the driver's entry points on the fake session: block paging, row arrays bound by column
// and by row, status arrays, SQLGetData in pieces and of large values fetched by key, and the errors of
// each call.
#include "odbc_prefetch.h"
#include "odbc_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// Builds the rows from `from` to `to` inclusive, each as its number in decimal and "name" followed
// by that number, so numbered(11, 20) gives ten rows "11".."20"; a `from` greater than `to` gives
// no rows.
Rows numbered(int from, int to) {
    Rows rows;
    for (int i = from; i <= to; ++i)
        rows.push_back({std::to_string(i), "name" + std::to_string(i)});
    return rows;
}

// The two columns used by most results here and by BlockServer: column 1 reads as a number, column
// 2 as text.
const std::vector<FakeSession::Column> kIdName = {{"ID", "INTEGER"}, {"NAME", "VARCHAR"}};

// A result of one row whose cells are written as given (for fetch keys and encodings).
std::string oneRowXml(const std::vector<FakeSession::Column>& columns,
                      const std::vector<std::string>& cells) {
    // Declares rowCount 1 and a columnCount taken from columns.size(). The cells are appended
    // untouched, so each caller writes whole Column elements with their own attributes (fetchKey,
    // encoding) and their own escaping.
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ResultSet><ResultSetMetaData "
                    "statementType=\"SELECT\" columnCount=\"" +
                    std::to_string(columns.size()) + "\" rowCount=\"1\">";
    // Column IDs are 1-based, matching the ODBC column numbers passed to SQLGetData below.
    for (size_t i = 0; i < columns.size(); ++i)
        x += "<ColumnMetaData ID=\"" + std::to_string(i + 1) + "\" tableName=\"T\" columnName=\"" +
             columns[i].name + "\" columnType=\"" + columns[i].type + "\" isNullable=\"true\"/>";
    x += "</ResultSetMetaData><ResultSetData><Row rowNumber=\"1\" recordNumber=\"1\" partNumber=\"0\">";
    for (const std::string& cell : cells)
        x += cell;
    return x + "</Row></ResultSetData></ResultSet>";
}

// Each test gets a fresh statement handle `stmt` on a fake session. S() and C() reach the driver's
// statement and connection state, so tests can set descriptor fields directly.
class FetchTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Set after the base SetUp so that the statement sees a live session without a real
        // connect.
        C().session = FakeSession::handle(); // as after a connect
    }
    // Queues exactly one reply, then executes a fixed SELECT. A status of 1 marks the reply as the
    // last block, so the driver asks for no more rows.
    SQLRETURN Run(const std::string& xml, uint32_t status = 1) {
        fake.queueReply(xml, status);
        return SQLExecDirect(stmt, (SQLCHAR*)"SELECT ID, NAME FROM T1", SQL_NTS);
    }
    // SQLSTATEs of the statement's diagnostic records, in record order.
    std::vector<std::string> States() {
        std::vector<std::string> states;
        for (const DiagRow& r : diagRows(SQL_HANDLE_STMT, stmt))
            states.push_back(r.state);
        return states;
    }
    // The return code is not checked, so a missing record reads as row 0.
    SQLLEN DiagRowNumber(int record) {
        SQLLEN row = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, stmt, static_cast<SQLSMALLINT>(record), SQL_DIAG_ROW_NUMBER, &row, 0,
                        nullptr);
        return row;
    }
    SQLINTEGER DiagColumnNumber(int record) {
        SQLINTEGER column = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, stmt, static_cast<SQLSMALLINT>(record), SQL_DIAG_COLUMN_NUMBER,
                        &column, 0, nullptr);
        return column;
    }
};

// Prefetch is switched off so that each block is requested only when the fetch before it has used
// up the rows in hand, making the request count after every fetch exact.
TEST_F(FetchTest, BlocksGrowAsTheRowsRunOut) {
    // Asked for in turn, a block goes out when the rows run out (the blocks asked for ahead are the same
    // blocks, which odbc_prefetch proves).
    const bool ahead = setPrefetch(false);
    // Status 3 tells the driver that more rows follow; the fourth reply has status 1 and only five
    // rows, so fetch 46 ends with SQL_NO_DATA and sends no fifth request.
    fake.queueReply(FakeSession::resultSetXml("SELECT", kIdName, numbered(1, 10)), 3);
    fake.queueReply(FakeSession::resultSetXml("SELECT", kIdName, numbered(11, 20)), 3);
    fake.queueReply(FakeSession::resultSetXml("SELECT", kIdName, numbered(21, 40)), 3);
    fake.queueReply(FakeSession::resultSetXml("SELECT", kIdName, numbered(41, 45)), 1);
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT ID, NAME FROM T1", SQL_NTS), SQL_SUCCESS);
    int32_t id = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
    for (int n = 1; n <= 45; ++n) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << n;
        EXPECT_EQ(id, n);
        EXPECT_EQ(ind, 4);
        // Expected requests after fetch n: rows 1-10 come from the first block, 11-20 from the
        // second, 21-40 from the third and 41-45 from the fourth. So n = 15 expects 2 and n = 41
        // expects 4.
        const size_t asked = n <= 10 ? 1 : n <= 20 ? 2 : n <= 40 ? 3 : 4;
        ASSERT_EQ(fake.exports().size(), asked) << "after fetch " << n;
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    auto sent = fake.exports();
    ASSERT_EQ(sent.size(), 4u);
    // Each block asks for as many rows as were read before it, numbered in its own size: rows 1-10, 11-20,
    // 21-40 (block 2 of 20), 41-80 (block 2 of 40).
    const std::pair<uint32_t, uint32_t> blocks[] = {{1, 10}, {2, 10}, {2, 20}, {2, 40}};
    for (size_t b = 0; b < sent.size(); ++b) {
        EXPECT_EQ(sent[b].block, blocks[b].first) << b;
        EXPECT_EQ(sent[b].blockSize, blocks[b].second) << b;
        EXPECT_EQ(sent[b].text, sent[0].text) << "every block is asked for with the same statement";
    }
    // A new execution starts again with a block of ten.
    fake.queueReply(FakeSession::resultSetXml("SELECT", kIdName, numbered(1, 10)), 3);
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT ID, NAME FROM T1", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(fake.exports().back().block, 1u);
    EXPECT_EQ(fake.exports().back().blockSize, 10u);
    // The prefetch setting returned at the start is put back for later tests.
    setPrefetch(ahead);
}

// A result of `rows` rows served by the engine's rule: block B of R rows per block holds rows (B-1)R+1 to
// BR, with status 3 while rows follow. Rows from `wideFrom` on carry a long name; a reply of more than
// `mostBytes` bytes is refused as the server refuses one past its budget. Every request is recorded with
// the size of its reply.
struct BlockServer {
    // Total rows in the result. A block past the end gets an empty, final reply.
    int rows = 0;
    int wideFrom = 0;     // 0: no wide rows
    size_t mostBytes = 0; // 0: no limit
    // One entry per request, paired with the reply size in bytes. A size of 0 marks a refused
    // request, which the tests count as refusals.
    std::vector<std::pair<FakeSession::Export, size_t>> asked;

    // Row range rule: first = (block-1)*blockSize+1, last = min(first+blockSize-1, rows). For
    // example, block 3 of 250 over 600 rows serves rows 501-600 with status 1. The 64-bit math
    // keeps block*blockSize from overflowing.
    FakeSession::Reply operator()(const FakeSession::Export& e) {
        FakeSession::Reply r;
        const int64_t first = (static_cast<int64_t>(e.block) - 1) * e.blockSize + 1;
        const int64_t last = std::min<int64_t>(first + e.blockSize - 1, rows);
        Rows held;
        for (int64_t i = first; i <= last; ++i) {
            std::string name = "name" + std::to_string(i);
            // Each wide row adds 2000 bytes to its name, which is what makes byte-based block
            // sizing matter.
            if (wideFrom > 0 && i >= wideFrom) name += std::string(2000, 'w');
            held.push_back({std::to_string(i), name});
        }
        std::string xml = FakeSession::resultSetXml("SELECT", kIdName, held);
        // The size is measured on the XML as it would be sent, so refusal depends on the real
        // reply length, not on row count alone.
        if (mostBytes > 0 && xml.size() > mostBytes) {
            asked.emplace_back(e, 0);
            r.result = 404;
            r.status = 0;
            return r;
        }
        asked.emplace_back(e, xml.size());
        // Status 3 only while rows remain beyond this block; otherwise 1, which ends the result.
        r.status = last < rows ? 3 : 1;
        r.data = std::move(xml);
        return r;
    }
};

// Checks that the driver's block paging yields every row exactly once, in order. This holds for
// bound single rows, SQLGetData, row arrays of many sizes, and an array size changed after
// execute, while the request count stays within each case's bound.
TEST_F(FetchTest, EveryRowOnceAndInOrderWhateverTheWayOfReading) {
    enum Way { Bound, GetData, Array, ArrayAfterExecute };
    struct Case {
        int rows;
        Way way;
        SQLULEN array;
        // Upper bound on requests to the server. Growing blocks keep 10000 rows within 20
        // requests, where fixed blocks of ten would need 1001.
        size_t mostRequests; // one request a block of ten would make rows / 10 + 1
    };
    // Edge cases: {10, Bound, 1, 1} has ten rows that fill the first block with status 1, so there
    // is no second request. {0, GetData, 1, 1} is an empty result, so the first fetch returns
    // SQL_NO_DATA and `next` stays 1 = rows + 1. {1001, Array, 1000, 2} needs exactly one block
    // beyond the first thousand rows.
    const Case cases[] = {
        {10000, Bound, 1, 20},     {10000, GetData, 1, 20}, {10000, Array, 7, 20},
        {10000, Array, 100, 20},   {10000, Array, 333, 20}, {10000, ArrayAfterExecute, 250, 20},
        {30000, Array, 20000, 20}, {25, Bound, 1, 3},       {10, Bound, 1, 1},
        {0, GetData, 1, 1},        {1000, Array, 1000, 1},  {1001, Array, 1000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rows " + std::to_string(c.rows) + ", way " + std::to_string(c.way) + ", array " +
                     std::to_string(c.array));
        BlockServer server;
        server.rows = c.rows;
        // The lambda holds `server` by reference, so it is cleared at the end of each case before
        // `server` goes out of scope.
        fake.responder = [&server](const FakeSession::Export& e) { return server(e); };
        // Sized by `array` for every way; for Bound and GetData that is 1, matching the array size
        // of 1 set below.
        std::vector<int32_t> ids(c.array);
        std::vector<SQLLEN> ind(c.array);
        SQLULEN fetched = 0;
        // Drops bindings from the previous case, which point into vectors that case has already
        // freed.
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
        // ArrayAfterExecute executes with an array size of 1 and switches to `array` only
        // afterwards, so the driver must pick up a size change on an open cursor.
        ASSERT_EQ(
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(c.way == Array ? c.array : 1), 0),
            SQL_SUCCESS);
        // The driver writes each rowset's row count here; the loop checks exactly that many ids.
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        if (c.way != GetData) {
            ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, ids.data(), 0, ind.data()), SQL_SUCCESS);
        }
        ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT ID, NAME FROM T1", SQL_NTS), SQL_SUCCESS);
        if (c.way == ArrayAfterExecute) {
            ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)c.array, 0), SQL_SUCCESS);
        }
        int next = 1;
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
            // Column 1 stays unbound in this way; each row's id is read on demand instead.
            if (c.way == GetData) {
                int32_t id = 0;
                ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
                ASSERT_EQ(id, next) << "row " << next;
                ++next;
                continue;
            }
            // A rowset that returns SQL_SUCCESS must hold at least one row, or `next` would stall.
            ASSERT_GE(fetched, 1u);
            for (SQLULEN i = 0; i < fetched; ++i, ++next)
                ASSERT_EQ(ids[i], next) << "row " << next;
        }
        // On failure, the first diagnostic's message is shown to explain why the loop stopped
        // early.
        ASSERT_EQ(rc, SQL_NO_DATA) << (diagRows(SQL_HANDLE_STMT, stmt).empty()
                                           ? std::string()
                                           : diagRows(SQL_HANDLE_STMT, stmt).front().message);
        EXPECT_EQ(next, c.rows + 1) << "every row came";
        EXPECT_LE(server.asked.size(), c.mostRequests);
        // Each request, and each reply's bytes, must stay within the driver's own per-block
        // limits.
        for (const auto& [e, bytes] : server.asked) {
            EXPECT_LE(e.blockSize, kMostBlockRows);
            EXPECT_LE(bytes, kMostBlockBytes);
        }
        // Closing the cursor lets the next case execute on the same statement; the exports
        // recorded so far are drained and discarded.
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        fake.responder = nullptr;
        (void)fake.exports();
    }
}

// Checks that rows of 2 KB and more shrink later blocks, and that a block refused as too large is
// requested again, smaller, with no row lost or doubled.
TEST_F(FetchTest, LongerRowsMakeSmallerBlocksAndARefusedBlockIsAskedForSmaller) {
    // Rows from 3000 on are some 2 KB long: the blocks after them shrink by what the last block weighed,
    // and a block that takes the first long rows while it was sized by short ones is refused by the server
    // and asked for again, smaller. No row is lost or doubled.
    BlockServer server;
    server.rows = 12000;
    server.wideFrom = 3000;
    // The server allows twice the driver's byte limit, so only a block misjudged by more than
    // double is refused.
    server.mostBytes = 2 * kMostBlockBytes;
    fake.responder = [&server](const FakeSession::Export& e) { return server(e); };
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT ID, NAME FROM T1", SQL_NTS), SQL_SUCCESS);
    int32_t id = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
    for (int n = 1; n <= server.rows; ++n) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << n;
        ASSERT_EQ(id, n);
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    size_t refused = 0;
    for (const auto& [e, bytes] : server.asked) {
        if (bytes == 0) ++refused;
        // Only blocks starting at or after row 3000 are checked. Every row in them is long, so the
        // driver has already seen long rows and must size them within kMostBlockBytes.
        if (bytes > 0 && (static_cast<int64_t>(e.block) - 1) * e.blockSize + 1 >= server.wideFrom) {
            EXPECT_LE(bytes, kMostBlockBytes) << "a block sized by long rows";
        }
    }
    EXPECT_GE(refused, 1u);
    // 12000/10/4 = 300 requests. Staying below that means long rows still travel many to a block.
    EXPECT_LT(server.asked.size(), 12000u / 10 / 4) << "long rows still come many to a block";
    fake.responder = nullptr;
}

// Column-wise binding of an array of four over six rows should give a full rowset, then a rowset
// of two.
TEST_F(FetchTest, RowArrayOfFourOverSixRowsBoundByColumn) {
    ASSERT_EQ(Run(FakeSession::resultSetXml("SELECT", kIdName, numbered(1, 6))), SQL_SUCCESS);
    int32_t ids[4] = {};
    SQLLEN idInd[4] = {};
    char names[4][8] = {};
    SQLLEN nameLen[4] = {};
    SQLUSMALLINT status[4] = {};
    SQLULEN processed = 0;
    // Descriptor fields are set directly rather than through SQLSetStmtAttr, so the fetch reads
    // them straight from the ARD and IRD.
    S().ard->arraySize = 4;
    S().ird->arrayStatusPtr = status;
    S().ird->rowsProcessedPtr = &processed;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, ids, 0, idInd), SQL_SUCCESS);
    // Each name buffer is 8 bytes. "name1" takes 5 characters plus a terminator, so nothing is
    // truncated and the reported length is 5.
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names, sizeof names[0], nameLen), SQL_SUCCESS);

    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(processed, 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ids[i], i + 1);
        EXPECT_EQ(std::string(names[i]), "name" + std::to_string(i + 1));
        EXPECT_EQ(nameLen[i], 5);
        EXPECT_EQ(status[i], SQL_ROW_SUCCESS);
    }
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], 6);
    // In the second rowset, slots past the last row are marked SQL_ROW_NOROW, and ids[2] and
    // ids[3] keep their old values.
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_NOROW, SQL_ROW_NOROW}));
    // A sentinel shows that SQL_NO_DATA leaves the rows-processed count unwritten.
    processed = 99;
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(processed, 99u) << "nothing is written when no row is left";
}

TEST_F(FetchTest, RowWiseBindingWithAnOffsetAndRowStatus) {
    struct Row {
        int32_t id;
        SQLLEN idInd;
        char name[4];
        SQLLEN nameLen;
    };
    Row rows[3] = {};
    // The bind offset is added to every bound address, so rowset row 0 lands in rows[1] and row 1
    // in rows[2], while rows[0] stays zero.
    SQLLEN offset = sizeof(Row); // the application moves the whole binding one row on
    SQLUSMALLINT status[2] = {};
    ASSERT_EQ(Run(FakeSession::resultSetXml("SELECT", kIdName, {{"1", "ab"}, {std::nullopt, "abcdef"}})),
              SQL_SUCCESS);
    S().ard->arraySize = 2;
    // Row-wise binding: row i of the rowset is written at the bound address + i*sizeof(Row) +
    // *offset.
    S().ard->bindType = sizeof(Row);
    S().ard->bindOffsetPtr = &offset;
    S().ird->arrayStatusPtr = status;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].nameLen),
              SQL_SUCCESS);

    // Row 2 has a null id and a 6-character name for a 4-byte buffer. The name is cut to "abc"
    // plus a terminator, its length still reports 6, and the truncation makes the whole fetch
    // SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(rows[0].id, 0) << "the offset moved everything on";
    EXPECT_EQ(rows[1].id, 1);
    EXPECT_EQ(std::string(rows[1].name), "ab");
    EXPECT_EQ(rows[1].nameLen, 2);
    EXPECT_EQ(rows[2].idInd, SQL_NULL_DATA);
    EXPECT_EQ(std::string(rows[2].name), "abc");
    EXPECT_EQ(rows[2].nameLen, 6);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS_WITH_INFO);
    ASSERT_EQ(States(), std::vector<std::string>{"01004"});
    // The 01004 record names the truncated cell: row 2 of the rowset, column 2.
    EXPECT_EQ(DiagRowNumber(1), 2);
    EXPECT_EQ(DiagColumnNumber(1), 2);
}

// Rows laid out by the application with no padding and moved by an odd bind offset: every length and
// indicator lies at an odd address and is written there whole.
TEST_F(FetchTest, LengthsAndIndicatorsAtOddAddresses) {
#pragma pack(push, 1)
    // Packed, so each SQLLEN follows a 5- or 7-byte char array and sits at an unaligned offset.
    struct Row {
        char id[5];
        SQLLEN idLen;
        char name[7];
        SQLLEN nameLen;
    };
#pragma pack(pop)
    // One spare byte for the offset of 1. With the base 8-aligned, every field address becomes
    // odd.
    alignas(8) char storage[1 + 2 * sizeof(Row)] = {};
    SQLLEN offset = 1;
    ASSERT_EQ(Run(FakeSession::resultSetXml("SELECT", kIdName, {{"12", std::nullopt}, {"345", "abc"}})),
              SQL_SUCCESS);
    S().ard->arraySize = 2;
    S().ard->bindType = sizeof(Row);
    S().ard->bindOffsetPtr = &offset;
    // Addresses are given as if a Row started at `storage`; the bind offset of 1 shifts every
    // write by one byte.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, storage + offsetof(Row, id), sizeof(Row::id),
                         reinterpret_cast<SQLLEN*>(storage + offsetof(Row, idLen))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, storage + offsetof(Row, name), sizeof(Row::name),
                         reinterpret_cast<SQLLEN*>(storage + offsetof(Row, nameLen))),
              SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    Row rows[2];
    // Copied out with memcpy so the test itself never reads through a misaligned SQLLEN.
    memcpy(rows, storage + offset, sizeof rows);
    // Row 1 has "12" (length 2) and a null name; row 2 has "345" and "abc", 3 bytes each.
    const SQLLEN lengths[2][2] = {{2, SQL_NULL_DATA}, {3, 3}};
    for (int i = 0; i < 2; ++i) {
        SQLLEN idLen = 0, nameLen = 0;
        memcpy(&idLen, &rows[i].idLen, sizeof idLen);
        memcpy(&nameLen, &rows[i].nameLen, sizeof nameLen);
        EXPECT_EQ(idLen, lengths[i][0]) << i;
        EXPECT_EQ(nameLen, lengths[i][1]) << i;
    }
    EXPECT_EQ(std::string(rows[1].id), "345");
    EXPECT_EQ(std::string(rows[1].name), "abc");
}

TEST_F(FetchTest, RowErrorsAndTheirResult) {
    // A null without an indicator, and a value the C type cannot take.
    ASSERT_EQ(Run(FakeSession::resultSetXml("SELECT", kIdName, {{std::nullopt, "a"}, {"-5", "b"}})),
              SQL_SUCCESS);
    uint32_t id = 0;
    SQLUSMALLINT status[2] = {};
    S().ard->arraySize = 2;
    S().ird->arrayStatusPtr = status;
    // With no indicator pointer, the null id in row 1 cannot be reported (22002). The -5 in row 2
    // does not fit SQL_C_ULONG (22003). Every row fails, so the fetch itself returns SQL_ERROR.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_ULONG, &id, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR) << "every row fetched is an error row";
    EXPECT_EQ(States(), (std::vector<std::string>{"22002", "22003"}));
    EXPECT_EQ(DiagRowNumber(1), 1);
    EXPECT_EQ(DiagRowNumber(2), 2);
    EXPECT_EQ(DiagColumnNumber(2), 1);
    EXPECT_EQ(status[0], SQL_ROW_ERROR);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
}

// Reads one value through repeated SQLGetData calls: how much remains, when it ends, and what
// happens on a switch to another column.
TEST_F(FetchTest, GetDataInPiecesThenNoData) {
    const std::string value = "abcdefghijklmnopqrstuvwxy";
    ASSERT_EQ(Run(FakeSession::resultSetXml("SELECT", {{"ID", "INTEGER"}, {"NOTES", "LONG VARCHAR"}},
                                            {{"-5", value}})),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char piece[10];
    SQLLEN length = 0;
    std::string got;
    // The 10-byte buffer takes 9 characters plus a terminator. Each call reports the length still
    // unread: 25, then 25-9 = 16, then 16-9 = 7. Seven fits, so the last call returns SQL_SUCCESS.
    const SQLLEN lengths[] = {25, 16, 7};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &length),
                  i < 2 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        EXPECT_EQ(length, lengths[i]);
        got += piece;
    }
    EXPECT_EQ(got, value);
    // Once a column has been read to its end, a further call on it returns SQL_NO_DATA.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &length), SQL_NO_DATA);

    // A number in one piece; SQL_C_DEFAULT of an INTEGER is signed.
    int32_t n = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_DEFAULT, &n, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(n, -5);
    // Column 1 went out whole in one call, so a second read of it finds nothing left.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &length), SQL_NO_DATA);
    // Another column starts again.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(piece, "abcdefghi");
}

TEST_F(FetchTest, WideTextIsUtf16) {
    ASSERT_EQ(Run(FakeSession::resultSetXml("SELECT", {{"NAME", "VARCHAR"}},
                                            {{"Gr\xc3\xbc\xc3\x9f"
                                              "e \xf0\x9f\x98\x80"}})),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLWCHAR buffer[16] = {};
    SQLLEN length = 0;
    // The buffer length and the returned length are both in bytes. The character outside the Basic
    // Multilingual Plane takes two UTF-16 units, so 8 units give 16 bytes.
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    const std::u16string expected = u"Gr\u00fc\u00dfe \U0001F600";
    EXPECT_EQ(length, static_cast<SQLLEN>(expected.size() * 2));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), expected);
}

TEST_F(FetchTest, LargeValuesComeByKeyOnceAndInPieces) {
    const std::string big(70000, 'x');
    const std::string xml =
        oneRowXml({{"ID", "INTEGER"}, {"NOTES", "LONG VARCHAR"}, {"PHOTO", "LONG VARBINARY"}},
                  {"<Column ID=\"1\"><P>7</P></Column>", "<Column ID=\"2\" fetchKey=\"K&amp;1\"/>",
                   "<Column ID=\"3\" encoding=\"base64\">AP8Q</Column>"});
    ASSERT_EQ(Run(xml), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // Reply to the key request; its text field gives the value's kind and encoding.
    FakeSession::Reply object;
    object.data = big;
    object.text = "TEXT\nUTF-8";
    fake.queueReply(object);
    std::string got;
    char piece[4096];
    SQLLEN length = 0;
    SQLRETURN rc;
    // Each 4096-byte piece holds 4095 characters and a terminator. For 70000 characters that is 17
    // full pieces (69615) plus 385, so 18 successful calls, then SQL_NO_DATA.
    while ((rc = SQLGetData(stmt, 2, SQL_C_CHAR, piece, sizeof piece, &length)) != SQL_NO_DATA) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << firstState(SQL_HANDLE_STMT, stmt);
        got += piece;
    }
    EXPECT_EQ(got, big);
    auto sent = fake.exports();
    // Exports are the execution and one object request. All later pieces come from the value the
    // driver already holds.
    ASSERT_EQ(sent.size(), 2u) << "the value travels once";
    EXPECT_EQ(sent[1].function, "sqlgetobject");
    // The request text is the key line, ending in a line feed and then a NUL byte.
    EXPECT_EQ(sent[1].text, std::string("FETCHKEY=K&1\n") + '\0');

    // The binary column inline, decoded, in pieces.
    unsigned char bytes[2];
    // Binary data has no terminator, so both buffer bytes are filled. The length reports all three
    // decoded bytes, and the truncation gives SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_BINARY, bytes, sizeof bytes, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xff);
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_BINARY, bytes, sizeof bytes, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_BINARY, bytes, sizeof bytes, &length), SQL_NO_DATA);
}

TEST_F(FetchTest, TextObjectLinesAreJoinedByLineFeeds) {
    // The engine ends each line of a text object with CR LF; a binary object is taken as it is.
    ASSERT_EQ(Run(oneRowXml({{"NOTES", "LONG VARCHAR"}, {"PHOTO", "LONG VARBINARY"}},
                            {"<Column ID=\"1\" fetchKey=\"K1\"/>", "<Column ID=\"2\" fetchKey=\"K2\"/>"})),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    FakeSession::Reply text;
    // Each CR LF becomes LF, the CR LF ending the last line is dropped, and a lone CR is kept, as
    // the expected string below shows.
    text.data = "first\r\nsecond line\r\n\r\nnext a\rb\r\n";
    text.text = "TEXT\nUTF-8";
    fake.queueReply(text);
    FakeSession::Reply bytes;
    // A reply of kind STRING is passed through byte for byte, including its CR LF and NUL.
    bytes.data = std::string("a\r\n\0", 4);
    bytes.text = "STRING\n";
    fake.queueReply(bytes);
    char buffer[64];
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "first\nsecond line\n\nnext a\rb");
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_BINARY, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), std::string("a\r\n\0", 4));
}

TEST_F(FetchTest, FailedLargeValueRequestSaysTheEnginesReason) {
    ASSERT_EQ(Run(oneRowXml({{"NOTES", "LONG VARCHAR"}}, {"<Column ID=\"1\" fetchKey=\"K9\"/>"})),
              SQL_SUCCESS);
    char piece[16];
    SQLLEN length = 0;
    SQLLEN ind = 0;
    // The bound column carries a fetch key, so the object is requested during SQLFetch itself and
    // a refusal surfaces as the fetch's error.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS);
    FakeSession::Reply refused;
    // Status 2 with a message should give one HY000 record whose message ends with the engine's
    // text after the driver's prefix.
    refused.status = 2;
    refused.message = "Object not found";
    fake.queueReply(refused);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    auto rows = diagRows(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "HY000");
    EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]Object not found");
    (void)length;
}

TEST_F(FetchTest, GetDataRefusals) {
    char buffer[8];
    SQLLEN length = 0;
    // Before any execution there is no cursor, so 24000 is returned.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "24000") << "no result";
    ASSERT_EQ(Run(FakeSession::resultSetXml("SELECT", kIdName, {{"1", std::nullopt}})), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "24000") << "nothing fetched yet";
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // Column 0, column 3 beyond the two columns, and SQL_ARD_TYPE for column 1 with no binding in
    // this test are each refused with 07009.
    const std::pair<SQLUSMALLINT, SQLSMALLINT> badColumns[] = {
        {0, SQL_C_CHAR}, {3, SQL_C_CHAR}, {1, SQL_ARD_TYPE}};
    for (const auto& [column, cType] : badColumns) {
        EXPECT_EQ(SQLGetData(stmt, column, cType, buffer, sizeof buffer, &length), SQL_ERROR);
        EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "07009") << column;
    }
    // A null with no indicator pointer gives 22002, but the value is not consumed: the next call
    // returns SQL_NULL_DATA, and only then SQL_NO_DATA.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, buffer, sizeof buffer, nullptr), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "22002");
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQL_NULL_DATA);
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_NO_DATA);
    // Converting the INTEGER column to a date is refused as a restricted conversion (07006).
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_TYPE_DATE, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "07006");
    // With a rowset larger than one row, SQLGetData is refused with HY109 even on an unread
    // column.
    S().ard->arraySize = 2;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "HY109");
}

TEST_F(FetchTest, BindColAndTheOtherCalls) {
    int32_t id = 0;
    // SQL_C_NUMERIC is rejected as a buffer type (HY003) before the column number is checked.
    EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_NUMERIC, &id, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "HY003");
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_SLONG, &id, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "07009");

    // Unbinding the only bound column leaves no records; unbinding the last leaves up to the last bound.
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(S().ard->count, 0);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(S().ard->count, 3);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_SLONG, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(S().ard->count, 1);
    EXPECT_EQ(S().ard->record(1).conciseType, SQL_C_SLONG);

    // Bindings alone give nothing to fetch; without an executed result, SQLFetch returns 24000.
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "24000");
    ASSERT_EQ(Run(FakeSession::resultSetXml("SELECT", kIdName, numbered(1, 2))), SQL_SUCCESS);
    // Only forward fetching is accepted: SQL_FETCH_FIRST returns HY106, while SQL_FETCH_NEXT
    // behaves as SQLFetch and fills the bound `id`.
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "HY106");
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    SQLLEN count = 0;
    // The count is the reply's rowCount, taken before all rows are read. After SQLCloseCursor it
    // reads -1.
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2) << "the reply's row count";
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, -1);
}

} // namespace
