#pragma once

#include "loopwaker.h"

#include <atomic>
#include <functional>
#include <thread>

namespace sdkserver {

// The thread of a server's poll loop: the loop polls waker() and runs while
// !stopping(); stop() wakes it and waits for it to end.
class LoopThread
{
public:
    LoopThread() = default;
    ~LoopThread();
    LoopThread(const LoopThread &) = delete;
    LoopThread &operator=(const LoopThread &) = delete;

    // False when it runs already or the waker could not be made.
    bool start(std::function<void()> loop);
    void stop();
    bool running() const { return m_thread.joinable(); }
    bool stopping() const { return m_stopping; }
    LoopWaker &waker() { return m_waker; }

private:
    LoopWaker m_waker;
    std::atomic<bool> m_stopping {false};
    std::thread m_thread;
};

} // namespace sdkserver
