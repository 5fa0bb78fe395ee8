// search.cpp - handlers of the search, window, CCL and large-object operations (none served yet: each answers
// "Operation not supported" until its handler is listed here).
#include "zdbshandlers.h"

std::span<const ZdbsHandlerEntry> ZdbsSearchHandlers() {
    return {};
}
