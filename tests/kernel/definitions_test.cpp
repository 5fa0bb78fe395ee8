// Bases and definitions: creating, reading back and dropping bases as CREATE and DROP TABLE do, field
// numbers, types and flags, foreign keys and integrity rules, access rights, the listing of bases, and
// the modification and index stamps.
#include <thread>

#include "kernel_test_util.h"

using namespace zktest;

namespace {

std::string InfoText(const char* base, int32_t kind, int32_t* number, int32_t* rc) {
    char text[ZDB_BASE_BUFFER] = {};
    *number = 0;
    *rc = ZdbBaseInfo(base, kind, text, number);
    return text;
}

struct FieldRow {
    std::string name;
    int32_t number, type, flags;
    bool operator==(const FieldRow& o) const {
        return name == o.name && number == o.number && type == o.type && flags == o.flags;
    }
};

std::ostream& operator<<(std::ostream& os, const FieldRow& f) {
    return os << f.name << "#" << f.number << " type " << f.type << " flags " << f.flags;
}

// The fields of a base as the engine's field list reads them: numbers 1..count through ZdbCheckField.
std::vector<FieldRow> FieldList(const char* base) {
    std::vector<FieldRow> rows;
    int32_t count = 600, rc = 0;
    InfoText(base, ZDB_INFO_FIELDS, &count, &rc);
    Control c(base, ZDB_MODE_READ);
    for (int32_t n = 1; n <= count; ++n) {
        char name[256] = {};
        int32_t type = 0, flags = 0;
        if (ZdbCheckField(c, name, &n, &type, &flags) % 2) rows.push_back({name, n, type, flags});
    }
    return rows;
}

std::vector<std::pair<std::string, std::string>> Listing() {
    std::vector<std::pair<std::string, std::string>> out;
    EXPECT_EQ(ZdbSaveStatus(), ZDB_DONE);
    EXPECT_EQ(ZdbShowControl(1, 0, "", ""), ZDB_DONE);
    ZdbHandle control = 0;
    while (ZdbNextControl(&control) % 2) {
        ZdbHandle cursor = 0;
        char name[256], owner[256] = "";
        int32_t length = 255;
        EXPECT_EQ(ZdbSetCursor(&cursor, control, 44, 0, 1), ZDB_DONE);
        EXPECT_EQ(ZdbGetItem(cursor, name, &length), ZDB_DONE);
        EXPECT_EQ(ZdbSetCursor(&cursor, control, 4, 0, 1), ZDB_DONE);
        length = 255;
        ZdbGetItem(cursor, owner, &length);
        ZdbDeleteCursor(&cursor);
        out.emplace_back(name, owner);
    }
    EXPECT_EQ(ZdbLoadStatus(3), ZDB_DONE);
    return out;
}

int32_t Drop(const char* base) {
    ZdbBaseDef def{};
    ZdbGetBaseDef(base, &def);
    return ZdbDeleteBaseDef();
}

// Runs body in a session of user on a thread of its own.
template <class F> void AsUser(const char* user, const char* password, F body) {
    std::thread t([&] {
        ASSERT_EQ(ZdbStartZarn(user, password, 9, 0), ZDB_DONE) << zk_last_error();
        body();
        EXPECT_EQ(zk_live_handles(), 0);
        ZdbStopZarn(0);
    });
    t.join();
}

} // namespace

