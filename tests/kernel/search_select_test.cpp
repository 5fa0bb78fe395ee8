// SELECT and UNION orders against the fixtures: order text -> the rows of its set as ZdbGetRows hands
// them out (printed by search_test_util.h: rows " / ", groups "|", items ";", empty "-", reference "@").
#include "search_test_util.h"

using namespace zktest;

namespace {

// Holds one SELECT order and the printed rows its set must give.
struct SelectCase {
    const char* order;
    const char* rows;
};

// Adds three small bases next to those SearchTest loads.
class SearchSelect : public SearchTest {
protected:
    // L holds keys 1 to 3 and R keys 2, 3, 3 and 4, so key 1 is only in L, key 4 only in R, and
    // key 3 twice in R. An inner join therefore gives three rows, a left one adds a|- and a right
    // one adds -|w. In M, record 1 has two K and two N items, and record 3 has no K.
    void SetUp() override {
        // The base class's fixtures load first; these bases are added to them.
        SearchTest::SetUp();
        // Two small bases without keys for outer joins, and a base with several items per field.
        ASSERT_EQ(zk_load_fixture_text("base L\nfield K INTEGER\nfield A PHRASE\n"
                                       "record 1\nK: 1\nA: a\n"
                                       "record 2\nK: 2\nA: b\n"
                                       "record 3\nK: 3\nA: c\n"
                                       "base R\nfield K INTEGER\nfield B PHRASE\n"
                                       "record 1\nK: 2\nB: x\n"
                                       "record 2\nK: 3\nB: y\n"
                                       "record 3\nK: 3\nB: z\n"
                                       "record 4\nK: 4\nB: w\n"
                                       "base M\nfield K PHRASE\nfield N INTEGER\n"
                                       "record 1\nK: a\nK: b\nN: 2\nN: 1\n"
                                       "record 2\nK: B\nN: 3\n"
                                       "record 3\nN: 1\n"),
                  ZDB_DONE)
            << zk_last_error();
    }

