// Data changes whose values come from SELECTs: INSERT ... SELECT (with and without a column list, `*`
// counted by fields, INSERT IGNORE, large values stored as their content), scalar subselects in VALUES and
// in UPDATE assignments (run once, no row answered by a Fault), and the catalog describing a new table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dml_support.h"

using namespace dmltest;

namespace {

// Same settings environment as the other test programs; each program registers it once.
const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

class SubselectTest : public KernelTest {
protected:
    // Each test gets a fresh kernel with these three fixtures loaded, so tables CP and KP are
    // created anew in every test that uses them.
    std::vector<const char*> Fixtures() const override { return {"t1.fixture", "p1.fixture", "books.fixture"}; }
};

// Counts traced orders whose text starts with word (rfind at 0 is a prefix test); only orders
// recorded while zk_trace_orders(1) is on are seen.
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
    // Preset to a non-empty value so the check below proves Sql cleared the message field on
    // success.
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
    // T1's second record has no NAME, so the copy has no items in that field.
    EXPECT_EQ(Items("CP", 2, 2), Values{});
    // The INSERT ... SELECT leaves the session's selecttext property as it was.
    EXPECT_EQ(Sql("GET PROPERTY selecttext"), PropertyDocument("selecttext", "false"));

    // With a column list, values go to the named columns in list order, so NAME, ID still fills ID
    // with 7.
    EXPECT_EQ(Sql("INSERT INTO CP (NAME, ID) SELECT NAME, ID FROM T1 WHERE ID = 7"), RowCountDocument("INSERT", "CP", 1));
    EXPECT_EQ(Items("CP", 3, 1), Values{"7"});
    EXPECT_EQ(Items("CP", 3, 2), Values{"Ann & Bo"});
    // A SELECT that yields no rows is answered with a count of 0, not a Fault.
    EXPECT_EQ(Sql("INSERT INTO CP SELECT ID, NAME, NOTES FROM T1 WHERE ID = 99"), RowCountDocument("INSERT", "CP", 0));

    // `*` and `table.*` count every field of their tables.
    struct Case {
        std::string sql;
        int values;
    };
    // `*` and `T1.*` each count as four values here, so ID, T1.*, NAME gives 1 + 4 + 1 = 6;
    // against CP's three columns every case must fail the count check.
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
    // The test expects no Fault here, so AUTHORS.* plus two single columns must match WIDE's five
    // columns.
    EXPECT_EQ(Sql("INSERT INTO WIDE SELECT AUTHORS.*, ID, ID FROM AUTHORS WHERE ID <= 2").find("<Fault"),
              std::string::npos);
}

TEST_F(SubselectTest, InsertIgnoreSelect) {
    ASSERT_EQ(Sql("CREATE TABLE KP (K VARCHAR PRIMARY KEY, V INTEGER)"),
              SuccessDocument("The table \"KP\" was successfully created."));
    zk_trace_orders(1);
    // Two rows of P1 fill KP with their titles as keys.
    EXPECT_EQ(Sql("INSERT INTO KP (K, V) SELECT TITLE, ID FROM P1"), RowCountDocument("INSERT", "KP", 2));
    int status = 0;
    // Repeating the insert hits the primary key; the kernel's ZDB_E_UNIQUE becomes both the fault
    // code and the status.
    FaultParts fault = ParseFault(Sql("INSERT INTO KP (K, V) SELECT TITLE, ID FROM P1", &status));
    EXPECT_EQ(fault.code, std::to_string(ZDB_E_UNIQUE));
    EXPECT_EQ(status, ZDB_E_UNIQUE);
    std::string message = "x";
    // INSERT IGNORE skips every duplicate: a count of 0, no Fault and an empty message.
    EXPECT_EQ(Sql("INSERT IGNORE INTO KP (K, V) SELECT TITLE, ID FROM P1", &status, &message),
              RowCountDocument("INSERT", "KP", 0));
    EXPECT_EQ(message, "");
    zk_trace_orders(0);
    EXPECT_EQ(Items("KP", 1, 1), Values{"Three chapters"});
    EXPECT_EQ(Items("KP", 2, 1), Values{"No chapters"});
    // No third record exists, so neither the failing nor the ignoring insert added a row.
    EXPECT_EQ(Items("KP", 3, 1), Values{"<none>"});
}

TEST_F(SubselectTest, ScalarSubselectsInValues) {
    ASSERT_EQ(Sql("CREATE TABLE CP (ID INTEGER, NAME VARCHAR)"), SuccessDocument("The table \"CP\" was successfully created."));
    // Both scalar subselects are replaced by their single values before the row is stored.
    EXPECT_EQ(Sql("INSERT INTO CP VALUES ((SELECT ID FROM T1 WHERE NAME = 'Ann & Bo'), (SELECT NAME FROM AUTHORS WHERE ID = 2))"),
              RowCountDocument("INSERT", "CP", 1));
    EXPECT_EQ(Items("CP", 1, 1), Values{"7"});
    EXPECT_EQ(Items("CP", 1, 2), Values{"Borges"});

    int status = 0;
    // No row: the subselect stays, and the column's type test refuses it.
    EXPECT_EQ(Sql("INSERT INTO CP VALUES ((SELECT ID FROM T1 WHERE ID = 99), 'n')", &status),
              FaultDocument(0, "SQLFilter::ExecuteInsert", "execution", "Value for column #1 \"ID\" must be an integer constant."));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Items("CP", 2, 1), Values{"<none>"});
}

TEST_F(SubselectTest, ScalarSubselectsInUpdate) {
    zk_trace_orders(1);
    // The single SELECT order traced below shows the subselect runs once, not once per updated
    // record.
    EXPECT_EQ(Sql("UPDATE T1 SET NAME = (SELECT NAME FROM AUTHORS WHERE ID = 3)"), RowCountDocument("UPDATE", "T1", 2));
    // Once for both records.
    EXPECT_EQ(CountOrders("SELECT"), 1);
    zk_trace_orders(0);
    EXPECT_EQ(Items("T1", 12, 2), Values{"Calvino"});
    EXPECT_EQ(Items("T1", 13, 2), Values{"Calvino"});

    int status = 0;
    std::string message;
    // One failing subselect aborts the whole UPDATE: ID = 70 is not applied, so record 12 keeps ID
    // 7 and the name written earlier.
    EXPECT_EQ(Sql("UPDATE T1 SET ID = 70, NAME = (SELECT NAME FROM AUTHORS WHERE ID = 99) WHERE ID = 7", &status, &message),
              FaultDocument(0, "SQLFilter::ExecuteUpdate", "execution", "The subselect for column \"NAME\" yielded no row."));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(message, "The subselect for column \"NAME\" yielded no row.");
    EXPECT_EQ(Items("T1", 12, 1), Values{"7"});
    EXPECT_EQ(Items("T1", 12, 2), Values{"Calvino"});
    // Neither session property is left changed by the failed subselect.
    EXPECT_EQ(Sql("GET PROPERTY selecttext"), PropertyDocument("selecttext", "false"));
    EXPECT_EQ(Sql("GET PROPERTY selectblob"), PropertyDocument("selectblob", "false"));

    // No record found: the subselect is never needed.
    EXPECT_EQ(Sql("UPDATE T1 SET NAME = (SELECT NAME FROM AUTHORS WHERE ID = 99) WHERE ID = 99"),
              RowCountDocument("UPDATE", "T1", 0));
}

} // namespace
