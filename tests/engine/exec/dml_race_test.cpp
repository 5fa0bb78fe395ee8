// Two sessions of one process changing the same rows of a home on disk. The first statement is held by a
// test hook at its first change, after its search, while the second runs: the second waits for the
// first's commit and then sees its result, so no commit of another writer falls between a statement's
// search and its changes, and a conditional change never touches a record its condition no longer
// selects. A session's searched change after another session's commit searches the database as it now is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dml_support.h"

using namespace dmltest;

namespace {

const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

using Table = std::vector<std::vector<std::string>>;

int32_t RunRequest(void* argument) {
    return Exec(*static_cast<Request*>(argument));
}

// One statement the way an extension call runs it (one transaction); its reply and status.
std::string Statement(const std::string& sql, int* status) {
    Request r(sql);
    *status = zk_run_statement(RunRequest, &r);
    EXPECT_EQ(zk_live_handles(), 0) << sql;
    return r.Reply();
}

// The row count of a data change's reply; -1 for any other reply.
int RowCount(const std::string& reply) {
    const Table rows = Rows(reply);
    return rows.size() == 1 && rows[0].size() == 1 && reply.find("<Fault") == std::string::npos
               ? std::stoi(rows[0][0])
               : -1;
}

// A session's thread held until the test lets it go, so that its statements come while another session's
// statement is where the test wants it; done once they have ended.
struct Released {
    std::mutex mutex;
    std::condition_variable wake;
    bool go = false;
    std::atomic<bool> done{false};

    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        wake.notify_all();
    }
    // Waits for Release.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return go; });
        lock.unlock();
    }
};

// The second statement, run by a session of its own on its own thread once the first one lets it go.
struct Second : Released {
    std::string sql;
    std::string reply;
    int status = 0;

    void Run() {
        filtertest::Session session;
        EXPECT_TRUE(session.ok) << zk_last_error();
        Wait();
        reply = Statement(sql, &status);
        done = true;
    }
};

// What the hook saw while it held the first statement.
struct Hold {
    Second* second = nullptr;
    std::atomic<bool> armed{true};
    bool secondEndedMeanwhile = false;
    bool secondWaited = false;
};

// Holds the first statement at its first change until the second one has either ended or is waiting
// for its turn to write (a state each reaches on its own, whatever the timing).
void HoldFirstChange(void* argument) {
    Hold& hold = *static_cast<Hold*>(argument);
    if (!hold.armed.exchange(false)) return; // the second statement's own first change
    hold.second->Release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!hold.second->done && zk_writers_waiting() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    hold.secondEndedMeanwhile = hold.second->done;
    hold.secondWaited = zk_writers_waiting() > 0;
}

class RaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarn-race-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ASSERT_EQ(zk_open_file_home(dir.c_str(), kAdmin, kPassword) & 1, 1) << zk_last_error();
        ASSERT_EQ(ZdbStartZarn(kAdmin, kPassword, 0, 0) & 1, 1) << zk_last_error();
    }
    void TearDown() override {
        zk_hold_first_change(nullptr, nullptr);
        ZdbStopZarn(1);
        zk_reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void MakeTable(const std::vector<const char*>& statements) {
        for (const char* sql : statements) {
            int status = 0;
            const std::string reply = Statement(sql, &status);
            ASSERT_EQ(status, 1) << sql << "\n" << reply;
        }
    }
    Table Select(const char* sql) {
        int status = 0;
        const std::string reply = Statement(sql, &status);
        EXPECT_EQ(status, 1) << sql << "\n" << reply;
        return Rows(reply);
    }
    std::string dir;
};

struct Case {
    const char* what;
    std::vector<const char*> setup;
    const char* first;
    int firstCount;
    const char* second;
    int secondCount;
    const char* check;
    Table expected;
};

