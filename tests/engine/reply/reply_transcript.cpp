// The readable form of a reply (see reply_transcript.h). A reply is taken apart in three layers: the XML
// declaration, then either one of the fixed documents below (each a pattern with holes) or a result set
// (its metadata attributes, one line per column, one line per row with its cells), and shown by its parts.
// Render reads such lines back and puts the reply together again the way the engine writes it; Describe
// keeps its lines only when Render gives back the very reply, byte for byte, and otherwise shows the reply
// whole. So the lines of a call stand for one reply and no other.
//
// The notation: names are written as they stand; values bare when they hold no space, quote, backslash or
// '|' and do not end with ':', else quoted (with \xHH for a quote or '|'); every text is escaped onto one
// line; cells are separated by " | " and never hold a bare '|'.
#include "reply_transcript.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace replytranscript {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"@\" ?>\r\n";
// A raw reply longer than this is shown by its length, hash and beginning.
constexpr size_t kRawShown = 4096;

// A name with its value as the document has it (entities stay as they are written).
struct Attribute {
    std::string name;
    std::string value;
};
using Attributes = std::vector<Attribute>;

std::string Token(const std::string& value) {
    bool bare = !value.empty() && value.back() != ':';
    for (unsigned char c : value)
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '\\' || c == '|') bare = false;
    return bare ? value : "\"" + Escape(value, "\"|") + "\"";
}

// ---------------------------------------------------------------------------------------------------------
// Documents of one fixed shape: '@' is a hole for an attribute value (no quote in it), '*' one for any
// text; a hole ends where the text after it first appears. Attribute holes are shown on the form's line,
// text holes on lines of their own.

struct Form {
    const char* name;
    const char* pattern;
    std::vector<const char*> labels;
};

const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = {
        {"success", "<Success/>\r\n", {}},
        {"success", "<Success>*</Success>\r\n", {"text"}},
        {"fault",
         "<Fault faultCode=\"@\"\r\n      faultSource=\"@\"\r\n      faultContext=\"@\">*</Fault>",
         {"code", "source", "context", "text"}},
        {"property", "<property name=\"@\">*</property>\r\n", {"name", "value"}},
        {"object", "<Object fetchKey=\"@\" type=\"@\">*</Object>\r\n", {"fetchKey", "type", "content"}},
        {"object",
         "<Object fetchKey=\"@\" type=\"@\" encoding=\"@\">*</Object>\r\n",
         {"fetchKey", "type", "encoding", "content"}},
        {"object", "<Object fetchKey=\"@\" type=\"@\" null=\"@\" />\r\n", {"fetchKey", "type", "null"}},
        {"object",
         "<Object fetchKey=\"@\" type=\"@\" encoding=\"@\" />\r\n",
         {"fetchKey", "type", "encoding"}},
        // The reply of INSERT, UPDATE and DELETE: the number of rows as a one-cell result set.
        {"rowcount",
         "<ResultSet>\r\n<ResultSetMetaData statementType=\"@\" columnCount=\"1\" rowCount=\"1\">\r\n"
         "<ColumnMetaData ID=\"1\" columnLabel=\"Row Count\" tableName=\"@\" columnType=\"INTEGER\" "
         "maxLength=\"4\" isNullable=\"false\"/>\r\n</ResultSetMetaData>\r\n<ResultSetData>\r\n"
         "<Row rowNumber=\"1\">\r\n<Column ID=\"1\"><P>@</P></Column>\r\n</Row>\r\n</ResultSetData>\r\n"
         "</ResultSet>\r\n",
         {"statementType", "tableName", "count"}},
    };
    return forms;
}

bool IsHole(char c) {
    return c == '@' || c == '*';
}

// The holes of text in pattern, or nothing when text has another shape.
std::optional<std::vector<std::string>> Match(const char* pattern, const std::string& text, size_t& at) {
    std::vector<std::string> holes;
    for (const char* p = pattern; *p != '\0';) {
        if (!IsHole(*p)) {
            size_t n = 0;
            while (p[n] != '\0' && !IsHole(p[n]))
                ++n;
            if (text.compare(at, n, p, n) != 0) return std::nullopt;
            at += n;
            p += n;
            continue;
        }
        char kind = *p++;
        size_t n = 0;
        while (p[n] != '\0' && !IsHole(p[n]))
            ++n;
        size_t end = n == 0 ? text.size() : text.find(std::string(p, n), at);
        if (end == std::string::npos) return std::nullopt;
        std::string value = text.substr(at, end - at);
        if (kind == '@' && value.find('"') != std::string::npos) return std::nullopt;
        holes.push_back(value);
        at = end;
    }
    return holes;
}

