// The reply parser on the engine's XML (result sets, faults, successes, properties, malformed documents,
// values split by the parser) and the engine calls through the fake session: what each request carries,
// and what a statement keeps or reports for each kind of reply; and the engine's sample replies
// (tests/replies/) as recorded.
#include "odbc_charset.h"
#include "odbc_reply.h"
#include "odbc_test_support.h"
#include "reply_model_compare.h"
#include "reply_samples.h"
#include "thread_locale.h"
#include "zreplyreader.h"

#include <array>
#include <cstdio>
#include <optional>

namespace {

ParseStatus parse(const std::string& xml, std::unique_ptr<ReplyResultSet>& result) {
    return parseXml(xml.data(), xml.size(), result);
}

const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

// A one-row reply whose single cell is written as given.
std::string oneCell(const std::string& column) {
    return std::string(kDecl) +
           "<ResultSet>\r\n<ResultSetMetaData statementType=\"SELECT\" columnCount=\"1\" rowCount=\"1\">\r\n"
           "<ColumnMetaData ID=\"1\" tableName=\"T1\" columnName=\"V\" columnType=\"VARCHAR\"/>\r\n"
           "</ResultSetMetaData>\r\n<ResultSetData>\r\n<Row rowNumber=\"1\" recordNumber=\"12\" "
           "partNumber=\"0\">"
           "\r\n" +
           column + "\r\n</Row>\r\n</ResultSetData>\r\n</ResultSet>\r\n";
}

// ---- Parser -------------------------------------------------------------------------------------------

TEST(ReplyParser, ResultSetColumnsAndRows) {
    std::string xml =
        std::string(kDecl) +
        "<ResultSet>\r\n<ResultSetMetaData statementType=\"SELECT\" columnCount=\"3\" "
        "rowCount=\"2\">\r\n"
        "<ColumnMetaData ID=\"1\" tableName=\"T1\" columnName=\"ID\" columnType=\"INTEGER\" "
        "maxLength=\"4\" precision=\"10\" isNullable=\"false\"/>\r\n"
        "<ColumnMetaData ID=\"2\" tableName=\"T1\" columnName=\"NAME\" columnLabel=\"Who\" "
        "columnType=\"VARCHAR\" maxLength=\"80\" isNullable=\"TRUE\"/>\r\n"
        "<ColumnMetaData ID=\"3\" tableName=\"T1\" columnName=\"NOTES\" columnType=\"LONG VARCHAR\" "
        "isNullable=\"true\"/>\r\n"
        "</ResultSetMetaData>\r\n<ResultSetData>\r\n"
        "<Row rowNumber=\"1\" recordNumber=\"12\" partNumber=\"0\">\r\n"
        "<Column ID=\"1\" datasize=\"1\"><P>7</P></Column>\r\n"
        "<Column ID=\"2\" datasize=\"8\"><P>Ann &amp; Bo</P></Column>\r\n"
        "<Column ID=\"3\" fetchKey=\"T1;12;0;3 &quot;x&quot;\"/>\r\n</Row>\r\n"
        "<Row rowNumber=\"2\" recordNumber=\"13\" partNumber=\"4\">\r\n"
        "<Column ID=\"1\"><P>8</P></Column>\r\n<Column ID=\"2\" null=\"true\" />\r\n"
        "<Column ID=\"3\" null=\"True\" />\r\n</Row>\r\n"
        "</ResultSetData>\r\n</ResultSet>\r\n";
    std::unique_ptr<ReplyResultSet> r;
    ParseStatus status = parse(xml, r);
    ASSERT_TRUE(status.succeeded());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statementType, "SELECT");
    EXPECT_EQ(r->columnCount, 3);
    EXPECT_EQ(r->rowCount, 2);
    ASSERT_EQ(r->columns.size(), 3u);
    const ReplyColumn& id = r->columns[0];
    EXPECT_EQ(id.tableName, "T1");
    EXPECT_EQ(id.columnName, "ID");
    EXPECT_EQ(id.columnType, "INTEGER");
    EXPECT_EQ(id.sqlType, SQL_INTEGER);
    EXPECT_EQ(id.maxLength, 4);
    EXPECT_EQ(id.precision, 10);
    EXPECT_EQ(id.id, 1);
    EXPECT_FALSE(id.nullable);
    EXPECT_EQ(r->columns[1].columnLabel, "Who");
    EXPECT_TRUE(r->columns[1].nullable);
    EXPECT_EQ(r->columns[2].sqlType, SQL_LONGVARCHAR);
    ASSERT_EQ(r->rows.size(), 2u);
    const ReplyRow& first = r->rows[0];
    EXPECT_EQ(first.rowNumber, 1);
    EXPECT_EQ(first.recordNumber, 12);
    ASSERT_EQ(first.cells.size(), 3u);
    EXPECT_EQ(first.cells[0].data, "7");
    EXPECT_EQ(first.cells[1].data, "Ann & Bo");
    EXPECT_EQ(first.cells[2].fetchKey, "T1;12;0;3 \"x\"");
    EXPECT_FALSE(first.cells[2].data.has_value());
    EXPECT_EQ(r->rows[1].partNumber, 4);
    EXPECT_TRUE(r->rows[1].cells[1].isNull);
    EXPECT_TRUE(r->rows[1].cells[2].isNull);
    EXPECT_FALSE(r->rows[1].cells[0].isNull);
}

