// Changes by key through the database server, the way applications of several users make them: each client
// on a connection of its own to one zdbsd over loopback.
//
//   key    UPDATE S SET V = ? WHERE ID = ? (ID the primary key) over a table of N rows, for each N asked
//          for, after 200 statements that warm the server up: the statements per second and the median
//          time of a statement of 1 and of 8 sessions at once, each session updating keys of its own (the
//          median of one session is the time of one statement), and the rate of each session count
//          against the first's.
//   insert INSERT INTO S VALUES (?, ?) of new keys into the same table, with the same session counts and
//          figures as key: each session inserts rows of its own.
//   readers the log beside long reads: 2 sessions UPDATE by key over a table of N rows (the first of
//          --rows) while 4 others run a search of the whole table (a LIKE no row matches, some tenths of a
//          second) back to back, for --seconds. Printed: the log file's largest size (sampled every 50
//          ms), the statements per second of the writers and the searches, and the longest statement of
//          each (what a writer or a reader waited for the log at most). Run only when --case names it.
//   overtaken a long UPDATE beside other writers: over a table of N rows (the last of --rows), one session
//          runs --long times UPDATE S SET V = ... WHERE ID = <a key> OR V LIKE '%...%' OR ... (--terms LIKEs
//          no row matches: a search of seconds), while a second session INSERTs new rows into S back to
//          back (each overtakes the UPDATE's search) and a third INSERTs into another table T, as an
//          administrator beside it. Printed: the UPDATE's time alone (run once before the others start),
//          its times beside them (each over the time alone: how many whole searches it made), and the
//          worst and median wait of the INSERTs into T beside it, against max(0.5 s, 20 % of the UPDATE's
//          time alone). Run only when --case names it.
//   claim  a job queue: JOBS holds J jobs, all 'free'; 8 clients go through every job, each from its own
//          starting point, with UPDATE JOBS SET STATE = 'taken', OWNER = ? WHERE ID = ? AND STATE = 'free'
//          and keep a job when the row count is 1. Printed: the time until every client is through, and
//          whether every job was claimed exactly once (the benchmark fails otherwise).
//
// Beside each figure, what the server spent on it: its processor time (user and system, from /proc) per
// statement while the workload ran, and from the line the server logs when it stops (means over all its
// turns of the write lock, the statements that warm it up included; "n/a" for a server that logs none):
// the syncs of the log per turn (a turn is one changing statement) and the time a turn was held.
//
// Each round starts a fresh server over a fresh home (--init), one for each session count of key; the
// table is made with CREATE TABLE and filled by bench_rows in one transaction (the one beside the server
// program when there is one, of the server's own build, else the one beside this program). Several
// server programs (--zdbsd A,B) are measured side by side in one run: the rounds alternate between them, so
// that a machine shared with other work treats them alike; a table at the end puts each server's best round
// beside the others'.
//
// Usage: update_bench [--case key|insert|readers|overtaken|claim|...] [--seconds N] [--rows
// N[,N...]] [--statements N] [--sessions N[,N...]] [--long N] [--terms N]
//                     [--jobs N] [--claimers N] [--repeat N] [--zdbsd PATH[,PATH...]] [--postgres yes|no]
//                     [--dir DIR]
//   --case        the workloads (default key,insert,claim)
//   --rows        table sizes of key and insert (default 1000,100000)
//   --statements  statements per session in key and insert (default 400)
//   --sessions    session counts of key and insert, at each table size (default 1,8)
//   --seconds     how long readers runs (default 30)
//   --long        long UPDATEs of overtaken (default 3)
//   --terms       LIKE terms of overtaken's condition (default 8)
//   --jobs        jobs of claim (default 10000)
//   --claimers    clients of claim (default 8)
//   --repeat      rounds per case and server; the best counts (default 1)
//   --zdbsd       the server programs (default: zdbsd next to this program)
//   --postgres    whether claim also runs through PostgreSQL's ODBC driver into a throw-away PostgreSQL
//                 cluster (claim_postgres.h), printed with each server's time against it (default yes; left
//                 out with a note when PostgreSQL or psqlodbc is not installed)
//   --dir         where the temporary homes are made (default: $TMPDIR or /tmp)
#include "bench_args.h"
#include "bench_client.h"
#include "claim_postgres.h"
#include "zarnzdb.h"
#include "zdbsd_process.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kUser[] = "bench";
const char kPassword[] = "bench-Update-1";
constexpr int kMaxRows = 10000000;
constexpr int kWarmUp = 200;

