// The scanner and parser state of one call (see zsqlstatementparser.h).
#include "zsqlstatementparser.h"

#include "zsqlkeywords.h"
#include "zsqlnodes.h"
#include "zsqlparser.h"

#include <cstdint>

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

bool ZSQLStatementParser::StartScanner(const char* text) {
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
    return true;
}

bool ZSQLStatementParser::SetupScanner(const char* text) {
    if (!StartScanner(text)) return false;
    delete statementTimestamp;
    statementTimestamp = newCurrentDateTime(3);
    return true;
}

void ZSQLStatementParser::NoteText(const char* bytes, size_t length) {
    text.assign(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    consumed = tokenStart = tokenLength = 0;
    tokenEnded = false;
    faultCode = 0;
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

namespace {

// The length of the UTF-8 sequence that starts at p (at most n bytes there), or 0 when none starts there.
size_t Utf8Length(const unsigned char* p, size_t n) {
    if (p[0] < 0x80) return 1;
    size_t length = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 && p[0] < 0xE0 ? 2 : 0;
    if (length == 0 || length > n) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return length;
}

} // namespace

std::string ZSQLStatementParser::SyntaxErrorPlace() const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    bool utf8 = true;
    for (size_t i = 0; i < text.size() && utf8;) {
        const size_t n = Utf8Length(bytes + i, text.size() - i);
        utf8 = n != 0;
        i += n;
    }
    // Characters in [from, to), and the byte where the limit'th character of it ends.
    auto characters = [&](size_t from, size_t to, size_t limit, size_t* cut) {
        size_t count = 0;
        size_t i = from;
        while (i < to && count < limit) {
            const size_t n = utf8 ? Utf8Length(bytes + i, to - i) : 1;
            i += n != 0 ? n : 1;
            ++count;
        }
        if (cut != nullptr) *cut = i;
        return count;
    };
    const size_t start = tokenStart < text.size() ? tokenStart : text.size();
    if (tokenEnded) {
        size_t end = text.size();
        while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                           text[end - 1] == '\n'))
            --end;
        return "at end of input (position " + std::to_string(characters(0, end, SIZE_MAX, nullptr) + 1) + ")";
    }
    size_t end = start + tokenLength < text.size() ? start + tokenLength : text.size();
    // A token of one byte that starts a UTF-8 character is shown as that whole character.
    if (utf8 && end == start + 1) end = start + Utf8Length(bytes + start, text.size() - start);
    size_t cut = end;
    characters(start, end, kShownTokenChars, &cut);
    const std::string place =
        "at or near \"" + text.substr(start, cut - start) + (cut < end ? "...\"" : "\"");
    return place + " (position " + std::to_string(characters(0, start, SIZE_MAX, nullptr) + 1) + ")";
}

ZSQLSymbol* ZSQLStatementParser::LookupSymbol(const char* word) {
    if (symbols == nullptr || word == nullptr) return nullptr;
    return symbols->lookup(word);
}

int ZSQLStatementParser::Parse(ZSQLStatement** result) {
    return zsqlparse(result, scanner);
}