TEST(ReplyParser, CellValues) {
    struct Case {
        const char* column;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        // Character references split the text into pieces; the blank between two of them stays.
        {"<Column ID=\"1\"><P>a &lt; &gt; b</P></Column>", "a < > b"},
        {"<Column ID=\"1\">x &amp;&amp; y</Column>", "x && y"},
        // A paragraph's characters are the value byte for byte: line ends (a carriage return comes as a
        // character reference), tabs and blanks, also when the value holds nothing else.
        {"<Column ID=\"1\"><P>a\tb\nc&#13;\nd</P></Column>", "a\tb\nc\r\nd"},
        {"<Column ID=\"1\"><P>one\n\n  \ntwo</P></Column>", "one\n\n  \ntwo"},
        {"<Column ID=\"1\"><P>\n</P></Column>", "\n"},
        {"<Column ID=\"1\"><P>   </P></Column>", "   "},
        // Line breaks and blanks between elements are layout.
        {"<Column ID=\"1\">\r\n <P>a b</P>\r\n</Column>", "a b"},
        // The first paragraph is the value.
        {"<Column ID=\"1\"><P>first</P><P>second</P></Column>", "first"},
        {"<Column ID=\"1\"><P></P><P>second</P></Column>", ""},
        // Base64, on one line, over several lines, or inside a paragraph.
        {"<Column ID=\"1\" encoding=\"base64\">YWJj</Column>", "abc"},
        {"<Column ID=\"1\" encoding=\"base64\">YWJj\r\nZGVm\r\nZw==</Column>", "abcdefg"},
        {"<Column ID=\"1\" encoding=\"base64\"><P>AP8A</P></Column>", std::string("\0\xFF\0", 3)},
        {"<Column ID=\"1\" encoding=\"base64\"></Column>", std::nullopt},
        // UTF-8 stays UTF-8.
        {"<Column ID=\"1\"><P>M\xC3\xBCller</P></Column>", "M\xC3\xBCller"},
        {"<Column ID=\"1\"/>", std::nullopt},
        // A constant, a scalar subselect's value or an aggregate stands in its Column without paragraphs:
        // all the Column holds is the value, its line ends and blanks included.
        {"<Column ID=\"1\">   </Column>", "   "},
        {"<Column ID=\"1\">a\nb</Column>", "a\nb"},
        {"<Column ID=\"1\"> x&#13;\ny \n</Column>", " x\r\ny \n"},
        {"<Column ID=\"1\">\n</Column>", "\n"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ReplyResultSet> r;
        ASSERT_TRUE(parse(oneCell(c.column), r).succeeded()) << c.column;
        ASSERT_EQ(r->rows.size(), 1u);
        ASSERT_EQ(r->rows[0].cells.size(), 1u);
        EXPECT_EQ(r->rows[0].cells[0].data, c.value) << c.column;
    }
}

TEST(ReplyParser, FaultSuccessAndMalformedReplies) {
    std::unique_ptr<ReplyResultSet> r;
    ParseStatus fault = parse(FakeSession::faultXml(-2002, "Table T9 does not exist <here>"), r);
    EXPECT_FALSE(fault.succeeded());
    EXPECT_EQ(fault.status, -2002);
    EXPECT_EQ(fault.faultSource, "ZSQL");
    EXPECT_EQ(fault.message, "Table T9 does not exist <here>");

    // A Fault is a failure whatever its code.
    r.reset();
    EXPECT_FALSE(parse(FakeSession::faultXml(1, "odd"), r).succeeded());

    r.reset();
    ParseStatus success = parse(FakeSession::successXml("Table created"), r);
    EXPECT_TRUE(success.succeeded());
    EXPECT_EQ(success.message, "Table created");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->columns.empty());
    EXPECT_TRUE(r->rows.empty());

    for (const std::string& bad : {std::string("<ResultSet><Row></ResultSet>"), std::string("not xml"),
                                   std::string(kDecl) + "<Fault faultCode=\"3\">unclosed"}) {
        r.reset();
        ParseStatus status = parse(bad, r);
        EXPECT_FALSE(status.succeeded()) << bad;
        EXPECT_NE(status.status, 1) << bad;
        ASSERT_TRUE(status.message.has_value()) << bad;
        EXPECT_FALSE(status.message->empty()) << bad;
    }
}

TEST(ReplyParser, PropertyReplyIsOneColumnOneRow) {
    std::unique_ptr<ReplyResultSet> r;
    ASSERT_TRUE(
        parse(std::string(kDecl) + "<property name=\"VERSION\">3.4 &amp; more</property>", r).succeeded());
    EXPECT_EQ(r->statementType, "SELECT");
    EXPECT_EQ(r->columnCount, 1);
    EXPECT_EQ(r->rowCount, 1);
    ASSERT_EQ(r->columns.size(), 1u);
    EXPECT_EQ(r->columns[0].tableName, "PROPERTY");
    EXPECT_EQ(r->columns[0].columnName, "VERSION");
    EXPECT_EQ(r->columns[0].sqlType, SQL_VARCHAR);
    EXPECT_EQ(r->columns[0].maxLength, 255);
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows[0].rowNumber, 1);
    EXPECT_EQ(r->rows[0].cells[0].data, "3.4 & more");

    // Only a first attribute called name names the column.
    r.reset();
    ASSERT_TRUE(parse(std::string(kDecl) + "<property kind=\"x\" name=\"N\">v</property>", r).succeeded());
    EXPECT_EQ(r->columns[0].columnName, "");
}

