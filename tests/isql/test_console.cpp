// The console program over a scripted link: the statement reader, options, usage, banner and prompts,
// the console's own commands, scripts (batch, INPUT, echo) and the exit codes.
#include "isqlconsole.h"
#include "isqlcharset.h"
#include "isqltestsupport.h"
#include "zsqltext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <poll.h>
#include <random>
#include <string_view>
#include <strings.h>
#include <pty.h>
#include <unistd.h>

namespace {

// The client console's opening lines; the option tests compare whole outputs against this text, so
// any change to the printed banner must be made here as well.
const std::string kClientBanner =
    "ZARNsql Interactive SQL [client-side]\nCopyright (C) Pelmor. All rights reserved.\n\n";
// Differs from the client banner only in the side named in brackets; the server-side runs expect
// it.
const std::string kServerBanner =
    "ZARNsql Interactive SQL [server-side]\nCopyright (C) Pelmor. All rights reserved.\n\n";
// BannerOnlyOnATerminal shows this greeting after the banner only when no option beyond host, user
// and password is given, so -q or -nologo drops it.
const std::string kWelcome = "Welcome to ZARNsql/ISQL.\nUse semicolon (;) to terminate each request.\n";
// Usage lines shared by both consoles, up to exit status 3; each side then appends its own exit
// codes from 4 on.
const std::string kUsageTail = "   -u <username>    Name of user to access database as\n"
                               "   -p <password>    Password for user\n"
                               "   -q               Quiet mode (no prompts or other messages\n"
                               "   -i [<script>]    Execute script (from file or stdin) in batch mode\n"
                               "   -e               Echo input script statements to stdout.\n"
                               "   -showsubs        Show values from ZARN subfield 2-n.\n"
                               "   -showxml         Show each reply document as it arrives.\n"
                               "   -nologo          No banner (none either with -q or when output is no "
                               "terminal).\n"
                               "   --version        Show the version\n"
                               "   -?               Show usage information\n\n"
                               "Exit status:\n"
                               "   0  done (at the keyboard also when a statement failed)\n"
                               "   1  unknown option, or no user name or password\n"
                               "   2  the script cannot be read\n"
                               "   3  out of memory\n";
// The client's usage places the -h line before the shared tail and then adds exit codes 4, 5 and 6
// with a closing blank line.
const std::string kClientUsage = "USAGE: zarnisqlc <options>\n\nOptions:\n"
                                 "   -h <hostname>    Name of ZARN host to connect to\n" +
                                 kUsageTail +
                                 "   4  no session (login refused, server not reached, host unknown)\n"
                                 "   5  connection to the server lost\n"
                                 "   6  a statement of the script failed; the script stopped there\n\n";
// The server's usage has no -h line and no exit code 5; the UsageAndUnknownOptions cases compare
// it byte for byte.
const std::string kServerUsage = "USAGE: zarnisqls <options>\n\nOptions:\n" + kUsageTail +
                                 "   4  no session (login refused)\n"
                                 "   6  a statement of the script failed; the script stopped there\n\n";
// Exact output of the HELP command; CommandsAndStatements only checks that the output holds it.
const std::string kHelp = "Available ISQL-specific commands:\n"
                          "  BYE                     - Exit ISQL\n"
                          "  NEXT                    - Retrieve next block of rows.\n"
                          "  PREV                    - Retrieve previous block of rows.\n"
                          "  OBJECT fetchkey [file]  - Fetch the specified object, optionally to a file.\n"
                          "  GO                      - Execute statement - an alternative to ';'.\n"
                          "  HELP                    - Show ISQL help.\n"
                          "  INPUT script.sql        - Load and execute an SQL script.\n"
                          "\n";

// One console run: the arguments, the keyboard's text, and what came out. The keyboard's text answers the
// login prompts too, unless terminal names a terminal for them. keyboardIsTerminal: whether the text is
// typed at a terminal (prompts shown) or piped in.
struct ConsoleRun {
    // Arguments without the program name, which go() puts in front according to side.
    std::vector<std::string> args;
    // Text served as standard input; it answers the login prompts as well, unless terminal names a
    // terminal for them.
    std::string keyboard;
    // Chooses both the program name in argv and the side handed to isqlRun.
    ISQLSide side = ISQLSide::Client;
    // Path of the terminal for login prompts; null leaves the prompts to the keyboard text.
    const char* terminal = nullptr;
    // An int, not a bool, because it goes into ISQLStreams as it stands.
    int keyboardIsTerminal = 1;
    int outIsTerminal = 1; // whether standard output is a terminal, where the banner shows
    // Stays at -1 until go() has run.
    int code = -1;
    std::string out;
    std::string err;
    // The argv strings as they read after the run, so that changes isqlRun makes to the arguments
    // in place can be seen.
    std::vector<std::string> argvAfter;

