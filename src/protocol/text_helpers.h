#pragma once

#include <string_view>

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

}  // namespace talvoro
