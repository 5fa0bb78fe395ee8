// CREATE TABLE and DROP TABLE against the in-memory kernel: the base definition and field definition records
// the kernel stores, the faults of existing tables, table locations and names that do not fit, and DROP
// with and without IF EXISTS.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dml_support.h"
#include "zarnfieldinfo.h"

using namespace dmltest;

namespace {

const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

class DdlTest : public KernelTest {
protected:
    std::vector<const char*> Fixtures() const override { return {"t1.fixture", "books.fixture"}; }
};

// Success is read from the low bit of the status alone; the text buffer and number are scratch
// outputs the check does not look at.
bool TableExists(const std::string& name) {
    char text[ZDB_BASE_BUFFER] = {};
    int32_t number = 0;
    return (ZdbBaseInfo(name.c_str(), ZDB_INFO_EXISTS, text, &number) & 1) != 0;
}

// The struct is zeroed first, so a failed lookup still yields empty strings and zero flags for the
// assertions that follow. EXPECT rather than ASSERT lets those assertions report too.
ZdbBaseDef Definition(const std::string& name) {
    ZdbBaseDef def;
    std::memset(&def, 0, sizeof def);
    EXPECT_EQ(ZdbGetBaseDef(name.c_str(), &def), ZDB_DONE) << name;
    return def;
}

// The spec is zeroed before the name is copied, and at most sizeof name - 1 bytes are copied, so
// the name always stays NUL-terminated. ZdbGetFieldSpec finds the field by that name and fills in
// the rest.
ZdbFieldSpec Field(const std::string& name) {
    ZdbFieldSpec spec;
    std::memset(&spec, 0, sizeof spec);
    std::strncpy(spec.name, name.c_str(), sizeof spec.name - 1);
    EXPECT_EQ(ZdbGetFieldSpec(&spec), ZDB_DONE) << name;
    return spec;
}

std::string Fault(int code, const std::string& source, const std::string& context, const std::string& text) {
    return FaultDocument(code, source, context, text);
}

// The single statement uses every column type, a primary key, SERIAL, DEFAULT, NOT NULL and a
// foreign key with ON DELETE CASCADE. The checks then read back what the kernel stored, what the
// engine loads, and the integrity rule.
TEST_F(DdlTest, CreateTableWithEveryTypeKeysDefaultsAndAForeignKey) {
    int status = 0;
    std::string reply =
        Sql("CREATE TABLE ORDERS (CODE VARCHAR(12) NOT NULL PRIMARY KEY, N SERIAL, "
            "TITLE CHAR DEFAULT 'none', PAGES INTEGER NOT NULL, PRICE NUMERIC(8, 2), PUB DATE, "
            "AT TIME, NOTES LONG VARCHAR, COVER LONG VARBINARY, "
            "AUTHOR INTEGER REFERENCES AUTHORS (ID) ON DELETE CASCADE)",
            &status);
    EXPECT_EQ(reply, SuccessDocument("The table \"ORDERS\" was successfully created."));
    EXPECT_EQ(status, 1);

    ZdbBaseDef def = Definition("ORDERS");
    // With no location given, each of the three files is named after the table under the
    // ZARNSQL$BASES prefix.
    EXPECT_STREQ(def.baseFile, "ZARNSQL$BASES:ORDERS.BAF");
    EXPECT_STREQ(def.indexFile, "ZARNSQL$BASES:ORDERS.BIF");
    EXPECT_STREQ(def.vocabularyFile, "ZARNSQL$BASES:ORDERS.VIF");
    EXPECT_STREQ(def.language, "MUL");
    EXPECT_EQ(def.audit, 1);
    EXPECT_EQ(def.autoReorg, 0);
    // keyField is bounded with strnlen because a key name that fills the array has no terminating
    // NUL.
    EXPECT_EQ(std::string(def.keyField, strnlen(def.keyField, sizeof def.keyField)), "CODE");
    EXPECT_STREQ(def.description, "Database created via the CREATE TABLE command in ZARNsql.");

    struct Expected {
        const char* name;
        const char* type;
        int indexed, paragraphs, primaryKey, foreignKey, hasDefault, serial, mandatory, sortable;
        const char* description;
        const char* reference;
    };
    const Expected fields[] = {
        // The kernel knows no field length: VARCHAR(n) keeps n in the description.
        {"CODE", "PHRASE", 1, 0, 1, 0, 0, 0, 1, 1, "SQL: VARCHAR(12)", ""},
        {"N", "INTEGER", 1, 0, 0, 0, 0, 1, 1, 1, "SQL: SERIAL", ""},
        {"TITLE", "PHRASE", 1, 0, 0, 0, 1, 0, 0, 1, "", ""},
        {"PAGES", "INTEGER", 1, 0, 0, 0, 0, 0, 1, 1, "", ""},
        {"PRICE", "NUMBER", 1, 0, 0, 0, 0, 0, 0, 1, "", ""},
        {"PUB", "DATE", 1, 0, 0, 0, 0, 0, 0, 1, "", ""},
        {"AT", "TIME", 1, 0, 0, 0, 0, 0, 0, 1, "", ""},
        {"NOTES", "TEXT", 1, 1, 0, 0, 0, 0, 0, 0, "", ""},
        {"COVER", "STRING", 0, 0, 0, 0, 0, 0, 0, 0, "", ""},
        {"AUTHOR", "INTEGER", 1, 0, 0, 1, 0, 0, 0, 1, "", "AUTHORS.ID"},
    };
    // Each row of the table above is checked flag by flag, and the column name is attached to
    // every failure.
    for (const Expected& e : fields) {
        ZdbFieldSpec spec = Field(e.name);
        EXPECT_STREQ(spec.typeName, e.type) << e.name;
        EXPECT_EQ(spec.indexed, e.indexed) << e.name;
        EXPECT_EQ(spec.paragraphs, e.paragraphs) << e.name;
        EXPECT_EQ(spec.primaryKey, e.primaryKey) << e.name;
        EXPECT_EQ(spec.foreignKey, e.foreignKey) << e.name;
        EXPECT_EQ(spec.hasDefault, e.hasDefault) << e.name;
        EXPECT_EQ(spec.serial, e.serial) << e.name;
        EXPECT_EQ(spec.mandatory, e.mandatory) << e.name;
        EXPECT_EQ(spec.sortable, e.sortable) << e.name;
        EXPECT_STREQ(spec.description, e.description) << e.name;
        EXPECT_STREQ(spec.reference, e.reference) << e.name;
    }

    // The engine reads the table back with the kernel types of its columns.
    std::unique_ptr<ZARNFieldInfoList> list(ZARNFieldInfoList::Load("ORDERS"));
    // The numbers follow the column order of the CREATE statement. Columns that share a kernel
    // type share a number: CODE and TITLE (PHRASE) give 3, and N, PAGES and AUTHOR (INTEGER) give
    // 9.
    ASSERT_EQ(list->count(), 10);
    const int types[] = {3, 9, 3, 9, 10, 11, 12, 1, 14, 9};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(list->get(i)->getType(), types[i]) << list->get(i)->getFieldName();
    EXPECT_TRUE(list->get(0)->isPrimaryKey());

    // The foreign key is a rule of the new table.
    ASSERT_EQ(ZdbCheckBase("ORDERS", ZDB_CHECK_USE) & 1, 1);
    ZdbIntegrityRules* rules = nullptr;
    ASSERT_EQ(ZdbGetIntegrityRules(&rules) & 1, 1);
    ASSERT_EQ(rules->count, 1);
    const ZdbIntegrityRule* rule = ZdbRuleAt(rules, 0);
    EXPECT_STREQ(rule->field, "AUTHOR");
    EXPECT_STREQ(rule->refBase, "AUTHORS");
    EXPECT_STREQ(rule->refField, "ID");
    EXPECT_EQ(rule->deleteAction, ZDB_ACTION_CASCADE);
    EXPECT_EQ(rule->updateAction, ZDB_ACTION_RESTRICT);
    // The rules are freed before the handle count is taken, so a count of zero shows that neither
    // the rules nor the checked base were left open.
    ZdbFreeIntegrityRules(rules);
    EXPECT_EQ(zk_live_handles(), 0);
}

// For a failing CREATE the reply carries code 610 while the status is 1220, twice the code. That
// keeps the low bit clear, the same failure sign TableExists tests.
TEST_F(DdlTest, CreateOfAnExistingTable) {
    int status = 0;
    std::string message;
    EXPECT_EQ(
        Sql("CREATE TABLE T1 (A VARCHAR)", &status, &message),
        Fault(610, "ZSQLFilter::ExecuteCreateTable", "ZdbBaseInfo", "The table \"T1\" already exists."));
    EXPECT_EQ(status, 1220);
    EXPECT_EQ(message, "The table \"T1\" already exists.");
    // IF NOT EXISTS turns the same case into a success whose reply echoes the name as written,
    // lower case included.
    EXPECT_EQ(Sql("CREATE TABLE IF NOT EXISTS t1 (A VARCHAR)", &status),
              SuccessDocument("The table \"t1\" already exists."));
    EXPECT_EQ(status, 1);
    // T1 is as it was.
    std::unique_ptr<ZARNFieldInfoList> list(ZARNFieldInfoList::Load("T1"));
    EXPECT_EQ(list->count(), 4);
}

// Four location symbols are registered: a file, a directory that does not exist, a real directory,
// and a 127-character name ("L_" plus 125 letters). The same CREATE of T9 is then tried under
// each.
TEST_F(DdlTest, TableLocations) {
    const std::string dir = SettingsHome::Root().string();
    const std::string file = (SettingsHome::Root() / "registry.ini").string();
    ASSERT_EQ(UpdateRCS("LOC_FILE", file.c_str()) & 1, 1);
    ASSERT_EQ(UpdateRCS("LOC_GONE", "/no/such/directory") & 1, 1);
    ASSERT_EQ(UpdateRCS("A_B_C", dir.c_str()) & 1, 1);
    const std::string longName = "L_" + std::string(125, 'O');
    ASSERT_EQ(UpdateRCS(longName.c_str(), dir.c_str()) & 1, 1);

    struct Case {
        std::string location;
        std::string fault; // "" for success
    };
    const Case cases[] = {
        {"NOSUCH", "Table location \"NOSUCH\" does not exist."},
        {"LOC_FILE", "Table location \"LOC_FILE\" does not refer to a directory."},
        {"LOC_GONE", "The symbol \"LOC_GONE\" is not a table location."},
        {longName, "Table location \"" + longName + "\" is too long for the files of table \"T9\"."},
        {"A_B_C", ""},
    };
    // The cases run in order and only the last succeeds. Any earlier success would make the later
    // CREATEs fail because T9 would already exist.
    for (const Case& c : cases) {
        int status = 0;
        std::string reply = Sql("CREATE TABLE T9 (A VARCHAR) WITH LOCATION = " + c.location, &status);
        if (c.fault.empty()) {
            EXPECT_EQ(reply, SuccessDocument("The table \"T9\" was successfully created."));
        } else {
            EXPECT_EQ(reply, Fault(0, "ZSQLFilter::ExecuteCreateTable", "execution", c.fault)) << c.location;
            EXPECT_EQ(status, 0);
            EXPECT_FALSE(TableExists("T9")) << c.location;
        }
    }
    // The stored file name shows that location A_B_C becomes the prefix "A$B_C:".
    EXPECT_STREQ(Definition("T9").baseFile, "A$B_C:T9.BAF");
}

// The limits are checked on both sides. A 60-character table name is refused and 59 is accepted; a
// 16-character column name is refused and 15 is accepted.
TEST_F(DdlTest, NamesThatDoNotFitAreRefusedNotCut) {
    const std::string name59(59, 'N');
    const std::string name60(60, 'N');
    int status = 0;
    EXPECT_EQ(Sql("CREATE TABLE " + name60 + " (A VARCHAR)", &status),
              Fault(0, "ZSQLFilter::ExecuteCreateTable", "execution",
                    "Table name is too long: \"" + name60 + "\"."));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Sql("CREATE TABLE " + name59 + " (A VARCHAR)"),
              SuccessDocument("The table \"" + name59 + "\" was successfully created."));