std::string Fill(const char* pattern, const std::vector<std::string>& holes) {
    std::string out;
    size_t next = 0;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (IsHole(*p))
            out += next < holes.size() ? holes[next++] : std::string();
        else
            out += *p;
    }
    return out;
}

std::string ShowForm(const Form& form, const std::vector<std::string>& holes) {
    std::string line = form.name, texts;
    size_t hole = 0;
    for (const char* p = form.pattern; *p != '\0'; ++p) {
        if (!IsHole(*p)) continue;
        const std::string& value = holes[hole];
        const char* label = form.labels[hole++];
        if (*p == '@')
            line += std::string(" ") + label + "=" + Token(value);
        else
            texts += std::string("  ") + label + ": " + Escape(value) + "\n";
    }
    return line + "\n" + texts;
}

// ---------------------------------------------------------------------------------------------------------
// Result sets

// The attributes of an element's start tag, " name=\"value\"" each.
bool ReadAttributes(const std::string& text, size_t& at, Attributes& out) {
    while (at + 1 < text.size() && text[at] == ' ' &&
           std::isalpha(static_cast<unsigned char>(text[at + 1]))) {
        size_t equals = text.find("=\"", at);
        if (equals == std::string::npos) return false;
        std::string name = text.substr(at + 1, equals - at - 1);
        for (unsigned char c : name)
            if (!std::isalnum(c) && c != '_' && c != '-' && c != ':' && c != '.') return false;
        size_t close = text.find('"', equals + 2);
        if (close == std::string::npos) return false;
        out.push_back({name, text.substr(equals + 2, close - equals - 2)});
        at = close + 1;
    }
    return true;
}

std::string RenderAttributes(const Attributes& attributes) {
    std::string out;
    for (const Attribute& a : attributes)
        out += " " + a.name + "=\"" + a.value + "\"";
    return out;
}

std::string ShowAttributes(const Attributes& attributes) {
    std::string out;
    for (const Attribute& a : attributes)
        out += " " + a.name + "=" + Token(a.value);
    return out;
}

bool Take(const std::string& text, size_t& at, const char* literal) {
    size_t n = std::strlen(literal);
    if (text.compare(at, n, literal) != 0) return false;
    at += n;
    return true;
}

// One cell: the usual shapes are shown short, any other as its element.
struct Cell {
    enum Kind { Text, Bare, Null, Key, Base64, Element } kind;
    std::string text;
};

std::string RenderCell(const Cell& cell, size_t id) {
    std::string head = "<Column ID=\"" + std::to_string(id) + "\"";
    switch (cell.kind) {
    case Cell::Text: {
        std::string value = "<P>" + cell.text + "</P>";
        return head + " datasize=\"" + std::to_string(value.size()) + "\">" + value + "</Column>\r\n";
    }
    case Cell::Bare:
        return head + " datasize=\"" + std::to_string(cell.text.size()) + "\">" + cell.text + "</Column>\r\n";
    case Cell::Null:
        return head + " null=\"true\" />\r\n";
    case Cell::Key:
        return head + " datasize=\"" + std::to_string(cell.text.size()) + "\" fetchKey=\"" + cell.text +
               "\"/>\r\n";
    case Cell::Base64:
        return head + " datasize=\"" + std::to_string(cell.text.size()) + "\" encoding=\"base64\">" +
               cell.text + "</Column>\r\n";
    case Cell::Element:
        break;
    }
    return cell.text + kLineEnd;
}

std::string ShowCell(const Cell& cell) {
    switch (cell.kind) {
    case Cell::Text:
        return Escape(cell.text, "|");
    case Cell::Bare:
        return "<bare " + Escape(cell.text, "|>") + ">";
    case Cell::Null:
        return "<null>";
    case Cell::Key:
        return "<key " + Escape(cell.text, "|>") + ">";
    case Cell::Base64:
        return "<base64 " + Escape(cell.text, "|>") + ">";
    case Cell::Element:
        break;
    }
    return Escape(cell.text, "|");
}

