#include "sipstack/line_probe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "sipstack/detached.h"
#include "sipstack/own_sockets.h"
#include "sipstack/sip_targets.h"

namespace sipstack {
namespace {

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

// An IPv4 address as an IPv6 socket shows it (::ffff:192.0.2.1), as the address itself.
sockaddr_storage Unmapped(const sockaddr_storage& address) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (address.ss_family != AF_INET6 || !IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) return address;
    sockaddr_storage plain{};
    auto& in4 = reinterpret_cast<sockaddr_in&>(plain);
    in4.sin_family = AF_INET;
    in4.sin_port = in6.sin6_port;
    std::memcpy(&in4.sin_addr, &in6.sin6_addr.s6_addr[12], sizeof(in4.sin_addr));
    return plain;
}

bool SameAddress(const sockaddr_storage& peer, const LineProbe::Target& target) {
    const sockaddr_storage a = Unmapped(peer);
    const sockaddr_storage b = Unmapped(target.address);
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& b6 = reinterpret_cast<const sockaddr_in6&>(b);
        return a6.sin6_port == b6.sin6_port &&
               std::memcmp(&a6.sin6_addr, &b6.sin6_addr, sizeof(in6_addr)) == 0;
    }
    const auto& a4 = reinterpret_cast<const sockaddr_in&>(a);
    const auto& b4 = reinterpret_cast<const sockaddr_in&>(b);
    return a4.sin_port == b4.sin_port && a4.sin_addr.s_addr == b4.sin_addr.s_addr;
}

// The kernel's record of fd when it is an open TCP connection to target.
std::optional<tcp_info> ConnectionTo(int fd, const LineProbe::Target& target) {
    int type = 0;
    socklen_t length = sizeof(type);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return std::nullopt;
    sockaddr_storage peer{};
    length = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        !SameAddress(peer, target))
        return std::nullopt;
    tcp_info info{};
    length = sizeof(info);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        info.tcpi_state != TCP_ESTABLISHED)
        return std::nullopt;
    return info;
}

// The addresses of the server's targets in the order the registration tries them: for each
// target the first address a route leads to, or with none yet (no network at the moment)
// its first address. The server is reached over IPv6 alone when it is given by its IPv6
// address, or when its targets have IPv6 addresses and none in IPv4; a name that cannot be
// looked up counts as IPv4.
LineProbe::Lookup LookUp(const SipServer& server) {
    LineProbe::Lookup found;
    bool ipv4 = false;
    bool ipv6 = false;
    for (const SipTarget& target : ResolveSipTargets(server)) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* list = nullptr;
        if (getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &list) != 0) continue;
        const addrinfo* chosen = nullptr;
        for (const addrinfo* a = list; a; a = a->ai_next) {
            ipv4 = ipv4 || a->ai_family == AF_INET;
            ipv6 = ipv6 || a->ai_family == AF_INET6;
            if (!chosen && Routed(*a->ai_addr, a->ai_addrlen)) chosen = a;
        }
        if (!chosen) chosen = list;
        LineProbe::Target address;
        std::memcpy(&address.address, chosen->ai_addr, chosen->ai_addrlen);
        address.length = chosen->ai_addrlen;
        found.targets.push_back(address);
        freeaddrinfo(list);
    }
    found.ipv6Only = server.Ipv6() || (ipv6 && !ipv4);
    return found;
}

}  // namespace

LineProbe::~LineProbe() {
    Stop();
}

void LineProbe::Start(const SipServer& server) {
    Stop();
    running_ = true;
    // A lookup of the same server still under way serves this start too: one that waits on
    // a silent DNS server is not joined by another at every registration attempt.
    const bool lookingUp = lookup_.valid() && server == server_ &&
                           lookup_.wait_for(Clock::duration::zero()) != std::future_status::ready;
    server_ = server;
    if (!lookingUp) StartLookUp();
    targets_.clear();
    ipv6Only_.reset();
    current_ = 0;
    tag_ = RandomToken();
    reachable_ = true;
    linkDown_ = false;
    hurry_ = false;
    awaiting_ = false;
    missed_ = 0;
    checkAsked_.reset();
    pongsHeard_ = false;
    unansweredSince_.reset();
    streamFd_ = -1;
    const auto now = Clock::now();
    registrationAnswered_ = now;
    nextSend_ = now + kInterval;
    nextLinkCheck_ = now + kLinkCheckInterval;
}

