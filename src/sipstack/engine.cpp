#include "sipstack/engine.h"

#include <bctoolbox/list.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <system_error>

#include "sipstack/credentials.h"
#include "sipstack/detached.h"
#include "sipstack/engine_config.h"
#include "sipstack/sip_targets.h"
#include "sipstack/sip_text.h"
#include "sipstack/sip_transport.h"

namespace sipstack {
namespace {

using namespace std::chrono_literals;

// During a call the core keeps its timing with an iteration every 20 ms; without one it
// only has timers a few hundred milliseconds late do no harm to (retransmissions,
// refreshes). A request arriving over UDP ends the sleep at once (EngineSleep); over TCP
// or TLS it waits at most that long.
constexpr auto kIterateInterval = 20ms;
// From dialling until the far end rings, every step (gathering the NAT candidates, sending
// the INVITE, reading the answers) waits for an iteration: a shorter interval there
// shortens call set-up for the price of some extra wake-ups, for a few seconds at most
// when the far end is slow to ring.
constexpr auto kDialInterval = 2ms;
constexpr auto kDialIntervalFor = 3s;
// Once every call is connected the audio runs on the media threads; the core's own timers
// left (its polling of the media's events, ICE checks paced 40 ms apart, re-INVITEs) keep
// well with half the wake-ups. Digits waiting to be sent keep the shorter interval.
constexpr auto kConnectedInterval = 40ms;
constexpr auto kIdleInterval = 250ms;
// The engine's own RFC 4733 event lasts 100 ms; a digit may not start before it has ended.
constexpr auto kShortestDtmfSpacing = 120ms;
// Quitting ends the calls and unregisters within this; whatever the network has not
// answered by then is left unanswered, so that the engine stops within about 2 s.
constexpr auto kShutdownBudget = 1200ms;
// A re-INVITE refresh goes out this much before half the session interval, when the core
// would send an UPDATE the far end does not allow.
constexpr auto kRefreshLead = 5s;
// A refresh unanswered for this long (a SIP transaction's time-out) has failed.
constexpr auto kRefreshAnswerWait = 32s;
// How long the check of a TLS server's certificate may wait for its handshake.
constexpr auto kCertificateCheckTimeout = 5s;
// How long the check whether a server takes TCP may wait for its connection.
constexpr auto kTcpCheckTimeout = 3s;

struct Unref {
    void operator()(LinphoneAddress* a) const { linphone_address_unref(a); }
    void operator()(LinphoneAccountParams* p) const { linphone_account_params_unref(p); }
    void operator()(LinphoneCallParams* p) const { linphone_call_params_unref(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

Owned<LinphoneAddress> ParseAddress(const std::string& text) {
    return Owned<LinphoneAddress>(
        linphone_factory_create_address(linphone_factory_get(), text.c_str()));
}

std::string TakeString(char* text) {
    std::string out = text ? text : "";
    bctbx_free(text);
    return out;
}

std::string Text(const char* text) {
    return text ? text : "";
}

// An empty folder of our own to point the core's folders at while it starts: the default
// plugin folder holds a video plugin built on another Qt major version, and the data and
// configuration folders would be in the user's home. The core keeps nothing there (no
// history, no configuration file), so the folder is removed again once it has started.
std::filesystem::path MakeWorkDir() {
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) temp = "/tmp";
    std::string pattern = (temp / "sipstack-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

int StatusOf(const LinphoneErrorInfo* info, LinphoneReason reason) {
    const int code = info ? linphone_error_info_get_protocol_code(info) : 0;
    return code > 0 ? code : linphone_reason_to_error_code(reason);
}

}  // namespace

Engine::Engine(EngineSettings settings) : settings_(std::move(settings)) {
    thread_ = std::thread(&Engine::ThreadMain, this);
}

Engine::~Engine() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    sleep_.Wake();
    thread_.join();
}

bool Engine::Stopping() const {
    std::lock_guard lock(queueMutex_);
    return stopping_;
}

void Engine::Post(std::function<void()> task) {
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_) return;
        queue_.push_back(std::move(task));
    }
    sleep_.Wake();
}

void Engine::ThreadMain() {
    CreateCore();
    if (!core_) {
        std::lock_guard lock(snapshotMutex_);
        snapshot_.failed = true;
    }
    for (;;) {
        bool idle = false;
        {
            std::lock_guard lock(queueMutex_);
            idle = !stopping_ && queue_.empty();
        }
        // A task queued from here on has woken the sleep beforehand.
        if (idle) sleep_.Sleep(NextWake());
        std::deque<std::function<void()>> tasks;
        bool stop = false;
        {
            std::lock_guard lock(queueMutex_);
            tasks.swap(queue_);
            stop = stopping_;
        }
        // Requests still queued when the engine stops are dropped: none of them matters once
        // it has quit, and one of them may wait on the network.
        for (auto& task : tasks) {
            if (Stopping()) break;
            task();
        }
        if (core_) {
            linphone_core_iterate(core_);
            natServer_.Apply(core_);
            mappedAnswers_.Poll(core_);
            SendQueuedDtmf();
            WatchSessionRefreshes();
            WatchLine();
            CheckIpVersion();
            NoteTcpCheck();
            ReportCertificateCheck();
            const bool watched = soundWatch_ && soundWatch_->Running();
            if (soundChanged_.exchange(false) || SoundCardsChanged(watched)) FollowSoundDevices();
        }
        if (stop) break;
    }
    Shutdown();
}

Engine::Clock::duration Engine::NextWake() const {
    const auto now = Clock::now();
    if (std::any_of(calls_.begin(), calls_.end(), [now](const auto& item) {
            const CallEntry& entry = item.second;
            return !entry.incoming && !entry.ringing && !entry.connected && !entry.finished &&
                   now - entry.trackedAt < kDialIntervalFor;
        }))
        return kDialInterval;
    if (certificateCheck_.valid() || Registering()) return kIterateInterval;
    if (!calls_.empty())
        return std::all_of(calls_.begin(), calls_.end(),
                           [](const auto& item) {
                               const CallEntry& entry = item.second;
                               return (entry.connected || entry.finished) &&
                                      entry.dtmfQueue.empty();
                           })
                   ? kConnectedInterval
                   : kIterateInterval;
    if (!probe_.Running()) return kIdleInterval;
    return std::clamp<Clock::duration>(probe_.NextDue() - now, Clock::duration::zero(),
                                       kIdleInterval);
}

void Engine::CreateCore() {
    LinphoneLoggingService* logging = linphone_logging_service_get();
    const char* verbose = std::getenv("TALVORO_SIP_LOG");
    linphone_logging_service_set_log_level(
        logging, verbose && *verbose ? LinphoneLogLevelDebug : LinphoneLogLevelFatal);

    const std::filesystem::path workDir = MakeWorkDir();
    if (workDir.empty()) return;
    StartCore(workDir.string() + "/");  // the core appends names without "/"
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
}

void Engine::StartCore(const std::string& dir) {
    LinphoneFactory* factory = linphone_factory_get();
    linphone_factory_set_msplugins_dir(factory, dir.c_str());
    linphone_factory_set_data_dir(factory, dir.c_str());
    linphone_factory_set_config_dir(factory, dir.c_str());
    linphone_factory_set_download_dir(factory, dir.c_str());

    LinphoneConfig* config = NewCoreConfig();
    core_ = linphone_factory_create_core_with_config_3(factory, config, nullptr);
    linphone_config_unref(config);
    if (!core_) return;

    linphone_core_set_user_data(core_, this);
    LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_call_state_changed(cbs, &Engine::OnCallState);
    linphone_core_cbs_set_call_encryption_changed(cbs, &Engine::OnCallEncryption);
    linphone_core_cbs_set_account_registration_state_changed(cbs, &Engine::OnRegistration);
    linphone_core_add_callbacks(core_, cbs);
    linphone_core_cbs_unref(cbs);

    ConfigureCore(core_, settings_);
    // Looked up from the start and again at every registration attempt.
    natServer_.Start();

    if (linphone_core_start(core_) != 0) {
        linphone_core_unref(core_);
        core_ = nullptr;
        return;
    }
    sound_.Apply(core_);
    RefreshDeviceSnapshot();
    soundWatch_ = std::make_unique<SoundServerWatch>([this] {
        soundChanged_ = true;
        sleep_.Wake();
    });
    WatchSipSocket();
}

void Engine::WatchSipSocket() {
    LinphoneTransports* used = linphone_core_get_transports_used(core_);
    sleep_.WatchUdpPort(linphone_transports_get_udp_port(used));
    linphone_transports_unref(used);
}

// A certificate check still under way is left to finish on its own thread.
void Engine::Shutdown() {
    probe_.Stop();
    soundWatch_.reset();
    if (core_) {
        Hangup(kShutdownBudget);
        DropTcpCallsConfig();
        linphone_core_stop(core_);
        linphone_core_unref(core_);
        core_ = nullptr;
    }
    calls_.clear();
    RefreshSnapshot();
}

// The core's own stop would wait seconds for a far end or a registrar that does not
// answer; once the budget is spent the network counts as gone, which the core takes as
// nothing left to wait for.
void Engine::Hangup(Clock::duration budget) {
    const auto deadline = Clock::now() + budget;
    linphone_core_terminate_all_calls(core_);
    LinphoneAccount* account = linphone_core_get_default_account(core_);
    const bool unregistering =
        account && linphone_account_get_state(account) == LinphoneRegistrationOk;
    if (unregistering) {
        Owned<LinphoneAccountParams> params(
            linphone_account_params_clone(linphone_account_get_params(account)));
        linphone_account_params_set_register_enabled(params.get(), FALSE);
        linphone_account_set_params(account, params.get());
    }
    auto pending = [&] {
        if (linphone_core_get_calls(core_)) return true;
        if (!unregistering) return false;
        const LinphoneRegistrationState state = linphone_account_get_state(account);
        return state != LinphoneRegistrationCleared && state != LinphoneRegistrationFailed;
    };
    while (pending() && Clock::now() < deadline) {
        linphone_core_iterate(core_);
        sleep_.Sleep(kIterateInterval / 2);
    }
    linphone_core_set_network_reachable(core_, FALSE);
}

void Engine::Emit(unsigned int message, intptr_t wparam, intptr_t lparam) {
    if (heldEvents_)
        heldEvents_->push_back({message, wparam, lparam});
    else
        settings_.post(settings_.window, message, wparam, lparam);
}

// Sound ------------------------------------------------------------------------------

std::string Engine::SoundDeviceList() {
    return Snapshot().devices.value_or(std::string());
}

// Answered from the devices the core last listed; before it has listed any, the roles
// whose device is missing are reported by SIP_MSG_SOUND_MISSING once the choice is applied.
int Engine::ChooseSoundDevices(std::string microphone, std::string speaker, std::string ringer) {
    const std::optional<std::string> devices = Snapshot().devices;
    const int missing =
        devices ? SoundDevices::MissingRoles(*devices, {microphone, speaker, ringer}) : 0;
    Post([this, microphone = std::move(microphone), speaker = std::move(speaker),
          ringer = std::move(ringer), known = devices.has_value()] {
        if (!core_) return;
        const int missing = sound_.Choose(core_, microphone, speaker, ringer);
        if (missing && !known) Emit(SIP_MSG_SOUND_MISSING, missing, 0);
    });
    return missing;
}

// The cards' events are read either way, so that none seen while the server reported is
// taken for a change later. Without inotify the device list is looked at every few seconds.
bool Engine::SoundCardsChanged(bool serverWatched) {
    const bool changed = cardWatch_.Changed();
    if (serverWatched) return false;
    return cardWatch_.Running() ? changed : sound_.ReloadDue(Clock::now());
}

void Engine::FollowSoundDevices() {
    const bool restart = sound_.Reload(core_);
    RefreshDeviceSnapshot();
    if (restart) RestartCallAudio();
}

void Engine::RestartCallAudio() {
    movingAudio_ = true;
    for (const bctbx_list_t* item = linphone_core_get_calls(core_); item;
         item = bctbx_list_next(item)) {
        auto* call = static_cast<LinphoneCall*>(bctbx_list_get_data(item));
        if (linphone_call_get_state(call) != LinphoneCallStreamsRunning) continue;
        Owned<LinphoneCallParams> params(linphone_core_create_call_params(core_, call));
        linphone_call_update(call, params.get());
    }
    movingAudio_ = false;
}

void Engine::RefreshDeviceSnapshot() {
    std::string devices = SoundDevices::List(core_);
    std::lock_guard lock(snapshotMutex_);
    snapshot_.devices = std::move(devices);
}

void Engine::SetCallSounds(std::string ring, std::string ringback, std::string busy) {
    Post([this, ring = std::move(ring), ringback = std::move(ringback), busy = std::move(busy)] {
        if (core_) sound_.SetSounds(core_, ring, ringback, busy);
    });
}

void Engine::SetSoundVolume(int speaker, int microphone) {
    Post([this, speaker, microphone] {
        if (core_) sound_.SetVolume(core_, speaker, microphone);
    });
}

// Registration --------------------------------------------------------------------------

void Engine::SetCaFile(std::string path) {
    Post([this, path = std::move(path)] {
        caFile_ = path;
        authorities_.clear();
    });
}

void Engine::SetKeyFolder(std::string path) {
    Post([this, path = std::move(path)] {
        if (!core_) return;
        // The folder holds a private key: owner only, and a folder that cannot be made so is
        // not used.
        std::error_code error;
        if (!path.empty()) {
            std::filesystem::create_directories(path, error);
            if (!error)
                std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
        }
        const bool usable = !path.empty() && !error;
        linphone_core_set_user_certificates_path(core_, usable ? path.c_str() : nullptr);
    });
}

void Engine::Register(std::string user, std::string password, std::string text, int expires) {
    Post([this, user = std::move(user), password = std::move(password), text = std::move(text),
          expires] {
        const auto server = ParseSipServer(text);
        const auto identityUri = server ? MakeSipUri(user, server->HostPort()) : std::nullopt;
        Owned<LinphoneAddress> identity = identityUri ? ParseAddress(*identityUri) : nullptr;
        if (!core_ || !identity) {
            Emit(SIP_MSG_REG_FAILED, 0, 0);
            return;
        }
        UseServer(*server);
        natServer_.Start();
        registeredServer_ = server;
        CheckTcpForCalls(*server);
        SetAccountCredentials(core_, user, password, server->host);
        SetTurnCredentials(core_, settings_.nat);

        const std::string serverUri = server->Uri();
        LinphoneAccount* account = linphone_core_get_default_account(core_);
        if (account) {
            const LinphoneAccountParams* current = linphone_account_get_params(account);
            const bool same =
                linphone_address_equal(linphone_account_params_get_identity_address(current),
                                       identity.get()) &&
                Text(linphone_account_params_get_server_addr(current)) == serverUri;
            if (same) {
                // Same account: keep its binding and send a fresh REGISTER right away. An
                // account unregistered before registers by itself once enabled again; a
                // refresh on top would send a second REGISTER under another Call-ID.
                const bool enabled = linphone_account_params_get_register_enabled(current);
                Owned<LinphoneAccountParams> params(linphone_account_params_clone(current));
                linphone_account_params_set_expires(params.get(), expires);
                linphone_account_params_set_register_enabled(params.get(), TRUE);
                linphone_account_set_params(account, params.get());
                if (enabled) linphone_account_refresh_register(account);
                WatchServer(*server);
                return;
            }
            linphone_core_clear_accounts(core_);
        }
        Owned<LinphoneAccountParams> params(linphone_core_create_account_params(core_));
        linphone_account_params_set_identity_address(params.get(), identity.get());
        if (linphone_account_params_set_server_addr(params.get(), serverUri.c_str()) != 0) {
            Emit(SIP_MSG_REG_FAILED, 0, 0);
            return;
        }
        linphone_account_params_set_expires(params.get(), expires);
        linphone_account_params_set_register_enabled(params.get(), TRUE);
        account = linphone_core_create_account(core_, params.get());
        linphone_core_add_account(core_, account);
        linphone_core_set_default_account(core_, account);
        linphone_account_unref(account);
        WatchServer(*server);
    });
}

void Engine::Unregister() {
    Post([this] {
        probe_.Stop();
        registeredServer_.reset();
        LinphoneAccount* account = core_ ? linphone_core_get_default_account(core_) : nullptr;
        if (!account) return;
        Owned<LinphoneAccountParams> params(
            linphone_account_params_clone(linphone_account_get_params(account)));
        linphone_account_params_set_register_enabled(params.get(), FALSE);
        linphone_account_set_params(account, params.get());
    });
}

void Engine::OnRegistration(LinphoneCore* core, LinphoneAccount* account,
                            LinphoneRegistrationState state, const char*) {
    static_cast<Engine*>(linphone_core_get_user_data(core))->RegistrationChanged(account, state);
}

void Engine::RegistrationChanged(LinphoneAccount* account, LinphoneRegistrationState state) {
    // A replaced account still reports its unregistration; only the current one counts.
    if (account != linphone_core_get_default_account(core_)) return;
    if (state == LinphoneRegistrationOk) {
        reportedLineLost_ = false;
        probe_.NoteAnswered();
        mappedAnswers_.Learn();
        Emit(SIP_MSG_REGISTERED, 0, 0);
    } else if (state == LinphoneRegistrationFailed && !reportedLineLost_) {
        const LinphoneErrorInfo* info = linphone_account_get_error_info(account);
        // A connection that broke or could not be opened is a server that did not answer.
        brokenOff_ = info && linphone_error_info_get_reason(info) == LinphoneReasonIOError;
        const int status = info && !brokenOff_ ? linphone_error_info_get_protocol_code(info) : 0;
        if (registeredServer_ && registeredServer_->transport == SipTransport::kTls) {
            CheckCertificate(status);
            return;
        }
        if (brokenOff_) probe_.ExpectReturn();
        Emit(SIP_MSG_REG_FAILED, status, 0);
    }
}

// The core speaks IPv6 only to a server reached over IPv6 alone: its offers then carry no
// IPv6 candidates that an IPv4 server's side cannot use. A name is taken for IPv4 until the
// line probe's lookup of it, made at each registration, has found IPv6 addresses alone
// (CheckIpVersion).
void Engine::UseServer(const SipServer& server) {
    const bool ipv6 = server.Ipv6() || server.host == ipv6Name_;
    if (server.transport != transport_ || ipv6 != ipv6_) {
        UseTransport(core_, server.transport, settings_.localPort, settings_.nat.UsesTurn());
        linphone_core_enable_ipv6(core_, ipv6);
        transport_ = server.transport;
        ipv6_ = ipv6;
        WatchSipSocket();
    }
    // Read once: the system's bundle is large and the engine would parse it again.
    if (server.transport == SipTransport::kTls && authorities_.empty()) {
        authorities_ = TrustedAuthorities(caFile_);
        TrustAuthorities(core_, authorities_);
    }
}

// A registered server whose IP version turned out other than the one in use is registered
// again over the other one.
void Engine::CheckIpVersion() {
    const std::optional<bool> ipv6Only = probe_.TakeIpv6Only();
    const std::string& name = probe_.server().host;
    if (!ipv6Only || *ipv6Only == (ipv6Name_ == name)) return;
    ipv6Name_ = *ipv6Only ? name : std::string();
    LinphoneAccount* account = linphone_core_get_default_account(core_);
    if (!registeredServer_ || registeredServer_->host != name || !account) return;
    UseServer(*registeredServer_);
    linphone_account_refresh_register(account);
}

// An offer with relay candidates is some 1460 bytes, more than one UDP packet carries
// safely (1300, room left for tunnels on a 1500-byte path): sent over UDP it would travel in
// IP fragments, which many NATs and SBCs drop. Such calls go to a UDP server over TCP instead
// (RFC 3261 18.1.1), once the server has been seen to take TCP connections.
void Engine::CheckTcpForCalls(const SipServer& server) {
    DropTcpCallsConfig();
    serverTakesTcp_ = false;
    tcpCheck_ = {};
    if (settings_.nat.UsesTurn() && server.transport == SipTransport::kUdp)
        tcpCheck_ = RunDetached([server] { return ConnectTcp(server, kTcpCheckTimeout); });
}

// The check's connection closes once its outcome is noted here, so that the server sees it
// end only after the engine knows.
void Engine::NoteTcpCheck() {
    if (tcpCheck_.valid() &&
        tcpCheck_.wait_for(Clock::duration::zero()) == std::future_status::ready)
        serverTakesTcp_ = tcpCheck_.get() != nullptr;
}

// The core sends a call to the server the way its account registered, over UDP; a call
// over TCP goes out with an account of its own: the same identity towards the same server
// over TCP, never registering. It is made for the first such call and dropped with the
// registration it belongs to.
LinphoneProxyConfig* Engine::TcpCallsConfig(const SipServer& server) {
    NoteTcpCheck();
    LinphoneAccount* account = linphone_core_get_default_account(core_);
    if (!serverTakesTcp_ || !account || !registeredServer_ ||
        registeredServer_->Uri() != server.Uri())
        return nullptr;
    if (tcpCalls_) return tcpCalls_;
    SipServer overTcp = server;
    overTcp.transport = SipTransport::kTcp;
    LinphoneProxyConfig* config = linphone_core_create_proxy_config(core_);
    linphone_proxy_config_set_identity_address(
        config, linphone_account_params_get_identity_address(linphone_account_get_params(account)));
    linphone_proxy_config_enable_register(config, FALSE);
    if (linphone_proxy_config_set_server_addr(config, overTcp.Uri().c_str()) != 0 ||
        linphone_core_add_proxy_config(core_, config) != 0) {
        linphone_proxy_config_unref(config);
        return nullptr;
    }
    tcpCalls_ = config;
    return tcpCalls_;
}

void Engine::DropTcpCallsConfig() {
    if (!tcpCalls_) return;
    linphone_core_remove_proxy_config(core_, tcpCalls_);
    linphone_proxy_config_unref(tcpCalls_);
    tcpCalls_ = nullptr;
}

void Engine::WatchServer(const SipServer& server) {
    reportedLineLost_ = false;
    probe_.Start(server);
}

// The check opens a connection of its own, so it runs on a thread of its own, which the
// engine does not wait for when it stops; a failure reported again while one is under way
// is reported with it.
void Engine::CheckCertificate(int status) {
    failedStatus_ = status;
    if (certificateCheck_.valid()) return;
    certificateCheck_ = RunDetached([server = *registeredServer_, authorities = authorities_] {
        return CheckServerCertificate(server, authorities,
                                      std::chrono::milliseconds(kCertificateCheckTimeout));
    });
}

void Engine::ReportCertificateCheck() {
    if (!certificateCheck_.valid() ||
        certificateCheck_.wait_for(Clock::duration::zero()) != std::future_status::ready)
        return;
    const CertificateVerdict verdict = certificateCheck_.get();
    // An untrusted server is not tried again until the client registers anew.
    if (verdict == CertificateVerdict::kUntrusted)
        probe_.Stop();
    else if (brokenOff_)
        probe_.ExpectReturn();
    Emit(SIP_MSG_REG_FAILED,
         verdict == CertificateVerdict::kUntrusted ? SIP_STATUS_UNTRUSTED_SERVER : failedStatus_,
         0);
}

// A line the probe has lost ends the registration as far as the client can tell. When the
// probe is in doubt, or the server answers again, the account registers at once rather than
// at its next refresh: its answer keeps the line, and a restarted registrar may have lost the
// binding.
void Engine::WatchLine() {
    const LineProbe::Change change = probe_.Poll(Clock::now());
    if (change == LineProbe::Change::kNone) return;
    LinphoneAccount* account = linphone_core_get_default_account(core_);
    if (!account ||
        !linphone_account_params_get_register_enabled(linphone_account_get_params(account)))
        return;
    if (change == LineProbe::Change::kCheck) {
        linphone_account_refresh_register(account);
    } else if (linphone_account_get_state(account) != LinphoneRegistrationFailed &&
               !reportedLineLost_) {
        reportedLineLost_ = true;
        Emit(SIP_MSG_REG_FAILED, 0, 0);
    }
}

// Calls -------------------------------------------------------------------------------

// The id is given at once; the call itself is handed to the core on the engine thread, and
// one the core would not start is reported as failed under that id.
int Engine::Call(std::string user, std::string number, std::string server) {
    const auto parsed = ParseSipServer(server);
    if (!parsed || !MakeSipUri(number, parsed->HostPort())) return -1;
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_) return -1;
    }
    int id = -1;
    {
        std::lock_guard lock(snapshotMutex_);
        if (snapshot_.failed || snapshot_.state != SIP_STATE_IDLE || snapshot_.queuedCallId >= 0)
            return -1;
        id = nextCallId_++;
        snapshot_.queuedCallId = id;
        snapshot_.direction = SIP_DIR_OUTGOING;
        snapshot_.state = SIP_STATE_SETTING_UP;
    }
    Post([this, id, user = std::move(user), number = std::move(number), server = *parsed] {
        placingId_ = id;
        const bool placed = PlaceCall(user, number, server);
        placingId_ = -1;
        {
            std::lock_guard lock(snapshotMutex_);
            snapshot_.queuedCallId = -1;
        }
        RefreshSnapshot();
        if (!placed) Emit(SIP_MSG_CALL_FAILED, 0, id);
    });
    return id;
}

