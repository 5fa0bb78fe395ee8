// The grammar: tables of statements with the tree each builds or the one message that rejects it,
// walking precedence, SELECT forms, UNION, subqueries, joins, values, every other statement form, the
// catalog queries the ODBC driver sends, the stack limit, and the freeing of what a rejected statement
// had built (every prefix of every accepted statement is parsed too, under LeakSanitizer).
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "parser_harness.h"
#include "zsqltype.h"

namespace {

// One table row. `code` and `expected` together choose the check that runTable applies. Code 0
// compares the printed tree. Code 1 with kSyntax checks only the shape of the message. Code 1 with
// any other text compares the message verbatim.
struct GrammarCase {
    const char* sql;
    int code;             // 0 accepted, 1 rejected
    std::string expected; // the tree when accepted, the message when rejected
};

// A marker value, not a message that is ever printed. A row whose expected text equals it exactly
// is checked against kSyntaxPlace instead of by equality, so table rows need not spell out the
// token and the position.
const std::string kSyntax = "syntax error";
// regex_match must cover the whole message, so exactly one message may be reported. The quoted
// token may hold any character, including newlines and quotes ([\s\S]*); the alternative is "at
// end of input". Either form must be followed by a decimal position in parentheses, as in "syntax
// error at end of input (position 22)".
const std::regex
    kSyntaxPlace("syntax error (at or near \"[\\s\\S]*\"|at end of input) \\(position [0-9]+\\)");

// Every row is parsed on its own through ParseText. EXPECT rather than ASSERT lets every row of a
// table run after a failure, and each failure names the SQL text of its row. The result code is
// compared first for every row, whatever the expected text.
void runTable(const std::vector<GrammarCase>& cases) {
    for (const GrammarCase& c : cases) {
        // The outcome carries the result code, the printed tree, the collected messages and
        // whether a result was written.
        ParseOutcome outcome = ParseText(c.sql);
        // On a code mismatch, the messages are printed so that a row meant to be accepted shows
        // why it was rejected.
        EXPECT_EQ(outcome.code, c.code) << c.sql << "\n  messages: " << outcome.messages;
        if (c.code == 0) {
            // Acceptance means the printed tree matches character for character, so spacing,
            // parentheses and the col:, int: and str: prefixes are all part of the check.
            EXPECT_EQ(outcome.tree, c.expected) << c.sql;
            // An accepted statement must produce no message at all, not even alongside a tree.
            EXPECT_EQ(outcome.messages, "") << c.sql;
            // The parse must have handed back its result, not just returned code 0.
            EXPECT_TRUE(outcome.resultWritten) << c.sql;
        } else if (c.expected == kSyntax) {
            // A syntax error names its token and place (the exact texts: SyntaxErrorsSayWhere).
            EXPECT_TRUE(std::regex_match(outcome.messages, kSyntaxPlace))
                << c.sql << "\n  " << outcome.messages;
            // A rejected statement must not leave a result behind.
            EXPECT_FALSE(outcome.resultWritten) << c.sql;
        } else {
            // Every rejection other than a syntax error is pinned to its full text, including
            // numbers such as column positions and counts.
            EXPECT_EQ(outcome.messages, c.expected) << c.sql;
            EXPECT_FALSE(outcome.resultWritten) << c.sql;
        }
    }
}

// A syntax error says where it is: the token the parser could not take, cut after 40 characters, and the
// 1-based character position of its first character (characters counted as UTF-8 when the text is
// UTF-8), or the end of the input.
TEST(Grammar, SyntaxErrorsSayWhere) {
    // The word starts at position 29, after the 28 characters of "SELECT a FROM t WHERE a = 1 ".
    // The expected token keeps its first 40 characters, 26 capitals plus "abcdefghijklmn", and
    // then "...".
    const char* kLong = "SELECT a FROM t WHERE a = 1 "
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Positions are 1-based and count characters. For "SELECT a FROM t WHERE b = 'x", the
    // unterminated quote sits at character 27 and is the reported token. Trailing blanks and a
    // newline do not move "end of input" past the last token: it stays at 22, one past "WHERE".
    // The newline in the AND AND row counts as one character, so positions run on across lines and
    // the second AND is at 37. The é row gives 31; counting bytes would give 32.
    const std::vector<GrammarCase> cases = {
        {"SELCT a FROM t", 1, "syntax error at or near \"SELCT\" (position 1)"},
        {"SELECT a FROM t WHERE b = 'x", 1, "syntax error at or near \"'\" (position 27)"},
        {"SELECT a FROM t ORDER BY a LIMIT 3", 1, "syntax error at or near \"LIMIT\" (position 28)"},
        {"SELECT a FROM t WHERE EXISTS (SELECT b FROM u)", 1,
         "syntax error at or near \"EXISTS\" (position 23)"},
        {"SELECT a FROM t WHERE b IN ('a','b')", 1, "syntax error at or near \"'a'\" (position 29)"},
        {"INSERT INTO t (a) VALUES (1), (2)", 1, "syntax error at or near \",\" (position 29)"},
        {"SELECT a FROM t WHERE", 1, "syntax error at end of input (position 22)"},
        {"SELECT a FROM t WHERE  \n", 1, "syntax error at end of input (position 22)"},
        {"", 1, "syntax error at end of input (position 1)"},
        // Characters, not bytes: "é" is one.
        {"SELECT a FROM t WHERE b = 'é' c", 1, "syntax error at or near \"c\" (position 31)"},
        {"SELECT a FROM t WHERE b = 'x'\n  AND AND", 1, "syntax error at or near \"AND\" (position 37)"},
        {kLong, 1, "syntax error at or near \"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn...\" (position 29)"},
    };
    runTable(cases);
}

// ---- Start rule: one statement, then the end of the text ----

TEST(Grammar, WholeStatementsOnly) {
    // The whole text must be one statement. A trailing semicolon, a second statement, a repeated
    // COMMIT, a lone byte above 127, or text that is only blanks or a comment are each syntax
    // errors. COMMIT and ROLLBACK take an optional WORK in any letter case, may be followed by a
    // comment, and print as the bare keyword.
    runTable({
        {"", 1, kSyntax},
        {"   \t\r\n", 1, kSyntax},
        {"-- nothing but a comment\n", 1, kSyntax},
        {"SELECT a FROM t;", 1, kSyntax},
        {"COMMIT COMMIT", 1, kSyntax},
        {"SELECT a FROM t SELECT b FROM u", 1, kSyntax},
        {"SELECT a FROM t \xe4", 1, kSyntax},
        {"COMMIT", 0, "COMMIT"},
        {"commit work", 0, "COMMIT"},
        {"ROLLBACK", 0, "ROLLBACK"},
        {"Rollback Work -- end\n", 0, "ROLLBACK"},
    });
}

TEST(Grammar, KeywordsAreReservedInAnyCase) {
    // A keyword cannot be a bare column name in any letter case, so date and Type are rejected.
    // Written in single or double quotes, the same words are names: t.'date' prints as col:t.date,
    // and the quotes are dropped from the tree.
    runTable({
        {"SELECT date FROM t", 1, kSyntax},
        {"SELECT Type FROM t", 1, kSyntax},
        {"SELECT t.'date' FROM t", 0, "SELECT col:t.date FROM USER.t"},
        {"SELECT \"type\".\"data\" FROM t", 0, "SELECT col:type.data FROM USER.t"},
    });
}

// ---- Conditions and expressions ----

TEST(Grammar, ConditionPrecedence) {
    // AND binds tighter than OR, NOT binds tighter than AND, and chains group to the left, as in
    // ((a AND b) AND c). NOT (NOT x) cancels out of the tree, but NOT NOT without parentheses is
    // rejected. NOT with NOT BETWEEN also cancels. The AND inside BETWEEN is taken by BETWEEN
    // before the boolean AND. IS NOT NULL prints as NOT ... IS NULL, and != and ~= both print as
    // <>. A bare column is not a condition.
    runTable({
        {"SELECT a FROM t WHERE x = 1 OR y = 2 AND NOT z = 3", 0,
         "SELECT col:a FROM USER.t WHERE (col:x = int:1 OR (col:y = int:2 AND NOT col:z = int:3))"},
        {"SELECT a FROM t WHERE (x = 1 OR y = 2) AND z = 3", 0,
         "SELECT col:a FROM USER.t WHERE ((col:x = int:1 OR col:y = int:2) AND col:z = int:3)"},
        {"SELECT a FROM t WHERE a = 1 AND b = 2 AND c = 3", 0,
         "SELECT col:a FROM USER.t WHERE ((col:a = int:1 AND col:b = int:2) AND col:c = int:3)"},
        {"SELECT a FROM t WHERE NOT (NOT a = 1)", 0, "SELECT col:a FROM USER.t WHERE col:a = int:1"},
        {"SELECT a FROM t WHERE NOT NOT a = 1", 1, kSyntax},
        {"SELECT a FROM t WHERE NOT a NOT BETWEEN 1 AND 2", 0,
         "SELECT col:a FROM USER.t WHERE col:a BETWEEN int:1 AND int:2"},
        {"SELECT a FROM t WHERE a BETWEEN 1 AND 2 AND b = 1", 0,
         "SELECT col:a FROM USER.t WHERE (col:a BETWEEN int:1 AND int:2 AND col:b = int:1)"},
        {"SELECT a FROM t WHERE a IS NULL OR b IS NOT NULL", 0,
         "SELECT col:a FROM USER.t WHERE (col:a IS NULL OR NOT col:b IS NULL)"},
        {"SELECT a FROM t WHERE a <> 1 AND a != 2 AND a ~= 3 AND a < 4 AND a > 5 AND a <= 6 AND a >= 7", 0,
         "SELECT col:a FROM USER.t WHERE ((((((col:a <> int:1 AND col:a <> int:2) AND col:a <> int:3) AND "
         "col:a < int:4) "
         "AND col:a > int:5) AND col:a <= int:6) AND col:a >= int:7)"},
        {"SELECT a FROM t WHERE (a) = 1", 0, "SELECT col:a FROM USER.t WHERE col:a = int:1"},
        {"SELECT a FROM t WHERE a", 1, kSyntax},
    });
}

// Multiplication binds tighter than addition, and subtraction groups to the left. A sign written
// before a numeric literal is folded into the literal, which then prints with a ~k suffix: k2
// after a minus and k1 after a plus in these rows. A minus before a column, a parenthesised number
// or an aggregate is a syntax error.
TEST(Grammar, ArithmeticAndSigns) {
    runTable({
        {"SELECT a + b * c FROM t", 0, "SELECT (col:a + (col:b * col:c)) FROM USER.t"},
        {"SELECT a - b - c FROM t", 0, "SELECT ((col:a - col:b) - col:c) FROM USER.t"},
        {"SELECT a / (b - 1) FROM t", 0, "SELECT (col:a / (col:b - int:1)) FROM USER.t"},
        {"SELECT -1 FROM t", 0, "SELECT int:-1~k2 FROM USER.t"},
        {"SELECT +2.5 FROM t", 0, "SELECT float:2.50~k1 FROM USER.t"},
        {"SELECT -a FROM t", 1, kSyntax},
        {"SELECT -(1) FROM t", 1, kSyntax},
        {"SELECT -COUNT(*) FROM t", 1, kSyntax},
        {"SELECT a FROM t WHERE a = -5", 0, "SELECT col:a FROM USER.t WHERE col:a = int:-5~k2"},
        {"SELECT a FROM t WHERE a - 1 > b * 2", 0,
         "SELECT col:a FROM USER.t WHERE (col:a - int:1) > (col:b * int:2)"},
    });
}

// A text written #'...' is an exact value wherever a value stands (never a name); a minus sign stands only
// before a number.
TEST(Grammar, ExactTextsAndTheMinusSign) {
    // This message appears only where a minus precedes a value that is not a number inside a
    // condition or a bare select list: a string, an exact text, a double-quoted name, NULL, a
    // date, a time or CURRENT_DATE. The same texts in INSERT VALUES and UPDATE SET are plain
    // syntax errors. A blank between the minus and a number, as in "- 5", still folds into the
    // literal.
    const std::string minus = "A minus sign can only stand before a number.";
    // #'...' stays a value even in a select list with FROM, where a plain 'a' becomes the column
    // col:a'q. A doubled quote inside it stands for one quote, so #'it''s' gives it's. It is never
    // accepted as a table name or as part of a qualified column.
    runTable({
        {"SELECT a FROM t WHERE a = #'x%'", 0, "SELECT col:a FROM USER.t WHERE col:a = exact:'x%'"},
        {"SELECT a FROM t WHERE #'x' < a", 0, "SELECT col:a FROM USER.t WHERE exact:'x' < col:a"},
        {"SELECT a FROM t WHERE a LIKE #'x%'", 0, "SELECT col:a FROM USER.t WHERE col:a LIKE exact:'x%'"},
        {"SELECT a FROM t WHERE a BETWEEN #'a' AND 'b'", 0,
         "SELECT col:a FROM USER.t WHERE col:a BETWEEN exact:'a' AND str:'b'"},
        {"SELECT #'it''s'", 0, "SELECT exact:'it's'"},
        {"SELECT 'a', #'a' FROM t", 0, "SELECT col:a'q, exact:'a' FROM USER.t"},
        {"SELECT a FROM #'t'", 1, kSyntax},
        {"SELECT a FROM t WHERE #'t'.#'a' = 1", 1, kSyntax},
        {"SELECT a FROM t WHERE a = - 5", 0, "SELECT col:a FROM USER.t WHERE col:a = int:-5~k2"},
        {"SELECT a FROM t WHERE a = -'5'", 1, minus},
        {"SELECT a FROM t WHERE a = -#'5'", 1, minus},
        {"SELECT a FROM t WHERE a = -\"a\"", 1, minus},
        {"SELECT a FROM t WHERE a = -NULL", 1, minus},
        {"SELECT a FROM t WHERE a = -DATE('2015-03-07')", 1, minus},
        {"SELECT a FROM t WHERE a = -12:30", 1, minus},
        {"SELECT a FROM t WHERE a = -CURRENT_DATE", 1, minus},
        {"SELECT a FROM t WHERE a BETWEEN -'1' AND 2", 1, minus},
        {"SELECT -'a'", 1, minus},
        {"INSERT INTO t (a) VALUES (-'5')", 1, kSyntax},
        {"UPDATE t SET a = -'5'", 1, kSyntax},
    });
}

TEST(Grammar, LikeAndNullTests) {
    // The right side of LIKE must be a literal or a subquery, never a column, so LIKE b is
    // rejected while LIKE 5 is accepted. NOT LIKE prints as NOT wrapped around LIKE, even across a
    // line break. The left side of IS NULL must be a column, so 'x' IS NULL is rejected.
    runTable({
        {"SELECT a FROM t WHERE a LIKE 'x%'", 0, "SELECT col:a FROM USER.t WHERE col:a LIKE str:'x%'"},
        {"SELECT a FROM t WHERE a NOT LIKE 'x%'", 0,
         "SELECT col:a FROM USER.t WHERE NOT col:a LIKE str:'x%'"},
        {"SELECT a FROM t WHERE t.a not\n like 5", 0,
         "SELECT col:a FROM USER.t WHERE NOT col:t.a LIKE int:5"},
        {"SELECT a FROM t WHERE a LIKE b", 1, kSyntax},
        {"SELECT a FROM t WHERE 't'.'a' LIKE 'x'", 0, "SELECT col:a FROM USER.t WHERE col:t.a LIKE str:'x'"},
        {"SELECT a FROM t WHERE a LIKE (SELECT b FROM u)", 0,
         "SELECT col:a FROM USER.t WHERE col:a LIKE (SELECT col:b FROM USER.u {nested})"},
        {"SELECT a FROM t WHERE 'x' IS NULL", 1, kSyntax},
    });
}

// ---- SELECT forms ----

TEST(Grammar, SelectListsAndTablelessSelects) {
    // With FROM, a single-quoted literal in the select list names a column, marked 'q. Without
    // FROM it stays a string value. Without FROM, any column, t.*, arithmetic or aggregate is
    // rejected naming the 1-based position of the first such item: "SELECT 1, b" gives #2. TRUE is
    // refused in a select list. A column alias needs AS, but a table alias does not. Unqualified
    // tables print under USER, and q1.q2.t keeps only its last two parts. ORDER BY takes a column
    // or an ordinal, not a quoted literal. ASC and ALL leave no trace in the tree.
    runTable({
        {"SELECT * FROM t", 0, "SELECT * FROM USER.t"},
        {"SELECT *", 0, "SELECT *"},
        {"SELECT 'x' FROM t", 0, "SELECT col:x'q FROM USER.t"},
        {"SELECT 'x'", 0, "SELECT str:'x'"},
        {"SELECT 'x' AS y", 0, "SELECT str:'x' AS y"},
        {"SELECT 1, 2.5, 'a', DATE(NULL), 9:05, TRUE", 1, kSyntax},
        {"SELECT 1, 2.5, 'a', DATE(NULL), 9:05", 0,
         "SELECT int:1, float:2.50, str:'a', date:null, time:9:05"},
        {"SELECT a", 1, "Unknown column #1 in field list."},
        {"SELECT 1, b", 1, "Unknown column #2 in field list."},
        {"SELECT 1, t.*", 1, "Unknown column #2 in field list."},
        {"SELECT 1 + 2", 1, "Unknown column #1 in field list."},
        {"SELECT COUNT(*)", 1, "Unknown column #1 in field list."},
        {"SELECT NULL FROM t", 0, "SELECT null FROM USER.t"},
        {"SELECT NULL, 'x' AS y", 0, "SELECT null, str:'x' AS y"},
        {"SELECT a AS x, b AS 'y' FROM t", 0, "SELECT col:a AS x, col:b AS y FROM USER.t"},
        {"SELECT b 'y' FROM t", 1, kSyntax},
        {"SELECT a FROM t x", 0, "SELECT col:a FROM USER.t x"},
        {"SELECT a FROM t 'x'", 0, "SELECT col:a FROM USER.t x"},
        {"SELECT a FROM 'my table' x, u", 0, "SELECT col:a FROM USER.my table x, USER.u"},
        {"SELECT DISTINCT a FROM t", 0, "SELECT DISTINCT col:a FROM USER.t"},
        {"SELECT ALL a FROM t", 0, "SELECT col:a FROM USER.t"},
        {"SELECT t.*, 'x'.*, a FROM t", 0, "SELECT t.*, x.*, col:a FROM USER.t"},
        {"SELECT x.a[2], a[1], q.t.c FROM t", 0, "SELECT col:x.a[2], col:a[1], col:q.t.c FROM USER.t"},
        {"SELECT t.'a', 's'.'t'.'c' FROM t", 0, "SELECT col:t.a, col:s.t.c FROM USER.t"},
        {"SELECT (SELECT b FROM u) AS s FROM t", 0,
         "SELECT (SELECT col:b FROM USER.u {nested}) AS s FROM USER.t"},
        {"SELECT a FROM q1.q2.t", 0, "SELECT col:a FROM q2.t"},
        {"SELECT a FROM q.'t t'", 0, "SELECT col:a FROM q.t t"},
        {"SELECT a FROM t GROUP BY a, 'b' ORDER BY a DESC, 2", 0,
         "SELECT col:a FROM USER.t GROUP BY col:a, col:b ORDER BY col:a DESC, 2"},
        {"SELECT a FROM t WHERE a = 1 GROUP BY a ORDER BY 1 ASC", 0,
         "SELECT col:a FROM USER.t WHERE col:a = int:1 GROUP BY col:a ORDER BY 1"},
        {"SELECT a FROM t ORDER BY t.a", 0, "SELECT col:a FROM USER.t ORDER BY col:t.a"},
        {"SELECT a FROM t ORDER BY 'a'", 1, kSyntax},
    });
}

TEST(Grammar, FunctionsAndValueLists) {
    // COUNT(ALL b) prints like COUNT(b), and MAX takes an expression. VALUELIST always prints five
    // arguments: the column, the separator and three numbers. With no numbers they are -1,-1,-1.
    // One number n prints as n,1,-1, so 3 gives 3,1,-1. Two numbers m,n print as -1,m,n, so 2,4
    // gives -1,2,4. A quoted first argument is taken as the column. VALUELIST needs at least the
    // separator, and SUM refuses *.
    runTable({
        {"SELECT COUNT(*), COUNT(DISTINCT a), COUNT(ALL b), SUM(c), AVG(d), MIN(e), MAX(f + 1) FROM t", 0,
         "SELECT COUNT(*), COUNT(DISTINCT col:a), COUNT(col:b), SUM(col:c), AVG(col:d), MIN(col:e), "
         "MAX((col:f + int:1)) FROM USER.t"},
        {"SELECT VALUELIST(a, ', ') FROM t", 0, "SELECT VALUELIST(col:a,', ',-1,-1,-1) FROM USER.t"},
        {"SELECT VALUELIST(t.a, '/', 3) FROM t", 0, "SELECT VALUELIST(col:t.a,'/',3,1,-1) FROM USER.t"},
        {"SELECT VALUELIST('a', ';', 2, 4) FROM t", 0, "SELECT VALUELIST(col:a,';',-1,2,4) FROM USER.t"},
        {"SELECT VALUELIST(a) FROM t", 1, kSyntax},
        {"SELECT SUM(*) FROM t", 1, kSyntax},
    });
}

TEST(Grammar, DatesTimesAndCurrentValues) {
    // February has no 30th, so the text is refused as a date, not merely reformatted.
    ParseOutcome outcome = ParseText("SELECT a FROM t WHERE a = DATE('2015-02-30')");
    EXPECT_EQ(outcome.code, 1);
    // One text wherever the date stands.
    EXPECT_EQ(outcome.messages, "Date constant \"2015-02-30\" not recognizable as a date.");
    // The same text is refused, with the same message, inside INSERT VALUES.
    outcome = ParseText("INSERT INTO t VALUES (DATE('2015-02-30'))");
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.messages, "Date constant \"2015-02-30\" not recognizable as a date.");
    // A valid date and a three-part time are accepted together. Only the prefix of the printed
    // date is checked, so its exact printed form is left unpinned here.
    outcome = ParseText("SELECT a FROM t WHERE a = DATE('2015-03-07') AND b = 12:30:05");
    EXPECT_EQ(outcome.code, 0) << outcome.messages;
    EXPECT_NE(outcome.tree.find("col:b = time:12:30:05"), std::string::npos) << outcome.tree;
    EXPECT_NE(outcome.tree.find("col:a = date:"), std::string::npos) << outcome.tree;

