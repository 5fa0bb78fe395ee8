// Zop.cpp - the engine of the operation table: the call pattern every kernel operation follows, each
// label's variant of it written once, the item readers and writers, and the C adapters' copy rules.
#include "Zop.h"

#include "Cerrstack.h"
#include "Zopinfo.h"
#include "Zoprows.h"
#include "Ctransport.h"
#include "Zctrace.h"
#include "zprotocol.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

static_assert(ZDB_RC_BREAK_QUERY == zproto::kRcBreakQuery, "the break query's code is the server's");

namespace {

// Texts of the operations that have their own for a negative code.
const char kTxtLoggedIn[] = "User already logged in";
const char kTxtStartFailed[] = "ZAVIvediru: execution of ZudStartZAVIvediru failed";
const char kTxtOutOfMemory[] = "ZARNclient: out of memory";

} // namespace

namespace zop {

// The session's state the engine works on.
struct Access {
    static uint32_t& Busy(CZDB& s) { return s.busy_; }
    static bool Broken(const CZDB& s) { return s.broken_ != 0; }
    static void SetBroken(CZDB& s) { s.broken_ = 1; }
    static CPACKET& KeptPacket(CZDB& s, uint16_t opcode) {
        return opcode == zop::code::XUseSearchForm ? s.searchFormLines_ : s.controlItems_;
    }
    static void*& KeptArray(CZDB& s, uint16_t opcode) {
        return opcode == zop::code::GetFieldInfo ? s.fieldInfo_ : s.windowHits_;
    }
    static void SetSensitive(CZDB& s, bool on) {
        if (s.transport_) s.transport_->SetSensitive(on);
    }
    static void SetBreakCallback(CZDB& s, ZdbBreakCallback callback) { s.breakCallback_ = callback; }
    // The notification callback's answer (null when it gave none).
    static char* Notify(CZDB& s, const char* xml, uint32_t length) {
        char* answer = nullptr;
        if (s.notifyCallback_) s.notifyCallback_(s.notifyContext_, xml, length, &answer);
        return answer;
    }
};

namespace {

void Push(CZDB& s, const Op& op, const char* text) {
    s.PushError(CSTRING(op.tag), CSTRING(op.entry), CSTRING(text));
}

// Answers the server's break queries until it sends its final reply. The busy flag stays set throughout.
// There is no break key to reset on this platform: without a break callback every query is answered 1.
int32_t BreakLoop(CZDB& s, const Op& op, CPACKET& msg, int32_t rc) {
    while (rc == ZDB_RC_BREAK_QUERY) {
        uint16_t query = 0;
        msg >> query;
        msg.Clear();
        msg << uint16_t(s.CheckBreak(int16_t(query)));
        rc = s.CallAndListen(zproto::kGroupCall, op.opcode, msg, false);
    }
    return rc;
}

// Answers the server's notifications until it sends its final reply: the callback's answer, or the
// default one, goes back in group 'N' and its block is freed.
int32_t NotifyLoop(CZDB& s, const Op& op, CPACKET& msg, int32_t rc) {
    while (rc == ZDB_RC_NOTIFY) {
        CLSTRING note;
        msg >> note;
        // The notification is handed over with one NUL after its counted bytes.
        std::vector<char> xml(note.Length() + 1, '\0');
        if (note.Length()) std::memcpy(xml.data(), note.Data(), note.Length());
        char* answer = Access::Notify(s, xml.data(), uint32_t(note.Length()));
        if (!answer) CZDB::DefaultNotify(&s, xml.data(), uint32_t(note.Length()), &answer);
        msg.Clear();
        CLSTRING reply;
        if (answer) {
            reply.Assign(answer, uint32_t(std::strlen(answer)));
            free(answer);
        }
        msg << reply;
        rc = s.CallAndListen(zproto::kGroupNotify, op.opcode, msg, false);
    }
    return rc;
}

int32_t RunDeferred(CZDB& s, const Op& op, FnRef<void(Request&)> put, FnRef<void(Reply&)> get) {
    int32_t rc = -2;
    if (!Access::Broken(s)) {
        CPACKET msg;
        Request q(msg);
        put(q);
        rc = s.CallDeferred(zproto::kGroupCall, op.opcode, msg);
        if (s.IsOk(rc)) {
            CPACKET none;
            Reply r(s, op, none);
            get(r);
        }
    }
    if (s.IsFatal(rc)) Push(s, op, ErrorText(op, rc));
    return rc;
}

int32_t RunKeptReply(CZDB& s, const Op& op, FnRef<void(Request&)> put, FnRef<void(Reply&)> get) {
    int32_t rc = s.Admission();
    if (!s.IsOk(rc)) return rc;
    CPACKET& kept = Access::KeptPacket(s, op.opcode);
    if (kept.Length() == 0) {
        kept.Clear();
        Request q(kept);
        put(q);
        if (kept.ItemTooLong()) {
            kept.Clear();
            return s.RefuseItemTooLong();
        }
        uint32_t& busy = Access::Busy(s);
        busy = 1;
        rc = s.CallAndListen(zproto::kGroupCall, op.opcode, kept);
        busy = 0;
        if (s.IsFatal(rc)) Push(s, op, ErrorText(op, rc));
        if (!s.IsOk(rc)) {
            // Nothing of a failed reply may be handed out by a later call.
            kept.Clear();
            return rc;
        }
    }
    Reply r(s, op, kept);
    get(r);
    if (r.ListEnded()) {
        kept.Clear();
        rc = 0;
    }
    return rc;
}

} // namespace

Op OpOf(uint16_t opcode) {
    const Info* row = Find(opcode);
    return row ? Op{row->opcode, row->entry, row->tag, row->labels} : Op{opcode, "?", "", 0};
}

const char* ErrorText(const Op& op, int32_t rc) {
    if (op.labels & ZL_OWN_TEXTS) {
        if ((op.opcode == code::CheckUser || op.opcode == code::XStartup) && rc == -16) return kTxtLoggedIn;
        if ((op.opcode == code::CheckUser || op.opcode == code::XStartup) && rc == -14)
            return kTxtStartFailed;
        if (op.opcode == code::XmlInit && rc == -8) return ZC_TXT_HOST_INIT;
    }
    return ZC_TXT_COMM_ERROR;
}

int32_t Run(CZDB& s, const Op& op, FnRef<void(Request&)> put, FnRef<void(Reply&)> get) {
    const uint32_t labels = op.labels;
    if (labels & ZL_DEFERRED) return RunDeferred(s, op, put, get);
    if (labels & ZL_KEPT_REPLY) return RunKeptReply(s, op, put, get);
    // A checked array is looked at only on a working session.
    if ((labels & ZL_CHECKED_ARRAY) && Access::Broken(s)) return -2;

    CPACKET msg;
    // Room for the frame's length and the header in front of the request, so that neither moves it.
    msg.ReserveFront(7, 256);
    Request q(msg);
    put(q);
    if ((labels & ZL_LOCAL_HOOK) && q.FirstText() && s.LocalCommand(*q.FirstText())) {
        // Handled here: nothing is sent, the out-values are those of an empty reply.
        CPACKET none;
        Reply r(s, op, none);
        get(r);
        return 0;
    }
    if (q.Refused()) return 0;

    int32_t rc = s.Admission();
    bool sent = false;
    if (rc & 1) {
        if (msg.ItemTooLong()) {
            rc = s.RefuseItemTooLong();
        } else {
            uint32_t& busy = Access::Busy(s);
            busy = 1;
            if (q.Sensitive()) Access::SetSensitive(s, true);
            rc = s.CallAndListen(zproto::kGroupCall, op.opcode, msg);
            sent = true;
            if (labels & ZL_BREAK_LOOP) rc = BreakLoop(s, op, msg, rc);
            if (labels & ZL_NOTIFY_LOOP) rc = NotifyLoop(s, op, msg, rc);
            if (q.Sensitive()) Access::SetSensitive(s, false);
            busy = 0;
        }
    }
    if ((labels & ZL_CACHE_CLEAR) && sent) s.ClearSymbolCache();

    if ((labels & ZL_VERSION) && rc >= 0) {
        const size_t needed = (labels >> 24) & 0xFF;
        if (!sent || msg.Length() < needed) {
            Push(s, op, ZC_TXT_INVALID_BLOCK);
            return -2;
        }
    }

    // Which reply is read: the one that came, an empty one, or none.
    const bool ok = s.IsOk(rc);
    const bool replied = sent && rc != -2;
    CPACKET none;
    CPACKET* reply = nullptr;
    if (labels & ZL_ANY_RC)
        reply = replied ? &msg : &none;
    else if (labels & ZL_NONFATAL)
        reply = rc < 0 ? nullptr : sent ? &msg : (labels & ZL_BUSY_ZEROES) ? &none : nullptr;
    else if (labels & ZL_READ_1_OR_3)
        reply = sent && (rc == 1 || rc == 3) ? &msg : nullptr;
    else
        reply = ok ? &msg : nullptr;
    if (reply) {
        Reply r(s, op, *reply);
        get(r);
        if (reply->ItemOverrun()) {
            // An item longer than what is left of its frame: the reply is not what the server meant, and
            // the stream it came on cannot be trusted to be in step any more.
            Access::SetBroken(s);
            Push(s, op, ZC_TXT_INVALID_BLOCK);
            return -2;
        }
        if (r.Broken()) {
            Push(s, op, ZC_TXT_INVALID_BLOCK);
            return -2;
        }
    }

    if (s.IsFatal(rc) && !((labels & ZL_GATE_SILENT) && !sent)) Push(s, op, ErrorText(op, rc));
    return rc;
}

// --------------------------------------------------------------------------------------------- items

void Request::Str(const CDATA& value) {
    if (!firstText_) firstText_ = &value;
    p_ << value;
}

void Request::Pwd(const CDATA& password) {
    sensitive_ = true;
    p_ << static_cast<const CDATA&>(CZDB::ScramblePassword(password));
}

// A long item written straight into the request: its length, then its bytes, with no item of its own
// made (and wiped) on the way.
void Request::Long(const CDATA& value) {
    const size_t n = value.Length();
    if (n > size_t(INT32_MAX)) throw std::length_error("long item too long");
    p_ << uint32_t(n);
    p_.AppendBytes(value.Data(), n);
}

void Request::LongText(const CSTRING& text) {
    const size_t n = text.Length();
    if (n > size_t(INT32_MAX) - 1) throw std::length_error("long item too long");
    static const uint8_t zero = 0;
    p_ << uint32_t(n + 1);
    p_.AppendBytes(text.Data(), n);
    p_.AppendBytes(&zero, 1);
}

void Request::Checked(const uint32_t* values, int count) {
    // The address is all that can be checked here: a null array refuses the call.
    if (!values) {
        refused_ = true;
        return;
    }
    for (int i = 0; i < count; ++i)
        p_ << values[i];
}

void Reply::U8(uint8_t* value) {
    uint8_t v = 0;
    if (!stopped_) p_ >> v;
    if (value && !stopped_) *value = v;
}

void Reply::U16(uint16_t* value) {
    uint16_t v = 0;
    if (!stopped_) p_ >> v;
    if (value && !stopped_) *value = v;
}

void Reply::U32(uint32_t* value) {
    uint32_t v = 0;
    if (!stopped_) p_ >> v;
    if (value && !stopped_) *value = v;
}

void Reply::Str(CDATA& value) {
    if (!stopped_) p_ >> value;
}

void Reply::Long(CLSTRING& value) {
    if (!stopped_) p_ >> value;
}

void Reply::LongText(CSTRING& text) {
    if (stopped_) return;
    // Taken where it stands in the reply, without an item of its own on the way.
    const char* bytes = nullptr;
    const size_t n = p_.ReadLongInPlace(&bytes);
    text = CSTRING(bytes, n);
}

void Reply::Array(uint32_t* count, const uint32_t** array, int width) {
    if (stopped_) return;
    uint32_t n = 0;
    p_ >> n;
    if (count) *count = n;
    void*& kept = Access::KeptArray(s_, op_.opcode);
    free(kept);
    kept = nullptr;
    // The count is signed; its entries must be in the reply before anything is allocated for them.
    const int64_t entries = int32_t(n);
    const uint64_t bytes = entries < 0 ? 0 : uint64_t(entries) * 4u * uint64_t(width);
    bool unbacked = entries >= 0 && bytes > p_.Length();
    if (entries >= 0 && !unbacked) kept = malloc(bytes ? size_t(bytes) : 1);
    if (!kept) {
        if (unbacked && count) *count = 0;
        if (op_.opcode == zop::code::GetFieldInfo) {
            s_.PushError(CSTRING(ZC_SRC_INT), CSTRING(op_.entry), CSTRING(kTxtOutOfMemory));
            if (array) *array = nullptr;
            stopped_ = true;
        }
        return;
    }
    auto* values = static_cast<uint32_t*>(kept);
    for (uint64_t i = 0; i < uint64_t(entries) * uint64_t(width); ++i)
        p_ >> values[i];
    if (array) *array = values;
}

void Reply::List(CSTRING& item) {
    if (stopped_) return;
    p_ >> item;
    listEnded_ = item.empty();
}

void Reply::Capped(CPACKET& value, uint16_t capacity) {
    if (stopped_) return;
    p_ >> value;
    const int32_t room = int16_t(capacity);
    if (room >= 1 && value.Length() > size_t(room)) {
        value.Clear();
        broken_ = true;
    }
}

void Reply::Cleared(uint32_t* value) {
    if (value) *value = 0;
}

void Reply::Comforter(ZdbBreakCallback callback) {
    Access::SetBreakCallback(s_, callback);
}

// ------------------------------------------------------------------------------------------ C functions

int32_t CallEntry(HZDB session, FnRef<int32_t(CZDB&)> body) {
    const bool valid = ZcSessionIsLive(session);
    TraceHandleCheck(session, valid);
    if (!valid) return 0;
    try {
        return body(*session);
    } catch (...) {
        return -2;
    }
}

void SizedOut::Finish(int32_t) const {
    if (buffer && size > 0) v.CopyTo(buffer, size_t(size));
}

SizedIO::SizedIO(char* b, int16_t s) : SizedOut(b, s) {
    if (b && s > 0) v = CSTRING(b, size_t(s));
}

void PlainOut::Finish(int32_t rc) const {
    if (!(rc & 1)) return;
    if (buffer) std::memcpy(buffer, v.c_str(), v.Length() + 1);
    if (length) *length = uint32_t(v.Length());
}

void PlainOutN::Finish(int32_t rc) const {
    if (!(rc & 1)) return;
    size_t copied = 0;
    if (buffer && size > 0) copied = v.CopyTo(buffer, size_t(size));
    if (length) *length = uint32_t(copied);
}

void LengthOut::Finish(int32_t rc) const {
    if (!(rc & 1) || !length) return;
    size_t copied = 0;
    if (buffer && *length > 0) copied = v.CopyTo(buffer, size_t(*length));
    *length = int32_t(copied);
}

void BytesOut16::Finish(int32_t) const {
    if (!size) return;
    size_t copied = 0;
    if (buffer && *size > 0) copied = v.CopyTo(buffer, size_t(*size));
    *size = int16_t(copied);
}

void BytesOut32::Finish(int32_t rc) const {
    if (!(rc & 1) || !size) return;
    size_t copied = 0;
    if (buffer && *size > 0) copied = v.CopyTo(buffer, size_t(*size));
    *size = int32_t(copied);
}

} // namespace zop
