/*
 * Runs posted tasks one at a time on a single thread. post() fills m_tasks; postAfter() fills
 * m_delayed, sorted by due time, from which run() moves due tasks into m_tasks. One mutex guards
 * both queues and the flags, and tasks already in m_tasks still run after stop().
 */
#include "rtctaskthread.h"

// m_thread is declared last in the class, so the mutex, queues and flags exist before run()
// touches them.
RtcTaskThread::RtcTaskThread()
    : m_thread([this] { run(); })
{ }

RtcTaskThread::~RtcTaskThread()
{
    stop();
}

void RtcTaskThread::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void RtcTaskThread::postAfter(std::chrono::milliseconds delay, std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        // The sequence number breaks ties: of two tasks due at the same instant, number 4 runs
        // before number 5.
        m_delayed.emplace(std::make_pair(Clock::now() + delay, m_delayedSeq++), std::move(task));
    }
    m_wake.notify_one();
}

void RtcTaskThread::waitIdle()
{
    if (isCurrentThread())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // m_busy covers a task already taken off the queue but still running.
    m_idle.wait(lock, [this] { return (m_tasks.empty() && !m_busy) || m_ended; });
}

void RtcTaskThread::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    // A thread cannot join itself, so a task calling stop() only sets the flag.
    if (m_thread.joinable() && !isCurrentThread())
        m_thread.join();
}

bool RtcTaskThread::isCurrentThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void RtcTaskThread::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const auto ready = [this] {
            return m_stop || !m_tasks.empty();
        };
        if (m_delayed.empty())
            m_wake.wait(lock, ready);
        else
            m_wake.wait_until(lock, m_delayed.begin()->first.first, ready);
        // Delayed tasks that are due join the queue in the order they fell due.
        const Clock::time_point now = Clock::now();
        while (!m_stop && !m_delayed.empty() && m_delayed.begin()->first.first <= now) {
            m_tasks.push_back(std::move(m_delayed.begin()->second));
            m_delayed.erase(m_delayed.begin());
        }
        if (m_tasks.empty() && !m_stop)
            continue;
        if (m_tasks.empty()) {
            m_ended = true; // stopped, nothing left
            m_delayed.clear();
            m_idle.notify_all();
            return;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        // Unlocked while the task runs, so it can call post() without deadlock.
        lock.unlock();
        task();
        lock.lock();
        m_busy = false;
        if (m_tasks.empty())
            m_idle.notify_all();
    }
}
