#pragma once

#include <linphone/core.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "sipstack/engine_config.h"
#include "sipstack/engine_sleep.h"
#include "sipstack/line_probe.h"
#include "sipstack/sip_server.h"
#include "sipstack/sip_text.h"
#include "sipstack/sip_transport.h"
#include "sipstack/sipstack.h"
#include "sipstack/sound_card_watch.h"
#include "sipstack/sound_devices.h"
#include "sipstack/sound_server_watch.h"

namespace sipstack {

// What the getters answer without asking the engine thread; the callbacks keep it current.
struct CallSnapshot {
    std::string caller;
    int direction = SIP_DIR_NONE;
    int state = SIP_STATE_IDLE;
    std::chrono::steady_clock::time_point connectedAt;
    bool encrypted = false;
    // The user agent could not start: every request fails.
    bool failed = false;
    // A call placed and not yet handed to the core; -1 for none.
    int queuedCallId = -1;
    // The sound devices as the core last listed them (SoundDevices::List); unknown until
    // the core has started.
    std::optional<std::string> devices;
};

// One user agent on a thread of its own. The liblinphone core is not thread-safe, so it is
// created, iterated, used and destroyed only on that thread; the public methods queue work
// for it. Construction returns at once; destruction ends calls, unregisters and joins.
// It carries one call at a time: a call coming in while another is up is refused as busy
// and a new outgoing call is refused with -1. No public method waits for the engine thread:
// requests are queued, and what a caller needs at once comes from the snapshot.
class Engine {
  public:
    explicit Engine(EngineSettings settings);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void SetCaFile(std::string path);
    void SetKeyFolder(std::string path);
    void Register(std::string user, std::string password, std::string server, int expires);
    void Unregister();
    int Call(std::string user, std::string number, std::string server);
    void Answer(int callId);
    void Reject(int callId);
    void Terminate(int callId);
    void SendDtmf(char digit, int callId, int mode, int spacingMs);

    // Sound devices and call sounds (sound_devices.h).
    std::string SoundDeviceList();
    int ChooseSoundDevices(std::string microphone, std::string speaker, std::string ringer);
    void SetCallSounds(std::string ring, std::string ringback, std::string busy);
    void SetSoundVolume(int speaker, int microphone);

    CallSnapshot Snapshot() const;

  private:
    using Clock = std::chrono::steady_clock;

    struct CallEntry {
        int id = -1;
        bool incoming = false;
        bool proceeding = false;
        bool ringing = false;
        bool connected = false;
        bool finished = false;
        bool encrypted = false;
        Clock::time_point trackedAt;
        Clock::time_point connectedAt;
        unsigned long touched = 0;
        std::string dtmfQueue;
        int dtmfMode = SIP_DTMF_RTP_EVENT;
        Clock::duration dtmfSpacing{};
        Clock::time_point nextDtmfAt;
        // When the engine refreshes the session with a re-INVITE; empty when the core's own
        // refresh applies.
        std::optional<Clock::time_point> refreshAt;
        // The engine's side of the call's last INVITE transaction, whose Session-Expires
        // names the refresher by that role.
        SipRole sessionRole = SipRole::kClient;
        // Since when a request of the engine's (a refresh) has waited for its answer, and the
        // status the call carried when it went out.
        std::optional<Clock::time_point> updatingSince;
        int statusBeforeUpdate = 0;
    };

    // Runs task on the engine thread: queued from other threads, directly on the engine
    // thread itself (an event handler calling back in must not wait for itself).
    void Post(std::function<void()> task);
    bool Stopping() const;

    void ThreadMain();
    // Leaves core_ null when the user agent cannot start; every request then fails.
    void CreateCore();
    void StartCore(const std::string& dir);
    void Shutdown();
    // Ends the calls and the registration, giving the network at most budget for it.
    void Hangup(Clock::duration budget);
    // How long the thread may sleep: a call or a registration under way needs the core
    // every few milliseconds; otherwise the core's timers and the line probe are all that
    // is due.
    Clock::duration NextWake() const;
    // Sets the core up for server's transport: its listening port, trusted authorities and
    // media encryption.
    // Lets a SIP message on the core's UDP socket end the engine thread's sleep.
    void WatchSipSocket();
    void UseServer(const SipServer& server);
    void CheckIpVersion();
    void WatchServer(const SipServer& server);
    // Calls to a UDP server go over TCP when a relay is configured and the server takes TCP:
    // CheckTcpForCalls looks on a thread of its own at each registration, NoteTcpCheck takes
    // the outcome, and TcpCallsConfig gives the account such a call goes out with (null for a
    // call over the registration's transport).
    void CheckTcpForCalls(const SipServer& server);
    void NoteTcpCheck();
    LinphoneProxyConfig* TcpCallsConfig(const SipServer& server);
    void DropTcpCallsConfig();
    void WatchLine();
    // A registration over TLS that failed is reported once the server's certificate has
    // been checked, as untrusted when it does not verify.
    void CheckCertificate(int status);
    void ReportCertificateCheck();

