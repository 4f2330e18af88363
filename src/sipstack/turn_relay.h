#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sipstack/turn_messages.h"

// A relayed address on a TURN server (RFC 5766, UDP), allocated ahead of a call on a thread
// of its own and kept alive until the relay is destroyed. During a call it carries the media
// between one peer on the Internet and a local UDP port (the SIP library's RTP socket): what
// the peer sends arrives there from a loopback socket of the relay, and what the local port
// sends to that socket goes out to the peer. Behind a NAT that gives every destination a port
// of its own, the relayed address is the only one a far end can send to.
namespace sipstack {

class TurnRelay {
  public:
    struct Allocation {
        Ipv4Endpoint relayed;
        // The client's address as the server sees it, and the local port it was sent from.
        Ipv4Endpoint mapped;
        std::uint16_t localPort = 0;

        // Whether the NAT kept the port: a far end sending to the mapped address and the
        // local port then reaches the client without a relay.
        bool NatKeepsPorts() const { return mapped.port == localPort; }
    };

    // server: "a.b.c.d:port".
    TurnRelay(std::string server, std::string user, std::string password);
    // Gives the allocation up without waiting for the server's answer.
    ~TurnRelay();
    TurnRelay(const TurnRelay&) = delete;
    TurnRelay& operator=(const TurnRelay&) = delete;

    // The allocation once the server made it; nothing before.
    std::optional<Allocation> Allocated() const;
    // The server refused the allocation, never answered, could not be found, or refused to
    // refresh an allocation it made: the relay carries nothing from then on.
    bool Failed() const;
    // From now on carries the media between peer and localPort on loopback; a later call
    // replaces the peer.
    void Carry(Ipv4Endpoint peer, std::uint16_t localPort);

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        StunMessage request;
        std::string bytes;
        Clock::time_point sentAt;
        Clock::time_point giveUpAt;
        bool authenticated = false;
    };

    void Wake();
    void Run();
    bool Open();
    void Loop();
    void Request(std::uint16_t method,
                 std::vector<std::pair<std::uint16_t, std::string>> attributes);
    void SendNextRequest(Clock::time_point now);
    void ReadServer();
    void ReadLocal();
    void Answered(const StunMessage& response);
    void Succeeded(const StunMessage& request, const StunMessage& response);
    void Timers(Clock::time_point now);
    void DeliverLocally(std::string_view data);
    void TakeCarryRequest();
    int Timeout(Clock::time_point now) const;

    const std::string server_;
    TurnCredentials credentials_;

    mutable std::mutex mutex_;
    std::optional<Allocation> allocation_;
    bool failed_ = false;
    std::optional<std::pair<Ipv4Endpoint, std::uint16_t>> carryRequest_;

    std::atomic<bool> stopping_ = false;
    int wake_ = -1;

    // Relay thread only.
    int serverSocket_ = -1;
    int localSocket_ = -1;
    std::deque<StunMessage> queued_;
    std::optional<Pending> pending_;
    std::optional<Ipv4Endpoint> peer_;
    std::uint16_t libraryPort_ = 0;
    // The first of the channel numbers a client may choose.
    std::uint16_t channel_ = 0x4000;
    bool bound_ = false;
    std::optional<Clock::time_point> refreshAt_;
    std::optional<Clock::time_point> rebindAt_;

    std::thread thread_;
};

}  // namespace sipstack
