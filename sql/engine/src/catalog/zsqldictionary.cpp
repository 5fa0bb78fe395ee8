// The catalog of schema ZDBS: the result description of a catalog select (which also completes its select
// list), the row lists of TABLES, COLUMNS and KEYREFS built from the kernel with the statement's WHERE
// condition evaluated in memory, and the fetch of one catalog row.
//
// Catalog texts come from the kernel (names of bases, fields and users); at top level they are written
// XML-escaped like every other value, so no name can change the structure of a reply.
#include "zsqldictionary.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>

#include "zarnfieldinfo.h"
#include "zdbsrtl64.h"
#include "zsqlnodes.h"
#include "zsqlresultset.h"
#include "zsqltypes.h"

namespace {

// Source names written with faults and log lines. kBuilderSource is what BuilderFault uses unless
// it is given another; kUnsupportedSource is used only for a condition kind that Evaluate does not
// handle.
constexpr const char kMetaSource[] = "ZSQLFilter::CreateDictionaryMetaData";
constexpr const char kBuilderSource[] = "DICT_GetTablesList";
constexpr const char kUnsupportedSource[] = "ZDICT_GetTablesList";
constexpr const char kColumnsSource[] = "ZSQLFilter::DICT_GetColumnsList";
constexpr const char kReferencesSource[] = "ZSQLFilter::DICT_GetReferencesList";
constexpr const char kDictRowSource[] = "ZSQLFilter::GetNextDictRow";
constexpr const char kStaticSource[] = "ZSQLFilter::GetStaticRow";

// The underlying values 0, 1 and 2 index the occurs array of CreateDictionaryMetaData. This order
// also decides which table describes the result when a statement names several: TABLES comes
// before COLUMNS, which comes before KEYREFS.
enum class Table { Tables, Columns, References };

// One column of a catalog table: the table it belongs to and the kernel type its result column is
// described with.
struct SchemaColumn {
    const char* name;
    Table table;
    int type; // kernel type: ZARN_FIELD_PHRASE (VARCHAR) or ZARN_FIELD_INTEGER
    // Answered only when a statement names it: a `*` gives the table's documented columns, so that what
    // such a select (and sqlgettabledesc) answers keeps its shape.
    bool namedOnly = false;
};

// The schema, in the order of its tables' columns. MAXLENGTH is the maxLength a result column of the
// field is described with: the n of a VARCHAR(n), 255 for a VARCHAR without one, the type's own for the
// other types.
const SchemaColumn kSchema[] = {
    {"NAME", Table::Tables, ZARN_FIELD_PHRASE},
    {"OWNER", Table::Tables, ZARN_FIELD_PHRASE},
    {"TABLENAME", Table::Columns, ZARN_FIELD_PHRASE},
    {"COLNAME", Table::Columns, ZARN_FIELD_PHRASE},
    {"SQLTYPE", Table::Columns, ZARN_FIELD_PHRASE},
    {"NULLABLE", Table::Columns, ZARN_FIELD_INTEGER},
    {"ORDINAL", Table::Columns, ZARN_FIELD_INTEGER},
    {"PRIMARYKEY", Table::Columns, ZARN_FIELD_INTEGER},
    {"MAXLENGTH", Table::Columns, ZARN_FIELD_INTEGER, true},
    {"FKTABLE_NAME", Table::References, ZARN_FIELD_PHRASE},
    {"FKCOLUMN_NAME", Table::References, ZARN_FIELD_PHRASE},
    {"PKTABLE_NAME", Table::References, ZARN_FIELD_PHRASE},
    {"PKCOLUMN_NAME", Table::References, ZARN_FIELD_PHRASE},
    {"DELETE_RULE", Table::References, ZARN_FIELD_PHRASE},
    {"UPDATE_RULE", Table::References, ZARN_FIELD_PHRASE},
};

// The name each table goes by in FROM and in result descriptions. References is the default branch
// and is called KEYREFS.
const char* TableName(Table t) {
    switch (t) {
    case Table::Tables:
        return "TABLES";
    case Table::Columns:
        return "COLUMNS";
    default:
        return "KEYREFS";
    }
}

// Every name in kSchema is unique, so the name alone gives the column and its table. Case is
// ignored, so "colname" finds COLNAME. Returns nullptr for a name that no catalog table has.
const SchemaColumn* FindSchemaColumn(const char* name) {
    for (const SchemaColumn& c : kSchema)
        if (strcasecmp(c.name, name) == 0) return &c;
    return nullptr;
}

// The catalog table of a FROM name, false for another name.
bool CatalogTable(const char* name, Table& table) {
    // The FROM name is compared against TableName ignoring case, so "keyrefs" selects References.
    for (Table t : {Table::Tables, Table::Columns, Table::References}) {
        if (strcasecmp(name, TableName(t)) == 0) {
            table = t;
            return true;
        }
    }
    return false;
}

// The column of a select item: the item itself or a function's argument.
ZSQLColumnRef* ItemColumn(ZSQLScalar* item) {
    // For an item such as COUNT(NAME) this gives the argument column. It gives nullptr for a
    // literal, or for a function whose argument is not a column.
    if (auto* function = dynamic_cast<ZSQLFunctionRef*>(item))
        return dynamic_cast<ZSQLColumnRef*>(function->GetArgument());
    return dynamic_cast<ZSQLColumnRef*>(item);
}

// Catalog values always travel as text, so integer columns are written in decimal; ORDINAL 7
// becomes "7".
std::string Decimal(int n) {
    return std::to_string(n);
}

// The value of a column of one row as conditions and the row fetch see it; false when the table has no
// column of that name.
using ValueOf = bool (*)(const void* row, const char* column, std::string& value);

// p must point to a ZDBSTables. Only NAME and OWNER are known, compared ignoring case.
bool TablesValue(const void* p, const char* column, std::string& value) {
    auto* row = static_cast<const ZDBSTables*>(p);
    if (strcasecmp(column, "NAME") == 0)
        value = row->name.c_str();
    else if (strcasecmp(column, "OWNER") == 0)
        value = row->owner.c_str();
    else
        return false;
    return true;
}

// p must point to a ZDBSColumns. NULLABLE and PRIMARYKEY read as "1" or "0". MAXLENGTH goes
// through MaxLength, which may compute and cache its value; that is why the const is cast away.
bool ColumnsValue(const void* p, const char* column, std::string& value) {
    auto* row = static_cast<const ZDBSColumns*>(p);
    if (strcasecmp(column, "TABLENAME") == 0)
        value = row->tableName.c_str();
    else if (strcasecmp(column, "COLNAME") == 0)
        value = row->colName.c_str();
    else if (strcasecmp(column, "SQLTYPE") == 0)
        value = row->sqlType.c_str();
    else if (strcasecmp(column, "NULLABLE") == 0)
        value = Decimal(row->nullable ? 1 : 0);
    else if (strcasecmp(column, "ORDINAL") == 0)
        value = Decimal(row->ordinal);
    else if (strcasecmp(column, "PRIMARYKEY") == 0)
        value = Decimal(row->primaryKey ? 1 : 0);
    else if (strcasecmp(column, "MAXLENGTH") == 0)
        value = Decimal(const_cast<ZDBSColumns*>(row)->MaxLength());
    else
        return false;
    return true;
}

// p must point to a ZDBSReference. The two rules are given through ZDBSActionText, so any unknown
// action code reads as RESTRICT.
bool ReferencesValue(const void* p, const char* column, std::string& value) {
    auto* row = static_cast<const ZDBSReference*>(p);
    if (strcasecmp(column, "FKTABLE_NAME") == 0)
        value = row->fkTableName.c_str();
    else if (strcasecmp(column, "FKCOLUMN_NAME") == 0)
        value = row->fkColumnName.c_str();
    else if (strcasecmp(column, "PKTABLE_NAME") == 0)
        value = row->pkTableName.c_str();
    else if (strcasecmp(column, "PKCOLUMN_NAME") == 0)
        value = row->pkColumnName.c_str();
    else if (strcasecmp(column, "DELETE_RULE") == 0)
        value = ZDBSActionText(row->deleteRule);
    else if (strcasecmp(column, "UPDATE_RULE") == 0)
        value = ZDBSActionText(row->updateRule);
    else
        return false;
    return true;
}

// A three-valued match. Fault means a fault has already been written to the reply, and the caller
// must drop the whole list it is building.
enum class Match { No, Yes, Fault };

// Clears the status and writes a fault with code 0 under the given source; it always returns
// false.
bool BuilderFault(ZSQLFilter* filter, const char* text, const char* source = kBuilderSource) {
    filter->SetStatus(0);
    filter->Reply().WriteFault(0, text, -1, source, "execution");
    return false;
}

// LIKE is evaluated as a case-blind substring test, not as a pattern: 'cust' matches
// "MYCUSTOMERS", and % or _ are compared as plain characters. An empty needle is found in every
// text.
bool ContainsNoCase(const std::string& haystack, const char* needle) {
    size_t n = std::strlen(needle);
    if (n == 0) return true;
    for (size_t i = 0; i + n <= haystack.size(); ++i)
        if (strncasecmp(haystack.c_str() + i, needle, n) == 0) return true;
    return false;
}

// A Fault passes through unchanged whether negated or not; otherwise negation swaps Yes and No.
Match Invert(Match m, bool negated) {
    if (!negated || m == Match::Fault) return m;
    return m == Match::Yes ? Match::No : Match::Yes;
}

// Whether one catalog row meets condition. A negated condition (NOT, NOT LIKE) is honoured.
Match Evaluate(ZSQLFilter* filter, ZSQLCondition* condition, Table table, const void* row, ValueOf valueOf,
               int level) {
    // A missing or inactive condition lets every row through.
    if (condition == nullptr || !condition->IsActive()) return Match::Yes;
    // For KEYREFS, an unknown column or an unsupported condition quietly rejects the row instead
    // of writing a fault.
    bool keyrefs = table == Table::References;
    std::string value;
    // The LIKE predicate: its left side must be a column of the row's table.
    if (auto* like = dynamic_cast<ZSQLLikePredicate*>(condition)) {
        auto* column = dynamic_cast<ZSQLColumnRef*>(like->GetLeft());
        if (column == nullptr) {
            BuilderFault(filter, "The LIKE predicate requires a column reference as an LVALUE.");
            return Match::Fault;
        }
        // If valueOf does not know the column, KEYREFS rejects the row, while TABLES and COLUMNS
        // fail the whole statement.
        if (!valueOf(row, column->GetColumnNamePtr(), value)) {
            if (keyrefs) return Match::No;
            CStringBuffer text(128);
            text.format("Column \"%s\" in LIKE predicate cannot be found in ZDBS.TABLES.",
                        column->GetColumnNamePtr());
            BuilderFault(filter, text.c_str());
            return Match::Fault;
        }
        // Without a pattern object the pattern is empty text. The null check below is then
        // skipped, and ContainsNoCase matches every row.
        const char* pattern = like->GetPattern() != nullptr ? like->GetPattern()->GetTextPtr() : "";
        // Matching NULL (or '', which stands for it) is unknown, and so is its negation.
        if (like->GetPattern() != nullptr && (like->GetPattern()->IsNull() || pattern[0] == '\0'))
            return Match::No;
        return Invert(ContainsNoCase(value, pattern) ? Match::Yes : Match::No, like->IsNegated());
    }
    // The column may stand on either side of the comparison, and the other side must be a literal.
    if (auto* comparison = dynamic_cast<ZSQLComparison*>(condition)) {
        auto* left = dynamic_cast<ZSQLColumnRef*>(comparison->GetLeft());
        // The right side is tried only when the left side is not a column.
        ZSQLColumnRef* column = left != nullptr ? left : dynamic_cast<ZSQLColumnRef*>(comparison->GetRight());
        if (column == nullptr) {
            BuilderFault(filter, "A comparison must include a column reference");
            return Match::Fault;
        }
        ZSQLScalar* literal = left != nullptr ? comparison->GetRight() : comparison->GetLeft();
        // A column compared with another column, or with an expression that is not a literal, is
        // refused.
        if (literal == nullptr || !literal->IsLiteral()) {
            BuilderFault(filter,
                         table == Table::Tables
                             ? "A comparison must include an expression that evaulates to a constant value."
                             : "A comparison must include an expression that evaluates to a constant value.");
            return Match::Fault;
        }
        // The handling of an unknown column is the same as for LIKE: KEYREFS skips the row, while
        // the other tables write a fault.
        if (!valueOf(row, column->GetColumnNamePtr(), value)) {
            if (keyrefs) return Match::No;
            CStringBuffer text(128);
            text.format("Column \"%s\" in comparison cannot be found in ZDBS.TABLES.",
                        column->GetColumnNamePtr());
            BuilderFault(filter, text.c_str());
            return Match::Fault;
        }
        int op = comparison->GetOperator();
        const char* constant = literal->GetTextPtr();
        // A comparison with NULL (or '', which stands for it) is unknown, and so is its negation.
        if (literal->IsNull() || (dynamic_cast<ZSQLChar*>(literal) != nullptr && constant[0] == '\0'))
            return Match::No;
        bool match;
        // Operator code 0 with the constant '%' matches every row of TABLES and COLUMNS. For
        // KEYREFS the '%' is compared as ordinary text.
        if (op == 0 && !keyrefs && std::strcmp(constant, "%") == 0) {
            match = true;
        } else {
            // The constant is put first when it was written first, so 'M' < NAME is decided as
            // written. The comparison is textual and ignores case, so ORDINAL values compare as
            // text: strcasecmp("10", "9") is negative, so 10 counts as less than 9.
            int cmp =
                left != nullptr ? strcasecmp(value.c_str(), constant) : strcasecmp(constant, value.c_str());
            match = ZSQLComparison::Holds(op, cmp);
        }
        return Invert(match ? Match::Yes : Match::No, comparison->IsNegated());
    }
    // Operator 1 stops at a left Yes (OR); any other operator stops at a left No (AND). A Fault on
    // the left returns at once, without evaluating the right side. Negation applies to the
    // combined result.
    if (auto* composite = dynamic_cast<ZSQLCompositeCondition*>(condition)) {
        filter->logDebug(kBuilderSource, "Translating composite condition level=#%d\n", level);
        Match left = Evaluate(filter, composite->GetLeft(), table, row, valueOf, level + 1);
        if (left == Match::Fault) return left;
        Match result;
        if (composite->GetOperator() == 1)
            result = left == Match::Yes
                         ? left
                         : Evaluate(filter, composite->GetRight(), table, row, valueOf, level + 1);
        else
            result = left == Match::No
                         ? left
                         : Evaluate(filter, composite->GetRight(), table, row, valueOf, level + 1);
        return Invert(result, composite->IsNegated());
    }
    // Any other condition kind, for example IN or BETWEEN nodes, is a fault except on KEYREFS.
    if (keyrefs) return Match::No;
    BuilderFault(filter, "Condition type not yet supported", kUnsupportedSource);
    return Match::Fault;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Row records

const char* ZDBSActionText(int code) {
    // Any code other than the four named ones reads as RESTRICT.
    switch (code) {
    case ZDB_ACTION_CASCADE:
        return "CASCADE";
    case ZDB_ACTION_NO_ACTION:
        return "NO_ACTION";
    case ZDB_ACTION_SET_NULL:
        return "SET_NULL";
    case ZDB_ACTION_SET_DEFAULT:
        return "SET_DEFAULT";
    default:
        return "RESTRICT";
    }
}

// The value is cached in maxLength, where a negative value means not yet computed. With no field
// the result is 0. Otherwise the type row's length is used, unknown kernel types take VARCHAR's
// 255, and a PHRASE field with a declared length takes that length. For example, a PHRASE declared
// as 40 gives 40, and an INTEGER gives 4. Once cached, clearing field no longer matters.
int ZDBSColumns::MaxLength() {
    if (maxLength >= 0 || field == nullptr) return maxLength < 0 ? 0 : maxLength;
    const ZSQLTypeFacts* facts = zsqlTypeOfKernelType(field->getType());
    maxLength = facts != nullptr ? facts->maxLength : zsqlType(ZSQLTypeId::Varchar).maxLength;
    if (field->getType() == ZARN_FIELD_PHRASE && field->getDeclaredLength() > 0)
        maxLength = field->getDeclaredLength();
    return maxLength;
}

// The foreign-key table is the database itself. With a null rule only that name is set, and the
// other fields keep their defaults.
ZDBSReference::ZDBSReference(const char* databaseName, const ZdbIntegrityRule* rule) {
    fkTableName.set(databaseName, -1);
    if (rule == nullptr) return;
    kind = rule->kind;
    deleteRule = rule->deleteAction;
    updateRule = rule->updateAction;
    fkColumnName.set(rule->field, -1);
    pkTableName.set(rule->refBase, -1);
    pkColumnName.set(rule->refField, -1);
}

// ---------------------------------------------------------------------------------------------------------
// The result description

ZSQLColumnRef* ZSQLCatalog::AddDictionaryColumn(ZSQLStmtSelect* select, const char* columnName,
                                                const char* tableName, int kernelType) {
    // Appends a ZDBS-qualified column of the given table and kernel type to the select list; this
    // is used to expand `*`.
    auto* column = new ZSQLColumnRef(columnName);
    column->SetTableName(tableName);
    column->SetType(kernelType);
    column->SetQualifier("ZDBS");
    select->AddSelectItem(column);
    return column;
}

// First every FROM name must be a catalog table. Then `*` is expanded, and each column item is
// checked and given its canonical table and type. Finally every select item gets a result column.
// Any fault returns false with the fault already written.
bool ZSQLCatalog::CreateDictionaryMetaData(ZSQLStmtSelect* select, ZSQLResultSetMetaData* md) {
    // The fault carries the context's current status as its code.
    auto fault = [&](const char* text) {
        reply.WriteFault(context.GetStatus(), text, -1, kMetaSource, "validation");
        return false;
    };
    bool occurs[3] = {false, false, false};
    for (int t = 0; t < select->GetTableCount(); ++t) {
        Table table;
        const char* name = select->GetTable(t)->GetNamePtr();
        if (!CatalogTable(name, table)) {
            CStringBuffer text(128);
            text.format("Table \"ZDBS.%s\" does not exist.", name);
            return fault(text.c_str());
        }
        occurs[static_cast<int>(table)] = true;
    }
    // TABLES wins over COLUMNS and COLUMNS over KEYREFS; for FROM COLUMNS, TABLES the columns of
    // TABLES describe the result.
    Table winner = occurs[0] ? Table::Tables : occurs[1] ? Table::Columns : Table::References;

    // No select items means `*`. The winner's columns are added under the table name as the
    // statement wrote it, and namedOnly columns such as MAXLENGTH are left out.
    if (select->GetSelectItemCount() == 0) {
        const char* written = "";
        for (int t = 0; t < select->GetTableCount(); ++t) {
            Table table;
            if (CatalogTable(select->GetTable(t)->GetNamePtr(), table) && table == winner) {
                written = select->GetTable(t)->GetNamePtr();
                break;
            }
        }
        for (const SchemaColumn& c : kSchema)
            if (c.table == winner && !c.namedOnly) AddDictionaryColumn(select, c.name, written, c.type);
    }

    // Keyed by the schema's upper-case name, so the lookup below finds an alias whatever case the
    // statement used.
    std::map<std::string, std::string> labels; // upper-case column name -> alias
    for (int i = 0; i < select->GetSelectItemCount(); ++i) {
        ZSQLScalar* item = select->GetSelectItem(i);
        ZSQLColumnRef* column = ItemColumn(item);
        // Literals, and functions over non-columns, need no check against the schema.
        if (column == nullptr) continue;
        const char* qualifier = column->GetQualifierPtr();
        // An unqualified column is accepted; any qualifier other than ZDBS, in any case, is
        // refused.
        if (qualifier[0] != '\0' && strcasecmp(qualifier, "ZDBS") != 0) {
            CStringBuffer text(128);
            text.format("Invalid schema name \"%s\" in column specification.", qualifier);
            return fault(text.c_str());
        }
        // A column of a catalog table the statement does not name is no column of its tables.
        const SchemaColumn* schema = FindSchemaColumn(column->GetColumnNamePtr());
        // For example, SELECT COLNAME FROM TABLES fails here, because COLUMNS is not in the FROM
        // list.
        if (schema != nullptr && !occurs[static_cast<int>(schema->table)]) schema = nullptr;
        if (schema == nullptr) {
            // A bare quoted name that is no column, such as "abc", is turned into a literal when
            // ReplaceColumnWithLiteral succeeds. A non-null result means it was replaced, and the
            // item is skipped.
            if (column == item && column->IsQuotedName() &&
                select->ReplaceColumnWithLiteral(column) != nullptr)
                continue;
            CStringBuffer text(128);
            text.format("Could not find column \"%s\" in any specified table.", column->GetColumnNamePtr());
            return fault(text.c_str());
        }
        // A table prefix, if written, must be the column's own table; TABLES.COLNAME is refused
        // with a hint naming COLUMNS.COLNAME.
        std::string written = column->GetTableNamePtr();
        const char* tableName = TableName(schema->table);
        if (!written.empty() && strcasecmp(written.c_str(), tableName) != 0) {
            CStringBuffer text(256);
            text.format("Column \"%s.%s\" does not exist - perhaps you mean \"%s.%s\"?", written.c_str(),
                        column->GetColumnNamePtr(), tableName, schema->name);
            return fault(text.c_str());
        }
        // Normalising the table name and type here is what lets the row fetch and the description
        // below rely on the schema.
        column->SetTableName(tableName);
        column->SetType(schema->type);
        labels[schema->name] = item->GetAliasPtr();
    }

    // Every result column names the table by the same precedence as the winner above.
    const char* resultTable = occurs[0] ? "ZDBS.TABLES" : occurs[1] ? "ZDBS.COLUMNS" : "ZDBS.KEYREFS";
    for (int i = 0; i < select->GetSelectItemCount(); ++i) {
        ZSQLScalar* item = select->GetSelectItem(i);
        // Every select item, literal or column, becomes one result column. Catalog columns are
        // never nullable and carry the schema's type and the item's alias.
        auto* column = new ZSQLResultSetColumn(item);
        column->SetTableName(resultTable);
        if (ZSQLColumnRef* ref = ItemColumn(item)) {
            const SchemaColumn* schema = FindSchemaColumn(ref->GetColumnNamePtr());
            column->SetNullable(false);
            column->SetTypeCode(schema != nullptr ? schema->type : ZARN_FIELD_PHRASE);
            if (schema != nullptr) column->SetLabel(labels[schema->name].c_str());
        }
        md->AddColumn(column);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Row lists

ZSQLList<ZDBSTables*>* ZSQLCatalog::DICT_GetTablesList(ZSQLList<ZARNDatabaseInfo*>* databases,
                                                       ZSQLCondition* condition, int dbIndex, int level) {
    // A negative dbIndex lists every database, and any other value lists only that one. With three
    // databases and dbIndex -1 the loop runs from 0 to 2; an empty database list gives an empty
    // list. On a Fault the rows gathered so far are freed and nullptr is returned.
    auto* result = new ZSQLList<ZDBSTables*>();
    int first = dbIndex < 0 ? 0 : dbIndex;
    int last = dbIndex < 0 ? databases->count() - 1 : dbIndex;
    for (int d = first; d <= last; ++d) {
        ZARNDatabaseInfo* db = databases->get(d);
        if (db == nullptr) continue;
        // The unique_ptr frees a row the condition rejects; only an accepted row is released into
        // the list.
        auto row = std::make_unique<ZDBSTables>();
        // Row numbers count from 1 and follow the database position, not the number of rows kept.
        row->rowNumber = d + 1;
        row->name.assign(db->name);
        row->owner.assign(db->owner);
        Match m = Evaluate(&context, condition, Table::Tables, row.get(), TablesValue, level);
        if (m == Match::Fault) {
            result->deleteAll();
            delete result;
            return nullptr;
        }
        if (m == Match::Yes) result->append(row.release());
    }
    return result;
}

// When fields is null, each database's field list is loaded and freed when that database is done.
// A given list is used for every database in range. fieldIndex limits the rows the same way
// dbIndex does.
ZSQLList<ZDBSColumns*>* ZSQLCatalog::DICT_GetColumnsList(ZSQLList<ZARNDatabaseInfo*>* databases,
                                                         ZSQLCondition* condition, ZARNFieldInfoList* fields,
                                                         int dbIndex, int fieldIndex, int level) {
    context.logDebug(kColumnsSource, "Column meta data generation started.\n");
    context.logDebug(kColumnsSource, "There are %d databases to process.\n", databases->count());
    auto* result = new ZSQLList<ZDBSColumns*>();
    int first = dbIndex < 0 ? 0 : dbIndex;
    int last = dbIndex < 0 ? databases->count() - 1 : dbIndex;
    // One buffer is reused for every row's type name, and its text is copied into the row each
    // time.
    CStringBuffer sqlType(32);
    for (int d = first; d <= last; ++d) {
        ZARNDatabaseInfo* db = databases->get(d);
        if (db == nullptr) continue;
        std::unique_ptr<ZARNFieldInfoList> loaded;
        ZARNFieldInfoList* list = fields;
        if (list == nullptr) {
            loaded.reset(ZARNFieldInfoList::Load(db->name.c_str()));
            list = loaded.get();
        }
        int from = fieldIndex < 0 ? 0 : fieldIndex;
        int to = fieldIndex < 0 ? list->count() - 1 : fieldIndex;
        for (int f = from; f <= to; ++f) {
            ZARNFieldInfo* field = list->get(f);
            if (field == nullptr) continue;
            context.logDebug(kColumnsSource, "Processing column #%d\n", f + 1);
            auto row = std::make_unique<ZDBSColumns>();
            row->rowNumber = d + 1;
            row->tableName.assign(db->name);
            row->colName.set(field->getFieldName(), -1);
            kernel.SqlTypeName(sqlType, field->getType());
            row->sqlType.assign(sqlType);
            row->nullable = !field->isMandatory();
            row->ordinal = field->getFieldNumber();
            row->primaryKey = field->isPrimaryKey();
            // The declared length is read of the kernel only for a row that asks for it.
            row->field = field;
            // Without a condition every field becomes a row.
            Match m = Match::Yes;
            if (condition == nullptr)
                context.logDebug(kColumnsSource, "No condition - row ok.");
            else
                m = Evaluate(&context, condition, Table::Columns, row.get(), ColumnsValue, level);
            if (m == Match::Fault) {
                result->deleteAll();
                delete result;
                return nullptr;
            }
            if (m == Match::Yes) {
                // MaxLength is cached before field is cleared, because the field belongs to a list
                // that may be freed after this database. The stored row then keeps no pointer into
                // that list.
                row->MaxLength();
                row->field = nullptr;
                context.logDebug(kColumnsSource, "Adding row %d to result list.\n", result->count() + 1);
                result->append(row.release());
            }
        }
    }
    context.logDebug(kColumnsSource, "Column list generated.\n");
    return result;
}

// Rows are appended to the given result, or to a new list if there is none. On any failure the
// whole result, including a list passed in, is freed and nullptr is returned. added counts only
// the rows of this call.
ZSQLList<ZDBSReference*>* ZSQLCatalog::DICT_GetReferencesList(ZSQLList<ZARNDatabaseInfo*>* databases,
                                                              ZSQLCondition* condition,
                                                              ZSQLList<ZDBSReference*>* result, int dbIndex,
                                                              int ruleIndex, int level) {
    context.logDebug(kReferencesSource, "References meta data generation started.\n");
    context.logDebug(kReferencesSource, "There are %d databases to process.\n", databases->count());
    if (result == nullptr) result = new ZSQLList<ZDBSReference*>();
    // Sets the status, reports the kernel's error under the given source, and frees the result.
    auto fail = [&](int rc, const char* source) {
        context.SetStatus(rc);
        kernel.ReportError(rc, source, "");
        result->deleteAll();
        delete result;
        return nullptr;
    };
    int first = dbIndex < 0 ? 0 : dbIndex;
    int last = dbIndex < 0 ? databases->count() - 1 : dbIndex;
    int added = 0;
    for (int d = first; d <= last; ++d) {
        ZARNDatabaseInfo* db = databases->get(d);
        if (db == nullptr) continue;
        // The base is checked for use before its rules are read, because ZdbGetIntegrityRules
        // names no base of its own. An unavailable base is skipped, and any other even code is a
        // failure.
        int rc = ZdbCheckBase(db->name.c_str(), ZDB_CHECK_USE);
        if (rc == ZDB_E_BASE_UNAVAILABLE) continue;
        if ((rc & 1) == 0) return fail(rc, "ZdbGetBaseDef");
        ZdbIntegrityRules* rules = nullptr;
        rc = ZdbGetIntegrityRules(&rules);
        // A code of 0 is passed over as a base without rules, the same way a null rule set is.
        if (rc == 0) continue;
        if ((rc & 1) == 0) return fail(rc, "ZdbGetIntegrityRules");
        if (rules == nullptr) continue;
        // A negative count is treated as 0.
        int count = rules->count > 0 ? rules->count : 0;
        context.logInfo(kReferencesSource, "There are %d referential relations for %s.\n", count,
                        db->name.c_str());
        int from = ruleIndex < 0 ? 0 : ruleIndex;
        // A ruleIndex beyond the count leaves an empty range: with count 3 and ruleIndex 5, the
        // loop runs from 5 to -1 and adds nothing.
        int to = ruleIndex < 0 ? count - 1 : (ruleIndex < count ? ruleIndex : -1);
        for (int r = from; r <= to; ++r) {
            const ZdbIntegrityRule* rule = ZdbRuleAt(rules, r);
            context.logDebug(kReferencesSource, "Processing integrity rule #%d for database \"%s\"\n", r + 1,
                             db->name.c_str());
            // Only foreign-key rules become KEYREFS rows.
            if (rule->kind != ZDB_RULE_FOREIGN_KEY) continue;
            auto row = std::make_unique<ZDBSReference>(db->name.c_str(), rule);
            Match m = Evaluate(&context, condition, Table::References, row.get(), ReferencesValue, level);
            if (m == Match::Fault) {
                // The rule set is freed before the list is dropped on a Fault, just as it is after
                // each database.
                ZdbFreeIntegrityRules(rules);
                result->deleteAll();
                delete result;
                return nullptr;
            }
            if (m == Match::Yes) {
                result->append(row.release());
                ++added;
            }
        }
        ZdbFreeIntegrityRules(rules);
    }
    context.logDebug(kReferencesSource, "Added %d rows to dictionary selection list.\n", added);
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Catalog rows

namespace {

// The rows of the catalog table select reads, for every database, kept in row (shared with its look-ahead
// copies); row keeps none when the databases cannot be listed (the Fault is written) or the condition
// fails.
void LoadCatalogRows(ZSQLFilter& f, ZSQLStmtSelect* select, ZSQLRowData* row) {
    // If the database list cannot be read, the status is set, the kernel error is reported, any
    // partial list is freed, and row gets no rows.
    ZSQLList<ZARNDatabaseInfo*>* databases = nullptr;
    int rc = f.Kernel().GetDatabaseList(&databases);
    if ((rc & 1) == 0) {
        f.SetStatus(rc);
        f.Kernel().ReportError(rc, "ZSQLFilter::BaseList", "execution");
        if (databases != nullptr) {
            databases->deleteAll();
            delete databases;
        }
        return;
    }
    // Frees the database list on every return from here on.
    std::unique_ptr<ZSQLList<ZARNDatabaseInfo*>, void (*)(ZSQLList<ZARNDatabaseInfo*>*)> owned(
        databases, [](ZSQLList<ZARNDatabaseInfo*>* list) {
            if (list == nullptr) return;
            list->deleteAll();
            delete list;
        });
    ZSQLList<ZARNDatabaseInfo*> none;
    // An empty local list is used when the kernel gives no list, so the builders always have one
    // to walk.
    ZSQLList<ZARNDatabaseInfo*>* list = databases != nullptr ? databases : &none;
    Table table;
    // Rows come from the first table the statement names.
    if (!CatalogTable(select->GetTable(0)->GetNamePtr(), table)) return;
    ZSQLCondition* where = select->GetWhere();
    switch (table) {
    case Table::Tables:
        // A nullptr from a builder means its fault is written, and row is left without rows.
        // dictKind tells GetNextDictRow which record type the shared list holds.
        if (auto* rows = ZSQLCatalog(f).DICT_GetTablesList(list, where, -1, 0)) {
            row->dictRows = std::make_shared<ZDBSRowList<ZDBSTables>>(rows);
            row->dictKind = ZSQLRowData::kDictTables;
        }
        break;
    case Table::Columns:
        if (auto* rows = ZSQLCatalog(f).DICT_GetColumnsList(list, where, nullptr, -1, -1, 0)) {
            row->dictRows = std::make_shared<ZDBSRowList<ZDBSColumns>>(rows);
            row->dictKind = ZSQLRowData::kDictColumns;
        }
        break;
    case Table::References:
        if (auto* rows = ZSQLCatalog(f).DICT_GetReferencesList(list, where, nullptr, -1, -1, 0)) {
            row->dictRows = std::make_shared<ZDBSRowList<ZDBSReference>>(rows);
            row->dictKind = ZSQLRowData::kDictReferences;
        }
        break;
    }
}

} // namespace

// The catalog rows are built on the first call and shared through dictRows. Each later call
// delivers the record at currentRecord, which counts from 1; with three rows, a currentRecord of 4
// ends the set with kStatusDone. nullptr without Done means the rows could not be built.
ZSQLRowPtr ZSQLCatalog::GetNextDictRow(ZSQLRowPtr row, ZSQLStmtSelect* select) {
    row = ZSQLNextRowWithoutSearch(context, std::move(row));
    if (!row->dictRows) {
        LoadCatalogRows(context, select, row.get());
        if (!row->dictRows) {
            return nullptr;
        }
    }
    if (row->currentRecord > row->dictRows->Count()) {
        context.logInfo(kDictRowSource, "End of search set reached.\n");
        context.SetStatus(ZSQLFilter::kStatusDone);
        return nullptr;
    }
    // The row's previous values are cleared before this record's values are added, and each row
    // delivered adds one to the result's row count.
    row->Clear();
    if (ZSQLResultSetMetaData* md = reply.GetMetaData()) md->AddRowCount(1);
    int index = row->currentRecord - 1;
    const void* entry = nullptr;
    ValueOf valueOf = nullptr;
    switch (row->dictKind) {
    case ZSQLRowData::kDictTables:
        entry = static_cast<ZDBSRowList<ZDBSTables>*>(row->dictRows.get())->Get(index);
        valueOf = TablesValue;
        break;
    case ZSQLRowData::kDictColumns:
        entry = static_cast<ZDBSRowList<ZDBSColumns>*>(row->dictRows.get())->Get(index);
        valueOf = ColumnsValue;
        break;
    // The default branch holds KEYREFS rows.
    default:
        entry = static_cast<ZDBSRowList<ZDBSReference>*>(row->dictRows.get())->Get(index);
        valueOf = ReferencesValue;
        break;
    }
    // Only a top-level select escapes its values; a nested select keeps the raw text.
    bool top = select->IsTopLevel();
    std::string value;
    for (int i = 0; i < select->GetSelectItemCount(); ++i) {
        ZSQLScalar* item = select->GetSelectItem(i);
        ZSQLColumnRef* column = ItemColumn(item);
        const char* text = nullptr;
        // An item that neither valueOf nor a non-null literal can answer becomes NULL.
        if (column != nullptr) {
            if (valueOf(entry, column->GetColumnNamePtr(), value)) text = value.c_str();
        } else if (item != nullptr && item->IsLiteral() && !item->IsNull()) {
            text = item->GetTextPtr();
        }
        if (text == nullptr) {
            row->AddNull();
            continue;
        }
        // Each value gets its own buffer, handed to the row through AddValue.
        auto* buffer = new CStringBuffer(512);
        if (top)
            reply.AppendXmlEscaped(*buffer, text, static_cast<int>(std::strlen(text)));
        else
            buffer->set(text, -1);
        row->AddValue(buffer);
    }
    context.logDebug(kStaticSource, "GetNextRow exiting.\n");
    // kStatusMoreRows tells the caller that a row was delivered and the set may go on.
    context.SetStatus(ZSQLFilter::kStatusMoreRows);
    return row;
}
