// shell.cpp - session methods and C functions of the session, shell, mode and information operations,
// and the C function of the shell symbols, which answers from the session's symbol cache.
#include "Zop.h"

#define ZOP ZOP_DEFINE
#include "ops/shell.inc"
#undef ZOP

extern "C" int32_t ZdbShellSymbol(HZDB session, char* symbol, int16_t size) {
    return zop::CallEntry(session, [&](CZDB& s) {
        zop::SizedIO name(symbol, size);
        const int32_t rc = s.LookupSymbol(name.v);
        name.Finish(rc);
        return rc;
    });
}
