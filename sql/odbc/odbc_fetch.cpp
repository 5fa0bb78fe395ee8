// Fetching: SQLBindCol, SQLFetch, SQLFetchScroll, SQLGetData and SQLRowCount move the held block's rows
// into the application's buffers, asking the engine for the next block when a rowset runs past the held
// one and for a large value when a cell carries only its fetch key. Every value goes through
// convertCellToC; character values are handed over in the application's character set (SQL_C_CHAR) or
// as UTF-16 (SQL_C_WCHAR). SQLGetData reads a long value in pieces and keeps its offset in the statement.
#include "odbc_api.h"
#include "odbc_charset.h"
#include "odbc_convert.h"
#include "odbc_link.h"
#include "zsqltypes.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The GetData offset of a column whose value has been handed over whole: the next SQLGetData on it
// answers SQL_NO_DATA.
constexpr size_t kGetDataDone = std::numeric_limits<size_t>::max();

// Writes a length or indicator. A row-wise binding or a bind offset can put it at any byte, so it is never
// written through the pointer's type.
void storeLength(SQLLEN* at, SQLLEN value) {
    memcpy(at, &value, sizeof value);
}

// The value of a cell in the form a C type is handed over in: the application's text for SQL_C_CHAR,
// UTF-16 for SQL_C_WCHAR, the value's own bytes otherwise. The view points into the cell or into buffer.
std::string_view handedOverForm(SQLSMALLINT cType, const std::string& value, std::string& buffer) {
    if (cType == SQL_C_WCHAR) {
        // ASCII widens byte by byte, straight into the buffer; anything else goes through the decoder.
        buffer.resize(value.size() * sizeof(char16_t));
        char* out = buffer.data();
        for (unsigned char c : value) {
            if (c >= 0x80) {
                std::u16string units = utf8ToUtf16(value);
                buffer.assign(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
                return buffer;
            }
            const char16_t unit = c;
            memcpy(out, &unit, sizeof unit);
            out += sizeof unit;
        }
        return buffer;
    }
    if (cType == SQL_C_CHAR && !applicationIsUtf8()) {
        buffer = replyToApplication(value);
        return buffer;
    }
    return value;
}

constexpr const char* kTextObjectKind = zsqlType(ZSQLTypeId::LongVarchar).sqlName;

// The value of a text object. The engine sends the text's lines each followed by CR LF (an empty line
// between paragraphs included); the value is those lines joined by line feeds, as the text was stored (the
// kernel keeps no carriage return before a line feed, so none is lost here).
std::string textObjectValue(std::string_view lines) {
    std::string value;
    value.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == '\r' && i + 1 < lines.size() && lines[i + 1] == '\n') continue;
        value.push_back(lines[i]);
    }
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// Completes a cell that carries only a fetch key with the value the engine keeps under it.
SQLRETURN fetchLargeObject(OdbcStatement& s, ReplyCell& cell) {
    std::unique_ptr<EngineReply> reply = engineGetObject(s, *cell.fetchKey);
    if (s.connection->linkDead) return failDeadLink(s, *s.connection, DiagId::TimeoutExpired);
    if (!reply || reply->status % 2 == 0) {
        post(s, "HY000", reply ? reply->message : std::string());
        return SQL_ERROR;
    }
    if (reply->object && !reply->object->data.empty())
        cell.data = std::move(reply->object->data);
    else
        cell.data.emplace();
    if (reply->object && reply->object->kind == kTextObjectKind) *cell.data = textObjectValue(*cell.data);
    return SQL_SUCCESS;
}

// Converts one cell into a C type. In a fetch (GetData column below 1) the whole value is converted; in
// SQLGetData the value from the column's offset on, which then moves on by what was taken.
SQLRETURN ZSqlGetData(OdbcStatement& s, const ReplyColumn& column, ReplyCell& cell, SQLSMALLINT cType,
                      SQLPOINTER target, SQLLEN bufferLength, SQLLEN* length) {
    odbcLog("ZSqlGetData", "Enter");
    const bool inGetData = s.getDataColumn > 0;
    const auto sqlType = static_cast<SQLSMALLINT>(column.sqlType);
    if (cType == SQL_C_DEFAULT) {
        cType = defaultCType(sqlType);
        odbcLog("ZSqlGetData", "SQL_C_DEFAULT angiven, ny TargetType = %d", cType);
    }
    SQLRETURN rc = SQL_SUCCESS;
    if (inGetData && s.getDataOffset == kGetDataDone) {
        rc = SQL_NO_DATA;
    } else if (!convertible(sqlType, cType)) {
        post(s, DiagId::RestrictedTypeValidation, SQL_ROW_NUMBER_UNKNOWN, SQL_COLUMN_NUMBER_UNKNOWN);
        rc = SQL_ERROR;
    } else if (!cell.data && cell.fetchKey && (rc = fetchLargeObject(s, cell)) != SQL_SUCCESS) {
        // posted by fetchLargeObject
    } else {
        static const std::string kEmpty;
        std::string buffer;
        std::string_view source = handedOverForm(cType, cell.data ? *cell.data : kEmpty, buffer);
        const size_t offset = inGetData ? s.getDataOffset : 0;
        source.remove_prefix(offset < source.size() ? offset : source.size());
        ConvertOutcome out = convertCellToC(sqlType, source, cType, target, bufferLength);
        if (out.code != 0) post(s, out.diag, SQL_ROW_NUMBER_UNKNOWN, SQL_COLUMN_NUMBER_UNKNOWN);
        if (out.code >= 0) {
            if (inGetData) s.getDataOffset = out.code == 0 ? kGetDataDone : offset + out.consumed;
            if (length != nullptr) storeLength(length, out.length);
        }
        rc = out.code == 0 ? SQL_SUCCESS : out.code > 0 ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
    }
    odbcLog("ZSqlGetData", "Exit with return code %d", rc);
    return rc;
}

