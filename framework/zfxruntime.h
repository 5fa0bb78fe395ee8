// zfxruntime.h: the free functions the rest of the framework stands on: the process heap with defensive
// free and copy, the lock object, named system settings (environment, then the home's settings file,
// cached per thread), one registry read, and the string comparisons used for names.
#ifndef ZFXRUNTIME_H
#define ZFXRUNTIME_H

#include <cstddef>

// ---- Heap and memory ------------------------------------------------------------------------------------
// Every block that crosses an export or the session API comes from zfxAlloc and may be released with
// zfxFree or free(). There is no memory probe on Linux: the readable and writable tests, and with them
// zfxFree and zfxMemCopy, refuse NULL pointers only.

// A zero-filled block of size bytes; NULL when the heap refuses.
void* zfxAlloc(size_t size);
// p NULL: zfxAlloc(size). Otherwise resizes p without zero-filling the new part; NULL when the heap
// refuses (p is then still valid and still the caller's).
void* zfxRealloc(void* p, size_t size);
// Frees p; NULL is ignored.
void zfxFree(void* p);
// Copies n bytes from src to dst when both are usable; the ranges may overlap. Copies nothing for a NULL
// pointer or a count above PTRDIFF_MAX (a negative count converted by the caller). Returns dst.
void* zfxMemCopy(void* dst, const void* src, size_t n);
bool zfxIsReadable(const void* p, size_t n);
bool zfxIsWritable(void* p, size_t n);
// NULL gives NULL; else a zfxAlloc copy of s.
char* zfxStrDup(const char* s);

// ---- Lock -----------------------------------------------------------------------------------------------
// A recursive lock on the process heap: the owning thread may acquire it again, and each successful
// acquire is matched by one release.
struct ZfxLock;

ZfxLock* zfxLockCreate();
// NULL lock: -1. wait non-zero: blocks until the lock is the caller's, returns 1. wait zero: returns 1
// when the caller got the lock, 0 at once when another thread holds it.
int zfxLockAcquire(ZfxLock* lock, int wait);
void zfxLockRelease(ZfxLock* lock);
void zfxLockDestroy(ZfxLock* lock);

// ---- System settings and registry -----------------------------------------------------------------------
// A named system setting comes from the environment variable of that name; else from the settings file:
// $ZDBS_HOME/conf/zdbs.conf, with ZDBS_HOME from the environment (a server sets it to the home it runs),
// else from the registry, or else /etc/ZARNrcs. The first NAME=value line of the file whose name equals
// the wanted one ignoring case gives the value, cut before a "#" and the blanks in front of it. The file
// is read once per thread.
//
// Returns a zfxAlloc copy of the value (the caller frees it with zfxFree), or NULL when it is not set.
char* zfxGetSystemVariable(const char* name);
// Frees the calling thread's cached lines and gives the per-thread slot back, so that the next lookup of
// any thread reads the settings file again. Call it when no other thread looks settings up.
void zfxReleaseSystemVariables();

// The registry root the settings lookup reads from.
#define ZFX_HKEY_LOCAL_MACHINE "HKEY_LOCAL_MACHINE"
// The registry key (under ZFX_HKEY_LOCAL_MACHINE) and value naming the server installation's directory.
#define ZFX_SYSTEM_KEY "SOFTWARE\\Pelmor\\ZARNsystem"
#define ZFX_SYSTEM_HOME_VALUE "ZDBS_HOME"
// The settings file under that directory, and the file used when there is none.
#define ZFX_SETTINGS_FILE "/conf/zdbs.conf"
#define ZFX_SETTINGS_FALLBACK "/etc/ZARNrcs"

// Reads the string value named by path (key path and value name joined by a backslash) under root.
// True with the value in buf when it exists and fits buf with its NUL; false with buf zero-filled when the
// key exists but the value does not or does not fit; false with buf untouched when the key is missing.
bool zfxReadRegistryString(const char* root, const char* path, char* buf, int size);

// ---- String comparisons ---------------------------------------------------------------------------------
// Results are -1, 0 or 1; characters compare as signed bytes; ignoring case folds through the calling
// thread's upper-case table (platform charset tables, Latin-1 unless the thread selected another).

// Whole strings ignoring case; NULL is taken as "".
int zfxStrCaseCompare(const char* a, const char* b);
// The first min(lenA, lenB) characters; with equalOnly any difference gives 1 at once; otherwise the first
// difference decides, and when all compared characters are equal the shorter string is smaller.
int zfxCompareCounted(const char* a, int lenA, const char* b, int lenB, bool ignoreCase, bool equalOnly);
// NULL is taken as "". n characters of each when n is within both lengths, else the shorter length of
// each, so a prefix compares equal.
int zfxStrNCaseCompare(const char* a, const char* b, int n);
int zfxStrNCompare(const char* a, const char* b, int n);
// NULL sorts first and two NULLs are equal; compares up to n characters (n < 1: no limit) in the manner of
// strncmp; with equalOnly a difference gives 1 at once.
int zfxCompare(const char* a, const char* b, int n, bool ignoreCase, bool equalOnly);
bool zfxStrEqual(const char* a, const char* b);
bool zfxStrEqualNoCase(const char* a, const char* b);
bool zfxStrEqualN(const char* a, const char* b, int n);

#endif // ZFXRUNTIME_H
