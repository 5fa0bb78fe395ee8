// record.cpp - session methods and C functions of the record operations, made from their rows.
#include "Zop.h"

#define ZOP ZOP_DEFINE
#include "ops/record.inc"
#undef ZOP
