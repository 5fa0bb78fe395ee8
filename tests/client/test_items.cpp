// Packet items: the wire bytes of every item kind, short and misaligned reads, copies into caller buffers,
// the bytes a released packet wipes and the buffers a packet of known length takes.
#include "Cdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Bytes(const CDATA& d) {
    return std::string(d.Data(), d.Length());
}

TEST(Items, IntegersAreWrittenLowByteFirst) {
    CPACKET p;
    p << uint8_t(0xAB) << uint16_t(0x1234) << uint32_t(0xFFFFFFFE);
    EXPECT_EQ(Bytes(p), std::string("\xAB\x34\x12\xFE\xFF\xFF\xFF", 7));
    uint8_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
    p >> a >> b >> c;
    EXPECT_EQ(a, 0xAB);
    EXPECT_EQ(b, 0x1234);
    EXPECT_EQ(int32_t(c), -2);
    EXPECT_EQ(p.Length(), 0u);
}

TEST(Items, TextAsStrAndAsLongItem) {
    CSTRING abc("abc");
    CPACKET str;
    str << abc;
    EXPECT_EQ(Bytes(str), std::string("\x03\x00"
                                      "abc",
                                      5));

    CLSTRING withNul(abc);
    EXPECT_EQ(withNul.Length(), 4u);
    EXPECT_EQ(withNul.Data()[3], 0);
    CPACKET lng;
    lng << withNul;
    EXPECT_EQ(Bytes(lng), std::string("\x04\x00\x00\x00"
                                      "abc\x00",
                                      8));

    // Read back into a text and into a packet.
    CPACKET again(str);
    CSTRING text;
    str >> text;
    EXPECT_STREQ(text.c_str(), "abc");
    CPACKET raw;
    again >> raw;
    EXPECT_EQ(Bytes(raw), "abc");

    // A long item read back keeps its bytes exactly, without a terminator of its own.
    CLSTRING back;
    lng >> back;
    EXPECT_EQ(back.Length(), 4u);
    EXPECT_EQ(std::string(back.Data(), 4), std::string("abc\0", 4));
}

struct ShortRead {
    const char* name;
    std::string bytes;
    std::string after; // what stays in the packet after the read
    std::string value; // the value read (integers as decimal text)
};

TEST(Items, ShortReadsYieldZeroOrEmptyAndNeverReadPastTheEnd) {
    const ShortRead cases[] = {
        {"u32 from 3 bytes", std::string("\x01\x02\x03", 3), std::string("\x01\x02\x03", 3), "0"},
        {"u16 from 1 byte", std::string("\x07", 1), std::string("\x07", 1), "0"},
        {"str of length 0",
         std::string("\x00\x00"
                     "xy",
                     4),
         "xy", ""},
        {"str declaring 10 with 6 left",
         std::string("\x0A\x00"
                     "abcdef",
                     8),
         "abcdef", ""},
        {"str from 1 byte", std::string("\x05", 1), std::string("\x05", 1), ""},
    };
    for (const auto& c : cases) {
        CPACKET p(c.bytes.data(), c.bytes.size());
        std::string value;
        if (std::string(c.name).rfind("u32", 0) == 0) {
            uint32_t v = 99;
            p >> v;
            value = std::to_string(v);
        } else if (std::string(c.name).rfind("u16", 0) == 0) {
            uint16_t v = 99;
            p >> v;
            value = std::to_string(v);
        } else {
            CSTRING v("old");
            p >> v;
            value = v.c_str();
        }
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(Bytes(p), c.after) << c.name;
        // Only an item whose length runs past the end marks the packet; a short number does not.
        EXPECT_EQ(p.ItemOverrun(), std::string(c.name).find("declaring") != std::string::npos) << c.name;
    }
    // After a failed u32 the next u8 reads the first of the bytes left in place.
    CPACKET p(std::string("\x01\x02\x03").data(), 3);
    uint32_t v = 0;
    uint8_t b = 0;
    p >> v >> b;
    EXPECT_EQ(b, 1);
    // An empty packet reads as kind 0.
    CPACKET empty;
    uint8_t kind = 9;
    empty >> kind;
    EXPECT_EQ(kind, 0);
}

