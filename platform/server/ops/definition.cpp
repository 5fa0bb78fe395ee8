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

// A base's or a cluster's name from the request item at i.
std::string BaseArg(const ZdbsCall& call, size_t i) {
    return ZdbsText(call, i, ZDB_MAX_BASE_NAME, "database name", ZDB_E_NAME_LONG);
}
std::string ClusterArg(const ZdbsCall& call, size_t i) {
    return ZdbsText(call, i, ZDB_MAX_CLUSTER_NAME, "cluster name", ZDB_E_NAME_LONG);
}

// ------------------------------------------------------------------------------ base definition record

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

// The definition record of PutBaseDef: the three file paths, the flags, the key field (text8), the language,
// four bytes, the comment (the engine's description) and a second comment.
ZdbBaseDef TakeBase(const ZdbsCall& call) {
    const ZdbsIn<zop::row::PutBaseDef> in(call);
    ZdbBaseDef def{};
    const int32_t code = ZDB_E_DEFINITION;
    ZdbsField(call, in.Index<"bafFile">(), def.baseFile, sizeof def.baseFile, "first file path", code);
    ZdbsField(call, in.Index<"bifFile">(), def.indexFile, sizeof def.indexFile, "second file path", code);
    ZdbsField(call, in.Index<"vifFile">(), def.vocabularyFile, sizeof def.vocabularyFile, "third file path",
              code);
    // Items 4 and 5, the name and the owner, are the kernel's to fill.
    Unkept(call, in.Index<"name6">(), code, kNoDefinition, "text 6");
    Unkept(call, in.Index<"name7">(), code, kNoDefinition, "text 7");
    def.autoReorg = uint8_t(in.Number<"cAutoReorg">());
    def.audit = uint8_t(in.Number<"cAudit">());
    def.logDelete = uint8_t(in.Number<"cLogDelete">());
    // The key field may fill all its bytes.
    const std::string key = ZdbsText(call, in.Index<"text8">(), sizeof def.keyField, "key field name", code);
    std::memcpy(def.keyField, key.data(), key.size());
    ZdbsField(call, in.Index<"language">(), def.language, sizeof def.language, "language code", code);
    for (size_t i : {in.Index<"text10">(), in.Index<"text11">(), in.Index<"text12">(), in.Index<"text13">(),
                     in.Index<"text14">()})
        Unkept(call, i, code, kNoDefinition, "a text of items 13 to 17");
    const std::string& bytes = in.Text<"bytes15">();
    if (bytes.size() > kBaseBytes) ZdbsRefuse(code, std::string(kNoDefinition) + "more than four bytes.");
    std::memcpy(def.reserved3, bytes.data(), bytes.size());
    ZdbsField(call, in.Index<"comment">(), def.description, sizeof def.description, "comment", code);
    ZdbsField(call, in.Index<"text17">(), def.comment, sizeof def.comment, "second comment", code);
    // Item 21, the record count, is the kernel's to fill.
    Unkept(call, in.Index<"name19">(), code, kNoDefinition, "text 22");
    Unkept(call, in.Index<"name20">(), code, kNoDefinition, "text 23");
    return def;
}

// ----------------------------------------------------------------------------- field definition record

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

