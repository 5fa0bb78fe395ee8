// The operating-system services of zos.h on Linux: heap over the C library's allocator, recursive
// pthread locks, pthread keys for per-thread slots, registry values read from an INI file, the temporary
// directory, ids, local time and service names. Character tables live in zosctype.cpp.
#include "zos.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <netdb.h>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

// ---- Heap -----------------------------------------------------------------------------------------------

extern "C" void* zosAlloc(size_t size) {
    return calloc(1, size == 0 ? 1 : size);
}

extern "C" void* zosRealloc(void* p, size_t size) {
    return realloc(p, size == 0 ? 1 : size);
}

extern "C" void zosFree(void* p) {
    free(p);
}

// ---- Recursive lock -------------------------------------------------------------------------------------

extern "C" bool zosMutexInit(ZosMutex* m) {
    if (m == nullptr) return false;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    // A recursive mutex also refuses an unlock by a thread that does not hold it, instead of corrupting
    // the lock's state.
    bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutex_init(&m->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

extern "C" void zosMutexLock(ZosMutex* m) {
    if (m != nullptr) pthread_mutex_lock(&m->mutex);
}

extern "C" bool zosMutexTryLock(ZosMutex* m) {
    return m != nullptr && pthread_mutex_trylock(&m->mutex) == 0;
}

extern "C" bool zosMutexUnlock(ZosMutex* m) {
    return m != nullptr && pthread_mutex_unlock(&m->mutex) == 0;
}

extern "C" void zosMutexDestroy(ZosMutex* m) {
    if (m != nullptr) pthread_mutex_destroy(&m->mutex);
}

// ---- Per-thread slot ------------------------------------------------------------------------------------

extern "C" bool zosTlsCreate(ZosTlsSlot* slot, void (*destructor)(void*)) {
    return slot != nullptr && pthread_key_create(&slot->key, destructor) == 0;
}

extern "C" void* zosTlsGet(ZosTlsSlot slot) {
    return pthread_getspecific(slot.key);
}

extern "C" bool zosTlsSet(ZosTlsSlot slot, void* value) {
    return pthread_setspecific(slot.key, value) == 0;
}

extern "C" void zosTlsDelete(ZosTlsSlot slot) {
    pthread_key_delete(slot.key);
}

// ---- Registry values ------------------------------------------------------------------------------------

namespace {

bool equalsNoCase(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace

extern "C" int zosRegistryRead(const char* keyPath, const char* name, char* buf, size_t size,
                               size_t* length) {
    if (length != nullptr) *length = 0;
    if (keyPath == nullptr || name == nullptr) return ZOS_REG_NO_KEY;
    const char* file = getenv(ZOS_REGISTRY_ENV);
    if (file == nullptr || *file == '\0') file = ZOS_REGISTRY_DEFAULT;
    std::ifstream in(file);
    if (!in) return ZOS_REG_NO_KEY;

    bool keySeen = false, inKey = false;
    std::string line;
    while (std::getline(in, line)) {
        std::string t = trimmed(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            size_t close = t.rfind(']');
            std::string section = trimmed(
                t.substr(1, close == std::string::npos || close == 0 ? std::string::npos : close - 1));
            inKey = equalsNoCase(section, keyPath);
            keySeen = keySeen || inKey;
            continue;
        }
        if (!inKey) continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos || !equalsNoCase(trimmed(t.substr(0, eq)), name)) continue;
        std::string value = trimmed(t.substr(eq + 1));
        if (length != nullptr) *length = value.size();
        if (buf == nullptr || size <= value.size()) return ZOS_REG_TOO_SMALL;
        memcpy(buf, value.c_str(), value.size() + 1);
        return ZOS_REG_OK;
    }
    return keySeen ? ZOS_REG_NO_VALUE : ZOS_REG_NO_KEY;
}

// ---- Temporary directory, ids, time ---------------------------------------------------------------------

extern "C" int zosTempDir(char* buf, size_t size) {
    const char* dir = getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    size_t n = strlen(dir);
    if (buf == nullptr || n >= size || n > INT_MAX) {
        if (buf != nullptr && size > 0) buf[0] = '\0';
        return -1;
    }
    memcpy(buf, dir, n + 1);
    return static_cast<int>(n);
}

namespace {

// The process and thread ids as a thread last asked the system for them. Every engine call names its log
// file by both, and two system calls per call were a noticeable part of a short statement; the ids of a
// thread do not change, except in the child of a fork, which counts a new generation.
std::atomic<unsigned> gForkGeneration{0};
std::once_flag gForkWatch;

struct KnownIds {
    unsigned generation = ~0u;
    int pid = 0;
    unsigned tid = 0;
};

thread_local KnownIds tKnownIds;

const KnownIds& Ids() {
    std::call_once(gForkWatch, [] {
        pthread_atfork(nullptr, nullptr, [] { gForkGeneration.fetch_add(1, std::memory_order_relaxed); });
    });
    unsigned generation = gForkGeneration.load(std::memory_order_relaxed);
    KnownIds& ids = tKnownIds;
    if (ids.generation != generation) {
        ids.pid = static_cast<int>(getpid());
        ids.tid = static_cast<unsigned>(syscall(SYS_gettid));
        ids.generation = generation;
    }
    return ids;
}

} // namespace

extern "C" int zosProcessId(void) {
    return Ids().pid;
}

extern "C" unsigned zosThreadId(void) {
    return Ids().tid;
}

extern "C" void zosLocalTime(ZosLocalTime* t) {
    if (t == nullptr) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm tm;
    localtime_r(&now.tv_sec, &tm);
    t->year = tm.tm_year + 1900;
    t->month = tm.tm_mon + 1;
    t->day = tm.tm_mday;
    t->hour = tm.tm_hour;
    t->minute = tm.tm_min;
    t->second = tm.tm_sec;
    t->millisecond = static_cast<int>(now.tv_nsec / 1000000);
    t->weekday = tm.tm_wday;
}

// ---- Service names --------------------------------------------------------------------------------------

namespace {

// A port number written in decimal digits only, 1 to 65535; -1 otherwise.
int parsePort(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        if (value > 65535) return -1;
    }
    return value >= 1 ? static_cast<int>(value) : -1;
}

bool allDigits(const char* text) {
    if (*text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

} // namespace

namespace {

std::string serviceVariable(const char* service) {
    std::string variable = "ZDBS_SERVICE_";
    for (const char* p = service; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        variable += (c < 0x80 && isalnum(c)) ? static_cast<char>(toupper(c)) : '_';
    }
    return variable;
}

} // namespace

extern "C" bool zosServiceVariable(const char* service, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return false;
    buf[0] = '\0';
    if (service == nullptr || *service == '\0' || allDigits(service)) return false;
    const std::string variable = serviceVariable(service);
    if (variable.size() >= size) return false;
    memcpy(buf, variable.c_str(), variable.size() + 1);
    return true;
}

extern "C" int zosServicePort(const char* service) {
    if (service == nullptr || *service == '\0') return -1;
    if (allDigits(service)) return parsePort(service);

    // An empty variable counts as not set, as an empty setting does everywhere.
    if (const char* value = getenv(serviceVariable(service).c_str()); value != nullptr && *value != '\0')
        return parsePort(value);

    struct servent entry;
    struct servent* found = nullptr;
    std::string work(4096, '\0');
    if (getservbyname_r(service, "tcp", &entry, work.data(), work.size(), &found) == 0 && found != nullptr) {
        return ntohs(static_cast<uint16_t>(found->s_port));
    }
    if (strcasecmp(service, ZOS_DEFAULT_SERVICE) == 0) return ZOS_DEFAULT_PORT;
    return -1;
}
