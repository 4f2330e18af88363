#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

// A UDP socket bound to a free port on 127.0.0.1: its descriptor (-1 on failure) and, in
// port, the port.
namespace talvoro::test {

inline int OpenLoopbackUdp(int& port, int flags = 0) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | flags, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace talvoro::test
