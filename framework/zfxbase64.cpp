// Base64 encoding and decoding. Decoding is forgiving by design: replies and requests may carry line
// breaks or blanks inside the coded text, so every byte outside the alphabet is skipped.
#include "zfxbase64.h"

#include "zfxruntime.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

int base64Encode(const void* data, int len, char** out) {
    if (out != nullptr) *out = nullptr;
    if (out == nullptr || len < 0 || (data == nullptr && len > 0)) return -1;
    size_t n = static_cast<size_t>(len);
    // Each 3 bytes become 4 characters, rounding up: len 4 gives (6 / 3) * 4 = 8.
    size_t textLength = (n + 2) / 3 * 4;
    if (textLength > static_cast<size_t>(INT_MAX)) return -1;
    char* text = static_cast<char*>(zfxAlloc(textLength + 2));
    if (text == nullptr) return -1;

    const unsigned char* in = static_cast<const unsigned char*>(data);
    char* o = text;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Packs three bytes into 24 bits and emits four 6-bit indices, top first. Bytes 0, 0, 0
        // give "AAAA".
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One leftover byte gives 2 characters and "=="; two leftover bytes give 3 characters and "=".
    if (n - i == 1) {
        unsigned v = in[i] << 16;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = '=';
    }
    *o = '\0';
    *out = text;
    // The length counts the characters written, without the NUL.
    return static_cast<int>(o - text);
}

int base64Decode(const char* text, int len, char** out) {
    if (out != nullptr) *out = nullptr;
    if (out == nullptr) return -1;
    if (text == nullptr) text = "", len = 0;
    // strnlen stops at an earlier NUL inside len.
    size_t n = len < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(len));

    signed char reverse[256];
    // -1 marks every byte outside the alphabet, which both passes skip.
    memset(reverse, -1, sizeof reverse);
    for (int i = 0; i < 64; ++i)
        reverse[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);

    size_t kept = 0;
    size_t end = 0;
    // Counts only alphabet characters before the first "=". Everything after the "=" is ignored,
    // even more coded text.
    for (; end < n && text[end] != '='; ++end) {
        if (reverse[static_cast<unsigned char>(text[end])] >= 0) ++kept;
    }
    // Full groups plus one partial group of up to two bytes. kept 6 allocates (1 + 1) * 3 = 6 and
    // decodes 3 + 1 = 4 bytes. kept 0 still allocates 3.
    unsigned char* bytes = static_cast<unsigned char*>(zfxAlloc((kept / 4 + 1) * 3));
    if (bytes == nullptr) return -1;

    size_t count = 0;
    unsigned group = 0;
    int values = 0;
    for (size_t i = 0; i < end; ++i) {
        signed char v = reverse[static_cast<unsigned char>(text[i])];
        if (v < 0) continue;
        group = (group << 6) | static_cast<unsigned>(v);
        if (++values == 4) {
            bytes[count++] = static_cast<unsigned char>(group >> 16);
            bytes[count++] = static_cast<unsigned char>(group >> 8);
            bytes[count++] = static_cast<unsigned char>(group);
            group = 0;
            values = 0;
        }
    }
    // Two leftover values (12 bits) give one byte from the top 8 bits; three (18 bits) give two
    // bytes, dropping the low 2. One leftover value (6 bits) gives no byte.
    if (values == 2) {
        bytes[count++] = static_cast<unsigned char>(group >> 4);
    } else if (values == 3) {
        bytes[count++] = static_cast<unsigned char>(group >> 10);
        bytes[count++] = static_cast<unsigned char>(group >> 2);
    }
    *out = reinterpret_cast<char*>(bytes);
    // Clamped so that the count fits the int return.
    return count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}