    // Every current date and time of one statement is the statement's one timestamp.
    outcome = ParseText("SELECT a FROM t WHERE a = CURRENT_TIMESTAMP AND b = CURRENT_TIMESTAMP()");
    ASSERT_EQ(outcome.code, 0) << outcome.messages;
    // In a condition, CURRENT_TIMESTAMP prints as a str:' value. The first and last occurrences
    // are taken to compare the two timestamps.
    size_t first = outcome.tree.find("str:'");
    size_t second = outcome.tree.rfind("str:'");
    // Different offsets prove that both CURRENT_TIMESTAMP forms, with and without parentheses,
    // produced a value.
    ASSERT_NE(first, second);
    // stamp runs from "str:" up to, but not including, the closing quote. It is the prefix
    // "str:'", then the date, a blank and the time.
    std::string stamp = outcome.tree.substr(first, outcome.tree.find('\'', first + 5) - first);
    // The second timestamp must print the same text as the first, over the same length.
    EXPECT_EQ(outcome.tree.substr(second, stamp.size()), stamp);
    ASSERT_NE(stamp.find(' '), std::string::npos) << stamp; // date, blank, time

    // A separate statement, so its current values are taken from its own timestamp.
    outcome = ParseText("INSERT INTO t VALUES (CURRENT_DATE, CURRENT_TIME(), CURRENT_TIMESTAMP)");
    ASSERT_EQ(outcome.code, 0) << outcome.messages;
    // Index 5 skips the five characters of "str:'"; the date runs up to the blank and the time
    // follows it.
    std::string date = stamp.substr(5, stamp.find(' ') - 5);
    std::string time = stamp.substr(stamp.find(' ') + 1);
    // CURRENT_TIME() in the INSERT must print the time text taken from the first statement's
    // stamp. CURRENT_DATE is only checked to print a date: value.
    EXPECT_NE(outcome.tree.find("time:" + time), std::string::npos) << outcome.tree;
    EXPECT_NE(outcome.tree.find("date:"), std::string::npos) << outcome.tree;

