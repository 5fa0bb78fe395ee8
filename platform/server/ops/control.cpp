// control.cpp - handlers of the pause, break, status, extension-module and import operations: the
// session's search status is saved and loaded by the kernel. Pausing, resuming and breaking the session,
// errors, help, buffer locks, the comforter interval, module calls by number, module return codes and
// imports answer "Operation not supported": the kernel has none of them (a module's function is reached
// by name through the extension call, Export).
#include "zdbshandlers.h"

#include "zdbsargs.h"
#include "zdbsrtl64.h"

namespace {

// SaveStatus (1001).
int32_t SaveStatus(ZdbsCall&) {
    return ZdbSaveStatus();
}

// LoadStatus (1002): u32 status, the kernel's mode (1 restore and keep, 2 forget, 3 restore and forget).
int32_t LoadStatus(ZdbsCall& call) {
    return ZdbLoadStatus(int32_t(call.Number(0)));
}

const ZdbsHandlerEntry kHandlers[] = {
    {1001, ZdbsGuarded<SaveStatus>},
    {1002, ZdbsGuarded<LoadStatus>},
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsControlHandlers() {
    return kHandlers;
}
