// form.cpp - handlers of the form operations (none served yet: each answers
// "Operation not supported" until its handler is listed here).
#include "zdbshandlers.h"

std::span<const ZdbsHandlerEntry> ZdbsFormHandlers() {
    return {};
}