bool Engine::PlaceCall(const std::string& user, const std::string& number,
                       const SipServer& server) {
    const auto targetUri = MakeSipUri(number, server.HostPort());
    Owned<LinphoneAddress> target =
        targetUri ? ParseAddress(*targetUri + server.TransportParameter()) : nullptr;
    if (!core_ || !target || CallInProgress()) return false;
    UseServer(server);
    // Without an account the From comes from the primary contact.
    if (!linphone_core_get_default_account(core_)) {
        if (const auto from = MakeSipUri(user, server.HostPort()))
            linphone_core_set_primary_contact(core_, from->c_str());
    }
    sound_.PrepareCall(core_);
    Owned<LinphoneCallParams> params(linphone_core_create_call_params(core_, nullptr));
    linphone_call_params_enable_video(params.get(), FALSE);
    LeaveDtlsOutOfOffer(params.get());
    // The events of a call that fails inside the invite are dropped: it is reported as
    // failed once.
    std::vector<Event> held;
    heldEvents_ = &held;
    // The core gives a new call the route of its default account: a call over TCP is placed
    // while the account for such calls stands in as the default.
    LinphoneProxyConfig* overTcp = TcpCallsConfig(server);
    LinphoneProxyConfig* registered = linphone_core_get_default_proxy_config(core_);
    if (overTcp) linphone_core_set_default_proxy_config(core_, overTcp);
    LinphoneCall* call =
        linphone_core_invite_address_with_params(core_, target.get(), params.get());
    if (overTcp) linphone_core_set_default_proxy_config(core_, registered);
    heldEvents_ = nullptr;
    if (!call) return false;
    for (const Event& event : held)
        Emit(event.message, event.wparam, event.lparam);
    if (!calls_.count(call)) Track(call, false);
    return true;
}

