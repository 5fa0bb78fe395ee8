// Row fetch: one row at a time from a kernel search (GetNextJoinRow, through ZdbGetRows) or the single row
// of a SELECT without tables (GetStaticRow), formatted as the reply's column texts: P paragraphs, XML
// escaping, base64 and fetch keys at top level, raw values for nested selects. Large values, which the
// kernel hands over as references "table,RID,field", are read by record id (GetFieldValue) and formatted
// by ValueDecorator (zsqlrowdata.cpp). Catalog rows are fetched in zsqldictionary.cpp.
//
// The kernel's item arrays are read within their stated lengths only: an item that would reach past the
// data block, or a reference that does not parse, ends the rows with an error instead of being read.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <strings.h>
#include <vector>

#include "zarnfieldinfo.h"
#include "zarnhandles.h"
#include "zdbsrtl64.h"
#include "zfxbase64.h"
#include "zos.h"
#include "zsqlfetchkey.h"
#include "zsqlexecselect.h"
#include "zsqlfaultcodes.h"
#include "zsqlnodes.h"
#include "zsqlnestedresult.h"
#include "zsqlresultset.h"
#include "zsqlrowdata.h"
#include "zsqlrowshapes.h"
#include "zsqllimits.h"
#include "zsqldictionary.h"

namespace {

constexpr const char kJoinSource[] = "ZSQLFilter::GetNextJoinRow";
constexpr const char kStaticSource[] = "ZSQLFilter::GetStaticRow";
constexpr const char kRowSource[] = ".\\src\\ZSQLGetRow";
constexpr const char kZarnSource[] = ".\\src\\zarnhelp\\ZSQLZarn";

// Room of one item and the texts a row value starts with.
constexpr int kItemRoom = 8192;
// A text line read for a row takes zsqllimits::kTextLineRoom: a line cut into pieces would come back with
// line breaks that were never stored, or lose one.
// The log level of debug lines.
constexpr int kDebugLevel = 5;

// Codes of ZdbGetRows that mean the record of the hit was deleted after the search.
bool IsDeletedRecordCode(int32_t rc) {
    switch (rc) {
    case 2882:
    case 3490:
    case 7554:
    case 9186:
    case 11522:
    case 13570:
        return true;
    default:
        return false;
    }
}

// The values of one field of a joined row. A plain value is a view into the kernel's data block, which
// stays until the row is assembled; a value read by reference is a buffer of the group's own. Most fields
// hold one value: the first lies in the group itself, further ones in a list of their own.
class RowItem {
public:
    struct Value {
        const char* text;
        int length;
        CStringBuffer* owned; // the buffer text lies in, when the group owns one
    };
    RowItem() = default;
    RowItem(const RowItem&) = delete;
    RowItem& operator=(const RowItem&) = delete;
    RowItem(RowItem&& other) noexcept
        : reference(other.reference), empty(other.empty), count(other.count), first(other.first),
          more(std::move(other.more)) {
        other.count = 0;
        other.more.clear();
    }
    virtual ~RowItem() {
        for (int i = 0; i < count; ++i)
            delete At(i).owned;
    }
    void Add(CStringBuffer* value) {
        Push({value->c_str(), value->length(), value});
        empty = false;
    }
    void AddView(const char* text, int length) {
        if (count == 0) {
            // Field by field: a value put together aside and then copied in whole stalls the copy.
            first.text = text;
            first.length = length;
            first.owned = nullptr;
            ++count;
        } else {
            Push({text, length, nullptr});
        }
        empty = false;
    }
    // Hands value i over to the caller as a buffer of its own.
    CStringBuffer* Take(int i) {
        Value& v = At(i);
        CStringBuffer* out = v.owned;
        if (out == nullptr) {
            out = new CStringBuffer(ZSQLRowData::kValueBlock);
            out->set(v.text, v.length);
        }
        v.owned = nullptr;
        return out;
    }
    int Count() const { return count; }
    const Value& Get(int i) const { return i == 0 ? first : more[static_cast<size_t>(i - 1)]; }

    bool reference = false;
    bool empty = true;

private:
    int count = 0;
    Value first{nullptr, 0, nullptr};
    std::vector<Value> more; // values 2, 3, ...

    Value& At(int i) { return i == 0 ? first : more[static_cast<size_t>(i - 1)]; }
    void Push(const Value& v) {
        if (count == 0)
            first = v;
        else
            more.push_back(v);
        ++count;
    }
};

} // namespace

