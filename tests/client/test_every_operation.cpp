// Every C function (and every session-only method) of the session, shell, search, procedure, user and
// definition operations, called once against a peer that knows nothing but the operation fixture
// (fixture_peer.h): it decodes each request by the fixture's request kinds (refusing one with missing or
// extra bytes) and answers with reply items of the fixture's reply kinds, each of a value of its own. Each
// call states, in wire order, the values it sends and the outputs it hands back, so an argument wired to
// the wrong item, an item read into the wrong output or an item missing or left over shows as a
// difference.
#include "Czdb.h"
#include "fixture_peer.h"
#include "scripted_peer.h"
#include "zarnzdb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace peer;

namespace {

// ------------------------------------------------------------------------------------------ the probe

// What one call sends and hands back. In-values come from here, each of its own, and are noted in the
// order they travel; the outputs are noted in the order of the reply items they come from.
struct Probe {
    // sent and got are compared item by item with the peer's record of the exchange. Each value is
    // stored as its decimal or literal text, so numbers, bytes and texts compare alike.
    std::vector<std::string> sent, got;
    // Each text is kept in its own heap string so the pointer handed to a call stays valid while
    // more texts are added; a plain vector of strings could move short strings when it grows.
    std::vector<std::unique_ptr<std::string>> texts;
    // One counter shared by U32, U8 and Text, so no two in-values of one call repeat.
    uint32_t n = 0;
    // A marker placed in got for an output the test does not compare; the loop in the test passes
    // over it.
    static constexpr const char* kSkip = "\x01skip";

