// Server scaling: point SELECTs through zdbsd from 1, 2, 4 and 8 clients at once, each on a connection of
// its own, over loopback. For each client count the clients send `SELECT ... WHERE ID = k` (k spread over
// the table) for a fixed time; the benchmark prints the statements per second of all clients together and
// its ratio to one client. The clients run as threads of this program, as processes of their own (so that
// the client side shares no process-wide lock and no allocator), or both ways side by side.
//
// Beside each figure it prints where the processors went while the round ran: the server's processor time
// per statement and the cores it kept busy, the clients' cores, the cores left idle on the machine and the
// load average at the round's end. On a machine shared with other work these tell a server that waits
// (idle cores left, few busy in the server) from one that has no more cores to run on.
//
// Once every round has run and the clients have logged off, it prints the memory each server holds then
// (VmRSS: what an idle server keeps after the work) and its peak (VmHWM).
//
// Several server programs (--zdbsd A,B) are measured side by side in one run: each gets a fresh home with
// the same rows, and the rounds alternate between them, so that a machine shared with other work treats
// them alike.
//
// Usage: scaling_bench [--clients N[,N...]] [--mode threads|processes|threads,processes] [--seconds N]
//                      [--rows N] [--repeat N] [--zdbsd PATH[,PATH...]] [--dir DIR]
//   --clients  client counts to measure (default 1,2,4,8)
//   --mode     how the clients run: threads of this program, processes of their own, or both (default)
//   --seconds  seconds each client count runs (default 3)
//   --rows     rows of the table (default 1000)
//   --repeat   rounds per client count, mode and server; the best round counts (default 1)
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
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char kUser[] = "bench";
const char kPassword[] = "bench-Scaling-1";
constexpr int kMaxClients = 256;

enum class Mode { Threads, Processes };

const char* Name(Mode m) {
    return m == Mode::Threads ? "threads" : "processes";
}

struct Options {
    std::vector<int> clients{1, 2, 4, 8};
    std::vector<Mode> modes{Mode::Threads, Mode::Processes};
    int seconds = 3;
    int rows = 1000;
    int repeat = 1;
    std::vector<std::string> servers;
    std::string dir;
};

void Usage() {
    fprintf(stderr, "usage: scaling_bench [--clients N[,N...]] [--mode threads|processes|threads,processes] "
                    "[--seconds N] [--rows N] [--repeat N] [--zdbsd PATH[,PATH...]] [--dir DIR]\n");
}

[[noreturn]] void Refuse(const std::string& problem) {
    bench::Refuse("scaling_bench", Usage, problem);
}

void ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (i + 1 >= argc) Refuse("option " + a + " needs a value");
        const std::string v = argv[i + 1];
        if (a == "--clients") {
            o.clients.clear();
            for (const std::string& n : bench::List(v))
                o.clients.push_back(bench::WholeNumber(n, 1, kMaxClients, "clients", Refuse));
        } else if (a == "--mode") {
            o.modes.clear();
            for (const std::string& m : bench::List(v)) {
                if (m != "threads" && m != "processes") Refuse("unknown mode \"" + m + "\"");
                const Mode mode = m == "threads" ? Mode::Threads : Mode::Processes;
                if (std::find(o.modes.begin(), o.modes.end(), mode) != o.modes.end())
                    Refuse("mode " + m + " given twice");
                o.modes.push_back(mode);
            }
        } else if (a == "--seconds") {
            o.seconds = bench::WholeNumber(v, 1, 3600, "seconds", Refuse);
        } else if (a == "--rows") {
            o.rows = bench::WholeNumber(v, 1, 1000000, "rows", Refuse);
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
    pid_t pid() const { return server_.pid(); }

private:
    std::string program_;
    e2e::ScopedDir dir_; // declared before the server: the server stops before its home is removed
    e2e::Zdbsd server_;
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Processor seconds (user and system) of the calling process so far.
double OwnCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Processor seconds of process pid so far (from /proc); -1 when they cannot be read.
double CpuOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Fields after the name: state is the 3rd field of the line, utime and stime the 14th and 15th.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size() && fields.size() < 13) {
        size_t space = text.find(' ', at);
        if (space == std::string::npos) space = text.size();
        fields.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    if (fields.size() < 13) return -1;
    return double(std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str())) /
           double(sysconf(_SC_CLK_TCK));
}

// Idle and total time of all processors so far (from /proc/stat), in clock ticks.
struct MachineTime {
    double idle = 0, total = 0;
};

MachineTime Machine() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    MachineTime t;
    in >> cpu;
    for (int i = 0; i < 10 && in; ++i) {
        double v = 0;
        in >> v;
        if (i == 3 || i == 4) t.idle += v; // idle, iowait
        if (i < 8) t.total += v;           // guest times are counted in user already
    }
    return t;
}

