// SELECT through execsql over the fixture bases: the reply byte for byte, the SEL orders the kernel
// receives, blocks of rows and their statuses, value formatting, DISTINCT, selects without tables and the
// faults of execution.
#include "select_support.h"

namespace {

using stest::Exec;
using stest::Reply;

// Registering at namespace scope adds the environment during static initialization, so gtest has
// it before any test of this file starts.
const ::testing::Environment* const kCleanup = ::testing::AddGlobalTestEnvironment(new vtest::LogDirCleanup);

// Bases of these tests beside the fixtures: MI holds a field of several items; D and D2 values that
// differ only in a blank, and D3 values that differ only in case; U a text field whose values travel
// base64-coded.
constexpr const char kFixture[] = R"(base MI
field K INTEGER
field TAGS PHRASE
record 1
K: 1
TAGS: a
TAGS: b
TAGS: x<y

base D
field V PHRASE
record
V: a b
record
V: ab
record
V: c

base D2
field V PHRASE
record
V: a b
record
V: c
record
V: ab

base D3
field V PHRASE
record
V: Ab
record
V: aB
record
V: c

base U
field K INTEGER
field NOTE TEXT utf8
record 1
K: 1
NOTE: Hi
)";

// Fixture over vtest::KernelTest that adds the bases of kFixture beside the shared fixture bases
// (T1, BOOKS, AUTHORS, P1) for every test.
class Select : public vtest::KernelTest {
protected:
    void SetUp() override {
        // The base SetUp must run first: the fixture text is loaded into the kernel it prepares,
        // and a failed load stops the test through the ASSERT.
        vtest::KernelTest::SetUp();
        ASSERT_EQ(zk_load_fixture_text(kFixture), ZDB_DONE) << zk_last_error();
        UpdateRCS("ZARNSQL_LOG", "0");
    }
};

TEST_F(Select, WorkedExampleByteForByte) {
    // The first argument governs large texts and the second large binaries, as
    // LargeValuesByTheSessionSettings shows: with "0" and "1", NOTES comes back as a fetchKey
    // attribute and PHOTO inline with encoding="base64".
    stest::Settings("0", "1");
    Reply r = Exec("SELECT ID, NAME, NOTES, PHOTO FROM T1");
    EXPECT_EQ(r.status, 1);
    // The expected reply pins the CRLF line ends, the column metadata, the escaping of & as &amp;
    // inside <P>, and a NULL cell written as null="true" with no datasize.
    EXPECT_EQ(
        r.xml,
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
        "<ResultSet>\r\n"
        "<ResultSetMetaData statementType=\"SELECT\" columnCount=\"4\" rowCount=\"2\">\r\n"
        "<ColumnMetaData ID=\"1\" tableName=\"T1\" columnName=\"ID\" columnType=\"INTEGER\" maxLength=\"4\" "
        "isNullable=\"false\" isSerial=\"false\" isPrimaryKey=\"false\" isUnique=\"false\"/>\r\n"
        "<ColumnMetaData ID=\"2\" tableName=\"T1\" columnName=\"NAME\" columnType=\"VARCHAR\" "
        "maxLength=\"255\" isNullable=\"true\" isSerial=\"false\" isPrimaryKey=\"false\" "
        "isUnique=\"false\"/>\r\n"
        "<ColumnMetaData ID=\"3\" tableName=\"T1\" columnName=\"NOTES\" columnType=\"LONG VARCHAR\" "
        "maxLength=\"2147483647\" isNullable=\"true\" isSerial=\"false\" isPrimaryKey=\"false\" "
        "isUnique=\"false\"/>\r\n"
        "<ColumnMetaData ID=\"4\" tableName=\"T1\" columnName=\"PHOTO\" columnType=\"LONG VARBINARY\" "
        "maxLength=\"2147483647\" isNullable=\"true\" isSerial=\"false\" isPrimaryKey=\"false\" "
        "isUnique=\"false\"/>\r\n"
        "</ResultSetMetaData>\r\n"
        "<ResultSetData>\r\n"
        "<Row rowNumber=\"1\" recordNumber=\"0\" partNumber=\"0\">\r\n"
        "<Column ID=\"1\" datasize=\"8\"><P>7</P></Column>\r\n"
        "<Column ID=\"2\" datasize=\"19\"><P>Ann &amp; Bo</P></Column>\r\n"
        "<Column ID=\"3\" datasize=\"11\" fetchKey=\"5431-12-0-3\"/>\r\n"
        "<Column ID=\"4\" datasize=\"4\" encoding=\"base64\">YWJj</Column>\r\n"
        "</Row>\r\n"
        "<Row rowNumber=\"2\" recordNumber=\"0\" partNumber=\"0\">\r\n"
        "<Column ID=\"1\" datasize=\"8\"><P>8</P></Column>\r\n"
        "<Column ID=\"2\" null=\"true\" />\r\n"
        "<Column ID=\"3\" datasize=\"11\" fetchKey=\"5431-13-0-3\"/>\r\n"
        "<Column ID=\"4\" null=\"true\" />\r\n"
        "</Row>\r\n"
        "</ResultSetData>\r\n"
        "</ResultSet>");
    // A kernel older than 340 takes the orders through its order record: the same reply.
    UpdateRCS("ZDBS_VERSION", "3.3-9");
    // The same statement again with the version setting changed, so the reply must not depend on
    // which route the orders take to the kernel.
    Reply old = Exec("SELECT ID, NAME, NOTES, PHOTO FROM T1");
    // Cleared right after the call and before the checks, so nothing after this test step sees the
    // changed version.
    UpdateRCS("ZDBS_VERSION", nullptr);
    EXPECT_EQ(old.status, 1);
    EXPECT_EQ(old.xml, r.xml);
}