TEST_F(KernelTest, CreateTableDefinitionIsStoredAndReadBack) {
    ASSERT_EQ(CreateBase("ITEMS", {{"ID", "INTEGER", false, false, false, true, true},
                                   {"NAME", "PHRASE", true},
                                   {"NOTES", "TEXT"},
                                   {"PHOTO", "STRING"},
                                   {"PRICE", "NUMBER"},
                                   {"DAY", "DATE"},
                                   {"AT", "TIME"}}),
              ZDB_DONE)
        << zk_last_error();
    int32_t number = 0, rc = 0;
    EXPECT_EQ(InfoText("items", ZDB_INFO_EXISTS, &number, &rc), "ITEMS");
    EXPECT_EQ(rc, ZDB_DONE);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(InfoText("ITEMS", ZDB_INFO_KEY_FIELD, &number, &rc), "ID");
    EXPECT_EQ(number, 1);
    InfoText("ITEMS", ZDB_INFO_FIELDS, &number, &rc);
    EXPECT_EQ(number, 7);
    InfoText("NOPE", ZDB_INFO_EXISTS, &number, &rc);
    EXPECT_EQ(rc, ZDB_E_NO_BASE);
    InfoText("ITEMS", ZDB_INFO_DEFINITIONS + 1, &number, &rc);
    EXPECT_EQ(rc, ZDB_E_ARGUMENT);
    // The key field (from the field's primary-key mark) is unique and mandatory; SERIAL is mandatory.
    std::vector<FieldRow> expected = {{"ID", 1, 9, 24},    {"NAME", 2, 3, 16},  {"NOTES", 3, 1, 0},
                                      {"PHOTO", 4, 14, 0}, {"PRICE", 5, 10, 0}, {"DAY", 6, 11, 0},
                                      {"AT", 7, 12, 0}};
    EXPECT_EQ(FieldList("ITEMS"), expected);
    // The definition comes back as stored, with the kernel's own fields filled in.
    ZdbBaseDef def{};
    ASSERT_EQ(ZdbGetBaseDef("Items", &def), ZDB_DONE);
    EXPECT_STREQ(def.baseFile, "ZARNSQL$BASES:ITEMS.BAF");
    EXPECT_STREQ(def.vocabularyFile, "ZARNSQL$BASES:ITEMS.VIF");
    EXPECT_STREQ(def.language, "MUL");
    EXPECT_EQ(def.audit, 1);
    EXPECT_STREQ(def.description, "Database created via the CREATE TABLE command in ZARNsql.");
    EXPECT_EQ(std::string(def.keyField, strnlen(def.keyField, 16)), "ID");
    EXPECT_STREQ(def.name, "ITEMS");
    EXPECT_STREQ(def.owner, "admin");
    EXPECT_EQ(def.fieldCount, 7);
    ZdbFieldSpec spec{};
    std::strcpy(spec.name, "price");
    EXPECT_EQ(ZdbGetFieldSpec(&spec), 1);
    EXPECT_STREQ(spec.name, "PRICE");
    EXPECT_STREQ(spec.typeName, "NUMBER");
    EXPECT_EQ(spec.fieldNumber, 5);
    ZdbFieldSpec fresh{};
    std::strcpy(fresh.name, "NEWFIELD");
    EXPECT_EQ(ZdbGetFieldSpec(&fresh), 0); // a new field: the record is the caller's to fill
}

TEST_F(KernelTest, FieldsAreFoundByNameIgnoringCaseOrByNumber) {
    Load("t1.fixture");
    Control c("T1", ZDB_MODE_READ);
    const struct {
        const char* name;
        int32_t number;
        int32_t rc;
        const char* found;
    } cases[] = {{"notes", 0, ZDB_DONE, "NOTES"}, {"Photo", 0, ZDB_DONE, "PHOTO"},
                 {"", 2, ZDB_DONE, "NAME"},       {"NAMES", 0, ZDB_E_NO_FIELD, ""},
                 {"", 5, ZDB_E_NO_FIELD, ""},     {"", 0, ZDB_E_NO_FIELD, ""},
                 {"", -1, ZDB_E_NO_FIELD, ""}};
    for (const auto& k : cases) {
        char name[256] = {};
        std::strcpy(name, k.name);
        int32_t number = k.number, type = 0, flags = 0;
        EXPECT_EQ(ZdbCheckField(c, name, &number, &type, &flags), k.rc) << k.name << k.number;
        if (k.rc == ZDB_DONE) {
            EXPECT_STREQ(name, k.found);
        } else {
            EXPECT_EQ(number, k.number); // the number is left alone on failure
        }
    }
    Control unbound("T1", ZDB_MODE_READ);
    ZdbHandle bare = 0;
    ASSERT_EQ(ZdbCreateRecordControl(&bare), ZDB_DONE);
    char name[256] = "ID";
    int32_t number = 0, type = 0, flags = 0;
    EXPECT_EQ(ZdbCheckField(bare, name, &number, &type, &flags), ZDB_E_NO_BASE_SET);
    EXPECT_EQ(ZdbCheckField(bare, nullptr, &number, &type, &flags), ZDB_E_NULL);
    ZdbDeleteRecordControl(&bare);
}

