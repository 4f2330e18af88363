/*
 * Loads the SIP stack library with dlopen, resolves its entry points into an Api table and
 * forwards each call to it. Every wrapper does nothing, or returns -1, 0, false or an empty value,
 * while no library is loaded. LoadInBackground may open the library on a worker thread; Load then
 * takes that result, or opens it itself, and resolves the symbols on the calling thread. sip_init
 * hands PostFromEngine and `this` to the engine, so events raised on the engine's threads reach Qt
 * as queued engineMessage signals.
 */
#include "telephony/sip_engine.h"

#include <dlfcn.h>

#include <cstdlib>
#include <sstream>

#include "platform/folders.h"
#include "platform/operator.h"
#include "sipstack/sipstack.h"

namespace talvoro {

// One function pointer per library entry point, typed after the declarations in sipstack.h.
struct SipEngine::Api {
    decltype(&::sip_init) init;
    decltype(&::sip_set_ca_file) setCaFile;
    decltype(&::sip_register) registerAccount;
    decltype(&::sip_unregister) unregisterAccount;
    decltype(&::sip_call) call;
    decltype(&::sip_answer) answer;
    decltype(&::sip_reject) reject;
    decltype(&::sip_terminate) terminate;
    decltype(&::sip_send_dtmf) sendDtmf;
    decltype(&::sip_get_caller) getCaller;
    decltype(&::sip_get_call_dir) getCallDir;
    decltype(&::sip_get_call_state) getCallState;
    decltype(&::sip_get_connect_duration) getConnectDuration;
    decltype(&::sip_get_call_encryption) getCallEncryption;
    decltype(&::sip_quit) quit;
    // Optional: null when the library lacks them.
    decltype(&::sip_get_sound_devices) getSoundDevices;
    decltype(&::sip_set_sound_devices) setSoundDevices;
    decltype(&::sip_set_call_sounds) setCallSounds;
    decltype(&::sip_set_sound_volume) setSoundVolume;
    decltype(&::sip_set_key_folder) setKeyFolder;
};

namespace {

// Sets `fn` from the library; `error` keeps only the first missing name, so later misses do not
// overwrite it.
template <class Fn>
bool Resolve(void* library, const char* name, Fn& fn, std::string& error) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (!fn && error.empty()) error = std::string("the SIP engine library lacks ") + name;
    return fn != nullptr;
}

}  // namespace

SipEngine::SipEngine(QObject* parent) : QObject(parent) {}

SipEngine::~SipEngine() {
    // A background load still running would post to this object.
    if (loading_.valid()) loading_.wait();
    // Shuts the engine down only if sip_init succeeded; see sip_quit.
    sip_quit();
}

std::filesystem::path SipEngine::DefaultLibraryPath() {
    // A non-empty TALVORO_SIPSTACK overrides the library folder.
    if (const char* path = std::getenv("TALVORO_SIPSTACK"); path && *path) return path;
    return LibraryFolder() / "libsipstack.so";
}

// The library stays loaded for the life of the process: its threads and static data must
// not go away under it.
SipEngine::Opened SipEngine::Open(const std::filesystem::path& path) {
    Opened opened;
    // RTLD_NOW binds every symbol at load, so an incomplete library fails here and not at its
    // first call; RTLD_LOCAL keeps its symbols out of the global namespace.
    opened.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!opened.library) {
        const char* reason = dlerror();  // kept per thread: read it on the loading one
        opened.error = reason ? reason : "cannot load " + path.string();
    }
    return opened;
}

void SipEngine::LoadInBackground(const std::filesystem::path& path) {
    // Already loaded, or a load still pending: nothing new is started.
    if (api_ || loading_.valid()) return;
    loading_ = std::async(std::launch::async, [this, path] {
        Opened opened = Open(path);
        // `loaded` is queued before the result is returned, so Load's get() may still wait briefly
        // for the future.
        QMetaObject::invokeMethod(this, &SipEngine::loaded, Qt::QueuedConnection);
        return opened;
    });
}

bool SipEngine::Load(const std::filesystem::path& path) {
    if (api_) return true;
    loadError_.clear();
    // A pending background load wins over `path`; get() consumes the future, so a later Load after
    // a failed background load opens `path` itself.
    const Opened opened = loading_.valid() ? loading_.get() : Open(path);
    void* library = opened.library;
    if (!library) {
        loadError_ = opened.error;
        return false;
    }
    auto api = std::make_unique<Api>();
    // `&=` tries every required symbol even after a miss; loadError_ names the first one missing.
    bool ok = Resolve(library, "sip_init", api->init, loadError_);
    ok &= Resolve(library, "sip_set_ca_file", api->setCaFile, loadError_);
    ok &= Resolve(library, "sip_register", api->registerAccount, loadError_);
    ok &= Resolve(library, "sip_unregister", api->unregisterAccount, loadError_);
    ok &= Resolve(library, "sip_call", api->call, loadError_);
    ok &= Resolve(library, "sip_answer", api->answer, loadError_);
    ok &= Resolve(library, "sip_reject", api->reject, loadError_);
    ok &= Resolve(library, "sip_terminate", api->terminate, loadError_);
    ok &= Resolve(library, "sip_send_dtmf", api->sendDtmf, loadError_);
    ok &= Resolve(library, "sip_get_caller", api->getCaller, loadError_);
    ok &= Resolve(library, "sip_get_call_dir", api->getCallDir, loadError_);
    ok &= Resolve(library, "sip_get_call_state", api->getCallState, loadError_);
    ok &= Resolve(library, "sip_get_connect_duration", api->getConnectDuration, loadError_);
    ok &= Resolve(library, "sip_get_call_encryption", api->getCallEncryption, loadError_);
    ok &= Resolve(library, "sip_quit", api->quit, loadError_);
    // A missing required symbol leaves api_ null, so every wrapper stays a no-op; the library
    // itself stays open.
    if (!ok) return false;
    // Absent optional functions stay null and their error text is discarded.
    std::string optional;
    Resolve(library, "sip_get_sound_devices", api->getSoundDevices, optional);
    Resolve(library, "sip_set_sound_devices", api->setSoundDevices, optional);
    Resolve(library, "sip_set_call_sounds", api->setCallSounds, optional);
    Resolve(library, "sip_set_sound_volume", api->setSoundVolume, optional);
    Resolve(library, "sip_set_key_folder", api->setKeyFolder, optional);
    api_ = std::move(api);
    return true;
}

