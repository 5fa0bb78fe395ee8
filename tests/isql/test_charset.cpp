// Reply text on the terminal: UTF-8 passes unchanged to a UTF-8 terminal and is converted for any other,
// with what the terminal's set cannot show replaced, never dropped with its neighbours.
#include "isqlcharset.h"

#include "CStringBuffer.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalText, ConvertsUtf8ForTheTerminal) {
    struct Case {
        const char* target;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"utf8", "\xFF raw", "\xFF raw"},
        {"", "x", "x"},
        {"ISO-8859-1", "caf\xC3\xA9", "caf\xE9"},
        {"ISO-8859-1", "5 \xE2\x82\xAC!", "5 ?!"},     // the euro sign has no Latin-1 code
        {"ISO-8859-15", "5 \xE2\x82\xAC!", "5 \xA4!"}, // but one in Latin-9
        {"ISO-8859-1",
         "a\xFF"
         "b",
         "a?b"},                       // a malformed byte
        {"ISO-8859-1", "a\xC3", "a?"}, // a character cut off at the end
        {"ANSI_X3.4-1968", "na\xC3\xAFve \xF0\x9F\x98\x80.", "na?ve ?."},
        {"NO-SUCH-CHARSET", "caf\xC3\xA9", "caf\xC3\xA9"}, // no conversion: the bytes as they are
        {"ISO-8859-1", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + ": " + c.in);
        const ISQLTextConverter conv(c.target);
        EXPECT_EQ(conv.convert(c.in.data(), c.in.size()), c.out);
    }
}

TEST(TerminalText, LongTextAndAppendToBuffer) {
    // More than one conversion step's worth of text, with a character across the step boundary.
    std::string in;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        in += "\xC3\xA9x";
        expected += "\xE9x";
    }
    const ISQLTextConverter conv("ISO-8859-1");
    EXPECT_EQ(conv.convert(in.data(), in.size()), expected);
    CStringBuffer out;
    out.set("<", -1);
    conv.append(out, in.data(), in.size());
    EXPECT_EQ(std::string(out.c_str(), static_cast<size_t>(out.length())), "<" + expected);
    EXPECT_FALSE(conv.passesThrough());
    EXPECT_TRUE(ISQLTextConverter("UTF-8").passesThrough());
}

} // namespace
