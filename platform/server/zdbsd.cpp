// zdbsd.cpp - the database server: opens the kernel home, listens on TCP (loopback by default) and serves
// each logged-in connection on a thread of its own, with one kernel session per connection.
//
// A connection that has not logged in is held by the main loop, without a thread, a session or a place:
// its first bytes are awaited for at most --first-frame-deadline seconds, its frame is read as it comes,
// a whole frame is checked on a short-lived thread (a few at once, the peer addresses taking turns), and a
// refused login's delay is waited out by the main loop's timers. At most --max-waiting such connections
// are held (beyond it, one of the address that holds the most is closed), and --max-per-address of one
// peer address while they send or wait out a delay (beyond it, the oldest), so neither silent nor slow nor
// guessing connections, from one address or from many, keep others from logging in. Only a login that
// succeeds takes one of the --max-connections places; when none is free it is answered "Too many
// sessions, try again later.". A connection must log in within the login deadline, every frame must
// arrive within the I/O time-out, and the frames in flight share one memory budget (zdbsnet.h).
// Connections, logins and failures are logged to <home>/log/zdbsd.log (never a password); refused and
// timed-out connections through a throttle, refused logins in one line a period for all addresses.
// SIGTERM or SIGINT stop the server cleanly: no new connections, idle ones are closed at once, running
// requests finish, every kernel session ends, the home is closed.
#include "ZfxLogger.h"
#include "ZfxTurnBudget.h"
#include "zdbsframe.h"
#include "zdbskernel.h"
#include "zdbsnet.h"
#include "zdbsproto.h"
#include "zdbsthrottle.h"
#include "zdbsrtl64.h"
#include "zdbssettings.h"
#include "zk_testhooks.h"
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
#include <map>
#include <unordered_map>
#include <mutex>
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
    "  --max-waiting N        connections that have not logged in, held without a thread, a session\n"
    "                         or a place (default 512); when they are all taken one of the address\n"
    "                         holding the most is closed\n"
    "  --max-per-address N    of those, the connections one peer address may hold while they send\n"
    "                         their request or wait out a refused login's delay (default 32); a new\n"
    "                         one closes the oldest of them\n"
    "  --first-frame-deadline S  seconds a new connection has to begin its first request (default 10)\n"
    "  --login-deadline S     seconds a connection has to log in (default 30)\n"
    "  --login-failures N     refused logins after which a connection is closed (default 3)\n"
    "  --login-delay MS       milliseconds a refused login waits for its answer, doubled for each further\n"
    "                         one on the same connection (default 250)\n"
    "  --io-timeout S         seconds one whole request frame or reply may take (default 120)\n"
    "  --frame-budget BYTES   memory all request frames in flight may hold together, a number of bytes\n"
    "                         with an optional K, M or G (default: a quarter of the physical memory)\n"
    "  --reply-budget BYTES   memory all replies being built or on their way out may hold together\n"
    "                         (default: a quarter of the physical memory; at least 2M)\n"
    "  --page-cache BYTES     memory the page caches may hold together, shared out evenly among\n"
    "                         --max-connections sessions and the writers' connection (default: an\n"
    "                         eighth of the physical memory, at most 32000K each; at least 1M each)\n"
    "  --log-level N          0 off .. 5 debug (default 4)\n"
    "  --version              the version of this build\n"
    "  --help                 this text\n";

