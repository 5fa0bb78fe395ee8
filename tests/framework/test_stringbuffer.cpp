// CStringBuffer: block growth, setting and appending (also from its own text), insert, substrings,
// searching, copying out, in-place changes and the scratch and ownership transfer operations.
#include "CStringBuffer.h"
#include "zfxruntime.h"
#include "zos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Builds the string from exactly length() bytes instead of stopping at the first NUL, so a stray
// terminator inside the text or a wrong length shows up as a mismatch.
std::string text(const CStringBuffer& b) {
    return std::string(b.c_str(), static_cast<size_t>(b.length()));
}

// Every buffer must keep these two rules after any operation: the text is strictly shorter than
// the capacity, which leaves room for the terminator, and the byte at length() is a NUL.
void expectInvariants(const CStringBuffer& b) {
    EXPECT_LT(b.length(), b.capacity());
    EXPECT_EQ(b.c_str()[b.length()], '\0');
}

TEST(StringBuffer, ConstructorsGiveTheirCapacities) {
    CStringBuffer plain;
    // The default capacity is 4092, and the growth checks further down are multiples of it.
    EXPECT_EQ(plain.capacity(), 4092);
    EXPECT_STREQ(plain.c_str(), "");

    struct Case {
        int block;
        int capacity;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {32, 32}, {256, 256}};
    for (const Case& c : cases) {
        CStringBuffer b(c.block);
        EXPECT_EQ(b.capacity(), c.capacity) << "block " << c.block;
        EXPECT_STREQ(b.c_str(), "");
        // Three bytes never fit in capacity 1, so every case also makes the buffer grow from its
        // starting size.
        b.append("abc");
        EXPECT_STREQ(b.c_str(), "abc");
        expectInvariants(b);
    }

    // The cast selects the const char* constructor, and a null pointer yields an empty text.
    CStringBuffer fromNull(static_cast<const char*>(nullptr));
    EXPECT_STREQ(fromNull.c_str(), "");
    CStringBuffer empty(8);
    // The copy takes the default capacity of 4092, not the source's 8, and still has a valid empty
    // C string.
    CStringBuffer copy(empty);
    ASSERT_NE(copy.c_str(), nullptr);
    EXPECT_EQ(copy.capacity(), 4092);
    EXPECT_EQ(copy.length(), 0);
}

TEST(StringBuffer, SetAndAppendGrowInWholeBlocks) {
    CStringBuffer b;
    std::string big(4092, 'x');
    // 4092 characters plus the terminator do not fit in 4092, so the capacity becomes block * (n /
    // block + 1) = 4092 * (1 + 1) = 8184.
    b.set(big.c_str(), -1);
    EXPECT_EQ(b.capacity(), 8184);
    EXPECT_EQ(b.length(), 4092);

    // Appending to an empty buffer follows the set rule: block * (n / block + 1).
    CStringBuffer small(10);
    small.append("0123456789abc", -1);
    // Trace: n = 13 and block = 10, so 10 * (13 / 10 + 1) = 20.
    EXPECT_EQ(small.capacity(), 20);
    // Appending to a non-empty one follows block * ((length + n + 1) / block + 1) once it no longer fits.
    small.append("0123456", 7); // 13 + 7 = 20: capacity - length = 7 <= 7
    // Trace: 10 * ((13 + 7 + 1) / 10 + 1) = 10 * 3 = 30.
    EXPECT_EQ(small.capacity(), 30);
    EXPECT_EQ(text(small), "0123456789abc0123456");
    small.append("x", 1); // 30 - 20 = 10 > 1: no growth
    EXPECT_EQ(small.capacity(), 30);
    expectInvariants(small);

    CStringBuffer sized(16);
    // An explicit count shorter than the source copies only that prefix.
    sized.append("abc", 2);
    EXPECT_EQ(text(sized), "ab");
    sized.append(static_cast<const char*>(nullptr), 5); // NULL is "", whatever the count says
    EXPECT_EQ(text(sized), "ab");
    // set treats a null source like append does: the count is ignored and the text becomes empty.
    sized.set(nullptr, 7);
    EXPECT_EQ(sized.length(), 0);
}

