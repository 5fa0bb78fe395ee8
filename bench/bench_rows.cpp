// bench_rows - fills a table of a kernel home with numbered rows in one transaction, for the benchmarks
// that drive a zdbsd over a large table (loading 10^5 rows statement by statement, each synced to the
// disk, would take minutes). The table is made by the server first (CREATE TABLE), so that it is what SQL
// makes; this program opens the same home beside the server (as a second process may) and stores COUNT
// records: the key field KEY holds k0000000, k0000001, ..., each NAME=VALUE field its value.
//
// Usage: bench_rows HOME USER PASSWORD TABLE KEY COUNT [NAME=VALUE ...]
#include "zdbsrtl64.h"
#include "zk_testhooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Load {
    std::string table, key;
    long count = 0;
    std::vector<std::pair<std::string, std::string>> values;
    std::string failure;
};

// Sets field name of control to value; false (with the failure noted) when the kernel refuses.
bool Put(Load& load, ZdbHandle control, const std::string& name, const std::string& value) {
    char field[ZDB_FIELD_NAME_BUFFER] = {};
    std::snprintf(field, sizeof field, "%s", name.c_str());
    int32_t number = 0, type = 0, flags = 0;
    ZdbHandle cursor = 0;
    int32_t rc = ZdbCheckField(control, field, &number, &type, &flags);
    if (rc & 1) rc = ZdbSetCursor(&cursor, control, number, 0, 1);
    if (rc & 1) rc = ZdbReplaceItem(cursor, value.data(), static_cast<int32_t>(value.size()));
    if (cursor) ZdbDeleteCursor(&cursor);
    if (!(rc & 1)) load.failure = "field " + name + ": " + zk_last_error();
    return rc & 1;
}

int32_t Fill(void* argument) {
    Load& load = *static_cast<Load*>(argument);
    for (long i = 0; i < load.count; ++i) {
        ZdbHandle control = 0;
        int32_t rc = ZdbCreateRecordControl(&control);
        if (rc & 1) rc = ZdbSetBase(control, load.table.c_str(), ZDB_MODE_WRITE);
        if (!(rc & 1)) {
            load.failure = std::string("table: ") + zk_last_error();
            if (control) ZdbDeleteRecordControl(&control);
            return rc;
        }
        char key[32];
        std::snprintf(key, sizeof key, "k%07ld", i);
        bool ok = Put(load, control, load.key, key);
        for (const auto& [name, value] : load.values)
            ok = ok && Put(load, control, name, value);
        int32_t rid = 0;
        rc = ok ? ZdbPutRecord(control, &rid) : 0;
        if (ok && !(rc & 1)) load.failure = std::string("store: ") + zk_last_error();
        ZdbDeleteRecordControl(&control);
        if (!(rc & 1)) return rc ? rc : 2;
    }
    return ZDB_DONE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: bench_rows HOME USER PASSWORD TABLE KEY COUNT [NAME=VALUE ...]\n");
        return 2;
    }
    Load load;
    load.table = argv[4];
    load.key = argv[5];
    char* end = nullptr;
    load.count = std::strtol(argv[6], &end, 10);
    if (*end != '\0' || load.count < 0 || load.count > 10000000) {
        std::fprintf(stderr, "bench_rows: COUNT must be a whole number from 0 to 10000000\n");
        return 2;
    }
    for (int i = 7; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (eq == nullptr || eq == argv[i]) {
            std::fprintf(stderr, "bench_rows: %s is not NAME=VALUE\n", argv[i]);
            return 2;
        }
        load.values.emplace_back(std::string(argv[i], static_cast<size_t>(eq - argv[i])),
                                 std::string(eq + 1));
    }
    if (!(zk_open_file_home(argv[1], argv[2], argv[3]) & 1) || !(ZdbStartZarn(argv[2], argv[3], 0, 0) & 1)) {
        std::fprintf(stderr, "bench_rows: cannot open %s: %s\n", argv[1], zk_last_error());
        return 1;
    }
    const int32_t rc = zk_run_statement(Fill, &load);
    ZdbStopZarn(1);
    zk_reset();
    if (!(rc & 1)) {
        std::fprintf(stderr, "bench_rows: %s (%d)\n", load.failure.c_str(), rc);
        return 1;
    }
    return 0;
}