// Rows of a kernel search set fetched in one call. Every row of a set comes with the same number of field
// groups (a row of literals only with one empty item), so a block of several rows splits into rows by
// counting groups: the first block of a call tells that number by its groups divided by its rows (or a row
// fetched alone does, when a call needs rows one at a time). A block that does not split into
// exactly the rows asked for is dropped and its rows are fetched one at a time, as without a batch; so is
// every failed call, which then fails again for its first row alone and is reported as before.
class ZSQLRowBatch {
public:
    // Rows asked for in one call.
    static constexpr int kRows = 1024;

    // The items of one row within a block of the kernel: n pairs (length, flags) and the row's values.
    struct Row {
        const int32_t* pairs = nullptr;
        int32_t n = 0;
        const char* data = nullptr;
        int64_t bytes = 0;

        // The whole block of a call for one row.
        static Row Whole(const int32_t* items, const char* data) {
            Row row;
            if (items == nullptr) return row;
            row.pairs = items + 2;
            row.n = items[0];
            row.data = data;
            row.bytes = items[1];
            return row;
        }
        // Whether the row stands for a record deleted since the search: every item flagged so.
        bool AllDeleted() const {
            bool all = n > 0;
            for (int32_t k = 0; k < n && all; ++k)
                all = (pairs[2 * k + 1] & ZDB_ITEM_DELETED) != 0;
            return all;
        }
        // The number of field groups (an item not flagged as a group's first continues a group).
        int Groups() const {
            int groups = 0;
            for (int32_t k = 0; k < n; ++k)
                if ((pairs[2 * k + 1] & ZDB_ITEM_GROUP) != 0 || k == 0) ++groups;
            return groups;
        }
    };

    ZSQLRowBatch() = default;
    ZSQLRowBatch(const ZSQLRowBatch&) = delete;
    ZSQLRowBatch& operator=(const ZSQLRowBatch&) = delete;
    ~ZSQLRowBatch() { Release(); }

    // Row r of set setNo when held.
    bool Get(int setNo, int r, Row& out) const {
        if (items == nullptr || setNo != set || r < first ||
            r - first >= static_cast<int>(itemStart.size()) - 1)
            return false;
        size_t i = static_cast<size_t>(r - first);
        out.pairs = items + 2 + 2 * static_cast<size_t>(itemStart[i]);
        out.n = itemStart[i + 1] - itemStart[i];
        out.data = data + dataStart[i];
        out.bytes = dataStart[i + 1] - dataStart[i];
        return true;
    }

    // Fetches rows from .. from + count - 1 of set setNo in one call, replacing what was held; false when
    // nothing is held after it.
    bool Fetch(int setNo, int from, int count) {
        Release();
        const int known = groupsPerRow;
        if ((ZdbGetRows(setNo, from, count, &items, &data) & 1) == 0 || items == nullptr || data == nullptr ||
            !Split(count)) {
            groupsPerRow = known; // nothing learnt from a block that does not split
            Release();
            return false;
        }
        set = setNo;
        first = from;
        return true;
    }

    int groupsPerRow = 0; // learnt from the first block or a row fetched alone; 0 until then
    // The field groups of the last row read, emptied: the next row's take their place instead of a new
    // list per row. A row takes them while it is read (a scalar subselect read meanwhile finds none).
    std::vector<RowItem> spareGroups;

private:
    int set = 0;
    int first = 0;
    int32_t* items = nullptr;
    char* data = nullptr;
    std::vector<int32_t> itemStart; // per row its first item; one more at the end
    std::vector<int64_t> dataStart; // per row the offset of its first value; one more at the end

    // Splits the block into count rows of groupsPerRow groups, each starting with a group's first item,
    // within the block's stated lengths.
    bool Split(int count) {
        int32_t n = items[0];
        int64_t bytes = items[1];
        if (n < 0 || bytes < 0 || count < 1) return false;
        if (groupsPerRow < 1) {
            int64_t groups = 0;
            for (int32_t k = 0; k < n; ++k)
                if ((items[3 + 2 * k] & ZDB_ITEM_GROUP) != 0) ++groups;
            if (groups < count || groups % count != 0 || groups / count > INT_MAX) return false;
            groupsPerRow = static_cast<int>(groups / count);
        }
        itemStart.reserve(static_cast<size_t>(count) + 1);
        dataStart.reserve(static_cast<size_t>(count) + 1);
        int64_t offset = 0;
        int64_t groups = 0;
        for (int32_t k = 0; k < n; ++k) {
            int32_t length = items[2 + 2 * k];
            int32_t flags = items[3 + 2 * k];
            int64_t extent = static_cast<int64_t>(length) + ((flags & ZDB_ITEM_SEPARATOR) != 0 ? 1 : 0);
            if (length < 0 || offset + extent > bytes) return false;
            if ((flags & ZDB_ITEM_GROUP) != 0) {
                if (groups % groupsPerRow == 0) {
                    if (static_cast<int>(itemStart.size()) == count) return false;
                    itemStart.push_back(k);
                    dataStart.push_back(offset);
                }
                ++groups;
            } else if (k == 0) {
                return false;
            }
            offset += extent;
        }
        if (static_cast<int>(itemStart.size()) != count ||
            groups != static_cast<int64_t>(count) * groupsPerRow)
            return false;
        itemStart.push_back(n);
        dataStart.push_back(offset);
        return true;
    }

