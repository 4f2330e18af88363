// The addresses a call's offer carries, on a network of the test's own where the machine has
// an IPv4 and an IPv6 address besides loopback, as a home network with IPv6 gives it. The
// INVITE is caught by a socket standing in for the SIP server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "support/silent_dns.h"
#include "support/sip_support.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

constexpr const char* kIpv4 = "192.0.2.2";
constexpr const char* kIpv6 = "2001:db8::2";

// A SIP server's UDP port on one of the machine's addresses, which answers nothing.
class Catcher {
  public:
    explicit Catcher(const char* address) {
        sockaddr_storage bound{};
        socklen_t length = 0;
        if (std::strchr(address, ':')) {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(bound);
            in6.sin6_family = AF_INET6;
            inet_pton(AF_INET6, address, &in6.sin6_addr);
            length = sizeof(in6);
        } else {
            auto& in4 = reinterpret_cast<sockaddr_in&>(bound);
            in4.sin_family = AF_INET;
            inet_pton(AF_INET, address, &in4.sin_addr);
            length = sizeof(in4);
        }
        fd_ = socket(bound.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&bound), length) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            port_ =
                ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                  : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    }
    ~Catcher() { close(fd_); }
    int port() const { return port_; }

    // The next request of that method; others are passed over.
    std::string Next(const std::string& method) const {
        char packet[65536];
        for (;;) {
            pollfd waiting{fd_, POLLIN, 0};
            if (poll(&waiting, 1, static_cast<int>(test::kSipWait.count())) != 1) return {};
            const ssize_t size = recv(fd_, packet, sizeof(packet), 0);
            if (size > 0 && std::string_view(packet, size).starts_with(method + " "))
                return {packet, static_cast<size_t>(size)};
        }
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A network of the process's own with a link holding both addresses, and names for them in
// its own hosts file; the STUN server is a port there that nobody answers, so calls offer
// ICE host candidates.
class OfferAddressTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static test::TempDir dir;
        test::WriteFileBytes(dir.path() / "resolv.conf", "nameserver 127.0.0.1\n");
        test::WriteFileBytes(dir.path() / "hosts",
                             std::string(kIpv4) + " sip4.test\n" + kIpv6 + " sip6.test\n");
        entered_ =
            test::EnterPrivateNetwork(dir.path() / "resolv.conf") &&
            mount((dir.path() / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0 &&
            std::system(
                "ip link add offer0 type veth peer name offer1 && "
                "ip addr add 192.0.2.2/24 dev offer0 && "
                "ip -6 addr add 2001:db8::2/64 dev offer0 nodad && "
                "ip link set offer0 up && ip link set offer1 up") == 0;
        setenv("TALVORO_STUN_SERVER", "192.0.2.2:9", 1);
    }
    void SetUp() override {
        if (!entered_) GTEST_SKIP() << "no network namespace with a link of its own (needs root)";
    }

    static inline bool entered_ = false;
};

// A server reached over IPv4 gets an offer with IPv4 addresses alone: an IPv6 host
// candidate is of no use to it and costs the INVITE two lines. A server reached over IPv6
// alone, by its address or by a name with IPv6 addresses only, is registered with and
// called over IPv6, and the offer has its IPv6 candidates.
TEST_F(OfferAddressTest, OfferCarriesTheServersIpVersionAlone) {
    struct Case {
        const char* host;
        const char* address;
        bool ipv6;
    };
    for (const Case& c : {Case{kIpv4, kIpv4, false}, Case{"sip4.test", kIpv4, false},
                          Case{"[2001:db8::2]", kIpv6, true}, Case{"sip6.test", kIpv6, true}}) {
        SCOPED_TRACE(c.host);
        Catcher catcher(c.address);
        ASSERT_NE(catcher.port(), 0);
        const std::string server = std::string(c.host) + ":" + std::to_string(catcher.port());
        SipEngine engine;
        ASSERT_TRUE(engine.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine.LoadError();
        engine.sip_init("sipphone", 0, 11);
        engine.sip_register("1001", "secret", server, 3600);
        ASSERT_FALSE(catcher.Next("REGISTER").empty()) << "no REGISTER reached " << server;
        ASSERT_GE(engine.sip_call("1001", "88880001", server), 0);
        const std::string invite = catcher.Next("INVITE");
        ASSERT_FALSE(invite.empty()) << "no INVITE reached " << server;
        EXPECT_NE(invite.find(std::string(" ") + kIpv4 + " "), std::string::npos) << invite;
        EXPECT_EQ(invite.find(std::string(" ") + kIpv6 + " ") != std::string::npos, c.ipv6)
            << invite;
        if (!c.ipv6) {
            EXPECT_EQ(invite.find("IN IP6"), std::string::npos) << invite;
        }
    }
}

}  // namespace
}  // namespace talvoro