// The rows of the result that the held block covers, numbered from 1 over all blocks.
struct HeldRows {
    SQLULEN first = 1;
    SQLULEN last = 0;
};

HeldRows heldRows(const OdbcStatement& s) {
    HeldRows held;
    const size_t rows = s.result ? s.result->rows.size() : 0;
    if (s.blockFetch && s.blockNumber > 0)
        held.first = static_cast<SQLULEN>(s.blockNumber) * s.blockSize - s.blockSize + 1;
    held.last = held.first + rows - 1;
    return held;
}

template <class T> T* advance(T* p, size_t bytes) {
    return p == nullptr ? nullptr : reinterpret_cast<T*>(reinterpret_cast<char*>(p) + bytes);
}

} // namespace

namespace odbc {

SQLRETURN bindCol(OdbcStatement& s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                  SQLLEN bufferLength, SQLLEN* indicator) {
    odbcLog("SQLBindCol", "Enter with ColumnNumber %d, TargetType=%d, BufferLength=%d", column, cType,
            static_cast<int>(bufferLength));
    if (cType == SQL_C_NUMERIC) return fail(s, DiagId::BufferTypeNotSupported);
    if (column == 0 || column > kMaxDescRecords) return fail(s, DiagId::InvalidDescriptorIndex);
    if (bufferLength < 0) return fail(s, DiagId::InvalidBufferLength);
    OdbcDescriptor& ard = *s.ard;
    if (value == nullptr && column >= ard.count) {
        // Unbinding the last record: the count shrinks to the highest record still bound.
        int highest = 0;
        for (int r = 1; r <= ard.count; ++r)
            if (r != column && ard.record(r).dataPtr != nullptr) highest = r;
        resizeDescriptorRecords(ard, highest);
        return SQL_SUCCESS;
    }
    if (column > ard.count && resizeDescriptorRecords(ard, column) != kResizeOk)
        return fail(s, DiagId::MemoryAllocation);
    bindRecordBuffer(ard.record(column), cType, value, bufferLength, indicator);
    return SQL_SUCCESS;
}

SQLRETURN fetch(OdbcStatement& s) {
    if (!s.result) return fail(s, DiagId::InvalidCursorState);
    s.getDataColumn = -1;
    const OdbcDescriptor& ard = *s.ard;
    const bool rowWise = ard.bindType > 0;
    const size_t offset = ard.bindOffsetPtr != nullptr ? static_cast<size_t>(*ard.bindOffsetPtr) : 0;
    const size_t indicatorStride = rowWise ? static_cast<size_t>(ard.bindType) : sizeof(SQLLEN);

    s.rowPosition += s.lastRowsetSize;
    s.lastRowsetSize = ard.arraySize;
    HeldRows held = heldRows(s);

    SQLULEN fetched = 0, errors = 0, warnings = 0;
    SQLRETURN rc = SQL_SUCCESS;
    for (SQLULEN i = 0; i < ard.arraySize; ++i) {
        const SQLULEN n = s.rowPosition + i;
        SQLUSMALLINT status = SQL_ROW_SUCCESS;
        if (n > held.last && s.moreBlocks) {
            SQLRETURN next = fetchNextBlock(s);
            if (!SQL_SUCCEEDED(next) || !s.result) return SQL_ERROR;
            held = heldRows(s);
        }
        if (n > held.last || n < held.first) {
            status = SQL_ROW_NOROW;
            if (i == 0) return SQL_NO_DATA;
        } else {
            ++fetched;
            odbcLog("SQLFetch", "Current row: %d", static_cast<int>(n));
            ReplyRow& row = s.result->rows[n - held.first];
            const size_t columns =
                std::min({static_cast<size_t>(ard.count), s.result->columns.size(), row.cells.size()});
            for (size_t c = 0; c < columns; ++c) {
                const OdbcDescRecord& r = ard.record(static_cast<int>(c) + 1);
                if (r.dataPtr == nullptr) continue;
                ReplyCell& cell = row.cells[c];
                const ReplyColumn& column = s.result->columns[c];
                const SQLSMALLINT cType = r.conciseType == SQL_C_DEFAULT
                                              ? defaultCType(static_cast<SQLSMALLINT>(column.sqlType))
                                              : r.conciseType;
                const size_t element =
                    rowWise ? static_cast<size_t>(ard.bindType) : boundElementSize(cType, r.octetLength);
                const auto rowNumber = static_cast<SQLLEN>(i + 1);
                const auto columnNumber = static_cast<SQLINTEGER>(c + 1);
                if (!cell.isNull) {
                    SQLLEN* length = advance(r.octetLengthPtr, offset + i * indicatorStride);
                    SQLPOINTER target = advance(static_cast<char*>(r.dataPtr), offset + i * element);
                    SQLRETURN got = ZSqlGetData(s, column, cell, cType, target, r.octetLength, length);
                    if (got != SQL_SUCCESS) setDiagRowColumn(s.diag, rowNumber, columnNumber);
                    if (got == SQL_ERROR)
                        status = SQL_ROW_ERROR;
                    else if (got == SQL_SUCCESS_WITH_INFO && status != SQL_ROW_ERROR)
                        status = SQL_ROW_SUCCESS_WITH_INFO;
                } else if (r.indicatorPtr != nullptr) {
                    storeLength(advance(r.indicatorPtr, offset + i * indicatorStride), SQL_NULL_DATA);
                } else {
                    post(s, DiagId::IndicatorRequired, rowNumber, columnNumber);
                    status = SQL_ROW_ERROR;
                }
            }
            if (status == SQL_ROW_ERROR)
                ++errors;
            else if (status == SQL_ROW_SUCCESS_WITH_INFO)
                ++warnings;
        }
        if (s.ird->arrayStatusPtr != nullptr) s.ird->arrayStatusPtr[i] = status;
    }
    if (errors == fetched)
        rc = SQL_ERROR;
    else if (errors > 0 || warnings > 0)
        rc = SQL_SUCCESS_WITH_INFO;
    if (s.ird->rowsProcessedPtr != nullptr) *s.ird->rowsProcessedPtr = fetched;
    return rc;
}

SQLRETURN fetchScroll(OdbcStatement& s, SQLSMALLINT orientation, SQLLEN offset) {
    odbcLog("SQLFetchScroll", "Enter with FetchOrientation = %d, FetchOffset = %d", orientation,
            static_cast<int>(offset));
    if (orientation != SQL_FETCH_NEXT) return fail(s, DiagId::FetchTypeOutOfRange);
    return logged(kFetchLog, [&] { return fetch(s); });
}

SQLRETURN getData(OdbcStatement& s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                  SQLLEN bufferLength, SQLLEN* indicator) {
    odbcLog("SQLGetData", "Enter with ColumnNumber = %d, TargetType = %d", column, cType);
    if (static_cast<int32_t>(column) != s.getDataColumn) {
        s.getDataOffset = 0;
        s.getDataColumn = column;
    }
    if (s.ard->arraySize >= 2) return fail(s, DiagId::InvalidCursorPosition);
    if (bufferLength < 0) return fail(s, DiagId::InvalidBufferLength);
    if (cType == SQL_ARD_TYPE) {
        if (column == 0 || column > s.ard->count) return fail(s, DiagId::InvalidDescriptorIndex);
        cType = s.ard->record(column).conciseType;
    }
    if (!s.result) return fail(s, DiagId::InvalidCursorState);
    const HeldRows held = heldRows(s);
    if (s.rowPosition < held.first || s.rowPosition > held.last) return fail(s, DiagId::InvalidCursorState);
    if (column == 0 || column > s.result->columns.size()) return fail(s, DiagId::InvalidDescriptorIndex);
    ReplyRow& row = s.result->rows[s.rowPosition - held.first];
    if (column > row.cells.size()) return fail(s, DiagId::InvalidDescriptorIndex);
    ReplyCell& cell = row.cells[column - 1];
    const ReplyColumn& meta = s.result->columns[column - 1];
    if (cType == SQL_C_DEFAULT) cType = defaultCType(static_cast<SQLSMALLINT>(meta.sqlType));
    if (cell.isNull) {
        if (s.getDataOffset == kGetDataDone) return SQL_NO_DATA;
        if (indicator == nullptr) return fail(s, DiagId::IndicatorRequired);
        storeLength(indicator, SQL_NULL_DATA);
        s.getDataOffset = kGetDataDone;
        return SQL_SUCCESS;
    }
    return ZSqlGetData(s, meta, cell, cType, value, bufferLength, indicator);
}

SQLRETURN rowCount(OdbcStatement& s, SQLLEN* count) {
    if (count != nullptr) *count = s.result ? static_cast<SQLLEN>(s.result->rowCount) : s.rowCount;
    odbcLog("SQLRowCount", "Exit");
    return SQL_SUCCESS;
}

} // namespace odbc
