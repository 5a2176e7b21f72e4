#pragma once

#include "audioendpoints.h"
#include "hotplug.h"

#include <optional>

// Watches the sound system's endpoints: added, removed, their state, and the
// default capture and render endpoint. Each change reaches the callback as a
// HotPlugCode with the endpoint's id.
class AudioEndpointMonitor : public HotPlugMonitor
{
};

// States an endpoint can change to.
enum AudioEndpointState : unsigned {
    AudioEndpointActive = 1,
    AudioEndpointDisabled = 2,
    AudioEndpointNotPresent = 4,
    AudioEndpointUnplugged = 8,
};

// The code a state change is handed on with; nothing for states that are
// neither usable nor plainly gone.
std::optional<int> hotPlugCodeForState(unsigned state);
// The code of a new default endpoint. Every role's notice of one change is
// handed on: the role is not looked at.
int hotPlugCodeForDefault(AudioFlow flow);
