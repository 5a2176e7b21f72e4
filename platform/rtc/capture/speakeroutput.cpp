/*
 * Mixes the waiting sound of the sources with the running loops and sends it to the speaker block
 * by block. Control calls change what needs a speaker while holding m_control, then update() opens
 * or closes speaker and worker to match. The worker's tick() takes only m_mutex, and only to mix
 * and to note a failure, so a slow play() does not hold up pushBlock(). Where both locks are held,
 * m_control is taken first.
 */
#include "speakeroutput.h"

#include <algorithm>
#include <chrono>

namespace capture {

SpeakerOutput::SpeakerOutput(std::shared_ptr<const AudioDeviceList> devices, Callbacks callbacks)
    : m_devices(std::move(devices))
    , m_callbacks(std::move(callbacks))
{ }

SpeakerOutput::~SpeakerOutput()
{
    m_worker.stop();
}

CaptureError SpeakerOutput::setSpeaker(const std::string &id)
{
    std::lock_guard<std::mutex> control(m_control);
    if (id == m_speakerId)
        return CaptureError::None;
    m_speakerId = id;
    // Close, then open the new one if anything still needs a speaker.
    m_worker.stop();
    m_speaker.reset();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    // With the worker stopped, update() opens the new speaker only if a loop or receiving still
    // needs one. Sound waiting in m_sources is kept for it.
    return update();
}

void SpeakerOutput::setVolume(int volume)
{
    m_volume = std::clamp(volume, 0, 255);
}

CaptureError SpeakerOutput::startLoop(int loop, std::vector<int16_t> samples, int cycles)
{
    // tick() reads samples[position] before it checks the length, so an empty loop must not get
    // into m_loops.
    if (samples.empty() || cycles == 0)
        return CaptureError::InvalidArgument;
    std::lock_guard<std::mutex> control(m_control);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored before update(), which counts m_loops to decide whether a speaker is needed; if
        // opening fails, the entry is taken out again.
        m_loops[loop] = Loop {std::move(samples), 0, cycles};
    }
    const CaptureError error = update();
    if (error != CaptureError::None) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loops.erase(loop);
    }
    return error;
}

void SpeakerOutput::stopLoop(int loop)
{
    std::lock_guard<std::mutex> control(m_control);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loops.erase(loop);
    }
    update();
}

bool SpeakerOutput::isLooping(int loop) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loops.count(loop) > 0;
}

CaptureError SpeakerOutput::setReceiving(bool on)
{
    std::lock_guard<std::mutex> control(m_control);
    m_receiving = on;
    const CaptureError error = update();
    if (error != CaptureError::None)
        m_receiving = false;
    return error;
}

void SpeakerOutput::pushBlock(const int16_t *samples, size_t count, int source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open) {
        ++m_dropped;
        return;
    }
    // The first block of a source creates its buffer. Samples beyond one block are cut off and not
    // counted as dropped.
    if (!m_sources[source].push(samples, std::min(count, kAudioBlockSamples)))
        ++m_dropped;
}

void SpeakerOutput::dropSource(int source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sources.erase(source);
}

CaptureError SpeakerOutput::update()
{
    bool needed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        needed = m_receiving || !m_loops.empty();
    }
    if (needed == m_worker.isRunning())
        return CaptureError::None;
    if (!needed) {
        m_worker.stop();
        m_speaker.reset();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
        // Sound left waiting here would otherwise play, long out of date, at the next opening.
        m_sources.clear();
        return CaptureError::None;
    }
    if (m_speakerId.empty())
        return CaptureError::NoDevice;
    CaptureError error = CaptureError::None;
    m_speaker = m_devices->openSpeaker(m_speakerId, error);
    // A missing speaker must not be reported as None, or startLoop() would keep a loop that
    // nothing plays.
    if (!m_speaker)
        return error == CaptureError::None ? CaptureError::Failed : error;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_failed = false;
    }
    // Started last, because tick() uses m_speaker without checking it.
    m_worker.start(Pace {kAudioBlockDuration, kSoundCatchUpBound, "speaker " + m_speakerId}, [this] { tick(); });
    return CaptureError::None;
}

void SpeakerOutput::tick()
{
    // Sums are kept in int and clamped only after the volume: two samples of 20000 make 40000,
    // which plays as 32767 at volume 255 but as 20078 at 128.
    int mixed[kAudioBlockSamples] = {};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &[source, buffer] : m_sources) {
            int16_t block[kAudioBlockSamples];
            buffer.pull(block);
            for (size_t i = 0; i < kAudioBlockSamples; ++i)
                mixed[i] += block[i];
        }
        for (auto it = m_loops.begin(); it != m_loops.end();) {
            Loop &loop = it->second;
            // A loop shorter than a block wraps several times within it, and one that ends inside
            // a block adds nothing to the rest. A negative count is not decremented, so it does
            // not reach 0.
            for (size_t i = 0; i < kAudioBlockSamples && loop.cyclesLeft != 0; ++i) {
                mixed[i] += loop.samples[loop.position];
                if (++loop.position == loop.samples.size()) {
                    loop.position = 0;
                    if (loop.cyclesLeft > 0)
                        --loop.cyclesLeft;
                }
            }
            it = loop.cyclesLeft == 0 ? m_loops.erase(it) : std::next(it);
        }
    }
    const int volume = m_volume;
    int16_t block[kAudioBlockSamples];
    for (size_t i = 0; i < kAudioBlockSamples; ++i)
        block[i] = int16_t(std::clamp(mixed[i] * volume / 255, -32768, 32767));
    if (m_callbacks.onPlayed)
        m_callbacks.onPlayed(block, kAudioBlockSamples);
    // m_speaker changes only while the worker is stopped.
    const CaptureError error = m_speaker->play(block, kAudioBlockSamples);
    if (error == CaptureError::None)
        return;
    ++m_dropped;
    bool first;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        first = !m_failed;
        m_failed = true;
    }
    if (first && m_callbacks.onFailure)
        m_callbacks.onFailure(error);
}

} // namespace capture
