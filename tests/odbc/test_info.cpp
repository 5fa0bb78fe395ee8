// SQLGetInfo: every information type the driver answers, with its value and the width it is written at,
// and every other number from 0 to past the last one refused with SQL_ERROR and no record; texts cut with
// 01004; the server version asked once per connection.
#include "odbc_test_support.h"

#include <cstring>
#include <map>
#include <set>

namespace {

using Info = DriverTest;

// The letter values only tag a case. The switch in the first test uses the width to choose how
// many bytes to read back, what length to expect, and which byte must still hold the 0xAA fill.
enum Width : char { Text = 'T', U16 = 'S', U32 = 'L' };

// One expected answer. The text field is read only for Text cases and number only for U16 and U32
// cases, so numeric entries carry nullptr and text entries carry 0.
struct InfoCase {
    SQLUSMALLINT type;
    Width width;
    const char* text;
    SQLUINTEGER number;
};

// These bytes are compared as they stand, and the expected length is strlen of this array, so it
// counts bytes and not characters.
constexpr char kSpecial[] =
    "\xC3\xA5\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x85\xC3\x84\xC3\x96\xC3\x9C\xC3\xA9\xC3\x89";

// The data source, server and user of the connection under test, and the server's version text.
constexpr char kDsn[] = "Sales", kServer[] = "db.example", kUser[] = "reader", kVersion[] = "ZDBS 9.1";

// Empty texts such as SQL_DATABASE_NAME expect a buffer starting with NUL and a length of 0. Each
// type may appear once across kCases, kZero16 and kZero32, which the size check in the first test
// enforces.
const InfoCase kCases[] = {
    // Texts.
    {SQL_DATA_SOURCE_NAME, Text, kDsn, 0},
    {SQL_DRIVER_NAME, Text, "libzarnodbc64.so", 0},
    {SQL_DRIVER_VER, Text, "02.00.0000", 0},
    {SQL_ROW_UPDATES, Text, "N", 0},
    {SQL_SERVER_NAME, Text, kServer, 0},
    {SQL_SEARCH_PATTERN_ESCAPE, Text, "\\", 0},
    {SQL_DATABASE_NAME, Text, "", 0},
    {SQL_DBMS_NAME, Text, "ZARN", 0},
    {SQL_DBMS_VER, Text, kVersion, 0},
    {SQL_ACCESSIBLE_TABLES, Text, "Y", 0},
    {SQL_ACCESSIBLE_PROCEDURES, Text, "N", 0},
    {SQL_PROCEDURES, Text, "N", 0},
    {SQL_DATA_SOURCE_READ_ONLY, Text, "N", 0},
    {SQL_EXPRESSIONS_IN_ORDERBY, Text, "N", 0},
    {SQL_IDENTIFIER_QUOTE_CHAR, Text, " ", 0},
    {SQL_MULT_RESULT_SETS, Text, "N", 0},
    {SQL_MULTIPLE_ACTIVE_TXN, Text, "N", 0},
    {SQL_SCHEMA_TERM, Text, "", 0},
    {SQL_PROCEDURE_TERM, Text, "", 0},
    {SQL_CATALOG_NAME_SEPARATOR, Text, ".", 0},
    {SQL_CATALOG_TERM, Text, "Database", 0},
    {SQL_TABLE_TERM, Text, "table", 0},
    {SQL_USER_NAME, Text, kUser, 0},
    {SQL_INTEGRITY, Text, "N", 0},
    {SQL_DRIVER_ODBC_VER, Text, "03.51", 0},
    {SQL_COLUMN_ALIAS, Text, "Y", 0},
    {SQL_KEYWORDS, Text, "PROPERTY,OBJECT,VALUELIST,R", 0},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, Text, "N", 0},
    {SQL_SPECIAL_CHARACTERS, Text, kSpecial, 0},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, Text, "N", 0},
    {SQL_NEED_LONG_DATA_LEN, Text, "N", 0},
    {SQL_LIKE_ESCAPE_CLAUSE, Text, "Y", 0},
    {SQL_XOPEN_CLI_YEAR, Text, "", 0},
    {SQL_DESCRIBE_PARAMETER, Text, "N", 0},
    {SQL_CATALOG_NAME, Text, "Y", 0},
    {SQL_COLLATION_SEQ, Text, "", 0},
    // Numbers other than zero.
    {SQL_CURSOR_COMMIT_BEHAVIOR, U16, nullptr, 2},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, U16, nullptr, 2},
    {SQL_IDENTIFIER_CASE, U16, nullptr, 1},
    {SQL_MAX_COLUMN_NAME_LEN, U16, nullptr, 255},
    {SQL_MAX_SCHEMA_NAME_LEN, U16, nullptr, 255},
    {SQL_MAX_CATALOG_NAME_LEN, U16, nullptr, 255},
    {SQL_MAX_TABLE_NAME_LEN, U16, nullptr, 255},
    {SQL_SCROLL_OPTIONS, U32, nullptr, 0x11},
    {SQL_TIMEDATE_FUNCTIONS, U32, nullptr, 0xE0000},
    {SQL_CORRELATION_NAME, U16, nullptr, 2},
    {SQL_NON_NULLABLE_COLUMNS, U16, nullptr, 1},
    {SQL_GETDATA_EXTENSIONS, U32, nullptr, 0xB},
    {SQL_GROUP_BY, U16, nullptr, 1},
    {SQL_CATALOG_USAGE, U32, nullptr, 5},
    {SQL_SUBQUERIES, U32, nullptr, 1},
    {SQL_UNION, U32, nullptr, 3},
    {SQL_MAX_USER_NAME_LEN, U16, nullptr, 255},
    {SQL_CATALOG_LOCATION, U16, nullptr, 1},
    {SQL_CREATE_TABLE, U32, nullptr, 1},
    {SQL_DROP_TABLE, U32, nullptr, 1},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, U32, nullptr, 1},
    {SQL_ODBC_INTERFACE_CONFORMANCE, U32, nullptr, 1},
    {SQL_SQL92_DATETIME_FUNCTIONS, U32, nullptr, 7},
    {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, U32, nullptr, 0xF},
    {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, U32, nullptr, 0xF},
    {SQL_SQL92_PREDICATES, U32, nullptr, 0x1E06},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, U32, nullptr, 0x1D0},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, U32, nullptr, 0xB},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, U32, nullptr, 1},
    {SQL_AGGREGATE_FUNCTIONS, U32, nullptr, 0x7F},
    {SQL_INSERT_STATEMENT, U32, nullptr, 7},
};

