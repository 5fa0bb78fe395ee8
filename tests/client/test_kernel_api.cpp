// The remote kernel API against the scripted peer: the request bytes and the caller's results of the call
// pattern and each of its variants (busy and broken gates, non-fatal and any-rc replies, break and
// notification loops, deferred requests, checked and kept arrays, kept replies, the local hook, scrambled
// passwords, the version check, the symbol cache, the comforter), the four copy rules, the session-open,
// close, callback and liveness functions, and the refusals that keep the session usable.
#include "api_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace peer;
using namespace apitest;

namespace {

// Default answer to each notification while no notify callback is installed. The first ZdbXmlApi
// call below sends it, as a long item, after both of its notifications. Its 27-byte length is
// checked at the end of that test.
const Bytes kContinue = "<NOTIFY_RES OP=\"CONTINUE\"/>";

// ----------------------------------------------------------------------------------- the call pattern

TEST(KernelApi, PlainCallSendsTheRowsItemsAndReadsTheReplyOnOddCodes) {
    // Replies are consumed in order, one per request. Ok answers code 1 with the new date and a
    // u32 for value2. The second reply answers code 2 and carries a message and items that the
    // even code leaves unread.
    Api a({Ok(112, S("01.02.1999") + U32s({42})), Answer(Reply(112, 2, "bad date", S("x") + U32s({5})))});
    char date[16] = "1.2.99";
    uint32_t value2 = 9;
    // The date buffer and value2 travel both ways: their current contents go into the request, and
    // the reply's items overwrite them.
    EXPECT_EQ(ZdbCheckDate(a.h, 7, date, sizeof date, &value2), 1);
    EXPECT_STREQ(date, "01.02.1999");
    EXPECT_EQ(value2, 42u);
    // An even code: nothing is read; the in/out text comes back as sent, cut to the buffer.
    std::strcpy(date, "31.2.99");
    // A stated size of 5 makes the request carry the five bytes "31.2.", read without a
    // terminator. The copy back keeps four characters and a NUL, "31.2". value2 goes out as 42,
    // the value the first call wrote.
    EXPECT_EQ(ZdbCheckDate(a.h, 7, date, 5, &value2), 2);
    EXPECT_STREQ(date, "31.2");
    EXPECT_EQ(value2, 42u);
    // The even code with message "bad date" adds no entry to the error list.
    EXPECT_TRUE(a.Entries().empty());
    // The in/out text is read within its stated size, never past it.
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(112, U32s({7}) + S("1.2.99") + U32s({9})),
                                      Request(112, U32s({7}) + S("31.2.") + U32s({42}))}));
}

// Every variant answers ZDB_RC_BUSY, or -2 for Version, but each leaves its outputs in its own
// way. The assertions check, case by case, which outputs are kept and which are cleared.
TEST(KernelApi, BusySessionRefusesEachVariantItsWay) {
    Api a({});
    a.h->SetBusy(true);
    uint32_t v1 = 5, v2 = 6;
    // The plain variant neither sends nor reads, so v1 and v2 keep 5 and 6.
    EXPECT_EQ(ZdbGetDisplay(a.h, &v1, &v2), ZDB_RC_BUSY);
    EXPECT_EQ(v1 + v2, 11u); // plain: untouched
    uint32_t file = 7;
    EXPECT_EQ(ZdbXOpenFile(a.h, "a", "b", &file), ZDB_RC_BUSY);
    EXPECT_EQ(file, 0u); // the extension files' non-fatal reply reads an empty reply
    uint32_t record = 8;
    char name[8] = "NAME";
    EXPECT_EQ(ZdbCheckRecordName(a.h, 1, &record, name, sizeof name), ZDB_RC_BUSY);
    EXPECT_EQ(record, 8u); // its own rule: nothing is read
    EXPECT_STREQ(name, "NAME");
    char date[8] = "old";
    // CurrentDate empties its text output when refused.
    EXPECT_EQ(ZdbCurrentDate(a.h, date, sizeof date), ZDB_RC_BUSY);
    EXPECT_STREQ(date, "");
    EXPECT_TRUE(a.Entries().empty());
    char version[8];
    // Version gives -2 and the same entry that a too-short reply gives in
    // VersionNeedsItsMinimumOfReplyBytes, not ZDB_RC_BUSY.
    EXPECT_EQ(ZdbVersion(a.h, version, sizeof version), -2);
    EXPECT_EQ(a.Entries(),
              std::vector<std::string>{"Invalid message block recieved\tVersion\t.\\zarnzdb\\Czdbkit2"});
    // None of the refused calls reached the peer, so the sent list is empty.
    a.h->SetBusy(false);
    EXPECT_TRUE(a.Sent().empty());
}

TEST(KernelApi, NonFatalRepliesAreReadOnEvenCodes) {
    // Reply codes 2, 2, 4 and 6 are all even or non-one. Each call below still reads whatever
    // items its reply holds.
    Api a({Answer(Reply(727, 2)), Answer(Reply(609, 2, "", U32s({5}))), Answer(Reply(742, 4, "", U32s({3}))),
           Answer(Reply(205, 6))});
    uint32_t record = 8;
    char name[8] = "NAME";
    // The reply holds no items, so record reads as 0 and name as "". Short reads yield zero or
    // empty and never keep the caller's old values.
    EXPECT_EQ(ZdbCheckRecordName(a.h, 1, &record, name, sizeof name), 2);
    EXPECT_EQ(record, 0u);
    EXPECT_STREQ(name, "");
    uint32_t number = 0;
    // CopyEntryForm reads the 5 from its even-coded reply.
    EXPECT_EQ(ZdbCopyEntryForm(a.h, "a", "b", "c", "d", &number), 2);
    EXPECT_EQ(number, 5u);
    uint32_t part = 1;
    EXPECT_EQ(ZdbCheckPartName(a.h, 1, &part, name, sizeof name), 4);
    EXPECT_EQ(part, 3u);
    // Any-rc reply: read whatever the code; nothing left in the reply reads as "".
    char base[8] = "x";
    // Code 6 is read as well. With nothing in the reply, base becomes "" instead of keeping "x".
    EXPECT_EQ(ZdbCurrentBase(a.h, base, sizeof base), 6);
    EXPECT_STREQ(base, "");
    EXPECT_TRUE(a.Entries().empty());
}

TEST(KernelApi, BrokenSessionAnswersMinusTwoWithOneEntryExceptWhereSilent) {
    // The only scripted reply carries opcode 999, so the first request gets an answer under an
    // opcode it did not send.
    Api a({Answer(Reply(999, 1))}, false);
    EXPECT_EQ(ZdbCheckBase(a.h, "T1", 1), -2); // the reply answers another opcode
    // The mismatch marks the session broken. From then on, calls answer -2 without sending
    // anything.
    EXPECT_TRUE(a.h->Broken());
    EXPECT_EQ(a.Entries(), std::vector<std::string>{"Communication Error\tCheckBase\t.\\zarnzdb\\Czdbkit1"});
    char date[8] = "old";
    // CurrentDate on a broken session still empties its text output. Entries() now holds only this
    // call's entry, not the CheckBase one.
    EXPECT_EQ(ZdbCurrentDate(a.h, date, sizeof date), -2);
    EXPECT_STREQ(date, "");
    EXPECT_EQ(a.Entries(),
              std::vector<std::string>{"Communication Error\tCurrentDate\t.\\zarnzdb\\Czdbkit1"});
    // The checked array, the kept replies and CommandBreak refuse without an entry.
    CSTRING text("x");
    const uint32_t values[31] = {};
    // SFormFD, UseSearchForm and CommandBreak return -2 silently, so the list checked after them
    // stays empty.
    EXPECT_EQ(a.h->SFormFD(text, values, 0), -2);
    char line[8];
    EXPECT_EQ(ZdbXUseSearchForm(a.h, line, sizeof line), -2);
    char cmd[8] = "c", dao[8];
    uint32_t value = 0;
    EXPECT_EQ(ZdbCommandBreak(a.h, cmd, sizeof cmd, dao, sizeof dao, &value), -2);
    EXPECT_TRUE(a.Entries().empty());
    uint32_t control = 5;
    // DeleteRecordControl on a broken session is refused and control keeps 5. On a working session
    // the same call returns 1 and zeroes control, as
    // DeferredRequestsWaitForTheNextCallEvenWhenBusy shows.
    EXPECT_EQ(ZdbDeleteRecordControl(a.h, &control), -2);
    EXPECT_EQ(control, 5u);
    EXPECT_EQ(a.Entries(),
              std::vector<std::string>{"Communication Error\tDeleteRecordControl\t.\\zarnzdb\\Czdbkit1"});
    // Only the CheckBase request left the client. Every later call was answered locally.
    EXPECT_EQ(a.Sent().size(), 1u);
}

