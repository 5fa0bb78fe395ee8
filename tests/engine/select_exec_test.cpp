// SELECT through execsql over the fixture bases: the reply byte for byte, the SEL orders the kernel
// receives, blocks of rows and their statuses, value formatting, DISTINCT, selects without tables and the
// faults of execution.
#include "select_support.h"

namespace {

using stest::Exec;
using stest::Reply;

// The same cleanup environment as in the other test files, registered before any test runs.
const ::testing::Environment* const kCleanup = ::testing::AddGlobalTestEnvironment(new vtest::LogDirCleanup);

// A kernel fixture whose tests run with the SQL log setting at 0.
class Select : public vtest::KernelTest {
protected:
    void SetUp() override {
        vtest::KernelTest::SetUp();
        // Set after the base SetUp, in every test, so that each test starts from ZARNSQL_LOG 0.
        UpdateRCS("ZARNSQL_LOG", "0");
    }
};

TEST_F(Select, WorkedExampleByteForByte) {
    // The reply below is the one expected under these two settings.
    stest::Settings("0", "1");
    Reply r = Exec("SELECT ID, NAME, NOTES, PHOTO FROM T1");
    EXPECT_EQ(r.status, 1);
    // Rows carry recordNumber and partNumber, and each cell carries a datasize. A LONG VARCHAR
    // cell is a fetchKey with no value, a LONG VARBINARY cell is inline base64, and a NULL cell is
    // null="true" with a blank before />. An & in text is escaped as &amp;, and the document ends
    // at </ResultSet> with no line end.
    EXPECT_EQ(
        r.xml,
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
        "<ResultSet>\r\n"
        "<ResultSetMetaData statementType=\"SELECT\" columnCount=\"4\" rowCount=\"2\">\r\n"
        "<ColumnMetaData ID=\"1\" tableName=\"T1\" columnName=\"ID\" columnType=\"INTEGER\" maxLength=\"4\" "
        "isNullable=\"false\" isSerial=\"false\" isPrimaryKey=\"false\" isUnique=\"false\"/>\r\n"
        "<ColumnMetaData ID=\"2\" tableName=\"T1\" columnName=\"NAME\" columnType=\"VARCHAR\" "
        "maxLength=\"255\" isNullable=\"true\" isSerial=\"false\" isPrimaryKey=\"false\" "
        "isUnique=\"false\"/>\r\n"
        "<ColumnMetaData ID=\"3\" tableName=\"T1\" columnName=\"NOTES\" columnType=\"LONG VARCHAR\" "
        "maxLength=\"2147483647\" isNullable=\"true\" isSerial=\"false\" isPrimaryKey=\"false\" "
        "isUnique=\"false\"/>\r\n"
        "<ColumnMetaData ID=\"4\" tableName=\"T1\" columnName=\"PHOTO\" columnType=\"LONG VARBINARY\" "
        "maxLength=\"2147483647\" isNullable=\"true\" isSerial=\"false\" isPrimaryKey=\"false\" "
        "isUnique=\"false\"/>\r\n"
        "</ResultSetMetaData>\r\n"
        "<ResultSetData>\r\n"
        "<Row rowNumber=\"1\" recordNumber=\"0\" partNumber=\"0\">\r\n"
        "<Column ID=\"1\" datasize=\"8\"><P>7</P></Column>\r\n"
        "<Column ID=\"2\" datasize=\"19\"><P>Ann &amp; Bo</P></Column>\r\n"
        "<Column ID=\"3\" datasize=\"11\" fetchKey=\"5431-12-0-3\"/>\r\n"
        "<Column ID=\"4\" datasize=\"4\" encoding=\"base64\">YWJj</Column>\r\n"
        "</Row>\r\n"
        "<Row rowNumber=\"2\" recordNumber=\"0\" partNumber=\"0\">\r\n"
        "<Column ID=\"1\" datasize=\"8\"><P>8</P></Column>\r\n"
        "<Column ID=\"2\" null=\"true\" />\r\n"
        "<Column ID=\"3\" datasize=\"11\" fetchKey=\"5431-13-0-3\"/>\r\n"
        "<Column ID=\"4\" null=\"true\" />\r\n"
        "</Row>\r\n"
        "</ResultSetData>\r\n"
        "</ResultSet>");
}

} // namespace