TEST(ReplyParser, ResultWithItsOwnColumnsTakesOnlyTheRows) {
    auto r = std::make_unique<ReplyResultSet>();
    for (const char* name : {"TABLE_NAME", "COLUMN_NAME"}) {
        ReplyColumn c;
        c.columnLabel = name;
        c.sqlType = SQL_VARCHAR;
        r->columns.push_back(c);
    }
    r->columnCount = 2;
    ASSERT_TRUE(
        parse(FakeSession::resultSetXml("SELECT", {{"A", "VARCHAR"}, {"B", "VARCHAR"}, {"C", "INTEGER"}},
                                        {{"T1", "ID", "1"}}),
              r)
            .succeeded());
    ASSERT_EQ(r->columns.size(), 2u);
    EXPECT_EQ(r->columns[0].columnLabel, "TABLE_NAME");
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows[0].cells[1].data, "ID");
}

// The driver reads the plain replies the engine writes itself and leaves every other reply to expat: for
// each reply here both readers must give the same model and status, whichever of them reads it.
TEST(ReplyParser, OwnReaderAndExpatGiveTheSameModel) {
    const std::string decl = kDecl;
    const std::string cells[] = {
        // Blanks, tabs and line ends between elements and inside values, in every line-end form.
        "<Column ID=\"1\"><P>  a  b  </P></Column>",
        "<Column ID=\"1\"><P>\ta\tb\t</P></Column>",
        "<Column ID=\"1\"><P>one\r\ntwo\rthree\nfour</P></Column>",
        "<Column ID=\"1\"><P>one\r\n  \r\ntwo\r</P></Column>",
        "<Column ID=\"1\">\r\n  <P>x</P>\r\n</Column>",
        "<Column ID=\"1\"> text beside <P>para</P> </Column>",
        // Named and numeric references, in text and in attributes, and references to line ends.
        "<Column ID=\"1\"><P>a &lt; &gt; &amp; &quot; &apos; b</P></Column>",
        "<Column ID=\"1\"><P>&#65;&#x42;&#xe9;&#x20AC;&#x1F600;&#13;&#10;&#9;</P></Column>",
        "<Column ID = '1' null = \"true\"/>",
        "<Column ID=\"1\" fetchKey=\"K&amp;1 &#10;\r\nx\ty\" datasize=\"10\"><P>abc</P></Column>",
        "<Column ID=\"1\" fetchKey=\"\"/>",
        // References that shorten a value or a text where it stands, with more after them.
        "<Column ID=\"1\" fetchKey=\"&#x1F600;&lt;x&#233;\ty\" encoding=\"base64\"><P>QUJD</P></Column>",
        "<Column ID=\"1\"><P>&amp;x\r\ny&#xe9;z&gt;</P></Column><Column ID=\"2\"><P>&#65;</P></Column>",
        // Base64 in the text, over several lines, in a paragraph, empty, and not base64 at all.
        "<Column ID=\"1\" encoding=\"base64\">YWJj\r\nZGVm\r\nZw==</Column>",
        "<Column ID=\"1\" encoding=\"base64\"><P>AP8A</P></Column>",
        "<Column ID=\"1\" encoding=\"base64\"></Column>",
        "<Column ID=\"1\" encoding=\"base64\">*not base64*</Column>",
        // UTF-8 of two, three and four bytes; the edges of what XML allows.
        "<Column ID=\"1\"><P>M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD \x7F</P></Column>",
        // Paragraphs: several, empty, and elements the reply model does not know.
        "<Column ID=\"1\"><P>first</P><P>second</P></Column>",
        "<Column ID=\"1\"><P/><P>second</P></Column>",
        "<Column ID=\"1\"><Other a=\"1\">x</Other><P>y</P></Column>",
        "<Column ID=\"1\"/><Column ID=\"2\" null=\"TRUE\"/><Column ID=\"x3\">-12abc</Column>",
        // What only expat reads: comments, CDATA, processing instructions, other entities.
        "<Column ID=\"1\"><P>a<!-- note -->b</P></Column>",
        "<Column ID=\"1\"><P><![CDATA[<raw> & ]]></P></Column>",
        "<Column ID=\"1\"><?pi data?><P>v</P></Column>",
        "<Column ID=\"1\"><P>&unknown;</P></Column>",
        // Faults of form: bad bytes, control characters, bad references, broken tags.
        "<Column ID=\"1\"><P>\xC3\x28</P></Column>",
        "<Column ID=\"1\"><P>\xED\xA0\x80</P></Column>",
        "<Column ID=\"1\"><P>\xEF\xBF\xBE</P></Column>",
        "<Column ID=\"1\"><P>\xC0\xAF</P></Column>",
        "<Column ID=\"1\"><P>a\x01</P></Column>",
        std::string("<Column ID=\"1\"><P>a\0b</P></Column>", 32),
        // A NUL in a name, a value, between attributes and in a closing tag.
        std::string("<Col\0umn ID=\"1\"/>", 17),
        std::string("<Column ID=\"1\0\"/>", 17),
        std::string("<Column ID=\"1\"\0 null=\"true\"/>", 29),
        std::string("<Column ID=\"1\"><P>x</P\0></Column>", 33),
        "<Column ID=\"1\"><P>&#0;</P></Column>",
        "<Column ID=\"1\"><P>&#xD800;</P></Column>",
        "<Column ID=\"1\"><P>&#x110000;</P></Column>",
        "<Column ID=\"1\"><P>&#;&#x;</P></Column>",
        "<Column ID=\"1\"><P>a & b</P></Column>",
        "<Column ID=\"1\"><P>a ]]> b</P></Column>",
        "<Column ID=\"1\" ID=\"2\"/>",
        "<Column ID=\"1\"ID2=\"2\"/>",
        "<Column ID=\"a<b\"/>",
        "<Column ID=1/>",
        "<Column ID=\"1\"><P>x</Column></P>",
        "<Column ID=\"1\"><P>x</P ></Column >",
        "<\xC3\xA9l\xC3\xA9ment/>",
    };
    std::vector<std::string> replies;
    for (const std::string& c : cells) {
        replies.push_back(std::string(kDecl) + "<ResultSet>\r\n<ResultSetData>\r\n<Row rowNumber=\"1\">" + c +
                          "</Row>\r\n</ResultSetData>\r\n</ResultSet>\r\n");
        replies.push_back(oneCell(c));
    }
    for (const std::string& whole : {
             FakeSession::resultSetXml("SELECT", {{"A & B", "VARCHAR"}, {"N", "INTEGER"}},
                                       {{"x <y>", "1"}, {std::nullopt, "2"}}),
             FakeSession::faultXml(-2002, "Table T9 does not exist <here>"),
             FakeSession::successXml("Table created"),
             FakeSession::successXml(""),
             decl + "<property name=\"VERSION\">3.4 &amp; more</property>",
             decl + "<property kind=\"x\" name=\"N\">v</property>",
             // The declaration in other forms, or none; blanks and junk around the document.
             std::string("<Success>no declaration</Success>"),
             std::string("<?xml version=\"1.0\"?><Success>x</Success>"),
             std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Success>M\xFC</Success>"),
             std::string("\xEF\xBB\xBF") + decl + "<Success>bom</Success>",
             std::string(" ") + decl + "<Success>late declaration</Success>",
             decl + "\r\n\t <Success>x</Success>\r\n\r\n",
             decl + "<Success>x</Success>junk",
             decl + "<Success>x</Success><Success>y</Success>",
             decl + "<!DOCTYPE Success><Success>x</Success>",
             decl + "<!-- c --><Success>x</Success>",
             std::string(kDecl) + "<Fault faultCode=\"3\">unclosed",
             std::string("<ResultSet><Row></ResultSet>"),
             std::string("not xml"),
             std::string(""),
             decl,
             std::string("<ResultSet>") + std::string(1, '\0') + "</ResultSet>",
         })
        replies.push_back(whole);
    for (const std::string& reply : replies)
        EXPECT_EQ(replycompare::CompareParsers(reply), "") << reply;

    // A result with columns of its own takes only the rows, from either reader.
    ReplyResultSet catalog;
    catalog.columns.resize(2);
    catalog.columns[0].columnLabel = "TABLE_NAME";
    catalog.columnCount = 2;
    EXPECT_EQ(replycompare::CompareParsers(
                  FakeSession::resultSetXml("SELECT", {{"A", "VARCHAR"}, {"B", "VARCHAR"}}, {{"T1", "ID"}}),
                  &catalog),
              "");
}

