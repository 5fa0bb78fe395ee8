// Sessions: login, thread binding, handles, settings and symbols, the shell's words and date forms, the
// clock, normalisation, the status stack and messages.
#include <thread>

#include "kernel_test_util.h"

using namespace zktest;

namespace {

// Asks ZdbVersion for the version text, passing the buffer's size as the room in length; a status
// other than ZDB_DONE fails the calling test through EXPECT_EQ, and the buffer is returned as a
// string either way.
std::string Version() {
    char text[64];
    int32_t length = sizeof text;
    EXPECT_EQ(ZdbVersion(text, &length), ZDB_DONE);
    return text;
}

// Pads code with spaces to sixteen characters and passes 17 as the room, the terminator included.
// The result is whatever the buffer holds after the call, so a code the shell does not know comes
// back still padded. rc, when given, receives the status.
std::string Symbol(const char* code, int32_t* rc = nullptr) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%-16s", code);
    int32_t length = 17;
    int32_t r = ZdbShellSymbol(buffer, &length);
    if (rc) *rc = r;
    return buffer;
}

// Reads the current date in the session's date form, with the same room and status handling as
// Version.
std::string CurrentDate() {
    char text[64];
    int32_t length = sizeof text;
    EXPECT_EQ(ZdbCurrentDate(text, &length), ZDB_DONE);
    return text;
}

// 2015-03-25 10:30:45.250 local time.
int64_t FrozenMoment() {
    // mktime reads tm_year as years since 1900 and tm_mon from 0, and tm_isdst of -1 lets it
    // settle daylight saving itself, so this is local wall-clock time in any zone; the seconds are
    // turned into milliseconds and 250 ms is added for zk_freeze_clock.
    struct tm t {};
    t.tm_year = 115;
    t.tm_mon = 2;
    t.tm_mday = 25;
    t.tm_hour = 10;
    t.tm_min = 30;
    t.tm_sec = 45;
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t)) * 1000 + 250;
}

} // namespace

// A plain TEST without the KernelTest fixture, so it opens its own memory home with the admin user
// and resets it at the end. The table shows that user names are matched without regard to case
// while passwords must match exactly, and that empty or unknown names are refused with the same
// code.
TEST(KernelLogin, UserAndPasswordAreChecked) {
    ASSERT_EQ(zk_open_memory_home("admin", "secret"), ZDB_DONE);
    ASSERT_EQ(zk_add_user("reader", "pw1", 0), ZDB_DONE) << zk_last_error();
    struct Case {
        const char* user;
        const char* password;
        int32_t rc;
    } cases[] = {
        {"admin", "secret", ZDB_DONE},    {"ADMIN", "secret", ZDB_DONE},   {"reader", "pw1", ZDB_DONE},
        {"admin", "Secret", ZDB_E_LOGIN}, {"admin", "", ZDB_E_LOGIN},      {"nobody", "secret", ZDB_E_LOGIN},
        {"", "secret", ZDB_E_LOGIN},      {nullptr, "secret", ZDB_E_NULL}, {"admin", nullptr, ZDB_E_NULL}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZdbStartZarn(c.user, c.password, 9, 0), c.rc) << (c.user ? c.user : "NULL");
        // A second start on a thread that already has a session is refused, and the stop then ends
        // the one session.
        if (c.rc == ZDB_DONE) {
            EXPECT_EQ(ZdbStartZarn(c.user, c.password, 9, 0), ZDB_E_SESSION_OPEN);
            EXPECT_EQ(ZdbStopZarn(0), ZDB_DONE);
        }
        // Every case, accepted or refused, leaves no session behind, so the next case starts
        // clean.
        EXPECT_EQ(zk_session_count(), 0);
    }
    // The refusal's text is there without a session, and names no detail about which part was wrong.
    EXPECT_EQ(ZdbStartZarn("nobody", "x", 9, 0), ZDB_E_LOGIN);
    EXPECT_EQ(Message(ZDB_E_LOGIN), "Invalid user name or password.");
    // A 64-character name is refused as too long, and since that leaves no session open, the stop
    // that follows reports ZDB_E_NO_SESSION.
    std::string tooLong(64, 'u');
    EXPECT_EQ(ZdbStartZarn(tooLong.c_str(), "x", 9, 0), ZDB_E_NAME_LONG);
    EXPECT_EQ(ZdbStopZarn(0), ZDB_E_NO_SESSION);
    zk_reset();
}

