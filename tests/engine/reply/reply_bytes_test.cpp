// The engine's replies byte for byte: a script of statements and export calls (reply_bytes.script) runs
// through the five exports of libzqlcore against the in-memory kernel with a frozen clock, and everything
// each call hands back (status, message, request text, reply document, live kernel handles) must equal the
// recorded summary (reply_bytes.expected: one hash line per call). Refactorings of the engine keep this
// test green; a change that means to alter a reply writes the full transcripts before and after with
// ZARN_REPLIES_OUT=<file> to show the difference, and records the new summary with
// ZARN_REPLIES_RECORD=<path of reply_bytes.expected>.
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
#include "zfxruntime.h"

extern "C" {
int32_t execsql(FilterData* record, void* unused);
int32_t sqlgetencoding(FilterData* record, void* unused);
int32_t sqlgetobject(FilterData* record, void* unused);
int32_t sqlsetobject(FilterData* record, void* unused);
int32_t sqlgettabledesc(FilterData* record, void* unused);
}

using namespace filtertest;

namespace {

// 2015-03-07 10:20:30 UTC: dates and times the statements make are the same on every run.
constexpr int64_t kFrozenClock = 1425723630000LL;
constexpr const char* kStandardFixtures[] = {"t1.fixture", "p1.fixture", "books.fixture"};

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x':
            if (i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += "\\x";
            }
            break;
        default:
            out += '\\';
            out += c;
            break;
        }
    }
    return out;
}

// Printable ASCII stays, a line end stays a line end (after a visible \r for CR LF), everything else is
// written \xHH, the backslash \\: the transcript is plain text and names every byte.
std::string Show(const std::string& bytes) {
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// The transcript cut into its calls, each beginning with "=== ".
std::vector<std::string> Calls(const std::string& transcript) {
    std::vector<std::string> calls;
    for (size_t at = transcript.find("=== "); at != std::string::npos;) {
        size_t next = transcript.find("\n=== ", at);
        size_t end = next == std::string::npos ? transcript.size() : next + 1;
        calls.push_back(transcript.substr(at, end - at));
        at = next == std::string::npos ? next : next + 1;
    }
    return calls;
}

// One line per call: the FNV-1a hash of everything the call answered and the call itself, so that the
// recording stays small while every byte counts.
std::string Summary(const std::string& transcript) {
    std::string out;
    char hash[24];
    for (const std::string& call : Calls(transcript)) {
        uint64_t h = 14695981039346656037ULL;
        for (unsigned char c : call)
            h = (h ^ c) * 1099511628211ULL;
        std::snprintf(hash, sizeof hash, "%016llx ", static_cast<unsigned long long>(h));
        std::string head = call.substr(4, call.find('\n') - 4);
        if (head.size() > 100) head = head.substr(0, 100);
        out += hash + head + "\n";
    }
    return out;
}

class Oracle {
public:
    explicit Oracle(const std::filesystem::path& root) : root(root) {}

    bool Reset() {
        if (loggedIn) ZdbStopZarn(1);
        loggedIn = false;
        if ((zk_open_memory_home(kAdmin, kPassword) & 1) == 0) return Fail("home");
        zk_freeze_clock(kFrozenClock);
        for (const char* fixture : kStandardFixtures)
            if (!LoadFixture(fixture)) return false;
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
                setenv("SQL_OBJECTDIR", (root / "objects").string().c_str(), 1);
            else
                unsetenv("SQL_OBJECTDIR");
            zfxReleaseSystemVariables();
            return true;
        }
        if (word == "@file") {
            size_t space = rest.find(' ');
            std::ofstream(root / "objects" / rest.substr(0, space), std::ios::binary)
                << Unescape(space == std::string::npos ? "" : rest.substr(space + 1));
            return true;
        }
        return Fail("unknown script line: " + line);
    }

    std::string transcript;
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
        transcript += std::string("=== ") + kind + " [" + std::to_string(size) + "/" +
                      std::to_string(number) + "] " + Show(text) + "\n" + head +
                      "message: " + Show(r.Message()) + "\n" + "text: " + Show(requestText) + "\n" +
                      Show(reply) + "\n";
    }

    std::filesystem::path root;
    bool loggedIn = false;
    int blockSize = 0;
    int block = 1;
    int paging = 0;
    uint32_t options = 36;
};

TEST(ReplyBytes, EveryReplyMatchesTheTranscript) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarn-reply-bytes-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::filesystem::path root = pattern;
    // The settings the engine reads (SQL_OBJECTDIR among them) come through a registry file of the test.
    MakeSettingsRoot(root);

    Oracle oracle(root);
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
    zk_reset();
    unsetenv("SQL_OBJECTDIR");
    unsetenv("ZARN_REGISTRY");
    zfxReleaseSystemVariables();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);

    if (const char* out = std::getenv("ZARN_REPLIES_OUT"))
        std::ofstream(out, std::ios::binary) << oracle.transcript;
    std::string summary = Summary(oracle.transcript);
    if (const char* out = std::getenv("ZARN_REPLIES_RECORD")) std::ofstream(out, std::ios::binary) << summary;
    std::ifstream expectedFile(std::string(ZARN_REPLY_DIR) + "/reply_bytes.expected", std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(expectedFile)), std::istreambuf_iterator<char>());
    if (expected == summary) return;
    // The first call whose reply differs, in full.
    std::istringstream want(expected), got(summary);
    std::string wantLine, gotLine;
    size_t call = 0;
    while (std::getline(got, gotLine)) {
        if (!std::getline(want, wantLine)) wantLine.clear();
        if (wantLine != gotLine) break;
        ++call;
    }
    std::vector<std::string> calls = Calls(oracle.transcript);
    ADD_FAILURE() << "call " << call + 1 << " answers differently than recorded (" << wantLine << "):\n"
                  << (call < calls.size() ? calls[call] : std::string("(no such call)"));
}

} // namespace
