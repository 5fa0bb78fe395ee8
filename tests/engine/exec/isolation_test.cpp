// Races between changing statements, each told as an interleaving (isolation.h): which statement is held
// where, and what other sessions (or another process) do meanwhile. A changing statement always finishes
// and changes exactly what its condition selects when it takes the write lock; what counts as read is the
// tables it read; two rights changes never lose one another.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "isolation.h"

using namespace isolation;

namespace {

const ::testing::Environment* const kSettings =
    ::testing::AddGlobalTestEnvironment(new dmltest::SettingsHome);

class IsolationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarn-isolation-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ASSERT_EQ(zk_open_file_home(dir.c_str(), filtertest::kAdmin, filtertest::kPassword) & 1, 1)
            << zk_last_error();
        ASSERT_EQ(ZdbStartZarn(filtertest::kAdmin, filtertest::kPassword, 0, 0) & 1, 1) << zk_last_error();
    }
    void TearDown() override {
        ZdbStopZarn(1);
        zk_reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // Statements that must each succeed.
    void Given(const std::vector<std::string>& statements) {
        for (const std::string& sql : statements) {
            const Result r = Statement(sql);
            ASSERT_TRUE(r.Ok()) << sql << "\n" << r.reply;
        }
    }
    Table Select(const std::string& sql) {
        const Result r = Statement(sql);
        EXPECT_EQ(r.status, 1) << sql << "\n" << r.reply;
        return dmltest::Rows(r.reply);
    }
    // Table name (K, N, V) with the rows ('k1', 1, 'v') to ('k20', 20, 'v').
    void TwentyRows(const std::string& name) {
        Given({"CREATE TABLE " + name + " (K VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER, V VARCHAR(8))"});
        for (int i = 1; i <= 20; i++)
            Given({"INSERT INTO " + name + " VALUES ('k" + std::to_string(i) + "', " + std::to_string(i) +
                   ", 'v')"});
    }
    // A condition for a step: since this call, the thread of changes took n statements more and queued
    // ones wait to be taken.
    static std::function<std::function<bool()>(int64_t, int32_t)> TakenAndQueued() {
        int32_t waiting = 0;
        const int64_t taken = zk_changes_taken(&waiting);
        return [taken](int64_t n, int32_t queued) {
            return std::function<bool()>([=] {
                int32_t now = 0;
                return zk_changes_taken(&now) == taken + n && now == queued;
            });
        };
    }
    std::string dir;
};

// A long search of a table that another session writes during each search, which the kernel cannot
// re-check record by record (its condition holds a subselect): the statement is not refused for it. It
// searches on a snapshot twice, then once more holding the lock (the writer then waits for it), and
// changes exactly the rows its condition selects.
TEST_F(IsolationTest, ALongSearchFinishesWhileItsTableIsWrittenDuringEachSearch) {
    ASSERT_NO_FATAL_FAILURE(TwentyRows("BUSY"));
    Session a, b;
    std::vector<std::vector<Step>> stops;
    for (int i = 1; i <= 8; i++)
        stops.push_back({{&b, "INSERT INTO BUSY VALUES ('n" + std::to_string(i) + "', " +
                                  std::to_string(100 + i) + ", 'v')"}});
    const int64_t rechecked = zk_rechecked_records();
    const Outcome o = Interleaving(dir).Run(
        a, Point::InSearch, "UPDATE BUSY SET V = 'j' WHERE N IN (SELECT N FROM BUSY WHERE N <= 10)", stops);
    EXPECT_EQ(zk_rechecked_records(), rechecked);
    EXPECT_TRUE(o.held.Ok()) << o.held.reply;
    EXPECT_EQ(o.held.Rows(), 10) << o.held.reply;
    EXPECT_EQ(o.stops, 3);  // two searches overtaken, the third under the lock
    EXPECT_EQ(o.waited, 1); // the writer of the third waited for the lock
    EXPECT_TRUE(o.stepsEndedOrWaited);
    for (const Result& r : o.steps)
        EXPECT_TRUE(r.Ok()) << r.reply;
    EXPECT_EQ(Select("SELECT K FROM BUSY WHERE V = 'j'").size(), 10u);
    EXPECT_EQ(Select("SELECT COUNT(*) FROM BUSY"), (Table{{"23"}}));
}

