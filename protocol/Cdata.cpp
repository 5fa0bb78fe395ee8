// Cdata.cpp - the packet items: buffers, assignment, and the wire encoding of u8, u16, u32, str and long.
//
// CPACKET keeps a read position instead of moving the unread rest to a new buffer after every read, so
// reading a reply of many items costs one pass over its bytes. Every new buffer is built before the old
// one is released, and released buffers are wiped first: a packet wipes the bytes that were written into
// it (everything before its end marker, which only moves forward until the buffer is released), not the
// room it never used.
#include "Cdata.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <strings.h>

namespace {
// Each buffer that Grow, ReserveFront or Prepend allocates adds one here, with relaxed ordering,
// so tests can count allocations without ordering them against other memory.
std::atomic<uint64_t> packetBuffers{0};
std::atomic<uint64_t> wipedBytes{0};
} // namespace

// explicit_bzero is a wipe the compiler may not drop as a dead store before free. A size of 0
// frees without wiping, and a null block does nothing.
void ZcSecureFree(void* block, size_t size) {
    if (!block) return;
    if (size) {
        explicit_bzero(block, size);
        wipedBytes.fetch_add(size, std::memory_order_relaxed);
    }
    std::free(block);
}

// Both loads are relaxed and separate, so under concurrent use the pair is not one snapshot.
ZcItemCounts ZcCounts() {
    return {packetBuffers.load(std::memory_order_relaxed), wipedBytes.load(std::memory_order_relaxed)};
}

