// Fuzz target: the ODBC driver reading what the server answers to a statement. An application connects
// (a stand-in session layer answers every extension call with the input's pieces), executes a statement,
// reads the result's description, and fetches every row: each cell read with SQLGetData as SQL_C_CHAR,
// SQL_C_WCHAR, SQL_C_SLONG, SQL_C_TYPE_TIMESTAMP and SQL_C_BINARY into buffers of the input's size (long
// values in pieces), or fetched through bound columns in rowsets. Further blocks and the large values of
// fetch keys are asked for as the driver needs them, and answered by the next pieces.
//
// Input: two flags bytes, then pieces (fuzz_input.h), one per extension call the driver makes, in order.
// Each piece is a control byte followed by the call's output data:
//   control bit 0      the call succeeds (else it fails with result 2)
//   control bits 1-2   the engine's status: 1, 3 (more rows), 0, 2
//   control bits 3-4   the output text (object kind): none, "TEXT\nUTF-8", "STRING\n", "TEXT"
//   control bit 5      a message text comes with the reply
// A call after the last piece fails as a lost session does (result -2, no data).
//   flags 1 bit 0     SQLPrepare and SQLExecute (else SQLExecDirect); bit 1 bound columns (else
//                     SQLGetData); bit 2 row-wise binding; bit 3 rowsets of 3 rows; bit 4 the whole
//                     statement twice (a second execution on the same handle)
//   flags 2 bits 0-2  the size of every value buffer: 0, 1, 2, 5, 10, 17, 64, 300
//           bit 3     no length or indicator pointer
#include "fuzz_input.h"
#include "fuzz_odbc_fakes.h"
#include "odbc_session.h"
#include "odbc_sql.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The most rows one execution fetches, and the most pieces one SQLGetData loop reads.
constexpr int kMaxFetches = 64;
constexpr int kMaxPieces = 64;

// Answers an extension call with the next piece (see AnswerFromInput), with a text saying which kind of
// value the data is, chosen by bits 3-4 of its first byte, in a heap block the driver frees.
int32_t FakeExport(HZDB, ExportBlock* b) {
    uint8_t control = 0;
    const int32_t result = fuzzfake::AnswerFromInput(b, &control);
    if (result < 0) return result;
    static const char* const kKinds[] = {"", "TEXT\nUTF-8", "STRING\n", "TEXT"};
    const std::string_view kind = kKinds[(control >> 3) & 3];
    if (!kind.empty()) {
        b->text = static_cast<char*>(malloc(kind.size() + 1));
        memcpy(b->text, kind.data(), kind.size() + 1);
        b->textLength = int32_t(kind.size());
    }
    return result;
}
constexpr char kLoginMessage[] = "message";
const OdbcSessionApi kFakeSession = fuzzfake::Api<kLoginMessage>(fuzzfake::InputStart, FakeExport);

// A value buffer of exactly the given size (at least the size of the C type's structure, which the
// application must give), so that a write past it is caught.
std::unique_ptr<char[]> Buffer(SQLSMALLINT cType, SQLLEN size) {
    SQLLEN need = size;
    if (cType == SQL_C_SLONG) need = sizeof(SQLINTEGER);
    if (cType == SQL_C_TYPE_TIMESTAMP) need = sizeof(SQL_TIMESTAMP_STRUCT);
    return std::make_unique<char[]>(size_t(need > 0 ? need : 1));
}

constexpr SQLSMALLINT kTypes[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_SLONG, SQL_C_TYPE_TIMESTAMP, SQL_C_BINARY};

// The result's description, as an application reads it before fetching.
SQLSMALLINT Describe(SQLHSTMT stmt) {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    SQLLEN rows = 0;
    SQLRowCount(stmt, &rows);
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns) && c <= 64; ++c) {
        SQLCHAR name[64];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(stmt, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
        SQLCHAR text[64];
        SQLSMALLINT textLength = 0;
        SQLLEN number = 0;
        for (SQLUSMALLINT field : {SQL_DESC_LABEL, SQL_DESC_TYPE_NAME, SQL_DESC_TABLE_NAME, SQL_DESC_LENGTH,
                                   SQL_DESC_DISPLAY_SIZE, SQL_DESC_OCTET_LENGTH, SQL_DESC_NULLABLE})
            SQLColAttribute(stmt, c, field, text, sizeof text, &textLength, &number);
    }
    return columns;
}