// A long search overtaken only by stores and deletions of records of its own table, by another session
// and by another process: under the lock the statement judges its condition on just the records changed
// since it searched (counted by the kernel: the four that exist now), never searches again whole, holds
// nobody up for a search, and changes exactly the rows a run after the others' changes would change.
TEST_F(IsolationTest, AnOvertakenSearchReChecksOnlyTheRecordsChangedSince) {
    ASSERT_NO_FATAL_FAILURE(TwentyRows("RC"));
    Session a, b;
    const std::vector<std::vector<Step>> stops = {{
        {&b, "INSERT INTO RC VALUES ('n1', 5, 'v')"},                          // joins
        {&b, "INSERT INTO RC VALUES ('n2', 50, 'v')"},                         // does not
        {&b, "UPDATE RC SET N = 30 WHERE K = 'k3'"},                           // leaves
        {&b, "DELETE FROM RC WHERE K = 'k4'"},                                 // leaves
        {&b, "DELETE FROM RC WHERE K = 'k16'"},                                // was never in
        Step(std::vector<std::string>{"UPDATE RC SET N = 7 WHERE K = 'k15'"}), // joins, from another process
    }};
    const int64_t rechecked = zk_rechecked_records();
    const Outcome o = Interleaving(dir).Run(a, Point::InSearch, "UPDATE RC SET V = 'j' WHERE N <= 10", stops);
    EXPECT_TRUE(o.held.Ok()) << o.held.reply;
    EXPECT_EQ(o.held.Rows(), 10) << o.held.reply;
    EXPECT_EQ(o.locks, 1);  // one search on the snapshot, then the re-check under the lock
    EXPECT_EQ(o.waited, 0); // no step waited for the lock while the statement searched
    EXPECT_EQ(zk_rechecked_records() - rechecked, 4); // n1, n2, k3, k15
    for (const Result& r : o.steps)
        EXPECT_TRUE(r.Ok()) << r.reply;
    ASSERT_EQ(o.processes.size(), 1u);
    EXPECT_NE(o.processes[0].find("Row Count: 1"), std::string::npos) << o.processes[0];
    EXPECT_EQ(Select("SELECT K FROM RC WHERE V = 'j' ORDER BY K"),
              (Table{{"k1"}, {"k10"}, {"k15"}, {"k2"}, {"k5"}, {"k6"}, {"k7"}, {"k8"}, {"k9"}, {"n1"}}));
    EXPECT_EQ(Select("SELECT COUNT(*) FROM RC WHERE V = 'v'"), (Table{{"10"}}));
}

// The same with a DELETE and a condition on a missing value: a record deleted since the search is not
// taken for one without a value, a record stored since without one is.
TEST_F(IsolationTest, AnOvertakenDeleteReChecksOnlyTheRecordsChangedSince) {
    ASSERT_NO_FATAL_FAILURE(TwentyRows("RD"));
    Given({"UPDATE RD SET V = NULL WHERE N <= 4"});
    Session a, b;
    const std::vector<std::vector<Step>> stops = {{
        {&b, "INSERT INTO RD (K, N) VALUES ('n1', 100)"}, // joins
        {&b, "DELETE FROM RD WHERE K = 'k2'"},            // gone before
        {&b, "UPDATE RD SET V = 'x' WHERE K = 'k3'"},     // leaves
        {&b, "UPDATE RD SET V = NULL WHERE K = 'k20'"},   // joins
    }};
    const int64_t rechecked = zk_rechecked_records();
    const Outcome o = Interleaving(dir).Run(a, Point::InSearch, "DELETE FROM RD WHERE V IS NULL", stops);
    EXPECT_TRUE(o.held.Ok()) << o.held.reply;
    EXPECT_EQ(o.held.Rows(), 4) << o.held.reply; // k1, k4, k20, n1
    EXPECT_EQ(o.locks, 1);
    EXPECT_EQ(zk_rechecked_records() - rechecked, 3); // n1, k3, k20
    EXPECT_EQ(Select("SELECT K FROM RD WHERE K = 'k1' OR K = 'k2' OR K = 'k3' OR K = 'k4' OR K = 'k20' OR "
                     "K = 'n1' ORDER BY K"),
              (Table{{"k3"}}));
    EXPECT_EQ(Select("SELECT COUNT(*) FROM RD"), (Table{{"16"}}));
}

