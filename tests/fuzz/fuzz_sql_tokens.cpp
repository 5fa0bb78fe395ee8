// The engine's scanner over a statement text, for the markers target (see fuzz_sql_tokens.h).
#include "fuzz_sql_tokens.h"

#include "zsqlgrammar.hpp"
#include "zsqlnodes.h"
#include "zsqlparser.h"

#include <cstdlib>
#include <cstring>

std::vector<SqlToken> SqlTokens(const std::string& text) {
    std::vector<SqlToken> tokens;
    void* scanner = nullptr;
    // The scanner gets no extra data, and a failed init aborts the run instead of returning a
    // partial token list.
    if (zsqllex_init_extra(nullptr, &scanner) != 0) abort();
    zsql_scan_bytes(text.data(), int(text.size()), scanner);
    for (;;) {
        ZSQLSTYPE value;
        // Zeroed so that any field the scanner leaves unset stays null when it is freed or deleted
        // below.
        memset(&value, 0, sizeof value);
        const int code = zsqllex(&value, scanner);
        // A code of 0 ends the input.
        if (code == 0) break;
        SqlToken t{code, SqlTokenKind::Other, {}};
        if (code == TK_IDENT) {
            t.kind = SqlTokenKind::Identifier;
            // Copied into the std::string before the scanner's buffer is freed below.
            t.text = value.text;
        } else if (code == TK_STRINGLIT || code == TK_EXACTLIT || code == TK_QUOTEDNAME) {
            t.kind = SqlTokenKind::String;
        } else if (code == TK_INTNUM || code == TK_FLOATNUM || code == TK_LONGINTNUM ||
                   code == TK_ZSQLerror) {
            t.kind = SqlTokenKind::Number;
        }
        // Only these codes carry text owned by the caller; only an identifier's text is kept.
        if (code == TK_IDENT || code == TK_STRINGLIT || code == TK_EXACTLIT || code == TK_QUOTEDNAME ||
            code == TK_LONGINTNUM)
            free(value.text);
        if (code == TK_TIMELIT) delete value.time;
        tokens.push_back(std::move(t));
    }
    zsqllex_destroy(scanner);
    return tokens;
}
