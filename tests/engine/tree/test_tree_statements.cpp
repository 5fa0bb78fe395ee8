// Statements other than SELECT: rights of GRANT and REVOKE, SET OBJECT data, INSERT values and field
// maps, UPDATE assignments, properties, WITH options and the table definition statements with their
// messages and ownership.
#include <gtest/gtest.h>

#include <string>

#include "tree_helpers.h"
#include "zfxruntime.h"
#include "zsqltype.h"

using namespace treetest;

namespace {

// Type nodes live at namespace scope for the whole run: column definitions and ALTER statements
// point at them, and the last test checks that deleting those statements leaves them usable.
ZSQLType varcharType(ZSQLTOK_VARCHAR, ZSQLTypeId::Varchar);
ZSQLType integerType(ZSQLTOK_INTEGER, ZSQLTypeId::Integer);

// Builds a fresh list of column references with an empty table qualifier, in the order given. The
// caller passes the list on to a statement.
ZSQLList<ZSQLColumnRef*>* columnsOf(std::initializer_list<const char*> names) {
    auto* list = new ZSQLList<ZSQLColumnRef*>();
    for (const char* n : names)
        list->append(col("", n));
    return list;
}

// ---- GRANT and REVOKE -----------------------------------------------------------------------------------

struct RightsCase {
    // True builds a GRANT and false a REVOKE; IsGrant and IsRevoke must follow it.
    bool grant;
    // The privilege kind constant handed to the constructor, either ZSQLPRIV_ALL or
    // ZSQLPRIV_RESTRICTED here.
    int kind;
    // How many column references go into the list. With zero the list is still created, but it
    // stays empty.
    int columns;
    // The exact text GetRights must write for this combination of grant, kind and column count.
    const char* rights;
    // Expected IsRestricted result. In every case it follows the kind alone, whatever the column
    // count or GRANT/REVOKE.
    bool restricted;
};

class PrivilegeRights : public ::testing::TestWithParam<RightsCase> {};

// Each case builds one privileges statement and checks every getter against it, reusing one output
// buffer. Each getter must overwrite the buffer rather than append to it, or the later exact
// comparisons would fail.
TEST_P(PrivilegeRights, RightsTextFollowsTheForm) {
    const RightsCase& c = GetParam();
    // The list is created even when no columns are added. This lets the last check compare the
    // statement's column list with this exact pointer.
    auto* columns = new ZSQLList<ZSQLColumnRef*>();
    for (int i = 0; i < c.columns; i++)
        columns->append(col("", "a"));
    // The alias "b" is given but never shows: GetTable must report the bare table name "books".
    ZSQLTableRef* table = tableRef("books", "b");
    ZSQLChar user("reader");
    ZSQLStmtPrivileges statement(c.grant, c.kind, columns, table, &user);
    delete table; // the statement keeps copies of the names only
    CStringBuffer out(64);
    statement.GetRights(out);
    EXPECT_STREQ(out.c_str(), c.rights);
    EXPECT_EQ(statement.IsRestricted(), c.restricted);
    EXPECT_EQ(statement.IsGrant(), c.grant);
    EXPECT_EQ(statement.IsRevoke(), !c.grant);
    statement.GetTable(out);
    EXPECT_STREQ(out.c_str(), "books");
    statement.GetUser(out);
    EXPECT_STREQ(out.c_str(), "reader");
    // The statement must hand back the same list pointer it was given, not a rebuilt list.
    EXPECT_EQ(statement.GetColumns(), columns);
}

// REVOKE always yields "NONE", whatever the kind or column count. For GRANT, ALL with no columns
// gives "ALL" and ALL with two columns gives "SEL". RESTRICTED with no columns gives "ALL" and
// RESTRICTED with one column gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Forms, PrivilegeRights,
    ::testing::Values(RightsCase{true, ZSQLPRIV_RESTRICTED, 0, "ALL", true},   // GRANT READ
                      RightsCase{true, ZSQLPRIV_ALL, 0, "ALL", false},         // GRANT ALL
                      RightsCase{true, ZSQLPRIV_ALL, 2, "SEL", false},         // GRANT ALL (a, b)
                      RightsCase{true, ZSQLPRIV_RESTRICTED, 1, "", true},      // GRANT READ (a)
                      RightsCase{false, ZSQLPRIV_ALL, 0, "NONE", false},       // REVOKE ALL
                      RightsCase{false, ZSQLPRIV_RESTRICTED, 0, "NONE", true}, // REVOKE WRITE
                      RightsCase{false, ZSQLPRIV_ALL, 2, "NONE", false}));

