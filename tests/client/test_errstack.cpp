// Error stack: entry format, newest-first pops, cut copies, the joined text and null stacks.
#include "zarnzdb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The stack pops entries newest first, each written as text, operation and source joined by tabs.
// The 9 is the length of "B\topB\tsrc" (1 + 1 + 3 + 1 + 3), which shows the count leaves out the
// terminator.
TEST(ErrStack, PopsNewestFirstAndTerminatesEveryCopy) {
    CERRSTACK* s = ErrStackCreate("app", "", "", "");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ErrStackPush(s, "src", "opA", "A"), 1);
    EXPECT_EQ(ErrStackPush(s, "src", "opB", "B"), 1);
    char buf[256];
    EXPECT_EQ(ErrStackPop(s, buf, sizeof buf), 9u);
    EXPECT_STREQ(buf, "B\topB\tsrc");
    EXPECT_EQ(ErrStackPop(s, buf, sizeof buf), 9u);
    EXPECT_STREQ(buf, "A\topA\tsrc");
    // Marks the buffer so the next check proves an empty pop still writes a terminator and returns
    // 0.
    buf[0] = 'x';
    EXPECT_EQ(ErrStackPop(s, buf, sizeof buf), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(ErrStackDestroy(s), 1);
}

// The pushed entry runs to 304 characters. A 256-byte buffer takes its first 255 and a terminator,
// and the pop returns the copied length, not the full one.
TEST(ErrStack, LongEntryIsCutToTheBuffer) {
    CERRSTACK* s = ErrStackCreate("app", "", "", "");
    std::string text(300, 'e');
    ErrStackPush(s, "s", "o", text.c_str());
    char buf[256];
    EXPECT_EQ(ErrStackPop(s, buf, sizeof buf), 255u);
    EXPECT_EQ(std::string(buf), text.substr(0, 255));
    // A buffer of one byte gets only the terminator.
    ErrStackPush(s, "s", "o", "t");
    char one[2] = {'#', '#'};
    // With a size of 1 only one[0] gets the terminator, and one[1] keeping '#' shows nothing is
    // written past the given size.
    EXPECT_EQ(ErrStackPop(s, one, 1), 0u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[1], '#');
    ErrStackDestroy(s);
}

// GetText puts "\r\n" in front of each entry, newest first, returns the written length and leaves
// the stack empty, so a second call yields 0 and "".
TEST(ErrStack, GetTextJoinsNewestFirstAndEmptiesTheStack) {
    CERRSTACK* s = ErrStackCreate("app", "", "", "");
    ErrStackPush(s, "s1", "o1", "A");
    ErrStackPush(s, "s2", "o2", "B");
    char buf[64];
    size_t n = ErrStackGetText(s, buf, sizeof buf);
    EXPECT_STREQ(buf, "\r\nB\to2\ts2\r\nA\to1\ts1");
    EXPECT_EQ(n, strlen(buf));
    EXPECT_EQ(ErrStackGetText(s, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    // Cut to size - 1.
    ErrStackPush(s, "s", "o", "abcdef");
    char small[5];
    // "\r\nabcdef\to\ts" is cut to size - 1 = 4 characters, "\r\nab".
    EXPECT_EQ(ErrStackGetText(s, small, sizeof small), 4u);
    EXPECT_STREQ(small, "\r\nab");
    ErrStackDestroy(s);
}

TEST(ErrStack, SystemErrorEntryHasAnEmptyTextPart) {
    CERRSTACK* s = ErrStackCreate("app", "", "", "");
    // With a code of 0 the entry's text part is empty, so the popped entry starts with its tab.
    ErrStackPushSysErr(s, ".\\Com\\wsa11\\Wsa11com", "malloc", 0);
    char buf[128];
    ErrStackPop(s, buf, sizeof buf);
    EXPECT_STREQ(buf, "\tmalloc\t.\\Com\\wsa11\\Wsa11com");
    ErrStackPush(s, "s", "o", "x");
    ErrStackPush(s, "s", "o", "y");
    EXPECT_EQ(ErrStackClear(s), 1);
    EXPECT_EQ(ErrStackPop(s, buf, sizeof buf), 0u);
    ErrStackDestroy(s);
}

// Every call on a null stack returns 0 and leaves the caller's buffer untouched.
TEST(ErrStack, NullStackDoesNothing) {
    char buf[8] = "keep";
    EXPECT_EQ(ErrStackDestroy(nullptr), 0);
    EXPECT_EQ(ErrStackPush(nullptr, "s", "o", "t"), 0);
    EXPECT_EQ(ErrStackPushSysErr(nullptr, "s", "o", 1), 0);
    EXPECT_EQ(ErrStackPop(nullptr, buf, sizeof buf), 0u);
    EXPECT_EQ(ErrStackClear(nullptr), 0);
    EXPECT_EQ(ErrStackGetText(nullptr, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "keep");
}

} // namespace
