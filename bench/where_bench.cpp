// How the time of a search with a WHERE of several terms grows with the table, through zdbsd over
// loopback, beside SQLite with an index on the same data, and several server programs side by side.
//
// The table G holds rows rows (row i: ID "k<i>", N 3*i, STATE "free"; every row is free). Cases, each
// statement with new values every time so that no kept result answers it:
//   range    SELECT ID FROM G WHERE N >= k AND N <= k            (one row found)
//   and      SELECT ID FROM G WHERE ID = 'k<i>' AND STATE = 'free' (one row found)
//   key      SELECT ID FROM G WHERE ID = 'k<i>'                   (one row found)
//   columns  SELECT COLNAME, SQLTYPE, NULLABLE, ORDINAL, MAXLENGTH FROM ZDBS.COLUMNS WHERE TABLENAME = 'G'
//            (what the ODBC driver asks to describe a table's columns)
// For each table size the home is made once per build (by the where_bench_home beside each server program,
// else the one next to this program) and every server
// program serves a copy of it at once; the statements alternate between them, so that a machine shared with
// other work treats them alike; each case runs once untimed first, with other values. SQLite runs the same
// statements (prepared, stepped and finalized each time) on an in-memory database with an index on ID and one
// on N. Printed: the median microseconds of a statement per server and for SQLite, and the growth of each
// from the smallest table to the largest.
//
// The sweep of shares: at the largest table size the home also holds the table H (see where_sweep.h), and
// SELECT COUNT(*) FROM H WHERE ... runs with a first term that holds for 1 % to 100 % of the rows, an
// equality (E<s> = 'x') or a range (A < s), ANDed with a broad second term (B < about 50) and, with three
// terms, a third (C >= about 20). Whether and how an AND is narrowed depends on these shares; the sweep
// shows each server beside the others and SQLite (an index on every column) at every share. Every
// server's count must be SQLite's.
//
// On a machine of several processors, the figures of one server can move by a third from run to run while
// the others' do not (its threads meet other work on the processors they land on). The statements run one
// at a time, so a run pinned to one processor (taskset -c N where_bench ...) loses nothing of them and gives
// figures that hold from run to run: two servers of one build then agree within a few per cent.
//
// Usage: where_bench [--rows N[,N...]] [--repeat N] [--sweep-repeat N] [--zdbsd PATH[,PATH...]] [--dir DIR]
//   --rows    table sizes (default 1000,10000,100000)
//   --repeat  statements per case, size and server; the median counts (default 300)
//   --sweep-repeat  statements per case of the sweep and server; the median counts (default 9; 0: no
//             sweep)
//   --zdbsd   the server programs (default: zdbsd next to this program)
//   --dir     where the homes are made (default: /dev/shm when it exists, else $TMPDIR or /tmp; a home on a
//             disk takes minutes to fill, one sync per stored record)
#include "bench_args.h"
#include "bench_client.h"
#include "where_sweep.h"
#include "zdbsd_process.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char kUser[] = "bench";
const char kPassword[] = "bench-Where-1";

struct Options {
    std::vector<int> rows{1000, 10000, 100000};
    int repeat = 300;
    int sweepRepeat = 9;
    std::vector<std::string> servers;
    std::string dir;
};

void Usage() {
    fprintf(stderr,
            "usage: where_bench [--rows N[,N...]] [--repeat N] [--sweep-repeat N] [--zdbsd PATH[,PATH...]] "
            "[--dir DIR]\n");
}

[[noreturn]] void Refuse(const std::string& problem) {
    bench::Refuse("where_bench", Usage, problem);
}

void ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (i + 1 >= argc) Refuse("option " + a + " needs a value");
        const std::string v = argv[i + 1];
        if (a == "--rows") {
            o.rows.clear();
            for (const std::string& n : bench::List(v))
                o.rows.push_back(bench::WholeNumber(n, 10, 1000000, "rows", Refuse));
        } else if (a == "--repeat") {
            o.repeat = bench::WholeNumber(v, 1, 100000, "repeat", Refuse);
        } else if (a == "--sweep-repeat") {
            o.sweepRepeat = bench::WholeNumber(v, 0, 1000, "sweep-repeat", Refuse);
        } else if (a == "--zdbsd") {
            o.servers = bench::Programs(v, Refuse);
        } else if (a == "--dir") {
            o.dir = v;
        } else {
            Refuse("unknown option " + a);
        }
    }
}

