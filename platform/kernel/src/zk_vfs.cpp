// The kernel's VFS: the default one, with the write-ahead log's writes gathered per commit (see zk_vfs.h).
#include "zk_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zk {

namespace {

constexpr int kFrameHeader = 24; // a log frame's header, before its page
// What is gathered goes to the file before it grows past this: the default VFS writes less than 128 KiB
// in one call (a larger write fails as if the disk were full).
constexpr size_t kMaxGathered = 96 * 1024;

// A log file: the file of the default VFS behind it and what was gathered for it.
struct LogFile {
    sqlite3_file base;   // its methods are kLogMethods
    sqlite3_file* real;  // the default VFS's file, kept in the same allocation after this struct
    unsigned char* data; // gathered bytes (room for kMaxGathered, taken at the first), to go to offset start
    size_t size;
    sqlite3_int64 start;
    bool commitFollows; // the last write was the header of a commit's last frame; its page follows
};

sqlite3_vfs* Default(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

LogFile* Log(sqlite3_file* file) {
    return reinterpret_cast<LogFile*>(file);
}

sqlite3_file* Real(sqlite3_file* file) {
    return Log(file)->real;
}

int HandOn(LogFile* f) {
    if (f->size == 0) return SQLITE_OK;
    const int rc = f->real->pMethods->xWrite(f->real, f->data, static_cast<int>(f->size), f->start);
    f->size = 0;
    return rc;
}

int HandOn(sqlite3_file* file) {
    return HandOn(Log(file));
}

bool Gather(LogFile* f, const void* data, int amount, sqlite3_int64 offset) {
    const auto n = static_cast<size_t>(amount);
    if (n > kMaxGathered - f->size) return false;
    if (f->data == nullptr) {
        f->data = static_cast<unsigned char*>(std::malloc(kMaxGathered));
        if (f->data == nullptr) return false;
    }
    if (f->size == 0) f->start = offset;
    std::memcpy(f->data + f->size, data, n);
    f->size += n;
    return true;
}

int LogWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    LogFile* f = Log(file);
    int rc = SQLITE_OK;
    if (f->size && offset != f->start + static_cast<sqlite3_int64>(f->size)) rc = HandOn(f);
    if (rc != SQLITE_OK) return rc;
    // The header of a commit's last frame holds the database size in its bytes 4 to 7; other frames hold
    // 0. Everything gathered goes to the file with it, and the write after it (its page) at once: so all of
    // a commit is in the file before SQLite tells other connections of it, whether SQLite writes the page
    // after the header or (recomputing the checksums of a commit's frames) the header alone.
    const auto* bytes = static_cast<const unsigned char*>(data);
    const bool commitHeader = amount == kFrameHeader && (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
    const bool now = commitHeader || f->commitFollows;
    f->commitFollows = commitHeader;
    if (!Gather(f, data, amount, offset)) {
        rc = HandOn(f);
        if (rc != SQLITE_OK) return rc;
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    }
    return now ? HandOn(f) : SQLITE_OK;
}

int LogClose(sqlite3_file* file) {
    LogFile* f = Log(file);
    int rc = HandOn(f);
    const int closed = f->real->pMethods->xClose(f->real);
    std::free(f->data);
    f->data = nullptr;
    return rc != SQLITE_OK ? rc : closed;
}

// Every other use of the file first hands on what was gathered.
int LogRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    const int rc = HandOn(file);
    return rc != SQLITE_OK ? rc : Real(file)->pMethods->xRead(Real(file), out, amount, offset);
}
int LogTruncate(sqlite3_file* file, sqlite3_int64 size) {
    const int rc = HandOn(file);
    return rc != SQLITE_OK ? rc : Real(file)->pMethods->xTruncate(Real(file), size);
}
std::atomic<int> gFailSyncs{0};

int LogSync(sqlite3_file* file, int flags) {
    const int rc = HandOn(file);
    for (int left = gFailSyncs.load(std::memory_order_relaxed); rc == SQLITE_OK && left > 0;)
        if (gFailSyncs.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return SQLITE_IOERR_FSYNC;
    return rc != SQLITE_OK ? rc : Real(file)->pMethods->xSync(Real(file), flags);
}
int LogFileSize(sqlite3_file* file, sqlite3_int64* size) {
    const int rc = HandOn(file);
    return rc != SQLITE_OK ? rc : Real(file)->pMethods->xFileSize(Real(file), size);
}
int LogLock(sqlite3_file* file, int level) {
    return Real(file)->pMethods->xLock(Real(file), level);
}
int LogUnlock(sqlite3_file* file, int level) {
    return Real(file)->pMethods->xUnlock(Real(file), level);
}
int LogCheckReservedLock(sqlite3_file* file, int* out) {
    return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int LogFileControl(sqlite3_file* file, int op, void* arg) {
    const int rc = HandOn(file);
    return rc != SQLITE_OK ? rc : Real(file)->pMethods->xFileControl(Real(file), op, arg);
}
int LogSectorSize(sqlite3_file* file) {
    return Real(file)->pMethods->xSectorSize(Real(file));
}
int LogDeviceCharacteristics(sqlite3_file* file) {
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

// SQLite never maps a log file nor gives it a shared-memory index; these only keep the methods whole.
bool Later(sqlite3_file* file) {
    return Real(file)->pMethods->iVersion >= 3;
}
int LogShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    if (!Later(file)) return SQLITE_IOERR_SHMMAP;
    return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, out);
}
int LogShmLock(sqlite3_file* file, int offset, int n, int flags) {
    if (!Later(file)) return SQLITE_IOERR_SHMLOCK;
    return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}
void LogShmBarrier(sqlite3_file* file) {
    if (Later(file)) Real(file)->pMethods->xShmBarrier(Real(file));
}
int LogShmUnmap(sqlite3_file* file, int deleteFlag) {
    return Later(file) ? Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag) : SQLITE_OK;
}
int LogFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    *out = nullptr;
    const int rc = HandOn(file);
    if (rc != SQLITE_OK || !Later(file)) return rc;
    return Real(file)->pMethods->xFetch(Real(file), offset, amount, out);
}
int LogUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* p) {
    return Later(file) ? Real(file)->pMethods->xUnfetch(Real(file), offset, p) : SQLITE_OK;
}

