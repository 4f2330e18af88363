#include "upgrade/helper/install_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "upgrade/helper/file_digest.h"
#include "upgrade/helper/upgrade_helper.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJournalHeader = "talvoro-upgrade journal 1";
constexpr std::string_view kJournalEnd = "end";

struct JournalEntry {
    std::string name;
    bool replaced = false;  // <name> existed before the install
};

// For the test that kills the helper at every step: with TALVORO_UPGRADE_KILL_AT=N in the
// environment, the N-th step of an install ends the process as a kill would.
void Step() {
    static const long killAt = [] {
        const char* value = std::getenv("TALVORO_UPGRADE_KILL_AT");
        return value ? std::strtol(value, nullptr, 10) : 0;
    }();
    static long steps = 0;
    if (killAt > 0 && ++steps == killAt) std::raise(SIGKILL);
}

bool Exists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

fs::path TempOf(const fs::path& folder, const std::string& name) {
    return folder / (name + kTempFileSuffix);
}

fs::path BackupOf(const fs::path& folder, const std::string& name) {
    return folder / (name + kBackupSuffix);
}

bool SyncFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

std::string JournalText(const std::vector<JournalEntry>& entries) {
    std::string text = std::string(kJournalHeader) + "\n";
    for (const auto& entry : entries)
        text += (entry.replaced ? "r " : "n ") + entry.name + "\n";
    return text + std::string(kJournalEnd) + "\n";
}

// The entries of a complete journal; nullopt when it is missing, cut short or malformed.
std::optional<std::vector<JournalEntry>> ReadJournal(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kJournalHeader) return std::nullopt;
    std::vector<JournalEntry> entries;
    while (std::getline(in, line)) {
        if (line == kJournalEnd) return entries;
        if (line.size() < 3 || (line[0] != 'r' && line[0] != 'n') || line[1] != ' ' ||
            !IsInstallableFileName(line.substr(2)))
            return std::nullopt;
        entries.push_back({line.substr(2), line[0] == 'r'});
    }
    return std::nullopt;
}

// The mode the file gets: that of the file it replaces, or rw-r--r--; a program is executable.
mode_t FinalMode(const fs::path& temp, const fs::path& installed) {
    struct stat old {};
    mode_t mode = ::stat(installed.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (IsProgramFile(temp)) mode |= S_IXUSR | S_IXGRP | S_IXOTH;
    return mode;
}

// Gives the checked file its final mode and its final name; never follows a symbolic link.
bool PutInPlace(const fs::path& folder, const std::string& name) {
    fs::path temp = TempOf(folder, name);
    fs::path installed = folder / name;
    FileDescriptor fd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    return fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::fchmod(fd.get(), FinalMode(temp, installed)) == 0 &&
           ::rename(temp.c_str(), installed.c_str()) == 0;
}

// Deletes the second names of the replaced files, the manifest and then the journal.
void Finish(const fs::path& folder, const std::vector<JournalEntry>& entries,
            const fs::path& journal) {
    for (const auto& entry : entries) {
        ::unlink(BackupOf(folder, entry.name).c_str());
        Step();
    }
    ::unlink((folder / kManifestName).c_str());
    ::unlink(journal.c_str());
    SyncFolder(folder);
}

// Brings back every replaced file, removes every added one and the rest of the release.
void Undo(const fs::path& folder, const std::vector<JournalEntry>& entries,
          const fs::path& journal) {
    for (const auto& entry : entries) {
        fs::path installed = folder / entry.name;
        fs::path backup = BackupOf(folder, entry.name);
        if (!entry.replaced)
            ::unlink(installed.c_str());
        else if (Exists(backup))
            ::rename(backup.c_str(), installed.c_str());
        // A rename between two names of one file changes nothing: the second name goes here.
        ::unlink(backup.c_str());
        ::unlink(TempOf(folder, entry.name).c_str());
    }
    ::unlink((folder / kManifestName).c_str());
    SyncFolder(folder);
    ::unlink(journal.c_str());
    SyncFolder(folder);
}

bool AllRenamed(const fs::path& folder, const std::vector<JournalEntry>& entries) {
    return std::none_of(entries.begin(), entries.end(), [&](const JournalEntry& entry) {
        return Exists(TempOf(folder, entry.name));
    });
}

}  // namespace

bool InstallFiles(const fs::path& folder, std::vector<std::string> names,
                  const std::string& program) {
    std::stable_partition(names.begin(), names.end(),
                          [&](const std::string& name) { return name != program; });
    std::vector<JournalEntry> entries;
    for (const auto& name : names)
        entries.push_back({name, Exists(folder / name)});
    fs::path journal = folder / kJournalName;
    if (!WriteFileDurably(journal, JournalText(entries)) || !SyncFolder(folder)) {
        ::unlink(journal.c_str());
        return false;
    }
    Step();
    for (const auto& entry : entries) {
        if (!entry.replaced) continue;
        fs::path backup = BackupOf(folder, entry.name);
        ::unlink(backup.c_str());
        if (::link((folder / entry.name).c_str(), backup.c_str()) != 0) {
            Undo(folder, entries, journal);
            return false;
        }
        Step();
    }
    SyncFolder(folder);
    Step();
    for (const auto& entry : entries) {
        if (!PutInPlace(folder, entry.name)) {
            Undo(folder, entries, journal);
            return false;
        }
        Step();
    }
    SyncFolder(folder);
    Step();
    fs::path committed = folder / kCommittedJournalName;
    if (::rename(journal.c_str(), committed.c_str()) != 0) {
        Undo(folder, entries, journal);
        return false;
    }
    SyncFolder(folder);
    Step();
    Finish(folder, entries, committed);
    return true;
}

void RecoverInterruptedInstall(const fs::path& folder) {
    fs::path committed = folder / kCommittedJournalName;
    fs::path journal = folder / kJournalName;
    if (auto entries = ReadJournal(committed)) Finish(folder, *entries, committed);
    ::unlink(committed.c_str());
    if (!Exists(journal)) return;
    auto entries = ReadJournal(journal);
    // A journal cut short was being written before anything else changed.
    if (!entries) {
        ::unlink(journal.c_str());
        return;
    }
    if (!AllRenamed(folder, *entries)) return Undo(folder, *entries, journal);
    ::rename(journal.c_str(), committed.c_str());
    SyncFolder(folder);
    Finish(folder, *entries, committed);
}

}  // namespace talvoro
