// record.cpp - handlers of the record operations (none served yet: each answers
// "Operation not supported" until its handler is listed here).
#include "zdbshandlers.h"

std::span<const ZdbsHandlerEntry> ZdbsRecordHandlers() {
    return {};
}
