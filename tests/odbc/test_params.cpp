// Statement text and parameters: the literal of every pair of C type and SQL type, the marker scan, and the
// substitution through the driver's entry points (prepared statements run again, data at execution, the
// refusals that send nothing).
#include "odbc_params.h"
#include "odbc_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A bound value: its bytes and the length or indicator the application gives.
struct Value {
    std::string bytes;
    SQLLEN length;
};

template <class T> Value fixed(T v) {
    return {std::string(reinterpret_cast<const char*>(&v), sizeof v), 0};
}
Value text(const std::string& s) {
    return {s + '\0', SQL_NTS};
}
Value sized(const std::string& s) {
    return {s, static_cast<SQLLEN>(s.size())};
}
Value wideText(std::u16string_view s) {
    std::string bytes(reinterpret_cast<const char*>(s.data()), s.size() * 2);
    return {bytes, static_cast<SQLLEN>(bytes.size())};
}
const Value kNull = {"", SQL_NULL_DATA};

struct RenderCase {
    const char* name;
    SQLSMALLINT cType;
    Value value;
    SQLSMALLINT sqlType;
    bool dataMarker;
    std::string expected; // the literal, or "!" and the SQLSTATE
};

const std::vector<RenderCase> kRenderCases = {
    {"signed long as integer", SQL_C_SLONG, fixed<int32_t>(-5), SQL_INTEGER, false, "-5"},
    {"signed long as varchar", SQL_C_SLONG, fixed<int32_t>(-5), SQL_VARCHAR, false, "#'-5'"},
    {"signed long as smallint", SQL_C_SLONG, fixed<int32_t>(-5), SQL_SMALLINT, false, "!07006"},
    {"unsigned long", SQL_C_ULONG, fixed<uint32_t>(2147483647u), SQL_INTEGER, false, "2147483647"},
    // An INTEGER holds 32 bits: a value beyond them is refused before anything is sent.
    {"unsigned long beyond an integer", SQL_C_ULONG, fixed<uint32_t>(4294967295u), SQL_INTEGER, false,
     "!22003"},
    {"digits beyond an integer", SQL_C_CHAR, text("99999999999999999999999"), SQL_INTEGER, false, "!22003"},
    {"lowest integer", SQL_C_CHAR, text("-2147483648"), SQL_INTEGER, false, "-2147483648"},
    {"one below the lowest", SQL_C_CHAR, text("-2147483649"), SQL_INTEGER, false, "!22003"},
    {"short", SQL_C_SSHORT, fixed<int16_t>(-300), SQL_INTEGER, false, "-300"},
    {"unsigned short", SQL_C_USHORT, fixed<uint16_t>(65535), SQL_LONGVARCHAR, false, "#'65535'"},
    {"signed byte", SQL_C_STINYINT, fixed<int8_t>(-1), SQL_INTEGER, false, "-1"},
    {"unsigned byte", SQL_C_UTINYINT, fixed<uint8_t>(200), SQL_CHAR, false, "#'200'"},
    {"double as float is refused when written", SQL_C_DOUBLE, fixed<double>(1.5), SQL_FLOAT, false, "!07006"},
    {"double as integer is refused at once", SQL_C_DOUBLE, fixed<double>(1.5), SQL_INTEGER, false, "!07006"},
    {"date as varchar", SQL_C_TYPE_DATE, fixed<SQL_DATE_STRUCT>({2024, 2, 9}), SQL_VARCHAR, false,
     "#'2024-02-09'"},
    {"date as date", SQL_C_TYPE_DATE, fixed<SQL_DATE_STRUCT>({2024, 2, 9}), SQL_TYPE_DATE, false, "!07006"},
    {"time as long varchar", SQL_C_TYPE_TIME, fixed<SQL_TIME_STRUCT>({9, 5, 0}), SQL_LONGVARCHAR, false,
     "#'09:05:00'"},
    {"time as integer", SQL_C_TIME, fixed<SQL_TIME_STRUCT>({9, 5, 0}), SQL_INTEGER, false, "!07006"},
    {"quote doubled", SQL_C_CHAR, text("O'Brien"), SQL_VARCHAR, false, "#'O''Brien'"},
    {"char type", SQL_C_CHAR, text("x"), SQL_CHAR, false, "#'x'"},
    {"long varchar", SQL_C_CHAR, text("it's"), SQL_LONGVARCHAR, false, "#'it''s'"},
    {"long varchar of SET OBJECT", SQL_C_CHAR, text("it's"), SQL_LONGVARCHAR, true, "'data=it''s'"},
    {"explicit length", SQL_C_CHAR, sized("abc"), SQL_VARCHAR, false, "#'abc'"},
    {"trailing NULs dropped", SQL_C_CHAR, sized(std::string("ab\0\0", 4)), SQL_VARCHAR, false, "#'ab'"},
    {"NUL inside refused", SQL_C_CHAR, sized(std::string("a\0b", 3)), SQL_VARCHAR, false, "!22018"},
    {"digits as integer", SQL_C_CHAR, text(" -12 "), SQL_INTEGER, false, "-12"},
    {"plus sign", SQL_C_CHAR, text("+7"), SQL_INTEGER, false, "+7"},
    {"statement text as integer", SQL_C_CHAR, text("0 OR 1=1"), SQL_INTEGER, false, "!22018"},
    {"empty text as integer", SQL_C_CHAR, text(""), SQL_INTEGER, false, "!22018"},
    {"sign alone", SQL_C_CHAR, text("-"), SQL_INTEGER, false, "!22018"},
    {"text as float", SQL_C_CHAR, text("1.5"), SQL_FLOAT, false, "!07006"},
    {"text as date", SQL_C_CHAR, text("2024-02-09"), SQL_TYPE_DATE, false, "!07006"},
    {"null as integer", SQL_C_SLONG, kNull, SQL_INTEGER, false, "NULL"},
    {"null as varchar", SQL_C_CHAR, kNull, SQL_VARCHAR, false, "NULL"},
    {"null as float", SQL_C_DOUBLE, kNull, SQL_FLOAT, false, "NULL"},
    {"null as binary", SQL_C_BINARY, kNull, SQL_LONGVARBINARY, false, "NULL"},
    {"binary of SET OBJECT", SQL_C_BINARY, sized(std::string("\x00\xff\x10", 3)), SQL_LONGVARBINARY, true,
     "'data[base64]=AP8Q'"},
    {"binary type of SET OBJECT", SQL_C_BINARY, sized("ab"), SQL_BINARY, true, "'data[base64]=YWI='"},
    {"binary outside SET OBJECT", SQL_C_BINARY, sized("ab"), SQL_LONGVARBINARY, false, "!07006"},
    {"binary as varchar", SQL_C_BINARY, sized("ab"), SQL_VARCHAR, false, "!07006"},
    {"wide text", SQL_C_WCHAR, wideText(u"\u00dcn\u00ef's"), SQL_WVARCHAR, false, "#'\xc3\x9cn\xc3\xaf''s'"},
    {"wide long text", SQL_C_WCHAR, wideText(u"a\U0001F600"), SQL_WLONGVARCHAR, false,
     "#'a\xf0\x9f\x98\x80'"},
    {"wide digits", SQL_C_WCHAR, wideText(u"42"), SQL_INTEGER, false, "42"},
    {"wide half pair", SQL_C_WCHAR, wideText(u"a\xD800"), SQL_WCHAR, false, "!22018"},
    {"numeric", SQL_C_NUMERIC, fixed<int32_t>(1), SQL_VARCHAR, false, "!07006"},
    // 64-bit integers (as pyodbc binds Python's int) go in as far as they fit the engine's integers.
    {"big integer as integer", SQL_C_SBIGINT, fixed<int64_t>(-7), SQL_INTEGER, false, "-7"},
    {"big integer as bigint", SQL_C_SBIGINT, fixed<int64_t>(2147483647), SQL_BIGINT, false, "2147483647"},
    {"big integer beyond 32 bits", SQL_C_SBIGINT, fixed<int64_t>(2147483648LL), SQL_BIGINT, false, "!22003"},
    {"unsigned big integer", SQL_C_UBIGINT, fixed<uint64_t>(18446744073709551615ULL), SQL_BIGINT, false,
     "!22003"},
    {"big integer as varchar", SQL_C_SBIGINT, fixed<int64_t>(-9000000000LL), SQL_VARCHAR, false,
     "#'-9000000000'"},
    {"digits as bigint", SQL_C_CHAR, text("42"), SQL_BIGINT, false, "42"},
    {"double as bigint", SQL_C_DOUBLE, fixed<double>(1.5), SQL_BIGINT, false, "!07006"},
};

