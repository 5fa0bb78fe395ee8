// The server console's link over the kernel runtime's five calls, here played by the test itself so that
// every way a reply can come back is covered: the kind of an object written over the request text in
// place, or handed back as a new block; no data; a failed login and its message. The sanitizer build
// catches a block freed twice or not at all.
#include "isqllink.h"
#include "zdbsrtl64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Shared between the kernel functions defined below and the tests: each field either scripts what
// a function returns or records what the link passed in, and SetUp replaces the whole value before
// every test.
struct KernelScript {
    int32_t startResult = 1;
    std::string user, password;
    // Flags start at 99, not 0, so the check that the link passes 0 cannot pass by default.
    uint32_t appCode = 0, flags = 99;
    int stops = 0;
    int32_t loadResult = 1;
    uint32_t engineId = 5;
    std::function<int32_t(FilterData*)> onExport;
    int32_t charsetResult = 1;
    int32_t charsetCode = 16;
    int32_t infoItem = 0;
    // A copy of the record as it arrived, taken before the engine callback can change it.
    FilterData seen{};
    std::string seenText;
    std::string messageOf(int32_t code) { return "kernel message " + std::to_string(code); }
};
KernelScript g_kernel;

// Returns a malloc block holding the text and its terminator, so "Hello" takes 6 bytes; the
// replies below hand such blocks to the link.
char* heapText(const std::string& text) {
    char* p = static_cast<char*>(malloc(text.size() + 1));
    memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

} // namespace

extern "C" {
int32_t ZdbStartZarn(const char* user, const char* password, uint32_t appCode, uint32_t flags) {
    g_kernel.user = user;
    g_kernel.password = password;
    g_kernel.appCode = appCode;
    g_kernel.flags = flags;
    return g_kernel.startResult;
}
int32_t ZdbStopZarn(uint8_t) {
    ++g_kernel.stops;
    return 1;
}
// Only "execsql" loads; any other name returns 1002 and leaves the id untouched.
int32_t ZdbLoadZud(const char* name, uint32_t* id) {
    if (strcmp(name, "execsql") != 0) return 1002;
    *id = g_kernel.engineId;
    return g_kernel.loadResult;
}
// snprintf writes at most *length - 1 characters plus a terminator, and *length is then set to
// what was written, so a 10-byte buffer gets "kernel me" and length 9.
int32_t ZdbMessage(int32_t code, char* buffer, int32_t* length) {
    const std::string text = g_kernel.messageOf(code);
    snprintf(buffer, static_cast<size_t>(*length), "%s", text.c_str());
    *length = static_cast<int32_t>(strlen(buffer));
    return 1;
}
// Writes both the value and the number even when the scripted result is a failure.
int32_t ZdbSessionInfo(int32_t item, char* value, int32_t* number) {
    g_kernel.infoItem = item;
    snprintf(value, ZDB_INFO_SIZE, "%s", "UTF");
    *number = g_kernel.charsetCode;
    return g_kernel.charsetResult;
}
// The text is copied before the engine runs, because the first reply case below writes its kind
// over that same buffer.
int32_t ZdbExport(FilterData* fd) {
    g_kernel.seen = *fd;
    g_kernel.seenText.assign(fd->text, static_cast<size_t>(fd->textLength));
    return g_kernel.onExport(fd);
}
}

