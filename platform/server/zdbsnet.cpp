// zdbsnet.cpp - sockets of the server: listening, reading whole frames under their deadlines, writing
// replies.
//
// Sockets stay blocking, but no call ever blocks on them: every wait is a poll bounded by the deadline
// that applies, and every transfer moves only what is ready (MSG_DONTWAIT).
#include "zdbsnet.h"

#include "ZfxLogger.h"
#include "zdbsframe.h"
#include "zdbsproto.h"
#include "zdbsthrottle.h"
#include "zprotocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNever = Clock::time_point::max();
// How often an idle connection looks at the stop flag.
constexpr int kIdleTickMs = 500;
// Piece in which the bytes of a refused frame are read and dropped.
constexpr size_t kDiscardPiece = 64u * 1024u;

enum class Wait { Ready, TimedOut, Stopped, Failed };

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
        pollfd p{fd, events, 0};
        const int rc = poll(&p, 1, tick);
        if (rc > 0) return Wait::Ready; // errors and hang-ups show in the transfer that follows
        if (rc < 0 && errno != EINTR) return Wait::Failed;
    }
}

enum class Got { Ok, Closed, TimedOut, Failed };

// Reads exactly n bytes into p before deadline. Closed: the peer ended the connection before the first.
Got ReadExact(int fd, uint8_t* p, size_t n, Clock::time_point deadline) {
    bool first = true;
    while (n) {
        const Wait w = WaitFor(fd, POLLIN, deadline, nullptr);
        if (w == Wait::TimedOut) return Got::TimedOut;
        if (w != Wait::Ready) return Got::Failed;
        const ssize_t got = ::recv(fd, p, n, MSG_DONTWAIT);
        if (got == 0) return first ? Got::Closed : Got::Failed;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return Got::Failed;
        }
        first = false;
        p += got;
        n -= size_t(got);
    }
    return Got::Ok;
}

// Reads n bytes and drops them, in small pieces, before deadline.
Got Discard(int fd, size_t n, Clock::time_point deadline) {
    uint8_t piece[kDiscardPiece];
    while (n) {
        const size_t part = n < sizeof piece ? n : sizeof piece;
        const Got g = ReadExact(fd, piece, part, deadline);
        if (g != Got::Ok) return g == Got::Closed ? Got::Failed : g;
        n -= part;
    }
    return Got::Ok;
}

