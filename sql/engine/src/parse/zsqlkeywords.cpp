// The keywords of the token list and the hashed symbol table the scanner looks words up in.
// See zsqlkeywords.h for how a call uses them.
#include "zsqlkeywords.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "zsqltokens.h"

namespace {

// The token list, one entry per token and per further keyword; word "" for a token that is no keyword.
struct ListEntry {
    const char* word;
    int32_t token;
};
constexpr ListEntry kTokenList[] = {
#define ZSQL_TOKEN(name, code, word) {word, code},
#define ZSQL_KEYWORD(word, name) {word, ZSQLTOK_##name},
#include "zsqltokenlist.h"
#undef ZSQL_TOKEN
#undef ZSQL_KEYWORD
};

// One field of every keyword of the list, in list order, and `ends` more elements left at their zero value.
template <class T, int ends, class Field>
constexpr std::array<T, ZSQL_KEYWORD_COUNT + ends> Keywords(Field field) {
    // The array is value-initialised, so the `ends` trailing elements stay zero. keywordTokens
    // relies on this for its end mark 0.
    std::array<T, ZSQL_KEYWORD_COUNT + ends> out{};
    size_t n = 0;
    // Only entries with a non-empty word are kept, in list order. n cannot pass
    // ZSQL_KEYWORD_COUNT, because that count adds one for exactly these entries: a literal word of
    // size above 1 is non-empty.
    for (const ListEntry& entry : kTokenList)
        if (entry.word[0] != '\0') out[n++] = field(entry);
    return out;
}

} // namespace

constinit const std::array<const char*, ZSQL_KEYWORD_COUNT> keywordNames =
    Keywords<const char*, 0>([](const ListEntry& entry) { return entry.word; });
constinit const std::array<int32_t, ZSQL_KEYWORD_COUNT + 1> keywordTokens =
    Keywords<int32_t, 1>([](const ListEntry& entry) { return entry.token; });

namespace {

// Folds only a–z. Every other byte, including bytes of 128 and above, is returned unchanged.
inline unsigned char asciiUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

} // namespace

ZSQLSymbol::ZSQLSymbol(const char* name, int32_t token, int32_t level, int32_t hash, bool copy)
    : symbolName(nullptr), tokenCode(token), scopeLevel(level), bucketIndex(hash), ownsName(copy) {
    if (copy) {
        const char* source = name ? name : "";
        size_t length = std::strlen(source);
        symbolName = static_cast<char*>(std::malloc(length + 1));
        // A failed allocation throws before the symbol exists, so insert adds nothing.
        if (!symbolName) throw std::bad_alloc();
        std::memcpy(symbolName, source, length + 1);
    } else {
        symbolName = const_cast<char*>(name);
    }
}

ZSQLSymbol::~ZSQLSymbol() {
    // Only a name the symbol copied is freed; a borrowed pointer stays with the caller.
    if (ownsName && symbolName) std::free(symbolName);
    symbolName = nullptr;
}

ZSQLSymbolTable::ZSQLSymbolTable(InsertHook hook, void* context) : insertHook(hook), hookContext(context) {}

ZSQLSymbolTable::~ZSQLSymbolTable() {
    newest = nullptr;
    for (auto& head : bucket)
        head = nullptr;
    // Each pop_back removes the newest remaining element, so symbols are destroyed in reverse
    // insertion order, and each one frees its own name if it owns it.
    while (!symbols.empty())
        symbols.pop_back(); // newest first
}

int ZSQLSymbolTable::hash(const char* name) const {
    unsigned sum = 0;
    if (name) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
            sum += caseSensitive ? *p : asciiUpper(*p);
    }
    // For example, SELECT under case folding sums 83+69+76+69+67+84 = 448, and 448 & 0xFF gives
    // bucket 192. The spelling select lands in the same bucket.
    return static_cast<int>(sum & 0xFF);
}

int ZSQLSymbolTable::compare(const char* a, const char* b) const {
    if (caseSensitive) return std::strcmp(a, b);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    // The loop stops at the end of a or at the first byte pair that differs after folding; when b
    // ends first, its NUL differs from a's byte. For example, ab against AB gives 0, and a against
    // ab gives 0 - 'B', which is negative.
    while (*p && asciiUpper(*p) == asciiUpper(*q)) {
        ++p;
        ++q;
    }
    return static_cast<int>(asciiUpper(*p)) - static_cast<int>(asciiUpper(*q));
}

ZSQLSymbol* ZSQLSymbolTable::insert(const char* name, int32_t token) {
    int h = hash(name);
    // deque::emplace_back never moves elements already stored, so the list and bucket pointers of
    // earlier symbols stay valid. Any copyNames value other than 1 makes the symbol borrow name.
    ZSQLSymbol* symbol = &symbols.emplace_back(name, token, scopeLevel, h, copyNames == 1);

    symbol->setNext(newest);
    if (newest) newest->setPrev(symbol);
    newest = symbol;

    // Pushing at the bucket head makes lookup meet the newest of equal names first.
    symbol->setNextInBucket(bucket[h]);
    if (bucket[h]) bucket[h]->setPrevInBucket(symbol);
    bucket[h] = symbol;

    // The hook runs after both links are made, so the symbol can already be found.
    if (insertHook) insertHook(symbol, h);
    return symbol;
}

ZSQLSymbol* ZSQLSymbolTable::lookup(const char* name) const {
    if (!name) return nullptr;
    for (ZSQLSymbol* symbol = bucket[hash(name)]; symbol; symbol = symbol->nextInBucket()) {
        // Symbols holding a borrowed NULL name are skipped.
        if (symbol->name() && compare(symbol->name(), name) == 0) return symbol;
    }
    return nullptr;
}
