// INSERT, UPDATE and DELETE against the in-memory kernel: the row-count replies byte for byte, the records
// the kernel holds afterwards (read back through the kernel), the validation and execution faults, part
// records, INSERT IGNORE, SERIAL and DEFAULT columns, and no kernel handle left after any statement.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dml_support.h"

using namespace dmltest;

namespace {

const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

class ChangeTest : public KernelTest {
protected:
    std::vector<const char*> Fixtures() const override {
        return {"t1.fixture", "p1.fixture", "books.fixture"};
    }
};

int RecordCount(const char* table) {
    char text[ZDB_BASE_BUFFER] = {};
    int32_t number = -1;
    ZdbBaseInfo(table, ZDB_INFO_EXISTS, text, &number);
    return number;
}

TEST_F(ChangeTest, InsertWithAndWithoutAColumnList) {
    int status = 0;
    std::string message = "x";
    EXPECT_EQ(Sql("INSERT INTO T1 VALUES (9, 'Cy', 'Plain notes', NULL)", &status, &message),
              RowCountDocument("INSERT", "T1", 1));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message, "");
    EXPECT_EQ(Items("T1", 14, 1), Values{"9"});
    EXPECT_EQ(Items("T1", 14, 2), Values{"Cy"});
    EXPECT_EQ(Items("T1", 14, 3), Values{"Plain notes"});
    EXPECT_EQ(Items("T1", 14, 4), Values{});

    // The table name of the reply is the name as written.
    EXPECT_EQ(Sql("INSERT INTO t1 (NAME, id) VALUES ('Di', 10)", &status),
              RowCountDocument("INSERT", "t1", 1));
    EXPECT_EQ(Items("T1", 15, 1), Values{"10"});
    EXPECT_EQ(Items("T1", 15, 2), Values{"Di"});
    EXPECT_EQ(Items("T1", 15, 3), Values{});
    EXPECT_EQ(RecordCount("T1"), 4);

    // A character constant for a DATE column is stored as a date.
    EXPECT_EQ(Sql("INSERT INTO AUTHORS VALUES (6, 'Fo', '1926-03-24')"),
              RowCountDocument("INSERT", "AUTHORS", 1));
    EXPECT_EQ(Items("AUTHORS", 6, 3), Values{"1926-03-24"});
}

TEST_F(ChangeTest, InsertFaults) {
    ASSERT_EQ(Sql("CREATE TABLE NUM (A NUMERIC, B INTEGER, C TIME)"),
              SuccessDocument("The table \"NUM\" was successfully created."));
    struct Case {
        std::string sql;
        std::string text;
    };
    const Case cases[] = {
        {"INSERT INTO NOPE VALUES (1)", "Table \"NOPE\" does not exist."},
        {"INSERT INTO T1 VALUES (1, 'x')",
         "Specified number of values (2) does not match the number of columns in the table (4)."},
        {"INSERT INTO T1 (ID, NOPE) VALUES (1, 'x')", "Column \"NOPE\" does not exist or is not writable."},
        // A quoted number is a number (EveryPathIntoAColumnKeepsTheSameRules); a quoted text that is none
        // is refused.
        {"INSERT INTO T1 (ID) VALUES ('7x')", "Value for column #1 \"ID\" must be an integer constant."},
        {"INSERT INTO NUM (C, B) VALUES (10:00, 5.0)",
         "Value for column #2 \"B\" must be an integer constant."},
        {"INSERT INTO NUM VALUES ('12 a', 5, 10:00)",
         "Value for column #1 \"A\" must be a numeric constant."},
        {"INSERT INTO NUM VALUES (12, 5, '1999-01-01')", ""},
        {"INSERT INTO T1 (NAME) VALUES (5)", "Value for column #1 \"NAME\" must be a string constant."},
        {"INSERT INTO T1 (ID, NOTES) VALUES (1, 2)",
         "Value for column #2 \"NOTES\" must be a string constant."},
        {"INSERT INTO T1 (ID, PHOTO) VALUES (1, 'abc')",
         "Data type LONG VARBINARY cannot be used with INSERT."},
        {"INSERT INTO AUTHORS VALUES (7, 'Go', 10:00)",
         "Value for column #3 \"BORN\" must be a date constant."},
        {"INSERT INTO P1 (ID, CHAPTER) VALUES (3, 'x')",
         "Column 2 \"CHAPTER\" cannot be modified since it is located in a ZARN part record."},
        {"INSERT INTO P1 (ID, CHAPTER) VALUES (3, NULL)",
         "Column 2 \"CHAPTER\" cannot be modified since it is located in a ZARN part record."},
    };
    for (const Case& c : cases) {
        int status = -1;
        std::string reply = Sql(c.sql, &status);
        if (c.text.empty()) {
            // A TIME column given a character constant gets a time value, which the kernel checks.
            FaultParts fault = ParseFault(reply);
            EXPECT_EQ(fault.source, "SQLFilter::ExecuteInsert") << c.sql;
            EXPECT_EQ(fault.code, std::to_string(ZDB_E_TIME)) << c.sql;
            continue;
        }
        EXPECT_EQ(reply, FaultDocument(0, "SQLFilter::ValidateInsert", "validation", c.text)) << c.sql;
        EXPECT_EQ(status, 0) << c.sql;
    }
    EXPECT_EQ(RecordCount("T1"), 2);
    EXPECT_EQ(RecordCount("NUM"), 0);
    EXPECT_EQ(RecordCount("P1"), 2);
}

