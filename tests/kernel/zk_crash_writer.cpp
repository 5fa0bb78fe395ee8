// Test helper: stores records into a file home without end and prints "rid n" for each record as soon as
// ZdbPutRecord has acknowledged it, so that a test can kill it at any moment and check that every
// acknowledged record survived.
#include <cstdio>
#include <cstring>
#include <string>

#include "zdbsrtl64.h"
#include "zk_testhooks.h"

// Opens a cursor on one field of the record control and replaces its item only when the cursor
// call returns an odd result, which this program treats as success throughout. The cursor is
// deleted in either case, and the last result is returned.
static int Set(ZdbHandle control, int32_t field, const std::string& value) {
    ZdbHandle cursor = 0;
    int rc = ZdbSetCursor(&cursor, control, field, 0, 0);
    if (rc % 2) rc = ZdbReplaceItem(cursor, value.data(), static_cast<int32_t>(value.size()));
    ZdbDeleteCursor(&cursor);
    return rc;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zk_crash_writer <home>\n");
        return 2;
    }
    // The home must be opened before the session is started. If either call returns an even
    // result, the program exits with status 1 and the kernel's last error text.
    if (zk_open_file_home(argv[1], "admin", "secret") % 2 == 0 ||
        ZdbStartZarn("admin", "secret", 9, 0) % 2 == 0) {
        std::fprintf(stderr, "zk_crash_writer: %s\n", zk_last_error());
        return 1;
    }
    char name[64];
    int32_t count = 0;
    // Base S is defined only when the lookup fails, so later runs against the same home reuse it.
    // The definition has key field N and three fields.
    if (ZdbBaseInfo("S", 2, name, &count) % 2 == 0) {
        ZdbBaseDef def{};
        ZdbGetBaseDef("S", &def);
        const char* fields[][2] = {{"N", "INTEGER"}, {"VALUE", "PHRASE"}, {"BODY", "TEXT"}};
        for (auto& f : fields) {
            ZdbFieldSpec spec{};
            std::strcpy(spec.name, f[0]);
            std::strcpy(spec.typeName, f[1]);
            ZdbPutFieldSpec(&spec);
        }
        std::strcpy(def.keyField, "N");
        if (ZdbPutBaseDef(&def) % 2 == 0) {
            std::fprintf(stderr, "zk_crash_writer: %s\n", zk_last_error());
            return 1;
        }
    }
    ZdbHandle control = 0;
    ZdbCreateRecordControl(&control);
    // Each record starts from a freshly created control, set to base S in write mode.
    for (int n = 1;; ++n) {
        ZdbDeleteRecordControl(&control);
        ZdbCreateRecordControl(&control);
        ZdbSetBase(control, "S", ZDB_MODE_WRITE);
        Set(control, 1, std::to_string(n));
        Set(control, 2, "value " + std::to_string(n));
        Set(control, 3, "first paragraph of " + std::to_string(n) + "\n\nsecond paragraph");
        int32_t rid = 0;
        if (ZdbPutRecord(control, &rid) % 2 == 0) {
            std::fprintf(stderr, "zk_crash_writer: %s\n", zk_last_error());
            return 1;
        }
        // The line is printed only after ZdbPutRecord has returned odd, so every line names an
        // acknowledged record. The flush pushes it out at once, so a kill cannot drop lines still
        // held in stdout's buffer.
        std::printf("%d %d\n", rid, n);
        std::fflush(stdout);
    }
}
