#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace zorvi {

// A delayed or periodic task on a thread of its own, stoppable from another
// thread. Intervals are in milliseconds with a granularity of 10 ms: an
// interval below 10 ms runs the task without waiting.
class Timer
{
public:
    Timer() = default;
    // Stops the timer first; never from the timer's own task.
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    // The task runs after every interval (plus its own run time) until expire().
    // Ignored, task and all, while the timer runs or a stop from another
    // thread is under way. Once the running task has stopped its own timer,
    // the new task takes over on the same thread when the running one returns.
    void startTimer(int intervalMs, std::function<void()> task);
    // The task runs once after the delay; started as startTimer() is.
    void startOnce(int delayMs, std::function<void()> task);
    // Stops the timer and returns once its thread has finished its last task
    // (a task still waiting for its time never runs, and a restart the task
    // asked for is dropped); at once when the timer is idle. Called from the
    // timer's own task, it returns at once and the timer stops when the task
    // returns, unless the task starts it again.
    void expire();

    bool isRunning() const { return m_running; }

private:
    struct Schedule
    {
        int intervalMs = 0;
        std::function<void()> task;
        bool periodic = false;
    };

    void start(Schedule schedule);
    void run(Schedule schedule);
    // Runs the schedule until it ends, is stopped or stops itself.
    void runSchedule(const Schedule &schedule);
    // The restart the ended schedule's task asked for, when the thread is to
    // go on with it; otherwise the thread is marked ended.
    std::optional<Schedule> takeRestartOrEnd();

    std::atomic<bool> m_running {false};
    std::mutex m_mutex;
    // Guarded by m_mutex.
    bool m_stopFromOutside = false;
    bool m_stopFromTask = false;
    std::optional<Schedule> m_restart;
    std::thread::id m_threadId;
    // Threads started and ended so far: a stop waits for the one it saw.
    uint64_t m_threadsStarted = 0;
    uint64_t m_threadsEnded = 0;
    std::condition_variable m_wake; // a stop was asked for
    std::condition_variable m_ended;
};

} // namespace zorvi
