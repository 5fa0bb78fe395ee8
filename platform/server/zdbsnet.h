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
#include <functional>
#include <memory>
#include <string>

class IZfxLogger;
class ZdbsBackend;
class ZdbsFrame;
class ZdbsFrameBudget;
class ZfxTurnBudget;
class ZdbsLogThrottle;

// Defaults of the server's limits (zdbsd takes others from its options).
constexpr int ZDBS_LOGIN_DEADLINE = 30; // seconds from the connection to a completed login
constexpr int ZDBS_IO_TIMEOUT = 120;    // seconds for one whole frame, or one whole reply
// The largest frame (total) accepted before a login: a login request with the longest names fits.
constexpr uint32_t ZDBS_LOGIN_FRAME_MAX = 64u * 1024u;
// The answer (code ZDBS_E_NOMEM) to a request whose frame would pass the frame budget.
#define ZDBS_TXT_FRAME_BUDGET "The server has no memory left for this request now; try again later."
// The answer (code ZDBS_E_LENGTH) to a request whose frame is larger than the whole frame budget: asking
// again could never help.
#define ZDBS_TXT_FRAME_TOO_LARGE "Request too large: it is larger than the server's frame budget."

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
    ZdbsFrameBudget* budget = nullptr;       // none: frames are bounded only by the protocol's limit
    ZdbsLogThrottle* throttle = nullptr;     // none: refusals, time-outs and refused logins go to the log
                                             // unthrottled, a line each
    ZfxTurnBudget* replies = nullptr;        // none: replies on their way out are bounded only by their limit
    ZdbsFrameBudget* smallReplies = nullptr; // the room small replies take before their calls run (none:
                                             // every reply is weighed against replies after its call)
};

// How the total that opens a frame was taken. Ok: the frame's payload block is had. Invalid: no frame has
// such a total; BeforeLogin: larger than a login needs, before a login (the connection ends on either).
// Budget, Memory: the block could not be had (as ZdbsFrame::Got).
enum class ZdbsFrameOpen { Ok, Invalid, BeforeLogin, Budget, Memory };
// Takes the four bytes that open a frame (its total, total here): checks the total, against loginFrameMax
// as well unless the connection has logged in (in), and takes the payload's block in frame from the
// frame budget. The one place both the main loop and a connection's thread start a frame, so that a frame
// is held to the same limits wherever it is read.
ZdbsFrameOpen ZdbsOpenFrame(const uint8_t head[4], bool in, const ZdbsLimits& limits, ZdbsFrame& frame,
                            uint32_t& total);
// Why a connection ended on a refused total (open Invalid or BeforeLogin), as its log line tells it.
std::string ZdbsFrameRefusal(ZdbsFrameOpen open, uint32_t total);

// A descriptor that becomes readable when the server stops (-1: none): connections that wait for their
// next frame wake at once and close, so an idle client's next call is refused, not served.
void ZdbsSetStopDescriptor(int fd);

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

// What a connection that has not logged in carries from one of its frames to the next while the server's
// main loop holds it.
struct ZdbsPreLogin {
    int failures = 0;   // refused logins so far
    bool begun = false; // BeginZdbs was answered
};

// A connection handed back to the main loop after a frame that did not log it in.
struct ZdbsHandBack {
    int fd = -1;
    std::string peer;
    std::chrono::steady_clock::time_point since; // when it was accepted
    ZdbsPreLogin state;
    std::string reply;  // the whole reply frame, written by the main loop after delayMs (empty: none)
    int delayMs = 0;    // a refused login's delay
    bool close = false; // the connection ends after the reply
    std::string ending; // why it ends, when it does
};

// The places of logged-in sessions: a connection takes one when its login succeeds and gives it back when
// it ends.
class ZdbsPlaces {
public:
    explicit ZdbsPlaces(int most) : most_(most) {}
    bool Take();
    void Give() { taken_.fetch_sub(1); }
    bool Full() const { return taken_.load() >= most_; }
    int Taken() const { return taken_.load(); }

private:
    const int most_;
    std::atomic<int> taken_{0};
};

// Serves one whole frame of a connection that has not logged in (frame holds its payload), on the calling
// thread. When it logs the connection in, the connection takes a place (or is answered "Too many
// sessions" and closed when none is free) and is served here to its end. Otherwise the connection goes to
// handBack with its reply, which the main loop writes after a refused login's delay without a thread.
// checked is called once the frame has been handled (the login checked). full: the places are all taken;
// a login is then answered "Too many sessions" without a check.
void ZdbsServeFrame(int fd, const std::string& peer, std::unique_ptr<ZdbsFrame> frame, ZdbsPreLogin state,
                    ZdbsBackend& backend, IZfxLogger* log, const std::atomic<bool>& stop,
                    const ZdbsLimits& limits, ZdbsPlaces& places, bool full,
                    std::chrono::steady_clock::time_point started, const std::function<void()>& checked,
                    const std::function<void(ZdbsHandBack&&)>& handBack);

#endif
