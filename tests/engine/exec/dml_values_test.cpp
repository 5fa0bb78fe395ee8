// Values on their way into storage and into comparisons, in a UTF-8 session: negative numbers wherever a
// number may stand, values longer than their column refused whole (never cut), comparisons with NULL that
// find nothing instead of failing, and a statement that ends in a comment without a line end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dml_support.h"

using namespace dmltest;

namespace {

const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

class ValuesTest : public KernelTest {
protected:
    void SetUp() override {
        setenv("ZDBS_CHARS", "UTF", 1);
        KernelTest::SetUp();
        ASSERT_EQ(Sql("CREATE TABLE V (ID INTEGER, X NUMERIC, S VARCHAR(255), F VARCHAR(5), U VARCHAR)"),
                  SuccessDocument("The table \"V\" was successfully created."));
    }
    void TearDown() override {
        KernelTest::TearDown();
        unsetenv("ZDBS_CHARS");
    }
    // The rows of a SELECT over V, or the Fault's text when it fails.
    std::vector<std::vector<std::string>> Select(const std::string& sql) {
        std::string reply = Sql(sql);
        FaultParts fault = ParseFault(reply);
        if (!fault.text.empty()) return {{"fault: " + fault.text}};
        return Rows(reply);
    }
};

using Table = std::vector<std::vector<std::string>>;

std::string Repeat(const std::string& piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++)
        out += piece;
    return out;
}