    EXPECT_EQ(
        Sql("CREATE TABLE C16 (A VARCHAR, ABCDEFGHIJKLMNOP INTEGER)", &status),
        Fault(0, "ZSQLFilter::CreateField", "execution", "Column name is too long: \"ABCDEFGHIJKLMNOP\"."));
    EXPECT_EQ(status, 0);
    // One column that is too long refuses the whole table, not just that column.
    EXPECT_FALSE(TableExists("C16"));
    EXPECT_EQ(Sql("CREATE TABLE C15 (ABCDEFGHIJKLMNO INTEGER)"),
              SuccessDocument("The table \"C15\" was successfully created."));

    // The reference text would be 200 + 1 + 60 = 261 characters, and it is refused as a whole
    // rather than cut.
    const std::string refTable(200, 'R');
    const std::string refColumn(60, 'K');
    std::string reply =
        Sql("CREATE TABLE LONGREF (A VARCHAR REFERENCES " + refTable + " (" + refColumn + "))", &status);
    EXPECT_EQ(reply,
              Fault(0, "ZSQLFilter::CreateField", "execution",
                    "The reference of column \"A\" is too long: \"" + refTable + "." + refColumn + "\"."));
    EXPECT_FALSE(TableExists("LONGREF"));
}

TEST_F(DdlTest, CharacterSetAndReferencesToMissingTables) {
    // Only the first three characters of the character set are kept ("LA2abc" gives "LA2"), and a
    // shorter value such as "U" is stored as it is.
    EXPECT_EQ(Sql("CREATE TABLE CS (A VARCHAR) WITH CHARSET = 'LA2abc'"),
              SuccessDocument("The table \"CS\" was successfully created."));
    EXPECT_STREQ(Definition("CS").language, "LA2");
    EXPECT_EQ(Sql("CREATE TABLE CS2 (A VARCHAR) WITH CHARACTER SET = 'U'"),
              SuccessDocument("The table \"CS2\" was successfully created."));
    EXPECT_STREQ(Definition("CS2").language, "U");

    // A reference to a table that does not exist makes no table: it would refer to nothing.
    int status = 0;
    EXPECT_EQ(Sql("CREATE TABLE FK (A VARCHAR, B INTEGER REFERENCES NOWHERE (ID))", &status),
              Fault(0, "ZSQLFilter::ExecuteCreateTable", "execution", "Table \"NOWHERE\" does not exist."));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(TableExists("FK"));
    // Nor does a reference to a column the table does not have.
    FaultParts fault = ParseFault(Sql("CREATE TABLE FK (A VARCHAR, B INTEGER REFERENCES AUTHORS (NOPE))"));
    EXPECT_EQ(fault.text,
              "Invalid foreign key: the reference \"AUTHORS.NOPE\" of field B: field NOPE is not a "
              "field of AUTHORS.");
    EXPECT_EQ(fault.code, std::to_string(ZDB_E_FOREIGN_KEY));
    EXPECT_FALSE(TableExists("FK"));
}

