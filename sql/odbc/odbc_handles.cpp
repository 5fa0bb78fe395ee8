// Handles: the table of live handles, allocation and release of environments, connections, statements and
// explicit descriptors, and the entry points that do nothing but that (SQLAllocHandle, SQLFreeHandle,
// SQLFreeStmt, SQLCancel, SQLCloseCursor) or nothing at all (SQLEndTran, SQLMoreResults).
#include "odbc_api.h"
#include "odbc_guard.h"
#include "odbc_link.h"
#include "odbc_prefetch.h"
#include "odbc_session.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <utility>

namespace {

std::mutex gRegistryMutex;
std::unordered_map<const void*, HandleKind>& registry() {
    static auto* table = new std::unordered_map<const void*, HandleKind>; // outlives every static destructor
    return *table;
}
// Handles taken out of the table so far, counted under its lock: a handle found live stays live while
// this count has not moved (a freed handle is taken out before its record goes).
std::atomic<uint64_t> gUnregistered{0};
// Searches of the table (tests: a guarded call searches it once).
std::atomic<uint64_t> gLookups{0};

// The kind of a live handle, with the table's lock held; none when the handle is not in it.
const HandleKind* findHandle(const void* handle) {
    gLookups.fetch_add(1, std::memory_order_relaxed);
    auto it = registry().find(handle);
    return it == registry().end() ? nullptr : &it->second;
}

// Enters several handles at once: all of them, or none when the heap is exhausted.
void registerHandles(std::initializer_list<std::pair<const void*, HandleKind>> handles) {
    std::lock_guard<std::mutex> hold(gRegistryMutex);
    auto& table = registry();
    size_t entered = 0;
    try {
        for (const auto& h : handles) {
            table.emplace(h.first, h.second);
            ++entered;
        }
    } catch (...) {
        for (const auto& h : handles) {
            if (entered-- == 0) break;
            table.erase(h.first);
            gUnregistered.fetch_add(1);
        }
        throw;
    }
}

template <class T> void removeFirst(std::vector<T*>& list, const T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

// Unregisters and frees one of a statement's implicit descriptors.
void dropImplicitDescriptor(OdbcDescriptor* d) {
    if (d == nullptr) return;
    unregisterHandle(d);
    freeDescriptor(d);
}

void wipe(std::string& secret) {
    if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace

// ---- Live handles ---------------------------------------------------------------------------------------

void registerHandle(const void* handle, HandleKind kind) {
    registerHandles({{handle, kind}});
}

void unregisterHandle(const void* handle) {
    std::lock_guard<std::mutex> hold(gRegistryMutex);
    if (registry().erase(handle) != 0) gUnregistered.fetch_add(1);
}

bool isLiveHandle(const void* handle, HandleKind kind) {
    if (handle == nullptr) return false;
    std::lock_guard<std::mutex> hold(gRegistryMutex);
    const HandleKind* found = findHandle(handle);
    return found != nullptr && *found == kind;
}

bool isStillLiveHandle(const void* handle, HandleKind kind, uint64_t& seenAt) {
    // The count is read after the lock that every free of this handle holds has been taken, so a free
    // made by another thread before is seen, and one made by this thread too.
    if (gUnregistered.load() == seenAt) return true;
    std::lock_guard<std::mutex> hold(gRegistryMutex);
    seenAt = gUnregistered.load();
    const HandleKind* found = findHandle(handle);
    return found != nullptr && *found == kind;
}

uint64_t handleLookupCount() {
    return gLookups.load();
}

std::shared_ptr<OdbcLockState> lockStateOf(const void* handle, HandleKind kind, uint64_t* seenAt) {
    if (handle == nullptr) return nullptr;
    // Under the table's lock the record cannot be freed: freeing unregisters it first.
    std::lock_guard<std::mutex> hold(gRegistryMutex);
    const HandleKind* found = findHandle(handle);
    if (found == nullptr || *found != kind) return nullptr;
    if (seenAt != nullptr) *seenAt = gUnregistered.load();
    switch (kind) {
    case HandleKind::Environment:
        return static_cast<const OdbcEnvironment*>(handle)->lock;
    case HandleKind::Connection:
        return static_cast<const OdbcConnection*>(handle)->lock;
    case HandleKind::Statement:
        return static_cast<const OdbcStatement*>(handle)->connection->lock;
    case HandleKind::Descriptor:
        return static_cast<const OdbcDescriptor*>(handle)->connection->lock;
    }
    return nullptr;
}

size_t liveHandleCount() {
    std::lock_guard<std::mutex> hold(gRegistryMutex);
    return registry().size();
}

uint32_t odbcVersionOf(const OdbcEnvironment& e) {
    return e.odbcVersion;
}
uint32_t odbcVersionOf(const OdbcConnection& c) {
    return c.environment->odbcVersion;
}
uint32_t odbcVersionOf(const OdbcStatement& s) {
    return odbcVersionOf(*s.connection);
}
uint32_t odbcVersionOf(const OdbcDescriptor& d) {
    return odbcVersionOf(*d.connection);
}

// ---- Allocation -----------------------------------------------------------------------------------------

SQLRETURN allocEnvironment(SQLHENV* out) {
    try {
        auto e = std::make_unique<OdbcEnvironment>();
        registerHandle(e.get(), HandleKind::Environment);
        *out = e.release();
        return SQL_SUCCESS;
    } catch (const std::bad_alloc&) {
        *out = SQL_NULL_HENV;
        return SQL_ERROR;
    }
}

SQLRETURN allocConnection(OdbcEnvironment& environment, SQLHDBC* out) {
    try {
        auto c = std::make_unique<OdbcConnection>();
        c->environment = &environment;
        registerHandle(c.get(), HandleKind::Connection);
        ++environment.connections;
        *out = c.release();
        return SQL_SUCCESS;
    } catch (const std::bad_alloc&) {
        *out = SQL_NULL_HDBC;
        return SQL_ERROR;
    }
}

SQLRETURN ZSqlAllocStmt(OdbcConnection& c, SQLHSTMT* out) {
    odbcLog("ZSqlAllocStmt", "Enter");
    struct Cleanup {
        std::unique_ptr<OdbcStatement> statement;
        OdbcDescriptor* descriptors[4] = {};
        ~Cleanup() {
            for (OdbcDescriptor* d : descriptors)
                freeDescriptor(d);
        }
    } parts;
    try {
        parts.statement = std::make_unique<OdbcStatement>();
        OdbcStatement& s = *parts.statement;
        s.connection = &c;
        // The order of allocation: IRD, ARD, IPD, APD.
        const uint32_t kinds[4] = {kDescIrd, kDescArd, kDescIpd, kDescApd};
        for (int i = 0; i < 4; ++i)
            parts.descriptors[i] = allocDescriptor(&c, kinds[i], SQL_DESC_ALLOC_AUTO);
        c.statements.reserve(c.statements.size() + 1);
        registerHandles({{parts.statement.get(), HandleKind::Statement},
                         {parts.descriptors[0], HandleKind::Descriptor},
                         {parts.descriptors[1], HandleKind::Descriptor},
                         {parts.descriptors[2], HandleKind::Descriptor},
                         {parts.descriptors[3], HandleKind::Descriptor}});
    } catch (const std::bad_alloc&) {
        *out = SQL_NULL_HSTMT;
        return SQL_ERROR;
    }
    OdbcStatement* s = parts.statement.release();
    s->ird = parts.descriptors[0];
    s->ard = s->implicitArd = parts.descriptors[1];
    s->ipd = parts.descriptors[2];
    s->apd = s->implicitApd = parts.descriptors[3];
    std::fill(std::begin(parts.descriptors), std::end(parts.descriptors), nullptr);
    s->blockSize = kBlockSize;
    s->blockFetch = true;
    s->cursorType = SQL_CURSOR_FORWARD_ONLY;
    s->noScan = SQL_NOSCAN_OFF;
    c.statements.push_back(s); // room reserved above
    *out = s;
    odbcLog("ZSqlAllocStmt", "Exit");
    return SQL_SUCCESS;
}

SQLRETURN ZSqlAllocDescriptor(OdbcConnection& c, SQLHDESC* out) {
    odbcLog("ZsqlAllocDescriptor", "Enter");
    SQLRETURN rc = SQL_SUCCESS;
    OdbcDescriptor* d = nullptr;
    try {
        d = allocDescriptor(&c, kDescArd, SQL_DESC_ALLOC_USER);
        c.descriptors.reserve(c.descriptors.size() + 1);
        registerHandle(d, HandleKind::Descriptor);
        c.descriptors.push_back(d);
        *out = d;
    } catch (const std::bad_alloc&) {
        freeDescriptor(d);
        *out = SQL_NULL_HDESC;
        rc = fail(c, DiagId::MemoryAllocation);
    }
    odbcLog("ZSqlAllocDescriptor", "Exit with return code %d", rc);
    return rc;
}

// ---- Release --------------------------------------------------------------------------------------------

SQLRETURN freeEnvironment(OdbcEnvironment* e) {
    // Its connections read the ODBC version through it: it goes last.
    if (e->connections > 0) return fail(*e, DiagId::FunctionSequence);
    clearDiagnostics(e->diag);
    unregisterHandle(e);
    delete e;
    return SQL_SUCCESS;
}

SQLRETURN freeConnection(SQLHDBC handle, int waitMs) {
    ZSqlLock lock(lockStateOf(handle, HandleKind::Connection));
    if (!lock.known()) return SQL_INVALID_HANDLE;
    if (!lock.acquire(false, waitMs)) {
        // Another thread is inside one of the connection's calls: freeing it now would pull the record
        // from under that call. The connection stays, and says why. The table's lock keeps the record
        // from being freed by that other thread while the record is posted.
        std::lock_guard<std::mutex> hold(gRegistryMutex);
        auto it = registry().find(handle);
        if (it == registry().end() || it->second != HandleKind::Connection) return SQL_INVALID_HANDLE;
        post(*static_cast<OdbcConnection*>(handle), DiagId::FunctionSequence);
        return SQL_ERROR;
    }
    if (!isLiveHandle(handle, HandleKind::Connection)) return SQL_INVALID_HANDLE;
    auto* c = static_cast<OdbcConnection*>(handle);
    clearDiagnostics(c->diag);
    // What a disconnect would have freed goes too, so that nothing outlives its connection.
    while (!c->statements.empty())
        ZSqlFreeStatement(c->statements.front(), SQL_DROP);
    while (!c->descriptors.empty()) {
        OdbcDescriptor* d = c->descriptors.front();
        c->descriptors.erase(c->descriptors.begin());
        unregisterHandle(d);
        freeDescriptor(d);
    }
    c->versionCache.reset();
    c->tableDescriptions.reset();
    stopSession(*c);
    c->lock->usable.store(0);
    unregisterHandle(c);
    --c->environment->connections;
    wipe(c->password);
    delete c;
    return SQL_SUCCESS; // the guard leaves the lock, whose state outlives the record
}

SQLRETURN ZSqlFreeStatement(OdbcStatement* s, SQLUSMALLINT option) {
    odbcLog("ZSqlFreeStatement", "Enter with option %d", option);
    if (option == SQL_CLOSE || option == SQL_DROP) {
        // A block asked for ahead for this cursor is no longer wanted; the exchange ends first.
        settleStatement(*s);
        s->substitutedText.reset();
        freeResultSet(s->result);
        s->rowCount = -1;
        s->rowPosition = 0;
        s->blockNumber = 0;
        s->lastRowsetSize = 1;
    }
    // Dropping frees the implicit descriptors below; an explicit ARD or APD belongs to the connection and
    // may serve other statements, so dropping leaves its records as they are.
    if (option == SQL_UNBIND) clearDescriptorRecords(*s->ard);
    if (option == SQL_RESET_PARAMS) clearDescriptorRecords(*s->apd);
    if (option == SQL_DROP) {
        s->sqlText.reset();
        s->cursorName.reset();
        removeFirst(s->connection->statements, s);
        dropImplicitDescriptor(s->ipd);
        dropImplicitDescriptor(s->ird);
        dropImplicitDescriptor(s->implicitApd);
        dropImplicitDescriptor(s->implicitArd);
        unregisterHandle(s);
        delete s;
    }
    odbcLog("ZSqlFreeStatement", "Exit with return code %d", SQL_SUCCESS);
    return SQL_SUCCESS;
}

SQLRETURN ZSqlFreeDescriptor(OdbcDescriptor* d) {
    odbcLog("ZSqlFreeDescriptor", "Enter");
    OdbcConnection* c = d->connection;
    odbcLog("ZSqlFreeDescriptor", "size=%d", static_cast<int>(c->descriptors.size()));
    for (size_t i = 0; i < c->descriptors.size(); ++i) {
        odbcLog("ZSqlFreeDescriptor", "i=%d", static_cast<int>(i));
        if (c->descriptors[i] == d) {
            odbcLog("ZSqlFreeDescriptor", "Found the descriptor in the connection handle");
            c->descriptors.erase(c->descriptors.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    for (OdbcStatement* s : c->statements) {
        if (s->apd == d) s->apd = s->implicitApd;
        if (s->ard == d) s->ard = s->implicitArd;
    }
    unregisterHandle(d);
    freeDescriptor(d);
    odbcLog("ZSqlFreeDescriptor", "Exit with return code %d", SQL_SUCCESS);
    return SQL_SUCCESS;
}

// ---- Entry points ---------------------------------------------------------------------------------------

namespace odbc {

SQLRETURN allocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    odbcLog("SQLAllocHandle", "Entering with HandleType=%d", type);
    SQLRETURN rc = SQL_ERROR;
    if (output == nullptr) {
        // Nowhere to put the handle: said on the input handle, when there is one.
        if (type == SQL_HANDLE_DBC)
            rc = onEnvironment(input, {"SQLAllocHandle"},
                               [](OdbcEnvironment& e) { return fail(e, DiagId::NullPointer); });
        else if (type == SQL_HANDLE_STMT || type == SQL_HANDLE_DESC)
            rc = onConnection(input, {"SQLAllocHandle"},
                              [](OdbcConnection& c) { return fail(c, DiagId::NullPointer); });
    } else {
        *output = SQL_NULL_HANDLE;
        switch (type) {
        case SQL_HANDLE_ENV:
            rc = allocEnvironment(output);
            break;
        case SQL_HANDLE_DBC:
            rc = onEnvironment(input, {"SQLAllocHandle"},
                               [&](OdbcEnvironment& e) { return allocConnection(e, output); });
            break;
        case SQL_HANDLE_STMT:
            rc = onConnection(input, {"SQLAllocHandle"},
                              [&](OdbcConnection& c) { return ZSqlAllocStmt(c, output); });
            break;
        case SQL_HANDLE_DESC:
            rc = onConnection(input, {"SQLAllocHandle"},
                              [&](OdbcConnection& c) { return ZSqlAllocDescriptor(c, output); });
            break;
        default:
            break;
        }
    }
    odbcLog("SQLAllocHandle", "Leaving with RetCode=%d", rc);
    return rc;
}

SQLRETURN freeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    odbcLog("SQLFreeHandle", "Enter with HandleType = %d", type);
    SQLRETURN rc = SQL_ERROR;
    switch (type) {
    case SQL_HANDLE_ENV:
        rc = onEnvironment(handle, [](OdbcEnvironment& e) { return freeEnvironment(&e); });
        break;
    case SQL_HANDLE_DBC:
        rc = freeConnection(handle, kFreeConnectionWaitMs);
        break;
    case SQL_HANDLE_STMT:
        rc = onStatement(handle, [](OdbcStatement& s) { return ZSqlFreeStatement(&s, SQL_DROP); });
        break;
    case SQL_HANDLE_DESC:
        rc = onDescriptor(handle, [](OdbcDescriptor& d) {
            // A statement's own descriptors go with the statement, never on their own.
            if (d.allocType != SQL_DESC_ALLOC_USER) return fail(d, DiagId::AutoDescriptor);
            return ZSqlFreeDescriptor(&d);
        });
        break;
    default:
        break;
    }
    return rc;
}

SQLRETURN freeStmt(OdbcStatement& s, SQLUSMALLINT option) {
    return ZSqlFreeStatement(&s, option);
}

SQLRETURN cancel(OdbcStatement& s) {
    return ZSqlFreeStatement(&s, SQL_CLOSE);
}

SQLRETURN closeCursor(OdbcStatement& s) {
    return ZSqlFreeStatement(&s, SQL_CLOSE);
}

SQLRETURN endTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT /*completion: no transactions*/) {
    HandleKind kind;
    if (type == SQL_HANDLE_ENV)
        kind = HandleKind::Environment;
    else if (type == SQL_HANDLE_DBC)
        kind = HandleKind::Connection;
    else
        return SQL_ERROR;
    if (!isLiveHandle(handle, kind)) return SQL_INVALID_HANDLE;
    odbcLog("SQLEndTran", "Enter");
    odbcLog("SQLEndTran", "Exit");
    return SQL_SUCCESS;
}

SQLRETURN moreResults(OdbcStatement&) {
    return SQL_NO_DATA;
}

} // namespace odbc
