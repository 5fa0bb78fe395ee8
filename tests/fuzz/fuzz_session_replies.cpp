// Fuzz target: the client session layer reading what a server answers. A session is opened over a real
// loopback connection to a peer inside this program that sends the input's bytes as everything the server
// ever says on that connection, and then ends the stream; the session then runs a series of calls picked
// by the input: any operation of the operation table through its C function (or its session method where
// it has none), and the hand-written entry points (the extension call, messages, versions, the XML
// interface, the symbol lookup, ping). Whatever the bytes are, every call must come back with a code, and
// every result must stay inside the buffers the caller gave.
//
// Input: a flags byte, a count byte, count pairs of (operation, variant) bytes, then the server's byte
// stream (frames: a u32 total that counts itself, then the payload).
//   flags bits 0-1  how the session opens: StartZarn, BeginZdbs, XmlInit, StartZarn with a scrambled user
//   flags bit 2     a notification callback that answers itself (else the session's default answer)
//   flags bit 3     callbacks call the session again while it is busy
//   flags bit 4     the break callback asks to break
//   flags bit 5     the session is closed with ZdbFreeHandle instead of ZdbStopZarn
//   variant bits 0-2  the size of every result buffer of the call: 0, 1, 2, 7, 16, 64, 256, 4096
//   variant bit 3     out-pointers and parameter blocks are null
//   variant bits 4-7  the value of every number the call sends
#include "Czdb.h"
#include "Zop.h"
#include "fuzz_session_calls.h"
#include "zarnzdb.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The most calls one input makes.
constexpr unsigned kMaxCalls = 24;

// The server: a loopback listener and a thread that, for each connection, sends the bytes prepared for it
// and then ends the stream. The main thread waits until the connection of its session was served, and
// closes the peer's side after the session is gone.
class Peer {
public:
    static Peer& Get() {
        static Peer* peer = new Peer; // lives as long as the process: its thread never ends
        return *peer;
    }
    const std::string& Port() const { return m_port; }

    // The bytes the next connection gets.
    void Prepare(std::string_view bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes = bytes;
        ++m_prepared;
    }
    // After the session of the prepared bytes has ended (its connection was accepted, since every session
    // opens one): stops a send that still waits for the client, and closes the peer's side.
    void Finish() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_accepted == m_prepared; });
        if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
        m_cv.wait(lock, [&] { return !m_sending; });
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

private:
    Peer() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 16) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            perror("fuzz_session_replies: loopback listener");
            abort();
        }
        m_port = std::to_string(ntohs(address.sin_port));
        std::thread([this] { Serve(); }).detach();
    }

    void Serve() {
        for (;;) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string_view bytes;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_fd = fd;
                m_sending = true;
                m_accepted = m_prepared;
                bytes = m_bytes;
            }
            m_cv.notify_all();
            while (!bytes.empty()) {
                const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent <= 0) break;
                bytes.remove_prefix(size_t(sent));
            }
            shutdown(fd, SHUT_WR);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sending = false;
            }
            m_cv.notify_all();
        }
    }

    int m_listener = -1;
    std::string m_port;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string_view m_bytes;
    unsigned long m_prepared = 0, m_accepted = 0;
    int m_fd = -1;
    bool m_sending = false;
};

// What the callbacks do, for the input being run.
struct CallbackState {
    HZDB session = nullptr;
    bool reenter = false;
    bool answer = false;
    bool breakIt = false;
};
CallbackState gCallbacks;

int16_t FuzzBreak(int16_t, void*) {
    if (gCallbacks.reenter && gCallbacks.session) ZdbPing(gCallbacks.session);
    return gCallbacks.breakIt ? 0 : 1;
}

int32_t FuzzNotify(void*, const char* xml, uint32_t length, char** answer) {
    // The notification is length bytes followed by a NUL: reading all of them is allowed.
    volatile uint32_t sum = 0;
    for (uint32_t i = 0; i <= length; ++i)
        sum = sum + uint8_t(xml[i]);
    if (gCallbacks.reenter && gCallbacks.session) {
        char text[64];
        ZdbMessage(gCallbacks.session, 1, text, sizeof text);
    }
    if (gCallbacks.answer) {
        static const char kAnswer[] = "<NOTIFY_RES OP=\"BREAK\"/>";
        *answer = static_cast<char*>(malloc(sizeof kAnswer));
        if (*answer) memcpy(*answer, kAnswer, sizeof kAnswer);
    }
    return 1;
}