// ---- SET OBJECT and GET OBJECT --------------------------------------------------------------------------

TEST(SetObject, DataIsBase64DecodedOnlyWithAnEncoding) {
    // One statement is reused, so every SetData call must replace the data left by the one before.
    ZSQLStmtSetObject s;
    // With a non-empty encoding the 8 input characters decode to 5 bytes.
    s.SetData("SGVsbG8=", "base64");
    ASSERT_NE(s.GetData(), nullptr);
    EXPECT_EQ(s.GetData()->length(), 5);
    // Exactly five bytes are compared, so the check does not depend on a terminator after the
    // decoded data.
    EXPECT_EQ(std::string(s.GetData()->c_str(), 5), "Hello");
    // An empty encoding name keeps the text as written, without decoding.
    s.SetData("SGVsbG8=", "");
    EXPECT_EQ(std::string(s.GetData()->c_str()), "SGVsbG8=");
    // A null encoding also keeps the raw text, so the length is the 8 input characters.
    s.SetData("SGVsbG8=", nullptr);
    EXPECT_EQ(s.GetData()->length(), 8);
    // Empty input gives no data at all, even when an encoding is named.
    s.SetData("", "base64");
    EXPECT_EQ(s.GetData(), nullptr);
    s.SetData(nullptr, nullptr);
    EXPECT_EQ(s.GetData(), nullptr);
    // Any non-empty encoding name decodes, not only "base64". Here four characters become three
    // bytes, and the embedded zero byte still counts in the length.
    s.SetData("AAEC", "any"); // zero bytes count too
    ASSERT_NE(s.GetData(), nullptr);
    EXPECT_EQ(s.GetData()->length(), 3);
    EXPECT_EQ(s.GetData()->c_str()[0], '\0');
    EXPECT_EQ(s.GetData()->c_str()[2], '\2');
}

// Two ways to aim the statement. The statement form takes a table reference, a column and a WHERE
// condition. The entry-point form goes through SetTarget with a table name, a column, a record
// number and a part number.
TEST(SetObject, StatementAndEntryPointForms) {
    ZSQLStmtSetObject statement;
    statement.SetTable(tableRef("t"));
    statement.SetColumn(col("", "blob"));
    statement.SetWhere(cmp(col("", "R"), 0, num(1)));
    CStringBuffer name(64);
    statement.GetTableName(name);
    EXPECT_STREQ(name.c_str(), "t");
    EXPECT_NE(statement.GetTable(), nullptr);
    // The file name is kept beside the target and read back unchanged.
    statement.SetFileName(CStringBuffer("/tmp/f.bin"));
    statement.GetFileName(name);
    EXPECT_STREQ(name.c_str(), "/tmp/f.bin");

    ZSQLStmtSetObject entry;
    // SetTarget names the table by text only, with record 12 and part 2. The table reference and
    // WHERE condition therefore stay null.
    entry.SetTarget(CStringBuffer("T1"), col("", "PHOTO"), 12, 2);
    EXPECT_EQ(entry.GetTable(), nullptr);
    EXPECT_EQ(entry.GetWhere(), nullptr);
    entry.GetTableName(name);
    EXPECT_STREQ(name.c_str(), "T1");
    EXPECT_STREQ(entry.GetColumn()->GetColumnNamePtr(), "PHOTO");
    EXPECT_EQ(entry.GetRecordNumber(), 12);
    EXPECT_EQ(entry.GetPartNumber(), 2);
}

TEST(GetObject, KeyIsTheText) {
    ZSQLStmtGetObject get;
    // The key text is kept verbatim, dashes included, and comes back through GetText.
    get.SetText("5431-12-0-3");
    EXPECT_EQ(text(&get), "5431-12-0-3");
}

