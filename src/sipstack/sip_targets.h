#pragma once

#include <string>
#include <vector>

#include "sipstack/sip_server.h"

// Where a SIP server's requests go (RFC 3263): a server named without a port is looked up as
// an SRV service of its transport (_sip._udp, _sip._tcp, _sips._tcp) and its targets are
// tried in priority order; without SRV records, or with a port or an address given, the host
// itself on the transport's port.
namespace sipstack {

struct SipTarget {
    std::string host;  // a name or an address, IPv6 without brackets
    std::string port;

    bool operator==(const SipTarget&) const = default;
};

struct SrvRecord {
    int priority = 0;
    int weight = 0;
    int port = 0;
    std::string target;
};

// The SRV records in the order they are tried: lowest priority first, within a priority
// the heavier first. A target "." (the service is not offered) is left out.
std::vector<SipTarget> OrderSrvTargets(std::vector<SrvRecord> records);

// "_sip._udp.example.net" for a server that is looked up through SRV; "" for one named by
// address or with a port.
std::string SrvName(const SipServer& server);

// The server's targets, best first; never empty for a parsed server. Asks the system's DNS
// servers and waits for them: call it off the engine thread.
std::vector<SipTarget> ResolveSipTargets(const SipServer& server);

}  // namespace sipstack
