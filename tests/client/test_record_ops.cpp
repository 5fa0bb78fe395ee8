// The form, record, status, extension and item operations of the remote kernel API against the scripted
// peer: the request bytes and the caller's results at the edges of each family (no-argument forms, in/out
// texts after a failure, byte results and their capacities, non-fatal counts, deferred and refused
// requests, the server files' lengths, import records).
#include "api_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace peer;
using namespace apitest;

namespace {

// ------------------------------------------------------------------------------------------- forms

TEST(RecordOps, FormsWithoutArgumentsSendTheHeaderAlone) {
    // Each scripted reply answers the next request, in order.
    Api a({Ok(601), Ok(603), Ok(604), Ok(605), Ok(617), Ok(623), Ok(613)});
    EXPECT_EQ(ZdbCheckEntryForm(a.h), 1);
    EXPECT_EQ(ZdbPutEntryForm(a.h), 1);
    EXPECT_EQ(ZdbCheckOutputFormat(a.h), 1);
    EXPECT_EQ(ZdbPutOutputFormat(a.h), 1);
    EXPECT_EQ(ZdbCheckSearchForm(a.h), 1);
    EXPECT_EQ(ZdbPutSearchForm(a.h), 1);
    EXPECT_EQ(ZdbDeleteOutputFormat(a.h, "BASE", "FMT"), 1); // the base name first
    // Each call with no arguments sends a frame of the opcode alone, with no items.
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(601), Request(603), Request(604), Request(605), Request(617),
                                      Request(623), Request(613, S("BASE") + S("FMT"))}));
}

TEST(RecordOps, FormTextsAfterAFailureAndSmallBuffers) {
    Api a({Answer(Reply(616, 2, "", S("XYZ"))), Ok(615, S("line")), Ok(615, S("line")),
           Answer(Reply(625, 4, "", S("comment")))});
    // The current form's buffer gives its own text back, cut to the size.
    char form[8] = "ABC";
    // The reply's "XYZ" is not copied on the even code 2. The buffer's own "ABC" is cut to size 3:
    // two characters and a NUL.
    EXPECT_EQ(ZdbCurrentForm(a.h, "F", form, 3, 7), 2);
    EXPECT_STREQ(form, "AB");
    char line[8];
    std::memset(line, '#', sizeof line);
    // With room for one byte, only the NUL is written and line[1] stays '#'.
    EXPECT_EQ(ZdbGetFormLine(a.h, line, 1), 1);
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(line[1], '#');
    std::memset(line, '#', sizeof line);
    // With a size of 0, nothing is written at all.
    EXPECT_EQ(ZdbGetFormLine(a.h, line, 0), 1);
    EXPECT_EQ(line[0], '#');
    char comment[16] = "old";
    // On the even code 4 this output-only buffer is emptied. Unlike the in/out form text, its old
    // "old" is not kept, and the reply's text is not copied.
    EXPECT_EQ(ZdbGetComment(a.h, comment, sizeof comment), 4);
    EXPECT_STREQ(comment, "");
    auto sent = a.Sent();
    ASSERT_EQ(sent.size(), 4u);
    // The 616 request carries the form name and the number only; neither the buffer's text nor its
    // size goes out.
    EXPECT_EQ(Hex(sent[0]), Hex(Request(616, S("F") + U32s({7}))));
}

// ------------------------------------------------------------------------------------------ records

