// fuzz_session_calls.h: the order of the calls the session target picks from, shared with the program that
// writes its seeds. First comes one call per row of the operation table whose C function or session
// method is made from the row (every form but the hand-written ones), in table order; then the
// hand-written entry points, in the order of kFuzzHandCalls, each given by the opcode it sends (0: none).
#ifndef TESTS_FUZZ_FUZZ_SESSION_CALLS_H
#define TESTS_FUZZ_FUZZ_SESSION_CALLS_H

#include "Zopinfo.h"
#include "Zoptable.h"

#include <cstdint>
#include <vector>

// ZdbExport, ZdbImport, ZdbMessage, ZdbLoadZud, ZdbXVersion, ZdbXmlApi, ZdbShellSymbol, ZdbCallZud,
// ZdbGetBaseInfoN, ZdbXReadFile, ZdbXWriteFile, ZdbPing, ZdbSetBlockingHook.
inline constexpr uint16_t kFuzzHandCalls[] = {1007, 1006, 104,  1003, 3010, 4001, 804,
                                              1004, 527,  3008, 3009, 0,    0};

// The rows that come first, in order.
inline std::vector<const zop::Info*> FuzzRowCalls() {
    std::vector<const zop::Info*> rows;
    for (const zop::Info& row : zop::Table())
        if (row.form != ZOPF_OWN && row.form != ZOPF_OWN_METHOD) rows.push_back(&row);
    return rows;
}

#endif // TESTS_FUZZ_FUZZ_SESSION_CALLS_H
