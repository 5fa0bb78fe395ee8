// zdbsargs.h - what the handlers share: request texts turned into the kernel's C strings, refusals with
// a text of their own, handles as u32 items, and the guard every handler runs in.
//
// A text item reaches the kernel only whole: one holding a NUL byte (which the kernel would read as a
// shorter text) or longer than its kernel field is refused with an even code and a text that says why,
// never cut. A handler refuses by throwing ZdbsRefusal; ZdbsGuarded turns it into the call's code and
// text, so no exception leaves a handler.
#ifndef ZDBS_OPS_ZDBSARGS_H
#define ZDBS_OPS_ZDBSARGS_H

#include "zdbsops.h"
#include "zdbsrtl64.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

struct ZdbsRefusal {
    int32_t code;
    std::string text;
};

[[noreturn]] void ZdbsRefuse(int32_t code, std::string text);

// Request text item i as a C string of at most max bytes; what names it in a refusal. A text holding a NUL
// byte is refused with ZDB_E_ARGUMENT, a longer one with code.
std::string ZdbsText(const ZdbsCall& call, size_t i, size_t max, const char* what,
                     int32_t code = ZDB_E_ARGUMENT);
// The same into a fixed-width kernel field (width counts the terminator), zero-filled.
void ZdbsField(const ZdbsCall& call, size_t i, char* field, size_t width, const char* what, int32_t code);
// A text of a kernel field for a reply: up to its terminator, at most width bytes.
std::string ZdbsFieldText(const char* field, size_t width);

// Handles travel as u32 items: the low half of the kernel's handle. The high half is the same for every
// handle of one kernel session, and the connection's thread holds one session at a time, so the thread
// remembers it from the handles it hands out. A number that does not come from this session's handles
// reaches the kernel as a handle it refuses.
uint32_t ZdbsWireHandle(ZdbHandle handle);
ZdbHandle ZdbsKernelHandle(uint32_t number);

// Runs a handler, turning a refusal into its code and text, and any other failure into ZDB_E_NOMEM or
// ZDB_E_INTERNAL.
template <int32_t (*Handler)(ZdbsCall&)> int32_t ZdbsGuarded(ZdbsCall& call) {
    try {
        return Handler(call);
    } catch (const ZdbsRefusal& r) {
        call.SetText(r.text);
        return r.code;
    } catch (const std::bad_alloc&) {
        call.SetText("Out of memory.");
        return ZDB_E_NOMEM;
    } catch (...) {
        call.SetText("Internal server error.");
        return ZDB_E_INTERNAL;
    }
}

// An entry of a family's handler list, keyed by its row's name: the operation's number is the row's, and its
// handler is the function of the same name (ZDBS_SERVE_AS: the one given), run in ZdbsGuarded.
#define ZDBS_SERVE(Name)                                                                                     \
    ZdbsHandlerEntry {                                                                                       \
        zop::code::Name, ZdbsGuarded<Name>                                                                   \
    }
#define ZDBS_SERVE_AS(Name, ...)                                                                             \
    ZdbsHandlerEntry {                                                                                       \
        zop::code::Name, ZdbsGuarded<__VA_ARGS__>                                                            \
    }

#endif
