// The catalog of schema ZDBS: its tables over the fixture bases, conditions evaluated in memory, the result
// description, its faults, the queries the ODBC driver's catalog functions send (verbatim) and the table
// description of sqlgettabledesc.
#include "select_support.h"
#include "zsqlentry.h"

namespace {

using stest::Exec;
using stest::Reply;
using Table = std::vector<std::vector<std::string>>;

// Registering at namespace scope makes the environment take part before any test runs; googletest
// takes ownership of the object made with new.
const ::testing::Environment* const kCleanup = ::testing::AddGlobalTestEnvironment(new vtest::LogDirCleanup);

// WIDE has eleven fields, so that field numbers compare as texts ("10" before "3").
constexpr const char kFixture[] = R"(base WIDE
field F1 INTEGER
field F2 PHRASE mandatory
field F3 NUMBER
field F4 DATE
field F5 TIME
field F6 TEXT
field F7 STRING
field F8 PHRASE
field F9 PHRASE
field F10 PHRASE
field F11 PHRASE
)";

// Each test starts from the kernel that vtest::KernelTest prepares, plus the base WIDE loaded from
// kFixture, so kAllBases holds the fixture bases followed by WIDE.
class Catalog : public vtest::KernelTest {
protected:
    void SetUp() override {
        vtest::KernelTest::SetUp();
        // ASSERT_EQ inside SetUp stops the test when the fixture text is not loaded, so no test
        // runs against a kernel without WIDE.
        ASSERT_EQ(zk_load_fixture_text(kFixture), ZDB_DONE) << zk_last_error();
        UpdateRCS("ZARNSQL_LOG", "0");
    }
};

// One column of the rows of a reply.
std::vector<std::string> Column(const std::string& xml, size_t index) {
    // Rows shorter than index yield "?" instead of being read past their end, so a missing field
    // shows up as a mismatch in the expectation.
    std::vector<std::string> out;
    for (const auto& row : stest::Rows(xml))
        out.push_back(index < row.size() ? row[index] : "?");
    return out;
}

// Expected base names in the kernel's order, which is neither alphabetical nor by name length;
// several tests compare whole columns with this list.
const std::vector<std::string> kAllBases = {"T1", "P1", "AUTHORS", "BOOKS", "NK1", "NK2", "ONE", "WIDE"};

// A whole ZDBS.TABLES reply gives one row per base, each owned by admin, and the column metadata
// types NAME and OWNER as VARCHAR of length 255.
TEST_F(Catalog, TablesListsEveryBaseInTheKernelsOrder) {
    stest::Trace();
    Reply r = Exec("SELECT * FROM ZDBS.TABLES", -1);
    EXPECT_EQ(r.status, 1) << r.xml;
    EXPECT_TRUE(stest::Orders().empty()); // no CCL at all
    EXPECT_EQ(Column(r.xml, 0), kAllBases);
    EXPECT_EQ(Column(r.xml, 1), std::vector<std::string>(kAllBases.size(), "admin"));
    EXPECT_NE(
        r.xml.find(
            "<ColumnMetaData ID=\"1\" tableName=\"ZDBS.TABLES\" columnName=\"NAME\" columnType=\"VARCHAR\" "
            "maxLength=\"255\" isNullable=\"false\" isSerial=\"false\" isPrimaryKey=\"false\" "
            "isUnique=\"false\"/>\r\n<ColumnMetaData ID=\"2\" tableName=\"ZDBS.TABLES\" "
            "columnName=\"OWNER\" columnType=\"VARCHAR\""),
        std::string::npos)
        << r.xml;
    EXPECT_EQ(stest::Attribute(r.xml, "rowCount"), std::to_string(kAllBases.size()));
}