// -------------------------------------------------------------------------------------- loops

struct BreakContext {
    // The value OnBreak returns. It is sent back to the peer as a 2-byte item, so 0 goes out as
    // "\x00\x00".
    int16_t answer = 1;
    // Each query value OnBreak receives, in order of arrival.
    std::vector<int16_t> queries;
    // When set, OnBreak calls back into this session from inside the break loop.
    HZDB session = nullptr;
    // The return code of the record-control release made inside the loop. The test expects 1.
    int32_t queued = 0;
};

// Installed through ZdbSetComforterInterval and given the pointer set by ZdbSetComforterContext.
// Its int16 result is the answer sent for the current break query.
int16_t OnBreak(int16_t query, void* context) {
    auto* c = static_cast<BreakContext*>(context);
    c->queries.push_back(query);
    // A record control released from inside the loop waits for the next operation.
    uint32_t control = 77;
    // The release returns at once. Its 702 request goes out at the start of the next operation,
    // ahead of that operation's own request, as the sent list shows with Request(702, 77) before
    // Request(802).
    if (c->session) c->queued = ZdbDeleteRecordControl(c->session, &control);
    return c->answer;
}

TEST(KernelApi, BreakLoopAnswersEachQueryUnderTheSameOpcode) {
    // FIND A meets two break queries before any callback exists, and each is answered with 1 under
    // opcode 233. Ok(908) accepts the comforter with code 1, and FIND B then meets one query that
    // the callback answers.
    Api a({BreakQuery(233, 4), BreakQuery(233, 5), Ok(233, U32s({12})), Ok(908), BreakQuery(233, 6),
           Ok(233, U32s({13})), Answer(Reply(702, 1)), Ok(802, S("ENG"))});
    uint32_t value = 0;
    EXPECT_EQ(ZdbExecuteCcl(a.h, "FIND A", &value), 1);
    EXPECT_EQ(value, 12u);
    // A break callback, installed by an odd comforter reply, answers from now on.
    BreakContext context;
    context.answer = 0;
    context.session = a.h;
    // Setting the context sends nothing: no request for it appears in the sent list.
    EXPECT_EQ(ZdbSetComforterContext(a.h, &context), 1);
    // The interval 3 goes out as a u32 under 908. The odd reply keeps OnBreak as the break
    // callback.
    EXPECT_EQ(ZdbSetComforterInterval(a.h, 3, OnBreak), 1);
    EXPECT_EQ(ZdbExecuteCcl(a.h, "FIND B", &value), 1);
    EXPECT_EQ(value, 13u);
    // Only query 6 reached the callback. Queries 4 and 5 came before it was installed.
    EXPECT_EQ(context.queries, std::vector<int16_t>{6});
    EXPECT_EQ(context.queued, 1);
    char language[8];
    EXPECT_EQ(ZdbLanguage(a.h, language, sizeof language), 1);
    EXPECT_EQ(Hexes(a.Sent()),
              Hexes({Request(233, S("FIND A")), Request(233, Bytes("\x01\x00", 2)),
                     Request(233, Bytes("\x01\x00", 2)), Request(908, U32s({3})), Request(233, S("FIND B")),
                     Request(233, Bytes("\x00\x00", 2)), Request(702, U32s({77})), Request(802)}));
}

TEST(KernelApi, ComforterIsKeptOnlyOnAnOddReply) {
    // The comforter reply has code 2, so OnBreak is not kept. The 3011 reply then carries the
    // value, the DAO text and the command text, in that order.
    Api a({Answer(Reply(908, 2)), BreakQuery(3011, 1), Ok(3011, U32s({1}) + S("DAO") + S("cmd2"))});
    BreakContext context;
    context.answer = 0;
    EXPECT_EQ(ZdbSetComforterContext(a.h, &context), 1);
    EXPECT_EQ(ZdbSetComforterInterval(a.h, 3, OnBreak), 2);
    char cmd[16] = "cmd", dao[16] = "";
    uint32_t value = 0;
    EXPECT_EQ(ZdbCommandBreak(a.h, cmd, sizeof cmd, dao, sizeof dao, &value), 1);
    // The break query during CommandBreak got the default answer 1 (sent[2]), not the context's 0,
    // and the callback never ran.
    EXPECT_TRUE(context.queries.empty());
    EXPECT_STREQ(cmd, "cmd2");
    EXPECT_STREQ(dao, "DAO");
    auto sent = a.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Hex(sent[2]), Hex(Request(3011, Bytes("\x01\x00", 2))));
}

struct NotifyContext {
    // Each notification's text, taken as exactly length bytes.
    std::vector<std::string> seen;
    // Stays true only while every notification had a NUL at xml[length], one byte past the stated
    // length.
    bool terminated = true;
};

// Notify callback. The answer it hands back is allocated with strdup and is sent to the peer as a
// long item marked 'N'. The return value is 0 here.
int32_t OnNotify(void* context, const char* xml, uint32_t length, char** answer) {
    auto* c = static_cast<NotifyContext*>(context);
    c->seen.emplace_back(xml, length);
    c->terminated = c->terminated && xml[length] == 0;
    *answer = strdup("<NOTIFY_RES OP=\"STOP\"/>");
    return 0;
}

