#pragma once

#include <unistd.h>

#include <string>

// The test far ends take their commands a line at a time on standard input.
namespace talvoro::test {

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
