// SELECT statements through the engine's execsql export against SQLite running the same SQL over the same
// data in the same process, and paging through a large result block by block the way the clients do.
//
// Data: the books and authors of books_data.h (N books, default 100000), in an in-memory kernel home and
// in an in-memory SQLite database.
//
// Each case runs one statement and reads its whole result: the engine with rows per block -1 and block 1
// (all rows in one reply document), SQLite stepping through every row. Each repetition asks for another
// value, so that the kernel cannot reuse an earlier search set. Printed: statements per second of each
// (from the median time) and the ratio SQLite/engine.
//
// Paging: SELECT ID, TITLE FROM BOOKS ORDER BY TITLE with 10 rows per block, read block after block to the
// end, each block a call of its own as a client sends it. Printed: the first block (which searches), the
// median of blocks 2 to 11, the median of the last ten blocks, and last/first as the ratio of those two
// medians, which stays near 1 when a block costs the same wherever it lies.
//
// Usage: select_bench [--records N]   (N books, 1000 to 10000000; any other argument is an error)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "books_data.h"
#include "engine_call.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"

namespace {

using namespace books;
using bench::Engine;

constexpr int kRepeats = 9;
constexpr int kBlock = 10;

struct Case {
    const char* name;
    std::function<std::string(int)> sql;
};

} // namespace

int main(int argc, char** argv) {
    int n = RecordsArgument(argc, argv, "select_bench");
    Ok(zk_open_memory_home("bench", "bench"), "zk_open_memory_home");
    Ok(ZdbStartZarn("bench", "bench", 9, 0), "ZdbStartZarn");
    UpdateRCS("ZARNSQL_LOG", "0");
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    double loaded = LoadBooks(db, n, "CREATE INDEX books_id ON BOOKS(ID);");
    std::printf("select benchmark: %d books, %d authors, loaded in %.1f s\n\n", n, kAuthors, loaded / 1000);

    const Case cases[] = {
        {"point (ID = k)",
         [n](int k) { return "SELECT ID, TITLE FROM BOOKS WHERE ID = " + std::to_string(n / 2 + k); }},
        {"prefix LIKE (TITLE LIKE 'Title 47k%')",
         [](int k) {
             return "SELECT ID, TITLE FROM BOOKS WHERE TITLE LIKE 'Title 47" + std::to_string(k) + "%'";
         }},
        {"range (YEAR BETWEEN y AND y+1)",
         [](int k) {
             return "SELECT ID, YEAR FROM BOOKS WHERE YEAR BETWEEN " + std::to_string(1960 + k) + " AND " +
                    std::to_string(1961 + k);
         }},
        {"join (BOOKS x AUTHORS, YEAR = y)",
         [](int k) {
             return "SELECT B.TITLE, A.NAME FROM BOOKS B, AUTHORS A WHERE B.AUTHOR = A.ID AND B.YEAR = " +
                    std::to_string(1970 + k);
         }},
    };
    std::printf("%-40s %7s %14s %14s %8s\n", "statement", "rows", "engine stmt/s", "SQLite stmt/s", "ratio");
    for (const auto& c : cases) {
        std::vector<double> engine, sqlite;
        int rowsE = 0, rowsS = 0;
        for (int k = 0; k < kRepeats; ++k) {
            std::string sql = c.sql(k);
            auto t = std::chrono::steady_clock::now();
            rowsE = Engine(sql, -1, 1);
            engine.push_back(Ms(t));
            t = std::chrono::steady_clock::now();
            rowsS = SqliteRows(db, sql);
            sqlite.push_back(Ms(t));
        }
        if (rowsE != rowsS) std::printf("  (rows differ: engine %d, SQLite %d)\n", rowsE, rowsS);
        double me = Median(engine), ms = Median(sqlite);
        std::printf("%-40s %7d %14.1f %14.1f %8.1f\n", c.name, rowsE, 1000.0 / me, 1000.0 / ms, me / ms);
    }

    // Paging through every row, 10 rows per block.
    const std::string paged = "SELECT ID, TITLE FROM BOOKS ORDER BY TITLE";
    int blocks = (n + kBlock - 1) / kBlock;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(blocks));
    auto all = std::chrono::steady_clock::now();
    int rows = 0;
    for (int b = 1; b <= blocks; ++b) {
        auto t = std::chrono::steady_clock::now();
        int status = 0;
        rows += Engine(paged, kBlock, b, &status);
        times.push_back(Ms(t));
        if (b < blocks && status != 3) std::printf("  (block %d answered status %d)\n", b, status);
    }
    double total = Ms(all);
    std::vector<double> early(times.begin() + 1, times.begin() + std::min<size_t>(11, times.size()));
    std::vector<double> late(times.end() - std::min<size_t>(10, times.size()), times.end());
    double first = Median(early), last = Median(late);
    std::printf("\npaging: %s, %d rows per block, %d blocks, %d rows in %.1f s\n", paged.c_str(), kBlock,
                blocks, rows, total / 1000);
    std::printf("%-40s %10s\n", "block", "ms");
    std::printf("%-40s %10.3f\n", "first (searches)", times.front());
    std::printf("%-40s %10.3f\n", "blocks 2-11 (median)", first);
    std::printf("%-40s %10.3f\n", "last ten blocks (median)", last);
    std::printf("%-40s %10.2f\n", "last/first", last / first);
    sqlite3_close(db);
    ZdbStopZarn(1);
    zk_reset();
    return 0;
}
