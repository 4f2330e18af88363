#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The upgrade helper: started by the client that is about to exit, it waits until the client
// has ended, puts every downloaded "<name>.uTMP" in the client's folder in place of <name>,
// optionally runs a downloaded setup program, and starts the client again.
//
// Command line: <client executable path> +<restart parameters><mode digit>, where mode "1"
// is external setup and anything else self-upgrade. The path may contain blanks and may
// arrive split over several arguments.
namespace talvoro {

// A downloaded file waits beside the one it replaces under this suffix, once it is complete
// and checked. While it downloads it has a name of its own (the second suffix), which the
// helper never installs.
inline constexpr const char* kTempFileSuffix = ".uTMP";
inline constexpr const char* kPartialFileSuffix = ".uPART";

// The helper as installed beside the client, and the name of its copy in the temporary folder.
inline constexpr const char* kInstalledHelperName = "talvoro-upgrader";
inline constexpr const char* kHelperCopyName = "TalvoroUpgrader";

// Whether a downloaded file may be written and installed under `name`: not empty, "." or
// "..", which would name the folder itself.
bool IsInstallableFileName(const std::string& name);

struct THelperCommand {
    bool externalSetup = false;
    std::filesystem::path target;  // the client's executable
    std::string restartParams;
    std::filesystem::path folder;  // the target's folder
};

// Derives the command from the arguments after the program name; nullopt when there are
// none. The parameter argument is the first one that begins with "+".
std::optional<THelperCommand> ParseHelperCommand(const std::vector<std::string>& args);

// Returns once `program` no longer runs: it can be opened for writing again (a running
// executable refuses that with ETXTBSY) and, when it is this process's parent, the parent
// has gone. A missing file returns at once.
void WaitUntilProgramEnded(const std::filesystem::path& program);

// Whether `file` is a program: it starts like an ELF executable or a script ("#!").
bool IsProgramFile(const std::filesystem::path& file);

// Renames every "<name>.uTMP" of `command.folder` over <name>, keeping the permissions of the
// file it replaces; a program is made executable. In external-setup mode, when the client's
// executable has no new version, returns the first placed file whose name ends in "exe" as the
// setup program (made executable).
std::optional<std::filesystem::path> PutFilesInPlace(const THelperCommand& command);

// Starts `program` with the blank-separated `params` as its arguments, in a session of its
// own; the process id, or -1 when it could not be started.
int StartProgram(const std::filesystem::path& program, const std::string& params);

// The whole helper run; the process exit code. Without arguments, or with "--help", it says
// what it is for on standard error and ends with status 2.
int RunHelper(const std::vector<std::string>& args);

}  // namespace talvoro
