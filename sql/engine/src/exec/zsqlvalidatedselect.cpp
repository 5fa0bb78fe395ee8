// The validated statements a session keeps for the texts of their shape (see zsqlvalidatedselect.h).
//
// Which SELECTs are kept: a top-level SELECT of one table or a join of several (none of the catalog), no
// UNION, no subselect in its select list or WHERE, no CURRENT_DATE, CURRENT_TIME or CURRENT_TIMESTAMP,
// whose WHERE is built of AND, OR and NOT over comparisons, BETWEEN, LIKE and IS NULL tests of its columns
// and literals, whose joins compare columns alone (no literal in a join's filter), and whose text holds no
// literal outside that WHERE. Validation never reads the value of such a literal (only its kind, which the
// shape fixes; of a LIKE the column's type), and execution reads the values from the tree each time, so
// the statement with new values put in is the statement a new parse and validation of the new text would
// give.
//
// Which changes are kept: INSERT ... VALUES, UPDATE ... SET and DELETE of one table (not of the catalog),
// without CURRENT_DATE, CURRENT_TIME or CURRENT_TIMESTAMP, whose values (VALUES, the SET list) are each an
// integer, a decimal, a string, an exact text or NULL, and whose WHERE is of the form a kept SELECT's is;
// no other literal in the text. Of their validation the INSERT's checks of its values (type against the
// column, a date or time given as text) read the values: they run again with the new values, exactly as
// a new validation runs them (ZSQLDmlValidation::ValidateInsertValues), before the INSERT runs. UPDATE
// and DELETE validation read no value: the checks of what is stored (range, date, length) are execution's,
// which runs anew each time.
//
// How the values find their places: for a SELECT, the literals of the validated WHERE, walked left to
// right, must be the text's literals in their order, one for one: the same class, flags and value each,
// and no two of the same value, so that each node is known to come from its token. For a change, the
// literals of the parsed statement before validation (the values in their order, then the WHERE's) must be
// the text's literals one for one, and validation must have left the same nodes in their places (an
// INSERT's value may be replaced by validation: its place is its position among the values). Otherwise
// nothing is kept. A value is put in as the parser puts it: the node's text and null flag from the node
// the scanner's token makes, the sign written before it applied again.
//
// What is kept lives with the session's thread, for its session alone, and at most kMostShapes shapes. A
// kept statement the kept result of a call (zsqlkeptresult.h) still holds is not used: its values are not
// changed under it.
#include "zsqlvalidatedselect.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "zarnhandles.h"
#include "zsqlassignment.h"
#include "zsqlentry.h"
#include "zsqlfilter.h"
#include "zsqlkeptresult.h"
#include "zsqlnodes.h"
#include "zsqlreply.h"
#include "zsqlstatementparser.h"

namespace {

constexpr size_t kMostShapes = 16;
// The log level of debug lines.
constexpr int kDebugLevel = 5;

std::atomic<int64_t> gReused{0};

struct KeptValidation {
    unsigned options = 0;
    uint64_t session = 0;
    uint64_t stamp = 0;
    std::string table;
    std::vector<std::string> moreTables; // a join's other tables
    std::shared_ptr<ZSQLStatement> statement;
    std::vector<ZSQLScalar*> literals; // a SELECT's, in the statement, in the order of the text
    std::vector<ZSQLValueSlot> slots;  // a change's, in the order of the text
    ZSQLKeptHead head;                 // a SELECT's result head (ZSQLKeptHeadOf)
    ZSQLKeptOrder order;               // a SELECT's search order around its WHERE (ZSQLKeptOrderOf)
    // Whether every select item of the kept SELECT is a column (-1: not looked at yet); its items are the
    // statement's own and never change while it is kept.
    int itemsAreColumns = -1;
};

struct KeptValidations {
    uint64_t session = 0; // whose shapes they are
    std::unordered_map<std::string, KeptValidation> shapes;
    std::string lookup; // the key a statement's shape is looked up by, written afresh for each statement

    // Forgets the shapes of another session than the one stamped into scan.
    void Stamped(const ZSQLLiteralScan& scan) {
        if (!scan.stamped) {
            shapes.clear();
        } else if (scan.session != session) {
            shapes.clear();
            session = scan.session;
        }
    }

