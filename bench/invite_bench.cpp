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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "sipstack/sipstack.h"
#include "support/stand_in_sip_server.h"

namespace {

using talvoro::test::StandInSipServer;

constexpr size_t kLimit = 1300;
constexpr size_t kIpUdpHeaders = 28;
constexpr auto kWait = std::chrono::seconds(10);

void Ignore(void*, unsigned int, intptr_t, intptr_t) {}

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
    StandInSipServer server(udpOnly);
    if (server.port() == 0 || sip_init(&Ignore, nullptr, "bench", 0, 1) != 0) {
        std::fputs("invite_bench: cannot start\n", stderr);
        return 1;
    }
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    sip_register("1001", "secret", address.c_str(), 3600);
    // With a relay the engine first looks whether the server takes TCP; the client's calls
    // come long after that look, so the bench's call waits for it too (and a moment for the
    // engine to note its result).
    if (RelayConfigured() && !udpOnly && server.AwaitUnusedConnection(kWait))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int call = sip_call("1001", "88880001", address.c_str());
    const auto invite = call >= 0 ? server.Next("INVITE", kWait) : talvoro::test::CaughtRequest();
    sip_quit();
    if (invite.text.empty()) {
        std::fputs("invite_bench: no INVITE arrived\n", stderr);
        return 1;
    }
    const size_t size = invite.text.size();
    const bool overUdp = invite.transport == "UDP";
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
