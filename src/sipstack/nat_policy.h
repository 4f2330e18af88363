#pragma once

#include <linphone/core.h>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "sipstack/stun_mapping.h"
#include "sipstack/turn_relay.h"

// How the user agent gets through the NAT of a home router: STUN and ICE when a STUN server
// is known, a TURN relay when one is configured, and the options every client behind NAT
// needs (rport, symmetric RTP, keep-alives frequent enough for short-lived bindings).
namespace sipstack {

struct NatSettings {
    std::string stunServer;  // "host:port"; empty: no STUN and no ICE
    std::string turnServer;  // "host:port"; a relay is used only with user and password
    std::string turnUser;
    std::string turnPassword;

    bool UsesTurn() const {
        return !turnServer.empty() && !turnUser.empty() && !turnPassword.empty();
    }
};

// TALVORO_STUN_SERVER (else the operator's default fixed at build time), TALVORO_TURN_SERVER,
// TALVORO_TURN_USER and TALVORO_TURN_PASSWORD.
NatSettings NatSettingsFromEnvironment();

// Options read when the core starts: rport, symmetric RTP and the keep-alive period.
void AddNatOptions(LinphoneConfig* config);

// Turns on the keep-alives and, when a STUN or TURN server is known, the NAT policy with
// ICE; without one the core advertises its own addresses as on a flat network. A server
// given by name gets its address from NatServerLookup; until then calls offer their host
// candidates only.
void ApplyNatPolicy(LinphoneCore* core, const NatSettings& nat);

// The STUN or TURN server's address, looked up on a thread of its own and handed to the
// core's NAT policy as numbers. Given a name, the core would look it up itself when a call
// gathers its candidates and hold the engine thread up to a second for the answer.
class NatServerLookup {
  public:
    explicit NatServerLookup(const NatSettings& nat);

    // Looks the server up anew, unless a lookup is under way: a server that moved is found
    // again.
    void Start();
    // Gives the policy the address a finished lookup found; one that found nothing keeps
    // the address known before.
    void Apply(LinphoneCore* core);

  private:
    std::string server_;
    std::future<std::optional<std::string>> lookup_;
};

// Offers without ICE (most carriers' gateways) are answered with the address the NAT gives
// the client, learnt over STUN, where the core would put its home address: a far end that
// sends its media to the answer's address and port, and not to where the client's media
// comes from, reaches the client only there. The media port is the local one, which a
// router keeping ports maps to itself. Behind a router that does not keep ports, and with a
// TURN relay configured, they are answered with a relayed address instead: one is allocated
// ahead and the core's media port set to the relayed port, so that the answer's port is the
// relay's, and the relay carries the call's media to and from that port on loopback. Offers
// with ICE keep the candidates the core gathered.
class MappedAnswers {
  public:
    explicit MappedAnswers(const NatSettings& nat);
    ~MappedAnswers();

    // Learns the address now, so that it is known before a call needs it: after each
    // registration, and when an offer without ICE rings before any address is known. With
    // a relay configured, has Poll allocate one unless one is ready.
    void Learn();
    // Puts a relay just allocated to use for the next incoming call, on the engine's
    // iterations.
    void Poll(LinphoneCore* core);
    void CallRinging(LinphoneCall* call);
    // Accepts the call, with the mapped or relayed address in the answer when the offer has
    // no ICE; the answers to its later offers carry it too, until CallOver.
    void Accept(LinphoneCore* core, LinphoneCall* call);
    // The call's streams (re)started: a far end that moved its media is followed.
    void StreamsRunning(LinphoneCall* call);
    void CallOver(LinphoneCore* core, LinphoneCall* call);

  private:
    void StartRelay(LinphoneCore* core);
    bool AnswerThroughRelay(LinphoneCore* core, LinphoneCall* call);
    void Disarm(LinphoneCore* core);

    const NatSettings nat_;
    std::string server_;
    MappedAddressCache address_;
    // The relay allocated for the next call, and the one the answered call uses.
    std::unique_ptr<TurnRelay> ready_;
    std::unique_ptr<TurnRelay> carrying_;
    // A relay is allocated from the engine's start, so that it is ready before the first
    // call can come in, and again at each registration after one failed.
    bool relayWanted_;
    // The core's media port was set to the ready relay's port.
    bool armed_ = false;
    // The router keeps ports: the mapped address serves without a relay.
    bool natKeepsPorts_ = false;
    int portsTaken_ = 0;
    LinphoneCall* answered_ = nullptr;
};

}  // namespace sipstack
