// The line probe on its own against a UDP peer on loopback that answers its OPTIONS, or not,
// and against a TCP connection whose pings are answered, or not. The probe is polled at chosen
// times, so the test steps through minutes at once.
#include "sipstack/line_probe.h"

#include "support/loopback_udp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace sipstack {
namespace {

using namespace std::chrono_literals;
using Change = LineProbe::Change;

// A SIP server's UDP port: answers each OPTIONS with 200 OK while it answers at all.
class Peer {
  public:
    Peer() : fd_(talvoro::test::OpenLoopbackUdp(port_)) {}
    ~Peer() { Close(); }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }

    // Waits for the next request; answers it when answering.
    bool Receive(bool answer) {
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, 20000) != 1) return false;
        char packet[2048];
        sockaddr_storage from{};
        socklen_t length = sizeof(from);
        const ssize_t size =
            recvfrom(fd_, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (size <= 0 || std::string(packet, size).rfind("OPTIONS sip:", 0) != 0) return false;
        const std::string ok = "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n";
        if (answer)
            sendto(fd_, ok.data(), ok.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        return true;
    }

  private:
    int port_ = 0;  // set by fd_'s initializer, so declared first
    int fd_;
};

// A registration's TCP connection, both ends in this process: the client end stands in for
// the engine's, the server end answers its keep-alive pings with pongs, or not. The engine's
// sockets are IPv6 ones that reach an IPv4 server through a mapped address; mapped: so is
// this client's.
class StreamPeer {
  public:
    explicit StreamPeer(bool mapped) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        sockaddr_in6 mappedAddress{};
        mappedAddress.sin6_family = AF_INET6;
        mappedAddress.sin6_port = address.sin_port;
        inet_pton(AF_INET6, "::ffff:127.0.0.1", &mappedAddress.sin6_addr);
        client_ = socket(mapped ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected_ = mapped ? connect(client_, reinterpret_cast<sockaddr*>(&mappedAddress),
                                      sizeof(mappedAddress)) == 0
                            : connect(client_, reinterpret_cast<sockaddr*>(&address), length) == 0;
        server_ = accept(listener_, nullptr, nullptr);
    }
    ~StreamPeer() {
        for (int fd : {client_, server_, listener_})
            if (fd >= 0) close(fd);
    }
    bool Connected() const { return connected_ && server_ >= 0; }
    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }

    // The client pings, a moment after whatever came before (the kernel keeps the times in
    // milliseconds); the server answers with a pong, which the client reads, or stays silent.
    bool Ping(bool pong) {
        usleep(50000);
        char received[8];
        if (send(client_, "\r\n\r\n", 4, MSG_NOSIGNAL) != 4 || recv(server_, received, 4, 0) != 4)
            return false;
        return !pong ||
               (send(server_, "\r\n", 2, MSG_NOSIGNAL) == 2 && recv(client_, received, 2, 0) == 2);
    }

  private:
    int listener_ = -1;
    int client_ = -1;
    int server_ = -1;
    int port_ = 0;
    bool connected_ = false;
};

class LineProbeTest : public ::testing::Test {
  protected:
    void Start(const std::string& server) {
        probe_.Start(*ParseSipServer(server));
        start_ = LineProbe::Clock::now();
    }
    // Polls at start + at, waiting out the look-up of the server's address first; with
    // awaited, until a change comes from an answer or a refusal still on its way.
    Change PollAt(std::chrono::seconds at, bool awaited = false) {
        Change change = Change::kNone;
        for (int tries = 0; tries < 2000; ++tries) {
            change = probe_.Poll(start_ + at);
            if (change != Change::kNone) break;
            if (!awaited && probe_.NextDue() > start_ + at) break;
            usleep(1000);
        }
        return change;
    }

    LineProbe probe_;
    LineProbe::Clock::time_point start_;
};

// Two OPTIONS in a row unanswered put the line in doubt: the registration is asked, and the
// line is lost when that goes unanswered too. The server answering again asks for the
// registration at once.
TEST_F(LineProbeTest, SilentServerAsksTheRegistrationThenLosesTheLine) {
    Peer peer;
    Start(peer.Server());
    // Long after the registration's answer, so silence is doubted at once.
    auto at = 40s;
    EXPECT_EQ(PollAt(at), Change::kNone);
    ASSERT_TRUE(peer.Receive(true));
    EXPECT_EQ(PollAt(at += LineProbe::kInterval), Change::kNone);
    ASSERT_TRUE(peer.Receive(false));
    EXPECT_EQ(PollAt(at += LineProbe::kInterval), Change::kNone);
    ASSERT_TRUE(peer.Receive(false));
    EXPECT_EQ(PollAt(at += LineProbe::kInterval), Change::kCheck);
    ASSERT_TRUE(peer.Receive(false));
    EXPECT_EQ(PollAt(at += LineProbe::kConfirmWait), Change::kLost);
    EXPECT_EQ(PollAt(at += 1s), Change::kNone);
    ASSERT_TRUE(peer.Receive(true));
    EXPECT_EQ(PollAt(at += 1s, true), Change::kCheck);
    probe_.NoteAnswered(start_ + at);
    EXPECT_EQ(PollAt(at += LineProbe::kInterval), Change::kNone);
}

