// The parts of the statement tree that ask the kernel: date literals in the session's date form, column
// names, field lists with their flags, gaps and primary key, table references, `*` expansion, output
// field information and the record wrappers. Runs against the stand-in kernel with fixture bases.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tree_helpers.h"
#include "zarnfieldinfo.h"
#include "zarnrecord.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"
#include "zsqlfilter.h"
#include "zsqllimits.h"

using namespace treetest;

// ---- Kernel calls the tests steer -------------------------------------------------------------------------
// These definitions stand before the kernel runtime's own: they pass every call on, except that a test may
// have the kernel refuse one field number, or report the hit parts of a search.

namespace {
// Zero refuses nothing; any other value is the field number that ZdbCheckField reports as missing
// when it is looked up by number.
int32_t refusedField = 0;
// Part numbers in the order the kernel should report them; the last one is also given back as
// `last` by ZdbHitParts.
std::vector<int32_t> fakeHitParts; // used when not empty
} // namespace

// With C linkage this definition takes the symbol's place for the code under test; a call not
// being steered goes on to the kernel runtime's own function, found through RTLD_NEXT.
extern "C" int32_t ZdbCheckField(ZdbHandle control, char* name, int32_t* field, int32_t* type,
                                 int32_t* flags) {
    using Fn = int32_t (*)(ZdbHandle, char*, int32_t*, int32_t*, int32_t*);
    // The static is set on the first call only, so the lookup happens once; RTLD_NEXT finds the
    // next definition of the name after this object in the search order.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ZdbCheckField"));
    // Only a lookup by number is refused: the name must be empty and the field number must match.
    // A lookup of the same field by its name still passes through to the kernel.
    if (refusedField != 0 && name != nullptr && name[0] == '\0' && field != nullptr && *field == refusedField)
        return ZDB_E_NO_FIELD;
    return real(control, name, field, type, flags);
}

