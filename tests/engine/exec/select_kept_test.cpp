// The blocks after the first of a SELECT's result, written from what the session kept of its first block:
// no validation and no search for them, each block byte for byte the block a new run of the statement
// writes, and a change to a table the statement read (by another session) or a new statement ends what is
// kept, so that the next block runs the statement again and sees the change. Statements run the way an
// extension call runs them (one transaction each), on a home on disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dml_support.h"
#include "zarnfieldinfo.h"
#include "zsqlkeptresult.h"
#include "zsqlreply.h"
#include "zsqlvalidatedselect.h"

using namespace dmltest;

namespace {

// Runs of a statement (not written from a kept result): validated, or run from a SELECT validated before
// for a text of its shape.
int64_t Runs() {
    return ZSQLSelectValidations() + ZSQLReusedValidations();
}

const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

struct Block {
    Request request;
    Block(const std::string& sql, int blockSize, int block) : request(sql) {
        request.record.blockSize = blockSize;
        request.record.block = block;
    }
};

int32_t RunBlock(void* argument) {
    return Exec(static_cast<Block*>(argument)->request);
}

// One block of sql, run as an extension call; its reply.
std::string Fetch(const std::string& sql, int blockSize, int block, int* status = nullptr) {
    Block b(sql, blockSize, block);
    const int rc = zk_run_statement(RunBlock, &b);
    if (status != nullptr) *status = rc;
    EXPECT_EQ(zk_live_handles(), 0) << sql;
    return b.request.Reply();
}

// The same block with nothing kept: what a new run of the statement writes.
std::string FetchAnew(const std::string& sql, int blockSize, int block) {
    EXPECT_EQ(ZdbDropResult() & 1, 1);
    return Fetch(sql, blockSize, block);
}

class KeptTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarn-kept-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ASSERT_EQ(zk_open_file_home(dir.c_str(), kAdmin, kPassword) & 1, 1) << zk_last_error();
        ASSERT_EQ(ZdbStartZarn(kAdmin, kPassword, 0, 0) & 1, 1) << zk_last_error();
        Run("CREATE TABLE K (ID INTEGER NOT NULL, NAME VARCHAR(20), GRP INTEGER)");
        Run("CREATE TABLE G (GRP INTEGER NOT NULL, LABEL VARCHAR(20))");
        Run("CREATE TABLE OTHER (ID INTEGER)");
        for (int g = 0; g < 7; ++g)
            Run("INSERT INTO G VALUES (" + std::to_string(g) + ", 'g" + std::to_string(g) + "')");
        for (int i = 1; i <= kRows; ++i)
            Run("INSERT INTO K VALUES (" + std::to_string(i) + ", 'n" + std::to_string((i * 37) % 101) +
                "', " + std::to_string(i % 9) + ")");
    }
    void TearDown() override {
        zk_trace_orders(0);
        ZdbStopZarn(1);
        zk_reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    static void Run(const std::string& sql) {
        int status = 0;
        const std::string reply = Fetch(sql, 0, 1, &status);
        ASSERT_EQ(status & 1, 1) << sql << "\n" << reply;
    }
    static constexpr int kRows = 1000;
    std::string dir;
};

// Runs change on a session of its own, on a thread of its own.
void OnAnotherSession(const std::string& change) {
    std::thread([&] {
        filtertest::Session session;
        ASSERT_TRUE(session.ok) << zk_last_error();
        int status = 0;
        const std::string reply = Fetch(change, 0, 1, &status);
        EXPECT_EQ(status & 1, 1) << change << "\n" << reply;
    }).join();
}

// The first row's values of a block.
std::vector<std::string> FirstRow(const std::string& reply) {
    const auto rows = Rows(reply);
    return rows.empty() ? std::vector<std::string>{} : rows[0];
}

TEST_F(KeptTest, LaterBlocksNeitherValidateNorSearchAndMatchANewRun) {
    const char* const statements[] = {
        "SELECT ID, NAME FROM K",
        "SELECT ID, NAME FROM K WHERE GRP <> 3 ORDER BY NAME DESC, ID",
        "SELECT DISTINCT NAME FROM K ORDER BY NAME",
        "SELECT K.ID, G.LABEL FROM K LEFT JOIN G ON K.GRP = G.GRP ORDER BY K.ID",
        "SELECT * FROM K WHERE GRP IN (SELECT GRP FROM G WHERE LABEL <> 'g2')",
        "SELECT GRP, COUNT(*) FROM K GROUP BY GRP",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        // What a new run writes for every block (a statement of its own each).
        std::vector<std::string> anew;
        for (int block = 1; block <= 101; ++block)
            anew.push_back(FetchAnew(sql, 10, block));
        EXPECT_EQ(ZdbDropResult() & 1, 1);

        const int64_t validations = Runs();
        const int64_t kept = ZSQLKeptBlocks();
        EXPECT_EQ(Fetch(sql, 10, 1), anew[0]);
        EXPECT_EQ(Runs() - validations, 1);
        zk_trace_orders(1);
        for (int block = 2; block <= 101; ++block)
            EXPECT_EQ(Fetch(sql, 10, block), anew[static_cast<size_t>(block - 1)]) << "block " << block;
        EXPECT_EQ(zk_trace_count(), 0) << "no order for the later blocks";
        zk_trace_orders(0);
        EXPECT_EQ(Runs() - validations, 1);
        EXPECT_EQ(ZSQLKeptBlocks() - kept, 100);
    }
}

