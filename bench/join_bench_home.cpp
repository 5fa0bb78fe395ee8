// join_bench_home - makes the kernel home of join_bench: the tables EMP, DPT and PRJ of join_data.h, all
// stored in one statement. With --export it writes instead, for benchmarks of other languages, into DIR:
// join.fixture (the tables as a kernel fixture), postgres.sql (the statements that make them in
// PostgreSQL, one a line) and statements.sql (join_bench's statements, one a line).
//
// Usage: join_bench_home HOME ADMIN PASSWORD
//        join_bench_home --export DIR
#include "join_data.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string fixture;

int32_t Load(void*) {
    return zk_load_fixture_text(fixture.c_str());
}

// Writes text into dir/name; false when it cannot.
bool WriteFile(const std::string& dir, const char* name, const std::string& text) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return !out.fail();
}

} // namespace

int main(int argc, char** argv) {
    const bool exporting = argc == 3 && std::string(argv[1]) == "--export";
    if (argc != 4 && !exporting) {
        fprintf(stderr, "usage: join_bench_home HOME ADMIN PASSWORD | --export DIR\n");
        return 2;
    }
    for (const join_data::Table& t : join_data::Tables()) {
        fixture += std::string("base ") + t.name + "\n";
        for (const auto& c : t.columns)
            fixture += std::string("field ") + c.name + " " + c.kernelType + "\n";
        for (int i = 1; i <= t.rows; ++i) {
            fixture += "record\n";
            for (size_t c = 0; c < t.columns.size(); ++c)
                if (auto v = join_data::Value(t, c, i))
                    fixture += std::string(t.columns[c].name) + ": " + *v + "\n";
        }
    }
    if (exporting) {
        std::string postgres, statements;
        for (const std::string& sql : join_data::PostgresLoad())
            postgres += sql + "\n";
        for (const char* sql : join_data::Statements())
            statements += std::string(sql) + "\n";
        if (WriteFile(argv[2], "join.fixture", fixture) && WriteFile(argv[2], "postgres.sql", postgres) &&
            WriteFile(argv[2], "statements.sql", statements))
            return 0;
        fprintf(stderr, "join_bench_home: cannot write into %s\n", argv[2]);
        return 1;
    }
    int32_t rc = zk_open_file_home(argv[1], argv[2], argv[3]);
    if (rc & 1) rc = ZdbStartZarn(argv[2], argv[3], 9, 0);
    if (rc & 1) rc = zk_run_statement(Load, nullptr);
    if (!(rc & 1)) fprintf(stderr, "join_bench_home: %s (%d)\n", zk_last_error(), rc);
    zk_reset();
    return rc & 1 ? 0 : 1;
}