enum class Case { Range, And, Key, Columns };
const Case kCases[] = {Case::Range, Case::And, Case::Key, Case::Columns};

const char* Name(Case c) {
    switch (c) {
    case Case::Range:
        return "range  N >= k AND N <= k";
    case Case::And:
        return "and    ID = k AND STATE = 'free'";
    case Case::Key:
        return "key    ID = k";
    case Case::Columns:
        return "columns ZDBS.COLUMNS of G";
    }
    return "";
}

// The statement of a case for row i (1-based).
std::string Statement(Case c, int i) {
    switch (c) {
    case Case::Range:
        return "SELECT ID FROM G WHERE N >= " + std::to_string(i * 3) + " AND N <= " + std::to_string(i * 3);
    case Case::And:
        return "SELECT ID FROM G WHERE ID = 'k" + std::to_string(i) + "' AND STATE = 'free'";
    case Case::Key:
        return "SELECT ID FROM G WHERE ID = 'k" + std::to_string(i) + "'";
    case Case::Columns:
        return "SELECT COLNAME, SQLTYPE, NULLABLE, ORDINAL, MAXLENGTH FROM ZDBS.COLUMNS WHERE TABLENAME = "
               "'G'";
    }
    return "";
}

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The same rows in SQLite, in memory, with an index on each searched column.
class Lite {
public:
    // sweep: the rows of H too (none when 0).
    Lite(int rows, int sweep) {
        sqlite3_open(":memory:", &db_);
        Exec("CREATE TABLE G (ID TEXT NOT NULL, N INTEGER, STATE TEXT)");
        Exec("BEGIN");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO G VALUES (?1, ?2, 'free')", -1, &s, nullptr);
        for (int i = 1; i <= rows; ++i) {
            const std::string id = "k" + std::to_string(i);
            sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(s, 2, i * 3);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        Exec("COMMIT");
        Exec("CREATE UNIQUE INDEX G_ID ON G(ID)");
        Exec("CREATE INDEX G_N ON G(N)");
        if (sweep > 0) {
            using namespace where_sweep;
            std::string create = "CREATE TABLE H (ID TEXT NOT NULL, A INTEGER, B INTEGER, C INTEGER";
            for (int share : kShares)
                create += ", E" + std::to_string(share) + " TEXT";
            Exec((create + ")").c_str());
            Exec("BEGIN");
            sqlite3_stmt* h = nullptr;
            sqlite3_prepare_v2(db_, "INSERT INTO H VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)", -1, &h,
                               nullptr);
            for (long i = 1; i <= sweep; ++i) {
                const std::string id = "h" + std::to_string(i);
                sqlite3_bind_text(h, 1, id.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(h, 2, SweepA(i));
                sqlite3_bind_int64(h, 3, SweepB(i));
                sqlite3_bind_int64(h, 4, SweepC(i));
                int at = 5;
                for (int share : kShares)
                    sqlite3_bind_text(h, at++, SweepE(share, i) ? "x" : "y", -1, SQLITE_STATIC);
                sqlite3_step(h);
                sqlite3_reset(h);
            }
            sqlite3_finalize(h);
            Exec("COMMIT");
            Exec("CREATE UNIQUE INDEX H_ID ON H(ID)");
            for (const char* column : {"A", "B", "C"})
                Exec((std::string("CREATE INDEX H_") + column + " ON H(" + column + ")").c_str());
            for (int share : kShares)
                Exec(("CREATE INDEX H_E" + std::to_string(share) + " ON H(E" + std::to_string(share) + ")")
                         .c_str());
            Exec("ANALYZE");
        }
        Exec("CREATE TABLE COLUMNS (TABLENAME TEXT, COLNAME TEXT, SQLTYPE TEXT, NULLABLE INTEGER, ORDINAL "
             "INTEGER, MAXLENGTH INTEGER)");
        Exec("CREATE INDEX COLUMNS_TABLE ON COLUMNS(TABLENAME)");
        Exec("INSERT INTO COLUMNS VALUES ('G', 'ID', 'VARCHAR', 0, 1, 255), ('G', 'N', 'INTEGER', 1, 2, 11), "
             "('G', 'STATE', 'VARCHAR', 1, 3, 255)");
    }
    ~Lite() { sqlite3_close(db_); }
    // The first column of the first row of sql (a count), and the microseconds it took in us.
    long Count(const std::string& sql, double& us) {
        const auto t0 = Clock::now();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
        long n = -1;
        if (sqlite3_step(s) == SQLITE_ROW) n = static_cast<long>(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        return n;
    }
    // Microseconds of one statement (prepared, every row read, finalized); -1 when it found no row.
    double Run(const std::string& sql) {
        const auto t0 = Clock::now();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
        int rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sqlite3_column_text(s, 0);
            ++rows;
        }
        sqlite3_finalize(s);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        return rows > 0 ? us : -1;
    }

private:
    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            fprintf(stderr, "where_bench: SQLite: %s\n", err ? err : "?");
            exit(1);
        }
    }
    sqlite3* db_ = nullptr;
};