// On a thread of its own that nobody waits for: a DNS server that does not answer must not
// hold up the engine thread, nor its shutdown.
void LineProbe::StartLookUp() {
    lookup_ = RunDetached([server = server_] { return LookUp(server); });
}

std::optional<bool> LineProbe::TakeIpv6Only() {
    return std::exchange(ipv6Only_, std::nullopt);
}

void LineProbe::Stop() {
    CloseSocket();
    running_ = false;
}

void LineProbe::CloseSocket() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool LineProbe::Stream() const {
    return server_.transport != SipTransport::kUdp;
}

// A target that cannot be looked up now (no network, no DNS) is looked up again at the next
// interval.
bool LineProbe::AdoptTargets(Clock::time_point now) {
    if (!targets_.empty()) return true;
    if (!lookup_.valid()) {
        if (now >= nextSend_) StartLookUp();
        return false;
    }
    if (lookup_.wait_for(Clock::duration::zero()) != std::future_status::ready) return false;
    Lookup found = lookup_.get();
    targets_ = std::move(found.targets);
    ipv6Only_ = found.ipv6Only;
    current_ = 0;
    if (targets_.empty()) nextSend_ = now + kInterval;
    return !targets_.empty();
}

void LineProbe::NextTarget() {
    if (targets_.size() < 2) return;
    current_ = (current_ + 1) % targets_.size();
    CloseSocket();
}

LineProbe::Change LineProbe::MarkLost() {
    awaiting_ = false;
    checkAsked_.reset();
    if (!reachable_) return Change::kNone;
    reachable_ = false;
    return Change::kLost;
}

LineProbe::Change LineProbe::AskRegistration(Clock::time_point now) {
    if (checkAsked_) return Change::kNone;
    checkAsked_ = now;
    return Change::kCheck;
}

// Silence is a doubt only when the registration has not been heard for a while: a server
// that drops OPTIONS and answers its registration keeps the line.
LineProbe::Change LineProbe::Doubt(Clock::time_point now) {
    if (reachable_ && now - registrationAnswered_ < kRegistrationCheckInterval)
        return Change::kNone;
    return AskRegistration(now);
}

void LineProbe::ReadAnswers(bool& answered, bool& refused) {
    if (fd_ < 0) return;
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

void LineProbe::NoteAnswered(Clock::time_point now) {
    reachable_ = true;
    hurry_ = false;
    awaiting_ = false;
    missed_ = 0;
    checkAsked_.reset();
    registrationAnswered_ = now;
}

bool LineProbe::LinkUp() const {
    sockaddr_storage local{};
    return Routed(reinterpret_cast<const sockaddr&>(Current().address), Current().length, &local) &&
           InterfaceRunning(local);
}

LineProbe::Clock::time_point LineProbe::NextDue() const {
    const auto due = std::min(nextSend_, nextLinkCheck_);
    return checkAsked_ ? std::min(due, *checkAsked_ + kConfirmWait) : due;
}

// A pulled cable loses the line at once. Back on the network, perhaps with another address:
// a new socket, OPTIONS at once and the registration refreshed, so that the line is back
// within a moment.
LineProbe::Change LineProbe::CheckLink(Clock::time_point now) {
    nextLinkCheck_ = now + kLinkCheckInterval;
    if (!LinkUp()) {
        linkDown_ = true;
        return MarkLost();
    }
    if (!linkDown_) return Change::kNone;
    linkDown_ = false;
    hurry_ = true;
    CloseSocket();
    missed_ = 0;
    nextSend_ = now;
    return AskRegistration(now);
}

// An answer after the line was lost asks for the registration again (a restarted registrar
// may have lost the binding); a refused port asks at once whether the registration still
// holds, and the probe moves on to the next target, as the registration does when a target
// is gone.
LineProbe::Change LineProbe::ReadOptions(Clock::time_point now) {
    bool answered = false;
    bool refused = false;
    ReadAnswers(answered, refused);
    if (answered) {
        awaiting_ = false;
        hurry_ = false;
        missed_ = 0;
        if (!reachable_) return AskRegistration(now);
    }
    if (!refused) return Change::kNone;
    NextTarget();
    return AskRegistration(now);
}

LineProbe::Change LineProbe::SendOptions(Clock::time_point now) {
    if (now < nextSend_) return Change::kNone;
    nextSend_ = now + (hurry_ ? kLinkCheckInterval : kInterval);
    if (Stream()) return WatchStream(now);
    Change change = Change::kNone;
    // Silence moves the probe on only once it is in doubt: a target that drops OPTIONS and
    // answers the registration is the one to stay with.
    if (awaiting_ && ++missed_ >= kMissesToDoubt) {
        missed_ = 0;
        change = Doubt(now);
        if (change != Change::kNone) NextTarget();
    }
    if (!SendRequest() && change == Change::kNone) change = Doubt(now);
    return change;
}

LineProbe::Change LineProbe::Poll(Clock::time_point now) {
    if (!running_ || !AdoptTargets(now)) return Change::kNone;
    if (now >= nextLinkCheck_) {
        const Change change = CheckLink(now);
        if (change != Change::kNone) return change;
    }
    if (linkDown_) return Change::kNone;
    if (checkAsked_ && now - *checkAsked_ >= kConfirmWait) {
        const Change change = MarkLost();
        if (change != Change::kNone) return change;
    }
    const Change change = ReadOptions(now);
    return change != Change::kNone ? change : SendOptions(now);
}

bool LineProbe::OpenDatagram() {
    fd_ = socket(Current().address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&Current().address),
                            Current().length) == 0) {
        sockaddr_storage local{};
        socklen_t length = sizeof(local);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        local_ = AddressText(local);
        return true;
    }
    CloseSocket();
    return false;
}

