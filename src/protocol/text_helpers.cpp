/*
 * Parses the platform's semicolon-closed profile lists and decorates captions with a count. It
 * also names user levels per interface language and formats durations. ParseProfiles splits the
 * text and hands each item to ParseProfileItem. AppendCount goes through StripCount, so applying
 * it again replaces the count instead of stacking a second one.
 */
#include "protocol/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "protocol/language_names.h"

namespace talvoro {

// Example: "1,a; 2,b;x" yields the items "1,a" and "2,b", and "x" is dropped because no ";"
// follows it. The count rises even when an item has no comma. Stopping at 32 writes at most index
// 31, so the last slot stays empty.
void ParseProfiles(std::string_view text, TITEMPROFILES& profiles) {
    profiles = TITEMPROFILES();
    std::string_view rest = text;
    for (;;) {
        const auto end = rest.find(';');
        if (end == std::string_view::npos) return;
        ParseProfileItem(rest.substr(0, end), profiles.itemcontent[profiles.itemcount]);
        // Only text after a ";" is trimmed, so blanks at the very start of `text` stay in the
        // first item's id.
        rest = TrimControls(rest.substr(end + 1));
        if (++profiles.itemcount == kMaxProfiles) return;
    }
}

// Example: "7, ab , c" gives itemid "7" and itemvalue "ab , c".
int ParseProfileItem(std::string_view item, TITEMPROFILE& profile) {
    profile = TITEMPROFILE();
    const auto comma = item.find(',');
    if (comma == std::string_view::npos) return 1;
    profile.itemid = item.substr(0, comma);
    profile.itemvalue = TrimControls(item.substr(comma + 1));
    return 0;
}

// Example: "Calls [3] " is trimmed and cut at " [" to "Calls", and the result is "Calls [5]" for
// count 5.
std::string AppendCount(std::string_view caption, std::int32_t count) {
    return StripCount(caption) + " [" + std::to_string(count) + "]";
}

// A caption without " [" is kept whole, because find returns npos and substr(0, npos) takes
// everything.
std::string StripCount(std::string_view caption) {
    caption = TrimControls(caption);
    return std::string(caption.substr(0, caption.find(" [")));
}

// The column is the language's position in kLanguages and the row is code - 1. So "3" in "English"
// gives "Member".
std::string UserLevelName(std::string_view userType, std::string_view language) {
    static constexpr std::array<std::array<std::string_view, 3>, 7> kNames = {{
        {"体验用户", "體驗用戶", "Experience user"},
        {"普通用户", "普通用戶", "Normal user"},
        {"会员", "會員", "Member"},
        {"VIP", "VIP", "VIP"},
        {"白银用户", "白銀用戶", "Silver User"},
        {"白金用户", "白金用戶", "Gold users"},
        {"钻石用户", "鑽石用戶", "Diamond users"},
    }};
    // Exact names only: the older spelling of Traditional Chinese has no column here.
    const auto column = std::find(kLanguages.begin(), kLanguages.end(), language);
    if (column == kLanguages.end()) return {};

    userType = TrimControls(userType);
    int code = 0;
    const auto [end, error] =
        std::from_chars(userType.data(), userType.data() + userType.size(), code);
    // The whole trimmed text must be a number, so "3a" is rejected. "-1" parses but then fails the
    // range test.
    if (error != std::errc() || end != userType.data() + userType.size()) return {};
    if (code < 1 || code > static_cast<int>(kNames.size())) return {};
    return std::string(kNames[code - 1][column - kLanguages.begin()]);
}

bool IsAllDigits(std::string_view text) {
    text = TrimControls(text);
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Example: 3725 gives 1 hour, 125 % 3600 / 60 = 2 minutes and 5 seconds, printed as "01:02:05".
// 360000 gives "100:00:00".
std::string FormatDuration(std::int32_t seconds) {
    if (seconds < 0) return {};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2d:%.2d:%.2d", seconds / 3600, seconds % 3600 / 60,
                  seconds % 60);
    return buffer;
}

}  // namespace talvoro
