// Czdbpriv.cpp - the session core: construction, the exchange with its framing, deferred calls, return-code
// traces, and the start and stop exchanges with their version texts and scrambled login blocks.
#include "Czdb.h"

#include "Cerrstack.h"
#include "Ctransport.h"
#include "Zctrace.h"
#include "Zoprows.h"
#include "zprotocol.h"
#include "zscramble.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Returned by Admission while an exchange holds the session; TraceRc gives this code its own text
// instead of tracing it as a numbered error.
constexpr int32_t kRcBusy = ZDB_RC_BUSY;

// Selects which set of codes TraceRc reports, one kind each for IsOk, IsError and IsFatal.
enum { kTraceOk, kTraceError, kTraceFatal };

} // namespace

// ----------------------------------------------------------------------------------------- construction

void CZDB::Init(const Comms& comms) {
    errorStack_ = comms.errorStack;
    // Only the low 16 bits of the read time-out are kept; for example 0x00010005 becomes 5.
    exchangeTimeout_ = int16_t(comms.readTimeout & 0xFFFF);
    notifyCallback_ = DefaultNotify;
    notifyContext_ = this;
    // The start exchange's deadline counts from this moment, which is taken before the connection
    // is made. Each constructor sets it back to 0 once its start is over.
    startBeganMs_ = NetConNowMs();
    // The transport connects as it is built, and its Status tells the constructors whether the
    // connection came up.
    transport_ = new CTRANSPORT(comms);
}

// A session made this way sends no start exchange. lastRc_ records only whether the transport came
// up: 1 if it did, -2 if not.
CZDB::CZDB(const Comms& comms) {
    Init(comms);
    startBeganMs_ = 0;
    lastRc_ = transport_->Status() ? 1 : -2;
}

CZDB::CZDB(const Comms& comms, uint8_t mode) {
    // This is set before Init, so a BeginZdbs session always sends the short old-style version
    // text.
    oldServer_ = 1;
    Init(comms);
    // This is set even when the connection failed, so the destructor still attempts EndZdbs.
    // Because broken_ is set, Admission refuses that call and nothing is sent.
    connected_ = 1;
    if (!transport_->Status()) {
        // The connection never came up: report it like a failed start, and send nothing more, so that
        // the socket layer's cause stays right below this entry.
        broken_ = 1;
        lastRc_ = MapStartResult(-2, "BeginZdbs");
        startBeganMs_ = 0;
        return;
    }
    lastRc_ = BeginZdbs(mode, comms.clientInfo);
    startBeganMs_ = 0;
}

CZDB::CZDB(const Comms& comms, const CDATA& user, const CDATA& password, uint32_t appCode, uint32_t flags) {
    // Makes the destructor end this session with StopZarn rather than EndZdbs. oldServer_ stays
    // clear, so the first attempt sends the full version text and the flags.
    startedByStart_ = 1;
    Init(comms);
    connected_ = 1;
    if (!transport_->Status()) {
        broken_ = 1;
        lastRc_ = MapStartResult(-2, "StartZarn");
        startBeganMs_ = 0;
        return;
    }
    lastRc_ = StartZarn(user, password, appCode, flags, comms.clientInfo);
    startBeganMs_ = 0;
}

CZDB::~CZDB() {
    // The stop exchange needs the transport, so it must run before the transport is deleted below.
    if (connected_) {
        if (startedByStart_)
            StopZarn();
        else
            EndZdbs();
    }
    ClearSymbolCache();
    free(windowHits_);
    free(fieldInfo_);
    windowHits_ = fieldInfo_ = nullptr;
    delete transport_;
    transport_ = nullptr;
    // Frees every request still queued by CallDeferred that was never flushed.
    DropDeferred(size_t(deferredCalls_.count()));
}

// ----------------------------------------------------------------------------------------------- helpers