constexpr int kDefaultMaxConnections = 64;
constexpr int kMaxConnectionsLimit = 4096;
constexpr int kDefaultMaxWaiting = 512;
// The least a reply budget may be, and the least page cache a session gets, in bytes.
constexpr size_t kMinReplyBudget = size_t(2) << 20;
constexpr size_t kMinPageCachePerSession = size_t(1) << 20;
// The most page cache a session gets by default, in KiB (what a session had before the caches were shared).
constexpr size_t kMostPageCacheKb = 32000;
// Connections of one peer address that have not logged in: enough for the logins of a busy site behind
// one address (each takes milliseconds), few against one host that floods.
constexpr int kDefaultMaxPerAddress = 32;
// Logins checked at once (on threads of their own); more whole login frames wait in turn. Above the
// kernel's own bound of password checks at once, so that checks never wait for a thread.
constexpr int kChecksAtOnce = 8;
// How long an address whose login was refused waits behind the others for its checks, and how many such
// addresses are followed (the others take their turns as any address).
constexpr std::chrono::seconds kGuessMemory{60};
constexpr size_t kGuessAddresses = 65536;
// How long a new connection may send its request before a newer one of its address can close it.
constexpr std::chrono::milliseconds kEvictAfter{250};
constexpr int kMaxWaitingLimit = 65536;
constexpr int kDefaultFirstFrameDeadline = 10;
// Connections taken from the listen queue in one turn of the main loop.
constexpr int kAcceptsAtOnce = 256;
// The longest login deadline or I/O time-out that can be set, in seconds (a day).
constexpr int kMaxDeadlineSeconds = 86400;
// Blocks from this size on are mapped on their own and go back to the system when freed, so that the
// memory of a large frame does not stay with the process after the request.
constexpr int kMapThreshold = 1 << 20;
// Free memory at the top of a heap is given back to the system only past this much, and a heap grows by
// this much more than it needs. Fixing the map threshold also fixes the allocator's default of 128 KiB for
// the first: every statement then gave back the memory it had used and took it again from the system
// (pages mapped and zeroed anew), much of it while its session held the write lock.
constexpr int kKeptFree = kMapThreshold;
constexpr int kGrowthPad = 256 << 10;
// How long a request whose reply was refused for now keeps its turn in the replies' budget when its client
// does not ask again (while it asks, the turn is kept).
constexpr std::chrono::seconds kReplyTurnLapse{5};

std::atomic<bool> g_stop{false};
int g_wakePipe[2] = {-1, -1};
// Written once when the server stops and never read: every connection waiting for its next frame wakes.
int g_stopPipe[2] = {-1, -1};

