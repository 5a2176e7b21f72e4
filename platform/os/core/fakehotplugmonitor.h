/*
 * Stores one callback under a mutex: start() sets it, stop() clears it, and raise() calls it on
 * the raising thread. A set callback is also what running() goes by, so events raised before a
 * start or after a stop go nowhere.
 */
#pragma once

#include "hotplug.h"

#include <mutex>

// The part every fake device monitor shares: a scripted start result, a count
// of starts, and events the test raises on its own thread.
template<typename Monitor> class FakeHotPlugMonitor : public Monitor
{
public:
    using Result = HotPlugMonitor::Result;

    void failStart(bool fail)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failStart = fail;
    }
    int starts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_starts;
    }
    bool running() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return bool(m_callback);
    }

    Result start(HotPlugCallback callback) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counts every attempt, including those scripted to fail.
        ++m_starts;
        if (m_failStart)
            return HotPlugMonitor::StartFailed;
        // A second start while running keeps the first callback and still answers Started.
        if (!m_callback)
            m_callback = std::move(callback);
        return HotPlugMonitor::Started;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback = nullptr;
    }

protected:
    void raise(int code, const std::string &id)
    {
        // Copied under the lock but called outside it, so the callback may itself call stop() or
        // start() without a deadlock.
        HotPlugCallback callback;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            callback = m_callback;
        }
        if (callback)
            callback(code, id);
    }

private:
    mutable std::mutex m_mutex;
    HotPlugCallback m_callback;
    int m_starts = 0;
    bool m_failStart = false;
};
