// The reply model's life cycle and the driver's reading of the engine's XML replies. The shared reply
// reader (zreplyreader.h) hands a reply's elements to the handlers here, which build the driver's
// ReplyResultSet: a result set's column metadata and rows, a Fault or Success message, or a property as a
// one-column, one-row result. The engine's own plain replies are read without expat, anything else through
// it. The model keeps the reply's UTF-8; texts reach the application's character set only when they are
// handed to it.
#include "odbc_reply.h"

#include "odbc_log.h"
#include "odbc_metadata.h"
#include "zfxbase64.h"
#include "zfxruntime.h"
#include "zreplyreader.h"

#include <climits>
#include <cstring>
#include <expat.h>
#include <new>
#include <string_view>
#include <string>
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

// Whether a reply's column descriptions may be kept for the next reply (ReplyHeadKeep): they may when the
// first ResultSetMetaData element starts with nothing taken yet (no column, no row, no open element) and
// holds nothing but ColumnMetaData elements and blanks, so that reading them again in the same place would
// add exactly those columns and change nothing else.
enum class HeadState { Before, InMetaData, Kept, Not };

// The handler of one reply.
struct ParseContext final : zreply::ReplyHandler {
    ParseContext(ParseStatus& status, ReplyResultSet& result)
        : status(status), result(result), fixedColumns(!result.columns.empty()) {}
    // A reply read without the column descriptions it shares with a kept one: result holds those columns
    // as if they had been read in their place, and the reply's own are taken as always.
    ParseContext(ParseStatus& status, ReplyResultSet& result, bool fixed)
        : status(status), result(result), fixedColumns(fixed) {}

    ParseStatus& status;
    ReplyResultSet& result;
    bool fixedColumns;           // the result came with its columns: the reply's are not taken
    std::vector<Frame> stack;    // one frame per open Row, Column, P and property
    bool piecesStay = false;     // the reader's pieces stay valid to the end of the reading (readPlain)
    std::string_view runPiece;   // the character data since the last tag while it is one such piece
    std::string run;             // else the character data since the last tag
    zreply::ValueText valueText; // which runs are a value's text
    std::string text;            // the text collected since it was last taken
    HeadState head = HeadState::Before;
    size_t headColumns = 0; // the columns the kept descriptions gave (a later element may add others)

    void startElement(const char* name, const char** atts) override;
    void endElement(const char* name) override;
    void characters(const char* s, size_t n) override {
        if (n == 0) return;
        if (piecesStay && runPiece.empty() && run.empty()) {
            runPiece = std::string_view(s, n);
            return;
        }
        if (!runPiece.empty()) {
            run.assign(runPiece);
            runPiece = {};
        }
        run.append(s, n);
    }
};

using zreply::attribute;
using zreply::Element;

// Moves the character data gathered since the last tag into the collected text: a value's text (whole)
// as it is; elsewhere white space is the document's layout (zreply::appendText, zreply::ValueText).
void takeRun(ParseContext& ctx, bool whole) {
    const std::string_view run = ctx.runPiece.empty() ? std::string_view(ctx.run) : ctx.runPiece;
    if (run.empty()) return;
    if (ctx.head == HeadState::InMetaData && !zreply::allBlank(run)) ctx.head = HeadState::Not;
    zreply::appendText(run, whole, [&](std::string_view piece) { ctx.text.append(piece); });
    ctx.runPiece = {};
    ctx.run.clear();
}

std::string takeText(ParseContext& ctx) {
    std::string t;
    t.swap(ctx.text);
    return t;
}

