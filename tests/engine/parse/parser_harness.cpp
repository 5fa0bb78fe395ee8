// Scanner and parser harness (see parser_harness.h).
//
// Notation of the tree dump, one line per statement:
//   scalars     col:[qualifier.][table.]column[[subfield]]['q for a quoted name]  int:5  float:1.50
//               str:'x'  null  bool:true  date:2015-03-07  date:null  time:9:05  t.*  COUNT(*)
//               COUNT(DISTINCT col:a)  SUM(col:a)  VALUELIST(col:a,'sep',count,first,last)  (a + b)
//               (SELECT ...)   a sign kind shows as ~k1 or ~k2, an alias as " AS alias"
//   conditions  (c AND c)  (c OR c)  a = b  a LIKE b  a BETWEEN b AND c  a IS NULL  a IN (SELECT ...)
//               NOT in front of a negated condition
//   statements  SELECT ..., INSERT ..., UPDATE ..., and so on, each keyword followed by its parts
#include "parser_harness.h"

#include <cstdlib>
#include <cstring>

#include "zsqlgrammar.hpp"
#include "zsqltype.h"

namespace {

// Copies exactly length() bytes instead of reading up to a NUL, so a buffer with embedded NUL
// bytes keeps all its content in the returned string.
std::string text(const CStringBuffer& buffer) {
    return std::string(buffer.c_str(), buffer.length());
}

const char* compareOp(int op) {
    switch (op) {
    case 0:
        return "=";
    case 1:
        return "<>";
    case 2:
        return "<";
    case 3:
        return ">";
    case 4:
        return "<=";
    case 5:
        return ">=";
    case 6:
        return "IN";
    default:
        return "??";
    }
}

const char* typeName(const ZSQLType* type) {
    if (!type) return "(none)";
    switch (type->GetCode()) {
    case ZSQLTOK_INTEGER:
        return "INTEGER";
    case ZSQLTOK_NUMERIC:
        return "NUMERIC";
    case ZSQLTOK_VARCHAR:
        return "VARCHAR";
    case ZSQLTOK_LONGVARCHAR:
        return "LONG VARCHAR";
    case ZSQLTOK_DATE:
        return "DATE";
    case ZSQLTOK_TIME:
        return "TIME";
    case ZSQLTOK_LONGVARBINARY:
        return "LONG VARBINARY";
    case ZSQLTOK_SERIAL:
        return "SERIAL";
    default:
        return "??";
    }
}

// Appends " AS alias" only for a non-empty alias, so a null alias pointer and an empty alias both
// leave the text unchanged; the string is taken by value and the extended copy returned.
std::string withAlias(std::string s, const ZSQLExpression* node) {
    const char* alias = node->GetAliasPtr();
    if (alias && alias[0]) s += std::string(" AS ") + alias;
    return s;
}

// Renders [qualifier.]name[ alias], leaving out an empty qualifier or alias; for example name emp
// with alias e and no qualifier gives "emp e".
std::string dumpTable(const ZSQLTableRef* table) {
    if (!table) return "(no table)";
    std::string s;
    if (table->GetQualifierPtr()[0]) s += std::string(table->GetQualifierPtr()) + ".";
    s += table->GetNamePtr();
    if (table->GetAliasPtr()[0]) s += std::string(" ") + table->GetAliasPtr();
    return s;
}

// Builds col:[qualifier.][table.]name, then [n] for a nonzero subfield and 'q for a quoted name;
// for example table t, name a, subfield 2 gives col:t.a[2], while subfield 0 prints no brackets.
std::string dumpColumn(const ZSQLColumnRef* column) {
    std::string s = "col:";
    if (column->GetQualifierPtr()[0]) s += std::string(column->GetQualifierPtr()) + ".";
    if (column->GetTableNamePtr()[0]) s += std::string(column->GetTableNamePtr()) + ".";
    s += column->GetColumnNamePtr();
    if (column->GetSubfield() != 0) {
        s += '[';
        s += std::to_string(column->GetSubfield());
        s += ']';
    }
    if (column->IsQuotedName()) s += "'q";
    return s;
}

// Joins the rendering of each element with separator; a null or empty list gives "", and each
// element is passed to each as the list's pointer type.
template <class T, class F>
std::string dumpList(const ZSQLList<T*>* list, F each, const char* separator = ", ") {
    std::string s;
    for (int i = 0; list && i < list->count(); i++) {
        if (i) s += separator;
        s += each(list->get(i));
    }
    return s;
}

// Declared ahead because subselect literals and subselect conditions render nested selects, while
// dumpSelect itself renders scalars and conditions.
std::string dumpSelect(const ZSQLStmtSelect* select);

// Renders a scalar without its kind and alias, which DumpScalar adds. The casts are tried in order
// and the first match decides the form, so the order matters for a node that matches more than
// one; a node matching none gives "(scalar?)".
std::string dumpScalarBody(const ZSQLScalar* scalar) {
    if (!scalar) return "(null scalar)";
    if (auto* column = dynamic_cast<const ZSQLColumnRef*>(scalar)) return dumpColumn(column);
    if (auto* list = dynamic_cast<const ZSQLVListFunctionRef*>(scalar)) {
        CStringBuffer separator;
        // The separator is read into a local buffer; the rendering lists argument, quoted
        // separator, then count, first and last as decimal integers.
        list->GetSeparator(separator);
        return "VALUELIST(" + DumpScalar(list->GetArgument()) + ",'" + text(separator) + "'," +
               std::to_string(list->GetCount()) + "," + std::to_string(list->GetFirst()) + "," +
               std::to_string(list->GetLast()) + ")";
    }
    if (auto* function = dynamic_cast<const ZSQLFunctionRef*>(scalar)) {
        std::string s = std::string(function->GetNamePtr()) + "(";
        if (function->IsDistinct()) s += "DISTINCT ";
        // A function without an argument prints *, as in COUNT(*).
        s += function->GetArgument() ? DumpScalar(function->GetArgument()) : "*";
        return s + ")";
    }
    if (auto* operation = dynamic_cast<const ZSQLOperation*>(scalar)) {
        // Index 0 is a placeholder so operator codes 1 to 4 index +, -, /, * directly; any other
        // code prints ? instead of reading outside the array.
        const char* ops[] = {"?", "+", "-", "/", "*"};
        int op = operation->GetOperator();
        return "(" + DumpScalar(operation->GetLeft()) + " " + (op >= 1 && op <= 4 ? ops[op] : "?") + " " +
               DumpScalar(operation->GetRight()) + ")";
    }
    if (auto* literalSelect = dynamic_cast<const ZSQLLiteralSelect*>(scalar))
        return "(" + dumpSelect(literalSelect->GetSelect()) + ")";
    // For t.* the node's own text holds the table part, so the dump is that text followed by .*.
    if (dynamic_cast<const ZSQLAllColumns*>(scalar)) return std::string(scalar->GetTextPtr()) + ".*";
    if (dynamic_cast<const ZSQLInt*>(scalar)) return std::string("int:") + scalar->GetTextPtr();
    if (dynamic_cast<const ZSQLFloat*>(scalar)) return std::string("float:") + scalar->GetTextPtr();
    if (dynamic_cast<const ZSQLBoolean*>(scalar)) return std::string("bool:") + scalar->GetTextPtr();
    // A null date prints date:null rather than an empty date text.
    if (dynamic_cast<const ZSQLDate*>(scalar))
        return scalar->IsNull() ? "date:null" : std::string("date:") + scalar->GetTextPtr();
    if (dynamic_cast<const ZSQLTime*>(scalar)) return std::string("time:") + scalar->GetTextPtr();
    // A null character value prints as the bare null literal; exact text gets exact: and a plain
    // string str:, both with the text in single quotes.
    if (auto* character = dynamic_cast<const ZSQLChar*>(scalar))
        return scalar->IsNull()       ? "null"
               : character->IsExact() ? std::string("exact:'") + scalar->GetTextPtr() + "'"
                                      : std::string("str:'") + scalar->GetTextPtr() + "'";
    return "(scalar?)";
}

// Renders the clauses in a fixed order (select list, FROM, JOINS, WHERE, GROUP BY, ORDER BY,
// nesting mark, union chain), so two dumps compare equal only when every part matches.
std::string dumpSelect(const ZSQLStmtSelect* select) {
    if (!select) return "(no select)";
    std::string s = "SELECT ";
    if (select->IsDistinct()) s += "DISTINCT ";
    // An empty select list is shown as *.
    if (select->GetSelectItemCount() == 0) s += "*";
    for (int i = 0; i < select->GetSelectItemCount(); i++) {
        if (i) s += ", ";
        s += DumpScalar(select->GetSelectItem(i));
    }
    if (select->GetTableCount() > 0) {
        s += " FROM ";
        for (int i = 0; i < select->GetTableCount(); i++) {
            if (i) s += ", ";
            s += dumpTable(select->GetTable(i));
        }
    }
    // Each join prints as kind<n>:left/right, plus the column comparison only when a left column
    // is present; the right column is read only in that case.
    if (const ZSQLList<ZSQLZarnJoin*>* joins = select->GetJoins()) {
        s += " JOINS " + dumpList(joins, [](const ZSQLZarnJoin* join) {
                 std::string j = "kind" + std::to_string(join->joinType) + ":" + dumpTable(join->leftTable) +
                                 "/" + dumpTable(join->rightTable);
                 if (join->leftColumn)
                     j += " " + dumpColumn(join->leftColumn) + " " + compareOp(join->op) + " " +
                          dumpColumn(join->rightColumn);
                 return j;
             });
    }
    if (select->GetWhere()) s += " WHERE " + DumpCondition(select->GetWhere());
    if (select->GetGroupByCount() > 0)
        s += " GROUP BY " +
             dumpList(select->GetGroupBy(), [](const ZSQLColumnRef* c) { return dumpColumn(c); });
    if (select->HasOrderBy()) {
        s += " ORDER BY " + dumpList(select->GetOrderBy(), [](const ZSQLOrderByItem* item) {
                 std::string o =
                     item->GetColumn() ? dumpColumn(item->GetColumn()) : std::to_string(item->GetPosition());
                 return o + (item->GetDirection() ? " DESC" : "");
             });
    }
    // Selects that are not top level get the {nested} mark, so a subselect's dump shows that it
    // sits inside another statement.
    if (!select->IsTopLevel()) s += " {nested}";
    // The union chain is followed recursively: kind 1 prints UNION ALL, any other kind plain
    // UNION, and the next select brings its own clauses and further union.
    if (select->GetUnionNext())
        s += std::string(select->GetUnionKind() == 1 ? " UNION ALL " : " UNION ") +
             dumpSelect(select->GetUnionNext());
    return s;
}

// Each part is printed only when set, with a leading space, so a constraint with nothing set adds
// nothing after the type.
std::string dumpConstraint(const ZSQLColumnConstraint* c) {
    std::string s;
    if (c->nullable.isSet()) s += c->nullable.get() ? " NULL" : " NOT NULL";
    if (c->primaryKey.isSet()) s += c->primaryKey.get() ? " PRIMARY KEY" : " PRIMARY KEY(false)";
    if (c->defaultValue.isSet()) s += " DEFAULT " + DumpScalar(c->defaultValue.get());
    CStringBuffer table, column;
    c->GetRefTable(table);
    c->GetRefColumn(column);
    // A reference is printed when either the table or the column name is non-empty, followed by
    // the update and delete rule numbers.
    if (table.length() || column.length())
        s += " REFERENCES " + text(table) + "(" + text(column) + ") update" +
             std::to_string(c->GetUpdateRule()) + " delete" + std::to_string(c->GetDeleteRule());
    return s;
}

std::string dumpElement(const ZSQLColumnElement* element) {
    std::string s = std::string(element->GetColumnNamePtr()) + " " + typeName(element->GetType());
    if (element->GetConstraint()) s += dumpConstraint(element->GetConstraint());
    return s;
}

} // namespace

