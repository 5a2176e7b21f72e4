#pragma once

#include "audioendpointmonitor.h"
#include "fakehotplugmonitor.h"

// An endpoint monitor for tests: the test raises every notification the sound
// system can send.
class FakeAudioEndpointMonitor : public FakeHotPlugMonitor<AudioEndpointMonitor>
{
public:
    void deviceAdded(const std::string &id) { raise(HotPlugAdded, id); }
    void deviceRemoved(const std::string &id) { raise(HotPlugRemoved, id); }
    void deviceStateChanged(const std::string &id, unsigned state)
    {
        if (const std::optional<int> code = hotPlugCodeForState(state))
            raise(*code, id);
    }
    void defaultDeviceChanged(AudioFlow flow, AudioRole, const std::string &id)
    {
        raise(hotPlugCodeForDefault(flow), id);
    }
};
