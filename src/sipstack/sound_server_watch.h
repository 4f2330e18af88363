#pragma once

#include <pulse/context.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <functional>

// Tells when the desktop's sound server adds or removes a device, through PulseAudio's
// event subscription (PipeWire serves the same protocol). While no server answers,
// Running() is false and the caller has to look at the device list itself now and then.
namespace sipstack {

class SoundServerWatch {
  public:
    // changed runs on the watch's own thread, once subscribed and after every device added
    // or removed: it must only note the change and return.
    explicit SoundServerWatch(std::function<void()> changed);
    ~SoundServerWatch();
    SoundServerWatch(const SoundServerWatch&) = delete;
    SoundServerWatch& operator=(const SoundServerWatch&) = delete;

    bool Running() const { return subscribed_; }

  private:
    static void OnState(pa_context* context, void* self);
    static void OnEvent(pa_context* context, pa_subscription_event_type_t event, uint32_t index,
                        void* self);

    std::function<void()> changed_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<bool> subscribed_ = false;
};

}  // namespace sipstack
