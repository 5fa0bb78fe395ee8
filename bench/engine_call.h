// engine_call.h - one call of the engine's execsql made the way the server makes it, for the benchmarks
// that time the engine inside their own process. A failed call ends the program: figures over a statement
// that did not run would mean nothing.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zdbsrtl64.h"

extern "C" int32_t execsql(FilterData* record, void* unused);

namespace bench {

// The options the client library sends with every call of an extension function.
constexpr int32_t kExportOptions = 36;

// One execsql call for rows blockSize of block block; returns the number of Row elements of the reply and,
// when status is given, the call's status. When ms is given it receives the milliseconds of the call and of
// freeing its reply, which is all the engine's work: counting the rows of the reply is not timed.
inline int Engine(const std::string& sql, int blockSize, int block, int* status = nullptr,
                  double* ms = nullptr) {
    std::vector<char> text(sql.begin(), sql.end());
    text.push_back('\0');
    FilterData record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.functionName, "execsql");
    record.text = text.data();
    record.textLength = static_cast<int32_t>(text.size());
    record.zdb_options = kExportOptions;
    record.blockSize = blockSize;
    record.block = block;
    auto start = std::chrono::steady_clock::now();
    int rc = execsql(&record, nullptr);
    auto called = std::chrono::steady_clock::now();
    if (status != nullptr) *status = rc;
    if ((rc & 1) == 0) {
        std::fprintf(stderr, "execsql failed (%d): %.*s\n", rc, record.dataLength, record.data);
        std::exit(1);
    }
    int rows = 0;
    for (const char* p = record.data; (p = std::strstr(p, "<Row ")) != nullptr; ++p)
        ++rows;
    auto counted = std::chrono::steady_clock::now();
    std::free(record.data);
    if (ms != nullptr)
        *ms = std::chrono::duration<double, std::milli>((called - start) +
                                                        (std::chrono::steady_clock::now() - counted))
                  .count();
    return rows;
}

} // namespace bench
