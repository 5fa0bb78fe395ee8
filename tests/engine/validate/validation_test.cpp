// SELECT validation, column resolution and condition validation against the stand-in kernel: a table of
// statements that validation refuses (the Fault's text, source, context and code and the call's status),
// and the trees of statements it accepts (resolved columns, expanded lists, labels, ORDER BY items, joins
// moved out of WHERE, subselects rewritten into joins, NATURAL joins replaced).
#include <dlfcn.h>

#include <string>
#include <vector>

#include "validation_support.h"
#include "zarnfieldinfo.h"
#include "zsqlentry.h"
#include "zsqlvalidation.h"

using namespace vtest;

// ---- Kernel calls the tests watch -------------------------------------------------------------------------
// Passes every field lookup on and counts those of the name R, to see that the row identifier is resolved
// without asking the kernel.

namespace {
// Reset to zero by the row identifier test just before each validation and read right after it.
// Only lookups of "R" or "r" add to it, so lookups of other fields leave it unchanged.
int rowIdLookups = 0;
} // namespace

// Defined with C linkage in the test binary, this function is found in place of the kernel's
// ZdbCheckField. dlsym with RTLD_NEXT finds the next definition in load order, the one validation
// would otherwise reach. Every call is forwarded to it with the same arguments and its result is
// returned, so lookups behave as before while some of them are counted.
extern "C" int32_t ZdbCheckField(ZdbHandle control, char* name, int32_t* field, int32_t* type,
                                 int32_t* flags) {
    using Fn = int32_t (*)(ZdbHandle, char*, int32_t*, int32_t*, int32_t*);
    // Being a function-local static, the next definition is resolved once, on the first call, and
    // the pointer is reused by every later call.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ZdbCheckField"));
    // Checking for null first keeps strcmp away from a missing name. Both spellings are counted
    // because the test also validates "SELECT r FROM T1".
    if (name != nullptr && (std::strcmp(name, "R") == 0 || std::strcmp(name, "r") == 0)) rowIdLookups++;
    return real(control, name, field, type, flags);
}

