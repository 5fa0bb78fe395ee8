// FIND orders against the fixtures: order text -> the records found (through ZdbGetRecordInSearchRis),
// with hit parts where part fields are searched; empty and failing searches; escaped values.
#include "search_test_util.h"

using namespace zktest;

namespace {

// One row of a search table: the base to search, the expression that follows FIND, and the record
// list Find is expected to return. An empty list means no hits, since SetUp allows empty results.
struct FindCase {
    const char* base;
    const char* expr;
    // Compared as text with Find's result, so a refused order gives "<rc N>" instead of a record
    // list, as in the escaped-value cases.
    const char* records; // "<rc N>" for a failing order
};

class SearchFind : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        // With MINHITS=0, a search that finds nothing succeeds with an empty set, so the tables
        // can expect "" instead of a refusal. EmptyResultsFailUnlessAllowed raises it to 1 to show
        // the refusal.
        ASSERT_EQ(Ccl("DEFINE FIND MINHITS=0"), ZDB_DONE) << zk_last_error();
    }

    // EXPECT rather than ASSERT, so every wrong case in a table is reported, each with its base,
    // order and the kernel's last error. With parts set, Find appends each record's hit parts in
    // brackets, e.g. "1[2]".
    void Check(const FindCase* cases, size_t n, bool parts = false) {
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(Find(cases[i].base, cases[i].expr, parts), cases[i].records)
                << cases[i].base << ": FIND " << cases[i].expr << "\n"
                << zk_last_error();
    }
};

// Each type compares in its own way: "T1.ID=7.0" finds record 12 because integers match by value,
// while "T1.NAME=ann" finds nothing because a phrase must match as a whole item. An impossible
// date such as 1899-02-30 simply finds nothing.
TEST_F(SearchFind, TermsByType) {
    const FindCase cases[] = {
        // INTEGER by value.
        {"T1", "T1.ID=7", "12"},
        {"T1", "T1.ID=007", "12"},
        {"T1", "T1.ID=7.0", "12"},
        {"T1", "T1.ID=seven", ""},
        {"T1", "T1.ID>7", "13"},
        {"T1", "T1.ID>=7", "12,13"},
        {"T1", "T1.ID<8", "12"},
        {"T1", "T1.ID<=6", ""},
        {"T1", "T1.ID<>7", "13"},
        // PHRASE as whole items, ignoring case; escaped blanks and "&" belong to the value.
        {"T1", "T1.NAME=ann\\ &\\ bo", "12"},
        {"T1", "T1.NAME=ANN\\ &\\ BO", "12"},
        {"T1", "T1.NAME=ann", ""},
        {"T1", "T1.NAME<>ann", "12"},
        // TEXT by words; several words match adjacent words only.
        {"T1", "T1.NOTES=hello", "12"},
        {"T1", "T1.NOTES=HELLO", "12"},
        {"T1", "T1.NOTES=text\\ about", "13"},
        {"T1", "T1.NOTES=about\\ text", ""},
        {"T1", "T1.NOTES=some\\ about", ""},
        {"T1", "T1.NOTES=b", "12"},
        // NUMBER by value.
        {"BOOKS", "BOOKS.PRICE=5.85", "45"},
        {"BOOKS", "BOOKS.PRICE=5.850", "45"},
        {"BOOKS", "BOOKS.PRICE<7", "28,45"},
        {"BOOKS", "BOOKS.PRICE=49 TO 50", "17,62"},
        // DATE in the session's date form, by value.
        {"AUTHORS", "AUTHORS.BORN=1899-08-24", "2"},
        {"AUTHORS", "AUTHORS.BORN<1850-01-01", "1,4"},
        {"AUTHORS", "AUTHORS.BORN=1900-01-01 TO 1930-12-31", "3"},
        {"AUTHORS", "AUTHORS.BORN=1899-02-30", ""},
    };
    Check(cases, std::size(cases));
}

