// Rows per second fetched through the unixODBC Driver Manager and the driver from zdbsd on loopback, in the
// two ways applications read results: SQLFetch with SQLGetData for each column of each row, and bound
// column arrays of --array rows per SQLFetch. The result has four columns (INTEGER, VARCHAR, NUMERIC,
// DATE) and --rows rows; the driver asks the engine for it in blocks that grow as the application reads on.
// The same two ways are measured through PostgreSQL's ODBC driver (psqlodbc) from a throw-away PostgreSQL
// cluster holding the same rows (claim_postgres.h), in the same run; without PostgreSQL or its driver that
// peer is skipped, with the reason printed.
//
// Data: records of a table BIG with 10,000 part records each, --rows parts in all, so that a SELECT of the
// part fields gives one row per part (the kernel stores each record in one go); a kernel home of its own in a
// temporary directory, served by zdbsd, with an ODBC configuration of its own.
//
// Printed per way: the median time of --repeat runs over the whole result and rows per second from it.
//
// Then where the time of ten rows goes, each the median of --repeat passes over the whole result:
//   round trip       the bound-array way through the Driver Manager and the driver, per ten rows
//   session layer    execsql calls of blocks of ten rows through the session layer's C API of the driver
//                    library alone (no reply parsing, no conversion), on a session of its own
//   ping             the session layer's smallest exchange (ZdbPing): framing, loopback and zdbsd's dispatch
//   engine           the same execsql calls inside a process of their own (odbc_fetch_engine) over the same
//                    kernel home once zdbsd has stopped: the engine and the kernel alone
// and the split of a block of ten drawn from them: session framing, transport and server dispatch (session
// layer - engine), engine. (The driver asks for larger blocks, so its round trip is no longer one block.)
//
// With --before DIR the whole measure runs for two builds, side by side in one run: with the server, kernel,
// engine and driver of another build (DIR/bin and DIR/lib, such as a copy of build/release made before a
// change), then with this build's, --rounds times (default 3) in alternating order; the medians of both over
// the rounds and after/before ratios are printed, and psqlodbc's figures measured once in the same run.
//
// Usage: odbc_fetch_bench [--rows N] [--array N] [--repeat N] [--before DIR [--rounds N]] [--postgres no]
#include "bench_args.h"
#include "claim_postgres.h"
#include "odbc_e2e_env.h"
#include "zarnzdb.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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
// Rows per block of the session layer's and the engine's passes.
constexpr int kBlockRows = 10;
// The status of a block after which further rows follow.
constexpr uint32_t kMoreBlocks = 3;
constexpr int kPings = 2000;
constexpr char kQuery[] = "SELECT NUM, NAME, AMOUNT, DAY FROM BIG";
// The line a measuring run ends with, read by the run that compares two builds.
constexpr char kSplitTag[] = "split:";

struct Options {
    int rows = kDefaultRows;
    int array = kDefaultArray;
    int repeat = kDefaultRepeat;
    std::string before;
    int rounds = 3;
    bool postgres = true; // measure psqlodbc too
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "odbc_fetch_bench: %s\nusage: odbc_fetch_bench [--rows N] [--array N] [--repeat N] "
                 "[--before DIR [--rounds N]] [--postgres no]\n",
                 why.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--rows")
            o.rows = bench::WholeNumber(value, 1, 10000000, "rows", usage);
        else if (arg == "--array")
            o.array = bench::WholeNumber(value, 1, kMaxArray, "array", usage);
        else if (arg == "--repeat")
            o.repeat = bench::WholeNumber(value, 1, 100, "repeat", usage);
        else if (arg == "--before")
            o.before = value;
        else if (arg == "--rounds")
            o.rounds = bench::WholeNumber(value, 1, 99, "rounds", usage);
        else if (arg == "--postgres" && (value == "yes" || value == "no"))
            o.postgres = value == "yes";
        else
            usage("unknown option " + arg);
    }
    if (!o.before.empty()) {
        const std::string lib = o.before + "/lib/libzarnodbc64.so", server = o.before + "/bin/zdbsd";
        if (access(lib.c_str(), R_OK) != 0 || access(server.c_str(), X_OK) != 0)
            usage("--before " + o.before + " holds no bin/zdbsd and lib/libzarnodbc64.so");
    }
    return o;
}

// This program's own path.
std::string selfPath() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    self[n] = '\0';
    return self;
}