TEST(RecordOps, RecordReadersAfterAnEvenCode) {
    Api a({Answer(Reply(701, 2, "", U32s({8, 9}) + S("B"))),
           Answer(Reply(727, 1, "", U32s({42}) + S("REC-1"))), Answer(Reply(755, 2, "", S("link"))),
           Answer(Reply(758, 4, "", S("info") + U32s({3}))),
           Answer(Reply(760, 6, "", U32s({5}) + S("BASE")))});
    uint32_t search = 3, record = 4;
    char base[8] = "keep";
    // On the even code 2 the in/out numbers keep 3 and 4, the base buffer is emptied, and the
    // reply's 8, 9 and "B" are not read.
    EXPECT_EQ(ZdbGetRecordInSearch(a.h, 1, &search, &record, base, sizeof base), 2);
    EXPECT_EQ(search, 3u);
    EXPECT_EQ(record, 4u);
    EXPECT_STREQ(base, "");
    char name[16] = "rec-1";
    uint32_t rid = 0;
    // On code 1 the name that went out as "rec-1" is replaced by the reply's "REC-1", and the
    // number comes from the reply.
    EXPECT_EQ(ZdbCheckRecordName(a.h, 1, &rid, name, sizeof name), 1);
    EXPECT_EQ(rid, 42u);
    EXPECT_STREQ(name, "REC-1");
    // Plain copies: the buffers stay as they were unless the code is odd.
    char text[16] = "keep";
    EXPECT_EQ(ZdbGetLinkBase(a.h, "B", text), 2);
    EXPECT_STREQ(text, "keep");
    uint32_t number = 7;
    // Codes 2, 4 and 6 leave both the text and the number as they were, though each reply carries
    // items.
    EXPECT_EQ(ZdbRecordInfo(a.h, 1, 2, text, &number), 4);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(ZdbGetSortedRecord(a.h, 1, 2, 3, &number, text), 6);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(number, 7u);
    auto sent = a.Sent();
    ASSERT_EQ(sent.size(), 5u);
    // The first argument goes before the in/out values, which go out as they were before the call.
    EXPECT_EQ(Hex(sent[0]), Hex(Request(701, U32s({1, 3, 4}))));
    EXPECT_EQ(Hex(sent[1]), Hex(Request(727, U32s({1}) + S("rec-1"))));
}

TEST(RecordOps, TimeStampsAndVariablesSendTheirOwnItems) {
    Api a({Ok(730, U32s({99})), Ok(736, U32s({98})), Ok(732), Ok(737, U32s({6})), Ok(759, U32s({4}))});
    uint32_t stamp = 0;
    EXPECT_EQ(ZdbGetTimeStamp(a.h, 11, &stamp, 33), 1);
    EXPECT_EQ(stamp, 99u);
    EXPECT_EQ(ZdbCreateTimeStamp(a.h, &stamp, 44), 1);
    EXPECT_EQ(stamp, 98u);
    // An empty text still goes out as an empty item.
    EXPECT_EQ(ZdbSetTextVariable(a.h, 2, ""), 1);
    uint32_t value = 5;
    // The value goes out after the name and is replaced by the reply's 6.
    EXPECT_EQ(ZdbSetLinkBase(a.h, 1, "L", &value), 1);
    EXPECT_EQ(value, 6u);
    // The 6 left by the last call goes out first, ahead of the name, and is replaced by 4.
    EXPECT_EQ(ZdbSortRecords(a.h, &value, "NAME"), 1);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(Hexes(a.Sent()),
              Hexes({Request(730, U32s({11, 33})), Request(736, U32s({44})), Request(732, U32s({2}) + S("")),
                     Request(737, U32s({1}) + S("L") + U32s({5})), Request(759, U32s({6}) + S("NAME"))}));
}

TEST(RecordOps, DataEntryMethodsCarryTheirBuffers) {
    Api a({Ok(750, S(Bytes("\x00\x01\x02", 3))), Ok(751, U32s({7, 8, 9})), Ok(748)});
    CPACKET buffer;
    EXPECT_EQ(a.h->GetRecordBuffer(1, buffer, 2, 3), 1);
    // A leading NUL is kept: the buffer takes the bytes and their length, 3.
    EXPECT_EQ(Bytes(buffer.Data(), buffer.Length()), Bytes("\x00\x01\x02", 3));
    uint32_t v2 = 0, v3 = 0, v4 = 0;
    EXPECT_EQ(a.h->PutRecordBuffer(5, CPACKET("\x00z", 2), &v2, &v3, &v4), 1);
    // 7 + 8 + 9 = 24.
    EXPECT_EQ(v2 + v3 + v4, 24u);
    EXPECT_EQ(a.h->EndDataEntry(), 1);
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(750, U32s({1, 2, 3})),
                                      Request(751, U32s({5}) + S(Bytes("\x00z", 2))), Request(748)}));
}

// -------------------------------------------------------------------------- status, modules, import

