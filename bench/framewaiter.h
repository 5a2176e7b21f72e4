#pragma once

// Counts the frames an SDK transport reports and lets a benchmark wait for
// its connection and for a number of frames.

#include "signal/rtcsignalobserve.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

// Counts every frame, or those of one type only (from 0 to 255).
class FrameWaiter : public zorvi::RtcSignalObserve
{
public:
    explicit FrameWaiter(int type = -1)
        : m_type(type)
    { }
    void SignalMsgCallBack(const char *data, int length, int) override
    {
        if (m_type >= 0 && (length < 1 || uint8_t(data[0]) != m_type))
            return;
        // Counted without the lock, which is taken for the frame waited for
        // only: a lock per frame cost the benchmark about as much as the
        // transport's own delivery, and a wake per frame more.
        if (++m_frames == m_awaited) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_changed.notify_all();
        }
    }
    void SignalStatusCallBack(int status, std::string, int) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_connected = status == 0;
        m_changed.notify_all();
    }
    void SignalSendCallBack(int, int, const char *, int) override { }

    bool waitConnected()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_connected; });
    }
    bool waitFrames(long count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_awaited = count;
        return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_frames >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_connected = false;
    // The waiter sets m_awaited under the lock before it checks the count,
    // and the frame that reaches it notifies under the lock: no wake-up is lost.
    std::atomic<long> m_frames {0};
    std::atomic<long> m_awaited {0};
    const int m_type;
};