TEST_F(Catalog, ColumnsOfOneTable) {
    Reply r = Exec("SELECT * FROM ZDBS.COLUMNS WHERE TABLENAME = 'WIDE'", -1);
    EXPECT_EQ(r.status, 1) << r.xml;
    Table rows = stest::Rows(r.xml);
    ASSERT_EQ(rows.size(), 11u);
    // Fields are TABLENAME, COLNAME, SQLTYPE, NULLABLE, ORDINAL and PRIMARYKEY; F2 is declared
    // mandatory, so its NULLABLE is 0.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"WIDE", "F1", "INTEGER", "1", "1", "0"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"WIDE", "F2", "VARCHAR", "0", "2", "0"}));
    // The kernel types map as PHRASE to VARCHAR, NUMBER to NUMERIC, TEXT to LONG VARCHAR and
    // STRING to LONG VARBINARY.
    EXPECT_EQ(Column(r.xml, 2),
              (std::vector<std::string>{"INTEGER", "VARCHAR", "NUMERIC", "DATE", "TIME", "LONG VARCHAR",
                                        "LONG VARBINARY", "VARCHAR", "VARCHAR", "VARCHAR", "VARCHAR"}));
    // The metadata types the six catalog columns themselves, not the fields they describe: three
    // VARCHAR followed by three INTEGER.
    std::vector<std::string> types = stest::All(r.xml, "columnType=\"", "\"");
    EXPECT_EQ(types,
              (std::vector<std::string>{"VARCHAR", "VARCHAR", "VARCHAR", "INTEGER", "INTEGER", "INTEGER"}));
    // The primary key of BOOKS.
    EXPECT_EQ(
        Column(Exec("SELECT COLNAME, PRIMARYKEY FROM ZDBS.COLUMNS WHERE TABLENAME = 'BOOKS'", -1).xml, 1),
        (std::vector<std::string>{"1", "0", "0", "0", "0", "0"}));
}

// One query together with the exact first column of its rows; an empty list means the reply has no
// rows.
struct ConditionCase {
    const char* sql;
    std::vector<std::string> firstColumn;
};

TEST_F(Catalog, ConditionsAreEvaluatedInMemory) {
    // Matching is on text and case-insensitive: = 'books' finds BOOKS, LIKE 'OoK' finds BOOKS as a
    // substring, and NOT LIKE 'N' drops NK1, NK2 and ONE. ORDINAL < '3' compares as text, so "1",
    // "2", "10" and "11" pass and F1, F2, F10, F11 come back. On ZDBS.TABLES the pattern = '%'
    // keeps every base, while LIKE 'N%' keeps none.
    const ConditionCase cases[] = {
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME = 'books'", {"BOOKS"}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME = '%'", kAllBases},
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME LIKE 'OoK'", {"BOOKS"}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME LIKE 'N%'", {}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME NOT LIKE 'N'", {"T1", "P1", "AUTHORS", "BOOKS", "WIDE"}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME < 'C'", {"AUTHORS", "BOOKS"}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE 'O' < NAME", {"T1", "P1", "ONE", "WIDE"}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME = 'T1' OR OWNER = 'nobody'", {"T1"}},
        {"SELECT COLNAME FROM ZDBS.COLUMNS WHERE TABLENAME = 'WIDE' AND ORDINAL < '3'",
         {"F1", "F2", "F10", "F11"}},
        {"SELECT COLNAME FROM ZDBS.COLUMNS WHERE TABLENAME = 'WIDE' AND NULLABLE = 0", {"F2"}},
        {"SELECT TABLENAME FROM ZDBS.COLUMNS WHERE COLNAME = 'TITLE' OR TABLENAME = 'ONE'",
         {"P1", "BOOKS", "ONE"}},
        {"SELECT COLNAME FROM ZDBS.COLUMNS WHERE TABLENAME = '%' AND COLNAME = 'BORN'", {"BORN"}},
        {"SELECT FKTABLE_NAME FROM ZDBS.KEYREFS WHERE FKTABLE_NAME = '%'", {}},
        {"SELECT FKTABLE_NAME FROM ZDBS.KEYREFS WHERE DELETE_RULE = 'cascade'", {"BOOKS"}},
        {"SELECT FKTABLE_NAME FROM ZDBS.KEYREFS WHERE NOSUCH = 'x'", {}},
        {"SELECT FKTABLE_NAME FROM ZDBS.KEYREFS WHERE FKTABLE_NAME BETWEEN 'A' AND 'Z'", {}},
        // A comparison with NULL (or '') holds for no row, negated or not.
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME <> NULL", {}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE NOT (NAME = NULL)", {}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE '' < NAME", {}},
        {"SELECT COLNAME FROM ZDBS.COLUMNS WHERE TABLENAME >= NULL OR COLNAME = 'BORN'", {"BORN"}},
        {"SELECT FKTABLE_NAME FROM ZDBS.KEYREFS WHERE DELETE_RULE <> ''", {}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME LIKE NULL", {}},
        {"SELECT NAME FROM ZDBS.TABLES WHERE NAME NOT LIKE ''", {}},
    };
    // Passing -1 as the block size asks for all rows in one reply, so status 1 is expected for
    // each case.
    for (const ConditionCase& c : cases) {
        Reply r = Exec(c.sql, -1);
        EXPECT_EQ(r.status, 1) << c.sql << "\n" << r.xml;
        EXPECT_EQ(Column(r.xml, 0), c.firstColumn) << c.sql;
    }
}

