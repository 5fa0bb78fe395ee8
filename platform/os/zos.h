/* zos.h: the operating-system services the ZARNsql code relies on, with their Linux meanings.
 *
 * Everything here is small on purpose: the framework and the later pieces reach the system only through
 * these calls, so that no Windows notion (registry, critical section, code-page locale) leaks into the
 * callers and no process-wide state (the C library's locale above all) is ever changed behind their back.
 * The header is plain C so that every component, C or C++, can include it.
 */
#ifndef ZOS_H
#define ZOS_H

#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Heap ----------------------------------------------------------------------------------------- */
/* The process heap is the C library's allocator, so a block handed across an export or the session API
 * may be released with free() by the receiver. zosAlloc zero-fills and never returns NULL for a size of 0
 * (it hands out a one-byte block), so callers can tell "empty" from "refused". */
void* zosAlloc(size_t size);
void* zosRealloc(void* p, size_t size);
void zosFree(void* p);

/* ---- Recursive lock ------------------------------------------------------------------------------- */
/* A lock the owning thread may take again; every successful lock or try-lock is matched by one unlock.
 * zosMutexTryLock returns true when the calling thread now holds the lock, false at once when another
 * thread holds it. zosMutexUnlock returns false when the caller did not hold the lock (nothing changes). */
typedef struct ZosMutex {
    pthread_mutex_t mutex;
} ZosMutex;

bool zosMutexInit(ZosMutex* m);
void zosMutexLock(ZosMutex* m);
bool zosMutexTryLock(ZosMutex* m);
bool zosMutexUnlock(ZosMutex* m);
void zosMutexDestroy(ZosMutex* m);

/* ---- Per-thread slot ------------------------------------------------------------------------------ */
/* One pointer per thread under a process-wide slot. The destructor given at creation runs for a thread's
 * non-NULL value when that thread ends, so per-thread caches never outlive their thread. Deleting the slot
 * runs no destructor: the caller releases its own thread's value first. */
typedef struct ZosTlsSlot {
    pthread_key_t key;
} ZosTlsSlot;

bool zosTlsCreate(ZosTlsSlot* slot, void (*destructor)(void*));
void* zosTlsGet(ZosTlsSlot slot);
bool zosTlsSet(ZosTlsSlot slot, void* value);
void zosTlsDelete(ZosTlsSlot slot);

/* ---- Registry values ------------------------------------------------------------------------------ */
/* Registry values live in an INI file named by the environment variable ZARN_REGISTRY (default
 * /etc/zarn/registry.ini). A section is named by the full key path, root included, for example
 *     [HKEY_LOCAL_MACHINE\SOFTWARE\Pelmor\ZARNsystem]
 *     ZDBS_HOME=/var/lib/zdbs
 * Key paths and value names compare ignoring ASCII case, as registry names do. Blank lines and lines
 * starting with ';' or '#' are comments; blanks around names and values are dropped; the first line
 * naming a value wins.
 *
 * zosRegistryRead looks up value `name` under key `keyPath`. It returns ZOS_REG_OK with the value in buf
 * (NUL-terminated) and its length in *length; ZOS_REG_TOO_SMALL when buf cannot hold the value and its NUL
 * (buf untouched, *length set: call with buf NULL and size 0 to learn the length); ZOS_REG_NO_VALUE when
 * the key exists without that value; ZOS_REG_NO_KEY when the key (or the file) does not exist.
 * length may be NULL. */
enum { ZOS_REG_OK = 0, ZOS_REG_NO_KEY = 1, ZOS_REG_NO_VALUE = 2, ZOS_REG_TOO_SMALL = 3 };
#define ZOS_REGISTRY_ENV "ZARN_REGISTRY"
#define ZOS_REGISTRY_DEFAULT "/etc/zarn/registry.ini"
int zosRegistryRead(const char* keyPath, const char* name, char* buf, size_t size, size_t* length);

/* ---- Temporary directory, ids, time --------------------------------------------------------------- */
/* The temporary directory: $TMPDIR when set and not empty, else /tmp. Writes it NUL-terminated into buf
 * and returns its length, or -1 (buf set to "" when size > 0) when it does not fit. */
int zosTempDir(char* buf, size_t size);

int zosProcessId(void);
unsigned zosThreadId(void); /* the kernel's id of the calling thread, as tools such as ps show it */

typedef struct ZosLocalTime {
    int year;        /* e.g. 2024 */
    int month;       /* 1 to 12 */
    int day;         /* 1 to 31 */
    int hour;        /* 0 to 23 */
    int minute;      /* 0 to 59 */
    int second;      /* 0 to 60 */
    int millisecond; /* 0 to 999 */
    int weekday;     /* 0 Sunday to 6 Saturday */
} ZosLocalTime;

/* The current local time with milliseconds. */
void zosLocalTime(ZosLocalTime* t);

/* ---- Service names -------------------------------------------------------------------------------- */
/* The TCP port of a service: a name of digits is the port itself (1 to 65535); else the environment
 * variable ZDBS_SERVICE_<NAME> (the name upper-cased, every byte that is no letter or digit as '_') holds
 * the port; else the system's services database for "tcp"; else the default service "pczdbs" is port
 * 7311. Returns the port, or -1 for an unknown service, an invalid number or an invalid variable value. */
#define ZOS_DEFAULT_SERVICE "pczdbs"
#define ZOS_DEFAULT_PORT 7311
int zosServicePort(const char* service);
/* The name of the environment variable that may hold service's port (ZDBS_SERVICE_<NAME>), into buf of
 * size bytes; false (buf empty) for a name of digits, a NULL or empty service, or a name that does not fit.
 */
bool zosServiceVariable(const char* service, char* buf, size_t size);

/* ---- Character classes and case --------------------------------------------------------------------- */
/* Classes and case mappings of single bytes come from per-charset tables. Each thread selects its own
 * charset (Latin-1 until it selects another), so one thread's choice never changes another's and the C
 * library's locale is never touched. In the double-byte charsets only ASCII bytes have classes and case:
 * a byte of 0x80 or above may be half of a character. */
typedef enum ZosCharset {
    ZOS_CHARSET_LATIN1 = 0, /* ISO 8859-1, the default */
    ZOS_CHARSET_LATIN2,     /* ISO 8859-2 */
    ZOS_CHARSET_LATIN3,     /* ISO 8859-3 */
    ZOS_CHARSET_GBK,        /* Chinese GB 2312 / GBK (double-byte) */
    ZOS_CHARSET_SHIFT_JIS,  /* Japanese Shift-JIS (double-byte) */
    ZOS_CHARSET_COUNT
} ZosCharset;

/* Selects the calling thread's tables; returns the charset selected before. An unknown value selects
 * nothing and returns the current one. */
ZosCharset zosSelectCharset(ZosCharset charset);
ZosCharset zosCurrentCharset(void);

bool zosIsAlpha(unsigned char c);
bool zosIsUpper(unsigned char c);
bool zosIsLower(unsigned char c);
bool zosIsDigit(unsigned char c); /* '0' to '9' only */
bool zosIsXDigit(unsigned char c);
bool zosIsAlnum(unsigned char c);
bool zosIsSpace(unsigned char c); /* blank, tab, line feed, vertical tab, form feed, carriage return */
bool zosIsPunct(unsigned char c);
bool zosIsCntrl(unsigned char c);
bool zosIsPrint(unsigned char c);
unsigned char zosToUpper(unsigned char c);
unsigned char zosToLower(unsigned char c);

#ifdef __cplusplus
}
#endif

#endif /* ZOS_H */
