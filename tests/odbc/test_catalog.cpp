// The catalog functions on the fake session: the eight catalog queries exactly as sent (quoting, pattern
// escapes, qualified names), the results built without the server (catalog and type lists, statistics,
// type information), the rewriting of the SQLColumns reply, and the key and special-column results, whose
// cells are taken from the reply by the names of its columns.
#include "odbc_test_support.h"

#include <cstring>
#include <functional>

namespace {

using Catalog = DriverTest;
using Row = std::vector<std::optional<std::string>>;
using Rows = std::vector<Row>;

// Shorthand for an SQL NULL cell in the expected rows, so they read like the held rows, where null
// cells are nullopt.
constexpr std::nullopt_t null = std::nullopt;

// Lets a string literal be passed where the ODBC calls take a non-const SQLCHAR*; both casts
// change only the pointer type.
SQLCHAR* name(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

// The held result's rows as texts, null cells as nullopt.
Rows heldRows(const OdbcStatement& s) {
    // Stays empty when the statement holds no result, so comparing after a refused or failed call
    // gives an empty list instead of dereferencing a null result.
    Rows rows;
    if (!s.result) return rows;
    for (const ReplyRow& r : s.result->rows) {
        Row row;
        // A cell reads as null when it is flagged isNull or has no data, so both forms of an
        // absent value compare equal to nullopt; rows are not padded, so a short reply row stays
        // short here.
        for (const ReplyCell& c : r.cells)
            row.push_back(c.isNull || !c.data ? std::nullopt : std::optional<std::string>(*c.data));
        rows.push_back(row);
    }
    return rows;
}

// Each name is the column's label when it has one, otherwise its name, so a column renamed by an
// alias in the query shows under the alias.
std::vector<std::string> heldColumnNames(const OdbcStatement& s) {
    std::vector<std::string> names;
    if (s.result)
        for (const ReplyColumn& c : s.result->columns)
            names.push_back(c.columnLabel.empty() ? c.columnName : c.columnLabel);
    return names;
}

// Sent for SQLTables with no table name; a name adds " WHERE NAME = '...'" with quotes doubled and
// pattern escapes removed. The catalog, type and remarks are constants, not read from ZDBS.TABLES.
const std::string kTablesQuery =
    "SELECT '' AS TABLE_CAT, OWNER AS TABLE_SCHEM, NAME AS TABLE_NAME, 'TABLE' AS "
    "TABLE_TYPE, '' AS REMARKS FROM ZDBS.TABLES";
// Sent for the schema list (schema "%", empty catalog and table): only the owner is read, the
// other four columns are NULL.
const std::string kSchemasQuery =
    "SELECT NULL AS TABLE_CAT, OWNER AS TABLE_SCHEM, NULL AS TABLE_NAME, NULL AS "
    "TABLE_TYPE, NULL AS REMARKS FROM ZDBS.TABLES";
// Ends inside an opened literal, so each case appends the table name and the closing quote. The
// zeros and empty texts are placeholders the driver fills in when it rewrites the reply (see
// ColumnsReplyIsRewritten), and MAXLENGTH is a 19th column the rewritten rows, with 18 cells, no
// longer show.
const std::string kColumnsQuery =
    "select '' AS TABLE_CAT, '' AS TABLE_SCHEM, TABLENAME AS TABLE_NAME, COLNAME AS COLUMN_NAME, 0 AS "
    "DATA_TYPE, SQLTYPE AS TYPE_NAME, 0 AS COLUMN_SIZE, 0 AS BUFFER_LENGTH, NULL AS DECIMAL_DIGITS, NULL AS "
    "NUM_PREC_RADIX, NULLABLE, NULL AS REMARKS, NULL AS COLUMN_DEF, 0 AS SQL_DATA_TYPE, NULL AS "
    "SQL_DATETIME_SUB, NULL AS CHAR_OCTET_LENGTH, 0 AS ORDINAL_POSITION, '' AS IS_NULLABLE, MAXLENGTH FROM "
    "ZDBS.COLUMNS "
    "WHERE TABLENAME = '";
// Followed by " WHERE TABLENAME='...' AND PRIMARYKEY=1" for a table, or " WHERE PRIMARYKEY=1" for
// none; unlike the tables query there are no spaces around the equals signs.
const std::string kKeysQuery = "SELECT '' as 'TABLE_CAT', '' AS 'TABLE_SCHEM', TABLENAME AS 'TABLE_NAME', "
                               "COLNAME AS 'COLUMN_NAME', 1 AS KEY_SEQ, NULL AS 'PK_NAME' FROM ZDBS.COLUMNS";
// Ends with "WHERE " so the condition " TABLENAME='...' AND " can go between it and kSpecialTail;
// without a table the two join straight, giving "WHERE  PRIMARYKEY=1" with two spaces.
const std::string kSpecialQuery =
    "SELECT '' as 'SCOPE', COLNAME AS 'COLUMN_NAME', SQLTYPE AS 'DATA_TYPE', 0 AS 'COLUMN_SIZE', 0 AS "
    "'BUFFER_LENGTH', NULL AS 'DECIMAL_DIGITS', 1 AS 'PSEUDO_COLUMN' FROM ZDBS.COLUMNS WHERE ";
// The UNION adds the record number R as a second row with PSEUDO_COLUMN 2; its quoted texts come
// after the table literal, which matters for a name ending in a backslash (see
// ANameThatCannotBeOneLiteralIsRefused).
const std::string kSpecialTail = " PRIMARYKEY=1 UNION SELECT '', 'R', 'INTEGER', 0, 0, NULL, 2";

// Each call goes to the fake session, which records what is sent; each case compares that record
// with the exact query text.
TEST_F(Catalog, TheQueriesAsSent) {
    // Routes this test's calls to the fake session; each test here that needs a server sets it at
    // the start and clears it at the end.
    C().session = FakeSession::handle();
    const struct {
        const char* what;
        // Each case wraps its catalog call in a lambda over the shared stmt, so one loop can run
        // them all and check what each sent.
        std::function<SQLRETURN()> call;
        // The expected text without its terminating NUL, which the check below adds.
        std::string query;
    } cases[] = {
        {"tables", [&] { return SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         kTablesQuery},
        {"one table, quote doubled",
         [&] {
             // The quote in O'Brien is doubled inside the literal; the table type "TABLE" adds no
             // condition to the query.
             return SQLTables(stmt, nullptr, 0, nullptr, 0, name("O'Brien"), SQL_NTS, name("TABLE"), SQL_NTS);
         },
         kTablesQuery + " WHERE NAME = 'O''Brien'"},
        {"escapes removed, others kept",
         [&] {
             return SQLTables(stmt, nullptr, 0, nullptr, 0, name("T\\_1\\%\\\\a\\b_%"), SQL_NTS, nullptr, 0);
         },
         kTablesQuery + " WHERE NAME = 'T_1%\\a\\b_%'"},
        {"table name by length",
         [&] { return SQLTables(stmt, name(""), 0, name(""), 0, name("BOOKSXYZ"), 5, nullptr, 0); },
         kTablesQuery + " WHERE NAME = 'BOOKS'"},
        {"schemas", [&] { return SQLTables(stmt, name(""), 0, name("%"), SQL_NTS, name(""), 0, nullptr, 0); },
         kSchemasQuery},
        {"columns of a qualified name",
         [&] {
             // Only the part of ZDBS.EMP after the dot reaches the query, and the column name X
             // adds no condition.
             return SQLColumns(stmt, nullptr, 0, nullptr, 0, name("ZDBS.EMP"), SQL_NTS, name("X"), SQL_NTS);
         },
         kColumnsQuery + "EMP'"},
        {"columns, quote and escape",
         [&] { return SQLColumns(stmt, nullptr, 0, nullptr, 0, name("O'B\\_X"), SQL_NTS, nullptr, 0); },
         kColumnsQuery + "O''B_X'"},
        {"primary keys of a table",
         [&] { return SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, name("BOOKS"), SQL_NTS); },
         kKeysQuery + " WHERE TABLENAME='BOOKS' AND PRIMARYKEY=1"},
        {"primary keys, quote kept as written, no escapes removed",
         [&] { return SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, name("A'B\\_"), SQL_NTS); },
         kKeysQuery + " WHERE TABLENAME='A''B\\_' AND PRIMARYKEY=1"},
        {"primary keys of every table",
         [&] { return SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, nullptr, 0); },
         kKeysQuery + " WHERE PRIMARYKEY=1"},
        {"best row id of a table",
         [&] {
             // The quote in O'B is doubled, and the condition sits between kSpecialQuery and
             // kSpecialTail.
             return SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name("O'B"), SQL_NTS,
                                      SQL_SCOPE_SESSION, SQL_NULLABLE);
         },
         kSpecialQuery + " TABLENAME='O''B' AND " + kSpecialTail},
        {"a backslash before a quote: one literal",
         [&] {
             // The name is x\' OR 1=1 --; its backslash is kept and its quote doubled, giving
             // 'x\'' OR 1=1 --' as the one literal the case expects.
             return SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name("x\\' OR 1=1 --"),
                                      SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE);
         },
         kSpecialQuery + " TABLENAME='x\\'' OR 1=1 --' AND " + kSpecialTail},
        {"a trailing backslash where nothing quoted follows",
         [&] { return SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, name("a'b\\"), SQL_NTS); },
         kKeysQuery + " WHERE TABLENAME='a''b\\' AND PRIMARYKEY=1"},
        {"best row id without a table",
         [&] {
             // With no table the query is kSpecialQuery and kSpecialTail joined, so only
             // PRIMARYKEY=1 selects the columns.
             return SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, nullptr, 0,
                                      SQL_SCOPE_SESSION, SQL_NULLABLE);
         },
         kSpecialQuery + kSpecialTail},
    };
    // Counts the queries sent so far; each case must add exactly one, so a call that sent nothing
    // or sent two stops the test at the size check.
    size_t sent = 0;
    for (const auto& c : cases) {
        // An empty one-column result, queued before each call so the call has a reply to read and
        // can return SQL_SUCCESS.
        fake.queueReply(FakeSession::resultSetXml("SELECT", {{"A", "VARCHAR"}}, {}));
        EXPECT_EQ(c.call(), SQL_SUCCESS) << c.what << ": " << firstState(SQL_HANDLE_STMT, stmt);
        // The list holds every export since the test began, so the latest one is this case's
        // query.
        auto exports = fake.exports();
        ASSERT_EQ(exports.size(), ++sent) << c.what;
        const FakeSession::Export& e = exports.back();
        EXPECT_EQ(e.function, "execsql") << c.what;
        EXPECT_EQ(e.text, c.query + std::string(1, '\0')) << c.what; // the length counts the NUL
        // Checked apart from the text, so a length that left out the NUL fails here even when the
        // text matches.
        EXPECT_EQ(e.textLength, static_cast<int32_t>(c.query.size() + 1)) << c.what;
        EXPECT_EQ(static_cast<int32_t>(e.blockSize), -1) << c.what; // every row in one reply
        EXPECT_EQ(e.block, 0u) << c.what;
        EXPECT_EQ(e.options, 36u) << c.what;
        // Catalog queries ask for every row at once, so the statement is left without block
        // fetching.
        EXPECT_FALSE(S().blockFetch) << c.what;
    }
    C().session = nullptr;
}

