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

// SaveStatus: the kernel saves the session's search status.
int32_t SaveStatus(ZdbsCall&) {
    return ZdbSaveStatus();
}

// LoadStatus: the kernel's mode (1 restore and keep, 2 forget, 3 restore and forget).
int32_t LoadStatus(ZdbsCall& call) {
    const ZdbsIn<zop::row::LoadStatus> in(call);
    return ZdbLoadStatus(int32_t(in.Number<"status">()));
}

// SetComforterInterval: the steps of a search between two break queries (0: none), for the connection's
// later searches.
int32_t SetComforterInterval(ZdbsCall& call) {
    const ZdbsIn<zop::row::SetComforterInterval> in(call);
    if (call.Breaks()) call.Breaks()->interval = in.Number<"interval">();
    return ZDB_DONE;
}

const ZdbsHandlerEntry kHandlers[] = {
    ZDBS_SERVE(SetComforterInterval),
    ZDBS_SERVE(SaveStatus),
    ZDBS_SERVE(LoadStatus),
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsControlHandlers() {
    return kHandlers;
}
