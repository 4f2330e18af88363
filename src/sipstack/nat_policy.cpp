#include "sipstack/nat_policy.h"

#include <arpa/inet.h>
#include <mediastreamer2/mediastream.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "sipstack/credentials.h"
#include "sipstack/detached.h"

// Exported by the core without a header.
extern "C" MediaStream* linphone_call_get_stream(LinphoneCall* call, LinphoneStreamType type);

namespace sipstack {
namespace {

// A home router may drop a UDP binding after 30 s of silence; a keep-alive every 20 s keeps
// the registration's binding open, so incoming calls still reach the client after a long
// idle time.
constexpr int kKeepAlivePeriodMs = 20000;
// Answering waits this long at most for an address still being learnt; the query's own
// time-out bounds it too.
constexpr auto kAnswerWaitsForMapping = std::chrono::milliseconds(1500);
// Relays allocated in a row whose port was taken here before giving up.
constexpr int kRelaysForATakenPort = 3;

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

// The call's audio RTP session; the core keeps its streams to itself, but exports this.
RtpSession* AudioRtpSession(LinphoneCall* call) {
    MediaStream* stream = linphone_call_get_stream(call, LinphoneStreamTypeAudio);
    return stream ? stream->sessions.rtp_session : nullptr;
}

int LocalRtpPort(LinphoneCall* call) {
    RtpSession* session = AudioRtpSession(call);
    return session ? rtp_session_get_local_port(session) : -1;
}

// Where the call's RTP goes: the offer's address until the far end's media arrives from
// elsewhere (symmetric RTP).
std::optional<Ipv4Endpoint> RemoteRtp(LinphoneCall* call) {
    RtpSession* session = AudioRtpSession(call);
    if (!session) return std::nullopt;
    const sockaddr_storage& remote = session->rtp.gs.rem_addr;
    if (remote.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(remote);
        return Ipv4Endpoint{ntohl(in.sin_addr.s_addr), ntohs(in.sin_port)};
    }
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(remote);
    if (remote.ss_family != AF_INET6 || !IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) return std::nullopt;
    std::uint32_t address = 0;
    std::memcpy(&address, &in6.sin6_addr.s6_addr[12], sizeof address);
    return Ipv4Endpoint{ntohl(address), ntohs(in6.sin6_port)};
}

bool UdpPortFree(int family, std::uint16_t port) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    const bool six = family == AF_INET6;
    const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool free =
        bind(fd,
             six ? reinterpret_cast<const sockaddr*>(&v6) : reinterpret_cast<const sockaddr*>(&v4),
             six ? sizeof v6 : sizeof v4) == 0;
    close(fd);
    return free;
}

// Whether an RTP port and the RTCP port after it can be bound here, over IPv6 (which takes
// IPv4 too) where the host has it.
bool UdpPortsFree(std::uint16_t port) {
    const int family = UdpPortFree(AF_INET6, 0) ? AF_INET6 : AF_INET;
    return UdpPortFree(family, port) && UdpPortFree(family, static_cast<std::uint16_t>(port + 1));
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

MappedAnswers::MappedAnswers(const NatSettings& nat)
    : nat_(nat), server_(PolicyServer(nat)), relayWanted_(nat.UsesTurn()) {}

MappedAnswers::~MappedAnswers() = default;

void MappedAnswers::Learn() {
    address_.Learn(server_);
    // Whether the router keeps ports is looked at again with the next relay.
    relayWanted_ = nat_.UsesTurn();
    portsTaken_ = 0;
    if (!ready_) natKeepsPorts_ = false;
}

void MappedAnswers::Poll(LinphoneCore* core) {
    if (relayWanted_ && !ready_ && !natKeepsPorts_) StartRelay(core);
    if (!ready_) return;
    if (ready_->Failed()) {
        // A relay the server made and then lost is replaced at once; one it never made is
        // asked for again at the next registration.
        relayWanted_ = ready_->Allocated().has_value();
        ready_.reset();
        if (armed_) Disarm(core);
        return;
    }
    if (armed_) return;
    const auto allocation = ready_->Allocated();
    if (!allocation) return;
    if (allocation->NatKeepsPorts()) {
        natKeepsPorts_ = true;
        ready_.reset();
        return;
    }
    // A call under way keeps the port it has; the relay waits for the next one.
    if (linphone_core_get_calls_nb(core) > 0) return;
    if (!UdpPortsFree(allocation->relayed.port)) {
        // Another relay, with another port; a few at most until the next registration.
        ready_.reset();
        relayWanted_ = ++portsTaken_ < kRelaysForATakenPort;
        return;
    }
    portsTaken_ = 0;
    linphone_core_set_audio_port(core, allocation->relayed.port);
    armed_ = true;
}

void MappedAnswers::StartRelay(LinphoneCore* core) {
    // The policy holds the server's address as numbers once looked up (NatServerLookup).
    LinphoneNatPolicy* policy = linphone_core_get_nat_policy(core);
    const char* server = policy ? linphone_nat_policy_get_stun_server(policy) : nullptr;
    if (!server || !StunServerAddress(server, true)) return;
    ready_ = std::make_unique<TurnRelay>(server, nat_.turnUser, nat_.turnPassword);
}

void MappedAnswers::CallRinging(LinphoneCall* call) {
    if (!OfferHasIce(call) && address_.Get(std::chrono::milliseconds::zero()).empty())
        address_.Learn(server_);
}

void MappedAnswers::Accept(LinphoneCore* core, LinphoneCall* call) {
    if (!server_.empty() && !OfferHasIce(call) && !AnswerThroughRelay(core, call)) {
        const std::string address = address_.Get(kAnswerWaitsForMapping);
        if (!address.empty()) AdvertiseMediaAddress(core, address);
    }
    // Accepting with parameters makes the core describe its media anew, with that address.
    LinphoneCallParams* params = linphone_core_create_call_params(core, call);
    linphone_call_accept_with_params(call, params);
    linphone_call_params_unref(params);
    answered_ = call;
    StreamsRunning(call);
}

bool MappedAnswers::AnswerThroughRelay(LinphoneCore* core, LinphoneCall* call) {
    if (!armed_ || !ready_) return false;
    const auto allocation = ready_->Allocated();
    // The call's media port is the relay's unless it came in before the relay was ready.
    if (!allocation || LocalRtpPort(call) != allocation->relayed.port) return false;
    AdvertiseMediaAddress(core, Ipv4Text(allocation->relayed.address));
    carrying_ = std::move(ready_);
    Disarm(core);
    return true;
}

void MappedAnswers::Disarm(LinphoneCore* core) {
    linphone_core_set_audio_port(core, -1);
    armed_ = false;
}

void MappedAnswers::StreamsRunning(LinphoneCall* call) {
    if (!carrying_ || call != answered_) return;
    // The core sends to the offer's address until the relay's first packet comes, and to
    // the relay from then on: an address of the Internet is the far end's, new or not.
    const auto peer = RemoteRtp(call);
    if (peer && peer->address != INADDR_LOOPBACK) carrying_->Carry(*peer, LocalRtpPort(call));
}

void MappedAnswers::CallOver(LinphoneCore* core, LinphoneCall* call) {
    // A second call refused while the first goes on leaves the first one's answers as they
    // are.
    if (answered_ && call != answered_) return;
    answered_ = nullptr;
    AdvertiseMediaAddress(core, "");
    carrying_.reset();
}

}  // namespace sipstack
