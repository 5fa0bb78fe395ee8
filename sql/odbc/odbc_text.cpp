// Copying texts into application buffers with the driver's truncation rules.
#include "odbc_text.h"

#include <cstring>
#include <limits>

namespace {

// Reports the full length, then copies at most bufferLength - 1 bytes plus a NUL; returns whether
// the text was cut.
template <class Len> bool copyOut(SQLPOINTER buffer, Len bufferLength, Len* length, std::string_view text) {
    if (length != nullptr) {
        // A 40000-byte text thus reports 32767 through a SQLSMALLINT length.
        constexpr size_t kMax = static_cast<size_t>(std::numeric_limits<Len>::max());
        *length = static_cast<Len>(text.size() > kMax ? kMax : text.size());
    }
    if (buffer == nullptr) return false;
    // There is no room even for the NUL, so nothing is written, yet the copy counts as cut.
    if (bufferLength < 1) return true;
    size_t room = static_cast<size_t>(bufferLength) - 1;
    size_t n = text.size() < room ? text.size() : room;
    char* out = static_cast<char*>(buffer);
    if (n > 0) memcpy(out, text.data(), n);
    out[n] = '\0';
    // "abc" into 3 bytes writes "ab" and a NUL and returns true.
    return text.size() >= static_cast<size_t>(bufferLength);
}

} // namespace

bool copyStringOut(SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT* length, std::string_view text) {
    return copyOut<SQLSMALLINT>(buffer, bufferLength, length, text);
}

bool copyStringOutInt(SQLPOINTER buffer, SQLINTEGER bufferLength, SQLINTEGER* length, std::string_view text) {
    return copyOut<SQLINTEGER>(buffer, bufferLength, length, text);
}
