#include "support/silent_dns.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "support/sip_support.h"

namespace talvoro::test {

bool EnterPrivateNetwork(const std::filesystem::path& resolvConf) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
    // Making all mounts private keeps the bind mount below inside this namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    const bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    close(fd);
    return up;
}

SilentDns::SilentDns() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding port 53 needs root. On failure no thread starts, which the destructor's joinable
    // check allows for.
    listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (listening_) thread_ = std::thread([this] { Serve(); });
}

SilentDns::~SilentDns() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
}

bool SilentDns::WaitForQuery() {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, kSipWait, [this] { return !queries_.empty(); });
}

bool SilentDns::Retried() const {
    std::lock_guard lock(mutex_);
    return retried_;
}

void SilentDns::Serve() {
    pollfd wait{fd_, POLLIN, 0};
    while (!stop_) {
        // The 50-ms poll timeout lets Serve notice stop_ within that time.
        if (poll(&wait, 1, 50) <= 0) continue;
        unsigned char packet[512];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t size =
            recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (size < 2) continue;
        // The query id is the first two header bytes, big-endian: 0x12 0x34 gives 0x1234.
        const std::pair<int, int> query{ntohs(from.sin_port), packet[0] << 8 | packet[1]};
        std::lock_guard lock(mutex_);
        // insert reports false for a pair already seen, and once set, retried_ stays true.
        retried_ = retried_ || !queries_.insert(query).second;
        arrived_.notify_all();
    }
}

}  // namespace talvoro::test
