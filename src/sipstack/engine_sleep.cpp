/*
 * Puts the engine thread to sleep in ppoll on an eventfd and, while one is watched, the core's UDP
 * socket, with the caller's limit as the timeout. Wake adds to the eventfd's counter from any
 * thread, so a wake sent before a sleep ends that sleep at once, and Sleep drains the counter.
 * WatchUdpPort looks the socket up once, and Sleep drops it again when it no longer is a datagram
 * socket on that port or reports an error.
 */
#include "sipstack/engine_sleep.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "sipstack/own_sockets.h"

namespace sipstack {

EngineSleep::EngineSleep() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EngineSleep::~EngineSleep() {
    if (wakeFd_ >= 0) close(wakeFd_);
}

void EngineSleep::Wake() {
    const std::uint64_t one = 1;
    // The eventfd is non-blocking: should its counter ever be full, write fails with EAGAIN and
    // the loop stops, since it retries only on EINTR.
    while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void EngineSleep::WatchUdpPort(int port) {
    port_ = port;
    // A port of 0 or less watches nothing.
    socket_ = port > 0 ? FindUdpSocket(port) : -1;
}

void EngineSleep::Sleep(std::chrono::steady_clock::duration most) {
    // The core may have closed its socket and the number gone to another one since: then
    // the sleep is the timer's alone until a socket is watched again.
    if (socket_ >= 0 && !IsUdpSocketOnPort(socket_, port_)) socket_ = -1;
    pollfd watched[2] = {{wakeFd_, POLLIN, 0}, {socket_, POLLIN, 0}};
    // Negative limits become 0, a poll that returns at once; 1.5 s, for instance, gives 1 s and
    // 500000000 ns.
    const auto nanoseconds = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(most).count());
    const timespec timeout{static_cast<time_t>(nanoseconds / 1'000'000'000),
                           static_cast<long>(nanoseconds % 1'000'000'000)};
    // Timeout, error or signal end the sleep with nothing to drain; data on the socket is left for
    // the core to read.
    if (ppoll(watched, socket_ >= 0 ? 2 : 1, &timeout, nullptr) <= 0) return;
    std::uint64_t count = 0;
    if (watched[0].revents & POLLIN) {
        // One read empties the counter; the next fails with EAGAIN and ends the loop.
        while (read(wakeFd_, &count, sizeof count) > 0) {
        }
    }
    // A socket in error would end every sleep at once.
    if (watched[1].revents & (POLLERR | POLLHUP | POLLNVAL)) socket_ = -1;
}

bool IsUdpSocketOnPort(int fd, int port) {
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM)
        return false;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    in_port_t bound = 0;
    if (address.ss_family == AF_INET)
        bound = reinterpret_cast<const sockaddr_in&>(address).sin_port;
    else if (address.ss_family == AF_INET6)
        bound = reinterpret_cast<const sockaddr_in6&>(address).sin6_port;
    else
        return false;
    // The bound port is in network order, hence ntohs; a port of 0 or below never matches.
    return port > 0 && ntohs(bound) == port;
}

int FindUdpSocket(int port) {
    return FindOwnSocket([port](int fd) { return IsUdpSocketOnPort(fd, port); });
}

}  // namespace sipstack
