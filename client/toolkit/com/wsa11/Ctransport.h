// Ctransport.h - the transport of one client session: one connection, whole frames in and out.
//
// Each session object owns one CTRANSPORT, created and connected in the session's constructor and
// destroyed in its destructor. A frame is a u32 total (payload length + 4) followed by the payload.
#ifndef WSA11_CTRANSPORT_H
#define WSA11_CTRANSPORT_H

#include "Wsa11com.h"

#include <cstdint>

class CPACKET;
struct Comms;

class CTRANSPORT {
public:
    explicit CTRANSPORT(const Comms& comms);
    ~CTRANSPORT();
    CTRANSPORT(const CTRANSPORT&) = delete;
    CTRANSPORT& operator=(const CTRANSPORT&) = delete;

    // Non-zero when the last operation succeeded; 0 after a failure or without a connection.
    int32_t Status() const { return status_; }
    // Writes the packet as one frame (from the packet's own bytes when it left room for the length in
    // front); on success the packet is emptied, on failure it holds what it held.
    void Send(CPACKET& packet);
    // Reads one frame; the packet is replaced by its payload (emptied on failure). A frame of no payload or
    // of a total above the protocol's limit is refused before anything is allocated for it; the payload is
    // read in pieces into one buffer of its length when that is at most 1 MiB, else into one that starts
    // there and doubles with the bytes that arrived, never past the total.
    void Receive(CPACKET& packet);
    int16_t Ping();
    int16_t SetBlocking(uint8_t on);
    // The low 32 bits of the connection record's address: an opaque number that tells sessions apart.
    uint32_t ConnectionId() const;
    // While set, dumps of outgoing data show only their length (the request carries a password).
    void SetSensitive(bool on);
    // Every transfer from now on must be done within seconds (0 to 32767) from sinceMs (a steady-clock
    // millisecond of NetConNowMs; 0: now), however the peer spreads its bytes; a negative value takes the
    // bound away again (each wait then has its own time-out).
    void SetDeadline(int32_t seconds, int64_t sinceMs = 0);

private:
    struct Entries {
        int16_t (*Init)(CERRSTACK*);
        int16_t (*Cleanup)(CERRSTACK*);
        NETCON* (*Open)(const char*, const char*, CERRSTACK*, uint16_t, uint16_t, uint16_t);
        int16_t (*Close)(NETCON*);
        int16_t (*Ping)(NETCON*);
        int16_t (*SetBlocking)(NETCON*, uint8_t);
        int16_t (*Read)(NETCON*, int, void*, int32_t);
        int16_t (*Write)(NETCON*, int, const void*, int32_t);
    };

    CERRSTACK* errorStack_ = nullptr;
    int32_t status_ = 0;
    NETCON* connection_ = nullptr;
    Entries entries_{};
};

#endif
