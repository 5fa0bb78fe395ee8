// Runtime helpers: heap and guarded copy, the lock (try-lock from a second thread), the string
// comparisons, the registry read and the named system settings with their per-thread cache.
#include "tempdir.h"
#include "zfxruntime.h"
#include "zos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

namespace {

// ---- Heap -------------------------------------------------------------------------------------------------

TEST(Heap, BlocksAreZeroFilledAndCopiesGuarded) {
    // zfxAlloc returns zero-filled memory, checked byte by byte over all 64 bytes.
    unsigned char* p = static_cast<unsigned char*>(zfxAlloc(64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0);
    p = static_cast<unsigned char*>(zfxRealloc(p, 128));
    ASSERT_NE(p, nullptr);
    zfxFree(p);
    // Freeing null is accepted and does nothing.
    zfxFree(nullptr);

    // Reallocating null allocates a new block, and its last byte is expected to be zero like the
    // rest.
    char* fresh = static_cast<char*>(zfxRealloc(nullptr, 8));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh[7], 0);
    zfxFree(fresh);
    // A zero-byte request still returns a non-null block, which must be freed.
    void* none = zfxAlloc(0);
    EXPECT_NE(none, nullptr);
    zfxFree(none);

    char buf[8] = "abcdefg";
    // A null source copies nothing and still returns the destination, while a null destination
    // returns null.
    EXPECT_EQ(zfxMemCopy(buf, nullptr, 3), buf);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(zfxMemCopy(nullptr, "xyz", 3), nullptr);
    // A count of SIZE_MAX is refused and copies nothing, leaving the buffer as it was.
    EXPECT_EQ(zfxMemCopy(buf, "xyz", static_cast<size_t>(-1)), buf); // a negative count converted: nothing
    EXPECT_STREQ(buf, "abcdefg");
    // The ranges overlap and are copied as if through a temporary. "abcd" lands at offset 1,
    // turning "abcdefg" into "a" + "abcd" + "fg", that is "aabcdfg".
    zfxMemCopy(buf + 1, buf, 4); // overlapping ranges
    EXPECT_STREQ(buf, "aabcdfg");
    EXPECT_FALSE(zfxIsReadable(nullptr, 1));
    EXPECT_TRUE(zfxIsWritable(buf, sizeof buf));

    EXPECT_EQ(zfxStrDup(nullptr), nullptr);
    char* dup = zfxStrDup("text");
    EXPECT_STREQ(dup, "text");
    zfxFree(dup);
}

// ---- Lock -------------------------------------------------------------------------------------------------

TEST(Lock, TryLockFromASecondThreadFailsWhileHeld) {
    // A null lock makes acquire return -1, while release and destroy simply ignore it.
    EXPECT_EQ(zfxLockAcquire(nullptr, 1), -1);
    zfxLockRelease(nullptr);
    zfxLockDestroy(nullptr);

    ZfxLock* lock = zfxLockCreate();
    ASSERT_NE(lock, nullptr);
    // Acquire returns 1 when it takes the lock; the second argument says whether to wait. The
    // owner may take the lock again, which counts a second hold.
    EXPECT_EQ(zfxLockAcquire(lock, 1), 1);
    EXPECT_EQ(zfxLockAcquire(lock, 0), 1); // the owner may take it again

    // The try has to run on another thread, because the owner's own try would succeed. If the try
    // does get the lock it releases it at once, so the lock's state is unchanged afterwards.
    auto tryFromOtherThread = [lock] {
        int got = -2;
        std::thread([&] {
            got = zfxLockAcquire(lock, 0);
            if (got == 1) zfxLockRelease(lock);
        }).join();
        return got;
    };
    EXPECT_EQ(tryFromOtherThread(), 0);
    zfxLockRelease(lock);
    // Two holds need two releases: after the first release the other thread is still refused.
    EXPECT_EQ(tryFromOtherThread(), 0); // still held once
    zfxLockRelease(lock);
    EXPECT_EQ(tryFromOtherThread(), 1);

    // A waiting acquire blocks until the owner releases.
    EXPECT_EQ(zfxLockAcquire(lock, 1), 1);
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        EXPECT_EQ(zfxLockAcquire(lock, 1), 1);
        acquired = true;
        zfxLockRelease(lock);
    });
    // While this thread holds the lock, the waiter cannot have set acquired. After the release the
    // join waits for the waiter to take the lock and set the flag.
    EXPECT_FALSE(acquired.load());
    zfxLockRelease(lock);
    waiter.join();
    EXPECT_TRUE(acquired.load());
    zfxLockDestroy(lock);
}

// ---- String comparisons -----------------------------------------------------------------------------------

