// Searches through the kernel against SQLite running the equivalent SQL on the same data in the same
// process, and paging through a large result block by block the way the engine does it.
//
// Data: the books and authors of books_data.h (N books, default 100000), in an in-memory kernel home and
// in an in-memory SQLite database.
//
// Each case runs a search and reads every row of its result (the kernel: one CCL order, then ZdbGetRows
// row by row as the engine reads them; SQLite: prepare, step, read the columns). Each repetition searches
// for another value, so that the kernel cannot reuse an earlier set; the median of the repetitions is
// printed, with the ratio kernel/SQLite.
//
// Paging: a SELECT of all N books sorted by title, and a UNION of two SELECTs, read in blocks of 10 rows:
// each block repeats the whole orders inside ZdbSaveStatus/ZdbLoadStatus(3), as the engine does for every
// block. Printed: the first block (the search itself), block 1 and block N/10 repeated, and their ratio,
// which stays near 1 when the repeated orders reuse their sets.
//
// Usage: search_bench [--records N]   (N books, 1000 to 10000000; any other argument is an error)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "books_data.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"

namespace {

using namespace books;

constexpr int kRepeats = 5;
constexpr int kPageRepeats = 21;
constexpr int kBlock = 10;

// Reads rows first .. last of the current set one per call; returns the bytes of data seen.
long ReadRows(int32_t first, int32_t last) {
    int32_t set = 0, records = 0;
    Ok(ZdbSearchResult(&set, &records, nullptr, nullptr, nullptr), "ZdbSearchResult");
    long bytes = 0;
    for (int32_t r = first; r <= last && r <= records; ++r) {
        int32_t* items = nullptr;
        char* data = nullptr;
        Ok(ZdbGetRows(set, r, 1, &items, &data), "ZdbGetRows");
        bytes += items[1];
        ZdbDeallocate(items);
        ZdbDeallocate(data);
    }
    return bytes;
}

// One search through the kernel and all its rows; returns the number of rows.
int KernelSearch(const std::string& order) {
    uint32_t value = 0;
    Ok(ZdbExecuteCcl(order.c_str(), &value), order.c_str());
    ReadRows(1, static_cast<int32_t>(value));
    return static_cast<int>(value);
}

struct Case {
    const char* name;
    std::function<std::string(int)> ccl;
    std::function<std::string(int)> sql;
};

// One block of kBlock rows of the engine's road: save, empty sets allowed, search base, the order (for a
// UNION: both selects and the UNION of their sets, which have new numbers each time), rows, restore.
double PageBlock(const std::string& order, const std::string& second, int block) {
    auto start = std::chrono::steady_clock::now();
    Ok(ZdbSaveStatus(), "ZdbSaveStatus");
    uint32_t value = 0;
    Ok(ZdbExecuteCcl("DEFINE FIND MINHITS=0", &value), "DEFINE");
    Ok(ZdbExecuteCcl("BASE BOOKS", &value), "BASE");
    Ok(ZdbExecuteCcl(order.c_str(), &value), "SELECT");
    if (!second.empty()) {
        int32_t a = 0, b = 0;
        Ok(ZdbSearchResult(&a, nullptr, nullptr, nullptr, nullptr), "ZdbSearchResult");
        Ok(ZdbExecuteCcl(second.c_str(), &value), "SELECT");
        Ok(ZdbSearchResult(&b, nullptr, nullptr, nullptr, nullptr), "ZdbSearchResult");
        std::string unite = "SELECT ALL UNION(" + std::to_string(a) + "," + std::to_string(b) + ") SORT(2)";
        Ok(ZdbExecuteCcl(unite.c_str(), &value), "UNION");
    }
    ReadRows((block - 1) * kBlock + 1, block * kBlock);
    Ok(ZdbLoadStatus(ZDB_STATUS_RESTORE), "ZdbLoadStatus");
    return Ms(start);
}

} // namespace

