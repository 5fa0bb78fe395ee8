// Wsa11com.cpp - the socket layer: connect, exact reads and writes, bounded waits, ping, error texts.
//
// Writes use MSG_NOSIGNAL, so a peer that went away gives an error entry, never a SIGPIPE. Readiness waits
// use poll(); the time-out bounds each single wait for readiness, and a connection's deadline, when set,
// bounds them all together (a whole exchange); a time-out of 0 polls. The connect is bounded by the read
// time-out as well.
#include "Wsa11com.h"

#include "Cerrstack.h"
#include "Zctrace.h"
#include "zarnzdb.h"
#include "zos.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct ErrorText {
    int32_t code;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {-4, "Invalid Packet"},
    {-3, "unable to read from communication port"},
    {-2, "unable to write to communication port"},
    {-1, "EOF received from host"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Networking subsystem not started"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Underlaying network subsystem not ready for communication"},
    {10092, "Window Sockets DLL cannot support this application"},
    {10093, "A succesfull <WSAStartup> call must occure befor using Windows Sockets"},
    {11001, "Host not found in HOSTS file"},
    {11002, "No response from host"},
    {11003, "Non recoverable error"},
    {11004, "No such data record found in database file"},
};

struct ErrnoCode {
    int err;
    int32_t code;
};

