// form.cpp - session methods and C functions of the form operations, made from their rows.
#include "Zop.h"

#define ZOP ZOP_DEFINE
#include "ops/form.inc"
#undef ZOP