// The replies of statements run by a session of user on a thread of its own, with their statuses.
std::vector<std::pair<std::string, int>> RunAs(const char* user, const char* password,
                                               const std::vector<std::string>& statements) {
    std::vector<std::pair<std::string, int>> replies;
    // The lambda captures replies by reference; join before return keeps that vector alive for the
    // thread. If the login fails the thread returns at once and the vector stays empty, which the
    // caller's size check catches.
    std::thread([&] {
        if ((ZdbStartZarn(user, password, 0, 0) & 1) == 0) return;
        for (const std::string& sql : statements) {
            Request r(sql);
            int status = Exec(r);
            replies.emplace_back(r.Reply(), status);
        }
        ZdbStopZarn(1);
    }).join();
    return replies;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not replaced again. For example, "% or %" with "%" to "AUTHORS" becomes "AUTHORS or
    // AUTHORS".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(DdlTest, ATableTheUserMayNotReadAnswersAsOneThatDoesNotExist) {
    // The new user is given no right on AUTHORS. The reply for a table the user may not read must
    // then match the reply for a table that does not exist.
    ASSERT_EQ(zk_add_user("outsider", "outside-9", 0) & 1, 1) << zk_last_error();
    char info[ZDB_BASE_BUFFER] = {};
    int32_t authors = 0;
    ASSERT_EQ(ZdbBaseInfo("AUTHORS", ZDB_INFO_EXISTS, info, &authors), ZDB_DONE);
    // AUTHORS exists and the user has no right on it; NOSUCH does not exist. Each statement is run naming
    // one and then the other: the answers differ only by the name.
    const std::string forms[] = {
        "SELECT * FROM %",
        "CREATE TABLE MX2 (ID VARCHAR(8) NOT NULL PRIMARY KEY, P INTEGER REFERENCES % (ID))",
        "CREATE TABLE MX3 (ID VARCHAR(8), P INTEGER, FOREIGN KEY (P) REFERENCES % (ID))",
        "DROP TABLE %",
        "DROP TABLE IF EXISTS %",
    };
    for (const std::string& form : forms) {
        auto replies =
            RunAs("outsider", "outside-9", {Replace(form, "%", "AUTHORS"), Replace(form, "%", "NOSUCH")});
        ASSERT_EQ(replies.size(), 2u) << form;
        // The replies are compared after the name is swapped, so any other difference in the text,
        // such as a rights message, fails the test.
        EXPECT_EQ(Replace(replies[0].first, "AUTHORS", "NOSUCH"), replies[1].first) << form;
        EXPECT_EQ(replies[0].second, replies[1].second) << form;
        EXPECT_NE(replies[1].first.find("\"NOSUCH\" does not exist."), std::string::npos) << replies[1].first;
    }
    // Nothing was made and nothing was lost.
    EXPECT_FALSE(TableExists("MX2"));
    EXPECT_FALSE(TableExists("MX3"));
    // An unchanged record count of AUTHORS shows that the outsider's DROP TABLE deleted nothing.
    int32_t left = 0;
    ASSERT_EQ(ZdbBaseInfo("AUTHORS", ZDB_INFO_EXISTS, info, &left), ZDB_DONE);
    EXPECT_EQ(left, authors);
}

