// The reply reader shared by the consoles and the driver (zreplyreader.h): element names, attributes, the
// plain reader of the engine's own replies, and expat.
#include "zreplyreader.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <expat.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

static_assert(std::is_same_v<XML_Char, char>, "the reply reader hands expat's names and texts on as char");

namespace zreply {

Element elementOf(const char* name) {
    switch (name[0]) {
    case 'C':
        if (isName(name, "Column")) return Element::Column;
        if (isName(name, "ColumnMetaData")) return Element::ColumnMetaData;
        break;
    case 'F':
        if (isName(name, "Fault")) return Element::Fault;
        break;
    case 'O':
        if (isName(name, "Object")) return Element::Object;
        break;
    case 'P':
        if (name[1] == '\0') return Element::P;
        break;
    case 'R':
        if (isName(name, "Row")) return Element::Row;
        if (isName(name, "ResultSetMetaData")) return Element::ResultSetMetaData;
        break;
    case 'S':
        if (isName(name, "Success")) return Element::Success;
        break;
    case 'p':
        if (isName(name, "property")) return Element::Property;
        break;
    default:
        break;
    }
    return Element::Other;
}

const char* attribute(const char* const* atts, const char* name) {
    for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2) {
        const char* a = atts[i];
        const char* b = name;
        while (*a == *b && *a != '\0')
            ++a, ++b;
        if (*a == *b) return atts[i + 1];
    }
    return nullptr;
}

namespace {

// ---- The engine's replies without expat ---------------------------------------------------------------
//
// The engine writes its replies in a plain form: an XML declaration, elements with attributes, character
// data with the five named references and numeric character references, nothing else. Such a reply is
// read here by a small reader that hands the same start tags, attributes, end tags and character data to
// the handler that expat would (line ends and attribute values normalized as XML does), so the result is
// the same. Anything the reader does not know for certain (a comment, a CDATA section, a document type,
// another encoding, a byte sequence that is not UTF-8, a character XML does not allow, a reference to
// another entity, a malformed tag) ends the reading with false: the caller leaves the whole reply to
// expat, which reads it or reports its fault as always.
// Bytes that stand for themselves in character data (plain ASCII but '<', '&' and ']') and in an
// attribute value (plain ASCII but '<', '&', '"' and '\''); the ASCII bytes that begin a name and that go on
// with one.
struct PlainBytes {
    bool text[256] = {};
    bool value[256] = {};
    bool nameStart[256] = {};
    bool name[256] = {};
    constexpr PlainBytes() {
        for (int c = 0x20; c < 0x80; ++c) {
            text[c] = c != '<' && c != '&' && c != ']';
            value[c] = c != '<' && c != '&' && c != '"' && c != '\'';
            nameStart[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
            name[c] = nameStart[c] || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }
    }
};
constexpr PlainBytes kPlain{};

class PlainReply {
public:
    // Reads the reply in place: names, attribute values and references are ended or decoded where they
    // stand, which only ever shortens them, so every pointer handed on points into data. data[length] is a
    // NUL, which ends every scan of names, blanks and plain bytes without a test for the end at each byte
    // (a NUL within the reply stops them as well, and is then refused as a character XML does not allow).
    PlainReply(char* data, size_t length, ReplyHandler& handler)
        : p_(data), end_(data + length), handler_(handler) {
        // Room for the engine's deepest nesting and its longest tags, so that the lists are not grown
        // step by step in every reply.
        open_.reserve(kRoomElements);
        atts_.reserve(2 * kRoomAttributes + 1);
    }

    // Reads the whole reply, handing it to the handlers as it goes. False: not a reply of the plain form
    // (the handlers may have seen a part of it).
    bool Read() {
        if (!Declaration()) return false;
        SkipBlanks();
        if (p_ == end_ || *p_ != '<') return false;
        if (!Element()) return false;
        SkipBlanks();
        return p_ == end_;
    }

private:
    static constexpr size_t kRoomElements = 8;
    static constexpr size_t kRoomAttributes = 16;