TEST(Items, LongItemDeclaringMoreThanLeftGivesEmptyAndKeepsTheRest) {
    std::string bytes("\x09\x00\x00\x00"
                      "abc",
                      7);
    CPACKET p(bytes.data(), bytes.size());
    CLSTRING v;
    v.Assign("zz");
    p >> v;
    EXPECT_EQ(v.Length(), 0u);
    EXPECT_EQ(Bytes(p), "abc");
    EXPECT_TRUE(p.ItemOverrun());
    p.Clear();
    EXPECT_FALSE(p.ItemOverrun());
}

TEST(Items, StrValueLongerThanItsLengthFieldIsRefusedNotCut) {
    CPACKET p;
    p << uint8_t('T');
    std::string big(65536, 'x');
    CSTRING text(big.c_str());
    p << text;
    EXPECT_TRUE(p.ItemTooLong());
    EXPECT_EQ(p.Length(), 1u); // nothing of the value was appended
    CPACKET ok;
    std::string limit(65535, 'y');
    ok << CSTRING(limit.c_str());
    EXPECT_FALSE(ok.ItemTooLong());
    EXPECT_EQ(ok.Length(), 65537u);
    EXPECT_EQ(uint8_t(ok.Data()[0]), 0xFF);
    EXPECT_EQ(uint8_t(ok.Data()[1]), 0xFF);
}

TEST(Items, CopyToCutsToTheBufferAndNeverWritesPastIt) {
    CSTRING five("abcde");
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(five.CopyTo(buf, 3), 2u);
    EXPECT_EQ(std::string(buf, 4), std::string("ab\0#", 4));
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(five.CopyTo(buf, 1), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], '#');
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(five.CopyTo(buf, 0), 0u);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(five.CopyTo(nullptr, 5), 0u);

    CPACKET p("abcde");
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(p.CopyTo(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 4), "abc#");
    EXPECT_EQ(p.CopyTo(buf, 0), 0u);

    CLSTRING l(five);
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(l.CopyTo(buf, 8), 6u);
    EXPECT_EQ(std::string(buf, 7), std::string("abcde\0#", 7));
}

TEST(Items, TextConstructorsAndConcatenation) {
    EXPECT_STREQ(CSTRING().c_str(), "");
    EXPECT_STREQ(CSTRING(nullptr).c_str(), "");
    EXPECT_STREQ(CSTRING("ab", "cd").c_str(), "abcd");
    EXPECT_STREQ(CSTRING("abcdef", 3).c_str(), "abc");
    EXPECT_STREQ(CSTRING(std::string("ab\0cd", 5).data(), 5).c_str(), "ab");
    EXPECT_STREQ(CSTRING('z', 3).c_str(), "zzz");
    CPACKET bytes("xy");
    EXPECT_STREQ(CSTRING(bytes).c_str(), "xy");
    // A packet is not terminated: concatenation takes exactly its bytes.
    CSTRING joined = bytes + CSTRING("!");
    EXPECT_STREQ(joined.c_str(), "xy!");
    CSTRING moved(std::move(joined));
    EXPECT_STREQ(moved.c_str(), "xy!");
    EXPECT_STREQ(joined.c_str(), "");
    // A CLSTRING built from a packet takes its bytes and one NUL, nothing past them.
    CLSTRING fromPacket(bytes);
    EXPECT_EQ(fromPacket.Length(), 3u);
}

TEST(Items, ReadingManyItemsKeepsTheirOrder) {
    CPACKET p;
    for (uint32_t i = 0; i < 10000; ++i)
        p << i << CSTRING(std::to_string(i).c_str());
    for (uint32_t i = 0; i < 10000; ++i) {
        uint32_t v = 0;
        CSTRING s;
        p >> v >> s;
        ASSERT_EQ(v, i);
        ASSERT_EQ(std::string(s.c_str()), std::to_string(i));
    }
    EXPECT_EQ(p.Length(), 0u);
}

