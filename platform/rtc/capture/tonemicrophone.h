#pragma once

#include "audiodevice.h"
#include "pacedworker.h"

namespace capture {

// A microphone that hears a steady tone, so a machine without sound hardware
// still has something to send.
class ToneMicrophone : public Microphone
{
public:
    static constexpr int kFrequencyHz = 440;
    static constexpr int kAmplitude = 8000; // about -12 dB below full scale

    ~ToneMicrophone() override { stop(); }
    CaptureError start(MicrophoneCallbacks callbacks) override;
    void stop() override { m_worker.stop(); }

    // The tone's samples from sample number first on, as a capture gives them.
    static void fillTone(int16_t *samples, size_t count, uint64_t first);

private:
    PacedWorker m_worker;
};

// Lists the tone microphone and no speaker.
class ToneMicrophoneProvider : public AudioProvider
{
public:
    static constexpr const char *kId = "tone";
    static constexpr const char *kName = "Tone microphone";

    // Whether a setting names the tone microphone, by its id or its name.
    static bool isNamed(const std::string &microphone) { return microphone == kId || microphone == kName; }

    std::vector<DeviceInfo> microphones() override { return {{kId, kName}}; }
    std::vector<DeviceInfo> speakers() override { return {}; }
    std::unique_ptr<Microphone> openMicrophone(const std::string &id, CaptureError &error) override;
    std::unique_ptr<Speaker> openSpeaker(const std::string &id, CaptureError &error) override;
};

} // namespace capture
