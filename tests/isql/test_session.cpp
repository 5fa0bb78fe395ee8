// The console's session object over a scripted link: login and engine check, statements with their
// display and end lines, paging over blocks, OBJECT to the screen and to files, the reply encoding.
#include "isql.h"
#include "isqlcharset.h"
#include "isqltestsupport.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh scripted link, empty input, captured output and error streams, and a
// UTF-8 converter; a session built with login reads and writes only these.
class SessionTest : public ::testing::Test {
protected:
    // The three fixture streams in the order the session's constructor takes them: input, output,
    // error.
    ISQLStreams streams() { return ISQLStreams{in.file(), out.file(), err.file()}; }
    // Logs in with fixed credentials against host "dbhost", which LoginAndEngineCheck reads back
    // from the link; the session comes in a unique_ptr so a test can destroy it with reset and
    // then check how often the link was stopped.
    std::unique_ptr<isql> login(bool quiet = false) {
        return std::make_unique<isql>(link, "scott", "tiger", quiet, "dbhost", streams(), conv);
    }

    FakeLink link;
    MemIn in{""};
    MemOut out;
    MemOut err;
    ISQLTextConverter conv{"UTF-8"};
};

// Construction alone connects and checks the engine: block 1, at end, encoding ISO-8859-1 before
// any encoding request, and nothing printed; destroying the session stops the link once.
TEST_F(SessionTest, LoginAndEngineCheck) {
    auto session = login();
    EXPECT_TRUE(session->isConnected());
    EXPECT_EQ(link.host, "dbhost");
    EXPECT_EQ(link.user, "scott");
    EXPECT_EQ(link.password, "tiger");
    EXPECT_TRUE(session->isAtEnd());
    EXPECT_EQ(session->getBlock(), 1);
    EXPECT_EQ(session->getEncoding(), "ISO-8859-1");
    EXPECT_EQ(out.text(), "");
    session.reset();
    EXPECT_EQ(link.stops, 1);
}

// Each load result and engine id pair here counts as a missing engine: result 0 with id 7, and
// results 1 and 1002 with id 0.
TEST_F(SessionTest, EngineMissing) {
    struct Case {
        int32_t loadResult;
        uint32_t id;
    };
    for (const Case& c : {Case{0, 7}, Case{1, 0}, Case{1002, 0}}) {
        SCOPED_TRACE(c.loadResult);
        FakeLink missing;
        missing.loadResult = c.loadResult;
        missing.engineId = c.id;
        // The link's message for the load result is what the console prints as the second line,
        // after its own sentence naming the host.
        missing.messages[c.loadResult] = "No extension module provides the name.";
        MemOut o, e;
        isql session(missing, "scott", "tiger", false, "dbhost", ISQLStreams{in.file(), o.file(), e.file()},
                     conv);
        EXPECT_FALSE(session.isConnected());
        EXPECT_EQ(missing.stops, 1);
        EXPECT_EQ(o.text(), "");
        EXPECT_EQ(e.text(), "The ZARNsql Engine does not seem to be present on dbhost.\nNo extension module "
                            "provides the name.\n");
        std::string statement;
        // A session that never connected refuses to read statements.
        EXPECT_FALSE(session.readStatement(statement));
    }
}

// A refused login prints the link's login lines verbatim to the error stream; the link is never
// stopped and no call is made, since no connection was started.
TEST_F(SessionTest, LoginRefused) {
    link.startResult = 502;
    link.loginLines = {"Error #502: invalid user name or password\n"};
    auto session = login();
    EXPECT_FALSE(session->isConnected());
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "Error #502: invalid user name or password\n");
    std::string statement;
    EXPECT_FALSE(session->readStatement(statement));
    session.reset();
    EXPECT_EQ(link.stops, 0);
    EXPECT_TRUE(link.calls.empty());
}