const sqlite3_io_methods kLogMethods = {
    3,
    LogClose,
    LogRead,
    LogWrite,
    LogTruncate,
    LogSync,
    LogFileSize,
    LogLock,
    LogUnlock,
    LogCheckReservedLock,
    LogFileControl,
    LogSectorSize,
    LogDeviceCharacteristics,
    LogShmMap,
    LogShmLock,
    LogShmBarrier,
    LogShmUnmap,
    LogFetch,
    LogUnfetch,
};

constexpr size_t kLogFileSize = (sizeof(LogFile) + 15) / 16 * 16;

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* real = Default(vfs);
    // Only the log is gathered for; every other file is the default VFS's own.
    if (!(flags & SQLITE_OPEN_WAL)) return real->xOpen(real, name, file, flags, outFlags);
    LogFile* f = Log(file);
    std::memset(f, 0, sizeof(LogFile));
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kLogFileSize);
    const int rc = real->xOpen(real, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (f->real->pMethods) f->real->pMethods->xClose(f->real);
        f->base.pMethods = nullptr;
        return rc;
    }
    f->base.pMethods = &kLogMethods;
    return SQLITE_OK;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    return Default(vfs)->xDelete(Default(vfs), name, syncDir);
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return Default(vfs)->xAccess(Default(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
    return Default(vfs)->xFullPathname(Default(vfs), name, n, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) {
    return Default(vfs)->xDlOpen(Default(vfs), name);
}
void DlError(sqlite3_vfs* vfs, int n, char* out) {
    Default(vfs)->xDlError(Default(vfs), n, out);
}
void (*DlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return Default(vfs)->xDlSym(Default(vfs), handle, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* handle) {
    Default(vfs)->xDlClose(Default(vfs), handle);
}
int Randomness(sqlite3_vfs* vfs, int n, char* out) {
    return Default(vfs)->xRandomness(Default(vfs), n, out);
}
int Sleep(sqlite3_vfs* vfs, int microseconds) {
    return Default(vfs)->xSleep(Default(vfs), microseconds);
}
int CurrentTime(sqlite3_vfs* vfs, double* out) {
    return Default(vfs)->xCurrentTime(Default(vfs), out);
}
int GetLastError(sqlite3_vfs* vfs, int n, char* out) {
    return Default(vfs)->xGetLastError ? Default(vfs)->xGetLastError(Default(vfs), n, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return Default(vfs)->xCurrentTimeInt64(Default(vfs), out);
}

sqlite3_vfs gVfs;

} // namespace

void FailLogSyncs(int count) {
    gFailSyncs.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

const char* KernelVfs() {
    static std::once_flag once;
    static const char* name = nullptr;
    std::call_once(once, [] {
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        // Without a default VFS of the version this needs, connections use the default one as it is.
        if (real == nullptr || real->iVersion < 2) return;
        gVfs.iVersion = 2;
        gVfs.szOsFile = static_cast<int>(kLogFileSize) + real->szOsFile;
        gVfs.mxPathname = real->mxPathname;
        gVfs.zName = "zk-gather";
        gVfs.pAppData = real;
        gVfs.xOpen = Open;
        gVfs.xDelete = Delete;
        gVfs.xAccess = Access;
        gVfs.xFullPathname = FullPathname;
        gVfs.xDlOpen = DlOpen;
        gVfs.xDlError = DlError;
        gVfs.xDlSym = DlSym;
        gVfs.xDlClose = DlClose;
        gVfs.xRandomness = Randomness;
        gVfs.xSleep = Sleep;
        gVfs.xCurrentTime = CurrentTime;
        gVfs.xGetLastError = GetLastError;
        gVfs.xCurrentTimeInt64 = CurrentTimeInt64;
        if (sqlite3_vfs_register(&gVfs, 0) == SQLITE_OK) name = gVfs.zName;
    });
    return name;
}

} // namespace zk