TEST(Items, AssignmentIsDeepAndSelfSafe) {
    CPACKET a("hello");
    CPACKET b;
    b = a;
    a.Append(" world");
    EXPECT_EQ(Bytes(b), "hello");
    CPACKET& self = a; // assigned to itself through another name, as code does by accident
    a = self;
    EXPECT_EQ(Bytes(a), "hello world");
    a.Append(a);
    EXPECT_EQ(Bytes(a), "hello worldhello world");
    CLSTRING l;
    l.Assign("abc");
    l.Append(l);
    EXPECT_EQ(Bytes(l), "abcabc");
    CDATA& base = b;
    base = CSTRING("x");
    EXPECT_EQ(Bytes(b), "x");
}

// A packet wipes every byte written into it, those already read included, and none of the room it never
// used; the pieces written and the items read per case.
TEST(Items, ReleasedPacketWipesTheBytesWrittenNotItsRoom) {
    struct Case {
        size_t reserve;
        std::vector<size_t> pieces;
        int reads; // u32 items read before the release
    };
    const Case cases[] = {
        {100000, {100}, 0},        // a large room barely used
        {100000, {100, 60}, 10},   // part of it read
        {0, {50, 100, 3000}, 1},   // grown by appending
        {0, {70000, 70000, 9}, 0}, // grown past a piece
    };
    for (const Case& c : cases) {
        CPACKET p;
        if (c.reserve) p.Reserve(c.reserve);
        size_t written = 0;
        for (size_t n : c.pieces) {
            p.AppendBytes(std::string(n, 'k').data(), n);
            written += n;
        }
        for (int i = 0; i < c.reads; ++i) {
            uint32_t v = 0;
            p >> v;
        }
        const uint64_t before = ZcCounts().wipedBytes;
        p.Clear();
        EXPECT_EQ(ZcCounts().wipedBytes - before, written) << c.reserve << " " << c.pieces.size();
    }
}

// Extend hands out room at the end that the caller fills; a bound that covers the final length keeps the
// packet from growing past it, so that a frame of known length read in pieces is never bigger than its
// bytes, and one sized at once is never moved.
TEST(Items, ExtendedPacketGrowsToItsBoundAndKeepsWhatWasFilled) {
    struct Case {
        size_t length, piece;
        bool sizedFirst;
        uint64_t buffers; // buffers the packet allocates
    };
    const Case cases[] = {
        {150000, 65536, true, 1},  // sized once, filled in three pieces
        {150000, 65536, false, 3}, // 64 KiB, 128 KiB, then the 150000 bytes and no more
        {10, 4, false, 1},         // a small bound holds
    };
    for (const Case& c : cases) {
        CPACKET p;
        const uint64_t buffersBefore = ZcCounts().packetBuffers;
        if (c.sizedFirst) p.Reserve(c.length);
        for (size_t at = 0; at < c.length; at += c.piece) {
            const size_t n = std::min(c.piece, c.length - at);
            uint8_t* room = p.Extend(n, c.length);
            ASSERT_NE(room, nullptr);
            for (size_t i = 0; i < n; ++i)
                room[i] = uint8_t((at + i) % 251);
        }
        EXPECT_EQ(ZcCounts().packetBuffers - buffersBefore, c.buffers) << c.length << " " << c.sizedFirst;
        ASSERT_EQ(p.Length(), c.length);
        bool same = true;
        for (size_t i = 0; i < c.length; ++i)
            same = same && uint8_t(*p.At(i)) == uint8_t(i % 251);
        EXPECT_TRUE(same);
        const uint64_t wipedBefore = ZcCounts().wipedBytes;
        p.Clear();
        EXPECT_EQ(ZcCounts().wipedBytes - wipedBefore, c.length);
    }
    // Room handed out after items were read keeps the unread rest in front of it; a bound the content
    // already passes does not stop the growth.
    CPACKET p;
    p << uint32_t(7) << uint32_t(8);
    uint32_t v = 0;
    p >> v;
    std::memset(p.Extend(100, 1), 'a', 100);
    EXPECT_EQ(Bytes(p), std::string("\x08\0\0\0", 4) + std::string(100, 'a'));
    EXPECT_EQ(p.Extend(0), nullptr);
    // A borrowing packet copies the bytes it reads before it is written into.
    const char frame[] = "xyz";
    CPACKET b = CPACKET::Borrow(frame, 3);
    std::memcpy(b.Extend(2), "12", 2);
    EXPECT_EQ(Bytes(b), "xyz12");
    EXPECT_STREQ(frame, "xyz");
}

