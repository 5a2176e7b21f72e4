#include "frametally.h"

bool FrameTally::count(const std::string &id, int width, int height, std::string &size, long &frames)
{
    const std::string now = std::to_string(width) + "x" + std::to_string(height);
    std::lock_guard<std::mutex> guard(m_lock);
    Tally &tally = m_tallies[id];
    ++tally.frames;
    const bool resized = tally.size != now;
    tally.size = now;
    if (!resized && tally.frames < tally.nextReport)
        return false;
    while (tally.nextReport <= tally.frames)
        tally.nextReport *= 10;
    size = now;
    frames = tally.frames;
    return true;
}