// Judging by the cases, "$" stands for any run of characters and "!" for a single one, so "book
// !5$" finds 5, 15, …, 65. A lone "$" matches any stored value, and "\"\"" matches only a record
// without one: for NAME, record 12 has a value and 13 has none.
TEST_F(SearchFind, WildcardsRangesAndAnyValue) {
    const FindCase cases[] = {
        {"BOOKS", "BOOKS.TITLE=book\\ 0$", "1,2,3,4,5,6,7,8,9"},
        {"BOOKS", "BOOKS.TITLE=$eco", "5,10,15,20,25,30,35,40,45,50,55,60,65"},
        {"BOOKS", "BOOKS.TITLE=book\\ !5\\ by\\ eco", "5,15,25,35,45,55,65"},
        {"BOOKS", "BOOKS.TITLE=book\\ !5$", "5,15,25,35,45,55,65"},
        {"BOOKS", "BOOKS.TITLE=$by\\ c$o", "3,8,13,18,23,28,33,38,43,48,53,58,63"},
        {"BOOKS", "BOOKS.TITLE<>$austen",
         "2,3,4,5,7,8,9,10,12,13,14,15,17,18,19,20,22,23,24,25,27,28,29,30,32,33,34,"
         "35,37,38,39,40,42,43,44,45,47,48,49,50,52,53,54,55,57,58,59,60,62,63,64,65"},
        {"BOOKS", "BOOKS.YEAR=19$8", "4,14,24,44,54,64"},
        {"BOOKS", "BOOKS.YEAR=2005 TO 2009", "8,17,25,34,51"},
        {"BOOKS", "BOOKS.YEAR=FROM 2007", "17,34,51"},
        {"BOOKS", "BOOKS.YEAR=TO 1951", "43,60"},
        {"BOOKS", "BOOKS.ABSTRACT=writ$\\ by\\ eco", "5,10,15,20,25,30,35,40,45,50,55,60,65"},
        {"BOOKS", "BOOKS.ABSTRACT=number\\ 6$", "6,60,61,62,63,64,65"},
        {"AUTHORS", "AUTHORS.BORN=18$", "2,4"},
        {"T1", "T1.NAME=$", "12"},
        {"T1", "T1.NAME=\"\"", "13"},
        {"T1", "T1.NAME<>\"\"", "12"},
        {"T1", "T1.NAME<>$", "13"},
        {"T1", "T1.PHOTO=$", "12"},
        {"T1", "T1.PHOTO=abc", "12"},
        {"T1", "T1.PHOTO=\"\"", "13"},
        {"T1", "T1.NOTES=\"\"", ""},
    };
    Check(cases, std::size(cases));
}

// R searches by record number with the same operators as fields. "(R=TO 1) NOT (R=TO 1)" removes a
// set from itself and must give nothing.
TEST_F(SearchFind, RecordNumbersAndOperators) {
    const FindCase cases[] = {
        {"T1", "R=FROM 1", "12,13"},
        {"T1", "T1.R=FROM 1", "12,13"},
        {"T1", "R=13", "13"},
        {"T1", "R=TO 12", "12"},
        {"T1", "R<>12", "13"},
        {"T1", "R>12", "13"},
        {"T1", "R=1 TO 12", "12"},
        {"T1", "(R=TO 1) NOT (R=TO 1)", ""},
        {"T1", "R=FROM 1 NOT T1.ID=7", "13"},
        {"BOOKS", "BOOKS.R=FROM 1 NOT BOOKS.YEAR=1952 TO 2007", "17,34,43,60"},
        // OR binds weakest; AND and NOT bind alike, from the left.
        {"BOOKS", "BOOKS.AUTHOR=5 OR BOOKS.AUTHOR=1 AND BOOKS.YEAR<1960",
         "1,5,10,15,20,25,26,30,35,40,45,50,55,60,61,65"},
        {"BOOKS", "(BOOKS.AUTHOR=5 OR BOOKS.AUTHOR=1) AND BOOKS.YEAR<1960", "1,26,35,60,61"},
        {"BOOKS", "BOOKS.AUTHOR=1 AND BOOKS.YEAR<1960 OR BOOKS.R=3", "1,3,26,61"},
        {"BOOKS", "BOOKS.AUTHOR=1 NOT BOOKS.YEAR>1960 OR BOOKS.R=3", "1,3,26,61"},
        {"BOOKS", "BOOKS.AUTHOR=1 NOT BOOKS.YEAR>1960 AND BOOKS.YEAR<1955", "26"},
        {"BOOKS", "(BOOKS.AUTHOR=1) AND (BOOKS.YEAR<1955)", "26"},
        {"BOOKS", "((BOOKS.AUTHOR=2) OR (BOOKS.AUTHOR=3)) AND (BOOKS.PRICE>45)", "17,23,62"},
    };
    Check(cases, std::size(cases));
}

