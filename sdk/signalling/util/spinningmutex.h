#pragma once

#include <atomic>

namespace zorvi {

// A lock that spins, then yields, and never sleeps in the kernel. Meant for a
// lock held for a few instructions and taken very often from two threads (a
// frame queue): there a mutex put the loser to sleep on nearly every meeting,
// and even uncontended its two locked instructions and its line's trips
// between the threads' cores cost a caller more than queueing a small frame.
// Its release is a plain store. On a machine whose cores are all busy it
// still did better than a mutex in the transport's benchmark: a waiter past
// its spins yields, and so gives its core to the holder.
class SpinningMutex
{
public:
    SpinningMutex() = default;
    SpinningMutex(const SpinningMutex &) = delete;
    SpinningMutex &operator=(const SpinningMutex &) = delete;

    void lock()
    {
        if (!m_locked.exchange(true, std::memory_order_acquire))
            return;
        lockSlowly();
    }
    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    void lockSlowly();

    std::atomic<bool> m_locked {false};
};

} // namespace zorvi
