// extension.cpp - session methods and C functions of the extension and XML operations, made from their
// rows; the C functions of the server files (sizes and counts checked before anything is sent, the length
// a reply announces checked before anything is copied) and of the XML requests (the response in a heap
// block). ZdbXmlInit opens a session: Czdbapi.cpp.
#include "Zop.h"
#include "Zoprows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#define ZOP ZOP_DEFINE
#include "ops/extension.inc"
#undef ZOP

namespace {

// The bytes size x count stand for, both taken as signed 16-bit numbers; -1 when either is negative or the
// product is more than a str item carries.
int32_t FileBytes(uint16_t size, uint16_t count) {
    const int32_t s = int16_t(size), c = int16_t(count);
    if (s < 0 || c < 0 || s * c > int32_t(ZC_STR_ITEM_MAX)) return -1;
    return s * c;
}

} // namespace

extern "C" int32_t ZdbXReadFile(HZDB session, void* buffer, uint16_t size, uint16_t count, uint32_t file,
                                int16_t* length, uint32_t* value1, uint32_t* value2) {
    return zop::CallEntry(session, [&](CZDB& s) -> int32_t {
        CPACKET bytes;
        uint16_t announced = 0;
        int32_t rc = s.XReadFile(bytes, size, count, file, &announced, value1, value2);
        // The length the reply announces is checked, never trusted as a copy length: one that is negative,
        // or more than was asked for or came, makes the reply a broken one.
        const int32_t n = int16_t(announced);
        if (rc >= 0 &&
            (n < 0 || n > std::max<int32_t>(FileBytes(size, count), 0) || size_t(n) > bytes.Length())) {
            const zop::Op op = zop::OpOf(zop::code::XReadFile);
            s.PushError(CSTRING(op.tag), CSTRING(op.entry), CSTRING(ZC_TXT_INVALID_BLOCK));
            rc = -2;
        }
        if (!length) return rc;
        if (rc < 0) {
            *length = 0;
            return rc;
        }
        if (n > 0 && buffer) std::memcpy(buffer, bytes.Data(), size_t(n));
        *length = int16_t(buffer ? n : 0);
        return rc;
    });
}

extern "C" int32_t ZdbXWriteFile(HZDB session, const void* buffer, uint16_t size, uint16_t count,
                                 uint32_t file, uint16_t* length, uint32_t* value) {
    return zop::CallEntry(session, [&](CZDB& s) -> int32_t {
        const int32_t n = FileBytes(size, count);
        if (n < 0) return s.RefuseItemTooLong();
        if (n > 0 && !buffer) return 0;
        return s.XWriteFile(CPACKET(buffer, size_t(n)), size, count, file, length, value);
    });
}

extern "C" int32_t ZdbXmlApi(HZDB session, const char* request, char** response) {
    return zop::CallEntry(session, [&](CZDB& s) {
        CLSTRING answer;
        const int32_t rc = s.XmlApi(CSTRING(request), answer);
        if ((rc & 1) && response) {
            char* block = static_cast<char*>(calloc(1, answer.Length() + 1));
            if (block) {
                if (answer.Length()) std::memcpy(block, answer.Data(), answer.Length());
                *response = block;
            }
        }
        return rc;
    });
}

extern "C" int32_t ZdbXmlFree(HZDB session, char* block) {
    return zop::CallEntry(session, [&](CZDB&) {
        free(block);
        return 1;
    });
}