// A SQLite statement of a case: the catalog query reads the table COLUMNS there.
std::string LiteStatement(Case c, int i) {
    if (c == Case::Columns)
        return "SELECT COLNAME, SQLTYPE, NULLABLE, ORDINAL, MAXLENGTH FROM COLUMNS WHERE TABLENAME = 'G'";
    return Statement(c, i);
}

// A case of the sweep: the first term's share, equality or range, two or three terms.
struct SweepCase {
    int share;
    bool equality;
    int terms;
};

std::vector<SweepCase> SweepCases() {
    std::vector<SweepCase> cases;
    for (int terms : {2, 3})
        for (bool equality : {true, false})
            for (int share : where_sweep::kShares)
                cases.push_back(SweepCase{share, equality, terms});
    return cases;
}

// The count of a sweep case; variant moves the broad terms' bounds a little (within 45 to 55 and 15 to
// 25), so that no kept result answers a statement.
std::string SweepStatement(const SweepCase& c, int variant) {
    std::string sql = "SELECT COUNT(*) FROM H WHERE ";
    sql += c.equality ? "E" + std::to_string(c.share) + " = 'x'" : "A < " + std::to_string(c.share);
    sql += " AND B < " + std::to_string(45 + variant % 11);
    if (c.terms == 3) sql += " AND C >= " + std::to_string(15 + (variant * 7) % 11);
    return sql;
}

std::string SweepName(const SweepCase& c) {
    char text[64];
    snprintf(text, sizeof text, "%d terms, %-8s %3d %%", c.terms, c.equality ? "equality" : "range", c.share);
    return text;
}