// The cell of one Column element (line end included), in its shortest form that gives it back.
Cell ReadCell(const std::string& element, size_t id) {
    auto between = [&element](const char* open, const char* close) {
        size_t from = element.find(open);
        size_t to = element.rfind(close);
        if (from == std::string::npos || to == std::string::npos || to < from + std::strlen(open))
            return std::string();
        from += std::strlen(open);
        return element.substr(from, to - from);
    };
    std::vector<Cell> tries = {{Cell::Null, ""},
                               {Cell::Text, between("\"><P>", "</P></Column>")},
                               {Cell::Bare, between("\">", "</Column>")},
                               {Cell::Key, between("fetchKey=\"", "\"/>")},
                               {Cell::Base64, between("encoding=\"base64\">", "</Column>")}};
    for (const Cell& cell : tries) {
        // A short form holds no '<' of its own, so that no value can be taken for another form.
        if (cell.text.find('<') != std::string::npos) continue;
        if (RenderCell(cell, id) == element) return cell;
    }
    return {Cell::Element, element.substr(0, element.size() - 2)};
}

struct Row {
    Attributes attributes;
    std::vector<Cell> cells;
};

struct ResultSet {
    Attributes metaData;
    std::vector<Attributes> columns;
    std::vector<Row> rows;
};

std::optional<ResultSet> ReadResultSet(const std::string& text, size_t at) {
    ResultSet set;
    if (!Take(text, at, "<ResultSet>\r\n<ResultSetMetaData") || !ReadAttributes(text, at, set.metaData) ||
        !Take(text, at, ">\r\n"))
        return std::nullopt;
    while (Take(text, at, "<ColumnMetaData")) {
        Attributes column;
        if (!ReadAttributes(text, at, column) || !Take(text, at, "/>\r\n")) return std::nullopt;
        set.columns.push_back(std::move(column));
    }
    if (!Take(text, at, "</ResultSetMetaData>\r\n<ResultSetData>\r\n")) return std::nullopt;
    while (Take(text, at, "<Row")) {
        Row row;
        if (!ReadAttributes(text, at, row.attributes) || !Take(text, at, ">\r\n")) return std::nullopt;
        while (text.compare(at, 7, "<Column") == 0) {
            size_t tagEnd = text.find('>', at);
            if (tagEnd == std::string::npos) return std::nullopt;
            size_t end = text[tagEnd - 1] == '/' ? tagEnd + 1 : text.find("</Column>", tagEnd);
            if (end == std::string::npos) return std::nullopt;
            if (text[tagEnd - 1] != '/') end += std::strlen("</Column>");
            if (text.compare(end, 2, kLineEnd) != 0) return std::nullopt;
            row.cells.push_back(ReadCell(text.substr(at, end + 2 - at), row.cells.size() + 1));
            at = end + 2;
        }
        if (!Take(text, at, "</Row>\r\n")) return std::nullopt;
        set.rows.push_back(std::move(row));
    }
    if (!Take(text, at, "</ResultSetData>\r\n</ResultSet>") || at != text.size()) return std::nullopt;
    return set;
}

std::string RenderResultSet(const ResultSet& set) {
    std::string out = "<ResultSet>\r\n<ResultSetMetaData" + RenderAttributes(set.metaData) + ">\r\n";
    for (const Attributes& column : set.columns)
        out += "<ColumnMetaData" + RenderAttributes(column) + "/>\r\n";
    out += "</ResultSetMetaData>\r\n<ResultSetData>\r\n";
    for (const Row& row : set.rows) {
        out += "<Row" + RenderAttributes(row.attributes) + ">\r\n";
        for (size_t i = 0; i < row.cells.size(); ++i)
            out += RenderCell(row.cells[i], i + 1);
        out += "</Row>\r\n";
    }
    return out + "</ResultSetData>\r\n</ResultSet>";
}