// A text that names the statement's moment anywhere, in any case, is found; one that does not, is not.
TEST(KeptText, NamesCurrentMoment) {
    const struct {
        const char* text;
        bool names;
    } cases[] = {
        {"SELECT CURRENT_DATE FROM K", true},
        {"select current_timestamp", true},
        {"CURRENT_", true},
        {"SELECT ID FROM K WHERE NAME = 'xCurrent_'", true},
        {"A_B_CURRENT_X", true},
        {"_CURRENT_", true},
        {"SELECT ID, NAME FROM K WHERE ID = 3", false},
        {"SELECT CURRENT FROM K", false},
        {"URRENT_", false},
        {"CURRENT-", false},
        {"_", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZSQLNamesCurrentMoment(c.text), c.names) << c.text;
}

TEST_F(KeptTest, AChangeByAnotherSessionEndsWhatIsKept) {
    const std::string sql = "SELECT ID, NAME FROM K ORDER BY ID";
    EXPECT_EQ(FirstRow(Fetch(sql, 10, 1)), (std::vector<std::string>{"1", "n37"}));
    EXPECT_EQ(FirstRow(Fetch(sql, 10, 2)), (std::vector<std::string>{"11", "n3"}));

    // Another session changes a table the statement does not read: the blocks go on from what is kept.
    OnAnotherSession("INSERT INTO OTHER VALUES (1)");
    int64_t kept = ZSQLKeptBlocks();
    int64_t validations = Runs();
    EXPECT_EQ(FirstRow(Fetch(sql, 10, 3)), (std::vector<std::string>{"21", "n70"}));
    EXPECT_EQ(ZSQLKeptBlocks() - kept, 1);
    EXPECT_EQ(Runs() - validations, 0);

    // Another session changes a row of the block to come: the statement runs again and shows it.
    OnAnotherSession("UPDATE K SET NAME = 'changed' WHERE ID = 31");
    kept = ZSQLKeptBlocks();
    EXPECT_EQ(FirstRow(Fetch(sql, 10, 4)), (std::vector<std::string>{"31", "changed"}));
    EXPECT_EQ(ZSQLKeptBlocks() - kept, 0);
    EXPECT_EQ(Runs() - validations, 1);
    // ... and keeps that run for the blocks after it.
    EXPECT_EQ(FirstRow(Fetch(sql, 10, 5)), (std::vector<std::string>{"41", "n2"}));
    EXPECT_EQ(ZSQLKeptBlocks() - kept, 1);

    // A table dropped and made again under the same name by another session: its new rows are read.
    OnAnotherSession("DROP TABLE K");
    OnAnotherSession("CREATE TABLE K (ID INTEGER NOT NULL, NAME VARCHAR(20), GRP INTEGER)");
    EXPECT_EQ(Rows(Fetch(sql, 10, 6)).size(), 0u);
}

TEST_F(KeptTest, ANewStatementOrAnotherSessionStartsAgain) {
    const std::string sql = "SELECT ID FROM K ORDER BY ID";
    Fetch(sql, 10, 1);
    // A statement in between ends what is kept.
    int64_t validations = Runs();
    Fetch("SELECT GRP FROM G", 10, 1);
    EXPECT_EQ(FirstRow(Fetch(sql, 10, 2)), (std::vector<std::string>{"11"}));
    EXPECT_EQ(Runs() - validations, 2);
    // A setting changed between two blocks of the statement.
    ASSERT_EQ(UpdateRCS("SQL_SELECTTEXT", "0") & 1, 1);
    validations = Runs();
    EXPECT_EQ(FirstRow(Fetch(sql, 10, 3)), (std::vector<std::string>{"21"}));
    EXPECT_EQ(Runs() - validations, 1);

    // Another session asking for a later block of the same text runs it: what one session keeps is its own.
    std::thread([&] {
        filtertest::Session session;
        ASSERT_TRUE(session.ok) << zk_last_error();
        const int64_t before = Runs();
        EXPECT_EQ(FirstRow(Fetch(sql, 10, 4)), (std::vector<std::string>{"31"}));
        EXPECT_EQ(Runs() - before, 1);
    }).join();
    validations = Runs();
    EXPECT_EQ(FirstRow(Fetch(sql, 10, 4)), (std::vector<std::string>{"31"}));
    EXPECT_EQ(Runs() - validations, 0);
}

TEST_F(KeptTest, ATablesFieldsAreReadOncePerSessionUntilADefinitionChanges) {
    const auto point = [](int id) {
        return Rows(Fetch("SELECT ID, NAME FROM K WHERE ID = " + std::to_string(id), 0, 1));
    };
    EXPECT_EQ(point(5), (std::vector<std::vector<std::string>>{{"5", "n84"}}));
    int64_t loads = ZARNFieldInfoList::KernelLoads();
    for (int id = 6; id <= 10; ++id)
        EXPECT_EQ(point(id).size(), 1u);
    EXPECT_EQ(ZARNFieldInfoList::KernelLoads() - loads, 0);

    // Another session's definition elsewhere: read again, the same answer.
    OnAnotherSession("CREATE TABLE NEWT (A INTEGER)");
    EXPECT_EQ(point(5), (std::vector<std::vector<std::string>>{{"5", "n84"}}));
    EXPECT_GT(ZARNFieldInfoList::KernelLoads() - loads, 0);

    // The table made anew with other fields by another session: its new fields are the ones read.
    OnAnotherSession("DROP TABLE K");
    OnAnotherSession("CREATE TABLE K (LABEL VARCHAR(5), ID INTEGER)");
    OnAnotherSession("INSERT INTO K VALUES ('x', 5)");
    const std::string reply = Fetch("SELECT * FROM K", 0, 1);
    EXPECT_EQ(Rows(reply), (std::vector<std::vector<std::string>>{{"x", "5"}})) << reply;
    EXPECT_NE(reply.find("columnName=\"LABEL\" columnType=\"VARCHAR\" maxLength=\"5\""), std::string::npos)
        << reply;

    // What one session read is its own: another session reads the table's fields itself.
    loads = ZARNFieldInfoList::KernelLoads();
    OnAnotherSession("SELECT ID FROM K");
    EXPECT_GT(ZARNFieldInfoList::KernelLoads() - loads, 0);
}

} // namespace

