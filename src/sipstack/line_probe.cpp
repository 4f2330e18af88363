#include "sipstack/line_probe.h"

#include <arpa/inet.h>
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
    if (stream) {
        std::memcpy(&target_, found->ai_addr, found->ai_addrlen);
        targetLength_ = found->ai_addrlen;
    }
    for (addrinfo* a = found; a && !stream && fd_ < 0; a = a->ai_next) {
        fd_ = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && connect(fd_, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    freeaddrinfo(found);
    if (!stream && fd_ < 0) return false;
    if (!stream) {
        sockaddr_storage local{};
        socklen_t length = sizeof(local);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        local_ = AddressText(local);
    }
    running_ = true;
    stream_ = stream;
    server_ = server;
    tag_ = RandomToken();
    reachable_ = true;
    awaiting_ = false;
    missed_ = 0;
    nextSend_ = Clock::now() + kInterval;
    return true;
}

void LineProbe::Stop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    running_ = false;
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

LineProbe::Change LineProbe::Poll(Clock::time_point now) {
    if (!running_) return Change::kNone;
    bool answered = false;
    bool refused = false;
    ReadAnswers(answered, refused);
    if (answered) {
        awaiting_ = false;
        missed_ = 0;
        if (!reachable_) {
            reachable_ = true;
            return Change::kBack;
        }
    }
    Change change = refused ? MarkLost() : Change::kNone;
    if (now < nextSend_) return change;
    if (awaiting_ && ++missed_ >= kMissesToLose && change == Change::kNone) change = MarkLost();
    nextSend_ = now + kInterval;
    if (!SendRequest() && change == Change::kNone) change = MarkLost();
    return change;
}

bool LineProbe::Connect() {
    if (fd_ >= 0) close(fd_);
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

bool LineProbe::SendRequest() {
    if (stream_) return Connect();
    ++cseq_;
    const std::string request =
        "OPTIONS sip:" + server_ + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " + local_ +
        ";branch=z9hG4bK" + RandomToken() + ";rport\r\n" + "Max-Forwards: 70\r\n" +
        "From: <sip:probe@" + local_ + ">;tag=" + tag_ + "\r\n" + "To: <sip:" + server_ + ">\r\n" +
        "Call-ID: " + tag_ + "-" + std::to_string(cseq_) + "\r\n" +
        "CSeq: " + std::to_string(cseq_) + " OPTIONS\r\n" + "Content-Length: 0\r\n\r\n";
    awaiting_ = true;
    return send(fd_, request.data(), request.size(), MSG_NOSIGNAL) >= 0;
}

}  // namespace sipstack