TEST_F(KernelTest, BadDefinitionsAreRefusedAndStoreNothing) {
    ZdbBaseDef def{};
    ZdbFieldSpec spec{};
    EXPECT_EQ(ZdbPutFieldSpec(&spec), ZDB_E_NO_DEFINITION);
    EXPECT_EQ(ZdbPutBaseDef(&def), ZDB_E_NO_DEFINITION);
    EXPECT_EQ(ZdbDeleteBaseDef(), ZDB_E_NO_DEFINITION);
    struct Case {
        std::vector<FieldDecl> fields;
        const char* key;
        int32_t rc;
    } cases[] = {
        {{{"A", "WORDS"}}, "", ZDB_E_FIELD_TYPE},
        {{{"ABCDEFGHIJKLMNOP", "PHRASE"}}, "", ZDB_E_NAME_LONG},
        {{{"A B", "PHRASE"}}, "", ZDB_E_NAME},
        {{{"1A", "PHRASE"}}, "", ZDB_E_NAME},
        {{{"A", "PHRASE", false, false, false, true}}, "", ZDB_E_FIELD_SPEC}, // SERIAL needs a number type
        {{}, "", ZDB_E_DEFINITION},                                           // no fields
        {{{"A", "PHRASE"}}, "B", ZDB_E_DEFINITION},                           // key is not a field
        {{{"A", "PHRASE", false, false, true}}, "A", ZDB_E_DEFINITION},       // key in the part records
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CreateBase("BAD", c.fields, c.key), c.rc);
        int32_t number, rc;
        InfoText("BAD", ZDB_INFO_EXISTS, &number, &rc);
        EXPECT_EQ(rc, ZDB_E_NO_BASE);
    }
    EXPECT_EQ(CreateBase("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ12345678", {{"A", "PHRASE"}}),
              ZDB_E_NAME_LONG);
    EXPECT_EQ(CreateBase("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ1234567", {{"A", "PHRASE"}}),
              ZDB_DONE);
    EXPECT_EQ(ZdbGetBaseDef(nullptr, &def), ZDB_E_NULL);
    EXPECT_EQ(ZdbGetBaseDef("X", nullptr), ZDB_E_NULL);
    // A text of the definition record without its terminator.
    ASSERT_EQ(ZdbGetBaseDef("UNTERMINATED", &def), ZDB_DONE_NEW);
    std::strcpy(spec.name, "A");
    std::strcpy(spec.typeName, "PHRASE");
    ASSERT_EQ(ZdbPutFieldSpec(&spec), ZDB_DONE);
    std::memset(def.description, 'x', sizeof def.description);
    EXPECT_EQ(ZdbPutBaseDef(&def), ZDB_E_DEFINITION);
}

TEST_F(KernelTest, ExistingTableIsDetectedAndDropDeletesItsRecords) {
    Load("books.fixture");
    int32_t number = 0, rc = 0;
    InfoText("BOOKS", ZDB_INFO_EXISTS, &number, &rc);
    EXPECT_EQ(rc, ZDB_DONE);
    EXPECT_EQ(number, 65);
    EXPECT_EQ(CreateBase("BOOKS", {{"X", "PHRASE"}}), ZDB_DONE); // changes the existing definition
    ASSERT_EQ(Drop("BOOKS"), ZDB_DONE);
    InfoText("BOOKS", ZDB_INFO_EXISTS, &number, &rc);
    EXPECT_EQ(rc, ZDB_E_NO_BASE);
    EXPECT_EQ(Drop("BOOKS"), ZDB_E_NO_BASE);
    // A new base of the old name starts empty, with record numbers from 1.
    ASSERT_EQ(CreateBase("BOOKS", {{"TITLE", "PHRASE"}}), ZDB_DONE);
    Control c("BOOKS", ZDB_MODE_WRITE);
    ASSERT_EQ(SetValue(c, 1, "New"), ZDB_DONE);
    int32_t rid = 0;
    ASSERT_EQ(ZdbPutRecord(c, &rid), ZDB_DONE);
    EXPECT_EQ(rid, 1);
    // A failing ZdbGetBaseDef never leaves an earlier definition current, so a DROP can never delete the
    // wrong base.
    ZdbBaseDef def{};
    ASSERT_EQ(ZdbGetBaseDef("AUTHORS", &def), ZDB_DONE);
    EXPECT_EQ(ZdbGetBaseDef("NOT VALID", &def), ZDB_E_NAME);
    EXPECT_EQ(ZdbDeleteBaseDef(), ZDB_E_NO_DEFINITION);
    InfoText("AUTHORS", ZDB_INFO_EXISTS, &number, &rc);
    EXPECT_EQ(rc, ZDB_DONE);
}