TEST_F(DdlTest, DropTable) {
    // BOOKS refers to AUTHORS: AUTHORS cannot go first, and the refusal deletes no row of it.
    int status = 0;
    char info[ZDB_BASE_BUFFER] = {};
    int32_t authors = 0;
    ASSERT_EQ(ZdbBaseInfo("AUTHORS", ZDB_INFO_EXISTS, info, &authors), ZDB_DONE);
    // BOOKS.AUTHOR refers to AUTHORS, so this DROP must be refused before any record is deleted.
    // The record count checked just below confirms this.
    FaultParts refused = ParseFault(Sql("DROP TABLE AUTHORS", &status));
    EXPECT_EQ(refused.text,
              "The database is referred to by a foreign key of another database: AUTHORS is referred "
              "to by BOOKS.AUTHOR.");
    EXPECT_EQ(refused.source, "ZdbBaseInfo");
    EXPECT_EQ(refused.context, "ZSQLFilter::ExecuteDropTable");
    EXPECT_EQ(refused.code, std::to_string(ZDB_E_BASE_REFERENCED));
    EXPECT_EQ(status, ZDB_E_BASE_REFERENCED);
    int32_t left = 0;
    ASSERT_EQ(ZdbBaseInfo("AUTHORS", ZDB_INFO_EXISTS, info, &left), ZDB_DONE);
    EXPECT_EQ(left, authors);

    // Order tracing is switched on only around the successful DROP, so that its kernel orders can
    // be searched for the all-records FIND.
    zk_trace_orders(1);
    EXPECT_EQ(Sql("DROP TABLE BOOKS", &status),
              SuccessDocument("The table \"BOOKS\" was successfully dropped."));
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(TableExists("BOOKS"));
    EXPECT_TRUE(TableExists("AUTHORS"));
    // The records were searched and deleted one by one before the definition went.
    bool allRecords = false;
    for (int i = 0; i < zk_trace_count(); i++)
        allRecords = allRecords || std::string(zk_trace_order(i)) == "FIND R=FROM 1";
    EXPECT_TRUE(allRecords);
    zk_trace_orders(0);

    std::string reply = Sql("DROP TABLE BOOKS", &status);
    FaultParts fault = ParseFault(reply);
    EXPECT_EQ(fault.text, "The table \"BOOKS\" does not exist.");
    EXPECT_EQ(fault.source, "ZSQLFilter::ExecuteDropTable");
    EXPECT_EQ(fault.context, "ZdbBaseInfo");
    EXPECT_EQ(fault.code, std::to_string(ZDB_E_NO_BASE));
    // The status is twice ZDB_E_NO_BASE, which is even and so a failure, while the reply's code
    // stays the bare kernel code.
    EXPECT_EQ(status, 2 * ZDB_E_NO_BASE);
    EXPECT_EQ(Sql("DROP TABLE IF EXISTS BOOKS", &status),
              SuccessDocument("The table \"BOOKS\" does not exist."));
    EXPECT_EQ(status, 1);
    // Nothing refers to AUTHORS any more.
    EXPECT_EQ(Sql("DROP TABLE AUTHORS"), SuccessDocument("The table \"AUTHORS\" was successfully dropped."));
}