// A session border controller that drops OPTIONS and answers the registration: the line is
// never lost, and the registration is refreshed no more than every so often to show it.
TEST_F(LineProbeTest, ServerThatDropsOptionsKeepsTheLineWhileItsRegistrationIsAnswered) {
    Peer peer;
    Start(peer.Server());
    std::vector<std::chrono::seconds> checks;
    for (auto at = LineProbe::kInterval; at <= 10min; at += LineProbe::kInterval) {
        const Change change = PollAt(at);
        ASSERT_NE(change, Change::kLost) << "at " << at.count() << " s";
        ASSERT_TRUE(peer.Receive(false));
        if (change == Change::kCheck) {
            checks.push_back(at);
            probe_.NoteAnswered(start_ + at);
        }
    }
    ASSERT_GE(checks.size(), 2u);
    for (size_t i = 1; i < checks.size(); ++i)
        EXPECT_GE(checks[i] - checks[i - 1], LineProbe::kRegistrationCheckInterval);
    EXPECT_LE(checks.size(), 10min / LineProbe::kRegistrationCheckInterval);
}

// A refused port (the server's process is gone) asks the registration at once, and the line
// is lost only when that goes unanswered. Over TCP nothing is sent at all: silence is the
// registration's alone.
TEST_F(LineProbeTest, RefusedPortOrStreamTransportLeaveTheVerdictToTheRegistration) {
    struct Case {
        const char* name;
        bool stream;
    };
    for (const Case& c : {Case{"UDP, port refused", false}, Case{"TCP", true}}) {
        SCOPED_TRACE(c.name);
        Peer peer;
        Start(peer.Server() + (c.stream ? ";transport=tcp" : ""));
        auto at = 40s;
        Change change = PollAt(at);
        if (!c.stream) {
            ASSERT_TRUE(peer.Receive(false));
            peer.Close();
            EXPECT_EQ(PollAt(at += LineProbe::kInterval), Change::kNone);
            change = PollAt(at += 1s, true);
        }
        for (int step = 0; step < LineProbe::kMissesToDoubt && change == Change::kNone; ++step)
            change = PollAt(at += LineProbe::kInterval);
        EXPECT_EQ(change, Change::kCheck);
        EXPECT_EQ(PollAt(at += LineProbe::kConfirmWait), Change::kLost);
    }
}

// Over TCP the probe watches the registration's own connection. Pings answered with pongs
// keep the line however long the registration has not been heard; once pongs were heard, a
// ping left without one asks the registration at once, and the line is lost when that goes
// unanswered too. A server that never answers pings is asked no more often than a silent
// one over UDP.
TEST_F(LineProbeTest, PingOnTheStreamWithoutItsPongAsksTheRegistration) {
    for (const bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "pongs, then none; IPv6 socket" : "pongs, then none");
        StreamPeer peer(mapped);
        ASSERT_TRUE(peer.Connected());
        Start(peer.Server() + ";transport=tcp");
        ASSERT_TRUE(peer.Ping(true));
        EXPECT_EQ(PollAt(LineProbe::kInterval), Change::kNone);
        ASSERT_TRUE(peer.Ping(true));
        EXPECT_EQ(PollAt(LineProbe::kRegistrationCheckInterval + 10s), Change::kNone);
        ASSERT_TRUE(peer.Ping(false));
        const auto at = LineProbe::kRegistrationCheckInterval + 10s + LineProbe::kPongWait;
        EXPECT_EQ(PollAt(at), Change::kCheck);
        EXPECT_EQ(PollAt(at + LineProbe::kConfirmWait), Change::kLost);
    }
    {
        SCOPED_TRACE("never a pong");
        StreamPeer peer(false);
        ASSERT_TRUE(peer.Connected());
        Start(peer.Server() + ";transport=tcp");
        ASSERT_TRUE(peer.Ping(false));
        EXPECT_EQ(PollAt(LineProbe::kPongWait + LineProbe::kInterval), Change::kNone);
        EXPECT_EQ(PollAt(LineProbe::kRegistrationCheckInterval + 10s), Change::kCheck);
    }
}

}  // namespace
}  // namespace sipstack
