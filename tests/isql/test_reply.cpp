// Reading engine replies into the table model and their display: result sets with every kind of cell,
// row counts, faults, successes, properties, paragraphs, large objects fetched during the parse, and
// malformed replies; and the engine's sample replies (tests/replies/) as recorded.
#include "isqlcharset.h"
#include "isqlreply.h"
#include "isqltestsupport.h"
#include "reply_samples.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct Parsed {
    bool ok = false;
    bool fault = false;
    std::string text;
};

Parsed parse(const std::string& xml, bool showSubs = false, ISQLLink* link = nullptr,
             const ISQLTextConverter& conv = ISQLTextConverter("UTF-8")) {
    CStringBuffer out;
    out.set("left over", -1);
    Parsed p;
    p.ok = parseResponse(link, conv, showSubs, xml.data(), static_cast<int>(xml.size()), out, p.fault);
    p.text.assign(out.c_str(), static_cast<size_t>(out.length()));
    return p;
}

std::string metaColumn(int id, const std::string& name, const std::string& type) {
    return "<ColumnMetaData ID=\"" + std::to_string(id) + "\" tableName=\"T1\" columnName=\"" + name +
           "\" columnType=\"" + type + "\" isNullable=\"true\"/>\r\n";
}

std::string resultSet(const std::string& meta, const std::string& rows) {
    return xmlDeclaration() +
           "<ResultSet>\r\n<ResultSetMetaData statementType=\"SELECT\" columnCount=\"1\" "
           "rowCount=\"1\">\r\n" +
           meta + "</ResultSetMetaData>\r\n<ResultSetData>\r\n" + rows + "</ResultSetData>\r\n</ResultSet>";
}

std::string oneCell(const std::string& type, const std::string& cell) {
    return resultSet(metaColumn(1, "C", type),
                     "<Row rowNumber=\"1\" recordNumber=\"0\" partNumber=\"0\">\r\n" + cell +
                         "\r\n</Row>\r\n");
}

// The engine's own example: an integer, an escaped name, a text by fetch key, inline base64 bytes, and
// a second row with NULLs.
TEST(ReplyParse, ResultSetWithEveryKindOfCell) {
    const std::string xml =
        xmlDeclaration() +
        "<ResultSet>\r\n"
        "<ResultSetMetaData statementType=\"SELECT\" columnCount=\"4\" rowCount=\"2\">\r\n"
        "<ColumnMetaData ID=\"1\" tableName=\"T1\" columnName=\"ID\" columnType=\"INTEGER\" maxLength=\"4\" "
        "isNullable=\"false\" isSerial=\"false\" isPrimaryKey=\"false\" isUnique=\"false\"/>\r\n"
        "<ColumnMetaData ID=\"2\" tableName=\"T1\" columnName=\"NAME\" columnType=\"VARCHAR\" "
        "maxLength=\"255\" "
        "isNullable=\"true\" isSerial=\"false\" isPrimaryKey=\"false\" isUnique=\"false\"/>\r\n"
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
        "</ResultSet>";
    FakeLink link;
    link.responder = [](const ISQLCall& c) {
        FakeReply r;
        r.kind = "TEXT\nUTF-8";
        r.data = c.text == "FETCHKEY=5431-12-0-3\n" ? "Hello\r\n\r\na < b\r\n" : "second";
        return r;
    };
    const Parsed p = parse(xml, false, &link);
    EXPECT_TRUE(p.ok);
    EXPECT_FALSE(p.fault);
    EXPECT_EQ(p.text, dashLine() + "ID: 7\nNAME: Ann & Bo\nNOTES: Hello\r\n\r\na < b\r\n\nPHOTO: abc\n" +
                          dashLine() + "ID: 8\nNAME: (null)\nNOTES: second\nPHOTO: (null)\n" + dashLine());
    // The text objects were fetched by key, as raw data (one row per block, block number 0).
    ASSERT_EQ(link.calls.size(), 2u);
    EXPECT_EQ(link.calls[0].function, "sqlgetobject");
    EXPECT_EQ(link.calls[0].text, "FETCHKEY=5431-12-0-3\n");
    EXPECT_EQ(link.calls[0].blockSize, 1u);
    EXPECT_EQ(link.calls[0].block, 0u);
    EXPECT_EQ(link.calls[1].text, "FETCHKEY=5431-13-0-3\n");
}

