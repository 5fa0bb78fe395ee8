// The type table and the character-set conversions the driver's other parts build on.
#include "odbc_charset.h"
#include "odbc_metadata.h"
#include "odbc_types.h"
#include "thread_locale.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// ---- Type table ---------------------------------------------------------------------------------------

TEST(TypeTable, NamesAndCodesMapBothWays) {
    struct Case {
        const char* engineName;
        SQLSMALLINT code;
        const char* typeName;
    };
    const Case cases[] = {{"VARCHAR", SQL_VARCHAR, "VARCHAR"},
                          {"LONG VARCHAR", SQL_LONGVARCHAR, "LONG VARCHAR"},
                          {"LONG VARBINARY", SQL_LONGVARBINARY, "LONG VARBINARY"},
                          {"INTEGER", SQL_INTEGER, "INTEGER"},
                          {"DATE", SQL_TYPE_DATE, "DATE"},
                          {"TIME", SQL_TYPE_TIME, "TIME"},
                          {"NUMERIC", SQL_FLOAT, "FLOAT"}};
    for (const Case& c : cases) {
        EXPECT_EQ(sqlTypeFromName(c.engineName), c.code) << c.engineName;
        EXPECT_EQ(sqlTypeName(c.code), c.typeName) << c.code;
    }
    // Names are compared case-sensitively; codes the engine does not answer have no name.
    for (const char* name : {"varchar", "SMALLINT", "CHAR", "FLOAT", "", "VARCHAR "})
        EXPECT_EQ(sqlTypeFromName(name), 0) << name;
    for (int code : {SQL_SMALLINT, SQL_CHAR, 0, SQL_TYPE_TIMESTAMP})
        EXPECT_EQ(sqlTypeName(static_cast<SQLSMALLINT>(code)), "") << code;
}

TEST(TypeTable, PerTypeSizes) {
    struct Case {
        SQLSMALLINT code;
        int32_t display, column, radix, octet;
    };
    const Case cases[] = {{SQL_LONGVARBINARY, 0, 2147483647, 0, 0},
                          {SQL_LONGVARCHAR, 2147483647, 2147483647, 0, 2147483647},
                          {SQL_INTEGER, 11, 10, 10, 4},
                          {SQL_SMALLINT, 6, 5, 10, 2},
                          {SQL_FLOAT, 24, 15, 10, 8},
                          {SQL_VARCHAR, 255, 255, 0, 255},
                          {SQL_TYPE_DATE, 10, 10, 0, 6},
                          {SQL_TYPE_TIME, 8, 8, 0, 6},
                          {SQL_CHAR, 0, 0, 0, 0},
                          {SQL_TYPE_TIMESTAMP, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(typeDisplaySize(c.code), c.display) << c.code;
        EXPECT_EQ(typeColumnSize(c.code), c.column) << c.code;
        EXPECT_EQ(typeRadix(c.code), c.radix) << c.code;
        EXPECT_EQ(typeOctetLength(c.code), c.octet) << c.code;
    }
}

TEST(TypeTable, TypeInformationListsTheSevenEngineTypesInAscendingCode) {
    std::vector<std::string> names;
    SQLSMALLINT last = -32768;
    for (const OdbcTypeRow& row : odbcTypes()) {
        EXPECT_GT(row.sqlType, last);
        last = row.sqlType;
        if (row.typeInfo) names.push_back(row.typeInfo->typeName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"LONG VARBINARY", "LONG VARCHAR", "INTEGER", "NUMERIC",
                                               "VARCHAR", "DATE", "TIME"}));
    // Where a column's description and the type information differ, each says its own.
    EXPECT_EQ(odbcTypeByCode(SQL_TYPE_TIME).column.searchable, SQL_PRED_NONE);
    EXPECT_EQ(odbcTypeByCode(SQL_TYPE_TIME).typeInfo->searchable, SQL_PRED_BASIC);
    EXPECT_STREQ(odbcTypeByCode(SQL_LONGVARBINARY).column.literalPrefix, "");
    EXPECT_STREQ(odbcTypeByCode(SQL_LONGVARBINARY).typeInfo->literalSuffix, "0x");
    EXPECT_EQ(odbcTypeByCode(SQL_TYPE_DATE).typeInfo->sqlDataType, SQL_DATETIME);
    EXPECT_EQ(odbcTypeByCode(SQL_TYPE_DATE).typeInfo->dateTimeSub, SQL_CODE_DATE);
    EXPECT_FALSE(odbcTypeByCode(SQL_VARCHAR).typeInfo->numPrecRadix.has_value());
    EXPECT_EQ(odbcTypeByCode(SQL_INTEGER).catalogColumns.bufferLength, 4);
    EXPECT_EQ(odbcTypeByCode(SQL_TYPE_DATE).catalogColumns.columnSize, 10);
    EXPECT_EQ(odbcTypeByCode(SQL_FLOAT).catalogColumns.bufferLength, 8);
}

// ---- Character sets -----------------------------------------------------------------------------------

