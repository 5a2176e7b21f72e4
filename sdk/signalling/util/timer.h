#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zorvi {

// A delayed or periodic task on a thread of its own, stoppable from another
// thread. Intervals are in milliseconds with a granularity of 10 ms: an
// interval below 10 ms runs the task without waiting.
class Timer
{
public:
    Timer() = default;
    // Stops the timer first.
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    // The task runs after every interval (plus its own run time) until expire().
    // Ignored, task and all, while the timer runs.
    void startTimer(int intervalMs, std::function<void()> task);
    // The task runs once after the delay. Ignored while the timer runs.
    void startOnce(int delayMs, std::function<void()> task);
    // Stops the timer and returns once its thread has finished its last task;
    // a task still waiting for its time never runs. Returns at once when the
    // timer is idle or another stop is under way. Called from the timer's
    // own task, it returns at once and the timer stops when the task returns.
    void expire();

    bool isRunning() const { return !m_expired; }

private:
    void start(int intervalMs, std::function<void()> task, bool periodic);
    void run(int intervalMs, std::function<void()> task, bool periodic);

    std::atomic<bool> m_expired {true};
    std::atomic<bool> m_tryExpire {false};
    bool m_stopFromTask = false; // guarded by m_mutex
    std::atomic<std::thread::id> m_threadId {};
    std::mutex m_mutex;
    std::condition_variable m_wake; // a stop was asked for
    std::condition_variable m_expiredCondition;
};

} // namespace zorvi
