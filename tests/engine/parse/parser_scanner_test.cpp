// The scanner: one table of texts and the tokens they give, covering every token rule and the edges
// between rules (comments, quotes and backslashes, numbers against times, NOT LIKE, bytes above 127).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_harness.h"
#include "zsqltokens.h"

namespace {

// A token as the table writes it: the code, and for tokens with a value that value as text.
struct Tok {
    // A ZSQLTOK_ constant, or for a single-character token the character itself.
    int code;
    // Empty for tokens without a value.
    std::string text;
};

// Writes each token as its decimal code, then its text in angle brackets when non-empty, then a
// space; the identifier x gives the code of ZSQLTOK_IDENT followed by <x> and a space. A whole
// sequence becomes one string, so a failure shows both sequences. An empty text and no text render
// alike, so a row such as an empty string checks only its code.
std::string render(const std::vector<Tok>& tokens) {
    std::string s;
    for (const Tok& t : tokens) {
        s += std::to_string(t.code);
        if (!t.text.empty()) s += "<" + t.text + ">";
        s += " ";
    }
    return s;
}

// Converts scanner tokens to Tok so both sides of a comparison go through the same rendering.
std::string render(const std::vector<ScannedToken>& tokens) {
    std::vector<Tok> t;
    for (const ScannedToken& token : tokens)
        t.push_back({token.code, token.text});
    return render(t);
}

// Short names keep each row of the table readable.
const int ID = ZSQLTOK_IDENT, STR = ZSQLTOK_STRINGLIT, INT = ZSQLTOK_INTNUM, FLT = ZSQLTOK_FLOATNUM,
          TIM = ZSQLTOK_TIMELIT, NE = ZSQLTOK_NE, EXACT = ZSQLTOK_EXACTLIT, QNAME = ZSQLTOK_QUOTEDNAME,
          LONGINT = ZSQLTOK_LONGINTNUM;

// One row: a name for the failure message, the text scanned, and the expected tokens in order.
struct ScanCase {
    const char* name;
    const char* text;
    std::vector<Tok> tokens;
};

// Every row is scanned with keywords on. Integers are written by value, so 007 expects 7, and
// 2147483648 directly after a minus, even across a comment, expects the minus and an integer whose
// value is -2147483648.
const std::vector<ScanCase> kScanCases = {
    {"keywords in any case",
     "Select SELECT select",
     {{ZSQLTOK_SELECT, ""}, {ZSQLTOK_SELECT, ""}, {ZSQLTOK_SELECT, ""}}},
    {"identifier keeps its case", "Emp_1 x2", {{ID, "Emp_1"}, {ID, "x2"}}},
    {"underscore cannot start a word", "_x", {{'_', ""}, {ID, "x"}}},
    {"comment to line feed", "a -- all rows\nb", {{ID, "a"}, {ID, "b"}}},
    {"comment to the last carriage return", "a -- x\r y\r z", {{ID, "a"}, {ID, "z"}}},
    {"comment without line end runs to the end", "a -- each row", {{ID, "a"}}},
    {"dashes inside a comment to the end", "a-1 -- a -- b", {{ID, "a"}, {'-', ""}, {INT, "1"}}},
    {"comment only", "-- nothing\n", {}},
    {"the digits of the smallest integer directly after a minus",
     "-2147483648 - -- c\n 2147483648",
     {{'-', ""}, {INT, "-2147483648"}, {'-', ""}, {INT, "-2147483648"}}},
    {"single quotes", "'abc'", {{STR, "abc"}}},
    {"double quotes and backquotes", "\"a b\" `c`", {{QNAME, "a b"}, {STR, "c"}}},
    {"backslash keeps an escaped quote", "'it\\'s'", {{STR, "it\\'s"}}},
    {"two strings", "'a' 'b'", {{STR, "a"}, {STR, "b"}}},
    {"empty string", "''", {{STR, ""}}},
    {"other quotes inside", "'say \"hi\"'", {{STR, "say \"hi\""}}},
    {"newline inside a string", "'a\nb'", {{STR, "a\nb"}}},
    {"every later quote escaped: ends at the last", "'a\\'b\\'", {{STR, "a\\'b\\"}}},
    {"unclosed quote is a byte", "'abc", {{'\'', ""}, {ID, "abc"}}},
    {"doubled quote is one quote", "'O''Brien'", {{STR, "O'Brien"}}},
    {"doubled quotes at the ends", "'''a''' ''''", {{STR, "'a'"}, {STR, "'"}}},
    {"doubled quote after a backslash", "'a\\''b'", {{STR, "a\\'b"}}},
    {"escaped quote then a doubled one", "'a\\'''b'", {{STR, "a\\''b"}}},
    {"quotes doubled in double quotes stay two strings", "\"a\"\"b\"", {{QNAME, "a"}, {QNAME, "b"}}},
    {"exact text", "#'a%b' #'it''s' #''", {{EXACT, "a%b"}, {EXACT, "it's"}, {EXACT, ""}}},
    {"exact text ends where its string ends", "#'a\\'b' 'c'", {{EXACT, "a\\'b"}, {STR, "c"}}},
    {"a hash apart from its quote is a byte",
     "# 'x' #\"y\" #",
     {{'#', ""}, {STR, "x"}, {'#', ""}, {QNAME, "y"}, {'#', ""}}},
    {"unclosed exact text", "#'abc", {{'#', ""}, {'\'', ""}, {ID, "abc"}}},
    {"exact text by its bytes",
     "#X'433A5C' #x'5c27' #X'' #X'e4fF'",
     {{EXACT, "C:\\"}, {EXACT, "\\'"}, {EXACT, ""}, {EXACT, "\xe4\xff"}}},
    {"exact text by its bytes ends where it seems", "#X'615C' 'c'", {{EXACT, "a\\"}, {STR, "c"}}},
    // A NUL byte, an odd digit count or a letter that is no digit: no text, the hash is a byte.
    {"no exact text by its bytes",
     "#X'6100' #X'615' #X'6g'",
     {{'#', ""},
      {ID, "X"},
      {STR, "6100"},
      {'#', ""},
      {ID, "X"},
      {STR, "615"},
      {'#', ""},
      {ID, "X"},
      {STR, "6g"}}},
    {"comparison operators",
     "a<=b>=c<>d!=e~=f",
     {{ID, "a"},
      {ZSQLTOK_LE, ""},
      {ID, "b"},
      {ZSQLTOK_GE, ""},
      {ID, "c"},
      {NE, ""},
      {ID, "d"},
      {NE, ""},
      {ID, "e"},
      {NE, ""},
      {ID, "f"}}},
    {"lone bang and tilde are bytes", "! ~", {{'!', ""}, {'~', ""}}},
    {"NOT LIKE with blanks and line ends",
     "a not \t\r\n LiKe b",
     {{ID, "a"}, {ZSQLTOK_NOTLIKE, ""}, {ID, "b"}}},
    {"NOTLIKE written together is a word", "notlike", {{ID, "notlike"}}},
    {"NOT LIKELY", "NOT LIKELY", {{ZSQLTOK_NOTLIKE, ""}, {ID, "LY"}}},
    {"NOT alone", "NOT x", {{ZSQLTOK_NOT, ""}, {ID, "x"}}},
    {"dot star", "t.* t.a", {{ID, "t"}, {ZSQLTOK_DOTSTAR, ""}, {ID, "t"}, {'.', ""}, {ID, "a"}}},
    {"integers", "0 007 2147483647", {{INT, "0"}, {INT, "7"}, {INT, "2147483647"}}},
    {"decimals and exponents",
     "1.5 1.5e3 1e5 2E-2 3e+1",
     {{FLT, "1.500000"},
      {FLT, "1500.000000"},
      {FLT, "100000.000000"},
      {FLT, "0.020000"},
      {FLT, "30.000000"}}},
    {"one point is an integer and a dot", "1.", {{INT, "1"}, {'.', ""}}},
    {"point five is a dot and an integer", ".5", {{'.', ""}, {INT, "5"}}},
    {"incomplete exponent", "1e", {{INT, "1"}, {ID, "e"}}},
    {"times", "12:30 1:2:3 23:59:30", {{TIM, "12:30"}, {TIM, "1:2:3"}, {TIM, "23:59:30"}}},
    {"three digits before a colon", "123:45", {{INT, "123"}, {':', ""}, {INT, "45"}}},
    {"three digits after a colon", "12:345", {{TIM, "12:34"}, {INT, "5"}}},
    {"minus is no sign", "-5", {{'-', ""}, {INT, "5"}}},
    {"grammar characters",
     "= < >+-*/(,).[]",
     {{'=', ""},
      {'<', ""},
      {'>', ""},
      {'+', ""},
      {'-', ""},
      {'*', ""},
      {'/', ""},
      {'(', ""},
      {',', ""},
      {')', ""},
      {'.', ""},
      {'[', ""},
      {']', ""}}},
    {"semicolon and colon are bytes", "; :", {{';', ""}, {':', ""}}},
    {"vertical tab and form feed are bytes", "\v\f", {{'\v', ""}, {'\f', ""}}},
    {"byte above 127 outside quotes", "a\xe4", {{ID, "a"}, {0xe4, ""}}},
    {"byte above 127 inside quotes", "'\xe4\xf6'", {{STR, "\xe4\xf6"}}},
};

// EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the message names
// the row and its text.
TEST(Scanner, TokenTable) {
    for (const ScanCase& c : kScanCases) {
        EXPECT_EQ(render(ScanText(c.text)), render(c.tokens)) << c.name << ": " << c.text;
    }
}

TEST(Scanner, WithoutFilterNoWordIsAKeyword) {
    // With keywords off, SELECT scans as an identifier that keeps its case.
    EXPECT_EQ(render(ScanText("SELECT a", false)), render(std::vector<Tok>{{ID, "SELECT"}, {ID, "a"}}));
}

TEST(Scanner, EmptyAndBlankTextsEndAtOnce) {
    // Blank text and a lone comment give no token before the end.
    for (const char* text : {"", " \t\r\n", "-- only a comment\n"})
        EXPECT_TRUE(ScanText(text).empty()) << text;
}

TEST(Scanner, IntegerBeyondTheSignedRangeIsRefusedWithItsText) {
    // Digits beyond the range are a long integer, which only a stored value takes; the parser names it
    // where it stands anywhere else.
    auto tokens = ScanText("2147483648");
    // Stops before indexing when the token count is wrong.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].code, LONGINT);
    EXPECT_EQ(tokens[0].text, "2147483648");
    // 2147483648 only directly after a minus, nothing beyond it even there.
    for (const char* text : {"- a 2147483648", "+2147483648", "-2147483649"}) {
        tokens = ScanText(text);
        ASSERT_FALSE(tokens.empty()) << text;
        EXPECT_EQ(tokens.back().code, LONGINT) << text;
    }
    // More digits than a message shows are refused by the scanner itself (the error token, 256).
    tokens = ScanText(std::string(65, '9').c_str());
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().code, 256);

