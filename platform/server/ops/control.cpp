// control.cpp - handlers of the pause, break, status, extension-module and import operations: the
// session's search status is saved and loaded by the kernel, and the comforter interval is how often a
// search asks the client whether to go on (its break queries, ops/search.cpp). Pausing, resuming and
// breaking the session, errors, help, buffer locks, module calls by number, module return codes and
// imports answer "Operation not supported": the kernel has none of them (a module's function is reached
// by name through the extension call, Export, and a module is never handed bytes of a request as a
// request of its own).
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

// SetComforterInterval (908): u32 interval, the steps of a search between two break queries (0: none).
// It holds for the connection's later searches.
int32_t SetComforterInterval(ZdbsCall& call) {
    if (call.Breaks()) call.Breaks()->interval = call.Number(0);
    return ZDB_DONE;
}

const ZdbsHandlerEntry kHandlers[] = {
    {908, ZdbsGuarded<SetComforterInterval>},
    {1001, ZdbsGuarded<SaveStatus>},
    {1002, ZdbsGuarded<LoadStatus>},
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsControlHandlers() {
    return kHandlers;
}
