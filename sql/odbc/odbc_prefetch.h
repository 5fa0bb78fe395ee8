// odbc_prefetch.h - the next block of a result asked for while the application reads the current one. When
// a block arrives that says more rows follow, the driver asks at once, on a thread of its own, for the block
// the application's next fetch past it would ask for; the fetch that needs that very block takes the reply.
// Every other use of the connection's session first waits for that exchange to end and throws its reply
// away (settleSession), so the session serves one exchange at a time and every answer is the one a fetch
// asked for in its own turn would get: anything that went over the session in between makes the statement
// ask again.
#ifndef ODBC_PREFETCH_H
#define ODBC_PREFETCH_H

#include <cstdint>
#include <memory>
#include <string>

struct OdbcConnection;
struct OdbcStatement;
struct EngineReply;

// Asks in the background for block `block` of `rows` rows of the text `sent`, on behalf of the statement,
// under the statement's deadline. Nothing is asked on a dead link, while prefetch is off, or when no
// thread can be had.
void askAhead(OdbcStatement& statement, const std::string& sent, uint32_t rows, uint32_t block);
// The reply of the exchange asked ahead when it was asked for this statement, this text and this block,
// once it has arrived; null otherwise (the exchange, if any, is then still outstanding, and the next use of
// the session throws it away).
std::unique_ptr<EngineReply> takeAhead(OdbcStatement& statement, const std::string& sent, uint32_t rows,
                                       uint32_t block);
// Waits for the exchange asked ahead, if one is outstanding, and throws its reply away. A reply that found
// the link broken leaves the link dead with its cause, as a reply in the foreground would. Every use of the
// session calls it first.
void settleSession(OdbcConnection& connection);
// Settles the session when the exchange asked ahead was the statement's (a statement closed or freed).
void settleStatement(OdbcStatement& statement);
// Ends the connection's worker (with its session, and when the connection is freed).
struct BlockPrefetch;
void endAhead(BlockPrefetch& ahead);

// For tests: what the driver did ahead so far, in all connections.
struct PrefetchCounts {
    uint64_t asked = 0;     // blocks asked for ahead
    uint64_t taken = 0;     // of those, replies a fetch used
    uint64_t discarded = 0; // replies thrown away because something else used the session
    uint64_t waited = 0;    // uses of the session that had to wait for an outstanding exchange
};
PrefetchCounts prefetchCounts();
// For tests: turns asking ahead on or off (on by default); returns what it was.
bool setPrefetch(bool on);

#endif // ODBC_PREFETCH_H