// The answer of sql on a session of its own: validated anew, whatever this session keeps.
std::string FetchOnAnotherSession(const std::string& sql) {
    std::string reply;
    std::thread([&] {
        filtertest::Session session;
        ASSERT_TRUE(session.ok) << zk_last_error();
        reply = Fetch(sql, 0, 1);
    }).join();
    return reply;
}

TEST_F(KeptTest, TextsThatDifferInTheirLiteralsValuesAloneAreValidatedOnce) {
    // Each text of a group differs from the first in the values of its literals alone.
    const std::vector<std::vector<std::string>> groups = {
        {"SELECT ID, NAME FROM K WHERE ID = 5", "SELECT ID, NAME FROM K WHERE ID = 77",
         "SELECT ID, NAME FROM K WHERE ID = 1001", "SELECT ID, NAME FROM K WHERE ID = 0"},
        {"SELECT ID FROM K WHERE ID BETWEEN 3 AND 5 ORDER BY ID",
         "SELECT ID FROM K WHERE ID BETWEEN 12 AND 10 ORDER BY ID",
         "SELECT ID FROM K WHERE ID BETWEEN 998 AND 1003 ORDER BY ID"},
        {"SELECT ID FROM K WHERE NAME = #'n3' OR GRP = 4 ORDER BY ID",
         "SELECT ID FROM K WHERE NAME = #'n%' OR GRP = 8 ORDER BY ID",
         "SELECT ID FROM K WHERE NAME = #'it''s' OR GRP = 0 ORDER BY ID"},
        {"SELECT ID FROM K WHERE ID = -5 OR ID > 995 ORDER BY ID",
         "SELECT ID FROM K WHERE ID = -7 OR ID > 990 ORDER BY ID",
         "SELECT ID FROM K WHERE ID = -0 OR ID > 999 ORDER BY ID"},
        {"SELECT ID FROM K WHERE NOT (GRP >= 2) AND ID < 40 ORDER BY ID DESC",
         "SELECT ID FROM K WHERE NOT (GRP >= 7) AND ID < 20 ORDER BY ID DESC"},
        {"SELECT ID FROM K WHERE NAME = 'n5' AND GRP IS NOT NULL",
         "SELECT ID FROM K WHERE NAME = 'n50' AND GRP IS NOT NULL",
         "SELECT ID FROM K WHERE NAME = '' AND GRP IS NOT NULL"},
        {"SELECT ID FROM K WHERE ID < 12.5 ORDER BY ID", "SELECT ID FROM K WHERE ID < 3.25 ORDER BY ID"},
        {"SELECT COUNT(*) FROM K WHERE GRP = 3", "SELECT COUNT(*) FROM K WHERE GRP = 5"},
        // A LIKE pattern: read when the condition is translated, never by validation.
        {"SELECT ID FROM K WHERE NAME LIKE 'n1%' AND ID < 200 ORDER BY ID",
         "SELECT ID FROM K WHERE NAME LIKE '%5' AND ID < 300 ORDER BY ID",
         "SELECT ID FROM K WHERE NAME LIKE 'n_' AND ID < 100 ORDER BY ID",
         "SELECT ID FROM K WHERE NAME LIKE '' AND ID < 100 ORDER BY ID"},
        {"SELECT ID, NAME FROM K WHERE NAME LIKE #'n1%' ORDER BY ID",
         "SELECT ID, NAME FROM K WHERE NAME LIKE #'%5' ORDER BY ID"},
        {"SELECT ID FROM K WHERE NAME NOT LIKE 'n%1' AND GRP = 2 ORDER BY ID",
         "SELECT ID FROM K WHERE NAME NOT LIKE '%' AND GRP = 3 ORDER BY ID"},
        // A list of values (the engine has no IN list: OR over equalities), its length part of the shape.
        {"SELECT ID FROM K WHERE ID = 3 OR ID = 5 OR ID = 7 ORDER BY ID",
         "SELECT ID FROM K WHERE ID = 999 OR ID = 1 OR ID = 2000 ORDER BY ID"},
        // Joins: their tables compared by columns, the values in WHERE.
        {"SELECT K.ID, G.LABEL FROM K, G WHERE K.GRP = G.GRP AND K.ID < 20 ORDER BY K.ID",
         "SELECT K.ID, G.LABEL FROM K, G WHERE K.GRP = G.GRP AND K.ID < 40 ORDER BY K.ID",
         "SELECT K.ID, G.LABEL FROM K, G WHERE K.GRP = G.GRP AND K.ID < 1 ORDER BY K.ID"},
        {"SELECT K.ID, G.LABEL FROM K INNER JOIN G ON K.GRP = G.GRP WHERE G.LABEL = 'g3' AND K.ID > 950 "
         "ORDER BY K.ID",
         "SELECT K.ID, G.LABEL FROM K INNER JOIN G ON K.GRP = G.GRP WHERE G.LABEL = 'g5' AND K.ID > 990 "
         "ORDER BY K.ID",
         "SELECT K.ID, G.LABEL FROM K INNER JOIN G ON K.GRP = G.GRP WHERE G.LABEL = 'none' AND K.ID > 0 "
         "ORDER BY K.ID"},
        {"SELECT K.ID, G.LABEL FROM K LEFT JOIN G ON K.GRP = G.GRP WHERE K.ID BETWEEN 5 AND 12 ORDER BY K.ID",
         "SELECT K.ID, G.LABEL FROM K LEFT JOIN G ON K.GRP = G.GRP WHERE K.ID BETWEEN 990 AND 1000 ORDER BY "
         "K.ID"},
        {"SELECT K.ID, G.LABEL FROM K INNER JOIN G USING (GRP) WHERE K.ID < 15 ORDER BY K.ID",
         "SELECT K.ID, G.LABEL FROM K INNER JOIN G USING (GRP) WHERE K.ID < 25 ORDER BY K.ID"},
        {"SELECT ID, LABEL FROM K NATURAL JOIN G WHERE ID > 990 OR LABEL = 'g0' ORDER BY ID",
         "SELECT ID, LABEL FROM K NATURAL JOIN G WHERE ID > 980 OR LABEL = 'g9' ORDER BY ID"},
        {"SELECT A.ID, B.ID FROM K A, K B WHERE A.ID = B.GRP AND A.NAME LIKE 'n3%' AND B.ID < 30 ORDER BY "
         "A.ID, B.ID",
         "SELECT A.ID, B.ID FROM K A, K B WHERE A.ID = B.GRP AND A.NAME LIKE 'n5%' AND B.ID < 60 ORDER BY "
         "A.ID, B.ID"},
    };
    for (const auto& group : groups) {
        SCOPED_TRACE(group[0]);
        const int64_t validations = ZSQLSelectValidations();
        const int64_t reused = ZSQLReusedValidations();
        for (size_t round = 0; round < 2; ++round)
            for (const std::string& sql : group)
                EXPECT_EQ(Fetch(sql, 0, 1), FetchOnAnotherSession(sql)) << sql;
        // The other sessions validated each text; this one the first text alone.
        EXPECT_EQ(ZSQLSelectValidations() - validations, static_cast<int64_t>(1 + 2 * group.size()));
        EXPECT_EQ(ZSQLReusedValidations() - reused, static_cast<int64_t>(2 * group.size() - 1));
    }
}

