// scripted_peer.h - a loopback TCP peer that plays a fixed script against the session layer in tests.
//
// The peer listens on 127.0.0.1 on a free port, accepts one connection and, for each step, reads one
// frame from the client (kept in received()) and then answers as the step says: a reply frame (a correct
// reply, one for another opcode, kind 'N', a short or empty one, a break query, a notification), raw
// bytes, nothing, or a close. Helpers build reply payloads and expected requests from the wire items.
#ifndef TESTS_CLIENT_SCRIPTED_PEER_H
#define TESTS_CLIENT_SCRIPTED_PEER_H

#include "zscramble.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <initializer_list>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace peer {

using Bytes = std::string;

inline void U8(Bytes& b, uint8_t v) {
    b.push_back(char(v));
}
inline void U16(Bytes& b, uint16_t v) {
    b.push_back(char(v & 0xFF));
    b.push_back(char(v >> 8));
}
inline void U32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void Str(Bytes& b, const Bytes& s) {
    U16(b, uint16_t(s.size()));
    b += s;
}
inline void Long(Bytes& b, const Bytes& s) {
    U32(b, uint32_t(s.size()));
    b += s;
}
// Items as they stand on the wire: 32-bit numbers, and a text with its length.
inline Bytes U32s(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values)
        U32(b, v);
    return b;
}
inline Bytes S(const Bytes& text) {
    Bytes b;
    Str(b, text);
    return b;
}
// A reply payload: kind, opcode, return code, text, then out-values.
// A password as the login request carries it: the scrambled block.
inline Bytes Scrambled(const std::string& text) {
    uint8_t b[kZcScrambleBlock];
    ZcScramble(text.data(), text.size(), b);
    return Bytes(reinterpret_cast<char*>(b), sizeof b);
}

inline Bytes Reply(uint16_t opcode, int32_t rc, const Bytes& text = "", const Bytes& out = "",
                   char kind = 'T') {
    Bytes b;
    U8(b, uint8_t(kind));
    U16(b, opcode);
    U32(b, uint32_t(rc));
    Str(b, text);
    return b + out;
}
inline Bytes Frame(const Bytes& payload) {
    Bytes b;
    U32(b, uint32_t(payload.size() + 4));
    return b + payload;
}
inline Bytes Hex(const Bytes& b) {
    static const char* d = "0123456789ABCDEF";
    Bytes out;
    for (unsigned char c : b) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// A request payload: group 'T' (or 'N'), opcode, items.
inline Bytes Request(uint16_t opcode, const Bytes& items = "", char group = 'T') {
    Bytes b;
    U8(b, uint8_t(group));
    U16(b, opcode);
    return b + items;
}

// The request payload of an extension call (operation 1007) as the session layer sends it: function
// name, the request text, rows per block, the options EXPORT_ALLOC|IEOPT_MEMORY and the block number.
inline Bytes ExportRequest(const Bytes& fn, const Bytes& text, uint32_t blockSize, uint32_t block) {
    Bytes b;
    U8(b, 'T');
    U16(b, 1007);
    U32(b, 0);
    U32(b, 0);
    U32(b, 0);
    Str(b, fn);
    Str(b, "");
    Long(b, "");
    Long(b, text);
    U32(b, blockSize);
    U32(b, 36);
    U32(b, block);
    return b;
}

struct Step {
    enum Kind { ReplyFrame, Raw, Silent, Close, CloseAtOnce, Drip } kind;
    Bytes bytes; // the reply payload (ReplyFrame, Drip) or the raw bytes to send (Raw)
    bool readFirst = true;
    bool closeAfter = false; // close the connection after this step
    int dripMs = 0;          // Drip: the pause before each byte of the framed reply
};

inline Step Answer(const Bytes& payload) {
    return {Step::ReplyFrame, payload, true};
}
inline Step SendRaw(const Bytes& raw, bool readFirst = true, bool closeAfter = false) {
    return {Step::Raw, raw, readFirst, closeAfter};
}
// Reads the request and answers success (return code 1) with the given out-values.
inline Step Ok(uint16_t op, const Bytes& out = "") {
    return Answer(Reply(op, 1, "", out));
}
// Reads the request and answers with a break query: the server asks whether to break its long operation.
inline Step BreakQuery(uint16_t op, uint16_t query) {
    Bytes out;
    U16(out, query);
    return Answer(Reply(op, 0x0FFFFFFC, "", out));
}
// Reads the request and answers with a notification (kind 'N') carrying an XML text as a long item.
inline Step Notification(uint16_t op, const Bytes& xml) {
    Bytes out;
    Long(out, xml);
    return Answer(Reply(op, 0x0FFFFFFA, "", out, 'N'));
}
// Reads a liveness ping and answers it.
inline Step Pong() {
    return SendRaw(Bytes("\x07\x00\x00\x00P\x01\x00", 7));
}
// Reads the request and sends the framed reply one byte at a time, pausing before each (a slow or
// malicious sender). The pauses stop when the client goes away.
inline Step DripAnswer(const Bytes& payload, int dripMs) {
    return {Step::Drip, payload, true, false, dripMs};
}
// Reads the request and answers nothing (the client's wait then runs out).
inline Step Ignore() {
    return {Step::Silent, "", true};
}
// Reads the request, then closes the connection.
inline Step HangUp() {
    return {Step::Close, "", true, true};
}
// Closes without reading.
inline Step CloseNow() {
    return {Step::CloseAtOnce, "", false, true};
}

// Binds fd to a free port on the loopback address and answers the address it got.
inline sockaddr_in BindLoopback(int fd) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
}