    char* p_;
    char* end_;
    ReplyHandler& handler_;
    std::vector<std::string_view> open_; // names of the open elements, each ended by a NUL in the reply
    std::vector<const char*> atts_;      // the tag's attribute names and values, each ended by a NUL

    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool IsNameStart(char c) { return kPlain.nameStart[static_cast<unsigned char>(c)]; }
    static bool IsNameChar(char c) { return kPlain.name[static_cast<unsigned char>(c)]; }
    // Whether the byte after p_ is c.
    bool NextIs(char c) const { return end_ - p_ >= 2 && p_[1] == c; }

    bool Starts(std::string_view s) const {
        return static_cast<size_t>(end_ - p_) >= s.size() && memcmp(p_, s.data(), s.size()) == 0;
    }

    // The scanning loops work on a local copy of the position, which the compiler keeps in a register
    // (a store through the member could alias the bytes read).
    void SkipBlanks() {
        char* p = p_;
        while (IsBlank(*p))
            ++p;
        p_ = p;
    }

    // The declarations the engine writes, or none.
    bool Declaration() {
        static constexpr std::string_view kForms[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>",
                                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"};
        if (!Starts("<?")) return true;
        for (std::string_view form : kForms)
            if (Starts(form)) {
                p_ += form.size();
                return true;
            }
        return false;
    }

    std::string_view Name() {
        char* start = p_;
        if (!IsNameStart(*start)) return {};
        char* p = start + 1;
        while (IsNameChar(*p))
            ++p;
        p_ = p;
        return std::string_view(start, static_cast<size_t>(p - start));
    }

    static bool IsXmlChar(uint32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
               (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    }

    // The length of the UTF-8 sequence at at (a byte above 0x7F) of a character XML allows, or 0.
    size_t Utf8Length(const char* at) const {
        const auto* u = reinterpret_cast<const unsigned char*>(at);
        const size_t left = static_cast<size_t>(end_ - at);
        auto cont = [&](size_t i) { return i < left && (u[i] & 0xC0) == 0x80; };
        if (u[0] >= 0xC2 && u[0] <= 0xDF) return cont(1) ? 2 : 0;
        if (u[0] >= 0xE0 && u[0] <= 0xEF) {
            if (!cont(1) || !cont(2)) return 0;
            if (u[0] == 0xE0 && u[1] < 0xA0) return 0;                  // overlong
            if (u[0] == 0xED && u[1] >= 0xA0) return 0;                 // a surrogate
            if (u[0] == 0xEF && u[1] == 0xBF && u[2] >= 0xBE) return 0; // U+FFFE, U+FFFF
            return 3;
        }
        if (u[0] >= 0xF0 && u[0] <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3)) return 0;
            if (u[0] == 0xF0 && u[1] < 0x90) return 0;  // overlong
            if (u[0] == 0xF4 && u[1] >= 0x90) return 0; // past U+10FFFF
            return 4;
        }
        return 0;
    }

