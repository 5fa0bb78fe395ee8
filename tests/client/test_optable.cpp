// The operation table of the code against the fixture that tools/gen-op-fixture writes from the operation
// tables of a markdown file: every opcode present exactly once, with the same names, source tag, C function,
// request and reply items in the same order, and the same variant labels.
#include "Zopinfo.h"
#include "Zoptable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One fixture row after its opcode, kept as text in the fixture's notation so that each field
// compares directly with a string built from the table entry.
struct Row {
    std::string method, entry, tag, c, request, reply, labels;
};

// Reads ZC_OP_FIXTURE line by line, skipping blank lines and lines starting with '#', and cuts off
// a trailing comment that begins with two spaces and '#'. Each remaining line is split on '|' and
// must give exactly eight fields: the opcode, then the Row fields. A bad line is reported and
// skipped. A repeated opcode is reported, and its later row replaces the earlier one.
std::map<int, Row> ReadFixture() {
    std::ifstream in(ZC_OP_FIXTURE);
    std::map<int, Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t comment = line.find("  #");
        if (comment != std::string::npos) line.resize(comment);
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string field;
        // getline drops a trailing empty field, so "1|a|" gives two fields; that is why empty
        // values appear as "-".
        while (std::getline(s, field, '|'))
            f.push_back(field);
        EXPECT_EQ(f.size(), 8u) << line;
        if (f.size() != 8) continue;
        // A non-numeric opcode makes stoi throw, which fails the test.
        const int opcode = std::stoi(f[0]);
        EXPECT_EQ(rows.count(opcode), 0u) << "fixture lists " << opcode << " twice";
        rows[opcode] = {f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
    }
    return rows;
}

// The kinds of the code's table in the fixture's notation.
std::string Kinds(const char* text) {
    // Collapses runs of whitespace into single spaces, so "  s  n " gives "s n"; an empty or blank
    // text gives "-".
    std::stringstream s(text);
    std::string word, out;
    while (s >> word)
        out += (out.empty() ? "" : " ") + word;
    return out.empty() ? "-" : out;
}

std::string Labels(uint32_t bits) {
    static const std::pair<uint32_t, const char*> kNames[] = {{ZL_NONFATAL, "non-fatal reply"},
                                                              {ZL_ANY_RC, "any-rc reply"},
                                                              {ZL_LONG, "long data"},
                                                              {ZL_BREAK_LOOP, "break loop"},
                                                              {ZL_NOTIFY_LOOP, "notification loop"},
                                                              {ZL_DEFERRED, "deferred"},
                                                              {ZL_CHECKED_ARRAY, "checked array"},
                                                              {ZL_LOCAL_HOOK, "local hook"},
                                                              {ZL_KEPT_ARRAY, "kept array"},
                                                              {ZL_KEPT_REPLY, "kept reply"},
                                                              {ZL_PASSWORD, "scrambled password"},
                                                              {ZL_VERSION, "version check"},
                                                              {ZL_CACHE_CLEAR, "cache clearing"},
                                                              {ZL_COMFORTER, "comforter"}};
    // The set sorts the names alphabetically, whatever the bit order, so ZL_LONG|ZL_DEFERRED gives
    // "deferred,long data". Bits not in kNames are ignored.
    std::set<std::string> names;
    for (const auto& [bit, name] : kNames)
        if (bits & bit) names.insert(name);
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ",") + n;
    return out.empty() ? "-" : out;
}

// Keeps only what follows the last backslash, so "a\b\c" gives "c"; a tag without a backslash is
// returned unchanged.
std::string Tag(const char* tag) {
    const std::string t = tag;
    const size_t cut = t.rfind('\\');
    return cut == std::string::npos ? t : t.substr(cut + 1);
}

TEST(OperationTable, MatchesTheFixtureRowByRow) {
    const std::map<int, Row> fixture = ReadFixture();
    // If the file cannot be opened, the map is empty; this check stops the test before any
    // per-opcode checks run.
    ASSERT_GT(fixture.size(), 200u);
    std::set<int> seen;
    for (const zop::Info& op : zop::Table()) {
        // Every failure inside this iteration carries the opcode.
        SCOPED_TRACE(op.opcode);
        EXPECT_TRUE(seen.insert(op.opcode).second) << "the table lists " << op.opcode << " twice";
        // Find must return the address of this very entry, not a copy or another entry with the
        // same opcode.
        EXPECT_EQ(zop::Find(op.opcode), &op);
        auto it = fixture.find(op.opcode);
        if (it == fixture.end()) {
            ADD_FAILURE() << "not in the fixture: " << op.opcode << " " << op.name;
            continue;
        }
        const Row& want = it->second;
        EXPECT_EQ(op.name, want.method);
        EXPECT_EQ(op.entry, want.entry);
        EXPECT_EQ(Tag(op.tag), want.tag);
        // Only these four forms count as having a C function; the fixture records this as "1" or
        // "0".
        const bool hasC =
            op.form == ZOPF_API || op.form == ZOPF_APIN || op.form == ZOPF_OWN_C || op.form == ZOPF_OWN;
        EXPECT_EQ(hasC ? "1" : "0", want.c);
        EXPECT_EQ(Kinds(op.request), want.request);
        EXPECT_EQ(Kinds(op.reply), want.reply);
        EXPECT_EQ(Labels(op.labels), want.labels);
    }
    // Checks the other direction: every fixture opcode must have appeared in the table.
    for (const auto& [opcode, row] : fixture)
        EXPECT_TRUE(seen.count(opcode)) << "missing from the table: " << opcode << " " << row.method;
    // Find must return nullptr for 108, which the table must not hold.
    EXPECT_EQ(zop::Find(108), nullptr);
}

} // namespace
