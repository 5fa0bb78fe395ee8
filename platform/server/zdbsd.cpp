// zdbsd.cpp - the database server: opens the kernel home, listens on TCP (loopback by default) and serves
// each connection on a thread of its own, with one kernel session per connection.
//
// A new connection waits for its first bytes without a thread or a session, among at most --max-waiting
// others and for at most --first-frame-deadline seconds (when they are all taken, the oldest is closed), so
// silent connections never take the sessions' places. The number of connections served is bounded: beyond
// the bound a few more are accepted only to be answered "Too many sessions, try again later." and closed. A
// connection must log in within the login deadline, every frame must arrive within the I/O time-out, and the
// frames in flight share one memory budget (zdbsnet.h). Connections, logins and failures are logged to
// <home>/log/zdbsd.log (never a password); refused and timed-out connections through a throttle, so that a
// flood of them cannot flood the log. SIGTERM or SIGINT stop the server cleanly: no new connections, idle
// ones are closed, running requests finish, every kernel session ends, the home is closed.
#include "ZfxLogger.h"
#include "zdbsframe.h"
#include "zdbskernel.h"
#include "zdbsnet.h"
#include "zdbsthrottle.h"
#include "zdbsrtl64.h"
#include "zfxruntime.h"
#include "zos.h"
#include "zscramble.h"

#include <arpa/inet.h>
#include <atomic>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <malloc.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The administrator of a home made with --init logs in through this server, whose login block carries
// at most this many bytes of a password: the kernel refuses a longer one before it makes anything.
static_assert(ZDB_MAX_NETWORK_PASSWORD == kZcScrambleMaxText, "the login block's password limit");

const char kUsage[] =
    "USAGE: zdbsd [options]\n"
    "  --home DIR             kernel home (default: the setting ZDBS_HOME)\n"
    "  --init                 create the home when it does not exist; its first administrator comes from\n"
    "                         the settings ZDBS_ADMIN_USER and ZDBS_ADMIN_PASSWORD (at most 32 bytes),\n"
    "                         the character set of its text from ZDBS_CHARS (default LA1)\n"
    "  --listen ADDRESS       address to listen on (default 127.0.0.1)\n"
    "  --port PORT|SERVICE    port or service name (default pczdbs); 0 picks a free port\n"
    "  --max-connections N    connections served at once (default 64)\n"
    "  --max-waiting N        new connections that have sent nothing yet, held without a session\n"
    "                         (default 512); when they are all taken the oldest is closed\n"
    "  --first-frame-deadline S  seconds a new connection has to begin its first request (default 10)\n"
    "  --login-deadline S     seconds a connection has to log in (default 30)\n"
    "  --login-failures N     refused logins after which a connection is closed (default 3)\n"
    "  --login-delay MS       milliseconds a refused login waits for its answer, doubled for each further\n"
    "                         one on the same connection (default 250)\n"
    "  --io-timeout S         seconds one whole request frame or reply may take (default 120)\n"
    "  --frame-budget BYTES   memory all request frames in flight may hold together, a number of bytes\n"
    "                         with an optional K, M or G (default: a quarter of the physical memory)\n"
    "  --log-level N          0 off .. 5 debug (default 4)\n"
    "  --help                 this text\n";

constexpr int kDefaultMaxConnections = 64;
constexpr int kMaxConnectionsLimit = 4096;
// Connections beyond the bound that are still answered (with "Too many sessions") before being closed.
constexpr int kRefusalConnections = 8;
constexpr int kDefaultMaxWaiting = 512;
constexpr int kMaxWaitingLimit = 65536;
constexpr int kDefaultFirstFrameDeadline = 10;
// Connections taken from the listen queue in one turn of the main loop.
constexpr int kAcceptsAtOnce = 256;
// The longest login deadline or I/O time-out that can be set, in seconds (a day).
constexpr int kMaxDeadlineSeconds = 86400;
// Blocks from this size on are mapped on their own and go back to the system when freed, so that the
// memory of a large frame does not stay with the process after the request.
constexpr int kMapThreshold = 1 << 20;

std::atomic<bool> g_stop{false};
int g_wakePipe[2] = {-1, -1};

void OnSignal(int) {
    g_stop.store(true);
    const char c = 1;
    ssize_t ignored = write(g_wakePipe[1], &c, 1);
    (void)ignored;
}

struct Options {
    std::string home;
    bool init = false;
    std::string listen = "127.0.0.1";
    std::string service = ZOS_DEFAULT_SERVICE;
    int maxConnections = kDefaultMaxConnections;
    int loginDeadline = ZDBS_LOGIN_DEADLINE;
    int maxWaiting = kDefaultMaxWaiting;
    int firstFrameDeadline = kDefaultFirstFrameDeadline;
    int loginFailures = ZDBS_LOGIN_FAILURES;
    int loginDelayMs = ZDBS_LOGIN_DELAY_MS;
    int ioTimeout = ZDBS_IO_TIMEOUT;
    size_t frameBudget = 0; // 0: the default
    int logLevel = 4;
};

