#include "soundtally.h"

#include <algorithm>

bool SoundTally::heard(const std::string &id, int level)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto [entry, first] = m_loudest.emplace(id, level);
    entry->second = std::max(entry->second, level);
    return first;
}

std::vector<std::pair<std::string, int>> SoundTally::second()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::pair<std::string, int>> levels(m_loudest.begin(), m_loudest.end());
    for (auto &entry : m_loudest)
        entry.second = 0;
    return levels;
}

void SoundTally::restart(const std::string &id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_loudest.erase(id);
}
