#pragma once

#include <QDate>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The information file on the update server and the rules that decide whether the release
// it offers is newer than the running one.
namespace talvoro {

enum TUpdateMethod { umSelfUpgrade = 0, umUseExternalSetup = 1, umRedirectToURL = 2 };

enum TVersionControl { byNumber, byDate };

// One file of a release: where it is and, when the information file gives it, the SHA-256 of
// its content (hex).
struct TReleaseFile {
    std::string url;
    std::string sha256;
    bool operator==(const TReleaseFile&) const = default;
};

struct TUpdateInfo {
    std::string version;
    std::string date;
    std::vector<TReleaseFile> files;  // the download queue, in order
    std::string message;
    TUpdateMethod method = umSelfUpgrade;
    std::string expires;  // UTC date (or date and time) from which a signed file is stale
};

// The downloaded bytes as UTF-8 text: a byte-order mark selects UTF-8 or UTF-16, other text is
// taken as UTF-8 when it is valid UTF-8 and as code page 936 otherwise. Every line end
// becomes carriage return and line feed.
std::string DecodeInfoText(std::string_view bytes);

// The "#<key>=" of a text, found in one pass over it, so that looking up many keys costs no
// more than reading the text once. Keys are matched without regard to ASCII case. The text
// must outlive the object.
class TInfoKeys {
  public:
    explicit TInfoKeys(std::string_view text);
    // The value after the first "#<key>=" up to the first character below 32 or the end of the
    // text; empty when the key is missing.
    std::string Value(std::string_view key) const;
    // The value after the first "#<key>={" up to the first "}"; empty when the key is missing.
    std::string BlockValue(std::string_view key) const;

  private:
    std::string_view text_;
    std::unordered_map<std::string, std::vector<size_t>> valueStarts_;  // by lower-case key
};

// TInfoKeys(text).Value(key) and .BlockValue(key), for a single look-up.
std::string InfoValue(std::string_view text, std::string_view key);
std::string InfoBlockValue(std::string_view text, std::string_view key);

// Reads version, date, message, method and the file list ("url", "url0", then "url<N>" with N
// counting on from the number of files found so far, while values are present). Each file's
// checksum is under the matching key "sha256", "sha256_0" or "sha256_<N>".
TUpdateInfo ParseUpdateInfo(std::string_view text);

// Positive when version `a` is newer than `b`, negative when older, 0 when equal. Up to four
// numeric parts separated by "."; as soon as a pair of parts is not numeric the whole texts
// are compared character by character.
int CompareVersions(std::string_view a, std::string_view b);

// A month/day/year date; today when the text is not such a date.
QDate ParseMdyDate(std::string_view text);

// Whether `info` offers a newer release than `version` (byNumber) or `date` (byDate).
bool IsNewerRelease(const TUpdateInfo& info, TVersionControl control, std::string_view version,
                    std::string_view date);

// The address a web page is opened at: `url` itself, with "http://" put in front when it has
// no "://".
std::string WebAddress(std::string_view url);

// The file name of a URL: the part after the last "/" or "\".
std::string UrlFileName(std::string_view url);

}  // namespace talvoro