std::string ShowResultSet(const ResultSet& set) {
    std::string out = "resultset" + ShowAttributes(set.metaData) + "\n";
    for (const Attributes& column : set.columns)
        out += "  column" + ShowAttributes(column) + "\n";
    for (const Row& row : set.rows) {
        out += "  row" + ShowAttributes(row.attributes) + ":";
        for (size_t i = 0; i < row.cells.size(); ++i)
            out += (i == 0 ? " " : " | ") + ShowCell(row.cells[i]);
        out += "\n";
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Reading the lines back: the reply they stand for, or nothing when they stand for none. A description is
// only given when it reads back to the reply, so that the lines alone fix the reply's bytes.

// " name=value" pairs from `at` up to the line's end or, with stop, up to the stop character (a bare value
// never ends with it).
bool ReadShownAttributes(const std::string& line, size_t& at, Attributes& out, char stop = '\0') {
    while (at < line.size() && line[at] != stop) {
        if (line[at] != ' ') return false;
        size_t equals = line.find('=', at);
        if (equals == std::string::npos) return false;
        Attribute a{line.substr(at + 1, equals - at - 1), ""};
        at = equals + 1;
        if (at < line.size() && line[at] == '"') {
            size_t close = line.find('"', at + 1);
            if (close == std::string::npos) return false;
            auto value = Unescape(line.substr(at + 1, close - at - 1));
            if (!value) return false;
            a.value = *value;
            at = close + 1;
        } else {
            size_t end = std::min(line.find(' ', at), line.size());
            if (stop != '\0' && end > at && line[end - 1] == stop) --end;
            a.value = line.substr(at, end - at);
            at = end;
        }
        out.push_back(std::move(a));
    }
    return true;
}

std::optional<Cell> ReadShownCell(const std::string& shown) {
    if (shown == "<null>") return Cell{Cell::Null, ""};
    auto inside = [&shown](const char* open, Cell::Kind kind) -> std::optional<Cell> {
        size_t n = std::strlen(open);
        if (shown.compare(0, n, open) != 0 || shown.back() != '>') return std::nullopt;
        auto text = Unescape(shown.substr(n, shown.size() - n - 1));
        if (!text) return std::nullopt;
        return Cell{kind, *text};
    };
    for (auto [open, kind] :
         {std::pair{"<key ", Cell::Key}, {"<bare ", Cell::Bare}, {"<base64 ", Cell::Base64}})
        if (shown.compare(0, std::strlen(open), open) == 0) return inside(open, kind);
    auto text = Unescape(shown);
    if (!text) return std::nullopt;
    return Cell{shown.compare(0, 7, "<Column") == 0 ? Cell::Element : Cell::Text, *text};
}

std::optional<std::string> RenderShownResultSet(const std::vector<std::string>& lines, size_t first) {
    ResultSet set;
    size_t at = std::strlen("resultset");
    if (!ReadShownAttributes(lines[first], at, set.metaData)) return std::nullopt;
    for (size_t i = first + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        at = std::strlen("  column");
        if (line.compare(0, at, "  column") == 0) {
            if (!set.rows.empty()) return std::nullopt;
            set.columns.emplace_back();
            if (!ReadShownAttributes(line, at, set.columns.back())) return std::nullopt;
            continue;
        }
        at = std::strlen("  row");
        Row row;
        if (line.compare(0, at, "  row") != 0 || !ReadShownAttributes(line, at, row.attributes, ':') ||
            at == line.size())
            return std::nullopt;
        if (++at < line.size()) {
            if (line[at] != ' ') return std::nullopt;
            for (size_t from = at + 1;;) {
                size_t bar = line.find(" | ", from);
                auto cell = ReadShownCell(line.substr(from, bar == std::string::npos ? bar : bar - from));
                if (!cell) return std::nullopt;
                row.cells.push_back(*cell);
                if (bar == std::string::npos) break;
                from = bar + 3;
            }
        }
        set.rows.push_back(std::move(row));
    }
    return RenderResultSet(set);
}

std::optional<std::string> RenderShownForm(const std::vector<std::string>& lines, size_t first) {
    const std::string& head = lines[first];
    std::string name = head.substr(0, head.find(' '));
    Attributes shown;
    size_t at = name.size();
    if (!ReadShownAttributes(head, at, shown)) return std::nullopt;
    for (const Form& form : Forms()) {
        if (name != form.name) continue;
        std::vector<std::string> holes;
        size_t attribute = 0, line = first + 1, hole = 0;
        bool fits = true;
        for (const char* p = form.pattern; fits && *p != '\0'; ++p) {
            if (!IsHole(*p)) continue;
            std::string label = form.labels[hole++];
            if (*p == '@') {
                fits = attribute < shown.size() && shown[attribute].name == label;
                if (fits) holes.push_back(shown[attribute++].value);
                continue;
            }
            std::string prefix = "  " + label + ": ";
            fits = line < lines.size() && lines[line].compare(0, prefix.size(), prefix) == 0;
            auto value = fits ? Unescape(lines[line++].substr(prefix.size())) : std::nullopt;
            fits = value.has_value();
            if (fits) holes.push_back(*value);
        }
        if (fits && attribute == shown.size() && line == lines.size()) return Fill(form.pattern, holes);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------

std::string ShowRaw(const std::string& reply) {
    if (reply.size() <= kRawShown) return "raw: " + Escape(reply) + "\n";
    uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : reply)
        hash = (hash ^ c) * 1099511628211ULL;
    char line[96];
    std::snprintf(line, sizeof line, "raw length=%zu fnv1a=%016llx\n", reply.size(),
                  static_cast<unsigned long long>(hash));
    return line + ("  begins: " + Escape(reply.substr(0, 200)) + "\n");
}

// The document after the declaration, shown by its parts when they give it back byte for byte.
std::optional<std::string> ShowDocument(const std::string& reply, size_t body) {
    for (const Form& form : Forms()) {
        size_t at = body;
        auto holes = Match(form.pattern, reply, at);
        if (holes && at == reply.size() && Fill(form.pattern, *holes) == reply.substr(body))
            return ShowForm(form, *holes);
    }
    if (auto set = ReadResultSet(reply, body); set && RenderResultSet(*set) == reply.substr(body))
        return ShowResultSet(*set);
    return std::nullopt;
}

} // namespace

std::string Escape(const std::string& bytes, const char* extra) {
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c >= 0x20 && c < 0x7f && std::strchr(extra, c) == nullptr) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::optional<std::string> Unescape(const std::string& text, bool lenient) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || (lenient && i + 1 == text.size())) {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x':
            if (i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
                break;
            }
            if (!lenient) return std::nullopt;
            out += "\\x";
            break;
        default:
            if (!lenient) return std::nullopt;
            out += '\\';
            out += text[i];
            break;
        }
    }
    return out;
}