// Before ZdbStartZarn each session-bound call refuses: status calls return ZDB_E_NO_SESSION,
// QueryRCS returns nullptr and zk_live_handles returns -1.
TEST(KernelLogin, CallsWithoutSessionAreRefused) {
    ASSERT_EQ(zk_open_memory_home("admin", "secret"), ZDB_DONE);
    ZdbHandle control = 0;
    EXPECT_EQ(ZdbCreateRecordControl(&control), ZDB_E_NO_SESSION);
    EXPECT_EQ(QueryRCS("SQL_SELECTTEXT", 7), nullptr);
    EXPECT_EQ(ZdbSaveStatus(), ZDB_E_NO_SESSION);
    EXPECT_EQ(zk_live_handles(), -1);
    zk_reset();
    // Odd statuses mean success throughout these tests, so % 2 == 0 accepts any failing code.
    EXPECT_EQ(ZdbStartZarn("admin", "secret", 9, 0) % 2, 0); // no home open and no ZDBS_HOME
}

TEST_F(KernelTest, SessionsAreBoundToTheirThreads) {
    ASSERT_EQ(zk_add_user("other", "pw", 0), ZDB_DONE) << zk_last_error();
    ZdbHandle mine = 0;
    ASSERT_EQ(ZdbCreateRecordControl(&mine), ZDB_DONE);
    ZdbHandle theirs = 0;
    int32_t foreignRc = 0, ownRc = 0;
    // The thread writes its results into variables captured by reference, and they are checked
    // only after join. An ASSERT inside the lambda returns from the lambda alone.
    std::thread t([&] {
        // A new thread has no session until it logs in; then its handles are its own.
        EXPECT_EQ(ZdbSaveStatus(), ZDB_E_NO_SESSION);
        ASSERT_EQ(ZdbStartZarn("other", "pw", 9, 0), ZDB_DONE);
        // mine was made by the main thread's session, so the other session's call is refused as a
        // bad handle.
        foreignRc = ZdbSetBase(mine, "T1", ZDB_MODE_READ);
        ownRc = ZdbCreateRecordControl(&theirs);
        // Both sessions are open at once here: the main thread's and this one.
        EXPECT_EQ(zk_session_count(), 2);
        ZdbStopZarn(0);
    });
    t.join();
    EXPECT_EQ(foreignRc, ZDB_E_HANDLE);
    EXPECT_EQ(ownRc, ZDB_DONE);
    EXPECT_NE(theirs, 0u);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(ZdbSetBase(theirs, "T1", ZDB_MODE_READ), ZDB_E_HANDLE); // another session's, now ended
    // After the thread's ZdbStopZarn only the main thread's session remains.
    EXPECT_EQ(zk_session_count(), 1);
    EXPECT_EQ(ZdbDeleteRecordControl(&mine), ZDB_DONE);
}

TEST_F(KernelTest, StaleAndMadeUpHandlesAreRefused) {
    ZdbHandle control = 0, cursor = 0;
    ASSERT_EQ(ZdbCreateRecordControl(&control), ZDB_DONE);
    ZdbHandle copy = control;
    // The create call refuses to overwrite a variable that still holds a live handle, and deletion
    // sets the variable back to 0.
    EXPECT_EQ(ZdbCreateRecordControl(&control), ZDB_E_ARGUMENT); // the variable must be 0
    EXPECT_EQ(ZdbDeleteRecordControl(&control), ZDB_DONE);
    EXPECT_EQ(control, 0u);
    // Zero, the handle just deleted, its neighbour, its bitwise complement and a value with only
    // the top and bottom bits set are each refused by every handle-taking call shown, deletion
    // included.
    const ZdbHandle bad[] = {0, copy, copy + 1, ~copy, 0x8000000000000001ull};
    for (ZdbHandle h : bad) {
        ZdbHandle v = h;
        EXPECT_EQ(ZdbSetBase(h, "T1", ZDB_MODE_READ), ZDB_E_HANDLE) << h;
        EXPECT_EQ(ZdbGetRecordInBase(h, 1), ZDB_E_HANDLE) << h;
        EXPECT_EQ(ZdbPutRecord(h, nullptr), ZDB_E_HANDLE) << h;
        // The deletion calls take the address of a copy, so h stays unchanged for the calls that
        // follow it.
        EXPECT_EQ(ZdbDeleteRecordControl(&v), ZDB_E_HANDLE) << h;
        EXPECT_EQ(ZdbSetCursor(&cursor, h, 1, 0, 0), ZDB_E_HANDLE) << h;
        int32_t count = 0;
        EXPECT_EQ(ZdbItemCount(h, &count), ZDB_E_HANDLE) << h;
        EXPECT_EQ(ZdbDeleteCursor(&v), ZDB_E_HANDLE) << h;
    }
    // cursor stays 0 because every ZdbSetCursor above was refused.
    EXPECT_EQ(cursor, 0u);
}

