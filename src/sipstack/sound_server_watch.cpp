#include "sipstack/sound_server_watch.h"

#include <dlfcn.h>

namespace sipstack {

// The libpulse functions used here.
#define SIPSTACK_PULSE_FUNCTIONS(X)                                                         \
    X(pa_threaded_mainloop_new)                                                             \
    X(pa_threaded_mainloop_free)                                                            \
    X(pa_threaded_mainloop_start) X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_lock) \
        X(pa_threaded_mainloop_unlock) X(pa_threaded_mainloop_get_api) X(pa_context_new)    \
            X(pa_context_unref) X(pa_context_connect) X(pa_context_disconnect)              \
                X(pa_context_get_state) X(pa_context_set_state_callback)                    \
                    X(pa_context_set_subscribe_callback) X(pa_context_subscribe)            \
                        X(pa_operation_unref)

struct PulseLibrary {
#define SIPSTACK_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    SIPSTACK_PULSE_FUNCTIONS(SIPSTACK_PULSE_MEMBER)
#undef SIPSTACK_PULSE_MEMBER
};

namespace {

// Opened once and kept for the life of the process (the sound stack has it loaded anyway);
// null when the library or one of its functions is missing.
const PulseLibrary* OpenPulse() {
    static const PulseLibrary* const library = []() -> const PulseLibrary* {
        void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        static PulseLibrary functions;
        bool bound = true;
#define SIPSTACK_PULSE_BIND(name)                                               \
    functions.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    bound = bound && functions.name;
        SIPSTACK_PULSE_FUNCTIONS(SIPSTACK_PULSE_BIND)
#undef SIPSTACK_PULSE_BIND
        return bound ? &functions : nullptr;
    }();
    return library;
}

}  // namespace

SoundServerWatch::SoundServerWatch(std::function<void()> changed)
    : pulse_(OpenPulse()), changed_(std::move(changed)) {
    if (!pulse_) return;
    loop_ = pulse_->pa_threaded_mainloop_new();
    if (!loop_) return;
    context_ = pulse_->pa_context_new(pulse_->pa_threaded_mainloop_get_api(loop_), "sipstack");
    if (!context_) return;
    pulse_->pa_context_set_state_callback(context_, &SoundServerWatch::OnState, this);
    // Never starts a server of its own; one that is not there yet, or restarts, is waited for.
    const auto flags = static_cast<pa_context_flags_t>(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL);
    if (pulse_->pa_context_connect(context_, nullptr, flags, nullptr) == 0)
        pulse_->pa_threaded_mainloop_start(loop_);
}

SoundServerWatch::~SoundServerWatch() {
    if (!loop_) return;
    if (context_) {
        pulse_->pa_threaded_mainloop_lock(loop_);
        pulse_->pa_context_set_state_callback(context_, nullptr, nullptr);
        pulse_->pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pulse_->pa_context_disconnect(context_);
        pulse_->pa_context_unref(context_);
        pulse_->pa_threaded_mainloop_unlock(loop_);
    }
    pulse_->pa_threaded_mainloop_stop(loop_);
    pulse_->pa_threaded_mainloop_free(loop_);
}

void SoundServerWatch::OnState(pa_context* context, void* self) {
    auto* watch = static_cast<SoundServerWatch*>(self);
    const PulseLibrary& pulse = *watch->pulse_;
    if (pulse.pa_context_get_state(context) != PA_CONTEXT_READY) {
        watch->subscribed_ = false;
        return;
    }
    pulse.pa_context_set_subscribe_callback(context, &SoundServerWatch::OnEvent, self);
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* operation = pulse.pa_context_subscribe(context, mask, nullptr, nullptr))
        pulse.pa_operation_unref(operation);
    watch->subscribed_ = true;
    // Devices may have come and gone while no server answered.
    watch->changed_();
}

// A device's changes of volume or state come as "change" events and leave the list as it
// was; the server's own change is a new default device.
void SoundServerWatch::OnEvent(pa_context*, pa_subscription_event_type_t event, uint32_t,
                               void* self) {
    const int facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || kind != PA_SUBSCRIPTION_EVENT_CHANGE)
        static_cast<SoundServerWatch*>(self)->changed_();
}

}  // namespace sipstack
