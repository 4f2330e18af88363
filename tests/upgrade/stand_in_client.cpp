// Stands in for the client in upgrade tests: notes every start and end in "runs.log" beside
// its executable ("old" and its arguments, then "ended"). Started without arguments it runs
// until a file "quit" appears beside it, as a client waits for its user.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    std::string line = "old";
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    std::ofstream(folder / "runs.log", std::ios::app) << line << "\n";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (argc == 1 && !fs::exists(folder / "quit") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ofstream(folder / "runs.log", std::ios::app) << "ended\n";
    return 0;
}