TEST(Parameters, RenderingOfEveryPair) {
    for (const RenderCase& c : kRenderCases) {
        RenderedParameter r =
            renderParameter(c.cType, c.value.bytes.data(), c.value.length, c.sqlType, c.dataMarker);
        std::string got = r.literal ? *r.literal : std::string("!").append(diagText(r.diag).sqlState);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // The long 07006 of a binary value outside SET OBJECT.
    RenderedParameter r = renderParameter(SQL_C_BINARY, "ab", 2, SQL_LONGVARBINARY, false);
    EXPECT_EQ(r.diag, DiagId::NotSetObjectStatement);
    // A null character pointer renders nothing.
    r = renderParameter(SQL_C_CHAR, nullptr, 0, SQL_VARCHAR, false);
    EXPECT_EQ(r.literal.value_or("?"), "#''");
}

TEST(Parameters, FormatCValueHasNoFixedRoom) {
    const double third = 1.0 / 3;
    EXPECT_EQ(formatCValue(SQL_C_DOUBLE, &third), "0.333333333333333");
    const double tiny = -1.25e-300;
    EXPECT_EQ(formatCValue(SQL_C_DOUBLE, &tiny), "-1.25e-300");
    const float f = 0.5f;
    EXPECT_EQ(formatCValue(SQL_C_FLOAT, &f), "0.5");
}

struct ScanCase {
    const char* text;
    std::vector<size_t> markers;
    bool dataMarker;
};

TEST(Parameters, MarkerScan) {
    const std::string far = "SELECT a FROM t WHERE b = '" + std::string(240, 'x') + "' SET OBJECT (?)";
    const ScanCase cases[] = {
        {"SELECT a FROM t WHERE b = '?' AND c = ?", {38}, false},
        {"SELECT \"?\", `?`, ? FROM t", {17}, false},
        {"SELECT a -- why?\nFROM t WHERE b = ?", {34}, false},
        {"SELECT a -- no line end, a comment to the end ?", {}, false},
        {"SELECT 'it\\'s ?' , ?", {19}, false},
        {"SELECT 'O''Brien?' , ?", {21}, false},
        {"SELECT 'open ?", {13}, false},
        {"UPDATE T SET OBJECT PHOTO = (?) WHERE ID = ?", {29, 43}, true},
        {"update t set object notes = ('x', ?)", {34}, true},
        {"UPDATE T SET NAME = ? WHERE ID = (?)", {20, 34}, false},
    };
    for (const ScanCase& c : cases) {
        MarkerScan scan = scanMarkers(c.text);
        EXPECT_EQ(scan.markers, c.markers) << c.text;
        EXPECT_EQ(scan.dataMarker, c.dataMarker) << c.text;
    }
    MarkerScan scan = scanMarkers(far);
    EXPECT_EQ(scan.markers.size(), 1u);
    EXPECT_FALSE(scan.dataMarker) << "a SET OBJECT beyond the first 255 characters is not looked for";
}

// ---- Through the entry points ---------------------------------------------------------------------------

class ParameterTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        C().session = FakeSession::handle(); // as after a connect
    }
    SQLRETURN Prepare(const std::string& sql) { return SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS); }
    SQLRETURN BindText(SQLUSMALLINT n, const char* value, SQLSMALLINT sqlType = SQL_VARCHAR,
                       SQLLEN* ind = nullptr) {
        return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, 255, 0, (SQLPOINTER)value, 0,
                                ind);
    }
    SQLRETURN BindLong(SQLUSMALLINT n, int32_t* value, SQLLEN* ind = nullptr) {
        return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, value, 0, ind);
    }
    std::string Substituted() { return S().substitutedText.value_or("<none>"); }
    std::vector<std::string> States() {
        std::vector<std::string> states;
        for (const DiagRow& r : diagRows(SQL_HANDLE_STMT, stmt))
            states.push_back(r.state);
        return states;
    }
};

