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
    start({intervalMs, std::move(task), true});
}

void Timer::startOnce(int delayMs, std::function<void()> task)
{
    start({delayMs, std::move(task), false});
}

void Timer::start(Schedule schedule)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_stopFromOutside)
        return;
    if (m_running) {
        if (m_stopFromTask && !m_restart)
            m_restart = std::move(schedule);
        return;
    }
    m_running = true;
    ++m_threadsStarted;
    std::thread thread([this, schedule = std::move(schedule)]() mutable { run(std::move(schedule)); });
    m_threadId = thread.get_id();
    thread.detach();
}

void Timer::run(Schedule schedule)
{
    for (;;) {
        runSchedule(schedule);
        // Whatever the task holds goes before expire() returns to the owner.
        schedule.task = nullptr;
        std::optional<Schedule> restart = takeRestartOrEnd();
        // Ended: the owner may already have destroyed this object.
        if (!restart)
            return;
        schedule = std::move(*restart);
    }
}

void Timer::runSchedule(const Schedule &schedule)
{
    // Whole 10 ms steps, as the sleeps this wait replaces gave.
    const auto wait = std::chrono::milliseconds(schedule.intervalMs > 0 ? schedule.intervalMs / 10 * 10 : 0);
    const auto stopped = [this] {
        return m_stopFromOutside || m_stopFromTask;
    };
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_for(lock, wait, stopped))
                return;
        }
        schedule.task();
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!schedule.periodic || stopped())
            return;
    }
}

std::optional<Timer::Schedule> Timer::takeRestartOrEnd()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stopFromTask = false;
    if (m_restart) {
        std::optional<Schedule> restart = std::move(m_restart);
        m_restart.reset();
        return restart;
    }
    m_stopFromOutside = false;
    m_threadId = std::thread::id();
    m_running = false;
    ++m_threadsEnded;
    m_ended.notify_all();
    return std::nullopt;
}

void Timer::expire()
{
    // Destroyed once the lock is released, in case the task it holds uses the timer.
    std::optional<Schedule> dropped;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_running)
        return;
    dropped = std::move(m_restart);
    m_restart.reset();
    // The task stopping its own timer would wait for itself: the schedule
    // ends once the task returns.
    if (m_threadId == std::this_thread::get_id()) {
        m_stopFromTask = true;
        return;
    }
    m_stopFromOutside = true;
    m_wake.notify_all();
    const uint64_t seen = m_threadsStarted;
    m_ended.wait(lock, [this, seen] { return m_threadsEnded >= seen; });
}

} // namespace zorvi
