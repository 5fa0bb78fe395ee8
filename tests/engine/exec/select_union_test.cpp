// UNION and UNION ALL through execsql: the orders that combine the members' sets, ORDER BY on the chain,
// the metadata of a union, blocks, and chains with catalog and constant members combined in the engine.
#include <algorithm>

#include "select_support.h"

namespace {

using stest::Exec;
using stest::Reply;

// Registering at static initialization through a namespace constant makes the log-directory
// cleanup a global gtest environment for every test in this program.
const ::testing::Environment* const kCleanup = ::testing::AddGlobalTestEnvironment(new vtest::LogDirCleanup);

// Each Union test first runs the kernel fixture's own setup and then sets the session setting
// ZARNSQL_LOG to "0".
class Union : public vtest::KernelTest {
protected:
    void SetUp() override {
        vtest::KernelTest::SetUp();
        UpdateRCS("ZARNSQL_LOG", "0");
    }
};

// The set number in "SELECT ... UNION(a,b)".
std::pair<int, int> Sets(const std::string& order) {
    // Takes the text between "UNION(" and its closing paren and splits it at the first comma, so
    // "SELECT ALL UNION(3,4) ..." gives {3, 4}; with no comma both halves read the whole inner
    // text.
    std::string inner = vtest::Between(order, "UNION(", ")");
    size_t comma = inner.find(',');
    return {std::atoi(inner.substr(0, comma).c_str()), std::atoi(inner.substr(comma + 1).c_str())};
}

// Keeps, in traced order, only the orders that contain " UNION(", the ones that combine two sets.
std::vector<std::string> UnionOrders(const std::vector<std::string>& orders) {
    std::vector<std::string> out;
    for (const std::string& o : orders)
        if (o.find(" UNION(") != std::string::npos) out.push_back(o);
    return out;
}

TEST_F(Union, TwoSelectsAndTheUnionOfTheirSets) {
    stest::Trace();
    Reply r = Exec("SELECT TITLE FROM BOOKS WHERE ID <= 2 UNION SELECT NAME FROM AUTHORS WHERE ID <= 2");
    // Status is compared exactly: the block tests below get 3 when rows remain after the returned
    // block, and 1 when none do.
    ASSERT_EQ(r.status, 1) << r.xml;
    std::vector<std::string> orders = stest::Orders();
    std::vector<std::string> unions = UnionOrders(orders);
    ASSERT_EQ(unions.size(), 1u);
    // rfind at position 0 is a prefix test; a plain UNION shows up as one DISTINCT combining
    // order.
    EXPECT_EQ(unions[0].rfind("SELECT DISTINCT UNION(", 0), 0u) << unions[0];
    // The members' own searches appear as orders starting "SELECT  FROM(" with two blanks, one per
    // SELECT.
    EXPECT_EQ(std::count_if(orders.begin(), orders.end(),
                            [](const std::string& o) { return o.rfind("SELECT  FROM(", 0) == 0; }),
              2);
    auto rows = stest::Values(r.xml);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(stest::Attribute(r.xml, "rowCount"), "4");
    EXPECT_EQ(stest::Attribute(r.xml, "statementType"), "SELECT");
    // Every tableName attribute in the reply is collected, so a single "UNION_RESULT" means the
    // metadata carries no member's table name.
    std::vector<std::string> tables = stest::All(r.xml, "tableName=\"", "\"");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0], "UNION_RESULT");
}

TEST_F(Union, TheWordOfEachLinkAndTheRunningSet) {
    stest::Trace();
    Reply r = Exec("SELECT AUTHOR FROM BOOKS WHERE ID <= 3 UNION ALL SELECT ID FROM AUTHORS WHERE ID <= 2 "
                   "UNION SELECT ID FROM AUTHORS WHERE ID = 5");
    ASSERT_EQ(r.status, 1) << r.xml;
    std::vector<std::string> unions = UnionOrders(stest::Orders());
    ASSERT_EQ(unions.size(), 2u);
    // Each link keeps its own word: the UNION ALL link yields an ALL order and the later UNION a
    // DISTINCT one, in chain order.
    EXPECT_EQ(unions[0].rfind("SELECT ALL UNION(", 0), 0u) << unions[0];
    EXPECT_EQ(unions[1].rfind("SELECT DISTINCT UNION(", 0), 0u) << unions[1];
    // The second union combines the result of the first with the third SELECT's set.
    EXPECT_GT(Sets(unions[1]).first, Sets(unions[0]).second);
    EXPECT_GT(Sets(unions[1]).second, Sets(unions[0]).second);
    // 1, 2, 3 and 1, 2 with all their repetitions, then 5, and UNION keeps each value once.
    EXPECT_EQ(stest::Values(r.xml).size(), 4u);
    // Without the final UNION nothing is merged: three rows plus two rows give 5.
    Reply all = Exec("SELECT AUTHOR FROM BOOKS WHERE ID <= 3 UNION ALL SELECT ID FROM AUTHORS WHERE ID <= 2");
    EXPECT_EQ(stest::Values(all.xml).size(), 5u);
}

