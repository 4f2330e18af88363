/*
 * Stands in for a SIP server that never answers. The constructor takes a loopback port the system
 * chooses for UDP and, unless udpOnly, a listening TCP socket on the same number, trying up to 20
 * times. Next and AwaitUnusedConnection both drive Serve, which polls the UDP socket, the listener
 * and every accepted connection in steps of at most 100 ms until a request of the wanted method
 * arrives, the caller's condition holds or the time runs out. TCP bytes build up per connection
 * and are cut into whole messages by the blank line and Content-Length; messages of other methods
 * are dropped. A connection closed while its buffer is empty raises the count that
 * AwaitUnusedConnection reads.
 */
#include "support/stand_in_sip_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace talvoro::test {
namespace {

// A socket of type bound to port on 127.0.0.1 (0: one the system chooses); -1 when the port
// is taken.
int BoundSocket(int type, int port) {
    // Zeroed first; the port and the loopback address go in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    // When bind fails the socket is closed here, so the caller only ever sees -1 and has nothing
    // to close.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // After a bind to port 0 this reports the number the kernel picked.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The whole SIP message at the start of stream, or "" while it is incomplete.
std::string WholeMessage(const std::string& stream) {
    // Headers end at the first blank line, and the body is as long as Content-Length says (0 when
    // absent). With the blank line at offset 100 and "Content-Length: 20" the message needs 124
    // bytes; with 110 buffered the result is "" and the caller waits for more.
    const auto end = stream.find("\r\n\r\n");
    if (end == std::string::npos) return {};
    size_t body = 0;
    std::istringstream lines(stream.substr(0, end));
    for (std::string line; std::getline(lines, line);)
        if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
            body = std::strtoul(line.c_str() + 15, nullptr, 10);
    // The name match is case-insensitive, 15 being the length of "Content-Length:"; strtoul skips
    // the spaces after the colon, and a later such line overrides an earlier one.
    const size_t size = end + 4 + body;
    return stream.size() >= size ? stream.substr(0, size) : std::string();
}

// The space after the method keeps "REGISTER" from matching a request line that only starts with
// those letters.
bool IsRequest(const std::string& message, const std::string& method) {
    return message.starts_with(method + " ");
}

}  // namespace

StandInSipServer::StandInSipServer(bool udpOnly) {
    // port_ stays 0 until both sockets are in place, which ends the loop and is what port()
    // reports on failure.
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
        udp_ = BoundSocket(SOCK_DGRAM, 0);
        if (udp_ < 0) continue;
        // TCP must take the UDP socket's number; when another socket holds it for TCP, both are
        // closed below and a fresh UDP port is tried.
        tcp_ = udpOnly ? -1 : BoundSocket(SOCK_STREAM, PortOf(udp_));
        if (udpOnly || (tcp_ >= 0 && listen(tcp_, 8) == 0)) {
            port_ = PortOf(udp_);
            break;
        }
        // Reset to -1 so neither the next attempt nor the destructor closes these numbers again.
        close(udp_);
        if (tcp_ >= 0) close(tcp_);
        udp_ = tcp_ = -1;
    }
}

StandInSipServer::~StandInSipServer() {
    for (const Connection& connection : connections_)
        close(connection.fd);
    if (tcp_ >= 0) close(tcp_);
    if (udp_ >= 0) close(udp_);
}

// The condition never holds, so only a matching request or the deadline ends the wait.
CaughtRequest StandInSipServer::Next(const std::string& method, std::chrono::milliseconds timeout) {
    return Serve(
        method, [] { return false; }, timeout);
}

bool StandInSipServer::AwaitUnusedConnection(std::chrono::milliseconds timeout) {
    // With an empty method no request is ever returned; all traffic is read and dropped while the
    // count is watched.
    Serve(
        "", [this] { return unusedConnections_ > 0; }, timeout);
    // The answer is read from the count because Serve returns an empty request in this mode.
    return unusedConnections_ > 0;
}

CaughtRequest StandInSipServer::Serve(const std::string& method, const std::function<bool()>& done,
                                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // udp_ below 0 means the constructor failed, and an empty request comes back at once.
    while (udp_ >= 0 && !done() && std::chrono::steady_clock::now() < deadline) {
        // Rebuilt each round because connections come and go; in udpOnly mode tcp_ is -1, which
        // poll ignores, so slot 1 never reports.
        std::vector<pollfd> waiting{{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
        for (const Connection& connection : connections_)
            waiting.push_back({connection.fd, POLLIN, 0});
        // The 100 ms limit makes the deadline and done() be checked at least that often; a timeout
        // or poll error just loops.
        if (poll(waiting.data(), waiting.size(), 100) <= 0) continue;
        if (waiting[0].revents & POLLIN) {
            char packet[65536];
            const ssize_t size = recv(udp_, packet, sizeof(packet), 0);
            // A failed recv gives an empty message, which matches no method; each datagram is one
            // message, and unwanted ones are discarded.
            const std::string message(packet, size > 0 ? size_t(size) : 0);
            if (!method.empty() && IsRequest(message, method)) return {message, "UDP"};
        }
        if (waiting[1].revents & POLLIN) Accept();
        // Called on every wake-up, even one caused only by UDP, since it polls each connection
        // itself without waiting.
        if (std::string message = ReadConnections(method); !message.empty())
            return {message, "TCP"};
    }
    return {};
}

void StandInSipServer::Accept() {
    const int fd = accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) connections_.push_back({fd, {}});
}

// The first request of method any connection has delivered whole; closed connections are
// dropped.
std::string StandInSipServer::ReadConnections(const std::string& method) {
    // An explicit iterator because closed connections are erased in the loop.
    for (auto it = connections_.begin(); it != connections_.end();) {
        pollfd waiting{it->fd, POLLIN, 0};
        char data[65536];
        // A zero-timeout poll keeps the read from blocking; -1 means nothing arrived and the
        // buffer is kept as is.
        const ssize_t size = poll(&waiting, 1, 0) == 1 ? recv(it->fd, data, sizeof(data), 0) : -1;
        // recv returning 0 means the peer closed; the connection counts as unused when its buffer
        // holds nothing at that moment.
        if (size == 0) {
            if (it->received.empty()) ++unusedConnections_;
            close(it->fd);
            it = connections_.erase(it);
            continue;
        }
        if (size > 0) it->received.append(data, size_t(size));
        // Whole messages are taken off the buffer one by one; a match returns at once, leaving
        // later messages buffered and the remaining connections unread until the next call.
        for (std::string message = WholeMessage(it->received); !message.empty();
             message = WholeMessage(it->received)) {
            it->received.erase(0, message.size());
            if (!method.empty() && IsRequest(message, method)) return message;
        }
        ++it;
    }
    return {};
}

}  // namespace talvoro::test
