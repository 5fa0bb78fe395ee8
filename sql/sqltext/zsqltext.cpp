// Strings and comments of a statement text as the engine's scanner reads them. A string is found by
// running the scanner's string pattern as a small automaton and keeping its longest match; no other token
// of the dialect holds a quote or two minus signs in a row, so every other byte can be passed one at a
// time.
#include "zsqltext.h"

size_t quotedStringEnd(std::string_view text, size_t open) {
    const char quote = text[open];
    const bool doubling = quote == '\'';
    // The automaton's states after each byte: inside at an item's boundary; after a backslash that may
    // escape the next byte; after a quote that may close the string or (inside ') be the first of two.
    bool inside = true, escaped = false, quoted = false;
    size_t end = std::string_view::npos;
    for (size_t i = open + 1; i < text.size() && (inside || escaped || quoted); ++i) {
        const char c = text[i];
        bool nextInside = false, nextEscaped = false, nextQuoted = false;
        if (inside) {
            if (c == quote) {
                nextQuoted = true;
            } else {
                nextInside = true;
                if (c == '\\') nextEscaped = true;
            }
        }
        if (escaped && c != '\n') nextInside = true;
        if (quoted && doubling && c == quote) nextInside = true;
        inside = nextInside;
        escaped = nextEscaped;
        quoted = nextQuoted;
        if (quoted) end = i + 1;
    }
    return end;
}

std::vector<SqlTextSpan> sqlTextSpans(std::string_view text) {
    std::vector<SqlTextSpan> spans;
    const size_t lastCarriageReturn = text.rfind('\r');
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\'' || c == '"' || c == '`') {
            size_t end = quotedStringEnd(text, i);
            if (end != std::string_view::npos) {
                spans.push_back({i, end, false});
                i = end;
                continue;
            }
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            // A comment ends after its line end; with no line feed after it, after the last carriage
            // return, and with no line end at all, at the end of the text.
            size_t lineFeed = text.find('\n', i + 2);
            size_t end = text.size();
            if (lineFeed != std::string_view::npos)
                end = lineFeed + 1;
            else if (lastCarriageReturn != std::string_view::npos && lastCarriageReturn >= i + 2)
                end = lastCarriageReturn + 1;
            spans.push_back({i, end, true});
            i = end;
            continue;
        }
        ++i;
    }
    return spans;
}

size_t lengthWithoutFinalSemicolon(std::string_view text) {
    const size_t last = text.find_last_not_of(" \t\r\n");
    if (last == std::string_view::npos || text[last] != ';') return text.size();
    // Nothing but the ';' itself: there is no statement to end.
    if (last == 0 || text.find_last_not_of(" \t\r\n", last - 1) == std::string_view::npos) return text.size();
    for (const SqlTextSpan& span : sqlTextSpans(text))
        if (last >= span.begin && last < span.end) return text.size();
    return last;
}