TEST_F(KeptTest, ATextThatDiffersInMoreThanItsValuesIsValidatedAnew) {
    const auto validated = [](const std::string& sql) {
        const int64_t before = ZSQLSelectValidations();
        EXPECT_EQ(Fetch(sql, 0, 1), FetchOnAnotherSession(sql)) << sql;
        return ZSQLSelectValidations() - before - 1; // the other session's validation not counted
    };
    const std::string point = "SELECT ID, NAME FROM K WHERE ID = 5";
    EXPECT_EQ(validated(point), 1);
    EXPECT_EQ(validated("SELECT ID, NAME FROM K WHERE ID = 6"), 0);
    // A literal of another kind, another blank, another name, another table: each is a shape of its own.
    for (const char* other :
         {"SELECT ID, NAME FROM K WHERE ID = '7'", "SELECT ID, NAME FROM K WHERE ID = 7.0",
          "SELECT ID, NAME FROM K WHERE ID = #'7'", "SELECT ID, NAME FROM K WHERE  ID = 7",
          "SELECT ID, NAME FROM K WHERE GRP = 7", "SELECT ID, NAME FROM K WHERE ID = - 7",
          "SELECT GRP, LABEL FROM G WHERE GRP = 5"})
        EXPECT_EQ(validated(other), 1) << other;
    EXPECT_EQ(validated("SELECT ID, NAME FROM K WHERE ID = 8"), 0);
    EXPECT_EQ(validated("SELECT ID, NAME FROM K WHERE ID = 3"), 0);

    // A definition changed by another session, even of another table: validated anew, then kept again.
    OnAnotherSession("CREATE TABLE NEWER (A INTEGER)");
    EXPECT_EQ(validated("SELECT ID, NAME FROM K WHERE ID = 9"), 1);
    EXPECT_EQ(validated("SELECT ID, NAME FROM K WHERE ID = 10"), 0);
    // The table dropped and made again with other columns: its new definition is read.
    OnAnotherSession("DROP TABLE K");
    OnAnotherSession("CREATE TABLE K (ID VARCHAR(10) NOT NULL, NAME INTEGER)");
    OnAnotherSession("INSERT INTO K VALUES ('11', 42)");
    EXPECT_EQ(validated("SELECT ID, NAME FROM K WHERE ID = 11"), 1);
    EXPECT_EQ(Rows(Fetch("SELECT ID, NAME FROM K WHERE ID = 11", 0, 1)),
              (std::vector<std::vector<std::string>>{{"11", "42"}}));

    // Forms whose literals are not put in anew are validated each time: a constant in the select list, a
    // value written twice, a subselect, a literal in a join's ON.
    for (const char* sql :
         {"SELECT 'x', ID FROM K WHERE ID = 11", "SELECT ID FROM K WHERE ID BETWEEN 11 AND 11",
          "SELECT ID FROM K WHERE NAME IN (SELECT GRP FROM G WHERE GRP = 1)",
          "SELECT K.ID FROM K LEFT JOIN G ON K.GRP = G.GRP AND G.LABEL = 'g1' WHERE K.ID < 5"}) {
        EXPECT_EQ(validated(sql), 1) << sql;
        EXPECT_EQ(validated(sql), 1) << sql;
    }
}

