// search.cpp - session methods and C functions of the search, window, CCL and large-object operations, made
// from their rows.
#include "Zop.h"

#define ZOP ZOP_DEFINE
#include "ops/search.inc"
#undef ZOP
