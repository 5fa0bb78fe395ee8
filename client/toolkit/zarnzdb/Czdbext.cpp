// Czdbext.cpp - the server's version texts (operation 3010).
#include "Czdb.h"

#include "Zctrace.h"
#include "zprotocol.h"

int32_t CZDB::XVersion(CSTRING& text1, CSTRING& text2, CSTRING& clientVersion) {
    ClientVersion(clientVersion);
    CPACKET msg;
    const int32_t rc = Exchange(zproto::kXVersion, msg);
    if (IsFatal(rc)) {
        PushError(CSTRING(ZC_SRC_EXT), CSTRING("XVersion"), CSTRING(ZC_TXT_COMM_ERROR));
        return rc;
    }
    // A refused call read no reply, so it has no out-values either.
    if (rc == ZDB_RC_BUSY || msg.Length() < 8) {
        PushError(CSTRING(ZC_SRC_EXT), CSTRING("XVersion"), CSTRING(ZC_TXT_INVALID_BLOCK));
        return -2;
    }
    msg >> text1 >> text2;
    return rc;
}

extern "C" int32_t ZdbXVersion(HZDB session, char* text1, int16_t size1, char* text2, int16_t size2,
                               char* clientVersion, int16_t size3) {
    const bool valid = ZcSessionIsLive(session);
    TraceHandleCheck(session, valid);
    if (!valid) return 0;
    try {
        CSTRING t1, t2, cv;
        const int32_t rc = session->XVersion(t1, t2, cv);
        if (text1 && size1 > 0) t1.CopyTo(text1, size_t(size1));
        if (text2 && size2 > 0) t2.CopyTo(text2, size_t(size2));
        if (clientVersion && size3 > 0) cv.CopyTo(clientVersion, size_t(size3));
        return rc;
    } catch (...) {
        return -2;
    }
}
