// The reply model's life cycle and the parser of the engine's XML replies. One expat parse turns a reply
// into the driver's ReplyResultSet: a result set's column metadata and rows, a Fault or Success message, or
// a property as a one-column, one-row result. The parser keeps the reply's UTF-8; texts reach the
// application's character set only when they are handed to it.
#include "odbc_reply.h"

#include "odbc_log.h"
#include "odbc_metadata.h"
#include "zfxbase64.h"
#include "zfxruntime.h"

#include <climits>
#include <cstring>
#include <expat.h>
#include <new>
#include <string_view>
#include <strings.h>

namespace {

// The one-column result of a property reply.
constexpr char kPropertyTable[] = "PROPERTY";
constexpr char kPropertyType[] = "VARCHAR";
constexpr int32_t kPropertyMaxLength = 255;

// What an open element on the parser's stack stands for: indexes into the result, never pointers, since
// appending a row or a cell may move the others.
struct Frame {
    enum Kind { Ignored, Row, Cell, Part } kind = Ignored;
    size_t row = 0, cell = 0, part = 0;
};

struct ParseContext {
    ParseStatus& status;
    ReplyResultSet& result;
    bool fixedColumns;        // the result came with its columns: the reply's are not taken
    std::vector<Frame> stack; // one frame per open Row, Column, P and property
    std::string run;          // character data since the last tag
    std::string text;         // the text collected since it was last taken
    XML_Parser parser = nullptr;
    bool outOfMemory = false;
};

bool isXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool allBlank(std::string_view s) {
    for (char c : s)
        if (!isXmlBlank(c)) return false;
    return true;
}

// Moves the character data gathered since the last tag into the collected text. A paragraph (P) holds a
// value's characters: they are kept whole, line ends and blanks included. Elsewhere white space is the
// document's layout: blanks, tabs and line breaks between elements are dropped, and so are line breaks and
// blank-only lines of a text outside a paragraph. The text is judged as a whole, never by the pieces the
// parser happens to report, so a blank between two character references ("&lt; &gt;") stays where it is.
void takeRun(ParseContext& ctx) {
    std::string_view run = ctx.run;
    if (!ctx.stack.empty() && ctx.stack.back().kind == Frame::Part) {
        ctx.text.append(run);
    } else if (!allBlank(run)) {
        size_t start = 0;
        while (start <= run.size()) {
            size_t end = run.find('\n', start);
            if (end == std::string_view::npos) end = run.size();
            std::string_view line = run.substr(start, end - start);
            if (!allBlank(line)) ctx.text.append(line);
            start = end + 1;
        }
    }
    ctx.run.clear();
}

std::string takeText(ParseContext& ctx) {
    std::string t;
    t.swap(ctx.text);
    return t;
}

const char* attribute(const XML_Char** atts, const char* name) {
    for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
        if (strcmp(atts[i], name) == 0) return atts[i + 1];
    return nullptr;
}

std::string attributeText(const XML_Char** atts, const char* name) {
    const char* v = attribute(atts, name);
    return v != nullptr ? std::string(v) : std::string();
}

// The leading decimal number of a value (an optional sign, then digits); 0 without digits, and held to the
// range of 32 bits.
int32_t leadingNumber(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    return static_cast<int32_t>(n);
}

int32_t numberAttribute(const XML_Char** atts, const char* name) {
    return leadingNumber(attribute(atts, name));
}

bool trueAttribute(const XML_Char** atts, const char* name) {
    const char* v = attribute(atts, name);
    return v != nullptr && strcasecmp(v, "true") == 0;
}

// The decoded bytes of a base64 text.
std::string decodeBase64(const std::string& text) {
    char* bytes = nullptr;
    int n = base64Decode(text.c_str(), static_cast<int>(text.size()), &bytes);
    if (n < 0) throw std::bad_alloc();
    std::string out(bytes, static_cast<size_t>(n));
    zfxFree(bytes);
    return out;
}

ReplyRow* rowOf(ParseContext& ctx, const Frame& f) {
    return f.row < ctx.result.rows.size() ? &ctx.result.rows[f.row] : nullptr;
}

ReplyCell* cellOf(ParseContext& ctx, const Frame& f) {
    ReplyRow* row = rowOf(ctx, f);
    return row != nullptr && f.cell < row->cells.size() ? &row->cells[f.cell] : nullptr;
}

void startProperty(ParseContext& ctx, const XML_Char** atts) {
    ReplyResultSet& r = ctx.result;
    r.statementType = "SELECT";
    r.columnCount = 1;
    r.rowCount = 1;
    if (!ctx.fixedColumns) {
        ReplyColumn column;
        column.tableName = kPropertyTable;
        // The first attribute names the property when it is "name".
        if (atts != nullptr && atts[0] != nullptr && strcmp(atts[0], "name") == 0)
            column.columnName = atts[1];
        column.id = 1;
        column.columnType = kPropertyType;
        column.sqlType = SQL_VARCHAR;
        column.maxLength = kPropertyMaxLength;
        r.columns.push_back(std::move(column));
    }
    ReplyRow row;
    row.rowNumber = 1;
    ReplyCell cell;
    cell.id = 1;
    row.cells.push_back(std::move(cell));
    r.rows.push_back(std::move(row));
    ctx.stack.push_back({Frame::Cell, r.rows.size() - 1, 0, 0});
}

// The elements the reply model knows.
enum class Element { Other, Fault, Success, Property, ResultSetMetaData, ColumnMetaData, Row, Column, P };

Element elementOf(const char* name) {
    switch (name[0]) {
    case 'C':
        if (strcmp(name, "Column") == 0) return Element::Column;
        if (strcmp(name, "ColumnMetaData") == 0) return Element::ColumnMetaData;
        break;
    case 'F':
        if (strcmp(name, "Fault") == 0) return Element::Fault;
        break;
    case 'P':
        if (name[1] == '\0') return Element::P;
        break;
    case 'R':
        if (strcmp(name, "Row") == 0) return Element::Row;
        if (strcmp(name, "ResultSetMetaData") == 0) return Element::ResultSetMetaData;
        break;
    case 'S':
        if (strcmp(name, "Success") == 0) return Element::Success;
        break;
    case 'p':
        if (strcmp(name, "property") == 0) return Element::Property;
        break;
    default:
        break;
    }
    return Element::Other;
}

void startElement(ParseContext& ctx, const char* name, const XML_Char** atts) {
    takeRun(ctx);
    ReplyResultSet& r = ctx.result;
    const Element element = elementOf(name);
    if (element == Element::Fault) {
        ctx.status.fault = true;
        ctx.status.status = numberAttribute(atts, "faultCode");
        ctx.status.faultSource = attributeText(atts, "faultSource");
        ctx.status.faultContext = attributeText(atts, "faultContext");
    } else if (element == Element::Property) {
        startProperty(ctx, atts);
    } else if (element == Element::ResultSetMetaData) {
        r.rowCount = -1;
        if (attribute(atts, "columnCount") != nullptr) r.columnCount = numberAttribute(atts, "columnCount");
        if (attribute(atts, "rowCount") != nullptr) r.rowCount = numberAttribute(atts, "rowCount");
        if (attribute(atts, "statementType") != nullptr)
            r.statementType = attributeText(atts, "statementType");
    } else if (element == Element::ColumnMetaData) {
        if (ctx.fixedColumns) return;
        ReplyColumn c;
        c.tableName = attributeText(atts, "tableName");
        c.columnName = attributeText(atts, "columnName");
        c.columnLabel = attributeText(atts, "columnLabel");
        c.columnType = attributeText(atts, "columnType");
        c.sqlType = sqlTypeFromName(c.columnType);
        c.id = numberAttribute(atts, "ID");
        c.precision = numberAttribute(atts, "precision");
        c.maxLength = numberAttribute(atts, "maxLength");
        c.nullable = trueAttribute(atts, "isNullable");
        r.columns.push_back(std::move(c));
    } else if (element == Element::Row) {
        ReplyRow row;
        row.cells.reserve(r.columns.size()); // a cell per column the reply described
        row.rowNumber = numberAttribute(atts, "rowNumber");
        row.recordNumber = numberAttribute(atts, "recordNumber");
        row.partNumber = numberAttribute(atts, "partNumber");
        r.rows.push_back(std::move(row));
        ctx.stack.push_back({Frame::Row, r.rows.size() - 1, 0, 0});
    } else if (element == Element::Column) {
        // A cell belongs to the row on top of the stack; one elsewhere is read and dropped.
        if (ctx.stack.empty() || ctx.stack.back().kind != Frame::Row) {
            ctx.stack.push_back({});
            return;
        }
        Frame f = ctx.stack.back();
        ReplyRow* row = rowOf(ctx, f);
        ReplyCell cell;
        cell.id = numberAttribute(atts, "ID");
        cell.isNull = trueAttribute(atts, "null");
        if (const char* key = attribute(atts, "fetchKey")) cell.fetchKey = key;
        cell.encoding = attributeText(atts, "encoding");
        row->cells.push_back(std::move(cell));
        ctx.stack.push_back({Frame::Cell, f.row, row->cells.size() - 1, 0});
    } else if (element == Element::P) {
        ReplyCell* cell = ctx.stack.empty() || ctx.stack.back().kind != Frame::Cell
                              ? nullptr
                              : cellOf(ctx, ctx.stack.back());
        if (cell == nullptr) {
            ctx.stack.push_back({});
            return;
        }
        Frame f = ctx.stack.back();
        cell->parts.emplace_back();
        ctx.stack.push_back({Frame::Part, f.row, f.cell, cell->parts.size() - 1});
    }
    // ResultSet, ResultSetData, Success and any other element: nothing at the start.
}

void endCell(ParseContext& ctx, const Frame& f) {
    ReplyCell* cell = cellOf(ctx, f);
    std::string text = takeText(ctx);
    if (cell == nullptr) return;
    std::optional<std::string> value;
    if (!text.empty())
        value = std::move(text);
    else if (!cell->parts.empty())
        value = cell->parts.front().data; // further paragraphs are not part of the value
    if (!value) return;
    // An encoded value is decoded whether it came as the cell's text or as its paragraph.
    cell->data = cell->encoding.empty() ? std::move(*value) : decodeBase64(*value);
}

void endElement(ParseContext& ctx, const char* name) {
    takeRun(ctx);
    const Element element = elementOf(name);
    if (element == Element::Fault || element == Element::Success) {
        ctx.status.message = takeText(ctx);
        return;
    }
    const bool popsFrame = element == Element::Row || element == Element::Column || element == Element::P ||
                           element == Element::Property;
    if (!popsFrame || ctx.stack.empty()) return;
    Frame f = ctx.stack.back();
    ctx.stack.pop_back();
    if (f.kind == Frame::Cell) {
        endCell(ctx, f);
    } else if (f.kind == Frame::Part) {
        ReplyCell* cell = cellOf(ctx, f);
        std::string text = takeText(ctx);
        // A large text's paragraph comes as lines that each end in a line feed; the last one only ends the
        // paragraph.
        if (f.cell < ctx.result.columns.size() && ctx.result.columns[f.cell].sqlType == SQL_LONGVARCHAR &&
            !text.empty() && text.back() == '\n')
            text.pop_back();
        if (cell != nullptr && f.part < cell->parts.size()) cell->parts[f.part].data = std::move(text);
    }
}

// The expat handlers. Nothing may unwind through the parser: a failed allocation stops the parse.
void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** atts) {
    auto& ctx = *static_cast<ParseContext*>(userData);
    try {
        startElement(ctx, name, atts);
    } catch (const std::bad_alloc&) {
        ctx.outOfMemory = true;
        XML_StopParser(ctx.parser, XML_FALSE);
    }
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
    auto& ctx = *static_cast<ParseContext*>(userData);
    try {
        endElement(ctx, name);
    } catch (const std::bad_alloc&) {
        ctx.outOfMemory = true;
        XML_StopParser(ctx.parser, XML_FALSE);
    }
}

