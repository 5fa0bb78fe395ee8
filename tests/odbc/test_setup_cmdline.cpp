// The installer's command line: words at white space, the mode from the first mode word, other words
// ignored.
#include "zdrvsetup_cmdline.h"

#include <gtest/gtest.h>

namespace {

// The cases show that spaces, tabs and newlines all separate words, that blanks at either end or
// alone give no empty words, and that a double quote stays an ordinary character inside its word.
TEST(SetupCommandLine, WordsAreRunsOfNonBlanks) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(splitWords(""), Words{});
    EXPECT_EQ(splitWords(" \t\n "), Words{});
    EXPECT_EQ(splitWords("i"), Words{"i"});
    EXPECT_EQ(splitWords("  -q\tinstall  "), (Words{"-q", "install"}));
    EXPECT_EQ(splitWords("-q install u"), (Words{"-q", "install", "u"}));
    EXPECT_EQ(splitWords("\"a b\""), (Words{"\"a", "b\""})); // no quoting
}

TEST(SetupCommandLine, TheFirstModeWordDecides) {
    struct Case {
        std::vector<std::string> words;
        SetupMode mode;
    };
    // The cases pin these rules: mode words match in any letter case; a minus is accepted on the
    // single letters ("-I", "-u") but not on the whole word ("-install"); a word must match whole
    // ("installs" and "/i" do not count); other words are skipped; and the earliest mode word
    // wins.
    const Case cases[] = {
        {{}, SetupMode::None},
        {{"i"}, SetupMode::Install},
        {{"install"}, SetupMode::Install},
        {{"-I"}, SetupMode::Install},
        {{"INSTALL"}, SetupMode::Install},
        {{"u"}, SetupMode::Uninstall},
        {{"-u"}, SetupMode::Uninstall},
        {{"UnInstall"}, SetupMode::Uninstall},
        {{"-q", "install"}, SetupMode::Install},
        {{"install", "-q"}, SetupMode::Install},
        {{"-v", "-q", "bogus", "uninstall", "install"}, SetupMode::Uninstall},
        {{"install", "uninstall"}, SetupMode::Install},
        {{"-q", "-v"}, SetupMode::None},
        {{"installs"}, SetupMode::None},
        {{"-install"}, SetupMode::None},
        {{"/i"}, SetupMode::None},
    };
    for (const Case& c : cases) {
        // Each word is bracketed so a failing case names its list, even the empty one.
        std::string shown;
        for (const std::string& w : c.words)
            shown += "[" + w + "]";
        EXPECT_EQ(parseSetupMode(c.words), c.mode) << shown;
    }
}

} // namespace