    // The first call gives 70001. Values lie above 65535, so a number sent in only 16 bits would
    // show as a difference.
    uint32_t U32() {
        const uint32_t v = 70000 + ++n;
        sent.push_back(std::to_string(v));
        return v;
    }
    uint8_t U8() {
        // The modulo binds before the addition, so values run from 30 to 119; for example n
        // becoming 5 gives 35. The byte is noted as its decimal number, since to_string takes it
        // as an int.
        const uint8_t v = uint8_t(30 + ++n % 90);
        sent.push_back(std::to_string(v));
        return v;
    }
    const char* Text() {
        // Texts read "in" and the counter, for example "in3" for the third value of a call.
        texts.push_back(std::make_unique<std::string>("in" + std::to_string(++n)));
        sent.push_back(*texts.back());
        return texts.back()->c_str();
    }
    // A text into a buffer that is sent and then receives a result.
    char* Into(char* buffer) {
        // The buffer is expected to hold the text; the SIZED buffers hold 64 bytes, far more than
        // the short texts need.
        std::strcpy(buffer, Text());
        return buffer;
    }
    // Notes a sent value that no generator made, such as fixed bytes or a count set by hand.
    void Sent(const std::string& v) { sent.push_back(v); }
    void Out(uint32_t v) { got.push_back(std::to_string(v)); }
    void Out(int32_t v) { got.push_back(std::to_string(v)); }
    void Out(uint8_t v) { got.push_back(std::to_string(v)); }
    void Out(const char* v) { got.push_back(v); }
    // Copies Length bytes from Data, so a reply holding zero bytes is kept whole.
    void Out(const CDATA& v) { got.push_back(std::string(v.Data(), v.Length())); }
    // A byte field: the bytes received, up to the zeros it started with.
    void OutBytes(const void* p, size_t n) {
        // strnlen stops at n, so a field the reply filled to its end, with no zero, is still read
        // only within its size.
        got.push_back(std::string(static_cast<const char*>(p), strnlen(static_cast<const char*>(p), n)));
    }
    // Keeps the output's place in got so later outputs still line up with their reply items.
    void Skip() { got.push_back(kSkip); }
};

// Parameter blocks field by field, in wire order, by the records' own field lists.
#define PUT_TEXT(name, a, b) std::strcpy(blk.name, p.Text());
// Fills a bytes with 'x' and notes the same run, so the sent list holds the field at its full
// size.
#define PUT_BYTES(name, a, b)                                                                                \
    std::memset(blk.name, 'x', a);                                                                           \
    p.Sent(std::string(a, 'x'));
#define PUT_NUMBER(name, a, b) blk.name = p.U32();
#define PUT_FLAG(name, a, b) blk.name = p.U8();
// Sets nothing and notes "0": the field keeps the zero of the caller's value-initialized block.
#define PUT_MFLAG(name, a, b) p.Sent("0");
#define PUT_BYTEINT(name, a, b) blk.name = p.U8();
// Pastes the kind onto PUT_ to pick the macro. The ZR_FIELDS_ lists invoke it once per field with
// a kind, a name and two more arguments, of which only BYTES uses the first, as its size.
#define PUT_FIELD(kind, name, a, b) PUT_##kind(name, a, b)
#define GOT_TEXT(name, a, b) p.Out(blk.name);
#define GOT_BYTES(name, a, b) p.OutBytes(blk.name, a);
#define GOT_NUMBER(name, a, b) p.Out(blk.name);
#define GOT_FLAG(name, a, b) p.Out(blk.name);
// Fields of this kind are marked but not compared.
#define GOT_MFLAG(name, a, b) p.Skip();
#define GOT_BYTEINT(name, a, b) p.Out(blk.name);
#define GOT_COUNT(name, a, b) p.Out(blk.name);
#define GOT_UCOUNT(name, a, b) p.Out(blk.name);
// Reads as many entries as the block's count holds after the call, so a wrong count also shifts or
// drops later outputs.
#define GOT_TEXTS(name, a, b)                                                                                \
    for (int32_t i = 0; i < int32_t(blk.count); ++i)                                                         \
        p.Out(blk.name[i]);
#define GOT_U32S(name, a, b)                                                                                 \
    for (uint32_t i = 0; i < uint32_t(blk.count); ++i)                                                       \
        p.Out(blk.name[i]);
#define GOT_FIELD(kind, name, a, b) GOT_##kind(name, a, b)

// Expanding the record's own field list makes the probe follow the record's field order, with no
// order written out by hand.
void PutBase(Probe& p, BaseSpecBlock& blk) {
    ZR_FIELDS_BaseSpec(PUT_FIELD)
}
void PutField(Probe& p, FieldSpecBlock& blk) {
    ZR_FIELDS_FieldSpec(PUT_FIELD)
}
void PutSeps(Probe& p, TextSepaSpecBlock& blk) {
    ZR_FIELDS_TextSepaSpec(PUT_FIELD)
}
// The Got helpers note every output field of a block in its list order, the order of the reply
// items that fill them.
void GotBase(Probe& p, const BaseSpecBlock& blk) {
    ZR_FIELDS_BaseSpec(GOT_FIELD)
}
void GotField(Probe& p, const FieldSpecBlock& blk) {
    ZR_FIELDS_FieldSpec(GOT_FIELD)
}
void GotAccess(Probe& p, const BaseAccessBlock& blk) {
    ZR_FIELDS_BaseAccess(GOT_FIELD)
}
void GotCluster(Probe& p, const ClusterSpecBlock& blk) {
    ZR_FIELDS_ClusterSpec(GOT_FIELD)
}
void GotSeps(Probe& p, const TextSepaSpecBlock& blk) {
    ZR_FIELDS_TextSepaSpec(GOT_FIELD)
}
void GotProfile(Probe& p, const UserSpecBlock& blk) {
    ZR_FIELDS_UserSpec(GOT_FIELD)
}

using Call = std::function<void(HZDB, Probe&)>;

// A call of a function that takes a sized buffer and hands back its text: the buffer's text is noted.
#define SIZED(buf) char buf[64] = ""

// Built once on first use and keyed by opcode, so the test runs the calls in rising opcode order.
// Every lambda draws in-values in the order they travel. Since C++ leaves the order of evaluating
// function arguments unspecified, at most one probe value is drawn inside a call's argument list
// and the others go into locals first.
const std::map<int, Call>& Calls() {
    static const std::map<int, Call> calls = {
        // ---- session, shell, mode and information
        {103, [](HZDB h, Probe& p) { ZdbShellInit(h, p.U32()); }},
        {105, [](HZDB h, Probe&) { ZdbRetCode(h); }},
        {106, [](HZDB h, Probe& p) {
             SIZED(name);
             p.Into(name);
             uint32_t v = p.U32();
             // v is sent as well as received: it holds the drawn U32 before the call and its reply
             // value after it.
             ZdbShellType(h, name, sizeof name, &v);
             // The comma operator runs its operands left to right, so the outputs are noted in
             // this order, unlike arguments of one call.
             p.Out(name), p.Out(v);
         }},
        {107, [](HZDB h, Probe& p) {
             const uint32_t v = p.U32();
             CSTRING form(p.Text());
             // A session-only method: form is sent, and it then holds the returned text.
             h->ShellDefDateform(v, form);
             p.Out(form);
         }},
        {112, [](HZDB h, Probe& p) {
             const uint32_t v1 = p.U32();
             SIZED(date);
             p.Into(date);
             uint32_t v2 = p.U32();
             // v1, the date buffer and v2 travel in this order, and the date and v2 come back.
             ZdbCheckDate(h, v1, date, sizeof date, &v2);
             p.Out(date), p.Out(v2);
         }},
        {801, [](HZDB h, Probe&) { ZdbProcessMode(h); }},
        {802, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbLanguage(h, t, sizeof t);
             p.Out(t);
         }},
        {803, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbVersion(h, t, sizeof t);
             p.Out(t);
         }},
        {804, [](HZDB h, Probe& p) {
             SIZED(t);
             p.Into(t);
             ZdbShellSymbol(h, t, sizeof t);
             p.Out(t);
         }},
        {805, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbCurrentDate(h, t, sizeof t);
             p.Out(t);
         }},
        {806, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbCurrentTime(h, t, sizeof t);
             p.Out(t);
         }},
        {807, [](HZDB h, Probe& p) {
             // Output-only numbers start at 0 and draw nothing, so they add nothing to sent.
             uint32_t v = 0;
             ZdbSearchMode(h, &v);
             p.Out(v);
         }},
        {809, [](HZDB h, Probe& p) {
             SIZED(t);
             p.Into(t);
             ZdbMultiTo7Bits(h, t, sizeof t);
             p.Out(t);
         }},
        {810, [](HZDB h, Probe& p) {
             uint8_t f[5] = {};
             // The five bytes are noted in the order of their pointer arguments.
             ZdbGetSessionInfo(h, &f[0], &f[1], &f[2], &f[3], &f[4]);
             for (uint8_t v : f) p.Out(v);
         }},
        {811, [](HZDB h, Probe&) { ZdbBaffitMode(h); }},
        {814, [](HZDB h, Probe& p) {
             SIZED(m);
             SIZED(f);
             ZdbGetQueuedMessage(h, m, sizeof m, f, sizeof f);
             p.Out(m), p.Out(f);
         }},
        {816, [](HZDB h, Probe& p) {
             SIZED(t);
             uint32_t v = 0;
             ZdbUserInfo(h, p.U32(), t, &v);
             p.Out(t), p.Out(v);
         }},
        {817, [](HZDB h, Probe& p) { ZdbFieldHelp(h, p.U32()); }},
        {818, [](HZDB h, Probe& p) {
             SIZED(t);
             uint32_t v = 0;
             ZdbSessionInfo(h, p.U32(), t, &v);
             p.Out(t), p.Out(v);
         }},
        {819, [](HZDB h, Probe& p) {
             SIZED(t);
             uint32_t v = 0;
             // Drawn first so the field number is sent before the second value.
             const uint32_t field = p.U32();
             ZdbFieldInfo(h, field, p.U32(), t, &v);
             p.Out(t), p.Out(v);
         }},
        // ---- searches, windows, CCL and large objects
        {201, [](HZDB h, Probe& p) {
             // search is both sent and received; v1 and v2 are outputs only.
             uint32_t search = p.U32(), v1 = 0, v2 = 0;
             SIZED(shell);
             ZdbGetSearch(h, &search, &v1, &v2, shell, sizeof shell);
             p.Out(search), p.Out(v1), p.Out(v2), p.Out(shell);
         }},
        {202, [](HZDB h, Probe& p) {
             uint32_t v1 = 0, v2 = 0;
             ZdbGetDisplay(h, &v1, &v2);
             p.Out(v1), p.Out(v2);
         }},
        {203, [](HZDB h, Probe& p) {
             SIZED(t);
             uint32_t v = 0;
             ZdbGetDisplayTerm(h, p.U32(), t, sizeof t, &v);
             p.Out(t), p.Out(v);
         }},
        {204, [](HZDB h, Probe& p) {
             // a and b are drawn in order before the third value, which is the only one drawn
             // inside the argument list.
             const uint32_t a = p.U32(), b = p.U32();
             ZdbDefineWindow(h, a, b, p.U32());
         }},
        {205, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbCurrentBase(h, t, sizeof t);
             p.Out(t);
         }},
        {206, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbGetWindowLine(h, p.U32(), t, sizeof t);
             p.Out(t);
         }},
        {207, [](HZDB h, Probe& p) {
             uint32_t v1 = 0, v2 = 0;
             ZdbGetWindowHit(h, p.U32(), &v1, &v2);
             p.Out(v1), p.Out(v2);
         }},
        {208, [](HZDB h, Probe& p) {
             SIZED(shell);
             SIZED(dao);
             p.Into(shell);
             ZdbShellToDao(h, shell, sizeof shell, dao, sizeof dao);
             // The reply gives the DAO text before the rewritten shell text, so they are noted in
             // that order.
             p.Out(dao), p.Out(shell);
         }},
        {209, [](HZDB h, Probe& p) {
             uint32_t v = 0;
             ZdbDaoOrder(h, &v);
             p.Out(v);
         }},
        {210, [](HZDB h, Probe& p) {
             uint32_t search = p.U32();
             ZdbCheckSearch(h, &search);
             p.Out(search);
         }},
        {211, [](HZDB h, Probe& p) {
             const uint32_t v = p.U32();
             const char* base = p.Text();
             ZdbBatchLoadIndex(h, v, base, p.Text());
         }},
        {212, [](HZDB h, Probe& p) { ZdbShellModifyCcl(h, p.U32()); }},
        {213, [](HZDB h, Probe& p) {
             uint32_t v = 0;
             ZdbStartSelect(h, &v);
             p.Out(v);
         }},
        {214, [](HZDB h, Probe& p) { ZdbCheckSelectRecord(h, p.U32()); }},
        {215, [](HZDB h, Probe& p) { ZdbResetSelectRecord(h, p.U32()); }},
        {216, [](HZDB h, Probe& p) { ZdbRangeStart(h, p.U32()); }},
        {217, [](HZDB h, Probe& p) { ZdbRangeStop(h, p.U32()); }},
        {218, [](HZDB h, Probe&) { ZdbFindSelectRecords(h); }},
        {219, [](HZDB h, Probe& p) {
             const uint32_t a = p.U32();
             ZdbSetScreenWindow(h, a, p.U32());
         }},
        {220, [](HZDB h, Probe& p) {
             uint32_t v = 0;
             ZdbCheckScreenWindow(h, p.U32(), &v);
             p.Out(v);
         }},
        {221, [](HZDB h, Probe& p) {
             CSTRING text;
             uint32_t v[4] = {};
             // One window number goes out, and a text and four numbers come back.
             h->GetWindowInfo(p.U32(), text, &v[0], &v[1], &v[2], &v[3]);
             p.Out(text);
             for (uint32_t x : v) p.Out(x);
         }},
        {222, [](HZDB h, Probe& p) {
             uint32_t count = 0;
             const uint32_t* hits = nullptr;
             h->GetWindowHits(p.U32(), &count, &hits);
             p.Out(count);
             // The hit list holds three numbers for each counted hit; the null check leaves count
             // alone noted if no list came back.
             for (uint32_t i = 0; hits && i < 3 * count; ++i) p.Out(hits[i]);
         }},
        {223, [](HZDB h, Probe& p) {
             uint32_t type = 0;
             h->GetWindowType(p.U32(), &type);
             p.Out(type);
         }},
        {224, [](HZDB h, Probe& p) {
             const uint32_t v = p.U32();
             ZdbExportBlob(h, v, p.Text());
         }},
        {226, [](HZDB h, Probe& p) {
             const uint32_t a = p.U32(), b = p.U32();
             CSTRING text;
             uint32_t count = 0, last = 0;
             const uint32_t* info = nullptr;
             h->GetFieldInfo(a, b, text, &count, &info, &last);
             p.Out(text), p.Out(count);
             // Two numbers per counted entry sit between count and last, matching the reply's item
             // order.
             for (uint32_t i = 0; info && i < 2 * count; ++i) p.Out(info[i]);
             p.Out(last);
         }},
        {227, [](HZDB h, Probe& p) {
             const uint32_t v = p.U32();
             ZdbImportBlob(h, v, p.Text());
         }},
        {228, [](HZDB h, Probe& p) {
             const uint32_t v = p.U32();
             const char* block = p.Text();
             // The packet is sized by strlen, so no terminator is sent with the block.
             h->PutBlobBlock(v, CPACKET(block, strlen(block)));
         }},
        {229, [](HZDB h, Probe& p) {
             const uint32_t a = p.U32(), b = p.U32(), c = p.U32();
             CPACKET block;
             // Three numbers go out and one block of bytes comes back.
             h->GetBlobBlock(a, b, c, block);
             p.Out(block);
         }},
        {230, [](HZDB h, Probe& p) {
             const uint32_t v = p.U32();
             h->PutFieldInfo(v, CSTRING(p.Text()));
         }},
        {231, [](HZDB h, Probe& p) {
             ZdbDeleteWindow(h, p.U32());
             ZdbRetCode(h); // a deferred request goes out in front of the next call
         }},
        {232, [](HZDB h, Probe& p) {
             uint32_t v = 0;
             ZdbGetBlobSize(h, p.U32(), &v);
             p.Out(v);
         }},
        {233, [](HZDB h, Probe& p) {
             uint32_t v = 0;
             ZdbExecuteCcl(h, p.Text(), &v);
             p.Out(v);
         }},
        {234, [](HZDB h, Probe& p) {
             SIZED(t);
             uint32_t length = 0;
             ZdbGetParsedCcl(h, p.U32(), t, &length);
             p.Out(t);
             // The length output is not a reply item; it is checked against the returned text
             // instead of being noted.
             EXPECT_EQ(length, strlen(t));
         }},
        {235, [](HZDB h, Probe& p) {
             uint32_t v = 0;
             ZdbCheckCcl(h, p.Text(), &v);
             p.Out(v);
         }},
        {236, [](HZDB h, Probe& p) {
             uint32_t search = p.U32(), records = 0, v = 0, length = 0;
             SIZED(t);
             ZdbSearchResult(h, &search, &records, &v, t, &length);
             p.Out(search), p.Out(records), p.Out(v), p.Out(t);
             // As with 234, the reported length must match the text handed back.
             EXPECT_EQ(length, strlen(t));
         }},
        {237, [](HZDB h, Probe& p) {
             const char* base = p.Text();
             ZdbIndex(h, base, p.U32());
         }},
        // ---- procedures
        {301, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbNextRunCommand(h, t, sizeof t);
             p.Out(t);
         }},
        {302, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbGetRunArg(h, p.Text(), t, sizeof t);
             p.Out(t);
         }},
        {303, [](HZDB h, Probe&) { ZdbClearRunStack(h); }},
        {304, [](HZDB h, Probe& p) { ZdbGetProcedure(h, p.Text()); }},
        {305, [](HZDB h, Probe& p) { ZdbDeleteProcedure(h, p.Text()); }},
        {306, [](HZDB h, Probe& p) {
             const char* first = p.Text();
             ZdbCopyProcedure(h, first, p.Text());
         }},
        {307, [](HZDB h, Probe&) { ZdbPutProcedure(h); }},
        {308, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbGetProcLine(h, t, sizeof t);
             p.Out(t);
         }},
        {309, [](HZDB h, Probe& p) { ZdbPutProcLine(h, p.Text()); }},
        {310, [](HZDB h, Probe& p) { ZdbSetMacroLine(h, p.U32()); }},
        {312, [](HZDB h, Probe& p) {
             SIZED(t);
             uint32_t length = 0;
             ZdbGetNextProcLine(h, t, &length);
             p.Out(t);
             // The procedure line's length is checked the same way rather than noted.
             EXPECT_EQ(length, strlen(t));
         }},
        // ---- users, groups and profiles
        {401, [](HZDB h, Probe& p) {
             SIZED(user);
             p.Into(user);
             uint8_t f1 = 0, f2 = 0, f3 = 0;
             ZdbCheckUser(h, user, sizeof user, p.Text(), &f1, &f2, &f3);
             p.Out(user), p.Out(f2), p.Out(f1), p.Out(f3); // the first two bytes are crossed
         }},
        {402, [](HZDB h, Probe& p) {
             const char* a = p.Text();
             ZdbCheckMember(h, a, p.Text());
         }},
        {403, [](HZDB h, Probe& p) {
             const char* user = p.Text();
             ZdbCreateUser(h, user, p.Text());
         }},
        {404, [](HZDB h, Probe& p) { ZdbCreateGroup(h, p.Text()); }},
        {405, [](HZDB h, Probe& p) {
             const char* a = p.Text();
             ZdbAddMember(h, a, p.Text());
         }},
        {406, [](HZDB h, Probe& p) { ZdbDeleteUser(h, p.Text()); }},
        {407, [](HZDB h, Probe& p) { ZdbDeleteGroup(h, p.Text()); }},
        {408, [](HZDB h, Probe& p) {
             const char* a = p.Text();
             ZdbDeleteMember(h, a, p.Text());
         }},
        {409, [](HZDB h, Probe& p) {
             const char* user = p.Text();
             ZdbSetPassword(h, user, p.Text());
         }},
        {410, [](HZDB h, Probe& p) {
             const char* old = p.Text();
             ZdbChangePassword(h, old, p.Text());
         }},
        {411, [](HZDB h, Probe& p) {
             // Both right bytes are outputs, noted in pointer order.
             uint8_t r1 = 0, r2 = 0;
             ZdbGetUserRights(h, p.Text(), &r1, &r2);
             p.Out(r1), p.Out(r2);
         }},
        {412, [](HZDB h, Probe& p) {
             // Drawn into a local so the first right byte goes out before the second.
             const uint8_t r1 = p.U8();
             ZdbPutUserRights(h, r1, p.U8());
         }},
        {413, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbZdbsUser(h, t, sizeof t);
             p.Out(t);
         }},
        {414, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbVMSUser(h, t, sizeof t);
             p.Out(t);
         }},
        {415, [](HZDB h, Probe& p) { ZdbSystemMode(h, p.Text()); }},
        {416, [](HZDB h, Probe& p) {
             UserSpecBlock blk{};
             ZdbGetUserProfile(h, p.Text(), &blk);
             GotProfile(p, blk);
         }},
        {417, [](HZDB h, Probe& p) {
             UserSpecBlock blk{};
             std::strcpy(blk.text1, p.Text());
             std::strcpy(blk.text2, p.Text());
             std::strcpy(blk.text3, p.Text());
             std::strcpy(blk.text4, p.Text());
             std::strcpy(blk.text5, p.Text());
             std::strcpy(blk.text6, p.Text());
             // Two fixed bytes, noted as sent by hand since no generator made them.
             std::memcpy(blk.bytes7, "xy", 2);
             p.Sent("xy");
             blk.number8 = p.U32();
             blk.number9 = p.U32();
             blk.cUserManager = 5; // not sent
             blk.cVmsEntry = p.U8();
             blk.count = 3; // not sent
             ZdbPutUserProfile(h, &blk);
         }},
        {418, [](HZDB h, Probe& p) {
             const char* a = p.Text();
             const char* b = p.Text();
             ZdbChangeUM(h, a, b, p.Text());
         }},
        {419, [](HZDB h, Probe& p) {
             const char* a = p.Text();
             const char* b = p.Text();
             ZdbChangeFM(h, a, b, p.Text());
         }},
        {420, [](HZDB h, Probe& p) {
             SIZED(t);
             ZdbGetGroupName(h, t, sizeof t, p.U32());
             p.Out(t);
         }},
        {421, [](HZDB h, Probe& p) {
             uint32_t v = 0;
             ZdbGetGroup(h, p.Text(), &v);
             p.Out(v);
         }},
        {422, [](HZDB h, Probe& p) {
             char list[64] = "";
             // size is in and out: 60 is sent, and afterwards size gives how many bytes of list to
             // keep, zeros included.
             int32_t size = 60;
             p.Sent("60");
             ZdbGetMembers(h, list, &size);
             p.got.push_back(std::string(list, size_t(size)));
         }},
        // ---- base, thesaurus, field, cluster and access definitions
        {501, [](HZDB h, Probe& p) {
             BaseSpecBlock blk{};
             ZdbGetBaseDef(h, p.Text(), &blk);
             GotBase(p, blk);
         }},
        {502, [](HZDB h, Probe& p) {
             BaseSpecBlock blk{};
             PutBase(p, blk);
             ZdbPutBaseDef(h, &blk);
         }},
        {503, [](HZDB h, Probe&) { ZdbDeleteBaseDef(h); }},
        {504, [](HZDB h, Probe& p) {
             BaseSpecBlock blk{};
             const char* a = p.Text();
             ZdbCopyBaseDef(h, a, p.Text(), &blk);
             GotBase(p, blk);
         }},
        {505, [](HZDB h, Probe& p) {
             FieldSpecBlock blk{};
             std::strcpy(blk.name, p.Text());
             ZdbGetFieldSpec(h, &blk);
             GotField(p, blk);
         }},
        {506, [](HZDB h, Probe& p) {
             FieldSpecBlock blk{};
             PutField(p, blk);
             ZdbPutFieldSpec(h, &blk);
         }},
        {507, [](HZDB h, Probe& p) {
             FieldSpecBlock blk{};
             // A type name that must not travel: if it did, the sent list would differ.
             std::strcpy(blk.typeName, "NOT SENT");
             std::strcpy(blk.name, p.Text());
             blk.number12 = p.U32();
             ZdbDeleteFieldSpec(h, &blk);
         }},
        {508, [](HZDB h, Probe& p) {
             FieldSpecBlock blk{};
             ZdbGetFieldName(h, &blk, p.U32());
             GotField(p, blk);
         }},
        {509, [](HZDB h, Probe& p) {
             BaseAccessBlock blk{};
             ZdbGetDbAccess(h, p.Text(), &blk);
             GotAccess(p, blk);
         }},
        {510, [](HZDB h, Probe& p) {
             BaseAccessBlock blk{};
             blk.cAllAccess = p.U8();
             blk.cSelAccess = p.U8();
             // The access table is sent whole, all 1000 bytes of value 7.
             std::memset(blk.access, 7, sizeof blk.access);
             p.Sent(std::string(1000, '\x07'));
             std::strcpy(blk.text4, p.Text());
             std::strcpy(blk.text5, p.Text());
             ZdbPutDbAccess(h, &blk);
         }},
        {511, [](HZDB h, Probe& p) {
             ClusterSpecBlock blk{};
             ZdbGetDbCluster(h, p.Text(), &blk);
             GotCluster(p, blk);
         }},
        {512, [](HZDB h, Probe& p) {
             ClusterSpecBlock blk{};
             // Only count entries are to be sent, so the third, set to "NOT SENT", must not show
             // on the wire.
             blk.count = 2;
             p.Sent("2");
             std::strcpy(blk.entries[0], p.Text());
             std::strcpy(blk.entries[1], p.Text());
             std::strcpy(blk.entries[2], "NOT SENT");
             std::strcpy(blk.text, p.Text());
             ZdbPutDbCluster(h, &blk);
         }},
        {513, [](HZDB h, Probe&) { ZdbDeleteDbCluster(h); }},
        {514, [](HZDB h, Probe& p) {
             const char* base = p.Text();
             ZdbCheckBase(h, base, p.U32());
         }},
        {515, [](HZDB h, Probe& p) {
             BaseSpecBlock blk{};
             ZdbGetThesDef(h, p.Text(), &blk);
             GotBase(p, blk);
         }},
        {516, [](HZDB h, Probe& p) {
             BaseSpecBlock blk{};
             PutBase(p, blk);
             ZdbPutThesDef(h, &blk);
         }},
        {517, [](HZDB h, Probe&) { ZdbDeleteThesDef(h); }},
        {518, [](HZDB h, Probe& p) {
             const char* name = p.Text();
             ZdbCheckThes(h, name, p.U32());
         }},
        {519, [](HZDB h, Probe& p) {
             SIZED(rev);
             SIZED(idx);
             uint32_t v = 0;
             ZdbBaseStatus(h, p.Text(), rev, sizeof rev, idx, sizeof idx, &v);
             p.Out(rev), p.Out(idx), p.Out(v);
         }},
        {520, [](HZDB h, Probe& p) {
             uint32_t v = 0;
             ZdbOpenBaseQuota(h, &v);
             p.Out(v);
         }},
        {521, [](HZDB h, Probe& p) {
             const char* name = p.Text();
             ZdbCheckDbCluster(h, name, p.U32());
         }},
        {522, [](HZDB h, Probe& p) {
             BaseSpecBlock blk{};
             const char* a = p.Text();
             ZdbCopyThesDef(h, a, p.Text(), &blk);
             GotBase(p, blk);
         }},
        {523, [](HZDB h, Probe& p) {
             TextSepaSpecBlock blk{};
             ZdbGetTextSeparators(h, &blk);
             GotSeps(p, blk);
         }},
        {524, [](HZDB h, Probe& p) {
             TextSepaSpecBlock blk{};
             PutSeps(p, blk);
             ZdbPutTextSeparators(h, &blk);
         }},
        {525, [](HZDB h, Probe& p) { ZdbOpenBase(h, p.Text()); }},
        {527, [](HZDB h, Probe& p) {
             SIZED(t);
             uint32_t v = 0;
             ZdbGetBaseInfo(h, p.Text(), t, &v);
             p.Out(t), p.Out(v);
         }},
        {528, [](HZDB h, Probe& p) {
             SIZED(t);
             uint32_t v = 0;
             const char* base = p.Text();
             ZdbBaseInfo(h, base, p.U32(), t, &v);
             p.Out(t), p.Out(v);
         }},
    };
    return calls;
}

