// How the time of a statement grows with the table: every case runs through the engine's execsql export
// and, in the same process and the same run, the same statement through SQLite over the same rows with the
// same indexes, for N books = 10^3, 10^4 and 10^5 (and 10^6 when asked).
//
// Data: the books of books_data.h with N/10 authors (at least 100), in an in-memory kernel home and an
// in-memory SQLite database indexed on every column searched, joined or sorted (TITLE without case).
//
// Cases (each repetition changes the statement's text, a value or a table alias, so that the kernel never
// answers from a search set it made before):
//   point         SELECT ID, TITLE FROM BOOKS WHERE ID = k
//   sorted/index  the first block of 20 of SELECT ID, TITLE FROM BOOKS ORDER BY TITLE; SQLite reads its
//                 TITLE index (ORDER BY TITLE COLLATE NOCASE LIMIT 20)
//   sorted/sort   the same block; SQLite sorts (the table NOT INDEXED)
//   sorted/where  the same block under WHERE YEAR >= y, which every book meets (all) or half of them
//                 (half); SQLite reads its TITLE index (INDEXED BY) and tests the condition per row
//   join 10 rows  books k .. k+9 (B.ID BETWEEN) with their authors (B.AUTHOR = A.ID)
//   count         SELECT COUNT(*) FROM BOOKS WHERE YEAR >= y (about half the books)
//   all rows/1    SELECT ID, TITLE FROM BOOKS: every row in one reply (block size -1)
//   all rows/5000 the same rows in blocks of 5000, one call per block
//   paging        one block of 20 in the middle of the sorted books, fetched after 12 other statements of
//                 the same session; SQLite reads the block with LIMIT 20 OFFSET
//   update        UPDATE BOOKS SET TITLE = ... WHERE ID = k, one row (a change by key)
//   delete        DELETE FROM BOOKS WHERE ID = k, one row
// Timed: on the engine's side each execsql call and the freeing of its reply (the rows of the reply are
// counted outside the time); on SQLite's side preparing the statement, stepping through it reading every
// column of every row, and finalizing it.
// Printed per case and N: the engine's median time, SQLite's median time, their ratio, and the growth
// per decade of each (log10 of the time at N over the time at N/10: 0 is flat, 1 linear).
//
// The run looks like an installed system: a registry file names a home whose settings file exists (an
// installation without one makes the engine look for it again at every statement). ZARN_REGISTRY is set
// to that file in a temporary directory, removed at the end.
//
// Usage: speed_bench [--sizes N,N,...] [--million] [--repeats R] [--case KEY]...
//   --sizes    the numbers of books, each 1000 to 10000000 (default 1000,10000,100000)
//   --million  adds 1000000 to the sizes
//   --repeats  repetitions per case and size, 1 to 100000 (default 7); the all-rows cases take at most 3
//   --case     runs only the cases named (point, sorted, sorted-sort, sorted-where-all,
//              sorted-where-half, join, count, all, blocks, paging, update, delete)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bench_args.h"
#include "books_data.h"
#include "engine_call.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"

