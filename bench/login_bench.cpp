// What a connection costs zdbsd: the time a client takes to connect, log in and log off through the session
// layer, next to a bare TCP connect and close, with the server's processor time per connection (from
// /proc/<pid>/stat); and, in this process, one password check with the system's default hash cost next to
// one with the cost the kernel stores passwords with now.
//
// Data: a kernel home of its own in a temporary directory, served by zdbsd on loopback.
//
// Printed per row: the median of --repeat runs of --logins connections, as milliseconds per connection, and
// the server's processor milliseconds per connection.
//
// Usage: login_bench [--logins N] [--repeat N]
#include "api_client.h"
#include "bench_args.h"
#include "zdbsd_process.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultLogins = 200;
constexpr int kDefaultRepeat = 3;
constexpr char kAdmin[] = "admin";
constexpr char kPassword[] = "bench-Login-1";
// The cost the kernel hashes passwords with (yescrypt).
constexpr unsigned long kKernelCost = 2;

using Clock = std::chrono::steady_clock;

struct Options {
    int logins = kDefaultLogins;
    int repeat = kDefaultRepeat;
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "login_bench: %s\nusage: login_bench [--logins N] [--repeat N]\n", why.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg != "--logins" && arg != "--repeat") usage("unknown option " + arg);
        if (i + 1 >= argc) usage("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--logins")
            o.logins = bench::WholeNumber(value, 1, 100000, "logins", usage);
        else
            o.repeat = bench::WholeNumber(value, 1, 100, "repeat", usage);
    }
    return o;
}

// Where the built programs are, when the environment does not say: next to this program.
void locateBuild() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    std::string bin(self);
    bin.erase(bin.rfind('/'));
    setenv("ZARN_BIN", bin.c_str(), 0);
    setenv("ZARN_LIB", (bin.substr(0, bin.rfind('/')) + "/lib").c_str(), 0);
}

// The processor time (user and system) of a process so far, in milliseconds.
double cpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    size_t pos = close + 2;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        fields.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    // After the name: state is field 3 of the line, utime 14 and stime 15.
    if (fields.size() < 13) return 0;
    const double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct Result {
    double ms = 0, serverMs = 0;
};

// Runs one connection n times, repeat times over; the medians per connection.
Result measure(pid_t server, int n, int repeat, const std::function<bool()>& once) {
    std::vector<double> times, cpu;
    for (int r = 0; r < repeat; ++r) {
        const double before = cpuMs(server);
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i)
            if (!once()) {
                std::fprintf(stderr, "login_bench: a connection failed\n");
                std::exit(1);
            }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        times.push_back(ms / n);
        cpu.push_back((cpuMs(server) - before) / n);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    return {times[times.size() / 2], cpu[cpu.size() / 2]};
}

// The median time of one check of a password against a hash made with prefix and cost.
double checkMs(const char* prefix, unsigned long cost, int n) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(prefix, cost, nullptr, 0, salt, sizeof salt)) return -1;
    crypt_data data{};
    const std::string hash = crypt_rn(kPassword, salt, &data, sizeof data);
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        const auto start = Clock::now();
        crypt_rn(kPassword, hash.c_str(), &data, sizeof data);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool bareConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    locateBuild();
    e2e::HomeServer server("zarnloginbench");
    if (server.Load(kAdmin, kPassword) != 0 || !server.Start()) {
        std::fprintf(stderr, "login_bench: cannot start zdbsd\n");
        return 1;
    }
    const pid_t pid = server.server.pid();
    const std::string service = server.service();
    std::printf("login_bench: %d connections to zdbsd on loopback, median of %d runs\n", o.logins, o.repeat);
    std::printf("%-44s %12s %16s\n", "", "ms each", "server CPU ms");
    const Result bare = measure(pid, o.logins, o.repeat, [&] { return bareConnect(server.server.port()); });
    std::printf("%-44s %12.3f %16.3f\n", "TCP connect + close, no login", bare.ms, bare.serverMs);
    const Result login = measure(pid, o.logins, o.repeat, [&] {
        e2e::ApiClient c(service, {});
        return c.Login(kAdmin, kPassword) == 1;
    });
    std::printf("%-44s %12.3f %16.3f\n", "connect + login + logoff (session layer)", login.ms,
                login.serverMs);
    const int checks = std::max(5, std::min(o.logins, 50));
    std::printf("%-44s %12.3f\n", "one password check, system default cost", checkMs(nullptr, 0, checks));
    std::printf("%-44s %12.3f\n", "one password check, the kernel's cost",
                checkMs("$y$", kKernelCost, checks));
    server.server.Stop();
    return 0;
}
