// UTF-8 one character at a time: what the encoder writes at each length's edges is what the decoder reads
// back, byte for byte.
#include "zfxutf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, EncoderAndDecoderAgreeAtEveryLengthsEdges) {
    struct Case {
        char32_t cp;
        std::string bytes;
    };
    const Case cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        ZfxAppendUtf8(out, c.cp);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<uint32_t>(c.cp);
        char32_t back = 0;
        EXPECT_EQ(
            ZfxDecodeUtf8(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &back),
            c.bytes.size());
        EXPECT_EQ(back, c.cp);
    }
}

} // namespace