    // The place of a shape validated now: a new one forgets every other once there are kMostShapes.
    KeptValidation& Keep(const std::string& key, unsigned options, const ZSQLLiteralScan& scan) {
        if (shapes.size() >= kMostShapes && shapes.find(key) == shapes.end()) shapes.clear();
        KeptValidation& kept = shapes[key];
        kept.options = options;
        kept.session = scan.session;
        kept.stamp = scan.stamp;
        return kept;
    }
};

thread_local KeptValidations tKept;

// A scalar of a kept WHERE: a column, or a literal (collected).
bool CollectScalar(ZSQLScalar* scalar, std::vector<ZSQLScalar*>& literals) {
    if (scalar == nullptr) return false;
    if (dynamic_cast<ZSQLColumnRef*>(scalar) != nullptr) return true;
    if (!scalar->IsLiteral() || dynamic_cast<ZSQLLiteralSelect*>(scalar) != nullptr) return false;
    literals.push_back(scalar);
    return true;
}

// The literals of condition left to right; false when it holds a form that is not kept.
bool CollectLiterals(ZSQLCondition* condition, std::vector<ZSQLScalar*>& literals) {
    if (condition == nullptr) return true;
    if (auto* composite = dynamic_cast<ZSQLCompositeCondition*>(condition))
        return CollectLiterals(composite->GetLeft(), literals) &&
               CollectLiterals(composite->GetRight(), literals);
    if (auto* like = dynamic_cast<ZSQLLikePredicate*>(condition)) {
        // Validation reads the column's type alone; the pattern is read when the condition is translated.
        return dynamic_cast<ZSQLColumnRef*>(like->GetLeft()) != nullptr &&
               CollectScalar(like->GetPattern(), literals) && !literals.empty() &&
               literals.back() == like->GetPattern();
    }
    if (typeid(*condition) == typeid(ZSQLComparison)) {
        auto* comparison = static_cast<ZSQLComparison*>(condition);
        return CollectScalar(comparison->GetLeft(), literals) &&
               CollectScalar(comparison->GetRight(), literals);
    }
    if (typeid(*condition) == typeid(ZSQLBetweenTest)) {
        auto* between = static_cast<ZSQLBetweenTest*>(condition);
        return CollectScalar(between->GetOperand(), literals) && CollectScalar(between->GetLow(), literals) &&
               CollectScalar(between->GetHigh(), literals);
    }
    if (typeid(*condition) == typeid(ZSQLNullTest))
        return static_cast<ZSQLNullTest*>(condition)->GetOperand() != nullptr;
    return false;
}

bool IsExactChar(const ZSQLScalar* s) {
    const auto* c = dynamic_cast<const ZSQLChar*>(s);
    return c != nullptr && c->IsExact();
}

bool IsQuotedName(const ZSQLScalar* s) {
    const auto* c = dynamic_cast<const ZSQLChar*>(s);
    return c != nullptr && c->IsQuotedName();
}

// Puts the value of fresh (as the scanner's token made it) into literal, with literal's sign.
void PutValue(ZSQLScalar* literal, const ZSQLScalar* fresh) {
    const int sign = literal->GetKind();
    literal->SetKind(0);
    literal->SetText(fresh->GetTextPtr());
    literal->SetNull(fresh->IsNull());
    literal->SetKind(sign);
}

// Whether node holds the value of fresh, as the parser would have made it with node's sign.
bool HoldsValue(const ZSQLScalar* node, const ZSQLScalar* fresh) {
    if (typeid(*node) != typeid(*fresh) || IsExactChar(node) != IsExactChar(fresh) || IsQuotedName(node) ||
        node->IsNull() != fresh->IsNull())
        return false;
    ZSQLScalar* signedFresh = cloneScalar(fresh);
    if (signedFresh == nullptr) return false;
    signedFresh->SetKind(node->GetKind());
    const bool same = std::strcmp(signedFresh->GetTextPtr(), node->GetTextPtr()) == 0;
    delete signedFresh;
    return same;
}

std::string KeyOf(const ZSQLLiteralScan& scan, unsigned options) {
    return std::to_string(options) + '\x02' + scan.shape;
}

// KeyOf written into key, whose block serves the next statement's key too (a long statement's block is
// given back at the next one).
const std::string& KeyInto(std::string& key, const ZSQLLiteralScan& scan, unsigned options) {
    constexpr size_t kKeptKeyRoom = 4096;
    if (key.capacity() > kKeptKeyRoom) std::string().swap(key);
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, options).ptr;
    key.assign(digits, static_cast<size_t>(end - digits));
    key += '\x02';
    key += scan.shape;
    return key;
}

