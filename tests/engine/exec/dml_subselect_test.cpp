// Data changes whose values come from SELECTs: INSERT ... SELECT (with and without a column list, `*`
// counted by fields, INSERT IGNORE, large values stored as their content and whole), scalar subselects in
// VALUES and in UPDATE assignments (run once, no row answered by a Fault), and the catalog describing a new
// table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dml_support.h"

using namespace dmltest;

namespace {

const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

class SubselectTest : public KernelTest {
protected:
    std::vector<const char*> Fixtures() const override {
        return {"t1.fixture", "p1.fixture", "books.fixture"};
    }
};

int CountOrders(const std::string& word) {
    int n = 0;
    for (int i = 0; i < zk_trace_count(); i++)
        if (std::string(zk_trace_order(i)).rfind(word, 0) == 0) n++;
    return n;
}

TEST_F(SubselectTest, InsertSelect) {
    ASSERT_EQ(Sql("CREATE TABLE CP (ID INTEGER, NAME VARCHAR, NOTES LONG VARCHAR)"),
              SuccessDocument("The table \"CP\" was successfully created."));
    int status = 0;
    std::string message = "x";
    EXPECT_EQ(Sql("INSERT INTO CP SELECT ID, NAME, NOTES FROM T1", &status, &message),
              RowCountDocument("INSERT", "CP", 2));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message, "");
    EXPECT_EQ(Items("CP", 1, 1), Values{"7"});
    EXPECT_EQ(Items("CP", 1, 2), Values{"Ann & Bo"});
    // The text itself, not a fetch key, although the session asks for fetch keys.
    EXPECT_EQ(Items("CP", 1, 3), (Values{"Hello", "a < b"}));
    EXPECT_EQ(Items("CP", 2, 1), Values{"8"});
    EXPECT_EQ(Items("CP", 2, 2), Values{});
    EXPECT_EQ(Sql("GET PROPERTY selecttext"), PropertyDocument("selecttext", "false"));

    EXPECT_EQ(Sql("INSERT INTO CP (NAME, ID) SELECT NAME, ID FROM T1 WHERE ID = 7"),
              RowCountDocument("INSERT", "CP", 1));
    EXPECT_EQ(Items("CP", 3, 1), Values{"7"});
    EXPECT_EQ(Items("CP", 3, 2), Values{"Ann & Bo"});
    EXPECT_EQ(Sql("INSERT INTO CP SELECT ID, NAME, NOTES FROM T1 WHERE ID = 99"),
              RowCountDocument("INSERT", "CP", 0));

    // `*` and `table.*` count every field of their tables.
    struct Case {
        std::string sql;
        int values;
    };
    const Case cases[] = {
        {"INSERT INTO CP SELECT * FROM T1", 4},
        {"INSERT INTO CP SELECT T1.* FROM T1", 4},
        {"INSERT INTO CP SELECT ID, NAME FROM T1", 2},
        {"INSERT INTO CP SELECT ID, T1.*, NAME FROM T1", 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sql(c.sql, &status),
                  FaultDocument(0, "SQLFilter::ValidateInsert", "validation",
                                "Specified number of values (" + std::to_string(c.values) +
                                    ") does not match the number of columns in the table (3)."))
            << c.sql;
    }
    ASSERT_EQ(Sql("CREATE TABLE WIDE (A INTEGER, B VARCHAR, C LONG VARCHAR, D INTEGER, E INTEGER)"),
              SuccessDocument("The table \"WIDE\" was successfully created."));
    EXPECT_EQ(Sql("INSERT INTO WIDE SELECT AUTHORS.*, ID, ID FROM AUTHORS WHERE ID <= 2").find("<Fault"),
              std::string::npos);
}

// The whole binary value of a field of one record's head.
std::string Blob(const char* table, int rid, int field) {
    ZdbHandle control = 0;
    ZdbHandle cursor = 0;
    ZdbCreateRecordControl(&control);
    ZdbSetBase(control, table, ZDB_MODE_READ);
    std::string value = "<none>";
    int32_t size = 0;
    if ((ZdbGetRecordInBase(control, rid) & 1) && (ZdbSetCursor(&cursor, control, field, 0, 0) & 1) &&
        (ZdbGetBlobSize(cursor, &size) & 1)) {
        std::vector<char> bytes(static_cast<size_t>(size) + 1);
        int32_t got = size;
        if (ZdbGetBlobBlock(cursor, 1, size, bytes.data(), &got) & 1)
            value.assign(bytes.data(), static_cast<size_t>(got));
    }
    if (cursor != 0) ZdbDeleteCursor(&cursor);
    ZdbDeleteRecordControl(&control);
    return value;
}