void SipEngine::PostFromEngine(void* window, unsigned int message, intptr_t wparam,
                               intptr_t lparam) {
    // Runs on the engine's thread: hand the event to our own thread and return at once.
    auto* self = static_cast<SipEngine*>(window);
    // Queued onto the thread that owns the SipEngine, where engineMessage is emitted with the
    // three values unchanged.
    QMetaObject::invokeMethod(
        self,
        [self, message, wparam, lparam] { emit self->engineMessage(message, wparam, lparam); },
        Qt::QueuedConnection);
}

void SipEngine::sip_init(const std::string& userAgent, int localPort, int reserved) {
    // Ignored before Load succeeds and once started; started_ becomes true only when init returns
    // 0.
    if (!api_ || started_) return;
    started_ =
        api_->init(&SipEngine::PostFromEngine, this, userAgent.c_str(), localPort, reserved) == 0;
    if (!started_) return;
    // The certificate file and key folder are set only after a successful start, the folder only
    // when the library offers it.
    api_->setCaFile(SipCaFile().c_str());
    if (api_->setKeyFolder) api_->setKeyFolder(SipKeyFolder().string().c_str());
}

void SipEngine::sip_register(const std::string& user, const std::string& password,
                             const std::string& server, int expires) {
    if (api_) api_->registerAccount(user.c_str(), password.c_str(), server.c_str(), expires);
}

void SipEngine::sip_unregister(int account) {
    if (api_) api_->unregisterAccount(account);
}

int SipEngine::sip_call(const std::string& user, const std::string& number,
                        const std::string& server) {
    // -1 when no library is loaded.
    return api_ ? api_->call(user.c_str(), number.c_str(), server.c_str()) : -1;
}

void SipEngine::sip_answer(int callId) {
    if (api_) api_->answer(callId);
}

void SipEngine::sip_reject(int callId) {
    if (api_) api_->reject(callId);
}

void SipEngine::sip_terminate(int callId) {
    if (api_) api_->terminate(callId);
}

void SipEngine::sip_send_dtmf(int digit, int callId, int mode, int spacingMs) {
    if (api_) api_->sendDtmf(digit, callId, mode, spacingMs);
}

std::string SipEngine::sip_get_caller() {
    const char* caller = api_ ? api_->getCaller() : nullptr;
    // A null caller from the library gives an empty string.
    return caller ? caller : "";
}

int SipEngine::sip_get_call_dir() {
    return api_ ? api_->getCallDir() : 0;
}

int SipEngine::sip_get_call_state() {
    return api_ ? api_->getCallState() : 0;
}

int SipEngine::sip_get_connect_duration() {
    return api_ ? api_->getConnectDuration() : 0;
}

bool SipEngine::CallEncrypted() {
    return api_ && api_->getCallEncryption() == SIP_MEDIA_SRTP;
}

std::vector<SipEngine::SoundDevice> SipEngine::sip_get_sound_devices() {
    std::vector<SoundDevice> devices;
    const char* list = api_ && api_->getSoundDevices ? api_->getSoundDevices() : nullptr;
    std::istringstream lines(list ? list : "");
    // Each line is "kind<TAB>name". An "in" line gives a device with the first flag true and the
    // second false, "out" the reverse, any other kind both true; lines without a tab or a name are
    // skipped.
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos || tab + 1 == line.size()) continue;
        const std::string kind = line.substr(0, tab);
        devices.push_back({line.substr(tab + 1), kind != "out", kind != "in"});
    }
    return devices;
}

int SipEngine::sip_set_sound_devices(const std::string& microphone, const std::string& speaker,
                                     const std::string& ringer) {
    // 0 when the library or this function is missing.
    if (!api_ || !api_->setSoundDevices) return 0;
    return api_->setSoundDevices(microphone.c_str(), speaker.c_str(), ringer.c_str());
}

void SipEngine::sip_set_call_sounds(const std::string& ring, const std::string& ringback,
                                    const std::string& busy) {
    if (api_ && api_->setCallSounds)
        api_->setCallSounds(ring.c_str(), ringback.c_str(), busy.c_str());
}

void SipEngine::sip_set_sound_volume(int speaker, int microphone) {
    if (api_ && api_->setSoundVolume) api_->setSoundVolume(speaker, microphone);
}

void SipEngine::sip_quit() {
    if (!api_ || !started_) return;
    // Cleared before quitting, so a second sip_quit, from the destructor for instance, does
    // nothing.
    started_ = false;
    api_->quit();
}

}  // namespace talvoro
