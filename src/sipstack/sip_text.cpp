/*
 * Builds SIP URIs from dialled numbers and formats caller text. It also decides, from header
 * values and device names, how the engine treats a call. ReinviteRefreshInterval lowers both
 * headers and strips their blanks with Squeezed before matching tokens. The two headset checks
 * share one list of word stems.
 */
#include "sipstack/sip_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace sipstack {
namespace {

// ASCII only, so the result does not depend on the locale.
bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "headphones", "earphones" and "earbuds" as well.
constexpr const char* kHeadsetWords[] = {"headset", "headphone", "earphone", "earbud"};

bool IsPlainHostChar(char c) {
    return IsAlnum(c) || std::strchr(".-:[]", c) != nullptr;
}

}  // namespace

std::string EscapeUserPart(std::string_view user) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : user) {
        // Example: "+49 30#1" becomes "%2B49%2030%231"; each byte of a multibyte character is
        // escaped on its own.
        if (IsAlnum(c) || std::strchr("-_.!~*'()", c) != nullptr) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::optional<std::string> MakeSipUri(std::string_view user, std::string_view server) {
    // A leading colon would leave an empty host in front of a port.
    if (user.empty() || server.empty() || server.front() == ':' ||
        !std::all_of(server.begin(), server.end(), IsPlainHostChar))
        return std::nullopt;
    return "sip:" + EscapeUserPart(user) + "@" + std::string(server);
}

// "42" and "sip:42@pbx" give "42<sip:42@pbx>".
std::string CallerText(std::string_view userName, std::string_view uri) {
    std::string out(userName);
    out += '<';
    out += uri;
    out += '>';
    return out;
}

int ReportedCallStatus(int sipStatus) {
    return sipStatus == 404 || sipStatus == 480 ? kNotOnlineStatus : sipStatus;
}

bool NamesAHeadset(std::string_view deviceName) {
    std::string lower(deviceName);
    // Lowers ASCII letters only; the stems then also match plurals such as "Headphones".
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return std::any_of(std::begin(kHeadsetWords), std::end(kHeadsetWords),
                       [&](const char* word) { return lower.find(word) != std::string::npos; });
}

namespace {

// text in lower case without blanks: "90; Refresher=UAC" -> "90;refresher=uac".
std::string Squeezed(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '\t')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<int> ReinviteRefreshInterval(std::string_view sessionExpires, std::string_view allow,
                                           SipRole ownRole) {
    // Commas around the list make ",update," match only the whole method: "INVITE, UPDATE" gives
    // ",invite,update,".
    const std::string methods = "," + Squeezed(allow) + ",";
    if (allow.empty() || methods.find(",update,") != std::string::npos) return std::nullopt;
    const std::string expires = Squeezed(sessionExpires);
    const bool named = expires.find(";refresher=") != std::string::npos;
    const char* refresher = ownRole == SipRole::kClient ? ";refresher=uac" : ";refresher=uas";
    // A request that names no refresher leaves it to the answer, in which the engine's core
    // names itself.
    const bool ours =
        named ? expires.find(refresher) != std::string::npos : ownRole == SipRole::kServer;
    if (!ours) return std::nullopt;
    // Longer intervals are refreshed daily; the digits stop being read past that.
    constexpr int kLongest = 86400;
    int seconds = 0;
    // Digits are read from the start up to the first non-digit, stopping once the cap is passed:
    // "100000" stops at 100000 and min returns 86400. A value that does not start with a digit
    // gives 0 and therefore nothing.
    for (size_t i = 0; i < expires.size() && std::isdigit(static_cast<unsigned char>(expires[i])) &&
                       seconds <= kLongest;
         ++i)
        seconds = seconds * 10 + (expires[i] - '0');
    if (seconds <= 0) return std::nullopt;
    return std::min(seconds, kLongest);
}

bool OutputOnTheHead(std::string_view formFactor, std::string_view activePort) {
    return formFactor == "headset" || formFactor == "headphone" || NamesAHeadset(activePort);
}

}  // namespace sipstack
