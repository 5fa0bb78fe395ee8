// The storage schema of the kernel home.
//
// Everything lives in one SQLite database (WAL mode, synchronous commits):
//   meta      the home's format (see kHomeFormat) and the definition generation (bumped by every definition
//             change, so that sessions, also of other processes, drop their cached definitions)
//   users     user name, salted password hash, administrator flag (right 1)
//   profiles  a user's right 2 and the kept fields of the user's profile record
//   groups    group name; members: (group, user)
//   clusters  a named list of databases, its text and its owner
//   bases     one row per base: name, owner, the stored definition record, key field, record number
//             counter, record count, modification and index stamps (milliseconds)
//   fields    one row per field: number, name, type, flags, SERIAL mark, the stored field definition record,
//             default value (stored form)
//   rules     foreign keys of a base
//   access    rights record of one user on one base
//   records   one row per record: its number and its count of part records
//   items     one row per item: (base, record, part, field, position) -> value in stored form, with the
//             comparison keys skey (folded text, dates, times) and nkey (numbers), each indexed by
//             (base, field, key) for term and range searches; part 0 is the record head; the items of a
//             TEXT field are its paragraphs
//   filled    per base, field and position 1 or 2, the number of records holding an item there in their
//             head (part 0), kept by triggers on items: a sorted search knows from it whether any record
//             lacks a sort value, and a count whether any record holds two items, without reading the field
//   packed    one row per record part holding items: all its items in one blob (zk_packed.h), so that the
//             rows of a search read one storage row per record part instead of one per item; derived from
//             items: triggers on items delete the packed row of every part they change and note the part
//             in stale, whose parts a write transaction packs again just before it commits (so a packed
//             row, when present, equals its items; readers fall back to items for a part without one)
//   stale     (base, record, part) whose packed row is to be rebuilt before the transaction commits; a
//             part noted there has no packed row, so the triggers act on the first item of a part only
//   record_changes  one row per store or deletion of a record: (base, the base's count of changes it moved
//             to) -> the record's number, so that a statement whose read was overtaken re-checks only the
//             records changed since (zk_changelog.cpp); the oldest go as the log grows
//   words     one row per word of a TEXT item: (base, field, word, record, part, word position) with the
//             paragraph number; word positions run over the whole field of one record part, so adjacent
//             words of a phrase have consecutive positions. A field's words are removed by recomputing them
//             from its stored items, so no second index is kept up to date on every store.
// items, packed and words are keyed tables (WITHOUT ROWID): a store writes each row into one b-tree only.
#include "zk_kernel.h"
#include "zk_packed.h"

