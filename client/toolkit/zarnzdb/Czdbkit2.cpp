// Czdbkit2.cpp - the message text of a return code (Message) and the C function of loading an
// extension module (LoadZUD), whose session method comes from its row.
#include "Zop.h"

#include "Zctrace.h"
#include "Zoprows.h"

#include <cstring>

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
    const uint32_t magnitude = code < 0 ? 0u - uint32_t(code) : uint32_t(code);
    return zop::Run(
        *this, zop::OpOf(zop::code::Message), [&](zop::Request& q) { q.U32(magnitude); },
        [&](zop::Reply& r) { r.Str(text); });
}

extern "C" int32_t ZdbLoadZud(HZDB session, const char* name, uint32_t* id) {
    return zop::CallEntry(session, [&](CZDB& s) { return s.LoadZUD(CSTRING(name), id); });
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
