#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The whole-number arguments of a benchmark. "--help" prints `usage` and ends the program
// with status 0; more than `most` arguments, or one that is not a positive whole number,
// print it on standard error and end the program with status 2.
inline std::vector<int> PositiveArguments(int argc, char** argv, int most, const char* usage) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s\n", usage);
        std::exit(0);
    }
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const long value = std::strtol(argv[i], &end, 10);
        if (i > most || end == argv[i] || *end != '\0' || value <= 0 || value > 100000000) {
            std::fprintf(stderr, "%s\n", usage);
            std::exit(2);
        }
        numbers.push_back(static_cast<int>(value));
    }
    return numbers;
}