// A line of /proc/<pid>/status in KiB (VmRSS, VmHWM); -1 when it cannot be read.
long StatusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    return -1;
}

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double v = -1;
    in >> v;
    return v;
}

// What one client did in a round: statements before its deadline, the time they took and its processor
// time (processes only).
struct ClientResult {
    long statements = 0;
    double seconds = 0;
    double cpu = 0;
    bool failed = false;
};

// Point SELECTs on a logged-in client from go until seconds have passed.
ClientResult Drive(Client& client, int index, int seconds, int rows) {
    ClientResult r;
    unsigned k = static_cast<unsigned>(index) * 7919u;
    const auto t0 = Clock::now();
    const auto until = t0 + std::chrono::seconds(seconds);
    auto now = t0;
    while (now < until) {
        k = k * 1103515245u + 12345u;
        const int id = static_cast<int>((k >> 8) % static_cast<unsigned>(rows)) + 1;
        std::string reply;
        if (!client.Sql("SELECT ID, N, TXT FROM S WHERE ID = " + std::to_string(id), &reply) ||
            reply.find("<P>" + std::to_string(id) + "</P>") == std::string::npos) {
            r.failed = true;
            break;
        }
        ++r.statements;
        now = Clock::now();
    }
    r.seconds = Seconds(now - t0);
    return r;
}

// A round: n clients at once against one server.
struct Round {
    double rate = -1;       // statements per second of all clients; -1 when one failed
    double serverUs = 0;    // server processor microseconds per statement
    double serverCores = 0; // cores the server kept busy
    double clientCores = 0; // cores the clients kept busy
    double idleCores = 0;   // cores of the machine left idle
    double load = 0;        // load average at the end
};

// The part of a round both modes share: the rate from the clients' results, the processor time around it.
class RoundClock {
public:
    explicit RoundClock(pid_t server) : server_(server) {}
    void Start() {
        serverCpu_ = CpuOf(server_);
        machine_ = Machine();
        t0_ = Clock::now();
    }
    Round Finish(const std::vector<ClientResult>& results, double clientCpu) {
        const double elapsed = Seconds(Clock::now() - t0_);
        const MachineTime m = Machine();
        Round r;
        r.serverCores = (CpuOf(server_) - serverCpu_) / elapsed;
        r.clientCores = clientCpu / elapsed;
        const double ticks = double(sysconf(_SC_CLK_TCK)) * elapsed;
        r.idleCores = (m.idle - machine_.idle) / ticks;
        r.load = LoadAverage();
        double rate = 0;
        long statements = 0;
        for (const ClientResult& c : results) {
            if (c.failed || c.seconds <= 0) return r;
            rate += double(c.statements) / c.seconds;
            statements += c.statements;
        }
        r.rate = rate;
        if (statements > 0) r.serverUs = r.serverCores * elapsed / double(statements) * 1e6;
        return r;
    }

private:
    pid_t server_;
    double serverCpu_ = 0;
    MachineTime machine_;
    Clock::time_point t0_;
};

Round ThreadRound(const Server& server, int n, int seconds, int rows) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<ClientResult> results(static_cast<size_t>(n));
    std::vector<std::thread> threads;
    for (int c = 0; c < n; ++c) {
        threads.emplace_back([&, c] {
            Client client(server.service());
            const bool in = client.Login();
            ready++;
            if (!in) {
                results[static_cast<size_t>(c)].failed = true;
                return;
            }
            while (!go.load())
                std::this_thread::yield();
            results[static_cast<size_t>(c)] = Drive(client, c, seconds, rows);
        });
    }
    while (ready.load() < n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    RoundClock clock(server.pid());
    const double cpu0 = OwnCpu();
    clock.Start();
    go = true;
    for (auto& t : threads)
        t.join();
    return clock.Finish(results, OwnCpu() - cpu0);
}