// While fakeHitParts is set, the real kernel is not asked. For {2, 5} this reports hits 2, parts 6
// and last 5.
extern "C" int32_t ZdbHitParts(ZdbHandle control, int32_t* hits, int32_t* parts, int32_t* last) {
    using Fn = int32_t (*)(ZdbHandle, int32_t*, int32_t*, int32_t*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ZdbHitParts"));
    if (fakeHitParts.empty()) return real(control, hits, parts, last);
    *hits = static_cast<int32_t>(fakeHitParts.size());
    *parts = 6;
    *last = fakeHitParts.back();
    return ZDB_DONE;
}

// Together with ZdbHitParts this lets a record report hit parts that the fixture data does not
// hold.
extern "C" int32_t ZdbGetHitPart(ZdbHandle control, int32_t index, int32_t* part) {
    using Fn = int32_t (*)(ZdbHandle, int32_t, int32_t*);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ZdbGetHitPart"));
    if (fakeHitParts.empty()) return real(control, index, part);
    // The index counts from 1. For {2, 5}, index 1 gives part 2, index 2 gives part 5, and index 0
    // or 3 gives ZDB_NO_MORE without touching *part.
    if (index < 1 || index > static_cast<int32_t>(fakeHitParts.size())) return ZDB_NO_MORE;
    *part = fakeHitParts[static_cast<size_t>(index - 1)];
    return ZDB_DONE;
}

namespace {

// Without ZARN_SOURCE_DIR the path is relative to the working directory, for example
// "./tests/fixtures/t1.fixture".
std::string fixturePath(const char* name) {
    const char* dir = std::getenv("ZARN_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/tests/fixtures/" + name;
}

// A fresh in-memory kernel home with the administrator's session and the fixture bases T1, P1, BOOKS and
// AUTHORS; every kernel handle must be released by the end of each test.
class KernelTree : public ::testing::Test {
protected:
    // The order matters: the home must exist before the session starts, and the session must exist
    // before fixtures are loaded. An ASSERT failing here stops the test before its body runs.
    void SetUp() override {
        ASSERT_EQ(zk_open_memory_home("admin", "secret"), ZDB_DONE) << zk_last_error();
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE) << zk_last_error();
        for (const char* f : {"t1.fixture", "p1.fixture", "books.fixture"})
            ASSERT_EQ(zk_load_fixture(fixturePath(f).c_str()), ZDB_DONE) << f << ": " << zk_last_error();
    }
    // The steering globals are cleared first so the next test sees the kernel's own answers again.
    // The handle count is checked before zk_reset, while the handles this test left open can still
    // be seen.
    void TearDown() override {
        refusedField = 0;
        fakeHitParts.clear();
        EXPECT_EQ(zk_live_handles(), 0);
        zk_reset();
        zk_freeze_clock(0);
    }
};

// ---- Date literals ----------------------------------------------------------------------------------------

// The clock stands at 25 March 2015, noon, local time.
void freezeAt20150325() {
    // Zero-initialised, so minutes and seconds are 0 and the time is exactly noon.
    struct tm day = {};
    // tm_year counts from 1900 and tm_mon from 0, so 115 and 2 give March 2015.
    day.tm_year = 115;
    day.tm_mon = 2;
    day.tm_mday = 25;
    day.tm_hour = 12;
    // -1 lets mktime decide whether daylight saving time applies on that day.
    day.tm_isdst = -1;
    // mktime gives seconds in local time; the clock hook receives them multiplied by 1000.
    zk_freeze_clock(static_cast<int64_t>(mktime(&day)) * 1000);
}

// A two-digit year as the session's century symbol (-50) places it, seen from the local calendar year.
int pivoted(int yy) {
    // The year comes from time(), the system clock, and not from the clock the tests freeze.
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    int pivot = local.tm_year + 1900 - 50;
    // In 2015 the pivot is 1965. So 15 becomes 2015 because 1965 > 1915, 64 becomes 2064, and 70
    // stays 1970.
    return pivot > 1900 + yy ? 2000 + yy : 1900 + yy;
}

// One row of the date table: a date form number, the separators the session writes, the literal as
// typed, and the text the date should hold afterwards.
struct DateCase {
    int form;
    const char* separators;
    const char* input;
    const char* expected; // NULL: not a date
};

// Joins the kernel fixture to the parameter table, so each date case runs in a fresh session.
class DateLiteral : public KernelTree, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateLiteral, RewrittenIntoTheSessionsForm) {
    const DateCase& c = GetParam();
    freezeAt20150325();
    // Each case sets its own form and separators, so earlier cases do not carry over.
    ASSERT_EQ(ZdbShellDefDateform(c.form, c.separators), ZDB_DONE) << zk_last_error();
    ZSQLDate date;
    // The text is set beforehand so that a rejected literal can be seen to leave the old text in
    // place.
    date.SetText("unchanged");
    bool ok = date.SetDateText(c.input);
    EXPECT_EQ(ok, c.expected != nullptr) << c.input;
    EXPECT_EQ(text(&date), c.expected != nullptr ? c.expected : "unchanged") << c.input;
    // Whether the literal is accepted or rejected, the date is not made null.
    EXPECT_FALSE(date.IsNull());
}

// Some of the cases below: in form 1, "2015/3/7" is padded to "2015-03-07"; with "-/" the first
// separator goes between year and month and the second between month and day; February 30 and
// April 31 are refused while February 29 of 2015 is accepted; "0-3-7" becomes year 2000. In form
// 16 the literal needs exactly eight digits, so "2015037" and the letter O in "2015O307" are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Forms, DateLiteral,
    ::testing::Values(
        DateCase{1, "--", "2015-03-07", "2015-03-07"}, DateCase{1, "--", "2015/3/7", "2015-03-07"},
        DateCase{1, "..", "2015-3-7", "2015.03.07"}, DateCase{1, "-/", "2015.3.7", "2015-03/07"},
        DateCase{1, "--", "2015-02-30", nullptr}, DateCase{1, "--", "2015-02-29", "2015-02-29"},
        DateCase{1, "--", "2015-04-31", nullptr}, DateCase{1, "--", "2015-12-31", "2015-12-31"},
        DateCase{1, "--", "2015-13-40", "2015-13-40"}, DateCase{1, "--", "2015-03-07-1", nullptr},
        DateCase{1, "--", "2015--07", nullptr}, DateCase{1, "--", "2015-03-00", nullptr},
        DateCase{1, "--", "2015-00-07", nullptr}, DateCase{1, "--", "abc-3-7", nullptr},
        DateCase{1, "--", "0-3-7", "2000-03-07"}, DateCase{1, "--", "", nullptr},
        DateCase{2, "--", "2015-03-07", "2015-3-7"}, DateCase{3, "--", "2015-3-7", "2015-3-7"},
        DateCase{4, "--", "2015 MAR 7", "2015-MAR-7"}, DateCase{5, "--", "15 Mar 7", "15-Mar-7"},
        DateCase{6, "//", "3/7/2015", "03/07/2015"}, DateCase{7, "//", "03/07/2015", "3/7/2015"},
        DateCase{8, "//", "3/7/15", "3/7/15"}, DateCase{9, "--", "MAR 7 2015", "MAR-7-2015"},
        DateCase{10, "--", "mar.7.15", "mar-7-15"}, DateCase{11, "..", "7-3-2015", "07.03.2015"},
        DateCase{12, "..", "07.03.2015", "7.3.2015"}, DateCase{13, "..", "7.3.15", "7.3.15"},
        DateCase{14, "--", "7 MAR 2015", "7-MAR-2015"}, DateCase{15, "--", "7 MAR 15", "7-MAR-15"},
        DateCase{16, "", "20150307", "20150307"}, DateCase{16, "", "2015037", nullptr},
        DateCase{16, "", "2015O307", nullptr}, DateCase{16, "", "20151307", "20151307"},
        DateCase{17, "", "150307", "150307"}, DateCase{17, "", "15037", nullptr}));

