// zdbsnet.cpp - sockets of the server: listening, reading whole frames under their deadlines, writing
// replies, and the break queries a long request asks in its midst.
//
// Sockets stay blocking, but no call ever blocks on them: every wait is a poll bounded by the deadline
// that applies, and every transfer moves only what is ready (MSG_DONTWAIT). A transfer is tried before
// any wait, so a request that has arrived whole and a reply the socket has room for cost no poll.
//
// A break query is a reply with the break-query code and a u16 query, written while the request runs; the
// client's answer is a frame like any other (the frame deadline and the frame budget hold for it), which
// must begin within the I/O time-out of the query, since the request waits for it.
#include "zdbsnet.h"

#include "ZfxLogger.h"
#include "zdbsframe.h"
#include "zdbsproto.h"
#include "zdbsthrottle.h"
#include "zprotocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNever = Clock::time_point::max();
// How often an idle connection looks at the stop flag.
constexpr int kIdleTickMs = 500;
// Piece in which the bytes of a refused frame are read and dropped.
constexpr size_t kDiscardPiece = 64u * 1024u;
const char* const kNoLogin = "no login within the login deadline";

enum class Wait { Ready, TimedOut, Stopped, Failed };

std::atomic<int> g_stopFd{-1};

// Waits until fd has one of events, deadline passes (kNever: no deadline) or stop is set (null: not
// looked at).
Wait WaitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* stop) {
    for (;;) {
        if (stop && stop->load()) return Wait::Stopped;
        int tick = kIdleTickMs;
        if (deadline != kNever) {
            const auto now = Clock::now();
            if (now >= deadline) return Wait::TimedOut;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            if (left < tick) tick = int(left);
        }
        // A stop wakes the wait at once (through the stop descriptor, when there is one).
        const int stopFd = stop ? g_stopFd.load() : -1;
        pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int rc = poll(p, stopFd >= 0 ? 2 : 1, tick);
        if (rc > 0 && stop && stop->load()) return Wait::Stopped;
        if (rc > 0 && p[0].revents)
            return Wait::Ready; // errors and hang-ups show in the transfer that follows
        if (rc < 0 && errno != EINTR) return Wait::Failed;
    }
}

enum class Got { Ok, Closed, TimedOut, Failed };

bool Passed(Clock::time_point deadline) {
    return deadline != kNever && Clock::now() >= deadline;
}

// The bytes the client sent and a connection has read ahead of the frame it reads: a request arrives in one
// read instead of one for its total and one for its payload (and one more to see that it came).
class ReadAhead {
public:
    explicit ReadAhead(int fd) : fd_(fd) {}
    bool Buffered() const { return start_ < end_; }
    // Reads exactly n bytes into p before deadline. Closed: the peer ended the connection before the first.
    Got Read(uint8_t* p, size_t n, Clock::time_point deadline) {
        bool first = true;
        while (n) {
            if (Buffered()) {
                const size_t part = std::min(n, end_ - start_);
                std::memcpy(p, buffer_ + start_, part);
                start_ += part;
                p += part;
                n -= part;
                first = false;
                continue;
            }
            if (Passed(deadline)) return Got::TimedOut;
            // Small reads go through the buffer (with whatever follows them); a large one straight to p.
            const bool ahead = n < sizeof buffer_;
            const ssize_t got = ahead ? Refill() : ::recv(fd_, p, n, MSG_DONTWAIT);
            if (got == 0) return first ? Got::Closed : Got::Failed;
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) return Got::Failed;
                const Wait w = WaitFor(fd_, POLLIN, deadline, nullptr);
                if (w == Wait::TimedOut) return Got::TimedOut;
                if (w != Wait::Ready) return Got::Failed;
                continue;
            }
            first = false;
            if (!ahead) {
                p += got;
                n -= size_t(got);
            }
        }
        return Got::Ok;
    }
    // Reads n bytes and drops them, in small pieces, before deadline.
    Got Discard(size_t n, Clock::time_point deadline) {
        uint8_t piece[kDiscardPiece];
        while (n) {
            const size_t part = n < sizeof piece ? n : sizeof piece;
            const Got g = Read(piece, part, deadline);
            if (g != Got::Ok) return g == Got::Closed ? Got::Failed : g;
            n -= part;
        }
        return Got::Ok;
    }

