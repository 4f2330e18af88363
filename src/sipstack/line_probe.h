#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace sipstack {

// Tells whether the SIP server answers at all. A registered user agent hears nothing from
// its server between refreshes (an hour apart), so a server that went away and came back
// — and lost the registration on the way — would go unnoticed. The probe sends an OPTIONS
// request every few seconds on a UDP socket of its own, connected to the server so that a
// refused port is reported at once; any response means the server is there. A server on a
// stream transport (TCP, TLS) is there when it accepts a connection. A pulled cable is
// known sooner: the interface towards the server has lost its carrier.
class LineProbe {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Change { kNone, kLost, kBack };

    static constexpr auto kInterval = std::chrono::seconds(4);
    // Unanswered requests in a row after which the server counts as gone.
    static constexpr int kMissesToLose = 2;
    // How often the interface towards the server is looked at.
    static constexpr auto kLinkCheckInterval = std::chrono::milliseconds(500);

    LineProbe() = default;
    ~LineProbe();
    LineProbe(const LineProbe&) = delete;
    LineProbe& operator=(const LineProbe&) = delete;

    // Watches server ("host", "host:port" or "[v6]:port"), over UDP or, for stream, by
    // opening TCP connections to it; the first request goes out one interval later, when
    // the registration has had its answer. False, and nothing watched, when the address
    // does not resolve.
    bool Start(const std::string& server, bool stream = false);
    void Stop();
    bool Running() const { return running_; }

    // The registration broke off with its connection: the next answer counts as the
    // server coming back, even when the probe never saw it gone.
    void ExpectReturn() { reachable_ = false; }
    // The server answered the registration: it is there, whatever the probes last heard,
    // and its next silence counts as the line lost again.
    void NoteAnswered();

    // Reads the answers that have come, sends the request that is due; kLost when the
    // server stopped answering, kBack when it answers again after that.
    Change Poll(Clock::time_point now);
    // When Poll has something to do next.
    Clock::time_point NextDue() const { return std::min(nextSend_, nextLinkCheck_); }

  private:
    // Whether a route leads to the server through an interface that is up with its
    // carrier.
    bool LinkUp() const;
    bool SendRequest();
    // The UDP socket connected to the server; false while no route leads there.
    bool OpenDatagram();
    void CloseSocket();
    // Opens a new connection to the server, closing one still under way.
    bool Connect();
    // Whether an answer came (a response, an accepted connection) or the server's port was
    // refused since the last poll.
    void ReadAnswers(bool& answered, bool& refused);
    Change MarkLost();

    bool running_ = false;
    bool stream_ = false;
    // UDP: the socket connected to the server. Stream: the connection being opened, -1
    // between requests.
    int fd_ = -1;
    sockaddr_storage target_{};
    socklen_t targetLength_ = 0;
    std::string server_;
    std::string local_;
    std::string tag_;
    unsigned cseq_ = 0;
    bool reachable_ = true;
    bool linkDown_ = false;
    // Back on the network and not heard yet: requests go out at every link check, since the
    // first ones after a cable is plugged in may be dropped.
    bool hurry_ = false;
    bool awaiting_ = false;
    int missed_ = 0;
    Clock::time_point nextSend_{};
    Clock::time_point nextLinkCheck_{};
};

}  // namespace sipstack
