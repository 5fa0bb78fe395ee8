// Fixtures: a small text format that describes users, bases, rights and records, loaded into the open
// home as its administrator through the kernel's own calls, so that a fixture is checked exactly as stored
// data is. The format is documented in tests/fixtures/README.md. Each failure names its line.
#include <cstring>
#include <fstream>
#include <sstream>

#include "zk_kernel.h"

namespace zk {
namespace {

// Splits on runs of blanks. run() skips blank and comment lines, so handle() always gets at least
// one token.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string t;
    while (in >> t)
        out.push_back(t);
    return out;
}

std::string Unescape(std::string_view v, int line) {
    std::string r;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            r += v[i];
            continue;
        }
        char c = v[++i];
        switch (c) {
        case 'n':
            r += '\n';
            break;
        case 't':
            r += '\t';
            break;
        case 'r':
            r += '\r';
            break;
        case '\\':
            r += '\\';
            break;
        case 'x': {
            auto hex = [&](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            // Each hex digit is read only if it lies inside v, so a truncated "\x4" at the end
            // gives lo = -1 and is refused.
            int hi = i + 1 < v.size() ? hex(v[i + 1]) : -1, lo = i + 2 < v.size() ? hex(v[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                Throw(ZDB_E_ARGUMENT, "fixture line " + std::to_string(line) + ": bad \\x escape");
            r += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            Throw(ZDB_E_ARGUMENT, "fixture line " + std::to_string(line) + ": unknown escape \\" + c);
        }
    }
    return r;
}

// Reads fixture lines in order and keeps the open base definition and the open record as state. A
// definition stays open while field and foreignkey lines follow. A record stays open while part
// and item lines follow. Any other line closes whichever is open before it is handled.
class Loader {
public:
    explicit Loader(Session& s) : s_(s) {}
    // The single record control, made by the first record line, is reused for every later record
    // and freed only here.
    ~Loader() {
        if (control_) ZdbDeleteRecordControl(&control_);
    }

    void run(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            ++line_;
            // Drops the carriage return of CRLF files, so a Windows-edited fixture reads the same.
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            size_t b = raw.find_first_not_of(" \t");
            if (b == std::string::npos || raw[b] == '#') continue;
            std::string t = raw.substr(b);
            handle(t);
        }
        // Closes whatever the last lines left open. At most one of the two can be open, because
        // opening either one flushes the other first.
        flushDefinition();
        flushRecord();
    }

private:
    Session& s_;
    int line_ = 0;
    bool defining_ = false;
    std::string base_, keyField_, owner_, language_ = "MUL";
    std::vector<std::pair<std::string, std::string>> defaults_;
    bool inRecord_ = false;
    int64_t rid_ = 0;
    int recordLine_ = 0;
    // part_ counts the part lines of the current record. Item lines of part fields go to this
    // part; 0 means no part has been written yet.
    int32_t part_ = 0;
    ZdbHandle control_ = 0;
    // The number of values already stored per (part, field number) in the current record, which
    // gives the occurrence the next item line fills.
    std::map<FieldKey, int32_t> counts_;

    [[noreturn]] void bad(const std::string& what) {
        Throw(ZDB_E_ARGUMENT, "fixture line " + std::to_string(line_) + ": " + what);
    }

    // Only a positive odd code counts as success; an even or negative code throws. The thrown
    // detail carries the kernel's last text, so the call's own failure detail is kept. line
    // overrides the current line for failures reported after the text has moved on.
    void check(int32_t rc, const char* call, int line = 0) {
        if (rc % 2 == 1) return;
        std::string text = LastText();
        Throw(rc, "fixture line " + std::to_string(line ? line : line_) + ": " + call + ": " + text);
    }

    // Scans every token, including the keyword and the name. It returns "" both when the option is
    // absent and when it is given with no value.
    static std::string Option(const std::vector<std::string>& tokens, const char* key) {
        std::string prefix = std::string(key) + "=";
        for (const auto& t : tokens)
            if (t.compare(0, prefix.size(), prefix) == 0) return t.substr(prefix.size());
        return "";
    }

    // Starts at index 2 so that the keyword and the name are never taken as flags. A field named
    // "unique" therefore does not mark itself unique.
    static bool Has(const std::vector<std::string>& tokens, const char* word) {
        for (size_t i = 2; i < tokens.size(); ++i)
            if (EqualNoCase(tokens[i], word)) return true;
        return false;
    }

    void handle(const std::string& t) {
        auto tokens = Tokens(t);
        const std::string& word = tokens[0];
        if (EqualNoCase(word, "field") || EqualNoCase(word, "foreignkey")) {
            if (!defining_) bad("\"" + word + "\" outside a base definition");
            // Field and foreignkey lines do not call flushDefinition, which is what keeps a
            // definition open across them.
            return EqualNoCase(word, "field") ? field(tokens, t) : foreignKey(tokens);
        }
        flushDefinition();
        if (EqualNoCase(word, "part")) {
            if (!inRecord_) bad("\"part\" outside a record");
            // The cursor that ZdbSetRecordPart hands back is not used here; it is deleted at once,
            // and only the new part number is kept.
            ZdbHandle c = 0;
            ++part_;
            check(ZdbSetRecordPart(&c, control_, part_), "ZdbSetRecordPart");
            ZdbDeleteCursor(&c);
            return;
        }
        size_t colon = t.find(':');
        // A line is an item when a record is open and its colon comes before the first blank, or
        // it has no blank at all (npos is greater than any colon). "title: A B" is an item;
        // "record 5:x" is not.
        if (inRecord_ && colon != std::string::npos && t.find_first_of(" \t") > colon) return item(t, colon);
        flushRecord();
        if (EqualNoCase(word, "user")) return user(tokens);
        if (EqualNoCase(word, "base")) return base(tokens);
        if (EqualNoCase(word, "grant")) return grant(tokens);
        if (EqualNoCase(word, "record")) return record(tokens);
        bad("unknown line \"" + t + "\"");
    }

    void user(const std::vector<std::string>& tokens) {
        if (tokens.size() < 3) bad("user NAME PASSWORD [admin]");
        CheckName(tokens[1], ZDB_MAX_USER_NAME, "user", true);
        // The user row is written straight into the users table. Its hash is the cheap kind when
        // the home is in memory.
        auto q = s_.db->query("INSERT INTO users(name, hash, admin) VALUES(?1, ?2, ?3)");
        q->bindText(1, tokens[1])
            .bindText(2, HashPassword(tokens[2], s_.home->memory))
            .bind(3, Has(tokens, "admin") ? 1 : 0);
        q->run();
    }

    void base(const std::vector<std::string>& tokens) {
        if (tokens.size() < 2) bad("base NAME [key=FIELD] [owner=USER] [language=CODE]");
        base_ = tokens[1];
        keyField_ = Option(tokens, "key");
        owner_ = Option(tokens, "owner");
        std::string lang = Option(tokens, "language");
        // Only the first three characters of language= are kept; "MUL" is used when it is absent
        // or empty.
        language_ = lang.empty() ? "MUL" : lang.substr(0, 3);
        defaults_.clear();
        ZdbBaseDef def{};
        int32_t rc = ZdbGetBaseDef(base_.c_str(), &def);
        check(rc, "ZdbGetBaseDef");
        // Only a base that ZdbGetBaseDef reports as new may be defined; an existing one stops the
        // load.
        if (rc != ZDB_DONE_NEW) bad("database " + base_ + " exists already");
        defining_ = true;
    }

    void field(const std::vector<std::string>& tokens, const std::string& text) {
        if (tokens.size() < 3)
            bad("field NAME TYPE [part] [unique] [mandatory] [utf8] [serial] [default=VALUE]");
        ZdbFieldSpec spec{};
        if (tokens[1].size() >= sizeof spec.name) bad("field name too long");
        if (tokens[2].size() >= sizeof spec.typeName) bad("unknown type");
        std::strcpy(spec.name, tokens[1].c_str());
        std::strcpy(spec.typeName, Upper(tokens[2]).c_str());
        spec.partField = Has(tokens, "part");
        spec.unique = Has(tokens, "unique");
        spec.mandatory = Has(tokens, "mandatory");
        spec.utf8 = Has(tokens, "utf8");
        spec.serial = Has(tokens, "serial");
        // A field becomes the primary key when its name matches key= of the base line without
        // regard to case.
        spec.primaryKey = EqualNoCase(tokens[1], keyField_);
        check(ZdbPutFieldSpec(&spec), "ZdbPutFieldSpec");
        size_t d = text.find("default=");
        // The default is everything after "default=" to the end of the raw line, unescaped. It
        // must therefore come last on the line, and it may contain blanks.
        if (d != std::string::npos) defaults_.emplace_back(tokens[1], Unescape(text.substr(d + 8), line_));
    }

    void foreignKey(const std::vector<std::string>& tokens) {
        if (tokens.size() < 3) bad("foreignkey FIELD BASE.FIELD [update=N] [delete=N]");
        size_t dot = tokens[2].find('.');
        if (dot == std::string::npos) bad("foreignkey FIELD BASE.FIELD");
        std::string upd = Option(tokens, "update"), del = Option(tokens, "delete");
        check(ZdbSetForeignKey(tokens[1].c_str(), tokens[2].substr(0, dot).c_str(),
                               tokens[2].substr(dot + 1).c_str(), upd.empty() ? 1 : std::atoi(upd.c_str()),
                               del.empty() ? 1 : std::atoi(del.c_str())),
              "ZdbSetForeignKey");
    }

    void flushDefinition() {
        if (!defining_) return;
        defining_ = false;
        // Defaults are stored only after every field line of the definition has been put, just
        // before the base definition itself.
        for (const auto& [name, value] : defaults_) {
            ZdbFieldSpec spec{};
            std::strcpy(spec.name, name.c_str());
            check(ZdbPutDefaultValue(&spec, value.c_str()), "ZdbPutDefaultValue");
        }
        ZdbBaseDef def{};
        std::snprintf(def.baseFile, sizeof def.baseFile, "ZARNSQL$BASES:%s.BAF", base_.c_str());
        std::snprintf(def.indexFile, sizeof def.indexFile, "ZARNSQL$BASES:%s.BIF", base_.c_str());
        std::snprintf(def.vocabularyFile, sizeof def.vocabularyFile, "ZARNSQL$BASES:%s.VIF", base_.c_str());
        std::snprintf(def.language, sizeof def.language, "%s", language_.c_str());
        std::snprintf(def.description, sizeof def.description, "Fixture database %s.", base_.c_str());
        std::memcpy(def.keyField, keyField_.data(), std::min(keyField_.size(), sizeof def.keyField));
        check(ZdbPutBaseDef(&def), "ZdbPutBaseDef");
        if (!owner_.empty()) {
            auto q = s_.db->query(
                "UPDATE bases SET owner_id = (SELECT id FROM users WHERE name = ?2), changes = changes + 1 "
                "WHERE name = ?1 AND EXISTS (SELECT 1 FROM users WHERE name = ?2)");
            q->bindText(1, base_).bindText(2, owner_);
            q->run();
            // The UPDATE matches no row when the owner's name is not a user, because of its EXISTS
            // clause. changes() == 0 is how an unknown owner is found.
            if (s_.db->changes() == 0) bad("unknown owner " + owner_);
            // Run after a successful owner change, so readers of definitions see the new owner.
            BumpDefinitionGeneration(*s_.db);
        }
    }

    void grant(const std::vector<std::string>& tokens) {
        if (tokens.size() < 4) bad("grant USER BASE read|write|all");
        uint8_t rights = EqualNoCase(tokens[3], "read")    ? 1
                         : EqualNoCase(tokens[3], "write") ? 2
                         : EqualNoCase(tokens[3], "all")   ? 3
                                                           : 0;
        if (!rights) bad("rights are read, write or all");
        // The rights value is a 1002-byte blob whose first byte holds 1, 2 or 3 and whose other
        // bytes are zero.
        std::string blob(1002, '\0');
        blob[0] = static_cast<char>(rights);
        auto q =
            s_.db->query("INSERT OR REPLACE INTO access(base_id, user_id, rights) "
                         "SELECT b.id, u.id, ?3 FROM bases b, users u WHERE b.name = ?2 AND u.name = ?1");
        q->bindText(1, tokens[1]).bindText(2, tokens[2]).bindBlob(3, blob.data(), blob.size());
        q->run();
        // The SELECT produces no row unless both names exist, so no change means an unknown user
        // or base.
        if (s_.db->changes() == 0) bad("unknown user or database in grant");
    }

    void record(const std::vector<std::string>& tokens) {
        if (base_.empty()) bad("record before any base");
        // A record line without a number passes 0 on to StoreRecord. An explicit number below 1,
        // or a non-number that atoll reads as 0, is refused.
        rid_ = tokens.size() > 1 ? std::atoll(tokens[1].c_str()) : 0;
        if (tokens.size() > 1 && rid_ < 1) bad("record numbers start at 1");
        if (!control_) check(ZdbCreateRecordControl(&control_), "ZdbCreateRecordControl");
        check(ZdbSetBase(control_, base_.c_str(), ZDB_MODE_WRITE), "ZdbSetBase");
        // Clears the control's record, so that no values of the previous record carry over.
        s_.control(control_).record = Record{};
        inRecord_ = true;
        recordLine_ = line_;
        part_ = 0;
        counts_.clear();
    }

    void item(const std::string& t, size_t colon) {
        std::string name = t.substr(0, colon);
        std::string_view rest = std::string_view(t).substr(colon + 1);
        // Exactly one space after the colon is dropped; any further spaces belong to the value.
        if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
        std::string value = Unescape(rest, line_);
        char fieldName[ZDB_FIELD_NAME_BUFFER] = {};
        if (name.size() > ZDB_MAX_FIELD_NAME) bad("field name too long");
        std::strcpy(fieldName, name.c_str());
        int32_t number = 0, type = 0, flags = 0;
        check(ZdbCheckField(control_, fieldName, &number, &type, &flags), "ZdbCheckField");
        // A field of the part records needs a part line first; any other field is stored in part
        // 0, the main record.
        int32_t part = (flags & ZDB_FLAG_PART) ? part_ : 0;
        if ((flags & ZDB_FLAG_PART) && part == 0)
            bad("field " + name + " belongs to the part records: write \"part\" first");
        ZdbHandle cursor = 0;
        if (part) check(ZdbSetRecordPart(&cursor, control_, part), "ZdbSetRecordPart");
        int32_t& count = counts_[{part, number}];
        // Selects occurrence count+1 of the field. Repeated item lines of one field in one record
        // therefore fill occurrences 1, 2, 3 and so on.
        check(ZdbSetCursor(&cursor, control_, number, count + 1, count + 1), "ZdbSetCursor");
        int32_t rc = type == ZDB_TYPE_STRING
                         ? ZdbPutBlobBlock(cursor, static_cast<int32_t>(value.size()), value.data())
                         : ZdbReplaceItem(cursor, value.data(), static_cast<int32_t>(value.size()));
        // Deleted before check so that a failed store does not leave the cursor behind.
        ZdbDeleteCursor(&cursor);
        check(rc, "storing a value");
        // The count is read back from the stored items rather than incremented, so it matches what
        // the store actually left.
        count = static_cast<int32_t>(s_.control(control_).record.items[{part, number}].size());
    }

    void flushRecord() {
        if (!inRecord_) return;
        inRecord_ = false;
        // Guarded records any failure of StoreRecord as the last error. check then throws it again
        // with the line of the record's own record line.
        int32_t rc = Guarded([&]() -> int32_t {
            StoreRecord(s_, s_.control(control_), rid_);
            return ZDB_DONE;
        });
        check(rc, "storing the record", recordLine_);
    }
};

} // namespace

int32_t LoadFixture(const std::string& text) {
    auto home = CurrentHome();
    if (!home) return Fail(ZDB_E_HOME, "no home is open");
    int64_t adminId = 0;
    std::string adminName;
    Session* s = nullptr;
    int32_t rc = Guarded([&]() -> int32_t {
        // Opens a session as an administrator without binding it to the thread. Its user is filled
        // in below from the first administrator by id.
        Session& admin = OpenSession(HomeUse(home), 0, "", true, 0, 0, false);
        s = &admin;
        CallLock lock(admin);
        auto q = admin.db->query("SELECT id, name FROM users WHERE admin = 1 ORDER BY id LIMIT 1");
        if (!q->step()) Throw(ZDB_E_NO_USER, "the home has no administrator");
        adminId = q->int64(0);
        adminName = std::string(q->text(1));
        admin.userId = adminId;
        admin.user = adminName;
        return ZDB_DONE;
    });
    if (rc % 2 == 0) {
        // s is set only after OpenSession succeeded; if OpenSession threw, there is no session to
        // end.
        if (s) EndSession(s);
        return rc;
    }
    {
        // Binds the admin session only for the load and restores the thread's previous binding
        // afterwards. The Loader, and with it its record control, is destroyed inside the lambda
        // while the lock and this binding still hold.
        ThreadBinding binding(s);
        rc = Guarded([&]() -> int32_t {
            CallLock lock(*s);
            Loader loader(*s);
            loader.run(text);
            return ZDB_DONE;
        });
    }
    EndSession(s);
    return rc;
}

int32_t LoadFixtureFile(const std::string& path) {
    // The file is read in binary mode as a whole; run() strips the carriage returns itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(ZDB_E_ARGUMENT, "cannot read fixture " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return LoadFixture(text.str());
}

} // namespace zk
