// Czdbapi.cpp - opening and closing sessions, and the registry of live sessions.
//
// Every entry that takes a session handle first asks the registry whether the handle is a session that
// was opened and not yet closed; anything else (null, a stray pointer, a closed session) answers 0 without
// touching memory.
#include "Czdb.h"

#include "Cerrstack.h"
#include "Zctrace.h"

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <new>
#include <unordered_set>

// The C records are filled by programs built elsewhere: their layout must not move.
static_assert(sizeof(CommsBlock) == 352 && offsetof(CommsBlock, host) == 42 &&
                  offsetof(CommsBlock, clientInfo) == 206 && offsetof(CommsBlock, traceFlags) == 340,
              "start block layout");
static_assert(sizeof(ExportBlock) == 384 && offsetof(ExportBlock, function) == 12 &&
                  offsetof(ExportBlock, data) == 80 && offsetof(ExportBlock, text) == 96 &&
                  offsetof(ExportBlock, blockSize) == 108 && offsetof(ExportBlock, message) == 124,
              "request record layout");

namespace {

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::unordered_set<const CZDB*>& Registry() {
    static std::unordered_set<const CZDB*> live;
    return live;
}

void Register(const CZDB* s) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    Registry().insert(s);
}

bool Unregister(const CZDB* s) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    return Registry().erase(s) != 0;
}

} // namespace

bool ZcSessionIsLive(HZDB session) {
    if (!session) return false;
    std::lock_guard<std::mutex> hold(RegistryLock());
    return Registry().count(session) != 0;
}

extern "C" int32_t ZdbStartZarn(HZDB* out, CommsBlock* block, const char* user, const char* password,
                                uint32_t appCode, uint32_t flags) {
    if (block) SetTraceFlags(block->traceFlags);
    if (!out) return 0;
    if (!block) {
        *out = nullptr;
        return 0;
    }
    try {
        Comms comms(*block);
        CSTRING userText(user);
        CSTRING passwordText(password);
        CZDB* session = new CZDB(comms, userText, passwordText, appCode, flags);
        const int32_t rc = session->LastRc();
        if (rc & 1) {
            if (rc & 2) {
                // What a message box would show goes to standard error.
                CSTRING text;
                if (session->Message(rc, text) >= 0) fprintf(stderr, "ZARN Information: %s\n", text.c_str());
            }
            Register(session);
            *out = session;
        } else {
            if (rc >= 0 && block->errorStack) {
                CSTRING text;
                if (session->Message(rc, text) >= 0)
                    block->errorStack->Push(CSTRING("ZARNkernel"), CSTRING(""), text);
            }
            delete session;
            *out = nullptr;
        }
        return rc;
    } catch (...) {
        *out = nullptr;
        return -2;
    }
}

extern "C" int32_t ZdbStopZarn(HZDB session, uint8_t logoff) {
    const bool valid = ZcSessionIsLive(session);
    TraceHandleCheck(session, valid);
    if (!valid || !Unregister(session)) return 0;
    session->SetLogoff(logoff);
    delete session;
    return 1;
}
