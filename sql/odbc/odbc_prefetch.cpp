// The next block asked for ahead: one background exchange per connection at most, on the connection's own
// worker thread, whose reply only the fetch it was asked for takes; every other use of the session waits
// for it and throws it away.
#include "odbc_prefetch.h"

#include "odbc_handles.h"
#include "odbc_link.h"
#include "odbc_reply.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

std::atomic<bool> gPrefetch{true};
std::atomic<uint64_t> gAsked{0}, gTaken{0}, gDiscarded{0}, gWaited{0};

// A test hook for the driver as the Driver Manager loads it: with this variable naming a directory that
// holds a file "hold", the exchange asked ahead, once its reply is in, writes a byte to the FIFO "held" of
// that directory and waits for a byte on the FIFO "go"; and a use of the session that must wait for it
// writes a byte to the FIFO "waiting" first. A test thus holds the exchange and sees the other side wait.
constexpr char kGateVariable[] = "ZARN_TEST_PREFETCH_GATE";

const std::string& gateDirectory() {
    static const std::string dir = [] {
        const char* value = getenv(kGateVariable);
        return std::string(value != nullptr ? value : "");
    }();
    return dir;
}

bool gateHolds() {
    const std::string& dir = gateDirectory();
    return !dir.empty() && access((dir + "/hold").c_str(), F_OK) == 0;
}

void gateSignal(const char* fifo) {
    const int fd = open((gateDirectory() + "/" + fifo).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const char byte = 1;
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    close(fd);
}

void gateWait(const char* fifo) {
    const int fd = open((gateDirectory() + "/" + fifo).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char byte = 0;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    close(fd);
}

// The connection's worker: runs each request posted to it, one at a time, until it is told to stop.
void serveAhead(BlockPrefetch& ahead) {
    std::unique_lock<std::mutex> hold(ahead.mutex);
    for (;;) {
        ahead.changed.wait(hold, [&] { return ahead.posted || ahead.stop; });
        if (!ahead.posted) return;
        hold.unlock();
        std::unique_ptr<EngineReply> reply;
        try {
            reply = engineExecSql(ahead.session, ahead.text, static_cast<int32_t>(ahead.rows), ahead.block);
        } catch (...) {
            // No memory for the reply: the fetch that needs the block asks for it itself.
            reply.reset();
        }
        if (gateHolds()) {
            gateSignal("held");
            gateWait("go");
        }
        hold.lock();
        ahead.reply = std::move(reply);
        ahead.posted = false;
        ahead.changed.notify_all();
    }
}

// Waits until the worker has no request. A use of the session other than the fetch the request was for
// (signal) is counted, and told to the test gate, before it waits.
void waitIdle(BlockPrefetch& ahead, bool signal) {
    std::unique_lock<std::mutex> hold(ahead.mutex);
    if (!ahead.posted) return;
    if (signal) gWaited.fetch_add(1, std::memory_order_relaxed);
    if (signal && gateHolds()) {
        hold.unlock();
        gateSignal("waiting");
        hold.lock();
    }
    ahead.changed.wait(hold, [&] { return !ahead.posted; });
}

} // namespace

BlockPrefetch::~BlockPrefetch() {
    endAhead(*this);
}

void endAhead(BlockPrefetch& ahead) {
    if (!ahead.worker.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(ahead.mutex);
        ahead.stop = true;
        ahead.changed.notify_all();
    }
    ahead.worker.join();
    ahead.stop = false;
}

void askAhead(OdbcStatement& s, const std::string& sent, uint32_t rows, uint32_t block) {
    OdbcConnection& c = *s.connection;
    if (!gPrefetch.load(std::memory_order_relaxed) || c.linkDead || c.session == nullptr) return;
    settleSession(c);
    armSession(c, s.queryTimeout);
    BlockPrefetch& ahead = c.ahead;
    try {
        if (!ahead.worker.joinable()) ahead.worker = std::thread(serveAhead, std::ref(ahead));
        std::lock_guard<std::mutex> hold(ahead.mutex);
        ahead.session = c.session;
        ahead.text = sent;
        ahead.rows = rows;
        ahead.block = block;
        ahead.posted = true;
        ahead.changed.notify_all();
    } catch (...) {
        // No thread (or no memory for the text): the next fetch asks in its turn, as without this.
        return;
    }
    ahead.owner = &s;
    gAsked.fetch_add(1, std::memory_order_relaxed);
    odbcLog("ZSqlExecute", "Block %u of %u rows asked for ahead", block, rows);
}

std::unique_ptr<EngineReply> takeAhead(OdbcStatement& s, const std::string& sent, uint32_t rows,
                                       uint32_t block) {
    BlockPrefetch& ahead = s.connection->ahead;
    // Only this thread posts requests and sets the owner, so they can be read while the worker runs.
    if (ahead.owner != &s || ahead.rows != rows || ahead.block != block || ahead.text != sent) return nullptr;
    waitIdle(ahead, false);
    ahead.owner = nullptr;
    std::unique_ptr<EngineReply> reply = std::move(ahead.reply);
    if (reply) {
        gTaken.fetch_add(1, std::memory_order_relaxed);
        odbcLog("ZSqlExecute", "Block %u taken as asked for ahead", block);
    }
    return reply;
}

void settleSession(OdbcConnection& c) {
    BlockPrefetch& ahead = c.ahead;
    if (ahead.owner == nullptr) return;
    waitIdle(ahead, true);
    ahead.owner = nullptr;
    if (!ahead.reply) return;
    gDiscarded.fetch_add(1, std::memory_order_relaxed);
    odbcLog("ZSqlExecute", "Block %u asked for ahead is not used", ahead.block);
    // A failed exchange broke the session for good: the link is dead with the cause the session layer
    // wrote, and every later call says so (a deadline that passed was the statement's, not this call's).
    if (noteSessionResult(c, ahead.reply->result)) c.linkTimedOut = false;
    ahead.reply.reset();
}

void settleStatement(OdbcStatement& s) {
    if (s.connection != nullptr && s.connection->ahead.owner == &s) settleSession(*s.connection);
}

PrefetchCounts prefetchCounts() {
    PrefetchCounts n;
    n.asked = gAsked.load();
    n.taken = gTaken.load();
    n.discarded = gDiscarded.load();
    n.waited = gWaited.load();
    return n;
}

bool setPrefetch(bool on) {
    return gPrefetch.exchange(on);
}
