// shell.cpp - handlers of the session, shell, mode and information operations.
#include "zdbshandlers.h"

#include "zdbsrtl64.h"

#include <cstring>

namespace {

// SessionInfo (818): u32 item -> str value, u32 number.
int32_t SessionInfo(ZdbsCall& call) {
    char value[ZDB_INFO_SIZE + 1] = "";
    int32_t number = 0;
    const int32_t rc = ZdbSessionInfo(int32_t(call.Number(0)), value, &number);
    if (rc & 1) {
        call.PutStr(std::string(value, strnlen(value, sizeof value)));
        call.PutU32(uint32_t(number));
    }
    return rc;
}

const ZdbsHandlerEntry kHandlers[] = {
    {818, SessionInfo},
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsShellHandlers() {
    return kHandlers;
}
