// The exported C functions: one engine per process, held by a shared pointer so a function
// running on one thread keeps it alive while another thread quits it.
#include "sipstack/sipstack.h"

#include <memory>
#include <mutex>

#include "sipstack/engine.h"

namespace {

// The mutex guards only the pointer itself; engine methods run after it is released, so a slow
// call into the engine never blocks other threads from reaching it.
std::mutex gEngineMutex;
std::shared_ptr<sipstack::Engine> gEngine;

// Returns a copy, so the caller holds its own reference: if sip_quit clears gEngine meanwhile, the
// engine lives until this copy goes.
std::shared_ptr<sipstack::Engine> CurrentEngine() {
    std::lock_guard lock(gEngineMutex);
    return gEngine;
}

// Turns a null text from a C caller into an empty string, since building a std::string from a null
// pointer is not allowed.
std::string Text(const char* text) {
    return text ? text : "";
}

}  // namespace

extern "C" {

int sip_init(sip_post_fn post, void* window, const char* user_agent, int local_port,
             int /*reserved*/) {
    if (!post) return -1;
    // The lock stays held through construction, so of two sip_init calls racing, only one makes an
    // engine and the other sees gEngine set and returns -1.
    std::lock_guard lock(gEngineMutex);
    if (gEngine) return -1;
    gEngine = std::make_shared<sipstack::Engine>(sipstack::EngineSettings{
        post, window, Text(user_agent), local_port, sipstack::NatSettingsFromEnvironment()});
    return 0;
}

void sip_set_ca_file(const char* path) {
    if (auto engine = CurrentEngine()) engine->SetCaFile(Text(path));
}

void sip_set_key_folder(const char* path) {
    if (auto engine = CurrentEngine()) engine->SetKeyFolder(Text(path));
}

void sip_register(const char* user, const char* password, const char* server, int expires) {
    if (auto engine = CurrentEngine())
        engine->Register(Text(user), Text(password), Text(server), expires);
}

void sip_unregister(int account) {
    // The engine holds one account, so any index but 0 is ignored.
    if (auto engine = CurrentEngine(); engine && account == 0) engine->Unregister();
}

int sip_call(const char* user, const char* number, const char* server) {
    auto engine = CurrentEngine();
    return engine ? engine->Call(Text(user), Text(number), Text(server)) : -1;
}

void sip_answer(int call_id) {
    if (auto engine = CurrentEngine()) engine->Answer(call_id);
}

void sip_reject(int call_id) {
    if (auto engine = CurrentEngine()) engine->Reject(call_id);
}

void sip_terminate(int call_id) {
    if (auto engine = CurrentEngine()) engine->Terminate(call_id);
}

void sip_send_dtmf(int digit, int call_id, int mode, int spacing_ms) {
    // Keeps only 1 to 127, which fit a char unchanged, so the cast below keeps the digit's value.
    if (digit <= 0 || digit > 127) return;
    if (auto engine = CurrentEngine())
        engine->SendDtmf(static_cast<char>(digit), call_id, mode, spacing_ms);
}

const char* sip_get_caller(void) {
    // thread_local keeps the returned pointer valid until this thread calls again, and gives each
    // thread its own buffer so concurrent callers never overwrite each other's text.
    thread_local std::string caller;
    auto engine = CurrentEngine();
    caller = engine ? engine->Snapshot().caller : std::string();
    return caller.c_str();
}

int sip_get_call_dir(void) {
    auto engine = CurrentEngine();
    return engine ? engine->Snapshot().direction : SIP_DIR_NONE;
}

int sip_get_call_state(void) {
    auto engine = CurrentEngine();
    return engine ? engine->Snapshot().state : SIP_STATE_IDLE;
}

int sip_get_connect_duration(void) {
    auto engine = CurrentEngine();
    if (!engine) return 0;
    // One snapshot supplies both the state and connectedAt; duration_cast truncates, so 90.7 s
    // connected reports 90.
    const sipstack::CallSnapshot snapshot = engine->Snapshot();
    if (snapshot.state != SIP_STATE_CONNECTED) return 0;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::steady_clock::now() - snapshot.connectedAt)
                                .count());
}

int sip_get_call_encryption(void) {
    auto engine = CurrentEngine();
    return engine && engine->Snapshot().encrypted ? SIP_MEDIA_SRTP : SIP_MEDIA_PLAIN;
}

const char* sip_get_sound_devices(void) {
    thread_local std::string devices;
    auto engine = CurrentEngine();
    devices = engine ? engine->SoundDeviceList() : std::string();
    return devices.c_str();
}

int sip_set_sound_devices(const char* microphone, const char* speaker, const char* ringer) {
    auto engine = CurrentEngine();
    return engine ? engine->ChooseSoundDevices(Text(microphone), Text(speaker), Text(ringer)) : 0;
}

void sip_set_call_sounds(const char* ring, const char* ringback, const char* busy) {
    if (auto engine = CurrentEngine())
        engine->SetCallSounds(Text(ring), Text(ringback), Text(busy));
}

void sip_set_sound_volume(int speaker, int microphone) {
    if (auto engine = CurrentEngine()) engine->SetSoundVolume(speaker, microphone);
}

void sip_quit(void) {
    std::shared_ptr<sipstack::Engine> engine;
    {
        std::lock_guard lock(gEngineMutex);
        // Swapping under the lock makes later calls see no engine; this copy is then dropped at
        // the closing brace after the lock is released, so shutdown never holds gEngineMutex.
        engine.swap(gEngine);
    }
    // The last holder joins the engine thread; normally that is this one.
}

}  // extern "C"
