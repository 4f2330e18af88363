#include "sipstack/sound_server_watch.h"

namespace sipstack {

SoundServerWatch::SoundServerWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "sipstack");
    if (!context_) return;
    pa_context_set_state_callback(context_, &SoundServerWatch::OnState, this);
    // Never starts a server of its own; one that is not there yet, or restarts, is waited for.
    const auto flags = static_cast<pa_context_flags_t>(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL);
    if (pa_context_connect(context_, nullptr, flags, nullptr) == 0)
        pa_threaded_mainloop_start(loop_);
}

SoundServerWatch::~SoundServerWatch() {
    if (!loop_) return;
    if (context_) {
        pa_threaded_mainloop_lock(loop_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void SoundServerWatch::OnState(pa_context* context, void* self) {
    auto* watch = static_cast<SoundServerWatch*>(self);
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        watch->subscribed_ = false;
        return;
    }
    pa_context_set_subscribe_callback(context, &SoundServerWatch::OnEvent, self);
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* operation = pa_context_subscribe(context, mask, nullptr, nullptr))
        pa_operation_unref(operation);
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
