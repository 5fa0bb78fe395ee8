// The building blocks of validation: whether a table exists, whether a column exists in a table (filling
// the column reference with what the kernel knows about the field), and whether a condition tree and the
// scalars in it are valid for their statement. A correlated subselect predicate is rewritten here into an
// INNER JOIN of the outer SELECT, which is then validated again.
//
// Table and field names are handed to the kernel in buffers of fixed room; a name that does not fit is
// refused with the kernel's "name too long" code, never cut to a prefix that may name another table or
// field.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zarnfieldinfo.h"
#include "zarnhandles.h"
#include "zdbsrtl64.h"
#include "zfxruntime.h"
#include "zsqlnodes.h"
#include "zsqlvalidation.h"
#include "zsqllimits.h"

using zsqlvalidation::Fault;
using zsqlvalidation::ResolveQuotedName;

namespace {

constexpr const char kColumnSource[] = "ZSQLFilter::DBColumnExists";
constexpr const char kLiteralSelectSource[] = "SQLFilter::ValidateLiteralSelect";
constexpr const char kCorrelatedSource[] = "ZSQLFilter::ValidatePredicate";

bool SameText(const char* a, const char* b) {
    return zfxStrCaseCompare(a, b) == 0;
}

// The name of the table an UPDATE, DELETE or SET OBJECT works on; "" for any other statement.
std::string StatementTable(ZSQLStatement* statement) {
    if (auto* update = dynamic_cast<ZSQLStmtUpdate*>(statement))
        return update->GetTable() != nullptr ? update->GetTable()->GetNamePtr() : "";
    if (auto* del = dynamic_cast<ZSQLStmtDelete*>(statement))
        return del->GetTable() != nullptr ? del->GetTable()->GetNamePtr() : "";
    if (auto* setObject = dynamic_cast<ZSQLStmtSetObject*>(statement)) {
        CStringBuffer name(64);
        setObject->GetTableName(name);
        return name.c_str();
    }
    return "";
}

// The correlation name of the table of an UPDATE or DELETE; "" when it has none or for any other statement.
std::string StatementAlias(ZSQLStatement* statement) {
    if (auto* update = dynamic_cast<ZSQLStmtUpdate*>(statement))
        return update->GetTable() != nullptr ? update->GetTable()->GetAliasPtr() : "";
    if (auto* del = dynamic_cast<ZSQLStmtDelete*>(statement)) return del->GetAliasPtr();
    return "";
}

// A record control bound to a table for reading; released when the object goes.
class TableControl {
public:
    TableControl() { ZdbCreateRecordControl(control.put()); }
    // The kernel's code of binding the control to the table; over-long names are refused.
    int32_t Bind(const char* tableName) {
        size_t n = std::strlen(tableName);
        if (n >= static_cast<size_t>(zsqllimits::kTableNameRoom)) return ZDB_E_NAME_LONG;
        char name[zsqllimits::kTableNameRoom] = {};
        std::memcpy(name, tableName, n);
        return ZdbSetBase(control.get(), name, ZDB_MODE_READ);
    }
    ZdbHandle handle() const { return control.get(); }

private:
    ZarnControl control;
};

// A copy of a column reference with everything validation filled in and its name as written.
ZSQLColumnRef* CopyColumn(const ZSQLColumnRef* column) {
    auto* copy = new ZSQLColumnRef(*column);
    copy->CopyFrom(*column);
    return copy;
}

// Whether the condition of a correlated subselect names a table of the outer SELECT other than
// outerTable: its rows are then read per pair of outer rows, which the outer table's rows alone cannot
// answer. A qualifier is the inner SELECT's when an inner table bears it exactly (its correlation name, or
// its name when it has none), as a column is resolved.
bool NamesAnotherOuterTable(const ZSQLStmtSelect* inner, const ZSQLStatement* statement,
                            const ZSQLTableRef* outerTable) {
    auto* outer = dynamic_cast<const ZSQLStmtSelect*>(statement);
    if (outer == nullptr || outer->GetTableCount() < 2 || inner->GetWhere() == nullptr) return false;
    auto exactly = [](const ZSQLTableRef* table, const char* key) {
        return SameText(table->GetAliasPtr()[0] != '\0' ? table->GetAliasPtr() : table->GetNamePtr(), key);
    };
    std::vector<const ZSQLScalar*> scalars;
    ZSQLForEachPredicate(inner->GetWhere(), [&](ZSQLCondition* predicate) {
        for (ZSQLScalar* operand : ZSQLPredicateOperands(predicate))
            scalars.push_back(operand);
        return true;
    });
    for (const ZSQLScalar* scalar : scalars) {
        auto* column = dynamic_cast<const ZSQLColumnRef*>(scalar);
        if (column == nullptr) continue;
        const char* key = column->GetQualifierAsWrittenPtr();
        if (key[0] == '\0') key = column->GetTableNamePtr();
        if (key[0] == '\0') continue;
        bool innerTable = false;
        for (int i = 0; i < inner->GetTableCount() && !innerTable; i++)
            innerTable = inner->GetTable(i) != nullptr && exactly(inner->GetTable(i), key);
        if (innerTable || exactly(outerTable, key)) continue;
        // A key another outer table bears exactly is that table's, though the outer table's name is the same
        // (`FROM PRJ P1, PRJ ... WHERE Q.X = PRJ.X`).
        bool outerByName = SameText(outerTable->GetNamePtr(), key);
        for (int i = 0; i < outer->GetTableCount(); i++) {
            const ZSQLTableRef* table = outer->GetTable(i);
            if (table != nullptr && table != outerTable &&
                (exactly(table, key) || (!outerByName && SameText(table->GetNamePtr(), key))))
                return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Tables and columns

bool ZSQLValidation::TableExists(const char* tableName) {
    TableControl control;
    int32_t rc = control.Bind(tableName != nullptr ? tableName : "");
    if (Ok(rc)) return true;
    // A table the user may not read is answered as one that does not exist, code included: the answer
    // must not tell that a table of that name is there.
    context.SetStatus(rc == ZDB_E_ACCESS ? ZDB_E_NO_BASE : rc);
    return false;
}

bool ZSQLValidation::DBColumnExists(ZSQLColumnRef* column, const char* tableName) {
    if (column == nullptr) return false;
    if (tableName == nullptr) tableName = "";
    std::string name = column->GetColumnNamePtr();

    if (SameText(name.c_str(), "R")) {
        // The row identifier of any table; the kernel is not asked.
        column->SetTableName(tableName);
        column->SetFieldNumber(ZSQLColumnRef::kRowIdFieldNumber);
        column->SetType(ZSQLColumnRef::kRowIdType);
        column->SetFlags(0);
        context.logDebug(kColumnSource, "Column \"R\" is a row identifier pseduo column.\n");
        return true;
    }
    int number = column->GetFieldNumber();
    if (number >= 1)
        context.logDebug(kColumnSource, "Checking if column #%d exists in table \"%s\".\n", number,
                         tableName);
    else
        context.logDebug(kColumnSource, "Checking if column \"%s\" exists in table \"%s\".\n", name.c_str(),
                         tableName);

    context.SetStatus(ZSQLFilter::kStatusDone);
    TableControl control;
    int32_t rc = control.Bind(tableName);
    if (!Ok(rc)) {
        context.SetStatus(rc);
        return false;
    }
    if (name.size() >= ZDB_FIELD_NAME_BUFFER) {
        context.SetStatus(ZDB_E_NAME_LONG);
        return false;
    }
    char field[ZDB_FIELD_NAME_BUFFER + 1] = {};
    std::memcpy(field, name.c_str(), name.size());
    int32_t fieldNumber = number;
    int32_t type = 0;
    int32_t flags = 0;
    rc = ZdbCheckField(control.handle(), field, &fieldNumber, &type, &flags);
    if (!Ok(rc)) {
        context.SetStatus(rc);
        return false;
    }
    column->SetTableName(tableName);
    column->SetFieldNumber(fieldNumber);
    column->SetType(type);
    column->SetFlags(flags);
    context.logDebug(kColumnSource, "Column \"%s\" is of type %d\n", name.c_str(), type);

    // The field's name as the kernel spells it.
    std::memset(field, 0, sizeof field);
    int32_t again = fieldNumber;
    int32_t type2 = 0;
    int32_t flags2 = 0;
    if (Ok(ZdbCheckField(control.handle(), field, &again, &type2, &flags2))) {
        field[ZDB_FIELD_NAME_BUFFER] = '\0';
        column->SetColumnName(field);
    }
    return true;
}

bool ZSQLValidation::DBColumnExists(ZSQLColumnRef* column, ZSQLList<ZSQLTableRef*>* tables) {
    if (column == nullptr || tables == nullptr) return false;
    // The qualifier as the parser left it, or after an earlier lookup the table reference it resolved to:
    // its correlation name when it has one, so that two references of one table stay apart.
    std::string qualifier = column->GetQualifierAsWrittenPtr()[0] != '\0' ? column->GetQualifierAsWrittenPtr()
                                                                          : column->GetTableNamePtr();
    std::string name = column->GetColumnNamePtr();
    if (qualifier.empty()) {
        context.logInfo(kColumnSource,
                        "Column column \"%s\" is specified to exist in one of %d tables. Checking...\n",
                        name.c_str(), tables->count());
        for (int i = 0; i < tables->count(); i++) {
            ZSQLTableRef* table = tables->get(i);
            if (table == nullptr || !DBColumnExists(column, table->GetNamePtr())) continue;
            column->SetTableName(table->GetNamePtr());
            column->SetQualifierAsWritten(table->GetAliasPtr());
            return true;
        }
        return false;
    }
    context.logInfo(kColumnSource,
                    "Column column \"%s\" is specified to exist in table \"%s\". Checking...\n", name.c_str(),
                    qualifier.c_str());
    // A table named exactly (by its correlation name, or by its name when it has none) comes before one
    // whose name matches behind a correlation name: in FROM EMP, EMP E2 the qualifier EMP is the first.
    for (bool exactly : {true, false}) {
        for (int i = 0; i < tables->count(); i++) {
            ZSQLTableRef* table = tables->get(i);
            if (table == nullptr) continue;
            const bool aliased = table->GetAliasPtr()[0] != '\0';
            const bool named =
                exactly ? SameText(qualifier.c_str(), aliased ? table->GetAliasPtr() : table->GetNamePtr())
                        : aliased && SameText(qualifier.c_str(), table->GetNamePtr());
            if (!named || !DBColumnExists(column, table->GetNamePtr())) continue;
            column->SetTableName(table->GetNamePtr());
            column->SetQualifierAsWritten(table->GetAliasPtr());
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Scalars, predicates and conditions

ZSQLScalar* zsqlvalidation::ResolveQuotedName(ZSQLFilter& filter, ZSQLStatement* statement,
                                              ZSQLScalar* scalar) {
    auto* text = dynamic_cast<ZSQLChar*>(scalar);
    if (text == nullptr || !text->IsQuotedName() || text->GetTextPtr()[0] == '\0') return scalar;
    auto* column = new ZSQLColumnRef(text->GetTextPtr());
    const int status = filter.GetStatus();
    ZSQLValidation validation(filter);
    bool found;
    if (auto* select = dynamic_cast<ZSQLStmtSelect*>(statement))
        found = validation.DBColumnExists(column, select->GetTableList());
    else
        found = validation.DBColumnExists(column, StatementTable(statement).c_str());
    filter.SetStatus(status);
    if (!found) {
        zsqlDelete(column);
        return scalar;
    }
    column->SetQuotedName(true);
    zsqlDelete(text);
    return column;
}

namespace {

// Resolves a column of a condition of statement: through the FROM list of a SELECT, else by the
// statement's table. The fault is InSelect for a SELECT, else Other, whose text names the table too when
// it takes two names.
template <ZSQLFault InSelect, ZSQLFault Other>
bool ResolveConditionColumn(ZSQLFilter& filter, ZSQLStatement* statement, ZSQLColumnRef* column) {
    if (auto* select = dynamic_cast<ZSQLStmtSelect*>(statement)) {
        if (ZSQLValidation(filter).DBColumnExists(column, select->GetTableList())) return true;
        return Fault<InSelect>(filter, column->GetColumnNamePtr());
    }
    std::string table = StatementTable(statement);
    // A qualifier names the statement's table, by its name or its correlation name; any other is a table
    // the statement does not have, refused as a SELECT refuses it.
    const char* qualifier = column->GetQualifierAsWrittenPtr()[0] != '\0' ? column->GetQualifierAsWrittenPtr()
                                                                          : column->GetTableNamePtr();
    if (qualifier[0] != '\0' && !SameText(qualifier, table.c_str()) &&
        !SameText(qualifier, StatementAlias(statement).c_str()))
        return Fault<InSelect>(filter, column->GetColumnNamePtr());
    if (ZSQLValidation(filter).DBColumnExists(column, table.c_str())) return true;
    if constexpr (zsqlfaults::FormatFits(zsqlfaults::Row(Other).text, "ss", 2))
        return Fault<Other>(filter, column->GetColumnNamePtr(), table.c_str());
    else
        return Fault<Other>(filter, column->GetColumnNamePtr());
}

} // namespace

bool ZSQLValidation::ValidateScalar(ZSQLStatement* statement, ZSQLScalar* scalar) {
    if (scalar == nullptr) return Fault<ZSQLFault::NullScalar>(context);
    if (auto* column = dynamic_cast<ZSQLColumnRef*>(scalar))
        return ResolveConditionColumn<ZSQLFault::ScalarColumn, ZSQLFault::ScalarTableColumn>(
            context, statement, column);
    if (auto* function = dynamic_cast<ZSQLFunctionRef*>(scalar)) {
        if (!ValidateScalar(statement, function->GetArgument())) return false;
        auto* argument = dynamic_cast<ZSQLColumnRef*>(function->GetArgument());
        if (argument != nullptr &&
            (argument->GetType() == ZARN_FIELD_TEXT || argument->GetType() == ZARN_FIELD_PHRASE ||
             argument->GetType() == ZARN_FIELD_STRING))
            return Fault<ZSQLFault::AggregateType>(context);
        return true;
    }
    return true;
}

bool ZSQLValidation::ValidatePredicate(ZSQLStatement* statement, ZSQLPredicate* predicate) {
    if (predicate == nullptr || !predicate->IsActive()) return true;

    if (auto* nullTest = dynamic_cast<ZSQLNullTest*>(predicate)) {
        if (nullTest->GetOperand() == nullptr) return ValidateScalar(statement, nullptr);
        return ResolveConditionColumn<ZSQLFault::NullTestSelect, ZSQLFault::NullTestOther>(
            context, statement, nullTest->GetOperand());
    }
    if (auto* between = dynamic_cast<ZSQLBetweenTest*>(predicate)) {
        between->SetOperand(ResolveQuotedName(context, statement, between->GetOperand()));
        between->SetLow(ResolveQuotedName(context, statement, between->GetLow()));
        between->SetHigh(ResolveQuotedName(context, statement, between->GetHigh()));
        return ValidateScalar(statement, between->GetLow()) &&
               ValidateScalar(statement, between->GetHigh()) &&
               ValidateScalar(statement, between->GetOperand());
    }
    if (auto* like = dynamic_cast<ZSQLLikePredicate*>(predicate)) {
        auto* column = dynamic_cast<ZSQLColumnRef*>(like->GetLeft());
        // Anything but a column is refused when the condition is translated; a missing side is refused here.
        if (column == nullptr) return ValidateScalar(statement, like->GetLeft());
        if (!ResolveConditionColumn<ZSQLFault::LikeSelect, ZSQLFault::LikeOther>(context, statement, column))
            return false;
        if (column->GetType() != ZARN_FIELD_TEXT && column->GetType() != ZARN_FIELD_PHRASE)
            return Fault<ZSQLFault::LikeType>(context, column->GetColumnNamePtr());
        return true;
    }
    if (auto* comparison = dynamic_cast<ZSQLComparison*>(predicate)) {
        comparison->SetLeft(ResolveQuotedName(context, statement, comparison->GetLeft()));
        comparison->SetRight(ResolveQuotedName(context, statement, comparison->GetRight()));
        return ValidateScalar(statement, comparison->GetLeft()) &&
               ValidateScalar(statement, comparison->GetRight());
    }

    auto* subselect = dynamic_cast<ZSQLSubselect*>(predicate);
    if (subselect == nullptr || subselect->GetSelect() == nullptr)
        return Fault<ZSQLFault::PredicateType>(context);

    subselect->SetLeft(ResolveQuotedName(context, statement, subselect->GetLeft()));
    if (!ValidateScalar(statement, subselect->GetLeft())) return false;
    auto* left = dynamic_cast<ZSQLColumnRef*>(subselect->GetLeft());
    if (left == nullptr) return Fault<ZSQLFault::SubselectLeft>(context);
    ZSQLStmtSelect* inner = subselect->GetSelect();
    // Uncorrelated: the inner SELECT runs as a search set of its own, and so does every member of a UNION;
    // a later member that names a table of the outer statement is a correlated UNION.
    if (!inner->ReferencesOuterTable(statement)) {
        for (ZSQLStmtSelect* m = inner->GetUnionNext(); m != nullptr; m = m->GetUnionNext())
            if (m->ReferencesOuterTable(statement)) {
                context.SetStatus(0);
                reply.WriteFault(0, "A correlated subselect with UNION is not supported in a condition.", -1,
                                 kCorrelatedSource, "validation");
                return false;
            }
        return ValidateSelect(inner);
    }

    // Correlated: the outer table is the one of the column before the operator.
    auto Refuse = [&](const char* text) {
        context.SetStatus(0);
        reply.WriteFault(0, text, -1, kCorrelatedSource, "validation");
        return false;
    };
    ZSQLTableRef* outerTable = nullptr;
    if (auto* outer = dynamic_cast<ZSQLStmtSelect*>(statement))
        outerTable =
            outer->FindTable(left->GetQualifierAsWrittenPtr()[0] != '\0' ? left->GetQualifierAsWrittenPtr()
                                                                         : left->GetTableNamePtr());
    else if (auto* update = dynamic_cast<ZSQLStmtUpdate*>(statement))
        outerTable = update->GetTable();
    else if (auto* del = dynamic_cast<ZSQLStmtDelete*>(statement))
        outerTable = del->GetTable();
    // A DELETE keeps its correlation name on the statement; the outer table's copy takes it.
    std::string outerAlias = outerTable != nullptr ? outerTable->GetAliasPtr() : "";
    if (auto* del = dynamic_cast<ZSQLStmtDelete*>(statement)) outerAlias = del->GetAliasPtr();
    if (outerTable == nullptr) return Fault<ZSQLFault::SubselectOuterTable>(context, left->GetTableNamePtr());
    if (dynamic_cast<ZSQLFunctionRef*>(inner->GetSelectItem(0)) != nullptr)
        return Refuse("A correlated subselect that selects an aggregate is not supported in a condition.");
    auto* item = dynamic_cast<ZSQLColumnRef*>(inner->GetSelectItem(0));
    if (item == nullptr) return Fault<ZSQLFault::SubselectInnerItem>(context);
    // An unqualified item is the inner tables' (or else the outer table's), as the rows' SELECT below
    // resolves it.
    std::string qualifier = item->GetTableNamePtr();
    if (!qualifier.empty() && inner->FindTable(qualifier.c_str()) == nullptr &&
        !SameText(qualifier.c_str(), outerTable->GetNamePtr()) &&
        !SameText(qualifier.c_str(), outerAlias.c_str()))
        return Fault<ZSQLFault::SubselectInnerTable>(context, qualifier.c_str());
    if (inner->UnionDepth() >= 1)
        return Refuse("A correlated subselect with UNION is not supported in a condition.");
    if (NamesAnotherOuterTable(inner, statement, outerTable))
        return Refuse("A correlated subselect that names an outer table other than the one of the column "
                      "before its operator is not supported.");

    // The outer rows the predicate holds for: SELECT outer.R FROM inner tables, outer table WHERE left op
    // item AND the inner WHERE. The inner tables come first, so that an unqualified column is theirs.
    auto build = [&](bool withComparison) -> ZSQLStmtSelect* {
        auto* rows = new ZSQLStmtSelect();
        rows->SetTopLevel(false);
        for (int i = 0; i < inner->GetTableCount(); i++)
            if (inner->GetTable(i) != nullptr) rows->AddTable(new ZSQLTableRef(*inner->GetTable(i)));
        auto* outerCopy = new ZSQLTableRef(*outerTable);
        outerCopy->SetAlias(outerAlias.c_str());
        if (!rows->AddTable(outerCopy)) zsqlDelete(outerCopy);
        auto* rowId = new ZSQLColumnRef("R");
        rowId->SetTableName(!outerAlias.empty() ? outerAlias.c_str() : outerTable->GetNamePtr());
        rows->AddSelectItem(rowId);
        if (withComparison) {
            const int op = subselect->GetOperator() == ZSQLCMP_IN ? ZSQLCMP_EQ : subselect->GetOperator();
            // The column before the operator is the outer table's, by the correlation name the copy has.
            ZSQLColumnRef* outerColumn = CopyColumn(left);
            if (!outerAlias.empty()) outerColumn->SetQualifierAsWritten(outerAlias.c_str());
            rows->AddWhereCondition(new ZSQLComparison(op, outerColumn, CopyColumn(item)), false);
        }
        if (inner->GetWhere() != nullptr) rows->AddWhereCondition(inner->GetWhere(), true);
        return rows;
    };
    std::unique_ptr<ZSQLStmtSelect, void (*)(ZSQLStmtSelect*)> rows(build(true), zsqlDelete);
    std::unique_ptr<ZSQLStmtSelect, void (*)(ZSQLStmtSelect*)> check(
        subselect->GetOperator() == ZSQLCMP_IN ? nullptr : build(false), zsqlDelete);
    // Validated, the tables without a correlation name move to the front of the FROM list: the search reads
    // a qualifier that is no correlation name as the first table of that name, which for FROM EMP WHERE ...
    // (SELECT ... FROM EMP E2 ...) must be the table without one.
    auto outerFirst = [](ZSQLStmtSelect* select) {
        ZSQLList<ZSQLTableRef*>* tables = select->GetTableList();
        std::vector<ZSQLTableRef*> plain, named;
        for (int i = 0; i < tables->count(); i++)
            (tables->get(i) != nullptr && tables->get(i)->GetAliasPtr()[0] != '\0' ? named : plain)
                .push_back(tables->get(i));
        while (tables->count() > 0)
            tables->removeAt(0);
        for (ZSQLTableRef* t : plain)
            tables->append(t);
        for (ZSQLTableRef* t : named)
            tables->append(t);
    };
    if (!ValidateSelect(rows.get())) return false;
    outerFirst(rows.get());
    if (check) {
        if (!ValidateSelect(check.get())) return false;
        outerFirst(check.get());
    }
    subselect->SetCorrelated(rows.release(), check.release());
    context.logInfo(zsqlfaults::kPredicate,
                    "Correlated subselect: answered through the outer rows it holds for.");
    return true;
}

bool zsqlvalidation::ValidateConditionTree(ZSQLFilter& filter, ZSQLStatement* statement,
                                           ZSQLCondition* condition, bool* rewritten) {
    *rewritten = false;
    // Left side before right side, as written; walked with a stack of its own so that a WHERE of many
    // thousands of terms needs no deep recursion. Each node comes with whether every row must meet it
    // (it stands in a chain of ANDs with no NOT above it).
    std::vector<std::pair<ZSQLCondition*, bool>> pending{{condition, true}};
    while (!pending.empty()) {
        auto [node, mustHold] = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        mustHold = mustHold && !node->IsNegated();
        if (auto* composite = dynamic_cast<ZSQLCompositeCondition*>(node)) {
            const bool sidesMustHold = mustHold && composite->GetOperator() == ZSQLLOGIC_AND;
            pending.push_back({composite->GetRight(), sidesMustHold});
            pending.push_back({composite->GetLeft(), sidesMustHold});
            continue;
        }
        auto* predicate = dynamic_cast<ZSQLPredicate*>(node);
        if (predicate == nullptr) return Fault<ZSQLFault::ConditionPart>(filter);
        // A subselect that names a table of the outer SELECT becomes a join, which every row must meet:
        // under NOT or OR that would answer the rows of the condition without its NOT or its OR.
        if (auto* correlated = dynamic_cast<ZSQLSubselect*>(predicate); correlated != nullptr && !mustHold) {
            if (correlated->IsActive() && correlated->GetSelect() != nullptr &&
                correlated->GetSelect()->ReferencesOuterTable(statement)) {
                filter.SetStatus(0);
                filter.Reply().WriteFault(
                    0, "A subselect that names a table of the outer SELECT cannot stand under NOT or OR.", -1,
                    kCorrelatedSource, "validation");
                return false;
            }
        }
        // A subselect predicate is never deleted by a rewrite, only switched inactive: reading it after the
        // call is safe, and its switch tells that the tree has changed under this walk.
        auto* subselect = dynamic_cast<ZSQLSubselect*>(predicate);
        bool wasActive = subselect != nullptr && subselect->IsActive();
        bool valid = ZSQLValidation(filter).ValidatePredicate(statement, predicate);
        if (wasActive && !subselect->IsActive()) {
            *rewritten = true;
            return valid;
        }
        if (!valid) return false;
    }
    return true;
}

bool ZSQLValidation::ValidateCondition(ZSQLStatement* statement, ZSQLCondition* condition) {
    bool rewritten = false;
    return zsqlvalidation::ValidateConditionTree(context, statement, condition, &rewritten);
}

bool ZSQLValidation::ValidateLiteralSelect(ZSQLLiteralSelect* literalSelect, const ZSQLStatement* itemOf) {
    ZSQLStmtSelect* select = literalSelect != nullptr ? literalSelect->GetSelect() : nullptr;
    if (select == nullptr) return true;
    // A select item is answered once, not per outer row: a subselect naming an outer table would be
    // validated against its own tables alone and fail with a misleading unknown column.
    const char* message = nullptr;
    bool correlatedItem = itemOf != nullptr && select->ReferencesOuterTable(itemOf);
    if (!correlatedItem && !ValidateSelect(select)) return false;
    select->SetTopLevel(false);
    if (correlatedItem) {
        message = "A correlated subselect as a select item is not supported.";
    } else if (select->GetSelectItemCount() > 1) {
        message = "A subselect statement in the VALUES list of an INSERT may only return one column.";
    } else if (select->UnionDepth() >= 1) {
        message = "Cannot use UNION in a subselect statement within an INSERT.";
    } else if (select->GetSelectItemCount() == 0) {
        int fields = 0;
        for (int i = 0; i < select->GetTableCount(); i++) {
            ZSQLTableRef* table = select->GetTable(i);
            if (table == nullptr) continue;
            table->LoadFields();
            if (table->GetFields() != nullptr) fields += table->GetFields()->count();
        }
        if (fields > 1) message = "Subselect expression returns more than one column.";
    }
    if (message == nullptr) return true;
    context.SetStatus(0);
    reply.WriteFault(0, message, -1, kLiteralSelectSource, "validation");
    return false;
}