void Engine::Answer(int callId) {
    Post([this, callId] {
        LinphoneCall* call = FindCall(callId);
        if (!call) return;
        sound_.PrepareCall(core_);
        linphone_call_enable_echo_cancellation(call,
                                               linphone_core_echo_cancellation_enabled(core_));
        mappedAnswers_.Accept(core_, call);
    });
}

// Declining applies to a call still ringing in; one already answered is ended instead, or
// it would go on against the user's choice.
void Engine::Reject(int callId) {
    Post([this, callId] {
        LinphoneCall* call = CallOrCurrent(callId);
        if (!call) return;
        const LinphoneCallState state = linphone_call_get_state(call);
        if (state == LinphoneCallIncomingReceived || state == LinphoneCallIncomingEarlyMedia)
            linphone_call_decline(call, LinphoneReasonDeclined);
        else
            linphone_call_terminate(call);
    });
}

void Engine::Terminate(int callId) {
    Post([this, callId] {
        if (LinphoneCall* call = CallOrCurrent(callId)) linphone_call_terminate(call);
    });
}

void Engine::SendDtmf(char digit, int callId, int mode, int spacingMs) {
    if (!std::strchr("0123456789*#ABCD", digit) || digit == '\0') return;
    Post([this, digit, callId, mode, spacingMs] {
        LinphoneCall* call = CallOrCurrent(callId);
        if (!call) return;
        CallEntry& entry = calls_.at(call);
        entry.dtmfQueue += digit;
        entry.dtmfMode = mode == SIP_DTMF_SIP_INFO ? SIP_DTMF_SIP_INFO : SIP_DTMF_RTP_EVENT;
        entry.dtmfSpacing =
            std::max<Clock::duration>(std::chrono::milliseconds(spacingMs), kShortestDtmfSpacing);
    });
}

