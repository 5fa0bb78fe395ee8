// The engine's replies byte for byte: a script of statements and export calls (reply_bytes.script) runs
// through the five exports of libzqlcore against the in-memory kernel with a frozen clock, and everything
// each call hands back (status, message, request text, reply document, live kernel handles) must equal the
// recorded transcript (reply_bytes.expected). The transcript is meant to be read: per call the call line,
// the record's fields, then the reply taken apart (reply_transcript.cpp): a result set's metadata, one line
// per column and one per row with its cells, a Success's text, a Fault's code, source, context and text, a
// property, an object, a row count. Those lines are kept only when they read back into the very reply, put
// together the way the engine writes it; any other reply is shown whole, as escaped bytes (a very long one
// by its length and hash). So the transcript fixes every byte of every reply, and a changed reply shows as
// a changed line. Refactorings of the engine keep this test green; a change that means to alter a reply
// records the new transcript with ZARN_REPLIES_RECORD=<path of reply_bytes.expected> and shows the
// difference in the diff of that file; ZARN_REPLIES_OUT=<file> writes every reply's raw bytes besides.
//
// Script lines (blank lines and lines starting with '#' are skipped; TEXT takes \n \r \t \\ \xHH):
//   sql TEXT              execsql with the statement
//   get TEXT              sqlgetobject with the argument lines (raw bytes when the block size is odd)
//   set ARGS | DATA       sqlsetobject with the argument lines and the value handed over in memory
//   desc TEXT             sqlgettabledesc with the argument lines
//   enc                   sqlgetencoding
//   @reset                a new home with the standard fixtures and an administrator's session
//   @fixture NAME         loads tests/fixtures/NAME
//   @fixture-text TEXT    loads the fixture text
//   @user NAME PASSWORD [admin]   adds a user
//   @login NAME PASSWORD  ends the session and starts one of the user
//   @rcs NAME VALUE|-     sets (or clears) a session setting
//   @block SIZE NUMBER    rows per block and block number of later calls
//   @paging SIZE          also runs each later SELECT with SIZE rows per block, block 2 (0: off)
//   @options MASK         option mask of later calls (36 by default)
//   @objectdir on|off     SQL_OBJECTDIR at the test's object directory, or unset
//   @file NAME TEXT       writes a file into the object directory
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filter_support.h"
#include "reply_home.h"
#include "reply_transcript.h"
#include "zfxruntime.h"

using namespace filtertest;
using replytranscript::Describe;
using replytranscript::Escape;

namespace {

// Script text: \n \r \t \\ and \xHH name bytes, any other backslash stands as it is.
std::string Unescape(const std::string& s) {
    return replytranscript::Unescape(s, true).value_or(s);
}

// The raw bytes, one line of the reply to a line of text (after a visible \n), each byte named.
std::string Show(const std::string& bytes) {
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) return out + Escape(bytes.substr(at));
        out += Escape(bytes.substr(at, end - at)) + "\\n\n";
        at = end + 1;
    }
    return out;
}

// The head of the recorded transcript: how to read it.
constexpr const char kLegend[] =
    "# The engine's replies to the calls of reply_bytes.script, recorded by engine_reply_bytes\n"
    "# (ZARN_REPLIES_RECORD=<this file>). Per call: '=== kind [rows per block/block] argument',\n"
    "# the record's fields, 'message:' and 'text:' when not empty, then the reply.\n"
    "# Text is one line: \\n \\r \\t \\\\ and \\xHH name the other bytes; a value is \"quoted\"\n"
    "# when it holds a space, quote, backslash or '|'.\n"
    "# Result sets: 'resultset' with its metadata, a 'column' line each, a 'row' line each with\n"
    "# its cells: the text inside <P>..</P> as written, <bare TEXT> without <P>, <null>,\n"
    "# <key FETCHKEY>, <base64 DATA>, or the whole element.\n"
    "# 'raw:' shows a reply that is none of these shapes byte for byte.\n";

