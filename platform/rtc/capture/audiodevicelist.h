#pragma once

#include "audiodevice.h"

#include <memory>
#include <vector>

namespace capture {

// The microphones and speakers of this machine, from several providers in
// order.
class AudioDeviceList
{
public:
    // The machine's sound devices (none without a sound card); withTone adds
    // the tone microphone after them, withMeter the meter speaker where the
    // machine has no speaker.
    static std::vector<std::shared_ptr<AudioProvider>> defaultProviders(bool withTone, bool withMeter = false);

    explicit AudioDeviceList(std::vector<std::shared_ptr<AudioProvider>> providers);

    // Ask every provider again.
    std::vector<DeviceInfo> microphones() const;
    std::vector<DeviceInfo> speakers() const;
    std::unique_ptr<Microphone> openMicrophone(const std::string &id, CaptureError &error) const;
    std::unique_ptr<Speaker> openSpeaker(const std::string &id, CaptureError &error) const;

private:
    std::vector<std::shared_ptr<AudioProvider>> m_providers;
};

} // namespace capture