struct Options {
    bool key = true, insert = true, readers = false, overtaken = false, claim = true;
    int seconds = 30;
    int longs = 3;
    int terms = 8;
    std::vector<int> rows{1000, 100000};
    int statements = 400;
    std::vector<int> sessions{1, 8};
    int jobs = 10000;
    int claimers = 8;
    int repeat = 1;
    bool postgres = true;
    std::vector<std::string> servers;
    std::string dir;
};

void Usage() {
    fprintf(stderr, "usage: update_bench [--case key|insert|readers|overtaken|claim|...] "
                    "[--seconds N] [--rows N[,N...]] [--statements N] "
                    "[--sessions N[,N...]] [--long N] [--terms N] [--jobs N] [--claimers N] [--repeat N] "
                    "[--zdbsd PATH[,PATH...]] "
                    "[--postgres yes|no] [--dir DIR]\n");
}

[[noreturn]] void Refuse(const std::string& problem) {
    bench::Refuse("update_bench", Usage, problem);
}

void ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) Refuse(a + " needs a value");
        if (a == "--case") {
            o.key = o.insert = o.readers = o.overtaken = o.claim = false;
            for (const std::string& c : bench::List(v)) {
                if (c == "key")
                    o.key = true;
                else if (c == "insert")
                    o.insert = true;
                else if (c == "readers")
                    o.readers = true;
                else if (c == "overtaken")
                    o.overtaken = true;
                else if (c == "claim")
                    o.claim = true;
                else
                    Refuse("unknown case \"" + c + "\"");
            }
        } else if (a == "--rows") {
            o.rows.clear();
            for (const std::string& n : bench::List(v))
                o.rows.push_back(bench::WholeNumber(n, 1, kMaxRows, "rows", Refuse));
        } else if (a == "--statements") {
            o.statements = bench::WholeNumber(v, 1, 1000000, "statements", Refuse);
        } else if (a == "--sessions") {
            o.sessions.clear();
            for (const std::string& n : bench::List(v))
                o.sessions.push_back(bench::WholeNumber(n, 1, 64, "sessions", Refuse));
        } else if (a == "--long") {
            o.longs = bench::WholeNumber(v, 1, 100, "long", Refuse);
        } else if (a == "--terms") {
            o.terms = bench::WholeNumber(v, 1, 64, "terms", Refuse);
        } else if (a == "--seconds") {
            o.seconds = bench::WholeNumber(v, 1, 3600, "seconds", Refuse);
        } else if (a == "--jobs") {
            o.jobs = bench::WholeNumber(v, 1, kMaxRows, "jobs", Refuse);
        } else if (a == "--claimers") {
            o.claimers = bench::WholeNumber(v, 1, 64, "claimers", Refuse);
        } else if (a == "--repeat") {
            o.repeat = bench::WholeNumber(v, 1, 100, "repeat", Refuse);
        } else if (a == "--zdbsd") {
            o.servers = bench::Programs(v, Refuse);
        } else if (a == "--postgres") {
            if (std::string(v) != "yes" && std::string(v) != "no") Refuse("--postgres takes yes or no");
            o.postgres = std::string(v) == "yes";
        } else if (a == "--dir") {
            o.dir = v;
        } else {
            Refuse("unknown option " + a);
        }
    }
}

std::string Key(long i) {
    char text[32];
    snprintf(text, sizeof text, "k%07ld", i);
    return text;
}

// A server over a fresh home holding one table of numbered rows.
class Server {
public:
    explicit Server(const std::string& base) : dir_("zdbsupdate", base) {}
    // Starts program over a new home and makes the table (create: its CREATE TABLE) with rows rows,
    // filled by bench_rows with the given NAME=VALUE fields.
    bool Start(const std::string& program, int connections, const std::string& create,
               const std::string& table, long rows, const std::vector<std::string>& values) {
        if (dir_.path.empty()) return false;
        const std::string home = dir_.path + "/home";
        if (!server_.Start(
                {"--home", home, "--init", "--max-connections", std::to_string(connections), "--log-level",
                 "4"},
                {std::string("ZDBS_ADMIN_USER=") + kUser, std::string("ZDBS_ADMIN_PASSWORD=") + kPassword},
                program))
            return false;
        BenchClient admin(service(), kUser, kPassword);
        std::string reply;
        if (!admin.Login() || !admin.Sql(create, &reply)) {
            fprintf(stderr, "update_bench: %s: %s\n", create.c_str(), reply.substr(0, 300).c_str());
            return false;
        }
        std::vector<std::string> args = {Beside(program, "bench_rows"), home, kUser, kPassword, table, "ID",
                                         std::to_string(rows)};
        args.insert(args.end(), values.begin(), values.end());
        if (e2e::RunProgram(args, {}) != 0) {
            fprintf(stderr, "update_bench: bench_rows failed\n");
            return false;
        }
        return true;
    }
    std::string service() const { return server_.service(); }
    std::string log() const { return dir_.path + "/home/data/kernel.db-wal"; }
    // Stops the server and starts it again over the same home: its log, long after the table was filled,
    // is copied and gone with its last connection, and starts empty.
    bool Restart(const std::string& program, int connections) {
        server_.Stop();
        return server_.Start({"--home", dir_.path + "/home", "--max-connections", std::to_string(connections),
                              "--log-level", "4"},
                             {}, program);
    }
    pid_t pid() const { return server_.pid(); }
    // Stops the server and reads the line it logs when it stops: the mean milliseconds a turn of the write
    // lock was held and the syncs of the log per turn (both left -1 when it logs none).
    void StopForTurns(double& heldMs, double& syncs) {
        server_.Stop();
        std::ifstream log(dir_.path + "/home/log/zdbsd.log");
        std::string line;
        while (std::getline(log, line)) {
            const size_t at = line.find("writers: ");
            if (at == std::string::npos) continue;
            long long turns = 0, synced = 0;
            double ms = 0;
            if (sscanf(line.c_str() + at,
                       "writers: %lld turns of the write lock held %lf ms in all; %lld syncs", &turns, &ms,
                       &synced) == 3 &&
                turns > 0) {
                heldMs = ms / double(turns);
                syncs = double(synced) / double(turns);
            }
        }
    }

private:
    e2e::ScopedDir dir_;
    e2e::Zdbsd server_;
};