    // In a select list CURRENT_TIMESTAMP names a column, like any character literal.
    outcome = ParseText("SELECT CURRENT_TIMESTAMP FROM t");
    ASSERT_EQ(outcome.code, 0) << outcome.messages;
    // rfind with a start of 0 only matches at the beginning, so this checks that the tree starts
    // with a column. The 'q marker that follows shows the column was named from a literal, like
    // 'x' in a select list.
    EXPECT_EQ(outcome.tree.rfind("SELECT col:", 0), 0u) << outcome.tree;
    EXPECT_NE(outcome.tree.find("'q FROM USER.t"), std::string::npos) << outcome.tree;
}

// ---- UNION ----

TEST(Grammar, Unions) {
    // UNION DISTINCT prints as plain UNION, and UNION ALL is kept. ORDER BY may follow only the
    // last, unparenthesised branch. ORDER BY inside a parenthesised branch, or before UNION, gets
    // the placement message. ORDER BY after parenthesised branches is a syntax error. Column
    // counts are compared across every branch, so a mismatch in the third branch is caught too.
    // Two SELECT * branches are accepted.
    runTable({
        {"SELECT a FROM t UNION SELECT b FROM u", 0,
         "SELECT col:a FROM USER.t UNION SELECT col:b FROM USER.u"},
        {"SELECT a FROM t UNION ALL SELECT b FROM u UNION DISTINCT SELECT c FROM v", 0,
         "SELECT col:a FROM USER.t UNION ALL SELECT col:b FROM USER.u UNION SELECT col:c FROM USER.v"},
        {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1", 0,
         "SELECT col:a FROM USER.t UNION SELECT col:b FROM USER.u ORDER BY 1"},
        {"(SELECT a FROM t) UNION (SELECT b FROM u)", 0,
         "SELECT col:a FROM USER.t UNION SELECT col:b FROM USER.u"},
        {"(SELECT a FROM t ORDER BY a) UNION SELECT b FROM u", 1,
         "Invalid ORDER BY placement in in UNION statement."},
        {"SELECT a FROM t ORDER BY a UNION SELECT b FROM u", 1,
         "Invalid ORDER BY placement in in UNION statement."},
        {"(SELECT a FROM t) UNION (SELECT b FROM u) ORDER BY 1", 1, kSyntax},
        {"SELECT a, b FROM t UNION SELECT c FROM u", 1,
         "Error in UNION statement: The column counts of all SELECT statements in a UNION must be "
         "identical."},
        {"SELECT a FROM t UNION SELECT b FROM u UNION SELECT c, d FROM v", 1,
         "Error in UNION statement: The column counts of all SELECT statements in a UNION must be "
         "identical."},
        {"SELECT * FROM t UNION SELECT * FROM u", 0, "SELECT * FROM USER.t UNION SELECT * FROM USER.u"},
        {"SELECT 'x' UNION SELECT 'y'", 0, "SELECT str:'x' UNION SELECT str:'y'"},
    });
}