// ---- INSERT ---------------------------------------------------------------------------------------------

TEST(Insert, ReplaceValueDeletesOnlyARealReplacement) {
    // An empty INSERT reports zero values, and GetValue(0) returns null instead of reading past
    // the end.
    ZSQLStmtInsert insert;
    EXPECT_EQ(insert.GetValueCount(), 0);
    EXPECT_EQ(insert.GetValue(0), nullptr);
    auto* values = new ZSQLList<ZSQLScalar*>();
    // Tracked counts live instances through a single static counter. The counts below assume no
    // Tracked object is still alive from an earlier test.
    auto* first = new Tracked("1");
    values->append(first);
    values->append(new Tracked("2"));
    insert.SetValues(values);
    insert.SetColumns(columnsOf({"a", "b"}));
    insert.SetTable(tableRef("t"));
    EXPECT_EQ(insert.GetColumnCount(), 2);
    EXPECT_STREQ(insert.GetColumn(1)->GetColumnNamePtr(), "b");
    // Index 2 is one past the two columns, so GetColumn returns null.
    EXPECT_EQ(insert.GetColumn(2), nullptr);

    // Replacing a value with itself must delete nothing, so both values are still alive.
    insert.ReplaceValue(0, first);
    EXPECT_EQ(Tracked::alive, 2);
    auto* extra = new Tracked("x");
    // Index 2 (past the end) and index -1 are ignored: the count stays 2 and the extra value is
    // neither stored nor deleted, so three are alive.
    insert.ReplaceValue(2, extra);
    insert.ReplaceValue(-1, extra);
    EXPECT_EQ(insert.GetValueCount(), 2);
    EXPECT_EQ(Tracked::alive, 3);
    // A real replacement deletes the old value "1". That leaves "2" and the extra value alive, so
    // the count goes from 3 to 2.
    insert.ReplaceValue(0, extra);
    EXPECT_EQ(insert.GetValue(0), extra);
    EXPECT_EQ(Tracked::alive, 2);
}

TEST(Insert, SubselectIsNestedAndFieldMapIsFreed) {
    // Made on the heap so the final delete shows what the destructor frees.
    auto* insert = new ZSQLStmtInsert();
    auto* select = new ZSQLStmtSelect();
    // Setting the SELECT as a subselect clears its top-level flag.
    insert->SetSubselect(select);
    insert->SetIgnore(true);
    EXPECT_TRUE(insert->IsIgnore());
    EXPECT_FALSE(select->IsTopLevel());
    EXPECT_EQ(insert->GetSubselect(), select);
    // The map comes from zfxAlloc because the statement frees it itself, both on replacement and
    // on destruction.
    auto** map = static_cast<ZARNFieldInfo**>(zfxAlloc(3 * sizeof(ZARNFieldInfo*)));
    insert->SetFieldMap(map, 3);
    EXPECT_EQ(insert->GetFieldMap(), map);
    EXPECT_EQ(insert->GetFieldMapCount(), 3);
    insert->SetFieldMap(static_cast<ZARNFieldInfo**>(zfxAlloc(sizeof(ZARNFieldInfo*))), 1); // frees the first
    EXPECT_EQ(insert->GetFieldMapCount(), 1);
    // FreeFieldMap resets both the pointer and the count.
    insert->FreeFieldMap();
    EXPECT_EQ(insert->GetFieldMap(), nullptr);
    EXPECT_EQ(insert->GetFieldMapCount(), 0);
    // A map set after FreeFieldMap is freed again by the destructor.
    insert->SetFieldMap(static_cast<ZARNFieldInfo**>(zfxAlloc(sizeof(ZARNFieldInfo*))), 1);
    delete insert; // frees the map and the SELECT
}

// ---- UPDATE and DELETE ----------------------------------------------------------------------------------

