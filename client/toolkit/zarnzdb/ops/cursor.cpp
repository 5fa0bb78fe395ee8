// cursor.cpp - session methods and C functions of the cursor, item and part operations, made from their rows.
#include "Zop.h"

#define ZOP ZOP_DEFINE
#include "ops/cursor.inc"
#undef ZOP