namespace {

// Registering at namespace scope makes the call run during static initialization, before any test
// starts. Google Test takes ownership of the LogDirCleanup object. The pointer is kept only so the
// call has somewhere to go.
const ::testing::Environment* const kCleanup = ::testing::AddGlobalTestEnvironment(new LogDirCleanup);

// These are the expected Fault contexts: the validation method that raised each fault. kLiteral is
// used the other way round, as the expected source, and its cases expect "validation" as the
// context.
constexpr const char kSelect[] = "ZSQLFilter::ValidateSelect";
constexpr const char kScalar[] = "ZSQLFilter::ValidateScalar";
constexpr const char kPredicate[] = "ZSQLFilter::ValidatePredicate";
constexpr const char kRelocate[] = "ZSQLFilter::RelocateJoinComparison";
constexpr const char kLiteral[] = "SQLFilter::ValidateLiteralSelect";

// The fixture adds nothing to KernelTest and only gives these tests their suite name.
class Validation : public KernelTest {};

// Formats the condition tree into a CStringBuffer made with 256 and copies the text out, so tests
// can search it for column names or literals. A null condition prints "(null)" so a missing WHERE
// still gives readable output.
std::string ConditionText(const ZSQLCondition* condition) {
    if (condition == nullptr) return "(null)";
    CStringBuffer text(256);
    condition->Format(text);
    return text.c_str();
}

// "table.column=table.column kind op" of a join entry, the tables as names.
std::string JoinText(const ZSQLZarnJoin* join) {
    // Each side is the join's table name, then the table name the column itself records, then the
    // column name, as in "BOOKS.BOOKS.AUTHOR". A missing table or column prints "?" instead of
    // being dereferenced.
    auto side = [](const ZSQLTableRef* table, const ZSQLColumnRef* column) {
        return std::string(table != nullptr ? table->GetNamePtr() : "?") + "." +
               (column != nullptr ? column->GetTableNamePtr() : "?") + "." +
               (column != nullptr ? column->GetColumnNamePtr() : "?");
    };
    // The join type and operator are printed as raw integers. The tests expect kind0 for
    // comparisons moved out of WHERE and for NATURAL JOIN, kind2 for NATURAL LEFT JOIN, kind4 for
    // NATURAL RIGHT JOIN and kind1 for a NATURAL self join.
    return side(join->leftTable, join->leftColumn) + "=" + side(join->rightTable, join->rightColumn) +
           " kind" + std::to_string(join->joinType) + " op" + std::to_string(join->op);
}

// A statement with no join list gives an empty vector. That is what the tests compare against when
// nothing should have moved into the join list.
std::vector<std::string> Joins(const ZSQLStmtSelect* select) {
    std::vector<std::string> out;
    ZSQLList<ZSQLZarnJoin*>* joins = select->GetJoins();
    for (int i = 0; joins != nullptr && i < joins->count(); i++)
        out.push_back(JoinText(joins->get(i)));
    return out;
}

// dynamic_cast returns null when the item is not a column reference, such as a literal, a function
// or a subselect. Some tests rely on that to tell items apart; others dereference the result
// directly, expecting a column.
ZSQLColumnRef* ItemColumn(const ZSQLStmtSelect* select, int index) {
    return dynamic_cast<ZSQLColumnRef*>(select->GetSelectItem(index));
}

// ---- Statements validation refuses ------------------------------------------------------------------------

struct FaultCase {
    // One refused statement: the SQL to run, then the Fault's expected text, source, context and
    // code.
    std::string sql;
    std::string text;
    std::string source;
    std::string context;
    int code;
};

TEST_F(Validation, RefusedStatementsAnswerTheirFault) {
    // A 64-character table name still gets the "does not exist" text from the same source as
    // NOSUCH, but with the code ZDB_E_NAME_LONG instead of ZDB_E_NO_BASE.
    const std::string longName(64, 'L');
    // The cases run in order through the loop below, each with its own Call, so a fault left by
    // one case cannot be read by the next.
    const FaultCase cases[] = {
        // Tables.
        {"SELECT * FROM NOSUCH", "Table \"NOSUCH\" does not exist.", "ZSQLValidation:1341", kSelect,
         ZDB_E_NO_BASE},
        {"SELECT * FROM " + longName, "Table \"" + longName + "\" does not exist.", "ZSQLValidation:1341",
         kSelect, ZDB_E_NAME_LONG},
        {"SELECT * FROM ZDBS.FOO", "Table \"ZDBS.FOO\" does not exist.", "ZSQLValidation:1333", kSelect, 1},
        // Select list.
        {"SELECT X FROM T1", "Could not find column \"X\" in any specified table.", "ZSQLValidation:1450",
         kSelect, ZDB_E_NO_FIELD},
        {"SELECT BOOKS.ID FROM T1", "Could not find column \"ID\" in any specified table.",
         "ZSQLValidation:1450", kSelect, 1},
        {"SELECT NOTES[2] FROM T1",
         "Invalid column reference \"NOTES\": Can not refer to LONG VARCHAR/VARBINARY columns with an index.",
         "ZSQLValidation:1460", kSelect, 1},
        // Arithmetic is never evaluated: an operation in a select list, alone or as a function's argument,
        // is refused whatever SELECT holds it (a scalar or IN subselect, a member of a UNION, the source of
        // an INSERT).
        {"SELECT ID, ID + 1 AS NEXT FROM T1 WHERE ID = 1",
         "Arithmetic expressions are not supported in a select list: item #2.", "ZSQLValidation:1444",
         kSelect, 0},
        {"SELECT ID * 2, 1 + 1 FROM T1",
         "Arithmetic expressions are not supported in a select list: item #1.", "ZSQLValidation:1444",
         kSelect, 0},
        // Items count after `table.*` is expanded (T1 has four fields), as constant labels do.
        {"SELECT T1.*, (ID) / 2 FROM T1",
         "Arithmetic expressions are not supported in a select list: item #5.", "ZSQLValidation:1444",
         kSelect, 0},
        {"SELECT COUNT(DISTINCT ID - 1) FROM T1",
         "Arithmetic expressions are not supported in a select list: item #1.", "ZSQLValidation:1444",
         kSelect, 0},
        {"SELECT (SELECT ID + 1 FROM ONE) FROM ONE",
         "Arithmetic expressions are not supported in a select list: item #1.", "ZSQLValidation:1444",
         kSelect, 0},
        {"SELECT * FROM BOOKS WHERE BOOKS.AUTHOR IN (SELECT ID + 1 FROM AUTHORS)",
         "Arithmetic expressions are not supported in a select list: item #1.", "ZSQLValidation:1444",
         kSelect, 0},
        {"SELECT ID FROM T1 UNION SELECT ID + 1 FROM T1",
         "Arithmetic expressions are not supported in a select list: item #1.", "ZSQLValidation:1444",
         kSelect, 0},
        {"INSERT INTO T1 (ID) SELECT ID + 100 FROM T1",
         "Arithmetic expressions are not supported in a select list: item #1.", "ZSQLValidation:1444",
         kSelect, 0},
        // ORDER BY.
        {"SELECT * FROM ZDBS.TABLES ORDER BY NAME", "Cannot use ORDER BY with dictionary selection.",
         "ZSQLValidation:1495", kSelect, 1},
        {"SELECT ID FROM T1 ORDER BY 0", "Invalid order-by expression.", "ZSQLValidation:1507", kSelect, 1},
        {"SELECT ID FROM T1 ORDER BY NOPE", "Order-by column \"NOPE\" does not exist.", "ZSQLValidation:1543",
         kSelect, ZDB_E_NO_FIELD},
        {"SELECT TITLE FROM P1 ORDER BY TITLE",
         "The part record structure of \"P1\" disallows usage of ORDER BY.", "ZSQLValidation:1563", kSelect,
         0},
        // Aggregates and GROUP BY.
        {"SELECT SUM(5) FROM T1", "Column reference is required for function SUM\n.", "ZSQLValidation:1592",
         kSelect, 1},
        {"SELECT SUM(NOTES[1]) FROM T1", "ZARN subfield index is not permitted in aggregate function SUM\n.",
         "ZSQLValidation:1602", kSelect, 1},
        {"SELECT MAX(NOPE) FROM T1", "Could not find column \"NOPE\" in any specified table.",
         "ZSQLValidation:1612", kSelect, ZDB_E_NO_FIELD},
        // Beside its own aggregate a column must be grouped (SELECT ID, SUM(ID) FROM T1 GROUP BY ID runs).
        {"SELECT ID, SUM(ID) FROM T1",
         "Aggregate function SUM argument \"T1.ID\" cannot be specified in non-aggregate column.",
         "ZSQLValidation:1639", kSelect, 1},
        {"SELECT ID FROM T1 GROUP BY NOPE", "Could not find group-by column \"NOPE\" in any specified table.",
         "ZSQLValidation:1665", kSelect, ZDB_E_NO_FIELD},
        {"SELECT ID, COUNT(*) FROM T1", "Column \"T1.ID\" must be in group-by list.", "ZSQLValidation:1702",
         kSelect, 1},
        {"SELECT ID, NAME, COUNT(*) FROM T1 GROUP BY ID", "Column \"T1.NAME\" must be in group-by list.",
         "ZSQLValidation:1702", kSelect, 1},
        // Joins.
        {"SELECT * FROM NK1 NATURAL JOIN NK2", "NATURAL join between NK1 and NK2 is not possible.",
         "ZSQLValidation:1862", kSelect, 0},
        {"SELECT * FROM T1 x NATURAL JOIN T1 y", "Cannot do a self join on T1 - no primary key column.",
         "ZSQLValidation:1796", kSelect, 1},
        {"SELECT * FROM T1 JOIN BOOKS ON T1.ID = BOOKS.NOPE",
         "Column \"NOPE\" does not exist in table \"BOOKS\".", "ZSQLValidation:1873", kSelect,
         ZDB_E_NO_FIELD},
        {"SELECT * FROM T1 JOIN BOOKS ON T1.NOPE = BOOKS.ID",
         "Column \"NOPE\" does not exist in table \"T1\".", "ZSQLValidation:1881", kSelect, ZDB_E_NO_FIELD},
        {"SELECT * FROM BOOKS, AUTHORS WHERE BOOKS.ID = BOOKS.YEAR",
         "Columns in a JOIN condition must be from different tables.", "ZSQLValidation:663", kRelocate, 1},
        // Conditions.
        {"SELECT * FROM T1 WHERE NOPE = 1", "Could not find column \"NOPE\" in any specified table.",
         "ZSQLValidation:234", kScalar, ZDB_E_NO_FIELD},
        {"SELECT * FROM BOOKS b, AUTHORS a WHERE b.AUTHOR = x.ID",
         "Could not find column \"ID\" in any specified table.", "ZSQLValidation:234", kScalar, 1},
        {"SELECT * FROM T1 WHERE COUNT(*) > 1", "NULL scalar expression in condition.", "ZSQLValidation:212",
         kScalar, 1},
        {"SELECT * FROM T1 WHERE SUM(NAME) > 1",
         "Type of aggregate function argument must be numeric or date/time.", "ZSQLValidation:268", kScalar,
         1},
        {"SELECT * FROM T1 WHERE NOPE IS NULL", "Could not find column \"NOPE\" in any specified table.",
         "ZSQLValidation:332", kPredicate, ZDB_E_NO_FIELD},
        {"SELECT * FROM T1 WHERE NOPE LIKE 'a%'", "Could not find column \"NOPE\" in any specified table.",
         "ZSQLValidation:387", kPredicate, ZDB_E_NO_FIELD},
        {"SELECT * FROM T1 WHERE ID LIKE '7%'",
         "Column type for \"ID\" must be TEXT or PHRASE for use with the LIKE operator.",
         "ZSQLValidation:414", kPredicate, 1},
        {"SELECT * FROM T1 WHERE R LIKE '7%'",
         "Column type for \"R\" must be TEXT or PHRASE for use with the LIKE operator.", "ZSQLValidation:414",
         kPredicate, 1},
        {"SELECT * FROM BOOKS WHERE 5 IN (SELECT ID FROM AUTHORS)",
         "The L-value of a subselect predicate must be a column reference.", "ZSQLValidation:443", kPredicate,
         1},
        {"SELECT * FROM BOOKS WHERE BOOKS.AUTHOR IN (SELECT 5 FROM AUTHORS WHERE AUTHORS.ID = BOOKS.ID)",
         "Unable to perform subselect->join conversion on column #1 of subselect - not a column reference.",
         "ZSQLValidation:493", kPredicate, 1},
        {"SELECT * FROM BOOKS WHERE BOOKS.AUTHOR IN (SELECT X.ID FROM AUTHORS WHERE AUTHORS.ID = BOOKS.ID)",
         "Unable to find table \"X\" in subselect while performing subselect->join conversion.",
         "ZSQLValidation:507", kPredicate, 1},
        // UNION: every member is checked, the last one first.
        {"SELECT ID FROM T1 UNION SELECT NOPE1 FROM T1 UNION SELECT NOPE2 FROM T1",
         "Could not find column \"NOPE2\" in any specified table.", "ZSQLValidation:1450", kSelect,
         ZDB_E_NO_FIELD},
        // Scalar subselects.
        {"SELECT (SELECT T1.* FROM T1) FROM ONE",
         "A subselect statement in the VALUES list of an INSERT may only return one column.", kLiteral,
         "validation", 0},
        {"SELECT (SELECT NOPE FROM ONE) FROM ONE", "Could not find column \"NOPE\" in any specified table.",
         "ZSQLValidation:1450", kSelect, ZDB_E_NO_FIELD},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.sql);
        // Each case starts from a fresh Call carrying its SQL.
        Call call(c.sql, nullptr, true);
        // The statement goes through ZSQLEntry instead of ZSQLValidation directly, so these cases
        // also cover how the fault reaches the call's reply and status.
        ZSQLEntry(*call).execSql();
        FaultParts f = call.Fault();
        // ASSERT ends the whole test at the first case that raises no fault, printing that call's
        // reply; the cases after it are not run.
        ASSERT_TRUE(f.isFault) << call.Reply();
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(f.source, c.source);
        EXPECT_EQ(f.context, c.context);
        EXPECT_EQ(f.code, c.code);
        // In every case the call's status is twice the Fault's code. For example, a case coded
        // ZDB_E_NO_FIELD leaves status 2 * ZDB_E_NO_FIELD, and a case coded 0 leaves status 0.
        EXPECT_EQ(call.Status(), c.code * 2);
    }
}

