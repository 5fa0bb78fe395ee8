// Server scaling: point SELECTs through zdbsd from 1, 2, 4 and 8 clients at once, each on a connection of
// its own, over loopback. For each client count the clients send `SELECT ... WHERE ID = k` (k spread over
// the table) for a fixed time; the benchmark prints the statements per second of all clients together and
// its ratio to one client. Several server programs (--zdbsd A,B) are measured side by side in one run: each
// gets a fresh home with the same rows, and the rounds alternate between them, so that a machine shared with
// other work treats them alike.
//
// Usage: scaling_bench [--clients N[,N...]] [--seconds N] [--rows N] [--repeat N] [--zdbsd PATH[,PATH...]]
//                      [--dir DIR]
//   --clients  client counts to measure (default 1,2,4,8)
//   --seconds  seconds each client count runs (default 3)
//   --rows     rows of the table (default 1000)
//   --repeat   rounds per client count and server; the best round counts (default 1)
//   --zdbsd    the server programs (default: zdbsd next to this program)
//   --dir      where the temporary homes are made (default: $TMPDIR or /tmp)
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
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char kUser[] = "bench";
const char kPassword[] = "bench-Scaling-1";
constexpr int kMaxClients = 256;

struct Options {
    std::vector<int> clients{1, 2, 4, 8};
    int seconds = 3;
    int rows = 1000;
    int repeat = 1;
    std::vector<std::string> servers;
    std::string dir;
};

void Usage() {
    fprintf(stderr, "usage: scaling_bench [--clients N[,N...]] [--seconds N] [--rows N] [--repeat N] "
                    "[--zdbsd PATH[,PATH...]] [--dir DIR]\n");
}

[[noreturn]] void Refuse(const std::string& problem) {
    fprintf(stderr, "scaling_bench: %s\n", problem.c_str());
    Usage();
    exit(2);
}

std::vector<std::string> List(const std::string& text) {
    std::vector<std::string> items;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        items.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return items;
}

void ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (i + 1 >= argc) Refuse("option " + a + " needs a value");
        const std::string v = argv[i + 1];
        if (a == "--clients") {
            o.clients.clear();
            for (const std::string& n : List(v))
                o.clients.push_back(bench::WholeNumber(n, 1, kMaxClients, "clients", Refuse));
        } else if (a == "--seconds") {
            o.seconds = bench::WholeNumber(v, 1, 3600, "seconds", Refuse);
        } else if (a == "--rows") {
            o.rows = bench::WholeNumber(v, 1, 1000000, "rows", Refuse);
        } else if (a == "--repeat") {
            o.repeat = bench::WholeNumber(v, 1, 100, "repeat", Refuse);
        } else if (a == "--zdbsd") {
            o.servers = List(v);
            for (const std::string& s : o.servers)
                if (s.empty()) Refuse("an empty server program in --zdbsd");
        } else if (a == "--dir") {
            o.dir = v;
        } else {
            Refuse("unknown option " + a);
        }
    }
}

struct Client : BenchClient {
    explicit Client(const std::string& service) : BenchClient(service, kUser, kPassword) {}
};

// One server program over a fresh home holding the table S with rows rows.
class Server {
public:
    Server(const std::string& program, const std::string& base)
        : program_(program), dir_("zdbsscale", base) {}
    bool Start(int maxConnections, int rows) {
        if (dir_.path.empty()) return false;
        if (!server_.Start(
                {"--home", dir_.path + "/home", "--init", "--max-connections", std::to_string(maxConnections),
                 "--log-level", "2"},
                {std::string("ZDBS_ADMIN_USER=") + kUser, std::string("ZDBS_ADMIN_PASSWORD=") + kPassword},
                program_))
            return false;
        Client admin(server_.service());
        std::string reply;
        if (!admin.Login() ||
            !admin.Sql("CREATE TABLE S (ID INTEGER NOT NULL, N INTEGER, TXT VARCHAR(40))", &reply)) {
            fprintf(stderr, "scaling_bench: cannot create the table: %s\n", reply.c_str());
            return false;
        }
        for (int id = 1; id <= rows; ++id)
            if (!admin.Sql("INSERT INTO S VALUES (" + std::to_string(id) + ", " + std::to_string(id * 7) +
                               ", 'row " + std::to_string(id) + "')",
                           &reply)) {
                fprintf(stderr, "scaling_bench: cannot insert: %s\n", reply.c_str());
                return false;
            }
        return true;
    }
    std::string service() const { return server_.service(); }
    const std::string& program() const { return program_; }

private:
    std::string program_;
    e2e::ScopedDir dir_; // declared before the server: the server stops before its home is removed
    e2e::Zdbsd server_;
};

