// End to end against the real server zdbsd: a base with a part field defined over the wire; records,
// cursors, items, lines, parts and hit parts over the wire, found with a CCL search, each change seen from
// SQL on another connection, and a record stored through SQL read over the wire; the same rights as through
// SQL; the operations the server does not carry out answer 420.
#include "Czdb.h"
#include "api_client.h"
#include "zarnzdb.h"
#include "zdbsd_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char kAdmin[] = "admin";
const char kPassword[] = "e2e-Records-7";
const char kReader[] = "reader";
const char kReaderPassword[] = "e2e-Reader-8";
constexpr int16_t kCapacity = 200;

// The reader; the base and the reader's right on it are made over the wire and through SQL.
const char kFixture[] = "user reader e2e-Reader-8\n";

constexpr uint32_t kWrite = 3, kRead = 1, kDelete = 6;

struct Client : e2e::ApiClient {
    explicit Client(const std::string& service) : ApiClient(service, {}) {}
    int32_t Login(const char* user = kAdmin, const char* password = kPassword) {
        return ApiClient::Login(user, password);
    }
    // An SQL statement through the engine: its reply document.
    std::string Sql(const std::string& statement) {
        const e2e::ExportReply r = e2e::Export(h, "execsql", statement, 1, 100);
        EXPECT_EQ(r.rc & 1, 1) << statement << ": " << r.data;
        return r.data;
    }
    // The value at a cursor positioned on a field of a control (0: the whole field's first item).
    std::string Item(uint32_t control, uint32_t field, uint32_t position = 1) {
        uint32_t cursor = 0;
        EXPECT_EQ(ZdbSetCursor(h, &cursor, control, field, position, position), 1);
        char buffer[kCapacity];
        int16_t size = kCapacity;
        const int32_t rc = ZdbGetItem(h, cursor, buffer, &size);
        EXPECT_EQ(ZdbDeleteCursor(h, &cursor), 1);
        return rc == 1 ? std::string(buffer, size_t(size)) : "<rc " + std::to_string(rc) + ">";
    }
    int32_t Put(uint32_t control, uint32_t field, const std::string& value, uint32_t position = 1) {
        uint32_t cursor = 0;
        int32_t rc = ZdbSetCursor(h, &cursor, control, field, position, position);
        if (rc == 1) rc = ZdbReplaceItem(h, cursor, value.data(), int16_t(value.size()));
        if (cursor) ZdbDeleteCursor(h, &cursor);
        return rc;
    }
};

class RecordsE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new e2e::HomeServer("zdbsrec");
        const std::string fixture = server_->home() + ".fixture";
        std::ofstream(fixture) << kFixture;
        ASSERT_EQ(server_->Load(kAdmin, kPassword, fixture), 0);
        std::remove(fixture.c_str());
        ASSERT_TRUE(server_->Start());
        DefineBooks();
    }
    // BOOKS2: the book's head (ID, the key, TITLE, BODY) and its chapters, one in each part record.
    static void DefineBooks() {
        Client c(Service());
        ASSERT_EQ(c.Login(), 1);
        BaseSpecBlock def{};
        ASSERT_EQ(ZdbGetBaseDef(c.h, "BOOKS2", &def), 3); // a new definition
        struct Column {
            const char* name;
            const char* type;
            bool key, part;
        };
        for (const Column& col :
             {Column{"ID", "INTEGER", true, false}, Column{"TITLE", "PHRASE", false, false},
              Column{"BODY", "TEXT", false, false}, Column{"CHAPTER", "PHRASE", false, true}}) {
            FieldSpecBlock spec{};
            snprintf(spec.name, sizeof spec.name, "%s", col.name);
            ASSERT_EQ(ZdbGetFieldSpec(c.h, &spec), 0) << col.name;
            snprintf(spec.typeName, sizeof spec.typeName, "%s", col.type);
            spec.number4 = 1;
            spec.cRidField = col.key;
            spec.number13 = col.key;
            spec.cPartField = col.part;
            ASSERT_EQ(ZdbPutFieldSpec(c.h, &spec), 1) << col.name;
        }
        snprintf(def.bafFile, sizeof def.bafFile, "ZARNSQL$BASES:BOOKS2.BAF");
        snprintf(def.bifFile, sizeof def.bifFile, "ZARNSQL$BASES:BOOKS2.BIF");
        snprintf(def.vifFile, sizeof def.vifFile, "ZARNSQL$BASES:BOOKS2.VIF");
        snprintf(def.language, sizeof def.language, "MUL");
        ASSERT_EQ(ZdbPutBaseDef(c.h, &def), 1);
        c.Sql("GRANT READ PRIVILEGES ON BOOKS2 TO reader");
    }
    static void TearDownTestSuite() {
        if (!server_) return;
        EXPECT_EQ(server_->server.Stop(), 0);
        delete server_;
        server_ = nullptr;
    }
    static std::string Service() { return server_->service(); }

    static e2e::HomeServer* server_;
};
e2e::HomeServer* RecordsE2E::server_ = nullptr;