TEST_F(Union, OrderByPositionsOnTheLastUnion) {
    stest::Trace();
    Reply r = Exec(
        "SELECT TITLE, YEAR FROM BOOKS WHERE ID <= 3 UNION SELECT NAME, ID FROM AUTHORS ORDER BY 2 DESC, 1",
        -1);
    ASSERT_EQ(r.status, 1) << r.xml;
    std::vector<std::string> orders = stest::Orders();
    std::vector<std::string> unions = UnionOrders(orders);
    ASSERT_EQ(unions.size(), 1u);
    // The ORDER BY positions travel on the combining order, after the closing paren of its set
    // numbers.
    EXPECT_NE(unions[0].find(") SORT(2 DESC,1)"), std::string::npos) << unions[0];
    // Only the last SELECT carries the ORDER BY in its own order.
    int sorted = 0;
    for (const std::string& o : orders)
        if (o.rfind("SELECT  FROM(", 0) == 0 && o.find(" SORT(") != std::string::npos) ++sorted;
    EXPECT_EQ(sorted, 1);
    auto rows = stest::Values(r.xml);
    ASSERT_EQ(rows.size(), 8u);
    // Column 2 descending puts the largest year, 1971, first; the AUTHORS row with ID 1, Austen,
    // ends the list.
    EXPECT_EQ(rows.front(), (std::vector<std::string>{"Book 03 by Calvino", "1971"}));
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"Austen", "1"}));
}

TEST_F(Union, BlocksAreNumberedOverTheWholeResult) {
    // 70 rows at 20 per block: block 2 holds rows 21 to 40, rowCount still counts the whole
    // result, and status 3 says rows follow.
    Reply r = Exec("SELECT ID FROM BOOKS UNION ALL SELECT ID FROM AUTHORS", 20, 2);
    EXPECT_EQ(r.status, 3) << r.xml;
    std::vector<std::string> numbers = stest::All(r.xml, "<Row rowNumber=\"", "\"");
    ASSERT_EQ(numbers.size(), 20u);
    EXPECT_EQ(numbers.front(), "21");
    EXPECT_EQ(numbers.back(), "40");
    EXPECT_EQ(stest::Attribute(r.xml, "rowCount"), "70");
    // Block 4 is the last, holding rows 61 to 70, so the status drops to 1.
    Reply last = Exec("SELECT ID FROM BOOKS UNION ALL SELECT ID FROM AUTHORS", 20, 4);
    EXPECT_EQ(last.status, 1);
    EXPECT_EQ(stest::All(last.xml, "<Row rowNumber=\"", "\"").size(), 10u);
    // A block past the end is no fault: status 1 with an empty ResultSetData element.
    Reply past = Exec("SELECT ID FROM BOOKS UNION ALL SELECT ID FROM AUTHORS", 20, 9);
    EXPECT_EQ(past.status, 1);
    EXPECT_TRUE(stest::Rows(past.xml).empty());
    EXPECT_NE(past.xml.find("<ResultSetData>\r\n</ResultSetData>"), std::string::npos);
}

// One statement and the cells stest::Rows should read from its reply, row by row.
struct EngineCase {
    const char* sql;
    std::vector<std::vector<std::string>> rows;
};

