// Memory of the database server under large replies: N clients (default 8) each ask one zdbsd at once for
// a reply of R rows (default 1,000,000) in one block, the way a program that fetches a whole result does,
// and the server's resident memory is compared with what it promises: what it held before the replies
// (the clients logged in, their sessions open) plus its three budgets, --frame-budget, --reply-budget and
// --page-cache. A client whose request is refused for the reply budget (code 422) asks again a little
// later, as the server's refusal tells it to, until every client has its whole reply (--asks replies, one
// after the other: how long one client is refused in a row while the others are served shows whether a
// request that waits gets its turn).
//
// The table is made once, over a home of its own, and each server program then runs over that home with
// the budgets given; its peak (VmHWM) covers only the replies, since the server is started afresh for
// them. Several server programs (--zdbsd A,B) are measured side by side in one run, the rounds
// alternating between them, and a table at the end puts them beside each other.
//
// Prints, per round, the memory before, the peak, the bound and the peak's part of the budgets, the
// replies answered, the refusals and the longest a client was refused in a row; exits 1 when a peak passes
// its bound, a reply fails or misses rows.
//
// Usage: memory_bench [--clients N] [--rows N] [--reply-budget MIB] [--page-cache MIB] [--frame-budget MIB]
//                     [--sql TEXT] [--asks N] [--repeat N] [--zdbsd PATH[,PATH...]] [--dir DIR]
//   --clients       clients asking at once (default 8)
//   --rows          rows of each reply (default 1000000); the table holds the next power of two
//   --reply-budget  the server's --reply-budget in MiB (default 1024)
//   --page-cache    the server's --page-cache in MiB (default 64)
//   --frame-budget  the server's --frame-budget in MiB (default 64)
//   --sql           the statement each client runs (default SELECT N, V FROM BIG; the table's columns are
//                   N INTEGER and V VARCHAR(20))
//   --asks          replies each client asks for, one after the other (default 1)
//   --repeat        rounds per server program (default 1)
//   --zdbsd         the server programs (default: zdbsd next to this program)
//   --dir           where the temporary home is made (default: $TMPDIR or /tmp)
#include "bench_args.h"
#include "bench_client.h"
#include "zarnzdb.h"
#include "zdbsd_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kUser[] = "bench";
const char kPassword[] = "bench-Memory-1";
constexpr int kMaxClients = 64;
constexpr int kMaxRows = 1 << 24;
constexpr int kMaxMiB = 1 << 20;
constexpr int32_t kNoMemoryNow = 422;
// How long a refused client waits before it asks again, and how long all may take together.
constexpr auto kRetryPause = std::chrono::milliseconds(20);
constexpr auto kRoundDeadline = std::chrono::minutes(10);

struct Options {
    int clients = 8;
    int rows = 1000000;
    int replyMiB = 1024;
    int pageCacheMiB = 64;
    int frameMiB = 64;
    int repeat = 1;
    int asks = 1;
    std::string sql = "SELECT N, V FROM BIG";
    std::vector<std::string> servers;
    std::string dir;
};

void Usage() {
    fprintf(stderr, "usage: memory_bench [--clients N] [--rows N] [--reply-budget MIB] [--page-cache MIB] "
                    "[--frame-budget MIB] [--sql TEXT] [--asks N] [--repeat N] [--zdbsd PATH[,PATH...]] "
                    "[--dir DIR]\n");
}

[[noreturn]] void Refuse(const std::string& problem) {
    bench::Refuse("memory_bench", Usage, problem);
}

void ParseOptions(int argc, char** argv, Options& o) {
    // Every option takes a value: they come in pairs.
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (i + 1 >= argc) Refuse(a.rfind("--", 0) == 0 ? a + " needs a value" : "unknown argument " + a);
        const std::string v = argv[i + 1];
        if (a == "--clients")
            o.clients = bench::WholeNumber(v, 1, kMaxClients, "clients", Refuse);
        else if (a == "--rows")
            o.rows = bench::WholeNumber(v, 1, kMaxRows, "rows", Refuse);
        else if (a == "--reply-budget")
            o.replyMiB = bench::WholeNumber(v, 2, kMaxMiB, "reply-budget", Refuse);
        else if (a == "--page-cache")
            o.pageCacheMiB = bench::WholeNumber(v, 1, kMaxMiB, "page-cache", Refuse);
        else if (a == "--frame-budget")
            o.frameMiB = bench::WholeNumber(v, 1, kMaxMiB, "frame-budget", Refuse);
        else if (a == "--asks")
            o.asks = bench::WholeNumber(v, 1, 100, "asks", Refuse);
        else if (a == "--repeat")
            o.repeat = bench::WholeNumber(v, 1, 100, "repeat", Refuse);
        else if (a == "--zdbsd") {
            o.servers = bench::Programs(v, Refuse);
        } else if (a == "--sql") {
            if (v.empty()) Refuse("an empty statement in --sql");
            o.sql = v;
        } else if (a == "--dir")
            o.dir = v;
        else
            Refuse("unknown option " + a);
    }
}

long StatusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(key) + ":";
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

struct Client : BenchClient {
    explicit Client(const std::string& service) : BenchClient(service, kUser, kPassword) {}
};

// Rows in a reply document: one <Row> element each.
size_t CountRows(const std::string& data) {
    size_t n = 0;
    for (size_t at = data.find("<Row"); at != std::string::npos; at = data.find("<Row", at + 4))
        ++n;
    return n;
}

// Makes the table BIG with at least rows rows over a fresh home: one row, then doubled.
bool MakeTable(const std::string& program, const std::string& home, int rows) {
    e2e::Zdbsd server;
    if (!server.Start(
            {"--home", home, "--init", "--log-level", "1"},
            {std::string("ZDBS_ADMIN_USER=") + kUser, std::string("ZDBS_ADMIN_PASSWORD=") + kPassword},
            program)) {
        fprintf(stderr, "memory_bench: cannot start %s\n", program.c_str());
        return false;
    }
    Client admin(server.service());
    std::string reply;
    if (!admin.Login() || !admin.Sql("CREATE TABLE BIG (N INTEGER, V VARCHAR(20))", &reply) ||
        !admin.Sql("INSERT INTO BIG VALUES (1, 'a row of the table')", &reply)) {
        fprintf(stderr, "memory_bench: cannot make the table: %s\n", reply.substr(0, 300).c_str());
        return false;
    }
    for (long have = 1; have < rows; have *= 2)
        if (!admin.Sql("INSERT INTO BIG SELECT N, V FROM BIG", &reply)) {
            fprintf(stderr, "memory_bench: cannot fill the table: %s\n", reply.substr(0, 300).c_str());
            return false;
        }
    return true;
}

struct Round {
    long beforeKb = -1, peakKb = -1, boundKb = -1, replyKb = 0;
    int answered = 0, refusals = 0, failures = 0;
    double seconds = 0;
    double longestRefusedMs = 0; // the longest a client was refused in a row
    bool ok() const { return failures == 0 && peakKb >= 0 && peakKb <= boundKb; }
};

// One client: logs in, waits for the start, then asks until its whole reply came or it failed.
void RunClient(const std::string& service, const std::string& sql, int rows, int asks,
               std::atomic<int>& ready, std::atomic<bool>& go, std::atomic<int>& answered,
               std::atomic<int>& refusals, std::atomic<int>& failures, std::atomic<size_t>& replyBytes,
               std::atomic<long>& longestRefusedMs) {
    Client c(service);
    std::string reply;
    // A small statement first, so that the session's own memory is in the figure before the replies.
    if (!c.Login() || !c.Sql("SELECT N FROM BIG WHERE N = 0", &reply)) {
        fprintf(stderr, "memory_bench: a client cannot start: %s\n", reply.substr(0, 300).c_str());
        ++failures;
        ++ready;
        return;
    }
    ++ready;
    while (!go.load())
        std::this_thread::yield();
    const auto deadline = std::chrono::steady_clock::now() + kRoundDeadline;
    std::chrono::steady_clock::time_point firstRefused{};
    bool refused = false;
    int left = asks;
    while (std::chrono::steady_clock::now() < deadline) {
        const e2e::ExportReply r = e2e::Export(c.h, "execsql", sql, 1, uint32_t(rows));
        if (r.rc == kNoMemoryNow) {
            ++refusals;
            if (!refused) firstRefused = std::chrono::steady_clock::now();
            refused = true;
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        if (refused) {
            const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - firstRefused)
                                     .count());
            long seen = longestRefusedMs.load();
            while (ms > seen && !longestRefusedMs.compare_exchange_weak(seen, ms)) {
            }
        }
        const size_t got = CountRows(r.data);
        if ((r.rc & 1) && (r.status & 1) && got == size_t(rows)) {
            replyBytes = r.data.size();
            refused = false;
            ++answered;
            if (--left > 0) continue;
            return;
        }
        fprintf(stderr, "memory_bench: a reply failed (code %d, %zu rows): %s\n", r.rc, got,
                r.data.substr(0, 300).c_str());
        ++failures;
        return;
    }
    fprintf(stderr, "memory_bench: a client had no reply within the round's deadline\n");
    ++failures;
}