TEST(Charset, NoLocaleMeansUtf8) {
    ThreadLocale c("C");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(applicationCharset(), "UTF-8");
    EXPECT_TRUE(applicationIsUtf8());
    EXPECT_EQ(replyToApplication("M\xC3\xBCller"), "M\xC3\xBCller");
}

TEST(Charset, SessionCharsetNames) {
    EXPECT_STREQ(sessionCharsetName(1), "CP1252");
    EXPECT_STREQ(sessionCharsetName(16), "UTF-8");
    EXPECT_STREQ(sessionCharsetName(20), "SHIFT_JIS");
    EXPECT_STREQ(sessionCharsetName(99), "");
}

TEST(Charset, StatementTextGoesToTheSessionCharacterSet) {
    ThreadLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    std::string out;
    ASSERT_TRUE(applicationToSession("INSERT 'M\xC3\xBCller'", "CP1252", out));
    EXPECT_EQ(out, "INSERT 'M\xFCller'");
    ASSERT_TRUE(applicationToSession("M\xC3\xBCller", "UTF-8", out));
    EXPECT_EQ(out, "M\xC3\xBCller");
    // A session that names no character set gets the text as it is.
    ASSERT_TRUE(applicationToSession("M\xC3\xBCller", "", out));
    EXPECT_EQ(out, "M\xC3\xBCller");
    // A character the session cannot hold, or bytes that are not the application's text, are refused:
    // nothing is sent in their place.
    EXPECT_FALSE(applicationToSession("\xE2\x82\xAC\xE4\xB8\xAD", "ISO-8859-2", out)); // euro sign, CJK
    EXPECT_FALSE(applicationToSession("M\xFCller", "CP1252", out));
}

// A text of ASCII characters is sent without iconv where both sets hold them as themselves; what is sent
// is byte for byte what the conversion gives, for every ASCII character and every set the engine speaks,
// and a set that would change the text (a byte order mark) is still converted.
TEST(Charset, AsciiTextIsSentAsTheConversionWouldWriteIt) {
    ThreadLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    std::string ascii;
    for (int c = 1; c < 0x80; ++c)
        ascii.push_back(static_cast<char>(c));
    for (uint32_t code : {1u, 2u, 3u, 16u, 17u, 18u, 20u}) {
        const std::string session = sessionCharsetName(code);
        SCOPED_TRACE(session);
        std::string converted, sent;
        ASSERT_TRUE(convertText("UTF-8", session.c_str(), ascii, converted, false));
        ASSERT_TRUE(applicationToSession(ascii, session, sent));
        EXPECT_EQ(sent, converted);
        EXPECT_EQ(sessionTextIsApplicationText(ascii, session), converted == ascii);
        EXPECT_FALSE(sessionTextIsApplicationText("M\xC3\xBCller", session) && code != 16);
    }
    std::string sent;
    EXPECT_FALSE(sessionTextIsApplicationText("SELECT 1", "UTF-16"));
    ASSERT_TRUE(applicationToSession("SELECT 1", "UTF-16", sent));
    EXPECT_NE(sent, "SELECT 1");
    // Reply texts of ASCII alone reach the application as they are.
    EXPECT_EQ(replyToApplication(ascii), ascii);
}

TEST(Charset, ConversionsSubstituteOnlyWhenAsked) {
    std::string out;
    ASSERT_TRUE(convertText("UTF-8", "ISO-8859-1",
                            "a\xE4\xB8\xAD"
                            "b\xC3\xA4\xFF"
                            "c",
                            out, true));
    EXPECT_EQ(out, "a?b\xE4?c");
    EXPECT_FALSE(convertText("UTF-8", "ISO-8859-1",
                             "a\xE4\xB8\xAD"
                             "b",
                             out, false));
    ASSERT_TRUE(convertText("ISO-8859-1", "UTF-8", "\xE4\xF6", out, false));
    EXPECT_EQ(out, "\xC3\xA4\xC3\xB6");
    EXPECT_FALSE(convertText("NO-SUCH-SET", "UTF-8", "x", out, true));
    // Long texts grow the output as often as needed.
    std::string many(100000, '\xE4');
    ASSERT_TRUE(convertText("ISO-8859-1", "UTF-8", many, out, false));
    EXPECT_EQ(out.size(), 200000u);
    ASSERT_TRUE(convertText("UTF-8", "ISO-8859-1", "", out, false));
    EXPECT_EQ(out, "");
}

TEST(Charset, RepliesNeverHandOnBytesThatAreNotUtf8) {
    ThreadLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    EXPECT_EQ(replyToApplication(std::string_view("ok\xFF\xC3", 4)), "ok??");
}

TEST(Charset, Utf16RoundTrip) {
    const std::string text = "A\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"; // A, u-umlaut, euro, a face
    std::u16string wide = utf8ToUtf16(text);
    EXPECT_EQ(wide, (std::u16string{u'A', 0x00FC, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(utf16ToUtf8(wide), text);
    EXPECT_EQ(utf8ToUtf16("\xFF"), std::u16string(1, char16_t(0xFFFD)));
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

} // namespace
