/*
 * Reads and sets volume, mute and default devices on the sound server, turning libpulse's callback
 * interface into blocking calls. A request becomes a pa_operation that PulseConnection::finish
 * drives on the calling thread, while a take or note callback fills a struct on the caller's
 * stack. open checks the name and hands its connection over to the endpoint it returns; the two
 * default-device calls drop theirs on return. No device state is kept between calls, so a getter
 * asks the server afresh.
 */
#include "pulseaudioendpoints.h"

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// One connection to the sound server, driven on the calling thread.
class PulseConnection
{
public:
    // Connects and waits for the outcome, so construction can block for up to kPulseServerWait. A
    // failure leaves m_ready false; callers must ask ready() before they use context().
    PulseConnection()
        : m_loop(pa_mainloop_new())
    {
        if (!m_loop)
            return;
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "VqMediaSdk");
        // PA_CONTEXT_NOAUTOSPAWN keeps libpulse from launching a server itself, so a mere query
        // has no such side effect.
        if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        // The wait also ends on a failed or terminated context, so a refused connection does not
        // run to the deadline. That is why the state is compared with READY once more afterwards.
        m_ready = iterateUntil([this] {
                      const pa_context_state_t state = pa_context_get_state(m_context);
                      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                  })
            && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }
    ~PulseConnection()
    {
        // The context works through the main loop's API, so it goes before the loop is freed.
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    bool ready() const { return m_ready; }
    pa_context *context() const { return m_context; }

    // Runs the operation to its end; false when it could not start or the
    // server went away meanwhile.
    bool finish(pa_operation *operation)
    {
        if (!operation)
            return false;
        const bool done
            = iterateUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; })
            && pa_operation_get_state(operation) == PA_OPERATION_DONE;
        // Cancelling keeps a late reply from reaching the callback, whose userdata points to a
        // local of a caller that has returned by then. An endpoint goes on using the same
        // connection, so such a reply could still be dispatched.
        if (!done)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return done;
    }

private:
    // One turn of the loop is prepare, poll and dispatch, in that order; they are called one by
    // one because prepare takes a timeout. The condition is tested before the clock, so one that
    // already holds succeeds without polling.
    bool iterateUntil(const std::function<bool()> &done)
    {
        // The deadline is fixed once for the whole wait. Events that do not meet the condition use
        // up the remaining time instead of renewing it.
        const auto deadline = std::chrono::steady_clock::now() + kPulseServerWait;
        while (!done()) {
            const auto left
                = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || pa_mainloop_prepare(m_loop, int(left.count())) < 0 || pa_mainloop_poll(m_loop) < 0
                || pa_mainloop_dispatch(m_loop) < 0)
                return false;
        }
        return true;
    }

    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    bool m_ready = false;
};

// What one sink or source looks like right now.
struct DeviceFacts
{
    bool found = false;
    pa_cvolume volume {};
    bool muted = false;
};

// libpulse calls this with an entry, then once more with eol set and no entry. The closing call
// must leave the facts alone.
template<typename Info> void takeFacts(pa_context *, const Info *info, int eol, void *userdata)
{
    auto *facts = static_cast<DeviceFacts *>(userdata);
    if (eol || !info)
        return;
    facts->found = true;
    facts->volume = info->volume;
    facts->muted = info->mute != 0;
}

bool readFacts(PulseConnection &pulse, AudioFlow flow, const std::string &name, DeviceFacts &facts)
{
    // Clears an earlier answer: setDefaultEndpoint passes the same struct for the sink and then
    // the source lookup.
    facts = DeviceFacts();
    pa_operation *operation = flow == AudioFlow::Render
        ? pa_context_get_sink_info_by_name(pulse.context(), name.c_str(), takeFacts<pa_sink_info>, &facts)
        : pa_context_get_source_info_by_name(pulse.context(), name.c_str(), takeFacts<pa_source_info>, &facts);
    // A name the server does not know ends the operation with an error; the
    // facts then stay not found.
    pulse.finish(operation);
    return facts.found;
}

void noteSuccess(pa_context *, int success, void *userdata)
{
    *static_cast<bool *>(userdata) = success != 0;
}

// Two things must hold: the operation ended, and the server accepted the request, which
// noteSuccess writes to ok. A refused request still ends as a finished operation.
bool runSetter(PulseConnection &pulse, const std::function<pa_operation *(bool *)> &start)
{
    bool ok = false;
    return pulse.finish(start(&ok)) && ok;
}

// This process's own playback streams, by index, with their mutes.
struct SessionStreams
{
    std::vector<uint32_t> indexes;
    bool anyMuted = false;
};

void takeStream(pa_context *, const pa_sink_input_info *info, int eol, void *userdata)
{
    if (eol || !info || !info->proplist)
        return;
    const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    // The property is text, so the own pid is compared as text. Streams without the property are
    // passed over.
    if (!pid || std::to_string(getpid()) != pid)
        return;
    auto *streams = static_cast<SessionStreams *>(userdata);
    streams->indexes.push_back(info->index);
    streams->anyMuted = streams->anyMuted || info->mute;
}

class PulseEndpoint : public AudioEndpoint
{
public:
    PulseEndpoint(std::unique_ptr<PulseConnection> pulse, AudioFlow flow, std::string name)
        : m_pulse(std::move(pulse))
        , m_flow(flow)
        , m_name(std::move(name))
    { }

