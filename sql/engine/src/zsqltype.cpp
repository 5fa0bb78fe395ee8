// The eight shared type nodes. Defined together in this one file so that they are built in this order
// when the module is loaded and destroyed in the reverse order when it is unloaded.
#include "zsqltype.h"

ZSQLType zsqlTypeInteger(ZSQLTOK_INTEGER);
ZSQLType zsqlTypeNumeric(ZSQLTOK_NUMERIC);
ZSQLType zsqlTypeVarchar(ZSQLTOK_VARCHAR);
ZSQLType zsqlTypeLongVarchar(ZSQLTOK_LONGVARCHAR);
ZSQLType zsqlTypeDate(ZSQLTOK_DATE);
ZSQLType zsqlTypeTime(ZSQLTOK_TIME);
ZSQLType zsqlTypeLongVarbinary(ZSQLTOK_LONGVARBINARY);
ZSQLType zsqlTypeSerial(ZSQLTOK_SERIAL);
