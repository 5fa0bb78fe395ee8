// SELECT validation: every SELECT is checked against the database definitions before it runs, and its tree
// is completed for the executors at the same time. Tables must exist, `table.*` items are expanded, an
// arithmetic operation in the select list is refused (nothing evaluates one), every column is resolved to
// its table and field, constant columns get labels, ORDER BY items are tied to the select list, aggregates
// and GROUP BY must fit together, comparisons between two tables move from WHERE into the join list, and
// NATURAL joins become plain joins on the common columns.
//
// The checks run in a fixed order, and that order decides which fault a statement with several problems
// gets. The first problem found becomes the Fault reply and ends the validation with false.
#include "zsqlvalidation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "zarnfieldinfo.h"
#include "zdbsrtl64.h"
#include "zfxruntime.h"
#include "zsqlnodes.h"

namespace {

// Catalog tables of schema ZDBS; 0 means no catalog table.
enum DictionaryKind {
    kNoDictionary = 0,
    kDictionaryTables = 1,
    kDictionaryColumns = 2,
    kDictionaryKeyRefs = 3
};

bool SameText(const char* a, const char* b) {
    return zfxStrCaseCompare(a, b) == 0;
}
const char* ColumnName(const ZSQLColumnRef* column) {
    return column != nullptr ? column->GetColumnNamePtr() : "";
}
const char* TableName(const ZSQLTableRef* table) {
    return table != nullptr ? table->GetNamePtr() : "";
}

bool IsLongType(int type) {
    return type == ZARN_FIELD_TEXT || type == ZARN_FIELD_STRING;
}

// Arithmetic is parsed but never evaluated: a select item that is an operation, or a function over one,
// would otherwise come back as NULL or reach the kernel as an order it cannot read.
bool IsArithmeticItem(ZSQLScalar* item) {
    if (dynamic_cast<ZSQLOperation*>(item) != nullptr) return true;
    auto* function = dynamic_cast<ZSQLFunctionRef*>(item);
    return function != nullptr && dynamic_cast<ZSQLOperation*>(function->GetArgument()) != nullptr;
}

bool IsNaturalJoin(int joinType) {
    return joinType == ZSQLJOIN_NATURAL || joinType == ZSQLJOIN_NATURAL_LEFT ||
           joinType == ZSQLJOIN_NATURAL_RIGHT;
}

// The plain join kind a NATURAL join becomes.
int PlainJoinType(int naturalType) {
    if (naturalType == ZSQLJOIN_NATURAL_LEFT) return ZSQLJOIN_LEFT;
    if (naturalType == ZSQLJOIN_NATURAL_RIGHT) return ZSQLJOIN_RIGHT;
    return ZSQLJOIN_INNER;
}

// An unnamed constant column is labelled by its 1-based position.
void LabelConstant(ZSQLScalar* item, int index) {
    if (item->GetAliasPtr()[0] != '\0') return;
    CStringBuffer label(32);
    label.format("COLUMN%03d", index + 1);
    item->SetAlias(label.c_str());
}

// The table a column of a join comparison names: its correlation name as resolved, else its table.
const char* ColumnQualifier(const ZSQLColumnRef* column) {
    const char* key = column->GetQualifierAsWrittenPtr();
    return key[0] != '\0' ? key : column->GetTableNamePtr();
}

// A new column reference for field fieldName, its table set to table and then looked up in tableName.
ZSQLColumnRef* NewJoinColumn(ZSQLFilter& filter, const char* fieldName, const char* table,
                             const char* tableName) {
    auto* column = new ZSQLColumnRef(fieldName);
    column->SetTableName(table);
    ZSQLValidation(filter).DBColumnExists(column, tableName);
    return column;
}

// Replaces a NATURAL join between two different tables by one join per pair of common columns: equal
// names, equal kernel types, neither TEXT nor STRING. The new entries stand right after the NATURAL one and
// make one join together (an outer join keeps the rows that miss any of them). False after the fault for
// tables without any.
bool ExpandNaturalJoin(ZSQLFilter& filter, ZSQLStmtSelect* select, ZSQLZarnJoin* join) {
    ZSQLTableRef* left = join->leftTable;
    ZSQLTableRef* right = join->rightTable;
    const char* leftName = TableName(left);
    const char* rightName = TableName(right);
    left->LoadFields();
    right->LoadFields();
    ZARNFieldInfoList* leftFields = left->GetFields();
    ZARNFieldInfoList* rightFields = right->GetFields();
    bool matched = false;
    int at = select->GetJoins()->indexOf(join) + 1;
    for (int a = 0; leftFields != nullptr && a < leftFields->count(); a++) {
        ZARNFieldInfo* leftField = leftFields->get(a);
        if (leftField == nullptr) continue;
        for (int b = 0; rightFields != nullptr && b < rightFields->count(); b++) {
            ZARNFieldInfo* rightField = rightFields->get(b);
            if (rightField == nullptr || !SameText(leftField->getFieldName(), rightField->getFieldName()) ||
                leftField->getType() != rightField->getType() || IsLongType(leftField->getType()))
                continue;
            auto* entry = new ZSQLZarnJoin();
            entry->leftTable = new ZSQLTableRef(*left);
            entry->rightTable = new ZSQLTableRef(*right);
            entry->joinType = PlainJoinType(join->joinType);
            entry->op = ZSQLCMP_EQ;
            entry->leftColumn = NewJoinColumn(filter, leftField->getFieldName(), leftName, leftName);
            entry->rightColumn = NewJoinColumn(filter, rightField->getFieldName(), rightName, rightName);
            filter.logDebug(zsqlfaults::kSelect, "Creating JOIN: %s.%s=%s.%s\n", leftName,
                            leftField->getFieldName(), rightName, rightField->getFieldName());
            entry->sameClause = matched;
            select->GetJoins()->insertAt(at++, entry);
            matched = true;
        }
    }
    if (!matched) return zsqlvalidation::Fault<ZSQLFault::NaturalJoin>(filter, leftName, rightName);
    return true;
}

// A NATURAL join of a table with itself joins the two references on the table's primary key.
bool CompleteSelfJoin(ZSQLFilter& filter, ZSQLZarnJoin* join) {
    const char* leftName = TableName(join->leftTable);
    const char* rightName = TableName(join->rightTable);
    char key[ZDB_BASE_BUFFER + 1] = {};
    int32_t number = 0;
    int32_t rc = ZdbBaseInfo(leftName, ZDB_INFO_KEY_FIELD, key, &number);
    key[ZDB_BASE_BUFFER] = '\0';
    if ((rc & 1) == 0) return zsqlvalidation::Fault<ZSQLFault::SelfJoin>(filter, leftName);
    join->leftColumn = NewJoinColumn(filter, key, join->leftTable->GetAliasPtr(), leftName);
    join->rightColumn = NewJoinColumn(filter, key, join->rightTable->GetAliasPtr(), rightName);
    return true;
}

// Takes the joins out of the SELECT's join list and deletes them. A table such a join still points to is
// deleted only when neither the table list nor a remaining join holds it, and never twice.
void RemoveJoins(ZSQLStmtSelect* select, const std::vector<ZSQLZarnJoin*>& removed) {
    ZSQLList<ZSQLZarnJoin*>* joins = select->GetJoins();
    for (ZSQLZarnJoin* join : removed) {
        int at = joins->indexOf(join);
        if (at >= 0) joins->removeAt(at);
    }
    std::vector<ZSQLTableRef*> deleted;
    for (ZSQLZarnJoin* join : removed) {
        for (ZSQLTableRef** slot : {&join->leftTable, &join->rightTable}) {
            ZSQLTableRef* table = *slot;
            if (table == nullptr) continue;
            bool keep = select->GetTableList()->indexOf(table) >= 0 ||
                        std::find(deleted.begin(), deleted.end(), table) != deleted.end();
            for (int j = 0; !keep && j < joins->count(); j++) {
                ZSQLZarnJoin* other = joins->get(j);
                keep = other != nullptr && (other->leftTable == table || other->rightTable == table);
            }
            if (keep)
                *slot = nullptr;
            else
                deleted.push_back(table);
        }
        zsqlDelete(join);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// ValidateSelect

bool ZSQLValidation::ValidateSelect(ZSQLStmtSelect* select) {
    if (select == nullptr) return true;
    // Every later member of a UNION chain is validated once, the last one first, then this one.
    std::vector<ZSQLStmtSelect*> later;
    for (ZSQLStmtSelect* member = select->GetUnionNext(); member != nullptr; member = member->GetUnionNext())
        later.push_back(member);
    for (size_t i = later.size(); i-- > 0;)
        if (!zsqlvalidation::ValidateSelectTerm(context, later[i])) return false;
    return zsqlvalidation::ValidateSelectTerm(context, select);
}

namespace {

using zsqlvalidation::Fault;
using zsqlvalidation::ValidateConditionTree;

// The state of one SELECT's validation, carried from phase to phase.
struct SelectTerm {
    SelectTerm(ZSQLFilter& filter, ZSQLStmtSelect* term)
        : f(filter), validation(filter), select(term), tables(term->GetTableList()) {}
    ZSQLFilter& f;
    ZSQLValidation validation;
    ZSQLStmtSelect* select;
    ZSQLList<ZSQLTableRef*>* tables;
    const char* ctx = zsqlfaults::kSelect;
    int dictionary = kNoDictionary;          // the catalog table selected from, if any
    std::vector<ZSQLColumnRef*> columns;     // the column items of the select list
    std::vector<ZSQLFunctionRef*> functions; // the function items of the select list
    bool hasAggregate = false;               // one of the functions is an aggregate
};

// 1. The tables: each must exist; a table of schema ZDBS must be one of the catalog tables.
bool CheckTables(SelectTerm& t) {
    ZSQLFilter& f = t.f;
    ZSQLStmtSelect* select = t.select;
    const char* ctx = t.ctx;
    for (int i = 0; i < select->GetTableCount(); i++) {
        ZSQLTableRef* table = select->GetTable(i);
        if (table == nullptr) continue;
        table->LoadFields();
        const char* name = table->GetNamePtr();
        if (!SameText(table->GetQualifierPtr(), "ZDBS")) {
            if (!t.validation.TableExists(name)) return Fault<ZSQLFault::MissingTable>(f, name);
        } else if (SameText(name, "TABLES")) {
            t.dictionary = kDictionaryTables;
        } else if (SameText(name, "COLUMNS")) {
            t.dictionary = kDictionaryColumns;
        } else if (SameText(name, "KEYREFS")) {
            t.dictionary = kDictionaryKeyRefs;
        } else {
            return Fault<ZSQLFault::DictionaryTable>(f, name);
        }
    }
    f.logDebug(ctx, "-> Table list ok.\n");
    return true;
}

// 2. `table.*` items, last first so that the positions still to visit stay put.
// (A column reference is none of the other kinds of item, and asking a column whether it is one is
// cheap; asking it whether it is anything else walks all its bases.)
bool ExpandAllColumnItems(SelectTerm& t) {
    ZSQLFilter& f = t.f;
    ZSQLStmtSelect* select = t.select;
    for (int i = select->GetSelectItemCount() - 1; i >= 0; i--) {
        if (dynamic_cast<ZSQLColumnRef*>(select->GetSelectItem(i)) != nullptr) continue;
        if (dynamic_cast<ZSQLAllColumns*>(select->GetSelectItem(i)) == nullptr) continue;
        if (!select->ExpandAllColumns(i)) return Fault<ZSQLFault::ExpandColumn>(f, i + 1);
    }
    if (select->GetSelectItemCount() == 0 && select->IsDistinct() && !select->ExpandAllColumns(0))
        return Fault<ZSQLFault::ExpandDistinct>(f);
    return true;
}

// 3. The select list: no arithmetic; constants labelled; every column resolved (a quoted name that names
// no field becomes a constant); no indexed long column. Columns and functions are collected.
bool CheckSelectList(SelectTerm& t) {
    ZSQLFilter& f = t.f;
    ZSQLStmtSelect* select = t.select;
    ZSQLList<ZSQLTableRef*>* tables = t.tables;
    const char* ctx = t.ctx;
    for (int i = 0; i < select->GetSelectItemCount(); i++) {
        ZSQLScalar* item = select->GetSelectItem(i);
        if (item == nullptr) continue;
        auto* column = dynamic_cast<ZSQLColumnRef*>(item); // a column is no operation, subselect or function
        if (column == nullptr) {
            if (IsArithmeticItem(item)) return Fault<ZSQLFault::ArithmeticItem>(f, i + 1);
            if (auto* literalSelect = dynamic_cast<ZSQLLiteralSelect*>(item)) {
                if (!t.validation.ValidateLiteralSelect(literalSelect, select)) return false;
                LabelConstant(item, i);
                continue;
            }
            if (auto* function = dynamic_cast<ZSQLFunctionRef*>(item)) {
                t.functions.push_back(function);
                continue;
            }
            if (item->IsLiteral()) LabelConstant(item, i);
            continue;
        }
        if (t.dictionary == kNoDictionary) {
            if (!t.validation.DBColumnExists(column, tables)) {
                // A quoted name that names no field was meant as a constant.
                if (column->IsQuotedName()) {
                    select->ReplaceColumnWithLiteral(column);
                    continue;
                }
                return Fault<ZSQLFault::UnknownColumn>(f, ColumnName(column));
            }
            if (column->GetSubfield() >= 1 && IsLongType(column->GetType()))
                return Fault<ZSQLFault::IndexedLongColumn>(f, ColumnName(column));
        }
        t.columns.push_back(column);
    }
    f.logDebug(ctx, "-> Regular columns ok.\n");
    return true;
}

// The select item an unqualified ORDER BY name stands for as the alias of a column: its index, or -1 when
// no column item, or more than one, has that alias.
int AliasedColumnItem(ZSQLStmtSelect* select, const ZSQLColumnRef* name) {
    if (name->GetTableNamePtr()[0] != '\0' || name->GetSubfield() >= 1) return -1;
    int found = -1;
    for (int i = 0; i < select->GetSelectItemCount(); i++) {
        auto* column = dynamic_cast<ZSQLColumnRef*>(select->GetSelectItem(i));
        if (column == nullptr || column->GetAliasPtr()[0] == '\0') continue;
        if (!SameText(column->GetAliasPtr(), name->GetColumnNamePtr())) continue;
        if (found >= 0) return -1;
        found = i;
    }
    return found;
}

// 4. ORDER BY: not on a catalog table; every item tied to a select item and resolved; no table with part
// records.
bool CheckOrderBy(SelectTerm& t) {
    ZSQLFilter& f = t.f;
    ZSQLStmtSelect* select = t.select;
    ZSQLList<ZSQLTableRef*>* tables = t.tables;
    const char* ctx = t.ctx;
    if (select->HasOrderBy()) {
        if (t.dictionary != kNoDictionary) return Fault<ZSQLFault::DictionaryOrder>(f);
        ZSQLList<ZSQLOrderByItem*>* order = select->GetOrderBy();
        for (int k = 0; k < order->count(); k++) {
            ZSQLOrderByItem* item = order->get(k);
            if (item == nullptr) continue;
            if (item->GetColumn() == nullptr && item->GetPosition() < 1)
                return Fault<ZSQLFault::OrderExpression>(f);
            if (item->GetColumn() == nullptr) {
                if (auto* target =
                        dynamic_cast<ZSQLColumnRef*>(select->GetSelectItem(item->GetPosition() - 1)))
                    item->SetColumn(target);
            } else if (item->GetPosition() < 1) {
                item->SetPosition(select->IndexOfSelectItem(item->GetColumn()) + 1);
            }
            ZSQLColumnRef* column = item->GetColumn();
            if (column != nullptr && !t.validation.DBColumnExists(column, tables)) {
                if (column->IsQuotedName()) return Fault<ZSQLFault::OrderConstant>(f);
                // A name no table has may be the alias of a column among the select items (SELECT ID AS
                // K ... ORDER BY K): the order is that item's.
                const int aliased = AliasedColumnItem(select, column);
                if (aliased < 0) return Fault<ZSQLFault::OrderColumn>(f, ColumnName(column));
                const std::string name = ColumnName(column);
                item->SetColumn(dynamic_cast<ZSQLColumnRef*>(select->GetSelectItem(aliased)));
                item->SetPosition(aliased + 1);
                if (!t.validation.DBColumnExists(item->GetColumn(), tables))
                    return Fault<ZSQLFault::OrderColumn>(f, name.c_str());
            }
        }
        f.logDebug(ctx, "-> Order by columns ok.\n");
        for (int i = 0; i < select->GetTableCount(); i++) {
            ZSQLTableRef* table = select->GetTable(i);
            if (table != nullptr && table->HasPartFields())
                return Fault<ZSQLFault::OrderPartRecords>(f, table->GetNamePtr());
        }
    }
    return true;
}

// Whether a GROUP BY column names column (resolved). The GROUP BY columns are resolved on the way; one
// that does not resolve is left to the GROUP BY check.
bool IsGrouped(SelectTerm& t, ZSQLColumnRef* column) {
    ZSQLStmtSelect* select = t.select;
    for (int g = 0; g < select->GetGroupByCount(); g++) {
        ZSQLColumnRef* group = select->GetGroupByItem(g);
        if (group == nullptr || t.dictionary != kNoDictionary) continue;
        if (!t.validation.DBColumnExists(group, t.tables)) continue;
        if (SameText(group->GetColumnNamePtr(), column->GetColumnNamePtr()) &&
            SameText(group->GetTableNamePtr(), column->GetTableNamePtr()))
            return true;
    }
    return false;
}

// 5. The functions: a column argument (COUNT may go without), resolved and without index; an aggregate's
// argument is no plain column of the select list.
bool CheckFunctions(SelectTerm& t) {
    ZSQLFilter& f = t.f;
    ZSQLList<ZSQLTableRef*>* tables = t.tables;
    const char* ctx = t.ctx;
    for (ZSQLFunctionRef* function : t.functions) {
        const char* name = function->GetNamePtr();
        if (name[0] == '\0') continue;
        std::string argumentName;
        std::string argumentTable;
        if (t.dictionary == kNoDictionary)
            function->SetArgument(zsqlvalidation::ResolveQuotedName(f, t.select, function->GetArgument()));
        auto* argument = dynamic_cast<ZSQLColumnRef*>(function->GetArgument());
        if (argument == nullptr) {
            if (!SameText(name, "COUNT")) return Fault<ZSQLFault::FunctionArgument>(f, name);
        } else {
            if (argument->GetSubfield() >= 1) return Fault<ZSQLFault::FunctionSubfield>(f, name);
            if (t.dictionary == kNoDictionary && !t.validation.DBColumnExists(argument, tables))
                return Fault<ZSQLFault::FunctionColumn>(f, ColumnName(argument));
            argumentName = argument->GetColumnNamePtr();
            argumentTable = argument->GetTableNamePtr();
        }
        if (SameText(name, "VALUELIST")) continue;
        t.hasAggregate = true;
        for (ZSQLColumnRef* column : t.columns) {
            // A column the SELECT groups by has one value per group: it may stand beside an aggregate
            // over itself.
            if (SameText(column->GetColumnNamePtr(), argumentName.c_str()) &&
                SameText(column->GetTableNamePtr(), argumentTable.c_str()) && !IsGrouped(t, column))
                return Fault<ZSQLFault::AggregateColumn>(f, name, argumentTable.c_str(),
                                                         argumentName.c_str());
        }
    }
    f.logDebug(ctx, "-> Aggregate functions ok.\n");
    return true;
}

// 6. GROUP BY: every column resolved.
bool CheckGroupBy(SelectTerm& t) {
    ZSQLFilter& f = t.f;
    ZSQLStmtSelect* select = t.select;
    ZSQLList<ZSQLTableRef*>* tables = t.tables;
    const char* ctx = t.ctx;
    if (t.dictionary == kNoDictionary) {
        for (int g = 0; g < select->GetGroupByCount(); g++) {
            ZSQLColumnRef* column = select->GetGroupByItem(g);
            if (column == nullptr) continue;
            if (!t.validation.DBColumnExists(column, tables))
                return Fault<ZSQLFault::GroupColumn>(f, ColumnName(column));
            f.logDebug(ctx, "-> Group-by list ok.\n");
        }
    }
    return true;
}

// 7. Plain columns beside aggregates must be grouped; the row identifier is exempt.
bool CheckGroupDependencies(SelectTerm& t) {
    ZSQLFilter& f = t.f;
    ZSQLStmtSelect* select = t.select;
    const char* ctx = t.ctx;
    if (t.hasAggregate && !t.columns.empty() && !t.functions.empty()) {
        for (ZSQLColumnRef* column : t.columns) {
            if (t.dictionary == kNoDictionary && column->GetFieldNumber() < 1) continue;
            bool grouped = false;
            for (int g = 0; g < select->GetGroupByCount() && !grouped; g++) {
                ZSQLColumnRef* group = select->GetGroupByItem(g);
                grouped = group != nullptr &&
                          SameText(group->GetColumnNamePtr(), column->GetColumnNamePtr()) &&
                          SameText(group->GetTableNamePtr(), column->GetTableNamePtr());
            }
            if (grouped) continue;
            if (column->GetTableNamePtr()[0] == '\0')
                return Fault<ZSQLFault::GroupDependency>(f, column->GetColumnNamePtr());
            return Fault<ZSQLFault::GroupDependencyQualified>(f, column->GetTableNamePtr(),
                                                              column->GetColumnNamePtr());
        }
        f.logDebug(ctx, "-> Aggregate dependencies verified.\n");
    }
    return true;
}

// 9. WHERE: the condition tree validated, then its comparisons between two tables moved into the join
// list. *finished is set when a subselect was rewritten into a join: this SELECT has then been validated
// again to the end, and the result is that validation's.
bool CheckWhere(SelectTerm& t, bool* finished) {
    ZSQLFilter& f = t.f;
    ZSQLStmtSelect* select = t.select;
    const char* ctx = t.ctx;
    bool rewritten = false;
    bool valid = ValidateConditionTree(f, select, select->GetWhere(), &rewritten);
    // A subselect rewritten into a join has had this SELECT validated again to the end.
    if (rewritten) {
        *finished = true;
        return valid;
    }
    if (!valid) return false;
    if (t.validation.RelocateJoinComparisons(select, select->GetWhere()) < 0) return false;
    if (select->GetWhere() != nullptr) {
        CStringBuffer text(256);
        select->GetWhere()->Format(text);
        f.logDebug(ctx, "CONDITION: %s\n", text.c_str());
    } else {
        f.logDebug(ctx, "CONDITION: (null)\n");
    }
    return true;
}

// The terms of a written ON beside its comparisons of columns: validated as a WHERE is, and naming only
// the tables up to the joined one (a later table has no row yet where the join decides).
bool CheckJoinFilter(SelectTerm& t, ZSQLZarnJoin* join) {
    ZSQLFilter& f = t.f;
    ZSQLStmtSelect* select = t.select;
    if (!t.validation.ValidateCondition(select, join->filter)) return false;
    ZSQLList<ZSQLTableRef*>* tables = select->GetTableList();
    const int last = tables->indexOf(join->rightTable);
    ZSQLColumnRef* later = nullptr;
    ZSQLForEachPredicate(join->filter, [&](ZSQLCondition* predicate) {
        for (ZSQLScalar* operand : ZSQLPredicateOperands(predicate)) {
            auto* column = dynamic_cast<ZSQLColumnRef*>(operand);
            if (column == nullptr) continue;
            int at = tables->indexOf(select->FindTable(ColumnQualifier(column)));
            if (last >= 0 && at > last) {
                later = column;
                return false;
            }
        }
        return true;
    });
    if (later != nullptr) return Fault<ZSQLFault::JoinFilterScope>(f, ColumnName(later));
    return true;
}

// 10. Joins: both tables exist; a NATURAL join becomes joins on the common columns (on the key for a
// self join); the columns of every other join resolved. Entries appended on the way are visited too.
bool CheckJoins(SelectTerm& t) {
    ZSQLFilter& f = t.f;
    ZSQLStmtSelect* select = t.select;
    ZSQLList<ZSQLZarnJoin*>* joins = select->GetJoins();
    if (joins == nullptr) return true;
    std::vector<ZSQLZarnJoin*> replaced;
    for (int j = 0; j < joins->count(); j++) {
        ZSQLZarnJoin* join = joins->get(j);
        if (join == nullptr) continue;
        const char* leftName = TableName(join->leftTable);
        const char* rightName = TableName(join->rightTable);
        if (!t.validation.TableExists(leftName)) return Fault<ZSQLFault::JoinLeftTable>(f, leftName);
        if (!t.validation.TableExists(rightName)) return Fault<ZSQLFault::JoinRightTable>(f, rightName);
        if (IsNaturalJoin(join->joinType) && join->leftColumn == nullptr && join->rightColumn == nullptr) {
            if (!SameText(leftName, rightName)) {
                if (!ExpandNaturalJoin(f, select, join)) return false;
                replaced.push_back(join);
            } else if (!CompleteSelfJoin(f, join)) {
                return false;
            }
            continue;
        }
        if (join->rightColumn == nullptr || !t.validation.DBColumnExists(join->rightColumn, rightName))
            return Fault<ZSQLFault::JoinRightColumn>(f, ColumnName(join->rightColumn), rightName);
        if (join->leftColumn == nullptr || !t.validation.DBColumnExists(join->leftColumn, leftName))
            return Fault<ZSQLFault::JoinLeftColumn>(f, ColumnName(join->leftColumn), leftName);
        if (join->filter != nullptr && !CheckJoinFilter(t, join)) return false;
    }
    RemoveJoins(select, replaced);
    return true;
}

} // namespace

bool zsqlvalidation::ValidateSelectTerm(ZSQLFilter& f, ZSQLStmtSelect* select) {
    if (select == nullptr) return true;
    SelectTerm t(f, select);
    f.logInfo(t.ctx, "Validating SELECT statement.\n");
    if (!CheckTables(t) || !ExpandAllColumnItems(t) || !CheckSelectList(t) || !CheckOrderBy(t) ||
        !CheckFunctions(t) || !CheckGroupBy(t) || !CheckGroupDependencies(t))
        return false;

    // 8. A catalog select evaluates its WHERE itself and has no joins.
    f.logInfo(t.ctx, "-> SELECT validation complete.\n");
    if (t.dictionary != kNoDictionary) return true;
    bool finished = false;
    bool valid = CheckWhere(t, &finished);
    if (finished || !valid) return valid;
    return CheckJoins(t);
}

// ---------------------------------------------------------------------------------------------------------
// Relocation of comparisons between two tables into the join list

int ZSQLValidation::RelocateJoinComparisons(ZSQLStmtSelect* select, ZSQLCondition* condition) {
    if (select == nullptr || condition == nullptr || select->GetTableCount() < 2) return 0;
    // Only comparisons that every row must satisfy can become joins: the walk follows AND nodes and leaves
    // OR and negated subtrees in WHERE, where the condition translation refuses a comparison of two
    // columns rather than change the statement's meaning.
    // A node is read only when it is taken from the stack; moving a comparison deletes at most its parent
    // node, which has been read already, so no deleted node is ever read.
    int moved = 0;
    std::vector<ZSQLCondition*> pending{condition};
    while (!pending.empty()) {
        ZSQLCondition* node = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        if (auto* composite = dynamic_cast<ZSQLCompositeCondition*>(node)) {
            if (composite->GetOperator() != ZSQLLOGIC_AND || composite->IsNegated()) continue;
            pending.push_back(composite->GetRight());
            pending.push_back(composite->GetLeft());
            continue;
        }
        if (auto* comparison = dynamic_cast<ZSQLComparison*>(node)) {
            int result = RelocateJoinComparison(select, comparison);
            if (result < 0) return -1;
            moved += result;
        }
    }
    return moved;
}

int ZSQLValidation::RelocateJoinComparison(ZSQLStmtSelect* select, ZSQLComparison* comparison) {
    using zsqlvalidation::Fault;
    if (select == nullptr || comparison == nullptr) return 0;
    if (dynamic_cast<ZSQLLikePredicate*>(comparison) != nullptr || comparison->IsNegated()) return 0;
    auto* leftColumn = dynamic_cast<ZSQLColumnRef*>(comparison->GetLeft());
    auto* rightColumn = dynamic_cast<ZSQLColumnRef*>(comparison->GetRight());
    if (leftColumn == nullptr || rightColumn == nullptr) return 0;

    ZSQLTableRef* leftTable = select->FindTable(ColumnQualifier(leftColumn));
    if (leftTable == nullptr) {
        Fault<ZSQLFault::RelocateLeftTable>(context, ColumnName(leftColumn));
        return -1;
    }
    ZSQLTableRef* rightTable = select->FindTable(ColumnQualifier(rightColumn));
    if (rightTable == nullptr) {
        Fault<ZSQLFault::RelocateRightTable>(context, ColumnName(rightColumn));
        return -1;
    }
    CStringBuffer text(256);
    comparison->Format(text);
    context.logDebug(zsqlfaults::kRelocate, "Relocating JOIN condition \"%s\"", text.c_str());

    auto* leftCopy = new ZSQLTableRef(*leftTable);
    if (leftCopy->GetNamePtr()[0] == '\0') {
        zsqlDelete(leftCopy);
        Fault<ZSQLFault::RelocateLeftCopy>(context);
        return -1;
    }
    auto* rightCopy = new ZSQLTableRef(*rightTable);
    if (rightCopy->GetNamePtr()[0] == '\0') {
        zsqlDelete(leftCopy);
        zsqlDelete(rightCopy);
        Fault<ZSQLFault::RelocateRightCopy>(context);
        return -1;
    }
    auto* spec = new ZSQLJoinSpec();
    spec->AddTable(leftCopy);
    spec->AddTable(rightCopy);
    spec->AddPairOn(leftCopy, ZSQLJOIN_INNER, rightCopy, cloneCondition(comparison));

    if (!DBColumnExists(leftColumn, select->GetTableList())) {
        zsqlDelete(spec);
        Fault<ZSQLFault::RelocateLeftValue>(context);
        return -1;
    }
    if (!DBColumnExists(rightColumn, select->GetTableList())) {
        zsqlDelete(spec);
        Fault<ZSQLFault::RelocateRightValue>(context);
        return -1;
    }
    CStringBuffer error(256);
    bool applied = select->ApplyJoinSpec(spec, &error, false);
    // The new join entries hold the table copies; the join list itself is not needed any more.
    zsqlDelete(spec);
    if (!applied) {
        Fault<ZSQLFault::RelocateApplyJoin>(context, error.c_str());
        return -1;
    }
    select->RemoveCondition(comparison);
    return 1;
}
