#pragma once

#include <QObject>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

// The SIP engine library, loaded at run time: libsipstack.so (or a stand-in with the same
// functions) drives the SIP signalling and media on threads of its own and reports what
// happens as numbered messages. SipEngine loads it, offers its functions, and
// turns its events into the engineMessage signal, emitted on the thread that owns the
// SipEngine (the user-interface thread) in the order the engine reported them, never from
// inside one of the engine's functions.
//
// A window uses it like this:
//   engine_ = new SipEngine(this);
//   engine_->Load();                      // false: LoadError() says why; no calls then
//   connect(engine_, &SipEngine::engineMessage, this, &Window::OnSipMessage);
//   engine_->sip_init("sipphone", 0, 11);  // local port 0: any; 11 is not used
//   engine_->sip_register(account, password, server, 3600);   // later: 0x4CE or 0x4CF
//   ...
//   void Window::OnSipMessage(uint message, qintptr wParam, qintptr lParam)
//   { switch (message) { case kSipIncoming: ... } }
namespace talvoro {

// Message numbers of engineMessage and the parameter each carries.
enum SipMessage : unsigned int {
    kSipIncoming = 0x4C8,    // lParam = call id
    kSipAnswered = 0x4C9,    // lParam = call id
    kSipProceeding = 0x4CA,  // lParam = call id
    kSipRinging = 0x4CB,     // lParam = call id
    kSipCallFailed = 0x4CC,  // wParam = SIP status code (420: callee not online)
    kSipCallEnded = 0x4CD,
    kSipRegistered = 0x4CE,
    kSipRegFailed = 0x4CF,     // wParam = SIP status code, or kSipUntrustedServer
    kSipSoundMissing = 0x4D0,  // wParam = the roles (kSound*) whose chosen device is missing
};

// The status of kSipRegFailed when a TLS server's certificate did not verify, and of
// kSipCallFailed when a call over TLS failed because the far end would not encrypt it.
inline constexpr int kSipUntrustedServer = -1;
inline constexpr int kSipNotEncrypted = -2;

// Roles of a sound device in the result of sip_set_sound_devices.
enum SoundRole : int { kSoundMicrophone = 1, kSoundSpeaker = 2, kSoundRinger = 4 };

// sip_get_call_state while a call is connected.
inline constexpr int kSipStateConnected = 2;

class SipEngine : public QObject {
    Q_OBJECT

  public:
    explicit SipEngine(QObject* parent = nullptr);
    // Quits a started engine first, so no event can arrive for a destroyed object.
    ~SipEngine() override;

    // $TALVORO_SIPSTACK when set, else libsipstack.so beside the executable.
    static std::filesystem::path DefaultLibraryPath();

    // Loads the library and its dependencies on a thread of its own and emits loaded() on
    // this object's thread when Load can finish at once. The loading thread holds the
    // dynamic loader's lock, so call this once the first window is on screen: a window
    // being created meanwhile would wait for it while loading its own plugins.
    void LoadInBackground(const std::filesystem::path& path = DefaultLibraryPath());

    // Loads the library (waiting for a background load under way) and resolves its
    // functions; false with LoadError() when the file is missing or lacks one of them.
    // Without a library every function below does nothing and sip_call answers -1. The
    // engine behind a library serves one SipEngine at a time.
    bool Load(const std::filesystem::path& path = DefaultLibraryPath());
    bool IsLoaded() const { return api_ != nullptr; }
    bool IsStarted() const { return started_; }
    const std::string& LoadError() const { return loadError_; }

    // The engine's functions; texts are UTF-8. sip_init also tells the engine which
    // authorities to trust for a TLS server (the operator's, SipCaFile).
    void sip_init(const std::string& userAgent, int localPort, int reserved);
    void sip_register(const std::string& user, const std::string& password,
                      const std::string& server, int expires);
    void sip_unregister(int account);
    int sip_call(const std::string& user, const std::string& number, const std::string& server);
    void sip_answer(int callId);
    void sip_reject(int callId);
    void sip_terminate(int callId);
    void sip_send_dtmf(int digit, int callId, int mode, int spacingMs);
    std::string sip_get_caller();
    int sip_get_call_dir();
    int sip_get_call_state();
    int sip_get_connect_duration();
    // Whether the current call's audio is encrypted with keys no one on the path could read.
    bool CallEncrypted();
    void sip_quit();

    // Sound devices and call sounds, as sipstack.h describes them. A library without them
    // (an older engine, a stand-in) lists no devices and plays no call sounds.
    struct SoundDevice {
        std::string name;
        bool records = false;
        bool plays = false;
    };
    std::vector<SoundDevice> sip_get_sound_devices();
    // The roles (kSoundMicrophone …) whose chosen device is not there; until the engine
    // knows its devices it answers 0 and reports them with kSipSoundMissing.
    int sip_set_sound_devices(const std::string& microphone, const std::string& speaker,
                              const std::string& ringer);
    void sip_set_call_sounds(const std::string& ring, const std::string& ringback,
                             const std::string& busy);
    void sip_set_sound_volume(int speaker, int microphone);

  signals:
    void engineMessage(uint message, qintptr wParam, qintptr lParam);
    void loaded();

  private:
    struct Api;
    static void PostFromEngine(void* window, unsigned int message, intptr_t wparam,
                               intptr_t lparam);

    struct Opened {
        void* library = nullptr;
        std::string error;
    };
    static Opened Open(const std::filesystem::path& path);

    std::future<Opened> loading_;
    std::unique_ptr<const Api> api_;
    bool started_ = false;
    std::string loadError_;
};

}  // namespace talvoro
