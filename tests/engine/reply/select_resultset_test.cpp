// The result-set model and its XML without a search: column descriptions, the type mapping, the metadata
// element, the document frame and the row-count reply of INSERT, UPDATE and DELETE, byte for byte.
#include "validation_support.h"
#include "zarnfieldinfo.h"
#include "zsqlresultset.h"

namespace {

using vtest::Call;

// Registered at static initialization, so the environment is in place before the first test; gtest
// owns the object from here on.
const ::testing::Environment* const kCleanup = ::testing::AddGlobalTestEnvironment(new vtest::LogDirCleanup);

class ResultSet : public vtest::KernelTest {};

// Writes one column's ColumnMetaData element through the call's reply into a new buffer, and
// copies it out as a std::string so that each case can be compared with EXPECT_EQ.
std::string Xml(Call& call, const ZSQLResultSetColumn& column) {
    CStringBuffer out(256);
    column.WriteXml(call->Reply(), out);
    return out.c_str();
}

// The row count of a data change is one non-nullable INTEGER column labelled Row Count, in a
// single row. The table name is escaped inside its attribute, so T"1 becomes T&quot;1, and the
// count 3 is the cell's text.
TEST_F(ResultSet, RowCountReplyOfDataChanges) {
    Call call;
    ZSQLWriteRowCountReply(call->Reply(), "UPDATE", "T\"1", 3);
    EXPECT_EQ(call.Status(), 1);
    EXPECT_EQ(
        call.Reply(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
        "<ResultSet>\r\n"
        "<ResultSetMetaData statementType=\"UPDATE\" columnCount=\"1\" rowCount=\"1\">\r\n"
        "<ColumnMetaData ID=\"1\" columnLabel=\"Row Count\" tableName=\"T&quot;1\" columnType=\"INTEGER\" "
        "maxLength=\"4\" isNullable=\"false\"/>\r\n"
        "</ResultSetMetaData>\r\n"
        "<ResultSetData>\r\n"
        "<Row rowNumber=\"1\">\r\n"
        "<Column ID=\"1\"><P>3</P></Column>\r\n"
        "</Row>\r\n"
        "</ResultSetData>\r\n"
        "</ResultSet>\r\n");
}

// Each type code gives its columnType and maxLength. Code 7 is written as VARCHAR 255, the same as
// code 3, and only NUMERIC adds a precision.
TEST_F(ResultSet, TypeCodesAndNames) {
    struct Case {
        int code;
        const char* attributes;
    } cases[] = {
        {1, "columnType=\"LONG VARCHAR\" maxLength=\"2147483647\""},
        {3, "columnType=\"VARCHAR\" maxLength=\"255\""},
        {9, "columnType=\"INTEGER\" maxLength=\"4\""},
        {10, "columnType=\"NUMERIC\" maxLength=\"4\" precision=\"2\""},
        {11, "columnType=\"DATE\" maxLength=\"12\""},
        {12, "columnType=\"TIME\" maxLength=\"8\""},
        {14, "columnType=\"LONG VARBINARY\" maxLength=\"2147483647\""},
        {7, "columnType=\"VARCHAR\" maxLength=\"255\""},
    };
    Call call;
    for (const Case& c : cases) {
        // A column with only its type set shows ID 0, empty table and column names, isNullable
        // true and every other flag false.
        ZSQLResultSetColumn column;
        column.SetTypeCode(c.code);
        // The code reads back as it was set, even where the element names another type, as code 7
        // does.
        EXPECT_EQ(column.GetTypeCode(), c.code);
        EXPECT_EQ(Xml(call, column), std::string("<ColumnMetaData ID=\"0\" tableName=\"\" columnName=\"\" ") +
                                         c.attributes +
                                         " isNullable=\"true\" isSerial=\"false\" isPrimaryKey=\"false\" "
                                         "isUnique=\"false\"/>\r\n");
    }
    ZSQLResultSetColumn named;
    // A type name sets the code whatever its case, and the name is kept as written: varchar stays
    // in lower case and still gives code 3.
    named.SetTypeName("varchar");
    EXPECT_STREQ(named.GetTypeName(), "varchar");
    EXPECT_EQ(named.GetTypeCode(), 3);
    // CHAR is stored as VARCHAR, and that replaces the name.
    named.SetTypeName("CHAR");
    EXPECT_STREQ(named.GetTypeName(), "VARCHAR");
    named.SetTypeName("numeric");
    EXPECT_EQ(named.GetTypeCode(), 10);
    EXPECT_EQ(named.GetPrecision(), 2);
    named.SetTypeName(nullptr);
    EXPECT_STREQ(named.GetTypeName(), "VARCHAR");
}

// A column reference supplies the table, column and type. Flag 16 turns isNullable false, and the
// alias becomes a columnLabel escaped for its attribute, so K"< is written K&quot;&lt;.
TEST_F(ResultSet, ColumnsFromSelectItems) {
    Call call;
    ZSQLColumnRef column("ID");
    column.SetTableName("T1");
    column.SetType(9);
    column.SetFlags(16);
    column.SetAlias("K\"<");
    EXPECT_EQ(Xml(call, ZSQLResultSetColumn(&column)),
              "<ColumnMetaData ID=\"0\" tableName=\"T1\" columnName=\"ID\" columnLabel=\"K&quot;&lt;\" "
              "columnType=\"INTEGER\" maxLength=\"4\" isNullable=\"false\" isSerial=\"false\" "
              "isPrimaryKey=\"false\" isUnique=\"false\"/>\r\n");

    // COUNT with no argument is named COUNT(*), typed INTEGER and not nullable.
    ZSQLFunctionRef count("COUNT");
    ZSQLResultSetColumn countColumn(&count);
    EXPECT_STREQ(countColumn.GetColumnName(), "COUNT(*)");
    EXPECT_STREQ(countColumn.GetTypeName(), "INTEGER");
    EXPECT_FALSE(countColumn.IsNullable());

    // AVG is named after its argument and takes the argument's table, and it is NUMERIC even
    // though the argument is INTEGER.
    ZSQLFunctionRef avg("AVG");
    auto* argument = new ZSQLColumnRef("ID");
    argument->SetTableName("T1");
    argument->SetType(9);
    avg.SetArgument(argument);
    ZSQLResultSetColumn avgColumn(&avg);
    EXPECT_STREQ(avgColumn.GetColumnName(), "AVG(ID)");
    EXPECT_STREQ(avgColumn.GetTableName(), "T1");
    EXPECT_STREQ(avgColumn.GetTypeName(), "NUMERIC");

    // COUNT over a large column is still a number.
    ZSQLFunctionRef countText("COUNT");
    auto* notes = new ZSQLColumnRef("NOTES");
    notes->SetType(1);
    countText.SetArgument(notes);
    EXPECT_STREQ(ZSQLResultSetColumn(&countText).GetTypeName(), "INTEGER");

    // A literal is named by its text, typed by its kind and not nullable. A NULL literal is
    // nullable and takes its alias as its name.
    ZSQLInt five(5);
    ZSQLResultSetColumn fiveColumn(&five);
    EXPECT_STREQ(fiveColumn.GetColumnName(), "5");
    EXPECT_STREQ(fiveColumn.GetTypeName(), "INTEGER");
    EXPECT_FALSE(fiveColumn.IsNullable());
    ZSQLChar null;
    null.SetNull(true);
    null.SetAlias("N");
    ZSQLResultSetColumn nullColumn(&null);
    EXPECT_STREQ(nullColumn.GetColumnName(), "N");
    EXPECT_STREQ(nullColumn.GetTypeName(), "VARCHAR");
    EXPECT_TRUE(nullColumn.IsNullable());
}

TEST_F(ResultSet, ColumnsFromFields) {
    Call call;
    // From a field description, flags 16|8 together with the primary key set give a column that is
    // not nullable, is a primary key and is unique.
    ZARNFieldInfo field("T1", "ID", 1, 16 | 8, 9);
    field.setPrimaryKey(true);
    EXPECT_EQ(
        Xml(call, ZSQLResultSetColumn(&field)),
        "<ColumnMetaData ID=\"0\" tableName=\"T1\" columnName=\"ID\" columnType=\"INTEGER\" maxLength=\"4\" "
        "isNullable=\"false\" isSerial=\"false\" isPrimaryKey=\"true\" isUnique=\"true\"/>\r\n");
}

TEST_F(ResultSet, AnEmptyDocumentAndAUnionDocument) {
    Call call;
    auto* md = new ZSQLResultSetMetaData();
    md->SetEncoding("UTF-8");
    ZSQLColumnRef column("ID");
    column.SetTableName("T1");
    column.SetType(9);
    md->AddColumn(new ZSQLResultSetColumn(&column));
    md->AddColumn(new ZSQLResultSetColumn(&column));
    // GetColumn counts from 0 while IDs count from 1 in the order columns are added, so index 1 is
    // the second column, with ID 2.
    EXPECT_EQ(md->GetColumn(1)->GetID(), 2);
    // A union writes each column with the table UNION_RESULT in place of the T1 of its reference.
    md->SetUnion(true);
    md->SetRowCount(2147483640);
    md->AddRowCount(100);
    // 2147483640 + 100 stops at 2147483647 instead of wrapping to a negative count.
    EXPECT_EQ(md->GetRowCount(), 2147483647);
    md->SetRowCount(0);
    call->Reply().SetMetaData(md);
    CStringBuffer rows(64);
    // An empty body still gets the ResultSetData open and close tags. Unlike the row-count reply,
    // this frame ends at </ResultSet> with no line end.
    call->Reply().WrapResultSet(rows);
    EXPECT_STREQ(
        rows.c_str(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
        "<ResultSet>\r\n"
        "<ResultSetMetaData statementType=\"SELECT\" columnCount=\"2\" rowCount=\"0\">\r\n"
        "<ColumnMetaData ID=\"1\" tableName=\"UNION_RESULT\" columnName=\"ID\" columnType=\"INTEGER\" "
        "maxLength=\"4\" isNullable=\"true\" isSerial=\"false\" isPrimaryKey=\"false\" "
        "isUnique=\"false\"/>\r\n"
        "<ColumnMetaData ID=\"2\" tableName=\"UNION_RESULT\" columnName=\"ID\" columnType=\"INTEGER\" "
        "maxLength=\"4\" isNullable=\"true\" isSerial=\"false\" isPrimaryKey=\"false\" "
        "isUnique=\"false\"/>\r\n"
        "</ResultSetMetaData>\r\n"
        "<ResultSetData>\r\n"
        "</ResultSetData>\r\n"
        "</ResultSet>");
}

} // namespace
