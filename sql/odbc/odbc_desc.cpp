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

void setRecordCType(OdbcDescRecord& r, SQLSMALLINT cType) {
    r.conciseType = cType;
    switch (cType) {
    case SQL_C_DATE:
        r.type = SQL_DATETIME;
        r.datetimeIntervalCode = SQL_CODE_DATE;
        break;
    case SQL_C_TIME:
        r.type = SQL_DATETIME;
        r.datetimeIntervalCode = SQL_CODE_TIME;
        break;
    default:
        r.type = cType;
        r.datetimeIntervalCode = 0;
        break;
    }
}

void setRecordSqlType(OdbcDescRecord& r, SQLSMALLINT sqlType) {
    r.conciseType = sqlType;
    switch (sqlType) {
    case SQL_TYPE_DATE:
        r.type = SQL_DATETIME;
        r.datetimeIntervalCode = SQL_CODE_DATE;
        break;
    case SQL_TYPE_TIME:
        r.type = SQL_DATETIME;
        r.datetimeIntervalCode = SQL_CODE_TIME;
        break;
    default:
        r.type = sqlType;
        r.datetimeIntervalCode = 0;
        break;
    }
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
