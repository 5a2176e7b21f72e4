#include "pacedworker.h"

namespace capture {

void PacedWorker::start(std::chrono::microseconds interval, std::function<void()> tick)
{
    stop();
    m_stop = false;
    m_thread = std::thread([this, interval, tick = std::move(tick)] { run(interval, tick); });
}

void PacedWorker::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void PacedWorker::run(std::chrono::microseconds interval, const std::function<void()> &tick)
{
    using Clock = std::chrono::steady_clock;
    auto due = Clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        tick();
        lock.lock();
        due += interval;
        const auto now = Clock::now();
        if (due < now)
            due = now;
        m_wake.wait_until(lock, due, [this] { return m_stop; });
    }
}

} // namespace capture
