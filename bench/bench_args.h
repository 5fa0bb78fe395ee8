// bench_args.h - the strict reading of a benchmark's numeric arguments: a whole decimal number in range or
// the program ends with its usage, never a silent default.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// A usage error of program: "program: problem", its usage, then the end of the program with status 2 (never
// a run with a value it was not given).
[[noreturn]] inline void Refuse(const char* program, void (*usage)(), const std::string& problem) {
    fprintf(stderr, "%s: %s\n", program, problem.c_str());
    usage();
    exit(2);
}

// Digits enough for every count a benchmark takes, and few enough that the number fits an int.
constexpr size_t kMaxNumberDigits = 9;

// text as a whole decimal number (digits only) from low to high; otherwise usage(problem) is called, which
// must not return. what names the value in the problem ("records \"x\" is not a whole number").
template <class Usage>
int WholeNumber(const std::string& text, int low, int high, const char* what, Usage usage) {
    if (text.empty() || text.size() > kMaxNumberDigits ||
        text.find_first_not_of("0123456789") != std::string::npos)
        usage(std::string(what) + " \"" + text + "\" is not a whole number");
    const int v = std::atoi(text.c_str());
    if (v < low || v > high) usage(std::string(what) + " " + text + " is out of range");
    return v;
}

// A comma-separated list, empty items kept, so that the caller can refuse them.
inline std::vector<std::string> List(const std::string& text) {
    std::vector<std::string> items;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        items.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return items;
}

// The server programs of a --zdbsd list; an empty one calls usage(problem), which must not return.
template <class Usage> std::vector<std::string> Programs(const std::string& text, Usage usage) {
    std::vector<std::string> programs = List(text);
    for (const std::string& p : programs)
        if (p.empty()) usage("an empty server program in --zdbsd");
    return programs;
}

} // namespace bench