// In each reply the first two numbers are the result and status the link reports; status 3 ends
// with "more rows available", 1 with "at end", and a fault or failed call ends with "No." alone.
TEST_F(SessionTest, StatementDisplayAndEndLines) {
    struct Case {
        const char* name;
        FakeReply reply;
        bool quiet;
        bool script;
        bool showXml;
        bool result;
        std::string out;
        std::string err;
    };
    const std::string rows = rowsReply({"Ann"});
    const std::string table = dashLine() + "NAME: Ann\n" + dashLine();
    const std::string fault = faultReply(0, "Syntax error.");
    const std::string faultTable = dashLine() +
                                   "faultCode: 0\n"
                                   "description: Syntax error.\n" +
                                   dashLine();
    // Quiet mode drops the Yes/Ok lines but keeps the table; quiet together with a script also
    // drops the table, but a fault's table still goes to the error stream. Show XML prints the raw
    // reply before the table, and a parse error goes to the error stream without a trailing
    // newline.
    const Case cases[] = {
        {"rows at end",
         {1, 1, rows, "TEXT\nUTF-8", ""},
         false,
         false,
         false,
         true,
         table + "\nYes.\nOk - at end.\n",
         ""},
        {"more rows",
         {3, 3, rows, "", ""},
         false,
         false,
         false,
         true,
         table + "\nYes.\nOk - more rows available.\n",
         ""},
        // A fault's reply goes to the error stream, in quiet mode too.
        {"fault", {0, 0, fault, "", ""}, false, false, false, false, "\nNo.\n", faultTable},
        {"fault with a completed call",
         {1, 0, fault, "", ""},
         false,
         false,
         false,
         false,
         "\nNo.\n",
         faultTable},
        {"quiet script fault", {0, 0, fault, "", ""}, true, true, false, false, "", faultTable},
        {"success",
         {1, 1, successReply("Done."), "", ""},
         false,
         false,
         false,
         true,
         dashLine() + "message: Done.\n" + dashLine() + "\nYes.\nOk - at end.\n",
         ""},
        {"quiet", {1, 1, rows, "", ""}, true, false, false, true, table, ""},
        {"quiet script", {1, 1, rows, "", ""}, true, true, false, true, "", ""},
        {"script", {1, 1, rows, "", ""}, false, true, false, true, table + "\nYes.\nOk - at end.\n", ""},
        {"show XML",
         {1, 1, rows, "", ""},
         false,
         false,
         true,
         true,
         rows + "\n" + table + "\nYes.\nOk - at end.\n",
         ""},
        {"failed call without reply",
         {-2, 0, "", "", ""},
         false,
         false,
         false,
         false,
         "\nNo.\n",
         // -2 is the session layer's lost connection: said once, after the kernel's message.
         "message -2\nThe connection to the server is lost; no further statement can be sent. Leave with BYE "
         "and start the console again to reconnect.\n"},
        {"call without reply", {1, 1, "", "", ""}, false, false, false, true, "\nYes.\nOk - at end.\n", ""},
        {"unreadable reply",
         {1, 1, "<ResultSet>", "", ""},
         false,
         false,
         false,
         false,
         "\nNo.\n",
         "Response parsing error #3: no element found"},
    };
    // Each case builds its own link and streams, so no reply or output carries over from one case
    // to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink l;
        l.replies.push_back(c.reply);
        MemOut o, e;
        MemIn i("");
        isql session(l, "u", "p", c.quiet, "h", ISQLStreams{i.file(), o.file(), e.file()}, conv);
        // The first argument marks the input as a script, which together with quiet mode silences
        // the table.
        session.openInput(c.script, "", false);
        EXPECT_EQ(session.execute("SELECT NAME FROM T", c.showXml), c.result);
        EXPECT_EQ(o.text(), c.out);
        EXPECT_EQ(e.text(), c.err);
        // Exactly one statement is sent, as block 1; a statement call has block size 0, unlike an
        // object fetch, which uses block size 1.
        ASSERT_EQ(l.statements().size(), 1u);
        EXPECT_EQ(l.statements()[0], std::make_pair(std::string("SELECT NAME FROM T"), 1u));
        EXPECT_EQ(l.calls[0].blockSize, 0u);
        EXPECT_EQ(session.getLastStatement(), "SELECT NAME FROM T");
    }
}

