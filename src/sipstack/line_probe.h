#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "sipstack/sip_server.h"

namespace sipstack {

// Tells whether the line to the SIP server is there. A registered user agent hears nothing
// from its server between refreshes, so a server that went away and came back — and lost the
// registration on the way — would go unnoticed. Three signs are watched:
// - the link: the interface towards the server has lost its carrier, or no route leads
//   there (a pulled cable); the line is lost at once;
// - over UDP, OPTIONS every few seconds to the target the registration uses (SRV included),
//   from a socket connected to it so that a refused port is seen;
// - the registration itself, which the engine refreshes when the probe asks (kCheck).
// OPTIONS alone never take the line down: a session border controller may drop them while
// it answers the registration. Silence or a refusal makes the probe ask for a refresh of the
// registration, and only a refresh left unanswered loses the line. Over TCP and TLS the
// probe opens no connection of its own: it watches the registration's connection, on which
// the engine's keep-alive pings must be answered with pongs.
class LineProbe {
  public:
    using Clock = std::chrono::steady_clock;
    // kCheck: refresh the registration now; its answer (NoteAnswered) keeps the line.
    enum class Change { kNone, kLost, kCheck };

    static constexpr auto kInterval = std::chrono::seconds(4);
    // Unanswered OPTIONS in a row after which the server is in doubt.
    static constexpr int kMissesToDoubt = 2;
    // How long a refresh the probe asked for may go unanswered before the line is lost.
    static constexpr auto kConfirmWait = std::chrono::seconds(4);
    // While OPTIONS go unanswered, the registration is refreshed this often to show the
    // server is still there; a server answering OPTIONS is asked no more than that either.
    static constexpr auto kRegistrationCheckInterval = std::chrono::seconds(30);
    // How often the interface towards the server is looked at.
    static constexpr auto kLinkCheckInterval = std::chrono::milliseconds(500);
    // How long a keep-alive ping on a TCP or TLS connection may wait for its pong.
    static constexpr auto kPongWait = std::chrono::seconds(10);

    LineProbe() = default;
    ~LineProbe();
    LineProbe(const LineProbe&) = delete;
    LineProbe& operator=(const LineProbe&) = delete;

    // Watches server; its targets are looked up beside the caller (ResolveSipTargets), so
    // Start never waits for DNS. The first request goes out one interval later, when the
    // registration has had its answer.
    void Start(const SipServer& server);
    void Stop();
    bool Running() const { return running_; }
    const SipServer& server() const { return server_; }
    // Once after each lookup of the server that Poll has taken in: whether the server is
    // reached over IPv6 alone, so that the engine need not look it up again.
    std::optional<bool> TakeIpv6Only();

    // The registration broke off with its connection: the line is lost, and the next sign
    // of the server asks for the registration again.
    void ExpectReturn() { reachable_ = false; }
    // The server answered the registration: the line is there, whatever the OPTIONS heard.
    void NoteAnswered(Clock::time_point now = Clock::now());

    // Reads the answers that have come, sends the request that is due.
    Change Poll(Clock::time_point now);
    // When Poll has something to do next.
    Clock::time_point NextDue() const;

    // One target's address.
    struct Target {
        sockaddr_storage address{};
        socklen_t length = 0;
    };
    // What one lookup of the server found.
    struct Lookup {
        std::vector<Target> targets;
        bool ipv6Only = false;
    };

  private:
    // When the registration's connection last sent and last received data.
    struct StreamTimes {
        Clock::time_point sent;
        Clock::time_point received;
    };
    // Nothing when this process has no TCP connection open to the current target.
    std::optional<StreamTimes> RegistrationStream();
    void StartLookUp();
    // Takes the looked-up targets once they are there; false while there are none.
    bool AdoptTargets(Clock::time_point now);
    bool Stream() const;
    // Whether a route leads to the server through an interface that is up with its
    // carrier.
    bool LinkUp() const;
    Change CheckLink(Clock::time_point now);
    Change ReadOptions(Clock::time_point now);
    Change SendOptions(Clock::time_point now);
    Change WatchStream(Clock::time_point now);
    bool SendRequest();
    // The UDP socket connected to the current target; false while no route leads there.
    bool OpenDatagram();
    void CloseSocket();
    // The next target, as the registration moves on when one stops answering.
    void NextTarget();
    // Whether an answer came or the target's port was refused since the last poll.
    void ReadAnswers(bool& answered, bool& refused);
    Change AskRegistration(Clock::time_point now);
    Change Doubt(Clock::time_point now);
    Change MarkLost();
    const Target& Current() const { return targets_[current_]; }

    bool running_ = false;
    SipServer server_;
    std::future<Lookup> lookup_;
    std::vector<Target> targets_;
    std::optional<bool> ipv6Only_;
    size_t current_ = 0;
    // The UDP socket connected to the current target.
    int fd_ = -1;
    // The registration's connection, as last found; the engine's, never closed here.
    int streamFd_ = -1;
    std::string local_;
    std::string tag_;
    unsigned cseq_ = 0;
    bool reachable_ = true;
    bool linkDown_ = false;
    // Back on the network and not heard yet: OPTIONS go out at every link check, since the
    // first ones after a cable is plugged in may be dropped.
    bool hurry_ = false;
    bool awaiting_ = false;
    int missed_ = 0;
    // When the registration was last answered, and when the probe asked for a refresh whose
    // answer has not come yet.
    Clock::time_point registrationAnswered_{};
    std::optional<Clock::time_point> checkAsked_;
    // A ping on the registration's connection has had its pong.
    bool pongsHeard_ = false;
    // When the registration's connection was first seen with data sent and not answered.
    std::optional<Clock::time_point> unansweredSince_;
    Clock::time_point nextSend_{};
    Clock::time_point nextLinkCheck_{};
};

}  // namespace sipstack
