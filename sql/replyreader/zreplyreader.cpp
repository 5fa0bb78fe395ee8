// The reply reader shared by the consoles and the driver (zreplyreader.h): element names, attributes, the
// plain reader of the engine's own replies, and expat.
#include "zreplyreader.h"

#include "zfxutf8.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <expat.h>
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
    PlainReply(const char* data, size_t length, ReplyHandler& handler)
        : p_(data), end_(data + length), handler_(handler) {
        // Room for the engine's deepest nesting and its longest tags, so that the lists are not grown
        // step by step in every reply.
        open_.reserve(kRoomElements);
        seen_.reserve(kRoomAttributes);
        attrAt_.reserve(2 * kRoomAttributes);
        atts_.reserve(2 * kRoomAttributes + 1);
        attrText_.reserve(kRoomAttributeText);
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
    static constexpr size_t kRoomAttributeText = 512;

    const char* p_;
    const char* end_;
    ReplyHandler& handler_;
    std::vector<std::string_view> open_; // names of the open elements
    std::vector<std::string_view> seen_; // attribute names of the tag being read
    std::string name_;                   // a name with its NUL for the handlers
    std::string attrText_;               // names and values of one tag, each with its NUL
    std::vector<size_t> attrAt_;         // where each of them begins in attrText_
    std::vector<const char*> atts_;
    std::string reference_; // the character of one reference, as UTF-8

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
        const char* p = p_;
        while (p != end_ && IsBlank(*p))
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
        const char* start = p_;
        if (start == end_ || !IsNameStart(*start)) return {};
        const char* p = start + 1;
        while (p != end_ && IsNameChar(*p))
            ++p;
        p_ = p;
        return std::string_view(start, static_cast<size_t>(p - start));
    }

    static bool IsXmlChar(uint32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
               (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    }

    // The length of the UTF-8 sequence at p_ of a character XML allows (p_ at a byte above 0x7F), or 0.
    size_t Utf8Length() const {
        const auto* u = reinterpret_cast<const unsigned char*>(p_);
        const size_t left = static_cast<size_t>(end_ - p_);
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

    // A reference at p_ ('&'): appended to out as its character. False for any other entity.
    bool Reference(std::string& out) {
        static constexpr struct {
            std::string_view name;
            char c;
        } kNamed[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& n : kNamed)
            if (NextIs(n.name[1]) && Starts(n.name)) {
                p_ += n.name.size();
                out.push_back(n.c);
                return true;
            }
        if (!Starts("&#")) return false;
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
            if (d < 0 || digits >= 8) return false;
            c = c * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        }
        if (p_ == end_ || digits == 0 || !IsXmlChar(c)) return false;
        ++p_;
        ZfxAppendUtf8(out, c);
        return true;
    }

    // Character data up to the next tag, handed on with its line ends as XML reads them: plain stretches as
    // they stand in the reply, each reference and line end as a piece of its own.
    bool Text() {
        while (p_ != end_ && *p_ != '<') {
            const char c = *p_;
            if (c == '&') {
                reference_.clear();
                if (!Reference(reference_)) return false;
                handler_.characters(reference_.data(), reference_.size());
                continue;
            }
            if (c == '\r') {
                // A line end (CR LF is one) reads as a line feed.
                ++p_;
                if (p_ == end_ || *p_ != '\n') handler_.characters("\n", 1);
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') return false;
            if (c == ']' && Starts("]]>")) return false;
            const char* start = p_;
            if (static_cast<unsigned char>(c) >= 0x80) {
                size_t n = Utf8Length();
                if (n == 0) return false;
                p_ += n;
            } else {
                ++p_;
            }
            // The plain bytes that follow go in one piece.
            const char* p = p_;
            while (p != end_ && kPlain.text[static_cast<unsigned char>(*p)])
                ++p;
            p_ = p;
            handler_.characters(start, static_cast<size_t>(p - start));
        }
        return true;
    }

    // An attribute's value at p_ (its opening quote), into attrText_ as XML normalizes it.
    bool Value() {
        const char quote = *p_++;
        while (p_ != end_ && *p_ != quote) {
            // The plain bytes go in one piece.
            const char* start = p_;
            const char* p = start;
            while (p != end_ && kPlain.value[static_cast<unsigned char>(*p)])
                ++p;
            p_ = p;
            if (p != start) {
                attrText_.append(start, static_cast<size_t>(p - start));
                continue;
            }
            const char c = *p_;
            if (c == '<') return false;
            if (c == '&') {
                if (!Reference(attrText_)) return false;
                continue;
            }
            if (c == '\r' || c == '\n' || c == '\t') {
                // A line end (CR LF is one) and a tab read as one blank.
                ++p_;
                if (c == '\r' && p_ != end_ && *p_ == '\n') ++p_;
                attrText_.push_back(' ');
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            size_t n = 1;
            if (static_cast<unsigned char>(c) >= 0x80 && (n = Utf8Length()) == 0) return false;
            attrText_.append(p_, n);
            p_ += n;
        }
        if (p_ == end_) return false;
        ++p_;
        attrText_.push_back('\0');
        return true;
    }

    // A start tag at p_ ('<'); sets empty for a tag that closes itself.
    bool StartTag(std::string_view& name, bool& empty) {
        ++p_;
        name = Name();
        if (name.empty()) return false;
        seen_.clear();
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
            for (std::string_view other : seen_)
                if (other == attr) return false;
            seen_.push_back(attr);
            SkipBlanks();
            if (p_ == end_ || *p_ != '=') return false;
            ++p_;
            SkipBlanks();
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
            attrAt_.push_back(attrText_.size());
            attrText_.append(attr);
            attrText_.push_back('\0');
            attrAt_.push_back(attrText_.size());
            if (!Value()) return false;
        }
        name_.assign(name);
        atts_.clear();
        for (size_t at : attrAt_)
            atts_.push_back(attrText_.data() + at);
        atts_.push_back(nullptr);
        handler_.startElement(name_.c_str(), atts_.data());
        attrText_.clear();
        attrAt_.clear();
        if (empty) handler_.endElement(name_.c_str());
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
                open_.pop_back();
                name_.assign(closing);
                handler_.endElement(name_.c_str());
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