// Over TCP and TLS the probe sends nothing. The engine's keep-alives, CRLF pings that a
// server answers with a CRLF pong (RFC 5626), travel the registration's own connection, and
// the kernel tells when that connection last sent and last received: data sent and left
// unanswered for kPongWait is a ping without its pong. The wait counts from the send first
// seen unanswered: the kernel's time of the last send moves on with each retransmission of
// an unanswered ping, for some 20 s before its gaps grow past kPongWait. Once the server has
// been heard answering pings, a missing pong asks the registration at once; a server that
// never answers them is asked only as often as the rule for silence allows, as is one with
// no connection open.
LineProbe::Change LineProbe::WatchStream(Clock::time_point now) {
    std::optional<StreamTimes> times;
    for (size_t tried = 0; tried < targets_.size() && !times; ++tried) {
        times = RegistrationStream();
        if (!times) current_ = (current_ + 1) % targets_.size();
    }
    if (!times || times->received >= times->sent) unansweredSince_.reset();
    if (!times) return Doubt(now);
    if (times->received >= times->sent) {
        if (times->sent > registrationAnswered_) pongsHeard_ = true;
        return Change::kNone;
    }
    if (!unansweredSince_) unansweredSince_ = times->sent;
    if (now - *unansweredSince_ < kPongWait) return Change::kNone;
    return pongsHeard_ ? AskRegistration(now) : Doubt(now);
}

// The connection found last time while it is still open to the current target; otherwise
// this process's descriptors are searched for one, which is kept for the next round.
std::optional<LineProbe::StreamTimes> LineProbe::RegistrationStream() {
    std::optional<tcp_info> info;
    if (streamFd_ >= 0) info = ConnectionTo(streamFd_, Current());
    if (!info) {
        streamFd_ = FindOwnSocket([&](int fd) {
            info = ConnectionTo(fd, Current());
            return info.has_value();
        });
    }
    if (!info) return std::nullopt;
    const auto now = Clock::now();
    return StreamTimes{now - std::chrono::milliseconds(info->tcpi_last_data_sent),
                       now - std::chrono::milliseconds(info->tcpi_last_data_recv)};
}

bool LineProbe::SendRequest() {
    awaiting_ = true;
    if (fd_ < 0 && !OpenDatagram()) return false;
    ++cseq_;
    const std::string uri = "sip:" + server_.HostPort();
    const std::string request =
        "OPTIONS " + uri + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " + local_ + ";branch=z9hG4bK" +
        RandomToken() + ";rport\r\n" + "Max-Forwards: 70\r\n" + "From: <sip:probe@" + local_ +
        ">;tag=" + tag_ + "\r\n" + "To: <" + uri + ">\r\n" + "Call-ID: " + tag_ + "-" +
        std::to_string(cseq_) + "\r\n" + "CSeq: " + std::to_string(cseq_) + " OPTIONS\r\n" +
        "Content-Length: 0\r\n\r\n";
    return send(fd_, request.data(), request.size(), MSG_NOSIGNAL) >= 0;
}

}  // namespace sipstack