int32_t CZDB::Admission() const {
    // broken_ is checked first, so a broken session answers -2 even while it is busy.
    if (broken_) return -2;
    if (busy_) return kRcBusy;
    return 1;
}

int32_t CZDB::Exchange(uint16_t opcode, CPACKET& packet) {
    int32_t rc = Admission();
    if (!IsOk(rc)) return rc;
    // busy_ stays set for the whole exchange, so any request made in the meantime gets kRcBusy
    // from Admission.
    busy_ = 1;
    rc = CallAndListen(zproto::kGroupCall, opcode, packet);
    busy_ = 0;
    return rc;
}

int CZDB::PushError(const CDATA& source, const CDATA& function, const CDATA& text) {
    if (!errorStack_) return 0;
    // An empty source is pushed as "?". With no error stack, nothing is pushed and 0 is returned.
    if (source.Length() == 0) return errorStack_->Push(CSTRING("?"), function, text);
    return errorStack_->Push(source, function, text);
}

uint32_t CZDB::SessionId() const {
    // Gives 0 once the transport is gone, as in the destructor after the delete.
    return transport_ ? transport_->ConnectionId() : 0;
}

void CZDB::ClearSymbolCache() {
    symbolCache_.clear();
}

int CZDB::LocalCommand(const CDATA&) {
    return 0;
}

int CZDB::SetComforterContext(void* context) {
    breakContext_ = context;
    return 1;
}

// A null callback restores DefaultNotify, whose context is the session itself.
void CZDB::SetNotifyCallback(ZdbNotifyCallback callback, void* context) {
    if (callback) {
        notifyCallback_ = callback;
        notifyContext_ = context;
    } else {
        notifyCallback_ = DefaultNotify;
        notifyContext_ = this;
    }
}

int16_t CZDB::CheckBreak(int16_t query) {
    // With no break callback installed, the answer is always 1.
    if (breakCallback_) return breakCallback_(query, breakContext_);
    return 1;
}

int32_t CZDB::DefaultNotify(void*, const char*, uint32_t, char** answer) {
    if (!answer) return 1;
    // The answer block is 64 zero-filled bytes, and the continue text is copied into it with its
    // terminator. If the allocation fails, *answer is set to null.
    char* block = static_cast<char*>(calloc(1, 64));
    if (block) std::memcpy(block, ZC_TXT_NOTIFY_CONTINUE, sizeof ZC_TXT_NOTIFY_CONTINUE);
    *answer = block;
    return 1;
}

void CZDB::TraceRc(int kind, int32_t rc) {
    const uint32_t flags = GetTraceFlags();
    // Codes are traced only when the ZC_TRACE_RC bit is set in the flag word.
    if (!(flags & ZC_TRACE_RC) || !LoadImageHelp()) return;
    IZCLogger* log = GetTraceLogger(flags);
    if (!log) return;
    const uint32_t sid = SessionId();
    switch (kind) {
    case kTraceOk:
        // The busy code is checked first, so it is reported by its own text whatever its low bit.
        // Any other even code is reported by number; for example 4 gives "ERROR #4", while 3 is
        // not traced.
        if (rc == kRcBusy)
            log->error("", sid, rc, "Cannot send request - tranciever is busy.");
        else if (!(rc & 1))
            log->error("", sid, rc, "ERROR #%d", rc);
        break;
    case kTraceError:
        if (!(rc & 1)) log->error("", sid, rc, "ERROR #%d", rc);
        break;
    case kTraceFatal:
        // Under kTraceFatal a negative code such as -2 is logged as fatal, and an even code of 0
        // or more is logged as an error.
        if (rc < 0)
            log->fatal("", sid, rc, "Fatal error #%d", rc);
        else if (!(rc & 1))
            log->error("", sid, rc, "Non-fatal error (rc=%d)", rc);
        break;
    }
}

bool CZDB::IsOk(int32_t rc) {
    TraceRc(kTraceOk, rc);
    // Success is an odd code: 1, 3 and 5 pass, while 0, 4 and -2 fail.
    return (rc & 1) != 0;
}