namespace {

using namespace books;
using bench::Engine;

constexpr int kMinBooks = 1000;
constexpr int kMaxBooks = 10000000;
constexpr int kMaxRepeats = 100000;
constexpr int kBulkRepeats = 3;
constexpr int kFirstBlock = 20;
constexpr int kBulkBlock = 5000;
constexpr int kInterleaved = 12;

// A SQLite statement that must prepare; every column of every row is read. Returns the rows.
int Sqlite(sqlite3* db, const std::string& sql) {
    return SqliteRows(db, sql);
}

struct Timing {
    double engine = 0, sqlite = 0;
    int rowsEngine = 0, rowsSqlite = 0;
};

// What the engine's part of a repetition did: its rows and, when it timed only a part of its work
// itself, that time (else the caller's clock counts).
struct Run {
    int rows = 0;
    double ms = -1;
    Run(int rows) : rows(rows) {} // NOLINT: a plain row count is a run timed by the caller
    Run(int rows, double ms) : rows(rows), ms(ms) {}
};

// One engine call timed by itself: the call and freeing its reply, not counting the reply's rows.
Run Timed(const std::string& sql, int blockSize, int block) {
    double ms = 0;
    int rows = Engine(sql, blockSize, block, nullptr, &ms);
    return Run(rows, ms);
}

struct Case {
    const char* key; // for --case
    const char* name;
    bool bulk; // fewer repetitions
    // Runs repetition k for n books: the engine's part (timing its own calls) and SQLite's (timed by the
    // caller).
    std::function<Run(int n, int k)> engine;
    std::function<int(sqlite3* db, int n, int k)> sqlite;
};

// A table alias never used before in this run: it makes a statement's text new without changing its rows.
std::string Alias(int) {
    static int next = 0;
    std::string alias = std::to_string(++next);
    alias.insert(alias.begin(), 'B');
    return alias;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back(
        {"point", "point (ID = k)", false,
         [](int n, int k) -> Run {
             return Timed("SELECT ID, TITLE FROM BOOKS WHERE ID = " + std::to_string(n / 2 + k), -1, 1);
         },
         [](sqlite3* db, int n, int k) {
             return Sqlite(db, "SELECT ID, TITLE FROM BOOKS WHERE ID = " + std::to_string(n / 2 + k));
         }});
    auto sortedEngine = [](int, int k) -> Run {
        return Timed("SELECT ID, TITLE FROM BOOKS " + Alias(k) + " ORDER BY TITLE", kFirstBlock, 1);
    };
    cases.push_back({"sorted", "ORDER BY TITLE, first 20 (SQLite index)", false, sortedEngine,
                     [](sqlite3* db, int, int k) {
                         return Sqlite(db, "SELECT ID, TITLE FROM BOOKS " + Alias(k) +
                                               " ORDER BY TITLE COLLATE NOCASE LIMIT 20");
                     }});
    cases.push_back({"sorted-sort", "ORDER BY TITLE, first 20 (SQLite sorts)", false, sortedEngine,
                     [](sqlite3* db, int, int k) {
                         return Sqlite(db, "SELECT ID, TITLE FROM BOOKS " + Alias(k) +
                                               " NOT INDEXED ORDER BY TITLE COLLATE NOCASE LIMIT 20");
                     }});
    // The same first block under a condition: every book meets YEAR >= 1950, half of them YEAR >= 1975.
    // SQLite walks its TITLE index (INDEXED BY) and tests the condition per row.
    auto sortedWhere = [](const char* condition) {
        return [condition](int, int k) -> Run {
            return Timed("SELECT ID, TITLE FROM BOOKS " + Alias(k) + " WHERE YEAR >= " + condition +
                             " ORDER BY TITLE",
                         kFirstBlock, 1);
        };
    };
    auto sortedWhereSqlite = [](const char* condition) {
        return [condition](sqlite3* db, int, int k) {
            return Sqlite(db, "SELECT ID, TITLE FROM BOOKS " + Alias(k) +
                                  " INDEXED BY books_title WHERE YEAR >= " + condition +
                                  " ORDER BY TITLE COLLATE NOCASE LIMIT 20");
        };
    };
    cases.push_back({"sorted-where-all", "ORDER BY TITLE, every row meets WHERE", false, sortedWhere("1950"),
                     sortedWhereSqlite("1950")});
    cases.push_back({"sorted-where-half", "ORDER BY TITLE, half the rows meet WHERE", false,
                     sortedWhere("1975"), sortedWhereSqlite("1975")});
    auto join = [](int n, int k) {
        int from = n / 3 + k * 10;
        return "SELECT B.TITLE, A.NAME FROM BOOKS B, AUTHORS A WHERE B.AUTHOR = A.ID AND B.ID BETWEEN " +
               std::to_string(from) + " AND " + std::to_string(from + 9);
    };
    cases.push_back({"join", "join, 10 rows (B.ID BETWEEN k AND k+9)", false,
                     [join](int n, int k) -> Run { return Timed(join(n, k), -1, 1); },
                     [join](sqlite3* db, int n, int k) { return Sqlite(db, join(n, k)); }});
    // The year repeats after five repetitions: the alias keeps the engine's text new.
    auto count = [](const std::string& alias, int k) {
        return "SELECT COUNT(*) FROM BOOKS " + alias + " WHERE YEAR >= " + std::to_string(1975 + k % 5);
    };
    cases.push_back({"count", "COUNT(*) WHERE YEAR >= y", false,
                     [count](int, int k) -> Run { return Timed(count(Alias(k), k), -1, 1); },
                     [count](sqlite3* db, int, int k) { return Sqlite(db, count(Alias(k), k)); }});
    cases.push_back(
        {"all", "all rows, one reply (block size -1)", true,
         [](int, int k) -> Run { return Timed("SELECT ID, TITLE FROM BOOKS " + Alias(k), -1, 1); },
         [](sqlite3* db, int, int k) { return Sqlite(db, "SELECT ID, TITLE FROM BOOKS " + Alias(k)); }});
    cases.push_back(
        {"blocks", "all rows, blocks of 5000", true,
         [](int n, int k) -> Run {
             // One statement whose blocks come one call each, as a client pages (the set is reused).
             const std::string sql = "SELECT ID, TITLE FROM BOOKS " + Alias(k);
             Run run(0, 0);
             for (int b = 1; (b - 1) * kBulkBlock < n; ++b) {
                 Run one = Timed(sql, kBulkBlock, b);
                 run.rows += one.rows;
                 run.ms += one.ms;
             }
             return run;
         },
         [](sqlite3* db, int, int k) { return Sqlite(db, "SELECT ID, TITLE FROM BOOKS " + Alias(k)); }});
    // Paging: the statement was run before (its first block), then other statements ran in between.
    cases.push_back(
        {"paging", "paging, block in the middle, 12 between", false,
         [](int n, int k) -> Run {
             const std::string sql = "SELECT ID, TITLE FROM BOOKS ORDER BY TITLE";
             if (k == 0) Engine(sql, kFirstBlock, 1);
             for (int i = 0; i < kInterleaved; ++i)
                 Engine("SELECT ID FROM BOOKS WHERE ID = " + std::to_string(1 + (k * kInterleaved + i) % n),
                        -1, 1);
             return Timed(sql, kFirstBlock, n / kFirstBlock / 2 + k); // not the statements between
         },
         [](sqlite3* db, int n, int k) {
             return Sqlite(db, "SELECT ID, TITLE FROM BOOKS ORDER BY TITLE COLLATE NOCASE LIMIT 20 OFFSET " +
                                   std::to_string((n / kFirstBlock / 2 + k - 1) * kFirstBlock));
         }});
    // Changes by key, last (a deletion takes its rows away): one record each, a new value or record each
    // repetition. SQLite's part answers 1 row, the engine's row-count reply, when it changed one row.
    auto changed = [](sqlite3* db, const std::string& sql) {
        Sqlite(db, sql);
        return sqlite3_changes(db) == 1 ? 1 : 0;
    };
    auto update = [](int n, int k) {
        return "UPDATE BOOKS SET TITLE = 'Changed " + std::to_string(k) +
               "' WHERE ID = " + std::to_string(n / 4 + k);
    };
    cases.push_back({"update", "UPDATE ... WHERE ID = k (one row)", false,
                     [update](int n, int k) -> Run { return Timed(update(n, k), -1, 1); },
                     [update, changed](sqlite3* db, int n, int k) { return changed(db, update(n, k)); }});
    auto remove = [](int n, int k) { return "DELETE FROM BOOKS WHERE ID = " + std::to_string(n / 5 + k); };
    cases.push_back({"delete", "DELETE ... WHERE ID = k (one row)", false,
                     [remove](int n, int k) -> Run { return Timed(remove(n, k), -1, 1); },
                     [remove, changed](sqlite3* db, int n, int k) { return changed(db, remove(n, k)); }});
    return cases;
}

[[noreturn]] void Usage(const char* problem) {
    std::fprintf(
        stderr,
        "speed_bench: %s\nusage: speed_bench [--sizes N,N,...] [--million] [--repeats R] [--case KEY]...\n"
        "  --sizes    numbers of books, each %d to %d (default 1000,10000,100000)\n"
        "  --million  adds 1000000 to the sizes\n"
        "  --repeats  repetitions per case and size, 1 to %d (default 7)\n"
        "  --case     only this case: point, sorted, sorted-sort, sorted-where-all, sorted-where-half,\n"
        "             join, count, all, blocks, paging, update, delete\n",
        problem, kMinBooks, kMaxBooks, kMaxRepeats);
    std::exit(2);
}

// A whole decimal number from lo to hi; anything else ends the program with the usage.
int Number(const std::string& text, int lo, int hi, const char* what) {
    return bench::WholeNumber(text, lo, hi, what, [](const std::string& problem) { Usage(problem.c_str()); });
}

struct Options {
    std::vector<int> sizes{1000, 10000, 100000};
    int repeats = 7;
    std::vector<std::string> only; // case keys; empty: every case
};

Options Parse(int argc, char** argv, const std::vector<Case>& cases) {
    Options o;
    bool sizesGiven = false, million = false, repeatsGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--sizes" || a == "--repeats" || a == "--case") {
            if (i + 1 >= argc) Usage((a + " needs a value").c_str());
            std::string v = argv[++i];
            if (a == "--sizes") {
                if (sizesGiven) Usage("--sizes given twice");
                sizesGiven = true;
                o.sizes.clear();
                size_t from = 0;
                for (;;) {
                    size_t comma = v.find(',', from);
                    o.sizes.push_back(Number(v.substr(from, comma - from), kMinBooks, kMaxBooks, "size"));
                    if (comma == std::string::npos) break;
                    from = comma + 1;
                }
            } else if (a == "--case") {
                bool known = false;
                for (const Case& c : cases)
                    known = known || v == c.key;
                if (!known) Usage(("unknown case \"" + v + "\"").c_str());
                if (std::find(o.only.begin(), o.only.end(), v) != o.only.end())
                    Usage("a case is named twice");
                o.only.push_back(v);
            } else {
                if (repeatsGiven) Usage("--repeats given twice");
                repeatsGiven = true;
                o.repeats = Number(v, 1, kMaxRepeats, "repeats");
            }
        } else if (a == "--million") {
            if (million) Usage("--million given twice");
            million = true;
        } else {
            Usage(("unknown argument \"" + a + "\"").c_str());
        }
    }
    if (million) o.sizes.push_back(1000000);
    std::sort(o.sizes.begin(), o.sizes.end());
    if (std::adjacent_find(o.sizes.begin(), o.sizes.end()) != o.sizes.end()) Usage("a size is given twice");
    return o;
}

