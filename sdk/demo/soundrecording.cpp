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

void SoundRecording::add(const unsigned char *pcm, size_t bytes, Clock::time_point now)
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
    if (kept > 0)
        m_blocks.push_back({start, now});
    if (!rested)
        takeBackRest(samplesIn(now - m_start), kept);
}

void SoundRecording::takeBackRest(size_t playedSamples, size_t added)
{
    if (m_restSamples == 0)
        return;
    // Sound past the clock was owed: it played in what looked like a rest.
    const size_t ahead = m_samples.size() > playedSamples ? m_samples.size() - playedSamples : 0;
    const size_t takenBack = std::min(ahead, m_restSamples);
    const size_t restEnd = m_restFrom + m_restSamples;
    m_samples.erase(m_samples.begin() + long(restEnd - takenBack), m_samples.begin() + long(restEnd));
    for (auto block = m_blocks.rbegin(); block != m_blocks.rend() && block->sample >= restEnd; ++block)
        block->sample -= takenBack;
    m_restSamples -= takenBack;
    m_mayBeOwed -= std::min(added, m_mayBeOwed);
    if (m_mayBeOwed == 0)
        m_restSamples = 0;
}

std::vector<SoundRecording::PlayedBlock> SoundRecording::playedBlocks()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_blocks;
}

bool SoundRecording::save(const std::string &path, std::string &error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return capture::writeWavFile(path, m_samples, error);
}
