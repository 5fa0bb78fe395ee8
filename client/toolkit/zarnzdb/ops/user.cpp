// user.cpp - session methods and C functions of the user, group and profile operations, made from their rows.
#include "Zop.h"

#define ZOP ZOP_DEFINE
#include "ops/user.inc"
#undef ZOP