void OnSignal(int) {
    g_stop.store(true);
    const char c = 1;
    ssize_t ignored = write(g_wakePipe[1], &c, 1);
    ignored = write(g_stopPipe[1], &c, 1);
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
    int maxPerAddress = kDefaultMaxPerAddress;
    int firstFrameDeadline = kDefaultFirstFrameDeadline;
    int loginFailures = ZDBS_LOGIN_FAILURES;
    int loginDelayMs = ZDBS_LOGIN_DELAY_MS;
    int ioTimeout = ZDBS_IO_TIMEOUT;
    size_t frameBudget = 0; // 0: the default
    size_t replyBudget = 0; // 0: the default
    size_t pageCache = 0;   // 0: the default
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
        } else if (a == "--version") {
            puts("zdbsd " ZARN_VERSION);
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
        } else if (a == "--max-per-address") {
            const char* v = value("--max-per-address");
            if (!v) return 2;
            if (!ParseInt(v, 1, kMaxWaitingLimit, &o.maxPerAddress)) {
                fprintf(stderr, "zdbsd: --max-per-address takes a number from 1 to %d\n", kMaxWaitingLimit);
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
        } else if (a == "--reply-budget" || a == "--page-cache") {
            const char* v = value(a.c_str());
            if (!v) return 2;
            const bool reply = a == "--reply-budget";
            if (!ParseBytes(v, reply ? kMinReplyBudget : kMinPageCachePerSession, SIZE_MAX / 4,
                            reply ? &o.replyBudget : &o.pageCache)) {
                fprintf(stderr, "zdbsd: %s takes a number of bytes (K, M or G may follow) of at least %zuK\n",
                        a.c_str(), (reply ? kMinReplyBudget : kMinPageCachePerSession) / 1024);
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
    mallopt(M_TRIM_THRESHOLD, kKeptFree);
    mallopt(M_TOP_PAD, kGrowthPad);
    // Replies: half the budget for the engine's rows as they are built, half for replies on their way out
    // (the engine's block and the server's copy). Page caches: the share, evenly among the sessions'
    // connections and the one connection the kernel's writers share (each has a cache of its own). Both
    // reach the kernel and the engine through their settings, before the home is opened.
    const size_t replyBudget = o.replyBudget ? o.replyBudget : ZdbsFrameBudget::DefaultLimit();
    const size_t physical = ZdbsFrameBudget::DefaultLimit() * 4;
    const size_t pageCacheShare = o.pageCache ? o.pageCache : physical / 8;
    const size_t caches = size_t(o.maxConnections) + 1;
    const size_t pageCacheKb =
        std::min<size_t>(pageCacheShare / caches / 1024, o.pageCache ? SIZE_MAX : kMostPageCacheKb);
    if (pageCacheKb * 1024 < kMinPageCachePerSession) {
        fprintf(stderr,
                "zdbsd: --page-cache gives each of %d sessions and the writers' connection less than %zuK; "
                "give more, or fewer --max-connections\n",
                o.maxConnections, kMinPageCachePerSession / 1024);
        return 2;
    }
    if (o.home.empty()) o.home = SettingHome();
    if (o.home.empty()) {
        fprintf(stderr, "zdbsd: no kernel home: give --home or set ZDBS_HOME\n");
        return 2;
    }
    // Every setting as it was given, before the server puts its own budgets in its place: a value nobody
    // can use stops the server, as the kernel would stop it at the open.
    if (int32_t checked = ZdbCheckSettings(o.home.c_str()); !(checked & 1)) {
        fprintf(stderr, "zdbsd: cannot open the kernel home %s: %s (%d)\n", o.home.c_str(),
                KernelMessage(checked).c_str(), checked);
        return 1;
    }
    if (const ZdbsSetting& cache = *ZdbsFindSetting("ZDBS_PAGE_CACHE_KB");
        int64_t(pageCacheKb) > cache.high) {
        fprintf(stderr,
                "zdbsd: --page-cache gives each of %d sessions and the writers' connection more than %lldK; "
                "give less, or more --max-connections\n",
                o.maxConnections, static_cast<long long>(cache.high));
        return 2;
    }
    setenv("ZDBS_REPLY_BUDGET", std::to_string(replyBudget / 2).c_str(), 1);
    setenv("ZDBS_PAGE_CACHE_KB", std::to_string(pageCacheKb).c_str(), 1);
    const int port = zosServicePort(o.service.c_str());
    if (port < 0 && o.service != "0") {
        char variable[256];
        const char* value =
            zosServiceVariable(o.service.c_str(), variable, sizeof variable) ? getenv(variable) : nullptr;
        if (value != nullptr && *value != '\0')
            fprintf(stderr, "zdbsd: %s=%s in the environment is not a port number from 1 to 65535\n",
                    variable, value);
        else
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
    // A home that fails as a whole (a sync of its log failed) says so in the log, as the error it is.
    ZdbSetFailureReport(
        [](void* logger, const char* text) {
            static_cast<ZfxFileLogger*>(logger)->error("zdbsd", ZDB_E_OUTCOME_UNKNOWN, "%s", text);
        },
        &log);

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
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) < 0 || pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) < 0) {
        fprintf(stderr, "zdbsd: pipe: %s\n", strerror(errno));
        return 1;
    }
    ZdbsSetStopDescriptor(g_stopPipe[0]);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    ZdbsFrameBudget budget(o.frameBudget ? o.frameBudget : ZdbsFrameBudget::DefaultLimit());
    // Of the half for replies on their way out, room for one small reply per session is kept apart (at
    // most a sixteenth of that half): every call takes it before it runs, so a call's small reply never
    // waits behind large ones and is never refused after the call changed data.
    const size_t outgoingHalf = replyBudget - replyBudget / 2;
    const size_t smallRoom =
        std::max(ZdbsSession::kSmallReply,
                 std::min(size_t(o.maxConnections) * ZdbsSession::kSmallReply, outgoingHalf / 16));
    ZdbsFrameBudget smallReplies(smallRoom);
    ZfxTurnBudget replies(int64_t(outgoingHalf - smallRoom), kReplyTurnLapse);
    ZdbsLogThrottle throttle(&log);
    ZdbsLimits limits;
    limits.loginDeadlineMs = o.loginDeadline * 1000;
    limits.loginFailures = o.loginFailures;
    limits.loginDelayMs = o.loginDelayMs;
    limits.ioTimeoutMs = o.ioTimeout * 1000;
    limits.budget = &budget;
    limits.throttle = &throttle;
    limits.replies = &replies;
    limits.smallReplies = &smallReplies;
    log.info(
        "zdbsd",
        "listening on %s:%d, home %s, at most %d connections and %d waiting for their first request "
        "(%d s), login deadline %d s, I/O time-out %d s, frame budget %zu bytes, reply budget %zu bytes, "
        "page cache %zu KiB a session",
        o.listen.c_str(), bound, o.home.c_str(), o.maxConnections, o.maxWaiting, o.firstFrameDeadline,
        o.loginDeadline, o.ioTimeout, budget.Limit(), replyBudget, pageCacheKb);
    printf("zdbsd: listening on %s:%d\n", o.listen.c_str(), bound);
    fflush(stdout);

    ZdbsKernelBackend backend;
    ZdbsPlaces places(o.maxConnections);
    std::list<std::unique_ptr<Connection>> connections;
    auto reap = [&](bool all) {
        bool ended = false;
        for (auto it = connections.begin(); it != connections.end();) {
            if (all || (*it)->done.load()) {
                (*it)->thread.join();
                it = connections.erase(it);
                ended = true;
            } else {
                ++it;
            }
        }
        // Once the last session has ended, the free memory each connection thread's heap kept for its
        // next statement goes back to the system: an idle server holds what it needs, not what its busiest
        // moment left behind.
        if (ended && connections.empty()) malloc_trim(0);
    };
    auto wake = [] {
        const char c = 0;
        ssize_t ignored = write(g_wakePipe[1], &c, 1);
        (void)ignored;
    };

    // Connections that have not logged in are held here, by the main loop, between their frames: a socket
    // and what has come of the frame each, no thread, no session, no place. They wait for their first
    // bytes, read their frame as it comes, wait in turn for its check once it is whole, or wait out a
    // refused login's delay.
    using Clock = std::chrono::steady_clock;
    enum class State { Fresh, Reading, Queued, Delayed };
    struct Pending {
        int fd = -1;
        std::string who, address;
        Clock::time_point since; // accepted
        State state = State::Fresh;
        Clock::time_point until; // Fresh, Reading: closed then; Delayed: its reply goes out then
        bool spoke = false;      // a frame of it was served before
        uint8_t head[4] = {0, 0, 0, 0};
        size_t headGot = 0, got = 0;
        std::unique_ptr<ZdbsFrame> frame;
        ZdbsPreLogin carried;
        std::string reply, ending;
        bool closeAfter = false;
    };
    std::list<Pending> pending; // the oldest first
    // Whole frames wait for their checks by address, and the addresses take turns: one check for each
    // address with frames waiting, in the order the addresses came, so that a login from an address of
    // its own waits for one check per address, however many connections the others hold.
    struct Line {
        std::deque<std::list<Pending>::iterator> frames; // in the order they came
        bool inTurn = false;                             // the address is in turns
    };
    // An address whose logins were refused lately takes its turns behind the addresses without (a login
    // from an address of its own waits for one check per such address, however many guess): two rings.
    std::map<std::string, Line> lines;
    std::deque<std::string> turns, guessTurns;
    size_t queued = 0;
    // When each address had a login refused last (forgotten after kGuessMemory; at most kGuessAddresses).
    std::map<std::string, Clock::time_point> refusedAt;
    auto lastPrune = Clock::now();
    auto guessing = [&](const std::string& address) { return refusedAt.count(address) != 0; };
    auto turnFor = [&](const std::string& address) {
        (guessing(address) ? guessTurns : turns).push_back(address);
    };
    // The connections each address holds here, in any state: the share a new one is taken from.
    std::unordered_map<std::string, int> heldBy;
    std::mutex backMutex;
    std::vector<ZdbsHandBack> backs;
    std::atomic<int> checking{0};
    const auto firstFrame = std::chrono::milliseconds(o.firstFrameDeadline * 1000);
    const auto loginDeadline = std::chrono::milliseconds(o.loginDeadline * 1000);
    const auto io = std::chrono::milliseconds(o.ioTimeout * 1000);

    auto enqueue = [&](std::list<Pending>::iterator it) {
        it->state = State::Queued;
        Line& line = lines[it->address];
        line.frames.push_back(it);
        ++queued;
        if (!line.inTurn) {
            line.inTurn = true;
            turnFor(it->address);
        }
    };
    auto drop = [&](std::list<Pending>::iterator it, bool closeSocket) {
        if (it->state == State::Queued) {
            const auto line = lines.find(it->address);
            auto& frames = line->second.frames;
            frames.erase(std::find(frames.begin(), frames.end(), it));
            --queued;
            if (frames.empty() && !line->second.inTurn) lines.erase(line);
        }
        const auto held = heldBy.find(it->address);
        if (--held->second == 0) heldBy.erase(held);
        if (closeSocket) ::close(it->fd);
        pending.erase(it);
    };
    auto add = [&](Pending&& p) {
        auto at = pending.end();
        while (at != pending.begin() && std::prev(at)->since > p.since)
            --at;
        ++heldBy[p.address];
        return pending.insert(at, std::move(p));
    };
    // The connection to close when all the places are taken: one of the address that holds the most (a
    // flood from many addresses cannot take the place of a client whose address holds few), and of its
    // connections first one that sent nothing, then one waiting out a refused login's delay (its answer,
    // a refusal, goes out as it is closed: see makeRoom), one still sending its frame, and last a whole
    // frame (one of a connection already refused first); the oldest first.
    auto victim = [&]() {
        auto rank = [](const Pending& q) {
            switch (q.state) {
            case State::Fresh:
                return 0;
            case State::Delayed:
                return 1;
            case State::Reading:
                return 2;
            case State::Queued:
                break;
            }
            return q.carried.failures > 0 ? 3 : 4;
        };
        auto best = pending.end();
        int bestHeld = 0, bestRank = 0;
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            const int held = heldBy[it->address], r = rank(*it);
            if (best == pending.end() || held > bestHeld || (held == bestHeld && r < bestRank)) {
                best = it;
                bestHeld = held;
                bestRank = r;
            }
        }
        return best;
    };
    // Closes a connection for a newer one. One waiting out a refused login's delay is sent its answer first:
    // its password was checked already, and the reply tells no more than the closing would (a login that
    // succeeds is never delayed), but a client that waits for its answer gets the refusal instead of a
    // connection closed without a word. Under a flood past --max-waiting nearly every delay is cut short
    // so; without the answer, checks would be spent on replies nobody ever got. Sent without waiting: a
    // reply the socket does not take at once is lost with the connection, as it was before.
    auto makeRoom = [&](std::list<Pending>::iterator it) {
        if (it->state == State::Delayed && !it->reply.empty()) {
            const ssize_t ignored =
                send(it->fd, it->reply.data(), it->reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            (void)ignored;
        }
        drop(it, true);
    };
    // Waits for the next frame: by the first-frame deadline when nothing came yet, by the login deadline.
    auto await = [&](Pending& p) {
        p.state = State::Fresh;
        p.headGot = p.got = 0;
        p.until = p.since + (!p.spoke && firstFrame < loginDeadline ? firstFrame : loginDeadline);
    };
    // Reads what has come of the frame; false when the connection was closed (and dropped).
    auto readSome = [&](std::list<Pending>::iterator it) {
        Pending& p = *it;
        for (;;) {
            uint8_t* to;
            size_t want;
            if (p.headGot < sizeof p.head) {
                to = p.head + p.headGot;
                want = sizeof p.head - p.headGot;
            } else {
                to = p.frame->Data() + p.got;
                want = p.frame->Size() - p.got;
            }
            const ssize_t n = recv(p.fd, to, want, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                if (p.state == State::Fresh)
                    log.debug("zdbsd", "connection from %s closed before a request", p.who.c_str());
                else
                    throttle.Warning(0, "connection from %s closed: incomplete frame", p.who.c_str());
                drop(it, true);
                return false;
            }
            if (n < 0) return true;
            if (p.state == State::Fresh) {
                p.state = State::Reading;
                const auto now = Clock::now();
                p.until = std::min(p.since + loginDeadline, now + io);
            }
            if (p.headGot < sizeof p.head) {
                p.headGot += size_t(n);
                if (p.headGot < sizeof p.head) continue;
                p.frame = std::make_unique<ZdbsFrame>();
                uint32_t total = 0;
                const ZdbsFrameOpen open = ZdbsOpenFrame(p.head, false, limits, *p.frame, total);
                if (open == ZdbsFrameOpen::Invalid || open == ZdbsFrameOpen::BeforeLogin) {
                    throttle.Warning(0, "connection from %s closed: %s", p.who.c_str(),
                                     ZdbsFrameRefusal(open, total).c_str());
                    drop(it, true);
                    return false;
                }
                if (open != ZdbsFrameOpen::Ok) {
                    throttle.Warning(ZDBS_E_NOMEM, "connection from %s closed: the frame budget is used up",
                                     p.who.c_str());
                    drop(it, true);
                    return false;
                }
                continue;
            }
            p.got += size_t(n);
            if (p.got == p.frame->Size()) {
                enqueue(it);
                return true;
            }
        }
    };
    // Starts the check of a whole frame on a thread of its own: of the address whose turn it is, the newest
    // of a connection without a refused login, else the oldest. Of one address, a connection already
    // refused waits behind the others, and when more frames come than can be checked the newest goes first
    // (the oldest are closed first), so that a flood of guessing connections cannot keep a client that
    // logs in at once waiting for the checks of its guesses.
    auto check = [&]() {
        std::list<Pending>::iterator it;
        for (;;) {
            std::deque<std::string>& ring = turns.empty() ? guessTurns : turns;
            const std::string address = std::move(ring.front());
            ring.pop_front();
            const auto line = lines.find(address);
            auto& frames = line->second.frames;
            line->second.inTurn = false;
            if (frames.empty()) {
                lines.erase(line);
                continue;
            }
            auto fresh = std::find_if(frames.rbegin(), frames.rend(),
                                      [](const auto& q) { return q->carried.failures == 0; });
            const auto at = fresh != frames.rend() ? std::prev(fresh.base()) : frames.begin();
            it = *at;
            frames.erase(at);
            --queued;
            if (frames.empty()) {
                lines.erase(line);
            } else {
                line->second.inTurn = true;
                turnFor(address);
            }
            break;
        }
        Pending& p = *it;
        p.state = State::Fresh; // out of the queue
        const bool full = places.Full();
        if (full)
            throttle.Warning(ZDBS_TOO_MANY, "connection from %s refused: too many sessions", p.who.c_str());
        auto c = std::make_unique<Connection>();
        Connection* raw = c.get();
        ZdbsFrame* frame = p.frame.release();
        const int fd = p.fd;
        const std::string who = p.who;
        const ZdbsPreLogin carried = p.carried;
        const auto since = p.since;
        checking.fetch_add(1);
        try {
            raw->thread = std::thread([&backend, &log, &limits, &places, &checking, &backMutex, &backs, wake,
                                       raw, fd, who, carried, since, frame, full] {
                ZdbsServeFrame(
                    fd, who, std::unique_ptr<ZdbsFrame>(frame), carried, backend, &log, g_stop, limits,
                    places, full, since,
                    [&checking, wake] {
                        checking.fetch_sub(1);
                        wake();
                    },
                    [&backMutex, &backs, wake](ZdbsHandBack&& back) {
                        {
                            std::lock_guard<std::mutex> lock(backMutex);
                            backs.push_back(std::move(back));
                        }
                        wake();
                    });
                raw->done.store(true);
                wake(); // reaped at once, not at the next frame
            });
        } catch (...) {
            checking.fetch_sub(1);
            delete frame;
            log.error("zdbsd", 0, "cannot start a thread for %s", who.c_str());
            drop(it, true);
            return;
        }
        connections.push_back(std::move(c));
        drop(it, false);
    };
    // How many connections of address are still sending their frame or wait out a refused login's delay.
    auto holding = [&](const std::string& address) {
        return int(std::count_if(pending.begin(), pending.end(), [&](const Pending& q) {
            return q.state != State::Queued && q.address == address;
        }));
    };
    // Closes the oldest of them, unless it came less than kEvictAfter ago: a new connection gets that long
    // to send its request before a newer one can close it (the newer one is held beyond the bound
    // meanwhile, within --max-waiting).
    auto evict = [&](const std::string& address) {
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->address != address || it->state == State::Queued) continue;
            if (Clock::now() - it->since < kEvictAfter) return false;
            throttle.Warning(0, "connection from %s closed: %d others from its address have not logged in",
                             it->who.c_str(), o.maxPerAddress);
            makeRoom(it);
            return true;
        }
        return false;
    };

    std::vector<pollfd> polled;
    std::vector<std::list<Pending>::iterator> polledAt;
    while (!g_stop.load()) {
        polled.assign({{listener, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}});
        polledAt.clear();
        auto now = Clock::now();
        int timeout = 1000;
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->state == State::Queued) continue;
            if (it->state != State::Delayed) {
                polled.push_back({it->fd, POLLIN, 0});
                polledAt.push_back(it);
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(it->until - now).count();
            timeout = int(std::max<int64_t>(0, std::min<int64_t>(timeout, left)));
        }
        if (queued && checking.load() < kChecksAtOnce) timeout = 0;
        int n = poll(polled.data(), polled.size(), timeout);
        if (n < 0 && errno != EINTR) {
            log.error("zdbsd", 0, "poll: %s", strerror(errno));
            break;
        }
        // A stop counts the connections open when it came: the connections' threads see it too and may
        // end before this loop would reap them.
        if (g_stop.load()) break;
        char drain[256];
        while (read(g_wakePipe[0], drain, sizeof drain) > 0) {
        }
        reap(false);
        throttle.Flush();
        // Connections handed back after a frame that did not log them in.
        {
            std::vector<ZdbsHandBack> got;
            {
                std::lock_guard<std::mutex> lock(backMutex);
                got.swap(backs);
            }
            now = Clock::now();
            for (ZdbsHandBack& b : got) {
                if (b.delayMs > 0 || b.state.failures > 0) {
                    const std::string address = ZdbsPeerAddress(b.peer);
                    if (refusedAt.size() < kGuessAddresses || guessing(address)) refusedAt[address] = now;
                }
                Pending p;
                p.fd = b.fd;
                p.who = b.peer;
                p.address = ZdbsPeerAddress(b.peer);
                p.since = b.since;
                p.state = State::Delayed;
                p.until = now + std::chrono::milliseconds(b.delayMs);
                p.spoke = true;
                p.carried = b.state;
                p.reply = std::move(b.reply);
                p.closeAfter = b.close;
                p.ending = std::move(b.ending);
                add(std::move(p));
            }
        }
        if (now - lastPrune >= kGuessMemory / 4) {
            lastPrune = now;
            std::erase_if(refusedAt, [&](const auto& a) { return now - a.second >= kGuessMemory; });
        }
        // What has come of the frames being read.
        for (size_t i = 0; n > 0 && i < polledAt.size(); ++i)
            if (polled[i + 2].revents) readSome(polledAt[i]);
        // Replies whose delay is over, and deadlines.
        now = Clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            const auto next = std::next(it);
            Pending& p = *it;
            if (p.state == State::Queued || p.until > now) {
                it = next;
                continue;
            }
            if (p.state == State::Delayed) {
                const ssize_t sent =
                    p.reply.empty() ? 0
                                    : send(p.fd, p.reply.data(), p.reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (sent != ssize_t(p.reply.size())) {
                    throttle.Warning(0, "connection from %s closed: reply not taken", p.who.c_str());
                    drop(it, true);
                } else if (p.closeAfter) {
                    throttle.Warning(0, "connection from %s closed: %s", p.who.c_str(), p.ending.c_str());
                    drop(it, true);
                } else {
                    p.reply.clear();
                    await(p);
                    if (p.until <= now) {
                        throttle.Warning(0, "connection from %s closed: no login within the login deadline",
                                         p.who.c_str());
                        drop(it, true);
                    }
                }
            } else if (p.state == State::Reading && p.since + loginDeadline > now) {
                throttle.Warning(0, "connection from %s closed: frame not complete within the I/O time-out",
                                 p.who.c_str());
                drop(it, true);
            } else if (p.spoke || p.state == State::Reading || loginDeadline <= firstFrame) {
                throttle.Warning(0, "connection from %s closed: no login within the login deadline",
                                 p.who.c_str());
                drop(it, true);
            } else {
                throttle.Warning(0, "connection from %s closed: nothing sent within %d s", p.who.c_str(),
                                 o.firstFrameDeadline);
                drop(it, true);
            }
            it = next;
        }
        // Whole frames are checked a few at once (see check for the order).
        while (queued && checking.load() < kChecksAtOnce)
            check();
        if (n <= 0 || !(polled[0].revents & POLLIN)) continue;
        // Every connection that is ready is taken at once, so that the listen queue never fills while
        // clients connect quickly; what a new one sent with its connection is read at once.
        for (int taken = 0; taken < kAcceptsAtOnce; ++taken) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (errno != EINTR && errno != ECONNABORTED)
                    log.error("zdbsd", 0, "accept: %s", strerror(errno));
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: a connection that has not logged in makes room.
                    const auto room = victim();
                    if (room != pending.end())
                        makeRoom(room);
                    else
                        usleep(100 * 1000);
                }
                break;
            }
            const std::string who = PeerText(peer);
            log.debug("zdbsd", "connection from %s", who.c_str());
            Pending p;
            p.fd = fd;
            p.who = who;
            p.address = ZdbsPeerAddress(who);
            p.since = Clock::now();
            if (holding(p.address) >= o.maxPerAddress) evict(p.address);
            if (int(pending.size()) >= o.maxWaiting) {
                const auto room = victim();
                if (room != pending.end()) {
                    throttle.Warning(0, "connection from %s closed: %d others have not logged in",
                                     room->who.c_str(), o.maxWaiting);
                    makeRoom(room);
                }
            }
            await(p);
            const auto it = add(std::move(p));
            // A client that sent its request with its connection is read at once.
            readSome(it);
        }
        while (queued && checking.load() < kChecksAtOnce)
            check();
    }
    for (const Pending& p : pending)
        ::close(p.fd);
    pending.clear();
    lines.clear();
    turns.clear();
    guessTurns.clear();
    heldBy.clear();

    log.info("zdbsd", "stopping: %zu connection(s) open", connections.size());
    ::close(listener);
    reap(true);
    for (const ZdbsHandBack& b : backs)
        ::close(b.fd);
    throttle.Flush(true);
    // What the writers cost each other (update_bench reads it): turns of the write lock, the time they
    // were held, and the syncs of the log their commits shared.
    int64_t heldNs = 0;
    const int64_t writerTurns = zk_writer_turns(&heldNs);
    log.info("zdbsd", "writers: %lld turns of the write lock held %.3f ms in all; %lld syncs of the log",
             static_cast<long long>(writerTurns), double(heldNs) / 1e6,
             static_cast<long long>(zk_log_syncs()));
    ZdbSetFailureReport(nullptr, nullptr);
    ZdbCloseHome();
    log.info("zdbsd", "stopped");
    return 0;
}