void XMLCALL onCharacters(void* userData, const XML_Char* s, int len) {
    auto& ctx = *static_cast<ParseContext*>(userData);
    try {
        ctx.run.append(s, static_cast<size_t>(len));
    } catch (const std::bad_alloc&) {
        ctx.outOfMemory = true;
        XML_StopParser(ctx.parser, XML_FALSE);
    }
}

// ---- The engine's replies without expat ---------------------------------------------------------------
//
// The engine writes its replies in a plain form: an XML declaration, elements with attributes, character
// data with the five named references and numeric character references, nothing else. Such a reply is
// read here by a small reader that hands the same start tags, attributes, end tags and character data to
// the same handlers expat would (line ends and attribute values normalized as XML does), so the result is
// the same. Anything the reader does not know for certain (a comment, a CDATA section, a document type,
// another encoding, a byte sequence that is not UTF-8, a character XML does not allow, a reference to
// another entity, a malformed tag) leaves the whole reply to expat, which reads it or reports its fault as
// always; what the reader had handed on by then is dropped.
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
    PlainReply(const char* data, size_t length, ParseContext& ctx)
        : p_(data), end_(data + length), ctx_(ctx) {}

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
    const char* p_;
    const char* end_;
    ParseContext& ctx_;
    std::vector<std::string_view> open_; // names of the open elements
    std::vector<std::string_view> seen_; // attribute names of the tag being read
    std::string name_;                   // a name with its NUL for the handlers
    std::string attrText_;               // names and values of one tag, each with its NUL
    std::vector<size_t> attrAt_;         // where each of them begins in attrText_
    std::vector<const XML_Char*> atts_;

    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool IsNameStart(char c) { return kPlain.nameStart[static_cast<unsigned char>(c)]; }
    static bool IsNameChar(char c) { return kPlain.name[static_cast<unsigned char>(c)]; }
    // Whether the byte after p_ is c.
    bool NextIs(char c) const { return end_ - p_ >= 2 && p_[1] == c; }

    bool Starts(std::string_view s) const {
        return static_cast<size_t>(end_ - p_) >= s.size() && memcmp(p_, s.data(), s.size()) == 0;
    }

    void SkipBlanks() {
        while (p_ != end_ && IsBlank(*p_))
            ++p_;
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
        if (p_ == end_ || !IsNameStart(*p_)) return {};
        while (p_ != end_ && IsNameChar(*p_))
            ++p_;
        return std::string_view(start, static_cast<size_t>(p_ - start));
    }

    // Appends the UTF-8 form of code point c.
    static void AppendUtf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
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
        AppendUtf8(out, c);
        return true;
    }

    // Character data up to the next tag, handed on with its line ends as XML reads them.
    bool Text() {
        std::string& out = ctx_.run;
        while (p_ != end_ && *p_ != '<') {
            const char c = *p_;
            if (c == '&') {
                if (!Reference(out)) return false;
                continue;
            }
            if (c == '\r') {
                ++p_;
                if (p_ == end_ || *p_ != '\n') out.push_back('\n');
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
            while (p_ != end_ && kPlain.text[static_cast<unsigned char>(*p_)])
                ++p_;
            out.append(start, static_cast<size_t>(p_ - start));
        }
        return true;
    }

    // An attribute's value at p_ (its opening quote), into attrText_ as XML normalizes it.
    bool Value() {
        const char quote = *p_++;
        while (p_ != end_ && *p_ != quote) {
            // The plain bytes go in one piece.
            const char* start = p_;
            while (p_ != end_ && kPlain.value[static_cast<unsigned char>(*p_)])
                ++p_;
            if (p_ != start) {
                attrText_.append(start, static_cast<size_t>(p_ - start));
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
        startElement(ctx_, name_.c_str(), atts_.data());
        attrText_.clear();
        attrAt_.clear();
        if (empty) endElement(ctx_, name_.c_str());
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
                endElement(ctx_, name_.c_str());
                continue;
            }
            if (NextIs('!') || NextIs('?')) return false;
            if (!StartTag(name, empty)) return false;
            if (!empty) open_.push_back(name);
        }
        return true;
    }
};