TEST(RecordOps, CallZudGivesTheArgumentBackOnAnEvenCode) {
    Api a({Answer(Reply(1004, 2, "", S("changed"))), Ok(1004, S("changed")), Ok(1002), Ok(1001)});
    char argument[16] = "arg";
    // On code 2 the in/out argument keeps "arg", and the reply's "changed" is not copied.
    EXPECT_EQ(ZdbCallZud(a.h, 3, argument, sizeof argument), 2);
    EXPECT_STREQ(argument, "arg");
    // A size of 5 takes "chan" and the NUL. The request still carries "arg", left by the call
    // before.
    EXPECT_EQ(ZdbCallZud(a.h, 3, argument, 5), 1);
    EXPECT_STREQ(argument, "chan");
    EXPECT_EQ(ZdbLoadStatus(a.h, 3), 1);
    EXPECT_EQ(ZdbSaveStatus(a.h), 1);
    EXPECT_EQ(Hexes(a.Sent()),
              Hexes({Request(1004, U32s({3}) + S("arg")), Request(1004, U32s({3}) + S("arg")),
                     Request(1002, U32s({3})), Request(1001)}));
}

TEST(RecordOps, ImportWithoutDataOrTextAndItsLocalPath) {
    // Only one reply is scripted: the second import below must send nothing.
    Api a({Ok(1006, U32s({1, 2, 3, 4, 5}) + S("msg"))});
    ExportBlock b{};
    snprintf(b.function, sizeof b.function, "sqlimport");
    b.zdb_options = 36;
    // Data and text are null with zero lengths; the request below shows what goes out for them.
    EXPECT_EQ(ZdbImport(a.h, &b), 1);
    EXPECT_EQ(b.status, 5u);
    EXPECT_STREQ(b.message, "msg");
    // The local filter path sends nothing: here no filter list exists.
    setenv("ZARN_REGISTRY", "/nonexistent-zarn-registry/registry.ini", 1);
    ExportBlock local{};
    snprintf(local.function, sizeof local.function, "sqlimport");
    // 36 | 8 = 44. The 8 bit selects the local path.
    local.zdb_options = 36 | 8;
    EXPECT_EQ(ZdbImport(a.h, &local), 2);
    EXPECT_EQ(local.status, uint32_t(ENOENT));
    unsetenv("ZARN_REGISTRY");
    // The words are 0, the second name empty, the data an empty long item, and block size, options
    // and block 0, 36 and 0.
    Bytes request = U32s({0, 0, 0}) + S("sqlimport") + S("");
    Long(request, "");
    Long(request, Bytes(1, '\0')); // a null text travels as its NUL alone
    request += U32s({0, 36, 0});
    // A single frame: the local import added none.
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(1006, request)}));
}

// --------------------------------------------------------------------------------- extension files

