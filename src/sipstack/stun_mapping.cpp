/*
 * Builds STUN Binding requests, reads the mapped address out of their success responses, resolves
 * server text to an IPv4 socket address and runs a blocking query over UDP. QueryStunMappedAddress
 * parses and resolves the server, connects a UDP socket, sends one StunBindingRequest with a fresh
 * id every 100 ms and hands each reply to StunMappedAddress until one matches or the timeout ends.
 * MappedAddressCache runs that query on RunDetached: Learn starts one only while none is pending,
 * and Get collects its result when ready and keeps the last good address.
 */
#include "sipstack/stun_mapping.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "sipstack/detached.h"
#include "sipstack/sip_server.h"
#include "sipstack/stun_bytes.h"

namespace sipstack {
namespace {

constexpr std::uint16_t kBindingRequest = 0x0001;
constexpr std::uint16_t kBindingSuccess = 0x0101;
constexpr std::uint16_t kMappedAddress = 0x0001;
constexpr std::uint16_t kXorMappedAddress = 0x0020;
constexpr std::uint32_t kMagicCookie = 0x2112A442;
constexpr size_t kHeaderLength = 20;
constexpr std::uint8_t kFamilyIpv4 = 0x01;
constexpr const char* kDefaultStunPort = "3478";
// Lost requests are sent again this often while the answer is awaited.
constexpr auto kResendInterval = std::chrono::milliseconds(100);

}  // namespace

std::string Ipv4Text(std::uint32_t address) {
    in_addr in{};
    in.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

namespace {

// An address attribute's IPv4 address: family at byte 1, port at 2, address at 4.
std::optional<std::uint32_t> AttributeIpv4(std::string_view value) {
    // Anything not exactly eight bytes long or not of the IPv4 family is refused, so an IPv6
    // mapping yields nothing.
    if (value.size() != 8 || static_cast<std::uint8_t>(value[1]) != kFamilyIpv4)
        return std::nullopt;
    return Read32(value, 4);
}

// Closes the descriptor when the scope ends, so each early return in QueryStunMappedAddress
// releases the socket.
struct Socket {
    ~Socket() {
        if (fd >= 0) close(fd);
    }
    int fd = -1;
};

// Only the first IPv4 datagram result is used. With numericOnly, AI_NUMERICHOST makes a name fail
// at once instead of waiting for DNS; an empty port falls back to 3478.
std::optional<sockaddr_in> ResolveIpv4(const SipServer& server, bool numericOnly = false) {
    addrinfo hints{};
    hints.ai_flags = numericOnly ? AI_NUMERICHOST : 0;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string port = server.port.empty() ? kDefaultStunPort : server.port;
    if (getaddrinfo(server.host.c_str(), port.c_str(), &hints, &found) != 0) return std::nullopt;
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    return address;
}

}  // namespace

StunTransactionId NewTransactionId() {
    std::random_device random;
    StunTransactionId id{};
    for (auto& byte : id)
        byte = static_cast<std::uint8_t>(random());
    return id;
}

// The result is the 20-byte header alone: type, a zero length, the cookie in two halves, then the
// 12 id bytes.
std::string StunBindingRequest(const StunTransactionId& id) {
    std::string out;
    Append16(out, kBindingRequest);
    Append16(out, 0);  // no attributes
    Append16(out, kMagicCookie >> 16);
    Append16(out, kMagicCookie & 0xffff);
    out.append(reinterpret_cast<const char*>(id.data()), id.size());
    return out;
}

std::optional<std::string> StunMappedAddress(std::string_view response,
                                             const StunTransactionId& id) {
    // A short message, any type other than Binding success, a wrong cookie or another
    // transaction's id is refused before any attribute is read.
    if (response.size() < kHeaderLength || Read16(response, 0) != kBindingSuccess ||
        Read32(response, 4) != kMagicCookie ||
        response.substr(8, id.size()) !=
            std::string_view(reinterpret_cast<const char*>(id.data()), id.size()))
        return std::nullopt;
    // The length field may claim more than arrived; the scan stops at whichever end is nearer, so
    // it never reads past the received bytes.
    const size_t end = std::min(response.size(), kHeaderLength + Read16(response, 2));
    std::optional<std::uint32_t> mapped;
    for (size_t at = kHeaderLength; at + 4 <= end;) {
        const std::uint16_t type = Read16(response, at);
        const size_t length = Read16(response, at + 2);
        // An attribute running past the end makes the whole response unusable, even when a
        // MAPPED-ADDRESS was already seen.
        if (at + 4 + length > end) return std::nullopt;
        const std::string_view value = response.substr(at + 4, length);
        if (type == kXorMappedAddress) {
            // An XOR-MAPPED-ADDRESS returns at once, its address XORed with the cookie to undo the
            // encoding; an unusable one is skipped and the scan goes on.
            if (const auto address = AttributeIpv4(value)) return Ipv4Text(*address ^ kMagicCookie);
        } else if (type == kMappedAddress && !mapped) {
            // Only the first usable MAPPED-ADDRESS is kept, as the fallback when no usable XOR
            // form appears.
            mapped = AttributeIpv4(value);
        }
        // E.g. a value of length 5 advances 4 + 8 = 12 bytes.
        at += 4 + (length + 3) / 4 * 4;  // values are padded to four bytes
    }
    if (mapped) return Ipv4Text(*mapped);
    return std::nullopt;
}

std::optional<sockaddr_in> StunServerSocketAddress(const std::string& text, bool numericOnly) {
    const auto server = ParseSipServer(text);
    return server ? ResolveIpv4(*server, numericOnly) : std::nullopt;
}

std::optional<std::string> StunServerAddress(const std::string& text, bool numericOnly) {
    const auto address = StunServerSocketAddress(text, numericOnly);
    if (!address) return std::nullopt;
    // sin_addr and sin_port are in network order and are turned back to host order; a server given
    // without a port reads "a.b.c.d:3478".
    return Ipv4Text(ntohl(address->sin_addr.s_addr)) + ":" +
           std::to_string(ntohs(address->sin_port));
}

std::optional<std::string> QueryStunMappedAddress(const std::string& text,
                                                  std::chrono::milliseconds timeout) {
    const auto server = ParseSipServer(text);
    // The name is always looked up here, so DNS may take its time before the timeout starts
    // counting.
    const auto address = server ? ResolveIpv4(*server) : std::nullopt;
    if (!address) return std::nullopt;
    Socket socket;
    socket.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // connect fixes the peer, so send needs no address and recv is only handed datagrams from that
    // server.
    if (socket.fd < 0 ||
        connect(socket.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return std::nullopt;
    const StunTransactionId id = NewTransactionId();
    const std::string request = StunBindingRequest(id);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    // resendAt starts at now so that the first pass sends at once.
    auto resendAt = Clock::now();
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        if (now >= resendAt) {
            // A failed send is just tried again at the next interval.
            send(socket.fd, request.data(), request.size(), MSG_NOSIGNAL);
            resendAt = now + kResendInterval;
        }
        // Waits until the next resend or the deadline, whichever is sooner; e.g. 40 ms left to the
        // deadline and 100 to the resend waits 40. ceil keeps a sub-millisecond wait from becoming
        // a 0 ms poll.
        const auto wait = std::min(resendAt, deadline) - now;
        pollfd readable{socket.fd, POLLIN, 0};
        if (poll(&readable, 1,
                 static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count())) <= 0)
            continue;
        char buffer[548];
        const ssize_t received = recv(socket.fd, buffer, sizeof buffer, 0);
        if (received <= 0) continue;
        // Replies that do not parse or belong to another transaction are dropped and the wait goes
        // on.
        if (auto mapped = StunMappedAddress(std::string_view(buffer, received), id)) return mapped;
    }
    return std::nullopt;
}

}  // namespace sipstack

namespace sipstack {
namespace {

// A STUN server answers within a round trip; a lost request is sent again meanwhile.
constexpr auto kQueryTimeout = std::chrono::milliseconds(1500);

}  // namespace

// An empty server or a pending query does nothing; the lambda copies server because the query
// outlives this call.
void MappedAddressCache::Learn(const std::string& server) {
    if (server.empty() || query_.valid()) return;
    query_ = RunDetached([server] { return QueryStunMappedAddress(server, kQueryTimeout); });
}

std::string MappedAddressCache::Get(std::chrono::milliseconds wait) {
    // get() empties the future, so valid() turns false and the next Learn may start a new query; a
    // query that found nothing leaves known_ as it was.
    if (query_.valid() && query_.wait_for(wait) == std::future_status::ready) {
        if (const auto mapped = query_.get()) known_ = *mapped;
    }
    return known_;
}

}  // namespace sipstack