TEST_F(KernelTest, SettingsLiveForTheSessionAndTheirTextsStayValid) {
    EXPECT_EQ(QueryRCS("SQL_SELECTTEXT", 7), nullptr);
    ASSERT_EQ(UpdateRCS("SQL_SELECTTEXT", "1"), ZDB_DONE);
    // The lower-case name finds the setting made under the upper-case one, so the lookup ignores
    // case.
    const char* first = QueryRCS("sql_selecttext", 7);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "1");
    ASSERT_EQ(UpdateRCS("SQL_SELECTTEXT", "0"), ZDB_DONE);
    EXPECT_STREQ(QueryRCS("SQL_SELECTTEXT", 7), "0");
    EXPECT_STREQ(first, "1"); // the earlier text is still readable
    ASSERT_EQ(UpdateRCS("SQL_SELECTTEXT", nullptr), ZDB_DONE);
    EXPECT_EQ(QueryRCS("SQL_SELECTTEXT", 7), nullptr);
    EXPECT_STREQ(first, "1");
    // Switching between the same values reuses their texts instead of growing.
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ(UpdateRCS("ZARNSQL_LOG", i % 2 ? "3" : "0"), ZDB_DONE);
    // Symbols and system settings.
    const char* bases = QueryRCS("ZARNSQL_BASES", 7);
    ASSERT_NE(bases, nullptr);
    // ZARNSQL_BASES is found with the flags 7 but not with ZDB_RCS_SESSION alone, so it is not a
    // session setting.
    EXPECT_EQ(QueryRCS("ZARNSQL_BASES", ZDB_RCS_SESSION), nullptr);
    setenv("ZK_TEST_SYSTEM_SETTING", "from the environment", 1);
    // An environment variable is returned as a system setting under the flags 7, but not when the
    // query asks only for session settings and symbols.
    EXPECT_STREQ(QueryRCS("ZK_TEST_SYSTEM_SETTING", 7), "from the environment");
    EXPECT_EQ(QueryRCS("ZK_TEST_SYSTEM_SETTING", ZDB_RCS_SESSION | ZDB_RCS_SYMBOL), nullptr);
    setenv("ZDBS_ADMIN_PASSWORD", "top secret", 1);
    // A name containing PASSWORD is not returned in either case shown, whether it comes from the
    // environment or from an UpdateRCS that succeeded.
    EXPECT_EQ(QueryRCS("ZDBS_ADMIN_PASSWORD", 7), nullptr);
    EXPECT_EQ(UpdateRCS("MY_PASSWORD", "x"), ZDB_DONE);
    EXPECT_EQ(QueryRCS("MY_PASSWORD", 7), nullptr);
    unsetenv("ZK_TEST_SYSTEM_SETTING");
    unsetenv("ZDBS_ADMIN_PASSWORD");
    // Bad names and values.
    std::string longName(256, 'N'), longValue(4096, 'v');
    // The names are 256 characters long, and the values 4096 characters (refused) and 4095
    // (accepted after substr(1)), which puts the value limit between the two.
    EXPECT_EQ(UpdateRCS(longName.c_str(), "1"), ZDB_E_NAME_LONG);
    EXPECT_EQ(QueryRCS(longName.c_str(), 7), nullptr);
    // A name with a space and an empty name are both malformed, while a null name is reported as
    // ZDB_E_NULL.
    EXPECT_EQ(UpdateRCS("A B", "1"), ZDB_E_NAME);
    EXPECT_EQ(UpdateRCS("", "1"), ZDB_E_NAME);
    EXPECT_EQ(UpdateRCS(nullptr, "1"), ZDB_E_NULL);
    EXPECT_EQ(UpdateRCS("LONG", longValue.c_str()), ZDB_E_SETTING);
    EXPECT_EQ(UpdateRCS("LONG", longValue.substr(1).c_str()), ZDB_DONE);
}

TEST_F(KernelTest, SettingsBelongToOneSession) {
    // The setting is made in the fixture's session and is gone after logging out and in again, so
    // settings do not outlive their session.
    ASSERT_EQ(UpdateRCS("SQL_LAZYINDEX", "0"), ZDB_DONE);
    ASSERT_EQ(ZdbStopZarn(0), ZDB_DONE);
    ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE);
    EXPECT_EQ(QueryRCS("SQL_LAZYINDEX", 7), nullptr);
}

