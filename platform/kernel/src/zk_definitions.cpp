// Bases and their definitions: reading stored definitions, the session's current definition
// (ZdbGetBaseDef .. ZdbPutBaseDef), fields, defaults, foreign keys, integrity rules, access rights,
// base information and stamps, and the listing of bases through control records.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zk_integrity.h"
#include "zk_kernel.h"

namespace zk {

// ---------------------------------------------------------------------------------------- model helpers

const FieldDef* BaseMeta::field(int32_t number) const {
    // Linear search by field number; returns null when no field has that number.
    for (const auto& f : fields)
        if (f.number == number) return &f;
    return nullptr;
}

// Matches names without regard to case, so "Name" and "NAME" find the same field.
const FieldDef* BaseMeta::field(std::string_view fieldName) const {
    for (const auto& f : fields)
        if (EqualNoCase(f.name, fieldName)) return &f;
    return nullptr;
}

// The pointer points into p.fields and becomes invalid when the vector grows, for example when
// PutField appends a new field.
FieldDef* PendingDef::field(std::string_view fieldName) {
    for (auto& f : fields)
        if (EqualNoCase(f.name, fieldName)) return &f;
    return nullptr;
}

// The all flag or a table-wide bit grants the right for every field. Otherwise the bit must be set
// both in mask and in the field's own byte, and only for fields 1 to 1000. Example: table 0, mask
// 1 and fields[4] = 1 make canField(5, 1) true and canField(6, 1) false unless fields[5] also has
// that bit.
bool Rights::canField(int32_t f, uint8_t bit) const {
    if (all || (table & bit)) return true;
    return (mask & bit) && f >= 1 && f <= 1000 && (fields[static_cast<size_t>(f - 1)] & bit);
}

// Past all and table, a right on any single field, enabled in mask, counts as the right on the
// table. This is why a user who may read one field passes the read checks on the base.
bool Rights::canTable(uint8_t bit) const {
    if (all || (table & bit)) return true;
    if (!(mask & bit)) return false;
    for (uint8_t b : fields)
        if (b & bit) return true;
    return false;
}

namespace {

struct TypeName {
    const char* name;
    int32_t type;
};
// TypeOf matches these names without regard to case, and TypeNameOf maps a type back to the
// spelling listed here.
const TypeName kTypes[] = {{"TEXT", ZDB_TYPE_TEXT},       {"PHRASE", ZDB_TYPE_PHRASE},
                           {"INTEGER", ZDB_TYPE_INTEGER}, {"NUMBER", ZDB_TYPE_NUMBER},
                           {"DATE", ZDB_TYPE_DATE},       {"TIME", ZDB_TYPE_TIME},
                           {"STRING", ZDB_TYPE_STRING}};

// Returns 0 for an unknown name; PutField turns 0 into ZDB_E_FIELD_TYPE.
int32_t TypeOf(std::string_view name) {
    for (const auto& t : kTypes)
        if (EqualNoCase(name, t.name)) return t.type;
    return 0;
}

// A type not in the table is reported as "PHRASE".
const char* TypeNameOf(int32_t type) {
    for (const auto& t : kTypes)
        if (t.type == type) return t.name;
    return "PHRASE";
}

void Copy(char* dst, size_t width, std::string_view src) {
    std::memset(dst, 0, width);
    std::memcpy(dst, src.data(), std::min(src.size(), width - 1));
}

// Builds a BaseMeta from the current row of q, whose columns must be id, name, owner id, owner
// name, def blob and key field, in the order LoadBase selects them. It returns null when q has no
// row. It then reads the base's fields and rules with queries of their own.
std::shared_ptr<BaseMeta> ReadBase(Db& db, Query& q) {
    if (!q->step()) return nullptr;
    auto meta = std::make_shared<BaseMeta>();
    meta->id = q->int64(0);
    meta->name = std::string(q->text(1));
    meta->ownerId = q->int64(2);
    meta->owner = std::string(q->text(3));
    auto def = q->blob(4);
    // Copies at most sizeof meta->def bytes, so a longer stored blob is cut and a shorter one
    // fills only its own length.
    std::memcpy(&meta->def, def.data(), std::min(def.size(), sizeof meta->def));
    meta->keyField = std::string(q->text(5));
    {
        auto f = db.query("SELECT fno, name, type, flags, serial, spec, default_value FROM fields "
                          "WHERE base_id = ?1 ORDER BY fno");
        f->bind(1, meta->id);
        while (f->step()) {
            FieldDef fd;
            fd.number = static_cast<int32_t>(f->int64(0));
            fd.name = std::string(f->text(1));
            fd.type = static_cast<int32_t>(f->int64(2));
            fd.flags = static_cast<int32_t>(f->int64(3));
            fd.serial = f->int64(4) != 0;
            auto spec = f->blob(5);
            std::memcpy(&fd.spec, spec.data(), std::min(spec.size(), sizeof fd.spec));
            // A NULL default_value means the field has no default; a non-NULL blob is taken as the
            // default.
            fd.hasDefault = !f->isNull(6);
            if (fd.hasDefault) fd.defaultValue = std::string(f->blob(6));
            meta->fields.push_back(std::move(fd));
        }
    }
    {
        // Rules come back in seq order, which is the order PutDefinition numbered them from 1 when
        // it last stored them.
        auto r = db.query("SELECT kind, field, ref_base, ref_field, on_delete, on_update FROM rules "
                          "WHERE base_id = ?1 ORDER BY seq");
        r->bind(1, meta->id);
        while (r->step()) {
            RuleDef rule;
            rule.kind = static_cast<int32_t>(r->int64(0));
            rule.field = std::string(r->text(1));
            rule.refBase = std::string(r->text(2));
            rule.refField = std::string(r->text(3));
            rule.onDelete = static_cast<int32_t>(r->int64(4));
            rule.onUpdate = static_cast<int32_t>(r->int64(5));
            meta->rules.push_back(std::move(rule));
        }
    }
    return meta;
}

// Ownership for definition and rights edits: an administrator, or the user stored as the base's
// owner.
bool IsOwner(const Session& s, const BaseMeta& b) {
    return s.admin || b.ownerId == s.userId;
}

// Returns 0 when the bases row is gone, as well as for an empty base.
int64_t RecordCount(Db& db, int64_t baseId) {
    auto q = db.query("SELECT record_count FROM bases WHERE id = ?1");
    q->bind(1, baseId);
    return q->step() ? q->int64(0) : 0;
}

// Reads at most 4096 bytes and checks nothing else; callers that need a valid name pass the result
// to CheckName.
std::string CName(const char* name, const char* what) {
    if (!name) Throw(ZDB_E_NULL, std::string(what) + " name");
    size_t n = strnlen(name, 4096);
    return std::string(name, n);
}

// The control-record base of listings: field 44 the base's name, field 4 its owner.
std::shared_ptr<const BaseMeta> ListingBase() {
    // Built once, on the first call, and shared by every listing control. It declares only the two
    // fields that ZdbNextControl fills.
    static const std::shared_ptr<const BaseMeta> meta = [] {
        auto m = std::make_shared<BaseMeta>();
        m->name = "CONTROL";
        FieldDef owner;
        owner.number = 4;
        owner.name = "OWNER";
        FieldDef name;
        name.number = 44;
        name.name = "NAME";
        m->fields = {owner, name};
        return m;
    }();
    return meta;
}

} // namespace

// By id when id is nonzero, otherwise by name; null when no base matches.
std::shared_ptr<BaseMeta> LoadBase(Db& db, std::string_view name, int64_t id) {
    if (id) {
        auto q =
            db.query("SELECT b.id, b.name, b.owner_id, COALESCE(u.name, ''), b.def, b.key_field FROM bases b "
                     "LEFT JOIN users u ON u.id = b.owner_id WHERE b.id = ?1");
        q->bind(1, id);
        return ReadBase(db, q);
    }
    auto q =
        db.query("SELECT b.id, b.name, b.owner_id, COALESCE(u.name, ''), b.def, b.key_field FROM bases b "
                 "LEFT JOIN users u ON u.id = b.owner_id WHERE b.name = ?1");
    q->bindText(1, name);
    return ReadBase(db, q);
}

// The layout of the access blob is: byte 0 the table-wide bits, byte 1 the mask, then one byte per
// field starting at field 1. A user marked gone gets no rights, and an administrator or the owner
// gets all. A missing row, or a blob shorter than 2 bytes, leaves every right off.
Rights Session::rightsOn(const BaseMeta& b) {
    Rights r;
    if (userGone) return r;
    if (admin || b.ownerId == userId) {
        r.all = true;
        return r;
    }
    auto q = db->query("SELECT rights FROM access WHERE base_id = ?1 AND user_id = ?2");
    q->bind(1, b.id).bind(2, userId);
    if (q->step()) {
        auto bytes = q->blob(0);
        if (bytes.size() >= 2) {
            r.table = static_cast<uint8_t>(bytes[0]);
            r.mask = static_cast<uint8_t>(bytes[1]);
            std::memcpy(r.fields.data(), bytes.data() + 2, std::min<size_t>(bytes.size() - 2, 1000));
        }
    }
    return r;
}

// Returns the index stamp this process holds for the base but has not yet written, or 0 when there
// is none. The atomic count lets the common case, nothing kept, return without taking the mutex.
int64_t PendingIndexStamp(Db& db, int64_t baseId) {
    PendingStamps* pending = db.pendingStamps();
    // None kept: what the lock would find too, as of a moment before any put that runs now.
    if (!pending || pending->kept.load(std::memory_order_acquire) == 0) return 0;
    std::lock_guard<std::mutex> lock(pending->mutex);
    auto it = pending->stamps.find(baseId);
    return it == pending->stamps.end() ? 0 : it->second;
}

// Takes every kept stamp out under the mutex and clears the count, then writes each one with MAX,
// so a stored stamp never moves backward. A stamp set after the swap stays kept for the next call.
void WritePendingIndexStamps(Db& db) {
    PendingStamps* pending = db.pendingStamps();
    if (!pending) return;
    std::unordered_map<int64_t, int64_t> stamps;
    {
        std::lock_guard<std::mutex> lock(pending->mutex);
        stamps.swap(pending->stamps);
        pending->kept.store(0, std::memory_order_release);
    }
    for (const auto& [id, stamp] : stamps) {
        auto q = db.query("UPDATE bases SET indexed_ms = MAX(indexed_ms, ?2) WHERE id = ?1");
        q->bind(1, id).bind(2, stamp);
        q->run();
    }
}

// Example: with now 1000, indexed_ms 1500 and a kept stamp of 1600, modified_ms becomes 1601. The
// same statement moves changes on by one, which is the count TouchRecord logs.
void TouchBase(Db& db, int64_t baseId) {
    // Past the index stamp, also one the home keeps still: a change is never taken for one indexed.
    auto q = db.query("UPDATE bases SET modified_ms = MAX(?2, indexed_ms + 1, ?3 + 1), changes = changes + 1 "
                      "WHERE id = ?1");
    q->bind(1, baseId).bind(2, NowMs()).bind(3, PendingIndexStamp(db, baseId));
    q->run();
}

// Moves the change count without touching modified_ms and without logging a record, so a statement
// that read the base before will search again whole instead of re-checking records.
void CountDefinitionChange(Db& db, int64_t baseId) {
    auto q = db.query("UPDATE bases SET changes = changes + 1 WHERE id = ?1");
    q->bind(1, baseId);
    q->run();
}

// Field flags as reported: the marks of the field definition record, with the key field unique and
// mandatory.
static int32_t FlagsOf(const ZdbFieldSpec& spec, bool isKey) {
    int32_t flags = 0;
    if (spec.partField) flags |= ZDB_FLAG_PART;
    if (spec.unique || isKey) flags |= ZDB_FLAG_UNIQUE;
    // A SERIAL field is reported as mandatory as well.
    if (spec.mandatory || isKey || spec.serial) flags |= ZDB_FLAG_MANDATORY;
    if (spec.utf8) flags |= ZDB_FLAG_UTF8;
    return flags;
}

// The number of a new field: above every field of the definition and every field taken out of it, so that
// a new field never takes over the values of one removed in the same edit.
static int32_t NextFieldNumber(const PendingDef& p) {
    // Relies on p.fields being in ascending number order: ReadBase orders by fno, and PutField
    // appends each new field with a higher number. Example: fields 1, 2 and 5 with 7 removed give
    // 8.
    int32_t top = p.fields.empty() ? 0 : p.fields.back().number;
    for (int32_t n : p.removed)
        top = std::max(top, n);
    return top + 1;
}

// "BASE.FIELD" of a foreign key of another base that refers to field of base b; empty when there is none.
static std::string FieldReferrer(Session& s, int64_t baseId, const std::string& base,
                                 const std::string& field) {
    // Only foreign keys of other bases count (base_id <> ?3), and names are compared without
    // regard to case. The first match by base id and then seq is reported. References within the
    // base itself are checked by callers against p.rules.
    auto q = s.db->query(
        "SELECT b.name, r.field FROM rules r JOIN bases b ON b.id = r.base_id "
        "WHERE r.kind = ?4 AND r.ref_base = ?1 COLLATE NOCASE AND r.ref_field = ?2 COLLATE NOCASE "
        "AND r.base_id <> ?3 ORDER BY r.base_id, r.seq LIMIT 1");
    q->bindText(1, base).bindText(2, field).bind(3, baseId).bind(4, ZDB_RULE_FOREIGN_KEY);
    if (!q->step()) return std::string();
    return std::string(q->text(0)) + "." + std::string(q->text(1));
}

// Deletes the stored fields numbered in removed from base baseId: their definitions, values, words and the
// field bytes of every access record, so that a later field of the same number starts without them.
static void DropFields(Db& db, int64_t baseId, const std::vector<int32_t>& removed) {
    if (removed.empty()) return;
    // The definition, the stored values and the words of each removed field number go first.
    for (int32_t fno : removed) {
        for (const char* sql : {"DELETE FROM fields WHERE base_id = ?1 AND fno = ?2",
                                "DELETE FROM items WHERE base_id = ?1 AND fno = ?2",
                                "DELETE FROM words WHERE base_id = ?1 AND fno = ?2"}) {
            auto q = db.query(sql);
            q->bind(1, baseId).bind(2, fno);
            q->run();
        }
    }
    std::vector<std::pair<int64_t, std::string>> rows;
    {
        auto q = db.query("SELECT user_id, rights FROM access WHERE base_id = ?1");
        q->bind(1, baseId);
        while (q->step())
            rows.emplace_back(q->int64(0), std::string(q->blob(1)));
    }
    // The byte of field fno in an access blob sits at index fno + 1, after the table and mask
    // bytes; fno 3 clears byte 4. A blob too short to hold the byte is rewritten unchanged.
    for (auto& [user, rights] : rows) {
        for (int32_t fno : removed)
            if (fno >= 1 && static_cast<size_t>(fno) + 1 < rights.size())
                rights[static_cast<size_t>(fno) + 1] = 0;
        auto q = db.query("UPDATE access SET rights = ?3 WHERE base_id = ?1 AND user_id = ?2");
        q->bind(1, baseId).bind(2, user).bindBlob(3, rights.data(), rights.size());
        q->run();
    }
    // Values were deleted, so the base's modification stamp and change count move on.
    TouchBase(db, baseId);
}

// A reference refused for what it names, not for being incomplete: a definition never keeps its mark.
struct ReferenceRefusal : KernelError {};

// Thrown as its own type so that RulesOfMarkedFields can refuse it even when keep is off, unlike a
// plain KernelError.
[[noreturn]] static void RefuseReference(int32_t code, std::string detail) {
    throw ReferenceRefusal{{code, std::move(detail)}};
}

// The rule of a new foreign key of field of the current definition to refBase.refField (this definition's
// own base, whose key field is ownKey when known, or a stored one), with the names as defined and the
// actions RESTRICT.
//
// A foreign key reads the referenced base: every record stored against it tells whether a value is there,
// and every record of it that is referred to can no longer be deleted by its owner. So only a user who may
// read the referenced field declares one (ZDB_E_ACCESS naming the base otherwise), and it must name the
// referenced base's key field or a unique field, the values that stand for one record each. Rules stored
// before are never checked again here: a definition keeps the rules it has.
static RuleDef ForeignKeyRule(Session& s, PendingDef& p, const std::string& field, const std::string& refBase,
                              const std::string& refField, const std::string& ownKey = {}) {
    // The referring field must already be in the pending definition, so the field has to be put
    // before its key.
    FieldDef* own = p.field(field);
    if (!own) Throw(ZDB_E_FOREIGN_KEY, "field " + field + " is not a field of " + p.name);
    RuleDef rule;
    rule.field = own->name;
    auto notKey = [](const std::string& base, const std::string& name) {
        RefuseReference(ZDB_E_FOREIGN_KEY, "field " + name + " of " + base +
                                               " is neither the key field nor a unique field of " + base);
    };
    // A reference to the base itself is judged against the pending fields. The target counts as a
    // key when its spec marks it primary key or unique, when it is ownKey, or when the stored
    // definition has it as key field.
    if (EqualNoCase(refBase, p.name)) {
        FieldDef* target = p.field(refField);
        if (!target) Throw(ZDB_E_FOREIGN_KEY, "field " + refField + " is not a field of " + p.name);
        bool keyLike = target->spec.primaryKey || target->spec.unique || EqualNoCase(ownKey, target->name);
        if (!keyLike && p.exists) {
            auto stored = LoadBase(*s.db, {}, p.baseId);
            keyLike = stored && EqualNoCase(stored->keyField, target->name);
        }
        if (!keyLike) notKey(p.name, target->name);
        rule.refBase = p.name;
        rule.refField = target->name;
    } else {
        // Another base is read from the store, so the referenced base must be stored before this
        // definition is put.
        auto meta = LoadBase(*s.db, refBase, 0);
        if (!meta) Throw(ZDB_E_FOREIGN_KEY, "the database " + refBase + " does not exist");
        Rights rights = s.rightsOn(*meta);
        if (!rights.canTable(1))
            RefuseReference(ZDB_E_ACCESS, "a foreign key needs the right to read " + meta->name);
        const FieldDef* target = meta->field(refField);
        if (!target) Throw(ZDB_E_FOREIGN_KEY, "field " + refField + " is not a field of " + meta->name);
        if (!rights.canField(target->number, 1))
            RefuseReference(ZDB_E_ACCESS,
                            "a foreign key needs the right to read " + meta->name + "." + target->name);
        // The key is judged by the stored key field or the stored unique flag, which FlagsOf also
        // sets for the key field.
        if (!EqualNoCase(meta->keyField, target->name) && !(target->flags & ZDB_FLAG_UNIQUE))
            notKey(meta->name, target->name);
        rule.refBase = meta->name;
        rule.refField = target->name;
    }
    return rule;
}

// A field marked as a foreign key by its record (ZdbPutFieldSpec after any ZdbSetForeignKey for it in this
// edit) has the rule its reference "BASE.FIELD" names, as one set with ZdbSetForeignKey: a rule of the
// field that refers elsewhere follows the reference (keeping its actions), a field without one gets one
// (actions RESTRICT); a marked field without a reference keeps a rule set for it. A mark whose reference
// cannot become its rule is refused when keep is set (SQL's CREATE TABLE sets it: a table whose reference
// leads nowhere is not made); else it stays a mark alone.
// A reference to a base the user may not read, or to a field that is neither its key nor unique, is
// refused either way. key is the key field the definition is stored with.
static void RulesOfMarkedFields(Session& s, PendingDef& p, const std::string& key, bool keep) {
    for (const auto& f : p.fields) {
        // Only fields marked in this edit are handled (p.marked, filled by PutField, cleared by
        // ZdbSetForeignKey and by a successful put). Rules of unmarked fields are left as they
        // are.
        if (!f.spec.foreignKey || !p.marked.count(f.number)) continue;
        RuleDef* existing = nullptr;
        for (auto& r : p.rules)
            if (EqualNoCase(r.field, f.name)) existing = &r;
        std::string ref(f.spec.reference, strnlen(f.spec.reference, sizeof f.spec.reference));
        if (ref.empty() && existing) continue;
        size_t dot = ref.find('.');
        // The reference must be "X.Y" with both parts non-empty: "ORDERS." and ".ID" both fail.
        // When keep is off they are skipped silently.
        if (dot == std::string::npos || dot == 0 || dot + 1 == ref.size()) {
            if (!keep) continue;
            Throw(ZDB_E_FOREIGN_KEY, "field " + f.name + " is marked as a foreign key; its reference \"" +
                                         ref + "\" is not \"DATABASE.FIELD\"");
        }
        // Splits at the first dot, so "A.B.C" gives base "A" and field "B.C", which CheckName then
        // judges.
        std::string rb = ref.substr(0, dot), rf = ref.substr(dot + 1);
        RuleDef rule;
        try {
            CheckName(rb, ZDB_MAX_BASE_NAME, "database");
            CheckName(rf, ZDB_MAX_FIELD_NAME, "field");
            rule = ForeignKeyRule(s, p, f.name, rb, rf, key);
        } catch (const ReferenceRefusal& e) {
            // Refused whatever the caller keeps: a definition that kept the mark would go on to make the
            // rule (SQL's CREATE TABLE does), and a refused right stays the rights code.
            if (e.code == ZDB_E_ACCESS) Throw(e.code, e.detail);
            Throw(ZDB_E_FOREIGN_KEY, "the reference \"" + ref + "\" of field " + f.name + ": " + e.detail);
        } catch (const KernelError& e) {
            if (!keep) continue;
            Throw(ZDB_E_FOREIGN_KEY, "the reference \"" + ref + "\" of field " + f.name + ": " + e.detail);
        }
        // An existing rule keeps its actions; only its target changes when the reference names a
        // different one.
        if (!existing) {
            p.rules.push_back(rule);
        } else if (!EqualNoCase(existing->refBase, rule.refBase) ||
                   !EqualNoCase(existing->refField, rule.refField)) {
            existing->refBase = rule.refBase;
            existing->refField = rule.refField;
        }
    }
}

// Stores the session's current definition with the texts of def.
static int32_t PutDefinition(Session& s, const ZdbBaseDef& def, uint32_t flags) {
    if (!s.pending) Throw(ZDB_E_NO_DEFINITION);
    PendingDef& p = *s.pending;
    // These calls only validate the texts; the values themselves are stored inside the copy of def
    // below.
    FieldText(def.baseFile, sizeof def.baseFile, "first file name");
    FieldText(def.indexFile, sizeof def.indexFile, "second file name");
    FieldText(def.vocabularyFile, sizeof def.vocabularyFile, "third file name");
    FieldText(def.language, sizeof def.language, "language code");
    FieldText(def.description, sizeof def.description, "description");
    FieldText(def.comment, sizeof def.comment, "comment");
    std::string key(def.keyField, strnlen(def.keyField, sizeof def.keyField));
    // Without a key named in the record, the first field whose spec is marked primary key becomes
    // the key.
    if (key.empty()) {
        for (const auto& f : p.fields)
            if (f.spec.primaryKey) {
                key = f.name;
                break;
            }
    }
    if (p.fields.empty()) Throw(ZDB_E_DEFINITION, "the database " + p.name + " has no fields");
    if (!key.empty()) {
        FieldDef* kf = p.field(key);
        if (!kf) Throw(ZDB_E_DEFINITION, "key field " + key + " is not a field of " + p.name);
        if (kf->spec.partField) Throw(ZDB_E_DEFINITION, "key field " + key + " belongs to the part records");
        // Takes the field's own spelling, so the stored key matches the field name exactly.
        key = kf->name;
    }
    // Runs before the transaction opens, so a refused reference writes nothing. Rules may then
    // follow the marks, and every rule must still name a field of the definition.
    RulesOfMarkedFields(s, p, key, (flags & ZDB_DEF_KEEP_REFERENCES) != 0);
    for (const auto& r : p.rules)
        if (!p.field(r.field)) Throw(ZDB_E_FOREIGN_KEY, "field " + r.field);

    // Name, owner, counts and key are cleared or replaced in the stored blob: they are stored in
    // their own columns and filled in again when the definition is read.
    ZdbBaseDef stored = def;
    std::memset(stored.name, 0, sizeof stored.name);
    std::memset(stored.owner, 0, sizeof stored.owner);
    stored.recordCount = 0;
    stored.fieldCount = 0;
    std::memset(stored.keyField, 0, sizeof stored.keyField);
    std::memcpy(stored.keyField, key.data(), std::min<size_t>(key.size(), sizeof stored.keyField));

    Db& db = *s.db;
    Tx tx(db, true);
    int64_t baseId = p.baseId;
    // For a stored base the owner is checked against the row as it stands now, inside the
    // transaction.
    if (p.exists) {
        auto meta = LoadBase(db, {}, baseId);
        if (!meta) Throw(ZDB_E_NO_BASE, p.name);
        if (!IsOwner(s, *meta)) Throw(ZDB_E_ACCESS, "only the owner may change " + p.name);
        int64_t records = RecordCount(db, baseId);
        for (const auto& f : p.fields) {
            const FieldDef* old = meta->field(f.number);
            // A type change is refused only while the base holds records. For example, TEXT to
            // INTEGER passes on an empty base.
            if (old && old->type != f.type && records > 0) Throw(ZDB_E_FIELD_CHANGE, "field " + f.name);
        }
        // A removed field that another base's foreign key refers to is refused before anything is
        // written.
        for (int32_t fno : p.removed) {
            const FieldDef* old = meta->field(fno);
            if (!old) continue;
            std::string referrer = FieldReferrer(s, baseId, meta->name, old->name);
            if (!referrer.empty())
                Throw(ZDB_E_BASE_REFERENCED, meta->name + "." + old->name + " is referred to by " + referrer);
        }
        // The change count moves with no record log entry, so statements that read the base before
        // will search again whole.
        auto q = db.query("UPDATE bases SET def = ?2, key_field = ?3, changes = changes + 1 WHERE id = ?1");
        q->bind(1, baseId).bindBlob(2, &stored, sizeof stored).bindText(3, key);
        q->run();
        // Runs after the definition row is updated and in the same transaction, so the field
        // deletions commit or roll back together with it.
        DropFields(db, baseId, p.removed);
    } else {
        {
            auto q = db.query("SELECT 1 FROM bases WHERE name = ?1");
            q->bindText(1, p.name);
            if (q->step()) Throw(ZDB_E_BASE_EXISTS, p.name);
        }
        int64_t now = NowMs();
        // A new base starts with its modification and index stamps equal, at the current time.
        auto q = db.query("INSERT INTO bases(name, owner_id, def, key_field, modified_ms, indexed_ms) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?5)");
        q->bindText(1, p.name)
            .bind(2, s.userId)
            .bindBlob(3, &stored, sizeof stored)
            .bindText(4, key)
            .bind(5, now);
        q->run();
        baseId = sqlite3_last_insert_rowid(db.raw());
        // Called right after the insert, so the new base's count starts past any changes logged
        // under a reused id.
        StartChangesOfNewBase(db, baseId);
    }
    // Every field is written. The number and the default live in their own columns, so they are
    // cleared in the spec blob.
    for (const auto& f : p.fields) {
        bool isKey = EqualNoCase(f.name, key);
        ZdbFieldSpec spec = f.spec;
        spec.fieldNumber = 0;
        spec.hasDefault = 0;
        auto q = db.query(
            "INSERT OR REPLACE INTO fields(base_id, fno, name, type, flags, serial, spec, default_value) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        q->bind(1, baseId)
            .bind(2, f.number)
            .bindText(3, f.name)
            .bind(4, f.type)
            .bind(5, FlagsOf(f.spec, isKey));
        q->bind(6, f.serial ? 1 : 0).bindBlob(7, &spec, sizeof spec);
        if (f.hasDefault)
            q->bindBlob(8, f.defaultValue.data(), f.defaultValue.size());
        else
            q->bindNull(8);
        q->run();
    }
    {
        // The rules are rewritten whole and numbered from 1, in the order of p.rules.
        auto q = db.query("DELETE FROM rules WHERE base_id = ?1");
        q->bind(1, baseId);
        q->run();
    }
    int seq = 0;
    for (const auto& r : p.rules) {
        auto q = db.query(
            "INSERT INTO rules(base_id, seq, kind, field, ref_base, ref_field, on_delete, on_update) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        q->bind(1, baseId).bind(2, ++seq).bind(3, r.kind).bindText(4, r.field).bindText(5, r.refBase);
        q->bindText(6, r.refField).bind(7, r.onDelete).bind(8, r.onUpdate);
        q->run();
    }
    BumpDefinitionGeneration(db);
    tx.commit();
    // The cache is dropped after the commit so that the next read sees the new definition.
    s.dropBaseCache();
    // The pending definition now stands for the stored base: a further put updates it, and the
    // removed and marked lists are emptied.
    p.exists = true;
    p.baseId = baseId;
    p.removed.clear();
    p.marked.clear();
    return ZDB_DONE;
}

// Deletes a base and everything in it.
static void DeleteBase(Db& db, int64_t baseId) {
    // Must run first, because it reads the base's change count from its bases row, which the last
    // delete removes.
    LogBaseDropped(db, baseId);
    static const char* const kDeletes[] = {
        "DELETE FROM words WHERE base_id = ?1",   "DELETE FROM items WHERE base_id = ?1",
        "DELETE FROM records WHERE base_id = ?1", "DELETE FROM rules WHERE base_id = ?1",
        "DELETE FROM access WHERE base_id = ?1",  "DELETE FROM fields WHERE base_id = ?1",
        "DELETE FROM bases WHERE id = ?1"};
    for (const char* sql : kDeletes) {
        auto q = db.query(sql);
        q->bind(1, baseId);
        q->run();
    }
    BumpDefinitionGeneration(db);
}

// Adds or changes a field of the current definition from a field definition record.
static void PutField(Session& s, const ZdbFieldSpec& spec) {
    // A field is added or changed only in the pending definition; nothing is stored until the
    // definition is put.
    if (!s.pending) Throw(ZDB_E_NO_DEFINITION);
    PendingDef& p = *s.pending;
    std::string name(spec.name, strnlen(spec.name, sizeof spec.name));
    // A name that fills the whole buffer has no terminator and counts as too long.
    if (name.size() == sizeof spec.name) Throw(ZDB_E_NAME_LONG, "field name");
    CheckName(name, ZDB_MAX_FIELD_NAME, "field");
    std::string typeName(spec.typeName, strnlen(spec.typeName, sizeof spec.typeName));
    int32_t type = TypeOf(typeName);
    if (!type) Throw(ZDB_E_FIELD_TYPE, "\"" + typeName + "\" of field " + name);
    if (spec.serial && type != ZDB_TYPE_INTEGER && type != ZDB_TYPE_NUMBER)
        Throw(ZDB_E_FIELD_SPEC, "only INTEGER and NUMBER fields can be SERIAL (field " + name + ")");
    FieldText(spec.description, sizeof spec.description, "field description");
    FieldText(spec.reference, sizeof spec.reference, "field reference");
    FieldDef* f = p.field(name);
    // A new field gets a number past every current and removed one. Refused once ZDB_MAX_FIELDS
    // fields exist.
    if (!f) {
        if (p.fields.size() >= ZDB_MAX_FIELDS) Throw(ZDB_E_TOO_MANY_FIELDS, p.name);
        FieldDef nf;
        nf.number = NextFieldNumber(p);
        p.fields.push_back(nf);
        f = &p.fields.back();
        f->name = name;
    }
    // A default was made canonical for the old type, so it is dropped when the type changes.
    if (f->hasDefault && f->type != type) {
        f->hasDefault = false;
        f->defaultValue.clear();
    }
    f->type = type;
    f->spec = spec;
    // The type name is stored in its canonical spelling, whatever case the caller used.
    std::strcpy(f->spec.typeName, TypeNameOf(type));
    f->serial = spec.serial != 0;
    f->flags = FlagsOf(spec, false);
    // Marks the field so that RulesOfMarkedFields turns its reference into a rule at the next put,
    // and unmarks it when the flag is cleared.
    if (spec.foreignKey)
        p.marked.insert(f->number);
    else
        p.marked.erase(f->number);
}

// A field's definition record as the kernel hands it out.
static void FillSpec(const FieldDef& f, ZdbFieldSpec& spec) {
    // The name, number and has-default flag come from the definition rather than from the stored
    // spec, where the number and the flag are zero.
    spec = f.spec;
    Copy(spec.name, sizeof spec.name, f.name);
    spec.hasDefault = f.hasDefault ? 1 : 0;
    spec.fieldNumber = f.number;
}

} // namespace zk

using namespace zk;

// Answers one question about a base, chosen by kind, in text (up to ZDB_BASE_BUFFER - 1 bytes) and
// number. Either may be null.
extern "C" ZDB_API int32_t ZdbBaseInfo(const char* base, int32_t kind, char* text, int32_t* number) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = CName(base, "database");
        auto meta = s.base(name);
        std::string out;
        int32_t n = 0;
        switch (kind) {
        case ZDB_INFO_EXISTS:
            out = meta->name;
            // The record count comes from the bases row; 0 if the row is gone.
            n = static_cast<int32_t>(RecordCount(*s.db, meta->id));
            break;
        case ZDB_INFO_KEY_FIELD: {
            const FieldDef* f = meta->keyField.empty() ? nullptr : meta->field(meta->keyField);
            // Answered, not thrown: the engine asks this of every table it reads, and most have no key.
            if (!f) return Fail(ZDB_E_NO_FIELD, meta->name + " has no key field");
            out = f->name;
            n = f->number;
            break;
        }
        case ZDB_INFO_FIELDS:
            n = meta->maxField();
            // text is set to null so that the common copy at the end writes nothing for this kind.
            text = nullptr; // nothing to say in the text
            break;
        case ZDB_INFO_DEFINITIONS:
            // Read now, not the session's cached one: a client keeps what it learnt of a base's definition
            // while this stays the same.
            out = DefinitionGeneration(*s.db);
            // The generation is read as text, parsed and cut to 31 bits to fit the int32. For
            // example, "4294967301" gives 5.
            n = static_cast<int32_t>(std::strtoll(out.c_str(), nullptr, 10) & 0x7fffffff);
            break;
        case ZDB_INFO_REFERENCED: {
            // Asked before a base is emptied for deletion, so that a deletion that will be refused
            // deletes nothing first.
            std::string key = ReferringKey(s, *meta);
            if (!key.empty()) {
                if (text) {
                    // The referring base is the part of "BASE.FIELD" before the first dot, copied
                    // to text before the error is thrown.
                    std::string referring = key.substr(0, key.find('.'));
                    referring.resize(std::min<size_t>(referring.size(), ZDB_BASE_BUFFER - 1));
                    std::memcpy(text, referring.c_str(), referring.size() + 1);
                }
                Throw(ZDB_E_BASE_REFERENCED, meta->name + " is referred to by " + key);
            }
            out = meta->name;
            break;
        }
        default:
            Throw(ZDB_E_ARGUMENT, "database information kind " + std::to_string(kind));
        }
        if (text) {
            out.resize(std::min<size_t>(out.size(), ZDB_BASE_BUFFER - 1));
            std::memcpy(text, out.c_str(), out.size() + 1);
        }
        if (number) *number = n;
        return ZDB_DONE;
    });
}

