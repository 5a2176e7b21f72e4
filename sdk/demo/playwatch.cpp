/*
 * Keeps the offered streams and the last frame times apart under one lock; stalled() joins the
 * two.
 */
#include "playwatch.h"

void PlayWatch::offered(const std::string &id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_offered.insert(id);
}

void PlayWatch::withdrawn(const std::string &id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_offered.erase(id);
}

void PlayWatch::listed(const std::set<std::string> &ids)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_offered = ids;
}

void PlayWatch::frameShown(const std::string &id, Clock::time_point now)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastFrame[id] = now;
}

std::vector<std::string> PlayWatch::stalled(Clock::duration quiet, Clock::time_point now) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> ids;
    // A stream without a frame yet has no entry here, so it is not reported. With a quiet of 5 s,
    // a gap of exactly 5 s still passes.
    for (const auto &last : m_lastFrame) {
        if (m_offered.count(last.first) && now - last.second > quiet)
            ids.push_back(last.first);
    }
    return ids;
}
