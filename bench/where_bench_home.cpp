// where_bench_home - makes the kernel home of where_bench: the table G (ID PHRASE, the key; N INTEGER;
// STATE PHRASE) with rows rows, row i holding ID "k<i>", N 3*i and STATE "free", all stored in one
// statement.
//
// With SWEEP, also the table H of SWEEP rows for the sweep of shares: row i holding A, B and C, integers
// spread evenly over 0 to 99 (A < s holds for s % of the rows), and E1, E5, E10, E25, E50, E100, "x" for
// that share of the rows and "y" for the others.
//
// Usage: where_bench_home HOME ADMIN PASSWORD ROWS [SWEEP]
#include "where_sweep.h"
#include "zdbsrtl64.h"
#include "zk_testhooks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace where_sweep;

std::string fixture;

int32_t Load(void*) {
    return zk_load_fixture_text(fixture.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: where_bench_home HOME ADMIN PASSWORD ROWS [SWEEP]\n");
        return 2;
    }
    const long sweep = argc == 6 ? std::strtol(argv[5], nullptr, 10) : 0;
    if (sweep < 0 || sweep > 10000000) {
        fprintf(stderr, "where_bench_home: sweep %s is out of range\n", argv[5]);
        return 2;
    }
    const long rows = std::strtol(argv[4], nullptr, 10);
    if (rows < 1 || rows > 10000000) {
        fprintf(stderr, "where_bench_home: rows %s is out of range\n", argv[4]);
        return 2;
    }
    fixture = "base G key=ID\nfield ID PHRASE unique mandatory\nfield N INTEGER\nfield STATE PHRASE\n";
    for (long i = 1; i <= rows; ++i)
        fixture += "record\nID: k" + std::to_string(i) + "\nN: " + std::to_string(i * 3) + "\nSTATE: free\n";
    if (sweep > 0) {
        fixture += "base H key=ID\nfield ID PHRASE unique mandatory\nfield A INTEGER\nfield B INTEGER\n"
                   "field C INTEGER\n";
        for (int share : kShares)
            fixture += "field E" + std::to_string(share) + " PHRASE\n";
        for (long i = 1; i <= sweep; ++i) {
            fixture += "record\nID: h" + std::to_string(i) + "\nA: " + std::to_string(SweepA(i)) +
                       "\nB: " + std::to_string(SweepB(i)) + "\nC: " + std::to_string(SweepC(i)) + "\n";
            for (int share : kShares)
                fixture += "E" + std::to_string(share) + ": " + (SweepE(share, i) ? "x" : "y") + "\n";
        }
    }
    int32_t rc = zk_open_file_home(argv[1], argv[2], argv[3]);
    if (rc & 1) rc = ZdbStartZarn(argv[2], argv[3], 9, 0);
    if (rc & 1) rc = zk_run_statement(Load, nullptr);
    if (!(rc & 1)) fprintf(stderr, "where_bench_home: %s (%d)\n", zk_last_error(), rc);
    zk_reset();
    return rc & 1 ? 0 : 1;
}
