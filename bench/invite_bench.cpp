// The INVITE a call sends, caught on loopback by sockets standing in for the SIP server: its
// size against one IP packet (1300 bytes leaves room for the tunnels and VPNs on the way to
// a 1500-byte link), the transport it took and the codecs it offers, in order.
//
//   invite_bench [--stun HOST:PORT] [--udp-only] [--print]
//
// The stand-in server listens on UDP and, unless --udp-only, on TCP on the same port, as a
// server offering both does. --print writes the INVITE itself after the figures.
// The STUN server defaults to a loopback port nobody answers, so nothing leaves the
// machine; name a lab's STUN server to see the INVITE with server-reflexive candidates, and
// set TALVORO_TURN_SERVER, TALVORO_TURN_USER and TALVORO_TURN_PASSWORD to add relay ones
// (the engine then sends the call over TCP to a server that takes TCP connections).
// The call goes out after a registration, as the client's do (the stand-in server leaves it
// unanswered): the relay's credentials are handed to the engine with it.
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sipstack/sipstack.h"

namespace {

constexpr size_t kLimit = 1300;
constexpr size_t kIpUdpHeaders = 28;
constexpr int kWaitMs = 10000;

void Ignore(void*, unsigned int, intptr_t, intptr_t) {}

struct Invite {
    std::string text;
    const char* transport = "";
};

// A socket of type bound to port on 127.0.0.1 (0: one the system chooses); -1 when the port
// is taken.
int BoundSocket(int type, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The whole SIP message at the start of stream, or "" while it is incomplete.
std::string WholeMessage(const std::string& stream) {
    const auto end = stream.find("\r\n\r\n");
    if (end == std::string::npos) return {};
    size_t body = 0;
    std::istringstream lines(stream.substr(0, end));
    for (std::string line; std::getline(lines, line);)
        if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
            body = std::strtoul(line.c_str() + 15, nullptr, 10);
    const size_t size = end + 4 + body;
    return stream.size() >= size ? stream.substr(0, size) : std::string();
}

struct Connection {
    int fd;
    std::string received;
};

// A SIP server's UDP port and, unless udpOnly, TCP on the same port.
struct Listener {
    int udp = -1;
    int tcp = -1;
    int port = 0;
    std::vector<Connection> connections;
    // Connections the server has accepted and seen closed with nothing sent: the engine's
    // checks whether it takes TCP.
    int emptyConnections = 0;

    explicit Listener(bool udpOnly) {
        for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
            udp = BoundSocket(SOCK_DGRAM, 0);
            if (udp < 0) continue;
            if (udpOnly) {
                port = PortOf(udp);
                break;
            }
            tcp = BoundSocket(SOCK_STREAM, PortOf(udp));
            if (tcp >= 0 && listen(tcp, 8) == 0) {
                port = PortOf(udp);
            } else {
                close(udp);
                if (tcp >= 0) close(tcp);
                udp = tcp = -1;
            }
        }
    }
    ~Listener() {
        for (const Connection& connection : connections)
            close(connection.fd);
        if (tcp >= 0) close(tcp);
        if (udp >= 0) close(udp);
    }

    // The next INVITE within kWaitMs; REGISTERs are passed over.
    Invite Next() {
        return Serve([] { return false; });
    }

    // Waits until the engine has opened a TCP connection and closed it unused, as it does
    // to learn whether the server takes TCP.
    bool AwaitTcpCheck() {
        Serve([this] { return emptyConnections > 0; });
        return emptyConnections > 0;
    }

  private:
    // Reads what arrives for up to kWaitMs, until an INVITE arrives or done() holds.
    Invite Serve(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> waiting{{udp, POLLIN, 0}};
            if (tcp >= 0) waiting.push_back({tcp, POLLIN, 0});
            for (const Connection& connection : connections)
                waiting.push_back({connection.fd, POLLIN, 0});
            if (poll(waiting.data(), waiting.size(), 100) <= 0) continue;
            if (waiting[0].revents & POLLIN) {
                char packet[65536];
                const ssize_t size = recv(udp, packet, sizeof(packet), 0);
                if (size > 7 && std::strncmp(packet, "INVITE ", 7) == 0)
                    return {{packet, size_t(size)}, "UDP"};
            }
            if (tcp >= 0 && (waiting[1].revents & POLLIN)) {
                const int fd = accept4(tcp, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) connections.push_back({fd, {}});
            }
            if (auto invite = ReadConnections(); !invite.empty()) return {invite, "TCP"};
        }
        return {};
    }