// The field record of PutFieldSpec (docs/zdbsd.md has what each field holds).
ZdbFieldSpec TakeField(const ZdbsCall& call) {
    const ZdbsIn<zop::row::PutFieldSpec> in(call);
    ZdbFieldSpec spec{};
    const int32_t code = ZDB_E_FIELD_SPEC;
    ZdbsField(call, in.Index<"name">(), spec.name, sizeof spec.name, "field name", code);
    ZdbsField(call, in.Index<"typeName">(), spec.typeName, sizeof spec.typeName, "type name", code);
    Unkept(call, in.Index<"text3">(), code, kNoField, "text 3");
    spec.indexed = int32_t(in.Number<"number4">());
    spec.paragraphs = uint8_t(in.Number<"cOrig">());
    spec.primaryKey = uint8_t(in.Number<"cRidField">());
    spec.unique = uint8_t(in.Number<"cPattern">());
    spec.foreignKey = uint8_t(in.Number<"cFileRef">());
    spec.utf8 = uint8_t(in.Number<"cPidField">());
    spec.serial = uint8_t(in.Number<"cCounterField">());
    spec.partField = uint8_t(in.Number<"cPartField">());
    // Items 12 and 15, the field's number and its default mark, are the kernel's to fill.
    spec.mandatory = int32_t(in.Number<"number13">());
    spec.sortable = int32_t(in.Number<"number14">());
    ZdbsField(call, in.Index<"description">(), spec.description, sizeof spec.description, "field description",
              code);
    ZdbsField(call, in.Index<"reference">(), spec.reference, sizeof spec.reference, "field reference", code);
    Unkept(call, in.Index<"text18">(), code, kNoField, "text 18");
    Unkept(call, in.Index<"text19">(), code, kNoField, "text 19");
    if (in.Number<"number20">() != 0)
        ZdbsRefuse(code, std::string(kNoField) + "number 20 is not kept and must be 0.");
    return spec;
}

// GetBaseDef: a base's definition record (odd 3: a new definition of that name).
int32_t GetBaseDef(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetBaseDef> in(call);
    ZdbBaseDef def{};
    const int32_t rc = ZdbGetBaseDef(BaseArg(call, in.Index<"base">()).c_str(), &def);
    if (rc & 1) PutBase(call, def);
    return rc;
}

// PutBaseDef: the definition record, stored as the session's current definition.
int32_t PutBaseDef(ZdbsCall& call) {
    const ZdbBaseDef def = TakeBase(call);
    // A field marked as a foreign key over the wire keeps its reference as its rule, or the definition is
    // refused: a mark is never stored without the rule it asks for.
    return ZdbPutBaseDefEx(&def, ZDB_DEF_KEEP_REFERENCES);
}

// DeleteBaseDef: deletes the base of the current definition.
int32_t DeleteBaseDef(ZdbsCall&) {
    return ZdbDeleteBaseDef();
}

// CopyBaseDef: answers the first base's definition record; its copy under the second name becomes the
// current definition.
int32_t CopyBaseDef(ZdbsCall& call) {
    const ZdbsIn<zop::row::CopyBaseDef> in(call);
    ZdbBaseDef def{};
    const std::string from = BaseArg(call, in.Index<"base1">());
    const std::string to = BaseArg(call, in.Index<"base2">());
    const int32_t rc = ZdbCopyBaseDef(from.c_str(), to.c_str(), &def);
    if (rc & 1) PutBase(call, def);
    return rc;
}

// GetFieldSpec: a field's record (0 and no items: a new field of the current definition).
int32_t GetFieldSpec(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetFieldSpec> in(call);
    ZdbFieldSpec spec{};
    ZdbsField(call, in.Index<"name">(), spec.name, sizeof spec.name, "field name", ZDB_E_NAME_LONG);
    const int32_t rc = ZdbGetFieldSpec(&spec);
    if (rc & 1) PutField(call, spec);
    return rc;
}

// PutFieldSpec: a field record, added to (or changing a field of) the current definition.
int32_t PutFieldSpec(ZdbsCall& call) {
    const ZdbFieldSpec spec = TakeField(call);
    return ZdbPutFieldSpec(&spec);
}

// DeleteFieldSpec: a field (by name and number, 0: any number) taken out of the current definition.
int32_t DeleteFieldSpec(ZdbsCall& call) {
    const ZdbsIn<zop::row::DeleteFieldSpec> in(call);
    ZdbFieldSpec spec{};
    ZdbsField(call, in.Index<"name">(), spec.name, sizeof spec.name, "field name", ZDB_E_NAME_LONG);
    if (in.Number<"number12">() > uint32_t(ZDB_MAX_FIELDS))
        ZdbsRefuse(ZDB_E_NO_FIELD, "There is no field of that number.");
    spec.fieldNumber = int32_t(in.Number<"number12">());
    return ZdbDeleteFieldSpec(&spec);
}

