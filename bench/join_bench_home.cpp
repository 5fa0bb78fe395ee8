// join_bench_home - makes the kernel home of join_bench: the tables EMP, DPT and PRJ of join_data.h, all
// stored in one statement.
//
// Usage: join_bench_home HOME ADMIN PASSWORD
#include "join_data.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"

#include <cstdio>
#include <string>

namespace {

std::string fixture;

int32_t Load(void*) {
    return zk_load_fixture_text(fixture.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: join_bench_home HOME ADMIN PASSWORD\n");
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
    int32_t rc = zk_open_file_home(argv[1], argv[2], argv[3]);
    if (rc & 1) rc = ZdbStartZarn(argv[2], argv[3], 9, 0);
    if (rc & 1) rc = zk_run_statement(Load, nullptr);
    if (!(rc & 1)) fprintf(stderr, "join_bench_home: %s (%d)\n", zk_last_error(), rc);
    zk_reset();
    return rc & 1 ? 0 : 1;
}
