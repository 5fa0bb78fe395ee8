// zreplyreader.h - the one reader of the engine's reply documents, shared by the two SQL consoles and the
// ODBC driver. A reply is the XML the engine writes for a call (Success, Fault, property, or a result set of
// ResultSetMetaData, ColumnMetaData, Row, Column and P elements, or the Object of GET OBJECT); each side
// builds its own model from the elements and character data handed to its ReplyHandler, in document order, as
// expat reports them. What both sides read alike lives here: the element names, attribute lookup, the rule
// that tells a value's text from the document's layout, expat's set-up and its failures, and a fast reader of
// the plain form the engine writes. This library knows nothing of either side's model.
#ifndef ZREPLYREADER_H
#define ZREPLYREADER_H

#include <cstddef>
#include <string_view>

namespace zreply {

// The elements of a reply document that a reader acts on.
enum class Element {
    Other,
    Fault,
    Success,
    Property,
    ResultSetMetaData,
    ColumnMetaData,
    Row,
    Column,
    P,
    Object
};

// Whether name is the text lit. The names of a reply are short and most differ from the one sought at their
// first byte, so they are compared here byte by byte rather than by a call; the comparison ends at the first
// byte that differs, and so never reads past the end of name.
template <size_t N> inline bool isName(const char* name, const char (&lit)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (name[i] != lit[i]) return false;
    return true;
}

// The element a name stands for (names compare case-sensitively).
Element elementOf(const char* name);

// The value of the attribute called name among atts (name/value pairs ending in a null), or null.
const char* attribute(const char* const* atts, const char* name);

// Receives one document. Character data may come in several pieces between two tags; nothing may unwind
// out of a handler but std::bad_alloc, which stops the reading and leaves the reader.
class ReplyHandler {
public:
    virtual void startElement(const char* name, const char** atts) = 0;
    virtual void endElement(const char* name) = 0;
    virtual void characters(const char* text, size_t length) = 0;

protected:
    ~ReplyHandler() = default;
};

// Blanks, tabs, carriage returns and line feeds: what XML counts as white space.
inline bool isXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline bool allBlank(std::string_view s) {
    for (char c : s)
        if (!isXmlBlank(c)) return false;
    return true;
}

// Hands append the text of run, the character data between two tags taken as a whole (never by the pieces
// a parser happens to report, so that a blank between two character references, "&lt; &gt;", stays where
// it is). whole: the run is a value's text and goes on as it is, line ends and blanks
// included. Otherwise white space is the document's layout: a run of white space alone is dropped, and so
// are the line breaks and the blank-only lines of a text; each remaining line goes on as one piece. Which
// run is which, ValueText tells.
template <class Append> void appendText(std::string_view run, bool whole, Append&& append) {
    if (whole) {
        if (!run.empty()) append(run);
        return;
    }
    if (allBlank(run)) return;
    size_t start = 0;
    while (start <= run.size()) {
        size_t end = run.find('\n', start);
        if (end == std::string_view::npos) end = run.size();
        std::string_view line = run.substr(start, end - start);
        if (!allBlank(line)) append(line);
        start = end + 1;
    }
}

// Which character data of a reply is a value's text, judged at each tag for the run of character data
// that ends there. The engine writes no layout inside a Column element: a value stands in P paragraphs (a
// kernel value, a paragraph per item) or, for a constant, a scalar subselect's value, an aggregate or a
// catalog text, as all the Column holds. So a run is a value's text when it lies in a paragraph, or when
// it is a Column's whole content (from its start tag to its end tag, with no element between) and the
// value is not base64; everywhere else white space is the document's layout (appendText).
class ValueText {
public:
    // At the start tag of element with its attributes: whether the run before it is a value's text.
    bool start(Element element, const char* const* atts) {
        const bool whole = paragraphs > 0;
        bareColumn = element == Element::Column && attribute(atts, "encoding") == nullptr;
        if (element == Element::P) ++paragraphs;
        return whole;
    }
    // At the end tag of element: whether the run before it is a value's text.
    bool end(Element element) {
        const bool whole = paragraphs > 0 || (bareColumn && element == Element::Column);
        bareColumn = false;
        if (element == Element::P && paragraphs > 0) --paragraphs;
        return whole;
    }

private:
    int paragraphs = 0;      // open P elements
    bool bareColumn = false; // the last tag started a Column whose value is not base64
};

// Reads a document of the plain form the engine writes (an XML declaration of its own, elements with
// attributes, character data with the five named and numeric character references, UTF-8) without expat,
// handing handler the same elements, attributes (normalized as XML does) and character data (line ends as
// XML reads them) that expat would. False: the document is not of that form (a comment, CDATA, a document
// type, another encoding, bytes that are not UTF-8, a character XML does not allow, another entity, a
// malformed tag); handler may then have seen a part of it, and only expat can say what the document is.
// Every name, value and piece of character data handed on stays valid and unchanged until readPlain
// returns, so a handler may keep a view of them for the rest of the reading (expat's last only for the call).
bool readPlain(const char* data, size_t length, ReplyHandler& handler);
// The same reading of a reply the caller does not need again: it is read in place, its bytes written over
// (names and values ended by NULs, references decoded where they stand), and what is handed on points into
// it. data[length] must be a NUL (as a std::string's is). After a false the bytes are no longer the reply.
bool readPlainInPlace(char* data, size_t length, ReplyHandler& handler);

// What expat made of a document.
struct ExpatOutcome {
    bool parsed = true;         // well-formed, read to its end
    int code = 0;               // expat's error code when not parsed
    const char* text = nullptr; // expat's text for that code (null when it has none)
};

// Reads a document with expat (default encoding handling, the whole document as final, fed in pieces when
// it is longer than one call takes). Throws std::bad_alloc when a handler did, or when no parser can be
// made; every other failure is the outcome's.
ExpatOutcome readExpat(const char* data, size_t length, ReplyHandler& handler);

} // namespace zreply

#endif // ZREPLYREADER_H
