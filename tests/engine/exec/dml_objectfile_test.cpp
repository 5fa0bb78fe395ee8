// Server files as SET OBJECT sources: a name is honoured only inside the directory named by SQL_OBJECTDIR
// and never through a symbolic link, nothing tells a client whether a file outside it exists (neither the
// parser nor the opener), and swapping a directory for a link while names are opened reads nothing
// outside. Both ways of walking a name are covered: the kernel's confined open and the walk by components.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "dml_support.h"
#include "parser_harness.h"
#include "zsqlobjectfile.h"

using namespace dmltest;
namespace fs = std::filesystem;

namespace {

// Adding the environment at static initialisation makes it part of every test in this file; gtest
// takes ownership of it, and kSettings exists only so the call has somewhere to run.
const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

// A file under the settings root but beside the objects directory. SetUp writes "secret" into it,
// so any read that escapes the directory shows up as that text.
std::string Outside() {
    return (SettingsHome::Root() / "outside.txt").string();
}

// The content of the file a name opens ("" when none is opened), and how the name resolved.
ZSQLObjectFile Open(const std::string& name, std::string* content = nullptr) {
    // Open hands ZSQLOpenObjectFile a slot for the stream and returns its status unchanged, so
    // callers check the status and the bytes read separately.
    FILE* file = nullptr;
    ZSQLObjectFile found = ZSQLOpenObjectFile(name.c_str(), &file);
    // Cleared before the open, so a name that yields no stream always leaves "" behind, even in a
    // string reused by the caller.
    if (content) content->clear();
    if (file) {
        char buffer[64];
        // Only one read of up to 64 bytes. Every file written here is a few bytes long, so this
        // read gets the whole of it.
        size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (content) content->assign(buffer, n);
        std::fclose(file);
    }
    return found;
}

// Every test that changes the walk loops over both entries, so each expectation is checked under
// both ways of resolving a name.
const ZSQLObjectWalk kWalks[] = {ZSQLObjectWalk::Confined, ZSQLObjectWalk::Components};
const char* WalkName(ZSQLObjectWalk walk) {
    return walk == ZSQLObjectWalk::Confined ? "confined open" : "by components";
}

class ObjectFileTest : public ::testing::Test {
protected:
    // The walk is process-wide state. Putting it back to Confined keeps a test that ended on
    // Components from changing the next test.
    void TearDown() override { ZSQLSetObjectWalk(ZSQLObjectWalk::Confined); }
    // The tree is rebuilt before every test. Each link is removed first because create_symlink
    // throws if the name is still there from an earlier test.
    void SetUp() override {
        WriteFile(SettingsHome::Objects() / "inside.txt", "inside");
        fs::create_directories(SettingsHome::Objects() / "sub");
        WriteFile(SettingsHome::Objects() / "sub" / "deep.bin", "deep");
        WriteFile(Outside(), "secret");
        std::error_code ignored;
        fs::remove(SettingsHome::Objects() / "link", ignored);
        fs::create_symlink(Outside(), SettingsHome::Objects() / "link");
        fs::remove(SettingsHome::Objects() / "dirlink", ignored);
        // Points at the settings root, so "dirlink/outside.txt" names the outside file by going
        // through a directory link.
        fs::create_directory_symlink(SettingsHome::Root(), SettingsHome::Objects() / "dirlink");
        // Links that stay inside are not followed either.
        fs::remove(SettingsHome::Objects() / "innerlink", ignored);
        fs::create_symlink("inside.txt", SettingsHome::Objects() / "innerlink");
        fs::remove(SettingsHome::Objects() / "subLink", ignored);
        fs::create_directory_symlink("sub", SettingsHome::Objects() / "subLink");
    }
};

TEST_F(ObjectFileTest, NamesInsideAndOutsideTheDirectory) {
    const std::string objects = SettingsHome::Objects().string();
    struct Case {
        std::string name;
        ZSQLObjectFile expected;
        const char* content; // of a Found name
    };
    // The canonical form of the objects path is included to cover a directory that is itself
    // reached through a link. "sub/../inside.txt" is Found because ".." never leaves the
    // directory. "sub/../../outside.txt" does leave it, so it is Refused.
    const Case cases[] = {
        {"inside.txt", ZSQLObjectFile::Found, "inside"},
        {objects + "/inside.txt", ZSQLObjectFile::Found, "inside"},
        {fs::canonical(objects).string() + "/sub/deep.bin", ZSQLObjectFile::Found, "deep"},
        {"sub/deep.bin", ZSQLObjectFile::Found, "deep"},
        {"sub//./deep.bin", ZSQLObjectFile::Found, "deep"},
        {"sub/../inside.txt", ZSQLObjectFile::Found, "inside"},
        {"missing.txt", ZSQLObjectFile::Missing, ""},
        {"sub/missing.bin", ZSQLObjectFile::Missing, ""},
        {objects + "/missing.txt", ZSQLObjectFile::Missing, ""},
        // Outside, or through a link: the same answer whether the file exists or not.
        {Outside(), ZSQLObjectFile::Refused, ""},
        {(SettingsHome::Root() / "no-such.txt").string(), ZSQLObjectFile::Refused, ""},
        {"../outside.txt", ZSQLObjectFile::Refused, ""},
        {"../no-such.txt", ZSQLObjectFile::Refused, ""},
        {"sub/../../outside.txt", ZSQLObjectFile::Refused, ""},
        {"link", ZSQLObjectFile::Refused, ""},
        {"innerlink", ZSQLObjectFile::Refused, ""},
        {"subLink/deep.bin", ZSQLObjectFile::Refused, ""},
        {"dirlink/outside.txt", ZSQLObjectFile::Refused, ""},
        {"dirlink/no-such.txt", ZSQLObjectFile::Refused, ""},
        {"/etc/passwd", ZSQLObjectFile::Refused, ""},
        {"/no/such/dir/file", ZSQLObjectFile::Refused, ""},
        {objects, ZSQLObjectFile::Refused, ""},
        {"nodir/file", ZSQLObjectFile::Refused, ""},
        {"", ZSQLObjectFile::Refused, ""},
    };
    // The cases only apply while dir lives. The next test shows that with no such object in scope,
    // every name comes back Unset.
    ObjectDir dir(SettingsHome::Objects());
    for (ZSQLObjectWalk walk : kWalks) {
        ZSQLSetObjectWalk(walk);
        for (const Case& c : cases) {
            std::string content;
            EXPECT_EQ(Open(c.name, &content), c.expected) << c.name << " " << WalkName(walk);
            EXPECT_EQ(content, c.content) << c.name << " " << WalkName(walk);
            // Called with no stream slot, the function still resolves the name, and it must give
            // the same status as the call that opens the file.
            EXPECT_EQ(ZSQLOpenObjectFile(c.name.c_str(), nullptr), c.expected) << c.name;
        }
        // A null name is Refused under both walks rather than being treated as the empty name.
        EXPECT_EQ(ZSQLOpenObjectFile(nullptr, nullptr), ZSQLObjectFile::Refused);
    }
}

TEST_F(ObjectFileTest, WithoutTheSettingEveryNameIsRefused) {
    for (const std::string& name :
         {std::string("inside.txt"), (SettingsHome::Objects() / "inside.txt").string(), Outside(),
          std::string("/no/such/file"), std::string()}) {
        // Unset comes back for names inside, outside, missing and empty alike. With no setting, no
        // name is looked at, so nothing about any file can be learned.
        EXPECT_EQ(Open(name), ZSQLObjectFile::Unset) << name;
    }
    // A setting that names no directory refuses everything too.
    for (const fs::path& notADirectory :
         {SettingsHome::Objects() / "inside.txt", SettingsHome::Root() / "no-such-dir"}) {
        // The setting names either a regular file or a path that does not exist. Both give
        // NoDirectory whatever name is asked for.
        ObjectDir file(notADirectory);
        EXPECT_EQ(Open("inside.txt"), ZSQLObjectFile::NoDirectory) << notADirectory;
        EXPECT_EQ(Open(Outside()), ZSQLObjectFile::NoDirectory) << notADirectory;
    }
}

TEST_F(ObjectFileTest, OnlyRegularFilesOpen) {
    ObjectDir dir(SettingsHome::Objects());
    const fs::path fifo = SettingsHome::Objects() / "fifo";
    std::error_code ignored;
    fs::remove(fifo, ignored);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (ZSQLObjectWalk walk : kWalks) {
        ZSQLSetObjectWalk(walk);
        // A non-null marker that is never dereferenced. The check after the call proves the
        // function writes nullptr rather than leaving the slot alone.
        FILE* file = reinterpret_cast<FILE*>(1);
        EXPECT_EQ(ZSQLOpenObjectFile("sub", &file), ZSQLObjectFile::Found); // a directory
        EXPECT_EQ(file, nullptr);
        file = reinterpret_cast<FILE*>(1);
        // If the FIFO were opened for reading, the test would hang here, because no writer ever
        // comes.
        EXPECT_EQ(ZSQLOpenObjectFile("fifo", &file), ZSQLObjectFile::Found); // would block a reader
        EXPECT_EQ(file, nullptr);
    }
    fs::remove(fifo);
}

TEST_F(ObjectFileTest, SwappingADirectoryForALinkReadsNothingOutside) {
    // objects/swap is a directory with file.txt in it; another thread keeps swapping it for a link to a
    // directory outside that has a file.txt too, while names through it are opened and read.
    const fs::path swap = SettingsHome::Objects() / "swap", parked = SettingsHome::Objects() / "swap.real";
    const fs::path secret = SettingsHome::Root() / "secret-dir";
    std::error_code ignored;
    fs::remove_all(swap, ignored);
    fs::remove_all(parked, ignored);
    fs::create_directories(swap);
    fs::create_directories(secret);
    WriteFile(swap / "file.txt", "inside");
    WriteFile(secret / "file.txt", "SECRET");
    ObjectDir dir(SettingsHome::Objects());
    // Each walk runs this long, so the test takes about three seconds.
    constexpr auto kRun = std::chrono::milliseconds(1500);
    for (ZSQLObjectWalk walk : kWalks) {
        ZSQLSetObjectWalk(walk);
        std::atomic<bool> stop{false};
        std::atomic<long> swaps{0};
        // Between the symlink's creation and its removal, "swap/file.txt" leads to the secret
        // directory. The swaps are there so opens land in that window.
        std::thread swapper([&] {
            while (!stop.load()) {
                fs::rename(swap, parked);
                fs::create_directory_symlink(secret, swap);
                fs::remove(swap);
                fs::rename(parked, swap);
                ++swaps;
            }
        });
        long reads = 0, outside = 0, opens = 0;
        const auto end = std::chrono::steady_clock::now() + kRun;
        while (std::chrono::steady_clock::now() < end) {
            // The second name goes through swap twice. The link can therefore appear at a
            // component other than the first one a walk meets.
            for (const char* name : {"swap/file.txt", "swap/../swap/file.txt"}) {
                std::string content;
                // The status is ignored: Missing or Refused are acceptable outcomes during a swap.
                // Only the bytes read decide the test.
                Open(name, &content);
                ++opens;
                if (!content.empty()) ++reads;
                if (content.find("SECRET") != std::string::npos) ++outside;
            }
        }
        stop = true;
        swapper.join();
        EXPECT_EQ(outside, 0) << WalkName(walk) << ": " << outside << " of " << reads
                              << " reads were outside";
        // The counts go into the test report, so the amount of contention actually reached can be
        // seen; nothing is asserted on them.
        RecordProperty(std::string("opens ") + WalkName(walk), std::to_string(opens));
        RecordProperty(std::string("swaps ") + WalkName(walk), std::to_string(swaps.load()));
    }
    fs::remove_all(secret);
}

TEST_F(ObjectFileTest, TheParserTellsOnlyOfMissingFilesInsideTheDirectory) {
    ObjectDir dir(SettingsHome::Objects());
    // A name inside the directory whose file is absent is the only case reported to the client, as
    // code 1 with the quoted option text.
    ParseOutcome missing = ParseText("UPDATE t SET OBJECT (c, 'file=missing.txt') WHERE r = 1");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.messages, "File \"file=missing.txt\" does not exist.");

    // An existing inside file, an existing outside file, an absent absolute path and an absent
    // relative path above the directory all parse with code 0. The answer therefore says nothing
    // about files outside, and the name is kept in the tree exactly as written.
    for (const std::string& name : {std::string("inside.txt"), Outside(), std::string("/no/such/file"),
                                    std::string("../no-such.txt")}) {
        ParseOutcome outcome =
            ParseText(("UPDATE t SET OBJECT (c, 'file=" + name + "') WHERE r = 1").c_str());
        EXPECT_EQ(outcome.code, 0) << name << ": " << outcome.messages;
        EXPECT_NE(outcome.tree.find("file=" + name), std::string::npos) << outcome.tree;
    }
}

} // namespace
