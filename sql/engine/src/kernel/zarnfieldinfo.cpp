// Field descriptors and the field list of a database, read through the kernel's record control.
#include "zarnfieldinfo.h"

#include <cstdio>
#include <cstring>

#include "zarnhandles.h"
#include "zdbsrtl64.h"
#include "zfxruntime.h"
#include "zsqllimits.h"

// ---- ZARNFieldInfo ----------------------------------------------------------------------------------------

ZARNFieldInfo::ZARNFieldInfo(const char* table, const char* field, int number, int flagsWord, int fieldType)
    : fieldNumber(number), flags(flagsWord), type(fieldType) {
    tableName.set(table, -1);
    fieldName.set(field, -1);
    flag1 = (flagsWord & ZARN_FLAG_1) != 0;
    flag2 = (flagsWord & ZARN_FLAG_2) != 0;
    partField = (flagsWord & ZARN_FLAG_PART) != 0;
    mandatory = (flagsWord & ZARN_FLAG_MANDATORY) != 0;
    unique = (flagsWord & ZARN_FLAG_UNIQUE) != 0;
}

namespace {

// The n of the description CREATE TABLE gives a VARCHAR(n) field; 0 for any other description.
int DeclaredLengthOf(ZdbFieldSpec& spec) {
    spec.description[sizeof spec.description - 1] = '\0';
    int n = 0;
    char end = '\0';
    if (std::sscanf(spec.description, "SQL: VARCHAR(%d%c", &n, &end) == 2 && end == ')' && n > 0) return n;
    return 0;
}

// Copies a field name into a definition record's name; false when it does not fit.
bool PutFieldName(ZdbFieldSpec& spec, const char* name) {
    const size_t n = std::strlen(name);
    if (n >= sizeof spec.name) return false;
    std::memcpy(spec.name, name, n);
    return true;
}

} // namespace

int ZARNFieldInfo::getDeclaredLength() {
    if (declaredLength >= 0) return declaredLength;
    if (list != nullptr) {
        list->ReadDeclaredLengths();
        if (declaredLength >= 0) return declaredLength;
    }
    declaredLength = 0;
    if (type != ZARN_FIELD_PHRASE) return declaredLength;
    // The field's definition record is read through the table's definition; the kernel's own status (a
    // failure to read it, for a user who may write but not read the table) is left as it was.
    ZarnSavedStatus status;
    ZdbBaseDef def{};
    if ((ZdbGetBaseDef(tableName.c_str(), &def) & 1) == 0) return declaredLength;
    ZdbFieldSpec spec{};
    if (!PutFieldName(spec, fieldName.c_str())) return declaredLength;
    if ((ZdbGetFieldSpec(&spec) & 1) == 0) return declaredLength;
    declaredLength = DeclaredLengthOf(spec);
    return declaredLength;
}

// ---- ZARNFieldInfoList ------------------------------------------------------------------------------------

ZARNFieldInfoList::~ZARNFieldInfoList() {
    deleteAll();
}

void ZARNFieldInfoList::deleteAll() {
    while (count() > 0) {
        ZARNFieldInfo* info = get(count() - 1);
        removeAt(count() - 1);
        delete info;
    }
}

void ZARNFieldInfoList::ReadDeclaredLengths() {
    bool character = false;
    for (int i = 0; i < count(); ++i) {
        get(i)->setDeclaredLength(0);
        character = character || get(i)->getType() == ZARN_FIELD_PHRASE;
    }
    if (!character) return;
    ZarnSavedStatus status;
    ZdbBaseDef def{};
    if ((ZdbGetBaseDef(get(0)->getTableName(), &def) & 1) == 0) return;
    for (int i = 0; i < count(); ++i) {
        ZARNFieldInfo* info = get(i);
        if (info->getType() != ZARN_FIELD_PHRASE) continue;
        ZdbFieldSpec spec{};
        if (PutFieldName(spec, info->getFieldName()) && (ZdbGetFieldSpec(&spec) & 1) != 0)
            info->setDeclaredLength(DeclaredLengthOf(spec));
    }
}

ZARNFieldInfoList* ZARNFieldInfoList::Load(const char* tableName) {
    if (tableName == nullptr) tableName = "";
    auto* list = new ZARNFieldInfoList();

    int32_t fieldCount = kDefaultFieldCount;
    char text[ZDB_BASE_BUFFER] = {};
    int32_t number = 0;
    if ((ZdbBaseInfo(tableName, ZDB_INFO_FIELDS, text, &number) & 1) != 0) fieldCount = number;
    // A base never has more fields than the kernel allows; a larger count is not believed.
    if (fieldCount < 0) fieldCount = 0;
    if (fieldCount > zsqllimits::kMaxColumns) fieldCount = zsqllimits::kMaxColumns;

    char keyField[ZDB_BASE_BUFFER] = {};
    number = 0;
    if ((ZdbBaseInfo(tableName, ZDB_INFO_KEY_FIELD, keyField, &number) & 1) == 0) keyField[0] = '\0';
    keyField[sizeof(keyField) - 1] = '\0';

    ZarnControl control;
    ZdbCreateRecordControl(control.put());
    // A name the kernel has no base for (a catalog table of schema ZDBS, which every catalog select
    // names) has no fields: every field number would be asked for in vain, one failing kernel call each.
    if ((ZdbSetBase(control.get(), tableName, ZDB_MODE_READ) & 1) == 0) return list;
    // The loop goes on from the number the kernel leaves in n, so a kernel that skips ahead is followed;
    // a number that would go backwards ends the walk rather than looping for ever.
    for (int32_t n = 1; n <= fieldCount; n++) {
        char name[ZDB_FIELD_NAME_BUFFER + 1] = {};
        int32_t type = 0;
        int32_t flags = 0;
        int32_t asked = n;
        int32_t rc = ZdbCheckField(control.get(), name, &n, &type, &flags);
        if (n < asked) break;
        if ((rc & 1) == 0) continue;
        name[ZDB_FIELD_NAME_BUFFER] = '\0';
        auto* info = new ZARNFieldInfo(tableName, name, n, flags, type);
        if (keyField[0] != '\0' && zfxStrCaseCompare(name, keyField) == 0) info->setPrimaryKey(true);
        list->append(info);
    }
    return list;
}
