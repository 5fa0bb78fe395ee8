// Server files as SET OBJECT sources: a name is honoured only inside the directory named by SQL_OBJECTDIR,
// and nothing tells a client whether a file outside it exists, neither the parser nor the resolver.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dml_support.h"
#include "parser_harness.h"
#include "zsqlobjectfile.h"

using namespace dmltest;
namespace fs = std::filesystem;

namespace {

// Registers the settings environment for this program: before any test it builds the temporary
// root with its objects directory and unsets SQL_OBJECTDIR, so a test sees the setting only while
// an ObjectDir it created is alive.
const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SettingsHome);

// A file in the temporary root, beside the objects directory rather than under it; the cases below
// expect it refused whether or not it exists.
std::string Outside() {
    return (SettingsHome::Root() / "outside.txt").string();
}

class ObjectFileTest : public ::testing::Test {
protected:
    // Rebuilds the tree for each test; the two links are removed first because
    // std::filesystem::create_symlink throws when the link path already exists.
    void SetUp() override {
        WriteFile(SettingsHome::Objects() / "inside.txt", "inside");
        fs::create_directories(SettingsHome::Objects() / "sub");
        WriteFile(SettingsHome::Objects() / "sub" / "deep.bin", "deep");
        WriteFile(Outside(), "secret");
        std::error_code ignored;
        fs::remove(SettingsHome::Objects() / "link", ignored);
        // "link" names the outside file directly, and "dirlink" leads to the whole root, so
        // "dirlink/outside.txt" reaches the outside file through a directory that sits inside.
        fs::create_symlink(Outside(), SettingsHome::Objects() / "link");
        fs::remove(SettingsHome::Objects() / "dirlink", ignored);
        fs::create_directory_symlink(SettingsHome::Root(), SettingsHome::Objects() / "dirlink");
    }
};

TEST_F(ObjectFileTest, ResolutionInsideAndOutsideTheDirectory) {
    const std::string objects = SettingsHome::Objects().string();
    struct Case {
        std::string name;
        ZSQLObjectFile expected;
    };
    // Missing is expected only for an absent file whose directory lies inside; "sub/../inside.txt"
    // still ends inside and is Found, while "nodir/file", whose directory does not exist, is
    // Refused like any name outside.
    const Case cases[] = {
        {"inside.txt", ZSQLObjectFile::Found},
        {objects + "/inside.txt", ZSQLObjectFile::Found},
        {"sub/deep.bin", ZSQLObjectFile::Found},
        {"sub/../inside.txt", ZSQLObjectFile::Found},
        {"missing.txt", ZSQLObjectFile::Missing},
        {"sub/missing.bin", ZSQLObjectFile::Missing},
        {objects + "/missing.txt", ZSQLObjectFile::Missing},
        // Outside: the same answer whether the file exists or not.
        {Outside(), ZSQLObjectFile::Refused},
        {(SettingsHome::Root() / "no-such.txt").string(), ZSQLObjectFile::Refused},
        {"../outside.txt", ZSQLObjectFile::Refused},
        {"../no-such.txt", ZSQLObjectFile::Refused},
        {"link", ZSQLObjectFile::Refused},
        {"dirlink/outside.txt", ZSQLObjectFile::Refused},
        {"dirlink/no-such.txt", ZSQLObjectFile::Refused},
        {"/etc/passwd", ZSQLObjectFile::Refused},
        {"/no/such/dir/file", ZSQLObjectFile::Refused},
        {"nodir/file", ZSQLObjectFile::Refused},
        {"", ZSQLObjectFile::Refused},
    };
    // Sets SQL_OBJECTDIR for this test only; the destructor unsets it when the test body ends.
    ObjectDir dir(SettingsHome::Objects());
    for (const Case& c : cases) {
        std::string resolved;
        EXPECT_EQ(ZSQLResolveObjectFile(c.name.c_str(), resolved), c.expected) << c.name;
        if (c.expected == ZSQLObjectFile::Found) {
            // A Found name must resolve under the canonical objects directory; rfind(prefix, 0) ==
            // 0 is a prefix test, and the trailing slash keeps a sibling such as "objects2" from
            // passing.
            EXPECT_EQ(resolved.rfind(fs::canonical(SettingsHome::Objects()).string() + "/", 0), 0u) << c.name;
        }
    }
    std::string resolved;
    // A null name is refused rather than dereferenced.
    EXPECT_EQ(ZSQLResolveObjectFile(nullptr, resolved), ZSQLObjectFile::Refused);
}

