/*
 * Loads the three fixtures and reads back T1's record 12 and P1's record 1 through Control. The
 * checks cover a plain item, an item with an ampersand, and the lines of a multi-line field, one
 * of them empty and one with a less-than sign.
 */
#include "kernel_test_util.h"
using namespace zktest;
TEST_F(KernelTest, Smoke) {
    Load("t1.fixture");
    Load("books.fixture");
    Load("p1.fixture");
    Control c("T1", ZDB_MODE_READ);
    ASSERT_EQ(c.rc, ZDB_DONE) << zk_last_error();
    ASSERT_EQ(ZdbGetRecordInBase(c, 12), ZDB_DONE) << zk_last_error();
    EXPECT_EQ(Items(c, 1), std::vector<std::string>{"7"});
    EXPECT_EQ(Items(c, 2), std::vector<std::string>{"Ann & Bo"});
    EXPECT_EQ(Lines(c, 3), (std::vector<std::string>{"Hello", "", "a < b"}));
    Control p("P1", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(p, 1), ZDB_DONE) << zk_last_error();
    EXPECT_EQ(Items(p, 3, 2), std::vector<std::string>{"Middle"});
}