// Where the built programs and the driver are, when the environment does not say: next to this program.
void locateBuild() {
    std::string bin = selfPath();
    if (bin.empty()) return;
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

// The median seconds of repeat runs of read, each of which must give `expected`.
template <class Read> double median(const char* way, int repeat, long expected, Read&& read) {
    std::vector<double> seconds;
    for (int r = 0; r < repeat; ++r) {
        auto start = std::chrono::steady_clock::now();
        long got = read();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (got != expected)
            throw Failure(std::string(way) + " read " + std::to_string(got) + " of " +
                          std::to_string(expected));
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

double measure(const char* way, int repeat, long expected, auto&& read) {
    const double s = median(way, repeat, expected, read);
    std::printf("%-28s %8ld rows  %8.3f s  %10.0f rows/s\n", way, expected, s, expected / s);
    return s;
}

// The session layer's C API as the driver library exports it (the library the Driver Manager loaded).
struct SessionApi {
    void* library = nullptr;
    decltype(&ZdbStartZarn) startZarn = nullptr;
    decltype(&ZdbStopZarn) stopZarn = nullptr;
    decltype(&ZdbExport) exportCall = nullptr;
    decltype(&ZdbPing) ping = nullptr;

    explicit SessionApi(const std::string& path) : library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (library == nullptr) throw Failure("cannot load " + path);
        startZarn = reinterpret_cast<decltype(startZarn)>(dlsym(library, "ZdbStartZarn"));
        stopZarn = reinterpret_cast<decltype(stopZarn)>(dlsym(library, "ZdbStopZarn"));
        exportCall = reinterpret_cast<decltype(exportCall)>(dlsym(library, "ZdbExport"));
        ping = reinterpret_cast<decltype(ping)>(dlsym(library, "ZdbPing"));
        if (!startZarn || !stopZarn || !exportCall || !ping)
            throw Failure("the driver lacks the session API");
    }
    ~SessionApi() { dlclose(library); }
};

// Reads the whole result by execsql calls of the session layer alone; returns its rows (counted by their
// Row elements) and sets blocks.
long readBySession(const SessionApi& api, HZDB session, int& blocks) {
    long rows = 0;
    blocks = 0;
    uint32_t status = kMoreBlocks;
    std::string text = kQuery;
    while (status == kMoreBlocks) {
        ExportBlock b;
        std::memset(&b, 0, sizeof b);
        std::strcpy(b.function, "execsql");
        b.text = text.data();
        b.textLength = static_cast<int32_t>(text.size() + 1);
        b.blockSize = kBlockRows;
        b.zdb_options = ZDB_EXPORT_OPTIONS;
        b.block = static_cast<uint32_t>(++blocks);
        const int32_t rc = api.exportCall(session, &b);
        status = b.status;
        if ((rc & 1) == 0 || (status & 1) == 0 || b.data == nullptr)
            throw Failure("execsql of block " + std::to_string(blocks) + " failed: " + std::to_string(rc));
        const std::string_view reply(reinterpret_cast<const char*>(b.data),
                                     static_cast<size_t>(b.dataLength));
        for (size_t at = reply.find("<Row "); at != std::string_view::npos; at = reply.find("<Row ", at + 1))
            ++rows;
        if (b.data != nullptr) std::free(b.data);
        if (b.text != text.data()) std::free(b.text);
    }
    return rows;
}

// Microseconds per round trip of the session layer: execsql block by block, and ZdbPing.
void measureSession(const OdbcE2eEnv& odbc, int repeat, long expected, double& execUs, double& pingUs) {
    SessionApi api(OdbcE2eEnv::DriverPath());
    CommsBlock block;
    std::memset(&block, 0, sizeof block);
    std::strcpy(block.host, "127.0.0.1");
    std::snprintf(block.service, sizeof block.service, "%s", odbc.Service().c_str());
    block.readTimeout = block.writeTimeout = 120;
    HZDB session = nullptr;
    if ((api.startZarn(&session, &block, OdbcE2eEnv::kAdmin, OdbcE2eEnv::kPassword, 0, 0) & 1) == 0)
        throw Failure("the session layer cannot start a session");
    int blocks = 1;
    const double s =
        median("session layer", repeat, expected, [&] { return readBySession(api, session, blocks); });
    execUs = s * 1e6 / blocks;
    std::vector<double> pings;
    for (int r = 0; r < repeat; ++r) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPings; ++i)
            if ((api.ping(session) & 1) == 0) throw Failure("ZdbPing failed");
        pings.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
            kPings);
    }
    std::sort(pings.begin(), pings.end());
    pingUs = pings[pings.size() / 2];
    api.stopZarn(session, 1);
}