private:
    // Reads what has come into the empty buffer, without waiting; recv's result.
    ssize_t Refill() {
        start_ = end_ = 0;
        const ssize_t got = ::recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
        if (got > 0) end_ = size_t(got);
        return got;
    }

    int fd_;
    size_t start_ = 0;
    size_t end_ = 0;
    uint8_t buffer_[8192];
};

// Writes the reply payload as one frame (its total, then the payload) before deadline.
bool WriteFrame(int fd, const CPACKET& reply, Clock::time_point deadline) {
    const uint32_t total = uint32_t(reply.Length() + 4);
    uint8_t head[4] = {uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16), uint8_t(total >> 24)};
    iovec parts[2] = {{head, sizeof head}, {const_cast<char*>(reply.Data()), reply.Length()}};
    int first = 0;
    while (first < 2) {
        if (Passed(deadline)) return false;
        msghdr m{};
        m.msg_iov = parts + first;
        m.msg_iovlen = size_t(2 - first);
        ssize_t sent = ::sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            if (WaitFor(fd, POLLOUT, deadline, nullptr) != Wait::Ready) return false;
            continue;
        }
        while (first < 2 && size_t(sent) >= parts[first].iov_len) {
            sent -= ssize_t(parts[first].iov_len);
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + sent;
            parts[first].iov_len -= size_t(sent);
        }
    }
    return true;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

} // namespace

ZdbsFrameOpen ZdbsOpenFrame(const uint8_t head[4], bool in, const ZdbsLimits& limits, ZdbsFrame& frame,
                            uint32_t& total) {
    total = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    if (!ZdbsFrameTotalOk(total)) return ZdbsFrameOpen::Invalid;
    if (!in && total > limits.loginFrameMax) return ZdbsFrameOpen::BeforeLogin;
    switch (frame.Allocate(total - 4, limits.budget)) {
    case ZdbsFrame::Got::Ok:
        return ZdbsFrameOpen::Ok;
    case ZdbsFrame::Got::Budget:
        return ZdbsFrameOpen::Budget;
    case ZdbsFrame::Got::Memory:
        break;
    }
    return ZdbsFrameOpen::Memory;
}

std::string ZdbsFrameRefusal(ZdbsFrameOpen open, uint32_t total) {
    return open == ZdbsFrameOpen::BeforeLogin ? Format("frame of %u bytes before a login", total)
                                              : Format("invalid frame (total %u)", total);
}

namespace {

// How reading a frame that has begun ended.
enum class Frame {
    Ok,      // the frame holds the payload
    Closed,  // the client closed the connection before the frame
    Dropped, // the frame would pass the budget (or its block could not be had): read and dropped
    Ended,   // the connection must end
};

// One connection's loop and the one line that tells how it ended.
class Connection final : public ZdbsAsker {
public:
    Connection(int fd, const std::string& peer, ZdbsBackend& backend, IZfxLogger* log, bool refuseAll,
               const std::atomic<bool>& stop, const ZdbsLimits& limits, Clock::time_point started)
        : fd_(fd), in_(fd), peer_(peer), log_(log), quiet_(refuseAll), stop_(stop), limits_(limits),
          started_(started), session_(backend, refuseAll ? nullptr : log, peer, refuseAll) {
        session_.SetAsker(this);
        if (!refuseAll) session_.SetLoginLog(limits.throttle);
        session_.SetReplyBudget(limits.replies, limits.smallReplies);
    }