    // In a comparison the parser refuses the long integer with code 1 and a message naming the
    // literal, and stores no statement.
    ParseOutcome outcome = ParseText("SELECT a FROM t WHERE a = 2147483648");
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.messages, "Integer constant 2147483648 is out of range.");
    EXPECT_FALSE(outcome.resultWritten);

    // A very long number is named by its first 64 digits.
    std::string digits(100, '9');
    // With 100 digits the message shows the first 64 followed by "...".
    outcome = ParseText(("SELECT a FROM t ORDER BY " + digits).c_str());
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.messages, "Integer constant " + digits.substr(0, 64) + "... is out of range.");

    // 2147483647, the largest signed 32-bit value, is accepted as an ORDER BY position.
    outcome = ParseText("SELECT a FROM t ORDER BY 2147483647");
    EXPECT_EQ(outcome.code, 0) << outcome.messages;
}

TEST(Scanner, LongInputsScanInOnePass) {
    // A text of dashes without a line end (one comment), and one long word, string and number: each
    // scanned once.
    std::string dashes(200000, '-');
    // The only token is the identifier a; the 200000 dashes form one comment that runs to the end.
    EXPECT_EQ(ScanText(("a " + dashes).c_str()).size(), 1u);
    std::string word(100000, 'a');
    auto tokens = ScanText(("'" + word + "' " + word).c_str());
    ASSERT_EQ(tokens.size(), 2u);
    // The string token's text is the word without its quotes, of the same length.
    EXPECT_EQ(tokens[0].text.size(), word.size());
    EXPECT_EQ(tokens[1].text, word);
}

} // namespace
