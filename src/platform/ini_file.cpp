/*
 * Reads an INI file once into an ordered list of sections and key-value pairs, then answers
 * lookups from memory with ASCII case-insensitive names. The text is stripped of a UTF-8
 * byte-order mark and read as GBK when it is not valid UTF-8.
 */
#include "platform/ini_file.h"

#include <fstream>
#include <sstream>

#include "platform/ascii.h"
#include "platform/codepage.h"

namespace talvoro {
namespace {

// Spaces, tabs and carriage returns are trimmed, so Windows line ends vanish, and an all-blank
// string gives an empty view.
std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// Strips one pair of matching quotes: "a b" gives a b, while a value opened with " and closed with
// ' stays as it is.
std::string_view Unquote(std::string_view s) {
    if (s.size() >= 2 &&
        ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\'')))
        return s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

IniFile::IniFile(const std::filesystem::path& path) : path_(path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file leaves open_ false and the file with no sections.
    if (!in) return;
    std::ostringstream raw;
    raw << in.rdbuf();
    std::string text = raw.str();
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    text = Utf8OrCp936ToUtf8(text);
    open_ = true;

    Section* current = nullptr;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view l = Trim(line);
        if (l.empty() || l.front() == ';') continue;
        if (l.front() == '[') {
            size_t close = l.find(']');
            // A header without ] takes the rest of the line as its name, so [Main and [Main] both
            // give Main.
            std::string_view name = Trim(
                l.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            sections_.push_back({std::string(name), {}});
            current = &sections_.back();
            continue;
        }
        size_t eq = l.find('=');
        // Keys that come before any section header, and lines without =, are dropped.
        if (!current || eq == std::string_view::npos) continue;
        // Only the first = splits the line, so a=b=c sets key a to b=c.
        current->values.emplace_back(std::string(Trim(l.substr(0, eq))),
                                     std::string(Unquote(Trim(l.substr(eq + 1)))));
    }
}

const std::string* IniFile::Find(std::string_view section, std::string_view key) const {
    for (const auto& s : sections_) {
        if (!EqualsIgnoringAsciiCase(s.name, section)) continue;
        for (const auto& [k, v] : s.values)
            if (EqualsIgnoringAsciiCase(k, key)) return &v;
        return nullptr;  // only the first section of that name counts
    }
    return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    const std::string* value = Find(section, key);
    return value ? *value : std::string(fallback);
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
    return Find(section, key) != nullptr;
}

}  // namespace talvoro
