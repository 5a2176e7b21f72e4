/*
 * Scales microphone blocks, reports their level, and directs the speaker and looping WAV sounds.
 * m_microphone is given functions to list, open and start a microphone; start connects the
 * device's blocks to onBlock, which runs on the microphone's thread. The settings and level
 * counters it shares with the setters are guarded by m_levelMutex, the speaker's id by
 * m_speakerMutex.
 */
#include "localaudio.h"

#include "devicechoice.h"
#include "wavfile.h"

#include <algorithm>
#include <cmath>

namespace capture {

LocalAudio::LocalAudio(std::shared_ptr<const AudioDeviceList> devices, const std::string &preferredMicrophone,
                       Callbacks callbacks)
    : m_devices(std::move(devices))
    , m_callbacks(std::move(callbacks))
    , m_output(m_devices, m_callbacks.speaker)
    , m_speaker(chooseDevice(m_devices->speakers(), std::string()))
    , m_microphone(
          [list = m_devices] { return list->microphones(); },
          [list = m_devices](const std::string &id, CaptureError &error) { return list->openMicrophone(id, error); },
          [this](Microphone &microphone) { return start(microphone); }, preferredMicrophone)
{
    m_output.setSpeaker(m_speaker);
}

std::string LocalAudio::currentSpeaker() const
{
    std::lock_guard<std::mutex> lock(m_speakerMutex);
    return m_speaker;
}

CaptureError LocalAudio::setMicrophone(const std::string &id)
{
    return m_microphone.select(id);
}

CaptureError LocalAudio::setSpeaker(const std::string &id)
{
    // An unlisted id leaves the current speaker as it was.
    if (!isListed(m_devices->speakers(), id))
        return CaptureError::NoDevice;
    {
        std::lock_guard<std::mutex> lock(m_speakerMutex);
        m_speaker = id;
    }
    return m_output.setSpeaker(id);
}

void LocalAudio::setMicrophoneVolume(int volume)
{
    std::lock_guard<std::mutex> lock(m_levelMutex);
    m_volume = std::clamp(volume, 0, 255);
}

void LocalAudio::setMicrophoneGain(float gain)
{
    std::lock_guard<std::mutex> lock(m_levelMutex);
    // NaN and infinity count as no gain, and a negative gain mutes.
    m_gain = std::isfinite(gain) ? std::max(0.0f, gain) : 1.0f;
}

int LocalAudio::microphoneVolume() const
{
    std::lock_guard<std::mutex> lock(m_levelMutex);
    return m_volume;
}

void LocalAudio::setLevelInterval(int intervalMs)
{
    const int blockMs = int(kAudioBlockDuration.count());
    std::lock_guard<std::mutex> lock(m_levelMutex);
    // Rounds to the nearest whole block, at least one: 50 ms gives (50 + 10) / 20 = 3 blocks. Zero
    // or less turns reports off.
    m_blocksPerReport = intervalMs > 0 ? size_t(std::max(1, (intervalMs + blockMs / 2) / blockMs)) : 0;
    m_blocksSeen = 0;
    m_peak = 0;
}

CaptureError LocalAudio::startSound(Sound sound, const std::string &wavPath, int cycles, std::string &error)
{
    std::vector<int16_t> samples;
    if (!readWavFile(wavPath, samples, error))
        return CaptureError::InvalidArgument;
    // The sound's number is the loop's key, and stopSound passes the same one.
    return m_output.startLoop(int(sound), std::move(samples), cycles);
}

void LocalAudio::stopSound(Sound sound)
{
    m_output.stopLoop(int(sound));
}

CaptureError LocalAudio::start(Microphone &microphone)
{
    {
        // Starts the count afresh, so the first report carries no peak from an earlier microphone.
        std::lock_guard<std::mutex> lock(m_levelMutex);
        m_blocksSeen = 0;
        m_peak = 0;
    }
    return microphone.start(
        {[this](const int16_t *samples, size_t count) { onBlock(samples, count); }, m_callbacks.onFailure});
}

void LocalAudio::onBlock(const int16_t *samples, size_t count)
{
    int16_t scaled[kAudioBlockSamples];
    // Samples beyond one block would overrun scaled, so they are dropped.
    count = std::min(count, kAudioBlockSamples);
    // Minus one means no report is due, since 0 is a real level.
    int report = -1;
    {
        std::lock_guard<std::mutex> lock(m_levelMutex);
        if (m_gain == 1.0f) {
            // With volume at most 255 the result cannot leave 16 bits: 1000 at volume 128 becomes
            // 501.
            for (size_t i = 0; i < count; ++i)
                scaled[i] = int16_t(int(samples[i]) * m_volume / 255);
        } else {
            // Gain can pass the 16-bit range, hence the clamp: 20000 at volume 255 and gain 2
            // gives 40000, held at 32767.
            const float factor = float(m_volume) / 255.0f * m_gain;
            for (size_t i = 0; i < count; ++i)
                scaled[i] = int16_t(std::clamp(std::lround(float(samples[i]) * factor), -32768L, 32767L));
        }
        if (m_blocksPerReport > 0) {
            // Measured after scaling, so the level follows volume and gain; it is the highest of
            // the interval's blocks.
            m_peak = std::max(m_peak, audioLevel(scaled, count));
            if (++m_blocksSeen == m_blocksPerReport) {
                report = m_peak;
                m_blocksSeen = 0;
                m_peak = 0;
            }
        }
    }
    // The callbacks run with the mutex released, so they may call the volume and level setters
    // without deadlock.
    if (m_callbacks.onBlock)
        m_callbacks.onBlock(scaled, count);
    if (report >= 0 && m_callbacks.onLevel)
        m_callbacks.onLevel(report);
}

} // namespace capture