// The table a long search read is dropped and made again (under the same number, the highest) with more
// records than the first ever changed: none of the records found before may be taken for the new table's,
// so the statement searches again whole and finds what the new table holds.
TEST_F(IsolationTest, ATableMadeAgainIsSearchedWhole) {
    ASSERT_NO_FATAL_FAILURE(TwentyRows("RT"));
    Session a, b;
    std::vector<Step> stop = {
        {&b, "DROP TABLE RT"},
        {&b, "CREATE TABLE RT (K VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER, V VARCHAR(8))"}};
    for (int i = 1; i <= 25; i++)
        stop.push_back({&b, "INSERT INTO RT VALUES ('m" + std::to_string(i) + "', " +
                                std::to_string(100 + i) + ", 'v')"});
    const int64_t rechecked = zk_rechecked_records();
    const Outcome o =
        Interleaving(dir).Run(a, Point::InSearch, "UPDATE RT SET V = 'j' WHERE N <= 10", {stop});
    EXPECT_TRUE(o.held.Ok()) << o.held.reply;
    EXPECT_EQ(o.held.Rows(), 0) << o.held.reply;
    EXPECT_EQ(zk_rechecked_records(), rechecked);
    for (const Result& r : o.steps)
        EXPECT_TRUE(r.Ok()) << r.reply;
    EXPECT_EQ(Select("SELECT COUNT(*) FROM RT WHERE V = 'v'"), (Table{{"25"}}));
}

// Tables made and dropped during a long search, none of which the statement reads, are no change of what
// it read: it searches once and is never refused for them.
TEST_F(IsolationTest, DefinitionChangesOfOtherTablesAreNoChangeOfWhatWasRead) {
    ASSERT_NO_FATAL_FAILURE(TwentyRows("DT"));
    Given({"CREATE TABLE DX (A INTEGER)"});
    Session a, b;
    const std::vector<std::vector<Step>> stops = {
        {{&b, "CREATE TABLE DY (A INTEGER)"}, {&b, "DROP TABLE DX"}},
        {{&b, "CREATE TABLE DZ (A INTEGER)"}, {&b, "DROP TABLE DY"}},
    };
    const Outcome o = Interleaving(dir).Run(a, Point::InSearch, "UPDATE DT SET V = 'j' WHERE N <= 5", stops);
    EXPECT_TRUE(o.held.Ok()) << o.held.reply;
    EXPECT_EQ(o.held.Rows(), 5) << o.held.reply;
    EXPECT_EQ(o.locks, 1); // searched once: nothing it read changed
    for (const Result& r : o.steps)
        EXPECT_TRUE(r.Ok()) << r.reply;
}

// A rights change on the table the statement reads does count: it searches again.
TEST_F(IsolationTest, ARightsChangeOfTheTableReadCounts) {
    ASSERT_NO_FATAL_FAILURE(TwentyRows("DR"));
    ASSERT_EQ(zk_add_user("otheru", "other-secret", 0) & 1, 1) << zk_last_error();
    Session a, b;
    const Outcome o = Interleaving(dir).Run(a, Point::InSearch, "UPDATE DR SET V = 'j' WHERE N <= 5",
                                            {{{&b, "GRANT READ PRIVILEGES ON DR TO otheru"}}});
    EXPECT_TRUE(o.held.Ok()) << o.held.reply;
    EXPECT_EQ(o.held.Rows(), 5) << o.held.reply;
    EXPECT_EQ(o.locks, 2); // the long search ran again on a new snapshot
    ASSERT_EQ(o.steps.size(), 1u);
    EXPECT_TRUE(o.steps[0].Ok()) << o.steps[0].reply;
}

