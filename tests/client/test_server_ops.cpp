// The server's kernel operations over the real kernel: the request decoder of zdbsd with the handlers of
// platform/server/ops, on an in-memory kernel home, fed with hand-built requests.
#include "ZfxLogger.h"
#include "scripted_peer.h"
#include "zdbskernel.h"
#include "zdbsproto.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"
#include "zscramble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace peer;

namespace {

struct Answered {
    int32_t rc = 0;
    std::string text;
    CPACKET out;
};

Answered Call(ZdbsSession& s, const Bytes& payload) {
    bool close = false;
    CPACKET reply = s.Handle(payload.data(), payload.size(), close);
    EXPECT_FALSE(close);
    uint8_t kind = 0;
    uint16_t opcode = 0;
    uint32_t rc = 0;
    CSTRING text;
    reply >> kind >> opcode >> rc >> text;
    return {int32_t(rc), text.c_str(), reply};
}

Bytes Login() {
    uint8_t block[kZcScrambleBlock];
    ZcScramble("pw", 2, block);
    Bytes b = Request(110);
    Str(b, "admin");
    Str(b, Bytes(reinterpret_cast<char*>(block), sizeof block));
    U32(b, 9);
    Str(b, "2.3-0250");
    Str(b, "");
    U32(b, 0);
    return b;
}

Bytes SessionInfo(uint32_t item) {
    Bytes b = Request(818);
    U32(b, item);
    return b;
}

TEST(ServerOperations, SessionInfoAnswersTheKernelsItems) {
    unsetenv("ZDBS_CHARS");
    ASSERT_EQ(zk_open_memory_home("admin", "pw"), 1);
    ZdbsKernelBackend kernel;
    {
        ZdbsSession s(kernel, nullptr, "peer");
        EXPECT_EQ(Call(s, SessionInfo(10)).rc, ZDBS_E_NO_SESSION);
        ASSERT_EQ(Call(s, Login()).rc, 1);
        Answered a = Call(s, SessionInfo(10));
        EXPECT_EQ(a.rc, 1);
        CSTRING name;
        uint32_t code = 0;
        a.out >> name >> code;
        EXPECT_STREQ(name.c_str(), "LA1");
        EXPECT_EQ(code, 1u);
        EXPECT_EQ(a.out.Length(), 0u);
        // The date form comes from the kernel's own session, as the engine reads it in process.
        char separators[ZDB_INFO_SIZE + 1] = "";
        int32_t form = 0;
        ASSERT_EQ(ZdbSessionInfo(ZDB_SESSION_DATEFORM, separators, &form), 1);
        a = Call(s, SessionInfo(2));
        EXPECT_EQ(a.rc, 1);
        a.out >> name >> code;
        EXPECT_STREQ(name.c_str(), separators);
        EXPECT_EQ(code, uint32_t(form));
        // An item the kernel does not know: its code and text, no items.
        a = Call(s, SessionInfo(3));
        EXPECT_EQ(a.rc, ZDB_E_ARGUMENT);
        EXPECT_NE(a.text.find("session information item"), std::string::npos) << a.text;
        EXPECT_EQ(a.out.Length(), 0u);
    }
    zk_reset();
}

} // namespace
