#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

// A queue whose every operation holds its mutex. An owner derived from it
// reads the front element under the same mutex through withFront.
template<typename T> class ThreadSafeQueue
{
public:
    void push(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(value));
        m_pushed.notify_one();
    }

    // Hands out and removes the front element; false when the queue is empty.
    bool tryPop(T &value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.empty())
            return false;
        value = std::move(m_queue.front());
        m_queue.pop_front();
        return true;
    }

protected:
    // Calls fn with the front element, or with T() when the queue is empty,
    // while the mutex is held. The mutex is not recursive: fn must not reach
    // the queue again.
    template<typename Fn> auto withFront(Fn fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return fn(m_queue.empty() ? T() : m_queue.front());
    }

private:
    std::deque<T> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_pushed;
};
