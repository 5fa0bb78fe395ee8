// bench_client.h - what the benchmarks that drive a zdbsd share: the directory of the running program,
// where the server program is built beside it, and a client that logs in through the session layer and
// runs statements.
#ifndef BENCH_CLIENT_H
#define BENCH_CLIENT_H

#include "api_client.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

// The directory of the running program; "." when it cannot be read.
inline std::string SelfDir() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string s(path);
    return s.substr(0, s.find_last_of('/'));
}

// The helper program name beside server program (a program of the same build, which makes homes of the
// format that server reads), else the one beside this benchmark.
inline std::string Beside(const std::string& program, const std::string& name) {
    const size_t slash = program.find_last_of('/');
    const std::string there =
        (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "/" + name;
    return access(there.c_str(), X_OK) == 0 ? there : SelfDir() + "/" + name;
}

// The servers and the directory of a run that names none: the zdbsd built beside the benchmark, in
// $TMPDIR (else /tmp).
inline void DefaultServersAndDir(std::vector<std::string>& servers, std::string& dir) {
    if (servers.empty()) servers.push_back(SelfDir() + "/zdbsd");
    if (dir.empty()) {
        const char* t = getenv("TMPDIR");
        dir = t && *t ? t : "/tmp";
    }
}

// A session to a benchmark's server over loopback, as the given user.
class BenchClient : public e2e::ApiClient {
public:
    BenchClient(const std::string& service, const char* user, const char* password)
        : ApiClient(service, {.stackName = "bench",
                              .transport = "wsa11.dll",
                              .host = "127.0.0.1",
                              .readTimeout = 300,
                              .writeTimeout = 300}),
          m_user(user), m_password(password) {}
    bool Login() { return ApiClient::Login(m_user, m_password) == 1; }
    // One statement; true when it succeeded. data receives the reply document.
    bool Sql(const std::string& sql, std::string* data = nullptr) {
        const e2e::ExportReply r = e2e::Export(h, "execsql", sql, 1, uint32_t(-1));
        if (data) *data = r.data;
        return (r.rc & 1) && (r.status & 1) && r.data.find("<Fault") == std::string::npos;
    }

private:
    const char* m_user;
    const char* m_password;
};

// Runs run(i, ready, go) for i from 0 to n - 1, each on a thread of its own. Each adds itself to ready
// once it can start (or knows it cannot, so that the others do not wait for it), then waits for go. When
// all n are ready, atGo() runs and go is given; answers the seconds from then until the last thread ended.
template <class Run, class AtGo> double RunTogether(int n, Run&& run, AtGo&& atGo) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] { run(i, ready, go); });
    while (ready.load() < n)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    atGo();
    const auto t0 = std::chrono::steady_clock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class Run> double RunTogether(int n, Run&& run) {
    return RunTogether(n, std::forward<Run>(run), [] {});
}

#endif // BENCH_CLIENT_H
