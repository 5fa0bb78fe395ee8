// One fetched row of a result (ZSQLRowData: a formatted text per output column, NULL for SQL NULL) and the
// two helpers that decide and format the values of large fields read by record id: ValueFilter (which
// field values and parts a SELECT delivers) and ValueDecorator (how a value is written into a reply row).
// The row fetch methods of ZSQLSelectExecution (GetNextRow and its kinds) fill these rows; the executors
// write them as Row elements, ZSQLResultSet hands their values out as scalars.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CStringBuffer.h"
#include "zsqlexpression.h"

class CFilterBase;
class ZSQLReply;
class ZSQLStmtSelect;
class ZARNFieldInfo;

// The row list of a catalog table, shared by a row and its look-ahead copy and freed by whichever of them
// is destroyed last, so that it is freed whatever block is read last.
class ZSQLDictRows {
public:
    virtual ~ZSQLDictRows() = default;
    virtual int Count() const = 0;
};

// Rows of a kernel search fetched several per call for the reply that writes them (zsqlrowfetch.cpp).
class ZSQLRowBatch;
std::shared_ptr<ZSQLRowBatch> ZSQLNewRowBatch();

class ZSQLRowData {
public:
    // The block a value's text buffer starts with.
    static constexpr int kValueBlock = 512;
    // Catalog table kinds of a row.
    static constexpr int kDictTables = 1;
    static constexpr int kDictColumns = 2;
    static constexpr int kDictReferences = 4;

    ZSQLRowData(int searchSetNumber, int hitCount, int tableCount);
    // Copies every number and shares the catalog row list; the values are deep copies.
    ZSQLRowData(const ZSQLRowData& other);
    // A row at other's position, holding none of its values: the look-ahead of a reply's writer, whose
    // next fetch puts its own values in.
    std::unique_ptr<ZSQLRowData> CopyPosition() const;
    ZSQLRowData& operator=(const ZSQLRowData&) = delete;
    virtual ~ZSQLRowData();

    // Deletes every value and length (the value buffers are kept for NewValue).
    void Clear();
    // An empty buffer for a value of the next row: one a Clear gave up, or a new one.
    CStringBuffer* NewValue();
    int ValueCount() const { return static_cast<int>(values.size()); }
    // Value i, NULL for SQL NULL and outside the row.
    CStringBuffer* GetValue(int i) const {
        return i >= 0 && static_cast<size_t>(i) < values.size() ? values[static_cast<size_t>(i)] : nullptr;
    }
    // The recorded length of value i (0 outside the row).
    int ValueLength(int i) const;
    // Takes buffer over (NULL = SQL NULL).
    void AddValue(CStringBuffer* buffer);
    // A copy of buffer with length, or the buffer's own length when length is negative.
    void AddValueCopy(const CStringBuffer* buffer, int length);
    void AddNull();
    // A new buffer holding text (NULL text appends SQL NULL).
    void AddText(const char* text);
    // Row equality for DISTINCT: values of up to 256 bytes compare normalised and without white space.
    bool Equals(const ZSQLRowData* other) const;
    // Takes over the position (record number) of other, keeping its own values until the next fetch.
    void TakePosition(const ZSQLRowData& other);

    int searchSetNumber;
    int hitCount;
    int tableCount;
    int currentRecord = 0;
    int rowCounter1 = 0;
    int rowCounter2 = 0;
    int rowCounter3 = 0;
    int partNumber = 0;
    int blockEndRow = 0;
    int recordNumber = 0;
    std::shared_ptr<ZSQLDictRows> dictRows;
    int dictKind = 0;
    // The session's large-value settings as one execution reads them (kSettingsUnknown until read): asking
    // the kernel once per execution instead of once per row keeps them equal for all rows of one reply.
    static constexpr int kSettingsUnknown = -1;
    static constexpr int kSelectBlob = 1;
    static constexpr int kSelectText = 2;
    int largeValueSettings = kSettingsUnknown;
    // Set by the writer of a reply: the rows are fetched from the kernel several per call and held here,
    // shared by a row and its look-ahead copy. Without it every row is fetched alone.
    std::shared_ptr<ZSQLRowBatch> batch;

protected:
    std::vector<CStringBuffer*> values; // owned; NULL for SQL NULL
    std::vector<int> lengths;           // the recorded length of each value
    std::vector<CStringBuffer*> spare;  // buffers of values cleared, for NewValue
};

// A row as the row fetch hands it on: the one owner of the row object.
using ZSQLRowPtr = std::unique_ptr<ZSQLRowData>;

// Decides whether a SELECT delivers a value of a field read by record id.
class ValueFilter {
public:
    ValueFilter(ZSQLStmtSelect* select, bool selectBlob, bool selectText)
        : select(select), selectBlob(selectBlob), selectText(selectText) {}
    ValueFilter(const ValueFilter&) = delete;
    ValueFilter& operator=(const ValueFilter&) = delete;
    virtual ~ValueFilter() = default;

    // value is not consulted; part is the item or part number (below 1: the whole value).
    bool Accept(ZARNFieldInfo* fieldInfo, const CStringBuffer* value, int part) const;
    // Whether any select item is a function reference, resp. a VALUELIST (the field is not consulted).
    bool HasFunction(ZARNFieldInfo* fieldInfo) const;
    bool HasValueList(ZARNFieldInfo* fieldInfo) const;
    // The separator of the first VALUELIST of the select list; out unchanged when there is none.
    void GetSeparator(ZARNFieldInfo* fieldInfo, CStringBuffer& out) const;

protected:
    ZSQLStmtSelect* select;
    bool selectBlob;
    bool selectText;
};

// Formats a value of a field for a reply row.
class ValueDecorator {
public:
    ValueDecorator(ZSQLReply* owner, const ValueFilter* filter) : owner(owner), filter(filter) {}
    ValueDecorator(const ValueDecorator&) = delete;
    ValueDecorator& operator=(const ValueDecorator&) = delete;
    virtual ~ValueDecorator() = default;

    // index: the item number when items are decorated one at a time, -1 for a whole value. False when the
    // filter refuses the value (output untouched). input NULL: nothing is appended.
    bool Decorate(ZARNFieldInfo* fieldInfo, const CStringBuffer* input, CStringBuffer& output, int index);

protected:
    void FormatText(ZARNFieldInfo* fieldInfo, const CStringBuffer& input, CStringBuffer& output, int index);
    void FormatBinary(const CStringBuffer& input, CStringBuffer& output);
    void FormatOther(ZARNFieldInfo* fieldInfo, const CStringBuffer& input, CStringBuffer& output, int index);

    ZSQLReply* owner;
    const ValueFilter* filter;
};

// The row object of the next row of a fetch without a kernel search (catalog rows, a SELECT without
// tables): row moved on by one, or a new object at row 1 when row is NULL.
ZSQLRowPtr ZSQLNextRowWithoutSearch(CFilterBase& log, ZSQLRowPtr row);