    // A reference at p_ ('&'): its character as UTF-8 into out, and its length; 0 for any other entity.
    // The character is never longer than the reference ("&#128;" is the shortest of a two-byte one), so
    // it may be written over the reference.
    size_t Reference(char (&out)[4]) {
        static constexpr struct {
            std::string_view name;
            char c;
        } kNamed[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& n : kNamed)
            if (NextIs(n.name[1]) && Starts(n.name)) {
                p_ += n.name.size();
                out[0] = n.c;
                return 1;
            }
        if (!Starts("&#")) return 0;
        p_ += 2;
        const bool hex = p_ != end_ && *p_ == 'x';
        if (hex) ++p_;
        uint32_t c = 0;
        size_t digits = 0;
        for (; p_ != end_ && *p_ != ';'; ++p_, ++digits) {
            int d = *p_ >= '0' && *p_ <= '9'          ? *p_ - '0'
                    : hex && *p_ >= 'a' && *p_ <= 'f' ? *p_ - 'a' + 10
                    : hex && *p_ >= 'A' && *p_ <= 'F' ? *p_ - 'A' + 10
                                                      : -1;
            if (d < 0 || digits >= 8) return 0;
            c = c * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        }
        if (p_ == end_ || digits == 0 || !IsXmlChar(c)) return 0;
        ++p_;
        if (c < 0x80) {
            out[0] = static_cast<char>(c);
            return 1;
        }
        if (c < 0x800) {
            out[0] = static_cast<char>(0xC0 | (c >> 6));
            out[1] = static_cast<char>(0x80 | (c & 0x3F));
            return 2;
        }
        if (c < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (c >> 12));
            out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (c & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        return 4;
    }

    // Character data up to the next tag, handed on with its line ends as XML reads them: plain stretches as
    // they stand in the reply, each reference (decoded where it stands) and line end as a piece of its own.
    bool Text() {
        char* p = p_;
        while (p != end_ && *p != '<') {
            const char c = *p;
            if (c == '&') {
                char* at = p;
                p_ = p;
                char character[4];
                const size_t n = Reference(character);
                if (n == 0) return false;
                p = p_;
                memcpy(at, character, n);
                handler_.characters(at, n);
                continue;
            }
            if (c == '\r') {
                // A line end (CR LF is one) reads as a line feed.
                ++p;
                if (p == end_ || *p != '\n') handler_.characters("\n", 1);
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') return false;
            if (c == ']') {
                p_ = p;
                if (Starts("]]>")) return false;
            }
            const char* start = p;
            if (static_cast<unsigned char>(c) >= 0x80) {
                size_t n = Utf8Length(p);
                if (n == 0) return false;
                p += n;
            } else {
                ++p;
            }
            // The plain bytes that follow go in one piece.
            while (kPlain.text[static_cast<unsigned char>(*p)])
                ++p;
            handler_.characters(start, static_cast<size_t>(p - start));
        }
        p_ = p;
        return true;
    }

    // An attribute's value at p_ (its opening quote), normalized as XML does where it stands and ended by
    // a NUL over its closing quote or before it; value is where it begins.
    bool Value(const char*& value) {
        const char quote = *p_;
        char* p = p_ + 1;
        char* w = p; // where the normalized value goes on
        value = w;
        while (p != end_ && *p != quote) {
            // The plain bytes go in one piece (moved only once a reference has shortened the value).
            char* start = p;
            while (kPlain.value[static_cast<unsigned char>(*p)])
                ++p;
            if (p != start) {
                if (w != start) memmove(w, start, static_cast<size_t>(p - start));
                w += p - start;
                continue;
            }
            const char c = *p;
            if (c == '<') return false;
            if (c == '&') {
                p_ = p;
                char character[4];
                const size_t n = Reference(character);
                if (n == 0) return false;
                p = p_;
                memcpy(w, character, n);
                w += n;
                continue;
            }
            if (c == '\r' || c == '\n' || c == '\t') {
                // A line end (CR LF is one) and a tab read as one blank.
                ++p;
                if (c == '\r' && p != end_ && *p == '\n') ++p;
                *w++ = ' ';
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            size_t n = 1;
            if (static_cast<unsigned char>(c) >= 0x80 && (n = Utf8Length(p)) == 0) return false;
            memmove(w, p, n);
            w += n;
            p += n;
        }
        if (p == end_) return false;
        *w = '\0';
        p_ = p + 1;
        return true;
    }

    // Whether the NUL-ended name at a is name.
    static bool SameName(const char* a, std::string_view name) {
        for (char c : name)
            if (*a++ != c) return false;
        return *a == '\0';
    }

    // A start tag at p_ ('<'); sets its name (ended by a NUL in the reply) and empty for a tag that closes
    // itself.
    bool StartTag(std::string_view& name, bool& empty) {
        ++p_;
        name = Name();
        if (name.empty()) return false;
        char* nameEnd = p_;
        atts_.clear();
        for (;;) {
            const char* before = p_;
            SkipBlanks();
            if (p_ == end_) return false;
            if (*p_ == '>' || (*p_ == '/' && NextIs('>'))) {
                empty = *p_ == '/';
                p_ += empty ? 2 : 1;
                break;
            }
            if (p_ == before) return false; // attributes are set apart by blanks
            std::string_view attr = Name();
            if (attr.empty()) return false;
            char* attrEnd = p_;
            SkipBlanks();
            if (p_ == end_ || *p_ != '=') return false;
            ++p_;
            SkipBlanks();
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
            for (size_t i = 0; i < atts_.size(); i += 2)
                if (SameName(atts_[i], attr)) return false;
            // The byte after the name is a blank or '=', both read by now.
            *attrEnd = '\0';
            atts_.push_back(attr.data());
            const char* value = nullptr;
            if (!Value(value)) return false;
            atts_.push_back(value);
        }
        // The byte after the name is a blank, '>' or '/', all read by now.
        *nameEnd = '\0';
        atts_.push_back(nullptr);
        handler_.startElement(name.data(), atts_.data());
        if (empty) handler_.endElement(name.data());
        return true;
    }

    // An element at p_ ('<') with everything in it.
    bool Element() {
        std::string_view name;
        bool empty = false;
        if (!StartTag(name, empty)) return false;
        if (empty) return true;
        open_.push_back(name);
        while (!open_.empty()) {
            if (!Text()) return false;
            if (p_ == end_) return false;
            if (NextIs('/')) {
                p_ += 2;
                std::string_view closing = Name();
                if (closing.empty() || closing != open_.back()) return false;
                SkipBlanks();
                if (p_ == end_ || *p_ != '>') return false;
                ++p_;
                const char* ended = open_.back().data();
                open_.pop_back();
                handler_.endElement(ended);
                continue;
            }
            if (NextIs('!') || NextIs('?')) return false;
            if (!StartTag(name, empty)) return false;
            if (!empty) open_.push_back(name);
        }
        return true;
    }
};

// ---- expat ---------------------------------------------------------------------------------------------

// The expat user data: the handler, and whether it ran out of memory. Nothing may unwind through the
// parser: a failed allocation stops the parse and is thrown again once expat has returned.
struct ExpatContext {
    ReplyHandler& handler;
    XML_Parser parser = nullptr;
    bool outOfMemory = false;

    template <class F> void run(F&& call) {
        try {
            call();
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            XML_StopParser(parser, XML_FALSE);
        }
    }
};

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** atts) {
    auto& ctx = *static_cast<ExpatContext*>(userData);
    ctx.run([&] { ctx.handler.startElement(name, atts); });
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
    auto& ctx = *static_cast<ExpatContext*>(userData);
    ctx.run([&] { ctx.handler.endElement(name); });
}

void XMLCALL onCharacters(void* userData, const XML_Char* s, int len) {
    auto& ctx = *static_cast<ExpatContext*>(userData);
    ctx.run([&] { ctx.handler.characters(s, static_cast<size_t>(len)); });
}

struct ParserHolder {
    XML_Parser parser;
    ~ParserHolder() {
        if (parser != nullptr) XML_ParserFree(parser);
    }
};

} // namespace

bool readPlain(const char* data, size_t length, ReplyHandler& handler) {
    // A copy to read in place: one block and one copy a reply instead of a copy of every name and value.
    std::unique_ptr<char[]> copy(new char[length + 1]);
    if (length > 0) memcpy(copy.get(), data, length);
    copy[length] = '\0';
    return PlainReply(copy.get(), length, handler).Read();
}

bool readPlainInPlace(char* data, size_t length, ReplyHandler& handler) {
    return PlainReply(data, length, handler).Read();
}

ExpatOutcome readExpat(const char* data, size_t length, ReplyHandler& handler) {
    ParserHolder holder{XML_ParserCreate(nullptr)};
    if (holder.parser == nullptr) throw std::bad_alloc();
    ExpatContext ctx{handler, holder.parser};
    XML_SetUserData(holder.parser, &ctx);
    XML_SetElementHandler(holder.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(holder.parser, onCharacters);
    // One call with the final flag; a reply longer than expat takes in one call is fed in pieces.
    constexpr size_t kMaxPiece = static_cast<size_t>(INT_MAX) / 2;
    XML_Status rc = XML_STATUS_OK;
    size_t done = 0;
    do {
        size_t piece = length - done < kMaxPiece ? length - done : kMaxPiece;
        bool last = done + piece == length;
        rc = XML_Parse(holder.parser, data + done, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE);
        done += piece;
    } while (rc == XML_STATUS_OK && done < length);
    if (ctx.outOfMemory) throw std::bad_alloc();
    ExpatOutcome outcome;
    if (rc != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(holder.parser);
        outcome.parsed = false;
        outcome.code = static_cast<int>(code);
        outcome.text = XML_ErrorString(code);
    }
    return outcome;
}

} // namespace zreply
