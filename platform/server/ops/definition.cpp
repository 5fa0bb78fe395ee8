// definition.cpp - handlers of the base, field, access and cluster definition operations: the session's
// current base definition (read, copied, stored, deleted) with its fields, access rights, clusters, and the
// checks and information queries of bases. Thesauri, text separators and the open-base quota answer
// "Operation not supported".
//
// The wire records carry the kernel's records field by field (docs/zdbsd.md has the table). A text longer
// than its kernel field, or a field this kernel does not keep that arrives filled, is refused with a text
// that names it: nothing a client sends is cut or dropped. The kernel checks every right: only the owner of
// a base or an administrator changes or deletes its definition or its access rights.
#include "zdbshandlers.h"

#include "zdbsargs.h"
#include "zdbsrtl64.h"

#include <algorithm>
#include <cstring>

namespace {

// ------------------------------------------------------------------------------ base definition record

// Wire items of a base definition record (23): the file paths, two texts, three flags, the key
// field, the language, five texts, four bytes, the comment and a second text, a number, two texts.
enum BaseItem : size_t {
    kBafFile = 0,
    kBifFile,
    kVifFile,
    kName,
    kOwner,
    kName6,
    kName7,
    kAutoReorg,
    kAudit,
    kLogDelete,
    kKeyField,
    kLanguage,
    kText10,
    kText11,
    kText12,
    kText13,
    kText14,
    kBytes15,
    kDescription,
    kComment,
    kRecords,
    kName19,
    kName20,
    kBaseItems
};
constexpr size_t kBaseBytes = 4; // the four bytes kept in the first reserved bytes of the record
const char kNoDefinition[] = "Invalid database definition: ";

void PutBase(ZdbsCall& call, const ZdbBaseDef& def) {
    call.PutStr(ZdbsFieldText(def.baseFile, sizeof def.baseFile));
    call.PutStr(ZdbsFieldText(def.indexFile, sizeof def.indexFile));
    call.PutStr(ZdbsFieldText(def.vocabularyFile, sizeof def.vocabularyFile));
    call.PutStr(ZdbsFieldText(def.name, sizeof def.name));
    call.PutStr(ZdbsFieldText(def.owner, sizeof def.owner));
    call.PutStr("");
    call.PutStr("");
    call.PutU8(def.autoReorg);
    call.PutU8(def.audit);
    call.PutU8(def.logDelete);
    call.PutStr(ZdbsFieldText(def.keyField, sizeof def.keyField));
    call.PutStr(ZdbsFieldText(def.language, sizeof def.language));
    for (int i = 0; i < 5; ++i)
        call.PutStr("");
    call.PutStr(std::string(def.reserved3, kBaseBytes));
    call.PutStr(ZdbsFieldText(def.description, sizeof def.description));
    call.PutStr(ZdbsFieldText(def.comment, sizeof def.comment));
    call.PutU32(uint32_t(def.recordCount));
    call.PutStr("");
    call.PutStr("");
}

// A wire text this kernel does not keep must arrive empty.
void Unkept(const ZdbsCall& call, size_t i, int32_t code, const char* prefix, const char* what) {
    if (!call.Text(i).empty())
        ZdbsRefuse(code, std::string(prefix) + what + " is not kept by this server and must be empty.");
}

ZdbBaseDef TakeBase(const ZdbsCall& call) {
    ZdbBaseDef def{};
    const int32_t code = ZDB_E_DEFINITION;
    ZdbsField(call, kBafFile, def.baseFile, sizeof def.baseFile, "first file path", code);
    ZdbsField(call, kBifFile, def.indexFile, sizeof def.indexFile, "second file path", code);
    ZdbsField(call, kVifFile, def.vocabularyFile, sizeof def.vocabularyFile, "third file path", code);
    // Items 4 and 5, the name and the owner, are the kernel's to fill.
    Unkept(call, kName6, code, kNoDefinition, "text 6");
    Unkept(call, kName7, code, kNoDefinition, "text 7");
    def.autoReorg = uint8_t(call.Number(kAutoReorg));
    def.audit = uint8_t(call.Number(kAudit));
    def.logDelete = uint8_t(call.Number(kLogDelete));
    // The key field may fill all its bytes.
    const std::string key = ZdbsText(call, kKeyField, sizeof def.keyField, "key field name", code);
    std::memcpy(def.keyField, key.data(), key.size());
    ZdbsField(call, kLanguage, def.language, sizeof def.language, "language code", code);
    for (size_t i = kText10; i <= kText14; ++i)
        Unkept(call, i, code, kNoDefinition, "a text of items 13 to 17");
    const std::string& bytes = call.Text(kBytes15);
    if (bytes.size() > kBaseBytes) ZdbsRefuse(code, std::string(kNoDefinition) + "more than four bytes.");
    std::memcpy(def.reserved3, bytes.data(), bytes.size());
    ZdbsField(call, kDescription, def.description, sizeof def.description, "comment", code);
    ZdbsField(call, kComment, def.comment, sizeof def.comment, "second comment", code);
    // Item 21, the record count, is the kernel's to fill.
    Unkept(call, kName19, code, kNoDefinition, "text 22");
    Unkept(call, kName20, code, kNoDefinition, "text 23");
    return def;
}

// ----------------------------------------------------------------------------- field definition record

// Wire items of a field definition record (20).
enum FieldItem : size_t {
    kFieldName = 0,
    kTypeName,
    kText3,
    kIndexed,
    kParagraphs,
    kPrimaryKey,
    kUnique,
    kForeignKey,
    kUtf8,
    kSerial,
    kPartField,
    kFieldNumber,
    kMandatory,
    kSortable,
    kHasDefault,
    kFieldDescription,
    kReference,
    kText18,
    kText19,
    kNumber20,
    kFieldItems
};
const char kNoField[] = "Invalid field definition record: ";

void PutField(ZdbsCall& call, const ZdbFieldSpec& spec) {
    call.PutStr(ZdbsFieldText(spec.name, sizeof spec.name));
    call.PutStr(ZdbsFieldText(spec.typeName, sizeof spec.typeName));
    call.PutStr("");
    call.PutU32(uint32_t(spec.indexed));
    for (uint8_t flag : {spec.paragraphs, spec.primaryKey, spec.unique, spec.foreignKey, spec.utf8,
                         spec.serial, spec.partField})
        call.PutU8(flag);
    call.PutU32(uint32_t(spec.fieldNumber));
    call.PutU32(uint32_t(spec.mandatory));
    call.PutU32(uint32_t(spec.sortable));
    call.PutU32(spec.hasDefault);
    call.PutStr(ZdbsFieldText(spec.description, sizeof spec.description));
    call.PutStr(ZdbsFieldText(spec.reference, sizeof spec.reference));
    call.PutStr("");
    call.PutStr("");
    call.PutU32(0);
}

ZdbFieldSpec TakeField(const ZdbsCall& call) {
    ZdbFieldSpec spec{};
    const int32_t code = ZDB_E_FIELD_SPEC;
    ZdbsField(call, kFieldName, spec.name, sizeof spec.name, "field name", code);
    ZdbsField(call, kTypeName, spec.typeName, sizeof spec.typeName, "type name", code);
    Unkept(call, kText3, code, kNoField, "text 3");
    spec.indexed = int32_t(call.Number(kIndexed));
    spec.paragraphs = uint8_t(call.Number(kParagraphs));
    spec.primaryKey = uint8_t(call.Number(kPrimaryKey));
    spec.unique = uint8_t(call.Number(kUnique));
    spec.foreignKey = uint8_t(call.Number(kForeignKey));
    spec.utf8 = uint8_t(call.Number(kUtf8));
    spec.serial = uint8_t(call.Number(kSerial));
    spec.partField = uint8_t(call.Number(kPartField));
    // Items 12 and 15, the field's number and its default mark, are the kernel's to fill.
    spec.mandatory = int32_t(call.Number(kMandatory));
    spec.sortable = int32_t(call.Number(kSortable));
    ZdbsField(call, kFieldDescription, spec.description, sizeof spec.description, "field description", code);
    ZdbsField(call, kReference, spec.reference, sizeof spec.reference, "field reference", code);
    Unkept(call, kText18, code, kNoField, "text 18");
    Unkept(call, kText19, code, kNoField, "text 19");
    if (call.Number(kNumber20) != 0)
        ZdbsRefuse(code, std::string(kNoField) + "number 20 is not kept and must be 0.");
    return spec;
}

// GetBaseDef (501): str base -> the definition record (odd 3: a new definition of that name).
int32_t GetBaseDef(ZdbsCall& call) {
    ZdbBaseDef def{};
    const int32_t rc =
        ZdbGetBaseDef(ZdbsText(call, 0, ZDB_MAX_BASE_NAME, "database name", ZDB_E_NAME_LONG).c_str(), &def);
    if (rc & 1) PutBase(call, def);
    return rc;
}

// PutBaseDef (502): the definition record, stored as the session's current definition.
int32_t PutBaseDef(ZdbsCall& call) {
    const ZdbBaseDef def = TakeBase(call);
    // A field marked as a foreign key over the wire keeps its reference as its rule, or the definition is
    // refused: a mark is never stored without the rule it asks for.
    return ZdbPutBaseDefEx(&def, ZDB_DEF_KEEP_REFERENCES);
}

// DeleteBaseDef (503): deletes the base of the current definition.
int32_t DeleteBaseDef(ZdbsCall&) {
    return ZdbDeleteBaseDef();
}

// CopyBaseDef (504): str from, str to -> from's definition record; the copy becomes the current definition.
int32_t CopyBaseDef(ZdbsCall& call) {
    ZdbBaseDef def{};
    const std::string from = ZdbsText(call, 0, ZDB_MAX_BASE_NAME, "database name", ZDB_E_NAME_LONG);
    const std::string to = ZdbsText(call, 1, ZDB_MAX_BASE_NAME, "database name", ZDB_E_NAME_LONG);
    const int32_t rc = ZdbCopyBaseDef(from.c_str(), to.c_str(), &def);
    if (rc & 1) PutBase(call, def);
    return rc;
}

// GetFieldSpec (505): str field -> its record (0 and no items: a new field of the current definition).
int32_t GetFieldSpec(ZdbsCall& call) {
    ZdbFieldSpec spec{};
    ZdbsField(call, 0, spec.name, sizeof spec.name, "field name", ZDB_E_NAME_LONG);
    const int32_t rc = ZdbGetFieldSpec(&spec);
    if (rc & 1) PutField(call, spec);
    return rc;
}

// PutFieldSpec (506): a field record, added to (or changing a field of) the current definition.
int32_t PutFieldSpec(ZdbsCall& call) {
    const ZdbFieldSpec spec = TakeField(call);
    return ZdbPutFieldSpec(&spec);
}

// DeleteFieldSpec (507): str field, u32 its number (0: any) -> removed from the current definition.
int32_t DeleteFieldSpec(ZdbsCall& call) {
    ZdbFieldSpec spec{};
    ZdbsField(call, 0, spec.name, sizeof spec.name, "field name", ZDB_E_NAME_LONG);
    if (call.Number(1) > uint32_t(ZDB_MAX_FIELDS))
        ZdbsRefuse(ZDB_E_NO_FIELD, "There is no field of that number.");
    spec.fieldNumber = int32_t(call.Number(1));
    return ZdbDeleteFieldSpec(&spec);
}

// GetFieldName (508): u32 number -> the record of that field of the current definition.
int32_t GetFieldName(ZdbsCall& call) {
    ZdbFieldSpec spec{};
    if (call.Number(0) > uint32_t(ZDB_MAX_FIELDS))
        ZdbsRefuse(ZDB_E_NO_FIELD, "There is no field of that number.");
    const int32_t rc = ZdbGetFieldName(int32_t(call.Number(0)), &spec);
    if (rc & 1) PutField(call, spec);
    return rc;
}

// GetDbAccess (509): str user -> the user's access record on the base chosen with CheckBase mode 3: u8 table
// rights, u8 field mask, str 1000 field bytes, str user, str base.
int32_t GetDbAccess(ZdbsCall& call) {
    ZdbAccess access{};
    const int32_t rc =
        ZdbGetDbAccess(ZdbsText(call, 0, ZDB_MAX_USER_NAME, "user name", ZDB_E_NAME_LONG).c_str(), &access);
    if (!(rc & 1)) return rc;
    call.PutU8(access.tableRights);
    call.PutU8(access.fieldMask);
    call.PutStr(std::string(reinterpret_cast<const char*>(access.fieldRights), sizeof access.fieldRights));
    call.PutStr(ZdbsFieldText(access.user, sizeof access.user));
    call.PutStr(ZdbsFieldText(access.base, sizeof access.base));
    return rc;
}

// PutDbAccess (510): the access record, stored for the user and base of the last GetDbAccess (its two names
// are the kernel's to fill and not read).
int32_t PutDbAccess(ZdbsCall& call) {
    ZdbAccess access{};
    access.tableRights = uint8_t(call.Number(0));
    access.fieldMask = uint8_t(call.Number(1));
    const std::string& fields = call.Text(2);
    if (fields.size() > sizeof access.fieldRights)
        ZdbsRefuse(ZDB_E_ARGUMENT, "The access record holds more than 1000 field bytes.");
    std::memcpy(access.fieldRights, fields.data(), fields.size());
    return ZdbPutDbAccess(&access);
}

// GetDbCluster (511): str cluster -> u32 count, count str databases, str text (odd 3: a new cluster).
int32_t GetDbCluster(ZdbsCall& call) {
    ZdbCluster cluster{};
    const int32_t rc = ZdbGetDbCluster(
        ZdbsText(call, 0, ZDB_MAX_CLUSTER_NAME, "cluster name", ZDB_E_NAME_LONG).c_str(), &cluster);
    if (!(rc & 1)) return rc;
    const int32_t count = std::clamp(cluster.count, 0, int32_t(ZDB_CLUSTER_MEMBERS));
    call.PutU32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i)
        call.PutStr(ZdbsFieldText(cluster.members[i], sizeof cluster.members[i]));
    call.PutStr(ZdbsFieldText(cluster.text, sizeof cluster.text));
    return rc;
}