TEST_F(KernelTest, TypeOfAFieldCannotChangeUnderItsRecords) {
    Load("t1.fixture");
    EXPECT_EQ(CreateBase("T1", {{"ID", "PHRASE"}}), ZDB_E_FIELD_CHANGE);
    EXPECT_EQ(CreateBase("T1", {{"ID", "INTEGER", true}, {"EXTRA", "DATE"}}), ZDB_DONE);
    EXPECT_EQ(FieldList("T1").back(), (FieldRow{"EXTRA", 5, 11, 0}));
}

TEST_F(KernelTest, ForeignKeysBecomeIntegrityRules) {
    Load("books.fixture");
    ASSERT_EQ(ZdbCheckBase("BOOKS", ZDB_CHECK_USE), ZDB_DONE);
    ZdbIntegrityRules* rules = nullptr;
    ASSERT_EQ(ZdbGetIntegrityRules(&rules), ZDB_DONE);
    ASSERT_EQ(rules->count, 1);
    const ZdbIntegrityRule* r = ZdbRuleAt(rules, 0);
    EXPECT_EQ(r->kind, ZDB_RULE_FOREIGN_KEY);
    EXPECT_STREQ(r->field, "AUTHOR");
    EXPECT_STREQ(r->refBase, "AUTHORS");
    EXPECT_STREQ(r->refField, "ID");
    EXPECT_EQ(r->deleteAction, ZDB_ACTION_CASCADE);
    EXPECT_EQ(r->updateAction, ZDB_ACTION_RESTRICT);
    EXPECT_EQ(zk_live_handles(), 1);
    EXPECT_EQ(ZdbFreeIntegrityRules(rules), ZDB_DONE);
    EXPECT_EQ(ZdbFreeIntegrityRules(rules), ZDB_E_HANDLE); // released already
    // A base without rules answers odd with no rules.
    ASSERT_EQ(ZdbCheckBase("AUTHORS", ZDB_CHECK_USE), ZDB_DONE);
    ASSERT_EQ(ZdbGetIntegrityRules(&rules), ZDB_DONE);
    EXPECT_EQ(rules->count, 0);
    ZdbFreeIntegrityRules(rules);
    // What CREATE TABLE's foreign keys do after the definition is stored.
    ASSERT_EQ(CreateBase("LOANS", {{"BOOK", "INTEGER"}, {"WHO", "PHRASE"}}), ZDB_DONE);
    ZdbBaseDef def{};
    ASSERT_EQ(ZdbGetBaseDef("LOANS", &def), ZDB_DONE);
    EXPECT_EQ(ZdbSetForeignKey("BOOK", "BOOKS", "ID", 1, 2), ZDB_DONE);
    EXPECT_EQ(ZdbSetForeignKey("WHO", "PEOPLE", "NAME", 1, 1), ZDB_E_FOREIGN_KEY); // no such base
    EXPECT_EQ(ZdbSetForeignKey("WHO", "BOOKS", "NAME", 1, 1), ZDB_E_FOREIGN_KEY);  // no such field
    EXPECT_EQ(ZdbSetForeignKey("NONE", "BOOKS", "ID", 1, 1), ZDB_E_FOREIGN_KEY);
    EXPECT_EQ(ZdbSetForeignKey("WHO", "LOANS", "BOOK", 0, 1), ZDB_E_FOREIGN_KEY); // bad action
    EXPECT_EQ(ZdbSetForeignKey("WHO", "LOANS", "BOOK", 1, 6), ZDB_E_FOREIGN_KEY);
    ASSERT_EQ(ZdbPutBaseDef(&def), ZDB_DONE);
    ASSERT_EQ(ZdbCheckBase("LOANS", ZDB_CHECK_USE), ZDB_DONE);
    ASSERT_EQ(ZdbGetIntegrityRules(&rules), ZDB_DONE);
    ASSERT_EQ(rules->count, 1);
    EXPECT_STREQ(ZdbRuleAt(rules, 0)->refBase, "BOOKS");
    ZdbFreeIntegrityRules(rules);
    EXPECT_EQ(ZdbCheckBase("NOPE", ZDB_CHECK_USE), ZDB_E_NO_BASE);
    EXPECT_EQ(ZdbGetIntegrityRules(&rules), ZDB_E_NO_ACCESS_BASE);
    int32_t fake[4] = {};
    EXPECT_EQ(ZdbFreeIntegrityRules(reinterpret_cast<ZdbIntegrityRules*>(fake)), ZDB_E_HANDLE);
}

