// The console program over a scripted link: the statement reader, options, usage, banner and prompts,
// the console's own commands, scripts (batch, INPUT, echo) and the exit codes.
#include "isqlconsole.h"
#include "isqlcharset.h"
#include "isqltestsupport.h"

#include <gtest/gtest.h>

namespace {

const std::string kClientBanner =
    "ZARNsql Interactive SQL [client-side]\nCopyright (C) Pelmor. All rights reserved.\n\n";
const std::string kServerBanner =
    "ZARNsql Interactive SQL [server-side]\nCopyright (C) Pelmor. All rights reserved.\n\n";
const std::string kWelcome = "Welcome to ZARNsql/ISQL.\nUse semicolon (;) to terminate each request.\n";
const std::string kUsageTail = "   -u <username>    Name of user to access database as\n"
                               "   -p <password>    Password for user\n"
                               "   -q               Quiet mode (no prompts or other messages\n"
                               "   -i [<script>]    Execute script (from file or stdin) in batch mode\n"
                               "   -e               Echo input script statements to stdout.\n"
                               "   -showsubs        Show values from ZARN subfield 2-n.\n"
                               "   -?               Show usage information\n\n";
const std::string kClientUsage = "USAGE: zarnisqlc <options>\n\nOptions:\n"
                                 "   -h <hostname>    Name of ZARN host to connect to\n" +
                                 kUsageTail;
const std::string kServerUsage = "USAGE: zarnisqls <options>\n\nOptions:\n" + kUsageTail;
const std::string kHelp = "Available ISQL-specific commands:\n"
                          "  BYE                     - Exit ISQL\n"
                          "  NEXT                    - Retrieve next block of rows.\n"
                          "  PREV                    - Retrieve previous block of rows.\n"
                          "  OBJECT fetchkey [file]  - Fetch the specified object, optionally to a file.\n"
                          "  GO                      - Execute statement - an alternative to ';'.\n"
                          "  HELP                    - Show ISQL help.\n"
                          "  INPUT script.sql        - Load and execute an SQL script.\n"
                          "\n";

// One console run: the arguments, the keyboard's text, and what came out.
struct ConsoleRun {
    std::vector<std::string> args;
    std::string keyboard;
    ISQLSide side = ISQLSide::Client;
    int code = -1;
    std::string out;
    std::string err;
    std::vector<std::string> argvAfter;

    void go(FakeLink& link) {
        std::vector<std::string> storage = args;
        storage.insert(storage.begin(), side == ISQLSide::Client ? "zarnisqlc" : "zarnisqls");
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        MemIn in(keyboard);
        MemOut o, e;
        const ISQLTextConverter conv("UTF-8");
        code = isqlRun(static_cast<int>(storage.size()), argv.data(), side, link,
                       ISQLStreams{in.file(), o.file(), e.file()}, conv);
        out = o.text();
        err = e.text();
        for (size_t i = 0; i < storage.size(); ++i)
            argvAfter.emplace_back(argv[i]);
    }
};

ConsoleRun run(FakeLink& link, std::vector<std::string> args, const std::string& keyboard = "",
               ISQLSide side = ISQLSide::Client) {
    ConsoleRun r;
    r.args = std::move(args);
    r.keyboard = keyboard;
    r.side = side;
    r.go(link);
    return r;
}

FakeLink succeeding() {
    FakeLink link;
    link.responder = [](const ISQLCall& c) {
        FakeReply r;
        if (c.function == "sqlgetencoding") {
            r.data = "UTF-8";
        } else if (c.function == "execsql") {
            if (c.text.find("bad") != std::string::npos) {
                r.result = r.status = 0;
                r.data = faultReply(0, "Syntax error.");
            } else {
                r.data = successReply(c.text);
            }
        }
        return r;
    };
    return link;
}

std::vector<std::string> sentTexts(const FakeLink& link) {
    std::vector<std::string> out;
    for (const auto& s : link.statements())
        out.push_back(s.first);
    return out;
}

// ---- Statement reader ------------------------------------------------------------------------------------

TEST(StatementReader, JoinsLinesIntoStatements) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"one line", "SELECT 1;\n", {"SELECT 1"}},
        {"blanks after the semicolon", "SELECT 1;   \t\n", {"SELECT 1"}},
        {"lines joined by line feeds", "  SELECT a  \n\n FROM t ;\n", {"SELECT a\n\nFROM t "}},
        {"GO in lower case", "SELECT 1\ngo\n", {"SELECT 1\n"}},
        {"GO with a semicolon", "SELECT 1\nGO;\n", {"SELECT 1\nGO"}},
        {"semicolon inside a line", "SELECT ';' a;b\nFROM t;\n", {"SELECT ';' a;b\nFROM t"}},
        {"two statements", "A;\nB;\n", {"A", "B"}},
        {"line without end of line", "A;\nB;", {"A", "B"}},
        {"very long line", std::string(70000, 'x') + ";\n", {std::string(70000, 'x')}},
        {"carriage returns", "A\r\nB;\r\n", {"A\nB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        MemIn in(c.input);
        MemOut out, err;
        const ISQLTextConverter conv("UTF-8");
        isql session(link, "u", "p", true, "h", ISQLStreams{in.file(), out.file(), err.file()}, conv);
        std::vector<std::string> got;
        std::string statement;
        while (session.readStatement(statement))
            got.push_back(statement);
        EXPECT_EQ(got, c.statements);
        EXPECT_EQ(out.text(), "");
    }
}

