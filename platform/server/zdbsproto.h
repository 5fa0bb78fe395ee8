// zdbsproto.h - the server side of the client wire protocol: one connection's request decoder.
//
// ZdbsSession takes the payload of one request frame, checks and decodes its items, carries out the
// operation through a ZdbsBackend (the kernel on the connection's thread, or a stand-in in tests), and
// returns the reply payload byte for byte as the session layer expects it. Nothing a client sends can make
// it read outside the payload: every item is read with the bounds-checked item readers, lengths are
// checked before they are used, and a request it cannot make sense of ends the connection.
#ifndef ZDBS_ZDBSPROTO_H
#define ZDBS_ZDBSPROTO_H

#include "Cdata.h"
#include "zdbsops.h"

#include <cstddef>
#include <cstdint>
#include <string>

class IZfxLogger;
class ZdbsFrame;
class ZdbsFrameBudget;
class ZfxTurnBudget;
class ZdbsLogThrottle;
struct FilterData;

// Codes the server answers with itself: the kernel's codes of the same meaning (checked against the
// kernel's header where the decoder is built), so ZdbMessage explains them. This header stays free of
// the kernel's declarations, whose function names the client library shares.
constexpr int32_t ZDBS_E_LENGTH = 404;
constexpr int32_t ZDBS_E_NAME_LONG = 406;
constexpr int32_t ZDBS_E_NAME = 408;
constexpr int32_t ZDBS_E_NO_SESSION = 416;
constexpr int32_t ZDBS_E_SESSION_OPEN = 418;
constexpr int32_t ZDBS_NOT_SUPPORTED = 420; // "Operation not supported"
constexpr int32_t ZDBS_E_NOMEM = 422;
constexpr int32_t ZDBS_E_INTERNAL = 424;
constexpr int32_t ZDBS_E_LOGIN = 502;
constexpr int32_t ZDBS_TOO_MANY = 26114;
constexpr int32_t ZDBS_VERSION_MISMATCH = -4;
#define ZDBS_TXT_NOT_SUPPORTED "Operation not supported"
#define ZDBS_TXT_TOO_MANY "Too many sessions, try again later."
#define ZDBS_TXT_NO_SESSION "No session: log in first"
#define ZDBS_TXT_SESSION_OPEN "A session is already open on this connection"
#define ZDBS_TXT_LOGIN "Invalid user name or password"
// The answer (code ZDBS_E_NOMEM) to a request whose reply would pass the replies' budget.
#define ZDBS_TXT_REPLY_BUDGET "The server has no memory left for this request now; try again later."
#define ZDBS_TXT_MALFORMED "The request does not hold the items of its operation"

// The protocol version the server speaks, answered to a client of another major version.
#define ZDBS_PROTOCOL_VERSION "2.3-0250"
// The server's own version text (the second text of XVersion).
#define ZDBS_SERVER_VERSION "zdbsd 1.0.0"

// What a request needs of the kernel. All calls run on the connection's thread.
class ZdbsBackend {
public:
    virtual ~ZdbsBackend() = default;
    // Checks user and password and opens the thread's kernel session; odd on success.
    virtual int32_t Login(const char* user, const char* password, uint32_t appCode, uint32_t flags) = 0;
    virtual int32_t Logoff(uint8_t logoff) = 0;
    // The text of a code (works without a session).
    virtual int32_t Message(int32_t code, std::string& text) = 0;
    virtual int32_t LoadZud(const char* name, uint32_t* id) = 0;
    // Calls the extension function named in the record; returns its status.
    virtual int32_t Export(FilterData* fd) = 0;
    virtual int32_t Version(std::string& text) = 0;
    // The handler of a kernel operation of the operation table, or null when it is not served.
    virtual ZdbsHandler Handler(uint16_t /*opcode*/) const { return nullptr; }
};

// Whether a frame total (the u32 that opens every frame) is acceptable: a payload of at least one byte and
// a frame of at most the protocol's limit.
bool ZdbsFrameTotalOk(uint32_t total);

class ZdbsSession {
public:
    // refuseAll: the server is full; every start is answered "Too many sessions".
    ZdbsSession(ZdbsBackend& backend, IZfxLogger* log, std::string peer, bool refuseAll = false);
    ~ZdbsSession();
    ZdbsSession(const ZdbsSession&) = delete;
    ZdbsSession& operator=(const ZdbsSession&) = delete;

