#include "sipstack/nat_policy.h"

#include <cstdlib>

#include "sipstack/credentials.h"
#include "sipstack/detached.h"

namespace sipstack {
namespace {

// A home router may drop a UDP binding after 30 s of silence; a keep-alive every 20 s keeps
// the registration's binding open, so incoming calls still reach the client after a long
// idle time.
constexpr int kKeepAlivePeriodMs = 20000;
// Answering waits this long at most for an address still being learnt; the query's own
// time-out bounds it too.
constexpr auto kAnswerWaitsForMapping = std::chrono::milliseconds(1500);

// The address the core advertises for its media in the descriptions it makes from now on
// (it reads it each time); empty: the address of its own interface again. The core binds new
// media sockets to it too, so it is set only while a call's sockets are open.
void AdvertiseMediaAddress(LinphoneCore* core, const std::string& address) {
    linphone_config_set_string(linphone_core_get_config(core), "rtp", "bind_address",
                               address.empty() ? nullptr : address.c_str());
}

// Whether the far end's offer carries ICE candidates for its audio: the core keeps an ICE
// session for the stream only then.
bool OfferHasIce(LinphoneCall* call) {
    LinphoneCallStats* stats = linphone_call_get_stats(call, LinphoneStreamTypeAudio);
    if (!stats) return false;
    const LinphoneIceState state = linphone_call_stats_get_ice_state(stats);
    linphone_call_stats_unref(stats);
    return state != LinphoneIceStateNotActivated;
}

const std::string& PolicyServer(const NatSettings& nat) {
    return nat.UsesTurn() ? nat.turnServer : nat.stunServer;
}

std::string FromEnvironment(const char* variable, const char* fallback = "") {
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

}  // namespace

NatSettings NatSettingsFromEnvironment() {
    return {FromEnvironment("TALVORO_STUN_SERVER", TALVORO_DEFAULT_STUN_SERVER),
            FromEnvironment("TALVORO_TURN_SERVER"), FromEnvironment("TALVORO_TURN_USER"),
            FromEnvironment("TALVORO_TURN_PASSWORD")};
}

void AddNatOptions(LinphoneConfig* config) {
    // Responses go back to the address and port the request came from, and media to where
    // the far end's media comes from: both survive a NAT that rewrites ports.
    linphone_config_set_int(config, "sip", "use_rport", 1);
    linphone_config_set_int(config, "rtp", "symmetric", 1);
    linphone_config_set_int(config, "sip", "keepalive_period", kKeepAlivePeriodMs);
}

void ApplyNatPolicy(LinphoneCore* core, const NatSettings& nat) {
    linphone_core_enable_keep_alive(core, TRUE);
    const bool turn = nat.UsesTurn();
    // The core knows one server for both: a TURN server answers STUN requests as well.
    const std::string& server = PolicyServer(nat);
    if (server.empty()) return;
    LinphoneNatPolicy* policy = linphone_core_create_nat_policy(core);
    if (const auto address = StunServerAddress(server, true))
        linphone_nat_policy_set_stun_server(policy, address->c_str());
    linphone_nat_policy_enable_stun(policy, TRUE);
    linphone_nat_policy_enable_ice(policy, TRUE);
    if (turn) {
        linphone_nat_policy_enable_turn(policy, TRUE);
        linphone_nat_policy_enable_udp_turn_transport(policy, TRUE);
        linphone_nat_policy_set_stun_server_username(policy, nat.turnUser.c_str());
    }
    linphone_core_set_nat_policy(core, policy);
    linphone_nat_policy_unref(policy);
    SetTurnCredentials(core, nat);
}

NatServerLookup::NatServerLookup(const NatSettings& nat) : server_(PolicyServer(nat)) {}

void NatServerLookup::Start() {
    if (server_.empty() || lookup_.valid()) return;
    lookup_ = RunDetached([server = server_] { return StunServerAddress(server, false); });
}

void NatServerLookup::Apply(LinphoneCore* core) {
    if (!lookup_.valid() ||
        lookup_.wait_for(std::chrono::seconds::zero()) != std::future_status::ready)
        return;
    const std::optional<std::string> address = lookup_.get();
    LinphoneNatPolicy* policy = linphone_core_get_nat_policy(core);
    if (!address || !policy) return;
    const char* current = linphone_nat_policy_get_stun_server(policy);
    if (!current || *address != current)
        linphone_nat_policy_set_stun_server(policy, address->c_str());
}

MappedAnswers::MappedAnswers(const NatSettings& nat) : server_(PolicyServer(nat)) {}

void MappedAnswers::Learn() {
    address_.Learn(server_);
}

void MappedAnswers::CallRinging(LinphoneCall* call) {
    if (!OfferHasIce(call) && address_.Get(std::chrono::milliseconds::zero()).empty()) Learn();
}

void MappedAnswers::Accept(LinphoneCore* core, LinphoneCall* call) {
    if (!server_.empty() && !OfferHasIce(call)) {
        const std::string address = address_.Get(kAnswerWaitsForMapping);
        if (!address.empty()) AdvertiseMediaAddress(core, address);
    }
    // Accepting with parameters makes the core describe its media anew, with that address.
    LinphoneCallParams* params = linphone_core_create_call_params(core, call);
    linphone_call_accept_with_params(call, params);
    linphone_call_params_unref(params);
}

void MappedAnswers::CallOver(LinphoneCore* core) {
    AdvertiseMediaAddress(core, "");
}

}  // namespace sipstack
