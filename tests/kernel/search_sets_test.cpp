// Search sets in the session: numbering and the current set, the status that ZdbSaveStatus and
// ZdbLoadStatus keep, records deleted after a search, reuse of a repeated order's set, the old order path,
// the order trace, order length limits, access rights, and the refusals of the set calls.
#include <filesystem>
#include <future>
#include <thread>

#include "search_test_util.h"

using namespace zktest;

namespace {

// Fixture for the search-set tests: SearchTest's setup runs first, then the order DEFINE FIND
// MINHITS=0 in this thread's session; a failure there stops the test before its body runs.
class SearchSets : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        ASSERT_EQ(Ccl("DEFINE FIND MINHITS=0"), ZDB_DONE);
    }

    // The set number is copied because ZdbGetSearch takes it by pointer and may write the real
    // number back, so 0 can be passed for the current set. An odd result code counts as success
    // (the search error codes are all even, see TheSearchCodesHaveTheirTexts), and any failure
    // becomes -1; for example, a set dropped by ZdbLoadStatus gives -1.
    static int32_t Count(int32_t set) {
        int32_t s = set, records = -1;
        return Odd(ZdbGetSearch(&s, &records, nullptr)) ? records : -1;
    }

    // Deletes record rid of base through a record control.
    static void Delete(const char* base, int32_t rid) {
        // An ASSERT failing here leaves only this helper, so the calling test goes on and reports
        // its own failures afterwards.
        Control c(base, ZDB_MODE_DELETE);
        ASSERT_EQ(ZdbGetRecordInBase(c, rid), ZDB_DONE);
        ASSERT_EQ(ZdbDeleteRecordInBase(c), ZDB_DONE);
    }
};