int main(int argc, char** argv) {
    int n = RecordsArgument(argc, argv, "search_bench");
    Ok(zk_open_memory_home("bench", "bench"), "zk_open_memory_home");
    Ok(ZdbStartZarn("bench", "bench", 9, 0), "ZdbStartZarn");
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    double loaded = LoadBooks(db, n);
    std::printf("search benchmark: %d books, %d authors, loaded in %.1f s\n\n", n, kAuthors, loaded / 1000);

    uint32_t value = 0;
    Ok(ZdbExecuteCcl("DEFINE FIND MINHITS=0", &value), "DEFINE");
    const Case cases[] = {
        {"term (AUTHOR = a)",
         [](int k) {
             return "SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0,BOOKS.TITLE.0) WHERE(BOOKS.AUTHOR=" +
                    std::to_string(17 + k) + ")";
         },
         [](int k) { return "SELECT id, title FROM books WHERE author = " + std::to_string(17 + k); }},
        {"prefix (TITLE = 'Title 47k%')",
         [](int k) {
             return "SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0,BOOKS.TITLE.0) WHERE(BOOKS.TITLE=title\\ 47" +
                    std::to_string(k) + "$)";
         },
         [](int k) {
             return "SELECT id, title FROM books WHERE title LIKE 'title 47" + std::to_string(k) + "%'";
         }},
        {"range (YEAR BETWEEN y AND y+1)",
         [](int k) {
             return "SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0,BOOKS.YEAR.0) WHERE(BOOKS.YEAR=" +
                    std::to_string(1960 + k) + " TO " + std::to_string(1961 + k) + ")";
         },
         [](int k) {
             return "SELECT id, year FROM books WHERE year BETWEEN " + std::to_string(1960 + k) + " AND " +
                    std::to_string(1961 + k);
         }},
        {"join (BOOKS x AUTHORS, YEAR = y)",
         [](int k) {
             return "SELECT  FROM(BOOKS B,AUTHORS A) FIELD(B.TITLE.0,A.NAME.0)  INNER(B.AUTHOR=A.ID)  "
                    "WHERE(B.YEAR=" +
                    std::to_string(1970 + k) + ")";
         },
         [](int k) {
             return "SELECT b.title, a.name FROM books b JOIN authors a ON b.author = a.id WHERE b.year = " +
                    std::to_string(1970 + k);
         }},
    };
    std::printf("%-34s %8s %11s %11s %8s\n", "case", "rows", "kernel ms", "SQLite ms", "ratio");
    for (const auto& c : cases) {
        std::vector<double> kernel, sqlite;
        int rowsK = 0, rowsS = 0;
        for (int k = 0; k < kRepeats; ++k) {
            auto t = std::chrono::steady_clock::now();
            rowsK = KernelSearch(c.ccl(k));
            kernel.push_back(Ms(t));
            t = std::chrono::steady_clock::now();
            rowsS = SqliteRows(db, c.sql(k));
            sqlite.push_back(Ms(t));
        }
        if (rowsK != rowsS) std::printf("  (rows differ: kernel %d, SQLite %d)\n", rowsK, rowsS);
        double mk = Median(kernel), ms = Median(sqlite);
        std::printf("%-34s %8d %11.2f %11.2f %8.1f\n", c.name, rowsK, mk, ms, mk / ms);
    }

    struct Paging {
        const char* name;
        std::string order, second;
    } pagings[] = {
        {"SELECT of all books sorted by title",
         "SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0,BOOKS.TITLE.0) SORT(BOOKS.TITLE)", ""},
        {"UNION of two SELECTs sorted by title",
         "SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0,BOOKS.TITLE.0) WHERE(BOOKS.YEAR<1975)",
         "SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0,BOOKS.TITLE.0) WHERE(BOOKS.YEAR>=1975)"},
    };
    int last = n / kBlock;
    std::printf("\npaging %d rows in blocks of %d rows; each block repeats the orders, as the engine does:\n",
                n, kBlock);
    std::printf("%-38s %12s %12s %14s %8s\n", "", "first ms", "block 1 ms", "last block ms", "ratio");
    for (const auto& p : pagings) {
        double cold = PageBlock(p.order, p.second, 1);
        std::vector<double> first, far;
        for (int k = 0; k < kPageRepeats; ++k) {
            first.push_back(PageBlock(p.order, p.second, 1));
            far.push_back(PageBlock(p.order, p.second, last));
        }
        double b1 = Median(first), bl = Median(far);
        std::printf("%-38s %12.2f %12.3f %14.3f %8.2f\n", p.name, cold, b1, bl, bl / b1);
    }
    std::printf(
        "(first: block 1 with the search; block 1 and the last block (%d) repeated; ratio last / block 1)\n",
        last);
    sqlite3_close(db);
    ZdbStopZarn(0);
    zk_reset();
    return 0;
}