// A parameter number names at most 32767 markers: a statement with more is refused, never counted short.
TEST_F(ParameterTest, MoreMarkersThanAParameterNumberNamesAreRefused) {
    struct Case {
        size_t markers;
        SQLRETURN prepared;
        SQLSMALLINT counted;
    };
    const Case cases[] = {{32767, SQL_SUCCESS, 32767}, {32768, SQL_ERROR, 0}, {100000, SQL_ERROR, 0}};
    for (const Case& c : cases) {
        std::string sql = "SELECT ID FROM T1 WHERE ID IN (?";
        for (size_t i = 1; i < c.markers; ++i)
            sql += ",?";
        sql += ")";
        EXPECT_EQ(Prepare(sql), c.prepared) << c.markers;
        if (c.prepared == SQL_ERROR) {
            const std::vector<DiagRow> rows = diagRows(SQL_HANDLE_STMT, stmt);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].state, "07002");
            EXPECT_NE(rows[0].message.find("more than 32767 parameter markers"), std::string::npos)
                << rows[0].message;
        }
        SQLSMALLINT count = -1;
        EXPECT_EQ(SQLNumParams(stmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, c.counted) << c.markers;
    }
    // Executed directly, nothing is sent.
    std::string sql = "SELECT ID FROM T1 WHERE ID IN (?";
    for (size_t i = 1; i < 100000; ++i)
        sql += ",?";
    sql += ")";
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(States(), std::vector<std::string>{"07002"});
    EXPECT_TRUE(fake.exports().empty());
}

TEST_F(ParameterTest, TooFewBoundParametersSendNothing) {
    ASSERT_EQ(Prepare("INSERT INTO T1 (ID, NAME) VALUES (?, ?)"), SQL_SUCCESS);
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQLNumParams(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    int32_t id = 1;
    ASSERT_EQ(BindLong(1, &id), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(States(), std::vector<std::string>{"07002"});
    EXPECT_TRUE(fake.exports().empty());
}

TEST_F(ParameterTest, PreparedStatementTakesTheValuesBoundAtEachExecution) {
    ASSERT_EQ(Prepare("INSERT INTO T1 (ID, NAME) VALUES (?, ?)"), SQL_SUCCESS);
    EXPECT_TRUE(fake.exports().empty()) << "preparing sends nothing";
    int32_t id = 1;
    char name[32] = "O'Brien";
    SQLLEN nameInd = SQL_NTS;
    ASSERT_EQ(BindLong(1, &id), SQL_SUCCESS);
    ASSERT_EQ(BindText(2, name, SQL_VARCHAR, &nameInd), SQL_SUCCESS);
    fake.queueReply(FakeSession::rowCountXml("INSERT", 1));
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    id = -2;
    nameInd = SQL_NULL_DATA;
    fake.queueReply(FakeSession::rowCountXml("INSERT", 1));
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    SQLLEN rows = 0;
    EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 1);
    auto sent = fake.exports();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].function, "execsql");
    EXPECT_EQ(sent[0].text, std::string("INSERT INTO T1 (ID, NAME) VALUES (1, #'O''Brien')") + '\0');
    EXPECT_EQ(sent[1].text, std::string("INSERT INTO T1 (ID, NAME) VALUES (-2, NULL)") + '\0');
    EXPECT_EQ(sent[0].block, 1u);
    EXPECT_EQ(sent[1].block, 1u) << "each execution asks for the first block";

    // SQLExecDirect substitutes as well.
    fake.queueReply(FakeSession::rowCountXml("DELETE", 3));
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"DELETE FROM T1 WHERE ID = ?", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(fake.exports().back().text, std::string("DELETE FROM T1 WHERE ID = -2") + '\0');
    EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 3);
}