// One SQL statement and the exact SEL order the kernel must receive for it, spaces included.
struct OrderCase {
    const char* sql;
    const char* order;
};

TEST_F(Select, SearchOrders) {
    // The cases fix the translation rules: field items get a ".0" suffix, R becomes the record
    // item BOOKS.0, ORDER BY positions are resolved to names, literals are escaped with
    // backslashes, LIKE '_' and '%' become '!' and '$', IS NULL becomes ="", NOT is prefixed by
    // (field=$), and BETWEEN becomes TO.
    const OrderCase cases[] = {
        {"SELECT TITLE FROM BOOKS WHERE YEAR > 1990",
         "SELECT  FROM(BOOKS) FIELD(BOOKS.TITLE.0)  WHERE(BOOKS.YEAR>1990)"},
        {"SELECT B.TITLE, A.NAME FROM BOOKS B, AUTHORS A WHERE B.AUTHOR = A.ID AND B.YEAR > 1990 ORDER BY "
         "B.TITLE DESC",
         "SELECT  FROM(BOOKS B,AUTHORS A) FIELD(B.TITLE.0,A.NAME.0)  INNER(B.AUTHOR=A.ID)  "
         "WHERE(B.YEAR>1990) "
         "SORT(B.TITLE DESC)"},
        {"SELECT B.TITLE, A.NAME FROM BOOKS B LEFT JOIN AUTHORS A ON B.AUTHOR = A.ID",
         "SELECT  FROM(BOOKS B,AUTHORS A) FIELD(B.TITLE.0,A.NAME.0)  LEFT(B.AUTHOR=A.ID) "},
        {"SELECT B.TITLE, A.NAME FROM BOOKS B RIGHT JOIN AUTHORS A ON B.AUTHOR = A.ID",
         "SELECT  FROM(BOOKS B,AUTHORS A) FIELD(B.TITLE.0,A.NAME.0)  RIGHT(B.AUTHOR=A.ID) "},
        {"SELECT AUTHOR, COUNT(*) FROM BOOKS GROUP BY AUTHOR",
         "SELECT  FROM(BOOKS) FIELD(BOOKS.AUTHOR.0,COUNT(*))  GROUP(BOOKS.AUTHOR)"},
        {"SELECT DISTINCT AUTHOR FROM BOOKS", "SELECT  DISTINCT FROM(BOOKS) FIELD(BOOKS.AUTHOR.0) "},
        {"SELECT COUNT(DISTINCT AUTHOR), MAX(PRICE), MIN(YEAR), SUM(PRICE), AVG(YEAR) FROM BOOKS",
         "SELECT  FROM(BOOKS) FIELD(COUNT(DISTINCT "
         "BOOKS.AUTHOR),MAX(BOOKS.PRICE),MIN(BOOKS.YEAR),SUM(BOOKS.PRICE),"
         "AVG(BOOKS.YEAR)) "},
        {"SELECT R, TITLE FROM BOOKS WHERE R < 3",
         "SELECT  FROM(BOOKS) FIELD(BOOKS.0,BOOKS.TITLE.0)  WHERE(BOOKS.R<3)"},
        {"SELECT TITLE, YEAR FROM BOOKS ORDER BY 2 DESC, 1",
         "SELECT  FROM(BOOKS) FIELD(BOOKS.TITLE.0,BOOKS.YEAR.0)  SORT(BOOKS.YEAR DESC,BOOKS.TITLE)"},
        {"SELECT X.TITLE FROM BOOKS X WHERE X.YEAR = 1957",
         "SELECT  FROM(BOOKS X) FIELD(X.TITLE.0)  WHERE(X.YEAR=1957)"},
        {"SELECT TAGS[2], VALUELIST(TAGS, ', ', 2, 3), VALUELIST(TAGS, ', ', 2) FROM MI",
         "SELECT  FROM(MI) FIELD(MI.TAGS.2,MI.TAGS.4,MI.TAGS.2) "},
        {"SELECT * FROM T1", "SELECT  FROM(T1) FIELD(T1.ID,T1.NAME,T1.NOTES,T1.PHOTO) "},
        {"SELECT 'a\"b', ID FROM T1", "SELECT  FROM(T1) FIELD(\"a\\\"b\",T1.ID.0) "},
        {"SELECT ID FROM T1 WHERE NAME = 'x) OR (T1.R=FROM 1'",
         "SELECT  FROM(T1) FIELD(T1.ID.0)  WHERE(T1.NAME=x\\)\\ OR\\ \\(T1.R\\=FROM\\ 1)"},
        {"SELECT ID FROM T1 WHERE NOT (ID > 7)",
         "SELECT  FROM(T1) FIELD(T1.ID.0)  WHERE((T1.ID=$) NOT (T1.ID>7))"},
        {"SELECT ID FROM T1 WHERE NAME IS NULL", "SELECT  FROM(T1) FIELD(T1.ID.0)  WHERE(T1.NAME=\"\")"},
        {"SELECT ID FROM BOOKS WHERE TITLE LIKE 'Book 0_ by %'",
         "SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0)  WHERE(BOOKS.TITLE=Book\\ 0!\\ by\\ $)"},
        {"SELECT ID FROM BOOKS WHERE YEAR BETWEEN 1990 AND 1999 OR ID = 1",
         "SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0)  WHERE((BOOKS.YEAR=1990 TO 1999) OR (BOOKS.ID=1))"},
    };
    for (const OrderCase& c : cases) {
        stest::Trace();
        // A block size of -1 with the default block returns every row in one block (the Blocks
        // cases show 65 rows at once), so no later block adds orders.
        Reply r = Exec(c.sql, -1);
        EXPECT_EQ(r.status, 1) << c.sql << "\n" << r.xml;
        // Tracing is switched on anew for each case, and exactly one SELECT order may be recorded
        // for it.
        std::vector<std::string> orders = stest::OrdersStarting("SELECT");
        ASSERT_EQ(orders.size(), 1u) << c.sql;
        EXPECT_EQ(orders[0], c.order) << c.sql;
    }
}