// ---- Subqueries ----

TEST(Grammar, Subqueries) {
    // IN takes a subquery, never a value list. The subquery may name one column and not *. A
    // subquery with no FROM and one value collapses into that value, so IN (SELECT 5) becomes =
    // int:5, and the same happens after <. Inside IN, GROUP BY is accepted only after a WHERE,
    // while at the top level GROUP BY without WHERE is accepted. Subqueries in conditions print
    // without the {nested} mark.
    runTable({
        {"SELECT a FROM t WHERE a IN (1, 2)", 1, kSyntax},
        {"SELECT a FROM t WHERE a IN (SELECT b, c FROM u)", 1, kSyntax},
        {"SELECT a FROM t WHERE a IN (SELECT * FROM u)", 1, kSyntax},
        {"SELECT a FROM t WHERE a IN (SELECT 5)", 0, "SELECT col:a FROM USER.t WHERE col:a = int:5"},
        {"SELECT a FROM t WHERE a < (SELECT 'x')", 0, "SELECT col:a FROM USER.t WHERE col:a < str:'x'"},
        {"SELECT a FROM t WHERE t.'a' = (SELECT 2.5)", 0,
         "SELECT col:a FROM USER.t WHERE col:t.a = float:2.50"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = 1)", 0,
         "SELECT col:a FROM USER.t WHERE col:a IN (SELECT col:b FROM USER.u WHERE col:c = int:1)"},
        {"SELECT a FROM t WHERE a >= (SELECT MAX(b) FROM u)", 0,
         "SELECT col:a FROM USER.t WHERE col:a >= (SELECT MAX(col:b) FROM USER.u)"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM v)", 0,
         "SELECT col:a FROM USER.t WHERE col:a IN (SELECT col:b FROM USER.u UNION SELECT col:c FROM USER.v)"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u GROUP BY b)", 1, kSyntax},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b = 1 GROUP BY b ORDER BY b)", 0,
         "SELECT col:a FROM USER.t WHERE col:a IN (SELECT col:b FROM USER.u WHERE col:b = int:1 GROUP BY "
         "col:b "
         "ORDER BY col:b)"},
        {"SELECT a FROM t GROUP BY a", 0, "SELECT col:a FROM USER.t GROUP BY col:a"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u ORDER BY b UNION SELECT c FROM v)", 1,
         "Invalid ORDER BY placement in in UNION statement."},
    });
}

// ---- Joins ----

TEST(Grammar, Joins) {
    // Each ON comparison between two tables becomes one join entry, naming a kind number and the
    // two tables. The kind number differs by join type, as the expected trees show. USING expands
    // into one equality per listed column. A later RIGHT JOIN pairs c with b, the table before it.
    // Aliased joins name the tables with aliases but print the ON columns under the table names,
    // while WHERE keeps x. CROSS JOIN only adds its table. An ON with no two-column comparison
    // moves to WHERE.
    runTable({
        {"SELECT * FROM a JOIN b ON a.x = b.y", 0,
         "SELECT * FROM USER.a, USER.b JOINS kind0:USER.a/USER.b col:a.x = col:b.y"},
        // The comparisons of an ON make one join together.
        {"SELECT * FROM a INNER JOIN b ON (a.x = b.y AND a.z < b.w)", 0,
         "SELECT * FROM USER.a, USER.b JOINS kind0:USER.a/USER.b col:a.x = col:b.y, kind0:USER.a/USER.b "
         "col:a.z "
         "< col:b.w"},
        {"SELECT * FROM a LEFT OUTER JOIN b USING (k) RIGHT JOIN c USING k, 'l'", 0,
         "SELECT * FROM USER.a, USER.b, USER.c JOINS kind2:USER.a/USER.b col:a.k = col:b.k, "
         "kind4:USER.b/USER.c col:b.k = col:c.k, kind4:USER.b/USER.c col:b.l = col:c.l"},
        {"SELECT * FROM a NATURAL JOIN b", 0, "SELECT * FROM USER.a, USER.b JOINS kind1:USER.a/USER.b"},
        {"SELECT * FROM a NATURAL LEFT JOIN b NATURAL RIGHT OUTER JOIN c", 0,
         "SELECT * FROM USER.a, USER.b, USER.c JOINS kind3:USER.a/USER.b, kind5:USER.b/USER.c"},
        {"SELECT * FROM a CROSS JOIN b", 0, "SELECT * FROM USER.a, USER.b"},
        {"SELECT * FROM a NATURAL JOIN b ON a.x = b.x", 1,
         "Joins of type NATURAL and CROSS cannot have ON/USING clause."},
        {"SELECT * FROM a NATURAL LEFT JOIN b USING (k)", 1,
         "Joins of type NATURAL and CROSS cannot have ON/USING clause."},
        {"SELECT * FROM a JOIN b ON a.x = b.y CROSS JOIN c ON b.x = c.y", 1,
         "Joins of type NATURAL and CROSS cannot have ON/USING clause."},
        {"SELECT * FROM a JOIN b", 1, "This JOIN specification requires a condition or USING statment."},
        {"SELECT * FROM a LEFT JOIN b ON a.x = a.y", 1,
         "Columns in a JOIN condition must be from different tables."},
        {"SELECT * FROM a x JOIN b y ON x.k = 'y'.'k' WHERE x.v = 1 ORDER BY 1", 0,
         "SELECT * FROM USER.a x, USER.b y JOINS kind0:USER.a x/USER.b y col:a.k = col:b.k WHERE col:x.v = "
         "int:1 ORDER BY 1"},
        {"SELECT * FROM a JOIN b ON a.x = b.y OR a.z = b.w", 1,
         "Only the \"AND\" operator is supported in JOIN conditions."},
        // An inner join whose ON compares no two columns is its tables' combinations that the condition
        // leaves.
        {"SELECT * FROM a JOIN b ON a.x = 1", 0, "SELECT * FROM USER.a, USER.b WHERE col:a.x = int:1"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u JOIN v USING (k) WHERE c = 1)", 0,
         "SELECT col:a FROM USER.t WHERE col:a IN (SELECT col:b FROM USER.u, USER.v JOINS "
         "kind0:USER.u/USER.v "
         "col:u.k = col:v.k WHERE col:c = int:1)"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u JOIN v)", 1,
         "This JOIN specification requires a condition or USING statment."},
    });
}

// ---- INSERT, UPDATE, DELETE ----

