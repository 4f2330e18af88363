#include "upgrade/helper/upgrade_helper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

extern char** environ;

namespace talvoro {
namespace {

namespace fs = std::filesystem;

constexpr auto kPollInterval = std::chrono::milliseconds(50);

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Join(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
        if (i > from) text += ' ';
        text += words[i];
    }
    return text;
}

std::vector<std::string> SplitBlanks(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
        size_t end = text.find(' ', start);
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

// A running executable cannot be opened for writing; anything but ETXTBSY means it is free
// (or will never be, and waiting would not help).
bool ExecutableInUse(const fs::path& program) {
    int fd = ::open(program.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ETXTBSY;
}

bool ProcessRuns(pid_t pid, const fs::path& program) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return !ec && fs::equivalent(exe, program, ec);
}

void PutFileInPlace(const fs::path& temp, const fs::path& name) {
    struct stat old {};
    bool replaced = ::stat(name.c_str(), &old) == 0;
    bool program = IsProgramFile(temp);
    if (::rename(temp.c_str(), name.c_str()) != 0) return;
    mode_t mode = replaced ? (old.st_mode & 07777) : 0644;
    if (program) mode |= S_IXUSR | S_IXGRP | S_IXOTH;
    ::chmod(name.c_str(), mode);
}

constexpr const char* kUsage =
    "Talvoro Upgrader\n\n"
    "This program is the self-upgrading part of the Talvoro upgrade component. The client "
    "starts it\nwhen an upgrade has been downloaded; it waits until the client has ended, puts "
    "the downloaded\nfiles in place and starts the client again.\n\n"
    "Usage: TalvoroUpgrader CLIENT-PATH +RESTART-PARAMETERS{0|1}\n";

}  // namespace

bool IsProgramFile(const fs::path& file) {
    char head[4] = {};
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return (n >= 2 && head[0] == '#' && head[1] == '!') || (n == 4 && std::string_view(head, 4) ==
                                                                          "\x7f"
                                                                          "ELF");
}

bool IsInstallableFileName(const std::string& name) {
    return !name.empty() && name != "." && name != "..";
}

std::optional<THelperCommand> ParseHelperCommand(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    THelperCommand command;
    std::string text = Join(args, 0, args.size());
    command.externalSetup = !text.empty() && text.back() == '1';
    size_t plus = args.size();
    for (size_t i = 0; i < args.size(); ++i)
        if (!args[i].empty() && args[i][0] == '+') {
            plus = i;
            break;
        }
    command.target = Join(args, 0, plus);
    if (plus < args.size()) {
        std::string params = Join(args, plus, args.size()).substr(1);
        if (!params.empty()) params.pop_back();  // the mode digit
        command.restartParams = params;
    }
    command.folder = command.target.parent_path();
    if (command.folder.empty()) command.folder = ".";
    return command;
}

void WaitUntilProgramEnded(const fs::path& program) {
    std::error_code ec;
    if (!fs::exists(program, ec)) return;
    pid_t parent = ::getppid();
    bool parentIsProgram = ProcessRuns(parent, program);
    while (ExecutableInUse(program) || (parentIsProgram && ::getppid() == parent))
        std::this_thread::sleep_for(kPollInterval);
}

std::optional<fs::path> PutFilesInPlace(const THelperCommand& command) {
    std::error_code ec;
    bool clientHasNewVersion = fs::exists(command.target.string() + kTempFileSuffix, ec);
    std::vector<fs::path> temps;
    for (const auto& entry : fs::directory_iterator(command.folder, ec)) {
        std::string file = entry.path().filename().string();
        if (entry.is_regular_file(ec) && EndsWith(file, kTempFileSuffix))
            temps.push_back(entry.path());
    }
    std::optional<fs::path> setup;
    for (const auto& temp : temps) {
        std::string file = temp.filename().string();
        std::string name = file.substr(0, file.size() - 5);
        if (!IsInstallableFileName(name)) continue;
        bool isSetup =
            command.externalSetup && !clientHasNewVersion && !setup && EndsWith(name, "exe");
        if (isSetup) setup = command.folder / name;
        PutFileInPlace(temp, command.folder / name);
    }
    return setup;
}

int StartProgram(const fs::path& program, const std::string& params) {
    std::vector<std::string> words = SplitBlanks(params);
    std::string path = program.string();
    std::vector<char*> argv{path.data()};
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

int RunHelper(const std::vector<std::string>& args) {
    auto command = ParseHelperCommand(args);
    if (!command || (args.size() == 1 && args[0] == "--help")) {
        std::cerr << kUsage;
        return 2;
    }
    WaitUntilProgramEnded(command->target);
    auto setup = PutFilesInPlace(*command);
    if (setup) {
        int pid = StartProgram(*setup, command->restartParams);
        if (pid > 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        std::error_code ec;
        fs::remove(*setup, ec);
    }
    return StartProgram(command->target, command->restartParams) > 0 ? 0 : 1;
}

}  // namespace talvoro
