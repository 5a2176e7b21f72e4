#include "trylockpause.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <dlfcn.h>
#include <pthread.h>

namespace {

using TryLock = int (*)(pthread_mutex_t *);

// Taken before any thread can be armed: dlsym must not run inside a try.
const TryLock realTryLock = reinterpret_cast<TryLock>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));

thread_local bool armed = false;
std::mutex lock;
std::condition_variable changed;
bool paused = false;
bool released = false;

} // namespace

// The program's own definition: calls into the library from this program
// come here first, and go on to the library's.
extern "C" int pthread_mutex_trylock(pthread_mutex_t *mutex)
{
    if (armed) {
        armed = false;
        std::unique_lock<std::mutex> guard(lock);
        paused = true;
        changed.notify_all();
        changed.wait(guard, [] { return released; });
    }
    return realTryLock(mutex);
}

namespace sdktest {

void pauseNextTryLockOfThisThread()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        paused = false;
        released = false;
    }
    armed = true;
}

bool waitUntilTryLockPaused(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [] { return paused; });
}

void releaseTryLock()
{
    std::lock_guard<std::mutex> guard(lock);
    released = true;
    changed.notify_all();
}

} // namespace sdktest