// Part fields report which parts hit; "[]" marks a record found by a record-level term. "$ NOT
// end" gives nothing because NOT removes record 1 as a whole, including its other parts.
TEST_F(SearchFind, PartFieldsRecordTheirHitParts) {
    const FindCase cases[] = {
        {"P1", "P1.CHAPTER=middle", "1[2]"},
        {"P1", "P1.CHAPTER=middle OR P1.CHAPTER=end", "1[2,3]"},
        {"P1", "P1.CHAPTER=$", "1[1,2,3]"},
        {"P1", "P1.CHAPTER=\"\"", "2[]"},
        {"P1", "P1.TITLE=three\\ chapters", "1[]"},
        {"P1", "P1.TITLE=$ AND P1.CHAPTER=beg$", "1[1]"},
        {"P1", "P1.CHAPTER=$ NOT P1.CHAPTER=end", ""},
        {"P1", "R=FROM 1", "1[],2[]"},
        // "<>": a value, and none that matches (record 1 holds "Middle" in part 2, record 2 no chapter).
        {"P1", "P1.CHAPTER<>middle", ""},
        {"P1", "P1.CHAPTER<>nowhere", "1[1,2,3]"},
    };
    Check(cases, std::size(cases), true);
}

TEST_F(SearchFind, SetReferencesTakeTheValuesOfASelect) {
    // The SELECT stores AUTHORS.ID values in a new set. CurrentSet then gives that set's number,
    // which the orders below name as "<n>.ID".
    ASSERT_EQ(Ccl("SELECT SUBSELECT  FROM(AUTHORS) FIELD(AUTHORS.ID.0) WHERE(AUTHORS.NAME=$o)"), ZDB_DONE);
    std::string n = std::to_string(CurrentSet());
    EXPECT_EQ(Find("BOOKS", "BOOKS.AUTHOR=" + n + ".ID AND BOOKS.YEAR<1955"), "43,60");
    EXPECT_EQ(Find("AUTHORS", "AUTHORS.ID<>" + n + ".ID"), "1,2,4");
    // A comparison with a set holds if it holds for some value in the set, not for all of them.
    EXPECT_EQ(Find("AUTHORS", "AUTHORS.ID>" + n + ".ID"), "4,5") << "greater than some value of the set";
    EXPECT_EQ(Find("AUTHORS", "AUTHORS.NAME=" + n + ".ID"), "") << "names are no numbers";
    // The set holds no NAME column, so the reference is refused with rc 612.
    EXPECT_EQ(Find("AUTHORS", "AUTHORS.ID=" + n + ".NAME"), "<rc 612>");
}

TEST_F(SearchFind, HitPartsOfARecordLoadedOtherwiseAreNone) {
    // The search does record part 2 as a hit for record 1. The direct load below must still report
    // none.
    ASSERT_EQ(Find("P1", "P1.CHAPTER=middle", true), "1[2]");
    Control c("P1", ZDB_MODE_READ);
    // Loading a record by number, rather than through the search, carries no hit parts over.
    ASSERT_EQ(ZdbGetRecordInBase(c, 1), ZDB_DONE);
    // The outputs start at -1, so the checks show ZdbHitParts really wrote them.
    int32_t hits = -1, parts = -1, last = -1, part = 0;
    EXPECT_EQ(ZdbHitParts(c, &hits, &parts, &last), ZDB_DONE);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(parts, 3);
    EXPECT_EQ(last, 3);
    // A record with zero hits has no hit part 1 to fetch, so the request is an argument error.
    EXPECT_EQ(ZdbGetHitPart(c, 1, &part), ZDB_E_ARGUMENT);
    Control empty("P1", ZDB_MODE_READ);
    // A control that has no record loaded cannot report parts at all.
    EXPECT_EQ(ZdbHitParts(empty, &hits, &parts, &last), ZDB_E_NOT_LOADED);
}