// The engine's microseconds per block, from odbc_fetch_engine (of this build, with the engine and kernel
// libraries of ZARN_LIB) over the stopped server's home.
double measureEngine(const std::string& home, int rows, int repeat) {
    std::string self = selfPath();
    const std::string helper = self.substr(0, self.rfind('/')) + "/odbc_fetch_engine";
    const char* lib = getenv("ZARN_LIB");
    const std::string command = "LD_LIBRARY_PATH='" + std::string(lib ? lib : "") +
                                "' ZARN_BENCH_PASSWORD='" + OdbcE2eEnv::kPassword + "' '" + helper +
                                "' --home '" + home + "' --user " + OdbcE2eEnv::kAdmin + " --rows " +
                                std::to_string(rows) + " --repeat " + std::to_string(repeat);
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) throw Failure("cannot run " + helper);
    double us = -1;
    int blocks = 0;
    const int got = std::fscanf(p, "engine %lf %d", &us, &blocks);
    if (pclose(p) != 0 || got != 2) throw Failure(helper + " failed");
    return us;
}

// The two ways of reading through psqlodbc from a throw-away PostgreSQL cluster holding the same rows:
// {SQLGetData rows/s, bound arrays rows/s}; nothing when PostgreSQL or its driver is missing (the reason
// is printed).
std::vector<double> measurePostgres(const Options& o) {
    claim_postgres::Cluster cluster("/tmp");
    if (!cluster.ok()) {
        std::printf("PostgreSQL ODBC: skipped (%s)\n", cluster.why().c_str());
        return {};
    }
    {
        claim_postgres::Connection load(cluster.connection());
        if (!load.ok() ||
            load.Run("CREATE TABLE big (num integer, name varchar(40), amount double precision, day date)") <
                0 ||
            load.Run(
                "INSERT INTO big SELECT i, 'name of row ' || i, i + (i % 100) / 100.0, make_date(2000 + i "
                "% 100, 1 + i % 12, 1 + i % 28) FROM generate_series(1, " +
                std::to_string(o.rows) + ") AS i") != o.rows)
            throw Failure("cannot load the rows into PostgreSQL");
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::vector<double> rates;
    try {
        check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cluster.connection().c_str(), SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT),
              "SQLDriverConnect (psqlodbc)", SQL_HANDLE_DBC, dbc);
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "SQLAllocHandle", SQL_HANDLE_DBC, dbc);
        const double getData =
            measure("psqlodbc SQLGetData", o.repeat, o.rows, [&] { return readByGetData(stmt); });
        const std::string way = "psqlodbc arrays of " + std::to_string(o.array);
        const double arrays =
            measure(way.c_str(), o.repeat, o.rows, [&] { return readByArrays(stmt, o.array); });
        rates = {o.rows / getData, o.rows / arrays};
    } catch (...) {
        if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rates;
}

// One whole measure against the build that ZARN_BIN and ZARN_LIB name; prints its figures and, last, the
// split line. Returns the exit status.
int run(const Options& o) {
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
        const double getData =
            measure("SQLFetch + SQLGetData", o.repeat, o.rows, [&] { return readByGetData(stmt); });
        const std::string way = "bound arrays of " + std::to_string(o.array);
        const double arrays =
            measure(way.c_str(), o.repeat, o.rows, [&] { return readByArrays(stmt, o.array); });
        double sessionUs = 0, pingUs = 0;
        measureSession(odbc, o.repeat, o.rows, sessionUs, pingUs);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        stmt = SQL_NULL_HSTMT;
        SQLDisconnect(dbc);
        odbc.Server().Stop();
        const double engineUs = measureEngine(odbc.Dir() + "/home", o.rows, o.repeat);
        const double tripUs = arrays * 1e6 / (o.rows / static_cast<double>(kBlockRows));
        std::printf("\nper %d rows, microseconds:\n", kBlockRows);
        std::printf("  %-46s %8.1f\n", "bound arrays through the Driver Manager", tripUs);
        std::printf("  %-46s %8.1f\n", "a block of ten through the session layer", sessionUs);
        std::printf("  %-46s %8.1f\n", "  session framing, transport, server dispatch", sessionUs - engineUs);
        std::printf("  %-46s %8.1f\n", "  engine and kernel", engineUs);
        std::printf("  %-46s %8.1f\n", "(smallest exchange: ZdbPing)", pingUs);
        if (o.postgres) {
            const std::vector<double> pg = measurePostgres(o);
            if (!pg.empty())
                std::printf("this driver's time / psqlodbc's: SQLGetData %.2f, bound arrays %.2f\n",
                            pg[0] / (o.rows / getData), pg[1] / (o.rows / arrays));
        }
        std::printf("%s %.1f %.1f %.1f %.1f %.1f %.1f\n", kSplitTag, o.rows / getData, o.rows / arrays,
                    tripUs, sessionUs, sessionUs - engineUs, engineUs);
    } catch (const Failure& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "odbc_fetch_bench: %s\n", f.what());
        rc = 1;
    }
    if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rc;
}

