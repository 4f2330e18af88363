#include "platform/folders.h"

#include <cstdlib>

namespace talvoro {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPackageName = "talvoro";

fs::path PackagePrefix(const fs::path& programFolder) {
    return programFolder.parent_path();
}

fs::path UserDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share";
    return fs::temp_directory_path();
}

}  // namespace

fs::path ProgramFile() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

fs::path ProgramFolder() {
    return ProgramFile().parent_path();
}

fs::path UserConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
    return fs::temp_directory_path();
}

InstallLayout LayoutOf(const fs::path& programFolder) {
    std::error_code ec;
    if (fs::is_directory(programFolder / "lang", ec)) return InstallLayout::Portable;
    if (programFolder.filename() == "bin" &&
        fs::is_directory(PackagePrefix(programFolder) / "share" / kPackageName, ec))
        return InstallLayout::Package;
    return InstallLayout::Portable;
}

InstallLayout CurrentLayout() {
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