TEST(Update, AssignmentsAreCountedAndBounded) {
    // With a null assignment list, the count is 0 and GetAssignment(0) returns null.
    ZSQLStmtUpdate bare(tableRef("t"), nullptr, nullptr);
    EXPECT_EQ(bare.GetAssignmentCount(), 0);
    EXPECT_EQ(bare.GetAssignment(0), nullptr);

    auto* list = new ZSQLList<ZSQLAssignment*>();
    list->append(new ZSQLAssignment(col("", "a"), num(1)));
    // The Tracked value shows whether deleting the UPDATE also deletes the values of its
    // assignments.
    list->append(new ZSQLAssignment(col("", "b"), new Tracked("x")));
    // The WHERE condition qualifies the column with the alias "x", which GetTable reports back.
    ZSQLStmtUpdate* update = new ZSQLStmtUpdate(tableRef("t", "x"), list, cmp(col("x", "a"), 0, num(0)));
    EXPECT_EQ(update->GetAssignmentCount(), 2);
    // Both -1 and the count itself (2) are out of bounds and return null.
    EXPECT_EQ(update->GetAssignment(-1), nullptr);
    EXPECT_EQ(update->GetAssignment(2), nullptr);
    EXPECT_STREQ(update->GetAssignment(1)->GetColumn()->GetColumnNamePtr(), "b");
    EXPECT_STREQ(update->GetTable()->GetAliasPtr(), "x");
    EXPECT_NE(update->GetWhere(), nullptr);
    delete update;
    // Zero alive means the UPDATE freed its assignment list together with the Tracked value.
    EXPECT_EQ(Tracked::alive, 0);

    // A DELETE without a WHERE condition keeps null, and the table name is read back as given.
    ZSQLStmtDelete remove(tableRef("t"), nullptr);
    EXPECT_EQ(remove.GetWhere(), nullptr);
    EXPECT_STREQ(remove.GetTable()->GetNamePtr(), "t");
}

TEST(Assignment, ScalarSubselectRunsNested) {
    auto* select = new ZSQLStmtSelect();
    auto* literal = new ZSQLLiteralSelect();
    literal->SetSelect(select);
    // The flag is set after SetSelect, so it is building the assignment that clears it, not
    // SetSelect.
    select->SetTopLevel(true);
    ZSQLAssignment assignment(col("", "a"), literal);
    EXPECT_FALSE(select->IsTopLevel());
    EXPECT_STREQ(assignment.GetColumn()->GetColumnNamePtr(), "a");
}

// ---- Properties and COMMIT/ROLLBACK ---------------------------------------------------------------------

TEST(Property, NameAndValue) {
    // The property name is fixed at construction, and the value comes in afterwards as the
    // statement's text.
    ZSQLStmtSet set(CStringBuffer("loglevel"));
    set.SetText("3");
    CStringBuffer name(32);
    set.GetName(name);
    EXPECT_STREQ(name.c_str(), "loglevel");
    EXPECT_EQ(text(&set), "3");
    // A GET is a property statement without being a SET, so GetName is reached through the shared
    // base.
    ZSQLStatement* get = new ZSQLStmtGet(CStringBuffer("logging"));
    EXPECT_NE(dynamic_cast<ZSQLStmtProperty*>(get), nullptr);
    EXPECT_EQ(dynamic_cast<ZSQLStmtSet*>(get), nullptr);
    dynamic_cast<ZSQLStmtProperty*>(get)->GetName(name);
    EXPECT_STREQ(name.c_str(), "logging");
    delete get;
    // COMMIT is a statement of its own, not a SELECT.
    ZSQLStatement* commit = new ZSQLStmtCommit();
    EXPECT_EQ(dynamic_cast<ZSQLStmtSelect*>(commit), nullptr);
    delete commit;
}

// ---- WITH options ---------------------------------------------------------------------------------------