TEST_F(ParameterTest, ValuesThatWouldChangeTheStatementAreRefused) {
    struct Case {
        const char* sql;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        // A line end inside a value would end a comment that runs to the last carriage return.
        {"SELECT ID FROM T1 -- note\r WHERE NAME = ? AND NOTES = ?", "a\rb", "c"},
        // So would a carriage return in a later value, moving the comment's end past the earlier one.
        {"SELECT ID FROM T1 -- note\r WHERE NAME = ? AND NOTES = ?", "a", "b\rc"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Prepare(c.sql), SQL_SUCCESS) << c.sql;
        ASSERT_EQ(BindText(1, c.first), SQL_SUCCESS);
        ASSERT_EQ(BindText(2, c.second), SQL_SUCCESS);
        EXPECT_EQ(SQLExecute(stmt), SQL_ERROR) << c.sql;
        EXPECT_EQ(States(), std::vector<std::string>{"22018"}) << c.sql << " / " << c.first;
    }
    EXPECT_TRUE(fake.exports().empty());

    // The same values where they cannot reach beyond their literal.
    ASSERT_EQ(Prepare("SELECT ID FROM T1 WHERE NAME = ? AND ID = 1"), SQL_SUCCESS);
    ASSERT_EQ(BindText(1, "x\\ y'\\z\r\n"), SQL_SUCCESS);
    SQLExecute(stmt);
    EXPECT_EQ(Substituted(), "SELECT ID FROM T1 WHERE NAME = #'x\\ y''\\z\r\n' AND ID = 1");
}

// A text that ends in a backslash (quotes after it aside) would escape the closing quote of #'...' and let
// the engine run the string on to the next quote: it goes by its bytes, #X'...', and is stored as given.
TEST_F(ParameterTest, TextsEndingInABackslashAreWrittenByTheirBytes) {
    struct Case {
        const char* value;
        const char* literal;
    };
    const Case cases[] = {
        {"C:\\dir\\", "#X'433A5C6469725C'"},
        {"a\\", "#X'615C'"},
        {"\\", "#X'5C'"},
        {"\\\\", "#X'5C5C'"},
        {"x'y\\", "#X'7827795C'"},
        {"x\\''", "#X'785C2727'"},
        {"x\\", "#X'785C'"},
        // Elsewhere a backslash is a byte like any other.
        {"\\x", "#'\\x'"},
        {"a\\'b", "#'a\\''b'"},
        {"''", "#''''''"},
    };
    ASSERT_EQ(Prepare("UPDATE T1 SET NAME = ? WHERE ID = ? AND NOTES = 'n'"), SQL_SUCCESS);
    for (const Case& c : cases) {
        ASSERT_EQ(BindText(1, c.value), SQL_SUCCESS);
        ASSERT_EQ(BindText(2, " OR 1=1 OR NOTES = "), SQL_SUCCESS);
        fake.queueReply(FakeSession::rowCountXml("UPDATE", 1));
        EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << c.value;
        EXPECT_EQ(Substituted(), std::string("UPDATE T1 SET NAME = ") + c.literal +
                                     " WHERE ID = #' OR 1=1 OR NOTES = ' AND NOTES = 'n'")
            << c.value;
    }
    // The value of SET OBJECT carries its "data=" in the bytes.
    ASSERT_EQ(Prepare("UPDATE T1 SET OBJECT (NOTES, ?) WHERE ID = '1'"), SQL_SUCCESS);
    char value[] = "a\\b\\";
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, value, 0, &length),
        SQL_SUCCESS);
    fake.queueReply(FakeSession::rowCountXml("UPDATE", 1));
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(Substituted(), "UPDATE T1 SET OBJECT (NOTES, #X'646174613D615C625C') WHERE ID = '1'");
}

TEST_F(ParameterTest, LiteralsAreCheckedInTheSessionsCharacterSet) {
    // U+8868 is 0x95 0x5C in Shift JIS: its second byte is a backslash to the engine, which would escape
    // the closing quote, so the value goes by its bytes in that set.
    ASSERT_EQ(Prepare("SELECT ID FROM T1 WHERE NAME = ? AND NOTES = ?"), SQL_SUCCESS);
    ASSERT_EQ(BindText(1, "\xe8\xa1\xa8"), SQL_SUCCESS);
    ASSERT_EQ(BindText(2, "x"), SQL_SUCCESS);
    C().sessionCharset = "SHIFT_JIS";
    SQLExecute(stmt);
    EXPECT_EQ(Substituted(), "SELECT ID FROM T1 WHERE NAME = #X'955C' AND NOTES = #'x'");
    EXPECT_NE(firstState(SQL_HANDLE_STMT, stmt), "22018");
    // The same character inside the value, where a following character ends the escape.
    ASSERT_EQ(BindText(1, "\xe8\xa1\xa8y"), SQL_SUCCESS);
    SQLExecute(stmt);
    EXPECT_EQ(Substituted(), "SELECT ID FROM T1 WHERE NAME = #'\xe8\xa1\xa8y' AND NOTES = #'x'");
    EXPECT_NE(firstState(SQL_HANDLE_STMT, stmt), "22018");
}