// Byte by byte across the object's own room, the first heap block and the capacity's step, then from the
// buffer's own text while it has room: every append keeps the text and the invariants.
TEST(StringBuffer, AppendsAcrossTheRoomAndTheCapacity) {
    CStringBuffer b(64);
    std::string expected;
    // 70 single-byte appends into block 64 pass the buffer's initial room and then the first
    // capacity step.
    for (int i = 0; i < 70; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        b.append(&c, 1);
        expected += c;
        ASSERT_EQ(text(b), expected) << i;
        expectInvariants(b);
    }
    // 70 characters plus the terminator exceed 64, so the capacity rises to the next multiple,
    // 128.
    EXPECT_EQ(b.capacity(), 128);
    // The source lies inside the buffer, and length 70 in capacity 128 leaves room, so the copy
    // reads from text that is not moved.
    b.append(b.c_str() + 3, 4);
    expected += expected.substr(3, 4);
    EXPECT_EQ(text(b), expected);
    // Only 2 bytes remain before the terminator, so 2 are appended although the count asks for 9.
    b.append(b.c_str() + b.length() - 2, 9); // never reads past the text
    expected += expected.substr(expected.size() - 2);
    EXPECT_EQ(text(b), expected);
    expectInvariants(b);
}

TEST(StringBuffer, AppendingItselfOrItsOwnTextIsSafe) {
    CStringBuffer b(4);
    // "abc" plus its NUL fill capacity 4 exactly, so the next append must reallocate while its
    // source is the buffer being grown.
    b.set("abc", -1); // capacity 4, full
    b.append(b);
    EXPECT_EQ(text(b), "abcabc");
    // The operator form doubles the text as well, from 6 to 12 characters.
    b += b;
    EXPECT_EQ(text(b), "abcabcabcabc");
    // Offset 9 points at the last "abc" of the 12-character text, and -1 reads up to its NUL,
    // giving 15.
    b.append(b.c_str() + 9, -1);
    EXPECT_EQ(text(b), "abcabcabcabcabc");
    // The source starts inside the destination and overlaps it.
    b.set(b.c_str() + 3, 3);
    EXPECT_EQ(text(b), "abc");
    b.set(b.c_str() + 1, 100); // never reads past the text
    EXPECT_EQ(text(b), "bc");
    // With itself as the source in append mode, index 1 to the end of "bc" is "c", which is added
    // to the end.
    b.copySubstring(b, 1, -1, true);
    EXPECT_EQ(text(b), "bcc");
    // Replace mode turns "bcc" into the single character at index 1.
    b.copySubstring(b, 1, 1, false);
    EXPECT_EQ(text(b), "c");
    b.insert(b, 0);
    EXPECT_EQ(text(b), "cc");
    // Both %s arguments point into the text that format replaces, and the result shows they are
    // read before the old text goes.
    b.format("%s-%s", b.c_str(), b.c_str());
    EXPECT_EQ(text(b), "cc-cc");
    expectInvariants(b);
}

TEST(StringBuffer, AssignOfAnEqualTextChangesNothing) {
    CStringBuffer a(8), b;
    a.set("same", -1);
    b.set("same", -1);
    const char* before = a.c_str();
    int capacity = a.capacity();
    a = b;
    // Equal text keeps the same block and capacity, so no reallocation happens.
    EXPECT_EQ(a.c_str(), before);
    EXPECT_EQ(a.capacity(), capacity);
    b.set("different and longer", -1);
    a = b;
    EXPECT_EQ(text(a), "different and longer");
    CStringBuffer& self = a; // assigned to itself through another name, as code does by accident
    // Self-assignment through a reference must leave the text as it was.
    a = self;
    EXPECT_EQ(text(a), "different and longer");
}

TEST(StringBuffer, NumbersAndInsert) {
    CStringBuffer b;
    // Writing the minimum int as -2147483647 - 1 avoids an out-of-range literal; this is the value
    // whose negation does not fit in an int.
    b.setInt(-2147483647 - 1);
    EXPECT_EQ(text(b), "-2147483648");
    // setInt returns the buffer so calls chain, and appendInt adds its digits after the text
    // already there.
    b.setInt(42).appendInt(-7);
    EXPECT_EQ(text(b), "42-7");

    struct Case {
        int pos;
        const char* expected;
    } cases[] = {{0, "XYabc"}, {-3, "XYabc"}, {1, "aXYbc"}, {3, "abcXY"}, {99, "abcXY"}};
    for (const Case& c : cases) {
        CStringBuffer s("abc");
        s.insert("XY", c.pos);
        EXPECT_EQ(text(s), c.expected) << "pos " << c.pos;
    }
    CStringBuffer n("ab");
    // The integer overload inserts the decimal digits of the number.
    n.insert(12, 1);
    EXPECT_EQ(text(n), "a12b");
}