std::string attributeText(const char** atts, const char* name) {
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

int32_t numberAttribute(const char** atts, const char* name) {
    return leadingNumber(attribute(atts, name));
}

bool isTrue(const char* value) {
    return value != nullptr && strcasecmp(value, "true") == 0;
}

// Hands each attribute of a tag to take as its name and value, in the tag's order: one pass over the tag
// whatever the element reads of it (a tag names an attribute once; both readers refuse one that does not).
template <class Take> void eachAttribute(const char** atts, Take&& take) {
    for (; atts != nullptr && atts[0] != nullptr; atts += 2)
        take(atts[0], atts[1]);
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

void startProperty(ParseContext& ctx, const char** atts) {
    ReplyResultSet& r = ctx.result;
    r.statementType = "SELECT";
    r.columnCount = 1;
    r.rowCount = 1;
    if (!ctx.fixedColumns) {
        ReplyColumn column;
        column.tableName = kPropertyTable;
        // The first attribute names the property when it is "name".
        if (atts != nullptr && atts[0] != nullptr && zreply::isName(atts[0], "name"))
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

void startElement(ParseContext& ctx, const char* name, const char** atts) {
    const Element element = zreply::elementOf(name);
    takeRun(ctx, ctx.valueText.start(element, atts));
    ReplyResultSet& r = ctx.result;
    if (element == Element::ResultSetMetaData)
        ctx.head = ctx.head == HeadState::Before && !ctx.fixedColumns && ctx.stack.empty() &&
                           r.columns.empty() && r.rows.empty()
                       ? HeadState::InMetaData
                       : HeadState::Not;
    else if (ctx.head == HeadState::InMetaData ? element != Element::ColumnMetaData
                                               : element == Element::ColumnMetaData)
        ctx.head = HeadState::Not;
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
        eachAttribute(atts, [&c](const char* name, const char* value) {
            switch (name[0]) {
            case 'I':
                if (zreply::isName(name, "ID")) c.id = leadingNumber(value);
                break;
            case 't':
                if (zreply::isName(name, "tableName")) c.tableName = value;
                break;
            case 'c':
                if (zreply::isName(name, "columnName"))
                    c.columnName = value;
                else if (zreply::isName(name, "columnLabel"))
                    c.columnLabel = value;
                else if (zreply::isName(name, "columnType"))
                    c.columnType = value;
                break;
            case 'p':
                if (zreply::isName(name, "precision")) c.precision = leadingNumber(value);
                break;
            case 'm':
                if (zreply::isName(name, "maxLength")) c.maxLength = leadingNumber(value);
                break;
            case 'i':
                if (zreply::isName(name, "isNullable")) c.nullable = isTrue(value);
                break;
            default:
                break;
            }
        });
        c.sqlType = sqlTypeFromName(c.columnType);
        r.columns.push_back(std::move(c));
    } else if (element == Element::Row) {
        ReplyRow row;
        row.cells.reserve(r.columns.size()); // a cell per column the reply described
        eachAttribute(atts, [&row](const char* name, const char* value) {
            if (zreply::isName(name, "rowNumber"))
                row.rowNumber = leadingNumber(value);
            else if (zreply::isName(name, "recordNumber"))
                row.recordNumber = leadingNumber(value);
            else if (zreply::isName(name, "partNumber"))
                row.partNumber = leadingNumber(value);
        });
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
        ReplyCell& cell = row->cells.emplace_back();
        eachAttribute(atts, [&cell](const char* name, const char* value) {
            switch (name[0]) {
            case 'I':
                if (zreply::isName(name, "ID")) cell.id = leadingNumber(value);
                break;
            case 'n':
                if (zreply::isName(name, "null")) cell.isNull = isTrue(value);
                break;
            case 'f':
                if (zreply::isName(name, "fetchKey")) cell.fetchKey = value;
                break;
            case 'e':
                if (zreply::isName(name, "encoding")) cell.encoding = value;
                break;
            default:
                break;
            }
        });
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
        ctx.stack.push_back({Frame::Part, f.row, f.cell, cell->partCount++});
    }
    // ResultSet, ResultSetData, Success and any other element: nothing at the start.
}

void endCell(ParseContext& ctx, const Frame& f) {
    ReplyCell* cell = cellOf(ctx, f);
    std::string text = takeText(ctx);
    if (cell == nullptr) return;
    // The cell's own text is the value; without it, its first paragraph, which its end left in data.
    if (!text.empty())
        cell->data = std::move(text);
    else if (cell->partCount == 0)
        cell->data.reset();
    if (!cell->data) return;
    // An encoded value is decoded whether it came as the cell's text or as its paragraph.
    if (!cell->encoding.empty()) cell->data = decodeBase64(*cell->data);
}

void endElement(ParseContext& ctx, const char* name) {
    const Element element = zreply::elementOf(name);
    takeRun(ctx, ctx.valueText.end(element));
    if (element == Element::ResultSetMetaData && ctx.head == HeadState::InMetaData) {
        ctx.head = ctx.result.columns.empty() ? HeadState::Not : HeadState::Kept;
        ctx.headColumns = ctx.result.columns.size();
    }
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
        // The first paragraph is the value unless the cell has text of its own (endCell); the others
        // are read and dropped.
        if (cell != nullptr && f.part == 0) cell->data = std::move(text);
    }
}

void ParseContext::startElement(const char* name, const char** atts) {
    ::startElement(*this, name, atts);
}

void ParseContext::endElement(const char* name) {
    ::endElement(*this, name);
}

} // namespace

void freeResultSet(std::unique_ptr<ReplyResultSet>& result) {
    if (!result) return;
    odbcLog("freeResultSet", "Enter");
    result.reset();
    odbcLog("freeResultSet", "Exit");
}

std::optional<std::string> replyCellText(const ReplyRow& row, size_t i) {
    if (i >= row.cells.size()) return std::nullopt;
    const ReplyCell& c = row.cells[i];
    if (c.isNull) return std::nullopt;
    return c.data.value_or(std::string());
}

void setReplyCellText(ReplyCell& cell, std::string_view text) {
    cell.data = std::string(text);
    cell.isNull = false;
}

void setReplyCellInt(ReplyCell& cell, int32_t n) {
    setReplyCellText(cell, std::to_string(n));
}

namespace {

// Where the column descriptions of a reply lie: from the first ColumnMetaData tag to the end tag of the
// ResultSetMetaData element. In a reply the plain reader took, every '<' begins a tag, so the first place
// that reads like such a tag is one. False when either is missing or they are out of order.
bool columnDescriptionsOf(std::string_view reply, size_t& begin, size_t& end) {
    auto tag = [&reply](std::string_view opening, size_t from) {
        for (size_t at = reply.find(opening, from); at != std::string_view::npos;
             at = reply.find(opening, at + 1)) {
            const size_t next = at + opening.size();
            if (next < reply.size() &&
                (zreply::isXmlBlank(reply[next]) || reply[next] == '>' || reply[next] == '/'))
                return at;
        }
        return std::string_view::npos;
    };
    begin = tag("<ColumnMetaData", 0);
    end = tag("</ResultSetMetaData", 0);
    return begin != std::string_view::npos && end != std::string_view::npos && begin < end;
}

} // namespace

ParseStatus parseXml(const char* data, size_t length, std::unique_ptr<ReplyResultSet>& result,
                     ReplyHeadKeep* keep) {
    const std::string_view reply(data, length);
    size_t begin = 0, end = 0;
    const bool described = keep != nullptr && !result && columnDescriptionsOf(reply, begin, end);
    if (described && keep->columnsBegin == begin && keep->head.size() == end &&
        reply.substr(0, end) == keep->head) {
        // The same bytes as the kept reply up to the end of its column descriptions: read in the same
        // place, they would give the same columns and change nothing else, so the reply is read without
        // them, its result starting with the kept columns. A reply that does not read so is read whole.
        std::string rest;
        rest.reserve(length - (end - begin));
        rest.append(reply.substr(0, begin)).append(reply.substr(end));
        ParseStatus status;
        auto own = std::make_unique<ReplyResultSet>();
        own->columns = keep->columns;
        ParseContext ctx(status, *own, false);
        ctx.piecesStay = true;
        if (zreply::readPlainInPlace(rest.data(), rest.size(), ctx)) {
            odbcLog("parseXml", "Allocates result");
            result = std::move(own);
            return status;
        }
    }
    // The reply is read into a result of its own, so that one left to expat half way finds the result as
    // it was.
    ParseStatus status;
    auto own = result ? std::make_unique<ReplyResultSet>(*result) : std::make_unique<ReplyResultSet>();
    ParseContext ctx(status, *own);
    ctx.piecesStay = true;
    if (!zreply::readPlain(data, length, ctx)) return parseXmlExpat(data, length, result);
    if (!result) odbcLog("parseXml", "Allocates result");
    if (described && ctx.head == HeadState::Kept && end <= kMostKeptReplyHead) {
        keep->head.assign(reply.substr(0, end));
        keep->columnsBegin = begin;
        keep->columns.assign(own->columns.begin(),
                             own->columns.begin() + static_cast<std::ptrdiff_t>(ctx.headColumns));
    }
    result = std::move(own);
    return status;
}

ParseStatus parseXmlExpat(const char* data, size_t length, std::unique_ptr<ReplyResultSet>& result) {
    ParseStatus status;
    if (!result) {
        odbcLog("parseXml", "Allocates result");
        result = std::make_unique<ReplyResultSet>();
    }
    ParseContext ctx(status, *result);
    const zreply::ExpatOutcome outcome = zreply::readExpat(data, length, ctx);
    if (!outcome.parsed) {
        // Expat's code 1 is its own exhausted heap; it must never read as success.
        if (outcome.code == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
        status.status = outcome.code == XML_ERROR_NONE ? -1 : static_cast<int32_t>(outcome.code);
        status.message = outcome.text != nullptr ? outcome.text : "";
        odbcLog("parseXml", "Error %s", status.message->c_str());
    }
    return status;
}