// ---- Statements validation accepts ------------------------------------------------------------------------

TEST_F(Validation, StarListsStayEmptyUnlessDistinct) {
    // A fresh Call serves both statements of this test.
    Call call;
    ZSQLStmtSelect* plain = call.ParseSelect("SELECT * FROM T1");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(plain));
    // A plain star is not expanded: the select list stays empty after validation.
    EXPECT_EQ(plain->GetSelectItemCount(), 0);

    ZSQLStmtSelect* distinct = call.ParseSelect("SELECT DISTINCT * FROM T1");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(distinct));
    // With DISTINCT the star is expanded into T1's four fields, in field order 1 to 4, each
    // resolved against T1 with its kernel type.
    ASSERT_EQ(distinct->GetSelectItemCount(), 4);
    const char* names[] = {"ID", "NAME", "NOTES", "PHOTO"};
    const int types[] = {ZARN_FIELD_INTEGER, ZARN_FIELD_PHRASE, ZARN_FIELD_TEXT, ZARN_FIELD_STRING};
    for (int i = 0; i < 4; i++) {
        ZSQLColumnRef* column = ItemColumn(distinct, i);
        ASSERT_NE(column, nullptr);
        EXPECT_STREQ(column->GetColumnNamePtr(), names[i]);
        EXPECT_STREQ(column->GetTableNamePtr(), "T1");
        EXPECT_EQ(column->GetFieldNumber(), i + 1);
        EXPECT_EQ(column->GetType(), types[i]);
    }
    // An accepted statement writes nothing into the reply.
    EXPECT_EQ(call.Reply(), "");
}

