/*
 * Follows the sound server's sinks and sources and feeds them to an AudioEndpointTracker, which
 * holds the caller's callback. start() builds a Watch, connects and waits until onState() reports
 * the connection ready; by then the present endpoints have been asked for and changes subscribed
 * to. From then on onEvent() looks up each changed endpoint by index, and the reply goes to the
 * tracker. All of this runs on the loop's thread, which shares only the connection state with the
 * thread in start().
 */
#include "pulseaudioendpointmonitor.h"

#include "audioendpointtracker.h"
#include "pulseaudioendpoints.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>

// All that one run needs. Its address is the userdata of each PulseAudio callback, so it lives
// behind a unique_ptr and is never moved. The destructor copes with a half-built Watch, which lets
// start() simply return on failure.
struct PulseAudioEndpointMonitor::Watch
{
    explicit Watch(HotPlugCallback callback)
        : tracker(std::move(callback))
    { }
    ~Watch()
    {
        // The loop's thread ends first, so nothing below is in use any more.
        if (loop)
            pa_threaded_mainloop_stop(loop);
        // The context works through the loop's API, so it goes before the loop is freed.
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    AudioEndpointTracker tracker; // the loop's thread only

    std::mutex stateMutex;
    std::condition_variable stateChanged;
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
};

namespace {

using Watch = PulseAudioEndpointMonitor::Watch;

// Lets one callback template serve both kinds of endpoint; a type without a specialisation does
// not link or compile.
template<typename Info> constexpr AudioFlow flowOf();
template<> constexpr AudioFlow flowOf<pa_sink_info>()
{
    return AudioFlow::Render;
}
template<> constexpr AudioFlow flowOf<pa_source_info>()
{
    return AudioFlow::Capture;
}

template<typename Info> bool isMonitorSource(const Info *)
{
    return false;
}
// Every sink has a source that plays back what the sink plays; it is no
// microphone.
template<> bool isMonitorSource(const pa_source_info *info)
{
    return info->monitor_of_sink != PA_INVALID_INDEX;
}

// A jack with nothing in it is the one state the server reports that makes an
// endpoint unusable.
template<typename Info> unsigned stateOf(const Info *info)
{
    // An endpoint without ports, or whose port cannot tell if something is plugged in, counts as
    // active.
    return info->active_port && info->active_port->available == PA_PORT_AVAILABLE_NO ? AudioEndpointUnplugged
                                                                                     : AudioEndpointActive;
}

template<typename Info> bool usable(const Info *info, int eol)
{
    // A non-zero eol marks the end of the list or an error, and info then points to no entry.
    return eol == 0 && info && info->name && !isMonitorSource(info);
}

// For the listing made on connecting. Replies to later events go to onSeen(), so the tracker can
// tell what was there at the start from what changed.
template<typename Info> void onListed(pa_context *, const Info *info, int eol, void *userdata)
{
    if (usable(info, eol))
        static_cast<Watch *>(userdata)->tracker.seed(flowOf<Info>(), info->index, info->name, stateOf(info));
}

template<typename Info> void onSeen(pa_context *, const Info *info, int eol, void *userdata)
{
    if (usable(info, eol))
        static_cast<Watch *>(userdata)->tracker.seen(flowOf<Info>(), info->index, info->name, stateOf(info));
}

std::string text(const char *value)
{
    // A std::string must not be built from a null pointer, so a missing default becomes an empty
    // name.
    return value ? value : "";
}

void onServerListed(pa_context *, const pa_server_info *info, void *userdata)
{
    if (info)
        static_cast<Watch *>(userdata)->tracker.seedDefaults(text(info->default_sink_name),
                                                             text(info->default_source_name));
}

void onServerSeen(pa_context *, const pa_server_info *info, void *userdata)
{
    if (info)
        static_cast<Watch *>(userdata)->tracker.defaults(text(info->default_sink_name),
                                                         text(info->default_source_name));
}

// The replies come on the loop's thread; nobody waits for them.
void forget(pa_operation *operation)
{
    // Gives up only our reference; the request itself still runs and its callback still comes. The
    // pointer is null when the request could not be made.
    if (operation)
        pa_operation_unref(operation);
}

void onEvent(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *userdata)
{
    auto *watch = static_cast<Watch *>(userdata);
    // One value packs both what changed and how, so each part is masked out.
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool gone = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SINK:
        // A removed sink can no longer be looked up, so only its index is passed on. For sources
        // this includes monitor sources, which usable() keeps from the tracker otherwise.
        if (gone)
            watch->tracker.removed(AudioFlow::Render, index);
        else
            forget(pa_context_get_sink_info_by_index(context, index, onSeen<pa_sink_info>, watch));
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        if (gone)
            watch->tracker.removed(AudioFlow::Capture, index);
        else
            forget(pa_context_get_source_info_by_index(context, index, onSeen<pa_source_info>, watch));
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        // The event does not say what changed, so both default names are fetched again.
        forget(pa_context_get_server_info(context, onServerSeen, watch));
        break;
    }
}

void onState(pa_context *context, void *userdata)
{
    auto *watch = static_cast<Watch *>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        // The server answers in order: what is there now is known before the
        // first change arrives.
        forget(pa_context_get_sink_info_list(context, onListed<pa_sink_info>, watch));
        forget(pa_context_get_source_info_list(context, onListed<pa_source_info>, watch));
        forget(pa_context_get_server_info(context, onServerListed, watch));
        forget(pa_context_subscribe(context,
                                    pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
                                                           | PA_SUBSCRIPTION_MASK_SERVER),
                                    nullptr, nullptr));
    }
    {
        // Stored after the requests above, so when start() sees the ready state they have already
        // been issued.
        std::lock_guard<std::mutex> lock(watch->stateMutex);
        watch->state = state;
    }
    watch->stateChanged.notify_all();
}

} // namespace