// What a run of texts answers, each text in turn, and the rows of T after them.
struct ChangeRun {
    std::vector<std::string> replies;
    std::vector<std::vector<std::string>> rows;
    int64_t reused = 0;
};

TEST_F(KeptTest, AKeptSelectsHeadIsWrittenOnceUntilItsStatementIsValidatedAnew) {
    const auto point = [](int id) { return "SELECT ID, NAME FROM K WHERE ID = " + std::to_string(id); };
    // Written from what the first run kept, each head is the head a new run writes, its row count too.
    int64_t heads = ZSQLKeptHeadsWritten();
    for (int id : {1, 2, 1001, 3})
        EXPECT_EQ(Fetch(point(id), 0, 1), FetchOnAnotherSession(point(id))) << id;
    EXPECT_EQ(ZSQLKeptHeadsWritten() - heads, 3);

    // The table made anew with other columns by another session: the statement is validated anew, and so
    // its head is described and written anew, of the new columns.
    OnAnotherSession("DROP TABLE K");
    OnAnotherSession("CREATE TABLE K (ID INTEGER NOT NULL, NAME VARCHAR(5) NOT NULL, GRP INTEGER)");
    OnAnotherSession("INSERT INTO K VALUES (5, 'x', 1)");
    heads = ZSQLKeptHeadsWritten();
    const std::string reply = Fetch(point(5), 0, 1);
    EXPECT_EQ(reply, FetchOnAnotherSession(point(5)));
    EXPECT_NE(reply.find("columnName=\"NAME\" columnType=\"VARCHAR\" maxLength=\"5\" isNullable=\"false\""),
              std::string::npos)
        << reply;
    EXPECT_EQ(ZSQLKeptHeadsWritten() - heads, 0);
    EXPECT_EQ(Fetch(point(5), 0, 1), reply);
    EXPECT_EQ(ZSQLKeptHeadsWritten() - heads, 1);

    // Not kept: a select item that is no column (a function), and a head whose text is not plain ASCII
    // (a label of other characters reads differently in another character set of the session).
    const std::vector<std::vector<std::string>> anew = {
        {"SELECT COUNT(*) FROM K WHERE GRP = 1", "SELECT COUNT(*) FROM K WHERE GRP = 2"},
        {"SELECT ID AS \"N\xC3\x84ME\" FROM K WHERE ID = 5",
         "SELECT ID AS \"N\xC3\x84ME\" FROM K WHERE ID = 6"},
    };
    for (const auto& texts : anew) {
        heads = ZSQLKeptHeadsWritten();
        for (size_t round = 0; round < 2; ++round)
            for (const std::string& sql : texts)
                EXPECT_EQ(Fetch(sql, 0, 1), FetchOnAnotherSession(sql)) << sql;
        EXPECT_EQ(ZSQLKeptHeadsWritten() - heads, 0) << texts[0];
    }
}