TEST_F(KernelTree, TwoDigitYearsArePlacedByTheCenturySymbol) {
    freezeAt20150325();
    struct {
        int form;
        const char* input;
        int yy;
        const char* format;
    } cases[] = {{1, "15.3.7", 15, "%04d-03-07"},   {1, "70/3/7", 70, "%04d-03-07"},
                 {1, "64/3/7", 64, "%04d-03-07"},   {1, "99-12-31", 99, "%04d-12-31"},
                 {6, "3/7/15", 15, "03-07-%04d"},   {11, "7.3.70", 70, "07-03-%04d"},
                 {14, "7 MAR 76", 76, "7-MAR-%04d"}};
    // Each expected text is built by putting the pivoted year into the format. For example,
    // "70/3/7" in 2015 gives "1970-03-07".
    for (auto& c : cases) {
        // The session writes "--" whatever separators the input used, so '.' and '/' come back as
        // '-'.
        ASSERT_EQ(ZdbShellDefDateform(c.form, "--"), ZDB_DONE);
        ZSQLDate date;
        ASSERT_TRUE(date.SetDateText(c.input)) << c.input;
        char expected[64];
        snprintf(expected, sizeof(expected), c.format, pivoted(c.yy));
        EXPECT_EQ(text(&date), expected) << c.input;
    }
    // A year written with three or four digits is kept as written, also below 100.
    struct {
        int form;
        const char* input;
        const char* stored;
    } kept[] = {{1, "0015-03-07", "0015-03-07"},
                {1, "0001-01-01", "0001-01-01"},
                {1, "099-12-31", "0099-12-31"},
                {6, "3/7/0015", "03-07-0015"},
                {16, "00150307", "00150307"}};
    // These years are kept as written, even below 100. A three-digit year is padded to four
    // digits, so "099" becomes "0099".
    for (auto& c : kept) {
        ASSERT_EQ(ZdbShellDefDateform(c.form, "--"), ZDB_DONE);
        ZSQLDate date;
        ASSERT_TRUE(date.SetDateText(c.input)) << c.input;
        EXPECT_EQ(text(&date), c.stored) << c.input;
    }
    // Forms whose year has two digits keep it as written.
    ASSERT_EQ(ZdbShellDefDateform(3, "--"), ZDB_DONE);
    // Form 3 is set with "--" on the line before, and the two digits "15" are not pivoted.
    ZSQLDate shortYear;
    ASSERT_TRUE(shortYear.SetDateText("15-3-7"));
    EXPECT_EQ(text(&shortYear), "15-3-7");
}

TEST_F(KernelTree, NullDateAndDatesMadeFromOtherLiterals) {
    // A null text is accepted and makes the date null, not empty.
    ZSQLDate nullDate;
    EXPECT_TRUE(nullDate.SetDateText(nullptr));
    EXPECT_TRUE(nullDate.IsNull());

    ASSERT_EQ(ZdbShellDefDateform(11, ".."), ZDB_DONE);
    ZSQLChar given("2015-03-07");
    ZSQLDate converted(&given); // not a date of form 11 (the year is no day): the text stays
    EXPECT_EQ(text(&converted), "2015-03-07");
    ZSQLChar german("7-3-2015");
    // Form 11 reads day, month, year, so "7-3-2015" is accepted and rewritten with the session's
    // ".." separators and two-digit fields.
    ZSQLDate fromGerman(&german);
    EXPECT_EQ(text(&fromGerman), "07.03.2015");
    ZSQLChar nothing;
    nothing.SetNull(true);
    // A null source gives a null date, and its text reads as empty.
    ZSQLDate fromNull(&nothing);
    EXPECT_TRUE(fromNull.IsNull());
    EXPECT_EQ(text(&fromNull), "");
}