bool ParseInt(const char* text, int low, int high, int* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || *end || v < low || v > high) return false;
    *out = int(v);
    return true;
}

// A byte count with an optional K, M or G (powers of 1024) between low and high.
bool ParseBytes(const char* text, size_t low, size_t high, size_t* out) {
    if (!text || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno) return false;
    unsigned shift = 0;
    if (*end == 'K' || *end == 'k') shift = 10;
    if (*end == 'M' || *end == 'm') shift = 20;
    if (*end == 'G' || *end == 'g') shift = 30;
    if (shift) ++end;
    if (*end || v > (high >> shift)) return false;
    v <<= shift;
    if (v < low) return false;
    *out = size_t(v);
    return true;
}

// 0 to go on, otherwise the exit status.
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                fprintf(stderr, "zdbsd: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-?") {
            fputs(kUsage, stdout);
            return -1;
        } else if (a == "--init") {
            o.init = true;
        } else if (a == "--home") {
            const char* v = value("--home");
            if (!v) return 2;
            o.home = v;
        } else if (a == "--listen") {
            const char* v = value("--listen");
            if (!v) return 2;
            o.listen = v;
        } else if (a == "--port") {
            const char* v = value("--port");
            if (!v) return 2;
            o.service = v;
        } else if (a == "--max-connections") {
            const char* v = value("--max-connections");
            if (!v) return 2;
            if (!ParseInt(v, 1, kMaxConnectionsLimit, &o.maxConnections)) {
                fprintf(stderr, "zdbsd: --max-connections takes a number from 1 to %d\n",
                        kMaxConnectionsLimit);
                return 2;
            }
        } else if (a == "--max-waiting") {
            const char* v = value("--max-waiting");
            if (!v) return 2;
            if (!ParseInt(v, 1, kMaxWaitingLimit, &o.maxWaiting)) {
                fprintf(stderr, "zdbsd: --max-waiting takes a number from 1 to %d\n", kMaxWaitingLimit);
                return 2;
            }
        } else if (a == "--login-failures") {
            const char* v = value("--login-failures");
            if (!v) return 2;
            if (!ParseInt(v, 1, 100, &o.loginFailures)) {
                fprintf(stderr, "zdbsd: --login-failures takes a number from 1 to 100\n");
                return 2;
            }
        } else if (a == "--login-delay") {
            const char* v = value("--login-delay");
            if (!v) return 2;
            if (!ParseInt(v, 0, 60000, &o.loginDelayMs)) {
                fprintf(stderr, "zdbsd: --login-delay takes a number of milliseconds from 0 to 60000\n");
                return 2;
            }
        } else if (a == "--first-frame-deadline") {
            const char* v = value("--first-frame-deadline");
            if (!v) return 2;
            if (!ParseInt(v, 1, kMaxDeadlineSeconds, &o.firstFrameDeadline)) {
                fprintf(stderr, "zdbsd: --first-frame-deadline takes a number of seconds from 1 to %d\n",
                        kMaxDeadlineSeconds);
                return 2;
            }
        } else if (a == "--login-deadline" || a == "--io-timeout") {
            const char* v = value(a.c_str());
            if (!v) return 2;
            if (!ParseInt(v, 1, kMaxDeadlineSeconds, a == "--io-timeout" ? &o.ioTimeout : &o.loginDeadline)) {
                fprintf(stderr, "zdbsd: %s takes a number of seconds from 1 to %d\n", a.c_str(),
                        kMaxDeadlineSeconds);
                return 2;
            }
        } else if (a == "--frame-budget") {
            const char* v = value("--frame-budget");
            if (!v) return 2;
            if (!ParseBytes(v, ZDBS_LOGIN_FRAME_MAX, SIZE_MAX / 2, &o.frameBudget)) {
                fprintf(stderr,
                        "zdbsd: --frame-budget takes a number of bytes (K, M or G may follow) of at "
                        "least %uK\n",
                        ZDBS_LOGIN_FRAME_MAX / 1024);
                return 2;
            }
        } else if (a == "--log-level") {
            const char* v = value("--log-level");
            if (!v) return 2;
            if (!ParseInt(v, 0, 5, &o.logLevel)) {
                fprintf(stderr, "zdbsd: --log-level takes a number from 0 to 5\n");
                return 2;
            }
        } else {
            fprintf(stderr, "zdbsd: unknown option '%s'\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    return 0;
}

std::string KernelMessage(int32_t code) {
    char text[512] = "";
    int32_t length = int32_t(sizeof text);
    ZdbMessage(code, text, &length);
    return std::string(text, strnlen(text, sizeof text));
}

// The home named by the setting ZDBS_HOME: the environment, else the registry value.
std::string SettingHome() {
    const char* env = getenv("ZDBS_HOME");
    if (env && *env) return env;
    char buf[4096];
    if (zfxReadRegistryString(ZFX_HKEY_LOCAL_MACHINE, ZFX_SYSTEM_KEY "\\" ZFX_SYSTEM_HOME_VALUE, buf,
                              sizeof buf))
        return buf;
    return "";
}

struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
    bool refusal = false;
};