struct ParserHolder {
    XML_Parser parser;
    ~ParserHolder() {
        if (parser != nullptr) XML_ParserFree(parser);
    }
};

} // namespace

void freeResultSet(std::unique_ptr<ReplyResultSet>& result) {
    if (!result) return;
    odbcLog("freeResultSet", "Enter");
    result.reset();
    odbcLog("freeResultSet", "Exit");
}

ParseStatus parseXml(const char* data, size_t length, std::unique_ptr<ReplyResultSet>& result) {
    // The reply is read into a result of its own, so that one left to expat half way finds the result as
    // it was.
    ParseStatus status;
    auto own = result ? std::make_unique<ReplyResultSet>(*result) : std::make_unique<ReplyResultSet>();
    ParseContext ctx{status, *own, !own->columns.empty(), {}, {}, {}};
    if (!PlainReply(data, length, ctx).Read()) return parseXmlExpat(data, length, result);
    if (!result) odbcLog("parseXml", "Allocates result");
    result = std::move(own);
    return status;
}

ParseStatus parseXmlExpat(const char* data, size_t length, std::unique_ptr<ReplyResultSet>& result) {
    ParseStatus status;
    if (!result) {
        odbcLog("parseXml", "Allocates result");
        result = std::make_unique<ReplyResultSet>();
    }
    ParseContext ctx{status, *result, !result->columns.empty(), {}, {}, {}};
    ParserHolder holder{XML_ParserCreate(nullptr)};
    if (holder.parser == nullptr) throw std::bad_alloc();
    ctx.parser = holder.parser;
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
    if (rc != XML_STATUS_OK) {
        XML_Error code = XML_GetErrorCode(holder.parser);
        // Expat's code 1 is its own exhausted heap; it must never read as success.
        if (code == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
        const char* text = XML_ErrorString(code);
        status.status = code == XML_ERROR_NONE ? -1 : static_cast<int32_t>(code);
        status.message = text != nullptr ? text : "";
        odbcLog("parseXml", "Error %s", status.message->c_str());
    }
    return status;
}
