// Writing SQL names and values into CCL search orders so that they can never change an order's structure.
//
// Values: inside a value the kernel takes a backslash as "the next character is literal"; an unescaped
// blank, parenthesis, comma, equals sign, angle bracket or double quote ends the value, "$" and "!" are
// wildcards, and a value that reads FROM, TO or set.column means a range or a set reference. Every value
// the engine writes therefore goes through CclValue: the characters the kernel would read as structure or
// wildcard are escaped, and a value that would read as a keyword or a set reference gets its first
// character escaped. Only the wildcards the engine means itself (a "%" of a comparison, the unescaped "%"
// and "_" of a LIKE pattern) stay unescaped.
//
// Names: qualifiers, table names, correlation names and column names go into orders unescaped, so they
// must consist of the characters the kernel reads as a name; CclNameIsPlain tells. Command words and
// comparison operators come from CclCommandWord and CclOperator.
#pragma once

#include <string>
#include <vector>

#include "CStringBuffer.h"

class CclValue {
public:
    // A character the kernel must read literally; with escape it is written with a backslash even where
    // the kernel would read it literally anyway.
    void AddLiteral(char c, bool escape = false) {
        chars.push_back(c);
        kind.push_back(static_cast<char>(escape ? kEscaped : kPlain));
    }
    // A wildcard the engine means: '$' any run, '!' one character.
    void AddWildcard(char c) {
        chars.push_back(c);
        kind.push_back(static_cast<char>(kWildcard));
    }
    // Room for n characters, taken once.
    void Reserve(size_t n) {
        chars.reserve(n);
        kind.reserve(n);
    }
    // The value of a comparison: every "%" is the wildcard "$", everything else literal.
    static CclValue Comparison(const char* text, int length);
    // A range bound or a literal text: everything literal.
    static CclValue Literal(const char* text, int length);
    // A LIKE pattern: unescaped "%" and "_" are the wildcards "$" and "!"; a backslash makes the next
    // character literal; a backslash at the end is dropped.
    static CclValue LikePattern(const char* text, int length);

    bool Empty() const { return chars.empty(); }
    // Appends the value as the kernel must read it.
    void AppendTo(CStringBuffer& out) const;

private:
    enum Kind : char { kPlain, kEscaped, kWildcard };
    std::string chars;
    // The Kind of each character, kept as the characters are: a short value's in the object itself.
    std::string kind;
};

// True when name is not empty and holds only characters the kernel reads as part of a name (letters,
// digits, "_", "#", "@" and bytes from 0x80).
bool CclNameIsPlain(const char* name);

// The CCL comparison operator of an SQL comparison operator code: 1 "<>", 2 "<", 3 ">", 4 "<=", 5 ">=",
// any other "=".
const char* CclOperator(int op);

class ZSQLFilter;
// Fills word (room for 17 bytes) with the current shell's word for a three-letter command code ("FIN").
void CclCommandWord(ZSQLFilter* filter, char* word, const char* code);