// Every cell of every row read with SQLGetData in each C type; long values in pieces.
void FetchWithGetData(SQLHSTMT stmt, SQLSMALLINT columns, SQLLEN size, bool noLength) {
    for (int row = 0; row < kMaxFetches; ++row) {
        const SQLRETURN rc = SQLFetch(stmt);
        fuzzfake::DrainDiagnostics(SQL_HANDLE_STMT, stmt);
        if (!SQL_SUCCEEDED(rc)) return;
        for (SQLSMALLINT type : kTypes) {
            for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns) && c <= 64; ++c) {
                auto buffer = Buffer(type, size);
                SQLLEN length = 0;
                for (int piece = 0; piece < kMaxPieces; ++piece) {
                    const SQLRETURN got =
                        SQLGetData(stmt, c, type, buffer.get(), size, noLength ? nullptr : &length);
                    fuzzfake::DrainDiagnostics(SQL_HANDLE_STMT, stmt);
                    if (got != SQL_SUCCESS_WITH_INFO) break;
                }
            }
        }
    }
}

// Every row fetched through bound columns, the C types taken in turn, in rowsets.
void FetchBound(SQLHSTMT stmt, SQLSMALLINT columns, SQLLEN size, bool noLength, bool rowWise, bool rowsets) {
    const SQLULEN rowsetSize = rowsets ? 3 : 1;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsetSize), 0);
    std::vector<SQLUSMALLINT> status(rowsetSize);
    SQLULEN processed = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &processed, 0);
    const SQLUSMALLINT bound = SQLUSMALLINT(columns < 16 ? columns : 16);
    // Row-wise: one record per row holding each column's value and length; column-wise: one array each.
    // A record's fields sit where a C structure would put them: every value and length is aligned.
    constexpr size_t kAlign = alignof(SQLLEN);
    const size_t slot =
        (size_t(size > 0 ? size : 1) + sizeof(SQL_TIMESTAMP_STRUCT) + kAlign - 1) / kAlign * kAlign;
    const size_t record = bound * (slot + sizeof(SQLLEN));
    std::vector<std::unique_ptr<char[]>> arrays;
    std::vector<std::unique_ptr<SQLLEN[]>> lengths;
    std::unique_ptr<char[]> rows;
    if (rowWise) {
        rows = std::make_unique<char[]>(record * rowsetSize + 1);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(record), 0);
    }
    for (SQLUSMALLINT c = 1; c <= bound; ++c) {
        const SQLSMALLINT type = kTypes[(c - 1) % 5];
        char* value;
        SQLLEN* length;
        if (rowWise) {
            value = rows.get() + (c - 1) * (slot + sizeof(SQLLEN));
            length = reinterpret_cast<SQLLEN*>(value + slot);
        } else {
            const size_t element =
                type == SQL_C_SLONG ? sizeof(SQLINTEGER)
                : type == SQL_C_TYPE_TIMESTAMP && size < SQLLEN(sizeof(SQL_TIMESTAMP_STRUCT))
                    ? sizeof(SQL_TIMESTAMP_STRUCT)
                    : size_t(size > 0 ? size : 1);
            arrays.push_back(std::make_unique<char[]>(element * rowsetSize));
            lengths.push_back(std::make_unique<SQLLEN[]>(rowsetSize));
            value = arrays.back().get();
            length = lengths.back().get();
        }
        // A timestamp's buffer length is its structure's size, as the element step of its array.
        const SQLLEN bufferLength =
            type == SQL_C_TYPE_TIMESTAMP && size < SQLLEN(sizeof(SQL_TIMESTAMP_STRUCT))
                ? sizeof(SQL_TIMESTAMP_STRUCT)
                : size;
        SQLBindCol(stmt, c, type, value, bufferLength, noLength ? nullptr : length);
    }
    for (int i = 0; i < kMaxFetches; ++i) {
        const SQLRETURN rc = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
        fuzzfake::DrainDiagnostics(SQL_HANDLE_STMT, stmt);
        if (!SQL_SUCCEEDED(rc)) break;
    }
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setSessionApi(&kFakeSession);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t flags1 = input.Byte();
    const uint8_t flags2 = input.Byte();
    static const SQLLEN kSizes[] = {0, 1, 2, 5, 10, 17, 64, 300};
    const SQLLEN bufferSize = kSizes[flags2 & 7];
    const bool noLength = (flags2 & 8) != 0;

    const fuzzfake::Connected connected;
    SQLHSTMT stmt = connected.stmt;

    fuzzfake::gInput = &input;
    for (int run = 0; run < ((flags1 & 0x10) ? 2 : 1); ++run) {
        SQLCHAR text[] = "SELECT * FROM T1";
        SQLRETURN rc;
        if (flags1 & 1) {
            rc = SQLPrepare(stmt, text, SQL_NTS);
            if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt);
        } else {
            rc = SQLExecDirect(stmt, text, SQL_NTS);
        }
        fuzzfake::DrainDiagnostics(SQL_HANDLE_STMT, stmt);
        const SQLSMALLINT columns = Describe(stmt);
        if (SQL_SUCCEEDED(rc)) {
            if (flags1 & 2)
                FetchBound(stmt, columns, bufferSize, noLength, (flags1 & 4) != 0, (flags1 & 8) != 0);
            else
                FetchWithGetData(stmt, columns, bufferSize, noLength);
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    fuzzfake::gInput = nullptr;
    return 0;
}
