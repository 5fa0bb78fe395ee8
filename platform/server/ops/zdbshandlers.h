// zdbshandlers.h - the handlers of the kernel operations, one list per family of the operation table
// (the same families as the row files of the session layer). Each handler calls the kernel runtime on
// the connection's thread, where the connection's kernel session lives.
#ifndef ZDBS_OPS_ZDBSHANDLERS_H
#define ZDBS_OPS_ZDBSHANDLERS_H

#include "zdbsops.h"

#include <span>

std::span<const ZdbsHandlerEntry> ZdbsShellHandlers();
std::span<const ZdbsHandlerEntry> ZdbsSearchHandlers();
std::span<const ZdbsHandlerEntry> ZdbsProcedureHandlers();
std::span<const ZdbsHandlerEntry> ZdbsUserHandlers();
std::span<const ZdbsHandlerEntry> ZdbsDefinitionHandlers();
std::span<const ZdbsHandlerEntry> ZdbsFormHandlers();
std::span<const ZdbsHandlerEntry> ZdbsRecordHandlers();
std::span<const ZdbsHandlerEntry> ZdbsControlHandlers();
std::span<const ZdbsHandlerEntry> ZdbsExtensionHandlers();
std::span<const ZdbsHandlerEntry> ZdbsCursorHandlers();

// The handler of an opcode in any family, or null when the server does not carry the operation out.
ZdbsHandler ZdbsKernelHandler(uint16_t opcode);

#endif