TEST_F(KernelTest, DefaultValuesAreCheckedAndFillNewRecords) {
    ASSERT_EQ(CreateBase("D", {{"N", "INTEGER"}, {"DAY", "DATE"}, {"NOTE", "PHRASE"}}), ZDB_DONE);
    ZdbBaseDef def{};
    ASSERT_EQ(ZdbGetBaseDef("D", &def), ZDB_DONE);
    ZdbFieldSpec spec{};
    std::strcpy(spec.name, "N");
    EXPECT_EQ(ZdbPutDefaultValue(&spec, "x12"), ZDB_E_DEFAULT);
    EXPECT_EQ(ZdbPutDefaultValue(&spec, "42"), ZDB_DONE);
    std::strcpy(spec.name, "DAY");
    EXPECT_EQ(ZdbPutDefaultValue(&spec, "2015-02-30"), ZDB_E_DEFAULT);
    EXPECT_EQ(ZdbPutDefaultValue(&spec, "2016-02-29"), ZDB_DONE);
    std::strcpy(spec.name, "MISSING");
    EXPECT_EQ(ZdbPutDefaultValue(&spec, "1"), ZDB_E_NO_FIELD);
    ASSERT_EQ(ZdbPutBaseDef(&def), ZDB_DONE);
    Control c("D", ZDB_MODE_WRITE);
    ASSERT_EQ(SetValue(c, 3, "given"), ZDB_DONE);
    int32_t rid = 0;
    ASSERT_EQ(ZdbPutRecord(c, &rid), ZDB_DONE);
    Control r("D", ZDB_MODE_READ);
    ASSERT_EQ(ZdbGetRecordInBase(r, rid), ZDB_DONE);
    EXPECT_EQ(Items(r, 1), std::vector<std::string>{"42"});
    EXPECT_EQ(Items(r, 2), std::vector<std::string>{"2016-02-29"});
    std::strcpy(spec.name, "N");
    ASSERT_EQ(ZdbGetBaseDef("D", &def), ZDB_DONE);
    ASSERT_EQ(ZdbGetFieldSpec(&spec), 1);
    EXPECT_EQ(spec.hasDefault, 1);
}