TEST(StatementReader, PromptsCountTheLinesOfEachStatement) {
    FakeLink link = succeeding();
    const ConsoleRun r =
        run(link, {"-h", "h", "-u", "u", "-p", "p", "-nologo"}, "SELECT\na\nFROM t;\nCOMMIT;\n");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"SELECT\na\nFROM t", "COMMIT"}));
    EXPECT_EQ(r.out.rfind("isql[01]> isql[02]> isql[03]> ", 0), 0u);
    EXPECT_NE(r.out.find("Ok - at end.\nisql[01]> "), std::string::npos);
}

// The main input ending inside a statement: a script's last statement runs without its terminator, a
// statement half-typed at the keyboard is abandoned.
TEST(StatementReader, UnterminatedStatementAtTheEnd) {
    FakeLink keyboard = succeeding();
    run(keyboard, {"-h", "h", "-u", "u", "-p", "p", "-q"}, "COMMIT;\nDELETE FROM t\n");
    EXPECT_EQ(sentTexts(keyboard), (std::vector<std::string>{"COMMIT"}));

    FakeLink script = succeeding();
    TempFile file("COMMIT;\nDELETE FROM t\n");
    run(script, {"-u", "u", "-p", "p", "-q", "-i", file.path()});
    EXPECT_EQ(sentTexts(script), (std::vector<std::string>{"COMMIT", "DELETE FROM t"}));
}

// ---- Options, usage, banner ------------------------------------------------------------------------------

TEST(ConsoleOptions, UsageAndUnknownOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        ISQLSide side;
        int code;
        std::string out;
    };
    const Case cases[] = {
        {"-? client", {"-?"}, ISQLSide::Client, 0, kClientBanner + kClientUsage},
        {"--help server", {"--HELP"}, ISQLSide::Server, 0, kServerBanner + kServerUsage},
        {"-nologo after -?", {"-?", "-nologo"}, ISQLSide::Client, 0, kClientUsage},
        {"unknown option", {"-u", "x", "-x"}, ISQLSide::Client, 1, kClientBanner + kClientUsage},
        {"unknown word", {"-nologo", "hello"}, ISQLSide::Server, 1, kServerUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        const ConsoleRun r = run(link, c.args, "", c.side);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(link.starts, 0);
    }
}