// GetFieldName: the record of the field of a number in the current definition.
int32_t GetFieldName(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetFieldName> in(call);
    ZdbFieldSpec spec{};
    if (in.Number<"number">() > uint32_t(ZDB_MAX_FIELDS))
        ZdbsRefuse(ZDB_E_NO_FIELD, "There is no field of that number.");
    const int32_t rc = ZdbGetFieldName(int32_t(in.Number<"number">()), &spec);
    if (rc & 1) PutField(call, spec);
    return rc;
}

// GetDbAccess: the access record, on the base chosen with CheckBase mode 3, of the user its name item
// names (the kernel takes it as a user's name): table rights, field mask, 1000 field bytes, user and base.
int32_t GetDbAccess(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetDbAccess> in(call);
    ZdbAccess access{};
    const int32_t rc = ZdbGetDbAccess(
        ZdbsText(call, in.Index<"base">(), ZDB_MAX_USER_NAME, "user name", ZDB_E_NAME_LONG).c_str(), &access);
    if (!(rc & 1)) return rc;
    call.PutU8(access.tableRights);
    call.PutU8(access.fieldMask);
    call.PutStr(std::string(reinterpret_cast<const char*>(access.fieldRights), sizeof access.fieldRights));
    call.PutStr(ZdbsFieldText(access.user, sizeof access.user));
    call.PutStr(ZdbsFieldText(access.base, sizeof access.base));
    return rc;
}

// PutDbAccess: the access record, stored for the user and base of the last GetDbAccess (its two names are
// the kernel's to fill and not read).
int32_t PutDbAccess(ZdbsCall& call) {
    const ZdbsIn<zop::row::PutDbAccess> in(call);
    ZdbAccess access{};
    access.tableRights = uint8_t(in.Number<"cAllAccess">());
    access.fieldMask = uint8_t(in.Number<"cSelAccess">());
    const std::string& fields = in.Text<"access">();
    if (fields.size() > sizeof access.fieldRights)
        ZdbsRefuse(ZDB_E_ARGUMENT, "The access record holds more than 1000 field bytes.");
    std::memcpy(access.fieldRights, fields.data(), fields.size());
    return ZdbPutDbAccess(&access);
}

// GetDbCluster: a cluster's bases and text (odd 3: a new cluster); it becomes the current one.
int32_t GetDbCluster(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetDbCluster> in(call);
    ZdbCluster cluster{};
    const int32_t rc = ZdbGetDbCluster(ClusterArg(call, in.Index<"cluster">()).c_str(), &cluster);
    if (!(rc & 1)) return rc;
    const int32_t count = std::clamp(cluster.count, 0, int32_t(ZDB_CLUSTER_MEMBERS));
    call.PutU32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i)
        call.PutStr(ZdbsFieldText(cluster.members[i], sizeof cluster.members[i]));
    call.PutStr(ZdbsFieldText(cluster.text, sizeof cluster.text));
    return rc;
}

// PutDbCluster: the current cluster's bases and text, stored.
int32_t PutDbCluster(ZdbsCall& call) {
    const ZdbsIn<zop::row::PutDbCluster> in(call);
    ZdbCluster cluster{};
    const uint32_t count = in.Number<"count">();
    if (count > uint32_t(ZDB_CLUSTER_MEMBERS))
        ZdbsRefuse(ZDB_E_ARGUMENT, "A cluster holds at most 30 databases.");
    cluster.count = int32_t(count);
    for (uint32_t i = 0; i < count; ++i)
        ZdbsField(call, in.Index<"entries">(i), cluster.members[i], sizeof cluster.members[i],
                  "database name", ZDB_E_NAME_LONG);
    ZdbsField(call, in.Index<"text">(), cluster.text, sizeof cluster.text, "cluster text", ZDB_E_ARGUMENT);
    return ZdbPutDbCluster(&cluster);
}

// DeleteDbCluster: deletes the cluster of the current cluster definition.
int32_t DeleteDbCluster(ZdbsCall&) {
    return ZdbDeleteDbCluster();
}

