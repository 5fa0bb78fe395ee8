// odbc_metadata.h - the engine's column types as ODBC sees them, and the implementation row descriptor
// built from a reply's column metadata.
#ifndef ODBC_METADATA_H
#define ODBC_METADATA_H

#include "odbc_sql.h"

#include <string>
#include <string_view>

struct OdbcStatement;

// The ODBC SQL type code of an engine type name ("VARCHAR" 12, ...); 0 for a name it does not know.
SQLSMALLINT sqlTypeFromName(std::string_view name);
// The type name of an SQL type code; "" for a code without one.
std::string sqlTypeName(SQLSMALLINT code);
// Rebuilds the statement's IRD from its held result set: one record per column of the result, its texts in
// the application's character set; no result empties the IRD. Throws std::bad_alloc when the heap is
// exhausted.
void populateIrd(OdbcStatement& statement);

#endif // ODBC_METADATA_H
