#pragma once

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The address a NAT gives the client's UDP packets as the Internet sees them, learnt with a
// STUN Binding request (RFC 5389) to the STUN server.
namespace sipstack {

using StunTransactionId = std::array<std::uint8_t, 12>;

// address (host byte order) as "a.b.c.d".
std::string Ipv4Text(std::uint32_t address);

// A random transaction id.
StunTransactionId NewTransactionId();

// A Binding request with that transaction id, as sent on the wire.
std::string StunBindingRequest(const StunTransactionId& id);

// The IPv4 address ("a.b.c.d") a Binding success response to that transaction reports
// (XOR-MAPPED-ADDRESS, else MAPPED-ADDRESS); nothing for anything else: another
// transaction, an error response, a truncated or malformed message, an IPv6 mapping.
std::optional<std::string> StunMappedAddress(std::string_view response,
                                             const StunTransactionId& id);

// server ("host:port", port 3478 when left out) as "a.b.c.d:port". A name is looked up, for
// as long as DNS takes, unless numericOnly; nothing when it does not resolve.
std::optional<std::string> StunServerAddress(const std::string& server, bool numericOnly);

// The same as a socket address.
std::optional<sockaddr_in> StunServerSocketAddress(const std::string& server, bool numericOnly);

// Asks server ("host:port", a numeric IPv4 host or a name) from a socket of its own,
// sending again while no answer came, for at most timeout.
std::optional<std::string> QueryStunMappedAddress(const std::string& server,
                                                  std::chrono::milliseconds timeout);

}  // namespace sipstack

#include <future>

namespace sipstack {

// The client's mapped address, learnt in the background and kept for when it is needed.
class MappedAddressCache {
  public:
    // Asks server anew unless a query is under way.
    void Learn(const std::string& server);
    // The address learnt last; waits for a query under way at most wait. Empty while none
    // has answered.
    std::string Get(std::chrono::milliseconds wait);

  private:
    std::future<std::optional<std::string>> query_;
    std::string known_;
};

}  // namespace sipstack
