// Platform OS services: registry values from the INI file, service names, temporary directory, ids,
// local time, the recursive lock and the per-thread charset tables.
#include "tempdir.h"
#include "zos.h"

#include <gtest/gtest.h>

#include <clocale>
#include <netdb.h>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ZosRegistry, ValuesFromTheIniFile) {
    TempDir dir;
    // The file mixes ';' and '#' comments, a section name with spaces inside its brackets, a key
    // and value with surrounding blanks, a second key that differs only in case, and an empty
    // value.
    std::string ini = dir.write("registry.ini", "; comment\n"
                                                "# comment\n"
                                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmor\\ZARNsystem]\n"
                                                "  ZDBS_HOME = /opt/zdbs  \n"
                                                "zdbs_home=/second\n"
                                                "EMPTY=\n"
                                                "[ HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmorvex\\ZARNclient ]\n"
                                                "USRSHR=a.so;b.so\n");
    // The registry variable points at the file just written, so every read below comes from it.
    ScopedEnv env(ZOS_REGISTRY_ENV, ini.c_str());
    const char* system = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmor\\ZARNsystem";
    char buf[64];
    // The length starts at 99 so the check shows that the read overwrites it.
    size_t length = 99;
    EXPECT_EQ(zosRegistryRead(system, "ZDBS_HOME", buf, sizeof buf, &length), ZOS_REG_OK);
    // The value is trimmed to 9 characters, and the first of the two case variants of the key wins
    // over "/second".
    EXPECT_STREQ(buf, "/opt/zdbs");
    EXPECT_EQ(length, 9u);
    // Section and value names are both matched without regard to case.
    EXPECT_EQ(zosRegistryRead("hkey_local_machine\\software\\pelmor\\zarnsystem", "Zdbs_Home", buf,
                              sizeof buf, nullptr),
              ZOS_REG_OK);
    EXPECT_EQ(zosRegistryRead(system, "EMPTY", buf, sizeof buf, &length), ZOS_REG_OK);
    EXPECT_STREQ(buf, "");
    // The blanks inside the brackets do not stop the section from matching, and the ';' inside the
    // value is kept.
    EXPECT_EQ(zosRegistryRead("HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmorvex\\ZARNclient", "USRSHR", buf,
                              sizeof buf, nullptr),
              ZOS_REG_OK);
    EXPECT_STREQ(buf, "a.so;b.so");

    EXPECT_EQ(zosRegistryRead(system, "NOPE", buf, sizeof buf, nullptr), ZOS_REG_NO_VALUE);
    // A key that is only a prefix of a section name is not found, and neither is a null key.
    EXPECT_EQ(zosRegistryRead("HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelmor", "ZDBS_HOME", buf, sizeof buf, nullptr),
              ZOS_REG_NO_KEY);
    EXPECT_EQ(zosRegistryRead(nullptr, "ZDBS_HOME", buf, sizeof buf, nullptr), ZOS_REG_NO_KEY);

    // Too small: the buffer is untouched and the length tells what is needed.
    memset(buf, '#', sizeof buf);
    // Nine characters need 10 bytes: size 9 is refused, the length reports 9, and buf keeps its
    // '#'.
    EXPECT_EQ(zosRegistryRead(system, "ZDBS_HOME", buf, 9, &length), ZOS_REG_TOO_SMALL);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(buf[0], '#');
    // A null buffer with size 0 acts as a query for the length.
    EXPECT_EQ(zosRegistryRead(system, "ZDBS_HOME", nullptr, 0, &length), ZOS_REG_TOO_SMALL);
    EXPECT_EQ(zosRegistryRead(system, "ZDBS_HOME", buf, 10, &length), ZOS_REG_OK);

    ScopedEnv missing(ZOS_REGISTRY_ENV, dir.file("missing.ini").c_str());
    // A file that does not exist reports every key as missing.
    EXPECT_EQ(zosRegistryRead(system, "ZDBS_HOME", buf, sizeof buf, nullptr), ZOS_REG_NO_KEY);
}

