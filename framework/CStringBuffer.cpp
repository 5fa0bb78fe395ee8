// CStringBuffer: growth in whole blocks, set/append/insert, searching, in-place changes and the scratch
// block. Sources that lie inside the buffer's own block are copied aside before the block can move, so a
// buffer may be appended to itself or set from a part of its own text.
#include "CStringBuffer.h"

#include "zfxruntime.h"
#include "zos.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The least a text that no longer fits the object takes from the heap (never more than its capacity).
constexpr long long kFirstBlock = 256;

// Upper-case of one byte: the four Latin-1 letters the system's data relies on map in every charset; any
// other letter follows the thread's charset table.
inline unsigned char upperByte(unsigned char c) {
    switch (c) {
    case 0xFC:
        return 0xDC;
    case 0xE5:
        return 0xC5;
    case 0xE4:
        return 0xC4;
    case 0xF6:
        return 0xD6;
    default:
        return zosIsAlpha(c) ? zosToUpper(c) : c;
    }
}

inline unsigned char lowerByte(unsigned char c) {
    switch (c) {
    case 0xDC:
        return 0xFC;
    case 0xC5:
        return 0xE5;
    case 0xC4:
        return 0xE4;
    case 0xD6:
        return 0xF6;
    default:
        return zosIsAlpha(c) ? zosToLower(c) : c;
    }
}

