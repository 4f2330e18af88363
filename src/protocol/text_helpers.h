#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Small text routines for platform data. Texts are UTF-8.
namespace talvoro {

// `text` without leading and trailing bytes up to 32 (blanks and control characters).
constexpr std::string_view TrimControls(std::string_view text) {
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// One item of a profile list: "<itemid>,<itemvalue>".
struct TITEMPROFILE {
    std::string itemid;     // the text before the first comma, as it stands
    std::string itemvalue;  // the text after it, trimmed; later commas belong to it
};

inline constexpr int kMaxProfiles = 32;

struct TITEMPROFILES {
    std::int32_t itemcount = 0;
    std::array<TITEMPROFILE, kMaxProfiles + 1> itemcontent;  // the last slot stays empty
};

// Parses a list of items each closed by ";" into `profiles` (old content discarded). Blanks
// after a ";" are skipped, text after the last ";" is ignored, an item without a comma
// takes a slot with empty fields, and at most 32 items are kept.
void ParseProfiles(std::string_view text, TITEMPROFILES& profiles);

// Fills `profile` from one item; 0 when it has a comma, 1 when not (fields then empty).
int ParseProfileItem(std::string_view item, TITEMPROFILE& profile);

// "<caption> [<count>]"; an already decorated caption gets its count replaced.
std::string AppendCount(std::string_view caption, std::int32_t count);

// The caption without its " [<count>]" decoration, trimmed.
std::string StripCount(std::string_view caption);

// The name of a user level (the login answer's user type) in "简体中文", "繁體中文" or
// "English"; empty for any other language name, a code outside 1 … 7 or a type that is not
// a number.
std::string UserLevelName(std::string_view userType, std::string_view language);

// True when the trimmed text holds only the digits 0 … 9 (also when it is empty).
bool IsAllDigits(std::string_view text);

// "HH:MM:SS" with at least two digits each, hours not capped; empty for a negative input.
std::string FormatDuration(std::int32_t seconds);

}  // namespace talvoro
