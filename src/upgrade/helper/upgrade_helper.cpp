/*
 * Runs the upgrade helper: it parses the command line, waits for the client to end, then, while
 * holding the client's instance lock, settles any interrupted install and installs the files
 * listed in a manifest whose SHA-256 matches the one given on the command line. Every listed temp
 * file must hash to its manifest entry before InstallFiles touches anything; otherwise all of them
 * are deleted. Afterwards it may run a setup program and wait for it, then restarts the client
 * with its restart parameters plus a verdict argument.
 */
#include "upgrade/helper/upgrade_helper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

#include "platform/instance_lock.h"
#include "upgrade/helper/file_digest.h"
#include "upgrade/helper/install_journal.h"

// Passed to posix_spawn so started programs inherit the helper's environment.
extern char** environ;

namespace talvoro {
namespace {

namespace fs = std::filesystem;

constexpr auto kPollInterval = std::chrono::milliseconds(50);

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Words [from, to) joined by single spaces; from == to gives "".
std::string Join(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
        if (i > from) text += ' ';
        text += words[i];
    }
    return text;
}

// Runs of blanks separate words and leading or trailing blanks give none: "a  b " becomes {"a",
// "b"}, and blank text gives an empty list.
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
    // Opening for writing fails with ETXTBSY while the file is being executed.
    int fd = ::open(program.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ETXTBSY;
}

bool ProcessRuns(pid_t pid, const fs::path& program) {
    std::error_code ec;
    // False when the process is gone or its /proc entry cannot be read.
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return !ec && fs::equivalent(exe, program, ec);
}

bool IsSha256(std::string_view text) {
    // Only lower-case digits pass, matching what HexOf produces.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The manifest's entries when its checksum is the command's; nullopt otherwise. The bytes
// parsed are the bytes checked: the file is read once.
std::optional<std::vector<TManifestEntry>> ReadManifest(const THelperCommand& command) {
    auto text = ReadRegularFile(command.folder / kManifestName);
    // An empty expected checksum or an unreadable manifest also gives nullopt, which the caller
    // treats as an empty release.
    if (command.manifestSha256.empty() || !text || Sha256Hex(*text) != command.manifestSha256)
        return std::nullopt;
    return ParseManifest(*text);
}

// Takes the leading "--<option>=<value>" arguments of the command.
void TakeOptions(std::vector<std::string>& args, THelperCommand& command) {
    while (!args.empty()) {
        // Options count only at the front; the first other argument stops the scan and stays for
        // the target.
        if (args[0].starts_with(kManifestOption))
            command.manifestSha256 = args[0].substr(kManifestOption.size());
        else if (args[0].starts_with(kReleaseOption))
            command.release = args[0].substr(kReleaseOption.size());
        else
            return;
        args.erase(args.begin());
    }
}

}  // namespace

// Deletes every temp-suffixed entry that is a symbolic link, or a regular file whose name is not
// in the release; listed regular files and other kinds stay. Paths are gathered first and unlinked
// afterwards, so the folder is not changed while it is being iterated.
void DeleteUnlistedTempFiles(const fs::path& folder, const std::vector<TManifestEntry>& release) {
    std::error_code ec;
    std::vector<fs::path> strays;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string file = entry.path().filename().string();
        if (!EndsWith(file, kTempFileSuffix)) continue;
        // symlink_status judges a link itself, not its target.
        fs::file_status status = entry.symlink_status(ec);
        std::string name = file.substr(0, file.size() - std::string_view(kTempFileSuffix).size());
        bool listed = std::any_of(release.begin(), release.end(),
                                  [&](const TManifestEntry& e) { return e.name == name; });
        if (fs::is_symlink(status) || (fs::is_regular_file(status) && !listed))
            strays.push_back(entry.path());
    }
    for (const auto& stray : strays)
        ::unlink(stray.c_str());
}

namespace {

bool IsIntact(const fs::path& folder, const TManifestEntry& entry) {
    // An unreadable file yields nullopt, which never equals a hash, so it counts as damaged.
    return Sha256OfFile(folder / (entry.name + kTempFileSuffix)) == entry.sha256;
}

constexpr const char* kUsage =
    "Talvoro Upgrader\n\n"
    "This program is the self-upgrading part of the Talvoro upgrade component. The client "
    "starts it\nwhen an upgrade has been downloaded; it waits until the client has ended, puts "
    "the downloaded\nfiles in place and starts the client again.\n\n"
    "Usage: TalvoroUpgrader [--manifest=SHA256] [--release=VERSION] CLIENT-PATH "
    "+RESTART-PARAMETERS{0|1}\n";

}  // namespace

bool IsProgramFile(const fs::path& file) {
    char head[4] = {};
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // Executable when the file starts with "#!" or with the four-byte ELF header.
    return (n >= 2 && head[0] == '#' && head[1] == '!') || (n == 4 && std::string_view(head, 4) ==
                                                                          "\x7f"
                                                                          "ELF");
}

bool IsInstallableFileName(const std::string& name) {
    // Rejects names that could point outside the folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::optional<THelperCommand> ParseHelperCommand(std::vector<std::string> args) {
    THelperCommand command;
    TakeOptions(args, command);
    if (args.empty()) return std::nullopt;
    std::string text = Join(args, 0, args.size());
    // Judged on the last character of all the words, even when no "+" argument is given.
    command.externalSetup = !text.empty() && text.back() == '1';
    // Example: after options, {"/opt/t/client", "+-a", "b1"} gives target "/opt/t/client",
    // externalSetup true, restartParams "-a b" and folder "/opt/t".
    size_t plus = args.size();
    for (size_t i = 0; i < args.size(); ++i)
        if (!args[i].empty() && args[i][0] == '+') {
            plus = i;
            break;
        }
    command.target = Join(args, 0, plus);
    if (plus < args.size()) {
        // substr(1) drops the leading "+".
        std::string params = Join(args, plus, args.size()).substr(1);
        if (!params.empty()) params.pop_back();  // the mode digit
        command.restartParams = params;
    }
    command.folder = command.target.parent_path();
    // A bare program name means the current folder.
    if (command.folder.empty()) command.folder = ".";
    return command;
}