TEST_F(Validation, ConstantColumnsAreLabelledByTheirPositionAfterExpansion) {
    Call call;
    ZSQLStmtSelect* select = call.ParseSelect("SELECT T1.*, 5, 'x', 6 AS six FROM T1");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select));
    // T1.* expands to items 0 to 3, so the three constants follow as items 4, 5 and 6, making
    // seven items in all.
    ASSERT_EQ(select->GetSelectItemCount(), 7);
    // The label uses the item's 1-based position after expansion: item index 4 becomes COLUMN005,
    // not COLUMN002 as the order written in the SQL would give.
    EXPECT_STREQ(select->GetSelectItem(4)->GetAliasPtr(), "COLUMN005");
    // A quoted name that names no field becomes a character literal.
    auto* literal = dynamic_cast<ZSQLChar*>(select->GetSelectItem(5));
    ASSERT_NE(literal, nullptr);
    EXPECT_STREQ(literal->GetTextPtr(), "x");
    EXPECT_STREQ(literal->GetAliasPtr(), "COLUMN006");
    // An alias given in the SQL is kept instead of a positional label.
    EXPECT_STREQ(select->GetSelectItem(6)->GetAliasPtr(), "six");

    // 'NAME' matches T1's second field, so it resolves to field number 2 instead of becoming a
    // character literal like 'x'.
    ZSQLStmtSelect* quotedField = call.ParseSelect("SELECT 'NAME' FROM T1");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(quotedField));
    ASSERT_NE(ItemColumn(quotedField, 0), nullptr) << "a quoted name of a field stays a column";
    EXPECT_EQ(ItemColumn(quotedField, 0)->GetFieldNumber(), 2);
}

TEST_F(Validation, TheRowIdentifierResolvesWithoutAKernelLookup) {
    // The row identifier is checked in upper case, in lower case and qualified by its table.
    for (const char* sql : {"SELECT R FROM T1", "SELECT r FROM T1", "SELECT T1.R FROM T1"}) {
        SCOPED_TRACE(sql);
        Call call;
        ZSQLStmtSelect* select = call.ParseSelect(sql);
        // The counter is reset right before validation, so parsing lookups are not counted; a
        // result of zero means validation never asked the kernel about R.
        rowIdLookups = 0;
        ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select));
        EXPECT_EQ(rowIdLookups, 0);
        ZSQLColumnRef* column = ItemColumn(select, 0);
        // The row identifier receives these fixed field number, type and flag values without any
        // kernel lookup.
        EXPECT_EQ(column->GetFieldNumber(), -99);
        EXPECT_EQ(column->GetType(), 9);
        EXPECT_EQ(column->GetFlags(), 0);
        EXPECT_STREQ(column->GetTableNamePtr(), "T1");
        // Each validation logs the row identifier line exactly once.
        EXPECT_EQ(Call::CountInLog("Column \"R\" is a row identifier pseduo column.\n"), 1);
    }
    Call call;
    ZSQLStmtSelect* grouped = call.ParseSelect("SELECT R, COUNT(*) FROM T1");
    // R next to an aggregate is accepted without GROUP BY, while "SELECT ID, COUNT(*) FROM T1" is
    // refused in the table of refused statements.
    EXPECT_TRUE(ZSQLValidation(*call).ValidateSelect(grouped)) << "the row identifier needs no GROUP BY";
}