// A registry file naming a home with a settings file, in a new temporary directory; returns the directory.
std::string InstallSettings() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/speed_benchXXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "speed_bench: cannot make a temporary directory\n");
        std::exit(1);
    }
    auto write = [](const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) {
            std::fprintf(stderr, "speed_bench: cannot write %s\n", path.c_str());
            std::exit(1);
        }
    };
    if (mkdir((pattern + "/conf").c_str(), 0700) != 0) {
        std::fprintf(stderr, "speed_bench: cannot make %s/conf\n", pattern.c_str());
        std::exit(1);
    }
    write(pattern + "/conf/zdbs.conf", "# settings of the speed benchmark\n");
    write(pattern + "/registry.ini",
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmor\\ZARNsystem]\nZDBS_HOME=" + pattern + "\n");
    setenv("ZARN_REGISTRY", (pattern + "/registry.ini").c_str(), 1);
    return pattern;
}

void RemoveSettings(const std::string& dir) {
    std::remove((dir + "/conf/zdbs.conf").c_str());
    rmdir((dir + "/conf").c_str());
    std::remove((dir + "/registry.ini").c_str());
    rmdir(dir.c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Case> cases = Cases();
    Options opt = Parse(argc, argv, cases);
    std::string settings = InstallSettings();
    if (!opt.only.empty())
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [&](const Case& c) {
                                       return std::find(opt.only.begin(), opt.only.end(), c.key) ==
                                              opt.only.end();
                                   }),
                    cases.end());
    // results[case][size]
    std::vector<std::map<int, Timing>> results(cases.size());
    for (int n : opt.sizes) {
        Ok(zk_open_memory_home("bench", "bench"), "zk_open_memory_home");
        Ok(ZdbStartZarn("bench", "bench", 9, 0), "ZdbStartZarn");
        UpdateRCS("ZARNSQL_LOG", "0");
        sqlite3* db = nullptr;
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
            std::fprintf(stderr, "SQLite: cannot open a memory database\n");
            return 1;
        }
        int authors = std::max(100, n / 10);
        double loaded = LoadBooks(db, n, "CREATE INDEX books_id ON BOOKS(ID);", authors);
        std::printf("%d books, %d authors: loaded in %.1f s\n", n, authors, loaded / 1000);
        std::fflush(stdout);
        for (size_t c = 0; c < cases.size(); ++c) {
            const Case& cs = cases[c];
            int repeats = cs.bulk ? std::min(opt.repeats, kBulkRepeats) : opt.repeats;
            std::vector<double> engine, sqlite;
            Timing t;
            for (int k = 0; k < repeats; ++k) {
                auto start = std::chrono::steady_clock::now();
                Run run = cs.engine(n, k);
                double ms = Ms(start);
                engine.push_back(run.ms >= 0 ? run.ms : ms);
                t.rowsEngine = run.rows;
                start = std::chrono::steady_clock::now();
                t.rowsSqlite = cs.sqlite(db, n, k);
                sqlite.push_back(Ms(start));
            }
            t.engine = Median(engine);
            t.sqlite = Median(sqlite);
            if (t.rowsEngine != t.rowsSqlite)
                std::fprintf(stderr, "  %s at %d: the engine gave %d rows, SQLite %d\n", cs.name, n,
                             t.rowsEngine, t.rowsSqlite);
            results[c][n] = t;
        }
        sqlite3_close(db);
        ZdbStopZarn(1);
        zk_reset();
    }

    std::printf("\n%-42s %9s %12s %12s %9s %9s %9s\n", "case", "books", "engine ms", "SQLite ms", "ratio",
                "growth E", "growth S");
    for (size_t c = 0; c < cases.size(); ++c) {
        const Timing* previous = nullptr;
        int previousN = 0;
        for (int n : opt.sizes) {
            const Timing& t = results[c][n];
            char growthE[16] = "-", growthS[16] = "-";
            if (previous) {
                double decades = std::log10(static_cast<double>(n) / previousN);
                std::snprintf(growthE, sizeof growthE, "%.2f",
                              std::log10(t.engine / previous->engine) / decades);
                std::snprintf(growthS, sizeof growthS, "%.2f",
                              std::log10(t.sqlite / previous->sqlite) / decades);
            }
            std::printf("%-42s %9d %12.3f %12.3f %9.1f %9s %9s\n",
                        n == opt.sizes.front() ? cases[c].name : "", n, t.engine, t.sqlite,
                        t.engine / t.sqlite, growthE, growthS);
            previous = &t;
            previousN = n;
        }
    }
    RemoveSettings(settings);
    return 0;
}
