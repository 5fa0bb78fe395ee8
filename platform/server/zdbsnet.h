// zdbsnet.h - the listener and the connection loop of the server.
//
// Each accepted connection runs on a thread of its own: it reads whole frames (refusing a total outside
// the protocol's bounds before allocating anything for it, and growing the buffer only as bytes arrive),
// hands each payload to the connection's ZdbsSession and writes the reply as one frame. Between frames it
// looks at the stop flag twice a second, so a stop waits for running requests but not for idle clients.
#ifndef ZDBS_ZDBSNET_H
#define ZDBS_ZDBSNET_H

#include <atomic>
#include <string>

class IZfxLogger;
class ZdbsBackend;

// Seconds one wait for a client's bytes (inside a frame) or for room to write may take.
constexpr int ZDBS_IO_TIMEOUT = 120;

// Opens a TCP listener on address (an IPv4 address or a host name) and port (0: a free port). Returns the
// socket, and the port actually bound in *bound; -1 with a reason in error on failure.
int ZdbsOpenListener(const std::string& address, int port, int* bound, std::string& error);

// Serves one connection until the client closes it, a frame is refused, or stop is set while the
// connection is idle. Closes the socket. refuseAll answers every start with "Too many sessions".
void ZdbsServeConnection(int fd, const std::string& peer, ZdbsBackend& backend, IZfxLogger* log,
                         bool refuseAll, const std::atomic<bool>& stop);

#endif