// CheckDbCluster: checks a cluster by mode (1: every base may be read).
int32_t CheckDbCluster(ZdbsCall& call) {
    const ZdbsIn<zop::row::CheckDbCluster> in(call);
    return ZdbCheckDbCluster(ClusterArg(call, in.Index<"cluster">()).c_str(), int32_t(in.Number<"mode">()));
}

// CheckBase: checks a base by mode (3: chooses it for the access operations).
int32_t CheckBase(ZdbsCall& call) {
    const ZdbsIn<zop::row::CheckBase> in(call);
    return ZdbCheckBase(BaseArg(call, in.Index<"base">()).c_str(), int32_t(in.Number<"mode">()));
}

// OpenBase: the kernel opens bases as they are used, so this checks that the base exists and the session may
// read it.
int32_t OpenBase(ZdbsCall& call) {
    const ZdbsIn<zop::row::OpenBase> in(call);
    return ZdbCheckBase(BaseArg(call, in.Index<"base">()).c_str(), ZDB_CHECK_USE);
}

// BaseStatus: when a base was last modified and indexed (the session's date form and hh:mm:ss.mmm), and its
// record count.
int32_t BaseStatus(ZdbsCall& call) {
    const ZdbsIn<zop::row::BaseStatus> in(call);
    char modified[ZDB_STAMP_SIZE] = "", indexed[ZDB_STAMP_SIZE] = "";
    int32_t value = 0;
    const int32_t rc = ZdbBaseStatus(BaseArg(call, in.Index<"base">()).c_str(), modified, indexed, &value);
    if (rc & 1) {
        call.PutStr(ZdbsFieldText(modified, sizeof modified));
        call.PutStr(ZdbsFieldText(indexed, sizeof indexed));
        call.PutU32(uint32_t(value));
    }
    return rc;
}

// The kernel's information of one kind on a base: a text and a number.
int32_t AnswerBaseInfo(ZdbsCall& call, const std::string& base, int32_t kind) {
    char text[ZDB_BASE_BUFFER] = "";
    int32_t number = 0;
    const int32_t rc = ZdbBaseInfo(base.c_str(), kind, text, &number);
    if (rc & 1) {
        call.PutStr(ZdbsFieldText(text, sizeof text));
        call.PutU32(uint32_t(number));
    }
    return rc;
}

// BaseInfo: one kind of the kernel's information on a base.
int32_t BaseInfo(ZdbsCall& call) {
    const ZdbsIn<zop::row::BaseInfo> in(call);
    return AnswerBaseInfo(call, BaseArg(call, in.Index<"base">()), int32_t(in.Number<"item">()));
}

// GetBaseInfo: a base's name as stored and its record count.
int32_t GetBaseInfo(ZdbsCall& call) {
    const ZdbsIn<zop::row::GetBaseInfo> in(call);
    return AnswerBaseInfo(call, BaseArg(call, in.Index<"base">()), ZDB_INFO_EXISTS);
}

const ZdbsHandlerEntry kHandlers[] = {
    ZDBS_SERVE(GetBaseDef),      ZDBS_SERVE(PutBaseDef),   ZDBS_SERVE(DeleteBaseDef),
    ZDBS_SERVE(CopyBaseDef),     ZDBS_SERVE(GetFieldSpec), ZDBS_SERVE(PutFieldSpec),
    ZDBS_SERVE(DeleteFieldSpec), ZDBS_SERVE(GetFieldName), ZDBS_SERVE(GetDbAccess),
    ZDBS_SERVE(PutDbAccess),     ZDBS_SERVE(GetDbCluster), ZDBS_SERVE(PutDbCluster),
    ZDBS_SERVE(DeleteDbCluster), ZDBS_SERVE(CheckBase),    ZDBS_SERVE(BaseStatus),
    ZDBS_SERVE(CheckDbCluster),  ZDBS_SERVE(OpenBase),     ZDBS_SERVE(GetBaseInfo),
    ZDBS_SERVE(BaseInfo),
};

} // namespace

std::span<const ZdbsHandlerEntry> ZdbsDefinitionHandlers() {
    return kHandlers;
}
