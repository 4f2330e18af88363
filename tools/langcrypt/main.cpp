// Scrambles a plain text file into the form the client's information pages read, or back.
//   talvoro-langcrypt scramble PLAIN SCRAMBLED
//   talvoro-langcrypt unscramble SCRAMBLED PLAIN
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "shell/language.h"

namespace {

// Reads the whole file in binary mode, so bytes pass through unchanged; returns false only when
// the file cannot be opened, leaving content untouched.
bool ReadFile(const char* path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream raw;
    raw << in.rdbuf();
    content = raw.str();
    return true;
}

// Truncates any existing output; success is judged from the stream state after the final flush, so
// a failed open or write both return false.
bool WriteFile(const char* path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out.flush());
}

constexpr const char* kUsage = "usage: talvoro-langcrypt scramble|unscramble INPUT OUTPUT\n";

int Usage() {
    std::cerr << kUsage;
    return 2;
}

}  // namespace

// Exit codes are 0 on success or help, 2 for a wrong command line and 1 for read, decode or write
// failures.
int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc != 4) return Usage();
    std::string mode = argv[1];
    if (mode != "scramble" && mode != "unscramble") return Usage();
    std::string input;
    if (!ReadFile(argv[2], input)) {
        std::cerr << "talvoro-langcrypt: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::string output;
    // Only std::invalid_argument from the encoder or decoder becomes an error message naming the
    // input file; no output file is written in that case.
    try {
        output =
            mode == "scramble" ? talvoro::EncodeLangText(input) : talvoro::DecodeLangText(input);
    } catch (const std::invalid_argument& e) {
        std::cerr << "talvoro-langcrypt: " << argv[2] << ": " << e.what() << "\n";
        return 1;
    }
    if (!WriteFile(argv[3], output)) {
        std::cerr << "talvoro-langcrypt: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