TEST_F(Validation, ColumnsResolveToTheFirstTableOrToTheOneTheirQualifierNames) {
    Call call;
    // The unqualified ID resolves to the first table in FROM, T1. The qualified items resolve
    // through BOOKS under its correlation name b.
    ZSQLStmtSelect* select = call.ParseSelect("SELECT ID, b.ID, BOOKS.TITLE, b.AUTHOR FROM T1, BOOKS b");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select));
    struct Expect {
        const char* table;
        const char* qualifier;
        int field;
    };
    // BOOKS.TITLE is written with the table's name, yet it reports qualifier "b", the correlation
    // name of the table reference it resolved to. The BOOKS fields are ID 1, TITLE 2 and AUTHOR 3.
    const Expect expected[] = {{"T1", "", 1}, {"BOOKS", "b", 1}, {"BOOKS", "b", 2}, {"BOOKS", "b", 3}};
    for (int i = 0; i < 4; i++) {
        ZSQLColumnRef* column = ItemColumn(select, i);
        EXPECT_STREQ(column->GetTableNamePtr(), expected[i].table) << i;
        EXPECT_STREQ(column->GetQualifierAsWrittenPtr(), expected[i].qualifier) << i;
        EXPECT_EQ(column->GetFieldNumber(), expected[i].field) << i;
    }
    // The log shows the two kinds of search: an unqualified name is checked across both FROM
    // tables, and a qualified one only in the table its qualifier names.
    std::string log = Call::Log();
    EXPECT_NE(log.find("Column column \"ID\" is specified to exist in one of 2 tables. Checking...\n"),
              std::string::npos);
    EXPECT_NE(log.find("Column column \"ID\" is specified to exist in table \"b\". Checking...\n"),
              std::string::npos);
}

TEST_F(Validation, AColumnGivenByFieldNumberComesOutWithItsName) {
    Call call;
    // The column has an empty name and only a field number, so the lookup goes by number.
    ZSQLColumnRef column("");
    column.SetFieldNumber(2);
    // On success the lookup fills in the column's name and type from T1's second field.
    ASSERT_TRUE(ZSQLValidation(*call).DBColumnExists(&column, "T1"));
    EXPECT_STREQ(column.GetColumnNamePtr(), "NAME");
    EXPECT_EQ(column.GetType(), ZARN_FIELD_PHRASE);
    EXPECT_NE(Call::Log().find("Checking if column #2 exists in table \"T1\".\n"), std::string::npos);

    ZSQLColumnRef missing("NOPE");
    // A failed lookup returns false and sets the status to ZDB_E_NO_FIELD.
    EXPECT_FALSE(ZSQLValidation(*call).DBColumnExists(&missing, "T1"));
    EXPECT_EQ(call.Status(), ZDB_E_NO_FIELD);
    EXPECT_EQ(missing.GetFieldNumber(), 0) << "a failed lookup changes nothing";
    std::string longName(64, 'T');
    // A table name of 64 characters fails the lookup with ZDB_E_NAME_LONG.
    EXPECT_FALSE(ZSQLValidation(*call).TableExists(longName.c_str()));
    EXPECT_EQ(call.Status(), ZDB_E_NAME_LONG);
    // These lookups set only the status. Faults appear in the reply only when raised by
    // ValidateSelect and the methods above it.
    EXPECT_EQ(call.Reply(), "") << "the lookups write no fault";
}

TEST_F(Validation, OrderByItemsAreTiedToTheSelectList) {
    Call call;
    ZSQLStmtSelect* select =
        call.ParseSelect("SELECT y.NAME, COUNT(*) FROM AUTHORS x, AUTHORS y GROUP BY y.NAME "
                         "ORDER BY 1, 2, x.BORN");
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select)) << call.Reply();
    ZSQLList<ZSQLOrderByItem*>* order = select->GetOrderBy();
    ASSERT_EQ(order->count(), 3);
    ZSQLColumnRef* first = order->get(0)->GetColumn();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetColumnNamePtr(), "NAME");
    // Position 1 is tied to select item 1, so its column is a copy of y.NAME that keeps the y
    // qualifier, not x.
    EXPECT_STREQ(first->GetQualifierAsWrittenPtr(), "y") << "the copy keeps the table reference it came from";
    // Position 2 names COUNT(*), so that order item carries no column.
    EXPECT_EQ(order->get(1)->GetColumn(), nullptr) << "a function item is not tested";
    EXPECT_EQ(order->get(2)->GetPosition(), 0) << "a column of its own is no select item";
    // x.BORN resolves by itself, to AUTHORS field 3, with position 0 because it matches no select
    // item.
    EXPECT_EQ(order->get(2)->GetColumn()->GetFieldNumber(), 3);
}

TEST_F(Validation, ComparisonsBetweenTwoTablesMoveIntoTheJoinList) {
    Call call;
    ZSQLStmtSelect* select = call.ParseSelect(
        "SELECT b.TITLE, a.NAME FROM BOOKS b, AUTHORS a WHERE b.AUTHOR = a.ID AND b.YEAR > 1990");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select)) << call.Reply();
    // The comparison b.AUTHOR = a.ID leaves WHERE and becomes an inner join entry (kind0 op0)
    // between BOOKS and AUTHORS.
    EXPECT_EQ(Joins(select), (std::vector<std::string>{"BOOKS.BOOKS.AUTHOR=AUTHORS.AUTHORS.ID kind0 op0"}));
    // Only the YEAR comparison remains in WHERE. The log records that remaining condition,
    // prefixed by "CONDITION: ".
    std::string remaining = ConditionText(select->GetWhere());
    EXPECT_EQ(remaining.find("AUTHOR"), std::string::npos) << remaining;
    EXPECT_NE(remaining.find("YEAR"), std::string::npos) << remaining;
    EXPECT_NE(Call::Log().find("CONDITION: " + remaining + "\n"), std::string::npos);

    // With one table nothing moves; under OR a comparison of two tables stays in WHERE.
    ZSQLStmtSelect* single = call.ParseSelect("SELECT * FROM BOOKS WHERE BOOKS.ID = BOOKS.YEAR");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(single));
    EXPECT_TRUE(Joins(single).empty());
    // Under OR, the two-table comparison is one alternative among others, so it is left in WHERE
    // and the join list stays empty.
    ZSQLStmtSelect* either =
        call.ParseSelect("SELECT * FROM BOOKS b, AUTHORS a WHERE b.AUTHOR = a.ID OR b.YEAR > 1990");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(either));
    EXPECT_TRUE(Joins(either).empty());
    EXPECT_NE(ConditionText(either->GetWhere()).find("AUTHOR"), std::string::npos);
}

