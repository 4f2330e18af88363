#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The settings store: named text values kept in the user's settings file. Every call reads
// or writes the file itself; nothing is cached, so a value written by one process is what
// the next read of any process returns. Names match without regard to case.
namespace talvoro {

// The value of `name`; the empty text when it is absent or the store cannot be read.
std::string ReadSetting(std::string_view name);

// Creates or replaces `name`. False when the store could not be written (a full disk, a
// folder that is not writable); `failure`, when given, then says why, and the stored values
// are as they were.
bool WriteSetting(std::string_view name, std::string_view value,
                  std::error_code* failure = nullptr);

// A flag setting: only the exact text "1" is on.
bool ReadFlagSetting(std::string_view name);

// A decimal setting; `fallback` when the setting is empty or not a number.
int ReadIntSetting(std::string_view name, int fallback);

// The name of entry `index` of a numbered list: "<prefix><index>".
std::string ListSettingName(std::string_view prefix, int index);

// Entries `<prefix>0` … `<prefix><highestIndex>`, empty ones included.
std::vector<std::string> ReadSettingList(std::string_view prefix, int highestIndex);

}  // namespace talvoro