TEST_F(KernelTest, AccessRightsDecideWhatAUserMayDo) {
    Load("books.fixture");
    ASSERT_EQ(zk_add_user("ann", "pw", 0), ZDB_DONE);
    // Nothing granted: the bases are not listed and cannot be opened.
    AsUser("ann", "pw", [] {
        EXPECT_TRUE(Listing().empty());
        Control c("BOOKS", ZDB_MODE_READ);
        EXPECT_EQ(c.rc, ZDB_E_ACCESS);
        EXPECT_EQ(ZdbCheckBase("BOOKS", ZDB_CHECK_USE), ZDB_E_BASE_UNAVAILABLE);
    });
    // GRANT READ PRIVILEGES ON BOOKS TO ann, as the engine writes it.
    ASSERT_EQ(ZdbCheckBase("BOOKS", ZDB_CHECK_ACCESS), ZDB_DONE);
    ZdbAccess access{};
    ASSERT_EQ(ZdbGetDbAccess("ann", &access), ZDB_DONE);
    EXPECT_EQ(access.tableRights, 0);
    EXPECT_STREQ(access.user, "ann");
    EXPECT_STREQ(access.base, "BOOKS");
    access.tableRights |= 1;
    ASSERT_EQ(ZdbPutDbAccess(&access), ZDB_DONE);
    AsUser("ann", "pw", [] {
        EXPECT_EQ(Listing(), (std::vector<std::pair<std::string, std::string>>{{"BOOKS", "admin"}}));
        Control c("BOOKS", ZDB_MODE_READ);
        EXPECT_EQ(c.rc, ZDB_DONE);
        EXPECT_EQ(ZdbGetRecordInBase(c, 3), ZDB_DONE);
        EXPECT_EQ(Items(c, 2), std::vector<std::string>{"Book 03 by Calvino"});
        Control w("BOOKS", ZDB_MODE_WRITE);
        EXPECT_EQ(w.rc, ZDB_E_ACCESS);
        // Only the owner changes rights, and only the owner or the user reads them.
        ASSERT_EQ(ZdbCheckBase("BOOKS", ZDB_CHECK_ACCESS), ZDB_DONE);
        ZdbAccess own{};
        EXPECT_EQ(ZdbGetDbAccess("ann", &own), ZDB_DONE);
        EXPECT_EQ(ZdbPutDbAccess(&own), ZDB_E_ACCESS);
        EXPECT_EQ(ZdbGetDbAccess("admin", &own), ZDB_E_ACCESS);
    });
    // GRANT ALL PRIVILEGES (TITLE) ON BOOKS TO ann: write only the title.
    ASSERT_EQ(ZdbCheckBase("BOOKS", ZDB_CHECK_ACCESS), ZDB_DONE);
    ASSERT_EQ(ZdbGetDbAccess("ann", &access), ZDB_DONE);
    access.tableRights &= 1;
    access.fieldMask |= 2;
    access.fieldRights[2 - 1] |= 3;
    ASSERT_EQ(ZdbPutDbAccess(&access), ZDB_DONE);
    AsUser("ann", "pw", [] {
        Control w("BOOKS", ZDB_MODE_WRITE);
        ASSERT_EQ(w.rc, ZDB_DONE);
        ASSERT_EQ(ZdbGetRecordInBase(w, 3), ZDB_DONE);
        EXPECT_EQ(SetValue(w, 2, "Renamed"), ZDB_DONE);
        EXPECT_EQ(SetValue(w, 4, "1999"), ZDB_E_FIELD_ACCESS);
        EXPECT_EQ(ZdbPutRecord(w, nullptr), ZDB_DONE);
    });
    EXPECT_EQ(ZdbGetDbAccess("nobody", &access), ZDB_E_NO_USER);
    EXPECT_EQ(ZdbPutDbAccess(&access), ZDB_E_NO_ACCESS_BASE); // the failed read forgot the user
    ASSERT_EQ(ZdbCheckBase("BOOKS", ZDB_CHECK_USE), ZDB_DONE);
    EXPECT_EQ(ZdbGetDbAccess("ann", &access), ZDB_E_NO_ACCESS_BASE);
}