// The transcript cut into its calls, each beginning with "=== " (what comes before the first is the
// legend).
std::vector<std::string> Calls(const std::string& transcript) {
    std::vector<std::string> calls;
    size_t at = transcript.rfind("=== ", 0) == 0 ? 0 : transcript.find("\n=== ");
    if (at != std::string::npos && at > 0) ++at;
    while (at != std::string::npos && at < transcript.size()) {
        size_t next = transcript.find("\n=== ", at);
        size_t end = next == std::string::npos ? transcript.size() : next + 1;
        calls.push_back(transcript.substr(at, end - at));
        at = next == std::string::npos ? next : next + 1;
    }
    return calls;
}

// The lines where two calls differ (line by line, the first few).
std::string Differences(const std::string& want, const std::string& got) {
    std::istringstream w(want), g(got);
    std::string out, wantLine, gotLine;
    int shown = 0;
    for (int line = 1; shown < 6; ++line) {
        bool moreWant = static_cast<bool>(std::getline(w, wantLine));
        bool moreGot = static_cast<bool>(std::getline(g, gotLine));
        if (!moreWant && !moreGot) break;
        if (!moreWant) wantLine = "(nothing)";
        if (!moreGot) gotLine = "(nothing)";
        if (wantLine == gotLine) continue;
        out +=
            "line " + std::to_string(line) + ":\n  recorded: " + wantLine + "\n  now:      " + gotLine + "\n";
        ++shown;
    }
    return out;
}

class Oracle {
public:
    explicit Oracle(ReplyHome& home) : home(home) {}

    bool Reset() {
        if (loggedIn) ZdbStopZarn(1);
        loggedIn = false;
        error = home.Open();
        if (!error.empty()) return false;
        return Login(kAdmin, kPassword);
    }

    bool Run(const std::string& line) {
        size_t blank = line.find(' ');
        std::string word = line.substr(0, blank);
        std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (word == "sql") {
            Call("sql", execsql, Unescape(rest), blockSize, block);
            if (paging > 0 && strncasecmp(rest.c_str(), "SELECT", 6) == 0)
                Call("sql-paged", execsql, Unescape(rest), paging, 2);
            return true;
        }
        if (word == "get") return Call("get", sqlgetobject, Unescape(rest), blockSize, block), true;
        if (word == "desc") return Call("desc", sqlgettabledesc, Unescape(rest), blockSize, block), true;
        if (word == "enc") return Call("enc", sqlgetencoding, "", blockSize, block), true;
        if (word == "set") {
            size_t bar = rest.find(" | ");
            if (bar == std::string::npos) return Fail("set without ' | '");
            return Call("set", sqlsetobject, Unescape(rest.substr(0, bar)), blockSize, block,
                        Unescape(rest.substr(bar + 3)), true),
                   true;
        }
        std::istringstream words(rest);
        if (word == "@reset") return Reset();
        if (word == "@fixture") return LoadFixture(rest.c_str());
        if (word == "@fixture-text") {
            if ((zk_load_fixture_text(Unescape(rest).c_str()) & 1) == 0) return Fail(line);
            return true;
        }
        if (word == "@user") {
            std::string name, password, admin;
            words >> name >> password >> admin;
            if ((zk_add_user(name.c_str(), password.c_str(), admin == "admin" ? 1 : 0) & 1) == 0)
                return Fail(line);
            return true;
        }
        if (word == "@login") {
            std::string name, password;
            words >> name >> password;
            return Login(name.c_str(), password.c_str());
        }
        if (word == "@rcs") {
            std::string name, value;
            words >> name >> value;
            UpdateRCS(name.c_str(), value == "-" ? nullptr : Unescape(value).c_str());
            return true;
        }
        if (word == "@block") return static_cast<bool>(words >> blockSize >> block);
        if (word == "@paging") return static_cast<bool>(words >> paging);
        if (word == "@options") return static_cast<bool>(words >> options);
        if (word == "@objectdir") {
            if (rest == "on")
                setenv("SQL_OBJECTDIR", (home.root / "objects").string().c_str(), 1);
            else
                unsetenv("SQL_OBJECTDIR");
            zfxReleaseSystemVariables();
            return true;
        }
        if (word == "@file") {
            size_t space = rest.find(' ');
            std::ofstream(home.root / "objects" / rest.substr(0, space), std::ios::binary)
                << Unescape(space == std::string::npos ? "" : rest.substr(space + 1));
            return true;
        }
        return Fail("unknown script line: " + line);
    }

