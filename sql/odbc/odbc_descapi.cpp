// The descriptor entry points: SQLGetDescField, SQLSetDescField, SQLGetDescRec, SQLSetDescRec and
// SQLCopyDesc. One table says, for every record field, where it lives in OdbcDescRecord (and so its width)
// and how SQLSetDescField treats it; header fields are few and handled by name.
#include "odbc_api.h"
#include "odbc_guard.h"
#include "odbc_text.h"

#include <cstring>
#include <variant>

namespace {

// How SQLSetDescField treats a record field.
enum class SetRule {
    ReadOnly,     // HY091
    Stored,       // stored as given
    Concise,      // through the type setter of the descriptor's kind
    Type,         // stored, then the type defaults
    Name,         // stored, and SQL_DESC_UNNAMED follows
    Unnamed,      // only SQL_UNNAMED may be set
    IntervalCode, // the concise type of a datetime or interval record follows
};

using Member = std::variant<SQLSMALLINT OdbcDescRecord::*, SQLINTEGER OdbcDescRecord::*,
                            SQLLEN OdbcDescRecord::*, SQLULEN OdbcDescRecord::*, SQLPOINTER OdbcDescRecord::*,
                            SQLLEN * OdbcDescRecord::*, std::optional<std::string> OdbcDescRecord::*>;

// One row of kRecordFields: the field identifier, the member it reads and writes (whose type fixes
// the width put writes), and the rule SQLSetDescField applies.
struct RecordField {
    SQLSMALLINT id;
    Member member;
    SetRule set;
};

// Lookup is a linear scan by id, so the order of the rows does not change any result. Header
// fields are not listed here; isHeaderField recognizes them.
const RecordField kRecordFields[] = {
    {SQL_DESC_AUTO_UNIQUE_VALUE, &OdbcDescRecord::autoUniqueValue, SetRule::ReadOnly},
    {SQL_DESC_BASE_COLUMN_NAME, &OdbcDescRecord::baseColumnName, SetRule::ReadOnly},
    {SQL_DESC_BASE_TABLE_NAME, &OdbcDescRecord::baseTableName, SetRule::ReadOnly},
    {SQL_DESC_CASE_SENSITIVE, &OdbcDescRecord::caseSensitive, SetRule::ReadOnly},
    {SQL_DESC_CATALOG_NAME, &OdbcDescRecord::catalogName, SetRule::ReadOnly},
    {SQL_DESC_CONCISE_TYPE, &OdbcDescRecord::conciseType, SetRule::Concise},
    {SQL_DESC_DATA_PTR, &OdbcDescRecord::dataPtr, SetRule::Stored},
    {SQL_DESC_DATETIME_INTERVAL_CODE, &OdbcDescRecord::datetimeIntervalCode, SetRule::IntervalCode},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, &OdbcDescRecord::datetimeIntervalPrecision, SetRule::Stored},
    {SQL_DESC_DISPLAY_SIZE, &OdbcDescRecord::displaySize, SetRule::ReadOnly},
    {SQL_DESC_FIXED_PREC_SCALE, &OdbcDescRecord::fixedPrecScale, SetRule::ReadOnly},
    {SQL_DESC_INDICATOR_PTR, &OdbcDescRecord::indicatorPtr, SetRule::Stored},
    {SQL_DESC_LABEL, &OdbcDescRecord::label, SetRule::ReadOnly},
    {SQL_DESC_LENGTH, &OdbcDescRecord::length, SetRule::Stored},
    {SQL_DESC_LITERAL_PREFIX, &OdbcDescRecord::literalPrefix, SetRule::ReadOnly},
    {SQL_DESC_LITERAL_SUFFIX, &OdbcDescRecord::literalSuffix, SetRule::ReadOnly},
    {SQL_DESC_LOCAL_TYPE_NAME, &OdbcDescRecord::localTypeName, SetRule::ReadOnly},
    {SQL_DESC_NAME, &OdbcDescRecord::name, SetRule::Name},
    {SQL_DESC_NULLABLE, &OdbcDescRecord::nullable, SetRule::ReadOnly},
    {SQL_DESC_NUM_PREC_RADIX, &OdbcDescRecord::numPrecRadix, SetRule::Stored},
    {SQL_DESC_OCTET_LENGTH, &OdbcDescRecord::octetLength, SetRule::Stored},
    {SQL_DESC_OCTET_LENGTH_PTR, &OdbcDescRecord::octetLengthPtr, SetRule::Stored},
    {SQL_DESC_PARAMETER_TYPE, &OdbcDescRecord::parameterType, SetRule::Stored},
    {SQL_DESC_PRECISION, &OdbcDescRecord::precision, SetRule::Stored},
    {SQL_DESC_ROWVER, &OdbcDescRecord::rowver, SetRule::ReadOnly},
    {SQL_DESC_SCALE, &OdbcDescRecord::scale, SetRule::Stored},
    {SQL_DESC_SCHEMA_NAME, &OdbcDescRecord::schemaName, SetRule::ReadOnly},
    {SQL_DESC_SEARCHABLE, &OdbcDescRecord::searchable, SetRule::ReadOnly},
    {SQL_DESC_TABLE_NAME, &OdbcDescRecord::tableName, SetRule::ReadOnly},
    {SQL_DESC_TYPE, &OdbcDescRecord::type, SetRule::Type},
    {SQL_DESC_TYPE_NAME, &OdbcDescRecord::typeName, SetRule::ReadOnly},
    {SQL_DESC_UNNAMED, &OdbcDescRecord::unnamed, SetRule::Unnamed},
    {SQL_DESC_UNSIGNED, &OdbcDescRecord::unsignedAttr, SetRule::ReadOnly},
    {SQL_DESC_UPDATABLE, &OdbcDescRecord::updatable, SetRule::ReadOnly},
};

