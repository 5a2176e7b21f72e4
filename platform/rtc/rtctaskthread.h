#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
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
    // Returns once every task posted before has run; at once when called from
    // the thread itself.
    void waitIdle();
    // Runs what is queued, then ends the thread; later posts are dropped.
    void stop();
    bool isCurrentThread() const;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_stop = false;
    bool m_ended = false;
    std::thread m_thread;
};
