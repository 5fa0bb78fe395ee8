// zdbsargs.h - request items as the kernel takes them: texts the kernel reads as C strings, numbers the
// kernel reads as signed.
//
// A str item is counted bytes and may hold a NUL; the kernel would read such a name only up to it and so
// act on another name than the one sent. The handlers refuse it instead, with the kernel's code for a
// name that holds characters that are not allowed.
#ifndef ZDBS_OPS_ZDBSARGS_H
#define ZDBS_OPS_ZDBSARGS_H

#include "zdbsops.h"
#include "zdbsrtl64.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace zdbs {

#define ZDBS_TXT_NUL_IN_TEXT "A text of the request holds a NUL byte"

// Whether request item i can go to the kernel as a C string; refuses the call (code and text) when not.
inline bool CText(ZdbsCall& call, size_t i, int32_t& rc) {
    const std::string& text = call.Text(i);
    if (std::memchr(text.data(), '\0', text.size()) == nullptr) return true;
    call.SetText(ZDBS_TXT_NUL_IN_TEXT);
    rc = ZDB_E_NAME;
    return false;
}

inline int32_t Signed(ZdbsCall& call, size_t i) {
    return int32_t(call.Number(i));
}

} // namespace zdbs

#endif
