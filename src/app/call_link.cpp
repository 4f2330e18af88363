#include "app/call_link.h"

#include <algorithm>
#include <array>

namespace talvoro {
namespace {

constexpr std::array<std::string_view, 4> kSchemes = {"tel:", "sip:", "sips:", "callto:"};
constexpr std::size_t kLongestNumber = 32;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
}

// The part of the link after its scheme and an optional "//"; empty without a known scheme.
std::optional<std::string_view> AfterScheme(std::string_view link) {
    for (std::string_view scheme : kSchemes) {
        if (!StartsWithNoCase(link, scheme)) continue;
        link.remove_prefix(scheme.size());
        if (link.substr(0, 2) == "//") link.remove_prefix(2);
        return link;
    }
    return std::nullopt;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes; a broken escape gives nothing.
std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

// The user part of an address: up to the host, the parameters or the headers.
std::string_view UserPart(std::string_view address) {
    return address.substr(0, address.find_first_of("@;?"));
}

bool IsVisualSeparator(char c) {
    return c == '-' || c == '.' || c == ' ' || c == '(' || c == ')';
}

bool IsDialable(std::string_view number) {
    if (number.starts_with('+')) number.remove_prefix(1);
    const bool allowed = std::all_of(number.begin(), number.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '*' || c == '#';
    });
    const bool hasDigit =
        std::any_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    return allowed && hasDigit;
}

}  // namespace

bool IsCallLink(std::string_view argument) {
    return AfterScheme(argument).has_value();
}

std::optional<std::string> DialableNumber(std::string_view link) {
    const auto address = AfterScheme(link);
    if (!address) return std::nullopt;
    // Escapes are decoded after the user part is cut, so an escaped "@" stays in the number
    // and makes it undialable instead of moving the cut.
    auto decoded = PercentDecoded(UserPart(*address));
    if (!decoded) return std::nullopt;
    std::erase_if(*decoded, IsVisualSeparator);
    if (decoded->size() > kLongestNumber || !IsDialable(*decoded)) return std::nullopt;
    return decoded;
}

}  // namespace talvoro