TEST_F(KeptTest, AKeptSelectOfALargeFieldFollowsTheSettingForLargeValues) {
    Run("CREATE TABLE L (ID INTEGER NOT NULL, BODY LONG VARCHAR)");
    Run("INSERT INTO L VALUES (1, 'the first body')");
    Run("INSERT INTO L VALUES (2, 'the second body')");
    const int64_t reused = ZSQLReusedValidations();
    // Texts of one shape, the setting changed between them: each value is sent as the setting says.
    int id = 1;
    for (const char* setting : {"1", "0", "1", "0"}) {
        ASSERT_EQ(UpdateRCS("SQL_SELECTTEXT", setting) & 1, 1);
        const std::string reply = Fetch("SELECT ID, BODY FROM L WHERE ID = " + std::to_string(id), 0, 1);
        const bool inline_ = std::string(setting) == "1";
        EXPECT_EQ(reply.find(id == 1 ? "the first body" : "the second body") != std::string::npos, inline_)
            << setting << "\n"
            << reply;
        EXPECT_EQ(reply.find("fetchKey=") != std::string::npos, !inline_) << setting << "\n" << reply;
        id = 3 - id;
    }
    EXPECT_EQ(ZSQLReusedValidations() - reused, 3);
    ASSERT_EQ(UpdateRCS("SQL_SELECTTEXT", nullptr) & 1, 1);
}

// The orders a run sends the kernel, in turn.
std::vector<std::string> OrdersOf(const std::function<std::string()>& run) {
    zk_trace_orders(1);
    run();
    std::vector<std::string> orders;
    for (int i = 0; i < zk_trace_count(); ++i)
        orders.emplace_back(zk_trace_order(i));
    zk_trace_orders(0);
    return orders;
}

