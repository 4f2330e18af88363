#pragma once

#include <linphone/core.h>

#include <string>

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
// ICE; without one the core advertises its own addresses as on a flat network.
void ApplyNatPolicy(LinphoneCore* core, const NatSettings& nat);

// The relay's credentials, which the core looks up among its authentication data; added
// again whenever that data is replaced.
void AddTurnCredentials(LinphoneCore* core, const NatSettings& nat);

}  // namespace sipstack
