// Foreign keys kept on every store and deletion of a record (see zk_integrity.h).
//
// Query results are always read to the end before anything else runs: the connection reuses one prepared
// statement per text, and an action may store or delete further records through the same texts.
#include "zk_integrity.h"

#include <cmath>
#include <deque>
#include <optional>

namespace zk {
namespace {

// Actions that run further actions (a changed key that changes keys of other bases, and so on) stop at
// this depth; deletions run from a queue and need no depth.
constexpr int kMaxActionDepth = 64;

thread_local int tActionDepth = 0;

class ActionDepth {
public:
    ActionDepth() {
        if (tActionDepth >= kMaxActionDepth)
            Throw(ZDB_E_LIMIT, "foreign key actions nested deeper than " + std::to_string(kMaxActionDepth));
        ++tActionDepth;
    }
    ~ActionDepth() { --tActionDepth; }
    ActionDepth(const ActionDepth&) = delete;
    ActionDepth& operator=(const ActionDepth&) = delete;
};

// A value's identity for comparison, as a term of a search compares it.
std::string MatchKey(int32_t type, std::string_view stored, int32_t charset) {
    StoredValue v = KeysOf(type, stored, charset);
    if (v.hasSkey) return "s" + v.skey;
    if (v.hasNkey) {
        if (v.nkeyIsInt) return "i" + std::to_string(v.nkeyInt);
        double whole = 0;
        if (std::modf(v.nkeyReal, &whole) == 0 && std::fabs(whole) < 9e18)
            return "i" + std::to_string(static_cast<int64_t>(whole));
        return "r" + std::to_string(v.nkeyReal);
    }
    return "v" + v.value;
}

// A stored value of one field type in the stored form of another; none when it has no such form.
std::optional<std::string> Convert(Session& s, int32_t from, int32_t to, const std::string& stored,
                                   const std::string& fieldName) {
    if (from == to) return stored;
    std::string shown = OutputValue(from, stored, s.dateForm);
    if (to == ZDB_TYPE_TEXT) return shown;
    try {
        return CanonicalValue(to, shown, s.dateForm, s.charset, s.currentYear(), fieldName).value;
    } catch (KernelError&) {
        return std::nullopt;
    }
}

// Whether a record of base (other than excludeRid) holds value in field f.
bool Held(Session& s, int64_t baseId, const FieldDef& f, const std::string& value, int64_t excludeRid) {
    StoredValue v = KeysOf(f.type, value, s.charset);
    if (v.hasSkey) {
        auto q =
            s.db->query("SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND skey = ?3 AND rid <> ?4 "
                        "LIMIT 1");
        q->bind(1, baseId).bind(2, f.number).bindText(3, v.skey).bind(4, excludeRid);
        return q->step();
    }
    if (v.hasNkey) {
        auto q =
            s.db->query("SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey = ?3 AND rid <> ?4 "
                        "LIMIT 1");
        q->bind(1, baseId).bind(2, f.number);
        if (v.nkeyIsInt)
            q->bind(3, v.nkeyInt);
        else
            q->bind(3, v.nkeyReal);
        q->bind(4, excludeRid);
        return q->step();
    }
    auto q = s.db->query("SELECT 1 FROM items WHERE base_id = ?1 AND fno = ?2 AND value = ?3 AND rid <> ?4 "
                         "LIMIT 1");
    q->bind(1, baseId).bind(2, f.number).bindBlob(3, value.data(), value.size()).bind(4, excludeRid);
    return q->step();
}

// The records of the referring base whose referring field holds value (a value of the target field).
std::vector<int64_t> Referring(Session& s, const IncomingRule& rule, const std::string& value) {
    std::vector<int64_t> rids;
    auto own = Convert(s, rule.target->type, rule.field->type, value, rule.field->name);
    if (!own) return rids;
    StoredValue v = KeysOf(rule.field->type, *own, s.charset);
    const int64_t baseId = rule.from->id;
    if (v.hasSkey) {
        auto q = s.db->query("SELECT DISTINCT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND skey = ?3");
        q->bind(1, baseId).bind(2, rule.field->number).bindText(3, v.skey);
        while (q->step())
            rids.push_back(q->int64(0));
    } else if (v.hasNkey) {
        auto q = s.db->query("SELECT DISTINCT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND nkey = ?3");
        q->bind(1, baseId).bind(2, rule.field->number);
        if (v.nkeyIsInt)
            q->bind(3, v.nkeyInt);
        else
            q->bind(3, v.nkeyReal);
        while (q->step())
            rids.push_back(q->int64(0));
    } else {
        auto q = s.db->query("SELECT DISTINCT rid FROM items WHERE base_id = ?1 AND fno = ?2 AND value = ?3");
        q->bind(1, baseId).bind(2, rule.field->number).bindBlob(3, own->data(), own->size());
        while (q->step())
            rids.push_back(q->int64(0));
    }
    return rids;
}

// The stored items of field fno of record rid, over all its parts, in order.
std::vector<std::string> StoredValues(Session& s, int64_t baseId, int64_t rid, int32_t fno) {
    std::vector<std::string> values;
    auto q = s.db->query(
        "SELECT value FROM items WHERE base_id = ?1 AND rid = ?2 AND fno = ?3 ORDER BY part, pos");
    q->bind(1, baseId).bind(2, rid).bind(3, fno);
    while (q->step())
        values.emplace_back(q->blob(0));
    return values;
}

bool Stored(Session& s, int64_t baseId, int64_t rid) {
    auto q = s.db->query("SELECT 1 FROM records WHERE base_id = ?1 AND rid = ?2");
    q->bind(1, baseId).bind(2, rid);
    return q->step();
}

std::string Quoted(Session& s, int32_t type, const std::string& stored) {
    return "\"" + OutputValue(type, stored, s.dateForm) + "\"";
}

[[noreturn]] void Refuse(Session& s, const BaseMeta& b, const IncomingRule& rule, const std::string& value) {
    Throw(ZDB_E_REFERENCED, b.name + "." + rule.target->name + " " + Quoted(s, rule.target->type, value) +
                                " is referred to by " + rule.from->name + "." + rule.field->name);
}

// Replaces (with: a value of the referring field) or removes the items of the referring field of record
// rid that equal value (a value of the target field), and stores the record with all its own checks.
void RewriteReferring(Session& s, const IncomingRule& rule, int64_t rid, const std::string& value,
                      const std::optional<std::string>& with) {
    ActionDepth depth;
    auto own = Convert(s, rule.target->type, rule.field->type, value, rule.field->name);
    if (!own || !Stored(s, rule.from->id, rid)) return;
    const std::string key = MatchKey(rule.field->type, *own, s.charset);
    RecordControl c;
    c.base = rule.from;
    c.baseGen = DefinitionGeneration(*s.db);
    c.mode = ZDB_MODE_WRITE;
    c.rights.all = true; // the rule acts, not the user: the referring base may be one the user cannot write
    LoadRecord(s, c, rid);
    std::vector<FieldKey> emptied;
    for (auto& [fieldKey, items] : c.record.items) {
        if (fieldKey.second != rule.field->number) continue;
        std::vector<std::string> kept;
        bool changed = false;
        for (auto& item : items) {
            if (MatchKey(rule.field->type, item, s.charset) != key) {
                kept.push_back(std::move(item));
                continue;
            }
            changed = true;
            if (with) kept.push_back(*with);
        }
        items = std::move(kept);
        if (!changed) continue;
        c.record.dirty.insert(fieldKey);
        if (items.empty()) emptied.push_back(fieldKey);
    }
    for (const auto& fieldKey : emptied)
        c.record.items.erase(fieldKey);
    if (!c.record.dirty.empty()) StoreRecord(s, c, 0);
}

// Applies one rule's action (CASCADE handled by the caller) to the records referring to value.
void Act(Session& s, const BaseMeta& b, const IncomingRule& rule, int32_t action, const std::string& value,
         const std::vector<int64_t>& rids, const std::optional<std::string>& cascaded) {
    std::optional<std::string> with;
    switch (action) {
    case ZDB_ACTION_CASCADE:
        with = cascaded;
        break;
    case ZDB_ACTION_SET_NULL:
        break;
    case ZDB_ACTION_SET_DEFAULT:
        if (rule.field->hasDefault) with = rule.field->defaultValue;
        break;
    default:
        Refuse(s, b, rule, value);
    }
    for (int64_t rid : rids)
        RewriteReferring(s, rule, rid, value, with);
}

} // namespace

ReferredItems ReferredBy(Session& s, const BaseMeta& b, int64_t rid, const std::set<int32_t>* changed) {
    struct Row {
        std::string base, field, refField;
        int32_t onDelete, onUpdate;
    };
    std::vector<Row> rows;
    {
        auto q =
            s.db->query("SELECT b.name, r.field, r.ref_field, r.on_delete, r.on_update FROM rules r "
                        "JOIN bases b ON b.id = r.base_id "
                        "WHERE r.kind = ?2 AND r.ref_base = ?1 COLLATE NOCASE ORDER BY r.base_id, r.seq");
        q->bindText(1, b.name).bind(2, ZDB_RULE_FOREIGN_KEY);
        while (q->step())
            rows.push_back(Row{std::string(q->text(0)), std::string(q->text(1)), std::string(q->text(2)),
                               static_cast<int32_t>(q->int64(3)), static_cast<int32_t>(q->int64(4))});
    }
    ReferredItems out;
    for (const Row& row : rows) {
        const FieldDef* target = b.field(row.refField);
        if (!target || (changed && !changed->count(target->number))) continue;
        IncomingRule rule;
        rule.from = s.base(row.base);
        rule.field = rule.from->field(row.field);
        if (!rule.field) continue;
        rule.target = target;
        rule.onDelete = row.onDelete;
        rule.onUpdate = row.onUpdate;
        out.values.push_back(StoredValues(s, b.id, rid, target->number));
        out.rules.push_back(std::move(rule));
    }
    return out;
}

void CheckForeignKeys(Session& s, const BaseMeta& b, const Record& r, bool isNew) {
    for (const RuleDef& rule : b.rules) {
        if (rule.kind != ZDB_RULE_FOREIGN_KEY) continue;
        const FieldDef* f = b.field(rule.field);
        if (!f) continue;
        bool written = isNew;
        for (const auto& key : r.dirty)
            if (key.second == f->number) written = true;
        if (!written) continue;
        std::vector<const std::string*> values;
        for (const auto& [key, items] : r.items)
            if (key.second == f->number)
                for (const auto& item : items)
                    values.push_back(&item);
        if (values.empty()) continue; // an empty field refers to nothing
        std::shared_ptr<const BaseMeta> referred;
        try {
            referred = s.base(rule.refBase);
        } catch (KernelError&) {
        }
        const FieldDef* target = referred ? referred->field(rule.refField) : nullptr;
        for (const std::string* value : values) {
            auto as = target ? Convert(s, f->type, target->type, *value, target->name) : std::nullopt;
            if (!as || !Held(s, referred->id, *target, *as, 0))
                Throw(ZDB_E_NO_REFERENCED, b.name + "." + f->name + " " + Quoted(s, f->type, *value) +
                                               " is not a value of " + rule.refBase + "." + rule.refField);
        }
    }
}

void ApplyUpdateRules(Session& s, const BaseMeta& b, int64_t rid, const ReferredItems& before) {
    for (size_t i = 0; i < before.rules.size(); ++i) {
        const IncomingRule& rule = before.rules[i];
        const std::vector<std::string>& old = before.values[i];
        if (old.empty()) continue;
        const int32_t type = rule.target->type;
        const std::vector<std::string> now = StoredValues(s, b.id, rid, rule.target->number);
        std::set<std::string> nowKeys, oldKeys, done;
        for (const auto& v : now)
            nowKeys.insert(MatchKey(type, v, s.charset));
        for (const auto& v : old)
            oldKeys.insert(MatchKey(type, v, s.charset));
        for (size_t j = 0; j < old.size(); ++j) {
            const std::string key = MatchKey(type, old[j], s.charset);
            if (nowKeys.count(key) || !done.insert(key).second) continue;
            if (Held(s, b.id, *rule.target, old[j], 0)) continue; // another record still holds it
            const std::vector<int64_t> rids = Referring(s, rule, old[j]);
            if (rids.empty()) continue;
            // A changed value is followed by the value now at its place; a removed one leaves none.
            std::optional<std::string> cascaded;
            if (rule.onUpdate == ZDB_ACTION_CASCADE && j < now.size() &&
                !oldKeys.count(MatchKey(type, now[j], s.charset))) {
                cascaded = Convert(s, type, rule.field->type, now[j], rule.field->name);
                if (!cascaded)
                    Throw(ZDB_E_NO_REFERENCED, rule.from->name + "." + rule.field->name + " cannot hold " +
                                                   Quoted(s, type, now[j]));
            }
            Act(s, b, rule, rule.onUpdate, old[j], rids, cascaded);
        }
    }
}

void DeleteRecordKeepingReferences(Session& s, const BaseMeta& b, int64_t rid) {
    struct Pending {
        std::shared_ptr<const BaseMeta> base;
        int64_t rid;
    };
    std::deque<Pending> work;
    auto remove = [&](const BaseMeta& base, int64_t r) {
        ReferredItems before = ReferredBy(s, base, r, nullptr);
        RemoveStoredRecord(s, base, r);
        for (size_t i = 0; i < before.rules.size(); ++i) {
            const IncomingRule& rule = before.rules[i];
            std::set<std::string> done;
            for (const std::string& value : before.values[i]) {
                if (!done.insert(MatchKey(rule.target->type, value, s.charset)).second) continue;
                if (Held(s, base.id, *rule.target, value, 0)) continue;
                std::vector<int64_t> rids = Referring(s, rule, value);
                if (rids.empty()) continue;
                if (rule.onDelete == ZDB_ACTION_CASCADE) {
                    for (int64_t other : rids)
                        work.push_back(Pending{rule.from, other});
                } else {
                    Act(s, base, rule, rule.onDelete, value, rids, std::nullopt);
                }
            }
        }
    };
    remove(b, rid);
    while (!work.empty()) {
        Pending next = std::move(work.front());
        work.pop_front();
        // A record may be reached twice, or have been deleted by an action meanwhile.
        if (Stored(s, next.base->id, next.rid)) remove(*next.base, next.rid);
    }
}

std::string ReferringKey(Session& s, const BaseMeta& b) {
    auto q = s.db->query("SELECT b.name, r.field FROM rules r JOIN bases b ON b.id = r.base_id "
                         "WHERE r.kind = ?3 AND r.ref_base = ?1 COLLATE NOCASE AND r.base_id <> ?2 "
                         "ORDER BY r.base_id, r.seq LIMIT 1");
    q->bindText(1, b.name).bind(2, b.id).bind(3, ZDB_RULE_FOREIGN_KEY);
    if (!q->step()) return std::string();
    return std::string(q->text(0)) + "." + std::string(q->text(1));
}

} // namespace zk
