// The configuration file reader: sections and entries, comments, lookups, merges and included
// directories, and the path helpers.
#include "tempdir.h"
#include "zfxconfig.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Lets unique_ptr release a ConfigTree through configFree, so each loaded tree is freed even when
// an ASSERT leaves the test early.
struct TreeDeleter {
    void operator()(ConfigTree* t) const { configFree(t); }
};
using Tree = std::unique_ptr<ConfigTree, TreeDeleter>;

// "name: key=value, key=value" for every section in order.
std::vector<std::string> dump(ConfigTree* tree) {
    // Walks the linked sections and entries in list order, so the expected vectors also check
    // ordering. An empty value still prints its '=', as in "bare key=".
    std::vector<std::string> out;
    for (ConfigSection* s = tree->firstSection; s != nullptr; s = s->next) {
        std::string line = std::string(s->name) + ":";
        for (ConfigEntry* e = s->firstEntry; e != nullptr; e = e->next)
            line += std::string(" ") + e->key + "=" + e->value;
        out.push_back(line);
    }
    return out;
}

class Config : public ::testing::Test {
protected:
    // An empty path means mkdtemp failed; stopping here keeps the tests from writing to "/name".
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    Tree load(const std::string& name, const std::string& text) {
        // The returned Tree is null when configLoad fails, which the tests check with ASSERT_TRUE.
        return Tree(configLoad(dir.write(name, text).c_str()));
    }
    TempDir dir;
};

TEST_F(Config, SectionsEntriesAndComments) {
    // Entries before any header form a first, unnamed section. Blanks around keys and values are
    // trimmed ("  first = 1  " gives first=1), and only the first '=' splits ("2=two" stays
    // whole). A line without '=' becomes a key with an empty value. The four comment styles are
    // skipped. "[a]b]" is cut at its last ']', an unclosed "[open" still names a section, and "[]"
    // starts a second unnamed section.
    Tree tree = load("main.conf", "  first = 1  \n"
                                  "second=2=two\n"
                                  "first=again\n"
                                  "bare key\n"
                                  "\n"
                                  "# hash\n"
                                  "; semicolon\n"
                                  "' apostrophe\n"
                                  "// slashes\n"
                                  "[Paths]\n"
                                  "dir = x\n"
                                  "[ spaced ]\n"
                                  "[a]b]\n"
                                  "k=v\n"
                                  "[open\n"
                                  "[]\n"
                                  "e=empty-named\n");
    ASSERT_TRUE(tree);
    std::vector<std::string> expected = {": first=1 second=2=two first=again bare key=",
                                         "Paths: dir=x",
                                         " spaced :",
                                         "a]b: k=v",
                                         "open:",
                                         ": e=empty-named"};
    EXPECT_EQ(dump(tree.get()), expected);

    // A null or empty name finds the first unnamed section, not the later "[]" one. Names match
    // without regard to case ("paths", "DIR").
    ConfigSection* unnamed = configFindSection(tree.get(), "");
    EXPECT_EQ(unnamed, tree->firstSection);
    EXPECT_EQ(configFindSection(tree.get(), nullptr), tree->firstSection);
    // The duplicate "first" is kept as a second entry, but the lookup returns the earlier one.
    EXPECT_STREQ(configFindEntry(unnamed, "FIRST")->value, "1"); // first occurrence wins
    EXPECT_STREQ(configFindEntry(configFindSection(tree.get(), "paths"), "DIR")->value, "x");
    EXPECT_EQ(configFindSection(tree.get(), "missing"), nullptr);
    EXPECT_EQ(configFindEntry(unnamed, "missing"), nullptr);
    EXPECT_EQ(configFindSection(nullptr, "Paths"), nullptr);
    EXPECT_EQ(configFindEntry(nullptr, "dir"), nullptr);
    EXPECT_STREQ(tree->fileName, dir.file("main.conf").c_str());

    // A missing or null file name gives null, and configFree accepts null.
    EXPECT_EQ(configLoad(dir.file("missing.conf").c_str()), nullptr);
    EXPECT_EQ(configLoad(nullptr), nullptr);
    configFree(nullptr);
}

TEST_F(Config, LongLinesStayWhole) {
    // A 5000-byte value must come back as one entry, with the following line still parsed as its
    // own entry.
    std::string value(5000, 'v');
    Tree tree = load("long.conf", "key=" + value + "\nnext=1\n");
    ASSERT_TRUE(tree);
    EXPECT_EQ(dump(tree.get()), std::vector<std::string>{": key=" + value + " next=1"});
}

TEST_F(Config, SetValueAndMerge) {
    Tree tree = load("main.conf", "a=1\n[S]\nx=1\n");
    ConfigSection* s = configFindSection(tree.get(), "S");
    // "X" replaces the value of the existing x, matched without regard to case. New keys go to the
    // front of the section, which gives "z= y=3 x=2". A null value is stored as an empty string. A
    // null section or key returns -1.
    EXPECT_EQ(configSetValue(s, "X", "2"), 0);
    EXPECT_EQ(configSetValue(s, "y", "3"), 0);
    EXPECT_EQ(configSetValue(s, "z", nullptr), 0);
    EXPECT_EQ(configSetValue(nullptr, "z", "1"), -1);
    EXPECT_EQ(configSetValue(s, nullptr, "1"), -1);
    EXPECT_EQ(dump(tree.get()), (std::vector<std::string>{": a=1", "S: z= y=3 x=2"}));

    Tree other = load("other.conf", "a=9\nb=8\n[s]\nx=7\nw=6\n[New]\nn=1\nm=2\n");
    // Sections are matched by name without regard to case, so "s" merges into "S" and the unnamed
    // sections merge with each other. Incoming values override existing ones (x=7), and new keys
    // are put in front (w=6, b=8). An unmatched section such as "New" is appended at the end of
    // the list.
    for (ConfigSection* o = other->firstSection; o != nullptr; o = o->next)
        configMergeSection(tree.get(), o);
    EXPECT_EQ(dump(tree.get()), (std::vector<std::string>{": b=8 a=9", "S: w=6 z= y=3 x=7", "New: n=1 m=2"}));
    // Entries that moved into a new section left their section.
    EXPECT_EQ(configFindSection(other.get(), "New")->firstEntry, nullptr);
    // A null tree or a null section is ignored.
    configMergeSection(nullptr, s);
    configMergeSection(tree.get(), nullptr);
}