TEST_F(SearchFind, EscapedValuesMatchLiterally) {
    // Each value holds a character the order syntax treats specially: a wildcard, parentheses with
    // "OR" and "=", a percent sign, or backslashes.
    ASSERT_EQ(zk_load_fixture_text("base E\n"
                                   "field V PHRASE\n"
                                   "record 1\nV: a$b\n"
                                   "record 2\nV: axxb\n"
                                   "record 3\nV: x) OR (E.R=FROM 1\n"
                                   "record 4\nV: 50%\n"
                                   "record 5\nV: back\\\\slash\n"),
              ZDB_DONE)
        << zk_last_error();
    // An escaped "\$" matches only the literal "a$b", while the bare "$" also matches "axxb". The
    // escaped parenthesised text finds only record 3, as one value, and unescaped it breaks the
    // order with rc 802.
    const FindCase cases[] = {
        {"E", "E.V=a\\$b", "1"},
        {"E", "E.V=a$b", "1,2"},
        {"E", "E.V=x\\)\\ OR\\ \\(E.R\\=FROM\\ 1", "3"},
        {"E", "E.V=y\\)\\ OR\\ \\(E.R\\=FROM\\ 1", ""},
        {"E", "E.V=50%", "4"},
        {"E", "E.V=back\\\\slash", "5"},
        {"E", "E.V=x) OR (E.R=FROM 1", "<rc 802>"},
        {"T1", "T1.NAME=x\\)\\ OR\\ \\(T1.R\\=FROM\\ 1", ""},
    };
    Check(cases, std::size(cases));
}

TEST_F(SearchFind, EmptyResultsFailUnlessAllowed) {
    // MINHITS=1 turns a search with no hits into ZDB_E_NO_HITS.
    ASSERT_EQ(Ccl("DEFINE FIND MINHITS=1"), ZDB_DONE);
    ASSERT_EQ(Ccl("BASE T1"), ZDB_DONE);
    ASSERT_EQ(Ccl("FIND T1.ID=7"), ZDB_DONE);
    int32_t before = CurrentSet();
    EXPECT_EQ(Ccl("FIND T1.ID=99"), ZDB_E_NO_HITS);
    // The refused search must leave the set made by FIND T1.ID=7 current.
    EXPECT_EQ(CurrentSet(), before) << "a failed search leaves the current set";
    ASSERT_EQ(Ccl("DEFINE FIND MINHITS=0"), ZDB_DONE);
    uint32_t value = 99;
    // Allowed again, the same search succeeds, and the value Ccl writes back drops from 99 to 0.
    EXPECT_EQ(Ccl("FIND T1.ID=99", &value), ZDB_DONE);
    EXPECT_EQ(value, 0u);
    int32_t set = 0, records = -1;
    // The empty search still makes a new current set, with 0 records.
    EXPECT_EQ(ZdbGetSearch(&set, &records, nullptr), ZDB_DONE);
    EXPECT_EQ(records, 0);
    EXPECT_NE(set, before);
}

// Message(rc) gives the text of the last refusal, with positions counted from 1: NOSUCH begins at
// character 6 of "BASE NOSUCH".
TEST_F(SearchFind, RefusalsNameWhatIsWrong) {
    const struct {
        const char* order;
        int32_t rc;
        const char* text;
    } cases[] = {
        {"FIND T1.ID=7", ZDB_E_NO_SEARCH_BASE,
         "No database is open for searching: open one with BASE first."},
        {"BASE NOSUCH", ZDB_E_NO_BASE, "The database does not exist: NOSUCH at position 6."},
        {"FIND T1.ID=(7", ZDB_E_CCL_SYNTAX, "Syntax error in the CCL order: at position 12: value expected."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ccl(c.order), c.rc) << c.order;
        EXPECT_EQ(Message(c.rc), c.text) << c.order;
    }
    ASSERT_EQ(Ccl("BASE T1"), ZDB_DONE);
    EXPECT_EQ(Ccl("FIND T1.NOPE=7"), ZDB_E_NO_FIELD);
    EXPECT_EQ(Message(ZDB_E_NO_FIELD), "The field does not exist: T1.NOPE at position 6.");
    // A field of a base other than the one being searched is refused as a missing base, and the
    // message names the base searched.
    EXPECT_EQ(Ccl("FIND BOOKS.ID=7"), ZDB_E_NO_BASE);
    EXPECT_EQ(Message(ZDB_E_NO_BASE),
              "The database does not exist: BOOKS at position 6 is not the database searched (T1).");
    // Several adjacent words match with "=" in TermsByType, but an ordering comparison with them
    // is refused with ZDB_E_ARGUMENT.
    EXPECT_EQ(Ccl("FIND T1.NOTES<a\\ b"), ZDB_E_ARGUMENT);
}

} // namespace
