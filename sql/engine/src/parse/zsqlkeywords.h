// The keyword symbol table of the SQL dialect.
//
// One ZSQLSymbolTable, filled once per process from the keywords of the token list (zsqltokenlist.h; by
// reference, ignoring case) and only read afterwards, serves every execsql call:
// ZSQLStatementParser::LoadSettings points the call at it before the statement is scanned, and the scanner
// asks it, through ZSQLStatementParser::LookupSymbol, whether a word is reserved and which token code it
// stands for. The table is a 256-bucket hash with two doubly linked chains per symbol: the insertion list
// (newest first), which the destructor walks, and the bucket chain (newest first), which lookups walk, so a
// name inserted twice is found in its later insertion.
//
// Only ASCII words reach the table (keywords and scanner identifiers), so case folding is plain ASCII
// folding and gives the same answer under every character set of the session.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

// Number of keywords of the token list: one per token with a word, one per further keyword.
constexpr int ZSQL_KEYWORD_COUNT = 0
#define ZSQL_TOKEN(name, code, word) +(sizeof(word) > 1 ? 1 : 0)
#define ZSQL_KEYWORD(word, name) +1
#include "zsqltokenlist.h"
#undef ZSQL_TOKEN
#undef ZSQL_KEYWORD
    ;

// The keywords, lower case, in list order. keywordTokens has one more element, 0, which ends the list.
extern const std::array<const char*, ZSQL_KEYWORD_COUNT> keywordNames;
// The token code of each entry of keywordNames (zsqltokens.h), followed by the end mark 0.
extern const std::array<int32_t, ZSQL_KEYWORD_COUNT + 1> keywordTokens;

class ZSQLSymbol {
public:
    // copy: the symbol keeps its own heap copy of name (NULL is copied as ""); otherwise it keeps the
    // caller's pointer, which must outlive the symbol.
    ZSQLSymbol(const char* name, int32_t token, int32_t level, int32_t hash, bool copy);
    virtual ~ZSQLSymbol();

    ZSQLSymbol(const ZSQLSymbol&) = delete;
    ZSQLSymbol& operator=(const ZSQLSymbol&) = delete;

    const char* name() const { return symbolName; }
    int32_t token() const { return tokenCode; }
    int32_t level() const { return scopeLevel; }
    int32_t hash() const { return bucketIndex; }
    ZSQLSymbol* next() const { return nextSymbol; }
    ZSQLSymbol* prev() const { return prevSymbol; }
    ZSQLSymbol* nextInBucket() const { return nextBucketSymbol; }
    ZSQLSymbol* prevInBucket() const { return prevBucketSymbol; }

    void setNext(ZSQLSymbol* symbol) { nextSymbol = symbol; }
    void setPrev(ZSQLSymbol* symbol) { prevSymbol = symbol; }
    void setNextInBucket(ZSQLSymbol* symbol) { nextBucketSymbol = symbol; }
    void setPrevInBucket(ZSQLSymbol* symbol) { prevBucketSymbol = symbol; }

private:
    char* symbolName;
    int32_t tokenCode;
    int32_t scopeLevel;
    int32_t bucketIndex;
    bool ownsName;
    ZSQLSymbol* nextSymbol = nullptr;       // next older symbol of the insertion list
    ZSQLSymbol* prevSymbol = nullptr;       // next newer symbol of the insertion list
    ZSQLSymbol* nextBucketSymbol = nullptr; // next older symbol of the same bucket
    ZSQLSymbol* prevBucketSymbol = nullptr; // next newer symbol of the same bucket
};

class ZSQLSymbolTable {
public:
    static constexpr int kBuckets = 256;

    // Called after each insertion with the new symbol and its bucket.
    using InsertHook = void (*)(ZSQLSymbol* symbol, int hash);

    // An empty table: case-sensitive, copying names, scope level 0. The context pointer is kept for the
    // caller and never read.
    explicit ZSQLSymbolTable(InsertHook hook = nullptr, void* context = nullptr);
    // Deletes every symbol (newest first).
    virtual ~ZSQLSymbolTable();

    ZSQLSymbolTable(const ZSQLSymbolTable&) = delete;
    ZSQLSymbolTable& operator=(const ZSQLSymbolTable&) = delete;

    // Both switches act on later inserts and lookups only.
    void setCaseSensitive(bool on) { caseSensitive = on; }
    // 1: insert copies the name; any other value: the symbol keeps the caller's pointer.
    void setCopyNames(int mode) { copyNames = mode; }

    // Bucket of name, 0..255: the sum of its bytes (upper-cased when the table ignores case), low 8 bits.
    int hash(const char* name) const;
    // 0 when a and b are equal under the table's case rule.
    int compare(const char* a, const char* b) const;
    // Adds a symbol at the head of its bucket and of the insertion list; no duplicate test is made.
    ZSQLSymbol* insert(const char* name, int32_t token);
    // The most recently inserted symbol named name, or NULL.
    ZSQLSymbol* lookup(const char* name) const;

    ZSQLSymbol* newestSymbol() const { return newest; }
    void* context() const { return hookContext; }

private:
    // The symbols themselves, in insertion order: a table lives for one call and never drops a symbol,
    // so they are kept together instead of one heap block each.
    std::deque<ZSQLSymbol> symbols;
    ZSQLSymbol* newest = nullptr;
    ZSQLSymbol* bucket[kBuckets] = {};
    int32_t scopeLevel = 0;
    bool caseSensitive = true;
    int32_t copyNames = 1;
    InsertHook insertHook;
    void* hookContext;
};
