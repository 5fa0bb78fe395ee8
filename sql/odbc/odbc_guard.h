// odbc_guard.h - the one shape of every driver entry point. An exported function is one line: it hands
// its handle and its implementation to a guard of the handle's kind, which
//   1. looks the handle up among the live handles (SQL_INVALID_HANDLE when it is not one of that kind),
//   2. takes the lock of the handle's connection (an environment's own lock), waiting without limit,
//   3. checks again that the handle is live (another thread may have freed it while this one waited; when
//      no handle at all was freed since step 1, it is live without a second search),
//   4. clears the handle's diagnostics (unless the entry point keeps them),
//   5. runs the implementation between the entry point's routine log lines (LogFrame: "Enter", "Exit with
//      return code %d", either or both as the entry point writes them), turning std::bad_alloc into HY001
//      and any other exception into HY000, so that no exception ever leaves the driver,
//   6. notes the return code in the handle's diagnostic area, logs the records of a failure or a success
//      with information at their level (logDiagnostics), and leaves the lock.
// The implementation gets the handle's record by reference and returns an SQLRETURN; policy (which
// diagnostics, which log lines beyond the routine ones) lives in the implementation, never in the exported
// layer.
#ifndef ODBC_GUARD_H
#define ODBC_GUARD_H

#include "odbc_handles.h"
#include "odbc_log.h"

#include <new>

namespace odbc {

// Clear: the usual entry. Keep: the records of earlier calls stay (SQLParamData, SQLPutData). Read: the
// diagnostic functions, which neither clear the records nor replace the return code they report.
enum class Diag { Clear, Keep, Read };

template <class Rec> constexpr HandleKind kindOf();
template <> constexpr HandleKind kindOf<OdbcEnvironment>() {
    return HandleKind::Environment;
}
template <> constexpr HandleKind kindOf<OdbcConnection>() {
    return HandleKind::Connection;
}
template <> constexpr HandleKind kindOf<OdbcStatement>() {
    return HandleKind::Statement;
}
template <> constexpr HandleKind kindOf<OdbcDescriptor>() {
    return HandleKind::Descriptor;
}

// Runs body(rec) inside log's routine lines, mapping exceptions to diagnostics on rec.
template <class Rec, class F> SQLRETURN runBody(Rec& rec, const LogFrame& log, F&& body) noexcept {
    DiagId failure;
    try {
        return logged(log, [&] { return body(rec); });
    } catch (const std::bad_alloc&) {
        failure = DiagId::MemoryAllocation;
    } catch (...) {
        failure = DiagId::GeneralError;
    }
    try {
        post(rec, failure);
    } catch (...) {
        // Nothing more can be said when even the record cannot be made.
    }
    return SQL_ERROR;
}

// The guard of every locked entry point (steps 1 to 6 above).
template <class Rec, class F>
SQLRETURN guarded(SQLHANDLE handle, const LogFrame& log, Diag diag, F&& body) noexcept {
    constexpr HandleKind kind = kindOf<Rec>();
    uint64_t seenAt = 0;
    ZSqlLock lock(lockStateOf(handle, kind, &seenAt));
    if (!lock.known()) return SQL_INVALID_HANDLE;
    lock.acquire(true, -1);
    if (!lock.held() || !isStillLiveHandle(handle, kind, seenAt)) return SQL_INVALID_HANDLE;
    Rec& rec = *static_cast<Rec*>(handle);
    if (diag == Diag::Clear) clearDiagnostics(rec.diag);
    SQLRETURN rc = runBody(rec, log, body);
    // The implementation may have freed the handle (SQLFreeHandle, SQLFreeStmt with SQL_DROP).
    if (diag != Diag::Read && isStillLiveHandle(handle, kind, seenAt)) {
        rec.diag.returnCode = rc;
        logDiagnostics(log.name, rec.diag, rc);
    }
    return rc;
}

// Entry points that take no lock and touch nothing (SQLEndTran, SQLMoreResults): the handle is only
// checked.
template <class Rec, class F> SQLRETURN unlocked(SQLHANDLE handle, F&& body) noexcept {
    if (!isLiveHandle(handle, kindOf<Rec>())) return SQL_INVALID_HANDLE;
    return runBody(*static_cast<Rec*>(handle), LogFrame{}, body);
}

template <class F> SQLRETURN onEnvironment(SQLHENV h, F&& body, Diag diag = Diag::Clear) noexcept {
    return guarded<OdbcEnvironment>(h, LogFrame{}, diag, body);
}
template <class F> SQLRETURN onConnection(SQLHDBC h, F&& body, Diag diag = Diag::Clear) noexcept {
    return guarded<OdbcConnection>(h, LogFrame{}, diag, body);
}
template <class F> SQLRETURN onStatement(SQLHSTMT h, F&& body, Diag diag = Diag::Clear) noexcept {
    return guarded<OdbcStatement>(h, LogFrame{}, diag, body);
}
template <class F> SQLRETURN onDescriptor(SQLHDESC h, F&& body, Diag diag = Diag::Clear) noexcept {
    return guarded<OdbcDescriptor>(h, LogFrame{}, diag, body);
}
// The same with the entry point's routine log lines (log: its name and which of the lines it writes).
template <class F>
SQLRETURN onEnvironment(SQLHENV h, const LogFrame& log, F&& body, Diag diag = Diag::Clear) noexcept {
    return guarded<OdbcEnvironment>(h, log, diag, body);
}
template <class F>
SQLRETURN onConnection(SQLHDBC h, const LogFrame& log, F&& body, Diag diag = Diag::Clear) noexcept {
    return guarded<OdbcConnection>(h, log, diag, body);
}
template <class F>
SQLRETURN onStatement(SQLHSTMT h, const LogFrame& log, F&& body, Diag diag = Diag::Clear) noexcept {
    return guarded<OdbcStatement>(h, log, diag, body);
}
template <class F>
SQLRETURN onDescriptor(SQLHDESC h, const LogFrame& log, F&& body, Diag diag = Diag::Clear) noexcept {
    return guarded<OdbcDescriptor>(h, log, diag, body);
}

// Entry points that pick the handle kind themselves (SQLAllocHandle, SQLFreeHandle, the diagnostic
// functions): nothing escapes, and a failure that no handle can carry is SQL_ERROR.
template <class F> SQLRETURN noThrow(const LogFrame& log, F&& body) noexcept {
    try {
        return logged(log, body);
    } catch (...) {
        return SQL_ERROR;
    }
}

template <class F> SQLRETURN noThrow(F&& body) noexcept {
    return noThrow(LogFrame{}, body);
}

// Runs body(rec) on a handle of the given type, under its guard.
template <class F> SQLRETURN onHandle(SQLSMALLINT type, SQLHANDLE h, F&& body, Diag diag) noexcept {
    switch (type) {
    case SQL_HANDLE_ENV:
        return guarded<OdbcEnvironment>(h, LogFrame{}, diag, body);
    case SQL_HANDLE_DBC:
        return guarded<OdbcConnection>(h, LogFrame{}, diag, body);
    case SQL_HANDLE_STMT:
        return guarded<OdbcStatement>(h, LogFrame{}, diag, body);
    case SQL_HANDLE_DESC:
        return guarded<OdbcDescriptor>(h, LogFrame{}, diag, body);
    default:
        return SQL_ERROR;
    }
}

} // namespace odbc

#endif // ODBC_GUARD_H
