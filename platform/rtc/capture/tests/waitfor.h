#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Collects what capture threads hand over and lets a test wait for a
// condition on it with a generous time limit.
template<class T> class Collected
{
public:
    template<class F> void update(F change)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            change(m_value);
        }
        m_changed.notify_all();
    }

    template<class P> bool waitUntil(P predicate, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return predicate(m_value); });
    }

    T value()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    T m_value {};
};
