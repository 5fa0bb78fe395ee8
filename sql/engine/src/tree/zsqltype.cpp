// The eight shared type nodes, each with the SQL type of the type table it stands for. Defined together in
// this one file so that they are built in this order when the module is loaded and destroyed in the
// reverse order when it is unloaded.
#include "zsqltype.h"

#include "zdbsrtl64.h"

ZSQLType zsqlTypeInteger(ZSQLTOK_INTEGER, ZSQLTypeId::Integer);
ZSQLType zsqlTypeNumeric(ZSQLTOK_NUMERIC, ZSQLTypeId::Numeric);
ZSQLType zsqlTypeVarchar(ZSQLTOK_VARCHAR, ZSQLTypeId::Varchar);
ZSQLType zsqlTypeLongVarchar(ZSQLTOK_LONGVARCHAR, ZSQLTypeId::LongVarchar);
ZSQLType zsqlTypeDate(ZSQLTOK_DATE, ZSQLTypeId::Date);
ZSQLType zsqlTypeTime(ZSQLTOK_TIME, ZSQLTypeId::Time);
ZSQLType zsqlTypeLongVarbinary(ZSQLTOK_LONGVARBINARY, ZSQLTypeId::LongVarbinary);
ZSQLType zsqlTypeSerial(ZSQLTOK_SERIAL, ZSQLTypeId::Integer);

// The type table names the kernel's field types by their codes; they are the kernel's.
static_assert(zsqlType(ZSQLTypeId::LongVarchar).kernelType == ZDB_TYPE_TEXT);
static_assert(zsqlType(ZSQLTypeId::Varchar).kernelType == ZDB_TYPE_PHRASE);
static_assert(zsqlType(ZSQLTypeId::Integer).kernelType == ZDB_TYPE_INTEGER);
static_assert(zsqlType(ZSQLTypeId::Numeric).kernelType == ZDB_TYPE_NUMBER);
static_assert(zsqlType(ZSQLTypeId::Date).kernelType == ZDB_TYPE_DATE);
static_assert(zsqlType(ZSQLTypeId::Time).kernelType == ZDB_TYPE_TIME);
static_assert(zsqlType(ZSQLTypeId::LongVarbinary).kernelType == ZDB_TYPE_STRING);