TEST(Grammar, Insert) {
    // Without a column list, the tree prints empty parentheses. Mismatches report the difference
    // in counts: (a, b) VALUES (1) gives "Column list is 1 element(s) too large", and (a) VALUES
    // (1, 2, 3) gives "Value list is 2". A SELECT * source counts as zero columns, so (a, b) gives
    // 2. Values must be literals or parenthesised subqueries: a column, a unary plus or a signed
    // string is rejected. -0 prints as int:0~k2. The target takes no alias, and a source with
    // UNION is refused.
    runTable({
        {"INSERT INTO t VALUES (1, 'a', NULL, 2.5, 10:00, DATE(NULL))", 0,
         "INSERT INTO USER.t () VALUES (int:1, str:'a', null, float:2.50, time:10:00, date:null)"},
        {"INSERT IGNORE INTO t (a, 'b') VALUES (1, 2)", 0,
         "INSERT IGNORE INTO USER.t (col:a, col:b) VALUES (int:1, int:2)"},
        {"INSERT INTO t (a, b) VALUES (1)", 1, "Column list is 1 element(s) too large."},
        {"INSERT INTO t (a) VALUES (1, 2, 3)", 1, "Value list is 2 element(s) too large."},
        {"INSERT INTO t (a, b) SELECT * FROM u", 1, "Column list is 2 element(s) too large."},
        {"INSERT INTO t (a) SELECT b, c FROM u", 1, "Value list is 1 element(s) too large."},
        {"INSERT INTO t (a) SELECT b FROM u WHERE c = 1", 0,
         "INSERT INTO USER.t (col:a) SELECT col:b FROM USER.u WHERE col:c = int:1 {nested}"},
        {"INSERT INTO t VALUES (-1, - 2.5, -0)", 0,
         "INSERT INTO USER.t () VALUES (int:-1~k2, float:-2.50~k2, int:0~k2)"},
        {"INSERT INTO t VALUES (-'a')", 1, kSyntax},
        {"INSERT INTO t VALUES (+1)", 1, kSyntax},
        {"INSERT INTO t VALUES (a)", 1, kSyntax},
        {"INSERT INTO t VALUES ((SELECT MAX(b) FROM u))", 0,
         "INSERT INTO USER.t () VALUES ((SELECT MAX(col:b) FROM USER.u {nested}))"},
        {"INSERT INTO t x VALUES (1)", 1, kSyntax},
        {"INSERT INTO t SELECT b FROM u UNION SELECT c FROM v", 1, kSyntax},
    });
}

TEST(Grammar, UpdateAndDelete) {
    // A SET value must be a literal or a subquery, never an expression or another column. The
    // target may be qualified, quoted or subscripted. A DELETE alias prints with AS. DELETE
    // requires FROM.
    runTable({
        {"UPDATE t SET a = 1, t.b = 'x', 't'.'c' = NULL WHERE d = 2", 0,
         "UPDATE USER.t SET col:a = int:1, col:t.b = str:'x', col:t.c = null WHERE col:d = int:2"},
        {"UPDATE t x SET x.a = 1", 0, "UPDATE USER.t x SET col:x.a = int:1"},
        {"UPDATE t SET a = (SELECT b FROM u)", 0,
         "UPDATE USER.t SET col:a = (SELECT col:b FROM USER.u {nested})"},
        {"UPDATE t SET a = 1 + 2", 1, kSyntax},
        {"UPDATE t SET a = b", 1, kSyntax},
        {"UPDATE t SET a[2] = 'v'", 0, "UPDATE USER.t SET col:a[2] = str:'v'"},
        {"DELETE FROM t", 0, "DELETE FROM USER.t"},
        {"DELETE FROM t x WHERE x.a = 1", 0, "DELETE FROM USER.t AS x WHERE col:x.a = int:1"},
        {"DELETE t WHERE a = 1", 1, kSyntax},
    });
}

TEST(Grammar, SetObject) {
    // mkstemp replaces the XXXXXX with a unique suffix and creates the file, so the file= case
    // names a path that exists.
    char path[] = "/tmp/zarnparserXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the path is used, so the descriptor is closed at once.
    close(fd);
    // The table row below holds withFile.c_str(), so withFile must outlive runTable. It does,
    // because both live in this scope.
    std::string withFile = std::string("UPDATE t SET OBJECT (c, 'file=") + path + "') WHERE r = 1";
    runTable({
        {withFile.c_str(), 0,
         std::string("SET OBJECT USER.t name=t col:c file=") + path + " WHERE col:r = int:1"},
        // Without a server object directory the parser does not ask whether a file exists (that would tell
        // any client about the server's disk); executing the statement refuses these names.
        {"UPDATE t SET OBJECT (c, 'FILE=\\\\srv\\share\\f.bin') WHERE r = 1", 0,
         "SET OBJECT USER.t name=t col:c file=\\\\?\\UNC\\srv\\share\\f.bin WHERE col:r = int:1"},
        {"UPDATE t SET OBJECT (c, 'file=/no/such/file') WHERE r = 1", 0,
         "SET OBJECT USER.t name=t col:c file=/no/such/file WHERE col:r = int:1"},
        {"UPDATE t SET OBJECT (c, 'Data=abc') WHERE r = 1", 0,
         "SET OBJECT USER.t name=t col:c data=abc WHERE col:r = int:1"},
        {"UPDATE t SET OBJECT (t.c, 'data[base64]=QUJD') WHERE r = 1", 0,
         "SET OBJECT USER.t name=t col:t.c data=ABC WHERE col:r = int:1"},
        {"UPDATE t SET OBJECT ('c', 'DATA=') WHERE r = 1", 0,
         "SET OBJECT USER.t name=t col:c WHERE col:r = int:1"},
        {"UPDATE t SET OBJECT (c, 'blob=abc') WHERE r = 1", 1,
         "Data part of object clause must be prefixed by \"file=\", \"data=\" or \"data[base64]=\". "
         "Currently: \"blob=\"."},
        {"UPDATE t SET OBJECT (c, 'ab') WHERE r = 1", 1,
         "Data part of object clause must be prefixed by \"file=\", \"data=\" or \"data[base64]=\". "
         "Currently: \"ab\"."},
        {"UPDATE t SET OBJECT (c, 'data=x')", 1, kSyntax},
    });
    // Removes the temporary file created by mkstemp.
    unlink(path);
}

// ---- Properties and large objects ----

TEST(Grammar, PropertiesAndGetObject) {
    // The value always prints quoted, as text. 3 becomes '3', and FALSE and TRUE become lowercase
    // 'false' and 'true'. The value must be a literal, not a name. The property name cannot be
    // quoted, and GET PROPERTY needs a name. GET OBJECT needs an = before its key.
    runTable({
        {"SET PROPERTY loglevel = 3", 0, "SET PROPERTY loglevel = '3'"},
        {"set property logging = FALSE", 0, "SET PROPERTY logging = 'false'"},
        {"SET PROPERTY x = TRUE", 0, "SET PROPERTY x = 'true'"},
        {"SET PROPERTY name = 'some text'", 0, "SET PROPERTY name = 'some text'"},
        {"SET PROPERTY x = y", 1, kSyntax},
        {"SET PROPERTY 'x' = 1", 1, kSyntax},
        {"GET PROPERTY loglevel", 0, "GET PROPERTY loglevel"},
        {"GET PROPERTY", 1, kSyntax},
        {"GET OBJECT = 'T=emp;R=5;F=3'", 0, "GET OBJECT 'T=emp;R=5;F=3'"},
        {"GET OBJECT 'k'", 1, kSyntax},
    });
}

// ---- CREATE, ALTER and DROP TABLE ----

