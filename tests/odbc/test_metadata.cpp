// Column metadata and the descriptor entry points: the IRD populateIrd builds from a reply, SQLColAttribute,
// SQLDescribeCol and SQLNumResultCols over it, and SQLGetDescField, SQLSetDescField, SQLGetDescRec,
// SQLSetDescRec and SQLCopyDesc on every kind of descriptor.
#include "odbc_metadata.h"
#include "odbc_test_support.h"

#include <cstring>

namespace {

// Each test runs on the driver's statement S() under the connection C(). Column metadata comes
// from a reply queued on fake and turned into the IRD by populateIrd. The checks then read it back
// through the ODBC entry points.
class MetadataTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // Gives the connection the fake's session handle before any test runs, so that ZSqlExecute
        // in execute has a session to run against.
        C().session = FakeSession::handle();
    }
    // Runs a statement whose reply is xml and describes its result, as an execution does.
    void execute(const std::string& xml) {
        // The reply must be queued before the execution that reads it; one reply is used per
        // execution.
        fake.queueReply(xml);
        // The statement text is set directly in place of SQLPrepare and parameter substitution, so
        // no markers are scanned.
        S().substitutedText = "SELECT";
        ASSERT_EQ(ZSqlExecute(S()), SQL_SUCCESS);
        // Called explicitly after the execution: the IRD is built from S().result only here, and
        // every column check below depends on it.
        populateIrd(S());
    }
    void executeSample() {
        // Seven columns, matching columnCount="7". Column 2 is the only one with a label
        // ("Remarks"). Column 7's name has 11 characters, which the truncation checks rely on.
        // NUMERIC comes back described as FLOAT.
        execute(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<ResultSet><ResultSetMetaData "
                            "statementType=\"SELECT\" columnCount=\"7\" rowCount=\"0\">") +
                column(1, "NAME", "", "VARCHAR", "true") +
                column(2, "NOTES", "Remarks", "LONG VARCHAR", "true") +
                column(3, "BORN", "", "DATE", "false") + column(4, "AT", "", "TIME", "true") +
                column(5, "ID", "", "INTEGER", "false") + column(6, "PRICE", "", "NUMERIC", "true") +
                column(7, "COLUMN_NAME", "", "LONG VARBINARY", "true") +
                "</ResultSetMetaData><ResultSetData/></ResultSet>");
    }
    // Builds one ColumnMetaData element; tableName is always T1 and maxLength always 80, so only
    // name, label, type and nullability vary between columns.
    static std::string column(int id, const char* name, const char* label, const char* type,
                              const char* nullable) {
        std::string c = "<ColumnMetaData ID=\"" + std::to_string(id) + "\" tableName=\"T1\" columnName=\"" +
                        name + "\" columnType=\"" + type + "\" maxLength=\"80\" isNullable=\"" + nullable +
                        "\"";
        // An empty label leaves the columnLabel attribute out entirely, and the column is then
        // named by its columnName (column 1 is named NAME).
        if (*label != '\0') c += std::string(" columnLabel=\"") + label + "\"";
        return c + "/>";
    }
    SQLHDESC ird() { return S().ird; }
    SQLHDESC ard() { return S().ard; }
    SQLHDESC apd() { return S().apd; }
    SQLHDESC ipd() { return S().ipd; }
    // Both helpers give the SQLSTATE of the first diagnostic record on the handle, the statement
    // or the given descriptor.
    std::string stmtState() { return firstState(SQL_HANDLE_STMT, stmt); }
    std::string descState(SQLHDESC d) { return firstState(SQL_HANDLE_DESC, d); }
    SQLLEN numeric(SQLUSMALLINT column, SQLUSMALLINT field) {
        // Prefilled with -12345 so that a field the driver left unwritten shows up as a wrong
        // value rather than as zero.
        SQLLEN v = -12345;
        EXPECT_EQ(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &v), SQL_SUCCESS)
            << column << " " << field;
        return v;
    }
    std::string textAttr(SQLUSMALLINT column, SQLUSMALLINT field) {
        // Prefilled with "?" and the length with -1. The returned length must equal strlen of what
        // was written, which catches both an unwritten buffer and a length that disagrees with the
        // text.
        char buffer[128] = "?";
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQLColAttribute(stmt, column, field, buffer, sizeof buffer, &length, nullptr), SQL_SUCCESS);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(buffer)));
        return buffer;
    }
};

