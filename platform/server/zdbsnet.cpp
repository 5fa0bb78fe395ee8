// zdbsnet.cpp - sockets of the server: listening, reading whole frames, writing replies.
#include "zdbsnet.h"

#include "ZfxLogger.h"
#include "zdbsproto.h"
#include "zprotocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kIdleTickMs = 500;
constexpr size_t kChunk = 1u << 20;

enum class Wait { Ready, TimedOut, Stopped, Failed };

// Waits until fd is readable (or writable). idle: no frame has started, so the stop flag is honoured and
// there is no time limit; otherwise the wait is bounded by ZDBS_IO_TIMEOUT.
Wait WaitFor(int fd, bool forWrite, bool idle, const std::atomic<bool>& stop) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ZDBS_IO_TIMEOUT);
    for (;;) {
        if (idle && stop.load()) return Wait::Stopped;
        pollfd p{fd, short(forWrite ? POLLOUT : POLLIN), 0};
        int rc = poll(&p, 1, kIdleTickMs);
        if (rc > 0) return Wait::Ready;
        if (rc < 0 && errno != EINTR) return Wait::Failed;
        if (!idle && std::chrono::steady_clock::now() >= deadline) return Wait::TimedOut;
    }
}

enum class Got { Ok, Closed, Failed };

// Reads exactly n bytes into p. idle applies to the wait for the first byte only.
Got ReadExact(int fd, uint8_t* p, size_t n, bool idle, const std::atomic<bool>& stop) {
    bool first = true;
    while (n) {
        Wait w = WaitFor(fd, false, idle && first, stop);
        if (w == Wait::Stopped) return Got::Closed;
        if (w != Wait::Ready) return Got::Failed;
        ssize_t got = ::recv(fd, p, n, 0);
        if (got == 0) return first ? Got::Closed : Got::Failed;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return Got::Failed;
        }
        first = false;
        p += got;
        n -= size_t(got);
    }
    return Got::Ok;
}

bool WriteAll(int fd, const uint8_t* p, size_t n, const std::atomic<bool>& stop) {
    while (n) {
        if (WaitFor(fd, true, false, stop) != Wait::Ready) return false;
        ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        p += sent;
        n -= size_t(sent);
    }
    return true;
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
                         bool refuseAll, const std::atomic<bool>& stop) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    {
        ZdbsSession session(backend, log, peer, refuseAll);
        std::string body;
        for (;;) {
            uint8_t head[4];
            Got g = ReadExact(fd, head, 4, true, stop);
            if (g != Got::Ok) {
                if (g == Got::Failed && log)
                    log->warning("zdbsd", 0, "connection from %s lost", peer.c_str());
                break;
            }
            const uint32_t total = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                                   uint32_t(head[3]) << 24;
            if (!ZdbsFrameTotalOk(total)) {
                if (log)
                    log->warning("zdbsd", 0, "invalid frame (total %u) from %s: connection closed", total,
                                 peer.c_str());
                break;
            }
            // The buffer grows with the bytes that actually arrive, never ahead of them.
            const size_t want = total - 4;
            body.clear();
            bool ok = true;
            try {
                while (body.size() < want) {
                    const size_t part = want - body.size() < kChunk ? want - body.size() : kChunk;
                    const size_t at = body.size();
                    body.resize(at + part);
                    if (ReadExact(fd, reinterpret_cast<uint8_t*>(body.data() + at), part, false, stop) !=
                        Got::Ok) {
                        ok = false;
                        break;
                    }
                }
            } catch (...) {
                ok = false;
            }
            if (!ok) {
                if (log)
                    log->warning("zdbsd", 0, "incomplete frame from %s: connection closed", peer.c_str());
                break;
            }
            bool close = false;
            CPACKET reply;
            try {
                reply = session.Handle(body.data(), body.size(), close);
            } catch (...) {
                if (log) log->error("zdbsd", 0, "request from %s failed: connection closed", peer.c_str());
                break;
            }
            // The frame may have carried a password block: wipe it before the memory goes back.
            if (!body.empty()) explicit_bzero(body.data(), body.size());
            std::string().swap(body);
            if (reply.Length()) {
                CPACKET frame;
                frame << uint32_t(reply.Length() + 4);
                frame.Append(reply);
                reply.Clear();
                if (!WriteAll(fd, reinterpret_cast<const uint8_t*>(frame.Data()), frame.Length(), stop)) {
                    if (log) log->warning("zdbsd", 0, "cannot answer %s: connection closed", peer.c_str());
                    break;
                }
            }
            if (close) break;
        }
        session.End();
    }
    ::close(fd);
}
