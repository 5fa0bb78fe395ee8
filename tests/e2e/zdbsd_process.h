// zdbsd_process.h - runs the real server zdbsd for end-to-end tests: a private home filled by
// zdbs_fixture_loader, a free loopback port read from the server's first line, a clean stop with SIGTERM.
#ifndef TESTS_E2E_ZDBSD_PROCESS_H
#define TESTS_E2E_ZDBSD_PROCESS_H

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace e2e {

inline std::string Bin(const std::string& name) {
    const char* dir = getenv("ZARN_BIN");
    return std::string(dir ? dir : ".") + "/" + name;
}

// A file's whole text; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// How often what stands in text.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A new directory below base, named stem and six random characters; empty when it cannot be made.
inline std::string TempDir(const char* stem, const std::string& base = "/tmp") {
    std::string t = base + "/" + stem + "XXXXXX";
    std::vector<char> b(t.begin(), t.end());
    b.push_back(0);
    return mkdtemp(b.data()) ? std::string(b.data()) : std::string();
}

// A temporary directory removed with everything in it at the end of the scope.
struct ScopedDir {
    explicit ScopedDir(const char* stem, const std::string& base = "/tmp") : path(TempDir(stem, base)) {}
    ~ScopedDir() {
        if (path.size() > 5) {
            std::string cleanup = "rm -rf '" + path + "'";
            if (system(cleanup.c_str()) != 0) perror("rm");
        }
    }
    std::string path;
};

// In a forked child: adds env (NAME=value entries) to the environment and becomes the program args[0]
// with args; exits 127 when it cannot.
[[noreturn]] inline void ExecProgram(const std::vector<std::string>& args,
                                     const std::vector<std::string>& env) {
    for (const auto& e : env)
        putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Runs a program to its end; returns its exit status (or -1).
inline int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    pid_t pid = fork();
    if (pid == 0) ExecProgram(args, env);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file of the source tree (ZARN_SOURCE_DIR, else the current directory), by its path below the top.
inline std::string SourceFile(const std::string& path) {
    const char* top = getenv("ZARN_SOURCE_DIR");
    return std::string(top ? top : ".") + "/" + path;
}

// Fills the kernel home with zdbs_fixture_loader: the administrator, and the fixture file when one is
// named; env entries (NAME=value) are added to the loader's environment (a new home records the character
// set ZDBS_CHARS names). Returns the loader's exit status.
inline int LoadHome(const std::string& home, const char* admin, const char* password,
                    const std::string& fixture = "", const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {Bin("zdbs_fixture_loader"), home, admin, password};
    if (!fixture.empty()) args.push_back(fixture);
    return RunProgram(args, env);
}

class Zdbsd {
public:
    // Starts zdbsd (program, else the one in ZARN_BIN) with the given options (--port 0 --listen 127.0.0.1
    // are added) and waits for its listening line. env entries are NAME=value.
    bool Start(const std::vector<std::string>& options, const std::vector<std::string>& env = {},
               const std::string& program = "") {
        int out[2];
        if (pipe(out) < 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<std::string> args = {program.empty() ? Bin("zdbsd") : program, "--listen",
                                             "127.0.0.1", "--port", "0"};
            args.insert(args.end(), options.begin(), options.end());
            ExecProgram(args, env);
        }
        ::close(out[1]);
        FILE* f = fdopen(out[0], "r");
        char line[256] = "";
        bool ok = f && fgets(line, sizeof line, f);
        if (f) fclose(f);
        const char* colon = ok ? strrchr(line, ':') : nullptr;
        if (!colon) {
            Wait();
            return false;
        }
        port_ = atoi(colon + 1);
        return port_ > 0;
    }
    // SIGTERM, then the exit status (-1 when it did not exit normally).
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        return Wait();
    }
    int Wait() {
        int status = 0;
        pid_t p = pid_;
        pid_ = -1;
        if (p <= 0 || waitpid(p, &status, 0) < 0) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Zdbsd() {
        if (pid_ > 0) Stop();
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string service() const { return std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A server over a temporary kernel home of its own, removed with the home at the end.
struct HomeServer {
    explicit HomeServer(const char* stem) : dir(stem) {}
    // Fills the home (see LoadHome); the loader's exit status.
    int Load(const char* admin, const char* password, const std::string& fixture = "") {
        return LoadHome(dir.path, admin, password, fixture);
    }
    // Starts zdbsd over the home with further options.
    bool Start(const std::vector<std::string>& options = {}, const std::vector<std::string>& env = {}) {
        std::vector<std::string> all = {"--home", dir.path};
        all.insert(all.end(), options.begin(), options.end());
        return server.Start(all, env);
    }
    const std::string& home() const { return dir.path; }
    std::string Log() const { return ReadFile(dir.path + "/log/zdbsd.log"); }
    std::string service() const { return server.service(); }

    ScopedDir dir;
    Zdbsd server;
};

} // namespace e2e

#endif