// A foreign key reads the base it refers to: only a user who may read it declares one, and only on its key
// field or a unique field, by ZdbSetForeignKey as by a field's mark; a refused one leaves nothing made.
TEST_F(KernelTest, AForeignKeyNeedsTheRightToReadAndAKeyOfTheBaseItRefersTo) {
    Load("books.fixture");
    ASSERT_EQ(zk_add_user("ann", "pw", 0), ZDB_DONE);
    // Begins the definition of base with the fields ID and REF; with a reference, both indexed and REF
    // marked as referring to it, as SQL's CREATE TABLE defines them.
    auto define = [](const char* base, const char* reference) {
        ZdbBaseDef def{};
        EXPECT_EQ(ZdbGetBaseDef(base, &def), ZDB_DONE_NEW);
        for (const char* name : {"ID", "REF"}) {
            ZdbFieldSpec spec{};
            std::strcpy(spec.name, name);
            ZdbGetFieldSpec(&spec);
            std::strcpy(spec.typeName, "PHRASE");
            if (reference != nullptr) spec.indexed = 1;
            if (reference != nullptr && std::strcmp(name, "REF") == 0) {
                spec.foreignKey = 1;
                std::strcpy(spec.reference, reference);
            }
            EXPECT_EQ(ZdbPutFieldSpec(&spec), ZDB_DONE);
        }
        return def;
    };
    // A base whose field REF refers to reference by its mark.
    auto marked = [&](const char* base, const char* reference) {
        ZdbBaseDef def = define(base, reference);
        std::strcpy(def.keyField, "ID");
        return ZdbPutBaseDef(&def);
    };
    // The same by ZdbSetForeignKey on a new base.
    auto set = [&](const char* base, const char* refBase, const char* refField) {
        define(base, nullptr);
        return ZdbSetForeignKey("REF", refBase, refField, ZDB_ACTION_RESTRICT, ZDB_ACTION_RESTRICT);
    };
    auto made = [](const char* base) {
        ZdbBaseDef def{};
        return ZdbGetBaseDef(base, &def) == ZDB_DONE;
    };
    struct Case {
        const char* refBase;
        const char* refField;
        int32_t rc;
    };
    // Without any right on BOOKS, whatever field is named.
    const Case unread[] = {{"BOOKS", "ID", ZDB_E_ACCESS}, {"BOOKS", "TITLE", ZDB_E_ACCESS}};
    AsUser("ann", "pw", [&] {
        for (const Case& k : unread) {
            const std::string reference = std::string(k.refBase) + "." + k.refField;
            EXPECT_EQ(set("ANN1", k.refBase, k.refField), k.rc) << reference;
            EXPECT_NE(std::string(zk_last_error()).find("BOOKS"), std::string::npos) << zk_last_error();
            EXPECT_EQ(marked("ANN1", reference.c_str()), k.rc) << reference;
            EXPECT_FALSE(made("ANN1")) << reference;
        }
    });
    ASSERT_EQ(ZdbCheckBase("BOOKS", ZDB_CHECK_ACCESS), ZDB_DONE);
    ZdbAccess access{};
    ASSERT_EQ(ZdbGetDbAccess("ann", &access), ZDB_DONE);
    access.tableRights = 1;
    ASSERT_EQ(ZdbPutDbAccess(&access), ZDB_DONE);
    // With the right to read: the key field only (TITLE is neither key nor unique).
    const Case readable[] = {{"BOOKS", "TITLE", ZDB_E_FOREIGN_KEY}, {"BOOKS", "ID", ZDB_DONE}};
    AsUser("ann", "pw", [&] {
        for (const Case& k : readable) {
            const std::string reference = std::string(k.refBase) + "." + k.refField;
            EXPECT_EQ(set("ANN2", k.refBase, k.refField), k.rc) << reference;
            EXPECT_EQ(marked("ANN2", reference.c_str()), k.rc) << reference;
            EXPECT_EQ(made("ANN2"), k.rc == ZDB_DONE) << reference;
        }
    });
    // An administrator needs no right, but a key all the same; a base may refer to its own key.
    EXPECT_EQ(set("ADM1", "BOOKS", "TITLE"), ZDB_E_FOREIGN_KEY);
    EXPECT_EQ(marked("ADM1", "BOOKS.TITLE"), ZDB_E_FOREIGN_KEY);
    EXPECT_EQ(marked("ADM1", "ADM1.REF"), ZDB_E_FOREIGN_KEY);
    EXPECT_FALSE(made("ADM1"));
    EXPECT_EQ(marked("ADM1", "ADM1.ID"), ZDB_DONE);
    EXPECT_EQ(marked("ADM2", "BOOKS.ID"), ZDB_DONE);
}

