#pragma once

#include <filesystem>
#include <string_view>

namespace talvoro {

// The full path of the running executable.
std::filesystem::path ProgramFile();

// The folder of the running executable; lang/ and data/ sit beside it.
std::filesystem::path ProgramFolder();

// ${XDG_CONFIG_HOME:-$HOME/.config}; the temporary folder when neither is set.
std::filesystem::path UserConfigFolder();

// True when `name` can be used as one file name in a folder: not empty, not "." or "..",
// and free of path separators and NUL.
bool IsPlainFileName(std::string_view name);

}  // namespace talvoro
