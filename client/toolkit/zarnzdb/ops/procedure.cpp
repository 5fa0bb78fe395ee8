// procedure.cpp - session methods and C functions of the procedure operations, made from their rows.
#include "Zop.h"

#define ZOP ZOP_DEFINE
#include "ops/procedure.inc"
#undef ZOP