TEST_F(DdlTest, ForeignKeysAreKeptByTheKernelAndAnsweredAsFaults) {
    // BOOKS.AUTHOR refers to AUTHORS.ID: changes of AUTHORS.ID are restricted, deletions cascade.
    int status = 0;
    // Author 99 is not in AUTHORS, so the kernel refuses the insert. The next insert shows that a
    // row with no AUTHOR at all is accepted.
    FaultParts fault =
        ParseFault(Sql("INSERT INTO BOOKS (ID, TITLE, AUTHOR) VALUES (100, 'T', 99)", &status));
    EXPECT_EQ(fault.text,
              "No record of the referenced database holds the value: BOOKS.AUTHOR \"99\" is not a value "
              "of AUTHORS.ID.");
    EXPECT_EQ(fault.source, "SQLFilter::ExecuteInsert");
    EXPECT_EQ(fault.code, std::to_string(ZDB_E_NO_REFERENCED));
    EXPECT_EQ(Sql("INSERT INTO BOOKS (ID, TITLE) VALUES (100, 'No author')"),
              RowCountDocument("INSERT", "BOOKS", 1));
    fault = ParseFault(Sql("UPDATE AUTHORS SET ID = 9 WHERE ID = 2", &status));
    EXPECT_EQ(fault.text,
              "Other records refer to the value: AUTHORS.ID \"2\" is referred to by BOOKS.AUTHOR.");
    EXPECT_EQ(fault.source, "SQLFilter::ExecuteUpdate");
    EXPECT_EQ(fault.code, std::to_string(ZDB_E_REFERENCED));
    char info[ZDB_BASE_BUFFER] = {};
    int32_t before = 0, after = 0;
    ASSERT_EQ(ZdbBaseInfo("BOOKS", ZDB_INFO_EXISTS, info, &before), ZDB_DONE);
    EXPECT_EQ(Sql("DELETE FROM AUTHORS WHERE ID = 1"), RowCountDocument("DELETE", "AUTHORS", 1));
    ASSERT_EQ(ZdbBaseInfo("BOOKS", ZDB_INFO_EXISTS, info, &after), ZDB_DONE);
    // The difference of the two BOOKS record counts is the number of rows the cascade removed, 13
    // for author 1.
    EXPECT_EQ(before - after, 13) << "the books of author 1 went with it";
}