const ErrnoCode kErrnoCodes[] = {
    {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},     {EALREADY, 10037},      {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
    {ENETUNREACH, 10051},     {ENETRESET, 10052},       {ECONNABORTED, 10053},  {ECONNRESET, 10054},
    {EPIPE, 10054},           {ENOBUFS, 10055},         {EISCONN, 10056},       {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061},
    {ELOOP, 10062},           {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},       {EUSERS, 10068},          {EDQUOT, 10069},        {ESTALE, 10070},
    {EREMOTE, 10071},         {EBADF, 10009},           {EINVAL, 10022},        {EMFILE, 10024},
    {EFAULT, 10014},          {EINTR, 10004},           {EACCES, 10013},
};

// Milliseconds left until deadline, never negative.
int MillisLeft(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Connects fd to address within seconds (negative: the system's own bound), so a peer that never
// completes the handshake holds the caller no longer than the exchange that follows may take. 0 when
// connected, else the failure code (10060 when the time ran out). fd is left blocking.
int32_t ConnectWithin(int fd, const sockaddr* address, socklen_t length, int16_t seconds) {
    if (seconds < 0) {
        int rc;
        do {
            rc = ::connect(fd, address, length);
        } while (rc < 0 && errno == EINTR);
        return rc < 0 ? NetConErrnoCode(errno) : 0;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return NetConErrnoCode(errno);
    int32_t failure = 0;
    // An interrupted connect goes on in the background, like one in progress.
    if (::connect(fd, address, length) < 0 && errno != EINPROGRESS && errno != EINTR) {
        failure = NetConErrnoCode(errno);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        pollfd p{fd, POLLOUT, 0};
        int rc;
        do {
            rc = poll(&p, 1, MillisLeft(deadline));
        } while (rc < 0 && errno == EINTR);
        int err = 0;
        socklen_t errLength = sizeof err;
        if (rc == 0)
            failure = NETCON_ETIMEDOUT;
        else if (rc < 0)
            failure = NetConErrnoCode(errno);
        else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLength) < 0)
            failure = NetConErrnoCode(errno);
        else if (err != 0)
            failure = NetConErrnoCode(err);
    }
    if (failure == 0 && fcntl(fd, F_SETFL, flags) < 0) failure = NetConErrnoCode(errno);
    return failure;
}

} // namespace

const char* NetConErrorText(int32_t code) {
    for (const auto& e : kErrorTexts)
        if (e.code == code) return e.text;
    return "Unknown error";
}

int32_t NetConErrnoCode(int err) {
    for (const auto& e : kErrnoCodes)
        if (e.err == err) return e.code;
    return 10000 + err;
}

int32_t NetConResolverCode(int gaiResult) {
    switch (gaiResult) {
    case EAI_NONAME:
        return 11001;
    case EAI_AGAIN:
        return 11002;
    case EAI_FAIL:
        return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return 11004;
#endif
    case EAI_SERVICE:
        return 10109;
    case EAI_MEMORY:
        return 8;
    case EAI_SYSTEM:
        return NetConErrnoCode(errno);
    default:
        return 11003;
    }
}

int16_t NetConError(CERRSTACK* stack, const char* source, const char* api, int32_t code) {
    if (stack) ErrStackPush(stack, source, api, NetConErrorText(code));
    return 0;
}

int16_t InitNetCon(CERRSTACK*) {
    // POSIX sockets need no start-up.
    return 1;
}

int16_t ExitNetCon(CERRSTACK*) {
    return 1;
}

int16_t ResolveNetCon(CERRSTACK* stack, addrinfo** out, const char* host, const char* service) {
    *out = nullptr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    int rc = getaddrinfo(host, nullptr, &hints, out);
    if (rc != 0) {
        *out = nullptr;
        return NetConError(stack, WSA11_SOURCE, "getaddrinfo", NetConResolverCode(rc));
    }
    // Service names resolve through the installation's own rules (a number, ZDBS_SERVICE_<NAME>, the
    // services database, the default service's port).
    const int port = zosServicePort(service);
    if (port < 0) {
        freeaddrinfo(*out);
        *out = nullptr;
        return NetConError(stack, WSA11_SOURCE, "getaddrinfo", NetConResolverCode(EAI_SERVICE));
    }
    for (addrinfo* a = *out; a; a = a->ai_next)
        if (a->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_port = htons(uint16_t(port));
    return 1;
}

NETCON* OpenNetCon(const char* service, const char* host, CERRSTACK* stack, uint16_t traceSwitch,
                   uint16_t readTimeout, uint16_t writeTimeout) {
    if (!host || !service) return nullptr;
    auto* con = static_cast<NETCON*>(calloc(1, sizeof(NETCON)));
    if (!con) {
        ErrStackPushSysErr(stack, WSA11_SOURCE, "malloc", 0);
        return nullptr;
    }
    con->socket = -1;
    con->errorStack = stack;
    con->readTimeout = int16_t(readTimeout);
    con->writeTimeout = int16_t(writeTimeout);
    addrinfo* list = nullptr;
    bool ok = false;
    if (ResolveNetCon(stack, &list, host, service)) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            NetConError(stack, WSA11_SOURCE, "socket", NetConErrnoCode(errno));
        } else {
            // Only the first address is tried.
            const int32_t failure = ConnectWithin(fd, list->ai_addr, list->ai_addrlen, con->readTimeout);
            if (failure != 0) {
                NetConError(stack, WSA11_SOURCE, "connect", failure);
                ::close(fd);
            } else {
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                con->socket = fd;
                ok = true;
            }
        }
    }
    if (list) freeaddrinfo(list);
    if (!ok) {
        free(con);
        return nullptr;
    }
    if (traceSwitch) {
        snprintf(con->traceName, sizeof con->traceName, "NET_%4.4X.LOG", unsigned(con->socket) & 0xFFFFFFu);
        unlink(con->traceName);
    }
    return con;
}

int16_t CloseNetCon(NETCON* con) {
    if (!con) return 0;
    con->traceName[0] = 0;
    int16_t result = 1;
    if (::close(con->socket) < 0)
        result = NetConError(con->errorStack, WSA11_SOURCE, "closesocket", NetConErrnoCode(errno));
    free(con);
    return result;
}

int16_t BlockingNetCon(NETCON* con, uint8_t /*on*/) {
    // There is no message queue to pump while a call blocks: both directions are accepted as they are.
    return con ? 1 : 0;
}