TEST_F(Validation, ACorrelatedSubselectIsAnsweredThroughTheOuterRowsItHoldsFor) {
    // The predicate stays in WHERE, the outer FROM list stays as written, and a SELECT of the outer
    // table's record numbers joined with the inner table answers it: each outer row once, however many
    // inner rows it matches.
    const char* variants[] = {
        "SELECT * FROM BOOKS WHERE BOOKS.AUTHOR IN (SELECT AUTHORS.ID FROM AUTHORS WHERE AUTHORS.ID = "
        "BOOKS.ID AND "
        "AUTHORS.NAME = 'Eco')",
        "SELECT * FROM BOOKS WHERE BOOKS.AUTHOR IN (SELECT ID FROM AUTHORS WHERE AUTHORS.ID = BOOKS.ID AND "
        "AUTHORS.NAME = 'Eco')",
    };
    for (const char* sql : variants) {
        SCOPED_TRACE(sql);
        Call call;
        ZSQLStmtSelect* select = call.ParseSelect(sql);
        // The predicate is taken before validation, and the same object is read afterwards, to
        // show it stays in WHERE.
        auto* predicate = dynamic_cast<ZSQLSubselect*>(select->GetWhere());
        ASSERT_NE(predicate, nullptr);
        ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select)) << call.Reply();
        EXPECT_TRUE(predicate->IsActive());
        // The outer FROM list still holds only BOOKS, and no join entry is added to the outer
        // statement.
        EXPECT_EQ(select->GetTableCount(), 1);
        EXPECT_TRUE(Joins(select).empty());
        // The rows SELECT lists BOOKS's row identifier over AUTHORS joined with BOOKS, so each
        // matching outer row comes out once.
        ZSQLStmtSelect* rows = predicate->GetCorrelatedRows();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(predicate->GetCorrelatedCheck(), nullptr) << "IN needs no check of one row";
        ASSERT_EQ(rows->GetTableCount(), 2);
        // The inner tables first; tables without a correlation name before those with one.
        EXPECT_STREQ(rows->GetTable(0)->GetNamePtr(), "AUTHORS");
        EXPECT_STREQ(rows->GetTable(1)->GetNamePtr(), "BOOKS");
        EXPECT_EQ(ItemColumn(rows, 0)->GetFieldNumber(), ZSQLColumnRef::kRowIdFieldNumber);
        EXPECT_STREQ(ItemColumn(rows, 0)->GetTableNamePtr(), "BOOKS");
        // Two joins result: the IN comparison itself, as BOOKS.AUTHOR = AUTHORS.ID, and the
        // correlation AUTHORS.ID = BOOKS.ID moved out of the inner WHERE.
        EXPECT_EQ(Joins(rows), (std::vector<std::string>{"BOOKS.BOOKS.AUTHOR=AUTHORS.AUTHORS.ID kind0 op0",
                                                         "AUTHORS.AUTHORS.ID=BOOKS.BOOKS.ID kind0 op0"}));
        // Only the inner comparison with 'Eco' stays in the rows WHERE; the correlation comparison
        // is now a join, so BOOKS.ID no longer appears there.
        std::string remaining = ConditionText(rows->GetWhere());
        EXPECT_NE(remaining.find("Eco"), std::string::npos) << remaining;
        EXPECT_EQ(remaining.find("BOOKS.ID"), std::string::npos) << remaining;
    }
    // Used as one value, the subselect also gets the SELECT that tells an outer row with several inner rows.
    Call call;
    ZSQLStmtSelect* select = call.ParseSelect(
        "SELECT * FROM BOOKS WHERE BOOKS.AUTHOR = (SELECT ID FROM AUTHORS WHERE AUTHORS.ID = "
        "BOOKS.ID)");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select)) << call.Reply();
    auto* predicate = dynamic_cast<ZSQLSubselect*>(select->GetWhere());
    ASSERT_NE(predicate, nullptr);
    // With = the subselect must give one value per outer row, so a check SELECT is built in
    // addition to the rows SELECT.
    ASSERT_NE(predicate->GetCorrelatedCheck(), nullptr);
    // The check joins only through the correlation AUTHORS.ID = BOOKS.ID. It leaves out the
    // compared value BOOKS.AUTHOR, so it can find an outer row with several inner rows.
    EXPECT_EQ(Joins(predicate->GetCorrelatedCheck()),
              (std::vector<std::string>{"AUTHORS.AUTHORS.ID=BOOKS.BOOKS.ID kind0 op0"}));
}