// No session is set, so these lists can only come from the driver; the empty export list at the
// end confirms nothing was sent.
TEST_F(Catalog, ListsBuiltWithoutTheServer) {
    // This server name becomes TABLE_CAT of the one catalog row.
    C().server = "db.example";
    ASSERT_EQ(SQLTables(stmt, name("%"), SQL_NTS, name(""), 0, name(""), 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(heldColumnNames(S()),
              (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
    EXPECT_EQ(heldRows(S()), (Rows{{"db.example", null, null, null, null}}));
    // The first column's tableName records which list built the result; the statistics, type and
    // key results below carry their own names.
    EXPECT_EQ(S().result->columns[0].tableName, "Catalog");

    // All empty names with type "%" ask for the table types; the only one is TABLE.
    ASSERT_EQ(SQLTables(stmt, name(""), 0, name(""), 0, name(""), 0, name("%"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(heldRows(S()), (Rows{{null, null, null, "TABLE", null}}));

    // The statistics result has the 13 standard columns and no rows, so a tool can still describe
    // it.
    ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, name("T1"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
              SQL_SUCCESS);
    EXPECT_EQ(
        heldColumnNames(S()),
        (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER",
                                  "INDEX_NAME", "TYPE", "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC",
                                  "CARDINALITY", "PAGES", "FILTER_CONDITION"}));
    EXPECT_TRUE(heldRows(S()).empty());
    // ASC_OR_DESC is typed SQL_CHAR.
    EXPECT_EQ(S().result->columns[9].sqlType, SQL_CHAR);
    EXPECT_EQ(S().result->columns[0].tableName, "Statistics");

    // SQL_ROWVER gets an empty result with the eight special-column columns; SQLNumResultCols
    // counts them from the column list though no row exists.
    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_ROWVER, nullptr, 0, nullptr, 0, name("T1"), SQL_NTS,
                                SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS);
    EXPECT_EQ(heldColumnNames(S()),
              (std::vector<std::string>{"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
                                        "BUFFER_LENGTH", "DECIMAL_DIGITS", "PSEUDO_COLUMN"}));
    EXPECT_TRUE(heldRows(S()).empty());
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 8);

    EXPECT_TRUE(fake.exports().empty());
}

// Rows are ordered by DATA_TYPE, -4 up to 92, each with the 19 type-information cells; DATE and
// TIME give SQL_DATA_TYPE 9 with SQL_DATETIME_SUB 1 and 2.
TEST_F(Catalog, TypeInformation) {
    const Rows all = {
        {"LONG VARBINARY", "-4", "2147483647", "0x", "0x", null, "1", "0", "0", null, "0", null, null, null,
         null, "-4", null, null, null},
        {"LONG VARCHAR", "-1", "2147483647", "'", "'", null, "1", "0", "3", null, "0", null, null, null, null,
         "-1", null, null, null},
        {"INTEGER", "4", "10", null, null, null, "1", "0", "2", "0", "0", "0", null, "0", "0", "4", null,
         "10", null},
        {"NUMERIC", "6", "15", null, null, null, "1", "0", "2", "0", "0", "0", null, null, null, "6", null,
         "10", null},
        {"VARCHAR", "12", "255", "'", "'", null, "1", "0", "3", null, "0", null, null, null, null, "12", null,
         null, null},
        {"DATE", "91", "10", "'", "'", null, "1", "0", "2", null, "0", "0", null, null, null, "9", "1", null,
         null},
        {"TIME", "92", "8", "'", "'", null, "1", "0", "2", null, "0", "0", null, null, null, "9", "2", null,
         null},
    };
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    EXPECT_EQ(
        heldColumnNames(S()),
        (std::vector<std::string>{"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE", "LITERAL_PREFIX", "LITERAL_SUFFIX",
                                  "CREATE_PARAMS", "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE",
                                  "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE", "AUTO_UNIQUE_VALUE",
                                  "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE",
                                  "SQL_DATETIME_SUB", "NUM_PREC_RADIX", "INTERVAL_PRECISION"}));
    EXPECT_EQ(heldRows(S()), all);
    // The result is marked as built by SQLGetTypeInfo and counts its seven rows.
    EXPECT_EQ(S().result->columns[0].tableName, "GetTypeInfo");
    EXPECT_EQ(S().result->rowCount, 7);

    // A single type is matched by its code against DATA_TYPE: SQL_FLOAT (6) finds the NUMERIC row,
    // whose DATA_TYPE is 6, while SQL_NUMERIC, SQL_CHAR, SQL_SMALLINT and SQL_TYPE_TIMESTAMP find
    // none.
    const struct {
        SQLSMALLINT type;
        size_t row; // index in all, or all.size() for none
    } one[] = {{SQL_LONGVARCHAR, 1}, {SQL_LONGVARBINARY, 0}, {SQL_INTEGER, 2},   {SQL_FLOAT, 3},
               {SQL_VARCHAR, 4},     {SQL_TYPE_DATE, 5},     {SQL_TYPE_TIME, 6}, {SQL_TYPE_TIMESTAMP, 7},
               {SQL_SMALLINT, 7},    {SQL_CHAR, 7},          {SQL_NUMERIC, 7}};
    for (const auto& c : one) {
        ASSERT_EQ(SQLGetTypeInfo(stmt, c.type), SQL_SUCCESS) << c.type;
        EXPECT_EQ(heldRows(S()), c.row < all.size() ? Rows{all[c.row]} : Rows{}) << c.type;
        // Even with no matching row the result keeps all 19 columns.
        EXPECT_EQ(S().result->columns.size(), 19u);
    }
    EXPECT_TRUE(fake.exports().empty());
}

// A catalog call replaces a result that had further blocks: nothing more is asked of the server.
TEST_F(Catalog, ReplacesAResultWithFurtherBlocks) {
    // A held two-column result that still expects further blocks, at block 1 and row 10.
    S().result = std::make_unique<ReplyResultSet>();
    S().result->columns.resize(2);
    S().moreBlocks = true;
    S().blockNumber = 1;
    S().rowPosition = 10;
    // The type list is built locally; replacing the result also resets the block state, so no
    // later fetch continues the old result.
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_VARCHAR), SQL_SUCCESS);
    EXPECT_FALSE(S().moreBlocks);
    EXPECT_FALSE(S().blockFetch);
    EXPECT_EQ(S().blockNumber, 0u);
    EXPECT_EQ(S().rowPosition, 0u);
    // 19 columns show the type list replaced the two-column result.
    EXPECT_EQ(S().result->columns.size(), 19u);
}

// The 19 columns the SQLColumns query returns, in its order and under its aliases, with the types
// the engine reports before the driver redefines them.
const std::vector<FakeSession::Column> kColumnsReply = {
    {"TABLE_CAT", "VARCHAR"},         {"TABLE_SCHEM", "VARCHAR"},      {"TABLE_NAME", "VARCHAR"},
    {"COLUMN_NAME", "VARCHAR"},       {"DATA_TYPE", "INTEGER"},        {"TYPE_NAME", "VARCHAR"},
    {"COLUMN_SIZE", "INTEGER"},       {"BUFFER_LENGTH", "INTEGER"},    {"DECIMAL_DIGITS", "VARCHAR"},
    {"NUM_PREC_RADIX", "VARCHAR"},    {"NULLABLE", "INTEGER"},         {"REMARKS", "VARCHAR"},
    {"COLUMN_DEF", "VARCHAR"},        {"SQL_DATA_TYPE", "INTEGER"},    {"SQL_DATETIME_SUB", "VARCHAR"},
    {"CHAR_OCTET_LENGTH", "VARCHAR"}, {"ORDINAL_POSITION", "INTEGER"}, {"IS_NULLABLE", "VARCHAR"},
    {"MAXLENGTH", "INTEGER"},
};

// One row of the SQLColumns query as the engine answers it (MAXLENGTH as the engine gives it for the type,
// or the declared length of a VARCHAR(n)).
Row columnsRow(const char* table, const char* column, const char* type, const char* nullable,
               const char* maxLength = "4") {
    // Placeholders as the query sends them, in kColumnsQuery order: the zeros and the empty
    // IS_NULLABLE are filled in by the driver from the type name, NULLABLE and MAXLENGTH.
    return {"",       "",   table, column, "0",  type, "0", "0", null,     null,
            nullable, null, null,  "0",    null, null, "0", "",  maxLength};
}

TEST_F(Catalog, ColumnsReplyIsRewritten) {
    C().session = FakeSession::handle();
    fake.queueReply(FakeSession::resultSetXml("SELECT", kColumnsReply,
                                              {columnsRow("T", "ID", "INTEGER", "0"),
                                               columnsRow("T", "NAME", "VARCHAR", "1", "60"),
                                               columnsRow("T", "CODE", "VARCHAR", "1", "255"),
                                               columnsRow("T", "NOTES", "LONG VARCHAR", "1"),
                                               columnsRow("T", "BORN", "DATE", "1"),
                                               columnsRow("T", "AT", "TIME", "0"),
                                               columnsRow("T", "PRICE", "NUMERIC", "1"),
                                               columnsRow("T", "PHOTO", "LONG VARBINARY", "1"),
                                               columnsRow("T", "ODD", "", "1"),
                                               columnsRow("U", "K", "INTEGER", "1"),
                                               {"", "", "U", "SHORT"}}));
    // Asked for T, but the reply's rows of U are kept too: the held rows are the reply's, not
    // filtered again by table name.
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, name("T"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    // The size given for the long types.
    const std::string big = "2147483647";
    // NAME, VARCHAR with MAXLENGTH 60, gets DATA_TYPE 12 and COLUMN_SIZE, BUFFER_LENGTH and
    // CHAR_OCTET_LENGTH 60, and with NULLABLE 1 IS_NULLABLE YES; ID gets 10, 4, scale 0 and radix
    // 10; ODD, without a type name, gets 0s; SHORT, four cells, gets NO as its NULLABLE is
    // missing.
    EXPECT_EQ(heldRows(S()), (Rows{
                                 {"", "", "T", "ID", "4", "INTEGER", "10", "4", "0", "10", "0", null, null,
                                  "4", null, null, "1", "NO"},
                                 {"", "", "T", "NAME", "12", "VARCHAR", "60", "60", null, null, "1", null,
                                  null, "12", null, "60", "2", "YES"},
                                 {"", "", "T", "CODE", "12", "VARCHAR", "255", "255", null, null, "1", null,
                                  null, "12", null, "255", "3", "YES"},
                                 {"", "", "T", "NOTES", "-1", "LONG VARCHAR", big, big, null, null, "1", null,
                                  null, "-1", null, big, "4", "YES"},
                                 // The datetime types as the type information gives them; a DATE has no
                                 // decimal digits.
                                 {"", "", "T", "BORN", "91", "DATE", "10", "6", null, null, "1", null, null,
                                  "9", "1", null, "5", "YES"},
                                 {"", "", "T", "AT", "92", "TIME", "8", "6", "0", null, "0", null, null, "9",
                                  "2", null, "6", "NO"},
                                 {"", "", "T", "PRICE", "6", "NUMERIC", "15", "8", null, "10", "1", null,
                                  null, "6", null, null, "7", "YES"},
                                 {"", "", "T", "PHOTO", "-4", "LONG VARBINARY", big, big, null, null, "1",
                                  null, null, "-4", null, big, "8", "YES"},
                                 {"", "", "T", "ODD", "0", "", "0", "0", null, null, "1", null, null, "0",
                                  null, null, "9", "YES"},
                                 // Positions count within each table; a short row is completed with nulls.
                                 {"", "", "U", "K", "4", "INTEGER", "10", "4", "0", "10", "1", null, null,
                                  "4", null, null, "1", "YES"},
                                 {"", "", "U", "SHORT", "0", null, null, null, null, null, null, null, null,
                                  "0", null, null, "2", "NO"},
                             }));
    // The columns take the defined types, sizes and nullability.
    const struct {
        // Index of the column in the held result, 0 being TABLE_CAT.
        size_t i;
        SQLSMALLINT type;
        int32_t size;
        bool nullable;
    } defs[] = {{2, SQL_VARCHAR, 255, false}, {4, SQL_SMALLINT, 5, false}, {5, SQL_VARCHAR, 20, false},
                {6, SQL_INTEGER, 10, true},   {8, SQL_SMALLINT, 5, true},  {10, SQL_SMALLINT, 5, false},
                {16, SQL_INTEGER, 10, false}, {17, SQL_VARCHAR, 3, true}};
    // Only the type and nullability are compared per column.
    for (const auto& d : defs) {
        const ReplyColumn& c = S().result->columns[d.i];
        EXPECT_EQ(c.sqlType, d.type) << d.i;
        EXPECT_EQ(c.nullable, d.nullable) << d.i;
    }
    // A column whose type changes takes the defined size; one that keeps its type keeps the reply's.
    EXPECT_EQ(S().result->columns[4].maxLength, 5);
    // DATA_TYPE changed from INTEGER to SMALLINT, so it takes the defined length 5 and loses the
    // reply's type name.
    EXPECT_EQ(S().result->columns[4].columnType, "");
    // COLUMN_SIZE keeps INTEGER, so it keeps the reply's type name and its length, 0 here.
    EXPECT_EQ(S().result->columns[6].maxLength, 0);
    EXPECT_EQ(S().result->columns[6].columnType, "INTEGER");
    C().session = nullptr;
}

// A null and an empty table name are both refused before anything is sent, with one HYC00 record
// each time.
TEST_F(Catalog, ColumnsNeedsATableName) {
    C().session = FakeSession::handle();
    for (SQLCHAR* table : {static_cast<SQLCHAR*>(nullptr), name("")}) {
        EXPECT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0), SQL_ERROR);
        auto rows = diagRows(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, "HYC00");
        EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]Optional feature not implemented");
    }
    // A negative length other than SQL_NTS is refused with HY090.
    EXPECT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, name("T"), -5, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "HY090");
    // None of the three refused calls reached the fake session.
    EXPECT_TRUE(fake.exports().empty());
    C().session = nullptr;
}

