// Wsa11com.h - the socket layer under the session transport: one TCP connection to the database server.
//
// A small set of C-style functions over POSIX sockets: start and stop (nothing to do on this platform),
// resolve and connect, write and read exactly n bytes with a bounded wait for readiness, a liveness ping,
// and the blocking hook switch (no message pump exists here, so it only answers). Every failure becomes one
// entry "text, operation, source" on the caller's error stack, the text chosen by the code from one table;
// the codes are the established socket error numbers (10035 and up), the resolver's (11001 and up), or the
// layer's own (-4 .. -1). Results: 1 for success, 0 for failure.
#ifndef WSA11_WSA11COM_H
#define WSA11_WSA11COM_H

#include "ZfxLook.h"

#include <cstdint>

class CERRSTACK;
struct addrinfo;

// Source tag of every entry this layer pushes.
#define WSA11_SOURCE ".\\Com\\wsa11\\Wsa11com"

// The layer's own failure codes.
constexpr int32_t NETCON_INVALID_PACKET = -4;
constexpr int32_t NETCON_READ_FAILED = -3;
constexpr int32_t NETCON_WRITE_FAILED = -2;
constexpr int32_t NETCON_EOF = -1;
// Socket error numbers the layer itself reports.
constexpr int32_t NETCON_ETIMEDOUT = 10060;
constexpr int32_t NETCON_EINVAL = 10022;

struct NETCON {
    char traceName[16];    // "NET_%4.4X.LOG" from the socket number when traced at open; empty otherwise
    int socket;            // the connected socket
    CERRSTACK* errorStack; // not owned; may be null
    int16_t readTimeout;   // whole seconds; negative values are refused by the wait
    int16_t writeTimeout;
    uint8_t hideOut; // the data now being written carries a password: dumps show only its length
    // While not 0: the steady-clock millisecond by which the exchange under way must be done. Every wait
    // ends by then, however the peer spreads its bytes, so a peer that drips its reply cannot hold the
    // caller past it.
    int64_t deadlineMs;
    // Set by a write, cleared by the read that follows: the answer to what was just sent cannot be there
    // yet, so that read looks for it a moment or waits for it in poll, instead of asking the socket first.
    uint8_t answerDue;
    // Whether the wait for an answer looks for it before it sleeps (see ReadNetCon).
    ZfxLookPace answerPace;
    // What arrived beyond what a read asked for: an answer comes in one read (its total and its payload
    // together) and is handed out from here. Reads and pings take from here before the socket.
    uint32_t aheadStart, aheadEnd;
    unsigned char ahead[16384];
};

int16_t InitNetCon(CERRSTACK* stack);
int16_t ExitNetCon(CERRSTACK* stack);
// Resolves service and host and connects to the first address, waiting for the connect at most the read
// time-out (a negative one leaves the wait to the system); null on failure (entry pushed, except for a null
// host or service).
NETCON* OpenNetCon(const char* service, const char* host, CERRSTACK* stack, uint16_t traceSwitch,
                   uint16_t readTimeout, uint16_t writeTimeout);
int16_t CloseNetCon(NETCON* con);
int16_t PingNetCon(NETCON* con);
int16_t BlockingNetCon(NETCON* con, uint8_t on);
// Transfer exactly length bytes (a negative length transfers nothing).
int16_t ReadNetCon(NETCON* con, int channel, void* buffer, int32_t length);
int16_t WriteNetCon(NETCON* con, int channel, const void* buffer, int32_t length);
// Waits until the socket is readable (forWrite 0) or writable, at most the connection's time-out and never
// past its deadline.
int16_t SelectNetCon(NETCON* con, int16_t forWrite);
// IPv4 TCP addresses of host and service (a service name resolves to its port first).
int16_t ResolveNetCon(CERRSTACK* stack, addrinfo** out, const char* host, const char* service);
// Pushes the entry for code and returns 0.
int16_t NetConError(CERRSTACK* stack, const char* source, const char* api, int32_t code);
// The text of a failure code.
const char* NetConErrorText(int32_t code);
// The steady clock in milliseconds, the unit of a connection's deadline.
int64_t NetConNowMs();
// The socket error number for an errno value, and the resolver code for a getaddrinfo result.
int32_t NetConErrnoCode(int err);
int32_t NetConResolverCode(int gaiResult);

#endif