// Zero, 16-bit and 32-bit.
const SQLUSMALLINT kZero16[] = {0, 1, 9, 22, 31, 33, 46, 84, 85, 93, 97, 98, 99, 100, 101, 106, 116, 10005};
// Types answered with a 32-bit zero. Listing zeros by width still matters, because a U16 type must
// leave value[2] untouched while a U32 type writes four bytes.
const SQLUSMALLINT kZero32[] = {
    26,  48,  49,  50,  51,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,    65,    66,   67,
    68,  69,  70,  71,  72,  79,  82,  86,  91,  102, 104, 105, 108, 109, 110, 112, 115,   117,   118,  119,
    120, 121, 123, 124, 127, 128, 129, 130, 131, 133, 134, 136, 137, 138, 139, 140, 142,   143,   144,  145,
    147, 148, 149, 150, 151, 153, 154, 158, 159, 162, 164, 165, 166, 168, 170, 173, 10001, 10021, 10022};
// The numbers the driver does not answer below 174, spelled out (every number from 174 to 9999, 10006 to
// 10020 and above 10022 is refused too).
const SQLUSMALLINT kRefused[] = {3, 4, 5, 8, 10, 12, 15, 38, 43, 76, 78, 80, 83, 122, 125, 126, 135, 171};

// Before each test this fixture fills in the connection's data source, server and user and
// attaches a fake session. This lets those texts and the server version come back non-empty.
class InfoOnConnection : public Info {
protected:
    void SetUp() override {
        Info::SetUp();
        C().dataSourceName = kDsn;
        C().server = kServer;
        C().user = kUser;
        C().session = FakeSession::handle();
        // SQL_DBMS_VER returns whatever the fake hands over here, and only when a session is
        // attached.
        fake.version1 = kVersion;
    }
};

TEST_F(InfoOnConnection, EveryInformationTypeWithItsValueAndWidth) {
    std::map<SQLUSMALLINT, InfoCase> expected;
    for (const InfoCase& c : kCases)
        expected[c.type] = c;
    for (SQLUSMALLINT t : kZero16)
        expected[t] = {t, U16, nullptr, 0};
    for (SQLUSMALLINT t : kZero32)
        expected[t] = {t, U32, nullptr, 0};
    // The map keeps one entry per key, with later loops overwriting earlier ones. If SQL_GROUP_BY
    // were listed in both kCases and kZero16, the map would be one short of the sum and this check
    // would fail.
    EXPECT_EQ(expected.size(), std::size(kCases) + std::size(kZero16) + std::size(kZero32)) << "a type twice";
    const std::set<SQLUSMALLINT> refused(std::begin(kRefused), std::end(kRefused));

    // Every number from 0 to 10100 is tried, gaps included. Each call starts with the buffer
    // filled with 0xAA and the length set to -7, so any write by a refused call shows.
    for (unsigned type = 0; type <= 10100; ++type) {
        const auto t = static_cast<SQLUSMALLINT>(type);
        unsigned char value[300];
        memset(value, 0xAA, sizeof value);
        SQLSMALLINT length = -7;
        SQLRETURN rc = SQLGetInfo(dbc, t, value, sizeof value, &length);
        auto it = expected.find(t);
        if (it == expected.end()) {
            // A number below 174 that is neither expected nor listed in kRefused is reported as
            // forgotten rather than silently accepted as refused.
            EXPECT_TRUE(type >= 174 || refused.count(t)) << "type " << type << " has no expected value";
            EXPECT_EQ(rc, SQL_ERROR) << "type " << type;
            EXPECT_EQ(firstState(SQL_HANDLE_DBC, dbc), "HY096") << "type " << type;
            // The count is exactly one on every iteration, so each call must start with the
            // records of the previous call cleared.
            EXPECT_EQ(diagRows(SQL_HANDLE_DBC, dbc).size(), 1u) << "type " << type;
            EXPECT_EQ(value[0], 0xAA) << "type " << type;
            EXPECT_EQ(length, -7) << "type " << type;
            continue;
        }
        const InfoCase& c = it->second;
        // ASSERT ends the test at the first failing type, since the buffer contents would mean
        // nothing after a failed call.
        ASSERT_EQ(rc, SQL_SUCCESS) << "type " << type;
        switch (c.width) {
        case Text:
            // This read relies on the driver writing a terminating NUL. The 300-byte buffer is
            // larger than the longest expected text.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(value)), c.text) << "type " << type;
            EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(c.text))) << "type " << type;
            break;
        case U16: {
            SQLUSMALLINT n;
            // memcpy reads the number from the byte array without an unaligned access.
            memcpy(&n, value, sizeof n);
            EXPECT_EQ(n, c.number) << "type " << type;
            EXPECT_EQ(length, 2) << "type " << type;
            EXPECT_EQ(value[2], 0xAA) << "type " << type << " written past 16 bits";
            break;
        }
        case U32: {
            SQLUINTEGER n;
            memcpy(&n, value, sizeof n);
            EXPECT_EQ(n, c.number) << "type " << type;
            EXPECT_EQ(length, 4) << "type " << type;
            EXPECT_EQ(value[4], 0xAA) << "type " << type << " written past 32 bits";
            break;
        }
        }
    }
    // These numbers lie beyond the loop. With a null buffer and null length they must still be
    // refused, so the refusal does not depend on the output arguments.
    for (SQLUSMALLINT t : {10023, 20000, 65535})
        EXPECT_EQ(SQLGetInfo(dbc, t, nullptr, 0, nullptr), SQL_ERROR) << t;
}