TEST_F(Validation, TheOuterWhereCannotNameTheTableOfACorrelatedSubselect) {
    // Comparisons of two tables beside and below the subselect move into the join list as always; the
    // subselect's own table is not one of the outer SELECT's.
    Call call;
    ZSQLStmtSelect* select =
        call.ParseSelect("SELECT * FROM BOOKS, AUTHORS WHERE BOOKS.ID IN (SELECT P1.ID FROM P1 WHERE P1.ID = "
                         "BOOKS.AUTHOR) AND "
                         "(BOOKS.AUTHOR = AUTHORS.ID AND BOOKS.YEAR > 1)");
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select)) << call.Reply();
    // Only BOOKS.AUTHOR = AUTHORS.ID joins outer tables. P1.ID = BOOKS.AUTHOR belongs to the
    // subselect and adds no outer join.
    EXPECT_EQ(Joins(select).size(), 1u);
    std::string remaining = ConditionText(select->GetWhere());
    EXPECT_NE(remaining.find("YEAR"), std::string::npos) << remaining;

    // A separate Call keeps this statement's fault apart from the first statement's reply.
    Call other;
    ZSQLStmtSelect* outside = other.ParseSelect(
        "SELECT * FROM BOOKS, AUTHORS WHERE BOOKS.ID IN (SELECT P1.ID FROM P1 WHERE P1.ID = "
        "BOOKS.AUTHOR) AND BOOKS.AUTHOR = AUTHORS.ID AND AUTHORS.ID = P1.ID");
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(ZSQLValidation(*other).ValidateSelect(outside));
    EXPECT_NE(other.Reply().find("Could not find column"), std::string::npos) << other.Reply();
}

TEST_F(Validation, AnUncorrelatedSubselectIsValidatedOnItsOwn) {
    Call call;
    ZSQLStmtSelect* select =
        call.ParseSelect("SELECT * FROM BOOKS WHERE BOOKS.AUTHOR IN (SELECT ID FROM AUTHORS)");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select));
    auto* predicate = dynamic_cast<ZSQLSubselect*>(select->GetWhere());
    ASSERT_NE(predicate, nullptr);
    EXPECT_TRUE(predicate->IsActive());
    // The outer FROM list stays one table, and the subselect's item resolves against AUTHORS.
    EXPECT_EQ(select->GetTableCount(), 1);
    EXPECT_STREQ(ItemColumn(predicate->GetSelect(), 0)->GetTableNamePtr(), "AUTHORS");
    // No "Rewrote subselect" line is logged for an uncorrelated subselect.
    EXPECT_EQ(Call::CountInLog("Rewrote subselect"), 0);
}

TEST_F(Validation, NaturalJoinsBecomeJoinsOnTheirCommonColumns) {
    struct Case {
        const char* sql;
        std::vector<std::string> joins;
        const char* logged;
    };
    const Case cases[] = {
        {"SELECT * FROM T1 NATURAL JOIN P1", {"T1.T1.ID=P1.P1.ID kind0 op0"}, "Creating JOIN: T1.ID=P1.ID\n"},
        {"SELECT * FROM T1 NATURAL LEFT JOIN P1",
         {"T1.T1.ID=P1.P1.ID kind2 op0"},
         "Creating JOIN: T1.ID=P1.ID\n"},
        {"SELECT * FROM BOOKS NATURAL RIGHT JOIN P1",
         {"BOOKS.BOOKS.ID=P1.P1.ID kind4 op0", "BOOKS.BOOKS.TITLE=P1.P1.TITLE kind4 op0"},
         "Creating JOIN: BOOKS.TITLE=P1.TITLE\n"},
        // A self join is joined on the table's primary key and stays NATURAL.
        {"SELECT * FROM AUTHORS x NATURAL JOIN AUTHORS y",
         {"AUTHORS.AUTHORS.ID=AUTHORS.AUTHORS.ID kind1 op0"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Call call;
        ZSQLStmtSelect* select = call.ParseSelect(c.sql);
        ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select)) << call.Reply();
        EXPECT_EQ(Joins(select), c.joins);
        // With an empty expected log string, find returns 0, so only the join list is really
        // compared in that case.
        EXPECT_NE(Call::Log().find(c.logged), std::string::npos);
    }
}

TEST_F(Validation, AUnionChainIsValidatedOnceMemberByMember) {
    std::string sql = "SELECT ID FROM T1";
    // One first member plus 59 appended gives a chain of 60 SELECTs.
    for (int i = 1; i < 60; i++)
        sql += " UNION SELECT ID FROM T1";
    Call call;
    ZSQLStmtSelect* select = call.ParseSelect(sql);
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select));
    // Sixty "Validating SELECT" lines means each member is validated exactly once.
    EXPECT_EQ(Call::CountInLog("Validating SELECT statement.\n"), 60);
    // Following GetUnionNext from the first member, every member's ID must be resolved to field 1.
    for (ZSQLStmtSelect* member = select; member != nullptr; member = member->GetUnionNext())
        EXPECT_EQ(ItemColumn(member, 0)->GetFieldNumber(), 1);
}

TEST_F(Validation, AScalarSubselectOverOneFieldIsAcceptedAndRunsNested) {
    Call call;
    // ONE has a single field, so ONE.* gives exactly one column, and the scalar subselect is
    // accepted.
    ZSQLStmtSelect* select = call.ParseSelect("SELECT (SELECT ONE.* FROM ONE), ID FROM T1");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select)) << call.Reply();
    auto* scalar = dynamic_cast<ZSQLLiteralSelect*>(select->GetSelectItem(0));
    ASSERT_NE(scalar, nullptr);
    // The inner statement is marked as not top level.
    EXPECT_FALSE(scalar->GetSelect()->IsTopLevel());
    // As the first select item, the scalar is labelled COLUMN001.
    EXPECT_STREQ(scalar->GetAliasPtr(), "COLUMN001");
}

