/*
 * Plays the connectivity monitor without a thread or a socket. start() keeps the callback and
 * connect() or disconnect() calls it directly, so it runs on the caller's thread. The mutex guards
 * all the fields.
 */
#pragma once

#include "networkmonitor.h"

#include <mutex>

// A network monitor for tests: the test sets the first probe's answer, scripts
// the start result, and raises connectivity changes on its own thread.
class FakeNetworkMonitor : public NetworkMonitor
{
public:
    // Has an effect only before the first start(), which copies it into the answer of
    // isConnected().
    void setProbe(bool connected)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_probe = connected;
    }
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

    bool start(Callback callback) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Failed starts count too, and stop() does not reset the count, so a restart keeps the
        // first probe's answer.
        if (m_starts++ == 0)
            m_connected = m_probe;
        if (m_failStart)
            return false;
        if (!m_callback)
            m_callback = std::move(callback);
        return true;
    }
    bool isConnected() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connected;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callback = nullptr;
    }

    void connect() { raise(true); }
    void disconnect() { raise(false); }

private:
    void raise(bool connected)
    {
        // Copied under the lock but called outside it, so the callback can itself call running()
        // or isConnected() without a deadlock.
        Callback callback;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            callback = m_callback;
        }
        if (callback)
            callback(connected);
    }

    mutable std::mutex m_mutex;
    Callback m_callback;
    int m_starts = 0;
    bool m_probe = false;
    bool m_connected = false;
    bool m_failStart = false;
};