// A change of another session, or of another process (the server console on the same home), between
// the search and the lock: the statement searches again and finds what its condition selects now.
TEST_F(IsolationTest, AChangeBetweenSearchAndLockIsSeen) {
    Given({"CREATE TABLE JOBS (JID VARCHAR(8) NOT NULL PRIMARY KEY, OWNER VARCHAR(8))",
           "INSERT INTO JOBS (JID) VALUES ('J1')", "INSERT INTO JOBS (JID) VALUES ('J2')"});
    Session a, b;
    Outcome o = Interleaving(dir).Run(
        a, Point::BeforeLock, "UPDATE JOBS SET OWNER = 'A' WHERE JID = 'J1' AND OWNER IS NULL",
        {{{&b, "UPDATE JOBS SET OWNER = 'B' WHERE JID = 'J1' AND OWNER IS NULL"}}});
    EXPECT_EQ(o.held.Rows(), 0) << o.held.reply;
    ASSERT_EQ(o.steps.size(), 1u);
    EXPECT_EQ(o.steps[0].Rows(), 1) << o.steps[0].reply;
    const Step process(
        std::vector<std::string>{"UPDATE JOBS SET OWNER = 'S' WHERE JID = 'J2' AND OWNER IS NULL"});
    o = Interleaving(dir).Run(a, Point::BeforeLock,
                              "UPDATE JOBS SET OWNER = 'A' WHERE JID = 'J2' AND OWNER IS NULL", {{process}});
    EXPECT_EQ(o.held.Rows(), 0) << o.held.reply;
    ASSERT_EQ(o.processes.size(), 1u);
    EXPECT_NE(o.processes[0].find("Row Count: 1"), std::string::npos) << o.processes[0];
    EXPECT_EQ(Select("SELECT JID, OWNER FROM JOBS"), (Table{{"J1", "B"}, {"J2", "S"}}));
}

