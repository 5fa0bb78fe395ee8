// Reply text on the terminal: UTF-8 passes unchanged to a UTF-8 terminal and is converted for any other,
// with what the terminal's set cannot show replaced, never dropped with its neighbours. Statements go the
// other way strictly: a character the session's set lacks, or a byte that is no character of the
// terminal's, refuses the whole statement and names where it is.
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

TEST(StatementText, ConvertsFromTheTerminalIntoTheSession) {
    struct Case {
        const char* terminal;
        int32_t session; // the kernel's code
        std::string in;
        std::string out;     // when sent
        std::string problem; // when refused
    };
    const Case cases[] = {
        {"UTF-8", 1, "'\xC3\x85se \xC3\x98rn'", "'\xC5se \xD8rn'", ""},
        {"UTF-8", 1, "5 \xE2\x82\xAC", "5 \x80", ""}, // LA1 is read as windows-1252: it has the euro sign
        {"UTF-8", 16, "caf\xC3\xA9", "caf\xC3\xA9", ""},
        {"UTF-8", 2,
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "\xA3\xF3"
         "d\xBC",
         ""},
        {"ISO-8859-1", 16, "caf\xE9", "caf\xC3\xA9", ""},
        {"UTF-8", 1,
         "SELECT 'x'\nFROM T WHERE A = '\xC5\x81\xC3\xB3"
         "d\xC5\xBA'",
         "",
         "Statement not sent: the character \"\xC5\x81\" (line 2, column 19) has no place in the session's "
         "character set LA1."},
        {"UTF-8", 16, "ok \xC3\xA9 \xFF", "",
         "Statement not sent: the byte 0xFF (line 1, column 6) is no character of the terminal's "
         "character set UTF-8."},
        {"UTF-8", 1, "a\xC3", "",
         "Statement not sent: the byte 0xC3 (line 1, column 2) is no character of the terminal's "
         "character set UTF-8."},
        {"ANSI_X3.4-1968", 1, "\xC3\xA9", "",
         "Statement not sent: the byte 0xC3 (line 1, column 1) is no character of the terminal's "
         "character set ANSI_X3.4-1968."},
        {"UTF-8", 99, "\xFF as typed", "\xFF as typed", ""}, // a session set the console does not know
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal) + " -> " + std::to_string(c.session) + ": " + c.in);
        const ISQLInputConverter conv(c.terminal, sessionCharsetName(c.session),
                                      sessionCharsetSetting(c.session));
        std::string out = "old", problem = "old";
        EXPECT_EQ(conv.convert(c.in, out, problem), c.problem.empty());
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(problem, c.problem);
    }
    // A statement longer than one conversion step, with characters across the step boundary.
    std::string in, expected;
    for (int i = 0; i < 5000; ++i) {
        in += "\xC3\xA9x";
        expected += "\xE9x";
    }
    const ISQLInputConverter latin1("UTF-8", sessionCharsetName(1), "LA1");
    std::string out, problem;
    EXPECT_TRUE(latin1.convert(in, out, problem));
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(ISQLInputConverter().passesThrough());
}

} // namespace
