#pragma once

#include <atomic>
#include <thread>

namespace sdkserver {

// Wakes a poll loop from other threads (an eventfd the loop polls). A wake
// from the loop's own thread costs nothing: the loop looks at its sessions
// again before it sleeps.
class LoopWaker
{
public:
    LoopWaker();
    ~LoopWaker();
    LoopWaker(const LoopWaker &) = delete;
    LoopWaker &operator=(const LoopWaker &) = delete;

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Called by the loop's thread when it starts.
    void setLoopThread(std::thread::id id) { m_loopThread.store(id); }
    void wake();
    // Called by the loop after poll said the fd is readable.
    void drain();

private:
    int m_fd = -1;
    std::atomic<std::thread::id> m_loopThread;
};

} // namespace sdkserver