TEST(StringBuffer, CopySubstring) {
    CStringBuffer source("hello world");
    struct Case {
        int start, n;
        bool append;
        const char* expected;
    } cases[] = {
        {6, -1, false, "world"}, {6, 99, false, "world"}, {0, 5, false, "hello"}, {6, 5, true, "pre:world"},
        {11, 3, true, "pre:"},   {11, 3, false, ""},      {20, -1, false, ""},    {-2, 2, false, "he"},
        {10, 1, false, "d"},     {6, 0, true, "pre:"},
    };
    for (const Case& c : cases) {
        // Every case starts from "pre:", so the table shows both append mode keeping it and
        // replace mode clearing it. Among the cases, a start at or past 11 copies nothing, a start
        // of -2 is held to 0, and n = -1 or 99 runs to the end.
        CStringBuffer b("pre:");
        b.copySubstring(source, c.start, c.n, c.append);
        EXPECT_EQ(text(b), c.expected) << c.start << "," << c.n << "," << c.append;
        expectInvariants(b);
    }
}

TEST(StringBuffer, ClearReserveFormat) {
    CStringBuffer b("abc");
    const char* block = b.c_str();
    b.clear();
    EXPECT_EQ(b.length(), 0);
    // clear keeps the same block and resets only the length.
    EXPECT_EQ(b.c_str(), block);

    b.set("keep", -1);
    b.reserve(10000);
    // 4092 * 2 = 8184 is below 10000, so the reservation rounds up to the next whole block, 4092 *
    // 3 = 12276.
    EXPECT_EQ(b.capacity(), 4092 * 3);
    EXPECT_EQ(text(b), "keep");
    b.reserve(5); // smaller: nothing
    EXPECT_EQ(b.capacity(), 4092 * 3);

    b.format("%d-%s-%c", 12, "ab", 'z');
    EXPECT_EQ(text(b), "12-ab-z");

    // The work area is 16384 bytes: longer results are cut at 16383 characters, never overrun.
    std::string longText(20000, 'q');
    b.format("%s", longText.c_str());
    // The text is cut so that 16383 characters plus the terminator fill the 16384-byte work area.
    EXPECT_EQ(b.length(), 16383);
    std::string exact(16383, 'e');
    b.format("%s", exact.c_str());
    EXPECT_EQ(text(b), exact);
}

TEST(StringBuffer, ComparisonsAndEndsWith) {
    CStringBuffer a("Hello"), b("Hello"), c("Hellp");
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(c));
    EXPECT_EQ(a.compareNoCase("hELLO"), 0);
    EXPECT_LT(a.compareNoCase("hellz"), 0);
    EXPECT_GT(a.compareNoCase("HELL"), 0);
    // A null argument counts as less than any text, so "Hello" compares greater.
    EXPECT_GT(a.compareNoCase(nullptr), 0);

    struct Case {
        const char* suffix;
        int n;
        bool ignoreCase;
        bool expected;
    } cases[] = {
        {"llo", -1, false, true},   {"LLO", -1, false, false},    {"LLO", -1, true, true},
        {"Hello", -1, false, true}, {"xHello", -1, false, false}, {"", -1, false, true},
        {nullptr, 3, false, true},  {"lo!", 2, false, true},      {"llo", 2, false, false},
        {"lo", 99, false, true},
    };
    // In these cases n limits how much of the suffix is used: "lo!" with 2 checks "lo" and
    // matches, while "llo" with 2 checks "ll" and does not. An n of 99 is held to the suffix's
    // length, and a null or empty suffix always matches.
    for (const Case& k : cases) {
        EXPECT_EQ(a.endsWith(k.suffix, k.n, k.ignoreCase), k.expected)
            << (k.suffix ? k.suffix : "NULL") << " " << k.n;
    }
}