// Whether value (a value of VALUES or of a SET item) is of a form a kept change may hold: a literal of
// the scanner's tokens (collected into slots, at position index) or NULL.
bool CollectValue(ZSQLScalar* value, int index, std::vector<ZSQLValueSlot>& slots) {
    if (value == nullptr) return false;
    const std::type_info& type = typeid(*value);
    if (type != typeid(ZSQLInt) && type != typeid(ZSQLFloat) && type != typeid(ZSQLChar)) return false;
    if (IsQuotedName(value)) return false;
    // The word NULL; the scanner never makes a NULL of a token.
    if (type == typeid(ZSQLChar) && value->IsNull()) return true;
    slots.push_back({value, index, value->GetKind()});
    return true;
}

// The table a change works on, when it is one that may be kept.
ZSQLTableRef* ChangedTable(ZSQLStatement* statement) {
    ZSQLTableRef* table = nullptr;
    if (auto* insert = dynamic_cast<ZSQLStmtInsert*>(statement))
        table = insert->GetTable();
    else if (auto* update = dynamic_cast<ZSQLStmtUpdate*>(statement))
        table = update->GetTable();
    else if (auto* del = dynamic_cast<ZSQLStmtDelete*>(statement))
        table = del->GetTable();
    if (table == nullptr || strcasecmp(table->GetQualifierPtr(), "ZDBS") == 0 ||
        table->GetNamePtr()[0] == '\0')
        return nullptr;
    return table;
}

// The literals of a change as they stand in it now, in the order of its text; false when it holds a form
// that is not kept.
bool CollectChange(ZSQLStatement* statement, std::vector<ZSQLValueSlot>& slots) {
    slots.clear();
    if (ChangedTable(statement) == nullptr) return false;
    if (auto* insert = dynamic_cast<ZSQLStmtInsert*>(statement)) {
        if (insert->GetSubselect() != nullptr || insert->GetValueCount() == 0) return false;
        for (int i = 0; i < insert->GetValueCount(); ++i)
            if (!CollectValue(insert->GetValue(i), i, slots)) return false;
        return true;
    }
    ZSQLCondition* where = nullptr;
    if (auto* update = dynamic_cast<ZSQLStmtUpdate*>(statement)) {
        if (update->GetAssignmentCount() == 0) return false;
        for (int i = 0; i < update->GetAssignmentCount(); ++i) {
            ZSQLAssignment* assignment = update->GetAssignment(i);
            if (assignment == nullptr || assignment->IsCorrelated() ||
                !CollectValue(assignment->GetValue(false), -1, slots))
                return false;
        }
        where = update->GetWhere();
    } else if (auto* del = dynamic_cast<ZSQLStmtDelete*>(statement)) {
        where = del->GetWhere();
    } else {
        return false;
    }
    if (where != nullptr && where->ContainsSubselect()) return false;
    std::vector<ZSQLScalar*> literals;
    if (!CollectLiterals(where, literals)) return false;
    for (ZSQLScalar* literal : literals)
        slots.push_back({literal, -1, literal->GetKind()});
    return true;
}

// Puts the value of fresh into a change's place: an INSERT's value replaced by a node of its own, any
// other put into its node.
void PutSlot(ZSQLStatement* statement, const ZSQLValueSlot& slot, const ZSQLScalar* fresh) {
    auto* insert = dynamic_cast<ZSQLStmtInsert*>(statement);
    if (insert == nullptr) {
        PutValue(slot.node, fresh);
        return;
    }
    ZSQLScalar* value = cloneScalar(fresh);
    if (value == nullptr) throw std::bad_alloc();
    value->SetKind(slot.sign);
    insert->ReplaceValue(slot.index, value);
}

const char* RunText(ZSQLStatement* statement) {
    switch (statement->Kind()) {
    case ZSQLStatementKind::Insert:
        return "Running the INSERT validated before for a text of its shape.\n";
    case ZSQLStatementKind::Update:
        return "Running the UPDATE validated before for a text of its shape.\n";
    case ZSQLStatementKind::Delete:
        return "Running the DELETE validated before for a text of its shape.\n";
    default:
        return "Running the SELECT validated before for a text of its shape.\n";
    }
}

} // namespace

int64_t ZSQLReusedValidations() {
    return gReused.load(std::memory_order_relaxed);
}

