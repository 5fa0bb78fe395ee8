// start.cpp - the session methods made from the rows of the session's own operations (loading an extension
// module, the extension call, the version texts); their C functions are Czdbkit1.cpp, Czdbkit2.cpp and
// Czdbext.cpp, the start and stop exchanges Czdbpriv.cpp.
#include "Zop.h"

#define ZOP ZOP_DEFINE
#include "ops/start.inc"
#undef ZOP
