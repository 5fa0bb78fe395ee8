// zscramble.h - the 33-byte block in which user names and passwords travel at login.
//
// The block is built from a text of length L and a fixed key K of 33 letters: byte 0 = L XOR K[0];
// byte j (1 <= j <= L) = text[j-1] XOR K[j]; byte j > L = L XOR K[j]. Texts longer than 32 characters are
// cut to 32 (byte 0 still carries L modulo 256).
//
// This is an encoding, not a protection: anyone who sees the block and knows the key (which every client
// carries) reads the password. The key is not a secret and confidentiality must come from the network
// (loopback, a private network or a tunnel). Client and server include this one header, so they always
// agree on the key.
#ifndef ZARNZDB_ZSCRAMBLE_H
#define ZARNZDB_ZSCRAMBLE_H

#include <cstddef>
#include <cstdint>

constexpr char kZcScrambleKey[] = "VgrTQVjrBPEMyEPCWYRZWMhGpfmWoofrv";
constexpr size_t kZcScrambleBlock = 33;
constexpr size_t kZcScrambleMaxText = 32;
static_assert(sizeof(kZcScrambleKey) == kZcScrambleBlock + 1, "the scramble key has 33 letters");

// Fills the 33-byte block for a text of length len.
inline void ZcScramble(const char* text, size_t len, uint8_t block[kZcScrambleBlock]) {
    const uint8_t l = uint8_t(len & 0xFF);
    const size_t used = len < kZcScrambleMaxText ? len : kZcScrambleMaxText;
    block[0] = uint8_t(l ^ uint8_t(kZcScrambleKey[0]));
    for (size_t j = 1; j < kZcScrambleBlock; ++j) {
        uint8_t v = j <= used ? uint8_t(text[j - 1]) : l;
        block[j] = uint8_t(v ^ uint8_t(kZcScrambleKey[j]));
    }
}

// Recovers the text of a block into out (at most 32 characters and a NUL); returns its length.
inline size_t ZcUnscramble(const uint8_t block[kZcScrambleBlock], char out[kZcScrambleMaxText + 1]) {
    size_t l = uint8_t(block[0] ^ uint8_t(kZcScrambleKey[0]));
    if (l > kZcScrambleMaxText) l = kZcScrambleMaxText;
    for (size_t j = 1; j <= l; ++j)
        out[j - 1] = char(block[j] ^ uint8_t(kZcScrambleKey[j]));
    out[l] = 0;
    return l;
}

// Whether a block carries its text whole: a length of at most 32 and every byte after the text the
// length's pad. A block of a longer text (its length byte taken modulo 256 and only 32 characters kept)
// fails unless the cut text looks exactly like a whole one.
inline bool ZcScrambleWhole(const uint8_t block[kZcScrambleBlock]) {
    const size_t l = uint8_t(block[0] ^ uint8_t(kZcScrambleKey[0]));
    if (l > kZcScrambleMaxText) return false;
    for (size_t j = l + 1; j < kZcScrambleBlock; ++j)
        if (uint8_t(block[j] ^ uint8_t(kZcScrambleKey[j])) != l) return false;
    return true;
}

#endif