// ---- Engine calls -------------------------------------------------------------------------------------

class EngineCallTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        C().session = FakeSession::handle(); // as a connect leaves it
    }
    SQLRETURN run(const std::string& text) {
        S().substitutedText = text;
        return ZSqlExecute(S());
    }
};

TEST_F(EngineCallTest, ExecSqlRequestAndBlocks) {
    fake.queueReply(FakeSession::resultSetXml("SELECT", {{"ID", "INTEGER"}}, {{"7"}}), 3);
    fake.queueReply(FakeSession::resultSetXml("SELECT", {{"ID", "INTEGER"}}, {{"8"}}), 1);
    ASSERT_EQ(run("SELECT ID FROM T1"), SQL_SUCCESS);
    EXPECT_TRUE(S().moreBlocks);
    ASSERT_TRUE(S().result);
    EXPECT_EQ(S().result->rows[0].cells[0].data, "7");
    ASSERT_EQ(fetchNextBlock(S()), SQL_SUCCESS);
    EXPECT_FALSE(S().moreBlocks);
    EXPECT_EQ(S().result->rows.size(), 1u);
    EXPECT_EQ(S().result->rows[0].cells[0].data, "8");

    auto calls = fake.exports();
    ASSERT_EQ(calls.size(), 2u);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].function, "execsql");
        EXPECT_EQ(calls[i].text, std::string("SELECT ID FROM T1\0", 18)); // the NUL counts
        EXPECT_EQ(calls[i].textLength, 18);
        EXPECT_EQ(calls[i].blockSize, 10u);
        EXPECT_EQ(calls[i].options, 36u);
        EXPECT_EQ(calls[i].block, i + 1);
    }

    // Without block fetching the engine is asked for all rows at once.
    S().blockFetch = false;
    freeResultSet(S().result);
    fake.queueReply(FakeSession::resultSetXml("SELECT", {{"ID", "INTEGER"}}, {}));
    ASSERT_EQ(run("SELECT ID FROM T1"), SQL_SUCCESS);
    EXPECT_EQ(fake.exports().back().blockSize, 0xFFFFFFFFu);
    EXPECT_EQ(fake.exports().back().block, 0u);
}