// The arguments of one call: every buffer is a heap block of exactly the size the call is told, so that a
// write past it is caught; every item object lives until the call is over.
class Args {
public:
    explicit Args(uint8_t variant) {
        static const int kSizes[] = {0, 1, 2, 7, 16, 64, 256, 4096};
        m_size = kSizes[variant & 7];
        m_null = (variant & 8) != 0;
        m_number = variant >> 4;
        m_len16 = int16_t(m_size);
        m_len32 = m_size;
    }

    // Numbers sent.
    uint8_t U8() const { return uint8_t(m_number); }
    uint16_t U16() const { return uint16_t(m_number); }
    uint32_t U32() const { return m_number; }
    // Out-pointers.
    uint8_t* O8() { return m_null ? nullptr : &m_o8.emplace_back(0); }
    uint16_t* O16() { return m_null ? nullptr : &m_o16.emplace_back(0); }
    uint32_t* O32() { return m_null ? nullptr : &m_o32.emplace_back(0); }
    // Texts and bytes sent.
    const char* Text() const { return "fuzz"; }
    const void* Bytes() const { return "\x01\x02\x03\x04"; }
    // Result buffers of the call's size; a buffer that is also sent holds a text that fits it.
    char* Buf() {
        m_buffers.push_back(std::make_unique<char[]>(size_t(m_size) + (m_size == 0 ? 1 : 0)));
        char* b = m_buffers.back().get();
        if (m_size > 0) snprintf(b, size_t(m_size), "%s", "TERM");
        return b;
    }
    // A buffer that receives a sized copy: whatever happens, it holds a terminated text afterwards.
    char* TextBuf() {
        char* b = Buf();
        if (m_size > 0) m_texts.push_back(b);
        return b;
    }
    bool TextsTerminated() const {
        for (const char* b : m_texts)
            if (strnlen(b, size_t(m_size)) == size_t(m_size)) return false;
        return true;
    }
    int16_t Size16() const { return int16_t(m_size); }
    int32_t Size32() const { return m_size; }
    int16_t* Len16() { return &m_len16; }
    int32_t* Len32() { return &m_len32; }
    // Parameter blocks.
    template <class T> T* Block() {
        if (m_null) return nullptr;
        auto holder = std::make_shared<T>();
        memset(holder.get(), 0, sizeof(T));
        m_keep.push_back(holder);
        return holder.get();
    }
    template <class T> T& Mirror() {
        auto holder = std::make_shared<T>();
        m_keep.push_back(holder);
        return *holder;
    }
    // Item objects of the session methods.
    CSTRING& Cstr() { return m_strings.emplace_back("fuzz"); }
    CPACKET& Packet() { return m_packets.emplace_back(); }
    CLSTRING& Lstring() { return m_lstrings.emplace_back(); }
    ExportData& Export() {
        ExportData& e = m_exports.emplace_back();
        e.function = CSTRING("execsql");
        e.text = CSTRING("SELECT * FROM T1");
        e.zdb_options = ZDB_EXPORT_OPTIONS;
        return e;
    }
    const uint32_t* U32s() const { return m_null ? nullptr : m_u32s; }
    const uint32_t** Array() { return &m_array; }

private:
    int m_size = 0;
    bool m_null = false;
    uint32_t m_number = 0;
    int16_t m_len16 = 0;
    int32_t m_len32 = 0;
    std::deque<uint8_t> m_o8;
    std::deque<uint16_t> m_o16;
    std::deque<uint32_t> m_o32;
    std::vector<std::unique_ptr<char[]>> m_buffers;
    std::vector<const char*> m_texts;
    std::vector<std::shared_ptr<void>> m_keep;
    std::deque<CSTRING> m_strings;
    std::deque<CPACKET> m_packets;
    std::deque<CLSTRING> m_lstrings;
    std::deque<ExportData> m_exports;
    uint32_t m_u32s[31] = {};
    const uint32_t* m_array = nullptr;
};