void Engine::SendQueuedDtmf() {
    const auto now = Clock::now();
    for (auto& [call, entry] : calls_) {
        if (entry.dtmfQueue.empty() || !entry.connected || entry.finished || now < entry.nextDtmfAt)
            continue;
        const bool info = entry.dtmfMode == SIP_DTMF_SIP_INFO;
        linphone_core_set_use_info_for_dtmf(core_, info);
        linphone_core_set_use_rfc2833_for_dtmf(core_, !info);
        if (linphone_call_send_dtmf(call, entry.dtmfQueue.front()) == 0) {
            entry.dtmfQueue.erase(0, 1);
            entry.nextDtmfAt = now + entry.dtmfSpacing;
        }
    }
}

void Engine::PlanSessionRefresh(LinphoneCall* call, CallEntry& entry) {
    const LinphoneCallParams* remote = linphone_call_get_remote_params(call);
    const auto interval =
        remote
            ? ReinviteRefreshInterval(
                  Text(linphone_call_params_get_custom_header(remote, "Session-Expires")),
                  Text(linphone_call_params_get_custom_header(remote, "Allow")), entry.sessionRole)
            : std::nullopt;
    entry.refreshAt.reset();
    if (interval)
        entry.refreshAt = Clock::now() + std::chrono::seconds(*interval) / 2 - kRefreshLead;
}

