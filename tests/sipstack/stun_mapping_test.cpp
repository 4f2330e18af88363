/*
 * Tests the client side of STUN mapping: reading the mapped address out of a Binding response,
 * querying a server over UDP and turning a server name into a numeric address and port. Responses
 * are built byte by byte with Response and the constant attributes, so each case changes one field
 * and expects the parser to keep or drop the address. The query test runs LossyStunServer on its
 * own thread. The server throws away the first request, so the test passes only if the client
 * sends a second one.
 */
#include "sipstack/stun_mapping.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/loopback_udp.h"

namespace sipstack {
namespace {

// The transaction ID that each Response carries by default and that StunMappedAddress is told to
// expect, so a response built with another ID must be rejected.
constexpr StunTransactionId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// A Binding response: the class and method, then the attributes as given.
std::string Response(std::uint16_t type, const std::string& attributes,
                     const StunTransactionId& id = kId) {
    std::string out;
    // Type and attribute length are written big-endian; the length counts only the attributes,
    // e.g. 0x00 0x0c for kXorMapped alone, not the 20-byte header.
    out += static_cast<char>(type >> 8);
    out += static_cast<char>(type & 0xff);
    out += static_cast<char>(attributes.size() >> 8);
    out += static_cast<char>(attributes.size() & 0xff);
    // The fixed STUN magic cookie 0x2112A442, which also keys the XOR attributes.
    out += std::string("\x21\x12\xa4\x42", 4);
    out.append(reinterpret_cast<const char*>(id.data()), id.size());
    return out + attributes;
}

// 203.0.113.1:5000 as MAPPED-ADDRESS and as XOR-MAPPED-ADDRESS (port and address xored
// with the magic cookie).
const std::string kMapped("\x00\x01\x00\x08\x00\x01\x13\x88\xcb\x00\x71\x01", 12);
// Worked example: port 5000 is 0x1388, and xored with 0x2112 it becomes 0x329a; the first address
// byte 0xcb (203) xored with 0x21 becomes 0xea.
const std::string kXorMapped("\x00\x20\x00\x08\x00\x01\x32\x9a\xea\x12\xd5\x43", 12);
// 198.51.100.7 as MAPPED-ADDRESS.
const std::string kOtherMapped("\x00\x01\x00\x08\x00\x01\x13\x88\xc6\x33\x64\x07", 12);

TEST(StunMappingTest, ReadsTheMappedAddressOfItsOwnSuccessResponseOnly) {
    // Only the first byte is set and the rest are zero, so this differs from kId.
    const StunTransactionId otherId = {9};
    const struct {
        const char* name;
        std::string response;
        std::string expected;  // empty: no address
    } cases[] = {
        {"xor-mapped", Response(0x0101, kXorMapped), "203.0.113.1"},
        {"mapped only", Response(0x0101, kMapped), "203.0.113.1"},
        {"xor-mapped preferred", Response(0x0101, kOtherMapped + kXorMapped), "203.0.113.1"},
        {"unknown attribute skipped",
         Response(0x0101, std::string("\x80\x22\x00\x03"
                                      "abc\0",
                                      8) +
                              kXorMapped),
         "203.0.113.1"},
        {"another transaction", Response(0x0101, kXorMapped, otherId), ""},
        {"error response", Response(0x0111, kXorMapped), ""},
        {"attribute longer than the message",
         Response(0x0101, std::string("\x00\x20\x00\x40", 4) + kXorMapped.substr(4)), ""},
        {"ipv6 mapping", Response(0x0101, std::string("\x00\x20\x00\x08\x00\x02", 6) + "abcdef"),
         ""},
        {"short header", Response(0x0101, kXorMapped).substr(0, 12), ""},
        {"no attributes", Response(0x0101, ""), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // value_or("") turns a missing address into "" so it compares with the empty expected
        // value.
        EXPECT_EQ(StunMappedAddress(c.response, kId).value_or(""), c.expected);
    }
}

// A STUN server on loopback that ignores the first request and answers the next with
// the address and port it came from.
class LossyStunServer {
  public:
    // The worker thread starts only after the socket is open, so Serve never reads an fd_ of -1.
    LossyStunServer() {
        fd_ = talvoro::test::OpenLoopbackUdp(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LossyStunServer() {
        // Shutting the socket down before closing it lets a Serve that is still blocked in
        // recvfrom return, so join does not hang.
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

  private:
    void Serve() {
        char request[64];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        // The first datagram is read and dropped, which forces the client to retransmit.
        recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &length);
        const ssize_t size =
            recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Only a bare 20-byte header is answered; anything else ends the server without a reply.
        if (size != 20) return;
        StunTransactionId id;
        // The transaction ID follows the 2-byte type, 2-byte length and 4-byte cookie, so it
        // starts at offset 8.
        std::memcpy(id.data(), request + 8, id.size());
        std::string attribute("\x00\x20\x00\x08\x00\x01", 6);
        // The port is xored with the cookie's top 16 bits and the IPv4 address with the whole
        // cookie, both in host order before being written big-endian below.
        const std::uint16_t port = ntohs(from.sin_port) ^ 0x2112;
        const std::uint32_t ip = ntohl(from.sin_addr.s_addr) ^ 0x2112A442;
        for (int shift : {8, 0})
            attribute += static_cast<char>(port >> shift & 0xff);
        for (int shift : {24, 16, 8, 0})
            attribute += static_cast<char>(ip >> shift & 0xff);
        const std::string response = Response(0x0101, attribute, id);
        // The reply goes back to the address and port the request came from, so the client sees
        // its own loopback source.
        sendto(fd_, response.data(), response.size(), 0, reinterpret_cast<sockaddr*>(&from),
               length);
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(StunMappingTest, QueryAsksAgainUntilAnswered) {
    LossyStunServer server;
    // The 10-second limit leaves room for the retransmission that the dropped first request makes
    // necessary.
    EXPECT_EQ(QueryStunMappedAddress("127.0.0.1:" + std::to_string(server.port()),
                                     std::chrono::seconds(10))
                  .value_or(""),
              "127.0.0.1");
}

TEST(StunMappingTest, QueryOfAnUnusableServerGivesNothing) {
    // An empty name, a bare scheme, port 0 and an IPv6 literal must all yield no address within
    // 200 ms.
    for (const char* server : {"", "sip:", "127.0.0.1:0", "[::1]:3478"})
        EXPECT_FALSE(QueryStunMappedAddress(server, std::chrono::milliseconds(200))) << server;
}

// The form the core's NAT policy is given: numbers, with the STUN port when none is named.
TEST(StunMappingTest, ServerAddressInNumbers) {
    // With numericOnly a name that needs a lookup is refused; a missing port becomes 3478, and an
    // IPv6 literal is refused either way.
    const struct {
        const char* server;
        bool numericOnly;
        const char* expected;  // "": nothing
    } cases[] = {
        {"203.0.113.5:3479", true, "203.0.113.5:3479"},
        {"203.0.113.5", true, "203.0.113.5:3478"},
        {"localhost:3479", false, "127.0.0.1:3479"},
        {"localhost:3479", true, ""},
        {"[::1]:3478", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StunServerAddress(c.server, c.numericOnly).value_or(""), c.expected) << c.server;
}

}  // namespace
}  // namespace sipstack
