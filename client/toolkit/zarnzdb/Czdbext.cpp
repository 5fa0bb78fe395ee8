// Czdbext.cpp - the C function of the server's version texts (XVersion), which also hands out the
// client's own version text.
#include "Zop.h"

extern "C" int32_t ZdbXVersion(HZDB session, char* text1, int16_t size1, char* text2, int16_t size2,
                               char* clientVersion, int16_t size3) {
    return zop::CallEntry(session, [&](CZDB& s) {
        CSTRING t1, t2, cv;
        s.ClientVersion(cv);
        const int32_t rc = s.XVersion(t1, t2);
        if (text1 && size1 > 0) t1.CopyTo(text1, size_t(size1));
        if (text2 && size2 > 0) t2.CopyTo(text2, size_t(size2));
        if (clientVersion && size3 > 0) cv.CopyTo(clientVersion, size_t(size3));
        return rc;
    });
}
