// The result-set model and its XML: column descriptions from select items or fields, the kernel-type to
// SQL-type mapping, the ResultSetMetaData element, the document frame around the rows of one block, the
// Row element of one fetched row, the row-count reply of INSERT, UPDATE and DELETE, and the reader of the
// rows of a nested search.
#include "zsqlresultset.h"

#include <atomic>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "zarnfieldinfo.h"
#include "zsqlfetchkey.h"
#include "zsqlreply.h"
#include "zsqlnodes.h"
#include "zsqlrowdata.h"
#include "zsqlrowshapes.h"
#include "zsqltypes.h"

namespace {

constexpr const char kCrLf[] = "\r\n";
// The log level of debug lines.
constexpr int kDebugLevel = 5;
constexpr const char kUnionTable[] = "UNION_RESULT";

// Room for at least `more` further bytes. A reply grows row by row to any size; growing it a fixed step at a
// time would copy the rows written so far once per step, so the room at least doubles whenever it runs
// out and writing n rows stays linear.
void EnsureRoom(CStringBuffer& out, long long more) {
    long long needed = static_cast<long long>(out.length()) + more + 1;
    if (needed <= out.capacity()) return;
    long long doubled = 2LL * out.capacity();
    long long room = needed > doubled ? needed : doubled;
    if (room >= INT_MAX / 2) room = needed; // near the buffer's limit: only what is needed
    out.reserve(static_cast<int>(room < INT_MAX ? room : INT_MAX - 1));
}

void AppendInt(CStringBuffer& out, long long value) {
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<int>(end - digits));
}

// The column a select item describes a value by: the item itself, the column of a VALUELIST, or the
// column argument of another function; NULL when there is none.
ZSQLColumnRef* ValueColumnOf(ZSQLScalar* item) {
    if (auto* column = dynamic_cast<ZSQLColumnRef*>(item)) return column;
    if (auto* function = dynamic_cast<ZSQLFunctionRef*>(item))
        return dynamic_cast<ZSQLColumnRef*>(function->GetArgument());
    return nullptr;
}

// The markup of a row or column description is put together here and goes into the reply in a few pieces:
// appending each attribute by itself cost more than the row's values.
class Markup {
public:
    explicit Markup(CStringBuffer& out) : out(out) {}
    ~Markup() { Flush(); }
    Markup(const Markup&) = delete;
    Markup& operator=(const Markup&) = delete;

    template <size_t N> Markup& Add(const char (&text)[N]) {
        static_assert(N - 1 <= kSpace, "a piece of markup larger than the work area");
        if (N - 1 > Room()) Flush();
        std::memcpy(end, text, N - 1);
        end += N - 1;
        return *this;
    }
    Markup& Int(long long value) {
        if (Room() < kDigits) Flush();
        end = std::to_chars(end, space + kSpace, value).ptr;
        return *this;
    }
    // Text of any length: a short one joins the markup around it, a long one goes into the reply as it is.
    Markup& Text(const char* text, int length) {
        size_t n = length > 0 ? static_cast<size_t>(length) : 0;
        if (n > Room()) {
            Flush();
            if (n > kSpace) {
                out.append(text, length);
                return *this;
            }
        }
        std::memcpy(end, text, n);
        end += n;
        return *this;
    }
    // Puts what was put together into the reply.
    void Flush() {
        if (end > space) out.append(space, static_cast<int>(end - space));
        end = space;
    }

private:
    static constexpr size_t kSpace = 256;
    static constexpr size_t kDigits = 20; // the longest long long
    size_t Room() const { return static_cast<size_t>(space + kSpace - end); }
    CStringBuffer& out;
    char space[kSpace];
    char* end = space;
};