TEST_F(Validation, FaultsOnlyATreeBuiltByHandCanReach) {
    // The grammar gives a subquery exactly one item and no UNION, and never quotes an ORDER BY column;
    // trees built by other means are still checked.
    {
        Call call;
        ZSQLStmtSelect* select = call.ParseSelect("SELECT ID FROM T1 ORDER BY NOPE");
        // The ORDER BY column is marked quoted by hand after parsing, which makes validation
        // refuse it.
        select->GetOrderBy()->get(0)->GetColumn()->SetQuotedName(true);
        EXPECT_FALSE(ZSQLValidation(*call).ValidateSelect(select));
        FaultParts f = call.Fault();
        EXPECT_EQ(f.text, "String constants not valid in order-by expression.");
        EXPECT_EQ(f.source, "ZSQLValidation:1532");
        // This fault carries ZDB_E_NO_FIELD as its code, where the literal-select faults below
        // carry 0.
        EXPECT_EQ(f.code, ZDB_E_NO_FIELD);
    }
    struct Case {
        const char* inner;
        const char* unionWith;
        const char* text;
    };
    // T1.* gives four columns and is refused; ONE.* gives one column and is accepted (a null text
    // means no fault); a UNION added to the inner SELECT is refused.
    const Case cases[] = {
        {"SELECT * FROM T1", nullptr, "Subselect expression returns more than one column."},
        {"SELECT * FROM ONE", nullptr, nullptr},
        {"SELECT K FROM ONE", "SELECT ID FROM T1",
         "Cannot use UNION in a subselect statement within an INSERT."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        Call call;
        // The literal select is built directly, without a parser, so ValidateLiteralSelect is
        // reached without going through a whole statement.
        ZSQLLiteralSelect literal;
        literal.SetSelect(call.TakeSelect(c.inner));
        ZSQLStmtSelect* inner = literal.GetSelect();
        ASSERT_NE(inner, nullptr);
        if (c.unionWith != nullptr) {
            // AddUnion attaches the second parsed SELECT to the inner statement as its UNION
            // member.
            ASSERT_TRUE(inner->AddUnion(call.TakeSelect(c.unionWith), 0, nullptr));
        }
        // The call should succeed exactly when the case expects no fault text.
        EXPECT_EQ(ZSQLValidation(*call).ValidateLiteralSelect(&literal), c.text == nullptr);
        FaultParts f = call.Fault();
        EXPECT_EQ(f.isFault, c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(f.text, c.text);
            EXPECT_EQ(f.source, kLiteral);
            EXPECT_EQ(f.context, "validation");
            EXPECT_EQ(f.code, 0);
            // These faults leave the status at 0, matching their code of 0.
            EXPECT_EQ(call.Status(), 0);
        }
    }
}

TEST_F(Validation, DictionarySelectsLeaveTheirColumnsAndConditionsAlone) {
    Call call;
    // zdbs.tables is the dictionary, and NOSUCH is not one of its columns, yet both the list and
    // the condition pass validation.
    ZSQLStmtSelect* select = call.ParseSelect("SELECT NAME, NOSUCH FROM zdbs.tables WHERE NOSUCH = 1");
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select)) << call.Reply();
    // The unknown dictionary column stays unresolved, with field number 0.
    EXPECT_EQ(ItemColumn(select, 1)->GetFieldNumber(), 0);
}

TEST_F(Validation, ConditionsOfUpdateAndDeleteResolveByTheirTable) {
    Call call;
    // The UPDATE's condition is validated against its single table.
    auto* update = dynamic_cast<ZSQLStmtUpdate*>(call.Parse("UPDATE T1 SET NAME = 'x' WHERE NOPE = 1"));
    ASSERT_NE(update, nullptr);
    EXPECT_FALSE(ZSQLValidation(*call).ValidateCondition(update, update->GetWhere()));
    FaultParts f = call.Fault();
    // The UPDATE path names its table in the text and uses its own source, unlike the generic "in
    // any specified table" raised for SELECT.
    EXPECT_EQ(f.text, "Could not find column \"NOPE\" in table T1.");
    EXPECT_EQ(f.source, "ZSQLValidation:248");
    EXPECT_EQ(f.code, ZDB_E_NO_FIELD);

    auto* del = dynamic_cast<ZSQLStmtDelete*>(call.Parse("DELETE FROM T1 WHERE NOPE IS NULL"));
    ASSERT_NE(del, nullptr);
    // An IS NULL predicate in a DELETE fails through the predicate path, with the generic text and
    // a different source.
    EXPECT_FALSE(ZSQLValidation(*call).ValidateCondition(del, del->GetWhere()));
    f = call.Fault();
    EXPECT_EQ(f.text, "Could not find column \"NOPE\" in any specified table.");
    EXPECT_EQ(f.source, "ZSQLValidation:349");

    auto* good = dynamic_cast<ZSQLStmtDelete*>(call.Parse("DELETE FROM T1 WHERE ID = 7 AND NAME LIKE 'A%'"));
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(ZSQLValidation(*call).ValidateCondition(good, good->GetWhere()));
    // A null condition is accepted.
    EXPECT_TRUE(ZSQLValidation(*call).ValidateCondition(good, nullptr));
}

TEST_F(Validation, ADeepWhereIsValidatedWithoutDeepRecursion) {
    std::string sql = "SELECT * FROM BOOKS b, AUTHORS a WHERE b.AUTHOR = a.ID";
    // One two-table comparison is followed by 3000 YEAR comparisons, all joined by AND.
    for (int i = 0; i < 3000; i++)
        sql += " AND b.YEAR > " + std::to_string(i);
    // The Call is made with an empty SQL text, nullptr and true; the statement is parsed
    // separately below.
    Call call("", nullptr, true);
    ZSQLStmtSelect* select = call.ParseSelect(sql);
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(ZSQLValidation(*call).ValidateSelect(select));
    // However long the chain, only the one two-table comparison is moved into the join list.
    EXPECT_EQ(Joins(select).size(), 1u);
}

} // namespace
