/*
 * Every call opens the settings file at its default path and reads or writes through it, so
 * nothing is kept between calls. The flag, number and list readers all build on the plain read.
 */
#include "shell/settings.h"

#include <charconv>

#include "platform/settings_file.h"

namespace talvoro {

std::string ReadSetting(std::string_view name) {
    return SettingsFile(SettingsFile::DefaultPath()).Read(name);
}

bool WriteSetting(std::string_view name, std::string_view value, std::error_code* failure) {
    return SettingsFile(SettingsFile::DefaultPath()).Write(name, value, failure);
}

bool ReadFlagSetting(std::string_view name) {
    return ReadSetting(name) == "1";
}

int ReadIntSetting(std::string_view name, int fallback) {
    std::string text = ReadSetting(name);
    int value = 0;
    // from_chars must use up the whole text: "12x" stops at the x and "" parses nothing, so both
    // give `fallback`. A value outside int's range also gives `fallback`.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value
                                                                                  : fallback;
}

std::string ListSettingName(std::string_view prefix, int index) {
    return std::string(prefix) + std::to_string(index);
}

// With prefix "Line" and highestIndex 2, the names Line0, Line1 and Line2 are read together from
// one opened file. A negative highestIndex asks for no names.
std::vector<std::string> ReadSettingList(std::string_view prefix, int highestIndex) {
    std::vector<std::string> names;
    for (int i = 0; i <= highestIndex; ++i)
        names.push_back(ListSettingName(prefix, i));
    return SettingsFile(SettingsFile::DefaultPath()).Read(names);
}

}  // namespace talvoro
