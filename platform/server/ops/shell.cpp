// shell.cpp - handlers of the session, shell, mode and information operations: the session's information
// items, the date form, the shell's symbols, the current date and time. Version and Message are the
// session's own (zdbsproto.cpp); the other operations of the family answer "Operation not supported".
#include "zdbshandlers.h"

#include "zdbsargs.h"
#include "zdbsrtl64.h"

#include <cstring>

namespace {

// Room for a symbol's word or a date or time text (the kernel writes far less).
constexpr size_t kShellText = 64;

// ShellInit: the kernel's shell has fixed symbols and keeps its date form per session,
// so there is nothing to set up; the client empties its symbol cache all the same.
int32_t ShellInit(ZdbsCall&) {
    return ZDB_DONE;
}

// ShellDefDateform: sets the date form and its separators (empty: keep them) and answers the separators
// now in effect.
int32_t ShellDefDateform(ZdbsCall& call) {
    const ZdbsIn<zop::row::ShellDefDateform> in(call);
    const std::string separators = ZdbsText(call, in.Index<"form">(), 32, "date separators");
    int32_t rc =
        ZdbShellDefDateform(int32_t(in.Number<"value">()), separators.empty() ? nullptr : separators.c_str());
    if (!(rc & 1)) return rc;
    char value[ZDB_INFO_SIZE + 1] = "";
    int32_t number = 0;
    rc = ZdbSessionInfo(ZDB_SESSION_DATEFORM, value, &number);
    if (rc & 1) call.PutStr(ZdbsFieldText(value, sizeof value));
    return rc;
}

// ShellSymbol: a symbol's word.
int32_t ShellSymbol(ZdbsCall& call) {
    const ZdbsIn<zop::row::ShellSymbol> in(call);
    const std::string name = ZdbsText(call, in.Index<"symbol">(), kShellText - 1, "symbol name");
    char symbol[kShellText] = "";
    std::memcpy(symbol, name.data(), name.size());
    int32_t length = int32_t(sizeof symbol);
    const int32_t rc = ZdbShellSymbol(symbol, &length);
    if (rc & 1) call.PutStr(ZdbsFieldText(symbol, sizeof symbol));
    return rc;
}

// CurrentDate, CurrentTime: the date in the session's date form, the time hh:mm:ss.
template <int32_t (*Clock)(char*, int32_t*)> int32_t Now(ZdbsCall& call) {
    char text[kShellText] = "";
    int32_t length = int32_t(sizeof text);
    const int32_t rc = Clock(text, &length);
    if (rc & 1) call.PutStr(ZdbsFieldText(text, sizeof text));
    return rc;
}

// SessionInfo: one item of the session's information.
int32_t SessionInfo(ZdbsCall& call) {
    const ZdbsIn<zop::row::SessionInfo> in(call);
    char value[ZDB_INFO_SIZE + 1] = "";
    int32_t number = 0;
    const int32_t rc = ZdbSessionInfo(int32_t(in.Number<"item">()), value, &number);
    if (rc & 1) {
        call.PutStr(ZdbsFieldText(value, sizeof value));
        call.PutU32(uint32_t(number));
    }
    return rc;
}

const ZdbsHandlerEntry kHandlers[] = {
    ZDBS_SERVE(ShellInit),
    ZDBS_SERVE(ShellDefDateform),
    ZDBS_SERVE(ShellSymbol),
    ZDBS_SERVE_AS(CurrentDate, Now<ZdbCurrentDate>),
    ZDBS_SERVE_AS(CurrentTime, Now<ZdbCurrentTime>),
    ZDBS_SERVE(SessionInfo),
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsShellHandlers() {
    return kHandlers;
}
