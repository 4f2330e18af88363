#include "upgrade/update_info.h"

#include <QString>
#include <charconv>
#include <climits>
#include <optional>

#include "platform/codepage.h"

namespace talvoro {
namespace {

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string JoinLinesWithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        units.push_back(static_cast<char16_t>(hi << 8 | lo));
    }
    return QString::fromStdU16String(units).toStdString();
}

// Position just after the first occurrence of `pattern` (lower case) in `text` without
// regard to ASCII case.
std::optional<size_t> FindAfter(std::string_view text, const std::string& pattern) {
    size_t at = AsciiLower(text).find(pattern);
    if (at == std::string::npos) return std::nullopt;
    return at + pattern.size();
}

std::optional<int> ToInt32(std::string_view part) {
    long long value = 0;
    const char* begin = part.data();
    const char* end = part.data() + part.size();
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (begin == end || ec != std::errc() || ptr != end || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

std::vector<std::string_view> VersionParts(std::string_view version) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (parts.size() < 4) {
        size_t dot = version.find('.', start);
        parts.push_back(version.substr(start, dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    while (parts.size() < 4)
        parts.push_back("0");
    return parts;
}

}  // namespace

std::string DecodeInfoText(std::string_view bytes) {
    std::string text;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        text = bytes.substr(3);
    else if (bytes.substr(0, 2) == "\xFF\xFE")
        text = DecodeUtf16(bytes.substr(2), false);
    else if (bytes.substr(0, 2) == "\xFE\xFF")
        text = DecodeUtf16(bytes.substr(2), true);
    else
        text = Utf8OrCp936ToUtf8(bytes);
    return JoinLinesWithCrLf(text);
}

std::string InfoValue(std::string_view text, std::string_view key) {
    auto start = FindAfter(text, "#" + AsciiLower(key) + "=");
    if (!start) return {};
    size_t end = *start;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 32)
        ++end;
    return std::string(text.substr(*start, end - *start));
}

std::string InfoBlockValue(std::string_view text, std::string_view key) {
    auto start = FindAfter(text, "#" + AsciiLower(key) + "={");
    if (!start) return {};
    size_t end = text.find('}', *start);
    return std::string(text.substr(*start, end == std::string_view::npos ? end : end - *start));
}

TUpdateInfo ParseUpdateInfo(std::string_view text) {
    TUpdateInfo info;
    info.version = InfoValue(text, "version");
    info.date = InfoValue(text, "date");
    info.message = InfoBlockValue(text, "message");
    std::string method = InfoValue(text, "method");
    if (!method.empty() && method[0] == '1') info.method = umUseExternalSetup;
    if (!method.empty() && method[0] == '2') info.method = umRedirectToURL;
    auto add = [&](const std::string& urlKey, const std::string& checksumKey) {
        std::string url = InfoValue(text, urlKey);
        if (url.empty()) return false;
        info.files.push_back({url, InfoValue(text, checksumKey)});
        return true;
    };
    add("url", "sha256");
    add("url0", "sha256_0");
    for (size_t n = info.files.size() + 1;; ++n)
        if (!add("url" + std::to_string(n), "sha256_" + std::to_string(n))) break;
    return info;
}

int CompareVersions(std::string_view a, std::string_view b) {
    auto partsA = VersionParts(a);
    auto partsB = VersionParts(b);
    for (size_t i = 0; i < 4; ++i) {
        auto x = ToInt32(partsA[i]);
        auto y = ToInt32(partsB[i]);
        if (!x || !y) {
            int c = a.compare(b);
            return c > 0 ? 1 : c < 0 ? -1 : 0;
        }
        if (*x != *y) return *x > *y ? 1 : -1;
    }
    return 0;
}

QDate ParseMdyDate(std::string_view text) {
    QDate date = QDate::fromString(QString::fromUtf8(text.data(), text.size()).trimmed(),
                                   QStringLiteral("M/d/yyyy"));
    return date.isValid() ? date : QDate::currentDate();
}

bool IsNewerRelease(const TUpdateInfo& info, TVersionControl control, std::string_view version,
                    std::string_view date) {
    if (control == byDate) return ParseMdyDate(info.date) > ParseMdyDate(date);
    return CompareVersions(info.version, version) > 0;
}

std::string UrlFileName(std::string_view url) {
    size_t slash = url.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace talvoro