TEST_F(ParameterTest, NegativeNumberAfterAMinusOpensNoComment) {
    ASSERT_EQ(Prepare("SELECT ID -? FROM T1"), SQL_SUCCESS);
    for (int32_t v : {-5, INT32_MIN}) {
        ASSERT_EQ(BindLong(1, &v), SQL_SUCCESS);
        SQLExecute(stmt);
        EXPECT_EQ(Substituted(), "SELECT ID - " + std::to_string(v) + " FROM T1");
    }
}

// A number or NULL written against a name, a number or a time stays a word of its own.
TEST_F(ParameterTest, BareLiteralsJoinNoNeighbour) {
    ASSERT_EQ(Prepare("SELECT A?, ?B, 1.?, ?:30, (?) FROM T1 WHERE C=8E-?"), SQL_SUCCESS);
    int32_t five = 5, seven = 7, twelve = 12, one = 1, two = 2;
    SQLLEN null = SQL_NULL_DATA;
    ASSERT_EQ(BindLong(1, &five), SQL_SUCCESS);
    ASSERT_EQ(BindLong(2, &five, &null), SQL_SUCCESS);
    ASSERT_EQ(BindLong(3, &seven), SQL_SUCCESS);
    ASSERT_EQ(BindLong(4, &twelve), SQL_SUCCESS);
    ASSERT_EQ(BindLong(5, &one), SQL_SUCCESS);
    ASSERT_EQ(BindLong(6, &two), SQL_SUCCESS);
    fake.queueReply(FakeSession::successXml());
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(Substituted(), "SELECT A 5, NULL B, 1. 7, 12 :30, (1) FROM T1 WHERE C=8E- 2");
}

// A quoted value written after a "#" of the text stays apart from it: "#'...'" would be one exact text.
TEST_F(ParameterTest, QuotedValuesJoinNoHash) {
    const char* note = "n";
    SQLLEN length = 1;
    for (SQLSMALLINT type : {SQL_LONGVARCHAR, SQL_LONGVARBINARY}) {
        ASSERT_EQ(Prepare("UPDATE T1 SET OBJECT (#NOTES, #?) WHERE ID = #?"), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT,
                                   type == SQL_LONGVARCHAR ? SQL_C_CHAR : SQL_C_BINARY, type, 255, 0,
                                   (SQLPOINTER)note, 1, &length),
                  SQL_SUCCESS);
        ASSERT_EQ(BindText(2, "7"), SQL_SUCCESS);
        SQLExecute(stmt);
        EXPECT_EQ(Substituted(), std::string("UPDATE T1 SET OBJECT (#NOTES, # ") +
                                     (type == SQL_LONGVARCHAR ? "'data=n'" : "'data[base64]=bg=='") +
                                     ") WHERE ID = ##'7'");
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
}

TEST_F(ParameterTest, WritingGoesOnAfterARefusedLiteral) {
    ASSERT_EQ(Prepare("INSERT INTO T1 (A, B, C) VALUES (?, ?, ?)"), SQL_SUCCESS);
    double d = 1.5;
    int32_t n = 3;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_FLOAT, 15, 0, &d, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0,
                               (SQLPOINTER) "ab", 2, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(BindLong(3, &n), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    auto rows = diagRows(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].state, "07006");
    // The standard text, then which types a parameter takes and how to pass the value instead.
    EXPECT_EQ(
        rows[0].message,
        "[Pelmor][ZARNsql driver]Restricted data type attribute validation: a parameter takes an integer "
        "of 32 bits, text or NULL (bytes only as the value of UPDATE ... SET OBJECT); pass a number with "
        "a fraction, a date or a time as text (in Python str(value), e.g. '12.50' or '2024-02-29')");
    EXPECT_EQ(rows[1].message,
              "[Pelmor][ZARNsql driver]The statement was not an UPDATE SET OBJECT statement and "
              "the target type was LONG VARBINARY");
    EXPECT_TRUE(fake.exports().empty());
}

