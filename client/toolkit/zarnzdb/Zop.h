// Zop.h - the engine that runs one row of the operation table, and what the rows are built of.
//
// A session method made from a row hands zop::Run its row (opcode, entry name, source tag, labels), a
// function that appends the request items and a function that reads the reply items. Run does what every
// operation does (the gate, the exchange with its break or notification loop, reading the reply on the
// rcs the labels name, the error entry) and each label's variant of it, once for all operations. The C
// functions made from a row check the handle, turn the C arguments into the session's item classes with
// the adapters below, call the method and copy the results back by the copy rule each adapter carries.
// The item and adapter functions accept exactly the kinds a row may name: a row whose item names a
// parameter of another kind does not compile.
#ifndef ZARNZDB_ZOP_H
#define ZARNZDB_ZOP_H

#include "Cdata.h"
#include "Czdb.h"
#include "Zopblocks.h"
#include "Zopdecl.h"
#include "Zoptable.h"
#include "zarnzdb.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zop {

// What the engine needs of a row.
struct Op {
    uint16_t opcode;
    const char* entry;
    const char* tag;
    uint32_t labels;
};

// A non-owning reference to a callable, so that one engine serves every row without a template each.
template <class Sig> class FnRef;
template <class R, class... A> class FnRef<R(A...)> {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef>) FnRef(F&& f)
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(a...); }) {}
    R operator()(A... a) const { return call_(object_, a...); }

private:
    void* object_;
    R (*call_)(void*, A...);
};

// The request of one call: the items a row's request column names, appended in order.
class Request {
public:
    explicit Request(CPACKET& packet) : p_(packet) {}

    // A byte, or the low byte of a flag.
    template <class T>
    requires(std::same_as<T, uint8_t> || std::same_as<T, int32_t>) void U8(T value) {
        p_ << uint8_t(value & 0xFF);
    }
    void U8(const uint8_t* value) { p_ << uint8_t(value ? *value : 0); }
    template <class T>
    requires std::same_as<T, uint16_t>
    void U16(T value) { p_ << value; }
    void U16(const uint16_t* value) { p_ << uint16_t(value ? *value : 0); }
    template <class T>
    requires std::same_as<T, uint32_t>
    void U32(T value) { p_ << value; }
    void U32(const uint32_t* value) { p_ << uint32_t(value ? *value : 0); }
    void Str(const CDATA& value);
    // The 33-byte scrambled block of a password; the exchange is then kept out of trace dumps.
    void Pwd(const CDATA& password);
    // A long item of the value's bytes; LongText adds the text's terminating NUL.
    void Long(const CDATA& value);
    void LongText(const CSTRING& text);
    // count entries of an array the caller passes; a null array refuses the call before anything is sent.
    void Checked(const uint32_t* values, int count);
    template <class T> void Record(const T& mirror) { PutItems(p_, mirror); }

    const CDATA* FirstText() const { return firstText_; }
    bool Sensitive() const { return sensitive_; }
    bool Refused() const { return refused_; }

private:
    CPACKET& p_;
    const CDATA* firstText_ = nullptr;
    bool sensitive_ = false;
    bool refused_ = false;
};

// The reply of one call: the items a row's reply column names, read in order. Missing items read as 0 and
// empty values; null out-pointers are skipped (their item is still consumed).
class Reply {
public:
    Reply(CZDB& session, const Op& op, CPACKET& packet) : s_(session), op_(op), p_(packet) {}

    void U8(uint8_t* value);
    void U16(uint16_t* value);
    void U32(uint32_t* value);
    void Str(CDATA& value);
    void Long(CLSTRING& value);
    // A long item holding a text and its NUL: the text up to its first NUL.
    void LongText(CSTRING& text);
    template <class T> void Record(T& mirror) {
        if (!stopped_) GetItems(p_, mirror);
    }
    // A kept array: the count, then count entries of width u32, in an array the session keeps.
    void Array(uint32_t* count, const uint32_t** array, int width);
    // A kept reply: one str item per call; an empty one ends the list.
    void List(CSTRING& item);
    // Bytes asked for with a capacity (taken as signed): more than a capacity of 1 or more is a broken
    // reply, and nothing is kept of it.
    void Capped(CPACKET& value, uint16_t capacity);
    // No wire item: the caller's handle reads 0 once the request is queued.
    void Cleared(uint32_t* value);
    // No wire item: an odd rc makes the callback the session's break callback.
    void Comforter(ZdbBreakCallback callback);