TEST_F(SubselectTest, LargeValuesAreStoredWholeByInsertSelectAndUpdate) {
    // Record 12 of T1 gets a text of three long paragraphs, the first with a line of 8191 bytes before a
    // short one, and a binary value of 5000 bytes.
    const Values paragraphs = {std::string(8191, 'a') + "\nshort", std::string(20000, 'b'),
                               std::string(20000, 'c')};
    const std::string text = paragraphs[0] + "\n\n" + paragraphs[1] + "\n\n" + paragraphs[2];
    std::string bytes(5000, '\0');
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<char>((i * 31 + 7) % 256);
    {
        ZdbHandle control = 0;
        ZdbHandle cursor = 0;
        ASSERT_EQ(ZdbCreateRecordControl(&control), ZDB_DONE);
        ASSERT_EQ(ZdbSetBase(control, "T1", ZDB_MODE_WRITE), ZDB_DONE);
        ASSERT_EQ(ZdbGetRecordInBase(control, 12), ZDB_DONE);
        ASSERT_EQ(ZdbSetCursor(&cursor, control, 3, 0, 0), ZDB_DONE);
        ASSERT_EQ(ZdbPutLine(cursor, text.data(), static_cast<int32_t>(text.size())), ZDB_DONE);
        ASSERT_EQ(ZdbSetCursor(&cursor, control, 4, 0, 0), ZDB_DONE);
        ASSERT_EQ(ZdbPutBlobBlock(cursor, static_cast<int32_t>(bytes.size()), bytes.data()), ZDB_DONE);
        int32_t rid = 0;
        ASSERT_EQ(ZdbPutRecord(control, &rid), ZDB_DONE);
        ZdbDeleteCursor(&cursor);
        ZdbDeleteRecordControl(&control);
    }
    ASSERT_EQ(Sql("CREATE TABLE BIG (ID INTEGER, NAME VARCHAR, NOTES LONG VARCHAR, PHOTO LONG VARBINARY)"),
              SuccessDocument("The table \"BIG\" was successfully created."));
    EXPECT_EQ(Sql("INSERT INTO BIG SELECT * FROM T1 WHERE ID = 7"), RowCountDocument("INSERT", "BIG", 1));
    EXPECT_EQ(Items("BIG", 1, 3), paragraphs);
    EXPECT_EQ(Blob("BIG", 1, 4), bytes);
    // A row shows each long line whole too, with one line end after it.
    ASSERT_EQ(Sql("SET PROPERTY selecttext = TRUE"), PropertyDocument("selecttext", "true"));
    const std::vector<std::vector<std::string>> rows = Rows(Sql("SELECT NOTES FROM BIG"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], Values{paragraphs[0] + "\n" + paragraphs[1] + "\n" + paragraphs[2] + "\n"});

    // UPDATE stores a long value whole as well.
    const std::string photo(3000, 'x');
    EXPECT_EQ(Sql("UPDATE BIG SET PHOTO = '" + photo + "'"), RowCountDocument("UPDATE", "BIG", 1));
    EXPECT_EQ(Blob("BIG", 1, 4), photo);
    const std::string notes = std::string(30000, 'n') + "\n\n" + std::string(30000, 'm');
    EXPECT_EQ(Sql("UPDATE BIG SET NOTES = '" + notes + "'"), RowCountDocument("UPDATE", "BIG", 1));
    EXPECT_EQ(Items("BIG", 1, 3), (Values{std::string(30000, 'n'), std::string(30000, 'm')}));

    // A paragraph longer than the kernel holds is refused with the kernel's code; nothing is cut or lost.
    int status = 0;
    FaultParts fault = ParseFault(Sql("UPDATE BIG SET NOTES = '" + std::string(40000, 'z') + "'", &status));
    EXPECT_EQ(fault.code, std::to_string(ZDB_E_TOO_LONG));
    EXPECT_EQ(status, ZDB_E_TOO_LONG);
    EXPECT_EQ(Items("BIG", 1, 3), (Values{std::string(30000, 'n'), std::string(30000, 'm')}));
    // A VARCHAR value longer than its column is refused whole: the field keeps its value.
    const Values name = Items("BIG", 1, 2);
    fault = ParseFault(Sql("UPDATE BIG SET NAME = '" + std::string(300, 'p') + "'", &status));
    EXPECT_EQ(fault.code, std::to_string(ZDB_E_TOO_LONG));
    EXPECT_EQ(fault.text, "Value too long for column \"NAME\": 300 characters, at most 255 allowed.");
    EXPECT_EQ(Items("BIG", 1, 2), name);
}

