// Reading and writing UTF-8 one character at a time. The decoder is shared by the engine's XML writer and
// the ODBC driver's conversions: both must agree on what a well-formed sequence is (no overlong forms, no
// surrogates, nothing past U+10FFFF), or a value the engine sent whole could be cut differently by the
// driver. The encoder serves the reply reader (character references) and the driver (UTF-16 to UTF-8).
#pragma once

#include <cstddef>
#include <string>

// Length of the well-formed UTF-8 sequence at p (at most n bytes available, n > 0) with its code point in
// *cp, or 0 when the bytes there are no well-formed sequence.
size_t ZfxDecodeUtf8(const unsigned char* p, size_t n, char32_t* cp);

// Appends the UTF-8 form of code point cp to out: one byte below U+0080, two below U+0800, three below
// U+10000, four above. The caller hands a code point it has checked (no surrogate, nothing past U+10FFFF).
void ZfxAppendUtf8(std::string& out, char32_t cp);
