// Comms.h - the start parameters as the session layer keeps them while it constructs a session.
//
// Built from the caller's CommsBlock by the session-open entry points and destroyed when they return.
// Each text is taken up to its NUL but never past the width of its field, so a block whose text fills its
// field without a terminator is read safely.
#ifndef ZARNZDB_COMMS_H
#define ZARNZDB_COMMS_H

#include "Cdata.h"
#include "zarnzdb.h"

struct Comms {
    explicit Comms(const CommsBlock& block);
    Comms(const Comms&) = delete;
    Comms& operator=(const Comms&) = delete;

    CERRSTACK* errorStack;
    CSTRING transportName;
    CSTRING host;
    CSTRING service;
    CSTRING clientInfo;
    uint32_t traceFlags;
    uint32_t readTimeout;
    uint32_t writeTimeout;
};

#endif
