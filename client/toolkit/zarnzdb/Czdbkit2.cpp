// Czdbkit2.cpp - loading an extension module (operation 1003), the message text of a return code (104) and
// the session's information items (818).
#include "Czdb.h"

#include "Zctrace.h"
#include "zprotocol.h"

#include <cstring>

int32_t CZDB::LoadZUD(const CDATA& name, uint32_t* id) {
    CPACKET msg;
    msg << name;
    const int32_t rc = Exchange(zproto::kLoadZud, msg);
    if (IsOk(rc)) {
        uint32_t value = 0;
        msg >> value;
        if (id) *id = value;
    }
    if (IsFatal(rc)) PushError(CSTRING(ZC_SRC_KIT2), CSTRING("LoadZUD"), CSTRING(ZC_TXT_COMM_ERROR));
    return rc;
}

int32_t CZDB::Message(int32_t code, CSTRING& text) {
    if (code >= 0 && code <= 3) {
        text.Assign("");
        return 1;
    }
    // The text of the last reply answers for its own code without asking the server again.
    if (code == lastRc_ && !lastText_.empty()) {
        text = lastText_;
        return 1;
    }
    CPACKET msg;
    const uint32_t magnitude = code < 0 ? 0u - uint32_t(code) : uint32_t(code);
    msg << magnitude;
    const int32_t rc = Exchange(zproto::kMessage, msg);
    if (IsOk(rc)) msg >> text;
    if (IsFatal(rc)) PushError(CSTRING(ZC_SRC_KIT2), CSTRING("Message"), CSTRING(ZC_TXT_COMM_ERROR));
    return rc;
}

int32_t CZDB::SessionInfo(uint32_t item, CSTRING& value, uint32_t* number) {
    CPACKET msg;
    msg << item;
    const int32_t rc = Exchange(zproto::kSessionInfo, msg);
    if (IsOk(rc)) {
        uint32_t n = 0;
        msg >> value >> n;
        if (number) *number = n;
    }
    if (IsFatal(rc)) PushError(CSTRING(ZC_SRC_KIT2), CSTRING("SessionInfo"), CSTRING(ZC_TXT_COMM_ERROR));
    return rc;
}

extern "C" int32_t ZdbSessionInfo(HZDB session, uint32_t item, char* value, uint32_t* number) {
    const bool valid = ZcSessionIsLive(session);
    TraceHandleCheck(session, valid);
    if (!valid) return 0;
    try {
        CSTRING text;
        const int32_t rc = session->SessionInfo(item, text, number);
        // The whole text: the caller's buffer must hold the longest the server sends.
        if ((rc & 1) && value) std::memcpy(value, text.c_str(), text.Length() + 1);
        return rc;
    } catch (...) {
        return -2;
    }
}

extern "C" int32_t ZdbSessionInfoN(HZDB session, uint32_t item, char* value, int32_t size, uint32_t* number) {
    const bool valid = ZcSessionIsLive(session);
    TraceHandleCheck(session, valid);
    if (!valid) return 0;
    try {
        CSTRING text;
        const int32_t rc = session->SessionInfo(item, text, number);
        if ((rc & 1) && value && size > 0) text.CopyTo(value, size_t(size));
        return rc;
    } catch (...) {
        return -2;
    }
}

extern "C" int32_t ZdbLoadZud(HZDB session, const char* name, uint32_t* id) {
    const bool valid = ZcSessionIsLive(session);
    TraceHandleCheck(session, valid);
    if (!valid) return 0;
    try {
        return session->LoadZUD(CSTRING(name), id);
    } catch (...) {
        return -2;
    }
}

extern "C" int32_t ZdbMessage(HZDB session, uint32_t code, char* buffer, int16_t size) {
    static const char kTooMany[] = "Too many sessions, try again later.";
    if (!ZcSessionIsLive(session)) {
        if (code == 26114 && buffer && size > 0) {
            std::memset(buffer, 0, size_t(size));
            CSTRING(kTooMany).CopyTo(buffer, size_t(size));
        }
        return 0;
    }
    try {
        CSTRING text;
        const int32_t rc = session->Message(int32_t(code), text);
        if (buffer && size > 0) text.CopyTo(buffer, size_t(size));
        return rc;
    } catch (...) {
        return -2;
    }
}