TEST(Grammar, CreateTable) {
    // Lengths and precisions are dropped from the tree, CHAR prints as VARCHAR, and a schema in
    // the table name is dropped. NULL prints before DEFAULT whatever order the text uses. A
    // primary key adds key=. Without WITH, the default location is printed. Table-level PRIMARY
    // KEY and FOREIGN KEY fold into their columns, must come after every column and must name a
    // declared one. References to the table itself are found regardless of case (T against t).
    // WITH options print location first whatever their order, and CHARACTER SET needs =.
    runTable({
        {"CREATE TABLE t (a VARCHAR(10) NOT NULL PRIMARY KEY, b INTEGER DEFAULT 0 NULL)", 0,
         "CREATE TABLE t (a VARCHAR NOT NULL PRIMARY KEY, b INTEGER NULL DEFAULT int:0) key=a "
         "location=ZARNSQL_BASES"},
        {"CREATE TABLE IF NOT EXISTS s.t (a CHAR, b LONG VARCHAR, c LONG VARBINARY, d NUMERIC(10, 2), e "
         "NUMERIC(5), "
         "f NUMERIC, g DATE, h TIME, i SERIAL, 'j k' VARCHAR)",
         0,
         "CREATE TABLE IF NOT EXISTS t (a VARCHAR, b LONG VARCHAR, c LONG VARBINARY, d NUMERIC, e NUMERIC, "
         "f NUMERIC, g DATE, h TIME, i SERIAL, j k VARCHAR) location=ZARNSQL_BASES"},
        {"CREATE TABLE t (a SERIAL, b SERIAL)", 1, "Only one column of type SERIAL is allowed per table."},
        {"CREATE TABLE t (a VARBINARY)", 1, kSyntax},
        {"CREATE TABLE t (a VARCHAR, b VARCHAR REFERENCES u (k) ON DELETE CASCADE)", 0,
         "CREATE TABLE t (a VARCHAR, b VARCHAR REFERENCES u(k) update1 delete2) location=ZARNSQL_BASES"},
        {"CREATE TABLE t (a VARCHAR, b VARCHAR REFERENCES 'u' ('k') ON UPDATE SET NULL ON DELETE NO ACTION)",
         0, "CREATE TABLE t (a VARCHAR, b VARCHAR REFERENCES u(k) update4 delete3) location=ZARNSQL_BASES"},
        {"CREATE TABLE t (a VARCHAR, b VARCHAR REFERENCES u (k) ON DELETE SET DEFAULT ON UPDATE RESTRICT)", 0,
         "CREATE TABLE t (a VARCHAR, b VARCHAR REFERENCES u(k) update1 delete5) location=ZARNSQL_BASES"},
        {"CREATE TABLE t (a VARCHAR, b VARCHAR REFERENCES u (k) ON UPDATE CASCADE)", 0,
         "CREATE TABLE t (a VARCHAR, b VARCHAR REFERENCES u(k) update2 delete1) location=ZARNSQL_BASES"},
        {"CREATE TABLE t (a VARCHAR, b VARCHAR REFERENCES T (a))", 1,
         "A table cannot be declared to reference itself."},
        {"CREATE TABLE t (a VARCHAR, PRIMARY KEY (a))", 0,
         "CREATE TABLE t (a VARCHAR PRIMARY KEY) key=a location=ZARNSQL_BASES"},
        {"CREATE TABLE t (a VARCHAR, PRIMARY KEY (b))", 1, "Primary key specified for unknown column 'b'."},
        {"CREATE TABLE t (a VARCHAR, FOREIGN KEY (c) REFERENCES u (k))", 1,
         "Foreign key specified for unknown column 'c'."},
        {"CREATE TABLE t (a VARCHAR, b VARCHAR, FOREIGN KEY (b) REFERENCES u (k) ON DELETE CASCADE, PRIMARY "
         "KEY (a))",
         0,
         "CREATE TABLE t (a VARCHAR PRIMARY KEY, b VARCHAR REFERENCES u(k) update1 delete2) key=a "
         "location=ZARNSQL_BASES"},
        {"CREATE TABLE t (a VARCHAR, PRIMARY KEY (a), b INTEGER)", 1, kSyntax},
        {"CREATE TABLE t (a INTEGER PRIMARY KEY)", 1, "A ZARNsql primary key column must be VARCHAR."},
        {"CREATE TABLE t (a VARCHAR PRIMARY KEY, b CHAR PRIMARY KEY NOT NULL)", 1,
         "A ZARNsql table cannot have more than one primary key column."},
        {"CREATE TABLE t (a VARCHAR) WITH LOCATION = x, CHARSET = 'LA1'", 0,
         "CREATE TABLE t (a VARCHAR) location=x charset=LA1"},
        {"CREATE TABLE t (a VARCHAR) WITH CHARACTER SET = 'utf', LOCATION = 'DIR'", 0,
         "CREATE TABLE t (a VARCHAR) location=DIR charset=utf"},
        {"CREATE TABLE t (a VARCHAR) WITH CHARACTER SET 'x'", 1, kSyntax},
        {"CREATE TABLE t ()", 1, kSyntax},
        {"CREATE TABLE t (a VARCHAR DEFAULT 'x' NOT NULL)", 0,
         "CREATE TABLE t (a VARCHAR NOT NULL DEFAULT str:'x') location=ZARNSQL_BASES"},
        {"CREATE TABLE t (a INTEGER DEFAULT -1)", 0,
         "CREATE TABLE t (a INTEGER DEFAULT int:-1~k2) location=ZARNSQL_BASES"},
    });
}

TEST(Grammar, VarcharAndCharShareTheSharedTypeNode) {
    // The scanner and parser are driven directly, instead of through ParseText, so the built
    // statement object can be inspected. The filter supplies the parser object that becomes the
    // scanner's extra data.
    FilterForTest filter;
    void* scanner = nullptr;
    ASSERT_EQ(zsqllex_init_extra(&filter.get()->Parser(), &scanner), 0);
    zsql_scan_string("CREATE TABLE t (a VARCHAR(10), b CHAR, c SERIAL)", scanner);
    ZSQLStatement* statement = nullptr;
    ASSERT_EQ(zsqlparse(&statement, scanner), 0);
    // The scanner is destroyed before the statement is read, so the checks below show the
    // statement does not depend on it.
    zsqllex_destroy(scanner);
    auto* create = dynamic_cast<ZSQLStmtCreateTable*>(statement);
    ASSERT_NE(create, nullptr);
    // GetType returns the address of one shared node. VARCHAR(10) and CHAR both point at
    // zsqlTypeVarchar, so no length is kept on the type.
    EXPECT_EQ(create->GetColumns()->get(0)->GetType(), &zsqlTypeVarchar);
    EXPECT_EQ(create->GetColumns()->get(1)->GetType(), &zsqlTypeVarchar);
    EXPECT_EQ(zsqlTypeVarchar.GetCode(), 324);
    EXPECT_EQ(create->GetColumns()->get(2)->GetType(), &zsqlTypeSerial);
    // Deleting the statement must not delete the shared type nodes. The codes read afterwards show
    // the nodes remain usable.
    delete statement;
    // The shared nodes live on after the statement.
    EXPECT_EQ(zsqlTypeSerial.GetCode(), 332);
    EXPECT_EQ(zsqlTypeLongVarchar.GetCode(), 330);
    EXPECT_EQ(zsqlTypeLongVarbinary.GetCode(), 331);
}

// execsql hands a statement to its phases by its kind: every statement the grammar builds names the kind of
// its class, and a statement without an execution path (ALTER TABLE) names none.
TEST(Grammar, EveryStatementNamesItsKind) {
    // The text of each statement paired with the kind its built object must report.
    const struct {
        const char* text;
        ZSQLStatementKind kind;
    } cases[] = {
        {"SELECT a FROM t", ZSQLStatementKind::Select},
        {"SELECT a FROM t UNION SELECT b FROM u", ZSQLStatementKind::Select},
        {"INSERT INTO t (a) VALUES (1)", ZSQLStatementKind::Insert},
        {"UPDATE t SET a = 1", ZSQLStatementKind::Update},
        {"DELETE FROM t WHERE a = 1", ZSQLStatementKind::Delete},
        {"CREATE TABLE t (a VARCHAR)", ZSQLStatementKind::CreateTable},
        {"DROP TABLE t", ZSQLStatementKind::DropTable},
        {"GRANT READ PRIVILEGES ON t TO u", ZSQLStatementKind::Privileges},
        {"REVOKE WRITE PRIVILEGES ON t FROM u", ZSQLStatementKind::Privileges},
        {"SET PROPERTY selectblob = 'true'", ZSQLStatementKind::Property},
        {"GET PROPERTY selectblob", ZSQLStatementKind::Property},
        {"GET OBJECT = 'key'", ZSQLStatementKind::GetObject},
        {"UPDATE t SET OBJECT (a, 'file=x') WHERE b = 1", ZSQLStatementKind::SetObject},
        {"COMMIT", ZSQLStatementKind::Commit},
        {"ROLLBACK WORK", ZSQLStatementKind::Rollback},
        {"ALTER TABLE t ADD c INTEGER", ZSQLStatementKind::Other},
    };
    // Every case gets a fresh filter and scanner, so no state carries over from the previous
    // statement.
    for (const auto& c : cases) {
        // Labels any failure inside this iteration with the statement text.
        SCOPED_TRACE(c.text);
        FilterForTest filter;
        void* scanner = nullptr;
        ASSERT_EQ(zsqllex_init_extra(&filter.get()->Parser(), &scanner), 0);
        zsql_scan_string(c.text, scanner);
        ZSQLStatement* statement = nullptr;
        // The scanner is destroyed before rc is checked, so a failed ASSERT below does not leave
        // it allocated.
        int rc = zsqlparse(&statement, scanner);
        zsqllex_destroy(scanner);
        ASSERT_EQ(rc, 0);
        ASSERT_NE(statement, nullptr);
        EXPECT_EQ(statement->Kind(), c.kind);
        delete statement;
    }
}

