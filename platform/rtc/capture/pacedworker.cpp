/*
 * Runs a tick on a thread of its own with the mutex released, then sleeps until the schedule's
 * next due time or until stop wakes it. The schedule counts from the last due time, not from the
 * clock, so small delays do not add up.
 */
#include "pacedworker.h"

#include <cstdio>

namespace capture {

PaceSchedule::PaceSchedule(const Pace &pace, Clock::time_point first)
    : m_interval(pace.interval)
    , m_catchUpBound(pace.catchUpBound)
    , m_due(first)
{ }

PaceSchedule::Clock::time_point PaceSchedule::next(Clock::time_point now, std::chrono::microseconds &fellBehind)
{
    m_due += m_interval;
    fellBehind = std::chrono::microseconds(0);
    const auto behind = std::chrono::duration_cast<std::chrono::microseconds>(now - m_due);
    // With a 10 ms interval and a 50 ms bound, being 30 ms behind keeps the past due time, so the
    // next tick follows without a wait; 60 ms behind moves it to now.
    if (behind > m_catchUpBound) {
        if (m_catchUpBound.count() > 0)
            fellBehind = behind;
        m_due = now;
    }
    return m_due;
}

void PacedWorker::start(const Pace &pace, std::function<void()> tick, PaceSchedule::Clock::time_point firstDue)
{
    stop();
    m_stop = false;
    m_thread = std::thread([this, pace, tick = std::move(tick), firstDue] { run(pace, tick, firstDue); });
}

void PacedWorker::stop()
{
    if (!m_thread.joinable())
        return;
    {
        // Set under the mutex, so the worker cannot miss the wake between testing m_stop and
        // waiting.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void PacedWorker::run(const Pace &pace, const std::function<void()> &tick, PaceSchedule::Clock::time_point firstDue)
{
    PaceSchedule schedule(pace, firstDue);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        tick();
        std::chrono::microseconds fellBehind;
        const auto due = schedule.next(PaceSchedule::Clock::now(), fellBehind);
        if (fellBehind.count() > 0)
            std::fprintf(stderr, "%s: %lld ms behind its pace, goes on from now without making up the time lost\n",
                         pace.name.c_str(), static_cast<long long>(fellBehind.count() / 1000));
        lock.lock();
        m_wake.wait_until(lock, due, [this] { return m_stop; });
    }
}

} // namespace capture