TEST_F(EngineCallTest, ChangedRowsSetTheRowCountAndLeaveNoResult) {
    fake.queueReply(FakeSession::rowCountXml("UPDATE", 3));
    ASSERT_EQ(run("UPDATE T1 SET NAME = 'x'"), SQL_SUCCESS);
    EXPECT_EQ(S().rowCount, 3);
    EXPECT_FALSE(S().result);
    SQLSMALLINT columns = -1;
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 0);

    fake.queueReply(FakeSession::rowCountXml("delete", 0));
    ASSERT_EQ(run("DELETE FROM T1"), SQL_SUCCESS);
    EXPECT_EQ(S().rowCount, 0);
    EXPECT_FALSE(S().result);
}

TEST_F(EngineCallTest, SuccessLeavesAnEmptyResult) {
    fake.queueReply(FakeSession::successXml());
    ASSERT_EQ(run("CREATE TABLE X (A INTEGER)"), SQL_SUCCESS);
    ASSERT_TRUE(S().result);
    EXPECT_EQ(S().result->columnCount, 0);
}

TEST_F(EngineCallTest, FailuresArePostedAndLeaveNoResult) {
    struct Case {
        std::optional<std::string> data;
        uint32_t status;
        std::string message; // after the driver's prefix
        std::string state;
        std::string replyText;   // the reply's own message
        std::string sessionText; // the text the session layer keeps for the reply's code
    };
    const std::string later = "The server has no memory left for this request now; try again later.";
    const Case cases[] = {
        {FakeSession::faultXml(-2002, "Table T9 does not exist"), 2, "Table T9 does not exist", "HY000", "",
         ""},
        {FakeSession::faultXml(1, "A fault with an odd code"), 1, "A fault with an odd code", "HY000", "",
         ""},
        {FakeSession::faultXml(7, ""), 2, "General error", "HY000", "", ""},
        // A call the server refused before the engine ran: its reason, or this without one.
        {std::nullopt, 2, "Unknown error", "HY000", "", ""},
        {std::string(""), 8866, "Unknown error", "HY000", "", ""},
        {std::nullopt, 8866, "Invalid extension function name", "HY000", "Invalid extension function name",
         ""},
        // Refused before the request was read: the reason is the text of the reply's code.
        {std::nullopt, 404, "Request too large: it is larger than the server's frame budget.", "HY000", "",
         "Request too large: it is larger than the server's frame budget."},
        // A refusal that may pass later is the memory error, with the server's reason, wherever it came.
        {std::nullopt, 422, "Memory allocation error: " + later, "HY001", "", later},
        {std::nullopt, 422, "Memory allocation error: " + later, "HY001", later, ""},
        // A change whose sync to the disk failed: kept or lost, nobody can say; the standard's 40003.
        {FakeSession::faultXml(524, "sync of the log: disk I/O error"), 524,
         "Statement completion unknown: sync of the log: disk I/O error", "40003", "", ""},
        {std::nullopt, 524, "Statement completion unknown: sync failed", "40003", "sync failed", ""},
    };
    for (const Case& c : cases) {
        S().result = std::make_unique<ReplyResultSet>();
        FakeSession::Reply reply;
        reply.status = c.status;
        reply.data = c.data;
        reply.message = c.replyText;
        fake.messageText = c.sessionText;
        fake.queueReply(reply);
        EXPECT_EQ(run("SELECT * FROM T9"), SQL_ERROR);
        EXPECT_FALSE(S().result);
        auto rows = diagRows(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, c.state) << c.message;
        EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]" + c.message);
        clearDiagnostics(S().diag);
    }
    fake.messageText.clear();
}

