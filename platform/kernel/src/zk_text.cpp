// Names, case folding, words and paragraphs (see zk_text.h).
#include "zk_text.h"

#include <cstring>

#include "zk_errors.h"

namespace zk {

// Only the first three characters count, compared without regard to case, so "utf-8" gives kUTF8
// and "Gbk18030" gives kGBK; "MUL" and every unmatched or shorter name fall through to kLA1.
int32_t CharsetCode(const char* name) {
    if (!name) return kLA1;
    std::string n = Upper(std::string_view(name).substr(0, 3));
    if (n == "LA2") return kLA2;
    if (n == "LA3") return kLA3;
    if (n == "UTF") return kUTF8;
    if (n == "CHI") return kCHI;
    if (n == "GBK") return kGBK;
    if (n == "SJI") return kSJI;
    return kLA1;
}

// This is the inverse of CharsetCode for the codes it yields; any other code, kLA1 included, gives
// "LA1", so name to code to name returns the three-letter prefix in upper case.
const char* CharsetName(int32_t code) {
    switch (code) {
    case kLA2:
        return "LA2";
    case kLA3:
        return "LA3";
    case kUTF8:
        return "UTF";
    case kCHI:
        return "CHI";
    case kGBK:
        return "GBK";
    case kSJI:
        return "SJI";
    default:
        return "LA1";
    }
}

// The prefix is matched against the list, and code is written only when it matches; "MUL" is
// accepted here, but its code comes from CharsetCode, which gives kLA1. A name shorter than three
// characters, such as "LA", matches nothing and returns false.
bool KnownCharset(const std::string& name, int32_t* code) {
    const std::string n = Upper(name.substr(0, 3));
    static const char* const kKnown[] = {"LA1", "MUL", "LA2", "LA3", "UTF", "CHI", "GBK", "SJI"};
    for (const char* known : kKnown) {
        if (n == known) {
            *code = CharsetCode(n.c_str());
            return true;
        }
    }
    return false;
}

// Only kUTF8 is spelled differently from CharsetName.
const char* CharsetRecordName(int32_t code) {
    return code == kUTF8 ? "UTF-8" : CharsetName(code);
}

static bool IsAsciiAlpha(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
static bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// The checks run in order: empty, then length in bytes, then each byte. Bytes 0x80 and above pass
// at any position, so multibyte UTF-8 letters pass byte by byte. Digits, "$", "#" and the
// user-only ".", "-", "@" pass only after the first byte; for example "a.b" passes only with
// userName set, and "1a" always fails.
void CheckName(std::string_view name, size_t maxLength, const char* what, bool userName) {
    if (name.empty()) Throw(ZDB_E_NAME, std::string(what) + " name is empty");
    if (name.size() > maxLength)
        Throw(ZDB_E_NAME_LONG,
              std::string(what) + " name longer than " + std::to_string(maxLength) + " characters");
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool ok = IsAsciiAlpha(c) || c == '_' || c >= 0x80;
        if (i > 0) ok = ok || IsDigit(c) || c == '$' || c == '#';
        if (userName && i > 0) ok = ok || c == '.' || c == '-' || c == '@';
        if (!ok) Throw(ZDB_E_NAME, std::string(what) + " name \"" + std::string(name) + "\" is not allowed");
    }
}

// strnlen never reads past width, and a result equal to width means no terminator lies inside the
// field.
std::string_view FieldText(const char* field, size_t width, const char* what) {
    size_t n = strnlen(field, width);
    if (n == width) Throw(ZDB_E_DEFINITION, std::string(what) + " is not terminated");
    return std::string_view(field, n);
}

// Only ASCII letters change; bytes 0x80 and above are copied as they are, whatever the character
// set.
std::string Upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Folds like Upper, but byte by byte without building copies; strings of different lengths are
// unequal at once.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// An empty needle is found at position 0, so it matches any haystack.
bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
    return Upper(haystack).find(Upper(needle)) != std::string::npos;
}

std::string FoldKey(std::string_view value, int32_t charset) {
    std::string r(value);
    for (size_t i = 0; i < r.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(r[i]);
        if (c >= 'a' && c <= 'z') {
            r[i] = static_cast<char>(c - 'a' + 'A');
        } else if (charset == kLA1 && c >= 0xE0 && c <= 0xFE && c != 0xF7) {
            r[i] = static_cast<char>(c - 0x20);
        } else if (charset == kUTF8 && c == 0xC3 && i + 1 < r.size()) {
            unsigned char d = static_cast<unsigned char>(r[i + 1]);
            if (d >= 0xA0 && d <= 0xBE && d != 0xB7) r[i + 1] = static_cast<char>(d - 0x20);
            ++i;
        }
    }
    return r;
}

std::vector<std::string> Words(std::string_view text, int32_t charset) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        auto isWordByte = [](unsigned char c) { return IsAsciiAlpha(c) || IsDigit(c) || c >= 0x80; };
        while (i < text.size() && !isWordByte(static_cast<unsigned char>(text[i])))
            ++i;
        size_t start = i;
        while (i < text.size() && isWordByte(static_cast<unsigned char>(text[i])))
            ++i;
        // The run is cut to kMaxWord bytes before folding. After the last word, the first inner
        // loop eats any trailing separators and leaves start equal to i, so nothing more is
        // pushed.
        if (i > start) words.push_back(FoldKey(text.substr(start, std::min(i - start, kMaxWord)), charset));
    }
    return words;
}

// Trace "a\n\n\nb": "a" opens a paragraph, the first empty line closes it, the second finds none
// open and adds "", and "b" is closed at the end, giving ["a", "", "b"].
std::vector<std::string> SplitParagraphs(std::string_view text) {
    std::vector<std::string> paragraphs;
    std::string open;
    bool isOpen = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, end - pos);
        // A CRLF line ending gives the same line as a bare LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A final line feed moves pos to the end, so the loop stops without reading an empty line
        // after it.
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (line.empty()) {
            if (isOpen) {
                paragraphs.push_back(std::move(open));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // paragraph is appended to it.
                open.clear();
                isOpen = false;
            } else {
                paragraphs.emplace_back();
            }
        } else {
            if (isOpen) open += '\n';
            open.append(line);
            isOpen = true;
        }
    }
    if (isOpen) paragraphs.push_back(std::move(open));
    return paragraphs;
}

} // namespace zk
