// odbc_link.h - the state of a connection's link to the server. Every call on the session goes through
// here: before it, the exchange gets its deadline (the connection's communication time-out, shortened by
// the call's own time-out); after it, a failed exchange marks the link dead and keeps the cause the session
// layer wrote on the connection's error stack. A dead link is never used again: later calls answer 08S01 at
// once, and only SQLDisconnect (or freeing the connection) ends the session.
#ifndef ODBC_LINK_H
#define ODBC_LINK_H

#include "odbc_handles.h"

// The communication time-out when the data source names none, and the longest one the session can keep.
inline constexpr uint32_t kDefaultCommTimeout = 30;
inline constexpr uint32_t kMaxCommTimeout = 32767;

// The seconds one exchange of a call may take: the communication time-out, or the call's own time-out
// (a statement's query time-out, the login or connection time-out) when that is above 0 and shorter.
uint32_t exchangeSeconds(const OdbcConnection& c, SQLULEN callTimeout);
// Puts the time-out of the next exchanges in force on the connection's session, once an exchange running in
// the background has ended (every call on the session comes here first).
void armSession(OdbcConnection& c, SQLULEN callTimeout);
// Notes the result of a call on the session: a negative result (the session is broken from then on) marks
// the link dead. Answers true when the link is (now) dead.
bool noteSessionResult(OdbcConnection& c, int32_t result);
// Ends the connection's session (SQLDisconnect, freeing the connection). On a dead link nothing waits:
// the logoff gets no time for an answer.
void stopSession(OdbcConnection& c);
// The session layer's cause of a failed start or exchange, read (and removed) from the connection's
// error stack: the socket layer's reason, "the server closed the connection", or the reply that could not
// be read. timedOut tells whether the deadline passed.
std::string takeSessionCause(OdbcConnection& c, bool& timedOut);
// Posts why the link failed on a handle: when the deadline of this very call passed, timeoutId (HYT00 on a
// statement, HYT01 on a connection); otherwise, and on every later call, 08S01 with the cause. SQL_ERROR.
SQLRETURN failDeadLink(OdbcConnection& c, OdbcDiagArea& area, uint32_t odbcVersion, DiagId timeoutId);
template <class Handle> SQLRETURN failDeadLink(Handle& h, OdbcConnection& c, DiagId timeoutId) {
    return failDeadLink(c, h.diag, odbcVersionOf(h), timeoutId);
}

#endif // ODBC_LINK_H