// The fixture has a single foreign key, BOOKS.AUTHOR referring to AUTHORS.ID, and its rules appear
// in upper case.
TEST_F(Catalog, ForeignKeys) {
    Reply r = Exec("SELECT * FROM ZDBS.KEYREFS", -1);
    EXPECT_EQ(stest::Rows(r.xml), (Table{{"BOOKS", "AUTHOR", "AUTHORS", "ID", "CASCADE", "RESTRICT"}}));
    std::vector<std::string> names = stest::All(r.xml, "columnName=\"", "\"");
    EXPECT_EQ(names, (std::vector<std::string>{"FKTABLE_NAME", "FKCOLUMN_NAME", "PKTABLE_NAME",
                                               "PKCOLUMN_NAME", "DELETE_RULE", "UPDATE_RULE"}));
}

// Items may mix columns, text constants and numbers; lower-case zdbs.tables is accepted as well.
TEST_F(Catalog, ItemsLabelsAndConstants) {
    Reply r = Exec("SELECT OWNER AS O, 'FOO', NAME, 5 AS FIVE FROM zdbs.tables WHERE NAME = 'T1'");
    EXPECT_EQ(r.status, 1) << r.xml;
    EXPECT_EQ(stest::Rows(r.xml), (Table{{"admin", "FOO", "T1", "5"}}));
    // Only aliased items and unnamed constants have a label: 'FOO', the second item, gets
    // COLUMN002, and NAME has none, so there are three labels for four items.
    EXPECT_EQ(stest::All(r.xml, "columnLabel=\"", "\""),
              (std::vector<std::string>{"O", "COLUMN002", "FIVE"}));
    // There are four tableName attributes in the reply, and the last one names the catalog table.
    EXPECT_EQ(stest::All(r.xml, "tableName=\"", "\"").size(), 4u);
    EXPECT_EQ(stest::All(r.xml, "tableName=\"", "\"")[3], "ZDBS.TABLES");
}

// The fault text and source expected for one query; both are compared exactly.
struct FaultCase {
    const char* sql;
    const char* text;
    const char* source;
};