TEST_F(Config, IncludeDirectory) {
    // The included directory holds b.conf written before a.conf, yet x ends as from-b, so b.conf
    // is merged after a.conf. ignored.txt and the directory dir.conf are not merged, and the
    // included files override x=main from the main file.
    dir.write("inc/b.conf", "[S]\nx=from-b\n[Extra]\ne=1\n");
    dir.write("inc/a.conf", "top=a\n[S]\nx=from-a\ny=a\n");
    dir.write("inc/ignored.txt", "[S]\nx=ignored\n");
    dir.write("inc/dir.conf/inner.conf", "[S]\nx=inner\n");
    dir.write("empty/readme", "");
    Tree tree = load("main.conf", "[Include]\nConfigDir=inc\nOther=" + dir.path() +
                                      "/empty\nMissing=nowhere\n"
                                      "[S]\nx=main\n");
    ASSERT_TRUE(tree);
    // A null key includes the directory named by ConfigDir. The relative "inc" is resolved against
    // the directory of main.conf.
    EXPECT_EQ(configIncludeDir(tree.get(), "Include", nullptr), 0);
    EXPECT_EQ(dump(tree.get()),
              (std::vector<std::string>{
                  ": top=a", "Include: ConfigDir=inc Other=" + dir.path() + "/empty Missing=nowhere",
                  "S: y=a x=from-b", "Extra: e=1"}));

    EXPECT_EQ(configIncludeDir(tree.get(), "Include", "Other"), 0);   // no file matches
    EXPECT_EQ(configIncludeDir(tree.get(), "Include", "Missing"), 0); // no such directory: nothing to merge
    // Returns -1 for a key absent from the section, a section absent from the tree, a 64-character
    // section name and a null tree.
    EXPECT_EQ(configIncludeDir(tree.get(), "Include", "Nope"), -1);
    EXPECT_EQ(configIncludeDir(tree.get(), "NoSection", nullptr), -1);
    EXPECT_EQ(configIncludeDir(tree.get(), std::string(64, 's').c_str(), nullptr), -1);
    EXPECT_EQ(configIncludeDir(nullptr, "Include", nullptr), -1);

    // A relative file name: the directory is taken relative to the file's own absolute directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Tree relative(configLoad("main.conf"));
    int included = relative ? configIncludeDir(relative.get(), "Include", "ConfigDir") : -2;
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(relative);
    EXPECT_EQ(included, 0);
    EXPECT_STREQ(configFindEntry(configFindSection(relative.get(), "S"), "x")->value, "from-b");
}

TEST(ConfigPaths, RelativeAbsoluteAndTrim) {
    // Only a leading '/' makes a path absolute; empty, null and drive-letter paths count as
    // relative.
    struct Case {
        const char* path;
        bool relative;
    } cases[] = {{"/etc/x", false}, {"/", false},    {"x", true},    {"./x", true},
                 {"", true},        {nullptr, true}, {"C:\\x", true}};
    for (const Case& c : cases)
        EXPECT_EQ(configIsRelativePath(c.path), c.relative) << (c.path ? c.path : "NULL");

    char cwd[ZFX_CONFIG_PATH_SIZE];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char path[ZFX_CONFIG_PATH_SIZE] = "sub/file.conf";
    EXPECT_EQ(configMakeAbsolute(path), 0);
    // The expected path skips the joining slash when cwd is "/", which avoids "//".
    EXPECT_EQ(std::string(path), std::string(cwd) + (strcmp(cwd, "/") == 0 ? "" : "/") + "sub/file.conf");
    strcpy(path, "/abs/file");
    EXPECT_EQ(configMakeAbsolute(path), 0);
    EXPECT_STREQ(path, "/abs/file");
    // With at least one character of cwd and the joining slash, the result no longer fits in
    // ZFX_CONFIG_PATH_SIZE, so the call returns -1 and leaves the buffer unchanged.
    std::string tooLong(ZFX_CONFIG_PATH_SIZE - 2, 'r');
    strcpy(path, tooLong.c_str());
    EXPECT_EQ(configMakeAbsolute(path), -1);
    EXPECT_EQ(std::string(path), tooLong);
    EXPECT_EQ(configMakeAbsolute(nullptr), -1);

    // Spaces, tabs, CR and LF are removed from both ends, and the result is a pointer into the
    // same buffer. An all-blank string trims to "".
    char text[] = " \t both ends \r\n";
    EXPECT_STREQ(configTrim(text), "both ends");
    char blank[] = "   ";
    EXPECT_STREQ(configTrim(blank), "");
    EXPECT_EQ(configTrim(nullptr), nullptr);
}

} // namespace
