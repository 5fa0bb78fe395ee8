// ZfxPtrList, ZfxPtrStack, ZfxIntStack and base64: growth, removal, bounds and the RFC 4648 vectors.
#include "ZfxPtrList.h"
#include "zfxbase64.h"
#include "zfxruntime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns small integers into distinct pointer values; the containers only store and compare them,
// never dereference them.
void* ptr(long i) {
    return reinterpret_cast<void*>(i);
}

// append sizes the array to the new count plus ten: 1 + 10 = 11 on the first call, then 12 + 10 =
// 22 when the twelfth entry finds all 11 slots used.
TEST(PtrList, GrowsByCountPlusTen) {
    ZfxPtrList list;
    EXPECT_EQ(list.capacity(), 0);
    EXPECT_EQ(list.append(ptr(1)), ptr(1));
    EXPECT_EQ(list.capacity(), 11);
    for (long i = 2; i <= 11; ++i)
        list.append(ptr(i));
    EXPECT_EQ(list.count(), 11);
    EXPECT_EQ(list.capacity(), 11);
    list.append(ptr(12));
    EXPECT_EQ(list.capacity(), 22);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(list.get(i), ptr(i + 1));
}

// get returns null for negative indexes and for any index at or past count, also on an empty list.
TEST(PtrList, GetOutsideTheListIsNull) {
    ZfxPtrList list;
    EXPECT_EQ(list.get(0), nullptr);
    EXPECT_EQ(list.get(-1), nullptr);
    list.append(ptr(7));
    EXPECT_EQ(list.get(-1), nullptr);
    EXPECT_EQ(list.get(1), nullptr);
    EXPECT_EQ(list.get(0), ptr(7));
}

// insertAt accepts positions 0 through count and shifts the later entries up; any other position
// is ignored.
TEST(PtrList, InsertAndRemove) {
    ZfxPtrList list;
    list.insertAt(0, ptr(2)); // into an empty list: capacity max(0, 0) + 10
    EXPECT_EQ(list.capacity(), 10);
    list.insertAt(0, ptr(1));            // front
    list.insertAt(list.count(), ptr(4)); // at count: appends
    list.insertAt(2, ptr(3));            // middle
    list.insertAt(9, ptr(99));           // past count: ignored
    list.insertAt(-1, ptr(99));          // ignored
    ASSERT_EQ(list.count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.get(i), ptr(i + 1));

    list.removeAt(3); // the last entry
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.get(3), nullptr);
    list.removeAt(0);
    EXPECT_EQ(list.get(0), ptr(2));
    EXPECT_EQ(list.get(1), ptr(3));
    list.removeAt(2);  // outside: nothing
    list.removeAt(-1); // outside: nothing
    EXPECT_EQ(list.count(), 2);

    // Inserting into a full list keeps ten spare entries.
    ZfxPtrList full;
    for (long i = 0; i < 11; ++i)
        full.append(ptr(i));
    // With all 11 slots used, insertAt grows to 11 + 10 = 21 and shifts entries 5..10 up one
    // place, so the old fifth entry moves to index 6 and the last one to index 11.
    full.insertAt(5, ptr(100));
    EXPECT_EQ(full.capacity(), 21);
    EXPECT_EQ(full.count(), 12);
    EXPECT_EQ(full.get(5), ptr(100));
    EXPECT_EQ(full.get(6), ptr(5));
    EXPECT_EQ(full.get(11), ptr(10));
}