// PutDbCluster (512): u32 count, count str databases, str text -> the current cluster definition stored.
int32_t PutDbCluster(ZdbsCall& call) {
    ZdbCluster cluster{};
    const uint32_t count = call.Number(0);
    if (count > uint32_t(ZDB_CLUSTER_MEMBERS))
        ZdbsRefuse(ZDB_E_ARGUMENT, "A cluster holds at most 30 databases.");
    cluster.count = int32_t(count);
    for (uint32_t i = 0; i < count; ++i)
        ZdbsField(call, 1 + i, cluster.members[i], sizeof cluster.members[i], "database name",
                  ZDB_E_NAME_LONG);
    ZdbsField(call, 1 + count, cluster.text, sizeof cluster.text, "cluster text", ZDB_E_ARGUMENT);
    return ZdbPutDbCluster(&cluster);
}

// DeleteDbCluster (513): deletes the cluster of the current cluster definition.
int32_t DeleteDbCluster(ZdbsCall&) {
    return ZdbDeleteDbCluster();
}

// CheckDbCluster (521): str cluster, u32 mode.
int32_t CheckDbCluster(ZdbsCall& call) {
    return ZdbCheckDbCluster(ZdbsText(call, 0, ZDB_MAX_CLUSTER_NAME, "cluster name", ZDB_E_NAME_LONG).c_str(),
                             int32_t(call.Number(1)));
}