PulseAudioEndpointMonitor::PulseAudioEndpointMonitor() = default;

PulseAudioEndpointMonitor::~PulseAudioEndpointMonitor()
{
    stop();
}

HotPlugMonitor::Result PulseAudioEndpointMonitor::start(HotPlugCallback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_watch)
        return Started;
    auto watch = std::make_unique<Watch>(std::move(callback));
    watch->loop = pa_threaded_mainloop_new();
    if (!watch->loop)
        return StartFailed;
    watch->context = pa_context_new(pa_threaded_mainloop_get_api(watch->loop), "VqMediaSdk device monitor");
    if (!watch->context)
        return StartFailed;
    // Set before connecting so that no state is missed: PA_CONTEXT_UNCONNECTED does not count as
    // good, and the wait below would give up at once if the state stayed there.
    pa_context_set_state_callback(watch->context, onState, watch.get());
    pa_context_set_subscribe_callback(watch->context, onEvent, watch.get());
    // Without a running server the connection fails; PA_CONTEXT_NOAUTOSPAWN keeps the library from
    // launching one.
    if (pa_context_connect(watch->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(watch->loop) < 0)
        return StartFailed;
    {
        // The lock ends with this block, before a failed return destroys watch. That destructor
        // waits for the loop's thread, which may itself be waiting for stateMutex in onState().
        std::unique_lock<std::mutex> state(watch->stateMutex);
        watch->stateChanged.wait_for(state, kPulseServerWait, [&watch] {
            return watch->state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(watch->state);
        });
        if (watch->state != PA_CONTEXT_READY)
            return StartFailed;
    }
    // Only the pointer moves, so the address given to the callbacks stays valid.
    m_watch = std::move(watch);
    return Started;
}

void PulseAudioEndpointMonitor::stop()
{
    // Declared outside the block so that the Watch is destroyed after m_mutex is released; waiting
    // for the loop's thread then holds up no other caller. A second stop() finds nothing to
    // destroy.
    std::unique_ptr<Watch> watch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        watch = std::move(m_watch);
    }
}