TEST_F(ValuesTest, NegativeNumbersAreStoredAndCompared) {
    struct Case {
        const char* sql;
        const char* type; // the row-count reply's statement type
        int count;
    };
    const Case cases[] = {
        {"INSERT INTO V (ID, X) VALUES (-5, -1.5)", "INSERT", 1},
        {"INSERT INTO V (ID, X) VALUES (5, 2.25)", "INSERT", 1},
        {"UPDATE V SET ID = -7 WHERE ID = 5", "UPDATE", 1},
        {"UPDATE V SET X = - 0.5 WHERE ID = -7", "UPDATE", 1},
        {"INSERT INTO V (ID) VALUES (-2147483647)", "INSERT", 1},
        // The smallest integer, although its digits alone are beyond the range.
        {"INSERT INTO V (ID, X) VALUES (-2147483648, -2147483648)", "INSERT", 1},
        {"UPDATE V SET X = -3 WHERE ID = - 2147483648", "UPDATE", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sql(c.sql), RowCountDocument(c.type, "V", c.count)) << c.sql;
    EXPECT_EQ(Select("SELECT ID, X FROM V WHERE ID > -6 ORDER BY ID"), (Table{{"-5", "-1.50"}}));
    EXPECT_EQ(Select("SELECT ID, X FROM V WHERE ID < -6 ORDER BY ID"),
              (Table{{"-2147483648", "-3"}, {"-2147483647", ""}, {"-7", "-0.50"}}));
    EXPECT_EQ(Select("SELECT ID FROM V WHERE ID <= -2147483648"), (Table{{"-2147483648"}}));
    EXPECT_EQ(Select("SELECT -2147483648"), (Table{{"-2147483648"}}));

    // Only a minus that is the number's sign makes a number of 2147483648.
    const char* refused[][2] = {
        {"INSERT INTO V (ID) VALUES (2147483648)", "2147483648"},
        {"SELECT ID FROM V WHERE ID = 2147483648", "2147483648"},
        {"SELECT ID FROM V WHERE ID = +2147483648", "2147483648"},
        {"SELECT ID FROM V WHERE ID = 1-2147483648", "2147483648"},
        {"SELECT ID FROM V WHERE ID = ID - 2147483648", "2147483648"},
        // Where a value is stored it is named with its sign.
        {"INSERT INTO V (ID) VALUES (-2147483649)", "-2147483649"},
        {"SELECT ID FROM V WHERE ID > -2147483649", "2147483649"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(Select(c[0]),
                  (Table{{"fault: Integer constant " + std::string(c[1]) + " is out of range."}}))
            << c[0];
    EXPECT_EQ(Sql("UPDATE V SET ID = -5"), RowCountDocument("UPDATE", "V", 4));
}

TEST_F(ValuesTest, ValuesLongerThanTheirColumnAreRefusedWhole) {
    const std::string u255 = Repeat("\xC3\xBC", 255); // 255 characters, 510 bytes
    const std::string mixed = "a" + Repeat("\xC3\xBC", 200);
    // Stored and read back byte for byte.
    const char* stored[][2] = {
        {"S", u255.c_str()},
        {"S", mixed.c_str()},
        {"F", "abcde"},
        {"F", "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"},
    };
    int id = 0;
    for (const auto& c : stored) {
        std::string sql = "INSERT INTO V (ID, " + std::string(c[0]) + ") VALUES (" + std::to_string(++id) +
                          ", '" + c[1] + "')";
        EXPECT_EQ(Sql(sql), RowCountDocument("INSERT", "V", 1)) << c[0];
        EXPECT_EQ(Select("SELECT " + std::string(c[0]) + " FROM V WHERE ID = " + std::to_string(id)),
                  (Table{{c[1]}}))
            << c[0];
    }

    struct Refused {
        std::string sql;
        const char* column;
        size_t characters;
        int limit;
        const char* source;
    };
    const std::string mib(1 << 20, 'x');
    const Refused refused[] = {
        {"INSERT INTO V (ID, S) VALUES (9, '" + std::string(256, 'a') + "')", "S", 256, 255,
         "SQLFilter::ExecuteInsert"},
        {"INSERT INTO V (ID, S) VALUES (9, '" + std::string(257, 'a') + "')", "S", 257, 255,
         "SQLFilter::ExecuteInsert"},
        {"INSERT INTO V (ID, S) VALUES (9, '" + mib + "')", "S", mib.size(), 255, "SQLFilter::ExecuteInsert"},
        {"INSERT INTO V (ID, S) VALUES (9, '" + u255 + "\xC3\xBC')", "S", 256, 255,
         "SQLFilter::ExecuteInsert"},
        {"INSERT INTO V (ID, F) VALUES (9, 'abcdefghi')", "F", 9, 5, "SQLFilter::ExecuteInsert"},
        {"INSERT INTO V (ID, U) VALUES (9, '" + std::string(256, 'a') + "')", "U", 256, 255,
         "SQLFilter::ExecuteInsert"},
        {"INSERT INTO V (ID, X) VALUES (9, 1e40)", "X", 44, 30, "SQLFilter::ExecuteInsert"},
        {"INSERT INTO V (ID, F) SELECT ID, S FROM V WHERE ID = 1", "F", 255, 5, "SQLFilter::ExecuteInsert"},
        {"UPDATE V SET F = 'abcdef' WHERE ID = 3", "F", 6, 5, "SQLFilter::ExecuteUpdate"},
        {"UPDATE V SET S = '" + mib + "'", "S", mib.size(), 255, "SQLFilter::ExecuteUpdate"},
        // A default is stored into records too: the table is not created.
        {"CREATE TABLE W (A VARCHAR(3) DEFAULT 'abcd')", "A", 4, 3, "ZSQLFilter::CreateField"},
    };
    for (const Refused& c : refused) {
        int status = 0;
        std::string reply = Sql(c.sql, &status);
        std::string text = "Value too long for column \"" + std::string(c.column) +
                           "\": " + std::to_string(c.characters) + " characters, at most " +
                           std::to_string(c.limit) + " allowed.";
        EXPECT_EQ(reply, FaultDocument(ZDB_E_TOO_LONG, c.source, "execution", text)) << c.sql.substr(0, 60);
        EXPECT_EQ(status, ZDB_E_TOO_LONG) << c.sql.substr(0, 60);
    }
    // Nothing of the refused statements was stored.
    EXPECT_EQ(
        Select("SELECT ID, F FROM V ORDER BY ID"),
        (Table{{"1", ""}, {"2", ""}, {"3", "abcde"}, {"4", "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"}}));
    EXPECT_EQ(Select("SELECT S FROM V WHERE ID = 1"), (Table{{u255}}));
    EXPECT_EQ(Select("SELECT A FROM W"), (Table{{"fault: Table \"W\" does not exist."}}));
}

TEST_F(ValuesTest, ComparisonsWithNullFindNothing) {
    ASSERT_EQ(Sql("INSERT INTO V (ID, U) VALUES (1, 'x')"), RowCountDocument("INSERT", "V", 1));
    ASSERT_EQ(Sql("INSERT INTO V (ID, U) VALUES (2, '')"), RowCountDocument("INSERT", "V", 1));
    ASSERT_EQ(Sql("INSERT INTO V (ID, U) VALUES (3, NULL)"), RowCountDocument("INSERT", "V", 1));
    for (const char* op : {"=", "<>", "<", ">", "<=", ">="}) {
        for (const char* value : {"NULL", "''"}) {
            for (const std::string& condition :
                 {std::string("U ") + op + " " + value, std::string(value) + " " + op + " U",
                  "NOT (U " + std::string(op) + " " + value + ")", std::string("ID ") + op + " " + value}) {
                EXPECT_EQ(Select("SELECT ID FROM V WHERE " + condition), Table{}) << condition;
            }
        }
    }
    EXPECT_EQ(Select("SELECT ID FROM V WHERE U BETWEEN NULL AND 'z'"), Table{});
    EXPECT_EQ(Select("SELECT ID FROM V WHERE U LIKE NULL"), Table{});
    EXPECT_EQ(Select("SELECT ID FROM V WHERE U LIKE ''"), Table{});
    EXPECT_EQ(Select("SELECT ID FROM V WHERE U NOT LIKE NULL"), Table{});
    EXPECT_EQ(Select("SELECT ID FROM V WHERE U = NULL OR ID = 1"), (Table{{"1"}}));
    // IS NULL finds the NULLs ('' is stored as NULL).
    EXPECT_EQ(Select("SELECT ID FROM V WHERE U IS NULL ORDER BY ID"), (Table{{"2"}, {"3"}}));
    EXPECT_EQ(Sql("UPDATE V SET ID = 9 WHERE U = NULL"), RowCountDocument("UPDATE", "V", 0));
    EXPECT_EQ(Sql("DELETE FROM V WHERE U <> ''"), RowCountDocument("DELETE", "V", 0));
    EXPECT_EQ(Select("SELECT COUNT(*) FROM V"), (Table{{"3"}}));
}

TEST_F(ValuesTest, ACommentRunsToTheEndOfTheText) {
    ASSERT_EQ(Sql("INSERT INTO V (ID) VALUES (1) -- no line end follows"),
              RowCountDocument("INSERT", "V", 1));
    const char* selects[] = {
        "SELECT ID FROM V --",
        "SELECT ID FROM V -- why? it's the end",
        "SELECT ID FROM V -- one\n-- two",
        "SELECT ID FROM V\r\n-- one\r\n--",
        "SELECT ID FROM V WHERE ID = 1--",
    };
    for (const char* sql : selects)
        EXPECT_EQ(Select(sql), (Table{{"1"}})) << sql;
}

// Every value on its way into a column meets the same rules, whether written in the statement, quoted,
// read by a subselect or copied from a column: one row per rule that a path once missed.
TEST_F(ValuesTest, EveryPathIntoAColumnKeepsTheSameRules) {
    // The rows of a SELECT; "count n" for a change; "fault code: text" for a Fault.
    auto answer = [&](const std::string& sql) {
        const std::string reply = Sql(sql);
        const FaultParts fault = ParseFault(reply);
        if (!fault.text.empty()) return Table{{"fault " + fault.code + ": " + fault.text}};
        if (reply.find("columnLabel=\"Row Count\"") != std::string::npos)
            return Table{{"count " + Rows(reply)[0][0]}};
        return Rows(reply);
    };
    const std::string outOfRange =
        "fault 22003: Value 12345678901 for column \"N\" is out of range: an INTEGER holds -2147483648 to "
        "2147483647.";
    const std::string nullForK = "fault 714: NULL cannot be stored in the NOT NULL column \"K\".";
    const std::string notUtf8 = "fault 0: Value for column \"%s\" is not text of the home's character set, "
                                "UTF-8: byte %s starts no character.";
    auto notUtf8At = [&](const char* column, const char* byte) {
        std::string text = notUtf8;
        text.replace(text.find("%s"), 2, column);
        text.replace(text.find("%s"), 2, byte);
        return text;
    };
    struct Case {
        std::string sql;
        Table answer;
    };
    const Case cases[] = {
        {"CREATE TABLE W (ID INTEGER, N INTEGER, A NUMERIC(9,2), BIG NUMERIC, T VARCHAR(20), L LONG VARCHAR, "
         "CODE VARCHAR(5), CITY VARCHAR(10), K INTEGER DEFAULT 7 NOT NULL)",
         {}},
        {"INSERT INTO W (ID, BIG, CODE, CITY, K) VALUES (1, 12345678901, 'x', 'old', 1)", {{"count 1"}}},
        // An integer beyond 32 bits for an INTEGER column, read by a subselect or quoted, is refused as
        // the number itself is.
        {"UPDATE W SET N = (SELECT BIG FROM W WHERE ID = 1)", {{outOfRange}}},
        {"INSERT INTO W (ID, N, K) SELECT 2, BIG, 1 FROM W WHERE ID = 1", {{outOfRange}}},
        {"INSERT INTO W (ID, N, K) VALUES (2, '12345678901', 1)", {{outOfRange}}},
        {"INSERT INTO W (ID, N, K) VALUES (2, 12345678901, 1)",
         {{"fault 22003: Integer constant 12345678901 is out of range."}}},
        {"SELECT COUNT(*), SUM(N) FROM W", {{"1", ""}}},
        // An explicit NULL for a NOT NULL column is refused, DEFAULT or not; a column left out takes the
        // DEFAULT.
        {"INSERT INTO W (ID, K) VALUES (3, NULL)", {{nullForK}}},
        {"INSERT INTO W (ID, K) SELECT 3, N FROM W WHERE ID = 1", {{nullForK}}},
        {"INSERT IGNORE INTO W (ID, K) VALUES (3, NULL)", {{"count 0"}}},
        {"INSERT INTO W (ID) VALUES (3)", {{"count 1"}}},
        {"SELECT ID, K FROM W ORDER BY ID", {{"1", "1"}, {"3", "7"}}},
        // A double-quoted name of a column as a SET value is that column, as in the WHERE: each record's
        // own value, read before any assignment changes it; a name of no column stays a text.
        {"UPDATE W SET CITY = \"CODE\" WHERE \"CODE\" = 'x'", {{"count 1"}}},
        {"SELECT CITY FROM W WHERE ID = 1", {{"x"}}},
        {"UPDATE W SET CITY = 'y' WHERE ID = 1", {{"count 1"}}},
        {"UPDATE W SET CODE = \"CITY\", CITY = \"CODE\" WHERE ID = 1", {{"count 1"}}},
        {"SELECT CODE, CITY FROM W WHERE ID = 1", {{"y", "x"}}},
        {"UPDATE W SET CITY = \"N\", T = \"nocolumn\" WHERE ID = 1", {{"count 1"}}},
        {"SELECT CITY, T FROM W WHERE ID = 1", {{"", "nocolumn"}}},
        // Bytes that are no text of the home's character set are refused on every path.
        {"INSERT INTO W (ID, K, T) VALUES (4, 1, #X'FF')", {{notUtf8At("T", "1 (0xFF)")}}},
        {"UPDATE W SET T = #X'61FF' WHERE ID = 1", {{notUtf8At("T", "2 (0xFF)")}}},
        {"UPDATE W SET L = #X'C3' WHERE ID = 1", {{notUtf8At("L", "1 (0xC3)")}}},
        {"INSERT INTO W (ID, K, T) VALUES (4, 1, #X'C3A9')", {{"count 1"}}},
        {"SELECT T FROM W WHERE ID = 4", {{"\xC3\xA9"}}},
        // A quoted number is that number for a numeric column, in INSERT as in UPDATE; a quoted text that
        // is no number is refused.
        {"INSERT INTO W (ID, K, A) VALUES (5, 1, '12.50')", {{"count 1"}}},
        {"UPDATE W SET A = '12.50' WHERE ID = 1", {{"count 1"}}},
        {"INSERT INTO W (ID, K, N) VALUES (6, 1, ' -42 ')", {{"count 1"}}},
        {"SELECT ID, A, N FROM W WHERE ID = 1 OR ID >= 5 ORDER BY ID",
         {{"1", "12.50", ""}, {"5", "12.50", ""}, {"6", "", "-42"}}},
        {"INSERT INTO W (ID, K, A) VALUES (7, 1, '12,50')",
         {{"fault 0: Value for column #3 \"A\" must be a numeric constant."}}},
        {"INSERT INTO W (ID, K, N) VALUES (7, 1, '4.5')",
         {{"fault 0: Value for column #3 \"N\" must be an integer constant."}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer(c.sql), c.answer) << c.sql;
}

} // namespace