    bool ListEnded() const { return listEnded_; }
    bool Broken() const { return broken_; }

private:
    CZDB& s_;
    const Op& op_;
    CPACKET& p_;
    bool stopped_ = false; // a kept array could not be had: the items after it stay unread
    bool listEnded_ = false;
    bool broken_ = false; // an item says more than the request allowed
};

// Runs one operation on the session: the whole call pattern with the variants its labels name.
int32_t Run(CZDB& session, const Op& op, FnRef<void(Request&)> put, FnRef<void(Reply&)> get);
// The row of an opcode as the engine takes it, for the session methods written by hand.
Op OpOf(uint16_t opcode);

// The text an operation pushes for a negative rc: its own text where it has one, else "Communication
// Error".
const char* ErrorText(const Op& op, int32_t rc);

// ------------------------------------------------------------------------------------------ C functions

// The frame of every C function over a session: the handle check (0 for a handle that is not a live
// session, nothing else done), then the body; an exception becomes -2.
int32_t CallEntry(HZDB session, FnRef<int32_t(CZDB&)> body);

// Adapters: one C argument (or a buffer and its size) as the session method takes it, and its copy back.
struct TextIn {
    CSTRING v;
    explicit TextIn(const char* text) : v(text) {}
};
struct TextLenIn {
    CSTRING v;
    TextLenIn(const char* text, int32_t length)
        : v(text && length > 0 ? CSTRING(text, size_t(length)) : CSTRING()) {}
};
struct BytesIn {
    CPACKET v;
    BytesIn(const void* bytes, int16_t length) : v(bytes, length > 0 ? size_t(length) : 0) {}
};
// Sized copy: at most size - 1 characters and a NUL, whatever the rc; nothing for a size below 1.
struct SizedOut {
    CSTRING v;
    char* buffer;
    int16_t size;
    SizedOut(char* b, int16_t s) : buffer(b), size(s) {}
    void Finish(int32_t) const;
};
// The same for a text that is also sent: the buffer's text, read within its size.
struct SizedIO : SizedOut {
    SizedIO(char* b, int16_t s);
};
// Plain copy: on an odd rc the whole text and its NUL; the caller's buffer must hold it (the server is
// trusted to send no more than the operation's longest text).
struct PlainOut {
    CSTRING v;
    char* buffer;
    uint32_t* length = nullptr;
    explicit PlainOut(char* b, uint32_t* len = nullptr) : buffer(b), length(len) {}
    void Finish(int32_t rc) const;
};
// The sized companion of a plain copy: on an odd rc at most size - 1 characters and a NUL.
struct PlainOutN {
    CSTRING v;
    char* buffer;
    int32_t size;
    uint32_t* length = nullptr;
    PlainOutN(char* b, int32_t s, uint32_t* len = nullptr) : buffer(b), size(s), length(len) {}
    void Finish(int32_t rc) const;
};
// Length copy: on an odd rc a sized copy into *length bytes; *length := the characters copied.
struct LengthOut {
    CSTRING v;
    char* buffer;
    int32_t* length;
    LengthOut(char* b, int32_t* len) : buffer(b), length(len) {}
    void Finish(int32_t rc) const;
};
// Byte copy into a buffer of *size bytes: min(received, capacity) bytes, no terminator, *size := the bytes
// copied (0 for a capacity below 1). The 16-bit form copies whatever the rc, the 32-bit form on an odd rc.
struct BytesOut16 {
    CPACKET v;
    void* buffer;
    int16_t* size;
    uint16_t cap;
    BytesOut16(void* b, int16_t* s) : buffer(b), size(s), cap(s ? uint16_t(*s) : 0) {}
    void Finish(int32_t rc) const;
};
struct BytesOut32 {
    CPACKET v;
    void* buffer;
    int32_t* size;
    uint32_t cap;
    BytesOut32(void* b, int32_t* s) : buffer(b), size(s), cap(s ? uint32_t(*s) : 0) {}
    void Finish(int32_t rc) const;
};
// A parameter block sent: its mirror by the put conversion. A null block refuses the call.
template <class T, class B> struct BlockIn {
    T v;
    bool ok;
    explicit BlockIn(const B* block) : ok(block != nullptr) {
        if (block) PutConversion(*block, v);
    }
};
// A parameter block received: written back by the get conversion whatever the rc.
template <class T, class B> struct BlockOut {
    T v;
    B* block;
    explicit BlockOut(B* b) : block(b) {}
    void Finish(int32_t) const {
        if (block) GetConversion(v, *block);
    }
};
// A field definition record looked up by its name: the key goes out, the whole record comes back.
template <class T, class B> struct BlockIO : BlockOut<T, B> {
    explicit BlockIO(B* b) : BlockOut<T, B>(b) {
        if (b) KeyConversion(*b, this->v);
    }
};
// A field definition record deleted by its keys: only they go out, nothing comes back.
template <class T, class B> struct BlockKey {
    T v;
    bool ok;
    explicit BlockKey(const B* block) : ok(block != nullptr) {
        if (block) DeleteKeyConversion(*block, v);
    }
};

} // namespace zop