bool Engine::RefreshFailed(LinphoneCall* call, const CallEntry& entry) {
    const int status = FailureStatus(call);
    return status >= 400 && status != entry.statusBeforeUpdate;
}

void Engine::WatchSessionRefreshes() {
    const auto now = Clock::now();
    for (auto& [call, entry] : calls_) {
        if (entry.finished || !entry.connected) continue;
        if (entry.updatingSince) {
            if (RefreshFailed(call, entry) || now - *entry.updatingSince >= kRefreshAnswerWait) {
                entry.updatingSince.reset();
                linphone_call_terminate(call);
            }
        } else if (entry.refreshAt && now >= *entry.refreshAt) {
            entry.refreshAt.reset();
            Owned<LinphoneCallParams> params(linphone_core_create_call_params(core_, call));
            linphone_call_update(call, params.get());
        }
    }
}

LinphoneCall* Engine::FindCall(int callId) {
    if (callId < 0) return nullptr;
    for (auto& [call, entry] : calls_)
        if (entry.id == callId && !entry.finished) return call;
    return nullptr;
}

LinphoneCall* Engine::CurrentCall() {
    LinphoneCall* latest = nullptr;
    unsigned long touched = 0;
    for (auto& [call, entry] : calls_) {
        if (!entry.finished && entry.touched >= touched) {
            latest = call;
            touched = entry.touched;
        }
    }
    return latest;
}