    // Serves the connection to its end, closes the socket and logs how it ended; never throws.
    void Serve();
    // Serves a connection that has not logged in from its frame on (see ZdbsServeFrame); never throws.
    void ServeFrame(std::unique_ptr<ZdbsFrame> frame, ZdbsPreLogin state, ZdbsPlaces& places,
                    const std::function<void()>& checked,
                    const std::function<void(ZdbsHandBack&&)>& handBack);
    // Sends a break query for the request that runs and reads the client's answer.
    ZdbsBreakAnswer Ask(uint16_t opcode, uint16_t query) override;

private:
    void Loop();
    // Ends the connection: frames given back, the session ended, the line that tells how, the socket closed.
    void Finish();
    // The delay of a refused login answered late: the number of refusals so far decides it.
    int LoginDelayMs() const {
        const int shift = failures_ - 1 < 10 ? failures_ - 1 : 10;
        return int(std::min<int64_t>(int64_t(limits_.loginDelayMs) << shift, 600000));
    }
    // Reads the frame that has begun into frame, all of it before deadline. Dropped: its first bytes are
    // in dropped_. Ended: ending_ says why.
    Frame ReadFrame(ZdbsFrame& frame, Clock::time_point deadline, bool in);
    // What a dropped frame was: a ping, a request (group and opcode known), or neither.
    bool DroppedPing() const { return dropped_.size == 1 && dropped_.head[0] == zproto::kPing; }
    bool DroppedRequest() const {
        return dropped_.size >= sizeof dropped_.head &&
               (dropped_.head[0] == zproto::kGroupCall || dropped_.head[0] == zproto::kGroupNotify);
    }
    // Logs a dropped request (through the throttle).
    void WarnDropped();
    // Answers a dropped frame between requests: a ping as always, a request with an error. False when the
    // connection must end.
    bool AnswerDropped();
    // Answers a ping. False when the connection must end.
    bool Pong();
    // Waits ms milliseconds; false when the server stops meanwhile.
    bool Pause(int ms);
    void Warn(const std::string& text);

    int fd_;
    ReadAhead in_;
    const std::string& peer_;
    IZfxLogger* log_;
    bool quiet_;
    const std::atomic<bool>& stop_;
    const ZdbsLimits& limits_;
    Clock::time_point started_;
    ZdbsSession session_;
    ZdbsFrame frame_;
    ZdbsFrame answer_; // the answer to a break query, read while frame_ still holds its request
    struct {
        size_t size = 0;
        bool budget = false;
        bool never = false; // larger than the whole budget: it can never be served
        uint8_t head[3] = {0, 0, 0};
        // The refusal of the dropped request, its code and text.
        int32_t Code() const { return never ? ZDBS_E_LENGTH : ZDBS_E_NOMEM; }
        const char* Text() const {
            return never ? ZDBS_TXT_FRAME_TOO_LARGE : budget ? ZDBS_TXT_FRAME_BUDGET : "Out of memory";
        }
    } dropped_;
    int failures_ = 0;   // refused logins already answered late
    bool lost_ = false;  // a break query left the connection unusable: it ends after the request
    std::string ending_; // why the connection ended, when not as a client ends it
};

void Connection::Warn(const std::string& text) {
    if (quiet_) return;
    if (limits_.throttle)
        limits_.throttle->Warning(0, "%s", text.c_str());
    else if (log_)
        log_->warning("zdbsd", 0, "%s", text.c_str());
}

Frame Connection::ReadFrame(ZdbsFrame& frame, Clock::time_point deadline, bool in) {
    const char* const late = in ? "frame not complete within the I/O time-out" : kNoLogin;
    uint8_t head[4];
    Got g = in_.Read(head, sizeof head, deadline);
    if (g == Got::Closed) return Frame::Closed;
    if (g != Got::Ok) {
        ending_ = g == Got::Failed ? "lost" : late;
        return Frame::Ended;
    }
    uint32_t total = 0;
    const ZdbsFrameOpen open = ZdbsOpenFrame(head, in, limits_, frame, total);
    if (open == ZdbsFrameOpen::Invalid || open == ZdbsFrameOpen::BeforeLogin) {
        ending_ = ZdbsFrameRefusal(open, total);
        return Frame::Ended;
    }
    const size_t size = total - 4;
    if (open != ZdbsFrameOpen::Ok) {
        // Only the group and opcode are kept; the rest is read in small pieces and dropped.
        dropped_.size = size;
        dropped_.budget = open == ZdbsFrameOpen::Budget;
        dropped_.never = dropped_.budget && size > limits_.budget->Limit();
        std::memset(dropped_.head, 0, sizeof dropped_.head);
        const size_t n = size < sizeof dropped_.head ? size : sizeof dropped_.head;
        g = in_.Read(dropped_.head, n, deadline);
        if (g == Got::Ok) g = in_.Discard(size - n, deadline);
        if (g != Got::Ok) {
            ending_ = g == Got::TimedOut ? "frame not complete within the I/O time-out" : "incomplete frame";
            return Frame::Ended;
        }
        return Frame::Dropped;
    }
    g = in_.Read(frame.Data(), size, deadline);
    if (g != Got::Ok) {
        ending_ = g == Got::TimedOut ? late : "incomplete frame";
        return Frame::Ended;
    }
    return Frame::Ok;
}

bool Connection::Pause(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (stop_.load()) return false;
        const auto now = Clock::now();
        if (now >= until) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(left < kIdleTickMs ? left : kIdleTickMs));
    }
}