TEST(ReplyParse, RowCountOfAChange) {
    const std::string xml =
        xmlDeclaration() +
        "<ResultSet>\r\n"
        "<ResultSetMetaData statementType=\"INSERT\" columnCount=\"1\" rowCount=\"1\">\r\n"
        "<ColumnMetaData ID=\"1\" columnLabel=\"Row Count\" tableName=\"T1\" columnType=\"INTEGER\" "
        "maxLength=\"4\" isNullable=\"false\"/>\r\n"
        "</ResultSetMetaData>\r\n<ResultSetData>\r\n<Row rowNumber=\"1\">\r\n"
        "<Column ID=\"1\"><P>3</P></Column>\r\n</Row>\r\n</ResultSetData>\r\n</ResultSet>\r\n";
    const Parsed p = parse(xml);
    EXPECT_TRUE(p.ok);
    EXPECT_FALSE(p.fault);
    EXPECT_EQ(p.text, dashLine() + "Row Count: 3\n" + dashLine());
}

TEST(ReplyParse, EmptyResultIsOneDashLine) {
    const Parsed p = parse(resultSet(metaColumn(1, "C", "VARCHAR"), ""));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.text, dashLine());
}

TEST(ReplyParse, PseudoColumnReplies) {
    struct Case {
        const char* name;
        std::string xml;
        bool fault;
        std::string body;
    };
    const Case cases[] = {
        {"fault", faultReply(0, "Syntax error near \"FORM\"."), true,
         "faultCode: 0\ndescription: Syntax error "
         "near \"FORM\".\n"},
        {"fault without context",
         xmlDeclaration() + "<Fault faultSource=\"S\" faultCode=\"602\">No such table.</Fault>", true,
         "faultCode: 602\ndescription: No such table.\n"},
        {"success", successReply("Transaction committed."), false, "message: Transaction committed.\n"},
        {"empty success", successReply(""), false, "message: \n"},
        {"property", xmlDeclaration() + "<property name=\"SQL_SELECTTEXT\">1</property>", false,
         "SQL_SELECTTEXT: 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.xml);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.fault, c.fault);
        EXPECT_EQ(p.text, dashLine() + c.body + dashLine());
    }
}

// Paragraphs: the first line only, all lines with subfields shown, and always all for large types.
TEST(ReplyParse, ParagraphsBySubfieldsAndType) {
    struct Case {
        const char* type;
        bool showSubs;
        std::string shown;
    };
    const Case cases[] = {
        {"VARCHAR", false, "one"},
        {"VARCHAR", true, "one\ntwo"},
        // A large text's paragraphs stand apart by an empty line, as its text fetched by key shows them.
        {"LONG VARCHAR", false, "one\n\ntwo\n"},
        {"long varchar", false, "one\n\ntwo\n"},
        {"Long Text", true, "one\n\ntwo\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.showSubs ? " with subfields" : ""));
        const Parsed p = parse(oneCell(c.type, "<Column ID=\"1\"><P>one</P><P>two</P></Column>"), c.showSubs);
        EXPECT_EQ(p.text, dashLine() + "C: " + c.shown + "\n" + dashLine());
    }
}

// A paragraph's characters are the value's text, shown byte for byte whether subfields are shown or not:
// line ends (a carriage return comes as a character reference), tabs and blanks included, also when the
// value holds nothing else. Line breaks and blanks between elements are layout, not text.
TEST(ReplyParse, WhiteSpaceOfLayoutAndOfText) {
    struct Case {
        const char* name;
        std::string cell;
        std::string shown;
    };
    const Case cases[] = {
        {"single blank value", "<Column ID=\"1\"><P> </P></Column>", " "},
        {"blanks only", "<Column ID=\"1\"><P>   </P></Column>", "   "},
        {"a line end only", "<Column ID=\"1\"><P>\n</P></Column>", "\n"},
        {"tab and line ends", "<Column ID=\"1\"><P>a\tb\nc&#13;\nd</P></Column>", "a\tb\nc\r\nd"},
        {"blank-only line inside a paragraph", "<Column ID=\"1\"><P>a\n   \nb</P></Column>", "a\n   \nb"},
        {"layout between elements", "<Column ID=\"1\">\r\n <P>a b</P>\r\n</Column>", "a b"},
        {"blank between references", "<Column ID=\"1\"><P>x &lt; &gt; y</P></Column>", "x < > y"},
        {"blank between character references", "<Column ID=\"1\"><P>&#233; &#233;</P></Column>",
         "\xC3\xA9 \xC3\xA9"},
        {"leading and trailing blanks", "<Column ID=\"1\"><P>  a b  </P></Column>", "  a b  "},
        // A constant, a scalar subselect's value or an aggregate stands in its Column without paragraphs:
        // all the Column holds is the value, its line ends and blanks included.
        {"line feed of a value without paragraphs", "<Column ID=\"1\">a\nb</Column>", "a\nb"},
        {"line ends and blanks without paragraphs", "<Column ID=\"1\"> x&#13;\ny \n</Column>", " x\r\ny \n"},
        {"single blank without paragraphs", "<Column ID=\"1\"> </Column>", " "},
        {"a line end only without paragraphs", "<Column ID=\"1\">\n</Column>", "\n"},
    };
    for (const Case& c : cases) {
        for (bool showSubs : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (showSubs ? " with subfields" : ""));
            const Parsed p = parse(oneCell("VARCHAR", c.cell), showSubs);
            EXPECT_EQ(p.text, dashLine() + "C: " + c.shown + "\n" + dashLine());
        }
    }
}

TEST(ReplyParse, LabelNamesTheColumnWhateverTheAttributeOrder) {
    const std::string meta = "<ColumnMetaData ID=\"1\" columnLabel=\"K\" tableName=\"T1\" columnName=\"ID\" "
                             "columnType=\"INTEGER\"/>\r\n"
                             "<ColumnMetaData ID=\"2\" tableName=\"T1\" columnName=\"NAME\" "
                             "columnLabel=\"N\" columnType=\"VARCHAR\"/>\r\n";
    const Parsed p = parse(
        resultSet(meta, "<Row><Column ID=\"1\"><P>1</P></Column><Column ID=\"2\"><P>x</P></Column></Row>"));
    EXPECT_EQ(p.text, dashLine() + "K: 1\nN: x\n" + dashLine());
}

TEST(ReplyParse, InlineBase64Values) {
    // Binary bytes, NUL included, are shown as they are; a base64 text is UTF-8 text.
    const Parsed binary =
        parse(oneCell("LONG VARBINARY", "<Column ID=\"1\" encoding=\"base64\">YQBi</Column>"));
    EXPECT_EQ(binary.text, dashLine() + std::string("C: a\0b\n", 7) + dashLine());
    const Parsed text =
        parse(oneCell("LONG VARCHAR", "<Column ID=\"1\" encoding=\"base64\">Y2Fmw6kKeA==</Column>"), false,
              nullptr, ISQLTextConverter("ISO-8859-1"));
    EXPECT_EQ(text.text, dashLine() + "C: caf\xE9\nx\n" + dashLine());
}

TEST(ReplyParse, LargeValuesByFetchKey) {
    struct Case {
        const char* name;
        const char* type;
        FakeReply reply;
        std::string shown;
        size_t calls;
        bool fault = false;
    };
    FakeReply text;
    text.kind = "TEXT\nUTF-8";
    text.data = "caf\xC3\xA9";
    FakeReply binary;
    binary.kind = "STRING\n";
    binary.data = "xyz";
    FakeReply failed;
    failed.result = 0;
    failed.status = 0;
    failed.message = "Invalid record id (0)";
    // A reply the server refused: the reason is the message, there is no data.
    FakeReply refused;
    refused.result = refused.status = 0;
    refused.message = "Reply too large";
    const Case cases[] = {
        {"text", "LONG VARCHAR", text, "caf\xE9", 1},
        {"not text", "LONG VARCHAR", binary, "(BINARY DATA NOT SHOWN)", 1},
        // A value that could not be fetched makes the reply a failure that says why, never a value.
        {"failed fetch", "LONG VARCHAR", failed,
         "The value of column C could not be fetched: Invalid record id (0)\n", 1, true},
        {"refused reply", "LONG VARCHAR", refused,
         "The value of column C could not be fetched: Reply too large\n", 1, true},
        {"binary column", "LONG VARBINARY", text, "[fetchKey=\"k-1-0-4\"]", 0},
        {"other column", "VARCHAR", text, "", 0},
    };
    const ISQLTextConverter latin1("ISO-8859-1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        link.replies.push_back(c.reply);
        const Parsed p =
            parse(oneCell(c.type, "<Column ID=\"1\" fetchKey=\"k-1-0-4\"/>"), false, &link, latin1);
        EXPECT_EQ(p.text, c.fault ? c.shown : dashLine() + "C: " + c.shown + "\n" + dashLine());
        EXPECT_EQ(p.fault, c.fault);
        EXPECT_EQ(link.calls.size(), c.calls);
    }
}

// A malformed reply never crashes and never shows a value under another column or another row.
TEST(ReplyParse, MalformedCellsAreDropped) {
    const std::string meta = metaColumn(1, "A", "VARCHAR") + metaColumn(2, "B", "VARCHAR");
    const std::string rows =
        "<Row><Column ID=\"1\"><P>a1</P></Column><Column ID=\"2\"><P>b1</P></Column></Row>"
        "<Row><Column ID=\"9\"><P>nine</P></Column><Column><P>none</P></Column>"
        "<Column ID=\"x\"><P>bad</P></Column><Column ID=\"1\"><P>a2</P></Column></Row>";
    const Parsed p = parse(resultSet(meta, rows));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.text, dashLine() + "A: a1\nB: b1\n" + dashLine() + "A: a2\n" + dashLine());
}

