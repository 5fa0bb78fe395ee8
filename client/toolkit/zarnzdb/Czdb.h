// Czdb.h - CZDB, one client session with the database server.
//
// The session owns its transport, points to the caller's error stack, keeps the return code and text of
// the last reply, refuses re-entry while an exchange runs (busy), refuses all further traffic after a fatal
// failure (broken), queues requests whose replies nobody waits for (deferred calls), and answers the
// server's break queries and notifications through callbacks. Its core is CallAndListen, the single
// request/reply exchange every operation rests on. A session is used by one thread at a time.
#ifndef ZARNZDB_CZDB_H
#define ZARNZDB_CZDB_H

#include "Cdata.h"
#include "Comms.h"
#include "Zopdecl.h"
#include "ZfxPtrList.h"
#include "zarnzdb.h"

#include <map>
#include <memory>
#include <string>

class CTRANSPORT;
class CERRSTACK;
namespace zop {
struct Access;
}

// Texts of the session layer's own entries.
#define ZC_TXT_COMM_ERROR "Communication Error"
#define ZC_TXT_WRITE_FAILED "Unable to write to communication port"
#define ZC_TXT_READ_FAILED "Unable to read from communication port"
#define ZC_TXT_INVALID_BLOCK "Invalid message block recieved"
#define ZC_TXT_ITEM_TOO_LONG "Request refused: a text value is longer than 65535 bytes"
#define ZC_TXT_NOTIFY_CONTINUE "<NOTIFY_RES OP=\"CONTINUE\"/>"
#define ZC_TXT_HOST_INIT "Can\xB4t read host initialization file"

struct SymbolCacheEntry {
    char name[17];
    char value[17];
};

// One extension call as the session holds it while it runs the exchange.
struct ExportData {
    uint32_t word1 = 0, word2 = 0, word3 = 0;
    CSTRING function;
    CSTRING secondName;
    CLSTRING data;
    CSTRING text;
    uint32_t blockSize = 0, zdb_options = 0, block = 0, status = 0;
    CSTRING message;
};

class CZDB final {
public:
    // Bare session: the transport only, no start exchange.
    explicit CZDB(const Comms& comms);
    // Session opened without a user (BeginZdbs), always in the old protocol form.
    CZDB(const Comms& comms, uint8_t mode);
    // Session opened with a login (StartZarn).
    CZDB(const Comms& comms, const CDATA& user, const CDATA& password, uint32_t appCode, uint32_t flags);
    // Sends the stop request of a connected session (unless broken), then closes the transport.
    ~CZDB();
    CZDB(const CZDB&) = delete;
    CZDB& operator=(const CZDB&) = delete;

    // The single request/reply exchange: the packet holds the argument items on entry and the reply's
    // out-values on return. Tests only broken; the caller has passed admission. Queued deferred requests go
    // out first, except on the re-sends inside a break or notification loop (flushDeferred false).
    int32_t CallAndListen(uint8_t group, uint16_t opcode, CPACKET& packet, bool flushDeferred = true);
    // Queues a request whose reply is not awaited; it goes out before the next exchange.
    int32_t CallDeferred(uint8_t group, uint16_t opcode, CPACKET& packet);
    int32_t FlushDeferred();
    int32_t BuildHeader(CPACKET& packet, uint8_t group, uint16_t opcode);
    int32_t ParseReply(CPACKET& packet, uint16_t opcode);
    // 0 = break the running operation, 1 = go on. Without a break callback there is no break key to poll
    // on this platform: always 1.
    virtual int16_t CheckBreak(int16_t query);
    static int32_t DefaultNotify(void* context, const char* xml, uint32_t length, char** answer);
    int SetComforterContext(void* context);
    int PushError(const CDATA& source, const CDATA& function, const CDATA& text);
    bool IsOk(int32_t rc);
    bool IsError(int32_t rc);
    bool IsFatal(int32_t rc);
    uint32_t SessionId() const;
    void ClearSymbolCache();
    int LocalCommand(const CDATA& command);
    void SetLogoff(uint32_t logoff) { logoff_ = logoff; }
    // The time-out of each later exchange, in the start block's form: whole seconds, low 16 bits read as a
    // signed number. An exchange (queued requests, the request and its whole reply) must be done within it.
    void SetExchangeTimeout(uint32_t seconds) { exchangeTimeout_ = int16_t(seconds & 0xFFFF); }

