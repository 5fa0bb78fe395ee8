// isqlreply.cpp: reading an engine reply into the table model, and its display (isqlreply.h). The document
// is read with expat through the reply reader the driver shares (zreplyreader.h); the handlers here build
// the console's table.
#include "isqlreply.h"

#include "isqlcharset.h"
#include "isqllink.h"
#include "zfxbase64.h"
#include "zfxruntime.h"
#include "zreplyreader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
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

using zreply::attribute;
using zreply::Element;

// The handler of one reply.
struct ISQLParseContext final : zreply::ReplyHandler {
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
    // Which runs are a value's text, kept whole.
    zreply::ValueText valueText;
    // Where the cell's first paragraph ends in chars; -1 before it has ended.
    int firstParagraphEnd = -1;
    // The cell of the open Column element, if any.
    ISQLColumnValue* cell = nullptr;
    bool fault = false;
    bool showSubs = false;
    // Why large values of the reply could not be fetched, one line each: such a reply is a failure,
    // never a table that shows the reason as a value.
    std::string fetchFailures;
    // The fetch key of the Object element being read (GET OBJECT's reply).
    std::string objectKey;

    void startElement(const char* name, const char** atts) override;
    void endElement(const char* name) override;
    void characters(const char* text, size_t length) override;
};

// Character data: gathered until the next tag, where it is judged as a whole (appendUtf8Text).
void isqlCharacterData(ISQLParseContext& ctx, const char* text, size_t length) {
    ctx.run.append(text, length);
}

// Appends one chunk of UTF-8 text to out in the terminal's character set.
void appendUtf8AsAnsi(const ISQLTextConverter& conv, CStringBuffer& out, const char* text, size_t n) {
    conv.append(out, text, n);
}

// Moves the character data gathered since the last tag into the character buffer, in the terminal's
// character set: a value's text (whole) as it is; elsewhere white space is the document's layout
// (zreply::appendText, zreply::ValueText).
void appendUtf8Text(ISQLParseContext& ctx, bool whole) {
    zreply::appendText(ctx.run, whole, [&](std::string_view piece) {
        appendUtf8AsAnsi(*ctx.conv, ctx.chars, piece.data(), piece.size());
    });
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

void isqlStartElement(ISQLParseContext& ctx, const char* name, const char** atts) {
    const Element element = zreply::elementOf(name);
    appendUtf8Text(ctx, ctx.valueText.start(element, atts));
    // A large text's paragraphs stand apart by an empty line, as the text fetched by its key shows them.
    if (element == Element::P && ctx.cell != nullptr && isLongType(ctx.cell->getColumnInfo()->getType()) &&
        ctx.firstParagraphEnd >= 0)
        ctx.chars.append("\n", 1);
    if (element == Element::Fault) {
        // The fault's code is shown with its text; its source and context (the engine's file and line, and
        // function) mean nothing to a user and are left out (-showxml shows the whole reply).
        for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
            if (strcmp(atts[i], "faultCode") == 0)
                addPseudoColumnValue(addPseudoColumn(ctx.table, atts[i], 1), atts[i + 1]);
        ctx.pending.push(addPseudoColumn(ctx.table, "description", 4));
    } else if (element == Element::Success) {
        ctx.pending.push(addPseudoColumn(ctx.table, "message", 1));
    } else if (element == Element::Property) {
        ctx.pending.push(addPseudoColumn(ctx.table, attribute(atts, "name"), 1));
    } else if (element == Element::ColumnMetaData) {
        auto* column = new ISQLColumnInfo();
        column->setId(attribute(atts, "ID"));
        column->setName(attribute(atts, "columnName"));
        column->setType(attribute(atts, "columnType"));
        if (const char* label = attribute(atts, "columnLabel")) column->setName(label);
        ctx.table.addColumn(column);
    } else if (element == Element::Column) {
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
            if (sameNoCase(column->getType(), kTypeLongVarchar)) {
                bool failed = false;
                const std::string text = fetchObjectText(ctx.link, *ctx.conv, value->getFetchKey(), &failed);
                if (failed)
                    ctx.fetchFailures +=
                        "The value of column " + column->getName() + " could not be fetched: " + text + "\n";
                else
                    value->setText(text);
            } else if (sameNoCase(column->getType(), kTypeLongVarbinary))
                value->setText("[fetchKey=\"" + value->getFetchKey() + "\"]");
        }
        ctx.pending.push(value);
    } else if (element == Element::Object) {
        // GET OBJECT's reply: one value, shown as a row of one column, OBJECT, of the object's type.
        auto* column = new ISQLColumnInfo();
        column->setId(1);
        column->setName("OBJECT");
        const char* type = attribute(atts, "type");
        column->setType(type != nullptr ? type : kTypeLongVarchar);
        ctx.table.addColumn(column);
        auto* value = new ISQLColumnValue();
        const char* null = attribute(atts, "null");
        value->setNull(null != nullptr && strcmp(null, "true") == 0);
        value->setEncoding(attribute(atts, "encoding"));
        const char* key = attribute(atts, "fetchKey");
        ctx.objectKey = key != nullptr ? key : "";
        column->addValue(value);
        ctx.cell = value;
        ctx.pending.push(value);
    }
}

