// Descriptor records: allocation, the record array, and the type setters every binding goes through.
#include "odbc_desc.h"

#include <new>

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
    std::vector<OdbcDescRecord>().swap(descriptor.records);
    descriptor.count = 0;
}

void freeRecordStrings(OdbcDescRecord& r) {
    for (std::optional<std::string>* text :
         {&r.baseColumnName, &r.baseTableName, &r.catalogName, &r.label, &r.literalPrefix, &r.literalSuffix,
          &r.localTypeName, &r.name, &r.schemaName, &r.tableName, &r.typeName})
        text->reset();
}

int resizeDescriptorRecords(OdbcDescriptor& d, int n) {
    if (n < 0 || n > kMaxDescRecords) return kResizeOutOfRange;
    if (n > d.count) {
        try {
            if (d.records.size() < static_cast<size_t>(n)) d.records.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return kResizeNoMemory;
        }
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
        for (int i = n + 1; i <= d.count; ++i)
            freeRecordStrings(d.record(i));
    }
    d.count = static_cast<SQLSMALLINT>(n);
    return kResizeOk;
}

namespace {

// Sets a record's concise type and the type and subcode that go with it: the date type and the time type
// of the family (C or SQL) are SQL_DATETIME with their code, every other type is its own type.
void setRecordType(OdbcDescRecord& r, SQLSMALLINT concise, SQLSMALLINT dateType, SQLSMALLINT timeType) {
    r.conciseType = concise;
    if (concise == dateType || concise == timeType) {
        r.type = SQL_DATETIME;
        r.datetimeIntervalCode = concise == dateType ? SQL_CODE_DATE : SQL_CODE_TIME;
    } else {
        r.type = concise;
        r.datetimeIntervalCode = 0;
    }
}

} // namespace

void setRecordCType(OdbcDescRecord& r, SQLSMALLINT cType) {
    setRecordType(r, cType, SQL_C_DATE, SQL_C_TIME);
}

void setRecordSqlType(OdbcDescRecord& r, SQLSMALLINT sqlType) {
    setRecordType(r, sqlType, SQL_TYPE_DATE, SQL_TYPE_TIME);
}

void setRecordTypeDefaults(OdbcDescRecord& r) {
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
    setRecordCType(r, cType);
    setRecordTypeDefaults(r);
    r.octetLength = bufferLength;
    r.dataPtr = value;
    r.indicatorPtr = indicator;
    r.octetLengthPtr = indicator;
}
