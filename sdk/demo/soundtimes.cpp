#include "soundtimes.h"

#include "wavfile.h"

#include <chrono>
#include <sstream>

namespace {

int64_t microsecondsOf(std::chrono::steady_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

} // namespace

void SoundTimes::noteFed(uint64_t sample)
{
    const int64_t us = microsecondsOf(std::chrono::steady_clock::now());
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_blocks.size() < kMaxBlocks)
        m_blocks.push_back({sample, us});
}

bool SoundTimes::save(const std::string &path, const std::vector<SoundRecording::PlayedBlock> &played,
                      std::string &error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::ostringstream lines;
    for (const Block &block : m_blocks)
        lines << "fed " << block.sample << ' ' << block.us << '\n';
    for (const SoundRecording::PlayedBlock &block : played)
        lines << "played " << block.sample << ' ' << microsecondsOf(block.playedAt) << '\n';
    const std::string text = lines.str();
    return capture::replaceFile(path, text.data(), text.size(), error);
}