TEST(RecordOps, ServerFileLengthsAreCheckedNotTrusted) {
    // The first three replies are broken for XReadFile with size 4 and count 2 (8 bytes). Their
    // lengths are 0xFFFF (negative as int16), 9 (above 8), and 6 with only 4 bytes behind it. The
    // fourth, 8 of 10 bytes, is accepted.
    Api a({Ok(3008, S("0123456789") + Bytes("\xFF\xFF", 2) + U32s({1, 2})),
           Ok(3008, S("0123456789") + Bytes("\x09\x00", 2) + U32s({1, 2})),
           Ok(3008, S("0123") + Bytes("\x06\x00", 2) + U32s({1, 2})),
           Ok(3008, S("0123456789") + Bytes("\x08\x00", 2) + U32s({1, 2})),
           Ok(3009, Bytes("\xFF\xFF", 2) + U32s({1})), Answer(Reply(3001, -16))},
          false);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    int16_t length = 99;
    uint32_t v1 = 0, v2 = 0;
    // A negative length, one above size x count, one above the bytes that came: a broken reply.
    for (int i = 0; i < 3; ++i) {
        length = 99;
        // A broken reply gives -2, resets length to 0, leaves the buffer untouched and logs one
        // entry.
        EXPECT_EQ(ZdbXReadFile(a.h, buffer, 4, 2, 5, &length, &v1, &v2), -2) << i;
        EXPECT_EQ(length, 0) << i;
        EXPECT_EQ(buffer[0], '#') << i;
        EXPECT_EQ(a.Entries(),
                  std::vector<std::string>{"Invalid message block recieved\tXReadFile\t.\\zarnzdb\\CZDBEXT"})
            << i;
    }
    // Broken replies are not enough to mark the session broken.
    EXPECT_FALSE(a.h->Broken());
    EXPECT_EQ(ZdbXReadFile(a.h, buffer, 4, 2, 5, &length, &v1, &v2), 1);
    EXPECT_EQ(length, 8);
    // Exactly 8 bytes are copied and no NUL is added, so buffer[8] is still '#'.
    EXPECT_EQ(Bytes(buffer, 9), "01234567#");
    // Size x count up to what a text item carries goes out; one more byte is refused unsent.
    std::vector<char> big(65536, 'b');
    uint16_t written = 0;
    uint32_t value = 0;
    // 255 × 257 = 65535, the most a text item's length carries, so it goes out. 256 × 256 = 65536
    // is refused before sending.
    EXPECT_EQ(ZdbXWriteFile(a.h, big.data(), 255, 257, 5, &written, &value), 1);
    EXPECT_EQ(written, 0xFFFF);
    // The refusal sends no frame, which is why six frames were sent in all.
    EXPECT_EQ(ZdbXWriteFile(a.h, big.data(), 256, 256, 5, &written, &value), ZDB_RC_ITEM_TOO_LONG);
    EXPECT_FALSE(a.h->Broken());
    // XStartup's own text for -16, and the session broken after it.
    uint8_t f1 = 0, f2 = 0, f3 = 0;
    char start[8], base[8];
    uint32_t number = 0;
    EXPECT_EQ(ZdbXStartup(a.h, "u", "p", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, &f1, &f2, &f3, start,
                          sizeof start, &number, base, sizeof base),
              -16);
    EXPECT_EQ(a.Entries(), std::vector<std::string>{"User already logged in\tXStartup\t.\\zarnzdb\\CZDBEXT"});
    EXPECT_TRUE(a.h->Broken());
    auto sent = a.Sent();
    ASSERT_EQ(sent.size(), 6u);
    // Header 3, length prefix 2, 65535 data bytes, then two 16-bit values and one 32-bit value
    // (8).
    EXPECT_EQ(sent[4].size(), 3 + 2 + 65535 + 8u);
}

// ------------------------------------------------------------------------------ cursors and items

TEST(RecordOps, CursorsSendTheirValueFirst) {
    Api a({Ok(711, U32s({21})), Ok(713, U32s({22})), Ok(747, U32s({0})), Ok(718), Ok(716)});
    uint32_t cursor = 5;
    // The cursor's current value, 5, leads the request and is replaced by the reply's 21.
    EXPECT_EQ(ZdbSetCursor(a.h, &cursor, 1, 2, 3, 4), 1);
    EXPECT_EQ(cursor, 21u);
    // The 21 from the call before goes out first and becomes 22.
    EXPECT_EQ(ZdbSetRecordPart(a.h, &cursor, 1, 2), 1);
    EXPECT_EQ(cursor, 22u);
    // The cursor goes out as 22 and the reply's 0 clears it.
    EXPECT_EQ(ZdbDeleteCursor(a.h, &cursor), 1);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(ZdbInsertItem(a.h, 7, "ignored", 0), 1); // a length of 0 sends an empty item
    // A length of 1 sends only "a" of "ab".
    EXPECT_EQ(ZdbPutLine(a.h, 7, "ab", 1), 1);
    EXPECT_EQ(Hexes(a.Sent()), Hexes({Request(711, U32s({5, 1, 2, 3, 4})), Request(713, U32s({21, 1, 2})),
                                      Request(747, U32s({22})), Request(718, U32s({7}) + S("")),
                                      Request(716, U32s({7}) + S("a"))}));
}