TEST_F(ObjectFileTest, WithoutTheSettingEveryNameIsRefused) {
    // No ObjectDir is alive here, so SQL_OBJECTDIR is unset, and even the existing inside file is
    // refused.
    for (const std::string& name : {std::string("inside.txt"), (SettingsHome::Objects() / "inside.txt").string(),
                                    Outside(), std::string("/no/such/file")}) {
        std::string resolved;
        EXPECT_EQ(ZSQLResolveObjectFile(name.c_str(), resolved), ZSQLObjectFile::Refused) << name;
    }
    // A setting that names no directory refuses everything too.
    ObjectDir file(SettingsHome::Objects() / "inside.txt");
    std::string resolved;
    EXPECT_EQ(ZSQLResolveObjectFile("inside.txt", resolved), ZSQLObjectFile::Refused);
    // This second ObjectDir overwrites the variable while the first is still alive; both
    // destructors only unset it, so the order in which they run does not matter.
    ObjectDir none(SettingsHome::Root() / "no-such-dir");
    EXPECT_EQ(ZSQLResolveObjectFile("inside.txt", resolved), ZSQLObjectFile::Refused);
}

TEST_F(ObjectFileTest, OnlyRegularFilesOpen) {
    ObjectDir dir(SettingsHome::Objects());
    std::string resolved;
    ASSERT_EQ(ZSQLResolveObjectFile("inside.txt", resolved), ZSQLObjectFile::Found);
    // Reads at most 16 bytes but expects exactly the 6 of "inside"; the buffer starts zeroed, so
    // EXPECT_STREQ finds a terminator although fread writes none.
    FILE* file = ZSQLOpenObjectFile(resolved);
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 6u);
    EXPECT_STREQ(buffer, "inside");
    std::fclose(file);

    // Resolution accepts a directory inside; only ZSQLOpenObjectFile turns it away.
    ASSERT_EQ(ZSQLResolveObjectFile("sub", resolved), ZSQLObjectFile::Found);
    EXPECT_EQ(ZSQLOpenObjectFile(resolved), nullptr); // a directory
    const fs::path fifo = SettingsHome::Objects() / "fifo";
    std::error_code ignored;
    fs::remove(fifo, ignored);
    // Opening a FIFO for reading blocks until a writer appears, so a prompt nullptr shows the file
    // type is checked before any blocking open; otherwise the test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(ZSQLResolveObjectFile("fifo", resolved), ZSQLObjectFile::Found);
    EXPECT_EQ(ZSQLOpenObjectFile(resolved), nullptr); // would block a reader: refused at once
    fs::remove(fifo);
}

TEST_F(ObjectFileTest, TheParserTellsOnlyOfMissingFilesInsideTheDirectory) {
    ObjectDir dir(SettingsHome::Objects());
    // Only an absent name inside the directory gets a parser message (code 1), and the message
    // quotes the whole literal, prefix included.
    ParseOutcome missing = ParseText("UPDATE t SET OBJECT (c, 'file=missing.txt') WHERE r = 1");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.messages, "File \"file=missing.txt\" does not exist.");

    // Existing, outside and absent-outside names all parse with code 0 and keep the literal in the
    // tree, so parsing alone never tells whether a file outside exists.
    for (const std::string& name : {std::string("inside.txt"), Outside(), std::string("/no/such/file"),
                                    std::string("../no-such.txt")}) {
        ParseOutcome outcome = ParseText(("UPDATE t SET OBJECT (c, 'file=" + name + "') WHERE r = 1").c_str());
        EXPECT_EQ(outcome.code, 0) << name << ": " << outcome.messages;
        EXPECT_NE(outcome.tree.find("file=" + name), std::string::npos) << outcome.tree;
    }
}

} // namespace