TEST(KernelApi, NotificationLoopAnswersInGroupN) {
    // The first long item "\x05\x00\x00\x00<r/>!" is a 4-byte length of 5 followed by the 5 bytes
    // of "<r/>!". The second long item has length 0. The last reply's code 2 belongs to the third
    // call.
    Api a({Notification(4001, "<n1/>"), Notification(4001, "<n2/>"),
           Ok(4001, Bytes("\x05\x00\x00\x00<r/>!", 9)), Notification(4001, "<n3/>"),
           Ok(4001, Bytes("\x00\x00\x00\x00", 4)), Answer(Reply(4001, 2))});
    char* response = nullptr;
    // The two notifications before the result are each answered with kContinue, and the loop runs
    // under opcode 4001 throughout.
    EXPECT_EQ(ZdbXmlApi(a.h, "<q/>", &response), 1);
    ASSERT_NE(response, nullptr);
    EXPECT_STREQ(response, "<r/>!");
    EXPECT_EQ(ZdbXmlFree(a.h, response), 1);
    NotifyContext context;
    EXPECT_EQ(ZdbSetNotifyCallback(a.h, OnNotify, &context), 1);
    response = nullptr;
    // Only <n3/> goes through the installed callback, and its STOP answer is what gets sent.
    EXPECT_EQ(ZdbXmlApi(a.h, "<q2/>", &response), 1);
    // A zero-length long item still yields a non-null, empty response, released here with free.
    EXPECT_STREQ(response, "");
    free(response);
    EXPECT_EQ(context.seen, std::vector<std::string>{"<n3/>"});
    EXPECT_TRUE(context.terminated);
    // A null callback brings the default answer back; an even code leaves the response pointer alone.
    EXPECT_EQ(ZdbSetNotifyCallback(a.h, nullptr, nullptr), 1);
    char* untouched = reinterpret_cast<char*>(&context);
    // The even reply leaves the caller's pointer exactly as passed, here the address of context.
    EXPECT_EQ(ZdbXmlApi(a.h, "<q3/>", &untouched), 2);
    EXPECT_EQ(untouched, reinterpret_cast<char*>(&context));
    // Freeing a null response is accepted and returns 1.
    EXPECT_EQ(ZdbXmlFree(a.h, nullptr), 1);
    Bytes answer;
    // Long() appends a long item, 4-byte length then bytes, to build the expected notification
    // answers and XML queries.
    Long(answer, kContinue);
    Bytes stop;
    Long(stop, "<NOTIFY_RES OP=\"STOP\"/>");
    Bytes q;
    Long(q, "<q/>");
    Bytes q2;
    Long(q2, "<q2/>");
    Bytes q3;
    Long(q3, "<q3/>");
    EXPECT_EQ(Hexes(a.Sent()),
              Hexes({Request(4001, q), Request(4001, answer, 'N'), Request(4001, answer, 'N'),
                     Request(4001, q2), Request(4001, stop, 'N'), Request(4001, q3)}));
    EXPECT_EQ(kContinue.size(), 27u);
}

// ----------------------------------------------------------------------- deferred, checked, hook, kept

TEST(KernelApi, DeferredRequestsWaitForTheNextCallEvenWhenBusy) {
    // Three replies: code 2 with a message and code -7 for the two deferred requests, then the
    // language reply. Neither of the first two codes reaches the caller or the error list.
    Api a({Answer(Reply(702, 2, "dropped")), Answer(Reply(231, -7)), Ok(802, S("ENG"))});
    uint32_t control = 41;
    // Returns 1 and zeroes control at once, with nothing sent yet.
    EXPECT_EQ(ZdbDeleteRecordControl(a.h, &control), 1);
    EXPECT_EQ(control, 0u);
    a.h->SetBusy(true);
    // Even a busy session accepts this deferred request with 1.
    EXPECT_EQ(ZdbDeleteWindow(a.h, 3), 1);
    a.h->SetBusy(false);
    // Both requests are still queued before any later call.
    EXPECT_EQ(a.h->DeferredCount(), 2u);
    char language[8];
    // The queued 702 and 231 go out ahead of 802, and their replies are consumed before Language's
    // own.
    EXPECT_EQ(ZdbLanguage(a.h, language, sizeof language), 1);
    EXPECT_STREQ(language, "ENG");
    EXPECT_TRUE(a.Entries().empty());
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(702, U32s({41})), Request(231, U32s({3})), Request(802)}));
}

TEST(KernelApi, CheckedArrayIsSentWholeOrNotAtAll) {
    // One reply. The second SFormFD call must not send anything.
    Api a({Ok(619, S("form"))});
    // SFormFD always sends 31 u32 values, 100 through 130 here, after the text. The third
    // argument, 9, follows as one more u32.
    uint32_t values[31];
    Bytes items = S("text");
    for (uint32_t i = 0; i < 31; ++i) {
        values[i] = 100 + i;
        U32(items, 100 + i);
    }
    U32(items, 9);
    CSTRING text("text");
    // The reply's text replaces the caller's text.
    EXPECT_EQ(a.h->SFormFD(text, values, 9), 1);
    EXPECT_STREQ(text.c_str(), "form");
    // A null array is refused with 0 before anything is sent, and no entry is added.
    EXPECT_EQ(a.h->SFormFD(text, nullptr, 9), 0);
    EXPECT_TRUE(a.Entries().empty());
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(619, items)}));
}

TEST(KernelApi, LocalHookLetsEveryCommandThrough) {
    // The 3004 reply carries the value, then the DAO text, then the command text. The 208 reply
    // carries the DAO text, then the shell text.
    Api a({Ok(3004, U32s({3}) + S("DAO") + S("CMD2")), Answer(Reply(3004, 2)),
           Ok(208, S("dao") + S("shell2"))});
    char cmd[8] = "cmd", dao[8] = "old";
    uint32_t value = 0;
    EXPECT_EQ(ZdbCommand(a.h, cmd, sizeof cmd, dao, sizeof dao, &value), 1);
    EXPECT_STREQ(cmd, "CMD2");
    EXPECT_STREQ(dao, "DAO");
    EXPECT_EQ(value, 3u);
    std::strcpy(cmd, "again");
    // On code 2 the command text stays as sent, dao is emptied and value keeps 3.
    EXPECT_EQ(ZdbCommand(a.h, cmd, sizeof cmd, dao, sizeof dao, &value), 2);
    EXPECT_STREQ(cmd, "again");
    EXPECT_STREQ(dao, "");
    EXPECT_EQ(value, 3u);
    char shell[8] = "shell";
    EXPECT_EQ(ZdbShellToDao(a.h, shell, sizeof shell, dao, sizeof dao), 1);
    EXPECT_STREQ(shell, "shell2");
    EXPECT_STREQ(dao, "dao");
    EXPECT_EQ(Hexes(a.Sent()),
              Hexes({Request(3004, S("cmd")), Request(3004, S("again")), Request(208, S("shell"))}));
}