TEST(StringBuffer, FindRespectsItsBounds) {
    CStringBuffer b("abcABCabc");
    struct Case {
        char c;
        int start;
        bool ignoreCase;
        int expected;
    } cases[] = {
        {'a', 0, false, 0}, {'a', 1, false, 6},  {'A', 0, false, 3},   {'A', 4, true, 6},
        {'c', 8, false, 8}, {'c', 9, false, -1}, {'a', -1, false, -1}, {'z', 0, true, -1},
    };
    // Searching starts at index start; any start below 0 or at or past length 9 finds nothing, and
    // start 8 still finds the last character.
    for (const Case& k : cases)
        EXPECT_EQ(b.find(k.c, k.start, k.ignoreCase), k.expected) << k.c << k.start;

    EXPECT_EQ(b.find("ABC", 0, false), 3);
    // Starting at 4 skips the match at 3, and with case ignored "ABC" matches "abc" at 6.
    EXPECT_EQ(b.find("ABC", 4, true), 6);
    EXPECT_EQ(b.find("bca", 0, false), -1);
    // The search is case-sensitive, so "bca" fails while "bcA" matches at index 1.
    EXPECT_EQ(b.find("bcA", 0, false), 1);
    // "abcd" would have to run past the end of the text, so it is not found.
    EXPECT_EQ(b.find("abcd", 6, false), -1);
    EXPECT_EQ(b.find(static_cast<const char*>(nullptr), 0, false), -1);
    // findLast scans from the end: case-sensitive 'B' is found only at 4, while 'b' with case
    // ignored matches the later 'b' at 7.
    EXPECT_EQ(b.findLast('a', false), 6);
    EXPECT_EQ(b.findLast('B', false), 4);
    EXPECT_EQ(b.findLast('b', true), 7);

    CStringBuffer empty;
    EXPECT_EQ(empty.find('a', 0, false), -1);
    EXPECT_EQ(empty.findLast('a', false), -1);

    CStringBuffer latin("x\xE4y");
    // When case is ignored, a byte above 0x7F is paired with its other case through the thread's
    // charset tables, not only ASCII letters.
    EXPECT_EQ(latin.find('\xC4', 0, true), 1);
    EXPECT_EQ(latin.findLast('\xC4', true), 1);
    EXPECT_EQ(latin.find("\xC4Y", 0, true), 1);
}

TEST(StringBuffer, CopyToNeverOverruns) {
    CStringBuffer b("abcdef");
    struct Case {
        int size;
        int copied;
        const char* expected;
    } cases[] = {{1, 0, ""}, {4, 3, "abc"}, {7, 6, "abcdef"}, {100, 6, "abcdef"}};
    for (const Case& c : cases) {
        char out[8];
        // Filling the array with '#' lets the check one byte past the NUL detect any write beyond
        // it.
        memset(out, '#', sizeof out);
        // The size includes the terminator: size 4 copies 3 characters, size 1 copies none, and
        // the return value excludes the NUL.
        EXPECT_EQ(b.copyTo(out, c.size), c.copied);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(out[c.copied + 1], '#'); // nothing written past the NUL
    }
    char untouched = '#';
    // Size 0 writes nothing at all, not even a terminator.
    EXPECT_EQ(b.copyTo(&untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
    CStringBuffer empty;
    char out[4] = "zzz";
    // An empty buffer still writes a terminator and returns 0.
    EXPECT_EQ(empty.copyTo(out, 4), 0);
    EXPECT_STREQ(out, "");
}

TEST(StringBuffer, CaseMappingAndTrim) {
    CStringBuffer b("LOGGING \xC4\xD6");
    b.toLower();
    EXPECT_EQ(text(b), "logging \xE4\xF6");
    b.toUpper();
    EXPECT_EQ(text(b), "LOGGING \xC4\xD6");

    // The four Latin-1 letters map in every charset; other letters follow the thread's charset.
    ZosCharset before = zosSelectCharset(ZOS_CHARSET_GBK);
    CStringBuffer umlauts("\xFC\xE5\xE4\xF6\xE9z");
    umlauts.toUpper();
    // Under the double-byte charset the last high byte is left unchanged, while the ASCII 'z'
    // still maps.
    EXPECT_EQ(text(umlauts), "\xDC\xC5\xC4\xD6\xE9Z");
    zosSelectCharset(ZOS_CHARSET_LATIN1);
    umlauts.set("\xE9\xFF\xDF", -1);
    umlauts.toUpper();
    // Under Latin-1 the first byte maps, but the other two have no upper-case form there, just as
    // 0xDF and 0xFF stay unchanged in the charset tests.
    EXPECT_EQ(text(umlauts), "\xC9\xFF\xDF");
    zosSelectCharset(before);

    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"  a b \t\r\n", "a b"}, {"", ""}, {" \t ", ""}, {"x", "x"}, {"\xA0x\xA0", "\xA0x\xA0"}};
    for (const Case& c : cases) {
        CStringBuffer t(c.in);
        t.trim();
        EXPECT_EQ(text(t), c.out);
        expectInvariants(t);
    }
}

