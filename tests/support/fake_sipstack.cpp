// A stand-in for the SIP engine library with the same functions, for window tests
// that need engine events on demand. It records every call in a journal, answers the
// getters with scripted values and posts scripted events through the post function given
// to sip_init, either when the test asks or in reaction to one of the functions.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sipstack/sipstack.h"

// Gives the scripting functions C names and default visibility, so that dlsym in FakeSipEngine
// finds them by name.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

struct Event {
    unsigned int message;
    intptr_t wparam;
    intptr_t lparam;
};

// One process-wide state, shared by the engine functions the code under test calls and the
// fake_sip_* functions the test calls, all guarded by gMutex.
struct FakeState {
    sip_post_fn post = nullptr;
    void* window = nullptr;
    std::string journal;
    std::multimap<std::string, Event> reactions;
    std::string caller;
    int callState = 0;
    int callDir = 0;
    int duration = 0;
    // The getters answer these until a test scripts other values; fake_sip_reset brings every
    // field except post and window back to these defaults.
    int encryption = SIP_MEDIA_PLAIN;
    int nextCallId = 0;
};

// Recursive because sip_init, sip_call and sip_quit hold it while calling Called, which locks it
// again.
std::recursive_mutex gMutex;
FakeState gState;

std::string Text(const char* text) {
    return text ? text : "";
}

// Journals "function(arguments)" and posts the events scripted for function.
void Called(const std::string& function, const std::string& arguments) {
    std::lock_guard lock(gMutex);
    gState.journal += function + "(" + arguments + ")\n";
    // Reactions are not used up: every reaction scripted for function is posted on each call, in
    // the order the test added them. Without a post function (before sip_init or after sip_quit)
    // the call is still journaled but nothing is posted.
    const auto [first, last] = gState.reactions.equal_range(function);
    for (auto it = first; it != last; ++it)
        if (gState.post)
            gState.post(gState.window, it->second.message, it->second.wparam, it->second.lparam);
}

// Separates parts with commas, so Join({"u", "p", "srv", "3600"}) gives "u,p,srv,3600".
std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : ",") + part;
    return out;
}

}  // namespace

extern "C" {

int sip_init(sip_post_fn post, void* window, const char* user_agent, int local_port,
             int max_calls) {
    std::lock_guard lock(gMutex);
    // Kept so that fake_sip_post and reactions can deliver events the way the engine would,
    // through the caller's post function and window.
    gState.post = post;
    gState.window = window;
    Called("sip_init",
           Join({Text(user_agent), std::to_string(local_port), std::to_string(max_calls)}));
    return 0;
}

void sip_set_ca_file(const char* path) {
    Called("sip_set_ca_file", Text(path));
}

void sip_set_key_folder(const char* path) {
    Called("sip_set_key_folder", Text(path));
}

void sip_register(const char* user, const char* password, const char* server, int expires) {
    Called("sip_register",
           Join({Text(user), Text(password), Text(server), std::to_string(expires)}));
}

void sip_unregister(int account) {
    Called("sip_unregister", std::to_string(account));
}

int sip_call(const char* user, const char* number, const char* server) {
    std::lock_guard lock(gMutex);
    // The id handed out is taken before counting up. After fake_sip_set_call_result(5), calls
    // return 5, 6, 7. After -1, every call returns -1 and the counter stays.
    const int id = gState.nextCallId;
    if (id >= 0) ++gState.nextCallId;
    // Journaled, and any reactions posted, before the id goes back to the caller.
    Called("sip_call", Join({Text(user), Text(number), Text(server)}));
    return id;
}

void sip_answer(int call_id) {
    Called("sip_answer", std::to_string(call_id));
}

void sip_reject(int call_id) {
    Called("sip_reject", std::to_string(call_id));
}

void sip_terminate(int call_id) {
    Called("sip_terminate", std::to_string(call_id));
}

void sip_send_dtmf(int digit, int call_id, int mode, int spacing_ms) {
    // The digit is journaled as a character, so the code of '5' appears as "5" and '#' as "#".
    Called("sip_send_dtmf", Join({std::string(1, static_cast<char>(digit)), std::to_string(call_id),
                                  std::to_string(mode), std::to_string(spacing_ms)}));
}

const char* sip_get_caller(void) {
    // A copy per thread, so the returned pointer stays valid after the lock is released, until
    // this thread calls again.
    thread_local std::string caller;
    std::lock_guard lock(gMutex);
    caller = gState.caller;
    return caller.c_str();
}

int sip_get_call_dir(void) {
    std::lock_guard lock(gMutex);
    return gState.callDir;
}

int sip_get_call_state(void) {
    std::lock_guard lock(gMutex);
    return gState.callState;
}

int sip_get_connect_duration(void) {
    std::lock_guard lock(gMutex);
    return gState.duration;
}

int sip_get_call_encryption(void) {
    std::lock_guard lock(gMutex);
    return gState.encryption;
}

void sip_quit(void) {
    std::lock_guard lock(gMutex);
    Called("sip_quit", "");
    // Cleared after journaling, so events scripted or posted later go nowhere until sip_init runs
    // again.
    gState.post = nullptr;
    gState.window = nullptr;
}

// Scripting ---------------------------------------------------------------------------

FAKE_API void fake_sip_post(unsigned int message, intptr_t wparam, intptr_t lparam) {
    std::lock_guard lock(gMutex);
    // Dropped when no engine has started or it has quit.
    if (gState.post) gState.post(gState.window, message, wparam, lparam);
}

FAKE_API void fake_sip_react(const char* function, unsigned int message, intptr_t wparam,
                             intptr_t lparam) {
    std::lock_guard lock(gMutex);
    // Adds to earlier reactions for the same function rather than replacing them; a null name is
    // filed under "".
    gState.reactions.emplace(Text(function), Event{message, wparam, lparam});
}

FAKE_API void fake_sip_set_caller(const char* caller) {
    std::lock_guard lock(gMutex);
    gState.caller = Text(caller);
}

FAKE_API void fake_sip_set_call(int state, int dir, int duration) {
    std::lock_guard lock(gMutex);
    gState.callState = state;
    gState.callDir = dir;
    gState.duration = duration;
}

FAKE_API void fake_sip_set_encryption(int encryption) {
    std::lock_guard lock(gMutex);
    gState.encryption = encryption;
}

FAKE_API void fake_sip_set_call_result(int id) {
    std::lock_guard lock(gMutex);
    gState.nextCallId = id;
}

FAKE_API const char* fake_sip_journal(void) {
    // The same per-thread copy as in sip_get_caller: the text stays readable after unlocking,
    // until this thread asks again.
    thread_local std::string journal;
    std::lock_guard lock(gMutex);
    journal = gState.journal;
    return journal.c_str();
}

FAKE_API void fake_sip_reset(void) {
    std::lock_guard lock(gMutex);
    // Saved and put back so a started engine stays connected to its post function, while the
    // journal, reactions and scripted values return to FakeState's defaults.
    const sip_post_fn post = gState.post;
    void* window = gState.window;
    gState = FakeState{};
    gState.post = post;
    gState.window = window;
}

}  // extern "C"