TEST_F(KernelTree, LongMonthNamesAreWrittenWhole) {
    ASSERT_EQ(ZdbShellDefDateform(14, "--"), ZDB_DONE);
    // The 400-character month name tests that a long name is copied whole and not cut to a fixed
    // buffer.
    std::string month(400, 'M');
    ZSQLDate date;
    ASSERT_TRUE(date.SetDateText(("7 " + month + " 2015").c_str()));
    EXPECT_EQ(text(&date), "7-" + month + "-2015");
}

TEST_F(KernelTree, CloneOfADateIsADate) {
    // No date form is set here, so the fixture session's own setting decides how the literal is
    // read.
    ZSQLDate date;
    ASSERT_TRUE(date.SetDateText("2015-03-07"));
    // The clone is a new object owned by the caller, and the test deletes it.
    ZSQLScalar* copy = cloneScalar(&date);
    EXPECT_NE(dynamic_cast<ZSQLDate*>(copy), nullptr);
    EXPECT_EQ(text(copy), "2015-03-07");
    delete copy;
}

// ---- Column names -----------------------------------------------------------------------------------------

TEST_F(KernelTree, ColumnNameKeepsTheNameAsWritten) {
    ZSQLColumnRef c;
    c.SetColumnName("Name");
    EXPECT_STREQ(c.GetColumnNamePtr(), "Name");
    EXPECT_EQ(text(&c), "Name");
    // The comparison ignores case but needs the whole name, so the prefix "NAM" does not match.
    EXPECT_TRUE(c.NameEquals("NAME"));
    EXPECT_FALSE(c.NameEquals("NAM"));
    // A null name is kept as an empty string, not as a null pointer.
    c.SetColumnName(nullptr);
    EXPECT_STREQ(c.GetColumnNamePtr(), "");
    EXPECT_EQ(text(&c), "");
    ZSQLColumnRef fromField("ID");
    EXPECT_STREQ(fromField.GetColumnNamePtr(), "ID");
}

// ---- Field information ------------------------------------------------------------------------------------

TEST_F(KernelTree, FieldListInFieldOrderWithFlagsAndKey) {
    // Load hands back a list that the caller owns and must delete.
    ZARNFieldInfoList* list = ZARNFieldInfoList::Load("P1");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    const char* names[] = {"ID", "TITLE", "CHAPTER"};
    // Fields come back in field-number order. Numbers count from 1 while get() counts from 0, so
    // get(i) holds field i + 1.
    for (int i = 0; i < 3; i++) {
        ZARNFieldInfo* info = list->get(i);
        EXPECT_STREQ(info->getFieldName(), names[i]);
        EXPECT_STREQ(info->getTableName(), "P1");
        EXPECT_EQ(info->getFieldNumber(), i + 1);
    }
    EXPECT_TRUE(list->get(0)->isPrimaryKey());
    EXPECT_FALSE(list->get(1)->isPrimaryKey());
    EXPECT_EQ(list->get(0)->getType(), ZARN_FIELD_INTEGER);
    EXPECT_EQ(list->get(1)->getType(), ZARN_FIELD_PHRASE);
    EXPECT_TRUE(list->get(2)->isPartField());
    EXPECT_FALSE(list->get(1)->isPartField());
    // get() checks its index and returns null outside 0 to count() - 1 instead of reading past the
    // list.
    EXPECT_EQ(list->get(3), nullptr);
    EXPECT_EQ(list->get(-1), nullptr);
    delete list;

    // The lookup ignores case, but each entry keeps the table name in the spelling the caller
    // used.
    ZARNFieldInfoList* t1 = ZARNFieldInfoList::Load("t1");
    ASSERT_EQ(t1->count(), 4);
    EXPECT_STREQ(t1->get(0)->getTableName(), "t1"); // as the caller named it
    EXPECT_TRUE(t1->get(0)->isMandatory());
    EXPECT_FALSE(t1->get(1)->isMandatory());
    EXPECT_EQ(t1->get(2)->getType(), ZARN_FIELD_TEXT);
    EXPECT_EQ(t1->get(3)->getType(), ZARN_FIELD_STRING);
    for (int i = 0; i < 4; i++)
        EXPECT_FALSE(t1->get(i)->isPrimaryKey());
    // deleteAll empties the list, but the list object itself still has to be deleted.
    t1->deleteAll();
    EXPECT_EQ(t1->count(), 0);
    delete t1;
}

