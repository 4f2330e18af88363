#include "request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/codepage.h"
#include "platform_store.h"

namespace talvoro::platformd {
namespace {

// Passwords of accounts, cards and groups, new ones included ("User-Password",
// "Card-pwd", "User-New-Password", "Group_Pwd", ...), and a bank card's holder identity
// number, expiry date and security code.
bool IsSecret(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("password") != std::string::npos || lower.find("pwd") != std::string::npos ||
           lower == "idcard" || lower == "expire_date" || lower == "cvv";
}

// A recharge order paid by bank card ("IVR") names the card as "Card-No"; elsewhere that
// name is one of the prepaid cards the operator sold, useless without its password.
constexpr int kRechargeOrder = 26;

bool PaidByBankCard(const PlatformRequest& request) {
    return request.command == kRechargeOrder && request.Value("Pay-Channel") == "IVR";
}

std::string JsonObject(const NamedValues& values, bool bankCard) {
    std::string object = "{";
    for (const auto& [name, value] : values) {
        if (object.size() > 1) object += ",";
        const bool secret = IsSecret(name) || (bankCard && name == "Card-No");
        object += JsonString(name) + ":" + JsonString(secret ? kRedacted : value);
    }
    return object + "}";
}

// The log is created readable by its owner only; an existing file is appended to as it is.
std::string CreatePrivately(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return path;
}

void AppendEscaped(std::string& out, unsigned char c) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
    out += escaped;
}

}  // namespace

std::string JsonString(std::string_view text) {
    const bool utf8 = IsValidUtf8(text);
    std::string out = "\"";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
            AppendEscaped(out, c);
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

RequestLog::RequestLog(const std::string& path)
    : out_(CreatePrivately(path), std::ios::app | std::ios::binary) {}

void RequestLog::Write(const PlatformRequest& request, const PlatformAnswer& answer) {
    WriteLine("{\"time\":" + JsonString(NowText()) +
              ",\"command\":" + std::to_string(request.command) +
              ",\"attributes\":" + JsonObject(request.attributes, PaidByBankCard(request)) +
              ",\"result\":" + std::to_string(answer.code) +
              ",\"answer\":" + JsonObject(answer.attributes, false) + "}");
}

void RequestLog::WriteRejected(int httpStatus, std::string_view reason, size_t bodySize) {
    WriteLine("{\"time\":" + JsonString(NowText()) + ",\"http\":" + std::to_string(httpStatus) +
              ",\"error\":" + JsonString(reason) + ",\"bytes\":" + std::to_string(bodySize) + "}");
}

void RequestLog::WriteLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    out_ << line << '\n';
    out_.flush();
}

}  // namespace talvoro::platformd