// A name whose backslash would pair with the closing quote, with quoted text after it, would run the
// literal on into the rest of the query, and a name holding a NUL character would be cut short: either is
// refused and nothing is sent.
TEST_F(Catalog, ANameThatCannotBeOneLiteralIsRefused) {
    C().session = FakeSession::handle();
    const std::function<SQLRETURN()> calls[] = {
        [&] {
            return SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name("x\\"), SQL_NTS,
                                     SQL_SCOPE_SESSION, SQL_NULLABLE);
        },
        [&] { return SQLTables(stmt, nullptr, 0, nullptr, 0, name("a\0b"), 3, nullptr, 0); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(call(), SQL_ERROR);
        auto rows = diagRows(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, "HY000");
        EXPECT_EQ(rows[0].message,
                  "[Pelmor][ZARNsql driver]A name cannot be written into the catalog query as one literal");
        // No result is held after a refusal.
        EXPECT_EQ(S().result, nullptr);
    }
    EXPECT_TRUE(fake.exports().empty());
    C().session = nullptr;
}

TEST_F(Catalog, AFailedQueryLeavesNoResult) {
    C().session = FakeSession::handle();
    // The fault's message comes back after the driver's prefix, under state HY000.
    fake.queueReply(FakeSession::faultXml(17, "Table \"ZDBS.X\" does not exist."), 0);
    EXPECT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, name("T"), SQL_NTS, nullptr, 0), SQL_ERROR);
    auto rows = diagRows(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "HY000");
    EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]Table \"ZDBS.X\" does not exist.");
    // Nothing is held after the fault, so a fetch has no result to read.
    EXPECT_EQ(S().result, nullptr);
    // SQLPrimaryKeys, whose reply is taken by column name, holds no result after a fault either.
    fake.queueReply(FakeSession::faultXml(17, "gone"), 0);
    EXPECT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, name("T"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(S().result, nullptr);
    C().session = nullptr;
}

