// The five entry points of libzqlcore, the module the database server loads. Each takes the server's
// request record (and a second pointer it ignores), runs one call on a filter object of its own and returns
// the record's status. They are the only names the module exports.
#include <cstdint>

#include "zsqlentry.h"

#define ZQL_EXPORT extern "C" __attribute__((visibility("default")))

ZQL_EXPORT int32_t execsql(FilterData* record, void* /*unused*/) {
    return ZSQLEntry::RunEntry(record, &ZSQLEntry::execSql);
}

ZQL_EXPORT int32_t sqlgetencoding(FilterData* record, void* /*unused*/) {
    return ZSQLEntry::RunEntry(record, &ZSQLEntry::getEncoding);
}

ZQL_EXPORT int32_t sqlgetobject(FilterData* record, void* /*unused*/) {
    return ZSQLEntry::RunEntry(record, &ZSQLEntry::getObject);
}

ZQL_EXPORT int32_t sqlsetobject(FilterData* record, void* /*unused*/) {
    return ZSQLEntry::RunEntry(record, &ZSQLEntry::setObject);
}

ZQL_EXPORT int32_t sqlgettabledesc(FilterData* record, void* /*unused*/) {
    return ZSQLEntry::RunEntry(record, &ZSQLEntry::getTableDesc);
}
