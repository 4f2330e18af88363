/*
 * Writes or removes the XDG autostart desktop entry that starts the program with the desktop.
 * Filesystem failures are absorbed through error codes or an unchecked stream, so every call
 * returns normally.
 */
#include "platform/autostart.h"

#include "platform/folders.h"

#include <fstream>

namespace talvoro {
namespace {

// Desktop-entry Exec values quote arguments with blanks; inside quotes the characters
// `"`, "`", "$" and "\" are escaped with a backslash.
std::string QuoteExec(const std::string& path) {
    // Example: /opt/a$b becomes "/opt/a\$b", and the outer quotes keep a path with blanks as one
    // argument.
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::filesystem::path AutostartFile() {
    return UserConfigFolder() / "autostart" / "zurudiz.desktop";
}

bool AutostartEnabled() {
    std::error_code ec;
    return std::filesystem::exists(AutostartFile(), ec);
}

void SetAutostart(bool enabled, const std::filesystem::path& program) {
    auto file = AutostartFile();
    std::error_code ec;
    if (!enabled) {
        // Disabling just deletes the file; a file that is already gone only sets ec.
        std::filesystem::remove(file, ec);
        return;
    }
    std::filesystem::create_directories(file.parent_path(), ec);
    // trunc replaces any earlier entry, so a new program path overwrites the old Exec line.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Talvoro\n"
           "Exec="
        << QuoteExec(program.string())
        << "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace talvoro