TEST(Grammar, AlterAndDropTable) {
    // ADD and ADD COLUMN print the same. def= repeats the whole column definition, and type=,
    // default= and not-nullable are printed again as separate parts. A qualified column such as
    // t.c prints bare. SET DATA TYPE and TYPE are both accepted. RENAME is refused. DROP TABLE
    // keeps only the last part of a qualified name, and it requires the TABLE keyword.
    runTable({
        {"ALTER TABLE t ADD COLUMN c VARCHAR DEFAULT 'x'", 0,
         "ALTER TABLE USER.t kind1 action1 column=c def=c VARCHAR DEFAULT str:'x' type=VARCHAR "
         "default=str:'x'"},
        {"ALTER TABLE t ADD c INTEGER NOT NULL", 0,
         "ALTER TABLE USER.t kind1 action1 column=c def=c INTEGER NOT NULL type=INTEGER not-nullable"},
        {"ALTER TABLE t DROP COLUMN IF EXISTS c", 0, "ALTER TABLE USER.t kind1 action3 column=c if-exists"},
        {"ALTER TABLE t DROP 'c'", 0, "ALTER TABLE USER.t kind1 action3 column=c"},
        {"ALTER TABLE t ALTER COLUMN c SET DATA TYPE NUMERIC(4)", 0,
         "ALTER TABLE USER.t kind1 action2 column=c type=NUMERIC"},
        {"ALTER TABLE t ALTER c TYPE DATE", 0, "ALTER TABLE USER.t kind1 action2 column=c type=DATE"},
        {"ALTER TABLE t ALTER c SET DEFAULT 5", 0, "ALTER TABLE USER.t kind1 action2 column=c default=int:5"},
        {"ALTER TABLE t ALTER t.c DROP DEFAULT", 0, "ALTER TABLE USER.t kind1 action4 column=c"},
        {"ALTER TABLE t ALTER c SET NOT NULL", 0, "ALTER TABLE USER.t kind1 action2 column=c not-nullable"},
        {"ALTER TABLE t ALTER c DROP NOT NULL", 0, "ALTER TABLE USER.t kind1 action2 column=c nullable"},
        {"ALTER TABLE t RENAME c", 1, kSyntax},
        {"DROP TABLE t", 0, "DROP TABLE t"},
        {"DROP TABLE IF EXISTS a.b.t", 0, "DROP TABLE IF EXISTS t"},
        {"DROP TABLE 'my table'", 0, "DROP TABLE my table"},
        {"DROP t", 1, kSyntax},
    });
}

// ---- GRANT and REVOKE ----

TEST(Grammar, GrantAndRevoke) {
    // GRANT accepts only ALL or READ, and REVOKE only ALL or WRITE, each followed by PRIVILEGES.
    // The printed rights text depends on both the keyword and whether a column list is given: ALL
    // without columns prints ALL, while ALL with a column list prints SEL. READ and WRITE add
    // restricted. The schema of the table is dropped.
    runTable({
        {"GRANT ALL PRIVILEGES ON t TO u", 0, "GRANT rights=ALL () ON t TO u"},
        {"GRANT READ PRIVILEGES ON s.t TO 'user one'", 0, "GRANT rights=ALL restricted () ON t TO user one"},
        {"GRANT ALL PRIVILEGES (a, 'b') ON t TO u", 0, "GRANT rights=SEL (col:a, col:b) ON t TO u"},
        {"GRANT READ PRIVILEGES (a) ON t TO u", 0, "GRANT rights= restricted (col:a) ON t TO u"},
        {"REVOKE ALL PRIVILEGES ON t FROM u", 0, "REVOKE rights=NONE () ON t FROM u"},
        {"REVOKE WRITE PRIVILEGES (a) ON t FROM u", 0, "REVOKE rights=NONE restricted (col:a) ON t FROM u"},
        {"GRANT WRITE PRIVILEGES ON t TO u", 1, kSyntax},
        {"REVOKE READ PRIVILEGES ON t FROM u", 1, kSyntax},
        {"GRANT ALL ON t TO u", 1, kSyntax},
    });
}

// ---- The catalog queries the ODBC driver sends ----

TEST(Grammar, DriverCatalogQueriesParse) {
    // Each query is built by concatenation from the column list that the driver's catalog call
    // expects. With FROM, the single-quoted literals among them become columns, as the full trees
    // checked below show.
    const std::string tables = std::string("SELECT '' AS TABLE_CAT, ") + "OWNER AS TABLE_SCHEM, " +
                               "NAME AS TABLE_NAME, " + "'TABLE' AS TABLE_TYPE, " + "'' AS REMARKS " +
                               "FROM ZDBS.TABLES";
    const std::string schemas = std::string("SELECT NULL AS TABLE_CAT, ") + "OWNER AS TABLE_SCHEM, " +
                                "NULL AS TABLE_NAME, " + "NULL AS TABLE_TYPE, " + "NULL AS REMARKS " +
                                "FROM ZDBS.TABLES";
    const std::string columns =
        std::string("select '' AS TABLE_CAT, ") + "'' AS TABLE_SCHEM, " + "TABLENAME AS TABLE_NAME, " +
        "COLNAME AS COLUMN_NAME, " + "0 AS DATA_TYPE, " + "SQLTYPE AS TYPE_NAME, " + "0 AS COLUMN_SIZE, " +
        "0 AS BUFFER_LENGTH, " + "NULL AS DECIMAL_DIGITS, " + "NULL AS NUM_PREC_RADIX, " + "NULLABLE, " +
        "NULL AS REMARKS, " + "NULL AS COLUMN_DEF, " + "0 AS SQL_DATA_TYPE, " +
        "NULL AS SQL_DATE_TIME_SUB, " + "NULL AS CHAR_OCTET_LENGTH, " + "0 AS ORDINAL_POSITION, " +
        "'' AS IS_NULLABLE " + "FROM ZDBS.COLUMNS " + "WHERE TABLENAME = '" + "EMP" + "'";
    const std::string primaryKeys = std::string("SELECT '' as 'TABLE_CAT', ") + "'' AS 'TABLE_SCHEM', " +
                                    "TABLENAME AS 'TABLE_NAME', " + "COLNAME AS 'COLUMN_NAME', " +
                                    "1 AS KEY_SEQ, NULL AS 'PK_NAME' " + "FROM ZDBS.COLUMNS";
    const std::string special = std::string("SELECT '' as 'SCOPE', ") + "COLNAME AS 'COLUMN_NAME', " +
                                "SQLTYPE AS 'DATA_TYPE', " + "0 AS 'COLUMN_SIZE', " +
                                "0 AS 'BUFFER_LENGTH', " + "NULL AS 'DECIMAL_DIGITS', " +
                                "0 AS 'PSEUDO_COLUMN' " + "FROM ZDBS.COLUMNS WHERE ";
    // The UNION branch has no FROM and lists seven values, matching the seven columns of special,
    // so the column-count check passes. Without the TABLENAME part, the WHERE runs straight into
    // PRIMARYKEY=1.
    const std::string specialTail =
        std::string(" PRIMARYKEY=1") + " UNION SELECT '', 'R', 'INTEGER', 0, 0, NULL, 1";

    // Indexes 2 and 9 are the two queries whose trees are also compared in full below.
    const std::vector<std::string> queries = {
        schemas,
        tables,
        tables + " WHERE NAME = '" + "EMP" + "'",
        tables + " WHERE NAME = '" + "%" + "'",
        columns,
        primaryKeys,
        primaryKeys + " WHERE TABLENAME='" + "EMP" + "'",
        primaryKeys + " WHERE TABLENAME='" + "EMP" + "' AND PRIMARYKEY=1",
        primaryKeys + " WHERE PRIMARYKEY=1",
        special + " TABLENAME='" + "EMP" + "' AND " + specialTail,
        special + specialTail,
    };
    // Every catalog query must be accepted; their trees are not compared here.
    for (const std::string& sql : queries) {
        ParseOutcome outcome = ParseText(sql.c_str());
        EXPECT_EQ(outcome.code, 0) << sql << "\n  " << outcome.messages;
    }

    // Two shapes in full.
    EXPECT_EQ(ParseText(queries[2].c_str()).tree,
              "SELECT col:'q AS TABLE_CAT, col:OWNER AS TABLE_SCHEM, col:NAME AS TABLE_NAME, col:TABLE'q AS "
              "TABLE_TYPE, "
              "col:'q AS REMARKS FROM ZDBS.TABLES WHERE col:NAME = str:'EMP'");
    // In the first branch, which has FROM, the quoted literals become columns while 0 and NULL
    // stay values. In the union branch, without FROM, every literal stays a value. The AND of the
    // WHERE prints grouped in parentheses.
    EXPECT_EQ(
        ParseText(queries[9].c_str()).tree,
        "SELECT col:'q AS SCOPE, col:COLNAME AS COLUMN_NAME, col:SQLTYPE AS DATA_TYPE, int:0 AS COLUMN_SIZE, "
        "int:0 AS BUFFER_LENGTH, null AS DECIMAL_DIGITS, int:0 AS PSEUDO_COLUMN FROM ZDBS.COLUMNS "
        "WHERE (col:TABLENAME = str:'EMP' AND col:PRIMARYKEY = int:1) UNION SELECT str:'', str:'R', "
        "str:'INTEGER', int:0, int:0, null, int:1");
}

