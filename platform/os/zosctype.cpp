// Per-thread character classes and case mappings. Each thread points at the tables of its charset, so
// selecting a charset is one store into a thread-local pointer and never touches the C library's locale,
// which would change the classes of every thread in the process at once.
#include "zos.h"

#include <cstdint>

namespace {

enum : uint16_t {
    kAlpha = 1 << 0,
    kUpper = 1 << 1,
    kLower = 1 << 2,
    kDigit = 1 << 3,
    kXDigit = 1 << 4,
    kSpace = 1 << 5,
    kPunct = 1 << 6,
    kCntrl = 1 << 7,
    kPrint = 1 << 8,
};

struct ZosCharTables {
    uint16_t classes[256];
    unsigned char upper[256];
    unsigned char lower[256];
};

#include "zosctype_tables.inc"

const ZosCharTables* const kTables[ZOS_CHARSET_COUNT] = {&kLATIN1, &kLATIN2, &kLATIN3, &kGBK, &kSHIFT_JIS};

thread_local ZosCharset tCharset = ZOS_CHARSET_LATIN1;
thread_local const ZosCharTables* tTables = &kLATIN1;

inline bool has(unsigned char c, uint16_t bits) {
    return (tTables->classes[c] & bits) != 0;
}

} // namespace

extern "C" ZosCharset zosSelectCharset(ZosCharset charset) {
    ZosCharset previous = tCharset;
    if (charset >= 0 && charset < ZOS_CHARSET_COUNT) {
        tCharset = charset;
        tTables = kTables[charset];
    }
    return previous;
}

extern "C" ZosCharset zosCurrentCharset(void) {
    return tCharset;
}

extern "C" bool zosIsAlpha(unsigned char c) {
    return has(c, kAlpha);
}
extern "C" bool zosIsUpper(unsigned char c) {
    return has(c, kUpper);
}
extern "C" bool zosIsLower(unsigned char c) {
    return has(c, kLower);
}
extern "C" bool zosIsDigit(unsigned char c) {
    return has(c, kDigit);
}
extern "C" bool zosIsXDigit(unsigned char c) {
    return has(c, kXDigit);
}
extern "C" bool zosIsAlnum(unsigned char c) {
    return has(c, kAlpha | kDigit);
}
extern "C" bool zosIsSpace(unsigned char c) {
    return has(c, kSpace);
}
extern "C" bool zosIsPunct(unsigned char c) {
    return has(c, kPunct);
}
extern "C" bool zosIsCntrl(unsigned char c) {
    return has(c, kCntrl);
}
extern "C" bool zosIsPrint(unsigned char c) {
    return has(c, kPrint);
}
extern "C" unsigned char zosToUpper(unsigned char c) {
    return tTables->upper[c];
}
extern "C" unsigned char zosToLower(unsigned char c) {
    return tTables->lower[c];
}