// An empty ZfxPtrStack answers top and pop with null, and an empty ZfxIntStack answers with 0.
// get(0) is the bottom, the first value pushed.
TEST(Stacks, PushPopTopAndTheArrayFreedWhenEmpty) {
    ZfxPtrStack stack;
    EXPECT_EQ(stack.top(), nullptr);
    EXPECT_EQ(stack.pop(), nullptr);
    stack.push(ptr(1));
    stack.push(ptr(2));
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.top(), ptr(2));
    EXPECT_EQ(stack.get(0), ptr(1));
    EXPECT_EQ(stack.get(2), nullptr);
    EXPECT_EQ(stack.pop(), ptr(2));
    EXPECT_EQ(stack.pop(), ptr(1));
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(stack.top(), nullptr);
    stack.push(ptr(3)); // usable again after its array was freed
    EXPECT_EQ(stack.top(), ptr(3));

    ZfxIntStack ints;
    EXPECT_EQ(ints.top(), 0);
    EXPECT_EQ(ints.pop(), 0);
    // One hundred pushes make the array grow several times. The pops then return 300, 297, ... 3,
    // the reverse of the push order.
    for (int i = 1; i <= 100; ++i)
        ints.push(i * 3);
    EXPECT_EQ(ints.count(), 100);
    EXPECT_EQ(ints.get(99), 300);
    EXPECT_EQ(ints.get(100), 0);
    EXPECT_EQ(ints.get(-1), 0);
    for (int i = 100; i >= 1; --i)
        EXPECT_EQ(ints.pop(), i * 3);
    EXPECT_EQ(ints.top(), 0);
}

// Checks that the returned length equals the terminated string's length, then frees the buffer
// with zfxFree.
std::string encode(const std::string& in) {
    char* out = nullptr;
    int n = base64Encode(in.data(), static_cast<int>(in.size()), &out);
    EXPECT_NE(out, nullptr);
    std::string result(out, static_cast<size_t>(n));
    EXPECT_EQ(strlen(out), static_cast<size_t>(n));
    zfxFree(out);
    return result;
}

// A len of -1 reads up to the terminator; a negative result becomes an empty string.
std::string decode(const char* text, int len = -1) {
    char* out = nullptr;
    int n = base64Decode(text, len, &out);
    EXPECT_NE(out, nullptr);
    std::string result(out, static_cast<size_t>(n < 0 ? 0 : n));
    zfxFree(out);
    return result;
}

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        const char* plain;
        const char* coded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.plain), c.coded);
        EXPECT_EQ(decode(c.coded), c.plain);
    }
    // 256 bytes are 85 full three-byte groups plus one byte, so 86 × 4 = 344 characters ending in
    // "==". The tail exercises the '+' and '/' characters of the alphabet.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    std::string coded = encode(all);
    EXPECT_EQ(coded.size(), 344u);
    EXPECT_EQ(coded.substr(coded.size() - 12), "+fr7/P3+/w==");
    EXPECT_EQ(decode(coded.c_str()), all);
}

TEST(Base64, DecodingSkipsForeignBytesAndStopsAtPadding) {
    struct Case {
        const char* coded;
        const char* plain;
    } cases[] = {
        {"Zm9v\r\nYmFy", "foobar"}, {" Z m 9 v ", "foo"},           {"Zg", "f"}, {"Zm8", "fo"}, {"Z", ""},
        {"Zg==Zm9v", "f"},          {"Zm9v\xC3\xA4YmFy", "foobar"}, {"!!!", ""}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.coded), c.plain) << c.coded;
    EXPECT_EQ(decode("Zm9vYmFy", 4), "foo"); // never past len
    EXPECT_EQ(decode(nullptr), "");
}

TEST(Base64, RefusesBadArguments) {
    // out starts as a non-null value, which proves that a failed encode writes null into it.
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(base64Encode("x", -1, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(base64Encode(nullptr, 3, &out), -1);
    EXPECT_EQ(base64Encode("x", 1, nullptr), -1);
    EXPECT_EQ(base64Decode("Zg==", 4, nullptr), -1);
    // Null input with length 0 still gives an allocated empty string, which must be freed.
    EXPECT_EQ(base64Encode(nullptr, 0, &out), 0);
    EXPECT_STREQ(out, "");
    zfxFree(out);
}

} // namespace