TEST_F(KernelTest, VersionComesFromASettingOrTheSession) {
    // The version comes from the session by default. A ZDBS_VERSION environment variable takes its
    // place, and after unsetenv so does a session setting of the same name.
    EXPECT_EQ(Version(), "3.4-0");
    setenv("ZDBS_VERSION", "3.3-9", 1);
    EXPECT_EQ(Version(), "3.3-9");
    unsetenv("ZDBS_VERSION");
    ASSERT_EQ(UpdateRCS("ZDBS_VERSION", "3.3-2"), ZDB_DONE);
    EXPECT_EQ(Version(), "3.3-2");
    // A 5-byte room is too small for the version text, a room of 0 is refused as a bad length, and
    // a null buffer is reported before either.
    char small[5];
    int32_t length = sizeof small;
    EXPECT_EQ(ZdbVersion(small, &length), ZDB_E_BUFFER);
    length = 0;
    EXPECT_EQ(ZdbVersion(small, &length), ZDB_E_LENGTH);
    EXPECT_EQ(ZdbVersion(nullptr, &length), ZDB_E_NULL);
}

TEST_F(KernelTest, ShellSymbolsGiveTheCommandWords) {
    // Three-letter codes and the words they stand for; the last pair shows that lower-case codes
    // are accepted too.
    const std::pair<const char*, const char*> words[] = {
        {"FIN", "FIND"},   {"BAS", "BASE"},    {"SEL", "SELECT"}, {"FRL", "FROM"},
        {"FTL", "TO"},     {"NOT", "NOT"},     {"RXX", "R"},      {"AND", "AND"},
        {"ORX", "OR"},     {"WHR", "WHERE"},   {"DES", "DESC"},   {"SFX", "SUBSELECT"},
        {"DEF", "DEFINE"}, {"MIN", "MINHITS"}, {"CMI", "-50"},    {"fin", "FIND"}};
    for (const auto& [code, word] : words) {
        char buffer[17];
        std::snprintf(buffer, sizeof buffer, "%-16s", code);
        int32_t length = 17;
        EXPECT_EQ(ZdbShellSymbol(buffer, &length), ZDB_DONE) << code;
        EXPECT_STREQ(buffer, word);
        // On success length is set to the word's length, and the buffer holds the word with its
        // terminator.
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(word)));
    }
    int32_t rc = 0;
    EXPECT_EQ(Symbol("XYZ", &rc), "XYZ             "); // unknown: the buffer stays as it was
    EXPECT_EQ(rc % 2, 0);
    // The room of 5 is refused with ZDB_E_BUFFER; SUBSELECT alone would need 10 bytes with its
    // terminator.
    char tiny[5] = "SFX ";
    int32_t length = 5;
    EXPECT_EQ(ZdbShellSymbol(tiny, &length), ZDB_E_BUFFER);
}