TEST(ZosService, NamesAndNumbers) {
    // The null value leaves pczdbs without an override, so its fixed port 7311 applies.
    ScopedEnv pczdbs("ZDBS_SERVICE_PCZDBS", nullptr);
    ScopedEnv custom("ZDBS_SERVICE_MY_SVC", "4242");
    ScopedEnv bad("ZDBS_SERVICE_BROKEN", "42x");
    ScopedEnv zero("ZDBS_SERVICE_ZERO", "0");
    struct Case {
        const char* service;
        int port;
    } cases[] = {
        {"7311", 7311},
        {"1", 1},
        {"65535", 65535},
        {"0", -1},
        {"65536", -1},
        {"99999999999999999999", -1},
        {"my-svc", 4242},
        {"My_Svc", 4242},
        {"broken", -1},
        {"zero", -1},
        {"pczdbs", 7311},
        {"PCZDBS", 7311},
        {"no-such-service-here", -1},
        {"", -1},
        {nullptr, -1},
    };
    // In these cases digits alone give ports 1 to 65535, while 0, 65536 and an overflowing number
    // give -1. A name looks up ZDBS_SERVICE_ plus its upper-cased form with '-' turned into '_'.
    // That variable must hold digits only and be nonzero, so "42x" and "0" fail.
    for (const Case& c : cases)
        EXPECT_EQ(zosServicePort(c.service), c.port) << (c.service ? c.service : "NULL");

    ScopedEnv moved("ZDBS_SERVICE_PCZDBS", "5000");
    // A set variable overrides even the fixed port.
    EXPECT_EQ(zosServicePort("pczdbs"), 5000);
    // An empty variable counts as not set: the service's own port.
    ScopedEnv empty("ZDBS_SERVICE_PCZDBS", "");
    EXPECT_EQ(zosServicePort("pczdbs"), 7311);
}

TEST(ZosService, VariableOfAService) {
    char buf[32];
    // '-' and '.' both become '_', and letters are upper-cased.
    EXPECT_TRUE(zosServiceVariable("my-svc.1", buf, sizeof buf));
    EXPECT_STREQ(buf, "ZDBS_SERVICE_MY_SVC_1");
    // "ZDBS_SERVICE_PCZDBS" is 19 characters, so size 20 fits its terminator and size 19 fails
    // with an empty buffer.
    EXPECT_TRUE(zosServiceVariable("pczdbs", buf, 20)); // exactly the room it needs
    EXPECT_STREQ(buf, "ZDBS_SERVICE_PCZDBS");
    EXPECT_FALSE(zosServiceVariable("pczdbs", buf, 19));
    EXPECT_STREQ(buf, "");
    for (const char* none : {"7311", "", static_cast<const char*>(nullptr)}) {
        // Numeric, empty and null names have no variable, and each call still leaves an empty
        // string.
        EXPECT_FALSE(zosServiceVariable(none, buf, sizeof buf));
        EXPECT_STREQ(buf, "");
    }
}

TEST(ZosService, SystemServicesDatabase) {
    struct servent* known = getservbyname("ssh", "tcp");
    // Without an override the port comes from getservbyname, so the test is skipped where the
    // database has no ssh entry.
    if (known == nullptr) GTEST_SKIP() << "no services database on this machine";
    ScopedEnv none("ZDBS_SERVICE_SSH", nullptr);
    EXPECT_EQ(zosServicePort("ssh"), 22);
}