// The text of a cell from the character buffer, by its column's type: a large value whole; another value
// with all its paragraphs (without the line feed that ends the last) when subfields are shown, else its
// first paragraph. A paragraph's own line ends are part of its text, and so are those of a value that
// stands in its Column without paragraphs.
int cellTextLength(const ISQLParseContext& ctx, const std::string& type) {
    const CStringBuffer& chars = ctx.chars;
    const int n = chars.length();
    if (isLongType(type)) return n;
    if (ctx.showSubs)
        return (ctx.firstParagraphEnd >= 0 && n > 0 && chars.c_str()[n - 1] == '\n') ? n - 1 : n;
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

void isqlEndElement(ISQLParseContext& ctx, const char* name) {
    const Element element = zreply::elementOf(name);
    // A large text's paragraph comes as lines that each end in a line feed; the last one ends the
    // paragraph, which the display puts back as a line of its own.
    if (element == Element::P && ctx.cell != nullptr && isLongType(ctx.cell->getColumnInfo()->getType()) &&
        !ctx.run.empty() && ctx.run.back() == '\n')
        ctx.run.pop_back();
    appendUtf8Text(ctx, ctx.valueText.end(element));
    const bool fault = element == Element::Fault;
    if (fault || element == Element::Success || element == Element::Property) {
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
    } else if (element == Element::Row) {
        ctx.table.addRow();
    } else if (element == Element::Column) {
        endCell(ctx, static_cast<ISQLColumnValue*>(ctx.pending.pop()));
        ctx.cell = nullptr;
    } else if (element == Element::Object) {
        auto* value = static_cast<ISQLColumnValue*>(ctx.pending.pop());
        endCell(ctx, value);
        ctx.cell = nullptr;
        // Bytes are not for the screen: the line says how many there are and how to have them in a file.
        if (value != nullptr && sameNoCase(value->getColumnInfo()->getType(), kTypeLongVarbinary) &&
            !value->isNull())
            value->setText("[" + std::to_string(value->getText().length()) +
                           "-byte LONG VARBINARY object: OBJECT " + ctx.objectKey +
                           " <file> writes it to a file]");
        ctx.table.addRow();
    } else if (element == Element::P) {
        if (ctx.firstParagraphEnd < 0) ctx.firstParagraphEnd = ctx.chars.length();
        ctx.chars.append("\n", 1);
    }
}

void ISQLParseContext::startElement(const char* name, const char** atts) {
    isqlStartElement(*this, name, atts);
}

void ISQLParseContext::endElement(const char* name) {
    isqlEndElement(*this, name);
}

void ISQLParseContext::characters(const char* text, size_t length) {
    isqlCharacterData(*this, text, length);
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
    const zreply::ExpatOutcome outcome =
        zreply::readExpat(reply, length < 0 ? 0 : static_cast<size_t>(length), ctx);
    if (outcome.parsed && !ctx.fetchFailures.empty()) {
        output.clear();
        output.append(ctx.fetchFailures.data(), static_cast<int>(ctx.fetchFailures.size()));
        fault = true;
    } else if (outcome.parsed) {
        output.clear();
        ctx.table.format(output);
        fault = ctx.fault;
    } else {
        output.format("Response parsing error #%d: %s", outcome.code, outcome.text);
        fault = true;
    }
    return outcome.parsed;
}

std::string fetchObjectText(ISQLLink* link, const ISQLTextConverter& conv, const std::string& key,
                            bool* failed) {
    if (failed != nullptr) *failed = false;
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
    if (failed != nullptr) *failed = true;
    if (!call.message.empty()) return call.message;
    // Without the engine's message the kernel's text for the code says what failed.
    return link->message(result);
}
