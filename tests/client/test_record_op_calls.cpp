// Every function of the form, record, status, extension and item operations called once against a peer
// that answers from the operation fixture (fixture_peer.h): each request must carry the arguments in the
// places the fixture's kinds give them, and each result must come from its place in the reply. Every
// opcode of these families must have been sent.
#include "Czdb.h"
#include "fixture_peer.h"
#include "zarnzdb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using fixture::Bytes;

namespace {

// Opcodes the test must have sent. 1003 and 3010 sit inside the ranges but are left out, and no
// call here sends them.
bool InFamilies(uint16_t op) {
    return (op >= 601 && op <= 626) || (op >= 701 && op <= 760) || (op >= 901 && op <= 908) ||
           (op >= 1001 && op <= 1006 && op != 1003) || (op >= 3001 && op <= 3015 && op != 3010) ||
           op == 4001 || op == 4002;
}

// The break callback given to ZdbSetComforterInterval. A nonzero answer lets the kernel go on, as
// the break tests' callback returns 1 for every question it does not break on.
int16_t OnBreak(int16_t, void*) {
    return 1;
}

TEST(RecordOpCalls, EveryFunctionSendsItsArgumentsInTheirPlacesAndReadsItsResultsFromTheirs) {
    // Rows of the fixture keyed by opcode. The peer answers from them, and the check below
    // rebuilds each expected request from them.
    const auto rows = fixture::Load(ZC_OP_FIXTURE);
    ASSERT_FALSE(rows.empty());
    // The peer listens on its own service, which the comms block below is pointed at.
    fixture::FixturePeer peer(rows);
    CommsBlock block{};
    snprintf(block.host, sizeof block.host, "127.0.0.1");
    snprintf(block.service, sizeof block.service, "%s", peer.service().c_str());
    snprintf(block.clientInfo, sizeof block.clientInfo, "a1");
    block.readTimeout = block.writeTimeout = 30;
    HZDB h = nullptr;
    // Every later call needs a logged-in handle, so a failed login stops the test here.
    ASSERT_EQ(ZdbStartZarn(&h, &block, "u", "p", 9, 0), 1);
    // Requests whose items the convention cannot give: their bytes as the test sends them.
    std::map<uint16_t, Bytes> own;

    // Outputs reused across calls. The values follow the fixture's naming as the calls show: the
    // argument at place k is the number 10+k or the text "ak" (long texts "Ak"), and the reply's
    // k-th item is 1000+k or "rk".
    uint32_t n1 = 0, n2 = 0, n3 = 0, n4 = 0, n5 = 0, n6 = 0;
    char t1[16], t2[16];
    // Fills an in/out text buffer with its argument before the call and hands the buffer on as
    // that argument.
    auto text = [](char* buffer, const char* value) {
        std::strcpy(buffer, value);
        return buffer;
    };

    // Forms.
    EXPECT_EQ(ZdbCheckEntryForm(h), 1);
    EXPECT_EQ(ZdbSetEntryForm(h, "a1"), 1);
    EXPECT_EQ(ZdbPutEntryForm(h), 1);
    EXPECT_EQ(ZdbCheckOutputFormat(h), 1);
    EXPECT_EQ(ZdbPutOutputFormat(h), 1);
    EXPECT_EQ(ZdbCheckFieldName(h, "a1"), 1);
    EXPECT_EQ(ZdbGetOutputFormat(h, "a1", "a2"), 1);
    EXPECT_EQ(ZdbUseEntryForm(h, &n1, &n2, &n3), 1);
    // A sum only shows that all three results arrived, not which output got which. Calls further
    // down that need the order compare a vector instead.
    EXPECT_EQ(n1 + n2 + n3, 1001u + 1002 + 1003);
    EXPECT_EQ(ZdbCopyEntryForm(h, "a1", "a2", "a3", "a4", &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbDeleteEntryForm(h, "a1", "a2"), 1);
    EXPECT_EQ(ZdbGetEntryForm(h, "a1", "a2"), 1);
    EXPECT_EQ(ZdbCopyOutputFormat(h, "a1", "a2", "a3", "a4", &n2), 1);
    EXPECT_EQ(n2, 1001u);
    EXPECT_EQ(ZdbDeleteOutputFormat(h, "a1", "a2"), 1);
    EXPECT_EQ(ZdbGetSearchForm(h, "a1"), 1);
    EXPECT_EQ(ZdbGetFormLine(h, t1, sizeof t1), 1);
    EXPECT_STREQ(t1, "r1");
    // The buffer's "x" stays out of the request, as the other test's request for 616 shows (the
    // form name and the number only). Only the text that comes back into the buffer is checked.
    EXPECT_EQ(ZdbCurrentForm(h, "a1", text(t1, "x"), sizeof t1, 12), 1);
    EXPECT_STREQ(t1, "r1");
    EXPECT_EQ(ZdbCheckSearchForm(h), 1);
    EXPECT_EQ(ZdbPutFormLine(h, "a1"), 1);
    {
        // Places 2 to 32 carry 12 to 42, so the count after them is 43 (place 33). The form name
        // at place 1 goes out as "a1" and comes back as "r1".
        uint32_t values[31];
        for (uint32_t i = 0; i < 31; ++i)
            values[i] = 12 + i;
        CSTRING form("a1");
        EXPECT_EQ(h->SFormFD(form, values, 43), 1);
        EXPECT_STREQ(form.c_str(), "r1");
        EXPECT_EQ(h->ValidValues(11, 12, CSTRING("a3")), 1);
        CSTRING selected("a2");
        uint32_t number = 11;
        // number is in/out: 11 goes out and the reply's 1001 replaces it.
        EXPECT_EQ(h->GetSelectRecord(&number, selected), 1);
        EXPECT_EQ(number, 1001u);
        EXPECT_STREQ(selected.c_str(), "r2");
    }
    EXPECT_EQ(ZdbUseSearchForm(h, "a1"), 1);
    EXPECT_EQ(ZdbPutSearchForm(h), 1);
    EXPECT_EQ(ZdbGetComment(h, t1, sizeof t1), 1);
    EXPECT_STREQ(t1, "r1");
    EXPECT_EQ(ZdbPutComment(h, "a1"), 1);

    // Records.
    n1 = 12, n2 = 13;
    // n1 and n2 were set to 12 and 13 just above, so they go out at places 2 and 3 and are then
    // overwritten by the reply.
    EXPECT_EQ(ZdbGetRecordInSearch(h, 11, &n1, &n2, t1, sizeof t1), 1);
    EXPECT_EQ(n1 + n2, 1001u + 1002);
    EXPECT_STREQ(t1, "r3");
    n1 = 11;
    EXPECT_EQ(ZdbDeleteRecordControl(h, &n1), 1); // goes out in front of the next request
    // Zero, not 1001: the call clears the value itself instead of taking it from a reply.
    EXPECT_EQ(n1, 0u);
    EXPECT_EQ(ZdbCreateRecordControl(h, &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbEraseRecordControl(h, 11), 1);
    EXPECT_EQ(ZdbGetRecordInBase(h, 11, 12), 1);
    EXPECT_EQ(ZdbPutRecord(h, 11, &n1), 1);
    EXPECT_EQ(n1, 1001u);
    n1 = 12;
    // n1 (12) is in/out at place 2 and 13 is place 3. n2 at place 4 is only written.
    EXPECT_EQ(ZdbGetRecordInSearchRis(h, 11, &n1, 13, &n2, t1, sizeof t1), 1);
    EXPECT_EQ(n1 + n2, 1001u + 1002);
    EXPECT_STREQ(t1, "r3");
    EXPECT_EQ(ZdbGetRecordInThes(h, 11, 12, &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbDeleteRecordInBase(h, 11), 1);
    EXPECT_EQ(ZdbSetBase(h, 11, "a2", 13), 1);
    // The name goes out as "a2" from the buffer and is replaced by "r2", within sizeof t1.
    EXPECT_EQ(ZdbCheckRecordName(h, 11, &n1, text(t1, "a2"), sizeof t1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_STREQ(t1, "r2");
    EXPECT_EQ(ZdbGetTimeStamp(h, 11, &n1, 12), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbSetIntegerVariable(h, 11, 12), 1);
    EXPECT_EQ(ZdbSetTextVariable(h, 11, "a2"), 1);
    EXPECT_EQ(ZdbShowControl(h, 11, 12, "a3", "a4"), 1);
    EXPECT_EQ(ZdbStartControl(h, "a1"), 1);
    EXPECT_EQ(ZdbNextControl(h, &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbCreateTimeStamp(h, &n1, 11), 1);
    EXPECT_EQ(n1, 1001u);
    // In/out at place 3: 13 goes out and 1001 comes back.
    n1 = 13;
    EXPECT_EQ(ZdbSetLinkBase(h, 11, "a2", &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbGetLinkRecord(h, 11, "a2"), 1);
    EXPECT_EQ(ZdbLockRecord(h, 11), 1);
    EXPECT_EQ(ZdbReleaseRecord(h, 11), 1);
    EXPECT_EQ(h->EndDataEntry(), 1);
    {
        CPACKET buffer;
        // The record buffer comes back as raw bytes in the packet; its length is what the reply
        // carried.
        EXPECT_EQ(h->GetRecordBuffer(11, buffer, 12, 13), 1);
        EXPECT_EQ(Bytes(buffer.Data(), buffer.Length()), "r1");
        // Two bytes of data go out from the packet; the three numbers come from the reply.
        EXPECT_EQ(h->PutRecordBuffer(11, CPACKET("a2", 2), &n1, &n2, &n3), 1);
        EXPECT_EQ(n1 + n2 + n3, 1001u + 1002 + 1003);
    }
    // Plain and N variants read the same reply item. The N variant also takes the buffer's size.
    EXPECT_EQ(ZdbGetLinkBase(h, "a1", t1), 1);
    EXPECT_STREQ(t1, "r1");
    EXPECT_EQ(ZdbGetLinkBaseN(h, "a1", t2, sizeof t2), 1);
    EXPECT_STREQ(t2, "r1");
    // The text is the reply's first item and the number its second, so the number is 1002.
    EXPECT_EQ(ZdbRecordInfo(h, 11, 12, t1, &n1), 1);
    EXPECT_STREQ(t1, "r1");
    EXPECT_EQ(n1, 1002u);
    EXPECT_EQ(ZdbRecordInfoN(h, 11, 12, t2, sizeof t2, &n2), 1);
    EXPECT_STREQ(t2, "r1");
    EXPECT_EQ(n2, 1002u);
    n1 = 11;
    // In/out at place 1.
    EXPECT_EQ(ZdbSortRecords(h, &n1, "a2"), 1);
    EXPECT_EQ(n1, 1001u);
    // The number is the reply's first item and the text its second.
    EXPECT_EQ(ZdbGetSortedRecord(h, 11, 12, 13, &n1, t1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_STREQ(t1, "r2");
    EXPECT_EQ(ZdbGetSortedRecordN(h, 11, 12, 13, &n2, t2, sizeof t2), 1);
    EXPECT_EQ(n2, 1001u);
    EXPECT_STREQ(t2, "r2");

    // Pause, break, status, modules, import.
    EXPECT_EQ(ZdbPauseZdbs(h), 1);
    EXPECT_EQ(ZdbResumeZdbs(h), 1);
    EXPECT_EQ(ZdbError(h, 11), 1);
    EXPECT_EQ(ZdbHelp(h, 11), 1);
    EXPECT_EQ(ZdbLockBuffers(h, "a1"), 1);
    EXPECT_EQ(ZdbBreak(h), 1);
    EXPECT_EQ(ZdbContinue(h), 1);
    EXPECT_EQ(ZdbSetComforterInterval(h, 11, OnBreak), 1);
    EXPECT_EQ(ZdbSaveStatus(h), 1);
    EXPECT_EQ(ZdbLoadStatus(h, 11), 1);
    // In/out argument: "a2" goes out from the buffer and the reply's "r1" replaces it.
    EXPECT_EQ(ZdbCallZud(h, 11, text(t1, "a2"), sizeof t1), 1);
    EXPECT_STREQ(t1, "r1");
    EXPECT_EQ(ZdbZudRetCode(h), 1);
    {
        // Fields are set to the convention's places: words 1–3, names 4–5, data 6, text 7, block
        // size, options and block 8–10.
        ExportBlock b{};
        b.word1 = 11, b.word2 = 12, b.word3 = 13;
        snprintf(b.function, sizeof b.function, "a4");
        snprintf(b.secondName, sizeof b.secondName, "a5");
        char data[] = "A6", request[] = "A7";
        b.data = reinterpret_cast<uint8_t*>(data);
        b.dataLength = 2;
        b.text = request;
        b.textLength = 2;
        // Options 19 leave the 8 bit clear, so the import goes to the peer. The other test's 36 |
        // 8 takes the local path, which sends nothing.
        b.blockSize = 18, b.zdb_options = 19, b.block = 20;
        EXPECT_EQ(ZdbImport(h, &b), 1);
        // Words, block, status and message are overwritten from the reply's items 1 to 6.
        EXPECT_EQ(b.word1 + b.word2 + b.word3, 1001u + 1002 + 1003);
        EXPECT_EQ(b.block, 1004u);
        EXPECT_EQ(b.status, 1005u);
        EXPECT_STREQ(b.message, "r6");
        // The text travels with its NUL.
        Bytes items = peer::Request(1006);
        for (uint32_t v : {11, 12, 13})
            peer::U32(items, v);
        peer::Str(items, "a4");
        peer::Str(items, "a5");
        // The data go without a terminator, unlike the text below.
        peer::Long(items, "A6");
        peer::Long(items, Bytes("A7\0", 3));
        for (uint32_t v : {18, 19, 20})
            peer::U32(items, v);
        own[1006] = items;
    }

    // Extension and XML.
    {
        uint8_t f1 = 0, f2 = 0, f3 = 0;
        // Places 1 to 15 are the two texts and 13 to 25. The three flag bytes are the reply's
        // first items.
        EXPECT_EQ(ZdbXStartup(h, "a1", "a2", 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, &f1, &f2,
                              &f3, t1, sizeof t1, &n1, t2, sizeof t2),
                  1);
        // The bytes hold 1, 2 and 3, not 1001 and up. 1*100 + 2*10 + 3 = 123 checks each place,
        // which a sum would not.
        EXPECT_EQ(f1 * 100 + f2 * 10 + f3, 123);
        EXPECT_STREQ(t1, "r4");
        EXPECT_EQ(n1, 1005u);
        EXPECT_STREQ(t2, "r6");
    }
    EXPECT_EQ(ZdbXGetControlItems(h, 11, 12, "a3", "a4", 15, 16, 17, t1, sizeof t1), 1);
    EXPECT_STREQ(t1, "r1");
    EXPECT_EQ(ZdbXUseSearchForm(h, t1, sizeof t1), 1);
    EXPECT_STREQ(t1, "r1");
    // t1 is in/out ("a1" out, "r3" back). t2 and n1 are outputs only.
    EXPECT_EQ(ZdbCommand(h, text(t1, "a1"), sizeof t1, t2, sizeof t2, &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_STREQ(t2, "r2");
    EXPECT_STREQ(t1, "r3");
    EXPECT_EQ(ZdbXCheckGroup(h, "a1"), 1);
    EXPECT_EQ(ZdbXOpenFile(h, "a1", "a2", &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbXCloseFile(h, 11), 1);
    {
        // Its length must fit what came, so the reply is the test's own.
        Bytes reply;
        peer::Str(reply, "r1");
        peer::U16(reply, 2);
        peer::U32(reply, 1003);
        peer::U32(reply, 1004);
        // The peer answers 3008 with these items, code 1, instead of the fixture's row.
        peer.Override(3008, 1, reply);
        char buffer[16];
        int16_t length = 0;
        // With size 101 and count 102 the limit is 10302 bytes. The length 2 is within that and
        // within the two bytes that came, so the call accepts it.
        EXPECT_EQ(ZdbXReadFile(h, buffer, 101, 102, 13, &length, &n1, &n2), 1);
        EXPECT_EQ(length, 2);
        EXPECT_EQ(Bytes(buffer, 2), "r1");
        EXPECT_EQ(n1 + n2, 1003u + 1004);
        // Its data are size x count bytes of the buffer.
        uint16_t written = 0;
        // Size 1 times count 2 is 2 bytes, so exactly "a1" goes out.
        EXPECT_EQ(ZdbXWriteFile(h, "a1", 1, 2, 14, &written, &n1), 1);
        EXPECT_EQ(written, 101);
        EXPECT_EQ(n1, 1002u);
        Bytes items = peer::Request(3009);
        peer::Str(items, "a1");
        peer::U16(items, 1);
        peer::U16(items, 2);
        peer::U32(items, 14);
        own[3009] = items;
    }
    EXPECT_EQ(ZdbCommandBreak(h, text(t1, "a1"), sizeof t1, t2, sizeof t2, &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_STREQ(t2, "r2");
    EXPECT_STREQ(t1, "r3");
    {
        // length is in/out: the buffer's capacity goes out (16), and the reply's text length (2)
        // comes back.
        int32_t length = sizeof t1;
        EXPECT_EQ(ZdbXGetFieldByName(h, 11, "a2", &n1, t1, &length), 1);
        EXPECT_EQ(n1, 1001u);
        EXPECT_STREQ(t1, "r2");
        EXPECT_EQ(length, 2);
        length = sizeof t2;
        EXPECT_EQ(ZdbXGetFieldByNumber(h, 11, 12, &n2, t2, &length), 1);
        EXPECT_EQ(n2, 1001u);
        EXPECT_STREQ(t2, "r2");
    }
    // The value goes out as its given length of 2 bytes.
    EXPECT_EQ(ZdbXPutFieldByName(h, 11, "a2", "a3", 2, &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbXPutFieldByNumber(h, 11, 12, "a3", 2, &n2), 1);
    EXPECT_EQ(n2, 1001u);
    {
        char* response = nullptr;
        // The response is allocated by the library and must go back through ZdbXmlFree.
        EXPECT_EQ(ZdbXmlApi(h, "A1", &response), 1);
        ASSERT_NE(response, nullptr);
        EXPECT_STREQ(response, "L1");
        EXPECT_EQ(ZdbXmlFree(h, response), 1);
        HZDB xml = nullptr;
        EXPECT_EQ(ZdbXmlInit(&xml, &block), 1); // its own connection, with the client information "a1"
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(ZdbFreeHandle(xml), 1);
    }

    // Cursors, items, parts.
    n1 = 11;
    // In/out at place 1: 11 goes out and 1001 replaces it.
    EXPECT_EQ(ZdbSetCursor(h, &n1, 12, 13, 14, 15), 1);
    EXPECT_EQ(n1, 1001u);
    n1 = 11;
    EXPECT_EQ(ZdbSetRecordPart(h, &n1, 12, 13), 1);
    EXPECT_EQ(n1, 1001u);
    {
        char item[200];
        // size is the capacity given for the item. 102 is well within the 200-byte buffer, and the
        // call sets size to the 2 bytes that came.
        int16_t size = 102;
        EXPECT_EQ(ZdbGetItem(h, 11, item, &size), 1);
        EXPECT_EQ(size, 2);
        EXPECT_EQ(Bytes(item, 2), "r1");
        size = 102;
        EXPECT_EQ(ZdbGetLine(h, 11, item, &size), 1);
        EXPECT_EQ(size, 2);
        size = 102;
        EXPECT_EQ(ZdbGetNextItem(h, 11, item, &size), 1);
        EXPECT_EQ(size, 2);
        EXPECT_EQ(Bytes(item, 2), "r1");
    }
    EXPECT_EQ(ZdbPutLine(h, 11, "a2", 2), 1);
    EXPECT_EQ(ZdbDeleteItem(h, 11), 1);
    EXPECT_EQ(ZdbInsertItem(h, 11, "a2", 2), 1);
    EXPECT_EQ(ZdbReplaceItem(h, 11, "a2", 2), 1);
    EXPECT_EQ(ZdbGetNextHitWord(h, 11, &n1, &n2, &n3, &n4, &n5, &n6), 1);
    EXPECT_EQ(std::vector<uint32_t>({n1, n2, n3, n4, n5, n6}),
              std::vector<uint32_t>({1001, 1002, 1003, 1004, 1005, 1006}));
    EXPECT_EQ(ZdbCheckCursor(h, 11, &n1, &n2, &n3, &n4), 1);
    EXPECT_EQ(std::vector<uint32_t>({n1, n2, n3, n4}), std::vector<uint32_t>({1001, 1002, 1003, 1004}));
    EXPECT_EQ(ZdbCheckData(h, 11, 12, 13, "a4", 2), 1);
    EXPECT_EQ(ZdbCheckExistence(h, 11, 12, "a3", 2), 1);
    n1 = 13;
    // n1 goes out as 13 at place 3. The reply's text comes first, so the numbers are 1002 to 1004.
    EXPECT_EQ(ZdbCheckField(h, 11, text(t1, "a2"), sizeof t1, &n1, &n2, &n3), 1);
    EXPECT_STREQ(t1, "r1");
    EXPECT_EQ(std::vector<uint32_t>({n1, n2, n3}), std::vector<uint32_t>({1002, 1003, 1004}));
    n1 = 11;
    EXPECT_EQ(ZdbCheckSymbol(h, &n1, text(t1, "a2"), sizeof t1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_STREQ(t1, "r2");
    // The text is reply item 1, so the six numbers run from 1002 to 1007.
    EXPECT_EQ(ZdbCurrentItem(h, t1, sizeof t1, &n1, &n2, &n3, &n4, &n5, &n6), 1);
    EXPECT_STREQ(t1, "r1");
    EXPECT_EQ(std::vector<uint32_t>({n1, n2, n3, n4, n5, n6}),
              std::vector<uint32_t>({1002, 1003, 1004, 1005, 1006, 1007}));
    EXPECT_EQ(ZdbAppendRecordPart(h, 11, "a2"), 1);
    n1 = 12;
    EXPECT_EQ(ZdbCheckPartName(h, 11, &n1, text(t1, "a3"), sizeof t1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_STREQ(t1, "r2");
    EXPECT_EQ(ZdbDeleteRecordPart(h, 11, 12), 1);
    EXPECT_EQ(ZdbInsertRecordPart(h, 11, "a2"), 1);
    EXPECT_EQ(ZdbRenameRecordPart(h, 11, "a2"), 1);
    EXPECT_EQ(ZdbUndeleteRecordPart(h, 11), 1);
    n1 = 11;
    EXPECT_EQ(ZdbDeleteCursor(h, &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbPartCount(h, 11, &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbParaCount(h, 11, &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbItemCount(h, 11, &n1), 1);
    EXPECT_EQ(n1, 1001u);
    EXPECT_EQ(ZdbHitParts(h, 11, &n1, &n2, &n3), 1);
    EXPECT_EQ(std::vector<uint32_t>({n1, n2, n3}), std::vector<uint32_t>({1001, 1002, 1003}));
    EXPECT_EQ(ZdbGetHitPart(h, 11, 12, &n1), 1);
    EXPECT_EQ(n1, 1001u);

    // After logoff the peer holds every frame the client sent, which the loop below checks.
    EXPECT_EQ(ZdbStopZarn(h, 0), 1);

    // Every request in the places the fixture gives; every opcode of the families sent.
    std::set<uint16_t> sent;
    // A frame is a kind byte, then the opcode, low byte first. 1006 arrives as EE 03.
    for (const Bytes& frame : peer.Received()) {
        ASSERT_GE(frame.size(), 3u);
        const uint16_t op = uint16_t(uint8_t(frame[1]) | uint8_t(frame[2]) << 8);
        // Frames 110 and 111 are neither counted nor compared; 110 is the opcode the login request
        // carries.
        if (op == 110 || op == 111) continue;
        sent.insert(op);
        auto row = rows.find(op);
        ASSERT_NE(row, rows.end()) << op;
        // Requests built by hand above replace the fixture's rendering for their opcodes.
        // Comparing hex gives a readable difference on failure.
        const Bytes expected = own.count(op) ? own[op] : fixture::Expected(op, row->second);
        EXPECT_EQ(peer::Hex(frame), peer::Hex(expected)) << "opcode " << op;
    }
    // Each fixture row in the families must have been sent at least once.
    for (const auto& [op, row] : rows) {
        if (InFamilies(op)) {
            EXPECT_TRUE(sent.count(op)) << "opcode " << op << " was not sent";
        }
    }
}

} // namespace
