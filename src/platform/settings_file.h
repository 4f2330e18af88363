#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvoro {

// The medium of the settings store: a UTF-8 file of lines "Name=Value".
//
// Values are escaped (backslash, line feed and carriage return as "\\", "\n", "\r"), so
// every value fits one line and round-trips exactly. Names match without regard to ASCII
// case and a name keeps the spelling it was first written with. Nothing is cached: every
// read opens the file, every write replaces it atomically (temporary file, fsync, rename),
// so a writer killed at any moment leaves the old or the new content. A missing or
// unreadable file reads as empty, but only a missing one starts afresh: a write to a file
// that is there and cannot be read is refused and the file kept. A damaged line (no "=",
// an unknown escape, bytes that are not UTF-8, a NUL) is skipped and the next write drops
// it, keeping every good line.
class SettingsFile {
  public:
    explicit SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

    // ${XDG_CONFIG_HOME:-$HOME/.config}/Talvoro/settings.conf
    static std::filesystem::path DefaultPath();

    const std::filesystem::path& path() const { return path_; }

    // The value of `name`, or the empty text when it is absent or the file cannot be read.
    std::string Read(std::string_view name) const;

    // The values of `names` in their order, from one reading of the file.
    std::vector<std::string> Read(std::span<const std::string> names) const;

    // Creates or replaces `name`. Returns false when nothing could be written (the file
    // cannot be read, the folder or file is not writable, the disk is full, or the name is
    // empty or holds "=" or a line break), and then sets `failure`, when given, to the
    // reason; the file stays as it was.
    bool Write(std::string_view name, std::string_view value,
               std::error_code* failure = nullptr) const;

  private:
    std::filesystem::path path_;
};

}  // namespace talvoro