// The processor seconds (user and system) process pid has used so far; -1 when /proc does not tell.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // Fields after the name start at the state (3); utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The read calls process pid has made so far and the bytes they read (/proc/<pid>/io: syscr and rchar,
// the socket's reads included, and pages read from the system's cache, not only from the disk); false when
// /proc does not tell.
bool ReadCalls(pid_t pid, double& calls, double& bytes) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    double value = 0;
    int found = 0;
    while (in >> name >> value) {
        if (name == "syscr:") calls = value, ++found;
        if (name == "rchar:") bytes = value, ++found;
    }
    return found == 2;
}

// What the server spent while a workload ran, per statement.
struct Cost {
    double reads = -1;  // read calls (a page of the database or its log each, but for the request's)
    double readKb = -1; // ... and the KiB they read
    double cpuMs = -1;  // processor time
    double syncs = -1;  // syncs of the log (a mean over the server's turns of the write lock)
    double heldMs = -1; // a turn of the write lock (mean over the server's turns)
};

std::string Figure(double v, const char* format) {
    if (v < 0) return "n/a";
    char text[32];
    snprintf(text, sizeof text, format, v);
    return text;
}

std::string CostText(const Cost& c) {
    return "reads " + Figure(c.reads, "%.1f") + " (" + Figure(c.readKb, "%.1f") + " KiB), cpu " +
           Figure(c.cpuMs, "%.3f") + " ms, syncs " + Figure(c.syncs, "%.2f") + ", lock held " +
           Figure(c.heldMs, "%.3f") + " ms";
}

// The row count of a change's reply; -1 when there is none.
int RowCount(const std::string& reply) {
    const size_t at = reply.find("<P>");
    return at == std::string::npos ? -1 : atoi(reply.c_str() + at + 3);
}

