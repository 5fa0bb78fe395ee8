// handlers.cpp - looks an opcode up in the handler lists of every family.
#include "zdbshandlers.h"

// Returns the handler from the first family whose lookup yields one, or nullptr when none does.
ZdbsHandler ZdbsKernelHandler(uint16_t opcode) {
    using List = std::span<const ZdbsHandlerEntry> (*)();
    // The order of this array decides which family serves an opcode that more than one family
    // lists: the earlier one wins.
    static const List kFamilies[] = {ZdbsShellHandlers,  ZdbsSearchHandlers,     ZdbsProcedureHandlers,
                                     ZdbsUserHandlers,   ZdbsDefinitionHandlers, ZdbsFormHandlers,
                                     ZdbsRecordHandlers, ZdbsControlHandlers,    ZdbsExtensionHandlers,
                                     ZdbsCursorHandlers};
    for (List family : kFamilies)
        if (ZdbsHandler h = ZdbsFindHandler(family(), opcode)) return h;
    return nullptr;
}