TEST_F(Select, SubselectRunsFirstAndIsReferencedBySetNumber) {
    stest::Trace();
    Reply r = Exec(
        "SELECT TITLE FROM BOOKS WHERE AUTHOR IN (SELECT ID FROM AUTHORS WHERE NAME = 'Eco') AND ID < 20");
    ASSERT_EQ(r.status, 1) << r.xml;
    std::vector<std::string> orders = stest::OrdersStarting("SELECT");
    ASSERT_EQ(orders.size(), 2u);
    // The subselect's order comes first and is marked SUBSELECT.
    EXPECT_EQ(orders[0], "SELECT SUBSELECT FROM(AUTHORS) FIELD(AUTHORS.ID.0)  WHERE(AUTHORS.NAME=Eco)");
    std::string where = vtest::Between(orders[1], "WHERE(", ")) ");
    // rfind at position 0 checks for a prefix. With the check on ".ID) AND (BOOKS.ID<20))" below,
    // only the two ends of the outer condition are fixed, not the set number that refers to the
    // subselect's result.
    EXPECT_EQ(orders[1].rfind("SELECT  FROM(BOOKS) FIELD(BOOKS.TITLE.0)  WHERE((BOOKS.AUTHOR=", 0), 0u)
        << orders[1];
    EXPECT_NE(orders[1].find(".ID) AND (BOOKS.ID<20))"), std::string::npos) << orders[1];
    auto rows = stest::Values(r.xml);
    // Three of Eco's books have an ID below 20: 5, 10 and 15.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "Book 05 by Eco");
    EXPECT_EQ(rows[1][0], "Book 10 by Eco");
    EXPECT_EQ(rows[2][0], "Book 15 by Eco");
}

