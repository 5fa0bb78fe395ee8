// Zdbstartfailure.h - why a session could not be started, in a user's words.
//
// A refused start leaves its reasons on the caller's error stack: the server's refusal of the login, or a
// generic communication failure followed by its cause from the socket layer (a name lookup, the connect,
// the exchange's reads and writes). Both client programs, the console and the ODBC driver, read them back
// here and say what was tried (the host and the port) and what to check, with the same words.
#ifndef ZARNZDB_ZDBSTARTFAILURE_H
#define ZARNZDB_ZDBSTARTFAILURE_H

#include "zarnzdb.h"

#include <string>

// What the session layer said of a refused start.
struct ZdbStartFailure {
    std::string refusal;  // the server's reason for refusing the login; empty for a failed connection
    std::string resolver; // the text of a failed name lookup
    std::string connect;  // the text of a failed connect
    std::string cause;    // the oldest reason of any other failed exchange (where the failure began)
    bool timedOut = false;
};

// Reads (and removes) the entries of a refused start from stack, newest first; the stack is left empty.
ZdbStartFailure ZdbReadStartFailure(CERRSTACK* stack);

// The port a service stands for, as text; empty for a service that names none.
std::string ZdbServicePort(const std::string& service);

// The sentence for a start that failed other than by timing out: prefix, then the refusal, the host that
// could not be found, or the host and port that could not be reached and why ("<prefix> to localhost port
// 7311: connection refused (is zdbsd running there?)"); prefix alone when nothing was recorded.
std::string ZdbStartFailureText(const ZdbStartFailure& failure, const std::string& prefix,
                                const std::string& host, const std::string& service);

// The sentence for a start whose server did not answer within seconds: "<prefix>: localhost port 7311 did
// not answer within 30 seconds".
std::string ZdbStartTimeoutText(const std::string& prefix, const std::string& host,
                                const std::string& service, uint32_t seconds);

#endif // ZARNZDB_ZDBSTARTFAILURE_H