void WaitUntilProgramEnded(const fs::path& program) {
    std::error_code ec;
    // A missing program has nothing to wait for.
    if (!fs::exists(program, ec)) return;
    pid_t parent = ::getppid();
    bool parentIsProgram = ProcessRuns(parent, program);
    // Waits until the file is no longer busy and, when the client started the helper, until
    // getppid changes because that parent has exited.
    while (ExecutableInUse(program) || (parentIsProgram && ::getppid() == parent))
        std::this_thread::sleep_for(kPollInterval);
}

std::string FormatManifest(const std::vector<TManifestEntry>& entries) {
    std::string text;
    for (const auto& entry : entries)
        text += entry.sha256 + " " + entry.name + "\n";
    return text;
}

std::optional<std::string> WriteManifest(const fs::path& folder,
                                         const std::vector<TManifestEntry>& entries) {
    fs::path manifest = folder / kManifestName;
    // Written under a partial name and renamed over, so the manifest name only ever holds a
    // complete file.
    fs::path written = folder / (std::string(kManifestName) + kPartialFileSuffix);
    if (!WriteFileDurably(written, FormatManifest(entries)) ||
        ::rename(written.c_str(), manifest.c_str()) != 0) {
        ::unlink(written.c_str());
        return std::nullopt;
    }
    return Sha256OfFile(manifest);
}

std::optional<std::vector<TManifestEntry>> ParseManifest(std::string_view text) {
    std::vector<TManifestEntry> entries;
    while (!text.empty()) {
        size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // At least 66 characters leaves room for a name of one character or more after the hash
        // and its space.
        if (line.size() < 66 || line[64] != ' ' || !IsSha256(line.substr(0, 64)))
            return std::nullopt;
        TManifestEntry entry{std::string(line.substr(65)), std::string(line.substr(0, 64))};
        if (!IsInstallableFileName(entry.name)) return std::nullopt;
        // A duplicate name rejects the whole manifest; empty text gives an empty list.
        for (const auto& other : entries)
            if (other.name == entry.name) return std::nullopt;
        entries.push_back(std::move(entry));
    }
    return entries;
}

TInstallResult PutFilesInPlace(const THelperCommand& command) {
    // A missing or mismatched manifest gives an empty release, so every temp file is deleted and
    // nothing is installed.
    auto release = ReadManifest(command).value_or(std::vector<TManifestEntry>{});
    DeleteUnlistedTempFiles(command.folder, release);
    bool intact = std::all_of(release.begin(), release.end(),
                              [&](const TManifestEntry& e) { return IsIntact(command.folder, e); });
    std::vector<std::string> names;
    for (const auto& entry : release)
        names.push_back(entry.name);
    std::string program = command.target.filename().string();
    TInstallResult result;
    // InstallFiles runs only for a non-empty release whose files all verified.
    result.installed = intact && !names.empty() && InstallFiles(command.folder, names, program);
    // After a failed or skipped install no temp file stays; the manifest is removed in every case.
    if (!result.installed)
        for (const auto& name : names)
            ::unlink((command.folder / (name + kTempFileSuffix)).c_str());
    ::unlink((command.folder / kManifestName).c_str());
    if (!result.installed || !command.externalSetup) return result;
    // A setup is picked only after a successful install with externalSetup set and without a new
    // client program: the first listed name ending in "exe".
    bool clientHasNewVersion = std::find(names.begin(), names.end(), program) != names.end();
    for (const auto& name : names)
        if (!clientHasNewVersion && EndsWith(name, "exe")) {
            result.setup = command.folder / name;
            break;
        }
    return result;
}

int StartProgram(const fs::path& program, const std::string& params,
                 const std::vector<std::string>& more) {
    std::vector<std::string> words = SplitBlanks(params);
    words.insert(words.end(), more.begin(), more.end());
    std::string path = program.string();
    // argv[0] is the program path, followed by the split params and then `more`.
    std::vector<char*> argv{path.data()};
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // POSIX_SPAWN_SETSID starts the program in a session of its own.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

int RunHelper(const std::vector<std::string>& args) {
    auto command = ParseHelperCommand(args);
    // A lone "--help" parses as a target, so it is caught here; usage exits with 2.
    if (!command || (args.size() == 1 && args[0] == "--help")) {
        std::cerr << kUsage;
        return 2;
    }
    WaitUntilProgramEnded(command->target);
    TInstallResult result;
    {
        // A client started now would read files half replaced, or undo the install
        // under the helper's hands: it finds the lock held and hands over instead.
        InstanceLockHold lock(kClientInstanceName);
        // An install left half done is settled before the new one starts.
        RecoverInterruptedInstall(command->folder);
        result = PutFilesInPlace(*command);
    }
    if (const auto& setup = result.setup) {
        int pid = StartProgram(*setup, command->restartParams);
        if (pid > 0) {
            int status = 0;
            // Waits for the setup program, retrying when a signal interrupts the wait.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        std::error_code ec;
        // The setup file is removed even when it could not be started.
        fs::remove(*setup, ec);
    }
    std::string verdict(result.installed ? kInstalledArgument : kNotInstalledArgument);
    // The client gets one more argument, the verdict directly followed by the release; the exit
    // code is 0 when the client started.
    return StartProgram(command->target, command->restartParams, {verdict + command->release}) > 0
               ? 0
               : 1;
}

}  // namespace talvoro
