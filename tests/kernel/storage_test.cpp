// The stored form that searches rely on: items with their comparison keys, the words of TEXT fields with
// their positions, and their upkeep when a record changes or goes; checked in the home's database file.
#include <sqlite3.h>

#include <filesystem>
#include <tuple>

#include "kernel_test_util.h"

using namespace zktest;
namespace fs = std::filesystem;

namespace {

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zkstoreXXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        ASSERT_EQ(zk_open_file_home(dir_.c_str(), "admin", "secret"), ZDB_DONE_NEW);
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
        ASSERT_EQ(zk_load_fixture(FixturePath("t1.fixture").c_str()), ZDB_DONE) << zk_last_error();
        ASSERT_EQ(sqlite3_open_v2((dir_ + "/data/kernel.db").c_str(), &db_, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
    }
    void TearDown() override {
        sqlite3_close(db_);
        EXPECT_EQ(zk_live_handles(), 0);
        zk_reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Rows of a query, each column as text ("NULL" for NULL).
    std::vector<std::string> Rows(const std::string& sql) {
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
    EXPECT_EQ(
        Rows("SELECT part, fno, pos, value, skey, nkey FROM items WHERE rid = 12 ORDER BY fno, pos"),
        (std::vector<std::string>{"0|1|1|7|NULL|7", "0|2|1|Ann & Bo|ANN & BO|NULL", "0|3|1|Hello|NULL|NULL",
                                  "0|3|2|a < b|NULL|NULL", "0|4|1|abc|ABC|NULL"}));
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
    EXPECT_EQ(Rows(wordsOf12), (std::vector<std::string>{"HELLO|0|1|1", "A|0|2|2", "B|0|3|2"}));
    Control c("T1", ZDB_MODE_WRITE);
    ASSERT_EQ(ZdbGetRecordInBase(c, 12), ZDB_DONE);
    ASSERT_EQ(SetValue(c, 3, "new words, new\n\nhere"), ZDB_DONE);
    ASSERT_EQ(SetValue(c, 2, "Ann"), ZDB_DONE);
    ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
    EXPECT_EQ(Rows(wordsOf12),
              (std::vector<std::string>{"NEW|0|1|1", "WORDS|0|2|1", "NEW|0|3|1", "HERE|0|4|2"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM words WHERE rid = 13"), std::vector<std::string>{"4"});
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