TEST_F(ParameterTest, DataAtExecutionInPieces) {
    ASSERT_EQ(Prepare("INSERT INTO T1 (ID, NOTES) VALUES (?, ?)"), SQL_SUCCESS);
    int32_t id = 4;
    char token[] = "token";
    SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(7);
    ASSERT_EQ(BindLong(1, &id), SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, token, 0, &atExec),
        SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    SQLPOINTER which = nullptr;
    EXPECT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA);
    EXPECT_EQ(which, token);
    EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER) "ab'", 3), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER) "defg", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER) nullptr, SQL_NULL_DATA), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "HY020");
    fake.queueReply(FakeSession::rowCountXml("INSERT", 1));
    EXPECT_EQ(SQLParamData(stmt, &which), SQL_SUCCESS);
    EXPECT_EQ(fake.exports().back().text,
              std::string("INSERT INTO T1 (ID, NOTES) VALUES (4, #'ab''defg')") + '\0');
    // Nothing is pending any more (SQLPutData keeps the records before its own).
    EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER) "x", 1), SQL_ERROR);
    EXPECT_EQ(States().back(), "HY010");

    // A NULL given at execution, and a number given whole.
    SQLLEN idAtExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(BindLong(1, &id, &idAtExec), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    EXPECT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA);
    EXPECT_EQ(which, &id);
    int32_t given = 77;
    EXPECT_EQ(SQLPutData(stmt, &given, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, &given, 0), SQL_ERROR);
    EXPECT_EQ(States().back(), "HY019");
    EXPECT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA);
    EXPECT_EQ(which, token);
    EXPECT_EQ(SQLPutData(stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    SQLParamData(stmt, &which);
    EXPECT_EQ(Substituted(), "INSERT INTO T1 (ID, NOTES) VALUES (77, NULL)");
}

TEST_F(ParameterTest, WideDataAtExecutionMaySplitACharacter) {
    ASSERT_EQ(Prepare("SELECT ?"), SQL_SUCCESS);
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0, nullptr, 0, &atExec),
        SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    SQLPOINTER which = nullptr;
    EXPECT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA);
    const char16_t smile[] = u"\U0001F600!";
    EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER)smile, 2), SQL_SUCCESS); // the first half of the pair
    EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER)(smile + 1), SQL_NTS), SQL_SUCCESS);
    SQLParamData(stmt, &which);
    EXPECT_EQ(Substituted(), "SELECT #'\xf0\x9f\x98\x80!'");
}

// A bulk loader's rows without padding, moved by an odd bind offset: each indicator lies at an odd address
// and is read there whole.
TEST_F(ParameterTest, IndicatorsAtOddAddresses) {
#pragma pack(push, 1)
    struct Row {
        char id[4];
        SQLLEN idInd;
        char name[5];
        SQLLEN nameInd;
    };
#pragma pack(pop)
    alignas(8) char storage[1 + 2 * sizeof(Row)] = {};
    const Row rows[2] = {{"1", SQL_NTS, "ab", 1}, {"22", 2, "", SQL_NULL_DATA}};
    memcpy(storage + 1, rows, sizeof rows);
    SQLLEN offset = 1;
    ASSERT_EQ(Prepare("INSERT INTO T1 (ID, NAME) VALUES (?, ?)"), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10, 0,
                               storage + offsetof(Row, id), sizeof(Row::id),
                               reinterpret_cast<SQLLEN*>(storage + offsetof(Row, idInd))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0,
                               storage + offsetof(Row, name), sizeof(Row::name),
                               reinterpret_cast<SQLLEN*>(storage + offsetof(Row, nameInd))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
    fake.queueReply(FakeSession::rowCountXml("INSERT", 1));
    fake.queueReply(FakeSession::rowCountXml("INSERT", 1));
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    auto sent = fake.exports();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, std::string("INSERT INTO T1 (ID, NAME) VALUES (1, #'a')") + '\0');
    EXPECT_EQ(sent[1].text, std::string("INSERT INTO T1 (ID, NAME) VALUES (22, NULL)") + '\0');
}

// Arrays of parameters, bound row-wise behind a bind offset as a bulk loader binds them: the statement
// runs once per set with that set's values, a set marked to be ignored is not run, a failing set ends the
// execution with SQL_ERROR (the sets before it stay done, the later ones are unused), and the status array,
// the processed count, the row count and the diagnostics' row numbers tell the sets apart. Data at execution
// asks for each set's value by that set's address.
TEST_F(ParameterTest, ArraysOfParameterSets) {
    // Nothing is bound at offset 0, where the bound address would be null.
    struct Row {
        int32_t tag;
        int32_t id;
        SQLLEN idInd;
        char name[12];
        SQLLEN nameInd;
    };
    Row rows[4] = {{0, 1, 0, "a'1", SQL_NTS},
                   {0, 2, 0, "b", SQL_NTS},
                   {0, 3, 0, "", SQL_NULL_DATA},
                   {0, 4, 0, "d", SQL_NTS}};
    SQLUSMALLINT operation[4] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
    SQLUSMALLINT status[4] = {99, 99, 99, 99};
    SQLULEN processed = 0;
    SQLLEN offset = static_cast<SQLLEN>(reinterpret_cast<intptr_t>(rows));
    ASSERT_EQ(Prepare("INSERT INTO T1 (ID, NAME) VALUES (?, ?)"), SQL_SUCCESS);
    // Bound at offsets within a row; the bind offset is the address of the first row.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0,
                               (SQLPOINTER)offsetof(Row, id), 0, (SQLLEN*)offsetof(Row, idInd)),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 11, 0,
                               (SQLPOINTER)offsetof(Row, name), sizeof rows[0].name,
                               (SQLLEN*)offsetof(Row, nameInd)),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)4, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_OPERATION_PTR, operation, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);

    fake.queueReply(FakeSession::rowCountXml("INSERT", 1));
    fake.queueReply(FakeSession::faultXml(-1, "Duplicate key"));
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    auto sent = fake.exports();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, std::string("INSERT INTO T1 (ID, NAME) VALUES (1, #'a''1')") + '\0');
    EXPECT_EQ(sent[1].text, std::string("INSERT INTO T1 (ID, NAME) VALUES (3, NULL)") + '\0');
    EXPECT_EQ(
        std::vector<SQLUSMALLINT>(status, status + 4),
        (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_ERROR, SQL_PARAM_UNUSED}));
    EXPECT_EQ(processed, 3u);
    ASSERT_EQ(diagRows(SQL_HANDLE_STMT, stmt).size(), 1u);
    SQLLEN row = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, 3) << "the failed set";
    SQLLEN count = 0;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);

    // All sets done: the row counts add up.
    fake.queueReply(FakeSession::rowCountXml("INSERT", 1));
    fake.queueReply(FakeSession::rowCountXml("INSERT", 1));
    fake.queueReply(FakeSession::rowCountXml("INSERT", 1));
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    operation[1] = SQL_PARAM_PROCEED;

    // Data at execution: each set asks for its own value, by the address bound for that set.
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0);
    rows[0].nameInd = rows[1].nameInd = SQL_DATA_AT_EXEC;
    EXPECT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    SQLPOINTER which = nullptr;
    for (int set = 0; set < 2; ++set) {
        EXPECT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA);
        EXPECT_EQ(which, rows[set].name) << set;
        EXPECT_EQ(processed, static_cast<SQLULEN>(set + 1));
        const std::string piece = "given " + std::to_string(set);
        EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER)piece.c_str(), SQL_NTS), SQL_SUCCESS);
        fake.queueReply(FakeSession::rowCountXml("INSERT", 1));
    }
    EXPECT_EQ(SQLParamData(stmt, &which), SQL_SUCCESS);
    sent = fake.exports();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2].text,
              std::string("INSERT INTO T1 (ID, NAME) VALUES (1, #'given 0')") + '\0');
    EXPECT_EQ(sent.back().text, std::string("INSERT INTO T1 (ID, NAME) VALUES (2, #'given 1')") + '\0');
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
}