    void Release() {
        if (items != nullptr) ZdbDeallocate(items);
        if (data != nullptr) ZdbDeallocate(data);
        items = nullptr;
        data = nullptr;
        itemStart.clear();
        dataStart.clear();
    }
};

std::shared_ptr<ZSQLRowBatch> ZSQLNewRowBatch() {
    return std::make_shared<ZSQLRowBatch>();
}

namespace {

// Parses a reference "table,RID,field" of length bytes; false when it is not one.
bool ParseReference(const char* text, int length, std::string& table, int& rid, int& field) {
    const char* end = text + length;
    const char* comma1 = static_cast<const char*>(std::memchr(text, ',', static_cast<size_t>(length)));
    if (comma1 == nullptr || comma1 == text || comma1 - text > zsqllimits::kMaxTableName) return false;
    const char* comma2 =
        static_cast<const char*>(std::memchr(comma1 + 1, ',', static_cast<size_t>(end - comma1 - 1)));
    if (comma2 == nullptr) return false;
    auto number = [](const char* from, const char* to, int& out) {
        if (from == to || to - from > 10) return false;
        long long v = 0;
        for (const char* p = from; p < to; ++p) {
            if (*p < '0' || *p > '9') return false;
            v = v * 10 + (*p - '0');
        }
        if (v > INT_MAX) return false;
        out = static_cast<int>(v);
        return true;
    };
    table.assign(text, static_cast<size_t>(comma1 - text));
    return number(comma1 + 1, comma2, rid) && number(comma2 + 1, end, field);
}

// The field of a reference: the rows of a UNION come from the tables of every SELECT of the chain, so a
// field is looked for in each of them, the first SELECT first.
ZARNFieldInfo* FindChainFieldInfo(ZSQLStmtSelect* select, const char* table, int fieldNumber) {
    for (ZSQLStmtSelect* s = select; s != nullptr; s = s->GetUnionKind() == -1 ? nullptr : s->GetUnionNext())
        if (ZARNFieldInfo* field = s->FindFieldInfo(table, fieldNumber)) return field;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Reading one field of one record

namespace {

// The lines of a text field, joined by line feeds: in P elements when decorated (unless the text travels
// base64-coded, which the decorator does).
void ReadTextValue(ZSQLFilter& f, ZdbHandle cursor, ZARNFieldInfo* fieldInfo, bool decorate,
                   ValueDecorator& decorator, CStringBuffer& work, CStringBuffer& output) {
    bool base64 = (fieldInfo->getFlags() & ZARN_FLAG_UTF8) != 0;
    bool paragraphs = decorate && !base64;
    std::vector<char> line(zsqllimits::kTextLineRoom);
    for (;;) {
        int32_t length = zsqllimits::kTextLineRoom;
        int32_t lineRc = ZdbGetLine(cursor, line.data(), &length, zsqllimits::kTextLineRoom);
        if (!Ok(lineRc)) {
            if (lineRc != 0) f.reportKernelError(lineRc, "ZdbGetLine");
            break;
        }
        if (length < 0) length = 0;
        if (length > zsqllimits::kTextLineRoom - 1) length = zsqllimits::kTextLineRoom - 1;
        if (length > 0) {
            if (paragraphs)
                f.Reply().AppendXmlEscaped(work, line.data(), length);
            else
                work.append(line.data(), length);
        }
        // A line longer than the room would come in pieces that fill it; only its last piece ends the
        // line.
        const bool continues = length + 1 >= zsqllimits::kTextLineRoom;
        if ((length > 0 || !paragraphs) && !continues) work.append("\n", 1);
        if (length == 0 && paragraphs) work.append("</P><P>", -1);
    }
    if (decorate && base64) {
        decorator.Decorate(fieldInfo, &work, output, -1);
    } else if (paragraphs) {
        output.append("<P>", 3).append(work).append("</P>", 4);
    } else {
        output.assign(work);
    }
    f.logDebug(kZarnSource, "Fetched value \"%s\"\n", output.c_str());
}

// The bytes of a binary field; the result code (-1 for an empty value).
int ReadBinaryValue(ZSQLFilter& f, ZdbHandle cursor, ZARNFieldInfo* fieldInfo, bool decorate,
                    ValueDecorator& decorator, CStringBuffer& work, CStringBuffer& output) {
    int result = 1;
    int32_t size = 0;
    if (!Ok(ZdbGetBlobSize(cursor, &size)) || size < 1) {
        result = -1;
    } else {
        std::vector<char> bytes(static_cast<size_t>(size) + 10);
        int32_t got = size;
        int32_t blobRc = ZdbGetBlobBlock(cursor, 1, size, bytes.data(), &got);
        if (Ok(blobRc)) {
            if (got < 0) got = 0;
            if (got > size) got = size;
            work.set(bytes.data(), got);
            if (decorate)
                decorator.Decorate(fieldInfo, &work, output, -1);
            else
                output.assign(work);
            f.logDebug(kZarnSource, "Fetched binary value of %d bytes", got);
        } else {
            result = blobRc;
        }
    }
    return result;
}

// The count items of a short field: the first alone, or every one through the decorator.
void ReadItemValues(ZSQLFilter& f, ZarnCursor& cursor, ZdbHandle control, ZARNFieldInfo* fieldInfo,
                    int32_t count, bool decorate, ValueDecorator& decorator, CStringBuffer& work,
                    CStringBuffer& output) {
    std::vector<char> item(kItemRoom);
    int read = 0;
    for (int32_t i = 1; i <= count; ++i) {
        int32_t length = kItemRoom;
        if (!Ok(ZdbSetCursor(cursor.ptr(), control, fieldInfo->getFieldNumber(), 0, i))) continue;
        if (!Ok(ZdbGetItem(cursor.get(), item.data(), &length))) continue;
        if (length < 0) length = 0;
        if (length > kItemRoom) length = kItemRoom;
        ++read;
        work.set(item.data(), length);
        if (!decorate) {
            output.assign(work);
            break;
        }
        decorator.Decorate(fieldInfo, &work, output, read);
    }
    f.logDebug(kZarnSource, "Fetched value \"%s\"\n", output.c_str());
}

} // namespace

int ZSQLSelectExecution::GetFieldValue(ZARNFieldInfo* fieldInfo, int recordId, CStringBuffer& output,
                                       ValueFilter* filter, bool decorate) {
    if (fieldInfo == nullptr) return ZDB_E_NULL;
    ValueDecorator decorator(&reply, filter);
    CStringBuffer work(ZSQLRowData::kValueBlock);
    ZarnControl control;
    ZarnCursor cursor;
    ZdbCreateRecordControl(control.put());
    int32_t rc = ZdbSetBase(control.get(), fieldInfo->getTableName(), ZDB_MODE_READ);
    const char* failed = "ZdbSetBase";
    if (Ok(rc)) {
        rc = ZdbGetRecordInBase(control.get(), recordId);
        failed = "ZdbGetRecordInBase";
    }
    if (Ok(rc)) {
        rc = ZdbSetCursor(cursor.ptr(), control.get(), fieldInfo->getFieldNumber(), 0, 0);
        failed = "ZdbSetCursor";
    }
    if (!Ok(rc)) {
        context.reportKernelError(rc, failed);
        return rc;
    }

    output.clear();
    int result = 1;
    int type = fieldInfo->getType();
    int32_t count = 0;
    bool empty = false;
    if (type == ZARN_FIELD_TEXT) {
        empty = Ok(ZdbParaCount(cursor.get(), &count)) && count < 1;
    } else if (type != ZARN_FIELD_STRING) {
        if (!Ok(ZdbItemCount(cursor.get(), &count))) count = 0;
        empty = count < 1;
    }

    if (empty) {
        result = -1;
    } else if (type == ZARN_FIELD_TEXT) {
        ReadTextValue(context, cursor.get(), fieldInfo, decorate, decorator, work, output);
    } else if (type == ZARN_FIELD_STRING) {
        result = ReadBinaryValue(context, cursor.get(), fieldInfo, decorate, decorator, work, output);
    } else {
        ReadItemValues(context, cursor, control.get(), fieldInfo, count, decorate, decorator, work, output);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Rows

ZSQLRowPtr ZSQLSelectExecution::GetNextRow(ZSQLRowPtr row, ZSQLStmtSelect* select, int setNo) {
    int tables = select->GetTableCount();
    if (tables == 1) {
        // Asked for every row: most qualifiers are empty or do not begin like the catalog's.
        const char* qualifier = select->GetTable(0)->GetQualifierPtr();
        if ((qualifier[0] == 'Z' || qualifier[0] == 'z') && strcasecmp(qualifier, "ZDBS") == 0)
            return ZSQLCatalog(context).GetNextDictRow(std::move(row), select);
    }
    if (tables >= 1) return GetNextJoinRow(std::move(row), select, setNo);
    return GetStaticRow(std::move(row), select);
}

namespace {

// The stored value of a scalar subselect, run once when it has none yet; false when the subselect fails.
bool ScalarSubselectValue(ZSQLFilter* filter, ZSQLLiteralSelect* literal, const char* source) {
    if (literal->GetValue() != nullptr) return true;
    ZSQLStmtSelect* inner = literal->GetSelect();
    if (inner == nullptr) {
        literal->SetValue(nullptr);
        return true;
    }
    CStringBuffer setText(64);
    if (!ZSQLSelectExecution(*filter).ExecuteSelect(inner, 0, &setText, nullptr, false)) return false;
    ZSQLResultSet rows(filter, inner, 0);
    if (rows.Next()) {
        filter->logDebug(source, "SUBSELECT rs.Next() => true\n");
        literal->SetValue(cloneScalar(rows.GetValue(0)));
        if (rows.Next()) {
            filter->SetStatus(0);
            filter->Reply().WriteFault(kZSQLFaultSubselectRows, kZSQLSubselectRowsText, -1, source,
                                       "execution");
            return false;
        }
    } else {
        filter->logDebug(source, "SUBSELECT rs.Next() => false\n");
        literal->SetValue(nullptr);
    }
    return true;
}

// Adds the text of a constant select item: SQL NULL for a null value, XML-escaped at top level so that no
// constant of a statement can change the reply's structure.
void AddConstant(ZSQLFilter* filter, ZSQLRowData* row, const ZSQLScalar* value, bool topLevel) {
    if (value == nullptr || value->IsNull()) {
        row->AddNull();
        return;
    }
    auto* text = new CStringBuffer(ZSQLRowData::kValueBlock);
    if (topLevel)
        filter->Reply().AppendXmlEscaped(*text, value->GetTextPtr(),
                                         static_cast<int>(std::strlen(value->GetTextPtr())));
    else
        text->set(value->GetTextPtr(), -1);
    row->AddValue(text);
}

} // namespace

ZSQLRowPtr ZSQLSelectExecution::GetStaticRow(ZSQLRowPtr row, ZSQLStmtSelect* select) {
    row = ZSQLNextRowWithoutSearch(context, std::move(row));
    if (row->currentRecord >= 2) {
        context.logInfo(kStaticSource, "End of search set reached.\n");
        context.SetStatus(ZSQLFilter::kStatusDone);
        return nullptr;
    }
    row->Clear();
    bool top = select->IsTopLevel();
    for (int i = 0; i < select->GetSelectItemCount(); ++i) {
        ZSQLScalar* item = select->GetSelectItem(i);
        if (auto* literal = dynamic_cast<ZSQLLiteralSelect*>(item)) {
            if (!ScalarSubselectValue(&context, literal, kStaticSource)) {
                return nullptr;
            }
            AddConstant(&context, row.get(), literal->GetValue(), top);
            continue;
        }
        AddConstant(&context, row.get(), item, top);
    }
    context.logDebug(kStaticSource, "GetNextRow exiting.\n");
    context.SetStatus(ZSQLFilter::kStatusDone);
    return row;
}

namespace {

// Appends a value of a joined row: XML-escaped at top level. An empty value adds nothing (and a view is
// never read past its length).
void AppendValue(ZSQLFilter& f, CStringBuffer& out, bool top, const char* text, int length) {
    if (length <= 0) return;
    if (top)
        f.Reply().AppendXmlEscaped(out, text, length);
    else
        out.append(text, length);
}

void AppendItem(ZSQLFilter& f, CStringBuffer& out, bool top, const RowItem::Value& v) {
    AppendValue(f, out, top, v.text, v.length);
}

// The kernel's blocks of a row fetched alone, freed when the row is assembled (the plain values are views
// into data).
struct KernelBlocks {
    int32_t* items = nullptr;
    char* data = nullptr;
    KernelBlocks() = default;
    KernelBlocks(const KernelBlocks&) = delete;
    KernelBlocks& operator=(const KernelBlocks&) = delete;
    ~KernelBlocks() { Free(); }
    void Free() {
        if (items != nullptr) ZdbDeallocate(items);
        if (data != nullptr) ZdbDeallocate(data);
        items = nullptr;
        data = nullptr;
    }
};

// The field groups of the row being read: the batch's spare list when there is one, handed back emptied
// when the row is read.
struct GroupsOfRow {
    explicit GroupsOfRow(ZSQLRowBatch* batch) : batch(batch) {
        if (batch != nullptr) groups.swap(batch->spareGroups);
    }
    GroupsOfRow(const GroupsOfRow&) = delete;
    GroupsOfRow& operator=(const GroupsOfRow&) = delete;
    ~GroupsOfRow() {
        groups.clear();
        if (batch != nullptr) batch->spareGroups.swap(groups);
    }
    ZSQLRowBatch* batch;
    std::vector<RowItem> groups;
};

// Fetches hit r of search set setNo (h hits), going on past records deleted since the search; r and the
// row's current record follow, view holds the row's items. A row comes from the batch of rows fetched ahead
// when the reply's writer keeps one (blocks stay empty), else alone in one call (into blocks). False at the
// end of the set or after a kernel fault (reported).
bool FetchJoinRecord(ZSQLFilter& f, ZSQLRowData* row, int setNo, int h, int& r, bool debug,
                     KernelBlocks& blocks, ZSQLRowBatch::Row& view) {
    ZSQLRowBatch* batch = row->batch.get();
    for (;;) {
        bool held = batch != nullptr && batch->Get(setNo, r, view);
        if (!held && batch != nullptr && h > 0) {
            // Up to the row after the block's last (the writer reads one row ahead) and the set's last.
            int64_t end = std::min<int64_t>(h, static_cast<int64_t>(row->blockEndRow) + 1);
            int64_t count = std::min<int64_t>(ZSQLRowBatch::kRows, end - r + 1);
            held = count > 1 && batch->Fetch(setNo, r, static_cast<int>(count)) && batch->Get(setNo, r, view);
        }
        if (held) {
            if (!view.AllDeleted()) return true;
        } else {
            int32_t rc = ZdbGetRows(setNo, r, 1, &blocks.items, &blocks.data);
            bool deleted = IsDeletedRecordCode(rc);
            if (Ok(rc)) {
                view = ZSQLRowBatch::Row::Whole(blocks.items, blocks.data);
                if (!view.AllDeleted()) {
                    if (batch != nullptr && batch->groupsPerRow == 0) batch->groupsPerRow = view.Groups();
                    return true;
                }
                deleted = true;
                blocks.Free();
            }
            if (!deleted) {
                if (rc == 0) {
                    if (debug) f.logDebug(kJoinSource, "ZdbGetRows: No more rows.\n");
                } else {
                    f.reportKernelError(rc, "ZdbGetRows");
                }
                return false;
            }
        }
        if (debug) f.logDebug(kJoinSource, "ZdbGetRows: Row %d is deleted - fetching next one.\n", r);
        if (r == INT_MAX) return false;
        ++r;
        row->currentRecord = r;
        if (h > 0 && r > h) {
            f.logInfo(kJoinSource, "End of search set reached\n");
            f.SetStatus(ZSQLFilter::kStatusDone);
            return false;
        }
    }
}

// Parses the items of a fetched row into field groups, within the lengths the kernel states. Plain values
// stay views into the kernel's data block; references are read by record id (large values left as fetch
// keys when the session does not select them). False when the items do not fit the data block.
bool ParseJoinItems(ZSQLFilter& f, ZSQLStmtSelect* select, const ZSQLRowBatch::Row& view, bool selectBlob,
                    bool selectText, bool top, bool debug, std::vector<RowItem>& groups) {
    const char* data = view.data;
    RowItem* current = nullptr;
    ValueFilter valueFilter(select, selectBlob, selectText);
    int32_t n = view.n;
    int64_t dataBytes = view.bytes;
    int64_t offset = 0;
    bool malformed = n < 0 || dataBytes < 0;
    for (int32_t k = 0; k < n && !malformed; ++k) {
        int32_t length = view.pairs[2 * k];
        int32_t flags = view.pairs[2 * k + 1];
        int64_t extent = static_cast<int64_t>(length) + ((flags & ZDB_ITEM_SEPARATOR) != 0 ? 1 : 0);
        if (length < 0 || offset + extent > dataBytes) {
            malformed = true;
            break;
        }
        const char* value = data + offset;
        if ((flags & ZDB_ITEM_GROUP) != 0 || current == nullptr) {
            groups.emplace_back();
            current = &groups.back();
        }
        if ((flags & ZDB_ITEM_NULL) != 0) {
            if (debug)
                f.logDebug(kJoinSource, "Parsed value (NULL) for field #%d\n",
                           static_cast<int>(groups.size()));
        } else if ((flags & ZDB_ITEM_VALUE) != 0 && (flags & ZDB_ITEM_REFERENCE) == 0) {
            current->AddView(value, length);
        } else if ((flags & ZDB_ITEM_VALUE) != 0) {
            current->reference = true;
            std::string table;
            int record = 0, fieldNumber = 0;
            if (!ParseReference(value, length, table, record, fieldNumber)) {
                f.logError(kRowSource, 0, "Unreadable value reference of %d bytes.\n", length);
            } else if (ZARNFieldInfo* field = FindChainFieldInfo(select, table.c_str(), fieldNumber)) {
                if ((field->getType() == ZARN_FIELD_TEXT && !selectText) ||
                    (field->getType() == ZARN_FIELD_STRING && !selectBlob)) {
                    auto* key = new CStringBuffer(64);
                    MakeFetchKey(*key, field->getTableName(), record, 0, fieldNumber);
                    if (debug)
                        f.logDebug(kJoinSource, "Added retrieval key %s for field #%d\n", key->c_str(),
                                   fieldNumber);
                    current->Add(key);
                } else {
                    auto* buffer = new CStringBuffer(ZSQLRowData::kValueBlock);
                    int result =
                        ZSQLSelectExecution(f).GetFieldValue(field, record, *buffer, &valueFilter, top);
                    if (result == -1) {
                        delete buffer;
                    } else if (result <= 0 || (result & 1) == 0) {
                        f.logError(kRowSource, result, "Error #%d in GetFieldValue while parsing value.\n",
                                   result);
                        delete buffer;
                    } else {
                        current->Add(buffer);
                    }
                }
            } else {
                f.logError(kRowSource, 0, "No field #%d of table \"%s\" in the statement.\n", fieldNumber,
                           table.c_str());
            }
        }
        offset += extent;
    }
    return !malformed;
}

// The row of a SELECT without a select list: every field group as a value.
void AssembleAllColumns(ZSQLFilter& f, ZSQLRowData* row, std::vector<RowItem>& groups, bool top) {
    for (RowItem& g : groups) {
        if (g.Count() == 0) {
            row->AddNull();
        } else if (g.Count() > 1 && top) {
            auto* text = row->NewValue();
            text->append("<P>", 3);
            for (int j = 0; j < g.Count(); ++j) {
                if (j > 0) text->append("</P><P>", 7);
                AppendItem(f, *text, top, g.Get(j));
            }
            text->append("</P>", 4);
            row->AddValue(text);
        } else if (g.reference) {
            row->AddValue(g.Take(0));
        } else if (top) {
            auto* text = row->NewValue();
            text->append("<P>", 3);
            AppendItem(f, *text, top, g.Get(0));
            text->append("</P>", 4);
            row->AddValue(text);
        } else {
            row->AddValue(g.Take(0));
        }
    }
}

// The row of a select list, item by item: constants, scalar subselects, and the field groups in turn,
// cut to the subfields, VALUELIST range or count an item asks for. False when a scalar subselect fails.
bool AssembleSelectItems(ZSQLFilter& f, ZSQLRowData* row, ZSQLStmtSelect* select,
                         std::vector<RowItem>& groups, bool top, bool debug) {
    const std::vector<ZSQLItemShape>& shapes = f.Reply().RowShapes().Items(select);
    size_t next = 0;
    for (int i = 0; i < select->GetSelectItemCount(); ++i) {
        const ZSQLItemShape& shape = shapes[static_cast<size_t>(i)];
        ZSQLScalar* item = shape.item;
        if (ZSQLLiteralSelect* literal = shape.literalSelect) {
            if (!ScalarSubselectValue(&f, literal, kJoinSource)) return false;
            AddConstant(&f, row, literal->GetValue(), top);
            continue;
        }
        if (item->IsLiteral()) {
            AddConstant(&f, row, item, top);
            continue;
        }
        RowItem* g = next < groups.size() ? &groups[next] : nullptr;
        ++next;
        if (g == nullptr || g->Count() == 0) {
            if (debug) f.logDebug(kJoinSource, "Col#%d: (null)\n", i + 1);
            row->AddNull();
            continue;
        }
        if (g->reference) {
            row->AddValue(g->Take(0));
            continue;
        }
        int c = g->Count();
        int first = 1, last = c, max = c;
        bool isFunction = shape.function;
        ZSQLVListFunctionRef* vlist = shape.valueList;
        ZSQLColumnRef* column = shape.column;
        if (vlist != nullptr) {
            if (vlist->GetCount() >= 1) {
                max = vlist->GetCount();
            } else {
                if (vlist->GetFirst() > 1) first = vlist->GetFirst();
                if (vlist->GetLast() > 0) last = vlist->GetLast();
                if (last < first) last = first;
                if (last > c) last = c;
            }
        } else if (column != nullptr && column->GetSubfield() > 0) {
            first = last = column->GetSubfield();
        }
        if (!top) last = first;
        if (debug) f.logDebug(kJoinSource, "Subfield range is [%d-%d]\n", first, last);
        bool paragraphs = (!isFunction || vlist != nullptr) && top;
        std::optional<CStringBuffer> separator; // a VALUELIST's only
        if (vlist != nullptr) vlist->GetSeparator(separator.emplace(64));
        auto* text = row->NewValue();
        if (paragraphs) text->append("<P>", 3);
        int taken = 0;
        for (int j = first; j <= last && j <= c && taken < max; ++j) {
            if (j < 1) continue;
            if (taken > 0) {
                if (!isFunction && top)
                    text->append("</P><P>", 7);
                else if (vlist != nullptr)
                    AppendValue(f, *text, top, separator->c_str(), separator->length());
                else if (isFunction)
                    text->append("\n", 1);
            }
            AppendItem(f, *text, top, g->Get(j - 1));
            ++taken;
        }
        if (paragraphs) text->append("</P>", 4);
        if (debug) f.logDebug(kJoinSource, "Col#%d: %s\n", i + 1, text->c_str());
        row->AddValue(text);
    }
    return true;
}

} // namespace

ZSQLRowPtr ZSQLSelectExecution::GetNextJoinRow(ZSQLRowPtr row, ZSQLStmtSelect* select, int setNo) {
    // Debug lines are written at the debug level only: asked once, not at every line of every row.
    const bool debug = context.getLogLevel() >= kDebugLevel;
    // 1. The row object: the one of the previous row, moved on, or a new one at the first hit.
    if (row != nullptr) {
        setNo = row->searchSetNumber;
        if (debug) context.logDebug(kJoinSource, "Reusing old row data object\n");
        if (row->currentRecord < INT_MAX) row->currentRecord++;
    } else {
        int32_t set = 0, hits = 0;
        ZdbSearchResult(&set, &hits, nullptr, nullptr, nullptr);
        setNo = set;
        row = std::make_unique<ZSQLRowData>(set, hits, select->GetTableCount());
        row->currentRecord = 1;
        if (debug) context.logDebug(kJoinSource, "Creating a new row data object\n");
    }
    if (row->largeValueSettings == ZSQLRowData::kSettingsUnknown)
        row->largeValueSettings = (context.GetSelectBlob() ? ZSQLRowData::kSelectBlob : 0) |
                                  (context.GetSelectText() ? ZSQLRowData::kSelectText : 0);
    bool selectBlob = (row->largeValueSettings & ZSQLRowData::kSelectBlob) != 0;
    bool selectText = (row->largeValueSettings & ZSQLRowData::kSelectText) != 0;
    int h = row->hitCount;
    int r = row->currentRecord;
    if (!((h > 0 && r <= h) || (h == 0 && r == 1) || h < 0)) {
        context.logInfo(kJoinSource, "End of search set reached\n");
        context.SetStatus(ZSQLFilter::kStatusDone);
        return nullptr;
    }
    row->Clear();

    // 2. The record, 3. its items, 4. the row's values.
    KernelBlocks blocks;
    ZSQLRowBatch::Row view;
    if (!FetchJoinRecord(context, row.get(), setNo, h, r, debug, blocks, view)) return nullptr;
    GroupsOfRow lease(row->batch.get());
    std::vector<RowItem>& groups = lease.groups;
    groups.reserve(
        row->batch != nullptr && row->batch->groupsPerRow > 0
            ? static_cast<size_t>(row->batch->groupsPerRow)
            : static_cast<size_t>(select->GetSelectItemCount() > 0 ? select->GetSelectItemCount() : 8));
    bool top = select->IsTopLevel();
    if (!ParseJoinItems(context, select, view, selectBlob, selectText, top, debug, groups)) {
        context.logError(kRowSource, 0, "The kernel's row %d does not fit its data block.\n", r);
        return nullptr;
    }
    if (select->GetSelectItemCount() == 0) {
        AssembleAllColumns(context, row.get(), groups, top);
    } else if (!AssembleSelectItems(context, row.get(), select, groups, top, debug)) {
        return nullptr;
    }
    context.SetStatus(ZSQLFilter::kStatusMoreRows);
    if (debug) context.logDebug(kJoinSource, "GetNextJoinRow exiting.\n");
    return row;
}
