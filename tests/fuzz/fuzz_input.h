// fuzz_input.h: how the client-side fuzz targets cut one input into what they need. An input starts with a
// few control bytes (choices a harness makes: flags, sizes, types), followed by pieces of text separated by
// a marker line; each piece is one thing a server or an application hands over (a reply document, an
// object, a connection string). Keeping the pieces as plain text between marker lines lets the fuzzer's
// text mutations and dictionaries work on them, and keeps the seed files readable.
#ifndef TESTS_FUZZ_FUZZ_INPUT_H
#define TESTS_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

// The line between two pieces.
inline constexpr std::string_view kFuzzSeparator = "\n--8<--\n";

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_rest(reinterpret_cast<const char*>(data), size) {}

    // The next control byte; 0 once the input is used up.
    uint8_t Byte() {
        if (m_rest.empty()) return 0;
        const uint8_t b = static_cast<uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return b;
    }
    // The next piece: the bytes up to the next separator (which is consumed) or the end.
    std::string_view Piece() {
        const size_t at = m_rest.find(kFuzzSeparator);
        std::string_view piece = m_rest.substr(0, at);
        m_rest.remove_prefix(at == std::string_view::npos ? m_rest.size() : at + kFuzzSeparator.size());
        return piece;
    }
    // True while a piece is left (an empty piece between two separators counts).
    bool HasPiece() const { return !m_rest.empty(); }
    // Whatever is left, taken whole.
    std::string_view Rest() {
        std::string_view r = m_rest;
        m_rest = {};
        return r;
    }

private:
    std::string_view m_rest;
};

#endif // TESTS_FUZZ_FUZZ_INPUT_H
