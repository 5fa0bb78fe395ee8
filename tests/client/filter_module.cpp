// filter_module.cpp - a local filter library for the tests of the local filter path.
#include "zarnzdb.h"

#include <cstdio>

extern "C" int testfilter(ExportBlock* block, HZDB) {
    block->status = 41;
    snprintf(block->message, sizeof block->message, "plain entry ran");
    return 41;
}