TEST_F(SubselectTest, InsertIgnoreSelect) {
    ASSERT_EQ(Sql("CREATE TABLE KP (K VARCHAR PRIMARY KEY, V INTEGER)"),
              SuccessDocument("The table \"KP\" was successfully created."));
    zk_trace_orders(1);
    EXPECT_EQ(Sql("INSERT INTO KP (K, V) SELECT TITLE, ID FROM P1"), RowCountDocument("INSERT", "KP", 2));
    int status = 0;
    FaultParts fault = ParseFault(Sql("INSERT INTO KP (K, V) SELECT TITLE, ID FROM P1", &status));
    EXPECT_EQ(fault.code, std::to_string(ZDB_E_UNIQUE));
    EXPECT_EQ(status, ZDB_E_UNIQUE);
    std::string message = "x";
    EXPECT_EQ(Sql("INSERT IGNORE INTO KP (K, V) SELECT TITLE, ID FROM P1", &status, &message),
              RowCountDocument("INSERT", "KP", 0));
    EXPECT_EQ(message, "");
    zk_trace_orders(0);
    EXPECT_EQ(Items("KP", 1, 1), Values{"Three chapters"});
    EXPECT_EQ(Items("KP", 2, 1), Values{"No chapters"});
    EXPECT_EQ(Items("KP", 3, 1), Values{"<none>"});
}

TEST_F(SubselectTest, ScalarSubselectsInValues) {
    ASSERT_EQ(Sql("CREATE TABLE CP (ID INTEGER, NAME VARCHAR)"),
              SuccessDocument("The table \"CP\" was successfully created."));
    EXPECT_EQ(Sql("INSERT INTO CP VALUES ((SELECT ID FROM T1 WHERE NAME = 'Ann & Bo'), (SELECT NAME FROM "
                  "AUTHORS WHERE ID = 2))"),
              RowCountDocument("INSERT", "CP", 1));
    EXPECT_EQ(Items("CP", 1, 1), Values{"7"});
    EXPECT_EQ(Items("CP", 1, 2), Values{"Borges"});

    int status = 0;
    // No row: the value is NULL, and the column stays empty.
    EXPECT_EQ(Sql("INSERT INTO CP VALUES ((SELECT ID FROM T1 WHERE ID = 99), 'n')", &status),
              RowCountDocument("INSERT", "CP", 1));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Items("CP", 2, 1), Values{});
    EXPECT_EQ(Items("CP", 2, 2), Values{"n"});
}

TEST_F(SubselectTest, ScalarSubselectsInUpdate) {
    zk_trace_orders(1);
    EXPECT_EQ(Sql("UPDATE T1 SET NAME = (SELECT NAME FROM AUTHORS WHERE ID = 3)"),
              RowCountDocument("UPDATE", "T1", 2));
    // Once for both records.
    EXPECT_EQ(CountOrders("SELECT"), 1);
    zk_trace_orders(0);
    EXPECT_EQ(Items("T1", 12, 2), Values{"Calvino"});
    EXPECT_EQ(Items("T1", 13, 2), Values{"Calvino"});

    int status = 0;
    std::string message;
    EXPECT_EQ(Sql("UPDATE T1 SET ID = 70, NAME = (SELECT NAME FROM AUTHORS WHERE ID = 99) WHERE ID = 7",
                  &status, &message),
              FaultDocument(0, "SQLFilter::ExecuteUpdate", "execution",
                            "The subselect for column \"NAME\" yielded no row."));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(message, "The subselect for column \"NAME\" yielded no row.");
    EXPECT_EQ(Items("T1", 12, 1), Values{"7"});
    EXPECT_EQ(Items("T1", 12, 2), Values{"Calvino"});
    EXPECT_EQ(Sql("GET PROPERTY selecttext"), PropertyDocument("selecttext", "false"));
    EXPECT_EQ(Sql("GET PROPERTY selectblob"), PropertyDocument("selectblob", "false"));

    // No record found: the subselect is never needed.
    EXPECT_EQ(Sql("UPDATE T1 SET NAME = (SELECT NAME FROM AUTHORS WHERE ID = 99) WHERE ID = 99"),
              RowCountDocument("UPDATE", "T1", 0));
}

} // namespace
