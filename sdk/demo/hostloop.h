#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The host's main thread: runs the tasks the SDK's threads post, one at a
// time, so the host's state is only ever touched here.
class HostLoop
{
public:
    using Clock = std::chrono::steady_clock;

    void post(std::function<void()> task);
    // Ends run() and runUntil() at their next look; from any thread.
    void quit();
    bool quitting() const;
    // Safe in a signal handler: the loop sees it within one poll period.
    static void interrupt();

    // Runs tasks until quit(), interrupt() or the deadline.
    void run(Clock::time_point deadline);
    // Runs tasks until `done` holds (true), or quit(), interrupt() or the
    // time limit (false).
    bool runUntil(const std::function<bool()> &done, int timeoutMs);

private:
    bool runOnce(Clock::time_point deadline);

    mutable std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
    bool m_quit = false;
    static std::atomic<bool> s_interrupted;
};
