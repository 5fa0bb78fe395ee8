// Building fetch keys and finding the table a large value's column belongs to.
#include "zsqlfetchkey.h"

#include "zarnfieldinfo.h"
#include "zsqlcolumns.h"

// Writes each byte of tableName as two lowercase hex digits, then record, part and field after
// dashes; table "AB", record 7, part 0, field 3 give "4142-7-0-3", and a NULL table gives
// "-7-0-3".
void MakeFetchKey(CStringBuffer& out, const char* tableName, int record, int part, int field) {
    static const char kDigits[] = "0123456789abcdef";
    out.clear();
    if (tableName != nullptr) {
        // Bytes are read as unsigned so that bytes above 0x7F index kDigits within 0..15.
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(tableName); *p != '\0'; p++) {
            char pair[2] = {kDigits[*p >> 4], kDigits[*p & 0x0F]};
            out.append(pair, 2);
        }
    }
    out.append("-", 1);
    out.appendInt(record);
    out.append("-", 1);
    out.appendInt(part);
    out.append("-", 1);
    out.appendInt(field);
}

// Takes the column's own table name when it is non-empty, else the descriptor's, else leaves out
// empty.
void GetColumnTableName(CStringBuffer& out, const ZSQLColumnRef* columnRef, const ZARNFieldInfo* fieldInfo) {
    if (columnRef != nullptr && columnRef->GetTableNamePtr()[0] != '\0')
        out.set(columnRef->GetTableNamePtr(), -1);
    else if (fieldInfo != nullptr)
        out.set(fieldInfo->getTableName(), -1);
    else
        out.clear();
}