    static void OnCallState(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state,
                            const char* message);
    static void OnCallEncryption(LinphoneCore* core, LinphoneCall* call, bool_t on,
                                 const char* token);
    static void OnRegistration(LinphoneCore* core, LinphoneAccount* account,
                               LinphoneRegistrationState state, const char* message);
    void CallStateChanged(LinphoneCall* call, LinphoneCallState state);
    void RegistrationChanged(LinphoneAccount* account, LinphoneRegistrationState state);

    // Hands a call placed by Call to the core; false when the core would not start it.
    bool PlaceCall(const std::string& user, const std::string& number, const SipServer& server);
    CallEntry& Track(LinphoneCall* call, bool incoming);
    void Finish(CallEntry& entry, unsigned int message, int status);
    LinphoneCall* FindCall(int callId);
    LinphoneCall* CurrentCall();
    // callId, or the current call for -1.
    LinphoneCall* CallOrCurrent(int callId);
    bool CallInProgress() const;
    bool Registering() const;
    void NoteEncryption(LinphoneCall* call, CallEntry& entry);
    int FailureStatus(LinphoneCall* call);
    void SendQueuedDtmf();
    // Session timers (RFC 4028) where the core falls short: a far end that allows no UPDATE
    // is refreshed with re-INVITEs, and a call whose refresh failed is ended with BYE.
    void PlanSessionRefresh(LinphoneCall* call, CallEntry& entry);
    void WatchSessionRefreshes();
    // Whether the call's request under way was refused since it went out.
    bool RefreshFailed(LinphoneCall* call, const CallEntry& entry);
    void RefreshSnapshot();
    void RefreshDeviceSnapshot();
    // Without a sound server's word, whether a sound card came or went since the last look.
    bool SoundCardsChanged(bool serverWatched);
    // Puts the sound roles on the devices there are now, the calls under way with them.
    void FollowSoundDevices();
    // A running call's audio moves to another device only when its streams restart, which
    // a renegotiation does: each call is updated with its own parameters.
    void RestartCallAudio();
    void Emit(unsigned int message, intptr_t wparam, intptr_t lparam);

    const EngineSettings settings_;

    mutable std::mutex queueMutex_;
    EngineSleep sleep_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;

    mutable std::mutex snapshotMutex_;
    CallSnapshot snapshot_;
    // Outgoing ids are given on the caller's thread, incoming ones on the engine thread.
    std::atomic<int> nextCallId_ = 0;

    // Engine thread only.
    struct Event {
        unsigned int message;
        intptr_t wparam;
        intptr_t lparam;
    };
    LinphoneCore* core_ = nullptr;
    std::vector<Event>* heldEvents_ = nullptr;
    std::unordered_map<LinphoneCall*, CallEntry> calls_;
    // The id the call being handed to the core takes; -1 while none is.
    int placingId_ = -1;
    // The renegotiations being sent only move the calls' audio (RestartCallAudio): one that
    // is refused leaves its call as it was, where a refused session refresh ends it.
    bool movingAudio_ = false;
    unsigned long touchCounter_ = 0;
    LineProbe probe_;
    std::string caFile_;
    SipTransport transport_ = SipTransport::kUdp;
    bool ipv6_ = false;
    // The server name last found reached over IPv6 alone.
    std::string ipv6Name_;
    std::optional<SipServer> registeredServer_;
    std::string authorities_;
    std::future<CertificateVerdict> certificateCheck_;
    std::future<std::unique_ptr<Socket>> tcpCheck_;
    bool serverTakesTcp_ = false;
    LinphoneProxyConfig* tcpCalls_ = nullptr;
    int failedStatus_ = 0;
    // The last registration failed because its connection broke or could not be opened.
    bool brokenOff_ = false;
    SoundDevices sound_;
    std::unique_ptr<SoundServerWatch> soundWatch_;
    // Set by the sound server's watch, from its own thread.
    std::atomic<bool> soundChanged_ = false;
    SoundCardWatch cardWatch_;
    MappedAnswers mappedAnswers_{settings_.nat};
    NatServerLookup natServer_{settings_.nat};
    // The engine told the client the registration failed because the server went away.
    bool reportedLineLost_ = false;

    std::thread thread_;
};

}  // namespace sipstack
