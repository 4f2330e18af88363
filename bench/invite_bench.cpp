// The INVITE a call sends over UDP, caught on loopback by a socket standing in for the SIP
// server: its size against one IP packet (1300 bytes leaves room for the tunnels and VPNs
// on the way to a 1500-byte link) and the codecs it offers, in order.
//
//   invite_bench [--stun HOST:PORT] [--print]
//
// --print writes the INVITE itself after the figures.
// The STUN server defaults to a loopback port nobody answers, so nothing leaves the
// machine; name a lab's STUN server to see the INVITE with server-reflexive candidates, and
// set TALVORO_TURN_SERVER, TALVORO_TURN_USER and TALVORO_TURN_PASSWORD to add relay ones.
// The call goes out after a registration, as the client's do (the stand-in server leaves it
// unanswered): the relay's credentials are handed to the engine with it.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "sipstack/sipstack.h"

namespace {

constexpr size_t kLimit = 1300;
constexpr size_t kIpUdpHeaders = 28;
constexpr int kWaitMs = 10000;

void Ignore(void*, unsigned int, intptr_t, intptr_t) {}

struct Listener {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int port = 0;
    Listener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { close(fd); }
    // The first INVITE that arrives within kWaitMs; other requests are passed over.
    std::string Invite() const {
        char packet[65536];
        for (;;) {
            pollfd waiting{fd, POLLIN, 0};
            if (poll(&waiting, 1, kWaitMs) != 1) return {};
            const ssize_t size = recv(fd, packet, sizeof(packet), 0);
            if (size > 7 && std::strncmp(packet, "INVITE ", 7) == 0) return {packet, size_t(size)};
        }
    }
};

// "opus/48000 G722/8000 ..." in the order of the audio m-line, from its rtpmap lines.
std::string CodecOrder(const std::string& invite) {
    std::map<std::string, std::string> names;
    std::string formats;
    std::istringstream lines(invite);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("m=audio ", 0) == 0) {
            std::istringstream fields(line);
            std::string skip;
            fields >> skip >> skip >> skip;
            std::getline(fields, formats);
        } else if (line.rfind("a=rtpmap:", 0) == 0) {
            const auto space = line.find(' ');
            if (space != std::string::npos)
                names[line.substr(9, space - 9)] = line.substr(space + 1);
        }
    }
    std::string order;
    std::istringstream numbers(formats);
    for (std::string number; numbers >> number;)
        order += (order.empty() ? "" : " ") + (names.count(number) ? names[number] : number);
    return order;
}

int CountLines(const std::string& invite, const std::string& prefix) {
    int count = 0;
    for (size_t at = invite.find("\n" + prefix); at != std::string::npos;
         at = invite.find("\n" + prefix, at + 1))
        ++count;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    std::string stun = "127.0.0.1:9";
    bool print = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stun") == 0 && i + 1 < argc) {
            stun = argv[++i];
        } else if (std::strcmp(argv[i], "--print") == 0) {
            print = true;
        } else {
            std::fputs("usage: invite_bench [--stun HOST:PORT] [--print]\n", stderr);
            return 2;
        }
    }
    setenv("TALVORO_STUN_SERVER", stun.c_str(), 1);
    const Listener server;
    if (server.port == 0 || sip_init(&Ignore, nullptr, "bench", 0, 1) != 0) {
        std::fputs("invite_bench: cannot start\n", stderr);
        return 1;
    }
    const std::string address = "127.0.0.1:" + std::to_string(server.port);
    sip_register("1001", "secret", address.c_str(), 3600);
    const int call = sip_call("1001", "88880001", address.c_str());
    const std::string invite = call >= 0 ? server.Invite() : std::string();
    sip_quit();
    if (invite.empty()) {
        std::fputs("invite_bench: no INVITE arrived\n", stderr);
        return 1;
    }
    const size_t packet = invite.size() + kIpUdpHeaders;
    std::printf("INVITE over UDP: %zu bytes (%zu in the IP packet), %s %zu\n", invite.size(),
                packet, invite.size() < kLimit ? "under" : "NOT under", kLimit);
    std::printf("codecs offered: %s\n", CodecOrder(invite).c_str());
    std::printf("SRTP key lines: %d, ICE candidates: %d\n",
                CountLines(invite, "a=crypto:") + CountLines(invite, "a=acap:"),
                CountLines(invite, "a=candidate:"));
    if (print) std::fputs(invite.c_str(), stdout);
    return invite.size() < kLimit ? 0 : 1;
}
