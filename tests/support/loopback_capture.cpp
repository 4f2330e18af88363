#include "support/loopback_capture.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace talvoro::test {
namespace {

// The local ports of this process's UDP sockets: its sockets' inodes matched against the
// kernel's tables of UDP sockets, IPv4 and IPv6.
std::set<std::uint16_t> OwnUdpPorts() {
    std::set<std::string> inodes;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::uint16_t> ports;
    for (const char* name : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        std::ifstream table(name);
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (inodes.contains(inode))
                ports.insert(static_cast<std::uint16_t>(
                    std::stoul(local.substr(local.rfind(':') + 1), nullptr, 16)));
        }
    }
    return ports;
}

// Loopback carries every test's traffic on the machine, each packet twice (leaving and
// arriving), and the socket queues it all until Collect reads: only UDP arrivals are let in,
// into a queue large enough for the seconds a call takes to set up, so that a busy machine
// does not push out the datagrams a test waits for.
constexpr int kQueueBytes = 32 << 20;

bool KeepUdpArrivalsOnly(int fd) {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 2, 0),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),  // the IPv4 header's protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    // Past the system's limit only with CAP_NET_ADMIN; without it, as large as the limit.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kQueueBytes, sizeof kQueueBytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kQueueBytes, sizeof kQueueBytes);
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
}

std::uint16_t PortAt(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace

LoopbackCapture::LoopbackCapture()
    : fd_(socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK, htons(ETH_P_IP))) {
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_IP);
    address.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
    if (fd_ >= 0 && (!KeepUdpArrivalsOnly(fd_) ||
                     bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)) {
        close(fd_);
        fd_ = -1;
    }
}

LoopbackCapture::~LoopbackCapture() {
    if (fd_ >= 0) close(fd_);
}

void LoopbackCapture::Drain() {
    std::uint8_t packet[2048];
    while (recv(fd_, packet, sizeof(packet), 0) >= 0) {
    }
}

std::vector<UdpDatagram> LoopbackCapture::Collect(
    size_t count, std::chrono::milliseconds timeout,
    const std::function<bool(const UdpDatagram&)>& keep) {
    std::vector<UdpDatagram> kept;
    std::uint8_t packet[65536];
    const std::set<std::uint16_t> own = OwnUdpPorts();
    const QDeadlineTimer deadline(timeout);
    while (kept.size() < count && !deadline.hasExpired()) {
        sockaddr_ll from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t size = recvfrom(fd_, packet, sizeof(packet), 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0) {
            QThread::msleep(5);
            continue;
        }
        // Loopback shows each packet leaving and arriving; keep the arrival.
        if (from.sll_pkttype == PACKET_OUTGOING || size < 20 || packet[9] != IPPROTO_UDP) continue;
        const size_t udp = (packet[0] & 0x0F) * 4;
        if (static_cast<size_t>(size) < udp + 8) continue;
        UdpDatagram datagram{PortAt(packet + udp), PortAt(packet + udp + 2), false,
                             std::vector<std::uint8_t>(packet + udp + 8, packet + size)};
        datagram.sent = own.contains(datagram.sourcePort);
        if ((datagram.sent || own.contains(datagram.destinationPort)) && keep(datagram))
            kept.push_back(std::move(datagram));
    }
    return kept;
}

}  // namespace talvoro::test