namespace {

// A request for 0 bytes still asks malloc for 1, so that a null result always means failure and
// becomes bad_alloc.
void* HeapAlloc(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

// A read-only view of bytes inside another buffer, handed to Assign so that a read copies only the item.
class ByteView final : public CDATA {
public:
    // Holds only a pointer and a length. The caller's buffer must outlive every read through the
    // view.
    ByteView(const void* p, size_t n) : p_(static_cast<const char*>(p)), n_(n) {}
    // Writes are ignored: the view only serves as the source of another item's Assign or
    // AssignBytes, which read Data() and Length().
    CDATA& Assign(const CDATA&) override { return *this; }
    size_t Length() const override { return n_; }
    CDATA& Assign(const char*) override { return *this; }
    CDATA& Append(const char*) override { return *this; }
    CDATA& Append(const CDATA&) override { return *this; }
    const char* At(int offset) const override { return offset < 0 ? nullptr : At(size_t(offset)); }
    // An offset equal to n_ is allowed, giving the end pointer, as with the other items' At.
    const char* At(size_t offset) const override { return offset <= n_ ? p_ + offset : nullptr; }
    const char* Data() const override { return p_; }
    size_t CopyTo(void*, size_t) const override { return 0; }

private:
    const char* p_;
    size_t n_;
};

// Length of a value taken as a C text: up to its Length() or its first NUL.
size_t TextLength(const CDATA& d) {
    // Example: an item of 5 bytes "ab\0cd" gives 2, since memchr finds the NUL at offset 2; with
    // no NUL it gives all 5.
    size_t n = d.Length();
    const char* p = d.Data();
    if (!p || !n) return 0;
    const void* z = std::memchr(p, 0, n);
    return z ? size_t(static_cast<const char*>(z) - p) : n;
}

const char kEmpty[1] = {0};

} // namespace

// ---------------------------------------------------------------------------------------------- CPACKET

CPACKET::CPACKET(const char* text) {
    if (text) AppendBytes(text, std::strlen(text));
}

CPACKET::CPACKET(const void* bytes, size_t length) {
    if (bytes && length) AppendBytes(bytes, length);
}

// Setting tail_ past the zeroes makes them count as written, so Release wipes them like any other
// content.
CPACKET::CPACKET(size_t zeroBytes) {
    if (zeroBytes) {
        Reserve(zeroBytes);
        std::memset(buf_, 0, zeroBytes);
        tail_ = zeroBytes;
    }
}

// Only the unread bytes (Data() starts at the other's read position) are copied, and the marks
// start cleared.
CPACKET::CPACKET(const CDATA& other) {
    if (other.Length()) AppendBytes(other.Data(), other.Length());
}

// A copy of a borrowing packet goes through AppendBytes into a buffer of its own, and it does not
// copy the item marks.
CPACKET::CPACKET(const CPACKET& other) : CDATA() {
    if (other.Length()) AppendBytes(other.Data(), other.Length());
}

CPACKET::CPACKET(CPACKET&& other) noexcept
    : CDATA(), buf_(other.buf_), cap_(other.cap_), head_(other.head_), tail_(other.tail_),
      itemTooLong_(other.itemTooLong_), itemOverrun_(other.itemOverrun_), borrowed_(other.borrowed_) {
    // The source is left empty and owning nothing, so its destructor frees and wipes nothing
    // twice.
    other.buf_ = nullptr;
    other.cap_ = other.head_ = other.tail_ = 0;
    other.itemTooLong_ = other.itemOverrun_ = other.borrowed_ = false;
}

CPACKET& CPACKET::operator=(CPACKET&& other) noexcept {
    if (this != &other) {
        // The old buffer is wiped and freed before this packet takes over the other's buffer.
        // Because the other is a distinct object, the two buffers differ.
        Release();
        buf_ = other.buf_;
        cap_ = other.cap_;
        head_ = other.head_;
        tail_ = other.tail_;
        itemTooLong_ = other.itemTooLong_;
        itemOverrun_ = other.itemOverrun_;
        borrowed_ = other.borrowed_;
        other.buf_ = nullptr;
        other.cap_ = other.head_ = other.tail_ = 0;
        other.itemTooLong_ = other.itemOverrun_ = other.borrowed_ = false;
    }
    return *this;
}

CPACKET::~CPACKET() {
    Release();
}

CPACKET CPACKET::Borrow(const void* bytes, size_t length) {
    // cap_ equals tail_, so there is no room for writing. Reserve, Extend and MutableData also
    // test borrowed_, and that sends them to Grow, which copies the bytes first.
    CPACKET p;
    if (bytes && length) {
        // Only read through this packet: every write goes to a buffer of its own first.
        p.buf_ = static_cast<uint8_t*>(const_cast<void*>(bytes));
        p.cap_ = p.tail_ = length;
        p.borrowed_ = true;
    }
    return p;
}

// Release leaves cap_, head_ and tail_ as they are. Every caller sets them afterwards, either to
// the new buffer or to zero.
void CPACKET::Release() {
    // Nothing is ever written at or past tail_: the bytes before it are all the buffer holds.
    if (!borrowed_) ZcSecureFree(buf_, tail_);
    buf_ = nullptr;
    borrowed_ = false;
}

void CPACKET::Clear() {
    Release();
    cap_ = head_ = tail_ = 0;
    itemTooLong_ = itemOverrun_ = false;
}

void CPACKET::Reserve(size_t extra) {
    // The test is written as extra <= cap_ - tail_ instead of tail_ + extra <= cap_, because the
    // subtraction cannot overflow when extra is huge.
    if (buf_ && !borrowed_ && extra <= cap_ - tail_) return; // room enough: the common case, in line
    Grow(extra, SIZE_MAX);
}

void CPACKET::Grow(size_t extra, size_t bound) {
    size_t len = Length();
    // Both len and len + extra stay below SIZE_MAX / 2, so doubling and adding front later cannot
    // overflow.
    if (extra > SIZE_MAX / 2 - len) throw std::bad_alloc();
    if (buf_ && !borrowed_ && tail_ + extra <= cap_) return;
    size_t want = len + extra;
    // Doubling keeps appends amortised linear. Example: cap_ 100, len 100, extra 50 gives want 150
    // and cap 200, and a bound of 170 then cuts cap to 170.
    size_t cap = cap_ * 2 > want ? cap_ * 2 : want;
    if (cap < 64) cap = 64;
    // A packet whose final length is known is never made larger than that.
    if (bound >= want && cap > bound) cap = bound;
    // Room kept in front of the content (see ReserveFront) moves with it; consumed bytes do not.
    const size_t front = borrowed_ || head_ > kFrontRoom ? 0 : head_;
    auto* nb = static_cast<uint8_t*>(HeapAlloc(front + cap));
    packetBuffers.fetch_add(1, std::memory_order_relaxed);
    if (len) std::memcpy(nb + front, buf_ + head_, len);
    // The new buffer is filled before the old one is released, so AppendBytes and Prepend may copy
    // from content that lies in the old buffer.
    Release();
    buf_ = nb;
    cap_ = front + cap;
    head_ = front;
    tail_ = front + len;
}

void CPACKET::ReserveFront(size_t front, size_t extra) {
    // An empty borrowed packet also passes this test, and Release then drops its reference without
    // freeing.
    if (Length() || front > kFrontRoom) return;
    Release();
    // Example: front 4 and extra 10 allocate 4 + 64 = 68 bytes, with head_ and tail_ both at 4.
    const size_t cap = front + (extra < 64 ? 64 : extra);
    buf_ = static_cast<uint8_t*>(HeapAlloc(cap));
    packetBuffers.fetch_add(1, std::memory_order_relaxed);
    cap_ = cap;
    // The room counts as written, so that it is wiped with the rest whatever is put there.
    std::memset(buf_, 0, front);
    head_ = tail_ = front;
}

uint8_t* CPACKET::Prepend(size_t n) {
    if (!n) return nullptr;
    // The front room is used in place, which moves head_ back. A borrowed buffer is never written,
    // so it takes the copying path.
    if (buf_ && !borrowed_ && head_ >= n) {
        head_ -= n;
        return buf_ + head_;
    }
    // No room in front: the content moves once, behind the n new bytes.
    const size_t len = Length();
    if (n > SIZE_MAX / 2 - len) throw std::bad_alloc();
    // This is an exact fit with no spare room at either end. A later append grows the buffer
    // through Grow.
    auto* nb = static_cast<uint8_t*>(HeapAlloc(n + len));
    packetBuffers.fetch_add(1, std::memory_order_relaxed);
    if (len) std::memcpy(nb + n, buf_ + head_, len);
    Release();
    buf_ = nb;
    cap_ = tail_ = n + len;
    head_ = 0;
    return buf_;
}

uint8_t* CPACKET::Extend(size_t n, size_t bound) {
    if (!n) return nullptr;
    // Grow returns with tail_ + n <= cap_, so the n bytes handed out lie inside the owned buffer.
    if (!buf_ || borrowed_ || n > cap_ - tail_) Grow(n, bound);
    uint8_t* p = buf_ + tail_;
    tail_ += n;
    return p;
}

void CPACKET::AppendBytes(const void* bytes, size_t length) {
    if (!length) return;
    if (!bytes) return;
    // The source may lie inside this packet: keep it alive until it is copied.
    if (buf_ && static_cast<const uint8_t*>(bytes) >= buf_ &&
        static_cast<const uint8_t*>(bytes) < buf_ + cap_) {
        CPACKET copy(bytes, length);
        // The copy's buffer lies outside this packet, so this second call takes the normal path.
        AppendBytes(copy.buf_ + copy.head_, length);
        return;
    }
    Reserve(length);
    std::memcpy(buf_ + tail_, bytes, length);
    tail_ += length;
}

uint8_t* CPACKET::MutableData() {
    // Reserve(0) on a borrowed buffer always reaches Grow, which copies the bytes into an owned
    // buffer before a writable pointer is handed out.
    if (borrowed_ && Length()) Reserve(0);
    return Length() ? buf_ + head_ : nullptr;
}

CDATA& CPACKET::Assign(const CDATA& other) {
    if (&other == this) return *this;
    // Only the other's unread bytes are copied. The move then clears this packet's read position
    // and its marks.
    CPACKET fresh(other.Data(), other.Length());
    *this = std::move(fresh);
    return *this;
}

CDATA& CPACKET::Assign(const char* text) {
    CPACKET fresh(text);
    *this = std::move(fresh);
    return *this;
}

CDATA& CPACKET::Append(const char* text) {
    if (text) AppendBytes(text, std::strlen(text));
    return *this;
}

CDATA& CPACKET::Append(const CDATA& other) {
    AppendBytes(other.Data(), other.Length());
    return *this;
}

const char* CPACKET::At(int offset) const {
    return offset < 0 ? nullptr : At(size_t(offset));
}

const char* CPACKET::At(size_t offset) const {
    if (offset > Length()) return nullptr;
    // A packet that never had a buffer yields the shared empty text for offset 0, and never a null
    // pointer.
    return buf_ ? reinterpret_cast<const char*>(buf_ + head_ + offset) : kEmpty;
}

const char* CPACKET::Data() const {
    return buf_ ? reinterpret_cast<const char*>(buf_ + head_) : kEmpty;
}

size_t CPACKET::CopyTo(void* buffer, size_t max) const {
    // Unlike CSTRING::CopyTo, no terminator is written, so exactly min(length, max) bytes land in
    // the buffer.
    size_t n = Length() < max ? Length() : max;
    if (!n || !buffer) return 0;
    std::memcpy(buffer, buf_ + head_, n);
    return n;
}

CPACKET& CPACKET::operator<<(uint8_t value) {
    AppendBytes(&value, 1);
    return *this;
}

CPACKET& CPACKET::operator<<(uint16_t value) {
    // Little-endian. Example: 0x1234 is written as 34 12.
    uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    AppendBytes(b, 2);
    return *this;
}

CPACKET& CPACKET::operator<<(uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    AppendBytes(b, 4);
    return *this;
}

CPACKET& CPACKET::operator<<(const CDATA& item) {
    size_t n = item.Length();
    // Example: a 70000-byte item is not written at all, not its length field either, and only the
    // mark is set.
    if (n > ZC_STR_ITEM_MAX) {
        // Cutting the length field while sending the bytes whole would desynchronise the peer.
        itemTooLong_ = true;
        return *this;
    }
    // Appending the length field first would change the bytes being sent, so a copy of the content
    // is appended instead.
    if (&item == this) {
        CPACKET copy(item);
        return *this << static_cast<const CDATA&>(copy);
    }
    *this << uint16_t(n);
    AppendBytes(item.Data(), n);
    return *this;
}

CPACKET& CPACKET::operator<<(const CLSTRING& item) {
    size_t n = item.Length();
    *this << uint32_t(n);
    AppendBytes(item.Data(), n);
    return *this;
}

const uint8_t* CPACKET::Consume(size_t n) {
    // A short read consumes nothing and returns null. Each reader then yields 0, and the read
    // position stays where it was.
    if (n > Length()) return nullptr;
    const uint8_t* p = buf_ + head_;
    head_ += n;
    return p;
}

CPACKET& CPACKET::operator>>(uint8_t& value) {
    const uint8_t* p = Consume(1);
    value = p ? p[0] : 0;
    return *this;
}

CPACKET& CPACKET::operator>>(uint16_t& value) {
    const uint8_t* p = Consume(2);
    value = p ? uint16_t(p[0] | (p[1] << 8)) : 0;
    return *this;
}

CPACKET& CPACKET::operator>>(uint32_t& value) {
    const uint8_t* p = Consume(4);
    // Example: 01 00 00 00 reads as 1, and 00 01 00 00 reads as 256.
    value = p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
    return *this;
}

CPACKET& CPACKET::operator>>(CDATA& target) {
    // A packet cannot read into itself. Nothing is consumed, not even the length field.
    if (&target == this) return *this;
    uint16_t n = 0;
    *this >> n;
    // On an overrun the u16 length stays consumed, but the bytes it announced do not, so the
    // packet's read position lies right after the length field.
    if (n == 0 || n > Length()) {
        if (n > Length()) itemOverrun_ = true;
        target.Assign("");
        return *this;
    }
    // The view points into the unread bytes, so the target copies only the n bytes of the item.
    // head_ advances only after that copy.
    ByteView view(buf_ + head_, n);
    target.Assign(view);
    head_ += n;
    return *this;
}

CPACKET& CPACKET::operator>>(CLSTRING& target) {
    const char* bytes = nullptr;
    const size_t n = ReadLongInPlace(&bytes);
    if (n == 0) {
        target.Assign("");
        return *this;
    }
    ByteView view(bytes, n);
    // AssignBytes keeps exactly n bytes. The CLSTRING(const CDATA&) constructor would add a NUL
    // byte.
    target.AssignBytes(view);
    return *this;
}

size_t CPACKET::ReadLongInPlace(const char** bytes) {
    uint32_t n = 0;
    *this >> n;
    if (n == 0 || n > Length()) {
        if (n > Length()) itemOverrun_ = true;
        *bytes = kEmpty;
        return 0;
    }
    *bytes = reinterpret_cast<const char*>(buf_ + head_);
    head_ += n;
    return n;
}

// ---------------------------------------------------------------------------------------------- CSTRING

void CSTRING::Take(char* text, size_t size) {
    // A size of 0 marks the shared empty text, which is never freed.
    if (size_) ZcSecureFree(text_, size_);
    // The old text is wiped and freed before the new one is stored. MakeText has already copied
    // from the old text, so Append may read its own text_.
    text_ = text;
    size_ = size;
}

namespace {
char* MakeText(const void* a, size_t na, const void* b, size_t nb, size_t* size) {
    // Both limits keep na + nb + 1 from overflowing. The extra byte holds the terminator.
    if (na > SIZE_MAX / 2 || nb > SIZE_MAX / 2) throw std::bad_alloc();
    *size = na + nb + 1;
    char* t = static_cast<char*>(HeapAlloc(*size));
    if (na) std::memcpy(t, a, na);
    if (nb) std::memcpy(t + na, b, nb);
    t[na + nb] = 0;
    return t;
}
} // namespace

// The default text is the shared static empty text. A size_ of 0 keeps it from ever being wiped or
// freed.
CSTRING::CSTRING() : text_(const_cast<char*>(kEmpty)), size_(0) {}

CSTRING::CSTRING(const char* a, const char* b) {
    text_ = MakeText(a, a ? std::strlen(a) : 0, b, b ? std::strlen(b) : 0, &size_);
}

CSTRING::CSTRING(const char* text) {
    text_ = MakeText(text, text ? std::strlen(text) : 0, nullptr, 0, &size_);
}

CSTRING::CSTRING(const char* text, size_t n) {
    // strnlen stops at the first NUL or at n, whichever comes first, so no byte past n is read.
    text_ = MakeText(text, text ? strnlen(text, n) : 0, nullptr, 0, &size_);
}

CSTRING::CSTRING(char c, size_t n) {
    if (n > SIZE_MAX / 2) throw std::bad_alloc();
    size_ = n + 1;
    text_ = static_cast<char*>(HeapAlloc(size_));
    std::memset(text_, c, n);
    text_[n] = 0;
}

CSTRING::CSTRING(const CDATA& other) : CDATA() {
    // All Length() bytes are copied. If the source holds a NUL, Length() of the new text later
    // stops there.
    text_ = MakeText(other.Data(), other.Length(), nullptr, 0, &size_);
}

CSTRING::CSTRING(const CSTRING& other) : CDATA() {
    text_ = MakeText(other.text_, std::strlen(other.text_), nullptr, 0, &size_);
}

CSTRING::CSTRING(CSTRING&& other) noexcept : CDATA(), text_(other.text_), size_(other.size_) {
    other.text_ = const_cast<char*>(kEmpty);
    other.size_ = 0;
}

CSTRING& CSTRING::operator=(CSTRING&& other) noexcept {
    if (this != &other) {
        // The swap hands the old text to other, whose destructor or next assignment wipes it.
        std::swap(text_, other.text_);
        std::swap(size_, other.size_);
    }
    return *this;
}

CSTRING::~CSTRING() {
    if (size_) ZcSecureFree(text_, size_);
}

CDATA& CSTRING::Assign(const CDATA& other) {
    if (&other == this) return *this;
    size_t size = 0;
    char* t = MakeText(other.Data(), other.Length(), nullptr, 0, &size);
    Take(t, size);
    return *this;
}

CDATA& CSTRING::Assign(const char* text) {
    size_t size = 0;
    char* t = MakeText(text, text ? std::strlen(text) : 0, nullptr, 0, &size);
    Take(t, size);
    return *this;
}

CDATA& CSTRING::Append(const char* text) {
    size_t size = 0;
    // MakeText builds the joined text before Take frees the old one, so appending to itself is
    // fine.
    char* t = MakeText(text_, std::strlen(text_), text, text ? std::strlen(text) : 0, &size);
    Take(t, size);
    return *this;
}

CDATA& CSTRING::Append(const CDATA& other) {
    size_t size = 0;
    char* t = MakeText(text_, std::strlen(text_), other.Data(), TextLength(other), &size);
    Take(t, size);
    return *this;
}

size_t CSTRING::Length() const {
    // The length is computed with strlen on every call, so it costs a scan of the text each time.
    return std::strlen(text_);
}

const char* CSTRING::At(int offset) const {
    return offset < 0 ? nullptr : At(size_t(offset));
}

const char* CSTRING::At(size_t offset) const {
    return offset <= Length() ? text_ + offset : nullptr;
}

size_t CSTRING::CopyTo(void* buffer, size_t max) const {
    if (max == 0 || !buffer) return 0;
    size_t n = Length();
    // Example: max 4 and "hello" copy "hel" and a NUL, and return 3.
    if (n > max - 1) n = max - 1;
    std::memcpy(buffer, text_, n);
    static_cast<char*>(buffer)[n] = 0;
    return n;
}

CSTRING operator+(const CDATA& a, const CDATA& b) {
    // Each operand counts only up to its first NUL. The second one goes in through Append, which
    // does the same.
    CSTRING out(a.Data(), TextLength(a));
    out.Append(b);
    return out;
}

CSTRING operator+(const CDATA& a, const char* b) {
    CSTRING out(a.Data(), TextLength(a));
    out.Append(b);
    return out;
}

// --------------------------------------------------------------------------------------------- CLSTRING

void CLSTRING::Set(const void* a, size_t na, const void* b, size_t nb) {
    // length_ is an int32_t, hence the limit. The second test is written as a subtraction so that
    // na + nb cannot wrap.
    if (na > size_t(INT32_MAX) || nb > size_t(INT32_MAX) - na) throw std::length_error("long item too long");
    size_t n = na + nb;
    // An empty result stores a null buffer. Data and At then fall back to the shared empty text.
    uint8_t* nbuf = nullptr;
    if (n) {
        // Two zero bytes after the content: the block can be handed out as a C text or wide text as is.
        nbuf = static_cast<uint8_t*>(HeapAlloc(n + 2));
        if (na) std::memcpy(nbuf, a, na);
        if (nb) std::memcpy(nbuf + na, b, nb);
        nbuf[n] = nbuf[n + 1] = 0;
    }
    // The old block is freed only after the new one is filled, so a or b may point into bytes_, as
    // Append passes. Only length_ bytes are wiped, since the two trailing bytes are always zero.
    ZcSecureFree(bytes_, size_t(length_));
    bytes_ = nbuf;
    length_ = int32_t(n);
}

CLSTRING::CLSTRING(const CDATA& other) : CDATA() {
    // The source's bytes and one NUL: a text keeps its terminator, and no byte past the source is read.
    static const uint8_t zero = 0;
    // Example: a CSTRING "ab" becomes 3 bytes, 61 62 00, with Length() 3.
    Set(other.Data(), other.Length(), &zero, 1);
}

CLSTRING::CLSTRING(const CLSTRING& other) : CDATA() {
    Set(other.bytes_, other.Length(), nullptr, 0);
}

CLSTRING::CLSTRING(CLSTRING&& other) noexcept : CDATA(), bytes_(other.bytes_), length_(other.length_) {
    other.bytes_ = nullptr;
    other.length_ = 0;
}

CLSTRING& CLSTRING::operator=(CLSTRING&& other) noexcept {
    if (this != &other) {
        ZcSecureFree(bytes_, size_t(length_));
        bytes_ = other.bytes_;
        length_ = other.length_;
        other.bytes_ = nullptr;
        other.length_ = 0;
    }
    return *this;
}

CLSTRING::~CLSTRING() {
    // An empty item has bytes_ null, which ZcSecureFree ignores.
    ZcSecureFree(bytes_, size_t(length_));
}

void* CLSTRING::TakeBlock() {
    void* block = bytes_;
    bytes_ = nullptr;
    // Setting length_ to 0 with a null bytes_ leaves the destructor nothing to wipe or free in the
    // block handed out.
    length_ = 0;
    return block;
}

void CLSTRING::Assign(const void* bytes, uint32_t n) {
    // A null source is treated as empty. A length above INT32_MAX makes Set throw length_error.
    if (!bytes) n = 0;
    Set(bytes, n, nullptr, 0);
}

CDATA& CLSTRING::Assign(const CDATA& other) {
    if (&other != this) Set(other.Data(), other.Length(), nullptr, 0);
    return *this;
}

CDATA& CLSTRING::AssignBytes(const CDATA& other) {
    return Assign(other);
}

CDATA& CLSTRING::Assign(const char* text) {
    Set(text, text ? std::strlen(text) : 0, nullptr, 0);
    return *this;
}

CDATA& CLSTRING::Append(const char* text) {
    Set(bytes_, Length(), text, text ? std::strlen(text) : 0);
    return *this;
}

CDATA& CLSTRING::Append(const CDATA& other) {
    if (&other == this) {
        CLSTRING copy(*this);
        Set(bytes_, Length(), copy.bytes_, copy.Length());
    } else {
        Set(bytes_, Length(), other.Data(), other.Length());
    }
    return *this;
}

const char* CLSTRING::At(int offset) const {
    return offset < 0 ? nullptr : At(size_t(offset));
}

const char* CLSTRING::At(size_t offset) const {
    if (offset > Length()) return nullptr;
    // Offsets up to Length() are allowed. An empty item gives the shared empty text at offset 0.
    return bytes_ ? reinterpret_cast<const char*>(bytes_ + offset) : kEmpty;
}

const char* CLSTRING::Data() const {
    return bytes_ ? reinterpret_cast<const char*>(bytes_) : kEmpty;
}

size_t CLSTRING::CopyTo(void* buffer, size_t max) const {
    // As with CPACKET, no terminator is written: min(Length(), max) bytes, and 0 for a null
    // buffer.
    size_t n = Length() < max ? Length() : max;
    if (!n || !buffer) return 0;
    std::memcpy(buffer, bytes_, n);
    return n;
}