LinphoneCall* Engine::CallOrCurrent(int callId) {
    return callId == -1 ? CurrentCall() : FindCall(callId);
}

// A registration under way takes several exchanges (a challenge, over TLS the connection
// and its handshake); each would wait for the next idle wake-up.
bool Engine::Registering() const {
    LinphoneAccount* account = core_ ? linphone_core_get_default_account(core_) : nullptr;
    return account && linphone_account_get_state(account) == LinphoneRegistrationProgress;
}

bool Engine::CallInProgress() const {
    return std::any_of(calls_.begin(), calls_.end(),
                       [](const auto& item) { return !item.second.finished; });
}

Engine::CallEntry& Engine::Track(LinphoneCall* call, bool incoming) {
    CallEntry& entry = calls_[call];
    entry.id = !incoming && placingId_ >= 0 ? placingId_ : nextCallId_++;
    entry.incoming = incoming;
    entry.sessionRole = incoming ? SipRole::kServer : SipRole::kClient;
    entry.touched = ++touchCounter_;
    entry.trackedAt = Clock::now();
    return entry;
}

void Engine::Finish(CallEntry& entry, unsigned int message, int status) {
    if (entry.finished) return;
    entry.finished = true;
    entry.dtmfQueue.clear();
    // A caller that hears of the end may place the next call at once.
    RefreshSnapshot();
    Emit(message, message == SIP_MSG_CALL_FAILED ? ReportedCallStatus(status) : status, entry.id);
}