    // Handles the request whose payload fills frame, decoding it where it lies: its items are read from
    // the frame without copying it, and the data of the export that takes data over leaves with the
    // frame's block itself (the frame is then empty). Returns the reply payload (without its frame
    // total). close is set when the connection must end after the reply (an empty reply: end without
    // answering).
    CPACKET Handle(ZdbsFrame& frame, bool& close);
    // The same for a payload held elsewhere (it is copied into a frame first).
    CPACKET Handle(const void* payload, size_t length, bool& close);
    // Ends the kernel session when one is open (connection closed without a logoff).
    void End();
    bool LoggedIn() const { return loggedIn_; }
    // Logins refused on this connection for a wrong user name or password.
    int LoginFailures() const { return loginFailures_; }
    // Whether BeginZdbs opened a session without a user on this connection.
    bool Begun() const { return begun_; }
    // Takes up what a connection that has not logged in carries from its earlier frames (served by
    // sessions of their own): its refused logins and whether BeginZdbs was answered.
    void Resume(int loginFailures, bool begun) {
        loginFailures_ = loginFailures;
        begun_ = begun;
    }
    // Ends the session just logged in, for the server has no place for it: the answer to its login.
    CPACKET RefuseFull();
    // Replies on their way out take their share of this budget (null: none) until ReplySent; a request
    // whose reply is refused for now keeps its turn in it while the session asks again. small (null:
    // none) is the room kept for small replies: every extension call takes kSmallReply bytes of it before
    // it runs, and a reply that fits them goes out in them, so a call that changed data is never refused
    // after the fact (its reply, a row count or a success, is small) and is never held behind large replies
    // waiting for room. Only a larger reply (a read's) takes its share of replies, afterwards.
    void SetReplyBudget(ZfxTurnBudget* replies, ZdbsFrameBudget* small = nullptr) {
        replies_ = replies;
        smallReplies_ = small;
    }
    // The room a call takes of the small replies' room before it runs: twice the reply it leaves room for
    // (the engine's block and the server's copy). A change answers a row count or a success of a few hundred
    // bytes; a reply of at most half this fits.
    static constexpr size_t kSmallReply = 8192;
    // The reply of the last request has been written (or dropped): its share of the budget goes back.
    void ReplySent();
    // Refused logins go to this summary instead of one line each (null: one line each).
    void SetLoginLog(ZdbsLogThrottle* logins) { logins_ = logins; }
    // The line on which operations that run long (ExecuteCcl) ask the client whether to go on.
    void SetAsker(ZdbsAsker* asker) { breaks_.asker = asker; }

private:
    CPACKET StartZarn(CPACKET& req);
    CPACKET BeginZdbs(CPACKET& req);
    CPACKET Stop(uint16_t opcode, CPACKET& req);
    CPACKET MessageOp(CPACKET& req);
    CPACKET LoadZud(CPACKET& req);
    CPACKET Export(CPACKET& req);
    CPACKET XVersion();
    CPACKET VersionOp();
    // Any other operation of the operation table: decoded by its row, carried out by its handler.
    CPACKET Generic(uint16_t opcode, CPACKET& req);
    CPACKET Refusal(uint16_t opcode, int32_t rc, const char* text);
    std::string KernelText(int32_t code);

    ZdbsBackend& backend_;
    IZfxLogger* log_;
    std::string peer_;
    std::string user_;
    bool refuseAll_;
    ZdbsLogThrottle* logins_ = nullptr;
    ZfxTurnBudget* replies_ = nullptr;
    size_t repliesHeld_ = 0;
    ZdbsFrameBudget* smallReplies_ = nullptr;
    size_t smallHeld_ = 0;       // the small room the reply on its way out holds
    const uint64_t turn_;        // the session's name in the replies' budget
    ZdbsFrame* frame_ = nullptr; // the frame of the request being handled
    ZdbsBreaks breaks_;
    bool loggedIn_ = false;
    bool begun_ = false;
    int loginFailures_ = 0;
};

// A reply payload: kind 'T', opcode, return code, text (cut to what a str item holds), then out-values.
CPACKET ZdbsReply(uint16_t opcode, int32_t rc, const std::string& text, const CPACKET* out = nullptr);
// A text made safe for one log line: its first max bytes at most ("..." marks a cut), control bytes,
// backslashes and non-ASCII bytes written as \xNN.
std::string ZdbsLogSafe(const std::string& text, size_t max = 80);

#endif