TEST(ReplyParse, XmlErrorIsShownAsAFault) {
    const Parsed p = parse("<ResultSet><Row></ResultSet>");
    EXPECT_FALSE(p.ok);
    EXPECT_TRUE(p.fault);
    EXPECT_EQ(p.text, "Response parsing error #7: mismatched tag");
    const Parsed empty = parse("");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.text.rfind("Response parsing error #", 0), 0u);
}

TEST(ReplyModel, FindColumnByDecimalId) {
    ISQLTable table;
    auto* a = new ISQLColumnInfo();
    a->setId("2");
    table.addColumn(a);
    auto* b = new ISQLColumnInfo();
    b->setId("2");
    table.addColumn(b);
    EXPECT_EQ(table.findColumn("2"), a);
    EXPECT_EQ(table.findColumn("3"), nullptr);
    EXPECT_EQ(table.findColumn(""), nullptr);
    EXPECT_EQ(table.findColumn("2x"), nullptr);
    EXPECT_EQ(table.findColumn(nullptr), nullptr);
    EXPECT_EQ(a->getLastValue(), nullptr);
}

// The engine's sample replies (tests/replies/) as the console shows them, without and with subfields: a
// cell fetched by its key shows the object sample kept for that key (the others an empty text; a fetch
// that fails is a failure of the reply, see LargeValuesByFetchKey); each object sample as the console shows
// an object. A change of the engine's reply format
// shows here and in the driver's reading of the same samples.
TEST(ReplySamples, TheConsoleShowsEverySampleAsRecorded) {
    std::map<std::string, FakeReply> objects; // by request text
    for (const replysamples::ScriptLine& line : replysamples::Script()) {
        if (line.call != "get" || line.name == "-") continue;
        FakeReply& reply = objects[line.text];
        replysamples::SplitObject(replysamples::Read(line.name + ".object"), reply.kind, reply.data);
    }
    FakeLink link;
    link.responder = [&](const ISQLCall& call) {
        auto it = objects.find(call.text);
        if (it != objects.end()) return it->second;
        FakeReply empty;
        empty.kind = "TEXT\nUTF-8";
        return empty;
    };
    const ISQLTextConverter conv("UTF-8");
    for (const replysamples::Sample& sample : replysamples::Samples("sql")) {
        std::string shown;
        for (bool subs : {false, true}) {
            Parsed p = parse(sample.bytes, subs, &link, conv);
            shown += std::string(subs ? "== with subfields" : "== without subfields") +
                     (p.ok ? "" : ", not parsed") + (p.fault ? ", fault" : "") + "\n" + p.text;
        }
        const std::string difference = replysamples::Expect(sample.name + ".isql", shown);
        EXPECT_TRUE(difference.empty()) << difference;
    }
    for (const replysamples::ScriptLine& line : replysamples::Script()) {
        if (line.call != "get" || line.name == "-") continue;
        const std::string key =
            line.text.substr(line.text.find('=') + 1, line.text.find('\n') - line.text.find('=') - 1);
        const std::string difference =
            replysamples::Expect(line.name + ".isql", fetchObjectText(&link, conv, key) + "\n");
        EXPECT_TRUE(difference.empty()) << difference;
    }
}

} // namespace