TEST_F(RaceTest, ASecondWriterWaitsForTheFirstAndSeesItsResult) {
    const Case cases[] = {
        {"a job is claimed once",
         {"CREATE TABLE JOBS (JID VARCHAR(8) NOT NULL PRIMARY KEY, OWNER VARCHAR(8))",
          "INSERT INTO JOBS (JID) VALUES ('J1')"},
         "UPDATE JOBS SET OWNER = 'A' WHERE JID = 'J1' AND OWNER IS NULL",
         1,
         "UPDATE JOBS SET OWNER = 'B' WHERE JID = 'J1' AND OWNER IS NULL",
         0,
         "SELECT OWNER FROM JOBS",
         {{"A"}}},
        {"compare and set",
         {"CREATE TABLE CTR (K VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER)",
          "INSERT INTO CTR VALUES ('hits', 0)"},
         "UPDATE CTR SET N = 1 WHERE K = 'hits' AND N = 0",
         1,
         "UPDATE CTR SET N = 1 WHERE K = 'hits' AND N = 0",
         0,
         "SELECT N FROM CTR",
         {{"1"}}},
        {"a row deleted meanwhile is not found by a DELETE",
         {"CREATE TABLE DJ (JID VARCHAR(8) NOT NULL PRIMARY KEY)", "INSERT INTO DJ VALUES ('J1')"},
         "DELETE FROM DJ WHERE JID = 'J1'",
         1,
         "DELETE FROM DJ WHERE JID = 'J1'",
         0,
         "SELECT JID FROM DJ",
         {}},
        {"a row deleted meanwhile is not found by an UPDATE",
         {"CREATE TABLE UJ (JID VARCHAR(8) NOT NULL PRIMARY KEY, OWNER VARCHAR(8))",
          "INSERT INTO UJ (JID) VALUES ('J1')"},
         "DELETE FROM UJ WHERE JID = 'J1'",
         1,
         "UPDATE UJ SET OWNER = 'B' WHERE JID = 'J1'",
         0,
         "SELECT JID FROM UJ",
         {}},
        {"INSERT ... SELECT copies what its change finds",
         {"CREATE TABLE SRC (JID VARCHAR(8) NOT NULL PRIMARY KEY, OWNER VARCHAR(8))",
          "CREATE TABLE COPY (JID VARCHAR(8))", "INSERT INTO SRC (JID) VALUES ('J1')"},
         "INSERT INTO COPY (JID) SELECT JID FROM SRC WHERE OWNER IS NULL",
         1,
         "UPDATE SRC SET OWNER = 'B' WHERE OWNER IS NULL",
         1,
         "SELECT JID, OWNER FROM SRC",
         {{"J1", "B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeTable(c.setup);
        Second second;
        second.sql = c.second;
        Hold hold;
        hold.second = &second;
        std::thread other([&] { second.Run(); });
        zk_hold_first_change(HoldFirstChange, &hold);
        int status = 0;
        const std::string reply = Statement(c.first, &status);
        zk_hold_first_change(nullptr, nullptr);
        second.Release(); // in case the first statement changed nothing
        other.join();
        EXPECT_EQ(status, 1) << reply;
        EXPECT_EQ(RowCount(reply), c.firstCount) << reply;
        EXPECT_EQ(second.status, 1) << second.reply;
        EXPECT_EQ(RowCount(second.reply), c.secondCount) << second.reply;
        // The second writer could not commit between the first one's search and its change.
        EXPECT_FALSE(hold.secondEndedMeanwhile);
        EXPECT_TRUE(hold.secondWaited);
        EXPECT_EQ(Select(c.check), c.expected);
    }
}

// A session repeats a change after another session's commit changed what its condition selects: the
// repeated statement searches the database as it now is, never the set its first run found.
TEST_F(RaceTest, ARepeatedChangeSearchesAgainAfterAnotherSessionsCommit) {
    MakeTable({"CREATE TABLE RJ (JID VARCHAR(8) NOT NULL PRIMARY KEY, OWNER VARCHAR(8))",
               "INSERT INTO RJ (JID) VALUES ('J1')"});
    struct Step {
        const char* mine;
        int before;        // its row count before the other session's commit
        const char* other; // the other session's change in between
        int after;         // the row count of the same statement after it
    };
    const Step steps[] = {
        {"DELETE FROM RJ WHERE JID = 'J5'", 0, "INSERT INTO RJ (JID) VALUES ('J5')", 1},
        {"UPDATE RJ SET OWNER = 'A' WHERE JID = 'J1'", 1, "DELETE FROM RJ WHERE JID = 'J1'", 0},
        {"UPDATE RJ SET OWNER = 'A' WHERE OWNER IS NULL", 0, "INSERT INTO RJ (JID) VALUES ('J7')", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mine);
        int status = 0;
        std::string reply = Statement(step.mine, &status);
        EXPECT_EQ(RowCount(reply), step.before) << reply;
        std::thread other([&] {
            filtertest::Session session;
            int otherStatus = 0;
            const std::string otherReply = Statement(step.other, &otherStatus);
            EXPECT_EQ(otherStatus, 1) << otherReply;
        });
        other.join();
        reply = Statement(step.mine, &status);
        EXPECT_EQ(status, 1) << reply;
        EXPECT_EQ(RowCount(reply), step.after) << reply;
    }
}

// Statements of other sessions run on a thread of their own while a changing statement is held in its
// search: each of them must end, and succeed, while the searching statement is still held.
struct Others : Released {
    std::vector<const char*> statements;
    std::vector<std::string> failures;

    void Run() {
        filtertest::Session session;
        EXPECT_TRUE(session.ok) << zk_last_error();
        Wait();
        for (const char* sql : statements) {
            int status = 0;
            const std::string reply = Statement(sql, &status);
            if (status != 1 || reply.find("<Fault") != std::string::npos) {
                failures.push_back(std::string(sql) + "\n" + reply);
                break;
            }
        }
        done = true;
    }
};

// Holds the searching statement once until the others have ended (or a deadline passed).
struct SearchHold {
    Others* others = nullptr;
    std::atomic<bool> armed{true};
    bool othersEndedMeanwhile = false;
    // How long the hold waits for the others at most: for readers, less than the busy time-out (10 s),
    // which a reader that queued behind the writer would wait out.
    std::chrono::seconds limit{20};
};

void HoldOnce(SearchHold& hold) {
    if (!hold.armed.exchange(false)) return;
    hold.others->Release();
    const auto deadline = std::chrono::steady_clock::now() + hold.limit;
    while (!hold.others->done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hold.othersEndedMeanwhile = hold.others->done;
}

// The search's progress hook: called while the search runs, it holds it there.
int32_t HoldInSearch(void* argument) {
    HoldOnce(*static_cast<SearchHold*>(argument));
    return 1;
}

// The search's progress hook, holding it only in an order that selects rows (SELECT ...): the search of
// an INSERT's SELECT or of a scalar subselect, not the FIND of an UPDATE's condition before it. The
// statement's session traces its orders, so the hook knows the order running.
int32_t HoldInSelect(void* argument) {
    const int32_t orders = zk_trace_count();
    if (orders > 0 && std::strncmp(zk_trace_order(orders - 1), "SELECT ", 7) == 0)
        HoldOnce(*static_cast<SearchHold*>(argument));
    return 1;
}

// Called after the search and before the write lock is taken.
void HoldBeforeChanges(void* argument) {
    HoldOnce(*static_cast<SearchHold*>(argument));
}

// Called with the write lock held, just before the statement's first change.
void HoldAtFirstChange(void* argument) {
    HoldOnce(*static_cast<SearchHold*>(argument));
}

// Runs each statement as its own, every one of which must succeed.
void RunAll(const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) {
        int status = 0;
        const std::string made = Statement(sql, &status);
        ASSERT_EQ(status, 1) << sql << "\n" << made;
    }
}

// Fills table (K, N, V) with the rows ('k1', 1, 'v') to ('k20', 20, 'v').
void FillTwentyRows(const std::string& table) {
    for (int i = 1; i <= 20; i++) {
        int status = 0;
        const std::string sql =
            "INSERT INTO " + table + " VALUES ('k" + std::to_string(i) + "', " + std::to_string(i) + ", 'v')";
        ASSERT_EQ((Statement(sql, &status), status), 1) << sql;
    }
}

// A changing statement holds no lock while it searches: writers of other tables (INSERT, CREATE TABLE,
// UPDATE by key), readers of a table changed just before and of the searched table, and a writer of the
// searched table itself all end while it is held in its search. Afterwards it changes exactly the records
// its condition selects then: the record deleted meanwhile is not counted, the one changed meanwhile is.
TEST_F(RaceTest, ASearchingChangeHoldsOthersUpNeither) {
    enum class Where { InSearch, BeforeLock };
    for (Where where : {Where::InSearch, Where::BeforeLock}) {
        SCOPED_TRACE(where == Where::InSearch ? "held in its search" : "held between search and lock");
        const std::string n = where == Where::InSearch ? "1" : "2";
        const std::string big = "BIG" + n, other = "OTH" + n, made = "NEW" + n;
        MakeTable({});
        ASSERT_NO_FATAL_FAILURE(
            RunAll({"CREATE TABLE " + big + " (K VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER, V VARCHAR(8))",
                    "CREATE TABLE " + other + " (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
                    "INSERT INTO " + other + " VALUES ('k1', 'a')"}));
        ASSERT_NO_FATAL_FAILURE(FillTwentyRows(big));
        const std::string others[] = {
            "INSERT INTO " + other + " VALUES ('k2', 'b')",
            "CREATE TABLE " + made + " (A VARCHAR(8))",
            "UPDATE " + other + " SET V = 'c' WHERE K = 'k1'",
            "SELECT V FROM " + other + " WHERE K = 'k1'",
            "SELECT V FROM " + big + " WHERE N = 5",
            "UPDATE " + big + " SET V = 'o' WHERE N = 7",
            "DELETE FROM " + big + " WHERE N = 5",
        };
        Others o;
        for (const std::string& sql : others)
            o.statements.push_back(sql.c_str());
        SearchHold hold;
        hold.others = &o;
        std::thread thread([&] { o.Run(); });
        if (where == Where::InSearch)
            ASSERT_EQ(ZdbSetProgressHook(HoldInSearch, &hold, 1) & 1, 1);
        else
            zk_hold_before_changes(HoldBeforeChanges, &hold);
        int status = 0;
        const std::string reply =
            Statement("UPDATE " + big + " SET V = 'j' WHERE N = 5 OR N = 7 OR N = 9", &status);
        ZdbSetProgressHook(nullptr, nullptr, 0);
        zk_hold_before_changes(nullptr, nullptr);
        o.Release();
        thread.join();
        EXPECT_TRUE(hold.othersEndedMeanwhile);
        EXPECT_EQ(o.failures, std::vector<std::string>{});
        EXPECT_EQ(status, 1) << reply;
        EXPECT_EQ(RowCount(reply), 2) << reply;
        const std::string check = "SELECT N, V FROM " + big + " WHERE N BETWEEN 4 AND 9";
        EXPECT_EQ(Select(check.c_str()), (Table{{"4", "v"}, {"6", "v"}, {"7", "j"}, {"8", "v"}, {"9", "j"}}));
    }
}

// Runs sql as the searching statement while the others run: held in the search of its SELECT (or of its
// scalar subselect), or between its search and the write lock. Answers its reply and status; the others
// must all have ended, and succeeded, while it was held.
std::string RunHeld(bool inSearch, const std::vector<std::string>& others, const std::string& sql,
                    int* status) {
    Others o;
    for (const std::string& other : others)
        o.statements.push_back(other.c_str());
    SearchHold hold;
    hold.others = &o;
    std::thread thread([&] { o.Run(); });
    zk_trace_orders(1);
    if (inSearch)
        EXPECT_EQ(ZdbSetProgressHook(HoldInSelect, &hold, 1) & 1, 1);
    else
        zk_hold_before_changes(HoldBeforeChanges, &hold);
    const std::string reply = Statement(sql, status);
    ZdbSetProgressHook(nullptr, nullptr, 0);
    zk_hold_before_changes(nullptr, nullptr);
    zk_trace_orders(0);
    o.Release();
    thread.join();
    EXPECT_TRUE(hold.othersEndedMeanwhile) << sql;
    EXPECT_EQ(o.failures, std::vector<std::string>{}) << sql;
    return reply;
}

// An INSERT ... SELECT holds no lock while its SELECT searches: an INSERT into another table and an UPDATE
// by key of another session end while it is held there (or between its search and the lock). It then
// inserts exactly the rows its SELECT selects at the moment of its lock: when the other session changed
// the SELECT's table meanwhile (a row no longer selected, one deleted, one added), those of the table as
// changed, else those it found in its snapshot.
TEST_F(RaceTest, AnInsertSelectHoldsNoLockWhileItSelects) {
    int round = 0;
    for (bool inSearch : {true, false}) {
        for (bool sourceChanged : {false, true}) {
            SCOPED_TRACE(std::string(inSearch ? "held in its SELECT" : "held between search and lock") +
                         (sourceChanged ? ", its source changed meanwhile" : ", its source unchanged"));
            const std::string n = std::to_string(++round);
            const std::string source = "SRC" + n, copy = "DST" + n, other = "OTH" + n;
            ASSERT_NO_FATAL_FAILURE(RunAll(
                {"CREATE TABLE " + source + " (K VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER, V VARCHAR(8))",
                 "CREATE TABLE " + copy + " (K VARCHAR(8), N INTEGER)",
                 "CREATE TABLE " + other + " (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
                 "INSERT INTO " + other + " VALUES ('k1', 'a')"}));
            ASSERT_NO_FATAL_FAILURE(FillTwentyRows(source));
            std::vector<std::string> others = {"INSERT INTO " + other + " VALUES ('k2', 'b')",
                                               "UPDATE " + other + " SET V = 'c' WHERE K = 'k1'"};
            if (sourceChanged) {
                others.push_back("UPDATE " + source + " SET V = 'o' WHERE N = 3");
                others.push_back("DELETE FROM " + source + " WHERE N = 5");
                others.push_back("INSERT INTO " + source + " VALUES ('k0', 0, 'v')");
            }
            int status = 0;
            const std::string reply = RunHeld(inSearch, others,
                                              "INSERT INTO " + copy + " (K, N) SELECT K, N FROM " + source +
                                                  " WHERE V = 'v' AND N <= 10",
                                              &status);
            EXPECT_EQ(status, 1) << reply;
            Table expected;
            for (int i = sourceChanged ? 0 : 1; i <= 10; i++) {
                if (sourceChanged && (i == 3 || i == 5)) continue;
                expected.push_back({"k" + std::to_string(i), std::to_string(i)});
            }
            EXPECT_EQ(RowCount(reply), static_cast<int>(expected.size())) << reply;
            const std::string check = "SELECT K, N FROM " + copy;
            Table copied = Select(check.c_str());
            std::sort(copied.begin(), copied.end(),
                      [](const auto& a, const auto& b) { return std::stoi(a[1]) < std::stoi(b[1]); });
            EXPECT_EQ(copied, expected);
            const std::string otherCheck = "SELECT K, V FROM " + other;
            EXPECT_EQ(Select(otherCheck.c_str()), (Table{{"k1", "c"}, {"k2", "b"}}));
        }
    }
}

// An UPDATE's scalar subselect in its SET reads without the lock too, with its search: another session's
// INSERT and its change of the subselect's row end while the subselect is held, and the value stored is
// the one the subselect selects at the moment of the lock (also when the change came between the search
// and the lock).
TEST_F(RaceTest, AnUpdatesScalarSubselectHoldsNoLock) {
    int round = 0;
    for (bool inSearch : {true, false}) {
        SCOPED_TRACE(inSearch ? "held in its subselect" : "held between search and lock");
        const std::string n = std::to_string(++round);
        const std::string source = "SV" + n, target = "TV" + n, other = "OV" + n;
        for (const std::string& sql :
             {"CREATE TABLE " + source + " (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
              "CREATE TABLE " + target + " (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
              "CREATE TABLE " + other + " (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
              "INSERT INTO " + source + " VALUES ('k1', 's1')",
              "INSERT INTO " + target + " VALUES ('t1', 'x')",
              "INSERT INTO " + target + " VALUES ('t2', 'x')"}) {
            int status = 0;
            const std::string made = Statement(sql, &status);
            ASSERT_EQ(status, 1) << sql << "\n" << made;
        }
        int status = 0;
        const std::string reply = RunHeld(inSearch,
                                          {"INSERT INTO " + other + " VALUES ('k1', 'a')",
                                           "UPDATE " + source + " SET V = 's2' WHERE K = 'k1'"},
                                          "UPDATE " + target + " SET V = (SELECT V FROM " + source +
                                              " WHERE K = 'k1') WHERE K = 't1'",
                                          &status);
        EXPECT_EQ(status, 1) << reply;
        EXPECT_EQ(RowCount(reply), 1) << reply;
        const std::string check = "SELECT K, V FROM " + target;
        EXPECT_EQ(Select(check.c_str()), (Table{{"t1", "s2"}, {"t2", "x"}}));
    }
}

// SET OBJECT searches without the lock as well: another session's INSERT into another table, its deletion
// of a record the condition selected and its change of one the condition did not select end while the
// statement is held between its search and the lock; the object is then stored into exactly the records
// the condition selects at the moment of the lock.
TEST_F(RaceTest, ASetObjectSearchHoldsNoLock) {
    MakeTable({"CREATE TABLE OB (K VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER, T LONG VARCHAR)",
               "CREATE TABLE OO (K VARCHAR(8) NOT NULL PRIMARY KEY)",
               "INSERT INTO OB (K, N) VALUES ('k1', 1)", "INSERT INTO OB (K, N) VALUES ('k2', 2)",
               "INSERT INTO OB (K, N) VALUES ('k3', 1)"});
    int status = 0;
    const std::string reply = RunHeld(false,
                                      {"INSERT INTO OO VALUES ('k1')", "DELETE FROM OB WHERE K = 'k1'",
                                       "UPDATE OB SET N = 1 WHERE K = 'k2'"},
                                      "UPDATE OB SET OBJECT (T, 'data=New') WHERE N = 1", &status);
    EXPECT_EQ(status, 1) << reply;
    EXPECT_EQ(RowCount(reply), 2) << reply;
    EXPECT_EQ(Items("OB", 1, 3), Values{"<none>"});
    EXPECT_EQ(Items("OB", 2, 3), Values{"New"});
    EXPECT_EQ(Items("OB", 3, 3), Values{"New"});
}

// A SELECT never waits for a writer, also the first SELECT of a table after a change, which moves the
// table's index stamp: while a statement holds the write lock (held at its first change), readers of a
// table changed just before and of the table being changed end at once, and see the data as committed.
TEST_F(RaceTest, AReaderNeverWaitsForAWriter) {
    MakeTable({"CREATE TABLE RD (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
               "CREATE TABLE RB (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
               "INSERT INTO RB VALUES ('k1', 'b')", "INSERT INTO RD VALUES ('k1', 'a')",
               "UPDATE RD SET V = 'c' WHERE K = 'k1'"});
    Others o;
    o.statements = {"SELECT V FROM RD WHERE K = 'k1'", "SELECT V FROM RB WHERE K = 'k1'"};
    SearchHold hold;
    hold.others = &o;
    hold.limit = std::chrono::seconds(5);
    std::thread thread([&] { o.Run(); });
    zk_hold_first_change(HoldAtFirstChange, &hold);
    int status = 0;
    const std::string reply = Statement("UPDATE RB SET V = 'x' WHERE K = 'k1'", &status);
    zk_hold_first_change(nullptr, nullptr);
    o.Release();
    thread.join();
    EXPECT_TRUE(hold.othersEndedMeanwhile);
    EXPECT_EQ(o.failures, std::vector<std::string>{});
    EXPECT_EQ(RowCount(reply), 1) << reply;
    EXPECT_EQ(Select("SELECT V FROM RD"), (Table{{"c"}}));
    EXPECT_EQ(Select("SELECT V FROM RB"), (Table{{"x"}}));
}

// A writer that comes while another statement holds the write lock waits its turn for the whole busy
// time-out and only then is refused, with a text that says how long it waited and for what; it changes
// nothing. So does an UPDATE, whose changes wait for their turn on the kernel's thread of changes.
TEST_F(RaceTest, AWaitingWriterIsRefusedAfterTheBusyTimeOutAndSaysWhy) {
    ZdbStopZarn(1);
    zk_reset();
    setenv("ZDBS_BUSY_TIMEOUT", "1000", 1);
    ASSERT_EQ(zk_open_file_home(dir.c_str(), kAdmin, kPassword) & 1, 1) << zk_last_error();
    unsetenv("ZDBS_BUSY_TIMEOUT");
    ASSERT_EQ(ZdbStartZarn(kAdmin, kPassword, 0, 0) & 1, 1) << zk_last_error();
    MakeTable({"CREATE TABLE WB (K VARCHAR(8) NOT NULL PRIMARY KEY, V VARCHAR(8))",
               "INSERT INTO WB VALUES ('k1', 'a')"});
    for (const char* waiting :
         {"INSERT INTO WB VALUES ('k2', 'b')", "UPDATE WB SET V = 'y' WHERE K = 'k1'"}) {
        SCOPED_TRACE(waiting);
        Others o;
        o.statements = {waiting};
        SearchHold hold;
        hold.others = &o;
        std::thread thread([&] { o.Run(); });
        zk_hold_first_change(HoldAtFirstChange, &hold);
        int status = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = Statement("UPDATE WB SET V = 'x' WHERE K = 'k1'", &status);
        const auto held = std::chrono::steady_clock::now() - start;
        zk_hold_first_change(nullptr, nullptr);
        o.Release();
        thread.join();
        EXPECT_TRUE(hold.othersEndedMeanwhile);
        EXPECT_GE(held, std::chrono::milliseconds(1000)); // the refusal came no earlier than the time-out
        ASSERT_EQ(o.failures.size(), 1u);
        EXPECT_NE(o.failures[0].find("faultCode=\"516\""), std::string::npos) << o.failures[0];
        EXPECT_NE(o.failures[0].find("(the busy time-out) for the home's write lock, which other writers of "
                                     "this process held all that time."),
                  std::string::npos)
            << o.failures[0];
        EXPECT_NE(o.failures[0].find("waited 1."), std::string::npos) << o.failures[0];
        EXPECT_EQ(RowCount(reply), 1) << reply;
        EXPECT_EQ(Select("SELECT K, V FROM WB"), (Table{{"k1", "x"}}));
    }
}

// A statement that needs a right its user lacks is refused before it searches or selects: it sends the
// kernel no search order, never asks for the write lock (the hook before the lock never runs, no writer's
// turn is taken) and holds no other writer up. The user may read RO and write RW; the same statements on RW
// go through (so the counts below do count what a statement does).
void CountBeforeChanges(void* argument) {
    ++*static_cast<std::atomic<int>*>(argument);
}

TEST_F(RaceTest, AStatementWithoutTheRightIsRefusedBeforeItSearches) {
    MakeTable({"CREATE TABLE RO (N INTEGER, V CHAR(8))", "INSERT INTO RO VALUES (1, 'a')",
               "INSERT INTO RO VALUES (2, 'b')", "CREATE TABLE RW (N INTEGER, V CHAR(8), W CHAR(8))",
               "INSERT INTO RW VALUES (1, 'a', 'a')", "INSERT INTO RW VALUES (2, 'b', 'b')"});
    ASSERT_EQ(zk_add_user("ro", "ro-secret", 0) & 1, 1) << zk_last_error();
    MakeTable({"GRANT READ PRIVILEGES ON RO TO ro", "GRANT READ PRIVILEGES ON RW TO ro",
               "GRANT ALL PRIVILEGES (V) ON RW TO ro"});
    struct Case {
        const char* sql;
        const char* refusal; // nullptr: it changes rows
    };
    const Case cases[] = {
        {"UPDATE RO SET V = 'x' WHERE N > 0 AND V <> 'zz'", "writing RO"},
        {"UPDATE RO SET V = 'x'", "writing RO"},
        {"DELETE FROM RO WHERE N = 2", "writing RO"},
        {"INSERT INTO RO SELECT N, V FROM RW WHERE N > 0", "writing RO"},
        {"INSERT INTO RO VALUES (3, (SELECT V FROM RW WHERE N = 1))", "writing RO"},
        {"UPDATE RW SET W = 'x' WHERE N > 0", "writing field W"},
        {"UPDATE RW SET V = 'x' WHERE N > 0", nullptr},
    };
    std::thread user([&] {
        ASSERT_EQ(ZdbStartZarn("ro", "ro-secret", 0, 0) & 1, 1) << zk_last_error();
        std::atomic<int> beforeChanges{0};
        zk_hold_before_changes(CountBeforeChanges, &beforeChanges);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql);
            beforeChanges = 0;
            const int64_t turns = zk_writer_turns(nullptr);
            zk_trace_orders(1);
            int status = 0;
            const std::string reply = Statement(c.sql, &status);
            const int32_t orders = zk_trace_count();
            zk_trace_orders(0);
            if (c.refusal) {
                EXPECT_NE(status & 1, 1);
                EXPECT_NE(reply.find(c.refusal), std::string::npos) << reply;
                EXPECT_EQ(orders, 0);
                EXPECT_EQ(beforeChanges.load(), 0);
                EXPECT_EQ(zk_writer_turns(nullptr), turns);
            } else {
                EXPECT_EQ(RowCount(reply), 2) << reply;
                EXPECT_GT(orders, 0);
                EXPECT_EQ(beforeChanges.load(), 1);
                EXPECT_GT(zk_writer_turns(nullptr), turns);
            }
        }
        zk_hold_before_changes(nullptr, nullptr);
        ZdbStopZarn(1);
    });
    user.join();
    EXPECT_EQ(Select("SELECT N, V FROM RO"), (Table{{"1", "a"}, {"2", "b"}}));
    EXPECT_EQ(Select("SELECT N, V, W FROM RW"), (Table{{"1", "x", "a"}, {"2", "x", "b"}}));
}

} // namespace