void Engine::OnCallState(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state,
                         const char*) {
    static_cast<Engine*>(linphone_core_get_user_data(core))->CallStateChanged(call, state);
}

void Engine::CallStateChanged(LinphoneCall* call, LinphoneCallState state) {
    auto it = calls_.find(call);
    if (state == LinphoneCallReleased) {
        if (it != calls_.end()) calls_.erase(it);
        // The core keeps a log of every call for the life of the process; the client keeps
        // its own history, so the core's would only grow through weeks of calls.
        linphone_core_clear_call_logs(core_);
        RefreshSnapshot();
        return;
    }
    const bool incoming = linphone_call_get_dir(call) == LinphoneCallIncoming;
    CallEntry& entry = it != calls_.end() ? it->second : Track(call, incoming);
    entry.touched = ++touchCounter_;

    // A call that has ended keeps its media sockets no longer; the next call's are opened
    // before this one is released.
    if (state == LinphoneCallEnd || state == LinphoneCallError)
        mappedAnswers_.CallOver(core_, call);

    switch (state) {
        case LinphoneCallIncomingReceived: {
            const LinphoneAddress* remote = linphone_call_get_remote_address(call);
            std::string caller =
                CallerText(Text(linphone_address_get_username(remote)),
                           TakeString(linphone_address_as_string_uri_only(remote)));
            {
                std::lock_guard lock(snapshotMutex_);
                snapshot_.caller = std::move(caller);
            }
            RefreshSnapshot();
            mappedAnswers_.CallRinging(call);
            Emit(SIP_MSG_INCOMING, 0, entry.id);
            return;
        }
        case LinphoneCallOutgoingProgress:
            if (!entry.proceeding) {
                entry.proceeding = true;
                Emit(SIP_MSG_PROCEEDING, 0, entry.id);
            }
            break;
        case LinphoneCallOutgoingRinging:
        case LinphoneCallOutgoingEarlyMedia:
            if (!entry.ringing) {
                entry.ringing = true;
                Emit(SIP_MSG_RINGING, 0, entry.id);
            }
            break;
        case LinphoneCallConnected:
            NoteEncryption(call, entry);
            PlanSessionRefresh(call, entry);
            if (!entry.connected) {
                entry.connected = true;
                entry.connectedAt = Clock::now();
                RefreshSnapshot();
                Emit(SIP_MSG_ANSWERED, 0, entry.id);
            }
            return;
        case LinphoneCallError:
            Finish(entry, SIP_MSG_CALL_FAILED, FailureStatus(call));
            break;
        case LinphoneCallEnd: {
            // An outgoing call refused after ringing (603 Decline) ends without an error.
            const int status = FailureStatus(call);
            if (!entry.incoming && !entry.connected &&
                (status >= 300 || status == SIP_STATUS_NOT_ENCRYPTED))
                Finish(entry, SIP_MSG_CALL_FAILED, status);
            else
                Finish(entry, SIP_MSG_CALL_ENDED, 0);
            break;
        }
        case LinphoneCallStreamsRunning:
            if (entry.updatingSince && RefreshFailed(call, entry)) {
                linphone_call_terminate(call);
                break;
            }
            entry.updatingSince.reset();
            PlanSessionRefresh(call, entry);
            NoteEncryption(call, entry);
            mappedAnswers_.StreamsRunning(call);
            break;
        case LinphoneCallUpdatedByRemote:
            entry.sessionRole = SipRole::kServer;
            NoteEncryption(call, entry);
            break;
        case LinphoneCallUpdating:
            entry.sessionRole = SipRole::kClient;
            if (movingAudio_) break;
            entry.updatingSince = Clock::now();
            entry.statusBeforeUpdate = FailureStatus(call);
            break;
        default:
            break;
    }
    RefreshSnapshot();
}

