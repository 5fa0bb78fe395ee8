// zdbsproto.cpp - decoding requests and encoding replies for one connection.
//
// Every operation reads its request items in the order the session layer writes them and answers with
// exactly the reply items the session layer reads. Refusals are even codes with a text (never negative
// ones, which would break the client's session); operations this server does not carry out answer
// "Operation not supported". Passwords never leave this file except to the kernel's login check, and
// every copy is wiped after use.
#include "zdbsproto.h"

#include "ZfxLogger.h"
#include "ZfxTurnBudget.h"
#include "Zopinfo.h"
#include "zdbsframe.h"
#include "zdbsrtl64.h"
#include "zdbsthrottle.h"
#include "Zoprows.h"
#include "zprotocol.h"
#include "zscramble.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

static_assert(ZDBS_E_LENGTH == ZDB_E_LENGTH && ZDBS_E_NAME_LONG == ZDB_E_NAME_LONG &&
                  ZDBS_E_NAME == ZDB_E_NAME && ZDBS_E_NO_SESSION == ZDB_E_NO_SESSION &&
                  ZDBS_E_SESSION_OPEN == ZDB_E_SESSION_OPEN && ZDBS_NOT_SUPPORTED == ZDB_E_NOT_IMPLEMENTED &&
                  ZDBS_E_NOMEM == ZDB_E_NOMEM && ZDBS_E_INTERNAL == ZDB_E_INTERNAL &&
                  ZDBS_E_LOGIN == ZDB_E_LOGIN && ZDBS_TOO_MANY == ZDB_E_TOO_MANY_SESSIONS,
              "the server's codes are the kernel's");

namespace {

constexpr size_t kMaxUserName = ZDB_MAX_USER_NAME;
// The export that takes input data over; every other export reads none, so none is handed to it.
const char kTakesData[] = "sqlsetobject";
// Room above a reply's data for the rest of the reply items.
constexpr size_t kReplyOverhead = 4096;
static_assert(ZDB_MAX_EXPORT_REPLY <= zproto::kMaxFrame - kReplyOverhead);
// Room the request text of an extension call leaves at least: the export may write the kind of its reply
// over it.
constexpr size_t kTextRoom = 16;

bool VersionAccepted(const std::string& version) {
    return std::strncmp(version.c_str(), "2.", 2) == 0;
}

// The row of one of the session's own operations, whose requests are read by it as the packet's readers
// read (ZdbsReadRequest).
const zop::Info& OwnRow(uint16_t opcode) {
    return *zop::Find(opcode);
}

} // namespace

bool ZdbsFrameTotalOk(uint32_t total) {
    return total > 4 && total <= zproto::kMaxFrame;
}

CPACKET ZdbsReply(uint16_t opcode, int32_t rc, const std::string& text, const CPACKET* out) {
    CPACKET reply;
    reply << uint8_t(zproto::kGroupCall) << opcode << uint32_t(rc);
    const size_t n = text.size() < ZC_STR_ITEM_MAX ? text.size() : ZC_STR_ITEM_MAX;
    reply << uint16_t(n);
    reply.AppendBytes(text.data(), n);
    if (out) reply.Append(*out);
    return reply;
}