// A failed exchange (the session's negative result, with the session layer's cause on the connection's
// error stack) and a reply that is no document both leave the link dead: 08S01 with the cause, and every
// later call answers the same at once, without reaching the session.
TEST_F(EngineCallTest, BrokenLinksAnswerCommunicationLinkFailure) {
    struct Case {
        int32_t result;
        std::optional<std::string> data;
        std::vector<std::array<const char*, 2>> entries; // text and operation, oldest first
        std::string state;
        std::string message; // after the driver's prefix
    };
    const Case cases[] = {
        {-2,
         std::nullopt,
         {{"EOF received from host", "recv"}, {"Unable to read from communication port", "CallAndListen"}},
         "08S01",
         "Communication link failure: the server closed the connection"},
        {-2,
         std::nullopt,
         {{"Connection reset by peer", "recv"}, {"Communication Error", "Export"}},
         "08S01",
         "Communication link failure: Connection reset by peer"},
        {-2,
         std::nullopt,
         {{"Invalid Packet", "ReadNetCon"}},
         "08S01",
         "Communication link failure: Invalid Packet"},
        {-2, std::nullopt, {}, "08S01", "Communication link failure: the server's reply could not be read"},
        {-2,
         std::nullopt,
         {{"Connection timed out", "select"}, {"unable to read from communication port", "SelectNetCon"}},
         "HYT00",
         "Timeout expired"},
        {1,
         std::string("<ResultSet><Row></ResultSet>"),
         {},
         "08S01",
         "Communication link failure: the server's reply could not be read (mismatched tag)"},
        // A successful call always carries a document.
        {1,
         std::nullopt,
         {},
         "08S01",
         "Communication link failure: the server's reply could not be read (no document)"},
        {1,
         std::string(""),
         {},
         "08S01",
         "Communication link failure: the server's reply could not be read (no document)"},
    };
    for (const Case& c : cases) {
        C().errorStack.reset(ErrStackCreate("test", "", "", ""));
        for (const auto& e : c.entries)
            ErrStackPush(C().errorStack.get(), "src", e[1], e[0]);
        FakeSession::Reply reply;
        reply.result = c.result;
        reply.status = 0;
        reply.data = c.data;
        fake.queueReply(reply);
        S().result = std::make_unique<ReplyResultSet>();
        const size_t sent = fake.exports().size();
        EXPECT_EQ(run("SELECT * FROM T1"), SQL_ERROR);
        EXPECT_FALSE(S().result);
        EXPECT_TRUE(C().linkDead);
        auto rows = diagRows(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, c.state);
        EXPECT_EQ(rows[0].message, "[Pelmor][ZARNsql driver]" + c.message);
        // The next call does not reach the session and says why the link is gone.
        clearDiagnostics(S().diag);
        EXPECT_EQ(run("SELECT * FROM T1"), SQL_ERROR);
        EXPECT_EQ(fake.exports().size(), sent + 1);
        rows = diagRows(SQL_HANDLE_STMT, stmt);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, "08S01");
        EXPECT_EQ(rows[0].message.rfind("[Pelmor][ZARNsql driver]Communication link failure: ", 0), 0u);
        clearDiagnostics(S().diag);
        C().linkDead = false;
    }
}

// Each call puts its exchange time-out in force: the communication time-out, or the statement's query
// time-out when that is set and shorter.
TEST_F(EngineCallTest, QueryTimeOutShortensTheExchange) {
    C().commTimeout = 20;
    const SQLULEN queryTimeouts[] = {0, 5, 60};
    for (SQLULEN q : queryTimeouts) {
        S().queryTimeout = q;
        fake.queueReply(FakeSession::successXml());
        ASSERT_EQ(run("CREATE TABLE X (A INTEGER)"), SQL_SUCCESS);
    }
    EXPECT_EQ(fake.timeouts(), (std::vector<uint32_t>{20, 5, 20}));
}

TEST_F(EngineCallTest, CatalogResultKeepsItsColumns) {
    auto r = std::make_unique<ReplyResultSet>();
    ReplyColumn c;
    c.columnLabel = "TABLE_NAME";
    c.sqlType = SQL_VARCHAR;
    r->columns.push_back(c);
    S().result = std::move(r);
    S().blockFetch = false;
    fake.queueReply(FakeSession::resultSetXml("SELECT", {{"NAME", "VARCHAR"}, {"OWNER", "VARCHAR"}},
                                              {{"T1", "admin"}, {"T2", "admin"}}));
    ASSERT_EQ(run("SELECT NAME AS TABLE_NAME FROM ZDBS.TABLES"), SQL_SUCCESS);
    EXPECT_EQ(S().result->columnCount, 1);
    EXPECT_EQ(S().result->columns.size(), 1u);
    EXPECT_EQ(S().result->rows.size(), 2u);
}

TEST_F(EngineCallTest, StatementTextTravelsInTheSessionCharacterSet) {
    Utf8Application app;
    C().sessionCharset = "CP1252";
    fake.queueReply(FakeSession::rowCountXml("INSERT", 1));
    ASSERT_EQ(run("INSERT INTO T1 (NAME) VALUES ('M\xC3\xBCller')"), SQL_SUCCESS);
    std::string sent = "INSERT INTO T1 (NAME) VALUES ('M\xFCller')";
    sent.push_back('\0');
    EXPECT_EQ(fake.exports().back().text, sent);

    // Text the session cannot carry is refused before anything is sent.
    EXPECT_EQ(run("INSERT INTO T1 (NAME) VALUES ('\xE4\xB8\xAD')"), SQL_ERROR);
    EXPECT_EQ(fake.exports().size(), 1u);
    auto rows = diagRows(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, "HY000");
    EXPECT_NE(rows[0].message.find("character set of the session"), std::string::npos);
}

TEST_F(EngineCallTest, GetObjectRequestAndReplies) {
    FakeSession::Reply text;
    text.data = "Some text";
    text.text = "TEXT\nUTF-8";
    fake.queueReply(text);
    auto reply = engineGetObject(S(), "T1;12;0;3");
    ASSERT_TRUE(reply->object);
    EXPECT_EQ(reply->object->data, "Some text");
    EXPECT_EQ(reply->object->kind, "LONG VARCHAR");
    EXPECT_EQ(reply->object->encoding, "UTF-8");
    auto call = fake.exports().back();
    EXPECT_EQ(call.function, "sqlgetobject");
    EXPECT_EQ(call.text, std::string("FETCHKEY=T1;12;0;3\n\0", 20));
    EXPECT_EQ(call.blockSize, 1u);
    EXPECT_EQ(call.options, 36u);
    EXPECT_EQ(call.block, 0u);

    FakeSession::Reply binary;
    binary.data = std::string("\0\1\2", 3);
    binary.text = "string\n";
    fake.queueReply(binary);
    reply = engineGetObject(S(), "k");
    ASSERT_TRUE(reply->object);
    EXPECT_EQ(reply->object->kind, "LONG VARBINARY");
    EXPECT_EQ(reply->object->data.size(), 3u);

    FakeSession::Reply empty;
    empty.text = "TEXT\nUTF-8";
    fake.queueReply(empty);
    reply = engineGetObject(S(), "k");
    ASSERT_TRUE(reply->object);
    EXPECT_EQ(reply->object->data, "");

    FakeSession::Reply refused;
    refused.status = 2;
    refused.message = "No such object";
    fake.queueReply(refused);
    reply = engineGetObject(S(), "k");
    EXPECT_FALSE(reply->object);
    EXPECT_EQ(reply->status, 2);
    EXPECT_EQ(reply->message, "No such object");
}

