// args.cpp - request texts for the kernel, refusals, and handles as u32 items (zdbsargs.h).
#include "zdbsargs.h"

#include <cstring>

namespace {

// The upper 32 bits of the last nonzero handle this thread sent out. For example, handle
// 0x0000000500000007 goes out as 7 and stores 5, and 7 coming back becomes 0x0000000500000007
// again.
thread_local uint64_t tHandleHigh = 0;

} // namespace

void ZdbsRefuse(int32_t code, std::string text) {
    throw ZdbsRefusal{code, std::move(text)};
}

std::string ZdbsText(const ZdbsCall& call, size_t i, size_t max, const char* what, int32_t code) {
    const std::string& text = call.Text(i);
    // The NUL check runs first, so a text with a NUL byte is refused with ZDB_E_ARGUMENT whatever
    // its length.
    if (text.find('\0') != std::string::npos)
        ZdbsRefuse(ZDB_E_ARGUMENT, std::string("The ") + what + " holds a NUL byte.");
    if (text.size() > max)
        ZdbsRefuse(code, std::string("The ") + what + " is longer than " + std::to_string(max) + " bytes.");
    return text;
}

void ZdbsField(const ZdbsCall& call, size_t i, char* field, size_t width, const char* what, int32_t code) {
    // Limiting to width - 1 keeps one byte for the terminator, and zero-filling the whole field
    // leaves NUL padding after the text.
    const std::string text = ZdbsText(call, i, width - 1, what, code);
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size());
}

std::string ZdbsFieldText(const char* field, size_t width) {
    // strnlen stops at width, so a field filled to the end with no NUL is still read within
    // bounds.
    return std::string(field, strnlen(field, width));
}

uint32_t ZdbsWireHandle(ZdbHandle handle) {
    if (handle) tHandleHigh = handle >> 32;
    return uint32_t(handle);
}

ZdbHandle ZdbsKernelHandle(uint32_t number) {
    return number ? (tHandleHigh << 32) | number : 0;
}