    // Admission of an operation: -2 broken, busy code while an exchange runs, else 1.
    int32_t Admission() const;
    // Admission, then the exchange with the busy flag held around it.
    int32_t Exchange(uint16_t opcode, CPACKET& packet);
    // A request whose value does not fit its item is refused unsent: the code, and its text for Message.
    int32_t RefuseItemTooLong();

    // Session start and stop.
    int32_t StartZarn(const CDATA& user, const CDATA& password, uint32_t appCode, uint32_t flags,
                      const CDATA& clientInfo);
    int32_t BeginZdbs(uint8_t mode, const CDATA& clientInfo);
    int32_t StopZarn();
    int32_t EndZdbs();
    void ClientVersion(CSTRING& out) const;
    static CPACKET ScramblePassword(const CDATA& text);

    // The kernel operations: one method per row of the operation table (ops/ *.inc); the rows written by
    // hand are declared below them.
#define ZOP ZOP_DECLARE
#include "ops/all.inc"
#undef ZOP
    int32_t Message(int32_t code, CSTRING& text);
    // The shell symbol of a name through the session's symbol cache (ShellSymbol on a miss).
    int32_t LookupSymbol(CSTRING& symbol);
    // Liveness check of the transport: 1, or -2 (and the session broken) without an answer; a busy
    // session answers 1 at once.
    int32_t Ping();
    int32_t SetBlockingHook(uint8_t on);
    // With 0 every later operation is refused as busy; 1 allows them again. -2 on a broken session.
    int32_t AllowRequests(uint32_t allow);

    int32_t LastRc() const {
        return lastRc_;
    }
    const CSTRING& LastText() const {
        return lastText_;
    }
    bool Busy() const {
        return busy_ != 0;
    }
    bool Broken() const {
        return broken_ != 0;
    }
    bool OldServer() const {
        return oldServer_ != 0;
    }
    size_t DeferredCount() const {
        return size_t(deferredCalls_.count());
    }
    CERRSTACK* ErrorStack() const {
        return errorStack_;
    }
    void SetBreakCallback(ZdbBreakCallback callback) {
        breakCallback_ = callback;
    }
    void SetNotifyCallback(ZdbNotifyCallback callback, void* context);
    // Marks the session busy or free, as a long operation of a callback would (for re-entry tests).
    void SetBusy(bool on) {
        busy_ = on ? 1 : 0;
    }

private:
    friend struct zop::Access;
    void Init(const Comms& comms);
    int32_t StopExchange(uint16_t opcode, const char* function);
    int32_t MapStartResult(int32_t rc, const char* function);
    int32_t StartExchange(uint16_t opcode, const char* function, const CDATA& user, const CDATA& password,
                          uint32_t appCode, uint32_t flags, uint8_t mode, const CDATA& clientInfo);
    void DropDeferred(size_t count);
    void TraceRc(int kind, int32_t rc);

    CSTRING lastText_;
    int32_t lastRc_ = 1;
    CPACKET searchFormLines_;
    CPACKET controlItems_;
    uint32_t logoff_ = 0;
    CTRANSPORT* transport_ = nullptr;
    CERRSTACK* errorStack_ = nullptr;
    void* windowHits_ = nullptr;
    void* fieldInfo_ = nullptr;
    uint32_t busy_ = 0;
    uint32_t broken_ = 0;
    uint32_t startedByStart_ = 0;
    uint32_t oldServer_ = 0;
    std::map<std::string, std::unique_ptr<SymbolCacheEntry>> symbolCache_;
    ZfxPtrList deferredCalls_; // owned CPACKET*: whole requests, header included
    ZdbBreakCallback breakCallback_ = nullptr;
    void* breakContext_ = nullptr;
    uint32_t connected_ = 0;
    ZdbNotifyCallback notifyCallback_ = nullptr;
    void* notifyContext_ = nullptr;
    int16_t exchangeTimeout_ = 0; // seconds one exchange may take; negative: each wait bounded alone
    // While the session starts: the steady-clock millisecond its connect began. The start exchanges count
    // their time-out from then, so the connect and the login share one deadline. 0 otherwise.
    int64_t startBeganMs_ = 0;
};

// The registry of live sessions behind every handle check.
bool ZcSessionIsLive(HZDB session);

#endif
