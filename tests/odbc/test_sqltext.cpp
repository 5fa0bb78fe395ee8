// The driver finds strings, comments and parameter markers exactly where the engine's scanner finds
// them: many random texts made of the characters that matter (quotes, backslashes, minus signs, line
// ends, question marks) are cut by both, and the strings and question marks must agree one for one.
#include "odbc_params.h"
#include "zsqltext.h"
#include "parser_harness.h"
#include "zsqltokens.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// What the engine's scanner sees: each string as S<value>, each question mark as ?.
std::vector<std::string> engineView(const std::string& text) {
    std::vector<std::string> view;
    for (const ScannedToken& t : ScanText(text.c_str())) {
        if (t.code == ZSQLTOK_STRINGLIT || t.code == ZSQLTOK_EXACTLIT || t.code == ZSQLTOK_QUOTEDNAME)
            view.push_back("S<" + t.text + ">");
        if (t.code == '?') view.push_back("?");
    }
    return view;
}

// The value of a string as the engine gives it: inside single quotes a run of n quotes stands for
// (n + 1) / 2 of them.
std::string stringValue(std::string_view quoted) {
    std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (quoted[0] != '\'') return std::string(inner);
    std::string out;
    for (size_t i = 0; i < inner.size();) {
        if (inner[i] != '\'') {
            out.push_back(inner[i++]);
            continue;
        }
        size_t run = 0;
        while (i < inner.size() && inner[i] == '\'')
            ++run, ++i;
        out.append((run + 1) / 2, '\'');
    }
    return out;
}

// What the driver sees: its strings and the markers of its scan.
std::vector<std::string> driverView(const std::string& text) {
    std::vector<std::string> view;
    std::vector<SqlTextSpan> spans = sqlTextSpans(text);
    std::vector<size_t> markers = scanMarkers(text).markers;
    size_t m = 0;
    for (const SqlTextSpan& span : spans) {
        while (m < markers.size() && markers[m] < span.begin) {
            view.push_back("?");
            ++m;
        }
        if (!span.comment)
            view.push_back(
                "S<" + stringValue(std::string_view(text).substr(span.begin, span.end - span.begin)) + ">");
    }
    for (; m < markers.size(); ++m)
        view.push_back("?");
    return view;
}

std::string shown(const std::vector<std::string>& view) {
    std::string s;
    for (const std::string& v : view)
        s += v + " ";
    return s;
}

TEST(SqlText, StringsAndMarkersAgreeWithTheEngine) {
    const char alphabet[] = {'\'', '\'', '"', '`', '\\', '-', '-', '\n', '\r', 'a', '?', ' ', '#'};
    std::mt19937 random(20240229);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i)
            text.push_back(alphabet[random() % sizeof alphabet]);
        ASSERT_EQ(shown(driverView(text)), shown(engineView(text))) << "text: [" << text << "]";
    }
}

TEST(SqlText, ACommentWithoutALineEndRunsToTheEndAndHidesItsMarkers) {
    struct Case {
        const char* text;
        size_t markers;
    };
    const Case cases[] = {
        {"SELECT * FROM T WHERE A = ? -- is ? here", 1},
        {"SELECT * FROM T WHERE A = ? --?", 1},
        {"SELECT * FROM T -- one ?\n WHERE A = ? -- two ?", 1},
        {"SELECT * FROM T -- a ?\r WHERE A = ? -- b ?", 1},
        {"INSERT INTO T VALUES (?, ?)--", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scanMarkers(c.text).markers.size(), c.markers) << c.text;
        EXPECT_EQ(shown(driverView(c.text)), shown(engineView(c.text))) << c.text;
    }
}

TEST(SqlText, QuotedStringEnds) {
    struct Case {
        const char* text;
        size_t end;
    };
    const Case cases[] = {
        {"'abc' x", 5},
        {"'O''Brien'", 10},
        {"'it\\'s'", 7},
        {"'a\\'b\\'", 7},
        {"'open", std::string_view::npos},
        {"\"a\"\"b\"", 3},
        {"`a\\`b`", 6},
        {"'a\\''", 5},
        {"'a\\\nb'", 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quotedStringEnd(c.text, 0), c.end) << c.text;
}

// The ';' that ends a statement in a console is dropped: one, at the end, outside strings and comments.
TEST(SqlText, FinalSemicolon) {
    struct Case {
        const char* text;
        const char* kept;
    };
    const Case cases[] = {
        {"SELECT 1;", "SELECT 1"},
        {"SELECT 1 ;  \r\n\t", "SELECT 1 "},
        {"SELECT 1;;", "SELECT 1;"},
        {"SELECT 1; SELECT 2", "SELECT 1; SELECT 2"},
        {"SELECT 'a;'", "SELECT 'a;'"},
        {"SELECT 'a;", "SELECT 'a"}, // no string: the quote is a character of its own
        {"SELECT 'it''s;'", "SELECT 'it''s;'"},
        {"SELECT 1 -- note;", "SELECT 1 -- note;"},
        {"SELECT 1 -- note\n;", "SELECT 1 -- note\n"},
        {";", ";"},
        {"  ;  ", "  ;  "},
        {"", ""},
        {"SELECT 1", "SELECT 1"},
    };
    for (const Case& c : cases) {
        const std::string_view text(c.text);
        EXPECT_EQ(text.substr(0, lengthWithoutFinalSemicolon(text)), c.kept) << c.text;
    }
}

} // namespace