bool Has(const std::string& document, const std::string& text) {
    return document.find(text) != std::string::npos;
}

TEST_F(RecordsE2E, RecordsOverTheWireAndFromSql) {
    Client c(Service());
    ASSERT_EQ(c.Login(), 1);
    Client sql(Service());
    ASSERT_EQ(sql.Login(), 1);

    // The fields, looked up over the wire.
    uint32_t control = 0;
    ASSERT_EQ(ZdbCreateRecordControl(c.h, &control), 1);
    ASSERT_EQ(ZdbSetBase(c.h, control, "BOOKS2", kWrite), 1);
    uint32_t fields[5] = {};
    uint32_t type = 0, flags = 0;
    const char* names[] = {"ID", "TITLE", "BODY", "CHAPTER"};
    for (int i = 0; i < 4; ++i) {
        char name[32];
        snprintf(name, sizeof name, "%s", names[i]);
        ASSERT_EQ(ZdbCheckField(c.h, control, name, sizeof name, &fields[i + 1], &type, &flags), 1)
            << names[i];
    }
    const uint32_t kId = fields[1], kTitle = fields[2], kBody = fields[3], kChapter = fields[4];
    EXPECT_EQ(flags & 4, 4u); // CHAPTER belongs to the part records

    // Three books, each with its chapters in part records.
    struct Book {
        const char* id;
        const char* title;
        const char* body;
        std::vector<const char*> chapters;
    } books[] = {{"1", "Alpha", "first line\nsecond line", {"Start", "Middle", "End"}},
                 {"2", "Beta", "only line", {"Opening", "Dragons"}},
                 {"3", "Gamma", "gamma line", {}}};
    std::vector<uint32_t> rids;
    for (const Book& b : books) {
        ASSERT_EQ(ZdbEraseRecordControl(c.h, control), 1); // a new empty record
        ASSERT_EQ(ZdbSetBase(c.h, control, "BOOKS2", kWrite), 1);
        ASSERT_EQ(c.Put(control, kId, b.id), 1);
        ASSERT_EQ(c.Put(control, kTitle, b.title), 1);
        uint32_t cursor = 0;
        ASSERT_EQ(ZdbSetCursor(c.h, &cursor, control, kBody, 0, 0), 1);
        ASSERT_EQ(ZdbPutLine(c.h, cursor, b.body, int16_t(strlen(b.body))), 1);
        for (size_t p = 0; p < b.chapters.size(); ++p) {
            ASSERT_EQ(ZdbSetRecordPart(c.h, &cursor, control, uint32_t(p + 1)), 1);
            ASSERT_EQ(ZdbSetCursor(c.h, &cursor, control, kChapter, 0, 1), 1);
            ASSERT_EQ(ZdbReplaceItem(c.h, cursor, b.chapters[p], int16_t(strlen(b.chapters[p]))), 1);
        }
        ASSERT_EQ(ZdbDeleteCursor(c.h, &cursor), 1);
        uint32_t rid = 0;
        ASSERT_EQ(ZdbPutRecord(c.h, control, &rid), 1);
        rids.push_back(rid);
    }
    std::string doc = sql.Sql("SELECT ID, TITLE FROM BOOKS2");
    for (const char* title : {"Alpha", "Beta", "Gamma"}) {
        EXPECT_TRUE(Has(doc, title)) << doc;
    }

    // A search for a chapter: the record through the search, its items, lines, parts and the part hit.
    uint32_t value = 0;
    ASSERT_EQ(ZdbExecuteCcl(c.h, "BASE BOOKS2", &value), 1);
    ASSERT_EQ(ZdbExecuteCcl(c.h, "FIND BOOKS2.CHAPTER=Dragons", &value), 1);
    uint32_t reader = 0, search = 0, rid = 0;
    char base[64] = "";
    ASSERT_EQ(ZdbCreateRecordControl(c.h, &reader), 1);
    ASSERT_EQ(ZdbGetRecordInSearchRis(c.h, reader, &search, 1, &rid, base, sizeof base), 1);
    EXPECT_NE(search, 0u);
    EXPECT_EQ(rid, rids[1]);
    EXPECT_STREQ(base, "BOOKS2");
    EXPECT_EQ(c.Item(reader, kTitle), "Beta");
    uint32_t hits = 0, parts = 0, last = 0, part = 0;
    EXPECT_EQ(ZdbHitParts(c.h, reader, &hits, &parts, &last), 1);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(parts, 2u);
    EXPECT_EQ(ZdbGetHitPart(c.h, reader, 1, &part), 1);
    EXPECT_EQ(part, 2u);
    EXPECT_EQ(ZdbPartCount(c.h, reader, &parts), 1);
    EXPECT_EQ(parts, 2u);
    uint32_t cursor = 0;
    ASSERT_EQ(ZdbSetRecordPart(c.h, &cursor, reader, part), 1);
    ASSERT_EQ(ZdbSetCursor(c.h, &cursor, reader, kChapter, 0, 1), 1);
    char buffer[kCapacity];
    int16_t size = kCapacity;
    EXPECT_EQ(ZdbGetItem(c.h, cursor, buffer, &size), 1);
    EXPECT_EQ(std::string(buffer, size_t(size)), "Dragons");
    // Lines of the first book, read through its number.
    ASSERT_EQ(ZdbGetRecordInBase(c.h, reader, rids[0]), 1);
    ASSERT_EQ(ZdbSetCursor(c.h, &cursor, reader, kBody, 0, 0), 1);
    std::vector<std::string> lines;
    for (;;) {
        size = kCapacity;
        if (ZdbGetLine(c.h, cursor, buffer, &size) != 1) break;
        lines.emplace_back(buffer, size_t(size));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second line"}));
    uint32_t count = 0;
    EXPECT_EQ(ZdbParaCount(c.h, cursor, &count), 1);
    EXPECT_EQ(count, 1u);
    // The chapters of the first book, one after the other.
    std::vector<std::string> chapters;
    for (uint32_t p = 1; p <= 3; ++p) {
        ASSERT_EQ(ZdbSetRecordPart(c.h, &cursor, reader, p), 1);
        ASSERT_EQ(ZdbSetCursor(c.h, &cursor, reader, kChapter, 0, 0), 1);
        size = kCapacity;
        if (ZdbGetNextItem(c.h, cursor, buffer, &size) == 1) chapters.emplace_back(buffer, size_t(size));
    }
    EXPECT_EQ(chapters, (std::vector<std::string>{"Start", "Middle", "End"}));
    ASSERT_EQ(ZdbDeleteCursor(c.h, &cursor), 1);

    // A changed item and a deleted record, seen from SQL.
    ASSERT_EQ(ZdbGetRecordInBase(c.h, reader, rids[1]), 1);
    ASSERT_EQ(ZdbSetBase(c.h, reader, "BOOKS2", kWrite), 1); // the loaded record stays
    ASSERT_EQ(c.Put(reader, kTitle, "Beta, revised"), 1);
    uint32_t stored = 0;
    ASSERT_EQ(ZdbPutRecord(c.h, reader, &stored), 1);
    EXPECT_EQ(stored, rids[1]);
    doc = sql.Sql("SELECT TITLE FROM BOOKS2 WHERE ID = 2");
    EXPECT_TRUE(Has(doc, "Beta, revised")) << doc;
    ASSERT_EQ(ZdbSetBase(c.h, reader, "BOOKS2", kDelete), 1);
    ASSERT_EQ(ZdbGetRecordInBase(c.h, reader, rids[2]), 1);
    ASSERT_EQ(ZdbDeleteRecordInBase(c.h, reader), 1);
    doc = sql.Sql("SELECT TITLE FROM BOOKS2");
    EXPECT_FALSE(Has(doc, "Gamma")) << doc;
    EXPECT_TRUE(Has(doc, "Alpha")) << doc;

    // A record stored through SQL, read over the wire.
    sql.Sql("INSERT INTO BOOKS2 (ID, TITLE) VALUES (9, 'From SQL')");
    ASSERT_EQ(ZdbExecuteCcl(c.h, "FIND BOOKS2.ID=9", &value), 1);
    search = 0;
    uint32_t record = 1; // the first hit, and then its number in its base
    ASSERT_EQ(ZdbGetRecordInSearch(c.h, reader, &search, &record, base, sizeof base), 1);
    EXPECT_GT(record, rids[2]);
    EXPECT_EQ(c.Item(reader, kTitle), "From SQL");
    EXPECT_EQ(c.Item(reader, kId), "9");

    // The controls go; the deferred release reaches the server with the next request.
    EXPECT_EQ(ZdbDeleteRecordControl(c.h, &reader), 1);
    EXPECT_EQ(reader, 0u);
    EXPECT_EQ(ZdbDeleteRecordControl(c.h, &control), 1);
    EXPECT_EQ(ZdbSaveStatus(c.h), 1);
    EXPECT_EQ(ZdbLoadStatus(c.h, 2), 1);
}

TEST_F(RecordsE2E, RecordsOverTheWireHaveTheRightsOfSql) {
    Client admin(Service());
    ASSERT_EQ(admin.Login(), 1);
    admin.Sql("INSERT INTO BOOKS2 (ID, TITLE) VALUES (50, 'Delta')");
    Client c(Service());
    ASSERT_EQ(c.Login(kReader, kReaderPassword), 1);
    uint32_t control = 0;
    ASSERT_EQ(ZdbCreateRecordControl(c.h, &control), 1);
    EXPECT_EQ(ZdbSetBase(c.h, control, "BOOKS2", kWrite), 504); // "Access denied."
    char text[128] = "";
    EXPECT_EQ(ZdbMessage(c.h, 504, text, sizeof text), 1);
    EXPECT_NE(std::string(text).find("Access denied"), std::string::npos) << text;
    ASSERT_EQ(ZdbSetBase(c.h, control, "BOOKS2", kRead), 1);
    // Reading is allowed, changing is not: as the engine refuses an UPDATE.
    uint32_t search = 0, rid = 0, value = 0;
    ASSERT_EQ(ZdbExecuteCcl(c.h, "BASE BOOKS2", &value), 1);
    ASSERT_EQ(ZdbExecuteCcl(c.h, "FIND BOOKS2.ID=50", &value), 1);
    char base[64];
    ASSERT_EQ(ZdbGetRecordInSearchRis(c.h, control, &search, 1, &rid, base, sizeof base), 1);
    EXPECT_EQ(c.Item(control, 2), "Delta");
    EXPECT_EQ(c.Put(control, 2, "Hacked"), 708);
    EXPECT_EQ(ZdbPutRecord(c.h, control, &rid), 708);
    ExportBlock b{};
    snprintf(b.function, sizeof b.function, "execsql");
    char update[] = "UPDATE BOOKS2 SET TITLE = 'Hacked' WHERE ID = 50";
    b.text = update;
    b.textLength = int32_t(strlen(update));
    b.zdb_options = ZDB_EXPORT_OPTIONS;
    b.block = 1;
    EXPECT_EQ(ZdbExport(c.h, &b) & 1, 0);
    free(b.data);
}

TEST_F(RecordsE2E, OperationsTheServerDoesNotCarryOutAnswer420) {
    Client c(Service());
    ASSERT_EQ(c.Login(), 1);
    EXPECT_EQ(ZdbCheckEntryForm(c.h), 420);
    EXPECT_EQ(ZdbGetEntryForm(c.h, "F", "G"), 420);
    EXPECT_EQ(ZdbLockRecord(c.h, 1), 420);
    EXPECT_EQ(ZdbPauseZdbs(c.h), 420);
    uint32_t file = 5;
    EXPECT_EQ(ZdbXOpenFile(c.h, "f", "r", &file), 420);
    EXPECT_EQ(file, 0u); // read as an empty reply
    uint32_t b1 = 0, b2 = 0, b3 = 0;
    EXPECT_EQ(c.h->PutRecordBuffer(1, CPACKET("x", 1), &b1, &b2, &b3), 420);
    char* response = nullptr;
    EXPECT_EQ(ZdbXmlApi(c.h, "<q/>", &response), 420);
    EXPECT_EQ(response, nullptr);
    char text[128] = "";
    EXPECT_EQ(ZdbMessage(c.h, 420, text, sizeof text), 1);
    EXPECT_STREQ(text, "Operation not supported");
    // The session goes on.
    uint32_t control = 0;
    EXPECT_EQ(ZdbCreateRecordControl(c.h, &control), 1);
    // An XML session is not served either: its opening is refused.
    Client xml(Service());
    HZDB h = nullptr;
    EXPECT_EQ(ZdbXmlInit(&h, &xml.block), 420);
    EXPECT_EQ(h, nullptr);
}

} // namespace
