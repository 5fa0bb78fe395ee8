// The main of a fuzz target's replay program: runs the target's entry function once over each file given
// on the command line (a directory stands for every file below it), as libFuzzer would run one input. The
// ctest targets replay the seed corpus and every input a campaign found a fault with, in the sanitizer
// build, so that a fixed fault stays fixed without libFuzzer or clang. Exits non-zero when a path cannot be
// read; a fault in the code under test ends the program as the sanitizers end it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(path, ec)) {
            files.push_back(path);
        } else {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            ok = false;
        }
        if (ec) {
            fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[i], ec.message().c_str());
            ok = false;
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> input;
    for (const auto& file : files) {
        if (!ReadFile(file, input)) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
            ok = false;
            continue;
        }
        // An exact copy on the heap, so that a read past the input's end is caught as it would be in the
        // fuzzer.
        std::vector<uint8_t> exact(input.begin(), input.end());
        LLVMFuzzerTestOneInput(exact.data(), exact.size());
    }
    printf("%s: %zu inputs replayed\n", argv[0], files.size());
    return ok ? 0 : 1;
}
