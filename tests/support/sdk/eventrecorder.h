#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace sdktest {

// Events as lines of text, in the order they happened on any thread, with
// waits for them.
class EventRecorder
{
public:
    void record(const std::string &event);
    std::vector<std::string> events() const;
    int count(const std::string &event) const;
    // The events that start with `prefix`.
    std::vector<std::string> startingWith(const std::string &prefix) const;
    bool waitForEvents(size_t count, int timeoutMs = 30000) const;
    bool waitForEvent(const std::string &event, int count = 1, int timeoutMs = 30000) const;
    template<typename Predicate> bool waitUntil(Predicate predicate, int timeoutMs = 30000) const
    {
        std::unique_lock<std::mutex> lock(m_eventLock);
        return m_eventChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return predicate(m_events); });
    }

private:
    mutable std::mutex m_eventLock;
    mutable std::condition_variable m_eventChanged;
    std::vector<std::string> m_events;
};

} // namespace sdktest
