// Field descriptors and the field list of a database, read through the kernel's record control.
#include "zarnfieldinfo.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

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
    KeepDeclaredLengths();
}

// ---- The fields read once per session ---------------------------------------------------------------------
//
// What Load reads of a table (its fields, their numbers, flags and types, its key field, the declared
// lengths once asked for) is kept for the session that read it and handed out again while the definitions
// the session sees stay as they were (ZdbDefinitionsStamp: any change of a definition, a right or a user,
// by any session or process, moves the stamp and empties what is kept). It is kept on the session's thread,
// for that session alone: another session on the thread starts afresh, and the thread's end frees it.

namespace {

struct KeptField {
    std::string name;
    int number = 0;
    int flags = 0;
    int type = 0;
    bool primaryKey = false;
    int declaredLength = -1; // -1 until asked
};

struct KeptFields {
    static constexpr size_t kMostTables = 256;
    uint64_t session = 0;
    uint64_t stamp = 0;
    bool known = false;
    std::unordered_map<std::string, std::vector<KeptField>> tables;

    // Whether what is kept may be used (emptied first when the session or its definitions changed); the
    // table (may be NULL) counts as read by the statement, as reading its fields made it count.
    bool Current(const char* table) {
        uint64_t nowSession = 0;
        uint64_t nowStamp = 0;
        if ((ZdbDefinitionsStamp(table, &nowSession, &nowStamp) & 1) == 0) {
            tables.clear();
            known = false;
            return false;
        }
        if (!known || nowSession != session || nowStamp != stamp) {
            tables.clear();
            session = nowSession;
            stamp = nowStamp;
            known = true;
        }
        return true;
    }
};

thread_local KeptFields tKept;
std::atomic<int64_t> gKernelLoads{0};

} // namespace

ZARNFieldInfoList* ZARNFieldInfoList::Load(const char* tableName) {
    if (tableName == nullptr) tableName = "";
    if (!tKept.Current(tableName)) return LoadFromKernel(tableName);
    auto found = tKept.tables.find(tableName);
    if (found != tKept.tables.end()) {
        auto* list = new ZARNFieldInfoList();
        for (const KeptField& f : found->second) {
            auto* info = new ZARNFieldInfo(tableName, f.name.c_str(), f.number, f.flags, f.type);
            info->setPrimaryKey(f.primaryKey);
            if (f.declaredLength >= 0) info->setDeclaredLength(f.declaredLength);
            list->append(info);
        }
        return list;
    }
    ZARNFieldInfoList* list = LoadFromKernel(tableName);
    if (tKept.tables.size() >= KeptFields::kMostTables) tKept.tables.clear();
    std::vector<KeptField>& kept = tKept.tables[tableName];
    kept.reserve(static_cast<size_t>(list->count()));
    for (int i = 0; i < list->count(); ++i) {
        const ZARNFieldInfo* info = list->get(i);
        kept.push_back({info->getFieldName(), info->getFieldNumber(), info->getFlags(), info->getType(),
                        info->isPrimaryKey(), -1});
    }
    return list;
}

void ZARNFieldInfoList::KeepDeclaredLengths() {
    if (count() == 0 || !tKept.Current(nullptr)) return;
    auto found = tKept.tables.find(get(0)->getTableName());
    if (found == tKept.tables.end() || found->second.size() != static_cast<size_t>(count())) return;
    for (int i = 0; i < count(); ++i) {
        KeptField& f = found->second[static_cast<size_t>(i)];
        if (f.number != get(i)->getFieldNumber()) return;
        f.declaredLength = get(i)->getDeclaredLength();
    }
}

int64_t ZARNFieldInfoList::KernelLoads() {
    return gKernelLoads.load(std::memory_order_relaxed);
}

ZARNFieldInfoList* ZARNFieldInfoList::LoadFromKernel(const char* tableName) {
    gKernelLoads.fetch_add(1, std::memory_order_relaxed);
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
