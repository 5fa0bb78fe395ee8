// Foreign keys as the kernel keeps them: stored values must be referenced, deleting or changing a
// referenced value follows the rule's action (each of the five codes), a refusal anywhere in a chain of
// actions leaves everything as it was, and a base that another base refers to cannot be deleted.
#include "kernel_test_util.h"

#include <map>

using namespace zktest;

namespace {

// AUTHORS(ID PHRASE key, NAME) and BOOKS(ID INTEGER key, AUTHOR PHRASE) with BOOKS.AUTHOR referring to
// AUTHORS.ID by the given actions; AUTHOR's default is "a2".
void CreateLibrary(int32_t onUpdate, int32_t onDelete, bool authorMandatory = false) {
    ASSERT_EQ(CreateBase("AUTHORS", {{"ID", "PHRASE"}, {"NAME", "PHRASE"}}, "ID"), ZDB_DONE)
        << zk_last_error();
    FieldDecl author{"AUTHOR", "PHRASE"};
    author.mandatory = authorMandatory;
    ASSERT_EQ(CreateBase("BOOKS", {{"ID", "INTEGER"}, author}, "ID"), ZDB_DONE) << zk_last_error();
    ZdbBaseDef def{};
    ASSERT_EQ(ZdbGetBaseDef("BOOKS", &def), ZDB_DONE);
    ZdbFieldSpec spec{};
    std::strcpy(spec.name, "AUTHOR");
    ASSERT_EQ(ZdbPutDefaultValue(&spec, "a2"), ZDB_DONE);
    ASSERT_EQ(ZdbSetForeignKey("AUTHOR", "AUTHORS", "ID", onUpdate, onDelete), ZDB_DONE);
    ASSERT_EQ(ZdbPutBaseDef(&def), ZDB_DONE) << zk_last_error();
}

// Stores a new record with the given field values (an empty value leaves the field empty).
int32_t Insert(const char* base, const std::vector<std::pair<int32_t, std::string>>& values) {
    Control c(base, ZDB_MODE_WRITE);
    for (const auto& [field, value] : values)
        if (!value.empty()) {
            EXPECT_EQ(SetValue(c, field, value), ZDB_DONE);
        }
    int32_t rid = 0;
    return ZdbPutRecord(c, &rid);
}

// Changes field of record rid to value ("" empties it) and stores it.
int32_t Change(const char* base, int32_t rid, int32_t field, const std::string& value) {
    Control c(base, ZDB_MODE_WRITE);
    int32_t rc = ZdbGetRecordInBase(c, rid);
    if (!Odd(rc)) return rc;
    rc = SetValue(c, field, value);
    if (!Odd(rc)) return rc;
    return ZdbPutRecord(c, &rid);
}

int32_t Delete(const char* base, int32_t rid) {
    Control c(base, ZDB_MODE_DELETE);
    int32_t rc = ZdbGetRecordInBase(c, rid);
    return Odd(rc) ? ZdbDeleteRecordInBase(c) : rc;
}

// Every stored record of a base by record number: the first item of field 1 and of field 2 ("-" empty).
std::map<int32_t, std::string> Rows(const char* base) {
    std::map<int32_t, std::string> rows;
    Control c(base, ZDB_MODE_READ);
    for (int32_t rid = 1; rid <= 20; ++rid) {
        if (!Odd(ZdbGetRecordInBase(c, rid))) continue;
        std::string row;
        for (int32_t field : {1, 2}) {
            auto items = Items(c, field);
            row += (field == 1 ? "" : " ") + (items.empty() ? std::string("-") : items[0]);
        }
        rows[rid] = row;
    }
    return rows;
}

// Authors a1, a2, a3 (records 1-3); books 1 and 2 by a1, 3 by a2, 4 given no author and so by the
// default a2 (records 1-4).
void FillLibrary() {
    for (const char* id : {"a1", "a2", "a3"})
        ASSERT_EQ(Insert("AUTHORS", {{1, id}, {2, "Name"}}), ZDB_DONE);
    for (auto [id, author] : {std::pair{"1", "a1"}, {"2", "A1"}, {"3", "a2"}, {"4", ""}})
        ASSERT_EQ(Insert("BOOKS", {{1, id}, {2, author}}), ZDB_DONE) << zk_last_error();
}

const std::map<int32_t, std::string> kBooks = {{1, "1 a1"}, {2, "2 A1"}, {3, "3 a2"}, {4, "4 a2"}};

} // namespace

TEST_F(KernelTest, AStoredValueMustBeHeldByTheReferencedBase) {
    CreateLibrary(ZDB_ACTION_RESTRICT, ZDB_ACTION_RESTRICT);
    FillLibrary(); // "A1" refers to a1: values compare as searches compare them
    EXPECT_EQ(Insert("BOOKS", {{1, "5"}, {2, "zz"}}), ZDB_E_NO_REFERENCED);
    EXPECT_EQ(Message(ZDB_E_NO_REFERENCED),
              "No record of the referenced database holds the value: BOOKS.AUTHOR \"zz\" is not a value of "
              "AUTHORS.ID.");
    EXPECT_EQ(Change("BOOKS", 3, 2, "zz"), ZDB_E_NO_REFERENCED);
    EXPECT_EQ(Rows("BOOKS"), kBooks) << "refused stores change nothing";
    // An empty value refers to nothing; a changed value is checked again.
    EXPECT_EQ(Change("BOOKS", 3, 2, ""), ZDB_DONE);
    EXPECT_EQ(Change("BOOKS", 3, 2, "a3"), ZDB_DONE);
    EXPECT_EQ(Rows("BOOKS")[3], "3 a3");
}

