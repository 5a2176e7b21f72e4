/*
 * Produces a steady sine in blocks of kAudioBlockSamples on a paced worker, and offers it through
 * a provider that has no speaker. The worker's callback owns the running sample number, and
 * fillTone computes each value from that number alone, so consecutive blocks join without a jump.
 */
#include "tonemicrophone.h"

#include <chrono>
#include <cmath>

namespace capture {

void ToneMicrophone::fillTone(int16_t *samples, size_t count, uint64_t first)
{
    constexpr double kTwoPi = 6.283185307179586;
    for (size_t i = 0; i < count; ++i) {
        // The phase from the sample number modulo one second keeps the sine
        // exact however long the tone runs.
        const uint64_t n = (first + i) % uint64_t(kAudioSampleRate);
        // The wrap after one second is seamless because kFrequencyHz is a whole number: 440 full
        // periods end just where n returns to 0.
        const double phase = kTwoPi * double(kFrequencyHz) * double(n) / double(kAudioSampleRate);
        samples[i] = int16_t(std::lround(kAmplitude * std::sin(phase)));
    }
}

CaptureError ToneMicrophone::start(MicrophoneCallbacks callbacks)
{
    stop();
    // Held by the callback, so the count outlives start(); a restart begins again at sample 0.
    auto next = std::make_shared<uint64_t>(0);
    m_worker.start(Pace {kAudioBlockDuration, kSoundCatchUpBound, "tone microphone"},
                   [next, onBlock = std::move(callbacks.onBlock)] {
                       int16_t block[kAudioBlockSamples];
                       fillTone(block, kAudioBlockSamples, *next);
                       *next += kAudioBlockSamples;
                       if (onBlock)
                           onBlock(block, kAudioBlockSamples);
                   });
    return CaptureError::None;
}

std::unique_ptr<Microphone> ToneMicrophoneProvider::openMicrophone(const std::string &id, CaptureError &error)
{
    if (id != kId) {
        error = CaptureError::NoDevice;
        return nullptr;
    }
    error = CaptureError::None;
    return std::make_unique<ToneMicrophone>();
}

std::unique_ptr<Speaker> ToneMicrophoneProvider::openSpeaker(const std::string &, CaptureError &error)
{
    error = CaptureError::NoDevice;
    return nullptr;
}

} // namespace capture
