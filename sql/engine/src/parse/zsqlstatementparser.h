// ZSQLStatementParser: the scanner and parser state of one call. It holds the reentrant scanner (whose
// extra data it is), the keyword table the scanner looks words up in, the scanner's and parser's messages
// and the statement's timestamp, which every CURRENT_TIMESTAMP, CURRENT_DATE and CURRENT_TIME of the
// statement shares. The call's filter object owns one; it dies with the call.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CStringBuffer.h"

class ZSQLChar;
class ZSQLScalar;
class ZSQLStatement;
class ZSQLSymbol;
class ZSQLSymbolTable;

// The literal values of a statement text as its scanner alone finds them (ZSQLStatementParser::ScanLiterals):
// the text's shape, which is the text with each integer, decimal, string and exact literal replaced by a
// mark of its token, and those literals in the order they stand, each made into the node the parser makes
// of it. Two texts of one shape differ in those literals' values alone. The session's definitions as the
// caller saw them before the text was parsed go with it (session and stamp of ZdbDefinitionsStamp).
struct ZSQLLiteralScan {
    std::string shape;
    std::vector<ZSQLScalar*> values; // owned
    uint64_t session = 0;
    uint64_t stamp = 0;
    bool stamped = false;

    ZSQLLiteralScan() = default;
    ZSQLLiteralScan(const ZSQLLiteralScan&) = delete;
    ZSQLLiteralScan& operator=(const ZSQLLiteralScan&) = delete;
    ~ZSQLLiteralScan() { Clear(); }
    void Clear();
};

class ZSQLStatementParser {
public:
    ZSQLStatementParser();
    ~ZSQLStatementParser();
    ZSQLStatementParser(const ZSQLStatementParser&) = delete;
    ZSQLStatementParser& operator=(const ZSQLStatementParser&) = delete;

    // Fills the keyword table (by reference, ignoring case) before the statement is scanned.
    void LoadSettings();
    // Creates the scanner over text (copied by the scanner) and renews the statement timestamp.
    // False when the scanner could not be created.
    bool SetupScanner(const char* text);
    // Parses the text SetupScanner was given: 0 accepted (*result is the statement, which the caller owns),
    // 1 rejected, 2 out of parser stack (*result left as it was, the reason in the parse messages).
    int Parse(ZSQLStatement** result);
    // Scans text without parsing it into scan (emptied first): true when every token was read. False for a
    // text the scanner refuses (what it reported is forgotten: the parse that follows reports it again), an
    // integer that stands for the smallest one after a minus, or a text holding the bytes 1 or 2, which
    // the shape uses as its marks. SetupScanner is needed again before Parse.
    bool ScanLiterals(const char* text, ZSQLLiteralScan& scan);
    // Appends a formatted scanner or parser error to the parse messages.
    void AppendParseError(const char* fmt, va_list args);
    // The current date and time of the statement, made once per statement; owned by the parser state
    // (callers copy it).
    ZSQLChar* GetStatementTimestamp() { return statementTimestamp; }
    // The keyword symbol of word, or NULL.
    ZSQLSymbol* LookupSymbol(const char* word);
    // While ScanLiterals scans: a word is then any word to it (none is looked up or copied).
    bool ScansShape() const { return scanningShape; }
    // The scanner and parser messages of the call, in the order they were appended.
    const CStringBuffer& GetParseMessages() const { return parseMessages; }
    // Parentheses nest at most this deep in a statement: far deeper than any condition the kernel can
    // search, and far within the parser's stacks (a level of nested subqueries takes about ten of their
    // 10000 entries), so a deeper text is refused by name rather than by the parser running out of stack.
    static constexpr int kMaxParentheses = 500;
    // Counts a parenthesis token the scanner read ('(' or ')'); false for an opening one past the limit.
    bool CountParenthesis(int token);
    // Remembers the digits of the last token when it was a long integer (NULL: it was another token), so
    // that a syntax error at that token names the integer out of range.
    void NoteLongInteger(const char* digits) {
        if (digits != nullptr)
            lastLongInteger.set(digits, -1);
        else
            lastLongInteger.clear();
    }
    const char* LastLongInteger() const { return lastLongInteger.c_str(); }
    // The scanner hands over the text it scans when it starts (a statement's whole text).
    void NoteText(const char* bytes, size_t length);
    // The scanner counts the bytes of every match (blanks and comments too), so that the last token
    // handed to the parser is known by its place in the text.
    void CountMatch(size_t length) { consumed += length; }
    // Remembers the token just scanned, whose match was the last length bytes counted; ended: the scanner
    // met the end of the text instead.
    void NoteToken(size_t length, bool ended) {
        tokenEnded = ended;
        tokenStart = ended ? consumed : consumed - length;
        tokenLength = ended ? 0 : length;
    }
    // Where a syntax error stands, for its message: "at or near "TOKEN" (position N)" with the last token
    // scanned (cut after kShownTokenChars characters) and the 1-based character position of its first
    // character, or "at end of input (position N)" with the position after the statement's last character.
    // Characters are counted as UTF-8 when the text is valid UTF-8, else one a byte.
    std::string SyntaxErrorPlace() const;
    static constexpr size_t kShownTokenChars = 40;
    // The fault code of a refusal whose kind a client tells apart (zsqlfaultcodes.h: a number out of
    // range, a date that is none); 0 for any other. The first one set counts.
    void SetFaultCode(int code) {
        if (faultCode == 0) faultCode = code;
    }
    int FaultCode() const { return faultCode; }

private:
    // Creates the scanner over text (copied by the scanner), the statement timestamp left as it is: a
    // scan that parses nothing makes no moment of the statement. False when it could not be created.
    bool StartScanner(const char* text);

    const ZSQLSymbolTable* symbols = nullptr; // the keyword table shared by every call
    ZSQLChar* statementTimestamp = nullptr;
    void* scanner = nullptr;
    CStringBuffer parseMessages;
    CStringBuffer lastLongInteger;
    int openParentheses = 0;
    std::string text;       // the statement as the scanner was given it
    size_t consumed = 0;    // bytes of the text the scanner has matched
    size_t tokenStart = 0;  // the last token's first byte
    size_t tokenLength = 0; // and its length
    bool tokenEnded = false;
    bool scanningShape = false; // ScanLiterals is scanning
    int faultCode = 0;
};