    // Builds a main-style argv, runs the console over in-memory streams, then records the exit
    // code, both streams and the arguments as left behind.
    void go(FakeLink& link) {
        // storage owns the strings that argv points into, so it must stay alive until argvAfter
        // has been read at the end of go().
        std::vector<std::string> storage = args;
        // The name matters: usage and --version output begin with it.
        storage.insert(storage.begin(), side == ISQLSide::Client ? "zarnisqlc" : "zarnisqls");
        // argv holds pointers into storage, ending with a null pointer as main's argv does; argc
        // therefore counts the program name and not the null pointer.
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        MemIn in(keyboard);
        MemOut o, e;
        // A UTF-8 converter for the terminal, so reply text reaches the output unchanged and tests
        // can compare raw bytes.
        const ISQLTextConverter conv("UTF-8");
        // isqlRun returns the exit code checked against the kIsqlExit constants and the numbers
        // given in the usage text.
        code = isqlRun(
            static_cast<int>(storage.size()), argv.data(), side, link,
            ISQLStreams{in.file(), o.file(), e.file(), terminal, keyboardIsTerminal, outIsTerminal}, conv);
        // The captured text is read only after isqlRun has returned, so it holds everything
        // written during the run.
        out = o.text();
        err = e.text();
        // Reads through argv and not through storage, so an argument overwritten in place, such as
        // the password, shows up as changed.
        for (size_t i = 0; i < storage.size(); ++i)
            argvAfter.emplace_back(argv[i]);
    }
};

// Shortcut for the common run: no terminal for prompts and output counted as a terminal, so the
// banner shows unless an option drops it.
ConsoleRun run(FakeLink& link, std::vector<std::string> args, const std::string& keyboard = "",
               ISQLSide side = ISQLSide::Client, int keyboardIsTerminal = 1) {
    ConsoleRun r;
    r.keyboardIsTerminal = keyboardIsTerminal;
    r.args = std::move(args);
    r.keyboard = keyboard;
    r.side = side;
    r.go(link);
    return r;
}

// A link whose server always reports UTF-8 as its encoding and runs every statement successfully,
// except those whose text contains "bad"; calls with other function names get a default reply.
FakeLink succeeding() {
    FakeLink link;
    link.responder = [](const ISQLCall& c) {
        FakeReply r;
        if (c.function == "sqlgetencoding") {
            r.data = "UTF-8";
        } else if (c.function == "execsql") {
            // The substring is matched anywhere in the text, so test statements must avoid "bad"
            // unless they are meant to fail; a zero result and status together with a fault
            // document make the console count the statement as failed.
            if (c.text.find("bad") != std::string::npos) {
                r.result = r.status = 0;
                r.data = faultReply(0, "Syntax error.");
            } else {
                // The success reply echoes the statement, which is why the scripts tests expect
                // "message: COMMIT" in the output.
                r.data = successReply(c.text);
            }
        }
        return r;
    };
    return link;
}

// Keeps only the texts of the statements the link received, dropping the block numbers that
// NextAndPrevPageTheLastStatement checks separately.
std::vector<std::string> sentTexts(const FakeLink& link) {
    std::vector<std::string> out;
    for (const auto& s : link.statements())
        out.push_back(s.first);
    return out;
}

// ---- Statement reader ------------------------------------------------------------------------------------

TEST(StatementReader, JoinsLinesIntoStatements) {
    // Each case gives a name for the trace, raw input as typed, and the statement texts the reader
    // must return for it, in order.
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
        {"comment after the semicolon", "SELECT 1; -- note; more\nSELECT 2;--\n", {"SELECT 1", "SELECT 2"}},
        {"semicolon ending a comment",
         "SELECT 1 -- all of them;\nSELECT 2;\n",
         {"SELECT 1 -- all of them", "SELECT 2"}},
        {"semicolon and comment marks in quotes",
         "SELECT ';', \"a;\", `b;`, '-- c;' FROM t;\n",
         {"SELECT ';', \"a;\", `b;`, '-- c;' FROM t"}},
        {"comment mark in a quoted name", "SELECT \"a--b\" FROM t;\n", {"SELECT \"a--b\" FROM t"}},
        {"semicolon at a line end in a literal",
         "INSERT INTO t VALUES ('one;\ntwo');\n",
         {"INSERT INTO t VALUES ('one;\ntwo')"}},
        {"literal over lines keeps its blanks",
         "INSERT INTO t VALUES ('a  \n   b \t\n\n  \n  c')  ;  \n",
         {"INSERT INTO t VALUES ('a  \n   b \t\n\n  \n  c')  "}},
        {"literal over CR LF lines", "SELECT 'a \r\n b';\r\n", {"SELECT 'a \n b'"}},
        {"GO in a literal", "SELECT 'a\nGO\nb'\nGO\n", {"SELECT 'a\nGO\nb'\n"}},
        {"doubled quotes and backslashes",
         "SELECT 'it''s;\nx', 'a\\';b';\n",
         {"SELECT 'it''s;\nx', 'a\\';b'"}},
        {"backslash at a line end", "SELECT 'a\\\nb';\n", {"SELECT 'a\\\nb'"}},
        // A backslash before a quote escapes it only where a later quote of the statement closes the
        // string: the engine reads 'C:\' as C:\ when none does.
        {"backslash before the closing quote",
         "INSERT INTO t VALUES ('1', 'C:\\');\nSELECT 'C:\\';\nSELECT 2;\n",
         {"INSERT INTO t VALUES ('1', 'C:\\')", "SELECT 'C:\\'", "SELECT 2"}},
        {"escaped quote", "SELECT 'it\\'s', 'a''b';\nSELECT 2;\n", {"SELECT 'it\\'s', 'a''b'", "SELECT 2"}},
        {"quote in a comment after a backslash and a quote",
         "SELECT 'C:\\'; -- it's here\nSELECT 2;\n",
         {"SELECT 'C:\\'", "SELECT 2"}},
        {"semicolon ending the line after a literal's quote",
         "SELECT 'a; --x' ;\nSELECT 2;\n",
         {"SELECT 'a; --x' ", "SELECT 2"}},
        {"GO after a statement ended by its semicolon",
         "SELECT 1;\nGO\nSELECT 2;\n-- done\ngo\n",
         {"SELECT 1", "SELECT 2"}},
        {"GO over CR LF lines", "SELECT 1\r\nGO\r\nSELECT 2;\r\nGO\r\n", {"SELECT 1\n", "SELECT 2"}},
        {"byte-order mark", "\xEF\xBB\xBFSELECT 1;\n", {"SELECT 1"}},
        {"byte-order mark only at the start",
         "SELECT 1;\n\xEF\xBB\xBFSELECT 2;\n",
         {"SELECT 1", "\xEF\xBB\xBFSELECT 2"}},
    };
    // Each case gets a fresh link, streams and session, so no text left over from one case can run
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        MemIn in(c.input);
        MemOut out, err;
        const ISQLTextConverter conv("UTF-8");
        // A session built directly, with only readStatement used; the streams carry no terminal,
        // so reading shows no prompts.
        isql session(link, "u", "p", true, "h", ISQLStreams{in.file(), out.file(), err.file()}, conv);
        std::vector<std::string> got;
        std::string statement;
        // readStatement returns false once the input gives no further statement; every text it
        // returned before that is collected.
        while (session.readStatement(statement))
            got.push_back(statement);
        EXPECT_EQ(got, c.statements);
        // Reading alone writes nothing to the output in these sessions, so no prompt or echo
        // shows.
        EXPECT_EQ(out.text(), "");
    }
}