// Null gives "(null scalar)"; otherwise the body, then ~k and the kind when the kind is nonzero,
// then the alias, so col:a with kind 1 and alias x gives col:a~k1 AS x.
std::string DumpScalar(const ZSQLScalar* scalar) {
    if (!scalar) return "(null scalar)";
    std::string s = dumpScalarBody(scalar);
    if (scalar->GetKind() != 0) s += "~k" + std::to_string(scalar->GetKind());
    return withAlias(s, scalar);
}

std::string DumpCondition(const ZSQLCondition* condition) {
    if (!condition) return "(null condition)";
    // The NOT prefix is computed once and put in front of whichever form follows, so a negated
    // composite prints as NOT (a AND b).
    std::string s = condition->IsNegated() ? "NOT " : "";
    if (auto* composite = dynamic_cast<const ZSQLCompositeCondition*>(condition)) {
        // Operator 0 prints AND and every other value OR; both sides recurse, so nested conditions
        // show as nested parentheses.
        return s + "(" + DumpCondition(composite->GetLeft()) +
               (composite->GetOperator() == 0 ? " AND " : " OR ") + DumpCondition(composite->GetRight()) +
               ")";
    }
    // As in dumpScalarBody, the first matching cast decides the form; a condition that matches
    // none prints (condition?) after any NOT.
    if (auto* like = dynamic_cast<const ZSQLLikePredicate*>(condition))
        return s + DumpScalar(like->GetLeft()) + " LIKE " + DumpScalar(like->GetPattern());
    if (auto* comparison = dynamic_cast<const ZSQLComparison*>(condition))
        return s + DumpScalar(comparison->GetLeft()) + " " + compareOp(comparison->GetOperator()) + " " +
               DumpScalar(comparison->GetRight());
    if (auto* between = dynamic_cast<const ZSQLBetweenTest*>(condition))
        return s + DumpScalar(between->GetOperand()) + " BETWEEN " + DumpScalar(between->GetLow()) + " AND " +
               DumpScalar(between->GetHigh());
    if (auto* null = dynamic_cast<const ZSQLNullTest*>(condition))
        return s + (null->GetOperand() ? dumpColumn(null->GetOperand()) : "(none)") + " IS NULL";
    if (auto* subselect = dynamic_cast<const ZSQLSubselect*>(condition))
        return s + DumpScalar(subselect->GetLeft()) + " " + compareOp(subselect->GetOperator()) + " (" +
               dumpSelect(subselect->GetSelect()) + ")";
    return s + "(condition?)";
}

