// The keyword list of the SQL dialect and the hashed symbol table the scanner looks words up in.
// See zsqlkeywords.h for how a call uses them.
#include "zsqlkeywords.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "zsqltokens.h"

// Position i of this list pairs with position i of keywordTokens; "char" and "varchar" both map to
// ZSQLTOK_VARCHAR.
const char* const keywordNames[ZSQL_KEYWORD_COUNT] = {
    "and", "or", "not", "like", "between", "is", "like", "null",
    "in", "count", "avg", "min", "max", "sum", "commit", "rollback",
    "work", "select", "from", "where", "as", "distinct", "all", "group",
    "by", "insert", "into", "values", "location", "create", "drop", "table",
    "with", "long", "varchar", "char", "varbinary", "date", "time", "numeric",
    "integer", "grant", "revoke", "privileges", "read", "on", "to", "write",
    "update", "set", "get", "delete", "property", "true", "false", "object",
    "valuelist", "order", "asc", "desc", "default", "references", "cascade", "no",
    "action", "restrict", "primary", "key", "union", "using", "join", "natural",
    "inner", "left", "right", "outer", "cross", "serial", "ignore", "current_timestamp",
    "current_date", "current_time", "if", "exists", "character", "charset", "foreign", "alter",
    "add", "column", "type", "data",
};

// One entry more than the names: the final 0 ends the list.
const int32_t keywordTokens[ZSQL_KEYWORD_COUNT + 1] = {
    ZSQLTOK_AND, ZSQLTOK_OR, ZSQLTOK_NOT, ZSQLTOK_LIKE, ZSQLTOK_BETWEEN, ZSQLTOK_IS,
    ZSQLTOK_LIKE, ZSQLTOK_NULL, ZSQLTOK_IN, ZSQLTOK_COUNT, ZSQLTOK_AVG, ZSQLTOK_MIN,
    ZSQLTOK_MAX, ZSQLTOK_SUM, ZSQLTOK_COMMIT, ZSQLTOK_ROLLBACK, ZSQLTOK_WORK, ZSQLTOK_SELECT,
    ZSQLTOK_FROM, ZSQLTOK_WHERE, ZSQLTOK_AS, ZSQLTOK_DISTINCT, ZSQLTOK_ALL, ZSQLTOK_GROUP,
    ZSQLTOK_BY, ZSQLTOK_INSERT, ZSQLTOK_INTO, ZSQLTOK_VALUES, ZSQLTOK_LOCATION, ZSQLTOK_CREATE,
    ZSQLTOK_DROP, ZSQLTOK_TABLE, ZSQLTOK_WITH, ZSQLTOK_LONG, ZSQLTOK_VARCHAR, ZSQLTOK_VARCHAR,
    ZSQLTOK_VARBINARY, ZSQLTOK_DATE, ZSQLTOK_TIME, ZSQLTOK_NUMERIC, ZSQLTOK_INTEGER, ZSQLTOK_GRANT,
    ZSQLTOK_REVOKE, ZSQLTOK_PRIVILEGES, ZSQLTOK_READ, ZSQLTOK_ON, ZSQLTOK_TO, ZSQLTOK_WRITE,
    ZSQLTOK_UPDATE, ZSQLTOK_SET, ZSQLTOK_GET, ZSQLTOK_DELETE, ZSQLTOK_PROPERTY, ZSQLTOK_TRUE,
    ZSQLTOK_FALSE, ZSQLTOK_OBJECT, ZSQLTOK_VALUELIST, ZSQLTOK_ORDER, ZSQLTOK_ASC, ZSQLTOK_DESC,
    ZSQLTOK_DEFAULT, ZSQLTOK_REFERENCES, ZSQLTOK_CASCADE, ZSQLTOK_NO, ZSQLTOK_ACTION, ZSQLTOK_RESTRICT,
    ZSQLTOK_PRIMARY, ZSQLTOK_KEY, ZSQLTOK_UNION, ZSQLTOK_USING, ZSQLTOK_JOIN, ZSQLTOK_NATURAL,
    ZSQLTOK_INNER, ZSQLTOK_LEFT, ZSQLTOK_RIGHT, ZSQLTOK_OUTER, ZSQLTOK_CROSS, ZSQLTOK_SERIAL,
    ZSQLTOK_IGNORE, ZSQLTOK_CURRENT_TIMESTAMP, ZSQLTOK_CURRENT_DATE, ZSQLTOK_CURRENT_TIME, ZSQLTOK_IF,
    ZSQLTOK_EXISTS, ZSQLTOK_CHARACTER, ZSQLTOK_CHARSET, ZSQLTOK_FOREIGN, ZSQLTOK_ALTER, ZSQLTOK_ADD,
    ZSQLTOK_COLUMN, ZSQLTOK_TYPE, ZSQLTOK_DATA,
    0,
};

