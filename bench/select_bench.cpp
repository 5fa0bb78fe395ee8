// SELECT statements through the engine's execsql export against SQLite running the same SQL over the same
// data in the same process, and paging through a large result block by block the way the clients do.
//
// Data: BOOKS with N records (default 100000: ID, TITLE "Title <i>", AUTHOR 1..1000, YEAR 1950..1999,
// PRICE) and AUTHORS with 1000 records (ID, NAME), stored through the kernel API into an in-memory home,
// and the same rows in an in-memory SQLite database with an index on each column searched.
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
// Usage: select_bench [records]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zdbsrtl64.h"
#include "zk_testhooks.h"

extern "C" int32_t execsql(FilterData* record, void* unused);

namespace {

constexpr int kAuthors = 1000;
constexpr int kRepeats = 9;
constexpr int kBlock = 10;

bool Ok(int32_t rc, const char* what) {
    if (rc % 2) return true;
    std::fprintf(stderr, "%s failed (%d): %s\n", what, rc, zk_last_error());
    std::exit(1);
}

void Define(const char* base, const std::vector<std::pair<const char*, const char*>>& fields) {
    ZdbBaseDef def{};
    Ok(ZdbGetBaseDef(base, &def), "ZdbGetBaseDef");
    for (const auto& f : fields) {
        ZdbFieldSpec spec{};
        std::strcpy(spec.name, f.first);
        std::strcpy(spec.typeName, f.second);
        Ok(ZdbPutFieldSpec(&spec), "ZdbPutFieldSpec");
    }
    std::strcpy(def.language, "MUL");
    Ok(ZdbPutBaseDef(&def), "ZdbPutBaseDef");
}

void Store(const char* base, const std::vector<std::string>& values) {
    ZdbHandle control = 0;
    Ok(ZdbCreateRecordControl(&control), "ZdbCreateRecordControl");
    Ok(ZdbSetBase(control, base, ZDB_MODE_WRITE), "ZdbSetBase");
    for (size_t f = 0; f < values.size(); ++f) {
        ZdbHandle cursor = 0;
        Ok(ZdbSetCursor(&cursor, control, static_cast<int32_t>(f + 1), 0, 0), "ZdbSetCursor");
        Ok(ZdbReplaceItem(cursor, values[f].data(), static_cast<int32_t>(values[f].size())),
           "ZdbReplaceItem");
        ZdbDeleteCursor(&cursor);
    }
    int32_t rid = 0;
    Ok(ZdbPutRecord(control, &rid), "ZdbPutRecord");
    ZdbDeleteRecordControl(&control);
}

void Sql(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: %s\n", error);
        std::exit(1);
    }
}

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One execsql call; returns the number of Row elements of the reply and its status.
int Engine(const std::string& sql, int blockSize, int block, int* status = nullptr) {
    std::vector<char> text(sql.begin(), sql.end());
    text.push_back('\0');
    FilterData record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.functionName, "execsql");
    record.text = text.data();
    record.textLength = static_cast<int32_t>(text.size());
    record.zdb_options = 36;
    record.blockSize = blockSize;
    record.block = block;
    int rc = execsql(&record, nullptr);
    if (status != nullptr) *status = rc;
    if ((rc & 1) == 0) {
        std::fprintf(stderr, "execsql failed (%d): %.*s\n", rc, record.dataLength, record.data);
        std::exit(1);
    }
    int rows = 0;
    for (const char* p = record.data; (p = std::strstr(p, "<Row ")) != nullptr; ++p)
        ++rows;
    std::free(record.data);
    return rows;
}

int Sqlite(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    int rows = 0;
    long bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            bytes += sqlite3_column_bytes(stmt, c);
        ++rows;
    }
    sqlite3_finalize(stmt);
    return rows + static_cast<int>(bytes * 0);
}

struct Case {
    const char* name;
    std::function<std::string(int)> sql;
};

} // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (n < 1000) n = 1000;
    Ok(zk_open_memory_home("bench", "bench"), "zk_open_memory_home");
    Ok(ZdbStartZarn("bench", "bench", 9, 0), "ZdbStartZarn");
    UpdateRCS("ZARNSQL_LOG", "0");
    Define("AUTHORS", {{"ID", "INTEGER"}, {"NAME", "PHRASE"}});
    Define("BOOKS", {{"ID", "INTEGER"},
                     {"TITLE", "PHRASE"},
                     {"AUTHOR", "INTEGER"},
                     {"YEAR", "INTEGER"},
                     {"PRICE", "NUMBER"}});
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    Sql(db, "CREATE TABLE AUTHORS(ID INTEGER, NAME TEXT);"
            "CREATE TABLE BOOKS(ID INTEGER, TITLE TEXT, AUTHOR INTEGER, YEAR INTEGER, PRICE NUMERIC);");
    auto start = std::chrono::steady_clock::now();
    Sql(db, "BEGIN");
    sqlite3_stmt* insA = nullptr;
    sqlite3_stmt* insB = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO AUTHORS VALUES(?1, ?2)", -1, &insA, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO BOOKS VALUES(?1, ?2, ?3, ?4, ?5)", -1, &insB, nullptr);
    for (int i = 1; i <= kAuthors; ++i) {
        std::string name = "Author " + std::to_string(i);
        Store("AUTHORS", {std::to_string(i), name});
        sqlite3_bind_int(insA, 1, i);
        sqlite3_bind_text(insA, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insA);
        sqlite3_reset(insA);
    }
    for (int i = 1; i <= n; ++i) {
        int author = (i * 7919) % kAuthors + 1;
        int year = 1950 + i % 50;
        char price[16];
        std::snprintf(price, sizeof price, "%d.%02d", (i % 5000) / 100, i % 100);
        std::string title = "Title " + std::to_string(i);
        Store("BOOKS", {std::to_string(i), title, std::to_string(author), std::to_string(year), price});
        sqlite3_bind_int(insB, 1, i);
        sqlite3_bind_text(insB, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insB, 3, author);
        sqlite3_bind_int(insB, 4, year);
        sqlite3_bind_double(insB, 5, std::atof(price));
        sqlite3_step(insB);
        sqlite3_reset(insB);
    }
    sqlite3_finalize(insA);
    sqlite3_finalize(insB);
    Sql(db, "COMMIT");
    Sql(db, "CREATE INDEX authors_id ON AUTHORS(ID);"
            "CREATE INDEX books_id ON BOOKS(ID);"
            "CREATE INDEX books_title ON BOOKS(TITLE COLLATE NOCASE);"
            "CREATE INDEX books_author ON BOOKS(AUTHOR);"
            "CREATE INDEX books_year ON BOOKS(YEAR);"
            "PRAGMA case_sensitive_like = OFF; ANALYZE;");
    std::printf("select benchmark: %d books, %d authors, loaded in %.1f s\n\n", n, kAuthors,
                Ms(start) / 1000);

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
            rowsS = Sqlite(db, sql);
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