// NEXT and PREV resend the last statement, whole, with the next or previous block number; a failed page
// leaves the block number as it was.
TEST_F(SessionTest, PagingOverBlocks) {
    // A statement of over 5000 characters shows that paging resends it whole.
    std::string statement = "SELECT NAME FROM T WHERE NAME LIKE '";
    statement += std::string(5000, 'x') + "%'";
    // Blocks 1 and 2 answer 3 (more rows), block 3 answers 1 (at end), and any block from 4 on
    // fails with a fault.
    link.responder = [](const ISQLCall& c) {
        FakeReply r;
        if (c.block >= 4) {
            r.result = 0;
            r.status = 0;
            r.data = faultReply(0, "No such block.");
            return r;
        }
        r.status = r.result = c.block < 3 ? 3 : 1;
        r.data = rowsReply({"row of block " + std::to_string(c.block)});
        return r;
    };
    auto session = login(true);
    EXPECT_TRUE(session->execute(statement, false));
    EXPECT_FALSE(session->isAtEnd());
    EXPECT_TRUE(session->nextBlock());
    EXPECT_EQ(session->getBlock(), 2);
    EXPECT_TRUE(session->nextBlock());
    EXPECT_EQ(session->getBlock(), 3);
    EXPECT_TRUE(session->isAtEnd());
    // The request for block 4 is sent, but its failure keeps the block at 3, so the next PREV goes
    // to 2, not 3.
    EXPECT_FALSE(session->nextBlock()); // block 4 fails
    EXPECT_EQ(session->getBlock(), 3);
    EXPECT_TRUE(session->previousBlock());
    EXPECT_EQ(session->getBlock(), 2);
    EXPECT_TRUE(session->previousBlock());
    EXPECT_EQ(session->getBlock(), 1);

    // Trace of the blocks sent: execute 1, NEXT 2, NEXT 3, failed NEXT 4, PREV 2, PREV 1.
    const std::vector<uint32_t> blocks = {1, 2, 3, 4, 2, 1};
    const auto sent = link.statements();
    ASSERT_EQ(sent.size(), blocks.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].first, statement);
        EXPECT_EQ(sent[i].second, blocks[i]);
    }
    EXPECT_NE(out.text().find("NAME: row of block 2\n"), std::string::npos);
}

// Every block but 2 answers 3; the block set before execute is still 3 after it, so PREV asks for
// block 2, fails, and the block stays 3.
TEST_F(SessionTest, FailedPreviousKeepsTheBlock) {
    link.responder = [](const ISQLCall& c) {
        FakeReply r;
        r.status = r.result = c.block == 2 ? 0 : 3;
        r.data = rowsReply({"x"});
        return r;
    };
    auto session = login(true);
    session->setBlock(3);
    EXPECT_TRUE(session->execute("SELECT 1", false));
    EXPECT_FALSE(session->previousBlock());
    EXPECT_EQ(session->getBlock(), 3);
}

// The first line of the reply's kind picks text or binary; the header counts the fetched bytes,
// e.g. "Hello\r\nWorld" is 5 + 2 + 5 = 12; text is preceded by an empty line, binary never shown
// on screen.
TEST_F(SessionTest, ObjectFetch) {
    struct Case {
        const char* name;
        FakeReply reply;
        bool toFile;
        std::string out; // "%F" stands for the file's path
        std::string err;
        std::string file;
    };
    // Binary bytes with an embedded NUL, so the length must be given explicitly.
    const std::string binary("\x89PNG\0\x01\x02", 7);
    // A refusal with data prints "ERROR #" with the result on the output stream; one without data
    // prints the link's message for the result on the error stream.
    const Case cases[] = {
        {"text to the screen",
         {1, 1, "Hello\r\nWorld", "TEXT\nUTF-8", ""},
         false,
         "[Fetched 12-byte object of type \"LONG VARCHAR\"]\n\nHello\r\nWorld\n",
         "",
         ""},
        {"text to a file",
         {1, 1, "Hello\r\nWorld", "TEXT\nUTF-8", ""},
         true,
         "[Fetched 12-byte object of type \"LONG VARCHAR\"]\n\n[Data written to %F]\n",
         "",
         "Hello\r\nWorld"},
        {"empty binary",
         {1, 1, "", "STRING\n", ""},
         false,
         "[Fetched 0-byte object of type \"LONG VARBINARY\"]\n[Empty BLOB]\n",
         "",
         ""},
        {"binary to the screen",
         {1, 1, binary, "STRING\n", ""},
         false,
         "[Fetched 7-byte object of type \"LONG VARBINARY\"]\n[BLOB not shown]\n",
         "",
         ""},
        {"binary to a file",
         {1, 1, binary, "STRING\n", ""},
         true,
         "[Fetched 7-byte object of type \"LONG VARBINARY\"]\n[Data written to %F]\n",
         "",
         binary},
        {"unknown kind", {1, 1, "abc", "OTHER\n", ""}, false, "[Fetched 3-byte object of type \"", "", ""},
        {"refused with a reply",
         {0, 0, "Invalid fetch key", "", ""},
         false,
         "ERROR #0: Invalid fetch key\n",
         "",
         ""},
        {"refused without a reply", {602, 602, "", "", ""}, false, "", "message 602\n", ""},
    };
    // Each case gets its own link and output streams; the input stream is shared, since
    // fetchObject does not read it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink l;
        l.replies.push_back(c.reply);
        MemOut o, e;
        isql session(l, "u", "p", false, "h", ISQLStreams{in.file(), o.file(), e.file()}, conv);
        // The target file starts with other content, so the expected file text shows that a write
        // replaces it entirely.
        TempFile target("previous content", ".out");
        // Blanks around the key and the path are dropped; the key alone sends the object to the
        // screen.
        const std::string args = c.toFile ? "  5431-12-0-3   " + target.path() + "  " : "5431-12-0-3";
        // fetchObject returns the reply's result, in every case here including the refusals.
        EXPECT_EQ(session.fetchObject(args), c.reply.result);
        std::string expected = c.out;
        // The temporary file's path is known only at run time, so it replaces the %F marker in the
        // expected output.
        if (const size_t at = expected.find("%F"); at != std::string::npos)
            expected.replace(at, 2, target.path());
        EXPECT_EQ(o.text(), expected);
        EXPECT_EQ(e.text(), c.err);
        if (c.toFile) {
            EXPECT_EQ(readWholeFile(target.path()), c.file);
        }
        // Every case makes one sqlgetobject call, key as "FETCHKEY=<key>\n", block size 1, block
        // 0.
        ASSERT_EQ(l.calls.size(), 1u);
        EXPECT_EQ(l.calls[0].function, "sqlgetobject");
        EXPECT_EQ(l.calls[0].text, "FETCHKEY=5431-12-0-3\n");
        EXPECT_EQ(l.calls[0].blockSize, 1u);
        EXPECT_EQ(l.calls[0].block, 0u);
    }
}

