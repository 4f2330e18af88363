#pragma once

#include <array>
#include <string_view>

// The three interface languages, named by their own names, which are also their folder and
// file names. "繁体中文" is an older spelling of Traditional Chinese: accepted when a name is
// compared, never written.
namespace talvoro {

inline constexpr std::string_view kSimplifiedChinese = "简体中文";
inline constexpr std::string_view kTraditionalChinese = "繁體中文";
inline constexpr std::string_view kTraditionalChineseOld = "繁体中文";
inline constexpr std::string_view kEnglish = "English";

// In the order of the login window's language box.
inline constexpr std::array<std::string_view, 3> kLanguages = {kSimplifiedChinese,
                                                               kTraditionalChinese, kEnglish};

enum class Language { SimplifiedChinese = 0, TraditionalChinese = 1, English = 2 };

// Any name that is not Traditional Chinese or English, the empty one included, counts as
// Simplified Chinese.
constexpr Language LanguageOf(std::string_view name) {
    if (name == kTraditionalChinese || name == kTraditionalChineseOld)
        return Language::TraditionalChinese;
    if (name == kEnglish) return Language::English;
    return Language::SimplifiedChinese;
}

// The entry of the language box for a stored name.
constexpr int LanguageIndex(std::string_view name) {
    return static_cast<int>(LanguageOf(name));
}

// The name to store for a language; never the older spelling.
constexpr std::string_view LanguageName(Language language) {
    return kLanguages[static_cast<int>(language)];
}

}  // namespace talvoro
