#pragma once

#include "audiodevice.h"

#include <atomic>
#include <thread>

typedef struct _snd_pcm snd_pcm_t;

namespace capture {

// A capture device of the sound system, read as 16 kHz mono (the plug layer
// converts from what the hardware does).
class AlsaMicrophone : public Microphone
{
public:
    explicit AlsaMicrophone(std::string id);
    ~AlsaMicrophone() override;
    CaptureError start(MicrophoneCallbacks callbacks) override;
    void stop() override;

private:
    void run(MicrophoneCallbacks callbacks);

    const std::string m_id;
    snd_pcm_t *m_pcm = nullptr;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// A playback device of the sound system, fed 16 kHz mono.
class AlsaSpeaker : public Speaker
{
public:
    ~AlsaSpeaker() override;
    // Opens the device; the error when it cannot.
    CaptureError open(const std::string &id);
    CaptureError play(const int16_t *samples, size_t count) override;

private:
    snd_pcm_t *m_pcm = nullptr;
};

// The sound cards' devices, each direction headed by the system's default
// device when there is any; nothing on a machine without a sound card.
class AlsaAudioProvider : public AudioProvider
{
public:
    std::vector<DeviceInfo> microphones() override;
    std::vector<DeviceInfo> speakers() override;
    std::unique_ptr<Microphone> openMicrophone(const std::string &id, CaptureError &error) override;
    std::unique_ptr<Speaker> openSpeaker(const std::string &id, CaptureError &error) override;
};

} // namespace capture