TEST_F(Catalog, Faults) {
    // Some kinds of fault come from validation and others come later, from evaluating the
    // condition, which is why the expected sources differ; the texts are kept character for
    // character, spelling included.
    const FaultCase cases[] = {
        {"SELECT FOO FROM ZDBS.TABLES", "Could not find column \"FOO\" in any specified table.",
         "ZSQLFilter::CreateDictionaryMetaData"},
        // A column of another catalog table is no column of the one named.
        {"SELECT TABLENAME FROM ZDBS.TABLES", "Could not find column \"TABLENAME\" in any specified table.",
         "ZSQLFilter::CreateDictionaryMetaData"},
        {"SELECT NAME, COLNAME FROM ZDBS.COLUMNS", "Could not find column \"NAME\" in any specified table.",
         "ZSQLFilter::CreateDictionaryMetaData"},
        {"SELECT COLUMNS.NAME FROM ZDBS.TABLES",
         "Column \"COLUMNS.NAME\" does not exist - perhaps you mean \"TABLES.NAME\"?",
         "ZSQLFilter::CreateDictionaryMetaData"},
        {"SELECT FOO.TABLES.NAME FROM ZDBS.TABLES", "Invalid schema name \"FOO\" in column specification.",
         "ZSQLFilter::CreateDictionaryMetaData"},
        {"SELECT * FROM ZDBS.VIEWS", "Table \"ZDBS.VIEWS\" does not exist.", "ZSQLValidation:1333"},
        {"SELECT * FROM ZDBS.TABLES ORDER BY NAME", "Cannot use ORDER BY with dictionary selection.",
         "ZSQLValidation:1495"},
        {"SELECT * FROM ZDBS.COLUMNS WHERE ORDINAL BETWEEN 1 AND 3", "Condition type not yet supported",
         "ZDICT_GetTablesList"},
        {"SELECT * FROM ZDBS.TABLES WHERE FOO = 'x'",
         "Column \"FOO\" in comparison cannot be found in ZDBS.TABLES.", "DICT_GetTablesList"},
        {"SELECT * FROM ZDBS.COLUMNS WHERE FOO LIKE 'x'",
         "Column \"FOO\" in LIKE predicate cannot be found in ZDBS.TABLES.", "DICT_GetTablesList"},
        {"SELECT * FROM ZDBS.TABLES WHERE 'a' = 'b'", "A comparison must include a column reference",
         "DICT_GetTablesList"},
        {"SELECT * FROM ZDBS.TABLES WHERE NAME = OWNER",
         "A comparison must include an expression that evaulates to a constant value.", "DICT_GetTablesList"},
        {"SELECT * FROM ZDBS.COLUMNS WHERE TABLENAME = COLNAME",
         "A comparison must include an expression that evaluates to a constant value.", "DICT_GetTablesList"},
        {"SELECT * FROM ZDBS.TABLES WHERE NAME = 'T1' AND OWNER IS NULL", "Condition type not yet supported",
         "ZDICT_GetTablesList"},
    };
    for (const FaultCase& c : cases) {
        Reply r = Exec(c.sql);
        vtest::FaultParts f = vtest::ParseFault(r.xml);
        EXPECT_TRUE(f.isFault) << c.sql << "\n" << r.xml;
        EXPECT_EQ(f.text, c.text) << c.sql;
        EXPECT_EQ(f.source, c.source) << c.sql;
        // A clear low bit in the status means failure, the same test that zdbs_fixture_loader
        // applies to kernel return codes.
        EXPECT_EQ(r.status & 1, 0) << c.sql;
    }
}

// Eight bases in blocks of three: block 1 holds rows 1 to 3, and block 3 holds rows 7 and 8.
TEST_F(Catalog, BlocksOfCatalogRows) {
    // Status 3 here, where more rows follow, differs from the status 1 of the last block.
    Reply first = Exec("SELECT NAME FROM ZDBS.TABLES", 3, 1);
    EXPECT_EQ(first.status, 3);
    EXPECT_EQ(Column(first.xml, 0), (std::vector<std::string>{"T1", "P1", "AUTHORS"}));
    Reply last = Exec("SELECT NAME FROM ZDBS.TABLES", 3, 3);
    EXPECT_EQ(last.status, 1);
    EXPECT_EQ(Column(last.xml, 0), (std::vector<std::string>{"ONE", "WIDE"}));
    EXPECT_EQ(stest::All(last.xml, "<Row rowNumber=\"", "\""), (std::vector<std::string>{"7", "8"}));
    // A block past the end still succeeds, with status 1, and simply contains no rows.
    Reply past = Exec("SELECT NAME FROM ZDBS.TABLES", 3, 4);
    EXPECT_EQ(past.status, 1);
    EXPECT_TRUE(stest::Rows(past.xml).empty());
}