TEST_F(ChangeTest, InsertIgnoreSerialAndDefault) {
    // P1's key ID is unique: a second record 1 is refused by the kernel.
    int status = 0;
    std::string message;
    FaultParts fault = ParseFault(Sql("INSERT INTO P1 (ID, TITLE) VALUES (1, 'again')", &status));
    EXPECT_EQ(fault.source, "SQLFilter::ExecuteInsert");
    EXPECT_EQ(fault.context, "execution");
    EXPECT_EQ(fault.code, std::to_string(ZDB_E_UNIQUE));
    EXPECT_EQ(status, ZDB_E_UNIQUE);
    EXPECT_EQ(Sql("INSERT IGNORE INTO P1 (ID, TITLE) VALUES (1, 'again')", &status, &message),
              RowCountDocument("INSERT", "P1", 0));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message, "");
    EXPECT_EQ(RecordCount("P1"), 2);

    ASSERT_EQ(Sql("CREATE TABLE S (K VARCHAR PRIMARY KEY, N SERIAL, D VARCHAR DEFAULT 'dflt')"),
              SuccessDocument("The table \"S\" was successfully created."));
    EXPECT_EQ(Sql("INSERT INTO S (K) VALUES ('a')"), RowCountDocument("INSERT", "S", 1));
    EXPECT_EQ(Sql("INSERT INTO S (K, D) VALUES ('b', 'given')"), RowCountDocument("INSERT", "S", 1));
    EXPECT_EQ(Items("S", 1, 2), Values{"1"});
    EXPECT_EQ(Items("S", 1, 3), Values{"dflt"});
    EXPECT_EQ(Items("S", 2, 2), Values{"2"});
    EXPECT_EQ(Items("S", 2, 3), Values{"given"});
    // NOT NULL of a primary key: the kernel refuses a record without it.
    fault = ParseFault(Sql("INSERT INTO S (D) VALUES ('x')", &status));
    EXPECT_EQ(fault.code, std::to_string(ZDB_E_MANDATORY));
}

TEST_F(ChangeTest, UpdateHeadFields) {
    int status = 0;
    std::string message = "x";
    EXPECT_EQ(Sql("UPDATE T1 SET NAME = 'Zed', NOTES = 'New notes' WHERE ID = 7", &status, &message),
              RowCountDocument("UPDATE", "T1", 1));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message, "");
    EXPECT_EQ(Items("T1", 12, 2), Values{"Zed"});
    EXPECT_EQ(Items("T1", 12, 3), Values{"New notes"});
    EXPECT_EQ(Items("T1", 13, 2), Values{});

    EXPECT_EQ(Sql("UPDATE T1 SET NAME = 'All'"), RowCountDocument("UPDATE", "T1", 2));
    EXPECT_EQ(Items("T1", 12, 2), Values{"All"});
    EXPECT_EQ(Items("T1", 13, 2), Values{"All"});

    // SET to NULL deletes the item.
    EXPECT_EQ(Sql("UPDATE T1 SET NAME = NULL WHERE ID = 8"), RowCountDocument("UPDATE", "T1", 1));
    EXPECT_EQ(Items("T1", 13, 2), Values{});
    EXPECT_EQ(Items("T1", 12, 2), Values{"All"});

    // A search that finds nothing changes nothing.
    EXPECT_EQ(Sql("UPDATE T1 SET NAME = 'None' WHERE ID = 99"), RowCountDocument("UPDATE", "T1", 0));
    EXPECT_EQ(Items("T1", 12, 2), Values{"All"});
}

