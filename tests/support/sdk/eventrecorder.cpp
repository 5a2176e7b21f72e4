#include "eventrecorder.h"

#include <algorithm>

namespace sdktest {

// Notified under the lock: a waiter that sees the event may destroy the
// recorder at once, and must not do so while the notification is under way.
void EventRecorder::record(const std::string &event)
{
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_events.push_back(event);
    m_eventChanged.notify_all();
}

std::vector<std::string> EventRecorder::events() const
{
    std::lock_guard<std::mutex> guard(m_eventLock);
    return m_events;
}

int EventRecorder::count(const std::string &event) const
{
    std::lock_guard<std::mutex> guard(m_eventLock);
    return int(std::count(m_events.begin(), m_events.end(), event));
}

std::vector<std::string> EventRecorder::startingWith(const std::string &prefix) const
{
    std::vector<std::string> matching;
    for (const std::string &event : events()) {
        if (event.compare(0, prefix.size(), prefix) == 0)
            matching.push_back(event);
    }
    return matching;
}

bool EventRecorder::waitForEvents(size_t count, int timeoutMs) const
{
    return waitUntil([count](const std::vector<std::string> &events) { return events.size() >= count; }, timeoutMs);
}

bool EventRecorder::waitForEvent(const std::string &event, int count, int timeoutMs) const
{
    return waitUntil(
        [&](const std::vector<std::string> &events) {
            return std::count(events.begin(), events.end(), event) >= count;
        },
        timeoutMs);
}

} // namespace sdktest