TEST_F(KernelTest, DateFormsShapeTheCurrentDate) {
    // Freezing the clock keeps the current date and time fixed, so every expected text below is
    // exact.
    zk_freeze_clock(FrozenMoment());
    char seps[64];
    int32_t kind = 0;
    ASSERT_EQ(ZdbSessionInfo(ZDB_SESSION_DATEFORM, seps, &kind), ZDB_DONE);
    // The session starts with form 1 and the separators "--".
    EXPECT_EQ(kind, 1);
    EXPECT_STREQ(seps, "--");
    const struct {
        int32_t kind;
        const char* seps;
        // The kind fixes the order, width and month style of the three fields, and the separators
        // text gives the one between the first two fields and then the one between the last two. A
        // single separator serves both places, and kinds 16 and 17 take none.
        const char* date;
    } forms[] = {{1, "--", "2015-03-25"},   {1, "/.", "2015/03.25"},  {1, "/", "2015/03/25"},
                 {2, "//", "2015/3/25"},    {3, "--", "15-3-25"},     {4, "--", "2015-MAR-25"},
                 {5, "  ", "15 MAR 25"},    {6, "//", "03/25/2015"},  {7, "//", "3/25/2015"},
                 {8, "//", "3/25/15"},      {9, "- ", "MAR-25 2015"}, {10, "--", "MAR-25-15"},
                 {11, "..", "25.03.2015"},  {12, "..", "25.3.2015"},  {13, "..", "25.3.15"},
                 {14, "--", "25-MAR-2015"}, {15, "--", "25-MAR-15"},  {16, "", "20150325"},
                 {17, "", "150325"}};
    for (const auto& f : forms) {
        ASSERT_EQ(ZdbShellDefDateform(f.kind, f.seps), ZDB_DONE);
        EXPECT_EQ(CurrentDate(), f.date) << f.kind;
    }
    ASSERT_EQ(ZdbSessionInfo(ZDB_SESSION_DATEFORM, seps, &kind), ZDB_DONE);
    // The last form defined stays in force.
    EXPECT_EQ(kind, 17);
    // Kinds 0 and 18 fall outside the valid 1 to 17 and are refused, and a separator text of 33
    // characters is too long.
    EXPECT_EQ(ZdbShellDefDateform(0, "--"), ZDB_E_ARGUMENT);
    EXPECT_EQ(ZdbShellDefDateform(18, "--"), ZDB_E_ARGUMENT);
    std::string longSeps(33, '-');
    EXPECT_EQ(ZdbShellDefDateform(1, longSeps.c_str()), ZDB_E_LENGTH);
    ASSERT_EQ(ZdbShellDefDateform(11, ".."), ZDB_DONE);
    ASSERT_EQ(ZdbShellDefDateform(12, nullptr), ZDB_DONE); // NULL keeps the separators
    // Form 12 is printed with the ".." kept from the form 11 defined just before.
    EXPECT_EQ(CurrentDate(), "25.3.2015");
    char time[16];
    int32_t length = sizeof time;
    // The time prints as hours, minutes and seconds of two digits each, 8 characters in all, and
    // length is set to that count.
    ASSERT_EQ(ZdbCurrentTime(time, &length), ZDB_DONE);
    EXPECT_STREQ(time, "10:30:45");
    EXPECT_EQ(length, 8);
    // Advancing the frozen clock by 60000 ms moves the time on by exactly one minute.
    zk_advance_clock(60 * 1000);
    length = sizeof time;
    ZdbCurrentTime(time, &length);
    EXPECT_STREQ(time, "10:31:45");
}

TEST_F(KernelTest, SessionInfoReportsTheCharacterSet) {
    char name[64];
    int32_t code = 0;
    ASSERT_EQ(ZdbSessionInfo(ZDB_SESSION_CHARSET, name, &code), ZDB_DONE);
    // The default character-set code is 1.
    EXPECT_EQ(code, 1);
    // Each ZDBS_CHARS value selects its code, and the unknown "xyz" gives 1, the same code as MUL.
    const std::pair<const char*, int32_t> sets[] = {{"UTF", 16}, {"LA2", 2}, {"CHI", 17}, {"GBK", 18},
                                                    {"SJI", 20}, {"MUL", 1}, {"xyz", 1}};
    for (const auto& [chars, expected] : sets) {
        ASSERT_EQ(UpdateRCS("ZDBS_CHARS", chars), ZDB_DONE);
        ASSERT_EQ(ZdbSessionInfo(ZDB_SESSION_CHARSET, name, &code), ZDB_DONE);
        EXPECT_EQ(code, expected) << chars;
    }
    // An unknown selector is refused as an argument error, and a null code pointer as ZDB_E_NULL.
    EXPECT_EQ(ZdbSessionInfo(7, name, &code), ZDB_E_ARGUMENT);
    EXPECT_EQ(ZdbSessionInfo(2, name, nullptr), ZDB_E_NULL);
}

TEST_F(KernelTest, NormalisationNeverGrowsTheText) {
    const struct {
        const char* in;
        int32_t mode;
        const char* out;
    } cases[] = {{"  a  b  ", 1, "a  b"},  {"  a \t b  ", 2, " a b "},
                 {"  a \t b  ", 3, "a b"}, {"Abc d\xe9", 4, "ABC D\xc9"},
                 {" x  y ", 7, "X Y"},     {"", 7, ""},
                 {"   ", 3, ""},           {"ab", 0, "ab"}};
    for (const auto& c : cases) {
        std::string buffer(c.in);
        // resize appends a zero byte, so the buffer is terminated while length passes only the
        // text's bytes.
        buffer.resize(buffer.size() + 1);
        int32_t length = static_cast<int32_t>(std::strlen(c.in));
        ASSERT_EQ(ZdbStrNormalize(buffer.data(), &length, c.mode), ZDB_DONE) << c.in;
        // The result is read through the returned length, because the text may have shrunk.
        EXPECT_EQ(std::string(buffer.data(), length), c.out) << c.in << " mode " << c.mode;
    }
    char text[4] = "abc";
    // A negative length and mode 8 are each refused before the null-text check below.
    int32_t length = -1;
    EXPECT_EQ(ZdbStrNormalize(text, &length, 7), ZDB_E_LENGTH);
    length = 3;
    EXPECT_EQ(ZdbStrNormalize(text, &length, 8), ZDB_E_ARGUMENT);
    EXPECT_EQ(ZdbStrNormalize(nullptr, &length, 7), ZDB_E_NULL);
}

