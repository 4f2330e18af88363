#include "sipstack/line_probe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace sipstack {
namespace {

struct HostPort {
    std::string host;
    std::string port = "5060";
};

HostPort SplitServer(const std::string& server) {
    HostPort out;
    if (!server.empty() && server.front() == '[') {
        const auto close = server.find(']');
        out.host = server.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < server.size() && server[close + 1] == ':')
            out.port = server.substr(close + 2);
        return out;
    }
    const auto colon = server.find(':');
    if (colon != std::string::npos && server.find(':', colon + 1) == std::string::npos) {
        out.host = server.substr(0, colon);
        out.port = server.substr(colon + 1);
    } else {
        out.host = server;
    }
    return out;
}

std::string AddressText(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof(host));
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6.sin6_port));
    }
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in4.sin_addr, host, sizeof(host));
    return std::string(host) + ":" + std::to_string(ntohs(in4.sin_port));
}

std::string RandomToken() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char text[17];
    snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

// Whether a route leads to address; local: the address packets to it would leave from.
bool Routed(const sockaddr& address, socklen_t length, sockaddr_storage* local = nullptr) {
    const int fd = socket(address.sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_storage own{};
    socklen_t ownLength = sizeof(own);
    const bool routed = connect(fd, &address, length) == 0 &&
                        getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) == 0;
    close(fd);
    if (routed && local) *local = own;
    return routed;
}

bool SameHost(const sockaddr& a, const sockaddr_storage& b) {
    if (a.sa_family != b.ss_family) return false;
    if (a.sa_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr,
                           sizeof(in6_addr)) == 0;
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
}

// Whether the interface holding the local address is up with its carrier (a cable in, a
// wireless link joined). An address no interface holds, or a list that cannot be read,
// counts as up: the probes decide then.
bool InterfaceRunning(const sockaddr_storage& local) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;
    bool running = true;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_addr && SameHost(*a->ifa_addr, local)) {
            running = (a->ifa_flags & (IFF_UP | IFF_RUNNING)) == (IFF_UP | IFF_RUNNING);
            break;
        }
    }
    freeifaddrs(list);
    return running;
}

}  // namespace

LineProbe::~LineProbe() {
    Stop();
}

bool LineProbe::Start(const std::string& server, bool stream) {
    Stop();
    const HostPort target = SplitServer(server);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (target.host.empty() ||
        getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found) != 0)
        return false;
    // The first address a route leads to; with none yet (no network at the moment), the
    // first address, tried again with every request.
    const addrinfo* chosen = found;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (Routed(*a->ai_addr, a->ai_addrlen)) {
            chosen = a;
            break;
        }
    }
    std::memcpy(&target_, chosen->ai_addr, chosen->ai_addrlen);
    targetLength_ = chosen->ai_addrlen;
    freeaddrinfo(found);
    running_ = true;
    stream_ = stream;
    server_ = server;
    tag_ = RandomToken();
    reachable_ = true;
    linkDown_ = false;
    hurry_ = false;
    awaiting_ = false;
    missed_ = 0;
    const auto now = Clock::now();
    nextSend_ = now + kInterval;
    nextLinkCheck_ = now + kLinkCheckInterval;
    return true;
}

void LineProbe::Stop() {
    CloseSocket();
    running_ = false;
}

void LineProbe::CloseSocket() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

LineProbe::Change LineProbe::MarkLost() {
    awaiting_ = false;
    if (!reachable_) return Change::kNone;
    reachable_ = false;
    return Change::kLost;
}

void LineProbe::ReadAnswers(bool& answered, bool& refused) {
    if (fd_ < 0) return;
    if (stream_) {
        pollfd connecting{fd_, POLLOUT, 0};
        if (poll(&connecting, 1, 0) != 1) return;
        int error = 0;
        socklen_t length = sizeof(error);
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        (error == 0 ? answered : refused) = true;
        close(fd_);
        fd_ = -1;
        return;
    }
    char packet[2048];
    for (;;) {
        const ssize_t size = recv(fd_, packet, sizeof(packet), 0);
        if (size < 0) {
            refused = refused || errno == ECONNREFUSED;
            if (errno != ECONNREFUSED) break;
            continue;
        }
        answered = answered || std::string_view(packet, size).substr(0, 8) == "SIP/2.0 ";
    }
}

void LineProbe::NoteAnswered() {
    reachable_ = true;
    hurry_ = false;
    awaiting_ = false;
    missed_ = 0;
}

bool LineProbe::LinkUp() const {
    sockaddr_storage local{};
    return Routed(reinterpret_cast<const sockaddr&>(target_), targetLength_, &local) &&
           InterfaceRunning(local);
}

LineProbe::Change LineProbe::Poll(Clock::time_point now) {
    if (!running_) return Change::kNone;
    if (now >= nextLinkCheck_) {
        nextLinkCheck_ = now + kLinkCheckInterval;
        if (!LinkUp()) {
            linkDown_ = true;
            return MarkLost();
        }
        if (linkDown_) {
            // Back on the network, perhaps with another address: a new socket, and a request
            // at once, so that the registration follows within a moment.
            linkDown_ = false;
            hurry_ = true;
            CloseSocket();
            missed_ = 0;
            nextSend_ = now;
        }
    }
    if (linkDown_) return Change::kNone;
    bool answered = false;
    bool refused = false;
    ReadAnswers(answered, refused);
    if (answered) {
        awaiting_ = false;
        hurry_ = false;
        missed_ = 0;
        if (!reachable_) {
            reachable_ = true;
            return Change::kBack;
        }
    }
    Change change = refused ? MarkLost() : Change::kNone;
    if (now < nextSend_) return change;
    if (awaiting_ && ++missed_ >= kMissesToLose && change == Change::kNone) change = MarkLost();
    nextSend_ = now + (hurry_ ? kLinkCheckInterval : kInterval);
    if (!SendRequest() && change == Change::kNone) change = MarkLost();
    return change;
}

bool LineProbe::Connect() {
    CloseSocket();
    fd_ = socket(target_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    awaiting_ = true;
    if (fd_ < 0) return false;
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&target_), targetLength_) == 0 ||
        errno == EINPROGRESS)
        return true;
    close(fd_);
    fd_ = -1;
    return false;
}

bool LineProbe::OpenDatagram() {
    fd_ = socket(target_.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&target_), targetLength_) == 0) {
        sockaddr_storage local{};
        socklen_t length = sizeof(local);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        local_ = AddressText(local);
        return true;
    }
    CloseSocket();
    return false;
}

bool LineProbe::SendRequest() {
    if (stream_) return Connect();
    awaiting_ = true;
    if (fd_ < 0 && !OpenDatagram()) return false;
    ++cseq_;
    const std::string request =
        "OPTIONS sip:" + server_ + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " + local_ +
        ";branch=z9hG4bK" + RandomToken() + ";rport\r\n" + "Max-Forwards: 70\r\n" +
        "From: <sip:probe@" + local_ + ">;tag=" + tag_ + "\r\n" + "To: <sip:" + server_ + ">\r\n" +
        "Call-ID: " + tag_ + "-" + std::to_string(cseq_) + "\r\n" +
        "CSeq: " + std::to_string(cseq_) + " OPTIONS\r\n" + "Content-Length: 0\r\n\r\n";
    return send(fd_, request.data(), request.size(), MSG_NOSIGNAL) >= 0;
}

}  // namespace sipstack
