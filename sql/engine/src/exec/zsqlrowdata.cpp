// The row model of a result: ZSQLRowData (one fetched row; Equals is the neighbour test of DISTINCT), the
// next row of a fetch without a kernel search, and ValueFilter and ValueDecorator, which decide and format
// the values of large fields (see zsqlrowdata.h).
#include "zsqlrowdata.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "CFilterBase.h"
#include "zarnfieldinfo.h"
#include "zfxbase64.h"
#include "zos.h"
#include "zsqlkernel.h"
#include "zsqllimits.h"
#include "zsqlnodes.h"
#include "zsqlreply.h"

namespace {

constexpr const char kStaticSource[] = "ZSQLFilter::GetStaticRow";
// Value buffers a cleared row keeps for the next row's values.
constexpr size_t kSpareValues = 64;
// The values a row makes room for at its first: most rows have no more, and grow their lists once.
constexpr size_t kFirstValues = 8;
// Values up to this length compare normalised for DISTINCT.
constexpr int kNormalisedCompare = 256;

// Value buffers the rows of this thread gave up, for the rows of its next replies: a reply makes its
// rows anew, and would otherwise take and free their buffers each time. Only buffers that stayed small are
// kept, and few of them, so that a thread keeps no large value's memory.
constexpr size_t kPooledValues = 32;
constexpr int kPooledCapacity = 4 * ZSQLRowData::kValueBlock;

struct ValuePool {
    std::vector<CStringBuffer*> buffers;
    ValuePool() = default;
    ValuePool(const ValuePool&) = delete;
    ValuePool& operator=(const ValuePool&) = delete;
    ~ValuePool() {
        for (CStringBuffer* buffer : buffers)
            delete buffer;
    }
    // Keeps buffer for a later row, or frees it.
    void GiveBack(CStringBuffer* buffer) {
        if (buffer == nullptr) return;
        if (buffers.size() < kPooledValues && buffer->capacity() <= kPooledCapacity) {
            buffers.push_back(buffer);
            return;
        }
        delete buffer;
    }
};

thread_local ValuePool tValuePool;

ZSQLColumnRef* ColumnOf(ZSQLScalar* item, bool* isFunction, bool* isValueList) {
    auto* function = dynamic_cast<ZSQLFunctionRef*>(item);
    if (isFunction != nullptr) *isFunction = function != nullptr;
    if (isValueList != nullptr) *isValueList = dynamic_cast<ZSQLVListFunctionRef*>(item) != nullptr;
    if (function != nullptr) return dynamic_cast<ZSQLColumnRef*>(function->GetArgument());
    return dynamic_cast<ZSQLColumnRef*>(item);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// ZSQLRowData

ZSQLRowData::ZSQLRowData(int searchSetNumber, int hitCount, int tableCount)
    : searchSetNumber(searchSetNumber), hitCount(hitCount), tableCount(tableCount) {}

ZSQLRowData::ZSQLRowData(const ZSQLRowData& other)
    : searchSetNumber(other.searchSetNumber), hitCount(other.hitCount), tableCount(other.tableCount),
      currentRecord(other.currentRecord), rowCounter1(other.rowCounter1), rowCounter2(other.rowCounter2),
      rowCounter3(other.rowCounter3), partNumber(other.partNumber), blockEndRow(other.blockEndRow),
      recordNumber(other.recordNumber), dictRows(other.dictRows), dictKind(other.dictKind),
      largeValueSettings(other.largeValueSettings), batch(other.batch) {
    for (int i = 0; i < other.ValueCount(); ++i) {
        CStringBuffer* v = other.GetValue(i);
        values.push_back(v != nullptr ? new CStringBuffer(*v) : nullptr);
        lengths.push_back(other.ValueLength(i));
    }
}

std::unique_ptr<ZSQLRowData> ZSQLRowData::CopyPosition() const {
    auto copy = std::make_unique<ZSQLRowData>(searchSetNumber, hitCount, tableCount);
    copy->currentRecord = currentRecord;
    copy->rowCounter1 = rowCounter1;
    copy->rowCounter2 = rowCounter2;
    copy->rowCounter3 = rowCounter3;
    copy->partNumber = partNumber;
    copy->blockEndRow = blockEndRow;
    copy->recordNumber = recordNumber;
    copy->dictRows = dictRows;
    copy->dictKind = dictKind;
    copy->largeValueSettings = largeValueSettings;
    copy->batch = batch;
    return copy;
}

ZSQLRowData::~ZSQLRowData() {
    Clear();
    for (CStringBuffer* buffer : spare)
        tValuePool.GiveBack(buffer);
}

void ZSQLRowData::Clear() {
    // A row is cleared for the next one of the same shape: its value buffers serve that row's values (a
    // few at most are kept, so a row of many values does not hold them for a row of few).
    if (spare.capacity() == 0 && !values.empty()) spare.reserve(std::min(kSpareValues, values.size()));
    for (CStringBuffer* buffer : values) {
        if (buffer != nullptr && spare.size() < kSpareValues)
            spare.push_back(buffer);
        else
            delete buffer;
    }
    values.clear();
    lengths.clear();
}

CStringBuffer* ZSQLRowData::NewValue() {
    std::vector<CStringBuffer*>& from = !spare.empty() ? spare : tValuePool.buffers;
    if (from.empty()) return new CStringBuffer(ZSQLRowData::kValueBlock);
    CStringBuffer* buffer = from.back();
    from.pop_back();
    buffer->clear();
    return buffer;
}

int ZSQLRowData::ValueLength(int i) const {
    return i >= 0 && static_cast<size_t>(i) < lengths.size() ? lengths[static_cast<size_t>(i)] : 0;
}

void ZSQLRowData::AddValue(CStringBuffer* buffer) {
    if (values.capacity() == 0) {
        values.reserve(kFirstValues);
        lengths.reserve(kFirstValues);
    }
    values.push_back(buffer);
    lengths.push_back(buffer != nullptr ? buffer->length() : 0);
}

void ZSQLRowData::AddValueCopy(const CStringBuffer* buffer, int length) {
    if (buffer == nullptr) {
        AddNull();
        return;
    }
    values.push_back(new CStringBuffer(*buffer));
    lengths.push_back(length < 0 ? buffer->length() : length);
}

void ZSQLRowData::AddNull() {
    values.push_back(nullptr);
    lengths.push_back(0);
}

void ZSQLRowData::AddText(const char* text) {
    if (text == nullptr) {
        AddNull();
        return;
    }
    auto* buffer = new CStringBuffer(ZSQLRowData::kValueBlock);
    buffer->set(text, -1);
    AddValue(buffer);
}

void ZSQLRowData::TakePosition(const ZSQLRowData& other) {
    searchSetNumber = other.searchSetNumber;
    hitCount = other.hitCount;
    currentRecord = other.currentRecord;
    rowCounter1 = other.rowCounter1;
    rowCounter2 = other.rowCounter2;
    blockEndRow = other.blockEndRow;
    if (dictRows != other.dictRows) dictRows = other.dictRows;
    dictKind = other.dictKind;
    largeValueSettings = other.largeValueSettings;
    batch = other.batch;
}

namespace {

// The value as DISTINCT compares it: folded as the kernel folds a text, so that values differing in case
// alone are equal, as in every comparison of texts; blanks and every other character count, so 'Ann Lee'
// and 'AnnLee' stay two values.
std::string Normalised(const CStringBuffer& value) {
    return ZSQLFoldedText(value.c_str(), value.length());
}

} // namespace

bool ZSQLRowData::Equals(const ZSQLRowData* other) const {
    if (other == this) return true;
    if (other == nullptr || other->ValueCount() != ValueCount()) return false;
    for (int i = 0; i < ValueCount(); ++i) {
        const CStringBuffer* a = GetValue(i);
        const CStringBuffer* b = other->GetValue(i);
        if (a == nullptr && b == nullptr) continue;
        if (a == nullptr || b == nullptr) return false;
        int la = ValueLength(i), lb = other->ValueLength(i);
        if (la <= kNormalisedCompare && lb <= kNormalisedCompare) {
            if (Normalised(*a) != Normalised(*b)) return false;
        } else {
            if (la != lb || a->length() != b->length() ||
                std::memcmp(a->c_str(), b->c_str(), static_cast<size_t>(a->length())) != 0)
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// ValueFilter and ValueDecorator

bool ValueFilter::Accept(ZARNFieldInfo* fieldInfo, const CStringBuffer*, int part) const {
    if (fieldInfo == nullptr) return false;
    bool isFunction = false, isValueList = false;
    ZSQLScalar* found = nullptr;
    if (select != nullptr && select->GetSelectItemCount() > 0) {
        // The item that names the field, in the SELECT or, for the rows of a UNION, in a later one.
        for (ZSQLStmtSelect* s = select; s != nullptr && found == nullptr;
             s = s->GetUnionKind() == -1 ? nullptr : s->GetUnionNext()) {
            for (int i = 0; i < s->GetSelectItemCount(); ++i) {
                ZSQLScalar* item = s->GetSelectItem(i);
                bool fn = false, vl = false;
                ZSQLColumnRef* column = ColumnOf(item, &fn, &vl);
                if (column == nullptr) continue;
                if (strcasecmp(column->GetTableNamePtr(), fieldInfo->getTableName()) == 0 &&
                    strcasecmp(column->GetColumnNamePtr(), fieldInfo->getFieldName()) == 0) {
                    found = item;
                    isFunction = fn;
                    isValueList = vl;
                    break;
                }
            }
        }
        if (found == nullptr) return false;
        if (part >= 1 && isValueList) {
            auto* vlist = dynamic_cast<ZSQLVListFunctionRef*>(found);
            int first = vlist->GetFirst(), last = vlist->GetLast(), count = vlist->GetCount();
            if (count >= 1) {
                last = first + count - 1;
            } else if (last >= 1 && last < first) {
                last = first;
            }
            if (!(part >= first && (part <= last || last < 1))) return false;
        }
    }
    if (fieldInfo->getType() == ZARN_FIELD_TEXT && !isFunction && !selectText) return false;
    if (fieldInfo->getType() == ZARN_FIELD_STRING && !selectBlob) return false;
    return true;
}

bool ValueFilter::HasFunction(ZARNFieldInfo*) const {
    if (select == nullptr) return false;
    for (int i = 0; i < select->GetSelectItemCount(); ++i)
        if (dynamic_cast<ZSQLFunctionRef*>(select->GetSelectItem(i)) != nullptr) return true;
    return false;
}

bool ValueFilter::HasValueList(ZARNFieldInfo*) const {
    if (select == nullptr) return false;
    for (int i = 0; i < select->GetSelectItemCount(); ++i)
        if (dynamic_cast<ZSQLVListFunctionRef*>(select->GetSelectItem(i)) != nullptr) return true;
    return false;
}

void ValueFilter::GetSeparator(ZARNFieldInfo*, CStringBuffer& out) const {
    if (select == nullptr) return;
    for (int i = 0; i < select->GetSelectItemCount(); ++i) {
        if (auto* vlist = dynamic_cast<ZSQLVListFunctionRef*>(select->GetSelectItem(i))) {
            vlist->GetSeparator(out);
            return;
        }
    }
}

bool ValueDecorator::Decorate(ZARNFieldInfo* fieldInfo, const CStringBuffer* input, CStringBuffer& output,
                              int index) {
    if (filter != nullptr && !filter->Accept(fieldInfo, input, index)) return false;
    if (input == nullptr) return true;
    switch (fieldInfo != nullptr ? fieldInfo->getType() : ZARN_FIELD_PHRASE) {
    case ZARN_FIELD_TEXT:
        FormatText(fieldInfo, *input, output, index);
        break;
    case ZARN_FIELD_STRING:
        FormatBinary(*input, output);
        break;
    default:
        FormatOther(fieldInfo, *input, output, index);
        break;
    }
    return true;
}

void ValueDecorator::FormatBinary(const CStringBuffer& input, CStringBuffer& output) {
    char* coded = nullptr;
    int n = base64Encode(input.c_str(), input.length(), &coded);
    if (n > 0 && coded != nullptr)
        output.set(coded, n);
    else
        output.clear();
    std::free(coded);
}

void ValueDecorator::FormatText(ZARNFieldInfo* fieldInfo, const CStringBuffer& input, CStringBuffer& output,
                                int index) {
    bool base64 = fieldInfo != nullptr && (fieldInfo->getFlags() & ZARN_FLAG_UTF8) != 0;
    bool wrap = index < 1;
    if (wrap) output.append("<P>", 3);
    if (input.length() > 0) {
        bool lineEnd = input.length() + 1 < zsqllimits::kTextLineRoom;
        if (!base64) {
            owner->AppendXmlEscaped(output, input.c_str(), input.length());
            if (lineEnd) output.append("\r\n", 2);
        } else {
            CStringBuffer text(ZSQLRowData::kValueBlock);
            if (!owner->ConvertToUtf8(text, input.c_str(), input.length(), false)) text.assign(input);
            if (lineEnd) text.append("\r\n", 2);
            char* coded = nullptr;
            int n = base64Encode(text.c_str(), text.length(), &coded);
            if (n > 0 && coded != nullptr) output.append(coded, n);
            std::free(coded);
        }
    } else if (!base64) {
        if (filter != nullptr && filter->HasValueList(fieldInfo)) {
            CStringBuffer separator(64);
            filter->GetSeparator(fieldInfo, separator);
            if (separator.length() > 0)
                owner->AppendXmlEscaped(output, separator.c_str(), separator.length());
        } else {
            output.append("</P><P>", -1);
        }
    }
    if (wrap) output.append("</P>", 4);
}

void ValueDecorator::FormatOther(ZARNFieldInfo* fieldInfo, const CStringBuffer& input, CStringBuffer& output,
                                 int index) {
    bool fn = filter != nullptr && filter->HasFunction(fieldInfo);
    bool vl = filter != nullptr && filter->HasValueList(fieldInfo);
    if (!fn || (index == 1 && vl)) output.append("<P>", 3);
    if (index > 1) {
        if (vl) {
            CStringBuffer separator(64);
            filter->GetSeparator(fieldInfo, separator);
            if (separator.length() > 0)
                owner->AppendXmlEscaped(output, separator.c_str(), separator.length());
        } else if (fn) {
            output.append("<P>", 3);
        } else {
            output.append("</P><P>", -1);
        }
    }
    if (input.length() > 0) owner->AppendXmlEscaped(output, input.c_str(), input.length());
    if (index > 0 && (!fn || vl)) output.append("</P>", 4);
}

// ---------------------------------------------------------------------------------------------------------
// Rows without a kernel search

ZSQLRowPtr ZSQLNextRowWithoutSearch(CFilterBase& log, ZSQLRowPtr row) {
    if (row != nullptr) {
        log.logDebug(kStaticSource, "Reusing old row data object\n");
        if (row->currentRecord < INT_MAX) row->currentRecord++;
    } else {
        log.logDebug(kStaticSource, "Creating a new row data object\n");
        row = std::make_unique<ZSQLRowData>(0, 1, 0);
        row->currentRecord = 1;
    }
    return row;
}