// Tries each statement type in turn and returns the first match; a type matching none gives
// "(statement?)".
std::string DumpStatement(const ZSQLStatement* statement) {
    if (!statement) return "(no statement)";
    if (auto* select = dynamic_cast<const ZSQLStmtSelect*>(statement)) return dumpSelect(select);
    if (dynamic_cast<const ZSQLStmtCommit*>(statement)) return "COMMIT";
    if (dynamic_cast<const ZSQLStmtRollback*>(statement)) return "ROLLBACK";
    if (auto* insert = dynamic_cast<const ZSQLStmtInsert*>(statement)) {
        std::string s = "INSERT ";
        if (insert->IsIgnore()) s += "IGNORE ";
        s += "INTO " + dumpTable(insert->GetTable()) + " (";
        // The column list is printed in parentheses even when empty, which gives ().
        for (int i = 0; i < insert->GetColumnCount(); i++)
            s += (i ? ", " : "") + dumpColumn(insert->GetColumn(i));
        s += ")";
        // With a subselect the VALUES list is not printed; the select follows the column list
        // directly.
        if (insert->GetSubselect()) return s + " " + dumpSelect(insert->GetSubselect());
        s += " VALUES (";
        for (int i = 0; i < insert->GetValueCount(); i++)
            s += (i ? ", " : "") + DumpScalar(insert->GetValue(i));
        return s + ")";
    }
    if (auto* update = dynamic_cast<const ZSQLStmtUpdate*>(statement)) {
        std::string s = "UPDATE " + dumpTable(update->GetTable()) + " SET ";
        for (int i = 0; i < update->GetAssignmentCount(); i++) {
            ZSQLAssignment* assignment = update->GetAssignment(i);
            s += (i ? ", " : "") + dumpColumn(assignment->GetColumn()) + " = " +
                 DumpScalar(assignment->GetValue(false));
        }
        if (update->GetWhere()) s += " WHERE " + DumpCondition(update->GetWhere());
        return s;
    }
    if (auto* del = dynamic_cast<const ZSQLStmtDelete*>(statement)) {
        // The alias of the DELETE node itself follows the table.
        std::string s = withAlias("DELETE FROM " + dumpTable(del->GetTable()), del);
        if (del->GetWhere()) s += " WHERE " + DumpCondition(del->GetWhere());
        return s;
    }
    if (auto* setObject = dynamic_cast<const ZSQLStmtSetObject*>(statement)) {
        CStringBuffer name, file;
        setObject->GetTableName(name);
        setObject->GetFileName(file);
        std::string s = "SET OBJECT " + dumpTable(setObject->GetTable()) + " name=" + text(name) + " " +
                        (setObject->GetColumn() ? dumpColumn(setObject->GetColumn()) : "(no column)");
        // The file name appears only when non-empty, and data only when the statement holds a data
        // buffer.
        if (file.length()) s += " file=" + text(file);
        if (const CStringBuffer* data = setObject->GetData()) s += " data=" + text(*data);
        if (setObject->GetWhere()) s += " WHERE " + DumpCondition(setObject->GetWhere());
        return s;
    }
    if (dynamic_cast<const ZSQLStmtGetObject*>(statement))
        return std::string("GET OBJECT '") + statement->GetTextPtr() + "'";
    if (auto* property = dynamic_cast<const ZSQLStmtProperty*>(statement)) {
        CStringBuffer name;
        property->GetName(name);
        // SET and GET are told apart by the further cast to ZSQLStmtSet; a SET adds the
        // statement's text as its quoted value.
        if (dynamic_cast<const ZSQLStmtSet*>(statement))
            return "SET PROPERTY " + text(name) + " = '" + statement->GetTextPtr() + "'";
        return "GET PROPERTY " + text(name);
    }
    if (auto* privileges = dynamic_cast<const ZSQLStmtPrivileges*>(statement)) {
        CStringBuffer table, user, rights;
        privileges->GetTable(table);
        privileges->GetUser(user);
        privileges->GetRights(rights);
        // Grant and revoke share one form; only the leading keyword and TO versus FROM differ.
        return std::string(privileges->IsGrant() ? "GRANT" : "REVOKE") + " rights=" + text(rights) +
               (privileges->IsRestricted() ? " restricted" : "") + " (" +
               dumpList(privileges->GetColumns(), [](const ZSQLColumnRef* c) { return dumpColumn(c); }) +
               ") ON " + text(table) + (privileges->IsGrant() ? " TO " : " FROM ") + text(user);
    }
    if (auto* create = dynamic_cast<const ZSQLStmtCreateTable*>(statement)) {
        CStringBuffer name, key, location, charset;
        create->GetTableName(name);
        create->GetPrimaryKeyColumn(key);
        create->GetLocation(location);
        create->GetCharset(charset);
        std::string s = "CREATE TABLE ";
        if (create->IfNotExists()) s += "IF NOT EXISTS ";
        s += text(name) + " (" +
             dumpList(create->GetColumns(), [](const ZSQLColumnElement* e) { return dumpElement(e); }) + ")";
        if (key.length()) s += " key=" + text(key);
        // The location is printed even when empty, while key and charset appear only when
        // non-empty.
        s += " location=" + text(location);
        if (charset.length()) s += " charset=" + text(charset);
        return s;
    }
    if (auto* drop = dynamic_cast<const ZSQLStmtDropTable*>(statement)) {
        CStringBuffer name;
        drop->GetTableName(name);
        return std::string("DROP TABLE ") + (drop->IfExists() ? "IF EXISTS " : "") + text(name);
    }
    if (auto* alter = dynamic_cast<const ZSQLStmtAlterTable*>(statement)) {
        CStringBuffer name;
        alter->GetColumnName(name);
        // Kind and action print as numbers; each optional part after the column name is added only
        // when set.
        std::string s = "ALTER TABLE " + dumpTable(alter->GetTable()) + " kind" +
                        std::to_string(alter->GetObjectKind()) + " action" +
                        std::to_string(alter->GetAction()) + " column=" + text(name);
        if (alter->GetDefinition()) s += " def=" + dumpElement(alter->GetDefinition());
        if (alter->type.isSet()) s += std::string(" type=") + typeName(alter->type.get());
        if (alter->nullable.isSet()) s += alter->nullable.get() ? " nullable" : " not-nullable";
        if (alter->ifExists.isSet()) s += alter->ifExists.get() ? " if-exists" : "";
        if (alter->defaultValue.isSet()) s += " default=" + DumpScalar(alter->defaultValue.get());
        return s;
    }
    return "(statement?)";
}

