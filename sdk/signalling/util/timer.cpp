#include "util/timer.h"

#include <chrono>
#include <thread>

namespace zorvi {

Timer::~Timer()
{
    expire();
}

void Timer::startTimer(int intervalMs, std::function<void()> task)
{
    start(intervalMs, std::move(task), true);
}

void Timer::startOnce(int delayMs, std::function<void()> task)
{
    start(delayMs, std::move(task), false);
}

void Timer::start(int intervalMs, std::function<void()> task, bool periodic)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_expired || m_tryExpire)
        return;
    m_expired = false;
    std::thread([this, intervalMs, periodic, task = std::move(task)]() mutable {
        run(intervalMs, std::move(task), periodic);
    }).detach();
}

void Timer::run(int intervalMs, std::function<void()> task, bool periodic)
{
    m_threadId = std::this_thread::get_id();
    // Whole 10 ms steps, as the sleeps this wait replaces gave.
    const auto wait = std::chrono::milliseconds(intervalMs > 0 ? intervalMs / 10 * 10 : 0);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_for(lock, wait, [this] { return m_tryExpire.load(); }))
                break;
        }
        if (m_tryExpire)
            break;
        task();
        if (!periodic)
            break;
    }
    // Whatever the task holds goes before expire() returns to the owner.
    task = nullptr;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_threadId = std::thread::id();
    m_expired = true;
    // Nobody waits on a stop the task asked for itself: it ends here.
    if (m_stopFromTask) {
        m_stopFromTask = false;
        m_tryExpire = false;
    }
    m_expiredCondition.notify_all();
}

void Timer::expire()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_expired || m_tryExpire)
        return;
    m_tryExpire = true;
    // The task stopping its own timer would wait for itself: the loop ends
    // once the task returns.
    if (m_threadId == std::this_thread::get_id()) {
        m_stopFromTask = true;
        return;
    }
    m_wake.notify_all();
    m_expiredCondition.wait(lock, [this] { return m_expired.load(); });
    m_tryExpire = false;
}

} // namespace zorvi