// Statements per second of n clients sending point SELECTs for seconds seconds; -1 when one failed.
double Round(const Server& server, int n, int seconds, int rows) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<long> counts(static_cast<size_t>(n), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < n; ++c) {
        threads.emplace_back([&, c] {
            Client client(server.service());
            const bool in = client.Login();
            ready++;
            if (!in) {
                failures++;
                return;
            }
            while (!go.load())
                std::this_thread::yield();
            long done = 0;
            unsigned k = static_cast<unsigned>(c) * 7919u;
            while (!stop.load(std::memory_order_relaxed)) {
                k = k * 1103515245u + 12345u;
                const int id = static_cast<int>((k >> 8) % static_cast<unsigned>(rows)) + 1;
                std::string reply;
                if (!client.Sql("SELECT ID, N, TXT FROM S WHERE ID = " + std::to_string(id), &reply) ||
                    reply.find("<P>" + std::to_string(id) + "</P>") == std::string::npos) {
                    failures++;
                    break;
                }
                ++done;
            }
            counts[static_cast<size_t>(c)] = done;
        });
    }
    while (ready.load() < n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t0 = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (failures.load()) return -1;
    long total = 0;
    for (long v : counts)
        total += v;
    return double(total) / elapsed;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    ParseOptions(argc, argv, o);
    if (o.servers.empty()) o.servers.push_back(SelfDir() + "/zdbsd");
    if (o.dir.empty()) {
        const char* t = getenv("TMPDIR");
        o.dir = t && *t ? t : "/tmp";
    }
    signal(SIGPIPE, SIG_IGN);
    const int most = *std::max_element(o.clients.begin(), o.clients.end());
    std::vector<std::unique_ptr<Server>> servers;
    for (const std::string& program : o.servers) {
        servers.push_back(std::make_unique<Server>(program, o.dir));
        if (!servers.back()->Start(most + 4, o.rows)) {
            fprintf(stderr, "scaling_bench: cannot start %s\n", program.c_str());
            return 1;
        }
    }
    printf("scaling_bench: point SELECTs over %d rows, %d s per client count, best of %d\n\n", o.rows,
           o.seconds, o.repeat);
    // best[server][clients]
    std::vector<std::map<int, double>> best(servers.size());
    bool ok = true;
    for (int n : o.clients)
        for (int r = 0; r < o.repeat; ++r)
            for (size_t s = 0; s < servers.size(); ++s) {
                const double rate = Round(*servers[s], n, o.seconds, o.rows);
                if (rate < 0) {
                    fprintf(stderr, "scaling_bench: a statement failed (%s, %d clients)\n",
                            servers[s]->program().c_str(), n);
                    ok = false;
                }
                best[s][n] = std::max(best[s][n], rate);
            }
    for (size_t s = 0; s < servers.size(); ++s) {
        printf("%s\n", servers[s]->program().c_str());
        const double one = best[s].count(1) ? best[s][1] : 0;
        for (int n : o.clients) {
            printf("  %3d client(s): %9.1f statements/s", n, best[s][n]);
            if (one > 0) printf("  %5.2fx one client", best[s][n] / one);
            printf("\n");
        }
    }
    if (servers.size() > 1) {
        printf("\nagainst %s:\n", servers[0]->program().c_str());
        for (size_t s = 1; s < servers.size(); ++s)
            for (int n : o.clients)
                if (best[0][n] > 0)
                    printf("  %s, %3d client(s): %5.2fx\n", servers[s]->program().c_str(), n,
                           best[s][n] / best[0][n]);
    }
    return ok ? 0 : 1;
}
