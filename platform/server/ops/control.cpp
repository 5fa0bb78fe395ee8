// control.cpp - handlers of the pause, break, status, extension-module and import operations (none served
// yet: each answers "Operation not supported" until its handler is listed here).
#include "zdbshandlers.h"

std::span<const ZdbsHandlerEntry> ZdbsControlHandlers() {
    return {};
}