    // The first INVITE any connection has delivered whole; closed connections are dropped.
    std::string ReadConnections() {
        for (auto it = connections.begin(); it != connections.end();) {
            pollfd waiting{it->fd, POLLIN, 0};
            char data[65536];
            const ssize_t size =
                poll(&waiting, 1, 0) == 1 ? recv(it->fd, data, sizeof(data), 0) : -1;
            if (size == 0) {
                if (it->received.empty()) ++emptyConnections;
                close(it->fd);
                it = connections.erase(it);
                continue;
            }
            if (size > 0) it->received.append(data, size_t(size));
            for (std::string message = WholeMessage(it->received); !message.empty();
                 message = WholeMessage(it->received)) {
                it->received.erase(0, message.size());
                if (message.rfind("INVITE ", 0) == 0) return message;
            }
            ++it;
        }
        return {};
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

bool RelayConfigured() {
    const char* server = std::getenv("TALVORO_TURN_SERVER");
    return server && *server;
}

}  // namespace

int main(int argc, char** argv) {
    std::string stun = "127.0.0.1:9";
    bool print = false;
    bool udpOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stun") == 0 && i + 1 < argc) {
            stun = argv[++i];
        } else if (std::strcmp(argv[i], "--print") == 0) {
            print = true;
        } else if (std::strcmp(argv[i], "--udp-only") == 0) {
            udpOnly = true;
        } else {
            std::fputs("usage: invite_bench [--stun HOST:PORT] [--udp-only] [--print]\n", stderr);
            return 2;
        }
    }
    setenv("TALVORO_STUN_SERVER", stun.c_str(), 1);
    Listener server(udpOnly);
    if (server.port == 0 || sip_init(&Ignore, nullptr, "bench", 0, 1) != 0) {
        std::fputs("invite_bench: cannot start\n", stderr);
        return 1;
    }
    const std::string address = "127.0.0.1:" + std::to_string(server.port);
    sip_register("1001", "secret", address.c_str(), 3600);
    // With a relay the engine first looks whether the server takes TCP; the client's calls
    // come long after that look, so the bench's call waits for it too (and a moment for the
    // engine to note its result).
    if (RelayConfigured() && !udpOnly && server.AwaitTcpCheck())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int call = sip_call("1001", "88880001", address.c_str());
    const Invite invite = call >= 0 ? server.Next() : Invite();
    sip_quit();
    if (invite.text.empty()) {
        std::fputs("invite_bench: no INVITE arrived\n", stderr);
        return 1;
    }
    const size_t size = invite.text.size();
    const bool overUdp = std::strcmp(invite.transport, "UDP") == 0;
    if (overUdp)
        std::printf("INVITE over UDP: %zu bytes (%zu in the IP packet), %s %zu\n", size,
                    size + kIpUdpHeaders, size < kLimit ? "under" : "NOT under", kLimit);
    else
        std::printf("INVITE over TCP: %zu bytes\n", size);
    std::printf("codecs offered: %s\n", CodecOrder(invite.text).c_str());
    std::printf("SRTP key lines: %d, ICE candidates: %d\n",
                CountLines(invite.text, "a=crypto:") + CountLines(invite.text, "a=acap:"),
                CountLines(invite.text, "a=candidate:"));
    if (print) std::fputs(invite.text.c_str(), stdout);
    return !overUdp || size < kLimit ? 0 : 1;
}