TEST_F(ChangeTest, DoubledQuoteInAStringIsOneQuote) {
    // What a client writes for a value holding quotes: each doubled inside the literal.
    EXPECT_EQ(Sql("INSERT INTO T1 (ID, NAME, NOTES) VALUES (9, 'O''Brien', '''quoted'' it\\''s')"),
              RowCountDocument("INSERT", "T1", 1));
    EXPECT_EQ(Items("T1", 14, 2), Values{"O'Brien"});
    EXPECT_EQ(Items("T1", 14, 3), Values{"'quoted' it\\'s"});

    // The same literal finds the record again.
    EXPECT_EQ(Sql("UPDATE T1 SET NOTES = 'It''s him' WHERE NAME = 'O''Brien'"),
              RowCountDocument("UPDATE", "T1", 1));
    EXPECT_EQ(Items("T1", 14, 3), Values{"It's him"});
}

TEST_F(ChangeTest, UpdateOfPartFieldsChangesOnlyTheHitParts) {
    EXPECT_EQ(Sql("UPDATE P1 SET CHAPTER = 'Centre' WHERE CHAPTER = 'Middle'"),
              RowCountDocument("UPDATE", "P1", 1));
    EXPECT_EQ(Items("P1", 1, 3, 1), Values{"Beginning"});
    EXPECT_EQ(Items("P1", 1, 3, 2), Values{"Centre"});
    EXPECT_EQ(Items("P1", 1, 3, 3), Values{"End"});

    // Head and part fields together: the head once, the hit part only.
    EXPECT_EQ(Sql("UPDATE P1 SET TITLE = 'Renamed', CHAPTER = 'Finale' WHERE CHAPTER = 'End'"),
              RowCountDocument("UPDATE", "P1", 1));
    EXPECT_EQ(Items("P1", 1, 2), Values{"Renamed"});
    EXPECT_EQ(Items("P1", 1, 3, 2), Values{"Centre"});
    EXPECT_EQ(Items("P1", 1, 3, 3), Values{"Finale"});

    // A hit in the head: every part changes.
    EXPECT_EQ(Sql("UPDATE P1 SET CHAPTER = 'Same' WHERE ID = 1"), RowCountDocument("UPDATE", "P1", 1));
    for (int part = 1; part <= 3; part++)
        EXPECT_EQ(Items("P1", 1, 3, part), Values{"Same"}) << part;

    // A record without parts gets its first part.
    EXPECT_EQ(Sql("UPDATE P1 SET CHAPTER = 'Only' WHERE ID = 2"), RowCountDocument("UPDATE", "P1", 1));
    EXPECT_EQ(Items("P1", 2, 3, 1), Values{"Only"});
}

TEST_F(ChangeTest, UpdateFaults) {
    int status = 0;
    EXPECT_EQ(Sql("UPDATE T1 SET NOPE = 1 WHERE ID = 7", &status),
              FaultDocument(0, "SQLFilter::ExecuteUpdate", "execution",
                            "Column \"NOPE\" does not exist or is not writable."));
    EXPECT_EQ(status, 0);

    for (const char* sql : {"UPDATE NOPE SET A = 1", "DELETE FROM NOPE"}) {
        FaultParts fault = ParseFault(Sql(sql, &status));
        EXPECT_EQ(fault.source, ".\\src\\ZSQLValidation") << sql;
        EXPECT_EQ(fault.context, "Validation") << sql;
        EXPECT_EQ(fault.code, std::to_string(status)) << sql;
        EXPECT_EQ(status % 2, 0) << sql;
        EXPECT_GT(status, 0) << sql;
    }

    // A value the kernel refuses for the field's type: the kernel's fault, nothing stored.
    FaultParts fault = ParseFault(Sql("UPDATE T1 SET ID = 'seven' WHERE ID = 7", &status));
    EXPECT_EQ(fault.source, "SQLFilter::ExecuteUpdate");
    EXPECT_EQ(fault.code, std::to_string(ZDB_E_INTEGER));
    EXPECT_EQ(Items("T1", 12, 1), Values{"7"});
}

TEST_F(ChangeTest, Delete) {
    int status = 0;
    std::string message = "x";
    EXPECT_EQ(Sql("DELETE FROM BOOKS WHERE ID BETWEEN 10 AND 19", &status, &message),
              RowCountDocument("DELETE", "BOOKS", 10));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message, "");
    EXPECT_EQ(RecordCount("BOOKS"), 55);
    EXPECT_EQ(Items("BOOKS", 9, 1), Values{"9"});
    EXPECT_EQ(Items("BOOKS", 10, 1), Values{"<none>"});
    EXPECT_EQ(Items("BOOKS", 19, 1), Values{"<none>"});
    EXPECT_EQ(Items("BOOKS", 20, 1), Values{"20"});

    EXPECT_EQ(Sql("DELETE FROM BOOKS WHERE ID BETWEEN 10 AND 19"), RowCountDocument("DELETE", "BOOKS", 0));
    EXPECT_EQ(Sql("DELETE FROM BOOKS"), RowCountDocument("DELETE", "BOOKS", 55));
    EXPECT_EQ(RecordCount("BOOKS"), 0);
    EXPECT_EQ(RecordCount("AUTHORS"), 5);
}