bool Connection::Pong() {
    CPACKET pong;
    pong << uint8_t(zproto::kPing) << uint16_t(1);
    if (WriteFrame(fd_, pong, Clock::now() + std::chrono::milliseconds(limits_.ioTimeoutMs))) return true;
    ending_ = "reply not taken within the I/O time-out";
    return false;
}

void Connection::WarnDropped() {
    Warn(Format("request of %zu bytes from %s refused: %s", dropped_.size, peer_.c_str(),
                dropped_.never    ? "larger than the frame budget"
                : dropped_.budget ? "the frame budget is used up"
                                  : "out of memory"));
}

bool Connection::AnswerDropped() {
    // A ping holds nothing to refuse: it is answered as always.
    if (DroppedPing()) return Pong();
    if (!DroppedRequest()) {
        ending_ = "malformed request";
        return false;
    }
    WarnDropped();
    const uint16_t opcode = uint16_t(dropped_.head[1] | dropped_.head[2] << 8);
    const CPACKET reply = ZdbsReply(opcode, dropped_.Code(), dropped_.Text());
    if (!WriteFrame(fd_, reply, Clock::now() + std::chrono::milliseconds(limits_.ioTimeoutMs))) {
        ending_ = "reply not taken within the I/O time-out";
        return false;
    }
    return true;
}

ZdbsBreakAnswer Connection::Ask(uint16_t opcode, uint16_t query) {
    ZdbsBreakAnswer answer;
    answer.kind = ZdbsBreakAnswer::Lost;
    if (lost_) return answer;
    lost_ = true; // until an answer has been read
    const auto io = std::chrono::milliseconds(limits_.ioTimeoutMs);
    CPACKET items;
    items << query;
    if (!WriteFrame(fd_, ZdbsReply(opcode, zproto::kRcBreakQuery, "", &items), Clock::now() + io)) {
        ending_ = "reply not taken within the I/O time-out";
        return answer;
    }
    const auto answerBy = Clock::now() + io;
    for (;;) {
        const Wait w = in_.Buffered() ? Wait::Ready : WaitFor(fd_, POLLIN, answerBy, nullptr);
        if (w != Wait::Ready) {
            ending_ = w == Wait::TimedOut ? "no answer to a break query within the I/O time-out" : "lost";
            return answer;
        }
        const Frame got = ReadFrame(answer_, Clock::now() + io, true);
        if (got == Frame::Closed || got == Frame::Ended) return answer;
        if (got == Frame::Dropped) {
            if (DroppedPing()) {
                if (!Pong()) return answer;
                continue;
            }
            if (!DroppedRequest()) {
                ending_ = "malformed request";
                return answer;
            }
            // The request that waits ends with the refusal, as the answer's own request would have.
            WarnDropped();
            lost_ = false;
            answer.kind = ZdbsBreakAnswer::Refused;
            answer.code = dropped_.Code();
            answer.text = dropped_.Text();
            return answer;
        }
        const uint8_t* p = answer_.Data();
        const size_t n = answer_.Size();
        if (n == 1 && p[0] == zproto::kPing) {
            answer_.Reset();
            if (!Pong()) return answer;
            continue;
        }
        if (n < 3 || (p[0] != zproto::kGroupCall && p[0] != zproto::kGroupNotify)) {
            answer_.Reset();
            ending_ = "malformed request";
            return answer;
        }
        lost_ = false;
        const bool wellFormed =
            p[0] == zproto::kGroupCall && uint16_t(p[1] | p[2] << 8) == opcode && n == 3 + sizeof(uint16_t);
        const uint16_t value = wellFormed ? uint16_t(p[3] | p[4] << 8) : 0;
        answer_.Reset();
        if (!wellFormed) {
            // Anything but the answer ends the request that waits, refused as a malformed request.
            Warn(Format("malformed answer to a break query from %s", peer_.c_str()));
            answer.kind = ZdbsBreakAnswer::Refused;
            answer.code = ZDBS_E_LENGTH;
            answer.text = ZDBS_TXT_MALFORMED;
            return answer;
        }
        answer.kind = value != 0 ? ZdbsBreakAnswer::Continue : ZdbsBreakAnswer::Break;
        return answer;
    }
}

