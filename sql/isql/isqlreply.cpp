// isqlreply.cpp: reading an engine reply with expat into the table model, and its display (isqlreply.h).
#include "isqlreply.h"

#include "isqlcharset.h"
#include "isqllink.h"
#include "zfxbase64.h"
#include "zfxruntime.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <new>
#include <strings.h>

namespace {

const char* const kTypeLongVarchar = "LONG VARCHAR";
const char* const kTypeLongVarbinary = "LONG VARBINARY";

bool sameNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

bool isLongType(const std::string& type) {
    return type.size() >= 5 && strncasecmp(type.c_str(), "LONG ", 5) == 0;
}

bool isXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool allBlank(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!isXmlBlank(p[i])) return false;
    return true;
}

// A decimal column number; false for anything else.
bool parseDecimal(const char* text, int& value) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

const char* attribute(const XML_Char** atts, const char* name) {
    for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
        if (strcmp(atts[i], name) == 0) return atts[i + 1];
    return nullptr;
}

// The expat user data for one reply.
struct ISQLParseContext {
    ISQLLink* link = nullptr;
    const ISQLTextConverter* conv = nullptr;
    ISQLTable table;
    // The column (Fault, Success, property) or cell (Column) that waits for its element's end. Every
    // element that pushes pushes exactly one entry, possibly none for a cell without a column, so the
    // properly nested ends always pop what their start pushed.
    ZfxPtrStack pending;
    CStringBuffer chars{4092};
    // Character data since the last tag, judged as a whole (appendUtf8Text).
    std::string run;
    // Open paragraphs (P): their character data is a value's text, kept whole.
    int paragraphs = 0;
    // Where the cell's first paragraph ends in chars; -1 before it has ended.
    int firstParagraphEnd = -1;
    // The cell of the open Column element, if any.
    ISQLColumnValue* cell = nullptr;
    bool fault = false;
    bool showSubs = false;
    XML_Parser parser = nullptr;
    bool outOfMemory = false;
};

// Appends one chunk of UTF-8 text to out in the terminal's character set.
void appendUtf8AsAnsi(const ISQLTextConverter& conv, CStringBuffer& out, const char* text, size_t n) {
    conv.append(out, text, n);
}

// Moves the character data gathered since the last tag into the character buffer. A paragraph (P) holds a
// value's text: it is kept whole, line ends and blanks included. Elsewhere white space is the document's
// layout: blanks, tabs and line breaks between elements are dropped, and so are line breaks and blank-only
// lines of a text outside a paragraph. The text is judged as a whole, never by the pieces the parser
// happens to report, so a blank between two character references ("&lt; &gt;") stays where it is.
void appendUtf8Text(ISQLParseContext& ctx) {
    const std::string& run = ctx.run;
    if (ctx.paragraphs > 0) {
        if (!run.empty()) appendUtf8AsAnsi(*ctx.conv, ctx.chars, run.data(), run.size());
    } else if (!allBlank(run.data(), run.size())) {
        size_t start = 0;
        while (start <= run.size()) {
            size_t end = run.find('\n', start);
            if (end == std::string::npos) end = run.size();
            if (!allBlank(run.data() + start, end - start))
                appendUtf8AsAnsi(*ctx.conv, ctx.chars, run.data() + start, end - start);
            start = end + 1;
        }
    }
    ctx.run.clear();
}

void addPseudoColumnValue(ISQLColumnInfo* column, const char* text) {
    auto* value = new ISQLColumnValue();
    value->setText(text);
    column->addValue(value);
}

ISQLColumnInfo* addPseudoColumn(ISQLTable& table, const char* name, int id) {
    auto* column = new ISQLColumnInfo();
    column->setName(name);
    column->setId(id);
    return table.addColumn(column);
}

