// zdbsnet.h - the listener and the connection loop of the server.
//
// Each accepted connection runs on a thread of its own: it reads whole frames and hands each payload to
// the connection's ZdbsSession, then writes the reply as one frame. Nothing a client does can make the
// server wait or hold memory without bound:
// - a refused login is answered late, later each time on one connection, which closes after a few;
// - a connection that has not logged in within the login deadline is closed; a logged-in one may stay
//   idle (between frames it looks at the stop flag twice a second, so a stop does not wait for it);
// - once a frame has begun, all of it must arrive within the I/O time-out (one deadline for the frame, not
//   one per read), and a reply must be taken within the same time;
// - before a login a frame may hold only what a login needs; after it, the protocol's limit holds;
// - every frame takes its share of the server-wide frame budget before anything is allocated for it; a
//   frame that would pass the budget is read and dropped in small pieces and answered with an error.
// Each refused or timed-out connection is logged once, through the throttle.
#ifndef ZDBS_ZDBSNET_H
#define ZDBS_ZDBSNET_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class IZfxLogger;
class ZdbsBackend;
class ZdbsFrameBudget;
class ZdbsLogThrottle;

// Defaults of the server's limits (zdbsd takes others from its options).
constexpr int ZDBS_LOGIN_DEADLINE = 30; // seconds from the connection to a completed login
constexpr int ZDBS_IO_TIMEOUT = 120;    // seconds for one whole frame, or one whole reply
// The largest frame (total) accepted before a login: a login request with the longest names fits.
constexpr uint32_t ZDBS_LOGIN_FRAME_MAX = 64u * 1024u;
// The answer (code ZDBS_E_NOMEM) to a request whose frame would pass the frame budget.
#define ZDBS_TXT_FRAME_BUDGET "The server has no memory left for this request now; try again later."

// A refused login (wrong user name or password) is answered after loginDelayMs, each further one on the
// same connection after twice the time before; the connection closes after loginFailures of them.
constexpr int ZDBS_LOGIN_FAILURES = 3;
constexpr int ZDBS_LOGIN_DELAY_MS = 250;

struct ZdbsLimits {
    int loginDeadlineMs = ZDBS_LOGIN_DEADLINE * 1000;
    int loginFailures = ZDBS_LOGIN_FAILURES;
    int loginDelayMs = ZDBS_LOGIN_DELAY_MS;
    int ioTimeoutMs = ZDBS_IO_TIMEOUT * 1000;
    uint32_t loginFrameMax = ZDBS_LOGIN_FRAME_MAX;
    ZdbsFrameBudget* budget = nullptr;   // none: frames are bounded only by the protocol's limit
    ZdbsLogThrottle* throttle = nullptr; // none: refusals and time-outs go to the log unthrottled
};

// How many of the process's connections may look for their next frame at once before they sleep in poll
// (see ArrivesSoon). Looking keeps a processor busy: it pays while processors are idle, which is what a few
// busy connections leave, but with many busy connections the lookers took the processors their own
// requests needed (eight clients were served a fifth slower than with no looking at all). A connection
// that finds the turns taken sleeps in poll at once.
class ZdbsLookTurns {
public:
    explicit ZdbsLookTurns(int most) : most_(most) {}
    // The turns of the server's connections: a quarter of the processors this process may run on, at
    // least one.
    static ZdbsLookTurns& Server();

    // A turn to look, or none (held() false) when `most` are taken; it is given back when it goes.
    class Turn {
    public:
        Turn(Turn&& other) noexcept : turns_(other.turns_) { other.turns_ = nullptr; }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (turns_) turns_->taken_.fetch_sub(1, std::memory_order_relaxed);
        }
        bool held() const { return turns_ != nullptr; }

    private:
        friend class ZdbsLookTurns;
        explicit Turn(ZdbsLookTurns* turns) : turns_(turns) {}
        ZdbsLookTurns* turns_;
    };
    Turn take();
    int taken() const { return taken_.load(std::memory_order_relaxed); }

private:
    const int most_;
    std::atomic<int> taken_{0};
};

// Opens a TCP listener on address (an IPv4 address or a host name) and port (0: a free port). Returns the
// socket, and the port actually bound in *bound; -1 with a reason in error on failure.
int ZdbsOpenListener(const std::string& address, int port, int* bound, std::string& error);

// Serves one connection until the client closes it, a frame is refused, a deadline passes, or stop is set
// while the connection is idle. Closes the socket. refuseAll answers every start with "Too many
// sessions" (the caller has logged the refusal; nothing more is logged for the connection).
// started: when the connection was accepted (its login deadline counts from then).
void ZdbsServeConnection(int fd, const std::string& peer, ZdbsBackend& backend, IZfxLogger* log,
                         bool refuseAll, const std::atomic<bool>& stop, const ZdbsLimits& limits = {},
                         std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());

#endif