ZSQLStatement* ZSQLReuseValidatedStatement(ZSQLFilter& context, ZSQLLiteralScan& scan) {
    FilterData* record = context.getContext();
    if (record == nullptr || ZSQLEntryDepth() != 1) return nullptr;
    KeptValidations& thread = tKept; // looked up once: each use of a thread variable asks for it
    auto found = thread.shapes.find(KeyInto(thread.lookup, scan, record->zdb_options));
    if (found != thread.shapes.end()) {
        KeptValidation& kept = found->second;
        // Asked with the table, which then counts as read by this statement, as validation's look at its
        // fields would have made it.
        scan.stamped = (ZdbDefinitionsStamp(kept.table.c_str(), &scan.session, &scan.stamp) & 1) != 0;
        // A join's other tables count as read too, each as the first.
        for (const std::string& other : kept.moreTables) {
            uint64_t session = 0;
            uint64_t stamp = 0;
            if ((ZdbDefinitionsStamp(other.c_str(), &session, &stamp) & 1) == 0 || session != scan.session ||
                stamp != scan.stamp)
                scan.stamped = false;
        }
        if (scan.stamped && scan.session == thread.session && kept.session == scan.session &&
            kept.stamp == scan.stamp && kept.literals.size() + kept.slots.size() == scan.values.size() &&
            kept.statement.use_count() == 1) {
            ZSQLStatement* statement = kept.statement.get();
            if (statement->AsSelect() != nullptr) {
                for (size_t i = 0; i < kept.literals.size(); ++i)
                    PutValue(kept.literals[i], scan.values[i]);
            } else {
                for (size_t i = 0; i < kept.slots.size(); ++i)
                    PutSlot(statement, kept.slots[i], scan.values[i]);
                // The call's filter runs what an assignment runs.
                if (auto* update = dynamic_cast<ZSQLStmtUpdate*>(statement))
                    for (int i = 0; i < update->GetAssignmentCount(); ++i)
                        update->GetAssignment(i)->SetFilter(&context);
            }
            context.LendStatement(statement);
            gReused.fetch_add(1, std::memory_order_relaxed);
            context.logInfo("ZSQLFilter", "%s", RunText(statement));
            return statement;
        }
        // Held by a kept result too, its values stay as they are; else it is out of date.
        if (kept.statement.use_count() == 1) thread.shapes.erase(found);
        if (scan.stamped) {
            thread.Stamped(scan);
            return nullptr;
        }
    }
    // The definitions as they are before anything of the text is looked at.
    scan.stamped = (ZdbDefinitionsStamp(nullptr, &scan.session, &scan.stamp) & 1) != 0;
    thread.Stamped(scan);
    return nullptr;
}

void ZSQLKeepValidatedSelect(ZSQLFilter& context, ZSQLStmtSelect* select, const ZSQLLiteralScan& scan) {
    FilterData* record = context.getContext();
    if (record == nullptr || ZSQLEntryDepth() != 1 || !scan.stamped || scan.session != tKept.session ||
        context.StatementLent() || context.GetStatement() != select)
        return;
    if (select->GetUnionKind() != -1 || select->GetTableCount() < 1) return;
    std::vector<std::string> tables;
    for (int i = 0; i < select->GetTableCount(); ++i) {
        const ZSQLTableRef* table = select->GetTable(i);
        if (table == nullptr || strcasecmp(table->GetQualifierPtr(), "ZDBS") == 0 ||
            table->GetNamePtr()[0] == '\0')
            return;
        tables.emplace_back(table->GetNamePtr());
    }
    // A join's entries compare columns; a term of a written ON that holds a literal (its filter) would be a
    // place of a value outside the WHERE.
    if (ZSQLList<ZSQLZarnJoin*>* joins = select->GetJoins()) {
        for (int i = 0; i < joins->count(); ++i) {
            const ZSQLZarnJoin* join = joins->get(i);
            if (join == nullptr) return;
            std::vector<ZSQLScalar*> inFilter;
            if (join->filter != nullptr && (join->filter->ContainsSubselect() ||
                                            !CollectLiterals(join->filter, inFilter) || !inFilter.empty()))
                return;
        }
    }
    if (record->text == nullptr || record->textLength < 0) return;
    if (ZSQLNamesCurrentMoment(std::string(record->text, strnlen(record->text, size_t(record->textLength)))))
        return;
    for (int i = 0; i < select->GetSelectItemCount(); ++i) {
        ZSQLScalar* item = select->GetSelectItem(i);
        if (item == nullptr || dynamic_cast<ZSQLLiteralSelect*>(item) != nullptr) return;
    }
    if (select->GetWhere() != nullptr && select->GetWhere()->ContainsSubselect()) return;
    std::vector<ZSQLScalar*> literals;
    if (!CollectLiterals(select->GetWhere(), literals) || literals.size() != scan.values.size()) return;
    for (size_t i = 0; i < literals.size(); ++i) {
        const ZSQLScalar& value = *scan.values[i];
        if (!HoldsValue(literals[i], &value)) return;
        for (size_t j = 0; j < i; ++j) {
            const ZSQLScalar& earlier = *scan.values[j];
            if (typeid(earlier) == typeid(value) &&
                std::strcmp(earlier.GetTextPtr(), value.GetTextPtr()) == 0)
                return;
        }
    }
    const std::string key = KeyOf(scan, record->zdb_options);
    KeptValidation& kept = tKept.Keep(key, record->zdb_options, scan);
    kept.table = tables[0];
    kept.moreTables.assign(tables.begin() + 1, tables.end());
    kept.statement.reset(context.TakeStatement());
    kept.literals = std::move(literals);
    kept.slots.clear();
    kept.head = ZSQLKeptHead();
    kept.order = ZSQLKeptOrder();
    context.LendStatement(select);
}