TEST(Compare, CaseInsensitiveAndCounted) {
    // Results are -1, 0 or 1, and null compares equal to "". A string that is a prefix of another
    // sorts first. Bytes compare as signed char, so 0xE4 is negative and sorts before 'a'.
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {nullptr, "", 0}, {"abc", "ABD", -1}, {"ABD", "abc", 1},   {"abc", "ABC", 0}, {"ab", "abc", -1},
        {"abc", "ab", 1}, {nullptr, "a", -1}, {"\xE4", "\xC4", 0}, {"a", "\xE4", 1}, // bytes compare signed:
                                                                                     // 0xE4 sorts before
                                                                                     // ASCII
    };
    for (const Case& c : cases)
        EXPECT_EQ(zfxStrCaseCompare(c.a, c.b), c.expected) << (c.a ? c.a : "NULL") << " / " << c.b;

    // With the last argument true, any difference gives 1 in either order. With the fifth argument
    // true, case is ignored. The counts limit the comparison, so "AB" against "ab" over 2
    // characters is equal when ignoring case.
    EXPECT_EQ(zfxCompareCounted("abc", 3, "abd", 3, false, true), 1);
    EXPECT_EQ(zfxCompareCounted("abd", 3, "abc", 3, false, true), 1);
    EXPECT_EQ(zfxCompareCounted("abd", 3, "abc", 3, false, false), 1);
    EXPECT_EQ(zfxCompareCounted("ab", 2, "abc", 3, false, false), -1);
    EXPECT_EQ(zfxCompareCounted("ABx", 2, "abY", 2, true, false), 0);
    EXPECT_EQ(zfxCompareCounted("ABx", 2, "abY", 2, false, false), -1);

    struct NCase {
        const char* a;
        const char* b;
        int n;
        int exact;
        int noCase;
    } ncases[] = {
        {"abc", "abd", 2, 0, 0},  {"abc", "abd", 3, -1, -1}, {"abc", "abcdef", 5, 0, 0},
        {"ABC", "abd", 2, -1, 0}, {nullptr, "", 3, 0, 0},    {"abc", "ABC", 3, 1, 0},
        {"x", "y", -1, 0, 0},
    };
    // A comparison over n characters stops where either string ends, so "abc" equals "abcdef" over
    // 5. A negative count compares nothing, and null equals "". In exact mode 'A' sorts before
    // 'a'.
    for (const NCase& c : ncases) {
        EXPECT_EQ(zfxStrNCompare(c.a, c.b, c.n), c.exact) << c.b << " " << c.n;
        EXPECT_EQ(zfxStrNCaseCompare(c.a, c.b, c.n), c.noCase) << c.b << " " << c.n;
    }
}

TEST(Compare, NullSortsFirstAndEqualityHelpers) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        bool ignoreCase, equalOnly;
        int expected;
    } cases[] = {
        {nullptr, "x", 0, false, false, -1},    {"x", nullptr, 0, false, false, 1},
        {nullptr, nullptr, 0, false, false, 0}, {nullptr, "", 0, false, false, -1},
        {"abc", "abd", 2, false, false, 0},     {"abc", "abd", 0, false, false, -1},
        {"b", "a", 0, false, true, 1},          {"a", "b", 0, false, true, 1},
        {"ABC", "abc", 0, true, false, 0},      {"ab", "abc", 0, false, false, -1},
        {"\xE4", "a", 0, false, false, -1},
    };
    // Null sorts before every string, even "", and two nulls are equal. A nonzero n limits the
    // characters compared, while 0 compares whole strings. The equality-only mode gives 1 for any
    // difference.
    for (const Case& c : cases)
        EXPECT_EQ(zfxCompare(c.a, c.b, c.n, c.ignoreCase, c.equalOnly), c.expected)
            << (c.a ? c.a : "NULL") << " / " << (c.b ? c.b : "NULL");

    EXPECT_TRUE(zfxStrEqualN("abcd", "abce", 3));
    EXPECT_FALSE(zfxStrEqualN("abcd", "abce", 4));
    EXPECT_TRUE(zfxStrEqual("abc", "abc"));
    EXPECT_FALSE(zfxStrEqual("abc", "ABC"));
    EXPECT_TRUE(zfxStrEqualNoCase("abc", "ABC"));
    // Two nulls are equal, but null is not equal to "".
    EXPECT_TRUE(zfxStrEqual(nullptr, nullptr));
    EXPECT_FALSE(zfxStrEqual(nullptr, ""));
}

// ---- Registry and settings
// ----------------------------------------------------------------------------------

const char* const kSystemSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmor\\ZARNsystem]\n";