// A reply with each empty value written as the engine writes it: a Column element without a paragraph.
std::string withoutEmptyParagraphs(std::string xml) {
    // Each pass searches from the start and erases the seven characters of "<P></P>", so an empty
    // element revealed by an erase goes too: "<P><P></P></P>" ends as "".
    for (size_t at; (at = xml.find("<P></P>")) != std::string::npos;)
        xml.erase(at, 7);
    return xml;
}

TEST_F(Catalog, KeysAndSpecialColumnsTakeTheReplyByColumnName) {
    C().session = FakeSession::handle();
    fake.queueReply(FakeSession::resultSetXml("SELECT",
                                              {{"TABLE_CAT", "VARCHAR"},
                                               {"TABLE_SCHEM", "VARCHAR"},
                                               {"TABLE_NAME", "VARCHAR"},
                                               {"COLUMN_NAME", "VARCHAR"},
                                               {"KEY_SEQ", "INTEGER"},
                                               {"PK_NAME", "VARCHAR"}},
                                              {{"", "", "BOOKS", "ID", "1", null}}));
    // The key reply passes through with its six columns and cells as sent, marked "Primary Keys".
    ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, name("BOOKS"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(heldColumnNames(S()), (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME",
                                                              "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}));
    EXPECT_EQ(heldRows(S()), (Rows{{"", "", "BOOKS", "ID", "1", null}}));
    EXPECT_EQ(S().result->columns[0].tableName, "Primary Keys");
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 6);

    // Seven values per row for eight columns: the type name the reply gives as DATA_TYPE is the TYPE_NAME,
    // DATA_TYPE its code; the third row lacks cells, which read as null. The engine sends an empty text
    // without a paragraph.
    fake.queueReply(withoutEmptyParagraphs(FakeSession::resultSetXml(
        "SELECT",
        {{"SCOPE", "VARCHAR"},
         {"COLUMN_NAME", "VARCHAR"},
         {"DATA_TYPE", "VARCHAR"},
         {"COLUMN_SIZE", "INTEGER"},
         {"BUFFER_LENGTH", "INTEGER"},
         {"DECIMAL_DIGITS", "VARCHAR"},
         {"PSEUDO_COLUMN", "INTEGER"}},
        {{"", "ID", "INTEGER", "0", "0", null, "0"}, {"", "R", "INTEGER", "0", "0", null, "1"}, {"", "X"}})));
    // Row {"", "ID", "INTEGER", "0", "0", null, "0"} becomes SCOPE 2, COLUMN_NAME ID, DATA_TYPE 4
    // from the type name, TYPE_NAME INTEGER, then the last four taken by name; row {"", "X"} has
    // only SCOPE and COLUMN_NAME, so its other six cells are null.
    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, name("BOOKS"), SQL_NTS,
                                SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS);
    // SCOPE is a number, SQL_SCOPE_SESSION, whatever the reply holds there.
    EXPECT_EQ(heldRows(S()), (Rows{{"2", "ID", "4", "INTEGER", "0", "0", null, "0"},
                                   {"2", "R", "4", "INTEGER", "0", "0", null, "1"},
                                   {"2", "X", null, null, null, null, null, null}}));
    // The result has the eight standard columns though the reply had seven.
    EXPECT_EQ(S().result->columns.size(), 8u);
    EXPECT_EQ(S().result->columns[0].tableName, "Special Columns");
    C().session = nullptr;
}

} // namespace