TEST_F(KernelTest, ListingShowsEveryBaseWithItsOwnerInCreationOrder) {
    Load("t1.fixture");
    Load("books.fixture");
    auto list = Listing();
    std::vector<std::pair<std::string, std::string>> expected = {
        {"T1", "admin"}, {"AUTHORS", "admin"}, {"BOOKS", "admin"}};
    EXPECT_EQ(list, expected);
    EXPECT_EQ(ZdbShowControl(2, 0, "", ""), ZDB_E_ARGUMENT);
    ZdbHandle control = 0;
    EXPECT_EQ(ZdbNextControl(&control), ZDB_NO_MORE);
    EXPECT_EQ(ZdbNextControl(nullptr), ZDB_E_NULL);
}

TEST_F(KernelTest, StampsMoveWithChangesAndIndexing) {
    Load("t1.fixture");
    zk_freeze_clock(1427279445250); // any fixed moment: the stamps must still move
    char modified[ZDB_STAMP_SIZE], indexed[ZDB_STAMP_SIZE];
    int32_t count = 0;
    ASSERT_EQ(ZdbBatchLoadIndex(2, "T1", ""), ZDB_DONE);
    ASSERT_EQ(ZdbBaseStatus("T1", modified, indexed, &count), ZDB_DONE);
    EXPECT_EQ(count, 2);
    EXPECT_LE(std::strcmp(modified, indexed), 0); // indexed: nothing to do
    std::string firstIndex = indexed;
    EXPECT_EQ(firstIndex.size(), 23u) << firstIndex; // YYYY-MM-DD hh:mm:ss.mmm
    {
        Control c("T1", ZDB_MODE_WRITE);
        ASSERT_EQ(ZdbGetRecordInBase(c, 13), ZDB_DONE);
        ASSERT_EQ(SetValue(c, 2, "Eight"), ZDB_DONE);
        ASSERT_EQ(ZdbPutRecord(c, nullptr), ZDB_DONE);
    }
    ASSERT_EQ(ZdbBaseStatus("T1", modified, indexed, &count), ZDB_DONE);
    EXPECT_GT(std::strcmp(modified, indexed), 0); // changed since the index: indexing is due
    EXPECT_EQ(firstIndex, indexed);
    ASSERT_EQ(ZdbBatchLoadIndex(2, "T1", ""), ZDB_DONE);
    ASSERT_EQ(ZdbBaseStatus("T1", modified, indexed, &count), ZDB_DONE);
    EXPECT_NE(firstIndex, indexed); // a waiting caller sees the new stamp at once
    EXPECT_LE(std::strcmp(modified, indexed), 0);
    EXPECT_EQ(ZdbBaseStatus("NOPE", modified, indexed, &count), ZDB_E_NO_BASE);
    EXPECT_EQ(ZdbBaseStatus("T1", nullptr, indexed, &count), ZDB_E_NULL);
}

// The definition stamp a client keeps descriptions under: the same while no definition changes, another
// once one does (of any base), and none for a base that does not exist.
TEST_F(KernelTest, DefinitionStampStaysUntilADefinitionChanges) {
    ASSERT_EQ(zk_load_fixture_text("base S1\nfield A INTEGER\nrecord\nA: 1\n"), ZDB_DONE) << zk_last_error();
    int32_t number = 0, rc = 0;
    const std::string first = InfoText("S1", ZDB_INFO_DEFINITIONS, &number, &rc);
    ASSERT_EQ(rc, ZDB_DONE);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(number, static_cast<int32_t>(std::stoll(first) & 0x7fffffff));
    EXPECT_EQ(InfoText("s1", ZDB_INFO_DEFINITIONS, &number, &rc), first);
    ASSERT_EQ(zk_load_fixture_text("base S2\nfield B PHRASE\n"), ZDB_DONE) << zk_last_error();
    const std::string second = InfoText("S1", ZDB_INFO_DEFINITIONS, &number, &rc);
    EXPECT_EQ(rc, ZDB_DONE);
    EXPECT_NE(second, first);
    EXPECT_EQ(InfoText("S2", ZDB_INFO_DEFINITIONS, &number, &rc), second);
    InfoText("NOPE", ZDB_INFO_DEFINITIONS, &number, &rc);
    EXPECT_EQ(rc, ZDB_E_NO_BASE);
}