struct Served {
    std::unique_ptr<e2e::Zdbsd> server;
    std::unique_ptr<BenchClient> client;
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    ParseOptions(argc, argv, o);
    if (o.servers.empty()) o.servers.push_back(SelfDir() + "/zdbsd");
    if (o.dir.empty()) {
        struct stat st {};
        const char* tmp = getenv("TMPDIR");
        o.dir = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
    }
    // results[case][server or SQLite (last)][size index]
    std::map<Case, std::vector<std::vector<double>>> results;
    for (Case c : kCases)
        results[c].assign(o.servers.size() + 1, std::vector<double>(o.rows.size(), -1));
    // sweep[case][server or SQLite (last)]: median microseconds.
    const std::vector<SweepCase> sweepCases = SweepCases();
    std::vector<std::vector<double>> sweep(sweepCases.size(), std::vector<double>(o.servers.size() + 1, -1));
    int sweepAt = 0;
    bool failed = false;
    for (size_t size = 0; size < o.rows.size(); ++size) {
        const int rows = o.rows[size];
        e2e::ScopedDir dir("zdbswhere", o.dir);
        const int sweepRows = size + 1 == o.rows.size() && o.sweepRepeat > 0 ? rows : 0;
        if (dir.path.empty()) {
            fprintf(stderr, "where_bench: no directory for the homes\n");
            return 1;
        }
        // One home per maker (the where_bench_home of each server's build, which writes the format that
        // server reads, else the one beside this program), and each server gets a copy of its own: a
        // server's commits (an index stamp) would have the others read their definitions and sets again.
        std::map<std::string, std::string> made;
        std::vector<Served> served(o.servers.size());
        for (size_t s = 0; s < o.servers.size(); ++s) {
            const std::string maker = Beside(o.servers[s], "where_bench_home");
            if (!made.count(maker)) {
                const std::string home = dir.path + "/home" + std::to_string(made.size());
                if (e2e::RunProgram({maker, home, kUser, kPassword, std::to_string(rows),
                                     std::to_string(sweepRows)}) != 0) {
                    fprintf(stderr, "where_bench: %s cannot make the home of %d rows\n", maker.c_str(), rows);
                    return 1;
                }
                made[maker] = home;
            }
            const std::string copy = dir.path + "/served" + std::to_string(s);
            if (e2e::RunProgram({"/bin/cp", "-a", made[maker], copy}) != 0) {
                fprintf(stderr, "where_bench: cannot copy the home of %d rows\n", rows);
                return 1;
            }
            served[s].server = std::make_unique<e2e::Zdbsd>();
            if (!served[s].server->Start({"--home", copy, "--log-level", "2"}, {}, o.servers[s])) {
                fprintf(stderr, "where_bench: %s does not start\n", o.servers[s].c_str());
                return 1;
            }
            served[s].client = std::make_unique<BenchClient>(served[s].server->service(), kUser, kPassword);
            if (!served[s].client->Login()) {
                fprintf(stderr, "where_bench: cannot log in to %s\n", o.servers[s].c_str());
                return 1;
            }
        }
        Lite lite(rows, sweepRows);
        for (Case c : kCases) {
            std::vector<std::vector<double>> times(o.servers.size() + 1);
            // A first round, untimed and with other values, reads the pages the statements need into the
            // servers' caches, as an application's earlier statements would have.
            unsigned k = 777u;
            for (int r = 0; r < o.repeat; ++r) {
                k = k * 1103515245u + 12345u;
                const int i = static_cast<int>((k >> 8) % static_cast<unsigned>(rows)) + 1;
                for (auto& one : served)
                    one.client->Sql(Statement(c, i));
            }
            k = 12345u;
            for (int r = 0; r < o.repeat; ++r) {
                k = k * 1103515245u + 12345u;
                const int i = static_cast<int>((k >> 8) % static_cast<unsigned>(rows)) + 1;
                const std::string sql = Statement(c, i);
                for (size_t turn = 0; turn < served.size(); ++turn) {
                    // Each statement goes to the servers in a turning order: none is always the first.
                    const size_t s = (turn + static_cast<size_t>(r)) % served.size();
                    if (!times[s].empty() && times[s].back() < 0) continue;
                    std::string reply;
                    const auto t0 = Clock::now();
                    const bool ok = served[s].client->Sql(sql, &reply);
                    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
                    const bool found = c == Case::Columns
                                           ? reply.find("STATE") != std::string::npos
                                           : reply.find(">k" + std::to_string(i) + "<") != std::string::npos;
                    if (!ok || !found) {
                        // A server that cannot answer a case (an older one without the catalog column)
                        // shows no figure for it; the run fails at its end.
                        fprintf(stderr, "where_bench: %s answered %s with: %.300s\n", o.servers[s].c_str(),
                                sql.c_str(), reply.c_str());
                        failed = true;
                        times[s].push_back(-1e30);
                        continue;
                    }
                    times[s].push_back(us);
                }
                const double us = lite.Run(LiteStatement(c, i));
                if (us < 0) {
                    fprintf(stderr, "where_bench: SQLite found nothing for %s\n", sql.c_str());
                    return 1;
                }
                times.back().push_back(us);
            }
            for (size_t s = 0; s < times.size(); ++s)
                results[c][s][size] = !times[s].empty() && times[s].back() < 0 ? -1 : Median(times[s]);
        }
        if (sweepRows > 0) {
            sweepAt = rows;
            for (size_t k = 0; k < sweepCases.size(); ++k) {
                const SweepCase& c = sweepCases[k];
                std::vector<std::vector<double>> times(o.servers.size() + 1);
                // Untimed first: the pages each statement reads.
                for (auto& one : served)
                    one.client->Sql(SweepStatement(c, 100));
                for (int r = 0; r < o.sweepRepeat; ++r) {
                    const std::string sql = SweepStatement(c, r);
                    double us = 0;
                    const long expect = lite.Count(sql, us);
                    times.back().push_back(us);
                    for (size_t turn = 0; turn < served.size(); ++turn) {
                        // Each statement goes to the servers in a turning order: none is always the first.
                        const size_t s = (turn + static_cast<size_t>(r)) % served.size();
                        std::string reply;
                        const auto t0 = Clock::now();
                        const bool ok = served[s].client->Sql(sql, &reply);
                        const double took =
                            std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
                        if (!ok || reply.find(">" + std::to_string(expect) + "<") == std::string::npos) {
                            fprintf(stderr, "where_bench: %s answered %s (SQLite: %ld) with: %.300s\n",
                                    o.servers[s].c_str(), sql.c_str(), expect, reply.c_str());
                            return 1;
                        }
                        times[s].push_back(took);
                    }
                }
                for (size_t s = 0; s < times.size(); ++s)
                    sweep[k][s] = Median(times[s]);
            }
        }
        for (auto& s : served)
            s.server->Stop();
    }

