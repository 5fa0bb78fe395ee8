// user.cpp - handlers of the user, group and profile operations (none served yet: each answers
// "Operation not supported" until its handler is listed here).
#include "zdbshandlers.h"

std::span<const ZdbsHandlerEntry> ZdbsUserHandlers() {
    return {};
}
