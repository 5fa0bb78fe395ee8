// fixture_peer.h - a loopback peer that knows nothing but the operation fixture, for the tests that call
// each function of the remote kernel API once.
//
// The fixture (operations.fixture, written from the operation tables of the text) gives each opcode's
// request and reply kinds. The peer decodes every request by its row's request kinds (a counted list as
// long as the u32 before it says) and refuses one with missing or extra bytes (404). It answers a
// well-formed request with code 1 and reply items of the row's reply kinds, each of a value of its own,
// made from its place n in the reply: the u8 n, the u16 100 + n, the u32 1000 + n, the str "r<n>", the long
// "L<n>"; the u32 before a counted list says 2, and the list's entries take the places after it; a list
// handed out one item per call ("list(str)") is "r<n>" and its empty end. So a function that reads an item
// into the wrong output, or one item too few or too many, shows a difference. Session start and stop are
// answered 1 without items.
//
// What the peer read is kept two ways: every frame as it came (Received), and each request decoded with the
// reply items it answered (Last: numbers in decimal, texts and bytes as they travelled, passwords
// unscrambled). A test may send the request values that follow from the kinds alone (Expected: for the n-th
// request item the u8 n, the u16 100 + n, the u32 10 + n, the text "a<n>", the password "a<n>", the long
// "A<n>") and compare whole frames, or note its own values and compare them item by item. The peer takes
// any number of connections, each on its own thread.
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

// A kind of the fixture's notation: a plain item, or a counted list ("*str", "*(u32 u32)") of entries of
// these kinds, whose count is the u32 item before it.
struct Kind {
    std::string name;
    std::vector<std::string> group; // non-empty: a counted list of entries of these kinds
};

inline std::vector<Kind> ParseKinds(const std::string& text) {
    std::vector<Kind> kinds;
    std::stringstream s(text == "-" ? "" : text);
    std::string word;
    while (s >> word) {
        if (word[0] != '*') {
            kinds.push_back({word, {}});
            continue;
        }
        Kind k{"*", {}};
        if (word[1] != '(') {
            k.group.push_back(word.substr(1));
        } else {
            word = word.substr(2);
            for (;;) {
                const bool last = word.back() == ')';
                k.group.push_back(last ? word.substr(0, word.size() - 1) : word);
                if (last || !(s >> word)) break;
            }
        }
        kinds.push_back(k);
    }
    return kinds;
}

struct Row {
    std::vector<Kind> request, reply;
};

// The rows of the fixture file, by opcode.
inline std::map<uint16_t, Row> Load(const std::string& path) {
    std::map<uint16_t, Row> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t comment = line.find("  #");
        if (comment != std::string::npos) line.resize(comment);
        std::vector<std::string> cells;
        std::stringstream cols(line);
        std::string cell;
        while (std::getline(cols, cell, '|'))
            cells.push_back(cell);
        if (cells.size() < 7) continue;
        rows[uint16_t(std::stoi(cells[0]))] = Row{ParseKinds(cells[5]), ParseKinds(cells[6])};
    }
    return rows;
}

// The request a test that follows the convention sends: group 'T', the opcode, the items (a row without
// counted lists).
inline Bytes Expected(uint16_t opcode, const Row& row) {
    Bytes b = peer::Request(opcode);
    for (size_t i = 0; i < row.request.size(); ++i) {
        const std::string& k = row.request[i].name;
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
            peer::Str(b, peer::Scrambled("a" + std::to_string(n)));
        } else if (k == "long") {
            peer::Long(b, "A" + std::to_string(n));
        }
    }
    return b;
}

// The reply items of a row (see above); answered receives their values in order.
inline Bytes ReplyItems(const Row& row, std::vector<std::string>& answered) {
    Bytes out;
    uint32_t n = 0;
    const std::vector<Kind>& kinds = row.reply;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const bool count = i + 1 < kinds.size() && !kinds[i + 1].group.empty();
        const std::vector<std::string> one = {kinds[i].name};
        const int times = kinds[i].group.empty() ? 1 : 2;
        for (int t = 0; t < times; ++t)
            for (const std::string& kind : kinds[i].group.empty() ? one : kinds[i].group) {
                ++n;
                if (kind == "u8") {
                    peer::U8(out, uint8_t(n));
                    answered.push_back(std::to_string(uint8_t(n)));
                } else if (kind == "u16") {
                    peer::U16(out, uint16_t(100 + n));
                    answered.push_back(std::to_string(100 + n));
                } else if (kind == "u32") {
                    const uint32_t v = count ? 2 : 1000 + n;
                    peer::U32(out, v);
                    answered.push_back(std::to_string(v));
                } else if (kind == "long") {
                    peer::Long(out, "L" + std::to_string(n));
                    answered.push_back("L" + std::to_string(n));
                } else if (kind == "list(str)") {
                    peer::Str(out, "r" + std::to_string(n));
                    peer::Str(out, "");
                    answered.push_back("r" + std::to_string(n));
                    answered.push_back("");
                } else {
                    peer::Str(out, "r" + std::to_string(n));
                    answered.push_back("r" + std::to_string(n));
                }
            }
    }
    return out;
}