TEST_F(KernelTest, StatusStackNestsAndRefusesUnbalancedUse) {
    // Restoring from an empty stack is refused.
    EXPECT_EQ(ZdbLoadStatus(ZDB_STATUS_RESTORE), ZDB_E_STATUS);
    // ZDB_MAX_STATUS_DEPTH saves fill the stack, and one more is refused. PEEK leaves the top in
    // place, so depth minus one restores leave a single entry, which DROP removes; the restore
    // after that finds the stack empty again.
    for (int i = 0; i < ZDB_MAX_STATUS_DEPTH; ++i)
        ASSERT_EQ(ZdbSaveStatus(), ZDB_DONE) << i;
    EXPECT_EQ(ZdbSaveStatus(), ZDB_E_STATUS);
    EXPECT_EQ(ZdbLoadStatus(ZDB_STATUS_PEEK), ZDB_DONE); // keeps the saved status
    for (int i = 0; i < ZDB_MAX_STATUS_DEPTH - 1; ++i)
        ASSERT_EQ(ZdbLoadStatus(ZDB_STATUS_RESTORE), ZDB_DONE);
    EXPECT_EQ(ZdbLoadStatus(ZDB_STATUS_DROP), ZDB_DONE);
    EXPECT_EQ(ZdbLoadStatus(ZDB_STATUS_RESTORE), ZDB_E_STATUS);
    // 4 is not a valid load mode.
    EXPECT_EQ(ZdbLoadStatus(4), ZDB_E_ARGUMENT);
}

TEST_F(KernelTest, MessageGivesTheDetailOfTheLastFailure) {
    // Opening a missing base fails, and Message then gives the text with the base's name added.
    // ZDB_E_UNIQUE, which has not failed here, gives its plain text.
    Control c("NOSUCH", ZDB_MODE_READ);
    EXPECT_EQ(c.rc, ZDB_E_NO_BASE);
    EXPECT_EQ(Message(ZDB_E_NO_BASE), "The database does not exist: NOSUCH.");
    EXPECT_EQ(Message(ZDB_E_UNIQUE), "The value exists already in a unique field.");
    // With 8 bytes of room the message is cut to seven characters plus the terminator, and the
    // call still returns ZDB_DONE.
    char text[8];
    int32_t length = sizeof text;
    EXPECT_EQ(ZdbMessage(ZDB_E_NO_BASE, text, &length), ZDB_DONE);
    EXPECT_STREQ(text, "The dat");
}

TEST_F(KernelTest, OrdersReceivedAreTracedOnRequest) {
    uint32_t value = 0;
    // An order run before tracing is turned on is not recorded.
    ZdbExecuteCcl("FIND untraced", &value);
    EXPECT_EQ(zk_trace_count(), 0);
    zk_trace_orders(1);
    ZdbExecuteCcl("DEFINE FIND MINHITS=0", &value);
    ZdbShellOrder* order = nullptr;
    ASSERT_EQ(ZdbShellDaoPtr(&order), ZDB_DONE);
    ASSERT_NE(order, nullptr);
    // The order is written into the shell's order block, with room set first, and sent with
    // ZdbShellToDao; it is traced like an order passed to ZdbExecuteCcl.
    order->room = 400;
    std::strcpy(order->order, "BASE T1");
    ZdbShellToDao(order);
    ASSERT_EQ(zk_trace_count(), 2);
    EXPECT_STREQ(zk_trace_order(0), "DEFINE FIND MINHITS=0");
    EXPECT_STREQ(zk_trace_order(1), "BASE T1");
    // Asking past the trace count gives nullptr.
    EXPECT_EQ(zk_trace_order(2), nullptr);
    zk_trace_orders(0);
    // Once tracing is off, new orders are not recorded, and zk_trace_clear empties the list.
    ZdbExecuteCcl("FIND after", &value);
    EXPECT_EQ(zk_trace_count(), 2);
    zk_trace_clear();
    EXPECT_EQ(zk_trace_count(), 0);
}
