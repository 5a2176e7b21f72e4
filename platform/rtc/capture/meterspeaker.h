#pragma once

#include "audiodevice.h"

#include <memory>
#include <vector>

namespace capture {

// A speaker that plays nowhere: where a machine has no speaker, an engine
// still plays out at its pace through it, so what it plays is measured (its
// levels, the played blocks) though nobody hears it.
class MeterSpeaker : public Speaker
{
public:
    CaptureError play(const int16_t *, size_t) override { return CaptureError::None; }
};

// Lists the meter as the one speaker while none of the machine's providers
// lists a speaker, and no microphone.
class MeterSpeakerProvider : public AudioProvider
{
public:
    static constexpr const char *kId = "meter";
    static constexpr const char *kName = "Sound meter (no speaker)";

    explicit MeterSpeakerProvider(std::vector<std::shared_ptr<AudioProvider>> machine)
        : m_machine(std::move(machine))
    { }
    std::vector<DeviceInfo> microphones() override { return {}; }
    std::vector<DeviceInfo> speakers() override;
    std::unique_ptr<Microphone> openMicrophone(const std::string &id, CaptureError &error) override;
    std::unique_ptr<Speaker> openSpeaker(const std::string &id, CaptureError &error) override;

private:
    const std::vector<std::shared_ptr<AudioProvider>> m_machine;
};

} // namespace capture