// The opcodes of these families: 103 to 112 without the session's own start, stop and message operations,
// and 201 to 528 and 801 to 819.
bool InTheseFamilies(int opcode) {
    // For example 104, 110 and 111 fall outside these families, while 103 and 105 fall inside.
    if (opcode >= 103 && opcode <= 112) return opcode != 104 && opcode != 110 && opcode != 111;
    return (opcode >= 201 && opcode <= 528) || (opcode >= 801 && opcode <= 819);
}

TEST(EveryOperation, EachFunctionSendsItsArgumentsAndHandsBackItsReplyItemsInOrder) {
    // Over 200 rows guards against a fixture that failed to load or holds only some operations.
    fixture::FixturePeer peer(fixture::Load(ZC_OP_FIXTURE));
    ASSERT_GT(peer.rows(), 200u);
    CommsBlock block{};
    snprintf(block.host, sizeof block.host, "127.0.0.1");
    snprintf(block.service, sizeof block.service, "%s", peer.service().c_str());
    block.readTimeout = block.writeTimeout = 30;
    HZDB h = nullptr;
    // The session starts once and serves every call in turn, so a deferred request such as 231's
    // is flushed by a later call in the same session.
    ASSERT_EQ(ZdbStartZarn(&h, &block, "u", "p", 9, 0), 1);
    // Coverage check: every opcode of these families that the fixture holds must have an entry in
    // Calls.
    for (int opcode = 103; opcode <= 819; ++opcode) {
        if (InTheseFamilies(opcode) && peer.Has(opcode)) {
            EXPECT_TRUE(Calls().count(opcode)) << "no call of operation " << opcode;
        }
    }
    for (const auto& [opcode, call] : Calls()) {
        SCOPED_TRACE(opcode);
        ASSERT_TRUE(peer.Has(opcode));
        Probe p;
        call(h, p);
        // Last gives the most recent exchange the peer recorded for this opcode; an opcode that
        // differs means the call sent nothing.
        const fixture::Exchange e = peer.Last(opcode);
        ASSERT_EQ(e.opcode, opcode) << "nothing was sent";
        EXPECT_TRUE(e.wellFormed) << "the request does not hold exactly the items of its row";
        EXPECT_EQ(e.sent, p.sent);
        // Sizes are compared first, so an output missing or left over fails the call before any
        // item is compared.
        ASSERT_EQ(p.got.size(), e.answered.size()) << "outputs and reply items differ in number";
        for (size_t i = 0; i < p.got.size(); ++i) {
            // Skipped outputs hold no value to compare, and their reply items are passed over.
            if (p.got[i] != Probe::kSkip) {
                EXPECT_EQ(p.got[i], e.answered[i]) << "reply item " << i;
            }
        }
    }
    // No exchange may have left the session broken, so a reply item read short or long in any call
    // would show here too.
    EXPECT_FALSE(h->Broken());
    // Stopping must still succeed after all the calls.
    EXPECT_EQ(ZdbStopZarn(h, 0), 1);
}

} // namespace
