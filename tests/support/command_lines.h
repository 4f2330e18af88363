#pragma once

#include <unistd.h>

#include <iostream>
#include <string>

// The test far ends take their commands a line at a time on standard input.
namespace talvoro::test {

// A far end's answer to "--help" or to arguments that do not fit: the exit status to return,
// or -1 when the far end should run.
inline int UsageExitStatus(int argc, char** argv, bool argumentsFit, const char* usage) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << usage;
        return 0;
    }
    if (!argumentsFit) {
        std::cerr << usage;
        return 2;
    }
    return -1;
}

// Reads what has arrived on standard input and hands each whole line to run, in order; false
// at the end of input or once run returns false. pending keeps a line's unfinished part.
template <typename Run>
bool ReadCommandLines(std::string& pending, Run run) {
    char buffer[256];
    const ssize_t size = read(STDIN_FILENO, buffer, sizeof(buffer));
    if (size <= 0) return false;
    pending.append(buffer, static_cast<size_t>(size));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!run(line)) return false;
    }
    return true;
}

}  // namespace talvoro::test