TEST_F(InfoOnConnection, TextsAreCutWithTheirFullLength) {
    char small[3] = "xx";
    SQLSMALLINT length = 0;
    // A 3-byte buffer holds two characters plus NUL, so "ZARN" comes back as "ZA". The length
    // still reports the full 4, and the call warns with 01004.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, small, sizeof small, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "ZA");
    EXPECT_EQ(length, 4);
    auto rows = diagRows(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "01004");
    EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]String data, right truncated");

    // Only the length: no buffer, or a buffer of length 0.
    length = 0;
    // With no buffer, only the length is reported, with SQL_SUCCESS and no warning. Here 27 is
    // strlen of the keyword list.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_KEYWORDS, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 27);
    // A real buffer of length 0 counts as truncation, so the call warns. Nothing is written, so
    // small still holds "ZA" from the first call.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_KEYWORDS, small, 0, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "ZA");

    // A negative length on a text type is refused with HY090.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, small, -1, &length), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_DBC, dbc), "HY090");
    // A number ignores the buffer length.
    SQLUSMALLINT n = 9;
    // Number types ignore the buffer length, so even -1 lets the driver write two bytes of zero
    // and report a length of 2.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_TXN_CAPABLE, &n, -1, &length), SQL_SUCCESS);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(length, 2);
}

TEST_F(InfoOnConnection, TheServerVersionIsAskedOncePerConnection) {
    char text[64];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SQLGetInfo(dbc, SQL_DBMS_VER, text, sizeof text, nullptr), SQL_SUCCESS);
        EXPECT_STREQ(text, kVersion);
    }
    // Three queries led to one fetch from the fake, so later answers come from the connection's
    // cached copy.
    EXPECT_EQ(fake.versionCalls(), 1);
    // Changing the fake's text leaves the answer as it was, which shows the cache is read rather
    // than the server asked again.
    fake.version1 = "changed";
    ASSERT_EQ(SQLGetInfo(dbc, SQL_DBMS_VER, text, sizeof text, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(text, kVersion);
    EXPECT_EQ(fake.versionCalls(), 1);
}

// This uses the plain fixture, which attaches no session.
TEST_F(Info, WithoutASessionTheServerVersionIsEmptyAndNotKept) {
    char text[64] = "x";
    ASSERT_EQ(SQLGetInfo(dbc, SQL_DBMS_VER, text, sizeof text, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(fake.versionCalls(), 0);
    // Without a session nothing is cached, so the version is still fetched once a session appears
    // later.
    EXPECT_EQ(C().versionCache, nullptr);
    // Once connected it is asked; a long version text is cut to the cache's 63 characters.
    C().session = FakeSession::handle();
    fake.version1 = std::string(200, 'v');
    ASSERT_EQ(SQLGetInfo(dbc, SQL_DBMS_VER, text, sizeof text, nullptr), SQL_SUCCESS);
    EXPECT_EQ(fake.versionCalls(), 1);
    // The call returned SQL_SUCCESS and not SQL_SUCCESS_WITH_INFO. So the cut to 63 happened when
    // caching, not in the 64-byte output buffer.
    EXPECT_EQ(std::string(text), std::string(63, 'v'));
    // The fake session is detached again, leaving the connection without a session as it began.
    C().session = nullptr;
}

} // namespace