void startElement(ISQLParseContext& ctx, const char* name, const XML_Char** atts) {
    appendUtf8Text(ctx);
    if (strcmp(name, "Fault") == 0) {
        static const char* const kFaultAttributes[] = {"faultCode", "faultSource", "faultContext"};
        for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
            for (int k = 0; k < 3; ++k)
                if (strcmp(atts[i], kFaultAttributes[k]) == 0)
                    addPseudoColumnValue(addPseudoColumn(ctx.table, atts[i], k + 1), atts[i + 1]);
        ctx.pending.push(addPseudoColumn(ctx.table, "description", 4));
    } else if (strcmp(name, "Success") == 0) {
        ctx.pending.push(addPseudoColumn(ctx.table, "message", 1));
    } else if (strcmp(name, "property") == 0) {
        ctx.pending.push(addPseudoColumn(ctx.table, attribute(atts, "name"), 1));
    } else if (strcmp(name, "ColumnMetaData") == 0) {
        auto* column = new ISQLColumnInfo();
        column->setId(attribute(atts, "ID"));
        column->setName(attribute(atts, "columnName"));
        column->setType(attribute(atts, "columnType"));
        if (const char* label = attribute(atts, "columnLabel")) column->setName(label);
        ctx.table.addColumn(column);
    } else if (strcmp(name, "Column") == 0) {
        ISQLColumnInfo* column = ctx.table.findColumn(attribute(atts, "ID"));
        if (column == nullptr) {
            // A cell of no known column is malformed; it is read and dropped.
            ctx.pending.push(nullptr);
            return;
        }
        auto* value = new ISQLColumnValue();
        const char* null = attribute(atts, "null");
        value->setNull(null != nullptr && strcmp(null, "true") == 0);
        value->setFetchKey(attribute(atts, "fetchKey"));
        value->setEncoding(attribute(atts, "encoding"));
        column->addValue(value);
        ctx.cell = value;
        if (!value->getFetchKey().empty()) {
            if (sameNoCase(column->getType(), kTypeLongVarchar))
                value->setText(fetchObjectText(ctx.link, *ctx.conv, value->getFetchKey()));
            else if (sameNoCase(column->getType(), kTypeLongVarbinary))
                value->setText("[fetchKey=\"" + value->getFetchKey() + "\"]");
        }
        ctx.pending.push(value);
    } else if (strcmp(name, "P") == 0) {
        ++ctx.paragraphs;
    }
}

// The text of a cell from the character buffer, by its column's type: a large value whole; another value
// with all its paragraphs (without the last line feed) when subfields are shown, else its first paragraph.
// A paragraph's own line ends are part of its text.
int cellTextLength(const ISQLParseContext& ctx, const std::string& type) {
    const CStringBuffer& chars = ctx.chars;
    const int n = chars.length();
    if (isLongType(type)) return n;
    if (ctx.showSubs) return (n > 0 && chars.c_str()[n - 1] == '\n') ? n - 1 : n;
    return ctx.firstParagraphEnd >= 0 && ctx.firstParagraphEnd < n ? ctx.firstParagraphEnd : n;
}

void endCell(ISQLParseContext& ctx, ISQLColumnValue* value) {
    if (value != nullptr && value->getFetchKey().empty()) {
        const std::string& type = value->getColumnInfo()->getType();
        const int length = cellTextLength(ctx, type);
        if (!value->getEncoding().empty()) {
            std::string encoded(ctx.chars.c_str(), static_cast<size_t>(length));
            char* bytes = nullptr;
            const int count = base64Decode(encoded.c_str(), length, &bytes);
            if (count < 0) throw std::bad_alloc();
            if (sameNoCase(type, kTypeLongVarchar))
                value->setText(ctx.conv->convert(bytes, static_cast<size_t>(count)));
            else
                value->setText(bytes, count);
            zfxFree(bytes);
        } else {
            value->setText(ctx.chars.c_str(), length);
        }
    }
    ctx.chars.clear();
    ctx.firstParagraphEnd = -1;
}