// The filter is built over the member record, which the header declares before the pointer and so
// is already initialised here; the settings give the keyword table the scanner uses.
FilterForTest::FilterForTest() {
    filter = new ZSQLFilter(&record);
    filter->Parser().LoadSettings();
    filter->Parser().SetupScanner(""); // makes the statement timestamp
}

// The filter is owned by this object and freed with it, so nothing taken from it may be used after
// the harness object goes.
FilterForTest::~FilterForTest() {
    delete filter;
}

// Each call uses a fresh filter, so keywords and messages never carry from one parse to the next;
// if the scanner cannot be created the outcome keeps code -1 and no messages.
ParseOutcome ParseText(const char* text, int n, bool dump) {
    ParseOutcome outcome;
    FilterForTest filter;
    void* scanner = nullptr;
    // The filter's parser is the scanner's extra data, which ties keyword lookups and parse
    // messages to this filter.
    if (zsqllex_init_extra(&filter.get()->Parser(), &scanner) != 0) return outcome;
    // With n >= 0 exactly n bytes are scanned, so the text may hold NUL bytes; otherwise scanning
    // stops at the first NUL.
    if (n >= 0)
        zsql_scan_bytes(text, n, scanner);
    else
        zsql_scan_string(text, scanner);
    ZSQLStatement* statement = nullptr;
    outcome.code = zsqlparse(&statement, scanner);
    // The scanner is destroyed before the messages are read, since the messages are taken from the
    // parser.
    zsqllex_destroy(scanner);
    // Records whether zsqlparse stored a statement, apart from its return code.
    outcome.resultWritten = statement != nullptr;
    outcome.messages = ::text(filter.get()->Parser().GetParseMessages());
    if (statement) {
        if (dump) outcome.tree = DumpStatement(statement);
        // The parsed statement is deleted here after rendering; only its text leaves the call.
        delete statement;
    }
    return outcome;
}