// The reader's reference: the statements of a text when the engine's reading of each statement's text is
// made again from its start for every ';' and every GO line (statements as sent, blanks left in).
std::vector<std::string> referenceStatements(const std::string& input) {
    // The same six bytes that isspace accepts in the C locale.
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    // Takes the text as inside a quote when forEachTopLevelByte reports any quote byte in it: a
    // quote seen at top level is one whose string has not been closed.
    auto quoteOpen = [](std::string_view t) {
        bool open = false;
        forEachTopLevelByte(t, [&](size_t i) { open = open || t[i] == '\'' || t[i] == '"' || t[i] == '`'; });
        return open;
    };
    // text gathers the current statement's lines, each ending in a line feed; hasText records
    // whether any of those lines carried more than blanks, a comment or GO.
    std::vector<std::string> out;
    std::string text;
    bool hasText = false;
    size_t pos = 0;
    while (pos < input.size()) {
        // The last line may lack a line feed; it then runs to the end of the input, and pos moves
        // past the end, which ends the loop.
        size_t lineFeed = input.find('\n', pos);
        if (lineFeed == std::string::npos) lineFeed = input.size();
        std::string line = input.substr(pos, lineFeed - pos);
        pos = lineFeed + 1;
        // One carriage return before the line feed is dropped, so CR LF input gives the same
        // statements as LF input; "A\r\nB;\r\n" yields "A\nB".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // begin is where this line starts in text; a GO line cuts the statement just before it,
        // and a semicolon cuts at begin plus its column.
        const size_t begin = text.size();
        text += line + "\n";
        // first and last bound the line's non-blank part and serve both the GO test and the
        // semicolon scan; on an all-blank line first reaches the line's end.
        size_t first = 0, last = line.size();
        while (first < last && blank(line[first]))
            ++first;
        while (last > first && blank(line[last - 1]))
            --last;
        // GO counts only as the line's sole word, in any case, and only when the text before the
        // line is not inside a quote; in "SELECT 'a\nGO\nb'\nGO\n" the first GO is part of the
        // literal and only the second one ends the statement.
        const bool go = last - first == 2 && strncasecmp(line.c_str() + first, "GO", 2) == 0 &&
                        !quoteOpen(std::string_view(text).substr(0, begin));
        // A line that is blank, a GO line, or starts with "--" adds no text, so a GO after such
        // lines alone sends nothing.
        if (!go && first < line.size() && line.compare(first, 2, "--") != 0) hasText = true;
        bool ended = false;
        // Tries each semicolon of the trimmed line in turn until one ends the statement.
        for (size_t j = first; j < last && !ended; ++j) {
            if (line[j] != ';') continue;
            size_t next = j + 1;
            // A semicolon ends the statement only when the rest of its line is blank or a "--"
            // comment; in "a;b" the first semicolon is followed by b and is skipped.
            while (next < last && blank(line[next]))
                ++next;
            if (next < last && line.compare(next, 2, "--") != 0) continue;
            // The engine's reading is made again over the whole statement text up to and including
            // this semicolon, not carried over from earlier lines.
            const std::string_view upTo = std::string_view(text).substr(0, begin + j + 1);
            const std::vector<SqlTextSpan> spans = sqlTextSpans(upTo);
            // The semicolon lies inside a comment when the last span sqlTextSpans returns is a
            // comment that reaches the end of upTo.
            const bool inComment = !spans.empty() && spans.back().comment && spans.back().end == upTo.size();
            // A semicolon inside an open quote never ends the statement; one inside a comment ends
            // it only when it is the line's last non-blank byte, as in "SELECT 1 -- all of them;".
            if (quoteOpen(upTo) || (inComment && j + 1 != last)) continue;
            // The statement keeps everything before the semicolon, trailing blanks included;
            // withoutBlanks evens out blank handling before the comparison.
            out.push_back(text.substr(0, begin + j));
            ended = true;
        }
        // A GO line sends the text gathered before it, and sends nothing when no line had text, as
        // with a GO after a statement already ended by its semicolon.
        if (!ended && go && hasText) out.push_back(text.substr(0, begin));
        // Both kinds of ending start a new statement; a GO line read inside a quote never gets
        // here, because go is false for it.
        if (ended || go) {
            text.clear();
            hasText = false;
        }
    }
    // Text left open after the last semicolon or GO line is no statement in this reference, and
    // the readers in these sessions must agree with that.
    return out;
}

// Removes spaces, tabs and carriage returns but keeps line feeds: the reader trims blanks at line
// edges while the reference keeps them, yet where each statement splits still has to match.
std::string withoutBlanks(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
    return text;
}

// However the reader saves work on long statements, it ends each statement where the engine's reading of
// the statement's whole text says: random texts of quotes, backslashes, semicolons, comment marks, GO lines
// and line ends, read by both.
TEST(StatementReader, EndsStatementsAsTheEnginesReadingOfTheWholeTextSays) {
    // A fixed seed makes every round repeatable; a failing input is printed by the SCOPED_TRACE
    // below.
    std::mt19937 random(20261216);
    // Three quote kinds, a backslash, a semicolon, a dash (two of which make a comment mark), two
    // spaces to weight blanks, two letters and a carriage return.
    const std::string alphabet = "'\"`\\;-  ab\r";
    for (int round = 0; round < 4000; ++round) {
        std::string input;
        // Each round builds one to twelve lines.
        const int lines = 1 + static_cast<int>(random() % 12);
        for (int l = 0; l < lines; ++l) {
            // About one line in eight is a GO line, either bare or in lower case with blanks
            // around it.
            if (random() % 8 == 0) {
                input += random() % 2 ? "GO\n" : " go \n";
                continue;
            }
            // Other lines run from zero to thirteen random bytes, so empty lines turn up too.
            const int length = static_cast<int>(random() % 14);
            for (int i = 0; i < length; ++i)
                input += alphabet[random() % alphabet.size()];
            input += '\n';
        }
        SCOPED_TRACE(::testing::Message() << "input: " << ::testing::PrintToString(input));
        FakeLink link;
        MemIn in(input);
        MemOut out, err;
        const ISQLTextConverter conv("UTF-8");
        isql session(link, "u", "p", true, "h", ISQLStreams{in.file(), out.file(), err.file()}, conv);
        std::vector<std::string> got, expected;
        std::string statement;
        while (session.readStatement(statement))
            got.push_back(withoutBlanks(statement));
        for (const std::string& s : referenceStatements(input))
            expected.push_back(withoutBlanks(s));
        // ASSERT rather than EXPECT, so the test stops at the first input on which the two
        // readings differ.
        ASSERT_EQ(got, expected);
    }
}

// The prompt number counts lines within the current statement and goes back to 01 once a statement
// has been sent.
TEST(StatementReader, PromptsCountTheLinesOfEachStatement) {
    FakeLink link = succeeding();
    const ConsoleRun r =
        run(link, {"-h", "h", "-u", "u", "-p", "p", "-nologo"}, "SELECT\na\nFROM t;\nCOMMIT;\n");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"SELECT\na\nFROM t", "COMMIT"}));
    // rfind with position 0 tests that the output starts with the three prompts shown for the
    // three lines of the first statement.
    EXPECT_EQ(r.out.rfind("isql[01]> isql[02]> isql[03]> ", 0), 0u);
    EXPECT_NE(r.out.find("Ok - at end.\nisql[01]> "), std::string::npos);
}