int64_t NetConNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int16_t SelectNetCon(NETCON* con, int16_t forWrite) {
    const int16_t seconds = forWrite ? con->writeTimeout : con->readTimeout;
    if (seconds < 0) return NetConError(con->errorStack, WSA11_SOURCE, "select", NETCON_EINVAL);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    if (con->deadlineMs != 0) {
        const auto exchangeEnd =
            std::chrono::steady_clock::time_point(std::chrono::milliseconds(con->deadlineMs));
        deadline = std::min(deadline, exchangeEnd);
    }
    if (!forWrite && con->aheadStart < con->aheadEnd) return 1; // read ahead: there already
    pollfd p{con->socket, short(forWrite ? POLLOUT : POLLIN), 0};
    for (;;) {
        int rc = poll(&p, 1, MillisLeft(deadline));
        if (rc > 0) return 1;
        if (rc == 0) return NetConError(con->errorStack, WSA11_SOURCE, "select", NETCON_ETIMEDOUT);
        if (errno != EINTR)
            return NetConError(con->errorStack, WSA11_SOURCE, "select", NetConErrnoCode(errno));
    }
}

namespace {

// Hands out up to n bytes that were read ahead; how many.
int32_t TakeAhead(NETCON* con, void* p, int32_t n) {
    const int32_t part = int32_t(std::min<uint32_t>(uint32_t(n), con->aheadEnd - con->aheadStart));
    if (part <= 0) return 0;
    std::memcpy(p, con->ahead + con->aheadStart, size_t(part));
    con->aheadStart += uint32_t(part);
    if (con->aheadStart == con->aheadEnd) con->aheadStart = con->aheadEnd = 0;
    return part;
}

// One recv of at most n bytes into p, through the read-ahead buffer when n is smaller than it (whatever
// else came stays there for the next read). What recv answers, with errno.
ssize_t ReceiveSome(NETCON* con, char* p, int32_t n, int flags) {
    if (con->aheadStart < con->aheadEnd) return TakeAhead(con, p, n);
    if (size_t(n) >= sizeof con->ahead) return ::recv(con->socket, p, size_t(n), flags);
    const ssize_t got = ::recv(con->socket, con->ahead, sizeof con->ahead, flags);
    if (got <= 0) return got;
    con->aheadStart = 0;
    con->aheadEnd = uint32_t(got);
    return TakeAhead(con, p, n);
}

// How long the wait for an answer looks for it at most before it sleeps in poll: longer than the server
// takes to wake and answer a short request, such as a point read.
constexpr auto kAnswerLookWindow = std::chrono::microseconds(150);

// Looks for the answer to the request just written while the machine has a processor to spare, the
// process has a turn and the connection's pace says so: one recv as ReceiveSome's, or -1 with errno EAGAIN
// when nothing came within the window. The answer is due, unlike the server's next request, which comes
// when the application pleases: so the client, not the server, spends the look, on its own processor. A
// thread that slept in poll until the answer came would be woken later, and waking it costs the server's
// send too.
ssize_t LookForAnswer(NETCON* con, char* p, int32_t n) {
    if (!con->answerPace.Look() || ZfxProcessorsBusy()) {
        errno = EAGAIN;
        return -1;
    }
    const ZfxLookTurns::Turn turn = ZfxLookTurns::Process().take();
    if (!turn.held()) {
        errno = EAGAIN;
        return -1;
    }
    const auto end = std::chrono::steady_clock::now() + kAnswerLookWindow;
    for (;;) {
        const ssize_t got = ReceiveSome(con, p, n, MSG_DONTWAIT);
        if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            con->answerPace.Found();
            return got;
        }
        if (std::chrono::steady_clock::now() >= end) {
            con->answerPace.Missed();
            errno = EAGAIN;
            return -1;
        }
        sched_yield();
    }
}

} // namespace