    // Compares each order's printed rows with its case. On a mismatch the order and the last error
    // text are shown.
    void Check(const SelectCase* cases, size_t n) {
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(Select(cases[i].order), cases[i].rows) << cases[i].order << "\n" << zk_last_error();
    }
};

TEST_F(SearchSelect, RowsCarryValuesReferencesAndEmptyFields) {
    // T1.0 gives the record numbers 12 and 13 as values, and the literals add no groups, so each
    // row has two. M record 1's K items print as "a;b", and M record 3, with no K, prints "-".
    const SelectCase cases[] = {
        // The worked example of the result format: NOTES and PHOTO come as references.
        {"SELECT  FROM(T1) FIELD(T1.ID.0,T1.NAME.0,T1.NOTES.0,T1.PHOTO.0)",
         "7|Ann & Bo|@T1,12,3|@T1,12,4 / 8|-|@T1,13,3|-"},
        {"SELECT  FROM(T1) FIELD(T1.ID,T1.NAME,T1.NOTES,T1.PHOTO)",
         "7|Ann & Bo|@T1,12,3|@T1,12,4 / 8|-|@T1,13,3|-"},
        {"SELECT  FROM(T1) FIELD(T1.ID.0) WHERE(T1.ID=8)", "8"},
        // Literals give no group; the record number comes as a value.
        {"SELECT  FROM(T1) FIELD(\"x\",T1.0,\"y\",T1.ID.0)", "12|7 / 13|8"},
        // A row of literals only still shows that it exists: one empty item.
        {"SELECT  FROM(T1) FIELD(\"x\",\"y\")", "- / -"},
        // Every item of a field, whatever subfield or count the entry names.
        {"SELECT  FROM(M) FIELD(M.K.0,M.K.2,M.N.5)", "a;b|a;b|2;1 / B|B|3 / -|-|1"},
        // Dates in the session's date form.
        {"SELECT  FROM(AUTHORS) FIELD(AUTHORS.BORN.0) WHERE(AUTHORS.ID<3)", "1775-12-16 / 1899-08-24"},
    };
    // Check runs before the date form changes, because a case above expects BORN in the earlier
    // form.
    Check(cases, std::size(cases));
    // From here on the same column is written in WHERE and printed back as 24.08.1899.
    ASSERT_EQ(ZdbShellDefDateform(11, ".."), ZDB_DONE);
    EXPECT_EQ(Select("SELECT  FROM(AUTHORS) FIELD(AUTHORS.BORN.0) WHERE(AUTHORS.BORN=24.08.1899)"),
              "24.08.1899");
}

// The item array itself, for the rows of the worked example of the result format.
TEST_F(SearchSelect, ItemArraysHaveTheirLayout) {
    // Each row's items are the number of groups, the byte length of data, then one (length, flags)
    // pair per group. Row 1 has lengths 1, 8, 7 and 7 for "7", "Ann & Bo", "T1,12,3" and
    // "T1,12,4", each followed by a NUL in data: 23 plus four NULs is 27. Row 2 has "8" and
    // "T1,13,3", 1 + 7 plus two NULs is 10, and its two empty groups add nothing.
    ASSERT_EQ(Ccl("SELECT  FROM(T1) FIELD(T1.ID.0,T1.NAME.0,T1.NOTES.0,T1.PHOTO.0)"), ZDB_DONE);
    // CurrentSet gives the set the Ccl order just made.
    int32_t set = CurrentSet();
    // An empty field has length zero and takes no bytes in data; the "@" of the printed rows is
    // not part of the data either.
    const int32_t value = ZDB_ITEM_VALUE | ZDB_ITEM_GROUP | ZDB_ITEM_SEPARATOR; // 137
    const int32_t reference = value | ZDB_ITEM_REFERENCE;                       // 141
    const int32_t empty = ZDB_ITEM_GROUP | ZDB_ITEM_NULL;                       // 10
    const struct {
        int32_t row;
        std::vector<int32_t> items;
        std::string data;
    } rows[] = {
        {1,
         {4, 27, 1, value, 8, value, 7, reference, 7, reference},
         std::string("7\0Ann & Bo\0T1,12,3\0T1,12,4\0", 27)},
        {2, {4, 10, 1, value, 0, empty, 7, reference, 0, empty}, std::string("8\0T1,13,3\0", 10)},
    };
    for (const auto& r : rows) {
        int32_t* items = nullptr;
        char* data = nullptr;
        // Fetches one row per call, with rows counted from 1.
        ASSERT_EQ(ZdbGetRows(set, r.row, 1, &items, &data), ZDB_DONE);
        // The array's length follows from its first entry: 2 + 2 × 4 = 10 entries for four groups.
        EXPECT_EQ(std::vector<int32_t>(items, items + 2 + 2 * items[0]), r.items) << r.row;
        // The data length comes from the second entry, not from a terminator, since the data holds
        // NUL bytes.
        EXPECT_EQ(std::string(data, static_cast<size_t>(items[1])), r.data) << r.row;
        // Both buffers ZdbGetRows handed out are released before the next row is fetched.
        ZdbDeallocate(items);
        ZdbDeallocate(data);
    }
}

TEST_F(SearchSelect, JoinsInnerLeftRight) {
    // LEFT and RIGHT follow the tables in the join's own order, not the FROM order, so
    // LEFT(R.K=L.K) gives -|w just as RIGHT(L.K=R.K) does. INNER(L.K>R.K) pairs L keys 1 to 3 with
    // R keys 2, 3, 3, 4, and only 3>2 holds, giving c|x. With three tables, M record 1's N items
    // 2;1 match R's key 2, M record 2's 3 matches both keys 3, and M record 3 matches none.
    const SelectCase cases[] = {
        {"SELECT  FROM(BOOKS B,AUTHORS A) FIELD(B.TITLE.0,A.NAME.0)  INNER(B.AUTHOR=A.ID)  "
         "WHERE(B.YEAR>2005) "
         "SORT(B.TITLE DESC)",
         "Book 51 by Austen|Austen / Book 34 by Dickens|Dickens / Book 17 by Borges|Borges / Book 08 by "
         "Calvino|Calvino"},
        {"SELECT  FROM(BOOKS,AUTHORS) FIELD(BOOKS.ID.0,AUTHORS.NAME.0) INNER(BOOKS.AUTHOR=AUTHORS.ID) "
         "WHERE((BOOKS.YEAR<1953) AND (AUTHORS.BORN<1900-01-01))",
         "26|Austen"},
        {"SELECT  FROM(L,R) FIELD(L.A.0,R.B.0) INNER(L.K=R.K)", "b|x / c|y / c|z"},
        {"SELECT  FROM(L,R) FIELD(L.A.0,R.B.0) LEFT(L.K=R.K)", "a|- / b|x / c|y / c|z"},
        {"SELECT  FROM(L,R) FIELD(L.A.0,R.B.0) RIGHT(L.K=R.K)", "b|x / c|y / c|z / -|w"},
        // The join may name its tables in either order.
        {"SELECT  FROM(L,R) FIELD(L.A.0,R.B.0) LEFT(R.K=L.K)", "b|x / c|y / c|z / -|w"},
        {"SELECT  FROM(L,R) FIELD(L.A.0,R.B.0) RIGHT(R.K=L.K)", "a|- / b|x / c|y / c|z"},
        // An empty side has no value: "no value" holds for it, every other term fails.
        {"SELECT  FROM(L,R) FIELD(L.A.0) LEFT(L.K=R.K) WHERE(R.B=\"\")", "a"},
        {"SELECT  FROM(L,R) FIELD(L.A.0,R.B.0) LEFT(L.K=R.K) WHERE(R.B=$)", "b|x / c|y / c|z"},
        {"SELECT  FROM(L,R) FIELD(L.A.0,R.B.0) LEFT(L.K=R.K) WHERE(R.B<>x)", "c|y / c|z"},
        {"SELECT  FROM(L,R) FIELD(L.A.0,R.B.0) INNER(L.K>R.K)", "c|x"},
        {"SELECT  FROM(L,R) FIELD(L.A.0,R.B.0) INNER(L.K<>R.K) WHERE(L.K=3)", "c|x / c|w"},
        // A self join through aliases.
        {"SELECT  FROM(R R1,R R2) FIELD(R1.B.0,R2.B.0) INNER(R1.K=R2.K) WHERE(R1.B=y)", "y|y / y|z"},
        // Three tables, joined in the order the joins name them.
        {"SELECT  FROM(L,R,M) FIELD(L.A.0,R.B.0,M.N.0) INNER(L.K=R.K) INNER(R.K=M.N)",
         "b|x|2;1 / c|y|3 / c|z|3"},
    };
    Check(cases, std::size(cases));
}

TEST_F(SearchSelect, GroupsAndAggregates) {
    // GROUP(M.N) groups by the whole field value, so record 1's "2;1" forms a group of its own
    // apart from record 3's "1". In the LEFT join, L's a has no R row, so COUNT(R.B) gives 0,
    // while c joins y and z and gives 2.
    const SelectCase cases[] = {
        {"SELECT  FROM(BOOKS) "
         "FIELD(BOOKS.AUTHOR.0,COUNT(*),MIN(BOOKS.YEAR),MAX(BOOKS.PRICE),SUM(BOOKS.PRICE)) "
         "GROUP(BOOKS.AUTHOR)",
         "1|13|1952|47.78|357.39 / 2|13|1954|49.21|433.08 / 3|13|1951|46.99|374.77 / 4|13|1953|48.42|359.46 "
         "/ "
         "5|13|1950|45.20|302.15"},
        {"SELECT  FROM(BOOKS) FIELD(AVG(BOOKS.YEAR)) WHERE(BOOKS.AUTHOR=1)", "1977.76923076923"},
        {"SELECT  FROM(BOOKS) FIELD(COUNT(*)) WHERE(BOOKS.AUTHOR=1)", "13"},
        {"SELECT  FROM(BOOKS) FIELD(COUNT(\"1\"*))", "65"},
        {"SELECT  FROM(BOOKS) FIELD(COUNT(DISTINCT BOOKS.AUTHOR),COUNT(BOOKS.ABSTRACT))", "5|65"},
        {"SELECT  FROM(BOOKS) FIELD(SUM(BOOKS.YEAR),AVG(BOOKS.PRICE)) WHERE(BOOKS.R=1 TO 3)", "5892|34.26"},
        // Aggregates over no rows: one row, COUNT 0 and no value for the others.
        {"SELECT  FROM(BOOKS) FIELD(COUNT(*),SUM(BOOKS.PRICE),MIN(BOOKS.TITLE)) WHERE(BOOKS.YEAR>3000)",
         "0|-|-"},
        // GROUP without aggregates gives each group once; a literal counts as a position for SORT.
        {"SELECT  FROM(BOOKS) FIELD(\"n\",BOOKS.AUTHOR.0) GROUP(BOOKS.AUTHOR) SORT(2 DESC)",
         "5 / 4 / 3 / 2 / 1"},
        {"SELECT  FROM(M) FIELD(M.N.0,COUNT(*)) GROUP(M.N)", "1|1 / 2;1|1 / 3|1"},
        // GROUP on the record number, and a column that is not selected.
        {"SELECT  FROM(L,R) FIELD(L.A.0,COUNT(R.B)) LEFT(L.K=R.K) GROUP(L.0)", "a|0 / b|1 / c|2"},
        {"SELECT  FROM(AUTHORS) FIELD(MIN(AUTHORS.BORN),MAX(AUTHORS.NAME))", "1775-12-16|Eco"},
    };
    Check(cases, std::size(cases));
}

TEST_F(SearchSelect, SortAndDistinct) {
    // For DISTINCT over M and R joined on M.N=R.K, M record 2's N 3 matches R records 2 and 3,
    // both giving B|3, which is kept once. M record 1's items 2;1 match only R's key 2, giving
    // a;b|2.
    const SelectCase cases[] = {
        {"SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) SORT(BOOKS.PRICE) WHERE(BOOKS.PRICE<8.1)",
         "45 / 28 / 56 / 11 / 39"},
        {"SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0,BOOKS.YEAR.0) WHERE(BOOKS.YEAR<1956) SORT(2 DESC)",
         "35|1955 / 52|1954 / 9|1953 / 26|1952 / 43|1951 / 60|1950"},
        // Equal keys keep their order: the record order of the search.
        {"SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) WHERE(BOOKS.YEAR=1957 OR BOOKS.YEAR=1964) SORT(BOOKS.YEAR)",
         "1 / 61 / 2 / 62"},
        {"SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) WHERE(BOOKS.ID<4) SORT(BOOKS.AUTHOR DESC,BOOKS.ID)",
         "3 / 2 / 1"},
        // Numbers sort as numbers, texts ignoring case, empty values first.
        {"SELECT  FROM(M) FIELD(M.K.0) SORT(M.N DESC)", "B / a;b / -"},
        {"SELECT  FROM(R) FIELD(R.B.0) SORT(R.B)", "w / x / y / z"},
        {"SELECT  FROM(M) FIELD(M.K.0) SORT(M.K)", "- / a;b / B"},
        {"SELECT DISTINCT FROM(BOOKS) FIELD(BOOKS.AUTHOR.0) WHERE(BOOKS.ID>60)", "1 / 2 / 3 / 4 / 5"},
        {"SELECT  DISTINCT FROM(R) FIELD(R.K.0) SORT(1 DESC)", "4 / 3 / 2"},
        // Whole rows count, values ignoring case.
        {"SELECT  DISTINCT FROM(M,R) FIELD(M.K.1,R.K.0) INNER(M.N=R.K)", "a;b|2 / B|3"},
        {"SELECT DISTINCT FROM(T1) FIELD(T1.NOTES.0)", "@T1,12,3 / @T1,13,3"},
    };
    Check(cases, std::size(cases));
}

TEST_F(SearchSelect, PartFieldsGiveOneRowPerPart) {
    // A record with three chapters gives three rows, and one without chapters gives one row with
    // "-". A WHERE on the part field keeps only the matching parts' rows, and COUNT(P1.CHAPTER)
    // per record gives 3 and 0.
    const SelectCase cases[] = {
        {"SELECT  FROM(P1) FIELD(P1.TITLE.0,P1.CHAPTER.0)",
         "Three chapters|Beginning / Three chapters|Middle / Three chapters|End / No chapters|-"},
        {"SELECT  FROM(P1) FIELD(P1.TITLE.0,P1.CHAPTER.0) WHERE(P1.CHAPTER=middle OR P1.CHAPTER=end)",
         "Three chapters|Middle / Three chapters|End"},
        {"SELECT  FROM(P1) FIELD(P1.CHAPTER.0) WHERE(P1.CHAPTER<>middle)", "Beginning / End"},
        {"SELECT  FROM(P1) FIELD(P1.ID.0,P1.CHAPTER.0) WHERE(P1.CHAPTER=\"\")", "2|-"},
        {"SELECT  FROM(P1) FIELD(P1.TITLE.0) WHERE(P1.CHAPTER=middle)", "Three chapters"},
        {"SELECT  FROM(P1) FIELD(P1.ID.0,COUNT(P1.CHAPTER)) GROUP(P1.ID)", "1|3 / 2|0"},
    };
    Check(cases, std::size(cases));
}

// The SUBSELECT keeps the IDs of authors whose NAME matches a run wildcard followed by "o", which
// are 3 and 5. "n.ID" then compares BOOKS.AUTHOR with that set's ID column, and with "<>" the
// authors other than 3 and 5 remain.
TEST_F(SearchSelect, SetReferencesUseTheValuesOfAnotherSet) {
    ASSERT_EQ(Ccl("SELECT SUBSELECT  FROM(AUTHORS) FIELD(AUTHORS.ID.0) WHERE(AUTHORS.NAME=$o)"), ZDB_DONE);
    int32_t set = CurrentSet();
    EXPECT_EQ(Rows(set), "3 / 5");
    std::string n = std::to_string(set);
    EXPECT_EQ(Select("SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) WHERE((BOOKS.AUTHOR=" + n +
                     ".ID) AND (BOOKS.YEAR<1960))"),
              "18 / 35 / 43 / 60");
    EXPECT_EQ(Select("SELECT  FROM(AUTHORS) FIELD(AUTHORS.NAME.0) WHERE(AUTHORS.ID<>" + n + ".ID)"),
              "Austen / Borges / Dickens");
    EXPECT_EQ(Select("SELECT  FROM(AUTHORS) FIELD(AUTHORS.NAME.0) WHERE(AUTHORS.ID<" + n + ".ID)"),
              "Austen / Borges / Calvino / Dickens");
    // A FIND set refers by field name.
    ASSERT_EQ(Find("AUTHORS", "AUTHORS.BORN<1850-01-01"), "1,4");
    std::string f = std::to_string(CurrentSet());
    EXPECT_EQ(
        Select("SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) WHERE(BOOKS.AUTHOR=" + f + ".ID AND BOOKS.YEAR<1960)"),
        "1 / 9 / 26 / 44 / 61");
    // An unknown column of a referred set and an unknown set number are each refused with their
    // own return code.
    EXPECT_EQ(Select("SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) WHERE(BOOKS.AUTHOR=" + f + ".NOPE)"), "<rc 612>");
    EXPECT_EQ(Select("SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) WHERE(BOOKS.AUTHOR=9999.ID)"), "<rc 804>");
}

// An order that refers to another set is the same order only while that set holds the same rows.
TEST_F(SearchSelect, RepeatedOrdersWithSetReferencesFollowTheSetsReferredTo) {
    // Each call makes a new SUBSELECT holding one author's ID, then selects that author's books
    // before 1960 through it.
    auto books = [](int author) {
        EXPECT_EQ(Ccl("SELECT SUBSELECT  FROM(AUTHORS) FIELD(AUTHORS.ID.0) WHERE(AUTHORS.ID=" +
                      std::to_string(author) + ")"),
                  ZDB_DONE);
        std::string n = std::to_string(CurrentSet());
        return Select("SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) WHERE((BOOKS.AUTHOR=" + n +
                      ".ID) AND (BOOKS.YEAR<1960))");
    };
    EXPECT_EQ(books(1), "1 / 26 / 61");
    EXPECT_EQ(books(4), "9 / 44");
    // Going back from author 4 to author 1 must give author 1's books again, not the rows the
    // previous call returned.
    EXPECT_EQ(books(1), "1 / 26 / 61");
    EXPECT_EQ(books(4), "9 / 44");
}

TEST_F(SearchSelect, UnionCombinesSets) {
    // Builds four sets of two columns each: a holds all four R rows, b the L rows with K above 1,
    // c L's row with K 1 plus a literal, and d R's two rows with K 3.
    ASSERT_EQ(Ccl("SELECT  FROM(R) FIELD(R.B.0,R.K.0)"), ZDB_DONE);
    std::string a = std::to_string(CurrentSet());
    ASSERT_EQ(Ccl("SELECT  FROM(L) FIELD(L.A.0,L.K.0) WHERE(L.K>1)"), ZDB_DONE);
    std::string b = std::to_string(CurrentSet());
    ASSERT_EQ(Ccl("SELECT  FROM(L) FIELD(L.A.0,\"lit\") WHERE(L.K=1)"), ZDB_DONE);
    std::string c = std::to_string(CurrentSet());
    ASSERT_EQ(Ccl("SELECT  FROM(R) FIELD(R.B.0,R.K.0) WHERE(R.K=3)"), ZDB_DONE);
    std::string d = std::to_string(CurrentSet());
    const struct {
        std::string order;
        const char* rows;
    } cases[] = {
        {"SELECT ALL UNION(" + a + "," + b + ")", "x|2 / y|3 / z|3 / w|4 / b|2 / c|3"},
        {"SELECT ALL UNION(" + a + "," + b + ") SORT(2,1)", "b|2 / x|2 / c|3 / y|3 / z|3 / w|4"},
        {"SELECT DISTINCT UNION(" + a + "," + d + ")", "x|2 / y|3 / z|3 / w|4"},
        {"SELECT ALL UNION(" + a + "," + d + ") SORT(1 DESC)", "z|3 / z|3 / y|3 / y|3 / x|2 / w|4"},
        // A literal of a later set fills the group the first set's column has.
        {"SELECT ALL UNION(" + b + "," + c + ")", "b|2 / c|3 / a|lit"},
    };
    // ALL keeps the first set's rows, then the second's, with duplicates, as the doubled z|3 and
    // y|3 from a and d show; DISTINCT drops d's rows already in a. SORT(2,1) orders by K, then by
    // the first column, so b|2 comes before x|2.
    for (const auto& k : cases)
        EXPECT_EQ(Select(k.order), k.rows) << k.order << "\n" << zk_last_error();
    // A union of unions.
    ASSERT_EQ(Ccl("SELECT DISTINCT UNION(" + a + "," + d + ")"), ZDB_DONE);
    std::string u = std::to_string(CurrentSet());
    // The union u of a and d has four rows; adding c and sorting on the first column puts a|lit
    // first.
    EXPECT_EQ(Select("SELECT ALL UNION(" + u + "," + c + ") SORT(1)"), "a|lit / w|4 / x|2 / y|3 / z|3");
    ASSERT_EQ(Find("L", "L.K=1"), "1");
    // Both a FIND set and a one-column SELECT set are refused as arguments when united with a's
    // two columns. An unknown set number and a SORT position past the two columns get codes of
    // their own.
    EXPECT_EQ(Ccl("SELECT ALL UNION(" + a + "," + std::to_string(CurrentSet()) + ")"), ZDB_E_ARGUMENT);
    ASSERT_EQ(Ccl("SELECT  FROM(L) FIELD(L.A.0)"), ZDB_DONE);
    EXPECT_EQ(Ccl("SELECT ALL UNION(" + a + "," + std::to_string(CurrentSet()) + ")"), ZDB_E_ARGUMENT);
    EXPECT_EQ(Ccl("SELECT ALL UNION(" + a + ",9999)"), ZDB_E_NO_SEARCH);
    EXPECT_EQ(Ccl("SELECT ALL UNION(" + a + "," + b + ") SORT(3)"), ZDB_E_CCL_SYNTAX);
}

TEST_F(SearchSelect, RefusalsNameTheirPosition) {
    const struct {
        const char* order;
        int32_t rc;
        const char* text;
    } cases[] = {
        {"SELECT  FROM(BOOKX) FIELD(BOOKX.ID.0)", ZDB_E_NO_BASE,
         "The database does not exist: BOOKX at position 14."},
        {"SELECT  FROM(BOOKS) FIELD(BOOKS.IDX.0)", ZDB_E_NO_FIELD,
         "The field does not exist: BOOKS.IDX at position 27."},
        {"SELECT  FROM(BOOKS B) FIELD(X.ID.0)", ZDB_E_NO_BASE,
         "The database does not exist: X at position 29 is not a table of FROM."},
        {"SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) SORT(2)", ZDB_E_CCL_SYNTAX,
         "Syntax error in the CCL order: at position 44: SORT position 2 is past the FIELD list."},
        {"SELECT  FROM(BOOKS) FIELD(SUM(BOOKS.ABSTRACT))", ZDB_E_ARGUMENT,
         "Invalid argument: BOOKS.ABSTRACT at position 27: TEXT and STRING fields can only be counted."},
        {"SELECT  FROM(L,R) FIELD(L.A.0) INNER(L.K=L.A)", ZDB_E_ARGUMENT,
         "Invalid argument: the join at position 32 compares two columns of one table."},
    };
    // Each refusal checks its return code and the message, which names a 1-based position in the
    // order: BOOKX begins at 14, right after the 13 characters of "SELECT  FROM(".
    for (const auto& c : cases) {
        EXPECT_EQ(Ccl(c.order), c.rc) << c.order;
        EXPECT_EQ(Message(c.rc), c.text) << c.order;
    }
}

} // namespace