TEST_F(MetadataTest, DescribeColByType) {
    executeSample();
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 7);
    struct Case {
        SQLUSMALLINT column;
        const char* name;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT nullable;
        const char* typeName;
    };
    // Long types report 2147483647 as their size. DATE and TIME report the widths of their text
    // forms (10 and 8). INTEGER reports 10 digits. Column 2 is named by its label, not by NOTES.
    const Case cases[] = {{1, "NAME", SQL_VARCHAR, 80, SQL_NULLABLE, "VARCHAR"},
                          {2, "Remarks", SQL_LONGVARCHAR, 2147483647, SQL_NULLABLE, "LONG VARCHAR"},
                          {3, "BORN", SQL_TYPE_DATE, 10, SQL_NO_NULLS, "DATE"},
                          {4, "AT", SQL_TYPE_TIME, 8, SQL_NULLABLE, "TIME"},
                          {5, "ID", SQL_INTEGER, 10, SQL_NO_NULLS, "INTEGER"},
                          {6, "PRICE", SQL_FLOAT, 15, SQL_NULLABLE, "FLOAT"},
                          {7, "COLUMN_NAME", SQL_LONGVARBINARY, 2147483647, SQL_NULLABLE, "LONG VARBINARY"}};
    for (const Case& c : cases) {
        SQLCHAR name[64] = "";
        SQLSMALLINT nameLength = -1, type = -1, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ASSERT_EQ(
            SQLDescribeCol(stmt, c.column, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
            SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(name), c.name);
        EXPECT_EQ(nameLength, static_cast<SQLSMALLINT>(strlen(c.name)));
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        // The decimal digits are 0 for every column in the sample, the FLOAT column included.
        EXPECT_EQ(digits, 0) << c.name;
        EXPECT_EQ(nullable, c.nullable) << c.name;
        EXPECT_EQ(textAttr(c.column, SQL_DESC_TYPE_NAME), c.typeName);
    }
    // A name that does not fit: what fits, the full length, and a warning.
    SQLCHAR small[4] = "";
    SQLSMALLINT length = 0;
    // A 4-byte buffer holds three characters and the NUL, so "COLUMN_NAME" comes back as "COL".
    // The length is the full 11, and the warning is 01004.
    EXPECT_EQ(SQLDescribeCol(stmt, 7, small, sizeof small, &length, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(small), "COL");
    EXPECT_EQ(length, 11);
    auto rows = diagRows(SQL_HANDLE_STMT, stmt);
    // Exactly one record, so the earlier successful calls in the loop left nothing on the
    // statement.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "01004");
    EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]String data, right truncated");

    // Column 0 and column 8 (one past the count of 7) are refused with the same message. Each
    // call's records replace the last call's, so each check sees one row.
    for (SQLUSMALLINT column : {0, 8}) {
        EXPECT_EQ(
            SQLDescribeCol(stmt, column, small, sizeof small, &length, nullptr, nullptr, nullptr, nullptr),
            SQL_ERROR);
        rows = diagRows(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]Column out of range");
    }
    // A negative buffer length is refused with HY090 even though a buffer is given.
    EXPECT_EQ(SQLDescribeCol(stmt, 1, small, -1, &length, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY090");
}

TEST_F(MetadataTest, ColumnAttributes) {
    executeSample();
    // Names: the alias names and labels the column, the column name is the base name.
    EXPECT_EQ(textAttr(2, SQL_DESC_NAME), "Remarks");
    EXPECT_EQ(textAttr(2, SQL_DESC_LABEL), "Remarks");
    EXPECT_EQ(textAttr(2, SQL_DESC_BASE_COLUMN_NAME), "NOTES");
    EXPECT_EQ(textAttr(1, SQL_DESC_NAME), "NAME");
    EXPECT_EQ(numeric(1, SQL_DESC_UNNAMED), SQL_NAMED);
    EXPECT_EQ(textAttr(1, SQL_DESC_TABLE_NAME), "T1");
    EXPECT_EQ(textAttr(1, SQL_DESC_BASE_TABLE_NAME), "T1");
    // No catalog or schema comes in the reply, so both come back as empty strings, with a length
    // of 0 that textAttr checks.
    EXPECT_EQ(textAttr(1, SQL_DESC_CATALOG_NAME), "");
    EXPECT_EQ(textAttr(1, SQL_DESC_SCHEMA_NAME), "");
    EXPECT_EQ(textAttr(6, SQL_DESC_LOCAL_TYPE_NAME), "FLOAT");
    // A quote is the literal prefix of VARCHAR and the suffix of DATE, while INTEGER has none.
    EXPECT_EQ(textAttr(1, SQL_DESC_LITERAL_PREFIX), "'");
    EXPECT_EQ(textAttr(3, SQL_DESC_LITERAL_SUFFIX), "'");
    EXPECT_EQ(textAttr(5, SQL_DESC_LITERAL_PREFIX), "");
    // Per type: searchable, precision, radix, display size, octet length.
    EXPECT_EQ(numeric(4, SQL_DESC_SEARCHABLE), SQL_PRED_NONE);
    EXPECT_EQ(numeric(1, SQL_DESC_SEARCHABLE), SQL_PRED_SEARCHABLE);
    EXPECT_EQ(numeric(5, SQL_DESC_SEARCHABLE), SQL_PRED_BASIC);
    // INTEGER: 10 digits in radix 10. Its display size is 11, one more than the digits, and its
    // octet length is the 4 bytes of a 32-bit value.
    EXPECT_EQ(numeric(5, SQL_DESC_PRECISION), 10);
    EXPECT_EQ(numeric(5, SQL_COLUMN_PRECISION), 10);
    EXPECT_EQ(numeric(1, SQL_DESC_PRECISION), 0);
    EXPECT_EQ(numeric(5, SQL_DESC_NUM_PREC_RADIX), 10);
    EXPECT_EQ(numeric(5, SQL_DESC_DISPLAY_SIZE), 11);
    EXPECT_EQ(numeric(5, SQL_DESC_OCTET_LENGTH), 4);
    // A VARCHAR column is as wide as the reply's maxLength says (a VARCHAR(80) column).
    EXPECT_EQ(numeric(1, SQL_DESC_LENGTH), 80);
    EXPECT_EQ(numeric(1, SQL_COLUMN_LENGTH), 80);
    EXPECT_EQ(numeric(1, SQL_DESC_DISPLAY_SIZE), 80);
    EXPECT_EQ(numeric(1, SQL_DESC_OCTET_LENGTH), 80);
    EXPECT_EQ(numeric(1, SQL_COLUMN_SCALE), 0);
    // A date's verbose type is SQL_DATETIME, and the concise type keeps SQL_TYPE_DATE.
    EXPECT_EQ(numeric(3, SQL_DESC_TYPE), SQL_DATETIME);
    EXPECT_EQ(numeric(3, SQL_DESC_CONCISE_TYPE), SQL_TYPE_DATE);
    EXPECT_EQ(numeric(3, SQL_DESC_NULLABLE), SQL_NO_NULLS);
    // The character column reports SQL_TRUE for unsigned, while the two numeric columns report
    // SQL_FALSE.
    EXPECT_EQ(numeric(1, SQL_DESC_UNSIGNED), SQL_TRUE);
    EXPECT_EQ(numeric(5, SQL_DESC_UNSIGNED), SQL_FALSE) << "INTEGER is signed";
    EXPECT_EQ(numeric(6, SQL_DESC_UNSIGNED), SQL_FALSE) << "NUMERIC is signed";
    EXPECT_EQ(numeric(1, SQL_DESC_UPDATABLE), SQL_ATTR_READWRITE_UNKNOWN);
    EXPECT_EQ(numeric(1, SQL_DESC_CASE_SENSITIVE), SQL_FALSE);
    EXPECT_EQ(numeric(1, SQL_DESC_AUTO_UNIQUE_VALUE), SQL_FALSE);
    EXPECT_EQ(numeric(1, SQL_DESC_FIXED_PREC_SCALE), SQL_FALSE);
    EXPECT_EQ(numeric(1, SQL_DESC_COUNT), 7);

    // Identifier 1212 asks for nothing; the 2.x nullable identifier and others are refused.
    SQLLEN v = -7;
    EXPECT_EQ(SQLColAttribute(stmt, 1, 1212, nullptr, 0, nullptr, &v), SQL_SUCCESS);
    EXPECT_EQ(v, -7);
    // Each refused identifier is checked by the state it left, read right after its own call.
    for (SQLUSMALLINT id : {0, 1, 7, 19, 33, 1004, 1007, 1009, 1010, 1213}) {
        EXPECT_EQ(SQLColAttribute(stmt, 1, id, nullptr, 0, nullptr, &v), SQL_ERROR) << id;
        EXPECT_EQ(stmtState(), "HY091") << id;
    }
    // Column 0 through SQLColAttribute gives 07009, "Invalid descriptor index", where
    // SQLDescribeCol gave "Column out of range" for the same index.
    EXPECT_EQ(SQLColAttribute(stmt, 0, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &v), SQL_ERROR);
    auto rows = diagRows(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "07009");
    EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]Invalid descriptor index");

    // A 3-byte buffer takes "Re" and the NUL out of "Remarks"; the length reports all 7
    // characters.
    char small[3] = "";
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_NAME, small, sizeof small, &length, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "Re");
    EXPECT_EQ(length, 7);
    EXPECT_EQ(stmtState(), "01004");
    EXPECT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_NAME, small, -1, &length, nullptr), SQL_ERROR);
    EXPECT_EQ(stmtState(), "HY090");
}

