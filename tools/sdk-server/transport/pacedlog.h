#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace sdkserver {

// Lines of a kind a flood repeats (refusals): the first goes out at once,
// then one a second at most, counting what came since the last, so a flood
// cannot flood the log.
class PacedLog
{
public:
    using Clock = std::chrono::steady_clock;

    // Counts the event and logs `line` with the count unless a line went out
    // within the last second. Any thread.
    void log(const std::string &line, Clock::time_point now = Clock::now());

private:
    std::mutex m_lock;
    size_t m_unlogged = 0;
    bool m_logged = false;
    Clock::time_point m_last;
};

} // namespace sdkserver
