// Parses arbitrary bytes as a CCL order: the parser must answer a tree or an error position within the
// order, and never read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zk_ccl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> order(data, data + size); // exactly size bytes: reading past them is caught
    zk::ccl::ParseResult r = zk::ccl::Parse(order.data(), order.size());
    if (!r.ok && (r.errorPos < 1 || r.errorPos > size + 1)) std::abort();
    return 0;
}
