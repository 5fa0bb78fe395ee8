// Connection strings and attribute values: reading pairs, braced values, and writing values back.
#include "odbc_connstr.h"

#include <cstring>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The braced value that opens at text[open] ('{'): its characters into value, and the offset one past
// its closing brace; npos when no brace closes it.
size_t bracedValue(std::string_view text, size_t open, std::string& value) {
    value.clear();
    // Room for all of it at once: a value (a password) is never left behind in a buffer it outgrew.
    value.reserve(text.size() - open);
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] != '}') {
            value.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '}') {
            value.push_back('}');
            ++i;
        } else {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

std::string braced(std::string_view value) {
    std::string out = "{";
    for (char c : value) {
        out.push_back(c);
        if (c == '}') out.push_back('}');
    }
    out.push_back('}');
    return out;
}

// Reads one pair that starts at pos and whose plain value may run to end (the next ';' for a connection
// string, the entry's end for an attribute list). next receives where the following pair starts.
std::string readPair(std::string_view text, size_t pos, bool toSemicolon, size_t& next,
                     const std::function<void(ConnectionPair&)>& take) {
    const size_t limit = toSemicolon ? text.find(';', pos) : std::string_view::npos;
    const size_t eq = text.find('=', pos);
    if (eq == std::string_view::npos || (limit != std::string_view::npos && limit < eq)) {
        // A piece without a value changes nothing.
        next = limit == std::string_view::npos ? text.size() : limit + 1;
        return {};
    }
    ConnectionPair pair;
    // The value may be a password: it is wiped before its memory goes back.
    struct Wipe {
        std::string& value;
        ~Wipe() {
            if (!value.empty()) explicit_bzero(value.data(), value.size());
        }
    } wipe{pair.value};
    pair.keyword = trimmed(text.substr(pos, eq - pos));
    size_t open = eq + 1;
    while (open < text.size() && isBlank(text[open]))
        ++open;
    if (open < text.size() && text[open] == '{') {
        const size_t close = bracedValue(text, open, pair.value);
        if (close == std::string_view::npos)
            return "the value of " + std::string(pair.keyword) + " has no closing brace";
        size_t after = close;
        while (after < text.size() && isBlank(text[after]))
            ++after;
        if (after < text.size() && !(toSemicolon && text[after] == ';'))
            return "the value of " + std::string(pair.keyword) + " goes on after its closing brace";
        pair.valueBegin = open;
        pair.valueEnd = close;
        next = after < text.size() ? after + 1 : text.size();
    } else {
        const size_t end = text.find(toSemicolon ? ';' : '\0', eq + 1);
        pair.valueBegin = eq + 1;
        pair.valueEnd = end == std::string_view::npos ? text.size() : end;
        pair.value.assign(text.substr(pair.valueBegin, pair.valueEnd - pair.valueBegin));
        next = end == std::string_view::npos ? text.size() : end + 1;
    }
    pair.next = next;
    take(pair);
    return {};
}

} // namespace

std::string readConnectionString(std::string_view text, const std::function<void(ConnectionPair&)>& take) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = pos;
        std::string fault = readPair(text, pos, true, next, take);
        if (!fault.empty()) return fault;
        pos = next;
    }
    return {};
}

std::string readAttributePair(std::string_view entry, const std::function<void(ConnectionPair&)>& take) {
    size_t next = 0;
    return readPair(entry, 0, false, next, take);
}

std::string connectionValue(std::string_view value) {
    const bool plain = value.find_first_of(";{}") == std::string_view::npos &&
                       (value.empty() || (!isBlank(value.front()) && !isBlank(value.back())));
    return plain ? std::string(value) : braced(value);
}

std::string profileValueToStore(std::string_view value) {
    const bool plain =
        value.empty() || (!isBlank(value.front()) && !isBlank(value.back()) && value[0] != '{');
    return plain ? std::string(value) : braced(value);
}

std::string profileValueRead(std::string_view stored) {
    if (stored.empty() || stored[0] != '{') return std::string(stored);
    std::string value;
    if (bracedValue(stored, 0, value) != stored.size()) return std::string(stored);
    return value;
}