    bool volume(float &level) override
    {
        DeviceFacts facts;
        if (!readFacts(*m_pulse, m_flow, m_name, facts))
            return false;
        // Averages the channels on a scale where PA_VOLUME_NORM is 1.0: channels at 0.5 and 1.0
        // give 0.75. An amplified device can report more than 1.0, a level setVolume refuses.
        level = float(pa_cvolume_avg(&facts.volume)) / float(PA_VOLUME_NORM);
        return true;
    }
    bool setVolume(float level) override
    {
        DeviceFacts facts;
        // The current facts are needed for the channel count, which the new volume has to carry.
        if (!readFacts(*m_pulse, m_flow, m_name, facts) || level < 0.0f || level > 1.0f)
            return false;
        pa_cvolume volume = facts.volume;
        // Sets the channels to one level, so a difference between left and right is not kept.
        // Adding 0.5 rounds to the nearest step: with PA_VOLUME_NORM at 65536, a level of 0.5
        // becomes 32768.
        pa_cvolume_set(&volume, volume.channels, pa_volume_t(level * float(PA_VOLUME_NORM) + 0.5f));
        return runSetter(*m_pulse, [&](bool *ok) {
            return m_flow == AudioFlow::Render
                ? pa_context_set_sink_volume_by_name(m_pulse->context(), m_name.c_str(), &volume, noteSuccess, ok)
                : pa_context_set_source_volume_by_name(m_pulse->context(), m_name.c_str(), &volume, noteSuccess, ok);
        });
    }
    bool mute(bool &muted) override
    {
        DeviceFacts facts;
        if (!readFacts(*m_pulse, m_flow, m_name, facts))
            return false;
        muted = facts.muted;
        return true;
    }
    bool setMute(bool muted) override
    {
        // No lookup comes first; a name the server does not know makes the request itself fail.
        return runSetter(*m_pulse, [&](bool *ok) {
            return m_flow == AudioFlow::Render
                ? pa_context_set_sink_mute_by_name(m_pulse->context(), m_name.c_str(), muted, noteSuccess, ok)
                : pa_context_set_source_mute_by_name(m_pulse->context(), m_name.c_str(), muted, noteSuccess, ok);
        });
    }
    // The session is made of playback streams, so capture endpoints have none.
    bool openSession() override { return m_flow == AudioFlow::Render; }
    bool sessionMute(bool &muted) override
    {
        SessionStreams streams;
        if (!readSession(streams))
            return false;
        // One muted stream is enough to report muted. Without streams the answer is not muted, and
        // the call succeeds.
        muted = streams.anyMuted;
        return true;
    }
    bool setSessionMute(bool muted) override
    {
        SessionStreams streams;
        if (!readSession(streams))
            return false;
        bool all = true;
        for (uint32_t index : streams.indexes) {
            // The setter stands left of &&, so it runs for the remaining streams even after one
            // has failed. With no streams the result is true.
            all = runSetter(*m_pulse,
                            [&](bool *ok) {
                                return pa_context_set_sink_input_mute(m_pulse->context(), index, muted, noteSuccess,
                                                                      ok);
                            })
                && all;
        }
        return all;
    }

private:
    // Appends to streams, so callers pass a fresh one. For capture it fails without asking the
    // server.
    bool readSession(SessionStreams &streams)
    {
        return m_flow == AudioFlow::Render
            && m_pulse->finish(pa_context_get_sink_input_info_list(m_pulse->context(), takeStream, &streams));
    }

    std::unique_ptr<PulseConnection> m_pulse;
    const AudioFlow m_flow;
    const std::string m_name;
};

struct ServerDefaults
{
    std::string sink;
    std::string source;
};

void takeDefaults(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *defaults = static_cast<ServerDefaults *>(userdata);
    if (!info)
        return;
    // Either name may be null, which a std::string cannot be assigned from.
    defaults->sink = info->default_sink_name ? info->default_sink_name : "";
    defaults->source = info->default_source_name ? info->default_source_name : "";
}

} // namespace

// The sound server keeps one default per direction, whatever the role.
AudioEndpoints::Result PulseAudioEndpoints::defaultEndpoint(AudioFlow flow, AudioRole, std::string &id)
{
    PulseConnection pulse;
    if (!pulse.ready())
        return NoSoundSystem;
    ServerDefaults defaults;
    if (!pulse.finish(pa_context_get_server_info(pulse.context(), takeDefaults, &defaults)))
        return NoDefaultEndpoint;
    id = flow == AudioFlow::Render ? defaults.sink : defaults.source;
    return Ok;
}

std::unique_ptr<AudioEndpoint> PulseAudioEndpoints::open(AudioFlow flow, const std::string &id, Result &result)
{
    auto pulse = std::make_unique<PulseConnection>();
    if (!pulse->ready()) {
        result = NoSoundSystem;
        return nullptr;
    }
    DeviceFacts facts;
    // libpulse gets the id as a C string, which would end at an embedded NUL and could name
    // another device: "a", NUL, "b" would open "a". Such ids are turned down before the lookup.
    if (id.empty() || std::memchr(id.data(), 0, id.size()) || !readFacts(*pulse, flow, id, facts)) {
        result = NoSuchEndpoint;
        return nullptr;
    }
    result = Ok;
    return std::make_unique<PulseEndpoint>(std::move(pulse), flow, id);
}

// A name is either a sink or a source; the server has no roles.
bool PulseAudioEndpoints::setDefaultEndpoint(const std::string &id, AudioRole)
{
    PulseConnection pulse;
    if (!pulse.ready() || id.empty() || std::memchr(id.data(), 0, id.size()))
        return false;
    DeviceFacts facts;
    const bool sink = readFacts(pulse, AudioFlow::Render, id, facts);
    if (!sink && !readFacts(pulse, AudioFlow::Capture, id, facts))
        return false;
    return runSetter(pulse, [&](bool *ok) {
        return sink ? pa_context_set_default_sink(pulse.context(), id.c_str(), noteSuccess, ok)
                    : pa_context_set_default_source(pulse.context(), id.c_str(), noteSuccess, ok);
    });
}