TEST_F(ParameterTest, BindParameterChecksAndFillsTheDescriptors) {
    EXPECT_EQ(
        SQLBindParameter(stmt, 0, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_VARCHAR, 0, 0, nullptr, 0, nullptr),
        SQL_ERROR);
    auto rows = diagRows(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].state, "07009");
    EXPECT_EQ(rows[1].message, "[Pelmor][ZARNsql driver]Restricted data type attribute violation");
    SQLLEN row = 0;
    SQLINTEGER column = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr);
    EXPECT_EQ(row, SQL_ROW_NUMBER_UNKNOWN);
    EXPECT_EQ(column, 0);

    char buffer[8] = "";
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 10, 0, buffer, 8, &ind),
              SQL_SUCCESS);
    EXPECT_EQ(S().apd->count, 3);
    EXPECT_EQ(S().ipd->count, 3);
    const OdbcDescRecord& apd = S().apd->record(3);
    EXPECT_EQ(apd.conciseType, SQL_C_SLONG);
    EXPECT_EQ(apd.dataPtr, buffer);
    EXPECT_EQ(apd.octetLength, 8);
    EXPECT_EQ(apd.indicatorPtr, &ind);
    EXPECT_EQ(apd.octetLengthPtr, &ind);
    EXPECT_EQ(S().ipd->record(3).conciseType, SQL_INTEGER);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, buffer, 8, &ind),
              SQL_SUCCESS);
    EXPECT_EQ(S().ipd->record(1).length, 40u);
    ASSERT_EQ(
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, buffer, 8, &ind),
        SQL_SUCCESS);
    EXPECT_EQ(S().ipd->record(2).type, SQL_DATETIME);
    EXPECT_EQ(S().ipd->record(2).length, 8u);
}