// The main input ending inside a statement: a script's last statement runs without its terminator, a
// statement half-typed at the keyboard is abandoned.
TEST(StatementReader, UnterminatedStatementAtTheEnd) {
    // At the keyboard the DELETE lacks its terminator when the input ends, so only COMMIT reaches
    // the link.
    FakeLink keyboard = succeeding();
    run(keyboard, {"-h", "h", "-u", "u", "-p", "p", "-q"}, "COMMIT;\nDELETE FROM t\n");
    EXPECT_EQ(sentTexts(keyboard), (std::vector<std::string>{"COMMIT"}));

    FakeLink script = succeeding();
    // The same text as a script file given with -i: here its unterminated last statement is sent
    // as well.
    TempFile file("COMMIT;\nDELETE FROM t\n");
    run(script, {"-u", "u", "-p", "p", "-q", "-i", file.path()});
    EXPECT_EQ(sentTexts(script), (std::vector<std::string>{"COMMIT", "DELETE FROM t"}));

    // Blank lines and comments after a script's last statement are no statement.
    FakeLink commented = succeeding();
    // Comment lines and blank lines follow the last statement; they must neither be sent nor
    // produce an error.
    TempFile ending("COMMIT;\n-- the end\n\n  -- really\n");
    const ConsoleRun r = run(commented, {"-h", "h", "-u", "u", "-p", "p", "-q", "-i", ending.path()});
    EXPECT_EQ(sentTexts(commented), (std::vector<std::string>{"COMMIT"}));
    EXPECT_EQ(r.err, "");
}

// ---- Options, usage, banner ------------------------------------------------------------------------------

TEST(ConsoleOptions, UsageAndUnknownOptions) {
    // Each case runs with empty keyboard text and must end before any session starts.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        ISQLSide side;
        int code;
        std::string out;
    };
    // "--HELP" shows that the long option matches regardless of case; the later -nologo still
    // removes the banner, so all options are read before usage is printed; an unknown option or a
    // bare word ends with exit 1.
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
        // starts stays at zero: usage and option errors end the run before the link is started.
        EXPECT_EQ(link.starts, 0);
    }
}

TEST(ConsoleOptions, BannerWelcomeAndOptionCase) {
    FakeLink link = succeeding();
    // Upper-case option letters give the same host, user and password as lower-case ones.
    const ConsoleRun r = run(link, {"-H", "db1", "-U", "scott", "-P", "tiger"}, "bye;\n");
    EXPECT_EQ(r.code, 0);
    // The whole output is banner, greeting and the one prompt before "bye;", which ends the run
    // without sending anything.
    EXPECT_EQ(r.out, kClientBanner + kWelcome + "isql[01]> ");
    EXPECT_EQ(link.host, "db1");
    EXPECT_EQ(link.user, "scott");
    EXPECT_EQ(link.password, "tiger");
    // The session is stopped exactly once when BYE ends the run.
    EXPECT_EQ(link.stops, 1);
    // The engine's encoding is asked for once, before the first statement.
    ASSERT_EQ(link.calls.size(), 1u);
    EXPECT_EQ(link.calls[0].function, "sqlgetencoding");
}

// The banner is for a user at a terminal: a quiet run, or output into a file or a pipe, holds the results
// alone.
TEST(ConsoleOptions, BannerOnlyOnATerminal) {
    // Each case adds its options to host, user and password and runs a single COMMIT.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int outIsTerminal;
        bool banner;
    };
    // "-i" without a name reads the script from the keyboard text; the banner shows only on a
    // terminal output without -q or -nologo.
    const Case cases[] = {
        {"terminal", {}, 1, true},
        {"terminal, quiet", {"-q"}, 1, false},
        {"terminal, -nologo", {"-nologo"}, 1, false},
        {"file", {}, 0, false},
        {"file, quiet script", {"-q", "-i"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link = succeeding();
        ConsoleRun r;
        r.args = {"-h", "h", "-u", "u", "-p", "p"};
        r.args.insert(r.args.end(), c.args.begin(), c.args.end());
        r.keyboard = "COMMIT;\n";
        r.outIsTerminal = c.outIsTerminal;
        r.go(link);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.find("Interactive SQL") != std::string::npos, c.banner) << r.out;
        // The greeting is expected only for the plain terminal case, the one with no extra
        // options.
        EXPECT_EQ(r.out.find("Welcome") != std::string::npos, c.banner && c.args.empty()) << r.out;
    }
}

// --version prints the program name, a space and something starting with a digit, ends with a line
// feed, and starts no session on either side.
TEST(ConsoleOptions, VersionIsPrintedAndEndsTheRun) {
    for (const ISQLSide side : {ISQLSide::Client, ISQLSide::Server}) {
        FakeLink link;
        const ConsoleRun r = run(link, {"--version"}, "", side);
        EXPECT_EQ(r.code, 0);
        const std::string name = side == ISQLSide::Client ? "zarnisqlc " : "zarnisqls ";
        EXPECT_EQ(r.out.rfind(name, 0), 0u) << r.out;
        // The size check makes sure a character follows the name before it is read as a digit.
        EXPECT_TRUE(r.out.size() > name.size() + 1 &&
                    std::isdigit(static_cast<unsigned char>(r.out[name.size()])))
            << r.out;
        EXPECT_EQ(r.out.back(), '\n');
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(link.starts, 0);
    }
}

TEST(ConsoleOptions, QuietAndNologoDropTheWelcome) {
    // With empty keyboard text the run ends at once, so only the greeting's absence is checked.
    for (const char* option : {"-q", "-nologo"}) {
        SCOPED_TRACE(option);
        FakeLink link = succeeding();
        const ConsoleRun r = run(link, {"-h", "h", "-u", "u", "-p", "p", option}, "");
        EXPECT_EQ(r.out.find("Welcome"), std::string::npos);
    }
}

// The password reaches the link first, and only then is its argument overwritten in argv.
TEST(ConsoleOptions, PasswordIsWipedFromTheArguments) {
    FakeLink link = succeeding();
    const ConsoleRun r = run(link, {"-h", "h", "-u", "scott", "-p", "s3cret!", "-q"}, "");
    EXPECT_EQ(link.password, "s3cret!");
    // argvAfter holds the program name and seven arguments: index 4 is the user name, 5 is -p and
    // 6 is the password's place.
    ASSERT_EQ(r.argvAfter.size(), 8u);
    EXPECT_EQ(r.argvAfter[5], "-p");
    EXPECT_EQ(r.argvAfter[6], ""); // every byte of it overwritten
    // The user name stays as given; only the password is wiped.
    EXPECT_EQ(r.argvAfter[4], "scott");
}