TEST(ConsoleOptions, BannerWelcomeAndOptionCase) {
    FakeLink link = succeeding();
    const ConsoleRun r = run(link, {"-H", "db1", "-U", "scott", "-P", "tiger"}, "bye;\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, kClientBanner + kWelcome + "isql[01]> ");
    EXPECT_EQ(link.host, "db1");
    EXPECT_EQ(link.user, "scott");
    EXPECT_EQ(link.password, "tiger");
    EXPECT_EQ(link.stops, 1);
    // The engine's encoding is asked for once, before the first statement.
    ASSERT_EQ(link.calls.size(), 1u);
    EXPECT_EQ(link.calls[0].function, "sqlgetencoding");
}

TEST(ConsoleOptions, QuietAndNologoDropTheWelcome) {
    for (const char* option : {"-q", "-nologo"}) {
        SCOPED_TRACE(option);
        FakeLink link = succeeding();
        const ConsoleRun r = run(link, {"-h", "h", "-u", "u", "-p", "p", option}, "");
        EXPECT_EQ(r.out.find("Welcome"), std::string::npos);
    }
}

TEST(ConsoleOptions, PasswordIsWipedFromTheArguments) {
    FakeLink link = succeeding();
    const ConsoleRun r = run(link, {"-h", "h", "-u", "scott", "-p", "s3cret!", "-q"}, "");
    EXPECT_EQ(link.password, "s3cret!");
    ASSERT_EQ(r.argvAfter.size(), 8u);
    EXPECT_EQ(r.argvAfter[5], "-p");
    EXPECT_EQ(r.argvAfter[6], ""); // every byte of it overwritten
    EXPECT_EQ(r.argvAfter[4], "scott");
}

TEST(ConsoleOptions, ServerConsoleIgnoresTheHost) {
    FakeLink link = succeeding();
    ConsoleRun r = run(link, {"-nologo", "-h", "far", "-u", "u", "-p", "p"}, "", ISQLSide::Server);
    EXPECT_EQ(r.out, "Hostname argument ignored - only usable with client-side version.\nisql[01]> ");
    FakeLink quiet = succeeding();
    r = run(quiet, {"-nologo", "-h", "far", "-u", "u", "-p", "p", "-q"}, "", ISQLSide::Server);
    EXPECT_EQ(r.out, "");
    // No host prompt on the server side: the user name comes first.
    FakeLink prompted = succeeding();
    r = run(prompted, {"-nologo"}, "scott\ntiger\n", ISQLSide::Server);
    EXPECT_EQ(r.out.rfind("Username> scott\nPassword> \n", 0), 0u);
    EXPECT_EQ(prompted.host, "localhost");
}

// ---- Prompts ---------------------------------------------------------------------------------------------

TEST(ConsolePrompts, AskForWhatIsMissing) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string keyboard;
        int code;
        std::string host, user, password;
        std::string shown; // the start of the output
    };
    const Case cases[] = {
        {"everything",
         {"-nologo", "-q"},
         "\nscott\ntiger\n",
         0,
         "localhost",
         "scott",
         "tiger",
         "Hostname [localhost]> \nUsername> scott\nPassword> \n"},
        {"host typed",
         {"-nologo", "-q"},
         "db2\nscott\n\n",
         0,
         "db2",
         "scott",
         "",
         "Hostname [localhost]> db2\nUsername> scott\nPassword> \n"},
        {"user required",
         {"-nologo", "-h", "h"},
         "\nscott\nx\n",
         0,
         "h",
         "scott",
         "x",
         "Username> \nThe information is required.\nUsername> scott\nPassword> \n"},
        {"backspace",
         {"-nologo", "-h", "h"},
         "scox\x7ftt\nab\bc\n",
         0,
         "h",
         "scott",
         "ac",
         "Username> scox\b \btt\nPassword> \n"},
        {"host cancelled",
         {"-nologo", "-q", "-p", "p"},
         "\x1bscott\n",
         0,
         "localhost",
         "scott",
         "p",
         "Hostname [localhost]> \nUsername> scott\n"},
        {"user cancelled", {"-nologo", "-h", "h"}, "sc\x03", 1, "", "", "", "Username> sc\n" + kClientUsage},
        {"password cancelled",
         {"-nologo", "-h", "h", "-u", "u"},
         "secret\x04",
         1,
         "",
         "",
         "",
         "Password> \n" + kClientUsage},
        {"input ends", {"-nologo", "-h", "h", "-u", "u"}, "", 1, "", "", "", "Password> \n" + kClientUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link = succeeding();
        const ConsoleRun r = run(link, c.args, c.keyboard);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out.substr(0, c.shown.size()), c.shown);
        if (c.code == 0) {
            EXPECT_EQ(link.host, c.host);
            EXPECT_EQ(link.user, c.user);
            EXPECT_EQ(link.password, c.password);
        } else {
            EXPECT_EQ(link.starts, 0);
        }
    }
}

TEST(ConsolePrompts, FieldHoldsAtMost255Characters) {
    FakeLink link = succeeding();
    run(link, {"-nologo", "-q", "-h", "h", "-p", "p"}, std::string(300, 'u') + "\n");
    EXPECT_EQ(link.user, std::string(255, 'u'));
}

// ---- Login failures --------------------------------------------------------------------------------------

