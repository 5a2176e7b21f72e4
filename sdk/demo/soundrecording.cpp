#include "soundrecording.h"

#include "wavfile.h"

#include <algorithm>
#include <cstring>

size_t SoundRecording::add(const unsigned char *pcm, size_t bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t count = std::min(bytes / 2, kMaxSamples - m_samples.size());
    const size_t start = m_samples.size();
    m_samples.resize(start + count);
    std::memcpy(m_samples.data() + start, pcm, count * 2);
    return start;
}

bool SoundRecording::save(const std::string &path, std::string &error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return capture::writeWavFile(path, m_samples, error);
}