// The C arguments of a row's parameters.
#define ZF_C(p) ZF_C_##p
#define ZF_C_u8_in(x) , a.U8()
#define ZF_C_u16_in(x) , a.U16()
#define ZF_C_u32_in(x) , a.U32()
#define ZF_C_u8_out(x) , a.O8()
#define ZF_C_u16_out(x) , a.O16()
#define ZF_C_u32_out(x) , a.O32()
#define ZF_C_text_in(x) , a.Text()
#define ZF_C_text_len_in(x, n) , a.Text(), int32_t(4)
#define ZF_C_bytes_in(x, n) , a.Bytes(), int16_t(4)
#define ZF_C_sized_out(x, n) , a.TextBuf(), a.Size16()
#define ZF_C_sized_io(x, n) , a.TextBuf(), a.Size16()
#define ZF_C_length_out(x, n) , a.Buf(), a.Len32()
#define ZF_C_bytes_out(x, n) , a.Buf(), a.Len16()
#define ZF_C_bytes_out32(x, n) , a.Buf(), a.Len32()
#define ZF_C_block_in(T, x) , a.Block<T##Block>()
#define ZF_C_block_out(T, x) , a.Block<T##Block>()
#define ZF_C_block_io(T, x) , a.Block<T##Block>()
#define ZF_C_block_key(T, x) , a.Block<T##Block>()
#define ZF_C_callback(x) , &FuzzBreak
// The sized companions of the plain copies: the buffer and its size.
#define ZF_N(p) ZF_N_##p
#define ZF_N_u8_in ZF_C_u8_in
#define ZF_N_u16_in ZF_C_u16_in
#define ZF_N_u32_in ZF_C_u32_in
#define ZF_N_u8_out ZF_C_u8_out
#define ZF_N_u16_out ZF_C_u16_out
#define ZF_N_u32_out ZF_C_u32_out
#define ZF_N_text_in ZF_C_text_in
#define ZF_N_text_len_in ZF_C_text_len_in
#define ZF_N_bytes_in ZF_C_bytes_in
#define ZF_N_sized_out ZF_C_sized_out
#define ZF_N_sized_io ZF_C_sized_io
#define ZF_N_length_out ZF_C_length_out
#define ZF_N_bytes_out ZF_C_bytes_out
#define ZF_N_bytes_out32 ZF_C_bytes_out32
#define ZF_N_block_in ZF_C_block_in
#define ZF_N_block_out ZF_C_block_out
#define ZF_N_block_io ZF_C_block_io
#define ZF_N_block_key ZF_C_block_key
#define ZF_N_callback ZF_C_callback
#define ZF_N_plain_out(x) , a.TextBuf(), a.Size32()
#define ZF_N_plain_len_out(x, n) , a.TextBuf(), a.Size32(), a.O32()
// The session-method arguments of a row's parameters (rows without a C function of their own).
#define ZF_M(p) ZF_M_##p
#define ZF_M_u8_in(x) , a.U8()
#define ZF_M_u16_in(x) , a.U16()
#define ZF_M_u32_in(x) , a.U32()
#define ZF_M_u8_out(x) , a.O8()
#define ZF_M_u16_out(x) , a.O16()
#define ZF_M_u32_out(x) , a.O32()
#define ZF_M_text_in(x) , a.Cstr()
#define ZF_M_text_len_in(x, n) , a.Cstr()
#define ZF_M_bytes_in(x, n) , a.Packet()
#define ZF_M_sized_out(x, n) , a.Cstr()
#define ZF_M_sized_io(x, n) , a.Cstr()
#define ZF_M_plain_out(x) , a.Cstr()
#define ZF_M_plain_len_out(x, n) , a.Cstr()
#define ZF_M_length_out(x, n) , a.Cstr()
#define ZF_M_bytes_out(x, n) , a.Packet(), uint16_t(a.Size32())
#define ZF_M_bytes_out32(x, n) , a.Packet(), uint32_t(a.Size32())
#define ZF_M_block_in(T, x) , a.Mirror<T>()
#define ZF_M_block_out(T, x) , a.Mirror<T>()
#define ZF_M_block_io(T, x) , a.Mirror<T>()
#define ZF_M_block_key(T, x) , a.Mirror<T>()
#define ZF_M_callback(x) , &FuzzBreak
#define ZF_M_m_text(x) , a.Cstr()
#define ZF_M_m_bytes(x) , a.Packet()
#define ZF_M_m_string(x) , a.Cstr()
#define ZF_M_m_packet(x) , a.Packet()
#define ZF_M_m_lstring(x) , a.Lstring()
#define ZF_M_m_u32s(x) , a.U32s()
#define ZF_M_m_array(x) , a.Array()
#define ZF_M_m_export(x) , a.Export()