void Connection::Serve() {
    try {
        Loop();
    } catch (...) {
        ending_ = "the request failed";
    }
    Finish();
}

void Connection::ServeFrame(std::unique_ptr<ZdbsFrame> frame, ZdbsPreLogin state, ZdbsPlaces& places,
                            const std::function<void()>& checked,
                            const std::function<void(ZdbsHandBack&&)>& handBack) {
    bool placed = false;
    bool checkedYet = false;
    auto doneChecking = [&] {
        if (!checkedYet) checked();
        checkedYet = true;
    };
    try {
        session_.Resume(state.failures, state.begun);
        failures_ = state.failures;
        bool close = false;
        CPACKET reply = session_.Handle(*frame, close);
        frame->Reset();
        doneChecking();
        if (session_.LoggedIn()) {
            placed = places.Take();
            if (!placed) {
                // Logged in, but every place was taken meanwhile: the session ends before it was used.
                reply = session_.RefuseFull();
                close = true;
                if (limits_.throttle)
                    limits_.throttle->Warning(ZDBS_TOO_MANY, "login from %s refused: too many sessions",
                                              peer_.c_str());
                quiet_ = true;
            }
            const auto io = std::chrono::milliseconds(limits_.ioTimeoutMs);
            if (reply.Length() && !WriteFrame(fd_, reply, Clock::now() + io))
                ending_ = "reply not taken within the I/O time-out";
            else if (!close)
                Loop();
        } else {
            // Not logged in: the main loop holds the connection until its next frame, without a thread.
            ZdbsHandBack back;
            back.fd = fd_;
            back.peer = peer_;
            back.since = started_;
            back.state.failures = session_.LoginFailures();
            back.state.begun = session_.Begun();
            if (session_.LoginFailures() > failures_) {
                failures_ = session_.LoginFailures();
                back.delayMs = LoginDelayMs();
                if (failures_ >= limits_.loginFailures) {
                    close = true;
                    back.ending = Format("%d failed logins", failures_);
                }
            }
            if (reply.Length()) {
                const uint32_t total = uint32_t(reply.Length() + 4);
                const char head[4] = {char(total), char(total >> 8), char(total >> 16), char(total >> 24)};
                back.reply.assign(head, sizeof head);
                back.reply.append(reply.Data(), reply.Length());
            }
            back.close = close;
            if (close && back.ending.empty() && !reply.Length()) back.ending = "malformed request";
            answer_.Reset();
            handBack(std::move(back));
            return; // the socket is the main loop's now
        }
    } catch (...) {
        ending_ = "the request failed";
    }
    doneChecking();
    if (placed) {
        Finish();
        places.Give();
        return;
    }
    Finish();
}

void Connection::Finish() {
    frame_.Reset();
    answer_.Reset();
    session_.End();
    // The line is written before the socket closes, so a client that sees the close finds it in the log.
    try {
        if (!quiet_ && !ending_.empty())
            Warn("connection from " + peer_ + " closed: " + ending_);
        else if (!quiet_ && log_)
            log_->info("zdbsd", "connection from %s closed", peer_.c_str());
    } catch (...) {
    }
    ::close(fd_);
}