TEST_F(DdlTest, DropNeverCutsAName) {
    // The first 59 characters of this name name a table; the name itself names none.
    const std::string existing(59, 'X');
    ASSERT_EQ(Sql("CREATE TABLE " + existing + " (A VARCHAR)"),
              SuccessDocument("The table \"" + existing + "\" was successfully created."));
    // The longer name is 70 characters. Cutting it to 59 would name the existing table, so the
    // test checks that DROP with and without IF EXISTS leaves that table in place.
    const std::string longer = existing + "YYYYYYYYYYY";
    int status = 0;
    FaultParts fault = ParseFault(Sql("DROP TABLE " + longer, &status));
    EXPECT_EQ(fault.text, "The table \"" + longer + "\" does not exist.");
    EXPECT_EQ(status % 2, 0);
    EXPECT_TRUE(TableExists(existing));
    EXPECT_EQ(Sql("DROP TABLE IF EXISTS " + longer),
              SuccessDocument("The table \"" + longer + "\" does not exist."));
    EXPECT_TRUE(TableExists(existing));
}

TEST_F(DdlTest, TheCatalogShowsANewTableUntilItIsDropped) {
    ASSERT_EQ(Sql("CREATE TABLE ORDERS (CODE VARCHAR NOT NULL PRIMARY KEY, N SERIAL, NOTES LONG VARCHAR, "
                  "COVER LONG VARBINARY, AUTHOR INTEGER REFERENCES AUTHORS (ID) ON DELETE CASCADE)"),
              SuccessDocument("The table \"ORDERS\" was successfully created."));
    using Table = std::vector<std::vector<std::string>>;
    // The catalog rows follow column order, with positions 1 to 5, and the last column is 1 only
    // for the primary key CODE.
    EXPECT_EQ(Rows(Sql("SELECT * FROM ZDBS.COLUMNS WHERE TABLENAME = 'ORDERS'")),
              (Table{{"ORDERS", "CODE", "VARCHAR", "0", "1", "1"},
                     {"ORDERS", "N", "INTEGER", "0", "2", "0"},
                     {"ORDERS", "NOTES", "LONG VARCHAR", "1", "3", "0"},
                     {"ORDERS", "COVER", "LONG VARBINARY", "1", "4", "0"},
                     {"ORDERS", "AUTHOR", "INTEGER", "1", "5", "0"}}));
    EXPECT_EQ(Rows(Sql("SELECT * FROM ZDBS.KEYREFS WHERE FKTABLE_NAME = 'ORDERS'")),
              (Table{{"ORDERS", "AUTHOR", "AUTHORS", "ID", "CASCADE", "RESTRICT"}}));
    EXPECT_EQ(Rows(Sql("SELECT NAME, OWNER FROM ZDBS.TABLES WHERE NAME = 'ORDERS'")),
              (Table{{"ORDERS", kAdmin}}));

    ASSERT_EQ(Sql("DROP TABLE ORDERS"), SuccessDocument("The table \"ORDERS\" was successfully dropped."));
    // Both catalog views are checked to be empty after the drop, so no row of the table outlives
    // it.
    EXPECT_EQ(Rows(Sql("SELECT NAME FROM ZDBS.TABLES WHERE NAME = 'ORDERS'")), Table{});
    EXPECT_EQ(Rows(Sql("SELECT * FROM ZDBS.COLUMNS WHERE TABLENAME = 'ORDERS'")), Table{});
}

} // namespace