using Call = int32_t (*)(HZDB, Args&);

// One call per row: its C function, the sized companion of a plain copy, or its session method.
#define ZF_CALL(form, Name, opcode, tag, entry, labels, params, req, rep) ZF_CALL_##form(Name, params)
#define ZF_CALL_API(Name, params)                                                                            \
    [](HZDB h, Args& a) -> int32_t {                                                                         \
        (void)a;                                                                                             \
        return Zdb##Name(h ZP_EACH(ZF_C, params));                                                           \
    },
#define ZF_CALL_APIN(Name, params)                                                                           \
    [](HZDB h, Args& a) -> int32_t { return Zdb##Name##N(h ZP_EACH(ZF_N, params)); },
#define ZF_CALL_METHOD(Name, params)                                                                         \
    [](HZDB h, Args& a) -> int32_t {                                                                         \
        (void)a;                                                                                             \
        return h->Name(ZP_DROP1(ZP_EACH(ZF_M, params)));                                                     \
    },
#define ZF_CALL_OWN_C ZF_CALL_METHOD
#define ZF_CALL_OWN(Name, params)
#define ZF_CALL_OWN_METHOD(Name, params)

// The extension call as the consoles and the driver make it; the reply's blocks are the caller's.
int32_t CallExport(HZDB h, Args& a, bool import) {
    ExportBlock b;
    memset(&b, 0, sizeof b);
    memcpy(b.function, "execsql", 8);
    char text[] = "SELECT * FROM T1";
    b.text = text;
    b.textLength = int32_t(sizeof text);
    b.blockSize = a.U32();
    b.zdb_options = ZDB_EXPORT_OPTIONS;
    b.block = 1;
    const int32_t rc = import ? ZdbImport(h, &b) : ZdbExport(h, &b);
    // The reply's data and text are exactly as long as they say, and the message is terminated.
    volatile uint32_t sum = 0;
    if (b.data != reinterpret_cast<uint8_t*>(text) && b.data != nullptr) {
        for (int32_t i = 0; i < b.dataLength; ++i)
            sum = sum + b.data[i];
        free(b.data);
    }
    if (b.text != text && b.text != nullptr) {
        for (int32_t i = 0; i < b.textLength; ++i)
            sum = sum + uint8_t(b.text[i]);
        free(b.text);
    }
    if (strnlen(b.message, sizeof b.message) == sizeof b.message) abort();
    return rc;
}

// In the order of fuzz_session_calls.h.
const Call kCalls[] = {
#define ZOP ZF_CALL
#include "ops/all.inc"
#undef ZOP
    [](HZDB h, Args& a) -> int32_t { return CallExport(h, a, false); },
    [](HZDB h, Args& a) -> int32_t { return CallExport(h, a, true); },
    [](HZDB h, Args& a) -> int32_t { return ZdbMessage(h, a.U32(), a.TextBuf(), a.Size16()); },
    [](HZDB h, Args& a) -> int32_t { return ZdbLoadZud(h, a.Text(), a.O32()); },
    [](HZDB h, Args& a) -> int32_t {
        return ZdbXVersion(h, a.TextBuf(), a.Size16(), a.TextBuf(), a.Size16(), a.TextBuf(), a.Size16());
    },
    [](HZDB h, Args&) -> int32_t {
        char* response = nullptr;
        const int32_t rc = ZdbXmlApi(h, "<REQUEST/>", &response);
        if (response) {
            volatile size_t n = strlen(response);
            (void)n;
            ZdbXmlFree(h, response);
        }
        return rc;
    },
    [](HZDB h, Args& a) -> int32_t { return ZdbShellSymbol(h, a.TextBuf(), a.Size16()); },
    [](HZDB h, Args& a) -> int32_t { return ZdbCallZud(h, a.U32(), a.TextBuf(), a.Size16()); },
    [](HZDB h, Args& a) -> int32_t { return ZdbGetBaseInfoN(h, a.Text(), a.TextBuf(), a.Size32(), a.O32()); },
    [](HZDB h, Args& a) -> int32_t {
        // size x count bytes are read into the buffer.
        return ZdbXReadFile(h, a.Buf(), uint16_t(a.Size32()), 1, a.U32(), reinterpret_cast<int16_t*>(a.O16()),
                            a.O32(), a.O32());
    },
    [](HZDB h, Args& a) -> int32_t {
        return ZdbXWriteFile(h, a.Buf(), uint16_t(a.Size32()), 1, a.U32(), a.O16(), a.O32());
    },
    [](HZDB h, Args&) -> int32_t { return ZdbPing(h); },
    [](HZDB h, Args& a) -> int32_t { return ZdbSetBlockingHook(h, a.U8()); },
};
constexpr size_t kCallCount = sizeof kCalls / sizeof kCalls[0];

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The seeds name calls by their place in the list: it must be the one the seed writer knows.
    if (FuzzRowCalls().size() + sizeof kFuzzHandCalls / sizeof kFuzzHandCalls[0] != kCallCount) {
        fprintf(stderr, "fuzz_session_replies: the call list differs from fuzz_session_calls.h\n");
        abort();
    }
    Peer::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const unsigned calls = data[1] % (kMaxCalls + 1);
    size_t at = 2;
    std::vector<std::pair<uint8_t, uint8_t>> plan;
    for (unsigned i = 0; i < calls && at + 1 < size; ++i, at += 2)
        plan.emplace_back(data[at], data[at + 1]);
    Peer& peer = Peer::Get();
    peer.Prepare(std::string_view(reinterpret_cast<const char*>(data) + at, size - at));

    CommsBlock block;
    memset(&block, 0, sizeof block);
    CERRSTACK* stack = ErrStackCreate("fuzz", "", "", "");
    block.errorStack = stack;
    memcpy(block.transportName, "wsa11.dll", 10);
    memcpy(block.host, "127.0.0.1", 10);
    snprintf(block.service, sizeof block.service, "%s", peer.Port().c_str());
    snprintf(block.clientInfo, sizeof block.clientInfo, "%s", "fuzz");
    block.readTimeout = 30;
    block.writeTimeout = 30;

    HZDB session = nullptr;
    int32_t rc = 0;
    switch (flags & 3) {
    case 0:
        rc = ZdbStartZarn(&session, &block, "user", "password", 0, 0);
        break;
    case 1:
        rc = ZdbBeginZdbs(&session, &block, 1);
        break;
    case 2:
        rc = ZdbXmlInit(&session, &block);
        break;
    default:
        rc = ZdbStartZarn(&session, &block, "user", "password", 0, 1);
        break;
    }
    if ((rc & 1) != 0 && session == nullptr) abort();
    if (session != nullptr) {
        gCallbacks = CallbackState{session, (flags & 8) != 0, (flags & 4) != 0, (flags & 16) != 0};
        if (flags & 4) ZdbSetNotifyCallback(session, &FuzzNotify, nullptr);
        for (const auto& [which, variant] : plan) {
            Args args(variant);
            try {
                kCalls[which % kCallCount](session, args);
            } catch (const std::bad_alloc&) {
                // A session method reached without its C function: the C functions turn this into -2.
            }
            if (!args.TextsTerminated()) {
                fprintf(stderr, "fuzz_session_replies: call %u left a text buffer unterminated\n",
                        unsigned(which % kCallCount));
                abort();
            }
        }
        gCallbacks = CallbackState{};
        if (flags & 32)
            ZdbFreeHandle(session);
        else
            ZdbStopZarn(session, 0);
    }
    peer.Finish();
    char entry[1024];
    while (ErrStackPop(stack, entry, sizeof entry) != 0) {
    }
    ErrStackDestroy(stack);
    return 0;
}