// nullptr for header fields and for any identifier the table does not list; getDescField then
// writes nothing and setDescField reports an invalid field.
const RecordField* recordField(SQLSMALLINT id) {
    for (const RecordField& f : kRecordFields)
        if (f.id == id) return &f;
    return nullptr;
}

// The seven header identifiers; both get and set handle these before looking at the record number,
// so rec is ignored for them.
bool isHeaderField(SQLSMALLINT id) {
    switch (id) {
    case SQL_DESC_ALLOC_TYPE:
    case SQL_DESC_ARRAY_SIZE:
    case SQL_DESC_ARRAY_STATUS_PTR:
    case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_BIND_TYPE:
    case SQL_DESC_COUNT:
    case SQL_DESC_ROWS_PROCESSED_PTR:
        return true;
    default:
        return false;
    }
}

// Writes a value at its own width into the application's buffer (nothing for a null buffer).
template <class T> void put(SQLPOINTER buffer, T value) {
    // sizeof value is the member's own type, so SQL_DESC_COUNT writes two bytes (SQLSMALLINT) and
    // SQL_DESC_ARRAY_SIZE a full SQLULEN; the application's buffer length is not consulted.
    if (buffer != nullptr) memcpy(buffer, &value, sizeof value);
}

// The integer an application passes in SQLSetDescField's pointer argument.
SQLLEN integerOf(SQLPOINTER value) {
    // Integer-valued fields arrive cast into the pointer argument; going through intptr_t recovers
    // the number, so (SQLPOINTER)5 gives 5.
    return static_cast<SQLLEN>(reinterpret_cast<intptr_t>(value));
}

// Answers SQL_SUCCESS in every case; its one caller checks isHeaderField first.
SQLRETURN getHeaderField(const OdbcDescriptor& d, SQLSMALLINT id, SQLPOINTER value) {
    switch (id) {
    case SQL_DESC_ALLOC_TYPE:
        put(value, d.allocType);
        break;
    case SQL_DESC_ARRAY_SIZE:
        put(value, d.arraySize);
        break;
    case SQL_DESC_ARRAY_STATUS_PTR:
        put(value, d.arrayStatusPtr);
        break;
    case SQL_DESC_BIND_OFFSET_PTR:
        put(value, d.bindOffsetPtr);
        break;
    case SQL_DESC_BIND_TYPE:
        put(value, d.bindType);
        break;
    case SQL_DESC_COUNT:
        put(value, d.count);
        break;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        put(value, d.rowsProcessedPtr);
        break;
    default:
        break;
    }
    return SQL_SUCCESS;
}

// Makes record rec valid, growing the array when needed: 07009 below 1 or beyond the most records a
// descriptor holds, HY001 when the array cannot grow.
SQLRETURN needRecord(OdbcDescriptor& d, SQLSMALLINT rec) {
    // Only grows: a record within the count is used as is, and a higher one raises the count to
    // rec and initializes the new records by the descriptor's kind.
    if (rec < 1) return fail(d, DiagId::InvalidDescriptorIndex);
    if (rec <= d.count) return SQL_SUCCESS;
    int rc = resizeDescriptorRecords(d, rec);
    if (rc == kResizeNoMemory) return fail(d, DiagId::MemoryAllocation);
    // Any failure other than memory is the out-of-range answer, reported as an invalid index.
    if (rc != kResizeOk) return fail(d, DiagId::InvalidDescriptorIndex);
    return SQL_SUCCESS;
}

