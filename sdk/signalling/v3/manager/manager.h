#pragma once

#include "util/threadpool.h"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>

namespace zorvi {

// The listener list every manager keeps for the host. Listeners are called in
// the order they were added, one notification at a time, with the list's
// mutex held: a listener must not add or remove listeners of the same manager
// from inside a callback.
template<typename T> class Manager
{
public:
    // With a pool, the manager gets one worker of its own.
    explicit Manager(bool withPool = false)
        : m_pool(withPool ? std::make_unique<ThreadPool>(1) : nullptr)
    { }

    void addListener(T listener)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
            m_listeners.push_back(listener);
    }

    void removeListener(T listener)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_listeners.remove(listener);
    }

    void clearListeners()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_listeners.clear();
    }

    // Calls `call(listener)` for every listener.
    template<typename Call> void notify(Call &&call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (T listener : m_listeners)
            call(listener);
    }

    size_t listenerCount() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_listeners.size();
    }

    ThreadPool *pool() const { return m_pool.get(); }

private:
    std::list<T> m_listeners;
    mutable std::mutex m_lock;
    std::unique_ptr<ThreadPool> m_pool;
};

} // namespace zorvi
