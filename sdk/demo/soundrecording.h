#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The sound the host played, kept from any thread up to kMaxSamples (later
// sound is not), to be written as a WAV file when the host leaves.
class SoundRecording
{
public:
    static constexpr size_t kMaxSamples = 10 * 60 * 16000;

    // 16-bit samples in the machine's byte order; where the first of them
    // went in the sound kept.
    size_t add(const unsigned char *pcm, size_t bytes);
    bool save(const std::string &path, std::string &error);

private:
    std::mutex m_lock;
    std::vector<int16_t> m_samples;
};