TEST(KernelApi, KeptArraysBelongToTheSessionAndNeedTheirEntriesInTheReply) {
    // Each window-hit reply starts with a count and holds three u32s per counted entry: a count of
    // 3 brings 9 values. Each field-info reply holds a text, a count, two u32s per entry, then one
    // trailing u32.
    Api a({Ok(222, U32s({3, 1, 2, 3, 4, 5, 6, 7, 8, 9})), Ok(222, U32s({0})), Ok(222, U32s({0xFFFFFFFFu})),
           Ok(222, U32s({0x7FFFFFFF, 1, 2})), Ok(226, S("info") + U32s({2, 1, 2, 3, 4, 99})),
           Ok(226, S("info") + U32s({0x7FFFFFFF, 5}))});
    uint32_t count = 0;
    const uint32_t* hits = nullptr;
    // The array is allocated by the session and handed out as a const pointer. The test never
    // frees it.
    EXPECT_EQ(a.h->GetWindowHits(4, &count, &hits), 1);
    ASSERT_EQ(count, 3u);
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(hits, hits + 9), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(a.h->GetWindowHits(4, &count, &hits), 1);
    EXPECT_EQ(count, 0u);
    // A count of 0 still gives a non-null array of no entries.
    EXPECT_NE(hits, nullptr); // an array of no entries
    const uint32_t* before = hits;
    EXPECT_EQ(a.h->GetWindowHits(4, &count, &hits), 1);
    // 0xFFFFFFFF is negative as an int32, so no array is made and the previous pointer is left.
    EXPECT_EQ(count, 0xFFFFFFFFu); // a negative count: no array, the pointer as it was
    EXPECT_EQ(hits, before);
    // A count the reply cannot back allocates nothing and reads nothing.
    EXPECT_EQ(a.h->GetWindowHits(4, &count, &hits), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(hits, before);
    EXPECT_TRUE(a.Entries().empty());
    CSTRING text;
    const uint32_t* info = nullptr;
    uint32_t last = 0;
    // A count of 2 takes 4 u32s (1, 2, 3, 4). The fifth, 99, becomes last.
    EXPECT_EQ(a.h->GetFieldInfo(1, 2, text, &count, &info, &last), 1);
    EXPECT_STREQ(text.c_str(), "info");
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(std::vector<uint32_t>(info, info + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(last, 99u);
    last = 77;
    // The same oversized count here gives a null info pointer, leaves last alone and adds an
    // out-of-memory entry. The session stays usable.
    EXPECT_EQ(a.h->GetFieldInfo(1, 2, text, &count, &info, &last), 1);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(last, 77u);
    EXPECT_EQ(a.Entries(),
              std::vector<std::string>{"ZARNclient: out of memory\tGetFieldInfo\t.\\zarnzdb\\Czdbint"});
    EXPECT_FALSE(a.h->Broken());
    EXPECT_EQ(a.Sent().size(), 6u);
}

TEST(KernelApi, KeptRepliesHandOutOneItemPerCall) {
    // A list ends with an empty item.
    Api a({Ok(3003, S("line 1") + S("line 2") + S("")), Ok(3003, S("again")),
           Ok(3002, S("i1") + S("i2") + S("")), Answer(Reply(3002, 4, "", S("junk")))});
    char line[16];
    // Only the first call of a list sends a request. The following calls hand out the next kept
    // item.
    EXPECT_EQ(ZdbXUseSearchForm(a.h, line, sizeof line), 1);
    EXPECT_STREQ(line, "line 1");
    EXPECT_EQ(ZdbXUseSearchForm(a.h, line, sizeof line), 1);
    EXPECT_STREQ(line, "line 2");
    // The empty item ends the list: the call returns 0 and the line is "". The next call sends
    // again.
    EXPECT_EQ(ZdbXUseSearchForm(a.h, line, sizeof line), 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(ZdbXUseSearchForm(a.h, line, sizeof line), 1);
    EXPECT_STREQ(line, "again");
    char item[8];
    // Seven arguments are sent as two u32s, two texts and three u32s.
    EXPECT_EQ(ZdbXGetControlItems(a.h, 1, 2, "a", "b", 3, 4, 5, item, sizeof item), 1);
    EXPECT_STREQ(item, "i1");
    // New arguments while items remain: the next old item, nothing sent.
    EXPECT_EQ(ZdbXGetControlItems(a.h, 9, 9, "z", "z", 9, 9, 9, item, sizeof item), 1);
    EXPECT_STREQ(item, "i2");
    // The empty item ends the list without any request. The 9s are never sent.
    EXPECT_EQ(ZdbXGetControlItems(a.h, 9, 9, "z", "z", 9, 9, 9, item, sizeof item), 0);
    // An even reply hands nothing out, now or later.
    EXPECT_EQ(ZdbXGetControlItems(a.h, 1, 2, "a", "b", 3, 4, 5, item, sizeof item), 4);
    EXPECT_STREQ(item, "");
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(3003), Request(3003),
                                      Request(3002, U32s({1, 2}) + S("a") + S("b") + U32s({3, 4, 5})),
                                      Request(3002, U32s({1, 2}) + S("a") + S("b") + U32s({3, 4, 5}))}));
}

// ------------------------------------------------------------------------- passwords, versions, caches

TEST(KernelApi, PasswordsTravelScrambledAndCheckUserHasItsOwnTexts) {
    // Four replies in order: create user, change password, a CheckUser reply with the name
    // followed by three single bytes for the flags, and a CheckUser refusal with code -16.
    Api a({Ok(403), Ok(410), Ok(401, S("ADAM") + Bytes("\x01\x00\x01", 3)), Answer(Reply(401, -16))}, false);
    // User names go out as written. Each password goes out as the Scrambled() form of its text.
    EXPECT_EQ(ZdbCreateUser(a.h, "eve", "Secret1"), 1);
    EXPECT_EQ(ZdbChangePassword(a.h, "old-one", "new-one"), 1);
    char user[8] = "adam";
    uint8_t f1 = 9, f2 = 9, f3 = 9;
    // user is sent as "adam" and overwritten with the reply's "ADAM". The three flags come from
    // the bytes after the name.
    EXPECT_EQ(ZdbCheckUser(a.h, user, sizeof user, "pw", &f1, &f2, &f3), 1);
    EXPECT_STREQ(user, "ADAM");
    EXPECT_EQ(f1, 0);
    EXPECT_EQ(f2, 1);
    EXPECT_EQ(f3, 1);
    std::strcpy(user, "bob");
    // "bob" is sent whole, but a size of 3 leaves "bo" in the buffer. The flags keep their earlier
    // values.
    EXPECT_EQ(ZdbCheckUser(a.h, user, 3, "pw", &f1, &f2, &f3), -16);
    EXPECT_STREQ(user, "bo");
    EXPECT_EQ(f2, 1);
    // CheckUser's entry uses its own text for -16.
    EXPECT_EQ(a.Entries(),
              std::vector<std::string>{"User already logged in\tCheckUser\t.\\zarnzdb\\Czdbkit1"});
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(403, S("eve") + S(Scrambled("Secret1"))),
                                      Request(410, S(Scrambled("old-one")) + S(Scrambled("new-one"))),
                                      Request(401, S("adam") + S(Scrambled("pw"))),
                                      Request(401, S("bob") + S(Scrambled("pw")))}));
}

TEST(KernelApi, VersionNeedsItsMinimumOfReplyBytes) {
    // Three replies: a one-character version, a two-character version and an even-coded reply with
    // "ab".
    Api a({Ok(803, S("3")), Ok(803, S("34")), Answer(Reply(803, 2, "", S("ab")))});
    char version[8] = "";
    // One character is below the minimum: the call gives -2 and an entry, but the session is not
    // broken.
    EXPECT_EQ(ZdbVersion(a.h, version, sizeof version), -2);
    EXPECT_EQ(a.Entries(),
              std::vector<std::string>{"Invalid message block recieved\tVersion\t.\\zarnzdb\\Czdbkit2"});
    EXPECT_EQ(ZdbVersion(a.h, version, sizeof version), 1);
    EXPECT_STREQ(version, "34");
    // Code 2 is read as well, and the text becomes "ab".
    EXPECT_EQ(ZdbVersion(a.h, version, sizeof version), 2); // read on an even code as well
    EXPECT_STREQ(version, "ab");
    EXPECT_FALSE(a.h->Broken());
}