std::string PeerText(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    int rc = ParseOptions(argc, argv, o);
    if (rc < 0) return 0;
    if (rc > 0) return rc;

    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    if (o.home.empty()) o.home = SettingHome();
    if (o.home.empty()) {
        fprintf(stderr, "zdbsd: no kernel home: give --home or set ZDBS_HOME\n");
        return 2;
    }
    const int port = zosServicePort(o.service.c_str());
    if (port < 0 && o.service != "0") {
        fprintf(stderr, "zdbsd: unknown service or invalid port '%s'\n", o.service.c_str());
        return 2;
    }

    int32_t krc = ZdbOpenHome(o.home.c_str(), o.init ? ZDB_HOME_CREATE | ZDB_HOME_NETWORK_ADMIN : 0);
    if (!(krc & 1)) {
        fprintf(stderr, "zdbsd: cannot open the kernel home %s: %s (%d)\n", o.home.c_str(),
                KernelMessage(krc).c_str(), krc);
        return 1;
    }
    // The engine looks its settings up in the environment, then in the settings file of the home named
    // by ZDBS_HOME: that is this server's home, whatever the environment or the registry said. Set once,
    // before any thread is started.
    if (char* real = realpath(o.home.c_str(), nullptr)) {
        setenv("ZDBS_HOME", real, 1);
        free(real);
    } else {
        setenv("ZDBS_HOME", o.home.c_str(), 1);
    }

    const std::string logDir = o.home + "/log";
    mkdir(logDir.c_str(), 0700);
    ZfxFileLogger log;
    log.setLevel(o.logLevel);
    if (o.logLevel > 0 && !log.open((logDir + "/zdbsd.log").c_str(), "a")) {
        fprintf(stderr, "zdbsd: cannot open the log %s/zdbsd.log; logging to standard error\n",
                logDir.c_str());
        log.setFile(stderr);
    }

    std::string error;
    int bound = 0;
    int listener = ZdbsOpenListener(o.listen, port < 0 ? 0 : port, &bound, error);
    if (listener < 0) {
        fprintf(stderr, "zdbsd: %s\n", error.c_str());
        log.fatal("zdbsd", 0, "%s", error.c_str());
        ZdbCloseHome();
        return 1;
    }

    // The listener never blocks: the main loop takes what is ready and goes back to its poll.
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) < 0) {
        fprintf(stderr, "zdbsd: pipe: %s\n", strerror(errno));
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    ZdbsFrameBudget budget(o.frameBudget ? o.frameBudget : ZdbsFrameBudget::DefaultLimit());
    ZdbsLogThrottle throttle(&log);
    ZdbsLimits limits;
    limits.loginDeadlineMs = o.loginDeadline * 1000;
    limits.loginFailures = o.loginFailures;
    limits.loginDelayMs = o.loginDelayMs;
    limits.ioTimeoutMs = o.ioTimeout * 1000;
    limits.budget = &budget;
    limits.throttle = &throttle;
    log.info("zdbsd",
             "listening on %s:%d, home %s, at most %d connections and %d waiting for their first request "
             "(%d s), login deadline %d s, I/O time-out %d s, frame budget %zu bytes",
             o.listen.c_str(), bound, o.home.c_str(), o.maxConnections, o.maxWaiting, o.firstFrameDeadline,
             o.loginDeadline, o.ioTimeout, budget.Limit());
    printf("zdbsd: listening on %s:%d\n", o.listen.c_str(), bound);
    fflush(stdout);

    ZdbsKernelBackend backend;
    std::list<std::unique_ptr<Connection>> connections;
    int serving = 0, refusing = 0;
    auto reap = [&](bool all) {
        for (auto it = connections.begin(); it != connections.end();) {
            if (all || (*it)->done.load()) {
                (*it)->thread.join();
                ((*it)->refusal ? refusing : serving)--;
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    };

    // Starts serving a connection whose first bytes have arrived on a thread of its own (or refuses it
    // when the server is full).
    auto serve = [&](int fd, const std::string& who, std::chrono::steady_clock::time_point since) {
        const bool refusal = serving >= o.maxConnections;
        if (refusal && refusing >= kRefusalConnections) {
            throttle.Warning(ZDBS_TOO_MANY, "connection from %s closed: server full", who.c_str());
            ::close(fd);
            return;
        }
        if (refusal)
            throttle.Warning(ZDBS_TOO_MANY, "connection from %s refused: too many sessions", who.c_str());
        auto c = std::make_unique<Connection>();
        c->refusal = refusal;
        Connection* raw = c.get();
        try {
            raw->thread = std::thread([raw, fd, who, refusal, since, &backend, &log, &limits] {
                ZdbsServeConnection(fd, who, backend, &log, refusal, g_stop, limits, since);
                raw->done.store(true);
            });
        } catch (...) {
            log.error("zdbsd", 0, "cannot start a thread for %s", who.c_str());
            ::close(fd);
            return;
        }
        (refusal ? refusing : serving)++;
        connections.push_back(std::move(c));
    };

    // New connections that have sent nothing yet: a socket each, no thread, no session.
    struct Waiting {
        int fd;
        std::string who;
        std::chrono::steady_clock::time_point since, until;
        bool login; // until is the login deadline
    };
    std::deque<Waiting> waiting;
    std::vector<pollfd> polled;
    const auto firstFrame = std::chrono::milliseconds(o.firstFrameDeadline * 1000);
    const auto loginDeadline = std::chrono::milliseconds(o.loginDeadline * 1000);
    while (!g_stop.load()) {
        polled.assign({{listener, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}});
        for (const Waiting& w : waiting)
            polled.push_back({w.fd, POLLIN, 0});
        int timeout = 1000;
        if (!waiting.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting.front().until -
                                                                           std::chrono::steady_clock::now())
                                  .count();
            timeout = int(std::max<int64_t>(0, std::min<int64_t>(timeout, left)));
        }
        int n = poll(polled.data(), polled.size(), timeout);
        reap(false);
        throttle.Flush();
        if (n < 0 && errno != EINTR) {
            log.error("zdbsd", 0, "poll: %s", strerror(errno));
            break;
        }
        if (n > 0) {
            // Those whose first bytes (or their end) have come leave the waiting line: a connection the
            // client closed without a word is closed here, any other is served.
            std::deque<Waiting> still;
            for (size_t i = 0; i < waiting.size(); ++i) {
                Waiting& w = waiting[i];
                if (!polled[i + 2].revents) {
                    still.push_back(std::move(w));
                    continue;
                }
                char byte;
                const ssize_t got = recv(w.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) {
                    log.debug("zdbsd", "connection from %s closed before a request", w.who.c_str());
                    ::close(w.fd);
                } else if (got > 0) {
                    serve(w.fd, w.who, w.since);
                } else {
                    still.push_back(std::move(w));
                }
            }
            waiting.swap(still);
        }
        const auto now = std::chrono::steady_clock::now();
        while (!waiting.empty() && waiting.front().until <= now) {
            if (waiting.front().login)
                throttle.Warning(0, "connection from %s closed: no login within the login deadline",
                                 waiting.front().who.c_str());
            else
                throttle.Warning(0, "connection from %s closed: nothing sent within %d s",
                                 waiting.front().who.c_str(), o.firstFrameDeadline);
            ::close(waiting.front().fd);
            waiting.pop_front();
        }
        if (n <= 0 || !(polled[0].revents & POLLIN)) continue;
        // Every connection that is ready is taken at once, so that the listen queue never fills while
        // clients connect quickly.
        for (int taken = 0; taken < kAcceptsAtOnce; ++taken) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (errno != EINTR && errno != ECONNABORTED)
                    log.error("zdbsd", 0, "accept: %s", strerror(errno));
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: the oldest silent connection makes room.
                    if (!waiting.empty()) {
                        ::close(waiting.front().fd);
                        waiting.pop_front();
                    } else {
                        usleep(100 * 1000);
                    }
                }
                break;
            }
            const std::string who = PeerText(peer);
            log.debug("zdbsd", "connection from %s", who.c_str());
            if (int(waiting.size()) >= o.maxWaiting) {
                throttle.Warning(0, "connection from %s closed: %d others wait for their first request",
                                 waiting.front().who.c_str(), o.maxWaiting);
                ::close(waiting.front().fd);
                waiting.pop_front();
            }
            const auto since = std::chrono::steady_clock::now();
            const bool login = loginDeadline <= firstFrame;
            waiting.push_back({fd, who, since, since + (login ? loginDeadline : firstFrame), login});
        }
    }
    for (const Waiting& w : waiting)
        ::close(w.fd);

    log.info("zdbsd", "stopping: %d connection(s) open", serving + refusing);
    ::close(listener);
    reap(true);
    ZdbCloseHome();
    log.info("zdbsd", "stopped");
    return 0;
}