    std::string transcript = kLegend;
    std::vector<std::string> raw; // each call with its reply's bytes, for ZARN_REPLIES_OUT
    std::string error;

private:
    bool Fail(const std::string& what) {
        error = what + ": " + zk_last_error();
        return false;
    }
    bool LoadFixture(const char* name) {
        std::string path = std::string(ZARN_FIXTURES) + "/" + name;
        if ((zk_load_fixture(path.c_str()) & 1) == 0) return Fail(path);
        return true;
    }
    bool Login(const char* name, const char* password) {
        if (loggedIn) ZdbStopZarn(1);
        loggedIn = (ZdbStartZarn(name, password, 0, 0) & 1) == 1;
        if (!loggedIn) return Fail(std::string("login ") + name);
        return true;
    }

    void Call(const char* kind, int32_t (*entry)(FilterData*, void*), const std::string& text, int size,
              int number, const std::string& data = "", bool withData = false) {
        Request r(text, options);
        r.record.blockSize = size;
        r.record.block = number;
        char* value = nullptr;
        if (withData) {
            value = static_cast<char*>(std::malloc(data.size() + 1));
            std::memcpy(value, data.data(), data.size());
            value[data.size()] = '\0';
            r.record.data = value;
            r.record.dataLength = static_cast<int32_t>(data.size());
        }
        int32_t rc = entry(&r.record, nullptr);
        // Without IEOPT_MEMORY the value stays the caller's; with it the engine took it.
        if (withData && (options & IEOPT_MEMORY) == 0) std::free(value);
        std::string reply = r.Reply();
        std::string requestText = r.record.text != nullptr
                                      ? std::string(r.record.text, strnlen(r.record.text, r.buffer.size()))
                                      : "";
        char head[256];
        std::snprintf(head, sizeof head, "rc=%d status=%d length=%d textLength=%d options=%u handles=%d\n",
                      rc, r.record.status, r.record.dataLength, r.record.textLength, r.record.zdb_options,
                      zk_live_handles());
        std::string line =
            std::string("=== ") + kind + " [" + std::to_string(size) + "/" + std::to_string(number) + "] ";
        transcript += line + Escape(text) + "\n" + head;
        if (!r.Message().empty()) transcript += "message: " + Escape(r.Message()) + "\n";
        if (!requestText.empty()) transcript += "text: " + Escape(requestText) + "\n";
        transcript += Describe(reply);
        raw.push_back(line + Show(text) + "\n" + head + "message: " + Show(r.Message()) + "\n" +
                      "text: " + Show(requestText) + "\n" + Show(reply) + "\n");
    }

    ReplyHome& home;
    bool loggedIn = false;
    int blockSize = 0;
    int block = 1;
    int paging = 0;
    uint32_t options = 36;
};

TEST(ReplyBytes, EveryReplyMatchesTheTranscript) {
    ReplyHome home;
    ASSERT_FALSE(home.root.empty());
    Oracle oracle(home);
    std::ifstream script(std::string(ZARN_REPLY_DIR) + "/reply_bytes.script");
    ASSERT_TRUE(script) << "reply_bytes.script";
    bool ok = oracle.Reset();
    std::string line;
    int number = 0;
    while (ok && std::getline(script, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        ok = oracle.Run(line);
    }
    EXPECT_TRUE(ok) << "script line " << number << ": " << oracle.error;
    ZdbStopZarn(1);

    if (const char* out = std::getenv("ZARN_REPLIES_OUT")) {
        std::ofstream file(out, std::ios::binary);
        for (const std::string& call : oracle.raw)
            file << call;
    }
    if (const char* out = std::getenv("ZARN_REPLIES_RECORD"))
        std::ofstream(out, std::ios::binary) << oracle.transcript;
    std::ifstream expectedFile(std::string(ZARN_REPLY_DIR) + "/reply_bytes.expected", std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(expectedFile)), std::istreambuf_iterator<char>());
    if (expected == oracle.transcript) return;
    // The first call that answers differently, recorded and now, and how many do.
    std::vector<std::string> want = Calls(expected), got = Calls(oracle.transcript);
    size_t first = want.size() + got.size(), differing = 0;
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        if (i < want.size() && i < got.size() && want[i] == got[i]) continue;
        if (differing++ == 0) first = i;
    }
    if (differing == 0) {
        ADD_FAILURE() << "the transcript's head differs from the recorded one:\n"
                      << Differences(expected.substr(0, expected.find("\n=== ") + 1), kLegend);
        return;
    }
    std::string recorded = first < want.size() ? want[first] : "(no such call)\n";
    std::string now = first < got.size() ? got[first] : "(no such call)\n";
    std::string bytes = first < oracle.raw.size() ? oracle.raw[first] : "(no such call)\n";
    ADD_FAILURE() << differing << " of " << got.size()
                  << " calls answer differently than recorded; the first is call " << first + 1
                  << ", where these lines differ:\n"
                  << Differences(recorded, now) << "recorded:\n"
                  << recorded << "now:\n"
                  << now << "its reply now, byte by byte:\n"
                  << bytes;
}