namespace {

// Only a to z are raised, so bytes outside ASCII match only themselves even when the table ignores
// case.
inline unsigned char asciiUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

ZSQLSymbol::ZSQLSymbol(const char* name, int32_t token, int32_t level, int32_t hash, bool copy)
    : symbolName(nullptr), tokenCode(token), scopeLevel(level), bucketIndex(hash), ownsName(copy) {
    // A copied name is owned and freed with the symbol, and a null name is copied as an empty
    // string; an uncopied name is the caller's pointer and must outlive the symbol.
    if (copy) {
        const char* source = name ? name : "";
        size_t length = std::strlen(source);
        symbolName = static_cast<char*>(std::malloc(length + 1));
        // A failed allocation throws before the symbol exists, so insert adds nothing to the
        // table.
        if (!symbolName) throw std::bad_alloc();
        std::memcpy(symbolName, source, length + 1);
    } else {
        symbolName = const_cast<char*>(name);
    }
}

ZSQLSymbol::~ZSQLSymbol() {
    if (ownsName && symbolName) std::free(symbolName);
    symbolName = nullptr;
}

ZSQLSymbolTable::ZSQLSymbolTable(InsertHook hook, void* context) : insertHook(hook), hookContext(context) {}

ZSQLSymbolTable::~ZSQLSymbolTable() {
    newest = nullptr;
    for (auto& head : bucket) head = nullptr;
    while (!symbols.empty()) symbols.pop_back(); // newest first
}

// The bucket is the sum of the name's bytes, raised to upper case unless the table is case
// sensitive, kept to its low 8 bits: "and" gives 65 + 78 + 68 = 211, the same bucket as "AND"; a
// null name gives bucket 0.
int ZSQLSymbolTable::hash(const char* name) const {
    unsigned sum = 0;
    if (name) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
            sum += caseSensitive ? *p : asciiUpper(*p);
    }
    return static_cast<int>(sum & 0xFF);
}

// Returns the difference of the first raised bytes that differ, or 0 when both names end together,
// like strcmp but blind to ASCII case.
int ZSQLSymbolTable::compare(const char* a, const char* b) const {
    if (caseSensitive) return std::strcmp(a, b);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    while (*p && asciiUpper(*p) == asciiUpper(*q)) {
        ++p;
        ++q;
    }
    return static_cast<int>(asciiUpper(*p)) - static_cast<int>(asciiUpper(*q));
}

ZSQLSymbol* ZSQLSymbolTable::insert(const char* name, int32_t token) {
    int h = hash(name);
    // Names are copied only when copyNames is exactly 1; the symbol records the scope level that
    // is current at this moment.
    ZSQLSymbol* symbol = &symbols.emplace_back(name, token, scopeLevel, h, copyNames == 1);

    // The new symbol goes to the head of both the list of all symbols and its bucket's list, so a
    // later symbol of the same name is found before an earlier one.
    symbol->setNext(newest);
    if (newest) newest->setPrev(symbol);
    newest = symbol;

    symbol->setNextInBucket(bucket[h]);
    if (bucket[h]) bucket[h]->setPrevInBucket(symbol);
    bucket[h] = symbol;

    // The hook runs after both lists are linked and gets the symbol with its bucket.
    if (insertHook) insertHook(symbol, h);
    return symbol;
}

ZSQLSymbol* ZSQLSymbolTable::lookup(const char* name) const {
    if (!name) return nullptr;
    // Symbols with no name are passed over; with no match in the bucket the result is NULL.
    for (ZSQLSymbol* symbol = bucket[hash(name)]; symbol; symbol = symbol->nextInBucket()) {
        if (symbol->name() && compare(symbol->name(), name) == 0) return symbol;
    }
    return nullptr;
}