// Two rights changes of different columns of one user at the same moment: both hold afterwards.
TEST_F(IsolationTest, TwoRightsChangesOfDifferentColumnsKeepBoth) {
    ASSERT_EQ(zk_add_user("reader", "reader-secret", 0) & 1, 1) << zk_last_error();
    Given({"CREATE TABLE RV (K VARCHAR(8) NOT NULL PRIMARY KEY, A VARCHAR(8), B VARCHAR(8))",
           "GRANT ALL PRIVILEGES ON RV TO reader"});
    struct Case {
        const char* first;
        const char* second;
        bool writeA, writeB; // the user's write right on A (field 2) and B (field 3) afterwards
    };
    const Case cases[] = {
        {"REVOKE WRITE PRIVILEGES (A) ON RV FROM reader", "REVOKE WRITE PRIVILEGES (B) ON RV FROM reader",
         false, false},
        {"GRANT ALL PRIVILEGES (A) ON RV TO reader", "GRANT ALL PRIVILEGES (B) ON RV TO reader", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Session a, b;
        const Outcome o = Interleaving(dir).Run(a, Point::BeforeLock, c.first, {{{&b, c.second}}});
        EXPECT_TRUE(o.held.Ok()) << o.held.reply;
        ASSERT_EQ(o.steps.size(), 1u);
        EXPECT_TRUE(o.steps[0].Ok()) << o.steps[0].reply;
        ZdbAccess access;
        std::memset(&access, 0, sizeof access);
        ASSERT_EQ(ZdbCheckBase("RV", ZDB_CHECK_ACCESS) & 1, 1);
        ASSERT_EQ(ZdbGetDbAccess("reader", &access) & 1, 1);
        EXPECT_EQ((access.fieldRights[1] & 2) != 0, c.writeA);
        EXPECT_EQ((access.fieldRights[2] & 2) != 0, c.writeB);
        Given({"REVOKE ALL PRIVILEGES ON RV FROM reader", "GRANT ALL PRIVILEGES ON RV TO reader"});
    }
}

// An UPDATE works its changes out on its snapshot, where its subselect yields no row: a refusal that
// stands only when nothing it read changed. Here another session stored that row while it searched: the
// refusal is taken back, the statement reads again and stores the value the subselect selects now.
TEST_F(IsolationTest, ARefusalJudgedOnAStaleSnapshotIsJudgedAgain) {
    Given({"CREATE TABLE UJ (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
           "CREATE TABLE US (K VARCHAR(8) NOT NULL PRIMARY KEY, W VARCHAR(8))",
           "INSERT INTO UJ VALUES ('j1', 'v')"});
    Session a, b;
    const Outcome o = Interleaving(dir).Run(
        a, Point::InSearch, "UPDATE UJ SET V = (SELECT W FROM US WHERE K = 's1') WHERE K = 'j1'",
        {{{&b, "INSERT INTO US VALUES ('s1', 'x')"}}});
    EXPECT_TRUE(o.held.Ok()) << o.held.reply;
    EXPECT_EQ(o.held.Rows(), 1) << o.held.reply;
    ASSERT_EQ(o.steps.size(), 1u);
    EXPECT_TRUE(o.steps[0].Ok()) << o.steps[0].reply;
    EXPECT_EQ(Select("SELECT K, V FROM UJ"), (Table{{"j1", "x"}}));
    // Nothing changed meanwhile: the refusal stands.
    const Outcome alone = Interleaving(dir).Run(
        a, Point::InSearch, "UPDATE UJ SET V = (SELECT W FROM US WHERE K = 's2') WHERE K = 'j1'", {});
    EXPECT_EQ(alone.held.Rows(), -1) << alone.held.reply;
    EXPECT_NE(alone.held.reply.find("yielded no row"), std::string::npos) << alone.held.reply;
    EXPECT_EQ(Select("SELECT K, V FROM UJ"), (Table{{"j1", "x"}}));
}

// INSERT ... VALUES reads its scalar subselect before it takes the lock: another session's writes end
// while the subselect is held, and the value stored is the one the subselect selects at the lock.
TEST_F(IsolationTest, AnInsertValuesReadsItsSubselectBeforeTheLock) {
    Given({"CREATE TABLE IS1 (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
           "CREATE TABLE IV (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
           "CREATE TABLE IO (K VARCHAR(8))", "INSERT INTO IS1 VALUES ('k1', 's1')"});
    Session a, b;
    const Outcome o = Interleaving(dir).Run(
        a, Point::InSearch, "INSERT INTO IV (K, V) VALUES ('k1', (SELECT V FROM IS1 WHERE K = 'k1'))",
        {{{&b, "INSERT INTO IO VALUES ('x')"}, {&b, "UPDATE IS1 SET V = 's2' WHERE K = 'k1'"}}});
    EXPECT_TRUE(o.held.Ok()) << o.held.reply;
    EXPECT_EQ(o.held.Rows(), 1) << o.held.reply;
    EXPECT_EQ(o.waited, 0); // nobody waited for its subselect
    for (const Result& r : o.steps)
        EXPECT_TRUE(r.Ok()) << r.reply;
    EXPECT_EQ(Select("SELECT K, V FROM IV"), (Table{{"k1", "s2"}}));
}

// Changes that come while another statement holds the write lock are handed over: the kernel's thread of
// changes makes them in their turn and commits them, and each statement answers as on its own thread, its
// row count or its failure (with nothing of it kept); its session goes on as before. (An INSERT ... SELECT
// waits for the lock on its own thread and makes its rows there.)
TEST_F(IsolationTest, ChangesHandedOverWhileTheLockIsHeldAnswerAsTheirOwn) {
    Given({"CREATE TABLE HO (K VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER, V VARCHAR(8))",
           "INSERT INTO HO VALUES ('k1', 1, 'v')", "INSERT INTO HO VALUES ('k2', 2, 'v')",
           "INSERT INTO HO VALUES ('k3', 3, 'v')", "CREATE TABLE HS (K VARCHAR(8), N INTEGER, V VARCHAR(8))",
           "INSERT INTO HS VALUES ('k5', 5, 's')"});
    struct Case {
        const char* step;
        int rows;           // its row count; -1: refused
        const char* answer; // a piece of its reply
        bool listed = true; // its changes go to the kernel as a list (INSERT ... SELECT makes its own)
    };
    const Case cases[] = {
        {"UPDATE HO SET V = 'b' WHERE K = 'k2'", 1, "UPDATE"},
        {"DELETE FROM HO WHERE K = 'k3'", 1, "DELETE"},
        {"UPDATE HO SET K = 'k1', V = 'lost' WHERE K = 'k2'", -1,
         "The value exists already in a unique field"},
        {"UPDATE HO SET V = 'b' WHERE N > 1", 1, "UPDATE"}, // k3 is gone: the search finds k2 only
        {"INSERT INTO HO VALUES ('k4', 4, 'n')", 1, "INSERT"},
        {"INSERT INTO HO VALUES ('k1', 9, 'lost')", -1, "The value exists already in a unique field"},
        {"INSERT INTO HO SELECT K, N, V FROM HS", 1, "INSERT", false},
    };
    Session a, b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const int64_t handedOver = zk_changes_handed_over();
        const Outcome o = Interleaving(dir).Run(a, Point::FirstChange, "UPDATE HO SET V = 'a' WHERE K = 'k1'",
                                                {{{&b, c.step}}});
        EXPECT_EQ(o.held.Rows(), 1) << o.held.reply;
        EXPECT_EQ(o.waited, 1); // the step waited for the lock: its changes were handed over
        ASSERT_EQ(o.steps.size(), 1u);
        EXPECT_EQ(o.steps[0].Rows(), c.rows) << o.steps[0].reply;
        EXPECT_NE(o.steps[0].reply.find(c.answer), std::string::npos) << o.steps[0].reply;
        if (c.listed) {
            EXPECT_GE(zk_changes_handed_over(), handedOver + 1);
        }
        EXPECT_TRUE(b.Run("SELECT COUNT(*) FROM HO").Ok());
    }
    EXPECT_EQ(Select("SELECT K, N, V FROM HO"),
              (Table{{"k1", "1", "a"}, {"k2", "2", "b"}, {"k4", "4", "n"}, {"k5", "5", "s"}}));
}

