#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Putting a release in place all or nothing, even when the helper is killed or the power fails
// half-way. Before anything changes, a journal in the program folder lists the files; each
// file being replaced keeps a second name (a hard link, "<name>.uOLD"); then every checked
// "<name>.uTMP" gets its final mode and is renamed over <name>, the program last, and the
// folder is flushed. Renaming the journal to its committed name is the moment the new release
// is whole; the second names go after it.
//
// An install that was cut short is finished when all its files had been renamed (the program
// is then the new one) and undone otherwise (the program is still the old one), so the
// program always starts as one whole version.
namespace talvoro {

inline constexpr const char* kJournalName = "talvoro-upgrade.uJOURNAL";
inline constexpr const char* kCommittedJournalName = "talvoro-upgrade.uDONE";
inline constexpr const char* kBackupSuffix = ".uOLD";

// Replaces each <name> of `names` in `folder` with its "<name>.uTMP" (regular files the caller
// has checked), `program` last when it is one of them. False, with the folder as it was, when
// a step fails.
bool InstallFiles(const std::filesystem::path& folder, std::vector<std::string> names,
                  const std::string& program);

// Finishes or undoes an install of `folder` that was cut short; does nothing when none was.
void RecoverInterruptedInstall(const std::filesystem::path& folder);

}  // namespace talvoro