void endElement(ISQLParseContext& ctx, const char* name) {
    // A large text's paragraph comes as lines that each end in a line feed; the last one ends the
    // paragraph, which the display puts back as a line of its own.
    if (strcmp(name, "P") == 0 && ctx.cell != nullptr && isLongType(ctx.cell->getColumnInfo()->getType()) &&
        !ctx.run.empty() && ctx.run.back() == '\n')
        ctx.run.pop_back();
    appendUtf8Text(ctx);
    const bool fault = strcmp(name, "Fault") == 0;
    if (fault || strcmp(name, "Success") == 0 || strcmp(name, "property") == 0) {
        auto* column = static_cast<ISQLColumnInfo*>(ctx.pending.pop());
        if (column != nullptr) {
            auto* value = new ISQLColumnValue();
            value->setText(ctx.chars);
            column->addValue(value);
        }
        ctx.chars.clear();
        ctx.firstParagraphEnd = -1;
        ctx.table.addRow();
        if (fault) ctx.fault = true;
    } else if (strcmp(name, "Row") == 0) {
        ctx.table.addRow();
    } else if (strcmp(name, "Column") == 0) {
        endCell(ctx, static_cast<ISQLColumnValue*>(ctx.pending.pop()));
        ctx.cell = nullptr;
    } else if (strcmp(name, "P") == 0) {
        if (ctx.paragraphs > 0) --ctx.paragraphs;
        if (ctx.firstParagraphEnd < 0) ctx.firstParagraphEnd = ctx.chars.length();
        ctx.chars.append("\n", 1);
    }
}

// The expat handlers. Nothing may unwind through the parser: a failed allocation stops the parse.
void XMLCALL isqlStartElement(void* userData, const XML_Char* name, const XML_Char** atts) {
    auto& ctx = *static_cast<ISQLParseContext*>(userData);
    try {
        startElement(ctx, name, atts);
    } catch (const std::bad_alloc&) {
        ctx.outOfMemory = true;
        XML_StopParser(ctx.parser, XML_FALSE);
    }
}

void XMLCALL isqlEndElement(void* userData, const XML_Char* name) {
    auto& ctx = *static_cast<ISQLParseContext*>(userData);
    try {
        endElement(ctx, name);
    } catch (const std::bad_alloc&) {
        ctx.outOfMemory = true;
        XML_StopParser(ctx.parser, XML_FALSE);
    }
}

void XMLCALL isqlCharacterData(void* userData, const XML_Char* s, int len) {
    auto& ctx = *static_cast<ISQLParseContext*>(userData);
    try {
        ctx.run.append(s, static_cast<size_t>(len));
    } catch (const std::bad_alloc&) {
        ctx.outOfMemory = true;
        XML_StopParser(ctx.parser, XML_FALSE);
    }
}

} // namespace

// ---- Model ---------------------------------------------------------------------------------------------

ISQLColumnInfo::~ISQLColumnInfo() {
    for (int i = 0; i < m_values.count(); ++i)
        delete static_cast<ISQLColumnValue*>(m_values.get(i));
}

void ISQLColumnInfo::setId(const char* decimal) {
    int id = 0;
    m_id = parseDecimal(decimal, id) ? id : 0;
}

ISQLColumnValue* ISQLColumnInfo::addValue(ISQLColumnValue* value) {
    value->setColumnInfo(this);
    m_values.append(value);
    return value;
}

ISQLColumnValue* ISQLColumnInfo::getLastValue() const {
    return static_cast<ISQLColumnValue*>(m_values.get(m_values.count() - 1));
}

void ISQLColumnValue::setText(const std::string& text) {
    m_text.clear();
    size_t done = 0;
    while (done < text.size()) {
        const size_t step = std::min<size_t>(text.size() - done, INT_MAX / 2);
        m_text.append(text.data() + done, static_cast<int>(step));
        done += step;
    }
}

ISQLTable::~ISQLTable() {
    for (int i = 0; i < m_rows.count(); ++i)
        delete static_cast<ISQLTableRow*>(m_rows.get(i));
    for (int i = 0; i < m_columns.count(); ++i)
        delete static_cast<ISQLColumnInfo*>(m_columns.get(i));
}