TEST(StringBuffer, ReplaceAll) {
    struct Case {
        const char* in;
        const char* from;
        const char* to;
        const char* out;
    } cases[] = {
        {"50%", "%", "%%", "50%%"},     {"%d%%", "%", "%%", "%%d%%%%"},      {"aaa", "aa", "b", "ab"},
        {"aaaa", "aa", "b", "bb"},      {"abcabc", "bc", "XYZ", "aXYZaXYZ"}, {"abcabc", "abc", "", ""},
        {"abcabc", "b", "B", "aBcaBc"}, {"abc", "", "-", "-a-b-c-"},         {"", "", "-", "-"},
        {"abc", "abcd", "x", "abc"},    {"abc", "zz", "x", "abc"},           {"abc", "b", nullptr, "ac"},
    };
    // Matches are replaced from left to right, and the inserted text is never searched again, so
    // "aaa" gives "ab" and "%%" does not multiply. An empty pattern inserts the replacement before
    // every character and at the end, so "" becomes "-". A null replacement acts as empty.
    for (const Case& c : cases) {
        CStringBuffer b(c.in);
        b.replaceAll(c.from, c.to);
        EXPECT_EQ(text(b), c.out) << c.in << " " << c.from;
        expectInvariants(b);
    }
    CStringBuffer untouched("abc");
    // A null pattern changes nothing.
    untouched.replaceAll(nullptr, "x");
    EXPECT_EQ(text(untouched), "abc");

    // Growth across several blocks.
    CStringBuffer grow(4);
    // Doubling 10 characters into 20 in block 4 needs several new blocks at once.
    grow.set("%%%%%%%%%%", -1);
    grow.replaceAll("%", "%%");
    EXPECT_EQ(grow.length(), 20);
    expectInvariants(grow);
}

TEST(StringBuffer, FixLineBreaks) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\rb\r", "a\r\nb\r\n"}, {"a\r\nb", "a\r\nb"}, {"\r\r", "\r\n\r\n"}, {"plain", "plain"}, {"", ""},
    };
    for (const Case& c : cases) {
        CStringBuffer b(c.in);
        // A lone CR becomes CRLF, while an existing CRLF is kept and not doubled.
        b.fixLineBreaks();
        EXPECT_EQ(text(b), c.out);
    }
}

TEST(StringBuffer, ScratchBlock) {
    CStringBuffer b("abcdef");
    // The scratch block is 4 bytes and starts with the first 3 characters plus a NUL; releasing it
    // with true and -1 takes the text up to that NUL.
    char* s = b.getBuffer(4);
    EXPECT_STREQ(s, "abc");
    strcpy(s, "xyz");
    b.releaseBuffer(true, -1);
    EXPECT_EQ(text(b), "xyz");

    s = b.getBuffer(0); // the block size, no text
    EXPECT_STREQ(s, "");
    // Releasing with false discards the scratch block and keeps the previous text.
    b.releaseBuffer(false);
    EXPECT_EQ(text(b), "xyz");

    s = b.getBuffer(3);
    memcpy(s, "pqr", 3); // no NUL left in the block
    // With -1 and no NUL inside, the whole 3-byte block becomes the text.
    b.releaseBuffer(true, -1);
    EXPECT_EQ(text(b), "pqr");
    s = b.getBuffer(3);
    b.releaseBuffer(true, 50); // a count past the block is held to it
    EXPECT_EQ(b.length(), 3);
    b.releaseBuffer(true, 2); // no scratch block: nothing
    EXPECT_EQ(b.length(), 3);

    b.getBuffer(8);
    b.getBuffer(9); // the first scratch block is discarded (the sanitizer checks it is freed)
}