TEST_F(Select, JoinedRows) {
    Reply r =
        Exec("SELECT B.TITLE, A.NAME, A.BORN FROM BOOKS B, AUTHORS A WHERE B.AUTHOR = A.ID AND B.ID <= 2");
    ASSERT_EQ(r.status, 1) << r.xml;
    auto rows = stest::Values(r.xml);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Book 01 by Austen", "Austen", "1775-12-16"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Book 02 by Borges", "Borges", "1899-08-24"}));
    EXPECT_EQ(stest::Attribute(r.xml, "rowCount"), "2");
}

TEST_F(Select, AConditionNegatedAsAWholeIsKept) {
    // The whole negated OR needs YEAR <= 1960 and ID <= 5 together. Only book 1 meets both, so a
    // NOT applied to just one operand would give other rows.
    auto rows = stest::Values(Exec("SELECT ID FROM BOOKS WHERE NOT (YEAR > 1960 OR ID > 5)").xml);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "1");
}

TEST_F(Select, AnInjectedValueMatchesOnlyItself) {
    // Each value carries order syntax (parentheses, OR, FROM, '=', '$', a dotted field name). It
    // must be searched as a plain text, so none matches a row and rowCount stays 0.
    for (const char* value : {"x) OR (T1.R=FROM 1", "Ann & Bo) OR (T1.ID=8", "FROM 1", "$", "13.ID"}) {
        Reply r = Exec(std::string("SELECT ID FROM T1 WHERE NAME = '") + value + "'");
        EXPECT_EQ(r.status, 1) << value << "\n" << r.xml;
        EXPECT_EQ(stest::Attribute(r.xml, "rowCount"), "0") << value;
        EXPECT_TRUE(stest::Rows(r.xml).empty()) << value;
    }
    // The genuine name still matches its one row, so escaping does not keep a real value from
    // being found.
    EXPECT_EQ(stest::Rows(Exec("SELECT ID FROM T1 WHERE NAME = 'Ann & Bo'").xml).size(), 1u);
}

// status is 3 when rows follow the block and 1 when it is the last; firstRow 0 means the block
// lies past the end.
struct BlockCase {
    const char* sql;
    int blockSize;
    int block;
    int status;
    int firstRow; // 0: no rows
    int lastRow;
};

