// Czdbapi.cpp - opening and closing sessions, the callbacks, liveness and blocking-hook functions, and the
// registry of live sessions.
//
// Every entry that takes a session handle first asks the registry whether the handle is a session that
// was opened and not yet closed; anything else (null, a stray pointer, a closed session) answers 0 without
// touching memory.
#include "Zop.h"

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
// These checks fix the size and field offsets of the request record, so a change that moves a
// field fails to compile.
static_assert(sizeof(ExportBlock) == 384 && offsetof(ExportBlock, function) == 12 &&
                  offsetof(ExportBlock, data) == 80 && offsetof(ExportBlock, text) == 96 &&
                  offsetof(ExportBlock, blockSize) == 108 && offsetof(ExportBlock, message) == 124,
              "request record layout");

namespace {

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

// Holds the addresses of sessions handed out and not yet closed. They are compared as pointers,
// never dereferenced here.
std::unordered_set<const CZDB*>& Registry() {
    static std::unordered_set<const CZDB*> live;
    return live;
}

void Register(const CZDB* s) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    Registry().insert(s);
}

// Only one of two concurrent closes of the same handle gets true, so only that one deletes the
// session.
bool Unregister(const CZDB* s) {
    std::lock_guard<std::mutex> hold(RegistryLock());
    return Registry().erase(s) != 0;
}

} // namespace

// A null handle is answered without taking the lock.
bool ZcSessionIsLive(HZDB session) {
    if (!session) return false;
    std::lock_guard<std::mutex> hold(RegistryLock());
    return Registry().count(session) != 0;
}

namespace {

// What a message box would show goes to standard error.
void ShowInformation(CZDB& session, int32_t rc) {
    CSTRING text;
    if (session.Message(rc, text) >= 0) fprintf(stderr, "ZARN Information: %s\n", text.c_str());
}

// The message text of a refused open on the caller's error stack.
void PushRefusal(CZDB& session, CERRSTACK* stack, int32_t rc) {
    // Without a stack nothing is pushed. The entry has source "ZARNkernel" and an empty operation.
    if (!stack) return;
    CSTRING text;
    if (session.Message(rc, text) >= 0) stack->Push(CSTRING("ZARNkernel"), CSTRING(""), text);
}

} // namespace

extern "C" int32_t ZdbStartZarn(HZDB* out, CommsBlock* block, const char* user, const char* password,
                                uint32_t appCode, uint32_t flags) {
    // The block's trace flags take effect before out is checked.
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
        // The constructor runs the start exchange, and its outcome is read from LastRc.
        CZDB* session = new CZDB(comms, userText, passwordText, appCode, flags);
        const int32_t rc = session->LastRc();
        // The low bit means success and bit 2 means an information text. For example, rc 3 is
        // shown and then registered, rc 1 is registered silently, and rc 2 is refused.
        if (rc & 1) {
            if (rc & 2) ShowInformation(*session, rc);
            Register(session);
            *out = session;
        } else {
            // Negative codes push nothing here. A nonnegative refusal pushes its message text.
            if (rc >= 0) PushRefusal(*session, block->errorStack, rc);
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
    // The destructor sends the stop request, so logoff is set before delete runs.
    session->SetLogoff(logoff);
    delete session;
    return 1;
}

extern "C" int32_t ZdbBeginZdbs(HZDB* out, CommsBlock* block, uint8_t mode) {
    if (block) SetTraceFlags(block->traceFlags);
    if (!out) return 0;
    if (!block) {
        *out = nullptr;
        return 0;
    }
    // Declared outside the try so the second block can delete it.
    CZDB* session = nullptr;
    try {
        Comms comms(*block);
        session = new CZDB(comms, mode);
    } catch (...) {
        return -2;
    }
    try {
        int32_t rc = session->LastRc();
        if (rc & 1) {
            if (rc & 2) ShowInformation(*session, rc);
            Register(session);
            *out = session;
            return rc;
        }
        if (rc >= 0) {
            PushRefusal(*session, block->errorStack, rc);
            // Nonnegative refusals other than 16898 and 26114 are returned as -2. For example, rc
            // 16898 passes through, while rc 4 becomes -2.
            if (rc != 16898 && rc != 26114) rc = -2;
        }
        delete session;
        *out = nullptr;
        return rc;
    } catch (...) {
        delete session;
        *out = nullptr;
        return -2;
    }
}

extern "C" int32_t ZdbXmlInit(HZDB* out, CommsBlock* block) {
    if (!out) return 0;
    if (!block) {
        *out = nullptr;
        return 0;
    }
    CZDB* session = nullptr;
    try {
        Comms comms(*block);
        session = new CZDB(comms);
        int32_t rc = session->LastRc();
        // The bare session's XmlInit runs only if the transport came up. Success returns 1
        // whatever information bits rc carried.
        if (rc & 1) rc = session->XmlInit(comms.clientInfo);
        if (rc & 1) {
            Register(session);
            *out = session;
            return 1;
        }
        // Unlike the other opens, this pushes the message for negative codes too.
        PushRefusal(*session, block->errorStack, rc);
        delete session;
        *out = nullptr;
        return rc;
    } catch (...) {
        // A null session means the failure came before it existed, and out is left as it was.
        if (session) {
            delete session;
            *out = nullptr;
        }
        return -2;
    }
}

extern "C" int32_t ZdbEndZdbs(HZDB session, uint8_t logoff) {
    return ZdbStopZarn(session, logoff);
}

extern "C" int32_t ZdbFreeHandle(HZDB session) {
    const bool valid = ZcSessionIsLive(session);
    TraceHandleCheck(session, valid);
    // Unlike ZdbStopZarn, no logoff is set, so the session is deleted with the logoff value it
    // already holds.
    if (!valid || !Unregister(session)) return 0;
    delete session;
    return 1;
}

extern "C" int32_t ZdbSetComforterContext(HZDB session, void* context) {
    return zop::CallEntry(session, [&](CZDB& s) { return s.SetComforterContext(context); });
}

extern "C" int32_t ZdbSetNotifyCallback(HZDB session, ZdbNotifyCallback callback, void* context) {
    return zop::CallEntry(session, [&](CZDB& s) {
        s.SetNotifyCallback(callback, context);
        return 1;
    });
}

extern "C" int32_t ZdbSetBlockingHook(HZDB session, uint8_t on) {
    return zop::CallEntry(session, [&](CZDB& s) { return s.SetBlockingHook(on); });
}

extern "C" int32_t ZdbPing(HZDB session) {
    return zop::CallEntry(session, [&](CZDB& s) { return s.Ping(); });
}

extern "C" int32_t ZdbSetTimeout(HZDB session, uint32_t seconds) {
    return zop::CallEntry(session, [&](CZDB& s) {
        // Only the low 16 bits count, read as signed. For example, 70000 becomes 4464 and 0xFFFF
        // becomes -1.
        s.SetExchangeTimeout(seconds);
        return 1;
    });
}