// Runs the scanner alone, token by token, with its own fresh filter.
std::vector<ScannedToken> ScanText(const char* text, bool withKeywords) {
    std::vector<ScannedToken> tokens;
    FilterForTest filter;
    void* scanner = nullptr;
    // Without keywords the scanner gets no extra data, so every word scans as an identifier.
    if (zsqllex_init_extra(withKeywords ? &filter.get()->Parser() : nullptr, &scanner) != 0) return tokens;
    zsql_scan_string(text, scanner);
    for (;;) {
        ZSQLSTYPE value{};
        int code = zsqllex(&value, scanner);
        // Zero marks the end of input; a negative code also ends the loop.
        if (code <= 0) break;
        ScannedToken token{code, ""};
        switch (code) {
        case ZSQLTOK_STRINGLIT:
        case ZSQLTOK_EXACTLIT:
        case ZSQLTOK_QUOTEDNAME:
        case ZSQLTOK_LONGINTNUM:
        case ZSQLTOK_IDENT:
            // These tokens carry their text in heap memory freed with std::free; it is copied into
            // the token first so the token outlives the release.
            token.text = value.text;
            std::free(value.text);
            break;
        case ZSQLTOK_TIMELIT:
            // A time literal comes as an allocated node; its text is copied before the node is
            // deleted.
            token.text = value.time->GetTextPtr();
            delete value.time;
            break;
        case ZSQLTOK_INTNUM:
            token.text = std::to_string(value.ival);
            break;
        case ZSQLTOK_FLOATNUM:
            // std::to_string prints six decimals, so 1.5 appears as 1.500000 in the tables.
            token.text = std::to_string(value.dval);
            break;
        // Single-character tokens, keywords and the error token carry no value here and keep empty
        // text.
        default:
            break;
        }
        tokens.push_back(token);
    }
    zsqllex_destroy(scanner);
    return tokens;
}
