// Fetch keys: the short text that stands in a result row for a large value (LONG VARCHAR or LONG
// VARBINARY) and names one field of one record, so that sqlgetobject or GET OBJECT can fetch it later.
//
// Form: the table name with every byte as two lower-case hexadecimal digits, then "-", the record's RID,
// "-", the part-record number (0 for the record head), "-", the field number; all numbers in decimal.
// Table T1, RID 12, part 0, field 3 gives "5431-12-0-3".
#pragma once

#include <cstddef>
#include <string>

#include "CStringBuffer.h"

class ZSQLColumnRef;
class ZARNFieldInfo;

// out = the fetch key of field `field` of part `part` of record `record` in table tableName (NULL counts as
// ""); out is cleared first.
void MakeFetchKey(CStringBuffer& out, const char* tableName, int record, int part, int field);

// out = the table name of columnRef when it has one, else that of fieldInfo when there is one, else "".
// Either pointer may be NULL.
void GetColumnTableName(CStringBuffer& out, const ZSQLColumnRef* columnRef, const ZARNFieldInfo* fieldInfo);

// A fetch key read back: the table name and the numbers it carries.
struct ZSQLFetchKey {
    std::string table;
    int rid = 0;
    int part = 0;
    int field = 0;
};

// What is wrong with a fetch key.
enum class ZSQLFetchKeyFault {
    None,
    Invalid,  // not of the form above, a table digit that is no hexadecimal digit, a table name longer than
              // the table-name limit or holding a NUL byte
    RecordId, // the record id is below 1 (out.rid holds it)
};

// Reads the length bytes of key into out. The numbers are read as the C library reads "%d" (leading
// blanks, a sign, digits; 0 without digits; out-of-range values saturate); a table name of an odd digit
// count ends in a byte of its last digit's value. The record id is checked before the part-field dash is
// looked for.
ZSQLFetchKeyFault ParseFetchKey(const char* key, size_t length, ZSQLFetchKey& out);
