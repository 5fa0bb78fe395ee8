// Concurrent writers through the database server: N clients, each on a connection of its own, send a
// stream of mixed statements (INSERT, UPDATE of the row just inserted, SELECT of it) to one zdbsd over
// loopback, the way a busy site does. Every statement's time from request to reply is recorded.
//
// For each client count asked for (default 1, 8 and 32) the benchmark starts a fresh server over a fresh
// home (created with --init), creates the table, runs the clients at once and prints the latency median,
// 99th percentile and maximum, and the statements per second of all clients together. At the end it
// checks that every acknowledged INSERT is in the table (a benchmark that loses rows would measure
// nothing), and exits 1 when one is missing or a statement failed.
//
// Several server programs (--zdbsd A,B) are measured side by side in one run: the rounds alternate between
// them, each over a fresh home, so that a machine shared with other work treats them alike; a table at the
// end puts each server's best round beside the others'.
//
// Usage: writer_bench [--clients N[,N...]] [--statements N] [--repeat N] [--zdbsd PATH[,PATH...]] [--dir DIR]
//   --statements  statements per client (default 200)
//   --repeat      rounds per client count and server; the round with the most statements/s counts (default 1)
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
#include <unistd.h>
#include <vector>

namespace {

const char kUser[] = "bench";
const char kPassword[] = "bench-Writer-1";
constexpr int kMaxClients = 256;
constexpr int kMaxStatements = 1000000;

struct Options {
    std::vector<int> clients{1, 8, 32};
    int statements = 200;
    int repeat = 1;
    std::vector<std::string> servers;
    std::string dir;
};

void Usage() {
    fprintf(stderr, "usage: writer_bench [--clients N[,N...]] [--statements N] [--repeat N] "
                    "[--zdbsd PATH[,PATH...]] [--dir DIR]\n");
}

// A usage error: the problem and the usage, then the end of the program.
[[noreturn]] void Refuse(const std::string& problem) {
    bench::Refuse("writer_bench", Usage, problem);
}

bool ParseOptions(int argc, char** argv, Options& o) {
    // Every option takes a value: they come in pairs.
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--clients" && v) {
            o.clients.clear();
            for (const std::string& n : bench::List(v))
                o.clients.push_back(bench::WholeNumber(n, 1, kMaxClients, "clients", Refuse));
        } else if (a == "--statements" && v) {
            o.statements = bench::WholeNumber(v, 3, kMaxStatements, "statements", Refuse);
        } else if (a == "--repeat" && v) {
            o.repeat = bench::WholeNumber(v, 1, 100, "repeat", Refuse);
        } else if (a == "--zdbsd" && v) {
            o.servers = bench::Programs(v, Refuse);
        } else if (a == "--dir" && v) {
            o.dir = v;
        } else {
            return false;
        }
    }
    return true;
}

// A server over a fresh home made by --init below base, stopped and removed at the end.
class Server {
public:
    explicit Server(const std::string& base) : dir_("zdbswriter", base) {}
    bool Start(const std::string& program, int maxConnections) {
        if (dir_.path.empty()) return false;
        return server_.Start(
            {"--home", dir_.path + "/home", "--init", "--max-connections", std::to_string(maxConnections),
             "--log-level", "2"},
            {std::string("ZDBS_ADMIN_USER=") + kUser, std::string("ZDBS_ADMIN_PASSWORD=") + kPassword},
            program);
    }
    std::string service() const { return server_.service(); }

private:
    e2e::ScopedDir dir_; // declared first: the server stops before its home is removed
    e2e::Zdbsd server_;
};

struct Client : BenchClient {
    explicit Client(const std::string& service) : BenchClient(service, kUser, kPassword) {}
};

struct Result {
    std::vector<double> latencies; // milliseconds
    std::vector<int> acknowledged; // ids of INSERTs that succeeded
    int failures = 0;
    std::string firstFailure;
};

void RunClient(const std::string& service, int client, int statements, std::atomic<int>& ready,
               const std::atomic<bool>& go, Result& r) {
    Client c(service);
    if (!c.Login()) {
        r.failures++;
        r.firstFailure = "login refused";
        ready++;
        return;
    }
    ready++;
    while (!go.load())
        std::this_thread::yield();
    int lastId = 0;
    for (int i = 0; i < statements; ++i) {
        std::string sql;
        const int id = client * kMaxStatements + i;
        switch (i % 3) {
        case 0:
            sql = "INSERT INTO W VALUES (" + std::to_string(id) + ", " + std::to_string(client) + ", " +
                  std::to_string(i) + ", 'row " + std::to_string(id) + "')";
            break;
        case 1:
            sql = "UPDATE W SET N = " + std::to_string(i) + " WHERE ID = " + std::to_string(lastId);
            break;
        default:
            sql = "SELECT ID, N, TXT FROM W WHERE ID = " + std::to_string(lastId);
            break;
        }
        std::string reply;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = c.Sql(sql, &reply);
        const auto t1 = std::chrono::steady_clock::now();
        r.latencies.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (!ok) {
            if (r.failures++ == 0) r.firstFailure = sql + ": " + reply.substr(0, 300);
            continue;
        }
        if (i % 3 == 0) {
            r.acknowledged.push_back(id);
            lastId = id;
        }
    }
}

