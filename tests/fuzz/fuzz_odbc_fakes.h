// fuzz_odbc_fakes.h: the session answers every driver fuzz target gives alike: the server's version, the
// session's character set (UTF-8, so replies reach the application unconverted) and the login message.
// Each target supplies its own start, stop and export, where what it fuzzes comes in.
#ifndef TESTS_FUZZ_FUZZ_ODBC_FAKES_H
#define TESTS_FUZZ_FUZZ_ODBC_FAKES_H

#include "odbc_session.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace fuzzfake {

inline int32_t Version(HZDB, char* t1, int16_t s1, char* t2, int16_t s2, char* t3, int16_t s3) {
    for (auto [t, s] : {std::pair{t1, s1}, std::pair{t2, s2}, std::pair{t3, s3}})
        if (t != nullptr && s > 0) snprintf(t, size_t(s), "%s", "3.4-0");
    return 1;
}

inline int32_t SessionInfo(HZDB, uint32_t item, char* value, int32_t size, uint32_t* number) {
    if (item != 10) return 0;
    if (value != nullptr && size > 0) snprintf(value, size_t(size), "%s", "UTF");
    if (number != nullptr) *number = 16;
    return 1;
}

// The login message Text, the same for every session.
template <const char* Text> int32_t Message(HZDB, uint32_t, char* buffer, int16_t size) {
    if (buffer != nullptr && size > 0) snprintf(buffer, size_t(size), "%s", Text);
    return 1;
}

} // namespace fuzzfake

#endif
