// The scanner and parser state of one call (see zsqlstatementparser.h).
#include "zsqlstatementparser.h"

#include "zsqlkeywords.h"
#include "zsqlnodes.h"
#include "zsqlparser.h"

ZSQLStatementParser::ZSQLStatementParser() : parseMessages(4092) {}

ZSQLStatementParser::~ZSQLStatementParser() {
    if (scanner != nullptr) zsqllex_destroy(scanner);
    delete statementTimestamp;
}

void ZSQLStatementParser::LoadSettings() {
    // The keywords are the same for every call and the table is only read once filled: one table, filled
    // once per process (thread-safe, as every static local), serves every call. Filling a table of its own
    // for each call was a noticeable part of a short statement's time.
    struct Keywords {
        ZSQLSymbolTable table{nullptr, nullptr};
        Keywords() {
            table.setCopyNames(0);
            table.setCaseSensitive(false);
            for (int i = 0; keywordTokens[i] != 0; ++i)
                table.insert(keywordNames[i], keywordTokens[i]);
        }
    };
    static const Keywords keywords;
    symbols = &keywords.table;
}

bool ZSQLStatementParser::SetupScanner(const char* text) {
    if (scanner != nullptr) {
        zsqllex_destroy(scanner);
        scanner = nullptr;
    }
    if (zsqllex_init_extra(this, &scanner) != 0) {
        scanner = nullptr;
        return false;
    }
    zsql_scan_string(text != nullptr ? text : "", scanner);
    openParentheses = 0;
    delete statementTimestamp;
    statementTimestamp = newCurrentDateTime(3);
    return true;
}

bool ZSQLStatementParser::CountParenthesis(int token) {
    if (token == ')' && openParentheses > 0) openParentheses--;
    return token != '(' || ++openParentheses <= kMaxParentheses;
}

void ZSQLStatementParser::AppendParseError(const char* fmt, va_list args) {
    CStringBuffer work(256);
    work.formatV(fmt != nullptr ? fmt : "", args);
    parseMessages.append(work);
}

ZSQLSymbol* ZSQLStatementParser::LookupSymbol(const char* word) {
    if (symbols == nullptr || word == nullptr) return nullptr;
    return symbols->lookup(word);
}

int ZSQLStatementParser::Parse(ZSQLStatement** result) {
    return zsqlparse(result, scanner);
}