bool CZDB::IsError(int32_t rc) {
    TraceRc(kTraceError, rc);
    return (rc & 1) == 0;
}

bool CZDB::IsFatal(int32_t rc) {
    TraceRc(kTraceFatal, rc);
    return rc < 0;
}

int32_t CZDB::Ping() {
    // A session inside an exchange is alive by definition; broken or not, the ping itself goes out.
    if (busy_) return 1;
    busy_ = 1;
    int32_t rc = 1;
    // A failed ping marks the session broken. Besides a version retry in StartExchange, nothing in
    // this file clears broken_ again.
    if (!transport_ || !transport_->Ping()) {
        broken_ = 1;
        rc = -2;
    }
    busy_ = 0;
    return rc;
}

int32_t CZDB::SetBlockingHook(uint8_t on) {
    int32_t rc = Admission();
    // This goes through the same gate as an exchange, so a busy or broken session changes nothing.
    if (!(rc & 1)) return rc;
    if (!transport_) {
        broken_ = 1;
        return -2;
    }
    busy_ = 1;
    rc = transport_->SetBlocking(on);
    busy_ = 0;
    return rc;
}

int32_t CZDB::AllowRequests(uint32_t allow) {
    if (broken_) return -2;
    // Passing 0 marks the session busy, so every later Admission returns kRcBusy until a nonzero
    // value is passed. Ping keeps answering 1 meanwhile without pinging.
    busy_ = allow == 0 ? 1 : 0;
    return 1;
}

int32_t CZDB::LookupSymbol(CSTRING& symbol) {
    const std::string name(symbol.c_str());
    auto hit = symbolCache_.find(name);
    if (hit != symbolCache_.end()) {
        // The answer comes from the cache, so the server is not asked again.
        symbol.Assign(hit->second->value);
        return 1;
    }
    const int32_t rc = ShellSymbol(symbol);
    // A failed lookup is not cached, and its code is passed on.
    if (!(rc & 1)) return rc;
    // The cache keeps 16 characters of the name and of the value.
    auto entry = std::make_unique<SymbolCacheEntry>();
    // The cache is keyed by the full name, but the stored value is cut to at most 16 characters. A
    // 20-character value is returned whole the first time; every later hit returns only its first
    // 16 characters.
    snprintf(entry->name, sizeof entry->name, "%.16s", name.c_str());
    snprintf(entry->value, sizeof entry->value, "%.16s", symbol.c_str());
    symbolCache_[name] = std::move(entry);
    return 1;
}

// ------------------------------------------------------------------------------------------ the exchange

int32_t CZDB::BuildHeader(CPACKET& packet, uint8_t group, uint16_t opcode) {
    // The header goes in front of the request, in the room the request left for it when it did (then
    // nothing moves).
    if (group == zproto::kGroupCall || group == zproto::kGroupNotify) {
        // The opcode goes in little-endian order; for example 0x1234 is written as 0x34 then 0x12.
        uint8_t* header = packet.Prepend(3);
        header[0] = group;
        header[1] = uint8_t(opcode);
        header[2] = uint8_t(opcode >> 8);
        return 1;
    }
    *packet.Prepend(1) = group;
    return -2;
}

int32_t CZDB::ParseReply(CPACKET& packet, uint16_t opcode) {
    uint8_t kind = 0;
    // A reply is read as a kind byte, then the opcode, the 32-bit return code and a text, in that
    // order.
    packet >> kind;
    if (kind == zproto::kGroupCall || kind == zproto::kGroupNotify) {
        uint16_t replyOpcode = 0;
        uint32_t rc = 0;
        packet >> replyOpcode >> rc >> lastText_;
        if (packet.ItemOverrun()) {
            // The header's text runs past the frame: nothing of this reply can be trusted.
            lastText_.Assign("");
            PushError(CSTRING(ZC_SRC_PRIV), CSTRING("CallAndListen"), CSTRING(ZC_TXT_INVALID_BLOCK));
            return -2;
        }
        // lastRc_ is kept even when the opcode does not match, and the server's code is taken as a
        // signed number.
        lastRc_ = int32_t(rc);
        // A notify reply gives ZDB_RC_NOTIFY whatever opcode it carries.
        if (kind == zproto::kGroupNotify) return ZDB_RC_NOTIFY;
        // A reply to a different request gives -2, and CallAndListen then marks the session
        // broken.
        return replyOpcode == opcode ? lastRc_ : -2;
    }
    lastText_.Assign("");
    return -2;
}