// Before any search there is no current set (0) and ZdbSearchResult refuses with ZDB_E_NO_SEARCH.
// The FIND then reports 13 hits as its value, the SELECT gets a higher number, and BASE leaves the
// current set alone.
TEST_F(SearchSets, SetsAreNumberedAndTheLastIsCurrent) {
    EXPECT_EQ(CurrentSet(), 0);
    int32_t set = 0, records = 0;
    EXPECT_EQ(ZdbSearchResult(&set, &records, nullptr, nullptr, nullptr), ZDB_E_NO_SEARCH);
    ASSERT_EQ(Ccl("BASE BOOKS"), ZDB_DONE);
    uint32_t value = 0;
    ASSERT_EQ(Ccl("FIND BOOKS.AUTHOR=1", &value), ZDB_DONE);
    EXPECT_EQ(value, 13u);
    int32_t first = CurrentSet();
    ASSERT_GT(first, 0);
    ASSERT_EQ(Ccl("SELECT  FROM(AUTHORS) FIELD(AUTHORS.NAME.0)"), ZDB_DONE);
    int32_t second = CurrentSet();
    EXPECT_GT(second, first);
    ASSERT_EQ(Ccl("BASE T1"), ZDB_DONE);
    EXPECT_EQ(CurrentSet(), second) << "BASE makes no set";
    const char* text = nullptr;
    int32_t length = 0, hitParts = -1;
    // ZdbSearchResult describes the current set, which is the 5-row SELECT, and its text length
    // equals the strlen of the text.
    ASSERT_EQ(ZdbSearchResult(&set, &records, &hitParts, &text, &length), ZDB_DONE);
    EXPECT_EQ(set, second);
    EXPECT_EQ(records, 5);
    EXPECT_EQ(hitParts, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(static_cast<size_t>(length), std::strlen(text));
    // Earlier sets stay readable by number; 0 names the current set.
    EXPECT_EQ(Count(first), 13);
    EXPECT_EQ(Count(0), 5);
    // The set number is in and out: 0 goes in and the current set's number comes back.
    set = 0;
    ASSERT_EQ(ZdbGetSearch(&set, &records, nullptr), ZDB_DONE);
    EXPECT_EQ(set, second);
}

// Saved statuses stack up: one save after the BOOKS search and one after FIND T1.ID=7. PEEK
// returns to the top save and keeps it, RESTORE returns to it and removes it, and DROP removes the
// top save without returning.
TEST_F(SearchSets, LoadStatusRestoresTheCurrentSetAndDropsLaterSets) {
    ASSERT_EQ(Ccl("BASE BOOKS"), ZDB_DONE);
    ASSERT_EQ(Ccl("FIND BOOKS.AUTHOR=1"), ZDB_DONE);
    int32_t before = CurrentSet();
    ASSERT_EQ(ZdbSaveStatus(), ZDB_DONE);
    ASSERT_EQ(Ccl("BASE T1"), ZDB_DONE);
    ASSERT_EQ(Ccl("FIND T1.ID=7"), ZDB_DONE);
    int32_t inner = CurrentSet();
    ASSERT_EQ(ZdbSaveStatus(), ZDB_DONE);
    ASSERT_EQ(Ccl("FIND T1.ID=8"), ZDB_DONE);
    int32_t innermost = CurrentSet();
    // Peek: restores and keeps the status saved.
    ASSERT_EQ(ZdbLoadStatus(ZDB_STATUS_PEEK), ZDB_DONE);
    EXPECT_EQ(CurrentSet(), inner);
    // The set made after the top save is gone, so Count reports -1 for it.
    EXPECT_EQ(Count(innermost), -1) << "sets made since the save are dropped";
    ASSERT_EQ(Ccl("FIND T1.ID=8"), ZDB_DONE);
    int32_t again = CurrentSet();
    // After the peek, the next set still gets a higher number than the dropped one, so an old
    // number can never name a new set.
    EXPECT_GT(again, innermost) << "numbers are not reused";
    ASSERT_EQ(ZdbLoadStatus(ZDB_STATUS_RESTORE), ZDB_DONE);
    EXPECT_EQ(CurrentSet(), inner);
    EXPECT_EQ(Count(again), -1);
    // Drop: forgets the saved status, keeps the current state.
    ASSERT_EQ(ZdbSaveStatus(), ZDB_DONE);
    // This set is made after a new save; DROP then removes that save, so the set stays current.
    ASSERT_EQ(Ccl("FIND T1.ID=8"), ZDB_DONE);
    int32_t kept = CurrentSet();
    ASSERT_EQ(ZdbLoadStatus(ZDB_STATUS_DROP), ZDB_DONE);
    EXPECT_EQ(CurrentSet(), kept);
    // The outermost save restores the search base too.
    ASSERT_EQ(ZdbLoadStatus(ZDB_STATUS_RESTORE), ZDB_DONE);
    // The last RESTORE reaches the first save, so the BOOKS set is current again and both T1 sets
    // are gone.
    EXPECT_EQ(CurrentSet(), before);
    EXPECT_EQ(Count(inner), -1);
    EXPECT_EQ(Count(kept), -1);
    ASSERT_EQ(Ccl("FIND BOOKS.AUTHOR=2"), ZDB_DONE) << "BOOKS is the search base again";
    // T1 is no longer the search base, so a FIND on T1 is refused with ZDB_E_NO_BASE.
    EXPECT_EQ(Ccl("FIND T1.ID=7"), ZDB_E_NO_BASE);
}

// The set holds records 1 to 4. Deleting 2 and 3 afterwards leaves 4 positions: the rows show the
// same marker for both deleted positions, and record 4 stays in fourth place.
TEST_F(SearchSets, RecordsDeletedAfterTheSearchKeepTheirPositions) {
    ASSERT_EQ(Ccl("BASE BOOKS"), ZDB_DONE);
    ASSERT_EQ(Ccl("FIND BOOKS.ID<=4"), ZDB_DONE);
    int32_t set = CurrentSet();
    Delete("BOOKS", 2);
    Delete("BOOKS", 3);
    EXPECT_EQ(Count(set), 4);
    std::string rows = Rows(set);
    EXPECT_EQ(rows.substr(0, 2), "1|");
    EXPECT_NE(rows.find(" / <rc 2882> / <rc 2882> / 4|"), std::string::npos) << rows;
    EXPECT_EQ(Records(set), "1<rc 2882>");
    // Several rows at once: the deleted ones are marked, one empty item per field of the base.
    int32_t* items = nullptr;
    char* data = nullptr;
    // Starting at position 2, two rows are fetched, and both are deleted records. Their 12 items,
    // each printed as x-, follow the rule that a deleted row gets one empty item for each field of
    // the base.
    ASSERT_EQ(ZdbGetRows(set, 2, 2, &items, &data), ZDB_DONE);
    EXPECT_EQ(PrintItems(items, data), "x-|x-|x-|x-|x-|x-|x-|x-|x-|x-|x-|x-");
    ZdbDeallocate(items);
    ZdbDeallocate(data);
    // A SELECT set too.
    ASSERT_EQ(Ccl("SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0,BOOKS.TITLE.0) WHERE(BOOKS.ID<=6)"), ZDB_DONE);
    set = CurrentSet();
    Delete("BOOKS", 5);
    // A SELECT set keeps positions too. Record 5 is deleted after the search, so its third place
    // shows the marker between rows 4 and 6.
    EXPECT_EQ(Rows(set), "1|Book 01 by Austen / 4|Book 04 by Dickens / <rc 2882> / 6|Book 06 by Austen");
}

// Each release call checks the kind of block it is given. A row block passed to
// ZdbFreeIntegrityRules, or a rule list passed to ZdbDeallocate, is refused with ZDB_E_HANDLE and
// left whole. The rows still print the same, and the rule list still reads.
TEST_F(SearchSets, EachReleaseCallTakesOnlyBlocksOfItsOwnKind) {
    ASSERT_EQ(Ccl("BASE BOOKS"), ZDB_DONE);
    ASSERT_EQ(Ccl("FIND BOOKS.ID<=2"), ZDB_DONE);
    int32_t* items = nullptr;
    char* data = nullptr;
    ASSERT_EQ(ZdbGetRows(CurrentSet(), 1, 2, &items, &data), ZDB_DONE);
    // The integrity rules read next belong to the base checked here, BOOKS. Its single rule refers
    // to AUTHORS.
    ASSERT_EQ(ZdbCheckBase("BOOKS", ZDB_CHECK_USE), ZDB_DONE);
    ZdbIntegrityRules* rules = nullptr;
    ASSERT_EQ(ZdbGetIntegrityRules(&rules), ZDB_DONE);
    const std::string before = PrintItems(items, data);
    // Blocks of rows are not rule lists, and a rule list is no block of rows: both stay as they are.
    EXPECT_EQ(ZdbFreeIntegrityRules(reinterpret_cast<ZdbIntegrityRules*>(items)), ZDB_E_HANDLE);
    EXPECT_EQ(ZdbFreeIntegrityRules(reinterpret_cast<ZdbIntegrityRules*>(data)), ZDB_E_HANDLE);
    EXPECT_EQ(ZdbDeallocate(rules), ZDB_E_HANDLE);
    EXPECT_EQ(PrintItems(items, data), before);
    EXPECT_EQ(rules->count, 1);
    EXPECT_STREQ(ZdbRuleAt(rules, 0)->refBase, "AUTHORS");
    EXPECT_EQ(ZdbDeallocate(items), ZDB_DONE);
    EXPECT_EQ(ZdbDeallocate(data), ZDB_DONE);
    EXPECT_EQ(ZdbFreeIntegrityRules(rules), ZDB_DONE);
    // All four blocks have been released through the matching call, so no handle is left live.
    EXPECT_EQ(zk_live_handles(), 0);
}

// Repeating an order runs the search again into a new set, so it sees later changes. After record
// 2 is set to 1957 the hits are 1, 2 and 61, and after record 61 is deleted they are 1 and 2.
TEST_F(SearchSets, RepeatedOrdersSeeChangesMadeSince) {
    const std::string order = "SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) WHERE(BOOKS.YEAR=1957)";
    EXPECT_EQ(Select(order), "1 / 61");
    int32_t first = CurrentSet();
    EXPECT_EQ(Select(order), "1 / 61");
    EXPECT_NE(CurrentSet(), first) << "a repeated order makes a set of its own";
    {
        // The control lives only inside this block, so it is released before the next Select runs.
        Control c("BOOKS", ZDB_MODE_WRITE);
        ASSERT_EQ(ZdbGetRecordInBase(c, 2), ZDB_DONE);
        ASSERT_EQ(SetValue(c, 4, "1957", 1), ZDB_DONE);
        int32_t rid = 0;
        ASSERT_EQ(ZdbPutRecord(c, &rid), ZDB_DONE);
    }
    EXPECT_EQ(Select(order), "1 / 2 / 61");
    Delete("BOOKS", 61);
    EXPECT_EQ(Select(order), "1 / 2");
    // The same order from another user's session, who may not read BOOKS, is refused.
    ASSERT_EQ(zk_add_user("reader", "pw", 0), ZDB_DONE);
    std::thread other([] {
        ASSERT_EQ(ZdbStartZarn("reader", "pw", 9, 0), ZDB_DONE);
        EXPECT_EQ(Ccl("SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) WHERE(BOOKS.YEAR=1957)"), ZDB_E_ACCESS);
        ZdbStopZarn(0);
    });
    other.join();
}

// bob may read only AUTHORS. A BASE on another base is refused, and so is a SELECT or join that
// touches BOOKS, while searches limited to AUTHORS succeed.
TEST_F(SearchSets, SearchesReadOnlyWhatTheUserMayRead) {
    ASSERT_EQ(zk_load_fixture_text("user bob pw\ngrant bob AUTHORS read\n"), ZDB_DONE) << zk_last_error();
    std::thread other([] {
        ASSERT_EQ(ZdbStartZarn("bob", "pw", 9, 0), ZDB_DONE);
        // The DEFINE from SetUp was run in the main thread's session, so this session runs its
        // own.
        ASSERT_EQ(Ccl("DEFINE FIND MINHITS=0"), ZDB_DONE);
        EXPECT_EQ(Ccl("BASE BOOKS"), ZDB_E_ACCESS);
        EXPECT_EQ(Ccl("BASE T1"), ZDB_E_ACCESS);
        EXPECT_EQ(Ccl("SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0)"), ZDB_E_ACCESS);
        EXPECT_EQ(Ccl("SELECT  FROM(AUTHORS,BOOKS) FIELD(AUTHORS.NAME.0) INNER(AUTHORS.ID=BOOKS.AUTHOR)"),
                  ZDB_E_ACCESS);
        EXPECT_EQ(Select("SELECT  FROM(AUTHORS) FIELD(AUTHORS.NAME.0) WHERE(AUTHORS.ID=1)"), "Austen");
        EXPECT_EQ(Find("AUTHORS", "AUTHORS.ID>3"), "4,5");
        ZdbStopZarn(0);
    });
    other.join();
    // Field rights: a user who may read only the NAME field of AUTHORS.
    ASSERT_EQ(zk_add_user("carol", "pw", 0), ZDB_DONE);
    // The base is checked for access before carol's access record is read and written back. Table
    // rights are cleared, and only the second field, NAME, is made readable.
    ASSERT_EQ(ZdbCheckBase("AUTHORS", ZDB_CHECK_ACCESS), ZDB_DONE);
    ZdbAccess access{};
    ASSERT_EQ(ZdbGetDbAccess("carol", &access), ZDB_DONE);
    access.tableRights = 0;
    access.fieldMask = 1;
    access.fieldRights[1] = 1; // field 2, NAME
    ASSERT_EQ(ZdbPutDbAccess(&access), ZDB_DONE) << zk_last_error();
    std::thread third([] {
        ASSERT_EQ(ZdbStartZarn("carol", "pw", 9, 0), ZDB_DONE);
        ASSERT_EQ(Ccl("DEFINE FIND MINHITS=0"), ZDB_DONE);
        EXPECT_EQ(Select("SELECT  FROM(AUTHORS) FIELD(AUTHORS.NAME.0) WHERE(AUTHORS.NAME=e$)"), "Eco");
        // A field carol may not read is refused with ZDB_E_FIELD_ACCESS wherever it appears: in
        // FIELD, WHERE or SORT, and in a FIND.
        EXPECT_EQ(Ccl("SELECT  FROM(AUTHORS) FIELD(AUTHORS.BORN.0)"), ZDB_E_FIELD_ACCESS);
        EXPECT_EQ(Ccl("SELECT  FROM(AUTHORS) FIELD(AUTHORS.NAME.0) WHERE(AUTHORS.BORN=$)"),
                  ZDB_E_FIELD_ACCESS);
        EXPECT_EQ(Ccl("SELECT  FROM(AUTHORS) FIELD(AUTHORS.NAME.0) SORT(AUTHORS.BORN)"), ZDB_E_FIELD_ACCESS);
        ASSERT_EQ(Ccl("BASE AUTHORS"), ZDB_DONE);
        EXPECT_EQ(Ccl("FIND AUTHORS.BORN=$"), ZDB_E_FIELD_ACCESS);
        // The rows of a FIND set show only the fields the user may read.
        ASSERT_EQ(Ccl("FIND AUTHORS.NAME=eco"), ZDB_DONE);
        // Unreadable fields show as - in the rows, while NAME shows its value.
        EXPECT_EQ(Rows(0), "-|Eco|-");
        ZdbStopZarn(0);
    });
    third.join();
}

// The two promises set the order of steps. bob searches and signals; the main thread then removes
// bob's table rights and signals back; only after that does bob read the rows of the existing set,
// and each row now gives the same marker instead of a name.
TEST_F(SearchSets, RowsOfASetAreRefusedOnceTheRightIsGone) {
    ASSERT_EQ(zk_load_fixture_text("user bob pw\ngrant bob AUTHORS read\n"), ZDB_DONE) << zk_last_error();
    std::promise<void> searched, revoked;
    std::thread other([&] {
        ASSERT_EQ(ZdbStartZarn("bob", "pw", 9, 0), ZDB_DONE);
        EXPECT_EQ(Select("SELECT  FROM(AUTHORS) FIELD(AUTHORS.NAME.0) WHERE(AUTHORS.ID<3)"),
                  "Austen / Borges");
        searched.set_value();
        revoked.get_future().wait();
        EXPECT_EQ(Rows(0), "<rc 504> / <rc 504>");
        ZdbStopZarn(0);
    });
    searched.get_future().wait();
    ASSERT_EQ(ZdbCheckBase("AUTHORS", ZDB_CHECK_ACCESS), ZDB_DONE);
    ZdbAccess access{};
    ASSERT_EQ(ZdbGetDbAccess("bob", &access), ZDB_DONE);
    access.tableRights = 0;
    ASSERT_EQ(ZdbPutDbAccess(&access), ZDB_DONE) << zk_last_error();
    revoked.set_value();
    other.join();
}

TEST_F(SearchSets, OrdersLongerThanTheLimitAreRefused) {
    ASSERT_EQ(Ccl("BASE BOOKS"), ZDB_DONE);
    // Each pass adds 14 characters but only runs while size+16 <= ZDB_MAX_ORDER, so the order ends
    // at ZDB_MAX_ORDER-2 or shorter. The space padding then fills it to exactly the limit without
    // going negative.
    std::string order = "FIND BOOKS.ID=1";
    while (order.size() + 16 <= ZDB_MAX_ORDER)
        order += " OR BOOKS.ID=1";
    order += std::string(ZDB_MAX_ORDER - order.size(), ' ');
    ASSERT_EQ(order.size(), static_cast<size_t>(ZDB_MAX_ORDER));
    EXPECT_EQ(Ccl(order), ZDB_DONE) << zk_last_error();
    // An order at the limit is accepted, but one extra character, even a trailing space, is
    // refused. Added text is refused rather than cut off.
    EXPECT_EQ(Ccl(order + " "), ZDB_E_ORDER_LONG);
    EXPECT_EQ(Ccl(order + "OR BOOKS.ID=2"), ZDB_E_ORDER_LONG) << "never cut to a shorter order";
    // The order record takes 399 characters.
    ZdbShellOrder* rec = nullptr;
    ASSERT_EQ(ZdbShellDaoPtr(&rec), ZDB_DONE);
    // "FIND BOOKS.ID=2" is 15 characters, so the padding brings the text to exactly
    // ZDB_MAX_DAO_ORDER. The record is zeroed first so that the text ends in a terminator within
    // the room of 400.
    std::string dao = "FIND BOOKS.ID=2" + std::string(ZDB_MAX_DAO_ORDER - 15, ' ');
    std::memset(rec->order, 0, sizeof rec->order);
    rec->room = 400;
    std::memcpy(rec->order, dao.c_str(), dao.size());
    EXPECT_EQ(ZdbShellToDao(rec), ZDB_DONE);
    uint32_t value = 0;
    EXPECT_EQ(ZdbDaoOrder(&value), ZDB_DONE);
    EXPECT_EQ(value, 1u);
    // A space written over the terminator makes the text one character longer than the limit.
    // ZdbShellToDao refuses it, and ZdbDaoOrder then finds nothing prepared.
    rec->order[ZDB_MAX_DAO_ORDER] = ' ';
    EXPECT_EQ(ZdbShellToDao(rec), ZDB_E_ORDER_LONG);
    EXPECT_EQ(ZdbDaoOrder(&value), ZDB_E_ARGUMENT) << "a refused order leaves nothing prepared";
    std::memset(rec->order, 'x', sizeof rec->order);
    rec->room = static_cast<int32_t>(sizeof rec->order);
    EXPECT_EQ(ZdbShellToDao(rec), ZDB_E_ORDER_LONG) << "no terminator within the room";
    // Rooms of 0 and 5000 are both outside the accepted range and give ZDB_E_LENGTH, whatever the
    // text.
    rec->room = 0;
    EXPECT_EQ(ZdbShellToDao(rec), ZDB_E_LENGTH);
    rec->room = 5000;
    EXPECT_EQ(ZdbShellToDao(rec), ZDB_E_LENGTH);
    // A record with valid text is still refused with ZDB_E_ARGUMENT when it is not the one
    // ZdbShellDaoPtr hands out.
    ZdbShellOrder own{};
    own.room = 400;
    std::strcpy(own.order, "FIND BOOKS.ID=2");
    EXPECT_EQ(ZdbShellToDao(&own), ZDB_E_ARGUMENT) << "only the session's order record";
}

// The old order path (order record) and ZdbExecuteCcl give the same sets.
TEST_F(SearchSets, TheOldOrderPathGivesTheSameResults) {
    const char* orders[] = {
        "BASE BOOKS",
        "FIND BOOKS.AUTHOR=3 AND BOOKS.YEAR>1990",
        "FIND BOOKS.TITLE=book\\ 1$",
        ("SELECT  FROM(BOOKS B,AUTHORS A) FIELD(B.ID.0,A.NAME.0) INNER(B.AUTHOR=A.ID) WHERE(B.PRICE<9) "
         "SORT(B.PRICE)"),
        "SELECT  FROM(BOOKS) FIELD(BOOKS.AUTHOR.0,COUNT(*)) GROUP(BOOKS.AUTHOR)",
        "BASE P1",
        "FIND P1.CHAPTER=end",
    };
    // Both loops collect results only for non-BASE orders: record lists for FIND sets and rows for
    // SELECT sets, always from the current set 0.
    std::vector<std::string> direct, old;
    for (const char* o : orders) {
        ASSERT_EQ(Ccl(o), ZDB_DONE) << o;
        bool find = std::strncmp(o, "FIND", 4) == 0;
        if (std::strncmp(o, "BASE", 4) != 0) direct.push_back(find ? Records(0, true) : Rows(0));
    }
    // Tracing is switched on only for the order-record loop, so the trace holds just those seven
    // orders.
    zk_trace_orders(1);
    for (const char* o : orders) {
        ZdbShellOrder* rec = nullptr;
        ASSERT_EQ(ZdbShellDaoPtr(&rec), ZDB_DONE);
        // The record is cleared and given a room of 400, and snprintf copies the order with a
        // terminator. ZdbShellToDao prepares it and ZdbDaoOrder runs it.
        std::memset(rec->order, 0, 400);
        rec->room = 400;
        std::snprintf(rec->order, 400, "%s", o);
        ASSERT_EQ(ZdbShellToDao(rec), ZDB_DONE) << o;
        uint32_t value = 0;
        ASSERT_EQ(ZdbDaoOrder(&value), ZDB_DONE) << o;
        bool find = std::strncmp(o, "FIND", 4) == 0;
        if (std::strncmp(o, "BASE", 4) != 0) old.push_back(find ? Records(0, true) : Rows(0));
    }
    EXPECT_EQ(old, direct);
    // Each order is traced once, when the order record is prepared.
    ASSERT_EQ(zk_trace_count(), static_cast<int32_t>(std::size(orders)));
    for (int32_t i = 0; i < zk_trace_count(); ++i)
        EXPECT_STREQ(zk_trace_order(i), orders[i]);
    // Tracing is off again before the bad order, so that order is not counted. The order is 17
    // characters long, ending in "(", which matches "at position 17" in the message.
    zk_trace_orders(0);
    ZdbShellOrder* rec = nullptr;
    ASSERT_EQ(ZdbShellDaoPtr(&rec), ZDB_DONE);
    std::snprintf(rec->order, 400, "%s", "FIND P1.CHAPTER=(");
    EXPECT_EQ(ZdbShellToDao(rec), ZDB_E_CCL_SYNTAX);
    EXPECT_EQ(Message(ZDB_E_CCL_SYNTAX), "Syntax error in the CCL order: at position 17: value expected.");
}

// An order is traced even when it fails with a syntax error, and the trace keeps the orders in the
// order they were run.
TEST_F(SearchSets, OrdersAreTraced) {
    zk_trace_orders(1);
    ASSERT_EQ(Ccl("BASE T1"), ZDB_DONE);
    EXPECT_EQ(Ccl("FIND T1.ID=("), ZDB_E_CCL_SYNTAX);
    ASSERT_EQ(Ccl("FIND T1.ID=7"), ZDB_DONE);
    ASSERT_EQ(zk_trace_count(), 3);
    EXPECT_STREQ(zk_trace_order(0), "BASE T1");
    EXPECT_STREQ(zk_trace_order(1), "FIND T1.ID=(");
    EXPECT_STREQ(zk_trace_order(2), "FIND T1.ID=7");
    zk_trace_orders(0);
}

// The set holds IDs 1 to 3. Asking for 5 rows from position 2 returns only rows 2 and 3, in an
// item block and a data block. Each block counts as a live handle until it is released.
TEST_F(SearchSets, RowsInBlocksAndTheirRefusals) {
    ASSERT_EQ(Ccl("SELECT  FROM(BOOKS) FIELD(BOOKS.ID.0) WHERE(BOOKS.ID<=3)"), ZDB_DONE);
    int32_t set = CurrentSet();
    int32_t* items = nullptr;
    char* data = nullptr;
    ASSERT_EQ(ZdbGetRows(set, 2, 5, &items, &data), ZDB_DONE);
    EXPECT_EQ(zk_live_handles(), 2) << "both blocks are the caller's until released";
    EXPECT_EQ(PrintItems(items, data), "2|3");
    EXPECT_EQ(items[0], 2);
    EXPECT_EQ(items[1], 4) << "values and their separator bytes";
    EXPECT_EQ(items[3], ZDB_ITEM_VALUE | ZDB_ITEM_GROUP | ZDB_ITEM_SEPARATOR);
    EXPECT_STREQ(data, "2");
    EXPECT_EQ(ZdbDeallocate(items), ZDB_DONE);
    EXPECT_EQ(ZdbDeallocate(items), ZDB_E_HANDLE) << "released twice";
    EXPECT_EQ(ZdbDeallocate(data), ZDB_DONE);
    // Only blocks handed out by ZdbGetRows can be released. A stack address is refused with
    // ZDB_E_HANDLE and a null pointer with ZDB_E_NULL.
    int local = 0;
    EXPECT_EQ(ZdbDeallocate(&local), ZDB_E_HANDLE);
    EXPECT_EQ(ZdbDeallocate(nullptr), ZDB_E_NULL);
    // items is set to point somewhere before the call, to show that ZDB_NO_MORE, for a start past
    // the last row, sets both outputs to null.
    items = reinterpret_cast<int32_t*>(&local);
    EXPECT_EQ(ZdbGetRows(set, 4, 1, &items, &data), ZDB_NO_MORE);
    EXPECT_EQ(items, nullptr);
    EXPECT_EQ(data, nullptr);
    // A start below 1 or a count of zero or less is refused with ZDB_E_ARGUMENT. An unknown or
    // negative set number gives ZDB_E_NO_SEARCH.
    EXPECT_EQ(ZdbGetRows(set, 0, 1, &items, &data), ZDB_E_ARGUMENT);
    EXPECT_EQ(ZdbGetRows(set, 1, 0, &items, &data), ZDB_E_ARGUMENT);
    EXPECT_EQ(ZdbGetRows(set, 1, -3, &items, &data), ZDB_E_ARGUMENT);
    EXPECT_EQ(ZdbGetRows(set + 100, 1, 1, &items, &data), ZDB_E_NO_SEARCH);
    EXPECT_EQ(ZdbGetRows(-1, 1, 1, &items, &data), ZDB_E_NO_SEARCH);
    EXPECT_EQ(ZdbGetRows(set, 1, 1, nullptr, &data), ZDB_E_NULL);
    EXPECT_EQ(ZdbGetRows(set, 1, 1, &items, nullptr), ZDB_E_NULL);
    EXPECT_EQ(ZdbExecuteCcl(nullptr, nullptr), ZDB_E_NULL);
    int32_t s = 0, r = 0;
    EXPECT_EQ(ZdbGetSearch(nullptr, &r, nullptr), ZDB_E_NULL);
    s = set + 100;
    EXPECT_EQ(ZdbGetSearch(&s, &r, nullptr), ZDB_E_NO_SEARCH);
    // None of the refused calls above left a block behind.
    EXPECT_EQ(zk_live_handles(), 0);
}

TEST_F(SearchSets, RecordsOfSelectRowsAndTheirLimits) {
    ASSERT_EQ(Ccl("SELECT  FROM(P1) FIELD(P1.ID.0,P1.CHAPTER.0) WHERE(P1.CHAPTER=middle OR P1.CHAPTER=end)"),
              ZDB_DONE);
    // The rows of a SELECT on P1 list their records. A grouped SELECT's rows give a return-code
    // marker instead.
    EXPECT_EQ(Records(0, true), "1[2],1[3]");
    ASSERT_EQ(Ccl("SELECT  FROM(BOOKS) FIELD(BOOKS.AUTHOR.0,COUNT(*)) GROUP(BOOKS.AUTHOR)"), ZDB_DONE);
    EXPECT_EQ(Records(0), "<rc 414>");
    Control c("BOOKS", ZDB_MODE_READ);
    int32_t s = 0, rid = 0;
    char base[ZDB_BASE_BUFFER];
    // A position of 0 is refused with ZDB_E_ARGUMENT, a null rid pointer with ZDB_E_NULL, and a
    // handle that was never issued with ZDB_E_HANDLE.
    EXPECT_EQ(ZdbGetRecordInSearchRis(c, &s, 0, &rid, base), ZDB_E_ARGUMENT);
    EXPECT_EQ(ZdbGetRecordInSearchRis(c, &s, 1, nullptr, base), ZDB_E_NULL);
    EXPECT_EQ(ZdbGetRecordInSearchRis(c.h + 1000, &s, 1, &rid, base), ZDB_E_HANDLE);
    s = 0;
    // s set to 0 names the current set. Position 99 is past its end, giving ZDB_NO_MORE, and the
    // current set's number is still written back into s.
    EXPECT_EQ(ZdbGetRecordInSearchRis(c, &s, 99, &rid, base), ZDB_NO_MORE);
    EXPECT_EQ(s, CurrentSet()) << "the set number comes back";
}

TEST_F(SearchSets, TheSearchCodesHaveTheirTexts) {
    const struct {
        int32_t code;
        const char* text;
    } codes[] = {
        {ZDB_E_CCL_SYNTAX, "Syntax error in the CCL order."},
        {ZDB_E_NO_SEARCH, "The search set does not exist."},
        {ZDB_E_ORDER_LONG, "The CCL order is too long."},
        {ZDB_E_NO_SEARCH_BASE, "No database is open for searching."},
        {ZDB_E_NO_HITS, "The search found no records."},
        {ZDB_E_SEARCH_LIMIT, "The search is too large."},
        {ZDB_E_BROKEN, "The search was broken off."},
    };
    for (const auto& c : codes) {
        // Every search error code is even, matching the rule that odd codes mean success.
        EXPECT_EQ(c.code % 2, 0);
        EXPECT_EQ(Message(c.code), c.text);
    }
}

// After the first set, 1100 more are made, 1101 in total. The first is gone, while the set
// numbered 1000 below the current one still holds its one hit, so at least the newest 1001 are
// kept when numbers run in sequence.
TEST_F(SearchSets, TheOldestSetsGiveWayToNewOnes) {
    ASSERT_EQ(Ccl("BASE T1"), ZDB_DONE);
    ASSERT_EQ(Ccl("FIND T1.ID=7"), ZDB_DONE);
    int32_t first = CurrentSet();
    for (int i = 0; i < 1100; ++i)
        ASSERT_EQ(Ccl("FIND T1.ID=8"), ZDB_DONE);
    EXPECT_EQ(Count(first), -1);
    EXPECT_EQ(Count(CurrentSet() - 1000), 1);
}

// A home on disk holding T1, with a session of this thread.
class SearchFileHome : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp needs the XXXXXX template and writes the directory name into the string in
        // place, so dir takes the string only after that call.
        std::string pattern = (std::filesystem::temp_directory_path() / "zksearchXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ASSERT_TRUE(Odd(zk_open_file_home(dir.c_str(), "admin", "secret"))) << zk_last_error();
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE) << zk_last_error();
        ASSERT_EQ(zk_load_fixture(FixturePath("t1.fixture").c_str()), ZDB_DONE) << zk_last_error();
    }
    // Leaked handles are checked before the session stops. The directory is removed with an
    // error_code, so a failure there does not throw.
    void TearDown() override {
        EXPECT_EQ(zk_live_handles(), 0);
        ZdbStopZarn(0);
        zk_reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Another session, on a thread of its own, gives record 13 the ID 7.
    static void AnotherSessionGivesRecord13TheId7() {
        // The thread works in its own session, and the control is closed before that session
        // stops. join makes sure the change is put before the caller searches again.
        std::thread other([] {
            ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
            {
                Control c("T1", ZDB_MODE_WRITE);
                ASSERT_EQ(ZdbGetRecordInBase(c, 13), ZDB_DONE);
                ASSERT_EQ(SetValue(c, 1, "7", 1), ZDB_DONE);
                int32_t rid = 0;
                ASSERT_EQ(ZdbPutRecord(c, &rid), ZDB_DONE);
            }
            ZdbStopZarn(0);
        });
        other.join();
    }
    // Before the change only record 12 has ID 7.
    static constexpr const char* kOrder = "SELECT  FROM(T1) FIELD(T1.0) WHERE(T1.ID=7)";
    std::string dir;
};