class ScriptedPeer {
public:
    explicit ScriptedPeer(std::vector<Step> script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        port_ = ntohs(BindLoopback(listener_).sin_port);
        listen(listener_, 4);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() {
        Finish();
        ::close(listener_);
    }
    // Waits until the script has run out and the connection is closed.
    void Finish() {
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    std::string service() const { return std::to_string(port_); }
    // The frames read from the client, each without its 4-byte total.
    const std::vector<Bytes>& received() const { return received_; }
    // Raw frame totals as read (to check the framing itself).
    const std::vector<uint32_t>& totals() const { return totals_; }

private:
    bool ReadExact(int fd, char* p, size_t n) {
        while (n) {
            ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }
    bool ReadFrame(int fd) {
        unsigned char h[4];
        if (!ReadExact(fd, reinterpret_cast<char*>(h), 4)) return false;
        uint32_t total = h[0] | h[1] << 8 | h[2] << 16 | uint32_t(h[3]) << 24;
        totals_.push_back(total);
        if (total < 4 || total > (64u << 20)) return false;
        Bytes body(total - 4, '\0');
        if (!ReadExact(fd, body.data(), body.size())) return false;
        received_.push_back(body);
        return true;
    }
    void SendAll(int fd, const Bytes& b) {
        size_t off = 0;
        while (off < b.size()) {
            ssize_t w = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
            if (w <= 0) return;
            off += size_t(w);
        }
    }
    void DripAll(int fd, const Bytes& b, int pauseMs) {
        for (char c : b) {
            // Waits the pause, or less when the client closes (then nothing more is sent).
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, pauseMs) > 0) {
                char peek;
                if (::recv(fd, &peek, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
            }
            if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
        }
    }
    void Run() {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        for (const Step& s : script_) {
            if (s.readFirst && !ReadFrame(fd)) break;
            if (s.kind == Step::ReplyFrame) SendAll(fd, Frame(s.bytes));
            if (s.kind == Step::Raw) SendAll(fd, s.bytes);
            if (s.kind == Step::Drip) DripAll(fd, Frame(s.bytes), s.dripMs);
            if (s.closeAfter) {
                ::close(fd);
                return;
            }
        }
        // Keep the connection until the client closes it, collecting whatever else it sends.
        for (;;) {
            if (!ReadFrame(fd)) break;
        }
        ::close(fd);
    }

    std::vector<Step> script_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<Bytes> received_;
    std::vector<uint32_t> totals_;
};

// A port on which nothing listens (bound, then closed).
inline int ClosedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int port = ntohs(BindLoopback(s).sin_port);
    ::close(s);
    return port;
}

// A loopback port whose listener never completes another handshake: its accept queue (room for one) holds a
// connection nobody accepts, so the system drops every further connection request unanswered.
class FullListener {
public:
    FullListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = BindLoopback(listener_);
        listen(listener_, 0);
        port_ = ntohs(a.sin_port);
        queued_ = ::socket(AF_INET, SOCK_STREAM, 0);
        connect(queued_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~FullListener() {
        ::close(queued_);
        ::close(listener_);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    std::string service() const { return std::to_string(port_); }

private:
    int listener_ = -1;
    int queued_ = -1;
    int port_ = 0;
};

} // namespace peer

#endif