// One request as the peer decoded it, and the reply items it answered with.
struct Exchange {
    int opcode = 0;
    bool wellFormed = true;
    std::vector<std::string> sent, answered;
};

class FixturePeer {
public:
    explicit FixturePeer(std::map<uint16_t, Row> rows) : rows_(std::move(rows)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        port_ = ntohs(peer::BindLoopback(listener_).sin_port);
        listen(listener_, 8);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~FixturePeer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        {
            // A client a failed test left open does not keep its connection waiting.
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : connections_)
            t.join();
    }
    std::string service() const { return std::to_string(port_); }
    size_t rows() const { return rows_.size(); }
    bool Has(int opcode) const { return rows_.count(uint16_t(opcode)) != 0; }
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
    // The last exchange of an opcode (opcode 0 when there was none).
    Exchange Last(int opcode) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = log_.rbegin(); it != log_.rend(); ++it)
            if (it->opcode == opcode) return *it;
        return {};
    }

private:
    void Accept() {
        for (;;) {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0 || stopping_) {
                if (fd >= 0) ::close(fd);
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                open_.push_back(fd);
            }
            connections_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    static bool ReadExact(int fd, char* p, size_t n) {
        while (n) {
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }

    // Reads one item of a kind from b at pos into out (number: its value); false when the bytes run out.
    static bool Take(const Bytes& b, size_t& pos, const std::string& kind, std::string& out,
                     uint32_t& number) {
        auto need = [&](size_t n) { return b.size() - pos >= n; };
        auto u = [&](size_t n) {
            uint32_t v = 0;
            for (size_t i = 0; i < n; ++i)
                v |= uint32_t(uint8_t(b[pos + i])) << (8 * i);
            pos += n;
            return v;
        };
        if (kind == "u8" || kind == "u16" || kind == "u32") {
            const size_t n = kind == "u8" ? 1 : kind == "u16" ? 2 : 4;
            if (!need(n)) return false;
            number = u(n);
            out = std::to_string(number);
            return true;
        }
        const size_t width = kind == "long" ? 4 : 2;
        if (!need(width)) return false;
        const size_t n = u(width);
        if (!need(n)) return false;
        out = b.substr(pos, n);
        pos += n;
        if (kind == "pwd") {
            if (n != kZcScrambleBlock) return false;
            char text[kZcScrambleMaxText + 1] = "";
            ZcUnscramble(reinterpret_cast<const uint8_t*>(out.data()), text);
            out = text;
        }
        return true;
    }

    Exchange Decode(const Row& row, int opcode, const Bytes& body) {
        Exchange e;
        e.opcode = opcode;
        size_t pos = 3;
        uint32_t last = 0;
        for (const Kind& k : row.request) {
            const std::vector<std::string> one = {k.name};
            const uint32_t times = k.group.empty() ? 1 : (int32_t(last) > 0 ? last : 0);
            for (uint32_t t = 0; t < times && e.wellFormed; ++t)
                for (const std::string& kind : k.group.empty() ? one : k.group) {
                    std::string item;
                    if (!Take(body, pos, kind, item, last)) e.wellFormed = false;
                    e.sent.push_back(item);
                }
        }
        if (pos != body.size()) e.wellFormed = false;
        return e;
    }

    Bytes Answer(const Bytes& body) {
        const int opcode = uint8_t(body[1]) | uint8_t(body[2]) << 8;
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(body);
        auto row = rows_.find(uint16_t(opcode));
        if (opcode == 110 || opcode == 111 || row == rows_.end()) return peer::Reply(uint16_t(opcode), 1);
        Exchange e = Decode(row->second, opcode, body);
        Bytes reply;
        auto o = overrides_.find(uint16_t(opcode));
        if (o != overrides_.end()) {
            reply = peer::Reply(uint16_t(opcode), o->second.first, "", o->second.second);
            overrides_.erase(o);
        } else if (!e.wellFormed) {
            reply = peer::Reply(uint16_t(opcode), 404);
        } else {
            reply = peer::Reply(uint16_t(opcode), 1, "", ReplyItems(row->second, e.answered));
        }
        log_.push_back(e);
        return reply;
    }

    void Serve(int fd) {
        for (;;) {
            unsigned char h[4];
            if (!ReadExact(fd, reinterpret_cast<char*>(h), 4)) break;
            const uint32_t total = h[0] | h[1] << 8 | h[2] << 16 | uint32_t(h[3]) << 24;
            if (total < 7 || total > (1u << 20)) break;
            Bytes body(total - 4, '\0');
            if (!ReadExact(fd, body.data(), body.size())) break;
            const Bytes frame = peer::Frame(Answer(body));
            if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(open_, fd);
        ::close(fd);
    }

    std::map<uint16_t, Row> rows_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<Bytes> received_;
    std::vector<Exchange> log_;
    std::map<uint16_t, std::pair<int32_t, Bytes>> overrides_;
};

} // namespace fixture

#endif
