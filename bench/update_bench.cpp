// Changes by key through the database server, the way applications of several users make them: each client
// on a connection of its own to one zdbsd over loopback.
//
//   key    UPDATE S SET V = ? WHERE ID = ? (ID the primary key) over a table of N rows, for each N asked
//          for, after 200 statements that warm the server up: the statements per second and the median
//          time of a statement of 1 and of 8 sessions at once, each session updating keys of its own (the
//          median of one session is the time of one statement).
//   claim  a job queue: JOBS holds J jobs, all 'free'; 8 clients go through every job, each from its own
//          starting point, with UPDATE JOBS SET STATE = 'taken', OWNER = ? WHERE ID = ? AND STATE = 'free'
//          and keep a job when the row count is 1. Printed: the time until every client is through, and
//          whether every job was claimed exactly once (the benchmark fails otherwise).
//
// Each round starts a fresh server over a fresh home (--init); the table is made with CREATE TABLE and
// filled by bench_rows (beside this program) in one transaction. Several server programs (--zdbsd A,B)
// are measured side by side in one run: the rounds alternate between them, so that a machine shared with
// other work treats them alike; a table at the end puts each server's best round beside the others'.
//
// Usage: update_bench [--case key|claim|key,claim] [--rows N[,N...]] [--statements N] [--sessions N[,N...]]
//                     [--jobs N] [--claimers N] [--repeat N] [--zdbsd PATH[,PATH...]] [--dir DIR]
//   --case        the workloads (default key,claim)
//   --rows        table sizes of key (default 1000,100000)
//   --statements  statements per session in key (default 400)
//   --sessions    session counts of key, at each table size (default 1,8)
//   --jobs        jobs of claim (default 10000)
//   --claimers    clients of claim (default 8)
//   --repeat      rounds per case and server; the best counts (default 1)
//   --zdbsd       the server programs (default: zdbsd next to this program)
//   --dir         where the temporary homes are made (default: $TMPDIR or /tmp)
#include "bench_args.h"
#include "bench_client.h"
#include "zarnzdb.h"
#include "zdbsd_process.h"

#include <algorithm>
#include <atomic>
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
    bool key = true, claim = true;
    std::vector<int> rows{1000, 100000};
    int statements = 400;
    std::vector<int> sessions{1, 8};
    int jobs = 10000;
    int claimers = 8;
    int repeat = 1;
    std::vector<std::string> servers;
    std::string dir;
};

void Usage() {
    fprintf(stderr, "usage: update_bench [--case key|claim|key,claim] [--rows N[,N...]] [--statements N] "
                    "[--sessions N[,N...]] [--jobs N] [--claimers N] [--repeat N] [--zdbsd PATH[,PATH...]] "
                    "[--dir DIR]\n");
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
            o.key = o.claim = false;
            for (const std::string& c : bench::List(v)) {
                if (c == "key")
                    o.key = true;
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
        } else if (a == "--jobs") {
            o.jobs = bench::WholeNumber(v, 1, kMaxRows, "jobs", Refuse);
        } else if (a == "--claimers") {
            o.claimers = bench::WholeNumber(v, 1, 64, "claimers", Refuse);
        } else if (a == "--repeat") {
            o.repeat = bench::WholeNumber(v, 1, 100, "repeat", Refuse);
        } else if (a == "--zdbsd") {
            o.servers = bench::Programs(v, Refuse);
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
                 "2"},
                {std::string("ZDBS_ADMIN_USER=") + kUser, std::string("ZDBS_ADMIN_PASSWORD=") + kPassword},
                program))
            return false;
        BenchClient admin(service(), kUser, kPassword);
        std::string reply;
        if (!admin.Login() || !admin.Sql(create, &reply)) {
            fprintf(stderr, "update_bench: %s: %s\n", create.c_str(), reply.substr(0, 300).c_str());
            return false;
        }
        std::vector<std::string> args = {SelfDir() + "/bench_rows", home, kUser, kPassword, table, "ID",
                                         std::to_string(rows)};
        args.insert(args.end(), values.begin(), values.end());
        if (e2e::RunProgram(args, {}) != 0) {
            fprintf(stderr, "update_bench: bench_rows failed\n");
            return false;
        }
        return true;
    }
    std::string service() const { return server_.service(); }

private:
    e2e::ScopedDir dir_;
    e2e::Zdbsd server_;
};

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
    double medianMs = -1;          // one session, one statement
    std::vector<double> rate, p50; // per session count: statements/s, p50 ms
};

