// Foreign keys as the kernel keeps them. A rule of base A says that the values of A.F must be values of
// B.G. Stores check the rule from A's side (every value stored in A.F is held by some record of B.G);
// changes and deletions of B's records apply it from B's side, for a value no record of B holds any more:
// RESTRICT and NO ACTION refuse, CASCADE deletes the referring records or changes their values, SET NULL
// empties the referring items and SET DEFAULT puts the referring field's default in their place. Every
// action runs inside the transaction of the store or deletion that caused it, so a refusal anywhere leaves
// nothing changed. Values compare as searches compare them (folded text, numbers by value).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zk_kernel.h"

namespace zk {

// A foreign key, of another base or of the base itself, that refers to a field of a base.
struct IncomingRule {
    std::shared_ptr<const BaseMeta> from; // the referring base
    const FieldDef* field = nullptr;      // its referring field (owned by from)
    const FieldDef* target = nullptr;     // the field referred to (owned by the referred base)
    int32_t onDelete = ZDB_ACTION_RESTRICT;
    int32_t onUpdate = ZDB_ACTION_RESTRICT;
};

// What one stored record holds in the fields of its base that foreign keys refer to.
struct ReferredItems {
    std::vector<IncomingRule> rules;
    std::vector<std::vector<std::string>> values; // per rule: the stored items of its target field
};

// The referred items of stored record rid of b, before it changes. changed: the field numbers about to be
// written (nullptr: all, as for a deletion); rules on other fields are left out.
ReferredItems ReferredBy(Session& s, const BaseMeta& b, int64_t rid, const std::set<int32_t>* changed);

// After the items of r are written: each value of a field with a foreign key (of a new record, or of the
// fields written) is held by a record of the referred base; throws ZDB_E_NO_REFERENCED.
void CheckForeignKeys(Session& s, const BaseMeta& b, const Record& r, bool isNew);

// After stored record rid of b has been rewritten: applies the update actions for each value of before
// that neither the record nor any other record of b holds any more.
void ApplyUpdateRules(Session& s, const BaseMeta& b, int64_t rid, const ReferredItems& before);

// Deletes stored record rid of b and applies the delete actions of the foreign keys referring to it.
void DeleteRecordKeepingReferences(Session& s, const BaseMeta& b, int64_t rid);

// Removes stored record rid of b with its items and words, nothing else (zk_records.cpp); throws
// ZDB_E_NO_RECORD when it is not stored.
void RemoveStoredRecord(Session& s, const BaseMeta& b, int64_t rid);

// "BASE.FIELD" of the first foreign key of another base that refers to b; empty when there is none.
std::string ReferringKey(Session& s, const BaseMeta& b);

} // namespace zk