TEST_F(Select, Blocks) {
    // With 65 books and size 20: block 3 gives 41–60 with status 3, block 4 gives 61–65 with
    // status 1, and block 5 is empty. Size 0 and block 0 act as 20 and 1. Size -1 gives all rows
    // only for blocks 0 and 1. Huge sizes and blocks give an empty last block rather than a
    // failure.
    const BlockCase cases[] = {
        {"SELECT ID FROM BOOKS", 20, 3, 3, 41, 60},
        {"SELECT ID FROM BOOKS", 20, 4, 1, 61, 65},
        {"SELECT ID FROM BOOKS", 20, 5, 1, 0, 0},
        {"SELECT ID FROM BOOKS", -1, 1, 1, 1, 65},
        {"SELECT ID FROM BOOKS", -1, 2, 3, 21, 40},
        {"SELECT ID FROM BOOKS", -1, 0, 1, 1, 65},
        {"SELECT ID FROM BOOKS", 0, 1, 3, 1, 20},
        {"SELECT ID FROM BOOKS", 20, 0, 3, 1, 20},
        {"SELECT ID FROM BOOKS", 65, 1, 1, 1, 65},
        {"SELECT ID FROM BOOKS", 64, 1, 3, 1, 64},
        {"SELECT ID FROM T1", 1, 1, 3, 1, 1},
        {"SELECT ID FROM T1", 1, 2, 1, 2, 2},
        {"SELECT ID FROM T1", 1, 3, 1, 0, 0},
        {"SELECT ID FROM T1", 2147483647, 2147483647, 1, 0, 0},
        {"SELECT ID FROM T1", 1073741824, 3, 1, 0, 0},
        {"SELECT ID FROM T1", -7, 1, 1, 1, 2},
        {"SELECT 'x'", 1, 1, 1, 1, 1},
        {"SELECT 'x'", 1, 2, 1, 0, 0},
    };
    for (const BlockCase& c : cases) {
        std::string what =
            std::string(c.sql) + " size " + std::to_string(c.blockSize) + " block " + std::to_string(c.block);
        Reply r = Exec(c.sql, c.blockSize, c.block);
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.xml;
        std::vector<std::string> numbers = stest::All(r.xml, "<Row rowNumber=\"", "\"");
        // The metadata is sent even for a block with no rows.
        EXPECT_NE(r.xml.find("<ResultSetMetaData"), std::string::npos) << what;
        if (c.firstRow == 0) {
            EXPECT_TRUE(numbers.empty()) << what;
            // An empty block still closes with an empty ResultSetData element right before the end
            // of the result set.
            EXPECT_NE(r.xml.find("<ResultSetData>\r\n</ResultSetData>\r\n</ResultSet>"), std::string::npos)
                << what;
            continue;
        }
        // Row numbers run without gaps, so their count is lastRow - firstRow + 1 (e.g. 61 to 65
        // gives 5).
        ASSERT_EQ(numbers.size(), static_cast<size_t>(c.lastRow - c.firstRow + 1)) << what;
        EXPECT_EQ(numbers.front(), std::to_string(c.firstRow)) << what;
        EXPECT_EQ(numbers.back(), std::to_string(c.lastRow)) << what;
    }
    // The records of BOOKS come in record order, so block 3 holds the books 41 to 60.
    auto rows = stest::Values(Exec("SELECT ID FROM BOOKS", 20, 3).xml);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows.front()[0], "41");
    EXPECT_EQ(rows.back()[0], "60");
}

// A sorted select under a condition, block by block: its rows, row count and statuses are those of the
// sorted rows without the condition that meet it, whether the condition holds for every row, for none or
// for some, with NULLs in the sort key.
TEST_F(Select, SortedBlocksUnderAConditionAreTheSortedRowsThatMeetIt) {
    // SK has 50 records. NAME is missing for every seventh (7, 14, … 49) and otherwise is
    // n((i*13)%20), e.g. i=2 gives n6. YEAR is 1950 + i%10, e.g. i=23 gives 1953.
    std::string fixture = "base SK\nfield ID INTEGER\nfield NAME PHRASE\nfield YEAR INTEGER\n";
    for (int i = 1; i <= 50; ++i) {
        fixture += "record\nID: " + std::to_string(i) + "\n";
        if (i % 7 != 0) fixture += "NAME: n" + std::to_string((i * 13) % 20) + "\n";
        fixture += "YEAR: " + std::to_string(1950 + i % 10) + "\n";
    }
    ASSERT_EQ(zk_load_fixture_text(fixture.c_str()), ZDB_DONE) << zk_last_error();
    // Each WHERE text is paired with a predicate on (ID, YEAR) that gives the same choice. The
    // first three keep every row, the next two none, and the last three some.
    const struct {
        const char* where;
        bool (*keep)(int id, int year);
    } conditions[] = {
        {"YEAR >= 1950", [](int, int) { return true; }},
        {"YEAR BETWEEN 1900 AND 2000", [](int, int) { return true; }},
        {"YEAR > 1900 OR ID < 3", [](int, int) { return true; }},
        {"YEAR > 2000", [](int, int) { return false; }},
        {"YEAR < 1900 AND ID > 3", [](int, int) { return false; }},
        {"YEAR >= 1955", [](int, int year) { return year >= 1955; }},
        {"YEAR = 1952 OR ID < 10", [](int id, int year) { return year == 1952 || id < 10; }},
        {"NOT (YEAR = 1953)", [](int, int year) { return year != 1953; }},
    };
    for (const char* order : {"ORDER BY NAME", "ORDER BY NAME DESC, ID", "ORDER BY YEAR DESC"}) {
        // The unconditioned sorted result, all 50 rows in one block, is the reference. It fixes
        // the order of ties and NULL names to the kernel's own.
        const auto all = stest::Values(Exec(std::string("SELECT ID, YEAR FROM SK ") + order, -1, 1).xml);
        ASSERT_EQ(all.size(), 50u) << order;
        for (const auto& c : conditions) {
            const std::string sql = std::string("SELECT ID, YEAR FROM SK WHERE ") + c.where + " " + order;
            std::vector<std::vector<std::string>> expected;
            // Filtering the reference keeps its order, so the expected rows are exactly the sorted
            // rows that meet the condition.
            for (const auto& row : all)
                if (c.keep(std::stoi(row[0]), std::stoi(row[1]))) expected.push_back(row);
            // One block more than the rows fill is always checked, e.g. 50 rows give blocks 1 to 4
            // with block 4 empty.
            for (size_t block = 1; block <= expected.size() / 20 + 2; ++block) {
                const std::string what = sql + " block " + std::to_string(block);
                Reply r = Exec(sql, 20, static_cast<int>(block));
                // Both bounds are clamped to the row count: for 50 rows, block 3 spans 40 to 50
                // and block 4 spans 50 to 50, an empty slice.
                const size_t first = std::min(expected.size(), (block - 1) * 20);
                const size_t end = std::min(expected.size(), block * 20);
                EXPECT_EQ(stest::Values(r.xml), std::vector<std::vector<std::string>>(
                                                    expected.begin() + static_cast<ptrdiff_t>(first),
                                                    expected.begin() + static_cast<ptrdiff_t>(end)))
                    << what;
                // rowCount is the count of the whole result, not of the block.
                EXPECT_EQ(stest::Attribute(r.xml, "rowCount"), std::to_string(expected.size())) << what;
                // Status 3 while rows remain after this block, else 1; e.g. with 50 rows, block 2
                // ends at 40 and gives 3.
                EXPECT_EQ(r.status, end < expected.size() ? 3 : 1) << what;
            }
        }
    }
}

