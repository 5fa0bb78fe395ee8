// fixture_peer.h - a loopback peer that answers every operation from the operation fixture, for tests
// that call each function of the remote kernel API once.
//
// The fixture (operations.fixture, written from the operation tables of the text) gives each opcode's
// request and reply kinds. The peer answers every request with code 1 and reply items made from the
// reply kinds by their place: the n-th item is the u8 n, the u16 100 + n, the u32 1000 + n, the str
// "r<n>" or the long "L<n>" (a list: "r<n>" and its empty end). A test passes, for the n-th request item,
// the u8 n, the u16 100 + n, the u32 10 + n, the text "a<n>" (a password "a<n>", a long "A<n>"), so the
// request it expects follows from the kinds alone (Expected); a function that wires an argument to the
// wrong item, or an item of the wrong kind, sends something else. The peer takes any number of
// connections, each on its own thread, and keeps every frame it read.
#ifndef TESTS_CLIENT_FIXTURE_PEER_H
#define TESTS_CLIENT_FIXTURE_PEER_H

#include "scripted_peer.h"
#include "zscramble.h"

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fixture {

using peer::Bytes;

struct Row {
    std::vector<std::string> request, reply;
};

inline std::vector<std::string> Kinds(const std::string& column) {
    std::vector<std::string> out;
    if (column == "-") return out;
    std::istringstream in(column);
    std::string k;
    while (in >> k)
        out.push_back(k);
    return out;
}

// The rows of the fixture file, by opcode.
inline std::map<uint16_t, Row> Load(const std::string& path) {
    std::map<uint16_t, Row> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        line = line.substr(0, line.find("  #"));
        std::vector<std::string> cells;
        std::istringstream cols(line);
        std::string cell;
        while (std::getline(cols, cell, '|'))
            cells.push_back(cell);
        if (cells.size() < 7) continue;
        rows[uint16_t(std::stoi(cells[0]))] = Row{Kinds(cells[5]), Kinds(cells[6])};
    }
    return rows;
}

// The reply items of a row, made from its kinds by their place.
inline Bytes ReplyItems(const Row& row) {
    Bytes b;
    const auto& k = row.reply;
    for (size_t i = 0; i < k.size(); ++i) {
        const uint32_t n = uint32_t(i + 1);
        if (k[i] == "u8") {
            peer::U8(b, uint8_t(n));
        } else if (k[i] == "u16") {
            peer::U16(b, uint16_t(100 + n));
        } else if (k[i] == "u32" && i + 1 < k.size() && k[i + 1].rfind("*(", 0) == 0) {
            peer::U32(b, 1); // a count: one entry follows
        } else if (k[i] == "u32" || k[i].rfind("*(", 0) == 0 || k[i] == "u32)") {
            peer::U32(b, 1000 + n);
        } else if (k[i] == "str") {
            peer::Str(b, "r" + std::to_string(n));
        } else if (k[i] == "long") {
            peer::Long(b, "L" + std::to_string(n));
        } else if (k[i] == "list(str)") {
            peer::Str(b, "r" + std::to_string(n));
            peer::Str(b, "");
        }
    }
    return b;
}

// The request a test that follows the convention above sends: group 'T', the opcode, the items.
inline Bytes Expected(uint16_t opcode, const Row& row) {
    Bytes b = peer::Request(opcode);
    for (size_t i = 0; i < row.request.size(); ++i) {
        const std::string& k = row.request[i];
        const uint32_t n = uint32_t(i + 1);
        if (k == "u8") {
            peer::U8(b, uint8_t(n));
        } else if (k == "u16") {
            peer::U16(b, uint16_t(100 + n));
        } else if (k == "u32") {
            peer::U32(b, 10 + n);
        } else if (k == "str") {
            peer::Str(b, "a" + std::to_string(n));
        } else if (k == "pwd") {
            const std::string text = "a" + std::to_string(n);
            uint8_t block[kZcScrambleBlock];
            ZcScramble(text.data(), text.size(), block);
            peer::Str(b, Bytes(reinterpret_cast<char*>(block), sizeof block));
        } else if (k == "long") {
            peer::Long(b, "A" + std::to_string(n));
        }
    }
    return b;
}

class FixturePeer {
public:
    explicit FixturePeer(std::map<uint16_t, Row> rows) : rows_(std::move(rows)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(listener_, 8);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~FixturePeer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        for (auto& t : connections_)
            t.join();
    }
    std::string service() const { return std::to_string(port_); }
    // Answers the next request of opcode with this reply payload (code and items) instead of the fixture's.
    void Override(uint16_t opcode, int32_t rc, const Bytes& items) {
        std::lock_guard<std::mutex> lock(mutex_);
        overrides_[opcode] = {rc, items};
    }
    // Every request read so far (login and logoff included), in order of arrival.
    std::vector<Bytes> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void Accept() {
        for (;;) {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0 || stopping_) {
                if (fd >= 0) ::close(fd);
                return;
            }
            connections_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    static bool ReadExact(int fd, char* p, size_t n) {
        while (n) {
            ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }
    void Serve(int fd) {
        for (;;) {
            unsigned char h[4];
            if (!ReadExact(fd, reinterpret_cast<char*>(h), 4)) break;
            const uint32_t total = h[0] | h[1] << 8 | h[2] << 16 | uint32_t(h[3]) << 24;
            if (total < 7 || total > (1u << 20)) break;
            Bytes body(total - 4, '\0');
            if (!ReadExact(fd, body.data(), body.size())) break;
            const uint16_t opcode = uint16_t(uint8_t(body[1]) | uint8_t(body[2]) << 8);
            Bytes reply;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(body);
                auto o = overrides_.find(opcode);
                if (o != overrides_.end()) {
                    reply = peer::Reply(opcode, o->second.first, "", o->second.second);
                    overrides_.erase(o);
                } else {
                    auto row = rows_.find(opcode);
                    reply =
                        peer::Reply(opcode, 1, "", row == rows_.end() ? Bytes() : ReplyItems(row->second));
                }
            }
            const Bytes frame = peer::Frame(reply);
            if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) break;
        }
        ::close(fd);
    }

    std::map<uint16_t, Row> rows_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    std::mutex mutex_;
    std::vector<Bytes> received_;
    std::map<uint16_t, std::pair<int32_t, Bytes>> overrides_;
};

} // namespace fixture

#endif