TEST(ConsoleOptions, ServerConsoleIgnoresTheHost) {
    FakeLink link = succeeding();
    // On the server side -h earns a warning on standard output, which -q suppresses.
    ConsoleRun r = run(link, {"-nologo", "-h", "far", "-u", "u", "-p", "p"}, "", ISQLSide::Server);
    EXPECT_EQ(r.out, "Hostname argument ignored - only usable with client-side version.\nisql[01]> ");
    FakeLink quiet = succeeding();
    r = run(quiet, {"-nologo", "-h", "far", "-u", "u", "-p", "p", "-q"}, "", ISQLSide::Server);
    EXPECT_EQ(r.out, "");
    // No host prompt on the server side: the user name comes first.
    FakeLink prompted = succeeding();
    // The server side asks first for the user name and uses localhost as the host; the prompts
    // appear on standard error, the typed name is echoed but the password is not.
    r = run(prompted, {"-nologo"}, "scott\ntiger\n", ISQLSide::Server);
    EXPECT_EQ(r.err.rfind("Username> scott\nPassword> \n", 0), 0u);
    EXPECT_EQ(prompted.host, "localhost");
}

// ---- Prompts ---------------------------------------------------------------------------------------------

TEST(ConsolePrompts, AskForWhatIsMissing) {
    // name is for the trace; code is the exit code; host, user and password are checked only for
    // runs that log in.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string keyboard;
        int code;
        std::string host, user, password;
        std::string shown; // the start of standard error, where the login prompts show
    };
    // An empty line takes the default host; a required field asks again after an empty answer;
    // 0x7F and 0x08 erase a character (the name shows the erasure as "\b \b"); a cancelled host
    // prompt takes the default and the keys go on; a cancelled user or password prompt ends with
    // usage and exit 1; an input that ends says which option to give instead.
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
        // The end of the input is no cancel by a user: the console says what it was asking for.
        {"input ends",
         {"-nologo", "-h", "h", "-u", "u"},
         "",
         1,
         "",
         "",
         "",
         "Password> \nThe input ended while the password was asked for. Give it with -p.\n"},
        {"input ends at the user name",
         {"-nologo", "-h", "h"},
         "sc",
         1,
         "",
         "",
         "",
         "Username> sc\nThe input ended while the user name was asked for. Give it with -u.\n"},
    };
    // Every run uses the succeeding link, so a login that is reached always succeeds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link = succeeding();
        const ConsoleRun r = run(link, c.args, c.keyboard);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err.substr(0, c.shown.size()), c.shown);
        // Login prompts never appear on standard output, so redirected results hold none of them.
        EXPECT_EQ(r.out.find("name>"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Password>"), std::string::npos) << r.out;
        if (c.code == 0) {
            EXPECT_EQ(link.host, c.host);
            EXPECT_EQ(link.user, c.user);
            EXPECT_EQ(link.password, c.password);
        } else {
            // A run that fails at a prompt never starts the link.
            EXPECT_EQ(link.starts, 0);
        }
    }
}

