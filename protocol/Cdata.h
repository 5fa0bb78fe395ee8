// Cdata.h - the packet items of the client session protocol.
//
// Every request and reply is a packet of items, and every text or byte string that crosses the session
// layer travels inside an item object. CDATA is the abstract base; CPACKET is a growable byte buffer and
// at the same time the wire packet, with the operators that append items at its end and read them from its
// front; CSTRING holds a NUL-terminated text; CLSTRING a binary-safe byte string with a 32-bit length.
//
// Wire items (little-endian, plain concatenation): u8, u16, u32; str = u16 length + bytes; long = u32
// length + bytes. Reads never fail: a packet shorter than its reader expects yields 0 and empty values,
// and an item whose length runs past the packet's end marks the packet (ItemOverrun) for its reader.
// Each item owns its buffer; buffers are wiped before they are released, so a password that travelled
// through an item leaves no copy in freed memory.
#ifndef ZARNZDB_CDATA_H
#define ZARNZDB_CDATA_H

#include <cstddef>
#include <cstdint>

// The largest value a str item can carry: its length field is 16 bits wide.
constexpr size_t ZC_STR_ITEM_MAX = 65535;

// Wipes and frees a heap block that an item owned (null is fine).
void ZcSecureFree(void* block, size_t size);

// Work the items did since the process started, for tests that count it: the buffers packets allocated
// and the bytes ZcSecureFree wiped.
struct ZcItemCounts {
    uint64_t packetBuffers;
    uint64_t wipedBytes;
};
ZcItemCounts ZcCounts();

class CDATA {
public:
    // Replaces the content by a copy of another item's bytes.
    virtual CDATA& Assign(const CDATA& other) = 0;
    virtual ~CDATA() = default;
    // Number of bytes (for texts, the characters before the NUL).
    virtual size_t Length() const = 0;
    virtual CDATA& Assign(const char* text) = 0;
    virtual CDATA& Append(const char* text) = 0;
    virtual CDATA& Append(const CDATA& other) = 0;
    // Pointer to the byte at an offset; null outside 0..Length().
    virtual const char* At(int offset) const = 0;
    virtual const char* At(size_t offset) const = 0;
    // Pointer to the first byte; never null (an empty item gives an empty text).
    virtual const char* Data() const = 0;
    // Copies the content into a caller buffer of max bytes (rules per class); returns the bytes copied.
    virtual size_t CopyTo(void* buffer, size_t max) const = 0;

    CDATA& operator=(const CDATA& other) {
        if (this != &other) Assign(other);
        return *this;
    }

protected:
    CDATA() = default;
    CDATA(const CDATA&) = default;
};

class CLSTRING;

class CPACKET : public CDATA {
public:
    CPACKET() = default;
    explicit CPACKET(const char* text);
    CPACKET(const void* bytes, size_t length);
    explicit CPACKET(size_t zeroBytes);
    CPACKET(const CDATA& other);
    CPACKET(const CPACKET& other);
    CPACKET(CPACKET&& other) noexcept;
    ~CPACKET() override;

    // A packet that reads bytes it does not own, where they lie (a request frame the server received): the
    // caller keeps them alive and unchanged while the packet is in use. Reading never copies them; the
    // first write or MutableData copies them into a buffer of the packet's own. Copies of a borrowing
    // packet own their bytes.
    static CPACKET Borrow(const void* bytes, size_t length);

    CDATA& Assign(const CDATA& other) override;
    CDATA& Assign(const char* text) override;
    CDATA& Append(const char* text) override;
    CDATA& Append(const CDATA& other) override;
    size_t Length() const override { return tail_ - head_; }
    const char* At(int offset) const override;
    const char* At(size_t offset) const override;
    const char* Data() const override;
    // min(length, max) bytes, no terminator; 0 for a null buffer.
    size_t CopyTo(void* buffer, size_t max) const override;

