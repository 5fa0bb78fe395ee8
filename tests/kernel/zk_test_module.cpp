// An extension module for the kernel's module tests: plain functions, an export that calls back into the
// kernel on the caller's session, and the function named like its library.
#include <cstdlib>
#include <cstring>
#include <string>

#include "zdbsrtl64.h"

extern "C" __attribute__((visibility("default"))) int32_t zktest_echo(void* request, void* reply) {
    auto* text = static_cast<char*>(request);
    if (text) {
        for (char* p = text; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    if (reply) *static_cast<int32_t*>(reply) = 42;
    return 5;
}

extern "C" __attribute__((visibility("default"))) int32_t zktest_export(FilterData* fd, void*) {
    if (!fd) return 8866;
    const char* setting = QueryRCS("ZK_MODULE_SETTING", 7);
    std::string reply =
        "echo:" + std::string(fd->text ? fd->text : "", fd->textLength > 0 ? fd->textLength : 0) +
        " setting:" + (setting ? setting : "(none)");
    fd->data = static_cast<char*>(std::calloc(reply.size() + 1, 1));
    std::memcpy(fd->data, reply.c_str(), reply.size());
    fd->dataLength = static_cast<int32_t>(reply.size());
    fd->status = 3;
    return fd->status;
}

extern "C" __attribute__((visibility("default"))) int32_t zktest_unsafe(void*, void*) {
    return 1;
}

extern "C" __attribute__((visibility("default"))) int32_t zktestzud(void*, void*) {
    return 7;
}