TEST_F(KernelTree, RefusedFieldNumberLeavesAGap) {
    // Field 2 is refused only when it is looked up by number. Load skips it, and the fields after
    // it keep their kernel numbers 3 and 4 instead of being renumbered.
    refusedField = 2;
    ZARNFieldInfoList* list = ZARNFieldInfoList::Load("T1");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->get(0)->getFieldNumber(), 1);
    EXPECT_EQ(list->get(1)->getFieldNumber(), 3);
    EXPECT_STREQ(list->get(1)->getFieldName(), "NOTES");
    EXPECT_EQ(list->get(2)->getFieldNumber(), 4);
    delete list;
}

TEST_F(KernelTree, UnknownTableGivesAnEmptyList) {
    // An unknown name, an empty name and a null pointer all give an empty list rather than null,
    // so callers need no null check.
    for (const char* name : {"NOSUCH", "", static_cast<const char*>(nullptr)}) {
        ZARNFieldInfoList* list = ZARNFieldInfoList::Load(name);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 0);
        delete list;
    }
}

// A plain TEST without the fixture: ZARNFieldInfo is built directly and asks the kernel nothing.
TEST(FieldInfo, FlagBytesComeFromTheFlagsWord) {
    struct {
        int flags;
        bool part, unique, mandatory;
    } cases[] = {{0x1C, true, true, true}, {32, false, false, false}, {4, true, false, false},
                 {8, false, true, false},  {16, false, false, true},  {0x3F, true, true, true}};
    // Read from the cases: bit 4 marks a part field, bit 8 unique and bit 16 mandatory. So 0x1C =
    // 4 + 8 + 16 sets all three, 32 sets none, and 0x3F contains all three bits. getFlags returns
    // the word unchanged.
    for (auto& c : cases) {
        ZARNFieldInfo info("T", "F", 1, c.flags, ZARN_FIELD_PHRASE);
        EXPECT_EQ(info.isPartField(), c.part) << c.flags;
        EXPECT_EQ(info.isUnique(), c.unique) << c.flags;
        EXPECT_EQ(info.isMandatory(), c.mandatory) << c.flags;
        // No flags value sets the primary key; only setPrimaryKey does.
        EXPECT_FALSE(info.isPrimaryKey());
        EXPECT_EQ(info.getFlags(), c.flags);
    }
    ZARNFieldInfo info("T", "F", 1, 0, 3);
    info.setPrimaryKey(true);
    EXPECT_TRUE(info.isPrimaryKey());
    std::string longName(300, 'n');
    // Names of 300 characters are kept whole in both the table and the field.
    ZARNFieldInfo whole(longName.c_str(), longName.c_str(), 7, 0, 3);
    EXPECT_EQ(std::string(whole.getTableName()), longName);
    EXPECT_EQ(std::string(whole.getFieldName()), longName);
    ZARNDatabaseInfo database("BOOKS");
    EXPECT_STREQ(database.name.c_str(), "BOOKS");
    // A database built from a name alone has an empty owner.
    EXPECT_STREQ(database.owner.c_str(), "");
}

// ---- Table references -------------------------------------------------------------------------------------

TEST_F(KernelTree, TableLoadsItsFieldsOnceAndKnowsItsPartFields) {
    ZSQLTableRef* p1 = tableRef("P1");
    // A table reference has no field list until LoadFields is called.
    EXPECT_EQ(p1->GetFields(), nullptr);
    EXPECT_TRUE(p1->LoadFields());
    ZARNFieldInfoList* first = p1->GetFields();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(p1->HasPartFields()); // its only part field is its last field
    // A second LoadFields keeps the list it already has, so the pointer stays the same.
    EXPECT_TRUE(p1->LoadFields());
    EXPECT_EQ(p1->GetFields(), first);

    // The copy gets its own list with the same three fields. It stays usable after the original
    // and its list are deleted.
    ZSQLTableRef copy(*p1);
    ASSERT_NE(copy.GetFields(), nullptr);
    EXPECT_NE(copy.GetFields(), first);
    EXPECT_EQ(copy.GetFields()->count(), 3);
    EXPECT_TRUE(copy.HasPartFields());
    delete p1;

    ZSQLTableRef* t1 = tableRef("T1");
    t1->LoadFields();
    EXPECT_FALSE(t1->HasPartFields());
    delete t1;
    ZSQLTableRef* missing = tableRef("NOSUCH");
    // An unknown table still counts as loaded, with an empty list; the overlong name below is the
    // case that returns false.
    EXPECT_TRUE(missing->LoadFields());
    EXPECT_EQ(missing->GetFields()->count(), 0);
    delete missing;
}