ISQLColumnInfo* ISQLTable::addColumn(ISQLColumnInfo* column) {
    m_columns.append(column);
    return column;
}

ISQLTableRow* ISQLTable::addRow() {
    auto* row = new ISQLTableRow();
    m_rows.append(row);
    for (int i = 0; i < m_columns.count(); ++i) {
        auto* column = static_cast<ISQLColumnInfo*>(m_columns.get(i));
        if (column->getValueCount() > column->m_rowMark) row->addValue(column->getLastValue());
        column->m_rowMark = column->getValueCount();
    }
    return row;
}

ISQLColumnInfo* ISQLTable::findColumn(const char* decimal) const {
    int id = 0;
    if (!parseDecimal(decimal, id)) return nullptr;
    for (int i = 0; i < m_columns.count(); ++i) {
        auto* column = static_cast<ISQLColumnInfo*>(m_columns.get(i));
        if (column->getId() == id) return column;
    }
    return nullptr;
}

void ISQLTable::format(CStringBuffer& out) const {
    char dashes[kIsqlDashLineWidth + 1];
    memset(dashes, '-', kIsqlDashLineWidth);
    dashes[kIsqlDashLineWidth] = '\n';
    for (int r = 0; r < m_rows.count(); ++r) {
        out.append(dashes, kIsqlDashLineWidth + 1);
        const auto* row = static_cast<const ISQLTableRow*>(m_rows.get(r));
        for (int v = 0; v < row->getValueCount(); ++v) {
            const ISQLColumnValue* value = row->getValue(v);
            const std::string& name = value->getColumnInfo()->getName();
            out.append(name.data(), static_cast<int>(name.size()));
            if (value->isNull()) {
                out.append(": (null)\n", -1);
            } else {
                out.append(": ", 2);
                out.append(value->getText());
                out.append("\n", 1);
            }
        }
    }
    out.append(dashes, kIsqlDashLineWidth + 1);
}

// ---- Parse ---------------------------------------------------------------------------------------------

bool parseResponse(ISQLLink* link, const ISQLTextConverter& conv, bool showSubs, const char* reply,
                   int length, CStringBuffer& output, bool& fault) {
    ISQLParseContext ctx;
    ctx.link = link;
    ctx.conv = &conv;
    ctx.showSubs = showSubs;

    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) throw std::bad_alloc();
    ctx.parser = parser;
    XML_SetElementHandler(parser, isqlStartElement, isqlEndElement);
    XML_SetCharacterDataHandler(parser, isqlCharacterData);
    XML_SetUserData(parser, &ctx);

    const bool parsed = XML_Parse(parser, reply, length < 0 ? 0 : length, XML_TRUE) == XML_STATUS_OK;
    if (ctx.outOfMemory) {
        XML_ParserFree(parser);
        throw std::bad_alloc();
    }
    if (parsed) {
        output.clear();
        ctx.table.format(output);
        fault = ctx.fault;
    } else {
        const XML_Error code = XML_GetErrorCode(parser);
        output.format("Response parsing error #%d: %s", static_cast<int>(code), XML_ErrorString(code));
        fault = true;
    }
    XML_ParserFree(parser);
    return parsed;
}

std::string fetchObjectText(ISQLLink* link, const ISQLTextConverter& conv, const std::string& key) {
    if (link == nullptr) return std::string();
    ISQLCall call;
    call.function = "sqlgetobject";
    call.text = "FETCHKEY=" + key + "\n";
    call.blockSize = 1;
    call.block = 0;
    const int32_t result = link->call(call);
    if (result & 1) {
        if (call.kind.compare(0, 4, "TEXT") == 0) return conv.convert(call.data.data(), call.data.size());
        if (!call.data.empty()) return "(BINARY DATA NOT SHOWN)";
        return std::string();
    }
    return call.message;
}
