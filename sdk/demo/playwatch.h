#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Which streams the room offers and when each last showed a frame, so that a
// host can tell a play whose frames came and then stopped for good from one
// whose publisher went away. From any thread.
class PlayWatch
{
public:
    using Clock = std::chrono::steady_clock;

    void offered(const std::string &id);
    void withdrawn(const std::string &id);
    // The room's whole list, as a join hands it over: every other stream is
    // withdrawn.
    void listed(const std::set<std::string> &ids);
    void frameShown(const std::string &id, Clock::time_point now = Clock::now());

    // Streams the room offers whose frames came and then stopped for longer
    // than `quiet`.
    std::vector<std::string> stalled(Clock::duration quiet, Clock::time_point now = Clock::now()) const;

private:
    mutable std::mutex m_lock;
    std::set<std::string> m_offered;
    std::map<std::string, Clock::time_point> m_lastFrame;
};