namespace {

class ServerLinkTest : public ::testing::Test {
protected:
    void SetUp() override { g_kernel = KernelScript(); }
};

TEST_F(ServerLinkTest, LoginEngineAndStop) {
    auto link = createIsqlLink();
    EXPECT_EQ(link->start("ignored-host", "scott", "tiger"), 1);
    EXPECT_EQ(g_kernel.user, "scott");
    EXPECT_EQ(g_kernel.password, "tiger");
    EXPECT_EQ(g_kernel.appCode, 9u);
    EXPECT_EQ(g_kernel.flags, 0u);
    uint32_t id = 0;
    EXPECT_EQ(link->loadEngine(id), 1);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(link->message(602), "kernel message 602");
    // The second stop and the later reset must not reach ZdbStopZarn again.
    link->stop();
    link->stop();
    EXPECT_EQ(g_kernel.stops, 1);
    link.reset();
    EXPECT_EQ(g_kernel.stops, 1);
}

TEST_F(ServerLinkTest, SessionCharsetIsTheKernelsSessionInformation) {
    auto link = createIsqlLink();
    int32_t code = 0;
    EXPECT_EQ(link->sessionCharset(code), 1);
    EXPECT_EQ(g_kernel.infoItem, 10);
    EXPECT_EQ(code, 16);
    // On a failed lookup the kernel still writes 16, yet the caller's code must stay 0.
    g_kernel.charsetResult = 414;
    code = 0;
    EXPECT_EQ(link->sessionCharset(code), 414);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(link->isBroken());
    // This link keeps no error stack of its own to report after a call.
    EXPECT_TRUE(link->callErrors(2).empty());
}

TEST_F(ServerLinkTest, FailedLoginIsOneLine) {
    g_kernel.startResult = 502;
    auto link = createIsqlLink();
    EXPECT_EQ(link->start("", "scott", "wrong"), 502);
    EXPECT_EQ(link->loginErrors(502), (std::vector<std::string>{"Error #502: kernel message 502\n"}));
    link.reset();
    // A login that failed is never followed by a stop.
    EXPECT_EQ(g_kernel.stops, 0);
}

TEST_F(ServerLinkTest, RequestRecordAndReplies) {
    struct Case {
        const char* name;
        std::function<int32_t(FilterData*)> engine;
        int32_t result;
        std::string data;
        std::string kind;
        std::string message;
    };
    const Case cases[] = {
        {"kind written over the request text",
         [](FilterData* fd) {
             // Eleven bytes count the terminator and fit inside the 14-byte request text; the
             // expected kind has only the 10 visible characters.
             memcpy(fd->text, "TEXT\nUTF-8", 11);
             fd->textLength = 11;
             fd->data = heapText("Hello");
             fd->dataLength = 5;
             return fd->status = 1;
         },
         1, "Hello", "TEXT\nUTF-8", ""},
        {"kind as a new block",
         [](FilterData* fd) {
             // The text pointer is replaced by a new block, 7 characters plus terminator.
             fd->text = heapText("STRING\n");
             fd->textLength = 8;
             fd->data = static_cast<char*>(malloc(3));
             // The embedded zero shows that data is taken by dataLength, not by its terminator.
             memcpy(fd->data, "a\0b", 3);
             fd->dataLength = 3;
             return fd->status = 1;
         },
         1, std::string("a\0b", 3), "STRING\n", ""},
        {"no reply at all",
         [](FilterData* fd) {
             // Neither text nor data is touched, so the kind read back is the request's own text.
             snprintf(fd->message, sizeof fd->message, "Invalid fetch key \"k\"");
             return fd->status = 0;
         },
         0, "", "FETCHKEY=k-1\n", "Invalid fetch key \"k\""},
    };
    // Each case gets a new link, so no reply block carries over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_kernel.onExport = c.engine;
        auto link = createIsqlLink();
        ISQLCall call;
        call.function = "sqlgetobject";
        call.text = "FETCHKEY=k-1\n";
        call.blockSize = 1;
        EXPECT_EQ(link->call(call), c.result);
        EXPECT_EQ(call.data, c.data);
        EXPECT_EQ(call.kind, c.kind);
        EXPECT_EQ(call.message, c.message);
        EXPECT_STREQ(g_kernel.seen.functionName, "sqlgetobject");
        EXPECT_EQ(g_kernel.seenText, "FETCHKEY=k-1\n");
        // The length of "FETCHKEY=k-1\n" without its terminator.
        EXPECT_EQ(g_kernel.seen.textLength, 13);
        EXPECT_EQ(g_kernel.seen.zdb_options, 36u);
        EXPECT_EQ(g_kernel.seen.blockSize, 1);
        EXPECT_EQ(g_kernel.seen.block, 0);
    }
}

TEST_F(ServerLinkTest, StatementWithItsBlock) {
    g_kernel.onExport = [](FilterData* fd) {
        fd->data = heapText("<ResultSet/>");
        fd->dataLength = 12;
        return fd->status = 3;
    };
    auto link = createIsqlLink();
    ISQLCall call;
    call.function = "execsql";
    // A 5000-character statement checks that the text reaches the kernel whole.
    call.text = std::string(5000, 'x');
    call.block = 4;
    EXPECT_EQ(link->call(call), 3);
    EXPECT_EQ(call.status, 3);
    EXPECT_EQ(call.data, "<ResultSet/>");
    EXPECT_EQ(g_kernel.seenText, std::string(5000, 'x'));
    EXPECT_EQ(g_kernel.seen.block, 4);
    // blockSize was not set here, so the record carries 0.
    EXPECT_EQ(g_kernel.seen.blockSize, 0);
}

} // namespace