// The texts the ODBC driver's catalog functions send, as they send them.
TEST_F(Catalog, TheDriversQueries) {
    // The driver's table listing query, with no WHERE; the tests below reuse it by appending a
    // condition.
    const std::string tables = "SELECT '' AS TABLE_CAT, OWNER AS TABLE_SCHEM, NAME AS TABLE_NAME, 'TABLE' AS "
                               "TABLE_TYPE, '' AS REMARKS FROM ZDBS.TABLES";
    Reply all = Exec(tables, -1);
    ASSERT_EQ(all.status, 1) << all.xml;
    EXPECT_EQ(Column(all.xml, 2), kAllBases);
    EXPECT_EQ(Column(all.xml, 3), std::vector<std::string>(kAllBases.size(), "TABLE"));
    EXPECT_EQ(stest::All(all.xml, "columnLabel=\"", "\""),
              (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
    // The constants '' and 'TABLE' are repeated in each row, and only the NAME condition narrows
    // the rows.
    EXPECT_EQ(stest::Rows(Exec(tables + " WHERE NAME = 'BOOKS'", -1).xml),
              (Table{{"", "admin", "BOOKS", "TABLE", ""}}));
    Reply none = Exec(tables + " WHERE NAME = 'X_Y'", -1);
    EXPECT_EQ(none.status, 1) << none.xml;
    EXPECT_TRUE(stest::Rows(none.xml).empty());

    // Only OWNER comes from the catalog; every other item is the literal NULL.
    Reply schemas =
        Exec("SELECT NULL AS TABLE_CAT, OWNER AS TABLE_SCHEM, NULL AS TABLE_NAME, NULL AS TABLE_TYPE, "
             "NULL AS REMARKS FROM ZDBS.TABLES",
             -1);
    ASSERT_EQ(schemas.status, 1) << schemas.xml;
    EXPECT_EQ(Column(schemas.xml, 1), std::vector<std::string>(kAllBases.size(), "admin"));
    for (size_t i : {0u, 2u, 3u, 4u}) // the NULL items answer SQL NULL, not an empty text
        EXPECT_EQ(Column(schemas.xml, i), std::vector<std::string>(kAllBases.size(), "NULL")) << i;

    // Eighteen items, most of them constants; of the catalog columns only TABLENAME, COLNAME,
    // SQLTYPE and NULLABLE are read, and NULLABLE appears at index 10.
    Reply columns =
        Exec("select '' AS TABLE_CAT, '' AS TABLE_SCHEM, TABLENAME AS TABLE_NAME, COLNAME AS COLUMN_NAME, "
             "0 AS DATA_TYPE, SQLTYPE AS TYPE_NAME, 0 AS COLUMN_SIZE, 0 AS BUFFER_LENGTH, NULL AS "
             "DECIMAL_DIGITS, NULL AS NUM_PREC_RADIX, NULLABLE, NULL AS REMARKS, NULL AS COLUMN_DEF, 0 AS "
             "SQL_DATA_TYPE, NULL AS SQL_DATE_TIME_SUB, NULL AS CHAR_OCTET_LENGTH, 0 AS ORDINAL_POSITION, "
             "'' AS IS_NULLABLE FROM ZDBS.COLUMNS WHERE TABLENAME = 'AUTHORS'",
             -1);
    ASSERT_EQ(columns.status, 1) << columns.xml;
    Table rows = stest::Rows(columns.xml);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows)
        ASSERT_EQ(row.size(), 18u);
    EXPECT_EQ(Column(columns.xml, 3), (std::vector<std::string>{"ID", "NAME", "BORN"}));
    EXPECT_EQ(Column(columns.xml, 5), (std::vector<std::string>{"INTEGER", "VARCHAR", "DATE"}));
    EXPECT_EQ(Column(columns.xml, 10), (std::vector<std::string>{"0", "0", "1"}));
    EXPECT_EQ(Column(columns.xml, 4), (std::vector<std::string>{"0", "0", "0"}));
    for (size_t i : {8u, 9u, 11u, 12u, 14u, 15u})
        EXPECT_EQ(Column(columns.xml, i), std::vector<std::string>(3, "NULL")) << i;
    EXPECT_EQ(Column(columns.xml, 0), std::vector<std::string>(3, ""));     // '' stays an empty text
    EXPECT_EQ(stest::All(columns.xml, "columnLabel=\"", "\"").size(), 17u); // NULLABLE has no alias

    // Single-quoted aliases such as 'TABLE_CAT' still become labels; KEY_SEQ is the constant 1
    // whether or not a column is a key.
    const std::string primary =
        "SELECT '' as 'TABLE_CAT', '' AS 'TABLE_SCHEM', TABLENAME AS 'TABLE_NAME', COLNAME AS "
        "'COLUMN_NAME', 1 AS KEY_SEQ, NULL AS 'PK_NAME' FROM ZDBS.COLUMNS";
    Reply keys = Exec(primary + " WHERE TABLENAME='BOOKS'", -1);
    ASSERT_EQ(keys.status, 1) << keys.xml;
    EXPECT_EQ(Column(keys.xml, 3),
              (std::vector<std::string>{"ID", "TITLE", "AUTHOR", "YEAR", "PRICE", "ABSTRACT"}));
    EXPECT_EQ(Column(keys.xml, 4), std::vector<std::string>(6, "1"));
    // Without a condition the query returns every column of every base, 34 rows in total, WIDE
    // contributing eleven of them.
    EXPECT_EQ(stest::Rows(Exec(primary, -1).xml).size(), 34u);
    EXPECT_EQ(Column(keys.xml, 5), std::vector<std::string>(6, "NULL"));
    // Only the key columns, as the driver asks for them.
    Reply key = Exec(primary + " WHERE TABLENAME='BOOKS' AND PRIMARYKEY=1", -1);
    ASSERT_EQ(key.status, 1) << key.xml;
    EXPECT_EQ(stest::Rows(key.xml), (Table{{"", "", "BOOKS", "ID", "1", "NULL"}}));
    // Only P1, AUTHORS and BOOKS have a key column, and they appear in the kernel's base order.
    EXPECT_EQ(Column(Exec(primary + " WHERE PRIMARYKEY=1", -1).xml, 2),
              (std::vector<std::string>{"P1", "AUTHORS", "BOOKS"}));

    // The text ends in WHERE so that the caller supplies the condition, optionally followed by a
    // UNION.
    const std::string special =
        "SELECT '' as 'SCOPE', COLNAME AS 'COLUMN_NAME', SQLTYPE AS 'DATA_TYPE', 0 AS "
        "'COLUMN_SIZE', 0 AS 'BUFFER_LENGTH', NULL AS 'DECIMAL_DIGITS', 0 AS 'PSEUDO_COLUMN' "
        "FROM ZDBS.COLUMNS WHERE ";
    // Starting with PRIMARYKEY=1 completes the WHERE of special; the SELECT after UNION adds one
    // constant row, R, flagged as a pseudo column with 1.
    const std::string rowid = " PRIMARYKEY=1 UNION SELECT '', 'R', 'INTEGER', 0, 0, NULL, 1";
    Reply one = Exec(special + " TABLENAME='BOOKS' AND " + rowid, -1);
    ASSERT_EQ(one.status, 1) << one.xml;
    EXPECT_EQ(Column(one.xml, 1), (std::vector<std::string>{"ID", "R"}));
    EXPECT_EQ(Column(one.xml, 2), (std::vector<std::string>{"INTEGER", "INTEGER"}));
    EXPECT_EQ(Column(one.xml, 6), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Column(one.xml, 5), (std::vector<std::string>{"NULL", "NULL"}));
    // With no TABLENAME condition the key rows of every base are selected, but they carry no table
    // name.
    Reply every = Exec(special + rowid, -1);
    ASSERT_EQ(every.status, 1) << every.xml;
    // The key columns of P1, AUTHORS and BOOKS give equal rows, which UNION keeps once.
    EXPECT_EQ(Column(every.xml, 1), (std::vector<std::string>{"ID", "R"}));
}

TEST_F(Catalog, TableDescriptionOfSqlgettabledesc) {
    // The export receives its arguments as NAME=value lines; the two trailing zeros are passed to
    // stest::RunExport unchanged.
    Reply r = stest::RunExport("sqlgettabledesc", &ZSQLEntry::getTableDesc, "TABLENAME=AUTHORS\n", 0, 0);
    EXPECT_EQ(r.status, 1) << r.xml;
    // The rows use the ZDBS.COLUMNS layout, so BORN is the only nullable field and ID the only
    // key.
    EXPECT_EQ(stest::Rows(r.xml), (Table{{"AUTHORS", "ID", "INTEGER", "0", "1", "1"},
                                         {"AUTHORS", "NAME", "VARCHAR", "0", "2", "0"},
                                         {"AUTHORS", "BORN", "DATE", "1", "3", "0"}}));
}

} // namespace
