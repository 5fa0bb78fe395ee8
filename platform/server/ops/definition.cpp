// definition.cpp - handlers of the base, thesaurus, field, cluster and access definition operations (none
// served yet: each answers "Operation not supported" until its handler is listed here).
#include "zdbshandlers.h"

std::span<const ZdbsHandlerEntry> ZdbsDefinitionHandlers() {
    return {};
}