TEST_F(ChangeTest, OlderKernelsGetTheSameOrdersThroughTheOrderRecord) {
    ASSERT_EQ(UpdateRCS("ZDBS_VERSION", "3.3-9") & 1, 1);
    zk_trace_orders(1);
    EXPECT_EQ(Sql("UPDATE P1 SET TITLE = 'Old path' WHERE ID = 2"), RowCountDocument("UPDATE", "P1", 1));
    EXPECT_EQ(Sql("DELETE FROM BOOKS WHERE AUTHOR = 5"), RowCountDocument("DELETE", "BOOKS", 13));
    // The all-records order selects the records of a statement without a condition.
    const int p1 = RecordCount("P1");
    EXPECT_EQ(Sql("UPDATE P1 SET TITLE = 'Old path'"), RowCountDocument("UPDATE", "P1", p1));
    bool allRecords = false;
    for (int i = 0; i < zk_trace_count(); i++)
        allRecords = allRecords || std::string(zk_trace_order(i)) == "FIND R=FROM 1";
    EXPECT_TRUE(allRecords);
    zk_trace_orders(0);
    EXPECT_EQ(Items("P1", 2, 2), Values{"Old path"});
    EXPECT_EQ(RecordCount("BOOKS"), 52);
}

int32_t RunRequest(void* request) {
    return Exec(*static_cast<Request*>(request));
}

// One statement the way an extension call runs it: inside one kernel transaction.
std::string Statement(const std::string& sql, int* status) {
    Request r(sql);
    *status = zk_run_statement(RunRequest, &r);
    EXPECT_EQ(zk_live_handles(), 0) << sql;
    return r.Reply();
}

// A statement that fails part way changes nothing: the rows it changed before the failure are as they were.
TEST_F(ChangeTest, AFailedStatementChangesNothing) {
    for (const char* sql : {"CREATE TABLE PAR (ID VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER)",
                            "CREATE TABLE CHI (ID INTEGER NOT NULL, P VARCHAR(8) REFERENCES PAR (ID))",
                            "CREATE TABLE SRC (ID INTEGER, P VARCHAR(8))", "INSERT INTO PAR VALUES ('1', 10)",
                            "INSERT INTO PAR VALUES ('2', 20)", "INSERT INTO CHI VALUES (1, '2')",
                            "INSERT INTO SRC VALUES (4, '98')", "INSERT INTO SRC VALUES (5, '1')",
                            "INSERT INTO SRC VALUES (6, '99')"}) {
        int status = 0;
        Statement(sql, &status);
        ASSERT_EQ(status, 1) << sql;
    }
    const auto tables = [] { return dmltest::Run("SELECT * FROM PAR") + dmltest::Run("SELECT * FROM CHI"); };
    const std::string before = tables();
    struct Case {
        const char* sql;
        int code; // the kernel's refusal after the first row was changed
    };
    const Case cases[] = {
        {"DELETE FROM PAR", ZDB_E_REFERENCED},
        // The referenced field is PAR's key: the second row cannot take the value the first one took.
        {"UPDATE PAR SET ID = '7'", ZDB_E_UNIQUE},
        {"UPDATE PAR SET N = 5, ID = '8'", ZDB_E_UNIQUE},
        {"INSERT INTO CHI (ID, P) SELECT ID, P FROM SRC", ZDB_E_NO_REFERENCED},
    };
    for (const Case& c : cases) {
        int status = 0;
        FaultParts fault = ParseFault(Statement(c.sql, &status));
        EXPECT_EQ(fault.code, std::to_string(c.code)) << c.sql;
        EXPECT_EQ(status, c.code) << c.sql;
        EXPECT_EQ(tables(), before) << c.sql;
    }

    // INSERT IGNORE skips each refused row alone (the first one too); the others stay.
    int status = 0;
    EXPECT_EQ(Statement("INSERT IGNORE INTO CHI (ID, P) SELECT ID, P FROM SRC", &status),
              RowCountDocument("INSERT", "CHI", 1));
    EXPECT_EQ(status, 1);
    const std::string stored = dmltest::Run("SELECT P FROM CHI WHERE ID = 5");
    EXPECT_NE(stored.find("<P>1</P>"), std::string::npos) << stored;
    EXPECT_EQ(RecordCount("CHI"), 2);
}