TEST(ConsoleLogin, RefusedLoginEndsWithExitZero) {
    FakeLink link;
    link.startResult = -2;
    link.loginLines = {"Error #-2: Communication Error\n", "Error #-2: Connection refused\n"};
    const ConsoleRun r = run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p"}, "SELECT 1;\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Error #-2: Communication Error\nError #-2: Connection refused\n");
    EXPECT_TRUE(link.calls.empty());
}

// ---- Commands --------------------------------------------------------------------------------------------

TEST(ConsoleCommands, CommandsAndStatements) {
    struct Case {
        const char* name;
        std::string keyboard;
        std::vector<std::string> sent;
        std::string shown; // a text the output must hold
    };
    const Case cases[] = {
        {"BYE in mixed case ends", "bYe;\nCOMMIT;\n", {}, ""},
        {"STOP ends", "stop\ngo\nCOMMIT;\n", {}, ""},
        {"NEXT at the start", "next;\n", {}, "Last block is displayed - cannot show next.\n"},
        {"MORE at the start", "More;\n", {}, "Last block is displayed - cannot show next.\n"},
        {"PREV on block 1",
         "COMMIT;\nprevious;\n",
         {"COMMIT"},
         "First block is displayed - cannot show previous.\n"},
        {"HELP", "help;\n", {}, kHelp},
        {"INPUT without a name", "INPUT ;\n", {}, "Required parameter missing: name of SQL script file.\n"},
        {"object in lower case is SQL", "object abc;\n", {"object abc"}, ""},
        {"OBJECT without a key is SQL", "OBJECT;\n", {"OBJECT"}, ""},
        {"statement is trimmed", "  \n  COMMIT  \n;\n", {"COMMIT"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link = succeeding();
        const ConsoleRun r = run(link, {"-nologo", "-q", "-h", "h", "-u", "u", "-p", "p"}, c.keyboard);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(sentTexts(link), c.sent);
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    }
}

TEST(ConsoleCommands, NextAndPrevPageTheLastStatement) {
    FakeLink link;
    link.responder = [](const ISQLCall& c) {
        FakeReply r;
        if (c.function == "execsql") {
            r.result = r.status = c.block < 2 ? 3 : 1;
            r.data = rowsReply({"block " + std::to_string(c.block)});
        }
        return r;
    };
    const ConsoleRun r = run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p"},
                             "SELECT NAME\nFROM T;\nNEXT;\nNEXT;\nPREV;\nSELECT 2;\nNEXT;\n");
    const auto sent = link.statements();
    const std::vector<std::pair<std::string, uint32_t>> expected = {{"SELECT NAME\nFROM T", 1},
                                                                    {"SELECT NAME\nFROM T", 2},
                                                                    {"SELECT NAME\nFROM T", 1},
                                                                    {"SELECT 2", 1},
                                                                    {"SELECT 2", 2}};
    EXPECT_EQ(sent, expected);
    EXPECT_NE(r.out.find("NAME: block 1\n" + dashLine() + "\nYes.\nOk - more rows available.\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("NAME: block 2\n" + dashLine() + "\nYes.\nOk - at end.\n"), std::string::npos);
    EXPECT_NE(r.out.find("Last block is displayed - cannot show next.\n"), std::string::npos);
}

TEST(ConsoleCommands, ObjectCommandFetches) {
    FakeLink link = succeeding();
    const ConsoleRun r =
        run(link, {"-nologo", "-q", "-h", "h", "-u", "u", "-p", "p"}, "OBJECT   5431-12-0-3 ;\n");
    ASSERT_EQ(link.calls.size(), 2u);
    EXPECT_EQ(link.calls[1].function, "sqlgetobject");
    EXPECT_EQ(link.calls[1].text, "FETCHKEY=5431-12-0-3\n");
}

// ---- Scripts ---------------------------------------------------------------------------------------------

TEST(ConsoleScripts, BatchScriptWithEcho) {
    FakeLink link = succeeding();
    TempFile script("COMMIT\n;\n\nSELECT a,\n  b FROM t;\nROLLBACK;\n");
    const ConsoleRun r = run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p", "-e", "-i", script.path()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT", "SELECT a,\nb FROM t", "ROLLBACK"}));
    // Echo numbers are the script's line numbers, counted across statements; no prompts in a script.
    EXPECT_NE(r.out.find("in[001]> COMMIT\n"), std::string::npos);
    EXPECT_NE(r.out.find("in[004]> SELECT a,\nin[005]> b FROM t\n"), std::string::npos);
    EXPECT_NE(r.out.find("in[006]> ROLLBACK\n"), std::string::npos);
    EXPECT_EQ(r.out.find("isql["), std::string::npos);
}

