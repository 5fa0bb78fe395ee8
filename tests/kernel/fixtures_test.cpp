// Fixtures: the shared fixture files load as described, and a fixture's mistakes are refused with the
// line that holds them.
#include <thread>

#include "kernel_test_util.h"

using namespace zktest;

// Record 12 is the fully filled record of t1.fixture and record 13 the sparse one; record numbers
// come from the fixture, so record 1 does not exist.
TEST_F(KernelTest, T1HoldsTheRecordsOfTheWorkedExample) {
    Load("t1.fixture");
    Control c("T1", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(c, 12), ZDB_DONE);
    EXPECT_EQ(Items(c, 1), std::vector<std::string>{"7"});
    EXPECT_EQ(Items(c, 2), std::vector<std::string>{"Ann & Bo"});
    // Lines splits field 3 at its line breaks, so the blank middle line comes back as an empty
    // string.
    EXPECT_EQ(Lines(c, 3), (std::vector<std::string>{"Hello", "", "a < b"}));
    EXPECT_EQ(Items(c, 4), std::vector<std::string>{"abc"});
    ASSERT_EQ(ZdbGetRecordInBase(c, 13), ZDB_DONE);
    EXPECT_EQ(Items(c, 1), std::vector<std::string>{"8"});
    // Fields that record 13 leaves out read as no items at all, not as one empty item.
    EXPECT_EQ(Items(c, 2), std::vector<std::string>{});
    EXPECT_EQ(Items(c, 4), std::vector<std::string>{});
    EXPECT_EQ(ZdbGetRecordInBase(c, 1), ZDB_E_NO_RECORD);
    char name[256] = "ID";
    int32_t number = 0, type = 0, flags = 0;
    // The field is looked up by its name ID, and the check reads back the flags the fixture gave
    // it.
    ASSERT_EQ(ZdbCheckField(c, name, &number, &type, &flags), ZDB_DONE);
    EXPECT_EQ(flags, ZDB_FLAG_MANDATORY);
}

TEST_F(KernelTest, BooksAndAuthorsAreRelated) {
    Load("books.fixture");
    int32_t count = 0;
    char text[64];
    // With ZDB_INFO_EXISTS, count receives the number of records in the base.
    ASSERT_EQ(ZdbBaseInfo("BOOKS", ZDB_INFO_EXISTS, text, &count), ZDB_DONE);
    EXPECT_EQ(count, 65);
    ASSERT_EQ(ZdbBaseInfo("AUTHORS", ZDB_INFO_EXISTS, text, &count), ZDB_DONE);
    EXPECT_EQ(count, 5);
    Control b("BOOKS", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(b, 65), ZDB_DONE);
    // Field 3 of book 65 holds 5, the number of the AUTHORS record read below, which is how the
    // two fixtures relate.
    EXPECT_EQ(Items(b, 3), std::vector<std::string>{"5"});
    EXPECT_EQ(Items(b, 6).size(), 2u);
    Control a("AUTHORS", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(a, 5), ZDB_DONE);
    EXPECT_EQ(Items(a, 2), std::vector<std::string>{"Eco"});
    EXPECT_EQ(Items(a, 3), std::vector<std::string>{"1932-01-05"});
}

