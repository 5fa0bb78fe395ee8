// The filter object itself: Success and Fault documents byte for byte, the message field, the option
// test, the kernel version number, and the session character sets with the XML text they produce.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "filter_support.h"
#include "zos.h"
#include "zsqlfilter.h"
#include "zsqlnodes.h"
#include "zsqlentry.h"

using namespace filtertest;

namespace {

// Registered during static initialisation, so KernelHome::SetUp opens the in-memory home once
// before the first test of the program runs, and its TearDown resets the kernel after the last
// one; the pointer itself is never read.
const ::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new KernelHome);

// Each test gets a session of its own. The Session member is built before SetUp and destroyed
// after the test, so the kernel session stops even when a test fails.
class FilterTest : public ::testing::Test {
protected:
    // If the session could not start, the test ends here and prints the kernel's last error;
    // nothing below it would mean anything without a session.
    void SetUp() override { ASSERT_TRUE(session.ok) << zk_last_error(); }
    Session session;
};

// True when text is well-formed UTF-8 holding only characters XML 1.0 allows.
bool WellFormedXmlText(const std::string& text) {
    // i always points at the lead byte of the next sequence, and each sequence is checked whole
    // before i moves on.
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        int len;
        // The lead byte fixes the length and gives the top payload bits. Bytes 0x80 to 0xC1 and
        // 0xF5 upward fall to the final else: they are either continuation bytes or leads that
        // could only start overlong or out-of-range forms.
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before any byte past the end is
        // read.
        if (i + static_cast<size_t>(len) > text.size()) return false;
        for (int k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            // Every continuation byte must have the bit pattern 10xxxxxx and adds six bits. For
            // example, 0xC3 0x80 gives (0x03 << 6) | 0x00 = 0xC0.
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Indexed by length, this holds the smallest code point that length may carry; anything
        // below it is an overlong form. For example, E0 80 80 decodes to 0, which is below 0x800,
        // so it is refused.
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // This also refuses values above U+10FFFF, such as F4 90 80 80 giving 0x110000, and the
        // UTF-16 surrogate range, which UTF-8 may not encode.
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        // Of the C0 controls, XML 1.0 text allows only tab, line feed and carriage return.
        if (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) return false;
        if (cp == 0xFFFE || cp == 0xFFFF) return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

// The result is built with the explicit length from out, so bytes after an embedded NUL are kept
// in the comparison.
std::string Escaped(ZSQLFilter& filter, const std::string& text) {
    CStringBuffer out(64);
    filter.Reply().AppendXmlEscaped(out, text.data(), static_cast<int>(text.size()));
    return std::string(out.c_str(), static_cast<size_t>(out.length()));
}

// ---- Fault ---------------------------------------------------------------------------------------------

TEST_F(FilterTest, FaultLayoutAndEscaping) {
    Request r("");
    ZSQLFilter filter(&r.record);
    // The arguments are code, body text, body length, source and context; a length of -1 takes the
    // text up to its NUL. Source and context are attribute-escaped, quote included, while the body
    // is content-escaped and keeps its quotes.
    filter.Reply().WriteFault(5, "a<b & \"c\" >d", -1, "Src\"<&>", "Ctx&");
    EXPECT_EQ(r.Reply(), std::string(kDeclaration) +
                             "<Fault faultCode=\"5\"\r\n      faultSource=\"Src&quot;&lt;&amp;&gt;\"\r\n"
                             "      faultContext=\"Ctx&amp;\">a&lt;b &amp; \"c\" &gt;d</Fault>");
    // The status is twice the fault code: 5 gives 10 here, 2 gives 4 and 0 gives 0 in the tests
    // below.
    EXPECT_EQ(r.record.status, 10);
    // The message field holds the raw text, not the escaped body.
    EXPECT_EQ(r.Message(), "a<b & \"c\" >d");
}

TEST_F(FilterTest, FaultTextLengthsAndTheMessageField) {
    struct Case {
        std::string text;
        int length;
        std::string body;
        std::string message;
    };
    std::string t255(255, 'm');
    std::string t256(256, 'm');
    // The empty text and the zero length both fall back to the generic body and message. A length
    // of 3 cuts "abcdef" to "abc". Exactly 255 characters fit the message field, while 256 leave
    // the generic message even though the body keeps all 256.
    for (const Case& c : {Case{"", -1, "Unknown error parsing SQL statement.", "Fault in SQL processing."},
                          Case{"abcdef", 3, "abc", "abc"},
                          Case{"abc", 0, "Unknown error parsing SQL statement.", "Fault in SQL processing."},
                          Case{t255, -1, t255, t255}, Case{t256, -1, t256, "Fault in SQL processing."}}) {
        Request r("");
        // The field is pre-filled with 'x' while its last byte stays zero from Request's memset.
        // This proves WriteFault overwrites and terminates the message rather than relying on a
        // zeroed record.
        std::memset(r.record.message, 'x', sizeof r.record.message - 1);
        ZSQLFilter filter(&r.record);
        filter.Reply().WriteFault(0, c.text.c_str(), c.length, "S", "C");
        EXPECT_EQ(r.Reply(), FaultDocument(0, "S", "C", c.body));
        EXPECT_EQ(r.Message(), c.message);
        EXPECT_EQ(r.record.status, 0);
    }
}

TEST_F(FilterTest, FaultSourceNamesTheFileWithoutItsDirectory) {
    struct Case {
        const char* file;
        const char* source;
    };
    // The source is the part after the last '/' or '\\', then a colon, then the line number. A
    // name with no directory is kept as it is.
    for (Case c :
         {Case{"ZSQLFilter", "ZSQLFilter:585"}, Case{"src/engine/ZSQLValidation", "ZSQLValidation:585"},
          Case{".\\src\\ZSQLExecSelect", "ZSQLExecSelect:585"}}) {
        Request r("");
        ZSQLFilter filter(&r.record);
        filter.Reply().WriteFaultAt(2, "memory exhausted", -1, c.file, 585, "ctx");
        EXPECT_EQ(r.Reply(), FaultDocument(2, c.source, "ctx", "memory exhausted"));
        EXPECT_EQ(r.record.status, 4);
    }
}

TEST_F(FilterTest, LaterReplyReplacesTheEarlierOne) {
    Request r("");
    ZSQLFilter filter(&r.record);
    filter.Reply().WriteFault(1, "first", -1, "S", "C");
    // The second write replaces the whole document; nothing of the fault is left in the reply.
    filter.Reply().WriteSuccess("second");
    EXPECT_EQ(r.Reply(), SuccessDocument("second"));
    // The status comes from the success (1), not from the earlier fault.
    EXPECT_EQ(r.record.status, 1);
}

// ---- Success -------------------------------------------------------------------------------------------

TEST_F(FilterTest, SuccessDocuments) {
    Request empty("");
    ZSQLFilter a(&empty.record);
    // A null text gives the empty element.
    a.Reply().WriteSuccess(nullptr);
    EXPECT_EQ(empty.Reply(), std::string(kDeclaration) + "<Success/>\r\n");

    Request text("");
    ZSQLFilter b(&text.record);
    // The text is a printf-style format. Escaping applies to the formatted result, and the message
    // field keeps it unescaped.
    b.Reply().WriteSuccess("The table \"%s\" was successfully created.", "A<B");
    EXPECT_EQ(text.Reply(), SuccessDocument("The table \"A&lt;B\" was successfully created."));
    EXPECT_EQ(text.Message(), "The table \"A<B\" was successfully created.");
    EXPECT_EQ(text.record.status, 1);
}

TEST_F(FilterTest, SuccessMessageFieldAndTextLimit) {
    std::string t255(255, 's');
    std::string t256(256, 's');
    std::string huge(9000, 'h');
    Request r255(""), r256(""), rHuge("");
    // The filters are temporaries destroyed at the end of each statement. The replies stay in the
    // records, and Request's destructor frees them.
    ZSQLFilter(&r255.record).Reply().WriteSuccess("%s", t255.c_str());
    ZSQLFilter(&r256.record).Reply().WriteSuccess("%s", t256.c_str());
    ZSQLFilter(&rHuge.record).Reply().WriteSuccess("%s", huge.c_str());
    EXPECT_EQ(r255.Message(), t255);
    // Unlike a fault, a success whose text exceeds 255 characters leaves the message empty rather
    // than putting in a generic text.
    EXPECT_EQ(r256.Message(), "");
    EXPECT_EQ(r256.Reply(), SuccessDocument(t256));
    // The body keeps only the first 8191 of the 9000 characters.
    EXPECT_EQ(rHuge.Reply(), SuccessDocument(std::string(8191, 'h')));
    EXPECT_EQ(rHuge.Message(), "");
}

// ---- Options and kernel version --------------------------------------------------------------------------

TEST(FilterStaticTest, CheckOptions) {
    // With every other argument the same, 36 and 3 pass while 32 and 0 fail; with the second
    // argument true, 36 fails and 37 passes.
    EXPECT_TRUE(ZSQLFilter::CheckOptions(36, false, 3, 4u, 1u, 2u));
    EXPECT_FALSE(ZSQLFilter::CheckOptions(32, false, 3, 4u, 1u, 2u));
    EXPECT_TRUE(ZSQLFilter::CheckOptions(3, false, 3, 4u, 1u, 2u));
    EXPECT_FALSE(ZSQLFilter::CheckOptions(36, true, 2, 4u, 1u));
    EXPECT_TRUE(ZSQLFilter::CheckOptions(37, true, 2, 4u, 1u));
    EXPECT_FALSE(ZSQLFilter::CheckOptions(0, false, 1, 4u));
}

TEST(FilterStaticTest, KernelVersionNumber) {
    struct Case {
        const char* text;
        long number;
    };
    // "a.b-c" becomes the digits a, b and c run together: "3.4-0" gives 340 and "3.10-1" gives
    // 3101. Without a dash only the leading number counts ("3.4" gives 3). Text after the last
    // digit is ignored, a non-digit start gives 0, and "-1" gives 1.
    for (Case c :
         {Case{"3.4-0", 340}, Case{"3.3-2", 332}, Case{"3.3-9", 339}, Case{"3.4", 3}, Case{"3.10-1", 3101},
          Case{"3.4-0:build 7", 340}, Case{"", 0}, Case{"abc", 0}, Case{"-1", 1}}) {
        EXPECT_EQ(ZSQLFilter::ParseKernelVersion(c.text), c.number) << c.text;
    }
    EXPECT_EQ(ZSQLFilter::ParseKernelVersion(nullptr), 0);
}

TEST_F(FilterTest, ExecuteCclFollowsTheKernelVersion) {
    Request r("");
    {
        ZSQLFilter filter(&r.record);
        EXPECT_TRUE(filter.Kernel().HasExecuteCcl()); // the stand-in kernel answers 3.4-0
    }
    UpdateRCS("ZDBS_VERSION", "3.3-9");
    ZSQLFilter old(&r.record);
    EXPECT_FALSE(old.Kernel().HasExecuteCcl());
}

// ---- Statement timestamp ----------------------------------------------------------------------------

TEST_F(FilterTest, OneTimestampPerStatement) {
    // The frozen clock makes every reading the same instant during execSql. Passing 0 releases it
    // again before any assertion can end the test.
    zk_freeze_clock(1700000000000LL);
    Request r("SELECT CURRENT_TIMESTAMP, 1, CURRENT_TIMESTAMP");
    ZSQLFilter filter(&r.record);
    ZSQLEntry(filter).execSql();
    zk_freeze_clock(0);
    auto* select = dynamic_cast<ZSQLStmtSelect*>(filter.GetStatement());
    ASSERT_NE(select, nullptr);
    ASSERT_NE(filter.Parser().GetStatementTimestamp(), nullptr);
    std::string stamp = filter.Parser().GetStatementTimestamp()->GetTextPtr();
    EXPECT_NE(stamp.find(' '), std::string::npos) << stamp; // date, one blank, time
    ASSERT_EQ(select->GetSelectItemCount(), 3);
    // Both CURRENT_TIMESTAMP items carry exactly the parser's one statement timestamp, even with
    // the literal between them.
    EXPECT_EQ(select->GetSelectItem(0)->GetTextPtr(), stamp);
    EXPECT_EQ(select->GetSelectItem(2)->GetTextPtr(), stamp);
}

// ---- Character sets ------------------------------------------------------------------------------------

TEST_F(FilterTest, ConversionFromEachSessionCharacterSet) {
    struct Case {
        const char* chars;
        std::string in;
        std::string out;
        ZosCharset tables;
    };
    // Some session codes share a table set: LA1 and MUL, CHI and GBK. UTF keeps the Latin-1 tables
    // and passes its bytes through unchanged.
    const Case cases[] = {
        {"LA1", "\xE4", "\xC3\xA4", ZOS_CHARSET_LATIN1},
        {"LA1", "\x80", "\xE2\x82\xAC", ZOS_CHARSET_LATIN1},
        {"MUL", "\xE4", "\xC3\xA4", ZOS_CHARSET_LATIN1},
        {"LA2", "\xB1", "\xC4\x85", ZOS_CHARSET_LATIN2},
        {"LA3", "\xB1", "\xC4\xA7", ZOS_CHARSET_LATIN3},
        {"CHI", "\xC4\xE3", "\xE4\xBD\xA0", ZOS_CHARSET_GBK},
        {"GBK", "\xC4\xE3", "\xE4\xBD\xA0", ZOS_CHARSET_GBK},
        {"SJI", "\x82\xA0", "\xE3\x81\x82", ZOS_CHARSET_SHIFT_JIS},
        {"UTF", "\xC3\xA4", "\xC3\xA4", ZOS_CHARSET_LATIN1},
    };
    for (const Case& c : cases) {
        // UpdateRCS signals success with the low bit of its result.
        ASSERT_EQ(UpdateRCS("ZDBS_CHARS", c.chars) & 1, 1);
        // The current tables are reset to Latin-1 first, so the check below proves the filter's
        // constructor picks the tables from the session setting.
        zosSelectCharset(ZOS_CHARSET_LATIN1);
        Request r("");
        ZSQLFilter filter(&r.record);
        EXPECT_EQ(zosCurrentCharset(), c.tables) << c.chars;
        EXPECT_EQ(Escaped(filter, c.in), c.out) << c.chars;
        CStringBuffer converted(16);
        // The test expects ConvertToUtf8 to return true for every session character set except
        // UTF, where no conversion takes place.
        EXPECT_EQ(filter.Reply().ConvertToUtf8(converted, c.in.data(), static_cast<int>(c.in.size()), false),
                  std::string(c.chars) != "UTF")
            << c.chars;
    }
}

TEST_F(FilterTest, EscapingKeepsQuotesInContentOnly) {
    Request r("");
    ZSQLFilter filter(&r.record);
    // Content escaping leaves both quote characters alone. Attribute escaping, below, turns only
    // the double quote into &quot;, the delimiter of the attribute values written here.
    EXPECT_EQ(Escaped(filter, "a<b&c\"d'e>f"), "a&lt;b&amp;c\"d'e&gt;f");
    CStringBuffer attribute(16);
    filter.Reply().AppendXmlAttribute(attribute, "a<b&c\"d'e>f", -1);
    EXPECT_STREQ(attribute.c_str(), "a&lt;b&amp;c&quot;d'e&gt;f");
}

TEST_F(FilterTest, EscapingPlainAndMixedText) {
    // Plain ASCII goes out whole or with entities; a byte beyond it anywhere sends the whole text through
    // the conversion, including an entity seen before it.
    ASSERT_EQ(UpdateRCS("ZDBS_CHARS", "LA1") & 1, 1);
    struct Case {
        std::string in, content, attribute;
    };
    // The 5000-byte plain texts check that an entity or non-ASCII byte far from the start, or at
    // the very end, is still found.
    const std::string longPlain(5000, 'x');
    const Case cases[] = {
        {"plain text", "plain text", "plain text"},
        {"&start", "&amp;start", "&amp;start"},
        {"end>", "end&gt;", "end&gt;"},
        {"<&>\"", "&lt;&amp;&gt;\"", "&lt;&amp;&gt;&quot;"},
        {"a\"b", "a\"b", "a&quot;b"},
        // A carriage return goes as a reference, which a reader's line-end handling leaves as it is.
        {"t\tl\nc\r", "t\tl\nc&#13;", "t\tl\nc&#13;"},
        {"&\xE4<", "&amp;\xC3\xA4&lt;", "&amp;\xC3\xA4&lt;"},
        {"\xE4&", "\xC3\xA4&amp;", "\xC3\xA4&amp;"},
        {"x\x7F", "x\x7F", "x\x7F"},
        {"a\x01<", "a\xEF\xBF\xBD&lt;", "a\xEF\xBF\xBD&lt;"},
        {longPlain, longPlain, longPlain},
        {longPlain + "&", longPlain + "&amp;", longPlain + "&amp;"},
        {"&" + longPlain + "\xE9", "&amp;" + longPlain + "\xC3\xA9", "&amp;" + longPlain + "\xC3\xA9"},
    };
    Request r("");
    ZSQLFilter filter(&r.record);
    for (const Case& c : cases) {
        EXPECT_EQ(Escaped(filter, c.in), c.content) << c.in.substr(0, 20);
        CStringBuffer attribute(16);
        // The "=" prefix proves AppendXmlAttribute appends to what the buffer already holds
        // instead of replacing it.
        attribute.append("=", 1);
        filter.Reply().AppendXmlAttribute(attribute, c.in.data(), static_cast<int>(c.in.size()));
        EXPECT_EQ(std::string(attribute.c_str(), static_cast<size_t>(attribute.length())), "=" + c.attribute)
            << c.in.substr(0, 20);
    }
}

TEST_F(FilterTest, MalformedBytesGiveWellFormedText) {
    struct Case {
        const char* chars;
        std::string in;
        std::string out;
    };
    // Each malformed byte or cut sequence becomes one such replacement: "\xC0\xAF" gives two, the
    // cut "\xE2\x82" gives two, and the surrogate's three bytes give three.
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    const Case cases[] = {
        {"UTF", std::string("a\xC3(b"), "a" + r + "(b"},
        {"UTF", std::string("\xC0\xAF"), r + r},         // overlong form
        {"UTF", std::string("x\xE2\x82"), "x" + r + r},  // cut at the end
        {"UTF", std::string("\xED\xA0\x80"), r + r + r}, // surrogate
        {"UTF", std::string("\xEF\xBF\xBE!"), r + "!"},  // U+FFFE
        {"UTF", std::string("a\x01\x1F\tb\r\n", 7), "a" + r + r + "\tb&#13;\n"},
        {"LA1",
         std::string("a\x01"
                     "b\x0B",
                     4),
         "a" + r + "b" + r},
        {"CHI", std::string("\xE4\x81"), ""}, // not GB 2312: whatever ICU makes of it must stay well-formed
    };
    for (const Case& c : cases) {
        ASSERT_EQ(UpdateRCS("ZDBS_CHARS", c.chars) & 1, 1);
        Request req("");
        ZSQLFilter filter(&req.record);
        std::string escaped = Escaped(filter, c.in);
        EXPECT_TRUE(WellFormedXmlText(escaped)) << c.chars;
        // An empty expected text means only well-formedness is checked.
        if (!c.out.empty()) {
            EXPECT_EQ(escaped, c.out) << c.chars;
        }
    }
}

TEST_F(FilterTest, FaultTextIsConvertedFromTheSessionCharacterSet) {
    ASSERT_EQ(UpdateRCS("ZDBS_CHARS", "LA1") & 1, 1);
    Request r("");
    ZSQLFilter filter(&r.record);
    filter.Reply().WriteFault(0, "Table \"K\xE4se\" does not exist.", -1, "S", "C");
    EXPECT_EQ(r.Reply(), FaultDocument(0, "S", "C", "Table \"K\xC3\xA4se\" does not exist."));
    // The message field is no XML: it keeps the session's bytes.
    EXPECT_EQ(r.Message(), "Table \"K\xE4se\" does not exist.");
}

TEST(FilterThreadsTest, TwoSessionsWithDifferentCharacterSets) {
    // Each thread has its own kernel session and character set; neither may see the other's tables or
    // conversion, however the two interleave.
    std::atomic<int> failures{0};
    // Each thread starts its own Session and sets its own character set. Mismatches are counted in
    // an atomic and checked once both threads have joined.
    auto run = [&failures](const char* chars, ZosCharset tables, const std::string& expected,
                           unsigned char upper) {
        Session session;
        if (!session.ok || (UpdateRCS("ZDBS_CHARS", chars) & 1) == 0) {
            ++failures;
            return;
        }
        for (int i = 0; i < 300; ++i) {
            Request r("");
            ZSQLFilter filter(&r.record);
            if (zosCurrentCharset() != tables) ++failures;
            // The expected upper-case byte is passed in per thread: unchanged for LA1 and 0xA1 for
            // LA2.
            if (zosToUpper(0xB1) != upper) ++failures;
            CStringBuffer out(16);
            filter.Reply().AppendXmlEscaped(out, "\xB1", 1);
            if (std::string(out.c_str()) != expected) ++failures;
        }
    };
    // Both threads run their 300 rounds at the same time, so the two sessions' settings
    // interleave.
    std::thread latin1(run, "LA1", ZOS_CHARSET_LATIN1, std::string("\xC2\xB1"),
                       static_cast<unsigned char>(0xB1));
    std::thread latin2(run, "LA2", ZOS_CHARSET_LATIN2, std::string("\xC4\x85"),
                       static_cast<unsigned char>(0xA1));
    latin1.join();
    latin2.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