    printf("median microseconds per statement (zdbsd over loopback through the session layer; SQLite in "
           "process)\n");
    for (Case c : kCases) {
        printf("\n%s\n", Name(c));
        printf("  %-44s", "rows");
        for (int rows : o.rows)
            printf(" %10d", rows);
        printf("   growth\n");
        for (size_t s = 0; s <= o.servers.size(); ++s) {
            const std::string who = s < o.servers.size() ? o.servers[s] : std::string("SQLite, indexed");
            printf("  %-44.44s", who.c_str());
            for (double us : results[c][s])
                us < 0 ? printf(" %10s", "n/a") : printf(" %10.1f", us);
            const double first = results[c][s].front(), last = results[c][s].back();
            printf("   %6.2fx\n", first > 0 ? last / first : 0.0);
        }
    }
    if (sweepAt > 0) {
        printf("\nsweep of shares, %d rows: SELECT COUNT(*) FROM H WHERE <first term> AND B < ~50 [AND C >= "
               "~20]; median microseconds, and each against the first server\n",
               sweepAt);
        printf("  %-28s", "first term");
        for (size_t s = 0; s <= o.servers.size(); ++s)
            printf(" %12s", s < o.servers.size() ? ("[" + std::to_string(s + 1) + "]").c_str() : "SQLite");
        printf("\n");
        for (size_t k = 0; k < sweepCases.size(); ++k) {
            printf("  %-28s", SweepName(sweepCases[k]).c_str());
            for (size_t s = 0; s <= o.servers.size(); ++s)
                printf(" %12.0f", sweep[k][s]);
            for (size_t s = 1; s <= o.servers.size(); ++s)
                printf("  %s %.2fx",
                       s < o.servers.size() ? ("[" + std::to_string(s + 1) + "]").c_str() : "SQLite",
                       sweep[k][0] > 0 ? sweep[k][s] / sweep[k][0] : 0.0);
            printf("\n");
        }
        for (size_t s = 0; s < o.servers.size(); ++s)
            printf("  [%zu] %s\n", s + 1, o.servers[s].c_str());
    }
    return failed ? 1 : 0;
}