// The key workload at rows rows against program; medianMs below zero when a statement failed.
KeyFigures KeyRound(const Options& o, const std::string& program, int rows) {
    KeyFigures f;
    Server server(o.dir);
    bool failed = false;
    const int most = *std::max_element(o.sessions.begin(), o.sessions.end());
    if (!server.Start(program, most + 4, "CREATE TABLE S (ID VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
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
    // n sessions at once, each on keys of its own (those whose number is its own modulo n).
    for (int n : o.sessions) {
        std::vector<std::vector<double>> lat(static_cast<size_t>(n));
        std::vector<int> failures(static_cast<size_t>(n), 0);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int s = 0; s < n; ++s)
            threads.emplace_back([&, s] {
                BenchClient c(server.service(), kUser, kPassword);
                if (!LogInAndWait(c, ready, go)) {
                    failures[size_t(s)]++;
                    return;
                }
                for (int i = 0; i < o.statements; ++i) {
                    const long k = ((long(i) * 7919) % std::max(1, rows / n)) * n + s;
                    const std::string sql = "UPDATE S SET V = 's" + std::to_string(s) + "' WHERE ID = '" +
                                            Key(std::min<long>(k, rows - 1)) + "'";
                    std::string reply;
                    const auto t0 = std::chrono::steady_clock::now();
                    const bool ok = c.Sql(sql, &reply);
                    lat[size_t(s)].push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                            .count());
                    if (!ok || RowCount(reply) != 1) failures[size_t(s)]++;
                }
            });
        while (ready.load() < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto t0 = std::chrono::steady_clock::now();
        go = true;
        for (auto& t : threads)
            t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::vector<double> all;
        int failed_n = 0;
        for (int s = 0; s < n; ++s) {
            all.insert(all.end(), lat[size_t(s)].begin(), lat[size_t(s)].end());
            failed_n += failures[size_t(s)];
        }
        if (failed_n) {
            fprintf(stderr, "  %d statements of %d sessions failed\n", failed_n, n);
            failed = true;
        }
        f.rate.push_back(double(all.size()) / seconds);
        f.p50.push_back(Median(all));
    }
    // One statement of one session: the median of the round of one session, when there is one.
    for (size_t i = 0; i < o.sessions.size(); ++i)
        if (o.sessions[i] == 1) f.medianMs = f.p50[i];
    if (f.medianMs < 0) f.medianMs = 0;
    if (failed) f.medianMs = -1;
    printf("%s\n  key, %d rows: one statement %.3f ms (median);", program.c_str(), rows, f.medianMs);
    for (size_t i = 0; i < o.sessions.size(); ++i)
        printf(" %d session(s) %.0f statements/s (p50 %.2f ms);", o.sessions[i], f.rate[i], f.p50[i]);
    printf("\n");
    fflush(stdout);
    return f;
}

// The claim workload against program: seconds until every client is through; below zero on a failure
// or when a job was not claimed exactly once.
double ClaimRound(const Options& o, const std::string& program) {
    Server server(o.dir);
    if (!server.Start(
            program, o.claimers + 4,
            "CREATE TABLE JOBS (ID VARCHAR(8) NOT NULL PRIMARY KEY, STATE VARCHAR(8), OWNER VARCHAR(8))",
            "JOBS", o.jobs, {"STATE=free"}))
        return -1;
    const int n = o.claimers;
    std::vector<std::vector<int>> claims(static_cast<size_t>(n));
    std::vector<int> failures(static_cast<size_t>(n), 0);
    std::vector<std::string> firstFailure(static_cast<size_t>(n));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < n; ++w)
        threads.emplace_back([&, w] {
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
        });
    while (ready.load() < n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t0 = std::chrono::steady_clock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
           "failed\n",
           program.c_str(), n, o.jobs, seconds, once, twice, failed);
    fflush(stdout);
    return failed == 0 && once == o.jobs ? seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    ParseOptions(argc, argv, o);
    DefaultServersAndDir(o.servers, o.dir);
    signal(SIGPIPE, SIG_IGN);
    bool ok = true;
    const size_t servers = o.servers.size();
    std::vector<std::vector<KeyFigures>> key(servers, std::vector<KeyFigures>(o.rows.size()));
    std::vector<double> claim(servers, -1);
    if (o.key)
        for (size_t r = 0; r < o.rows.size(); ++r)
            for (int round = 0; round < o.repeat; ++round)
                for (size_t s = 0; s < servers; ++s) {
                    const KeyFigures f = KeyRound(o, o.servers[s], o.rows[r]);
                    if (f.medianMs < 0) {
                        ok = false;
                        continue;
                    }
                    KeyFigures& best = key[s][r];
                    if (best.medianMs < 0 || f.medianMs < best.medianMs) best.medianMs = f.medianMs;
                    if (best.rate.empty())
                        best.rate.assign(f.rate.size(), 0), best.p50.assign(f.p50.size(), 0);
                    for (size_t i = 0; i < f.rate.size(); ++i)
                        if (f.rate[i] > best.rate[i]) best.rate[i] = f.rate[i], best.p50[i] = f.p50[i];
                }
    if (o.claim)
        for (int round = 0; round < o.repeat; ++round)
            for (size_t s = 0; s < servers; ++s) {
                const double t = ClaimRound(o, o.servers[s]);
                if (t < 0)
                    ok = false;
                else if (claim[s] < 0 || t < claim[s])
                    claim[s] = t;
            }

    printf("\nbest rounds side by side\n");
    for (size_t s = 0; s < servers; ++s) {
        printf("[%zu] %s\n", s + 1, o.servers[s].c_str());
        if (o.key)
            for (size_t r = 0; r < o.rows.size(); ++r) {
                const KeyFigures& f = key[s][r];
                if (f.medianMs < 0) {
                    printf("  key, %d rows: failed\n", o.rows[r]);
                    continue;
                }
                printf("  key, %7d rows: %8.3f ms a statement;", o.rows[r], f.medianMs);
                for (size_t i = 0; i < f.rate.size(); ++i)
                    printf("  %d session(s) %7.0f/s p50 %6.2f ms", o.sessions[i], f.rate[i], f.p50[i]);
                printf("\n");
            }
        if (o.claim) {
            if (claim[s] < 0)
                printf("  claim: failed\n");
            else
                printf("  claim, %d jobs, %d clients: %.2f s\n", o.jobs, o.claimers, claim[s]);
        }
    }
    return ok ? 0 : 1;
}
