#pragma once

#include "audioendpointmonitor.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// Turns what a sound server tells of its endpoints (by index, again after each
// change of any detail) into the changes worth handing on: an endpoint that
// appears, goes, or changes state, and a new default. Used on one thread.
class AudioEndpointTracker
{
public:
    explicit AudioEndpointTracker(HotPlugCallback callback)
        : m_callback(std::move(callback))
    { }

    // What was there when watching began: known, not handed on.
    void seed(AudioFlow flow, uint32_t index, const std::string &id, unsigned state);
    void seedDefaults(const std::string &render, const std::string &capture);

    // An endpoint that is new, or one of whose details changed.
    void seen(AudioFlow flow, uint32_t index, const std::string &id, unsigned state);
    void removed(AudioFlow flow, uint32_t index);
    void defaults(const std::string &render, const std::string &capture);

private:
    struct Endpoint
    {
        std::string id;
        unsigned state = 0;
    };
    using Key = std::pair<AudioFlow, uint32_t>;

    HotPlugCallback m_callback;
    std::map<Key, Endpoint> m_endpoints;
    std::string m_render;
    std::string m_capture;
};
