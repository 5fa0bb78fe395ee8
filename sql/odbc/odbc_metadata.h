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
// Learns the columns of a prepared query that has not run: its text is sent once with NULL for every
// marker, and the IRD describes the columns of the answer, as after an execution. Only a query (SELECT,
// a UNION of them) is ever sent; anything else, a statement that holds a result, or one already asked
// about, is left as it is, and so is the IRD when the engine refuses the text.
void describePrepared(OdbcStatement& statement);

#endif // ODBC_METADATA_H
