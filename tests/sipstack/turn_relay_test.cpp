// The relay against a real TURN server (coturn) on loopback, the peer and the SIP library's
// media socket played by sockets of the test.
#include "sipstack/turn_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/loopback_udp.h"

extern char** environ;

namespace sipstack {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = 10s;

struct Datagram {
    std::string data;
    sockaddr_in from{};
    std::uint16_t FromPort() const { return ntohs(from.sin_port); }
};

std::optional<Datagram> Receive(int fd, std::chrono::milliseconds wait) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    Datagram datagram;
    char buffer[2048];
    socklen_t length = sizeof datagram.from;
    const ssize_t received = recvfrom(fd, buffer, sizeof buffer, 0,
                                      reinterpret_cast<sockaddr*>(&datagram.from), &length);
    if (received < 0) return std::nullopt;
    datagram.data.assign(buffer, static_cast<size_t>(received));
    return datagram;
}

void SendTo(int fd, std::string_view data, std::uint32_t address, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

struct LoopbackSocket {
    LoopbackSocket() { fd = talvoro::test::OpenLoopbackUdp(port); }
    ~LoopbackSocket() { close(fd); }
    int fd;
    int port = 0;
};

class TurnRelayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("turn-relay-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        int port = 0;
        close(talvoro::test::OpenLoopbackUdp(port));
        server_ = "127.0.0.1:" + std::to_string(port);
        const std::string db = (folder_ / "turndb").string();
        const std::string pid = (folder_ / "turnserver.pid").string();
        const std::string log = (folder_ / "turnserver.log").string();
        const std::string portText = std::to_string(port);
        std::vector<std::string> args = {"turnserver",
                                         "-n",
                                         "--no-cli",
                                         "--no-tls",
                                         "--no-dtls",
                                         "-L",
                                         "127.0.0.1",
                                         "-E",
                                         "127.0.0.1",
                                         "-p",
                                         portText,
                                         "-a",
                                         "-r",
                                         "test",
                                         "-u",
                                         "user:secret",
                                         "--allow-loopback-peers",
                                         "--db",
                                         db,
                                         "--pidfile",
                                         pid,
                                         "--log-file",
                                         log};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&server_pid_, "turnserver", nullptr, nullptr, argv.data(), environ) != 0)
            GTEST_SKIP() << "no TURN server (coturn's turnserver) installed";
        // Up once it answers a Binding request.
        const auto deadline = Clock::now() + kWait;
        while (!QueryStunMappedAddress(server_, 200ms) && Clock::now() < deadline) {
            int status = 0;
            if (waitpid(server_pid_, &status, WNOHANG) == server_pid_) {
                server_pid_ = -1;
                GTEST_SKIP() << "the TURN server did not start";
            }
        }
    }

    void TearDown() override {
        if (server_pid_ > 0) {
            kill(server_pid_, SIGTERM);
            waitpid(server_pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::optional<TurnRelay::Allocation> WaitForAllocation(const TurnRelay& relay) {
        const auto deadline = Clock::now() + kWait;
        while (Clock::now() < deadline && !relay.Failed()) {
            if (auto allocation = relay.Allocated()) return allocation;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    std::filesystem::path folder_;
    std::string server_;
    pid_t server_pid_ = -1;
};

// The peer's media reaches the local port from the relay's loopback socket, and what the
// local port sends back there reaches the peer from the relayed address; nothing else on
// this machine may send through the relay.
TEST_F(TurnRelayTest, CarriesMediaBothWaysBetweenThePeerAndTheLocalPort) {
    TurnRelay relay(server_, "user", "secret");
    const auto allocation = WaitForAllocation(relay);
    ASSERT_TRUE(allocation);
    EXPECT_EQ(allocation->relayed.address, INADDR_LOOPBACK);
    // No NAT on loopback: the server sees the relay's own port.
    EXPECT_TRUE(allocation->NatKeepsPorts());

    LoopbackSocket peer, library, stranger;
    relay.Carry({INADDR_LOOPBACK, static_cast<std::uint16_t>(peer.port)},
                static_cast<std::uint16_t>(library.port));
    // Until the channel is bound the server drops the peer's packets: the peer sends again.
    std::optional<Datagram> fromPeer;
    for (const auto deadline = Clock::now() + kWait; !fromPeer && Clock::now() < deadline;) {
        SendTo(peer.fd, "far end speaks", allocation->relayed.address, allocation->relayed.port);
        fromPeer = Receive(library.fd, 100ms);
    }
    ASSERT_TRUE(fromPeer);
    EXPECT_EQ(fromPeer->data, "far end speaks");

    const std::uint16_t relayLoopbackPort = fromPeer->FromPort();
    SendTo(stranger.fd, "stray", INADDR_LOOPBACK, relayLoopbackPort);
    SendTo(library.fd, "client speaks", INADDR_LOOPBACK, relayLoopbackPort);
    const auto toPeer = Receive(peer.fd, kWait);
    ASSERT_TRUE(toPeer);
    EXPECT_EQ(toPeer->data, "client speaks");
    EXPECT_EQ(toPeer->FromPort(), allocation->relayed.port);
}

TEST_F(TurnRelayTest, FailsOnAWrongPassword) {
    TurnRelay relay(server_, "user", "wrong");
    EXPECT_FALSE(WaitForAllocation(relay));
    EXPECT_TRUE(relay.Failed());
}

// A scripted server: it grants an allocation for two seconds and answers the first refresh
// as given.
class TurnRelayRefreshTest : public ::testing::Test {
  protected:
    // Answers the relay's requests up to its first refresh, with refreshAnswer to that one.
    void ServeUntilTheFirstRefresh(
        const std::vector<std::pair<std::uint16_t, std::string>>& refreshAnswer,
        std::uint16_t refreshType) {
        for (bool refreshed = false; !refreshed;) {
            const auto request = Receive(server_.fd, kWait);
            ASSERT_TRUE(request);
            const auto message = ParseStunMessage(request->data);
            ASSERT_TRUE(message);
            StunMessage answer;
            answer.id = message->id;
            if (message->type == turn::kAllocate) {
                answer.type = turn::kAllocate | turn::kSuccess;
                answer.attributes = {
                    {turn::kXorRelayedAddress, XorAddressValue({INADDR_LOOPBACK, 50000})},
                    {turn::kXorMappedAddress,
                     XorAddressValue({INADDR_LOOPBACK, request->FromPort()})},
                    {turn::kLifetime, Uint32Value(2)}};
            } else {
                ASSERT_EQ(message->type, turn::kRefresh);
                answer.type = refreshType;
                answer.attributes = refreshAnswer;
                refreshed = true;
            }
            const std::string bytes = EncodeStunMessage(answer, nullptr);
            sendto(server_.fd, bytes.data(), bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&request->from), sizeof request->from);
        }
    }

    LoopbackSocket server_;
    TurnRelay relay_{"127.0.0.1:" + std::to_string(server_.port), "user", "secret"};
};

// A refreshed allocation lives on: the relay refreshes it again when its time comes.
TEST_F(TurnRelayRefreshTest, AnsweredRefreshKeepsTheAllocation) {
    ServeUntilTheFirstRefresh({{turn::kLifetime, Uint32Value(2)}}, turn::kRefresh | turn::kSuccess);
    const auto next = Receive(server_.fd, kWait);
    ASSERT_TRUE(next);
    const auto message = ParseStunMessage(next->data);
    EXPECT_TRUE(message && message->type == turn::kRefresh);
    EXPECT_FALSE(relay_.Failed());
}

// A server that forgets the allocation, as after a restart, answers the refresh with 437
// (allocation mismatch): the relay must say it failed, so that another is allocated, rather
// than go on naming a dead address.
TEST_F(TurnRelayRefreshTest, AllocationTheServerForgotFails) {
    ServeUntilTheFirstRefresh(
        {{turn::kErrorCode, std::string("\x00\x00\x04\x25", 4) + "Allocation Mismatch"}},
        turn::kRefresh | turn::kError);
    for (const auto deadline = Clock::now() + kWait; !relay_.Failed() && Clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(relay_.Failed());
    EXPECT_TRUE(relay_.Allocated());
}

}  // namespace
}  // namespace sipstack
