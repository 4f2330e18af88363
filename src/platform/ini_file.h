#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro {

// A read-only ini file with the behaviour of the Windows private-profile routines:
// "[section]" headers, "key=value" lines, section and key names matched without regard to
// ASCII case, the first matching section and key win, blanks around names and values are
// dropped and one pair of enclosing quotes is removed from a value. The file is read once
// when opened; it may be UTF-8 (with or without a byte-order mark) or code page 936.
class IniFile {
  public:
    IniFile() = default;
    explicit IniFile(const std::filesystem::path& path);

    // The value, or `fallback` when the file, the section or the key is missing.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback = {}) const;

    bool HasKey(std::string_view section, std::string_view key) const;
    bool IsOpen() const { return open_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const std::string* Find(std::string_view section, std::string_view key) const;

    std::filesystem::path path_;
    std::vector<Section> sections_;
    bool open_ = false;
};

}  // namespace talvoro
