#include "soundtimes.h"

#include <chrono>
#include <cstdio>
#include <fstream>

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
    const std::string partial = path + ".part";
    {
        std::ofstream file(partial, std::ios::trunc);
        for (const Block &block : m_blocks)
            file << (block.way == Way::Fed ? "fed " : "played ") << block.sample << ' ' << block.us << '\n';
        if (!file.flush()) {
            error = "cannot write " + partial;
            std::remove(partial.c_str());
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path;
        std::remove(partial.c_str());
        return false;
    }
    return true;
}
