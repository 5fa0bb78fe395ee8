// cursor.cpp - handlers of the cursor, item and part operations (none served yet: each answers
// "Operation not supported" until its handler is listed here).
#include "zdbshandlers.h"

std::span<const ZdbsHandlerEntry> ZdbsCursorHandlers() {
    return {};
}
