// zsqltext.h - where the strings and comments of a statement text are, found exactly as the engine's
// scanner finds them. One reader for the ODBC driver and the SQL consoles, so that neither can read the
// engine's quoting differently from the engine. The driver writes parameter values into statement texts as
// literals; it finds the markers outside strings and comments, and after writing the literals reads the
// text again to make sure that each one is exactly one string of the engine (or stands outside every
// string and comment), so that no value can end a string early, start one, or hide the rest of the
// statement in a comment. The consoles find the ';' that ends a statement outside strings and comments.
//
// The engine's rules: a string opens with ', " or ` and is the longest stretch of items closed by the same
// quote, an item being a backslash with any byte but a line feed, (inside ' only) two quotes, or any byte
// but the quote; a quote that nothing closes is a byte of its own. "--" starts a comment: it runs to the
// first line feed, without one to the last carriage return, and without either to the end of the text.
#ifndef ZSQLTEXT_H
#define ZSQLTEXT_H

#include <cstddef>
#include <string_view>
#include <vector>

// A string or a comment: bytes [begin, end) of the text.
struct SqlTextSpan {
    size_t begin = 0;
    size_t end = 0;
    bool comment = false;
};

// One past the closing quote of the string that opens at text[open], or std::string_view::npos when no
// quote closes it.
size_t quotedStringEnd(std::string_view text, size_t open);

// The strings and comments of a text, in text order.
std::vector<SqlTextSpan> sqlTextSpans(std::string_view text);

// The length of the text without its final ';': one ';' that stands outside strings and comments, with
// nothing but blanks and line ends after it and something before it, is dropped with what follows it, as
// the consoles drop the ';' that ends a statement. Any other text keeps its whole length.
size_t lengthWithoutFinalSemicolon(std::string_view text);

// Calls visit(i) for the offset of every byte outside strings and comments, in text order.
template <class Visit> void forEachTopLevelByte(std::string_view text, Visit&& visit) {
    size_t next = 0;
    for (const SqlTextSpan& span : sqlTextSpans(text)) {
        for (size_t i = next; i < span.begin; ++i)
            visit(i);
        next = span.end;
    }
    for (size_t i = next; i < text.size(); ++i)
        visit(i);
}

#endif // ZSQLTEXT_H