    CPACKET& operator=(const CDATA& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    CPACKET& operator=(const CPACKET& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    CPACKET& operator=(CPACKET&& other) noexcept;

    // Releases the bytes; length 0. The too-long mark is cleared too.
    void Clear();
    // Appends raw bytes.
    void AppendBytes(const void* bytes, size_t length);
    // Makes room for extra more bytes at the end, so that appending them moves nothing.
    void Reserve(size_t extra);
    // Appends n bytes that the caller fills through the pointer returned, at once and before anything else
    // is done with the packet (null for n 0). The packet grows geometrically, but never past bound bytes of
    // content when bound covers them: a reader that knows the final length passes it.
    uint8_t* Extend(size_t n, size_t bound = SIZE_MAX);
    // The most room ReserveFront keeps in front of the content.
    static constexpr size_t kFrontRoom = 8;
    // On an empty packet: room for front bytes (at most kFrontRoom) before the content, which Prepend
    // fills without moving the content, and for extra bytes of content. Nothing on a packet with content.
    void ReserveFront(size_t front, size_t extra);
    // Puts n bytes in front of the content, filled by the caller through the pointer returned at once:
    // in the room in front when there is enough, else the content moves once (null for n 0).
    uint8_t* Prepend(size_t n);
    // Writable pointer to the content (for filling a zero-filled packet); null when empty.
    uint8_t* MutableData();

    CPACKET& operator<<(uint8_t value);
    CPACKET& operator<<(uint16_t value);
    CPACKET& operator<<(uint32_t value);
    // str item: u16 length, then the bytes. A value longer than ZC_STR_ITEM_MAX is not appended and marks
    // the packet (ItemTooLong), so the request is refused before anything is sent.
    CPACKET& operator<<(const CDATA& item);
    // long item: u32 length, then the bytes.
    CPACKET& operator<<(const CLSTRING& item);

    CPACKET& operator>>(uint8_t& value);
    CPACKET& operator>>(uint16_t& value);
    CPACKET& operator>>(uint32_t& value);
    CPACKET& operator>>(CDATA& target);
    CPACKET& operator>>(CLSTRING& target);
    // Reads a long item like >> CLSTRING, without copying it: *bytes points at its bytes inside the packet's
    // buffer (valid as long as that buffer, and never null); returns their count (0 for an empty or
    // missing item, whose declared length stays consumed as with >> CLSTRING).
    size_t ReadLongInPlace(const char** bytes);

    // True after a str item was refused for its length.
    bool ItemTooLong() const { return itemTooLong_; }
    // True after a str or long item was read whose declared length runs past the packet's end (it read as
    // empty): the packet is not what its writer meant, and nothing read from it after that can be trusted.
    bool ItemOverrun() const { return itemOverrun_; }

private:
    void Release();
    void Grow(size_t extra, size_t bound);
    const uint8_t* Consume(size_t n);

    uint8_t* buf_ = nullptr;
    size_t cap_ = 0;
    size_t head_ = 0; // read position: bytes before it are consumed
    size_t tail_ = 0; // end of the content
    bool itemTooLong_ = false;
    bool itemOverrun_ = false;
    bool borrowed_ = false; // buf_ belongs to someone else and is only read
};

class CSTRING : public CDATA {
public:
    CSTRING();
    CSTRING(const char* a, const char* b);
    CSTRING(const char* text);
    CSTRING(const char* text, size_t n);
    CSTRING(char c, size_t n);
    CSTRING(const CDATA& other);
    CSTRING(const CSTRING& other);
    CSTRING(CSTRING&& other) noexcept;
    ~CSTRING() override;

    CDATA& Assign(const CDATA& other) override;
    CDATA& Assign(const char* text) override;
    CDATA& Append(const char* text) override;
    CDATA& Append(const CDATA& other) override;
    size_t Length() const override;
    const char* At(int offset) const override;
    const char* At(size_t offset) const override;
    const char* Data() const override { return text_; }
    // At most max - 1 characters and a NUL; nothing for max 0 or a null buffer.
    size_t CopyTo(void* buffer, size_t max) const override;

    CSTRING& operator=(const CDATA& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    CSTRING& operator=(const CSTRING& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    CSTRING& operator=(CSTRING&& other) noexcept;
    CSTRING& operator=(const char* text) {
        Assign(text);
        return *this;
    }

    const char* c_str() const { return text_; }
    bool empty() const { return text_[0] == 0; }

private:
    void Take(char* text, size_t size);
    char* text_ = nullptr;
    size_t size_ = 0; // bytes allocated, for wiping
};

// The text of a followed by the text of b (each up to its Length() or its first NUL).
CSTRING operator+(const CDATA& a, const CDATA& b);
CSTRING operator+(const CDATA& a, const char* b);

class CLSTRING : public CDATA {
public:
    CLSTRING() = default;
    // Length() bytes of the source and one NUL byte, so a CSTRING is copied with its terminator.
    CLSTRING(const CDATA& other);
    CLSTRING(const CLSTRING& other);
    CLSTRING(CLSTRING&& other) noexcept;
    ~CLSTRING() override;

    CDATA& Assign(const CDATA& other) override;
    CDATA& Assign(const char* text) override;
    CDATA& Append(const char* text) override;
    CDATA& Append(const CDATA& other) override;
    size_t Length() const override { return static_cast<size_t>(length_); }
    const char* At(int offset) const override;
    const char* At(size_t offset) const override;
    const char* Data() const override;
    size_t CopyTo(void* buffer, size_t max) const override;
    // Exactly Length() bytes of the source, no terminator.
    virtual CDATA& AssignBytes(const CDATA& other);

    CLSTRING& operator=(const CDATA& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    CLSTRING& operator=(const CLSTRING& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    CLSTRING& operator=(CLSTRING&& other) noexcept;

    // Replaces the content by n bytes (no buffer when n is 0).
    void Assign(const void* bytes, uint32_t n);
    // Hands the content over without copying it: a malloc block of Length() + 2 bytes whose last two are
    // zero (null when empty), which the taker frees with free(); the item is left empty. The block leaves
    // the item's care, so it is not wiped by it.
    void* TakeBlock();

private:
    void Set(const void* a, size_t na, const void* b, size_t nb);
    uint8_t* bytes_ = nullptr;
    int32_t length_ = 0;
};

#endif