// The driver's model of a reply as text: status, result set, columns, rows and cells with their bytes
// (bytes other than printable ASCII as \xHH).
std::string Shown(const std::string& bytes) {
    std::string out;
    char hex[5];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string Shown(const std::optional<std::string>& v) {
    return v ? "\"" + Shown(*v) + "\"" : std::string("none");
}

std::string ModelText(const ParseStatus& s, const std::unique_ptr<ReplyResultSet>& r) {
    std::string out = "status " + std::to_string(s.status) + (s.fault ? " fault" : "") + " source \"" +
                      Shown(s.faultSource) + "\" context \"" + Shown(s.faultContext) + "\" message " +
                      Shown(s.message) + "\n";
    if (!r) return out + "no result\n";
    out += "result " + r->statementType + " rowCount " + std::to_string(r->rowCount) + " columnCount " +
           std::to_string(r->columnCount) + "\n";
    for (const ReplyColumn& c : r->columns)
        out += "column " + std::to_string(c.id) + " table \"" + Shown(c.tableName) + "\" name \"" +
               Shown(c.columnName) + "\" label \"" + Shown(c.columnLabel) + "\" type \"" + c.columnType +
               "\" sqlType " + std::to_string(c.sqlType) + " precision " + std::to_string(c.precision) +
               " maxLength " + std::to_string(c.maxLength) + (c.nullable ? " nullable" : "") + "\n";
    for (const ReplyRow& row : r->rows) {
        out += "row " + std::to_string(row.rowNumber) + " record " + std::to_string(row.recordNumber) +
               " part " + std::to_string(row.partNumber) + "\n";
        for (const ReplyCell& cell : row.cells) {
            out += "  cell " + std::to_string(cell.id) + (cell.isNull ? " null" : "") +
                   (cell.encoding.empty() ? "" : " encoding " + cell.encoding) +
                   (cell.fetchKey ? " fetchKey " + Shown(*cell.fetchKey) : "") + " data " + Shown(cell.data) +
                   " parts " + std::to_string(cell.partCount) + "\n";
        }
    }
    return out;
}

// A handler that keeps nothing, to ask whether the plain reader reads a reply.
struct Ignore final : zreply::ReplyHandler {
    void startElement(const char*, const char**) override {}
    void endElement(const char*) override {}
    void characters(const char*, size_t) override {}
};

// The engine's sample replies (tests/replies/) as the driver's model: read by the driver's own reader (the
// engine writes nothing it must leave to expat) and the same through expat; each object sample as the
// driver takes it from an sqlgetobject call. A change of the engine's reply format shows here and in the
// consoles' reading of the same samples.
TEST(ReplySamples, TheDriverReadsEverySampleAsRecorded) {
    for (const replysamples::Sample& sample : replysamples::Samples("sql")) {
        Ignore ignore;
        EXPECT_TRUE(zreply::readPlain(sample.bytes.data(), sample.bytes.size(), ignore))
            << sample.name << ": the engine's own reply is left to expat";
        std::unique_ptr<ReplyResultSet> result, viaExpat;
        const ParseStatus status = parseXml(sample.bytes.data(), sample.bytes.size(), result);
        const ParseStatus expatStatus = parseXmlExpat(sample.bytes.data(), sample.bytes.size(), viaExpat);
        EXPECT_EQ(replycompare::Differences(status, result, expatStatus, viaExpat), "") << sample.name;
        const std::string difference = replysamples::Expect(sample.name + ".odbc", ModelText(status, result));
        EXPECT_TRUE(difference.empty()) << difference;
    }
}

// A statement keeps the column descriptions of its last reply and reads a reply that starts with the same
// bytes without them: every reply, read after any other with the kept descriptions, gives what it gives
// read alone, whether it shares the kept head or only a part of it, and whatever follows the head.
TEST(ReplyParser, KeptColumnDescriptionsGiveWhatReadingThemGives) {
    const std::string empty =
        FakeSession::resultSetXml("SELECT", {{"ID", "INTEGER"}, {"NAME", "VARCHAR"}}, {});
    const std::string head = empty.substr(0, empty.find("<ResultSetData>"));
    std::vector<std::string> replies = {
        FakeSession::resultSetXml("SELECT", {{"ID", "INTEGER"}, {"NAME", "VARCHAR"}}, {{"1", "a"}}),
        FakeSession::resultSetXml("SELECT", {{"ID", "INTEGER"}, {"NAME", "VARCHAR"}}, {{"2", "b"}}),
        FakeSession::resultSetXml("SELECT", {{"ID", "INTEGER"}, {"NAME", "VARCHAR"}},
                                  {{"1", "a"}, {"2", "b"}}),
        FakeSession::resultSetXml("SELECT", {{"ID", "INTEGER"}, {"NAMES", "VARCHAR"}}, {{"1", "a"}}),
        FakeSession::resultSetXml("SELECT", {{"ID", "INTEGER"}}, {{"1"}}),
        FakeSession::rowCountXml("UPDATE", 3),
        FakeSession::faultXml(-2002, "Table T9 does not exist"),
        // The same head, then what the engine never writes after it.
        empty,
        head + "<ResultSetData/></ResultSet>",
        head + "<property name=\"N\">v</property></ResultSet>\r\n",
        head + "<ColumnMetaData ID=\"3\" columnName=\"X\" columnType=\"INTEGER\"/></ResultSet>\r\n",
        head +
            "<ResultSetMetaData columnCount=\"1\"><ColumnMetaData ID=\"9\"/></ResultSetMetaData></ResultSet>",
        head + "<!-- c --><ResultSetData/></ResultSet>",
        head + "<ResultSetData><Row rowNumber=\"1\"><Column ID=\"1\">unclosed</ResultSet>",
        head + "<Success>x</Success></ResultSet>",
        // Descriptions that cannot be kept: text or another element among them, a property before them.
        std::string(kDecl) + "<ResultSet><ResultSetMetaData><ColumnMetaData ID=\"1\" columnName=\"A\"/>text"
                             "</ResultSetMetaData><ResultSetData/></ResultSet>",
        std::string(kDecl) +
            "<ResultSet><ResultSetMetaData><ColumnMetaData ID=\"1\" columnName=\"A\"/><Other/>"
            "</ResultSetMetaData><ResultSetData/></ResultSet>",
        std::string(kDecl) + "<ResultSet><property name=\"P\">v</property><ResultSetMetaData><ColumnMetaData "
                             "ID=\"1\" columnName=\"A\"/></ResultSetMetaData></ResultSet>",
        std::string(kDecl) + "<ResultSet><ResultSetMetaData><ColumnMetaDataX/><ColumnMetaData ID=\"1\" "
                             "columnName=\"A\"/></ResultSetMetaData></ResultSet>",
    };
    for (const replysamples::Sample& sample : replysamples::Samples("sql"))
        replies.push_back(sample.bytes);
    for (const std::string& first : replies) {
        for (const std::string& second : replies) {
            ReplyHeadKeep keep;
            std::unique_ptr<ReplyResultSet> kept, alone;
            parseXml(first.data(), first.size(), kept, &keep);
            kept.reset();
            for (int again = 0; again < 2; ++again) {
                const ParseStatus keptStatus = parseXml(second.data(), second.size(), kept, &keep);
                const ParseStatus aloneStatus = parseXml(second.data(), second.size(), alone);
                EXPECT_EQ(replycompare::Differences(keptStatus, kept, aloneStatus, alone), "")
                    << "after " << first << "\nread " << second;
                kept.reset();
                alone.reset();
            }
        }
    }
    // A reply kept is one whose descriptions are the ones read.
    ReplyHeadKeep keep;
    std::unique_ptr<ReplyResultSet> result;
    parseXml(empty.data(), empty.size(), result, &keep);
    EXPECT_EQ(keep.head, head.substr(0, head.rfind("</ResultSetMetaData>")));
    ASSERT_EQ(keep.columns.size(), 2u);
    EXPECT_EQ(keep.columns[1].columnName, "NAME");
    // A head up to the longest kept is kept; one byte longer is read whole each time.
    for (size_t extra : {0, 1}) {
        const std::string shortName = FakeSession::resultSetXml("SELECT", {{"N", "VARCHAR"}}, {{"v"}});
        const size_t shortHead = shortName.find("</ResultSetMetaData");
        const std::string name(kMostKeptReplyHead - shortHead + 1 + extra, 'N');
        const std::string reply = FakeSession::resultSetXml("SELECT", {{name, "VARCHAR"}}, {{"v"}});
        ASSERT_EQ(reply.find("</ResultSetMetaData"), kMostKeptReplyHead + extra);
        ReplyHeadKeep longKeep;
        std::unique_ptr<ReplyResultSet> got;
        ASSERT_TRUE(parseXml(reply.data(), reply.size(), got, &longKeep).succeeded());
        EXPECT_EQ(longKeep.head.size(), extra == 0 ? kMostKeptReplyHead : 0u);
        ASSERT_EQ(got->columns.size(), 1u);
        EXPECT_EQ(got->columns[0].columnName, name);
    }
}

TEST_F(EngineCallTest, ObjectSamplesAsRecorded) {
    for (const replysamples::Sample& sample : replysamples::Samples("get")) {
        FakeSession::Reply reply;
        std::string kind, data;
        replysamples::SplitObject(sample.bytes, kind, data);
        reply.text = kind;
        reply.data = data;
        fake.queueReply(reply);
        auto got = engineGetObject(S(), "key");
        ASSERT_TRUE(got->object) << sample.name;
        const std::string shown = "status " + std::to_string(got->status) + " kind \"" + got->object->kind +
                                  "\" encoding \"" + got->object->encoding + "\" data " +
                                  Shown(std::optional<std::string>(got->object->data)) + "\n";
        const std::string difference = replysamples::Expect(sample.name + ".odbc", shown);
        EXPECT_TRUE(difference.empty()) << difference;
    }
}

} // namespace