// A registry file whose ZDBS_HOME is the temporary directory, with settings file text.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        // The registry's system section names the temporary directory as ZDBS_HOME, and
        // ZARN_REGISTRY points at it. ZDBS_HOME is unset in the environment so the registry's home
        // is used, and the release drops cached settings left by earlier tests.
        registry = dir.write("registry.ini", std::string(kSystemSection) + "ZDBS_HOME=" + dir.path() + "\n");
        env = std::make_unique<ScopedEnv>("ZARN_REGISTRY", registry.c_str());
        noHome = std::make_unique<ScopedEnv>("ZDBS_HOME", nullptr);
        zfxReleaseSystemVariables();
    }
    void TearDown() override { zfxReleaseSystemVariables(); }

    // The settings file lives at conf/zdbs.conf under the home.
    void writeSettings(const std::string& text) { dir.write("conf/zdbs.conf", text); }

    // Looks a name up on a new thread, so the lookup reads the settings file afresh.
    static std::string lookupFresh(const char* name) {
        std::string result;
        std::thread([&] {
            char* value = zfxGetSystemVariable(name);
            // Writing "=value" or "unset" keeps a setting with an empty value apart from one that
            // is not set.
            result = value != nullptr ? std::string("=") + value : "unset";
            zfxFree(value);
        }).join();
        return result;
    }

    static std::string lookup(const char* name) {
        // Runs on the calling thread, so the result comes from that thread's cache once the file
        // has been read.
        char* value = zfxGetSystemVariable(name);
        std::string result = value != nullptr ? std::string("=") + value : "unset";
        zfxFree(value);
        return result;
    }

    TempDir dir;
    std::string registry;
    std::unique_ptr<ScopedEnv> env;
    std::unique_ptr<ScopedEnv> noHome;
};

TEST_F(Settings, LinesOfTheSettingsFile) {
    writeSettings("# a comment line\n"
                  "zdbs_log=/var/log/zdbs   \t# where the logs go\n"
                  "ZDBS_LOG=/second\n"
                  "SPACED =x\n"
                  "PLAIN=value with  blanks  \r\n"
                  "LEAD=  lead\n"
                  "HASHONLY=# all comment\n"
                  "no equals sign here\n"
                  "EMPTY=\n"
                  "TWO=a=b\n");
    // The environment wins over the file, so ZDBS_LOG is unset for the file's own value to be
    // seen.
    ScopedEnv noLog("ZDBS_LOG", nullptr);
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"ZDBS_LOG", "=/var/log/zdbs"}, // first line wins, name ignoring case, comment and blanks cut
        {"SPACED", "unset"},            // the name is taken as written: "SPACED " is another name
        {"SPACED ", "=x"},
        {"PLAIN", "=value with  blanks"},
        {"LEAD", "=  lead"},
        {"HASHONLY", "="},
        {"EMPTY", "="},
        {"TWO", "=a=b"},
        {"MISSING", "unset"},
        {"no equals sign here", "unset"},
    };
    // A '#' starts a comment even right after '=', so HASHONLY is set but empty. Trailing blanks
    // and "\r" are cut, while leading blanks in a value stay. Only the first '=' splits a line,
    // and a line without '=' defines nothing.
    for (const Case& c : cases)
        EXPECT_EQ(lookupFresh(c.name), c.expected) << c.name;
    EXPECT_EQ(zfxGetSystemVariable(nullptr), nullptr);
}

TEST_F(Settings, EnvironmentWinsWithOrWithoutASettingsFile) {
    writeSettings("ZDBS_LOG=/from/file\n");
    {
        ScopedEnv log("ZDBS_LOG", "/from/env");
        EXPECT_EQ(lookupFresh("ZDBS_LOG"), "=/from/env");
        // The lowercase name is not in the environment, whose names match exactly. The lookup
        // falls through to the file, which matches names ignoring case.
        EXPECT_EQ(lookupFresh("zdbs_log"), "=/from/file"); // the environment's names are exact
    }
    // The fallback file is read when the home has no settings file. If it exists here, the "unset"
    // expectations below could not hold.
    if (TempDir::exists(ZFX_SETTINGS_FALLBACK))
        GTEST_SKIP() << ZFX_SETTINGS_FALLBACK " exists on this machine";
    // Without a settings file a setting of the environment is still set (a server given its settings in
    // its environment needs no file); one named nowhere is not.
    ScopedEnv log("ZDBS_LOG", "/from/env");
    // A registry file that does not exist names no home.
    ScopedEnv noRegistry("ZARN_REGISTRY", dir.file("missing.ini").c_str());
    EXPECT_EQ(lookupFresh("ZDBS_LOG"), "=/from/env");
    EXPECT_EQ(lookupFresh("ZDBS_OTHER"), "unset");
    // This registry names a home that has no settings file.
    ScopedEnv homeWithoutFile(
        "ZARN_REGISTRY",
        dir.write("other.ini", std::string(kSystemSection) + "ZDBS_HOME=/nonexistent\n").c_str());
    EXPECT_EQ(lookupFresh("ZDBS_LOG"), "=/from/env");
    EXPECT_EQ(lookupFresh("ZDBS_OTHER"), "unset");
}

