// The home the engine's pinned replies are made in (the reply transcript, the shared reply samples): a
// settings root of the test's own in a temporary directory, and the in-memory home under a frozen clock
// with the standard fixtures, so that every run answers byte for byte the same.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "filter_support.h"
#include "zfxruntime.h"

namespace filtertest {

class ReplyHome {
public:
    // 2015-03-07 10:20:30 UTC: dates and times the statements make are the same on every run.
    static constexpr int64_t kFrozenClock = 1425723630000LL;

    // Makes the settings root (root stays empty when no temporary directory could be made).
    ReplyHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarn-reply-home-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root = pattern;
        // The settings the engine reads (SQL_OBJECTDIR among them) come through a registry file of the test.
        MakeSettingsRoot(root);
    }
    // Closes the home and removes the settings root; the caller has ended its session.
    ~ReplyHome() {
        zk_reset();
        unsetenv("SQL_OBJECTDIR");
        unsetenv("ZARN_REGISTRY");
        zfxReleaseSystemVariables();
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    ReplyHome(const ReplyHome&) = delete;
    ReplyHome& operator=(const ReplyHome&) = delete;

    // A new in-memory home with the frozen clock and the standard fixtures: "" or what failed (the kernel's
    // last error with it).
    std::string Open() {
        if ((zk_open_memory_home(kAdmin, kPassword) & 1) == 0) return std::string("home: ") + zk_last_error();
        zk_freeze_clock(kFrozenClock);
        for (const char* fixture : {"t1.fixture", "p1.fixture", "books.fixture"}) {
            std::string path = std::string(ZARN_FIXTURES) + "/" + fixture;
            if ((zk_load_fixture(path.c_str()) & 1) == 0) return path + ": " + zk_last_error();
        }
        return "";
    }

    std::filesystem::path root;
};

} // namespace filtertest
