// Column metadata: the type table of the engine's column types, populateIrd, SQLColAttribute and
// SQLDescribeCol. (Not built yet: the entry points answer HYC00, no type name is known, and the IRD is
// left empty.)
#include "odbc_metadata.h"

#include "odbc_api.h"

SQLSMALLINT sqlTypeFromName(std::string_view) {
    return 0;
}

std::string sqlTypeName(SQLSMALLINT) {
    return std::string();
}

void populateIrd(OdbcStatement& s) {
    clearDescriptorRecords(*s.ird);
}

namespace odbc {

SQLRETURN colAttribute(OdbcStatement& s, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                       SQLLEN*) {
    return notImplemented(s, "SQLColAttribute");
}
SQLRETURN describeCol(OdbcStatement& s, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                      SQLULEN*, SQLSMALLINT*, SQLSMALLINT*) {
    return notImplemented(s, "SQLDescribeCol");
}

} // namespace odbc
