#pragma once

#include <filesystem>
#include <string>

namespace talvoro {

// The full path of the running executable.
std::filesystem::path ProgramFile();

// The folder of the running executable.
std::filesystem::path ProgramFolder();

// ${XDG_CONFIG_HOME:-$HOME/.config}; PrivateTempFolder() when neither is set.
std::filesystem::path UserConfigFolder();

// "talvoro-<uid>" in the temporary folder: where this user's files go when the session names
// no runtime folder or home. Made owner-only when missing; whoever uses an existing one
// checks it with IsPrivateFolder, as another user may have made it first.
std::filesystem::path PrivateTempFolder();

// A real folder (not a link to one) of this user's that no one else may enter.
bool IsPrivateFolder(const std::filesystem::path& folder);

// Why the program must not start on the folders it keeps settings and data in: one that
// another user owns, or a private temporary folder that is not private. Empty when they
// are sound or not made yet.
std::string FolderProblem();

// How the program is installed, which decides where it reads and where it writes.
enum class InstallLayout {
    // The build tree or an unpacked portable folder: lang/, data/, the sounds and the engine
    // library sit beside the executable, the program writes there and upgrades itself.
    Portable,
    // A system package under a prefix such as /usr: read-only resources in
    // <prefix>/share/talvoro, the engine library in <prefix>/lib/talvoro, and what the
    // program writes under ${XDG_DATA_HOME:-~/.local/share}/Talvoro.
    Package,
};

// The layout of the running program: Portable when lang/ sits beside the executable,
// Package when the executable is in <prefix>/bin and <prefix>/share/talvoro exists.
InstallLayout CurrentLayout();

// The layout of a program whose executable is in `programFolder`.
InstallLayout LayoutOf(const std::filesystem::path& programFolder);

// Where the program reads lang/, data/sys.mdb and the key sounds.
std::filesystem::path ResourceFolder();

// Where the program writes data/<account>.mdb, the day log and updated language files.
std::filesystem::path WritableFolder();

// Where the SIP engine keeps its own certificate and key: keys/ in the writable folder.
std::filesystem::path SipKeyFolder();

// Where the program's own shared libraries (the SIP engine) are.
std::filesystem::path LibraryFolder();

}  // namespace talvoro