// A long item's bytes are handed over as they were read: a malloc block with two closing zeros, the item
// left empty.
TEST(Items, LongItemHandsOverItsBlockWithTwoClosingZeros) {
    CLSTRING l;
    l.Assign("hello", 5);
    const char* data = l.Data();
    char* block = static_cast<char*>(l.TakeBlock());
    EXPECT_EQ(block, data);
    EXPECT_EQ(std::string(block, 7), std::string("hello\0\0", 7));
    EXPECT_EQ(l.Length(), 0u);
    EXPECT_STREQ(l.Data(), "");
    free(block);
    EXPECT_EQ(CLSTRING().TakeBlock(), nullptr);
}

// A header and a frame's length go in front of a request without moving it when the request left room
// for them, and move it once when it did not; the bytes in front are wiped with the rest.
TEST(Items, PrependFillsTheRoomInFrontOrMovesTheContentOnce) {
    struct Case {
        size_t front;   // room reserved in front (0: none)
        size_t content; // bytes appended after it
        uint64_t buffers;
    };
    const Case cases[] = {
        {7, 3, 1},    // the room takes the 3 and the 4 bytes
        {7, 1000, 2}, // the content grows past its first buffer; the room moves with it
        {0, 3, 3},    // no room: each prepend moves the content
        {3, 10, 2},   // room for the header only: the length moves it
    };
    for (const Case& c : cases) {
        const uint64_t before = ZcCounts().packetBuffers;
        CPACKET p;
        if (c.front) p.ReserveFront(c.front, 64);
        std::string content;
        for (size_t i = 0; i < c.content; ++i)
            content += char('a' + i % 26);
        p.AppendBytes(content.data(), content.size());
        std::memcpy(p.Prepend(3), "HDR", 3);
        std::memcpy(p.Prepend(4), "LEN_", 4);
        EXPECT_EQ(Bytes(p), "LEN_HDR" + content) << c.front << " " << c.content;
        EXPECT_EQ(ZcCounts().packetBuffers - before, c.buffers) << c.front << " " << c.content;
        const uint64_t wiped = ZcCounts().wipedBytes;
        p.Clear();
        EXPECT_GE(ZcCounts().wipedBytes - wiped, 7 + content.size());
    }
    // A borrowing packet puts the bytes in a buffer of its own; what it borrowed is left as it was.
    const char frame[] = "xyz";
    CPACKET b = CPACKET::Borrow(frame, 3);
    *b.Prepend(1) = 'T';
    EXPECT_EQ(Bytes(b), "Txyz");
    EXPECT_STREQ(frame, "xyz");
    EXPECT_EQ(b.Prepend(0), nullptr);
    // Room is reserved only on an empty packet, and only as much as kFrontRoom.
    CPACKET full("abc");
    full.ReserveFront(4, 10);
    EXPECT_EQ(Bytes(full), "abc");
    CPACKET wide;
    wide.ReserveFront(CPACKET::kFrontRoom + 1, 10);
    EXPECT_EQ(wide.Length(), 0u);
}

} // namespace
