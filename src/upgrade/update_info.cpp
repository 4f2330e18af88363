/*
 * Reads update-information texts. DecodeInfoText turns raw bytes into UTF-8 with CRLF line ends.
 * TInfoKeys indexes every "#key=" in that text, and Value or BlockValue read values from it.
 * ParseUpdateInfo fills a TUpdateInfo from those keys. CompareVersions and ParseMdyDate then let
 * IsNewerRelease judge a release against the running one, while WebAddress and UrlFileName shape
 * download addresses.
 */
#include "upgrade/update_info.h"

#include <QString>
#include <charconv>
#include <climits>
#include <optional>

#include "platform/codepage.h"

namespace talvoro {
namespace {

// Only ASCII letters change, so byte offsets in the lowered copy match the original.
std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Each CR, LF or CRLF becomes one CRLF: "a\nb\r\nc\r" gives "a\r\nb\r\nc\r\n".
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
    // An odd trailing byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        units.push_back(static_cast<char16_t>(hi << 8 | lo));
    }
    return QString::fromStdU16String(units).toStdString();
}

std::optional<int> ToInt32(std::string_view part) {
    long long value = 0;
    const char* begin = part.data();
    const char* end = part.data() + part.size();
    // A single leading '+' is allowed. The whole part must be a number that fits an int: "+7"
    // gives 7, while "7a" and "" give nullopt.
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (begin == end || ec != std::errc() || ptr != end || value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

std::vector<std::string_view> VersionParts(std::string_view version) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // At most four parts are taken, so "1.2.3.4.5" ignores the 5. Missing parts become "0", so
    // "1.2" reads as 1.2.0.0.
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
    // A UTF-8 byte order mark is stripped, and UTF-16 marks pick the byte order. Text without a
    // mark goes to Utf8OrCp936ToUtf8.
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

TInfoKeys::TInfoKeys(std::string_view text) : text_(text) {
    // The lowercased copy makes keys case-insensitive, while values are later cut from the
    // original text.
    std::string lower = AsciiLower(text);
    size_t hash = lower.find('#');
    while (hash != std::string::npos) {
        size_t end = lower.find_first_of("#=", hash + 1);
        if (end == std::string::npos) break;
        // The key is everything between '#' and '=', spaces included. Repeated keys keep every
        // value start in text order.
        if (lower[end] == '=')
            valueStarts_[lower.substr(hash + 1, end - hash - 1)].push_back(end + 1);
        // A '#' before any '=' restarts the scan there, so "#a#b=1" records only "b".
        hash = lower[end] == '#' ? end : lower.find('#', end);
    }
}

std::string TInfoKeys::Value(std::string_view key) const {
    auto found = valueStarts_.find(AsciiLower(key));
    if (found == valueStarts_.end()) return {};
    // Only the first occurrence counts. The value runs to the first control byte, so
    // "#Version=1.2\r\n" gives "1.2".
    size_t start = found->second.front();
    size_t end = start;
    while (end < text_.size() && static_cast<unsigned char>(text_[end]) >= 32)
        ++end;
    return std::string(text_.substr(start, end - start));
}

std::string TInfoKeys::BlockValue(std::string_view key) const {
    auto found = valueStarts_.find(AsciiLower(key));
    if (found == valueStarts_.end()) return {};
    // Takes the first occurrence whose value opens with '{'. It returns the text up to the next
    // '}', or to the end when none follows, so it can span lines.
    for (size_t start : found->second) {
        if (start >= text_.size() || text_[start] != '{') continue;
        size_t end = text_.find('}', start + 1);
        return std::string(
            text_.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
    }
    return {};
}

// Each call builds a fresh index of the whole text.
std::string InfoValue(std::string_view text, std::string_view key) {
    return TInfoKeys(text).Value(key);
}

std::string InfoBlockValue(std::string_view text, std::string_view key) {
    return TInfoKeys(text).BlockValue(key);
}

TUpdateInfo ParseUpdateInfo(std::string_view text) {
    TInfoKeys keys(text);
    TUpdateInfo info;
    info.version = keys.Value("version");
    info.date = keys.Value("date");
    info.expires = keys.Value("expires");
    info.message = keys.BlockValue("message");
    std::string method = keys.Value("method");
    // Only the first character of the method counts; anything other than '1' or '2' leaves the
    // default.
    if (!method.empty() && method[0] == '1') info.method = umUseExternalSetup;
    if (!method.empty() && method[0] == '2') info.method = umRedirectToURL;
    auto add = [&](const std::string& urlKey, const std::string& checksumKey) {
        std::string url = keys.Value(urlKey);
        if (url.empty()) return false;
        info.files.push_back({url, keys.Value(checksumKey)});
        return true;
    };
    add("url", "sha256");
    add("url0", "sha256_0");
    // Numbering starts after the files found so far and stops at the first missing URL: with
    // neither "url" nor "url0", it reads url1, url2, and so on.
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
        // A part that is not a plain integer switches to a byte-wise comparison of the whole
        // strings. Earlier differing parts decide first, so "2.x" beats "1.y" numerically.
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
    // An empty or unreadable date counts as today.
    return date.isValid() ? date : QDate::currentDate();
}

bool IsNewerRelease(const TUpdateInfo& info, TVersionControl control, std::string_view version,
                    std::string_view date) {
    // Equal dates or versions are not newer.
    if (control == byDate) return ParseMdyDate(info.date) > ParseMdyDate(date);
    return CompareVersions(info.version, version) > 0;
}

std::string WebAddress(std::string_view url) {
    // Any "://" anywhere counts as a scheme.
    if (url.find("://") == std::string_view::npos) return "http://" + std::string(url);
    return std::string(url);
}

std::string UrlFileName(std::string_view url) {
    // Without a separator the whole text is the name; a trailing separator gives an empty name.
    size_t slash = url.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace talvoro