TEST(KernelApi, SymbolCacheAnswersRepeatsAndIsClearedOnceTheRequestWentOut) {
    // The 18-character symbol first. The 103 reply with code 2 belongs to ShellInit. The last
    // reply answers the lookup made after the cache was cleared.
    Api a({Ok(804, S("0123456789ABCDEFGH")), Answer(Reply(103, 2)), Ok(804, S("word"))});
    char symbol[32] = "FIN";
    EXPECT_EQ(ZdbShellSymbol(a.h, symbol, sizeof symbol), 1);
    EXPECT_STREQ(symbol, "0123456789ABCDEFGH"); // the first answer whole, later ones cut to 16
    std::strcpy(symbol, "FIN");
    // A repeated lookup is answered from the cache without a request and is cut to 16 characters.
    EXPECT_EQ(ZdbShellSymbol(a.h, symbol, sizeof symbol), 1);
    EXPECT_STREQ(symbol, "0123456789ABCDEF");
    a.h->SetBusy(true);
    EXPECT_EQ(ZdbShellModifyCcl(a.h, 1), ZDB_RC_BUSY); // held back: the cache stays
    a.h->SetBusy(false);
    std::strcpy(symbol, "FIN");
    // Still served from the cache, because the refused ShellModifyCcl never went out.
    EXPECT_EQ(ZdbShellSymbol(a.h, symbol, sizeof symbol), 1);
    // ShellInit's request was sent, so the cache is emptied even though the code is 2.
    EXPECT_EQ(ZdbShellInit(a.h, 5), 2); // sent: the cache goes, whatever the code
    std::strcpy(symbol, "FIN");
    EXPECT_EQ(ZdbShellSymbol(a.h, symbol, sizeof symbol), 1);
    EXPECT_STREQ(symbol, "word");
    // Only two 804 lookups reached the peer, one before and one after the cache was cleared.
    EXPECT_EQ(Hexes(a.Sent()),
              Hexes({Request(804, S("FIN")), Request(103, U32s({5})), Request(804, S("FIN"))}));
}

TEST(KernelApi, OverlongTextIsRefusedUnsentAndTheSessionGoesOn) {
    Api a({Ok(732)});
    // 70000 bytes exceed the 65535 a text item's 2-byte length can state.
    const std::string big(70000, 't');
    EXPECT_EQ(ZdbSetTextVariable(a.h, 1, big.c_str()), ZDB_RC_ITEM_TOO_LONG);
    EXPECT_FALSE(a.h->Broken());
    char text[80];
    // The refusal code has a local text. Asking for it sends nothing, since the sent list holds
    // only the 732 request.
    EXPECT_EQ(ZdbMessage(a.h, uint32_t(ZDB_RC_ITEM_TOO_LONG), text, sizeof text), 1);
    EXPECT_STREQ(text, "Request refused: a text value is longer than 65535 bytes");
    EXPECT_EQ(ZdbSetTextVariable(a.h, 1, "abc"), 1);
    EXPECT_TRUE(a.Entries().empty());
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(732, U32s({1}) + S("abc"))}));
}

TEST(KernelApi, ImportSendsTheRecordAndReadsBackItsWordsStatusAndMessage) {
    // Five u32s fill word1 to word3, block and status. The 300-byte message that follows does not
    // fit the block.
    Bytes reply = U32s({7, 8, 9, 2, 3}) + S(Bytes(300, 'm'));
    Api a({Answer(Reply(1006, 4, "", reply))});
    // Zero-initialised, so the three words and the other u32 fields go out as 0.
    ExportBlock b{};
    snprintf(b.function, sizeof b.function, "sqlimport");
    char text[] = "TABLE=T1";
    uint8_t data[3] = {1, 2, 3};
    b.text = text;
    // The text is 8 bytes with no terminator of its own. The request adds one NUL after it.
    b.textLength = 8;
    b.data = data;
    b.dataLength = 3;
    b.zdb_options = 36;
    EXPECT_EQ(ZdbImport(a.h, &b), 4); // read whatever the code
    EXPECT_EQ(b.word1 + b.word2 + b.word3, 24u);
    EXPECT_EQ(b.block, 2u);
    EXPECT_EQ(b.status, 3u);
    // The message is cut to 255 characters.
    EXPECT_EQ(std::string(b.message), std::string(255, 'm'));
    EXPECT_EQ(b.text, text); // no data and no text come back
    EXPECT_EQ(b.dataLength, 3);
    a.h->SetBusy(true);
    // Refused while busy, yet the result fields are reset and the message emptied.
    EXPECT_EQ(ZdbImport(a.h, &b), ZDB_RC_BUSY);
    EXPECT_EQ(b.word1 + b.block + b.status, 0u);
    EXPECT_STREQ(b.message, "");
    a.h->SetBusy(false);
    // Request layout: three u32 words, the function and an empty text, the data and the text as
    // long items, then three u32s with the options in the middle.
    Bytes request = U32s({0, 0, 0}) + S("sqlimport") + S("");
    Long(request, Bytes("\x01\x02\x03", 3));
    Long(request, Bytes("TABLE=T1", 8) + '\0');
    request += U32s({0, 36, 0});
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(1006, request)}));
}

TEST(KernelApi, ExtendedStartupCarriesThirteenValuesAndHasItsOwnTexts) {
    // Reply layout: three single bytes, the start text, a u32 and the base text. The -14 refusal
    // follows.
    Api a(
        {Ok(3001, Bytes("\x01\x02\x03", 3) + S("START") + U32s({44}) + S("BASE")), Answer(Reply(3001, -14))},
        false);
    uint8_t f1 = 0, f2 = 0, f3 = 0;
    char start[8] = "x", base[8] = "x";
    uint32_t number = 0;
    // The thirteen numbers after user and password go out as thirteen u32s.
    EXPECT_EQ(ZdbXStartup(a.h, "eve", "pw", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, &f1, &f2, &f3, start,
                          sizeof start, &number, base, sizeof base),
              1);
    // The three flag bytes 1, 2 and 3 add up to 6.
    EXPECT_EQ(f1 + f2 + f3, 6);
    EXPECT_STREQ(start, "START");
    EXPECT_EQ(number, 44u);
    EXPECT_STREQ(base, "BASE");
    EXPECT_EQ(ZdbXStartup(a.h, "eve", "pw", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, &f1, &f2, &f3, start,
                          sizeof start, &number, base, sizeof base),
              -14);
    // On -14 the start text is emptied while number keeps 44. The entry carries XStartup's own
    // text, and the session is marked broken.
    EXPECT_STREQ(start, "");
    EXPECT_EQ(number, 44u);
    EXPECT_EQ(a.Entries(),
              std::vector<std::string>{
                  "ZAVIvediru: execution of ZudStartZAVIvediru failed\tXStartup\t.\\zarnzdb\\CZDBEXT"});
    EXPECT_TRUE(a.h->Broken());
    auto sent = a.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Hex(sent[0]), Hex(Request(3001, S("eve") + S(Scrambled("pw")) +
                                                  U32s({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}))));
}

// -------------------------------------------------------------------------------------- copy rules

TEST(KernelApi, SizedCopiesStayWithinTheirBuffers) {
    // Two language replies for the two sized copies, then the converted text.
    Api a({Ok(802, S("ENGLISH")), Ok(802, S("ENGLISH")), Ok(809, S("converted"))});
    char language[8];
    std::memset(language, '#', sizeof language);
    // A size of 1 leaves room only for the terminator, and the byte after it keeps '#'.
    EXPECT_EQ(ZdbLanguage(a.h, language, 1), 1);
    EXPECT_EQ(language[0], 0);
    EXPECT_EQ(language[1], '#');
    std::memset(language, '#', sizeof language);
    // A size of 0 writes nothing.
    EXPECT_EQ(ZdbLanguage(a.h, language, 0), 1);
    EXPECT_EQ(language[0], '#');
    // An in/out buffer without a terminator is read within its stated size, never past it.
    char* text = static_cast<char*>(malloc(8));
    std::memset(text, 'x', 8);
    // All 8 bytes go out as "xxxxxxxx". "converted" comes back as 7 characters plus a NUL within
    // the 8.
    EXPECT_EQ(ZdbMultiTo7Bits(a.h, text, 8), 1);
    EXPECT_STREQ(text, "convert");
    free(text);
    auto sent = a.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Hex(sent[2]), Hex(Request(809, S("xxxxxxxx"))));
}