TEST(ZosTemp, TmpdirElseTmp) {
    char buf[64];
    {
        ScopedEnv tmp("TMPDIR", "/var/tmp/x");
        // The return value is the length without the NUL; size 10 leaves no room for it, so the
        // call gives -1 and an empty buffer.
        EXPECT_EQ(zosTempDir(buf, sizeof buf), 10);
        EXPECT_STREQ(buf, "/var/tmp/x");
        EXPECT_EQ(zosTempDir(buf, 10), -1); // no room for the NUL
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(zosTempDir(buf, 11), 10);
    }
    {
        ScopedEnv tmp("TMPDIR", "");
        // An empty TMPDIR counts as unset and falls back to "/tmp".
        EXPECT_EQ(zosTempDir(buf, sizeof buf), 4);
        EXPECT_STREQ(buf, "/tmp");
    }
    ScopedEnv tmp("TMPDIR", nullptr);
    EXPECT_EQ(zosTempDir(buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "/tmp");
    // A null buffer is refused with -1.
    EXPECT_EQ(zosTempDir(nullptr, 0), -1);
}

TEST(ZosIds, ProcessThreadAndTime) {
    EXPECT_EQ(zosProcessId(), static_cast<int>(getpid()));
    unsigned mine = zosThreadId(), other = 0;
    std::thread([&] { other = zosThreadId(); }).join();
    // A thread id is nonzero, differs between threads and stays the same within one thread.
    EXPECT_NE(mine, 0u);
    EXPECT_NE(mine, other);
    EXPECT_EQ(mine, zosThreadId());

    // A forked child has ids of its own, also in the thread that asked before the fork.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In the child the process id must match the new pid, and the thread id must equal that
        // pid and differ from the value the parent read before the fork.
        bool own = zosProcessId() == static_cast<int>(getpid()) && zosProcessId() != 0 &&
                   zosThreadId() == static_cast<unsigned>(getpid()) && zosThreadId() != mine;
        // _exit ends the child without running atexit handlers or flushing the parent's copied
        // stdio buffers.
        _exit(own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child kept its parent's ids";
    EXPECT_EQ(zosProcessId(), static_cast<int>(getpid()));

    ZosLocalTime t;
    zosLocalTime(&t);
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    EXPECT_EQ(t.year, tm.tm_year + 1900);
    // Unlike tm_mon, the month counts from 1, and the year is the full year.
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LE(t.millisecond, 999);
    EXPECT_GE(t.weekday, 0);
    EXPECT_LE(t.weekday, 6);
    // A null target is accepted.
    zosLocalTime(nullptr);
}

TEST(ZosMutex, RecursiveWithTryLock) {
    ZosMutex m;
    ASSERT_TRUE(zosMutexInit(&m));
    zosMutexLock(&m);
    // The owner may lock again, so TryLock succeeds, and two unlocks are then needed.
    EXPECT_TRUE(zosMutexTryLock(&m));
    bool other = true, unlockedByOther = true;
    std::thread([&] {
        other = zosMutexTryLock(&m);
        unlockedByOther = zosMutexUnlock(&m); // not the owner: refused
    }).join();
    EXPECT_FALSE(other);
    EXPECT_FALSE(unlockedByOther);
    EXPECT_TRUE(zosMutexUnlock(&m));
    EXPECT_TRUE(zosMutexUnlock(&m));
    // A third unlock has nothing left to release and fails.
    EXPECT_FALSE(zosMutexUnlock(&m));
    std::thread([&] {
        other = zosMutexTryLock(&m);
        if (other) zosMutexUnlock(&m);
    }).join();
    // Once it is fully released, another thread can take the mutex.
    EXPECT_TRUE(other);
    zosMutexDestroy(&m);
    EXPECT_FALSE(zosMutexInit(nullptr));
    EXPECT_FALSE(zosMutexTryLock(nullptr));
}

TEST(ZosTls, OneValuePerThreadAndFreedAtThreadEnd) {
    static int destroyed = 0;
    ZosTlsSlot slot;
    ASSERT_TRUE(zosTlsCreate(&slot, [](void* p) {
        ++destroyed;
        delete static_cast<int*>(p);
    }));
    int mine = 1;
    EXPECT_TRUE(zosTlsSet(slot, &mine));
    std::thread([&] {
        // A new thread starts with a null value in the slot.
        EXPECT_EQ(zosTlsGet(slot), nullptr);
        zosTlsSet(slot, new int(2));
    }).join();
    // The destructor ran once, for the value the other thread left when it ended.
    EXPECT_EQ(destroyed, 1);
    // The other thread's set did not touch this thread's value.
    EXPECT_EQ(zosTlsGet(slot), &mine);
    zosTlsSet(slot, nullptr);
    zosTlsDelete(slot);
}

TEST(ZosCharset, TablesPerCharset) {
    // A thread starts in Latin-1, which is also the state the other tests restore.
    ASSERT_EQ(zosCurrentCharset(), ZOS_CHARSET_LATIN1);
    struct Case {
        ZosCharset charset;
        unsigned char lower, upper;
    } pairs[] = {
        {ZOS_CHARSET_LATIN1, 0xE4, 0xC4}, {ZOS_CHARSET_LATIN1, 0xFC, 0xDC},  {ZOS_CHARSET_LATIN1, 0xE9, 0xC9},
        {ZOS_CHARSET_LATIN1, 'a', 'A'},   {ZOS_CHARSET_LATIN2, 0xB1, 0xA1}, // a ogonek
        {ZOS_CHARSET_LATIN2, 0xE8, 0xC8},                                   // c caron
        {ZOS_CHARSET_LATIN3, 0xBC, 0xAC},                                   // j circumflex
        {ZOS_CHARSET_GBK, 'z', 'Z'},      {ZOS_CHARSET_SHIFT_JIS, 'q', 'Q'},
    };
    for (const Case& c : pairs) {
        zosSelectCharset(c.charset);
        // Each pair is checked in both directions and with the classifiers, under the charset just
        // selected.
        EXPECT_EQ(zosToUpper(c.lower), c.upper) << c.charset << " " << int(c.lower);
        EXPECT_EQ(zosToLower(c.upper), c.lower) << c.charset << " " << int(c.upper);
        EXPECT_TRUE(zosIsAlpha(c.lower) && zosIsLower(c.lower) && zosIsUpper(c.upper));
    }

    zosSelectCharset(ZOS_CHARSET_LATIN1);
    // Letters without an upper-case form in the charset stay.
    EXPECT_EQ(zosToUpper(0xDF), 0xDF);
    EXPECT_EQ(zosToUpper(0xFF), 0xFF);
    EXPECT_TRUE(zosIsAlpha(0xDF));
    // Not letters: multiplication and division signs; white space is ASCII only.
    EXPECT_FALSE(zosIsAlpha(0xD7));
    EXPECT_TRUE(zosIsPunct(0xF7));
    EXPECT_FALSE(zosIsSpace(0xA0));
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        EXPECT_TRUE(zosIsSpace(c));
    EXPECT_TRUE(zosIsDigit('7'));
    EXPECT_FALSE(zosIsDigit(0xB2)); // superscript two
    EXPECT_TRUE(zosIsXDigit('f'));
    EXPECT_FALSE(zosIsXDigit('g'));
    EXPECT_TRUE(zosIsAlnum('0'));
    EXPECT_TRUE(zosIsCntrl(0x7F));
    // 0x85 is a control byte and is not printable, like 0x7F.
    EXPECT_TRUE(zosIsCntrl(0x85));
    EXPECT_FALSE(zosIsPrint(0x85));
    EXPECT_TRUE(zosIsPrint(' '));

    // Double-byte charsets class ASCII only.
    zosSelectCharset(ZOS_CHARSET_SHIFT_JIS);
    EXPECT_FALSE(zosIsAlpha(0xE4));
    EXPECT_EQ(zosToUpper(0xE4), 0xE4);
    // In a double-byte charset, bytes above 0x7F such as 0x82 are never mapped.
    EXPECT_EQ(zosToUpper(0x82), 0x82);

    // An unknown charset selects nothing.
    EXPECT_EQ(zosSelectCharset(static_cast<ZosCharset>(99)), ZOS_CHARSET_SHIFT_JIS);
    EXPECT_EQ(zosCurrentCharset(), ZOS_CHARSET_SHIFT_JIS);
    EXPECT_EQ(zosSelectCharset(ZOS_CHARSET_LATIN1), ZOS_CHARSET_SHIFT_JIS);
}

TEST(ZosCharset, SelectionIsPerThreadAndLeavesTheLocaleAlone) {
    // The string is copied because setlocale's returned pointer may be overwritten by later calls.
    std::string localeBefore = setlocale(LC_CTYPE, nullptr);
    zosSelectCharset(ZOS_CHARSET_LATIN2);
    ZosCharset seenByOther = ZOS_CHARSET_COUNT;
    unsigned char upperByOther = 0;
    std::thread([&] {
        seenByOther = zosCurrentCharset();
        upperByOther = zosToUpper(0xB1); // plus-minus in Latin-1: no case
    }).join();
    // The new thread still sees the default Latin-1, not this thread's Latin-2, so 0xB1 maps only
    // here.
    EXPECT_EQ(seenByOther, ZOS_CHARSET_LATIN1);
    EXPECT_EQ(upperByOther, 0xB1);
    EXPECT_EQ(zosToUpper(0xB1), 0xA1);
    EXPECT_EQ(setlocale(LC_CTYPE, nullptr), localeBefore);
    // Restoring Latin-1 lets later tests on this thread start from the default they assume.
    zosSelectCharset(ZOS_CHARSET_LATIN1);
}

} // namespace
