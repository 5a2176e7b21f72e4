#pragma once

#include <pthread.h>

namespace zorvi {

// A mutex that spins a little before it sleeps. Meant for a lock held for a
// few instructions and taken very often from two threads (a frame queue):
// there a plain mutex puts the loser to sleep on nearly every meeting, and
// the sleep and the wake-up cost far more than the wait would have.
class SpinningMutex
{
public:
    SpinningMutex();
    ~SpinningMutex();
    SpinningMutex(const SpinningMutex &) = delete;
    SpinningMutex &operator=(const SpinningMutex &) = delete;

    void lock();
    void unlock();

private:
    pthread_mutex_t m_mutex;
};

} // namespace zorvi