// ---- Limits and the freeing of rejected statements ----

TEST(Grammar, DeepNestingIsRefusedByNameBeforeTheParserStackEnds) {
    // The refusal names the limit, so a client gets this text instead of a failure from the
    // parser's own stack.
    const char* refused = "The statement is nested too deeply: parentheses nest at most 500 deep.";
    // 10000 open parentheses, far past the limit, must still produce exactly this one message.
    std::string sql = "SELECT a FROM t WHERE " + std::string(10000, '(') + "a = 1" + std::string(10000, ')');
    ParseOutcome outcome = ParseText(sql.c_str());
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.messages, refused);
    EXPECT_FALSE(outcome.resultWritten);

    // At the limit and one past it; parentheses that close again do not count.
    auto nestedCondition = [](int depth) {
        // depth parentheses open around a single comparison, then all close.
        return "SELECT a FROM t WHERE " + std::string(depth, '(') + "a = 1" + std::string(depth, ')');
    };
    // Exactly 500 is accepted, and the redundant parentheses vanish from the tree.
    outcome = ParseText(nestedCondition(500).c_str());
    EXPECT_EQ(outcome.code, 0) << outcome.messages;
    EXPECT_EQ(outcome.tree, "SELECT col:a FROM USER.t WHERE col:a = int:1");
    // At 501 the same message is given.
    outcome = ParseText(nestedCondition(501).c_str(), -1, false);
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.messages, refused);
    // Each side opens 401 parentheses, 802 in all, but no more than 401 are open at once. The
    // limit counts depth, not total.
    std::string side = "(" + std::string(400, '(') + "a = 1" + std::string(400, ')') + ")";
    outcome = ParseText(("SELECT a FROM t WHERE " + side + " AND " + side).c_str());
    EXPECT_EQ(outcome.code, 0) << outcome.messages;

    // Nested subqueries in values and IN.
    std::string nested = "SELECT a FROM t WHERE a IN (SELECT b FROM u)";
    // 200 wrappings around a statement that already holds one IN subquery leave 201 parentheses
    // open at the innermost point, within the limit.
    for (int i = 0; i < 200; i++)
        nested = "SELECT a FROM t WHERE a IN (" + nested + ")";
    outcome = ParseText(nested.c_str());
    EXPECT_EQ(outcome.code, 0) << outcome.messages;
}

TEST(Grammar, LongFlatStatementsParse) {
    // Left-recursive lists keep the stack flat however long they grow.
    std::string sql = "SELECT a FROM t WHERE a = 0";
    // 20001 comparisons joined by 20000 ORs.
    for (int i = 0; i < 20000; i++)
        sql += " OR a = " + std::to_string(i);
    ParseOutcome outcome = ParseText(sql.c_str(), -1, false);
    EXPECT_EQ(outcome.code, 0) << outcome.messages;
    // 20001 values, a number followed by 20000 strings.
    std::string values = "INSERT INTO t VALUES (0";
    for (int i = 0; i < 20000; i++)
        values += ", 'v'";
    outcome = ParseText((values + ")").c_str(), -1, false);
    EXPECT_EQ(outcome.code, 0) << outcome.messages;
}

// Every prefix of an accepted statement is a statement the parser rejects (or, where the prefix is
// itself complete, accepts) part-way through building its tree: each must report exactly one message
// and leave nothing allocated, which LeakSanitizer checks when the program ends.
TEST(Grammar, RejectedStatementsFreeWhatTheyBuilt) {
    // Each statement touches many grammar rules, so its prefixes stop the parser part-way through
    // most of them: quoted names, signs, dates, joins, subqueries, references and WITH options.
    const char* statements[] = {
        "SELECT DISTINCT a AS x, t.*, 'q', COUNT(DISTINCT b), VALUELIST(c, ';', 1, 2) FROM s.t x, u 'y' "
        "WHERE (a = 1 OR b NOT LIKE 'x%') AND c IS NOT NULL AND d NOT BETWEEN -1 AND 2 AND e IN (SELECT f "
        "FROM v) "
        "AND g < (SELECT 'k') GROUP BY a, 'b' UNION ALL SELECT 1, 2, 3, 4, 5 FROM w ORDER BY a DESC, 2",
        "SELECT * FROM a x JOIN b y ON (x.k = y.k AND x.l = y.l) LEFT JOIN c USING (m, 'n') NATURAL JOIN d "
        "CROSS JOIN e WHERE x.v = DATE('2015-03-07') AND y.w = CURRENT_DATE",
        "INSERT IGNORE INTO t (a, b, c) VALUES (1, 'x', (SELECT MAX(d) FROM u))",
        "INSERT INTO t (a) SELECT b FROM u WHERE c = 12:30",
        "UPDATE t x SET x.a = 1, x.'b' = CURRENT_TIMESTAMP WHERE a = 2",
        "UPDATE t SET OBJECT (t.c, 'data[base64]=QUJD') WHERE r = 1",
        "DELETE FROM t x WHERE x.a = 1",
        "CREATE TABLE IF NOT EXISTS t (a VARCHAR(10) NOT NULL PRIMARY KEY, b INTEGER DEFAULT 0 NULL, "
        "c VARCHAR REFERENCES u (k) ON UPDATE SET NULL ON DELETE CASCADE, d SERIAL, "
        "FOREIGN KEY (c) REFERENCES u (k) ON DELETE NO ACTION) WITH LOCATION = x, CHARSET = 'y'",
        "ALTER TABLE t ADD COLUMN c VARCHAR DEFAULT 'x'",
        "ALTER TABLE t ALTER COLUMN c SET DEFAULT 5",
        "GRANT ALL PRIVILEGES (a, b) ON t TO u",
        "SET PROPERTY x = 'y'",
        "GET OBJECT = 'k'",
    };
    for (const char* sql : statements) {
        // The whole statement must be accepted first. ParseText runs a second time only to print
        // the messages when it is not.
        ASSERT_EQ(ParseText(sql).code, 0) << sql << ": " << ParseText(sql).messages;
        std::string text(sql);
        // n runs from 0 to size − 1, so every proper prefix is parsed, including the empty one.
        // The full text was parsed above.
        for (size_t n = 0; n < text.size(); n++) {
            ParseOutcome outcome = ParseText(text.c_str(), static_cast<int>(n));
            // A prefix that is itself complete, such as "DELETE FROM t" taken from the DELETE
            // statement, may be accepted. Only rejected prefixes are checked.
            if (outcome.code != 0) {
                EXPECT_EQ(outcome.code, 1) << text.substr(0, n);
                EXPECT_FALSE(outcome.messages.empty()) << text.substr(0, n);
                EXPECT_FALSE(outcome.resultWritten) << text.substr(0, n);
            }
        }
    }
}

TEST(Grammar, RefusingActionsFreeTheirOperands) {
    // Each of these is refused inside an action after operands were built.
    const char* refused[] = {
        "SELECT a, b FROM t UNION SELECT c FROM u",
        "(SELECT a FROM t ORDER BY a) UNION SELECT b FROM u",
        "SELECT a, 'b', 1",
        "SELECT * FROM a NATURAL JOIN b ON a.x = b.x",
        "SELECT * FROM a JOIN b ON a.x = b.x NATURAL JOIN c USING (k)",
        "SELECT * FROM a JOIN b USING (k) JOIN c",
        "SELECT a FROM t WHERE a IN (SELECT b FROM u JOIN v WHERE c = 1 GROUP BY c)",
        "SELECT a FROM t WHERE a IN (SELECT b FROM u JOIN v WHERE c = 1)",
        "SELECT a FROM t WHERE b = DATE('x')",
        "INSERT INTO t (a, b) VALUES (1, DATE('2015-03-07'), 3)",
        "INSERT INTO t (a, b, c) SELECT d FROM u WHERE e = 1",
        "UPDATE t SET OBJECT (c, 'x') WHERE r = 1",
        "CREATE TABLE t (a SERIAL DEFAULT 1, b VARCHAR, c SERIAL NOT NULL)",
        "CREATE TABLE t (a VARCHAR, PRIMARY KEY (b)) WITH LOCATION = x",
        "CREATE TABLE t (a INTEGER PRIMARY KEY DEFAULT 1) WITH LOCATION = x",
        "SELECT a FROM t WHERE a = 99999999999",
    };
    // Only the code and a non-empty message are checked, not the message text. These rows exist to
    // exercise the freeing of operands an action had already built.
    for (const char* sql : refused) {
        ParseOutcome outcome = ParseText(sql);
        EXPECT_EQ(outcome.code, 1) << sql;
        EXPECT_FALSE(outcome.messages.empty()) << sql;
    }
}

} // namespace