TEST_F(Select, AnEmptyResult) {
    Reply r = Exec("SELECT ID FROM T1 WHERE ID = 99");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(stest::Attribute(r.xml, "rowCount"), "0");
    // An empty result has status 1, rowCount 0, and an empty data element directly after the
    // metadata.
    EXPECT_NE(r.xml.find("</ResultSetMetaData>\r\n<ResultSetData>\r\n</ResultSetData>\r\n</ResultSet>"),
              std::string::npos);
}

// The cells of the first row as stest::Rows returns them, <P> markup and escaping included.
struct ValueCase {
    const char* sql;
    std::vector<std::string> cells;
};

TEST_F(Select, ValueFormatting) {
    const ValueCase cases[] = {
        {"SELECT TAGS, TAGS[2], TAGS[5] FROM MI", {"<P>a</P><P>b</P><P>x&lt;y</P>", "<P>b</P>", "<P></P>"}},
        {"SELECT VALUELIST(TAGS, ', '), VALUELIST(TAGS, ', ', 2), VALUELIST(TAGS, ', ', 2, 3) FROM MI",
         {"<P>a, b, x&lt;y</P>", "<P>a, b</P>", "<P>b, x&lt;y</P>"}},
        {"SELECT VALUELIST(TAGS, ' & ') FROM MI", {"<P>a &amp; b &amp; x&lt;y</P>"}},
        {"SELECT * FROM MI", {"<P>1</P>", "<P>a</P><P>b</P><P>x&lt;y</P>"}},
        {"SELECT (SELECT TAGS FROM MI WHERE K = 1)", {"a"}},
        {"SELECT ID, (SELECT COUNT(*) FROM BOOKS), (SELECT TAGS FROM MI WHERE K = 1) FROM T1 WHERE ID = 7",
         {"<P>7</P>", "65", "a"}},
        {"SELECT COUNT(*), MAX(ID) FROM BOOKS", {"65", "65"}},
        {"SELECT 'a<b', ID FROM T1 WHERE ID = 7", {"a&lt;b", "<P>7</P>"}},
        {"SELECT 1, 'a<b'", {"1", "a&lt;b"}},
        {"SELECT ID, CHAPTER FROM P1 WHERE ID = 2", {"<P>2</P>", "NULL"}},
        {"SELECT COUNT(1) FROM BOOKS", {"65"}},
        {"SELECT NULL, ID, NULL AS N FROM T1 WHERE ID = 7", {"NULL", "<P>7</P>", "NULL"}},
        {"SELECT NULL, 'x', NULL", {"NULL", "x", "NULL"}},
        {"SELECT 'R', NULL UNION ALL SELECT 'S', NULL", {"R", "NULL"}},
    };
    // Only the first row is compared; the ASSERT keeps an empty reply from being indexed.
    for (const ValueCase& c : cases) {
        Reply r = Exec(c.sql);
        EXPECT_EQ(r.status, 1) << c.sql << "\n" << r.xml;
        auto rows = stest::Rows(r.xml);
        ASSERT_FALSE(rows.empty()) << c.sql << "\n" << r.xml;
        EXPECT_EQ(rows[0], c.cells) << c.sql;
    }
}

