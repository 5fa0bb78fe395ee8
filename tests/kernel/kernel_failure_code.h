// The code a call of the kernel's own classes threw, for the tests that drive them directly.
#pragma once

#include <cstdint>

#include "zk_errors.h"

namespace zktest {

// The code a call threw as a kernel failure (0: it threw nothing, -1: something else).
template <class Call> int32_t CodeOf(Call&& call) {
    try {
        call();
    } catch (const zk::KernelError& e) {
        return e.code;
    } catch (...) {
        return -1;
    }
    return 0;
}

} // namespace zktest
