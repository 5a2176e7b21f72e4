#include "soundrecording.h"

#include "wavfile.h"

#include <algorithm>
#include <cstring>

namespace {

size_t samplesIn(std::chrono::steady_clock::duration time)
{
    return size_t(std::chrono::duration_cast<std::chrono::microseconds>(time).count()) * SoundRecording::kSampleRate
        / 1000000;
}

std::chrono::microseconds timeOf(size_t samples)
{
    return std::chrono::microseconds(samples * 1000000 / SoundRecording::kSampleRate);
}

} // namespace

size_t SoundRecording::add(const unsigned char *pcm, size_t bytes, Clock::time_point now)
{
    const size_t count = bytes / 2;
    const Clock::time_point began = now - timeOf(count);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_samples.empty())
        m_start = began;
    const Clock::duration rest = began - (m_start + timeOf(m_samples.size()));
    const bool rested = rest >= kRestAfter;
    if (rested) {
        m_restFrom = m_samples.size();
        m_samples.resize(std::min(m_samples.size() + samplesIn(rest), kMaxSamples), 0);
        m_restSamples = m_samples.size() - m_restFrom;
        m_mayBeOwed = m_restSamples;
    }
    const size_t start = m_samples.size();
    const size_t kept = std::min(count, kMaxSamples - start);
    m_samples.resize(start + kept);
    std::memcpy(m_samples.data() + start, pcm, kept * 2);
    if (!rested)
        return start - takeBackRest(samplesIn(now - m_start), kept);
    return start;
}

size_t SoundRecording::takeBackRest(size_t playedSamples, size_t added)
{
    if (m_restSamples == 0)
        return 0;
    // Sound past the clock was owed: it played in what looked like a rest.
    const size_t ahead = m_samples.size() > playedSamples ? m_samples.size() - playedSamples : 0;
    const size_t takenBack = std::min(ahead, m_restSamples);
    const auto restEnd = m_samples.begin() + long(m_restFrom + m_restSamples);
    m_samples.erase(restEnd - long(takenBack), restEnd);
    m_restSamples -= takenBack;
    m_mayBeOwed -= std::min(added, m_mayBeOwed);
    if (m_mayBeOwed == 0)
        m_restSamples = 0;
    return takenBack;
}

bool SoundRecording::save(const std::string &path, std::string &error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return capture::writeWavFile(path, m_samples, error);
}
