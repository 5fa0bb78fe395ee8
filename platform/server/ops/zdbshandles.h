// zdbshandles.h - the numbers the wire carries for the kernel's record controls and cursors.
//
// The kernel's handles are 8-byte values; the wire's items are 32-bit numbers. Each connection (one
// thread, one kernel session) keeps its own table: a number is given out when the kernel creates or hands
// out a handle, looked up on every request that names one, and dropped when the handle goes (the cursors
// on a record control go with it, as in the kernel). A number the table does not hold stands for a handle
// the kernel refuses as stale, so every refusal comes from the kernel with its own text. The table starts
// empty at each login and logoff.
#ifndef ZDBS_OPS_ZDBSHANDLES_H
#define ZDBS_OPS_ZDBSHANDLES_H

#include "zdbsrtl64.h"

#include <cstdint>

namespace zdbs {

enum class HandleKind : uint8_t { Control, Cursor };

// The kernel handle of a wire number: 0 for 0, a handle the kernel refuses for a number the connection
// does not hold as that kind.
ZdbHandle KernelHandle(uint32_t wire, HandleKind kind);
// The wire number of a kernel handle, given out the first time the handle is seen; a cursor remembers
// the control it is on. 0 when the connection has given out every number it may.
uint32_t WireHandle(ZdbHandle handle, HandleKind kind, ZdbHandle control = 0);
// Forgets a released handle; a released control takes its cursors with it.
void DropHandle(ZdbHandle handle);
// Forgets every handle of the connection (a kernel session ended or began).
void ForgetHandles();
// Handles the connection holds (tests).
size_t HandleCount();

} // namespace zdbs

#endif
