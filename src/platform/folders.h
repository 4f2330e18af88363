#pragma once

#include <filesystem>

namespace talvoro {

// The full path of the running executable.
std::filesystem::path ProgramFile();

// The folder of the running executable; lang/ and data/ sit beside it.
std::filesystem::path ProgramFolder();

// ${XDG_CONFIG_HOME:-$HOME/.config}; the temporary folder when neither is set.
std::filesystem::path UserConfigFolder();


}  // namespace talvoro