// A statement run again with the same columns keeps its IRD records as they were written; other columns,
// or none, write them anew.
TEST_F(MetadataTest, TheSameColumnsAgainKeepTheRecords) {
    // Flattens every column's five text fields and five numeric fields into one comma-separated
    // line per column, so that whole IRDs can be compared as strings.
    auto described = [&] {
        std::string out;
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
        for (SQLUSMALLINT c = 1; c <= count; ++c) {
            for (SQLUSMALLINT f : {SQL_DESC_NAME, SQL_DESC_LABEL, SQL_DESC_BASE_COLUMN_NAME,
                                   SQL_DESC_TABLE_NAME, SQL_DESC_TYPE_NAME})
                out += textAttr(c, f) + ",";
            for (SQLUSMALLINT f : {SQL_DESC_TYPE, SQL_DESC_LENGTH, SQL_DESC_NULLABLE, SQL_DESC_DISPLAY_SIZE,
                                   SQL_DESC_OCTET_LENGTH})
                out += std::to_string(numeric(c, f)) + ",";
            out += "\n";
        }
        return out;
    };
    // Each run closes the last one's result first, as an execution does.
    auto close = [&] { ZSqlFreeStatement(&S(), SQL_CLOSE); };
    executeSample();
    const std::string first = described();
    // The address of record 1 is kept, to show that a run with the same columns reuses the record
    // storage instead of rebuilding it.
    const OdbcDescRecord* records = &S().ird->record(1);
    close();
    executeSample();
    EXPECT_EQ(described(), first);
    EXPECT_EQ(&S().ird->record(1), records) << "the records were written again";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<ResultSet><ResultSetMetaData "
                             "statementType=\"SELECT\" columnCount=\"2\" rowCount=\"0\">";
    close();
    execute(head + column(1, "NAME", "", "VARCHAR", "true") + column(2, "ID", "", "INTEGER", "false") +
            "</ResultSetMetaData><ResultSetData/></ResultSet>");
    // Traced field by field. NAME is VARCHAR (type 12), length 80, nullable 1, display 80, octet
    // 80. ID is INTEGER (type 4), length 10, not nullable, display 11, octet 4.
    EXPECT_EQ(described(), "NAME,NAME,NAME,T1,VARCHAR,12,80,1,80,80,\nID,ID,ID,T1,INTEGER,4,10,0,11,4,\n");
    close();
    execute(head + column(1, "NAME", "Who", "VARCHAR", "true") + column(2, "ID", "", "INTEGER", "false") +
            "</ResultSetMetaData><ResultSetData/></ResultSet>");
    // Only column 1's label differs from the previous run, yet the name and label both become
    // "Who" while the base name stays NAME. A change of label alone is enough to write the records
    // anew.
    EXPECT_EQ(described(), "Who,Who,NAME,T1,VARCHAR,12,80,1,80,80,\nID,ID,ID,T1,INTEGER,4,10,0,11,4,\n");
    // Freeing the result and describing again empties the IRD.
    freeResultSet(S().result);
    populateIrd(S());
    EXPECT_EQ(S().ird->count, 0);
    close();
    // The sample, run after an empty IRD, gives the same description as the first run, so
    // refilling starts from nothing.
    executeSample();
    EXPECT_EQ(described(), first);
}

