// Test harness of the scanner and parser: runs one statement text through a scanner whose extra data is a
// real filter (so keywords, parse messages and the statement timestamp are the filter's), and renders
// the resulting statement tree as one line of text that tables of cases can compare.
#pragma once

#include <string>
#include <vector>

#include "zdbsrtl64.h"
#include "zsqlfilter.h"
#include "zsqlnodes.h"
#include "zsqlparser.h"

struct ParseOutcome {
    int code = -1;              // zsqlparse's result: 0 accepted, 1 rejected, 2 out of parser stack
    std::string messages;       // the filter's parse messages
    std::string tree;           // the statement rendered by DumpStatement ("" when rejected)
    bool resultWritten = false; // the result pointer was written
};

// A filter for one call, with its keyword table loaded and a statement timestamp made.
class FilterForTest {
public:
    FilterForTest();
    ~FilterForTest();
    ZSQLFilter* get() { return filter; }

private:
    FilterData record{};
    ZSQLFilter* filter = nullptr;
};

// Parses text (n bytes when n >= 0, else up to its NUL) with a fresh filter and, with dump, renders the
// statement (the renderer recurses, so very deep trees are parsed without it).
ParseOutcome ParseText(const char* text, int n = -1, bool dump = true);

// One token as the scanner returns it.
struct ScannedToken {
    int code;
    std::string text; // the text of STRINGLIT, QUOTEDNAME, EXACTLIT, IDENT, TIMELIT and LONGINTNUM, the
                      // decimal value of INTNUM and FLOATNUM
};

// Scans text to its end; withKeywords false scans without a filter (no word is a keyword).
std::vector<ScannedToken> ScanText(const char* text, bool withKeywords = true);

// Renders a statement, condition or scalar as text (see parser_harness.cpp for the notation).
std::string DumpStatement(const ZSQLStatement* statement);
std::string DumpCondition(const ZSQLCondition* condition);
std::string DumpScalar(const ZSQLScalar* scalar);