TEST(RecordOps, ItemsComeOnCodeOneOrThreeAndWithinTheirCapacity) {
    const Bytes ten = "0123456789";
    // 714 answers GetItem, 722 GetNextItem and 715 GetLine. The 11-byte replies exceed the
    // capacity of 10, and 722 with code 0 ends the items.
    Api a({Answer(Reply(714, 3, "", S(ten))), Ok(714, S(ten + "!")), Ok(722, S(ten + "!")),
           Ok(715, S(ten + "!")), Ok(722, S(ten)), Answer(Reply(722, 0))});
    char item[16];
    int16_t size = 10;
    // Code 3 carries an item as code 1 does: all 10 bytes are copied and size stays 10.
    EXPECT_EQ(ZdbGetItem(a.h, 3, item, &size), 3);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(Bytes(item, 10), ten);
    // More than the capacity that went out is a broken reply: nothing copied, nothing cut.
    std::memset(item, '#', sizeof item);
    size = 10;
    EXPECT_EQ(ZdbGetItem(a.h, 3, item, &size), -2);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(item[0], '#');
    size = 10;
    EXPECT_EQ(ZdbGetNextItem(a.h, 3, item, &size), -2);
    EXPECT_EQ(size, 0);
    size = 10;
    EXPECT_EQ(ZdbGetLine(a.h, 3, item, &size), -2);
    EXPECT_EQ(size, 0);
    // Entries are listed from the latest call back.
    EXPECT_EQ(a.Entries(), (std::vector<std::string>{
                               "Invalid message block recieved\tGetLine\t.\\zarnzdb\\Czdbkit1",
                               "Invalid message block recieved\tGetNextItem\t.\\zarnzdb\\Czdbkit1",
                               "Invalid message block recieved\tGetItem\t.\\zarnzdb\\Czdbkit1",
                           }));
    // These broken replies leave the session usable, as the next read shows.
    EXPECT_FALSE(a.h->Broken());
    size = 10;
    EXPECT_EQ(ZdbGetNextItem(a.h, 3, item, &size), 1);
    EXPECT_EQ(size, 10);
    size = 10;
    EXPECT_EQ(ZdbGetNextItem(a.h, 3, item, &size), 0); // no more: nothing read
    EXPECT_EQ(size, 0);
}

TEST(RecordOps, CountsAndCheckedNamesAfterEvenCodesAndWhileBusy) {
    Api a({Answer(Reply(752, 2)), Answer(Reply(753, 4)), Answer(Reply(754, 6)), Answer(Reply(726, 2)),
           Answer(Reply(756, 2)), Answer(Reply(757, 2, "", U32s({3})))});
    uint32_t parts = 9, paras = 9, items = 9;
    // While busy, each count is refused before sending and leaves its output at 9. The six frames
    // checked below come after.
    a.h->SetBusy(true);
    EXPECT_EQ(ZdbPartCount(a.h, 1, &parts), ZDB_RC_BUSY);
    EXPECT_EQ(ZdbParaCount(a.h, 1, &paras), ZDB_RC_BUSY);
    EXPECT_EQ(ZdbItemCount(a.h, 1, &items), ZDB_RC_BUSY);
    EXPECT_EQ(parts + paras + items, 27u);
    a.h->SetBusy(false);
    EXPECT_EQ(ZdbPartCount(a.h, 1, &parts), 2);
    EXPECT_EQ(ZdbParaCount(a.h, 1, &paras), 4);
    EXPECT_EQ(ZdbItemCount(a.h, 1, &items), 6);
    // After even codes 2, 4 and 6 each count is set to 0.
    EXPECT_EQ(parts + paras + items, 0u);
    char name[8] = "TITLE";
    uint32_t field = 4, type = 5, flags = 6;
    // The name goes out cut to its size (4 bytes, "TITL"), and the field number 4 goes out after
    // it. On code 2 the buffer keeps 3 characters and a NUL, and the three numbers stay 4, 5 and
    // 6.
    EXPECT_EQ(ZdbCheckField(a.h, 1, name, 4, &field, &type, &flags), 2); // read within its size
    EXPECT_STREQ(name, "TIT");
    EXPECT_EQ(field + type + flags, 15u);
    uint32_t hits = 1, all = 1, last = 1, part = 0;
    // On code 2 all three outputs are zeroed.
    EXPECT_EQ(ZdbHitParts(a.h, 1, &hits, &all, &last), 2);
    EXPECT_EQ(hits + all + last, 0u);
    // Unlike the counts, this call still reads its number from the reply after code 2.
    EXPECT_EQ(ZdbGetHitPart(a.h, 1, 2, &part), 2);
    EXPECT_EQ(part, 3u);
    // Even codes add no log entries.
    EXPECT_TRUE(a.Entries().empty());
    auto sent = a.Sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(Hex(sent[3]), Hex(Request(726, U32s({1}) + S("TITL") + U32s({4}))));
}

} // namespace