std::string BaseArg(const ZdbsCall& call) {
    return ZdbsText(call, 0, ZDB_MAX_BASE_NAME, "database name", ZDB_E_NAME_LONG);
}

// CheckBase (514): str base, u32 mode.
int32_t CheckBase(ZdbsCall& call) {
    return ZdbCheckBase(BaseArg(call).c_str(), int32_t(call.Number(1)));
}

// OpenBase (525): str base: the kernel opens bases as they are used, so this checks that the base exists and
// the session may read it.
int32_t OpenBase(ZdbsCall& call) {
    return ZdbCheckBase(BaseArg(call).c_str(), ZDB_CHECK_USE);
}

// BaseStatus (519): str base -> str modified, str indexed (the session's date form and hh:mm:ss.mmm), u32
// record count.
int32_t BaseStatus(ZdbsCall& call) {
    char modified[ZDB_STAMP_SIZE] = "", indexed[ZDB_STAMP_SIZE] = "";
    int32_t value = 0;
    const int32_t rc = ZdbBaseStatus(BaseArg(call).c_str(), modified, indexed, &value);
    if (rc & 1) {
        call.PutStr(ZdbsFieldText(modified, sizeof modified));
        call.PutStr(ZdbsFieldText(indexed, sizeof indexed));
        call.PutU32(uint32_t(value));
    }
    return rc;
}