// Over TLS the offer is SRTP alone, so a far end that cannot encrypt refuses it as not
// acceptable.
int Engine::FailureStatus(LinphoneCall* call) {
    const int status = StatusOf(linphone_call_get_error_info(call), linphone_call_get_reason(call));
    return status == 488 && linphone_core_is_media_encryption_mandatory(core_)
               ? SIP_STATUS_NOT_ENCRYPTED
               : status;
}

// DTLS-SRTP agrees its keys on the media path once the streams run, after the call has
// connected.
void Engine::OnCallEncryption(LinphoneCore* core, LinphoneCall* call, bool_t, const char*) {
    auto* engine = static_cast<Engine*>(linphone_core_get_user_data(core));
    const auto it = engine->calls_.find(call);
    if (it == engine->calls_.end()) return;
    engine->NoteEncryption(call, it->second);
    engine->RefreshSnapshot();
}

void Engine::NoteEncryption(LinphoneCall* call, CallEntry& entry) {
    const LinphoneCallParams* params = linphone_call_get_current_params(call);
    entry.encrypted =
        params && MediaKeysProtected(linphone_call_params_get_media_encryption(params), transport_);
}

void Engine::RefreshSnapshot() {
    const CallEntry* current = nullptr;
    for (const auto& [call, entry] : calls_)
        if (!entry.finished && (!current || entry.touched > current->touched)) current = &entry;
    std::lock_guard lock(snapshotMutex_);
    if (!current) {
        const bool queued = snapshot_.queuedCallId >= 0;
        snapshot_.direction = queued ? SIP_DIR_OUTGOING : SIP_DIR_NONE;
        snapshot_.state = queued ? SIP_STATE_SETTING_UP : SIP_STATE_IDLE;
        snapshot_.encrypted = false;
        return;
    }
    snapshot_.direction = current->incoming ? SIP_DIR_INCOMING : SIP_DIR_OUTGOING;
    snapshot_.state = current->connected ? SIP_STATE_CONNECTED : SIP_STATE_SETTING_UP;
    snapshot_.connectedAt = current->connectedAt;
    snapshot_.encrypted = current->connected && current->encrypted;
}

CallSnapshot Engine::Snapshot() const {
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

}  // namespace sipstack
