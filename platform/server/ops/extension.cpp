// extension.cpp - handlers of the extension and XML operations (none served yet: each answers
// "Operation not supported" until its handler is listed here).
#include "zdbshandlers.h"

std::span<const ZdbsHandlerEntry> ZdbsExtensionHandlers() {
    return {};
}