// The kernel's information of one kind on the call's base: str text, u32 number.
int32_t AnswerBaseInfo(ZdbsCall& call, int32_t kind) {
    char text[ZDB_BASE_BUFFER] = "";
    int32_t number = 0;
    const int32_t rc = ZdbBaseInfo(BaseArg(call).c_str(), kind, text, &number);
    if (rc & 1) {
        call.PutStr(ZdbsFieldText(text, sizeof text));
        call.PutU32(uint32_t(number));
    }
    return rc;
}

// BaseInfo (528): str base, u32 kind -> str text, u32 number of that kind of information.
int32_t BaseInfo(ZdbsCall& call) {
    return AnswerBaseInfo(call, int32_t(call.Number(1)));
}

// GetBaseInfo (527): str base -> str its name as stored, u32 its record count.
int32_t GetBaseInfo(ZdbsCall& call) {
    return AnswerBaseInfo(call, ZDB_INFO_EXISTS);
}

const ZdbsHandlerEntry kHandlers[] = {
    {501, ZdbsGuarded<GetBaseDef>},      {502, ZdbsGuarded<PutBaseDef>},   {503, ZdbsGuarded<DeleteBaseDef>},
    {504, ZdbsGuarded<CopyBaseDef>},     {505, ZdbsGuarded<GetFieldSpec>}, {506, ZdbsGuarded<PutFieldSpec>},
    {507, ZdbsGuarded<DeleteFieldSpec>}, {508, ZdbsGuarded<GetFieldName>}, {509, ZdbsGuarded<GetDbAccess>},
    {510, ZdbsGuarded<PutDbAccess>},     {511, ZdbsGuarded<GetDbCluster>}, {512, ZdbsGuarded<PutDbCluster>},
    {513, ZdbsGuarded<DeleteDbCluster>}, {514, ZdbsGuarded<CheckBase>},    {519, ZdbsGuarded<BaseStatus>},
    {521, ZdbsGuarded<CheckDbCluster>},  {525, ZdbsGuarded<OpenBase>},     {527, ZdbsGuarded<GetBaseInfo>},
    {528, ZdbsGuarded<BaseInfo>},
};

static_assert(kBaseItems == 23 && kFieldItems == 20, "the records' wire items");

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsDefinitionHandlers() {
    return kHandlers;
}