SQLRETURN setHeaderField(OdbcDescriptor& d, SQLSMALLINT id, SQLPOINTER value) {
    switch (id) {
    case SQL_DESC_ARRAY_SIZE:
        // The number travels in the pointer argument, so it is read with integerOf and not
        // dereferenced.
        d.arraySize = static_cast<SQLULEN>(integerOf(value));
        return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR:
        d.arrayStatusPtr = static_cast<SQLUSMALLINT*>(value);
        return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
        d.bindOffsetPtr = static_cast<SQLLEN*>(value);
        return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
        d.bindType = static_cast<SQLINTEGER>(integerOf(value));
        return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        d.rowsProcessedPtr = static_cast<SQLULEN*>(value);
        return SQL_SUCCESS;
    case SQL_DESC_COUNT: {
        // A count outside 0..32767 is refused and the records stay as they are.
        const SQLLEN n = integerOf(value);
        if (n < 0 || n > kMaxDescRecords) return fail(d, DiagId::InvalidDescriptorIndex);
        // After the range check the resize fails only for memory; a count below the current one
        // hides the records beyond it.
        if (resizeDescriptorRecords(d, static_cast<int>(n)) != kResizeOk)
            return fail(d, DiagId::MemoryAllocation);
        return SQL_SUCCESS;
    }
    default: // SQL_DESC_ALLOC_TYPE
        // SQL_DESC_ALLOC_TYPE is the one header field that reaches here, and it cannot be set.
        return fail(d, DiagId::InvalidDescriptorField);
    }
}

SQLRETURN setRecordField(OdbcDescriptor& d, OdbcDescRecord& r, const RecordField& f, SQLPOINTER value,
                         SQLINTEGER bufferLength) {
    switch (f.set) {
    case SetRule::ReadOnly:
        return fail(d, DiagId::InvalidDescriptorField);
    case SetRule::Concise: {
        const auto code = static_cast<SQLSMALLINT>(integerOf(value));
        // An IRD never gets here because setDescField refuses it, so the IPD takes SQL type codes
        // while the ARD and APD take C type codes; both setters also fill the type and interval
        // code.
        if (d.kind == kDescIpd)
            setRecordSqlType(r, code);
        else
            setRecordCType(r, code);
        return SQL_SUCCESS;
    }
    case SetRule::Type:
        // The type is stored first because setRecordTypeDefaults reads the new type and interval
        // code; SQL_CHAR, for example, then gets length 1 and precision 0.
        setRecordTypeField(r, static_cast<SQLSMALLINT>(integerOf(value)));
        setRecordTypeDefaults(r);
        return SQL_SUCCESS;
    case SetRule::IntervalCode:
        setRecordIntervalCode(r, static_cast<SQLSMALLINT>(integerOf(value)));
        return SQL_SUCCESS;
    case SetRule::Name: {
        // A negative length other than SQL_NTS is refused before anything changes. A null text or
        // zero length stores an empty but present name and marks the record unnamed.
        if (bufferLength < 0 && bufferLength != SQL_NTS) return fail(d, DiagId::InvalidBufferLength);
        const char* text = static_cast<const char*>(value);
        std::string name;
        if (text != nullptr)
            name.assign(text, bufferLength == SQL_NTS ? strlen(text) : static_cast<size_t>(bufferLength));
        r.unnamed = name.empty() ? SQL_UNNAMED : SQL_NAMED;
        r.name = std::move(name);
        return SQL_SUCCESS;
    }
    case SetRule::Unnamed:
        // Only SQL_NAMED is refused; any other value sets the field to SQL_UNNAMED.
        if (integerOf(value) == SQL_NAMED) return fail(d, DiagId::InvalidDescriptorField);
        r.unnamed = SQL_UNNAMED;
        return SQL_SUCCESS;
    case SetRule::Stored:
        // Pointer members take the argument as is; integer members take integerOf narrowed by
        // static_cast to their own width. No text member has this rule.
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(r.*member)>;
                if constexpr (std::is_pointer_v<T>)
                    r.*member = static_cast<T>(value);
                else if constexpr (std::is_integral_v<T>)
                    r.*member = static_cast<T>(integerOf(value));
            },
            f.member);
        return SQL_SUCCESS;
    }
    return SQL_SUCCESS;
}

} // namespace

