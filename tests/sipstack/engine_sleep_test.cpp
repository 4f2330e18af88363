#include "sipstack/engine_sleep.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace sipstack {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A socket of the given family and type on loopback, bound to `port` (0: any free one).
class Socket {
  public:
    Socket(int family, int type, int port = 0) : fd_(socket(family, type, 0)) {
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto& in = reinterpret_cast<sockaddr_in&>(address);
            in.sin_family = AF_INET;
            in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            in.sin_port = htons(static_cast<in_port_t>(port));
            length = sizeof in;
        } else {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_addr = in6addr_loopback;
            in6.sin6_port = htons(static_cast<in_port_t>(port));
            length = sizeof in6;
        }
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                 getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    }
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }
    bool bound() const { return bound_; }

  private:
    int fd_;
    int port_ = 0;
    bool bound_ = false;
};

// The sleep must watch the SIP socket and nothing else: a stream socket on the same port
// number, or a datagram socket on another, is somebody else's and may stay readable.
TEST(EngineSleep, RecognisesOnlyTheDatagramSocketOnThePort) {
    // A stream socket on the datagram socket's port number: tried until the number is free
    // for both.
    std::unique_ptr<Socket> udp4Socket;
    std::unique_ptr<Socket> tcpSocket;
    for (int attempt = 0; attempt < 20 && !(tcpSocket && tcpSocket->bound()); ++attempt) {
        udp4Socket = std::make_unique<Socket>(AF_INET, SOCK_DGRAM);
        tcpSocket = std::make_unique<Socket>(AF_INET, SOCK_STREAM, udp4Socket->port());
    }
    const Socket& udp4 = *udp4Socket;
    const Socket& tcp = *tcpSocket;
    const Socket udp6(AF_INET6, SOCK_DGRAM);
    ASSERT_TRUE(udp4.bound() && udp6.bound() && tcp.bound());
    struct Case {
        int fd;
        int port;
        bool expected;
    };
    const Case cases[] = {
        {udp4.fd(), udp4.port(), true}, {udp6.fd(), udp6.port(), true},
        {tcp.fd(), udp4.port(), false}, {udp4.fd(), udp6.port(), false},
        {udp4.fd(), 0, false},          {-1, udp4.port(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUdpSocketOnPort(c.fd, c.port), c.expected)
            << "fd " << c.fd << " port " << c.port;
    EXPECT_EQ(FindUdpSocket(udp4.port()), udp4.fd());
    EXPECT_EQ(FindUdpSocket(udp6.port()), udp6.fd());
}

// Each of the three ends a sleep long before its time is up: a datagram on the watched
// socket, a wake-up sent before the sleep began and one sent during it; none of them ends
// a later sleep too.
TEST(EngineSleep, EndsOnADatagramOrAWakeUp) {
    const Socket sip(AF_INET6, SOCK_DGRAM);
    ASSERT_TRUE(sip.bound());
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_addr = in6addr_loopback;
    to.sin6_port = htons(static_cast<in_port_t>(sip.port()));
    const Socket sender(AF_INET6, SOCK_DGRAM);

    EngineSleep sleep;
    sleep.WatchUdpPort(sip.port());
    constexpr auto kLong = 30s;

    sendto(sender.fd(), "\r\n", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    auto start = Clock::now();
    sleep.Sleep(kLong);
    EXPECT_LT(Clock::now() - start, kLong) << "a datagram";
    char drained[8];
    recv(sip.fd(), drained, sizeof drained, 0);

    sleep.Wake();
    start = Clock::now();
    sleep.Sleep(kLong);
    EXPECT_LT(Clock::now() - start, kLong) << "a wake-up before";

    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        sleep.Wake();
    });
    start = Clock::now();
    sleep.Sleep(kLong);
    EXPECT_LT(Clock::now() - start, kLong) << "a wake-up during";
    waker.join();

    // Used up: a wake-up or datagram left over would end every later sleep at once.
    start = Clock::now();
    sleep.Sleep(100ms);
    EXPECT_GE(Clock::now() - start, 100ms);
}

}  // namespace
}  // namespace sipstack