TEST_F(KernelTest, DeletingAReferencedRecordFollowsTheDeleteAction) {
    const struct {
        int32_t action;
        int32_t rc;
        std::map<int32_t, std::string> books;
    } cases[] = {
        {ZDB_ACTION_RESTRICT, ZDB_E_REFERENCED, kBooks},
        {ZDB_ACTION_NO_ACTION, ZDB_E_REFERENCED, kBooks},
        {ZDB_ACTION_CASCADE, ZDB_DONE, {{3, "3 a2"}, {4, "4 a2"}}},
        {ZDB_ACTION_SET_NULL, ZDB_DONE, {{1, "1 -"}, {2, "2 -"}, {3, "3 a2"}, {4, "4 a2"}}},
        {ZDB_ACTION_SET_DEFAULT, ZDB_DONE, {{1, "1 a2"}, {2, "2 a2"}, {3, "3 a2"}, {4, "4 a2"}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.action);
        zk_reset();
        SetUp();
        CreateLibrary(ZDB_ACTION_RESTRICT, k.action);
        FillLibrary();
        EXPECT_EQ(Delete("AUTHORS", 1), k.rc);
        EXPECT_EQ(Rows("BOOKS"), k.books);
        EXPECT_EQ(Rows("AUTHORS").count(1), k.rc == ZDB_DONE ? 0u : 1u);
        // A record nothing refers to goes whatever the action.
        EXPECT_EQ(Delete("AUTHORS", 3), ZDB_DONE);
    }
    EXPECT_EQ(Message(ZDB_E_REFERENCED), "Other records refer to the value.");
}

TEST_F(KernelTest, ChangingAReferencedValueFollowsTheUpdateAction) {
    const struct {
        int32_t action;
        int32_t rc;
        std::map<int32_t, std::string> books;
    } cases[] = {
        {ZDB_ACTION_RESTRICT, ZDB_E_REFERENCED, kBooks},
        {ZDB_ACTION_NO_ACTION, ZDB_E_REFERENCED, kBooks},
        {ZDB_ACTION_CASCADE, ZDB_DONE, {{1, "1 a9"}, {2, "2 a9"}, {3, "3 a2"}, {4, "4 a2"}}},
        {ZDB_ACTION_SET_NULL, ZDB_DONE, {{1, "1 -"}, {2, "2 -"}, {3, "3 a2"}, {4, "4 a2"}}},
        {ZDB_ACTION_SET_DEFAULT, ZDB_DONE, {{1, "1 a2"}, {2, "2 a2"}, {3, "3 a2"}, {4, "4 a2"}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.action);
        zk_reset();
        SetUp();
        CreateLibrary(k.action, ZDB_ACTION_RESTRICT);
        FillLibrary();
        EXPECT_EQ(Change("AUTHORS", 1, 1, "a9"), k.rc);
        EXPECT_EQ(Rows("BOOKS"), k.books);
        EXPECT_EQ(Rows("AUTHORS")[1], k.rc == ZDB_DONE ? "a9 Name" : "a1 Name");
        // Another field of a referenced record changes freely, and so does a value only its case apart.
        EXPECT_EQ(Change("AUTHORS", 2, 2, "Other"), ZDB_DONE);
        EXPECT_EQ(Change("AUTHORS", 2, 1, "A2"), ZDB_DONE);
    }
}

TEST_F(KernelTest, ARefusalAnywhereInAChainOfActionsChangesNothing) {
    // Deleting an author cascades to its books; a loan of one of them restricts the deletion of the book,
    // and so of the author.
    CreateLibrary(ZDB_ACTION_RESTRICT, ZDB_ACTION_CASCADE);
    FillLibrary();
    ASSERT_EQ(CreateBase("LOANS", {{"BOOK", "INTEGER"}, {"WHO", "PHRASE"}}), ZDB_DONE);
    ZdbBaseDef def{};
    ASSERT_EQ(ZdbGetBaseDef("LOANS", &def), ZDB_DONE);
    ASSERT_EQ(ZdbSetForeignKey("BOOK", "BOOKS", "ID", ZDB_ACTION_RESTRICT, ZDB_ACTION_RESTRICT), ZDB_DONE);
    ASSERT_EQ(ZdbPutBaseDef(&def), ZDB_DONE);
    ASSERT_EQ(Insert("LOANS", {{1, "2"}, {2, "Ann"}}), ZDB_DONE);
    EXPECT_EQ(Delete("AUTHORS", 1), ZDB_E_REFERENCED);
    EXPECT_EQ(Message(ZDB_E_REFERENCED),
              "Other records refer to the value: BOOKS.ID \"2\" is referred to by LOANS.BOOK.");
    EXPECT_EQ(Rows("BOOKS"), kBooks);
    EXPECT_EQ(Rows("AUTHORS").size(), 3u);
    // SET NULL cannot empty a mandatory field: the deletion is refused as a whole.
    zk_reset();
    SetUp();
    CreateLibrary(ZDB_ACTION_RESTRICT, ZDB_ACTION_SET_NULL, true);
    ASSERT_EQ(Insert("AUTHORS", {{1, "a1"}}), ZDB_DONE);
    ASSERT_EQ(Insert("BOOKS", {{1, "1"}, {2, "a1"}}), ZDB_DONE);
    EXPECT_EQ(Delete("AUTHORS", 1), ZDB_E_MANDATORY);
    EXPECT_EQ(Rows("AUTHORS").size(), 1u);
    EXPECT_EQ(Rows("BOOKS")[1], "1 a1");
}

TEST_F(KernelTest, ARecordMayReferToItsOwnBase) {
    // PEOPLE.BOSS refers to PEOPLE.ID; deleting a boss deletes everyone below, however deep.
    ASSERT_EQ(CreateBase("PEOPLE", {{"ID", "INTEGER"}, {"BOSS", "INTEGER"}}, "ID"), ZDB_DONE);
    ZdbBaseDef def{};
    ASSERT_EQ(ZdbGetBaseDef("PEOPLE", &def), ZDB_DONE);
    ASSERT_EQ(ZdbSetForeignKey("BOSS", "PEOPLE", "ID", ZDB_ACTION_CASCADE, ZDB_ACTION_CASCADE), ZDB_DONE);
    ASSERT_EQ(ZdbPutBaseDef(&def), ZDB_DONE);
    EXPECT_EQ(Insert("PEOPLE", {{1, "1"}, {2, "1"}}), ZDB_DONE) << "its own boss";
    EXPECT_EQ(Insert("PEOPLE", {{1, "2"}, {2, "3"}}), ZDB_E_NO_REFERENCED);
    for (int n = 2; n <= 12; ++n)
        ASSERT_EQ(Insert("PEOPLE", {{1, std::to_string(n)}, {2, std::to_string(n - 1)}}), ZDB_DONE);
    // A changed key follows into the records that refer to it, the record's own reference too.
    EXPECT_EQ(Change("PEOPLE", 1, 1, "100"), ZDB_DONE);
    EXPECT_EQ(Rows("PEOPLE")[1], "100 100");
    EXPECT_EQ(Rows("PEOPLE")[2], "2 100");
    EXPECT_EQ(Delete("PEOPLE", 5), ZDB_DONE);
    EXPECT_EQ(Rows("PEOPLE").size(), 4u);
    EXPECT_EQ(Delete("PEOPLE", 1), ZDB_DONE);
    EXPECT_TRUE(Rows("PEOPLE").empty());
    // A base that refers only to itself may be deleted.
    ASSERT_EQ(ZdbGetBaseDef("PEOPLE", &def), ZDB_DONE);
    EXPECT_EQ(ZdbDeleteBaseDef(), ZDB_DONE);
}

TEST_F(KernelTest, ABaseAnotherBaseRefersToCannotBeDeleted) {
    CreateLibrary(ZDB_ACTION_CASCADE, ZDB_ACTION_CASCADE);
    FillLibrary();
    char text[ZDB_BASE_BUFFER] = {};
    int32_t number = -1;
    EXPECT_EQ(ZdbBaseInfo("AUTHORS", ZDB_INFO_REFERENCED, text, &number), ZDB_E_BASE_REFERENCED);
    EXPECT_STREQ(text, "BOOKS");
    ZdbBaseDef def{};
    ASSERT_EQ(ZdbGetBaseDef("AUTHORS", &def), ZDB_DONE);
    EXPECT_EQ(ZdbDeleteBaseDef(), ZDB_E_BASE_REFERENCED);
    EXPECT_EQ(Message(ZDB_E_BASE_REFERENCED),
              "The database is referred to by a foreign key of another database: AUTHORS is referred to by "
              "BOOKS.AUTHOR.");
    EXPECT_EQ(Rows("AUTHORS").size(), 3u);
    // The referring base goes first; then nothing refers to AUTHORS any more.
    EXPECT_EQ(ZdbBaseInfo("BOOKS", ZDB_INFO_REFERENCED, text, &number), ZDB_DONE);
    EXPECT_STREQ(text, "BOOKS");
    ASSERT_EQ(ZdbGetBaseDef("BOOKS", &def), ZDB_DONE);
    EXPECT_EQ(ZdbDeleteBaseDef(), ZDB_DONE);
    EXPECT_EQ(ZdbBaseInfo("AUTHORS", ZDB_INFO_REFERENCED, text, &number), ZDB_DONE);
    ASSERT_EQ(ZdbGetBaseDef("AUTHORS", &def), ZDB_DONE);
    EXPECT_EQ(ZdbDeleteBaseDef(), ZDB_DONE);
}
