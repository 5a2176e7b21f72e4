/*
 * Keeps a table of endpoints by flow and index and compares each report with it, calling back only
 * on a difference. Seeding fills the table silently, so it belongs before the first report;
 * otherwise endpoints already present would be announced as added. Each change is stored before
 * its callback runs.
 */
#include "audioendpointtracker.h"

void AudioEndpointTracker::seed(AudioFlow flow, uint32_t index, const std::string &id, unsigned state)
{
    m_endpoints[{flow, index}] = {id, state};
}

void AudioEndpointTracker::seedDefaults(const std::string &render, const std::string &capture)
{
    m_render = render;
    m_capture = capture;
}

void AudioEndpointTracker::seen(AudioFlow flow, uint32_t index, const std::string &id, unsigned state)
{
    const auto known = m_endpoints.find({flow, index});
    if (known == m_endpoints.end()) {
        m_endpoints[{flow, index}] = {id, state};
        m_callback(HotPlugAdded, id);
        return;
    }
    // Volume and other details change far more often than the state.
    if (known->second.state == state)
        return;
    // Stored even when the state has no code. Going from disabled (2) to unplugged (8) hands on
    // HotPlugRemoved a second time.
    known->second.state = state;
    if (const std::optional<int> code = hotPlugCodeForState(state))
        m_callback(*code, known->second.id);
}

void AudioEndpointTracker::removed(AudioFlow flow, uint32_t index)
{
    const auto known = m_endpoints.find({flow, index});
    if (known == m_endpoints.end())
        return;
    // Copied because erasing the entry destroys the id the callback still needs.
    const std::string id = known->second.id;
    m_endpoints.erase(known);
    m_callback(HotPlugRemoved, id);
}

void AudioEndpointTracker::defaults(const std::string &render, const std::string &capture)
{
    if (render != m_render) {
        m_render = render;
        m_callback(hotPlugCodeForDefault(AudioFlow::Render), render);
    }
    if (capture != m_capture) {
        m_capture = capture;
        m_callback(hotPlugCodeForDefault(AudioFlow::Capture), capture);
    }
}
