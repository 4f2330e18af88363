/*
 * Asks the PulseAudio server whether an output is worn on the head: the sink with the given
 * description, or the default sink when the description is empty. Query owns the main loop and
 * context and collects what the callbacks report; RunUntil drives the loop until a condition
 * holds. SoundServerSaysHeadset connects, waits for the context to be ready, fetches the default
 * sink's name when needed, then lists the sinks. Any failure, or running past the deadline,
 * answers false.
 */
#include "sipstack/headset_check.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <optional>

#include "sipstack/sip_text.h"

namespace sipstack {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A local server answers in a few milliseconds; one that hangs must not hold up a call.
constexpr auto kAnswerTime = 500ms;

struct Query {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = nullptr;
    // Set once, at construction: the 500 ms cover the connection and every query together, not
    // each step.
    Clock::time_point deadline = Clock::now() + kAnswerTime;
    std::string description;
    std::optional<std::string> defaultSink;
    // Empty until a matching sink is seen; the first matching sink decides, later ones are
    // skipped.
    std::optional<bool> headset;
    bool listed = false;

    ~Query() {
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_mainloop_free(loop);
    }

    // Runs the loop until done says so, the connection fails or the time is up.
    template <class Done>
    bool RunUntil(Done done) {
        while (!done()) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left <= 0us) return false;
            // prepare takes its timeout in microseconds, so the poll returns by the deadline at
            // the latest.
            if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                return false;
        }
        return true;
    }
};

bool PortOnTheHead(const pa_sink_port_info* port) {
    return port && (port->type == PA_DEVICE_PORT_TYPE_HEADPHONES ||
                    port->type == PA_DEVICE_PORT_TYPE_HEADSET);
}

void OnSink(pa_context*, const pa_sink_info* sink, int last, void* data) {
    auto* query = static_cast<Query*>(data);
    if (last) {
        query->listed = true;
        return;
    }
    // With no description the default sink is matched by its name, otherwise a sink by its
    // description; a null field compares as an empty string.
    const bool wanted = query->description.empty()
                            ? query->defaultSink == std::string(sink->name ? sink->name : "")
                            : query->description == (sink->description ? sink->description : "");
    if (!wanted || query->headset) return;
    const char* formFactor = pa_proplist_gets(sink->proplist, PA_PROP_DEVICE_FORM_FACTOR);
    const char* port = sink->active_port ? sink->active_port->name : nullptr;
    query->headset = PortOnTheHead(sink->active_port) ||
                     OutputOnTheHead(formFactor ? formFactor : "", port ? port : "");
}

void OnServer(pa_context*, const pa_server_info* server, void* data) {
    auto* query = static_cast<Query*>(data);
    // Even a null answer sets a value, so the wait for the default sink's name ends.
    query->defaultSink = server && server->default_sink_name ? server->default_sink_name : "";
}

// Started operations report through their callbacks; one that cannot start counts as failed.
bool Started(pa_operation* operation) {
    if (!operation) return false;
    // Only the callbacks are wanted; dropping this reference does not cancel the operation.
    pa_operation_unref(operation);
    return true;
}

}  // namespace

bool SoundServerSaysHeadset(const std::string& description) {
    Query query;
    query.description = description;
    if (!query.loop) return false;
    query.context = pa_context_new(pa_mainloop_get_api(query.loop), "talvoro headset check");
    // PA_CONTEXT_NOAUTOSPAWN: no server is started just for this check.
    if (!query.context ||
        pa_context_connect(query.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (!query.RunUntil([&] { return pa_context_get_state(query.context) == PA_CONTEXT_READY; }))
        return false;
    // Only without a description is the default sink's name needed, and it must be known before
    // the sinks are listed, since OnSink compares against it.
    if (description.empty() &&
        (!Started(pa_context_get_server_info(query.context, &OnServer, &query)) ||
         !query.RunUntil([&] { return query.defaultSink.has_value(); })))
        return false;
    // A list that holds no matching sink leaves headset empty, which counts as no headset.
    return Started(pa_context_get_sink_info_list(query.context, &OnSink, &query)) &&
           query.RunUntil([&] { return query.listed; }) && query.headset.value_or(false);
}

}  // namespace sipstack