TEST_F(KernelTree, OverlongTableNameIsRefusedNotCut) {
    // A name whose first characters up to the limit would be another table's name must not load that table.
    std::string name(zsqllimits::kMaxTableName, 'x');
    // A name exactly as long as the limit is accepted and finds no table.
    ZSQLTableRef* exact = tableRef(name.c_str());
    EXPECT_TRUE(exact->LoadFields());
    EXPECT_EQ(exact->GetFields()->count(), 0);
    delete exact;
    ZSQLTableRef* longer = tableRef((name + "T1").c_str());
    // The longer name is refused with false instead of being cut down. It still ends up with an
    // empty list, so GetFields and HasPartFields stay usable.
    EXPECT_FALSE(longer->LoadFields());
    ASSERT_NE(longer->GetFields(), nullptr);
    EXPECT_EQ(longer->GetFields()->count(), 0);
    EXPECT_FALSE(longer->HasPartFields());
    delete longer;
}

// ---- `*` expansion and output fields ----------------------------------------------------------------------

std::vector<std::string> itemNames(const ZSQLStmtSelect& s) {
    // Column items are written as "table.column", so a column with an empty table name reads ".x";
    // any other item is written as "literal:" followed by its text.
    std::vector<std::string> out;
    for (int i = 0; i < s.GetSelectItemCount(); i++) {
        auto* c = dynamic_cast<ZSQLColumnRef*>(s.GetSelectItem(i));
        out.push_back(c != nullptr ? std::string(c->GetTableNamePtr()) + "." + c->GetColumnNamePtr()
                                   : "literal:" + text(s.GetSelectItem(i)));
    }
    return out;
}

TEST_F(KernelTree, QualifiedStarIsExpandedInPlace) {
    ZSQLStmtSelect s;
    s.AddTable(tableRef("T1"));
    s.AddSelectItem(new ZSQLAllColumns("T1"));
    s.AddSelectItem(col("", "x"));
    // The `*` item at index 0 is replaced by T1's four fields in field order, and "x" moves from
    // index 1 to index 4.
    ASSERT_TRUE(s.ExpandAllColumns(0));
    EXPECT_EQ(itemNames(s), (std::vector<std::string>{"T1.ID", "T1.NAME", "T1.NOTES", "T1.PHOTO", ".x"}));
    auto* id = dynamic_cast<ZSQLColumnRef*>(s.GetSelectItem(0));
    // The expanded column references carry the type and flags from the table's field information.
    EXPECT_EQ(id->GetType(), ZARN_FIELD_INTEGER);
    EXPECT_EQ(id->GetFlags(), ZARN_FLAG_MANDATORY);
    EXPECT_EQ(s.GetColumnRefCount(), 5);
    // Index 4 now holds the "x" column, so the call succeeds and leaves the list as it is.
    EXPECT_TRUE(s.ExpandAllColumns(4)); // not a `*` item: nothing to do
    EXPECT_EQ(s.GetSelectItemCount(), 5);
}