// Writes the reply payload as one frame (its total, then the payload) before deadline.
bool WriteFrame(int fd, const CPACKET& reply, Clock::time_point deadline) {
    const uint32_t total = uint32_t(reply.Length() + 4);
    uint8_t head[4] = {uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16), uint8_t(total >> 24)};
    iovec parts[2] = {{head, sizeof head}, {const_cast<char*>(reply.Data()), reply.Length()}};
    int first = 0;
    while (first < 2) {
        const Wait w = WaitFor(fd, POLLOUT, deadline, nullptr);
        if (w != Wait::Ready) return false;
        msghdr m{};
        m.msg_iov = parts + first;
        m.msg_iovlen = size_t(2 - first);
        ssize_t sent = ::sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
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

// One connection's loop and the one line that tells how it ended.
class Connection {
public:
    Connection(int fd, const std::string& peer, ZdbsBackend& backend, IZfxLogger* log, bool refuseAll,
               const std::atomic<bool>& stop, const ZdbsLimits& limits)
        : fd_(fd), peer_(peer), log_(log), quiet_(refuseAll), stop_(stop), limits_(limits),
          session_(backend, refuseAll ? nullptr : log, peer, refuseAll) {}

    // Serves the connection to its end, closes the socket and logs how it ended; never throws.
    void Serve();

private:
    void Loop();
    // The frame would pass the budget (or its block could not be had): read its header, drop the rest,
    // and answer the request with an error. False when the connection must end.
    bool Refuse(size_t size, Clock::time_point deadline, bool budget);
    void Warn(const std::string& text);

    int fd_;
    const std::string& peer_;
    IZfxLogger* log_;
    bool quiet_;
    const std::atomic<bool>& stop_;
    const ZdbsLimits& limits_;
    ZdbsSession session_;
    ZdbsFrame frame_;
    std::string ending_; // why the connection ended, when not as a client ends it
};

void Connection::Warn(const std::string& text) {
    if (quiet_) return;
    if (limits_.throttle)
        limits_.throttle->Warning(0, "%s", text.c_str());
    else if (log_)
        log_->warning("zdbsd", 0, "%s", text.c_str());
}

bool Connection::Refuse(size_t size, Clock::time_point deadline, bool budget) {
    uint8_t head[3] = {0, 0, 0};
    const size_t n = size < sizeof head ? size : sizeof head;
    Got g = ReadExact(fd_, head, n, deadline);
    if (g == Got::Ok) g = Discard(fd_, size - n, deadline);
    if (g != Got::Ok) {
        ending_ = g == Got::TimedOut ? "frame not complete within the I/O time-out" : "incomplete frame";
        return false;
    }
    const auto replyDeadline = Clock::now() + std::chrono::milliseconds(limits_.ioTimeoutMs);
    if (size == 1 && head[0] == zproto::kPing) {
        // A ping holds nothing to refuse: it is answered as always.
        CPACKET pong;
        pong << uint8_t(zproto::kPing) << uint16_t(1);
        if (WriteFrame(fd_, pong, replyDeadline)) return true;
        ending_ = "reply not taken within the I/O time-out";
        return false;
    }
    if (n < sizeof head || (head[0] != zproto::kGroupCall && head[0] != zproto::kGroupNotify)) {
        ending_ = "malformed request";
        return false;
    }
    Warn(Format("request of %zu bytes from %s refused: %s", size, peer_.c_str(),
                budget ? "the frame budget is used up" : "out of memory"));
    const uint16_t opcode = uint16_t(head[1] | head[2] << 8);
    const CPACKET reply = ZdbsReply(opcode, ZDBS_E_NOMEM, budget ? ZDBS_TXT_FRAME_BUDGET : "Out of memory");
    if (!WriteFrame(fd_, reply, replyDeadline)) {
        ending_ = "reply not taken within the I/O time-out";
        return false;
    }
    return true;
}

void Connection::Serve() {
    try {
        Loop();
    } catch (...) {
        ending_ = "the request failed";
    }
    frame_.Reset();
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
    const auto loginDeadline = Clock::now() + std::chrono::milliseconds(limits_.loginDeadlineMs);
    const char* const kNoLogin = "no login within the login deadline";
    for (;;) {
        const bool in = session_.LoggedIn();
        // Between frames: a logged-in session may stay idle; a stop ends it.
        const Wait w = WaitFor(fd_, POLLIN, in ? kNever : loginDeadline, &stop_);
        if (w == Wait::Stopped) break;
        if (w != Wait::Ready) {
            ending_ = w == Wait::TimedOut ? kNoLogin : "lost";
            break;
        }
        // The frame has begun: all of it must arrive by one deadline.
        auto deadline = Clock::now() + io;
        if (!in && loginDeadline < deadline) deadline = loginDeadline;
        uint8_t head[4];
        Got g = ReadExact(fd_, head, sizeof head, deadline);
        if (g == Got::Closed) break;
        if (g != Got::Ok) {
            ending_ = g == Got::Failed ? "lost"
                      : in             ? "frame not complete within the I/O time-out"
                                       : kNoLogin;
            break;
        }
        const uint32_t total =
            uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
        if (!ZdbsFrameTotalOk(total)) {
            ending_ = Format("invalid frame (total %u)", total);
            break;
        }
        if (!in && total > limits_.loginFrameMax) {
            ending_ = Format("frame of %u bytes before a login", total);
            break;
        }
        const size_t size = total - 4;
        const ZdbsFrame::Got got = frame_.Allocate(size, limits_.budget);
        if (got != ZdbsFrame::Got::Ok) {
            if (!Refuse(size, deadline, got == ZdbsFrame::Got::Budget)) break;
            continue;
        }
        g = ReadExact(fd_, frame_.Data(), size, deadline);
        if (g != Got::Ok) {
            ending_ = g == Got::TimedOut ? (in ? "frame not complete within the I/O time-out" : kNoLogin)
                                         : "incomplete frame";
            break;
        }
        bool close = false;
        CPACKET reply = session_.Handle(frame_, close);
        frame_.Reset();
        if (reply.Length() && !WriteFrame(fd_, reply, Clock::now() + io)) {
            ending_ = "reply not taken within the I/O time-out";
            break;
        }
        if (close) break;
    }
}

} // namespace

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
    if (::bind(fd, list->ai_addr, list->ai_addrlen) < 0 || ::listen(fd, 128) < 0) {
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

void ZdbsServeConnection(int fd, const std::string& peer, ZdbsBackend& backend, IZfxLogger* log,
                         bool refuseAll, const std::atomic<bool>& stop, const ZdbsLimits& limits) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(fd, peer, backend, log, refuseAll, stop, limits);
    } catch (...) {
        ::close(fd);
        return;
    }
    connection->Serve();
}
