// The stored form that searches rely on: items with their comparison keys, the words of TEXT fields with
// their positions, and their upkeep when a record changes or goes; checked in the home's database file.
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <tuple>
#include <vector>

#include "home_db.h"
#include "search_test_util.h"

using namespace zktest;
namespace fs = std::filesystem;

namespace {

// Each test gets a new temporary directory as a file home, logs in as admin and loads T1. It also
// opens the home's database read-only with SQLite, so the tests can inspect the stored tables
// while the kernel writes them.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zkstoreXXXXXX").string();
        // mkdtemp fills in the XXXXXX of pattern's own buffer, and ZDB_DONE_NEW is expected
        // because the directory is empty.
        dir_ = mkdtemp(pattern.data());
        ASSERT_EQ(zk_open_file_home(dir_.c_str(), "admin", "secret"), ZDB_DONE_NEW);
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
        ASSERT_EQ(zk_load_fixture(FixturePath("t1.fixture").c_str()), ZDB_DONE) << zk_last_error();
        ASSERT_EQ(sqlite3_open_v2(HomeDbPath(dir_).c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    // SQLite is closed before the kernel is reset, and no handle may be left live. The error_code
    // form of remove_all keeps a failed removal from throwing.
    void TearDown() override {
        sqlite3_close(db_);
        EXPECT_EQ(zk_live_handles(), 0);
        zk_reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Rows of a query, each column as text ("NULL" for NULL).
    std::vector<std::string> Rows(const std::string& sql) {
        // Joins each row's columns with "|" and writes NULL columns as "NULL", because
        // sqlite3_column_text gives a null pointer for them. A failed prepare is recorded as a
        // test failure.
        std::vector<std::string> rows;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (i) row += "|";
                const unsigned char* t = sqlite3_column_text(st, i);
                row += sqlite3_column_type(st, i) == SQLITE_NULL ? "NULL" : reinterpret_cast<const char*>(t);
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        return rows;
    }
    std::string dir_;
    sqlite3* db_ = nullptr;
};

} // namespace

TEST_F(StorageTest, ItemsCarryTheirComparisonKeys) {
    // pos counts the items within a field. The upper-case skey is set for fields 2 and 4, the
    // numeric nkey only for field 1, and field 3 has neither key.
    EXPECT_EQ(
        Rows("SELECT part, fno, pos, value, skey, nkey FROM items WHERE rid = 12 ORDER BY fno, pos"),
        (std::vector<std::string>{"0|1|1|7|NULL|7", "0|2|1|Ann & Bo|ANN & BO|NULL", "0|3|1|Hello|NULL|NULL",
                                  "0|3|2|a < b|NULL|NULL", "0|4|1|abc|ABC|NULL"}));
    // In the new base K, the NUMBER field keeps the text "12.50" while nkey holds the real 12.5.
    // The date and time, written without leading zeros, are stored zero-padded, with seconds added
    // to the time and skey equal to the stored value. The PHRASE key is raised to upper case along
    // with the accented letter.
    ASSERT_EQ(CreateBase("K", {{"N", "NUMBER"}, {"D", "DATE"}, {"T", "TIME"}, {"P", "PHRASE"}}), ZDB_DONE);
    Control c("K", ZDB_MODE_WRITE);
    ASSERT_EQ(SetValue(c, 1, "12.50"), ZDB_DONE);
    ASSERT_EQ(SetValue(c, 2, "2015-3-7"), ZDB_DONE);
    ASSERT_EQ(SetValue(c, 3, "7:05"), ZDB_DONE);
    ASSERT_EQ(SetValue(c, 4, "M\xfcller"), ZDB_DONE); // Latin-1 u-umlaut folds with the letter
    ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
    EXPECT_EQ(Rows("SELECT fno, value, skey, nkey, typeof(nkey) FROM items WHERE base_id = "
                   "(SELECT id FROM bases WHERE name = 'K') ORDER BY fno"),
              (std::vector<std::string>{"1|12.50|NULL|12.5|real", "2|2015-03-07|2015-03-07|NULL|null",
                                        "3|07:05:00|07:05:00|NULL|null", "4|M\xfcller|M\xdcLLER|NULL|null"}));
}

TEST_F(StorageTest, WordsFollowTheTextThroughChangesAndDeletion) {
    const char* wordsOf12 = "SELECT word, part, wpos, para FROM words WHERE rid = 12 ORDER BY wpos";
    // Words are stored upper-cased, with wpos counted through the whole field and para numbering
    // the paragraphs split by blank lines; the punctuation and "<" of the field make no words.
    EXPECT_EQ(Rows(wordsOf12), (std::vector<std::string>{"HELLO|0|1|1", "A|0|2|2", "B|0|3|2"}));
    Control c("T1", ZDB_MODE_WRITE);
    ASSERT_EQ(ZdbGetRecordInBase(c, 12), ZDB_DONE);
    ASSERT_EQ(SetValue(c, 3, "new words, new\n\nhere"), ZDB_DONE);
    ASSERT_EQ(SetValue(c, 2, "Ann"), ZDB_DONE);
    ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
    // The rewrite replaces the old words: the repeated NEW keeps both of its positions, and HERE
    // begins paragraph 2. The new value of field 2 adds no words.
    EXPECT_EQ(Rows(wordsOf12),
              (std::vector<std::string>{"NEW|0|1|1", "WORDS|0|2|1", "NEW|0|3|1", "HERE|0|4|2"}));
    // Record 13's words are untouched by the change to record 12.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM words WHERE rid = 13"), std::vector<std::string>{"4"});
    // The same Control is switched to delete mode on its current record 12. Its words, items and
    // record row all go, and next_rid stays 14, so the number is not reused.
    ASSERT_EQ(ZdbSetBase(c, "T1", ZDB_MODE_DELETE), ZDB_DONE);
    ASSERT_EQ(ZdbDeleteRecordInBase(c), ZDB_DONE);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM words WHERE rid = 12"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM items WHERE rid = 12"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("SELECT rid, parts FROM records ORDER BY rid"), std::vector<std::string>{"13|0"});
    EXPECT_EQ(Rows("SELECT record_count, next_rid FROM bases WHERE name = 'T1'"),
              std::vector<std::string>{"1|14"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM words WHERE rid = 13"), std::vector<std::string>{"4"});
}

TEST_F(StorageTest, PartItemsAndWordsAreKeptPerPart) {
    // BODY is a part field. Record 1's head is part 0, which holds ID, each "part" line opens the
    // next part, word positions restart in each part and records.parts counts the two parts beyond
    // the head.
    ASSERT_EQ(zk_load_fixture_text("base PT\nfield ID INTEGER\nfield BODY TEXT part\n"
                                   "record 1\nID: 1\npart\nBODY: alpha beta\npart\nBODY: gamma\n"),
              ZDB_DONE)
        << zk_last_error();
    const char* base = "(SELECT id FROM bases WHERE name = 'PT')";
    EXPECT_EQ(Rows(std::string("SELECT part, fno, value FROM items WHERE base_id = ") + base +
                   " ORDER BY part, fno"),
              (std::vector<std::string>{"0|1|1", "1|2|alpha beta", "2|2|gamma"}));
    EXPECT_EQ(Rows(std::string("SELECT word, part, wpos FROM words WHERE base_id = ") + base +
                   " ORDER BY part, wpos"),
              (std::vector<std::string>{"ALPHA|1|1", "BETA|1|2", "GAMMA|2|1"}));
    EXPECT_EQ(Rows(std::string("SELECT parts FROM records WHERE base_id = ") + base),
              std::vector<std::string>{"2"});
}

TEST_F(StorageTest, PackedRowsEqualTheItemsAfterEveryWrite) {
    ASSERT_EQ(zk_load_fixture(FixturePath("p1.fixture").c_str()), ZDB_DONE) << zk_last_error();
    ASSERT_EQ(zk_load_fixture_text("base A key=ID\nfield ID INTEGER\nrecord\nID: 1\n"
                                   "base R\nfield REF INTEGER\nforeignkey REF A.ID\n"),
              ZDB_DONE)
        << zk_last_error();
    // Opens a Control in the given mode and moves to rid when it is positive, 0 meaning a new
    // record, then hands the Control to edit. An ASSERT in either lambda ends only that lambda.
    auto change = [](const char* base, int32_t rid, int32_t mode, auto&& edit) {
        Control c(base, mode);
        if (rid > 0) {
            ASSERT_EQ(ZdbGetRecordInBase(c, rid), ZDB_DONE);
        }
        edit(c);
    };
    // Each step carries a name so that a failed check shows which write caused it.
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Step> steps = {
        {"a new record with paragraphs and an empty field",
         [&] {
             change("T1", 0, ZDB_MODE_WRITE, [](Control& c) {
                 ASSERT_EQ(SetValue(c, 1, "9"), ZDB_DONE);
                 ASSERT_EQ(SetValue(c, 3, "one\n\ntwo\n\nthree"), ZDB_DONE);
                 ASSERT_EQ(SetValue(c, 4, ""), ZDB_DONE);
                 ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
             });
         }},
        {"an item replaced, a field emptied",
         [&] {
             change("T1", 12, ZDB_MODE_WRITE, [](Control& c) {
                 ASSERT_EQ(SetValue(c, 2, "Anna"), ZDB_DONE);
                 ASSERT_EQ(SetValue(c, 4, ""), ZDB_DONE);
                 ASSERT_EQ(SetValue(c, 3, "x", 2), ZDB_DONE);
                 ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
             });
         }},
        {"an item deleted",
         [&] {
             change("T1", 12, ZDB_MODE_WRITE, [](Control& c) {
                 ZdbHandle cursor = 0;
                 ASSERT_EQ(ZdbSetCursor(&cursor, c, 3, 1, 1), ZDB_DONE);
                 ASSERT_EQ(ZdbDeleteItem(cursor), ZDB_DONE);
                 ZdbDeleteCursor(&cursor);
                 ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
             });
         }},
        {"part records changed and added",
         [&] {
             change("P1", 1, ZDB_MODE_WRITE, [](Control& c) {
                 ASSERT_EQ(SetValue(c, 3, "Middle, revised", 0, 2), ZDB_DONE);
                 ASSERT_EQ(SetValue(c, 3, "Epilogue", 0, 4), ZDB_DONE);
                 ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
             });
         }},
        {"a record deleted",
         [&] {
             change("P1", 1, ZDB_MODE_DELETE,
                    [](Control& c) { ASSERT_EQ(ZdbDeleteRecordInBase(c), ZDB_DONE); });
         }},
        {"a store rolled back after its items were written",
         [&] {
             // A has only the ID 1, so the foreign key on REF makes this store fail.
             change("R", 0, ZDB_MODE_WRITE, [](Control& c) {
                 ASSERT_EQ(SetValue(c, 1, "99"), ZDB_DONE);
                 ASSERT_FALSE(Odd(ZdbPutRecord(c, nullptr)));
             });
         }},
    };
    // Counts the distinct record parts that have items.
    const std::string partsWithItems = "SELECT COUNT(*) FROM (SELECT DISTINCT base_id, rid, part FROM items)";
    for (const Step& step : steps) {
        step.run();
        // After every step there must be no mismatch and no stale row, and exactly one packed row
        // for each record part with items.
        EXPECT_EQ(zk_packed_mismatches(), 0) << step.name;
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM stale"), std::vector<std::string>{"0"}) << step.name;
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM packed"), Rows(partsWithItems)) << step.name;
    }
    // No items remain in R, so the items written before the failed store were rolled back with it.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM items WHERE base_id = (SELECT id FROM bases WHERE name = 'R')"),
              std::vector<std::string>{"0"});
}

namespace {

// Forty records of five head fields and a part field, some without a name, some with parts.
std::string ManyRecords() {
    // Every seventh record (five of forty) gets no NAME, and the others are named N(100 - i), so
    // record 1 is N99. CODE cycles through c0, c1 and c2, and every fifth record (eight in all)
    // gets three CH parts.
    std::string text = "base M\nfield ID INTEGER\nfield NAME PHRASE\nfield NOTES TEXT\nfield CODE STRING\n"
                       "field PRICE NUMBER\nfield CH PHRASE part\n";
    for (int i = 1; i <= 40; ++i) {
        text += "record\nID: " + std::to_string(i) + "\n";
        if (i % 7) text += "NAME: N" + std::to_string(100 - i) + "\n";
        text += "NOTES: one " + std::to_string(i) + "\\n\\ntwo\nCODE: c" + std::to_string(i % 3) + "\n";
        text += "PRICE: " + std::to_string(i) + ".5\n";
        if (i % 5 == 0) text += "part\nCH: first\npart\nCH: second\npart\nCH: third\n";
    }
    return text;
}

// The rows of the orders that read stored values: all rows in one call and one per call, a sorted walk,
// a join (its keys and columns read for most records at once) and a FIND set.
std::string ReadEverything() {
    // For each order the rows are read in one call of up to 1000 rows, then one row per call
    // through Rows, then three at a time until a call fails. All of it goes into one text, so any
    // difference in reading shows as a different string.
    std::string out;
    const char* orders[] = {
        "SELECT  FROM(M) FIELD(M.ID.0,M.NAME.0,M.NOTES.0,M.PRICE.0)",
        "SELECT  FROM(M) FIELD(M.NAME.0,M.CODE.0) SORT(M.NAME)",
        "SELECT  FROM(M) FIELD(M.ID.0,M.CH.0) WHERE(M.ID>=30)",
        ("SELECT  FROM(M M1,M M2) FIELD(M1.ID.0,M2.NAME.0,M2.PRICE.0) INNER(M1.NAME=M2.NAME) "
         "WHERE(M1.ID<=38)")};
    for (const char* order : orders) {
        if (!Odd(Ccl(order))) return std::string("<failed> ") + order;
        int32_t set = CurrentSet();
        int32_t* items = nullptr;
        char* data = nullptr;
        if (!Odd(ZdbGetRows(set, 1, 1000, &items, &data))) return std::string("<no rows> ") + order;
        out += PrintItems(items, data) + "\n" + Rows(set) + "\n";
        ZdbDeallocate(items);
        ZdbDeallocate(data);
        // And in calls of three rows, which begin and end inside the parts of a record.
        for (int32_t first = 1; Odd(ZdbGetRows(set, first, 3, &items, &data)); first += 3) {
            out += PrintItems(items, data) + " + ";
            ZdbDeallocate(items);
            ZdbDeallocate(data);
        }
        out += "\n";
    }
    // Adds the FIND set with each record's hit parts.
    out += Find("M", "M.CODE=c1", true) + "\n";
    return out;
}

} // namespace

// Rows read the same whether a record part has its packed row or not, and a home made before packed rows
// gets them when it is opened.
TEST(StorageHome, RowsReadTheSameWithoutPackedRowsAndOlderHomesArePacked) {
    // Not a StorageTest: this test manages its own directory, closing and reopening the home
    // between direct edits of its file.
    std::string pattern = (fs::temp_directory_path() / "zkpackXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;
    auto open = [&] {
        // Odd accepts both ZDB_DONE_NEW on the first open and the status of a reopen.
        ASSERT_TRUE(Odd(zk_open_file_home(dir.c_str(), "admin", "secret"))) << zk_last_error();
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE) << zk_last_error();
    };
    // Each close stops the session and resets, so the next open reads the home from its file
    // again.
    auto close = [] {
        EXPECT_EQ(zk_live_handles(), 0);
        ZdbStopZarn(0);
        zk_reset();
    };
    open();
    ASSERT_EQ(zk_load_fixture_text(ManyRecords().c_str()), ZDB_DONE) << zk_last_error();
    EXPECT_EQ(zk_packed_mismatches(), 0);
    const std::string expected = ReadEverything();
    // No "<" in the text means no order, row or record read failed.
    ASSERT_EQ(expected.find("<"), std::string::npos) << expected;
    // Record 1's NOTES arrives as a reference, printed with "@", between its name and its price.
    EXPECT_NE(expected.find("N99|@M,1,3|1.5"), std::string::npos) << expected;
    close();

    // Parts of one record with and without their packed rows.
    HomeExec(dir, "DELETE FROM packed WHERE part = 2");
    open();
    // The eight records with parts each lose part 2's packed row: 8 mismatches.
    EXPECT_EQ(zk_packed_mismatches(), 8);
    EXPECT_EQ(ReadEverything(), expected);
    close();
    // Record parts without packed rows (as after a change made outside a transaction) read from items.
    HomeExec(dir, "DELETE FROM packed WHERE rid % 3 = 0 OR part > 0");
    open();
    // The head parts of rids divisible by 3 are 13 (3 to 39), and the three parts of each of the 8
    // part records make 24, those already missing included.
    EXPECT_EQ(zk_packed_mismatches(), 13 + 24);
    EXPECT_EQ(ReadEverything(), expected);
    close();
    // Many of them: read from items in one pass.
    HomeExec(dir, "DELETE FROM packed WHERE rid > 30");
    open();
    // Of the heads 31 to 40, all but 33, 36 and 39 were still packed, which adds 7.
    EXPECT_EQ(zk_packed_mismatches(), 13 + 24 + 7);
    EXPECT_EQ(ReadEverything(), expected);
    close();

    // A home made before packed rows.
    HomeExec(dir, "DROP TRIGGER packed_add; DROP TRIGGER packed_drop; DROP TRIGGER packed_change; "
                  "DROP TABLE packed; DROP TABLE stale");
    open();
    EXPECT_EQ(zk_packed_mismatches(), 0);
    EXPECT_EQ(ReadEverything(), expected);
    // A record deleted between two calls of one set's rows.
    ASSERT_EQ(Ccl("SELECT  FROM(M) FIELD(M.ID.0,M.NAME.0)"), ZDB_DONE);
    int32_t set = CurrentSet();
    int32_t* items = nullptr;
    char* data = nullptr;
    ASSERT_EQ(ZdbGetRows(set, 1, 10, &items, &data), ZDB_DONE);
    ZdbDeallocate(items);
    ZdbDeallocate(data);
    {
        Control c("M", ZDB_MODE_DELETE);
        ASSERT_EQ(ZdbGetRecordInBase(c, 12), ZDB_DONE);
        ASSERT_EQ(ZdbDeleteRecordInBase(c), ZDB_DONE);
    }
    ASSERT_EQ(ZdbGetRows(set, 11, 4, &items, &data), ZDB_DONE);
    // Rows 11 to 14: record 12, deleted after the first call, shows each of its items marked "x"
    // and empty, and record 14 has no NAME.
    EXPECT_EQ(PrintItems(items, data), "11|N89|x-|x-|13|N87|14|-");
    ZdbDeallocate(items);
    ZdbDeallocate(data);
    EXPECT_EQ(zk_packed_mismatches(), 0);
    close();
    EXPECT_EQ(HomeRow(dir, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('packed', 'stale', "
                           "'packed_add', 'packed_drop', 'packed_change')"),
              std::vector<std::string>{"5"});
    // The directory is removed only after the home's contents have been checked.
    std::error_code ec;
    fs::remove_all(dir, ec);
}
