#pragma once

#include <filesystem>

namespace talvoro {

// The start-with-the-desktop entry "zurudiz": an XDG autostart file
// ${XDG_CONFIG_HOME:-$HOME/.config}/autostart/zurudiz.desktop whose Exec line starts
// `program`. Failures are ignored, as the option's users expect nothing else.
void SetAutostart(bool enabled, const std::filesystem::path& program);
bool AutostartEnabled();
std::filesystem::path AutostartFile();

}  // namespace talvoro