// Chains with members that have no search set are combined in the engine.
TEST_F(Union, CatalogAndConstantMembers) {
    // Values read from AUTHORS.NAME come wrapped in P paragraph marks, while literals and catalog
    // values come bare.
    const EngineCase cases[] = {
        {"SELECT 1 UNION SELECT 1", {{"1"}}},
        {"SELECT 1 UNION ALL SELECT 1", {{"1"}, {"1"}}},
        {"SELECT 'a' UNION ALL SELECT 'b' UNION SELECT 'a'", {{"a"}, {"b"}}},
        {"SELECT NAME FROM AUTHORS WHERE ID <= 2 UNION SELECT 'Zed'",
         {{"<P>Austen</P>"}, {"<P>Borges</P>"}, {"Zed"}}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME LIKE 'BOOK' UNION SELECT 'x'", {{"BOOKS"}, {"x"}}},
        {"SELECT COLNAME, PRIMARYKEY FROM ZDBS.COLUMNS WHERE TABLENAME = 'T1' AND ORDINAL = 1 UNION ALL "
         "SELECT NAME, 7 FROM AUTHORS WHERE ID = 1",
         {{"ID", "0"}, {"<P>Austen</P>", "7"}}},
    };
    for (const EngineCase& c : cases) {
        stest::Trace();
        Reply r = Exec(c.sql);
        EXPECT_EQ(r.status, 1) << c.sql << "\n" << r.xml;
        // No combining order is traced: these chains are merged by the engine itself, not by the
        // kernel.
        EXPECT_TRUE(UnionOrders(stest::Orders()).empty()) << c.sql;
        EXPECT_EQ(stest::Rows(r.xml), c.rows) << c.sql << "\n" << r.xml;
        EXPECT_EQ(stest::Attribute(r.xml, "rowCount"), std::to_string(c.rows.size())) << c.sql;
        // Counts occurrences of tableName="UNION_RESULT" closed by "/>"; matching columnCount
        // means each column's description names UNION_RESULT.
        EXPECT_EQ(stest::All(r.xml, "tableName=\"UNION_RESULT\"", "/>").size(),
                  static_cast<size_t>(std::atoi(stest::Attribute(r.xml, "columnCount").c_str())))
            << c.sql;
    }
    // Three rows at 2 per block: block 2 holds only row 3 and ends the result (status 1), while
    // block 1 leaves a row behind (status 3).
    Reply paged = Exec("SELECT 'a' UNION ALL SELECT 'b' UNION ALL SELECT 'c'", 2, 2);
    EXPECT_EQ(paged.status, 1);
    EXPECT_EQ(stest::All(paged.xml, "<Row rowNumber=\"", "\""), (std::vector<std::string>{"3"}));
    Reply first = Exec("SELECT 'a' UNION ALL SELECT 'b' UNION ALL SELECT 'c'", 2, 1);
    EXPECT_EQ(first.status, 3);

    // ORDER BY sorts the combined rows: NULL first, numbers by value, texts ignoring case.
    const std::vector<EngineCase> sorted = {
        {"SELECT 'b' UNION SELECT 'a' ORDER BY 1", {{"a"}, {"b"}}},
        {"SELECT 'b' UNION SELECT 'A' UNION SELECT 'c' ORDER BY 1 DESC", {{"c"}, {"b"}, {"A"}}},
        {"SELECT 10 UNION SELECT 9 UNION SELECT NULL ORDER BY 1", {{"NULL"}, {"9"}, {"10"}}},
        {"SELECT 'a', '' UNION SELECT 'b', NULL ORDER BY 2, 1", {{"a", ""}, {"b", "NULL"}}},
        {"SELECT 'Zed' UNION ALL SELECT NAME FROM AUTHORS WHERE ID <= 2 ORDER BY 1",
         {{"<P>Austen</P>"}, {"<P>Borges</P>"}, {"Zed"}}},
    };
    // The numeric case shows value order: 9 sorts before 10, which text order would reverse.
    for (const EngineCase& c : sorted) {
        Reply r = Exec(c.sql);
        EXPECT_EQ(r.status, 1) << c.sql << "\n" << r.xml;
        EXPECT_EQ(stest::Rows(r.xml), c.rows) << c.sql << "\n" << r.xml;
    }
}

TEST_F(Union, AFaultOfAMemberIsTheReply) {
    // The reply of a chain with a failing member is that member's fault alone, here the missing
    // table of the second SELECT.
    Reply r = Exec("SELECT ID FROM T1 UNION SELECT ID FROM NOSUCH");
    vtest::FaultParts f = vtest::ParseFault(r.xml);
    EXPECT_TRUE(f.isFault);
    EXPECT_EQ(f.text, "Table \"NOSUCH\" does not exist.");
    // Catalog members are checked the same way, an unknown column giving its own fault text.
    Reply catalog = Exec("SELECT NAME FROM ZDBS.TABLES UNION SELECT FOO FROM ZDBS.TABLES");
    EXPECT_EQ(vtest::ParseFault(catalog.xml).text, "Could not find column \"FOO\" in any specified table.");
}

// The large values of a later SELECT's table are found through that SELECT.
TEST_F(Union, LargeValuesOfEveryMember) {
    const char* sql = "SELECT NOTES FROM T1 WHERE ID = 7 UNION ALL SELECT ABSTRACT FROM BOOKS WHERE ID = 1";
    // Without the large-value settings both members' values come as fetch keys, one per member.
    EXPECT_EQ(stest::Rows(Exec(sql).xml),
              (std::vector<std::vector<std::string>>{{"KEY:5431-12-0-3"}, {"KEY:424f4f4b53-1-0-6"}}));
    // Turning on SQL_SELECTTEXT alone makes both members' text values come inline as P paragraphs,
    // with markup characters escaped.
    stest::Settings("1", nullptr);
    EXPECT_EQ(stest::Rows(Exec(sql).xml),
              (std::vector<std::vector<std::string>>{
                  {"<P>Hello\n</P><P>a &lt; b\n</P>"},
                  {"<P>A story number 1 written by Austen.\n</P><P>Second paragraph of book 1.\n</P>"}}));
}

} // namespace
