/*
 * Parses the platform's server text into a SipServer and renders it back as URI pieces.
 * ParseSipServer trims the text, strips a "sip:" or "sips:" scheme, splits host and port with
 * ReadHostPort, then scans the parameters for a transport. Matching ignores case only on the
 * text's side: each text is lowered and compared with lower-case literals.
 */
#include "sipstack/sip_server.h"

#include <algorithm>
#include <cctype>

namespace sipstack {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The prefix must already be lower case, since only the head of text is lowered before the
// comparison.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

// Rejects "@", so text that carries a user part fails to parse.
bool IsHostName(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-';
    });
}

bool IsIpv6Literal(std::string_view host) {
    return host.size() > 2 && host.front() == '[' && host.back() == ']' &&
           std::all_of(host.begin() + 1, host.end() - 1,
                       [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
}

// Five digits at most before stoi, so the conversion cannot overflow; "0" and "65536" still fail
// the range check.
bool IsPort(std::string_view port) {
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const int value = std::stoi(std::string(port));
    return value >= 1 && value <= 65535;
}

// "host" or "host:port" into the record; false when either part is not valid.
bool ReadHostPort(std::string_view text, SipServer& server) {
    std::string_view host = text;
    std::string_view port;
    // The last colon splits off a port only when it lies after any closing bracket: "[::1]:5070"
    // gives host "[::1]" and port "5070", while "[::1]" alone keeps its colons in the host.
    const auto close = text.rfind(']');
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (!IsPort(port)) return false;
    }
    if (!IsHostName(host) && !IsIpv6Literal(host)) return false;
    server.host = std::string(host);
    // An absent port is stored empty, which HostPort then leaves out.
    server.port = std::string(port);
    return true;
}

std::optional<SipTransport> TransportNamed(std::string_view name) {
    const std::string lower = Lower(name);
    if (lower == "udp") return SipTransport::kUdp;
    if (lower == "tcp") return SipTransport::kTcp;
    if (lower == "tls") return SipTransport::kTls;
    return std::nullopt;
}

}  // namespace

// An empty port gives "example.net"; port 5080 gives "example.net:5080".
std::string SipServer::HostPort() const {
    return port.empty() ? host : host + ":" + port;
}

std::string SipServer::TransportParameter() const {
    switch (transport) {
        case SipTransport::kTcp:
            return ";transport=tcp";
        case SipTransport::kTls:
            return ";transport=tls";
        default:
            return "";
    }
}

std::string SipServer::Uri() const {
    return "sip:" + HostPort() + TransportParameter();
}

std::optional<SipServer> ParseSipServer(std::string_view text) {
    text = Trim(text);
    bool secure = false;
    if (StartsWithNoCase(text, "sips:")) {
        secure = true;
        text.remove_prefix(5);
    } else if (StartsWithNoCase(text, "sip:")) {
        text.remove_prefix(4);
    }
    const auto semicolon = text.find(';');
    std::string_view address = text.substr(0, semicolon);
    SipServer server;
    // The scheme sets the starting transport: TLS for "sips:", and UDP for everything else, a bare
    // host included.
    server.transport = secure ? SipTransport::kTls : SipTransport::kUdp;
    if (!ReadHostPort(address, server)) return std::nullopt;

    std::string_view parameters =
        semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
    // A later transport parameter overrides an earlier one, and others such as ";lr" are skipped.
    // Example: "SIP:pbx.example:5080;lr;transport=TCP" gives host "pbx.example", port "5080" and
    // TCP.
    while (!parameters.empty()) {
        const auto next = parameters.find(';');
        const std::string_view parameter = parameters.substr(0, next);
        parameters =
            next == std::string_view::npos ? std::string_view() : parameters.substr(next + 1);
        if (!StartsWithNoCase(parameter, "transport=")) continue;
        const auto transport = TransportNamed(parameter.substr(10));
        if (!transport) return std::nullopt;
        // Over "sips:" the transport names the stream under TLS; only UDP cannot carry it.
        if (secure && *transport == SipTransport::kUdp) return std::nullopt;
        // Under "sips:" a tcp or tls parameter is accepted, but the transport stays TLS.
        if (!secure) server.transport = *transport;
    }
    return server;
}

}  // namespace sipstack