// A statement's changes reach the disk in one commit. A search first brings its table's index stamp up
// to date, which commits nothing (the home keeps the stamp and the next change writes it, so that a SELECT
// never waits for a writer); nothing else commits.
TEST_F(ChangeTest, OneStatementOneCommit) {
    const auto commitsOf = [](const char* sql) {
        const int64_t commits = zk_commit_count();
        int status = 0;
        Statement(sql, &status);
        EXPECT_EQ(status % 2, 1) << sql;
        return zk_commit_count() - commits;
    };
    for (const char* sql : {"INSERT INTO T1 VALUES (9, 'Cy', 'Plain notes', NULL)",
                            "INSERT INTO T1 (ID, NAME) SELECT ID, TITLE FROM BOOKS WHERE ID < 5",
                            "UPDATE BOOKS SET TITLE = 'x' WHERE ID BETWEEN 10 AND 19",
                            "DELETE FROM BOOKS WHERE ID BETWEEN 10 AND 19", "SELECT ID FROM BOOKS"}) {
        commitsOf("SELECT ID FROM BOOKS"); // the index stamps brought up to date
        commitsOf("SELECT ID FROM T1");
        commitsOf("SELECT ID FROM AUTHORS");
        EXPECT_EQ(commitsOf(sql), sql[0] == 'S' ? 0 : 1) << sql;
    }
    commitsOf("UPDATE BOOKS SET TITLE = 'y' WHERE ID = 30");
    EXPECT_EQ(commitsOf("SELECT ID FROM BOOKS"), 0); // the stamp is kept, not committed
}

// The settings a statement reads (the engine's log level and switches, the kernel's version) come from what
// the session read when it began: no statement looks at a settings file, whether the home has one or not
// (then the system's, /etc/ZARNrcs, is asked for). A session that begins after a change reads it.
TEST(SettingsOfAStatement, AreReadWhenTheSessionBeganNotPerStatement) {
    const std::string dir = (std::filesystem::temp_directory_path() / "zarn-settings-XXXXXX").string();
    std::string made = dir;
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    ASSERT_EQ(zk_open_file_home(made.c_str(), kAdmin, kPassword) & 1, 1) << zk_last_error();
    const std::string conf = made + "/conf/zdbs.conf";
    for (bool withFile : {false, true}) {
        if (withFile) std::ofstream(conf) << "SQL_SELECTTEXT=1\nZARNSQL_LOG=0\n";
        const int64_t beforeLogin = zk_settings_file_looks();
        ASSERT_EQ(ZdbStartZarn(kAdmin, kPassword, 0, 0) & 1, 1) << zk_last_error();
        EXPECT_GT(zk_settings_file_looks(), beforeLogin) << withFile; // read when the session began
        const int64_t looks = zk_settings_file_looks();
        int status = 0;
        for (const char* sql :
             {"CREATE TABLE JOBS (ID VARCHAR(8) NOT NULL PRIMARY KEY, N INTEGER, T LONG VARCHAR)",
              "INSERT INTO JOBS (ID, N, T) VALUES ('1', 1, 'text')",
              "INSERT INTO JOBS (ID, N) VALUES ('2', 2)"}) {
            Statement(sql, &status);
            EXPECT_EQ(status % 2, 1) << sql;
        }
        for (int i = 0; i < 10; ++i) {
            Statement("UPDATE JOBS SET N = " + std::to_string(i) + " WHERE ID = '1'", &status);
            EXPECT_EQ(status % 2, 1);
            Statement("SELECT ID, N, T FROM JOBS WHERE ID = '1'", &status);
            EXPECT_EQ(status % 2, 1);
        }
        // The session's switch from the file shows: the text is in the row, not its fetch key.
        const std::string row = Statement("SELECT T FROM JOBS WHERE ID = '1'", &status);
        EXPECT_EQ(row.find("<P>text") != std::string::npos, withFile) << row;
        Statement("DELETE FROM JOBS WHERE ID = '2'", &status);
        Statement("GET PROPERTY logging", &status);
        Statement("DROP TABLE JOBS", &status);
        EXPECT_EQ(status % 2, 1);
        EXPECT_EQ(zk_settings_file_looks(), looks)
            << "statements looked at a settings file, with file: " << withFile;
        ZdbStopZarn(1);
    }
    zk_reset();
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
}

} // namespace