std::string ZdbsLogSafe(const std::string& text, size_t max) {
    std::string out;
    size_t taken = 0;
    for (unsigned char c : text) {
        if (taken++ >= max) {
            out += "...";
            break;
        }
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

namespace {
// Names of sessions in the replies' budget, never 0 and never used twice.
std::atomic<uint64_t> gTurns{0};
} // namespace

ZdbsSession::ZdbsSession(ZdbsBackend& backend, IZfxLogger* log, std::string peer, bool refuseAll)
    : backend_(backend), log_(log), peer_(std::move(peer)), refuseAll_(refuseAll), turn_(++gTurns) {}

ZdbsSession::~ZdbsSession() {
    End();
}

void ZdbsSession::End() {
    ReplySent();
    if (replies_) replies_->Leave(turn_);
    if (!loggedIn_) return;
    backend_.Logoff(0);
    loggedIn_ = false;
    if (log_)
        log_->info("zdbsd", "session of user '%s' from %s ended without logoff", ZdbsLogSafe(user_).c_str(),
                   peer_.c_str());
}

std::string ZdbsSession::KernelText(int32_t code) {
    if (code == ZDBS_NOT_SUPPORTED) return ZDBS_TXT_NOT_SUPPORTED;
    std::string text;
    backend_.Message(code, text);
    return text;
}

CPACKET ZdbsSession::Refusal(uint16_t opcode, int32_t rc, const char* text) {
    return ZdbsReply(opcode, rc, text);
}

CPACKET ZdbsSession::Handle(const void* payload, size_t length, bool& close) {
    ZdbsFrame frame;
    if (payload && length && !frame.Assign(payload, length)) throw std::bad_alloc();
    return Handle(frame, close);
}

CPACKET ZdbsSession::Handle(ZdbsFrame& frame, bool& close) {
    close = false;
    const size_t length = frame.Size();
    if (length == 0) {
        close = true;
        return CPACKET();
    }
    const uint8_t* bytes = frame.Data();
    if (length == 1 && bytes[0] == zproto::kPing) {
        // Liveness ping: a 7-byte frame whose fifth byte is 'P'.
        CPACKET pong;
        pong << uint8_t(zproto::kPing) << uint16_t(1);
        return pong;
    }
    // The request is read where it lies; the frame stays reachable for the items taken from it in place.
    struct Current {
        ZdbsFrame*& slot;
        ~Current() { slot = nullptr; }
    } current{frame_};
    frame_ = &frame;
    CPACKET req = CPACKET::Borrow(bytes, length);
    uint8_t group = 0;
    uint16_t opcode = 0;
    req >> group;
    if (length < 3 || (group != zproto::kGroupCall && group != zproto::kGroupNotify)) {
        if (log_) log_->warning("zdbsd", 0, "malformed request from %s: connection closed", peer_.c_str());
        close = true;
        return CPACKET();
    }
    req >> opcode;
    if (group == zproto::kGroupNotify) {
        // This server sends no notifications, so there is nothing an answer could belong to.
        return Refusal(opcode, ZDBS_NOT_SUPPORTED, ZDBS_TXT_NOT_SUPPORTED);
    }
    switch (opcode) {
    case zop::code::StartZarn:
        return StartZarn(req);
    case zop::code::BeginZdbs:
        return BeginZdbs(req);
    case zop::code::StopZarn:
    case zop::code::EndZdbs:
        return Stop(opcode, req);
    case zop::code::Message:
        return MessageOp(req);
    case zop::code::LoadZUD:
        return LoadZud(req);
    case zop::code::Export:
        return Export(req);
    case zop::code::XVersion:
        return XVersion();
    case zop::code::Version:
        return VersionOp();
    default:
        return Generic(opcode, req);
    }
}

CPACKET ZdbsSession::StartZarn(CPACKET& req) {
    ZdbsCall call(OwnRow(zop::code::StartZarn));
    ZdbsReadRequest(req, call);
    const ZdbsIn<zop::row::StartZarn> item(call);
    const std::string& userItem = item.Text<"user">();
    // The password's block as it came; the call wipes it.
    const std::string& passwordItem = item.Text<"password">();
    const uint32_t appCode = item.Number<"appCode">();
    const std::string& version = item.Text<"version">();
    // The old form of the request carries no flags: they read as 0.
    const uint32_t flags = item.Number<"flags">();

    if (!VersionAccepted(version))
        return Refusal(zop::code::StartZarn, ZDBS_VERSION_MISMATCH, ZDBS_PROTOCOL_VERSION);
    if (refuseAll_) {
        if (log_)
            log_->warning("zdbsd", ZDBS_TOO_MANY, "login from %s refused: too many sessions", peer_.c_str());
        return Refusal(zop::code::StartZarn, ZDBS_TOO_MANY, ZDBS_TXT_TOO_MANY);
    }
    if (loggedIn_ || begun_) return Refusal(zop::code::StartZarn, ZDBS_E_SESSION_OPEN, ZDBS_TXT_SESSION_OPEN);

    char user[kMaxUserName + 2] = "";
    char password[kZcScrambleMaxText + 1] = "";
    // The name as the client gave it, for the log (escaped and cut to the field's width there).
    std::string given;
    // A block that does not carry its text whole (a longer password, cut to 32 characters and its length
    // taken modulo 256) matches no stored password: it is refused like a wrong one, without a check.
    bool wellFormed = passwordItem.size() == kZcScrambleBlock &&
                      ZcScrambleWhole(reinterpret_cast<const uint8_t*>(passwordItem.data()));
    if (wellFormed) ZcUnscramble(reinterpret_cast<const uint8_t*>(passwordItem.data()), password);
    if (flags & zproto::kStartScrambleUser) {
        char plain[kZcScrambleMaxText + 1] = "";
        wellFormed = wellFormed && userItem.size() == kZcScrambleBlock &&
                     ZcScrambleWhole(reinterpret_cast<const uint8_t*>(userItem.data()));
        if (userItem.size() == kZcScrambleBlock) {
            ZcUnscramble(reinterpret_cast<const uint8_t*>(userItem.data()), plain);
            given = plain;
        }
        if (wellFormed) snprintf(user, sizeof user, "%s", plain);
        explicit_bzero(plain, sizeof plain);
    } else {
        given.assign(userItem.data(),
                     userItem.size() < kMaxUserName + 1 ? userItem.size() : kMaxUserName + 1);
        // A name with a NUL inside, or longer than any user name, cannot be a user.
        wellFormed = wellFormed && userItem.size() <= kMaxUserName &&
                     std::memchr(userItem.data(), 0, userItem.size()) == nullptr;
        if (wellFormed) std::memcpy(user, userItem.data(), userItem.size());
    }
    int32_t rc = wellFormed ? backend_.Login(user, password, appCode, flags) : ZDBS_E_LOGIN;
    explicit_bzero(password, sizeof password);
    user_ = user;
    if (rc & 1) {
        loggedIn_ = true;
        const uint64_t before = logins_ ? logins_->Succeeded(peer_) : 0;
        if (log_ && before)
            log_->info("zdbsd",
                       "user '%s' logged in from %s (application %u) after %llu refused login(s) "
                       "from its address",
                       ZdbsLogSafe(user_).c_str(), peer_.c_str(), appCode,
                       static_cast<unsigned long long>(before));
        else if (log_)
            log_->info("zdbsd", "user '%s' logged in from %s (application %u)", ZdbsLogSafe(user_).c_str(),
                       peer_.c_str(), appCode);
        return ZdbsReply(zop::code::StartZarn, rc, "");
    }
    // A refusal is an even code with its text: a negative code would break the client's session.
    if (rc < 0) rc = ZDBS_E_INTERNAL;
    if (rc == ZDBS_E_LOGIN) ++loginFailures_;
    if (rc == ZDBS_E_LOGIN && logins_)
        logins_->Refused(peer_, ZdbsLogSafe(given, kMaxUserName));
    else if (log_)
        log_->warning("zdbsd", rc, "login of user '%s' from %s refused",
                      ZdbsLogSafe(given, kMaxUserName).c_str(), peer_.c_str());
    std::string text = rc == ZDBS_E_LOGIN ? std::string(ZDBS_TXT_LOGIN) : KernelText(rc);
    return ZdbsReply(zop::code::StartZarn, rc, text);
}

void ZdbsSession::ReplySent() {
    if (replies_ && repliesHeld_) {
        replies_->Give(turn_, int64_t(repliesHeld_));
        replies_->End(turn_, false);
    }
    repliesHeld_ = 0;
    if (smallReplies_ && smallHeld_) smallReplies_->Release(smallHeld_);
    smallHeld_ = 0;
}

CPACKET ZdbsSession::RefuseFull() {
    if (loggedIn_) {
        backend_.Logoff(0);
        loggedIn_ = false;
    }
    return Refusal(zop::code::StartZarn, ZDBS_TOO_MANY, ZDBS_TXT_TOO_MANY);
}

CPACKET ZdbsSession::BeginZdbs(CPACKET& req) {
    ZdbsCall call(OwnRow(zop::code::BeginZdbs));
    ZdbsReadRequest(req, call);
    const ZdbsIn<zop::row::BeginZdbs> item(call);
    if (!VersionAccepted(item.Text<"version">()))
        return Refusal(zop::code::BeginZdbs, ZDBS_VERSION_MISMATCH, ZDBS_PROTOCOL_VERSION);
    if (refuseAll_) return Refusal(zop::code::BeginZdbs, ZDBS_TOO_MANY, ZDBS_TXT_TOO_MANY);
    if (loggedIn_ || begun_) return Refusal(zop::code::BeginZdbs, ZDBS_E_SESSION_OPEN, ZDBS_TXT_SESSION_OPEN);
    // A session without a user holds no kernel session: it may ask for texts and versions only.
    begun_ = true;
    return ZdbsReply(zop::code::BeginZdbs, 1, "");
}

CPACKET ZdbsSession::Stop(uint16_t opcode, CPACKET& req) {
    // StopZarn and EndZdbs: the logoff flag alone.
    ZdbsCall call(OwnRow(opcode));
    ZdbsReadRequest(req, call);
    const uint8_t logoff = uint8_t(ZdbsIn<zop::row::StopZarn>(call).Number<"logoff">());
    static_assert(zop::Slot(zop::row::EndZdbs::request, "logoff") ==
                  zop::Slot(zop::row::StopZarn::request, "logoff"));
    if (loggedIn_) {
        backend_.Logoff(logoff);
        loggedIn_ = false;
        if (log_)
            log_->info("zdbsd", "user '%s' from %s logged off", ZdbsLogSafe(user_).c_str(), peer_.c_str());
    }
    begun_ = false;
    return ZdbsReply(opcode, 1, "");
}

CPACKET ZdbsSession::MessageOp(CPACKET& req) {
    ZdbsCall call(OwnRow(zop::code::Message));
    ZdbsReadRequest(req, call);
    const uint32_t code = ZdbsIn<zop::row::Message>(call).Number<"code">();
    std::string text = KernelText(int32_t(code));
    if (text.empty()) text = "Unknown error code " + std::to_string(code);
    CPACKET out;
    out << CSTRING(text.c_str());
    return ZdbsReply(zop::code::Message, 1, "", &out);
}

CPACKET ZdbsSession::LoadZud(CPACKET& req) {
    ZdbsCall call(OwnRow(zop::code::LoadZUD));
    ZdbsReadRequest(req, call);
    const std::string& name = ZdbsIn<zop::row::LoadZUD>(call).Text<"name">();
    if (!loggedIn_) return Refusal(zop::code::LoadZUD, ZDBS_E_NO_SESSION, ZDBS_TXT_NO_SESSION);
    uint32_t id = 0;
    int32_t rc = backend_.LoadZud(name.c_str(), &id);
    if (rc & 1) {
        CPACKET out;
        out << id;
        return ZdbsReply(zop::code::LoadZUD, rc, "", &out);
    }
    if (rc < 0) rc = ZDBS_E_INTERNAL;
    return ZdbsReply(zop::code::LoadZUD, rc, KernelText(rc));
}

CPACKET ZdbsSession::Export(CPACKET& req) {
    // Read by its row as the packet's readers read: a short request reads as zeros and empty items. Data
    // and text stay where they arrived.
    ZdbsCall call(OwnRow(zop::code::Export));
    ZdbsReadRequest(req, call);
    const ZdbsIn<zop::row::Export> item(call);
    const uint32_t w1 = item.Number<"word1">(), w2 = item.Number<"word2">(), w3 = item.Number<"word3">();
    // The name up to a NUL, as the extension record holds it.
    const std::string function = item.Text<"function">().c_str();
    const std::string_view data = item.Bytes<"data">(), textItem = item.Bytes<"text">();
    const char* dataBytes = data.data();
    const size_t dataLength = data.size();
    const char* textBytes = textItem.data();
    const size_t textItemLength = textItem.size();
    const uint32_t blockSize = item.Number<"blockSize">(), options = item.Number<"zdb_options">();
    const uint32_t block = item.Number<"block">();

    // The reply of a call that never reached an extension: no data, no text, the code as status.
    auto refuse = [&](int32_t rc, const std::string& message) {
        CPACKET out;
        out << w1 << w2 << w3 << CLSTRING() << CLSTRING(CSTRING("")) << block << uint32_t(rc)
            << CSTRING(message.substr(0, 255).c_str());
        return ZdbsReply(zop::code::Export, rc, message, &out);
    };
    if (!loggedIn_) return refuse(ZDBS_E_NO_SESSION, ZDBS_TXT_NO_SESSION);
    const size_t nameLength = function.size();
    FilterData fd{};
    if (nameLength == 0 || nameLength >= sizeof fd.functionName)
        return refuse(nameLength ? ZDBS_E_NAME_LONG : ZDBS_E_NAME, "Invalid extension function name");
    std::memcpy(fd.functionName, function.data(), nameLength);
    // While the request runs, a turn the session waits for in the replies' budget is kept. A session that
    // waits is refused at once until its turn has come: the reply it would build could not go out.
    // However the request ends (out of memory too), it ends the turn or keeps it, once.
    struct Turn {
        ZfxTurnBudget* replies;
        uint64_t who;
        void End(bool refusedForNow) {
            if (replies) replies->End(who, refusedForNow);
            replies = nullptr;
        }
        ~Turn() { End(false); }
    } turn{replies_, turn_};
    if (replies_) {
        replies_->Begin(turn_);
        if (!replies_->TurnCome(turn_)) {
            turn.End(true);
            return refuse(ZDBS_E_NOMEM, ZDBS_TXT_REPLY_BUDGET);
        }
    }
    // The room of a small reply is taken before the call runs: a call that changes data answers a small
    // reply, which then always goes out, so no answer ever refuses what was done. Without that room the call
    // is refused for now before it runs, and has changed nothing. The room goes back when the call ends,
    // unless its reply goes out in it (then once written, ReplySent).
    struct SmallRoom {
        ZdbsFrameBudget* room;
        size_t held = 0;
        ~SmallRoom() {
            if (room && held) room->Release(held);
        }
    } small{smallReplies_};
    if (smallReplies_) {
        if (!smallReplies_->Reserve(kSmallReply)) {
            turn.End(false);
            if (log_)
                log_->warning("zdbsd", ZDBS_E_NOMEM,
                              "request of %s refused: the room for small replies is used up", peer_.c_str());
            return refuse(ZDBS_E_NOMEM, ZDBS_TXT_REPLY_BUDGET);
        }
        small.held = kSmallReply;
    }
    // An item of the request, writable where it lies in the frame.
    auto inFrame = [&](const char* p) {
        uint8_t* base = frame_->Data();
        return reinterpret_cast<char*>(base + (reinterpret_cast<const uint8_t*>(p) - base));
    };

    // Input data goes only to the export that reads it, and from then on belongs to it: it leaves with
    // the frame's block, moved to the block's start.
    const bool takesData = dataLength > 0 && frame_ && strcasecmp(fd.functionName, kTakesData) == 0;
    // The request text with its NUL, in at least kTextRoom bytes: the export may write the kind of its
    // reply over it. It is used where it lies when its item holds the NUL and room enough (and stays in
    // the frame); otherwise it is copied.
    const size_t textLength = strnlen(textBytes, textItemLength);
    char* textBuffer = nullptr;
    size_t room = 0;
    const bool textInPlace =
        !takesData && frame_ && textLength < textItemLength && textItemLength >= kTextRoom;
    if (textInPlace) {
        textBuffer = inFrame(textBytes);
        room = textItemLength;
    } else {
        room = textLength + 1 < kTextRoom ? kTextRoom : textLength + 1;
        textBuffer = static_cast<char*>(calloc(1, room));
        if (!textBuffer) {
            turn.End(true);
            return refuse(ZDBS_E_NOMEM, "Out of memory");
        }
        std::memcpy(textBuffer, textBytes, textLength);
    }
    char* in = nullptr;
    if (takesData) {
        char* source = inFrame(dataBytes);
        char* start = reinterpret_cast<char*>(frame_->Data());
        std::memmove(start, source, dataLength);
        start[dataLength] = '\0';
        in = reinterpret_cast<char*>(frame_->TakeBlock());
        fd.data = in;
        fd.dataLength = int32_t(dataLength);
    }
    fd.text = textBuffer;
    fd.textLength = int32_t(textLength);
    fd.blockSize = int32_t(blockSize);
    // A remote caller can never make the export read a server file or use a stream pointer.
    fd.zdb_options = options & ~uint32_t(IEOPT_FILE | IEOPT_STREAM);
    fd.block = int32_t(block);

    const int32_t rc = backend_.Export(&fd);

    const bool replied = fd.data != nullptr && fd.data != in && fd.dataLength > 0;
    const size_t replyLength = replied ? size_t(fd.dataLength) : 0;
    size_t replyTextLength = 0;
    if (fd.text == textBuffer)
        replyTextLength = strnlen(textBuffer, room);
    else if (fd.text && fd.textLength > 0)
        replyTextLength = strnlen(fd.text, size_t(fd.textLength));
    const std::string message(fd.message, strnlen(fd.message, 255));

    // A reply on its way out (the engine's block and its copy in the reply) takes its share of the replies'
    // budget until it has been written; one that would pass it is refused, its block freed at once. A
    // reply that fits the small room taken before the call ran goes out in it and is never refused: only
    // a larger one, which no change answers, is weighed against the budget after the call.
    const size_t outgoing = 2 * replyLength;
    const bool inSmallRoom = small.held > 0 && outgoing <= small.held;
    // A reply past the most one frame carries is refused, and so is one whose share alone would pass the
    // replies' budget: asking again could never help. The engine refuses one as soon as it passes that,
    // without building the rest, and the client gets the same refusal.
    const bool tooLarge = replyLength > size_t(ZDB_MAX_EXPORT_REPLY) ||
                          (!inSmallRoom && replies_ && outgoing > size_t(replies_->Limit())) ||
                          (rc == ZDB_E_LENGTH && !replied && message == ZDB_TEXT_REPLY_TOO_LARGE);
    const bool weighed = !tooLarge && !inSmallRoom && replies_ && outgoing;
    const bool overBudget = weighed && !replies_->Take(turn_, 0, int64_t(outgoing));
    if (weighed && !overBudget) repliesHeld_ += outgoing;
    if (inSmallRoom && outgoing && !tooLarge) {
        smallHeld_ = small.held;
        small.held = 0;
    }
    // A reply refused for now, here or by the engine for the rows it was building, keeps the session's
    // turn: asked again, it is served before later replies of its size. Any other answer ends the turn
    // (a reply on its way out ends it once written).
    if (replies_) {
        const bool forNow =
            overBudget || (rc == ZDBS_E_NOMEM && !replied && message == ZDBS_TXT_REPLY_BUDGET);
        if (forNow || !repliesHeld_)
            turn.End(forNow);
        else
            turn.replies = nullptr; // ended once the reply has been written (ReplySent)
    }
    CPACKET reply;
    if (tooLarge) {
        if (log_)
            log_->error("zdbsd", ZDBS_E_LENGTH, "reply of %s too large for one frame or the reply budget",
                        fd.functionName);
        reply = refuse(ZDBS_E_LENGTH, ZDB_TEXT_REPLY_TOO_LARGE);
    } else if (overBudget) {
        if (logins_)
            logins_->Warning(ZDBS_E_NOMEM, "reply of %zu bytes to %s refused: the reply budget is used up",
                             replyLength, peer_.c_str());
        else if (log_)
            log_->warning("zdbsd", ZDBS_E_NOMEM,
                          "reply of %zu bytes to %s refused: the reply budget is used up", replyLength,
                          peer_.c_str());
        reply = refuse(ZDBS_E_NOMEM, ZDBS_TXT_REPLY_BUDGET);
    } else {
        // The out-values are written straight behind the header, the reply data copied once.
        reply = ZdbsReply(zop::code::Export, rc, message);
        reply.Reserve(3 * 4 + 4 + replyLength + 4 + replyTextLength + 1 + 2 * 4 + 2 + message.size());
        reply << w1 << w2 << w3 << uint32_t(replyLength);
        if (replyLength) reply.AppendBytes(fd.data, replyLength);
        // The text travels with its NUL.
        reply << uint32_t(replyTextLength + 1);
        reply.AppendBytes(fd.text, replyTextLength);
        reply << uint8_t(0) << uint32_t(fd.block) << uint32_t(fd.status) << CSTRING(message.c_str());
    }
    if (log_) log_->debug("zdbsd", "%s from %s: status %d", fd.functionName, peer_.c_str(), rc);

    if (fd.data && fd.data != in) free(fd.data);
    if (in && fd.data == in) free(in);
    if (!textInPlace) free(textBuffer);
    return reply;
}

CPACKET ZdbsSession::XVersion() {
    std::string kernel;
    backend_.Version(kernel);
    CPACKET out;
    out << CSTRING(kernel.c_str()) << CSTRING(ZDBS_SERVER_VERSION);
    return ZdbsReply(zop::code::XVersion, 1, "", &out);
}

CPACKET ZdbsSession::VersionOp() {
    std::string kernel;
    int32_t rc = backend_.Version(kernel);
    if (rc < 0) rc = ZDBS_E_INTERNAL;
    CPACKET out;
    out << CSTRING(kernel.c_str());
    return ZdbsReply(zop::code::Version, rc, "", &out);
}

CPACKET ZdbsSession::Generic(uint16_t opcode, CPACKET& req) {
    const zop::Info* op = zop::Find(opcode);
    const ZdbsHandler handler = op ? backend_.Handler(opcode) : nullptr;
    if (!handler) return Refusal(opcode, ZDBS_NOT_SUPPORTED, ZDBS_TXT_NOT_SUPPORTED);
    ZdbsCall call(*op, &breaks_);
    if (!ZdbsDecodeRequest(req, call)) {
        if (log_)
            log_->warning("zdbsd", ZDBS_E_LENGTH, "malformed %s request from %s", op->name, peer_.c_str());
        return Refusal(opcode, ZDBS_E_LENGTH, ZDBS_TXT_MALFORMED);
    }
    if (!loggedIn_) return Refusal(opcode, ZDBS_E_NO_SESSION, ZDBS_TXT_NO_SESSION);
    int32_t rc = handler(call);
    // A refusal is an even code with its text: a negative code would break the client's session.
    if (rc < 0) rc = ZDBS_E_INTERNAL;
    if (rc == ZDBS_E_LOGIN) ++loginFailures_;
    CPACKET out;
    ZdbsEncodeReply(call, out);
    std::string text;
    if (!(rc & 1)) text = call.Text() ? *call.Text() : KernelText(rc);
    return ZdbsReply(opcode, rc, text, &out);
}
