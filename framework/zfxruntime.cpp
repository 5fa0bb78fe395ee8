// The framework's runtime helpers: heap, lock, the named system settings with their per-thread cache, the
// registry read and the string comparisons. Settings are looked up often (every filter reads its log
// level), so each thread reads the settings file once and then walks its cached lines.
#include "zfxruntime.h"

#include "zos.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// ---- Heap and memory ------------------------------------------------------------------------------------

void* zfxAlloc(size_t size) {
    return zosAlloc(size);
}

void* zfxRealloc(void* p, size_t size) {
    return p == nullptr ? zfxAlloc(size) : zosRealloc(p, size);
}

void zfxFree(void* p) {
    if (p != nullptr) zosFree(p);
}

bool zfxIsReadable(const void* p, size_t) {
    return p != nullptr;
}

bool zfxIsWritable(void* p, size_t) {
    return p != nullptr;
}

void* zfxMemCopy(void* dst, const void* src, size_t n) {
    if (n == 0 || n > static_cast<size_t>(PTRDIFF_MAX)) return dst;
    if (!zfxIsReadable(src, n) || !zfxIsWritable(dst, n)) return dst;
    memmove(dst, src, n);
    return dst;
}

char* zfxStrDup(const char* s) {
    if (s == nullptr) return nullptr;
    size_t n = strlen(s);
    char* copy = static_cast<char*>(zfxAlloc(n + 1));
    if (copy != nullptr) memcpy(copy, s, n);
    return copy;
}

// ---- Lock -----------------------------------------------------------------------------------------------

struct ZfxLock {
    ZosMutex section;
};

ZfxLock* zfxLockCreate() {
    ZfxLock* lock = static_cast<ZfxLock*>(zfxAlloc(sizeof(ZfxLock)));
    if (lock == nullptr) return nullptr;
    if (!zosMutexInit(&lock->section)) {
        zfxFree(lock);
        return nullptr;
    }
    return lock;
}

int zfxLockAcquire(ZfxLock* lock, int wait) {
    if (lock == nullptr) return -1;
    if (wait != 0) {
        zosMutexLock(&lock->section);
    } else if (!zosMutexTryLock(&lock->section)) {
        return 0;
    }
    return 1;
}

void zfxLockRelease(ZfxLock* lock) {
    if (lock != nullptr) zosMutexUnlock(&lock->section);
}

void zfxLockDestroy(ZfxLock* lock) {
    if (lock == nullptr) return;
    zosMutexDestroy(&lock->section);
    zfxFree(lock);
}

// ---- Registry -------------------------------------------------------------------------------------------

namespace {

// Reads a whole registry value; false when the key or value is missing.
bool readRegistryValue(const std::string& keyPath, const char* name, std::string& value) {
    size_t length = 0;
    int rc = zosRegistryRead(keyPath.c_str(), name, nullptr, 0, &length);
    if (rc != ZOS_REG_TOO_SMALL) return false;
    value.assign(length + 1, '\0');
    if (zosRegistryRead(keyPath.c_str(), name, value.data(), value.size(), &length) != ZOS_REG_OK)
        return false;
    value.resize(length);
    return true;
}

} // namespace

bool zfxReadRegistryString(const char* root, const char* path, char* buf, int size) {
    if (root == nullptr || path == nullptr || buf == nullptr || size < 1) return false;
    const char* cut = strrchr(path, '\\');
    std::string keyPath = root;
    if (cut != nullptr && cut != path) keyPath.append("\\").append(path, static_cast<size_t>(cut - path));
    const char* name = cut != nullptr ? cut + 1 : path;

    size_t length = 0;
    int rc = zosRegistryRead(keyPath.c_str(), name, buf, static_cast<size_t>(size), &length);
    if (rc == ZOS_REG_OK) return true;
    if (rc != ZOS_REG_NO_KEY) memset(buf, 0, static_cast<size_t>(size));
    return false;
}

// ---- System settings ------------------------------------------------------------------------------------

namespace {

using SettingsLines = std::vector<std::string>;

std::mutex gSlotMutex; // guards the slot's creation and release
ZosTlsSlot gSlot;
bool gSlotValid = false;
// Set once the slot exists: a lookup then reads it without the mutex (every statement looks settings up,
// on every thread of a server).
std::atomic<bool> gSlotReady{false};

void freeLines(void* lines) {
    delete static_cast<SettingsLines*>(lines);
}

// The process-wide slot of the per-thread caches, created on the first lookup of any thread.
bool settingsSlot(ZosTlsSlot& slot) {
    if (gSlotReady.load(std::memory_order_acquire)) {
        slot = gSlot;
        return true;
    }
    std::lock_guard<std::mutex> guard(gSlotMutex);
    if (!gSlotValid) gSlotValid = zosTlsCreate(&gSlot, freeLines);
    slot = gSlot;
    if (gSlotValid) gSlotReady.store(true, std::memory_order_release);
    return gSlotValid;
}

// The home whose settings file the lookup reads: the environment variable ZDBS_HOME (a server sets it to
// the home it runs), else the registry value; empty when neither names one.
std::string settingsHome() {
    if (const char* env = getenv(ZFX_SYSTEM_HOME_VALUE); env != nullptr && *env != '\0') return env;
    std::string home;
    if (readRegistryValue(std::string(ZFX_HKEY_LOCAL_MACHINE "\\" ZFX_SYSTEM_KEY), ZFX_SYSTEM_HOME_VALUE,
                          home))
        return home;
    return "";
}

// Opens the home's settings file, else the fallback file; false when neither opens.
bool openSettingsFile(std::ifstream& in) {
    const std::string home = settingsHome();
    if (!home.empty()) {
        in.open(home + ZFX_SETTINGS_FILE);
        if (in.is_open()) return true;
        in.clear();
    }
    in.open(ZFX_SETTINGS_FALLBACK);
    return in.is_open();
}

// Reads every line of the settings file without its trailing white space; NULL when no file opens.
SettingsLines* readSettingsLines() {
    std::ifstream in;
    if (!openSettingsFile(in)) return nullptr;
    auto* lines = new SettingsLines;
    std::string line;
    while (std::getline(in, line)) {
        size_t end = line.size();
        while (end > 0 && zosIsSpace(static_cast<unsigned char>(line[end - 1])))
            --end;
        line.resize(end);
        lines->push_back(line);
    }
    return lines;
}

} // namespace