namespace odbc {

SQLRETURN getDescField(OdbcDescriptor& d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER bufferLength, SQLINTEGER* length) {
    odbcLog("SQLGetDescField", "Enter with RecNumber=%d, FieldIdentifier=%d", rec, field);
    SQLRETURN rc = SQL_SUCCESS;
    const RecordField* f = recordField(field);
    // The IRD check comes first, so on an IRD without a result even the header fields answer the
    // not-prepared error.
    if (d.kind == kDescIrd && d.count == 0) {
        // An IRD describes nothing before a statement has a result.
        rc = fail(d, DiagId::StatementNotPrepared);
    } else if (isHeaderField(field)) {
        rc = getHeaderField(d, field, value);
    } else if (rec < 1) {
        // Record fields need rec of at least 1; a rec beyond the count answers SQL_NO_DATA and
        // writes nothing.
        rc = fail(d, DiagId::InvalidDescriptorIndex);
    } else if (rec > d.count) {
        rc = SQL_NO_DATA;
    } else if (f != nullptr) {
        const OdbcDescRecord& r = d.record(rec);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(r.*member)>;
                // An absent text reads as empty. The negative-length check applies only to text
                // fields; when copyStringOutInt answers true, a truncation record is posted and
                // the call returns SQL_SUCCESS_WITH_INFO.
                if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                    if (bufferLength < 0) {
                        rc = fail(d, DiagId::InvalidBufferLength);
                    } else if (copyStringOutInt(value, bufferLength, length,
                                                (r.*member).value_or(std::string()))) {
                        post(d, DiagId::StringTruncated);
                        rc = SQL_SUCCESS_WITH_INFO;
                    }
                } else {
                    // Numeric and pointer fields are written at the member's width; bufferLength
                    // and length play no part.
                    put(value, r.*member);
                }
            },
            f->member);
    }
    // Any other identifier (the 2.x column identifiers among them) writes nothing.
    return rc;
}

SQLRETURN setDescField(OdbcDescriptor& d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER bufferLength) {
    odbcLog("SQLSetDescField", "Enter with RecNumber=%d, FieldIdentifier=%d", rec, field);
    SQLRETURN rc = SQL_SUCCESS;
    // On an IRD only the two status pointers in the header may be set; every other identifier gets
    // the cannot-modify error before the record number is looked at.
    if (d.kind == kDescIrd && field != SQL_DESC_ARRAY_STATUS_PTR && field != SQL_DESC_ROWS_PROCESSED_PTR) {
        rc = fail(d, DiagId::CannotModifyIrd);
    } else if (isHeaderField(field)) {
        rc = setHeaderField(d, field, value);
    } else {
        // Setting a field of a record beyond the count first raises the count to rec: with count 2
        // and rec 5, records 3..5 are initialized and the count becomes 5.
        rc = needRecord(d, rec);
        if (rc == SQL_SUCCESS) {
            const RecordField* f = recordField(field);
            rc = f != nullptr ? setRecordField(d, d.record(rec), *f, value, bufferLength)
                              : fail(d, DiagId::InvalidDescriptorField);
        }
    }
    return rc;
}

SQLRETURN getDescRec(OdbcDescriptor& d, SQLSMALLINT rec, SQLCHAR* name, SQLSMALLINT bufferLength,
                     SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length,
                     SQLSMALLINT* precision, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
    odbcLog("SQLGetDescRec", "Enter with RecNumber = %d", rec);
    SQLRETURN rc = SQL_SUCCESS;
    // Checks run in the order: IRD without a result, index below 1, index beyond the count, buffer
    // length. A negative length on a missing record therefore still answers SQL_NO_DATA.
    if (d.kind == kDescIrd && d.count == 0) {
        rc = fail(d, DiagId::StatementNotPrepared);
    } else if (rec < 1) {
        rc = fail(d, DiagId::InvalidDescriptorIndex);
    } else if (rec > d.count) {
        rc = SQL_NO_DATA;
    } else if (bufferLength < 0) {
        rc = fail(d, DiagId::InvalidBufferLength);
    } else {
        const OdbcDescRecord& r = d.record(rec);
        if (copyStringOut(name, bufferLength, nameLength, r.name.value_or(std::string()))) {
            post(d, DiagId::StringTruncated);
            rc = SQL_SUCCESS_WITH_INFO;
        }
        // The length argument receives SQL_DESC_OCTET_LENGTH, not SQL_DESC_LENGTH; null output
        // pointers are skipped.
        if (type != nullptr) *type = r.type;
        if (subType != nullptr) *subType = r.datetimeIntervalCode;
        if (length != nullptr) *length = r.octetLength;
        if (precision != nullptr) *precision = r.precision;
        if (scale != nullptr) *scale = r.scale;
        if (nullable != nullptr) *nullable = r.nullable;
    }
    return rc;
}