TEST_F(MetadataTest, NoResultDescribesNothing) {
    SQLLEN v = 0;
    // Nothing has been executed, so the IRD has no records, and column 1 is an invalid descriptor
    // index.
    EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &v), SQL_ERROR);
    EXPECT_EQ(stmtState(), "07009");
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    // A catalog result built from a definition: no base names, but every column named and labelled.
    auto r = std::make_unique<ReplyResultSet>();
    // Only tableName, columnLabel, sqlType and nullable are set. The second column reuses c and so
    // keeps the first column's table name and nullability.
    ReplyColumn c;
    c.tableName = "Catalog";
    c.columnLabel = "TABLE_CAT";
    c.sqlType = SQL_VARCHAR;
    c.nullable = true;
    r->columns.push_back(c);
    c.columnLabel = "KEY_SEQ";
    c.sqlType = SQL_SMALLINT;
    r->columns.push_back(c);
    r->columnCount = 2;
    S().result = std::move(r);
    populateIrd(S());
    EXPECT_EQ(textAttr(1, SQL_DESC_NAME), "TABLE_CAT");
    EXPECT_EQ(textAttr(1, SQL_DESC_LABEL), "TABLE_CAT");
    // No columnName is given, so the base column name is empty while the label still names the
    // column.
    EXPECT_EQ(textAttr(1, SQL_DESC_BASE_COLUMN_NAME), "");
    EXPECT_EQ(numeric(1, SQL_DESC_UNNAMED), SQL_NAMED);
    // Only an SQL type is given for KEY_SEQ: its type name comes back empty, and its length, 5, is
    // derived from SQL_SMALLINT.
    EXPECT_EQ(textAttr(2, SQL_DESC_TYPE_NAME), "");
    EXPECT_EQ(numeric(2, SQL_DESC_LENGTH), 5);
    EXPECT_EQ(textAttr(2, SQL_DESC_TABLE_NAME), "Catalog");
    // Without a result, the IRD is emptied.
    freeResultSet(S().result);
    populateIrd(S());
    EXPECT_EQ(S().ird->count, 0);
}