TEST_F(KernelTree, DistinctStarTakesTheFieldsOfEveryTable) {
    ZSQLStmtSelect star;
    star.SetDistinct(true);
    star.AddTable(tableRef("P1"));
    star.AddTable(tableRef("T1"));
    // With no select items, expanding index 0 takes every table's fields, table by table in the
    // order the tables were added.
    ASSERT_TRUE(star.ExpandAllColumns(0));
    EXPECT_EQ(itemNames(star), (std::vector<std::string>{"P1.ID", "P1.TITLE", "P1.CHAPTER", "T1.ID",
                                                         "T1.NAME", "T1.NOTES", "T1.PHOTO"}));

    ZSQLStmtSelect qualified;
    qualified.SetDistinct(true);
    qualified.AddTable(tableRef("P1"));
    qualified.AddSelectItem(new ZSQLAllColumns("P1"));
    qualified.AddSelectItem(new ZSQLAllColumns("P1"));
    // Under DISTINCT too, each `table.*` item is expanded in its own place.
    ASSERT_TRUE(qualified.ExpandAllColumns(1));
    EXPECT_NE(dynamic_cast<ZSQLAllColumns*>(qualified.GetSelectItem(0)), nullptr);
    ASSERT_TRUE(qualified.ExpandAllColumns(0));
    EXPECT_EQ(itemNames(qualified), (std::vector<std::string>{"P1.ID", "P1.TITLE", "P1.CHAPTER", "P1.ID",
                                                              "P1.TITLE", "P1.CHAPTER"}));
}

// GetOutputFieldInfo counts through the loaded tables in order: P1 gives outputs 0 to 2 and T1
// gives 3 to 6, so 7 and -1 are out of range.
TEST_F(KernelTree, OutputFieldsOfStarAndOfColumns) {
    ZSQLStmtSelect star;
    star.AddTable(tableRef("P1"));
    star.AddTable(tableRef("T1"));
    star.GetTable(0)->LoadFields();
    star.GetTable(1)->LoadFields();
    ASSERT_NE(star.GetOutputFieldInfo(2), nullptr);
    EXPECT_STREQ(star.GetOutputFieldInfo(2)->getFieldName(), "CHAPTER");
    EXPECT_STREQ(star.GetOutputFieldInfo(3)->getTableName(), "T1");
    EXPECT_STREQ(star.GetOutputFieldInfo(6)->getFieldName(), "PHOTO");
    EXPECT_EQ(star.GetOutputFieldInfo(7), nullptr);
    EXPECT_EQ(star.GetOutputFieldInfo(-1), nullptr);
    // FindFieldInfo matches the table name without regard to case and looks up the field number,
    // so 3 gives NOTES. An unknown number or table gives null.
    EXPECT_STREQ(star.FindFieldInfo("t1", 3)->getFieldName(), "NOTES");
    EXPECT_EQ(star.FindFieldInfo("t1", 9), nullptr);
    EXPECT_EQ(star.FindFieldInfo("nosuch", 1), nullptr);

    ZSQLStmtSelect items;
    // T1 gets the alias "x", yet "t1.name" still resolves by the table's name, ignoring case, to
    // NAME.
    items.AddTable(tableRef("T1", "x"));
    items.GetTable(0)->LoadFields();
    items.AddSelectItem(col("t1", "name"));
    items.AddSelectItem(num(1));
    items.AddSelectItem(col("u", "name"));
    items.AddSelectItem(col("T1", "nothing"));
    ASSERT_NE(items.GetOutputFieldInfo(0), nullptr);
    EXPECT_STREQ(items.GetOutputFieldInfo(0)->getFieldName(), "NAME");
    // A numeric literal, an unknown table "u" and an unknown column all give no field information.
    EXPECT_EQ(items.GetOutputFieldInfo(1), nullptr);
    EXPECT_EQ(items.GetOutputFieldInfo(2), nullptr);
    EXPECT_EQ(items.GetOutputFieldInfo(3), nullptr);
    EXPECT_EQ(items.FindColumnFieldInfo(nullptr), nullptr);
}

// ---- Record wrappers --------------------------------------------------------------------------------------

ZdbHandle openRecord(const char* base, int32_t rid) {
    // A failure here is reported with EXPECT and does not stop the test, so the control is still
    // returned. The record tests hand it to ZarnRecord and never delete it themselves.
    ZdbHandle control = 0;
    EXPECT_EQ(ZdbCreateRecordControl(&control), ZDB_DONE);
    EXPECT_EQ(ZdbSetBase(control, base, ZDB_MODE_READ), ZDB_DONE) << zk_last_error();
    EXPECT_EQ(ZdbGetRecordInBase(control, rid), ZDB_DONE) << zk_last_error();
    return control;
}