void Connection::Loop() {
    const auto io = std::chrono::milliseconds(limits_.ioTimeoutMs);
    const auto loginDeadline = started_ + std::chrono::milliseconds(limits_.loginDeadlineMs);
    for (;;) {
        const bool in = session_.LoggedIn();
        // Between frames: a logged-in session may stay idle; a stop ends it. The thread sleeps in poll at
        // once: whether and when the client asks again is the client's affair, and looking for its next
        // request would spend a processor of the server on the client's pace. The client looks for its
        // answer instead, which is due (Wsa11com's ReadNetCon).
        const Wait w = !stop_.load() && in_.Buffered()
                           ? Wait::Ready
                           : WaitFor(fd_, POLLIN, in ? kNever : loginDeadline, &stop_);
        if (w == Wait::Stopped) break;
        if (w != Wait::Ready) {
            ending_ = w == Wait::TimedOut ? kNoLogin : "lost";
            break;
        }
        // A request that comes once the server stops is not served: the connection was idle.
        if (stop_.load()) break;
        // The frame has begun: all of it must arrive by one deadline.
        auto deadline = Clock::now() + io;
        if (!in && loginDeadline < deadline) deadline = loginDeadline;
        const Frame got = ReadFrame(frame_, deadline, in);
        if (got == Frame::Closed || got == Frame::Ended) break;
        if (got == Frame::Dropped) {
            if (!AnswerDropped()) break;
            continue;
        }
        bool close = false;
        CPACKET reply = session_.Handle(frame_, close);
        frame_.Reset();
        // A break query of the request lost the connection: nothing more goes out.
        if (lost_) break;
        // A refused login is answered late, later each time, so guessing passwords is slow; after a few
        // the connection closes.
        if (session_.LoginFailures() > failures_) {
            failures_ = session_.LoginFailures();
            if (!Pause(LoginDelayMs())) break;
            if (failures_ >= limits_.loginFailures) {
                close = true;
                ending_ = Format("%d failed logins", failures_);
            }
        }
        const bool written = !reply.Length() || WriteFrame(fd_, reply, Clock::now() + io);
        reply = CPACKET();
        session_.ReplySent();
        if (!written) {
            ending_ = "reply not taken within the I/O time-out";
            break;
        }
        if (close) break;
    }
}

} // namespace

void ZdbsSetStopDescriptor(int fd) {
    g_stopFd.store(fd);
}

bool ZdbsPlaces::Take() {
    int now = taken_.load();
    do {
        if (now >= most_) return false;
    } while (!taken_.compare_exchange_weak(now, now + 1));
    return true;
}

int ZdbsOpenListener(const std::string& address, int port, int* bound, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    const std::string portText = std::to_string(port);
    int rc = getaddrinfo(address.c_str(), portText.c_str(), &hints, &list);
    if (rc != 0) {
        error = "cannot resolve listen address '" + address + "': " + gai_strerror(rc);
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + strerror(errno);
        freeaddrinfo(list);
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, list->ai_addr, list->ai_addrlen) < 0 || ::listen(fd, SOMAXCONN) < 0) {
        error = "cannot listen on " + address + ":" + portText + ": " + strerror(errno);
        freeaddrinfo(list);
        ::close(fd);
        return -1;
    }
    freeaddrinfo(list);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound) *bound = ntohs(a.sin_port);
    return fd;
}

// A connection's socket sends each reply at once and notices a peer that vanished.
static void TuneSocket(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

void ZdbsServeConnection(int fd, const std::string& peer, ZdbsBackend& backend, IZfxLogger* log,
                         bool refuseAll, const std::atomic<bool>& stop, const ZdbsLimits& limits,
                         Clock::time_point started) {
    TuneSocket(fd);
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(fd, peer, backend, log, refuseAll, stop, limits, started);
    } catch (...) {
        ::close(fd);
        return;
    }
    connection->Serve();
}

void ZdbsServeFrame(int fd, const std::string& peer, std::unique_ptr<ZdbsFrame> frame, ZdbsPreLogin state,
                    ZdbsBackend& backend, IZfxLogger* log, const std::atomic<bool>& stop,
                    const ZdbsLimits& limits, ZdbsPlaces& places, bool full,
                    std::chrono::steady_clock::time_point started, const std::function<void()>& checked,
                    const std::function<void(ZdbsHandBack&&)>& handBack) {
    TuneSocket(fd);
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(fd, peer, backend, log, full, stop, limits, started);
    } catch (...) {
        checked();
        ::close(fd);
        return;
    }
    connection->ServeFrame(std::move(frame), state, places, checked, handBack);
}
