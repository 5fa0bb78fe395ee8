// Stores N records (default 100000) through ZdbPutRecord, one call (one transaction) each, and reads them
// back through ZdbGetRecordInBase and cursors; prints records per second for a home on disk with every
// commit synced (the default) and for an in-memory home. The machine's other load moves the disk figures.
// Usage: kernel_bench [--records N] [--dir DIR]   (any other argument is an error)
//   --records  records stored and read, 1 to 10000000 (default 100000)
//   --dir      the home on disk, removed before and after the run (default: zk_kernel_bench in the
//              temporary directory)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_args.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"

namespace {

constexpr int kDefaultRecords = 100000;
constexpr int kMostRecords = 10000000;

// The defaults hold when an option is not given; the home on disk defaults to zk_kernel_bench
// under the system's temporary directory.
struct Options {
    int records = kDefaultRecords;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "zk_kernel_bench";
};

// Prints the problem with the usage and ends the program with code 2. Parse also hands it to
// bench::WholeNumber as that function's way to report a bad number.
[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr,
                 "kernel_bench: %s\nusage: kernel_bench [--records N] [--dir DIR]\n"
                 "  --records  records stored and read, 1 to %d (default %d)\n"
                 "  --dir      the home on disk, removed before and after the run\n",
                 problem.c_str(), kMostRecords, kDefaultRecords);
    std::exit(2);
}

// Every option once, each with its value; anything else ends the program with the usage.
Options Parse(int argc, char** argv) {
    Options o;
    bool recordsGiven = false, dirGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a != "--records" && a != "--dir") Usage("unknown argument \"" + a + "\"");
        // The reference picks the flag of the option at hand, so one check catches either option
        // given twice.
        bool& given = a == "--records" ? recordsGiven : dirGiven;
        if (given) Usage(a + " given twice");
        // An option given as the last argument has no value to take.
        if (i + 1 >= argc) Usage(a + " needs a value");
        const std::string v = argv[++i];
        given = true;
        if (a == "--dir") {
            if (v.empty()) Usage("--dir needs a value");
            o.dir = v;
            continue;
        }
        // Only 1 to kMostRecords is accepted; for any other text, bench::WholeNumber is given
        // Usage to report it.
        o.records = bench::WholeNumber(v, 1, kMostRecords, "records", Usage);
    }
    return o;
}

// The kernel's codes are odd on success and even on failure; on failure the kernel's last error is
// printed with the call's name.
bool Ok(int32_t rc, const char* what) {
    if (rc % 2) return true;
    std::fprintf(stderr, "%s failed (%d): %s\n", what, rc, zk_last_error());
    return false;
}

bool Set(ZdbHandle control, int32_t field, const std::string& value) {
    ZdbHandle cursor = 0;
    // The cursor is deleted whether or not either call failed, because ok is only computed here.
    bool ok = Ok(ZdbSetCursor(&cursor, control, field, 0, 0), "ZdbSetCursor") &&
              Ok(ZdbReplaceItem(cursor, value.data(), static_cast<int32_t>(value.size())), "ZdbReplaceItem");
    ZdbDeleteCursor(&cursor);
    return ok;
}

