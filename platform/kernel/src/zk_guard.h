// The shape of every exported function: run the body, turn any escaping exception into a kernel code.
#pragma once

#include <new>

#include "zk_errors.h"

namespace zk {

template <class F>
int32_t Guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Fail(ZDB_E_NOMEM);
    } catch (...) {
        return Fail(ZDB_E_INTERNAL);
    }
}

} // namespace zk