// Lists of changes handed over while the thread of changes works are made next as one batch, with one commit
// (an INSERT's among them): each statement still answers its own, and the one that fails in the middle of
// the batch is undone alone. Each reads a table nobody changed since its snapshot (the held statement's
// table, which it changes, only the INSERT: its records alone changed, which a record of constants does not
// hang on).
TEST_F(IsolationTest, ChangesHandedOverAtOnceCommitTogetherAndFailAlone) {
    for (const char* t : {"HB", "HC", "HD", "HE", "HF"}) {
        Given({std::string("CREATE TABLE ") + t + " (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))"});
        for (int i = 1; i <= 5; i++)
            Given({std::string("INSERT INTO ") + t + " VALUES ('k" + std::to_string(i) + "', 'v')"});
    }
    Session a, b, c, d, e, f;
    const int64_t commits = zk_commit_count();
    const int64_t foreign = zk_calls_on_changes_thread();
    const auto takenAndQueued = TakenAndQueued();
    // b's change is taken at once and waits for the lock; c, d, e and f come while it waits.
    const Outcome o = Interleaving(dir).Run(
        a, Point::FirstChange, "UPDATE HB SET V = 'a' WHERE K = 'k1'",
        {{{&b, "UPDATE HF SET V = 'b' WHERE K = 'k2'", takenAndQueued(1, 0)},
          {&c, "UPDATE HC SET V = 'c' WHERE K = 'k3'", takenAndQueued(1, 1)},
          {&d, "UPDATE HD SET K = 'k1', V = 'lost' WHERE K = 'k4'", takenAndQueued(1, 2)},
          {&e, "DELETE FROM HE WHERE K = 'k5'", takenAndQueued(1, 3)},
          {&f, "INSERT INTO HB VALUES ('k6', 'f')", takenAndQueued(1, 4)}}});
    EXPECT_EQ(o.held.Rows(), 1) << o.held.reply;
    EXPECT_EQ(o.waited, 5);
    EXPECT_TRUE(o.stepsEndedOrWaited);
    ASSERT_EQ(o.steps.size(), 5u);
    EXPECT_EQ(o.steps[0].Rows(), 1) << o.steps[0].reply;
    EXPECT_EQ(o.steps[1].Rows(), 1) << o.steps[1].reply;
    EXPECT_EQ(o.steps[2].Rows(), -1) << o.steps[2].reply;
    EXPECT_NE(o.steps[2].reply.find("The value exists already in a unique field"), std::string::npos)
        << o.steps[2].reply;
    EXPECT_EQ(o.steps[3].Rows(), 1) << o.steps[3].reply;
    EXPECT_EQ(o.steps[4].Rows(), 1) << o.steps[4].reply;
    // The held statement's commit, b's, and one for c, d, e and f: the INSERT shares it.
    EXPECT_EQ(zk_commit_count() - commits, 3);
    // The kernel made every list itself: no call of its API came from its thread of changes.
    EXPECT_EQ(zk_calls_on_changes_thread(), foreign);
    EXPECT_EQ(Select("SELECT K, V FROM HB"),
              (Table{{"k1", "a"}, {"k2", "v"}, {"k3", "v"}, {"k4", "v"}, {"k5", "v"}, {"k6", "f"}}));
    EXPECT_EQ(Select("SELECT K, V FROM HF WHERE V = 'b'"), (Table{{"k2", "b"}}));
    EXPECT_EQ(Select("SELECT K, V FROM HC WHERE V = 'c'"), (Table{{"k3", "c"}}));
    EXPECT_EQ(Select("SELECT K, V FROM HD WHERE V <> 'v'"), (Table{}));
    EXPECT_EQ(Select("SELECT COUNT(*) FROM HD"), (Table{{"5"}}));
    EXPECT_EQ(Select("SELECT K FROM HE WHERE K = 'k5'"), (Table{}));
    EXPECT_TRUE(d.Run("SELECT COUNT(*) FROM HB").Ok());
}

