/*
 * Works out where the program reads and writes from where its executable sits. LayoutOf classifies
 * the install, CurrentLayout caches that answer, and ResourceFolder, WritableFolder and
 * LibraryFolder branch on it. User folders follow the XDG variables, then $HOME, then a per-uid
 * temporary folder.
 */
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace talvoro {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPackageName = "talvoro";

// The prefix is the parent of the executable's folder, e.g. /usr/bin gives /usr.
fs::path PackagePrefix(const fs::path& programFolder) {
    return programFolder.parent_path();
}

fs::path UserDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share";
    // Without XDG_DATA_HOME or HOME, data goes to the per-user temporary folder, which this call
    // also creates.
    return PrivateTempFolder();
}

fs::path PrivateTempFolderPath() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    // The uid in the name keeps users apart, e.g. uid 1000 gives /tmp/talvoro-1000.
    return temp / ("talvoro-" + std::to_string(::getuid()));
}

bool OwnedByAnotherUser(const fs::path& folder) {
    struct stat st {};
    // lstat inspects a link itself, and a path that does not exist yet counts as not owned by
    // another user.
    return ::lstat(folder.c_str(), &st) == 0 && st.st_uid != ::getuid();
}

bool IsBelow(const fs::path& path, const fs::path& folder) {
    // Compares whole path elements, so /tmp/talvoro-1000/x is below /tmp/talvoro-1000 but
    // /tmp/talvoro-10000 is not.
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
           folder.end();
}

}  // namespace

fs::path ProgramFile() {
    std::error_code ec;
    // Reads the kernel's link to the running executable, and gives an empty path when that read
    // fails.
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

fs::path ProgramFolder() {
    return ProgramFile().parent_path();
}

fs::path UserConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
    return PrivateTempFolder();
}

fs::path PrivateTempFolder() {
    const fs::path folder = PrivateTempFolderPath();
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

bool IsPrivateFolder(const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

std::string FolderProblem() {
    const fs::path fallback = PrivateTempFolderPath();
    // A portable folder is the installer's own; the data folder inside it is the user's.
    std::vector<fs::path> folders{UserConfigFolder() / "Talvoro", WritableFolder() / "data"};
    if (CurrentLayout() == InstallLayout::Package) folders.push_back(WritableFolder());
    for (const fs::path& folder : folders) {
        // Only a folder that lands inside the temporary fallback requires that fallback to be
        // private.
        if (IsBelow(folder, fallback) && !IsPrivateFolder(fallback))
            return fallback.string() + " is not a folder of this user's alone";
        if (OwnedByAnotherUser(folder)) return folder.string() + " belongs to another user";
    }
    return {};
}

InstallLayout LayoutOf(const fs::path& programFolder) {
    std::error_code ec;
    // lang/ beside the executable means portable, even when the executable sits in a bin folder.
    if (fs::is_directory(programFolder / "lang", ec)) return InstallLayout::Portable;
    if (programFolder.filename() == "bin" &&
        fs::is_directory(PackagePrefix(programFolder) / "share" / kPackageName, ec))
        return InstallLayout::Package;
    return InstallLayout::Portable;
}

InstallLayout CurrentLayout() {
    // Computed on the first call; later calls return the same value.
    static const InstallLayout layout = LayoutOf(ProgramFolder());
    return layout;
}

fs::path ResourceFolder() {
    if (CurrentLayout() == InstallLayout::Portable) return ProgramFolder();
    return PackagePrefix(ProgramFolder()) / "share" / kPackageName;
}

fs::path WritableFolder() {
    if (CurrentLayout() == InstallLayout::Portable) return ProgramFolder();
    return UserDataFolder() / "Talvoro";
}

fs::path SipKeyFolder() {
    return WritableFolder() / "keys";
}

fs::path LibraryFolder() {
    if (CurrentLayout() == InstallLayout::Portable) return ProgramFolder();
    return PackagePrefix(ProgramFolder()) / "lib" / kPackageName;
}

}  // namespace talvoro
