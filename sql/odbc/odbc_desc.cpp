// Descriptor records: allocation, the record array, and the type setters every binding goes through.
#include "odbc_desc.h"

#include <new>

// Application descriptors (ARD, APD) start with one element per array and column-wise binding,
// while IRD and IPD keep array size 0 from the field default. The count starts at 0, so no record
// is valid until resizeDescriptorRecords or a binding raises it.
OdbcDescriptor* allocDescriptor(OdbcConnection* connection, uint32_t kind, SQLSMALLINT allocType) {
    auto* d = new OdbcDescriptor;
    d->connection = connection;
    d->kind = kind;
    d->allocType = allocType;
    if (kind == kDescArd || kind == kDescApd) {
        d->arraySize = 1;
        d->bindType = SQL_BIND_BY_COLUMN;
    }
    return d;
}

void freeDescriptor(OdbcDescriptor* descriptor) {
    if (descriptor == nullptr) return;
    clearDescriptorRecords(*descriptor);
    delete descriptor;
}

void clearDescriptorRecords(OdbcDescriptor& descriptor) {
    // Swapping with an empty vector releases the array's capacity as well as its records, which
    // clear() would keep; destroying the records frees their texts.
    std::vector<OdbcDescRecord>().swap(descriptor.records);
    descriptor.count = 0;
}

void freeRecordStrings(OdbcDescRecord& r) {
    for (std::optional<std::string>* text :
         {&r.baseColumnName, &r.baseTableName, &r.catalogName, &r.label, &r.literalPrefix, &r.literalSuffix,
          &r.localTypeName, &r.name, &r.schemaName, &r.tableName, &r.typeName})
        text->reset();
}

// Growing from count 5 to 8 enlarges the vector only if it holds fewer than 8 records, then resets
// records 6..8. Shrinking from 8 to 3 frees the texts of records 4..8 and leaves the vector at 8.
// The count is written last, so a failed allocation leaves it as it was.
int resizeDescriptorRecords(OdbcDescriptor& d, int n) {
    if (n < 0 || n > kMaxDescRecords) return kResizeOutOfRange;
    if (n > d.count) {
        try {
            if (d.records.size() < static_cast<size_t>(n)) d.records.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return kResizeNoMemory;
        }
        // Records past the old count may be leftovers of an earlier shrink, so each is reset to a
        // fresh record before the kind's initial values go in; an IRD record stays all zero.
        for (int i = d.count + 1; i <= n; ++i) {
            OdbcDescRecord& r = d.record(i);
            r = OdbcDescRecord{};
            if (d.kind == kDescIpd) {
                r.parameterType = SQL_PARAM_INPUT;
            } else if (d.kind == kDescArd || d.kind == kDescApd) {
                r.conciseType = SQL_C_DEFAULT;
                r.type = SQL_C_DEFAULT;
            }
        }
    } else {
        // Only the texts are released; the other fields of the hidden records stay until a later
        // grow resets them.
        for (int i = n + 1; i <= d.count; ++i)
            freeRecordStrings(d.record(i));
    }
    d.count = static_cast<SQLSMALLINT>(n);
    return kResizeOk;
}