// Lists handed over together whose table changed since their statements read it (by the held statement,
// by those before them): the kernel judges each again on the records changed since (its search's FIND on
// them). b, e and the INSERT still hold (none of their records changed, their searches find nothing more):
// they are made in their batch. c's holds k2, which b changed: the kernel makes nothing of it, and c judges
// its read again under the lock on its own thread, after the batch (k5 deleted by e meanwhile). Every
// statement answers what it would alone, the failing one is undone alone, and no code but the kernel's ran
// on its thread of changes.
TEST_F(IsolationTest, ListsOvertakenInTheirBatchAreJudgedAgain) {
    Given({"CREATE TABLE HR (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))"});
    for (int i = 1; i <= 5; i++)
        Given({"INSERT INTO HR VALUES ('k" + std::to_string(i) + "', 'v')"});
    Session a, b, c, d, e, f;
    const int64_t foreign = zk_calls_on_changes_thread();
    const int64_t handedOver = zk_changes_handed_over();
    const int64_t rechecked = zk_rechecked_records();
    const auto takenAndQueued = TakenAndQueued();
    const Outcome o = Interleaving(dir).Run(
        a, Point::FirstChange, "UPDATE HR SET V = 'a' WHERE K = 'k1'",
        {{{&b, "UPDATE HR SET V = 'b' WHERE K = 'k2'", takenAndQueued(1, 0)},
          {&c, "UPDATE HR SET V = 'c' WHERE V = 'v'", takenAndQueued(1, 1)},
          {&d, "UPDATE HR SET K = 'k1', V = 'lost' WHERE K = 'k4'", takenAndQueued(1, 2)},
          {&e, "DELETE FROM HR WHERE K = 'k5'", takenAndQueued(1, 3)},
          {&f, "INSERT INTO HR VALUES ('k6', 'f')", takenAndQueued(1, 4)}}});
    EXPECT_EQ(o.held.Rows(), 1) << o.held.reply;
    ASSERT_EQ(o.steps.size(), 5u);
    EXPECT_EQ(o.steps[0].Rows(), 1) << o.steps[0].reply;
    EXPECT_EQ(o.steps[1].Rows(), 2) << o.steps[1].reply; // k3 and k4
    EXPECT_EQ(o.steps[2].Rows(), -1) << o.steps[2].reply;
    EXPECT_NE(o.steps[2].reply.find("The value exists already in a unique field"), std::string::npos)
        << o.steps[2].reply;
    EXPECT_EQ(o.steps[3].Rows(), 1) << o.steps[3].reply;
    EXPECT_EQ(o.steps[4].Rows(), 1) << o.steps[4].reply;
    EXPECT_EQ(zk_changes_handed_over(), handedOver + 5);
    EXPECT_GT(zk_rechecked_records(), rechecked);
    EXPECT_EQ(zk_calls_on_changes_thread(), foreign);
    EXPECT_EQ(Select("SELECT K, V FROM HR"),
              (Table{{"k1", "a"}, {"k2", "b"}, {"k3", "c"}, {"k4", "c"}, {"k6", "f"}}));
}

} // namespace
