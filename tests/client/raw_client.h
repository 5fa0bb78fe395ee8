// raw_client.h - a client that speaks the server's frames byte by byte, for tests that do what the session
// layer never does (send nothing, send slowly, send too much) against the server loop or the real zdbsd.
#ifndef TESTS_CLIENT_RAW_CLIENT_H
#define TESTS_CLIENT_RAW_CLIENT_H

#include "scripted_peer.h"
#include "zscramble.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace rawclient {

using peer::Bytes;
using Clock = std::chrono::steady_clock;
// Longer than any deadline a test sets, by far: what a test waits for at most.
constexpr int kPatienceMs = 20000;

inline Bytes Header(uint16_t op) {
    Bytes b;
    peer::U8(b, 'T');
    peer::U16(b, op);
    return b;
}

inline Bytes Start(const std::string& user, const std::string& password, const std::string& info = "") {
    Bytes b = Header(110);
    peer::Str(b, user);
    peer::Str(b, peer::Scrambled(password));
    peer::U32(b, 9);
    peer::Str(b, "2.3-0250");
    peer::Str(b, info);
    peer::U32(b, 0);
    return b;
}

// An extension call carrying data, the way the session layer sends one.
inline Bytes Export(const Bytes& fn, const Bytes& data, const Bytes& text = Bytes("TABLE=T\n", 8) + '\0') {
    Bytes b = Header(1007);
    peer::U32(b, 1);
    peer::U32(b, 2);
    peer::U32(b, 3);
    peer::Str(b, fn);
    peer::Str(b, "");
    peer::Long(b, data);
    peer::Long(b, text);
    peer::U32(b, 0);
    peer::U32(b, 36);
    peer::U32(b, 0);
    return b;
}

// A client that speaks raw frames.
struct Raw {
    int fd = -1;
    explicit Raw(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Raw() {
        if (fd >= 0) ::close(fd);
    }
    bool Send(const Bytes& b) { return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size()); }
    // Reads one reply frame's payload; empty when none came within the patience.
    Bytes ReadFrame() {
        Bytes head = ReadExact(4);
        if (head.size() < 4) return "";
        uint32_t total = uint8_t(head[0]) | uint8_t(head[1]) << 8 | uint8_t(head[2]) << 16 |
                         uint32_t(uint8_t(head[3])) << 24;
        return ReadExact(total - 4);
    }
    Bytes ReadExact(size_t n) {
        Bytes out;
        const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (out.size() < n && Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[65536];
            ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) break;
            out.append(buf, size_t(got));
        }
        return out;
    }
    // True when the server ends the connection within the patience (reading and dropping what comes).
    bool ClosedByServer() {
        const auto end = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t got = ::recv(fd, buf, sizeof buf, 0);
            if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
        }
        return false;
    }
    // The return code of a reply payload.
    static int32_t Code(const Bytes& reply) {
        if (reply.size() < 7) return -1;
        return int32_t(uint8_t(reply[3]) | uint8_t(reply[4]) << 8 | uint8_t(reply[5]) << 16 |
                       uint32_t(uint8_t(reply[6])) << 24);
    }
    static std::string Text(const Bytes& reply) {
        if (reply.size() < 9) return "";
        size_t n = uint8_t(reply[7]) | uint8_t(reply[8]) << 8;
        return reply.substr(9, n);
    }
    int32_t Login(const std::string& user = "bob", const std::string& password = "pw") {
        return Send(peer::Frame(Start(user, password))) ? Code(ReadFrame()) : -1;
    }
};

} // namespace rawclient

#endif