char* zfxGetSystemVariable(const char* name) {
    if (name == nullptr) return nullptr;
    // The environment first, whether or not a settings file opens: a setting given to the process itself
    // needs no file.
    if (const char* value = getenv(name)) return zfxStrDup(value);

    ZosTlsSlot slot;
    if (!settingsSlot(slot)) return nullptr;

    auto* lines = static_cast<SettingsLines*>(zosTlsGet(slot));
    std::unique_ptr<SettingsLines> uncached;
    if (lines == nullptr) {
        lines = readSettingsLines();
        if (lines == nullptr) return nullptr; // no settings file
        if (lines->empty() || !zosTlsSet(slot, lines)) {
            uncached.reset(lines); // an empty file is read again at the next lookup
        }
    }

    for (const std::string& line : *lines) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        if (zfxStrCaseCompare(key.c_str(), name) != 0) continue;
        std::string value = line.substr(eq + 1);
        size_t hash = value.find('#');
        if (hash != std::string::npos) {
            while (hash > 0 && zosIsSpace(static_cast<unsigned char>(value[hash - 1])))
                --hash;
            value.resize(hash);
        }
        return zfxStrDup(value.c_str());
    }
    return nullptr;
}

void zfxReleaseSystemVariables() {
    std::lock_guard<std::mutex> guard(gSlotMutex);
    if (!gSlotValid) return;
    gSlotReady.store(false, std::memory_order_release);
    freeLines(zosTlsGet(gSlot));
    zosTlsSet(gSlot, nullptr);
    zosTlsDelete(gSlot);
    gSlotValid = false;
}

// ---- String comparisons ---------------------------------------------------------------------------------

namespace {

inline signed char fold(char c, bool ignoreCase) {
    return static_cast<signed char>(ignoreCase ? zosToUpper(static_cast<unsigned char>(c)) : c);
}

inline int sign(int d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

} // namespace

int zfxCompareCounted(const char* a, int lenA, const char* b, int lenB, bool ignoreCase, bool equalOnly) {
    if (a == nullptr) a = "", lenA = 0;
    if (b == nullptr) b = "", lenB = 0;
    int n = lenA < lenB ? lenA : lenB;
    for (int i = 0; i < n; ++i) {
        signed char ca = fold(a[i], ignoreCase), cb = fold(b[i], ignoreCase);
        if (ca != cb) return equalOnly ? 1 : sign(ca - cb);
    }
    if (lenA < 0) lenA = 0;
    if (lenB < 0) lenB = 0;
    return sign(lenA - lenB);
}

int zfxStrCaseCompare(const char* a, const char* b) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    return zfxCompareCounted(a, static_cast<int>(strnlen(a, INT_MAX)), b,
                             static_cast<int>(strnlen(b, INT_MAX)), true, false);
}

namespace {

int compareN(const char* a, const char* b, int n, bool ignoreCase) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    int la = static_cast<int>(strnlen(a, INT_MAX)), lb = static_cast<int>(strnlen(b, INT_MAX));
    if (n < 0) n = 0;
    int m = (n <= la && n <= lb) ? n : (la < lb ? la : lb);
    return zfxCompareCounted(a, m, b, m, ignoreCase, false);
}

} // namespace

int zfxStrNCaseCompare(const char* a, const char* b, int n) {
    return compareN(a, b, n, true);
}

int zfxStrNCompare(const char* a, const char* b, int n) {
    return compareN(a, b, n, false);
}

int zfxCompare(const char* a, const char* b, int n, bool ignoreCase, bool equalOnly) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    for (int i = 0; n < 1 || i < n; ++i) {
        signed char ca = fold(a[i], ignoreCase), cb = fold(b[i], ignoreCase);
        if (ca != cb) return equalOnly ? 1 : sign(ca - cb);
        if (ca == 0) break;
    }
    return 0;
}

bool zfxStrEqual(const char* a, const char* b) {
    return zfxCompare(a, b, 0, false, true) == 0;
}

bool zfxStrEqualNoCase(const char* a, const char* b) {
    return zfxCompare(a, b, 0, true, true) == 0;
}

bool zfxStrEqualN(const char* a, const char* b, int n) {
    return zfxCompare(a, b, n, false, true) == 0;
}
