// Column metadata: the type table of the engine's column types, populateIrd, SQLColAttribute and
// SQLDescribeCol. (Not built yet: the entry points answer HYC00, no type name is known, and the IRD is
// left empty.)
#include "odbc_metadata.h"

#include "odbc_api.h"
#include "odbc_types.h"

SQLSMALLINT sqlTypeFromName(std::string_view name) {
    const OdbcTypeRow* row = odbcTypeByEngineName(name);
    return row != nullptr ? row->sqlType : 0;
}

std::string sqlTypeName(SQLSMALLINT code) {
    return odbcTypeByCode(code).typeName;
}

void populateIrd(OdbcStatement& s) {
    clearDescriptorRecords(*s.ird);
}

namespace odbc {

SQLRETURN numResultCols(OdbcStatement& s, SQLSMALLINT* count) {
    odbcLog("SQLNumResultCols", "Enter");
    if (count != nullptr) *count = s.result ? static_cast<SQLSMALLINT>(s.result->columnCount) : 0;
    odbcLog("SQLNumResultCols", "Exit");
    return SQL_SUCCESS;
}

SQLRETURN colAttribute(OdbcStatement& s, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                       SQLLEN*) {
    return notImplemented(s, "SQLColAttribute");
}
SQLRETURN describeCol(OdbcStatement& s, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                      SQLULEN*, SQLSMALLINT*, SQLSMALLINT*) {
    return notImplemented(s, "SQLDescribeCol");
}

} // namespace odbc
