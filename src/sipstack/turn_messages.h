#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sipstack/stun_mapping.h"

// The messages of a TURN client (RFC 5766) on UDP: STUN requests with long-term credentials,
// the addresses they carry, and ChannelData framing of the relayed media.
namespace sipstack {

// An IPv4 address and port in host byte order.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    bool operator==(const Ipv4Endpoint&) const = default;
};

namespace turn {

constexpr std::uint16_t kAllocate = 0x003;
constexpr std::uint16_t kRefresh = 0x004;
constexpr std::uint16_t kDataIndication = 0x017;
constexpr std::uint16_t kChannelBind = 0x009;
// The class bits added to a method's number.
constexpr std::uint16_t kSuccess = 0x100;
constexpr std::uint16_t kError = 0x110;

constexpr std::uint16_t kUsername = 0x0006;
constexpr std::uint16_t kMessageIntegrity = 0x0008;
constexpr std::uint16_t kErrorCode = 0x0009;
constexpr std::uint16_t kChannelNumber = 0x000C;
constexpr std::uint16_t kLifetime = 0x000D;
constexpr std::uint16_t kXorPeerAddress = 0x0012;
constexpr std::uint16_t kData = 0x0013;
constexpr std::uint16_t kRealm = 0x0014;
constexpr std::uint16_t kNonce = 0x0015;
constexpr std::uint16_t kXorRelayedAddress = 0x0016;
constexpr std::uint16_t kRequestedTransport = 0x0019;
constexpr std::uint16_t kXorMappedAddress = 0x0020;

}  // namespace turn

struct StunMessage {
    std::uint16_t type = 0;
    StunTransactionId id{};
    std::vector<std::pair<std::uint16_t, std::string>> attributes;

    // The first attribute of that type, if any.
    const std::string* Find(std::uint16_t attribute) const;
    // An ERROR-CODE's number (401, 438, ...), 0 without one.
    int ErrorCode() const;
    // An XOR-...-ADDRESS attribute as an IPv4 endpoint.
    std::optional<Ipv4Endpoint> XorAddress(std::uint16_t attribute) const;
    std::optional<std::uint32_t> Uint32(std::uint16_t attribute) const;
};

// What a TURN server asked for in its 401 and the password: the key of every request after.
struct TurnCredentials {
    std::string user;
    std::string password;
    std::string realm;
    std::string nonce;
};

// A message whose header and attributes are whole; nothing for anything else, ChannelData
// included.
std::optional<StunMessage> ParseStunMessage(std::string_view bytes);

// The message as sent; with credentials (a realm known) it carries USERNAME, NONCE, REALM
// and MESSAGE-INTEGRITY after the other attributes.
std::string EncodeStunMessage(const StunMessage& message, const TurnCredentials* credentials);

std::string XorAddressValue(const Ipv4Endpoint& endpoint);
std::string Uint32Value(std::uint32_t value);

// ChannelData framing: channel number, length, the data.
std::string ChannelData(std::uint16_t channel, std::string_view data);
// The data of a ChannelData message on that channel; nothing for anything else or a
// message shorter than its length says.
std::optional<std::string_view> ChannelDataPayload(std::string_view bytes, std::uint16_t channel);

}  // namespace sipstack
