#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The upgrade helper: started by the client that is about to exit, it waits until the client
// has ended, puts the downloaded files of the release in the client's folder in place, all or
// none, optionally runs a downloaded setup program, and starts the client again.
//
// Command line: [--manifest=<sha256>] [--release=<version>] <client executable path>
// +<restart parameters><mode digit>, where mode "1" is external setup and anything else
// self-upgrade. The path may contain blanks and may arrive split over several arguments. The
// manifest, written by the client beside the files, names each file of the release and its
// checksum; its own checksum comes with the command. Only the files it names, each checked
// again, are installed. The client is started again with its restart parameters and one more
// argument that tells whether the release went in: "/installed=<version>" or
// "/notinstalled=<version>".
namespace talvoro {

// A downloaded file waits beside the one it replaces under this suffix, once it is complete
// and checked. While it downloads it has a name of its own (the second suffix), which the
// helper never installs.
inline constexpr const char* kTempFileSuffix = ".uTMP";
inline constexpr const char* kPartialFileSuffix = ".uPART";

// The helper as installed beside the client, and the name of its copy in the temporary folder.
inline constexpr const char* kInstalledHelperName = "talvoro-upgrader";
inline constexpr const char* kHelperCopyName = "TalvoroUpgrader";
inline constexpr const char* kManifestName = "talvoro-upgrade.uLIST";
inline constexpr std::string_view kManifestOption = "--manifest=";
inline constexpr std::string_view kReleaseOption = "--release=";
inline constexpr std::string_view kInstalledArgument = "/installed=";
inline constexpr std::string_view kNotInstalledArgument = "/notinstalled=";

// Whether a downloaded file may be written and installed under `name` in the program folder:
// not empty, "." or ".." (the folder itself), and without "/" (another folder).
bool IsInstallableFileName(const std::string& name);

// One file of a release: its name in the program folder and the SHA-256 of its content.
struct TManifestEntry {
    std::string name;
    std::string sha256;  // 64 lower-case hex digits
    bool operator==(const TManifestEntry&) const = default;
};

// The manifest's text: a line "<sha256> <name>" per file.
std::string FormatManifest(const std::vector<TManifestEntry>& entries);

// Writes the manifest of `entries` into `folder` in one step; its checksum, or nullopt when it
// could not be written.
std::optional<std::string> WriteManifest(const std::filesystem::path& folder,
                                         const std::vector<TManifestEntry>& entries);

// Deletes every "<name>.uTMP" of `folder` that is not a regular file named in `release`: a
// symbolic link itself, never what it points at. Other kinds of entries stay as they are.
void DeleteUnlistedTempFiles(const std::filesystem::path& folder,
                             const std::vector<TManifestEntry>& release);

// The entries of a manifest; nullopt when a line is not a checksum and an installable name,
// or a name comes twice.
std::optional<std::vector<TManifestEntry>> ParseManifest(std::string_view text);

struct THelperCommand {
    std::string manifestSha256;  // empty when the command names no manifest
    std::string release;         // the version being installed, as the client named it
    bool externalSetup = false;
    std::filesystem::path target;  // the client's executable
    std::string restartParams;
    std::filesystem::path folder;  // the target's folder
};

// Derives the command from the arguments after the program name; nullopt when there are
// none. The parameter argument is the first one that begins with "+".
std::optional<THelperCommand> ParseHelperCommand(std::vector<std::string> args);

// Returns once `program` no longer runs: it can be opened for writing again (a running
// executable refuses that with ETXTBSY) and, when it is this process's parent, the parent
// has gone. A missing file returns at once.
void WaitUntilProgramEnded(const std::filesystem::path& program);

// Whether `file` is a program: it starts like an ELF executable or a script ("#!").
bool IsProgramFile(const std::filesystem::path& file);

struct TInstallResult {
    bool installed = false;                      // every file of the release is in place
    std::optional<std::filesystem::path> setup;  // the setup program to run
};

// Installs the release of the command's manifest (InstallFiles): every file it names must be a
// regular "<name>.uTMP" whose checksum matches, or nothing is installed and the release's files
// are deleted. Every other "<name>.uTMP" is deleted, a symbolic link without being followed;
// no other kind of entry is touched. Installed files keep the permissions of the file they
// replace; a program is made executable. In external-setup mode, when the client's executable
// has no new version, the first placed file whose name ends in "exe" is the setup program.
TInstallResult PutFilesInPlace(const THelperCommand& command);

// Starts `program` with the blank-separated `params` and then `more` as its arguments, in a
// session of its own; the process id, or -1 when it could not be started.
int StartProgram(const std::filesystem::path& program, const std::string& params,
                 const std::vector<std::string>& more = {});

// The whole helper run; the process exit code. Without arguments, or with "--help", it says
// what it is for on standard error and ends with status 2.
int RunHelper(const std::vector<std::string>& args);

}  // namespace talvoro