int16_t ReadNetCon(NETCON* con, int /*channel*/, void* buffer, int32_t length) {
    if (!con || !buffer) return 0;
    auto* p = static_cast<char*>(buffer);
    int32_t remaining = length;
    const bool answerDue = con->answerDue;
    con->answerDue = 0;
    while (remaining > 0) {
        ssize_t got = TakeAhead(con, p, remaining);
        if (got == 0) {
            // What the socket holds now; when it holds nothing, the thread sleeps in poll until the answer
            // comes. The answer to a request just written cannot be there yet: it is looked for a short
            // while first (LookForAnswer), and waited for in poll when it did not come.
            got = answerDue && remaining == length ? LookForAnswer(con, p, remaining)
                                                   : ReceiveSome(con, p, remaining, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (!SelectNetCon(con, 0))
                    return NetConError(con->errorStack, WSA11_SOURCE, "SelectNetCon", NETCON_READ_FAILED);
                got = ReceiveSome(con, p, remaining, 0);
            }
            if (got == 0) return NetConError(con->errorStack, WSA11_SOURCE, "recv", NETCON_EOF);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return NetConError(con->errorStack, WSA11_SOURCE, "recv", NetConErrnoCode(errno));
            }
        }
        DumpNetConData(con, 'I', p, int32_t(got));
        p += got;
        remaining -= int32_t(got);
    }
    return 1;
}

int16_t WriteNetCon(NETCON* con, int /*channel*/, const void* buffer, int32_t length) {
    if (!con || !buffer) return 0;
    const auto* p = static_cast<const char*>(buffer);
    int32_t remaining = length;
    // A write time-out the wait refuses fails every write, whether or not it would have to wait.
    if (con->writeTimeout < 0) {
        SelectNetCon(con, 1);
        return NetConError(con->errorStack, WSA11_SOURCE, "SelectNetCon", NETCON_WRITE_FAILED);
    }
    while (remaining > 0) {
        // What the socket has room for goes at once; only a full socket is waited for (at most the write
        // time-out), so a request costs no wait when nothing holds it up.
        ssize_t sent = ::send(con->socket, p, size_t(remaining), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!SelectNetCon(con, 1))
                    return NetConError(con->errorStack, WSA11_SOURCE, "SelectNetCon", NETCON_WRITE_FAILED);
                continue;
            }
            return NetConError(con->errorStack, WSA11_SOURCE, "send", NetConErrnoCode(errno));
        }
        DumpNetConData(con, 'O', p, int32_t(sent));
        p += sent;
        remaining -= int32_t(sent);
    }
    con->answerDue = 1;
    return 1;
}

int16_t PingNetCon(NETCON* con) {
    if (!con) return 0;
    static const unsigned char ping[5] = {5, 0, 0, 0, 'P'};
    const time_t deadline = time(nullptr) + 20;
    ssize_t sent;
    do {
        sent = ::send(con->socket, ping, sizeof ping, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return NetConError(con->errorStack, WSA11_SOURCE, "send", NetConErrnoCode(errno));
    if (sent != 5) return NetConError(con->errorStack, WSA11_SOURCE, "PingNetCon", NETCON_INVALID_PACKET);
    DumpNetConData(con, 'O', ping, 5);
    int32_t firstFailure = 0;
    for (;;) {
        const time_t now = time(nullptr);
        if (now > deadline) break;
        pollfd p{con->socket, POLLIN, 0};
        // Bytes read ahead are there already.
        int rc = con->aheadStart < con->aheadEnd ? 1 : poll(&p, 1, int(deadline - now) * 1000 + 1000);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) {
            if (rc < 0 && !firstFailure) firstFailure = NetConErrnoCode(errno);
            if (rc < 0) break;
            continue;
        }
        unsigned char answer[7];
        ssize_t got = ReceiveSome(con, reinterpret_cast<char*>(answer), sizeof answer, 0);
        if (got == 7 && answer[4] == 'P') {
            DumpNetConData(con, 'I', answer, 7);
            return 1;
        }
        if (got < 0 && errno == EINTR) continue;
        if (!firstFailure)
            firstFailure = got < 0 ? NetConErrnoCode(errno) : got == 0 ? NETCON_EOF : NETCON_INVALID_PACKET;
        // After the peer closed or the socket failed nothing more can arrive: waiting out the deadline
        // would only burn time.
        if (got <= 0) break;
    }
    if (firstFailure) NetConError(con->errorStack, WSA11_SOURCE, "PingNetCon", firstFailure);
    return NetConError(con->errorStack, WSA11_SOURCE, "PingNetCon", NETCON_ETIMEDOUT);
}