Round RunRound(const Options& o, const std::string& program, const std::string& home) {
    Round round;
    e2e::Zdbsd server;
    if (!server.Start({"--home", home, "--log-level", "1", "--max-connections", std::to_string(o.clients + 2),
                       "--reply-budget", std::to_string(o.replyMiB) + "M", "--page-cache",
                       std::to_string(o.pageCacheMiB) + "M", "--frame-budget",
                       std::to_string(o.frameMiB) + "M"},
                      {}, program)) {
        fprintf(stderr, "memory_bench: cannot start %s over the home\n", program.c_str());
        round.failures = 1;
        return round;
    }
    std::atomic<int> ready{0}, answered{0}, refusals{0}, failures{0};
    std::atomic<bool> go{false};
    std::atomic<size_t> replyBytes{0};
    std::atomic<long> longestRefusedMs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < o.clients; ++i)
        threads.emplace_back(RunClient, server.service(), o.sql, o.rows, o.asks, std::ref(ready),
                             std::ref(go), std::ref(answered), std::ref(refusals), std::ref(failures),
                             std::ref(replyBytes), std::ref(longestRefusedMs));
    while (ready.load() < o.clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    round.beforeKb = StatusKb(server.pid(), "VmRSS");
    round.boundKb = round.beforeKb + long(o.frameMiB + o.replyMiB + o.pageCacheMiB) * 1024;
    const auto t0 = std::chrono::steady_clock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    round.peakKb = StatusKb(server.pid(), "VmHWM");
    round.answered = answered;
    round.refusals = refusals;
    round.failures = failures;
    round.replyKb = long(replyBytes / 1024);
    round.longestRefusedMs = double(longestRefusedMs.load());
    return round;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    ParseOptions(argc, argv, o);
    DefaultServersAndDir(o.servers, o.dir);
    e2e::ScopedDir dir("zdbsmemory", o.dir);
    if (dir.path.empty()) {
        fprintf(stderr, "memory_bench: cannot make a directory under %s\n", o.dir.c_str());
        return 1;
    }
    const std::string home = dir.path + "/home";
    printf("memory_bench: %d clients, %d rows each; budgets: frames %d MiB, replies %d MiB, page caches %d "
           "MiB\n",
           o.clients, o.rows, o.frameMiB, o.replyMiB, o.pageCacheMiB);
    fflush(stdout);
    if (!MakeTable(o.servers.front(), home, o.rows)) return 1;

    std::vector<Round> best(o.servers.size());
    bool ok = true;
    for (int r = 0; r < o.repeat; ++r)
        for (size_t s = 0; s < o.servers.size(); ++s) {
            const Round round = RunRound(o, o.servers[s], home);
            const double ofBudgets =
                100.0 * double(round.peakKb - round.beforeKb) / double(round.boundKb - round.beforeKb);
            printf("%s\n  before %ld KiB, peak %ld KiB, bound %ld KiB (peak uses %.0f%% of the budgets); "
                   "%d of %d replies of %ld KiB in %.1f s, %d refusals (a client at most %.1f s in a row), "
                   "%d failures\n",
                   o.servers[s].c_str(), round.beforeKb, round.peakKb, round.boundKb, ofBudgets,
                   round.answered, o.clients * o.asks, round.replyKb, round.seconds, round.refusals,
                   round.longestRefusedMs / 1000.0, round.failures);
            fflush(stdout);
            if (!round.ok()) ok = false;
            // The round that used the most memory is the one to show.
            if (r == 0 || round.peakKb - round.beforeKb > best[s].peakKb - best[s].beforeKb) best[s] = round;
        }
    if (o.servers.size() > 1) {
        printf("\nhighest peak over the memory before, per server:\n");
        for (size_t s = 0; s < o.servers.size(); ++s)
            printf("  %-60s %8ld KiB of %8ld KiB budgets; %d refusals, a client at most %.1f s in a row\n",
                   o.servers[s].c_str(), best[s].peakKb - best[s].beforeKb,
                   best[s].boundKb - best[s].beforeKb, best[s].refusals, best[s].longestRefusedMs / 1000.0);
    }
    if (!ok) fprintf(stderr, "memory_bench: a round passed its bound or failed\n");
    return ok ? 0 : 1;
}