// Key and path are separated by a blank and a tab; everything after them up to the trailing blank,
// inner blank included, is the path.
TEST_F(SessionTest, ObjectToAFileNameWithBlanks) {
    FakeReply r{1, 1, "data", "TEXT\nUTF-8", ""};
    link.replies.push_back(r);
    auto session = login();
    // mkdtemp gives a fresh directory, removed with its file at the end.
    char dir[] = "/tmp/isqlobjXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/my object.txt";
    session->fetchObject("key-1 \t" + path + " ");
    EXPECT_EQ(readWholeFile(path), "data");
    EXPECT_EQ(link.calls[0].text, "FETCHKEY=key-1\n");
    remove(path.c_str());
    rmdir(dir);
}

// The output file is opened before any request: when it cannot be, nothing is sent, the result is
// 0, and the error goes to the output stream.
TEST_F(SessionTest, ObjectFileThatCannotBeOpened) {
    auto session = login();
    EXPECT_EQ(session->fetchObject("k /nonexistent-dir/x.bin"), 0);
    EXPECT_EQ(out.text(), "ERROR: Could not open output file \"/nonexistent-dir/x.bin\" for writing.\n");
    EXPECT_TRUE(link.calls.empty());
}

// A file that takes the bytes but cannot keep them is reported, not named as written.
TEST_F(SessionTest, ObjectFileThatCannotBeWritten) {
    FakeReply r{1, 1, "some object data", "TEXT\nUTF-8", ""};
    link.replies.push_back(r);
    auto session = login();
    session->fetchObject("k /dev/full");
    EXPECT_EQ(out.text(), "[Fetched 16-byte object of type \"LONG VARCHAR\"]\n\n"
                          "ERROR: Could not write output file \"/dev/full\".\n");
}

// The header counts the 5 fetched UTF-8 bytes, while the shown text is the 4 Latin-1 bytes of the
// same word.
TEST_F(SessionTest, ObjectTextIsShownInTheTerminalsCharacterSet) {
    FakeReply r{1, 1, "caf\xC3\xA9", "TEXT\nUTF-8", ""};
    link.replies.push_back(r);
    const ISQLTextConverter latin1("ISO-8859-1");
    isql session(link, "u", "p", false, "h", streams(), latin1);
    session.fetchObject("k");
    EXPECT_EQ(out.text(), "[Fetched 5-byte object of type \"LONG VARCHAR\"]\n\ncaf\xE9\n");
}

// The reply's data becomes the encoding only on a successful, non-empty reply; otherwise
// ISO-8859-1 stays, and a name longer than 127 characters is cut to 127 (200 E's become 127).
TEST_F(SessionTest, ReplyEncoding) {
    struct Case {
        FakeReply reply;
        std::string encoding;
    };
    const Case cases[] = {
        {{1, 1, "UTF-8", "", ""}, "UTF-8"},
        {{0, 0, "UTF-8", "", ""}, "ISO-8859-1"},
        {{1, 1, "", "", ""}, "ISO-8859-1"},
        {{1, 1, std::string(200, 'E'), "", ""}, std::string(127, 'E')},
    };
    for (const Case& c : cases) {
        FakeLink l;
        l.replies.push_back(c.reply);
        isql session(l, "u", "p", false, "h", streams(), conv);
        session.requestEncoding();
        EXPECT_EQ(session.getEncoding(), c.encoding);
        ASSERT_EQ(l.calls.size(), 1u);
        EXPECT_EQ(l.calls[0].function, "sqlgetencoding");
        EXPECT_EQ(l.calls[0].text, "");
    }
}