int32_t CZDB::RefuseItemTooLong() {
    // With lastRc_ and lastText_ set here, Message answers for this code from the stored text
    // without asking the server.
    lastRc_ = ZDB_RC_ITEM_TOO_LONG;
    lastText_.Assign(ZC_TXT_ITEM_TOO_LONG);
    return ZDB_RC_ITEM_TOO_LONG;
}

int32_t CZDB::CallAndListen(uint8_t group, uint16_t opcode, CPACKET& packet, bool flushDeferred) {
    int32_t rc = broken_ ? -2 : 1;
    if (rc & 1) {
        if (!notifyCallback_) {
            // A null callback is put back to the default before anything is sent.
            notifyCallback_ = DefaultNotify;
            notifyContext_ = this;
        }
        if (packet.ItemTooLong()) {
            // Refused before anything is sent: the session stays in step with the server.
            packet.Clear();
            return RefuseItemTooLong();
        }
        // One deadline for the whole exchange: a peer that spreads its reply over many small pieces
        // cannot hold the caller longer than the time-out. While the session starts, the time-out counts
        // from the connect, which it bounded too.
        transport_->SetDeadline(exchangeTimeout_, startBeganMs_);
        // Queued deferred requests go out first, in queue order, before this request. If any of
        // them fails, this request is not sent.
        if (flushDeferred && FlushDeferred() < 0) {
            rc = -2;
        } else {
            rc = BuildHeader(packet, group, opcode);
            bool sent = false;
            if (rc >= 0) {
                transport_->Send(packet);
                // Success of the send is judged only by the transport's Status after Send.
                sent = transport_->Status() != 0;
            }
            if (!sent) {
                PushError(CSTRING(ZC_SRC_PRIV), CSTRING("CallAndListen"), CSTRING(ZC_TXT_WRITE_FAILED));
                rc = -2;
            } else {
                // The reply is read into the same packet, which replaces the request.
                transport_->Receive(packet);
                if (!transport_->Status()) {
                    PushError(CSTRING(ZC_SRC_PRIV), CSTRING("CallAndListen"), CSTRING(ZC_TXT_READ_FAILED));
                    rc = -2;
                } else {
                    rc = ParseReply(packet, opcode);
                }
            }
        }
        // The deadline is cleared on every path once it has been set. The early refusal above
        // returns before any deadline is set.
        transport_->SetDeadline(-1);
    }
    // Any negative result breaks the session, whether it was made locally or is a negative code
    // from the server. Even codes of 0 or more are failures that leave the session usable.
    if (rc < 0) broken_ = 1;
    return rc;
}

int32_t CZDB::CallDeferred(uint8_t group, uint16_t opcode, CPACKET& packet) {
    if (broken_) return -2;
    // CallDeferred is not gated by busy_; only a broken session or an over-long item stops it.
    if (packet.ItemTooLong()) return RefuseItemTooLong();
    int32_t rc = BuildHeader(packet, group, opcode);
    if (!(rc & 1)) return rc;
    // The queue owns this copy until DropDeferred deletes it. The caller's packet keeps the header
    // that was prepended to it.
    auto* copy = new CPACKET(packet);
    try {
        deferredCalls_.append(copy);
    } catch (...) {
        delete copy;
        throw;
    }
    return rc;
}