// A text given with a length beyond a NUL ends at the NUL, as the engine reads it: the comment before the
// NUL runs to the end of the text, and what follows the NUL (a line end, a marker) is not read.
// SQLDescribeParam reads the catalog only for a marker the statement ties to a column, once for the
// prepared text, with the table name written as one string literal; nothing else is ever sent. A marker
// tied to no column is a character value of up to 255 characters that may or may not be NULL.
TEST_F(ParameterTest, DescribeParamAsksTheCatalogOnlyForAColumnsMarker) {
    SQLSMALLINT type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    const char* const notDescribed[] = {
        "INSERT INTO T1 (A) VALUES (? + 1)",
        "INSERT INTO T1 (A) VALUES (?), (?)",
        "INSERT INTO T1 (A VALUES (?)",
        "INSERT INTO T1 (A) VALUES (?",
        "INSERT INTO T1 (A) VALUES (?) WHERE 1",
        "INSERT INTO 'T1' (A) VALUES (?)",
        "INSERT INTO -- T1 (A) VALUES (?)\n(A) VALUES (?)",
        "INSERT T1 (A) VALUES (?)",
        "SELECT ? FROM T1",
        "SELECT A FROM T1 WHERE A LIKE ?",
        "?",
    };
    for (const char* text : notDescribed) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Prepare(text), SQL_SUCCESS);
        type = 0;
        size = 0;
        nullable = -1;
        EXPECT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
        EXPECT_EQ(type, SQL_VARCHAR);
        EXPECT_EQ(size, 255u);
        EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);
    }
    EXPECT_TRUE(fake.exports().empty());

    // The columns come in any order and are put in theirs; a quote in a quoted table name is doubled.
    const std::vector<FakeSession::Column> columns = {{"COLNAME", "VARCHAR"},
                                                      {"SQLTYPE", "VARCHAR"},
                                                      {"NULLABLE", "INTEGER"},
                                                      {"ORDINAL", "INTEGER"},
                                                      {"MAXLENGTH", "INTEGER"}};
    fake.queueReply(FakeSession::resultSetXml("SELECT", columns,
                                              {{"B", "VARCHAR", "1", "2", "30"},
                                               {"A", "INTEGER", "0", "1", "4"},
                                               {"C", "NUMERIC", "1", "3", "4"}}));
    ASSERT_EQ(Prepare("insert into `O'T` values (?, ?, ?) -- ?"), SQL_SUCCESS);
    struct Want {
        SQLUSMALLINT number;
        SQLRETURN rc;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT nullable;
    };
    const Want wants[] = {{1, SQL_SUCCESS, SQL_INTEGER, 10, SQL_NO_NULLS},
                          {2, SQL_SUCCESS, SQL_VARCHAR, 30, SQL_NULLABLE},
                          {3, SQL_SUCCESS, SQL_VARCHAR, 255, SQL_NULLABLE},
                          {4, SQL_ERROR, 0, 0, 0},
                          {2, SQL_SUCCESS, SQL_VARCHAR, 30, SQL_NULLABLE}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.number);
        type = 0;
        size = 0;
        nullable = -1;
        EXPECT_EQ(SQLDescribeParam(stmt, w.number, &type, &size, &digits, &nullable), w.rc);
        if (w.rc == SQL_SUCCESS) {
            EXPECT_EQ(type, w.type);
            EXPECT_EQ(size, w.size);
            EXPECT_EQ(nullable, w.nullable);
        } else {
            EXPECT_EQ(States(), std::vector<std::string>{"07009"});
        }
    }
    auto sent = fake.exports();
    ASSERT_EQ(sent.size(), 1u) << "the catalog is asked once for the prepared text";
    EXPECT_EQ(sent[0].text,
              std::string(
                  "SELECT COLNAME, SQLTYPE, NULLABLE, ORDINAL, MAXLENGTH FROM ZDBS.COLUMNS WHERE TABLENAME = "
                  "'O''T'") +
                  '\0');

    // A catalog that refuses (also without its MAXLENGTH column, which is asked for again without it) leaves
    // the marker undescribed: a character value, and no diagnostic.
    fake.queueReply(FakeSession::faultXml(2, "Could not find column \"MAXLENGTH\" in any specified table."));
    fake.queueReply(FakeSession::faultXml(2, "no catalog"));
    ASSERT_EQ(Prepare("INSERT INTO T1 (A) VALUES (?)"), SQL_SUCCESS);
    EXPECT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);
    EXPECT_TRUE(States().empty());
    EXPECT_EQ(fake.exports().size(), 3u);

    // A quoted table name is the bytes between its quotes, backslashes included, as the engine reads it; it
    // goes into the catalog query as one literal.
    const struct {
        const char* insert;
        const char* literal;
    } quotedNames[] = {
        {"INSERT INTO `T\\`1` (A) VALUES (?)", "'T\\`1'"},
        {"INSERT INTO \"O'\\\\\" (A) VALUES (?)", "'O''\\\\'"},
    };
    size_t asked = 3;
    for (const auto& q : quotedNames) {
        SCOPED_TRACE(q.insert);
        fake.queueReply(FakeSession::resultSetXml("SELECT", columns, {{"A", "INTEGER", "0", "1", "4"}}));
        ASSERT_EQ(Prepare(q.insert), SQL_SUCCESS);
        EXPECT_EQ(SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
        EXPECT_EQ(type, SQL_INTEGER);
        sent = fake.exports();
        ASSERT_EQ(sent.size(), ++asked);
        EXPECT_EQ(
            sent.back().text,
            "SELECT COLNAME, SQLTYPE, NULLABLE, ORDINAL, MAXLENGTH FROM ZDBS.COLUMNS WHERE TABLENAME = " +
                std::string(q.literal) + '\0');
    }
}

TEST_F(ParameterTest, StatementTextEndsAtItsNul) {
    const char sql[] = "SELECT ? FROM T1 -- ?\0\n WHERE ID = ?";
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)sql, sizeof sql - 1), SQL_SUCCESS);
    SQLSMALLINT count = -1;
    ASSERT_EQ(SQLNumParams(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(BindText(1, "x"), SQL_SUCCESS);
    fake.queueReply(FakeSession::successXml());
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    EXPECT_EQ(fake.exports().back().text, std::string("SELECT #'x' FROM T1 -- ?") + '\0');
}

TEST_F(ParameterTest, NativeSqlAndTextLengths) {
    char out[8] = "";
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"SELECT 1", SQL_NTS, (SQLCHAR*)out, sizeof out, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(out, "SELECT ");
    EXPECT_EQ(length, 8);
    EXPECT_EQ(firstState(SQL_HANDLE_DBC, dbc), "01004");
    EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"SELECT 1", 6, (SQLCHAR*)out, sizeof out, &length), SQL_SUCCESS);
    EXPECT_STREQ(out, "SELECT");

    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "HY090");
    EXPECT_EQ(SQLPrepare(stmt, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(firstState(SQL_HANDLE_STMT, stmt), "HY009");
    EXPECT_TRUE(fake.exports().empty());
}

} // namespace