// Sets the base that the rule and rights calls act on. Both are reset before the lookup, so a
// failed check leaves neither set.
extern "C" ZDB_API int32_t ZdbCheckBase(const char* base, int32_t mode) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = CName(base, "database");
        if (mode != ZDB_CHECK_USE && mode != ZDB_CHECK_ACCESS)
            Throw(ZDB_E_ARGUMENT, "check mode " + std::to_string(mode));
        s.checkedBaseId = 0;
        s.accessBaseId = 0;
        s.accessLoaded = false;
        auto meta = s.base(name);
        // ZDB_CHECK_ACCESS asks for no right here; ZdbGetDbAccess and ZdbPutDbAccess check
        // ownership themselves.
        if (mode == ZDB_CHECK_USE && !s.rightsOn(*meta).canTable(1))
            Throw(ZDB_E_BASE_UNAVAILABLE, meta->name);
        s.checkedBaseId = meta->id;
        s.checkedBase = meta->name;
        if (mode == ZDB_CHECK_ACCESS) s.accessBaseId = meta->id;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbBaseStatus(const char* base, char* modified, char* indexed, int32_t* value) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = CName(base, "database");
        if (!modified || !indexed) Throw(ZDB_E_NULL, "date buffers");
        auto meta = s.base(name);
        if (!s.rightsOn(*meta).canTable(1)) Throw(ZDB_E_ACCESS, meta->name);
        // The row read last stands while the snapshot that read it is the one read now (a read
        // transaction is open, and neither a commit of this process or another one nor a change of this
        // connection came since); the commits are counted before the row is read, so one made meanwhile
        // only makes the next call read it again.
        Session::BaseRowSeen& seen = s.baseRowSeen;
        const uint64_t commits = s.db->commitsSeen();
        if (!(seen.id == meta->id && s.db->inTransaction() && seen.commits == commits &&
              seen.changes == s.db->changeStamp() && seen.version == s.db->dataVersion())) {
            // Cleared before the read, so a throw below leaves no cached row that would look
            // valid.
            seen.id = 0;
            {
                auto q = s.db->query("SELECT modified_ms, indexed_ms, record_count FROM bases WHERE id = ?1");
                q->bind(1, meta->id);
                if (!q->step()) Throw(ZDB_E_NO_BASE, name);
                ++s.baseRowReads;
                seen.modifiedMs = q->int64(0);
                seen.indexedMs = q->int64(1);
                seen.records = q->int64(2);
            }
            // Cached only inside a transaction; outside one the next call reads the row again.
            if (s.db->inTransaction()) {
                seen.changes = s.db->changeStamp();
                seen.version = s.db->dataVersion();
                seen.commits = commits;
                seen.id = meta->id;
            }
        }
        // A stamp kept by this process but not yet written is shown at once.
        const int64_t indexedMs = std::max(seen.indexedMs, PendingIndexStamp(*s.db, meta->id));
        std::string m = FormatStamp(seen.modifiedMs, s.dateForm), i = FormatStamp(indexedMs, s.dateForm);
        std::memcpy(modified, m.c_str(), m.size() + 1);
        std::memcpy(indexed, i.c_str(), i.size() + 1);
        if (value) *value = static_cast<int32_t>(seen.records);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int64_t zk_base_row_reads(void) {
    // Returns -1 when the thread has no session.
    Session* s = CurrentSessionOrNull();
    if (!s) return -1;
    CallLock lock(*s);
    return static_cast<int64_t>(s->baseRowReads);
}