void CZDB::DropDeferred(size_t count) {
    // Deletes the first count queued requests; the later ones stay queued.
    for (size_t i = 0; i < count && deferredCalls_.count() > 0; ++i) {
        // Removing index 0 each time takes requests from the front, in the order they were queued.
        delete static_cast<CPACKET*>(deferredCalls_.get(0));
        deferredCalls_.removeAt(0);
    }
}

int32_t CZDB::FlushDeferred() {
    if (broken_) return -2;
    for (int i = 0; i < deferredCalls_.count() && !broken_; ++i) {
        // Sending a copy leaves the queued packet as it was built, because the reply is read into
        // the copy.
        CPACKET copy(*static_cast<CPACKET*>(deferredCalls_.get(i)));
        transport_->Send(copy);
        if (!transport_->Status()) {
            PushError(CSTRING(ZC_SRC_PRIV), CSTRING("CallAndListen"), CSTRING(ZC_TXT_WRITE_FAILED));
            broken_ = 1;
        } else {
            // The server's answer to a deferred request is never examined.
            transport_->Receive(copy);
            if (!transport_->Status()) {
                PushError(CSTRING(ZC_SRC_PRIV), CSTRING("CallAndListen"), CSTRING(ZC_TXT_READ_FAILED));
                broken_ = 1;
            }
        }
        if (broken_) {
            // Requests up to and including the failed one are deleted; later ones stay queued.
            // Since broken_ is set, they are not sent again, and the destructor frees them.
            DropDeferred(size_t(i) + 1);
            return -2;
        }
    }
    // Every request got its reply, so the whole queue is emptied.
    DropDeferred(size_t(deferredCalls_.count()));
    return 1;
}

// ------------------------------------------------------------------------------------- start and stop

void CZDB::ClientVersion(CSTRING& out) const {
    char text[32];
    // "%.4d" pads the build number to four digits; for example a build of 42 gives "2.0-0042".
    if (oldServer_)
        snprintf(text, sizeof text, "2.0-%.4d", zproto::kVersionBuild);
    else
        snprintf(text, sizeof text, "%d.%d-%.4d", zproto::kVersionMajor, zproto::kVersionMinor,
                 zproto::kVersionBuild);
    out.Assign(text);
}

CPACKET CZDB::ScramblePassword(const CDATA& text) {
    uint8_t block[kZcScrambleBlock];
    ZcScramble(text.Data(), text.Length(), block);
    CPACKET out(block, sizeof block);
    // The scrambled block is wiped from the stack once it has been copied into the packet.
    explicit_bzero(block, sizeof block);
    return out;
}

int32_t CZDB::MapStartResult(int32_t rc, const char* function) {
    CSTRING text;
    int32_t result = rc;
    switch (rc) {
    // Each mapped code pushes a text naming the function. The -4 text joins the client's version
    // with lastText_, the version the server sent back.
    case -12:
        text.Assign("ZAVIvediru: unable to change host user");
        break;
    case -8:
        text.Assign(ZC_TXT_HOST_INIT);
        break;
    case -6:
        text.Assign("Server initialization failed");
        break;
    case -4: {
        CSTRING version;
        ClientVersion(version);
        text.Assign("Client and server versions mismatched (Client/Server) : ");
        text.Append(version);
        text.Append("/");
        text.Append(lastText_);
        break;
    }
    case -2:
        text.Assign(ZC_TXT_COMM_ERROR);
        break;
    // These codes come back unchanged and nothing is pushed here.
    case 16898:
    case 26114:
    case ZDB_RC_ITEM_TOO_LONG:
        // The opening entry point pushes the message text of these codes itself.
        return rc;
    default:
        // Any code not listed becomes -2. It pushes the server's last text, or "Unknown error"
        // when that text is empty.
        text.Assign(lastText_.empty() ? "Unknown error" : lastText_.c_str());
        result = -2;
        break;
    }
    PushError(CSTRING(ZC_SRC_PRIV), CSTRING(function), text);
    return result;
}