TEST_F(KernelTest, FixturesChooseRecordNumbersUsersRightsAndBytes) {
    // Record 40 chooses its number, and the bare record after it takes 41. In the fixture text, S
    // reads a\x00b\\, which decodes to the four bytes a, NUL, b and backslash. T is never set, so
    // record 40 gets its default.
    ASSERT_EQ(zk_load_fixture_text("user bob pw\n"
                                   "base B key=K owner=bob\n"
                                   "field K INTEGER\n"
                                   "field S STRING\n"
                                   "field T PHRASE default=none given\n"
                                   "record 40\n"
                                   "K: 1\n"
                                   "S: a\\x00b\\\\\n"
                                   "record\n"
                                   "K: 2\n"),
              ZDB_DONE)
        << zk_last_error();
    Control c("B", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(c, 40), ZDB_DONE);
    ZdbHandle cursor = 0;
    ASSERT_EQ(ZdbSetCursor(&cursor, c, 2, 0, 0), ZDB_DONE);
    char bytes[8];
    int32_t size = sizeof bytes;
    // size goes in as the room in bytes and comes back as the length read; the NUL shows that the
    // escape kept its zero byte.
    ASSERT_EQ(ZdbGetBlobBlock(cursor, 1, 8, bytes, &size), ZDB_DONE);
    EXPECT_EQ(std::string(bytes, size), std::string("a\0b\\", 4));
    ZdbDeleteCursor(&cursor);
    EXPECT_EQ(Items(c, 3), std::vector<std::string>{"none given"});
    ASSERT_EQ(ZdbGetRecordInBase(c, 41), ZDB_DONE); // the next number after a chosen one
    ZdbBaseDef def{};
    ASSERT_EQ(ZdbGetBaseDef("B", &def), ZDB_DONE);
    EXPECT_STREQ(def.owner, "bob");
    ASSERT_EQ(zk_load_fixture_text("grant bob T1 read\n") % 2, 0); // T1 does not exist here
    Load("t1.fixture");
    ASSERT_EQ(zk_load_fixture_text("grant bob T1 read\n"), ZDB_DONE) << zk_last_error();
    // A new thread holds its own session, so it can log in as bob without ending the admin session
    // of this thread.
    std::thread t([] {
        ASSERT_EQ(ZdbStartZarn("bob", "pw", 9, 0), ZDB_DONE);
        Control r("T1", ZDB_MODE_READ);
        EXPECT_EQ(r.rc, ZDB_DONE);
        Control w("T1", ZDB_MODE_WRITE);
        EXPECT_EQ(w.rc, ZDB_E_ACCESS);
        ZdbStopZarn(0);
    });
    t.join();
}

TEST_F(KernelTest, FixtureMistakesNameTheirLine) {
    const struct {
        const char* text;
        int32_t rc;
        const char* where;
    } cases[] = {
        {"field A PHRASE\n", ZDB_E_ARGUMENT, "line 1"},
        {"# comment\n\nfrobnicate\n", ZDB_E_ARGUMENT, "line 3"},
        {"base X\nfield I INTEGER\nrecord\nI: abc\n", ZDB_E_INTEGER, "line 4"},
        {"base X\nfield I INTEGER\nfield C PHRASE part\nrecord\nC: x\n", ZDB_E_ARGUMENT, "line 5"},
        {"base X\nfield I INTEGER\nrecord\nJ: 1\n", ZDB_E_NO_FIELD, "line 4"},
        {"base X\nfield I INTEGER\nrecord 3\nI: 1\nrecord 3\nI: 2\n", ZDB_E_ARGUMENT, "line 5"},
        {"base X\nfield I INTEGER\nrecord\nI: \\q\n", ZDB_E_ARGUMENT, "line 4"},
        {"base X\nfield I WORDS\n", ZDB_E_FIELD_TYPE, "line 2"},
        {"base X\nfield I INTEGER mandatory\nrecord\n", ZDB_E_MANDATORY, "line 3"},
        {"record 1\n", ZDB_E_ARGUMENT, "line 1"},
        {"part\n", ZDB_E_ARGUMENT, "line 1"},
    };
    for (const auto& k : cases) {
        // A fresh memory home for each case keeps one case's bases and fields out of the next.
        zk_reset();
        ASSERT_EQ(zk_open_memory_home("admin", "secret"), ZDB_DONE);
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
        EXPECT_EQ(zk_load_fixture_text(k.text), k.rc) << k.text;
        std::string error = zk_last_error();
        EXPECT_NE(error.find(k.where), std::string::npos) << k.text << " -> " << error;
        // A refused fixture leaves no handle open.
        EXPECT_EQ(zk_live_handles(), 0);
    }
    EXPECT_EQ(zk_load_fixture("/no/such/fixture"), ZDB_E_ARGUMENT);
    EXPECT_EQ(zk_load_fixture(nullptr), ZDB_E_NULL);
}