TEST_F(Settings, TheHomeOfTheEnvironmentComesBeforeTheRegistrys) {
    writeSettings("WHERE=registry home\n");
    const std::string own = dir.path() + "/own";
    dir.write("own/conf/zdbs.conf", "WHERE=own home\n");
    const bool fallback = TempDir::exists(ZFX_SETTINGS_FALLBACK);
    const struct {
        const char* home; // ZDBS_HOME of the environment (nullptr: unset)
        const char* expected;
    } cases[] = {
        {own.c_str(), "=own home"},
        {nullptr, "=registry home"},
        {"", "=registry home"}, // an empty variable names no home
        // A home without a settings file has the fallback file's settings, not another home's.
        {"/nonexistent", fallback ? nullptr : "unset"},
    };
    for (const auto& c : cases) {
        ScopedEnv home("ZDBS_HOME", c.home);
        // A null expected value marks a case whose result depends on the fallback file, so it is
        // not checked.
        if (c.expected) {
            EXPECT_EQ(lookupFresh("WHERE"), c.expected) << (c.home ? c.home : "(unset)");
        }
    }
}

TEST_F(Settings, EachThreadReadsTheFileOnceUntilReleased) {
    writeSettings("NAME=first\n");
    EXPECT_EQ(lookup("NAME"), "=first");
    writeSettings("NAME=second\n");
    // This thread keeps the value it cached even though the file has changed. Only
    // zfxReleaseSystemVariables makes it read the file again.
    EXPECT_EQ(lookup("NAME"), "=first");       // this thread's cache
    EXPECT_EQ(lookupFresh("NAME"), "=second"); // a new thread reads the file
    zfxReleaseSystemVariables();
    EXPECT_EQ(lookup("NAME"), "=second");
}

TEST_F(Settings, AnEmptyFileIsReadAgainAtTheNextLookup) {
    writeSettings("");
    // An empty file leaves nothing cached, so the same thread reads the file again at the next
    // lookup.
    EXPECT_EQ(lookup("NAME"), "unset");
    writeSettings("NAME=now\n");
    EXPECT_EQ(lookup("NAME"), "=now");
}

TEST_F(Settings, LongLinesStayWhole) {
    std::string longValue(2000, 'v');
    // If the long line were split while reading, its tail "B=C" would become a line of its own.
    // Since the first line wins, B would then be "C" instead of "real".
    writeSettings("A=" + longValue + "B=C\nB=real\n");
    EXPECT_EQ(lookupFresh("A"), "=" + longValue + "B=C");
    EXPECT_EQ(lookupFresh("B"), "=real");
}

TEST_F(Settings, RegistryRead) {
    // This rewrites the registry file that SetUp pointed at. It adds a ';' comment line, blanks
    // around the '=' and around the value, and a 40-character value.
    dir.write("registry.ini", std::string("; registry of the test\n") + kSystemSection +
                                  "ZDBS_HOME = /opt/zdbs \n" + "LONG=" + std::string(40, 'x') + "\n");
    char buf[32];
    memset(buf, '#', sizeof buf);
    EXPECT_TRUE(
        zfxReadRegistryString(ZFX_HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelmor\\ZARNsystem\\ZDBS_HOME", buf, 32));
    EXPECT_STREQ(buf, "/opt/zdbs");
    EXPECT_TRUE(
        zfxReadRegistryString(ZFX_HKEY_LOCAL_MACHINE, "software\\pelmor\\zarnsystem\\zdbs_home", buf, 32));

    // A value that is missing, or too long for the buffer: false with the buffer zero-filled.
    const char* zeroFilled[] = {"SOFTWARE\\Pelmor\\ZARNsystem\\NOPE", "SOFTWARE\\Pelmor\\ZARNsystem\\LONG"};
    for (const char* path : zeroFilled) {
        memset(buf, '#', sizeof buf);
        EXPECT_FALSE(zfxReadRegistryString(ZFX_HKEY_LOCAL_MACHINE, path, buf, 32)) << path;
        for (char c : buf)
            EXPECT_EQ(c, 0) << path;
    }
    // A missing key leaves the buffer untouched.
    memset(buf, '#', sizeof buf);
    EXPECT_FALSE(zfxReadRegistryString(ZFX_HKEY_LOCAL_MACHINE, "SOFTWARE\\Other\\ZDBS_HOME", buf, 32));
    EXPECT_EQ(buf[0], '#');
    // A null root key, or a buffer size of 0, makes the read fail.
    EXPECT_FALSE(zfxReadRegistryString(nullptr, "SOFTWARE\\Pelmor\\ZARNsystem\\ZDBS_HOME", buf, 32));
    EXPECT_FALSE(
        zfxReadRegistryString(ZFX_HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelmor\\ZARNsystem\\ZDBS_HOME", buf, 0));
}

} // namespace