// A NULL select item is the null constant: a nullable VARCHAR column named by its alias (or by its
// position), every cell SQL NULL; a string literal next to it stays a text.
TEST_F(Select, NullSelectItemIsANullColumn) {
    Reply r = Exec("SELECT NULL, NULL AS NOTHING, '' AS EMPTY FROM T1 WHERE ID = 7");
    ASSERT_EQ(r.status, 1) << r.xml;
    // The unaliased NULL is labelled by its position (COLUMN001). Only the NULL items are
    // nullable; the empty literal gives an empty cell, not NULL.
    EXPECT_EQ(stest::Rows(r.xml), (std::vector<std::vector<std::string>>{{"NULL", "NULL", ""}}));
    EXPECT_EQ(stest::All(r.xml, "columnLabel=\"", "\""),
              (std::vector<std::string>{"COLUMN001", "NOTHING", "EMPTY"}));
    EXPECT_EQ(stest::All(r.xml, "columnType=\"", "\""),
              (std::vector<std::string>{"VARCHAR", "VARCHAR", "VARCHAR"}));
    EXPECT_EQ(stest::All(r.xml, "isNullable=\"", "\""), (std::vector<std::string>{"true", "true", "false"}));
}

TEST_F(Select, LargeValuesByTheSessionSettings) {
    struct Case {
        const char* text;
        const char* blob;
        const char* notes;
        const char* photo;
    } cases[] = {
        {nullptr, nullptr, "KEY:5431-12-0-3", "KEY:5431-12-0-4"},
        {"1", "1", "<P>Hello\n</P><P>a &lt; b\n</P>", "YWJj"},
        {"0", "1", "KEY:5431-12-0-3", "YWJj"},
        {"1", "0", "<P>Hello\n</P><P>a &lt; b\n</P>", "KEY:5431-12-0-4"},
    };
    for (const Case& c : cases) {
        stest::Settings(c.text, c.blob);
        Reply r = Exec("SELECT NOTES, PHOTO FROM T1 WHERE ID = 7");
        auto rows = stest::Rows(r.xml);
        ASSERT_EQ(rows.size(), 1u) << r.xml;
        EXPECT_EQ(rows[0], (std::vector<std::string>{c.notes, c.photo})) << r.xml;
    }
    // A text that travels base64-coded: the text converted to UTF-8 with a line end, in one paragraph.
    stest::Settings("1", nullptr);
    Reply r = Exec("SELECT NOTE FROM U");
    // datasize and the encoding attribute are part of the expected text.
    EXPECT_NE(r.xml.find("<Column ID=\"1\" datasize=\"15\" encoding=\"base64\"><P>SGkKDQo=</P></Column>"),
              std::string::npos)
        << r.xml;
}

TEST_F(Select, DistinctDropsOnlyEqualNeighbours) {
    // "a b" and "ab" are two values; "Ab" and "aB" one, texts comparing ignoring case.
    auto neighbours = stest::Values(Exec("SELECT DISTINCT V FROM D").xml);
    ASSERT_EQ(neighbours.size(), 3u);
    EXPECT_EQ(neighbours[0][0], "a b");
    EXPECT_EQ(neighbours[1][0], "ab");
    EXPECT_EQ(neighbours[2][0], "c");
    // In D3 "Ab" and "aB" are next to each other and equal ignoring case, so only the first of
    // them is kept.
    auto cased = stest::Values(Exec("SELECT DISTINCT V FROM D3").xml);
    ASSERT_EQ(cased.size(), 2u);
    EXPECT_EQ(cased[0][0], "Ab");
    EXPECT_EQ(cased[1][0], "c");
    auto apart = stest::Values(Exec("SELECT DISTINCT V FROM D2").xml);
    ASSERT_EQ(apart.size(), 3u);
    // Without DISTINCT, D yields all three records, so the counts above come from DISTINCT alone.
    EXPECT_EQ(stest::Values(Exec("SELECT V FROM D").xml).size(), 3u);
}