// Fetches BENCH's definition, whose return code is not checked, and then adds the four field
// specs. The values Run writes to fields 1 to 4 follow this order: ID, NAME, PRICE, NOTES. It then
// stores the definition with ID as the key field.
bool Define() {
    ZdbBaseDef def{};
    ZdbGetBaseDef("BENCH", &def);
    const char* fields[][2] = {{"ID", "INTEGER"}, {"NAME", "PHRASE"}, {"PRICE", "NUMBER"}, {"NOTES", "TEXT"}};
    for (auto& f : fields) {
        ZdbFieldSpec spec{};
        std::strcpy(spec.name, f[0]);
        std::strcpy(spec.typeName, f[1]);
        if (!Ok(ZdbPutFieldSpec(&spec), "ZdbPutFieldSpec")) return false;
    }
    std::strcpy(def.keyField, "ID");
    std::strcpy(def.language, "MUL");
    return Ok(ZdbPutBaseDef(&def), "ZdbPutBaseDef");
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Run(const char* label, int records) {
    // Every run starts its own session and defines BENCH afresh over the home that main has just
    // opened.
    if (!Ok(ZdbStartZarn("bench", "bench", 9, 0), "ZdbStartZarn") || !Define()) return false;
    ZdbHandle control = 0;
    ZdbCreateRecordControl(&control);
    auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= records; ++i) {
        // A fresh control per record, as INSERT ... SELECT does.
        ZdbDeleteRecordControl(&control);
        ZdbCreateRecordControl(&control);
        // A fresh control has no base, so write mode is set again for every record.
        if (!Ok(ZdbSetBase(control, "BENCH", ZDB_MODE_WRITE), "ZdbSetBase")) return false;
        // The price is the record number modulo 1000 with ".25", e.g. record 1234 gives "234.25".
        if (!Set(control, 1, std::to_string(i)) || !Set(control, 2, "Name of record " + std::to_string(i)) ||
            !Set(control, 3, std::to_string(i % 1000) + ".25") ||
            !Set(control, 4, "Some words about record " + std::to_string(i) + ".\n\nA second paragraph."))
            return false;
        int32_t rid = 0;
        if (!Ok(ZdbPutRecord(control, &rid), "ZdbPutRecord")) return false;
    }
    double stored = Seconds(start);
    // The same control now reads record ids 1 to records, the range the store loop went through.
    ZdbSetBase(control, "BENCH", ZDB_MODE_READ);
    start = std::chrono::steady_clock::now();
    long long bytes = 0;
    for (int rid = 1; rid <= records; ++rid) {
        if (!Ok(ZdbGetRecordInBase(control, rid), "ZdbGetRecordInBase")) return false;
        ZdbHandle cursor = 0;
        // Fields 1 to 3 are short enough for 256 bytes; length goes in as the room and comes back
        // as the bytes read, which add up in bytes.
        for (int32_t field = 1; field <= 3; ++field) {
            char value[256];
            int32_t length = sizeof value;
            ZdbSetCursor(&cursor, control, field, 0, 1);
            if (!Ok(ZdbGetItem(cursor, value, &length), "ZdbGetItem")) return false;
            bytes += length;
        }
        // The text field is read a line at a time until the first even code, and length is reset
        // before each call because the call overwrites it.
        ZdbSetCursor(&cursor, control, 4, 0, 0);
        char line[8192];
        for (;;) {
            int32_t length = sizeof line;
            if (ZdbGetLine(cursor, line, &length, sizeof line) % 2 == 0) break;
            bytes += length;
        }
        ZdbDeleteCursor(&cursor);
    }
    double read = Seconds(start);
    ZdbDeleteRecordControl(&control);
    ZdbStopZarn(0);
    // The rate is records over seconds, e.g. 100000 records in 4 s gives 25000 records/s.
    std::printf("%-20s store %7d records: %8.2f s  %9.0f records/s\n", label, records, stored,
                records / stored);
    std::printf("%-20s read  %7d records: %8.2f s  %9.0f records/s  (%lld bytes)\n", label, records, read,
                records / read, bytes);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    const int records = o.records;
    const std::filesystem::path& dir = o.dir;
    std::error_code ec;
    // Leftovers of an earlier run are removed first; the error_code keeps a missing directory from
    // throwing.
    std::filesystem::remove_all(dir, ec);
    if (!Ok(zk_open_file_home(dir.c_str(), "bench", "bench"), "zk_open_file_home") ||
        !Run("disk, commits synced", records))
        return 1;
    // zk_reset closes the disk home before its directory is removed and the in-memory home is
    // opened for the same Run.
    zk_reset();
    std::filesystem::remove_all(dir, ec);
    if (!Ok(zk_open_memory_home("bench", "bench"), "zk_open_memory_home") || !Run("memory", records))
        return 1;
    zk_reset();
    return 0;
}