// Runs this program for one build (bin and lib directories) and returns the numbers of its split line.
std::vector<double> runBuild(const Options& o, const std::string& bin, const std::string& lib,
                             const char* name) {
    std::printf("== %s (%s) ==\n", name, bin.c_str());
    std::fflush(stdout);
    // The libraries of that build, also for the programs that find theirs by a fixed path.
    const std::string command = "ZARN_BIN='" + bin + "' ZARN_LIB='" + lib + "' LD_LIBRARY_PATH='" + lib +
                                "' '" + selfPath() + "' --rows " + std::to_string(o.rows) + " --array " +
                                std::to_string(o.array) + " --repeat " + std::to_string(o.repeat) +
                                " --postgres no";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) usage("cannot run " + command);
    std::vector<double> split;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        if (std::strncmp(line, kSplitTag, sizeof kSplitTag - 1) != 0) {
            std::fputs(line, stdout);
            continue;
        }
        char* at = line + sizeof kSplitTag - 1;
        for (char* end = nullptr;; at = end) {
            const double v = std::strtod(at, &end);
            if (end == at) break;
            split.push_back(v);
        }
    }
    if (pclose(p) != 0 || split.size() != 6) {
        std::fprintf(stderr, "odbc_fetch_bench: the run of %s failed\n", name);
        std::exit(1);
    }
    std::printf("\n");
    return split;
}

int compare(const Options& o) {
    std::string self = selfPath();
    const std::string bin = self.substr(0, self.rfind('/'));
    const std::string lib = bin.substr(0, bin.rfind('/')) + "/lib";
    // Rounds of both builds, in turn and in alternating order, so that a change of the machine's load
    // during the run falls on both; each figure is the median over the rounds.
    std::vector<std::vector<double>> befores, afters;
    for (int round = 0; round < o.rounds; ++round) {
        if (round % 2 == 0) {
            befores.push_back(runBuild(o, o.before + "/bin", o.before + "/lib", "before"));
            afters.push_back(runBuild(o, bin, lib, "after"));
        } else {
            afters.push_back(runBuild(o, bin, lib, "after"));
            befores.push_back(runBuild(o, o.before + "/bin", o.before + "/lib", "before"));
        }
    }
    auto medians = [](const std::vector<std::vector<double>>& runs) {
        std::vector<double> m;
        for (size_t i = 0; i < runs.front().size(); ++i) {
            std::vector<double> v;
            for (const auto& r : runs)
                v.push_back(r[i]);
            std::sort(v.begin(), v.end());
            m.push_back(v[v.size() / 2]);
        }
        return m;
    };
    const auto before = medians(befores), after = medians(afters);
    std::vector<double> pg;
    if (o.postgres) {
        // psqlodbc once, in the same run, with this build's Driver Manager configuration untouched.
        try {
            pg = measurePostgres(o);
        } catch (const Failure& f) {
            std::fprintf(stderr, "odbc_fetch_bench: %s\n", f.what());
        }
    }
    std::printf("median of %d rounds\n", o.rounds);
    const char* names[] = {"SQLGetData rows/s",
                           "bound arrays rows/s",
                           "bound arrays us per 10 rows",
                           "block of ten, session layer us",
                           "  framing/transport/dispatch us",
                           "  engine and kernel us"};
    std::printf("%-34s %10s %10s %8s %10s %s\n", "side by side", "before", "after", "after/before",
                "psqlodbc", "after time / psqlodbc's");
    for (size_t i = 0; i < before.size(); ++i) {
        std::printf("%-34s %10.1f %10.1f %8.2f", names[i], before[i], after[i],
                    before[i] != 0 ? after[i] / before[i] : 0.0);
        if (i < pg.size()) std::printf(" %10.1f %9.2f", pg[i], after[i] != 0 ? pg[i] / after[i] : 0.0);
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (!o.before.empty()) return compare(o);
    locateBuild();
    return run(o);
}