bool ZSQLFindValueSlots(ZSQLStatement* statement, const ZSQLLiteralScan& scan,
                        std::vector<ZSQLValueSlot>& slots) {
    if (!scan.stamped || ZSQLEntryDepth() != 1 || !CollectChange(statement, slots) ||
        slots.size() != scan.values.size()) {
        slots.clear();
        return false;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!HoldsValue(slots[i].node, scan.values[i])) {
            slots.clear();
            return false;
        }
    }
    return true;
}

void ZSQLKeepValidatedChange(ZSQLFilter& context, ZSQLStatement* statement,
                             const std::vector<ZSQLValueSlot>& slots, const ZSQLLiteralScan& scan) {
    FilterData* record = context.getContext();
    if (record == nullptr || ZSQLEntryDepth() != 1 || !scan.stamped || scan.session != tKept.session ||
        context.StatementLent() || context.GetStatement() != statement || slots.size() != scan.values.size())
        return;
    if (record->text == nullptr || record->textLength < 0) return;
    if (ZSQLNamesCurrentMoment(std::string(record->text, strnlen(record->text, size_t(record->textLength)))))
        return;
    // Validation left every place where it was: the same nodes, or for an INSERT (whose validation makes a
    // date or time of a text in its place) the same values, each found by its position.
    auto* insert = dynamic_cast<ZSQLStmtInsert*>(statement);
    if (insert != nullptr) {
        if (insert->GetSubselect() != nullptr) return;
        for (const ZSQLValueSlot& slot : slots)
            if (slot.index < 0 || slot.index >= insert->GetValueCount()) return;
    } else {
        std::vector<ZSQLValueSlot> now;
        if (!CollectChange(statement, now) || now.size() != slots.size()) return;
        for (size_t i = 0; i < slots.size(); ++i)
            if (now[i].node != slots[i].node) return;
    }
    ZSQLTableRef* table = ChangedTable(statement);
    const std::string key = KeyOf(scan, record->zdb_options);
    KeptValidation& kept = tKept.Keep(key, record->zdb_options, scan);
    kept.table = table->GetNamePtr();
    kept.moreTables.clear();
    kept.statement.reset(context.TakeStatement());
    kept.literals.clear();
    kept.head = ZSQLKeptHead();
    kept.order = ZSQLKeptOrder();
    kept.slots = slots;
    if (insert != nullptr)
        for (ZSQLValueSlot& slot : kept.slots)
            slot.node = nullptr; // validation may have replaced it: its position finds it
    context.LendStatement(statement);
}

ZSQLKeptHead* ZSQLKeptHeadOf(ZSQLFilter& context, const ZSQLStmtSelect* select) {
    if (select == nullptr || ZSQLEntryDepth() != 1 || context.getLogLevel() >= kDebugLevel) return nullptr;
    for (auto& [key, kept] : tKept.shapes) {
        if (kept.statement.get() != select) continue;
        if (kept.itemsAreColumns < 0) {
            kept.itemsAreColumns = 1;
            for (int i = 0; i < select->GetSelectItemCount(); ++i)
                if (dynamic_cast<const ZSQLColumnRef*>(select->GetSelectItem(i)) == nullptr)
                    kept.itemsAreColumns = 0;
        }
        return kept.itemsAreColumns != 0 ? &kept.head : nullptr;
    }
    return nullptr;
}

ZSQLKeptOrder* ZSQLKeptOrderOf(const ZSQLStmtSelect* select) {
    if (select == nullptr || ZSQLEntryDepth() != 1) return nullptr;
    for (auto& [key, kept] : tKept.shapes)
        if (kept.statement.get() == select) return &kept.order;
    return nullptr;
}

std::shared_ptr<ZSQLStatement> ZSQLSharedValidatedSelect(const ZSQLStatement* statement) {
    if (statement == nullptr) return {};
    for (auto& [key, kept] : tKept.shapes)
        if (kept.statement.get() == statement) return kept.statement;
    return {};
}