namespace {

// Sets a record's concise type and the type and subcode that go with it, by ODBC's rules: the datetime
// types (and the family's older date and time codes) are SQL_DATETIME with their code, the interval types
// SQL_INTERVAL with theirs, every other type is its own type.
void setRecordType(OdbcDescRecord& r, SQLSMALLINT concise, SQLSMALLINT dateType, SQLSMALLINT timeType) {
    r.conciseType = concise;
    // dateType and timeType are the older date and time codes of the C or the SQL family, chosen
    // by the caller; both map to SQL_DATETIME with SQL_CODE_DATE or SQL_CODE_TIME.
    if (concise == dateType || concise == timeType) {
        r.type = SQL_DATETIME;
        r.datetimeIntervalCode = concise == dateType ? SQL_CODE_DATE : SQL_CODE_TIME;
    } else if (concise >= SQL_TYPE_DATE && concise <= SQL_TYPE_TIMESTAMP) {
        r.type = SQL_DATETIME;
        // The concise datetime codes and the SQL_CODE values run in step: SQL_TYPE_TIMESTAMP (93)
        // gives 93 - 91 + 1 = 3, SQL_CODE_TIMESTAMP.
        r.datetimeIntervalCode = static_cast<SQLSMALLINT>(concise - SQL_TYPE_DATE + SQL_CODE_DATE);
    } else if (concise >= SQL_INTERVAL_YEAR && concise <= SQL_INTERVAL_MINUTE_TO_SECOND) {
        r.type = SQL_INTERVAL;
        // The same step for intervals: SQL_INTERVAL_MINUTE_TO_SECOND (113) gives 113 - 101 + 1 =
        // 13.
        r.datetimeIntervalCode = static_cast<SQLSMALLINT>(concise - SQL_INTERVAL_YEAR + SQL_CODE_YEAR);
    } else {
        r.type = concise;
        r.datetimeIntervalCode = 0;
    }
}

// The concise type of a datetime or interval type and its code; 0 when the code is none of the type's.
SQLSMALLINT conciseOf(SQLSMALLINT type, SQLSMALLINT code) {
    // Inverse of the arithmetic in setRecordType: SQL_DATETIME with code 2 gives 91 + 2 - 1 = 92,
    // SQL_TYPE_TIME.
    if (type == SQL_DATETIME && code >= SQL_CODE_DATE && code <= SQL_CODE_TIMESTAMP)
        return static_cast<SQLSMALLINT>(SQL_TYPE_DATE + code - SQL_CODE_DATE);
    if (type == SQL_INTERVAL && code >= SQL_CODE_YEAR && code <= SQL_CODE_MINUTE_TO_SECOND)
        return static_cast<SQLSMALLINT>(SQL_INTERVAL_YEAR + code - SQL_CODE_YEAR);
    return 0;
}

} // namespace

void setRecordTypeField(OdbcDescRecord& r, SQLSMALLINT type) {
    r.type = type;
    // With a code that does not belong to the new type, the concise type keeps its old value until
    // setRecordIntervalCode supplies a valid code.
    if (type == SQL_DATETIME || type == SQL_INTERVAL) {
        // The concise type follows once the code says which datetime or interval type it is.
        if (SQLSMALLINT concise = conciseOf(type, r.datetimeIntervalCode)) r.conciseType = concise;
    } else {
        r.conciseType = type;
        r.datetimeIntervalCode = 0;
    }
}

void setRecordIntervalCode(OdbcDescRecord& r, SQLSMALLINT code) {
    r.datetimeIntervalCode = code;
    // On a record whose type is neither SQL_DATETIME nor SQL_INTERVAL, conciseOf answers 0 and
    // only the code changes.
    if (SQLSMALLINT concise = conciseOf(r.type, code)) r.conciseType = concise;
}

void setRecordCType(OdbcDescRecord& r, SQLSMALLINT cType) {
    setRecordType(r, cType, SQL_C_DATE, SQL_C_TIME);
}

void setRecordSqlType(OdbcDescRecord& r, SQLSMALLINT sqlType) {
    setRecordType(r, sqlType, SQL_TYPE_DATE, SQL_TYPE_TIME);
}

void setRecordTypeDefaults(OdbcDescRecord& r) {
    // Keys on SQL_DESC_TYPE and the interval code, so both must be set before this runs; types not
    // listed keep their fields unchanged.
    switch (r.type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        r.length = 1;
        r.precision = 0;
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        r.scale = 0;
        break;
    case SQL_FLOAT:
    case SQL_REAL:
        r.precision = 7;
        break;
    case SQL_DATETIME:
        if (r.datetimeIntervalCode == SQL_CODE_DATE || r.datetimeIntervalCode == SQL_CODE_TIME)
            r.precision = 0;
        else if (r.datetimeIntervalCode == SQL_CODE_TIMESTAMP)
            r.precision = 6;
        break;
    case SQL_INTERVAL:
        r.datetimeIntervalPrecision = 2;
        if (r.datetimeIntervalCode == SQL_CODE_SECOND) r.precision = 6;
        break;
    default:
        break;
    }
}

void bindRecordBuffer(OdbcDescRecord& r, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                      SQLLEN* indicator) {
    // setRecordCType comes first because the defaults read the type and interval code it sets. The
    // one indicator variable serves as both SQL_DESC_INDICATOR_PTR and SQL_DESC_OCTET_LENGTH_PTR.
    setRecordCType(r, cType);
    setRecordTypeDefaults(r);
    r.octetLength = bufferLength;
    r.dataPtr = value;
    r.indicatorPtr = indicator;
    r.octetLengthPtr = indicator;
}