TEST(WithOptions, PresenceFollowsTheText) {
    // Fresh options have neither a location nor a charset.
    ZSQLWithOptions o;
    EXPECT_FALSE(o.HasLocation());
    EXPECT_FALSE(o.HasCharset());
    o.SetCharset("LA1");
    EXPECT_TRUE(o.HasCharset());
    // An empty charset counts as absent again.
    o.SetCharset("");
    EXPECT_FALSE(o.HasCharset());
    // With the default flag on and no location given, GetLocation reports "ZARNSQL_BASES".
    o.SetDefaultLocation(true);
    CStringBuffer out(64);
    o.GetLocation(out);
    EXPECT_STREQ(out.c_str(), "ZARNSQL_BASES");
    // An explicit location wins over the default flag.
    o.SetLocation("MYBASES");
    o.SetDefaultLocation(true);
    o.GetLocation(out);
    EXPECT_STREQ(out.c_str(), "MYBASES");
    // With the flag off again, GetLocation reports "ZARNSQL_BASES" rather than the "MYBASES" set
    // before.
    o.SetDefaultLocation(false);
    o.GetLocation(out);
    EXPECT_STREQ(out.c_str(), "ZARNSQL_BASES");
}

// Merge copies only the fields the other options have set. Merging null changes nothing.
TEST(WithOptions, MergeReplacesOnlyWhatTheOtherGives) {
    ZSQLWithOptions target;
    target.SetLocation("HERE");
    ZSQLWithOptions charsetOnly;
    charsetOnly.SetCharset("LA2");
    target.Merge(&charsetOnly);
    target.Merge(nullptr);
    CStringBuffer out(64);
    target.GetLocation(out);
    EXPECT_STREQ(out.c_str(), "HERE");
    target.GetCharset(out);
    EXPECT_STREQ(out.c_str(), "LA2");
    ZSQLWithOptions location;
    location.SetLocation("THERE");
    // The new location overwrites "HERE", and the charset merged earlier stays.
    target.Merge(&location);
    target.GetLocation(out);
    EXPECT_STREQ(out.c_str(), "THERE");
    EXPECT_TRUE(target.HasCharset());
}

// ---- CREATE TABLE ---------------------------------------------------------------------------------------

ZSQLColumnElement* definition(const char* name, ZSQLType* type, ZSQLColumnConstraint* constraint = nullptr) {
    // The type pointer is only borrowed from the shared nodes. A null constraint leaves the column
    // without one.
    auto* d = new ZSQLColumnElement(type, CStringBuffer(name));
    d->SetConstraint(constraint);
    return d;
}

ZSQLColumnConstraint* primaryKey() {
    auto* c = new ZSQLColumnConstraint();
    // Setting the field also marks it as written, which isSet reports later.
    c->primaryKey.set(true);
    return c;
}

ZSQLColumnConstraint* notNull() {
    auto* c = new ZSQLColumnConstraint();
    // False, once set, stands for a written NOT NULL.
    c->nullable.set(false);
    return c;
}

ZSQLColumnConstraint* references(const char* table, const char* column, int rules = 0) {
    auto* c = new ZSQLColumnConstraint();
    // The rules value packs the update rule in the high byte and the delete rule in the low byte.
    c->SetReference(table, column, rules);
    return c;
}

// Builds a statement named name whose column list holds the definitions in order.
ZSQLStmtCreateTable* createTable(const char* name, std::initializer_list<ZSQLColumnElement*> definitions) {
    auto* statement = new ZSQLStmtCreateTable();
    statement->SetTableName(CStringBuffer(name));
    auto* list = new ZSQLList<ZSQLColumnElement*>();
    for (ZSQLColumnElement* d : definitions)
        list->append(d);
    statement->SetColumns(list);
    return statement;
}

struct KeyCase {
    // Used as the suffix of the test name.
    const char* name;
    // A factory, so each run gets a statement of its own to check and delete.
    ZSQLStmtCreateTable* (*make)();
    const char* message; // "" when the keys pass
    // The primary key column GetPrimaryKeyColumn must report, "" when there is none.
    const char* keyColumn;
};

class CreateTableKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(CreateTableKeys, KeyRules) {
    ZSQLStmtCreateTable* statement = GetParam().make();
    CStringBuffer error(256);
    // The statement is checked as built, so the error text comes only from CheckKeys.
    bool ok = statement->CheckKeys(error);
    EXPECT_EQ(ok, GetParam().message[0] == '\0');
    EXPECT_STREQ(error.c_str(), GetParam().message);
    CStringBuffer key(64);
    // The key column is checked even when CheckKeys fails. With two keys the first one, "a", is
    // reported; with an INTEGER key nothing is.
    statement->GetPrimaryKeyColumn(key);
    EXPECT_STREQ(key.c_str(), GetParam().keyColumn);
    EXPECT_EQ(statement->HasPrimaryKeyColumn(), GetParam().keyColumn[0] != '\0');
    delete statement;
}