TEST_F(KernelTree, RecordHitInItsHeadVisitsEveryPart) {
    // Record 1 of P1 has three parts and no hit parts, so GetEntity(n) gives part n.
    ZarnRecord record(openRecord("P1", 1), 4, 1, 1);
    EXPECT_EQ(record.GetRid(), 1);
    EXPECT_EQ(record.GetHitPartCount(), 0);
    EXPECT_EQ(record.GetPartCount(), 3);
    for (int n = 1; n <= 3; n++) {
        // Each call creates a new entity that points back to its record; the test deletes it.
        ZarnEntity* entity = record.GetEntity(n);
        EXPECT_EQ(entity->GetPartNumber(), n);
        EXPECT_EQ(entity->GetRecord(), &record);
        delete entity;
    }
}

TEST_F(KernelTree, RecordWithoutParts) {
    // Record 2 of P1 has no parts at all.
    ZarnRecord record(openRecord("P1", 2), 4, 2, 2);
    EXPECT_EQ(record.GetPartCount(), 0);
    EXPECT_EQ(record.GetHitPartCount(), 0);
}

TEST_F(KernelTree, RecordHitInPartsVisitsTheHitParts) {
    // With the hooks reporting parts {2, 5}, the record counts two hit parts and the part count
    // becomes the hooked 6. GetEntity counts through the hit parts, not through all parts.
    fakeHitParts = {2, 5};
    ZarnRecord record(openRecord("P1", 1), 4, 1, 1);
    EXPECT_EQ(record.GetHitPartCount(), 2);
    EXPECT_EQ(record.GetPartCount(), 6);
    ZarnEntity* first = record.GetEntity(1);
    ZarnEntity* second = record.GetEntity(2);
    EXPECT_EQ(first->GetPartNumber(), 2);
    EXPECT_EQ(second->GetPartNumber(), 5);
    delete first;
    delete second;
}

TEST_F(KernelTree, TupleReleasesItsCursor) {
    ZdbHandle control = openRecord("T1", 12);
    ZdbHandle cursor = 0;
    ASSERT_EQ(ZdbSetCursor(&cursor, control, 2, 0, 0), ZDB_DONE) << zk_last_error();
    {
        ZarnTuple tuple(cursor);
        EXPECT_EQ(tuple.GetCursor(), cursor);
    }
    // A tuple with handle 0 must build and destroy without a cursor.
    ZarnTuple empty(0);
    ZdbDeleteRecordControl(&control);
}

// ---- UPDATE assignments -----------------------------------------------------------------------------------

TEST_F(KernelTree, AssignmentSubselectRunsAtMostOnceAndRestoresTheSettings) {
    // Zero-initialised, so record.data starts as null and any Fault written later can be seen.
    FilterData record{};
    char request[] = "UPDATE";
    record.text = request;
    // sizeof counts the terminating zero, so the length is 7.
    record.textLength = sizeof(request);
    record.zdb_options = 36;
    ZSQLFilter filter(&record);
    filter.SetSelectBlob(false);
    filter.SetSelectText(true);

    // Both the column and the table name NOSUCH, so running the nested SELECT has to fail.
    auto* select = new ZSQLStmtSelect();
    select->AddSelectItem(col("NOSUCH", "A"));
    select->AddTable(tableRef("NOSUCH"));
    auto* literal = new ZSQLLiteralSelect();
    literal->SetSelect(select);
    ZSQLAssignment assignment(col("", "A"), literal);
    // Without a filter the subselect cannot run, so even a request to run it gives null.
    EXPECT_EQ(assignment.GetValue(true), nullptr); // no filter to run it yet
    assignment.SetFilter(&filter);
    // With false, the literal is handed back without running it.
    EXPECT_EQ(assignment.GetValue(false), literal);

    // The nested SELECT fails with its Fault; the settings are as they were, and a second request for the
    // value neither runs it again nor writes another Fault.
    EXPECT_EQ(assignment.GetValue(true), nullptr);
    // The failing run leaves a Fault in record.data. The buffer is released with free, and the
    // blob and text settings are back as the test set them.
    EXPECT_NE(record.data, nullptr);
    EXPECT_FALSE(filter.GetSelectBlob());
    EXPECT_TRUE(filter.GetSelectText());
    // Clearing the pointer lets the next check tell whether a second Fault was written.
    free(record.data);
    record.data = nullptr;
    EXPECT_EQ(assignment.GetValue(true), nullptr);
    EXPECT_EQ(record.data, nullptr);

    // An assignment whose value is not a subselect gives that value back as it is.
    ZSQLAssignment plain(col("", "B"), num(3));
    plain.SetFilter(&filter);
    EXPECT_EQ(text(plain.GetValue(true)), "3");
}

} // namespace