// After learnSessionCharset, typed statements are converted before sending: "\xC3\x85" (two UTF-8
// bytes) goes out as the single byte "\xC5".
TEST_F(SessionTest, TypedStatementsAreSentInTheSessionsCharacterSet) {
    link.charsetResult = 1;
    link.charsetCode = 1; // LA1
    link.replies.assign(3, FakeReply{1, 1, successReply(""), "", ""});
    auto session = login();
    session->learnSessionCharset();
    EXPECT_TRUE(session->executeTyped("INSERT INTO T VALUES ('\xC3\x85se')", false));
    // A character LA1 lacks: nothing is sent, the console says why, and the statement counts as failed.
    EXPECT_FALSE(session->executeTyped("INSERT INTO T VALUES ('\xC5\x81')", false));
    // Only the first statement reaches the link; the refused one sends nothing.
    ASSERT_EQ(link.statements().size(), 1u);
    EXPECT_EQ(link.statements()[0].first, "INSERT INTO T VALUES ('\xC5se')");
    // The column counts characters: "INSERT INTO T VALUES ('" is 23 characters, so the refused
    // character is column 24.
    EXPECT_EQ(err.text(),
              "Statement not sent: the character \"\xC5\x81\" (line 1, column 24) has no place in "
              "the session's character set LA1.\n");
    // The refused statement still prints "No." after the previous statement's end lines, and the
    // session stays at end.
    EXPECT_TRUE(out.text().ends_with("Ok - at end.\n\nNo.\n")) << out.text();
    EXPECT_TRUE(session->isAtEnd());
    // A kernel that cannot say: statements go as typed.
    FakeLink unknown;
    // A charset result of 420 leaves the session without a character set, so bytes go out
    // unchanged.
    unknown.charsetResult = 420;
    isql other(unknown, "u", "p", false, "h", streams(), conv);
    other.learnSessionCharset();
    other.executeTyped("X '\xC5\x81'", false);
    ASSERT_EQ(unknown.statements().size(), 1u);
    EXPECT_EQ(unknown.statements()[0].first, "X '\xC5\x81'");
}

// A -2 result prints the link's failure lines, then one explanation; from then on statements and
// objects are refused without any call.
TEST_F(SessionTest, ALostConnectionIsExplainedOnceAndThenRefusesEveryStatement) {
    link.replies.push_back(FakeReply{-2, 0, "", "", ""});
    link.failureLines = {"Error #-2: Communication Error\n", "Error #-2: EOF received from host\n"};
    auto session = login();
    EXPECT_FALSE(session->executeTyped("SELECT 1", false));
    EXPECT_EQ(err.text(),
              "Error #-2: Communication Error\nError #-2: EOF received from host\n"
              "The connection to the server is lost; no further statement can be sent. Leave with BYE "
              "and start the console again to reconnect.\n");
    EXPECT_EQ(out.text(), "\nNo.\n");
    // Later statements and objects are not sent, and say why.
    EXPECT_FALSE(session->executeTyped("SELECT 2", false));
    EXPECT_EQ(session->fetchObject("key"), 0);
    // Only the first statement was ever sent; the refused statement and the refused object fetch
    // made no call.
    EXPECT_EQ(link.calls.size(), 1u);
    const std::string notSent =
        "Not sent: the connection to the server is lost. Leave with BYE and start the console again to "
        "reconnect.\n";
    // Each refused statement or object adds the same "Not sent" line to the error stream, and each
    // refused statement adds "No." to the output.
    EXPECT_TRUE(err.text().ends_with(notSent + notSent)) << err.text();
    EXPECT_EQ(out.text(), "\nNo.\n\nNo.\n");
    // A failure the session layer keeps no account of shows the kernel's message, as before.
    FakeLink plain;
    // A failure other than -2 prints only the link's message for the result, with no explanation
    // about the connection.
    plain.replies.push_back(FakeReply{704, 0, "", "", ""});
    plain.messages[704] = "The record does not exist.";
    MemOut o, e;
    isql other(plain, "u", "p", false, "h", ISQLStreams{in.file(), o.file(), e.file()}, conv);
    other.executeTyped("SELECT 1", false);
    EXPECT_EQ(e.text(), "The record does not exist.\n");
}

} // namespace