TEST(KernelApi, PlainCopiesAreWholeOnOddCodesAndTheirCompanionsSized) {
    // Code 414 is even. Code 0 for the last proc-line call is not 1 either.
    Api a({Ok(818, S("LA1") + U32s({1})), Answer(Reply(818, 414)), Ok(818, S("LATIN") + U32s({1})),
           Ok(234, S("parsed")), Ok(312, S("a line")), Answer(Reply(312, 0))});
    char value[16] = "keep";
    uint32_t number = 7;
    // The plain variant has no size and copies the whole text on code 1.
    EXPECT_EQ(ZdbSessionInfo(a.h, 10, value, &number), 1);
    EXPECT_STREQ(value, "LA1");
    EXPECT_EQ(number, 1u);
    std::strcpy(value, "keep");
    number = 7;
    // Code 414 leaves both the text and the number untouched.
    EXPECT_EQ(ZdbSessionInfoN(a.h, 10, value, sizeof value, &number), 414);
    EXPECT_STREQ(value, "keep");
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(ZdbSessionInfoN(a.h, 10, value, 3, &number), 1);
    EXPECT_STREQ(value, "LA");
    char parsed[16];
    uint32_t length = 0;
    // The plain variant also reports the copied length, 6 for "parsed".
    EXPECT_EQ(ZdbGetParsedCcl(a.h, 2, parsed, &length), 1);
    EXPECT_STREQ(parsed, "parsed");
    EXPECT_EQ(length, 6u);
    // A size of 4 cuts "a line" to "a l", and length reports the 3 characters kept.
    EXPECT_EQ(ZdbGetNextProcLineN(a.h, parsed, 4, &length), 1);
    EXPECT_STREQ(parsed, "a l");
    EXPECT_EQ(length, 3u);
    // Code 0 leaves both the text and the length as they were.
    EXPECT_EQ(ZdbGetNextProcLine(a.h, parsed, &length), 0);
    EXPECT_STREQ(parsed, "a l");
    EXPECT_EQ(length, 3u);
}

TEST(KernelApi, ByteCopiesCountWhatTheyCopied) {
    const Bytes ten = "0123456789";
    // The replies cover: a GetItem on code 1, code 5 and code 1; a GetLine on code 2; and a
    // GetMembers on code 1 and code 2.
    Api a({Ok(714, S(ten)), Answer(Reply(714, 5, "", S(ten))), Ok(714, S(ten)),
           Answer(Reply(715, 2, "", S(ten))), Ok(422, S(Bytes(25, 'm'))), Answer(Reply(422, 2, "", S("x")))});
    char item[255];
    // size is in/out: it goes into the request as a 2-byte item, so 255 is sent as FF 00, and on
    // return it holds the count copied.
    int16_t size = sizeof item;
    EXPECT_EQ(ZdbGetItem(a.h, 3, item, &size), 1);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(Bytes(item, 10), ten);
    size = sizeof item;
    // Code 5 reads nothing and sets the count to 0.
    EXPECT_EQ(ZdbGetItem(a.h, 3, item, &size), 5); // odd, but not 1 or 3: nothing read
    EXPECT_EQ(size, 0);
    // A capacity below 1 copies nothing and sets the count to 0.
    char* small = static_cast<char*>(malloc(1));
    // -1 goes out as FF FF. The copy is skipped and the count set to 0.
    size = -1;
    EXPECT_EQ(ZdbGetItem(a.h, 3, small, &size), 1);
    EXPECT_EQ(size, 0);
    free(small);
    std::memset(item, '#', sizeof item);
    size = sizeof item;
    // GetLine on code 2 sets size to 0 and leaves the buffer untouched.
    EXPECT_EQ(ZdbGetLine(a.h, 3, item, &size), 2);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(item[0], '#');
    char members[10];
    // The capacity goes out as a u32. Only 10 of the 25 bytes are copied, and the capacity comes
    // back as 10.
    int32_t capacity = sizeof members;
    EXPECT_EQ(ZdbGetMembers(a.h, members, &capacity), 1);
    EXPECT_EQ(capacity, 10);
    EXPECT_EQ(Bytes(members, 10), Bytes(10, 'm'));
    EXPECT_EQ(ZdbGetMembers(a.h, members, &capacity), 2);
    EXPECT_EQ(capacity, 10);
    auto sent = a.Sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(Hex(sent[0]), Hex(Request(714, U32s({3}) + Bytes("\xFF\x00", 2))));
    EXPECT_EQ(Hex(sent[2]), Hex(Request(714, U32s({3}) + Bytes("\xFF\xFF", 2))));
    EXPECT_EQ(Hex(sent[4]), Hex(Request(422, U32s({10}))));
}

TEST(KernelApi, LengthCopiesAndServerFiles) {
    // Each field reply holds a u32 value and a text. The read-file reply holds a text, a 2-byte
    // count and two u32s. The write-file reply holds a 2-byte count and a u32.
    Api a({Ok(3012, U32s({4}) + S("abcdef")), Answer(Reply(3012, 2, "", U32s({6}) + S("zz"))),
           Ok(3008, S("0123456789") + Bytes("\x04\x00", 2) + U32s({1, 2})),
           Ok(3009, Bytes("\x06\x00", 2) + U32s({8}))});
    char data[8] = "";
    // length is in/out. A capacity of 4 takes "abc" and a NUL from "abcdef", and length comes back
    // as 3.
    int32_t length = 4;
    uint32_t value = 0;
    EXPECT_EQ(ZdbXGetFieldByName(a.h, 1, "F", &value, data, &length), 1);
    EXPECT_EQ(value, 4u);
    EXPECT_STREQ(data, "abc");
    EXPECT_EQ(length, 3);
    // On code 2 only value is written: data and length keep "abc" and 3.
    EXPECT_EQ(ZdbXGetFieldByName(a.h, 1, "F", &value, data, &length), 2);
    EXPECT_EQ(value, 6u); // written on any code that is not negative
    EXPECT_STREQ(data, "abc");
    EXPECT_EQ(length, 3);
    char buffer[16];
    int16_t got = 0;
    uint32_t v1 = 0, v2 = 0;
    // The 4 and the 2 go out as 2-byte items and the 5 as a u32. got and the copy are both 4 here.
    EXPECT_EQ(ZdbXReadFile(a.h, buffer, 4, 2, 5, &got, &v1, &v2), 1);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(Bytes(buffer, 4), "0123");
    uint16_t written = 0;
    // The two counts 2 and 3 are sent as 2-byte items, and the text item carries 2 × 3 = 6 bytes.
    // written comes back as 6.
    EXPECT_EQ(ZdbXWriteFile(a.h, "abcdef", 2, 3, 5, &written, &value), 1);
    EXPECT_EQ(written, 6);
    // Counts outside 0..32767, or a product above what a text item carries, are refused unsent.
    EXPECT_EQ(ZdbXWriteFile(a.h, "abcdef", 0x8000, 1, 5, &written, &value), ZDB_RC_ITEM_TOO_LONG);
    // 300 × 300 = 90000, more than a text item carries, so the call is refused before sending.
    EXPECT_EQ(ZdbXWriteFile(a.h, "abcdef", 300, 300, 5, &written, &value), ZDB_RC_ITEM_TOO_LONG);
    auto sent = a.Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(Hex(sent[2]), Hex(Request(3008, Bytes("\x04\x00\x02\x00", 4) + U32s({5}))));
    EXPECT_EQ(Hex(sent[3]), Hex(Request(3009, S("abcdef") + Bytes("\x02\x00\x03\x00", 4) + U32s({5}))));
}