// ----------------------------------------------------------------------------- building rows into code

// Items.
#define ZI_PUT(i) ZI_PUT_##i
#define ZI_PUT_u8(x) q.U8(x);
#define ZI_PUT_u16(x) q.U16(x);
#define ZI_PUT_u32(x) q.U32(x);
#define ZI_PUT_str(x) q.Str(x);
#define ZI_PUT_pwd(x) q.Pwd(x);
#define ZI_PUT_long(x) q.Long(x);
#define ZI_PUT_long_text(x) q.LongText(x);
#define ZI_PUT_rec(T, x) q.Record<T>(x);
#define ZI_PUT_checked(x, n) q.Checked(x, n);
#define ZI_GET(i) ZI_GET_##i
#define ZI_GET_u8(x) r.U8(x);
#define ZI_GET_u16(x) r.U16(x);
#define ZI_GET_u32(x) r.U32(x);
#define ZI_GET_str(x) r.Str(x);
#define ZI_GET_long(x) r.Long(x);
#define ZI_GET_long_text(x) r.LongText(x);
#define ZI_GET_rec(T, x) r.Record<T>(x);
#define ZI_GET_array(count, x, n) r.Array(count, x, n);
#define ZI_GET_list(x) r.List(x);
#define ZI_GET_capped(x, n) r.Capped(x, n);
#define ZI_GET_cleared(x) r.Cleared(x);
#define ZI_GET_comforter(x) r.Comforter(x);

