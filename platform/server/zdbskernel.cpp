// zdbskernel.cpp - the kernel calls behind each request the session's own operations make, and the
// handlers of the kernel operations (ops/).
#include "zdbskernel.h"

#include "ops/zdbshandlers.h"

#include "zdbsrtl64.h"

#include <cstring>

// The kernel's return code is passed back unchanged, here and in the calls below.
int32_t ZdbsKernelBackend::Login(const char* user, const char* password, uint32_t appCode, uint32_t flags) {
    return ZdbStartZarn(user, password, appCode, flags);
}

int32_t ZdbsKernelBackend::Logoff(uint8_t logoff) {
    return ZdbStopZarn(logoff);
}

int32_t ZdbsKernelBackend::Message(int32_t code, std::string& text) {
    char buffer[512] = "";
    int32_t length = int32_t(sizeof buffer);
    // length goes in as the buffer's full capacity.
    const int32_t rc = ZdbMessage(code, buffer, &length);
    // The text stops at the first NUL, or after all 512 bytes when none comes, so it never reads
    // past the buffer; it is set whatever rc says.
    text.assign(buffer, strnlen(buffer, sizeof buffer));
    return rc;
}

int32_t ZdbsKernelBackend::LoadZud(const char* name, uint32_t* id) {
    return ZdbLoadZud(name, id);
}

int32_t ZdbsKernelBackend::Export(FilterData* fd) {
    return ZdbExport(fd);
}

int32_t ZdbsKernelBackend::Version(std::string& text) {
    char buffer[128] = "";
    int32_t length = int32_t(sizeof buffer);
    const int32_t rc = ZdbVersion(buffer, &length);
    // Same bounds as in Message, over 128 bytes.
    text.assign(buffer, strnlen(buffer, sizeof buffer));
    return rc;
}

ZdbsHandler ZdbsKernelBackend::Handler(uint16_t opcode) const {
    // Each opcode's handler comes from ZdbsKernelHandler, from the ops/ handlers header.
    return ZdbsKernelHandler(opcode);
}
