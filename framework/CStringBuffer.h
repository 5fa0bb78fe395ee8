// CStringBuffer: the growable, NUL-terminated byte buffer every component builds its texts in (replies,
// CCL orders, log messages, names). Its capacity grows in whole blocks of a chosen step, and on request it
// lends a zero-filled scratch block a caller may write into directly. Text is single bytes; case mapping and
// white space follow the calling thread's charset tables (Latin-1 unless selected otherwise).
//
// Invariants after every operation: text[length] is NUL and length < capacity. A capacity the buffer
// computes for a required size n is block * (n / block + 1), always more than n. Any source text may lie
// inside the buffer's own block (appending a buffer to itself is safe). An allocation the heap refuses
// throws std::bad_alloc.
//
// The capacity is what the buffer promises, not what it has taken from the heap: a short text lives in the
// object itself and the heap block grows (at least doubling) as the text does, up to the capacity. Most
// buffers hold a few bytes for a moment; zero-filling a block of the whole step for each of them was the
// largest fixed cost of a statement. The block handed out by detach holds at least the capacity.
#ifndef CSTRINGBUFFER_H
#define CSTRINGBUFFER_H

#include <cstdarg>
#include <cstdio>
#include <cstring>

class CStringBuffer {
public:
    // The growth step when none is given.
    static constexpr int kDefaultBlock = 4092;
    // format and formatV produce at most kFormatLimit - 1 characters; a longer result is cut there.
    static constexpr int kFormatLimit = 16384;

    CStringBuffer();
    explicit CStringBuffer(int block);
    CStringBuffer(const char* text);
    CStringBuffer(const CStringBuffer& other);
    virtual ~CStringBuffer();

    // Replaces the text by n bytes of text (n < 0: up to its NUL; NULL is "").
    CStringBuffer& set(const char* text, int n);
    CStringBuffer& assign(const CStringBuffer& other);
    CStringBuffer& operator=(const CStringBuffer& other) { return assign(other); }
    // Appends n bytes of text (n < 0: up to its NUL; NULL is ""). In line where the text fits the block
    // and the capacity as they are and lies outside the block: a reply is written a few bytes at a time.
    CStringBuffer& append(const char* text, int n) {
        if (text != nullptr && n >= 0 && n < m_capacity - m_length && n < m_room - m_length &&
            !(text >= m_text && text < m_text + m_room)) {
            std::memcpy(m_end, text, static_cast<size_t>(n));
            m_length += n;
            m_end += n;
            *m_end = '\0';
            return *this;
        }
        return appendAnyway(text, n);
    }
    CStringBuffer& append(const char* text);
    CStringBuffer& append(const CStringBuffer& other);
    CStringBuffer& operator+=(const CStringBuffer& other) { return append(other); }
    CStringBuffer& appendInt(int value);
    CStringBuffer& setInt(int value);
    // Inserts at pos: at or past the end appends, at or below 0 prepends.
    CStringBuffer& insert(const CStringBuffer& other, int pos);
    CStringBuffer& insert(const char* text, int pos);
    CStringBuffer& insert(int value, int pos);
    // Sets (append false) or appends (append true) n bytes of other from start; n < 0, or a count running
    // past the end, takes the rest; a start at or past the end adds nothing (the text is still emptied
    // when append is false).
    CStringBuffer& copySubstring(const CStringBuffer& other, int start, int n, bool append);
    CStringBuffer& clear();
    CStringBuffer& reserve(int n);
    // Takes the heap block of the whole capacity now, keeping the text: for a writer about to fill it,
    // whose text then grows without a step and is detached without a copy.
    CStringBuffer& claimBlock();
    CStringBuffer& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    CStringBuffer& formatV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));

    const char* c_str() const { return m_text; }
    const char* getText() const { return m_text; }
    int length() const { return m_length; }
    int capacity() const { return m_capacity; }
    // Byte i of the text; 0 for an index outside the text.
    char charAt(int i) const;
    bool equals(const CStringBuffer& other) const;
    // Compares the text with a C string ignoring case: negative, 0 or positive. NULL is "".
    int compareNoCase(const char* text) const;
    bool endsWith(const char* text, int n, bool ignoreCase) const;
    // Index of the first c (or string s) at or after start, or -1; -1 also when start lies outside the text.
    int find(char c, int start = 0, bool ignoreCase = false) const;
    int find(const char* s, int start = 0, bool ignoreCase = false) const;
    int findLast(char c, bool ignoreCase = false) const;
    // Copies at most size - 1 bytes and a NUL into dst; returns the bytes copied; nothing when size < 1.
    int copyTo(char* dst, int size) const;
    void writeTo(FILE* file) const;

    CStringBuffer& toUpper();
    CStringBuffer& toLower();
    CStringBuffer& trim();
    // Replaces every occurrence of from by to, scanning from the end: occurrences never overlap and where
    // they could the rightmost wins. An empty from puts to before every byte and at the end.
    CStringBuffer& replaceAll(const char* from, const char* to);
    // Puts "\n" after every "\r" that no "\n" follows.
    CStringBuffer& fixLineBreaks();

    // A zero-filled scratch block of n bytes holding as much of the text as fits with a NUL (n < 1: an
    // empty scratch block of the block size). An earlier scratch block is discarded.
    char* getBuffer(int n);
    // With copy, sets the text from the scratch block (n bytes, or up to its NUL when n < 0, never past the
    // block's end); frees the scratch block either way.
    void releaseBuffer(bool copy, int n = -1);
    // Takes p (a heap block) as the text: len bytes (strlen when len < 1), capacity cap (len + 1 when
    // cap < 1). The caller guarantees the block holds max(cap, len + 1) bytes. p NULL: clear().
    CStringBuffer& attach(char* p, int len, int cap);
    // Hands the text block to the caller (free it with zfxFree) and starts again with an empty block.
    char* detach();

private:
    // Makes the block hold at least `bytes` bytes, keeping the text when keep is set.
    void ensureRoom(long long bytes, bool keep);
    bool onHeap() const { return m_text != m_inline; }
    void setNoCheck(const char* text, int n);
    void appendNoCheck(const char* text, int n);
    // append for every other case: a NULL or measured text, a source inside the block, a block or a
    // capacity to grow.
    CStringBuffer& appendAnyway(const char* text, int n);
    bool insideBlock(const char* p) const;
    int newCapacity(long long required) const;

    // Texts up to this length minus one live in the object.
    static constexpr int kInline = 24;

    char m_inline[kInline] = {};
    char* m_text = m_inline;
    int m_room = kInline; // bytes of the block m_text points to
    int m_capacity = 0;
    int m_length = 0;
    char* m_end = m_inline;
    int m_block = kDefaultBlock;
    char* m_scratch = nullptr;
    int m_scratchSize = 0;
};

#endif // CSTRINGBUFFER_H