// A pseudo-terminal standing in for the user's terminal while the statements come from elsewhere.
class Keyboard {
public:
    // When openpty fails both descriptors stay at -1 and ok() reports it; the test asserts on ok()
    // before using the keyboard.
    Keyboard() {
        if (openpty(&m_master, &m_slave, m_name, nullptr, nullptr) != 0) m_master = m_slave = -1;
    }
    // Closes only the descriptors that were opened.
    ~Keyboard() {
        if (m_master >= 0) close(m_master);
        if (m_slave >= 0) close(m_slave);
    }
    // Copies are deleted because the object owns two descriptors that its destructor closes.
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    bool ok() const { return m_master >= 0; }
    const char* name() const { return m_name; }
    // Keys typed ahead of the prompts.
    void type(const std::string& keys) {
        // Bytes written to the master side arrive as input on the terminal named by name(), so
        // they wait there until the console opens it and prompts.
        ASSERT_EQ(write(m_master, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // What the terminal has shown so far.
    std::string screen() {
        // Drains whatever the console has written to the terminal so far.
        std::string shown;
        char buf[512];
        for (;;) {
            // A zero timeout makes poll return at once, so reading stops as soon as nothing is
            // waiting instead of blocking.
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) break;
            const ssize_t n = read(m_master, buf, sizeof buf);
            if (n <= 0) break;
            shown.append(buf, static_cast<size_t>(n));
        }
        return shown;
    }

private:
    // Both descriptors start at -1 so that the destructor and ok() behave correctly even if
    // openpty fails.
    int m_master = -1;
    int m_slave = -1;
    // openpty writes the slave's path here; the console opens the terminal by this name.
    char m_name[128] = "";
};

// Statements that come from standard input never answer a prompt: the prompts ask on the terminal.
TEST(ConsolePrompts, PipedStatementsLeaveThePromptsToTheTerminal) {
    // typed is what goes to the terminal ahead of the prompts, ending each answer in a carriage
    // return as a key press would; user is the name the link must receive.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string typed;
        std::string user;
    };
    // With or without -i, keyboard text that is not a terminal only carries statements, while the
    // missing user name and the password are read from the terminal.
    const Case cases[] = {
        {"batch from standard input", {"-u", "u", "-i"}, "tiger\r", "u"},
        {"statements without -i", {"-u", "u"}, "tiger\r", "u"},
        {"user name too", {"-i", "-q"}, "scott\rtiger\r", "scott"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keyboard keyboard;
        ASSERT_TRUE(keyboard.ok());
        keyboard.type(c.typed);
        FakeLink link = succeeding();
        ConsoleRun r;
        r.args = {"-nologo", "-h", "h"};
        r.args.insert(r.args.end(), c.args.begin(), c.args.end());
        r.keyboard = "COMMIT;\nROLLBACK;\n";
        // The terminal's name is passed to the console, while the keyboard text is marked as
        // piped.
        r.terminal = keyboard.name();
        r.keyboardIsTerminal = 0;
        r.go(link);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(link.user, c.user);
        EXPECT_EQ(link.password, "tiger");
        EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT", "ROLLBACK"}));
        EXPECT_EQ(r.out.find("Password>"), std::string::npos) << r.out;
        // No statement prompts appear, because the statements are not typed at a terminal.
        EXPECT_EQ(r.out.find("isql["), std::string::npos) << r.out;
        const std::string screen = keyboard.screen();
        EXPECT_NE(screen.find("Password> "), std::string::npos) << screen;
        // Nothing after the password prompt on the terminal shows the password, so it is not
        // echoed.
        EXPECT_EQ(screen.find("tiger", screen.find("Password> ")), std::string::npos) << screen;
    }
}

// Input that is no terminal (a pipe, a file) has no user to prompt: standard output holds the results
// alone, and nothing of a prompt shows anywhere, also when the input answers the login prompts.
TEST(ConsolePrompts, PipedInputIsNeverPrompted) {
    // user and password are what the link must receive; keyboard holds the login answers ahead of
    // the statements.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string keyboard;
        std::string user, password;
    };
    // Without a terminal the keyboard text answers the login prompts itself, in order: the
    // password, or the user name then the password.
    const Case cases[] = {
        {"statements without -i", {"-u", "u", "-p", "p"}, "SELECT\n1;\nCOMMIT;\n", "u", "p"},
        {"password and a script from standard input",
         {"-h", "h", "-u", "u", "-i"},
         "tiger\nCOMMIT;\n",
         "u",
         "tiger"},
        // Nobody sees a host prompt: the host is the default one, and the keys answer the others.
        {"everything piped, quiet", {"-q", "-i"}, "scott\ntiger\nCOMMIT;\n", "scott", "tiger"},
        {"everything piped", {"-i"}, "scott\ntiger\nCOMMIT;\n", "scott", "tiger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link = succeeding();
        std::vector<std::string> args = {"-nologo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ConsoleRun r = run(link, args, c.keyboard, ISQLSide::Client, 0);
        EXPECT_EQ(r.code, 0);
        // A run without -h must use the default host, because nobody is asked for one.
        if (std::find(args.begin(), args.end(), "-h") == args.end()) {
            EXPECT_EQ(link.host, "localhost");
        }
        EXPECT_EQ(link.user, c.user);
        EXPECT_EQ(link.password, c.password);
        EXPECT_EQ(sentTexts(link).back(), "COMMIT");
        // None of the prompt texts appear on either stream.
        for (const char* prompt : {"isql[", "Hostname", "Username", "Password"}) {
            EXPECT_EQ(r.out.find(prompt), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find(prompt), std::string::npos) << r.err;
        }
        // Quiet runs leave standard output empty; otherwise -nologo leaves the first result's dash
        // line as the first thing in the output.
        if (std::find(args.begin(), args.end(), "-q") != args.end())
            EXPECT_EQ(r.out, "");
        else
            EXPECT_EQ(r.out.rfind(dashLine(), 0), 0u) << r.out; // the first result comes first
    }
}

// The terminal path cannot be opened and the keyboard is piped, so nothing can be asked for.
TEST(ConsolePrompts, NoTerminalToAskOn) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
        std::string host;
    };
    // A missing user name or password ends the run with the usage exit code and an exact message
    // naming the option to give; a missing host falls back to localhost without a word.
    const Case cases[] = {
        {"password",
         {"-h", "h", "-u", "u", "-i"},
         "Cannot ask for the password: the statements come from standard input and there is no terminal to "
         "ask "
         "on. Give it with -p.\n",
         ""},
        {"user name",
         {"-h", "h", "-p", "p"},
         "Cannot ask for the user name: the statements come from standard input and there is no terminal to "
         "ask on. Give it with -u.\n",
         ""},
        // The host has a default, which it takes as a cancelled prompt does.
        {"host", {"-u", "u", "-p", "p", "-q"}, "", "localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link = succeeding();
        ConsoleRun r;
        r.args = {"-nologo"};
        r.args.insert(r.args.end(), c.args.begin(), c.args.end());
        r.keyboard = "COMMIT;\n";
        r.terminal = "/nonexistent/tty";
        r.keyboardIsTerminal = 0;
        r.go(link);
        EXPECT_EQ(r.err, c.err);
        if (c.host.empty()) {
            // Ends before login: the link is never started.
            EXPECT_EQ(r.code, kIsqlExitUsage);
            EXPECT_EQ(link.starts, 0);
        } else {
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(link.host, c.host);
            EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT"}));
        }
    }
}

// A script named with -i leaves standard input to the prompts: a password may be piped in.
TEST(ConsolePrompts, ScriptFileLeavesStandardInputToThePrompts) {
    // The script comes from a file, so the piped keyboard text answers the password prompt
    // although no terminal can be opened.
    FakeLink link = succeeding();
    TempFile script("COMMIT;\n");
    ConsoleRun r;
    r.args = {"-nologo", "-q", "-h", "h", "-u", "u", "-i", script.path()};
    r.keyboard = "tiger\n";
    r.terminal = "/nonexistent/tty";
    r.keyboardIsTerminal = 0;
    r.go(link);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(link.password, "tiger");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT"}));

    // Without -h the host is the default one: the piped password answers the password prompt.
    FakeLink noHost = succeeding();
    // With no -nologo and standard output not a terminal, no banner shows; the quiet run leaves
    // both streams empty.
    ConsoleRun d;
    d.args = {"-q", "-u", "u", "-i", script.path()};
    d.keyboard = "secret\n";
    d.terminal = "/nonexistent/tty";
    d.keyboardIsTerminal = 0;
    d.outIsTerminal = 0;
    d.go(noHost);
    EXPECT_EQ(d.code, 0) << d.err;
    EXPECT_EQ(noHost.host, "localhost");
    EXPECT_EQ(noHost.password, "secret");
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, "");
}

// Of the 300 bytes typed for the user name, the link receives only the first 255.
TEST(ConsolePrompts, FieldHoldsAtMost255Characters) {
    FakeLink link = succeeding();
    run(link, {"-nologo", "-q", "-h", "h", "-p", "p"}, std::string(300, 'u') + "\n");
    EXPECT_EQ(link.user, std::string(255, 'u'));
}

// ---- Login failures and lost connections -----------------------------------------------------------------

TEST(ConsoleLogin, FailedLoginEndsWithExitFour) {
    // startResult, loginLines and loadResult shape what the link reports at login; err is the
    // exact error output the console must show.
    struct Case {
        const char* name;
        ISQLSide side;
        int32_t startResult;
        std::vector<std::string> loginLines;
        int32_t loadResult;
        std::string err;
    };
    // A negative start result shows the link's lines; "engine missing" has a start result of 1
    // with a load result of 0 and gets a message naming host h.
    const Case cases[] = {
        {"connection refused",
         ISQLSide::Client,
         -2,
         {"Error #-2: Communication Error\n", "Error #-2: Connection refused\n"},
         1,
         "Error #-2: Communication Error\nError #-2: Connection refused\n"},
        {"wrong password", ISQLSide::Server, 502, {"Error #502: wrong\n"}, 1, "Error #502: wrong\n"},
        {"engine missing",
         ISQLSide::Client,
         1,
         {},
         0,
         "The ZARNsql Engine does not seem to be present on h.\nmessage 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each failure is tried at the keyboard and in a batch run, and both must end with the
        // no-session code.
        for (const bool batch : {false, true}) {
            FakeLink link;
            link.startResult = c.startResult;
            link.loginLines = c.loginLines;
            link.loadResult = c.loadResult;
            std::vector<std::string> args = {"-nologo", "-u", "u", "-p", "p"};
            // Only the client console is given -h; the server side would warn about it.
            if (c.side == ISQLSide::Client) args.insert(args.end(), {"-h", "h"});
            if (batch) args.push_back("-i");
            const ConsoleRun r = run(link, args, "SELECT 1;\n", c.side);
            EXPECT_EQ(r.code, kIsqlExitNoSession);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
            // No statement reaches the link when login fails.
            EXPECT_TRUE(link.statements().empty());
        }
    }
}

// A lost connection ends the console with its own exit code, in a batch at once, at the keyboard when the
// user leaves.
TEST(ConsoleLogin, LostConnectionEndsWithExitFive) {
    // The script contains a blank line and a SELECT split over two lines, so its second statement
    // reads "SELECT\n1".
    TempFile script("COMMIT;\n\n  SELECT\n 1;\nROLLBACK;\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string keyboard;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"batch script", {"-q", "-i", script.path()}, "", {"COMMIT", "SELECT\n1"}},
        {"keyboard", {}, "COMMIT;\nSELECT\n1;\nROLLBACK;\nbye;\n", {"COMMIT", "SELECT\n1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link = succeeding();
        // failureLines is what the link reports once a call has failed; the console shows it on
        // the error stream before its own message.
        link.failureLines = {"Error #-2: Communication Error\n"};
        // The original responder is copied, and the new one hands it every call whose text lacks
        // SELECT, so COMMIT and the encoding query still succeed.
        const auto replies = link.responder;
        link.responder = [&replies](const ISQLCall& call) {
            // Every call whose text contains SELECT gets a reply whose first field is -2, the
            // failure under test.
            if (call.text.find("SELECT") != std::string::npos) return FakeReply{-2, 0, "", "", ""};
            return replies(call);
        };
        std::vector<std::string> args = {"-nologo", "-h", "h", "-u", "u", "-p", "p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ConsoleRun r = run(link, args, c.keyboard);
        // Both runs end with the lost-connection code, and ROLLBACK never reaches the link in
        // either of them.
        EXPECT_EQ(r.code, kIsqlExitLost);
        EXPECT_EQ(sentTexts(link), c.sent);
        EXPECT_NE(r.err.find("Error #-2: Communication Error\nThe connection to the server is lost"),
                  std::string::npos)
            << r.err;
    }
}

// ---- Commands --------------------------------------------------------------------------------------------

TEST(ConsoleCommands, CommandsAndStatements) {
    struct Case {
        const char* name;
        std::string keyboard;
        std::vector<std::string> sent;
        std::string shown; // a text the output must hold
    };
    // BYE and STOP, in any case, end the run before later statements are sent; NEXT and MORE with
    // no earlier statement, or PREV on block 1, only print a notice; "object" in lower case, and
    // OBJECT without a key, go to the server as SQL.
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
        // An empty shown text is always found, so those cases check only what was sent.
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    }
}

TEST(ConsoleCommands, NextAndPrevPageTheLastStatement) {
    FakeLink link;
    // Block 1 answers with result and status 3, which the console shows as more rows available;
    // block 2 and later answer with 1, the end.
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
    // Pairs of statement text and block number, in the order the link received them.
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
    // The first call is the encoding query; the second fetches the object, with the blanks around
    // the key dropped.
    ASSERT_EQ(link.calls.size(), 2u);
    EXPECT_EQ(link.calls[1].function, "sqlgetobject");
    EXPECT_EQ(link.calls[1].text, "FETCHKEY=5431-12-0-3\n");
}

// ---- Scripts ---------------------------------------------------------------------------------------------

TEST(ConsoleScripts, BatchScriptWithEcho) {
    FakeLink link = succeeding();
    // COMMIT ends on a line of its own holding only ";"; the SELECT's second line starts with
    // blanks.
    TempFile script("COMMIT\n;\n\nSELECT a,\n  b FROM t;\nROLLBACK;\n");
    const ConsoleRun r = run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p", "-e", "-i", script.path()});
    EXPECT_EQ(r.code, 0);
    // The second line's leading blanks are dropped from the text that is sent.
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT", "SELECT a,\nb FROM t", "ROLLBACK"}));
    // Echo numbers are the script's line numbers, counted across statements; no prompts in a script.
    EXPECT_NE(r.out.find("in[001]> COMMIT\n"), std::string::npos);
    EXPECT_NE(r.out.find("in[004]> SELECT a,\nin[005]> b FROM t\n"), std::string::npos);
    EXPECT_NE(r.out.find("in[006]> ROLLBACK\n"), std::string::npos);
    EXPECT_EQ(r.out.find("isql["), std::string::npos);
}

// A failing statement stops the batch, ROLLBACK is never sent, and the session is still stopped
// once.
TEST(ConsoleScripts, BatchEndsAtTheFirstFailure) {
    FakeLink link = succeeding();
    TempFile script("COMMIT;\nbad statement;\nROLLBACK;\n");
    const ConsoleRun r = run(link, {"-nologo", "-q", "-h", "h", "-u", "u", "-p", "p", "-i", script.path()});
    // The script stopped: the exit code says so, also when the failing statement is the script's last.
    EXPECT_EQ(r.code, kIsqlExitStatementFailed);
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT", "bad statement"}));
    EXPECT_EQ(link.stops, 1);
    // A failure in the last statement still gives the statement-failed code, not 0.
    FakeLink last = succeeding();
    TempFile ending("COMMIT;\nbad statement;\n");
    EXPECT_EQ(run(last, {"-nologo", "-q", "-h", "h", "-u", "u", "-p", "p", "-i", ending.path()}).code,
              kIsqlExitStatementFailed);
}

// A failing statement's error goes to the error stream, quiet or not, and a batch script names itself and
// the statement's first line; the output stream keeps only what it showed before.
TEST(ConsoleScripts, FailureIsReportedOnTheErrorStreamWithItsLine) {
    TempFile script("COMMIT;\n\n  -- the next one fails\n  bad\n  statement;\nROLLBACK;\n");
    const std::string fault = dashLine() +
                              "faultCode: 0\n"
                              "description: Syntax error.\n" +
                              dashLine();
    const std::string success = dashLine() + "message: COMMIT\n" + dashLine();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string keyboard;
        std::string out;
        std::string err;
        int code;
    };
    // A batch names the script file, or standard input, together with the line; the unquiet script
    // shows "Yes." and "Ok - at end." for COMMIT and then "No."; at the keyboard the fault carries
    // no place and the run ends with 0.
    const Case cases[] = {
        {"quiet script",
         {"-q", "-i", script.path()},
         "",
         "",
         "Error in " + script.path() + " at line 4:\n" + fault,
         kIsqlExitStatementFailed},
        {"script",
         {"-i", script.path()},
         "",
         success + "\nYes.\nOk - at end.\n\nNo.\n",
         "Error in " + script.path() + " at line 4:\n" + fault,
         kIsqlExitStatementFailed},
        {"quiet standard input",
         {"-q", "-i"},
         "COMMIT;\nbad\nstatement;\nROLLBACK;\n",
         "",
         "Error in standard input at line 2:\n" + fault,
         kIsqlExitStatementFailed},
        {"keyboard", {"-q"}, "bad;\nCOMMIT;\n", success, fault, kIsqlExitOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link = succeeding();
        std::vector<std::string> args = {"-nologo", "-h", "h", "-u", "u", "-p", "p"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ConsoleRun r = run(link, args, c.keyboard);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// A byte-order mark at the start of the file is skipped both with -i and with INPUT, so the first
// statement reads as plain COMMIT.
TEST(ConsoleScripts, ByteOrderMarkAtTheStartOfAScriptFile) {
    FakeLink link = succeeding();
    TempFile script("\xEF\xBB\xBF"
                    "COMMIT;\nROLLBACK;\n");
    const ConsoleRun r = run(link, {"-nologo", "-q", "-h", "h", "-u", "u", "-p", "p", "-i", script.path()});
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT", "ROLLBACK"}));
    FakeLink input = succeeding();
    run(input, {"-nologo", "-q", "-h", "h", "-u", "u", "-p", "p"}, "COMMIT;\nINPUT " + script.path() + ";\n");
    EXPECT_EQ(sentTexts(input), (std::vector<std::string>{"COMMIT", "COMMIT", "ROLLBACK"}));
}

// An -i directly followed by another option takes no file name, so the script is read from the
// keyboard text.
TEST(ConsoleScripts, BatchFromStandardInput) {
    // -i followed by an option reads the script from standard input.
    FakeLink link = succeeding();
    const ConsoleRun r =
        run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p", "-i", "-q"}, "COMMIT;\nROLLBACK;\n");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT", "ROLLBACK"}));
    EXPECT_EQ(r.out, "");
}

// The unreadable script ends the run with code 2 before the link is asked anything or started.
TEST(ConsoleScripts, UnreadableBatchScript) {
    FakeLink link = succeeding();
    const ConsoleRun r =
        run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p", "-i", "/nonexistent/script.sql"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Cannot read input file \"/nonexistent/script.sql\"\n");
    EXPECT_TRUE(link.calls.empty());
    EXPECT_EQ(link.starts, 0);
    // Said before anything is asked for: nothing of the keys is read, no prompt shows.
    FakeLink unasked = succeeding();
    // No -h and no -p, yet neither prompt is shown: the script is checked first.
    const ConsoleRun p = run(unasked, {"-nologo", "-u", "u", "-i", "/nonexistent/script.sql"}, "secret\n");
    EXPECT_EQ(p.code, 2);
    EXPECT_EQ(p.err, "Cannot read input file \"/nonexistent/script.sql\"\n");
    EXPECT_EQ(unasked.starts, 0);
    // mkdtemp fills in the X's of dir in place, and that name is then passed as the script.
    char dir[] = "/tmp/isqldirXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    FakeLink other = succeeding();
    const ConsoleRun d = run(other, {"-nologo", "-h", "h", "-u", "u", "-p", "p", "-i", dir});
    // The directory is removed before the checks, so it is gone even if an EXPECT fails.
    rmdir(dir);
    EXPECT_EQ(d.code, 2);
}

TEST(ConsoleScripts, InputRunsAScriptThenTheKeyboardTakesOver) {
    FakeLink link = succeeding();
    TempFile script("COMMIT;\nROLLBACK;\n");
    // The script's statements run first, then the keyboard's remaining line is read.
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
    // The script error message names the line and the file, and the keyboard prompt follows right
    // after it.
    EXPECT_NE(r.out.find("\nNo.\nScript error at line #4 of " + script.path() + "\nisql[01]> "),
              std::string::npos)
        << r.out;
    // A session at the keyboard ends with 0, whatever failed in it.
    EXPECT_EQ(r.code, kIsqlExitOk);
}

TEST(ConsoleScripts, UnreadableInputScriptLeavesTheKeyboard) {
    FakeLink link = succeeding();
    // An unreadable INPUT script leaves the keyboard in charge: its next line still runs.
    const ConsoleRun r =
        run(link, {"-nologo", "-h", "h", "-u", "u", "-p", "p"}, "INPUT /nonexistent.sql;\nCOMMIT;\n");
    EXPECT_EQ(r.err, "Cannot read input file \"/nonexistent.sql\"\n");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"COMMIT"}));
    // Exactly three prompts: one before INPUT, one before COMMIT and one after COMMIT's result,
    // with no output for the failed INPUT.
    EXPECT_EQ(r.out, "isql[01]> isql[01]> " + dashLine() + "message: COMMIT\n" + dashLine() +
                         "\nYes.\nOk - at end.\nisql[01]> ");
}

TEST(ConsoleScripts, StatementLeftOpenByAnInputScriptIsFinishedAtTheKeyboard) {
    FakeLink link = succeeding();
    TempFile script("SELECT a\nFROM t\n");
    // The script ends without a terminator, and the keyboard's next line finishes that same
    // statement.
    run(link, {"-nologo", "-q", "-h", "h", "-u", "u", "-p", "p"}, "INPUT " + script.path() + ";\nWHERE x;\n");
    EXPECT_EQ(sentTexts(link), (std::vector<std::string>{"SELECT a\nFROM t\nWHERE x"}));
}

} // namespace