TEST_F(KeptTest, AKeptSelectSendsTheOrdersOfANewRunUntilItIsValidatedAnew) {
    const std::vector<std::string> texts = {
        "SELECT ID, NAME FROM K WHERE ID = 5",
        "SELECT ID, NAME FROM K WHERE ID = 7",
        "SELECT ID FROM K WHERE ID < 30 AND GRP = 2 ORDER BY NAME DESC, ID",
        "SELECT ID FROM K WHERE ID < 40 AND GRP = 3 ORDER BY NAME DESC, ID",
        "SELECT K.ID, G.LABEL FROM K INNER JOIN G ON K.GRP = G.GRP WHERE K.ID > 990 ORDER BY K.ID",
        "SELECT K.ID, G.LABEL FROM K INNER JOIN G ON K.GRP = G.GRP WHERE K.ID > 995 ORDER BY K.ID",
        "SELECT GRP, COUNT(*) FROM K WHERE ID > 500 GROUP BY GRP",
        "SELECT GRP, COUNT(*) FROM K WHERE ID > 900 GROUP BY GRP",
        "SELECT * FROM K WHERE ID = 5",
        "SELECT * FROM K WHERE ID = 6",
    };
    for (size_t round = 0; round < 2; ++round) {
        for (const std::string& sql : texts) {
            const auto kept = OrdersOf([&] { return Fetch(sql, 0, 1); });
            EXPECT_FALSE(kept.empty()) << sql;
            // The orders of a new run, on a session of its own (a thread's orders are traced).
            std::vector<std::string> anew;
            std::thread([&] {
                filtertest::Session session;
                ASSERT_TRUE(session.ok) << zk_last_error();
                anew = OrdersOf([&] { return Fetch(sql, 0, 1); });
            }).join();
            EXPECT_EQ(kept, anew) << sql;
        }
        // The table made anew with other fields: the fields of the order are the new ones.
        OnAnotherSession("DROP TABLE K");
        OnAnotherSession("CREATE TABLE K (GRP INTEGER, NAME VARCHAR(8), ID INTEGER NOT NULL, MORE INTEGER)");
    }
    const auto orders = OrdersOf([] { return Fetch("SELECT * FROM K WHERE ID = 7", 0, 1); });
    EXPECT_TRUE(std::any_of(orders.begin(), orders.end(), [](const std::string& order) {
        return order.find(".MORE") != std::string::npos;
    })) << ::testing::PrintToString(orders);
}