int32_t CZDB::StartExchange(uint16_t opcode, const char* function, const CDATA& user, const CDATA& password,
                            uint32_t appCode, uint32_t flags, uint8_t mode, const CDATA& clientInfo) {
    // A -4 on the first attempt is retried once, with the old version text and without the flags.
    // broken_ is cleared because CallAndListen set it for that negative code.
    bool retried = false;
    for (;;) {
        CPACKET msg;
        CSTRING version;
        ClientVersion(version);
        if (opcode == zop::code::StartZarn) {
            // With kStartScrambleUser set, the user name is scrambled like the password; otherwise
            // it is sent as it is.
            if (flags & zproto::kStartScrambleUser)
                msg << static_cast<const CDATA&>(ScramblePassword(user));
            else
                msg << user;
            msg << static_cast<const CDATA&>(ScramblePassword(password));
            msg << appCode << version << clientInfo;
            if (!oldServer_) msg << flags;
        } else {
            msg << mode << version << clientInfo;
        }
        int32_t rc = Admission();
        if (rc & 1) {
            busy_ = 1;
            // Only StartZarn's request carries the scrambled login blocks, so only it is marked
            // sensitive, and only for this one exchange.
            transport_->SetSensitive(opcode == zop::code::StartZarn);
            rc = CallAndListen(zproto::kGroupCall, opcode, msg);
            transport_->SetSensitive(false);
            busy_ = 0;
        }
        if (rc == -4 && !retried) {
            retried = true;
            oldServer_ = 1;
            broken_ = 0;
            continue;
        }
        // BeginZdbs answers 5 (a success) from a server whose text holds "V1.0". That answer is
        // turned into -4, and the pushed text takes the server's version from just after the "V".
        if (opcode == zop::code::BeginZdbs && rc == 5) {
            const char* v = strstr(lastText_.c_str(), "V1.0");
            if (v) {
                CSTRING text("Client and server versions mismatched (Client/Server) : ");
                text.Append(version);
                text.Append("/");
                text.Append(v + 1);
                PushError(CSTRING(ZC_SRC_PRIV), CSTRING(function), text);
                return -4;
            }
        }
        if (IsOk(rc)) {
            // After a successful start, no symbol from before it is answered from the cache.
            ClearSymbolCache();
            return rc;
        }
        return MapStartResult(rc, function);
    }
}

int32_t CZDB::StartZarn(const CDATA& user, const CDATA& password, uint32_t appCode, uint32_t flags,
                        const CDATA& clientInfo) {
    return StartExchange(zop::code::StartZarn, "StartZarn", user, password, appCode, flags, 0, clientInfo);
}

int32_t CZDB::BeginZdbs(uint8_t mode, const CDATA& clientInfo) {
    CSTRING none;
    return StartExchange(zop::code::BeginZdbs, "BeginZdbs", none, none, 0, 0, mode, clientInfo);
}

int32_t CZDB::StopExchange(uint16_t opcode, const char* function) {
    // A session that was already broken pushes no further communication error, so the earlier
    // cause stays on top of the stack.
    const bool wasBroken = broken_ != 0;
    CPACKET msg;
    // The logoff byte is the whole request body.
    msg << uint8_t(logoff_);
    int32_t rc = Exchange(opcode, msg);
    if (!(rc & 1) && errorStack_ && !wasBroken)
        PushError(CSTRING(ZC_SRC_PRIV), CSTRING(function), CSTRING(ZC_TXT_COMM_ERROR));
    // The session counts as disconnected whatever the result, so the destructor does not send the
    // stop again.
    connected_ = 0;
    return rc;
}

int32_t CZDB::StopZarn() {
    return StopExchange(zop::code::StopZarn, "StopZarn");
}

int32_t CZDB::EndZdbs() {
    return StopExchange(zop::code::EndZdbs, "EndZdbs");
}
