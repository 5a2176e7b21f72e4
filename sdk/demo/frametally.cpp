#include "frametally.h"

bool FrameTally::count(const std::string &id, int width, int height, std::string &size, long &frames,
                       Clock::time_point now)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Tally &tally = m_tallies[id];
    ++tally.frames;
    m_any = true;
    const bool resized = tally.width != width || tally.height != height;
    const bool resumed = tally.frames > 1 && now - tally.last > pause;
    tally.width = width;
    tally.height = height;
    tally.last = now;
    if (!resized && !resumed && tally.frames < tally.nextReport)
        return false;
    while (tally.nextReport <= tally.frames)
        tally.nextReport *= 10;
    // Text only for the frames that make a line, not for every frame.
    size = std::to_string(width) + "x" + std::to_string(height);
    frames = tally.frames;
    return true;
}

void FrameTally::restart(const std::string &id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_tallies.erase(id);
}

bool FrameTally::any() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_any;
}
