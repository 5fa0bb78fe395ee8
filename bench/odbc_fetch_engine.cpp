// The engine's share of odbc_fetch_bench's round trips: the same SELECT through execsql inside this process,
// the way zdbsd calls it, block after block of ten rows to the end of the result, over a kernel home that
// odbc_fetch_bench filled and no server holds any more. No network, no session layer, no driver.
//
// Printed: one line "engine <microseconds per block> <blocks>", the median over --repeat passes.
//
// Usage: odbc_fetch_engine --home DIR --user NAME --rows N --repeat N
//        (the user's password comes from the environment variable ZARN_BENCH_PASSWORD)
#include "bench_args.h"
#include "engine_call.h"
#include "zdbsrtl64.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char kQuery[] = "SELECT NUM, NAME, AMOUNT, DAY FROM BIG";
constexpr int kBlockRows = 10;
// The status of a block after which further rows follow.
constexpr int kMoreBlocks = 3;

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(
        stderr,
        "odbc_fetch_engine: %s\nusage: odbc_fetch_engine --home DIR --user NAME --rows N --repeat N\n",
        why.c_str());
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    std::string home, user;
    int rows = 0, repeat = 0;
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage("missing value after " + arg);
        const std::string value = argv[i + 1];
        if (arg == "--home")
            home = value;
        else if (arg == "--user")
            user = value;
        else if (arg == "--rows")
            rows = bench::WholeNumber(value, 1, 10000000, "rows", usage);
        else if (arg == "--repeat")
            repeat = bench::WholeNumber(value, 1, 100, "repeat", usage);
        else
            usage("unknown option " + arg);
    }
    const char* password = std::getenv("ZARN_BENCH_PASSWORD");
    if (home.empty() || user.empty() || rows == 0 || repeat == 0 || password == nullptr)
        usage("--home, --user, --rows, --repeat and ZARN_BENCH_PASSWORD are all needed");
    if ((ZdbOpenHome(home.c_str(), 0) & 1) == 0) usage("cannot open the kernel home " + home);
    if ((ZdbStartZarn(user.c_str(), password, 0, 0) & 1) == 0) usage("cannot start a kernel session");

    std::vector<double> perBlock;
    int blocks = 0;
    for (int r = 0; r < repeat; ++r) {
        double ms = 0;
        int seen = 0, status = kMoreBlocks;
        blocks = 0;
        while (status == kMoreBlocks) {
            double one = 0;
            seen += bench::Engine(kQuery, kBlockRows, ++blocks, &status, &one);
            ms += one;
        }
        if (seen != rows) {
            std::fprintf(stderr, "odbc_fetch_engine: read %d rows of %d\n", seen, rows);
            return 1;
        }
        perBlock.push_back(ms * 1000 / blocks);
    }
    std::sort(perBlock.begin(), perBlock.end());
    std::printf("engine %.2f %d\n", perBlock[perBlock.size() / 2], blocks);
    ZdbStopZarn(0);
    ZdbCloseHome();
    return 0;
}
