// Ctransport.cpp - frames over the socket layer.
#include "Ctransport.h"

#include "Cdata.h"
#include "Comms.h"
#include "Zctrace.h"
#include "zprotocol.h"

#include <algorithm>
#include <cstring>

namespace {

// The most bytes of a frame's payload read in one go.
constexpr size_t kReadPiece = 64 * 1024;
// The longest frame whose whole length is taken at once, before its bytes arrive.
constexpr size_t kWholeFrame = 1024 * 1024;

} // namespace

CTRANSPORT::CTRANSPORT(const Comms& comms) {
    errorStack_ = comms.errorStack;
    status_ = 0;
    connection_ = nullptr;
    // The flags of the most recently opened session rule all tracing of the process.
    SetTraceFlags(comms.traceFlags);
    entries_ = Entries{InitNetCon, ExitNetCon,     OpenNetCon, CloseNetCon,
                       PingNetCon, BlockingNetCon, ReadNetCon, WriteNetCon};
    status_ = entries_.Init(errorStack_);
    if (!status_) return;
    connection_ = entries_.Open(comms.service.c_str(), comms.host.c_str(), errorStack_,
                                uint16_t(comms.traceFlags & 0xFFFF), uint16_t(comms.readTimeout & 0xFFFF),
                                uint16_t(comms.writeTimeout & 0xFFFF));
    status_ = connection_ ? 1 : 0;
}

CTRANSPORT::~CTRANSPORT() {
    status_ = 0;
    if (connection_ && entries_.Close) {
        entries_.Close(connection_);
        connection_ = nullptr;
        if (entries_.Cleanup) status_ = entries_.Cleanup(errorStack_);
    }
}

void CTRANSPORT::Send(CPACKET& packet) {
    if (!connection_ || !entries_.Write) {
        status_ = 0;
        return;
    }
    const size_t payload = packet.Length();
    if (payload > zproto::kMaxFrame - 4) {
        status_ = NetConError(errorStack_, WSA11_SOURCE, "WriteNetCon", NETCON_INVALID_PACKET);
        return;
    }
    const uint32_t total = uint32_t(payload + 4);
    // The length goes in front of the packet (in the room it left for it, when it did): the frame is sent
    // from the packet's own bytes.
    uint8_t* length = packet.Prepend(4);
    for (int i = 0; i < 4; ++i)
        length[i] = uint8_t(total >> (8 * i));
    status_ = entries_.Write(connection_, 0, packet.Data(), int32_t(total));
    if (status_) {
        packet.Clear();
    } else {
        uint32_t sent = 0; // not sent: the packet holds what it held before
        packet >> sent;
    }
}

void CTRANSPORT::Receive(CPACKET& packet) {
    packet.Clear();
    if (!connection_ || !entries_.Read) {
        status_ = 0;
        return;
    }
    unsigned char head[4];
    status_ = entries_.Read(connection_, 0, head, 4);
    if (!status_) return;
    const uint32_t total =
        uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    if (total <= 4 || total > zproto::kMaxFrame) {
        status_ = NetConError(errorStack_, WSA11_SOURCE, "ReadNetCon", NETCON_INVALID_PACKET);
        return;
    }
    try {
        // The payload is read piece by piece straight into the packet. A frame of at most kWholeFrame bytes
        // gets its whole length at once (read in place, never moved); a longer one starts with kWholeFrame
        // and grows geometrically with what arrived, never past its total, so that a total a peer
        // announces but never sends holds at most kWholeFrame bytes or twice the bytes that came.
        const size_t length = total - 4;
        size_t remaining = length;
        CPACKET body;
        body.Reserve(std::min(length, kWholeFrame));
        while (remaining > 0 && status_) {
            const size_t n = std::min(remaining, kReadPiece);
            status_ = entries_.Read(connection_, 0, body.Extend(n, length), int32_t(n));
            remaining -= n;
        }
        if (status_) packet = std::move(body);
    } catch (...) {
        status_ = 0;
    }
}

int16_t CTRANSPORT::Ping() {
    if (!entries_.Ping) return 0;
    return entries_.Ping(connection_);
}

int16_t CTRANSPORT::SetBlocking(uint8_t on) {
    if (!entries_.SetBlocking) return 0;
    return entries_.SetBlocking(connection_, on);
}

uint32_t CTRANSPORT::ConnectionId() const {
    return uint32_t(reinterpret_cast<uintptr_t>(connection_));
}

void CTRANSPORT::SetDeadline(int32_t seconds, int64_t sinceMs) {
    if (!connection_) return;
    const int64_t from = sinceMs != 0 ? sinceMs : NetConNowMs();
    connection_->deadlineMs = seconds < 0 ? 0 : from + int64_t(seconds) * 1000;
    // 0 means no deadline: a clock that reads exactly 0 moves it by a millisecond.
    if (seconds >= 0 && connection_->deadlineMs == 0) connection_->deadlineMs = 1;
}

void CTRANSPORT::SetSensitive(bool on) {
    if (connection_) connection_->hideOut = on ? 1 : 0;
}
