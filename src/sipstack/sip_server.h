#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where the SIP server is and how to reach it, read from the server text the platform hands
// out: "host", "host:port", either followed by ";transport=udp|tcp|tls", or a "sip:" or
// "sips:" URI of the same form. A plain "host" or "host:port" is UDP; "sips:" is TLS.
namespace sipstack {

enum class SipTransport { kUdp, kTcp, kTls };

inline constexpr std::string_view kDefaultTlsPort = "5061";

struct SipServer {
    std::string host;  // a name, an IPv4 address or a bracketed IPv6 address
    std::string port;  // empty: the host's SIP service of the transport (sip_targets.h)
    SipTransport transport = SipTransport::kUdp;

    // "host" or "host:port", the form the request URIs carry.
    std::string HostPort() const;
    // The URI parameter that sends requests over this transport: "", ";transport=tcp" or
    // ";transport=tls".
    std::string TransportParameter() const;
    // The server's own URI: "sip:host:port" with the transport parameter.
    std::string Uri() const;
    // Whether the server is given by its IPv6 address.
    bool Ipv6() const { return host.starts_with('['); }

    bool operator==(const SipServer&) const = default;
};

// Nothing when the text is not a server address: a user part, an unknown transport, a
// port outside 1-65535, "sips:" over UDP or characters a host cannot hold. Blanks around
// the text and parameters other than "transport" are ignored.
std::optional<SipServer> ParseSipServer(std::string_view text);

}  // namespace sipstack
