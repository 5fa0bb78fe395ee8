// Helpers of the kernel tests: a fresh in-memory home with an administrator session per test, fixture
// paths, and short forms of the calls that define bases and read and write values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zdbsrtl64.h"
#include "zk_testhooks.h"

namespace zktest {

inline std::string FixturePath(const char* name) {
    const char* dir = std::getenv("ZARN_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/tests/fixtures/" + name;
}

inline bool Odd(int32_t rc) {
    return rc % 2 != 0 && rc > 0;
}

inline std::string Message(int32_t code) {
    char text[512];
    int32_t length = sizeof text;
    ZdbMessage(code, text, &length);
    return text;
}

struct FieldDecl {
    const char* name;
    const char* type;
    bool mandatory = false;
    bool unique = false;
    bool part = false;
    bool serial = false;
    bool primaryKey = false;
};

// Defines a base as CREATE TABLE does: the current definition, one field definition record per field, the
// definition record with its files, language and description.
inline int32_t CreateBase(const char* name, const std::vector<FieldDecl>& fields, const char* key = "") {
    ZdbBaseDef def{};
    int32_t rc = ZdbGetBaseDef(name, &def);
    if (!Odd(rc)) return rc;
    for (const auto& f : fields) {
        ZdbFieldSpec spec{};
        // An over-long name fills the whole field without a terminator, for the kernel to refuse.
        std::memcpy(spec.name, f.name, std::min(std::strlen(f.name), sizeof spec.name));
        rc = ZdbGetFieldSpec(&spec);
        if (rc != 0 && rc != 1) return rc;
        std::strncpy(spec.typeName, f.type, sizeof spec.typeName - 1);
        spec.indexed = std::strcmp(f.type, "STRING") != 0;
        spec.paragraphs = std::strcmp(f.type, "TEXT") == 0;
        spec.mandatory = f.mandatory || f.serial;
        spec.unique = f.unique;
        spec.partField = f.part;
        spec.serial = f.serial;
        spec.primaryKey = f.primaryKey;
        if (f.serial) std::strcpy(spec.description, "SQL: SERIAL");
        rc = ZdbPutFieldSpec(&spec);
        if (!Odd(rc)) return rc;
    }
    std::snprintf(def.baseFile, sizeof def.baseFile, "ZARNSQL$BASES:%s.BAF", name);
    std::snprintf(def.indexFile, sizeof def.indexFile, "ZARNSQL$BASES:%s.BIF", name);
    std::snprintf(def.vocabularyFile, sizeof def.vocabularyFile, "ZARNSQL$BASES:%s.VIF", name);
    def.autoReorg = 0;
    def.audit = 1;
    std::strcpy(def.language, "MUL");
    std::memcpy(def.keyField, key, std::min(std::strlen(key), sizeof def.keyField));
    std::strcpy(def.description, "Database created via the CREATE TABLE command in ZARNsql.");
    return ZdbPutBaseDef(&def);
}

// Replaces the item (paragraph) at position pos of field (0: the whole field) in part (0: head).
inline int32_t SetValue(ZdbHandle control, int32_t field, const std::string& value, int32_t pos = 0,
                        int32_t part = 0) {
    ZdbHandle cursor = 0;
    int32_t rc = ZDB_DONE;
    if (part > 0) rc = ZdbSetRecordPart(&cursor, control, part);
    if (Odd(rc)) rc = ZdbSetCursor(&cursor, control, field, pos, pos);
    if (Odd(rc)) rc = ZdbReplaceItem(cursor, value.data(), static_cast<int32_t>(value.size()));
    if (cursor) ZdbDeleteCursor(&cursor);
    return rc;
}

// The items of a field (paragraphs of a TEXT field) as the session sees them.
inline std::vector<std::string> Items(ZdbHandle control, int32_t field, int32_t part = 0) {
    std::vector<std::string> out;
    ZdbHandle cursor = 0;
    if (part > 0 && !Odd(ZdbSetRecordPart(&cursor, control, part))) return {"<no part>"};
    if (!Odd(ZdbSetCursor(&cursor, control, field, 0, 0))) {
        if (cursor) ZdbDeleteCursor(&cursor);
        return {"<no cursor>"};
    }
    int32_t count = 0;
    ZdbItemCount(cursor, &count);
    for (int32_t i = 1; i <= count; ++i) {
        ZdbSetCursor(&cursor, control, field, i, i);
        std::vector<char> buffer(70000);
        int32_t length = static_cast<int32_t>(buffer.size());
        if (Odd(ZdbGetItem(cursor, buffer.data(), &length))) out.emplace_back(buffer.data(), length);
    }
    ZdbDeleteCursor(&cursor);
    return out;
}

// The lines of a field as ZdbGetLine gives them.
inline std::vector<std::string> Lines(ZdbHandle control, int32_t field, int32_t room = 8192) {
    std::vector<std::string> out;
    ZdbHandle cursor = 0;
    if (!Odd(ZdbSetCursor(&cursor, control, field, 0, 0))) return {"<no cursor>"};
    std::vector<char> buffer(static_cast<size_t>(room));
    for (;;) {
        int32_t length = room;
        int32_t rc = ZdbGetLine(cursor, buffer.data(), &length, room);
        if (!Odd(rc)) break;
        out.emplace_back(buffer.data(), length);
    }
    ZdbDeleteCursor(&cursor);
    return out;
}

// A test with a fresh in-memory home and the administrator's session on the test's thread; every
// handle must be released by the end of the test.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zk_open_memory_home("admin", "secret"), ZDB_DONE) << zk_last_error();
        ASSERT_EQ(ZdbStartZarn("admin", "secret", 9, 0), ZDB_DONE) << zk_last_error();
    }
    void TearDown() override {
        EXPECT_EQ(zk_live_handles(), 0);
        zk_reset();
        zk_freeze_clock(0);
    }
    void Load(const char* fixture) {
        ASSERT_EQ(zk_load_fixture(FixturePath(fixture).c_str()), ZDB_DONE) << zk_last_error();
    }
};

// A record control bound to a base, released at the end of the scope.
class Control {
public:
    Control(const char* base, int32_t mode) {
        EXPECT_EQ(ZdbCreateRecordControl(&h), ZDB_DONE);
        rc = ZdbSetBase(h, base, mode);
    }
    ~Control() {
        if (h) ZdbDeleteRecordControl(&h);
    }
    operator ZdbHandle() const { return h; }
    ZdbHandle h = 0;
    int32_t rc = 0;
};

} // namespace zktest
