// The plain statement classes: what each owns, the INSERT field map, the inline data of SET OBJECT and the
// rights text of GRANT and REVOKE.
#include "zsqlstatements.h"

#include <cstring>

#include "zfxbase64.h"
#include "zfxruntime.h"
#include "zsqlassignment.h"
#include "zsqltokens.h"

// ---- UPDATE -----------------------------------------------------------------------------------------------

ZSQLStmtUpdate::ZSQLStmtUpdate(ZSQLTableRef* table, ZSQLList<ZSQLAssignment*>* assignments,
                               ZSQLCondition* where)
    : table(table), where(where), assignments(assignments) {}

// The statement owns the table, the condition and the assignment list; each assignment is deleted
// before the list that holds it.
ZSQLStmtUpdate::~ZSQLStmtUpdate() {
    zsqlDelete(table);
    zsqlDelete(where);
    if (assignments != nullptr) {
        assignments->deleteAll();
        zsqlDelete(assignments);
    }
}

// With no list the count is 0, so callers can loop up to it without checking for a list.
int ZSQLStmtUpdate::GetAssignmentCount() const {
    return assignments != nullptr ? assignments->count() : 0;
}

ZSQLAssignment* ZSQLStmtUpdate::GetAssignment(int index) const {
    return assignments != nullptr ? assignments->get(index) : nullptr;
}

// ---- DELETE -----------------------------------------------------------------------------------------------

ZSQLStmtDelete::ZSQLStmtDelete(ZSQLTableRef* table, ZSQLCondition* where) : table(table), where(where) {}

ZSQLStmtDelete::~ZSQLStmtDelete() {
    zsqlDelete(table);
    zsqlDelete(where);
}

// ---- INSERT -----------------------------------------------------------------------------------------------

ZSQLStmtInsert::~ZSQLStmtInsert() {
    // The field map came from zfxAlloc, so it goes back through zfxFree rather than zsqlDelete;
    // the ZARNFieldInfo entries it points at are not freed here.
    FreeFieldMap();
    zsqlDelete(table);
    if (columns != nullptr) {
        columns->deleteAll();
        zsqlDelete(columns);
    }
    if (values != nullptr) {
        values->deleteAll();
        zsqlDelete(values);
    }
    zsqlDelete(subselect);
}

void ZSQLStmtInsert::SetSubselect(ZSQLStmtSelect* value) {
    subselect = value;
    // Clearing the flag marks the SELECT as nested in the INSERT; the previous subselect, if any,
    // is not deleted.
    if (subselect != nullptr) subselect->SetTopLevel(false);
}

void ZSQLStmtInsert::ReplaceValue(int index, ZSQLScalar* newValue) {
    // GetValueCount is 0 without a list, so every index is rejected then; a rejected newValue
    // stays the caller's.
    if (index < 0 || index >= GetValueCount()) return;
    ZSQLScalar* old = values->get(index);
    // Replacing a value with itself must not delete it, or the list would keep a freed pointer.
    if (old == newValue) return;
    values->replaceAt(index, newValue);
    // The old value is deleted only once the list no longer points at it.
    zsqlDelete(old);
}

void ZSQLStmtInsert::SetFieldMap(ZARNFieldInfo** map, int count) {
    // Storing the current map again only updates the count; freeing first would free the very
    // array being stored.
    if (map == fieldMap) {
        fieldMapCount = count;
        return;
    }
    FreeFieldMap();
    fieldMap = map;
    fieldMapCount = count;
}

void ZSQLStmtInsert::FreeFieldMap() {
    // Resetting the pointer and count lets a later call, such as the destructor after an explicit
    // FreeFieldMap, pass without freeing twice.
    if (fieldMap != nullptr) zfxFree(fieldMap);
    fieldMap = nullptr;
    fieldMapCount = 0;
}

// ---- SET OBJECT -------------------------------------------------------------------------------------------

ZSQLStmtSetObject::~ZSQLStmtSetObject() {
    zsqlDelete(column);
    zsqlDelete(table);
    zsqlDelete(where);
}

void ZSQLStmtSetObject::SetTable(ZSQLTableRef* value) {
    // The previous table is not deleted; the name copy keeps GetTableName in step with the
    // reference, and a NULL table empties it.
    table = value;
    if (table != nullptr)
        table->GetName(tableName);
    else
        tableName.clear();
}

void ZSQLStmtSetObject::SetTarget(const CStringBuffer& name, ZSQLColumnRef* targetColumn, int record,
                                  int part) {
    // Only the name is copied; the column is taken over and deleted by the destructor, and the
    // table reference is left as it was.
    tableName.assign(name);
    column = targetColumn;
    recordNumber = record;
    partNumber = part;
}

void ZSQLStmtSetObject::SetData(const char* value, const char* encoding) {
    if (value == nullptr) value = "";
    if (encoding == nullptr) encoding = "";
    // Clearing first means an empty text or a decode that yields nothing leaves no bytes from an
    // earlier call.
    data.clear();
    if (encoding[0] != '\0' && value[0] != '\0') {
        // Any encoding named means base64; the bytes may hold zeros, so the count says how many.
        char* bytes = nullptr;
        // The decoded count n, not a terminator, gives the length; a count of 0 stores nothing, so
        // GetData then returns NULL.
        int n = base64Decode(value, static_cast<int>(strlen(value)), &bytes);
        if (bytes != nullptr) {
            if (n > 0) data.set(bytes, n);
            // The decoded buffer is freed right after being stored, whatever n was.
            zfxFree(bytes);
        }
        // A named encoding never falls back to storing the text as it is, even when decoding
        // yields nothing.
        return;
    }
    // With -1 the length comes from the terminator, so plain text ends at its first zero byte.
    if (value[0] != '\0') data.set(value, -1);
}

// ---- GRANT and REVOKE -------------------------------------------------------------------------------------

ZSQLStmtPrivileges::ZSQLStmtPrivileges(bool grant, int kind, ZSQLList<ZSQLColumnRef*>* columns,
                                       const ZSQLItemRef* tableItem, const ZSQLExpression* userNode)
    : grant(grant), columns(columns) {
    if (tableItem != nullptr) tableItem->GetName(table);
    if (userNode != nullptr) userNode->GetText(user);
    int columnCount = columns != nullptr ? columns->count() : 0;
    // The order of the tests decides the text: a GRANT without columns gives ALL whatever kind is
    // (GRANT READ PRIVILEGES ON t gives ALL); a GRANT with columns and kind ZSQLPRIV_ALL gives
    // SEL; every REVOKE gives NONE; a GRANT with columns and another kind leaves rights empty.
    if (grant && columnCount == 0)
        rights.set("ALL", -1);
    else if (grant && kind == ZSQLPRIV_ALL)
        rights.set("SEL", -1);
    else if (!grant)
        rights.set("NONE", -1);
    else
        rights.clear();
    // restricted depends only on kind, for GRANT and REVOKE alike.
    restricted = kind == ZSQLPRIV_RESTRICTED;
}

ZSQLStmtPrivileges::~ZSQLStmtPrivileges() {
    // The column list taken over in the constructor is deleted here together with its elements.
    if (columns != nullptr) {
        columns->deleteAll();
        zsqlDelete(columns);
    }
}
