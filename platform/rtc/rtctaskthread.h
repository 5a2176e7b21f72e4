#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// One thread that runs posted tasks in order: how the engine raises events
// on a thread of its own.
class RtcTaskThread
{
public:
    RtcTaskThread();
    RtcTaskThread(const RtcTaskThread &) = delete;
    RtcTaskThread &operator=(const RtcTaskThread &) = delete;
    ~RtcTaskThread();

    // Dropped once stopped.
    void post(std::function<void()> task);
    // Runs task once delay has passed, after the tasks due before it.
    void postAfter(std::chrono::milliseconds delay, std::function<void()> task);
    // Returns once every task due and posted before has run (tasks whose
    // delay has not passed do not count); at once when called from the
    // thread itself.
    void waitIdle();
    // Runs what is due, then ends the thread; later posts and delayed tasks
    // not yet due are dropped.
    void stop();
    bool isCurrentThread() const;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    using Clock = std::chrono::steady_clock;
    std::multimap<std::pair<Clock::time_point, uint64_t>, std::function<void()>> m_delayed;
    uint64_t m_delayedSeq = 0;
    bool m_busy = false;
    bool m_stop = false;
    bool m_ended = false;
    std::thread m_thread;
};