TEST_F(KeptTest, ChangesOfOneShapeAreValidatedOnceAndAnswerAsANewValidation) {
    // Each group's texts differ in the values of their literals alone; refused marks the texts whose new
    // values must be refused (by the checks of validation that read values, or by execution's).
    struct Text {
        std::string sql;
        bool refused;
    };
    const std::vector<std::vector<Text>> groups = {
        {{"INSERT INTO T VALUES (1, 'ab', 12.5, '2020-01-31', '10:30:00')", false},
         {"INSERT INTO T VALUES (2, 'toolong', 1.5, '2020-02-01', '11:00:00')", true},
         {"INSERT INTO T VALUES (3, 'c', 2.25, '2023-02-29', '11:00:00')", true},
         {"INSERT INTO T VALUES (4, 'd''e', 3.0, '1999-12-31', '25:61:00')", true},
         {"INSERT INTO T VALUES (5, 'ok', 4.5, '2021-06-01', '09:15:00')", false},
         {"INSERT INTO T VALUES (6, '', 1.5E3, '49-06-15', '00:00:00')", false},
         {"INSERT INTO T VALUES (7, 'x', 0.5, 'no date', '12:00:00')", true},
         {"INSERT INTO T VALUES (7, 'y', 0.5, '0001-01-01', '23:59:59')", false}},
        // Values of one kind for every column: a quoted number for the INTEGER and NUMERIC columns.
        {{"INSERT INTO T (ID, NAME, AMT) VALUES (#'8', #'a', #'8')", false},
         {"INSERT INTO T (ID, NAME, AMT) VALUES (#'9x', #'b', #'1')", true},
         {"INSERT INTO T (ID, NAME, AMT) VALUES (#'99999999999', #'c', #'1')", true},
         {"INSERT INTO T (ID, NAME, AMT) VALUES (#' 10 ', #'d', #'2.5')", false},
         {"INSERT INTO T (ID, NAME, AMT) VALUES (#'11', #'e', #'two')", true},
         {"INSERT INTO T (ID, NAME, AMT) VALUES (#'', #'f', #'1')", true},
         {"INSERT INTO T (ID, NAME, AMT) VALUES (#'12', #'g', #'-1.25')", false}},
        // A sign written before the values, a NULL among them.
        {{"INSERT INTO T (ID, NAME, AMT) VALUES (-1, NULL, -1.5)", false},
         {"INSERT INTO T (ID, NAME, AMT) VALUES (-2147483647, NULL, -0.25)", false},
         {"INSERT INTO T (ID, NAME, AMT) VALUES (-0, NULL, -2.0)", false}},
        {{"UPDATE T SET NAME = 'zz', AMT = 1 WHERE ID = 1", false},
         {"UPDATE T SET NAME = 'toolong', AMT = 2 WHERE ID = 5", true},
         {"UPDATE T SET NAME = 'q', AMT = 3 WHERE ID = 12345", false},
         {"UPDATE T SET NAME = '', AMT = 4 WHERE ID = 5", false},
         {"UPDATE T SET NAME = 'w', AMT = 5 WHERE ID = 6", false}},
        {{"UPDATE T SET BORN = '2024-02-29', AT = '08:00' WHERE ID >= 5 AND ID < 7", false},
         {"UPDATE T SET BORN = '2023-02-29', AT = '08:00' WHERE ID >= 1 AND ID < 7", true},
         {"UPDATE T SET BORN = '24-01-01', AT = '09:00' WHERE ID >= 1 AND ID < 2", false},
         {"UPDATE T SET BORN = '2024-01-01', AT = '99:00' WHERE ID >= 1 AND ID < 20", true}},
        {{"UPDATE T SET ID = #'20' WHERE NAME = #'zz' OR AMT IS NULL", false},
         {"UPDATE T SET ID = #'abc' WHERE NAME = #'w' OR AMT IS NULL", true},
         {"UPDATE T SET ID = #'99999999999' WHERE NAME = #'w' OR AMT IS NULL", true},
         {"UPDATE T SET ID = #'21' WHERE NAME = #'w' OR AMT IS NULL", false}},
        {{"UPDATE T SET AMT = 7.5 WHERE NAME LIKE 'o%'", false},
         {"UPDATE T SET AMT = 8.5 WHERE NAME LIKE '%z'", false},
         {"UPDATE T SET AMT = 9.5 WHERE NAME LIKE ''", false}},
        {{"DELETE FROM T WHERE ID = 12345 OR NAME = 'none'", false},
         {"DELETE FROM T WHERE ID = 20 OR NAME = 'none'", false},
         {"DELETE FROM T WHERE ID = 8 OR NAME = 'ok'", false}},
        {{"DELETE FROM T WHERE ID BETWEEN -1 AND -1", false},
         {"DELETE FROM T WHERE ID BETWEEN -3 AND -0", false}},
    };
    const std::string create = "CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(5), AMT NUMERIC(8,2), BORN "
                               "DATE, AT TIME)";
    // keep: every text on this session, which keeps what it validated; else each on a session of its own.
    auto run = [&](bool keep) {
        OnAnotherSession(create);
        ChangeRun seen;
        const int64_t reused = ZSQLReusedValidations();
        for (const auto& group : groups) {
            for (const Text& text : group) {
                SCOPED_TRACE(text.sql);
                seen.replies.push_back(keep ? Fetch(text.sql, 0, 1) : FetchOnAnotherSession(text.sql));
                EXPECT_EQ(!ParseFault(seen.replies.back()).text.empty(), text.refused) << seen.replies.back();
            }
        }
        seen.reused = ZSQLReusedValidations() - reused;
        seen.rows = Rows(FetchOnAnotherSession("SELECT ID, NAME, AMT, BORN, AT FROM T ORDER BY ID, NAME"));
        OnAnotherSession("DROP TABLE T");
        return seen;
    };
    const ChangeRun kept = run(true);
    const ChangeRun anew = run(false);
    EXPECT_EQ(kept.replies, anew.replies);
    EXPECT_EQ(kept.rows, anew.rows);
    EXPECT_FALSE(kept.rows.empty());
    // Each group validated its first text alone; a session of its own validates each text.
    int64_t later = 0;
    for (const auto& group : groups)
        later += static_cast<int64_t>(group.size()) - 1;
    EXPECT_EQ(kept.reused, later);
    EXPECT_EQ(anew.reused, 0);
}

TEST_F(KeptTest, AKeptChangeIsValidatedAnewWhenADefinitionChanged) {
    OnAnotherSession("CREATE TABLE D (A INTEGER, B VARCHAR(3))");
    const int64_t reused = ZSQLReusedValidations();
    EXPECT_EQ(Fetch("INSERT INTO D VALUES (1, 'x')", 0, 1), RowCountDocument("INSERT", "D", 1));
    EXPECT_EQ(Fetch("INSERT INTO D VALUES (2, 'y')", 0, 1), RowCountDocument("INSERT", "D", 1));
    EXPECT_EQ(ZSQLReusedValidations() - reused, 1);
    // The table made again with its columns' types swapped: the values no longer fit, as a new validation
    // of the text finds.
    OnAnotherSession("DROP TABLE D");
    OnAnotherSession("CREATE TABLE D (A VARCHAR(3), B INTEGER)");
    const std::string text = "INSERT INTO D VALUES (3, 'z')";
    const std::string reply = Fetch(text, 0, 1);
    EXPECT_EQ(ZSQLReusedValidations() - reused, 1);
    EXPECT_FALSE(ParseFault(reply).text.empty()) << reply;
    EXPECT_EQ(reply, FetchOnAnotherSession(text));
    EXPECT_EQ(Rows(FetchOnAnotherSession("SELECT A, B FROM D")), (std::vector<std::vector<std::string>>{}));
}