inline bool bytesEqual(const char* a, const char* b, int n, bool ignoreCase) {
    if (!ignoreCase) return memcmp(a, b, static_cast<size_t>(n)) == 0;
    for (int i = 0; i < n; ++i) {
        if (upperByte(static_cast<unsigned char>(a[i])) != upperByte(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

// ---- Construction ----------------------------------------------------------------------------------------

CStringBuffer::CStringBuffer() {
    m_capacity = kDefaultBlock;
}

CStringBuffer::CStringBuffer(int block) : m_block(block < 1 ? 1 : block) {
    m_capacity = newCapacity(0); // what set("", 0) gives: one block
}

CStringBuffer::CStringBuffer(const char* text) {
    set(text, -1);
}

CStringBuffer::CStringBuffer(const CStringBuffer& other) {
    set(other.m_text, other.m_length);
}

CStringBuffer::~CStringBuffer() {
    if (onHeap()) free(m_text);
    free(m_scratch);
}

// ---- Blocks ----------------------------------------------------------------------------------------------

// The capacity for a required size: whole blocks, always more than required.
int CStringBuffer::newCapacity(long long required) const {
    long long capacity = static_cast<long long>(m_block) * (required / m_block + 1);
    if (required < 0 || capacity >= INT_MAX) throw std::bad_alloc();
    return static_cast<int>(capacity);
}

// Grows the block to at least `bytes` bytes: at least double its size, never past the capacity's promise
// unless asked for more. Without keep the text is dropped (the caller writes a new one).
void CStringBuffer::ensureRoom(long long bytes, bool keep) {
    if (bytes <= m_room) return;
    // A text that outgrows the object usually goes on growing: the first block is not the smallest.
    long long room = onHeap() ? 2LL * m_room : kFirstBlock;
    if (room > static_cast<long long>(m_capacity) + 1) room = static_cast<long long>(m_capacity) + 1;
    if (room < bytes) room = bytes;
    if (room >= INT_MAX) throw std::bad_alloc();
    char* block;
    if (keep && onHeap()) {
        // A kept text grows where it lies when the heap can (a large block is moved without copying its
        // bytes or touching its pages again); on failure the old block stays.
        block = static_cast<char*>(realloc(m_text, static_cast<size_t>(room)));
        if (block == nullptr) throw std::bad_alloc();
    } else {
        block = static_cast<char*>(malloc(static_cast<size_t>(room)));
        if (block == nullptr) throw std::bad_alloc();
        if (keep) memcpy(block, m_text, static_cast<size_t>(m_length) + 1);
        if (onHeap()) free(m_text);
    }
    m_text = block;
    m_room = static_cast<int>(room);
    if (!keep) {
        m_length = 0;
        m_text[0] = '\0';
    }
    m_end = m_text + m_length;
}

bool CStringBuffer::insideBlock(const char* p) const {
    return p >= m_text && p < m_text + m_room;
}

// ---- Setting and appending -------------------------------------------------------------------------------

void CStringBuffer::setNoCheck(const char* text, int n) {
    if (n >= m_capacity) m_capacity = newCapacity(n);
    ensureRoom(static_cast<long long>(n) + 1, false);
    memcpy(m_text, text, static_cast<size_t>(n));
    m_length = n;
    m_end = m_text + n;
    *m_end = '\0';
}

CStringBuffer& CStringBuffer::set(const char* text, int n) {
    if (text == nullptr) text = "", n = 0;
    if (n < 0) n = static_cast<int>(strnlen(text, INT_MAX - 1));
    if (insideBlock(text)) {
        // The block may be replaced below: copy the source aside first, never reading past the text.
        if (n > m_end - text) n = text > m_end ? 0 : static_cast<int>(m_end - text);
        std::string copy(text, static_cast<size_t>(n));
        setNoCheck(copy.data(), n);
    } else {
        setNoCheck(text, n);
    }
    return *this;
}

CStringBuffer& CStringBuffer::assign(const CStringBuffer& other) {
    if (equals(other)) return *this;
    return set(other.m_text, other.m_length);
}

void CStringBuffer::appendNoCheck(const char* text, int n) {
    if (m_capacity - m_length <= n) m_capacity = newCapacity(static_cast<long long>(m_length) + n + 1);
    ensureRoom(static_cast<long long>(m_length) + n + 1, true);
    memcpy(m_end, text, static_cast<size_t>(n));
    m_length += n;
    m_end = m_text + m_length;
    *m_end = '\0';
}

CStringBuffer& CStringBuffer::appendAnyway(const char* text, int n) {
    if (text == nullptr) text = "", n = 0;
    if (n < 0) n = static_cast<int>(strnlen(text, INT_MAX - 1));
    if (m_length == 0) return set(text, n);
    if (insideBlock(text)) {
        if (n > m_end - text) n = text > m_end ? 0 : static_cast<int>(m_end - text);
        std::string copy(text, static_cast<size_t>(n));
        appendNoCheck(copy.data(), n);
    } else {
        appendNoCheck(text, n);
    }
    return *this;
}

CStringBuffer& CStringBuffer::append(const char* text) {
    return append(text, -1);
}

CStringBuffer& CStringBuffer::append(const CStringBuffer& other) {
    return append(other.m_text, other.m_length);
}

CStringBuffer& CStringBuffer::appendInt(int value) {
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return append(digits, static_cast<int>(end - digits));
}

CStringBuffer& CStringBuffer::setInt(int value) {
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return set(digits, static_cast<int>(end - digits));
}

CStringBuffer& CStringBuffer::insert(const CStringBuffer& other, int pos) {
    if (pos >= m_length) return append(other);
    if (pos < 0) pos = 0;
    CStringBuffer joined;
    joined.append(m_text, pos);
    joined.append(other);
    joined.append(m_text + pos, m_length - pos);
    return assign(joined);
}

CStringBuffer& CStringBuffer::insert(const char* text, int pos) {
    CStringBuffer other(text);
    return insert(other, pos);
}

CStringBuffer& CStringBuffer::insert(int value, int pos) {
    CStringBuffer other(16);
    other.setInt(value);
    return insert(other, pos);
}

CStringBuffer& CStringBuffer::copySubstring(const CStringBuffer& other, int start, int n, bool append) {
    if (start < 0) start = 0;
    int count = 0;
    if (start < other.m_length) {
        count = (n < 0 || static_cast<long long>(start) + n > other.m_length) ? other.m_length - start : n;
    }
    if (count == 0) return append ? *this : clear();
    // set and append copy a source inside this block aside, so other may be this buffer.
    return append ? this->append(other.m_text + start, count) : set(other.m_text + start, count);
}

CStringBuffer& CStringBuffer::clear() {
    if (m_capacity < 1) return set("", 0);
    if (m_length > 0) {
        m_length = 0;
        m_end = m_text;
        m_text[0] = '\0';
    }
    return *this;
}

CStringBuffer& CStringBuffer::reserve(int n) {
    if (n > m_capacity) {
        m_capacity = newCapacity(n);
        // Whoever reserves is about to write that much: the block for it is taken now.
        ensureRoom(static_cast<long long>(n) + 1, true);
    }
    return *this;
}

CStringBuffer& CStringBuffer::claimBlock() {
    ensureRoom(static_cast<long long>(m_capacity) + 1, true);
    return *this;
}

CStringBuffer& CStringBuffer::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    formatV(fmt, args);
    va_end(args);
    return *this;
}

CStringBuffer& CStringBuffer::formatV(const char* fmt, va_list args) {
    if (fmt == nullptr) return clear();
    // Formatting into a work area first keeps arguments that point into this buffer's text intact.
    char work[kFormatLimit];
    int n = vsnprintf(work, sizeof work, fmt, args);
    if (n < 0) return clear();
    if (n > kFormatLimit - 1) n = kFormatLimit - 1;
    return set(work, n);
}

// ---- Reading ---------------------------------------------------------------------------------------------

char CStringBuffer::charAt(int i) const {
    return (i >= 0 && i < m_length) ? m_text[i] : '\0';
}

bool CStringBuffer::equals(const CStringBuffer& other) const {
    return m_length == other.m_length &&
           (m_length == 0 || memcmp(m_text, other.m_text, static_cast<size_t>(m_length)) == 0);
}

int CStringBuffer::compareNoCase(const char* text) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_text != nullptr ? m_text : "");
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    for (;; ++a, ++b) {
        int d = zosToLower(*a) - zosToLower(*b);
        if (d != 0 || *a == '\0') return d;
    }
}

bool CStringBuffer::endsWith(const char* text, int n, bool ignoreCase) const {
    if (text == nullptr) text = "", n = 0;
    // Never compare past the end of the caller's text.
    n = static_cast<int>(strnlen(text, n < 0 ? INT_MAX - 1 : static_cast<size_t>(n)));
    if (m_length < n) return false;
    const char* tail = m_text + (m_length - n);
    if (!ignoreCase) return memcmp(tail, text, static_cast<size_t>(n)) == 0;
    for (int i = 0; i < n; ++i) {
        if (zosToLower(static_cast<unsigned char>(tail[i])) !=
            zosToLower(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

int CStringBuffer::find(char c, int start, bool ignoreCase) const {
    if (m_length == 0 || start < 0 || start > m_length - 1) return -1;
    unsigned char wanted =
        ignoreCase ? upperByte(static_cast<unsigned char>(c)) : static_cast<unsigned char>(c);
    for (int i = start; i < m_length; ++i) {
        unsigned char b = static_cast<unsigned char>(m_text[i]);
        if ((ignoreCase ? upperByte(b) : b) == wanted) return i;
    }
    return -1;
}

int CStringBuffer::find(const char* s, int start, bool ignoreCase) const {
    if (s == nullptr || m_length == 0 || start < 0 || start > m_length - 1) return -1;
    int n = static_cast<int>(strnlen(s, INT_MAX - 1));
    for (int i = start; i <= m_length - n; ++i) {
        if (bytesEqual(m_text + i, s, n, ignoreCase)) return i;
    }
    return -1;
}

int CStringBuffer::findLast(char c, bool ignoreCase) const {
    unsigned char wanted =
        ignoreCase ? upperByte(static_cast<unsigned char>(c)) : static_cast<unsigned char>(c);
    for (int i = m_length - 1; i >= 0; --i) {
        unsigned char b = static_cast<unsigned char>(m_text[i]);
        if ((ignoreCase ? upperByte(b) : b) == wanted) return i;
    }
    return -1;
}

int CStringBuffer::copyTo(char* dst, int size) const {
    if (dst == nullptr || size < 1) return 0;
    int n = m_length < size - 1 ? m_length : size - 1;
    memcpy(dst, m_text, static_cast<size_t>(n));
    dst[n] = '\0';
    return n;
}

void CStringBuffer::writeTo(FILE* file) const {
    if (file != nullptr && m_length > 0) fwrite(m_text, 1, static_cast<size_t>(m_length), file);
}

// ---- Changing in place -----------------------------------------------------------------------------------

CStringBuffer& CStringBuffer::toUpper() {
    for (int i = 0; i < m_length; ++i)
        m_text[i] = static_cast<char>(upperByte(static_cast<unsigned char>(m_text[i])));
    return *this;
}

CStringBuffer& CStringBuffer::toLower() {
    for (int i = 0; i < m_length; ++i)
        m_text[i] = static_cast<char>(lowerByte(static_cast<unsigned char>(m_text[i])));
    return *this;
}

CStringBuffer& CStringBuffer::trim() {
    int b = 0, e = m_length;
    while (b < e && zosIsSpace(static_cast<unsigned char>(m_text[b])))
        ++b;
    while (e > b && zosIsSpace(static_cast<unsigned char>(m_text[e - 1])))
        --e;
    if (b == 0 && e == m_length) return *this;
    memmove(m_text, m_text + b, static_cast<size_t>(e - b));
    m_length = e - b;
    m_end = m_text + m_length;
    *m_end = '\0';
    return *this;
}

CStringBuffer& CStringBuffer::replaceAll(const char* from, const char* to) {
    if (from == nullptr) return *this;
    if (to == nullptr) to = "";
    size_t f = strlen(from), r = strlen(to);
    std::string result;
    if (f == 0) {
        // Every position matches: to goes before every byte and at the end.
        result.reserve(static_cast<size_t>(m_length) * (r + 1) + r);
        for (int i = 0; i < m_length; ++i)
            result.append(to, r).push_back(m_text[i]);
        result.append(to, r);
    } else {
        // Matches are found scanning from the end, each next comparison starting f positions before the
        // last match, so the rightmost of overlapping occurrences wins (aaa with aa -> b gives ab).
        std::vector<int> matches;
        for (long long p = static_cast<long long>(m_length) - static_cast<long long>(f); p >= 0;) {
            if (memcmp(m_text + p, from, f) == 0) {
                matches.push_back(static_cast<int>(p));
                p -= static_cast<long long>(f);
            } else {
                --p;
            }
        }
        if (matches.empty()) return *this;
        size_t at = 0;
        for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
            result.append(m_text + at, static_cast<size_t>(*it) - at).append(to, r);
            at = static_cast<size_t>(*it) + f;
        }
        result.append(m_text + at, static_cast<size_t>(m_length) - at);
    }
    if (result.size() >= INT_MAX) throw std::bad_alloc();
    return set(result.data(), static_cast<int>(result.size()));
}

CStringBuffer& CStringBuffer::fixLineBreaks() {
    std::string result;
    bool changed = false;
    for (int i = 0; i < m_length; ++i) {
        result.push_back(m_text[i]);
        if (m_text[i] == '\r' && (i + 1 >= m_length || m_text[i + 1] != '\n')) {
            result.push_back('\n');
            changed = true;
        }
    }
    if (!changed) return *this;
    if (result.size() >= INT_MAX) throw std::bad_alloc();
    return set(result.data(), static_cast<int>(result.size()));
}

// ---- Scratch and ownership transfer ----------------------------------------------------------------------

char* CStringBuffer::getBuffer(int n) {
    free(m_scratch);
    m_scratch = nullptr;
    m_scratchSize = 0;
    int size = n < 1 ? m_block : n;
    char* scratch = static_cast<char*>(zfxAlloc(static_cast<size_t>(size)));
    if (scratch == nullptr) throw std::bad_alloc();
    if (n >= 1) {
        int count = m_length < n - 1 ? m_length : n - 1;
        memcpy(scratch, m_text, static_cast<size_t>(count));
    }
    m_scratch = scratch;
    m_scratchSize = size;
    return m_scratch;
}

void CStringBuffer::releaseBuffer(bool copy, int n) {
    if (m_scratch == nullptr) return;
    if (copy) {
        // The caller's count never takes bytes past the scratch block.
        if (n < 0) n = static_cast<int>(strnlen(m_scratch, static_cast<size_t>(m_scratchSize)));
        if (n > m_scratchSize) n = m_scratchSize;
        set(m_scratch, n);
    }
    free(m_scratch);
    m_scratch = nullptr;
    m_scratchSize = 0;
}

CStringBuffer& CStringBuffer::attach(char* p, int len, int cap) {
    if (p == nullptr) return clear();
    if (p == m_text) return *this;
    if (onHeap()) free(m_text);
    m_text = p;
    m_length = len < 1 ? static_cast<int>(strnlen(p, INT_MAX - 1)) : len;
    m_capacity = cap < 1 ? m_length + 1 : cap;
    if (m_capacity <= m_length) m_capacity = m_length + 1;
    m_room = m_capacity;
    m_end = m_text + m_length;
    *m_end = '\0';
    return *this;
}

char* CStringBuffer::detach() {
    // The caller may attach the block again with the capacity: it must hold that much, on the heap.
    if (!onHeap() || m_room < m_capacity) {
        long long bytes = m_capacity > m_length ? m_capacity : static_cast<long long>(m_length) + 1;
        if (!onHeap() && m_room >= bytes) bytes = m_room + 1; // leave the object's own bytes
        ensureRoom(bytes, true);
    }
    char* text = m_text;
    m_text = m_inline;
    m_room = kInline;
    m_inline[0] = '\0';
    m_capacity = 0;
    m_length = 0;
    m_end = m_text;
    set("", 0);
    return text;
}
