// control.cpp - session methods and C functions of the pause, break, status, extension-module and import
// operations, made from their rows; the C function of CallZUD (its method is CallZUD, its C function
// ZdbCallZud). ZdbImport shares the extension call's record handling in Czdbkit1.cpp.
#include "Zop.h"

#define ZOP ZOP_DEFINE
#include "ops/control.inc"
#undef ZOP

extern "C" int32_t ZdbCallZud(HZDB session, uint32_t module, char* argument, int16_t size) {
    return zop::CallEntry(session, [&](CZDB& s) {
        zop::SizedIO text(argument, size);
        const int32_t rc = s.CallZUD(module, text.v);
        text.Finish(rc);
        return rc;
    });
}