TEST_F(Select, ASelectWithoutTablesRunsNoSearchOrder) {
    stest::Trace();
    Reply r = Exec("SELECT 'x'");
    EXPECT_EQ(r.status, 1);
    // A select with no table sends no SELECT order at all, yet gives one row with rowCount 1.
    EXPECT_TRUE(stest::OrdersStarting("SELECT").empty());
    EXPECT_EQ(stest::Values(r.xml), (std::vector<std::vector<std::string>>{{"x"}}));
    EXPECT_EQ(stest::Attribute(r.xml, "rowCount"), "1");
}

// An empty text means only the code, status and source are compared.
struct FaultCase {
    std::string sql;
    int code;
    int status;
    const char* source;
    std::string text;
};

TEST_F(Select, ExecutionFaults) {
    // The cases are a cross product without a join condition, a join with a part-record base, a
    // quoted name that is not valid in a search, a catalog subselect inside a search, and a
    // 70000-character literal whose fault is fixed only by code and source.
    const FaultCase cases[] = {
        {"SELECT * FROM BOOKS, AUTHORS", 0, 0, "ZSQLExecSelect:730",
         "JOIN conditions must be specified for multi-table selects."},
        {"SELECT * FROM P1, T1 WHERE P1.ID = T1.ID", -4, -8, "ZSQLExecSelect:792",
         "Joins not supported between ZARN databases with part records."},
        {"SELECT ID FROM T1 'x y'", 0, 0, "ZSQLFilter::ExecuteSelect",
         "The name \"x y\" cannot be used in a search."},
        {"SELECT ID FROM BOOKS WHERE ID IN (SELECT ORDINAL FROM ZDBS.COLUMNS)", 0, 0,
         "ZSQLFilter::TranslateCondition",
         "A subselect over the catalog or without tables cannot be part of a search."},
        {"SELECT ID FROM T1 WHERE NAME = '" + std::string(70000, 'n') + "'", 806, 806,
         ".\\src\\ZSQLExecSelect", ""},
    };
    for (const FaultCase& c : cases) {
        Reply r = Exec(c.sql);
        vtest::FaultParts f = vtest::ParseFault(r.xml);
        // Only the first 60 characters of the statement go into failure messages, so the long
        // literal is not printed whole.
        std::string what = c.sql.substr(0, 60);
        EXPECT_TRUE(f.isFault) << what << "\n" << r.xml;
        EXPECT_EQ(f.code, c.code) << what;
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(f.source, c.source) << what;
        if (!c.text.empty()) {
            EXPECT_EQ(f.text, c.text) << what;
        }
    }
}

// A select list of constants only takes no values from the kernel; its rows are still every record's.
TEST_F(Select, ConstantsOverATable) {
    // T1 has two records, so a list of constants gives one row per record even though no value is
    // read.
    EXPECT_EQ(stest::Values(Exec("SELECT 'x' FROM T1").xml),
              (std::vector<std::vector<std::string>>{{"x"}, {"x"}}));
}

// A table joined with itself without columns is one table: it runs as a plain SELECT, never as a join.
TEST_F(Select, OneTableIsNeverAJoin) {
    const OrderCase cases[] = {
        {"SELECT ID FROM T1 CROSS JOIN T1", "SELECT  FROM(T1) FIELD(T1.ID.0) "},
        {"SELECT ID FROM AUTHORS NATURAL JOIN AUTHORS", "SELECT  FROM(AUTHORS) FIELD(AUTHORS.ID.0) "},
    };
    for (const OrderCase& c : cases) {
        stest::Trace();
        Reply r = Exec(c.sql);
        EXPECT_EQ(r.status, 1) << c.sql << "\n" << r.xml;
        EXPECT_EQ(stest::OrdersStarting("SELECT"), (std::vector<std::string>{c.order})) << c.sql;
        EXPECT_FALSE(stest::Rows(r.xml).empty()) << c.sql;
    }
}

} // namespace