// The transcript's own promise, on replies the script does not produce: values that look like the
// notation (a '|' or "<null>" in a cell, a trailing ':', quotes) read back to the same bytes, and a reply of
// another shape is kept whole.
TEST(ReplyBytes, TheTranscriptReadsBackToTheSameBytes) {
    const std::string head = kDeclaration;
    const std::string set = head +
                            "<ResultSet>\r\n<ResultSetMetaData statementType=\"SELECT\" columnCount=\"2\" "
                            "rowCount=\"1\">\r\n<ColumnMetaData ID=\"1\" tableName=\"a b\" "
                            "columnName=\"x:\"/>\r\n</ResultSetMetaData>\r\n<ResultSetData>\r\n";
    const std::string tail = "</ResultSetData>\r\n</ResultSet>";
    struct Case {
        std::string reply;
        const char* shownAs; // a line the description holds
    } cases[] = {
        {set +
             "<Row rowNumber=\"1:\">\r\n<Column ID=\"1\" datasize=\"20\"><P>a | &lt;null></P></Column>\r\n" +
             "<Column ID=\"2\" datasize=\"17\"><P>&lt;key k></P></Column>\r\n</Row>\r\n" + tail,
         "  row rowNumber=\"1:\": a \\x7c &lt;null> | &lt;key k>"},
        {set + "<Row>\r\n<Column ID=\"1\" datasize=\"7\"><P></P></Column>\r\n</Row>\r\n<Row>\r\n</Row>\r\n" +
             tail,
         "  row: "},
        {set +
             "<Row a=\"\">\r\n<Column ID=\"2\" null=\"true\" />\r\n<Column ID=\"2\" null=\"true\" "
             "/>\r\n</Row>\r\n" +
             tail,
         "  row a=\"\": <Column ID=\"2\" null=\"true\" /> | <null>"},
        {set + tail, "  column ID=1 tableName=\"a b\" columnName=\"x:\""},
        {head + "<Success>a\r\nb</Success>\r\n", "  text: a\\r\\nb"},
        {head + "<Success>a</Success>\r\n\r\n",
         "raw: <?xml version=\"1.0\" encoding=\"UTF-8\" ?>\\r\\n<Success>a"
         "</Success>\\r\\n\\r\\n"},
        {"<?xml version=\"1.0\" encoding=\"x y\" ?>\r\n<Success/>\r\n", "encoding \"x y\""},
        {head + "<Fault faultCode=\"-1\"\r\n      faultSource=\"s\\t\"\r\n      faultContext=\"\">|</Fault>",
         "fault code=-1 source=\"s\\\\t\" context=\"\""},
        {head + "<Object fetchKey=\"k\" type=\"T\" null=\"true\" />\r\n",
         "object fetchKey=k type=T null=true"},
    };
    for (const Case& c : cases) {
        std::string description = Describe(c.reply);
        EXPECT_EQ(replytranscript::Render(description), c.reply) << description;
        EXPECT_NE(("\n" + description).find("\n" + std::string(c.shownAs) + "\n"), std::string::npos)
            << description;
    }
    // A long reply of no known shape is kept by its length and hash: one byte more or other is another line.
    std::string odd = head + std::string(5000, 'x');
    std::string described = Describe(odd);
    EXPECT_EQ(described.rfind("raw length=5041 fnv1a=", 0), 0u) << described;
    odd.back() = 'y';
    EXPECT_NE(Describe(odd), described);
    EXPECT_NE(Describe(odd + "x"), described);
}

} // namespace
