// Fuzz target: SQLDescribeParam, which reads a prepared statement's text to learn what each marker stands
// for (a value of an INSERT, a SET of an UPDATE, a comparison with a column) and asks the catalog for the
// columns of the tables it names. An application prepares any text and describes every marker (and the
// numbers just outside them); a stand-in session layer answers each catalog query with the input's next
// piece, whatever it holds: a list of columns, a refusal (as a server without some catalog column gives),
// a broken document or a lost session. Optionally the application then lists a table's columns
// (SQLColumns), whose query is answered the same way, and reads every cell. Every description must be one
// the driver can give, and a number outside the markers must be refused.
//
// Input: a flags byte, the statement text, then pieces (fuzz_input.h), one per extension call the driver
// makes, in order; each is a control byte followed by the call's output data:
//   control bit 0      the call succeeds (else it fails with result 2)
//   control bits 1-2   the engine's status: 1, 3 (more rows), 0, 2
//   control bit 5      a message text comes with the reply
// A call after the last piece fails as a lost session does (result -2, no data).
//   flags bit 0  the markers are described from the last to the first
//         bit 1  SQLColumns on the table T1 afterwards
//         bit 2  SQLNumResultCols first (the statement is described, its markers sent as NULL)
#include "fuzz_input.h"
#include "fuzz_odbc_fakes.h"
#include "odbc_session.h"
#include "odbc_sql.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The most markers one run describes.
constexpr SQLUSMALLINT kMaxDescribed = 64;

constexpr char kLoginMessage[] = "message";
const OdbcSessionApi kFakeSession = fuzzfake::Api<kLoginMessage>(
    fuzzfake::InputStart, [](HZDB, ExportBlock* b) { return fuzzfake::AnswerFromInput(b); });

[[noreturn]] void Fail(const char* what, int number, long value) {
    fprintf(stderr, "fuzz_odbc_paramdesc: parameter %d: %s (%ld)\n", number, what, value);
    abort();
}

// A description the driver can give: a column's type as a value of it is written (INTEGER, VARCHAR with
// its length, the long types without one), with a nullability.
void CheckDescription(SQLUSMALLINT number, SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits,
                      SQLSMALLINT nullable) {
    switch (type) {
    case SQL_INTEGER:
        if (size != 10) Fail("INTEGER of another size", number, long(size));
        break;
    case SQL_VARCHAR:
        if (size == 0) Fail("VARCHAR of no size", number, 0);
        break;
    case SQL_LONGVARCHAR:
    case SQL_LONGVARBINARY:
        if (size != 0) Fail("long type with a size", number, long(size));
        break;
    default:
        Fail("a type no value is written as", number, type);
    }
    if (digits != 0) Fail("decimal digits", number, digits);
    if (nullable != SQL_NO_NULLS && nullable != SQL_NULLABLE && nullable != SQL_NULLABLE_UNKNOWN)
        Fail("nullability", number, nullable);
}

// A parameter number outside the markers is refused with 07009 (or, with no statement, nothing else).
void CheckRefused(SQLHSTMT stmt, SQLUSMALLINT number) {
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (SQLDescribeParam(stmt, number, &type, &size, &digits, &nullable) != SQL_ERROR)
        Fail("a number outside the markers was described", number, 0);
    fuzzfake::DrainDiagnostics(SQL_HANDLE_STMT, stmt);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setSessionApi(&kFakeSession);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const std::string text(input.Piece());
    fuzzfake::gInput = nullptr; // the connect makes no extension call
    const fuzzfake::Connected connected;
    SQLHSTMT stmt = connected.stmt;
    fuzzfake::gInput = &input;

    std::unique_ptr<SQLCHAR[]> sql(new SQLCHAR[text.size() + 1]);
    memcpy(sql.get(), text.data(), text.size());
    sql[text.size()] = 0;
    if (SQL_SUCCEEDED(SQLPrepare(stmt, sql.get(), SQLINTEGER(text.size())))) {
        if (flags & 4) {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            fuzzfake::DrainDiagnostics(SQL_HANDLE_STMT, stmt);
        }
        SQLSMALLINT markers = 0;
        if (SQLNumParams(stmt, &markers) != SQL_SUCCESS || markers < 0) Fail("marker count", 0, markers);
        const SQLUSMALLINT described =
            SQLUSMALLINT(markers) < kMaxDescribed ? SQLUSMALLINT(markers) : kMaxDescribed;
        for (SQLUSMALLINT k = 0; k < described; ++k) {
            const SQLUSMALLINT number = (flags & 1) ? SQLUSMALLINT(markers - k) : SQLUSMALLINT(k + 1);
            SQLSMALLINT type = 0, digits = 0, nullable = 0;
            SQLULEN columnSize = 0;
            if (SQL_SUCCEEDED(SQLDescribeParam(stmt, number, &type, &columnSize, &digits, &nullable)))
                CheckDescription(number, type, columnSize, digits, nullable);
            fuzzfake::DrainDiagnostics(SQL_HANDLE_STMT, stmt);
        }
        CheckRefused(stmt, 0);
        if (markers < SQLSMALLINT(32767)) CheckRefused(stmt, SQLUSMALLINT(markers + 1));
    }
    fuzzfake::DrainDiagnostics(SQL_HANDLE_STMT, stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (flags & 2) {
        SQLCHAR table[] = "T1";
        if (SQL_SUCCEEDED(SQLColumns(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0))) {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            SQLCHAR cell[300];
            SQLLEN length = 0;
            for (int row = 0; row < 64 && SQL_SUCCEEDED(SQLFetch(stmt)); ++row)
                for (SQLSMALLINT c = 1; c <= columns && c <= 64; ++c)
                    SQLGetData(stmt, SQLUSMALLINT(c), SQL_C_CHAR, cell, sizeof cell, &length);
        }
        fuzzfake::DrainDiagnostics(SQL_HANDLE_STMT, stmt);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    fuzzfake::gInput = nullptr;
    return 0;
}
