// Rows per second fetched through the unixODBC Driver Manager and the driver from zdbsd on loopback, in the
// two ways applications read results: SQLFetch with SQLGetData for each column of each row, and bound
// column arrays of --array rows per SQLFetch. The result has four columns (INTEGER, VARCHAR, NUMERIC,
// DATE) and --rows rows; the driver asks the engine for it in blocks of ten rows, as it always does.
//
// Data: records of a table BIG with 10,000 part records each, --rows parts in all, so that a SELECT of the
// part fields gives one row per part (the kernel stores each record in one go); a kernel home of its own in a
// temporary directory, served by zdbsd, with an ODBC configuration of its own.
//
// Printed per way: the median time of --repeat runs over the whole result and rows per second from it.
//
// Usage: odbc_fetch_bench [--rows N] [--array N] [--repeat N]
#include "odbc_e2e_env.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDefaultRows = 100000;
constexpr int kDefaultArray = 100;
constexpr int kDefaultRepeat = 3;
constexpr int kMaxArray = 10000;
constexpr size_t kNameRoom = 32;
// The most part records the kernel keeps in one record.
constexpr int kPartsPerRecord = 10000;
constexpr char kQuery[] = "SELECT NUM, NAME, AMOUNT, DAY FROM BIG";

struct Options {
    int rows = kDefaultRows;
    int array = kDefaultArray;
    int repeat = kDefaultRepeat;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "odbc_fetch_bench: %s\nusage: odbc_fetch_bench [--rows N] [--array N] [--repeat N]\n", why);
    std::exit(2);
}

int positive(const char* text, int high) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1 || n > high) usage("a count must be a whole number in range");
    return static_cast<int>(n);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
        if (arg == "--rows")
            o.rows = positive(argv[++i], 10000000);
        else if (arg == "--array")
            o.array = positive(argv[++i], kMaxArray);
        else if (arg == "--repeat")
            o.repeat = positive(argv[++i], 100);
        else
            usage(("unknown option " + arg).c_str());
    }
    return o;
}

// Where the built programs and the driver are, when the environment does not say: next to this program.
void locateBuild() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    std::string bin(self);
    bin.erase(bin.rfind('/'));
    setenv("ZARN_BIN", bin.c_str(), 0);
    setenv("ZARN_LIB", (bin.substr(0, bin.rfind('/')) + "/lib").c_str(), 0);
}

std::string writeFixture(const std::string& dir, int rows) {
    const std::string path = dir + "/big.fixture";
    std::ofstream f(path);
    f << "base BIG\nfield ID INTEGER mandatory\nfield NUM INTEGER part\nfield NAME PHRASE part\n"
         "field AMOUNT NUMBER part\nfield DAY DATE part\n";
    for (int i = 1; i <= rows; ++i) {
        if (i % kPartsPerRecord == 1) f << "record\nID: " << i / kPartsPerRecord + 1 << "\n";
        char day[16];
        std::snprintf(day, sizeof day, "20%02d-%02d-%02d", i % 100, 1 + i % 12, 1 + i % 28);
        f << "part\nNUM: " << i << "\nNAME: name of row " << i << "\nAMOUNT: " << i << "." << i % 100
          << "\nDAY: " << day << "\n";
    }
    return f.good() ? path : std::string();
}

// A failure ends the run through main, so that the server stops and the temporary directory goes.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void failed(const char* what, SQLSMALLINT type, SQLHANDLE h) {
    SQLCHAR state[6] = "", message[SQL_MAX_MESSAGE_LENGTH] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, h, 1, state, &native, message, sizeof message, &length);
    throw Failure(std::string(what) + " failed: " + reinterpret_cast<char*>(state) + " " +
                  reinterpret_cast<char*>(message));
}

void check(SQLRETURN rc, const char* what, SQLSMALLINT type, SQLHANDLE h) {
    if (!SQL_SUCCEEDED(rc)) failed(what, type, h);
}

// Reads the whole result with SQLGetData; returns the rows read.
long readByGetData(SQLHSTMT stmt) {
    check(SQLExecDirect(stmt, (SQLCHAR*)kQuery, SQL_NTS), "SQLExecDirect", SQL_HANDLE_STMT, stmt);
    long rows = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        check(rc, "SQLFetch", SQL_HANDLE_STMT, stmt);
        int32_t num;
        char name[kNameRoom];
        double amount;
        SQL_DATE_STRUCT day;
        SQLLEN ind;
        check(SQLGetData(stmt, 1, SQL_C_SLONG, &num, 0, &ind), "SQLGetData", SQL_HANDLE_STMT, stmt);
        check(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &ind), "SQLGetData", SQL_HANDLE_STMT, stmt);
        check(SQLGetData(stmt, 3, SQL_C_DOUBLE, &amount, 0, &ind), "SQLGetData", SQL_HANDLE_STMT, stmt);
        check(SQLGetData(stmt, 4, SQL_C_TYPE_DATE, &day, 0, &ind), "SQLGetData", SQL_HANDLE_STMT, stmt);
        if (num != rows + 1)
            throw Failure("row " + std::to_string(rows + 1) + " read as " + std::to_string(num));
        ++rows;
    }
    SQLCloseCursor(stmt);
    return rows;
}