TEST(ConsoleScripts, BatchEndsAtTheFirstFailure) {
    FakeLink link = succeeding();
    TempFile script("COMMIT;\nbad statement;\nROLLBACK;\n");
    const ConsoleRun r = run(link, {"-nologo", "-q", "-h", "h", "-u", "u", "-p", "p", "-i", script.path()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT", "bad statement"}));
    EXPECT_EQ(link.stops, 1);
}

TEST(ConsoleScripts, BatchFromStandardInput) {
    // -i followed by an option reads the script from standard input.
    FakeLink link = succeeding();
    const ConsoleRun r =
        run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p", "-i", "-q"}, "COMMIT;\nROLLBACK;\n");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT", "ROLLBACK"}));
    EXPECT_EQ(r.out, "");
}

TEST(ConsoleScripts, UnreadableBatchScript) {
    FakeLink link = succeeding();
    const ConsoleRun r =
        run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p", "-i", "/nonexistent/script.sql"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Cannot read input file \"/nonexistent/script.sql\"\n");
    EXPECT_TRUE(link.calls.empty());
    EXPECT_EQ(link.stops, 1);
    char dir[] = "/tmp/isqldirXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    FakeLink other = succeeding();
    const ConsoleRun d = run(other, {"-nologo", "-h", "h", "-u", "u", "-p", "p", "-i", dir});
    rmdir(dir);
    EXPECT_EQ(d.code, 2);
}

TEST(ConsoleScripts, InputRunsAScriptThenTheKeyboardTakesOver) {
    FakeLink link = succeeding();
    TempFile script("COMMIT;\nROLLBACK;\n");
    const ConsoleRun r =
        run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p"}, "INPUT " + script.path() + ";\nSELECT 1;\n");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT", "ROLLBACK", "SELECT 1"}));
    // No prompts while the script runs; prompts again afterwards.
    EXPECT_EQ(r.out.rfind("isql[01]> " + dashLine(), 0), 0u);
    EXPECT_NE(r.out.find("Ok - at end.\nisql[01]> "), std::string::npos);
}

TEST(ConsoleScripts, InputWordMatchesOnItsFirstFiveLetters) {
    FakeLink link = succeeding();
    TempFile script("COMMIT;\n");
    // The name starts after the sixth character, whatever it is.
    run(link, {"-nologo", "-q", "-h", "h", "-u", "u", "-p", "p"}, "inputX " + script.path() + ";\n");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT"}));
}

TEST(ConsoleScripts, InputScriptErrorReturnsToTheKeyboard) {
    FakeLink link = succeeding();
    TempFile script("COMMIT;\n\nbad\nstatement;\nROLLBACK;\n");
    const ConsoleRun r =
        run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p"}, "INPUT " + script.path() + ";\nSELECT 1;\n");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT", "bad\nstatement", "SELECT 1"}));
    EXPECT_NE(r.out.find("\nNo.\nScript error at line #4\nisql[01]> "), std::string::npos) << r.out;
}

TEST(ConsoleScripts, UnreadableInputScriptLeavesTheKeyboard) {
    FakeLink link = succeeding();
    const ConsoleRun r =
        run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p"}, "INPUT /nonexistent.sql;\nCOMMIT;\n");
    EXPECT_EQ(r.err, "Cannot read input file \"/nonexistent.sql\"\n");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT"}));
    EXPECT_EQ(r.out, "isql[01]> isql[01]> " + dashLine() + "message: COMMIT\n" + dashLine() +
                         "\nYes.\nOk - at end.\nisql[01]> ");
}

TEST(ConsoleScripts, StatementLeftOpenByAnInputScriptIsFinishedAtTheKeyboard) {
    FakeLink link = succeeding();
    TempFile script("SELECT a\nFROM t\n");
    run(link, {"-nologo", "-q", "-h", "h", "-u", "u", "-p", "p"}, "INPUT " + script.path() + ";\nWHERE x;\n");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"SELECT a\nFROM t\nWHERE x"}));
}

} // namespace
