#pragma once

#include "capturetypes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace capture {

// Sound travels in blocks of 20 ms of 16 kHz mono, signed 16-bit samples.
constexpr int kAudioSampleRate = 16000;
constexpr size_t kAudioBlockSamples = 320;
static_assert(1000 * kAudioBlockSamples % kAudioSampleRate == 0, "a block lasts whole milliseconds");
constexpr std::chrono::milliseconds kAudioBlockDuration {1000 * kAudioBlockSamples / kAudioSampleRate};
// A source of sound without a sound card keeps real time by its own pace,
// which makes up for late wakes while at most this far behind (a busy
// machine's), and past it goes on from now.
constexpr std::chrono::milliseconds kSoundCatchUpBound {300};

// Both run on the microphone's own thread. After onError the capture has
// ended; the owner still calls stop (never from inside a callback).
struct MicrophoneCallbacks
{
    std::function<void(const int16_t *samples, size_t count)> onBlock;
    std::function<void(CaptureError, const std::string &)> onError;
};

// One opened microphone: blocks flow from start until stop, which waits until
// no callback runs any more; the destructor stops.
class Microphone
{
public:
    virtual ~Microphone() = default;
    virtual CaptureError start(MicrophoneCallbacks callbacks) = 0;
    virtual void stop() = 0;
};

// One opened speaker.
class Speaker
{
public:
    virtual ~Speaker() = default;
    // Queues samples for playing; may wait while the device's queue is full.
    virtual CaptureError play(const int16_t *samples, size_t count) = 0;
};

// A source of microphones and speakers.
class AudioProvider
{
public:
    virtual ~AudioProvider() = default;
    virtual std::vector<DeviceInfo> microphones() = 0;
    virtual std::vector<DeviceInfo> speakers() = 0;
    // Null with the reason in error when the id is not this provider's or
    // the device cannot be opened.
    virtual std::unique_ptr<Microphone> openMicrophone(const std::string &id, CaptureError &error) = 0;
    virtual std::unique_ptr<Speaker> openSpeaker(const std::string &id, CaptureError &error) = 0;
};

// The loudness of some samples on the scale 0 (silence) to 255 (full scale),
// from their peak.
int audioLevel(const int16_t *samples, size_t count);

} // namespace capture