// Reads the whole result into bound column arrays of `array` rows; returns the rows read.
long readByArrays(SQLHSTMT stmt, int array) {
    std::vector<int32_t> num(array);
    std::vector<char> name(static_cast<size_t>(array) * kNameRoom);
    std::vector<double> amount(array);
    std::vector<SQL_DATE_STRUCT> day(array);
    std::vector<SQLLEN> ind(static_cast<size_t>(array) * 4);
    SQLULEN fetched = 0;
    check(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)array, 0),
          "SQL_ATTR_ROW_ARRAY_SIZE", SQL_HANDLE_STMT, stmt);
    check(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "SQL_ATTR_ROWS_FETCHED_PTR",
          SQL_HANDLE_STMT, stmt);
    check(SQLBindCol(stmt, 1, SQL_C_SLONG, num.data(), 0, &ind[0]), "SQLBindCol", SQL_HANDLE_STMT, stmt);
    check(SQLBindCol(stmt, 2, SQL_C_CHAR, name.data(), kNameRoom, &ind[array]), "SQLBindCol", SQL_HANDLE_STMT,
          stmt);
    check(SQLBindCol(stmt, 3, SQL_C_DOUBLE, amount.data(), 0, &ind[2 * array]), "SQLBindCol", SQL_HANDLE_STMT,
          stmt);
    check(SQLBindCol(stmt, 4, SQL_C_TYPE_DATE, day.data(), 0, &ind[3 * array]), "SQLBindCol", SQL_HANDLE_STMT,
          stmt);
    check(SQLExecDirect(stmt, (SQLCHAR*)kQuery, SQL_NTS), "SQLExecDirect", SQL_HANDLE_STMT, stmt);
    long rows = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        check(rc, "SQLFetch", SQL_HANDLE_STMT, stmt);
        if (fetched == 0 || num[0] != rows + 1)
            throw Failure("rowset at row " + std::to_string(rows + 1) + " read as " + std::to_string(num[0]));
        rows += static_cast<long>(fetched);
    }
    SQLCloseCursor(stmt);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
    return rows;
}

template <class Read> void measure(const char* way, int repeat, long expected, Read&& read) {
    std::vector<double> seconds;
    for (int r = 0; r < repeat; ++r) {
        auto start = std::chrono::steady_clock::now();
        long rows = read();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (rows != expected)
            throw Failure(std::string(way) + " read " + std::to_string(rows) + " rows of " +
                          std::to_string(expected));
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("%-28s %8ld rows  %8.3f s  %10.0f rows/s\n", way, expected, median, expected / median);
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    locateBuild();
    e2e::ScopedDir dir("zarnodbcbench");
    const std::string fixture = writeFixture(dir.path, o.rows);
    if (fixture.empty()) usage("cannot write the fixture");
    OdbcE2eEnv odbc;
    if (!odbc.Start({fixture})) {
        std::fprintf(stderr, "odbc_fetch_bench: cannot start zdbsd with the data\n");
        return 1;
    }
    odbc.Apply();

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    int rc = 0;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    try {
        check(SQLConnect(dbc, (SQLCHAR*)OdbcE2eEnv::kDsn, SQL_NTS, (SQLCHAR*)OdbcE2eEnv::kAdmin, SQL_NTS,
                         (SQLCHAR*)OdbcE2eEnv::kPassword, SQL_NTS),
              "SQLConnect", SQL_HANDLE_DBC, dbc);
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "SQLAllocHandle", SQL_HANDLE_DBC, dbc);
        std::printf("odbc_fetch_bench: %d rows of 4 columns from zdbsd on loopback, median of %d\n", o.rows,
                    o.repeat);
        measure("SQLFetch + SQLGetData", o.repeat, o.rows, [&] { return readByGetData(stmt); });
        const std::string arrays = "bound arrays of " + std::to_string(o.array);
        measure(arrays.c_str(), o.repeat, o.rows, [&] { return readByArrays(stmt, o.array); });
    } catch (const Failure& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "odbc_fetch_bench: %s\n", f.what());
        rc = 1;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rc;
}
