/*
 * Counts events under a lock and writes the total at most once a second.
 */
#include "pacedlog.h"

#include "transportlog.h"

namespace sdkserver {

void PacedLog::log(const std::string &line, Clock::time_point now)
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_unlogged;
    // Skipped events stay counted: calls at 0, 0.3 and 1.2 s log 1, nothing, then 2.
    if (m_logged && now - m_last < std::chrono::seconds(1))
        return;
    transportLog(line + " (" + std::to_string(m_unlogged) + " turned away since the last such line)");
    m_unlogged = 0;
    m_logged = true;
    m_last = now;
}

} // namespace sdkserver