// A claimed block holds the whole capacity: the text is kept, it grows to the capacity where it lies, and
// detach hands out that very block.
TEST(StringBuffer, ClaimBlock) {
    CStringBuffer b(100);
    b.set("head", -1);
    // After claimBlock the text sits in a heap block of the full capacity 100, so adding 95 bytes
    // reaches length 99, the most that capacity holds.
    b.claimBlock();
    EXPECT_EQ(text(b), "head");
    const char* block = b.c_str();
    std::string fill(95, 'x');
    b.append(fill.c_str(), static_cast<int>(fill.size()));
    EXPECT_EQ(b.length(), 99);
    EXPECT_EQ(b.c_str(), block);
    // The caller now owns the block and frees it with zfxFree.
    char* out = b.detach();
    EXPECT_EQ(out, block);
    EXPECT_EQ(std::string(out), "head" + fill);
    zfxFree(out);
}

TEST(StringBuffer, AttachAndDetach) {
    CStringBuffer b("old");
    char* block = zfxStrDup("heap text");
    // A length and capacity of 0 make attach measure the text: length 9 and capacity 10, the
    // length plus the terminator.
    b.attach(block, 0, 0);
    EXPECT_EQ(b.c_str(), block);
    EXPECT_EQ(b.length(), 9);
    EXPECT_EQ(b.capacity(), 10);
    // The attached block is already full, so this append has to grow it.
    b.append("!");
    EXPECT_EQ(text(b), "heap text!");

    char* out = b.detach();
    EXPECT_STREQ(out, "heap text!");
    zfxFree(out);
    // detach leaves the buffer empty but still usable, with a capacity above zero.
    EXPECT_EQ(b.length(), 0);
    EXPECT_GT(b.capacity(), 0);
    b.append("again");
    EXPECT_EQ(text(b), "again");

    // A short text lives in the buffer itself; the block handed out for it still holds the capacity, so
    // that it can be attached again with it and filled up to it.
    CStringBuffer shortText(64);
    shortText.set("tiny", -1);
    int promised = shortText.capacity();
    char* taken = shortText.detach();
    CStringBuffer again(8);
    // Filling promised - 5 bytes after "tiny" brings the length to promised - 1, and the capacity
    // stays promised, so the block handed out really had that room.
    again.attach(taken, 4, promised);
    std::string fill(static_cast<size_t>(promised - 5), 'x');
    again.append(fill.c_str(), static_cast<int>(fill.size()));
    EXPECT_EQ(again.length(), promised - 1);
    EXPECT_EQ(again.capacity(), promised);
    EXPECT_EQ(text(again), "tiny" + fill);

    char* part = static_cast<char*>(zfxAlloc(16));
    memcpy(part, "abcdefgh", 8);
    // The given length wins over the bytes present: only "abcd" of the eight written bytes is
    // text.
    b.attach(part, 4, 16);
    EXPECT_EQ(text(b), "abcd");
    EXPECT_EQ(b.capacity(), 16);
    b.attach(nullptr, 0, 0);
    EXPECT_EQ(b.length(), 0);
}

TEST(StringBuffer, CharAtAndWriteTo) {
    CStringBuffer b("ab");
    EXPECT_EQ(b.charAt(1), 'b');
    // Index 2 is the terminator; the index past it, a negative index and a far index all read as
    // '\0'.
    EXPECT_EQ(b.charAt(2), '\0');
    EXPECT_EQ(b.charAt(-1), '\0');
    EXPECT_EQ(b.charAt(5000), '\0');

    char* data = nullptr;
    size_t size = 0;
    // open_memstream gathers the writes in a heap buffer; fclose flushes it and sets data and
    // size, and size 2 shows writeTo writes no terminator.
    FILE* f = open_memstream(&data, &size);
    b.writeTo(f);
    fclose(f);
    EXPECT_EQ(std::string(data, size), "ab");
    free(data);
}

} // namespace
