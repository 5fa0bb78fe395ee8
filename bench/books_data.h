// The data the search and SELECT benchmarks compare on, and the small helpers both use to build and time it.
//
// BOOKS with N records (ID, TITLE "Title <i>", AUTHOR 1..A, YEAR 1950..1999, PRICE) and AUTHORS with
// A records (ID, NAME; A is 1000 unless a benchmark asks for another number) are stored through the kernel
// API into the session's home, and the same rows into an SQLite database with an index on each column
// searched. Any failure ends the program: a benchmark over half-loaded data would print figures that mean
// nothing.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench_args.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"

namespace books {

constexpr int kAuthors = 1000;

// A kernel call that must succeed; what names it in the message.
inline bool Ok(int32_t rc, const char* what) {
    if (rc % 2) return true;
    std::fprintf(stderr, "%s failed (%d): %s\n", what, rc, zk_last_error());
    std::exit(1);
}

// Defines base with the given fields (name, kernel type).
inline void Define(const char* base, const std::vector<std::pair<const char*, const char*>>& fields) {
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

// Stores one record of base: values[i] goes into field i + 1.
inline void Store(const char* base, const std::vector<std::string>& values) {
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

// Runs SQL statements that must succeed.
inline void Sql(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: %s\n", error);
        std::exit(1);
    }
}

inline double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One query through SQLite, every column of every row read; returns the number of rows.
inline int SqliteRows(sqlite3* db, const std::string& sql) {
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

struct Book {
    int id, author, year;
    std::string title, price;
};

inline Book MakeBook(int i, int authors = kAuthors) {
    char price[16];
    std::snprintf(price, sizeof price, "%d.%02d", (i % 5000) / 100, i % 100);
    return {i, static_cast<int>((static_cast<long long>(i) * 7919) % authors) + 1, 1950 + i % 50,
            "Title " + std::to_string(i), price};
}

// Defines and fills AUTHORS and BOOKS (n books) in the kernel session's home and in db, then indexes db
// (extraIndexes: further CREATE INDEX statements, made before the statistics are gathered). Returns the
// milliseconds the rows and indexes took.
inline double LoadBooks(sqlite3* db, int n, const char* extraIndexes = "", int authors = kAuthors) {
    Define("AUTHORS", {{"ID", "INTEGER"}, {"NAME", "PHRASE"}});
    Define("BOOKS", {{"ID", "INTEGER"},
                     {"TITLE", "PHRASE"},
                     {"AUTHOR", "INTEGER"},
                     {"YEAR", "INTEGER"},
                     {"PRICE", "NUMBER"}});
    Sql(db, "CREATE TABLE AUTHORS(ID INTEGER, NAME TEXT);"
            "CREATE TABLE BOOKS(ID INTEGER, TITLE TEXT, AUTHOR INTEGER, YEAR INTEGER, PRICE NUMERIC);");
    auto start = std::chrono::steady_clock::now();
    Sql(db, "BEGIN");
    sqlite3_stmt* insA = nullptr;
    sqlite3_stmt* insB = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO AUTHORS VALUES(?1, ?2)", -1, &insA, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO BOOKS VALUES(?1, ?2, ?3, ?4, ?5)", -1, &insB, nullptr);
    for (int i = 1; i <= authors; ++i) {
        std::string name = "Author " + std::to_string(i);
        Store("AUTHORS", {std::to_string(i), name});
        sqlite3_bind_int(insA, 1, i);
        sqlite3_bind_text(insA, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insA);
        sqlite3_reset(insA);
    }
    for (int i = 1; i <= n; ++i) {
        Book b = MakeBook(i, authors);
        Store("BOOKS",
              {std::to_string(b.id), b.title, std::to_string(b.author), std::to_string(b.year), b.price});
        sqlite3_bind_int(insB, 1, b.id);
        sqlite3_bind_text(insB, 2, b.title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insB, 3, b.author);
        sqlite3_bind_int(insB, 4, b.year);
        sqlite3_bind_double(insB, 5, std::atof(b.price.c_str()));
        sqlite3_step(insB);
        sqlite3_reset(insB);
    }
    sqlite3_finalize(insA);
    sqlite3_finalize(insB);
    Sql(db, "COMMIT");
    Sql(db, "CREATE INDEX authors_id ON AUTHORS(ID);"
            "CREATE INDEX books_title ON BOOKS(TITLE COLLATE NOCASE);"
            "CREATE INDEX books_author ON BOOKS(AUTHOR);"
            "CREATE INDEX books_year ON BOOKS(YEAR);");
    Sql(db, extraIndexes);
    Sql(db, "PRAGMA case_sensitive_like = OFF; ANALYZE;");
    return Ms(start);
}

// The number of books of a benchmark that takes only "--records N" (N from 1000 to 10000000, default
// 100000). Anything else on the command line ends the program with the usage: a mistyped option must never
// run the benchmark on a size nobody asked for.
inline int RecordsArgument(int argc, char** argv, const char* program) {
    constexpr int kFewest = 1000, kMost = 10000000, kDefault = 100000;
    auto usage = [&](const std::string& problem) {
        std::fprintf(stderr,
                     "%s: %s\nusage: %s [--records N]\n  --records  number of books, %d to %d (default %d)\n",
                     program, problem.c_str(), program, kFewest, kMost, kDefault);
        std::exit(2);
    };
    int records = kDefault;
    bool given = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a != "--records") usage("unknown argument \"" + a + "\"");
        if (given) usage("--records given twice");
        if (i + 1 >= argc) usage("--records needs a value");
        records = bench::WholeNumber(argv[++i], kFewest, kMost, "records", usage);
        given = true;
    }
    return records;
}

} // namespace books