// Logs a session in, then waits with the others until go, so that all start at once (a failed login waits
// too, so the others' start does not wait for it); whether the login succeeded.
bool LogInAndWait(BenchClient& c, std::atomic<int>& ready, const std::atomic<bool>& go) {
    const bool in = c.Login();
    ready++;
    while (!go.load())
        std::this_thread::yield();
    return in;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct KeyFigures {
    double rate = -1, p50 = 0; // statements/s, p50 ms; rate below zero when a statement failed
    Cost cost;
};

// The key workload at rows rows against program, n sessions at once, each on keys of its own (those whose
// number is its own modulo n), on a server of its own; with insert, the insert workload instead (each
// session inserts new keys of its own).
KeyFigures KeyRound(const Options& o, const std::string& program, int rows, int n, bool insert) {
    KeyFigures f;
    Server server(o.dir);
    if (!server.Start(program, n + 4, "CREATE TABLE S (ID VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
                      "S", rows, {"V=v"}))
        return f;
    // Warming up: the server reads the table's pages and writes the loaded rows on from its log first.
    {
        BenchClient c(server.service(), kUser, kPassword);
        if (!c.Login()) return f;
        for (int i = 0; i < kWarmUp; ++i) {
            const std::string sql = "UPDATE S SET V = 'w' WHERE ID = '" + Key((long(i) * 7919) % rows) + "'";
            std::string reply;
            if (!c.Sql(sql, &reply) || RowCount(reply) != 1) {
                fprintf(stderr, "  failure: %s: %s\n", sql.c_str(), reply.substr(0, 300).c_str());
                return f;
            }
        }
    }
    std::vector<std::vector<double>> lat(static_cast<size_t>(n));
    std::vector<int> failures(static_cast<size_t>(n), 0);
    double cpu0 = -1, calls0 = 0, bytes0 = 0;
    bool io0 = false;
    const double seconds = RunTogether(
        n,
        [&](int s, std::atomic<int>& ready, const std::atomic<bool>& go) {
            BenchClient c(server.service(), kUser, kPassword);
            if (!LogInAndWait(c, ready, go)) {
                failures[size_t(s)]++;
                return;
            }
            for (int i = 0; i < o.statements; ++i) {
                const long k = ((long(i) * 7919) % std::max(1, rows / n)) * n + s;
                char fresh[16];
                snprintf(fresh, sizeof fresh, "i%02d%05d", s, i % 100000);
                const std::string sql =
                    insert
                        ? "INSERT INTO S VALUES ('" + std::string(fresh) + "', 's" + std::to_string(s) + "')"
                        : "UPDATE S SET V = 's" + std::to_string(s) + "' WHERE ID = '" +
                              Key(std::min<long>(k, rows - 1)) + "'";
                std::string reply;
                const auto t0 = std::chrono::steady_clock::now();
                const bool ok = c.Sql(sql, &reply);
                lat[size_t(s)].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                if (!ok || RowCount(reply) != 1) failures[size_t(s)]++;
            }
        },
        [&] {
            cpu0 = CpuSeconds(server.pid());
            io0 = ReadCalls(server.pid(), calls0, bytes0);
        });
    const double cpu1 = CpuSeconds(server.pid());
    double calls1 = 0, bytes1 = 0;
    const bool io1 = ReadCalls(server.pid(), calls1, bytes1);
    std::vector<double> all;
    int failed = 0;
    for (int s = 0; s < n; ++s) {
        all.insert(all.end(), lat[size_t(s)].begin(), lat[size_t(s)].end());
        failed += failures[size_t(s)];
    }
    const double statements = double(all.size());
    server.StopForTurns(f.cost.heldMs, f.cost.syncs);
    if (cpu0 >= 0 && cpu1 >= 0 && statements > 0) f.cost.cpuMs = (cpu1 - cpu0) * 1000 / statements;
    if (io0 && io1 && statements > 0) {
        f.cost.reads = (calls1 - calls0) / statements;
        f.cost.readKb = (bytes1 - bytes0) / 1024 / statements;
    }
    f.p50 = Median(all);
    f.rate = failed ? -1 : statements / seconds;
    if (failed) fprintf(stderr, "  %d statements of %d sessions failed\n", failed, n);
    printf("%s\n  %s, %d rows, %d session(s): %.0f statements/s (p50 %.3f ms); %s a statement\n",
           program.c_str(), insert ? "insert" : "key", rows, n, f.rate, f.p50, CostText(f.cost).c_str());
    fflush(stdout);
    return f;
}

struct ReaderFigures {
    double logMb = -1;                        // the log's largest size; below zero when a statement failed
    double writes = 0, reads = 0;             // statements per second
    double longestWrite = 0, longestRead = 0; // ms
};

// The readers workload against program, on a server of its own.
ReaderFigures ReadersRound(const Options& o, const std::string& program) {
    ReaderFigures f;
    constexpr int kWriters = 2, kReaders = 4;
    const int rows = o.rows.front();
    Server server(o.dir);
    if (!server.Start(program, kWriters + kReaders + 4,
                      "CREATE TABLE S (ID VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))", "S", rows,
                      {"V=v"}) ||
        !server.Restart(program, kWriters + kReaders + 4))
        return f;
    std::atomic<bool> stop{false};
    std::atomic<long> writes{0}, reads{0}, failures{0};
    std::atomic<int64_t> longestWrite{0}, longestRead{0}, largest{0}; // microseconds, bytes
    const auto note = [](std::atomic<int64_t>& most, int64_t v) {
        int64_t seen = most.load();
        while (v > seen && !most.compare_exchange_weak(seen, v)) {
        }
    };
    std::thread sampler([&] {
        while (!stop.load()) {
            struct stat st {};
            if (stat(server.log().c_str(), &st) == 0) note(largest, int64_t(st.st_size));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const double seconds =
        RunTogether(kWriters + kReaders, [&](int s, std::atomic<int>& ready, const std::atomic<bool>& go) {
            BenchClient c(server.service(), kUser, kPassword);
            if (!LogInAndWait(c, ready, go)) {
                failures++;
                return;
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
            for (long i = 0; std::chrono::steady_clock::now() < until; ++i) {
                const bool writer = s < kWriters;
                const std::string sql =
                    writer ? "UPDATE S SET V = 'w" + std::to_string(i % 10) + "' WHERE ID = '" +
                                 Key(((i * 7919) % std::max(1, rows / kWriters)) * kWriters + s) + "'"
                           : std::string("SELECT COUNT(*) FROM S WHERE V LIKE '%nowhere%'");
                std::string reply;
                const auto t0 = std::chrono::steady_clock::now();
                const bool ok = c.Sql(sql, &reply);
                const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - t0)
                                    .count();
                if (!ok) {
                    if (failures++ == 0)
                        fprintf(stderr, "  failure: %s: %s\n", sql.c_str(), reply.substr(0, 300).c_str());
                    return;
                }
                note(writer ? longestWrite : longestRead, us);
                (writer ? writes : reads)++;
            }
        });
    stop = true;
    sampler.join();
    double heldMs = -1, syncs = -1;
    server.StopForTurns(heldMs, syncs);
    f.writes = double(writes.load()) / seconds;
    f.reads = double(reads.load()) / seconds;
    f.longestWrite = double(longestWrite.load()) / 1000;
    f.longestRead = double(longestRead.load()) / 1000;
    if (!failures.load()) f.logMb = double(largest.load()) / (1024 * 1024);
    printf(
        "%s\n  readers, %d rows, %d writers, %d searching: log at most %.1f MB; %.0f writes/s (longest %.0f "
        "ms), %.1f searches/s (longest %.0f ms)\n",
        program.c_str(), rows, kWriters, kReaders, f.logMb, f.writes, f.longestWrite, f.reads, f.longestRead);
    fflush(stdout);
    return f;
}

struct OvertakenFigures {
    double alone = -1;                // the UPDATE's time alone, s; below zero on a failure
    std::vector<double> beside;       // its times beside the writers, s
    double heldMs = -1;               // the mean time a turn of the write lock was held, ms
    double worst = 0, median = 0;     // the INSERTs into T beside it, ms
    long inserts = 0, overtakers = 0; // INSERTs into T and into S meanwhile
};

// The overtaken workload against program, on a server of its own.
OvertakenFigures OvertakenRound(const Options& o, const std::string& program) {
    OvertakenFigures f;
    const int rows = o.rows.back();
    Server server(o.dir);
    if (!server.Start(program, 8, "CREATE TABLE S (ID VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))", "S",
                      rows, {"V=v"}) ||
        !server.Restart(program, 8))
        return f;
    std::string reply;
    {
        BenchClient admin(server.service(), kUser, kPassword);
        if (!admin.Login() ||
            !admin.Sql("CREATE TABLE T (ID VARCHAR(12) NOT NULL PRIMARY KEY, V VARCHAR(8))", &reply)) {
            fprintf(stderr, "update_bench: CREATE TABLE T: %s\n", reply.substr(0, 300).c_str());
            return f;
        }
    }
    // The long UPDATE: one row by key, and LIKE terms that match no row, each a scan of the table.
    const auto longUpdate = [&](int i) {
        std::string sql =
            "UPDATE S SET V = 'u" + std::to_string(i % 10) + "' WHERE ID = '" + Key(i % rows) + "'";
        for (int t = 0; t < o.terms; ++t)
            sql += " OR V LIKE '%nowhere" + std::to_string(t) + "%'";
        return sql;
    };
    const auto seconds = [](std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    {
        BenchClient c(server.service(), kUser, kPassword);
        const auto t0 = std::chrono::steady_clock::now();
        if (!c.Login() || !c.Sql(longUpdate(0), &reply) || RowCount(reply) != 1) {
            fprintf(stderr, "update_bench: the long UPDATE alone: %s\n", reply.substr(0, 300).c_str());
            return f;
        }
        f.alone = seconds(t0);
    }
    std::atomic<bool> done{false};
    std::atomic<long> failures{0}, overtakers{0};
    std::vector<double> waits; // ms, of the INSERTs into T
    std::vector<double> beside;
    RunTogether(3, [&](int s, std::atomic<int>& ready, const std::atomic<bool>& go) {
        BenchClient c(server.service(), kUser, kPassword);
        if (!LogInAndWait(c, ready, go)) {
            failures++;
            done = true;
            return;
        }
        std::string answer;
        if (s == 0) {
            for (int i = 1; i <= o.longs && !failures.load(); ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                if (!c.Sql(longUpdate(i), &answer) || RowCount(answer) != 1) {
                    if (failures++ == 0)
                        fprintf(stderr, "  failure: the long UPDATE: %s\n", answer.substr(0, 300).c_str());
                    break;
                }
                beside.push_back(seconds(t0));
            }
            done = true;
            return;
        }
        for (long i = 0; !done.load(); ++i) {
            const std::string sql = s == 1 ? "INSERT INTO S VALUES ('n" + std::to_string(i) + "', 'v')"
                                           : "INSERT INTO T VALUES ('t" + std::to_string(i) + "', 'v')";
            const auto t0 = std::chrono::steady_clock::now();
            if (!c.Sql(sql, &answer) || RowCount(answer) != 1) {
                if (failures++ == 0)
                    fprintf(stderr, "  failure: %s: %s\n", sql.c_str(), answer.substr(0, 300).c_str());
                done = true;
                return;
            }
            if (s == 1)
                overtakers++;
            else
                waits.push_back(seconds(t0) * 1000);
            // The writers beside it keep writing, as applications do, not as fast as they can.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    double heldMs = -1, syncs = -1;
    server.StopForTurns(heldMs, syncs);
    if (failures.load()) {
        f.alone = -1;
        return f;
    }
    f.heldMs = heldMs;
    f.beside = beside;
    f.inserts = long(waits.size());
    f.overtakers = overtakers.load();
    if (!waits.empty()) f.worst = *std::max_element(waits.begin(), waits.end());
    f.median = Median(waits);
    return f;
}

void PrintOvertaken(const Options& o, const OvertakenFigures& f) {
    if (f.alone < 0) {
        printf("  overtaken: failed\n");
        return;
    }
    // Each try of the UPDATE is one whole search: its time beside the writers over its time alone tells
    // how many it made (about 1: its first try).
    std::string times;
    for (double t : f.beside)
        times +=
            (times.empty() ? "" : ", ") + Figure(t, "%.2f") + " s (" + Figure(t / f.alone, "%.1f") + "x)";
    const double bound = std::max(0.5, 0.2 * f.alone);
    printf("  overtaken, %d rows, %d LIKE terms: UPDATE alone %.2f s, beside the writers %s; %ld INSERTs "
           "into S meanwhile; INSERTs into T: %ld, worst wait %.0f ms (p50 %.1f ms), bound %.0f ms: %s; lock "
           "held %s ms a turn\n",
           o.rows.back(), o.terms, f.alone, times.c_str(), f.overtakers, f.inserts, f.worst, f.median,
           bound * 1000, f.worst <= bound * 1000 ? "within" : "PAST", Figure(f.heldMs, "%.3f").c_str());
}

// The claim workload against program: seconds until every client is through (below zero on a failure or
// when a job was not claimed exactly once), and the server's cost per claim statement.
struct ClaimFigures {
    double seconds = -1;
    Cost cost;
};

ClaimFigures ClaimRound(const Options& o, const std::string& program) {
    ClaimFigures f;
    Server server(o.dir);
    if (!server.Start(
            program, o.claimers + 4,
            "CREATE TABLE JOBS (ID VARCHAR(8) NOT NULL PRIMARY KEY, STATE VARCHAR(8), OWNER VARCHAR(8))",
            "JOBS", o.jobs, {"STATE=free"}))
        return f;
    const int n = o.claimers;
    std::vector<std::vector<int>> claims(static_cast<size_t>(n));
    std::vector<int> failures(static_cast<size_t>(n), 0);
    std::vector<std::string> firstFailure(static_cast<size_t>(n));
    double cpu0 = -1;
    const double seconds = RunTogether(
        n,
        [&](int w, std::atomic<int>& ready, const std::atomic<bool>& go) {
            BenchClient c(server.service(), kUser, kPassword);
            if (!LogInAndWait(c, ready, go)) {
                failures[size_t(w)]++;
                return;
            }
            for (int i = 0; i < o.jobs; ++i) {
                const int job = int((long(i) + long(w) * o.jobs / n) % o.jobs);
                const std::string sql = "UPDATE JOBS SET STATE = 'taken', OWNER = 'w" + std::to_string(w) +
                                        "' WHERE ID = '" + Key(job) + "' AND STATE = 'free'";
                std::string reply;
                const bool ok = c.Sql(sql, &reply);
                const int count = ok ? RowCount(reply) : -1;
                if (count == 1)
                    claims[size_t(w)].push_back(job);
                else if (count != 0 && failures[size_t(w)]++ == 0)
                    firstFailure[size_t(w)] = sql + ": " + reply.substr(0, 300);
            }
        },
        [&] { cpu0 = CpuSeconds(server.pid()); });
    const double cpu1 = CpuSeconds(server.pid());
    server.StopForTurns(f.cost.heldMs, f.cost.syncs);
    const double statements = double(n) * o.jobs;
    if (cpu0 >= 0 && cpu1 >= 0) f.cost.cpuMs = (cpu1 - cpu0) * 1000 / statements;
    std::vector<int> times(size_t(o.jobs), 0);
    int failed = 0;
    for (int w = 0; w < n; ++w) {
        for (int job : claims[size_t(w)])
            times[size_t(job)]++;
        failed += failures[size_t(w)];
        if (failures[size_t(w)]) fprintf(stderr, "  failure: %s\n", firstFailure[size_t(w)].c_str());
    }
    const long once = std::count(times.begin(), times.end(), 1);
    const long twice = long(times.size()) - once - std::count(times.begin(), times.end(), 0);
    printf("%s\n  claim: %d clients through %d jobs in %.2f s; %ld claimed once, %ld more than once, %d "
           "failed; %s a statement\n",
           program.c_str(), n, o.jobs, seconds, once, twice, failed, CostText(f.cost).c_str());
    fflush(stdout);
    if (failed == 0 && once == o.jobs) f.seconds = seconds;
    return f;
}

// The claim workload through PostgreSQL's ODBC driver (claim_postgres.h): seconds until every client is
// through; below zero when it failed (fails) or when the peer cannot be had (a note, no failure).
double ClaimPostgresRound(const Options& o, bool& fails) {
    claim_postgres::Cluster cluster(o.dir);
    if (!cluster.ok()) {
        printf("PostgreSQL\n  claim: left out: %s\n", cluster.why().c_str());
        return -1;
    }
    {
        claim_postgres::Connection c(cluster.connection());
        if (!c.ok() ||
            c.Run("CREATE TABLE JOBS (ID VARCHAR(8) NOT NULL PRIMARY KEY, STATE VARCHAR(8), OWNER "
                  "VARCHAR(8))") < 0 ||
            c.Run("INSERT INTO JOBS SELECT 'k' || LPAD(G::TEXT, 7, '0'), 'free', NULL FROM "
                  "GENERATE_SERIES(0, " +
                  std::to_string(o.jobs - 1) + ") G") != o.jobs) {
            fprintf(stderr, "update_bench: PostgreSQL: cannot make the table JOBS\n");
            fails = true;
            return -1;
        }
    }
    const int n = o.claimers;
    std::vector<std::vector<int>> claims(static_cast<size_t>(n));
    std::vector<int> failures(static_cast<size_t>(n), 0);
    const double seconds = RunTogether(n, [&](int w, std::atomic<int>& ready, const std::atomic<bool>& go) {
        claim_postgres::Connection c(cluster.connection());
        ready++;
        while (!go.load())
            std::this_thread::yield();
        if (!c.ok()) {
            failures[size_t(w)]++;
            return;
        }
        for (int i = 0; i < o.jobs; ++i) {
            const int job = int((long(i) + long(w) * o.jobs / n) % o.jobs);
            const long count = c.Run("UPDATE JOBS SET STATE = 'taken', OWNER = 'w" + std::to_string(w) +
                                     "' WHERE ID = '" + Key(job) + "' AND STATE = 'free'");
            if (count == 1)
                claims[size_t(w)].push_back(job);
            else if (count != 0)
                failures[size_t(w)]++;
        }
    });
    std::vector<int> times(size_t(o.jobs), 0);
    int failed = 0;
    for (int w = 0; w < n; ++w) {
        for (int job : claims[size_t(w)])
            times[size_t(job)]++;
        failed += failures[size_t(w)];
    }
    const long once = std::count(times.begin(), times.end(), 1);
    printf("PostgreSQL through psqlodbc\n  claim: %d clients through %d jobs in %.2f s; %ld claimed once, %d "
           "failed\n",
           n, o.jobs, seconds, once, failed);
    fflush(stdout);
    if (failed || once != o.jobs) {
        fails = true;
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    ParseOptions(argc, argv, o);
    DefaultServersAndDir(o.servers, o.dir);
    signal(SIGPIPE, SIG_IGN);
    bool ok = true;
    const size_t servers = o.servers.size();
    // key[server][rows][sessions]: the best round (most statements per second).
    std::vector<std::vector<std::vector<KeyFigures>>> key(
        servers,
        std::vector<std::vector<KeyFigures>>(o.rows.size(), std::vector<KeyFigures>(o.sessions.size())));
    auto inserts = key; // the same for insert
    std::vector<ClaimFigures> claim(servers);
    std::vector<ReaderFigures> readers(servers);
    if (o.readers)
        for (int round = 0; round < o.repeat; ++round)
            for (size_t s = 0; s < servers; ++s) {
                const ReaderFigures f = ReadersRound(o, o.servers[s]);
                if (f.logMb < 0)
                    ok = false;
                else if (readers[s].logMb < 0 || f.logMb > readers[s].logMb)
                    readers[s] = f;
            }
    std::vector<OvertakenFigures> overtaken(servers);
    if (o.overtaken)
        for (int round = 0; round < o.repeat; ++round)
            for (size_t s = 0; s < servers; ++s) {
                const OvertakenFigures f = OvertakenRound(o, o.servers[s]);
                printf("%s\n", o.servers[s].c_str());
                PrintOvertaken(o, f);
                fflush(stdout);
                if (f.alone < 0)
                    ok = false;
                else if (overtaken[s].alone < 0 || f.worst < overtaken[s].worst)
                    overtaken[s] = f;
            }
    double postgres = -1;
    for (const bool insert : {false, true}) {
        if (!(insert ? o.insert : o.key)) continue;
        auto& best = insert ? inserts : key;
        for (size_t r = 0; r < o.rows.size(); ++r)
            for (int round = 0; round < o.repeat; ++round)
                for (size_t n = 0; n < o.sessions.size(); ++n)
                    for (size_t s = 0; s < servers; ++s) {
                        const KeyFigures f = KeyRound(o, o.servers[s], o.rows[r], o.sessions[n], insert);
                        if (f.rate < 0) {
                            ok = false;
                            continue;
                        }
                        if (f.rate > best[s][r][n].rate) best[s][r][n] = f;
                    }
    }
    if (o.claim)
        for (int round = 0; round < o.repeat; ++round) {
            for (size_t s = 0; s < servers; ++s) {
                const ClaimFigures f = ClaimRound(o, o.servers[s]);
                if (f.seconds < 0)
                    ok = false;
                else if (claim[s].seconds < 0 || f.seconds < claim[s].seconds)
                    claim[s] = f;
            }
            if (o.postgres) {
                bool fails = false;
                const double t = ClaimPostgresRound(o, fails);
                if (fails) ok = false;
                if (t >= 0 && (postgres < 0 || t < postgres)) postgres = t;
            }
        }

    printf("\nbest rounds side by side (per statement: the server's processor time; per turn of the write "
           "lock, over the server's turns: syncs of the log and the time it was held)\n");
    for (size_t s = 0; s < servers; ++s) {
        printf("[%zu] %s\n", s + 1, o.servers[s].c_str());
        for (const bool insert : {false, true}) {
            if (!(insert ? o.insert : o.key)) continue;
            const auto& best = insert ? inserts : key;
            const char* label = insert ? "insert" : "key";
            for (size_t r = 0; r < o.rows.size(); ++r)
                for (size_t n = 0; n < o.sessions.size(); ++n) {
                    const KeyFigures& f = best[s][r][n];
                    if (f.rate < 0) {
                        printf("  %s, %7d rows, %2d session(s): failed\n", label, o.rows[r], o.sessions[n]);
                        continue;
                    }
                    printf("  %s, %7d rows, %2d session(s): %7.0f/s p50 %6.3f ms; %s", label, o.rows[r],
                           o.sessions[n], f.rate, f.p50, CostText(f.cost).c_str());
                    // Against the first session count of the same server and size.
                    if (n > 0 && best[s][r][0].rate > 0) printf("; %.2fx", f.rate / best[s][r][0].rate);
                    printf("\n");
                }
        }
        if (o.readers) {
            const ReaderFigures& f = readers[s];
            if (f.logMb < 0)
                printf("  readers: failed\n");
            else
                printf("  readers, %d rows: log at most %.1f MB; %.0f writes/s (longest %.0f ms), %.1f "
                       "searches/s "
                       "(longest %.0f ms)\n",
                       o.rows.front(), f.logMb, f.writes, f.longestWrite, f.reads, f.longestRead);
        }
        if (o.overtaken) PrintOvertaken(o, overtaken[s]);
        if (o.claim) {
            if (claim[s].seconds < 0)
                printf("  claim: failed\n");
            else
                printf("  claim, %d jobs, %d clients: %.2f s; %s", o.jobs, o.claimers, claim[s].seconds,
                       CostText(claim[s].cost).c_str());
            if (claim[s].seconds > 0 && postgres > 0)
                printf("; %.2fx PostgreSQL's time", claim[s].seconds / postgres);
            printf("\n");
        }
    }
    if (o.claim && o.postgres) {
        if (postgres > 0)
            printf("[PostgreSQL through psqlodbc, durable commits]\n  claim, %d jobs, %d clients: %.2f s\n",
                   o.jobs, o.claimers, postgres);
        else
            printf("[PostgreSQL through psqlodbc]\n  claim: no figure (left out or failed, see above)\n");
    }
    return ok ? 0 : 1;
}