double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t at = size_t(p * double(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// The figures of one round.
struct Figures {
    double rate = -1; // statements per second; below zero when the round failed
    double p50 = 0, p99 = 0, max = 0;
};

// Runs one round with n clients against program; its rate is below zero when a statement failed or an
// acknowledged row is missing.
Figures Round(const Options& o, const std::string& program, int n) {
    Figures f;
    Server server(o.dir);
    if (!server.Start(program, n + 4)) {
        fprintf(stderr, "writer_bench: cannot start %s\n", program.c_str());
        return f;
    }
    {
        Client admin(server.service());
        std::string reply;
        if (!admin.Login()) {
            fprintf(stderr, "writer_bench: cannot log in\n");
            return f;
        }
        if (!admin.Sql("CREATE TABLE W (ID INTEGER NOT NULL, CLIENT INTEGER, N INTEGER, TXT VARCHAR(40))",
                       &reply)) {
            fprintf(stderr, "writer_bench: cannot create the table: %s\n", reply.c_str());
            return f;
        }
    }
    std::vector<Result> results(static_cast<size_t>(n));
    const double seconds = RunTogether(n, [&](int i, std::atomic<int>& ready, const std::atomic<bool>& go) {
        RunClient(server.service(), i + 1, o.statements, ready, go, results[size_t(i)]);
    });

    std::vector<double> all;
    int failures = 0;
    size_t acknowledged = 0;
    for (auto& r : results) {
        all.insert(all.end(), r.latencies.begin(), r.latencies.end());
        failures += r.failures;
        acknowledged += r.acknowledged.size();
        if (r.failures) fprintf(stderr, "  failure: %s\n", r.firstFailure.c_str());
    }
    const double p50 = Percentile(all, 0.50), p99 = Percentile(all, 0.99);
    const double max = all.empty() ? 0 : all.back();
    printf("%s\n  %3d writer(s): %6zu statements in %7.2f s = %7.1f statements/s; latency p50 %6.2f ms, p99 "
           "%7.2f "
           "ms, max %7.2f ms; %d failed\n",
           program.c_str(), n, all.size(), seconds, double(all.size()) / seconds, p50, p99, max, failures);
    fflush(stdout);

    // Every acknowledged INSERT must be there.
    Client check(server.service());
    std::string reply;
    if (!check.Login() || !check.Sql("SELECT ID FROM W", &reply)) {
        fprintf(stderr, "writer_bench: cannot read the table back\n");
        return f;
    }
    size_t missing = 0;
    for (auto& r : results)
        for (int id : r.acknowledged)
            if (reply.find("<P>" + std::to_string(id) + "</P>") == std::string::npos) ++missing;
    if (missing)
        fprintf(stderr, "writer_bench: %zu of %zu acknowledged rows missing\n", missing, acknowledged);
    if (failures == 0 && missing == 0) f = {double(all.size()) / seconds, p50, p99, max};
    return f;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        Usage();
        return 2;
    }
    DefaultServersAndDir(o.servers, o.dir);
    signal(SIGPIPE, SIG_IGN);
    printf("writer_bench: %d mixed statements per client (INSERT, UPDATE, SELECT), one connection each, "
           "best of %d\n\n",
           o.statements, o.repeat);
    fflush(stdout);
    bool ok = true;
    // best[server][client count index]
    std::vector<std::vector<Figures>> best(o.servers.size(), std::vector<Figures>(o.clients.size()));
    for (size_t c = 0; c < o.clients.size(); ++c)
        for (int r = 0; r < o.repeat; ++r)
            for (size_t s = 0; s < o.servers.size(); ++s) {
                const Figures f = Round(o, o.servers[s], o.clients[c]);
                if (f.rate < 0) ok = false;
                if (f.rate > best[s][c].rate) best[s][c] = f;
            }
    printf("\nbest rounds side by side (statements/s; latency p50 / p99 ms)\n%8s", "writers");
    for (size_t s = 0; s < o.servers.size(); ++s)
        printf("  %-32s", ("[" + std::to_string(s + 1) + "]").c_str());
    printf("\n");
    for (size_t c = 0; c < o.clients.size(); ++c) {
        printf("%8d", o.clients[c]);
        for (size_t s = 0; s < o.servers.size(); ++s) {
            const Figures& f = best[s][c];
            if (f.rate < 0)
                printf("  %-32s", "failed");
            else
                printf("  %9.1f  %6.2f / %7.2f       ", f.rate, f.p50, f.p99);
        }
        printf("\n");
    }
    for (size_t s = 0; s < o.servers.size(); ++s)
        printf("[%zu] %s\n", s + 1, o.servers[s].c_str());
    return ok ? 0 : 1;
}