bool IsCount(const ZSQLFunctionRef* function) {
    return strcasecmp(function->GetNamePtr(), "COUNT") == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Columns

ZSQLResultSetColumn::ZSQLResultSetColumn(ZSQLScalar* item) {
    if (item == nullptr) {
        SetTypeCode(ZARN_FIELD_PHRASE);
        return;
    }
    label.set(item->GetAliasPtr(), -1);
    if (auto* column = dynamic_cast<ZSQLColumnRef*>(item)) {
        columnName.set(column->GetColumnNamePtr(), -1);
        tableName.set(column->GetTableNamePtr(), -1);
        SetTypeCode(column->GetType());
        isNullable = (column->GetFlags() & ZARN_FLAG_MANDATORY) == 0;
        return;
    }
    if (auto* function = dynamic_cast<ZSQLFunctionRef*>(item)) {
        ZSQLScalar* argument = function->GetArgument();
        auto* column = dynamic_cast<ZSQLColumnRef*>(argument);
        columnName.set(function->GetNamePtr(), -1);
        if (argument != nullptr) {
            columnName.append("(", 1);
            if (function->IsDistinct()) columnName.append("DISTINCT ", -1);
            columnName.append(argument->GetTextPtr(), -1);
            columnName.append(")", 1);
        } else {
            columnName.append("(*)", 3);
        }
        if (column != nullptr) tableName.set(column->GetTableNamePtr(), -1);
        // A count is a number whatever it counts; describing COUNT over a large column as that column's
        // type would make clients take the count for a fetch key.
        if (strcasecmp(function->GetNamePtr(), "AVG") == 0) {
            SetTypeCode(ZARN_FIELD_NUMBER);
        } else if (IsCount(function)) {
            SetTypeCode(ZARN_FIELD_INTEGER);
        } else if (column != nullptr) {
            SetTypeCode(column->GetType());
        } else {
            SetTypeCode(ZARN_FIELD_INTEGER);
        }
        isNullable = false;
        return;
    }
    if (auto* scalarSelect = dynamic_cast<ZSQLLiteralSelect*>(item)) {
        // A scalar subselect's value is its one column's: described with that column's type, and nullable,
        // since the subselect may give no row.
        ZSQLStmtSelect* inner = scalarSelect->GetSelect();
        columnName.set(item->GetAliasPtr(), -1);
        if (inner != nullptr && inner->GetSelectItemCount() > 0) {
            ZSQLResultSetColumn value(inner->GetSelectItem(0));
            SetTypeCode(value.typeCode);
            if (value.typeCode == ZARN_FIELD_PHRASE) TakeDeclaredLength(inner, inner->GetSelectItem(0));
        } else if (inner != nullptr && inner->GetSelectItemCount() == 0 &&
                   inner->GetOutputFieldInfo(0) != nullptr) {
            SetTypeCode(inner->GetOutputFieldInfo(0)->getType());
            TakeDeclaredLength(inner->GetOutputFieldInfo(0));
        } else {
            SetTypeCode(ZARN_FIELD_PHRASE);
        }
        isNullable = true;
        return;
    }
    if (item->IsLiteral()) {
        columnName.set(item->GetAliasPtr()[0] != '\0' ? item->GetAliasPtr() : item->GetTextPtr(), -1);
        if (dynamic_cast<ZSQLInt*>(item) != nullptr) {
            SetTypeCode(ZARN_FIELD_INTEGER);
        } else if (dynamic_cast<ZSQLNumeric*>(item) != nullptr) {
            SetTypeCode(ZARN_FIELD_NUMBER);
        } else if (dynamic_cast<ZSQLDate*>(item) != nullptr) {
            SetTypeCode(ZARN_FIELD_DATE);
        } else if (dynamic_cast<ZSQLTime*>(item) != nullptr) {
            SetTypeCode(ZARN_FIELD_TIME);
        } else {
            SetTypeCode(ZARN_FIELD_PHRASE);
        }
        isNullable = item->IsNull();
        return;
    }
    // Any other item (an arithmetic operation) is described as a character column.
    SetTypeCode(ZARN_FIELD_PHRASE);
}

ZSQLResultSetColumn::ZSQLResultSetColumn(ZARNFieldInfo* field) {
    if (field == nullptr) {
        SetTypeCode(ZARN_FIELD_PHRASE);
        return;
    }
    SetTypeCode(field->getType());
    columnName.set(field->getFieldName(), -1);
    tableName.set(field->getTableName(), -1);
    isNullable = !field->isMandatory();
    isUnique = field->isUnique();
    isPrimaryKey = field->isPrimaryKey();
}

void ZSQLResultSetColumn::TakeDeclaredLength(ZSQLStmtSelect* select, ZSQLScalar* item) {
    if (select == nullptr || item == nullptr || typeCode != ZARN_FIELD_PHRASE) return;
    auto* column = dynamic_cast<ZSQLColumnRef*>(item);
    if (auto* function = dynamic_cast<ZSQLFunctionRef*>(item)) {
        // MIN and MAX answer one of the column's own values; any other function's value may be longer.
        const bool ownValue =
            strcasecmp(function->GetNamePtr(), "MIN") == 0 || strcasecmp(function->GetNamePtr(), "MAX") == 0;
        column = ownValue && dynamic_cast<ZSQLVListFunctionRef*>(function) == nullptr
                     ? dynamic_cast<ZSQLColumnRef*>(function->GetArgument())
                     : nullptr;
    }
    if (column == nullptr || column->GetType() != ZARN_FIELD_PHRASE) return;
    TakeDeclaredLength(select->FindColumnFieldInfo(column));
}

void ZSQLResultSetColumn::TakeDeclaredLength(ZARNFieldInfo* field) {
    if (field == nullptr || typeCode != ZARN_FIELD_PHRASE || field->getType() != ZARN_FIELD_PHRASE) return;
    if (field->getDeclaredLength() > 0) maxLength = field->getDeclaredLength();
}

void ZSQLResultSetColumn::SetTypeCode(int code) {
    typeCode = code;
    const ZSQLTypeFacts* type = zsqlTypeOfKernelType(code);
    SetTypeFacts(type != nullptr ? *type : zsqlType(ZSQLTypeId::Varchar));
}

void ZSQLResultSetColumn::SetTypeName(const char* name) {
    if (name == nullptr) name = "";
    const ZSQLTypeFacts* type = zsqlTypeNamed(name);
    if (type == nullptr) type = &zsqlType(ZSQLTypeId::Varchar);
    typeCode = type->kernelType;
    SetTypeFacts(*type);
    // A known name keeps the spelling it was given.
    if (zsqlTypeNamed(name) != nullptr) typeName.set(name, -1);
}

void ZSQLResultSetColumn::SetTypeFacts(const ZSQLTypeFacts& type) {
    typeName.set(type.sqlName, -1);
    maxLength = type.maxLength;
    precision = type.precision;
}

void ZSQLResultSetColumn::WriteXml(ZSQLReply& reply, CStringBuffer& out, const char* tableOverride) const {
    out.clear();
    Markup m(out);
    m.Add("<ColumnMetaData ID=\"").Int(id).Add("\" tableName=\"").Flush();
    const char* table = tableOverride != nullptr ? tableOverride : tableName.c_str();
    reply.AppendXmlAttribute(out, table, static_cast<int>(std::strlen(table)));
    m.Add("\" columnName=\"").Flush();
    reply.AppendXmlAttribute(out, columnName.c_str(), columnName.length());
    m.Add("\"");
    if (label.length() > 0) {
        m.Add(" columnLabel=\"").Flush();
        reply.AppendXmlAttribute(out, label.c_str(), label.length());
        m.Add("\"");
    }
    m.Add(" columnType=\"").Flush();
    reply.AppendXmlAttribute(out, typeName.c_str(), typeName.length());
    m.Add("\"");
    if (maxLength > 0) m.Add(" maxLength=\"").Int(maxLength).Add("\"");
    if (precision > 0) m.Add(" precision=\"").Int(precision).Add("\"");
    if (scale > 0) m.Add(" scale=\"").Int(scale).Add("\"");
    auto flag = [&m](bool value) {
        if (value)
            m.Add("true");
        else
            m.Add("false");
    };
    m.Add(" isNullable=\"");
    flag(isNullable);
    m.Add("\" isSerial=\"");
    flag(isSerial);
    m.Add("\" isPrimaryKey=\"");
    flag(isPrimaryKey);
    m.Add("\" isUnique=\"");
    flag(isUnique);
    m.Add("\"");
    if (hasDefault) {
        m.Add(" defaultValue=\"").Flush();
        reply.AppendXmlAttribute(out, defaultValue.c_str(), defaultValue.length());
        m.Add("\"");
    }
    m.Add("/>\r\n");
}

// ---------------------------------------------------------------------------------------------------------
// Metadata

ZSQLResultSetMetaData::ZSQLResultSetMetaData() {
    encoding.set("windows-1252", -1);
    statementType.set("SELECT", -1);
}

ZSQLResultSetMetaData::~ZSQLResultSetMetaData() {
    for (int i = columns.count() - 1; i >= 0; --i)
        delete columns.get(i);
}

void ZSQLResultSetMetaData::AddColumn(ZSQLResultSetColumn* column) {
    if (column == nullptr) return;
    column->SetID(columns.count() + 1);
    columns.append(column);
    ++changes;
}

void ZSQLResultSetMetaData::AddRowCount(int n) {
    long long sum = static_cast<long long>(rowCount) + n;
    rowCount = sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
    ++changes;
}

void ZSQLResultSetMetaData::WriteXml(ZSQLReply& reply, CStringBuffer& out) const {
    out.clear();
    AppendXml(reply, out);
}

void ZSQLResultSetMetaData::AppendXml(ZSQLReply& reply, CStringBuffer& out, int* countAt,
                                      int* countEnd) const {
    out.append("<ResultSetMetaData statementType=\"", -1);
    reply.AppendXmlAttribute(out, statementType.c_str(), statementType.length());
    out.append("\" columnCount=\"", -1);
    AppendInt(out, columns.count());
    out.append("\" rowCount=\"", -1);
    if (countAt != nullptr) *countAt = out.length();
    AppendInt(out, rowCount);
    if (countEnd != nullptr) *countEnd = out.length();
    out.append("\">", 2).append(kCrLf);
    CStringBuffer element(512);
    for (int i = 0; i < columns.count(); ++i) {
        columns.get(i)->WriteXml(reply, element, isUnion ? kUnionTable : nullptr);
        out.append(element);
    }
    out.append("</ResultSetMetaData>", -1).append(kCrLf);
}

namespace {

// The document's head (declaration, metadata, the opening of the row container) and its tail. countAt and
// countEnd (when not NULL) receive where the row count's digits stand in head.
void ResultHead(ZSQLReply& reply, ZSQLResultSetMetaData& metaData, CStringBuffer& head,
                int* countAt = nullptr, int* countEnd = nullptr) {
    head.append("<?xml version=\"1.0\" encoding=\"", -1);
    head.append(metaData.GetEncoding(), -1);
    head.append("\" ?>", -1).append(kCrLf);
    head.append("<ResultSet>", -1).append(kCrLf);
    metaData.AppendXml(reply, head, countAt, countEnd);
    head.append("<ResultSetData>", -1).append(kCrLf);
}

// The end of a result set's document, after its last row.
constexpr const char kResultTail[] = "</ResultSetData>\r\n</ResultSet>";

void ResultTail(CStringBuffer& tail) {
    tail.append(kResultTail, static_cast<int>(sizeof kResultTail - 1));
}

} // namespace

ZSQLResultSetMetaData& ZSQLReply::ResultMetaData() {
    if (metaData == nullptr) {
        metaDataOwner = std::make_shared<ZSQLResultSetMetaData>();
        metaData = metaDataOwner.get();
        CStringBuffer encoding(64);
        GetReplyEncoding(encoding);
        metaData->SetEncoding(encoding.c_str());
    }
    return *metaData;
}

void ZSQLReply::WrapResultSet(CStringBuffer& rows) {
    CStringBuffer head(4096);
    ResultHead(*this, ResultMetaData(), head);
    CStringBuffer tail(64);
    ResultTail(tail);
    // The head goes in front of the rows within their own block, which the heap grows in place or moves
    // without copying: a large block is neither copied into a new one nor its pages touched afresh.
    const size_t headLength = static_cast<size_t>(head.length());
    const size_t rowsLength = static_cast<size_t>(rows.length());
    const size_t tailLength = static_cast<size_t>(tail.length());
    const size_t length = headLength + rowsLength + tailLength;
    if (length >= static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    char* block = rows.detach();
    char* grown = static_cast<char*>(std::realloc(block, length + 1));
    if (grown == nullptr) {
        std::free(block);
        throw std::bad_alloc();
    }
    std::memmove(grown + headLength, grown, rowsLength);
    std::memcpy(grown, head.c_str(), headLength);
    std::memcpy(grown + headLength + rowsLength, tail.c_str(), tailLength);
    grown[length] = '\0';
    rows.attach(grown, static_cast<int>(length), static_cast<int>(length) + 1);
}

int ZSQLReply::BeginResultSet(CStringBuffer& out) {
    // Written first, the head need not be moved in front of a large block of rows afterwards.
    out.clear();
    ZSQLResultSetMetaData& described = ResultMetaData();
    ResultHead(*this, described, out);
    headMetaData = &described;
    headMetaDataChanges = described.Changes();
    headMetaDataSets = metaDataSets;
    return out.length();
}

namespace {
std::atomic<int64_t> gKeptHeads{0};

// Whether text holds ASCII bytes alone.
bool PlainAscii(const char* text, int length) {
    for (int i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}
} // namespace

int64_t ZSQLKeptHeadsWritten() {
    return gKeptHeads.load(std::memory_order_relaxed);
}

bool ZSQLReply::UseKeptDescription(const ZSQLKeptHead& kept) {
    if (metaData != nullptr || !kept.described || kept.before.empty() ||
        kept.described->Changes() != kept.changes)
        return false;
    metaDataOwner = kept.described;
    metaData = metaDataOwner.get();
    ++metaDataSets;
    if (kept.shapes) rowShapes = kept.shapes;
    return true;
}

int ZSQLReply::BeginResultSet(CStringBuffer& out, ZSQLKeptHead& kept) {
    out.clear();
    ZSQLResultSetMetaData& described = ResultMetaData();
    if (kept.described.get() == &described && !kept.before.empty()) {
        // The head of this description as it was written, with the row count of this result.
        EnsureRoom(out, static_cast<long long>(kept.before.size() + kept.after.size()) + 12);
        out.append(kept.before.data(), static_cast<int>(kept.before.size()));
        AppendInt(out, described.GetRowCount());
        out.append(kept.after.data(), static_cast<int>(kept.after.size()));
        gKeptHeads.fetch_add(1, std::memory_order_relaxed);
    } else {
        int countAt = -1;
        int countEnd = -1;
        ResultHead(*this, described, out, &countAt, &countEnd);
        kept = ZSQLKeptHead();
        if (countAt >= 0 && countEnd >= countAt && PlainAscii(out.c_str(), out.length())) {
            kept.described = metaDataOwner;
            RowShapes();
            kept.shapes = rowShapes;
            kept.before.assign(out.c_str(), static_cast<size_t>(countAt));
            kept.after.assign(out.c_str() + countEnd, static_cast<size_t>(out.length() - countEnd));
        }
    }
    kept.changes = described.Changes();
    headMetaData = &described;
    headMetaDataChanges = described.Changes();
    headMetaDataSets = metaDataSets;
    return out.length();
}

void ZSQLReply::EndResultSet(CStringBuffer& document, int headLength) {
    // The same description, unchanged since the head was written: the head stands as it is.
    if (metaData != nullptr && metaData == headMetaData && metaDataSets == headMetaDataSets &&
        metaData->Changes() == headMetaDataChanges && headLength <= document.length()) {
        ResultTail(document);
        return;
    }
    CStringBuffer head(4096);
    ResultHead(*this, ResultMetaData(), head);
    if (head.length() == headLength && headLength <= document.length() &&
        std::memcmp(head.c_str(), document.c_str(), static_cast<size_t>(headLength)) == 0) {
        ResultTail(document);
        return;
    }
    CStringBuffer rows(4096);
    if (headLength < document.length())
        rows.set(document.c_str() + headLength, document.length() - headLength);
    WrapResultSet(rows);
    const int length = rows.length();
    document.attach(rows.detach(), length, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Rows

ZSQLColumnInfo ZSQLDescribeOutputColumn(ZSQLReply& reply, ZSQLStmtSelect* select, ZSQLResultSetMetaData* md,
                                        int i, const char* source) {
    ZSQLColumnInfo info;
    if (select == nullptr) return info;
    if (select->GetSelectItemCount() == 0) {
        if (ZARNFieldInfo* field = select->GetOutputFieldInfo(i)) {
            info.type = field->getType();
            info.flags = field->getFlags();
            info.fieldNumber = field->getFieldNumber();
            info.tableName = field->getTableName();
        }
    } else {
        ZSQLScalar* item = select->GetSelectItem(i);
        // A column is no function (and is asked so cheaply): most items are columns.
        auto* itself = dynamic_cast<ZSQLColumnRef*>(item);
        auto* function = itself != nullptr ? nullptr : dynamic_cast<ZSQLFunctionRef*>(item);
        ZSQLColumnRef* column = itself != nullptr ? itself : ValueColumnOf(item);
        if (function != nullptr && IsCount(function) &&
            dynamic_cast<ZSQLVListFunctionRef*>(function) == nullptr) {
            // A count is written as the number it is (see the column description).
            info.type = ZARN_FIELD_INTEGER;
        } else if (column != nullptr) {
            reply.Log().logDebug(source, "Getting column meta data from column reference.\n");
            info.type = column->GetType();
            info.flags = column->GetFlags();
            info.fieldNumber = column->GetFieldNumber();
            info.tableName = column->GetTableNamePtr();
        } else if (item != nullptr && item->IsLiteral()) {
            reply.Log().logDebug(source, "Generating column meta data from simple scalar value.\n");
            info.type = dynamic_cast<ZSQLInt*>(item) != nullptr     ? ZARN_FIELD_INTEGER
                        : dynamic_cast<ZSQLFloat*>(item) != nullptr ? ZARN_FIELD_NUMBER
                                                                    : ZARN_FIELD_PHRASE;
            info.flags = item->IsNull() ? 0 : ZARN_FLAG_MANDATORY;
        } else if (md != nullptr && md->GetColumn(i) != nullptr) {
            info.type = md->GetColumn(i)->GetTypeCode();
        }
    }
    reply.Log().logDebug(source, "Column info: type=%d, flags=%d, fieldno=%d\n", info.type, info.flags,
                         info.fieldNumber);
    return info;
}

void ZSQLWriteResultRow(ZSQLReply& reply, CStringBuffer& out, ZSQLRowData* row, int rowNumber,
                        ZSQLStmtSelect* select, ZSQLResultSetMetaData* md, bool selectBlob, bool selectText,
                        const char* source, ZSQLColumnCache* cache) {
    // Debug lines are written at the debug level only: asked once, not at every line of every row.
    const bool debug = reply.Log().getLogLevel() >= kDebugLevel;
    if (debug) reply.Log().logDebug(source, "Formatting row %d\n", rowNumber);
    // The row's values and the markup around them, so that the reply grows once per row at most.
    long long size = 96;
    for (int i = 0; i < row->ValueCount(); ++i)
        size += 96 + (row->GetValue(i) != nullptr ? row->GetValue(i)->length() : 0);
    EnsureRoom(out, size);
    Markup m(out);
    m.Add("<Row rowNumber=\"").Int(rowNumber).Add("\" recordNumber=\"").Int(row->recordNumber);
    m.Add("\" partNumber=\"").Int(row->partNumber).Add("\">\r\n");
    for (int i = 0; i < row->ValueCount(); ++i) {
        m.Add("<Column ID=\"").Int(i + 1).Add("\"");
        CStringBuffer* value = row->GetValue(i);
        if (value == nullptr) {
            if (debug) reply.Log().logDebug(source, "Row data is NULL.\n");
            m.Add(" null=\"true\" />\r\n");
            continue;
        }
        m.Add(" datasize=\"").Int(row->ValueLength(i)).Add("\"");
        if (debug) reply.Log().logDebug(source, "Checking column meta data...\n");
        ZSQLColumnInfo described;
        const ZSQLColumnInfo* column = &described;
        size_t at = static_cast<size_t>(i);
        if (cache == nullptr || debug) {
            described = reply.RowShapes().Column(reply, select, md, i, source);
        } else {
            if (at >= cache->made.size()) {
                // Room for every column of the row at once, made as each is first needed; the SELECT's
                // items are compared with those described once for the block, which it outlives.
                if (cache->made.empty() && select != nullptr) reply.RowShapes().Items(select);
                const size_t count = static_cast<size_t>(row->ValueCount());
                cache->columns.resize(count);
                cache->made.resize(count, false);
            }
            if (!cache->made[at]) {
                cache->columns[at] = reply.RowShapes().Column(reply, select, md, i, source, true);
                cache->made[at] = true;
            }
            column = &cache->columns[at];
        }
        const ZSQLColumnInfo& info = *column;
        bool fetchKey =
            (info.type == ZARN_FIELD_STRING && !selectBlob) || (info.type == ZARN_FIELD_TEXT && !selectText);
        if (fetchKey) {
            const CStringBuffer* keyText = value;
            CStringBuffer key(64);
            if (value->length() == 0) {
                MakeFetchKey(key, info.tableName, row->recordNumber, row->partNumber, info.fieldNumber);
                keyText = &key;
            }
            m.Add(" fetchKey=\"").Flush();
            reply.AppendXmlAttribute(out, keyText->c_str(), keyText->length());
            m.Add("\"/>\r\n");
            continue;
        }
        if (info.type == ZARN_FIELD_STRING ||
            (info.type == ZARN_FIELD_TEXT && (info.flags & ZARN_FLAG_UTF8) != 0))
            m.Add(" encoding=\"base64\"");
        if (debug) reply.Log().logDebug(source, "Adding value to result.\n");
        if (debug) reply.Log().logDebug(source, "Value length is %d\n", value->length());
        m.Add(">").Text(value->c_str(), value->length());
        m.Add("</Column>\r\n");
    }
    m.Add("</Row>\r\n");
}

void ZSQLWriteRowCountReply(ZSQLReply& reply, const char* statementType, const char* tableName, int count) {
    CStringBuffer document(1024);
    reply.AppendXmlDeclaration(document);
    document.append("<ResultSet>", -1).append(kCrLf);
    document.append("<ResultSetMetaData statementType=\"", -1);
    reply.AppendXmlAttribute(document, statementType, -1);
    document.append("\" columnCount=\"1\" rowCount=\"1\">", -1).append(kCrLf);
    document.append("<ColumnMetaData ID=\"1\" columnLabel=\"Row Count\" tableName=\"", -1);
    reply.AppendXmlAttribute(document, tableName, -1);
    document.append("\" columnType=\"INTEGER\" maxLength=\"4\" isNullable=\"false\"/>", -1).append(kCrLf);
    document.append("</ResultSetMetaData>", -1).append(kCrLf);
    document.append("<ResultSetData>", -1).append(kCrLf);
    document.append("<Row rowNumber=\"1\">", -1).append(kCrLf);
    document.append("<Column ID=\"1\"><P>", -1);
    AppendInt(document, count);
    document.append("</P></Column>", -1).append(kCrLf);
    document.append("</Row>", -1).append(kCrLf);
    document.append("</ResultSetData>", -1).append(kCrLf);
    document.append("</ResultSet>", -1).append(kCrLf);
    reply.SetReplyData(document);
    reply.SetStatus(ZSQLReply::kStatusDone);
}