extern "C" ZDB_API int32_t ZdbBatchLoadIndex(int32_t mode, const char* base, const char* text) {
    return WithSession([&](Session& s) -> int32_t {
        (void)mode;
        (void)text;
        std::string name = CName(base, "database");
        auto meta = s.base(name);
        if (!s.rightsOn(*meta).canTable(1)) Throw(ZDB_E_ACCESS, meta->name);
        // Items and words are indexed as they are stored; indexing only moves the stamp, always forward,
        // so that a caller waiting for a new stamp sees one at once. The stamp takes no lock and waits for
        // nobody: the home keeps it, ZdbBaseStatus shows it from then on, and the next write transaction
        // of the process writes it (WritePendingIndexStamps) with its own changes. A stamp lost in a crash
        // or a rollback only has the next indexing move it again.
        auto q = s.db->query("SELECT modified_ms, indexed_ms FROM bases WHERE id = ?1");
        q->bind(1, meta->id);
        if (!q->step()) Throw(ZDB_E_NO_BASE, name);
        // Example: with now 1000, modified 1200, indexed 1300 and a kept stamp of 1305, the new
        // stamp is 1306, so each call moves it forward.
        if (PendingStamps* pending = s.db->pendingStamps()) {
            std::lock_guard<std::mutex> lock(pending->mutex);
            int64_t& kept = pending->stamps[meta->id];
            kept = std::max({NowMs(), q->int64(0), q->int64(1) + 1, kept + 1});
            // The count equals the map's size, so PendingIndexStamp's fast path sees a stamp as
            // soon as one is kept.
            pending->kept.store(pending->stamps.size(), std::memory_order_release);
        } else {
            // A connection that keeps no stamps (none of a session's) writes its own at once.
            Tx tx(*s.db, true, true);
            auto u = s.db->query(
                "UPDATE bases SET indexed_ms = MAX(?2, modified_ms, indexed_ms + 1) WHERE id = ?1");
            u->bind(1, meta->id).bind(2, NowMs());
            u->run();
            tx.commit(false);
        }
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbShowControl(int32_t kind, int32_t value, const char* text, const char* text2) {
    return WithSession([&](Session& s) -> int32_t {
        (void)value;
        (void)text;
        (void)text2;
        // Only kind 1 is accepted. Each call rebuilds the listing from the start, in base id
        // order, with name and owner.
        if (kind != 1) Throw(ZDB_E_ARGUMENT, "control listing kind " + std::to_string(kind));
        s.listing.clear();
        s.listingNext = 0;
        auto q = s.db->query("SELECT b.name, COALESCE(u.name, ''), b.owner_id, a.rights FROM bases b "
                             "LEFT JOIN users u ON u.id = b.owner_id "
                             "LEFT JOIN access a ON a.base_id = b.id AND a.user_id = ?1 ORDER BY b.id");
        q->bind(1, s.userId);
        while (q->step()) {
            // An administrator or the owner may always list the base. Others need the read right
            // in their access blob, which is decoded with the same layout as rightsOn. No access
            // row means not listed.
            bool readable = s.admin || q->int64(2) == s.userId;
            if (!readable && !q->isNull(3)) {
                auto r = q->blob(3);
                Rights rights;
                if (r.size() >= 2) {
                    rights.table = static_cast<uint8_t>(r[0]);
                    rights.mask = static_cast<uint8_t>(r[1]);
                    std::memcpy(rights.fields.data(), r.data() + 2, std::min<size_t>(r.size() - 2, 1000));
                }
                readable = rights.canTable(1);
            }
            if (readable) s.listing.emplace_back(std::string(q->text(0)), std::string(q->text(1)));
        }
        return ZDB_DONE;
    });
}

// One control serves the whole listing, and each call replaces its record with the next entry.
// Field 44 holds the name, and field 4 holds the owner when one is known. The end of the listing
// is answered with ZDB_NO_MORE rather than thrown.
extern "C" ZDB_API int32_t ZdbNextControl(ZdbHandle* control) {
    return WithSession([&](Session& s) -> int32_t {
        if (!control) Throw(ZDB_E_NULL, "control");
        if (s.listingNext >= s.listing.size()) return Fail(ZDB_NO_MORE);
        auto it = s.controls.find(s.listingControl);
        if (it == s.controls.end()) {
            auto c = std::make_unique<RecordControl>();
            c->handle = s.newHandle();
            c->listing = true;
            c->base = ListingBase();
            c->mode = ZDB_MODE_READ;
            c->rights.all = true;
            s.listingControl = c->handle;
            it = s.controls.emplace(c->handle, std::move(c)).first;
        }
        RecordControl& c = *it->second;
        const auto& entry = s.listing[s.listingNext++];
        c.record = Record{};
        c.record.items[{0, 44}] = {entry.first};
        if (!entry.second.empty()) c.record.items[{0, 4}] = {entry.second};
        c.hasRecord = true;
        *control = c.handle;
        return ZDB_DONE;
    });
}

// Opens a definition for editing. A name with no stored base returns ZDB_DONE_NEW and leaves def
// untouched. A stored one needs ownership or the read right.
extern "C" ZDB_API int32_t ZdbGetBaseDef(const char* base, ZdbBaseDef* def) {
    return WithSession([&](Session& s) -> int32_t {
        s.pending.reset(); // a failure must never leave an earlier definition current
        std::string name = CName(base, "database");
        if (!def) Throw(ZDB_E_NULL, "definition record");
        CheckName(name, ZDB_MAX_BASE_NAME, "database");
        auto meta = s.findBase(name);
        auto p = std::make_unique<PendingDef>();
        if (!meta) {
            p->name = name;
            s.pending = std::move(p);
            return ZDB_DONE_NEW;
        }
        if (!IsOwner(s, *meta) && !s.rightsOn(*meta).canTable(1)) Throw(ZDB_E_ACCESS, meta->name);
        *def = meta->def;
        Copy(def->name, sizeof def->name, meta->name);
        Copy(def->owner, sizeof def->owner, meta->owner);
        std::memset(def->keyField, 0, sizeof def->keyField);
        std::memcpy(def->keyField, meta->keyField.data(),
                    std::min<size_t>(meta->keyField.size(), sizeof def->keyField));
        def->recordCount = static_cast<int32_t>(RecordCount(*s.db, meta->id));
        def->fieldCount = meta->maxField();
        p->exists = true;
        p->baseId = meta->id;
        p->name = meta->name;
        // Fields and rules are copied; edits change only this copy until the definition is put.
        p->fields = meta->fields;
        p->rules = meta->rules;
        s.pending = std::move(p);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbPutBaseDef(const ZdbBaseDef* def) {
    return ZdbPutBaseDefEx(def, 0);
}

extern "C" ZDB_API int32_t ZdbPutBaseDefEx(const ZdbBaseDef* def, uint32_t flags) {
    return WithSession([&](Session& s) -> int32_t {
        if (!def) Throw(ZDB_E_NULL, "definition record");
        // ZDB_DEF_KEEP_REFERENCES is the only flag accepted; any other bit is ZDB_E_ARGUMENT.
        if (flags & ~static_cast<uint32_t>(ZDB_DEF_KEEP_REFERENCES))
            Throw(ZDB_E_ARGUMENT, "definition flags");
        return PutDefinition(s, *def, flags);
    });
}

extern "C" ZDB_API int32_t ZdbDeleteBaseDef(void) {
    return WithSession([&](Session& s) -> int32_t {
        if (!s.pending) Throw(ZDB_E_NO_DEFINITION);
        if (!s.pending->exists) Throw(ZDB_E_NO_BASE, s.pending->name);
        // The owner and the referrers are checked inside the write transaction that deletes the
        // base.
        Tx tx(*s.db, true);
        auto meta = LoadBase(*s.db, {}, s.pending->baseId);
        if (!meta) Throw(ZDB_E_NO_BASE, s.pending->name);
        if (!IsOwner(s, *meta)) Throw(ZDB_E_ACCESS, "only the owner may delete " + meta->name);
        // Its referring bases would be left referring to nothing.
        std::string key = ReferringKey(s, *meta);
        if (!key.empty()) Throw(ZDB_E_BASE_REFERENCED, meta->name + " is referred to by " + key);
        DeleteBase(*s.db, meta->id);
        tx.commit();
        // Reset only after the commit, so a refused deletion leaves the definition current.
        s.pending.reset();
        s.dropBaseCache();
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetFieldSpec(ZdbFieldSpec* spec) {
    return WithSession([&](Session& s) -> int32_t {
        if (!spec) Throw(ZDB_E_NULL, "field definition record");
        if (!s.pending) Throw(ZDB_E_NO_DEFINITION);
        std::string name(spec->name, strnlen(spec->name, sizeof spec->name));
        if (name.size() == sizeof spec->name) Throw(ZDB_E_NAME_LONG, "field name");
        CheckName(name, ZDB_MAX_FIELD_NAME, "field");
        FieldDef* f = s.pending->field(name);
        // The field is looked up by the name in spec; the other members of the record are ignored.
        if (!f) return ZDB_NO_MORE; // a new field: the record is the caller's to fill
        FillSpec(*f, *spec);
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbPutFieldSpec(const ZdbFieldSpec* spec) {
    return WithSession([&](Session& s) -> int32_t {
        if (!spec) Throw(ZDB_E_NULL, "field definition record");
        PutField(s, *spec);
        return ZDB_DONE;
    });
}

// A null value removes the default. TEXT is kept as given; other types are made canonical, and any
// failure there becomes ZDB_E_DEFAULT. An empty result means no default.
extern "C" ZDB_API int32_t ZdbPutDefaultValue(const ZdbFieldSpec* spec, const char* value) {
    return WithSession([&](Session& s) -> int32_t {
        if (!spec) Throw(ZDB_E_NULL, "field definition record");
        if (!s.pending) Throw(ZDB_E_NO_DEFINITION);
        std::string name(spec->name, strnlen(spec->name, sizeof spec->name));
        FieldDef* f = s.pending->field(name);
        if (!f) Throw(ZDB_E_NO_FIELD, name);
        if (!value) {
            f->hasDefault = false;
            f->defaultValue.clear();
            return ZDB_DONE;
        }
        size_t n = strnlen(value, ZDB_MAX_ITEM + 1);
        if (n > ZDB_MAX_ITEM) Throw(ZDB_E_TOO_LONG, "default value of field " + f->name);
        std::string stored;
        try {
            if (f->type == ZDB_TYPE_TEXT) {
                stored.assign(value, n);
            } else {
                stored = CanonicalValue(f->type, std::string_view(value, n), s.dateForm, s.charset,
                                        s.currentYear(), f->name)
                             .value;
            }
        } catch (KernelError& e) {
            Throw(ZDB_E_DEFAULT, e.detail);
        }
        f->hasDefault = !stored.empty();
        f->defaultValue = stored;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbSetForeignKey(const char* field, const char* refBase, const char* refField,
                                            int32_t updateAction, int32_t deleteAction) {
    return WithSession([&](Session& s) -> int32_t {
        if (!field || !refBase || !refField) Throw(ZDB_E_NULL, "foreign key names");
        if (!s.pending) Throw(ZDB_E_NO_DEFINITION);
        PendingDef& p = *s.pending;
        std::string f = CName(field, "field"), rb = CName(refBase, "database"), rf = CName(refField, "field");
        CheckName(f, ZDB_MAX_FIELD_NAME, "field");
        CheckName(rb, ZDB_MAX_BASE_NAME, "database");
        CheckName(rf, ZDB_MAX_FIELD_NAME, "field");
        // Both actions must lie in the range RESTRICT to SET_DEFAULT.
        for (int32_t action : {updateAction, deleteAction})
            if (action < ZDB_ACTION_RESTRICT || action > ZDB_ACTION_SET_DEFAULT)
                Throw(ZDB_E_FOREIGN_KEY, "action " + std::to_string(action));
        RuleDef rule = ForeignKeyRule(s, p, f, rb, rf);
        if (FieldDef* own = p.field(rule.field)) p.marked.erase(own->number); // the later word wins
        rule.onUpdate = updateAction;
        rule.onDelete = deleteAction;
        // A field has at most one rule here: a rule of the same field is replaced whole, actions
        // included.
        for (auto& r : p.rules) {
            if (EqualNoCase(r.field, rule.field)) {
                r = rule;
                return ZDB_DONE;
            }
        }
        p.rules.push_back(rule);
        return ZDB_DONE;
    });
}

// Returns one calloc block: the header, n rule structs, then each text NUL-terminated, with the
// rule pointers pointing into the block. textBytes adds 3 per rule for the terminators; "A", "B"
// and "ID" need 7 bytes.
extern "C" ZDB_API int32_t ZdbGetIntegrityRules(ZdbIntegrityRules** rules) {
    return WithSession([&](Session& s) -> int32_t {
        if (!rules) Throw(ZDB_E_NULL, "rules");
        *rules = nullptr;
        if (!s.checkedBaseId) Throw(ZDB_E_NO_ACCESS_BASE, "check a database with ZdbCheckBase first");
        auto meta = s.baseById(s.checkedBaseId);
        size_t n = meta->rules.size();
        size_t textBytes = 0;
        for (const auto& r : meta->rules)
            textBytes += r.field.size() + r.refBase.size() + r.refField.size() + 3;
        size_t size = sizeof(ZdbIntegrityRules) + n * sizeof(ZdbIntegrityRule) + textBytes;
        auto* block = static_cast<char*>(std::calloc(1, size));
        if (!block) Throw(ZDB_E_NOMEM);
        auto* head = reinterpret_cast<ZdbIntegrityRules*>(block);
        head->count = static_cast<int32_t>(n);
        char* text = block + sizeof(ZdbIntegrityRules) + n * sizeof(ZdbIntegrityRule);
        auto put = [&](const std::string& v) {
            char* p = text;
            std::memcpy(text, v.c_str(), v.size() + 1);
            text += v.size() + 1;
            return p;
        };
        for (size_t i = 0; i < n; ++i) {
            auto* rule = reinterpret_cast<ZdbIntegrityRule*>(block + sizeof(ZdbIntegrityRules) +
                                                             i * sizeof(ZdbIntegrityRule));
            const RuleDef& r = meta->rules[i];
            rule->kind = r.kind;
            rule->deleteAction = r.onDelete;
            rule->updateAction = r.onUpdate;
            rule->field = put(r.field);
            rule->refBase = put(r.refBase);
            rule->refField = put(r.refField);
        }
        // Recorded in the session so that ZdbFreeIntegrityRules accepts only blocks made here.
        s.blocks.emplace(block, BlockKind::IntegrityRules);
        *rules = head;
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbFreeIntegrityRules(ZdbIntegrityRules* rules) {
    return WithSession([&](Session& s) -> int32_t {
        if (!rules) Throw(ZDB_E_NULL, "rules");
        // Only a rule list: a block of rows stays the search's until ZdbDeallocate releases it.
        auto it = s.blocks.find(rules);
        if (it == s.blocks.end() || it->second != BlockKind::IntegrityRules)
            Throw(ZDB_E_HANDLE, "not a rule block of this session");
        s.blocks.erase(it);
        std::free(rules);
        return ZDB_DONE;
    });
}

// Loads the rights of the named user on the base set by ZdbCheckBase in ZDB_CHECK_ACCESS mode. The
// owner may read anyone's rights; other users may read only their own.
extern "C" ZDB_API int32_t ZdbGetDbAccess(const char* user, ZdbAccess* access) {
    return WithSession([&](Session& s) -> int32_t {
        std::string name = CName(user, "user");
        if (!access) Throw(ZDB_E_NULL, "access record");
        // Cleared first, so a failure below leaves ZdbPutDbAccess refusing until a read succeeds.
        s.accessLoaded = false;
        if (!s.accessBaseId) Throw(ZDB_E_NO_ACCESS_BASE);
        if (name.size() > ZDB_MAX_USER_NAME) Throw(ZDB_E_NAME_LONG, "user name");
        auto meta = s.baseById(s.accessBaseId);
        int64_t uid = 0;
        std::string userName;
        {
            auto q = s.db->query("SELECT id, name FROM users WHERE name = ?1");
            q->bindText(1, name);
            if (!q->step()) Throw(ZDB_E_NO_USER, name);
            uid = q->int64(0);
            userName = std::string(q->text(1));
        }
        if (!IsOwner(s, *meta) && uid != s.userId)
            Throw(ZDB_E_ACCESS, "rights of " + userName + " on " + meta->name);
        std::memset(access, 0, sizeof *access);
        {
            auto q = s.db->query("SELECT rights FROM access WHERE base_id = ?1 AND user_id = ?2");
            q->bind(1, meta->id).bind(2, uid);
            if (q->step()) {
                auto bytes = q->blob(0);
                // The record begins with the raw blob: table byte, mask byte and 1000 field bytes,
                // at most 1002 bytes. A user with no row gets zeros.
                std::memcpy(access, bytes.data(), std::min<size_t>(bytes.size(), 1002));
            }
        }
        Copy(access->user, sizeof access->user, userName);
        Copy(access->base, sizeof access->base, meta->name);
        s.accessUserId = uid;
        s.accessLoaded = true;
        return ZDB_DONE;
    });
}

// Writes the first 1002 bytes of the record as the rights of the user remembered by
// ZdbGetDbAccess, so the base and the user come from that call, not from the record's text.
extern "C" ZDB_API int32_t ZdbPutDbAccess(const ZdbAccess* access) {
    return WithSession([&](Session& s) -> int32_t {
        if (!access) Throw(ZDB_E_NULL, "access record");
        if (!s.accessLoaded || !s.accessBaseId)
            Throw(ZDB_E_NO_ACCESS_BASE, "read the rights with ZdbGetDbAccess first");
        auto meta = s.baseById(s.accessBaseId);
        if (!IsOwner(s, *meta)) Throw(ZDB_E_ACCESS, "only the owner may change rights on " + meta->name);
        Tx tx(*s.db, true);
        auto q = s.db->query("INSERT OR REPLACE INTO access(base_id, user_id, rights) VALUES(?1, ?2, ?3)");
        q->bind(1, meta->id).bind(2, s.accessUserId).bindBlob(3, access, 1002);
        q->run();
        // The user's open controls read their rights again at their next use (also in other processes), and
        // a statement that read these rights before reads them again before it changes them.
        BumpDefinitionGeneration(*s.db);
        // Counted as a change without a record log entry, so statements that read the base re-read
        // its rights instead of re-checking records.
        CountDefinitionChange(*s.db, meta->id);
        tx.commit();
        return ZDB_DONE;
    });
}

extern "C" ZDB_API int32_t ZdbGetFieldName(int32_t number, ZdbFieldSpec* spec) {
    return WithSession([&](Session& s) -> int32_t {
        if (!spec) Throw(ZDB_E_NULL, "field definition record");
        if (!s.pending) Throw(ZDB_E_NO_DEFINITION);
        for (const auto& f : s.pending->fields) {
            if (f.number == number) {
                FillSpec(f, *spec);
                return ZDB_DONE;
            }
        }
        Throw(ZDB_E_NO_FIELD, "number " + std::to_string(number) + " of " + s.pending->name);
    });
}

// Removes a field from the pending definition. A nonzero fieldNumber must match the named field.
// The key field, and a field referred to by another base or by another field's rule, cannot be
// removed.
extern "C" ZDB_API int32_t ZdbDeleteFieldSpec(const ZdbFieldSpec* spec) {
    return WithSession([&](Session& s) -> int32_t {
        if (!spec) Throw(ZDB_E_NULL, "field definition record");
        if (!s.pending) Throw(ZDB_E_NO_DEFINITION);
        PendingDef& p = *s.pending;
        std::string name(spec->name, strnlen(spec->name, sizeof spec->name));
        if (name.size() == sizeof spec->name) Throw(ZDB_E_NAME_LONG, "field name");
        CheckName(name, ZDB_MAX_FIELD_NAME, "field");
        auto it = std::find_if(p.fields.begin(), p.fields.end(),
                               [&](const FieldDef& f) { return EqualNoCase(f.name, name); });
        if (it == p.fields.end() || (spec->fieldNumber != 0 && spec->fieldNumber != it->number))
            Throw(ZDB_E_NO_FIELD,
                  name + (spec->fieldNumber ? " number " + std::to_string(spec->fieldNumber) : ""));
        if (it->spec.primaryKey) Throw(ZDB_E_DEFINITION, "the key field " + it->name + " cannot be removed");
        if (p.exists) {
            auto meta = LoadBase(*s.db, {}, p.baseId);
            if (meta && EqualNoCase(meta->keyField, it->name))
                Throw(ZDB_E_DEFINITION, "the key field " + it->name + " cannot be removed");
            std::string referrer = meta ? FieldReferrer(s, meta->id, meta->name, it->name) : std::string();
            if (!referrer.empty())
                Throw(ZDB_E_BASE_REFERENCED, p.name + "." + it->name + " is referred to by " + referrer);
            // Only a field already stored is queued for DropFields; a field added in this edit
            // simply disappears.
            if (meta && meta->field(it->number)) p.removed.push_back(it->number);
        }
        // The field's own foreign key goes with it; a foreign key of this base to the field refuses.
        for (const auto& r : p.rules)
            if (EqualNoCase(r.refBase, p.name) && EqualNoCase(r.refField, it->name) &&
                !EqualNoCase(r.field, it->name))
                Throw(ZDB_E_BASE_REFERENCED,
                      p.name + "." + it->name + " is referred to by " + p.name + "." + r.field);
        std::string removed = it->name;
        // The removed field's own rules go with it.
        p.rules.erase(std::remove_if(p.rules.begin(), p.rules.end(),
                                     [&](const RuleDef& r) { return EqualNoCase(r.field, removed); }),
                      p.rules.end());
        p.fields.erase(it);
        return ZDB_DONE;
    });
}

// Opens a new definition under target with the source's fields, rules and texts. Nothing is stored
// until ZdbPutBaseDef. Rules referring to the source itself are turned to refer to target, and the
// record names the session's user as owner.
extern "C" ZDB_API int32_t ZdbCopyBaseDef(const char* from, const char* to, ZdbBaseDef* def) {
    return WithSession([&](Session& s) -> int32_t {
        s.pending.reset();
        std::string source = CName(from, "database"), target = CName(to, "database");
        if (!def) Throw(ZDB_E_NULL, "definition record");
        CheckName(target, ZDB_MAX_BASE_NAME, "database");
        auto meta = s.base(source);
        if (!IsOwner(s, *meta) && !s.rightsOn(*meta).canTable(1)) Throw(ZDB_E_ACCESS, meta->name);
        if (LoadBase(*s.db, target, 0)) Throw(ZDB_E_BASE_EXISTS, target);
        auto p = std::make_unique<PendingDef>();
        p->name = target;
        p->fields = meta->fields;
        p->rules = meta->rules;
        for (auto& r : p->rules)
            if (EqualNoCase(r.refBase, meta->name)) r.refBase = target;
        *def = meta->def;
        Copy(def->name, sizeof def->name, target);
        Copy(def->owner, sizeof def->owner, s.user);
        std::memset(def->keyField, 0, sizeof def->keyField);
        std::memcpy(def->keyField, meta->keyField.data(),
                    std::min<size_t>(meta->keyField.size(), sizeof def->keyField));
        def->recordCount = 0;
        def->fieldCount = meta->maxField();
        s.pending = std::move(p);
        return ZDB_DONE_NEW;
    });
}
