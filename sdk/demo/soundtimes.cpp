#include "soundtimes.h"

#include "wavfile.h"

#include <chrono>
#include <sstream>

void SoundTimes::note(Way way, uint64_t sample)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_blocks.size() < kMaxBlocks)
        m_blocks.push_back({way, sample, us});
}

bool SoundTimes::save(const std::string &path, std::string &error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::ostringstream lines;
    for (const Block &block : m_blocks)
        lines << (block.way == Way::Fed ? "fed " : "played ") << block.sample << ' ' << block.us << '\n';
    const std::string text = lines.str();
    return capture::replaceFile(path, text.data(), text.size(), error);
}
