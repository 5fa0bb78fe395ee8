// Zopinfo.h - the operation table as data: one entry per row of the row files (ops/ *.inc), in table
// order, with the wire kinds of its request and reply in the table's notation ("u32 str *u32 ...").
// The session layer's tests compare it with the checked-in fixture tests/client/operations.fixture; the
// server zdbsd decodes every request by it.
#ifndef ZARNZDB_ZOPINFO_H
#define ZARNZDB_ZOPINFO_H

#include <cstdint>
#include <span>

namespace zop {

struct Info {
    uint16_t opcode;
    uint8_t form;        // ZOPF_*
    const char* name;    // the session method's name
    const char* entry;   // the operation name of its error entries
    const char* tag;     // the source tag of its error entries
    uint32_t labels;     // ZL_* bits
    const char* request; // wire kinds, each after a blank
    const char* reply;
};

// Every row, in table order.
std::span<const Info> Table();
// The row of an opcode, or null.
const Info* Find(uint16_t opcode);

} // namespace zop

#endif
