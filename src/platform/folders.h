#pragma once

#include <filesystem>

namespace talvoro {

// The full path of the running executable.
std::filesystem::path ProgramFile();

// The folder of the running executable.
std::filesystem::path ProgramFolder();

// ${XDG_CONFIG_HOME:-$HOME/.config}; the temporary folder when neither is set.
std::filesystem::path UserConfigFolder();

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