// ---- Descriptor entry points --------------------------------------------------------------------------

TEST_F(MetadataTest, GetDescFieldRules) {
    SQLSMALLINT count = -1;
    // An IRD without records answers nothing, not even its count.
    EXPECT_EQ(SQLGetDescField(ird(), 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_ERROR);
    auto rows = diagRows(SQL_HANDLE_DESC, ird());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "HY007");
    EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]Associated statement is not prepared");

    // Setting a field of record 2 creates record 1 as well and raises the ARD's count to 2.
    ASSERT_EQ(SQLSetDescField(ard(), 2, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_CHAR, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLGetDescField(ard(), 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    SQLINTEGER unused = 77;
    // Record 3 is past the count: SQL_NO_DATA, with the buffer left at 77.
    EXPECT_EQ(SQLGetDescField(ard(), 3, SQL_DESC_TYPE, &unused, 0, nullptr), SQL_NO_DATA);
    // Record 0 of the ARD is refused for SQL_DESC_TYPE with 07009.
    EXPECT_EQ(SQLGetDescField(ard(), 0, SQL_DESC_TYPE, &unused, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(descState(ard()), "07009");
    // Identifiers that are no descriptor field write nothing and succeed.
    for (SQLSMALLINT id : {3, 7, 19, 1014}) {
        EXPECT_EQ(SQLGetDescField(ard(), 1, id, &unused, sizeof unused, nullptr), SQL_SUCCESS) << id;
        EXPECT_EQ(unused, 77);
    }
    // Fields are written at their own width.
    char wide[16];
    // The buffer is 16 bytes of 0x55. After reading the concise type, the byte just past the
    // SQLSMALLINT is still 0x55, so only 2 bytes were written despite BufferLength 16.
    memset(wide, 0x55, sizeof wide);
    ASSERT_EQ(SQLGetDescField(ard(), 2, SQL_DESC_CONCISE_TYPE, wide, sizeof wide, nullptr), SQL_SUCCESS);
    SQLSMALLINT concise = 0;
    memcpy(&concise, wide, sizeof concise);
    EXPECT_EQ(concise, SQL_C_CHAR);
    EXPECT_EQ(static_cast<unsigned char>(wide[sizeof concise]), 0x55u);
    SQLULEN arraySize = 0;
    // The implicit ARD starts with an array size of 1 and an allocation type of
    // SQL_DESC_ALLOC_AUTO.
    ASSERT_EQ(SQLGetDescField(ard(), 0, SQL_DESC_ARRAY_SIZE, &arraySize, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(arraySize, 1u);
    SQLSMALLINT allocType = 0;
    ASSERT_EQ(SQLGetDescField(ard(), 0, SQL_DESC_ALLOC_TYPE, &allocType, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(allocType, SQL_DESC_ALLOC_AUTO);

    executeSample();
    char name[8] = "";
    SQLINTEGER length = 0;
    // An 8-byte buffer fits "Remarks" (7 characters and the NUL). Column 7's name is cut to
    // "COLUMN_" with its full length of 11 and a 01004 warning.
    EXPECT_EQ(SQLGetDescField(ird(), 2, SQL_DESC_NAME, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "Remarks");
    EXPECT_EQ(length, 7);
    EXPECT_EQ(SQLGetDescField(ird(), 7, SQL_DESC_NAME, name, sizeof name, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "COLUMN_");
    EXPECT_EQ(length, 11);
    EXPECT_EQ(descState(ird()), "01004");
    // A negative length is refused with HY090 before anything is read.
    EXPECT_EQ(SQLGetDescField(ird(), 7, SQL_DESC_NAME, name, -2, &length), SQL_ERROR);
    EXPECT_EQ(descState(ird()), "HY090");
    SQLULEN size = 0;
    // The 2147483647 of a LONG VARCHAR column is read through an SQLULEN.
    ASSERT_EQ(SQLGetDescField(ird(), 2, SQL_DESC_LENGTH, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 2147483647u);
}

TEST_F(MetadataTest, SetDescFieldRules) {
    // Growing makes fresh records, also over records that were there before and were cut away.
    ASSERT_EQ(SQLSetDescField(ard(), 0, SQL_DESC_COUNT, (SQLPOINTER)6, 0), SQL_SUCCESS);
    for (SQLSMALLINT rec = 1; rec <= 6; ++rec)
        ASSERT_EQ(SQLSetDescField(ard(), rec, SQL_DESC_DATA_PTR, this, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard(), 0, SQL_DESC_COUNT, (SQLPOINTER)2, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard(), 5, SQL_DESC_OCTET_LENGTH, (SQLPOINTER)40, 0), SQL_SUCCESS);
    // Writing a field of record 5 raises the count to 5.
    EXPECT_EQ(S().ard->count, 5);
    for (int rec : {3, 4}) {
        EXPECT_EQ(S().ard->record(rec).conciseType, SQL_C_DEFAULT);
        EXPECT_EQ(S().ard->record(rec).type, SQL_C_DEFAULT);
        EXPECT_EQ(S().ard->record(rec).dataPtr, nullptr);
    }
    EXPECT_EQ(S().ard->record(5).octetLength, 40);

    // A count outside 0..32767 leaves the records as they are.
    EXPECT_EQ(SQLSetDescField(ard(), 0, SQL_DESC_COUNT, (SQLPOINTER)-1, 0), SQL_ERROR);
    EXPECT_EQ(S().ard->count, 5);
    EXPECT_EQ(SQLSetDescField(ard(), 0, SQL_DESC_COUNT, (SQLPOINTER)40000, 0), SQL_ERROR);
    EXPECT_EQ(S().ard->count, 5);
    // The allocation type is refused as a field to set, with HY091.
    EXPECT_EQ(SQLSetDescField(ard(), 0, SQL_DESC_ALLOC_TYPE, (SQLPOINTER)SQL_DESC_ALLOC_USER, 0), SQL_ERROR);
    EXPECT_EQ(descState(ard()), "HY091");

    // Names and the unnamed flag.
    ASSERT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_NAME, (SQLPOINTER) "AMOUNTxyz", 6), SQL_SUCCESS);
    EXPECT_EQ(S().ard->record(1).name, "AMOUNT");
    EXPECT_EQ(S().ard->record(1).unnamed, SQL_NAMED);
    ASSERT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_NAME, (SQLPOINTER) "", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(S().ard->record(1).unnamed, SQL_UNNAMED);
    // SQL_DESC_UNNAMED may be set only to SQL_UNNAMED; SQL_NAMED is refused with HY091.
    EXPECT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_UNNAMED, (SQLPOINTER)SQL_NAMED, 0), SQL_ERROR);
    EXPECT_EQ(descState(ard()), "HY091");
    EXPECT_EQ(SQLSetDescField(ard(), 1, SQL_DESC_UNNAMED, (SQLPOINTER)SQL_UNNAMED, 0), SQL_SUCCESS);

    // Types: SQL_DESC_TYPE sets the concise type with it and runs the defaults; for a datetime type the
    // concise type follows the code. The concise type goes through the setter of the descriptor's kind.
    ASSERT_EQ(SQLSetDescField(apd(), 1, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_LONG, 0), SQL_SUCCESS);
    // Precision is set directly to 9, so that resetting it to 0 shows the defaults ran when
    // SQL_DESC_TYPE was set. Length becoming 1 shows the same.
    S().apd->record(1).precision = 9;
    ASSERT_EQ(SQLSetDescField(apd(), 1, SQL_DESC_TYPE, (SQLPOINTER)SQL_VARCHAR, 0), SQL_SUCCESS);
    EXPECT_EQ(S().apd->record(1).type, SQL_VARCHAR);
    EXPECT_EQ(S().apd->record(1).conciseType, SQL_VARCHAR);
    EXPECT_EQ(S().apd->record(1).length, 1u);
    EXPECT_EQ(S().apd->record(1).precision, 0);
    // An ARD concise type of SQL_C_TIME and an IPD concise type of SQL_TYPE_DATE both give the
    // verbose SQL_DATETIME and the matching interval code.
    ASSERT_EQ(SQLSetDescField(ard(), 2, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_TIME, 0), SQL_SUCCESS);
    EXPECT_EQ(S().ard->record(2).type, SQL_DATETIME);
    EXPECT_EQ(S().ard->record(2).datetimeIntervalCode, SQL_CODE_TIME);
    ASSERT_EQ(SQLSetDescField(ipd(), 1, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_TYPE_DATE, 0), SQL_SUCCESS);
    EXPECT_EQ(S().ipd->record(1).type, SQL_DATETIME);
    EXPECT_EQ(S().ipd->record(1).datetimeIntervalCode, SQL_CODE_DATE);
    // The type is set first and the code second; only then does the concise type resolve to
    // SQL_C_TYPE_TIMESTAMP.
    ASSERT_EQ(SQLSetDescField(ard(), 3, SQL_DESC_TYPE, (SQLPOINTER)SQL_DATETIME, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard(), 3, SQL_DESC_DATETIME_INTERVAL_CODE, (SQLPOINTER)SQL_CODE_TIMESTAMP, 0),
              SQL_SUCCESS);
    EXPECT_EQ(S().ard->record(3).conciseType, SQL_C_TYPE_TIMESTAMP);
    // A non-datetime type clears the interval code back to 0.
    ASSERT_EQ(SQLSetDescField(ard(), 3, SQL_DESC_TYPE, (SQLPOINTER)SQL_C_CHAR, 0), SQL_SUCCESS);
    EXPECT_EQ(S().ard->record(3).conciseType, SQL_C_CHAR);
    EXPECT_EQ(S().ard->record(3).datetimeIntervalCode, 0);

    // Read-only fields and unknown identifiers.
    for (SQLSMALLINT id :
         {SQL_DESC_DISPLAY_SIZE, SQL_DESC_NULLABLE, SQL_DESC_TYPE_NAME, SQL_DESC_LABEL, 9999}) {
        EXPECT_EQ(SQLSetDescField(ard(), 1, id, (SQLPOINTER)1, 0), SQL_ERROR) << id;
        EXPECT_EQ(descState(ard()), "HY091") << id;
    }
    // A record field on record 0 gives 07009 rather than HY091.
    EXPECT_EQ(SQLSetDescField(ard(), 0, SQL_DESC_OCTET_LENGTH, (SQLPOINTER)1, 0), SQL_ERROR);
    EXPECT_EQ(descState(ard()), "07009");

    // The IRD: only the two status pointers may be set.
    SQLUSMALLINT statuses[4];
    // The array status pointer is a header field of the IRD and is stored as given; record fields
    // and the count are refused.
    EXPECT_EQ(SQLSetDescField(ird(), 0, SQL_DESC_ARRAY_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    EXPECT_EQ(S().ird->arrayStatusPtr, statuses);
    EXPECT_EQ(SQLSetDescField(ird(), 1, SQL_DESC_NAME, (SQLPOINTER) "x", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(descState(ird()), "HY016");
    EXPECT_EQ(SQLSetDescField(ird(), 0, SQL_DESC_COUNT, (SQLPOINTER)1, 0), SQL_ERROR);
}

TEST_F(MetadataTest, DescRecords) {
    SQLLEN octet = 0, indicator = 0;
    char data[8];
    for (SQLHDESC d : {ipd(), apd()}) {
        // Record 0 is refused on both parameter descriptors, with "Invalid descriptor index".
        EXPECT_EQ(SQLSetDescRec(d, 0, SQL_VARCHAR, 0, 8, 0, 0, data, &octet, &indicator), SQL_ERROR);
        auto rows = diagRows(SQL_HANDLE_DESC, d);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]Invalid descriptor index");
    }
    EXPECT_EQ(SQLSetDescRec(ird(), 1, SQL_VARCHAR, 0, 8, 0, 0, data, &octet, &indicator), SQL_ERROR);
    EXPECT_EQ(descState(ird()), "HY016");

    // Record 3 starts as SQL_C_LONG with length forced to 33. SQLSetDescRec then gives
    // SQL_DATETIME with code TIME and a Length of 6. The 6 lands in the octet length.
    ASSERT_EQ(SQLSetDescField(apd(), 3, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_LONG, 0), SQL_SUCCESS);
    S().apd->record(3).length = 33;
    ASSERT_EQ(SQLSetDescRec(apd(), 3, SQL_DATETIME, SQL_CODE_TIME, 6, 2, 1, data, &octet, &indicator),
              SQL_SUCCESS);
    const OdbcDescRecord& r = S().apd->record(3);
    EXPECT_EQ(r.type, SQL_DATETIME);
    EXPECT_EQ(r.datetimeIntervalCode, SQL_CODE_TIME);
    EXPECT_EQ(r.conciseType, SQL_C_TYPE_TIME); // from the type and its code; the length is left as it was
    EXPECT_EQ(r.length, 33u);
    EXPECT_EQ(r.octetLength, 6);
    EXPECT_EQ(r.dataPtr, data);
    EXPECT_EQ(r.octetLengthPtr, &octet);
    EXPECT_EQ(r.indicatorPtr, &indicator);

    SQLCHAR name[16] = "";
    SQLSMALLINT nameLength = -1, type = 0, subType = 0, precision = 0, scale = 0, nullable = 0;
    SQLLEN length = 0;
    // Before any execution, the IRD refuses with HY007, as SQLGetDescField did.
    EXPECT_EQ(SQLGetDescRec(ird(), 1, name, sizeof name, &nameLength, &type, &subType, &length, &precision,
                            &scale, &nullable),
              SQL_ERROR);
    EXPECT_EQ(descState(ird()), "HY007");
    executeSample();
    ASSERT_EQ(SQLGetDescRec(ird(), 3, name, sizeof name, &nameLength, &type, &subType, &length, &precision,
                            &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "BORN");
    EXPECT_EQ(nameLength, 4);
    EXPECT_EQ(type, SQL_DATETIME);
    EXPECT_EQ(subType, SQL_CODE_DATE);
    // The Length here is 6, while SQLDescribeCol gave 10 as the same column's size.
    EXPECT_EQ(length, 6);
    EXPECT_EQ(nullable, SQL_NO_NULLS);
    // Record 8 is past the 7 columns and gives SQL_NO_DATA; record 0 gives 07009.
    EXPECT_EQ(SQLGetDescRec(ird(), 8, name, sizeof name, &nameLength, &type, &subType, &length, &precision,
                            &scale, &nullable),
              SQL_NO_DATA);
    EXPECT_EQ(SQLGetDescRec(ird(), 0, name, sizeof name, &nameLength, &type, &subType, &length, &precision,
                            &scale, &nullable),
              SQL_ERROR);
    EXPECT_EQ(descState(ird()), "07009");
}

TEST_F(MetadataTest, CopyDesc) {
    SQLHDESC explicitDesc = SQL_NULL_HDESC;
    // An explicitly allocated descriptor on the connection is the copy target throughout this
    // test.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &explicitDesc), SQL_SUCCESS);
    // An empty IRD cannot be copied; the error goes to the target.
    EXPECT_EQ(SQLCopyDesc(ird(), explicitDesc), SQL_ERROR);
    EXPECT_EQ(descState(explicitDesc), "HY007");
    // A null source or a null target is caught as an invalid handle.
    EXPECT_EQ(SQLCopyDesc(nullptr, explicitDesc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLCopyDesc(ird(), nullptr), SQL_INVALID_HANDLE);

    executeSample();
    // The array size is set directly on the IRD, to show that header fields are copied along with
    // the records.
    S().ird->arraySize = 3;
    ASSERT_EQ(SQLCopyDesc(ird(), explicitDesc), SQL_SUCCESS);
    auto& copy = *static_cast<OdbcDescriptor*>(explicitDesc);
    EXPECT_EQ(copy.count, 7);
    // The copy takes the records and the array size. The target keeps its own allocation type,
    // SQL_DESC_ALLOC_USER, and reports the ARD kind.
    EXPECT_EQ(copy.kind, static_cast<uint32_t>(kDescArd));
    EXPECT_EQ(copy.allocType, SQL_DESC_ALLOC_USER);
    EXPECT_EQ(copy.arraySize, 3u);
    EXPECT_EQ(copy.record(2).name, "Remarks");
    EXPECT_EQ(copy.record(2).baseColumnName, "NOTES");
    EXPECT_EQ(copy.record(3).conciseType, SQL_TYPE_DATE);
    EXPECT_TRUE(diagRows(SQL_HANDLE_DESC, explicitDesc).empty());

    // Nothing is copied into an IRD.
    EXPECT_EQ(SQLCopyDesc(explicitDesc, ird()), SQL_ERROR);
    EXPECT_EQ(descState(ird()), "HY016");
    // The refused copy leaves the IRD with all 7 of its records.
    EXPECT_EQ(S().ird->count, 7);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, explicitDesc), SQL_SUCCESS);
}

} // namespace
