// Reading UTF-8 one character at a time, shared by the engine's XML writer and the ODBC driver's
// conversions: both must agree on what a well-formed sequence is (no overlong forms, no surrogates,
// nothing past U+10FFFF), or a value the engine sent whole could be cut differently by the driver.
#pragma once

#include <cstddef>

// Length of the well-formed UTF-8 sequence at p (at most n bytes available, n > 0) with its code point in
// *cp, or 0 when the bytes there are no well-formed sequence.
size_t ZfxDecodeUtf8(const unsigned char* p, size_t n, char32_t* cp);