// Reading the cases: "T" on table "t" counts as a self-reference, so table names match regardless
// of case. A reference to another table passes. A statement with no column list at all also
// passes.
INSTANTIATE_TEST_SUITE_P(
    Rules, CreateTableKeys,
    ::testing::Values(
        KeyCase{"varcharkey",
                []() {
                    return createTable(
                        "t", {definition("id", &varcharType, primaryKey()), definition("n", &integerType)});
                },
                "", "id"},
        KeyCase{"integerkey",
                []() { return createTable("t", {definition("id", &integerType, primaryKey())}); },
                "A ZARNsql primary key column must be VARCHAR.", ""},
        KeyCase{"twokeys",
                []() {
                    return createTable("t", {definition("a", &varcharType, primaryKey()),
                                             definition("b", &varcharType, primaryKey())});
                },
                "A ZARNsql table cannot have more than one primary key column.", "a"},
        KeyCase{"selfreference",
                []() {
                    return createTable("t", {definition("a", &varcharType),
                                             definition("b", &varcharType, references("T", "a"))});
                },
                "A table cannot be declared to reference itself.", ""},
        KeyCase{"otherreference",
                []() { return createTable("t", {definition("b", &varcharType, references("u", "a"))}); }, "",
                ""},
        KeyCase{"notnullonly", []() { return createTable("t", {definition("a", &integerType, notNull())}); },
                "", ""},
        KeyCase{"nocolumns", []() { return new ZSQLStmtCreateTable(); }, "", ""}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(CreateTable, TableConstraintsAttachToTheirColumns) {
    ZSQLStmtCreateTable* statement =
        createTable("t", {definition("a", &varcharType, notNull()), definition("b", &integerType)});
    ZSQLList<ZSQLColumnConstraint*> constraints;
    ZSQLColumnConstraint* key = primaryKey();
    // "A" attaches to column "a", so constraint column names match regardless of case.
    key->SetColumn("A");
    constraints.append(key);
    // Packs update SET_NULL in the high byte and delete CASCADE in the low byte. The checks below
    // read them back separately.
    ZSQLColumnConstraint* foreign = references("u", "k", (ZSQLREF_SET_NULL << 8) + ZSQLREF_CASCADE);
    foreign->SetColumn("b");
    constraints.append(foreign);
    CStringBuffer error(256);
    ASSERT_TRUE(statement->ApplyConstraints(&constraints, error));
    ZSQLColumnElement* a = statement->GetColumns()->get(0);
    ZSQLColumnElement* b = statement->GetColumns()->get(1);
    ASSERT_NE(a->GetConstraint(), nullptr);
    EXPECT_NE(a->GetConstraint(), key); // a copy, which keeps the column's own NOT NULL
    EXPECT_TRUE(a->GetConstraint()->IsPrimaryKey());
    EXPECT_FALSE(a->IsNullable());
    EXPECT_TRUE(b->GetConstraint()->HasReference());
    EXPECT_EQ(b->GetConstraint()->GetUpdateRule(), ZSQLREF_SET_NULL);
    EXPECT_EQ(b->GetConstraint()->GetDeleteRule(), ZSQLREF_CASCADE);
    // After the constraints are applied, CheckKeys finds the VARCHAR column a as the one key.
    ASSERT_TRUE(statement->CheckKeys(error));
    CStringBuffer column(64);
    statement->GetPrimaryKeyColumn(column);
    EXPECT_STREQ(column.c_str(), "a");
    // The test frees the constraints it built, while the statement keeps what it attached.
    constraints.deleteAll();
    delete statement;
}

struct UnknownColumnCase {
    ZSQLColumnConstraint* (*make)();
    const char* message;
};

class CreateTableUnknownColumn : public ::testing::TestWithParam<UnknownColumnCase> {};

TEST_P(CreateTableUnknownColumn, NamesTheColumn) {
    // The table has only column a, so any constraint on "b" points at an unknown column.
    ZSQLStmtCreateTable* statement = createTable("t", {definition("a", &varcharType)});
    ZSQLList<ZSQLColumnConstraint*> constraints;
    ZSQLColumnConstraint* constraint = GetParam().make();
    constraint->SetColumn("b");
    constraints.append(constraint);
    CStringBuffer error(256);
    EXPECT_FALSE(statement->ApplyConstraints(&constraints, error));
    EXPECT_STREQ(error.c_str(), GetParam().message);
    // A failed apply leaves the existing column without a constraint.
    EXPECT_EQ(statement->GetColumns()->get(0)->GetConstraint(), nullptr);
    constraints.deleteAll();
    delete statement;
}

// Each kind of constraint gets its own wording: primary key, foreign key, or a general one for NOT
// NULL.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CreateTableUnknownColumn,
    ::testing::Values(UnknownColumnCase{primaryKey, "Primary key specified for unknown column 'b'."},
                      UnknownColumnCase{[]() { return references("u", "k"); },
                                        "Foreign key specified for unknown column 'b'."},
                      UnknownColumnCase{notNull, "Constraint specified for unknown column 'b'."}));

TEST(CreateTable, OptionsGetTheDefaultLocation) {
    ZSQLStmtCreateTable plain;
    // Without options the statement still reports the default location "ZARNSQL_BASES" and no
    // charset.
    plain.SetOptions(nullptr);
    CStringBuffer out(64);
    plain.GetLocation(out);
    EXPECT_STREQ(out.c_str(), "ZARNSQL_BASES");
    EXPECT_FALSE(plain.HasCharset());
    ZSQLStmtCreateTable located;
    ZSQLWithOptions given;
    given.SetLocation("x");
    given.SetCharset("LA1");
    located.SetOptions(&given);
    located.GetLocation(out);
    EXPECT_STREQ(out.c_str(), "x");
    located.GetCharset(out);
    EXPECT_STREQ(out.c_str(), "LA1");
    located.SetIfNotExists(true);
    EXPECT_TRUE(located.IfNotExists());
}

// ---- Column constraints ---------------------------------------------------------------------------------

TEST(ColumnConstraint, ReferenceRulesAreUnpackedAndChecked) {
    // Packed rules and the update and delete rules expected from them. Values outside the range
    // the cases accept (0, 7, 9, 0xFF, and -1 as a whole) come out as 1.
    struct {
        int rules;
        int update;
        int remove;
    } cases[] = {{0, 1, 1},
                 {7, 1, 1},
                 {(4 << 8) + 2, 4, 2},
                 {(1 << 8) + 2, 1, 2},
                 {(5 << 8) + 3, 5, 3},
                 {(9 << 8) + 0xFF, 1, 1},
                 {-1, 1, 1}};
    for (auto& c : cases) {
        ZSQLColumnConstraint k;
        k.SetReference("u", "k", c.rules);
        // Streaming the packed value names the failing case in the message.
        EXPECT_EQ(k.GetUpdateRule(), c.update) << c.rules;
        EXPECT_EQ(k.GetDeleteRule(), c.remove) << c.rules;
    }
    ZSQLColumnConstraint half;
    // An empty column name leaves no reference.
    half.SetReference("u", "", 0);
    EXPECT_FALSE(half.HasReference());
}

// Two constraints merged field by field, to see which fields the other one carries over.
TEST(ColumnConstraint, MergeFromCopiesDefaultAndAlwaysTheReference) {
    ZSQLColumnConstraint target;
    target.SetReference("u", "k", 0);
    target.nullable.set(false);
    ZSQLColumnConstraint other;
    other.defaultValue.set(new ZSQLChar("d"));
    other.primaryKey.set(true);
    // The other has no reference, so the target's reference is dropped. NOT NULL stays, the key is
    // copied, and the default is copied as a new node with the same text.
    target.MergeFrom(&other);
    EXPECT_FALSE(target.HasReference());
    EXPECT_FALSE(target.nullable.get()); // the other never said NULL or NOT NULL
    EXPECT_TRUE(target.IsPrimaryKey());
    ASSERT_NE(target.defaultValue.get(), nullptr);
    EXPECT_NE(target.defaultValue.get(), other.defaultValue.get());
    EXPECT_EQ(text(target.defaultValue.get()), "d");
    // Merging null changes nothing.
    target.MergeFrom(nullptr);
    EXPECT_TRUE(target.IsPrimaryKey());
}

TEST(ColumnElement, NullableUnlessNotNullWasWritten) {
    ZSQLColumnElement bare(&varcharType, CStringBuffer("a"));
    // A column is nullable unless a constraint sets nullable to false.
    EXPECT_TRUE(bare.IsNullable());
    ZSQLColumnElement withDefault(&varcharType, CStringBuffer("b"));
    auto* d = new ZSQLColumnConstraint();
    d->defaultValue.set(new ZSQLChar("x"));
    withDefault.SetConstraint(d);
    EXPECT_TRUE(withDefault.IsNullable());
    withDefault.SetConstraint(d); // the same constraint again is kept
    EXPECT_EQ(withDefault.GetConstraint(), d);
    // A primary key alone does not make the column NOT NULL.
    withDefault.SetConstraint(primaryKey());
    EXPECT_TRUE(withDefault.IsNullable());
    withDefault.SetConstraint(notNull());
    EXPECT_FALSE(withDefault.IsNullable());
    // The type is the same shared node that was passed in.
    EXPECT_EQ(withDefault.GetType(), &varcharType);
}

// ---- DROP and ALTER TABLE -------------------------------------------------------------------------------

TEST(DropTable, NameAndIfExists) {
    ZSQLStmtDropTable drop;
    drop.SetTableName(CStringBuffer("t"));
    drop.SetIfExists(true);
    CStringBuffer out(32);
    drop.GetTableName(out);
    EXPECT_STREQ(out.c_str(), "t");
    EXPECT_TRUE(drop.IfExists());
}

TEST(AlterTable, AddColumnTakesTheDefinitionAndFreesItsDefaultOnce) {
    auto* alter = new ZSQLStmtAlterTable();
    alter->SetTable(tableRef("t"));
    // The object kind is stored as given.
    alter->SetObjectKind(1);
    alter->SetAction(ZSQLALTER_ADD_COLUMN);
    auto* constraint = new ZSQLColumnConstraint();
    constraint->defaultValue.set(new Tracked("x"));
    constraint->nullable.set(false);
    // SetDefinition copies the definition's type, nullable and default into the statement's own
    // fields, and takes the column name from it. The key field stays unset because the constraint
    // never set it.
    alter->SetDefinition(definition("c", &varcharType, constraint));
    EXPECT_EQ(alter->type.get(), &varcharType);
    EXPECT_TRUE(alter->nullable.isSet());
    EXPECT_FALSE(alter->nullable.get());
    EXPECT_FALSE(alter->primaryKey.isSet());
    EXPECT_EQ(text(alter->defaultValue.get()), "x");
    EXPECT_STREQ(alter->GetColumn()->GetColumnNamePtr(), "c");
    CStringBuffer name(32);
    alter->GetColumnName(name);
    EXPECT_STREQ(name.c_str(), "c");
    // A null definition keeps the one set before.
    alter->SetDefinition(nullptr);
    EXPECT_NE(alter->GetDefinition(), nullptr);
    delete alter;
    // Zero alive shows that deleting the statement freed the default value.
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(AlterTable, SetDefaultOwnsItsValue) {
    auto* alter = new ZSQLStmtAlterTable();
    alter->SetTable(tableRef("t"));
    // The ALTER COLUMN form is built field by field, without a definition.
    alter->SetAction(ZSQLALTER_ALTER_COLUMN);
    alter->SetColumn(col("", "c"));
    // The statement owns this default and deletes it with itself, while the type node stays
    // shared.
    alter->defaultValue.set(new Tracked("d"));
    alter->type.set(&integerType);
    delete alter;
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(integerType.GetCode(), ZSQLTOK_INTEGER); // shared type nodes are never deleted
}

} // namespace