TEST(KernelApi, NullArgumentsWhereTheyAreAllowed) {
    // Three replies with opcode 527. The last, with code 2, has no items.
    Api a({Ok(527, S("REC") + U32s({3})), Ok(527, S("REC") + U32s({3})), Answer(Reply(527, 2))});
    // All three outputs may be null. A null base name is sent as an empty text.
    EXPECT_EQ(ZdbGetBaseInfo(a.h, nullptr, nullptr, nullptr), 1);
    char rec[8] = "x";
    uint32_t flags = 0;
    // The sized variant cuts "REC" to "RE" for a size of 3.
    EXPECT_EQ(ZdbGetBaseInfoN(a.h, "B", rec, 3, &flags), 1);
    EXPECT_STREQ(rec, "RE");
    EXPECT_EQ(flags, 3u);
    flags = 9;
    // Code 2 still copies, and the empty reply empties rec while flags keeps 9.
    EXPECT_EQ(ZdbGetBaseInfo(a.h, "B", rec, &flags), 2);
    EXPECT_STREQ(rec, ""); // copied whatever the code
    EXPECT_EQ(flags, 9u);
    auto sent = a.Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Hex(sent[0]), Hex(Request(527, S(""))));
}

// ----------------------------------------------------------------------- handles, opens, callbacks

TEST(KernelApi, InvalidHandlesAnswerZeroAndTouchNothing) {
    // A zero-filled block is not a handle the library made. It is refused like a null handle.
    int bogus[64] = {};
    for (HZDB h : {HZDB(nullptr), reinterpret_cast<HZDB>(bogus)}) {
        char text[8] = "keep";
        uint32_t number = 5;
        int16_t size = 8;
        BaseSpecBlock def;
        std::memset(&def, '#', sizeof def);
        // Each call answers 0, writes no output and sends nothing.
        EXPECT_EQ(ZdbCurrentDate(h, text, sizeof text), 0);
        EXPECT_EQ(ZdbSessionInfoN(h, 10, text, sizeof text, &number), 0);
        EXPECT_EQ(ZdbGetItem(h, 1, text, &size), 0);
        EXPECT_EQ(ZdbGetBaseDef(h, "B", &def), 0);
        EXPECT_EQ(ZdbShellSymbol(h, text, sizeof text), 0);
        EXPECT_EQ(ZdbSetComforterContext(h, nullptr), 0);
        EXPECT_EQ(ZdbSetNotifyCallback(h, nullptr, nullptr), 0);
        EXPECT_EQ(ZdbPing(h), 0);
        EXPECT_EQ(ZdbSetBlockingHook(h, 1), 0);
        EXPECT_EQ(ZdbXmlFree(h, nullptr), 0);
        EXPECT_EQ(ZdbEndZdbs(h, 0), 0);
        EXPECT_EQ(ZdbFreeHandle(h), 0);
        EXPECT_STREQ(text, "keep");
        EXPECT_EQ(number, 5u);
        EXPECT_EQ(size, 8);
        EXPECT_EQ(def.bafFile[0], '#');
    }
}

TEST(KernelApi, PingAndBlockingHook) {
    // One Pong reply, for the first ping only.
    Api a({Pong()});
    EXPECT_EQ(ZdbPing(a.h), 1);
    a.h->SetBusy(true);
    // A busy session answers the ping itself without sending.
    EXPECT_EQ(ZdbPing(a.h), 1); // busy: alive, nothing sent
    EXPECT_EQ(ZdbSetBlockingHook(a.h, 1), ZDB_RC_BUSY);
    a.h->SetBusy(false);
    EXPECT_EQ(ZdbSetBlockingHook(a.h, 1), 1);
    EXPECT_EQ(ZdbSetBlockingHook(a.h, 0), 1);
    // AllowRequests(0) makes the next operation refuse with ZDB_RC_BUSY until AllowRequests(1).
    EXPECT_EQ(a.h->AllowRequests(0), 1);
    char date[8];
    EXPECT_EQ(ZdbCurrentDate(a.h, date, sizeof date), ZDB_RC_BUSY);
    EXPECT_EQ(a.h->AllowRequests(1), 1);
    // Of all these calls only the first ping reached the peer, as the single byte "P".
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Bytes("P")}));
}

// Opens sessions directly against a scripted peer through a CommsBlock that points at a fresh
// error stack. The stack is destroyed with the fixture.
struct Opened {
    ScriptedPeer peer;
    CERRSTACK* stack = ErrStackCreate("test", "", "", "");
    CommsBlock block{};
    explicit Opened(std::vector<Step> steps) : peer(std::move(steps)) {
        block.errorStack = stack;
        snprintf(block.host, sizeof block.host, "127.0.0.1");
        snprintf(block.service, sizeof block.service, "%s", peer.service().c_str());
        snprintf(block.clientInfo, sizeof block.clientInfo, "info");
        block.readTimeout = block.writeTimeout = 30;
    }
    ~Opened() { ErrStackDestroy(stack); }
    // Pops one entry from the stack. Successive calls return the entries one by one.
    std::string Top() {
        char buf[256] = "";
        ErrStackPop(stack, buf, sizeof buf);
        return buf;
    }
};

TEST(KernelApi, BeginZdbsOpensWithoutAUserAndEndZdbsSendsTheLogoff) {
    {
        // Code 3 from the open request is passed back to the caller. Ok(102) answers the logoff.
        Opened o({Answer(Reply(101, 3, "Welcome")), Ok(102)});
        HZDB h = nullptr;
        testing::internal::CaptureStderr();
        // The third argument, 2, goes into the open request as its first byte, ahead of the
        // version text and the client info.
        EXPECT_EQ(ZdbBeginZdbs(&h, &o.block, 2), 3);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZARN Information: \n"); // code 3 has no text
        ASSERT_NE(h, nullptr);
        // The 1 passed here is sent as the logoff request's only byte.
        EXPECT_EQ(ZdbEndZdbs(h, 1), 1);
        o.peer.Finish();
        ASSERT_EQ(o.peer.received().size(), 2u);
        EXPECT_EQ(Hex(o.peer.received()[0]), Hex(Request(101, Bytes("\x02", 1) + S("2.0-0250") + S("info"))));
        EXPECT_EQ(Hex(o.peer.received()[1]), Hex(Request(102, Bytes("\x01", 1))));
    }
    {
        // The handle starts non-null so that the call can be seen clearing it.
        Opened o({Answer(Reply(101, 26114, "Too many sessions, try again later.")), Ok(102)});
        HZDB h = reinterpret_cast<HZDB>(&o);
        // 26114 is returned as is, and the handle is set to null. The kernel's text is pushed with
        // an empty function field.
        EXPECT_EQ(ZdbBeginZdbs(&h, &o.block, 0), 26114);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(o.Top(), "Too many sessions, try again later.\t\tZARNkernel");
    }
    {
        Opened o({Answer(Reply(101, 40, "Refused")), Ok(102)});
        HZDB h = nullptr;
        // Code 40 becomes -2, with the kernel's text under the BeginZdbs function.
        EXPECT_EQ(ZdbBeginZdbs(&h, &o.block, 0), -2);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(o.Top(), "Refused\tBeginZdbs\t.\\zarnzdb\\Czdbpriv");
    }
    // A null handle pointer or a null block is refused with 0.
    EXPECT_EQ(ZdbBeginZdbs(nullptr, nullptr, 0), 0);
}