namespace zk {

static const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS users(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    hash TEXT NOT NULL,
    admin INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS profiles(
    user_id INTEGER PRIMARY KEY,
    right2 INTEGER NOT NULL DEFAULT 0,
    profile BLOB);
CREATE TABLE IF NOT EXISTS groups(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS members(
    group_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    PRIMARY KEY(group_id, user_id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS members_user ON members(user_id);
CREATE TABLE IF NOT EXISTS clusters(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    owner_id INTEGER NOT NULL,
    members TEXT NOT NULL,
    text TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS bases(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    owner_id INTEGER NOT NULL,
    def BLOB NOT NULL,
    key_field TEXT NOT NULL DEFAULT '',
    next_rid INTEGER NOT NULL DEFAULT 1,
    record_count INTEGER NOT NULL DEFAULT 0,
    modified_ms INTEGER NOT NULL,
    indexed_ms INTEGER NOT NULL,
    changes INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS fields(
    base_id INTEGER NOT NULL,
    fno INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    type INTEGER NOT NULL,
    flags INTEGER NOT NULL,
    serial INTEGER NOT NULL DEFAULT 0,
    spec BLOB NOT NULL,
    default_value BLOB,
    PRIMARY KEY(base_id, fno),
    UNIQUE(base_id, name)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS rules(
    base_id INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    kind INTEGER NOT NULL,
    field TEXT NOT NULL,
    ref_base TEXT NOT NULL,
    ref_field TEXT NOT NULL,
    on_delete INTEGER NOT NULL,
    on_update INTEGER NOT NULL,
    PRIMARY KEY(base_id, seq)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS access(
    base_id INTEGER NOT NULL,
    user_id INTEGER NOT NULL,
    rights BLOB NOT NULL,
    PRIMARY KEY(base_id, user_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS records(
    base_id INTEGER NOT NULL,
    rid INTEGER NOT NULL,
    parts INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY(base_id, rid)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS items(
    base_id INTEGER NOT NULL,
    rid INTEGER NOT NULL,
    part INTEGER NOT NULL,
    fno INTEGER NOT NULL,
    pos INTEGER NOT NULL,
    value BLOB NOT NULL,
    skey TEXT,
    nkey NUMERIC,
    PRIMARY KEY(base_id, rid, part, fno, pos)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS items_skey ON items(base_id, fno, skey) WHERE skey IS NOT NULL;
CREATE INDEX IF NOT EXISTS items_nkey ON items(base_id, fno, nkey) WHERE nkey IS NOT NULL;
CREATE TABLE IF NOT EXISTS filled(
    base_id INTEGER NOT NULL,
    fno INTEGER NOT NULL,
    pos INTEGER NOT NULL,
    records INTEGER NOT NULL,
    PRIMARY KEY(base_id, fno, pos)) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS filled_add AFTER INSERT ON items WHEN NEW.part = 0 AND NEW.pos <= 2 BEGIN
    INSERT INTO filled(base_id, fno, pos, records) VALUES(NEW.base_id, NEW.fno, NEW.pos, 1)
        ON CONFLICT(base_id, fno, pos) DO UPDATE SET records = records + 1;
END;
CREATE TRIGGER IF NOT EXISTS filled_drop AFTER DELETE ON items WHEN OLD.part = 0 AND OLD.pos <= 2 BEGIN
    UPDATE filled SET records = records - 1 WHERE base_id = OLD.base_id AND fno = OLD.fno AND pos = OLD.pos;
END;
CREATE TABLE IF NOT EXISTS record_changes(
    base_id INTEGER NOT NULL,
    change INTEGER NOT NULL,
    rid INTEGER NOT NULL,
    PRIMARY KEY(base_id, change)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS packed(
    base_id INTEGER NOT NULL,
    rid INTEGER NOT NULL,
    part INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(base_id, rid, part)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS stale(
    base_id INTEGER NOT NULL,
    rid INTEGER NOT NULL,
    part INTEGER NOT NULL,
    PRIMARY KEY(base_id, rid, part)) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS packed_add AFTER INSERT ON items WHEN NOT EXISTS(
        SELECT 1 FROM stale WHERE base_id = NEW.base_id AND rid = NEW.rid AND part = NEW.part) BEGIN
    DELETE FROM packed WHERE base_id = NEW.base_id AND rid = NEW.rid AND part = NEW.part;
    INSERT INTO stale(base_id, rid, part) VALUES(NEW.base_id, NEW.rid, NEW.part);
END;
CREATE TRIGGER IF NOT EXISTS packed_drop AFTER DELETE ON items WHEN NOT EXISTS(
        SELECT 1 FROM stale WHERE base_id = OLD.base_id AND rid = OLD.rid AND part = OLD.part) BEGIN
    DELETE FROM packed WHERE base_id = OLD.base_id AND rid = OLD.rid AND part = OLD.part;
    INSERT INTO stale(base_id, rid, part) VALUES(OLD.base_id, OLD.rid, OLD.part);
END;
CREATE TRIGGER IF NOT EXISTS packed_change AFTER UPDATE ON items BEGIN
    DELETE FROM packed WHERE base_id = OLD.base_id AND rid = OLD.rid AND part = OLD.part;
    INSERT OR IGNORE INTO stale(base_id, rid, part) VALUES(OLD.base_id, OLD.rid, OLD.part);
    DELETE FROM packed WHERE base_id = NEW.base_id AND rid = NEW.rid AND part = NEW.part;
    INSERT OR IGNORE INTO stale(base_id, rid, part) VALUES(NEW.base_id, NEW.rid, NEW.part);
END;
CREATE TABLE IF NOT EXISTS words(
    base_id INTEGER NOT NULL,
    fno INTEGER NOT NULL,
    word TEXT NOT NULL,
    rid INTEGER NOT NULL,
    part INTEGER NOT NULL,
    wpos INTEGER NOT NULL,
    para INTEGER NOT NULL,
    PRIMARY KEY(base_id, fno, word, rid, part, wpos)) WITHOUT ROWID;
INSERT OR IGNORE INTO meta(key, value) VALUES('format', '3');
INSERT OR IGNORE INTO meta(key, value) VALUES('def_gen', '1');
)SQL";

void InitSchema(Db& db, const std::string& adminUser, const std::string& adminPassword, bool createAdmin,
                bool cheapHash, const std::string& chars) {
    Tx tx(db, true);
    db.exec(kSchema);
    if (!chars.empty()) {
        auto q = db.query("INSERT OR IGNORE INTO meta(key, value) VALUES('chars', ?1)");
        q->bindText(1, chars);
        q->run();
    }
    if (createAdmin) {
        bool empty;
        {
            auto q = db.query("SELECT COUNT(*) FROM users");
            q->step();
            empty = q->int64(0) == 0;
        }
        if (empty) {
            if (adminUser.empty() || adminPassword.empty()) Throw(ZDB_E_ADMIN_SETTINGS);
            auto q = db.query("INSERT INTO users(name, hash, admin) VALUES(?1, ?2, 1)");
            q->bindText(1, adminUser).bindText(2, HashPassword(adminPassword, cheapHash));
            q->run();
        }
    }
    tx.commit();
}

namespace {

bool HasTable(Db& db, const char* name) {
    auto q = db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    q->bindText(1, name);
    return q->step();
}

bool HasChangeCounts(Db& db) {
    auto q = db.query("SELECT 1 FROM pragma_table_info('bases') WHERE name = 'changes'");
    return q->step();
}

} // namespace

int HomeFormat(Db& db) {
    {
        auto q = db.query("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'format'");
        if (q->step()) return static_cast<int>(q->int64(0));
    }
    auto q = db.query("SELECT 1 FROM meta WHERE key = 'schema'");
    return q->step() ? 1 : 0;
}

void CheckHomeFormat(const std::string& dir, int format, int known) {
    if (format < 1) Throw(ZDB_E_HOME_INIT, dir + ": no kernel schema");
    if (format > known)
        Throw(ZDB_E_HOME, dir + " is a home of format " + std::to_string(format) +
                              ", which a kernel of format " + std::to_string(known) +
                              " may not open: its writers keep records that this " +
                              "kernel would not keep. Open it with a kernel of format " +
                              std::to_string(format) + " or later.");
}

void UpgradeSchema(Db& db, const std::function<void()>& beforeUpgrade) {
    if (HasTable(db, "filled") && HasTable(db, "packed") && HasChangeCounts(db) &&
        HasTable(db, "record_changes") && HomeFormat(db) >= kHomeFormat)
        return;
    // A home made before the counts of filled fields or before packed record parts: they start from the
    // items stored, in one write transaction (looked for again inside it: another process opening the same
    // home may have done it meanwhile).
    Tx tx(db, true);
    if (HasTable(db, "filled") && HasTable(db, "packed") && HasChangeCounts(db) &&
        HasTable(db, "record_changes") && HomeFormat(db) >= kHomeFormat)
        return;
    if (beforeUpgrade) beforeUpgrade();
    bool needFilled = !HasTable(db, "filled");
    bool needPacked = !HasTable(db, "packed");
    // A home made before the log of record changes: its log starts empty (a statement that read before
    // the upgrade searches again whole, as the log does not cover its changes).
    bool needChangeLog = !HasTable(db, "record_changes");
    if (needFilled || needPacked || needChangeLog) db.exec(kSchema);
    if (needFilled)
        db.exec(
            "INSERT INTO filled(base_id, fno, pos, records) SELECT base_id, fno, pos, COUNT(*) FROM items "
            "WHERE part = 0 AND pos <= 2 GROUP BY base_id, fno, pos");
    if (needPacked) PackAll(db);
    // A home made before the bases counted their changes: they count from 0.
    if (!HasChangeCounts(db)) db.exec("ALTER TABLE bases ADD COLUMN changes INTEGER NOT NULL DEFAULT 0");
    // The format is written last, in the same transaction: a home of this format has all of the above.
    // The key of format 1 goes, so that a kernel of format 1 (which only looks for that key) refuses it.
    // Written whatever the schema above wrote (it names the format of a new home).
    {
        auto q = db.query("INSERT OR REPLACE INTO meta(key, value) VALUES('format', ?1)");
        q->bindText(1, std::to_string(kHomeFormat));
        q->run();
        db.exec("DELETE FROM meta WHERE key = 'schema'");
    }
    tx.commit();
}

std::string DefinitionGeneration(Db& db) {
    auto q = db.query("SELECT value FROM meta WHERE key = 'def_gen'");
    return q->step() ? std::string(q->text(0)) : std::string();
}

void BumpDefinitionGeneration(Db& db) {
    auto q = db.query("UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'def_gen'");
    q->run();
}

} // namespace zk
