// definition.cpp - session methods and C functions of the base, thesaurus, field, cluster and access
// definition operations, made from their rows; and the C function of GetBaseInfo, whose base, text and
// flags may each be null and whose text is copied whatever the rc.
#include "Zop.h"

#include <cstring>

#define ZOP ZOP_DEFINE
#include "ops/definition.inc"
#undef ZOP

extern "C" int32_t ZdbGetBaseInfo(HZDB session, const char* base, char* recName, uint32_t* flags) {
    return zop::CallEntry(session, [&](CZDB& s) {
        CSTRING name;
        const int32_t rc = s.GetBaseInfo(CSTRING(base), name, flags);
        if (recName) std::memcpy(recName, name.c_str(), name.Length() + 1);
        return rc;
    });
}

extern "C" int32_t ZdbGetBaseInfoN(HZDB session, const char* base, char* recName, int32_t recNameSize,
                                   uint32_t* flags) {
    return zop::CallEntry(session, [&](CZDB& s) {
        CSTRING name;
        const int32_t rc = s.GetBaseInfo(CSTRING(base), name, flags);
        if (recName && recNameSize > 0) name.CopyTo(recName, size_t(recNameSize));
        return rc;
    });
}