SQLRETURN setDescRec(OdbcDescriptor& d, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                     SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                     SQLLEN* indicator) {
    odbcLog("SQLSetDescRec", "Enter with RecNumber = %d, Type = %d, SubType = %d", rec, type, subType);
    // An IRD is refused; otherwise the record is made valid, and the count grows if rec is beyond
    // it.
    SQLRETURN rc = d.kind == kDescIrd ? fail(d, DiagId::CannotModifyIrd) : needRecord(d, rec);
    if (rc == SQL_SUCCESS) {
        // The type sets the concise type (through the subtype for datetime and interval types) by the
        // same rules as SQLSetDescField; no type defaults run.
        OdbcDescRecord& r = d.record(rec);
        // The subtype goes in before setRecordTypeField so that conciseOf can derive the concise
        // type from it: SQL_DATETIME with subtype 3 yields SQL_TYPE_TIMESTAMP. For other types
        // setRecordTypeField zeroes the code, so the subtype is dropped.
        if (type == SQL_DATETIME || type == SQL_INTERVAL) r.datetimeIntervalCode = subType;
        setRecordTypeField(r, type);
        // The length lands in the octet length; SQL_DESC_LENGTH keeps its value.
        r.octetLength = length;
        r.precision = precision;
        r.scale = scale;
        r.dataPtr = data;
        r.octetLengthPtr = stringLength;
        r.indicatorPtr = indicator;
    }
    odbcLog("SQLSetDescRec", "Exit with return code = %d", rc);
    return rc;
}

SQLRETURN copyDesc(SQLHDESC source, SQLHDESC target) {
    // Null handles are answered before anything else. The source goes through onDescriptor, while
    // the target is only checked to be a live descriptor handle.
    if (source == nullptr || target == nullptr) return SQL_INVALID_HANDLE;
    return onDescriptor(source, {"SQLCopyDesc"}, [&](OdbcDescriptor& from) -> SQLRETURN {
        if (!isLiveHandle(target, HandleKind::Descriptor)) return SQL_INVALID_HANDLE;
        auto& to = *static_cast<OdbcDescriptor*>(target);
        odbcLog("SQLCopyDesc", "Enter");
        // Errors are posted on the target, so its earlier records are cleared when it is a
        // different handle from the source.
        if (&to != &from) clearDiagnostics(to.diag);
        SQLRETURN rc = SQL_SUCCESS;
        // A target IRD is refused first, and a source IRD without records gives the not-prepared
        // error. Copying a descriptor onto itself changes nothing and succeeds.
        if (to.kind == kDescIrd) {
            rc = fail(to, DiagId::CannotModifyIrd);
        } else if (from.kind == kDescIrd && from.count == 0) {
            rc = fail(to, DiagId::StatementNotPrepared);
        } else if (&to != &from) {
            // Resizing to the source's count may shrink the target; its records beyond that count
            // keep their array slots but lose their texts.
            if (resizeDescriptorRecords(to, from.count) != kResizeOk) {
                rc = fail(to, DiagId::MemoryAllocation);
            } else {
                // The kind and allocation type stay the target's; every text is copied.
                to.arraySize = from.arraySize;
                to.arrayStatusPtr = from.arrayStatusPtr;
                to.bindOffsetPtr = from.bindOffsetPtr;
                to.bindType = from.bindType;
                to.rowsProcessedPtr = from.rowsProcessedPtr;
                // Whole-record assignment copies every field, including the application's data,
                // indicator and octet-length pointers, so both descriptors then refer to the same
                // buffers.
                for (int i = 1; i <= from.count; ++i)
                    to.record(i) = from.record(i);
            }
        }
        // The result is stored in the target's diagnostic area, whichever branch produced it.
        to.diag.returnCode = rc;
        odbcLog("SQLCopyDesc", "Exit with return code = %d", rc);
        return rc;
    });
}

} // namespace odbc