std::optional<std::string> Render(const std::string& description) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < description.size();) {
        size_t end = description.find('\n', at);
        if (end == std::string::npos) return std::nullopt;
        lines.push_back(description.substr(at, end - at));
        at = end + 1;
    }
    if (lines.empty()) return std::nullopt;
    if (lines.size() == 1 && lines[0] == "no reply") return std::string();
    if (lines.size() == 1 && lines[0].compare(0, 5, "raw: ") == 0) return Unescape(lines[0].substr(5));
    size_t first = 0;
    Attributes encoding = {{"encoding", "UTF-8"}};
    if (lines[0].compare(0, 9, "encoding ") == 0) {
        // "encoding VALUE" reads as the attribute " encoding=VALUE".
        std::string line = " encoding=" + lines[0].substr(9);
        size_t at = 0;
        encoding.clear();
        if (!ReadShownAttributes(line, at, encoding) || encoding.size() != 1) return std::nullopt;
        first = 1;
    }
    if (first >= lines.size()) return std::nullopt;
    auto body =
        lines[first].compare(0, 9, "resultset") == 0 && (lines[first].size() == 9 || lines[first][9] == ' ')
            ? RenderShownResultSet(lines, first)
            : RenderShownForm(lines, first);
    if (!body) return std::nullopt;
    return Fill(kDeclaration, {encoding[0].value}) + *body;
}

std::string Describe(const std::string& reply) {
    if (reply.empty()) return "no reply\n";
    size_t at = 0;
    auto declaration = Match(kDeclaration, reply, at);
    if (!declaration || Fill(kDeclaration, *declaration) != reply.substr(0, at)) return ShowRaw(reply);
    auto document = ShowDocument(reply, at);
    if (!document) return ShowRaw(reply);
    const std::string& encoding = (*declaration)[0];
    std::string description =
        (encoding == "UTF-8" ? std::string() : "encoding " + Token(encoding) + "\n") + *document;
    // The lines must stand for this reply and no other.
    if (Render(description) != reply) return ShowRaw(reply);
    return description;
}

} // namespace replytranscript
