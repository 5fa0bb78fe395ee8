// The keywords of the token list and the symbol table: lookups by the engine's settings (by reference,
// ignoring case), the case-sensitive default, duplicate names, and who frees which names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zsqlkeywords.h"
#include "zsqltokens.h"

namespace {

// The table as every call loads it.
void loadKeywords(ZSQLSymbolTable& table) {
    table.setCopyNames(0);
    table.setCaseSensitive(false);
    for (int i = 0; keywordTokens[i] != 0; ++i)
        table.insert(keywordNames[i], keywordTokens[i]);
}

// The token list as written, for the tests to check what was built from it.
struct Listed {
    const char* word;
    int32_t token;
};
constexpr Listed kListed[] = {
#define ZSQL_TOKEN(name, code, word) {word, code},
#define ZSQL_KEYWORD(word, name) {word, ZSQLTOK_##name},
#include "zsqltokenlist.h"
#undef ZSQL_TOKEN
#undef ZSQL_KEYWORD
};

TEST(KeywordList, HoldsEveryKeywordOfTheTokenListAndAnEndMark) {
    int n = 0;
    while (keywordTokens[n] != 0)
        ++n;
    EXPECT_EQ(n, ZSQL_KEYWORD_COUNT);
    EXPECT_EQ(n, 91);
    int i = 0;
    for (const Listed& entry : kListed) {
        if (entry.word[0] == '\0') continue;
        ASSERT_LT(i, ZSQL_KEYWORD_COUNT);
        EXPECT_STREQ(keywordNames[i], entry.word);
        EXPECT_EQ(keywordTokens[i], entry.token) << entry.word;
        ++i;
    }
    EXPECT_EQ(i, ZSQL_KEYWORD_COUNT);
    for (int k = 0; k < ZSQL_KEYWORD_COUNT; ++k) {
        EXPECT_GE(keywordTokens[k], ZSQLTOK_FIRST) << keywordNames[k];
        EXPECT_LE(keywordTokens[k], ZSQLTOK_LAST) << keywordNames[k];
        for (const char* p = keywordNames[k]; *p; ++p)
            EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << keywordNames[k];
    }
}

TEST(KeywordTable, LooksUpEveryKeywordIgnoringCase) {
    ZSQLSymbolTable table;
    loadKeywords(table);
    struct Case {
        const char* word;
        int token;
    } cases[] = {
        {"Select", ZSQLTOK_SELECT}, {"SELECT", ZSQLTOK_SELECT},
        {"select", ZSQLTOK_SELECT}, {"varchar", ZSQLTOK_VARCHAR},
        {"CHAR", ZSQLTOK_VARCHAR},  {"Current_Timestamp", ZSQLTOK_CURRENT_TIMESTAMP},
        {"data", ZSQLTOK_DATA},     {"TYPE", ZSQLTOK_TYPE},
        {"like", ZSQLTOK_LIKE},     {"nO", ZSQLTOK_NO},
    };
    for (const Case& c : cases) {
        ZSQLSymbol* symbol = table.lookup(c.word);
        ASSERT_NE(symbol, nullptr) << c.word;
        EXPECT_EQ(symbol->token(), c.token) << c.word;
    }
    // Every entry of the list is found with its own code.
    for (int i = 0; i < ZSQL_KEYWORD_COUNT; ++i) {
        std::string upper(keywordNames[i]);
        for (char& ch : upper)
            ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        ZSQLSymbol* symbol = table.lookup(upper.c_str());
        ASSERT_NE(symbol, nullptr) << upper;
        EXPECT_EQ(symbol->token(), keywordTokens[i]) << upper;
    }
}

TEST(KeywordTable, WordsThatAreNoKeywordsAreNotFound) {
    ZSQLSymbolTable table;
    loadKeywords(table);
    for (const char* word : {"emp", "selec", "selects", "notlike", "nullable", "current", "", "tablename"})
        EXPECT_EQ(table.lookup(word), nullptr) << word;
    EXPECT_EQ(table.lookup(nullptr), nullptr);
}

TEST(KeywordTable, KeywordTextsAreKeptByReference) {
    ZSQLSymbolTable table;
    loadKeywords(table);
    for (int i = 0; i < ZSQL_KEYWORD_COUNT; ++i) {
        ZSQLSymbol* symbol = table.lookup(keywordNames[i]);
        ASSERT_NE(symbol, nullptr) << keywordNames[i];
        EXPECT_EQ(symbol->name(), keywordNames[i]);
    }
    // "char" is a second word for the code of "varchar".
    EXPECT_EQ(table.lookup("CHAR")->token(), table.lookup("VARCHAR")->token());
}

TEST(SymbolTable, DefaultTableIsCaseSensitiveAndCopiesNames) {
    ZSQLSymbolTable table;
    char name[] = "select";
    ZSQLSymbol* symbol = table.insert(name, ZSQLTOK_SELECT);
    EXPECT_NE(symbol->name(), name); // its own copy
    std::strcpy(name, "xxxxxx");
    EXPECT_EQ(table.lookup("select"), symbol);
    EXPECT_EQ(table.lookup("SELECT"), nullptr);
    EXPECT_EQ(symbol->hash(), table.hash("select"));
}

TEST(SymbolTable, HashIsTheLowByteOfTheByteSum) {
    ZSQLSymbolTable table;
    EXPECT_EQ(table.hash("a"), 'a');
    EXPECT_EQ(table.hash("ab"), ('a' + 'b') & 255);
    EXPECT_EQ(table.hash(""), 0);
    table.setCaseSensitive(false);
    EXPECT_EQ(table.hash("ab"), ('A' + 'B') & 255);
    EXPECT_EQ(table.hash("Ab"), table.hash("aB"));
}

TEST(SymbolTable, LaterInsertionShadowsEarlierAndBothAreFreed) {
    ZSQLSymbolTable table;
    ZSQLSymbol* first = table.insert("name", 1);
    ZSQLSymbol* second = table.insert("name", 2);
    EXPECT_EQ(table.lookup("name"), second);
    EXPECT_EQ(second->next(), first);
    EXPECT_EQ(first->prev(), second);
    EXPECT_EQ(table.newestSymbol(), second);
    // A null name is copied as the empty text.
    ZSQLSymbol* empty = table.insert(nullptr, 3);
    EXPECT_STREQ(empty->name(), "");
    EXPECT_EQ(table.lookup(""), empty);
    // Destruction of the table frees all three symbols and the two copied names (LeakSanitizer checks).
}

TEST(SymbolTable, SameBucketChainsNewestFirst) {
    ZSQLSymbolTable table;
    // "ab" and "ba" share a bucket.
    ZSQLSymbol* ab = table.insert("ab", 1);
    ZSQLSymbol* ba = table.insert("ba", 2);
    ASSERT_EQ(ab->hash(), ba->hash());
    EXPECT_EQ(ba->nextInBucket(), ab);
    EXPECT_EQ(ab->prevInBucket(), ba);
    EXPECT_EQ(table.lookup("ab"), ab);
    EXPECT_EQ(table.lookup("ba"), ba);
}

TEST(SymbolTable, InsertHookSeesEverySymbolWithItsBucket) {
    static int calls = 0;
    static int lastHash = -1;
    calls = 0;
    int context = 7;
    ZSQLSymbolTable table([](ZSQLSymbol*, int hash) { ++calls, lastHash = hash; }, &context);
    table.insert("abc", 1);
    table.insert("x", 2);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lastHash, 'x');
    EXPECT_EQ(table.context(), &context);
}

} // namespace