// In a home on disk every session reads through a connection of its own: a repeated order still sees what
// another session changed.
TEST_F(SearchFileHome, RepeatedOrdersSeeChangesOfOtherConnections) {
    EXPECT_EQ(Select(kOrder), "12");
    EXPECT_EQ(Select(kOrder), "12");
    AnotherSessionGivesRecord13TheId7();
    EXPECT_EQ(Select(kOrder), "12 / 13");
}

// The writers of a process make their changes through one connection, each in its turn: an order repeated
// under the write lock in a later turn still sees what another session changed in a turn in between,
// though that connection's own data version does not count its own commits.
TEST_F(SearchFileHome, RepeatedOrdersUnderTheWriteLockSeeChangesOfOtherWriters) {
    // The lambda has no captures, so it can be passed to zk_run_statement as a plain function. It
    // returns the ZdbBeginChanges code if the write lock is refused; otherwise it runs the Select
    // under the lock and stores the rows in the caller's string.
    const auto underTheLock = [](void* rows) -> int32_t {
        int32_t changed = 0;
        const int32_t rc = ZdbBeginChanges(ZDB_CHANGES_HOLD, &changed);
        if (rc != ZDB_DONE) return rc;
        *static_cast<std::string*>(rows) = Select(kOrder);
        return ZDB_DONE;
    };
    std::string rows;
    ASSERT_EQ(zk_run_statement(underTheLock, &rows), ZDB_DONE) << zk_last_error();
    EXPECT_EQ(rows, "12");
    // The other session's change comes between the two turns under the lock, and the second turn's
    // result includes record 13.
    AnotherSessionGivesRecord13TheId7();
    ASSERT_EQ(zk_run_statement(underTheLock, &rows), ZDB_DONE) << zk_last_error();
    EXPECT_EQ(rows, "12 / 13");
}

} // namespace
