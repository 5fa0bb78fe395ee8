// The shape of every exported function: run the body, turn a refusal or any escaping exception into a
// kernel code, so that nothing but a code crosses the C boundary.
#pragma once

#include <new>

#include "zk_errors.h"

namespace zk {

template <class F> int32_t Guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const KernelError& e) {
        return Fail(e.code, e.detail);
    } catch (const std::bad_alloc&) {
        return Fail(ZDB_E_NOMEM);
    } catch (...) {
        return Fail(ZDB_E_INTERNAL);
    }
}

} // namespace zk