TEST(KernelApi, XmlInitOpensAnXmlSession) {
    {
        // The open reply's code 7 still yields 1 from XmlInit.
        Opened o({Answer(Reply(4002, 7))});
        HZDB h = nullptr;
        EXPECT_EQ(ZdbXmlInit(&h, &o.block), 1);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(ZdbFreeHandle(h), 1); // an XML session sends no stop request
        o.peer.Finish();
        ASSERT_EQ(o.peer.received().size(), 1u);
        EXPECT_EQ(Hex(o.peer.received()[0]), Hex(Request(4002, S("info"))));
    }
    {
        Opened o({Answer(Reply(4002, -8, "no ini"))});
        HZDB h = reinterpret_cast<HZDB>(&o);
        // -8 is returned and the handle is nulled. Popping gives the kernel's text first, then
        // XmlInit's own text.
        EXPECT_EQ(ZdbXmlInit(&h, &o.block), -8);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(o.Top(), "no ini\t\tZARNkernel");
        EXPECT_EQ(o.Top(), "Can\xB4t read host initialization file\tXmlInit\t.\\zarnzdb\\Czdbkit2");
    }
}

// ------------------------------------------- edges of the session, search, procedure, user, base operations

TEST(KernelApi, FailedShellAndSessionCallsGiveBackWhatTheyMust) {
    // Five replies in order: ShellType with code 2, GetQueuedMessage with code 2, a symbol lookup,
    // ShellModifyCcl with code 4, and a second symbol lookup after the cache is cleared.
    Api a({Answer(Reply(106, 2, "", S("TYPE") + U32s({9}))), Answer(Reply(814, 2, "", S("m") + S("f"))),
           Ok(804, S("FIND")), Answer(Reply(212, 4)), Ok(804, S("FIND2"))});
    // An even code reads nothing: the name comes back as sent, cut to the buffer, the value as it was.
    char name[8] = "NAME123";
    uint32_t value = 5;
    // A size of 5 makes "NAME123" come back as "NAME". The reply's TYPE and 9 are ignored.
    EXPECT_EQ(ZdbShellType(a.h, name, 5, &value), 2);
    EXPECT_STREQ(name, "NAME");
    EXPECT_EQ(value, 5u);
    char message[8] = "old", file[8] = "old";
    // Both text outputs are emptied on code 2.
    EXPECT_EQ(ZdbGetQueuedMessage(a.h, message, sizeof message, file, sizeof file), 2);
    EXPECT_STREQ(message, "");
    EXPECT_STREQ(file, "");
    // ShellModifyCcl empties the symbol cache once sent, whatever the code.
    char symbol[16] = "FIN";
    EXPECT_EQ(ZdbShellSymbol(a.h, symbol, sizeof symbol), 1);
    // The code 4 does not matter: the request went out, so the next lookup is sent again and
    // returns FIND2.
    EXPECT_EQ(ZdbShellModifyCcl(a.h, 3), 4);
    std::strcpy(symbol, "FIN");
    EXPECT_EQ(ZdbShellSymbol(a.h, symbol, sizeof symbol), 1);
    EXPECT_STREQ(symbol, "FIND2");
    EXPECT_EQ(a.Sent().size(), 5u);
}

TEST(KernelApi, FailedSearchAndProcedureCallsLeaveTheCallersBuffers) {
    Api a({Ok(205, S("BASE")), Answer(Reply(208, 2, "", S("dao") + S("x"))),
           Answer(Reply(234, 2, "", S("p"))), Answer(Reply(308, 2, "", S("line"))), Ok(308, S("line"))});
    char base[8];
    std::memset(base, '#', sizeof base);
    // Code 1 with a size of 0 touches nothing.
    EXPECT_EQ(ZdbCurrentBase(a.h, base, 0), 1);
    EXPECT_EQ(base[0], '#'); // a size of 0 touches nothing
    char shell[8] = "FIND A", dao[8] = "old";
    // On code 2 the shell text keeps what was sent, while dao is emptied.
    EXPECT_EQ(ZdbShellToDao(a.h, shell, sizeof shell, dao, sizeof dao), 2);
    EXPECT_STREQ(shell, "FIND A");
    EXPECT_STREQ(dao, "");
    char parsed[8] = "keep";
    uint32_t length = 4;
    // GetParsedCcl on code 2 keeps both the buffer and the length.
    EXPECT_EQ(ZdbGetParsedCcl(a.h, 1, parsed, &length), 2);
    EXPECT_STREQ(parsed, "keep");
    EXPECT_EQ(length, 4u);
    char line[8] = "old";
    // GetProcLine on code 2 empties the line.
    EXPECT_EQ(ZdbGetProcLine(a.h, line, sizeof line), 2);
    EXPECT_STREQ(line, "");
    std::strcpy(line, "old");
    // Code 1 with a size of 0 leaves "old" in place.
    EXPECT_EQ(ZdbGetProcLine(a.h, line, 0), 1);
    EXPECT_STREQ(line, "old");
}

TEST(KernelApi, UserOperationsOwnTextsAndBusyRefusals) {
    Api a({Answer(Reply(401, -14))}, false);
    a.h->SetBusy(true);
    // A busy refusal adds no entry.
    EXPECT_EQ(ZdbCreateUser(a.h, "eve", "pw"), ZDB_RC_BUSY);
    a.h->SetBusy(false);
    EXPECT_TRUE(a.Entries().empty());
    char user[8] = "adam";
    uint8_t f1 = 7, f2 = 7, f3 = 7;
    // On -14 nothing is read: user keeps "adam" and the three flags keep 7 each, which add up to
    // 21.
    EXPECT_EQ(ZdbCheckUser(a.h, user, sizeof user, "pw", &f1, &f2, &f3), -14);
    EXPECT_STREQ(user, "adam");
    EXPECT_EQ(f1 + f2 + f3, 21);
    // CheckUser's own text for -14, the same one XStartup uses.
    EXPECT_EQ(a.Entries(),
              std::vector<std::string>{"ZAVIvediru: execution of ZudStartZAVIvediru failed\tCheckUser\t"
                                       ".\\zarnzdb\\Czdbkit1"});
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(401, S("adam") + S(Scrambled("pw")))}));
}

TEST(KernelApi, BaseStatusAndInformationCopies) {
    // The first status reply holds two texts and a u32. The info replies hold a text and a u32 on
    // codes 4 and 1.
    Api a({Ok(519, S("2024-01-31") + S("2024-02-01") + U32s({12})),
           Answer(Reply(519, 2, "", S("x") + S("y"))), Answer(Reply(528, 4, "", S("name") + U32s({3}))),
           Ok(528, S("ID") + U32s({1}))});
    char rev[8], index[16];
    uint32_t value = 0;
    // rev has 8 bytes, so the 10-character text keeps 7 characters. index has room for the whole
    // text.
    EXPECT_EQ(ZdbBaseStatus(a.h, "T", rev, sizeof rev, index, sizeof index, &value), 1);
    EXPECT_STREQ(rev, "2024-01");
    EXPECT_STREQ(index, "2024-02-01");
    EXPECT_EQ(value, 12u);
    // Code 2 empties both texts and keeps value at 12.
    EXPECT_EQ(ZdbBaseStatus(a.h, "T", rev, sizeof rev, index, sizeof index, &value), 2);
    EXPECT_STREQ(rev, "");
    EXPECT_STREQ(index, "");
    EXPECT_EQ(value, 12u);
    char text[8] = "keep";
    uint32_t number = 9;
    // Code 4 leaves text and number as the caller set them.
    EXPECT_EQ(ZdbBaseInfo(a.h, "T", 3, text, &number), 4);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(number, 9u);
    EXPECT_EQ(ZdbBaseInfo(a.h, "T", 3, text, &number), 1);
    EXPECT_STREQ(text, "ID");
    EXPECT_EQ(number, 1u);
}

} // namespace