bool WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n) {
        const ssize_t r = read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// One client process: logs in, says so on ready, waits until go closes, drives, writes its result on
// results and ends without running any destructor of the parent's objects (the servers, their homes).
[[noreturn]] void ClientProcess(const Server& server, int index, int seconds, int rows, int ready, int go,
                                int results) {
    ClientResult r;
    {
        Client client(server.service());
        const bool in = client.Login();
        const char mark = in ? 1 : 0;
        WriteAll(ready, &mark, 1);
        char byte;
        while (read(go, &byte, 1) > 0) {
        }
        if (in) {
            const double cpu0 = OwnCpu();
            r = Drive(client, index, seconds, rows);
            r.cpu = OwnCpu() - cpu0;
        } else {
            r.failed = true;
        }
    }
    WriteAll(results, &r, sizeof r);
    _exit(0);
}

Round ProcessRound(const Server& server, int n, int seconds, int rows) {
    int ready[2], go[2], results[2];
    if (pipe(ready) || pipe(go) || pipe(results)) return Round{};
    fflush(nullptr);
    std::vector<pid_t> children;
    for (int c = 0; c < n; ++c) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(go[1]);
            close(results[0]);
            ClientProcess(server, c, seconds, rows, ready[1], go[0], results[1]);
        }
        if (pid > 0) children.push_back(pid);
    }
    close(ready[1]);
    close(go[0]);
    close(results[1]);
    bool ok = children.size() == size_t(n);
    for (size_t c = 0; c < children.size(); ++c) {
        char mark = 0;
        if (!ReadAll(ready[0], &mark, 1) || !mark) ok = false;
    }
    RoundClock clock(server.pid());
    clock.Start();
    close(go[1]); // every child sees the end of the pipe at once
    std::vector<ClientResult> got;
    double cpu = 0;
    for (size_t c = 0; c < children.size(); ++c) {
        ClientResult r;
        if (!ReadAll(results[0], &r, sizeof r)) {
            ok = false;
            break;
        }
        cpu += r.cpu;
        got.push_back(r);
    }
    Round round = clock.Finish(got, cpu);
    close(ready[0]);
    close(results[0]);
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);
    if (!ok) round.rate = -1;
    return round;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    ParseOptions(argc, argv, o);
    DefaultServersAndDir(o.servers, o.dir);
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
    printf("scaling_bench: point SELECTs over %d rows, %d s per client count, best of %d, %ld processors\n",
           o.rows, o.seconds, o.repeat, sysconf(_SC_NPROCESSORS_ONLN));
    printf("load average at the start: %.2f\n\n", LoadAverage());
    // best[server][mode][clients]
    std::vector<std::map<Mode, std::map<int, Round>>> best(servers.size());
    bool ok = true;
    for (int n : o.clients)
        for (Mode mode : o.modes)
            for (int r = 0; r < o.repeat; ++r)
                for (size_t s = 0; s < servers.size(); ++s) {
                    const Round round = mode == Mode::Threads
                                            ? ThreadRound(*servers[s], n, o.seconds, o.rows)
                                            : ProcessRound(*servers[s], n, o.seconds, o.rows);
                    if (round.rate < 0) {
                        fprintf(stderr, "scaling_bench: a statement failed (%s, %d clients as %s)\n",
                                servers[s]->program().c_str(), n, Name(mode));
                        ok = false;
                    }
                    Round& kept = best[s][mode][n];
                    if (round.rate > kept.rate) kept = round;
                }
    // Every client has logged off: what each server holds now is what it keeps while idle.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<long> idleKb, peakKb;
    for (const auto& server : servers) {
        idleKb.push_back(StatusKb(server->pid(), "VmRSS"));
        peakKb.push_back(StatusKb(server->pid(), "VmHWM"));
    }
    for (size_t s = 0; s < servers.size(); ++s) {
        printf("%s\n", servers[s]->program().c_str());
        printf("  memory: %.1f MiB idle after the rounds, peak %.1f MiB\n", idleKb[s] / 1024.0,
               peakKb[s] / 1024.0);
        for (Mode mode : o.modes) {
            auto& rounds = best[s][mode];
            printf("  clients as %s:\n", Name(mode));
            printf(
                "    clients  statements/s  x one  server us/stmt  server cores  client cores  idle cores  "
                "load\n");
            const double one = rounds.count(1) ? rounds[1].rate : 0;
            for (int n : o.clients) {
                const Round& r = rounds[n];
                printf("    %7d  %12.1f  ", n, r.rate);
                if (one > 0)
                    printf("%5.2f", r.rate / one);
                else
                    printf("%5s", "-");
                printf("  %14.1f  %12.2f  %12.2f  %10.2f  %4.1f\n", r.serverUs, r.serverCores, r.clientCores,
                       r.idleCores, r.load);
            }
        }
    }
    if (servers.size() > 1) {
        printf("\nagainst %s:\n", servers[0]->program().c_str());
        for (size_t s = 1; s < servers.size(); ++s)
            for (Mode mode : o.modes)
                for (int n : o.clients) {
                    const double base = best[0][mode][n].rate;
                    if (base > 0)
                        printf("  %s, %3d client(s) as %s: %5.2fx\n", servers[s]->program().c_str(), n,
                               Name(mode), best[s][mode][n].rate / base);
                }
    }
    return ok ? 0 : 1;
}
