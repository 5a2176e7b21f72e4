/*
 * Runs the chosen microphone and passes its sound on, scaled by the volume, with a peak level
 * every so many blocks; sounds for the speaker go to m_output. Two locks split the state: m_mutex
 * covers the device choice and the running capture, m_levelMutex the volume and level counters
 * that the microphone's thread uses in onBlock. Since onBlock itself does not take m_mutex, a
 * capture can be stopped while that lock is held. m_wanted remembers whether capturing was asked
 * for, apart from whether it runs.
 */
#include "localaudio.h"

#include "devicechoice.h"
#include "wavfile.h"

#include <algorithm>

using capture::CaptureError;

LocalAudio::LocalAudio(std::shared_ptr<const capture::AudioDeviceList> devices, const std::string &preferredMicrophone,
                       Callbacks callbacks)
    : m_devices(std::move(devices))
    , m_callbacks(std::move(callbacks))
    , m_output(m_devices)
    , m_microphone(capture::chooseDevice(m_devices->microphones(), preferredMicrophone))
    , m_speaker(capture::chooseDevice(m_devices->speakers(), std::string()))
{
    // The result is not looked at, so a machine without a speaker still gets its LocalAudio.
    m_output.setSpeaker(m_speaker);
}

LocalAudio::~LocalAudio()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    stopLocked();
}

std::vector<capture::DeviceInfo> LocalAudio::microphones() const
{
    return m_devices->microphones();
}

std::vector<capture::DeviceInfo> LocalAudio::speakers() const
{
    return m_devices->speakers();
}

std::string LocalAudio::currentMicrophone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_microphone;
}

std::string LocalAudio::currentSpeaker() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speaker;
}

// Choosing the current microphone again changes nothing. Otherwise the choice is kept even when
// the new device fails to start, and since m_wanted stays set, a later setCapturing(true) tries it
// again.
CaptureError LocalAudio::setMicrophone(const std::string &id)
{
    if (!capture::isListed(m_devices->microphones(), id))
        return CaptureError::NoDevice;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id == m_microphone)
        return CaptureError::None;
    m_microphone = id;
    if (!m_wanted)
        return CaptureError::None;
    stopLocked();
    return startLocked();
}

CaptureError LocalAudio::setSpeaker(const std::string &id)
{
    if (!capture::isListed(m_devices->speakers(), id))
        return CaptureError::NoDevice;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_speaker = id;
    }
    return m_output.setSpeaker(id);
}

void LocalAudio::setMicrophoneVolume(int volume)
{
    std::lock_guard<std::mutex> lock(m_levelMutex);
    m_volume = std::clamp(volume, 0, 255);
}

int LocalAudio::microphoneVolume() const
{
    std::lock_guard<std::mutex> lock(m_levelMutex);
    return m_volume;
}

// Rounds to the nearest whole block, and to one at least. If a block lasted 20 ms, 50 ms would
// give (50 + 10) / 20 = 3 blocks, and 5 ms would give 0, raised to 1. Counting starts afresh so
// that no report mixes two intervals.
void LocalAudio::setLevelInterval(int intervalMs)
{
    const int blockMs = int(1000 * capture::kAudioBlockSamples / capture::kAudioSampleRate);
    std::lock_guard<std::mutex> lock(m_levelMutex);
    m_blocksPerReport = intervalMs > 0 ? size_t(std::max(1, (intervalMs + blockMs / 2) / blockMs)) : 0;
    m_blocksSeen = 0;
    m_peak = 0;
}

CaptureError LocalAudio::setCapturing(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted = on;
    if (!on) {
        stopLocked();
        return CaptureError::None;
    }
    return m_capture ? CaptureError::None : startLocked();
}

bool LocalAudio::isCapturing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capture != nullptr;
}

// Leaves m_wanted as it is, so choosing another microphone after a failure starts capturing on
// that one.
void LocalAudio::stopFailed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    stopLocked();
}

// The file is read whole before the output is touched, so an unreadable one leaves a sound already
// looping alone.
CaptureError LocalAudio::startSound(Sound sound, const std::string &wavPath, int cycles, std::string &error)
{
    std::vector<int16_t> samples;
    if (!capture::readWavFile(wavPath, samples, error))
        return CaptureError::InvalidArgument;
    return m_output.startLoop(int(sound), std::move(samples), cycles);
}

void LocalAudio::stopSound(Sound sound)
{
    m_output.stopLoop(int(sound));
}

// Needs m_mutex held and no capture running. m_capture is set after a successful start; a
// microphone that fails to start is destroyed on return.
CaptureError LocalAudio::startLocked()
{
    if (m_microphone.empty())
        return CaptureError::NoDevice;
    CaptureError error = CaptureError::None;
    std::unique_ptr<capture::Microphone> microphone = m_devices->openMicrophone(m_microphone, error);
    if (!microphone)
        return error == CaptureError::None ? CaptureError::Failed : error;
    {
        // Reset before the start, because blocks may arrive on the microphone's thread from then
        // on.
        std::lock_guard<std::mutex> lock(m_levelMutex);
        m_blocksSeen = 0;
        m_peak = 0;
    }
    error = microphone->start(
        {[this](const int16_t *samples, size_t count) { onBlock(samples, count); }, m_callbacks.onFailure});
    if (error != CaptureError::None)
        return error;
    m_capture = std::move(microphone);
    return CaptureError::None;
}

void LocalAudio::stopLocked()
{
    if (!m_capture)
        return;
    m_capture->stop();
    m_capture.reset();
}

// Samples beyond one block are dropped. The level is taken after scaling, so it follows the
// volume: at volume 128 a sample of 1000 becomes 1000 * 128 / 255 = 501.
void LocalAudio::onBlock(const int16_t *samples, size_t count)
{
    int16_t scaled[capture::kAudioBlockSamples];
    count = std::min(count, capture::kAudioBlockSamples);
    int report = -1;
    {
        std::lock_guard<std::mutex> lock(m_levelMutex);
        for (size_t i = 0; i < count; ++i)
            scaled[i] = int16_t(int(samples[i]) * m_volume / 255);
        if (m_blocksPerReport > 0) {
            m_peak = std::max(m_peak, capture::audioLevel(scaled, count));
            if (++m_blocksSeen == m_blocksPerReport) {
                report = m_peak;
                m_blocksSeen = 0;
                m_peak = 0;
            }
        }
    }
    // Called with m_levelMutex released, so a callback may change the volume or the interval
    // without locking up. A report of -1 means none is due; 0 is a real level.
    if (m_callbacks.onBlock)
        m_callbacks.onBlock(scaled, count);
    if (report >= 0 && m_callbacks.onLevel)
        m_callbacks.onLevel(report);
}
