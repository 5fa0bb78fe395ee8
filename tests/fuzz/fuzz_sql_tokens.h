// fuzz_sql_tokens.h: a statement text as the engine's scanner reads it, for the markers target. The
// scanner's headers declare the kernel's own entry points, which clash with the session layer's the driver
// is built on, so the scanner is reached through this small interface from a file of its own.
#ifndef TESTS_FUZZ_FUZZ_SQL_TOKENS_H
#define TESTS_FUZZ_FUZZ_SQL_TOKENS_H

#include <string>
#include <vector>

// What a token is, as far as the comparison of two texts needs it; a single character stands for itself.
enum class SqlTokenKind { Other, Identifier, String, Number };

struct SqlToken {
    int code; // the scanner's token code (a single character is its own code)
    SqlTokenKind kind;
    std::string text; // of an identifier
};

// The tokens of a text as the engine's scanner reads it (without a filter: keywords read as identifiers).
std::vector<SqlToken> SqlTokens(const std::string& text);

#endif // TESTS_FUZZ_FUZZ_SQL_TOKENS_H
