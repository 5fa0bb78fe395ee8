// Fuzz target: arbitrary bytes as the stream of frames one client sends to the server. Each whole frame
// whose total the server accepts is decoded and answered by the connection's request decoder, with a
// kernel stand-in that logs anyone in and answers every extension call like an engine. The first byte
// chooses whether the stream starts on a logged-in connection.
#include "Cdata.h"
#include "zdbsproto.h"
#include "zdbsrtl64.h"
#include "zscramble.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct FuzzBackend : ZdbsBackend {
    int32_t Login(const char* user, const char* password, uint32_t, uint32_t) override {
        return (user && password) ? 1 : ZDB_E_LOGIN;
    }
    int32_t Logoff(uint8_t) override { return 1; }
    int32_t Message(int32_t code, std::string& text) override {
        text = (code & 1) ? "odd" : "";
        return 1;
    }
    int32_t LoadZud(const char* name, uint32_t* id) override {
        *id = uint32_t(strlen(name));
        return 1;
    }
    int32_t Export(FilterData* fd) override {
        // Reads what an export reads, and answers as one does: a reply block, the kind text written over
        // the request text, a message; the input data is taken over.
        volatile size_t sum = strnlen(fd->functionName, sizeof fd->functionName);
        if (fd->text) sum = sum + strnlen(fd->text, size_t(fd->textLength) + 1);
        if (fd->data) {
            for (int32_t i = 0; i < fd->dataLength; ++i)
                sum = sum + uint8_t(fd->data[i]);
            free(fd->data);
        }
        fd->data = static_cast<char*>(calloc(1, 8));
        memcpy(fd->data, "<x/>", 4);
        fd->dataLength = 4;
        if (fd->textLength > 10) {
            memcpy(fd->text, "TEXT\nUTF-8", 11);
            fd->textLength = 10;
        }
        memset(fd->message, 'm', sizeof fd->message - 1);
        // Even blocks give an even status; the product wraps as the unsigned number it is computed in.
        fd->status = (fd->block & 1) ? 1 : int32_t(uint32_t(fd->block) * 2u);
        return fd->status;
    }
    int32_t Version(std::string& text) override {
        text = "3.4-0";
        return 1;
    }
    // Every operation of the table is served: the handler answers its request items back as replies.
    ZdbsHandler Handler(uint16_t) const override {
        return [](ZdbsCall& call) -> int32_t {
            for (const ZdbsItem& item : call.In()) {
                if (item.kind == ZdbsItem::U32) call.PutU32(item.number);
                if (item.kind == ZdbsItem::Str) call.PutStr(item.bytes);
            }
            return call.Count() % 2 ? 1 : 2;
        };
    }
};

CPACKET Login() {
    CPACKET p;
    uint8_t block[kZcScrambleBlock];
    ZcScramble("pw", 2, block);
    p << uint8_t('T') << uint16_t(110) << CSTRING("user") << CPACKET(block, sizeof block) << uint32_t(9)
      << CSTRING("2.3-0250") << CSTRING("") << uint32_t(0);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzBackend backend;
    ZdbsSession session(backend, nullptr, "fuzz");
    bool close = false;
    if (data[0] & 1) {
        CPACKET login = Login();
        session.Handle(login.Data(), login.Length(), close);
    }
    size_t at = 1;
    while (size - at >= 4 && !close) {
        const uint32_t total = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                               uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24;
        if (!ZdbsFrameTotalOk(total)) break;
        const size_t body = total - 4;
        if (size - at - 4 < body) break;
        CPACKET reply = session.Handle(data + at + 4, body, close);
        // A reply is always a whole header: kind, opcode, code and a text length, or the ping answer.
        if (reply.Length() && reply.Length() < 3) abort();
        at += 4 + body;
    }
    session.End();
    return 0;
}