// C adapters: the locals a C function builds, the method's arguments, the copies back.
#define ZA_LOCAL(p) ZA_LOCAL_##p
#define ZA_LOCAL_u8_in(x)
#define ZA_LOCAL_u16_in(x)
#define ZA_LOCAL_u32_in(x)
#define ZA_LOCAL_u8_out(x)
#define ZA_LOCAL_u16_out(x)
#define ZA_LOCAL_u32_out(x)
#define ZA_LOCAL_callback(x)
#define ZA_LOCAL_text_in(x) zop::TextIn x##_a(x);
#define ZA_LOCAL_text_len_in(x, n) zop::TextLenIn x##_a(x, n);
#define ZA_LOCAL_bytes_in(x, n) zop::BytesIn x##_a(x, n);
#define ZA_LOCAL_sized_out(x, n) zop::SizedOut x##_a(x, n);
#define ZA_LOCAL_sized_io(x, n) zop::SizedIO x##_a(x, n);
#define ZA_LOCAL_plain_out(x) zop::PlainOut x##_a(x);
#define ZA_LOCAL_plain_len_out(x, n) zop::PlainOut x##_a(x, n);
#define ZA_LOCAL_length_out(x, n) zop::LengthOut x##_a(x, n);
#define ZA_LOCAL_bytes_out(x, n) zop::BytesOut16 x##_a(x, n);
#define ZA_LOCAL_bytes_out32(x, n) zop::BytesOut32 x##_a(x, n);
#define ZA_LOCAL_block_in(T, x)                                                                              \
    zop::BlockIn<T, T##Block> x##_a(x);                                                                      \
    if (!x##_a.ok) return 0;
#define ZA_LOCAL_block_out(T, x) zop::BlockOut<T, T##Block> x##_a(x);
#define ZA_LOCAL_block_io(T, x) zop::BlockIO<T, T##Block> x##_a(x);
#define ZA_LOCAL_block_key(T, x)                                                                             \
    zop::BlockKey<T, T##Block> x##_a(x);                                                                     \
    if (!x##_a.ok) return 0;
#define ZA_NLOCAL(p) ZA_NLOCAL_##p
#define ZA_NLOCAL_u8_in ZA_LOCAL_u8_in
#define ZA_NLOCAL_u16_in ZA_LOCAL_u16_in
#define ZA_NLOCAL_u32_in ZA_LOCAL_u32_in
#define ZA_NLOCAL_u8_out ZA_LOCAL_u8_out
#define ZA_NLOCAL_u16_out ZA_LOCAL_u16_out
#define ZA_NLOCAL_u32_out ZA_LOCAL_u32_out
#define ZA_NLOCAL_callback ZA_LOCAL_callback
#define ZA_NLOCAL_text_in ZA_LOCAL_text_in
#define ZA_NLOCAL_text_len_in ZA_LOCAL_text_len_in
#define ZA_NLOCAL_bytes_in ZA_LOCAL_bytes_in
#define ZA_NLOCAL_sized_out ZA_LOCAL_sized_out
#define ZA_NLOCAL_sized_io ZA_LOCAL_sized_io
#define ZA_NLOCAL_plain_out(x) zop::PlainOutN x##_a(x, x##Size);
#define ZA_NLOCAL_plain_len_out(x, n) zop::PlainOutN x##_a(x, x##Size, n);
#define ZA_NLOCAL_length_out ZA_LOCAL_length_out
#define ZA_NLOCAL_bytes_out ZA_LOCAL_bytes_out
#define ZA_NLOCAL_bytes_out32 ZA_LOCAL_bytes_out32
#define ZA_NLOCAL_block_in ZA_LOCAL_block_in
#define ZA_NLOCAL_block_out ZA_LOCAL_block_out
#define ZA_NLOCAL_block_io ZA_LOCAL_block_io
#define ZA_NLOCAL_block_key ZA_LOCAL_block_key

#define ZA_MARG(p) ZA_MARG_##p
#define ZA_MARG_u8_in(x) , x
#define ZA_MARG_u16_in(x) , x
#define ZA_MARG_u32_in(x) , x
#define ZA_MARG_u8_out(x) , x
#define ZA_MARG_u16_out(x) , x
#define ZA_MARG_u32_out(x) , x
#define ZA_MARG_callback(x) , x
#define ZA_MARG_text_in(x) , x##_a.v
#define ZA_MARG_text_len_in(x, n) , x##_a.v
#define ZA_MARG_bytes_in(x, n) , x##_a.v
#define ZA_MARG_sized_out(x, n) , x##_a.v
#define ZA_MARG_sized_io(x, n) , x##_a.v
#define ZA_MARG_plain_out(x) , x##_a.v
#define ZA_MARG_plain_len_out(x, n) , x##_a.v
#define ZA_MARG_length_out(x, n) , x##_a.v
#define ZA_MARG_bytes_out(x, n) , x##_a.v, x##_a.cap
#define ZA_MARG_bytes_out32(x, n) , x##_a.v, x##_a.cap
#define ZA_MARG_block_in(T, x) , x##_a.v
#define ZA_MARG_block_out(T, x) , x##_a.v
#define ZA_MARG_block_io(T, x) , x##_a.v
#define ZA_MARG_block_key(T, x) , x##_a.v

#define ZA_FINISH(p) ZA_FINISH_##p
#define ZA_FINISH_u8_in(x)
#define ZA_FINISH_u16_in(x)
#define ZA_FINISH_u32_in(x)
#define ZA_FINISH_u8_out(x)
#define ZA_FINISH_u16_out(x)
#define ZA_FINISH_u32_out(x)
#define ZA_FINISH_callback(x)
#define ZA_FINISH_text_in(x)
#define ZA_FINISH_text_len_in(x, n)
#define ZA_FINISH_bytes_in(x, n)
#define ZA_FINISH_sized_out(x, n) x##_a.Finish(rc);
#define ZA_FINISH_sized_io(x, n) x##_a.Finish(rc);
#define ZA_FINISH_plain_out(x) x##_a.Finish(rc);
#define ZA_FINISH_plain_len_out(x, n) x##_a.Finish(rc);
#define ZA_FINISH_length_out(x, n) x##_a.Finish(rc);
#define ZA_FINISH_bytes_out(x, n) x##_a.Finish(rc);
#define ZA_FINISH_bytes_out32(x, n) x##_a.Finish(rc);
#define ZA_FINISH_block_in(T, x)
#define ZA_FINISH_block_out(T, x) x##_a.Finish(rc);
#define ZA_FINISH_block_io(T, x) x##_a.Finish(rc);
#define ZA_FINISH_block_key(T, x)

// Counts a row's plain copies: only form APIN has them.
#define ZA_PLAIN(p) ZA_PLAIN_##p
#define ZA_PLAIN_plain_out(x) +1
#define ZA_PLAIN_plain_len_out(x, n) +1
#define ZA_PLAIN_u8_in(x)
#define ZA_PLAIN_u16_in(x)
#define ZA_PLAIN_u32_in(x)
#define ZA_PLAIN_u8_out(x)
#define ZA_PLAIN_u16_out(x)
#define ZA_PLAIN_u32_out(x)
#define ZA_PLAIN_callback(x)
#define ZA_PLAIN_text_in(x)
#define ZA_PLAIN_text_len_in(x, n)
#define ZA_PLAIN_bytes_in(x, n)
#define ZA_PLAIN_sized_out(x, n)
#define ZA_PLAIN_sized_io(x, n)
#define ZA_PLAIN_length_out(x, n)
#define ZA_PLAIN_bytes_out(x, n)
#define ZA_PLAIN_bytes_out32(x, n)
#define ZA_PLAIN_block_in(T, x)
#define ZA_PLAIN_block_out(T, x)
#define ZA_PLAIN_block_io(T, x)
#define ZA_PLAIN_block_key(T, x)

// One operation on a session run from a row's items; the items name the surrounding function's parameters.
#define ZOP_RUN(session, opcode, tag, entry, labels, req, rep)                                               \
    zop::Run(                                                                                                \
        session, zop::Op{opcode, entry, ZOP_TAG_##tag, labels},                                              \
        [&](zop::Request& q) {                                                                               \
            (void)q;                                                                                         \
            ZP_EACH(ZI_PUT, req)                                                                             \
        },                                                                                                   \
        [&](zop::Reply& r) {                                                                                 \
            (void)r;                                                                                         \
            ZP_EACH(ZI_GET, rep)                                                                             \
        })

// The session method of a row.
#define ZOP_METHOD(Name, opcode, tag, entry, labels, params, req, rep)                                       \
    int32_t CZDB::Name(ZP_DROP1(ZP_EACH(ZA_MDECL, params))) {                                                \
        return ZOP_RUN(*this, opcode, tag, entry, labels, req, rep);                                         \
    }

// A C entry point that runs the session method Name under the entry guard: DECL declares the C
// parameters, LOCAL turns them into the method's arguments, ZA_FINISH copies the results back.
#define ZOP_CENTRY(CName, DECL, LOCAL, Name, params)                                                         \
    extern "C" int32_t CName(HZDB session ZP_EACH(DECL, params)) {                                           \
        return zop::CallEntry(session, [&](CZDB& s) -> int32_t {                                             \
            ZP_EACH(LOCAL, params)                                                                           \
            const int32_t rc = s.Name(ZP_DROP1(ZP_EACH(ZA_MARG, params)));                                   \
            ZP_EACH(ZA_FINISH, params)                                                                       \
            return rc;                                                                                       \
        });                                                                                                  \
    }

// The C function of a row, and the sized companion of a plain copy.
#define ZOP_CFUNC(Name, params)                                                                              \
    static_assert((0 ZP_EACH(ZA_PLAIN, params)) == 0, #Name ": a plain copy needs the form APIN");           \
    ZOP_CENTRY(Zdb##Name, ZA_CDECL, ZA_LOCAL, Name, params)
#define ZOP_CFUNC_PLAIN(Name, params)                                                                        \
    static_assert((0 ZP_EACH(ZA_PLAIN, params)) > 0, #Name ": the form APIN is for plain copies");           \
    ZOP_CENTRY(Zdb##Name, ZA_CDECL, ZA_LOCAL, Name, params)                                                  \
    ZOP_CENTRY(Zdb##Name##N, ZA_NDECL, ZA_NLOCAL, Name, params)

// What a source makes of each row of its family: ZOP_DEFINE.
#define ZOP_DEFINE(form, Name, opcode, tag, entry, labels, params, req, rep)                                 \
    ZOP_DEFINE_##form(Name, opcode, tag, entry, labels, params, req, rep)
#define ZOP_DEFINE_API(Name, opcode, tag, entry, labels, params, req, rep)                                   \
    ZOP_METHOD(Name, opcode, tag, entry, labels, params, req, rep)                                           \
    ZOP_CFUNC(Name, params)
#define ZOP_DEFINE_APIN(Name, opcode, tag, entry, labels, params, req, rep)                                  \
    ZOP_METHOD(Name, opcode, tag, entry, labels, params, req, rep)                                           \
    ZOP_CFUNC_PLAIN(Name, params)
#define ZOP_DEFINE_METHOD ZOP_METHOD
#define ZOP_DEFINE_OWN_C ZOP_METHOD
#define ZOP_DEFINE_OWN(Name, opcode, tag, entry, labels, params, req, rep)
#define ZOP_DEFINE_OWN_METHOD(Name, opcode, tag, entry, labels, params, req, rep)

#endif
